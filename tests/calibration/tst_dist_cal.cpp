// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration arithmetic as tables: the point list and its duplicates, the target
// checks, the tolerance of a point, the new mechanics speed and offset (both worked
// examples, whole-millimetre spans with ties to even, the limits at both ends in single
// precision), the refusals of a zero span or an unknown speed, and the default values.
#include "calibration/cal_table.h"
#include "calibration/zr560_dist_cal.h"
#include "devices/zr560_rules.h"
#include "params/builtin_param_lists.h"
#include "params/param_holder.h"
#include "params/param_items.h"

#include <QTest>

#include <cmath>

using namespace orvex;
namespace dc = orvex::ZR560DistCal;

namespace {

// One calibration point as the tests write it: s is the measured distance and t the target, in
// that order, because points() passes them to Add as source value then target value.
struct Pt {
    double s, t;
};

// Builds the point table that Calculate reads. Both units are set to code 49 with the text "mm",
// the duplicate mode is dupIgnore, and each point carries dc::Tolerance of its target. The
// hand-made lists therefore hold the same extra value that BuildPointList stores.
TCalTableHolder_V3 points(const QList<Pt> &list)
{
    TCalTableHolder_V3 h;
    h.Configure(49, QStringLiteral("mm"), 49, QStringLiteral("mm"), 0, dupIgnore, 0);
    for (const Pt &p : list)
        h.Add(p.s, p.t, dc::Tolerance(p.t));
    return h;
}

// Fills the inputs as if the service parameters held both a mechanics speed and an offset. p80 is
// the unit code of the offset: 49 (mm) by default, and 47 for inches. refusals clears HasMechSpeed
// afterwards to model a missing speed.
TZR560DistCalInputs inputs(float p48, float p45, int p80 = 49)
{
    TZR560DistCalInputs in;
    in.HasMechSpeed = true;
    in.MechSpeed = p48;
    in.HasOffset = true;
    in.Offset = p45;
    in.OffsetUnit = p80;
    return in;
}

} // namespace

// Lets the refusals table carry TDistCalCalcStatus in a column, and lets QFETCH read it back;
// without it that column could not be declared.
Q_DECLARE_METATYPE(TDistCalCalcStatus)

class TestDistCal : public QObject {
    Q_OBJECT

private slots:
    void tolerancePerPoint_data();
    void tolerancePerPoint();
    void pointListFromTheFields();
    void targetChecks_data();
    void targetChecks();
    void workedExamples();
    void spansAreWholeMillimetresTiesToEven_data();
    void spansAreWholeMillimetresTiesToEven();
    void refusals_data();
    void refusals();
    void mechanicsSpeedLimitsInSinglePrecision_data();
    void mechanicsSpeedLimitsInSinglePrecision();
    void offsetLimits_data();
    void offsetLimits();
    void failureTexts();
    void offsetHeldInTheServiceUnit();
    void defaultValuesInInches();
    void resultAndPreconditionThroughTheList();
};

// The expected tolerances follow one rule: 5 mm up to 10,000 mm, then half a thousandth of the
// target. For example, 20,000 × 0.0005 = 10 and 24,000 × 0.0005 = 12. At 10,000 mm both readings
// give 5.
void TestDistCal::tolerancePerPoint_data()
{
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("1 m") << 1000.0 << 5.0;
    QTest::newRow("9,999 mm") << 9999.0 << 5.0;
    QTest::newRow("10,000 mm") << 10000.0 << 5.0;
    QTest::newRow("20,000 mm") << 20000.0 << 10.0;
    QTest::newRow("24,000 mm") << 24000.0 << 12.0;
}

void TestDistCal::tolerancePerPoint()
{
    QFETCH(double, target);
    QFETCH(double, tolerance);
    QCOMPARE(dc::Tolerance(target), tolerance);
}

