// SPDX-License-Identifier: GPL-3.0-or-later
#include "crc_generator.h"

#include <QFile>
#include <QIODevice>
#include <QXmlStreamReader>
#include <QtEndian>

#include <algorithm>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// Defined only for x86 builds with GCC or Clang, whose target attributes and CPU builtins the
// folding path uses; elsewhere only the table paths exist.
#define ORVEX_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace orvex {

namespace {

// The reflected polynomial named in the header; because it is reflected, every step shifts right
// and takes the lowest byte first.
constexpr quint32 kPolynomial = 0xEDB88320u;
// Sixteen tables let Slice16 take sixteen bytes per round.
constexpr int kSlices = 16;

struct CrcTables {
    quint32 t[kSlices][256];
};

// t[0] is the byte table; t[k][i] is the CRC step of byte i followed by k zero bytes.
constexpr CrcTables MakeTables()
{
    // constexpr, so the tables are built at compile time and nothing is set up at start.
    CrcTables tables{};
    // t[0]: eight shift-and-xor steps per byte value, the bitwise definition of one byte step.
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        tables.t[0][i] = c;
    }
    // A zero byte adds nothing to the index, so advancing t[k-1][i] by one zero byte is just a
    // lookup of its low byte xored with its shift; t[k] is t[k-1] pushed one zero byte further.
    for (int k = 1; k < kSlices; ++k)
        for (int i = 0; i < 256; ++i)
            tables.t[k][i] = (tables.t[k - 1][i] >> 8) ^ tables.t[0][tables.t[k - 1][i] & 0xFFu];
    return tables;
}

constexpr CrcTables kTables = MakeTables();

