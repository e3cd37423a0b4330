// SPDX-License-Identifier: GPL-3.0-or-later
// The slot of the maker's transmitters other than the ZR560: a THART_QorGeneric with the
// built-in "DevQorGeneric_ParameterList", and its rules on the network (the manual menu
// locks remote work; a remote mode left entered by a failed or cancelled batch is
// cancelled once).
#pragma once

#include "devices/device_slots.h"

namespace orvex {

class THART_QorGeneric;

class TQorGenericSlotPolicy : public IDeviceSlotPolicy {
public:
    bool ManualMenuActive(const THART_Generic &device) const override;
    bool RemoteModeCancelNeeded(const THART_Generic &device) const override;
    bool BuildRemoteModeCancel(THART_Generic &device) const override;
    int SelectedParameterCount(const THART_Generic &device) const override;
    static const TQorGenericSlotPolicy &Instance();
};

class TDev_HartQorGeneric : public TDev_HartGeneric {
public:
    TDev_HartQorGeneric(THARTNetwork *owner, uint8_t devIndex, int32_t nodeId);
    ~TDev_HartQorGeneric() override;
    QString GetClassName() const override;
    QString GetParameterListName() const override;
    const IDeviceSlotPolicy &NetworkPolicy() const override { return TQorGenericSlotPolicy::Instance(); }
    THART_QorGeneric *QorDevice() const;
    // The base routing; the maker's device variables (128, 129) refresh the measurement
    // window as commands 1 to 3 do.
    void DispatchAnswer(uint8_t command) override;
    // The maker's transmitters other than the ZR560 (manufacturer 151, another type).
    static bool Fits(const TDevice &identity);
};

} // namespace orvex
