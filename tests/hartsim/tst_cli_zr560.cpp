// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli's ZR560 verbs (settings, echo, vmt, status, lock, unlock) against the hartsim
// program on a pseudo-terminal: the real port, engine, device object and batches.
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Sim = testsupport::FastHartsim;
using Result = testsupport::ProgramResult;

// Runs orvex-cli with the caller's arguments and then `--port` with the simulator's
// pseudo-terminal appended. The simulator keeps its state across calls, so a write in one call is
// what a later read in the same test sees.
Result cli(const Sim &sim, const QStringList &args)
{
    return testsupport::runProgram(testsupport::orvexCliProgram(), args + QStringList{"--port", sim.port});
}

// The CLI with text on its standard input.
Result cliWithInput(const Sim &sim, const QStringList &args, const QByteArray &input)
{
    // Uses QProcess directly rather than runProgram so that text can be fed to standard input,
    // which unlock and lock read their password from.
    QProcess p;
    p.start(testsupport::orvexCliProgram(), args + QStringList{"--port", sim.port});
    Result r;
    // If the program does not start within 10 s, this returns a default-constructed Result with no
    // output. The caller's comparisons of exit code and text then fail.
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    // Closing the write channel sends end of input, so a program that reads until end of input
    // does not wait for more.
    p.closeWriteChannel();
    // A crash is treated like a timeout: both leave the Result without an exit code or output.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Scans the "parameters" array in order and returns the first entry whose "number" matches. With
// no match it returns an empty object, whose values read as 0 or empty text, so a missing
// parameter fails the comparison instead of crashing.
QJsonObject paramOf(const QJsonObject &settings, int number)
{
    for (const QJsonValue &v : settings.value(QStringLiteral("parameters")).toArray())
        if (v.toObject().value(QStringLiteral("number")).toInt() == number)
            return v.toObject();
    return {};
}

double distanceNow(const Sim &sim)
{
    const Result r = cli(sim, {"read", "vars", "--json"});
    return r.json().value(QStringLiteral("sv")).toDouble(-1);
}

using Writes = QList<QStringList>;
// A parameter as settings read shows it.
struct Expected {
    // Parameter number as paramOf matches it.
    int number;
    // Expected value, compared within a relative tolerance rather than exactly.
    double value;
    // Expected unit text, compared exactly; empty for a parameter shown without a unit.
    QString unit;
};

} // namespace

// Registering Expected lets QList<Expected> serve as a QTest data column in unitsAndRange_data.
Q_DECLARE_METATYPE(Expected)

class TestCliZr560 : public QObject {
    Q_OBJECT
private slots:
    void settingsReadListsEveryUsedParameter();
    void settingsReadCsv();
    void settingsWriteReadsBack();
    // Each *_data slot fills a table of named rows; QTest runs the slot of the same name once per
    // row, and QFETCH reads that row's columns.
    void settingsWriteRefusals_data();
    void settingsWriteRefusals();
    void halfWayWriteSaysWhatReachedTheDevice();
    void unitsAndRange_data();
    void unitsAndRange();
    void writeProtectedAndUnlock();
    void readRefusedIsNoWriteProtection();
    void tableWriteStoppedSaysWhatTheDeviceHolds_data();
    void tableWriteStoppedSaysWhatTheDeviceHolds();
    void passwordIsNeverSentTwice_data();
    void passwordIsNeverSentTwice();
    void echoCurveAtTheSimulatedLevel();
    void echoCurveWithABlockMissing();
    void tableWriteAndRead();
    void tableWriteCheck_data();
    void tableWriteCheck();
    void statusAndHistories();
    void notAZr560();
};

