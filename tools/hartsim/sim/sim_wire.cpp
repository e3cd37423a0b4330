// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_wire.h"

#include <QDate>
#include <cstring>

namespace hartsim::wire {

// Builds and reads the parts of HART frames the simulator uses: the XOR check byte, where a
// frame's command, byte count and data lie, packed ASCII text, big-endian integers and floats, and
// dates. The functions share no state. The writers append to the array they are given, and the
// readers check bounds and return 0 when the bytes are not all there.
uint8_t CheckByte(const char *bytes, int count)
{
    uint8_t x = 0;
    for (int i = 0; i < count; ++i)
        x ^= uint8_t(bytes[i]);
    return x;
}

uint8_t CheckByte(const QByteArray &bytes) { return CheckByte(bytes.constData(), int(bytes.size())); }

Shape ShapeOf(const char *bytes, int count)
{
    Shape s;
    if (!bytes || count < 1)
        return s;
    // Bit 7 only marks a long frame, so it is masked off here. Any other delimiter returns the
    // Shape with sender Unknown and every field at its default.
    switch (uint8_t(bytes[0]) & 0x7F) {
    case 0x02: s.sender = Sender::Master; break;
    case 0x06: s.sender = Sender::Slave; break;
    case 0x01: s.sender = Sender::Burst; break;
    default: return s;
    }
    s.longFrame = (uint8_t(bytes[0]) & 0x80) != 0;
    // The offsets allow one address byte in a short frame and five in a long one. For example,
    // delimiter 0x02 gives command at 2, count at 3 and data at 4.
    s.commandAt = s.longFrame ? 6 : 2;
    s.countAt = s.commandAt + 1;
    s.dataAt = s.countAt + 1;
    s.headerIn = count >= s.dataAt;
    if (!s.headerIn)
        return s;
    s.byteCount = uint8_t(bytes[s.countAt]);
    // The frame runs through the data and the check byte. For example, a short frame with byte
    // count 5 has length 4 + 5 + 1 = 10.
    s.length = s.dataAt + s.byteCount + 1;
    s.complete = count >= s.length;
    return s;
}

QByteArray Pack(const QString &text, int chars)
{
    QString t = text.left(chars).toUpper();
    // The padding goes up to a multiple of four characters, so "AB" becomes "AB  ", its six-bit
    // codes 1, 2, 32 and 32 pack into 0x04 0x28 0x20.
    while (t.size() < chars || t.size() % 4 != 0)
        t.append(QLatin1Char(' '));
    QByteArray out;
    for (int i = 0; i < t.size(); i += 4) {
        uint8_t c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = uint8_t(t.at(i + k).unicode() & 0x3F);
        out.append(char((c[0] << 2) | (c[1] >> 4)));
        out.append(char(((c[1] & 0x0F) << 4) | (c[2] >> 2)));
        out.append(char(((c[2] & 0x03) << 6) | c[3]));
    }
    return out;
}

QString Unpack(const QByteArray &bytes, int from, int count)
{
    QString t;
    // The loop stops at the end of the array, so only whole three-byte groups inside both the
    // count and the array are read.
    for (int i = from; i + 2 < from + count && i + 2 < bytes.size(); i += 3) {
        const uint8_t b0 = uint8_t(bytes.at(i)), b1 = uint8_t(bytes.at(i + 1)), b2 = uint8_t(bytes.at(i + 2));
        const uint8_t c[4] = {uint8_t(b0 >> 2), uint8_t(((b0 & 0x03) << 4) | (b1 >> 4)),
                              uint8_t(((b1 & 0x0F) << 2) | (b2 >> 6)), uint8_t(b2 & 0x3F)};
        for (uint8_t v : c)
            t.append(QLatin1Char(char(v < 32 ? v + 64 : v)));
    }
    while (t.endsWith(QLatin1Char(' ')))
        t.chop(1);
    return t;
}

void Put16(QByteArray &d, uint16_t v)
{
    d.append(char(v >> 8));
    d.append(char(v));
}

void Put24(QByteArray &d, uint32_t v)
{
    d.append(char(v >> 16));
    d.append(char(v >> 8));
    d.append(char(v));
}

void Put32(QByteArray &d, uint32_t v)
{
    d.append(char(v >> 24));
    Put24(d, v);
}

void PutFloat(QByteArray &d, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    Put32(d, bits);
}

uint16_t Get16(const QByteArray &d, int at)
{
    if (at < 0 || at + 2 > d.size())
        return 0;
    return uint16_t((uint8_t(d.at(at)) << 8) | uint8_t(d.at(at + 1)));
}

uint32_t Get24(const QByteArray &d, int at)
{
    if (at < 0 || at + 3 > d.size())
        return 0;
    return (uint32_t(uint8_t(d.at(at))) << 16) | (uint32_t(uint8_t(d.at(at + 1))) << 8) | uint8_t(d.at(at + 2));
}

float GetFloat(const QByteArray &d, int at)
{
    if (at < 0 || at + 4 > d.size())
        return 0.0f;
    // Byte `at` supplies the top eight bits, and Get24 reads the rest after the whole four-byte
    // bound has already been checked.
    const uint32_t bits = (uint32_t(uint8_t(d.at(at))) << 24) | Get24(d, at + 1);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Year 0 to 255 stands for 1900 to 2155, and QDate rejects dates such as day 0 or February 30.
bool ValidDate(uint8_t day, uint8_t month, uint8_t year) { return QDate(1900 + year, month, day).isValid(); }

} // namespace hartsim::wire