// Always little-endian, whatever the host order, matching the reflected CRC, which consumes the
// lowest byte first.
inline quint32 Load32(const uchar *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// The plain one-table step; it also finishes the up to 15 bytes Slice16 leaves.
inline quint32 Bytewise(quint32 crc, const uchar *p, size_t n)
{
    while (n--)
        crc = kTables.t[0][(crc ^ *p++) & 0xFFu] ^ (crc >> 8);
    return crc;
}

quint32 Slice16(quint32 crc, const uchar *p, size_t n)
{
    const auto &T = kTables.t;
    // Each round xors the running CRC into the first four bytes and looks up all sixteen bytes at
    // once: the first byte still has fifteen zero-byte steps to go, hence T[15], the last none,
    // hence T[0]. The result equals sixteen Bytewise steps.
    while (n >= 16) {
        const quint32 a = Load32(p) ^ crc;
        const quint32 b = Load32(p + 4);
        const quint32 c = Load32(p + 8);
        const quint32 d = Load32(p + 12);
        crc = T[15][a & 0xFF] ^ T[14][(a >> 8) & 0xFF] ^ T[13][(a >> 16) & 0xFF] ^ T[12][a >> 24]
            ^ T[11][b & 0xFF] ^ T[10][(b >> 8) & 0xFF] ^ T[9][(b >> 16) & 0xFF] ^ T[8][b >> 24]
            ^ T[7][c & 0xFF] ^ T[6][(c >> 8) & 0xFF] ^ T[5][(c >> 16) & 0xFF] ^ T[4][c >> 24]
            ^ T[3][d & 0xFF] ^ T[2][(d >> 8) & 0xFF] ^ T[1][(d >> 16) & 0xFF] ^ T[0][d >> 24];
        p += 16;
        n -= 16;
    }
    return Bytewise(crc, p, n);
}

#ifdef ORVEX_CRC_CLMUL
// Folding with carry-less multiplication: four 128-bit lanes folded 512 bits at a time,
// then into one lane, then reduced to 32 bits (Barrett). The constants are powers of x
// modulo the bit-reflected polynomial. len is at least 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold128(__m128i acc, __m128i next, __m128i k3k4)
{
    // Multiplies acc's low half by the low constant of k3k4 and its high half by the high one, and
    // xors both with next, carrying acc's contribution 128 bits further along the data.
    const __m128i lo = _mm_clmulepi64_si128(acc, k3k4, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(acc, k3k4, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}

__attribute__((target("pclmul,sse4.1"))) quint32 FoldClmul(quint32 crc, const uchar *buf, size_t len)
{
    // By their use below, k1k2 folds across 64 bytes, k3k4 across 16, and k5k0 and poly serve the
    // last two reductions.
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124LL);
    const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x00));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x10));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x20));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x30));
    // The incoming CRC is xored into the first 32 bits of the data, as Slice16 xors it into its
    // first word.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
    buf += 64;
    len -= 64;

    // Each lane is replaced by its two halves multiplied by k1k2 plus the data 64 bytes further
    // on, so each of the four lanes keeps covering its own 16-byte column.
    while (len >= 64) {
        const __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        const __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        const __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        const __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        const __m128i y5 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x00));
        const __m128i y6 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x10));
        const __m128i y7 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x20));
        const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf + 0x30));
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), y5);
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), y6);
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), y7);
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), y8);
        buf += 64;
        len -= 64;
    }

    // Four lanes into one.
    x1 = Fold128(x1, x2, k3k4);
    x1 = Fold128(x1, x3, k3k4);
    x1 = Fold128(x1, x4, k3k4);
    // Whole 16-byte blocks left after the last 64-byte round; since Update passes a multiple of
    // 16, nothing remains after this loop.
    while (len >= 16) {
        x1 = Fold128(x1, _mm_loadu_si128(reinterpret_cast<const __m128i *>(buf)), k3k4);
        buf += 16;
        len -= 16;
    }

    // 128 bits to 64.
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    // Folds the 128-bit remainder down to 64 bits, keeping the masked low 32 bits for one more
    // multiplication by k5k0.
    __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask32);
    x1 = _mm_clmulepi64_si128(x1, k5k0, 0x00);
    x1 = _mm_xor_si128(x1, t);

    // Barrett reduction to 32 bits.
    t = _mm_and_si128(x1, mask32);
    // The two multiplications by the halves of poly stand in for a division by the polynomial; the
    // remainder ends in the second 32-bit lane, which is returned.
    t = _mm_clmulepi64_si128(t, poly, 0x10);
    t = _mm_and_si128(t, mask32);
    t = _mm_clmulepi64_si128(t, poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return quint32(_mm_extract_epi32(x1, 1));
}

