// SPDX-License-Identifier: GPL-3.0-or-later
// Encodings of HART fields: byte order, floats, the frame check byte, packed ASCII,
// BCD and the three-byte HART date. All are free functions without state.
#pragma once

#include "hart/hart_types.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <array>
#include <cstdint>

namespace orvex {

// Exchange the two bytes of a 16-bit value (unsigned and signed).
uint16_t Swap(uint16_t v);
int16_t SwapInt(int16_t v);
// Reverse the four bytes of a 32-bit value.
uint32_t SwapLong(uint32_t v);
// Exchange the bytes within each 16-bit half.
THART_ERRSTAT SwapES(const THART_ERRSTAT &v);
// An IEEE-754 single from four bytes as received (most significant first). A NaN reads as
// 0.0; infinities pass unchanged.
float SwapFloat(const uint8_t *raw4);

// Big-endian reads of 2, 3 and 4 bytes.
uint16_t GetBE16(const uint8_t *p);
uint32_t GetBE24(const uint8_t *p);
uint32_t GetBE32(const uint8_t *p);

// XOR of the first n bytes.
uint8_t CalcFrameChecksum(const uint8_t *buffer, int n);

// The decimal digits of v (its last four) as packed BCD, least significant digit in the
// lowest nibble: 4096 gives 0x4096, 59 gives 0x0059.
uint16_t ToBCD16(uint16_t v);

// Packed ASCII: four characters in three bytes, six bits each. The text is encoded four
// characters at a time, the last group padded with spaces; a character's code is its
// upper-cased value AND 63. The result holds 3 bytes per group started.
QByteArray StrToPackedASCII(const QString &text);
// Decodes complete groups of three bytes among the first count bytes (a trailing partial
// group is ignored, never read past).
QString PackedASCIIToStr(const uint8_t *bytes, int count);
QString PackedASCIIToStr(const QByteArray &bytes);
// True when every character, upper-cased on its own as the encoder does, is one of the 64
// packed-ASCII characters (ASCII 32 to 95). An empty text is accepted.
bool IsPackedASCIIStr(const QString &text);
// Appends fill up to length, or cuts the text to length.
QString PadStrRight(const QString &text, QChar fill, int length);
// Removes trailing copies of ch.
QString TrimStrRight(const QString &text, QChar ch);

// HART date: day of month, month, year - 1900. A date that cannot be written (invalid, or a
// year outside 1900..2155) gives three zero bytes.
std::array<uint8_t, 3> HARTDateToBytes(const QDate &date);
// Reads day, month, year - 1900; an invalid combination gives 1 January 1900.
QDate HARTBytesToDate(uint8_t day, uint8_t month, uint8_t year);

} // namespace orvex
