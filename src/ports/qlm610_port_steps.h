// SPDX-License-Identifier: GPL-3.0-or-later
// TQLM610PortSteps: the port list's questions to QLM610 modems (status of a Bluetooth port,
// the search that pairs a USB modem with its Bluetooth port, LED blinking) answered through
// a QLM610 port of its own, opened for each step and closed after it.
#pragma once

#include "ports/qlm610_com_port.h"
#include "ports/qlm610_steps.h"

#include <memory>

namespace orvex {

class TQLM610PortSteps final : public TQLM610ModemSteps {
public:
    explicit TQLM610PortSteps(EngineClock *clock = nullptr, TQLM610ComPort::LineFactory makeLine = {});
    ~TQLM610PortSteps() override;

    bool SendReadStatusCmdToModem(const QString &port, int subTypeID,
                                  std::function<void(bool answered, std::uint16_t errorAndStatus)> done) override;
    bool SendFindBTModulCmdToModem(const QString &usbPort, int subTypeID, const QString &btPort,
                                   std::function<void(bool found)> done) override;
    void FlashingDTROn(const QString &port, int halfPeriodMs) override;
    void FlashingDTROff() override;
    void Cancel() override;

private:
    TQLM610ComPort &Fresh(const QString &port, int subTypeID);
    void Drop();

    EngineClock *FClock;
    TQLM610ComPort::LineFactory FMakeLine;
    std::unique_ptr<TQLM610ComPort> FPort;
    std::unique_ptr<TQLM610ComPort> FBlink;
    quint64 FToken = 0;
};

} // namespace orvex