bool DetectClmul()
{
    // Runs once, at static initialisation of kHasClmul; __builtin_cpu_init must come before
    // __builtin_cpu_supports when called that early.
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

const bool kHasClmul = DetectClmul();
#endif

quint32 Update(quint32 crc, const uchar *p, size_t n)
{
#ifdef ORVEX_CRC_CLMUL
    // Folding only for 128 bytes or more, which also meets FoldClmul's minimum of 64; it gets the
    // length rounded down to a multiple of 16, e.g. 200 bytes go 192 by folding and 8 by Slice16.
    if (kHasClmul && n >= 128) {
        const size_t chunk = n & ~size_t(15);
        crc = FoldClmul(crc, p, chunk);
        p += chunk;
        n -= chunk;
    }
#endif
    return Slice16(crc, p, n);
}

quint32 FeedUtf16(quint32 crc, const char16_t *units, qsizetype count)
{
    // Zero or negative counts leave the CRC unchanged.
    if (count <= 0)
        return crc;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // In memory a code unit already lies low byte first.
    return Update(crc, reinterpret_cast<const uchar *>(units), size_t(count) * 2);
#else
    // On big-endian hosts each code unit's low byte, then its high byte, is fed by hand, so the
    // value matches the byte view used on little-endian hosts.
    for (qsizetype i = 0; i < count; ++i) {
        crc = kTables.t[0][(crc ^ (units[i] & 0xFFu)) & 0xFFu] ^ (crc >> 8);
        crc = kTables.t[0][(crc ^ (units[i] >> 8)) & 0xFFu] ^ (crc >> 8);
    }
    return crc;
#endif
}

// Empty text counts as whitespace only, so an empty leaf is not fed.
bool IsWhitespaceOnly(const QString &text)
{
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

TCRCResult Failure(const QString &text)
{
    // Ok stays false and CRC 0 from the defaults.
    TCRCResult r;
    r.ErrorText = text;
    return r;
}

TCRCResult Success(quint32 crc)
{
    TCRCResult r;
    r.Ok = true;
    r.CRC = crc;
    return r;
}

quint32 FeedText(quint32 crc, QStringView text)
{
    return FeedUtf16(crc, text.utf16(), text.size());
}

// The text of one element as the tree CRC takes it: every piece of text and CDATA, as the
// file holds it, fed only when the element has no child elements and the text is not
// whitespace only.
class LeafText {
public:
    // A child element makes the element no leaf: text gathered before the child is dropped, and
    // later text is ignored by Add.
    void SetHasChildElements()
    {
        m_hasChildElements = true;
        m_text.clear();
    }
    void Add(QStringView piece)
    {
        if (!m_hasChildElements)
            m_text += piece;
    }
    // The pieces are fed as one text and the whitespace test looks at all of them together, e.g.
    // "ab<!--x-->cd" feeds "abcd".
    quint32 Feed(quint32 crc) const
    {
        if (m_hasChildElements || IsWhitespaceOnly(m_text))
            return crc;
        return FeedText(crc, m_text);
    }

private:
    bool m_hasChildElements = false;
    QString m_text;
};

} // namespace

// FCRCTable points at the compile-time byte table; nothing is built, so the flag is true from the
// start.
TCRC_Generator::TCRC_Generator() : FCRCTable(kTables.t[0]), FCRCTableBuilded(true) {}

quint32 TCRC_Generator::ReCountCRC(quint8 b, quint32 OldCRC) const
{
    return FCRCTable[(OldCRC ^ b) & 0xFFu] ^ (OldCRC >> 8);
}

// Low byte first, the order in which the block paths feed UTF-16 on a little-endian host.
quint32 TCRC_Generator::ReCountCRC(char16_t character, quint32 OldCRC) const
{
    OldCRC = ReCountCRC(quint8(character & 0xFFu), OldCRC);
    return ReCountCRC(quint8(character >> 8), OldCRC);
}

quint32 TCRC_Generator::ReCountCRC(const QString &str, quint32 OldCRC) const
{
    return FeedUtf16(OldCRC, reinterpret_cast<const char16_t *>(str.utf16()), str.size());
}

// Continues a running value: no start value and no final complement here, unlike CRC32.
quint32 TCRC_Generator::ReCountCRC(const void *data, qsizetype size, quint32 OldCRC) const
{
    if (!data || size <= 0)
        return OldCRC;
    return Update(OldCRC, static_cast<const uchar *>(data), size_t(size));
}

quint32 TCRC_Generator::CRC32(const void *data, qsizetype size)
{
    if (!data || size <= 0)
        return 0;
    // Null or empty input gives 0, which is also what the complement of the untouched start value
    // would give.
    return ~Update(kCRCStart, static_cast<const uchar *>(data), size_t(size));
}

quint32 TCRC_Generator::UpdatePortable(quint32 crc, const void *data, qsizetype size)
{
    if (!data || size <= 0)
        return crc;
    // Always the slicing path, whatever the processor supports.
    return Slice16(crc, static_cast<const uchar *>(data), size_t(size));
}

bool TCRC_Generator::UsesCarryLessMultiply()
{
#ifdef ORVEX_CRC_CLMUL
    return kHasClmul;
#else
    return false;
#endif
}

TCRCResult TCRC_Generator::StreamCRC32(QIODevice *aStream) const
{
    if (!aStream)
        return Failure(QStringLiteral("no stream"));
    if (!aStream->isOpen() || !aStream->isReadable())
        return Failure(QStringLiteral("the stream is not open for reading"));
    // Sequential devices are refused because the whole stream is read from position 0 and the old
    // position put back.
    if (aStream->isSequential())
        return Failure(QStringLiteral("the stream cannot be read from its start"));
    // Restored after success and after a read error alike; the result of that seek is not checked.
    const qint64 oldPos = aStream->pos();
    if (!aStream->seek(0))
        return Failure(QStringLiteral("cannot go to the start of the stream: %1").arg(aStream->errorString()));

    quint32 crc = kCRCStart;
    // 64 KiB per read; each block goes through Update, so long blocks take the folding path where
    // it exists.
    std::vector<char> buffer(64 * 1024);
    TCRCResult result;
    for (;;) {
        const qint64 n = aStream->read(buffer.data(), qint64(buffer.size()));
        if (n < 0) {
            result = Failure(QStringLiteral("read error: %1").arg(aStream->errorString()));
            break;
        }
        // read returns 0 at the end of the data; the complement finishes the value.
        if (n == 0) {
            result = Success(~crc);
            break;
        }
        crc = Update(crc, reinterpret_cast<const uchar *>(buffer.data()), size_t(n));
    }
    aStream->seek(oldPos);
    return result;
}

quint32 TCRC_Generator::GetStreamCRC32(QIODevice *aStream) const
{
    const TCRCResult r = StreamCRC32(aStream);
    return r.Ok ? r.CRC : 0;
}

TCRCResult TCRC_Generator::FileCRC32(const QString &fileName) const
{
    if (fileName.isEmpty())
        return Failure(QStringLiteral("no file name"));
    QFile file(fileName);
    // A missing file gets its own message before open's generic error text.
    if (!file.exists())
        return Failure(QStringLiteral("file does not exist"));
    if (!file.open(QIODevice::ReadOnly))
        return Failure(file.errorString());
    // StreamCRC32 seeks to 0 itself; the file is closed when it goes out of scope.
    return StreamCRC32(&file);
}

quint32 TCRC_Generator::GetFileCRC32(const QString &fileName) const
{
    const TCRCResult r = FileCRC32(fileName);
    return r.Ok ? r.CRC : 0;
}

QString TCRC_Generator::GetFileCRC32InHex(const QString &fileName, const QString &preSign) const
{
    return preSign + LongwordToHex(GetFileCRC32(fileName));
}

TCRCResult TCRC_Generator::XmlElementCRC32(QXmlStreamReader &reader) const
{
    if (!reader.isStartElement())
        return Failure(QStringLiteral("not at the start of an element"));
    // One entry per open element below the given one; an explicit stack, so deep input
    // cannot exhaust the call stack.
    std::vector<LeafText> open;
    quint32 crc = kCRCStart;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The given element's own start was read before this call, so its attributes are never
            // fed; here a start tag marks the enclosing open child as having children.
            if (!open.empty())
                open.back().SetHasChildElements();
            // In the order the file lists them, as its writer fed them.
            for (const QXmlStreamAttribute &a : reader.attributes()) {
                const QStringView v = a.value();
                crc = FeedUtf16(crc, v.utf16(), v.size());
            }
            open.emplace_back();
            break;
        }
        case QXmlStreamReader::Characters:
            // Characters also carry CDATA; text directly inside the given element (open empty) is
            // dropped.
            if (!open.empty())
                open.back().Add(reader.text());
            break;
        case QXmlStreamReader::EndElement: {
            // An end tag while no child is open can only be the given element's own end.
            if (open.empty())
                return Success(~crc); // the given element is complete
            crc = open.back().Feed(crc);
            open.pop_back();
            break;
        }
        default:
            break; // comments, processing instructions, DTD: no part of the value
        }
    }
    // The input ended before the given element's end tag: a parse error is reported with its
    // position, otherwise the text simply ran out.
    if (reader.hasError())
        return Failure(QStringLiteral("XML error at line %1, column %2: %3")
                           .arg(reader.lineNumber())
                           .arg(reader.columnNumber())
                           .arg(reader.errorString()));
    return Failure(QStringLiteral("the XML text ends inside an element"));
}