// One list is reused for four builds, so each BuildPointList call must replace the earlier points.
// If it appended, the counts checked below would be 5 and 6 instead of 3 and 1.
void TestDistCal::pointListFromTheFields()
{
    TZR560DistCalFields f;
    f.MeasMin = 1000, f.MeasMid = 3003, f.MeasMax = 5005;
    f.TargetMin = 1000, f.TargetMid = 3000, f.TargetMax = 20000;
    TCalTableHolder_V3 list;
    dc::BuildPointList(f, list);
    QCOMPARE(list.Count(), 2); // two points: the middle is left out
    QCOMPARE(list.Last().TargetValue, 20000.0);
    // ExtraValue holds the point tolerance: a 20,000 mm target gives 10, the same value
    // tolerancePerPoint expects from dc::Tolerance.
    QCOMPARE(list.Last().ExtraValue, 10.0);
    QCOMPARE(list.Last().NoIndex, 2);
    QCOMPARE(list.Last().ItemState, BTItemS_ItemValueOk);
    QCOMPARE(list.Last().SourceUnitStr, QStringLiteral("mm"));

    // With ThreePoints set, the middle field enters the list. Item(1) is then the middle point,
    // with its measured value of 3003.
    f.ThreePoints = true;
    dc::BuildPointList(f, list);
    QCOMPARE(list.Count(), 3);
    QCOMPARE(list.Item(1).SourceValue, 3003.0);

    // Equal targets for minimum and maximum: only one point.
    f.ThreePoints = false;
    // A maximum target equal to the minimum is a duplicate, and the list keeps a single point.
    f.TargetMax = f.TargetMin;
    dc::BuildPointList(f, list);
    QCOMPARE(list.Count(), 1);

    // Fields in inches are held in millimetres.
    f = {};
    // Inch fields are multiplied by 25.4: 10 in gives 254 mm and 100 in gives 2540 mm. The checks
    // allow 1e-9 because 25.4 is not exact in binary.
    f.Unit = tdCalUnitInch;
    f.MeasMin = 10, f.TargetMin = 10, f.MeasMax = 100, f.TargetMax = 100;
    dc::BuildPointList(f, list);
    QCOMPARE(list.Count(), 2);
    QVERIFY(qAbs(list.First().TargetValue - 254.0) < 1e-9);
    QVERIFY(qAbs(list.Last().SourceValue - 2540.0) < 1e-9);
}

// The rows spell out the target rules. The minimum must be above 0. The maximum must be above 0
// and not below the minimum, though equal is accepted. The middle must lie strictly between the
// minimum and the maximum. No selected point is never accepted.
void TestDistCal::targetChecks_data()
{
    QTest::addColumn<int>("point");
    QTest::addColumn<double>("tmin");
    QTest::addColumn<double>("tmid");
    QTest::addColumn<double>("tmax");
    QTest::addColumn<bool>("ok");
    QTest::newRow("min > 0") << int(tdCalPoint_Min) << 1000.0 << 0.0 << 0.0 << true;
    QTest::newRow("min 0") << int(tdCalPoint_Min) << 0.0 << 0.0 << 5000.0 << false;
    QTest::newRow("max above min") << int(tdCalPoint_Max) << 1000.0 << 0.0 << 5000.0 << true;
    QTest::newRow("max equal to min") << int(tdCalPoint_Max) << 1000.0 << 0.0 << 1000.0 << true;
    QTest::newRow("max below min") << int(tdCalPoint_Max) << 1000.0 << 0.0 << 999.0 << false;
    QTest::newRow("max 0") << int(tdCalPoint_Max) << 0.0 << 0.0 << 0.0 << false;
    QTest::newRow("mid between") << int(tdCalPoint_Middle) << 1000.0 << 3000.0 << 5000.0 << true;
    QTest::newRow("mid at min") << int(tdCalPoint_Middle) << 1000.0 << 1000.0 << 5000.0 << false;
    QTest::newRow("mid at max") << int(tdCalPoint_Middle) << 1000.0 << 5000.0 << 5000.0 << false;
    QTest::newRow("no point") << int(tdCalPoint_NoneNotDef) << 1000.0 << 3000.0 << 5000.0 << false;
}

