// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated loop wired to a transport engine in-process: a fake port on a manual clock
// carries the engine's requests to the bus and the bus's answers back at exact times.
#pragma once

#include "sim/sim_bus.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"
#include "support/fake_serial_line.h"
#include "support/manual_clock.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

struct SimRig {
    orvex::ManualClock clock;
    hartsim::SimBus bus;
    orvex::FakeSerialLine *line;
    orvex::ComLogModel log{1, true};
    std::unique_ptr<orvex::TComEngine> engine;
    QList<QByteArray> answers;
    QStringList errors;
    bool paced = true; // answers take 11 bits a byte at 1200 baud

    SimRig();
    // Sends a request and runs the clock until the exchange has ended.
    void Exchange(const QByteArray &request);
    QStringList LogClasses() const;
};

// A primary master's short request (five preambles) with its check byte.
QByteArray ShortRequest(uint8_t pollingAddress, uint8_t command, const QByteArray &data = {});
QByteArray LongRequest(const std::array<uint8_t, 5> &address, uint8_t command, const QByteArray &data = {});
