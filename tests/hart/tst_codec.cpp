// SPDX-License-Identifier: GPL-3.0-or-later
// Field encodings: packed ASCII, floats, BCD, HART dates, texts of codes and units.
#include "hart/hart_codec.h"
#include "hart/hart_types.h"
#include "hart/hart_units.h"
#include "hart_test_util.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace orvex;
using hartt::hex;

// Qt Test runs each private slot as a test function. A slot ending in _data supplies the table
// rows for the slot of the same name without it.
class TestCodec : public QObject {
    Q_OBJECT
private slots:
    void packedEncode_data();
    void packedEncode();
    void packedRoundTripWholeSet();
    void packedDecodeIgnoresPartialGroup();
    void packedCheck_data();
    void packedCheck();
    void packedCheckMatchesEncoder();
    void padAndTrim();
    void swapFloat_data();
    void swapFloat();
    void swaps();
    void bcd_data();
    void bcd();
    void dateWrite_data();
    void dateWrite();
    void dateRead_data();
    void dateRead();
    void errorMessage_data();
    void errorMessage();
    void commErrorBits();
    void frameErrorTexts();
    void unitTable();
};

void TestCodec::packedEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // Each character keeps its low six bits. A, B, C and D give 000001 000010 000011 000100, which
    // regroup into the bytes 00000100 00100000 11000100 = 04 20 C4.
    QTest::newRow("ABCD") << "ABCD" << hex("04 20 C4");
    QTest::newRow("lower case is upper-cased") << "abcd" << hex("04 20 C4");
    // A space is 100000, so four spaces pack into 10000010 00001000 00100000 = 82 08 20, repeated
    // for the second group.
    QTest::newRow("eight spaces") << PadStrRight(QString(), QLatin1Char(' '), 8) << hex("82 08 20 82 08 20");
    // A lone "A" is padded with three spaces to a full group: 000001 100000 100000 100000 = 06 08
    // 20.
    QTest::newRow("short group padded with spaces") << "A" << hex("06 08 20");
    QTest::newRow("five characters start a second group") << "ABCDE" << hex("04 20 C4 16 08 20");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("digits and signs") << "0?@_" << hex("C3 F0 1F");
}

void TestCodec::packedEncode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(hartt::toHex(StrToPackedASCII(text)), hartt::toHex(bytes));
}

void TestCodec::packedRoundTripWholeSet()
{
    // The 64 characters in code order: ASCII 64..95, then 32..63.
    QString set;
    for (int c = 64; c < 96; ++c)
        set += QChar(c);
    for (int c = 32; c < 64; ++c)
        set += QChar(c);
    const QByteArray packed = StrToPackedASCII(set);
    // 64 characters of six bits each make 384 bits, or 48 bytes.
    QCOMPARE(packed.size(), 48);
    QCOMPARE(PackedASCIIToStr(packed), set);
    // Every character alone, padded to a group.
    for (QChar c : set) {
        // Three spaces complete a group of four, so the encoder adds no padding of its own and the
        // decoded text must equal the input exactly.
        const QString one = QString(c) + QStringLiteral("   ");
        QCOMPARE(PackedASCIIToStr(StrToPackedASCII(one)), one);
    }
    // The decoded empty field trims back to empty.
    const QByteArray blank = StrToPackedASCII(PadStrRight(QString(), QLatin1Char(' '), 8));
    QCOMPARE(TrimStrRight(PackedASCIIToStr(blank), QLatin1Char(' ')), QString());
}

void TestCodec::packedDecodeIgnoresPartialGroup()
{
    // Five bytes hold one whole group of three plus two left over. Only the whole group decodes,
    // giving "ABCD".
    const QByteArray b = hex("04 20 C4 16 08");
    QCOMPARE(PackedASCIIToStr(b), QStringLiteral("ABCD"));
    // A null pointer with a nonzero length, and a buffer shorter than one group, both decode to an
    // empty text.
    QCOMPARE(PackedASCIIToStr(nullptr, 6), QString());
    QCOMPARE(PackedASCIIToStr(reinterpret_cast<const uint8_t *>(b.constData()), 2), QString());
}

