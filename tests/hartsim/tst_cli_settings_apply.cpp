// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli settings save / load against the hartsim program: a file that did not match in
// every item is applied only as far as --items names matching items, settings save
// --checksum, and a file saved with a decimal comma loaded where the point is the separator.
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Sim = testsupport::FastHartsim;
using Result = testsupport::ProgramResult;

// Runs the command-line program with the given arguments and adds "--port" with this simulator's
// port, so each call in a test talks to the same simulated device. The result carries the exit
// code, stdout, stderr and the parsed JSON reply.
Result cli(const Sim &sim, const QStringList &args)
{
    return testsupport::runProgram(testsupport::orvexCliProgram(), args + QStringList{"--port", sim.port});
}

// Runs the program without a port, for commands such as params check that only read a file and
// need no device.
Result cliAlone(const QStringList &args) { return testsupport::runProgram(testsupport::orvexCliProgram(), args); }

// The device's settings, read once: number -> value.
QHash<int, double> paramValues(const Sim &sim)
{
    // Makes one settings read --json call and keys each reported value by its parameter number. A
    // number missing from the reply later reads as 0.0, which is QHash::value's default.
    QHash<int, double> values;
    const QJsonObject s = cli(sim, {"settings", "read", "--json"}).json();
    for (const QJsonValue &v : s.value(QStringLiteral("parameters")).toArray())
        values.insert(v.toObject().value(QStringLiteral("number")).toInt(),
                      v.toObject().value(QStringLiteral("value")).toDouble());
    return values;
}

// On a failed open, QVERIFY returns only from this helper, so the calling test goes on with a
// missing file. The file is closed when f leaves scope, before any later command reads it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Returns an empty array when the file cannot be opened, so a later contains() check fails instead
// of the test stopping.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Header of the semicolon-separated parameter text. The rows appended after it also use ";" and
// CRLF endings, which is why every load of such a file passes --list ";".
const QByteArray kCsvHeader = "Parameter Identification Number;Parameter Type;Parameter Value\r\n";

} // namespace

class TestCliSettingsApply : public QObject {
    Q_OBJECT
private slots:
    void failedMatchAppliesOnlyNamedItems_data();
    void failedMatchAppliesOnlyNamedItems();
    void checksum_data();
    void checksum();
    void otherSeparatorsLoadTheTable_data();
    void otherSeparatorsLoadTheTable();
    void heldItemsAreNotWritten_data();
    void heldItemsAreNotWritten();
};

// Each row gives the extra load arguments, the expected exit code, a text that both the JSON error
// and stderr must contain, and the value P18 must have afterwards. A fresh device holds 1.0 there,
// so each refused row expects P18 unchanged.
void TestCliSettingsApply::failedMatchAppliesOnlyNamedItems_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("p18");
    // Without --items, a file that did not match in every item is refused as a whole.
    QTest::newRow("nothing named") << QStringList{} << 2 << "name the items to apply with --items" << 1.0;
    // P18 matched with the value 7, so naming only P18 applies exactly one item and P18 becomes
    // 7.0.
    QTest::newRow("a matching item") << QStringList{"--items", "P18"} << 0 << "" << 7.0;
    // P19 holds "abc" and reports a type mismatch. Naming it refuses the whole load, so the
    // matching P18 is not written either.
    QTest::newRow("an item that did not match") << QStringList{"--items", "P18,P19"} << 2
                                                << "--items names items that do not apply: P19 (type mismatch)" << 1.0;
    // "p18" and a bare "20" are both taken as parameter numbers. The load is refused only because
    // the file has no P20 row.
    QTest::newRow("an item not in the file") << QStringList{"--items", "p18,20"} << 2 << "P20 (not in the file)" << 1.0;
    // "P1x" is no parameter number, so the argument itself is refused before anything is applied.
    QTest::newRow("not a number") << QStringList{"--items", "P1x"} << 2 << "--items takes parameter numbers" << 1.0;
}

// A file that does not match in every item is never applied wholesale: only the items the
// user names, and only when each of them matched.
void TestCliSettingsApply::failedMatchAppliesOnlyNamedItems()
{
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    QFETCH(double, p18);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.csv"));
    // Besides P18, the file holds rows that cannot all match, such as P19's "abc". It also holds
    // P06, whose "0,31" reads as 0.31 only because --decimal "," is given.
    writeFile(file, kCsvHeader + "P18;0;7\r\nP30;0;1\r\nP72;1;5\r\nP19;0;abc\r\nP06;0;0,31\r\n");
    // Each data row runs this function anew with its own simulator, so a value applied by one row
    // never reaches the next.
    Sim sim({"--device", "zr560@0"});
    // The fixed arguments come first and the row's extras are appended, so the same load is tried
    // with and without --items.
    const Result r = cli(sim, QStringList{"settings", "load", file, "--apply", "--decimal", ",", "--list", ";", "--json"}
                                  + extra);
    // QVERIFY2 rather than QCOMPARE, so a wrong exit code prints the program's stderr.
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    if (exitCode == 0) {
        // "applied" counts items written, and only P18 is named in the successful row.
        QCOMPARE(r.json().value(QStringLiteral("applied")).toInt(), 1);
    } else {
        // The refusal text has to reach both channels: the JSON "error" field on stdout and the
        // plain message on stderr.
        QVERIFY2(r.json().value(QStringLiteral("error")).toString().contains(text), r.out.constData());
        QVERIFY2(QString::fromUtf8(r.err).contains(text), r.err.constData());
    }
    const QHash<int, double> after = paramValues(sim);
    QCOMPARE(after.value(18), p18);
    // P19 never takes "abc". It reads 0.0, which is also what a number absent from the reply would
    // give.
    QCOMPARE(after.value(19), 0.0);
    // P06 is compared against 0.31 rather than an exact value: even the successful row must not
    // write it, because only P18 was named.
    QVERIFY(after.value(6) != 0.31); // matched, but not named
}

