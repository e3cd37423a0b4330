// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/pty_host.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace hartsim {

// The three timers have no parent and are deleted in the destructor; the idle timer tells the bus
// the line is idle once m_rxIdleMs pass without a received byte.
PtyHost::PtyHost(SimBus &bus) : m_bus(bus), m_pumpTimer(new QTimer), m_idleTimer(new QTimer), m_stallTimer(new QTimer)
{
    m_stallTimer->setSingleShot(true);
    QObject::connect(m_stallTimer, &QTimer::timeout, [this] { CheckStall(); });
    m_pumpTimer->setSingleShot(true);
    m_pumpTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_pumpTimer, &QTimer::timeout, [this] { Pump(); });
    m_idleTimer->setSingleShot(true);
    QObject::connect(m_idleTimer, &QTimer::timeout, [this] { m_bus.LineIdle(); });
    m_bus.OnTransmit = [this](const SimTransmission &tx) { Schedule(tx); };
    // The line counts as answering while any scheduled chunk or unwritten byte remains.
    m_bus.Answering = [this] { return !m_out.isEmpty() || !m_unwritten.isEmpty(); };
    m_clock.start();
}

PtyHost::~PtyHost()
{
    // Cleared first, so the HangUp below does not call back into a caller that is being destroyed.
    OnHungUp = nullptr;
    HangUp();
    m_bus.OnTransmit = nullptr;
    m_bus.Answering = nullptr;
    delete m_pumpTimer;
    delete m_idleTimer;
    delete m_stallTimer;
}

bool PtyHost::Open(QString *error)
{
    // A pty that is already open is kept, and Open returns true.
    if (m_master >= 0)
        return true;
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        *error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        m_master = m_slave = -1;
        return false;
    }
    // Fully raw: no echo, no line editing, no parity marking, no flow control.
    termios tio{};
    ::tcgetattr(m_slave, &tio);
    ::cfmakeraw(&tio);
    // Parity checking, marking and stripping and software flow control are switched off on top of
    // cfmakeraw.
    tio.c_iflag &= ~tcflag_t(PARMRK | INPCK | ISTRIP | IXON | IXOFF | IXANY);
    // CLOCAL ignores modem control lines; CREAD enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&tio, B1200);
    ::cfsetospeed(&tio, B1200);
    ::tcsetattr(m_slave, TCSANOW, &tio);
    // The slave stays open here as well, so the loop lives on while programs open and close
    // the port.
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_slavePath = QString::fromLocal8Bit(name);
    // Reads are driven by the master's read notifier.
    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read);
    QObject::connect(m_readNotifier, &QSocketNotifier::activated, [this] { ReadMaster(); });
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write);
    // The write notifier stays off until output blocks; WatchBlockedOutput turns it on and off.
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_writeNotifier, &QSocketNotifier::activated, [this] { Pump(); });
    return true;
}

bool PtyHost::MakeLink(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        QFile::remove(path); // left over from an earlier run
    } else if (info.exists()) {
        *error = QStringLiteral("%1 exists and is not a symbolic link").arg(path);
        return false;
    }
    // The link points to the slave's device path, which openpty wrote into name.
    if (::symlink(m_slavePath.toLocal8Bit().constData(), path.toLocal8Bit().constData()) != 0) {
        *error = QStringLiteral("cannot make the link %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Remembered so that HangUp can remove the link.
    m_link = path;
    return true;
}

void PtyHost::HangUp()
{
    if (m_master < 0)
        return;
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    m_pumpTimer->stop();
    m_idleTimer->stop();
    m_stallTimer->stop();
    // Everything still waiting to go out is discarded with the pty.
    m_blockedSince = -1;
    m_out.clear();
    m_unwritten.clear();
    ::close(m_master);
    ::close(m_slave);
    m_master = m_slave = -1;
    // The link is removed only if it is still a symbolic link to this slave, so a path that was
    // replaced meanwhile is left alone.
    if (!m_link.isEmpty() && QFileInfo(m_link).isSymLink() && QFileInfo(m_link).symLinkTarget() == m_slavePath)
        QFile::remove(m_link);
    m_link.clear();
    if (OnHungUp)
        OnHungUp();
}

void PtyHost::ReadMaster()
{
    char buf[512];
    for (;;) {
        // The nonblocking master is read until it has nothing left.
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            const QByteArray bytes(buf, int(n));
            if (OnBytesIn)
                OnBytesIn(bytes);
            // Restarted for each chunk, so the line goes idle m_rxIdleMs after the last byte
            // received.
            m_idleTimer->start(m_rxIdleMs);
            // When Intercept is set, received bytes go to it instead of the bus.
            if (Intercept)
                Intercept(bytes);
            else
                m_bus.Feed(bytes);
            // Feeding the bus can schedule a hang-up that closes the master within this call.
            if (m_master < 0)
                return; // hung up by a fault
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO && m_readNotifier) {
            // Nobody holds the slave open: wait a moment instead of waking up at once.
            m_readNotifier->setEnabled(false);
            // The timer is a child of the notifier, so deleting the notifier in HangUp cancels the
            // re-enable.
            QTimer::singleShot(50, m_readNotifier, [n = m_readNotifier] { n->setEnabled(true); });
        }
        return;
    }
}

