// SPDX-License-Identifier: GPL-3.0-or-later
#include "hart/hart_codec.h"

#include <cmath>
#include <cstring>

namespace orvex {

uint16_t Swap(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }

int16_t SwapInt(int16_t v) { return int16_t(Swap(uint16_t(v))); }

uint32_t SwapLong(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// Each field has its own two bytes exchanged; the error and status fields keep their places.
THART_ERRSTAT SwapES(const THART_ERRSTAT &v) { return {Swap(v.error), Swap(v.status)}; }

uint16_t GetBE16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }

uint32_t GetBE24(const uint8_t *p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }

uint32_t GetBE32(const uint8_t *p) { return (uint32_t(p[0]) << 24) | GetBE24(p + 1); }

float SwapFloat(const uint8_t *raw4)
{
    const uint32_t bits = GetBE32(raw4);
    float f;
    static_assert(sizeof(f) == sizeof(bits));
    // memcpy reinterprets the 32 assembled bits as a float without pointer type-punning.
    std::memcpy(&f, &bits, sizeof(f));
    return std::isnan(f) ? 0.0f : f;
}

uint8_t CalcFrameChecksum(const uint8_t *buffer, int n)
{
    uint8_t x = 0;
    for (int i = 0; i < n; ++i)
        x ^= buffer[i];
    return x;
}

uint16_t ToBCD16(uint16_t v)
{
    uint16_t r = 0;
    // Exactly four digits are taken, lowest first. For 12345 the digits 5, 4, 3, 2 fill the
    // nibbles to give 0x2345, and the fifth digit is dropped.
    for (int shift = 0; shift < 16; shift += 4) {
        r |= uint16_t((v % 10) << shift);
        v /= 10;
    }
    return r;
}

namespace {

uint8_t packedCode(QChar c)
{
    // The low six bits of the upper-cased code are kept. For example, 'a' becomes 'A' (0x41),
    // which gives 1, and a space (0x20) stays 0x20.
    return uint8_t(c.toUpper().unicode() & 0x3F);
}

QChar packedChar(uint8_t v)
{
    // Codes 0 to 31 map back to 64 to 95 and codes 32 to 63 stay as they are. For example, 1 gives
    // 'A' and 0x20 gives a space.
    return QChar(v < 32 ? v + 64 : v);
}

} // namespace

QByteArray StrToPackedASCII(const QString &text)
{
    QByteArray out;
    // Each started group of four characters gives three bytes: "AB" is padded to "AB  " and gives
    // 3 bytes, and 5 characters give 6 bytes.
    for (qsizetype pos = 0; pos < text.size(); pos += 4) {
        uint8_t c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = pos + k < text.size() ? packedCode(text.at(pos + k)) : packedCode(QLatin1Char(' '));
        // The 24 bits are the four 6-bit codes in order, most significant first, split across
        // three bytes.
        out.append(char(uint8_t((c[0] << 2) | (c[1] >> 4))));
        out.append(char(uint8_t((c[1] << 4) | (c[2] >> 2))));
        out.append(char(uint8_t((c[2] << 6) | c[3])));
    }
    return out;
}

QString PackedASCIIToStr(const uint8_t *bytes, int count)
{
    QString s;
    if (!bytes)
        return s;
    // Only whole groups are read. A count of 7 decodes two groups into 8 characters and ignores
    // the seventh byte.
    for (int i = 0; i + 3 <= count; i += 3) {
        const uint8_t b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        s += packedChar(b0 >> 2);
        s += packedChar(uint8_t(((b0 & 3) << 4) | (b1 >> 4)));
        s += packedChar(uint8_t(((b1 & 0x0F) << 2) | (b2 >> 6)));
        s += packedChar(b2 & 0x3F);
    }
    return s;
}

QString PackedASCIIToStr(const QByteArray &bytes)
{
    return PackedASCIIToStr(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
}

bool IsPackedASCIIStr(const QString &text)
{
    // Character by character, exactly as StrToPackedASCII upper-cases: a whole-string
    // upper-casing would turn one character into several ("\u00DF" into "SS") and pass
    // texts the encoder cannot write.
    for (QChar c : text) {
        const char16_t up = c.toUpper().unicode();
        if (up < 32 || up > 95)
            return false;
    }
    return true;
}

QString PadStrRight(const QString &text, QChar fill, int length)
{
    if (length < 0)
        length = 0;
    // An equal-length text is returned as it is; a longer one is cut, so the result is always
    // exactly length characters.
    if (text.size() >= length)
        return text.left(length);
    return text + QString(length - text.size(), fill);
}

QString TrimStrRight(const QString &text, QChar ch)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1) == ch)
        --n;
    return text.left(n);
}

std::array<uint8_t, 3> HARTDateToBytes(const QDate &date)
{
    // The year has to fit in one byte as year - 1900, hence 1900 to 2155.
    if (!date.isValid() || date.year() < 1900 || date.year() > 1900 + 255)
        return {0, 0, 0};
    return {uint8_t(date.day()), uint8_t(date.month()), uint8_t(date.year() - 1900)};
}

QDate HARTBytesToDate(uint8_t day, uint8_t month, uint8_t year)
{
    // A month of 0, or 31 February, makes the QDate invalid and gives the fallback date.
    const QDate d(1900 + year, month, day);
    return d.isValid() ? d : QDate(1900, 1, 1);
}

} // namespace orvex
