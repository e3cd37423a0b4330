// SPDX-License-Identifier: GPL-3.0-or-later
// TRecordingProcess: the recording cycle, the network's background process. It runs one
// device's recording batch round and round so the device object's data stay fresh while a
// recording samples it. In normal mode it holds the network for the whole recording; in
// silent mode it gives way to every foreground process (suspended) and comes back at its
// first step once the network has been idle for a while. It gets its settings by value and
// tells the network its end through OnEnded; every other outcome is a network event.
#pragma once

#include "hart/hart_generic.h"
#include "network/network_process.h"
#include "network/network_types.h"
#include "network/recording_process_settings.h"

#include <functional>
#include <memory>
#include <vector>

namespace orvex {

class EngineTimer;
class TBatchWalker;

class TRecordingProcess final : public TNetworkProcess {
public:
    // The list of steps the cycle runs (a copy of the device's recording batch).
    using TRecordingCmdList = std::vector<TBatchListItem>;

    TRecordingProcess(THARTNetwork &network, const TRecordingCycleSettings &settings);
    ~TRecordingProcess() override;

    // The recording has ended (told once, after OnRecordingStop): the network lets go of it.
    std::function<void(TRecordingProcess *)> OnEnded;

    // Builds the cycle from the device's recording batch. False (nothing sent, the transport
    // as it was) when the device has no such batch or the batch cannot run.
    bool Prepare();
    // Starts at once / waits for the start trigger / the trigger came.
    void StartNow(bool triggered);
    void WaitStartTrigger();
    bool StartTrigger();
    void Stop(bool immediately);
    void Suspend(bool startIdleChecker);
    // A window closed: the idle checker may run again. Resumes when the network is idle.
    void Resume();
    // The cancel watchdog ran out on a stop request.
    void ForceEnd() { EndRecording(false); }
    // The network has just become idle: a running idle checker counts its time from now.
    void NetworkBecameIdle();

    const TRecordingCycleSettings &Settings() const { return FSettings; }
    bool Started() const { return FStarted; }
    bool IsNormal() const { return FSettings.Mode == rec_mode_Normal; }
    bool StopRequested() const { return FStopRequest; }
    bool Suspended() const { return FSuspended; }
    bool FirstCycleEnd() const { return FFirstCycleEnd; }
    // The transport's events are the cycle's (its handlers are installed).
    bool OwnsTransport() const { return FHandlersInstalled; }
    TRecordingState State() const { return FState; }
    TRecordingStatusIn Status() const { return FStatus; }
    int Step() const;
    int32_t IdleSecondsLeft() const { return FIdleCheckerOn ? int32_t(FAktSuspendReTime) : -1; }
    QString LastError() const { return FLastError; }

    // TNetworkProcess
    bool Start() override { return false; } // started through the operations above
    bool IsRunning() const override { return FStarted; }
    void AnswerReceived(const uint8_t *buffer, int count) override;
    void NoAnswer(const QString &text) override;
    void TransportError(const QString &text, TComFailureKind kind) override;
    void SendError(const QString &text, TComFailureKind kind) override;
    void PortLost(const QString &text) override;
    void Cancel() override { Stop(false); }
    void WatchdogExpired() override { ForceEnd(); }

    // Texts of the cycle's own errors.
    static const QString NoCommandText;
    static const QString NoDeviceText;

private:
    THART_Generic *Device() const;
    void SetRecordingState(int32_t command, TRecordingState state);
    void LogStart(const char *what);
    void InstallHandlers();
    void RestoreHandlers();
    void RunRecordingCycle();
    // Builds and sends the step the walk stands on; a step whose request cannot be built is
    // a failed command. Ends the recording when the walk found nothing to send.
    void QueryAndSend();
    void Advance();
    void JumpSection();
    void FirstCycleEnded();
    void SuspendNow();
    void StartIdleChecker();
    void StopIdleChecker();
    void IdleTick();
    void ResumeCycle();
    // Ends with an error the windows are told after the stop event.
    void EndWithError(const QString &text);
    void EndRecording(bool stopByError);
    bool NetworkIdle() const;

    TRecordingCycleSettings FSettings;
    TRecordingCmdList FRecordingCmdList;
    std::unique_ptr<TBatchWalker> FWalker;
    std::unique_ptr<EngineTimer> FRecordingIDLECheckerTimer;
    bool FIdleCheckerOn = false;
    bool FAutoStartIDLECheckTimerTempDisabled = false; // a device window is open
    uint32_t FAktSuspendReTime = 0;
    TRecordingState FState = rec_stat_NotDefined;
    TRecordingStatusIn FStatus = rstatus_NotDefined;
    TRecordingStatusIn FStatusBeforeSuspend = rstatus_NotDefined;
    bool FStarted = false;
    bool FReallyRunning = false;
    bool FHandlersInstalled = false;
    bool FStopRequest = false;
    bool FFirstCycleEnd = false;
    bool FSuspended = false;
    bool FEnded = false;
    QString FLastError;
};

} // namespace orvex
