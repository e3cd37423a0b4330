// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/polling_process.h"

#include "base/format.h"
#include "hart/hart_generic.h"
#include "hart/meas_block.h"
#include "network/device_slot.h"
#include "network/polling_list.h"
#include "transport/hart_link.h"
#include "transport/engine_clock.h"

#include <algorithm>

namespace orvex {

namespace {

// Counts how deeply answer handlers are nested for as long as a scope lasts. StopRequest reads
// FPollingHandlerDepth to decide whether to end at once or defer the end.
struct DepthScope {
    explicit DepthScope(int &depth) : m_depth(depth) { ++m_depth; }
    ~DepthScope() { --m_depth; }
    int &m_depth;
};

// Formats seconds as H:MM:SS, with negative values shown as zero. For example, 3725 gives 1:02:05.
QString DurationText(int32_t seconds)
{
    const int32_t s = std::max(0, seconds);
    return Fmt("%d:%0.2d:%0.2d", s / 3600, (s / 60) % 60, s % 60);
}

} // namespace

TPollingProcess::TPollingProcess(THARTNetwork &network, const TPollingOptions &options, const TPollingLimits &limits,
                                 bool oneCycle)
    : TNetworkProcess(network), FOptions(options), FLimits(limits), FPollingStartOneCycleMode(oneCycle)
{
    // The max-time timer exists from construction, so StopLimitTimer and Abandon can stop it at
    // any time. Each of its timeouts drives one LimitTick.
    FPollingMaxTimeTimer = Clock().CreateTimer("polling max time");
    FPollingMaxTimeTimer->OnTimeout = [this] { LimitTick(); };
}

TPollingProcess::~TPollingProcess() = default;

// --- starting ---------------------------------------------------------------------------

bool TPollingProcess::Start()
{
    THARTNetwork &net = Net();
    FPollingCancelRequest = false;
    FPollingPauseRequest = false;
    FPollingIsPaused = false;
    FPaused_DevIndex = FPaused_PollingIndex = FPaused_PollingCmdIndex = -1;
    // Start refuses when there is nothing to poll: there is no measurement or trend window and
    // no-window mode is off.
    if (net.MeasWindowNumbers() == 0 && net.TrendWindowNumbers() == 0 && !net.PollingNoWindowModeEnabled())
        return false;
    // In window mode the list is rebuilt from the windows on every start. In no-window mode the
    // existing list is polled as it is, and End keeps it.
    if (!net.PollingNoWindowModeEnabled())
        net.RebuildPollingListFromWindows();
    std::vector<TPollingListItem> &list = net.PollingListItems();
    int first = -1;
    // Each item is unmarked for deletion and prepared, and first records the first item that
    // PreparePollingItem accepts. If none is accepted, Start returns false before any timer,
    // status or retry setting changes.
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].fItem_del = false;
        if (net.PreparePollingItem(list[i]) && first < 0)
            first = int(i);
    }
    if (first < 0)
        return false;

    RecordingSuspendBackground();
    // The retry count comes from the error threshold clamped to 0..9, so 15 gives 9 and -1 gives
    // 0. End sets it back to 1.
    Engine().SetMaxRetryCount(uint8_t(std::clamp(FOptions.ErrorDevThreshold, 0, 9)));
    FPollingTimerWaitNCMDTime = Clock().CreateTimer("polling wait next command");
    FPollingTimerWaitNDevTime = Clock().CreateTimer("polling wait next device");
    FPollingTimerWaitNCycleTime = Clock().CreateTimer("polling wait next cycle");
    FPollingStopReason = per_User;
    FPollingSkipCurrentItem = false;

    // Polling begins at the first accepted item's device, at command index 0, with the request
    // built from batch entry 0.
    FLastPollingIndex = first;
    FPollingDeviceIndex = list[size_t(first)].fDev_index;
    FPollingCmdIndex = 0;
    THART_Generic *dev = net.GetDevice(FPollingDeviceIndex);
    const bool built = BuildStepRequest(dev, dev->BatchList()[0]);

    // The start log names the limit in force. The user timer takes precedence, and the global
    // timer is mentioned only when part of it is already used up, that is when its remaining value
    // is below its setting.
    if (FLimits.UserMaxTimerModeEnabled)
        AddLog("SYS", QStringLiteral("Start polling... (User Max timer is active! Remaining time: ")
                          + DurationText(int32_t(FLimits.UserMaxTimerValue)) + QLatin1Char(')'));
    else if (FLimits.GlobalMaxTimerModeEnabled
             && FLimits.AktGlobalMaxTimerValue < int32_t(FLimits.GlobalMaxTimerValue))
        AddLog("SYS", QStringLiteral("Start polling... (Max timer is active! Remaining time: ")
                          + DurationText(FLimits.AktGlobalMaxTimerValue) + QLatin1Char(')'));
    else
        AddLog("SYS", QStringLiteral("Start polling..."));

    const int32_t items = int32_t(list.size());
    FPollingInProgress = true;
    CallLinks(&THARTNetworkEventLinks::FOnPollingStart, items);
    if (net.OnPollingDevicesStart)
        net.OnPollingDevicesStart(&net, items);
    net.SetSystemStatus(sys_stat_NetworkPolling);
    ProgressCurrent(pps_Waiting);
    // FPollingInProgress is already true here, so SendError passes its guard and ends polling with
    // per_Error. Start still returns true because polling did begin.
    if (!built) {
        // Ends like a refused send.
        SendError(THARTNetwork::RequestNotBuiltText, cfk_EmptyFrame);
        return true;
    }
    SendDeviceFrame(*dev);
    // The item is looked up again by index rather than held across the send, and the transmitted
    // command is marked as queried.
    if (TPollingListItem *item = CurrentItem())
        item->SetQweryParancs(dev->CmdTransmitted());
    // The limit timer starts only after the first frame has gone out. A start whose first request
    // could not be built never arms it.
    StartLimitTimer();
    return true;
}

