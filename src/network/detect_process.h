// SPDX-License-Identifier: GPL-3.0-or-later
// TDetectionProcess: device detection. Command 0 goes to one polling address after another
// through a temporary device object; every supported device that answers gets a slot.
#pragma once

#include "network/network_process.h"
#include "network/process_records.h"

#include <memory>

namespace orvex {

class THART_Generic;

class TDetectionProcess final : public TNetworkProcess {
public:
    // The scan: first and last address, transport retries, the range (special) mode and
    // whether a range scan stops at the first device.
    struct TScan {
        uint8_t StartAddress = 0;
        uint8_t EndAddress = 63;
        uint8_t MaxRetryNum = 1;
        bool SpecialMode = false;
        bool OnlyFirstInRange = false;
        // Fast scan: give up this long after the request's last byte (0: the wait time).
        uint32_t NoAnswerTime = 0;
    };

    TDetectionProcess(THARTNetwork &network, const TDetectionRecord &record, const TScan &scan);
    ~TDetectionProcess() override;

    bool Start() override;
    bool IsRunning() const override { return FDetectInProgress; }
    void AnswerReceived(const uint8_t *buffer, int count) override;
    void NoAnswer(const QString &text) override;
    void TransportError(const QString &text, TComFailureKind kind) override;
    void SendError(const QString &text, TComFailureKind kind) override;
    void PortLost(const QString &text) override { Fatal(text); }
    void Cancel() override;
    void WatchdogExpired() override { End(true); }

private:
    void SendCurrent();
    void Progress(TFoundTypes state);
    void Fatal(const QString &text);
    void NextAddress();
    void End(bool cancelled);
    void CleanUp();

    TDetectionRecord FRecord;
    TScan FScan;
    std::unique_ptr<THART_Generic> HART_DeviceForDetection;
    uint8_t detectindex = 0;
    bool FDetectInProgress = false;
    bool FDetectStopRequest = false;
};

} // namespace orvex
