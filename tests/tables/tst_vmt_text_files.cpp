// SPDX-License-Identifier: GPL-3.0-or-later
// The table's text files below the loader: numbers that read back bit for bit under both
// decimal separators, the exact bytes of the table text, its reading with either list
// separator, line splitting and encodings, and the older text format read to its last digit.
#include "tables/vmt_text_files.h"

#include <QTest>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

using namespace orvex;

namespace {

// The raw bit pattern is compared so that -0.0 and 0.0 differ and equality is exact.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Lines as the loader's text reading gives them (its encodings are tested with the loader).
QStringList linesOf(const QByteArray &bytes)
{
    // CRLF and lone CR both become LF, and one final newline is dropped. For example, "\n" gives
    // one empty line, while empty bytes give no lines at all.
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.isEmpty() && bytes.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

QString describe(const TVMTTextContent &c)
{
    // The two-argument arg fills %2 and %3 with the input and output units.
    QStringList s{QStringLiteral("code %1 in '%2' out '%3'").arg(c.Code).arg(c.InputUnit, c.OutputUnit)};
    for (const TVMTTextLine &l : c.Lines)
        s << (l.Valid ? QStringLiteral("%1 %2").arg(double(l.Input)).arg(double(l.Output)) : QStringLiteral("-"));
    return s.join(QLatin1Char('|'));
}

} // namespace

class TestVMTTextFiles : public QObject {
    Q_OBJECT
private slots:
    // The table text keeps the look of two decimals but writes as many more as reading the
    // value back bit for bit needs.
    void numbersReadBackBitForBit_data()
    {
        QTest::addColumn<float>("value");
        // An empty pointText means the exact text is not compared; only fixed notation and the
        // bit-exact read-back are checked.
        QTest::addColumn<QString>("pointText");
        QTest::newRow("tenth") << 0.1f << QStringLiteral("0.10");
        QTest::newRow("half") << 12.5f << QStringLiteral("12.50");
        QTest::newRow("whole") << 6000.0f << QStringLiteral("6000.00");
        QTest::newRow("negative") << -3.0f << QStringLiteral("-3.00");
        // A third needs eight significant digits to read back to the same float.
        QTest::newRow("third") << float(1.0 / 3.0) << QStringLiteral("0.33333334");
        // Written as "1.00", the value would read back as a different float, so a third decimal is
        // added.
        QTest::newRow("two decimals lose it") << 1.005f << QStringLiteral("1.005");
        QTest::newRow("odd integer") << 16777215.0f << QStringLiteral("16777215.00");
        QTest::newRow("large") << 1e20f << QString();
        QTest::newRow("largest") << FLT_MAX << QString();
        QTest::newRow("smallest normal") << FLT_MIN << QString();
        QTest::newRow("smallest subnormal") << std::nextafter(0.0f, 1.0f) << QString();
        // The sign of negative zero is kept, so its bits match on reading.
        QTest::newRow("negative zero") << -0.0f << QStringLiteral("-0.00");
    }
    void numbersReadBackBitForBit()
    {
        QFETCH(float, value);
        QFETCH(QString, pointText);
        // Each value is written and read under both decimal separators, with ";" as the list
        // separator.
        for (QChar dec : {QLatin1Char('.'), QLatin1Char(',')}) {
            const QByteArray bytes = VMTCsvText(QStringLiteral("m"), QStringLiteral("m3"), {{value, 1.0f}}, dec,
                                                QLatin1Char(';'));
            const QStringList lines = linesOf(bytes);
            // One header line and one point line.
            QCOMPARE(lines.size(), 2);
            // The input value is the first field of the point line.
            const QString text = lines[1].section(QLatin1Char(';'), 0, 0);
            if (!pointText.isEmpty()) {
                QString expected = pointText;
                // The expected text is stored with ".", which is swapped for the separator under
                // test.
                QCOMPARE(text, expected.replace(QLatin1Char('.'), dec));
            }
            QVERIFY2(!text.contains(QLatin1Char('e'), Qt::CaseInsensitive), qPrintable(text)); // fixed notation
            const TVMTTextContent c = ParseVMTCsv(lines, dec, QLatin1Char(';'));
            QCOMPARE(c.Lines.size(), size_t(1));
            QVERIFY2(c.Lines[0].Valid, qPrintable(text));
            // Comparing the bits of the read value confirms the round trip is exact.
            QCOMPARE(bits(c.Lines[0].Input), bits(value));
        }
    }