void TestCodec::packedCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::newRow("lower letters, comma, digit, question mark") << "abc,1?" << true;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("all of the set") << "@AZ[\\]^_ !\"#$%&'()*+,-./09:;<=>?" << true;
    QTest::newRow("accented letter") << QStringLiteral("ab\u00e9") << false;
    QTest::newRow("left brace") << "a{b" << false;
    QTest::newRow("grave accent") << "`" << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("lower-case tag") << "pt-101a" << true;
    // Upper-cased as a whole text these become "SS" and "FF"; one character at a time,
    // as the encoder works, they stay outside the set.
    QTest::newRow("sharp s") << QStringLiteral("stra\u00dfe") << false;
    QTest::newRow("sharp s alone") << QStringLiteral("\u00df") << false;
    QTest::newRow("ff ligature") << QStringLiteral("\ufb00") << false;
    QTest::newRow("e acute alone") << QStringLiteral("\u00e9") << false;
    // Their own upper case is a plain letter, which is what the encoder writes.
    QTest::newRow("dotless i") << QStringLiteral("\u0131") << true;
    QTest::newRow("long s") << QStringLiteral("\u017f") << true;
    QTest::newRow("surrogate pair") << QStringLiteral("A\U0001F600") << false;
    QTest::newRow("nul") << QString(QChar(0)) << false;
}

void TestCodec::packedCheck()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QCOMPARE(IsPackedASCIIStr(text), ok);
    if (!ok)
        return;
    // An accepted text is written as its upper case, one code per character, and reads
    // back as exactly that.
    QString upper;
    for (QChar c : text)
        upper += c.toUpper();
    QCOMPARE(upper.size(), text.size());
    QCOMPARE(text.toUpper(), upper);
    // Padding to the next multiple of four keeps the encoder from adding spaces of its own.
    // "abc,1?" (6 characters) becomes 8, so the decoded text is compared with "ABC,1?" plus two
    // spaces.
    const QString padded = PadStrRight(text, QLatin1Char(' '), int((text.size() + 3) / 4 * 4));
    QCOMPARE(PackedASCIIToStr(StrToPackedASCII(padded)), PadStrRight(upper, QLatin1Char(' '), int(padded.size())));
}

void TestCodec::packedCheckMatchesEncoder()
{
    // Every UTF-16 code unit: the check accepts it exactly when the encoder writes it as
    // its own upper case, and a whole-text upper-casing of an accepted one agrees.
    for (uint u = 0; u <= 0xFFFF; ++u) {
        // Every one of the 65536 UTF-16 code units is tried alone, including lone surrogates, with
        // three spaces to fill its group.
        const QChar c{char16_t(u)};
        const QString one = QString(c) + QStringLiteral("   ");
        const bool roundTrips = PackedASCIIToStr(StrToPackedASCII(one)) == QString(c.toUpper()) + QStringLiteral("   ");
        // The failure message names the code unit as four hex digits, for example U+00e9.
        if (IsPackedASCIIStr(QString(c)) != roundTrips)
            QFAIL(qPrintable(QStringLiteral("U+%1").arg(u, 4, 16, QLatin1Char('0'))));
        if (roundTrips && QString(c).toUpper() != QString(c.toUpper()))
            QFAIL(qPrintable(QStringLiteral("U+%1 upper-cases differently as a text").arg(u, 4, 16, QLatin1Char('0'))));
    }
}

void TestCodec::padAndTrim()
{
    QCOMPARE(PadStrRight(QStringLiteral("AB"), QLatin1Char(' '), 5), QStringLiteral("AB   "));
    // PadStrRight also cuts a longer text down to the given length, here 10 characters to 8.
    QCOMPARE(PadStrRight(QStringLiteral("ABCDEFGHIJ"), QLatin1Char(' '), 8), QStringLiteral("ABCDEFGH"));
    QCOMPARE(PadStrRight(QStringLiteral("X"), QChar(0), 3), QString(QStringLiteral("X")) + QChar(0) + QChar(0));
    QCOMPARE(TrimStrRight(QStringLiteral("AB  "), QLatin1Char(' ')), QStringLiteral("AB"));
    // Only trailing fill characters go; leading and inner spaces stay.
    QCOMPARE(TrimStrRight(QStringLiteral(" A B "), QLatin1Char(' ')), QStringLiteral(" A B"));
    QCOMPARE(TrimStrRight(QString(QStringLiteral("T")) + QChar(0) + QChar(0), QChar(0)), QStringLiteral("T"));
    QCOMPARE(TrimStrRight(QStringLiteral("   "), QLatin1Char(' ')), QString());
}

