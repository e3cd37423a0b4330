// SPDX-License-Identifier: GPL-3.0-or-later
// THARTNetwork: starting and cancelling detection (TDetectionProcess), and adding the
// devices it finds.
#include "network/hart_network.h"

#include "hart/hart_generic.h"
#include "network/detect_process.h"
#include "network/device_slot.h"

#include <algorithm>

namespace orvex {

namespace {
constexpr uint8_t LastPollingAddress = 63;
} // namespace

bool THARTNetwork::Detect(uint8_t aMaxAddress)
{
    if (AnyProcessRunning())
        return false;
    // Past 63 the address would wrap into 0 and up again on the wire. A fast scan tries each
    // address once.
    return StartDetection(0, std::min(aMaxAddress, LastPollingAddress), FFastScanOn ? 0 : 1, false, false);
}

bool THARTNetwork::SpecialDetect(uint8_t MaxRetryNum, bool OnlyFirstDetectOn, uint8_t EndAddress,
                                 uint8_t StartAddress)
{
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
    scan.NoAnswerTime = FFastScanOn ? FFastScanNoAnswerTime : 0;
    return RunProcess(std::make_unique<TDetectionProcess>(*this, scan));
}

void THARTNetwork::DetectCancel()
{
    if (auto *detection = Active<TDetectionProcess>())
        detection->Cancel();
}

// Devices are told apart by their whole long address: two makers' devices may share a
// device identifier.
THARTNetwork::TAddDetectedResult THARTNetwork::AddDetectedDevice(const THART_Generic &found)
{
    const TDevice ident = found.GetDeviceIDData();
    for (const auto &slot : FDevices) {
        if (slot->GetDevice() && slot->GetDevice()->Laddress() == found.Laddress())
            return adr_AlreadyInList;
    }
    TDeviceSlotFactory *factory = FSlotFactory ? FSlotFactory : DefaultDeviceSlotFactory();
    if (!factory)
        return adr_NotSupported;
    const uint8_t index = uint8_t(FDevices.size());
    std::unique_ptr<TNetworkDeviceSlot> slot = factory->CreateDeviceSlot(this, ident, index, FMyID);
    if (!slot || !slot->GetDevice())
        return adr_NotSupported;
    THART_Generic *dev = slot->GetDevice();
    dev->SetDeviceIDData(ident);
    dev->CopyUniqueIDDataFromOther(&found);
    dev->SetIndex(index);
    dev->SetDevIDIsPossibleZeroModeOn(FDevIDPossibleZeroModeOn);
    FDevices.push_back(std::move(slot));
    return adr_Added;
}

} // namespace orvex
