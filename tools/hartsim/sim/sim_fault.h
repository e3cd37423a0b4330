// SPDX-License-Identifier: GPL-3.0-or-later
// Faults the simulator can put into its answers, and their command-line form.
#pragma once

#include <QString>
#include <QStringList>

namespace hartsim {

enum class SimFaultKind {
    Silent,        // no answer
    Late,          // answer after value ms instead of the turnaround
    Pieces,        // answer in value pieces, value2 ms apart
    BadChecksum,   // wrong check byte
    WrongLength,   // byte count one more than the data sent
    WrongAddress,  // answer from another address
    WrongCommand,  // answer to another command
    ResponseCode,  // response code value (32: busy)
    Garbage,       // value bytes of noise before the preambles
    HangUp,        // close the line instead of answering
    GatewayError,  // over HART-IP: an error message with code value instead of the answer
    GatewayNak,    // over HART-IP: a NAK with status value instead of the answer
};

struct SimFault {
    SimFaultKind kind = SimFaultKind::Silent;
    int value = 0;
    int value2 = 0;
    int count = 1; // requests it applies to
    int after = 0; // requests answered normally before it starts
};

// KIND[:ARG[:ARG2]][,COUNT][+AFTER], for example "silent,3", "late:1500", "pieces:4:30",
// "badcrc", "length", "address", "command", "busy", "rc:64", "garbage:6", "hangup+2",
// "gwerror:1", "gwnak".
bool ParseFault(const QString &text, SimFault *fault, QString *error);
QString FaultHelp();

} // namespace hartsim
