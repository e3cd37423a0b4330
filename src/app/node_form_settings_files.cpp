// SPDX-License-Identifier: GPL-3.0-or-later
// The node window's "Load Settings from file..." and "Save Settings to file...": for a
// ZR560 both go through the device's programming window, where loaded values wait, marked,
// for "Send"; for the maker's other transmitters TQorGenericSettingsFiles reads, saves,
// loads and writes their parameters.
#include "app/node_form.h"

#include "app/device_windows.h"
#include "app/qor_generic_settings_files.h"
#include "app/zr560/prg_window_zr560.h"
#include "devices/hart_qor_zr560.h"
#include "network/hart_network.h"

#include <QPointer>
#include <QTimer>

namespace orvex {

bool TNodeListForm::SettingsFilesFit(int row) const
{
    return FHartNetworks && (dynamic_cast<const THART_QorZR560 *>(FHartNetworks->GetDevice(row)) != nullptr
                             || TQorGenericSettingsFiles::Fits(FHartNetworks.get(), row));
}

THARTQorZR560PrgWForm *TNodeListForm::SettingsFilesWindow(int row)
{
    if (!FHartNetworks || !dynamic_cast<const THART_QorZR560 *>(FHartNetworks->GetDevice(row)))
        return nullptr;
    TAppDeviceWindows *windows = AppDeviceWindows(FHartNetworks.get(), row);
    auto *open = windows ? qobject_cast<THARTQorZR560PrgWForm *>(windows->ProgWindow()) : nullptr;
    if (open && open->isVisible()) {
        open->raise();
        open->activateWindow();
        return open;
    }
    if (!ProgWindowOnOFF(row))
        return nullptr;
    windows = AppDeviceWindows(FHartNetworks.get(), row);
    return windows ? qobject_cast<THARTQorZR560PrgWForm *>(windows->ProgWindow()) : nullptr;
}

bool TNodeListForm::SaveSettingsToFile(int devIndex)
{
    if (TQorGenericSettingsFiles::Fits(FHartNetworks.get(), devIndex)) {
        auto *run = new TQorGenericSettingsFiles(this, FHartNetworks.get(), devIndex);
        if (run->StartSave())
            return true;
        delete run;
        return false;
    }
    THARTQorZR560PrgWForm *w = SettingsFilesWindow(devIndex);
    if (!w)
        return false;
    const bool readFirst = FRefreshSettingsBeforeSave;
    // After the window's own start (it may read the settings as it opens).
    QTimer::singleShot(0, w, [w, readFirst] {
        if (w->ReadAllRunning()) {
            QPointer<THARTQorZR560PrgWForm> guard(w);
            w->AfterReadAll([guard](bool ok) {
                if (guard && ok)
                    guard->SaveSettingsToFile(false);
            });
        } else {
            w->SaveSettingsToFile(readFirst);
        }
    });
    return true;
}

bool TNodeListForm::LoadSettingsFromFile(int devIndex)
{
    if (TQorGenericSettingsFiles::Fits(FHartNetworks.get(), devIndex)) {
        auto *run = new TQorGenericSettingsFiles(this, FHartNetworks.get(), devIndex);
        if (run->StartLoad())
            return true;
        delete run;
        return false;
    }
    THARTQorZR560PrgWForm *w = SettingsFilesWindow(devIndex);
    if (!w)
        return false;
    QTimer::singleShot(0, w, [w] {
        QPointer<THARTQorZR560PrgWForm> guard(w);
        w->AfterReadAll([guard](bool) {
            if (guard)
                guard->LoadSettingsFromFile();
        });
    });
    return true;
}

} // namespace orvex
