// SPDX-License-Identifier: GPL-3.0-or-later
// THARTNetwork: a single command or a batch of commands for one device (with its
// auto-repeat), and the identification batch over all devices.
#include "network/hart_network.h"

#include <utility>

#include "base/format.h"
#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "network/qor_device_support.h"
#include "transport/com_engine.h"
#include "transport/engine_clock.h"

#include <algorithm>
#include <utility>

namespace orvex {

namespace {

constexpr uint16_t ZR560TypeID = 236;
constexpr uint16_t OwnFactoryID = 151;
constexpr uint8_t ResponseBusy = 32;
constexpr uint8_t RetriesOfSingleBatch = 3;
constexpr uint8_t RetriesOfMultiBatch = 1;

bool IsControlStep(const TBatchListItem &item) { return item.ControlAndAnswerFnc && !item.QueryFnc; }

void SendFrameOf(TComEngine &engine, const THART_Generic &dev)
{
    const QByteArray frame = dev.GetOutgoingFrame();
    // A refusal comes back through the transport's deferred error event.
    engine.Send(reinterpret_cast<const uint8_t *>(frame.constData()), uint16_t(frame.size()));
}

} // namespace

bool THARTNetwork::IsReadStatus(TSystemStatus s) const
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

bool THARTNetwork::IsParamStatus(TSystemStatus s) const
{
    return s == sys_stat_GETParams || s == sys_stat_SendParams;
}

// --- sending ----------------------------------------------------------------------------

bool THARTNetwork::SendDeviceFrame(int devIndex)
{
    THART_Generic *dev = GetDevice(devIndex);
    if (!dev)
        return false;
    FSingleLastCMDNoAnswerError = false;
    const bool recording = FSystemStatus == sys_stat_RecordingNormalMode || FSystemStatus == sys_stat_RecordingSilentMode;
    if (FPollingInProgress || (RecordingCountsTraffic() && recording))
        dev->IncTxCount();
    FLastCmdDeviceIndex = uint8_t(devIndex);
    if (FSystemStatus == sys_stat_IDLE) {
        FOneDeviceCmdInProgress = true;
        FOneDeviceCmdCancelRequest = false;
        FOneDivceCmdCancelProgress = false;
        FSingleRefusedItems = 0;
        FSingleBatchStatus = sys_stat_OneCMD;
        SetSystemStatus(sys_stat_OneCMD);
        FAktCmdBatchCommandNum = std::max(0, int32_t(dev->BatchList().size()));
        FAktCmdBatchIndexNum = 0;
        if (OnOneDeviceCMDStart)
            OnOneDeviceCMDStart(this, devIndex, FAktCmdBatchCommandNum, FSystemStatus);
    }
    AddLog("STX", QStringLiteral("Sending... Device: ") + DeviceLabel(dev) + Fmt(" - Cmd: %d ", dev->CmdTransmitted()));
    SendFrameOf(*FComEngine, *dev);
    return true;
}

// A builder that refuses leaves the previous request in the device's outgoing buffer; that
// frame must never go out again as this step's. The step is a copy: a builder may change the
// batch list it came from. False when the step built nothing.
bool THARTNetwork::BuildStepRequest(const THART_Generic *dev, TBatchListItem step)
{
    if (step.QueryFnc && step.QueryFnc())
        return true;
    AddLog("ERR", RequestNotBuiltText + QStringLiteral(" Device: ") + DeviceLabel(dev));
    return false;
}

bool THARTNetwork::SendOneCmd(int index)
{
    THART_Generic *dev = GetDevice(index);
    if (!dev || FDetectInProgress || FBatchInProgress || FPollingInProgress || FOneDeviceCmdInProgress)
        return false;
    StopAutoTimerRepeatMode();
    RecordingSuspendBackground();
    RestoreDefaultHandlers();
    if (FSystemStatus != sys_stat_IDLE) {
        // A caller that set its own status first: the command runs under that status.
        FOneDeviceCmdInProgress = true;
        FOneDeviceCmdCancelRequest = false;
        FOneDivceCmdCancelProgress = false;
        FSingleRefusedItems = 0;
        FSingleBatchStatus = FSystemStatus;
        FAktCmdBatchCommandNum = int32_t(dev->BatchList().size());
        FAktCmdBatchIndexNum = 0;
    }
    batchcmdindex = 0;
    SendDeviceFrame(index);
    if (FOneDeviceCmdInProgress && OnOneDeviceCMDProgress)
        OnOneDeviceCMDProgress(this, true, index, FAktCmdBatchCommandNum, FAktCmdBatchIndexNum,
                               dev->CmdTransmitted(), dev->HARTErrorStr());
    return true;
}

bool THARTNetwork::StartSingleBatchCommandList(int index, TSystemStatus sys_status)
{
    StopAutoTimerRepeatMode();
    return RunSingleBatch(index, sys_status);
}

// Control steps decide on their own whether the batch goes on; walk them until a query
// step is reached. False when the batch has to end there (0, an unknown value, or the
// end of the list).
bool THARTNetwork::SettleOnQueryStep(bool raiseAnswerProgress)
{
    THART_Generic *dev = GetDevice(FLastCmdDeviceIndex);
    while (dev && batchcmdindex < int32_t(dev->BatchList().size())) {
        const TBatchListItem item = dev->BatchList()[size_t(batchcmdindex)];
        if (!IsControlStep(item))
            return true;
        const uint8_t r = item.ControlAndAnswerFnc();
        if (r == 1) {
            if (raiseAnswerProgress && OnOneDeviceCMDProgress)
                OnOneDeviceCMDProgress(this, false, FLastCmdDeviceIndex, FAktCmdBatchCommandNum,
                                       FAktCmdBatchIndexNum, dev->CmdReceived(), dev->HARTErrorStr());
            batchcmdindex += 1;
            FAktCmdBatchIndexNum += 1;
        } else if (r == 2) {
            batchcmdindex += 2;
            FAktCmdBatchIndexNum += 2;
        } else {
            return false;
        }
    }
    return false;
}

bool THARTNetwork::RunSingleBatch(int index, TSystemStatus sys_status)
{
    THART_Generic *dev = GetDevice(index);
    if (!dev || dev->BatchList().empty())
        return false;
    if (FDetectInProgress || FBatchInProgress || FPollingInProgress || FOneDeviceCmdInProgress)
        return false;
    RecordingSuspendBackground();
    FLastCmdDeviceIndex = uint8_t(index);
    batchcmdindex = 0;
    detectindex = 0;
    FAktCmdBatchCommandNum = int32_t(dev->BatchList().size());
    FAktCmdBatchIndexNum = 0;
    if (!SettleOnQueryStep(false)) {
        dev->ClearBatchList();
        return false;
    }
    FComEngine->SetMaxRetryCount(RetriesOfSingleBatch);
    RestoreDefaultHandlers();
    FOneDeviceCmdInProgress = true;
    FOneDeviceCmdCancelRequest = false;
    FOneDivceCmdCancelProgress = false;
    FSingleRefusedItems = 0;
    FSingleBatchStatus = sys_status;
    SetSystemStatus(sys_status);
    const TBatchListItem item = dev->BatchList()[size_t(batchcmdindex)];
    const bool built = BuildStepRequest(dev, item);
    if (IsParamStatus(sys_status))
        if (IQorDeviceNetworkSupport *qor = QorSupport(dev))
            FAktCmdBatchCommandNum += qor->SelectedParameterCount();
    if (OnOneDeviceCMDStart)
        OnOneDeviceCMDStart(this, index, FAktCmdBatchCommandNum, sys_status);
    if (!built) {
        // Ends like a refused send: the window hears the error, the batch ends with it.
        SingleSendError(RequestNotBuiltText);
        return true;
    }
    SendDeviceFrame(index);
    if (OnOneDeviceCMDProgress)
        OnOneDeviceCMDProgress(this, true, index, FAktCmdBatchCommandNum, FAktCmdBatchIndexNum, dev->CmdTransmitted(),
                               dev->HARTErrorStr());
    return true;
}

void THARTNetwork::SingleQueryAndSend()
{
    THART_Generic *dev = GetDevice(FLastCmdDeviceIndex);
    if (!dev) {
        SingleEnd(true);
        return;
    }
    if (batchcmdindex >= int32_t(dev->BatchList().size())
        || !BuildStepRequest(dev, dev->BatchList()[size_t(batchcmdindex)])) {
        SingleSendError(RequestNotBuiltText);
        return;
    }
    SendDeviceFrame(FLastCmdDeviceIndex);
    if (OnOneDeviceCMDProgress)
        OnOneDeviceCMDProgress(this, true, FLastCmdDeviceIndex, FAktCmdBatchCommandNum, FAktCmdBatchIndexNum,
                               dev->CmdTransmitted(), dev->HARTErrorStr());
}

void THARTNetwork::SingleReSend() { FComEngine->ReSendLastFrame(); }

// --- answers ----------------------------------------------------------------------------

void THARTNetwork::SingleReceived(const uint8_t *buffer, int count)
{
    THART_Generic *dev = GetDevice(FLastCmdDeviceIndex);
    if (FSinglePendingEnd != spe_None) {
        // The answer to the remote-mode cancel sent at the batch's end: logged, and the end
        // it held back is told now.
        if (dev)
            LogResponse(dev, dev->Process(buffer, count));
        SingleFinishPendingEnd();
        return;
    }
    if (!FOneDeviceCmdInProgress)
        return;
    if (!dev) {
        SingleEnd(true);
        return;
    }
    const TComError a = dev->Process(buffer, count);
    LogResponse(dev, a);
    const TSystemStatus status = FSystemStatus;
    const IQorDeviceNetworkSupport *qor = QorSupport(dev);
    const THART_ResponsesCode_ErrorStatus &rc = dev->LastResponseCodes();

    const bool manualMenu = status != sys_stat_GetDevSTATUS && qor && qor->ManualMenuActive();
    const bool zr560Busy = dev->DeviceIdentData().TypeID() == ZR560TypeID && rc.ResponsesCMD == ResponseBusy;
    if (manualMenu || zr560Busy) {
        SingleEnd(true);
        SingleErrorReport(ManualMenuLockedText, rt_errMode_immediately_end_process);
        if (OnDeviceFrameError)
            OnDeviceFrameError(this, dev, status);
        return;
    }
    if (a == cerr_OK) {
        TRetryErrorMode mode = rt_errMode_OK;
        if (OnDeviceChangedPrgCalWF)
            OnDeviceChangedPrgCalWF(this, FLastCmdDeviceIndex, status, mode);
        if (OnDeviceChanged)
            OnDeviceChanged(this, dev, status);
        SingleActOnMode(mode, dev);
        return;
    }
    const bool askAgain = a == cerr_FRAMEERROR && (IsBusyOrCrcLikeError(dev) || rc.Com_Error != 0);
    if (askAgain && IsReadStatus(status) && FComEngine->GetReSendLastFrameNum() < FMaxReSendRetryNum) {
        if (FOneDeviceCmdCancelRequest)
            SingleEndCancel();
        else
            SingleReSend();
        return;
    }
    if (a == cerr_SLAVEERROR) {
        SingleEnd(true);
        SingleErrorReport(QStringLiteral("HART ENGINE SLAVE ERROR!"), rt_errMode_immediately_end_process);
        if (OnDeviceFrameError)
            OnDeviceFrameError(this, dev, status);
        return;
    }
    TRetryErrorMode mode = rt_errMode_EndErrorQuery;
    if (OnDeviceErrorPrgCalWF)
        OnDeviceErrorPrgCalWF(this, FLastCmdDeviceIndex, status, mode);
    if (OnDeviceFrameError)
        OnDeviceFrameError(this, dev, status);
    const bool paramLike = status == sys_stat_GETParams || status == sys_stat_SendParams
        || status == sys_stat_SendSettings || status == sys_stat_ReadSettings;
    if (paramLike && dev->HARTErrorStr() != QLatin1String("INVALID SELECTION!")
        && (mode == rt_errMode_EndErrorQuery || mode == rt_errMode_RetryIfNotUptoLimitQwery)
        && dev->DeviceIdentData().TypeID() != ZR560TypeID) {
        // A parameter this kind of device does not know is skipped.
        mode = rt_errMode_Next;
    }
    // An error answer passed over, by this rule or by the window, is a refused item.
    if (mode == rt_errMode_Next)
        ++FSingleRefusedItems;
    SingleActOnMode(mode, dev);
}

void THARTNetwork::SingleCancelQuestion()
{
    StopWatchdog();
    bool enabledCancel = FOneDeviceCmdCancelRequest;
    if (OnOneDeviceCMDCancel)
        OnOneDeviceCMDCancel(this, FLastCmdDeviceIndex, FAktCmdBatchCommandNum, FAktCmdBatchIndexNum, enabledCancel);
    FOneDeviceCmdCancelRequest = enabledCancel;
    if (enabledCancel)
        SingleEndCancel();
    else
        SingleAdvance();
}

void THARTNetwork::SingleActOnMode(TRetryErrorMode mode, THART_Generic *dev)
{
    const QString e = QStringLiteral("HART: ") + dev->LastFrameErrorStr() + QStringLiteral("\r\n")
        + QStringLiteral("Device : ") + dev->HARTErrorStr();
    switch (mode) {
    case rt_errMode_OK:
    case rt_errMode_Next:
        if (FOneDeviceCmdCancelRequest)
            SingleCancelQuestion();
        else
            SingleAdvance();
        break;
    case rt_errMode_immediately_end_process: SingleEnd(true); break;
    case rt_errMode_Retry: SingleReSend(); break;
    case rt_errMode_End: SingleEnd(false); break;
    case rt_errMode_EndError: SingleEnd(true); break;
    case rt_errModeEndErrorAndShowErr:
        SingleEnd(true);
        SingleErrorReport(e, rt_errMode_immediately_end_process);
        break;
    case rt_errMode_EndErrorQuery: SingleErrorReport(e, rt_errMode_EndError); break;
    case rt_errMode_RetryIfNotUptoLimitQwery:
        if (FComEngine->GetReSendLastFrameNum() < FMaxReSendRetryNum)
            SingleReSend();
        else
            SingleErrorReport(e, rt_errMode_EndError);
        break;
    case rt_errMode_RetryClearRetryNumber:
        // Asking again with a fresh count; doing nothing here would leave the batch waiting
        // for an answer that was never asked for.
        FComEngine->ClearReSendLastFrameNum();
        SingleReSend();
        break;
    }
}

// Tells the window about an error; mode is the preset of its answer. With
// rt_errMode_immediately_end_process the caller ends the batch itself.
void THARTNetwork::SingleErrorReport(const QString &text, TRetryErrorMode mode)
{
    TRetryErrorMode answer = mode;
    const bool handled = bool(OnOneDeviceCMDError);
    FSingleDeferRequestTicket = 0;
    FSingleEarlyAnswerGiven = false;
    if (handled) {
        FSingleInErrorEvent = true;
        OnOneDeviceCMDError(this, text, FLastCmdDeviceIndex, answer);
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
        SingleEnd(true);
        return;
    }
    if (deferred != 0) {
        // Parked: nothing is on the line, and the cancel watchdog does not run while a
        // person thinks.
        StopWatchdog();
        FSingleAwaitedAnswerTicket = deferred;
        return;
    }
    SingleApplyErrorAnswer(answer);
}

uint64_t THARTNetwork::DeferOneDeviceCMDErrorAnswer()
{
    if (!FSingleInErrorEvent)
        return 0;
    if (FSingleDeferRequestTicket == 0)
        FSingleDeferRequestTicket = ++FSingleAnswerTickets;
    return FSingleDeferRequestTicket;
}

bool THARTNetwork::AnswerOneDeviceCMDError(uint64_t ticket, TRetryErrorMode answer)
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
        SingleEndCancel();
        return true;
    }
    SingleApplyErrorAnswer(answer);
    return true;
}

