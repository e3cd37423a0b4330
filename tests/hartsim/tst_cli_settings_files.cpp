// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli settings save / load against the hartsim program on a pseudo-terminal: a
// ZR560's settings and table saved from one device and written to another, the match
// table, and refusals that leave the device as it was.
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Sim = testsupport::FastHartsim;
using Result = testsupport::ProgramResult;

// Runs the command-line program with this simulator's port appended, so each command reaches the
// test's own device.
Result cli(const Sim &sim, const QStringList &args)
{
    return testsupport::runProgram(testsupport::orvexCliProgram(), args + QStringList{"--port", sim.port});
}

// Runs the program without a port, for file-only commands such as params check.
Result cliAlone(const QStringList &args) { return testsupport::runProgram(testsupport::orvexCliProgram(), args); }

// Makes a full settings read for every call and returns the first value with that number. It
// returns -1 when the number is absent, so a missing parameter fails any comparison with a real
// value.
double paramValue(const Sim &sim, int number)
{
    const QJsonObject s = cli(sim, {"settings", "read", "--json"}).json();
    for (const QJsonValue &v : s.value(QStringLiteral("parameters")).toArray())
        if (v.toObject().value(QStringLiteral("number")).toInt() == number)
            return v.toObject().value(QStringLiteral("value")).toDouble();
    return -1;
}

// Returns the first entry of a load reply's "items" array with that number. It returns an empty
// object when there is none, whose fields then read as undefined, 0.0 or false.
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

// A configuration file of the older program for the device with the id.
QByteArray krfFile(qint64 deviceId, const QByteArray &body)
{
    // The header lines start with ";" and end in CRLF. The "Serial Number" line holds the id in
    // decimal, since QByteArray::number defaults to base 10. A device_id of hex "1A" is therefore
    // written as 26.
    return "; Sondrel configuration file - Corvane settings, keep unchanged\r\n;\r\n; Generated\r\n;\r\n"
           "; Serial Number : "
           + QByteArray::number(deviceId) + "\r\n" + body;
}

// The keys of such a file and the parameters they stand for.
const QList<QPair<QByteArray, int>> kKrfKeys = {
    {"TankHeight", 5},         {"DeadZone", 6},           {"TimeConstant", 18},       {"ProbeLength", 7},
    {"LengthUnit", 1},         {"VolumeUnit", 2},         {"New unit name", 3},       {"Conversion factor", 4},
    {"Current1Item", 11},      {"Curent1Range", 12},      {"ScaleI1Min", 16},         {"ScaleI1Max", 17},
    {"Error mode delay", 13},  {"Checksum", 74},          {"DetectionDelay", 8},      {"Address", 19},
    {"ProbeType", 40},         {"Offset", 45},            {"Application Type", 43},   {"EpsilonR", 49},
    {"Period of Measure", 46}, {"Electronic Offset", 44}, {"Electronic Offset Ref.", 50}, {"ElectroncsGK", 47},
    {"MechanicsGK", 48},       {"Ref Freq. Calib.", 42},  {"FrenchCommandNumber", 75}, {"GermanCommandNumber", 76},
    {"Nomenclature Number", 73}};

// The key lines of a configuration file holding what the device holds, but for the changes.
QByteArray krfBodyOfDevice(const Sim &sim, const QMap<int, QByteArray> &changes)
{
    // Numbers the device reports as strings are kept as their UTF-8 text. Other values are printed
    // with 'g' and nine significant digits, so 12 becomes "12" and 0.35 becomes "0.35".
    QMap<int, QByteArray> values;
    const QJsonObject s = cli(sim, {"settings", "read", "--json"}).json();
    for (const QJsonValue &v : s.value(QStringLiteral("parameters")).toArray()) {
        const QJsonValue value = v.toObject().value(QStringLiteral("value"));
        values.insert(v.toObject().value(QStringLiteral("number")).toInt(),
                      value.isString() ? value.toString().toUtf8() : QByteArray::number(value.toDouble(), 'g', 9));
    }
    QByteArray body;
    for (const auto &[key, number] : kKrfKeys)
        body += key + "=" + changes.value(number, values.value(number)) + "\r\n";
    return body;
}

