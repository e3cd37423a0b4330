// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/qt_serial_line.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace orvex {

namespace {

QSerialPort::Parity qtParity(SerialParity p)
{
    switch (p) {
    case SerialParity::None: return QSerialPort::NoParity;
    case SerialParity::Odd: return QSerialPort::OddParity;
    case SerialParity::Even: return QSerialPort::EvenParity;
    case SerialParity::Mark: return QSerialPort::MarkParity;
    case SerialParity::Space: return QSerialPort::SpaceParity;
    }
    return QSerialPort::OddParity;
}

QString systemText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

} // namespace

QtSerialLine::QtSerialLine()
    : m_context(new QObject), m_port(new QSerialPort(m_context)), m_rtsTimer(new QTimer(m_context)),
      m_alive(std::make_shared<bool>(true))
{
    m_rtsTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_port, &QSerialPort::readyRead, m_context, [this] { HandleReadyRead(); });
    QObject::connect(m_port, &QSerialPort::errorOccurred, m_context,
                     [this](QSerialPort::SerialPortError e) { HandleError(int(e)); });
    QObject::connect(m_rtsTimer, &QTimer::timeout, m_context, [this] { PollTransmitDone(); });
}

QtSerialLine::~QtSerialLine()
{
    *m_alive = false;
    detachEvents();
    if (m_port->isOpen())
        m_port->close();
    delete m_context;
}

QString QtSerialLine::SystemLocation(const QString &portName)
{
    if (portName.isEmpty())
        return {};
    const QString path = portName.contains(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
    const QFileInfo info(path);
    const QString canonical = info.exists() ? info.canonicalFilePath() : QString();
    return canonical.isEmpty() ? path : canonical;
}

QString QtSerialLine::OpenErrorText(const QString &portName, int qtError, int accessErrno, const QString &qtText)
{
    const auto error = QSerialPort::SerialPortError(qtError);
    if (accessErrno == EACCES || accessErrno == EPERM)
        return QStringLiteral("Permission denied on %1. Add your user to the \"dialout\" group "
                              "(sudo usermod -aG dialout $USER), then log out and in again.")
            .arg(portName);
    if (error == QSerialPort::DeviceNotFoundError || accessErrno == ENOENT)
        return QStringLiteral("%1: no such serial port.").arg(portName);
    if (error == QSerialPort::PermissionError)
        return QStringLiteral("%1 is in use by another program (%2).").arg(portName, qtText);
    return QStringLiteral("%1: %2").arg(portName, qtText);
}

QString QtSerialLine::NodeIdentity(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2:%3.%4")
        .arg(qulonglong(st.st_rdev))
        .arg(qulonglong(st.st_ino))
        .arg(qlonglong(st.st_ctim.tv_sec))
        .arg(qlonglong(st.st_ctim.tv_nsec));
}

namespace {

// The symbolic link a port is named by (its inode and when it was made); empty for a name
// that is no link.
QString LinkIdentity(const QString &portName)
{
    const QString path = portName.contains(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return {};
    return QStringLiteral("%1:%2.%3")
        .arg(qulonglong(st.st_ino))
        .arg(qlonglong(st.st_ctim.tv_sec))
        .arg(qlonglong(st.st_ctim.tv_nsec));
}

} // namespace

bool QtSerialLine::isOpen() const { return m_port->isOpen(); }

// The line as the previous user left it is not ours to inherit: a program killed while it
// held the line may leave parity or flow-control flags behind (a pseudo-terminal keeps them
// for the next opener), and Qt then refuses to set its own. Every flag the line relies on
// starts from raw mode here, before our settings go on top.
static void ResetLineFlags(int fd)
{
    termios tio {};
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0)
        return;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    tio.c_cflag |= tcflag_t(CS8 | CLOCAL | CREAD);
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
    // Output suspended by the one before (an XOFF, tcflow) would hold every request back
    // until the write gives up: it starts flowing again.
    ::tcflow(fd, TCOON);
}

bool QtSerialLine::ApplySettings()
{
    // Best effort: a line that refuses the reset still gets Qt's settings, which say why.
    ResetLineFlags(int(m_port->handle()));
    const int bits = dataBits();
    const auto dataBitsEnum = bits == 5 ? QSerialPort::Data5
        : bits == 6                     ? QSerialPort::Data6
        : bits == 7                     ? QSerialPort::Data7
                                        : QSerialPort::Data8;
    const auto stop = stopBits() == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop;
    return m_port->setBaudRate(baudRate()) && m_port->setDataBits(dataBitsEnum) && m_port->setParity(qtParity(parity()))
        && m_port->setStopBits(stop) && m_port->setFlowControl(QSerialPort::NoFlowControl);
}

bool QtSerialLine::applyLineSettings()
{
    if (!m_port->isOpen())
        return false;
    const bool ok = ApplySettings();
    m_port->clearError();
    return ok;
}

bool QtSerialLine::open()
{
    if (m_port->isOpen())
        return true;
    if (OnBeforeOpen)
        OnBeforeOpen(this);
    const QString location = SystemLocation(portName());
    m_lastOpenError.clear();
    m_faulted = false;
    m_held = false;
    if (location.isEmpty()) {
        m_lastOpenError = QStringLiteral("No serial port was named.");
        return false;
    }
    // A pseudo-terminal whose loop went away may have been handed to another program under
    // the same path: that one is not ours to open. Gone is a terminal whose far end hung up
    // on this port, or whose node is not the one opened before (the node's time stamp is
    // coarse, so a terminal handed out again at once may carry the old one: the hang-up is
    // what tells for sure). A link made anew to it, as a simulator started again makes it,
    // is the user's word that it is the loop.
    const bool pty = location.startsWith(QLatin1String("/dev/pts/"));
    const QString identity = pty ? NodeIdentity(location) : QString();
    const QString linkIdentity = pty ? LinkIdentity(portName()) : QString();
    if (pty && location == m_ptyPath && !identity.isEmpty() && (m_ptyHungUp || identity != m_ptyIdentity)
        && linkIdentity == m_ptyLinkIdentity) {
        m_lastOpenError = QStringLiteral("%1: the pseudo-terminal %2 now belongs to another program; the loop that "
                                         "was there has gone.")
                              .arg(portName(), location);
        return false;
    }
    m_port->setPortName(location);
    // Open with the port's neutral parity and set ours afterwards, as on the first open. A
    // pseudo-terminal keeps no parity bit, and Qt refuses to set again a parity that it
    // carried into the open and the line dropped, so a second open of the same simulator
    // line would fail.
    m_port->setParity(QSerialPort::NoParity);
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QByteArray native = location.toLocal8Bit();
        const int accessErrno = ::access(native.constData(), R_OK | W_OK) == 0 ? 0 : errno;
        m_lastOpenError = OpenErrorText(portName(), int(m_port->error()), accessErrno, m_port->errorString());
        m_port->clearError();
        return false;
    }
    if (!ApplySettings()) {
        m_lastOpenError = QStringLiteral("%1: the line settings were refused (%2).").arg(portName(), m_port->errorString());
        m_port->close();
        m_port->clearError();
        return false;
    }
    m_openLocation = location;
    if (pty) {
        m_ptyPath = location;
        m_ptyIdentity = identity;
        m_ptyLinkIdentity = linkIdentity;
        m_ptyHungUp = false;
    }
    // Whatever waits in the driver was meant for whoever had the line before (a late
    // answer on a line held open by a modem or a simulator): a new session starts clean.
    m_port->clear(QSerialPort::Input);
    m_port->clearError();
    setRts(rtsControl() == RtsControl::High);
    if (OnAfterOpen)
        OnAfterOpen(this);
    return true;
}