    // The table text is separated by ";" whatever the list separator; a unit holding the
    // separator or a quote is quoted, and reads back whole.
    void csvBytes_data()
    {
        QTest::addColumn<QChar>("dec");
        QTest::addColumn<QChar>("list");
        QTest::addColumn<QString>("outUnit");
        QTest::addColumn<QByteArray>("bytes");
        // The output unit is given as UTF-8 and is expected back as the same bytes.
        const QString m3 = QString::fromUtf8("m\xC2\xB3");
        // The header shows both units in brackets. Values have two decimals, and every line ends
        // in CRLF, including the last.
        QTest::newRow("comma decimal") << QChar(',') << QChar(';') << m3
                                       << QByteArray("Source [mm];Output [m\xC2\xB3]\r\n0,00;0,00\r\n1250,50;0,10\r\n");
        // A comma list separator still gives a ";"-separated file.
        QTest::newRow("point decimal") << QChar('.') << QChar(',') << m3
                                       << QByteArray("Source [mm];Output [m\xC2\xB3]\r\n0.00;0.00\r\n1250.50;0.10\r\n");
        // A unit containing ";" makes the whole header field quoted.
        QTest::newRow("unit with the separator") << QChar(',') << QChar(';') << QStringLiteral("b;l")
                                                 << QByteArray("Source [mm];\"Output [b;l]\"\r\n0,00;0,00\r\n1250,50;0,10\r\n");
        // A quote inside the unit is doubled inside the quoted field.
        QTest::newRow("unit with a quote") << QChar('.') << QChar(',') << QStringLiteral("in\"")
                                           << QByteArray("Source [mm];\"Output [in\"\"]\"\r\n0.00;0.00\r\n1250.50;0.10\r\n");
        // When the decimal separator is ";", the file is separated by the list separator ","
        // instead.
        QTest::newRow("decimal semicolon") << QChar(';') << QChar(',') << QStringLiteral("l")
                                           << QByteArray("Source [mm],Output [l]\r\n0;00,0;00\r\n1250;50,0;10\r\n");
    }
    void csvBytes()
    {
        QFETCH(QChar, dec);
        QFETCH(QChar, list);
        QFETCH(QString, outUnit);
        QFETCH(QByteArray, bytes);
        const std::vector<std::pair<float, float>> points{{0.0f, 0.0f}, {1250.5f, 0.1f}};
        const QByteArray text = VMTCsvText(QStringLiteral("mm"), outUnit, points, dec, list);
        QCOMPARE(text, bytes);
        const TVMTTextContent c = ParseVMTCsv(linesOf(text), dec, list);
        // Both units read back from the header brackets whole, even when quoted.
        QCOMPARE(describe(c), QStringLiteral("code 0 in 'mm' out '%1'|0 0|1250.5 0.1").arg(outUnit));
        // The reported separator is ";" except when ";" is the decimal separator.
        QCOMPARE(c.ListSeparator, dec == QLatin1Char(';') ? list : QChar(';'));
    }