void THARTNetwork::SingleApplyErrorAnswer(TRetryErrorMode answer)
{
    const bool resend = answer == rt_errMode_Retry || answer == rt_errMode_RetryClearRetryNumber;
    if (resend && TransportIsDead()) {
        SingleEnd(true);
        return;
    }
    switch (answer) {
    case rt_errMode_Retry: SingleReSend(); break;
    case rt_errMode_Next:
        ++FSingleRefusedItems;
        SingleAdvance();
        break;
    case rt_errMode_RetryClearRetryNumber:
        FComEngine->ClearReSendLastFrameNum();
        SingleReSend();
        break;
    default: SingleEnd(true); break;
    }
}

void THARTNetwork::SingleNoAnswer(const QString &text)
{
    // A held-back end: the remote-mode cancel went unanswered through the transport's retries.
    if (SingleEndHeldBack() || !FOneDeviceCmdInProgress)
        return;
    FSingleLastCMDNoAnswerError = true;
    if (FComEngine->GetReSendLastFrameNum() < FMaxReSendRetryNum) {
        if (FOneDeviceCmdCancelRequest)
            SingleEndCancel();
        else
            SingleReSend();
        return;
    }
    SingleErrorReport(text, rt_errMode_EndError);
}

void THARTNetwork::SingleTransportError(const QString &text)
{
    if (SingleEndHeldBack() || !FOneDeviceCmdInProgress)
        return;
    if (TransportIsDead()) {
        // Nothing can be sent again: the window hears it and the batch ends.
        SingleErrorReport(text, rt_errMode_immediately_end_process);
        SingleEnd(true);
        return;
    }
    SingleErrorReport(text, rt_errMode_EndError);
}

