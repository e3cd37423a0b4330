// SPDX-License-Identifier: GPL-3.0-or-later
// THARTNetwork: device detection. Command 0 goes to one polling address after another
// through a temporary device object; every supported device that answers gets a slot.
#include "network/hart_network.h"

#include "base/format.h"
#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "network/device_slot.h"
#include "transport/com_engine.h"

#include <algorithm>

namespace orvex {

namespace {
constexpr uint8_t LastPollingAddress = 63;
// The total every progress report carries.
constexpr uint8_t ProgressTotal = 63;
} // namespace

bool THARTNetwork::Detect(uint8_t aMaxAddress)
{
    if (AnyProcessRunning())
        return false;
    // Past 63 the address would wrap into 0 and up again on the wire.
    FMaxDetectIndex = std::min(aMaxAddress, LastPollingAddress);
    return StartDetection();
}

bool THARTNetwork::SpecialDetect(uint8_t MaxRetryNum, bool OnlyFirstDetectOn, uint8_t EndAddress,
                                 uint8_t StartAddress)
{
    if (EndAddress < StartAddress || StartAddress > LastPollingAddress)
        return false;
    if (AnyProcessRunning())
        return false;
    EndAddress = std::min(EndAddress, LastPollingAddress);
    FSpecialDetectKezdoCim = StartAddress;
    FSpecialDetectVegCim = EndAddress;
    FSpecialDetectMaxRetryNum = MaxRetryNum;
    FSpecialDetectOnlyFirstDetectOn = OnlyFirstDetectOn;
    FSpecialDetectMetodOn = true;
    FMaxDetectIndex = EndAddress;
    return StartDetection();
}

bool THARTNetwork::StartDetection()
{
    StopAutoTimerRepeatMode();
    RecordingStop();
    FDetectStopRequest = false;
    FPollingList.clear();
    Devices_FreeAll();

    FComEngine->SetMaxRetryCount(FSpecialDetectMaxRetryNum);
    InstallHandlers(hs_Detect);

    HART_DeviceForDetection = std::make_unique<THART_Generic>(FOwner);
    detectindex = FSpecialDetectKezdoCim;
    FDetectInProgress = true;
    SetSystemStatus(sys_stat_DETECTING);

    if (OnDeviceSearchingStart)
        OnDeviceSearchingStart(this, detectindex, FSpecialDetectMetodOn);
    DetectSendCurrent();
    return true;
}

void THARTNetwork::DetectSendCurrent()
{
    THART_Generic *dev = HART_DeviceForDetection.get();
    if (!dev->RdUniqueID(detectindex)) {
        // Nothing new in the outgoing buffer: never send what it held before.
        DetectFatal(RequestNotBuiltText);
        return;
    }
    DetectProgress(f_searching);
    const QByteArray frame = dev->GetOutgoingFrame();
    // A refusal reaches the error handler through the transport's deferred error event.
    FComEngine->Send(reinterpret_cast<const uint8_t *>(frame.constData()), uint16_t(frame.size()));
}

void THARTNetwork::DetectProgress(TFoundTypes state)
{
    if (FDetectStopRequest)
        return;
    FDetectStateProgress = state;
    if (OnDeviceSearchingProgress)
        OnDeviceSearchingProgress(this, detectindex, ProgressTotal, state);
}

void THARTNetwork::DetectReceived(const uint8_t *buffer, int count)
{
    if (!FDetectInProgress || !HART_DeviceForDetection)
        return;
    THART_Generic *dev = HART_DeviceForDetection.get();
    const TComError a = dev->Process(buffer, count);
    LogResponse(dev, a);
    if (a == cerr_OK) {
        const QString label = DeviceLabel(dev);
        const TAddDetectedResult result = AddDetectedDevice();
        if (OnDeviceDetected)
            OnDeviceDetected(this, detectindex, *dev, result);
        switch (result) {
        case adr_Added:
            DetectProgress(f_found);
            AddLog("SYS", QStringLiteral("Found device (") + label + QStringLiteral(")..."));
            break;
        case adr_AlreadyInList:
            DetectProgress(f_found_but_not_supported);
            AddWarning("SYS", QStringLiteral("Found device (") + label
                                  + QStringLiteral(")..., but this is already in the list!"));
            break;
        case adr_NotSupported:
            DetectProgress(f_found_but_not_supported);
            AddLog("SYS", QStringLiteral("Found device (") + label + QStringLiteral(")..., but not supported!"));
            break;
        }
        DetectNextAddress();
        return;
    }
    DetectProgress(f_notfound);
    if (a == cerr_FRAMEERROR) {
        if (IsBusyOrCrcLikeError(dev))
            AddLog("FERR", QStringLiteral("HART: ") + dev->LastFrameErrorStr());
        else
            AddLog("FERR", QStringLiteral("FRAMEERROR!"));
        if (FComEngine->GetReSendLastFrameNum() <= FMaxReSendRetryNum) {
            FComEngine->ReSendLastFrame();
            return;
        }
        if (OnErrorByDeviceDetect)
            OnErrorByDeviceDetect(this, uint8_t(GetDeviceCount()), QStringLiteral("Frame error"), false);
        DetectNextAddress();
        return;
    }
    AddLog("ERR", QStringLiteral("Error by device detect..."));
    if (OnErrorByDeviceDetect)
        OnErrorByDeviceDetect(this, uint8_t(GetDeviceCount()), QStringLiteral("Unknow error"), false);
    DetectNextAddress();
}

void THARTNetwork::DetectNoAnswer(const QString &text)
{
    if (!FDetectInProgress)
        return;
    if (OnErrorByDeviceDetect)
        OnErrorByDeviceDetect(this, uint8_t(GetDeviceCount()), QStringLiteral("No answer"), false);
    (void)text;
    DetectProgress(f_notfound);
    DetectNextAddress();
}

// A send failure or a transport error other than a missing answer ends detection at once.
// The network is idle again before the event, as after every end.
void THARTNetwork::DetectFatal(const QString &text)
{
    if (!FDetectInProgress)
        return;
    FComEngine->LastFrameDiscard();
    DetectCleanUp();
    SetSystemStatus(sys_stat_IDLE);
    StopWatchdog();
    if (OnErrorByDeviceDetect)
        OnErrorByDeviceDetect(this, uint8_t(GetDeviceCount()), text, true);
}

void THARTNetwork::DetectNextAddress()
{
    if (FDetectStopRequest) {
        StopWatchdog();
        bool enabledCancel = FDetectStopRequest;
        if (OnDetectCancelByUserEnabled)
            OnDetectCancelByUserEnabled(this, uint8_t(GetDeviceCount()), enabledCancel);
        FDetectStopRequest = enabledCancel;
        if (FDetectStopRequest) {
            DetectEnd(true);
            return;
        }
        // Not confirmed: the scan goes on where it was.
        const TFoundTypes last = FDetectStateProgress;
        DetectProgress(last == f_searching ? f_notfound : last);
    }
    if ((FOnlyFirstDetect && GetDeviceCount() > 0) || detectindex >= FMaxDetectIndex) {
        DetectEnd(false);
        return;
    }
    ++detectindex;
    if (FSpecialDetectMetodOn
        && (detectindex > FSpecialDetectVegCim || (FSpecialDetectOnlyFirstDetectOn && GetDeviceCount() > 0))) {
        DetectEnd(false);
        return;
    }
    DetectSendCurrent();
}

void THARTNetwork::DetectCleanUp()
{
    HART_DeviceForDetection.reset();
    RestoreDefaultHandlers();
    FDetectInProgress = false;
    FDetectStopRequest = false;
    FSpecialDetectKezdoCim = 0;
    FSpecialDetectVegCim = LastPollingAddress;
    FSpecialDetectMetodOn = false;
    FSpecialDetectMaxRetryNum = 1;
    FSpecialDetectOnlyFirstDetectOn = false;
}

// Everything is settled before the end event, so a window may start the next process
// (the identification batch) from inside it.
void THARTNetwork::DetectEnd(bool cancelled)
{
    if (!FDetectInProgress)
        return;
    DetectCleanUp();
    SetSystemStatus(sys_stat_IDLE);
    StopWatchdog();
    const uint8_t count = uint8_t(GetDeviceCount());
    if (cancelled) {
        if (OnDetectCancelByUser)
            OnDetectCancelByUser(this, count);
    } else if (OnEndOfDetect) {
        OnEndOfDetect(this, count);
    }
}

void THARTNetwork::DetectCancel()
{
    if (!FDetectInProgress)
        return;
    FDetectStopRequest = true;
    StartWatchdog();
}

// Devices are told apart by their whole long address: two makers' devices may share a
// device identifier.
THARTNetwork::TAddDetectedResult THARTNetwork::AddDetectedDevice()
{
    THART_Generic *found = HART_DeviceForDetection.get();
    const TDevice ident = found->GetDeviceIDData();
    for (const auto &slot : FDevices) {
        if (slot->GetDevice() && slot->GetDevice()->Laddress() == found->Laddress())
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
    dev->CopyUniqueIDDataFromOther(found);
    dev->SetIndex(index);
    dev->SetDevIDIsPossibleZeroModeOn(FDevIDPossibleZeroModeOn);
    FDevices.push_back(std::move(slot));
    return adr_Added;
}

} // namespace orvex