// --- the current item -------------------------------------------------------------------

TPollingListItem *TPollingProcess::CurrentItem()
{
    std::vector<TPollingListItem> &list = Net().PollingListItems();
    // Returns null when the stored index lies outside the list, for example after the list shrank.
    // Callers either end polling with an error or skip the step.
    if (FLastPollingIndex < 0 || FLastPollingIndex >= int32_t(list.size()))
        return nullptr;
    return &list[size_t(FLastPollingIndex)];
}

THART_Generic *TPollingProcess::CurrentDevice() const { return Net().GetDevice(FPollingDeviceIndex); }

void TPollingProcess::Progress(int32_t devIndex, int32_t cmdIndex, int32_t state)
{
    THARTNetwork &net = Net();
    // Keeps the state for ProgressState, then informs the event links and the network's callback
    // in that order.
    FLastPollingState = uint32_t(state);
    CallLinks(&THARTNetworkEventLinks::FOnPollingProgress, devIndex, cmdIndex, state);
    if (net.OnPollingDeviceProgress)
        net.OnPollingDeviceProgress(&net, devIndex, cmdIndex, state);
}

void TPollingProcess::ProgressCurrent(int32_t state) { Progress(FPollingDeviceIndex, FPollingCmdIndex, state); }

void TPollingProcess::SendDeviceFrame(THART_Generic &dev)
{
    dev.IncTxCount();
    AddLog("STX", QStringLiteral("Sending... Device: ") + DeviceLabel(&dev) + Fmt(" - Cmd: %d ", dev.CmdTransmitted()));
    SendFrameOf(dev);
}

void TPollingProcess::SendCurrent()
{
    // A step may arrive from a wait timer or from Resume after polling has ended; it is then
    // ignored.
    if (!FPollingInProgress)
        return;
    THART_Generic *dev = CurrentDevice();
    TPollingListItem *item = CurrentItem();
    if (!dev || !item) {
        End(per_Error);
        return;
    }
    // A step that cannot be built ends polling as a refused send does; counting it as a
    // device error instead would go round the list without ever waiting for the line.
    if (FPollingCmdIndex >= dev->BatchList().size() || !BuildStepRequest(dev, dev->BatchList()[FPollingCmdIndex])) {
        SendError(THARTNetwork::RequestNotBuiltText, cfk_EmptyFrame);
        return;
    }
    SendDeviceFrame(*dev);
    // The item is fetched again instead of reusing item. A list that changed meanwhile then yields
    // the item at the current index, or nothing.
    if ((item = CurrentItem()))
        item->SetQweryParancs(dev->CmdTransmitted());
}

