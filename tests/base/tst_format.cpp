// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/format.h"

#include <QDateTime>
#include <QTest>

using namespace orvex;

// Each slot ending in _data fills a table of named columns and rows. QtTest then runs the slot of
// the same name once per row, and QFETCH reads that row's cell by column name. The other slots,
// such as texts, separators and badPatterns, run once.
class TestFormat : public QObject {
    Q_OBJECT
private slots:
    void csvFields_data();
    void csvFields();
    void integers_data();
    void integers();
    void floats_data();
    void floats();
    void texts();
    void separators();
    void badPatterns();
    void dateTime_data();
    void dateTime();
};

// A precision written as "%0.N" zero-pads the digits to N after the sign, so -7 becomes "-07". A
// plain width pads with spaces. A value with more digits than the precision is never cut: 0x1AB
// with "%0.2x" stays "1AB". Hex digits are upper case.
void TestFormat::integers_data()
{
    QTest::addColumn<QString>("fmt");
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("hex upper") << "%x" << 0xabcLL << "ABC";
    QTest::newRow("hex 0.6") << "%0.6x" << 0x1234LL << "001234";
    QTest::newRow("hex 0.2 wider") << "%0.2x" << 0x1ABLL << "1AB";
    // Eight F's for -1 show that %x works on the low 32 bits, not the full 64-bit argument.
    QTest::newRow("hex negative") << "%x" << -1LL << "FFFFFFFF";
    QTest::newRow("dec") << "%d" << 42LL << "42";
    QTest::newRow("dec 0.2") << "%0.2d" << 7LL << "07";
    QTest::newRow("dec 0.2 negative") << "%0.2d" << -7LL << "-07";
    QTest::newRow("dec 0.2 200") << "%0.2d" << 200LL << "200";
    // The leading 0 here is read as part of the width 2, not as a zero-fill flag, so 5 comes out
    // as " 5".
    QTest::newRow("width is spaces, not zeros") << "%02d" << 5LL << " 5";
    QTest::newRow("width") << "%5d" << 42LL << "   42";
    QTest::newRow("left") << "%-5d|" << 42LL << "42   |";
    QTest::newRow("unsigned") << "%u" << 3000000000LL << "3000000000";
    QTest::newRow("node") << "Node [%0.2d]" << 3LL << "Node [03]";
    QTest::newRow("percent") << "%d%%" << 50LL << "50%";
}

void TestFormat::integers()
{
    QFETCH(QString, fmt);
    QFETCH(qlonglong, value);
    QFETCH(QString, expected);
    // The cast makes the argument an int64_t, so the conversions receive an integer rather than
    // the table's qlonglong type.
    QCOMPARE(Format(fmt, {static_cast<int64_t>(value)}), expected);
}

// %f with no precision gives two decimals, as in 3.14159 to "3.14". Rounding goes half away from
// zero: 2.5 with "%0.0f" gives "3". A negative value that rounds to zero loses its sign. For %e
// the precision counts significant digits, and the exponent has a sign and three digits.
void TestFormat::floats_data()
{
    QTest::addColumn<QString>("fmt");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("f two decimals") << "%f" << 3.14159 << "3.14";
    QTest::newRow("f 0.3") << "%0.3f" << 2.5 << "2.500";
    QTest::newRow("f 0.0 rounds half away") << "%0.0f" << 2.5 << "3";
    // The binary double nearest -1.005 lies just short of it in magnitude, so it rounds to "-1.00"
    // and not "-1.01".
    QTest::newRow("f negative") << "%f" << -1.005 << "-1.00";
    QTest::newRow("f negative zero") << "%f" << -0.001 << "0.00";
    QTest::newRow("f width") << "%8.3f" << 1.5 << "   1.500";
    QTest::newRow("f nan") << "%f" << std::nan("") << "NAN";
    QTest::newRow("f inf") << "%f" << -HUGE_VAL << "-INF";
    QTest::newRow("e") << "%e" << 1234.5 << "1.23450000000000E+003";
    QTest::newRow("e 3") << "%.3e" << 0.000123 << "1.23E-004";
    QTest::newRow("g") << "%g" << 1234.5 << "1234.5";
    QTest::newRow("n") << "%n" << 1234567.891 << "1,234,567.89";
    QTest::newRow("n small negative") << "%.1n" << -12.34 << "-12.3";
    // %d applied to a double truncates toward zero: 7.9 gives 7, not 8.
    QTest::newRow("d of float truncates") << "%d" << 7.9 << "7";
}

void TestFormat::floats()
{
    QFETCH(QString, fmt);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(Format(fmt, {value}), expected);
}

