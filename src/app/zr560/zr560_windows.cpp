// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560's windows: its measurement window with the level status line, its seven status
// groups, its programming window (or the partner's layout of it), the markers diagram, the
// recording dialog and settings files kept through the programming window.
#include "app/device_windows.h"
#include "app/markers_form.h"
#include "app/meas_window.h"
#include "app/recording_settings_form.h"
#include "app/status_window.h"
#include "app/zr560/prg_window_zr560.h"
#include "devicedata/additional_status.h"
#include "devices/device_slots.h"
#include "hart/hart_generic.h"

#include <QPointer>
#include <QTimer>

namespace orvex {

namespace {
// The ZR560 status holder of the slot's device, or null when the device's additional status object
// is of another type (dynamic_cast); the measurement and markers windows below receive this
// pointer as it is, null included.
TAdditionalTransmitterStatusAndErrorZR560 *statusOf(const TDev_HartGeneric &slot)
{
    return dynamic_cast<TAdditionalTransmitterStatusAndErrorZR560 *>(
        slot.GetDevice()->AdditionalTransmitterStatusAndError());
}

void saveSettings(THARTGenericPrgWForm &window, bool readFirst)
{
    // Any window that is not a THARTQorZR560PrgWForm makes the call a no-op.
    auto *w = qobject_cast<THARTQorZR560PrgWForm *>(&window);
    if (!w)
        return;
    // After the window's own start (it may read the settings as it opens).
    QTimer::singleShot(0, w, [w, readFirst] {
        // A full read already under way is not started again: the save waits for its end and
        // writes what it read (false, no second read), and a failed read saves nothing.
        if (w->ReadAllRunning()) {
            // The window may close before the read ends; the guard then turns null and the
            // callback does nothing.
            QPointer<THARTQorZR560PrgWForm> guard(w);
            w->AfterReadAll([guard](bool ok) {
                if (guard && ok)
                    guard->SaveSettingsToFile(false);
            });
        } else {
            // No read running, so readFirst is passed on and the window itself decides whether to
            // read before it saves.
            w->SaveSettingsToFile(readFirst);
        }
    });
}

void loadSettings(THARTGenericPrgWForm &window)
{
    auto *w = qobject_cast<THARTQorZR560PrgWForm *>(&window);
    if (!w)
        return;
    // Deferred to the event loop like saving, then registered through AfterReadAll; the load runs
    // whatever outcome the read reports, only a closed window skips it.
    QTimer::singleShot(0, w, [w] {
        QPointer<THARTQorZR560PrgWForm> guard(w);
        w->AfterReadAll([guard](bool) {
            if (guard)
                guard->LoadSettingsFromFile();
        });
    });
}
} // namespace

void RegisterZR560Windows()
{
    TDeviceWindowKind kind;
    kind.name = QStringLiteral("ZR560");
    // The kind applies only to slots for which IsQorZR560() holds.
    kind.fits = [](const TDev_HartGeneric &slot) { return slot.IsQorZR560(); };
    kind.measWindow = [](QWidget *parent, TDev_HartGeneric &slot, const QRect &geometry) -> TGenericMeasWForm * {
        // The connection id pairs the slot's node with its device index, narrowed to int32_t.
        const TMyDeviceConnectID id{slot.NodeID(), int32_t(slot.DevIndex())};
        return new THARTQorZR560MeasWForm(parent, slot.GetDevice(), statusOf(slot), id, geometry);
    };
    kind.statusWindow = [](QWidget *parent, TDev_HartGeneric &) -> TDeviceStatusFormBase * {
        return new TQorZR560DeviceStatusANDErrorForm(parent);
    };
    kind.progWindow = [](QWidget *parent, THARTNetwork *network, TDev_HartGeneric &slot) -> THARTGenericPrgWForm * {
        // The application-wide layout switch picks the partner's programming window; both kinds
        // get the slot's parameter holder.
        if (TAppDeviceWindows::ZR560OemLayout())
            return new THARTQorZR560VorlindPrgWForm(parent, network, &slot.DeviceParameterHolder());
        return new THARTQorZR560PrgWForm(parent, network, &slot.DeviceParameterHolder());
    };
    kind.markersWindow = [](QWidget *parent, TDev_HartGeneric &slot) -> TGenMarkersForm * {
        auto *markers = new TQorZR560MarkersForm(parent, slot.DevIndex(), slot.NodeID(), slot.GetDevice());
        markers->SetStatusANDErrorFields(statusOf(slot));
        return markers;
    };
    // Re-fetches the status object and hands it to the open markers and measurement windows of the
    // ZR560 types; windows of other types, or none, are left as they are.
    kind.rebindStatus = [](TAppDeviceWindows &windows) {
        TAdditionalTransmitterStatusAndErrorZR560 *status = statusOf(windows.Slot());
        if (auto *markers = qobject_cast<TQorZR560MarkersForm *>(windows.MarkersWindow()))
            markers->SetStatusANDErrorFields(status);
        if (auto *meas = qobject_cast<THARTQorZR560MeasWForm *>(windows.MeasWindow()))
            meas->SetStatusHolder(status);
    };
    kind.recordingDialog = [](QWidget *parent, THART_Generic *device, int devIndex,
                              std::shared_ptr<IRecordingClock> clock) -> TRecordingSettingsForm * {
        return new TRecordingSettingsFormQorZR560(parent, device, devIndex, std::move(clock));
    };
    kind.saveSettings = saveSettings;
    kind.loadSettings = loadSettings;
    kind.statusFollowsRevision = false;
    // The kind is moved into the registry and not used afterwards.
    RegisterDeviceWindowKind(std::move(kind));
}

} // namespace orvex