void TPollingProcess::WaitThen(EngineTimer *timer, uint32_t ms, int32_t state, std::function<void()> then)
{
    // With time management off, a zero wait, or no timer, the continuation runs at once, inside
    // the caller's stack.
    if (!FOptions.TimeManagementOn || ms == 0 || !timer) {
        then();
        return;
    }
    // During a wait, the command-index argument of the progress event carries the wait length in
    // milliseconds.
    Progress(FPollingDeviceIndex, int32_t(ms), state);
    // The timeout handler is replaced on every wait. A continuation that fires after polling ended
    // or paused is dropped, so Resume has to restart the step itself.
    timer->OnTimeout = [this, then] {
        if (FPollingInProgress && !FPollingIsPaused)
            then();
    };
    timer->Start(int(ms));
}

// --- answers ----------------------------------------------------------------------------

void TPollingProcess::AnswerReceived(const uint8_t *buffer, int count)
{
    // The depth is held for the whole handler. A stop asked for from events raised inside it is
    // therefore deferred as a cancel request instead of ending polling midway.
    DepthScope scope(FPollingHandlerDepth);
    if (!FPollingInProgress)
        return;
    THARTNetwork &net = Net();
    THART_Generic *dev = CurrentDevice();
    if (!dev || !CurrentItem()) {
        End(per_Error);
        return;
    }
    const int32_t devIndex = FPollingDeviceIndex;
    dev->IncRxCount();
    const TComError a = dev->Process(buffer, count);
    LogResponse(dev, a);
    // The command is read after Process, so the state recorded belongs to the command the device
    // reports as transmitted.
    const uint16_t cmd = dev->CmdTransmitted();
    if (a == cerr_OK) {
        TPollingListItem *item = CurrentItem();
        // Each good answer lowers the error count by one. Error mode clears, and
        // NoMorePollingError fires once, only when the count is back at 0: a count of 2 needs two
        // good answers.
        item->DecErrorDB();
        if (item->fErr_db == 0 && item->fErr_ModOn) {
            item->ClearErrorStateOk();
            CallLinks(&THARTNetworkEventLinks::FOnNoMorePollingError, devIndex);
            if (net.OnPollingDeviceNoMoreError)
                net.OnPollingDeviceNoMoreError(&net, devIndex);
        }
        // The item is fetched again after the callbacks above.
        if ((item = CurrentItem()))
            item->SetOkParancsAnswered(cmd);
        ProgressCurrent(pps_Answered);
        if (TNetworkDeviceSlot *slot = net.GetDevice_(devIndex))
            slot->RefreshMeasWindowFields();
        if (net.OnDeviceChanged)
            net.OnDeviceChanged(&net, dev, net.GetSystemStatus());
    } else {
        if (TPollingListItem *item = CurrentItem())
            item->SetOkParancsAnsweredButError(cmd);
        ProgressCurrent(pps_AnsweredError);
        if (net.OnDeviceFrameError)
            net.OnDeviceFrameError(&net, dev, net.GetSystemStatus());
        const QString msg = QStringLiteral("Error: \r\nHART: ") + dev->HARTErrorStr() + QStringLiteral("\r\n")
            + QStringLiteral(" ") + dev->LastFrameErrorStr();
        const THART_FRAMERROR ferr = dev->GetLastFrameError();
        TPollingListItem *item = CurrentItem();
        // Only CRC and length frame errors go through the threshold. A slave error is recorded as
        // answered-with-error but raises nothing, and any other failure is raised at once.
        if (a == cerr_FRAMEERROR && (ferr == hferr_CRC || ferr == hferr_LEN)) {
            if (item)
                CountError(*item, msg);
        } else if (a != cerr_SLAVEERROR) {
            RaiseError(msg, devIndex);
        }
    }
    // Both outcomes go on to the device's next command, unlike a missing answer, which skips the
    // rest of the device.
    Continue(false);
}

