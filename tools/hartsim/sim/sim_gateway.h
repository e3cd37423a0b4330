// SPDX-License-Identifier: GPL-3.0-or-later
// The HART-IP device of a gateway itself: a HART 7 device at polling address 0 that
// answers command 0 and the I/O-system commands 74 (Read I/O System Capabilities) and 84
// (Read Sub-Device Identity Summary) about the loop's devices, its sub-devices. A request
// for the gateway (a short frame at polling address 0, or a long frame with its unique
// address) is answered here; every other request goes on to the loop, whose devices are
// then reached by their long address.
//
// Layouts (HART 7 common-practice commands):
//   74 answer, 8 bytes: maximum I/O cards, maximum channels per card, maximum sub-devices
//      per channel, number of devices detected (16 bit, the I/O system itself included),
//      maximum delayed responses, master mode (1 primary), retry count.
//   84 request: sub-device index (16 bit; 0 is the I/O system itself).
//   84 answer, 48 bytes: sub-device index (16), I/O card, channel, manufacturer id (16),
//      expanded device type (16), device id (24), universal command revision, long tag
//      (32 bytes Latin-1), device revision, device profile, private label distributor (16).
//      An index past the last device: response code 2 (invalid selection).
// Each loop device sits on its own channel of card 0, in the order of the loop.
#pragma once

#include "sim/sim_bus.h"
#include "sim/sim_device.h"

#include <QByteArray>

namespace hartsim {

class SimGateway {
public:
    // ioCommands false: a gateway that knows only command 0 (74 and 84 are answered with
    // "command not implemented").
    explicit SimGateway(const SimBus &bus, bool ioCommands = true);

    SimDevice &Device() { return m_device; }
    // The answer (preambles in front) when the frame (delimiter to check byte) is a request
    // for the gateway itself; false when it goes on to the loop.
    bool Take(const QByteArray &frame, QByteArray *answer);

    static constexpr uint16_t Cmd74 = 74;
    static constexpr uint16_t Cmd84 = 84;
    static constexpr int Cmd74Size = 8;
    static constexpr int Cmd84Size = 48;

private:
    SimReply IoCapabilities() const;
    SimReply SubDevice(const SimRequest &request) const;

    const SimBus &m_bus;
    SimDevice m_device;
};

} // namespace hartsim