// Fmt takes its arguments directly and mixes ints, C strings and QStrings. "%1:s" picks an
// argument by index, so "a", "b" prints "b a". "%*d" takes the width from the next argument: 4
// then 7 gives "   7". 151 is 0x97 and 236 is 0xEC.
void TestFormat::texts()
{
    QCOMPARE(Fmt("[%0.2x.%0.2x.%0.6x]", 151, 236, 0x123456), QStringLiteral("[97.EC.123456]"));
    QCOMPARE(Fmt("Node [%0.2d] - [%0.2x.%0.2x.%0.6x] %s", 1, 0x26, 0xEC, 0xAB, "TAG1"),
             QStringLiteral("Node [01] - [26.EC.0000AB] TAG1"));
    QCOMPARE(Fmt("%s", QStringLiteral("x")), QStringLiteral("x"));
    QCOMPARE(Fmt("%.3s", "abcdef"), QStringLiteral("abc"));
    QCOMPARE(Fmt("%-6s|", "ab"), QStringLiteral("ab    |"));
    QCOMPARE(Fmt("%1:s %0:s", "a", "b"), QStringLiteral("b a"));
    QCOMPARE(Fmt("%*d", 4, 7), QStringLiteral("   7"));
}

void TestFormat::separators()
{
    FormatSettings fs;
    fs.decimalSeparator = QLatin1Char(',');
    fs.thousandSeparator = QLatin1Char(' ');
    // One pattern uses both arguments in order, and the ';' between them is copied as is. The
    // settings turn 1.25 into "1,250" and 12345.5 into "12 345,50".
    QCOMPARE(Format(QStringLiteral("%0.3f;%n"), {1.25, 12345.5}, fs), QStringLiteral("1,250;12 345,50"));
}

void TestFormat::badPatterns()
{
    // Never a crash: missing arguments give empty fields, unknown or unfinished
    // conversions stay as written.
    QCOMPARE(Fmt("%d and %s"), QStringLiteral("0 and "));
    QCOMPARE(Fmt("%q", 1), QStringLiteral("%q"));
    QCOMPARE(Fmt("100%", 1), QStringLiteral("100%"));
    QCOMPARE(Fmt("%0.", 1), QStringLiteral("%0."));
    // The absurd width does not overflow or allocate without limit: the result is clamped to
    // exactly 1000 characters.
    QCOMPARE(Fmt("%99999999999d", 1).size(), 1000);
}

// Every row formats the same moment built in dateTime(), with '-' as the date separator. "nn" is
// minutes, and "mm" right after an hour token means minutes. A '/' becomes the separator, but not
// inside "am/pm". Quoted text in ' or " is copied without its quotes.
void TestFormat::dateTime_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("time") << "hh:nn:ss" << "07:05:09";
    QTest::newRow("dotted date") << "yyyy.mm.dd" << "2026.03.04";
    QTest::newRow("mm after hh is minutes") << "yyyy-mm-dd, hh:mm.ss" << "2026-03-04, 07:05.09";
    QTest::newRow("slash uses separator") << "dd/mm/yy" << "04-03-26";
    QTest::newRow("short forms") << "d.m.yyyy h:n:s" << "4.3.2026 7:5:9";
    QTest::newRow("millis") << "hh:nn:ss.zzz" << "07:05:09.045";
    QTest::newRow("names") << "ddd d mmm" << "Wed 4 Mar";
    QTest::newRow("long names") << "dddd, mmmm" << "Wednesday, March";
    QTest::newRow("quoted") << "'at' hh\"h\"" << "at 07h";
    QTest::newRow("am/pm") << "h:nn am/pm" << "7:05 am";
    QTest::newRow("AMPM") << "hh:nn ampm" << "07:05 AM";
}

void TestFormat::dateTime()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    FormatSettings fs;
    fs.dateSeparator = QLatin1Char('-');
    // The 45 ms part is what lets the "zzz" row show zero padding to "045".
    const QDateTime dt(QDate(2026, 3, 4), QTime(7, 5, 9, 45));
    QCOMPARE(FormatDateTime(pattern, dt, fs), expected);
}

// The field column is the expected encoding with ';' as separator. Text is quoted only when it
// holds ';', a quote or a line break, and inner quotes are doubled. A ',' needs no quotes, and
// empty text stays empty rather than becoming "".
void TestFormat::csvFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "LT-101" << "LT-101";
    QTest::newRow("other separator") << "a,b" << "a,b";
    QTest::newRow("separator") << "a;b" << "\"a;b\"";
    QTest::newRow("quote") << "5\" pipe" << "\"5\"\" pipe\"";
    QTest::newRow("line break") << "a\r\nb" << "\"a\r\nb\"";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("only a quote") << "\"" << "\"\"\"\"";
}

// A text field is quoted only when it must be, and reads back whole, also in a line.
void TestFormat::csvFields()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(CsvField(text, QLatin1Char(';')), field);
    QCOMPARE(CsvFieldText(field), text);
    // Placing the field between "1" and "x" checks that a quoted ';' or line break does not split
    // the line.
    QCOMPARE(CsvSplit(QStringLiteral("1;") + field + QStringLiteral(";x"), QLatin1Char(';')),
             (QStringList{QStringLiteral("1"), text, QStringLiteral("x")}));
    // A field with a lone inner quote was never quoted by us: it stays as it stands.
    QCOMPARE(CsvFieldText(QStringLiteral("\"a\"b\"")), QStringLiteral("\"a\"b\""));
}

QTEST_GUILESS_MAIN(TestFormat)
#include "tst_format.moc"
