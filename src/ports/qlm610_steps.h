// SPDX-License-Identifier: GPL-3.0-or-later
// TQLM610ModemSteps: what the port list asks of a QLM610 modem through its own command
// interface. The modem engine implements it; tests use a fake. Every call returns at once
// and answers later through its callback, on the main thread; a step that is cancelled
// never answers.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace orvex {

class TQLM610ModemSteps {
public:
    virtual ~TQLM610ModemSteps() = default;
    // Reads the modem's status through port (SubTypeID 2000: over its Bluetooth link).
    // done(answered, errorAndStatus); false when the step could not start.
    virtual bool SendReadStatusCmdToModem(const QString &port, int subTypeID,
                                          std::function<void(bool answered, std::uint16_t errorAndStatus)> done) = 0;
    // Asks the USB modem on usbPort to find its Bluetooth module behind btPort.
    virtual bool SendFindBTModulCmdToModem(const QString &usbPort, int subTypeID, const QString &btPort,
                                           std::function<void(bool found)> done) = 0;
    // Blinks the modem's LED through DTR until switched off.
    virtual void FlashingDTROn(const QString &port, int halfPeriodMs) = 0;
    virtual void FlashingDTROff() = 0;
    // Abandons the running step.
    virtual void Cancel() = 0;
};

} // namespace orvex