    // A file of the program's older writer (always ";") reads under a comma list separator;
    // the list separator's own files read too.
    void csvReading_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QChar>("dec");
        QTest::addColumn<QChar>("list");
        QTest::addColumn<QString>("result");
        const QChar point('.'), comma(','), semi(';');
        QTest::newRow("semicolon file, comma list") << QStringList{"Source [m];Output [m3]", "1.5;10", "2;20"} << point
                                                    << comma << QStringLiteral("code 0 in 'm' out 'm3'|1.5 10|2 20");
        QTest::newRow("comma file, comma list") << QStringList{"Source [m],Output [m3]", "1.5,10"} << point << comma
                                                << QStringLiteral("code 0 in 'm' out 'm3'|1.5 10");
        // Older two-decimal values under a comma decimal separator read to their plain values.
        QTest::newRow("old two decimals") << QStringList{"Source [m];Output [m3]", "1,50;10,00"} << comma << semi
                                          << QStringLiteral("code 0 in 'm' out 'm3'|1.5 10");
        QTest::newRow("third field ignored") << QStringList{"Source [m];Output [m3]", "1;2;3"} << point << semi
                                             << QStringLiteral("code 0 in 'm' out 'm3'|1 2");
        // An empty line, a non-number, a single field, an empty second field and "2,5" under a
        // point decimal each give an invalid line. Blanks around fields are trimmed.
        QTest::newRow("bad lines") << QStringList{"Source [m];Output [m3]", "", "x;1", "1", "1;", "1.5;2,5", " 3 ; 4 "}
                                   << point << semi << QStringLiteral("code 0 in 'm' out 'm3'|-|-|-|-|-|3 4");
        // A header separated by "|" yields no units but still code 0. "1|2" is not a point, while
        // "1;2" is.
        QTest::newRow("other separator") << QStringList{"Source [m]|Output [m3]", "1|2", "1;2"} << point << semi
                                         << QStringLiteral("code 0 in '' out ''|-|1 2");
        QTest::newRow("point under comma decimal") << QStringList{"Source [m];Output [m3]", "1.5;2"} << comma << semi
                                                   << QStringLiteral("code 0 in 'm' out 'm3'|1.5 2");
        // Infinities in either field make the line invalid.
        QTest::newRow("infinity is no point") << QStringList{"Source [m];Output [m3]", "INF;2", "1;-inf"} << point
                                              << semi << QStringLiteral("code 0 in 'm' out 'm3'|-|-");
        QTest::newRow("units empty") << QStringList{"Source [];Output []", "1;2"} << point << semi
                                     << QStringLiteral("code 0 in '' out ''|1 2");
        QTest::newRow("no brackets") << QStringList{"Source;Output", "1;2"} << point << comma
                                     << QStringLiteral("code 0 in '' out ''|1 2");
        // A header that does not begin with "Source" gives code -3 and no lines.
        QTest::newRow("wrong header") << QStringList{"Input;Output", "1;2"} << point << semi
                                      << QStringLiteral("code -3 in '' out ''");
        // No lines at all give code -1.
        QTest::newRow("no lines") << QStringList{} << point << semi << QStringLiteral("code -1 in '' out ''");
        // A header alone gives code 0 with no points.
        QTest::newRow("header only") << QStringList{"Source [m];Output [m3]"} << point << semi
                                     << QStringLiteral("code 0 in 'm' out 'm3'");
    }
    void csvReading()
    {
        QFETCH(QStringList, lines);
        QFETCH(QChar, dec);
        QFETCH(QChar, list);
        QFETCH(QString, result);
        QCOMPARE(describe(ParseVMTCsv(lines, dec, list)), result);
    }

    void oldText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QChar>("dec");
        QTest::addColumn<QString>("result");
        const QChar point('.'), comma(',');
        // The last digit of a line that ends with it is read.
        QTest::newRow("last digit") << QByteArray(";Orvex Linarisation table\r\n0 0\r\n1.5 10\r\n2 25") << point
                                    << QStringLiteral("code 0 in '' out ''|0 0|1.5 10|2 25");
        // A closing ";" after the values, with or without a blank before it, is ignored.
        QTest::newRow("closing character") << QByteArray(";Orvex Linarisation table\n1.5 10;\n2 20 ;\n") << point
                                           << QStringLiteral("code 0 in '' out ''|1.5 10|2 20");
        QTest::newRow("tabs and blanks") << QByteArray(";Orvex Linarisation table\n  1.5\t 10  \n") << point
                                         << QStringLiteral("code 0 in '' out ''|1.5 10");
        // Under a comma decimal separator, both point and comma decimals are accepted.
        QTest::newRow("point under comma") << QByteArray(";Orvex Linarisation table\n1.5 10.25\n") << comma
                                           << QStringLiteral("code 0 in '' out ''|1.5 10.25");
        QTest::newRow("comma under comma") << QByteArray(";Orvex Linarisation table\n1,5 10,25\n") << comma
                                           << QStringLiteral("code 0 in '' out ''|1.5 10.25");
        // Under a point decimal separator, a comma value is not a point.
        QTest::newRow("comma under point") << QByteArray(";Orvex Linarisation table\n1,5 10,25\n") << point
                                           << QStringLiteral("code 0 in '' out ''|-");
        // After the header, a ";" comment line, a three-field line, a non-number and an empty line
        // each count as invalid lines.
        QTest::newRow("comments and junk") << QByteArray(";Orvex Linarisation table\n;points\n1 2 3\nx 1\n\n4 5\n")
                                           << point << QStringLiteral("code 0 in '' out ''|-|-|-|-|4 5");
        // The header must be the very first line, otherwise the result is code -3.
        QTest::newRow("first line empty") << QByteArray("\n;Orvex Linarisation table\n1 2\n") << point
                                          << QStringLiteral("code -3 in '' out ''");
        QTest::newRow("nothing") << QByteArray() << point << QStringLiteral("code -1 in '' out ''");
    }
    void oldText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QChar, dec);
        QFETCH(QString, result);
        // The bytes go through the same line splitting as the table text before parsing.
        QCOMPARE(describe(ParseVMTOldText(linesOf(bytes), dec)), result);
    }
};

QTEST_GUILESS_MAIN(TestVMTTextFiles)
#include "tst_vmt_text_files.moc"
