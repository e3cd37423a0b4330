// SPDX-License-Identifier: GPL-3.0-or-later
// hartsim --script: scripts parsed into timed steps or refused with the step that is wrong,
// steps applied in time order to a simulated ZR560 (its status bits raised and cleared
// across its own measurements, its level held and released), and the program refusing a
// bad script before it opens its port.
#include "sim/sim_bus.h"
#include "sim/sim_transmitter.h"
#include "sim/sim_zr560.h"
#include "sim_script.h"

#include "support/programs.h"

#include <QProcess>
#include <QtTest>

using namespace hartsim;

namespace {

// Test rig: a bus holding one ZR560 at polling address 0 with device id 0x123456, the transmitter
// attached to that device, and its ZR560 model. The transmitter reads its time from now, which
// only the test moves, so every reading is taken at a moment the test picked.
struct Zr {
    SimBus bus;
    SimDevice *dev = nullptr;
    std::shared_ptr<SimTransmitter> t;
    std::shared_ptr<SimZr560> z;
    qint64 now = 0;

    Zr()
    {
        dev = &bus.AddDevice(SimDevice::Zr560(0, 0x123456));
        t = SimTransmitter::Attach(*dev);
        // The clock captures this, so it reads this Zr's own now; a copy or move of a Zr would
        // leave the clock reading the old object.
        t->Clock = [this] { return now; };
        z = SimZr560::Of(*dev);
    }
    // Parses a script the test knows to be good, stopping the whole run on a parse error. It
    // resolves a step's address of 0 or below to this device and every other address to an empty
    // target.
    SimScriptRunner runner(const QString &script)
    {
        QList<SimScriptStep> steps;
        QString error;
        if (!ParseSimScript(script, &steps, &error))
            qFatal("%s", qPrintable(error));
        return SimScriptRunner(steps, [this](int address) {
            return address <= 0 ? SimScriptTarget{dev, t.get()} : SimScriptTarget{};
        });
    }
};

} // namespace

