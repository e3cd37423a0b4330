// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/port_list_thread.h"

#include "ports/port_list.h"

#include <QThread>
#include <utility>

namespace orvex {

TCPLThread::TCPLThread(TAppPortList *list, QObject *parent) : QObject(parent), FMyCommunicationPortList(list) {}

TCPLThread::~TCPLThread()
{
    if (FThread) {
        // The worker touches nothing of ours but the queued hand-over, which dies with us.
        FThread->wait();
        delete FThread;
    }
    const std::lock_guard<std::mutex> lock(FResultLock);
    FResult.clear();
}

bool TCPLThread::Start()
{
    if (FThread) {
        FAgain = true;
        return false;
    }
    const QList<TAppExtraPort> extras = FMyCommunicationPortList->ExtraPorts();
    const TPortScanRoots roots = FMyCommunicationPortList->Roots();
    FThread = QThread::create([this, extras, roots] {
        QList<TAppPortItem> found = TAppPortList::Scan(extras, roots);
        {
            const std::lock_guard<std::mutex> lock(FResultLock);
            FResult = std::move(found);
        }
        QThread *self = QThread::currentThread();
        QMetaObject::invokeMethod(this, [this, self] { Finished(self); }, Qt::QueuedConnection);
    });
    FThread->setObjectName(QStringLiteral("TCPLThread"));
    FThread->start();
    return true;
}

void TCPLThread::Finished(QThread *thread)
{
    if (thread != FThread)
        return;
    // The worker has handed over its last word; let it end before it is freed.
    FThread->wait();
    delete FThread;
    FThread = nullptr;
    QList<TAppPortItem> found;
    {
        const std::lock_guard<std::mutex> lock(FResultLock);
        found = std::exchange(FResult, {});
    }
    FMyCommunicationPortList->Apply(found);
    if (OnDone)
        OnDone(this);
    if (FAgain) {
        FAgain = false;
        Start();
    }
}

} // namespace orvex
