// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/request_parser.h"

#include "sim/sim_wire.h"

#include <algorithm>

namespace hartsim {

namespace {

// Preambles counted in front of a delimiter; more than any device asks for.
constexpr int PreamblesKept = 32;

} // namespace

// Appends before scanning, so a frame split over several calls is found once its last byte
// arrives; Scan consumes everything it can decide and leaves only an undecided tail in m_held.
void RequestParser::Feed(const QByteArray &bytes)
{
    m_held.append(bytes);
    Scan();
}

void RequestParser::Feed(const uint8_t *bytes, int count)
{
    // A null pointer or a count of zero or less adds nothing and triggers no scan.
    if (bytes && count > 0)
        Feed(QByteArray(reinterpret_cast<const char *>(bytes), count));
}

void RequestParser::Skip(int n, const char *why)
{
    // Zero or negative counts return before OnSkipped, so no empty skip is ever reported.
    if (n <= 0)
        return;
    // The callback sees the bytes before they are removed from m_held.
    if (OnSkipped)
        OnSkipped(m_held.left(n), why);
    m_held.remove(0, n);
}

// Drops the bytes before the run of preambles that ends at `end` (and preambles beyond
// those kept); noise among them is reported, preambles alone are not.
void RequestParser::DropBefore(int end)
{
    const char *b = m_held.constData();
    int run = 0;
    // Counts 0xFF bytes backwards from end, stopping at the start of the buffer. Example: held 12
    // 34 FF FF FF and end 5 give run 3, noiseEnd 2 and cut 2: two bytes are reported as noise and
    // nothing more is removed. Forty preambles with no noise give run 40, noiseEnd 0 and cut 8:
    // eight are removed silently and 32 stay.
    while (run < end && uint8_t(b[end - 1 - run]) == 0xFF)
        ++run;
    const int cut = end - std::min(run, PreamblesKept);
    int noiseEnd = end - run;
    if (noiseEnd > 0)
        Skip(noiseEnd, "noise");
    // Skip has already removed the noise, so the preambles beyond the kept 32 now start at index
    // 0.
    m_held.remove(0, cut - noiseEnd);
}

void RequestParser::Scan()
{
    for (;;) {
        const char *b = m_held.constData();
        const int n = int(m_held.size());
        int start = -1;
        // The first byte after a run of at least two 0xFF that is itself not 0xFF is the candidate
        // delimiter.
        for (int i = 2; i < n; ++i) {
            if (uint8_t(b[i - 2]) == 0xFF && uint8_t(b[i - 1]) == 0xFF && uint8_t(b[i]) != 0xFF) {
                start = i;
                break;
            }
        }
        if (start < 0) {
            // Keep the trailing run of preambles: it may lead to a delimiter yet.
            DropBefore(n);
            return;
        }
        // Afterwards m_held starts with the preamble run (at least two bytes, at most
        // PreamblesKept), so start is found again by counting those bytes.
        DropBefore(start);
        b = m_held.constData();
        start = 0;
        while (uint8_t(b[start]) == 0xFF)
            ++start;
        const int preambles = start;
        const wire::Shape shape = wire::ShapeOf(b + start, int(m_held.size()) - start);
        if (shape.sender != wire::Sender::Master) {
            // Skipping the preambles and only the one rejected delimiter lets a frame that starts
            // right after it still be found.
            Skip(start + 1, "not a request");
            continue;
        }
        if (!shape.complete) {
            // Past MaxHeld everything held is dropped, so a bad byte count cannot make the parser
            // wait forever.
            if (m_held.size() > MaxHeld)
                Skip(int(m_held.size()), "too long");
            return; // wait for the rest
        }
        const QByteArray frame = m_held.mid(start, shape.length);
        if (wire::CheckByte(frame) != 0) {
            // Only the preambles and the delimiter go, so a real frame that begins inside the
            // rejected bytes can still be found on the next pass.
            Skip(start + 1, "check byte");
            continue;
        }
        // Preambles and frame are consumed before decoding; the preamble count is added afterwards
        // because Decode only sees the frame.
        m_held.remove(0, start + shape.length);
        SimRequest request;
        if (Decode(frame, &request)) {
            request.preambles = preambles;
            if (OnRequest)
                OnRequest(request, frame);
        }
    }
}

bool RequestParser::Decode(const QByteArray &frame, SimRequest *request)
{
    const wire::Shape shape = wire::ShapeOf(frame.constData(), int(frame.size()));
    // The shape is checked again so Decode can take any byte array, and the length must match
    // exactly, with no trailing bytes allowed.
    if (shape.sender != wire::Sender::Master || !shape.complete || frame.size() != shape.length)
        return false;
    const auto *b = reinterpret_cast<const uint8_t *>(frame.constData());
    SimRequest r;
    r.longFrame = shape.longFrame;
    // Bit 7 of the first address byte tells which master sent the request.
    r.primaryMaster = (b[1] & 0x80) != 0;
    if (r.longFrame) {
        for (int i = 0; i < 5; ++i)
            r.address[size_t(i)] = b[1 + i];
        // The top two bits of byte 0 are masked off, which is what SimDevice::Addressed compares
        // against.
        r.address[0] &= 0x3F;
    } else {
        r.pollingAddress = b[1] & 0x3F;
    }
    r.command = b[shape.commandAt];
    r.data = frame.mid(shape.dataAt, shape.byteCount);
    // Only a long-frame command 31 with at least two data bytes is opened; a short frame or
    // shorter data stays plain command 31 with its data untouched.
    if (r.longFrame && r.command == wire::ExpansionCommand && r.data.size() >= 2) {
        r.command = wire::Get16(r.data, 0);
        r.expanded = true;
        r.data = r.data.mid(2);
    }
    *request = r;
    return true;
}

} // namespace hartsim