void TestCliZr560::settingsReadListsEveryUsedParameter()
{
    // A fresh simulated ZR560 at address 0, so every value below is the default of a new device.
    Sim sim({"--device", "zr560@0"});
    const Result r = cli(sim, {"settings", "read", "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = r.json();
    QVERIFY(o.value(QStringLiteral("ok")).toBool());
    const QJsonArray params = o.value(QStringLiteral("parameters")).toArray();
    // Every item of the ZR560 list except the 40 hidden table points.
    QCOMPARE(params.size(), 103 - 40);
    // Defaults of a new device: P05 is 12 in m and P07 is 11.5.
    QCOMPARE(paramOf(o, 5).value(QStringLiteral("value")).toDouble(), 12.0);
    QCOMPARE(paramOf(o, 5).value(QStringLiteral("unit")).toString(), QStringLiteral("m"));
    QCOMPARE(paramOf(o, 7).value(QStringLiteral("value")).toDouble(), 11.5);
    // A parameter can hold text rather than a number, so its value is read with toString.
    QCOMPARE(paramOf(o, 73).value(QStringLiteral("value")).toString(), QStringLiteral("DG"));
    // 45 is the length unit code the default readings go with: lengths come back in m. Writing 48
    // gives cm and 49 gives mm, as the later tests show.
    QCOMPARE(paramOf(o, 80).value(QStringLiteral("value")).toDouble(), 45.0);
    QCOMPARE(paramOf(o, 18).value(QStringLiteral("unit")).toString(), QStringLiteral("sec"));
}

void TestCliZr560::settingsReadCsv()
{
    Sim sim({"--device", "zr560@0"});
    const Result r = cli(sim, {"settings", "read", "--csv"});
    QCOMPARE(r.exitCode, 0);
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    // The first line is a header; each further line is one parameter.
    QCOMPARE(lines.first(), QByteArray("number,name,value,unit"));
    // The CSV has the same 63 parameters as the JSON read.
    QCOMPARE(lines.size(), 1 + 63);
    // Numbers are zero-padded to two digits ("P05"), and a whole value is printed without decimals
    // ("12").
    QVERIFY(r.out.contains("P05,Tank height (1.1.1),12,m\n"));
}

void TestCliZr560::settingsWriteReadsBack()
{
    Sim sim({"--device", "zr560@0"});
    // The three pairs use three spellings, "P5", "p17" and plain "18", which all name a parameter.
    Result w = cli(sim, {"settings", "write", "P5=8.5", "p17=8.5", "18=10", "--json"});
    QCOMPARE(w.exitCode, 0);
    QCOMPARE(w.json().value(QStringLiteral("commands")).toInt(), 3); // 135 pair 0, 35, 34
    QJsonObject s = cli(sim, {"settings", "read", "--json"}).json();
    QCOMPARE(paramOf(s, 5).value(QStringLiteral("value")).toDouble(), 8.5);
    QCOMPARE(paramOf(s, 17).value(QStringLiteral("value")).toDouble(), 8.5);
    QCOMPARE(paramOf(s, 18).value(QStringLiteral("value")).toDouble(), 10.0);

    // A unit change: lengths come back in centimetres.
    w = cli(sim, {"settings", "write", "P80=48"});
    QCOMPARE(w.exitCode, 0);
    s = cli(sim, {"settings", "read", "--json"}).json();
    QCOMPARE(paramOf(s, 80).value(QStringLiteral("value")).toDouble(), 48.0);
    // After the unit switch the stored tank height is not left as 8.5. It is converted on
    // read-back: 8.5 m × 100 = 850 cm.
    QCOMPARE(paramOf(s, 1).value(QStringLiteral("value")).toDouble(), 1.0);
    QCOMPARE(paramOf(s, 5).value(QStringLiteral("value")).toDouble(), 850.0);
    QCOMPARE(paramOf(s, 5).value(QStringLiteral("unit")).toString(), QStringLiteral("cm"));

    // A dry run sends nothing.
    w = cli(sim, {"settings", "write", "P18=20", "--dry-run"});
    QCOMPARE(w.exitCode, 0);
    // The dry run reports how many commands it would send.
    QVERIFY(w.out.contains("would write 1 command(s)"));
    s = cli(sim, {"settings", "read", "--json"}).json();
    // P18 still holds 10 from the first write in this function, so the dry run changed nothing.
    QCOMPARE(paramOf(s, 18).value(QStringLiteral("value")).toDouble(), 10.0);
}

void TestCliZr560::settingsWriteRefusals_data()
{
    QTest::addColumn<QStringList>("pairs");
    // Every row expects 2, the exit code these tests see when the program's own checks refuse
    // input. A device that refuses or fails gives 1 elsewhere in this file.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    // 70000 is rejected by the tank height check and not sent.
    QTest::newRow("tank height") << QStringList{"P5=70000"} << 2
                                 << QStringLiteral("The given height of the tank is not correct! Please check the value!");
    QTest::newRow("20 mA above the tank") << QStringList{"P5=8"} << 2
                                          << QStringLiteral("The assignment value of 20mA is not correct!");
    QTest::newRow("dead zone") << QStringList{"P6=20"} << 2 << QStringLiteral("The specified dead zone is not correct!");
    QTest::newRow("read-only") << QStringList{"P72=5"} << 2 << QStringLiteral("P72 (SerialNumber) is read-only.");
    QTest::newRow("above the list's maximum") << QStringList{"P21=25"} << 2 << QStringLiteral("above the maximum 20");
    QTest::newRow("not a unit") << QStringList{"P80=7"} << 2 << QStringLiteral("is not a length unit code");
    QTest::newRow("not a number") << QStringList{"P18=ten"} << 2 << QStringLiteral("\"ten\" is not a number");
    // Sent as a byte: a fraction would be cut without a word.
    QTest::newRow("fraction of a whole-number setting") << QStringList{"P13=1.5"} << 2
                                                        << QStringLiteral("P13 (Error delay (1.3.5)) takes a whole number");
    QTest::newRow("no such parameter") << QStringList{"P30=1"} << 2 << QStringLiteral("has no such parameter");
    QTest::newRow("text too long") << QStringList{"P3=ABCDE"} << 2 << QStringLiteral("at most 4 characters");
    QTest::newRow("malformed") << QStringList{"tank=5"} << 2 << QStringLiteral("is not P=VALUE");
    // "P5" and "p05" name the same parameter, so the pair counts as given twice, even though each
    // value would be accepted alone.
    QTest::newRow("twice") << QStringList{"P5=5", "p05=6"} << 2 << QStringLiteral("given twice");
    // A length and a volume unit of different systems are never turned into other units.
    const QString mixed = QStringLiteral("belong to different engineering systems");
    QTest::newRow("m with cubic feet") << QStringList{"P80=45", "P81=112"} << 2 << mixed;
    QTest::newRow("cm with gallons") << QStringList{"P80=48", "P81=40"} << 2 << mixed;
    QTest::newRow("inch with cubic metres") << QStringList{"P80=47", "P81=43"} << 2 << mixed;
    // With only P80 given, the check compares it against the device's current volume unit, so one
    // pair alone is enough to be refused.
    QTest::newRow("inch alone beside cubic metres") << QStringList{"P80=47"} << 2 << mixed;
    QTest::newRow("barrels alone beside metres") << QStringList{"P81=46"} << 2 << mixed;
    // P17 is given too here, yet the tank height check still fires, so the refusal comes from the
    // height itself.
    QTest::newRow("tank height of 65 m") << QStringList{"P5=65", "P17=10"} << 2
                                         << QStringLiteral("height of the tank is not correct");
}

void TestCliZr560::settingsWriteRefusals()
{
    QFETCH(QStringList, pairs);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    // `--trace` makes the simulator log traffic on its standard error; this function reads only
    // the CLI's output.
    Sim sim({"--device", "zr560@0", "--trace"});
    const Result r = cli(sim, QStringList{"settings", "write"} + pairs);
    QCOMPARE(r.exitCode, exitCode);
    // The expected text need only appear somewhere in stderr; on failure, stderr is shown as the
    // message.
    QVERIFY2(QString::fromUtf8(r.err).contains(text), r.err.constData());
    // Nothing was written: the settings are those of a new device.
    const QJsonObject s = cli(sim, {"settings", "read", "--json"}).json();
    // These are the new-device defaults. Matching them proves that even the valid pairs of a
    // refused set, such as P5=5 in the "twice" row, were not sent.
    QCOMPARE(paramOf(s, 5).value(QStringLiteral("value")).toDouble(), 12.0);
    QCOMPARE(paramOf(s, 6).value(QStringLiteral("value")).toDouble(), 0.4);
    QCOMPARE(paramOf(s, 18).value(QStringLiteral("value")).toDouble(), 1.0);
    QCOMPARE(paramOf(s, 80).value(QStringLiteral("value")).toDouble(), 45.0);
}

void TestCliZr560::unitsAndRange_data()
{
    // Each inner list is one separate `settings write` call; the calls run in order before the
    // single read.
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<QList<Expected>>("expected");
    QTest::newRow("volume range in the volume output mode")
        << Writes{{"P11=3", "P16=0", "P17=9"}}
        << QList<Expected>{{11, 3, ""}, {16, 0, "cum"}, {17, 9, "cum"}, {81, 43, ""}};
    // Barrels are imperial: they go with an imperial length (m with barrels has no system
    // and is refused, see unitSystemsAreNeverMixed).
    QTest::newRow("barrels") << Writes{{"P80=44", "P81=46"}, {"P11=3", "P16=0", "P17=10"}}
                             << QList<Expected>{{81, 46, ""}, {0, 1, ""}, {2, 2, ""}, {17, 10, "bbl"},
                                                {5, 39.370079, "ft"}};
    // A unit change with a length of the same command: the other value of the pair goes out
    // in the new unit too (the probe stays 11.5 m).
    QTest::newRow("m to mm with the tank height") << Writes{{"P80=49", "P5=10000"}}
                                                  << QList<Expected>{{5, 10000, "mm"}, {7, 11500, "mm"}};
    // P9 has no unit. The lengths still read in mm: 12 m becomes 12000 and 11.5 m becomes 11500.
    QTest::newRow("m to mm with the threshold") << Writes{{"P80=49", "P9=500"}}
                                                << QList<Expected>{{9, 500, ""}, {5, 12000, "mm"}, {7, 11500, "mm"}};
    // 12 m read in inches is 12 / 0.0254 ≈ 472.44095 inch.
    QTest::newRow("imperial pair") << Writes{{"P80=47", "P81=112"}}
                                   << QList<Expected>{{0, 1, ""}, {1, 0, ""}, {2, 0, ""}, {5, 472.44095, "inch"}};
    // The range is given in cm after the unit switch of the earlier call, and it reads back as
    // given.
    QTest::newRow("length range in centimetres") << Writes{{"P80=48"}, {"P16=100", "P17=900"}}
                                                 << QList<Expected>{{80, 48, ""}, {17, 900, "cm"}, {5, 1200, "cm"}};
    // The optional unit keeps the list's text "unit": settings read takes pair 0 before
    // pair 1, so the lengths carry the text the list held before the read.
    QTest::newRow("optional unit") << Writes{{"P4=100"}, {"P80=240"}}
                                   << QList<Expected>{{80, 240, ""}, {0, 2, ""}, {5, 120, "unit"}, {6, 4, "unit"},
                                                      {17, 100, "unit"}};
    // The same two writes in the other order give different lengths, so the order of writes
    // matters here.
    QTest::newRow("optional unit's factor changed") << Writes{{"P80=240"}, {"P4=10"}}
                                                    << QList<Expected>{{4, 10, ""}, {5, 1200, "unit"}, {17, 1000, "unit"}};
}

// The program's own unit and range writes reach the simulated ZR560 and read back: the
// range in the volume unit in the volume output mode, barrels, the optional unit.
void TestCliZr560::unitsAndRange()
{
    QFETCH(Writes, writes);
    QFETCH(QList<Expected>, expected);
    Sim sim({"--device", "zr560@0"});
    // The writes run one CLI call each, so state carries from call to call only through the
    // simulator.
    for (const QStringList &w : writes) {
        const Result r = cli(sim, QStringList{"settings", "write"} + w);
        // Any failing write stops the row and shows both streams.
        QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
    }
    const QJsonObject s = cli(sim, {"settings", "read", "--json"}).json();
    for (const Expected &e : expected) {
        const QJsonObject p = paramOf(s, e.number);
        // The tolerance is 1e-4 × max(1, expected): 472.44095 allows about 0.047, while 0 or small
        // values allow 1e-4 absolute.
        QVERIFY2(std::abs(p.value(QStringLiteral("value")).toDouble() - e.value) < 1e-4 * std::max(1.0, e.value),
                 qPrintable(QStringLiteral("P%1: %2").arg(e.number).arg(p.value(QStringLiteral("value")).toDouble())));
        // The unit is compared exactly, so an expected empty unit means the parameter must show
        // none.
        QCOMPARE(p.value(QStringLiteral("unit")).toString(), e.unit);
    }
}

// A write that stops part-way names the settings the device took and those it did not,
// from a read-back, never from what was meant.
void TestCliZr560::halfWayWriteSaysWhatReachedTheDevice()
{
    // The refuse option makes the simulated device turn down one request. In this row that leaves
    // the first pair taken and the later ones not.
    Sim sim({"--device", "zr560@0:refuse=133:16"});
    const Result r = cli(sim, {"settings", "write", "P5=10", "P13=7", "P18=5"});
    // Exit code 1 marks a failure at the device, unlike the 2 of an input refusal.
    QCOMPARE(r.exitCode, 1);
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.contains(QLatin1String("P05 Tank height (1.1.1): reached the device")), r.err.constData());
    QVERIFY2(err.contains(QLatin1String("P13 Error delay (1.3.5): did not reach the device")), r.err.constData());
    QVERIFY2(err.contains(QLatin1String("P18 Damping time (1.1.3): did not reach the device")), r.err.constData());
    const QJsonObject s = cli(sim, {"settings", "read", "--json"}).json();
    // The pair that reached the device stays written; nothing is rolled back.
    QCOMPARE(paramOf(s, 5).value(QStringLiteral("value")).toDouble(), 10.0);
    // P18 still shows its new-device default of 1.
    QCOMPARE(paramOf(s, 18).value(QStringLiteral("value")).toDouble(), 1.0);
}

void TestCliZr560::writeProtectedAndUnlock()
{
    // The simulated device starts write protected, with password tank1.
    Sim sim({"--device", "zr560@0:password=tank1"});
    Result r = cli(sim, {"settings", "write", "P18=3"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("The device is write protected!\nRemove the write protection and try again!"),
             r.err.constData());
    // A wrong password arrives on standard input, as a user would type it.
    r = cliWithInput(sim, {"unlock"}, "xyzzy\n");
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.contains("The device is password protected!"));
    // The password typed is never echoed, whether it was right or wrong.
    QVERIFY(!r.out.contains("xyzzy") && !r.err.contains("xyzzy"));
    r = cliWithInput(sim, {"unlock", "--json"}, "tank1\n");
    QCOMPARE(r.exitCode, 0);
    // The default of true means a missing "write_protected" key fails the check as well.
    QCOMPARE(r.json().value(QStringLiteral("write_protected")).toBool(true), false);
    r = cli(sim, {"settings", "write", "P18=3"});
    QCOMPARE(r.exitCode, 0);
    // And protected again.
    r = cliWithInput(sim, {"lock"}, "other\n");
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(cli(sim, {"settings", "write", "P18=4"}).exitCode, 1);
    // The password never goes on the command line.
    r = cli(sim, {"unlock", "tank1"});
    // Giving the password as an argument is a usage error (exit 2).
    QCOMPARE(r.exitCode, 2);
}

// A table write that fails tells what the device holds afterwards: part-way, the table read
// back; after the last point, that the table was written and only its read-back failed.
void TestCliZr560::tableWriteStoppedSaysWhatTheDeviceHolds_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("says");
    // Requests: 0 (identity), 141 for each point, 143 (the count), then the read-back.
    QTest::newRow("refused at the second point") << "busy+2" << "The table write stopped part-way; the device now holds";
    QTest::newRow("refused at the count") << "busy+4" << "The table write stopped part-way; the device now holds";
    // Once every point and the count were taken, a failure of the read-back is reported as such
    // and not as a part-way write.
    QTest::newRow("read-back refused") << "busy+5" << "The table was written (the device took every point)";
}