void TPollingProcess::CountError(TPollingListItem &item, const QString &msg)
{
    // A threshold of 0 raises every error. Otherwise the count grows silently until it exceeds the
    // threshold, and it stops growing once errors are raised. With threshold 2 and a count of 0,
    // three errors take the count to 3 silently, and the fourth is raised.
    const int32_t threshold = Net().PollingErrorNumThreshold();
    if (item.fErr_db > threshold || threshold == 0)
        RaiseError(msg, item.fDev_index);
    else
        item.IncErrorDB();
}

void TPollingProcess::RaiseError(const QString &msg, int32_t devIndex)
{
    THARTNetwork &net = Net();
    CallLinks(&THARTNetworkEventLinks::FOnPollingError, msg, devIndex);
    if (net.OnPollingDeviceError)
        net.OnPollingDeviceError(&net, msg, devIndex);
}

void TPollingProcess::NoAnswer(const QString &text)
{
    DepthScope scope(FPollingHandlerDepth);
    if (!FPollingInProgress)
        return;
    THART_Generic *dev = CurrentDevice();
    TPollingListItem *item = CurrentItem();
    if (!dev || !item) {
        End(per_Error);
        return;
    }
    item->SetErrorParancsNotAnswered(dev->CmdTransmitted());
    ProgressCurrent(pps_NoAnswer);
    if ((item = CurrentItem()))
        CountError(*item, WithErrorPrefix(text));
    // The device's remaining commands are skipped in this pass.
    Continue(true);
}

void TPollingProcess::TransportError(const QString &text, TComFailureKind)
{
    DepthScope scope(FPollingHandlerDepth);
    if (!FPollingInProgress)
        return;
    // A dead transport ends polling outright. Otherwise the error is counted like a missing
    // answer, but polling continues with the device's next command.
    if (TransportIsDead()) {
        ProgressCurrent(pps_TransportError);
        RaiseError(WithErrorPrefix(text), FPollingDeviceIndex);
        End(per_Error);
        return;
    }
    THART_Generic *dev = CurrentDevice();
    if (TPollingListItem *item = CurrentItem(); item && dev)
        item->SetErrorParancsNotAnswered(dev->CmdTransmitted());
    ProgressCurrent(pps_TransportError);
    if (TPollingListItem *item = CurrentItem())
        CountError(*item, WithErrorPrefix(text));
    Continue(false);
}

void TPollingProcess::SendError(const QString &text, TComFailureKind)
{
    if (!FPollingInProgress)
        return;
    // A refused send is never counted against the threshold; it always raises the error and ends
    // polling.
    ProgressCurrent(pps_TransportError);
    RaiseError(text, FPollingDeviceIndex);
    End(per_Error);
}

void TPollingProcess::TransportStateChanged(TComState state)
{
    if (!FPollingInProgress)
        return;
    switch (state) {
    // Only these three transport states map to progress states; all other states are ignored.
    case cst_WAIT: ProgressCurrent(pps_Waiting); break;
    case cst_RX: ProgressCurrent(pps_Receiving); break;
    case cst_TIMEDOUT: ProgressCurrent(pps_NoAnswer); break;
    default: break;
    }
}

// --- moving on --------------------------------------------------------------------------

void TPollingProcess::Continue(bool skipRestOfDevice)
{
    // While polling is paused nothing moves; Resume restarts the chain. A cancel request takes
    // precedence over both skipping and pausing.
    if (!FPollingInProgress || FPollingIsPaused)
        return;
    if (FPollingCancelRequest) {
        End(FPollingStopReason);
        return;
    }
    if (skipRestOfDevice || FPollingSkipCurrentItem) {
        // The pass ends here; a pause waits until it has been told.
        FinishDevicePass();
        return;
    }
    if (FPollingPauseRequest) {
        // The pause records the next command as the place to resume.
        PauseNow(FPollingCmdIndex + 1);
        return;
    }
    NextCommand();
}

