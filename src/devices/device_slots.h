// SPDX-License-Identifier: GPL-3.0-or-later
// The device slots of the maker's devices and the factory that detection uses to create
// them. Call RegisterDeviceSlotFactory() once at start-up (the program, the command-line
// tool and tests do) so that every network creates these slots.
#pragma once

#include "network/device_slot.h"

namespace orvex {

// The ZR560's rules on the network: a busy answer or an active manual menu means the
// remote mode is locked; a refused item is never passed over without asking; a batch that
// ends with an error leaves an entered remote mode; parameter batches count their selected
// parameters. The status word and the remote-mode cancel come from the device object
// (IQorDeviceNetworkSupport); a device object without it answers as a plain device there.
class TZR560SlotPolicy : public IDeviceSlotPolicy {
public:
    bool ManualMenuActive(const THART_Generic &device) const override;
    bool BusyMeansRemoteModeLocked(const THART_Generic &device) const override;
    bool SkipsRefusedItem(const THART_Generic &device) const override;
    bool RemoteModeCancelNeeded(const THART_Generic &device) const override;
    bool BuildRemoteModeCancel(THART_Generic &device) const override;
    int SelectedParameterCount(const THART_Generic &device) const override;

    static const TZR560SlotPolicy &Instance();
};

// The slot of a ZR560 (manufacturer 151, or 69, with device type 236). Its device object is
// the generic HART device object until the ZR560 protocol object takes its place.
class TDev_HartQorZR560 : public TNetworkDeviceSlot {
public:
    TDev_HartQorZR560(THARTNetwork *owner, uint8_t devIndex, int32_t nodeId);
    ~TDev_HartQorZR560() override;

    const IDeviceSlotPolicy &NetworkPolicy() const override { return TZR560SlotPolicy::Instance(); }
};

class TOrvexDeviceSlotFactory : public TDeviceSlotFactory {
public:
    // A ZR560 slot for manufacturer 151 or 69 with device type 236; nothing for any other
    // device (found but not supported).
    std::unique_ptr<TNetworkDeviceSlot> CreateDeviceSlot(THARTNetwork *network, const TDevice &identity,
                                                         uint8_t devIndex, int32_t nodeId) override;
    static bool IsSupported(const TDevice &identity);
};

// Makes TOrvexDeviceSlotFactory the networks' default factory. Safe to call again.
void RegisterDeviceSlotFactory();

} // namespace orvex
