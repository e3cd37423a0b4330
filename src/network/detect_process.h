// SPDX-License-Identifier: GPL-3.0-or-later
// TDetectionProcess: device detection. Command 0 goes to one polling address after another
// through a temporary device object; every supported device that answers gets a slot.
// Over a link that carries frames (HART-IP) the device at polling address 0 (a HART 7
// one) may be the gateway itself: it is asked for the devices behind it (commands 74 and 84), each of them
// is identified by its long address (command 0 in a long frame) and gets its slot, and the
// scan ends with the gateway's list. A gateway that does not know command 74 is a device
// like any other and the scan goes on as on a loop.
#pragma once

#include "network/network_process.h"
#include "network/process_records.h"
#include "hart/io_system.h"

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
    // Where the scan is: polling addresses, or the gateway's list.
    enum TPhase { dp_Scan, dp_IoCapabilities, dp_SubDevice, dp_SubIdentity };

    void SendCurrent();
    void AskIoSystem(const THART_Generic &gateway);
    void SendRaw(const QByteArray &frame);
    void GatewayAnswer(const uint8_t *buffer, int count);
    void IoCapabilitiesAnswered(uint8_t command, uint8_t rc, const QByteArray &data, bool readable);
    void SubDeviceAnswered(uint8_t command, uint8_t rc, const QByteArray &data, bool readable);
    void SubIdentityAnswered(const uint8_t *buffer, int count);
    void GatewayNoAnswer(const QString &text);
    void AskSubDevice();
    void NextSubDevice();
    void BackToScan();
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
    TPhase FPhase = dp_Scan;
    LongAddress FGateway{};
    int FSubIndex = 0;
    int FSubLast = 0;
    std::unique_ptr<THART_Generic> FSubDevice; // identifies one device behind the gateway
};

} // namespace orvex
