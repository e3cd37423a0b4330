// SPDX-License-Identifier: GPL-3.0-or-later
// TMyTimer: a periodic timer that counts either on a worker thread of its own (so that a
// busy main thread does not stretch its period) or with a main-thread timer. With
// SyncEvent on, a threaded timer still calls OnTimer on the main thread.
// TMyTimerCustom holds the logic; TMyTimer is the component that publishes it.
#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class QTimer;
class QObject;
class QMutex;

namespace orvex {

enum TMyTimerEventTimeType { tmtePost, tmtePre };

class TMyTimer;
class TMyTimerThread;

using TMyTimerEvent = std::function<void(TMyTimer *sender)>;

class TMyTimerCustom {
public:
    TMyTimerCustom(const TMyTimerCustom &) = delete;
    TMyTimerCustom &operator=(const TMyTimerCustom &) = delete;

protected:
    // sender is the published timer handed to OnTimer.
    explicit TMyTimerCustom(TMyTimer *sender);
    ~TMyTimerCustom();

    // Stops the timer for good and waits for its worker; the published class calls it
    // first thing in its destructor, so no event reaches a half-destroyed timer.
    void Shutdown();

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool on);
    int Interval() const { return m_interval; }
    void SetInterval(int ms);
    bool Threaded() const { return m_threaded; }
    // Refused (false, with LastError set) while OnTimer is running.
    bool SetThreaded(bool on);
    QThread::Priority ThreadPriority() const { return m_priority; }
    void SetThreadPriority(QThread::Priority priority);
    bool SyncEvent() const { return m_syncEvent; }
    void SetSyncEvent(bool on) { m_syncEvent = on; }
    TMyTimerEventTimeType EventTime() const { return m_eventTime; }
    void SetEventTime(TMyTimerEventTimeType t) { m_eventTime = t; }
    TMyTimerEvent OnTimer() const;
    void SetOnTimer(TMyTimerEvent handler);

    QString LastError() const { return m_lastError; }
    bool InEvent() const { return m_inEvent; }

private:
    friend class TMyTimerThread;
    void UpdateTimer();
    void FreeThread();
    void CallEvent();
    bool HasHandler() const;

    TMyTimer *m_sender;
    std::atomic<bool> m_enabled{true};
    int m_interval = 1000;
    bool m_threaded = true;
    QThread::Priority m_priority = QThread::NormalPriority;
    std::atomic<bool> m_syncEvent{true};
    std::atomic<TMyTimerEventTimeType> m_eventTime{tmtePost};
    // The handler is written on the main thread and copied by the worker when SyncEvent
    // is off: the lock keeps the two apart.
    std::unique_ptr<QMutex> m_handlerLock;
    TMyTimerEvent m_onTimer;
    std::atomic<bool> m_inEvent{false};
    std::atomic<bool> m_destroying{false};
    QString m_lastError;
    QObject *m_context; // lives on the main thread; synchronised calls run through it
    QTimer *m_timer = nullptr;
    TMyTimerThread *m_thread = nullptr;
};

class TMyTimer final : public TMyTimerCustom {
public:
    TMyTimer() : TMyTimerCustom(this) {}
    ~TMyTimer() { Shutdown(); }

    using TMyTimerCustom::Enabled;
    using TMyTimerCustom::SetEnabled;
    using TMyTimerCustom::Interval;
    using TMyTimerCustom::SetInterval;
    using TMyTimerCustom::Threaded;
    using TMyTimerCustom::SetThreaded;
    using TMyTimerCustom::ThreadPriority;
    using TMyTimerCustom::SetThreadPriority;
    using TMyTimerCustom::SyncEvent;
    using TMyTimerCustom::SetSyncEvent;
    using TMyTimerCustom::EventTime;
    using TMyTimerCustom::SetEventTime;
    using TMyTimerCustom::OnTimer;
    using TMyTimerCustom::SetOnTimer;
    using TMyTimerCustom::LastError;
    using TMyTimerCustom::InEvent;
};

} // namespace orvex
