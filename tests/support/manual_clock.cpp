// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/manual_clock.h"

#include <algorithm>
#include <limits>

namespace orvex {

// A clock that moves only when told: ManualTimer objects register their TimerEntry in m_timers for
// their lifetime, and CallAt and Post queue calls in m_calls. Every Start and every queued call
// takes the next m_seq, so items due at the same time run in scheduling order. RunOneDue finds the
// earliest due time among calls and active timers, moves m_now to it and runs one item; Advance,
// RunPending, AdvanceToNext and RunUntilIdle repeat it with different limits. Callbacks run there
// may schedule more items, which the same loops pick up.
struct ManualClock::TimerEntry {
    QString name;
    bool active = false;
    int64_t due = 0;
    uint64_t seq = 0;
    EngineTimer *timer = nullptr;
};

class ManualTimer final : public EngineTimer {
public:
    // The entry lives inside the timer and is removed in the destructor, so m_timers holds no
    // destroyed timer.
    ManualTimer(ManualClock *clock, const char *name) : m_clock(clock)
    {
        m_entry.name = QString::fromLatin1(name ? name : "");
        m_entry.timer = this;
        m_clock->m_timers.append(&m_entry);
    }
    ~ManualTimer() override { m_clock->m_timers.removeAll(&m_entry); }

    void Start(int intervalMs) override
    {
        // A negative interval counts as 0: due now, run by the next RunPending.
        const int ms = std::max(0, intervalMs);
        m_entry.active = true;
        m_entry.due = m_clock->m_now + ms;
        // Restarting an active timer moves its due time and gives it a new seq.
        m_entry.seq = ++m_clock->m_seq;
        m_clock->m_armings.append({m_entry.name, ms, m_clock->m_now});
    }
    void Stop() override { m_entry.active = false; }
    bool IsActive() const override { return m_entry.active; }

private:
    ManualClock *m_clock;
    ManualClock::TimerEntry m_entry;
};

ManualClock::ManualClock() = default;
ManualClock::~ManualClock() = default;

std::unique_ptr<EngineTimer> ManualClock::CreateTimer(const char *name)
{
    return std::make_unique<ManualTimer>(this, name);
}

void ManualClock::Post(std::function<void()> fn) { CallAt(m_now, std::move(fn)); }

void ManualClock::CallAt(int64_t t, std::function<void()> fn)
{
    // A past time is raised to now, so nothing is scheduled before the clock.
    m_calls.append({std::max(t, m_now), ++m_seq, std::move(fn)});
}

QList<int> ManualClock::IntervalsOf(const QString &timer) const
{
    QList<int> list;
    for (const Arming &a : m_armings)
        if (a.timer == timer)
            list.append(a.intervalMs);
    return list;
}

// False when nothing is pending or the earliest item falls due after limit.
bool ManualClock::NextDue(int64_t limit, int64_t *due) const
{
    bool any = false;
    int64_t best = std::numeric_limits<int64_t>::max();
    for (const Call &c : m_calls) {
        best = std::min(best, c.at);
        any = true;
    }
    for (const TimerEntry *t : m_timers)
        if (t->active) {
            best = std::min(best, t->due);
            any = true;
        }
    if (!any || best > limit)
        return false;
    *due = best;
    return true;
}

// Runs the earliest item due at or before limit; deferred calls and timers that fall due at
// the same moment run in the order they were scheduled.
bool ManualClock::RunOneDue(int64_t limit)
{
    int64_t due = 0;
    if (!NextDue(limit, &due))
        return false;
    // max keeps m_now from moving back.
    m_now = std::max(m_now, due);
    int callIndex = -1;
    // Among calls due at that time, the one with the lowest seq.
    for (int i = 0; i < m_calls.size(); ++i)
        if (m_calls[i].at == due && (callIndex < 0 || m_calls[i].seq < m_calls[callIndex].seq))
            callIndex = i;
    TimerEntry *timer = nullptr;
    for (TimerEntry *t : m_timers)
        if (t->active && t->due == due && (!timer || t->seq < timer->seq))
            timer = t;
    // A call wins a tie with a timer only when it was scheduled earlier; when no call is due at
    // that time, a timer is.
    if (callIndex >= 0 && (!timer || m_calls[callIndex].seq < timer->seq)) {
        // The function is moved out and removed before it runs, so calls it schedules do not
        // disturb m_calls during the run.
        std::function<void()> fn = std::move(m_calls[callIndex].fn);
        m_calls.removeAt(callIndex);
        if (fn)
            fn();
        return true;
    }
    // The timer is inactive before OnTimeout, so a Start from within OnTimeout leaves it active.
    timer->active = false;
    if (timer->timer->OnTimeout)
        timer->timer->OnTimeout();
    return true;
}

void ManualClock::RunPending()
{
    // Calls posted while running, at the same time, run in this loop too.
    while (RunOneDue(m_now)) {
    }
}

void ManualClock::Advance(int64_t ms)
{
    // Items run at their own due time, then the clock stands at target; for example Advance(100)
    // from 50 with a timer due at 80 fires it at 80 and ends at 150.
    const int64_t target = m_now + std::max<int64_t>(0, ms);
    while (RunOneDue(target)) {
    }
    m_now = target;
}

bool ManualClock::AdvanceToNext()
{
    return RunOneDue(std::numeric_limits<int64_t>::max());
}

int64_t ManualClock::RunUntilIdle(int64_t limitMs)
{
    const int64_t start = m_now;
    // A limit past the end of time means no limit (and must not overflow).
    const int64_t room = std::numeric_limits<int64_t>::max() - start;
    // Example: from start 10 with limitMs at the int64 maximum, room is max minus 10, so limit is
    // max with no overflow.
    const int64_t limit = limitMs >= room ? std::numeric_limits<int64_t>::max() : start + std::max<int64_t>(0, limitMs);
    while (RunOneDue(limit)) {
    }
    // The result stops at the last item run, not at the limit.
    return m_now - start;
}

} // namespace orvex
