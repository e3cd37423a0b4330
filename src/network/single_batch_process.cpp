// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/single_batch_process.h"

#include "base/format.h"
#include "hart/hart_generic.h"
#include "hart/response_codes.h"
#include "network/batch_walker.h"
#include "network/device_slot.h"
#include "transport/hart_link.h"
#include "transport/engine_clock.h"

#include <algorithm>
#include <utility>

namespace orvex {

namespace {

// Response code 2: the device does not know the item asked for.
constexpr uint8_t ResponseInvalidSelection = 2;

bool IsReadStatus(TSystemStatus s)
{
    switch (s) {
    case sys_stat_GETDevINFO:
    case sys_stat_GetDevSTATUS:
    case sys_stat_NetworkPolling:
    case sys_stat_GETParams:
    case sys_stat_GETVMT:
    case sys_stat_OneCMD:
    case sys_stat_ReadSettings:
    case sys_stat_ReadingDeviceData: return true;
    default: return false;
    }
}

bool IsParamStatus(TSystemStatus s) { return s == sys_stat_GETParams || s == sys_stat_SendParams; }

// Statuses whose batches go over items one by one (parameters, settings).
bool IsItemStatus(TSystemStatus s)
{
    return IsParamStatus(s) || s == sys_stat_SendSettings || s == sys_stat_ReadSettings;
}

} // namespace

TSingleBatchProcess::TSingleBatchProcess(THARTNetwork &network, const TSingleBatchRecord &record, TKind kind,
                                         int devIndex, TSystemStatus status, uint32_t autoRepeatSeconds)
    : TNetworkProcess(network), FRecord(record), FKind(kind), FStartDevIndex(devIndex), FStartStatus(status)
{
    FAutoRepeatTimerTimeValue = int32_t(std::min<uint32_t>(autoRepeatSeconds, 0x7FFFFFFF));
    FAktRepeatTimerTimeValue = FAutoRepeatTimerTimeValue;
    if (kind == sbk_AutoRepeat) {
        FAutoRepeatTimer = Clock().CreateTimer("auto-repeat");
        FAutoRepeatTimer->OnTimeout = [this] { AutoRepeatTick(); };
    }
}

TSingleBatchProcess::~TSingleBatchProcess() = default;

THART_Generic *TSingleBatchProcess::Device() const { return Net().GetDevice(FLastCmdDeviceIndex); }

bool TSingleBatchProcess::Start()
{
    switch (FKind) {
    case sbk_OneCommand: return SendOne();
    case sbk_Batch: return RunBatch();
    case sbk_AutoRepeat: return StartAutoRepeat();
    }
    return false;
}

void TSingleBatchProcess::ProgressRequest(const THART_Generic &dev)
{
    THARTNetwork &net = Net();
    if (net.OnOneDeviceCMDProgress)
        net.OnOneDeviceCMDProgress(&net, true, FLastCmdDeviceIndex, FAktCmdBatchCommandNum, FAktCmdBatchIndexNum,
                                   dev.CmdTransmitted(), dev.HARTErrorStr());
}

void TSingleBatchProcess::ProgressAnswer(const THART_Generic &dev)
{
    THARTNetwork &net = Net();
    if (net.OnOneDeviceCMDProgress)
        net.OnOneDeviceCMDProgress(&net, false, FLastCmdDeviceIndex, FAktCmdBatchCommandNum, FAktCmdBatchIndexNum,
                                   dev.CmdReceived(), dev.HARTErrorStr());
}

// --- sending ----------------------------------------------------------------------------

bool TSingleBatchProcess::SendDeviceFrame(int devIndex)
{
    THARTNetwork &net = Net();
    THART_Generic *dev = net.GetDevice(devIndex);
    if (!dev)
        return false;
    FSingleLastCMDNoAnswerError = false;
    FRecord.LastCMDNoAnswerError = false;
    const TSystemStatus status = net.GetSystemStatus();
    const bool recording = status == sys_stat_RecordingNormalMode || status == sys_stat_RecordingSilentMode;
    if (RecordingCountsTraffic() && recording)
        dev->IncTxCount();
    FLastCmdDeviceIndex = uint8_t(devIndex);
    if (status == sys_stat_IDLE) {
        FOneDeviceCmdInProgress = true;
        FOneDeviceCmdCancelRequest = false;
        FOneDivceCmdCancelProgress = false;
        FRecord.RefusedItems = 0;
        FSingleBatchStatus = sys_stat_OneCMD;
        net.SetSystemStatus(sys_stat_OneCMD);
        FAktCmdBatchCommandNum = std::max(0, int32_t(dev->BatchList().size()));
        FAktCmdBatchIndexNum = 0;
        if (net.OnOneDeviceCMDStart)
            net.OnOneDeviceCMDStart(&net, devIndex, FAktCmdBatchCommandNum, net.GetSystemStatus());
    }
    AddLog("STX", QStringLiteral("Sending... Device: ") + DeviceLabel(dev) + Fmt(" - Cmd: %d ", dev->CmdTransmitted()));
    SendFrameOf(*dev);
    return true;
}

// A single command goes out with the retries of a single-device batch, whatever the
// process before it left in the transport.
bool TSingleBatchProcess::SendOne()
{
    THARTNetwork &net = Net();
    THART_Generic *dev = net.GetDevice(FStartDevIndex);
    if (!dev)
        return false;
    RecordingSuspendBackground();
    Engine().SetMaxRetryCount(net.SingleBatchRetryNum());
    const TSystemStatus status = net.GetSystemStatus();
    if (status != sys_stat_IDLE) {
        // A caller that set its own status first: the command runs under that status.
        FOneDeviceCmdInProgress = true;
        FOneDeviceCmdCancelRequest = false;
        FOneDivceCmdCancelProgress = false;
        FRecord.RefusedItems = 0;
        FSingleBatchStatus = status;
        FAktCmdBatchCommandNum = int32_t(dev->BatchList().size());
        FAktCmdBatchIndexNum = 0;
    }
    // The command the caller built stands in for the first step.
    FLastCmdDeviceIndex = uint8_t(FStartDevIndex);
    NewWalker(*dev);
    TellControlSteps();
    SendDeviceFrame(FStartDevIndex);
    if (FOneDeviceCmdInProgress)
        ProgressRequest(*dev);
    return true;
}

void TSingleBatchProcess::NewWalker(THART_Generic &dev)
{
    FEndCause = sec_Done;
    FWalker = std::make_unique<TBatchWalker>(dev.BatchList(), TBatchWalker::bwm_Once);
}

// Once the batch runs, a control step that lets it go on counts as an answer for the
// windows' progress.
void TSingleBatchProcess::TellControlSteps()
{
    FWalker->OnGoOn = [this] {
        FAktCmdBatchIndexNum = FWalker->Position();
        if (THART_Generic *d = Device())
            ProgressAnswer(*d);
    };
}

bool TSingleBatchProcess::RunBatch()
{
    THARTNetwork &net = Net();
    const int index = FStartDevIndex;
    const TSystemStatus sys_status = FStartStatus;
    THART_Generic *dev = net.GetDevice(index);
    if (!dev || dev->BatchList().empty())
        return false;
    RecordingSuspendBackground();
    FLastCmdDeviceIndex = uint8_t(index);
    FAktCmdBatchCommandNum = int32_t(dev->BatchList().size());
    NewWalker(*dev);
    const TBatchWalker::TWalkStop stop = FWalker->Start();
    FAktCmdBatchIndexNum = FWalker->Position();
    if (stop != TBatchWalker::bws_Query) {
        // Nothing is sent: a control step ended the batch, or no step sends a request.
        FRecord.EndCause = stop == TBatchWalker::bws_Abandoned ? sec_Abandoned : sec_Done;
        dev->ClearBatchList();
        return false;
    }
    TellControlSteps();
    Engine().SetMaxRetryCount(net.SingleBatchRetryNum());
    FOneDeviceCmdInProgress = true;
    FOneDeviceCmdCancelRequest = false;
    FOneDivceCmdCancelProgress = false;
    FRecord.RefusedItems = 0;
    FSingleBatchStatus = sys_status;
    net.SetSystemStatus(sys_status);
    const bool built = BuildStepRequest(dev, FWalker->Current());
    if (IsParamStatus(sys_status))
        FAktCmdBatchCommandNum += PolicyOf(index).SelectedParameterCount(*dev);
    if (net.OnOneDeviceCMDStart)
        net.OnOneDeviceCMDStart(&net, index, FAktCmdBatchCommandNum, sys_status);
    if (!built) {
        // Ends like a refused send: the window hears the error, the batch ends with it.
        FEndCause = sec_NotBuilt;
        SendError(THARTNetwork::RequestNotBuiltText, cfk_EmptyFrame);
        return true;
    }
    SendDeviceFrame(index);
    ProgressRequest(*dev);
    return true;
}

void TSingleBatchProcess::QueryAndSend()
{
    THART_Generic *dev = Device();
    if (!dev) {
        End(true);
        return;
    }
    if (!FWalker || !FWalker->OnQueryStep() || !BuildStepRequest(dev, FWalker->Current())) {
        FEndCause = sec_NotBuilt;
        SendError(THARTNetwork::RequestNotBuiltText, cfk_EmptyFrame);
        return;
    }
    SendDeviceFrame(FLastCmdDeviceIndex);
    ProgressRequest(*dev);
}

// A request the device must not get twice (a toggle) is never asked again after a spoilt or
// missing answer: the batch goes on, and its next step reads the device's state back, which
// decides whether the request was taken.
void TSingleBatchProcess::ReSend()
{
    if (const THART_Generic *dev = Device(); dev && !dev->OutgoingFrameMayBeRepeated()) {
        AddWarning("WARNING", QStringLiteral("The request is not sent again (the device would take it twice); "
                                             "its state is read back instead."));
        Advance();
        return;
    }
    Engine().ReSendLastFrame();
}

// --- answers ----------------------------------------------------------------------------

void TSingleBatchProcess::AnswerReceived(const uint8_t *buffer, int count)
{
    THARTNetwork &net = Net();
    THART_Generic *dev = Device();
    if (FSinglePendingEnd != spe_None) {
        // The answer to the remote-mode cancel sent at the batch's end: logged, and the end
        // it held back is told now.
        if (dev)
            LogResponse(dev, dev->Process(buffer, count));
        FinishPendingEnd();
        return;
    }
    if (!FOneDeviceCmdInProgress)
        return;
    if (!dev) {
        End(true);
        return;
    }
    const TComError a = dev->Process(buffer, count);
    LogResponse(dev, a);
    const TSystemStatus status = net.GetSystemStatus();
    const IDeviceSlotPolicy &policy = PolicyOf(FLastCmdDeviceIndex);
    const THART_ResponsesCode_ErrorStatus &rc = dev->LastResponseCodes();

    const bool manualMenu = status != sys_stat_GetDevSTATUS && policy.ManualMenuActive(*dev);
    const bool lockedBusy = IsBusy(rc) && policy.BusyMeansRemoteModeLocked(*dev);
    if (manualMenu || lockedBusy) {
        FEndCause = sec_RemoteModeLocked;
        End(true);
        ErrorReport(THARTNetwork::ManualMenuLockedText, rt_errMode_immediately_end_process);
        if (net.OnDeviceFrameError)
            net.OnDeviceFrameError(&net, dev, status);
        return;
    }
    if (a == cerr_OK) {
        TRetryErrorMode mode = rt_errMode_OK;
        if (net.OnDeviceChangedPrgCalWF)
            net.OnDeviceChangedPrgCalWF(&net, FLastCmdDeviceIndex, status, mode);
        if (net.OnDeviceChanged)
            net.OnDeviceChanged(&net, dev, status);
        ActOnMode(mode, dev);
        return;
    }
    const bool askAgain = a == cerr_FRAMEERROR && (IsBusyOrCrcLikeError(*dev) || rc.Com_Error != 0);
    if (askAgain && IsReadStatus(status) && Engine().GetReSendLastFrameNum() < net.MaxReSendRetryNum()) {
        if (FOneDeviceCmdCancelRequest)
            EndCancel();
        else
            ReSend();
        return;
    }
    if (a == cerr_SLAVEERROR) {
        End(true);
        ErrorReport(QStringLiteral("HART ENGINE SLAVE ERROR!"), rt_errMode_immediately_end_process);
        if (net.OnDeviceFrameError)
            net.OnDeviceFrameError(&net, dev, status);
        return;
    }
    TRetryErrorMode mode = rt_errMode_EndErrorQuery;
    if (net.OnDeviceErrorPrgCalWF)
        net.OnDeviceErrorPrgCalWF(&net, FLastCmdDeviceIndex, status, mode);
    if (net.OnDeviceFrameError)
        net.OnDeviceFrameError(&net, dev, status);
    const bool invalidSelection = rc.Com_Error == 0 && rc.ResponsesCMD == ResponseInvalidSelection;
    if (IsItemStatus(status) && !invalidSelection
        && (mode == rt_errMode_EndErrorQuery || mode == rt_errMode_RetryIfNotUptoLimitQwery)
        && policy.SkipsRefusedItem(*dev)) {
        // An item this kind of device does not take is skipped.
        mode = rt_errMode_Next;
    }
    // An error answer passed over, by this rule or by the window, is a refused item.
    if (mode == rt_errMode_Next)
        ++FRecord.RefusedItems;
    ActOnMode(mode, dev);
}

void TSingleBatchProcess::CancelQuestion()
{
    THARTNetwork &net = Net();
    StopWatchdog();
    bool enabledCancel = FOneDeviceCmdCancelRequest;
    if (net.OnOneDeviceCMDCancel)
        net.OnOneDeviceCMDCancel(&net, FLastCmdDeviceIndex, FAktCmdBatchCommandNum, FAktCmdBatchIndexNum,
                                 enabledCancel);
    FOneDeviceCmdCancelRequest = enabledCancel;
    if (enabledCancel)
        EndCancel();
    else
        Advance();
}

void TSingleBatchProcess::ActOnMode(TRetryErrorMode mode, THART_Generic *dev)
{
    const QString e = QStringLiteral("HART: ") + dev->LastFrameErrorStr() + QStringLiteral("\r\n")
        + QStringLiteral("Device : ") + dev->HARTErrorStr();
    switch (mode) {
    case rt_errMode_OK:
    case rt_errMode_Next:
        if (FOneDeviceCmdCancelRequest)
            CancelQuestion();
        else
            Advance();
        break;
    case rt_errMode_immediately_end_process: End(true); break;
    case rt_errMode_Retry: ReSend(); break;
    case rt_errMode_End: End(false); break;
    case rt_errMode_EndError: End(true); break;
    case rt_errModeEndErrorAndShowErr:
        End(true);
        ErrorReport(e, rt_errMode_immediately_end_process);
        break;
    case rt_errMode_EndErrorQuery: ErrorReport(e, rt_errMode_EndError); break;
    case rt_errMode_RetryIfNotUptoLimitQwery:
        if (Engine().GetReSendLastFrameNum() < Net().MaxReSendRetryNum())
            ReSend();
        else
            ErrorReport(e, rt_errMode_EndError);
        break;
    case rt_errMode_RetryClearRetryNumber:
        // Asking again with a fresh count; doing nothing here would leave the batch waiting
        // for an answer that was never asked for.
        Engine().ClearReSendLastFrameNum();
        ReSend();
        break;
    }
}

// Tells the window about an error; mode is the preset of its answer. With
// rt_errMode_immediately_end_process the caller ends the batch itself.
void TSingleBatchProcess::ErrorReport(const QString &text, TRetryErrorMode mode)
{
    THARTNetwork &net = Net();
    TRetryErrorMode answer = mode;
    const bool handled = bool(net.OnOneDeviceCMDError);
    FSingleDeferRequestTicket = 0;
    FSingleEarlyAnswerGiven = false;
    if (handled) {
        FSingleInErrorEvent = true;
        net.OnOneDeviceCMDError(&net, text, FLastCmdDeviceIndex, answer);
        FSingleInErrorEvent = false;
    }
    uint64_t deferred = std::exchange(FSingleDeferRequestTicket, 0);
    if (std::exchange(FSingleEarlyAnswerGiven, false)) {
        // The deferred question was answered at once (a box answered by a script).
        deferred = 0;
        answer = FSingleEarlyAnswer;
    }
    if (mode == rt_errMode_immediately_end_process || !FOneDeviceCmdInProgress)
        return;
    if (!handled) {
        End(true);
        return;
    }
    if (deferred != 0) {
        // Parked: nothing is on the line, and the cancel watchdog does not run while a
        // person thinks.
        StopWatchdog();
        FSingleAwaitedAnswerTicket = deferred;
        return;
    }
    ApplyErrorAnswer(answer);
}

uint64_t TSingleBatchProcess::DeferErrorAnswer()
{
    if (!FSingleInErrorEvent)
        return 0;
    if (FSingleDeferRequestTicket == 0)
        FSingleDeferRequestTicket = ++FRecord.AnswerTickets;
    return FSingleDeferRequestTicket;
}

bool TSingleBatchProcess::AnswerError(uint64_t ticket, TRetryErrorMode answer)
{
    if (FSingleInErrorEvent && ticket != 0 && ticket == FSingleDeferRequestTicket) {
        FSingleEarlyAnswerGiven = true;
        FSingleEarlyAnswer = answer;
        return true;
    }
    if (ticket == 0 || ticket != FSingleAwaitedAnswerTicket || !FOneDeviceCmdInProgress)
        return false;
    FSingleAwaitedAnswerTicket = 0;
    if (FOneDeviceCmdCancelRequest) {
        EndCancel();
        return true;
    }
    ApplyErrorAnswer(answer);
    return true;
}

void TSingleBatchProcess::ApplyErrorAnswer(TRetryErrorMode answer)
{
    const bool resend = answer == rt_errMode_Retry || answer == rt_errMode_RetryClearRetryNumber;
    if (resend && TransportIsDead()) {
        End(true);
        return;
    }
    switch (answer) {
    case rt_errMode_Retry: ReSend(); break;
    case rt_errMode_Next:
        ++FRecord.RefusedItems;
        Advance();
        break;
    case rt_errMode_RetryClearRetryNumber:
        Engine().ClearReSendLastFrameNum();
        ReSend();
        break;
    default: End(true); break;
    }
}

void TSingleBatchProcess::NoAnswer(const QString &text)
{
    // A held-back end: the remote-mode cancel went unanswered through the transport's retries.
    if (EndHeldBack() || !FOneDeviceCmdInProgress)
        return;
    FSingleLastCMDNoAnswerError = true;
    FRecord.LastCMDNoAnswerError = true;
    if (Engine().GetReSendLastFrameNum() < Net().MaxReSendRetryNum()) {
        if (FOneDeviceCmdCancelRequest)
            EndCancel();
        else
            ReSend();
        return;
    }
    ErrorReport(text, rt_errMode_EndError);
}

void TSingleBatchProcess::TransportError(const QString &text, TComFailureKind)
{
    if (EndHeldBack() || !FOneDeviceCmdInProgress)
        return;
    if (TransportIsDead()) {
        // Nothing can be sent again: the window hears it and the batch ends.
        ErrorReport(text, rt_errMode_immediately_end_process);
        End(true);
        return;
    }
    ErrorReport(text, rt_errMode_EndError);
}

void TSingleBatchProcess::SendError(const QString &text, TComFailureKind)
{
    if (EndHeldBack() || !FOneDeviceCmdInProgress)
        return;
    ErrorReport(text, rt_errMode_immediately_end_process);
    End(true);
}

// A batch that runs has heard the loss as a transport error already; an auto-repeat that
// waits for its next run stops.
void TSingleBatchProcess::PortLost(const QString &text)
{
    if (FAutoRepeatTimerModeAktiv && !FOneDeviceCmdInProgress)
        StopAutoRepeat();
    else
        SendError(text, cfk_PortLost);
}

// The exchange that ended was the remote-mode cancel sent at the batch's end: the end it
// held back is told now.
bool TSingleBatchProcess::EndHeldBack()
{
    if (FSinglePendingEnd == spe_None)
        return false;
    FinishPendingEnd();
    return true;
}

// --- advancing and ending ---------------------------------------------------------------

void TSingleBatchProcess::Advance()
{
    THART_Generic *dev = Device();
    if (!dev || !FWalker) {
        End(true);
        return;
    }
    ProgressAnswer(*dev);
    if (!FOneDeviceCmdInProgress)
        return; // the window ended the batch from the progress event
    bool repeated = false;
    const TBatchWalker::TWalkStop stop = FWalker->Advance(&repeated);
    FAktCmdBatchIndexNum = FWalker->Position();
    if (repeated && !IsParamStatus(Net().GetSystemStatus()))
        ++FAktCmdBatchCommandNum;
    if (stop != TBatchWalker::bws_Query) {
        if (stop == TBatchWalker::bws_Abandoned)
            FEndCause = sec_Abandoned;
        End(false);
        return;
    }
    QueryAndSend();
}

bool TSingleBatchProcess::SendRemoteModeCancelIfNeeded(bool error)
{
    THART_Generic *dev = Device();
    if (!error || !dev)
        return false;
    const IDeviceSlotPolicy &policy = PolicyOf(FLastCmdDeviceIndex);
    if (!policy.RemoteModeCancelNeeded(*dev) || FSingleLastCMDNoAnswerError || TransportIsDead())
        return false;
    if (!policy.BuildRemoteModeCancel(*dev))
        return false;
    AddLog("STX", QStringLiteral("Sending... Device: ") + DeviceLabel(dev) + Fmt(" - Cmd: %d ", dev->CmdTransmitted()));
    SendFrameOf(*dev);
    return true;
}

// Ends the batch. A maker device left in remote mode is first sent its remote-mode cancel;
// the end is told only when that exchange is over (answered, unanswered after the
// transport's retries, or failed), so nothing started from the end event can take the
// cancel's answer for its own. Until then the batch counts as running and no other process
// starts. The transport bounds that exchange, so the cancel watchdog is not needed for it.
void TSingleBatchProcess::End(bool error)
{
    if (!FOneDeviceCmdInProgress || FSinglePendingEnd != spe_None)
        return;
    THART_Generic *dev = Device();
    if (dev && !FAutoRepeatTimerModeAktiv)
        dev->ClearBatchList();
    FSingleAwaitedAnswerTicket = 0;
    if (SendRemoteModeCancelIfNeeded(error)) {
        FSinglePendingEnd = error ? spe_EndError : spe_End;
        StopWatchdog();
        return;
    }
    FinishEnd(error);
}

// The flags and the status are settled before the end event, so a window may start its
// next batch from inside the event. An auto-repeat keeps the process the active one.
void TSingleBatchProcess::FinishEnd(bool error)
{
    THARTNetwork &net = Net();
    FSinglePendingEnd = spe_None;
    FOneDeviceCmdInProgress = false;
    FSingleAwaitedAnswerTicket = 0;
    if (!FAutoRepeatTimerModeAktiv)
        Finished();
    if (net.GetSystemStatus() == FSingleBatchStatus)
        net.SetSystemStatus(sys_stat_IDLE);
    StopWatchdog();
    if (!error)
        FRecord.EndCause = FEndCause;
    else
        FRecord.EndCause = FEndCause == sec_Done || FEndCause == sec_Abandoned ? sec_Error : FEndCause;
    const int32_t refused = FRecord.RefusedItems;
    if (refused > 0)
        AddWarning("SYS", Fmt("Batch ended, %d item(s) refused by the device!", refused));
    if (net.OnOneDeviceCMDEnd)
        net.OnOneDeviceCMDEnd(&net, error, refused);
    if (error)
        StopAutoRepeat();
    else
        AutoRepeatArmNext();
}

void TSingleBatchProcess::EndCancel()
{
    if (FSinglePendingEnd != spe_None) {
        // Forced while the remote-mode cancel is out: its answer is no longer waited for.
        Engine().LastFrameDiscard();
        FinishPendingEnd();
        return;
    }
    THART_Generic *dev = Device();
    const bool wasRunning = FOneDeviceCmdInProgress;
    if (dev)
        dev->ClearBatchList();
    FSingleAwaitedAnswerTicket = 0;
    FOneDeviceCmdCancelRequest = false;
    if (wasRunning && SendRemoteModeCancelIfNeeded(true)) {
        FSinglePendingEnd = spe_Cancel;
        StopWatchdog();
        return;
    }
    FinishEndCancel(wasRunning);
}

void TSingleBatchProcess::FinishEndCancel(bool wasRunning)
{
    THARTNetwork &net = Net();
    FSinglePendingEnd = spe_None;
    FOneDeviceCmdInProgress = false;
    FSingleAwaitedAnswerTicket = 0;
    FOneDivceCmdCancelProgress = true;
    FOneDeviceCmdCancelRequest = false;
    FRecord.EndCause = sec_Cancelled;
    if (!FAutoRepeatTimerModeAktiv)
        Finished();
    if (net.GetSystemStatus() != sys_stat_IDLE)
        net.SetSystemStatus(sys_stat_IDLE);
    StopWatchdog();
    if (wasRunning && net.OnOndeDeviceCMDEndCancel)
        net.OnOndeDeviceCMDEndCancel(&net, FLastCmdDeviceIndex, FAktCmdBatchCommandNum, FAktCmdBatchIndexNum);
    StopAutoRepeat();
}

void TSingleBatchProcess::FinishPendingEnd()
{
    switch (std::exchange(FSinglePendingEnd, spe_None)) {
    case spe_None: break;
    case spe_End: FinishEnd(false); break;
    case spe_EndError: FinishEnd(true); break;
    case spe_Cancel: FinishEndCancel(true); break;
    }
}

void TSingleBatchProcess::Cancel()
{
    if (FSinglePendingEnd != spe_None)
        return; // already ending; only the remote-mode cancel's exchange is left
    if (!FOneDeviceCmdInProgress) {
        StopAutoRepeat();
        return;
    }
    if (FSingleAwaitedAnswerTicket != 0) {
        // Waiting for the user's answer: nothing is on the line to finish first.
        FSingleAwaitedAnswerTicket = 0;
        EndCancel();
        return;
    }
    FOneDeviceCmdCancelRequest = true;
    StartWatchdog();
}

void TSingleBatchProcess::WatchdogExpired()
{
    if (FSinglePendingEnd != spe_None) {
        // A batch that was only waiting for its remote-mode cancel to be answered.
        FinishPendingEnd();
        return;
    }
    if (!FOneDeviceCmdInProgress && FAutoRepeatTimerModeAktiv) {
        StopAutoRepeat();
        return;
    }
    EndCancel();
}

void TSingleBatchProcess::Abandon()
{
    FAutoRepeatTimerModeAktiv = false;
    if (FAutoRepeatTimer)
        FAutoRepeatTimer->Stop();
}

// --- auto-repeat ------------------------------------------------------------------------

bool TSingleBatchProcess::StartAutoRepeat()
{
    if (!Net().GetDevice(FStartDevIndex))
        return false;
    RecordingSuspendBackground();
    FAktRepeatTimerTimeValue = FAutoRepeatTimerTimeValue;
    FAutoRepeatTimerModeAktiv = true;
    FAutoRepeatTimerStateIndex = 1;
    AutoRepeatProgress();
    if (!RunBatch()) {
        StopAutoRepeat();
        return false;
    }
    return true;
}

void TSingleBatchProcess::AutoRepeatProgress()
{
    THARTNetwork &net = Net();
    if (net.OnRepeatTimerProgress)
        net.OnRepeatTimerProgress(&net, FAktRepeatTimerTimeValue, FAutoRepeatTimerStateIndex);
}

void TSingleBatchProcess::AutoRepeatArmNext()
{
    THARTNetwork &net = Net();
    if (!FAutoRepeatTimerModeAktiv || net.GetSystemStatus() != sys_stat_IDLE || FAutoRepeatTimer->IsActive())
        return;
    FAktRepeatTimerTimeValue = FAutoRepeatTimerTimeValue;
    FAutoRepeatTimerStateIndex = 2;
    FAutoRepeatTimer->Start(int(net.AutoRepeatTickMs()));
    net.SetSystemStatus(sys_stat_IDLE_BUT_AutoRepeatTimerActive);
    AutoRepeatProgress();
}

void TSingleBatchProcess::AutoRepeatTick()
{
    THARTNetwork &net = Net();
    if (!FAutoRepeatTimerModeAktiv)
        return;
    FAktRepeatTimerTimeValue = std::max(0, FAktRepeatTimerTimeValue - 1);
    FAutoRepeatTimerStateIndex = 3;
    AutoRepeatProgress();
    if (FAktRepeatTimerTimeValue > 0) {
        FAutoRepeatTimer->Start(int(net.AutoRepeatTickMs()));
        return;
    }
    FAutoRepeatTimer->Stop();
    FAutoRepeatTimerStateIndex = 4;
    AutoRepeatProgress();
    if (net.GetSystemStatus() == sys_stat_IDLE_BUT_AutoRepeatTimerActive)
        net.SetSystemStatus(sys_stat_IDLE);
    if (!RunBatch())
        StopAutoRepeat();
}

// Stops repeating. A batch still running goes on to its end and empties its list then;
// a process waiting for its next run is over.
void TSingleBatchProcess::StopAutoRepeat()
{
    THARTNetwork &net = Net();
    if (!FAutoRepeatTimerModeAktiv) {
        if (!FOneDeviceCmdInProgress)
            Finished();
        return;
    }
    FAutoRepeatTimerModeAktiv = false;
    if (!FOneDeviceCmdInProgress) {
        if (THART_Generic *dev = net.GetDevice(FStartDevIndex))
            dev->ClearBatchList();
        Finished();
    }
    FAutoRepeatTimer->Stop();
    FAutoRepeatTimerStateIndex = 0;
    FAktRepeatTimerTimeValue = 0;
    if (net.GetSystemStatus() == sys_stat_IDLE_BUT_AutoRepeatTimerActive)
        net.SetSystemStatus(sys_stat_IDLE);
    AutoRepeatProgress();
}

} // namespace orvex
