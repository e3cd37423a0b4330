// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/hartip_host.h"

#include "sim/sim_gateway.h"

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

namespace hartsim {

namespace {

// The header is 8 bytes: version, message type, message id, status, a two-byte sequence number and
// a two-byte byte count that includes the header itself.
constexpr int HeaderSize = 8;
// Upper bound on a whole message, header included, accepted from a TCP stream or a UDP datagram.
constexpr int MaxMessage = 1024;
constexpr int ReadChunk = 4096;
// A gateway puts its own preambles in front of each frame it sends on the loop.
constexpr int LoopPreambles = 20;
// A connection that has not opened its session within this long is closed.
constexpr int InitiateWithinMs = 10000;

// Values for the header's message type byte; ErrorType and Nak are used only for replies.
enum : uint8_t { Request = 0, Response = 1, ErrorType = 3, Nak = 15 };
// Values for the header's message id byte, which the switch in Handle dispatches on.
enum : uint8_t { Initiate = 0, Close = 1, KeepAlive = 2, Pdu = 3 };

// Reads a big-endian 16-bit field starting at byte offset at; the caller must make sure two bytes
// are there.
uint16_t get16(const QByteArray &d, int at) { return uint16_t((uint8_t(d[at]) << 8) | uint8_t(d[at + 1])); }

} // namespace

// One client session, owned by m_sessions under its key; keys come from m_nextKey starting at 1,
// so 0 can mean no request on the loop.
struct HartIpHost::Session {
    uint64_t key = 0;
    QTcpSocket *socket = nullptr; // TCP; UDP sessions are known by their peer
    QHostAddress peer;
    quint16 peerPort = 0;
    QByteArray stream;
    QTimer *timer = nullptr;
    bool initiated = false;
    uint32_t inactivity = 0;
};

HartIpHost::HartIpHost(SimBus &bus) : m_bus(bus), m_context(new QObject)
{
    // The host never reports the line as busy to the bus, because each request is answered on its
    // own timer.
    m_bus.Answering = [] { return false; };
    // Only transmissions the bus makes while Handle has m_askingKey set, that is, inside its Feed
    // and LineIdle calls, are sent to a client; any others are ignored.
    m_bus.OnTransmit = [this](const SimTransmission &tx) {
        const uint64_t key = m_askingKey;
        const uint16_t sequence = m_askingSequence;
        if (key == 0)
            return;
        if (tx.hangUp) {
            // Each delayed action looks the session up again by key, because it may have been
            // dropped before the timer fires.
            QTimer::singleShot(tx.delayMs, m_context, [this, key] {
                if (auto it = m_sessions.find(key); it != m_sessions.end())
                    Drop(it->second.get(), QStringLiteral("the loop hung up"));
            });
            return;
        }
        if (tx.gatewayRefusal != 0) {
            // The gateway's own refusal of the request: an error message names its cause in
            // one body byte, a NAK in the header's status.
            const uint8_t type = tx.gatewayRefusal;
            const uint8_t code = tx.gatewayCode;
            QTimer::singleShot(tx.delayMs, m_context, [this, key, sequence, type, code] {
                auto it = m_sessions.find(key);
                if (it == m_sessions.end())
                    return;
                // An error reply carries the cause as a one-byte body with status 0; a NAK carries
                // the code in the status and has no body.
                Send(it->second.get(), type == ErrorType ? Message(ErrorType, Pdu, 0, sequence, QByteArray(1, char(code)))
                                                         : Message(Nak, Pdu, code, sequence, {}));
            });
            return;
        }
        QByteArray answer = tx.All();
        // Pacing charges 11 bits per byte at 1200 baud for request and answer together: 15 request
        // bytes plus a 25-byte answer gives 40 * 11000 / 1200 = 366 ms on top of delayMs.
        const int loopMs = m_paced ? (m_askingBytes + int(answer.size())) * 11000 / 1200 : 0;
        int at = 0;
        // The loop time above still counts the device's preambles; only the message body goes
        // without its leading 0xFF bytes.
        while (at < answer.size() && uint8_t(answer[at]) == 0xFF)
            ++at;
        answer.remove(0, at);
        QTimer::singleShot(tx.delayMs + loopMs, m_context, [this, key, sequence, answer] {
            if (auto it = m_sessions.find(key); it != m_sessions.end())
                Send(it->second.get(), Message(Response, Pdu, 0, sequence, answer));
        });
    };
}

HartIpHost::~HartIpHost()
{
    m_bus.OnTransmit = nullptr;
    m_bus.Answering = nullptr;
    m_sessions.clear();
    delete m_context;
}

// The byte count field is header plus body, so an empty body gives 8 and a 2-byte body gives 10.
QByteArray HartIpHost::Message(uint8_t type, uint8_t id, uint8_t status, uint16_t sequence, const QByteArray &body)
{
    const int length = HeaderSize + int(body.size());
    QByteArray m;
    m.append(char(1));
    m.append(char(type));
    m.append(char(id));
    m.append(char(status));
    m.append(char(sequence >> 8));
    m.append(char(sequence & 0xFF));
    m.append(char(length >> 8));
    m.append(char(length & 0xFF));
    m.append(body);
    return m;
}

bool HartIpHost::Listen(const QHostAddress &address, quint16 port, bool udp, QString *error)
{
    // m_udp records the transport chosen here; in UDP mode no server exists and Accept is never
    // connected.
    m_udp = udp;
    if (udp) {
        m_udpSocket = new QUdpSocket(m_context);
        if (!m_udpSocket->bind(address, port)) {
            *error = QStringLiteral("cannot listen on UDP %1:%2: %3")
                         .arg(address.toString())
                         .arg(port)
                         .arg(m_udpSocket->errorString());
            return false;
        }
        // localPort reports the real port when port 0 asked for any free one.
        m_port = m_udpSocket->localPort();
        QObject::connect(m_udpSocket, &QUdpSocket::readyRead, m_context, [this] { ReadUdp(); });
        return true;
    }
    m_server = new QTcpServer(m_context);
    if (!m_server->listen(address, port)) {
        *error =
            QStringLiteral("cannot listen on TCP %1:%2: %3").arg(address.toString()).arg(port).arg(m_server->errorString());
        return false;
    }
    m_port = m_server->serverPort();
    QObject::connect(m_server, &QTcpServer::newConnection, m_context, [this] { Accept(); });
    return true;
}

void HartIpHost::Accept()
{
    // Drains every pending connection, because one newConnection signal may stand for several.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto s = std::make_unique<Session>();
        s->key = m_nextKey++;
        s->socket = socket;
        s->peer = socket->peerAddress();
        s->peerPort = socket->peerPort();
        // The timer is a child of the socket, so it is deleted together with the socket after
        // Drop.
        s->timer = new QTimer(socket);
        s->timer->setSingleShot(true);
        // The lambdas below keep a raw pointer; Drop removes the session from m_sessions before
        // the pointer goes stale, and for TCP it disconnects these signals first.
        Session *raw = s.get();
        QObject::connect(s->timer, &QTimer::timeout, m_context,
                         [this, raw] { Drop(raw, QStringLiteral("silent past its inactivity timer")); });
        QObject::connect(socket, &QTcpSocket::readyRead, m_context, [this, raw] { ReadTcp(raw); });
        QObject::connect(socket, &QTcpSocket::disconnected, m_context,
                         [this, raw] { Drop(raw, QStringLiteral("the client closed the connection")); });
        // Until the client sends a session initiate, the timer runs for InitiateWithinMs; Touch
        // later restarts it with the granted inactivity time.
        s->timer->start(InitiateWithinMs);
        Log(QStringLiteral("connection %1 from %2:%3").arg(s->key).arg(s->peer.toString()).arg(s->peerPort));
        m_sessions.emplace(s->key, std::move(s));
    }
}

