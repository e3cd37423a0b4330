// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app_device_slot.h"

#include "app/meas_window.h"
#include "app/status_window.h"
#include "app/trend_window_host.h"
#include "devicedata/additional_status.h"
#include "devices/device_slots.h"
#include "devicedata/identity.h"
#include "network/hart_network.h"

#include <QPointer>
#include <QWidget>

namespace orvex {

// --- interim ZR560 device object -----------------------------------------------------------------

TAppZR560Device::TAppZR560Device(QObject *AOwner) : THART_Generic(AOwner) { ReallocOwnedParts(); }

// Reports this fixed class name rather than the one THART_Generic reports.
QString TAppZR560Device::GetClassName() const { return QStringLiteral("THART_QorZR560"); }

// Clears the batch first, then queues three reads in this order: the additional status, the
// current and percent of range, and the current with the dynamic variables.
void TAppZR560Device::PrepareMeasBatch()
{
    ClearBatchList();
    AddBatchItem([this] { return RdAllAdditionalTransmitteStatus(); });
    AddBatchItem([this] { return RdCurrentPercentOfRange(); });
    AddBatchItem([this] { return RdCurrAndFourDVar(); });
}

// Appends the status read without clearing the batch, so it adds to whatever batch the caller is
// building.
void TAppZR560Device::AddBatchTo_GetDeviceStatusBatch()
{
    AddBatchItem([this] { return RdAllAdditionalTransmitteStatus(); });
}

// The holder is created with the device's HART revision already set, before anyone reads from it.
std::unique_ptr<TBaseStatusAndErrorHolder> TAppZR560Device::AllocAdditionalTransmitterStatusHolder(int aHARTRev)
{
    auto holder = std::make_unique<TAdditionalTransmitterStatusAndErrorZR560>();
    holder->SetHartRevision(aHARTRev);
    return holder;
}

// --- slot ----------------------------------------------------------------------------------------

TAppDeviceSlot::TAppDeviceSlot(THARTNetwork *owner, uint8_t devIndex, int32_t nodeId,
                               std::unique_ptr<THART_Generic> device, bool zr560, QWidget *windowParent)
    : TNetworkDeviceSlot(owner, devIndex, nodeId, std::move(device)), FZR560(zr560), FWindowParent(windowParent),
      FTrendHost(std::make_unique<TTrendWindowHost>(*this, windowParent))
{
}

// The windows read the device object, so they are destroyed in the destructor body, which runs
// before the base class releases the device.
TAppDeviceSlot::~TAppDeviceSlot()
{
    // The windows read the device object: they go before it.
    FTrendHost.reset();
    delete FMeasWindow;
    delete FStatusWindow;
}

void TAppDeviceSlot::ShowTrendWindow()
{
    FTrendHost->Show();
    TNetworkDeviceSlot::ShowTrendWindow();
}

// The base class frees the window only when freeing was asked for and the trend host actually
// closed it; a window still waiting for an answer is kept.
void TAppDeviceSlot::CloseTrendWindow(bool freeWindow)
{
    // A window that asks before it goes stays open (hidden) until the answer.
    TNetworkDeviceSlot::CloseTrendWindow(FTrendHost->Close(freeWindow) && freeWindow);
}

void TAppDeviceSlot::PollingPassDone(bool allAnswered) { FTrendHost->PollingPassDone(allAnswered); }

TGenTrendWindow *TAppDeviceSlot::TrendWindow() const { return FTrendHost->Window(); }

// Returns null when the device's status holder is not the ZR560 kind; the dynamic_cast decides
// this.
TAdditionalTransmitterStatusAndErrorZR560 *TAppDeviceSlot::ZR560Status() const
{
    return dynamic_cast<TAdditionalTransmitterStatusAndErrorZR560 *>(GetDevice()->AdditionalTransmitterStatusAndError());
}

// Creates the window on first show, as the ZR560 form or the generic form depending on FZR560, and
// reuses it on later calls. The status holder is rebound before every show because the device may
// have replaced it since the window was created.
void TAppDeviceSlot::ShowMeasWindow()
{
    TNetworkDeviceSlot::ShowMeasWindow();
    if (!FMeasWindow) {
        const TMyDeviceConnectID id{NodeID(), int32_t(DevIndex())};
        if (FZR560)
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

void TAppDeviceSlot::HideMeasWindow()
{
    TNetworkDeviceSlot::HideMeasWindow();
    if (FMeasWindow) {
        // Polling state 0 is sent before hiding. The window is only hidden, not deleted, so its
        // contents survive until the next show.
        FMeasWindow->RefreshPollingState(0);
        FMeasWindow->hide();
    }
}

void TAppDeviceSlot::RefreshMeasWindowFields()
{
    if (!FMeasWindow)
        return;
    RebindStatus();
    FMeasWindow->UpdateMeasValueInWindow();
}

void TAppDeviceSlot::RefreshPollingState(int state)
{
    FTrendHost->PollingState(state);
    if (FMeasWindow)
        FMeasWindow->RefreshPollingState(state);
}

void TAppDeviceSlot::RefreshMeasWindowCaption()
{
    if (FMeasWindow)
        FMeasWindow->RefreshMeasWindowCaption();
}

void TAppDeviceSlot::RebindStatus()
{
    // The measurement window gets the current ZR560 holder, which is null if the device's holder
    // is not of that kind.
    if (auto *zr = dynamic_cast<THARTQorZR560MeasWForm *>(FMeasWindow))
        zr->SetStatusHolder(ZR560Status());
    if (!FStatusWindow)
        return;
    const bool hart7 = GetDevice()->IsHART7Device();
    // Applies only to generic devices: a window built for HART 5 when the device now reports HART
    // 7 (or the other way round) is deleted. It is reopened as the matching form only if it was
    // visible. ShowDevStatusWin binds the holder itself, hence the early return.
    if (!FZR560 && hart7 != FStatusWindowIsHart7) {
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

void TAppDeviceSlot::ShowDevStatusWin()
{
    // The HART revision is recorded when the window is created, so RebindStatus can later detect a
    // change of kind.
    if (!FStatusWindow) {
        FStatusWindowIsHart7 = GetDevice()->IsHART7Device();
        if (FZR560)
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
    }
    FStatusWindow->SetStatusHolder(GetDevice()->AdditionalTransmitterStatusAndError());
    // Refresh is enabled only when the slot has a network owner that is idle.
    FStatusWindow->SetRefreshEnabled(Owner() && Owner()->GetSystemStatus() == sys_stat_IDLE);
    FStatusWindow->show();
    FStatusWindow->raise();
}

void TAppDeviceSlot::CloseDevStatusWin()
{
    if (FStatusWindow)
        FStatusWindow->hide();
}

void TAppDeviceSlot::SetStatusRefreshEnabled(bool on)
{
    if (FStatusWindow)
        FStatusWindow->SetRefreshEnabled(on);
}

// --- factory -------------------------------------------------------------------------------------

namespace {
QPointer<QWidget> &windowParent()
{
    // A QPointer turns null if the parent widget is destroyed, so later slots are given a null
    // window parent instead of a dangling pointer.
    static QPointer<QWidget> parent;
    return parent;
}
} // namespace

void TAppDeviceSlotFactory::SetWindowParent(QWidget *parent) { windowParent() = parent; }

// Returns null for identities TOrvexDeviceSlotFactory does not support. Every supported device is
// built as the ZR560 object, with zr560 set to true, and is owned by the network's owner, or has
// no owner when there is no network.
std::unique_ptr<TNetworkDeviceSlot> TAppDeviceSlotFactory::CreateDeviceSlot(THARTNetwork *network,
                                                                            const TDevice &identity, uint8_t devIndex,
                                                                            int32_t nodeId)
{
    if (!TOrvexDeviceSlotFactory::IsSupported(identity))
        return nullptr;
    auto device = std::make_unique<TAppZR560Device>(network ? network->Owner() : nullptr);
    return std::make_unique<TAppDeviceSlot>(network, devIndex, nodeId, std::move(device), true, windowParent());
}

} // namespace orvex