void THARTNetwork::SingleSendError(const QString &text)
{
    if (SingleEndHeldBack() || !FOneDeviceCmdInProgress)
        return;
    SingleErrorReport(text, rt_errMode_immediately_end_process);
    SingleEnd(true);
}

// The exchange that ended was the remote-mode cancel sent at the batch's end: the end it
// held back is told now.
bool THARTNetwork::SingleEndHeldBack()
{
    if (FSinglePendingEnd == spe_None)
        return false;
    SingleFinishPendingEnd();
    return true;
}

// --- advancing and ending ---------------------------------------------------------------

void THARTNetwork::SingleAdvance()
{
    THART_Generic *dev = GetDevice(FLastCmdDeviceIndex);
    if (!dev) {
        SingleEnd(true);
        return;
    }
    if (OnOneDeviceCMDProgress)
        OnOneDeviceCMDProgress(this, false, FLastCmdDeviceIndex, FAktCmdBatchCommandNum, FAktCmdBatchIndexNum,
                               dev->CmdReceived(), dev->HARTErrorStr());
    if (!FOneDeviceCmdInProgress)
        return; // the window ended the batch from the progress event
    const auto &list = dev->BatchList();
    if (batchcmdindex >= 0 && batchcmdindex < int32_t(list.size())) {
        const TBatchListItem item = list[size_t(batchcmdindex)];
        if (item.IndexFnc && item.IndexFnc() != 255) {
            if (!IsParamStatus(FSystemStatus))
                ++FAktCmdBatchCommandNum;
            ++FAktCmdBatchIndexNum;
            SingleQueryAndSend();
            return;
        }
    }
    ++batchcmdindex;
    if (!SettleOnQueryStep(true)) {
        SingleEnd(false);
        return;
    }
    ++FAktCmdBatchIndexNum;
    SingleQueryAndSend();
}

