// SPDX-License-Identifier: GPL-3.0-or-later
// THARTNetwork: cyclic polling of the measured values of the listed devices, its time
// limits, pause and resume, and the upkeep of the polling list as windows open and close.
#include "network/hart_network.h"

#include "base/format.h"
#include "hart/hart_generic.h"
#include "hart/meas_block.h"
#include "network/device_slot.h"
#include "transport/com_engine.h"
#include "transport/engine_clock.h"

#include <algorithm>

namespace orvex {

namespace {

struct DepthScope {
    explicit DepthScope(int &depth) : m_depth(depth) { ++m_depth; }
    ~DepthScope() { --m_depth; }
    int &m_depth;
};

QString DurationText(int32_t seconds)
{
    const int32_t s = std::max(0, seconds);
    return Fmt("%d:%0.2d:%0.2d", s / 3600, (s / 60) % 60, s % 60);
}

} // namespace

// --- starting ---------------------------------------------------------------------------

// Once the system limit has run out, polling never starts again on this network, in any mode.
bool THARTNetwork::PollingRefusedByExpiredLimit()
{
    if (!FPollingGlobalMaxTimerMarLejartEgyszer)
        return false;
    AddLog("SYS", QStringLiteral("The Polling Max Timer has expired! Query the device can not be started again..."));
    return true;
}

bool THARTNetwork::DevicesPollingOn_ATMeasWindowMode()
{
    if (FPollingInProgress)
        return true;
    if (PollingRefusedByExpiredLimit())
        return false;
    FPollingIsNoWindowModeEN = false;
    return StartPolling();
}

bool THARTNetwork::DevicePollingOn_ATNoWindowModeEnabled()
{
    if (FPollingInProgress)
        return true;
    if (PollingRefusedByExpiredLimit())
        return false;
    FPollingIsNoWindowModeEN = true;
    return StartPolling();
}

bool THARTNetwork::SetPollingNoWindowModeEnabled(bool on)
{
    if (FPollingInProgress)
        return false;
    if (FPollingIsNoWindowModeEN && !on)
        FPollingList.clear();
    FPollingIsNoWindowModeEN = on;
    return true;
}

bool THARTNetwork::DevicePollingOn_ONECycle()
{
    if (FPollingInProgress)
        return true;
    if (PollingRefusedByExpiredLimit())
        return false;
    FPollingStartOneCycleMode = true;
    const bool started = StartPolling();
    if (!started)
        FPollingStartOneCycleMode = false;
    return started;
}

bool THARTNetwork::PreparePollingItem(TPollingListItem &item)
{
    THART_Generic *dev = GetDevice(item.fDev_index);
    if (!dev) {
        item.SetDev_CMD_dbNUM(0);
        return false;
    }
    dev->PrepareMeasBatch();
    item.SetDev_CMD_dbNUM(uint8_t(std::min<size_t>(dev->BatchList().size(), 255)));
    item.ResetCmdStates();
    return item.Dev_CMD_dbNUM() > 0;
}

void THARTNetwork::RebuildPollingListFromWindows()
{
    FPollingList.clear();
    for (int i = 0; i < GetDeviceCount(); ++i) {
        TNetworkDeviceSlot *slot = GetDevice_(i);
        if (slot->MeasWindowIsOpen())
            PollingListAdd(uint8_t(i), pit_MeasWinItem);
        if (slot->TrendWindowIsVisible())
            PollingListAdd(uint8_t(i), pit_TrendWinItem);
    }
}

bool THARTNetwork::StartPolling()
{
    StopAutoTimerRepeatMode();
    if (GetDeviceCount() == 0)
        return false;
    if (FPollingInProgress)
        return true;
    if (FDetectInProgress || FBatchInProgress || FOneDeviceCmdInProgress)
        return false;
    FPollingCancelRequest = false;
    FPollingPauseRequest = false;
    FPollingIsPaused = false;
    FPaused_DevIndex = FPaused_PollingIndex = FPaused_PollingCmdIndex = -1;
    if (MeasWindowNumbers() == 0 && TrendWindowNumbers() == 0 && !FPollingIsNoWindowModeEN)
        return false;
    if (!FPollingIsNoWindowModeEN)
        RebuildPollingListFromWindows();
    int first = -1;
    for (size_t i = 0; i < FPollingList.size(); ++i) {
        FPollingList[i].fItem_del = false;
        if (PreparePollingItem(FPollingList[i]) && first < 0)
            first = int(i);
    }
    if (first < 0)
        return false;

    RecordingSuspendBackground();
    FComEngine->SetMaxRetryCount(uint8_t(std::clamp(FPollingErrorDevThreshold, 0, 9)));
    InstallHandlers(hs_Polling);
    FPollingTimerWaitNCMDTime = FClock->CreateTimer("polling wait next command");
    FPollingTimerWaitNDevTime = FClock->CreateTimer("polling wait next device");
    FPollingTimerWaitNCycleTime = FClock->CreateTimer("polling wait next cycle");
    FPollingStopReason = per_User;
    FPollingSkipCurrentItem = false;

    FLastPollingIndex = first;
    FPollingDeviceIndex = FPollingList[size_t(first)].fDev_index;
    FPollingCmdIndex = 0;
    THART_Generic *dev = GetDevice(FPollingDeviceIndex);
    const bool built = BuildStepRequest(dev, dev->BatchList()[0]);

    if (FPollingUserMaxTimerModeEnabled)
        AddLog("SYS", QStringLiteral("Start polling... (User Max timer is active! Remaining time: ")
                          + DurationText(int32_t(FPollingUserMaxTimerValue)) + QLatin1Char(')'));
    else if (FPollingGlobalMaxTimerModeEnabled && FAktPollingGlobalMaxTimerValue < int32_t(FPollingGlobalMaxTimerValue))
        AddLog("SYS", QStringLiteral("Start polling... (Max timer is active! Remaining time: ")
                          + DurationText(FAktPollingGlobalMaxTimerValue) + QLatin1Char(')'));
    else
        AddLog("SYS", QStringLiteral("Start polling..."));

    const int32_t items = int32_t(FPollingList.size());
    FPollingInProgress = true;
    CallLinks(&THARTNetworkEventLinks::FOnPollingStart, items);
    if (OnPollingDevicesStart)
        OnPollingDevicesStart(this, items);
    SetSystemStatus(sys_stat_NetworkPolling);
    PollingProgressCurrent(pps_Waiting);
    if (!built) {
        // Ends like a refused send.
        PollingSendError(RequestNotBuiltText);
        return true;
    }
    SendDeviceFrame(FPollingDeviceIndex);
    if (TPollingListItem *item = CurrentPollingItem())
        item->SetQweryParancs(dev->CmdTransmitted());
    PollingStartLimitTimer();
    return true;
}

// --- the current item -------------------------------------------------------------------

TPollingListItem *THARTNetwork::CurrentPollingItem()
{
    if (FLastPollingIndex < 0 || FLastPollingIndex >= int32_t(FPollingList.size()))
        return nullptr;
    return &FPollingList[size_t(FLastPollingIndex)];
}

THART_Generic *THARTNetwork::CurrentPollingDevice() const { return GetDevice(FPollingDeviceIndex); }

void THARTNetwork::PollingProgress(int32_t devIndex, int32_t cmdIndex, int32_t state)
{
    FLastPollingState = uint32_t(state);
    CallLinks(&THARTNetworkEventLinks::FOnPollingProgress, devIndex, cmdIndex, state);
    if (OnPollingDeviceProgress)
        OnPollingDeviceProgress(this, devIndex, cmdIndex, state);
}

void THARTNetwork::PollingProgressCurrent(int32_t state) { PollingProgress(FPollingDeviceIndex, FPollingCmdIndex, state); }

void THARTNetwork::PollingSendCurrent()
{
    if (!FPollingInProgress)
        return;
    THART_Generic *dev = CurrentPollingDevice();
    TPollingListItem *item = CurrentPollingItem();
    if (!dev || !item) {
        PollingEnd(per_Error);
        return;
    }
    // A step that cannot be built ends polling as a refused send does; counting it as a
    // device error instead would go round the list without ever waiting for the line.
    if (FPollingCmdIndex >= dev->BatchList().size() || !BuildStepRequest(dev, dev->BatchList()[FPollingCmdIndex])) {
        PollingSendError(RequestNotBuiltText);
        return;
    }
    SendDeviceFrame(FPollingDeviceIndex);
    if ((item = CurrentPollingItem()))
        item->SetQweryParancs(dev->CmdTransmitted());
}

void THARTNetwork::PollingWaitThen(EngineTimer *timer, uint32_t ms, int32_t state, std::function<void()> then)
{
    if (!FPollingIsTimeManagmentOn || ms == 0 || !timer) {
        then();
        return;
    }
    PollingProgress(FPollingDeviceIndex, int32_t(ms), state);
    timer->OnTimeout = [this, then] {
        if (FPollingInProgress && !FPollingIsPaused)
            then();
    };
    timer->Start(int(ms));
}

void THARTNetwork::SetPollingTimeManagement(bool on, uint32_t nextCmdMs, uint32_t nextDeviceMs, uint32_t nextCycleMs)
{
    FPollingIsTimeManagmentOn = on;
    FPollingWaitNextCMDTime = nextCmdMs;
    FPollingWaitNextDeviceTime = nextDeviceMs;
    FPollingWaitNextCycleTime = nextCycleMs;
}

// --- answers ----------------------------------------------------------------------------

void THARTNetwork::PollingReceived(const uint8_t *buffer, int count)
{
    DepthScope scope(FPollingHandlerDepth);
    if (!FPollingInProgress)
        return;
    THART_Generic *dev = CurrentPollingDevice();
    if (!dev || !CurrentPollingItem()) {
        PollingEnd(per_Error);
        return;
    }
    const int32_t devIndex = FPollingDeviceIndex;
    dev->IncRxCount();
    const TComError a = dev->Process(buffer, count);
    LogResponse(dev, a);
    const uint16_t cmd = dev->CmdTransmitted();
    if (a == cerr_OK) {
        TPollingListItem *item = CurrentPollingItem();
        item->DecErrorDB();
        if (item->fErr_db == 0 && item->fErr_ModOn) {
            item->ClearErrorStateOk();
            CallLinks(&THARTNetworkEventLinks::FOnNoMorePollingError, devIndex);
            if (OnPollingDeviceNoMoreError)
                OnPollingDeviceNoMoreError(this, devIndex);
        }
        if ((item = CurrentPollingItem()))
            item->SetOkParancsAnswered(cmd);
        PollingProgressCurrent(pps_Answered);
        if (TNetworkDeviceSlot *slot = GetDevice_(devIndex))
            slot->RefreshMeasWindowFields();
        if (OnDeviceChanged)
            OnDeviceChanged(this, dev, FSystemStatus);
    } else {
        if (TPollingListItem *item = CurrentPollingItem())
            item->SetOkParancsAnsweredButError(cmd);
        PollingProgressCurrent(pps_AnsweredError);
        if (OnDeviceFrameError)
            OnDeviceFrameError(this, dev, FSystemStatus);
        const QString msg = QStringLiteral("Error: \r\nHART: ") + dev->HARTErrorStr() + QStringLiteral("\r\n")
            + QStringLiteral(" ") + dev->LastFrameErrorStr();
        const QString ferr = dev->LastFrameErrorStr();
        TPollingListItem *item = CurrentPollingItem();
        if (a == cerr_FRAMEERROR && (ferr == QLatin1String("CRC") || ferr == QLatin1String("LENGTH"))) {
            if (item)
                PollingCountError(*item, msg);
        } else if (a != cerr_SLAVEERROR) {
            PollingRaiseError(msg, devIndex);
        }
    }
    PollingContinue(false);
}

void THARTNetwork::PollingCountError(TPollingListItem &item, const QString &msg)
{
    if (item.fErr_db > FPollingErrorNumThreshold || FPollingErrorNumThreshold == 0)
        PollingRaiseError(msg, item.fDev_index);
    else
        item.IncErrorDB();
}

void THARTNetwork::PollingRaiseError(const QString &msg, int32_t devIndex)
{
    CallLinks(&THARTNetworkEventLinks::FOnPollingError, msg, devIndex);
    if (OnPollingDeviceError)
        OnPollingDeviceError(this, msg, devIndex);
}

void THARTNetwork::PollingNoAnswer(const QString &text)
{
    DepthScope scope(FPollingHandlerDepth);
    if (!FPollingInProgress)
        return;
    THART_Generic *dev = CurrentPollingDevice();
    TPollingListItem *item = CurrentPollingItem();
    if (!dev || !item) {
        PollingEnd(per_Error);
        return;
    }
    item->SetErrorParancsNotAnswered(dev->CmdTransmitted());
    PollingProgressCurrent(pps_NoAnswer);
    if ((item = CurrentPollingItem()))
        PollingCountError(*item, QStringLiteral("Error: ") + text);
    // The device's remaining commands are skipped in this pass.
    PollingContinue(true);
}

void THARTNetwork::PollingTransportError(const QString &text)
{
    DepthScope scope(FPollingHandlerDepth);
    if (!FPollingInProgress)
        return;
    if (TransportIsDead()) {
        PollingProgressCurrent(pps_TransportError);
        PollingRaiseError(QStringLiteral("Error: ") + text, FPollingDeviceIndex);
        PollingEnd(per_Error);
        return;
    }
    THART_Generic *dev = CurrentPollingDevice();
    if (TPollingListItem *item = CurrentPollingItem(); item && dev)
        item->SetErrorParancsNotAnswered(dev->CmdTransmitted());
    PollingProgressCurrent(pps_TransportError);
    if (TPollingListItem *item = CurrentPollingItem())
        PollingCountError(*item, QStringLiteral("Error: ") + text);
    PollingContinue(false);
}

void THARTNetwork::PollingSendError(const QString &text)
{
    if (!FPollingInProgress)
        return;
    PollingProgressCurrent(pps_TransportError);
    PollingRaiseError(text, FPollingDeviceIndex);
    PollingEnd(per_Error);
}

// --- moving on --------------------------------------------------------------------------

void THARTNetwork::PollingContinue(bool skipRestOfDevice)
{
    if (!FPollingInProgress || FPollingIsPaused)
        return;
    if (FPollingCancelRequest) {
        PollingEnd(FPollingStopReason);
        return;
    }
    if (skipRestOfDevice || FPollingSkipCurrentItem) {
        // The pass ends here; a pause waits until it has been told.
        PollingFinishDevicePass();
        return;
    }
    if (FPollingPauseRequest) {
        PollingPauseNow(FPollingCmdIndex + 1);
        return;
    }
    PollingNextCommand();
}

void THARTNetwork::PollingNextCommand()
{
    TPollingListItem *item = CurrentPollingItem();
    if (!item) {
        PollingNextItem();
        return;
    }
    ++FPollingCmdIndex;
    if (FPollingCmdIndex < item->Dev_CMD_dbNUM()) {
        PollingWaitThen(FPollingTimerWaitNCMDTime.get(), FPollingWaitNextCMDTime, pps_WaitNextCmd,
                        [this] { PollingSendCurrent(); });
        return;
    }
    PollingFinishDevicePass();
}

// The device's pass is over: tell how it went, mark stale values, and go to the next item.
void THARTNetwork::PollingFinishDevicePass()
{
    TPollingListItem *item = CurrentPollingItem();
    FPollingCmdIndex = 0;
    if (item) {
        const bool all = item->IsAllParancsAnswered();
        THART_Generic *dev = GetDevice(item->fDev_index);
        if (!all && dev && dev->MeasBlock())
            dev->MeasBlock()->SetValidState(false);
        PollingProgressCurrent(all ? pps_AllAnswered : pps_NotAllAnswered);
        if (!FPollingInProgress)
            return;
        if (TNetworkDeviceSlot *slot = GetDevice_(FPollingDeviceIndex))
            slot->PollingPassDone(all);
        if (!FPollingInProgress)
            return;
    }
    // A stop or pause asked for while the pass ended takes effect before the next device.
    if (FPollingCancelRequest) {
        PollingEnd(FPollingStopReason);
        return;
    }
    if (FPollingPauseRequest) {
        PollingPauseNow(item ? item->Dev_CMD_dbNUM() : 0);
        FPausedPassDone = true;
        return;
    }
    if (FPollingStartOneCycleMode && FLastPollingIndex + 1 >= int32_t(FPollingList.size())) {
        PollingEnd(per_OneCycle);
        return;
    }
    PollingNextItem();
}

void THARTNetwork::PollingNextItem()
{
    if (!FPollingInProgress)
        return;
    const int32_t leftDevice = FPollingDeviceIndex;
    // Drop the items marked for removal; a combined item keeps its place, unmarked.
    std::vector<TPollingListItem> kept;
    kept.reserve(FPollingList.size());
    int32_t after = -1; // the current item's place in the kept list, or where it was
    bool currentRemoved = false;
    for (size_t i = 0; i < FPollingList.size(); ++i) {
        TPollingListItem item = FPollingList[i];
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
    FPollingList.swap(kept);
    FPollingSkipCurrentItem = false;
    const int32_t n = int32_t(FPollingList.size());
    PollingProgress(leftDevice, 0, pps_PassDone);
    if (!FPollingInProgress)
        return;
    if (n == 0) {
        PollingEnd(FPollingStopReason);
        return;
    }
    int32_t start = after < 0 ? 0 : (currentRemoved ? after : after + 1);
    int32_t next = -1;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t idx = (start + k) % n;
        if (FPollingList[size_t(idx)].Dev_CMD_dbNUM() > 0 && GetDevice(FPollingList[size_t(idx)].fDev_index)) {
            next = idx;
            break;
        }
    }
    if (next < 0) {
        PollingEnd(FPollingStopReason);
        return;
    }
    const bool newCycle = next <= FLastPollingIndex || start >= n;
    FLastPollingIndex = next;
    TPollingListItem &item = FPollingList[size_t(next)];
    FPollingDeviceIndex = item.fDev_index;
    FPollingCmdIndex = 0;
    item.ResetCmdStates();
    if (newCycle)
        PollingWaitThen(FPollingTimerWaitNCycleTime.get(), FPollingWaitNextCycleTime, pps_WaitNextCycle,
                        [this] { PollingSendCurrent(); });
    else
        PollingWaitThen(FPollingTimerWaitNDevTime.get(), FPollingWaitNextDeviceTime, pps_WaitNextDevice,
                        [this] { PollingSendCurrent(); });
}

// --- pause, resume, stop ----------------------------------------------------------------

void THARTNetwork::DevicesPollingPause()
{
    if (FPollingInProgress && !FPollingIsPaused)
        FPollingPauseRequest = true;
}

void THARTNetwork::PollingPauseNow(int32_t resumeCmdIndex)
{
    FPollingPauseRequest = false;
    PollingProgressCurrent(pps_Paused);
    FPaused_DevIndex = FPollingDeviceIndex;
    FPaused_PollingIndex = FLastPollingIndex;
    FPaused_PollingCmdIndex = resumeCmdIndex;
    FPollingIsPaused = true;
    if (OnPollingPaused)
        OnPollingPaused(this, FPaused_DevIndex, FPaused_PollingCmdIndex);
}

bool THARTNetwork::DevicesPollingResume()
{
    if (!FPollingInProgress || !FPollingIsPaused)
        return false;
    // The list may have changed while paused: find the paused device's item again.
    int32_t index = FPaused_PollingIndex;
    if (index < 0 || index >= int32_t(FPollingList.size())
        || FPollingList[size_t(index)].fDev_index != FPaused_DevIndex)
        index = FoundPollingListItemByDevIndexID(uint8_t(std::max(0, FPaused_DevIndex)));
    int32_t cmdIndex = FPaused_PollingCmdIndex;
    if (index < 0) {
        index = 0;
        cmdIndex = 0x7FFF; // past any batch: the next item follows
    }
    FLastPollingIndex = index;
    FPollingDeviceIndex = uint8_t(std::max(0, FPaused_DevIndex));
    FPollingIsPaused = false;
    FPaused_DevIndex = FPaused_PollingIndex = FPaused_PollingCmdIndex = -1;
    if (OnPollingResumed)
        OnPollingResumed(this, FPollingDeviceIndex, cmdIndex);
    if (!FPollingInProgress)
        return true;
    if (FPollingCancelRequest) {
        PollingEnd(FPollingStopReason);
        return true;
    }
    TPollingListItem *item = CurrentPollingItem();
    const bool passDone = FPausedPassDone;
    FPausedPassDone = false;
    if (passDone || !item) {
        PollingNextItem();
        return true;
    }
    if (cmdIndex >= item->Dev_CMD_dbNUM() || item->fItem_del) {
        PollingFinishDevicePass();
        return true;
    }
    FPollingCmdIndex = uint8_t(cmdIndex);
    PollingSendCurrent();
    return true;
}

void THARTNetwork::PollingStopRequest(TPollingEndReason reason, bool immediately)
{
    if (!FPollingInProgress)
        return;
    FPollingStopReason = reason;
    PollingStopLimitTimer();
    // A paused poll waits for no answer; nothing else would end it.
    const bool waiting = FPollingIsPaused || (!FComEngine->InTransaction() && FPollingHandlerDepth == 0);
    if (immediately || waiting) {
        PollingEnd(reason);
        return;
    }
    FPollingCancelRequest = true;
}

void THARTNetwork::DevicesPollingStop() { PollingStopRequest(per_User, false); }

void THARTNetwork::DevicesPollingStopImmediately() { PollingStopRequest(FPollingStopReason, true); }

void THARTNetwork::PollingEnd(TPollingEndReason reason)
{
    if (!FPollingInProgress)
        return;
    if (FComEngine->InTransaction())
        FComEngine->LastFrameDiscard();
    PollingProgressCurrent(pps_PassDone);
    PollingStopLimitTimer();
    for (int i = 0; i < GetDeviceCount(); ++i)
        GetDevice(i)->ClearBatchList();
    const std::vector<TPollingListItem> listed = FPollingList;
    for (const TPollingListItem &item : listed)
        PollingProgress(item.fDev_index, -1, pps_PassDone);
    if (!FPollingIsNoWindowModeEN)
        FPollingList.clear();
    RestoreDefaultHandlers();
    FComEngine->SetMaxRetryCount(1);
    FPollingTimerWaitNCMDTime.reset();
    FPollingTimerWaitNDevTime.reset();
    FPollingTimerWaitNCycleTime.reset();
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
    switch (reason) {
    case per_UserMaxTimer: AddLog("SYS", QStringLiteral("End polling by MaxTime timer. (by User max. timer)")); break;
    case per_SystemMaxTimer:
        AddLog("SYS", QStringLiteral("End polling by MaxTime timer. (by System max. timer)"));
        break;
    case per_OneCycle: AddLog("SYS", QStringLiteral("End polling by One Cycle mode.")); break;
    case per_Error: AddLog("SYS", QStringLiteral("End polling by error.")); break;
    case per_User: AddLog("SYS", QStringLiteral("End polling by User.")); break;
    }
    if (FSystemStatus == sys_stat_NetworkPolling || FSystemStatus == sys_stat_NetworkPollingIsPaused)
        SetSystemStatus(sys_stat_IDLE);
    StopWatchdog();
    CallLinks(&THARTNetworkEventLinks::FOnPollingEnd);
    if (OnPollingDeviceEnd)
        OnPollingDeviceEnd(this);
}

// --- time limits ------------------------------------------------------------------------

void THARTNetwork::SetDevicePollingUserMaxTimerMode(bool max_timer_mode_active, uint32_t max_timer_value)
{
    FPollingUserMaxTimerModeEnabled = max_timer_mode_active;
    // Never longer than the system limit.
    FPollingUserMaxTimerValue = std::min(max_timer_value, FPollingGlobalMaxTimerValue);
    if (FPollingInProgress)
        FAktPollingUserMaxTimerValue = int32_t(FPollingUserMaxTimerValue);
}

void THARTNetwork::SetPollingGlobalMaxTimerValue(uint32_t seconds)
{
    FPollingGlobalMaxTimerValue = std::min<uint32_t>(seconds, 0x7FFFFFFF);
    FAktPollingGlobalMaxTimerValue = int32_t(FPollingGlobalMaxTimerValue);
    FPollingUserMaxTimerValue = std::min(FPollingUserMaxTimerValue, FPollingGlobalMaxTimerValue);
}

void THARTNetwork::PollingMaxTimerProgress(bool user, bool elapsed)
{
    if (user) {
        if (OnPollingMaxTimerProgress)
            OnPollingMaxTimerProgress(this, FAktPollingUserMaxTimerValue, elapsed);
    } else if (OnPollingGlobalMaxTimerProgress) {
        OnPollingGlobalMaxTimerProgress(this, FAktPollingGlobalMaxTimerValue, elapsed);
    }
    // Observers follow the limit that is shown: the user's when it is on.
    if (user == FPollingUserMaxTimerModeEnabled)
        CallLinks(&THARTNetworkEventLinks::FOnPollingMaxTimerProgress,
                  user ? FAktPollingUserMaxTimerValue : FAktPollingGlobalMaxTimerValue, elapsed);
}

void THARTNetwork::PollingStartLimitTimer()
{
    FAktPollingUserMaxTimerValue = int32_t(FPollingUserMaxTimerValue);
    FPollingLimitTimerOn = true;
    FPollingMaxTimeTimer->Start(int(FPollingMaxTimerTickMs));
    PollingMaxTimerProgress(true, false);
    PollingMaxTimerProgress(false, false);
}

void THARTNetwork::PollingStopLimitTimer()
{
    if (!FPollingLimitTimerOn)
        return;
    FPollingLimitTimerOn = false;
    FPollingMaxTimeTimer->Stop();
    PollingMaxTimerProgress(true, true);
    PollingMaxTimerProgress(false, true);
}

void THARTNetwork::PollingLimitTick()
{
    if (!FPollingLimitTimerOn || !FPollingInProgress)
        return;
    if (FPollingGlobalMaxTimerModeEnabled) {
        FAktPollingGlobalMaxTimerValue = std::max(0, FAktPollingGlobalMaxTimerValue - 1);
        PollingMaxTimerProgress(false, false);
    }
    if (FPollingUserMaxTimerModeEnabled) {
        FAktPollingUserMaxTimerValue = std::max(0, FAktPollingUserMaxTimerValue - 1);
        PollingMaxTimerProgress(true, false);
    }
    if (!FPollingInProgress)
        return;
    if (FPollingUserMaxTimerModeEnabled && FAktPollingUserMaxTimerValue <= 0) {
        AddLog("SYS", QStringLiteral("Polling Max Timer is elapsed (User max. timer). Polling stop in progress..."));
        PollingStopRequest(per_UserMaxTimer, FPollingTimerImmediatelyStop);
        return;
    }
    if (FPollingGlobalMaxTimerModeEnabled && FAktPollingGlobalMaxTimerValue <= 0) {
        AddLog("SYS", QStringLiteral("Polling Max Timer is elapsed (System max. timer). Polling stop in progress..."));
        FPollingGlobalMaxTimerMarLejartEgyszer = true;
        PollingStopRequest(per_SystemMaxTimer, FPollingTimerImmediatelyStop);
        return;
    }
    FPollingMaxTimeTimer->Start(int(FPollingMaxTimerTickMs));
}

// --- polling list upkeep ----------------------------------------------------------------

TPollingItemType THARTNetwork::MergeItemType(TPollingItemType a, TPollingItemType b)
{
    if (a == b || b == pit_No_Visual_Item)
        return a;
    if (a == pit_No_Visual_Item)
        return b;
    return pit_MeasTrendWinItem;
}

int THARTNetwork::FoundPollingListItemByDevIndexID(uint8_t dev_index_id) const
{
    for (size_t i = 0; i < FPollingList.size(); ++i)
        if (FPollingList[i].fDev_index == dev_index_id)
            return int(i);
    return -1;
}

void THARTNetwork::PollingListAdd(uint8_t devIndex, TPollingItemType type)
{
    const int i = FoundPollingListItemByDevIndexID(devIndex);
    if (i >= 0) {
        TPollingListItem &item = FPollingList[size_t(i)];
        item.fItemType = item.fItem_del ? type : MergeItemType(item.fItemType, type);
        item.fItem_del = false;
        return;
    }
    FPollingList.emplace_back(type, devIndex);
    if (FPollingInProgress)
        PreparePollingItem(FPollingList.back());
}

void THARTNetwork::PollingListRemove(uint8_t devIndex, TPollingItemType type)
{
    const int i = FoundPollingListItemByDevIndexID(devIndex);
    if (i >= 0) {
        TPollingListItem &item = FPollingList[size_t(i)];
        if (item.fItemType == pit_MeasTrendWinItem && type != pit_MeasTrendWinItem && type != pit_No_Visual_Item) {
            item.fItemType = type == pit_MeasWinItem ? pit_TrendWinItem : pit_MeasWinItem;
        } else if (item.fItemType == type || type == pit_No_Visual_Item || type == pit_MeasTrendWinItem) {
            if (FPollingInProgress) {
                item.fItem_del = true;
                item.fItemType = item.fItemType == pit_MeasTrendWinItem ? pit_MeasWinItem : item.fItemType;
                if (i == FLastPollingIndex)
                    FPollingSkipCurrentItem = true;
            } else {
                FPollingList.erase(FPollingList.begin() + i);
            }
        }
    }
    PollingCheckStillNeeded();
}

void THARTNetwork::PollingCheckStillNeeded()
{
    if (!FPollingInProgress)
        return;
    const bool windowsLeft = MeasWindowNumbers() > 0 || VisibleTrendWindowNumbers() > 0;
    if (FPollingCancelRequest || (!windowsLeft && !FPollingIsNoWindowModeEN))
        DevicesPollingStop();
}

bool THARTNetwork::AddItemToPollingList(uint8_t dev_index_id)
{
    if (!FPollingIsNoWindowModeEN || !GetDevice(dev_index_id))
        return false;
    PollingListAdd(dev_index_id, pit_No_Visual_Item);
    return true;
}

bool THARTNetwork::DelItemFromPollingList(uint8_t dev_index_id)
{
    if (!FPollingIsNoWindowModeEN || FoundPollingListItemByDevIndexID(dev_index_id) < 0)
        return false;
    PollingListRemove(dev_index_id, pit_No_Visual_Item);
    return true;
}

bool THARTNetwork::ClearAllItemFromPollingList()
{
    if (!FPollingIsNoWindowModeEN)
        return false;
    if (!FPollingInProgress) {
        FPollingList.clear();
        return true;
    }
    for (TPollingListItem &item : FPollingList) {
        item.fItem_del = true;
        if (item.fItemType == pit_MeasTrendWinItem)
            item.fItemType = pit_MeasWinItem;
    }
    FPollingSkipCurrentItem = true;
    return true;
}

// --- device windows ---------------------------------------------------------------------

int THARTNetwork::MeasWindowNumbers() const
{
    int n = 0;
    for (const auto &slot : FDevices)
        n += slot->MeasWindowIsOpen() ? 1 : 0;
    return n;
}

int THARTNetwork::TrendWindowNumbers() const
{
    int n = 0;
    for (const auto &slot : FDevices)
        n += slot->TrendWindowIsOpen() ? 1 : 0;
    return n;
}

int THARTNetwork::VisibleTrendWindowNumbers() const
{
    int n = 0;
    for (const auto &slot : FDevices)
        n += slot->TrendWindowIsVisible() ? 1 : 0;
    return n;
}

bool THARTNetwork::DevicePrgWin() const
{
    for (const auto &slot : FDevices)
        if (slot->ProgWindowIsOpen())
            return true;
    return false;
}

bool THARTNetwork::ShowDeviceMeroAblak(int tdev_index)
{
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    if (!slot)
        return false;
    slot->ShowMeasWindow();
    if (!FPollingIsNoWindowModeEN)
        PollingListAdd(uint8_t(tdev_index), pit_MeasWinItem);
    return true;
}

void THARTNetwork::HideDeviceMeroAblak(int tdev_index)
{
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    if (!slot || !slot->MeasWindowIsOpen())
        return;
    slot->HideMeasWindow();
    if (!FPollingIsNoWindowModeEN)
        PollingListRemove(uint8_t(tdev_index), pit_MeasWinItem);
}

void THARTNetwork::HideAllDeviceMeroAblak()
{
    for (int i = 0; i < GetDeviceCount(); ++i)
        HideDeviceMeroAblak(i);
}

bool THARTNetwork::ShowDeviceTrendAblak(int tdev_index)
{
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    if (!slot)
        return false;
    slot->ShowTrendWindow();
    if (!FPollingIsNoWindowModeEN)
        PollingListAdd(uint8_t(tdev_index), pit_TrendWinItem);
    return true;
}

void THARTNetwork::CloseDeviceTrendAblak(int tdev_index, bool Win_Free_AT_Close)
{
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    if (!slot || !slot->TrendWindowIsOpen())
        return;
    slot->CloseTrendWindow(Win_Free_AT_Close);
    if (!FPollingIsNoWindowModeEN)
        PollingListRemove(uint8_t(tdev_index), pit_TrendWinItem);
}

void THARTNetwork::CloseAllDeviceTrendAblak()
{
    for (int i = 0; i < GetDeviceCount(); ++i)
        CloseDeviceTrendAblak(i, true);
}

bool THARTNetwork::ShowDeviceProgAblak(int tdev_index)
{
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    if (!slot)
        return false;
    slot->ShowProgWindow();
    if (OnDeviceProgWinShow)
        OnDeviceProgWinShow(this, FMyID, tdev_index);
    return true;
}

void THARTNetwork::CloseDeviceProgAblak(int tdev_index)
{
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    if (!slot || !slot->ProgWindowIsOpen())
        return;
    slot->CloseProgWindow();
    if (OnDeviceProgWinClose)
        OnDeviceProgWinClose(this, FMyID, tdev_index);
}

bool THARTNetwork::ShowDeviceCalAblak(int tdev_index)
{
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    if (!slot || !slot->CalibrateIsEnabled())
        return false;
    slot->ShowCalWindow();
    if (OnDeviceCalWinShow)
        OnDeviceCalWinShow(this, FMyID, tdev_index);
    return true;
}

void THARTNetwork::CloseDeviceCalAblak(int tdev_index)
{
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    if (!slot || !slot->CalWindowIsOpen())
        return;
    slot->CloseCalWindow();
    if (OnDeviceCalWinClose)
        OnDeviceCalWinClose(this, FMyID, tdev_index);
}

bool THARTNetwork::DeviceCalibrateIsEnabled(int tdev_index) const
{
    const TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    return slot && slot->CalibrateIsEnabled();
}

} // namespace orvex
