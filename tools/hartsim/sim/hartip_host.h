// SPDX-License-Identifier: GPL-3.0-or-later
// Serves a simulated loop over HART-IP as a gateway would, on TCP or UDP: each client opens
// its own session (session initiate, keep-alive, session close, an inactivity timer that
// ends a silent session) and sends token-passing PDUs; the host puts each frame on the loop
// with preambles and answers with the device's frame under the request's sequence number.
// Version 1 header (8 bytes: version, message type, message id, status, sequence number,
// byte count). It writes its messages with its own code, not the program's, so the two
// sides check each other. Each request is timed on its own: the loop is never busy for
// another client and loses no request.
#pragma once

#include "sim/sim_bus.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QObject;
class QTcpServer;
class QUdpSocket;

namespace hartsim {

class SimGateway;

class HartIpHost {
public:
    explicit HartIpHost(SimBus &bus);
    ~HartIpHost();
    HartIpHost(const HartIpHost &) = delete;
    HartIpHost &operator=(const HartIpHost &) = delete;

    // Listens on address:port (port 0: any free port); false with a reason.
    bool Listen(const QHostAddress &address, quint16 port, bool udp, QString *error);
    quint16 Port() const { return m_port; }
    bool Udp() const { return m_udp; }
    // The longest inactivity timer granted; a client asking more gets this (status 8).
    void SetMaxInactivityMs(uint32_t ms) { m_maxInactivity = ms > 0 ? ms : 1; }
    void SetMaxSessions(int n) { m_maxSessions = n > 0 ? n : 1; }
    // Paced, an answer comes when the loop behind a gateway would have carried the request
    // and the answer at 1200 baud (11 bits a byte, preambles included) after the turnaround;
    // unpaced, after the turnaround alone.
    void SetPaced(bool on) { m_paced = on; }
    int Sessions() const { return int(m_sessions.size()); }
    // Requests for the gateway's own device go to it instead of the loop (not owned; null:
    // every request goes to the loop).
    void SetGateway(SimGateway *gateway) { m_gateway = gateway; }

    // Everything the host does worth a line in a trace.
    std::function<void(const QString &line)> OnLog;

    // Bytes that parse as header fields, for tests of the wire shapes.
    struct Header {
        uint8_t version = 0, type = 0, id = 0, status = 0;
        uint16_t sequence = 0, length = 0;
    };
    static QByteArray Message(uint8_t type, uint8_t id, uint8_t status, uint16_t sequence, const QByteArray &body);

private:
    struct Session;
    void Accept();
    void ReadTcp(Session *s);
    void ReadUdp();
    void Handle(Session *s, const QByteArray &message, const QHostAddress &from, quint16 fromPort);
    void Send(Session *s, const QByteArray &bytes);
    void SendUdp(const QHostAddress &to, quint16 port, const QByteArray &bytes);
    void Drop(Session *s, const QString &why);
    void Touch(Session *s);
    void Log(const QString &line) const;

    SimBus &m_bus;
    QObject *m_context;
    QTcpServer *m_server = nullptr;
    QUdpSocket *m_udpSocket = nullptr;
    bool m_udp = false;
    quint16 m_port = 0;
    uint32_t m_maxInactivity = 600000;
    int m_maxSessions = 16;
    bool m_paced = false;
    SimGateway *m_gateway = nullptr;
    int m_askingBytes = 0; // the request's bytes on the loop
    uint64_t m_nextKey = 1;
    std::map<uint64_t, std::unique_ptr<Session>> m_sessions;
    // The request on the loop now: whose it is and its sequence number.
    uint64_t m_askingKey = 0;
    uint16_t m_askingSequence = 0;
};

} // namespace hartsim