void TestCodec::swapFloat_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<float>("value");
    // Raw bytes are read most significant first. NaNs of either sign come back as 0, while the
    // infinities below pass through unchanged.
    QTest::newRow("NaN reads as 0") << hex("7F A0 00 00") << 0.0f;
    QTest::newRow("negative NaN reads as 0") << hex("FF C0 00 01") << 0.0f;
    QTest::newRow("one") << hex("3F 80 00 00") << 1.0f;
    // C1 48 00 00 has the sign bit set, exponent 130 (that is, 2^3) and mantissa 1.5625, giving
    // -12.5.
    QTest::newRow("minus 12.5") << hex("C1 48 00 00") << -12.5f;
    QTest::newRow("+inf passes") << hex("7F 80 00 00") << std::numeric_limits<float>::infinity();
    QTest::newRow("-inf passes") << hex("FF 80 00 00") << -std::numeric_limits<float>::infinity();
}

void TestCodec::swapFloat()
{
    QFETCH(QByteArray, raw);
    QFETCH(float, value);
    QCOMPARE(SwapFloat(reinterpret_cast<const uint8_t *>(raw.constData())), value);
}

void TestCodec::swaps()
{
    QCOMPARE(Swap(0x1234), uint16_t(0x3412));
    // 0x0180 swapped is 0x8001, which as a signed 16-bit value is -32767.
    QCOMPARE(SwapInt(int16_t(0x0180)), int16_t(-32767));
    QCOMPARE(SwapLong(0x12345678u), 0x78563412u);
    QCOMPARE(SwapES({0x1234, 0xABCD}), (THART_ERRSTAT{0x3412, 0xCDAB}));
    const uint8_t b[] = {0x01, 0x02, 0x03, 0x04};
    QCOMPARE(GetBE16(b), uint16_t(0x0102));
    QCOMPARE(GetBE24(b), 0x010203u);
    QCOMPARE(GetBE32(b), 0x01020304u);
    // 01 ^ 02 ^ 03 ^ 04 = 04. An empty range leaves the XOR at 0.
    QCOMPARE(CalcFrameChecksum(b, 4), uint8_t(0x04));
    QCOMPARE(CalcFrameChecksum(b, 0), uint8_t(0));
}

void TestCodec::bcd_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("bcd");
    QTest::newRow("59") << 59 << 0x0059;
    QTest::newRow("4096") << 4096 << 0x4096;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("9999") << 9999 << 0x9999;
    // Sixteen bits hold four decimal digits, one per nibble, so 12345 keeps only 2345.
    QTest::newRow("only the last four digits") << 12345 << 0x2345;
}

void TestCodec::bcd()
{
    QFETCH(int, value);
    QFETCH(int, bcd);
    QCOMPARE(int(ToBCD16(uint16_t(value))), bcd);
}

void TestCodec::dateWrite_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QByteArray>("bytes");
    // Bytes are day, month and year minus 1900: 31, 12 and 123 give 1F 0C 7B.
    QTest::newRow("31 December 2023") << QDate(2023, 12, 31) << hex("1F 0C 7B");
    QTest::newRow("1 January 1900") << QDate(1900, 1, 1) << hex("01 01 00");
    // 2155 - 1900 = 255 is the largest year byte. 2156 would need 256, so like years before 1900
    // and an invalid date it is written as three zeros.
    QTest::newRow("last year that fits") << QDate(2155, 6, 1) << hex("01 06 FF");
    QTest::newRow("year past a byte") << QDate(2156, 1, 1) << hex("00 00 00");
    QTest::newRow("before 1900") << QDate(1899, 12, 31) << hex("00 00 00");
    QTest::newRow("invalid") << QDate() << hex("00 00 00");
}

void TestCodec::dateWrite()
{
    QFETCH(QDate, date);
    QFETCH(QByteArray, bytes);
    const auto b = HARTDateToBytes(date);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(b.data()), 3), bytes);
}

