// SPDX-License-Identifier: GPL-3.0-or-later
// A transport engine on a manual clock and a fake port, with every event recorded.
#pragma once

#include "transport/com_engine.h"
#include "transport/com_log.h"
#include "support/fake_serial_line.h"
#include "support/manual_clock.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

struct EngineRig {
    struct Answer {
        int64_t at;
        QByteArray bytes;
    };
    struct Error {
        int64_t at;
        QString event; // "OnError", "OnErrorByDataSend", "OnComEngineTerminatedError"
        QString text;
        orvex::TComFailureKind kind = orvex::cfk_PortLost; // of OnError and OnErrorByDataSend
    };

    orvex::ManualClock clock;
    orvex::FakeSerialLine *line;
    orvex::ComLogModel log{1, true};
    std::unique_ptr<orvex::TComEngine> engine;
    QList<Answer> answers;
    QList<Error> errors;
    QStringList states;
    QStringList messages;

    explicit EngineRig(bool open = true);

    void Send(const QByteArray &frame);
    // Log lines as "CLASS|message".
    QStringList LogLines() const;
    QStringList LogClasses() const;
    int64_t Now() const { return clock.Now(); }
};

// A short slave answer to command 0 from polling address 0 with five preambles.
QByteArray SampleAnswer();
// A short master request for command 0 to polling address 0 with five preambles.
QByteArray SampleRequest();
QByteArray Hex(const char *text);
