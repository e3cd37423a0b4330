// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli qor against hartsim's model of the maker's other transmitters on a
// pseudo-terminal: parameters read and written through the remote session and its BCD
// password, the manual menu that locks remote work, and the one remote-mode cancel after a
// batch that failed inside the session.
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Sim = testsupport::FastHartsim;
using Result = testsupport::ProgramResult;

// Starts orvex-cli directly and appends --port with the simulator's path to every call. It writes
// input to stdin and then closes it, so a --password-stdin reader sees the end of input. If the
// start takes over 10 s, the run over 60 s, or the process crashes, it returns a default Result
// without reading any output.
Result cli(const Sim &sim, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(testsupport::orvexCliProgram(), args + QStringList{"--port", sim.port});
    Result r;
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Stops hartsim, waits up to 30 s, and returns everything it wrote to stderr. With --trace this is
// where the "cmd N data [...]" lines are searched. The simulator cannot be used after this call.
QString traceOf(Sim &sim)
{
    sim.process.terminate();
    sim.process.waitForFinished(30000);
    return QString::fromLocal8Bit(sim.process.readAllStandardError());
}

} // namespace

class TestCliQor : public QObject {
    Q_OBJECT
private slots:
    void paramsReadListsTheParameters();
    void paramsWriteThroughTheRemoteSession();
    void wrongPasswordWritesNothing();
    void manualMenuLocksRemoteWork();
    void remoteEnterAndExit();
    void notAMakersTransmitter();
    void detectListsThemOnlyWhenAsked();
    void tableWrittenClosedAndReadBack();
    void settingsFileSavedAndLoadedBack_data();
    void settingsFileSavedAndLoadedBack();
    void settingsLoadWithAWrongPasswordSaysWhatWasNotTaken();
};

