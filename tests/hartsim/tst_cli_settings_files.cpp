// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli settings save / load against the hartsim program on a pseudo-terminal: a
// ZR560's settings and table saved from one device and written to another, the match
// table, and refusals that leave the device as it was.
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

Result cli(const Sim &sim, const QStringList &args)
{
    return testsupport::runProgram(testsupport::orvexCliProgram(), args + QStringList{"--port", sim.port});
}

Result cliAlone(const QStringList &args) { return testsupport::runProgram(testsupport::orvexCliProgram(), args); }

// The device's settings, read once: number -> value.
QHash<int, double> paramValues(const Sim &sim)
{
    QHash<int, double> values;
    const QJsonObject s = cli(sim, {"settings", "read", "--json"}).json();
    for (const QJsonValue &v : s.value(QStringLiteral("parameters")).toArray())
        values.insert(v.toObject().value(QStringLiteral("number")).toInt(),
                      v.toObject().value(QStringLiteral("value")).toDouble());
    return values;
}

double paramValue(const Sim &sim, int number) { return paramValues(sim).value(number, -1); }

QJsonObject row(const QJsonObject &load, int number)
{
    for (const QJsonValue &v : load.value(QStringLiteral("items")).toArray())
        if (v.toObject().value(QStringLiteral("number")).toInt() == number)
            return v.toObject();
    return {};
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QByteArray kCsvHeader = "Parameter Identification Number;Parameter Type;Parameter Value\r\n";

} // namespace

class TestCliSettingsFiles : public QObject {
    Q_OBJECT
private slots:
    void saveOnOneLoadOnAnother_data();
    void saveOnOneLoadOnAnother();
    void dryRunSendsNothing();
    void matchTable();
    void failedMatchAppliesOnlyNamedItems_data();
    void failedMatchAppliesOnlyNamedItems();
    void checksum_data();
    void checksum();
    void otherSeparatorsLoadTheTable_data();
    void otherSeparatorsLoadTheTable();
    void checkRefusesTheWholeSet();
    void wrongInput_data();
    void wrongInput();
};

void TestCliSettingsFiles::saveOnOneLoadOnAnother_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("par") << "par";
    QTest::newRow("csv") << "csv";
    QTest::newRow("txt") << "txt";
}

void TestCliSettingsFiles::saveOnOneLoadOnAnother()
{
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("tank"));
    const QString file = base + QLatin1Char('.') + format;
    {
        Sim a({"--device", "zr560@0"});
        QCOMPARE(cli(a, {"vmt", "write", "1:100", "2:250", "3.5:500"}).exitCode, 0);
        QCOMPARE(cli(a, {"settings", "write", "P18=10", "P6=0.35"}).exitCode, 0);
        const Result s = cli(a, {"settings", "save", base, "--format", format, "--decimal", ",", "--list", ";", "--json"});
        QCOMPARE(s.exitCode, 0);
        QCOMPARE(s.json().value(QStringLiteral("table_points")).toInt(), 3);
        QCOMPARE(s.json().value(QStringLiteral("file")).toString(), file);
        QVERIFY(QFile::exists(file));
    }
    // The saved file reads without a device.
    const Result check = cliAlone({"params", "check", file, "--decimal", ",", "--list", ";", "--json"});
    QCOMPARE(check.exitCode, 0);

    Sim b({"--device", "zr560@0"});
    Result preview = cli(b, {"settings", "load", file, "--decimal", ",", "--list", ";", "--json"});
    QCOMPARE(preview.exitCode, 0);
    QVERIFY(preview.json().value(QStringLiteral("matched")).toBool());
    QCOMPARE(row(preview.json(), 18).value(QStringLiteral("file_value")).toDouble(), 10.0);
    QCOMPARE(row(preview.json(), 18).value(QStringLiteral("device_value")).toDouble(), 1.0);
    QCOMPARE(row(preview.json(), 18).value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    QCOMPARE(paramValue(b, 18), 1.0); // a preview writes nothing

    const Result applied = cli(b, {"settings", "load", file, "--apply", "--decimal", ",", "--list", ";", "--json"});
    QVERIFY2(applied.exitCode == 0, applied.err.constData());
    QCOMPARE(applied.json().value(QStringLiteral("table_points")).toInt(), 3);
    QCOMPARE(paramValue(b, 18), 10.0);
    QCOMPARE(paramValue(b, 6), 0.35);
    const QJsonArray points = cli(b, {"vmt", "read", "--json"}).json().value(QStringLiteral("points")).toArray();
    QCOMPARE(points.size(), 3);
    QCOMPARE(points.at(2).toObject().value(QStringLiteral("level")).toDouble(), 3.5);
    QCOMPARE(points.at(1).toObject().value(QStringLiteral("volume")).toDouble(), 250.0);
}

