// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/engine_clock.h"

#include <QCoreApplication>
#include <QTimer>

namespace orvex {

// Out-of-line virtual destructors for both interfaces; a class derived from either can be
// destroyed through a base pointer.
EngineTimer::~EngineTimer() = default;
EngineClock::~EngineClock() = default;

namespace {

// Adapts a single-shot, precise QTimer to EngineTimer; QTimer::start on an active timer restarts
// it, which gives the interface's restart-from-zero rule.
class QtEngineTimer final : public EngineTimer {
public:
    QtEngineTimer()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        // OnTimeout is read at each timeout, not at construction, so a handler set later takes
        // effect; an empty handler is skipped.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (OnTimeout)
                OnTimeout();
        });
    }
    // A negative interval becomes 0, so the timer fires on the next pass of the event loop.
    void Start(int intervalMs) override { m_timer.start(intervalMs < 0 ? 0 : intervalMs); }
    void Stop() override { m_timer.stop(); }
    bool IsActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class QtEngineClock final : public EngineClock {
public:
    std::unique_ptr<EngineTimer> CreateTimer(const char *) override { return std::make_unique<QtEngineTimer>(); }
    void Post(std::function<void()> fn) override
    {
        // A queued call on the application object, so fn runs from the event loop after the
        // current event, never inside Post.
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
    }
};

} // namespace

EngineClock &EngineClock::Qt()
{
    // Function-local static: made on the first call and shared by every caller.
    static QtEngineClock clock;
    return clock;
}

} // namespace orvex
