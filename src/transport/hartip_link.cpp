// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/hartip_link.h"

#include "transport/hartip_line.h"

namespace orvex {

// With no line given, the link makes its own HartIpLine, so it always runs over a line that
// carries whole frames.
THartIpLink::THartIpLink(std::unique_ptr<SerialLine> line, EngineClock *clock)
    : TComEngine(line ? std::move(line) : std::make_unique<HartIpLine>(), clock)
{
    SetLinkGrantTime(0);
    SetFrameEndDetection(true);
}

void THartIpLink::ApplyTiming(const THartLinkTiming &timing)
{
    // The answer's start says nothing of a loop here: only the request's time-out holds.
    SetWaitTimeout(timing.waitTimeout);
    SetGapTime(timing.gapTime);
    // Frame-end detection and a zero link-grant time are set whatever the timing holds, so no
    // timing brings a loop's pause back.
    SetFrameEndDetection(true);
    SetLinkGrantTime(0);
}

std::unique_ptr<THartLink> MakeLinkForPort(const QString &name, EngineClock *clock)
{
    auto link = MakeLinkForLine(MakeLineForPort(name), clock);
    link->SetPort(name);
    return link;
}

std::unique_ptr<THartLink> MakeLinkForLine(std::unique_ptr<SerialLine> line, EngineClock *clock)
{
    // A null line goes to the serial engine, as does any line that does not carry frames.
    if (line && line->carriesFrames())
        return std::make_unique<THartIpLink>(std::move(line), clock);
    return std::make_unique<TComEngine>(std::move(line), clock);
}

} // namespace orvex
