// SPDX-License-Identifier: GPL-3.0-or-later
// TNetworkDeviceSlot: one device found on a loop, as the network keeps it: the device
// object (FDeviceHARTEngine) and the state of the device's windows. The maker's slot
// classes derive from it; the network creates them through a TDeviceSlotFactory that the
// devices layer registers, so the network never depends on the maker protocols. What a
// maker's device needs of the network beyond plain HART, the slot answers through its
// IDeviceSlotPolicy.
#pragma once

#include "hart/hart_types.h"

#include <cstdint>
#include <memory>

namespace orvex {

class THART_Generic;
class THARTNetwork;

// The maker's rules the network applies while it runs a process for a device: how some
// answers are read and what is sent when a batch ends. The defaults are plain HART; a
// maker's slot returns a policy of its own. Every method gets the slot's device object.
class IDeviceSlotPolicy {
public:
    virtual ~IDeviceSlotPolicy();

    // The device's status says its manual (local) menu is active: remote work is locked out
    // and a batch ends at the answer.
    virtual bool ManualMenuActive(const THART_Generic &device) const;
    // A busy answer (response code 32) means the manual menu holds the remote mode locked,
    // not that the device may simply be asked again.
    virtual bool BusyMeansRemoteModeLocked(const THART_Generic &device) const;
    // During a parameter or settings batch, an item the device refuses (other than with
    // "invalid selection") is passed over and the batch goes on, instead of asking the window.
    virtual bool SkipsRefusedItem(const THART_Generic &device) const;
    // A batch that ends with an error left the device in a remote mode that has to be left.
    virtual bool RemoteModeCancelNeeded(const THART_Generic &device) const;
    // Builds the command that leaves the remote mode in the device's outgoing buffer.
    virtual bool BuildRemoteModeCancel(THART_Generic &device) const;
    // Parameters a parameter read or write covers besides the steps of its batch (they are
    // added to the total the windows are told).
    virtual int SelectedParameterCount(const THART_Generic &device) const;
    // The device kind has a recording batch: the network may run the recording cycle for it.
    virtual bool IsDeviceHasRecordingMode(const THART_Generic &device) const;

    // The plain HART answers.
    static const IDeviceSlotPolicy &Generic();
};

class TNetworkDeviceSlot {
public:
    TNetworkDeviceSlot(THARTNetwork *owner, uint8_t devIndex, int32_t nodeId,
                       std::unique_ptr<THART_Generic> device);
    virtual ~TNetworkDeviceSlot();
    TNetworkDeviceSlot(const TNetworkDeviceSlot &) = delete;
    TNetworkDeviceSlot &operator=(const TNetworkDeviceSlot &) = delete;

    THART_Generic *GetDevice() const { return FDeviceHARTEngine.get(); }
    THARTNetwork *Owner() const { return FOwner; }
    uint8_t DevIndex() const { return FDevIndex; }
    void SetDevIndex(uint8_t v) { FDevIndex = v; }
    int32_t NodeID() const { return FNodeID; }
    // The device sits behind a HART-IP gateway that listed it: it has no polling address of
    // its own on this network and is reached by its long address only.
    bool BehindGateway() const { return FBehindGateway; }
    void SetBehindGateway(bool on) { FBehindGateway = on; }

    // Window state. The base class only keeps the flags; slots with real windows open and
    // close them in the overrides and call the base.
    bool MeasWindowIsOpen() const { return FMeasWinOpen; }
    bool TrendWindowIsOpen() const { return FTrendWinOpen; }
    bool TrendWindowIsVisible() const { return FTrendWinOpen && FTrendWinVisible; }
    bool ProgWindowIsOpen() const { return FProgWinOpen; }
    bool CalWindowIsOpen() const { return FCalWinOpen; }

    virtual void ShowMeasWindow() { FMeasWinOpen = true; }
    virtual void HideMeasWindow() { FMeasWinOpen = false; }
    virtual void ShowTrendWindow()
    {
        FTrendWinOpen = true;
        FTrendWinVisible = true;
    }
    // Hides the trend window; with freeWindow it is closed for good.
    virtual void CloseTrendWindow(bool freeWindow)
    {
        FTrendWinVisible = false;
        if (freeWindow)
            FTrendWinOpen = false;
    }
    virtual void ShowProgWindow() { FProgWinOpen = true; }
    virtual void CloseProgWindow() { FProgWinOpen = false; }
    virtual void ShowCalWindow() { FCalWinOpen = true; }
    virtual void CloseCalWindow() { FCalWinOpen = false; }
    virtual bool CalibrateIsEnabled() const { return false; }

    // Called by polling after each good answer (the measurement window refreshes its
    // fields) and at the end of the device's pass (the trend windows take a sample).
    virtual void RefreshMeasWindowFields() {}
    virtual void PollingPassDone(bool allAnswered) { (void)allAnswered; }

    // The maker's rules for this device (plain HART unless the slot says otherwise).
    virtual const IDeviceSlotPolicy &NetworkPolicy() const { return IDeviceSlotPolicy::Generic(); }

private:
    THARTNetwork *FOwner;
    uint8_t FDevIndex;
    int32_t FNodeID;
    std::unique_ptr<THART_Generic> FDeviceHARTEngine;
    bool FMeasWinOpen = false;
    bool FTrendWinOpen = false;
    bool FTrendWinVisible = false;
    bool FProgWinOpen = false;
    bool FCalWinOpen = false;
    bool FBehindGateway = false;
};

// Chooses and builds the slot for a detected device. Returns nothing for a device that is
// not supported. The slot's device object is set up by the network afterwards.
class TDeviceSlotFactory {
public:
    virtual ~TDeviceSlotFactory();
    virtual std::unique_ptr<TNetworkDeviceSlot> CreateDeviceSlot(THARTNetwork *network, const TDevice &identity,
                                                                 uint8_t devIndex, int32_t nodeId) = 0;
};

// The factory networks use unless one is given to them. The devices layer registers its
// own at start-up; without one every device is "not supported".
void SetDefaultDeviceSlotFactory(std::shared_ptr<TDeviceSlotFactory> factory);
TDeviceSlotFactory *DefaultDeviceSlotFactory();

} // namespace orvex