bool THARTNetwork::SendRemoteModeCancelIfNeeded(bool error)
{
    THART_Generic *dev = GetDevice(FLastCmdDeviceIndex);
    IQorDeviceNetworkSupport *qor = dev ? QorSupport(dev) : nullptr;
    if (!error || !qor || dev->DeviceIdentData().FactoryID() != OwnFactoryID)
        return false;
    if (!qor->RemoteModeEntered() || FSingleLastCMDNoAnswerError || TransportIsDead())
        return false;
    if (!qor->BuildRemoteModeCancel())
        return false;
    AddLog("STX", QStringLiteral("Sending... Device: ") + DeviceLabel(dev) + Fmt(" - Cmd: %d ", dev->CmdTransmitted()));
    SendFrameOf(*FComEngine, *dev);
    return true;
}

// Ends the batch. A maker device left in remote mode is first sent its remote-mode cancel;
// the end is told only when that exchange is over (answered, unanswered after the
// transport's retries, or failed), so nothing started from the end event can take the
// cancel's answer for its own. Until then the batch counts as running and no other process
// starts. The transport bounds that exchange, so the cancel watchdog is not needed for it.
void THARTNetwork::SingleEnd(bool error)
{
    if (!FOneDeviceCmdInProgress || FSinglePendingEnd != spe_None)
        return;
    THART_Generic *dev = GetDevice(FLastCmdDeviceIndex);
    if (dev && !FAutoRepeatTimerModeAktiv)
        dev->ClearBatchList();
    FSingleAwaitedAnswerTicket = 0;
    if (SendRemoteModeCancelIfNeeded(error)) {
        FSinglePendingEnd = error ? spe_EndError : spe_End;
        StopWatchdog();
        return;
    }
    SingleFinishEnd(error);
}