// ThreePoints is set so that the middle rows are checked against their neighbours. The point is
// stored as an int in the table and cast back to TDistCalSelectedPoint here.
void TestDistCal::targetChecks()
{
    QFETCH(int, point);
    QFETCH(double, tmin);
    QFETCH(double, tmid);
    QFETCH(double, tmax);
    QFETCH(bool, ok);
    TZR560DistCalFields f;
    f.ThreePoints = true;
    f.TargetMin = tmin, f.TargetMid = tmid, f.TargetMax = tmax;
    QCOMPARE(dc::TargetOk(f, TDistCalSelectedPoint(point)), ok);
}

// Two points (1000,1000) and (5005,5000) give ΔT = 5000 − 1000 = 4000 and ΔS = 5005 − 1000 = 4005.
// The speed is then 1 × 4005 / 4000 = 1.00125. The offset is (263 + 1000) / 1.00125 − 1000 ≈
// 1261.42 − 1000 = 261.42.
void TestDistCal::workedExamples()
{
    const TDistCalCalcResult two = dc::Calculate(points({{1000, 1000}, {5005, 5000}}), inputs(1, 263));
    QVERIFY(two.Ok());
    QCOMPARE(two.DeltaT, 4000.0);
    QCOMPARE(two.DeltaS, 4005.0);
    QCOMPARE(two.MechSpeed, 1.00125f);
    // The expectation is computed in long double and only then narrowed to float, so the exact
    // float comparison matches the same rounding that Calculate is expected to apply.
    QCOMPARE(two.OffsetMM, float((263.0L + 1000) * (1.0L / 1.00125f) - 1000));
    QVERIFY(qAbs(two.OffsetMM - 261.42f) < 0.005f);
    // With the offset unit in mm, OffsetInUnit is exactly OffsetMM widened to double.
    QCOMPARE(two.OffsetInUnit, double(two.OffsetMM));

    // Adding the middle point (3003,3000) leaves the speed at 1.00125 but moves the offset from
    // about 261.42 to about 261.59, so the middle point enters the offset.
    const TDistCalCalcResult three =
        dc::Calculate(points({{1000, 1000}, {3003, 3000}, {5005, 5000}}), inputs(1, 263));
    QVERIFY(three.Ok());
    QCOMPARE(three.MechSpeed, 1.00125f);
    QVERIFY(qAbs(three.OffsetMM - 261.59f) < 0.005f);

    // With two points the last point does not enter the offset.
    const TDistCalCalcResult other = dc::Calculate(points({{1000, 1000}, {9010, 9000}}), inputs(1, 263));
    // (9010 − 1000) / (9000 − 1000) = 8010 / 8000 = 1.00125 again. The offset equals the first
    // case, so with two points the offset depends only on the first point and the span ratio.
    QCOMPARE(other.MechSpeed, 1.00125f);
    QCOMPARE(other.OffsetMM, two.OffsetMM);

    // The present speed scales the new one.
    const TDistCalCalcResult scaled = dc::Calculate(points({{1000, 1000}, {5005, 5000}}), inputs(2, 263));
    // A present speed of 2 gives 2 × 1.00125 = 2.0025. The offset is unchanged, so it follows the
    // ratio 4005 / 4000, not the absolute speed.
    QCOMPARE(scaled.MechSpeed, 2.0025f);
    QCOMPARE(scaled.OffsetMM, two.OffsetMM);
}

// The expected spans are the last point minus the first point (1000), rounded to an integer with
// x.5 going to the even neighbour. For example, 4000.5 becomes 4000, 4001.5 becomes 4002, and
// 4004.5 becomes 4004. The 0.49 and 0.51 rows round normally.
void TestDistCal::spansAreWholeMillimetresTiesToEven_data()
{
    QTest::addColumn<double>("lastTarget");
    QTest::addColumn<double>("lastMeasured");
    QTest::addColumn<double>("dt");
    QTest::addColumn<double>("ds");
    QTest::newRow("x.5 down to even") << 5000.5 << 5004.5 << 4000.0 << 4004.0;
    QTest::newRow("x.5 up to even") << 5001.5 << 5005.5 << 4002.0 << 4006.0;
    QTest::newRow("below half") << 5000.49 << 5005.4 << 4000.0 << 4005.0;
    QTest::newRow("above half") << 5000.51 << 5005.6 << 4001.0 << 4006.0;
}

