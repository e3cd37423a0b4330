// SPDX-License-Identifier: GPL-3.0-or-later
// How one answer ended, judged the same way for every verb: from the device object's codes
// (the frame analysis, the response code, the dispatcher's result), never from its texts.
// Also the readable English the verbs print for response codes and failed lines.
#pragma once

#include "hart/hart_types.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace orvex {
class THART_Generic;
} // namespace orvex

namespace cli {

// How one exchange ended, and the exit code it gives (the same for every verb).
enum class Outcome {
    Ok,          // the answer was taken
    Unhandled,   // a good answer that the generic device object has no handler for (send takes it)
    DeviceError, // the device answered with a response code, another command or too few bytes
    Garbled,     // bytes came, but no readable answer to this request (check byte, address, ...)
    NoAnswer,    // nothing came
    PortFailed,  // the port could not be opened or failed
    Refused,     // the request could not be built (wrong input)
    Interrupted, // Ctrl-C: the network cancelled the command or batch after its exchange
};

int ExitCodeOfOutcome(Outcome o);

struct Verdict {
    Outcome outcome = Outcome::Ok;
    QString message; // empty for Ok and Unhandled
};

// Judges the answer the device object has just processed (result r). bytes are the raw
// answer, to name the address of an answer from another device.
Verdict JudgeAnswer(const orvex::THART_Generic &dev, orvex::TComError r, const QByteArray &bytes);

// The response code (first status byte) in words: "Invalid selection", "Busy", ...;
// "communication error (parity error, ...)" when bit 7 is set.
QString ResponseCodeText(uint8_t code);
// A warning: the device did the work and carries its data.
bool IsWarningCode(uint8_t code);
// The device's answer with a nonzero first status byte, as a sentence:
// the device answered "Invalid span" (response code 29).
QString ResponseCodeSentence(uint8_t code);
// Why a frame was not readable, as a phrase: "its check byte is wrong", ...
QString GarbledReason(const orvex::THART_Generic &dev, const QByteArray &bytes);
// The port failed under an exchange: the line hung up or the device is gone.
QString PortFailedText(const QString &port);

} // namespace cli