// The flags and the status are settled before the end event, so a window may start its
// next batch from inside the event.
void THARTNetwork::SingleFinishEnd(bool error)
{
    FSinglePendingEnd = spe_None;
    FOneDeviceCmdInProgress = false;
    FSingleAwaitedAnswerTicket = 0;
    if (FSystemStatus == FSingleBatchStatus)
        SetSystemStatus(sys_stat_IDLE);
    StopWatchdog();
    const int32_t refused = FSingleRefusedItems;
    if (refused > 0)
        AddWarning("SYS", Fmt("Batch ended, %d item(s) refused by the device!", refused));
    if (OnOneDeviceCMDEnd)
        OnOneDeviceCMDEnd(this, error, refused);
    if (error)
        StopAutoTimerRepeatMode();
    else
        AutoRepeatArmNext();
}

void THARTNetwork::SingleEndCancel()
{
    if (FSinglePendingEnd != spe_None) {
        // Forced while the remote-mode cancel is out: its answer is no longer waited for.
        FComEngine->LastFrameDiscard();
        SingleFinishPendingEnd();
        return;
    }
    THART_Generic *dev = GetDevice(FLastCmdDeviceIndex);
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
    SingleFinishEndCancel(wasRunning);
}

void THARTNetwork::SingleFinishEndCancel(bool wasRunning)
{
    FSinglePendingEnd = spe_None;
    FOneDeviceCmdInProgress = false;
    FSingleAwaitedAnswerTicket = 0;
    FOneDivceCmdCancelProgress = true;
    FOneDeviceCmdCancelRequest = false;
    if (FSystemStatus != sys_stat_IDLE)
        SetSystemStatus(sys_stat_IDLE);
    StopWatchdog();
    if (wasRunning && OnOndeDeviceCMDEndCancel)
        OnOndeDeviceCMDEndCancel(this, FLastCmdDeviceIndex, FAktCmdBatchCommandNum, FAktCmdBatchIndexNum);
    StopAutoTimerRepeatMode();
}