void TestDistCal::spansAreWholeMillimetresTiesToEven()
{
    QFETCH(double, lastTarget);
    QFETCH(double, lastMeasured);
    QFETCH(double, dt);
    QFETCH(double, ds);
    // The speed is compared with float(ds / dt), so it must come from the rounded spans and not
    // from the raw differences.
    const TDistCalCalcResult r = dc::Calculate(points({{1000, 1000}, {lastMeasured, lastTarget}}), inputs(1, 263));
    QVERIFY(r.Ok());
    QCOMPARE(r.DeltaT, dt);
    QCOMPARE(r.DeltaS, ds);
    QCOMPARE(r.MechSpeed, float(ds / dt));
}

// Each row must be refused with the given status. A single point, or a target span of 0.4 that
// rounds to 0, counts as a zero target span. A missing, zero, NaN or negative speed all give
// dcc_NoMechSpeed. A falling middle measured value is caught as well.
void TestDistCal::refusals_data()
{
    QTest::addColumn<QList<Pt>>("list");
    QTest::addColumn<bool>("hasSpeed");
    QTest::addColumn<float>("speed");
    QTest::addColumn<TDistCalCalcStatus>("status");
    const QList<Pt> good{{1000, 1000}, {5005, 5000}};
    QTest::newRow("measured decreases") << QList<Pt>{{5000, 1000}, {4000, 5000}} << true << 1.0f
                                        << dcc_MeasuredDecreasing;
    QTest::newRow("target decreases") << QList<Pt>{{1000, 5000}, {5000, 1000}} << true << 1.0f
                                      << dcc_TargetDecreasing;
    QTest::newRow("middle measured decreases")
        << QList<Pt>{{1000, 1000}, {900, 3000}, {5000, 5000}} << true << 1.0f << dcc_MeasuredDecreasing;
    QTest::newRow("a single point") << QList<Pt>{{1000, 1000}} << true << 1.0f << dcc_ZeroTargetSpan;
    QTest::newRow("span below half a millimetre")
        << QList<Pt>{{1000, 1000}, {5000, 1000.4}} << true << 1.0f << dcc_ZeroTargetSpan;
    QTest::newRow("equal measured") << QList<Pt>{{1000, 1000}, {1000, 5000}} << true << 1.0f
                                    << dcc_ZeroMeasuredSpan;
    QTest::newRow("no mechanics speed") << good << false << 0.0f << dcc_NoMechSpeed;
    QTest::newRow("mechanics speed 0") << good << true << 0.0f << dcc_NoMechSpeed;
    QTest::newRow("mechanics speed NaN") << good << true << float(NAN) << dcc_NoMechSpeed;
    QTest::newRow("mechanics speed negative") << good << true << -1.0f << dcc_NoMechSpeed;
}

// Each refusal must also produce at least one failure text. StoreResult must leave the mechanics
// speed at the 1.5 written just before it.
void TestDistCal::refusals()
{
    QFETCH(QList<Pt>, list);
    QFETCH(bool, hasSpeed);
    QFETCH(float, speed);
    QFETCH(TDistCalCalcStatus, status);
    // inputs() always sets HasMechSpeed, so the row's value overrides it here.
    TZR560DistCalInputs in = inputs(speed, 263);
    in.HasMechSpeed = hasSpeed;
    const TDistCalCalcResult r = dc::Calculate(points(list), in);
    QCOMPARE(r.Status, status);
    QVERIFY(!dc::FailureTexts(r).isEmpty());
    // Nothing reaches the list from a refused calculation.
    TParameterHolder holder;
    QVERIFY(LoadBuiltInParameterList(holder.Parameters(), QString::fromLatin1(kZR560ParameterListName)));
    holder.Parameters().SetPValue(zp_MechCalSpeed, 1.5f);
    dc::StoreResult(holder.Parameters(), r);
    float v = 0;
    QVERIFY(holder.Parameters().GetPValue(zp_MechCalSpeed, v));
    QCOMPARE(v, 1.5f);
}

