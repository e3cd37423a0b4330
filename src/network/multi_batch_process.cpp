// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/multi_batch_process.h"

#include "base/format.h"
#include "hart/hart_generic.h"
#include "transport/hart_link.h"

namespace orvex {

namespace {
// Retry count set on the engine for the identification batch.
constexpr uint8_t RetriesOfMultiBatch = 1;
} // namespace

bool TMultiBatchProcess::Start()
{
    THARTNetwork &net = Net();
    Engine().SetMaxRetryCount(RetriesOfMultiBatch);
    // Every device's batch list is cleared first. Only eligible devices then get an identification
    // batch, so an ineligible device has an empty list.
    for (int i = 0; i < net.GetDeviceCount(); ++i)
        net.GetDevice(i)->ClearBatchList();
    int eligible = 0;
    for (int i = net.GetNextMultiBatchDevIndex(-1); i >= 0; i = net.GetNextMultiBatchDevIndex(i)) {
        net.GetDevice(i)->PrepareIdentBatch();
        ++eligible;
    }
    const int first = net.GetNextMultiBatchDevIndex(-1);
    if (first < 0) {
        // With no eligible device, End(true) fires the end event and Start returns false.
        End(true);
        return false;
    }
    FLastCmdDeviceIndex = uint8_t(first);
    batchcmdindex = 0;
    FMultiPosition = 0;
    // Two steps are counted per eligible device. Example: 3 eligible devices give 6.
    FMultiTotal = 2 * eligible;
    FBatchStopRequest = false;
    FBatchInProgress = true;
    net.SetSystemStatus(sys_stat_GETDevINFO);
    THART_Generic *dev = net.GetDevice(first);
    const bool built = BuildStepRequest(dev, dev->BatchList()[0]);
    // The start event fires before the first send, even when the first request could not be built.
    if (net.OnDevicesBatchCMDStart)
        net.OnDevicesBatchCMDStart(&net, first, FMultiTotal);
    if (!built) {
        // A request that could not be built ends the batch, yet Start still returns true.
        RequestNotBuilt();
        return true;
    }
    SendFrameOf(*dev);
    Progress(true);
    return true;
}

void TMultiBatchProcess::Progress(bool request)
{
    THARTNetwork &net = Net();
    const THART_Generic *dev = net.GetDevice(FLastCmdDeviceIndex);
    // A request reports the transmitted command, and an answer reports the received one. There is
    // no event for a missing device.
    if (dev && net.OnDevicesBatchCMDProgress)
        net.OnDevicesBatchCMDProgress(&net, request, FLastCmdDeviceIndex, FMultiTotal, batchcmdindex, FMultiPosition,
                                      request ? dev->CmdTransmitted() : dev->CmdReceived(), dev->HARTErrorStr());
}

void TMultiBatchProcess::QueryAndSend()
{
    THART_Generic *dev = Net().GetDevice(FLastCmdDeviceIndex);
    // A command index past the device's list ends the batch with an error.
    if (!dev || batchcmdindex >= int32_t(dev->BatchList().size())) {
        End(true);
        return;
    }
    if (!BuildStepRequest(dev, dev->BatchList()[size_t(batchcmdindex)])) {
        RequestNotBuilt();
        return;
    }
    SendFrameOf(*dev);
    Progress(true);
}

void TMultiBatchProcess::AnswerReceived(const uint8_t *buffer, int count)
{
    // Answers that arrive after the batch ended are ignored.
    if (!FBatchInProgress)
        return;
    THARTNetwork &net = Net();
    THART_Generic *dev = net.GetDevice(FLastCmdDeviceIndex);
    if (!dev) {
        End(true);
        return;
    }
    const TComError a = dev->Process(buffer, count);
    LogResponse(dev, a);
    if (a == cerr_OK) {
        if (net.OnDeviceChanged)
            net.OnDeviceChanged(&net, dev, net.GetSystemStatus());
    } else if (net.OnDeviceFrameError) {
        net.OnDeviceFrameError(&net, dev, net.GetSystemStatus());
    }
    // Busy or CRC-like frame errors resend the last frame until MaxReSendRetryNum is reached,
    // unless a cancel is pending. After the limit, BatchError ends the batch. Any other result,
    // other frame errors included, moves on to the next step.
    if (a == cerr_FRAMEERROR && IsBusyOrCrcLikeError(*dev)) {
        if (Engine().GetReSendLastFrameNum() < net.MaxReSendRetryNum()) {
            if (FBatchStopRequest)
                EndCancel();
            else
                Engine().ReSendLastFrame();
            return;
        }
        BatchError(QStringLiteral("Error!\r\nHART: ") + dev->LastFrameErrorStr() + QStringLiteral("\r\n")
                       + QStringLiteral("Device : ") + dev->HARTErrorStr(),
                   rt_errMode_End);
        return;
    }
    if (FBatchStopRequest) {
        // The handler may clear enabledCancel to refuse the cancel. Polling then goes on, but the
        // watchdog has already been stopped.
        StopWatchdog();
        bool enabledCancel = FBatchStopRequest;
        if (net.OnDevicesBatchCMDCancel)
            net.OnDevicesBatchCMDCancel(&net, enabledCancel);
        FBatchStopRequest = enabledCancel;
        if (enabledCancel) {
            EndCancel();
            return;
        }
    }
    Progress(false);
    NextStep(false);
}

void TMultiBatchProcess::NextStep(bool nextDevice)
{
    if (!FBatchInProgress)
        return;
    THARTNetwork &net = Net();
    THART_Generic *dev = net.GetDevice(FLastCmdDeviceIndex);
    // Moves to the device's next command, or to the first command of the next eligible device.
    // When no device is left, End(false) reports success. Example: after command 1 of a
    // two-command batch, the next device's command 0 follows.
    if (!nextDevice && dev && batchcmdindex + 1 < int32_t(dev->BatchList().size())) {
        ++batchcmdindex;
    } else {
        const int next = net.GetNextMultiBatchDevIndex(FLastCmdDeviceIndex);
        if (next < 0) {
            End(false);
            return;
        }
        FLastCmdDeviceIndex = uint8_t(next);
        batchcmdindex = 0;
    }
    ++FMultiPosition;
    QueryAndSend();
}

void TMultiBatchProcess::NoAnswer(const QString &text)
{
    if (!FBatchInProgress)
        return;
    // A pending cancel turns a missing answer into a cancelled end.
    if (FBatchStopRequest) {
        EndCancel();
        return;
    }
    // The default answer is a retry; the handler may choose otherwise.
    BatchError(WithErrorPrefix(text) + QStringLiteral("\r\n") + Fmt("Device: %d", FLastCmdDeviceIndex),
               rt_errMode_Retry);
}

void TMultiBatchProcess::TransportError(const QString &text, TComFailureKind)
{
    if (!FBatchInProgress)
        return;
    const QString msg = WithErrorPrefix(text);
    // Transport errors always end the batch at once.
    AddLog("ERR", msg + Fmt("(%d device), process end!", FLastCmdDeviceIndex));
    BatchError(msg, rt_errMode_immediately_end_process);
}

void TMultiBatchProcess::SendError(const QString &text, TComFailureKind)
{
    if (!FBatchInProgress)
        return;
    const QString msg = QStringLiteral("Fatal error! ") + WithErrorPrefix(text);
    AddLog("ERR", msg);
    BatchError(msg, rt_errMode_immediately_end_process);
}

// A step that could not be built ends the batch as a refused send does.
void TMultiBatchProcess::RequestNotBuilt()
{
    const QString msg = QStringLiteral("Fatal error! ") + THARTNetwork::RequestNotBuiltText;
    AddLog("ERR", msg);
    BatchError(msg, rt_errMode_immediately_end_process);
}

void TMultiBatchProcess::BatchError(const QString &text, TRetryErrorMode mode)
{
    THARTNetwork &net = Net();
    TRetryErrorMode answer = mode;
    // The handler gets the default mode in answer and may change it. Without a handler, the batch
    // ends.
    const bool handled = bool(net.OnDevicesBatchCMDError);
    if (handled)
        net.OnDevicesBatchCMDError(&net, text, FLastCmdDeviceIndex, answer);
    // The handler may already have ended the batch.
    if (!FBatchInProgress)
        return;
    // Immediate-end mode, a missing handler or a dead transport ends the batch whatever the
    // answer.
    if (mode == rt_errMode_immediately_end_process || !handled || TransportIsDead()) {
        End(true);
        return;
    }
    switch (answer) {
    case rt_errMode_Retry:
        AddLog("ERR", WithErrorPrefix(text) + Fmt("(%d device), retry...", FLastCmdDeviceIndex));
        Engine().ReSendLastFrame();
        break;
    case rt_errMode_Next:
        AddLog("ERR", WithErrorPrefix(text) + Fmt("(%d device), go to next...", FLastCmdDeviceIndex));
        // Next skips the rest of the current device's batch.
        NextStep(true);
        break;
    default: End(true); break;
    }
}

// Both ends leave the devices' lists empty and the network idle before their event.
void TMultiBatchProcess::Settle()
{
    THARTNetwork &net = Net();
    for (int i = 0; i < net.GetDeviceCount(); ++i)
        net.GetDevice(i)->ClearBatchList();
    FBatchInProgress = false;
    FBatchStopRequest = false;
    batchcmdindex = 0;
    FMultiPosition = 0;
    // Finished runs before the status goes back to idle.
    Finished();
    net.SetSystemStatus(sys_stat_IDLE);
    StopWatchdog();
}

void TMultiBatchProcess::End(bool error)
{
    THARTNetwork &net = Net();
    Settle();
    if (net.OnDevicesBatchCMDEnd)
        net.OnDevicesBatchCMDEnd(&net, error);
}

void TMultiBatchProcess::EndCancel()
{
    THARTNetwork &net = Net();
    // Captured before Settle resets them. The reported total is twice the whole device count.
    const int32_t dev = FLastCmdDeviceIndex;
    const int32_t step = batchcmdindex;
    Settle();
    if (net.OnDevicesBatchCMDEndCancel)
        net.OnDevicesBatchCMDEndCancel(&net, dev, step, 2 * net.GetDeviceCount());
}

void TMultiBatchProcess::Cancel()
{
    if (!FBatchInProgress)
        return;
    // Only a flag and the watchdog are set. The batch ends when the next answer or missing answer
    // is handled.
    FBatchStopRequest = true;
    StartWatchdog();
}

} // namespace orvex