void THARTNetwork::SingleFinishPendingEnd()
{
    switch (std::exchange(FSinglePendingEnd, spe_None)) {
    case spe_None: break;
    case spe_End: SingleFinishEnd(false); break;
    case spe_EndError: SingleFinishEnd(true); break;
    case spe_Cancel: SingleFinishEndCancel(true); break;
    }
}

void THARTNetwork::CancelSingleBatch()
{
    if (FSinglePendingEnd != spe_None)
        return; // already ending; only the remote-mode cancel's exchange is left
    if (!FOneDeviceCmdInProgress) {
        if (FAutoRepeatTimerModeAktiv)
            StopAutoTimerRepeatMode();
        return;
    }
    if (FSingleAwaitedAnswerTicket != 0) {
        // Waiting for the user's answer: nothing is on the line to finish first.
        FSingleAwaitedAnswerTicket = 0;
        SingleEndCancel();
        return;
    }
    FOneDeviceCmdCancelRequest = true;
    StartWatchdog();
}

// --- auto-repeat ------------------------------------------------------------------------

bool THARTNetwork::StartSingleBatchCommandListAutoTimerRepeatMode(int index, uint32_t AutoRepeatTimeInSec,
                                                                 TSystemStatus sys_status)
{
    if (FAutoRepeatTimerModeAktiv)
        return false;
    if (!GetDevice(index) || FDetectInProgress || FBatchInProgress || FPollingInProgress || FOneDeviceCmdInProgress)
        return false;
    RecordingSuspendBackground();
    FAutoRepeatTimerTimeValue = int32_t(std::min<uint32_t>(AutoRepeatTimeInSec, 0x7FFFFFFF));
    FAktRepeatTimerTimeValue = FAutoRepeatTimerTimeValue;
    FAutoRepeatTimerDevIndex = index;
    FAutoRepeatTimerDevSysStat = sys_status;
    FAutoRepeatTimerModeAktiv = true;
    FAutoRepeatTimerStateIndex = 1;
    AutoRepeatProgress();
    if (!RunSingleBatch(index, sys_status)) {
        StopAutoTimerRepeatMode();
        return false;
    }
    return true;
}

void THARTNetwork::AutoRepeatProgress()
{
    if (OnRepeatTimerProgress)
        OnRepeatTimerProgress(this, FAktRepeatTimerTimeValue, FAutoRepeatTimerStateIndex);
}

void THARTNetwork::AutoRepeatArmNext()
{
    if (!FAutoRepeatTimerModeAktiv || FSystemStatus != sys_stat_IDLE || FAutoRepeatTimer->IsActive())
        return;
    FAktRepeatTimerTimeValue = FAutoRepeatTimerTimeValue;
    FAutoRepeatTimerStateIndex = 2;
    FAutoRepeatTimer->Start(int(FAutoRepeatTickMs));
    SetSystemStatus(sys_stat_IDLE_BUT_AutoRepeatTimerActive);
    AutoRepeatProgress();
}

void THARTNetwork::AutoRepeatTick()
{
    if (!FAutoRepeatTimerModeAktiv)
        return;
    FAktRepeatTimerTimeValue = std::max(0, FAktRepeatTimerTimeValue - 1);
    FAutoRepeatTimerStateIndex = 3;
    AutoRepeatProgress();
    if (FAktRepeatTimerTimeValue > 0) {
        FAutoRepeatTimer->Start(int(FAutoRepeatTickMs));
        return;
    }
    FAutoRepeatTimer->Stop();
    FAutoRepeatTimerStateIndex = 4;
    AutoRepeatProgress();
    if (FSystemStatus == sys_stat_IDLE_BUT_AutoRepeatTimerActive)
        SetSystemStatus(sys_stat_IDLE);
    if (!RunSingleBatch(FAutoRepeatTimerDevIndex, FAutoRepeatTimerDevSysStat))
        StopAutoTimerRepeatMode();
}

void THARTNetwork::StopAutoTimerRepeatMode()
{
    if (!FAutoRepeatTimerModeAktiv)
        return;
    FAutoRepeatTimerModeAktiv = false;
    // A batch still running empties its list when it ends.
    if (!FOneDeviceCmdInProgress)
        if (THART_Generic *dev = GetDevice(FAutoRepeatTimerDevIndex))
            dev->ClearBatchList();
    FAutoRepeatTimer->Stop();
    FAutoRepeatTimerStateIndex = 0;
    FAktRepeatTimerTimeValue = 0;
    if (FSystemStatus == sys_stat_IDLE_BUT_AutoRepeatTimerActive)
        SetSystemStatus(sys_stat_IDLE);
    AutoRepeatProgress();
}

// --- identification batch over all devices ----------------------------------------------

