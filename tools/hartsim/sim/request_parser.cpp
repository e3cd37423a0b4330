// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/request_parser.h"

#include "hart/hart_codec.h"
#include "hart/hart_frame.h"

namespace hartsim {

using orvex::THART_FrameLayout;

void RequestParser::Feed(const QByteArray &bytes)
{
    m_held.append(bytes);
    Scan();
}

void RequestParser::Feed(const uint8_t *bytes, int count)
{
    if (bytes && count > 0)
        Feed(QByteArray(reinterpret_cast<const char *>(bytes), count));
}

void RequestParser::Skip(int n, const char *why)
{
    if (n <= 0)
        return;
    if (OnSkipped)
        OnSkipped(m_held.left(n), why);
    m_held.remove(0, n);
}

void RequestParser::Scan()
{
    for (;;) {
        const auto *b = reinterpret_cast<const uint8_t *>(m_held.constData());
        const int n = int(m_held.size());
        int start = -1;
        for (int i = 2; i < n; ++i) {
            if (b[i - 2] == 0xFF && b[i - 1] == 0xFF && b[i] != 0xFF) {
                start = i;
                break;
            }
        }
        if (start < 0) {
            // Keep a trailing run of preambles (two are enough); drop the rest.
            int ff = 0;
            while (ff < n && ff < 2 && b[n - 1 - ff] == 0xFF)
                ++ff;
            int skip = n - ff;
            // Only noise is dropped here; preambles before the cut are dropped silently.
            int noise = 0;
            for (int i = 0; i < skip; ++i)
                noise += b[i] != 0xFF;
            if (noise > 0)
                Skip(skip, "noise");
            else
                m_held.remove(0, skip);
            return;
        }
        THART_FrameLayout layout;
        orvex::HARTFrameLayout(b + start, n - start, layout);
        if (layout.Kind != orvex::hfk_MasterToSlave) {
            Skip(start + 1, "not a request");
            continue;
        }
        if (!layout.HeaderComplete || layout.Truncated) {
            // Wait for the rest, keeping two preambles in front of the delimiter.
            if (start > 2)
                m_held.remove(0, start - 2);
            if (m_held.size() > MaxHeld)
                Skip(int(m_held.size()), "too long");
            return;
        }
        const QByteArray frame = m_held.mid(start, layout.FrameLen);
        if (orvex::CalcFrameChecksum(reinterpret_cast<const uint8_t *>(frame.constData()), int(frame.size())) != 0) {
            Skip(start + 1, "check byte");
            continue;
        }
        // The noise in front of the preambles is reported, the preambles are not.
        int noiseEnd = start;
        while (noiseEnd > 0 && b[noiseEnd - 1] == 0xFF)
            --noiseEnd;
        if (noiseEnd > 0 && OnSkipped)
            OnSkipped(m_held.left(noiseEnd), "noise");
        m_held.remove(0, start + layout.FrameLen);
        SimRequest request;
        if (Decode(frame, &request) && OnRequest)
            OnRequest(request, frame);
    }
}

bool RequestParser::Decode(const QByteArray &frame, SimRequest *request)
{
    THART_FrameLayout layout;
    const auto *b = reinterpret_cast<const uint8_t *>(frame.constData());
    if (orvex::HARTFrameLayout(b, int(frame.size()), layout) != orvex::hferr_NONE
        || layout.Kind != orvex::hfk_MasterToSlave)
        return false;
    SimRequest r;
    r.longFrame = layout.LongFrame;
    r.primaryMaster = (b[1] & 0x80) != 0;
    if (r.longFrame) {
        for (int i = 0; i < 5; ++i)
            r.address[size_t(i)] = b[1 + i];
        r.address[0] &= 0x3F;
    } else {
        r.pollingAddress = b[1] & 0x3F;
    }
    r.command = b[layout.CommandPos];
    r.data = frame.mid(layout.DataPos, layout.ByteCount);
    *request = r;
    return true;
}

} // namespace hartsim