// The text listing has 100 lines. "5-7,10" expands to 5, 6, 7 and 10, so the JSON list has four
// entries and the fourth is number 10 with 12000. Parameter 100 is out of range and exits 2.
void TestCliQor::paramsReadListsTheParameters()
{
    Sim sim({"--device", "qorgeneric@0"});
    Result r = cli(sim, {"qor", "params", "read"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 100);
    QVERIFY2(lines.contains(QStringLiteral("P06  10000  mm")), r.out.constData());
    r = cli(sim, {"qor", "params", "read", "--params", "5-7,10", "--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QJsonArray list = r.json().value(QStringLiteral("parameters")).toArray();
    QCOMPARE(list.size(), 4);
    QCOMPARE(list.at(3).toObject().value(QStringLiteral("number")).toInt(), 10);
    QCOMPARE(list.at(3).toObject().value(QStringLiteral("value")).toDouble(), 12000.0);
    r = cli(sim, {"qor", "params", "read", "--params", "100"});
    QCOMPARE(r.exitCode, 2);
}

void TestCliQor::paramsWriteThroughTheRemoteSession()
{
    Sim sim({"--device", "qorgeneric@0:password=1234", "--trace"});
    // Parameters are written both as "P05" and as a bare "7". The password 1234 is given on stdin.
    const Result r = cli(sim, {"qor", "params", "write", "P05=2.5", "7=10", "--password-stdin"}, "1234\n");
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.out.contains("P05  2.5"), r.out.constData());
    const QString trace = traceOf(sim);
    // The password's digits go out as the byte pairs 12 34 in command 130. The trace must hold
    // that command once with a last byte of 01 and once with 00, plus the command 132 write of
    // P05.
    QVERIFY2(trace.contains(QLatin1String("cmd 130 data [12 34 01]")), qPrintable(trace));
    QVERIFY2(trace.contains(QLatin1String("cmd 132 data [05 40 20 00 00]")), qPrintable(trace));
    QVERIFY2(trace.contains(QLatin1String("cmd 130 data [12 34 00]")), qPrintable(trace));
}

void TestCliQor::wrongPasswordWritesNothing()
{
    Sim sim({"--device", "qorgeneric@0:password=1234"});
    // The device refuses a wrong password with exit 1, and the follow-up read proves P05 is still
    // 0.0. A five-digit password is wrong input, exit 2.
    Result r = cli(sim, {"qor", "params", "write", "P05=2.5", "--password-stdin"}, "1111\n");
    QCOMPARE(r.exitCode, 1);
    r = cli(sim, {"qor", "params", "read", "--params", "5", "--json"});
    QCOMPARE(r.json().value(QStringLiteral("parameters")).toArray().at(0).toObject().value(QStringLiteral("value")).toDouble(),
             0.0);
    r = cli(sim, {"qor", "params", "write", "P05=2.5", "--password-stdin"}, "12345\n");
    QCOMPARE(r.exitCode, 2);
}

// While the manual menu is on, the read fails with exit 1 and names the menu on stderr. The trace
// shows command 131 exactly once.
void TestCliQor::manualMenuLocksRemoteWork()
{
    Sim sim({"--device", "qorgeneric@0:manual=on", "--trace"});
    const Result r = cli(sim, {"qor", "params", "read", "--params", "5"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("manual menu"), r.err.constData());
    const QString trace = traceOf(sim);
    QCOMPARE(int(trace.count(QLatin1String(" cmd 131 "))), 1); // nothing after the locked answer
}

void TestCliQor::remoteEnterAndExit()
{
    // The password 42 travels as 00 42 in command 130. JSON reports remote_mode true after enter
    // and false after exit. The password 41 is refused with exit 1.
    Sim sim({"--device", "qorgeneric@0:password=42", "--trace"});
    Result r = cli(sim, {"qor", "remote", "enter", "--json"}, "42\n");
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY(r.json().value(QStringLiteral("remote_mode")).toBool());
    r = cli(sim, {"qor", "remote", "exit", "--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY(!r.json().value(QStringLiteral("remote_mode")).toBool());
    r = cli(sim, {"qor", "remote", "enter"}, "41\n");
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("refused the password"), r.err.constData());
    const QString trace = traceOf(sim);
    QVERIFY2(trace.contains(QLatin1String("cmd 130 data [00 42 01]")), qPrintable(trace));
}

void TestCliQor::notAMakersTransmitter()
{
    // The qor verbs refuse a ZR560 with exit 1 and say it is not one of the maker's other
    // transmitters.
    Sim sim({"--device", "zr560@0"});
    const Result r = cli(sim, {"qor", "params", "read", "--params", "5"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("not one of the maker's other transmitters"), r.err.constData());
}

// detect lists the ZR560 alone unless --maker-generic is given; the qor verbs serve the
// transmitter either way.
void TestCliQor::detectListsThemOnlyWhenAsked()
{
    // This uses a qorgeneric at address 0 and a ZR560 at address 1. detect always returns both
    // devices. The first device's "supported" follows --maker-generic, and "listed" is 1 without
    // the flag and 2 with it.
    Sim sim({"--device", "qorgeneric@0", "--device", "zr560@1"});
    for (const bool asked : {false, true}) {
        QStringList args{"detect", "--to", "1", "--json"};
        if (asked)
            args << "--maker-generic";
        const Result r = cli(sim, args);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonObject obj = r.json();
        const QJsonArray devices = obj.value(QStringLiteral("devices")).toArray();
        QCOMPARE(devices.size(), 2);
        const QJsonObject qor = devices.at(0).toObject();
        QCOMPARE(qor.value(QStringLiteral("manufacturer")).toInt(), 151);
        QVERIFY(qor.value(QStringLiteral("deviceType")).toInt() != 236);
        QCOMPARE(qor.value(QStringLiteral("supported")).toBool(), asked);
        QCOMPARE(devices.at(1).toObject().value(QStringLiteral("supported")).toBool(), true);
        QCOMPARE(obj.value(QStringLiteral("listed")).toInt(), asked ? 2 : 1);
    }
    // The qor verbs read the transmitter even though detect did not list it without the flag.
    const Result r = cli(sim, {"qor", "params", "read", "--params", "6"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.out.contains("P06  10000  mm"), r.out.constData());
}

void TestCliQor::tableWrittenClosedAndReadBack()
{
    Sim sim({"--device", "qorgeneric@0:password=77", "--trace"});
    // Each item is input:output. Three items are written first, then one.
    Result r = cli(sim, {"qor", "vmt", "write", "1000:2.5", "2000:5", "3000:7.5", "--password-stdin"}, "77\n");
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // A shorter table replaces a longer one: its closing item ends it.
    r = cli(sim, {"qor", "vmt", "write", "500:1", "--password-stdin", "--json"}, "77\n");
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QJsonArray table = r.json().value(QStringLiteral("table")).toArray();
    QCOMPARE(table.size(), 1);
    QCOMPARE(table.at(0).toObject().value(QStringLiteral("output")).toDouble(), 1.0);
    // An input that is not a number is wrong input, exit 2. Stdin is left empty.
    r = cli(sim, {"qor", "vmt", "write", "x:1"}, "");
    QCOMPARE(r.exitCode, 2);
    const QString trace = traceOf(sim);
    // Items 1-3 and the closing item 4, then item 1 and the closing item 2.
    QCOMPARE(int(trace.count(QLatin1String(" cmd 134 "))), 6);
    // The closing item carries the number one past the last item, 4 after three items and 2 after
    // one, with every other byte zero.
    QVERIFY2(trace.contains(QLatin1String("cmd 134 data [04 00 00 00 00 00 00 00 00]")), qPrintable(trace));
    QVERIFY2(trace.contains(QLatin1String("cmd 134 data [02 00 00 00 00 00 00 00 00]")), qPrintable(trace));
}

void TestCliQor::settingsFileSavedAndLoadedBack_data()
{
    QTest::addColumn<QString>("name");
    // The same save-and-load round trip runs once per file name, and every name expects the same
    // counts.
    QTest::newRow("parameter file") << "set.par";
    QTest::newRow("table") << "set.csv";
    QTest::newRow("text") << "set.txt";
}

// The settings of one transmitter saved and loaded into another whose P07 and P11 differ:
// only those two are written (inside the remote session with its password), the rest is
// held already.
void TestCliQor::settingsFileSavedAndLoadedBack()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    {
        Sim a({"--device", "qorgeneric@0"});
        // --decimal "." and --list ";" are given to both save and load, so both read the file the
        // same way.
        const Result r = cli(a, {"settings", "save", file, "--decimal", ".", "--list", ";"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // The read-only parameters (P60 to P79, P96 to P98) are the device's own.
        QVERIFY2(r.out.contains("77 parameters saved to"), r.out.constData());
    }
    Sim b({"--device", "qorgeneric@0:password=12", "--trace"});
    // Device b is given P07 5 and P11 0.5. Both differ from a's values, which the read below shows
    // as 2.0 and 0.0.
    Result r = cli(b, {"qor", "params", "write", "P07=5", "P11=0.5", "--password-stdin"}, "12\n");
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // Without --apply: the match table, nothing written.
    r = cli(b, {"settings", "load", file, "--decimal", ".", "--list", ";", "--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY(r.json().value(QStringLiteral("matched")).toBool());
    int toWrite = 0;
    for (const QJsonValue &row : r.json().value(QStringLiteral("items")).toArray())
        toWrite += row.toObject().value(QStringLiteral("write")).toBool() ? 1 : 0;
    QCOMPARE(toWrite, 2);
    r = cli(b, {"settings", "load", file, "--decimal", ".", "--list", ";", "--apply", "--password-stdin"}, "12\n");
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // 77 items in the file minus the 2 that differed gives 75 already held.
    QVERIFY2(r.out.contains("applied 77 item(s), 75 held by the device already"), r.out.constData());
    r = cli(b, {"qor", "params", "read", "--params", "7,11", "--json"});
    const QJsonArray list = r.json().value(QStringLiteral("parameters")).toArray();
    QCOMPARE(list.at(0).toObject().value(QStringLiteral("value")).toDouble(), 2.0);
    QCOMPARE(list.at(1).toObject().value(QStringLiteral("value")).toDouble(), 0.0);
    const QString trace = traceOf(b);
    // The qor write (P07, P11) and the load's two writes.
    QCOMPARE(int(trace.count(QLatin1String(" cmd 132 "))), 4);
    // The parameter number leads each write's data: 7 as 07, and 11 as 0B.
    QVERIFY2(trace.contains(QLatin1String("cmd 132 data [07 40 00 00 00]")), qPrintable(trace));
    QVERIFY2(trace.contains(QLatin1String("cmd 132 data [0B 00 00 00 00]")), qPrintable(trace));
}

void TestCliQor::settingsLoadWithAWrongPasswordSaysWhatWasNotTaken()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("set.par"));
    {
        Sim a({"--device", "qorgeneric@0"});
        QCOMPARE(cli(a, {"settings", "save", file}).exitCode, 0);
    }
    Sim b({"--device", "qorgeneric@0:password=12"});
    Result r = cli(b, {"qor", "params", "write", "P07=5", "--password-stdin"}, "12\n");
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // Under the wrong password, load exits 1 and names the first parameter not taken, P07.
    r = cli(b, {"settings", "load", file, "--apply", "--password-stdin"}, "13\n");
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("did not take P07 (the device refused the password)"), r.err.constData());
    r = cli(b, {"settings", "load", file, "--password-stdin"}, "12\n");
    QCOMPARE(r.exitCode, 2); // the password belongs to --apply
    // P07 keeps the 5 written earlier, so the failed load changed nothing there.
    r = cli(b, {"qor", "params", "read", "--params", "7", "--json"});
    QCOMPARE(r.json().value(QStringLiteral("parameters")).toArray().at(0).toObject().value(QStringLiteral("value")).toDouble(),
             5.0);
}

QTEST_GUILESS_MAIN(TestCliQor)
#include "tst_cli_qor.moc"
