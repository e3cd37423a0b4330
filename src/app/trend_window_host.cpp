// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/trend_window_host.h"

#include "app/message_dlg.h"
#include "app/trend_window.h"
#include "base/format.h"
#include "network/device_slot.h"
#include "network/hart_network.h"
#include "transport/com_engine.h"

namespace orvex {

// The slot is held by reference, so the host must not outlive it; the parent is held by QPointer
// and may become null before a window is created.
TTrendWindowHost::TTrendWindowHost(TNetworkDeviceSlot &slot, QWidget *windowParent, TCreateWindow create)
    : FSlot(slot), FParent(windowParent), FCreate(std::move(create))
{
}

// Hooks are cleared before the window is deleted, so none of the lambdas that capture this host
// runs while the window goes away. The window is detached from the device before the delete.
TTrendWindowHost::~TTrendWindowHost()
{
    if (TGenTrendWindow *w = FWindow) {
        Unhook(w);
        w->DetachDevice();
        delete w;
    }
}

TGenTrendWindow *TTrendWindowHost::Window() const { return FWindow; }

QString TTrendWindowHost::CloseQuestion(const QString &windowId)
{
    return Fmt("Are you sure to close the window (%s)? Any unsaved data will be lost!\r\nIf you just want to hide "
               "the window, select \"No\"!",
               windowId);
}

void TTrendWindowHost::Show()
{
    // A window already on its way out is not shown again. Its hooks are cleared so its later close
    // notices reach neither this host nor the network, and a fresh window is built below.
    if (FWindow && FWindow->Closing()) {
        // On its way out: a new window takes its place.
        Unhook(FWindow);
        FWindow = nullptr;
    }
    if (!FWindow) {
        const int32_t devId = FSlot.DevIndex();
        // A custom creator may return null; then nothing is shown and FWindow stays null. Closing
        // is set to hide, so the same window returns on the next Show.
        TGenTrendWindow *w = FCreate ? FCreate(FParent, FSlot.GetDevice(), devId, FSlot.NodeID())
                                     : new THARTGenTrendWindow(FParent, FSlot.GetDevice(), devId, FSlot.NodeID());
        if (!w)
            return;
        w->SetCloseSettings(twcs_WinCloseHide);
        Hook(w);
        FWindow = w;
    }
    FWindow->Show();
}

void TTrendWindowHost::Hook(TGenTrendWindow *w)
{
    // Runs when the user closes the window. An empty trend keeps the setting it came with.
    // Otherwise the close is held back, and a later Yes frees the window while No only hides it.
    w->OnTrendWinCloseQwery = [this](TGenTrendWindow *sender, TTrendWinCloseSettings &setting) {
        if (sender->IsTrendEmpty())
            return;
        // Asked without waiting: the window stays as it is until the answer comes.
        setting = twcs_None;
        // The answer comes after this lambda returns, so the window is held by QPointer; if it was
        // deleted meanwhile, the answer does nothing.
        QPointer<TGenTrendWindow> win(sender);
        TMessageDlg::Ask(sender, TMessageDlg::Confirmation, CloseQuestion(sender->GetMyConnectedIDInStr()),
                         TMessageDlg::Yes | TMessageDlg::No, [win](int answer) {
                             if (win)
                                 win->CloseWith(answer == TMessageDlg::Yes ? twcs_WinCloseFree : twcs_WinCloseHide);
                         });
    };
    // Hidden or minimised by the user: the network stops polling the device for it.
    w->OnTrendWinClose = [this](TGenTrendWindow *) {
        if (THARTNetwork *n = FSlot.Owner())
            n->CloseDeviceTrendAblak(FSlot.DevIndex(), false);
    };
    // The window is really gone. The host forgets it so the next Show builds a new one, and the
    // network gets true, unlike the hide case above.
    w->OnTrendWinClosed = [this](TGenTrendWindow *) {
        FWindow = nullptr;
        if (THARTNetwork *n = FSlot.Owner())
            n->CloseDeviceTrendAblak(FSlot.DevIndex(), true);
    };
    w->OnGetNetworkStatus = [this]() -> int32_t {
        THARTNetwork *n = FSlot.Owner();
        // -1 means no network owns the slot.
        return n ? int32_t(n->GetSystemStatus()) : -1;
    };
    w->OnStartPolling = [this] {
        THARTNetwork *n = FSlot.Owner();
        // Polling starts only from the idle state. The port is opened on demand, and true comes
        // back only when it is connected and the network switched polling on.
        if (!n || n->GetSystemStatus() != sys_stat_IDLE)
            return false;
        if (!n->ComEngine()->Connected())
            n->ComEngine()->Open();
        return n->ComEngine()->Connected() && n->DevicesPollingOn_ATMeasWindowMode();
    };
}

void TTrendWindowHost::Unhook(TGenTrendWindow *w)
{
    w->OnTrendWinCloseQwery = nullptr;
    w->OnTrendWinClose = nullptr;
    w->OnTrendWinClosed = nullptr;
    w->OnGetNetworkStatus = nullptr;
    w->OnStartPolling = nullptr;
}

// True means the window is hidden or gone now. A recording or saving window is hidden and asked to
// close itself. It stays hooked so OnTrendWinClosed clears FWindow later, and false is returned.
// Any other window is unhooked and forgotten first, so freeing it does not notify the network.
bool TTrendWindowHost::Close(bool freeWindow)
{
    TGenTrendWindow *w = FWindow;
    if (!w)
        return true;
    if (!freeWindow) {
        w->hide();
        return true;
    }
    if (w->RecordingOn() || w->SavingInProgress()) {
        w->hide();
        w->CloseANDFree();
        return false;
    }
    Unhook(w);
    FWindow = nullptr;
    w->FreeAndNotQuestion();
    return true;
}

void TTrendWindowHost::PollingPassDone(bool allAnswered)
{
    // Without a window the pass result is dropped; the bool picks pps_AllAnswered or
    // pps_NotAllAnswered.
    if (FWindow)
        FWindow->UpdateMeasValues(allAnswered ? pps_AllAnswered : pps_NotAllAnswered);
}

void TTrendWindowHost::PollingState(int state)
{
    if (FWindow)
        FWindow->UpdatePollingState(state);
}

} // namespace orvex
