// SPDX-License-Identifier: GPL-3.0-or-later
#include "qor_generic_slot.h"

#include "devicedata/identity.h"
#include "devices/device_window_host.h"
#include "devices/hart_qor_generic.h"
#include "network/hart_network.h"
#include "params/builtin_param_lists.h"

namespace orvex {

namespace {
const THART_QorGeneric *Qor(const THART_Generic &device) { return dynamic_cast<const THART_QorGeneric *>(&device); }
// Type number that Fits turns away, so such devices take another slot.
constexpr uint8_t kZR560Type = 236;
} // namespace

bool TQorGenericSlotPolicy::ManualMenuActive(const THART_Generic &device) const
{
    // Qor yields null for any device that is not a THART_QorGeneric, so each policy method gives
    // the neutral answer (false or 0) for those.
    const THART_QorGeneric *q = Qor(device);
    return q && q->ManualMenuActive();
}

bool TQorGenericSlotPolicy::RemoteModeCancelNeeded(const THART_Generic &device) const
{
    const THART_QorGeneric *q = Qor(device);
    // A cancel is sent only when all three hold: the device is the Qor class, its identity carries
    // the maker's factory ID, and the device object noted that remote mode was entered.
    return q && device.DeviceIdentData().FactoryID() == THART_QorGeneric::kFactoryID && q->RemoteModeEntered();
}

bool TQorGenericSlotPolicy::BuildRemoteModeCancel(THART_Generic &device) const
{
    auto *q = dynamic_cast<THART_QorGeneric *>(&device);
    return q && q->BuildRemoteModeCancel();
}

int TQorGenericSlotPolicy::SelectedParameterCount(const THART_Generic &device) const
{
    const THART_QorGeneric *q = Qor(device);
    return q ? q->SelectedParameterCount() : 0;
}

const TQorGenericSlotPolicy &TQorGenericSlotPolicy::Instance()
{
    // A function-local static is built once, on the first call, and shared by every slot of this
    // class through NetworkPolicy.
    static const TQorGenericSlotPolicy policy;
    return policy;
}

TDev_HartQorGeneric::TDev_HartQorGeneric(THARTNetwork *owner, uint8_t devIndex, int32_t nodeId)
    : TDev_HartGeneric(owner, devIndex, nodeId,
                       std::make_unique<THART_QorGeneric>(owner ? owner->Owner() : nullptr))
{
    // Runs in the constructor body, where virtual calls already resolve to this class's overrides
    // such as GetParameterListName.
    LoadParameterList();
}

TDev_HartQorGeneric::~TDev_HartQorGeneric() = default;

QString TDev_HartQorGeneric::GetClassName() const { return QStringLiteral("QorGeneric_Device"); }

QString TDev_HartQorGeneric::GetParameterListName() const { return QString::fromLatin1(kGenericParameterListName); }

THART_QorGeneric *TDev_HartQorGeneric::QorDevice() const { return dynamic_cast<THART_QorGeneric *>(GetDevice()); }

void TDev_HartQorGeneric::DispatchAnswer(uint8_t command)
{
    TDev_HartGeneric::DispatchAnswer(command);
    // The base routing runs first; the measurement window is refreshed only for 128 and 129, only
    // when the auto-update option bit is set, and only if windows exist.
    if ((command == 128 || command == 129) && (GetUpdateSettingOptions() & UpdateOptionBit(uAutoUpdateMeasWinFields)))
        if (TDeviceWindows *w = ExistingWindows())
            w->RefreshMeasWindowFields();
}

bool TDev_HartQorGeneric::Fits(const TDevice &identity)
{
    // Example: factory ID equal to kFactoryID with type 236 is refused here; the same factory with
    // any other type fits.
    return identity.DevFactID == THART_QorGeneric::kFactoryID && identity.DevTypeID != kZR560Type;
}

} // namespace orvex