// A hang-up turns into one empty chunk at startUs and its pieces are ignored. Paced, each byte is
// due at the end of its own character time: with charUs 9166.67 and start 0, a 3-byte piece gives
// chunks at 9166, 18333 and 27500 us. Unpaced, the whole piece is due at its start. Either way,
// pieceGapMs follows each piece.
QList<PtyHost::Chunk> PtyHost::Timetable(const SimTransmission &tx, qint64 startUs, double charUs, bool paced)
{
    QList<Chunk> out;
    if (tx.hangUp) {
        out.append({startUs, {}, true});
        return out;
    }
    qint64 pieceStart = startUs;
    for (int k = 0; k < tx.pieces.size(); ++k) {
        const QByteArray &piece = tx.pieces[k];
        if (paced) {
            for (int j = 0; j < piece.size(); ++j)
                out.append({pieceStart + qint64(double(j + 1) * charUs), piece.mid(j, 1)});
            pieceStart += qint64(double(piece.size()) * charUs);
        } else {
            out.append({pieceStart, piece});
        }
        pieceStart += qint64(tx.pieceGapMs) * 1000;
    }
    return out;
}

void PtyHost::Schedule(const SimTransmission &tx)
{
    const qint64 nowUs = m_clock.nsecsElapsed() / 1000;
    // New chunks go after those already queued, and Pump takes chunks in queue order, so a later
    // transmission never overtakes an earlier one.
    m_out += Timetable(tx, nowUs + qint64(tx.delayMs) * 1000, CharMs() * 1000.0, m_paced);
    Pump();
}

void PtyHost::Pump()
{
    const qint64 nowUs = m_clock.nsecsElapsed() / 1000;
    QByteArray batch;
    // Every chunk that is due goes into one write.
    while (!m_out.isEmpty() && m_out.first().due <= nowUs) {
        const Chunk c = m_out.takeFirst();
        if (c.hangUp) {
            // Bytes that came before the hang-up chunk are written first.
            WriteNow(batch);
            HangUp();
            return;
        }
        batch += c.bytes;
    }
    WriteNow(batch);
    // Once the pty is closed, nothing is left to reschedule.
    if (m_master < 0)
        return;
    if (!m_unwritten.isEmpty()) {
        // Blocked: the write notifier or the stall check wakes the pump again.
        m_pumpTimer->stop();
    } else if (!m_out.isEmpty()) {
        const qint64 waitUs = m_out.first().due - nowUs;
        // The wait is rounded up to whole milliseconds so the timer does not fire early: 1500 us
        // becomes 2 ms, and a chunk already due gets 0.
        m_pumpTimer->start(int(std::max<qint64>(0, (waitUs + 999) / 1000)));
    }
}

void PtyHost::WriteNow(const QByteArray &bytes)
{
    // New bytes go behind any that did not fit before, so the output keeps its order.
    m_unwritten += bytes;
    while (m_master >= 0 && !m_unwritten.isEmpty()) {
        ++m_writeAttempts;
        const ssize_t n = ::write(m_master, m_unwritten.constData(), size_t(m_unwritten.size()));
        if (n > 0) {
            // A partial write keeps the rest for the next try; any progress ends the blocked
            // stretch.
            m_unwritten.remove(0, int(n));
            m_blockedSince = -1;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // full: nobody reads the other side for now
    }
    WatchBlockedOutput();
}

int PtyHost::PendingBytes() const
{
    // Hang-up chunks have no bytes and so add nothing.
    qsizetype n = m_unwritten.size();
    for (const Chunk &c : m_out)
        n += c.bytes.size();
    return int(n);
}

// While output is blocked, the pump sleeps until the line takes bytes again; if it does
// not within the stall limit, the program that should read them is gone or stuck and what
// waits is dropped, so a new session does not get answers to someone else's requests.
void PtyHost::WatchBlockedOutput()
{
    const bool blocked = m_master >= 0 && !m_unwritten.isEmpty();
    // The write notifier is on only while bytes wait, so it wakes Pump once the master can take
    // them.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(blocked);
    if (!blocked) {
        m_blockedSince = -1;
        m_stallTimer->stop();
        return;
    }
    // The stall timer is armed once per blocked stretch, from when blocking began, not again on
    // each failed write.
    if (m_blockedSince < 0) {
        m_blockedSince = m_clock.elapsed();
        m_stallTimer->start(m_stallLimitMs);
    }
}

void PtyHost::CheckStall()
{
    // If output drained in the meantime, there is nothing to drop.
    if (m_blockedSince < 0 || m_unwritten.isEmpty())
        return;
    const qint64 blockedMs = m_clock.elapsed() - m_blockedSince;
    // Fired before the full limit since blocking began, so it waits out the rest: a 2000 ms limit
    // with 1500 ms blocked rearms for 500 ms.
    if (blockedMs < m_stallLimitMs) {
        m_stallTimer->start(int(m_stallLimitMs - blockedMs));
        return;
    }
    // dropped counts the unwritten bytes plus the bytes of every discarded chunk.
    int dropped = int(m_unwritten.size());
    m_unwritten.clear();
    // The rest of the answers go too; a hang-up that was asked for still happens.
    QList<Chunk> kept;
    for (const Chunk &c : m_out) {
        if (c.hangUp)
            kept.append(c);
        else
            dropped += int(c.bytes.size());
    }
    m_out = kept;
    m_blockedSince = -1;
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    if (OnOutputDropped)
        OnOutputDropped(dropped);
    // Pump runs a kept hang-up that is due, or sets the timer for it.
    Pump();
}

} // namespace hartsim