void TPollingProcess::NextCommand()
{
    TPollingListItem *item = CurrentItem();
    if (!item) {
        NextItem();
        return;
    }
    // With three commands, after index 2 the index becomes 3, which is not below the count, so the
    // device's pass finishes.
    ++FPollingCmdIndex;
    if (FPollingCmdIndex < item->Dev_CMD_dbNUM()) {
        WaitThen(FPollingTimerWaitNCMDTime.get(), FOptions.WaitNextCMDTime, pps_WaitNextCmd,
                 [this] { SendCurrent(); });
        return;
    }
    FinishDevicePass();
}

// The device's pass is over: tell how it went, mark stale values, and go to the next item.
void TPollingProcess::FinishDevicePass()
{
    THARTNetwork &net = Net();
    TPollingListItem *item = CurrentItem();
    // The index is reset before the report, so the pass-result progress event carries command
    // index 0.
    FPollingCmdIndex = 0;
    if (item) {
        const bool all = item->IsAllParancsAnswered();
        THART_Generic *dev = net.GetDevice(item->fDev_index);
        // If any command went unanswered, the device's measured values are marked not valid.
        if (!all && dev && dev->MeasBlock())
            dev->MeasBlock()->SetValidState(false);
        ProgressCurrent(all ? pps_AllAnswered : pps_NotAllAnswered);
        // The callbacks of the progress event and of PollingPassDone may end polling, so each is
        // followed by a check.
        if (!FPollingInProgress)
            return;
        if (TNetworkDeviceSlot *slot = net.GetDevice_(FPollingDeviceIndex))
            slot->PollingPassDone(all);
        if (!FPollingInProgress)
            return;
    }
    // A stop or pause asked for while the pass ended takes effect before the next device.
    if (FPollingCancelRequest) {
        End(FPollingStopReason);
        return;
    }
    if (FPollingPauseRequest) {
        // Resuming at an index equal to the count lies past the last command. FPausedPassDone
        // makes Resume go straight to the next item.
        PauseNow(item ? item->Dev_CMD_dbNUM() : 0);
        FPausedPassDone = true;
        return;
    }
    // One-cycle mode ends after the pass of the last list item instead of wrapping to the first.
    if (FPollingStartOneCycleMode && FLastPollingIndex + 1 >= int32_t(net.PollingListItems().size())) {
        End(per_OneCycle);
        return;
    }
    NextItem();
}

void TPollingProcess::NextItem()
{
    if (!FPollingInProgress)
        return;
    THARTNetwork &net = Net();
    std::vector<TPollingListItem> &list = net.PollingListItems();
    const int32_t leftDevice = FPollingDeviceIndex;
    // Drop the items marked for removal; a combined item keeps its place, unmarked.
    std::vector<TPollingListItem> kept;
    kept.reserve(list.size());
    // For a removed current item, after is the place the next kept item takes. For a kept current
    // item, it is the item's own new place.
    int32_t after = -1; // the current item's place in the kept list, or where it was
    bool currentRemoved = false;
    for (size_t i = 0; i < list.size(); ++i) {
        TPollingListItem item = list[i];
        const bool current = int32_t(i) == FLastPollingIndex;
        if (item.fItem_del && item.fItemType != pit_MeasTrendWinItem) {
            if (current) {
                currentRemoved = true;
                after = int32_t(kept.size());
            }
            continue;
        }
        item.fItem_del = false;
        if (current)
            after = int32_t(kept.size());
        kept.push_back(item);
    }
    list.swap(kept);
    FPollingSkipCurrentItem = false;
    const int32_t n = int32_t(list.size());
    Progress(leftDevice, 0, pps_PassDone);
    if (!FPollingInProgress)
        return;
    if (n == 0) {
        End(FPollingStopReason);
        return;
    }
    // Worked example with A, B, C and B current. If B is kept, after is 1 and start is 2, giving
    // C. If B is removed, the list is A, C, after is 1 and start is 1, again giving C. A removed
    // last item gives start equal to n, which wraps to 0.
    int32_t start = after < 0 ? 0 : (currentRemoved ? after : after + 1);
    int32_t next = -1;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t idx = (start + k) % n;
        // The search makes one full round, skipping items with no commands or no device. If none
        // qualifies, polling ends.
        if (list[size_t(idx)].Dev_CMD_dbNUM() > 0 && net.GetDevice(list[size_t(idx)].fDev_index)) {
            next = idx;
            break;
        }
    }
    if (next < 0) {
        End(FPollingStopReason);
        return;
    }
    // A new cycle is when the search reached an index at or before the previous one, or started
    // past the end. A one-item list therefore starts a new cycle on every pass.
    const bool newCycle = next <= FLastPollingIndex || start >= n;
    FLastPollingIndex = next;
    TPollingListItem &item = list[size_t(next)];
    FPollingDeviceIndex = item.fDev_index;
    FPollingCmdIndex = 0;
    // Command states are cleared before the new pass's first send.
    item.ResetCmdStates();
    if (newCycle)
        WaitThen(FPollingTimerWaitNCycleTime.get(), FOptions.WaitNextCycleTime, pps_WaitNextCycle,
                 [this] { SendCurrent(); });
    else
        WaitThen(FPollingTimerWaitNDevTime.get(), FOptions.WaitNextDeviceTime, pps_WaitNextDevice,
                 [this] { SendCurrent(); });
}