class TestSimScript : public QObject {
    Q_OBJECT
private slots:
    // Times come back in milliseconds, sorted by time: 2m is 120000, 500ms is 500, 1h is 3600000,
    // and a bare 3 counts as seconds, giving 3000. Blank steps between ";;" yield nothing, and two
    // steps at 5s keep the order they were written in, after the 1s step.
    void goodScripts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<qint64>>("times");
        QTest::newRow("example") << QStringLiteral("10s level-lost on; 20s level-lost off; 30s level 3.2")
                                 << QList<qint64>{10000, 20000, 30000};
        QTest::newRow("units, order, blanks") << QStringLiteral(" 2m tank-full on ;\n500ms bit 6.2 on;;1h level moving; 3 byte 0 0x3F")
                                              << QList<qint64>{500, 3000, 120000, 3600000};
        QTest::newRow("same time keeps order") << QStringLiteral("5s eeprom on; 5s eeprom off; 1s @0 status 0x80")
                                               << QList<qint64>{1000, 5000, 5000};
    }
    // Only the step times are compared; the rows exercise the parser's units, ordering and blank
    // handling, not the actions.
    void goodScripts()
    {
        QFETCH(QString, script);
        QFETCH(QList<qint64>, times);
        QList<SimScriptStep> steps;
        QString error;
        QVERIFY2(ParseSimScript(script, &steps, &error), qPrintable(error));
        QList<qint64> got;
        for (const SimScriptStep &s : steps)
            got << s.atMs;
        QCOMPARE(got, times);
    }

    // Each message only has to appear within the error text. Step numbers count from 1 in written
    // order, so the bare "10s" after "1s level 2" is step 2.
    void badScripts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QStringLiteral(" ; ") << QStringLiteral("holds no step");
        QTest::newRow("no time") << QStringLiteral("level-lost on") << QStringLiteral("step 1 \"level-lost on\": begins with a time");
        QTest::newRow("bad unit") << QStringLiteral("10d level 3") << QStringLiteral("begins with a time");
        QTest::newRow("past a week") << QStringLiteral("200h level 3") << QStringLiteral("at most a week");
        QTest::newRow("no verb") << QStringLiteral("1s level 2; 10s") << QStringLiteral("step 2 \"10s\": names no verb");
        QTest::newRow("unknown verb") << QStringLiteral("10s fly away") << QStringLiteral("unknown verb \"fly\"");
        QTest::newRow("on or off") << QStringLiteral("10s level-lost maybe") << QStringLiteral("level-lost wants on or off");
        QTest::newRow("on and more") << QStringLiteral("10s level-lost on off") << QStringLiteral("wants on or off");
        QTest::newRow("level range") << QStringLiteral("10s level -1") << QStringLiteral("level wants metres");
        QTest::newRow("level text") << QStringLiteral("10s level high") << QStringLiteral("level wants metres");
        QTest::newRow("bit byte") << QStringLiteral("1s bit 25.0 on") << QStringLiteral("bit wants BYTE.BIT");
        QTest::newRow("bit bit") << QStringLiteral("1s bit 6.8 on") << QStringLiteral("bit wants BYTE.BIT");
        QTest::newRow("byte value") << QStringLiteral("1s byte 3 256") << QStringLiteral("byte wants");
        QTest::newRow("address") << QStringLiteral("1s @64 level 2") << QStringLiteral("polling address 0-63");
        QTest::newRow("target range") << QStringLiteral("1s target -5") << QStringLiteral("target wants millimetres");
        QTest::newRow("target text") << QStringLiteral("1s target far") << QStringLiteral("target wants millimetres");
    }
    // A refused script leaves the step list empty, never with the steps parsed before the bad one.
    void badScripts()
    {
        QFETCH(QString, script);
        QFETCH(QString, message);
        QList<SimScriptStep> steps;
        QString error;
        QVERIFY(!ParseSimScript(script, &steps, &error));
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY(steps.isEmpty());
    }

    // level-lost shows as bit 0x04 of status byte 6, eeprom as 0x01 in status byte 0. RunUntil(t)
    // applies every step due at or before t, so 9999 leaves all four pending and 10000 applies
    // exactly one.
    void levelLostRaisedAndClearedAcrossMeasurements()
    {
        Zr zr;
        zr.now = 30000; // the moving level stands in the middle of the tank
        SimScriptRunner run = zr.runner(QStringLiteral("10s level-lost on; 20s level-lost off; 15s eeprom on; 25s eeprom off"));
        zr.z->Measure();
        QCOMPARE(zr.t->StatusByte(6) & 0x04, 0);
        run.RunUntil(9999);
        QCOMPARE(run.Pending(), 4);
        run.RunUntil(10000);
        QCOMPARE(run.Pending(), 3);
        // The device's own measurements keep a bit set from outside.
        zr.z->Measure();
        // Two measurements after the step, and the bit set from outside still stands.
        zr.z->Measure();
        QCOMPARE(zr.t->StatusByte(6) & 0x04, 0x04);
        run.RunUntil(15000);
        QCOMPARE(zr.t->StatusByte(0), 0x01);
        // By 20000 the 15s eeprom step and the 20s level-lost off have both run; the next
        // measurement leaves bit 0x04 clear.
        run.RunUntil(20000);
        zr.z->Measure();
        QCOMPARE(zr.t->StatusByte(6) & 0x04, 0);
        // 60000 lies past the last step, so the 25s eeprom off runs and nothing is left pending.
        run.RunUntil(60000);
        QCOMPARE(zr.t->StatusByte(0), 0x00);
        QCOMPARE(run.Pending(), 0);
    }

    // A calibration bench: the target is moved from 1 m to 5 m while the master measures,
    // then taken away so the tank moves again.
    void targetMovedAndTakenAway()
    {
        // A negative TargetMm means no target is set, both before the first step and after "target
        // off".
        Zr zr;
        SimScriptRunner run = zr.runner(QStringLiteral("5s target 1000; 20s target 5000; 40s target off"));
        QVERIFY(zr.z->TargetMm() < 0);
        run.RunUntil(5000);
        QCOMPARE(zr.z->TargetMm(), 1000.0);
        run.RunUntil(20000);
        QCOMPARE(zr.z->TargetMm(), 5000.0);
        run.RunUntil(40000);
        QVERIFY(zr.z->TargetMm() < 0);
        QCOMPARE(run.Pending(), 0);
    }

    // While held, the level ignores the clock: at 45000 it still reads 3.2, and variable 1 reads
    // 12 - 3.2 = 8.8. "level moving" at 60000 releases the hold.
    void levelHeldAndReleased()
    {
        Zr zr;
        SimScriptRunner run = zr.runner(QStringLiteral("30s level 3.2; 60s level moving"));
        zr.now = 30000;
        run.RunUntil(zr.now);
        QCOMPARE(zr.t->Level(), 3.2);
        zr.now = 45000;
        QCOMPARE(zr.t->Level(), 3.2);
        QCOMPARE(zr.t->VariableBase(1), 12.0 - 3.2);
        zr.now = 60000;
        run.RunUntil(zr.now);
        QVERIFY(!zr.t->LevelHeld());
        zr.now = 150000; // a period and a quarter: the moving level is at its top
        QVERIFY(qAbs(zr.t->Level() - 8.0) < 1e-9);
    }

    // The resolver returns an empty target for every address. The step still runs at 1000 and
    // reaches OnStep once, with false for not applied.
    void stepsForAMissingDeviceAreReportedNotApplied()
    {
        Zr zr;
        QList<SimScriptStep> steps;
        QString error;
        QVERIFY(ParseSimScript(QStringLiteral("1s @5 eeprom on"), &steps, &error));
        SimScriptRunner run(steps, [](int) { return SimScriptTarget{}; });
        QList<bool> applied;
        run.OnStep = [&](const SimScriptStep &, bool a) { applied << a; };
        run.RunUntil(1000);
        QCOMPARE(applied, QList<bool>{false});
    }

    // A verb is its name, its argument text and its help line, plus a parser that turns the
    // arguments into an action. The action writes the captured counter, and the help listing shows
    // it as "name args: help".
    void anAddedVerbJoinsTheTable()
    {
        int seen = 0;
        AddSimScriptVerb({QStringLiteral("test-verb"), QStringLiteral("N"), QStringLiteral("a verb added later"),
                          [&seen](const QStringList &args, SimScriptAction *action, QString *) {
                              const int n = args.value(0).toInt();
                              *action = [&seen, n](SimScriptTarget &) { seen = n; };
                              return true;
                          }});
        QVERIFY(SimScriptHelp().contains(QStringLiteral("test-verb N: a verb added later")));
        Zr zr;
        SimScriptRunner run = zr.runner(QStringLiteral("1s test-verb 7"));
        run.RunUntil(1000);
        QCOMPARE(seen, 7);
    }

    // The program exits with code 2, writes nothing to standard output and names the step on
    // standard error. The second script parses, yet it is still refused because no device answers
    // at polling address 3.
    void programRefusesABadScript()
    {
        QProcess p;
        p.start(testsupport::hartsimProgram(), {QStringLiteral("--script"), QStringLiteral("10s level-lost perhaps")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        QVERIFY(p.readAllStandardError().contains("--script step 1 \"10s level-lost perhaps\": level-lost wants on or off"));

        p.start(testsupport::hartsimProgram(), {QStringLiteral("--script"), QStringLiteral("1s @3 eeprom on")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("no device at polling address 3"));
    }
};

QTEST_GUILESS_MAIN(TestSimScript)
#include "tst_sim_script.moc"
