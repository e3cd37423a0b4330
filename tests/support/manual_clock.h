// SPDX-License-Identifier: GPL-3.0-or-later
// A clock that moves only when told: timers fire and deferred calls run inside Advance,
// in time order. Tests and simulations use it for exact timing without sleeping; every
// Start of a timer is recorded with its interval.
#pragma once

#include "transport/engine_clock.h"

#include <QList>
#include <QString>
#include <cstdint>

namespace orvex {

class ManualClock final : public EngineClock {
public:
    struct Arming {
        QString timer; // the name given to CreateTimer
        int intervalMs;
        int64_t at; // clock time of the Start
    };

    ManualClock();
    ~ManualClock() override;

    std::unique_ptr<EngineTimer> CreateTimer(const char *name) override;
    void Post(std::function<void()> fn) override;

    int64_t Now() const { return m_now; }
    // Runs fn when the clock reaches time t (now if t is past).
    void CallAt(int64_t t, std::function<void()> fn);
    // Moves the clock forward by ms, running everything that falls due on the way.
    void Advance(int64_t ms);
    // Runs the deferred calls that are due now.
    void RunPending();
    // Moves to the next due timer or call and runs it; false when nothing is pending.
    bool AdvanceToNext();
    // Advances until nothing is pending or the limit is reached; returns the time moved.
    int64_t RunUntilIdle(int64_t limitMs = 600000);

    // Every Start of every timer, oldest first.
    const QList<Arming> &Armings() const { return m_armings; }
    QList<int> IntervalsOf(const QString &timer) const;
    void ClearArmings() { m_armings.clear(); }

private:
    friend class ManualTimer;
    struct Call {
        int64_t at;
        uint64_t seq;
        std::function<void()> fn;
    };
    struct TimerEntry;

    bool NextDue(int64_t limit, int64_t *due) const;
    bool RunOneDue(int64_t limit);

    int64_t m_now = 0;
    uint64_t m_seq = 0;
    QList<Call> m_calls;
    QList<TimerEntry *> m_timers;
    QList<Arming> m_armings;
};

} // namespace orvex
