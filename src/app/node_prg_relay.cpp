// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/node_prg_relay.h"

#include "app/device_windows.h"
#include "app/node_form.h"
#include "app/prg_window.h"
#include "app/qor_generic_settings_files.h"
#include "network/hart_network.h"

namespace orvex {

TNodePrgRelay::TNodePrgRelay(TNodeListForm &form) : FForm(form) {}

// Scans the devices in index order and returns the first one whose windows hold a programming
// window, without checking whether it is visible; null when the form has no network or no device
// has one.
THARTGenericPrgWForm *TNodePrgRelay::OpenWindow() const
{
    THARTNetwork *network = FForm.Network();
    if (!network)
        return nullptr;
    for (int i = 0; i < network->GetDeviceCount(); ++i)
        if (TAppDeviceWindows *w = AppDeviceWindows(network, i); w && w->ProgWindow())
            return w->ProgWindow();
    return nullptr;
}

// Each callback captures this, so it is valid only while the relay lives. When no programming
// window is open the event is dropped, and the mode or enabled argument keeps whatever value the
// network passed in.
void TNodePrgRelay::Hook(THARTNetwork &n)
{
    n.OnDeviceChangedPrgCalWF = [this](THARTNetwork *, int32_t dev, TSystemStatus status, TRetryErrorMode &mode) {
        if (THARTGenericPrgWForm *prg = OpenWindow())
            prg->DeviceChangedEvent(dev, status, mode);
    };
    n.OnOneDeviceCMDCancel = [this](THARTNetwork *, int32_t dev, int32_t total, int32_t position, bool &enabled) {
        if (THARTGenericPrgWForm *prg = OpenWindow())
            prg->BatchCancelEvent(dev, total, position, enabled);
    };
    n.OnRepeatTimerProgress = [this](THARTNetwork *, int32_t remaining, int32_t stateIndex) {
        if (THARTGenericPrgWForm *prg = OpenWindow())
            prg->RepeatTimerEvent(remaining, stateIndex);
    };
}

bool TNodePrgRelay::BatchStart(int devIndex, int total, TSystemStatus status)
{
    // The pointer converts to the bool result: false tells the caller that no window took the
    // batch event, so the caller can handle it itself.
    THARTGenericPrgWForm *prg = OpenWindow();
    if (prg)
        prg->BatchStartEvent(devIndex, total, status);
    return prg;
}

bool TNodePrgRelay::BatchProgress(bool request, int devIndex, int total, int position, int cmd, const QString &error)
{
    THARTGenericPrgWForm *prg = OpenWindow();
    if (prg)
        prg->BatchProgressEvent(request, devIndex, total, position, cmd, error);
    return prg;
}

bool TNodePrgRelay::BatchError(const QString &text, int devIndex, TRetryErrorMode &mode)
{
    // With no window open, mode is left as the caller set it.
    THARTGenericPrgWForm *prg = OpenWindow();
    if (prg)
        prg->BatchErrorEvent(text, devIndex, mode);
    return prg;
}

void TNodePrgRelay::BatchEnd(bool error, int refused)
{
    if (THARTGenericPrgWForm *prg = OpenWindow())
        prg->BatchEndEvent(error, refused);
}

void TNodePrgRelay::BatchEndCancel(int devIndex, int total, int position)
{
    if (THARTGenericPrgWForm *prg = OpenWindow())
        prg->BatchEndCancelEvent(devIndex, total, position);
}

// --- settings files ------------------------------------------------------------------------------

bool TNodePrgRelay::SettingsFilesFit(int row) const
{
    // The maker's generic transmitters are checked first; any other device fits only when its
    // windows say its kind has settings files.
    if (TQorGenericSettingsFiles::Fits(FForm.Network(), row))
        return true;
    const TAppDeviceWindows *windows = FForm.Windows(row);
    return windows && windows->HasSettingsFiles();
}

THARTGenericPrgWForm *TNodePrgRelay::SettingsFilesWindow(int row)
{
    if (!SettingsFilesFit(row))
        return nullptr;
    TAppDeviceWindows *windows = FForm.Windows(row);
    THARTGenericPrgWForm *open = windows ? windows->ProgWindow() : nullptr;
    // A window that exists but is hidden is not reused here; ProgWindowOnOFF is asked to open one
    // instead.
    if (open && open->isVisible()) {
        open->raise();
        open->activateWindow();
        return open;
    }
    if (!FForm.ProgWindowOnOFF(row))
        return nullptr;
    // Windows is fetched again because opening the programming window may have created the row's
    // windows object.
    windows = FForm.Windows(row);
    return windows ? windows->ProgWindow() : nullptr;
}

bool TNodePrgRelay::SaveSettingsToFile(int row, bool readFirst)
{
    // The maker's other transmitters keep their numbered parameters in the maker's files,
    // read and written without a programming window.
    if (TQorGenericSettingsFiles::Fits(FForm.Network(), row)) {
        // The run is deleted here only when its start fails; after a successful start this method
        // keeps no pointer to it.
        auto *run = new TQorGenericSettingsFiles(&FForm, FForm.Network(), row);
        if (run->StartSave())
            return true;
        delete run;
        return false;
    }
    THARTGenericPrgWForm *w = SettingsFilesWindow(row);
    if (!w)
        return false;
    // The row's kind decides how the save runs in the window; readFirst is passed on so the kind
    // can read the settings before saving.
    FForm.Windows(row)->Kind().saveSettings(*w, readFirst);
    return true;
}

bool TNodePrgRelay::LoadSettingsFromFile(int row)
{
    if (TQorGenericSettingsFiles::Fits(FForm.Network(), row)) {
        auto *run = new TQorGenericSettingsFiles(&FForm, FForm.Network(), row);
        if (run->StartLoad())
            return true;
        delete run;
        return false;
    }
    THARTGenericPrgWForm *w = SettingsFilesWindow(row);
    if (!w)
        return false;
    // Loading also goes through the row's kind.
    FForm.Windows(row)->Kind().loadSettings(*w);
    return true;
}

} // namespace orvex
