// SPDX-License-Identifier: GPL-3.0-or-later
// The device slots: a detected device with its device object and, through the program's
// window host, its windows. TDev_HartGeneric serves any HART device; TDev_HartQorZR560
// the ZR560; TDev_HartQorGeneric (qor_generic_slot.h) the maker's other transmitters. The
// factory that detection uses creates them: call RegisterDeviceSlotFactory() at start-up
// (the program, the command-line tool and tests do) so that every network creates these
// slots, and again whenever the switch for the maker's other transmitters changes.
#pragma once

#include "network/device_slot.h"

#include <memory>

namespace orvex {

class TDeviceWindows;
class TParameterHolder;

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
    bool IsDeviceHasRecordingMode(const THART_Generic &device) const override;

    static const TZR560SlotPolicy &Instance();
};

// Which windows follow every answer of the slot's device object.
enum TUpdateOption : uint8_t {
    uAutoUpdateProgWinFields,
    uAutoUpdateCalWinFields,
    uAutoUpdateMeasWinFields,
    uAutoUpdateStatusWinFields,
    uAutoUpdateTrendWinFields,
};
// A set of TUpdateOption: bit n for member n.
using TUpdateOptions = uint8_t;
constexpr TUpdateOptions UpdateOptionBit(TUpdateOption o) { return TUpdateOptions(1u << o); }

class TDev_HartGeneric : public TNetworkDeviceSlot {
public:
    TDev_HartGeneric(THARTNetwork *owner, uint8_t devIndex, int32_t nodeId);
    ~TDev_HartGeneric() override;

    virtual QString GetClassName() const;
    virtual bool IsQorZR560() const { return false; }
    // The name of the built-in parameter list of the device kind (empty: none).
    virtual QString GetParameterListName() const { return {}; }
    // The device's parameter list (empty for a device kind without one).
    TParameterHolder &DeviceParameterHolder() { return *FDeviceParametersData; }
    // The error met loading the list; empty when it loaded (or the kind has none).
    QString ParameterListError() const { return FParameterListError; }

    // The slot's windows from the registered host, made on first use; none without a host.
    TDeviceWindows *Windows();

    // Answer routing. With the programming, calibration, measurement or trend option set the
    // slot takes the device object's OnChange (it owns that event) and passes each handled
    // answer on to its open windows; with none of them it lets go. A new slot follows with
    // the programming and status windows.
    void SetUpdateSettingOptions(TUpdateOptions options);
    TUpdateOptions GetUpdateSettingOptions() const { return FUpdateFieldsOption; }
    // One handled answer, routed as the options say (OnChange calls it).
    virtual void DispatchAnswer(uint8_t command);

    void ShowMeasWindow() override;
    void HideMeasWindow() override;
    void ShowTrendWindow() override;
    void CloseTrendWindow(bool freeWindow) override;
    void ShowProgWindow() override;
    void CloseProgWindow() override;
    void ShowCalWindow() override;
    void CloseCalWindow() override;
    void RefreshMeasWindowFields() override;
    void PollingPassDone(bool allAnswered) override;

protected:
    // For subclasses that bring their own device object.
    TDev_HartGeneric(THARTNetwork *owner, uint8_t devIndex, int32_t nodeId, std::unique_ptr<THART_Generic> device);
    // Loads the built-in list of GetParameterListName(); subclasses call it at the end of
    // their constructor (a virtual call in the base constructor reaches only the base).
    void LoadParameterList();

    // The windows when they were made already (answers never make them).
    TDeviceWindows *ExistingWindows() const { return FWindows.get(); }

private:
    std::unique_ptr<TParameterHolder> FDeviceParametersData;
    QString FParameterListError;
    std::unique_ptr<TDeviceWindows> FWindows;
    bool FWindowsAsked = false;
    TUpdateOptions FUpdateFieldsOption = 0;
};

// The slot of a ZR560 (manufacturer 151, or 69, with device type 236).
class TDev_HartQorZR560 : public TDev_HartGeneric {
public:
    TDev_HartQorZR560(THARTNetwork *owner, uint8_t devIndex, int32_t nodeId);
    ~TDev_HartQorZR560() override;
    QString GetClassName() const override;
    bool IsQorZR560() const override { return true; }
    QString GetParameterListName() const override;
    const IDeviceSlotPolicy &NetworkPolicy() const override { return TZR560SlotPolicy::Instance(); }
    // The base routing, and a command 48 answer refreshes the status window.
    void DispatchAnswer(uint8_t command) override;
};

class TOrvexDeviceSlotFactory : public TDeviceSlotFactory {
public:
    // makerGeneric: the switch for the maker's other transmitters (off by default).
    explicit TOrvexDeviceSlotFactory(bool makerGeneric = false) : FMakerGeneric(makerGeneric) {}

    // A ZR560 slot for manufacturer 151 or 69 with device type 236. With the switch on, the
    // maker's generic slot (TDev_HartQorGeneric) for manufacturer 151 with any other type.
    // Nothing for any other device (found but not supported).
    std::unique_ptr<TNetworkDeviceSlot> CreateDeviceSlot(THARTNetwork *network, const TDevice &identity,
                                                         uint8_t devIndex, int32_t nodeId) override;
    // The ZR560 (the generic slot's kind is TDev_HartQorGeneric::Fits).
    static bool IsSupported(const TDevice &identity);

    bool MakerGeneric() const { return FMakerGeneric; }
    void SetMakerGeneric(bool on) { FMakerGeneric = on; }

private:
    bool FMakerGeneric;
};

// Makes TOrvexDeviceSlotFactory the networks' default factory, with the switch for the
// maker's other transmitters as given (off unless asked). Calling it again sets the switch
// of the registered factory: every detection from then on follows it.
void RegisterDeviceSlotFactory(bool makerGeneric = false);

} // namespace orvex
