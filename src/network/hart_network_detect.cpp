// SPDX-License-Identifier: GPL-3.0-or-later
// THARTNetwork: starting and cancelling detection (TDetectionProcess), and adding the
// devices it finds.
#include "network/hart_network.h"

#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "network/detect_process.h"
#include "network/device_slot.h"

#include <algorithm>

namespace orvex {

namespace {
// Highest polling address; every scan's end address is clamped to it.
constexpr uint8_t LastPollingAddress = 63;
} // namespace

bool THARTNetwork::Detect(uint8_t aMaxAddress)
{
    // Refuses while any process runs. Example: aMaxAddress 200 scans 0 to 63.
    if (AnyProcessRunning())
        return false;
    // Past 63 the address would wrap into 0 and up again on the wire. A fast scan tries each
    // address once.
    return StartDetection(0, std::min(aMaxAddress, LastPollingAddress), FFastScanOn ? 0 : 1, false, false);
}

bool THARTNetwork::SpecialDetect(uint8_t MaxRetryNum, bool OnlyFirstDetectOn, uint8_t EndAddress,
                                 uint8_t StartAddress)
{
    // The range is checked before the process state. Reversed ranges and starts past 63 are
    // refused, but an end past 63 is clamped. Example: 10 to 90 scans 10 to 63.
    if (EndAddress < StartAddress || StartAddress > LastPollingAddress)
        return false;
    if (AnyProcessRunning())
        return false;
    return StartDetection(StartAddress, std::min(EndAddress, LastPollingAddress), MaxRetryNum, true,
                          OnlyFirstDetectOn);
}

bool THARTNetwork::StartDetection(uint8_t startAddress, uint8_t endAddress, uint8_t maxRetryNum, bool specialMode,
                                  bool onlyFirstInRange)
{
    TDetectionProcess::TScan scan;
    scan.StartAddress = startAddress;
    scan.EndAddress = endAddress;
    scan.MaxRetryNum = maxRetryNum;
    scan.SpecialMode = specialMode;
    scan.OnlyFirstInRange = onlyFirstInRange;
    // The no-answer time is FFastScanNoAnswerTime only in fast scan; otherwise it is 0. The
    // process gets a TDetectionRecord built from FDetectIndex and FDetectStateProgress.
    scan.NoAnswerTime = FFastScanOn ? FFastScanNoAnswerTime : 0;
    return RunProcess(std::make_unique<TDetectionProcess>(*this, TDetectionRecord{FDetectIndex, FDetectStateProgress}, scan));
}

void THARTNetwork::DetectCancel()
{
    // Does nothing when no detection is active.
    if (auto *detection = Active<TDetectionProcess>())
        detection->Cancel();
}

// Devices are told apart by their whole long address: two makers' devices may share a
// device identifier.
THARTNetwork::TAddDetectedResult THARTNetwork::AddDetectedDevice(const THART_Generic &found)
{
    // An index of -1 appends the device at the end, and a null slot lets the factory build one.
    return AddDetectedDeviceAt(found, nullptr, -1);
}

THARTNetwork::TAddDetectedResult THARTNetwork::AddDetectedDeviceAt(const THART_Generic &found,
                                                                   std::unique_ptr<TNetworkDeviceSlot> slot, int at)
{
    const TDevice ident = found.GetDeviceIDData();
    for (const auto &listed : FDevices) {
        // Slots that hold no device are skipped in the duplicate check.
        if (listed->GetDevice() && listed->GetDevice()->Laddress() == found.Laddress())
            return adr_AlreadyInList;
    }
    // An index that is negative or past the end means append. Example: with 3 devices, -1 or 7
    // gives index 3, while 1 inserts before the current second slot. The index is stored as
    // uint8_t.
    const uint8_t index = uint8_t(at < 0 || at > int(FDevices.size()) ? FDevices.size() : size_t(at));
    if (!slot) {
        // A caller's slot is used as given. Otherwise FSlotFactory is tried first, then the
        // default factory. Having no factory, a failed creation or a slot without a device all
        // give adr_NotSupported.
        TDeviceSlotFactory *factory = FSlotFactory ? FSlotFactory : DefaultDeviceSlotFactory();
        if (factory)
            slot = factory->CreateDeviceSlot(this, ident, index, FMyID);
    }
    if (!slot || !slot->GetDevice())
        return adr_NotSupported;
    slot->SetDevIndex(index);
    // The new slot's device takes the found device's identity and unique ID data, its list index
    // and the network's possible-zero DevID mode.
    THART_Generic *dev = slot->GetDevice();
    dev->SetDeviceIDData(ident);
    dev->CopyUniqueIDDataFromOther(&found);
    dev->SetIndex(index);
    dev->SetDevIDIsPossibleZeroModeOn(FDevIDPossibleZeroModeOn);
    // Inserting moves every later slot one place up; only the new slot's index is set here.
    FDevices.insert(FDevices.begin() + index, std::move(slot));
    return adr_Added;
}

bool THARTNetwork::DeviceBehindGateway(int index) const
{
    // False for an index with no slot.
    const TNetworkDeviceSlot *slot = GetDevice_(index);
    return slot && slot->BehindGateway();
}

int THARTNetwork::AddDeviceToIdentify(uint8_t pollingAddress)
{
    // Refused for addresses past 63, a non-idle system, any process object, or a list that already
    // holds 256 slots (indexes are kept as uint8_t).
    if (pollingAddress > LastPollingAddress || FSystemStatus != sys_stat_IDLE || FProcess
        || FDevices.size() >= 256)
        return -1;
    const uint8_t index = uint8_t(FDevices.size());
    // The placeholder is a generic device with only its short address set. It is appended, and its
    // index is returned for the identification that follows.
    auto dev = std::make_unique<THART_Generic>(FOwner);
    dev->DeviceIdentData().SetShortAddress(pollingAddress);
    dev->SetIndex(index);
    dev->SetDevIDIsPossibleZeroModeOn(FDevIDPossibleZeroModeOn);
    FDevices.push_back(std::make_unique<TNetworkDeviceSlot>(this, index, FMyID, std::move(dev)));
    return index;
}

THARTNetwork::TAddDetectedResult THARTNetwork::AdoptIdentifiedDevice(int index, std::unique_ptr<TNetworkDeviceSlot> slot)
{
    // Refused for an index outside the list, a non-idle system or any process object.
    if (index < 0 || index >= int(FDevices.size()) || FSystemStatus != sys_stat_IDLE || FProcess)
        return adr_NotSupported;
    // The answered object goes out of the list while its successor is looked for (it would
    // be "already in the list" otherwise), and comes back when there is none.
    if (!FDevices[size_t(index)]->GetDevice())
        return adr_NotSupported;
    std::unique_ptr<TNetworkDeviceSlot> answered = std::move(FDevices[size_t(index)]);
    FDevices.erase(FDevices.begin() + index);
    const TAddDetectedResult result = AddDetectedDeviceAt(*answered->GetDevice(), std::move(slot), index);
    // When adding fails, the answered slot goes back to the same index and the list is as before.
    // On success it is destroyed when answered leaves scope.
    if (result != adr_Added)
        FDevices.insert(FDevices.begin() + index, std::move(answered));
    return result;
}

} // namespace orvex