void TestCliZr560::tableWriteStoppedSaysWhatTheDeviceHolds()
{
    QFETCH(QString, fault);
    QFETCH(QString, says);
    Sim sim({"--device", "zr560@0", "--fault", fault});
    // A three-point table. Each row needs only a non-zero exit code and the row's message.
    const Result r = cli(sim, {"vmt", "write", "1:10", "2:20", "3:30"});
    QVERIFY(r.exitCode != 0);
    QVERIFY2(r.err.contains(says.toUtf8()), r.err.constData());
}

// Response code 7 means write protection only for a write: a read refused with it is told
// as the device's answer, not as a protection to remove.
void TestCliZr560::readRefusedIsNoWriteProtection()
{
    Sim sim({"--device", "zr560@0:refuse=132:7"});
    // The refuse option makes the device answer the settings read with code 7.
    const Result r = cli(sim, {"settings", "read"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(!r.err.contains("write protected"), r.err.constData());
    // The refusal is reported with the device's response code by number.
    QVERIFY2(r.err.contains("response code 7"), r.err.constData());
}

// Command 137 toggles the protection: sent twice after a spoilt answer it would undo what
// the device just did. The state read back decides; the trace shows one 137.
void TestCliZr560::passwordIsNeverSentTwice_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("protectedAfter");
    // Counted in the simulator's trace after it stops.
    QTest::addColumn<int>("sent"); // 137 writes that reached the device
    // Requests before 137: command 0, then 15 for the protection as it is now.
    QTest::newRow("unlock, check byte spoilt") << "unlock" << "badcrc+2" << 0 << false << 1;
    QTest::newRow("unlock, byte count spoilt") << "unlock" << "length+2" << 0 << false << 1;
    QTest::newRow("unlock, another address") << "unlock" << "address+2" << 0 << false << 1;
    QTest::newRow("unlock, two answers spoilt") << "unlock" << "badcrc,2+2" << 0 << false << 1;
    // Lost on its way: the state read back shows it was not taken, so it may go again.
    QTest::newRow("unlock, request lost") << "unlock" << "silent+2" << 0 << false << 2;
    // Taken, but its answer arrives too late or names another command.
    QTest::newRow("unlock, answer too late") << "unlock" << "late:2500+2" << 0 << false << 1;
    QTest::newRow("unlock, answer to another command") << "unlock" << "command+2" << 0 << false << 1;
    QTest::newRow("lock, check byte spoilt") << "lock" << "badcrc+2" << 0 << true << 1;
    QTest::newRow("lock, noise in front") << "lock" << "garbage:40+2" << 0 << true << 1;
}

void TestCliZr560::passwordIsNeverSentTwice()
{
    QFETCH(QString, verb);
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(bool, protectedAfter);
    QFETCH(int, sent);
    // For unlock the device starts protected with password tank1; for lock it starts unprotected.
    // Both feed "tank1" on standard input.
    const QString device = verb == QLatin1String("unlock") ? QStringLiteral("zr560@0:password=tank1")
                                                            : QStringLiteral("zr560@0");
    Sim sim({"--device", device, "--fault", fault, "--trace"});
    const Result r = cliWithInput(sim, {verb, "--json"}, "tank1\n");
    QVERIFY2(r.exitCode == exitCode, qPrintable(QString::number(r.exitCode) + ": " + r.err));
    // Every row of the table expects exit code 0, so the JSON state is what gets checked.
    if (exitCode == 0)
        QCOMPARE(r.json().value(QStringLiteral("write_protected")).toBool(!protectedAfter), protectedAfter);
    else
        QVERIFY2(r.err.contains(protectedAfter ? "still write protected" : "did not take"), r.err.constData());
    // The device's own view, asked afresh.
    const Result back = cli(sim, {"read", "output", "--json"});
    QCOMPARE(back.exitCode, 0);
    QCOMPARE(back.json().value(QStringLiteral("write_protect")).toInt(), protectedAfter ? 1 : 0);
    // The simulator is stopped so that its whole trace can be read from its standard error.
    sim.process.terminate();
    QVERIFY(sim.process.waitForFinished(5000));
    // Counts the trace lines that start with this prefix for command 137. The count must equal the
    // "sent" column.
    QCOMPARE(int(sim.process.readAllStandardError().count("cmd 137 data [01")), sent);
}

void TestCliZr560::echoCurveAtTheSimulatedLevel()
{
    Sim sim({"--device", "zr560@0"});
    // The temporary directory is removed at the end of this function, together with both files.
    QTemporaryDir dir;
    const QString svg = dir.filePath(QStringLiteral("curve.svg"));
    const QString csv = dir.filePath(QStringLiteral("curve.csv"));
    // Distances read just before and after the echo read bracket where the level was during it.
    const double before = distanceNow(sim);
    const Result r = cli(sim, {"echo", "read", "--svg", svg, "--csv", csv, "--json"});
    const double after = distanceNow(sim);
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = r.json();
    QVERIFY(o.value(QStringLiteral("level_echo")).toBool());
    QCOMPARE(o.value(QStringLiteral("unit")).toString(), QStringLiteral("m"));
    // Points of the curve are 0.02 m apart.
    QCOMPARE(o.value(QStringLiteral("point_distance")).toDouble(), 0.02);
    // The level moves while the curve is read: the echo lies where it was meanwhile.
    const double echo = o.value(QStringLiteral("level_echo_distance")).toDouble();
    // The echo may lie up to 0.1 outside the before/after bracket.
    QVERIFY2(echo > std::min(before, after) - 0.1 && echo < std::max(before, after) + 0.1,
             qPrintable(QStringLiteral("echo %1, distance %2 .. %3").arg(echo).arg(before).arg(after)));
    // The curve itself peaks there (beside the reference pulse at 0).
    QFile points(csv);
    QVERIFY(points.open(QIODevice::ReadOnly));
    double peakX = 0, peakY = 0;
    // mid(1) skips the CSV header. Each remaining line must split into exactly two fields, so a
    // trailing empty line is ignored.
    for (const QByteArray &line : points.readAll().split('\n').mid(1)) {
        const QList<QByteArray> f = line.split(',');
        // Only x above 1.0 counts, so the reference pulse near 0 is never taken as the peak.
        // Because the comparison is strict, the first of equal maxima wins.
        if (f.size() == 2 && f[0].toDouble() > 1.0 && f[1].toDouble() > peakY)
            peakX = f[0].toDouble(), peakY = f[1].toDouble();
    }
    // The highest point of the curve must lie within 0.1 of the reported echo distance.
    QVERIFY2(std::abs(peakX - echo) < 0.1, qPrintable(QStringLiteral("peak at %1").arg(peakX)));
    QFile picture(svg);
    QVERIFY(picture.open(QIODevice::ReadOnly));
    const QByteArray text = picture.readAll();
    // The file must be XML with an svg element and the "Selected peak" label.
    QVERIFY(text.startsWith("<?xml") && text.contains("<svg") && text.contains("Selected peak"));
}

void TestCliZr560::echoCurveWithABlockMissing()
{
    // The cut option shortens one answer of the echo read.
    Sim sim({"--device", "zr560@0:cut=184:3:0"});
    QTemporaryDir dir;
    const QString svg = dir.filePath(QStringLiteral("curve.svg"));
    const Result r = cli(sim, {"echo", "read", "--svg", svg});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("too short"), r.err.constData());
    // A read that fails leaves no SVG file behind, not even a partial one.
    QVERIFY(!QFile::exists(svg));
}

