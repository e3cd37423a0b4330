// SPDX-License-Identifier: GPL-3.0-or-later
// One running copy per user: a lock file and a local socket in the user's runtime folder.
// The first copy holds the lock and listens; a second copy finds the lock taken, asks the
// first one through the socket to come to the front (or to open a file), and ends.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace orvex {

class TSingleInstance {
public:
    static constexpr const char *BaseName = "OneCopyOrvex2Vorlind";

    // folder empty: the user's runtime folder.
    explicit TSingleInstance(const QString &folder = {});
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance &) = delete;
    TSingleInstance &operator=(const TSingleInstance &) = delete;

    // True when this copy is the first (it then listens for later copies). A folder that
    // cannot hold the lock lets the copy run.
    bool TryBecomeFirst();
    // Asks the running copy to show itself; false when it could not be reached.
    bool RaiseRunningCopy(int timeoutMs = 1000) const;
    // Hands a file to the running copy to view; a relative path is made absolute here, the
    // running copy's working folder being its own. False when it could not be reached.
    bool OpenInRunningCopy(const QString &path, int timeoutMs = 1000) const;

    QString LockPath() const;
    QString SocketPath() const;

    // A later copy asked this one to come to the front.
    std::function<void()> OnRaiseRequest;
    // A later copy handed over a file (an absolute path) to view.
    std::function<void(const QString &path)> OnOpenRequest;

private:
    bool Send(const QByteArray &line, int timeoutMs) const;
    void Handle(const QByteArray &line);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace orvex
