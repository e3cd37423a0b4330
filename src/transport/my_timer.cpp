// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/my_timer.h"

#include "base/format.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QTimer>
#include <atomic>

namespace orvex {

// The worker: waits the interval in 10 ms steps, calls the event, and sleeps while paused.
class TMyTimerThread final : public QThread {
public:
    explicit TMyTimerThread(TMyTimerCustom *owner) : m_owner(owner) {}

    void SetPaused(bool paused)
    {
        QMutexLocker lock(&m_mutex);
        m_paused = paused;
    }
    bool Paused() const
    {
        QMutexLocker lock(&m_mutex);
        return m_paused;
    }
    void Configure(int interval)
    {
        QMutexLocker lock(&m_mutex);
        m_intervalMs = interval;
        m_elapsed.restart();
    }
    void Terminate() { m_terminated = true; }

protected:
    void run() override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_elapsed.start();
        }
        while (!m_terminated) {
            // A fresh thread may get here before its owner has released the pause it was
            // configured under, so look at the pause before anything else.
            while (Paused() && !m_terminated)
                QThread::msleep(10);
            if (m_terminated)
                break;
            if (m_owner->m_eventTime == tmtePost)
                WaitInterval();
            if (!m_terminated && !Paused())
                Fire();
            if (m_owner->m_eventTime == tmtePre)
                WaitInterval();
        }
    }

private:
    void WaitInterval()
    {
        for (;;) {
            if (m_terminated || QCoreApplication::closingDown())
                return;
            {
                QMutexLocker lock(&m_mutex);
                if (m_elapsed.elapsed() >= m_intervalMs) {
                    m_elapsed.restart();
                    return;
                }
            }
            QThread::msleep(10);
        }
    }

    void Fire()
    {
        if (!m_owner->m_syncEvent) {
            m_owner->CallEvent();
            return;
        }
        // Like a synchronised call, but never blocking forever: a timer being destroyed
        // on the main thread waits for this thread and must not wait on us in turn.
        auto done = std::make_shared<QSemaphore>(0);
        QMetaObject::invokeMethod(
            m_owner->m_context, [owner = m_owner, done] {
                owner->CallEvent();
                done->release();
            },
            Qt::QueuedConnection);
        while (!m_terminated && !done->tryAcquire(1, 10)) {
        }
    }

    TMyTimerCustom *m_owner;
    mutable QMutex m_mutex;
    bool m_paused = false;
    int m_intervalMs = 1000;
    QElapsedTimer m_elapsed;
    std::atomic<bool> m_terminated{false};
};

TMyTimerCustom::TMyTimerCustom(TMyTimer *sender)
    : m_sender(sender), m_handlerLock(std::make_unique<QMutex>()), m_context(new QObject)
{
}

TMyTimerCustom::~TMyTimerCustom()
{
    Shutdown();
    delete m_context;
}

void TMyTimerCustom::Shutdown()
{
    if (m_destroying.exchange(true))
        return;
    m_enabled = false;
    TMyTimerEvent handler;
    {
        QMutexLocker lock(m_handlerLock.get());
        handler.swap(m_onTimer);
    }
    FreeThread();
    delete m_timer;
    m_timer = nullptr;
}

void TMyTimerCustom::SetEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    UpdateTimer();
}

void TMyTimerCustom::SetInterval(int ms)
{
    if (m_interval == ms)
        return;
    m_interval = ms;
    UpdateTimer();
}

bool TMyTimerCustom::SetThreaded(bool on)
{
    if (m_threaded == on)
        return true;
    if (m_inEvent) {
        m_lastError = Fmt("Cannot change %s in the timer event", "TMyTimer.Threaded");
        return false;
    }
    m_threaded = on;
    UpdateTimer();
    return true;
}

void TMyTimerCustom::SetThreadPriority(QThread::Priority priority)
{
    if (m_priority == priority)
        return;
    m_priority = priority;
    UpdateTimer();
}

TMyTimerEvent TMyTimerCustom::OnTimer() const
{
    QMutexLocker lock(m_handlerLock.get());
    return m_onTimer;
}

bool TMyTimerCustom::HasHandler() const
{
    QMutexLocker lock(m_handlerLock.get());
    return bool(m_onTimer);
}

void TMyTimerCustom::SetOnTimer(TMyTimerEvent handler)
{
    bool wasAssigned = false;
    bool assigned = false;
    {
        QMutexLocker lock(m_handlerLock.get());
        wasAssigned = bool(m_onTimer);
        m_onTimer.swap(handler);
        assigned = bool(m_onTimer);
    }
    // The old handler (now in handler) goes out of scope here, outside the lock; a worker
    // still running it holds its own copy.
    if (wasAssigned != assigned)
        UpdateTimer();
}

void TMyTimerCustom::FreeThread()
{
    if (!m_thread)
        return;
    m_thread->Terminate();
    m_thread->SetPaused(false);
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

void TMyTimerCustom::UpdateTimer()
{
    const bool run = m_enabled && m_interval > 0 && HasHandler();
    if (run && m_threaded) {
        delete m_timer;
        m_timer = nullptr;
        const bool fresh = !m_thread;
        if (fresh)
            m_thread = new TMyTimerThread(this);
        m_thread->SetPaused(true);
        m_thread->Configure(m_interval);
        if (fresh)
            m_thread->start(m_priority);
        else
            m_thread->setPriority(m_priority);
        m_thread->SetPaused(false);
    } else if (run) {
        FreeThread();
        if (!m_timer) {
            m_timer = new QTimer(m_context);
            QObject::connect(m_timer, &QTimer::timeout, m_context, [this] { CallEvent(); });
        }
        m_timer->start(m_interval);
    } else if (m_inEvent) {
        // Freeing the worker from inside its own event would wait on itself.
        if (m_thread)
            m_thread->SetPaused(true);
        if (m_timer)
            m_timer->stop();
    } else {
        FreeThread();
        delete m_timer;
        m_timer = nullptr;
    }
}

void TMyTimerCustom::CallEvent()
{
    if (!m_enabled || m_destroying)
        return;
    TMyTimerEvent handler; // a copy: the handler may replace itself
    {
        QMutexLocker lock(m_handlerLock.get());
        handler = m_onTimer;
    }
    if (!handler)
        return;
    m_inEvent = true;
    handler(m_sender);
    m_inEvent = false;
}

} // namespace orvex
