// SPDX-License-Identifier: GPL-3.0-or-later
// TMultiBatchProcess: the identification batch over all devices (GetTagsMessage): commands
// 13, 12, 1 (and 20 on HART 7 devices) of every device that can be addressed by its long
// address, one device after the other.
#pragma once

#include "network/network_process.h"

namespace orvex {

class TMultiBatchProcess final : public TNetworkProcess {
public:
    explicit TMultiBatchProcess(THARTNetwork &network) : TNetworkProcess(network) {}

    bool Start() override;
    bool IsRunning() const override { return FBatchInProgress; }
    void AnswerReceived(const uint8_t *buffer, int count) override;
    void NoAnswer(const QString &text) override;
    void TransportError(const QString &text, TComFailureKind kind) override;
    void SendError(const QString &text, TComFailureKind kind) override;
    void PortLost(const QString &text) override { TransportError(text, cfk_PortLost); }
    void Cancel() override;
    void WatchdogExpired() override { End(true); }

private:
    void QueryAndSend();
    void RequestNotBuilt();
    void BatchError(const QString &text, TRetryErrorMode mode);
    void NextStep(bool nextDevice);
    void Settle();
    void End(bool error);
    void EndCancel();
    void Progress(bool request);

    bool FBatchStopRequest = false;
    bool FBatchInProgress = false;
    int32_t batchcmdindex = 0;
    uint8_t FLastCmdDeviceIndex = 0;
    int32_t FMultiPosition = 0;
    int32_t FMultiTotal = 0;
};

} // namespace orvex
