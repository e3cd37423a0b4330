// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace orvex {

namespace {
// One request a connection, one line each: "raise", or "open" and a tab and the path in
// UTF-8. Anything longer than a path can be is dropped unread.
constexpr char kRaise[] = "raise";
constexpr char kOpen[] = "open\t";
constexpr qsizetype kMaxLine = 16 * 1024;
} // namespace

// The folder is tried in order: the one given, then the runtime folder, then the program's local
// data folder.
TSingleInstance::TSingleInstance(const QString &folder) : m_folder(folder)
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

TSingleInstance::~TSingleInstance()
{
    // Only the first copy owns a server, so only it removes the socket file; the lock is released
    // last.
    if (m_server) {
        m_server->close();
        delete m_server;
        QFile::remove(SocketPath());
    }
    if (m_lock)
        m_lock->unlock();
}

QString TSingleInstance::LockPath() const { return m_folder + QLatin1Char('/') + QLatin1String(BaseName) + QStringLiteral(".lock"); }

QString TSingleInstance::SocketPath() const { return m_folder + QLatin1Char('/') + QLatin1String(BaseName) + QStringLiteral(".sock"); }

bool TSingleInstance::TryBecomeFirst()
{
    if (m_server)
        return true;
    // A folder that cannot be created lets this copy run as the first, with neither lock nor
    // server.
    if (!QDir().mkpath(m_folder))
        return true;
    m_lock = std::make_unique<QLockFile>(LockPath());
    // A lock left by a copy that died is taken over (QLockFile checks the process).
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        // LockFailedError means another live process holds the lock, so this copy is a later one;
        // any other error lets it run.
        if (m_lock->error() == QLockFile::LockFailedError) {
            m_lock.reset();
            return false;
        }
        m_lock.reset(); // no permission or unknown trouble: do not stop the user
        return true;
    }
    // We hold the lock, so any socket file left is stale.
    QFile::remove(SocketPath());
    m_server = new QLocalServer;
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // When listening fails, this copy still holds the lock and counts as first; it just takes no
    // requests.
    if (!m_server->listen(SocketPath()))
        return true;
    QObject::connect(m_server, &QLocalServer::newConnection, m_server, [this] {
        // Every pending connection is taken on each signal, since one newConnection may stand for
        // several clients.
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] {
                // "done" marks a socket whose single request was taken or refused, and any later
                // bytes are read and thrown away.
                if (s->property("done").toBool()) {
                    s->readAll();
                    return;
                }
                if (!s->canReadLine()) {
                    // Partial data waits for its newline, but more than kMaxLine bytes without one
                    // ends the connection unread.
                    if (s->bytesAvailable() > kMaxLine) {
                        s->setProperty("done", true);
                        s->readAll();
                        s->disconnectFromServer();
                    }
                    return;
                }
                // The read is capped just past kMaxLine; a line cut at the cap has no trailing
                // newline and is ignored below.
                const QByteArray line = s->readLine(kMaxLine + 1);
                s->setProperty("done", true);
                s->disconnectFromServer();
                // Handled from the event loop, not inside the socket's own signal.
                if (line.endsWith('\n'))
                    QMetaObject::invokeMethod(
                        m_server, [this, line] { Handle(line.chopped(1)); }, Qt::QueuedConnection);
            });
        }
    });
    return true;
}

void TSingleInstance::Handle(const QByteArray &line)
{
    if (line == kRaise) {
        if (OnRaiseRequest)
            OnRaiseRequest();
    } else if (line.startsWith(kOpen)) {
        // The "open\t" prefix is 5 bytes, sizeof minus the terminating null, so the path starts at
        // byte 5.
        const QString path = QString::fromUtf8(line.mid(qsizetype(sizeof kOpen) - 1));
        // Only non-empty absolute paths without NUL characters reach OnOpenRequest, cleaned:
        // "/data//a/../b.dat" becomes "/data/b.dat".
        if (!path.isEmpty() && QDir::isAbsolutePath(path) && !path.contains(QChar(0)) && OnOpenRequest)
            OnOpenRequest(QDir::cleanPath(path));
    }
}

bool TSingleInstance::Send(const QByteArray &line, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(line + '\n');
    bool ok = true;
    // Waits until the whole line has been flushed; a single wait that times out ends it with
    // false.
    while (ok && socket.bytesToWrite() > 0)
        ok = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return ok;
}

bool TSingleInstance::RaiseRunningCopy(int timeoutMs) const
{
    return Send(kRaise, timeoutMs);
}

bool TSingleInstance::OpenInRunningCopy(const QString &path, int timeoutMs) const
{
    const QByteArray name = QFileInfo(path).absoluteFilePath().toUtf8();
    // The limit leaves room under kMaxLine for the 5-byte prefix and the newline, and a newline
    // inside the path would split the request into two lines.
    if (name.isEmpty() || name.contains('\n') || name.contains('\0') || name.size() > kMaxLine - 8)
        return false;
    return Send(QByteArray(kOpen) + name, timeoutMs);
}

} // namespace orvex