void HartIpHost::ReadTcp(Session *s)
{
    const uint64_t key = s->key;
    // Handle may Drop the session, which destroys it, so the map is checked by key before s is
    // touched again.
    while (m_sessions.count(key) && s->socket->bytesAvailable() > 0) {
        s->stream.append(s->socket->read(ReadChunk));
        while (m_sessions.count(key) && s->stream.size() >= HeaderSize) {
            const int length = get16(s->stream, 6);
            // A bad version or byte count leaves no way to find the next message boundary in the
            // stream, so the whole connection is dropped.
            if (uint8_t(s->stream[0]) != 1 || length < HeaderSize || length > MaxMessage) {
                Drop(s, QStringLiteral("a message that is not HART-IP version 1"));
                return;
            }
            // The rest of a partial message stays in stream until more bytes arrive.
            if (s->stream.size() < length)
                break;
            const QByteArray message = s->stream.left(length);
            s->stream.remove(0, length);
            Handle(s, message, s->peer, s->peerPort);
        }
    }
}

void HartIpHost::ReadUdp()
{
    while (m_udpSocket->hasPendingDatagrams()) {
        const qint64 size = m_udpSocket->pendingDatagramSize();
        // The buffer holds one byte more than MaxMessage, so an oversized datagram reads back as
        // too long and is skipped.
        QByteArray datagram(int(std::clamp<qint64>(size, 0, MaxMessage + 1)), Qt::Uninitialized);
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 n = m_udpSocket->readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
        if (n < HeaderSize || n > MaxMessage || size > MaxMessage)
            continue;
        datagram.truncate(int(n));
        // A datagram must hold exactly one message: its byte count has to equal the datagram
        // length.
        if (uint8_t(datagram[0]) != 1 || get16(datagram, 6) != n)
            continue;
        Session *s = nullptr;
        // UDP sessions are found by peer address and port with a linear scan.
        for (auto &[key, session] : m_sessions)
            if (session->peer == from && session->peerPort == fromPort)
                s = session.get();
        // Only a session initiate request creates a UDP session; anything else from an unknown
        // peer reaches Handle with a null session and gets the session closed error.
        if (!s && uint8_t(datagram[2]) == Initiate && uint8_t(datagram[1]) == Request) {
            auto created = std::make_unique<Session>();
            created->key = m_nextKey++;
            created->peer = from;
            created->peerPort = fromPort;
            // Unlike TCP, a new UDP session's timer is not started here; it first runs once the
            // session is initiated and Touch is called.
            created->timer = new QTimer(m_context);
            created->timer->setSingleShot(true);
            Session *raw = created.get();
            QObject::connect(created->timer, &QTimer::timeout, m_context,
                             [this, raw] { Drop(raw, QStringLiteral("silent past its inactivity timer")); });
            s = raw;
            m_sessions.emplace(raw->key, std::move(created));
        }
        Handle(s, datagram, from, fromPort);
    }
}

