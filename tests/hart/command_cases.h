// SPDX-License-Identifier: GPL-3.0-or-later
// Golden request and answer frames of every universal and common-practice command the
// device object speaks, shared by the command tests and the Wireshark cross-check.
#pragma once

#include "hart/hart_types.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace orvex {
class THART_Generic;
}

namespace hartt {

struct CommandCase {
    const char *name;
    int revision;       // the device's universal command revision (5 or 7)
    uint8_t cmd;
    // Prepares the device (beyond its identity) and builds the request.
    std::function<bool(orvex::THART_Generic &dev)> build;
    QByteArray request; // delimiter through the last data byte (no preambles, no check byte)
    QByteArray answer;  // the answer's command data (after response code and device status)
    int minData;        // the fewest data bytes the handler accepts
    bool shortAnswer;   // the answer comes in a short frame (commands 0, 11, 21)
    // Checks what the handler stored from `answer`.
    std::function<void(orvex::THART_Generic &dev)> check;
};

// The identity every case starts from: manufacturer 151, device type 236, device id
// 0x123456, polling address 0, the given revision.
void setCaseIdentity(orvex::THART_Generic &dev, int revision, uint8_t pollingAddress = 0);

const std::vector<CommandCase> &commandCases();

// The answer frame of a case (delimiter through check byte, no preambles), for any data.
QByteArray caseAnswerFrame(const orvex::THART_Generic &dev, const CommandCase &c, const QByteArray &data,
                           uint8_t status = 0);

// Every field a handler may store, one text, so a test can see that nothing changed.
QString deviceStateDump(const orvex::THART_Generic &dev);

} // namespace hartt