int THARTNetwork::GetNextMultiBatchDevIndex(int last_dev_index) const
{
    for (int i = last_dev_index < 0 ? 0 : last_dev_index + 1; i < GetDeviceCount(); ++i) {
        const THART_Generic *dev = GetDevice(i);
        if (dev && (dev->DeviceIdentData().DevID() != 0 || dev->DevIDIsPossibleZeroModeOn()))
            return i;
    }
    return -1;
}

int THARTNetwork::EligibleDeviceCount() const
{
    int n = 0;
    for (int i = GetNextMultiBatchDevIndex(-1); i >= 0; i = GetNextMultiBatchDevIndex(i))
        ++n;
    return n;
}

bool THARTNetwork::GetTagsMessage()
{
    StopAutoTimerRepeatMode();
    RecordingStop();
    if (FDetectInProgress || FBatchInProgress || FPollingInProgress || FOneDeviceCmdInProgress)
        return false;
    if (GetDeviceCount() == 0)
        return false;
    FComEngine->SetMaxRetryCount(RetriesOfMultiBatch);
    InstallHandlers(hs_MultiBatch);
    for (int i = 0; i < GetDeviceCount(); ++i)
        GetDevice(i)->ClearBatchList();
    for (int i = GetNextMultiBatchDevIndex(-1); i >= 0; i = GetNextMultiBatchDevIndex(i))
        GetDevice(i)->PrepareIdentBatch();
    const int first = GetNextMultiBatchDevIndex(-1);
    if (first < 0) {
        MultiEnd(true);
        return false;
    }
    FLastCmdDeviceIndex = uint8_t(first);
    batchcmdindex = 0;
    FMultiPosition = 0;
    FMultiTotal = 2 * EligibleDeviceCount();
    FBatchStopRequest = false;
    FBatchInProgress = true;
    SetSystemStatus(sys_stat_GETDevINFO);
    THART_Generic *dev = GetDevice(first);
    const bool built = BuildStepRequest(dev, dev->BatchList()[0]);
    if (OnDevicesBatchCMDStart)
        OnDevicesBatchCMDStart(this, first, FMultiTotal);
    if (!built) {
        MultiRequestNotBuilt();
        return true;
    }
    SendFrameOf(*FComEngine, *dev);
    if (OnDevicesBatchCMDProgress)
        OnDevicesBatchCMDProgress(this, true, first, FMultiTotal, batchcmdindex, FMultiPosition, dev->CmdTransmitted(),
                                  dev->HARTErrorStr());
    return true;
}

void THARTNetwork::MultiQueryAndSend()
{
    THART_Generic *dev = GetDevice(FLastCmdDeviceIndex);
    if (!dev || batchcmdindex >= int32_t(dev->BatchList().size())) {
        MultiEnd(true);
        return;
    }
    if (!BuildStepRequest(dev, dev->BatchList()[size_t(batchcmdindex)])) {
        MultiRequestNotBuilt();
        return;
    }
    SendFrameOf(*FComEngine, *dev);
    if (OnDevicesBatchCMDProgress)
        OnDevicesBatchCMDProgress(this, true, FLastCmdDeviceIndex, FMultiTotal, batchcmdindex, FMultiPosition,
                                  dev->CmdTransmitted(), dev->HARTErrorStr());
}

void THARTNetwork::MultiReceived(const uint8_t *buffer, int count)
{
    if (!FBatchInProgress)
        return;
    THART_Generic *dev = GetDevice(FLastCmdDeviceIndex);
    if (!dev) {
        MultiEnd(true);
        return;
    }
    const TComError a = dev->Process(buffer, count);
    LogResponse(dev, a);
    if (a == cerr_OK) {
        if (OnDeviceChanged)
            OnDeviceChanged(this, dev, FSystemStatus);
    } else if (OnDeviceFrameError) {
        OnDeviceFrameError(this, dev, FSystemStatus);
    }
    if (a == cerr_FRAMEERROR && IsBusyOrCrcLikeError(dev)) {
        if (FComEngine->GetReSendLastFrameNum() < FMaxReSendRetryNum) {
            if (FBatchStopRequest)
                MultiEndCancel();
            else
                FComEngine->ReSendLastFrame();
            return;
        }
        MultiBatchError(QStringLiteral("Error!\r\nHART: ") + dev->LastFrameErrorStr() + QStringLiteral("\r\n")
                            + QStringLiteral("Device : ") + dev->HARTErrorStr(),
                        rt_errMode_End);
        return;
    }
    if (FBatchStopRequest) {
        StopWatchdog();
        bool enabledCancel = FBatchStopRequest;
        if (OnDevicesBatchCMDCancel)
            OnDevicesBatchCMDCancel(this, enabledCancel);
        FBatchStopRequest = enabledCancel;
        if (enabledCancel) {
            MultiEndCancel();
            return;
        }
    }
    if (OnDevicesBatchCMDProgress)
        OnDevicesBatchCMDProgress(this, false, FLastCmdDeviceIndex, FMultiTotal, batchcmdindex, FMultiPosition,
                                  dev->CmdReceived(), dev->HARTErrorStr());
    MultiNextStep(false);
}