void HartIpHost::Handle(Session *s, const QByteArray &message, const QHostAddress &from, quint16 fromPort)
{
    const uint8_t type = uint8_t(message[1]);
    const uint8_t id = uint8_t(message[2]);
    const uint16_t sequence = get16(message, 4);
    const QByteArray body = message.mid(HeaderSize);
    if (type != Request)
        return; // answers to our own messages need nothing
    auto reply = [&](uint8_t t, uint8_t status, const QByteArray &b) {
        const QByteArray bytes = Message(t, id, status, sequence, b);
        if (s)
            Send(s, bytes);
        else
            SendUdp(from, fromPort, bytes);
    };
    // A session that exists but is not initiated yet accepts only a session initiate.
    if (!s || (!s->initiated && id != Initiate)) {
        reply(ErrorType, 0, QByteArray(1, char(0))); // session closed
        return;
    }
    switch (id) {
    case Initiate: {
        // The initiate body needs five bytes: one for the master type, then the requested
        // inactivity time in milliseconds as four big-endian bytes; a shorter body gets status 5.
        if (body.size() < 5) {
            reply(Response, 5, {});
            return;
        }
        int open = 0;
        // Only initiated sessions count against m_maxSessions, and a second initiate on an already
        // open session skips the limit.
        for (const auto &[key, session] : m_sessions)
            open += session->initiated ? 1 : 0;
        if (!s->initiated && open >= m_maxSessions) {
            reply(Response, 15, {});
            Drop(s, QStringLiteral("all sessions in use"));
            return;
        }
        uint32_t asked = (uint32_t(get16(body, 1)) << 16) | get16(body, 3);
        uint8_t status = 0;
        // A request of 0 or one above the maximum is granted the maximum with status 8; with the
        // default 600000, asking 0 yields 600000.
        if (asked == 0 || asked > m_maxInactivity) {
            asked = m_maxInactivity;
            status = 8;
        }
        s->initiated = true;
        s->inactivity = asked;
        // The granted body echoes the master type byte followed by the inactivity time actually
        // granted.
        QByteArray granted = body.left(1);
        granted.append(char(asked >> 24));
        granted.append(char((asked >> 16) & 0xFF));
        granted.append(char((asked >> 8) & 0xFF));
        granted.append(char(asked & 0xFF));
        reply(Response, status, granted);
        Log(QStringLiteral("session %1 opened (%2, inactivity %3 ms)")
                .arg(s->key)
                .arg(uint8_t(body[0]) == 1 ? QStringLiteral("primary") : QStringLiteral("secondary"))
                .arg(asked));
        Touch(s);
        return;
    }
    case Close:
        reply(Response, 0, {});
        Drop(s, QStringLiteral("closed by the client"));
        return;
    case KeepAlive:
        reply(Response, 0, {});
        Touch(s);
        return;
    case Pdu: {
        // Any PDU, even an empty one, restarts the inactivity timer.
        Touch(s);
        if (body.isEmpty()) {
            reply(Response, 5, {});
            return;
        }
        // The gateway's own answer also goes out without its leading 0xFF bytes, after the bus
        // turnaround and never paced.
        if (QByteArray own; m_gateway && m_gateway->Take(body, &own)) {
            int at = 0;
            while (at < own.size() && uint8_t(own[at]) == 0xFF)
                ++at;
            const QByteArray answer = own.mid(at);
            const uint64_t key = s->key;
            Log(QStringLiteral("session %1: the gateway answers itself").arg(key));
            QTimer::singleShot(m_bus.TurnaroundMs(), m_context, [this, key, sequence, answer] {
                if (auto it = m_sessions.find(key); it != m_sessions.end())
                    Send(it->second.get(), Message(Response, Pdu, 0, sequence, answer));
            });
            return;
        }
        m_askingKey = s->key;
        m_askingSequence = sequence;
        // Pacing counts five preambles for the request, 20 / 4, although the bus is fed all 20.
        m_askingBytes = LoopPreambles / 4 + int(body.size()); // a master sends about five
        m_bus.Feed(QByteArray(LoopPreambles, char(0xFF)) + body);
        m_bus.LineIdle();
        // Cleared right away, so a transmission that comes later without a request is ignored by
        // OnTransmit.
        m_askingKey = 0;
        return;
    }
    default:
        // Any other message id gets a NAK with status 0.
        reply(Nak, 0, {});
        return;
    }
}