qint64 deviceIdOf(const Sim &sim)
{
    // device_id comes back as a hexadecimal string and is parsed in base 16.
    const QString hex = cli(sim, {"identify", "--json"}).json().value(QStringLiteral("device_id")).toString();
    bool ok = false;
    const qint64 id = hex.toLongLong(&ok, 16);
    // Returns -1 when the string is no hexadecimal number, which the id > 0 check in krfImport
    // catches.
    return ok ? id : -1;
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
    void checkRefusesTheWholeSet();
    void wrongInput_data();
    void wrongInput();
    void krfImport();
    void krfOfAnotherDevice();
    void krfNotAConfigurationFile();
};

void TestCliSettingsFiles::saveOnOneLoadOnAnother_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("par") << "par";
    // A plain XML file carries no device identity: it loads all the same.
    QTest::newRow("xml") << "xml";
    QTest::newRow("csv") << "csv";
    QTest::newRow("txt") << "txt";
}

void TestCliSettingsFiles::saveOnOneLoadOnAnother()
{
    QFETCH(QString, format);
    QTemporaryDir dir;
    // The save is given a base name without an extension. --format picks the format, and the
    // reply's "file" must be the base plus "." plus that format.
    const QString base = dir.filePath(QStringLiteral("tank"));
    const QString file = base + QLatin1Char('.') + format;
    {
        Sim a({"--device", "zr560@0"});
        QCOMPARE(cli(a, {"vmt", "write", "1:100", "2:250", "3.5:500"}).exitCode, 0);
        // P18=10 and P6=0.35 differ from a fresh device (P18 reads 1.0 on device b), so the load
        // below has real changes to write.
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
    // A load without --apply is a preview: it reports matched, with file value 10 against device
    // value 1 for P18, and writes nothing.
    Result preview = cli(b, {"settings", "load", file, "--decimal", ",", "--list", ";", "--json"});
    QCOMPARE(preview.exitCode, 0);
    QVERIFY(preview.json().value(QStringLiteral("matched")).toBool());
    QCOMPARE(row(preview.json(), 18).value(QStringLiteral("file_value")).toDouble(), 10.0);
    QCOMPARE(row(preview.json(), 18).value(QStringLiteral("device_value")).toDouble(), 1.0);
    QCOMPARE(row(preview.json(), 18).value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    QCOMPARE(paramValue(b, 18), 1.0); // a preview writes nothing

    // With --apply, both settings and all three table points are written. The comma-decimal level
    // 3.5 of the third point must survive.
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
    // A one-row file that changes only P18, to 20.
    writeFile(file, kCsvHeader + "P18;0;20\r\n");
    Sim sim({"--device", "zr560@0"});
    // --dry-run with --apply counts one item and one command but sends none, so P18 stays 1.0.
    const Result r = cli(sim, {"settings", "load", file, "--apply", "--dry-run", "--decimal", ",", "--list", ";"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("would apply 1 item(s) and write 1 command(s)"), r.out.constData());
    QCOMPARE(paramValue(sim, 18), 1.0);
}

void TestCliSettingsFiles::matchTable()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.csv"));
    // Five rows with five different outcomes, which the expected lines below show: ok, not found,
    // read-only, too high and type mismatch.
    writeFile(file, kCsvHeader + "P18;0;7\r\nP30;0;1\r\nP72;1;5\r\nP21;1;30\r\nP19;0;abc\r\n");
    Sim sim({"--device", "zr560@0"});
    // Without --apply, a file that does not match still ends with exit code 2 after the table is
    // printed.
    Result r = cli(sim, {"settings", "load", file, "--decimal", ",", "--list", ";"});
    QCOMPARE(r.exitCode, 2);
    // Columns are padded to fixed widths of 6, 17, 17 and 16 characters before Apply. The exact
    // row strings below depend on those widths.
    QVERIFY(r.out.startsWith("No.   File value       Device value     Status          Apply\n"));
    QVERIFY2(r.out.contains("P18   7                1                ok              yes\n"), r.out.constData());
    QVERIFY2(r.out.contains("P30   1                -                not found       no\n"), r.out.constData());
    // P72's device value is not pinned down, so only the start of its row and the end of a
    // read-only row are checked.
    QVERIFY(r.out.contains("P72   5 "));
    QVERIFY(r.out.contains("read-only       no\n"));
    // The file's 30 for P21 is reported as too high while the device holds 0.
    QVERIFY(r.out.contains("P21   30               0                too high        no\n"));
    QVERIFY(r.out.contains("type mismatch   no\n"));
    QVERIFY(r.err.contains("does not match the device"));

    // Such a file is not applied as a whole.
    r = cli(sim, {"settings", "load", file, "--apply", "--decimal", ",", "--list", ";"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("name the items to apply with --items"), r.err.constData());

    // A point count named without its points refuses the whole set.
    writeFile(file, kCsvHeader + "P18;0;7\r\nP21;1;2\r\nP200;0;1\r\nP201;0;10\r\nP202;0;2\r\nP203;0;20\r\n");
    // The point rows are left out of --items, and the whole set then fails the apply check. So
    // P18, which would be fine alone, stays 1.0 as well.
    r = cli(sim, {"settings", "load", file, "--apply", "--items", "P18,P21", "--decimal", ",", "--list", ";"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("fail the apply check"), r.err.constData());
    QCOMPARE(paramValue(sim, 18), 1.0);
}

void TestCliSettingsFiles::checkRefusesTheWholeSet()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.csv"));
    // P05=70000 is rejected by the tank-height check. P18=9 in the same file is not written
    // either.
    writeFile(file, kCsvHeader + "P18;0;9\r\nP05;0;70000\r\n");
    Sim sim({"--device", "zr560@0"});
    const Result r = cli(sim, {"settings", "load", file, "--apply", "--decimal", ",", "--list", ";"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("The given height of the tank is not correct!"), r.err.constData());
    QVERIFY(r.err.contains("Nothing was written."));
    QCOMPARE(paramValue(sim, 18), 1.0);
    // P5 keeps the fresh device's 12.0, so the refused set wrote neither of its rows.
    QCOMPARE(paramValue(sim, 5), 12.0);
}

void TestCliSettingsFiles::wrongInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    // Exit code 2 marks argument errors, and 3 marks a missing file or folder. The x.par rows give
    // 2 although x.par does not exist, so argument checks come before the file is opened.
    QTest::newRow("no file") << QStringList{"settings", "load"} << 2 << "needs one FILE";
    QTest::newRow("bad format") << QStringList{"settings", "save", "x", "--format", "doc"} << 2 << "--format is par, xml, csv or txt";
    QTest::newRow("dry run alone") << QStringList{"settings", "load", "x.par", "--dry-run"} << 2 << "--dry-run belongs to --apply";
    QTest::newRow("same separators") << QStringList{"settings", "load", "x.par", "--decimal", ";", "--list", ";"} << 2
                                     << "two different separators";
    // A .krf file is imported whole, so naming items with it is refused.
    QTest::newRow("items with a krf file") << QStringList{"settings", "load", "x.krf", "--apply", "--items", "P5"} << 2
                                           << "a .krf file is imported whole";
    // --any-device applies only to .krf files, so it is refused with a .par file.
    QTest::newRow("any device with a parameter file") << QStringList{"settings", "load", "x.par", "--any-device"} << 2
                                                      << "--any-device belongs to .krf files";
    QTest::newRow("missing file") << QStringList{"settings", "load", "/nonexistent/x.par"} << 3 << "no such file";
    QTest::newRow("save into a missing folder") << QStringList{"settings", "save", "/nonexistent/x.par"} << 3
                                                << "the folder /nonexistent does not exist";
}

void TestCliSettingsFiles::wrongInput()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    // Each row gets a running simulator and its port, even where the command is refused before
    // reaching the device.
    Sim sim({"--device", "zr560@0"});
    const Result r = cli(sim, args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(r.err).contains(text), r.err.constData());
}

void TestCliSettingsFiles::krfImport()
{
    QTemporaryDir dir;
    // The upper-case ".KRF" extension must still be handled as a .krf import.
    const QString file = dir.filePath(QStringLiteral("old.KRF"));
    Sim sim({"--device", "zr560@0"});
    const qint64 id = deviceIdOf(sim);
    // Guards against the -1 that deviceIdOf returns when parsing fails. The file's serial number
    // then matches this device.
    QVERIFY(id > 0);
    // Only P5 (12.5) and P18 (7) differ from the device. A two-point table is appended in the
    // PointsNumber, LevelN and VolumeN keys.
    writeFile(file, krfFile(id, krfBodyOfDevice(sim, {{5, "12.5"}, {18, "7"}})
                                    + "PointsNumber=2\r\nLevel1=1\r\nVolume1=10\r\nLevel2=3\r\nVolume2=40\r\n"));
    // Without --apply: what would change, and nothing sent.
    Result r = cli(sim, {"settings", "load", file, "--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QJsonObject preview = r.json();
    QCOMPARE(row(preview, 5).value(QStringLiteral("file_value")).toDouble(), 12.5);
    // In the preview, the device's value for parameter 5 is the string "12", while the file's
    // value is the number 12.5.
    QCOMPARE(row(preview, 5).value(QStringLiteral("device_value")).toString(), QStringLiteral("12"));
    QVERIFY(row(preview, 5).value(QStringLiteral("write")).toBool());
    QVERIFY(row(preview, 18).value(QStringLiteral("write")).toBool());
    // P6 is copied from the device unchanged, so it is not marked for writing.
    QVERIFY(!row(preview, 6).value(QStringLiteral("write")).toBool());
    QCOMPARE(preview.value(QStringLiteral("table_points")).toInt(), 2);
    QVERIFY(preview.value(QStringLiteral("table_changes")).toBool());
    // The preview left parameter 5 at 12.0, so nothing was sent.
    QCOMPARE(paramValue(sim, 5), 12.0);

    r = cli(sim, {"settings", "load", file, "--apply", "--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(paramValue(sim, 5), 12.5);
    QCOMPARE(paramValue(sim, 18), 7.0);
    const QJsonArray points = cli(sim, {"vmt", "read", "--json"}).json().value(QStringLiteral("points")).toArray();
    QCOMPARE(points.size(), 2);
    QCOMPARE(points.at(1).toObject().value(QStringLiteral("volume")).toDouble(), 40.0);

    // The device holds it all now: the same file writes nothing.
    r = cli(sim, {"settings", "load", file, "--apply"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("the device holds every item of the file already"), r.out.constData());
    QVERIFY(r.out.contains("; the table stays"));
}

void TestCliSettingsFiles::krfOfAnotherDevice()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.krf"));
    Sim sim({"--device", "zr560@0"});
    const qint64 id = deviceIdOf(sim);
    // The serial number is this device's id plus one, so the load must refuse until --any-device
    // is given.
    writeFile(file, krfFile(id + 1, krfBodyOfDevice(sim, {{18, "7"}})));
    Result r = cli(sim, {"settings", "load", file, "--apply"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("do not match") && r.err.contains("--any-device"), r.err.constData());
    QCOMPARE(paramValue(sim, 18), 1.0);
    r = cli(sim, {"settings", "load", file, "--apply", "--any-device"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(paramValue(sim, 18), 7.0);
}

void TestCliSettingsFiles::krfNotAConfigurationFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.krf"));
    Sim sim({"--device", "zr560@0"});
    // A file with no header lines is not taken as a configuration file, so nothing is loaded and
    // the exit code is 3.
    writeFile(file, "TankHeight=9.5\r\n");
    Result r = cli(sim, {"settings", "load", file, "--apply"});
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains("Nothing was loaded"), r.err.constData());
    // A value that is no number fails the import as a whole.
    writeFile(file, krfFile(deviceIdOf(sim), "TankHeight=9,5x\r\n" + krfBodyOfDevice(sim, {{18, "7"}})));
    r = cli(sim, {"settings", "load", file, "--apply"});
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains("TankHeight"), r.err.constData());
    QCOMPARE(paramValue(sim, 18), 1.0);
    // A missing .krf file gives exit code 3 and "no such file", even without --apply.
    r = cli(sim, {"settings", "load", dir.filePath(QStringLiteral("none.krf"))});
    QCOMPARE(r.exitCode, 3);
    QVERIFY(r.err.contains("no such file"));
}

QTEST_GUILESS_MAIN(TestCliSettingsFiles)
#include "tst_cli_settings_files.moc"
