// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/device_slots.h"

#include "devicedata/device_names.h"
#include "hart/hart_generic.h"

namespace orvex {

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