void HartIpHost::Send(Session *s, const QByteArray &bytes)
{
    if (s->socket)
        s->socket->write(bytes);
    else
        SendUdp(s->peer, s->peerPort, bytes);
}

void HartIpHost::SendUdp(const QHostAddress &to, quint16 port, const QByteArray &bytes)
{
    // Does nothing when the host listens on TCP.
    if (m_udpSocket)
        m_udpSocket->writeDatagram(bytes, to, port);
}

void HartIpHost::Drop(Session *s, const QString &why)
{
    auto it = m_sessions.find(s->key);
    if (it == m_sessions.end())
        return;
    // The session is erased before anything else, so a Drop re-entered for the same key finds
    // nothing; the Session is destroyed when owned goes out of scope, and callers must not use s
    // after this call.
    std::unique_ptr<Session> owned = std::move(it->second);
    m_sessions.erase(it);
    Log(QStringLiteral("session %1 ended: %2").arg(owned->key).arg(why));
    if (owned->socket) {
        // What was written goes out first (a refusal, the answer to a session close).
        QObject::disconnect(owned->socket, nullptr, m_context, nullptr);
        QTcpSocket *socket = owned->socket;
        owned->timer->stop();
        // The socket deletes itself once it is disconnected; its child timer goes with it.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
    } else {
        // A UDP timer is parented to m_context, so it has to be released here.
        owned->timer->deleteLater();
    }
}

void HartIpHost::Touch(Session *s)
{
    // QTimer takes an int, so a grant above INT32_MAX is capped there; uninitiated sessions keep
    // their current timer.
    if (s->initiated)
        s->timer->start(int(std::min<uint32_t>(s->inactivity, uint32_t(INT32_MAX))));
}

void HartIpHost::Log(const QString &line) const
{
    if (OnLog)
        OnLog(line);
}

} // namespace hartsim
