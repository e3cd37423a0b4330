// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/device_windows.h"

#include "app/markers_form.h"
#include "app/meas_window.h"
#include "app/prg_window.h"
#include "app/status_window.h"
#include "app/trend_window_host.h"
#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "devices/device_slots.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "params/param_holder.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include <utility>
#include <vector>

namespace orvex {

// The kinds of the maker's devices (each in its own folder).
void RegisterZR560Windows();

// --- kinds ---------------------------------------------------------------------------------------

namespace {
// A function-local static, so the list exists on first use whatever order the program's static
// objects are initialised in.
std::vector<TDeviceWindowKind> &kinds()
{
    static std::vector<TDeviceWindowKind> list;
    return list;
}

void registerBuiltInKinds()
{
    static bool done = false;
    // std::exchange returns the old flag and sets it at once, so the built-in kinds register a
    // single time even though both the registration and the look-up call here. Because the flag is
    // set before RegisterZR560Windows runs, a nested call into RegisterDeviceWindowKind returns
    // here at once instead of recursing.
    if (std::exchange(done, true))
        return;
    RegisterZR560Windows();
}

// Any HART device: the generic windows, its universal settings in settings files.
const TDeviceWindowKind &genericKind()
{
    // Built on the first call by an immediately invoked lambda. It has no fits and no window
    // makers, so every window of such a slot is the generic one, and its recording dialog stays
    // empty.
    static const TDeviceWindowKind kind = [] {
        TDeviceWindowKind k;
        k.name = QStringLiteral("HART Generic Device");
        // After the window's own start (it may read the settings as it opens).
        k.saveSettings = [](THARTGenericPrgWForm &window, bool readFirst) {
            // The QPointer guards against the window being deleted before the zero-delay timer
            // fires. Using it as the timer's context also drops the call entirely once the window
            // is gone.
            QPointer<THARTGenericPrgWForm> w(&window);
            QTimer::singleShot(0, w, [w, readFirst] {
                if (w)
                    w->SaveUniversalSettingsToFile(readFirst);
            });
        };
        k.loadSettings = [](THARTGenericPrgWForm &window) {
            QPointer<THARTGenericPrgWForm> w(&window);
            QTimer::singleShot(0, w, [w] {
                if (w)
                    w->LoadUniversalSettingsFromFile();
            });
        };
        return k;
    }();
    return kind;
}
} // namespace

void RegisterDeviceWindowKind(TDeviceWindowKind kind)
{
    registerBuiltInKinds();
    // Appended at the back. Because the look-up scans from the back, a newer registration wins
    // over older kinds that fit the same slot.
    kinds().push_back(std::move(kind));
}

const TDeviceWindowKind &DeviceWindowKindOf(const TDev_HartGeneric &slot)
{
    registerBuiltInKinds();
    // Scans newest first and skips any kind without fits. Example: the built-in ZR560 kind is
    // registered first and a tool later registers a kind whose fits accepts every slot; that later
    // kind is then chosen for a ZR560 too.
    for (auto it = kinds().rbegin(); it != kinds().rend(); ++it)
        if (it->fits && it->fits(slot))
            return *it;
    return genericKind();
}

// --- windows of one slot ----------------------------------------------------------------------------------------

TAppDeviceWindows::TAppDeviceWindows(TDev_HartGeneric &slot, QWidget *windowParent)
    : FSlot(slot), FKind(&DeviceWindowKindOf(slot)), FWindowParent(windowParent),
      FTrendHost(std::make_unique<TTrendWindowHost>(slot, windowParent))
{
    // The markers window is built here rather than on demand, so it gathers points from the start.
    // It is skipped while the slot has no device object.
    if (GetDevice() && FKind->markersWindow)
        FMarkersWindow = FKind->markersWindow(FWindowParent, FSlot);
}

TGenMarkersForm *TAppDeviceWindows::MarkersWindow() const { return FMarkersWindow.data(); }

void TAppDeviceWindows::ShowMarkersWindow()
{
    if (FMarkersWindow)
        FMarkersWindow->Show();
}

TAppDeviceWindows::~TAppDeviceWindows()
{
    // The programming window goes first. It is disconnected so that its finished signal cannot
    // reach this object while it is being destroyed, and it is released from the device before
    // deletion. The markers window is deleted through data() because the QPointer is already null
    // if Qt deleted it.
    if (THARTGenericPrgWForm *w = std::exchange(FProgWindow, nullptr)) {
        w->disconnect(); // its end must not reach a slot that is going
        w->ReleaseDevice();
        delete w;
    }
    FTrendHost.reset();
    delete FMeasWindow;
    delete FStatusWindow;
    delete FMarkersWindow.data();
}

void TAppDeviceWindows::ShowMeasWindow()
{
    if (!FMeasWindow) {
        // The connection id is used only by the generic window; a kind's maker takes the slot
        // itself.
        const TMyDeviceConnectID id{FSlot.NodeID(), int32_t(DevIndex())};
        if (FKind->measWindow)
            FMeasWindow = FKind->measWindow(FWindowParent, FSlot, FMeasGeometry);
        else
            FMeasWindow = new THARTGenericMeasWForm(FWindowParent, GetDevice(), id, FMeasGeometry);
        // The callback reports this object rather than the window, so the receiver can find the
        // slot the window belongs to.
        FMeasWindow->OnMeasWindowClose = [this](TGenericMeasWForm *) {
            if (OnMeasWindowClosedByUser)
                OnMeasWindowClosedByUser(this);
        };
    }
    // Rebinding before showing makes a reused window pick up a status holder that the device may
    // have replaced while the window was hidden.
    RebindStatus();
    FMeasWindow->RefreshMeasWindowCaption();
    FMeasWindow->show();
    FMeasWindow->raise();
}

void TAppDeviceWindows::HideMeasWindow()
{
    if (FMeasWindow) {
        FMeasWindow->ResetPollingState();
        FMeasWindow->hide();
    }
}

void TAppDeviceWindows::RefreshMeasWindowFields()
{
    if (!FMeasWindow)
        return;
    RebindStatus();
    FMeasWindow->ScheduleMeasValueUpdate();
}

void TAppDeviceWindows::RefreshPollingState(int state)
{
    if (FMeasWindow)
        FMeasWindow->RefreshPollingState(state);
    // The trend host receives every polling state, even when no measurement window exists.
    FTrendHost->PollingState(state);
}

void TAppDeviceWindows::ShowTrendWindow() { FTrendHost->Show(); }

// A window that asks before it goes stays open (hidden) until the answer.
bool TAppDeviceWindows::CloseTrendWindow(bool freeWindow) { return FTrendHost->Close(freeWindow); }

void TAppDeviceWindows::PollingPassDone(bool allAnswered) { FTrendHost->PollingPassDone(allAnswered); }

TGenTrendWindow *TAppDeviceWindows::TrendWindow() const { return FTrendHost->Window(); }

void TAppDeviceWindows::ResetPollingState()
{
    if (FMeasWindow)
        FMeasWindow->ResetPollingState();
}

void TAppDeviceWindows::RefreshMeasWindowCaption()
{
    if (FMeasWindow)
        FMeasWindow->RefreshMeasWindowCaption();
}

void TAppDeviceWindows::RebindStatus()
{
    // The kind's hook runs first, even when there is no status window, so the kind's own windows
    // take the new holder too.
    if (FKind->rebindStatus)
        FKind->rebindStatus(*this);
    if (!FStatusWindow)
        return;
    const bool hart7 = GetDevice()->IsHART7Device();
    // Example: the window was built for HART 5 (FStatusWindowIsHart7 false) and the device now
    // reports HART 7. The window is deleted; if it was visible, ShowDevStatusWin rebuilds it as
    // the HART 7 form at once, and a hidden one is rebuilt at its next show.
    if (FKind->statusFollowsRevision && hart7 != FStatusWindowIsHart7) {
        // The device's revision changed the kind of its status: the window follows.
        const bool shown = FStatusWindow->isVisible();
        delete FStatusWindow;
        FStatusWindow = nullptr;
        if (shown)
            ShowDevStatusWin();
        return;
    }
    // With the revision unchanged, the existing window only takes the device's current holder.
    FStatusWindow->SetStatusHolder(GetDevice()->AdditionalTransmitterStatusAndError());
}

void TAppDeviceWindows::ShowDevStatusWin()
{
    if (!FStatusWindow) {
        // Records the revision the window was built for; RebindStatus compares against it.
        FStatusWindowIsHart7 = GetDevice()->IsHART7Device();
        if (FKind->statusWindow)
            FStatusWindow = FKind->statusWindow(FWindowParent, FSlot);
        else if (FStatusWindowIsHart7)
            FStatusWindow = new TH7GenAStatusForm(FWindowParent);
        else
            FStatusWindow = new TH5GenAStatusForm(FWindowParent);
        FStatusWindow->setWindowTitle(QStringLiteral("Device Status - ") + GetDevice()->DeviceIdentData().IdentLabel());
        FStatusWindow->OnRefreshRequest = [this](TDeviceStatusFormBase *) {
            if (OnStatusRefreshRequest)
                OnStatusRefreshRequest(this);
        };
        PlaceStatusWindow();
    }
    FStatusWindow->SetStatusHolder(GetDevice()->AdditionalTransmitterStatusAndError());
    // Refresh is allowed only when the slot has an owning network whose system status is idle;
    // without an owner it stays disabled.
    FStatusWindow->SetRefreshEnabled(FSlot.Owner() && FSlot.Owner()->GetSystemStatus() == sys_stat_IDLE);
    FStatusWindow->show();
    FStatusWindow->raise();
}

void TAppDeviceWindows::PlaceStatusWindow()
{
    // Beside the device's measurement window (those stand at the right of the main window),
    // else where that window would stand; never over the main menu.
    const bool measShown = FMeasWindow && FMeasWindow->isVisible();
    // The anchor is the visible measurement window's frame, else the stored geometry, which may be
    // an empty rectangle.
    QRect anchor = measShown ? FMeasWindow->frameGeometry() : FMeasGeometry;
    const QScreen *screen = FWindowParent && FWindowParent->screen() ? FWindowParent->screen()
                                                                     : QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect();
    // Room under the measurement window (its column beside the main window): the status
    // window goes there, as tall as the room allows, and covers nothing of the main window.
    constexpr int kMinHeightBelow = 240;
    // frameExtra is the height the frame adds to the client area; at least 30 pixels of it are
    // kept free below the window.
    const int frameExtra = FStatusWindow->frameGeometry().height() - FStatusWindow->height();
    // Example: anchor bottom 500 and screen bottom 1040 leave 540 ≥ 240, so top = 508. The height
    // is then capped at 1040 − 508 − 30 = 502 when frameExtra ≤ 30, and the window's left edge is
    // lined up with the anchor's.
    if (measShown && avail.isValid() && FWindowParent && !anchor.intersects(FWindowParent->frameGeometry())
        && avail.bottom() - anchor.bottom() >= kMinHeightBelow) {
        const int top = anchor.bottom() + 8;
        FStatusWindow->resize(FStatusWindow->width(),
                              std::min(FStatusWindow->height(), avail.bottom() - top - std::max(frameExtra, 30)));
        FStatusWindow->move(anchor.left(), top);
    } else if (anchor.isValid() || !anchor.topLeft().isNull()) {
        FStatusWindow->move(anchor.left() - FStatusWindow->frameGeometry().width() - 8, anchor.top());
    } else if (FWindowParent) {
        const QRect parent = FWindowParent->frameGeometry();
        FStatusWindow->move(parent.center() - QPoint(FStatusWindow->width() / 2, FStatusWindow->height() / 2));
    }
    // Every branch ends with the same clamp to the visible area.
    KeepWindowInView(FStatusWindow, FWindowParent);
}

void TAppDeviceWindows::CloseDevStatusWin()
{
    if (FStatusWindow)
        FStatusWindow->hide();
}

void TAppDeviceWindows::SetStatusRefreshEnabled(bool on)
{
    if (FStatusWindow)
        FStatusWindow->SetRefreshEnabled(on);
}

// --- programming window -----------------------------------------------------------------------

namespace {
bool &oemLayout()
{
    static bool on = false;
    return on;
}
TAppDeviceWindows::TProgWindowMaker &progWindowMaker()
{
    static TAppDeviceWindows::TProgWindowMaker maker;
    return maker;
}
} // namespace

void TAppDeviceWindows::SetZR560OemLayout(bool on) { oemLayout() = on; }
bool TAppDeviceWindows::ZR560OemLayout() { return oemLayout(); }
void TAppDeviceWindows::SetProgWindowMaker(TProgWindowMaker maker) { progWindowMaker() = std::move(maker); }

void TAppDeviceWindows::ShowProgWindow()
{
    // While a programming window is open, a second call only brings the existing one to the front.
    if (FProgWindow) {
        FProgWindow->raise();
        FProgWindow->activateWindow();
        return;
    }
    THARTNetwork *network = FSlot.Owner();
    // Precedence: the process-wide maker, then the kind's maker, then the generic window.
    if (progWindowMaker())
        FProgWindow = progWindowMaker()(FWindowParent, network, FSlot);
    else if (FKind->progWindow)
        FProgWindow = FKind->progWindow(FWindowParent, network, FSlot);
    else
        FProgWindow = new THARTGenericPrgWForm(FWindowParent, network, &FSlot.DeviceParameterHolder());
    // The window itself is the context, so this handler goes with the window. With an owning
    // network, the network is told and closes it through its own path; without one, the slot
    // closes it directly.
    QObject::connect(FProgWindow, &QDialog::finished, FProgWindow, [this] {
        // The user closed it: the network hears it, and the slot frees the window.
        if (THARTNetwork *n = FSlot.Owner())
            n->CloseDeviceProgAblak(DevIndex());
        else
            CloseProgWindow();
    });
    FProgWindow->ShowDeviceProgWindow(DevIndex());
}

void TAppDeviceWindows::UpdateProgWindowFields(uint8_t command)
{
    if (FProgWindow)
        FProgWindow->UpdateFieldsOfAnswer(command);
}

void TAppDeviceWindows::CloseProgWindow()
{
    // Clearing the member first makes any nested call, for instance from the close below, find
    // nothing and return.
    THARTGenericPrgWForm *w = std::exchange(FProgWindow, nullptr);
    if (!w)
        return;
    // Drops connections whose receiver is the window, which includes the finished handler above,
    // so ForceClose does not send the close back to the network.
    w->disconnect(w); // its own end is no news any more
    if (w->isVisible())
        w->ForceClose();
    // Freed later (its own code may be on the stack), but done with the device now.
    w->ReleaseDevice();
    w->deleteLater();
    // This runs even when the window was already hidden, since it depends only on there having
    // been a window.
    FSlot.DeviceParameterHolder().Parameters().AllValuesChangedOKAndClearCheckedState();
}

// --- host ----------------------------------------------------------------------------------------

THART_Generic *TAppDeviceWindows::GetDevice() const { return FSlot.GetDevice(); }
uint8_t TAppDeviceWindows::DevIndex() const { return FSlot.DevIndex(); }

TAppDeviceWindowHost::TAppDeviceWindowHost(QWidget *windowParent) : FWindowParent(windowParent)
{
    // The destructor unregisters only if this host is still the registered one, so a newer host is
    // not removed.
    SetDeviceWindowHost(this);
}

TAppDeviceWindowHost::~TAppDeviceWindowHost()
{
    if (DeviceWindowHost() == this)
        SetDeviceWindowHost(nullptr);
}

std::unique_ptr<TDeviceWindows> TAppDeviceWindowHost::CreateDeviceWindows(TDev_HartGeneric &slot)
{
    return std::make_unique<TAppDeviceWindows>(slot, FWindowParent);
}

TAppDeviceWindows *AppDeviceWindows(THARTNetwork *network, int devIndex)
{
    // Either cast can fail, when the network's device is not a TDev_HartGeneric or when its
    // windows came from another host; the result is then null, as it is for a null network.
    auto *slot = network ? dynamic_cast<TDev_HartGeneric *>(network->GetDevice_(devIndex)) : nullptr;
    return slot ? dynamic_cast<TAppDeviceWindows *>(slot->Windows()) : nullptr;
}

} // namespace orvex