void TestCliZr560::tableWriteAndRead()
{
    Sim sim({"--device", "zr560@0"});
    Result r = cli(sim, {"vmt", "write", "1:100", "2:250", "3.5:500", "--json"});
    QCOMPARE(r.exitCode, 0);
    // "size" counts the points written.
    QCOMPARE(r.json().value(QStringLiteral("size")).toInt(), 3);
    r = cli(sim, {"vmt", "read", "--json"});
    const QJsonArray points = r.json().value(QStringLiteral("points")).toArray();
    QCOMPARE(points.size(), 3);
    // A fractional level such as 3.5 survives the write and the read.
    QCOMPARE(points.at(2).toObject().value(QStringLiteral("level")).toDouble(), 3.5);
    QCOMPARE(points.at(2).toObject().value(QStringLiteral("volume")).toDouble(), 500.0);
    // A table that falls is refused before anything is sent.
    r = cli(sim, {"vmt", "write", "1:100", "0.5:250"});
    // A falling level is refused by the program's own check, with exit 2.
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.err.contains("point 2: its level is not above"));
    QList<QString> tooMany;
    // 21 points, one more than the allowed 20.
    for (int i = 1; i <= 21; ++i)
        tooMany << QStringLiteral("%1:%2").arg(i).arg(i * 10);
    r = cli(sim, QStringList{"vmt", "write"} + tooMany);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.err.contains("at most 20 points"));
    // Neither refused write changed the device: it still holds the three points.
    QCOMPARE(cli(sim, {"vmt", "read", "--json"}).json().value(QStringLiteral("size")).toInt(), 3);
    // `--clear` writes an empty table.
    r = cli(sim, {"vmt", "write", "--clear", "--json"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.json().value(QStringLiteral("size")).toInt(), 0);
}

