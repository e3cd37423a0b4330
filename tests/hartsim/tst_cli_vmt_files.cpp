// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli vmt save, load and check: a ZR560's table saved from the hartsim program in
// each format and separator pair, loaded back into the device, another device's file, a
// faulty file and a table that fails its check refused, and files checked without a device.
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Sim = testsupport::FastHartsim;
using Result = testsupport::ProgramResult;

// Every command in this file goes through here, with the same 60000 passed as runProgram's third
// argument.
Result cli(const QStringList &args) { return testsupport::runProgram(testsupport::orvexCliProgram(), args, 60000); }

Result onDevice(const Sim &sim, const QStringList &args)
{
    // Prefixes "vmt" and appends the simulator's port and "--address 0". This matches the "@0" in
    // each simulator's --device argument.
    return cli(QStringList{QStringLiteral("vmt")} + args + QStringList{"--port", sim.port, "--address", "0"});
}

// The table the device holds, as "level volume" pairs.
QStringList deviceTable(const Sim &sim)
{
    // Each point becomes "level volume" through QString::arg on the two doubles, so a volume of
    // 10.0 prints as "10". An empty table gives an empty list.
    const Result r = onDevice(sim, {QStringLiteral("read"), QStringLiteral("--json")});
    QStringList points;
    for (const QJsonValue &p : r.json().value(QStringLiteral("points")).toArray())
        points << QStringLiteral("%1 %2").arg(p[QStringLiteral("level")].toDouble()).arg(p[QStringLiteral("volume")].toDouble());
    return points;
}

QString text(const QByteArray &b) { return QString::fromUtf8(b); }

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    // Truncate matters because the temporary folder is shared by all slots, and a shorter file
    // must not keep the tail of an earlier one.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestCliVmtFiles : public QObject {
    Q_OBJECT
private:
    // One temporary folder lives as long as the test object, so every slot and data row writes
    // into it and reuses file names.
    QTemporaryDir dir;
    QString path(const QString &n) const { return dir.filePath(n); }