void TestCliSettingsFiles::dryRunSendsNothing()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.csv"));
    writeFile(file, kCsvHeader + "P18;0;20\r\n");
    Sim sim({"--device", "zr560@0"});
    const Result r = cli(sim, {"settings", "load", file, "--apply", "--dry-run", "--decimal", ",", "--list", ";"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("would apply 1 item(s) and write 1 command(s)"), r.out.constData());
    QCOMPARE(paramValue(sim, 18), 1.0);
}

void TestCliSettingsFiles::matchTable()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.csv"));
    writeFile(file, kCsvHeader + "P18;0;7\r\nP30;0;1\r\nP72;1;5\r\nP21;1;30\r\nP19;0;abc\r\n");
    Sim sim({"--device", "zr560@0"});
    Result r = cli(sim, {"settings", "load", file, "--decimal", ",", "--list", ";"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.startsWith("No.   File value       Device value     Status          Apply\n"));
    QVERIFY2(r.out.contains("P18   7                1                ok              yes\n"), r.out.constData());
    QVERIFY2(r.out.contains("P30   1                -                not found       no\n"), r.out.constData());
    QVERIFY(r.out.contains("P72   5 "));
    QVERIFY(r.out.contains("read-only       no\n"));
    QVERIFY(r.out.contains("P21   30               0                too high        no\n"));
    QVERIFY(r.out.contains("type mismatch   no\n"));
    QVERIFY(r.err.contains("does not match the device"));

    // Such a file is not applied as a whole.
    r = cli(sim, {"settings", "load", file, "--apply", "--decimal", ",", "--list", ";"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("name the items to apply with --items"), r.err.constData());

    // A point count named without its points refuses the whole set.
    writeFile(file, kCsvHeader + "P18;0;7\r\nP21;1;2\r\nP200;0;1\r\nP201;0;10\r\nP202;0;2\r\nP203;0;20\r\n");
    r = cli(sim, {"settings", "load", file, "--apply", "--items", "P18,P21", "--decimal", ",", "--list", ";"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("fail the apply check"), r.err.constData());
    QCOMPARE(paramValue(sim, 18), 1.0);
}

void TestCliSettingsFiles::failedMatchAppliesOnlyNamedItems_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("p18");
    QTest::newRow("nothing named") << QStringList{} << 2 << "name the items to apply with --items" << 1.0;
    QTest::newRow("a matching item") << QStringList{"--items", "P18"} << 0 << "" << 7.0;
    QTest::newRow("an item that did not match") << QStringList{"--items", "P18,P19"} << 2
                                                << "--items names items that do not apply: P19 (type mismatch)" << 1.0;
    QTest::newRow("an item not in the file") << QStringList{"--items", "p18,20"} << 2 << "P20 (not in the file)" << 1.0;
    QTest::newRow("not a number") << QStringList{"--items", "P1x"} << 2 << "--items takes parameter numbers" << 1.0;
}

// A file that does not match in every item is never applied wholesale: only the items the
// user names, and only when each of them matched.
void TestCliSettingsFiles::failedMatchAppliesOnlyNamedItems()
{
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    QFETCH(double, p18);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.csv"));
    writeFile(file, kCsvHeader + "P18;0;7\r\nP30;0;1\r\nP72;1;5\r\nP19;0;abc\r\nP06;0;0,31\r\n");
    Sim sim({"--device", "zr560@0"});
    const Result r = cli(sim, QStringList{"settings", "load", file, "--apply", "--decimal", ",", "--list", ";", "--json"}
                                  + extra);
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    if (exitCode == 0) {
        QCOMPARE(r.json().value(QStringLiteral("applied")).toInt(), 1);
    } else {
        QVERIFY2(r.json().value(QStringLiteral("error")).toString().contains(text), r.out.constData());
        QVERIFY2(QString::fromUtf8(r.err).contains(text), r.err.constData());
    }
    const QHash<int, double> after = paramValues(sim);
    QCOMPARE(after.value(18), p18);
    QCOMPARE(after.value(19), 0.0);
    QVERIFY(after.value(6) != 0.31); // matched, but not named
}

void TestCliSettingsFiles::checksum_data()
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
void TestCliSettingsFiles::checksum()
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
        QVERIFY(!QFile::exists(file));
        return;
    }
    QVERIFY(s.json().value(QStringLiteral("checksum")).toBool());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    QVERIFY2(QRegularExpression(QStringLiteral("<CRC_Checksum>[0-9A-F]{8}</CRC_Checksum>")).match(QString::fromUtf8(text)).hasMatch(),
             text.constData());
    Result check = cliAlone({"params", "check", file, "--json"});
    QVERIFY2(check.exitCode == 0, check.out.constData());
    QCOMPARE(check.json().value(QStringLiteral("checksum")).toString(), QStringLiteral("ok"));
    // One value changed by hand: the check finds it.
    text.replace("<Item ID=\"18\" Type=\"0\" Value=\"1\"/>", "<Item ID=\"18\" Type=\"0\" Value=\"2\"/>");
    writeFile(file, text);
    check = cliAlone({"params", "check", file, "--json"});
    QCOMPARE(check.exitCode, 3);
    QCOMPARE(check.json().value(QStringLiteral("checksum")).toString(), QStringLiteral("differs"));
    // Without the option the element stays empty.
    QVERIFY(cli(sim, {"settings", "save", file}).exitCode == 0);
    QVERIFY(readFile(file).contains("<CRC_Checksum></CRC_Checksum>"));
}

