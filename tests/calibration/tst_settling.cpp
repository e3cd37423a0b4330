// SPDX-License-Identifier: GPL-3.0-or-later
// When a distance reading counts as settled: the ring of readings against its own mean, the
// run of settled readings that ends a point measurement, and how a finished measurement is
// judged (taken, too far from the target, no level, not stable).
#include "calibration/value_list_statistic.h"
#include "calibration/zr560_cal_meas.h"

#include <QTest>

using namespace orvex;

class TestSettling : public QObject {
    Q_OBJECT

private slots:
    void ringAgainstItsOwnMean_data();
    void ringAgainstItsOwnMean();
    void ringOverwritesTheOldestValue();
    void windowSizeIsBounded();
    void directionFlagsUseThePreviousBand();
    void eventFiresAtTheFifthSettledReadingOnly();
    void fifthReadingTooFarFromTheTargetRaisesNothing();
    void levelLostIsNeverSettled();
    void unitChangeRestartsTheStatistics();
    void measuredDistanceIsWholeMillimetres();
    void distanceTexts();
};

void TestSettling::ringAgainstItsOwnMean_data()
{
    QTest::addColumn<QList<float>>("values");
    QTest::addColumn<bool>("settled");
    QList<float> nine(9, 1000.0f);
    // The newest reading is not compared: 1045 lies 40.5 above the mean 1004.5.
    QTest::newRow("newest far, older within") << (nine + QList<float>{1045}) << true;
    // Mean 1010: the nine older readings lie 10 below it.
    QTest::newRow("older outside the band") << (nine + QList<float>{1100}) << false;
    QTest::newRow("nine readings only") << nine << false;
    QTest::newRow("ten equal") << QList<float>(10, 1000.0f) << true;
    QTest::newRow("one older outlier") << (QList<float>{1020} + QList<float>(9, 1000.0f)) << false;
    QTest::newRow("edge of the band") << (QList<float>(9, 1000.0f) + QList<float>{1050}) << true; // mean 1005
}

void TestSettling::ringAgainstItsOwnMean()
{
    QFETCH(QList<float>, values);
    QFETCH(bool, settled);
    TValueListStatisticClass s;
    bool last = false;
    for (float v : values)
        last = s.CheckBeallasIsOKSelfAVG(10, 0, 5, v);
    QCOMPARE(last, settled);
}

void TestSettling::ringOverwritesTheOldestValue()
{
    TValueListStatisticClass s;
    // Five far readings, then ten close ones: the far ones have left the ring.
    for (int i = 0; i < 5; ++i)
        s.CheckBeallasIsOKSelfAVG(10, 0, 5, 3000);
    bool last = false;
    for (int i = 0; i < 9; ++i)
        last = s.CheckBeallasIsOKSelfAVG(10, 0, 5, 1000);
    QVERIFY(!last); // one far reading is still held
    QVERIFY(s.CheckBeallasIsOKSelfAVG(10, 0, 5, 1001));
    QCOMPARE(s.Count(), 10);
    QCOMPARE(s.Average(), 1000.1f);
    s.InitState();
    QCOMPARE(s.Count(), 0);
    QCOMPARE(s.Average(), 0.0f);
}

void TestSettling::windowSizeIsBounded()
{
    TValueListStatisticClass s;
    s.SetListMaxWindowSize(3); // below the trend window
    QCOMPARE(s.ListMaxWindowSize(), 10);
    s.SetListMaxWindowSize(50);
    QCOMPARE(s.ListMaxWindowSize(), 20);
    for (int i = 0; i < 20; ++i)
        s.AddORRefreshValue(float(i));
    s.SetListMaxWindowSize(5); // a smaller ring starts anew instead of reading past its end
    QCOMPARE(s.ListMaxWindowSize(), 5);
    for (int i = 0; i < 7; ++i)
        s.AddORRefreshValue(10);
    QCOMPARE(s.Count(), 5);
    QCOMPARE(s.Average(), 10.0f);
}

void TestSettling::directionFlagsUseThePreviousBand()
{
    TValueListStatisticClass s;
    for (int i = 0; i < 10; ++i)
        s.CheckBeallasIsOKSelfAVG(10, 0, 5, 1000);
    s.CheckBeallasIsOKSelfAVG(10, 0, 5, 1100); // mean 1010: 90 above
    QVERIFY(s.LastValueGrowing());
    QVERIFY(!s.LastValueDecreasing());
    s.CheckBeallasIsOKSelfAVG(10, 0, 5, 900);
    QVERIFY(!s.LastValueGrowing());
    QVERIFY(s.LastValueDecreasing());
    s.CheckBeallasIsOKSelfAVG(10, 0, 5, 1000); // within the band of the mean
    QVERIFY(!s.LastValueGrowing());
    QVERIFY(!s.LastValueDecreasing());
}

namespace {

void prepare(TZR560CalMeasTracker &t, float target)
{
    t.Init();
    t.Target = target;
    t.TargetTartomany = 5;
    t.ValueTargetMegengedettElterese = 500;
    t.BeallasOkDoEventAtAttention = true;
}

} // namespace

