// SPDX-License-Identifier: GPL-3.0-or-later
// Timers and deferred calls of the transport engine, behind an interface so that tests
// run the engine on a manual clock (exact intervals, no sleeping) while the program runs
// it on Qt's main-thread timers.
#pragma once

#include <functional>
#include <memory>

namespace orvex {

// A single-shot timer; Start restarts it from zero.
class EngineTimer {
public:
    virtual ~EngineTimer();
    virtual void Start(int intervalMs) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;

    std::function<void()> OnTimeout;
};

class EngineClock {
public:
    virtual ~EngineClock();
    // name only labels the timer for tests that record how timers were armed.
    virtual std::unique_ptr<EngineTimer> CreateTimer(const char *name) = 0;
    // Runs fn later on this thread, after the current event has been handled.
    virtual void Post(std::function<void()> fn) = 0;

    // Qt's main-thread timers and queued calls (needs a QCoreApplication).
    static EngineClock &Qt();
};

} // namespace orvex