namespace {

TCRCResult RootCRC(const TCRC_Generator &gen, QXmlStreamReader &reader)
{
    // With namespace processing off, namespace declarations are reported as attributes and fed
    // like any other.
    reader.setNamespaceProcessing(false);
    // Skips the prolog to the root's start tag; input without any element fails.
    if (!reader.readNextStartElement()) {
        if (reader.hasError())
            return Failure(QStringLiteral("XML error at line %1, column %2: %3")
                               .arg(reader.lineNumber())
                               .arg(reader.columnNumber())
                               .arg(reader.errorString()));
        return Failure(QStringLiteral("no XML element"));
    }
    TCRCResult r = gen.XmlElementCRC32(reader);
    if (!r.Ok)
        return r;
    // Anything after the root must still be well-formed.
    while (!reader.atEnd())
        reader.readNext();
    // After the root, only running out of input (PrematureEndOfDocumentError) is accepted; any
    // other error after the root fails the whole text even though the root's value was complete.
    if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return Failure(QStringLiteral("XML error at line %1, column %2: %3")
                           .arg(reader.lineNumber())
                           .arg(reader.columnNumber())
                           .arg(reader.errorString()));
    return r;
}

} // namespace

TCRCResult TCRC_Generator::XmlTextCRC32(const QByteArray &xmlText) const
{
    QXmlStreamReader reader(xmlText);
    return RootCRC(*this, reader);
}