void TestCliSettingsFiles::otherSeparatorsLoadTheTable_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "csv";
    QTest::newRow("txt") << "txt";
}

// A file saved with a decimal comma and loaded where the point is the separator writes the
// same table into the device, not values around 1e-10.
void TestCliSettingsFiles::otherSeparatorsLoadTheTable()
{
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tank.") + format);
    {
        Sim a({"--device", "zr560@0"});
        QCOMPARE(cli(a, {"vmt", "write", "1:100.5", "2:250.25", "3.5:500"}).exitCode, 0);
        QCOMPARE(cli(a, {"settings", "save", file, "--decimal", ",", "--list", ";"}).exitCode, 0);
    }
    QVERIFY(readFile(file).contains("250,25"));
    Sim b({"--device", "zr560@0"});
    const Result r = cli(b, {"settings", "load", file, "--apply", "--decimal", ".", "--list", ",", "--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QJsonArray points = cli(b, {"vmt", "read", "--json"}).json().value(QStringLiteral("points")).toArray();
    QCOMPARE(points.size(), 3);
    QCOMPARE(points.at(0).toObject().value(QStringLiteral("volume")).toDouble(), 100.5);
    QCOMPARE(points.at(1).toObject().value(QStringLiteral("volume")).toDouble(), 250.25);
    QCOMPARE(points.at(2).toObject().value(QStringLiteral("level")).toDouble(), 3.5);
}

void TestCliSettingsFiles::checkRefusesTheWholeSet()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.csv"));
    writeFile(file, kCsvHeader + "P18;0;9\r\nP05;0;70000\r\n");
    Sim sim({"--device", "zr560@0"});
    const Result r = cli(sim, {"settings", "load", file, "--apply", "--decimal", ",", "--list", ";"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("The given height of the tank is not correct!"), r.err.constData());
    QVERIFY(r.err.contains("Nothing was written."));
    QCOMPARE(paramValue(sim, 18), 1.0);
    QCOMPARE(paramValue(sim, 5), 12.0);
}

void TestCliSettingsFiles::wrongInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    QTest::newRow("no file") << QStringList{"settings", "load"} << 2 << "needs one FILE";
    QTest::newRow("bad format") << QStringList{"settings", "save", "x", "--format", "doc"} << 2 << "--format is par, xml, csv or txt";
    QTest::newRow("dry run alone") << QStringList{"settings", "load", "x.par", "--dry-run"} << 2 << "--dry-run belongs to --apply";
    QTest::newRow("same separators") << QStringList{"settings", "load", "x.par", "--decimal", ";", "--list", ";"} << 2
                                     << "two different separators";
    QTest::newRow("missing file") << QStringList{"settings", "load", "/nonexistent/x.par"} << 3 << "no such file";
}

void TestCliSettingsFiles::wrongInput()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    Sim sim({"--device", "zr560@0"});
    const Result r = cli(sim, args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(r.err).contains(text), r.err.constData());
}

QTEST_GUILESS_MAIN(TestCliSettingsFiles)
#include "tst_cli_settings_files.moc"
