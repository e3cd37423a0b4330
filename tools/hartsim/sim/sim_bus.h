// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated current loop: the devices hosted on it, the request parser, and the
// faults waiting to be put into answers. It turns the master's bytes into transmissions
// (what to send and when); the line itself (a pseudo-terminal, or a fake port in tests)
// belongs to whoever hosts the bus. The loop is half duplex: a request that comes while a
// device is still answering (as the host tells through Answering) is lost, never queued.
#pragma once

#include "sim/request_parser.h"
#include "sim/sim_device.h"
#include "sim/sim_fault.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <memory>
#include <vector>

namespace hartsim {

// One answer on the line.
struct SimTransmission {
    int delayMs = 0;          // from the end of the request to the first byte
    QList<QByteArray> pieces; // sent one after another (one piece normally)
    int pieceGapMs = 0;       // silence between pieces
    bool hangUp = false;      // instead of answering, the line is hung up after delayMs
    // Over HART-IP the gateway answers with this message type (3 error, 15 NAK) and code
    // instead of the device's frame; 0: none. A loop carries nothing (pieces are empty).
    uint8_t gatewayRefusal = 0;
    uint8_t gatewayCode = 0;
    QByteArray All() const;
};

class SimBus {
public:
    SimBus();
    ~SimBus();

    SimDevice &AddDevice(const SimIdentity &identity);
    const std::vector<std::unique_ptr<SimDevice>> &Devices() const { return m_devices; }
    SimDevice *DeviceAt(uint8_t pollingAddress) const;

    void SetTurnaroundMs(int ms) { m_turnaroundMs = ms; }
    int TurnaroundMs() const { return m_turnaroundMs; }

    void InjectFault(const SimFault &fault) { m_faults.push_back(fault); }
    void ClearFaults() { m_faults.clear(); }
    int PendingFaults() const { return int(m_faults.size()); }

    // Bytes from the master.
    void Feed(const QByteArray &bytes);
    // The line was silent long enough: a half-received request is dropped.
    void LineIdle() { m_parser.Reset(); }

    // The slave frame a device sends for a reply (with its response preambles), before any
    // fault. The answer to an expanded command carries the command number first.
    static QByteArray BuildAnswer(const SimDevice &device, const SimRequest &request, const SimReply &reply);

    std::function<void(const SimTransmission &transmission)> OnTransmit;
    // Set by the host: true while an answer is still on its way (its turnaround included).
    std::function<bool()> Answering;
    // Every request heard: the device that answers it (none: nullptr) and the frame.
    std::function<void(const SimRequest &request, const QByteArray &frame, const SimDevice *device)> OnRequest;
    // A request addressed to a device that did not hear it, and why.
    std::function<void(const SimRequest &request, const SimDevice &device, const QString &why)> OnIgnored;
    std::function<void(const QByteArray &bytes, const char *why)> OnSkipped;

    int RequestsHeard() const { return m_requestsHeard; }
    int RequestsAnswered() const { return m_requestsAnswered; }
    // Requests that came while a device was answering.
    int RequestsLost() const { return m_requestsLost; }

private:
    void HandleRequest(const SimRequest &request, const QByteArray &frame);
    QList<SimFault> TakeFaults();

    std::vector<std::unique_ptr<SimDevice>> m_devices;
    RequestParser m_parser;
    std::vector<SimFault> m_faults;
    int m_turnaroundMs = 20;
    int m_requestsHeard = 0;
    int m_requestsAnswered = 0;
    int m_requestsLost = 0;
};

} // namespace hartsim
