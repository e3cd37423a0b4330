// SPDX-License-Identifier: GPL-3.0-or-later
// TCPLThread: builds the port list on a worker thread. The worker only reads the system
// (sysfs, /dev, lock files) into a fresh list; the list's items change on the main thread
// alone, when the result is taken in. One run at a time: asking while one runs makes one
// more run follow, so a change seen meanwhile is never lost. Freeing it waits for the run.
#pragma once

#include <QList>
#include <QObject>
#include <functional>
#include <mutex>

class QThread;

namespace orvex {

class TAppPortList;
struct TAppPortItem;

class TCPLThread : public QObject {
public:
    explicit TCPLThread(TAppPortList *list, QObject *parent = nullptr);
    ~TCPLThread() override;

    // Starts a build; false when one is running (another then follows it).
    bool Start();
    bool IsRunning() const { return FThread != nullptr; }

    // After a build's result is in the list (on the main thread).
    std::function<void(TCPLThread *sender)> OnDone;

private:
    void Finished(QThread *thread);

    TAppPortList *FMyCommunicationPortList;
    // The worker's result, handed over under the lock; the main thread takes it in.
    std::mutex FResultLock;
    QList<TAppPortItem> FResult;
    QThread *FThread = nullptr;
    bool FAgain = false;
};

} // namespace orvex
