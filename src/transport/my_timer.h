// SPDX-License-Identifier: GPL-3.0-or-later
// TMyTimer: a periodic timer that counts either on a worker thread of its own (so that a
// busy main thread does not stretch its period) or with a main-thread timer. With
// SyncEvent on, a threaded timer still calls OnTimer on the main thread.
#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class QTimer;
class QObject;

namespace orvex {

enum TMyTimerEventTimeType { tmtePost, tmtePre };

class TMyTimerThread;

class TMyTimer {
public:
    TMyTimer();
    ~TMyTimer();
    TMyTimer(const TMyTimer &) = delete;
    TMyTimer &operator=(const TMyTimer &) = delete;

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
    const std::function<void(TMyTimer *sender)> &OnTimer() const { return m_onTimer; }
    void SetOnTimer(std::function<void(TMyTimer *sender)> handler);

    QString LastError() const { return m_lastError; }
    bool InEvent() const { return m_inEvent; }

private:
    friend class TMyTimerThread;
    void UpdateTimer();
    void FreeThread();
    void CallEvent();

    std::atomic<bool> m_enabled{true};
    int m_interval = 1000;
    bool m_threaded = true;
    QThread::Priority m_priority = QThread::NormalPriority;
    std::atomic<bool> m_syncEvent{true};
    std::atomic<TMyTimerEventTimeType> m_eventTime{tmtePost};
    std::function<void(TMyTimer *)> m_onTimer;
    std::atomic<bool> m_inEvent{false};
    std::atomic<bool> m_destroying{false};
    QString m_lastError;
    QObject *m_context; // lives on the main thread; synchronised calls run through it
    QTimer *m_timer = nullptr;
    TMyTimerThread *m_thread = nullptr;
};

} // namespace orvex
