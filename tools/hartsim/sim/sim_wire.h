// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's own HART wire code: frame shapes, the check byte, packed ASCII, big-endian
// numbers, floats and dates. It shares nothing with the engine's codec, so a fault on
// either side shows as a disagreement between the two instead of hiding on both.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace hartsim::wire {

// XOR of the bytes.
uint8_t CheckByte(const char *bytes, int count);
uint8_t CheckByte(const QByteArray &bytes);

enum class Sender { Master, Slave, Burst, Unknown };

// Where the fields of a frame lie, counted from its delimiter.
struct Shape {
    Sender sender = Sender::Unknown;
    bool longFrame = false;
    int commandAt = 0;
    int countAt = 0;
    int dataAt = 0;
    bool headerIn = false; // delimiter through byte count are there
    int byteCount = 0;
    int length = 0;        // delimiter through check byte, by the byte count
    bool complete = false; // at least length bytes are there
};

// The shape of the frame whose delimiter is bytes[0]; count bytes are there.
Shape ShapeOf(const char *bytes, int count);

// Delimiters.
constexpr uint8_t ShortRequest = 0x02;
constexpr uint8_t LongRequest = 0x82;
constexpr uint8_t ShortAnswer = 0x06;
constexpr uint8_t LongAnswer = 0x86;
// The command that carries a 16-bit command number in its first two data bytes.
constexpr uint8_t ExpansionCommand = 31;

// Packed ASCII: the text padded with spaces (or cut) to chars characters, upper-cased,
// each character's low six bits, four characters in three bytes.
QByteArray Pack(const QString &text, int chars);
// count bytes from `from` as packed ASCII, trailing spaces removed. Reads only what is there.
QString Unpack(const QByteArray &bytes, int from, int count);

void Put16(QByteArray &d, uint16_t v);
void Put24(QByteArray &d, uint32_t v);
void Put32(QByteArray &d, uint32_t v);
void PutFloat(QByteArray &d, float v);
// Big-endian reads; 0 when the bytes are not all there.
uint16_t Get16(const QByteArray &d, int at);
uint32_t Get24(const QByteArray &d, int at);
float GetFloat(const QByteArray &d, int at);

// A HART date (day, month, year - 1900) names a real day.
bool ValidDate(uint8_t day, uint8_t month, uint8_t year);

} // namespace hartsim::wire