void TestCliZr560::tableWriteCheck_data()
{
    QTest::addColumn<QStringList>("points");
    // An empty refusal means the row's table is accepted and written.
    QTest::addColumn<QString>("refusal"); // empty: written
    // 0:0 is accepted as the first point of a rising table.
    QTest::newRow("rising from zero") << QStringList{"0:0", "1:10", "2:20"} << QString();
    QTest::newRow("zero point between") << QStringList{"1:10", "0:0", "2:20"}
                                        << "point 2: its level is not above the level of the point before";
    QTest::newRow("zero point at the end") << QStringList{"1:10", "2:20", "0:0"}
                                           << "point 3: its level is not above the level of the point before";
    QTest::newRow("all zero") << QStringList{"0:0", "0:0"}
                              << "point 2: its level is not above the level of the point before";
    // A lone zero point has nothing to rise from, so it is refused on its own terms.
    QTest::newRow("one zero point") << QStringList{"0:0"}
                                    << "point 1: a single point needs a level and a volume other than 0";
    QTest::newRow("volume falls after a zero point") << QStringList{"0:0", "1:10", "2:5"}
                                                     << "point 3: its volume is not above the volume of the point before";
}

// Every point given is a point of the table (0:0 too): the check judges exactly what the
// write sends, and a refused table sends nothing at all.
void TestCliZr560::tableWriteCheck()
{
    QFETCH(QStringList, points);
    QFETCH(QString, refusal);
    Sim sim({"--device", "zr560@0", "--trace"});
    // The write and the read run as two CLI calls; the trace covers both.
    const Result w = cli(sim, QStringList{"vmt", "write"} + points + QStringList{"--json"});
    const Result r = cli(sim, {"vmt", "read", "--json"});
    QCOMPARE(r.exitCode, 0);
    sim.process.terminate();
    // The simulator is stopped so that its trace on standard error is complete.
    QVERIFY(sim.process.waitForFinished(30000));
    const QString trace = QString::fromLocal8Bit(sim.process.readAllStandardError());
    // Command 142 appears in the trace of these two calls in every row, refused or not.
    QVERIFY2(trace.contains(QLatin1String(" cmd 142 ")), qPrintable(trace));
    if (!refusal.isEmpty()) {
        QCOMPARE(w.exitCode, 2);
        QVERIFY2(QString::fromUtf8(w.err).contains(refusal + QStringLiteral(". Nothing was written.")), w.err.constData());
        // A refused table sends no point (141) and no count (143).
        QVERIFY2(!trace.contains(QLatin1String(" cmd 141 ")) && !trace.contains(QLatin1String(" cmd 143 ")),
                 qPrintable(trace));
        // A new device holds no table, and the refused write added none.
        QCOMPARE(r.json().value(QStringLiteral("size")).toInt(), 0);
        return;
    }
    QVERIFY2(w.exitCode == 0, w.err.constData());
    // Each point given, 0:0 included, is sent as one 141.
    QCOMPARE(int(trace.count(QLatin1String(" cmd 141 "))), int(points.size()));
    const QJsonArray back = r.json().value(QStringLiteral("points")).toArray();
    QCOMPARE(back.size(), points.size());
    for (int i = 0; i < points.size(); ++i) {
        const QJsonObject p = back.at(i).toObject();
        // QString::arg(double) prints 1.0 as "1" and 0.0 as "0", so the read-back formats exactly
        // as given, for example "1:10".
        QCOMPARE(QStringLiteral("%1:%2").arg(p.value(QStringLiteral("level")).toDouble()).arg(p.value(QStringLiteral("volume")).toDouble()),
                 points.at(i));
    }
}

