// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/detect_process.h"

#include "hart/hart_generic.h"
#include "transport/com_engine.h"

namespace orvex {

namespace {
// The total every progress report carries.
constexpr uint8_t ProgressTotal = 63;
} // namespace

TDetectionProcess::TDetectionProcess(THARTNetwork &network, const TDetectionRecord &record, const TScan &scan)
    : TNetworkProcess(network), FRecord(record), FScan(scan)
{
}

TDetectionProcess::~TDetectionProcess() = default;

bool TDetectionProcess::Start()
{
    THARTNetwork &net = Net();
    net.StopAutoTimerRepeatMode();
    RecordingStop();
    FDetectStopRequest = false;
    net.PollingListItems().clear();
    net.Devices_FreeAll();

    Engine().SetMaxRetryCount(FScan.MaxRetryNum);
    Engine().SetNoAnswerTime(FScan.NoAnswerTime);

    HART_DeviceForDetection = std::make_unique<THART_Generic>(net.Owner());
    detectindex = FScan.StartAddress;
    FDetectInProgress = true;
    net.SetSystemStatus(sys_stat_DETECTING);

    if (net.OnDeviceSearchingStart)
        net.OnDeviceSearchingStart(&net, detectindex, FScan.SpecialMode);
    SendCurrent();
    return true;
}

void TDetectionProcess::SendCurrent()
{
    THART_Generic *dev = HART_DeviceForDetection.get();
    FRecord.DetectIndex = detectindex;
    if (!dev->RdUniqueID(detectindex)) {
        // Nothing new in the outgoing buffer: never send what it held before.
        Fatal(THARTNetwork::RequestNotBuiltText);
        return;
    }
    Progress(f_searching);
    SendFrameOf(*dev);
}

void TDetectionProcess::Progress(TFoundTypes state)
{
    if (FDetectStopRequest)
        return;
    THARTNetwork &net = Net();
    FRecord.DetectStateProgress = state;
    if (net.OnDeviceSearchingProgress)
        net.OnDeviceSearchingProgress(&net, detectindex, ProgressTotal, state);
}

void TDetectionProcess::AnswerReceived(const uint8_t *buffer, int count)
{
    if (!FDetectInProgress || !HART_DeviceForDetection)
        return;
    THARTNetwork &net = Net();
    THART_Generic *dev = HART_DeviceForDetection.get();
    const TComError a = dev->Process(buffer, count);
    LogResponse(dev, a);
    if (a == cerr_OK) {
        const QString label = DeviceLabel(dev);
        const THARTNetwork::TAddDetectedResult result = net.AddDetectedDevice(*dev);
        if (net.OnDeviceDetected)
            net.OnDeviceDetected(&net, detectindex, *dev, result);
        switch (result) {
        case THARTNetwork::adr_Added:
            Progress(f_found);
            AddLog("SYS", QStringLiteral("Found device (") + label + QStringLiteral(")..."));
            break;
        case THARTNetwork::adr_AlreadyInList:
            Progress(f_found_but_not_supported);
            AddWarning("SYS", QStringLiteral("Found device (") + label
                                  + QStringLiteral(")..., but this is already in the list!"));
            break;
        case THARTNetwork::adr_NotSupported:
            Progress(f_found_but_not_supported);
            AddLog("SYS", QStringLiteral("Found device (") + label + QStringLiteral(")..., but not supported!"));
            break;
        }
        NextAddress();
        return;
    }
    Progress(f_notfound);
    if (a == cerr_FRAMEERROR) {
        if (IsBusyOrCrcLikeError(*dev))
            AddLog("FERR", QStringLiteral("HART: ") + dev->LastFrameErrorStr());
        else
            AddLog("FERR", QStringLiteral("FRAMEERROR!"));
        if (Engine().GetReSendLastFrameNum() <= net.MaxReSendRetryNum()) {
            Engine().ReSendLastFrame();
            return;
        }
        if (net.OnErrorByDeviceDetect)
            net.OnErrorByDeviceDetect(&net, uint8_t(net.GetDeviceCount()), QStringLiteral("Frame error"), false);
        NextAddress();
        return;
    }
    AddLog("ERR", QStringLiteral("Error by device detect..."));
    if (net.OnErrorByDeviceDetect)
        net.OnErrorByDeviceDetect(&net, uint8_t(net.GetDeviceCount()), QStringLiteral("Unknow error"), false);
    NextAddress();
}

void TDetectionProcess::NoAnswer(const QString &)
{
    if (!FDetectInProgress)
        return;
    THARTNetwork &net = Net();
    if (net.OnErrorByDeviceDetect)
        net.OnErrorByDeviceDetect(&net, uint8_t(net.GetDeviceCount()), QStringLiteral("No answer"), false);
    Progress(f_notfound);
    NextAddress();
}

void TDetectionProcess::TransportError(const QString &text, TComFailureKind) { Fatal(text); }

void TDetectionProcess::SendError(const QString &text, TComFailureKind) { Fatal(text); }

// A send failure or a transport error other than a missing answer ends detection at once.
// The network is idle again before the event, as after every end.
void TDetectionProcess::Fatal(const QString &text)
{
    if (!FDetectInProgress)
        return;
    THARTNetwork &net = Net();
    Engine().LastFrameDiscard();
    CleanUp();
    net.SetSystemStatus(sys_stat_IDLE);
    StopWatchdog();
    if (net.OnErrorByDeviceDetect)
        net.OnErrorByDeviceDetect(&net, uint8_t(net.GetDeviceCount()), text, true);
}

void TDetectionProcess::NextAddress()
{
    THARTNetwork &net = Net();
    if (FDetectStopRequest) {
        StopWatchdog();
        bool enabledCancel = FDetectStopRequest;
        if (net.OnDetectCancelByUserEnabled)
            net.OnDetectCancelByUserEnabled(&net, uint8_t(net.GetDeviceCount()), enabledCancel);
        FDetectStopRequest = enabledCancel;
        if (FDetectStopRequest) {
            End(true);
            return;
        }
        // Not confirmed: the scan goes on where it was.
        const TFoundTypes last = FRecord.DetectStateProgress;
        Progress(last == f_searching ? f_notfound : last);
    }
    if ((net.OnlyFirstDetect() && net.GetDeviceCount() > 0) || detectindex >= FScan.EndAddress) {
        End(false);
        return;
    }
    ++detectindex;
    if (FScan.SpecialMode
        && (detectindex > FScan.EndAddress || (FScan.OnlyFirstInRange && net.GetDeviceCount() > 0))) {
        End(false);
        return;
    }
    SendCurrent();
}

// The detection object goes with the process; what remains is settled here, before the end
// event.
void TDetectionProcess::CleanUp()
{
    Engine().SetNoAnswerTime(0); // the other processes wait as the settings say
    HART_DeviceForDetection.reset();
    FDetectInProgress = false;
    FDetectStopRequest = false;
    Finished();
}

// Everything is settled before the end event, so a window may start the next process
// (the identification batch) from inside it.
void TDetectionProcess::End(bool cancelled)
{
    if (!FDetectInProgress)
        return;
    THARTNetwork &net = Net();
    CleanUp();
    net.SetSystemStatus(sys_stat_IDLE);
    StopWatchdog();
    const uint8_t count = uint8_t(net.GetDeviceCount());
    if (cancelled) {
        if (net.OnDetectCancelByUser)
            net.OnDetectCancelByUser(&net, count);
    } else if (net.OnEndOfDetect) {
        net.OnEndOfDetect(&net, count);
    }
}

void TDetectionProcess::Cancel()
{
    if (!FDetectInProgress)
        return;
    FDetectStopRequest = true;
    StartWatchdog();
}

} // namespace orvex
