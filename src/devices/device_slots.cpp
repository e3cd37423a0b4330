// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/device_slots.h"

#include "devicedata/device_names.h"
#include "devicedata/identity.h"
#include "devices/device_window_host.h"
#include "devices/hart_qor_zr560.h"
#include "devices/qor_generic_slot.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "network/qor_device_support.h"
#include "params/builtin_param_lists.h"
#include "params/param_holder.h"

namespace orvex {

namespace {
// The function-local static holds the host before any slot asks for it, whatever the order of
// static initialisation. Returning a reference lets SetDeviceWindowHost assign through the same
// accessor that DeviceWindowHost reads.
IDeviceWindowHost *&windowHost()
{
    static IDeviceWindowHost *host = nullptr;
    return host;
}
// Without a network, null is passed as the device object's owner.
QObject *deviceOwner(THARTNetwork *network) { return network ? network->Owner() : nullptr; }
// A cross-cast to the Qor support interface. When the device object does not implement it, the
// result is null, and each ZR560 policy query then answers false or 0, as for a plain device.
const IQorDeviceNetworkSupport *QorSupport(const THART_Generic &device)
{
    return dynamic_cast<const IQorDeviceNetworkSupport *>(&device);
}
} // namespace

TDeviceWindows::~TDeviceWindows() = default;
IDeviceWindowHost::~IDeviceWindowHost() = default;

void SetDeviceWindowHost(IDeviceWindowHost *host) { windowHost() = host; }
IDeviceWindowHost *DeviceWindowHost() { return windowHost(); }

// --- generic slot --------------------------------------------------------------------------------

TDev_HartGeneric::TDev_HartGeneric(THARTNetwork *owner, uint8_t devIndex, int32_t nodeId)
    : TDev_HartGeneric(owner, devIndex, nodeId, std::make_unique<THART_Generic>(deviceOwner(owner)))
{
}

// The base slot takes the device object. The parameter holder is made here, so
// DeviceParameterHolder always has an object, even for a device kind without a list.
TDev_HartGeneric::TDev_HartGeneric(THARTNetwork *owner, uint8_t devIndex, int32_t nodeId,
                                   std::unique_ptr<THART_Generic> device)
    : TNetworkDeviceSlot(owner, devIndex, nodeId, std::move(device)),
      FDeviceParametersData(std::make_unique<TParameterHolder>())
{
    // The default is bits 0 and 3, i.e. 0x09. Since 0x09 & 0x17 (the following set) is 0x01, a new
    // slot installs the OnChange handler.
    SetUpdateSettingOptions(UpdateOptionBit(uAutoUpdateProgWinFields) | UpdateOptionBit(uAutoUpdateStatusWinFields));
}

void TDev_HartGeneric::SetUpdateSettingOptions(TUpdateOptions options)
{
    // The options are stored even without a device object, so DispatchAnswer and
    // GetUpdateSettingOptions still see them.
    FUpdateFieldsOption = options;
    THART_Generic *dev = GetDevice();
    if (!dev)
        return;
    // The status bit is not in this set. With only the status option (0x08) set, OnChange is
    // cleared, and the status window receives no answers at all.
    const TUpdateOptions following = UpdateOptionBit(uAutoUpdateProgWinFields) |
                                     UpdateOptionBit(uAutoUpdateCalWinFields) |
                                     UpdateOptionBit(uAutoUpdateMeasWinFields) |
                                     UpdateOptionBit(uAutoUpdateTrendWinFields);
    // The handler captures this. It is replaced or cleared only here, so a later call with none of
    // these bits detaches the slot from the device object.
    if (options & following)
        dev->OnChange = [this](THART_Generic *, uint8_t command) { DispatchAnswer(command); };
    else
        dev->OnChange = nullptr;
}

void TDev_HartGeneric::DispatchAnswer(uint8_t command)
{
    // Answers never open windows: only those already made hear them.
    TDeviceWindows *w = ExistingWindows();
    // ExistingWindows is used instead of Windows, so no answer ever asks the host to create
    // windows.
    if (!w)
        return;
    // The measurement and trend windows refresh only on commands 1, 2 or 3. The status and
    // programming windows refresh on every answer, given their bits.
    const bool measured = command == 1 || command == 2 || command == 3;
    if (FUpdateFieldsOption & UpdateOptionBit(uAutoUpdateStatusWinFields))
        w->UpdateStatusWindowFields();
    if (FUpdateFieldsOption & UpdateOptionBit(uAutoUpdateProgWinFields))
        w->UpdateProgWindowFields(command);
    if ((FUpdateFieldsOption & UpdateOptionBit(uAutoUpdateMeasWinFields)) && measured)
        w->RefreshMeasWindowFields();
    if ((FUpdateFieldsOption & UpdateOptionBit(uAutoUpdateTrendWinFields)) && measured)
        w->UpdateTrendWindowFields();
}

void TDev_HartGeneric::LoadParameterList()
{
    // The error is cleared first, so a failure from an earlier load does not survive an empty name
    // or a successful reload.
    FParameterListError.clear();
    const QString name = GetParameterListName();
    // With an empty name the list is left as it is, and the error stays empty.
    if (!name.isEmpty())
        LoadBuiltInParameterList(FDeviceParametersData->Parameters(), name, &FParameterListError);
}

// The windows read the device object, which the base class frees: they go first.
TDev_HartGeneric::~TDev_HartGeneric() { FWindows.reset(); }

QString TDev_HartGeneric::GetClassName() const { return QStringLiteral("Generic_Device"); }

TDeviceWindows *TDev_HartGeneric::Windows()
{
    // The host is asked at most once per slot: if it returns null, it is not asked again. Without
    // a registered host the flag stays false, so a host set later can still supply the windows.
    if (!FWindows && !FWindowsAsked) {
        if (IDeviceWindowHost *host = DeviceWindowHost()) {
            FWindowsAsked = true;
            FWindows = host->CreateDeviceWindows(*this);
        }
    }
    return FWindows.get();
}

void TDev_HartGeneric::ShowMeasWindow()
{
    TNetworkDeviceSlot::ShowMeasWindow();
    if (TDeviceWindows *w = Windows())
        w->ShowMeasWindow();
}

void TDev_HartGeneric::HideMeasWindow()
{
    TNetworkDeviceSlot::HideMeasWindow();
    // Hide and Close use ExistingWindows, so closing never creates windows just to close them.
    if (TDeviceWindows *w = ExistingWindows())
        w->HideMeasWindow();
}

void TDev_HartGeneric::ShowTrendWindow()
{
    if (TDeviceWindows *w = Windows())
        w->ShowTrendWindow();
    TNetworkDeviceSlot::ShowTrendWindow();
}

void TDev_HartGeneric::CloseTrendWindow(bool freeWindow)
{
    // The base is told the window was freed only when the caller asked and the windows report
    // success. For example, freeWindow true with CloseTrendWindow returning false passes false.
    // Without windows, the request passes through unchanged.
    bool freed = freeWindow;
    if (TDeviceWindows *w = ExistingWindows())
        freed = w->CloseTrendWindow(freeWindow) && freeWindow;
    TNetworkDeviceSlot::CloseTrendWindow(freed);
}

void TDev_HartGeneric::ShowProgWindow()
{
    TNetworkDeviceSlot::ShowProgWindow();
    if (TDeviceWindows *w = Windows())
        w->ShowProgWindow();
}

void TDev_HartGeneric::CloseProgWindow()
{
    TNetworkDeviceSlot::CloseProgWindow();
    if (TDeviceWindows *w = ExistingWindows())
        w->CloseProgWindow();
}

void TDev_HartGeneric::ShowCalWindow()
{
    TNetworkDeviceSlot::ShowCalWindow();
    if (TDeviceWindows *w = Windows())
        w->ShowCalWindow();
}

void TDev_HartGeneric::CloseCalWindow()
{
    TNetworkDeviceSlot::CloseCalWindow();
    if (TDeviceWindows *w = ExistingWindows())
        w->CloseCalWindow();
}

void TDev_HartGeneric::RefreshMeasWindowFields()
{
    if (TDeviceWindows *w = ExistingWindows())
        w->RefreshMeasWindowFields();
}

void TDev_HartGeneric::PollingPassDone(bool allAnswered)
{
    if (TDeviceWindows *w = ExistingWindows())
        w->PollingPassDone(allAnswered);
}

// --- ZR560 policy ---------------------------------------------------------------------------------

bool TZR560SlotPolicy::ManualMenuActive(const THART_Generic &device) const
{
    const IQorDeviceNetworkSupport *qor = QorSupport(device);
    // False when the device object lacks the Qor interface.
    return qor && qor->ManualMenuActive();
}

// For this policy a busy answer always means the remote mode is locked, whatever the device.
bool TZR560SlotPolicy::BusyMeansRemoteModeLocked(const THART_Generic &) const { return true; }

bool TZR560SlotPolicy::SkipsRefusedItem(const THART_Generic &) const { return false; }

// Only a device that answers under our own manufacturer code knows the cancel command.
bool TZR560SlotPolicy::RemoteModeCancelNeeded(const THART_Generic &device) const
{
    const IQorDeviceNetworkSupport *qor = QorSupport(device);
    // All three must hold: the interface is present, the factory ID is the own code (the alias
    // code does not count), and the remote mode was entered.
    return qor && device.DeviceIdentData().FactoryID() == kOwnFactoryID && qor->RemoteModeEntered();
}

bool TZR560SlotPolicy::BuildRemoteModeCancel(THART_Generic &device) const
{
    // A non-const cast, since building the cancel changes the device object.
    auto *qor = dynamic_cast<IQorDeviceNetworkSupport *>(&device);
    return qor && qor->BuildRemoteModeCancel();
}

int TZR560SlotPolicy::SelectedParameterCount(const THART_Generic &device) const
{
    const IQorDeviceNetworkSupport *qor = QorSupport(device);
    return qor ? qor->SelectedParameterCount() : 0;
}

bool TZR560SlotPolicy::IsDeviceHasRecordingMode(const THART_Generic &) const { return true; }

const TZR560SlotPolicy &TZR560SlotPolicy::Instance()
{
    // One shared, stateless policy. It is built on first use, and C++ makes that initialisation
    // thread-safe.
    static const TZR560SlotPolicy policy;
    return policy;
}

// --- ZR560 slot ----------------------------------------------------------------------------------

TDev_HartQorZR560::TDev_HartQorZR560(THARTNetwork *owner, uint8_t devIndex, int32_t nodeId)
    : TDev_HartGeneric(owner, devIndex, nodeId, std::make_unique<THART_QorZR560>(deviceOwner(owner)))
{
    // By now the object is a TDev_HartQorZR560, so the virtual GetParameterListName returns the
    // ZR560 list name.
    LoadParameterList();
    DeviceParameterHolder().Parameters().SetLastChangedTimeStampMode(tsm_ExceptManualPValue);
    // If the device object is not a THART_QorZR560, the cast gives null and the object receives no
    // parameter data.
    if (auto *zr = dynamic_cast<THART_QorZR560 *>(GetDevice()))
        zr->SetParameterData(&DeviceParameterHolder());
}

QString TDev_HartQorZR560::GetParameterListName() const { return QString::fromLatin1(kZR560ParameterListName); }

// The device object outlives this class's part of the slot: it must not keep the list.
TDev_HartQorZR560::~TDev_HartQorZR560()
{
    // This body runs before the base destructor frees the device object, so the pointer is cleared
    // while the holder still exists.
    if (auto *zr = dynamic_cast<THART_QorZR560 *>(GetDevice()))
        zr->SetParameterData(nullptr);
}

void TDev_HartQorZR560::DispatchAnswer(uint8_t command)
{
    TDev_HartGeneric::DispatchAnswer(command);
    // The base routing already updates the status window when the status bit is set. With both the
    // programming and status bits set, a command 48 answer therefore updates it twice.
    if (command == 48 && (GetUpdateSettingOptions() & UpdateOptionBit(uAutoUpdateProgWinFields)))
        if (TDeviceWindows *w = ExistingWindows())
            w->UpdateStatusWindowFields();
}

QString TDev_HartQorZR560::GetClassName() const { return QStringLiteral("QorZR560_Device"); }

// --- factory -------------------------------------------------------------------------------------

bool TOrvexDeviceSlotFactory::IsSupported(const TDevice &identity)
{
    // Either factory code is accepted, but the device type must still be the ZR560's.
    const bool ourMaker = identity.DevFactID == kOwnFactoryID || identity.DevFactID == kAliasFactoryID;
    return ourMaker && identity.DevTypeID == kZR560TypeID;
}

std::unique_ptr<TNetworkDeviceSlot> TOrvexDeviceSlotFactory::CreateDeviceSlot(THARTNetwork *network,
                                                                              const TDevice &identity,
                                                                              uint8_t devIndex, int32_t nodeId)
{
    // The ZR560 is checked first, so its identity never receives the generic slot, even with the
    // switch on.
    if (IsSupported(identity))
        return std::make_unique<TDev_HartQorZR560>(network, devIndex, nodeId);
    if (FMakerGeneric && TDev_HartQorGeneric::Fits(identity))
        return std::make_unique<TDev_HartQorGeneric>(network, devIndex, nodeId);
    // Null tells detection the device was found but is not supported.
    return nullptr;
}

void RegisterDeviceSlotFactory(bool makerGeneric)
{
    // The registered factory is kept (a network may be detecting through it right now).
    if (auto *registered = dynamic_cast<TOrvexDeviceSlotFactory *>(DefaultDeviceSlotFactory())) {
        // The switch is changed in place, so networks holding the shared factory see it on their
        // next detection.
        registered->SetMakerGeneric(makerGeneric);
        return;
    }
    // Reached when no default factory is set, or when it is another kind; that one is replaced.
    SetDefaultDeviceSlotFactory(std::make_shared<TOrvexDeviceSlotFactory>(makerGeneric));
}

} // namespace orvex
