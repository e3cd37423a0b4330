// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/hartip_line.h"

#include "transport/qt_serial_line.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>

#include <algorithm>

namespace orvex {

namespace {

// Compared without regard to case to tell HART-IP port names from serial device names.
const QString kScheme = QStringLiteral("hart-ip://");

// Bytes taken from a TCP socket at a time; the stream buffer never holds more than one
// message beyond this.
constexpr int ReadChunk = 4096;
// Answers waiting for the engine beyond this are dropped: it reads each one as it comes.
constexpr int MaxRxBytes = 4 * HartIpMaxMessage;

} // namespace

// Text for a refused token-passing request: an error message whose body starts with 2 gives
// "(error: service unavailable)", a NAK with status 5 and no body gives "(NAK: status 5)", and
// with neither only the type is shown.
QString RefusalText(const HartIpEndpoint &endpoint, const HartIpMessage &m)
{
    // An error message names its cause in the first body byte; a NAK may carry nothing but
    // the header's status.
    QString cause;
    if (!m.body.isEmpty())
        cause = HartIpErrorText(uint8_t(m.body[0]));
    else if (m.status != 0)
        cause = QStringLiteral("status %1").arg(m.status);
    return QStringLiteral("HART-IP gateway %1 refused the request (%2%3)")
        .arg(endpoint.Text(), HartIpTypeName(m.type), cause.isEmpty() ? QString() : QStringLiteral(": ") + cause);
}

// Decides by prefix alone; whether the rest parses is not checked here.
bool IsHartIpPortName(const QString &name) { return name.startsWith(kScheme, Qt::CaseInsensitive); }

bool ParseHartIpPortName(const QString &name, HartIpEndpoint *endpoint, QString *why)
{
    auto fail = [&](const QString &text) {
        if (why)
            *why = QStringLiteral("%1: %2 (hart-ip://HOST[:PORT][?udp])").arg(name, text);
        return false;
    };
    if (!IsHartIpPortName(name))
        return fail(QStringLiteral("not a HART-IP address"));
    const QUrl url(QStringLiteral("hart-ip://") + name.mid(kScheme.size()), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return fail(QStringLiteral("no host"));
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return fail(QStringLiteral("a path is not expected"));
    if (!url.userInfo().isEmpty() || url.hasFragment())
        return fail(QStringLiteral("user names and fragments are not expected"));
    HartIpEndpoint e;
    e.host = url.host();
    const int port = url.port(HartIpDefaultPort);
    if (port <= 0 || port > 65535)
        return fail(QStringLiteral("the port must be 1 to 65535"));
    e.port = uint16_t(port);
    // Only "udp" or "tcp", in any case, is accepted as the query; no query means TCP. *endpoint is
    // written only when every check has passed.
    if (url.hasQuery()) {
        const QString q = url.query();
        if (q.compare(QLatin1String("udp"), Qt::CaseInsensitive) == 0)
            e.udp = true;
        else if (q.compare(QLatin1String("tcp"), Qt::CaseInsensitive) != 0)
            return fail(QStringLiteral("unknown option \"%1\"").arg(q));
    }
    *endpoint = e;
    return true;
}

QString PortCaption(const QString &name)
{
    HartIpEndpoint e;
    if (!ParseHartIpPortName(name, &e, nullptr))
        return name;
    // An IPv6 host holds ':' and is bracketed so the port stays readable: host ::1 on 5094 shows
    // "[::1]:5094".
    const QString host = e.host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(e.host) : e.host;
    return QStringLiteral("%1:%2%3").arg(host).arg(e.port).arg(e.udp ? QStringLiteral(" (UDP)") : QString());
}

std::unique_ptr<SerialLine> MakeLineForPort(const QString &name)
{
    // The line type is chosen by prefix only; a malformed HART-IP name fails later, in open.
    if (IsHartIpPortName(name))
        return std::make_unique<HartIpLine>();
    return std::make_unique<QtSerialLine>();
}

// m_context parents both timers and every socket and is the receiver of every connection, so
// deleting it frees them all and stops callbacks into this object.
HartIpLine::HartIpLine() : m_context(new QObject), m_keepAlive(new QTimer(m_context)), m_reconnect(new QTimer(m_context))
{
    m_keepAlive->setSingleShot(true);
    m_reconnect->setSingleShot(true);
    QObject::connect(m_keepAlive, &QTimer::timeout, m_context, [this] { KeepAlive(); });
    QObject::connect(m_reconnect, &QTimer::timeout, m_context, [this] { Reconnect(); });
}

HartIpLine::~HartIpLine()
{
    // close runs while socket and timers still exist, so a session close can still be sent; only
    // then is the context deleted.
    close();
    delete m_context;
}

void HartIpLine::DropSocket()
{
    if (m_socket) {
        // Disconnected before abort so the abort's own signals cannot reach SessionLost;
        // deleteLater because this may run inside one of that socket's signals.
        QObject::disconnect(m_socket, nullptr, m_context, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // Partial TCP data belongs to the dropped connection and cannot start a message on a new one.
    m_stream.clear();
}

void HartIpLine::MakeSocket()
{
    DropSocket();
    if (m_endpoint.udp)
        m_socket = new QUdpSocket(m_context);
    else
        m_socket = new QTcpSocket(m_context);
    // What the gateway sends is taken as it comes; a flood waits in the system's buffers
    // instead of growing ours.
    m_socket->setReadBufferSize(16 * HartIpMaxMessage);
    QAbstractSocket *s = m_socket;
    QObject::connect(s, &QAbstractSocket::readyRead, m_context, [this] { ReadSocket(); });
    // Each handler captures its own socket and compares it with m_socket, so late signals from a
    // replaced socket are ignored.
    QObject::connect(s, &QAbstractSocket::connected, m_context, [this, s] {
        // While open waits for the connection m_open is still false, so only open itself sends
        // that first initiate; this handler starts sessions on reconnection sockets.
        if (m_reconnecting && m_open && s == m_socket)
            StartSession();
    });
    QObject::connect(s, &QAbstractSocket::disconnected, m_context, [this, s] {
        if (s == m_socket)
            SessionLost(QStringLiteral("the gateway closed the connection"));
    });
    QObject::connect(s, &QAbstractSocket::errorOccurred, m_context, [this, s](QAbstractSocket::SocketError e) {
        if (s != m_socket)
            return;
        // A datagram refused by the host (nothing listens) is an unanswered request over
        // UDP, not the end of a connection.
        if (m_endpoint.udp && e == QAbstractSocket::ConnectionRefusedError)
            return;
        // Errors before any session attempt (both flags false, as during open's wait) are left to
        // open's own check.
        if (m_sessionUp || m_reconnecting)
            SessionLost(s->errorString());
    });
}

bool HartIpLine::open()
{
    // Opening an open line succeeds without calling the hooks again.
    if (m_open)
        return true;
    if (OnBeforeOpen)
        OnBeforeOpen(this);
    m_lastOpenError.clear();
    QString why;
    // The endpoint is parsed from portName on each open, so a changed port name takes effect here.
    if (!ParseHartIpPortName(portName(), &m_endpoint, &why)) {
        m_lastOpenError = why;
        return false;
    }
    // Per-open state: m_everUp false makes the first session report "opened" rather than "opened
    // again"; m_backoff 0 makes the first reconnection wait m_backoffFirst.
    m_sessionUp = false;
    m_everUp = false;
    m_lossReported = false;
    m_requestOpen = false;
    m_pending.clear();
    m_rx.clear();
    m_backoff = 0;
    MakeSocket();
    // The connection is waited for (a host that refuses or is not there fails the open);
    // the session comes up while the event loop runs, and a request written before that
    // waits for it.
    m_socket->connectToHost(m_endpoint.host, m_endpoint.port);
    // Blocks for at most m_connectTimeout; on failure the socket is dropped and the line stays
    // closed.
    if (!m_socket->waitForConnected(m_connectTimeout)) {
        m_lastOpenError = QStringLiteral("HART-IP %1 (%2): %3")
                              .arg(m_endpoint.Text(), m_endpoint.udp ? QStringLiteral("UDP") : QStringLiteral("TCP"),
                                   m_socket->errorString());
        DropSocket();
        return false;
    }
    m_open = true;
    // Stays true until the initiate is accepted, so socket errors during that wait go to
    // SessionLost.
    m_reconnecting = true;
    StartSession();
    if (OnAfterOpen)
        OnAfterOpen(this);
    return true;
}

void HartIpLine::StartSession()
{
    // The initiate's sequence is kept; Handle accepts only an initiate answer with this number, so
    // answers to an abandoned attempt are ignored.
    m_initiateSequence = m_sequence++;
    SendMessage(HartIpType::Request, HartIpId::SessionInitiate, m_initiateSequence,
                HartIpSessionBody(HartIpPrimaryMaster, m_inactivity));
    // The session must be up before the timer runs out, or the attempt has failed.
    m_reconnect->start(m_connectTimeout);
}

void HartIpLine::close()
{
    // A second close, or one on a line never opened, does nothing and calls no hook.
    if (!m_open && !m_socket)
        return;
    const bool wasOpen = m_open;
    // The hooks run only for a line that was open; a close that merely drops a leftover socket
    // runs none.
    if (wasOpen && OnBeforeClose)
        OnBeforeClose(this);
    m_keepAlive->stop();
    m_reconnect->stop();
    if (m_socket) {
        if (m_sessionUp) {
            // The session close is sent only on a live session; up to 100 ms is given for it to
            // leave before DropSocket aborts the socket.
            SendMessage(HartIpType::Request, HartIpId::SessionClose, m_sequence++);
            m_socket->waitForBytesWritten(100);
        }
    }
    DropSocket();
    m_open = false;
    m_sessionUp = false;
    m_reconnecting = false;
    m_requestOpen = false;
    m_pending.clear();
    m_rx.clear();
    m_stream.clear();
    if (wasOpen && OnAfterClose)
        OnAfterClose(this);
}

// Drops received bytes and the unanswered request, so a late answer to it is counted as stale.
bool HartIpLine::clearBuffers()
{
    m_rx.clear();
    m_pending.clear();
    m_requestOpen = false;
    return true;
}

// Only the received bytes go; an open request stays open.
bool HartIpLine::clearInput()
{
    m_rx.clear();
    return true;
}

void HartIpLine::SendMessage(HartIpType type, HartIpId id, uint16_t sequence, const QByteArray &body)
{
    if (!m_socket)
        return;
    // Every outgoing message carries status 0; a body too long to encode sends nothing.
    const QByteArray bytes = EncodeHartIp({HartIpVersion, type, id, 0, sequence, body});
    if (bytes.isEmpty())
        return;
    m_socket->write(bytes);
    // Each message sent on a session pushes the keep-alive back, so keep-alives go out only while
    // the line is idle.
    if (m_sessionUp)
        m_keepAlive->start(int(KeepAliveMs()));
}

int HartIpLine::write(const uint8_t *data, int count)
{
    if (!m_open || !data || count <= 0)
        return 0;
    // Preambles are dropped, but the caller's full count is returned, so all its bytes look
    // written.
    const QByteArray frame = StripPreambles(QByteArray(reinterpret_cast<const char *>(data), count));
    // The frame must fit one message with its header: at most 1016 bytes.
    if (frame.isEmpty() || frame.size() > HartIpMaxMessage - HartIpHeaderSize)
        return 0;
    // Each request takes a new sequence and replaces any pending one; only an answer with this
    // number is handed up.
    m_requestSequence = m_sequence++;
    m_requestOpen = true;
    m_pending = EncodeHartIp({HartIpVersion, HartIpType::Request, HartIpId::TokenPassingPdu, 0, m_requestSequence, frame});
    // Without a session the request waits in m_pending; Handle sends it once an initiate is
    // accepted.
    if (m_sessionUp)
        SendPending();
    return count;
}

void HartIpLine::SendPending()
{
    if (m_pending.isEmpty() || !m_socket)
        return;
    m_socket->write(m_pending);
    m_keepAlive->start(int(KeepAliveMs()));
    // Kept until answered: a session lost meanwhile sends it again on the new one.
}

int HartIpLine::read(uint8_t *data, int count)
{
    // Hands out at most count bytes from the front; the rest stays for the next read.
    const int n = std::min<int>(count, int(m_rx.size()));
    if (n <= 0)
        return 0;
    std::copy_n(reinterpret_cast<const uint8_t *>(m_rx.constData()), n, data);
    m_rx.remove(0, n);
    return n;
}

void HartIpLine::ReadSocket()
{
    if (!m_socket)
        return;
    if (m_endpoint.udp) {
        auto *udp = static_cast<QUdpSocket *>(m_socket);
        // One byte larger than any valid message, so an oversized datagram shows by its length
        // instead of being cut to a size that looks valid.
        QByteArray datagram(HartIpMaxMessage + 1, Qt::Uninitialized);
        // The socket is checked on every pass because Handle can call SessionLost, which drops it
        // mid-loop.
        while (udp && udp == m_socket && udp->hasPendingDatagrams()) {
            const qint64 n = udp->readDatagram(datagram.data(), datagram.size());
            if (n <= 0 || n > HartIpMaxMessage)
                continue; // an empty or oversized datagram is no message of ours
            HartIpMessage m;
            int used = 0;
            // Each datagram is decoded on its own; an incomplete or bad one is simply dropped and,
            // unlike on TCP, does not end the session.
            if (DecodeHartIp(reinterpret_cast<const uint8_t *>(datagram.constData()), int(n), &m, &used)
                == HartIpParse::Complete)
                Handle(m);
        }
        return;
    }
    while (m_socket && m_socket->bytesAvailable() > 0) {
        // Parsing after each chunk keeps m_stream to one partial message plus one chunk.
        const QByteArray chunk = m_socket->read(ReadChunk);
        if (chunk.isEmpty())
            break;
        m_stream.append(chunk);
        TakeStream();
    }
}

void HartIpLine::TakeStream()
{
    // Handle may drop or replace the socket; once it does, the remaining bytes belong to an ended
    // connection and the loop stops.
    QAbstractSocket *socket = m_socket;
    while (!m_stream.isEmpty() && socket == m_socket) {
        HartIpMessage m;
        int used = 0;
        QString why;
        const HartIpParse r =
            DecodeHartIp(reinterpret_cast<const uint8_t *>(m_stream.constData()), int(m_stream.size()), &m, &used, &why);
        // An unfinished message stays in m_stream until the next chunk completes it.
        if (r == HartIpParse::NeedMore)
            return;
        if (r == HartIpParse::Bad) {
            // Nothing after a broken message can be trusted to start a message.
            m_stream.clear();
            SessionLost(why);
            return;
        }
        m_stream.remove(0, used);
        Handle(m);
    }
}

void HartIpLine::Handle(const HartIpMessage &m)
{
    // An initiate answer is matched by id and the remembered sequence, and only while no session
    // is up; duplicates after that fall through and are ignored.
    if (m.id == HartIpId::SessionInitiate && m.sequence == m_initiateSequence && !m_sessionUp) {
        uint8_t master = 0;
        uint32_t timer = 0;
        // Nearest value is accepted too: the gateway only changed the timer.
        const bool accepted = m.type == HartIpType::Response
            && (m.status == HartIpStatusSuccess || m.status == HartIpStatusNearestValue);
        if (!accepted) {
            const QString text = m.type == HartIpType::Response
                ? QStringLiteral("the gateway refused the session (status %1)").arg(m.status)
                : QStringLiteral("the gateway refused the session (%1 %2)")
                      .arg(HartIpTypeName(m.type), m.body.isEmpty() ? QString() : HartIpErrorText(uint8_t(m.body[0])));
            // Reported once until a session comes up, so repeated refusals during backoff do not
            // flood the notices.
            if (!m_lossReported)
                Notice(QStringLiteral("HART-IP %1: %2").arg(m_endpoint.Text(), text));
            m_lossReported = true;
            // Reconnect runs at once, finds the socket still sessionless, drops it and schedules
            // the next attempt with backoff; that is the pause.
            m_reconnect->start(0); // the attempt is over: the next one after a pause
            return;
        }
        // The gateway's timer is used when its body parses and is not zero; otherwise
        // m_inactivity. A granted 30000 ms gives a keep-alive every 10000 ms.
        m_granted = ParseHartIpSessionBody(m.body, &master, &timer) && timer > 0 ? timer : m_inactivity;
        m_sessionUp = true;
        m_reconnecting = false;
        m_reconnect->stop();
        m_backoff = 0;
        m_lossReported = false;
        // A session after an earlier one since open counts as a reopening in m_reconnects.
        if (m_everUp) {
            ++m_reconnects;
            Notice(QStringLiteral("HART-IP session to %1 opened again").arg(m_endpoint.Text()));
        } else {
            Notice(QStringLiteral("HART-IP session to %1 opened (%2, inactivity timer %3 ms)")
                       .arg(m_endpoint.Text(), m_endpoint.udp ? QStringLiteral("UDP") : QStringLiteral("TCP"))
                       .arg(m_granted));
        }
        m_everUp = true;
        // A request written while no session was up goes out now; it stays in m_pending until
        // answered, so a loss before then resends it.
        SendPending();
        m_keepAlive->start(int(KeepAliveMs()));
        return;
    }
    // Requests from the gateway: a keep-alive is answered with its own sequence; a session close
    // is answered and then handled as a loss, which starts reconnecting. Others are ignored.
    if (m.type == HartIpType::Request) {
        if (m.id == HartIpId::KeepAlive) {
            SendMessage(HartIpType::Response, HartIpId::KeepAlive, m.sequence);
        } else if (m.id == HartIpId::SessionClose) {
            SendMessage(HartIpType::Response, HartIpId::SessionClose, m.sequence);
            SessionLost(QStringLiteral("the gateway closed the session"));
        }
        return;
    }
    // An error reporting the session closed ends it, whatever its id.
    if (m.type == HartIpType::Error && !m.body.isEmpty() && uint8_t(m.body[0]) == HartIpErrorSessionClosed) {
        SessionLost(QStringLiteral("the gateway reports the session closed"));
        return;
    }
    if (m.id != HartIpId::TokenPassingPdu)
        return; // keep-alive answers, publish messages: nothing to hand up
    // An answer to a request no longer open, or with an older sequence, is counted and dropped, so
    // it can never pass for the answer to a newer request.
    if (!m_requestOpen || m.sequence != m_requestSequence) {
        ++m_staleAnswers;
        return;
    }
    // A refusal ends the request without a resend; it goes to OnRequestRefused when set, otherwise
    // only to the notices.
    if (m.type == HartIpType::Error || m.type == HartIpType::Nak) {
        m_requestOpen = false;
        m_pending.clear();
        const QString text = RefusalText(m_endpoint, m);
        if (OnRequestRefused)
            OnRequestRefused(this, text);
        else
            Notice(text);
        return;
    }
    if (m.type != HartIpType::Response)
        return;
    m_requestOpen = false;
    m_pending.clear();
    // An empty answer ends the request without giving the engine any bytes.
    if (m.body.isEmpty()) {
        Notice(QStringLiteral("HART-IP %1 answered the request without a frame (status %2)")
                   .arg(m_endpoint.Text())
                   .arg(m.status));
        return;
    }
    // If this answer would push m_rx past MaxRxBytes (4096), the unread bytes are dropped first,
    // so the newest answer stays whole.
    if (m_rx.size() + AnswerPreambles + m.body.size() > MaxRxBytes)
        m_rx.clear();
    // The gateway's frame has no preambles; AnswerPreambles 0xFF bytes are put in front so the
    // engine reads it like a frame from a loop.
    m_rx.append(QByteArray(AnswerPreambles, char(0xFF)));
    m_rx.append(m.body);
    // Passes the total bytes waiting, not just this answer's.
    if (OnRxChar)
        OnRxChar(this, int(m_rx.size()));
}

void HartIpLine::SessionLost(const QString &why)
{
    // After close, late signals change nothing.
    if (!m_open)
        return;
    const bool wasUp = m_sessionUp;
    m_sessionUp = false;
    m_keepAlive->stop();
    // One notice per loss; m_lossReported is cleared when a session comes up again.
    if (wasUp && !m_lossReported) {
        m_lossReported = true;
        Notice(QStringLiteral("HART-IP session to %1 lost (%2); opening it again").arg(m_endpoint.Text(), why));
    }
    // m_pending survives the drop and is resent when the next session is accepted.
    DropSocket();
    m_reconnecting = true;
    ScheduleReconnect();
}

void HartIpLine::ScheduleReconnect()
{
    // The wait doubles with each failed attempt up to m_backoffLimit: if the first were 500 and
    // the limit 4000, attempts would wait 500, 1000, 2000, 4000, 4000; an accepted session resets
    // it.
    m_backoff = m_backoff <= 0 ? m_backoffFirst : std::min(m_backoff * 2, m_backoffLimit);
    m_reconnect->start(m_backoff);
}

void HartIpLine::Reconnect()
{
    if (!m_open)
        return;
    // The timer fired while the attempt's socket is still sessionless: the attempt timed out. With
    // no socket (after SessionLost or a failed attempt) a new attempt starts instead.
    if (m_socket && !m_sessionUp) {
        // The last attempt is still without a session: it failed.
        if (!m_everUp && !m_lossReported) {
            m_lossReported = true;
            Notice(QStringLiteral("HART-IP %1: no answer to the session initiate; trying again").arg(m_endpoint.Text()));
        }
        DropSocket();
        ScheduleReconnect();
        return;
    }
    m_reconnecting = true;
    MakeSocket();
    // The socket's connected signal starts the session, since m_open and m_reconnecting are both
    // set.
    m_socket->connectToHost(m_endpoint.host, m_endpoint.port);
    // This attempt has until the timer runs out again.
    m_reconnect->start(m_connectTimeout);
}

// m_granted / 3, kept between 50 and 60000 ms: 30000 gives 10000, 90 gives 50, 600000 gives 60000.
int HartIpLine::KeepAliveMs() const
{
    // Well inside the timer the gateway granted, so one late message never ends the session.
    return int(std::clamp<uint32_t>(m_granted / 3, 50, 60000));
}

void HartIpLine::KeepAlive()
{
    // A keep-alive firing after the session dropped sends nothing.
    if (!m_sessionUp)
        return;
    // SendMessage restarts the keep-alive timer, so keep-alives repeat for as long as the line
    // stays idle.
    SendMessage(HartIpType::Request, HartIpId::KeepAlive, m_sequence++);
}

void HartIpLine::Notice(const QString &text)
{
    // Without a handler the notice is dropped.
    if (OnNotice)
        OnNotice(this, text);
}

} // namespace orvex
