// SPDX-License-Identifier: GPL-3.0-or-later
// TPollingProcess: cyclic polling of the measured values of the devices in the network's
// polling list, with its time limits, pause and resume. The list itself and the limits'
// settings belong to the network: they outlive a poll.
#pragma once

#include "network/network_process.h"
#include "network/process_records.h"

#include <functional>
#include <memory>

namespace orvex {

class EngineTimer;
class THART_Generic;
class TPollingListItem;

class TPollingProcess final : public TNetworkProcess {
public:
    // Why polling ended (for its log line).
    enum TPollingEndReason { per_User, per_UserMaxTimer, per_SystemMaxTimer, per_OneCycle, per_Error };

    TPollingProcess(THARTNetwork &network, const TPollingOptions &options, const TPollingLimits &limits,
                    bool oneCycle);
    ~TPollingProcess() override;

    bool Start() override;
    bool IsRunning() const override { return FPollingInProgress; }
    void AnswerReceived(const uint8_t *buffer, int count) override;
    void NoAnswer(const QString &text) override;
    void TransportError(const QString &text, TComFailureKind kind) override;
    void SendError(const QString &text, TComFailureKind kind) override;
    void TransportStateChanged(TComState state) override;
    void PortLost(const QString &text) override { SendError(text, cfk_PortLost); }
    void Cancel() override { StopRequest(per_User, false); }
    void WatchdogExpired() override { End(per_User); }
    void Abandon() override;

    // Ends after the current exchange (at once when nothing is waited for, or when asked).
    void StopRequest(TPollingEndReason reason, bool immediately);
    // Ends with the reason a limit gave, or the user's, at once.
    void StopImmediately() { StopRequest(FPollingStopReason, true); }
    void Pause();
    bool Resume();
    bool IsPaused() const { return FPollingIsPaused; }
    bool CancelRequested() const { return FPollingCancelRequest; }
    int32_t DeviceIndex() const { return FPollingDeviceIndex; }
    int32_t ProgressState() const { return int32_t(FLastPollingState); }
    // The polling list changed under the running poll.
    int32_t CurrentItemIndex() const { return FLastPollingIndex; }
    void SkipCurrentItem() { FPollingSkipCurrentItem = true; }

private:
    TPollingListItem *CurrentItem();
    THART_Generic *CurrentDevice() const;
    void SendDeviceFrame(THART_Generic &dev);
    void SendCurrent();
    void Progress(int32_t devIndex, int32_t cmdIndex, int32_t state);
    void ProgressCurrent(int32_t state);
    void CountError(TPollingListItem &item, const QString &msg);
    void RaiseError(const QString &msg, int32_t devIndex);
    void Continue(bool skipRestOfDevice);
    void NextCommand();
    void FinishDevicePass();
    void NextItem();
    void PauseNow(int32_t resumeCmdIndex);
    void End(TPollingEndReason reason);
    void StartLimitTimer();
    void StopLimitTimer();
    void LimitTick();
    void MaxTimerProgress(bool user, bool elapsed);
    void WaitThen(EngineTimer *timer, uint32_t ms, int32_t state, std::function<void()> then);

    bool FPollingInProgress = false;
    bool FPollingCancelRequest = false;
    bool FPollingPauseRequest = false;
    bool FPollingIsPaused = false;
    TPollingOptions FOptions;
    TPollingLimits FLimits;
    bool FPollingStartOneCycleMode = false;
    int32_t FLastPollingIndex = 0;
    std::unique_ptr<EngineTimer> FPollingTimerWaitNCMDTime;
    std::unique_ptr<EngineTimer> FPollingTimerWaitNDevTime;
    std::unique_ptr<EngineTimer> FPollingTimerWaitNCycleTime;
    std::unique_ptr<EngineTimer> FPollingMaxTimeTimer;
    int32_t FPaused_DevIndex = -1;
    int32_t FPaused_PollingIndex = -1;
    int32_t FPaused_PollingCmdIndex = -1;
    uint8_t FPollingDeviceIndex = 0;
    uint8_t FPollingCmdIndex = 0;
    uint32_t FLastPollingState = 0;
    // Why the next end of polling happens (set by the limits).
    TPollingEndReason FPollingStopReason = per_User;
    // The current item was removed while its exchange ran: move on after it.
    bool FPollingSkipCurrentItem = false;
    bool FPollingLimitTimerOn = false;
    // Paused right after a device's pass was told: resuming goes on with the next device.
    bool FPausedPassDone = false;
    // Answer handlers running: a stop asked for from their events waits for them.
    int FPollingHandlerDepth = 0;
};

} // namespace orvex