void QtSerialLine::close()
{
    if (!m_port->isOpen() || m_closing)
        return;
    m_closing = true;
    if (OnBeforeClose)
        OnBeforeClose(this);
    m_rtsTimer->stop();
    releaseNotices();
    m_port->close();
    m_port->clearError();
    m_closing = false;
    if (OnAfterClose)
        OnAfterClose(this);
}

bool QtSerialLine::setDtr(bool high)
{
    if (!m_port->isOpen())
        return false;
    // A pseudo-terminal has no modem lines: the refusal is no fault.
    const bool ok = m_port->setDataTerminalReady(high);
    m_port->clearError();
    return ok;
}

bool QtSerialLine::setRts(bool high)
{
    if (!m_port->isOpen())
        return false;
    const bool ok = m_port->setRequestToSend(high);
    m_port->clearError();
    return ok;
}

bool QtSerialLine::clearBuffers()
{
    if (!m_port->isOpen())
        return false;
    const bool ok = m_port->clear(QSerialPort::AllDirections);
    if (!ok) {
        const int code = errno ? errno : EIO;
        m_port->clearError();
        Fatal(kPortPurgeFailed, code, systemText(code));
    }
    return ok;
}

bool QtSerialLine::clearInput()
{
    if (!m_port->isOpen())
        return false;
    const bool ok = m_port->clear(QSerialPort::Input);
    if (!ok) {
        const int code = errno ? errno : EIO;
        m_port->clearError();
        Fatal(kPortPurgeFailed, code, systemText(code));
    }
    return ok;
}

int QtSerialLine::write(const uint8_t *data, int count)
{
    if (!m_port->isOpen() || m_faulted || !data || count <= 0)
        return 0;
    // A line without modem lines (a pseudo-terminal) has no RTS to drop afterwards either.
    const bool toggle = rtsControl() == RtsControl::Toggle && setRts(true);
    const qint64 n = m_port->write(reinterpret_cast<const char *>(data), count);
    if (n <= 0)
        return 0;
    // Hand the bytes to the driver now rather than on the next event-loop pass.
    m_port->flush();
    if (toggle) {
        // The frame cannot have left before all but its last character had time to: the
        // first look at the output queue is then, not every 2 ms from now.
        const int baud = baudRate() > 0 ? baudRate() : 1200;
        const int leaving = int(int64_t(n - 1) * 11 * 1000 / baud);
        m_rtsTimer->setProperty("phase", 0);
        m_rtsTimer->start(std::max(2, leaving));
    }
    return int(n);
}

