// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/device_slot.h"

#include "hart/hart_generic.h"

namespace orvex {

// Takes ownership of the device object, so the slot's device lives exactly as long as the slot
// does; the window flags all start closed and the slot starts not behind a gateway.
TNetworkDeviceSlot::TNetworkDeviceSlot(THARTNetwork *owner, uint8_t devIndex, int32_t nodeId,
                                       std::unique_ptr<THART_Generic> device)
    : FOwner(owner), FDevIndex(devIndex), FNodeID(nodeId), FDeviceHARTEngine(std::move(device))
{
}

TNetworkDeviceSlot::~TNetworkDeviceSlot() = default;

IDeviceSlotPolicy::~IDeviceSlotPolicy() = default;

// The base policy gives the plain HART answers: no manual menu lock, a busy answer is only busy,
// nothing to leave after an error, no extra parameters and no recording batch.
bool IDeviceSlotPolicy::ManualMenuActive(const THART_Generic &) const { return false; }

bool IDeviceSlotPolicy::BusyMeansRemoteModeLocked(const THART_Generic &) const { return false; }

// The one default that says yes: a refused item in a parameter or settings batch is passed over
// and the batch goes on.
bool IDeviceSlotPolicy::SkipsRefusedItem(const THART_Generic &) const { return true; }

bool IDeviceSlotPolicy::RemoteModeCancelNeeded(const THART_Generic &) const { return false; }

bool IDeviceSlotPolicy::BuildRemoteModeCancel(THART_Generic &) const { return false; }

int IDeviceSlotPolicy::SelectedParameterCount(const THART_Generic &) const { return 0; }

bool IDeviceSlotPolicy::IsDeviceHasRecordingMode(const THART_Generic &) const { return false; }

const IDeviceSlotPolicy &IDeviceSlotPolicy::Generic()
{
    // A function-local static is built once on first use and lives until the program ends, so
    // every slot that keeps the default can return this same reference.
    static const IDeviceSlotPolicy policy;
    return policy;
}

TDeviceSlotFactory::~TDeviceSlotFactory() = default;

namespace {
std::shared_ptr<TDeviceSlotFactory> &defaultFactory()
{
    // Empty until SetDefaultDeviceSlotFactory runs; the shared pointer held here keeps the
    // registered factory alive until another one replaces it.
    static std::shared_ptr<TDeviceSlotFactory> factory;
    return factory;
}
} // namespace

void SetDefaultDeviceSlotFactory(std::shared_ptr<TDeviceSlotFactory> factory) { defaultFactory() = std::move(factory); }

// Null when no factory has been registered; the pointer stays valid only until the next call to
// SetDefaultDeviceSlotFactory.
TDeviceSlotFactory *DefaultDeviceSlotFactory() { return defaultFactory().get(); }

} // namespace orvex