// --- pause, resume, stop ----------------------------------------------------------------

void TPollingProcess::Pause()
{
    // Only a request is set here. It takes effect when the running exchange hands over to Continue
    // or FinishDevicePass.
    if (FPollingInProgress && !FPollingIsPaused)
        FPollingPauseRequest = true;
}

void TPollingProcess::PauseNow(int32_t resumeCmdIndex)
{
    THARTNetwork &net = Net();
    FPollingPauseRequest = false;
    ProgressCurrent(pps_Paused);
    // The device, list index and command index to resume at are saved for Resume.
    FPaused_DevIndex = FPollingDeviceIndex;
    FPaused_PollingIndex = FLastPollingIndex;
    FPaused_PollingCmdIndex = resumeCmdIndex;
    FPollingIsPaused = true;
    if (net.OnPollingPaused)
        net.OnPollingPaused(&net, FPaused_DevIndex, FPaused_PollingCmdIndex);
}

bool TPollingProcess::Resume()
{
    if (!FPollingInProgress || !FPollingIsPaused)
        return false;
    THARTNetwork &net = Net();
    const std::vector<TPollingListItem> &list = net.PollingListItems();
    // The list may have changed while paused: find the paused device's item again.
    int32_t index = FPaused_PollingIndex;
    // The saved list index is trusted only if it still holds the same device; otherwise the item
    // is found by device index.
    if (index < 0 || index >= int32_t(list.size()) || list[size_t(index)].fDev_index != FPaused_DevIndex)
        index = net.FoundPollingListItemByDevIndexID(uint8_t(std::max(0, FPaused_DevIndex)));
    int32_t cmdIndex = FPaused_PollingCmdIndex;
    // If the device is no longer listed, index 0 is used with a command index beyond any uint8_t
    // count, so the pass of item 0 finishes and the next item follows.
    if (index < 0) {
        index = 0;
        cmdIndex = 0x7FFF; // past any batch: the next item follows
    }
    FLastPollingIndex = index;
    FPollingDeviceIndex = uint8_t(std::max(0, FPaused_DevIndex));
    FPollingIsPaused = false;
    FPaused_DevIndex = FPaused_PollingIndex = FPaused_PollingCmdIndex = -1;
    if (net.OnPollingResumed)
        net.OnPollingResumed(&net, FPollingDeviceIndex, cmdIndex);
    // The resume callback may have ended polling.
    if (!FPollingInProgress)
        return true;
    if (FPollingCancelRequest) {
        End(FPollingStopReason);
        return true;
    }
    TPollingListItem *item = CurrentItem();
    const bool passDone = FPausedPassDone;
    FPausedPassDone = false;
    // If the pass was already reported, or the item is gone, polling moves on to the next item.
    if (passDone || !item) {
        NextItem();
        return true;
    }
    // A resume index past the batch, or an item marked for deletion, finishes the pass instead of
    // sending.
    if (cmdIndex >= item->Dev_CMD_dbNUM() || item->fItem_del) {
        FinishDevicePass();
        return true;
    }
    FPollingCmdIndex = uint8_t(cmdIndex);
    SendCurrent();
    return true;
}

