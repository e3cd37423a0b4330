// SPDX-License-Identifier: GPL-3.0-or-later
// HartIpLine: a HART-IP client (TCP or UDP) behind the line interface the transport engine
// drives, so every process runs over a gateway as over a modem. It opens a session as a
// primary master, keeps it alive while idle, carries each request in a token-passing PDU
// (the frame from its delimiter to its check byte) and hands up only the answer whose
// sequence number matches the request's, with preambles in front as a loop would give
// them. A session the gateway drops is reported once and opened again with a growing
// pause; a request written meanwhile waits for the new session. An error or NAK message
// answering the request is handed up as a refusal (OnRequestRefused): the request has
// failed, and no time-out or retry would change that.
#pragma once

#include "transport/hartip_codec.h"
#include "transport/serial_line.h"

#include <QByteArray>
#include <memory>

class QAbstractSocket;
class QObject;
class QTimer;

namespace orvex {

struct HartIpEndpoint {
    QString host;
    uint16_t port = HartIpDefaultPort;
    bool udp = false;
    QString Text() const { return QStringLiteral("%1:%2").arg(host).arg(port); }
};

// The words for a gateway's error or NAK message that answers a request.
QString RefusalText(const HartIpEndpoint &endpoint, const HartIpMessage &m);

// "hart-ip://HOST[:PORT][?udp]"; an IPv6 address goes in brackets. False with a reason
// when the name is a HART-IP name that does not parse.
bool IsHartIpPortName(const QString &name);
bool ParseHartIpPortName(const QString &name, HartIpEndpoint *endpoint, QString *why);

// How windows name a port: "host:port" for a HART-IP address (" (UDP)" added for UDP), the
// name as it stands otherwise.
QString PortCaption(const QString &name);

// The line for a port name: a HART-IP client for a hart-ip:// name, the serial port otherwise.
std::unique_ptr<SerialLine> MakeLineForPort(const QString &name);

class HartIpLine final : public SerialLine {
public:
    HartIpLine();
    ~HartIpLine() override;

    // Timings (milliseconds); they take effect on the next open.
    void setConnectTimeout(int ms) { m_connectTimeout = ms; }
    // Asked of the gateway in the session initiate; it closes a session silent this long.
    void setInactivityTimer(uint32_t ms) { m_inactivity = ms; }
    // The timer the gateway granted for the session that is up.
    uint32_t inactivityTimer() const { return m_granted; }
    // The first pause before opening a dropped session again; it doubles up to the limit.
    void setReconnectPauses(int firstMs, int limitMs)
    {
        m_backoffFirst = firstMs;
        m_backoffLimit = limitMs;
    }
    // The sequence number of the next message (tests start near the wrap).
    void setNextSequence(uint16_t sequence) { m_sequence = sequence; }
    uint16_t nextSequence() const { return m_sequence; }
    // The session is up (not opening, not waiting to reconnect).
    bool sessionUp() const { return m_sessionUp; }
    // Sessions the gateway dropped and that were opened again.
    int reconnects() const { return m_reconnects; }
    // Answers dropped because their sequence number did not match the open request.
    int staleAnswers() const { return m_staleAnswers; }

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    QString lastOpenError() const override { return m_lastOpenError; }
    bool setDtr(bool) override { return false; }
    bool setRts(bool) override { return false; }
    bool clearBuffers() override;
    bool clearInput() override;
    int write(const uint8_t *data, int count) override;
    int read(uint8_t *data, int count) override;
    int bytesAvailable() const override { return int(m_rx.size()); }
    bool carriesFrames() const override { return true; }

    // Preambles put in front of each answer handed up.
    static constexpr int AnswerPreambles = 5;

private:
    void MakeSocket();
    void DropSocket();
    void StartSession();
    void SendMessage(HartIpType type, HartIpId id, uint16_t sequence, const QByteArray &body = {});
    void ReadSocket();
    void TakeStream();
    void Handle(const HartIpMessage &m);
    void SessionLost(const QString &why);
    void ScheduleReconnect();
    void Reconnect();
    void ReconnectAnswered(const HartIpMessage &m);
    void SendPending();
    void KeepAlive();
    int KeepAliveMs() const;
    void Notice(const QString &text);

    QObject *m_context;
    QAbstractSocket *m_socket = nullptr;
    QTimer *m_keepAlive;
    QTimer *m_reconnect;
    HartIpEndpoint m_endpoint;
    QString m_lastOpenError;
    bool m_open = false;
    bool m_sessionUp = false;
    bool m_reconnecting = false;
    bool m_lossReported = false;
    bool m_everUp = false; // a session was up since the open
    uint16_t m_initiateSequence = 0;
    uint16_t m_sequence = 1;
    // The token-passing PDU waiting for its answer (or for the session to send it).
    bool m_requestOpen = false;
    uint16_t m_requestSequence = 0;
    QByteArray m_pending; // a PDU written while the session was down
    QByteArray m_stream;  // TCP bytes not yet a whole message
    QByteArray m_rx;      // answers for the engine
    int m_connectTimeout = 3000;
    uint32_t m_inactivity = 60000;
    uint32_t m_granted = 60000;
    int m_backoffFirst = 250;
    int m_backoffLimit = 8000;
    int m_backoff = 0;
    int m_reconnects = 0;
    int m_staleAnswers = 0;
};

} // namespace orvex
