// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/device_slots.h"

#include "devicedata/device_names.h"
#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "network/qor_device_support.h"

namespace orvex {

namespace {
const IQorDeviceNetworkSupport *QorSupport(const THART_Generic &device)
{
    return dynamic_cast<const IQorDeviceNetworkSupport *>(&device);
}
} // namespace

bool TZR560SlotPolicy::ManualMenuActive(const THART_Generic &device) const
{
    const IQorDeviceNetworkSupport *qor = QorSupport(device);
    return qor && qor->ManualMenuActive();
}

bool TZR560SlotPolicy::BusyMeansRemoteModeLocked(const THART_Generic &) const { return true; }

bool TZR560SlotPolicy::SkipsRefusedItem(const THART_Generic &) const { return false; }

// Only a device that answers under our own manufacturer code knows the cancel command.
bool TZR560SlotPolicy::RemoteModeCancelNeeded(const THART_Generic &device) const
{
    const IQorDeviceNetworkSupport *qor = QorSupport(device);
    return qor && device.DeviceIdentData().FactoryID() == kOwnFactoryID && qor->RemoteModeEntered();
}

bool TZR560SlotPolicy::BuildRemoteModeCancel(THART_Generic &device) const
{
    auto *qor = dynamic_cast<IQorDeviceNetworkSupport *>(&device);
    return qor && qor->BuildRemoteModeCancel();
}

int TZR560SlotPolicy::SelectedParameterCount(const THART_Generic &device) const
{
    const IQorDeviceNetworkSupport *qor = QorSupport(device);
    return qor ? qor->SelectedParameterCount() : 0;
}

const TZR560SlotPolicy &TZR560SlotPolicy::Instance()
{
    static const TZR560SlotPolicy policy;
    return policy;
}

TDev_HartQorZR560::TDev_HartQorZR560(THARTNetwork *owner, uint8_t devIndex, int32_t nodeId)
    : TNetworkDeviceSlot(owner, devIndex, nodeId, std::make_unique<THART_Generic>())
{
}

TDev_HartQorZR560::~TDev_HartQorZR560() = default;

bool TOrvexDeviceSlotFactory::IsSupported(const TDevice &identity)
{
    const bool ourMaker = identity.DevFactID == kOwnFactoryID || identity.DevFactID == kAliasFactoryID;
    return ourMaker && identity.DevTypeID == kZR560TypeID;
}

std::unique_ptr<TNetworkDeviceSlot> TOrvexDeviceSlotFactory::CreateDeviceSlot(THARTNetwork *network,
                                                                              const TDevice &identity,
                                                                              uint8_t devIndex, int32_t nodeId)
{
    if (!IsSupported(identity))
        return nullptr;
    return std::make_unique<TDev_HartQorZR560>(network, devIndex, nodeId);
}

void RegisterDeviceSlotFactory()
{
    if (dynamic_cast<TOrvexDeviceSlotFactory *>(DefaultDeviceSlotFactory()))
        return;
    SetDefaultDeviceSlotFactory(std::make_shared<TOrvexDeviceSlotFactory>());
}

} // namespace orvex
