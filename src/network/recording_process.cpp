// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/recording_process.h"

#include "base/format.h"
#include "hart/response_codes.h"
#include "network/batch_walker.h"
#include "network/device_slot.h"
#include "transport/hart_link.h"
#include "transport/engine_clock.h"

namespace orvex {

// Reported through EndWithError in two cases: when the walker's Stop returns bws_End, or when
// QueryAndSend fails to build a request more times in a row than the list has steps.
const QString TRecordingProcess::NoCommandText =
    QStringLiteral("Recording stopped: the recording batch has no command that can be sent!");
const QString TRecordingProcess::NoDeviceText = QStringLiteral("Recording stopped: the recorded device is gone!");

// The settings are copied, so later changes on the network do not reach a running cycle. The idle
// checker's timer is made once here. Its timeout always goes to IdleTick, which does nothing
// unless FIdleCheckerOn is set.
TRecordingProcess::TRecordingProcess(THARTNetwork &network, const TRecordingCycleSettings &settings)
    : TNetworkProcess(network), FSettings(settings)
{
    FRecordingIDLECheckerTimer = Clock().CreateTimer("recording idle checker");
    FRecordingIDLECheckerTimer->OnTimeout = [this] { IdleTick(); };
}

TRecordingProcess::~TRecordingProcess() = default;

// The device is looked up again on each call, so a device removed from the network shows up as
// null. The callers then end the recording with NoDeviceText.
THART_Generic *TRecordingProcess::Device() const { return Net().GetDevice(FSettings.DevIndex); }

// Returns 0 before Prepare has built the walker.
int TRecordingProcess::Step() const { return FWalker ? FWalker->Index() : 0; }

// Idle needs both conditions: the system status is IDLE and no foreground process runs. A silent
// start and a resumption each wait for it.
bool TRecordingProcess::NetworkIdle() const
{
    return Net().GetSystemStatus() == sys_stat_IDLE && !Net().AnyForegroundRunning();
}

// Linked listeners are told before the network's own callback. The mode goes out as a plain int.
void TRecordingProcess::SetRecordingState(int32_t command, TRecordingState state)
{
    FState = state;
    THARTNetwork &net = Net();
    const int32_t mode = int32_t(FSettings.Mode);
    CallLinks(&THARTNetworkEventLinks::FOnRecordingProgress, FSettings.DevIndex, command, state, mode);
    if (net.OnRecordingProgress)
        net.OnRecordingProgress(&net, FSettings.DevIndex, command, state, mode);
}

void TRecordingProcess::LogStart(const char *what)
{
    if (const THART_Generic *dev = Device())
        AddLog("SYS", QString::fromLatin1(what) + QStringLiteral(" [Device: ") + DeviceLabel(dev) + QStringLiteral("]"));
}

// --- handlers ---------------------------------------------------------------------------

void TRecordingProcess::InstallHandlers()
{
    // FHandlersInstalled is what lets the transport handlers below act: AnswerReceived, NoAnswer
    // and TransportError return at once without it.
    Engine().SetMaxRetryCount(FSettings.MaxErrRetry);
    FHandlersInstalled = true;
}

// The transport goes back to the single-device defaults, whatever ended the cycle: no answer
// handler of the recording outlives it.
void TRecordingProcess::RestoreHandlers()
{
    // The guard lets Suspend and EndRecording both call this without undoing it twice.
    if (!FHandlersInstalled)
        return;
    FHandlersInstalled = false;
    Engine().LastFrameDiscard();
    Engine().SetMaxRetryCount(1);
}

// --- preparation and starts -------------------------------------------------------------

bool TRecordingProcess::Prepare()
{
    THART_Generic *dev = Device();
    if (!dev)
        return false;
    if (FSettings.Mode != rec_mode_Normal && FSettings.Mode != rec_mode_SilentBackground)
        return false;
    // A silent recording may start while a foreground process walks the device's batch
    // list: that list is put back once the recording batch has been copied out.
    std::vector<TBatchListItem> inUse = dev->BatchList();
    // The builder leaves the recording batch in the device's own batch list. It is copied out
    // before the list in use is put back.
    dev->PrepareRecordingCMDBatch(FSettings.Mode, FSettings.Options);
    FRecordingCmdList = dev->BatchList();
    dev->SetBatchList(std::move(inUse));
    if (FRecordingCmdList.empty())
        return false;
    // The walk circles. OnWrap fires on every wrap, but FirstCycleEnded reports only the first
    // one.
    FWalker = std::make_unique<TBatchWalker>(FRecordingCmdList, TBatchWalker::bwm_Circle);
    FWalker->OnWrap = [this] { FirstCycleEnded(); };
    // A silent walk is not started here: RunRecordingCycle starts it later. A normal recording
    // takes the transport already at Prepare.
    if (IsNormal()) {
        // The first step is settled now, so a batch that cannot run is refused before the
        // network is taken.
        if (FWalker->Start() != TBatchWalker::bws_Query) {
            FRecordingCmdList.clear();
            return false;
        }
        InstallHandlers();
    }
    // Set only when preparation succeeded. StartNow and WaitStartTrigger still send their start
    // events without it, but then start nothing.
    FStarted = true;
    return true;
}

void TRecordingProcess::StartNow(bool triggered)
{
    THARTNetwork &net = Net();
    const int32_t mode = int32_t(FSettings.Mode);
    if (!IsNormal()) {
        // The trigger flag only picks which status is recorded (timed start or start now). The
        // path through the code is the same.
        FStatus = triggered ? rstatus_SilentStartAtTime : rstatus_SilentNow;
        SetRecordingState(0, rec_stat_StartSilentBackgroundMode);
        LogStart(triggered ? "Start recording (Silent Backgroung Mode) - Timer triggered!"
                           : "Start recording (Silent Backgroung Mode)...");
        CallLinks(&THARTNetworkEventLinks::FOnRecordingStart, mode);
        if (net.OnRecordingStart)
            net.OnRecordingStart(&net, mode);
        if (!FStarted)
            return;
        // When the network is busy, or the cycle was suspended before it started, it waits
        // suspended. The idle checker is not started while a device window has turned it off.
        if (!NetworkIdle() || FSuspended) {
            SuspendNow();
            if (!FAutoStartIDLECheckTimerTempDisabled)
                StartIdleChecker();
            return;
        }
        net.SetSystemStatus(sys_stat_RecordingSilentMode);
        RunRecordingCycle();
        return;
    }
    FStatus = triggered ? rstatus_NormalStartAtTime : rstatus_NormalNow;
    SetRecordingState(0, rec_stat_StartNormalMode);
    net.SetSystemStatus(sys_stat_RecordingNormalMode);
    LogStart(triggered ? "Start recording (Normal Mode) - Timer triggered!" : "Start recording (Normal Mode)...");
    CallLinks(&THARTNetworkEventLinks::FOnRecordingStart, mode);
    if (net.OnRecordingStart)
        net.OnRecordingStart(&net, mode);
    if (!FStarted)
        return;
    // FReallyRunning makes Stop wait for the exchange on the line instead of ending at once.
    FReallyRunning = true;
    QueryAndSend();
}

// In normal mode the network's system status is taken while waiting for the trigger; silent mode
// leaves it alone. StartTrigger accepts the wait state set at the end.
void TRecordingProcess::WaitStartTrigger()
{
    THARTNetwork &net = Net();
    const int32_t mode = int32_t(FSettings.Mode);
    if (IsNormal()) {
        FStatus = rstatus_NormalWaitStartTime;
        net.SetSystemStatus(sys_stat_RecordingNormalMode);
        LogStart("Start recording (Normal Mode) - Wait start date!");
    } else {
        FStatus = rstatus_SilentWaitStartTime;
        LogStart("Start recording (Silent Backgroung Mode) - Wait start date!");
    }
    CallLinks(&THARTNetworkEventLinks::FOnRecordingStartButWaitStartTriggerSignal, mode);
    if (net.OnRecordingStartButWaitStartTriggerSignal)
        net.OnRecordingStartButWaitStartTriggerSignal(&net, mode);
    if (FStarted)
        SetRecordingState(0, IsNormal() ? rec_stat_NormalModeWaitStartTrigger : rec_stat_SilentModeWaitStartTrigger);
}

bool TRecordingProcess::StartTrigger()
{
    // Only the two wait states and Suspended accept a trigger. For example, a trigger arriving in
    // state rec_stat_CmdAnswer ends the recording and returns false.
    if (FState == rec_stat_NormalModeWaitStartTrigger || FState == rec_stat_SilentModeWaitStartTrigger
        || FState == rec_stat_Suspended) {
        StartNow(true);
        return true;
    }
    // A trigger for a recording that is not waiting for one: the caller lost track of it.
    FStopRequest = true;
    EndRecording(false);
    return false;
}

// A silent start or a resumption: the cycle always begins at its first step.
void TRecordingProcess::RunRecordingCycle()
{
    InstallHandlers();
    // Start's result is not checked here. QueryAndSend reads the walk's outcome through Stop. A
    // stop requested while suspended ends the recording here, before anything is sent.
    FWalker->Start();
    FReallyRunning = true;
    if (FStopRequest) {
        EndRecording(false);
        return;
    }
    QueryAndSend();
}

// --- the steps --------------------------------------------------------------------------

void TRecordingProcess::QueryAndSend()
{
    // Each step whose request cannot be built cuts its section short; a whole round of them
    // sends nothing, and ends the recording instead of circling for ever.
    const int limit = int(FRecordingCmdList.size()) + 1;
    for (int failures = 0; FStarted; ++failures) {
        THART_Generic *dev = Device();
        if (!dev) {
            EndWithError(NoDeviceText);
            return;
        }
        // Abandoned ends the recording quietly. End means the walk found nothing to send, which is
        // an error. Only Query goes on to build.
        switch (FWalker->Stop()) {
        case TBatchWalker::bws_Abandoned: EndRecording(false); return;
        case TBatchWalker::bws_End: EndWithError(NoCommandText); return;
        case TBatchWalker::bws_Query: break;
        }
        if (BuildStepRequest(dev, FWalker->Current())) {
            // The device's transmit counter is counted only in normal mode, and only when
            // CountTxRx is set.
            if (IsNormal() && FSettings.CountTxRx)
                dev->IncTxCount();
            AddLog("STX", QStringLiteral("Sending... Device: ") + DeviceLabel(dev)
                              + Fmt(" - Cmd: %d ", dev->CmdTransmitted()));
            SendFrameOf(*dev);
            SetRecordingState(dev->CmdTransmitted(), rec_stat_CmdQwery);
            return;
        }
        SetRecordingState(0, rec_stat_CmdError);
        if (failures >= limit) {
            EndWithError(NoCommandText);
            return;
        }
        // A listener of the CmdError state may already have ended the recording. Skipping the
        // section after that would act on a cleared list.
        if (FStarted)
            FWalker->SkipSection();
    }
}

void TRecordingProcess::Advance()
{
    // EndRecording clears the list, so an empty list here means the recording ended during a
    // callback.
    if (FRecordingCmdList.empty()) {
        EndRecording(false);
        return;
    }
    FWalker->Advance();
    QueryAndSend();
}

void TRecordingProcess::JumpSection()
{
    if (FRecordingCmdList.empty()) {
        EndRecording(false);
        return;
    }
    // Skips the rest of the failed step's section, rather than only the step.
    FWalker->SkipSection();
    QueryAndSend();
}

void TRecordingProcess::FirstCycleEnded()
{
    // FFirstCycleEnd is cleared only by EndRecording, so the event is sent once per start.
    if (FFirstCycleEnd || !FStarted)
        return;
    FFirstCycleEnd = true;
    THARTNetwork &net = Net();
    CallLinks(&THARTNetworkEventLinks::FOnRecordingFirstCycleEnd);
    if (net.OnRecordingFirstCycleEnd)
        net.OnRecordingFirstCycleEnd(&net);
}

// --- the transport's events -------------------------------------------------------------

void TRecordingProcess::AnswerReceived(const uint8_t *buffer, int count)
{
    // Answers arriving while the cycle is suspended or ended belong to someone else and are
    // ignored.
    if (!FHandlersInstalled || !FStarted)
        return;
    THARTNetwork &net = Net();
    THART_Generic *dev = Device();
    if (!dev) {
        EndWithError(NoDeviceText);
        return;
    }
    if (IsNormal() && FSettings.CountTxRx)
        dev->IncRxCount();
    const TComError a = dev->Process(buffer, count);
    LogResponse(dev, a);
    const IDeviceSlotPolicy &policy = PolicyOf(FSettings.DevIndex);
    const THART_ResponsesCode_ErrorStatus &rc = dev->LastResponseCodes();
    // A device whose manual menu is open, or a busy answer that the policy reads as a locked
    // remote mode, ends the recording with an error.
    if (policy.ManualMenuActive(*dev) || (IsBusy(rc) && policy.BusyMeansRemoteModeLocked(*dev))) {
        // The status is read before EndWithError, because ending sets a recording status back to
        // IDLE. The frame-error listener then sees the status the recording ran under.
        const TSystemStatus status = net.GetSystemStatus();
        EndWithError(THARTNetwork::ManualMenuLockedText);
        if (net.OnDeviceFrameError)
            net.OnDeviceFrameError(&net, dev, status);
        return;
    }
    if (a == cerr_OK) {
        SetRecordingState(dev->CmdReceived(), rec_stat_CmdAnswer);
        if (net.OnDeviceChanged)
            net.OnDeviceChanged(&net, dev, net.GetSystemStatus());
        // OnDeviceChanged may have stopped or suspended the cycle. Suspend clears
        // FHandlersInstalled, so nothing more is sent.
        if (!FStarted || !FHandlersInstalled)
            return;
        if (FStopRequest)
            EndRecording(false);
        else
            Advance();
        return;
    }
    SetRecordingState(dev->CmdReceived(), rec_stat_CmdAnswerButError);
    if (net.OnDeviceFrameError)
        net.OnDeviceFrameError(&net, dev, net.GetSystemStatus());
    if (!FStarted || !FHandlersInstalled)
        return;
    const THART_FRAMERROR fe = dev->GetLastFrameError();
    // An answer counts as spoilt on a frame error with a CRC or length fault, or on a nonzero
    // communication error in the response code. Example: with ReSendMaxRetryNum 3, the frame is
    // re-sent while the engine's re-send count is 0, 1 or 2. At 3 the section is skipped.
    const bool spoilt = a == cerr_FRAMEERROR && (fe == hferr_CRC || fe == hferr_LEN || rc.Com_Error != 0);
    if (FStopRequest)
        EndRecording(false);
    else if (spoilt && Engine().GetReSendLastFrameNum() < FSettings.ReSendMaxRetryNum)
        Engine().ReSendLastFrame();
    else
        JumpSection();
}

// The transport gave up on the exchange after its retries (its other failures come as
// TransportError).
void TRecordingProcess::NoAnswer(const QString &)
{
    if (!FHandlersInstalled || !FStarted)
        return;
    const THART_Generic *dev = Device();
    // Reports the command that got no answer; 0 when the device is gone.
    SetRecordingState(dev ? dev->CmdTransmitted() : 0, rec_stat_CmdNoAnswer);
    // The state listener may have ended the recording.
    if (!FStarted)
        return;
    if (FStopRequest)
        EndRecording(false);
    else
        JumpSection();
}

// No port, or the port lost: nothing the next step could do better.
void TRecordingProcess::TransportError(const QString &text, TComFailureKind)
{
    if (!FHandlersInstalled || !FStarted)
        return;
    // The error state goes out before the stop and error events that EndWithError sends.
    SetRecordingState(0, rec_stat_CmdError);
    EndWithError(text);
}

// A send failure is handled exactly like a transport failure.
void TRecordingProcess::SendError(const QString &text, TComFailureKind kind) { TransportError(text, kind); }

void TRecordingProcess::PortLost(const QString &text)
{
    // A cycle waiting for an answer has heard it as a transport error already.
    if (FHandlersInstalled && FStarted)
        TransportError(text, cfk_PortLost);
}

// --- suspension and the idle checker ----------------------------------------------------

void TRecordingProcess::SuspendNow()
{
    // Only a running status is saved, so a second suspension cannot overwrite the status saved
    // earlier. ResumeCycle restores the saved status only when FStatus is rstatus_Suspended.
    FSuspended = true;
    if (FStatus == rstatus_NormalNow || FStatus == rstatus_NormalStartAtTime || FStatus == rstatus_SilentNow
        || FStatus == rstatus_SilentStartAtTime) {
        FStatusBeforeSuspend = FStatus;
        FStatus = rstatus_Suspended;
    }
    SetRecordingState(0, rec_stat_Suspended);
}

void TRecordingProcess::Suspend(bool startIdleChecker)
{
    // Only a started silent recording can be suspended, and only with suspend mode enabled. It
    // must not already be suspended or be stopping.
    if (!FStarted || IsNormal() || FSuspended || FStopRequest || !FSettings.EnabledSuspendMode)
        return;
    if (FHandlersInstalled) {
        RestoreHandlers();
        // The network is handed back idle to the process that takes it over.
        if (Net().GetSystemStatus() == sys_stat_RecordingSilentMode)
            Net().SetSystemStatus(sys_stat_IDLE);
    }
    SuspendNow();
    if (startIdleChecker) {
        StartIdleChecker();
    } else {
        // Passing false means a device window is open. The flag keeps StartNow from starting the
        // checker until Resume clears it.
        StopIdleChecker();
        FAutoStartIDLECheckTimerTempDisabled = true;
    }
}

void TRecordingProcess::StartIdleChecker()
{
    if (FIdleCheckerOn || !FStarted || FStopRequest || !FSettings.EnabledSuspendMode)
        return;
    // Each start begins a full countdown of SuspendReTime ticks. The first tick comes after
    // IdleTickMs.
    FAktSuspendReTime = FSettings.SuspendReTime;
    FIdleCheckerOn = true;
    FRecordingIDLECheckerTimer->Start(int(FSettings.IdleTickMs));
    THARTNetwork &net = Net();
    CallLinks(&THARTNetworkEventLinks::FOnRecordingIDLECheckerProgress, int32_t(FAktSuspendReTime));
    if (net.OnRecordingIDLECheckerProgress)
        net.OnRecordingIDLECheckerProgress(&net, int32_t(FAktSuspendReTime));
}

// The timer is always stopped. The -1 event goes out only when the checker was on, and it matches
// IdleSecondsLeft's value for a checker that is off.
void TRecordingProcess::StopIdleChecker()
{
    const bool wasOn = FIdleCheckerOn;
    FIdleCheckerOn = false;
    FRecordingIDLECheckerTimer->Stop();
    if (!wasOn)
        return;
    THARTNetwork &net = Net();
    CallLinks(&THARTNetworkEventLinks::FOnRecordingIDLECheckerProgress, int32_t(-1));
    if (net.OnRecordingIDLECheckerProgress)
        net.OnRecordingIDLECheckerProgress(&net, -1);
}

void TRecordingProcess::IdleTick()
{
    if (!FIdleCheckerOn)
        return;
    if (!FStarted || IsNormal() || FStopRequest) {
        StopIdleChecker();
        return;
    }
    // The time counts from the last moment the network was busy.
    if (!NetworkIdle())
        FAktSuspendReTime = FSettings.SuspendReTime;
    else if (FAktSuspendReTime > 0)
        --FAktSuspendReTime;
    THARTNetwork &net = Net();
    CallLinks(&THARTNetworkEventLinks::FOnRecordingIDLECheckerProgress, int32_t(FAktSuspendReTime));
    if (net.OnRecordingIDLECheckerProgress)
        net.OnRecordingIDLECheckerProgress(&net, int32_t(FAktSuspendReTime));
    // The progress listener may have stopped the checker.
    if (!FIdleCheckerOn)
        return;
    if (FAktSuspendReTime > 0) {
        FRecordingIDLECheckerTimer->Start(int(FSettings.IdleTickMs));
        return;
    }
    StopIdleChecker();
    // The network may have turned busy during the last tick's events. In that case a fresh
    // countdown starts instead of resuming.
    if (!NetworkIdle())
        StartIdleChecker();
    else
        ResumeCycle();
}

void TRecordingProcess::NetworkBecameIdle()
{
    if (!FIdleCheckerOn)
        return;
    // The countdown restarts in full and the timer starts again, so the next tick is a whole
    // IdleTickMs away.
    FAktSuspendReTime = FSettings.SuspendReTime;
    FRecordingIDLECheckerTimer->Start(int(FSettings.IdleTickMs));
    THARTNetwork &net = Net();
    CallLinks(&THARTNetworkEventLinks::FOnRecordingIDLECheckerProgress, int32_t(FAktSuspendReTime));
    if (net.OnRecordingIDLECheckerProgress)
        net.OnRecordingIDLECheckerProgress(&net, int32_t(FAktSuspendReTime));
}

void TRecordingProcess::Resume()
{
    // Clears the open-window flag and tries to resume at once.
    FAutoStartIDLECheckTimerTempDisabled = false;
    ResumeCycle();
}

void TRecordingProcess::ResumeCycle()
{
    // Returns unless the recording is started and suspended with status rstatus_Suspended.
    if (!FStarted || !FSuspended || FStatus != rstatus_Suspended)
        return;
    StopIdleChecker();
    if (FStopRequest) {
        EndRecording(false);
        return;
    }
    // Still suspended while the network is busy: the checker brings it back later.
    if (!NetworkIdle()) {
        StartIdleChecker();
        return;
    }
    FSuspended = false;
    FStatus = FStatusBeforeSuspend;
    // The network takes the silent status again, and the walk restarts at its first step.
    Net().SetSystemStatus(sys_stat_RecordingSilentMode);
    if (FStarted && !FSuspended)
        RunRecordingCycle();
}

// --- stop -------------------------------------------------------------------------------

void TRecordingProcess::Stop(bool immediately)
{
    if (!FStarted)
        return;
    FStopRequest = true;
    // Only a normal cycle with an exchange on the line waits for it to finish; the watchdog
    // forces the end when no answer or no-answer comes.
    if (immediately || !IsNormal() || FSuspended || !FReallyRunning || !FHandlersInstalled) {
        EndRecording(false);
        return;
    }
    // When neither an answer nor a no-answer arrives, WatchdogExpired calls ForceEnd.
    StartWatchdog();
}

void TRecordingProcess::EndWithError(const QString &text)
{
    // FLastError is set before the stop event, so OnRecordingStop listeners can already read
    // LastError.
    FLastError = text;
    EndRecording(true);
    THARTNetwork &net = Net();
    CallLinks(&THARTNetworkEventLinks::FOnRecordingError, text);
    if (net.OnRecordingError)
        net.OnRecordingError(&net, text);
}

void TRecordingProcess::EndRecording(bool stopByError)
{
    // Returns when not started, so repeated ends (stop, error, watchdog) act once.
    if (!FStarted)
        return;
    THARTNetwork &net = Net();
    // The watchdog is the recording's only while it has the network.
    if (FHandlersInstalled || !net.AnyForegroundRunning())
        StopWatchdog();
    StopIdleChecker();
    THART_Generic *dev = Device();
    SetRecordingState(dev ? dev->CmdTransmitted() : 0, rec_stat_IDLE);
    if (dev)
        AddLog("SYS", (IsNormal() ? QStringLiteral("End recording (Normal mode). [Device: ")
                                  : QStringLiteral("End recording (Silent Background mode). [Device: "))
                          + DeviceLabel(dev) + QStringLiteral("]"));
    // Taken before RestoreHandlers clears the flag.
    const bool owned = FHandlersInstalled;
    RestoreHandlers();
    // Clearing the list is how Advance and JumpSection notice an end that happened inside a
    // callback.
    FRecordingCmdList.clear();
    if (owned && IsNormal() && stopByError && dev) {
        // A device left in a remote mode by the cut cycle is asked to leave it, once.
        const IDeviceSlotPolicy &policy = PolicyOf(FSettings.DevIndex);
        // The cancel frame is sent only after a normal recording that held the transport ended by
        // error. Its answer is not handled here: AnswerReceived ignores it once the handlers are
        // restored and FStarted is false.
        if (policy.RemoteModeCancelNeeded(*dev) && !TransportIsDead() && policy.BuildRemoteModeCancel(*dev))
            SendFrameOf(*dev);
    }
    FStatus = rstatus_IDLE;
    FStatusBeforeSuspend = rstatus_IDLE;
    FStarted = false;
    FReallyRunning = false;
    FStopRequest = false;
    FFirstCycleEnd = false;
    FSuspended = false;
    FAutoStartIDLECheckTimerTempDisabled = false;
    CallLinks(&THARTNetworkEventLinks::FOnRecordingStop, stopByError);
    if (net.OnRecordingStop)
        net.OnRecordingStop(&net, stopByError);
    const TSystemStatus status = net.GetSystemStatus();
    // The status goes back to IDLE only when it is still a recording status. A status already set
    // by a foreground process is kept.
    if (status == sys_stat_RecordingNormalMode || status == sys_stat_RecordingSilentMode)
        net.SetSystemStatus(sys_stat_IDLE);
    // FEnded is never cleared, so OnEnded is sent at most once over the object's life.
    if (!FEnded) {
        FEnded = true;
        if (OnEnded)
            OnEnded(this);
    }
}

} // namespace orvex