void TestCliZr560::statusAndHistories()
{
    // The simulator is started with a status setting for the device at address 0, so the histories
    // are not empty.
    Sim sim({"--device", "zr560@0", "--status", "zr560@0:48.0=0x01"});
    Result r = cli(sim, {"status", "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = r.json();
    QVERIFY(!o.value(QStringLiteral("status")).toArray().isEmpty());
    QVERIFY2(!o.value(QStringLiteral("status_history")).toArray().isEmpty(), r.out.constData());
    // The first history entry is reported as a hardware error.
    QVERIFY(o.value(QStringLiteral("status_history")).toArray().at(0).toString().startsWith("hardware error: "));
    QVERIFY(!o.value(QStringLiteral("measure_status_history")).toArray().isEmpty());
    // A wrong service code does not open the histories.
    r = cli(sim, {"status", "--service-code", "1"});
    // A wrong service code fails at the device (exit 1) rather than as a usage error.
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.contains("service code"));
}

void TestCliZr560::notAZr560()
{
    // A simulated device that is not a ZR560.
    Sim sim({"--device", "generic@0"});
    const Result r = cli(sim, {"settings", "read"});
    QCOMPARE(r.exitCode, 1);
    // The ZR560 verbs check the device type first and refuse any other device with exit 1.
    QVERIFY(r.err.contains("is not a ZR560"));
}

// Builds main around a QCoreApplication. The .moc include is needed because a Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestCliZr560)
#include "tst_cli_zr560.moc"
