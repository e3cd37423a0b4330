// SPDX-License-Identifier: GPL-3.0-or-later
// Finds master requests in the bytes a simulated device hears. Bytes may come in any
// lumps and with noise between frames: the parser waits for two preambles and a master
// delimiter, reads the frame by its byte count and checks its check byte; anything else
// is skipped and the hunt for the next preambles starts again. It counts the preambles
// in front of each request and opens the command 31 expansion of long frames. Its frame
// code is the simulator's own (sim_wire.h).
#pragma once

#include "sim/sim_device.h"

#include <QByteArray>
#include <functional>

namespace hartsim {

class RequestParser {
public:
    // Bytes held at most while a frame is incomplete; a frame is never longer.
    static constexpr int MaxHeld = 512;

    void Feed(const QByteArray &bytes);
    void Feed(const uint8_t *bytes, int count);
    // Drops a half-received frame (the line fell silent in the middle of it).
    void Reset() { m_held.clear(); }
    bool Pending() const { return !m_held.isEmpty(); }

    // A complete request with a good check byte; frame runs from the delimiter through the
    // check byte.
    std::function<void(const SimRequest &request, const QByteArray &frame)> OnRequest;
    // Skipped bytes and why ("noise", "check byte", "not a request").
    std::function<void(const QByteArray &bytes, const char *why)> OnSkipped;

    // Decodes one complete master frame (delimiter first, check byte last; the check byte
    // is not tested here); false if it is not one. Preambles are not part of it.
    static bool Decode(const QByteArray &frame, SimRequest *request);

private:
    void Scan();
    void DropBefore(int end);
    void Skip(int n, const char *why);

    QByteArray m_held;
};

} // namespace hartsim
