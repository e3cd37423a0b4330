// SPDX-License-Identifier: GPL-3.0-or-later
// THartIpLink: the link over a HART-IP session. The exchange runs on a line that carries
// whole frames (HartIpLine, which matches answers to requests by sequence number), so
// none of a loop's timing applies: no link-grant pause, no gap, an answer ends with its
// frame, and the wait is the network's time-out per request. A refusal by the gateway
// ends the exchange at once (cfk_Refused); a dropped session is reopened by the line.
#pragma once

#include "transport/com_engine.h"

namespace orvex {

class THartIpLink final : public TComEngine {
public:
    // Takes a line that carries frames (a HartIpLine for the port name when none is given).
    explicit THartIpLink(std::unique_ptr<SerialLine> line = nullptr, EngineClock *clock = nullptr);

    bool CarriesFrames() const override { return true; }
    void ApplyTiming(const THartLinkTiming &timing) override;
};

// The link for a port name: a HART-IP link for a hart-ip:// name, the serial engine otherwise.
std::unique_ptr<THartLink> MakeLinkForPort(const QString &name, EngineClock *clock = nullptr);
// The link over a line: a HART-IP link when the line carries frames, the serial engine otherwise.
std::unique_ptr<THartLink> MakeLinkForLine(std::unique_ptr<SerialLine> line, EngineClock *clock = nullptr);

} // namespace orvex