// 0.7f is the float nearest to 0.7 and lies just below it, and 99.9f lies just above 99.9. The
// rows expect those two to be refused and their inner neighbours accepted, so the bounds act as
// the exact decimals.
void TestDistCal::mechanicsSpeedLimitsInSinglePrecision_data()
{
    QTest::addColumn<float>("speed");
    QTest::addColumn<bool>("ok");
    QTest::newRow("nearest 0.7 lies below") << 0.7f << false;
    QTest::newRow("next above 0.7") << std::nextafter(0.7f, 1.0f) << true;
    QTest::newRow("nearest 99.9 lies above") << 99.9f << false;
    QTest::newRow("next below 99.9") << std::nextafter(99.9f, 0.0f) << true;
    QTest::newRow("one") << 1.0f << true;
    QTest::newRow("far above") << 150.0f << false;
}

void TestDistCal::mechanicsSpeedLimitsInSinglePrecision()
{
    QFETCH(float, speed);
    QFETCH(bool, ok);
    // Equal spans: the new speed is the present one.
    const TDistCalCalcResult r = dc::Calculate(points({{1000, 1000}, {5000, 5000}}), inputs(speed, 263));
    QCOMPARE(r.MechSpeed, speed);
    QCOMPARE(r.Status, ok ? dcc_Ok : dcc_MechSpeedOut);
}

// With speed 1 the expected offset n is the offset plus the first measured value minus the first
// target of 1000. For example, 0 + 999 − 1000 = −1 and 24000 + 1001 − 1000 = 24001. Both 0 and
// 24000 are accepted.
void TestDistCal::offsetLimits_data()
{
    QTest::addColumn<float>("offset");
    QTest::addColumn<double>("firstMeasured");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<float>("n");
    QTest::newRow("exactly 0") << 0.0f << 1000.0 << true << 0.0f;
    QTest::newRow("below 0") << 0.0f << 999.0 << false << -1.0f;
    QTest::newRow("exactly 24000") << 24000.0f << 1000.0 << true << 24000.0f;
    QTest::newRow("above 24000") << 24000.0f << 1001.0 << false << 24001.0f;
}

void TestDistCal::offsetLimits()
{
    QFETCH(float, offset);
    QFETCH(double, firstMeasured);
    QFETCH(bool, ok);
    QFETCH(float, n);
    const TDistCalCalcResult r =
        dc::Calculate(points({{firstMeasured, 1000}, {firstMeasured + 4000, 5000}}), inputs(1, offset));
    QCOMPARE(r.OffsetMM, n);
    QCOMPARE(r.Status, ok ? dcc_Ok : dcc_OffsetOut);
}

// A range failure yields a general text followed by the specific one, with the value printed to
// two decimals. A decreasing measured list yields only its own text, without the general one.
void TestDistCal::failureTexts()
{
    TDistCalCalcResult r = dc::Calculate(points({{1000, 1000}, {5000, 5000}}), inputs(150, 263));
    QCOMPARE(dc::FailureTexts(r),
             QStringList({QStringLiteral("Calibration of the device distance can not be performed with the specified "
                                         "parameter values!\r\nPlease check the specified parameter values!"),
                          QStringLiteral("The value of \"mechanics speed\" is incorrect, the value must be between "
                                         "0.70 and 99.90!\r\nCalculated value: 150.00")}));
    // (0 + 999) − 1000 = −1 mm, the same case as offsetLimits, so the offset text is the second
    // entry.
    r = dc::Calculate(points({{999, 1000}, {4999, 5000}}), inputs(1, 0));
    QCOMPARE(dc::FailureTexts(r).value(1),
             QStringLiteral("The value of \"offset of measure\" is incorrect, the value must be between 0.00 mm and "
                            "24000.00 mm!\r\nCalculated value: -1.00 mm"));
    r = dc::Calculate(points({{5000, 1000}, {4000, 5000}}), inputs(1, 0));
    QCOMPARE(dc::FailureTexts(r), QStringList{QStringLiteral("The maximum value is less than the minimum value!")});
}

