// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli units and convert, run as a program.
#include "support/programs.h"
#include "support/run_program.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace {

using Result = testsupport::ProgramResult;

// Runs the built orvex-cli with the arguments and returns its exit code and captured output.
Result runCli(const QStringList &args) { return testsupport::runProgram(testsupport::orvexCliProgram(), args); }

} // namespace

class TestUnitsCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void unitsList();
    void convert_data();
    void convert();
    void convertJson();
    void wrongInput_data();
    void wrongInput();
};

void TestUnitsCli::initTestCase()
{
    // Skips the whole test rather than failing when the program was not built.
    if (!QFile::exists(testsupport::orvexCliProgram()))
        QSKIP("orvex-cli is not built in this tree");
}

void TestUnitsCli::unitsList()
{
    const Result text = runCli({QStringLiteral("units")});
    QCOMPARE(text.exitCode, 0);
    // Text output pads code, text and class into fixed-width columns, so the exact spacing is part
    // of the check.
    QVERIFY(text.out.contains("  32  degC        Temperature\n"));
    // Special codes are printed without a class column.
    QVERIFY(text.out.contains(" 252  Unknown\n"));

    const Result json = runCli({QStringLiteral("units"), QStringLiteral("--json")});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject obj = json.json();
    const QJsonArray units = obj.value(QStringLiteral("units")).toArray();
    // 139 ordinary units, the same count as the built-in table order; the special codes are listed
    // separately.
    QCOMPARE(units.size(), 139);
    // Index 37 follows the table order: codes 1 to 36 fill indices 0 to 35, code 37 sits at 36,
    // and code 163 at 37.
    QCOMPARE(units.at(37).toObject().value(QStringLiteral("code")).toInt(), 163); // after 37 "Ohm"
    QCOMPARE(units.at(37).toObject().value(QStringLiteral("text")).toString(), QStringLiteral("kOhm"));
    // Four special codes, matching the 250 to 253 the table knows.
    QCOMPARE(obj.value(QStringLiteral("special")).toArray().size(), 4);

    // A stray argument is a usage error, exit code 2.
    QCOMPARE(runCli({QStringLiteral("units"), QStringLiteral("extra")}).exitCode, 2);
}

void TestUnitsCli::convert_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    // Units may be named by text: 100 degC gives 212 degF.
    QTest::newRow("texts") << QStringList{"100", "degC", "degF"} << QByteArray("212 degF\n");
    // Units may also be given by code; the output names the target by its text.
    QTest::newRow("codes") << QStringList{"1", "44", "49"} << QByteArray("304.80370641307 mm\n");
    // With --decimals the result keeps trailing zeros, so 304.8037... is printed as "304.80".
    QTest::newRow("decimals") << QStringList{"1", "ft", "mm", "--decimals", "2"} << QByteArray("304.80 mm\n");
    // Both "--decimals 0" and "--decimals=0" are accepted; -2.5 rounds away from zero to -3.
    QTest::newRow("decimals joined") << QStringList{"-2.5", "m", "m", "--decimals=0"} << QByteArray("-3 m\n");
    // Names match regardless of case, and the output uses the table's spelling "mBar".
    QTest::newRow("case ignored") << QStringList{"1", "BAR", "MBAR"} << QByteArray("1000 mBar\n");
    // "mmH2O" alone is ambiguous, as wrongInput shows, but code 239 picks one entry directly.
    QTest::newRow("code for a shared text") << QStringList{"1", "239", "mBar"} << QByteArray("0.098063754138 mBar\n");
    // Code 57 converted to itself; the output shows its text "%".
    QTest::newRow("unit without text") << QStringList{"1", "57", "57"} << QByteArray("1 %\n");
}

void TestUnitsCli::convert()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    const Result r = runCli(QStringList{QStringLiteral("convert")} + args);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, out);
}

void TestUnitsCli::convertJson()
{
    // Same conversion as the "codes" row but rounded to 2 decimals, so result 304.8 and text
    // "304.80" must agree.
    const Result r = runCli({"convert", "1", "44", "49", "--decimals", "2", "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject obj = r.json();
    QCOMPARE(obj.value("result").toDouble(), 304.8);
    QCOMPARE(obj.value("text").toString(), QStringLiteral("304.80"));
    QCOMPARE(obj.value("from").toObject().value("text").toString(), QStringLiteral("ft"));
    QCOMPARE(obj.value("to").toObject().value("class").toString(), QStringLiteral("Length"));

    // Ties: the value and the text agree.
    const struct {
        const char *value, *decimals, *text;
    } ties[] = {{"0.125", "2", "0.13"}, {"0.375", "2", "0.38"}, {"0.0625", "3", "0.063"}, {"-0.125", "2", "-0.13"}};
    // Code 45 to 45 is the identity, so only rounding acts. Each value is an exact binary fraction
    // lying exactly halfway, and it rounds away from zero, for example 0.125 to 0.13 and -0.125 to
    // -0.13.
    for (const auto &t : ties) {
        const Result tie = runCli({"convert", t.value, "45", "45", "--decimals", t.decimals, "--json"});
        QCOMPARE(tie.exitCode, 0);
        const QJsonObject o = tie.json();
        QCOMPARE(o.value("text").toString(), QString::fromLatin1(t.text));
        // The JSON number must equal the printed text parsed back, so number and text are rounded
        // the same way.
        QCOMPARE(o.value("result").toDouble(), QByteArray(t.text).toDouble());
    }
}

void TestUnitsCli::wrongInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no arguments") << QStringList{} << QByteArray("needs VALUE FROM TO");
    QTest::newRow("not a number") << QStringList{"x", "m", "mm"} << QByteArray("\"x\" is not a number");
    QTest::newRow("unknown unit") << QStringList{"1", "furlong", "m"} << QByteArray("unknown unit \"furlong\"");
    // The error lists every code sharing the text, here 4 and 239.
    QTest::newRow("ambiguous") << QStringList{"1", "mmH2O", "mBar"} << QByteArray("codes 4, 239");
    QTest::newRow("code too big") << QStringList{"1", "300", "m"} << QByteArray("out of range");
    QTest::newRow("different classes") << QStringList{"1", "m", "cum"} << QByteArray("different quantities");
    // Codes 4 and 239 pass the class check but have no conversion between them.
    QTest::newRow("no formula") << QStringList{"1", "4", "239"} << QByteArray("no conversion");
    QTest::newRow("bad decimals") << QStringList{"1", "m", "mm", "--decimals", "15"} << QByteArray("0 to 14");
    QTest::newRow("decimals missing") << QStringList{"1", "m", "mm", "--decimals"} << QByteArray("needs a number");
    QTest::newRow("unknown option") << QStringList{"1", "m", "mm", "--fast"} << QByteArray("unknown option");
    // "inf" parses as a number but is rejected with the same message as non-numeric input.
    QTest::newRow("infinite") << QStringList{"inf", "m", "mm"} << QByteArray("not a number");
}

void TestUnitsCli::wrongInput()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    const Result r = runCli(QStringList{QStringLiteral("convert")} + args);
    // Every input error exits with 2, writes its message to stderr and prints nothing on stdout.
    QCOMPARE(r.exitCode, 2);
    // On failure the captured stderr is printed to show the message actually given.
    QVERIFY2(r.err.contains(message), r.err.constData());
    QVERIFY(r.out.isEmpty());
}

QTEST_GUILESS_MAIN(TestUnitsCli)
#include "tst_units_cli.moc"