// RTS keyed by hand: it drops once the driver's output queue is empty and the last
// character has left the shift register.
void QtSerialLine::PollTransmitDone()
{
    if (!m_port->isOpen()) {
        m_rtsTimer->stop();
        return;
    }
    if (m_rtsTimer->property("phase").toInt() == 1) {
        m_rtsTimer->stop();
        setRts(false);
        return;
    }
    int queued = 0;
    if (m_port->bytesToWrite() > 0 || (::ioctl(int(m_port->handle()), TIOCOUTQ, &queued) == 0 && queued > 0)) {
        if (m_rtsTimer->interval() != 2)
            m_rtsTimer->start(2);
        return;
    }
    const int charMs = baudRate() > 0 ? (11 * 1000 + baudRate() - 1) / baudRate() : 10;
    m_rtsTimer->setProperty("phase", 1);
    m_rtsTimer->start(charMs);
}

int QtSerialLine::read(uint8_t *data, int count)
{
    if (!m_port->isOpen() || !data || count <= 0)
        return 0;
    const qint64 n = m_port->read(reinterpret_cast<char *>(data), count);
    return n > 0 ? int(n) : 0;
}

int QtSerialLine::bytesAvailable() const
{
    if (!m_port->isOpen())
        return 0;
    // Bytes still in the driver count too: those a hold keeps there, and those a released
    // hold has not yet announced.
    int inDriver = 0;
    if (::ioctl(int(m_port->handle()), FIONREAD, &inDriver) != 0 || inDriver < 0)
        inDriver = 0;
    return int(m_port->bytesAvailable()) + inDriver;
}

// QSerialPort reads the device whenever its read notifier fires, which at 1200 baud is once
// per character. It has no switch for that, but its notifier is an ordinary child object
// watching the port's descriptor: switched off, the bytes stay in the driver until it is
// switched on again, when one notice reads them all. Without such a child (another Qt)
// holding is simply not offered.
QSocketNotifier *QtSerialLine::ReadNotifier()
{
    const qintptr fd = m_port->handle();
    if (m_readNotifier && m_readNotifier->socket() == fd && m_readNotifier->type() == QSocketNotifier::Read)
        return m_readNotifier;
    m_readNotifier = nullptr;
    const auto children = m_port->findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly);
    for (QSocketNotifier *n : children) {
        if (n->type() == QSocketNotifier::Read && n->socket() == fd) {
            m_readNotifier = n;
            break;
        }
    }
    return m_readNotifier;
}

bool QtSerialLine::holdNotices()
{
    if (!m_port->isOpen() || m_faulted)
        return false;
    QSocketNotifier *n = ReadNotifier();
    if (!n || !n->isEnabled())
        return false;
    n->setEnabled(false);
    m_held = true;
    return true;
}

void QtSerialLine::releaseNotices()
{
    if (!m_held)
        return;
    m_held = false;
    // What arrived meanwhile is announced from the event loop, in one notice.
    if (m_port->isOpen())
        if (QSocketNotifier *n = ReadNotifier())
            n->setEnabled(true);
}

void QtSerialLine::HandleReadyRead()
{
    if (m_faulted || !m_port->isOpen())
        return;
    const int n = int(m_port->bytesAvailable());
    if (n > 0 && OnRxChar)
        OnRxChar(this, n);
}

void QtSerialLine::HandleError(int error)
{
    const int savedErrno = errno;
    const auto e = QSerialPort::SerialPortError(error);
    if (e == QSerialPort::NoError || !m_port->isOpen())
        return;
    const int code = savedErrno ? savedErrno : EIO;
    const QString text = m_port->errorString();
    switch (e) {
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError: Fatal(kPortReadFailed, code, text); break;
    case QSerialPort::WriteError: Fatal(kPortWriteFailed, code, text); break;
    default: break; // refused modem lines and the like: nothing to report
    }
}

// A modem pulled out or the far end of a pseudo-terminal closed. Reported once; the port
// closes itself from the event loop, because a port whose other end is gone keeps waking
// its read notifier until it is closed.
void QtSerialLine::Fatal(const char *message, int systemCode, const QString &systemMessage)
{
    if (m_faulted)
        return;
    m_faulted = true;
    if (!m_ptyPath.isEmpty() && m_openLocation == m_ptyPath)
        m_ptyHungUp = true; // the far end of the terminal is gone
    m_rtsTimer->stop();
    std::weak_ptr<bool> alive = m_alive;
    const QString msg = QString::fromLatin1(message);
    QMetaObject::invokeMethod(
        m_context,
        [this, alive, msg, systemCode, systemMessage] {
            if (alive.expired())
                return;
            if (OnError)
                OnError(this, msg, systemCode, systemMessage);
            close();
        },
        Qt::QueuedConnection);
}

} // namespace orvex