// 263 / 25.4 ≈ 10.354 in is converted to about 263 mm, giving the same 261.42 mm as
// workedExamples. OffsetInUnit is then returned in inches, as OffsetMM / 25.4.
void TestDistCal::offsetHeldInTheServiceUnit()
{
    // P45 in inches: converted to millimetres for the sums and back for the result.
    const float offsetIn = float(263.0 / 25.4);
    const TDistCalCalcResult r = dc::Calculate(points({{1000, 1000}, {5005, 5000}}), inputs(1, offsetIn, 47));
    QVERIFY(r.Ok());
    QVERIFY(qAbs(r.OffsetMM - 261.42f) < 0.005f);
    QVERIFY(qAbs(r.OffsetInUnit - r.OffsetMM / 25.4) < 1e-4);
}

// With service unit 47, StoreDefaults writes the 263 mm offset as about 10.354 in. The speeds
// become 1.5189 and 1, replacing the 2 and 3 written before. With unit 49, the offset is stored as
// 263.
void TestDistCal::defaultValuesInInches()
{
    TParameterHolder holder;
    QVERIFY(LoadBuiltInParameterList(holder.Parameters(), QString::fromLatin1(kZR560ParameterListName)));
    TParameterItems &p = holder.Parameters();
    p.SetPValue(zp_ServiceLengthUnit, 47);
    p.SetPValue(zp_MechCalSpeed, 3);
    p.SetPValue(zp_ElecCalSpeed, 2);
    dc::StoreDefaults(p);
    float v = 0;
    QVERIFY(p.GetPValue(zp_OffsetOfMeasure, v));
    QVERIFY(qAbs(v - 10.354f) < 0.001f);
    QVERIFY(p.GetPValue(zp_ElecCalSpeed, v));
    QCOMPARE(v, 1.5189f);
    QVERIFY(p.GetPValue(zp_MechCalSpeed, v));
    QCOMPARE(v, 1.0f);
    p.SetPValue(zp_ServiceLengthUnit, 49);
    dc::StoreDefaults(p);
    QVERIFY(p.GetPValue(zp_OffsetOfMeasure, v));
    QCOMPARE(v, 263.0f);
}

void TestDistCal::resultAndPreconditionThroughTheList()
{
    TParameterHolder holder;
    QVERIFY(LoadBuiltInParameterList(holder.Parameters(), QString::fromLatin1(kZR560ParameterListName)));
    TParameterItems &p = holder.Parameters();
    p.SetPValue(zp_MechCalSpeed, 1);
    p.SetPValue(zp_OffsetOfMeasure, 263);
    p.SetPValue(zp_ServiceLengthUnit, 49);
    const TDistCalCalcResult r = dc::Calculate(points({{1000, 1000}, {5005, 5000}}), dc::InputsFrom(p));
    QVERIFY(r.Ok());
    dc::StoreResult(p, r);
    float v = 0;
    QVERIFY(p.GetPValue(zp_MechCalSpeed, v));
    QCOMPARE(v, 1.00125f);
    QVERIFY(p.GetPValue(zp_OffsetOfMeasure, v));
    QCOMPARE(v, r.OffsetMM);

    // With output mode 0 the measurement precondition fails. MarkMeasureSettings must make it
    // pass, mark output mode and damping as checked, and set damping to 5.
    p.SetPValue(zp_OutputMode, 0);
    QVERIFY(!dc::MeasurePreconditionOk(p));
    dc::MarkMeasureSettings(p);
    QVERIFY(dc::MeasurePreconditionOk(p));
    QVERIFY(p.GetPDwlUplCheckedState(zp_OutputMode));
    QVERIFY(p.GetPDwlUplCheckedState(zp_Damping));
    QVERIFY(p.GetPValue(zp_Damping, v));
    QCOMPARE(v, 5.0f);
}

QTEST_GUILESS_MAIN(TestDistCal)
#include "tst_dist_cal.moc"