void TPollingProcess::StopRequest(TPollingEndReason reason, bool immediately)
{
    if (!FPollingInProgress)
        return;
    FPollingStopReason = reason;
    // The limit timer stops as soon as the stop is requested, so a deferred stop sees no further
    // ticks.
    StopLimitTimer();
    // A paused poll waits for no answer; nothing else would end it.
    const bool waiting = FPollingIsPaused || (!Engine().InTransaction() && FPollingHandlerDepth == 0);
    if (immediately || waiting) {
        End(reason);
        return;
    }
    FPollingCancelRequest = true;
}

void TPollingProcess::End(TPollingEndReason reason)
{
    if (!FPollingInProgress)
        return;
    THARTNetwork &net = Net();
    // An exchange still in flight is discarded before anything is torn down.
    if (Engine().InTransaction())
        Engine().LastFrameDiscard();
    ProgressCurrent(pps_PassDone);
    StopLimitTimer();
    for (int i = 0; i < net.GetDeviceCount(); ++i)
        net.GetDevice(i)->ClearBatchList();
    // The progress events are sent from a copy of the list, so callbacks that change the list do
    // not disturb the loop.
    const std::vector<TPollingListItem> listed = net.PollingListItems();
    for (const TPollingListItem &item : listed)
        Progress(item.fDev_index, -1, pps_PassDone);
    // No-window mode keeps the list across polls; window mode rebuilds it at the next Start.
    if (!net.PollingNoWindowModeEnabled())
        net.PollingListItems().clear();
    Engine().SetMaxRetryCount(1);
    Abandon();
    // The state is reset before Finished and the end events, so IsRunning is already false when
    // they run.
    FPollingInProgress = false;
    FPollingCancelRequest = false;
    FPollingPauseRequest = false;
    FPollingIsPaused = false;
    FPausedPassDone = false;
    FPollingStartOneCycleMode = false;
    FPollingSkipCurrentItem = false;
    FLastPollingIndex = 0;
    FPollingDeviceIndex = 0;
    FPollingCmdIndex = 0;
    FPaused_DevIndex = FPaused_PollingIndex = FPaused_PollingCmdIndex = -1;
    FPollingStopReason = per_User;
    Finished();
    switch (reason) {
    case per_UserMaxTimer: AddLog("SYS", QStringLiteral("End polling by MaxTime timer. (by User max. timer)")); break;
    case per_SystemMaxTimer:
        AddLog("SYS", QStringLiteral("End polling by MaxTime timer. (by System max. timer)"));
        break;
    case per_OneCycle: AddLog("SYS", QStringLiteral("End polling by One Cycle mode.")); break;
    case per_Error: AddLog("SYS", QStringLiteral("End polling by error.")); break;
    case per_User: AddLog("SYS", QStringLiteral("End polling by User.")); break;
    }
    const TSystemStatus status = net.GetSystemStatus();
    // The status goes back to idle only if it is still a polling status; any other status set
    // meanwhile is kept.
    if (status == sys_stat_NetworkPolling || status == sys_stat_NetworkPollingIsPaused)
        net.SetSystemStatus(sys_stat_IDLE);
    StopWatchdog();
    CallLinks(&THARTNetworkEventLinks::FOnPollingEnd);
    if (net.OnPollingDeviceEnd)
        net.OnPollingDeviceEnd(&net);
}