private slots:
    // A table file saved from a device names it as the device's parameter file does: tag,
    // descriptor, message and the device's date, so files of ten tanks tell themselves apart.
    void tableFileNamesTheDevice()
    {
        Sim sim({QStringLiteral("--device"), QStringLiteral("zr560@0")});
        const QStringList port{"--port", sim.port};
        // Sets tag, descriptor, date and message through the top-level write command, with the
        // port but no --address.
        for (const QStringList &w : {QStringList{"tag", "TANK-07"}, QStringList{"descriptor", "DIESEL NORTH"},
                                     QStringList{"date", "2025-03-04"}, QStringList{"message", "FILLED 2025"}}) {
            const Result r = cli(QStringList{"write"} + w + port);
            QVERIFY2(r.exitCode == 0, r.err.constData());
        }
        QCOMPARE(onDevice(sim, {"write", "1:10", "2:20"}).exitCode, 0);
        const QStringList seps{"--decimal", ".", "--list", ";"};
        Result r = onDevice(sim, QStringList{"save", path("id.lin")} + seps);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        r = cli(QStringList{"settings", "save", path("id.par")} + seps + port);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // Takes the bytes from "<DeviceDatas>" up to, but not including, its closing tag. It
        // returns an empty array when either tag is missing or out of order.
        const auto deviceDatas = [](const QByteArray &file) {
            const qsizetype a = file.indexOf("<DeviceDatas>"), b = file.indexOf("</DeviceDatas>");
            return a >= 0 && b > a ? file.mid(a, b - a) : QByteArray();
        };
        const QByteArray lin = deviceDatas(readFile(path("id.lin")));
        QVERIFY2(lin.contains("<Tag>TANK-07</Tag>"), lin.constData());
        QVERIFY2(lin.contains("<Descriptor>DIESEL NORTH</Descriptor>"), lin.constData());
        QVERIFY2(lin.contains("<Messages>FILLED 2025</Messages>"), lin.constData());
        // The device's date (in the locale's date format), not the day of the save.
        QVERIFY2(lin.contains("25</Date>"), lin.constData());
        // The table file and the parameter file saved from the same device must carry identical
        // device blocks, byte for byte.
        QCOMPARE(lin, deviceDatas(readFile(path("id.par"))));
        r = cli({"vmt", "check", path("id.lin"), "--json"});
        // vmt check reads the tag back from the file alone, without a port.
        QCOMPARE(r.json().value(QStringLiteral("device")).toObject().value(QStringLiteral("tag")).toString(),
                 QStringLiteral("TANK-07"));
    }
    // A table text saved under other separators names --decimal and --list when it does
    // not read, and reads with them.
    void otherSeparatorsNamed()
    {
        const QString file = path(QStringLiteral("de.csv"));
        // A table text with comma decimals and semicolon lists, two points long.
        writeFile(file, "Source [m];Output [m3]\r\n1,50;10,00\r\n2,00;20,00\r\n");
        // With the wrong pair, the check exits with 3, and its JSON hint names the pair that reads
        // the file.
        Result r = cli({"vmt", "check", file, "--decimal", ".", "--list", ",", "--json"});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.json().value(QStringLiteral("hint")).toString().contains(QLatin1String("--decimal , --list ;")),
                 r.out.constData());
        r = cli({"vmt", "check", file, "--decimal", ".", "--list", ","});
        // Without --json, the same hint goes to stderr as plain text.
        QVERIFY2(r.err.contains("loads with --decimal and --list"), r.err.constData());
        r = cli({"vmt", "check", file, "--decimal", ",", "--list", ";", "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json().value(QStringLiteral("count")).toInt(), 2);
        // Once the right pair is given, both points read and no hint appears.
        QVERIFY(!r.json().contains(QStringLiteral("hint")));
    }
    void saveAndLoadBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("format");
        // Two separator pairs times three file names make six rows. The extension alone decides
        // which format the save reports.
        for (const auto &[label, dec, list] : {std::tuple{"comma", ",", ";"}, std::tuple{"point", ".", ","}}) {
            QTest::addRow("table file, %s", label) << "t.lin" << dec << list << "table file";
            QTest::addRow("plain xml, %s", label) << "t.xml" << dec << list << "plain XML";
            QTest::addRow("table text, %s", label) << "t.csv" << dec << list << "table text";
        }
    }
    void saveAndLoadBack()
    {
        QFETCH(QString, name);
        QFETCH(QString, decimal);
        QFETCH(QString, list);
        QFETCH(QString, format);
        Sim sim({QStringLiteral("--device"), QStringLiteral("zr560@0")});
        QVERIFY(!sim.port.isEmpty());
        // Unlike the older text format below, these formats keep the 0:0 point through save and
        // load.
        const QStringList table{"0 0", "1000.5 10.25", "2000 25", "3500 30.1"};
        Result r = onDevice(sim, {"write", "0:0", "1000.5:10.25", "2000:25", "3500:30.1"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QString file = path(name);
        const QStringList seps{"--decimal", decimal, "--list", list};
        r = onDevice(sim, QStringList{"save", file, "--json"} + seps);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.json().value(QStringLiteral("points")).toInt(), 4);
        QCOMPARE(r.json().value(QStringLiteral("format")).toString(), format);

        r = cli(QStringList{"vmt", "check", file} + seps);
        QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
        QVERIFY(text(r.out).contains(QStringLiteral("format: ") + format));
        QVERIFY(text(r.out).contains(QStringLiteral("check: ok")));

        // The device is cleared first, so the final comparison proves that load --write wrote all
        // four points.
        QCOMPARE(onDevice(sim, {"write", "--clear"}).exitCode, 0);
        QCOMPARE(deviceTable(sim), QStringList{});
        // Without --write the device keeps its table.
        r = onDevice(sim, QStringList{"load", file} + seps);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(text(r.out).contains(QStringLiteral("size: 4")));
        QCOMPARE(deviceTable(sim), QStringList{});
        r = onDevice(sim, QStringList{"load", file, "--write"} + seps);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(deviceTable(sim), table);
    }

    void checksum()
    {
        Sim sim({QStringLiteral("--device"), QStringLiteral("zr560@0")});
        QVERIFY(!sim.port.isEmpty());
        QCOMPARE(onDevice(sim, {"write", "1:10", "2:20"}).exitCode, 0);
        const QString file = path(QStringLiteral("crc.lin"));
        QCOMPARE(onDevice(sim, {"save", file, "--checksum", "--decimal", ".", "--list", ";"}).exitCode, 0);
        Result r = cli({"vmt", "check", file, "--json", "--decimal", ".", "--list", ";"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json().value(QStringLiteral("checksum")).toString(), QStringLiteral("ok"));
        QCOMPARE(r.json().value(QStringLiteral("device")).toObject().value(QStringLiteral("type_id")).toInt(), 236);

        // A value changed after saving: the check and a write refuse it.
        QByteArray bytes = readFile(file);
        // The edit assumes the second point was saved as OutputValue="20". Changing it to 21
        // leaves the stored checksum stale.
        QVERIFY(bytes.contains("OutputValue=\"20\""));
        bytes.replace("OutputValue=\"20\"", "OutputValue=\"21\"");
        writeFile(file, bytes);
        r = cli({"vmt", "check", file, "--json", "--decimal", ".", "--list", ";"});
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.json().value(QStringLiteral("checksum")).toString(), QStringLiteral("differs"));
        // codes must be exactly a one-element array holding -1000.
        QCOMPARE(r.json().value(QStringLiteral("codes")).toArray(), QJsonArray{-1000});
        // The table is cleared before the refused write, so an empty table afterwards shows
        // nothing went out.
        QCOMPARE(onDevice(sim, {"write", "--clear"}).exitCode, 0);
        r = onDevice(sim, {"load", file, "--write", "--decimal", ".", "--list", ";"});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(text(r.err).contains(QStringLiteral("the checksum differs")), r.err.constData());
        QCOMPARE(deviceTable(sim), QStringList{});
    }

    void refusedLoads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // A table file whose device data differs from the simulated device's, so a load without
        // --any-device refuses it.
        const QByteArray header =
            "<?xml version=\"1.0\"?><VMT_Settings_File><Header><Version>2.0.0.0</Version>"
            "<DeviceDatas><FactoryInfo FactoryID=\"151\"/><TypeInfo TypeID=\"100\"/></DeviceDatas>"
            "<Record_Number>2</Record_Number></Header><VMT_Data>"
            "<Item ID=\"1\" InputValue=\"1\" OutputValue=\"10\"/><Item ID=\"2\" InputValue=\"2\" OutputValue=\"20\"/>"
            "</VMT_Data></VMT_Settings_File>";
        QTest::newRow("another device") << header << QStringList{} << 2 << QStringLiteral("--any-device loads it anyway");
        // With --any-device, the file's two points replace the device's, as the expected table
        // below shows.
        QTest::newRow("another device, taken") << header << QStringList{"--any-device"} << 0 << QString();
        // The volume falls from 20 to 10, so the table's check fails, with exit code 2 and
        // "Nothing was written."
        QByteArray falling = "Source [m];Output [cum]\r\n1;20\r\n2;10\r\n";
        QTest::newRow("check fails") << falling << QStringList{} << 2
                                     << QStringLiteral("point 2: its volume is not above the volume of the point before. "
                                                       "Nothing was written.");
        // 21 rows are refused as a faulty file, with exit code 3, unlike a failed check.
        QByteArray many = "Source [m];Output [cum]\r\n";
        for (int i = 1; i <= 21; ++i)
            many += QByteArray::number(i) + ";" + QByteArray::number(i * 10) + "\r\n";
        QTest::newRow("21 points") << many << QStringList{} << 3 << QStringLiteral("is faulty. Nothing was written.");
        QTest::newRow("not a table") << QByteArray("hello") << QStringList{} << 3
                                     << QStringLiteral("the file format is unknown; the table was not changed");
    }
    void refusedLoads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, extra);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        Sim sim({QStringLiteral("--device"), QStringLiteral("zr560@0")});
        QVERIFY(!sim.port.isEmpty());
        // The device starts with 5:50 and 6:60, which every refused row must leave in place.
        QCOMPARE(onDevice(sim, {"write", "5:50", "6:60"}).exitCode, 0);
        // Files starting with "Source" are named .csv and the XML ones .lin, so the extension
        // agrees with the content.
        const QString file = path(bytes.startsWith("Source") ? QStringLiteral("r.csv") : QStringLiteral("r.lin"));
        writeFile(file, bytes);
        const Result r = onDevice(sim, QStringList{"load", file, "--write", "--decimal", ".", "--list", ";"} + extra);
        QVERIFY2(r.exitCode == exitCode, (r.out + r.err).constData());
        QVERIFY2(text(r.err).contains(message), r.err.constData());
        const QStringList expected = exitCode == 0 ? QStringList{"1 10", "2 20"} : QStringList{"5 50", "6 60"};
        QCOMPARE(deviceTable(sim), expected);
    }

    // Shown without --write, a faulty file still says so in its exit code.
    void faultyFileShownIsNoSuccess()
    {
        Sim sim({QStringLiteral("--device"), QStringLiteral("zr560@0")});
        QVERIFY(!sim.port.isEmpty());
        QCOMPARE(onDevice(sim, {"write", "5:50", "6:60"}).exitCode, 0);
        QByteArray many = "Source [m];Output [cum]\r\n";
        for (int i = 1; i <= 21; ++i)
            many += QByteArray::number(i) + ";" + QByteArray::number(i * 10) + "\r\n";
        const QString file = path(QStringLiteral("many.csv"));
        writeFile(file, many);
        // Without --write, nothing is written, but the faulty 21-point file still ends with exit
        // code 3.
        const Result r = onDevice(sim, {"load", file, "--decimal", ".", "--list", ";"});
        QVERIFY2(r.exitCode == 3, (r.out + r.err).constData());
        QVERIFY2(text(r.err).contains(QStringLiteral("is faulty (")), r.err.constData());
        QCOMPARE(deviceTable(sim), QStringList({"5 50", "6 60"}));
    }

    // The older files' zero pairs are points without values: load --write leaves them out
    // wherever they stand, and check judges the same points.
    void emptyPointsLeftOut_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QStringList>("sent"); // empty: refused, the device keeps its table
        QTest::addColumn<QString>("check");    // the check's line, places as the file has them
        QTest::newRow("between") << QByteArray("1 10\r\n0 0\r\n2 20\r\n") << QStringList{"1 10", "2 20"}
                                 << "check: ok";
        QTest::newRow("at the end") << QByteArray("1 10\r\n2 20\r\n0 0\r\n0 0\r\n") << QStringList{"1 10", "2 20"}
                                    << "check: ok";
        QTest::newRow("first") << QByteArray("0 0\r\n1 10\r\n2 20\r\n") << QStringList{"1 10", "2 20"}
                               << "check: ok";
        // With every pair empty, no point remains, so check refuses the file and the load sends
        // nothing.
        QTest::newRow("all empty") << QByteArray("0 0\r\n0 0\r\n") << QStringList{}
                                   << "check: the table has no point with values";
        // Once the empty pair is dropped, level 0.5 follows level 1, so the check fails. It
        // numbers the point 3, its place in the file.
        QTest::newRow("falling after an empty point")
            << QByteArray("1 10\r\n0 0\r\n0.5 20\r\n") << QStringList{}
            << "check: point 3: its level is not above the level of the point before";
    }
    void emptyPointsLeftOut()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QStringList, sent);
        QFETCH(QString, check);
        const QString file = path(QStringLiteral("empty.lin"));
        // The older-text header line comes first, and each row is a space-separated "level volume"
        // pair.
        writeFile(file, QByteArray(";Orvex Linarisation table\r\n") + lines);
        const Result c = cli({"vmt", "check", file, "--decimal", ".", "--list", ";"});
        // Refused rows give exit code 3 from check but 2 from load, as the next check shows.
        QVERIFY2(c.exitCode == (sent.isEmpty() ? 3 : 0), (c.out + c.err).constData());
        QVERIFY2(text(c.out).split(QLatin1Char('\n')).contains(check), c.out.constData());

        // --trace makes the simulator log each command it receives to its stderr, which is counted
        // below.
        Sim sim({QStringLiteral("--device"), QStringLiteral("zr560@0"), QStringLiteral("--trace")});
        QVERIFY(!sim.port.isEmpty());
        QCOMPARE(onDevice(sim, {"write", "5:50", "6:60"}).exitCode, 0);
        const Result r = onDevice(sim, {"load", file, "--write", "--decimal", ".", "--list", ";"});
        QVERIFY2(r.exitCode == (sent.isEmpty() ? 2 : 0), (r.out + r.err).constData());
        QVERIFY2(sent.isEmpty() == text(r.err).contains(QStringLiteral("Nothing was written.")), r.err.constData());
        const QStringList kept{"5 50", "6 60"};
        QCOMPARE(deviceTable(sim), sent.isEmpty() ? kept : sent);
        // The simulator is stopped and awaited, so its whole stderr can be read.
        sim.process.terminate();
        QVERIFY(sim.process.waitForFinished(30000));
        const QString trace = QString::fromLocal8Bit(sim.process.readAllStandardError());
        // The first write's two points, then the loaded points only.
        QCOMPARE(int(trace.count(QLatin1String(" cmd 141 "))), 2 + int(sent.size()));
    }

    void checkFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lines");
        // The first point (0 0) is empty and shown as dashes. The columns are right-aligned to
        // widths 5, 14 and 14. The last row has no line ending and is still read.
        QTest::newRow("older text") << "o.lin" << QByteArray(";Orvex Linarisation table\r\n0 0\r\n1.5 10\r\n2 25") << 0
                                    << QStringList{"format: older text", "points: 3", "    1             -             -",
                                                   "    3             2            25", "check: ok"};
        // A lone point with level 0 is refused, even though its volume is 5.
        QTest::newRow("older text, one point") << "o1.lin" << QByteArray(";Orvex Linarisation table\r\n0 5\r\n") << 3
                                               << QStringList{"check: point 1: a single point needs a level and a "
                                                              "volume other than 0"};
        // An empty .csv file reads as zero points, shows "check: -" and exits with 3.
        QTest::newRow("empty csv") << "e.csv" << QByteArray() << 3 << QStringList{"points: 0", "check: -"};
        // Neither the .dat extension nor the content is recognised, so the format is reported as
        // unknown.
        QTest::newRow("unknown") << "u.dat" << QByteArray("hello") << 3 << QStringList{"format: unknown"};
    }
    void checkFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        writeFile(path(name), bytes);
        const Result r = cli({"vmt", "check", path(name), "--decimal", ".", "--list", ";"});
        QVERIFY2(r.exitCode == exitCode, (r.out + r.err).constData());
        for (const QString &l : lines)
            QVERIFY2(text(r.out).split(QLatin1Char('\n')).contains(l), qPrintable(text(r.out) + QStringLiteral("\n---") + l));
    }

    void wrongInput_data()
    {
        QTest::addColumn<QStringList>("args");
        // Every row must be refused with exit code 2 and an error prefixed "orvex-cli vmt: ",
        // before any file or port is used.
        QTest::newRow("check without file") << QStringList{"vmt", "check"};
        QTest::newRow("check with two files") << QStringList{"vmt", "check", "a", "b"};
        QTest::newRow("unknown option") << QStringList{"vmt", "check", "a", "--frob"};
        QTest::newRow("same separators") << QStringList{"vmt", "check", "a", "--decimal", ",", "--list", ","};
        // A separator must be a single character, so ".." is refused.
        QTest::newRow("separator too long") << QStringList{"vmt", "check", "a", "--decimal", ".."};
        QTest::newRow("save without port") << QStringList{"vmt", "save", "a.lin"};
        // The port is /dev/null, but the missing FILE is refused first.
        QTest::newRow("load without file") << QStringList{"vmt", "load", "--port", "/dev/null"};
    }
    void wrongInput()
    {
        QFETCH(QStringList, args);
        const Result r = cli(args);
        QVERIFY2(r.exitCode == 2, (r.out + r.err).constData());
        QVERIFY(r.err.startsWith("orvex-cli vmt: "));
    }
};

QTEST_GUILESS_MAIN(TestCliVmtFiles)
#include "tst_cli_vmt_files.moc"
