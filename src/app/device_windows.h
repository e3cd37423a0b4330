// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of a device slot: its measurement and status windows.
// TAppDeviceWindowHost is the window host the main window registers; slots ask it for
// their windows (a TAppDeviceWindows each) when they first need one. Which windows a slot
// gets is its kind's (TDeviceWindowKind): the generic HART windows unless a registered
// kind fits the slot.
#pragma once

#include "devices/device_window_host.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace orvex {

class IRecordingClock;
class TAppDeviceWindows;
class TDev_HartGeneric;
class TDeviceStatusFormBase;
class TGenMarkersForm;
class TGenericMeasWForm;
class THARTGenericPrgWForm;
class THARTNetwork;
class THART_Generic;
class TRecordingSettingsForm;

// The windows of one kind of device. A maker left empty means the generic window (or, for
// the markers, the recording and the settings files, that the kind has none).
struct TDeviceWindowKind {
    QString name;
    std::function<bool(const TDev_HartGeneric &slot)> fits;
    std::function<TGenericMeasWForm *(QWidget *parent, TDev_HartGeneric &slot, const QRect &geometry)> measWindow;
    std::function<TDeviceStatusFormBase *(QWidget *parent, TDev_HartGeneric &slot)> statusWindow;
    std::function<THARTGenericPrgWForm *(QWidget *parent, THARTNetwork *network, TDev_HartGeneric &slot)> progWindow;
    // The status diagram: made with the windows, it gathers points from then on.
    std::function<TGenMarkersForm *(QWidget *parent, TDev_HartGeneric &slot)> markersWindow;
    // The device object replaced its status holder: the kind's own windows take the new one.
    std::function<void(TAppDeviceWindows &windows)> rebindStatus;
    std::function<TRecordingSettingsForm *(QWidget *parent, THART_Generic *device, int devIndex,
                                           std::shared_ptr<IRecordingClock> clock)>
        recordingDialog;
    // "Save Settings to file..." / "Load Settings from file..." through the open programming
    // window (the node window opens it first).
    std::function<void(THARTGenericPrgWForm &window, bool readFirst)> saveSettings;
    std::function<void(THARTGenericPrgWForm &window)> loadSettings;
    // The status window follows the device's HART revision (HART 5 or HART 7 sections).
    bool statusFollowsRevision = true;
};

// Adds a kind; later kinds are asked first. The built-in kinds register themselves on the
// first look-up.
void RegisterDeviceWindowKind(TDeviceWindowKind kind);
// The kind whose fits() takes the slot; the generic kind when none does.
const TDeviceWindowKind &DeviceWindowKindOf(const TDev_HartGeneric &slot);

class TGenTrendWindow;
class TTrendWindowHost;

class TAppDeviceWindows : public TDeviceWindows {
public:
    TAppDeviceWindows(TDev_HartGeneric &slot, QWidget *windowParent);
    ~TAppDeviceWindows() override;

    TDev_HartGeneric &Slot() const { return FSlot; }
    THART_Generic *GetDevice() const;
    uint8_t DevIndex() const;
    const TDeviceWindowKind &Kind() const { return *FKind; }
    // The kind offers a recording, settings files.
    bool HasRecording() const { return bool(FKind->recordingDialog); }
    bool HasSettingsFiles() const { return FKind->saveSettings && FKind->loadSettings; }

    void ShowMeasWindow() override;
    void HideMeasWindow() override;
    void RefreshMeasWindowFields() override;
    TGenericMeasWForm *MeasWindow() const { return FMeasWindow; }
    void SetMeasWindowGeometry(const QRect &r) { FMeasGeometry = r; }
    void RefreshPollingState(int state);

    // The trend window (TTrendWindowHost keeps it).
    void ShowTrendWindow() override;
    bool CloseTrendWindow(bool freeWindow) override;
    void PollingPassDone(bool allAnswered) override;
    TGenTrendWindow *TrendWindow() const;
    void ResetPollingState();
    void RefreshMeasWindowCaption();

    // Every device shows a status window: the ZR560 its groups, others their HART 5 or
    // HART 7 sections.
    bool IsDeviceHasStatusWindow() const { return true; }
    void ShowDevStatusWin();
    void CloseDevStatusWin();
    TDeviceStatusFormBase *StatusWindow() const { return FStatusWindow; }
    void SetStatusRefreshEnabled(bool on);
    // Re-binds the windows when the device object replaced its status holder.
    void RebindStatus();

    // The programming window: modal while open. Closing it confirms every parameter value
    // and clears their selection.
    void ShowProgWindow() override;
    void CloseProgWindow() override;
    THARTGenericPrgWForm *ProgWindow() const { return FProgWindow; }
    // A handled answer of the device: the open programming window refreshes what it carries.
    void UpdateProgWindowFields(uint8_t command) override;
    // The ZR560 opens the partner's layout of its programming window.
    static void SetZR560OemLayout(bool on);
    static bool ZR560OemLayout();
    // Makes the programming windows instead of the device kind's own (tools and tests);
    // an empty maker goes back to the device kind's window.
    using TProgWindowMaker =
        std::function<THARTGenericPrgWForm *(QWidget *parent, THARTNetwork *network, TDev_HartGeneric &slot)>;
    static void SetProgWindowMaker(TProgWindowMaker maker);

    // The status diagram of a kind that has one: made with the windows, it gathers points
    // from then on, shown or not. None for other devices.
    TGenMarkersForm *MarkersWindow() const;
    void ShowMarkersWindow();

    std::function<void(TAppDeviceWindows *sender)> OnMeasWindowClosedByUser;
    std::function<void(TAppDeviceWindows *sender)> OnStatusRefreshRequest;

private:
    void PlaceStatusWindow();

    TDev_HartGeneric &FSlot;
    const TDeviceWindowKind *FKind;
    QPointer<QWidget> FWindowParent;
    QRect FMeasGeometry;
    TGenericMeasWForm *FMeasWindow = nullptr;
    TDeviceStatusFormBase *FStatusWindow = nullptr;
    bool FStatusWindowIsHart7 = false;
    std::unique_ptr<TTrendWindowHost> FTrendHost;
    THARTGenericPrgWForm *FProgWindow = nullptr;
    QPointer<TGenMarkersForm> FMarkersWindow;
};

class TAppDeviceWindowHost : public IDeviceWindowHost {
public:
    // Registers itself as the slots' window host until it is destroyed.
    explicit TAppDeviceWindowHost(QWidget *windowParent);
    ~TAppDeviceWindowHost() override;
    std::unique_ptr<TDeviceWindows> CreateDeviceWindows(TDev_HartGeneric &slot) override;

private:
    QPointer<QWidget> FWindowParent;
};

// The program's windows of a network's device, none when it has none (yet).
TAppDeviceWindows *AppDeviceWindows(THARTNetwork *network, int devIndex);

} // namespace orvex