void TestCliSettingsApply::checksum_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("par") << "par" << 0;
    QTest::newRow("xml") << "xml" << 0;
    QTest::newRow("csv") << "csv" << 2;
    QTest::newRow("txt") << "txt" << 2;
}

// settings save --checksum writes the checksum the program's own files carry, which a
// check of the file then finds right.
void TestCliSettingsApply::checksum()
{
    QFETCH(QString, format);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tank.") + format);
    Sim sim({"--device", "zr560@0"});
    QCOMPARE(cli(sim, {"vmt", "write", "1:100", "2:250"}).exitCode, 0);
    const Result s = cli(sim, {"settings", "save", file, "--checksum", "--json"});
    QVERIFY2(s.exitCode == exitCode, s.err.constData());
    if (exitCode != 0) {
        QVERIFY2(s.err.contains("--checksum needs the par or xml format"), s.err.constData());
        // A refused save must not leave a file behind, not even an empty one.
        QVERIFY(!QFile::exists(file));
        return;
    }
    QVERIFY(s.json().value(QStringLiteral("checksum")).toBool());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    // The checksum element must hold exactly eight upper-case hexadecimal digits.
    QVERIFY2(QRegularExpression(QStringLiteral("<CRC_Checksum>[0-9A-F]{8}</CRC_Checksum>")).match(QString::fromUtf8(text)).hasMatch(),
             text.constData());
    // The check runs without a port: it verifies the checksum from the file alone.
    Result check = cliAlone({"params", "check", file, "--json"});
    QVERIFY2(check.exitCode == 0, check.out.constData());
    QCOMPARE(check.json().value(QStringLiteral("checksum")).toString(), QStringLiteral("ok"));
    // One value changed by hand: the check finds it.
    text.replace("<Item ID=\"18\" Type=\"0\" Value=\"1\"/>", "<Item ID=\"18\" Type=\"0\" Value=\"2\"/>");
    writeFile(file, text);
    check = cliAlone({"params", "check", file, "--json"});
    // Once the content no longer agrees with the stored checksum, params check exits with 3 and
    // reports "differs".
    QCOMPARE(check.exitCode, 3);
    QCOMPARE(check.json().value(QStringLiteral("checksum")).toString(), QStringLiteral("differs"));
    // Without the option the element stays empty.
    QVERIFY(cli(sim, {"settings", "save", file}).exitCode == 0);
    QVERIFY(readFile(file).contains("<CRC_Checksum></CRC_Checksum>"));
}

void TestCliSettingsApply::otherSeparatorsLoadTheTable_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "csv";
    QTest::newRow("txt") << "txt";
}

