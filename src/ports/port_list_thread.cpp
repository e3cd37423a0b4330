// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/port_list_thread.h"

#include "ports/port_list.h"

#include <QThread>

namespace orvex {

TCPLThread::TCPLThread(TAppPortList *list, QObject *parent) : QObject(parent), FMyCommunicationPortList(list) {}

TCPLThread::~TCPLThread()
{
    if (FThread) {
        // The worker touches nothing of ours but the queued hand-over, which dies with us.
        FThread->wait();
        delete FThread;
    }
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
        QThread *self = QThread::currentThread();
        QMetaObject::invokeMethod(
            this, [this, self, found = std::move(found)] { Finished(self, found); }, Qt::QueuedConnection);
    });
    FThread->setObjectName(QStringLiteral("TCPLThread"));
    FThread->start();
    return true;
}

void TCPLThread::Finished(QThread *thread, const QList<TAppPortItem> &found)
{
    if (thread != FThread)
        return;
    // The worker has handed over its last word; let it end before it is freed.
    FThread->wait();
    delete FThread;
    FThread = nullptr;
    FMyCommunicationPortList->Apply(found);
    if (OnDone)
        OnDone(this);
    if (FAgain) {
        FAgain = false;
        Start();
    }
}

} // namespace orvex