void TestSettling::eventFiresAtTheFifthSettledReadingOnly()
{
    TZR560CalMeasTracker t;
    prepare(t, 1000);
    QList<int> firedAt;
    int update = 0;
    t.OnBeallasOkAttentionLimitUp = [&] { firedAt << update; };
    for (update = 1; update <= 20; ++update)
        t.Update(1002, 49, false);
    // Settled from the tenth reading on; the fifth settled one is the fourteenth.
    QCOMPARE(firedAt, QList<int>{14});
    QVERIFY(t.IsBeallasReallyOk());
    QCOMPARE(CalPointOutcome(t, false), cpo_Taken);
    QCOMPARE(t.DistanceColour(), cmc_Lime);

    // A reading that breaks the run, then a new run fires again at its fifth.
    t.Update(1200, 49, false);
    QCOMPARE(t.MeasOkDbNumAfterBeallasOk(), 0);
    firedAt.clear();
    for (update = 1; update <= 30; ++update)
        t.Update(1002, 49, false);
    QCOMPARE(firedAt.size(), 1);
}

void TestSettling::fifthReadingTooFarFromTheTargetRaisesNothing()
{
    TZR560CalMeasTracker t;
    prepare(t, 1000);
    bool fired = false;
    t.OnBeallasOkAttentionLimitUp = [&] { fired = true; };
    for (int i = 0; i < 30; ++i)
        t.Update(1600, 49, false); // settled, 600 mm from the target
    QVERIFY(!fired);
    QVERIFY(t.BeallasOk());
    QVERIFY(!t.TargetSensorValueOk());
    QCOMPARE(t.DistanceColour(), cmc_Red);
    const TCalPointOutcome o = CalPointOutcome(t, false);
    QCOMPARE(o, cpo_TooFar);
    QCOMPARE(CalPointOutcomeText(o, t, QStringLiteral("mm")),
             QStringLiteral("Error, the difference is greater than allowed! (+/- 500.000 mm)"));

    // A device reporting inches: the same allowed deviation in inches.
    TZR560CalMeasTracker in;
    prepare(in, 1000);
    for (int i = 0; i < 12; ++i)
        in.Update(80, 47, false); // 2032 mm
    QCOMPARE(CalPointOutcomeText(CalPointOutcome(in, false), in, QStringLiteral("in")),
             QStringLiteral("Error, the difference is greater than allowed! (+/- 19.685 in)"));
}

void TestSettling::levelLostIsNeverSettled()
{
    TZR560CalMeasTracker t;
    prepare(t, 1000);
    bool fired = false;
    t.OnBeallasOkAttentionLimitUp = [&] { fired = true; };
    for (int i = 0; i < 20; ++i)
        t.Update(1000, 49, true);
    QVERIFY(!fired);
    QVERIFY(t.StatisticsSettled()); // the square still shows the statistics
    QVERIFY(!t.BeallasOk());
    QCOMPARE(CalPointOutcome(t, true), cpo_NoLevel);
    QCOMPARE(CalPointOutcomeText(cpo_NoLevel, t, {}), QStringLiteral("Error, no level sign!"));

    TZR560CalMeasTracker u;
    prepare(u, 1000);
    for (int i = 0; i < 20; ++i)
        u.Update(i % 2 ? 1000 : 1100, 49, false);
    QCOMPARE(CalPointOutcome(u, false), cpo_NotStable);
    QCOMPARE(CalPointOutcomeText(cpo_NotStable, u, {}),
             QStringLiteral("Error, measured value is not stable, please try again!"));
}

void TestSettling::unitChangeRestartsTheStatistics()
{
    TZR560CalMeasTracker t;
    prepare(t, 1000);
    for (int i = 0; i < 12; ++i)
        t.Update(1000, 49, false);
    QVERIFY(t.BeallasOk());
    t.Update(39.37f, 47, false); // the same distance in inches: the ring starts again
    QCOMPARE(t.AktUnitCodeAtMeas(), uint8_t(47));
    QVERIFY(!t.BeallasOk());
    QCOMPARE(t.LastAverage(), 39.37f);
    // The tolerance (5 mm) and target follow into inches.
    for (int i = 0; i < 9; ++i)
        t.Update(39.37f, 47, false);
    QVERIFY(t.IsBeallasReallyOk());
    QVERIFY(qAbs(t.MeasuredDist() - 1000.0) < 0.01); // in the target's unit, not truncated in inches
}

void TestSettling::measuredDistanceIsWholeMillimetres()
{
    TZR560CalMeasTracker t;
    prepare(t, 1000);
    for (int i = 0; i < 10; ++i)
        t.Update(i < 5 ? 1001.5f : 1002.5f, 49, false); // mean 1002.0
    t.Update(1002.9f, 49, false);                          // mean 1002.14
    QCOMPARE(t.MeasuredDist(), 1002.0);
    t.UsedTargetUnitCode = 47;
    QVERIFY(qAbs(t.MeasuredDist() - 1002.0 / 25.4) < 1e-6);
}

void TestSettling::distanceTexts()
{
    TZR560CalMeasTracker t;
    t.Init();
    QCOMPARE(t.DistanceText(QStringLiteral("%0.3f")), QStringLiteral("-"));
    for (float v : {1501.0f, 1501.0f, 1502.0f, 1503.0f})
        t.Update(v, 49, false);
    t.Update(1502, 49, false);
    QCOMPARE(t.LastAverage(), 1501.8f);
    t.Init();
    for (float v : {1501.0f, 1502.0f, 1502.0f, 1502.0f})
        t.Update(v, 49, false);
    QCOMPARE(t.DistanceText(QStringLiteral("%0.3f")), QStringLiteral("1502.000 (1501.750)"));
    QCOMPARE(t.DistanceText(QStringLiteral("%0.0f")), QStringLiteral("1502 (1502)"));
}

QTEST_GUILESS_MAIN(TestSettling)
#include "tst_settling.moc"