// A file saved with a decimal comma and loaded where the point is the separator writes the
// same table into the device, not values around 1e-10.
void TestCliSettingsApply::otherSeparatorsLoadTheTable()
{
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tank.") + format);
    {
        // Device a exists only inside these braces, so its simulator object is destroyed before
        // device b is created.
        Sim a({"--device", "zr560@0"});
        // Points are written as level:volume, so "3.5:500" is level 3.5 with volume 500, as the
        // checks below read back.
        QCOMPARE(cli(a, {"vmt", "write", "1:100.5", "2:250.25", "3.5:500"}).exitCode, 0);
        QCOMPARE(cli(a, {"settings", "save", file, "--decimal", ",", "--list", ";"}).exitCode, 0);
    }
    // Proves the save really used the comma: 250.25 appears in the file as "250,25".
    QVERIFY(readFile(file).contains("250,25"));
    Sim b({"--device", "zr560@0"});
    // The load names the opposite pair, "." and ",". It must still read "250,25" as 250.25 rather
    // than splitting it at the comma.
    const Result r = cli(b, {"settings", "load", file, "--apply", "--decimal", ".", "--list", ",", "--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QJsonArray points = cli(b, {"vmt", "read", "--json"}).json().value(QStringLiteral("points")).toArray();
    // Exactly three points must arrive, with their values equal to the doubles written on device
    // a.
    QCOMPARE(points.size(), 3);
    QCOMPARE(points.at(0).toObject().value(QStringLiteral("volume")).toDouble(), 100.5);
    QCOMPARE(points.at(1).toObject().value(QStringLiteral("volume")).toDouble(), 250.25);
    QCOMPARE(points.at(2).toObject().value(QStringLiteral("level")).toDouble(), 3.5);
}

void TestCliSettingsApply::heldItemsAreNotWritten_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("par") << "par";
    QTest::newRow("csv") << "csv";
    QTest::newRow("txt") << "txt";
}

// A file saved from a device and applied back at once writes nothing: every item is one
// the device holds, and the match table says so, table points included.
void TestCliSettingsApply::heldItemsAreNotWritten()
{
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tank.") + format);
    Sim sim({"--device", "zr560@0"});
    // Three points give six table items in the match table (a level and a volume each), which is
    // the count checked below for items numbered 200 and up.
    QCOMPARE(cli(sim, {"vmt", "write", "1:100", "2:250", "3:400"}).exitCode, 0);
    QCOMPARE(cli(sim, {"settings", "save", file, "--decimal", ".", "--list", ";"}).exitCode, 0);
    // The simulated threshold distance follows the echo between reads: out of the file.
    QString text = QString::fromUtf8(readFile(file));
    // Removes every line naming parameter 10 in any of the three spellings: the XML attribute, a
    // "P10;" text row, or a P10_VALUE key.
    text.remove(QRegularExpression(QStringLiteral("[^\n]*(ID=\"10\"|P10;|P10_VALUE)[^\n]*\n")));
    // One item line was removed, so the stored record count is lowered by one to match, for
    // example 40 becomes 39. Only the first match of each pattern is changed, and a format with
    // neither pattern is left as it is.
    for (const char *pattern : {"<Record_Number>(\\d+)<", "RECORD_NUMBER=(\\d+)"}) {
        const QRegularExpressionMatch m = QRegularExpression(QString::fromLatin1(pattern)).match(text);
        if (m.hasMatch())
            text.replace(m.capturedStart(1), m.capturedLength(1), QString::number(m.captured(1).toInt() - 1));
    }
    writeFile(file, text.toUtf8());

    // Kept as a list so the plain-text run below can reuse it without its last element, "--json".
    const QStringList load{"settings", "load", file, "--apply", "--decimal", ".", "--list", ";", "--json"};
    const Result r = cli(sim, load);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(!r.json().contains(QStringLiteral("file_codes")), r.out.constData());
    // Zero commands means nothing was sent to the device, although --apply was given.
    QCOMPARE(r.json().value(QStringLiteral("commands")).toInt(), 0);
    // At least 21 items must count as held, each one already holding the file's value.
    QVERIFY(r.json().value(QStringLiteral("held")).toInt() > 20);
    int tableItems = 0;
    for (const QJsonValue &v : r.json().value(QStringLiteral("items")).toArray()) {
        const QJsonObject o = v.toObject();
        // The failure message is the item's parameter number, so a row wrongly marked for writing
        // is named.
        QVERIFY2(!o.value(QStringLiteral("write")).toBool(), qPrintable(QString::number(o.value(QStringLiteral("number")).toInt())));
        // Numbers of 200 and up are table points. For each of them the device value must equal the
        // file value and be reported as held.
        if (o.value(QStringLiteral("number")).toInt() >= 200) {
            ++tableItems;
            QCOMPARE(o.value(QStringLiteral("device_value")).toDouble(), o.value(QStringLiteral("file_value")).toDouble());
            QVERIFY(o.value(QStringLiteral("device_holds")).toBool());
        }
    }
    QCOMPARE(tableItems, 6);
    // load.mid(0, size - 1) drops the trailing "--json", so the human-readable report is checked.
    const Result plain = cli(sim, QStringList(load.mid(0, load.size() - 1)));
    QVERIFY2(plain.out.contains("held: the device holds the file's value already"), plain.out.constData());
    QVERIFY2(plain.out.contains("nothing written"), plain.out.constData());

    // One value changed: that one goes, the rest stays held.
    if (format == QLatin1String("par")) {
        // This exact item line exists only in the par text, so the single-change case runs for
        // that format alone.
        text.replace(QStringLiteral("<Item ID=\"18\" Type=\"0\" Value=\"1\"/>"),
                     QStringLiteral("<Item ID=\"18\" Type=\"0\" Value=\"4\"/>"));
        writeFile(file, text.toUtf8());
        const Result one = cli(sim, load);
        QVERIFY2(one.exitCode == 0, one.err.constData());
        // Exactly one command goes out, and the read-back holds one entry, for parameter 18, which
        // then reads 4.0.
        QCOMPARE(one.json().value(QStringLiteral("commands")).toInt(), 1);
        const QJsonArray back = one.json().value(QStringLiteral("read_back")).toArray();
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.at(0).toObject().value(QStringLiteral("number")).toInt(), 18);
        QCOMPARE(paramValues(sim).value(18), 4.0);
    }
}

QTEST_GUILESS_MAIN(TestCliSettingsApply)
#include "tst_cli_settings_apply.moc"
