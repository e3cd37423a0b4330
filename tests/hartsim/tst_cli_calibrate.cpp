// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli calibrate against the hartsim program on a pseudo-terminal: a ZR560 whose target
// is held at a distance with noise and a true speed and offset that its settings do not yet
// know. Two points measured, the speed and offset computed and written, the device reading
// the target right afterwards, and the identity values (command 161) never sent.
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QJsonObject>
#include <QTest>

namespace {

using Sim = testsupport::FastHartsim;
using Result = testsupport::ProgramResult;

// Runs orvex-cli as its own process. The second form adds the simulator's pseudo-terminal as
// --port after the given arguments.
Result cli(const QStringList &args) { return testsupport::runProgram(testsupport::orvexCliProgram(), args); }
Result cli(const Sim &sim, const QStringList &args) { return cli(args + QStringList{"--port", sim.port}); }

QString device(int targetMm, const QString &more = {})
{
    // `more` goes straight after the offset, so it must begin with a comma. device(1000,
    // ",noise=2") gives "zr560@0:target=1000,truespeed=1.00125,trueoffset=250,noise=2".
    return QStringLiteral("zr560@0:target=%1,truespeed=1.00125,trueoffset=250%2").arg(targetMm).arg(more);
}

// The device in millimetres, so that the offset of measure (held in the length unit) is too.
void toMillimetres(const Sim &sim)
{
    // QVERIFY2 returns only from this helper. A failure is recorded, but the calling test goes on.
    const Result r = cli(sim, {"settings", "write", "P80=49", "P81=43"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
}

} // namespace

// Qt runs these slots in the order they are declared. Each one starts its own simulator, so no
// slot depends on another.
class TestCliCalibrate : public QObject {
    Q_OBJECT
private slots:
    void twoPointsMeasuredComputedAndWritten();
    void measureRefusesALevelMode();
    void unstableReadingIsReported();
    void settledFarFromTheTargetIsRefused();
    void computeWithoutADevice_data();
    void computeWithoutADevice();
};

void TestCliCalibrate::twoPointsMeasuredComputedAndWritten()
{
    // (target + 250) x 1.00125 / 1 - 263: 988.56 at 1 m, 4993.56 at 5 m.
    double near = 0, far = 0;
    {
        // The first simulator lives only in this block, so its process has ended before the 5 m
        // simulator starts.
        Sim sim({"--device", device(1000, QStringLiteral(",noise=2"))});
        toMillimetres(sim);
        const Result r = cli(sim, {"calibrate", "measure", "--target", "1000", "--prepare", "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(r.json().value(QStringLiteral("settled")).toBool());
        near = r.json().value(QStringLiteral("mean")).toDouble();
        // With noise 2 the mean may stray up to 2 mm from 988. The next check requires a whole
        // number of millimetres.
        QVERIFY2(qAbs(near - 988) <= 2, qPrintable(QString::number(near)));
        QCOMPARE(near, std::trunc(near));
    }
    // --trace makes the simulator log each command on its standard error, which is read once it
    // has ended.
    Sim sim({"--device", device(5000, QStringLiteral(",noise=2")), "--trace"});
    toMillimetres(sim);
    Result r = cli(sim, {"calibrate", "measure", "--target", "5000", "--prepare", "--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    far = r.json().value(QStringLiteral("mean")).toDouble();
    QVERIFY2(qAbs(far - 4993) <= 2, qPrintable(QString::number(far)));

    // The points pair each target with its measured mean. --apply writes the result to the device
    // and --units sets the length unit.
    r = cli(sim, {"calibrate", "compute", "--point", QStringLiteral("1000:%1").arg(near), "--point",
                  QStringLiteral("5000:%1").arg(far), "--apply", "--units", "mm", "--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QJsonObject o = r.json();
    QVERIFY(o.value(QStringLiteral("written")).toBool());
    QCOMPARE(o.value(QStringLiteral("old_mech_speed")).toDouble(), 1.0);
    // The value read back from the device must equal the value that was computed, so the write is
    // shown to have been kept.
    QCOMPARE(o.value(QStringLiteral("read_back_mech_speed")).toDouble(), o.value(QStringLiteral("mech_speed")).toDouble());
    // 1.00125 is the measured span 4005 over the target span 4000, times the old speed 1, as in
    // the "worked example" row of computeWithoutADevice.
    QVERIFY(qAbs(o.value(QStringLiteral("mech_speed")).toDouble() - 1.00125) < 0.001);
    QVERIFY(qAbs(o.value(QStringLiteral("offset_mm")).toDouble() - 250) < 3);
    // Compared with today's local date, so the test reads the clock of the machine it runs on.
    QCOMPARE(o.value(QStringLiteral("date")).toString(), QDate::currentDate().toString(Qt::ISODate));
    QCOMPARE(o.value(QStringLiteral("length_unit")).toString(), QStringLiteral("mm"));

    // Now the device reads the target right.
    r = cli(sim, {"calibrate", "measure", "--target", "5000", "--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY(qAbs(r.json().value(QStringLiteral("mean")).toDouble() - 5000) <= 3);

    sim.process.terminate();
    // The process is ended and waited for first, so that all of its standard error can be read.
    QVERIFY(sim.process.waitForFinished(30000));
    const QString trace = QString::fromLocal8Bit(sim.process.readAllStandardError());
    QVERIFY2(trace.contains(QLatin1String(" cmd 165 ")), qPrintable(trace));
    QVERIFY2(!trace.contains(QLatin1String(" cmd 161 ")), qPrintable(trace));
    // The calibration date went with the values.
    QVERIFY2(trace.contains(QLatin1String(" cmd 18 ")), qPrintable(trace));
}

void TestCliCalibrate::measureRefusesALevelMode()
{
    Sim sim({"--device", device(1000)});
    // A fresh device and no --prepare: the run stops with exit code 2 and points to the option.
    const Result r = cli(sim, {"calibrate", "measure", "--target", "1000"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("--prepare"), r.err.constData());
}

void TestCliCalibrate::unstableReadingIsReported()
{
    Sim sim({"--device", device(1000, QStringLiteral(",noise=60"))});
    toMillimetres(sim);
    // Noise of 60 over 2 seconds keeps the reading from settling. The exit code is still 0,
    // because an unsettled result is reported as data.
    const Result r = cli(sim, {"calibrate", "measure", "--target", "1000", "--prepare", "--time", "2", "--json"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(!r.json().value(QStringLiteral("settled")).toBool());
    QCOMPARE(r.json().value(QStringLiteral("message")).toString(),
             QStringLiteral("Error, measured value is not stable, please try again!"));
}

void TestCliCalibrate::settledFarFromTheTargetIsRefused()
{
    Sim sim({"--device", device(2000)});
    toMillimetres(sim);
    // The device is really at 2000 mm but the target given is 1000: a difference of 1000 mm,
    // outside the ±500 mm the message names.
    const Result r = cli(sim, {"calibrate", "measure", "--target", "1000", "--prepare", "--time", "20", "--json"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(!r.json().value(QStringLiteral("settled")).toBool());
    QCOMPARE(r.json().value(QStringLiteral("message")).toString(),
             QStringLiteral("Error, the difference is greater than allowed! (+/- 500.000 mm)"));
}

void TestCliCalibrate::computeWithoutADevice_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    // --speed and --offset give the current settings, so compute needs no port. Every row but the
    // first ends with exit code 2.
    const QStringList base{"calibrate", "compute", "--speed", "1", "--offset", "263"};
    QTest::newRow("worked example") << base + QStringList{"--point", "1000:1000", "--point", "5000:5005"} << 0
                                    << QStringLiteral("mech_speed:  1.00125");
    // A zero span in either column is refused: equal targets here, equal measured values in the
    // next row.
    QTest::newRow("equal targets") << base + QStringList{"--point", "1000:1000", "--point", "1000:5005"} << 2
                                   << QStringLiteral("span between them is zero");
    QTest::newRow("equal measured") << base + QStringList{"--point", "1000:1000", "--point", "5000:1000"} << 2
                                    << QStringLiteral("span between them is zero");
    QTest::newRow("decreasing") << base + QStringList{"--point", "5000:1000", "--point", "1000:5005"} << 2
                                << QStringLiteral("The maximum value is less than the minimum value!");
    QTest::newRow("one point") << base + QStringList{"--point", "1000:1000"} << 2 << QStringLiteral("two or three");
    QTest::newRow("bad point") << base + QStringList{"--point", "1000", "--point", "5000:5005"} << 2
                               << QStringLiteral("--point wants T:S");
    QTest::newRow("apply without a port")
        << base + QStringList{"--point", "1000:1000", "--point", "5000:5005", "--apply"} << 2
        << QStringLiteral("--apply needs --port");
    QTest::newRow("units without apply")
        << base + QStringList{"--point", "1000:1000", "--point", "5000:5005", "--units", "mm"} << 2
        << QStringLiteral("--units and --no-date go with --apply");
    QTest::newRow("no speed") << QStringList{"calibrate", "compute", "--point", "1000:1000", "--point", "5000:5005"}
                              << 2 << QStringLiteral("--speed and --offset are needed");
}

void TestCliCalibrate::computeWithoutADevice()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    const Result r = cli(args);
    QCOMPARE(r.exitCode, exitCode);
    // Standard output and standard error are searched together, because success text and error
    // text go to different streams.
    QVERIFY2(QString::fromUtf8(r.out + r.err).contains(text), (r.out + r.err).constData());
}

QTEST_GUILESS_MAIN(TestCliCalibrate)
#include "tst_cli_calibrate.moc"