void TestCodec::dateRead_data()
{
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("year");
    QTest::addColumn<QDate>("date");
    QTest::newRow("valid") << 31 << 12 << 123 << QDate(2023, 12, 31);
    // Any day, month and year that make no valid date read as 1 January 1900.
    QTest::newRow("day 0") << 0 << 5 << 100 << QDate(1900, 1, 1);
    QTest::newRow("month 13") << 1 << 13 << 100 << QDate(1900, 1, 1);
    QTest::newRow("29 February of a non-leap year") << 29 << 2 << 123 << QDate(1900, 1, 1);
    // Year byte 100 is 2000, a leap year, so 29 February is valid. Year 123 (2023) is not a leap
    // year, so that row falls back.
    QTest::newRow("29 February 2000") << 29 << 2 << 100 << QDate(2000, 2, 29);
    QTest::newRow("all zero") << 0 << 0 << 0 << QDate(1900, 1, 1);
    QTest::newRow("year 255") << 1 << 1 << 255 << QDate(2155, 1, 1);
}

void TestCodec::dateRead()
{
    QFETCH(int, day);
    QFETCH(int, month);
    QFETCH(int, year);
    QFETCH(QDate, date);
    QCOMPARE(HARTBytesToDate(uint8_t(day), uint8_t(month), uint8_t(year)), date);
}

void TestCodec::errorMessage_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "OK!";
    QTest::newRow("0x40") << 0x40 << "COMMAND NOT IMPLEMENTED!";
    // Codes without a text of their own are shown in decimal after "Response Err.Code: ".
    QTest::newRow("0x01") << 0x01 << "Response Err.Code: 1";
    // With the top bit set, 0x88 reads as a communication error and not as an ordinary code.
    QTest::newRow("0x88") << 0x88 << "Communication error!";
    QTest::newRow("32") << 32 << "DEVICE BUSY!";
    QTest::newRow("7") << 7 << "INWRITE PROTECT!";
    QTest::newRow("16") << 16 << "ACCESS RESTRICTED!";
    QTest::newRow("127") << 127 << "Response Err.Code: 127";
}

void TestCodec::errorMessage()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(GetErrorMessage(uint8_t(code)), text);
}

void TestCodec::commErrorBits()
{
    QCOMPARE(GetCommErrorBitsStr(0x88), QStringLiteral("CHK ERROR!"));
    QCOMPARE(GetCommErrorBitsStr(0xC1), QStringLiteral("PARITY ERROR!, UNDEFINED ERROR!"));
    // With the top bit set, each of the seven lower bits adds its own text ending in "!".
    QCOMPARE(GetCommErrorBitsStr(0xFF).count(QLatin1Char('!')), 7);
    // 0x48 carries the same low bit as 0x88 but not the top bit, so no text is produced.
    QCOMPARE(GetCommErrorBitsStr(0x48), QString());
}

void TestCodec::frameErrorTexts()
{
    const char *texts[] = {"OK", "NOFRAME", "CRC", "SYNCH", "SADDR", "LADDR", "CMD", "LENGTH", "DEVICE ERROR"};
    // texts[i] is indexed by the enumerator's value, so the enumerators hferr_NONE through
    // hferr_SLAVEERROR must run 0 to 8 in this order.
    for (int i = hferr_NONE; i <= hferr_SLAVEERROR; ++i)
        QCOMPARE(GetFrameErrorStr(THART_FRAMERROR(i)), QString::fromLatin1(texts[i]));
    // A value outside the enumeration gives an empty text.
    QCOMPARE(GetFrameErrorStr(THART_FRAMERROR(99)), QString());
}

void TestCodec::unitTable()
{
    const auto table = HARTDimTable();
    // The table has 139 rows with strictly ascending codes and ends at code 246. Codes in the gaps
    // are absent.
    QCOMPARE(int(table.size()), 139);
    for (size_t i = 1; i < table.size(); ++i)
        QVERIFY2(table[i - 1].i < table[i].i, "rows ascend");
    QCOMPARE(table.back().i, uint16_t(246));
    QCOMPARE(HARTGetDim(32), QStringLiteral("degC"));
    QCOMPARE(HARTGetDim(57), QStringLiteral("%"));
    QCOMPARE(HARTGetDim(244), QStringLiteral("dB"));
    QCOMPARE(HARTGetDim(3), QStringLiteral("ftH2O"));
    // A present row with empty text and an absent code both give an empty string, so the text
    // alone cannot tell them apart.
    QCOMPARE(HARTGetDim(1), QString());   // present, empty
    QCOMPARE(HARTGetDim(246), QString()); // last row, empty
    QCOMPARE(HARTGetDim(0), QString());   // absent
    QCOMPARE(HARTGetDim(250), QString()); // absent
}

// QTEST_GUILESS_MAIN builds main() without a GUI application. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