void THARTNetwork::MultiNextStep(bool nextDevice)
{
    if (!FBatchInProgress)
        return;
    THART_Generic *dev = GetDevice(FLastCmdDeviceIndex);
    if (!nextDevice && dev && batchcmdindex + 1 < int32_t(dev->BatchList().size())) {
        ++batchcmdindex;
    } else {
        const int next = GetNextMultiBatchDevIndex(FLastCmdDeviceIndex);
        if (next < 0) {
            MultiEnd(false);
            return;
        }
        FLastCmdDeviceIndex = uint8_t(next);
        batchcmdindex = 0;
    }
    ++FMultiPosition;
    MultiQueryAndSend();
}

void THARTNetwork::MultiNoAnswer(const QString &text)
{
    if (!FBatchInProgress)
        return;
    if (FBatchStopRequest) {
        MultiEndCancel();
        return;
    }
    MultiBatchError(QStringLiteral("Error: ") + text + QStringLiteral("\r\n") + Fmt("Device: %d", FLastCmdDeviceIndex),
                    rt_errMode_Retry);
}

void THARTNetwork::MultiTransportError(const QString &text)
{
    if (!FBatchInProgress)
        return;
    AddLog("ERR", QStringLiteral("Error: ") + text + Fmt("(%d device), process end!", FLastCmdDeviceIndex));
    MultiBatchError(QStringLiteral("Error: ") + text, rt_errMode_immediately_end_process);
}

void THARTNetwork::MultiSendError(const QString &text)
{
    if (!FBatchInProgress)
        return;
    const QString msg = QStringLiteral("Fatal error! Error: ") + text;
    AddLog("ERR", msg);
    MultiBatchError(msg, rt_errMode_immediately_end_process);
}

// A step that could not be built ends the batch as a refused send does.
void THARTNetwork::MultiRequestNotBuilt()
{
    const QString msg = QStringLiteral("Fatal error! ") + RequestNotBuiltText;
    AddLog("ERR", msg);
    MultiBatchError(msg, rt_errMode_immediately_end_process);
}

void THARTNetwork::MultiBatchError(const QString &text, TRetryErrorMode mode)
{
    TRetryErrorMode answer = mode;
    const bool handled = bool(OnDevicesBatchCMDError);
    if (handled)
        OnDevicesBatchCMDError(this, text, FLastCmdDeviceIndex, answer);
    if (!FBatchInProgress)
        return;
    if (mode == rt_errMode_immediately_end_process || !handled || TransportIsDead()) {
        MultiEnd(true);
        return;
    }
    switch (answer) {
    case rt_errMode_Retry:
        AddLog("ERR", QStringLiteral("Error: ") + text + Fmt("(%d device), retry...", FLastCmdDeviceIndex));
        FComEngine->ReSendLastFrame();
        break;
    case rt_errMode_Next:
        AddLog("ERR", QStringLiteral("Error: ") + text + Fmt("(%d device), go to next...", FLastCmdDeviceIndex));
        MultiNextStep(true);
        break;
    default: MultiEnd(true); break;
    }
}

void THARTNetwork::MultiEnd(bool error)
{
    for (int i = 0; i < GetDeviceCount(); ++i)
        GetDevice(i)->ClearBatchList();
    RestoreDefaultHandlers();
    FBatchInProgress = false;
    FBatchStopRequest = false;
    batchcmdindex = 0;
    FMultiPosition = 0;
    SetSystemStatus(sys_stat_IDLE);
    StopWatchdog();
    if (OnDevicesBatchCMDEnd)
        OnDevicesBatchCMDEnd(this, error);
}

void THARTNetwork::MultiEndCancel()
{
    const int32_t dev = FLastCmdDeviceIndex;
    const int32_t step = batchcmdindex;
    for (int i = 0; i < GetDeviceCount(); ++i)
        GetDevice(i)->ClearBatchList();
    RestoreDefaultHandlers();
    FBatchInProgress = false;
    FBatchStopRequest = false;
    batchcmdindex = 0;
    FMultiPosition = 0;
    SetSystemStatus(sys_stat_IDLE);
    StopWatchdog();
    if (OnDevicesBatchCMDEndCancel)
        OnDevicesBatchCMDEndCancel(this, dev, step, 2 * GetDeviceCount());
}

void THARTNetwork::CancelMultiBatchProgress()
{
    if (!FBatchInProgress)
        return;
    FBatchStopRequest = true;
    StartWatchdog();
}

} // namespace orvex
