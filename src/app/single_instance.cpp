// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace orvex {

namespace {
constexpr char kRaise[] = "raise\n";
}

TSingleInstance::TSingleInstance(const QString &folder) : m_folder(folder)
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

TSingleInstance::~TSingleInstance()
{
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
    if (!QDir().mkpath(m_folder))
        return true;
    m_lock = std::make_unique<QLockFile>(LockPath());
    // A lock left by a copy that died is taken over (QLockFile checks the process).
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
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
    if (!m_server->listen(SocketPath()))
        return true;
    QObject::connect(m_server, &QLocalServer::newConnection, m_server, [this] {
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] {
                const QByteArray line = s->readAll();
                if (line.startsWith("raise") && OnRaiseRequest)
                    OnRaiseRequest();
                s->disconnectFromServer();
            });
        }
    });
    return true;
}

bool TSingleInstance::RaiseRunningCopy(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kRaise);
    const bool ok = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return ok;
}

} // namespace orvex
