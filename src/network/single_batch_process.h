// SPDX-License-Identifier: GPL-3.0-or-later
// TSingleBatchProcess: a single command or a batch of commands for one device, the main
// road of every window that reads or writes a device; also the same batch repeated on a
// timer (auto-repeat), which keeps the process the network's active one between runs.
#pragma once

#include "network/network_process.h"
#include "network/process_records.h"

#include <memory>

namespace orvex {

class EngineTimer;
class TBatchWalker;
class THART_Generic;

class TSingleBatchProcess final : public TNetworkProcess {
public:
    // What the process was started for.
    enum TKind {
        sbk_OneCommand, // the frame the caller built (SendOneCmd)
        sbk_Batch,      // the device's batch list
        sbk_AutoRepeat, // the batch list, again and again
    };

    TSingleBatchProcess(THARTNetwork &network, const TSingleBatchRecord &record, TKind kind, int devIndex,
                        TSystemStatus status, uint32_t autoRepeatSeconds = 0);
    ~TSingleBatchProcess() override;

    bool Start() override;
    bool IsRunning() const override { return FOneDeviceCmdInProgress; }
    void AnswerReceived(const uint8_t *buffer, int count) override;
    void NoAnswer(const QString &text) override;
    void TransportError(const QString &text, TComFailureKind kind) override;
    void SendError(const QString &text, TComFailureKind kind) override;
    void PortLost(const QString &text) override;
    void Cancel() override;
    void WatchdogExpired() override;
    void Abandon() override;

    // The window's answer to an error, given later (see THARTNetwork).
    uint64_t DeferErrorAnswer();
    bool AwaitingErrorAnswer() const { return FSingleAwaitedAnswerTicket != 0; }
    bool AnswerError(uint64_t ticket, TRetryErrorMode answer);

    // Auto-repeat.
    bool AutoRepeatActive() const { return FAutoRepeatTimerModeAktiv; }
    int32_t AutoRepeatStateIndex() const { return FAutoRepeatTimerStateIndex; }
    int32_t AktRepeatTimeValue() const { return FAktRepeatTimerTimeValue; }
    void StopAutoRepeat();

private:
    // The end held back while the remote-mode cancel sent at it is on the line.
    enum TSinglePendingEnd { spe_None, spe_End, spe_EndError, spe_Cancel };

    bool SendOne();
    bool StartAutoRepeat();
    bool RunBatch();
    bool SendDeviceFrame(int devIndex);
    THART_Generic *Device() const;
    // A walker over the device's batch list, standing on its first step.
    void NewWalker(THART_Generic &dev);
    void TellControlSteps();
    void QueryAndSend();
    void ProgressRequest(const THART_Generic &dev);
    void ProgressAnswer(const THART_Generic &dev);
    void ActOnMode(TRetryErrorMode mode, THART_Generic *dev);
    void ErrorReport(const QString &text, TRetryErrorMode mode);
    void ApplyErrorAnswer(TRetryErrorMode answer);
    void CancelQuestion();
    void ReSend();
    void Advance();
    void End(bool error);
    void EndCancel();
    void FinishEnd(bool error);
    void FinishEndCancel(bool wasRunning);
    void FinishPendingEnd();
    bool EndHeldBack();
    // True when the remote-mode cancel frame went out.
    bool SendRemoteModeCancelIfNeeded(bool error);
    void AutoRepeatArmNext();
    void AutoRepeatTick();
    void AutoRepeatProgress();

    TSingleBatchRecord FRecord;
    TKind FKind;
    int FStartDevIndex;
    TSystemStatus FStartStatus;

    bool FOneDeviceCmdInProgress = false;
    bool FOneDeviceCmdCancelRequest = false;
    bool FOneDivceCmdCancelProgress = false;
    int32_t FAktCmdBatchCommandNum = 0;
    int32_t FAktCmdBatchIndexNum = 0;
    // Where the batch stands in the device's batch list (the steps' rules live there).
    std::unique_ptr<TBatchWalker> FWalker;
    TSingleEndCause FEndCause = sec_Done;
    uint8_t FLastCmdDeviceIndex = 0;
    bool FSingleLastCMDNoAnswerError = false;
    TSystemStatus FSingleBatchStatus = sys_stat_IDLE;
    // Error answers given later: the ticket being asked inside OnOneDeviceCMDError, and the
    // ticket the parked batch waits for (0: none).
    uint64_t FSingleDeferRequestTicket = 0;
    bool FSingleInErrorEvent = false;
    bool FSingleEarlyAnswerGiven = false; // answered before the event returned
    TRetryErrorMode FSingleEarlyAnswer = rt_errMode_EndError;
    uint64_t FSingleAwaitedAnswerTicket = 0;
    TSinglePendingEnd FSinglePendingEnd = spe_None;

    std::unique_ptr<EngineTimer> FAutoRepeatTimer;
    bool FAutoRepeatTimerModeAktiv = false;
    int32_t FAutoRepeatTimerStateIndex = 0;
    int32_t FAutoRepeatTimerTimeValue = 10;
    int32_t FAktRepeatTimerTimeValue = 10;
};

} // namespace orvex
