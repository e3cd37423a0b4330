// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/device_windows.h"

#include "app/markers_form.h"
#include "app/meas_window.h"
#include "app/prg_window.h"
#include "app/zr560/prg_window_zr560.h"
#include "app/status_window.h"
#include "app/trend_window_host.h"
#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "devices/device_slots.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "params/param_holder.h"

#include <QWidget>

#include <utility>

namespace orvex {

// --- windows of one slot ----------------------------------------------------------------------------------------

TAppDeviceWindows::TAppDeviceWindows(TDev_HartGeneric &slot, QWidget *windowParent)
    : FSlot(slot), FWindowParent(windowParent), FTrendHost(std::make_unique<TTrendWindowHost>(slot, windowParent))
{
    if (GetDevice() && IsZR560()) {
        FMarkersWindow = new TQorZR560MarkersForm(FWindowParent, DevIndex(), FSlot.NodeID(), GetDevice());
        FMarkersWindow->SetStatusANDErrorFields(ZR560Status());
    }
}

TQorZR560MarkersForm *TAppDeviceWindows::MarkersWindow() const { return FMarkersWindow.data(); }

void TAppDeviceWindows::ShowMarkersWindow()
{
    if (FMarkersWindow)
        FMarkersWindow->Show();
}

TAppDeviceWindows::~TAppDeviceWindows()
{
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

TAdditionalTransmitterStatusAndErrorZR560 *TAppDeviceWindows::ZR560Status() const
{
    return dynamic_cast<TAdditionalTransmitterStatusAndErrorZR560 *>(GetDevice()->AdditionalTransmitterStatusAndError());
}

void TAppDeviceWindows::ShowMeasWindow()
{
    if (!FMeasWindow) {
        const TMyDeviceConnectID id{FSlot.NodeID(), int32_t(DevIndex())};
        if (IsZR560())
            FMeasWindow = new THARTQorZR560MeasWForm(FWindowParent, GetDevice(), ZR560Status(), id, FMeasGeometry);
        else
            FMeasWindow = new THARTGenericMeasWForm(FWindowParent, GetDevice(), id, FMeasGeometry);
        FMeasWindow->OnMeasWindowClose = [this](TGenericMeasWForm *) {
            if (OnMeasWindowClosedByUser)
                OnMeasWindowClosedByUser(this);
        };
    }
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
    if (FMarkersWindow)
        FMarkersWindow->SetStatusANDErrorFields(ZR560Status());
    if (auto *zr = dynamic_cast<THARTQorZR560MeasWForm *>(FMeasWindow))
        zr->SetStatusHolder(ZR560Status());
    if (!FStatusWindow)
        return;
    const bool hart7 = GetDevice()->IsHART7Device();
    if (!IsZR560() && hart7 != FStatusWindowIsHart7) {
        // The device's revision changed the kind of its status: the window follows.
        const bool shown = FStatusWindow->isVisible();
        delete FStatusWindow;
        FStatusWindow = nullptr;
        if (shown)
            ShowDevStatusWin();
        return;
    }
    FStatusWindow->SetStatusHolder(GetDevice()->AdditionalTransmitterStatusAndError());
}

void TAppDeviceWindows::ShowDevStatusWin()
{
    if (!FStatusWindow) {
        FStatusWindowIsHart7 = GetDevice()->IsHART7Device();
        if (IsZR560())
            FStatusWindow = new TQorZR560DeviceStatusANDErrorForm(FWindowParent);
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
    FStatusWindow->SetRefreshEnabled(FSlot.Owner() && FSlot.Owner()->GetSystemStatus() == sys_stat_IDLE);
    FStatusWindow->show();
    FStatusWindow->raise();
}

void TAppDeviceWindows::PlaceStatusWindow()
{
    // Beside the device's measurement window (those stand at the right of the main window),
    // else where that window would stand; never over the main menu.
    QRect anchor = FMeasWindow && FMeasWindow->isVisible() ? FMeasWindow->frameGeometry() : FMeasGeometry;
    if (anchor.isValid() || !anchor.topLeft().isNull()) {
        FStatusWindow->move(anchor.left() - FStatusWindow->frameGeometry().width() - 8, anchor.top());
    } else if (FWindowParent) {
        const QRect parent = FWindowParent->frameGeometry();
        FStatusWindow->move(parent.center() - QPoint(FStatusWindow->width() / 2, FStatusWindow->height() / 2));
    }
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
    if (FProgWindow) {
        FProgWindow->raise();
        FProgWindow->activateWindow();
        return;
    }
    THARTNetwork *network = FSlot.Owner();
    if (progWindowMaker())
        FProgWindow = progWindowMaker()(FWindowParent, network, FSlot);
    else if (IsZR560() && ZR560OemLayout())
        FProgWindow = new THARTQorZR560VorlindPrgWForm(FWindowParent, network, &FSlot.DeviceParameterHolder());
    else if (IsZR560())
        FProgWindow = new THARTQorZR560PrgWForm(FWindowParent, network, &FSlot.DeviceParameterHolder());
    else
        FProgWindow = new THARTGenericPrgWForm(FWindowParent, network, &FSlot.DeviceParameterHolder());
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
    THARTGenericPrgWForm *w = std::exchange(FProgWindow, nullptr);
    if (!w)
        return;
    w->disconnect(w); // its own end is no news any more
    if (w->isVisible())
        w->ForceClose();
    // Freed later (its own code may be on the stack), but done with the device now.
    w->ReleaseDevice();
    w->deleteLater();
    FSlot.DeviceParameterHolder().Parameters().AllValuesChangedOKAndClearCheckedState();
}

// --- host ----------------------------------------------------------------------------------------

THART_Generic *TAppDeviceWindows::GetDevice() const { return FSlot.GetDevice(); }
uint8_t TAppDeviceWindows::DevIndex() const { return FSlot.DevIndex(); }
bool TAppDeviceWindows::IsZR560() const { return FSlot.IsQorZR560(); }

TAppDeviceWindowHost::TAppDeviceWindowHost(QWidget *windowParent) : FWindowParent(windowParent)
{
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
    auto *slot = network ? dynamic_cast<TDev_HartGeneric *>(network->GetDevice_(devIndex)) : nullptr;
    return slot ? dynamic_cast<TAppDeviceWindows *>(slot->Windows()) : nullptr;
}

} // namespace orvex