TCRCResult TCRC_Generator::XmlTextCRC32(QIODevice *device) const
{
    if (!device)
        return Failure(QStringLiteral("no stream"));
    if (!device->isOpen() || !device->isReadable())
        return Failure(QStringLiteral("the stream is not open for reading"));
    QXmlStreamReader reader(device);
    return RootCRC(*this, reader);
}

quint32 TCRC_Generator::GetXmlCRC32(const QByteArray &xmlText) const
{
    const TCRCResult r = XmlTextCRC32(xmlText);
    return r.Ok ? r.CRC : 0;
}

QString TCRC_Generator::GetXmlCRC32InHex(const QByteArray &xmlText, const QString &preSign) const
{
    return preSign + LongwordToHex(GetXmlCRC32(xmlText));
}

QString TCRC_Generator::LongwordToHex(quint32 lw, bool invert)
{
    if (invert)
        lw = ~lw;
    // Zero-padded to eight digits, e.g. 255 gives "000000FF"; with invert, 0 gives "FFFFFFFF".
    return QStringLiteral("%1").arg(lw, 8, 16, QLatin1Char('0')).toUpper();
}

bool TCRC_Generator::HexToLongword(const QString &aHex, quint32 &value)
{
    // value stays 0 on every failure.
    value = 0;
    QStringView digits(aHex);
    if (digits.startsWith(QLatin1Char('$')))
        digits = digits.mid(1);
    // At most eight digits, so the shifts below never drop bits: "$1A" gives 26, "123456789" is
    // refused, and "$" alone is refused as empty; signs, spaces and "0x" fail as non-digits.
    if (digits.isEmpty() || digits.size() > 8)
        return false;
    quint32 v = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        int d;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        else if (u >= 'a' && u <= 'f')
            d = u - 'a' + 10;
        else
            return false;
        v = (v << 4) | quint32(d);
    }
    value = v;
    return true;
}

quint32 TCRC_Generator::HexToLongword(const QString &aHex)
{
    quint32 value = 0;
    // A failure and a real "0" both give 0 here.
    return HexToLongword(aHex, value) ? value : 0;
}

} // namespace orvex