// The wait timers stop; they go with the process.
void TPollingProcess::Abandon()
{
    // The wait timers are created only by Start, so they may be null. The max-time timer exists
    // from construction.
    for (EngineTimer *timer :
         {FPollingTimerWaitNCMDTime.get(), FPollingTimerWaitNDevTime.get(), FPollingTimerWaitNCycleTime.get()})
        if (timer)
            timer->Stop();
    FPollingMaxTimeTimer->Stop();
    FPollingLimitTimerOn = false;
}

// --- time limits ------------------------------------------------------------------------

void TPollingProcess::MaxTimerProgress(bool user, bool elapsed)
{
    THARTNetwork &net = Net();
    if (user) {
        if (net.OnPollingMaxTimerProgress)
            net.OnPollingMaxTimerProgress(&net, FLimits.AktUserMaxTimerValue, elapsed);
    } else if (net.OnPollingGlobalMaxTimerProgress) {
        net.OnPollingGlobalMaxTimerProgress(&net, FLimits.AktGlobalMaxTimerValue, elapsed);
    }
    // Observers follow the limit that is shown: the user's when it is on.
    if (user == FLimits.UserMaxTimerModeEnabled)
        CallLinks(&THARTNetworkEventLinks::FOnPollingMaxTimerProgress,
                  user ? FLimits.AktUserMaxTimerValue : FLimits.AktGlobalMaxTimerValue, elapsed);
}

void TPollingProcess::StartLimitTimer()
{
    THARTNetwork &net = Net();
    // The user countdown restarts from its full setting on every start. The global remaining value
    // is not reset here, so it carries over between polls.
    FLimits.AktUserMaxTimerValue = int32_t(FLimits.UserMaxTimerValue);
    FPollingLimitTimerOn = true;
    // One tick lasts PollingMaxTimerTickMs, and each tick lowers the remaining values by 1.
    FPollingMaxTimeTimer->Start(int(net.PollingMaxTimerTickMs()));
    MaxTimerProgress(true, false);
    MaxTimerProgress(false, false);
}

void TPollingProcess::StopLimitTimer()
{
    if (!FPollingLimitTimerOn)
        return;
    FPollingLimitTimerOn = false;
    FPollingMaxTimeTimer->Stop();
    // Both limits report a final progress with elapsed set to true.
    MaxTimerProgress(true, true);
    MaxTimerProgress(false, true);
}

void TPollingProcess::LimitTick()
{
    if (!FPollingLimitTimerOn || !FPollingInProgress)
        return;
    THARTNetwork &net = Net();
    if (FLimits.GlobalMaxTimerModeEnabled) {
        // Remaining values stop at 0. The user limit is checked first, so if both run out on the
        // same tick, polling ends with per_UserMaxTimer.
        FLimits.AktGlobalMaxTimerValue = std::max(0, FLimits.AktGlobalMaxTimerValue - 1);
        MaxTimerProgress(false, false);
    }
    if (FLimits.UserMaxTimerModeEnabled) {
        FLimits.AktUserMaxTimerValue = std::max(0, FLimits.AktUserMaxTimerValue - 1);
        MaxTimerProgress(true, false);
    }
    // The progress callbacks may have ended polling.
    if (!FPollingInProgress)
        return;
    if (FLimits.UserMaxTimerModeEnabled && FLimits.AktUserMaxTimerValue <= 0) {
        AddLog("SYS", QStringLiteral("Polling Max Timer is elapsed (User max. timer). Polling stop in progress..."));
        StopRequest(per_UserMaxTimer, FLimits.TimerImmediatelyStop);
        return;
    }
    if (FLimits.GlobalMaxTimerModeEnabled && FLimits.AktGlobalMaxTimerValue <= 0) {
        AddLog("SYS", QStringLiteral("Polling Max Timer is elapsed (System max. timer). Polling stop in progress..."));
        FLimits.GlobalMaxTimerExpiredOnce = true;
        StopRequest(per_SystemMaxTimer, FLimits.TimerImmediatelyStop);
        return;
    }
    // The timer is rearmed for the next tick only while neither limit has run out.
    FPollingMaxTimeTimer->Start(int(net.PollingMaxTimerTickMs()));
}

} // namespace orvex
