// SPDX-License-Identifier: GPL-3.0-or-later
#include "devicedata/units.h"
#include "devicedata/value_converter.h"

#include <QTest>

#include <cmath>

using namespace orvex;

namespace {

// 1 ft in mm as the feet-to-metric formulas see it.
constexpr double kFtMm = 1.0 / 0.0032808;
// Millimetres of water per millibar, the reciprocal of the 0.098063754138 mbar per mmH2O that the
// mmH2O>mBar row expects.
constexpr double kMmH2OPerMBar = 1.0 / 0.098063754138;

// A relative check: |actual − expected| ≤ relTol · |expected|. For example, expected 212 with
// 1e-12 allows 2.12e-10. When expected is 0, relTol becomes an absolute bound, because a relative
// one would demand exactly zero.
bool Near(double actual, double expected, double relTol)
{
    if (expected == 0.0)
        return std::fabs(actual) <= relTol;
    return std::fabs(actual - expected) <= relTol * std::fabs(expected);
}

} // namespace

class TestConverter : public QObject {
    Q_OBJECT
private slots:
    void matrices_data();
    void matrices();
    void failures_data();
    void failures();
    void roundTripsWithinMatrix();
    void rounding_data();
    void rounding();
    void roundOnUsesDecimalNum();
    void lastRawValue();
    void resultForms();
    void formatFixed_data();
    void formatFixed();
    void settersRefuseOutOfRange();
    void customAndManufacturerEvents();
    void unitTableOwnership();
};

// Each row converts within one class and gives the from code, the to code, the input, the expected
// output and a relative tolerance. The expected values are built from the same constants the rows
// name, so a changed factor shows up as a failing row.
void TestConverter::matrices_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance"); // relative; 0 means exact

    // The default tolerance is 1e-12 relative. A tolerance of 0 switches matrices to an exact
    // QCOMPARE, and looser rows pass their own value.
    auto row = [](const char *name, int f, int t, double v, double e, double tol = 1e-12) {
        QTest::newRow(name) << f << t << v << e << tol;
    };

    // Temperature
    row("degC>degF", 32, 33, 100, 212);
    row("degC>degR", 32, 34, 0, 491.67);
    row("degC>gradK", 32, 35, 0, 273.15);
    row("degF>degC", 33, 32, 212, 100);
    row("degF>degR", 33, 34, 32, 491.67);
    row("degF>gradK", 33, 35, 212, 373.15);
    // An expected value of 0 makes Near use 1e-12 as an absolute bound.
    row("degR>degC", 34, 32, 491.67, 0, 1e-12);
    row("degR>degF", 34, 33, 491.67, 32);
    row("degR>gradK", 34, 35, 491.67, 273.15);
    row("gradK>degC", 35, 32, 373.15, 100);
    row("gradK>degF", 35, 33, 373.15, 212);
    // 300 K goes to 26.85 °C, and 26.85 × 1.8 + 491.67 = 540 °R. The route through Celsius is
    // written out as the expectation.
    row("gradK>degR through degC", 35, 34, 300, (300 - 273.15) * 1.8 + 491.67);

    // Length (feet towards metric use 0.0032808, metric towards feet go through inches)
    row("ft>mm", 44, 49, 1, kFtMm);
    row("ft>m", 44, 45, 1, kFtMm / 1000);
    row("ft>cm", 44, 48, 1, kFtMm / 10);
    row("ft>inch", 44, 47, 1, 12);
    row("m>inch", 45, 47, 0.0254, 1);
    // 0.3048 m is 12 in, giving exactly 1 ft on the route through inches.
    row("m>ft", 45, 44, 0.3048, 1);
    row("m>cm", 45, 48, 1, 100);
    row("m>mm", 45, 49, 1, 1000);
    row("inch>ft", 47, 44, 12, 1);
    row("inch>m", 47, 45, 1, 0.0254);
    row("inch>cm", 47, 48, 1, 2.54);
    row("inch>mm", 47, 49, 1, 25.4);
    row("cm>inch", 48, 47, 2.54, 1);
    row("cm>ft", 48, 44, 30.48, 1);
    row("cm>m", 48, 45, 100, 1);
    row("cm>mm", 48, 49, 1, 10);
    row("mm>inch", 49, 47, 25.4, 1);
    row("mm>ft", 49, 44, 304.8, 1);
    row("mm>m", 49, 45, 1000, 1);
    row("mm>cm", 49, 48, 10, 1);

    // Pressure
    const double ftH2OmBar = kFtMm * 9806.3754138 * 0.00001;
    row("Pa>Bar", 11, 7, 100000, 1);
    row("Pa>mBar", 11, 8, 100, 1);
    // 10000 Pa = 100 mbar = 0.1 bar, and 0.1 × 14.504 = 1.4504 psi.
    row("Pa>psi", 11, 6, 10000, 1.4504);
    row("Pa>mmH2O", 11, 239, 100, kMmH2OPerMBar);
    // 100 Pa = 1 mbar = kMmH2OPerMBar mmH2O, then ÷ 304.8 gives ftH2O. This direction divides by
    // 304.8, while ftH2O>mmH2O multiplies by kFtMm.
    row("Pa>ftH2O", 11, 3, 100, kMmH2OPerMBar / 304.8);
    row("Bar>Pa", 7, 11, 1, 100000);
    row("Bar>mBar", 7, 8, 1, 1000);
    row("Bar>psi", 7, 6, 1, 14.504);
    row("Bar>mmH2O", 7, 239, 1, 1000 * kMmH2OPerMBar);
    row("Bar>ftH2O", 7, 3, 1, 1000 * kMmH2OPerMBar / 304.8);
    row("mBar>Bar", 8, 7, 1000, 1);
    row("mBar>Pa", 8, 11, 1, 100);
    row("mBar>psi", 8, 6, 1000, 14.504);
    row("mBar>mmH2O", 8, 239, 1, kMmH2OPerMBar);
    row("mBar>ftH2O", 8, 3, 1, kMmH2OPerMBar / 304.8);
    // psi to pascal uses 6894.76, not 100000 / 14.504 ≈ 6894.65. A psi round trip through bar is
    // therefore off by about 1.6e-5, inside the 5e-5 allowed in roundTripsWithinMatrix.
    row("psi>Pa", 6, 11, 1, 6894.76);
    row("psi>Bar", 6, 7, 1, 0.0689476);
    row("psi>mBar", 6, 8, 1, 68.9476);
    row("psi>mmH2O", 6, 239, 1, 68.9476 * kMmH2OPerMBar);
    row("psi>ftH2O", 6, 3, 1, 68.9476 * kMmH2OPerMBar / 304.8);
    row("mmH2O>mBar", 239, 8, 1, 0.098063754138);
    row("mmH2O>Pa", 239, 11, 1, 9.8063754138);
    row("mmH2O>Bar", 239, 7, 1, 0.000098063754138);
    row("mmH2O>psi", 239, 6, 1, 0.000098063754138 * 14.504);
    row("mmH2O>ftH2O", 239, 3, 304.8, 1);
    row("ftH2O>mBar", 3, 8, 1, ftH2OmBar);
    row("ftH2O>Bar", 3, 7, 1, ftH2OmBar / 1000);
    row("ftH2O>Pa", 3, 11, 1, ftH2OmBar * 100);
    row("ftH2O>psi", 3, 6, 1, ftH2OmBar / 1000 * 14.504);
    row("ftH2O>mmH2O", 3, 239, 1, kFtMm);

    // Volume
    const double galCum = 231 * 0.000016387064;
    row("cum>liter", 43, 41, 1, 1000);
    row("cum>cuft", 43, 112, 0.028316846592, 1);
    row("cum>cuinch", 43, 113, 0.000016387064, 1);
    row("cum>gal", 43, 40, galCum, 1);
    // The rows treat a liquid barrel as 31.5 gallons and a barrel as 42 gallons.
    row("cum>bbl liq", 43, 124, galCum * 31.5, 1);
    row("cum>bbl", 43, 46, galCum * 42, 1);
    row("liter>cum", 41, 43, 1000, 1);
    row("liter>cuinch", 41, 113, 0.016387064, 1);
    row("liter>gal", 41, 40, 3.785411784, 1);
    row("liter>cuft", 41, 112, 28.316846592, 1);
    row("liter>bbl liq", 41, 124, 3.785411784 * 31.5, 1);
    row("liter>bbl", 41, 46, 3.785411784 * 42, 1);
    row("gal>cuinch", 40, 113, 1, 231);
    row("gal>bbl liq", 40, 124, 31.5, 1);
    row("gal>bbl", 40, 46, 42, 1);
    row("gal>cum", 40, 43, 1, galCum);
    row("gal>liter", 40, 41, 1, 3.785411784);
    // 1 cuft = 1728 in³ and 1 gal = 231 in³, so 1728 gal = 231 cuft.
    row("gal>cuft", 40, 112, 1728, 231);
    row("cuinch>cum", 113, 43, 1, 0.000016387064);
    row("cuinch>liter", 113, 41, 1, 0.016387064);
    row("cuinch>gal", 113, 40, 231, 1);
    row("cuinch>cuft", 113, 112, 1728, 1);
    row("cuinch>bbl liq", 113, 124, 231 * 31.5, 1);
    row("cuinch>bbl", 113, 46, 231 * 42, 1);
    row("cuft>cum", 112, 43, 1, 0.028316846592);
    row("cuft>cuinch", 112, 113, 1, 1728);
    row("cuft>liter", 112, 41, 1, 28.316846592);
    row("cuft>gal", 112, 40, 231, 1728);
    row("cuft>bbl liq", 112, 124, 231 * 31.5, 1728);
    row("cuft>bbl", 112, 46, 231 * 42, 1728);
    row("bbl liq>gal", 124, 40, 1, 31.5);
    row("bbl liq>cuinch", 124, 113, 1, 31.5 * 231);
    row("bbl liq>cum", 124, 43, 1, 31.5 * galCum);
    row("bbl liq>liter", 124, 41, 1, 31.5 * 3.785411784);
    row("bbl liq>cuft", 124, 112, 1728, 31.5 * 231);
    row("bbl liq>bbl", 124, 46, 42, 31.5);
    row("bbl>gal", 46, 40, 1, 42);
    // 42 × 231 = 9702 in³ in a barrel.
    row("bbl>cuinch", 46, 113, 1, 9702);
    row("bbl>cum", 46, 43, 1, 42 * galCum);
    row("bbl>liter", 46, 41, 1, 42 * 3.785411784);
    row("bbl>cuft", 46, 112, 1728, 9702);
    row("bbl>bbl liq", 46, 124, 31.5, 42);

    // Time
    row("min>sec", 50, 51, 1, 60);
    row("min>hour", 50, 52, 60, 1);
    row("min>day", 50, 53, 1440, 1);
    row("sec>min", 51, 50, 60, 1);
    row("sec>hour", 51, 52, 3600, 1);
    row("sec>day", 51, 53, 86400, 1);
    row("hour>min", 52, 50, 1, 60);
    row("hour>sec", 52, 51, 1, 3600);
    row("hour>day", 52, 53, 24, 1);
    row("day>min", 53, 50, 1, 1440);
    row("day>sec", 53, 51, 1, 86400);
    row("day>hour", 53, 52, 1, 24);

    // Mass
    const double lbKg = 0.45359237;
    row("gram>kg", 60, 61, 1000, 1);
    row("gram>t", 60, 62, 1e6, 1);
    // 2.2046226218487757 lb per kg is 1 / 0.45359237.
    row("gram>lb", 60, 63, 1000, 2.2046226218487757);
    row("gram>short t", 60, 64, 1000, 2.2046226218487757 / 2000);
    row("gram>long t", 60, 65, 1000, 2.2046226218487757 / 2240);
    row("gram>ounce", 60, 125, 1000, 2.2046226218487757 * 16);
    row("kg>gram", 61, 60, 1, 1000);
    row("kg>t", 61, 62, 1000, 1);
    row("kg>lb", 61, 63, 1, 2.2046226218487757);
    // These inputs are themselves products with lbKg, so the result carries rounding from both
    // steps; 1e-9 is allowed instead of 1e-12.
    row("kg>short t", 61, 64, 2000 * lbKg, 1, 1e-9);
    row("kg>long t", 61, 65, 2240 * lbKg, 1, 1e-9);
    row("kg>ounce", 61, 125, lbKg, 16, 1e-9);
    row("t>kg", 62, 61, 1, 1000);
    row("t>gram", 62, 60, 1, 1e6);
    row("t>lb", 62, 63, 1, 2204.6226218487757);
    // 1000 / (2000 × 0.45359237) ≈ 1.1023113109 short tons per metric ton.
    row("t>short t", 62, 64, 1, 1.1023113109243878);
    row("t>long t", 62, 65, 1, 0.98420652761106063);
    row("t>ounce", 62, 125, 1, 35273.96194958041);
    row("lb>kg", 63, 61, 1, lbKg);
    row("lb>gram", 63, 60, 1, 453.59237);
    row("lb>t", 63, 62, 1, 0.00045359237);
    row("lb>short t", 63, 64, 2000, 1);
    row("lb>long t", 63, 65, 2240, 1);
    row("lb>ounce", 63, 125, 1, 16);
    row("short t>lb", 64, 63, 1, 2000);
    // 1.12 short t = 2240 lb = 1 long t.
    row("short t>long t", 64, 65, 1.12, 1);
    row("short t>kg", 64, 61, 1, 2000 * lbKg);
    row("short t>gram", 64, 60, 1, 2000 * lbKg * 1000);
    row("short t>t", 64, 62, 1, 2000 * lbKg / 1000);
    row("short t>ounce", 64, 125, 1, 32000);
    row("long t>lb", 65, 63, 1, 2240);
    row("long t>short t", 65, 64, 1, 1.12);
    row("long t>kg", 65, 61, 1, 2240 * lbKg);
    row("long t>gram", 65, 60, 1, 2240 * lbKg * 1000);
    row("long t>t", 65, 62, 1, 2240 * lbKg / 1000);
    row("long t>ounce", 65, 125, 1, 35840);
    row("ounce>lb", 125, 63, 16, 1);
    row("ounce>kg", 125, 61, 16, lbKg);
    row("ounce>gram", 125, 60, 1, lbKg / 16 * 1000);
    row("ounce>t", 125, 62, 16, lbKg / 1000);
    row("ounce>short t", 125, 64, 32000, 1);
    row("ounce>long t", 125, 65, 35840, 1);

    // Electric potential, current, resistance
    row("mV>V", 36, 58, 1000, 1);
    row("V>mV", 58, 36, 1, 1000);
    // Equal codes compare exactly with tolerance 0.
    row("mA>mA", 39, 39, 4.2, 4.2, 0);
    row("Ohm>kOhm", 37, 163, 1000, 1);
    row("kOhm>Ohm", 163, 37, 1, 1000);

    // Equal codes keep the value, in any class
    row("same code, no matrix", 57, 57, 12.5, 12.5, 0);
    row("same code, unknown", 200, 200, -3, -3, 0);
}

// out starts at −999, so a call that reports success without writing fails the check. With no
// decimals asked, LastConvertedRAWValue must match the output.
void TestConverter::matrices()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(double, value);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    THARTValueConverter conv;
    double out = -999;
    QVERIFY(conv.ConvertValueByUnitCode(value, quint16(from), quint16(to), out));
    if (tolerance == 0)
        QCOMPARE(out, expected);
    else
        QVERIFY2(Near(out, expected, tolerance),
                 qPrintable(QStringLiteral("got %1, expected %2").arg(out, 0, 'g', 17).arg(expected, 0, 'g', 17)));
    // A bound of 1e-15 instead of equality allows for one last-bit difference between the raw
    // value and the returned one.
    QVERIFY(Near(conv.LastConvertedRAWValue(), out, 1e-15));
}

// Every pair here must be refused. The set covers codes outside a matrix, codes in different
// classes, classes with no matrix, unknown codes, and manufacturer codes with no event handler
// attached.
void TestConverter::failures_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("same text, 4 is outside the matrix") << 4 << 239;
    QTest::newRow("239 to 4") << 239 << 4;
    QTest::newRow("pressure code without formulas") << 1 << 8;
    QTest::newRow("ImpGal has none") << 42 << 43;
    QTest::newRow("different classes") << 45 << 43;
    QTest::newRow("temperature to length") << 32 << 45;
    QTest::newRow("flow class has no matrix") << 16 << 17;
    QTest::newRow("viscosity") << 54 << 55;
    QTest::newRow("miscellaneous") << 57 << 59;
    QTest::newRow("unknown codes") << 200 << 201;
    QTest::newRow("manufacturer code without event") << 240 << 241;
    QTest::newRow("manufacturer to metre without event") << 242 << 45;
}

// On a refusal the out argument keeps its 77, and the overload that returns a double gives back
// the input 1.5.
void TestConverter::failures()
{
    QFETCH(int, from);
    QFETCH(int, to);
    THARTValueConverter conv;
    double out = 77.0;
    QVERIFY(!conv.ConvertValueByUnitCode(1.5, quint16(from), quint16(to), out));
    QCOMPARE(out, 77.0); // untouched
    QCOMPARE(conv.ConvertValueByUnitCode(1.5, quint16(from), quint16(to)), 1.5);
}

// 123.456 is converted from every code to every code of its class, including itself, and back. The
// 5e-5 relative bound covers the feet and psi asymmetries, the largest being about 1.6e-5.
void TestConverter::roundTripsWithinMatrix()
{
    // Every pair of every matrix converts, and there and back returns close to the start.
    // The constants are rounded and feet are not symmetric (304.8037 mm one way, 304.8 mm
    // the other), so a round trip may be off by a few parts in 100000, never by more.
    const QList<QList<int>> classes = {
        {32, 33, 34, 35}, {11, 7, 8, 6, 239, 3}, {43, 41, 40, 124, 112, 113, 46},
        {44, 45, 47, 48, 49}, {50, 51, 52, 53}, {60, 61, 62, 63, 64, 65, 125}, {36, 58}, {37, 163},
    };
    THARTValueConverter conv;
    for (const auto &codes : classes) {
        for (int f : codes) {
            for (int t : codes) {
                double there = 0, back = 0;
                QVERIFY2(conv.ConvertValueByUnitCode(123.456, quint16(f), quint16(t), there),
                         qPrintable(QStringLiteral("%1>%2").arg(f).arg(t)));
                QVERIFY(conv.ConvertValueByUnitCode(there, quint16(t), quint16(f), back));
                QVERIFY2(Near(back, 123.456, 5e-5), qPrintable(QStringLiteral("%1>%2>%1: %3").arg(f).arg(t).arg(back)));
            }
        }
    }
}

// Rounding is half away from zero on the decimal value: 2.5 gives 3 and −2.5 gives −3. 1.005 and
// 2.675, whose nearest doubles lie slightly below the tie, still round up. A decimals value of −1
// leaves the input untouched.
void TestConverter::rounding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("expected");
    QTest::newRow("2.5 to 0") << 2.5 << 0 << 3.0;
    QTest::newRow("-2.5 to 0") << -2.5 << 0 << -3.0;
    QTest::newRow("2.4 to 0") << 2.4 << 0 << 2.0;
    QTest::newRow("-1 leaves") << 2.5 << -1 << 2.5;
    QTest::newRow("1.23456 to 2") << 1.23456 << 2 << 1.23;
    QTest::newRow("-1.235 to 1") << -1.25 << 1 << -1.3;
    QTest::newRow("0 decimals of 0") << 0.0 << 0 << 0.0;
    QTest::newRow("large") << 123456789.987 << 1 << 123456790.0;
    // Ties that a scaling by 10^-d in binary gets wrong.
    QTest::newRow("0.125 to 2") << 0.125 << 2 << 0.13;
    QTest::newRow("-0.125 to 2") << -0.125 << 2 << -0.13;
    QTest::newRow("0.375 to 2") << 0.375 << 2 << 0.38;
    QTest::newRow("0.0625 to 3") << 0.0625 << 3 << 0.063;
    QTest::newRow("1.005 to 2") << 1.005 << 2 << 1.01;
    QTest::newRow("2.675 to 2") << 2.675 << 2 << 2.68;
    QTest::newRow("1.45 to 1") << 1.45 << 1 << 1.5;
    QTest::newRow("0.5 to 0") << 0.5 << 0 << 1.0;
    QTest::newRow("-0.5 to 0") << -0.5 << 0 << -1.0;
    QTest::newRow("999.995 to 2") << 999.995 << 2 << 1000.0;
    // A value a hair below 0.125 still rounds like the tie, to 0.13, while 0.1249 goes down to
    // 0.12.
    QTest::newRow("drift below the tie") << 0.12499999999999999 << 2 << 0.13;
    QTest::newRow("below the tie") << 0.1249 << 2 << 0.12;
    QTest::newRow("small to zero") << -0.004 << 2 << 0.0;
    QTest::newRow("more decimals than digits") << 0.1 << 10 << 0.1;
    // 14 decimals is the largest count SetDecimalNum accepts, as settersRefuseOutOfRange checks.
    QTest::newRow("14 decimals") << 1.23456789012345678 << 14 << 1.23456789012346;
}

// Code 45 to 45 performs no conversion, so only rounding acts. The raw value stays the input. The
// text form at the same decimals must equal FormatFixed at precision 15 and parse back to the
// rounded double.
void TestConverter::rounding()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(double, expected);
    THARTValueConverter conv;
    double out = 0;
    QVERIFY(conv.ConvertValueByUnitCode(value, 45, 45, out, decimals));
    QCOMPARE(out, expected); // exactly the double nearest to the rounded decimal
    QCOMPARE(conv.LastConvertedRAWValue(), value); // before rounding
    if (decimals >= 0) {
        // The value and the text at those decimals always agree.
        QString text;
        QVERIFY(conv.ConvertValueByUnitCode(value, 45, 45, text, decimals));
        QCOMPARE(text, FormatFixed(out, 15, decimals));
        QCOMPARE(text.toDouble(), out);
    }
}

// DecimalNum 2 rounds only while RoundOn is set, giving 304.80. An explicit count of 4 gives
// 304.8037, −1 disables rounding, and a DecimalNum of −1 leaves RoundOn with nothing to apply.
void TestConverter::roundOnUsesDecimalNum()
{
    THARTValueConverter conv;
    conv.SetDecimalNum(2);
    double out = 0;
    QVERIFY(conv.ConvertValueByUnitCode(1.0, 44, 49, out)); // RoundOn off: not rounded
    QVERIFY(Near(out, kFtMm, 1e-12));
    conv.SetRoundOn(true);
    QVERIFY(conv.ConvertValueByUnitCode(1.0, 44, 49, out));
    QVERIFY(Near(out, 304.80, 1e-12));
    QVERIFY(conv.ConvertValueByUnitCode(1.0, 44, 49, out, 4)); // an explicit count wins
    QVERIFY(Near(out, 304.8037, 1e-12));
    QVERIFY(conv.ConvertValueByUnitCode(1.0, 44, 49, out, -1)); // -1: no rounding at all
    QVERIFY(Near(out, kFtMm, 1e-12));
    conv.SetDecimalNum(-1);
    QVERIFY(conv.ConvertValueByUnitCode(1.0, 44, 49, out)); // RoundOn without DecimalNum
    QVERIFY(Near(out, kFtMm, 1e-12));
}

// The raw value follows a successful conversion even when the output is rounded: 100 °C gives 212.
// After a failure it is the input, even when a failing custom handler wrote 1e9.
void TestConverter::lastRawValue()
{
    THARTValueConverter conv;
    double out = 0;
    QVERIFY(conv.ConvertValueByUnitCode(100.0, 32, 33, out, 0));
    QCOMPARE(conv.LastConvertedRAWValue(), 212.0);
    // A failed call defines the raw value as the input value.
    QVERIFY(!conv.ConvertValueByUnitCode(5.5, 45, 43, out));
    QCOMPARE(conv.LastConvertedRAWValue(), 5.5);
    // The handler also takes over 45>49, which converts without it, so that call fails only
    // because the handler sets ok to false.
    conv.OnCustomValueConvert = [](QObject *, double, quint16, quint16, double &v, bool &ok) {
        v = 1e9; // garbage left behind by a failing handler
        ok = false;
    };
    QVERIFY(!conv.ConvertValueByUnitCode(7.25, 45, 49, out));
    QCOMPARE(conv.LastConvertedRAWValue(), 7.25);
}

// For the text form, −2 means the converter's own DecimalNum. A positive count formats the
// unrounded raw value. A failure returns false but still formats the input: 3.14159 at 3 decimals
// gives "3.142".
void TestConverter::resultForms()
{
    THARTValueConverter conv;
    conv.SetDecimalNum(2);
    // Form 3 with -2: the converter's decimals.
    QString text;
    QVERIFY(conv.ConvertValueByUnitCode(1.0, 44, 49, text, -2));
    QCOMPARE(text, QStringLiteral("304.80"));
    // With a count: the unrounded raw value at that many decimals.
    QVERIFY(conv.ConvertValueByUnitCode(1.0, 44, 49, text, 4));
    QCOMPARE(text, QStringLiteral("304.8037"));
    // Failure: the input value, still formatted.
    QVERIFY(!conv.ConvertValueByUnitCode(3.14159, 45, 43, text, 3));
    QCOMPARE(text, QStringLiteral("3.142"));
    // Form 5 gives the same text; form 4 the value or the input.
    QCOMPARE(conv.ConvertValueByUnitCode(1.0, 44, 49, 1), QStringLiteral("304.8"));
    QCOMPARE(conv.ConvertValueByUnitCode(100.0, 32, 33), 212.0);
    // 100 °C to metre crosses classes, so the double form returns the input 100.
    QCOMPARE(conv.ConvertValueByUnitCode(100.0, 32, 45), 100.0);
    // RoundOn with -2: the rounded value is what is formatted.
    conv.SetRoundOn(true);
    conv.SetDecimalNum(1);
    // With RoundOn and DecimalNum 1, 0.25 is rounded half away from zero to 0.3 before formatting.
    QVERIFY(conv.ConvertValueByUnitCode(0.25, 45, 45, text, -2));
    QCOMPARE(text, QStringLiteral("0.3"));
    // Precision limits the significant digits.
    conv.SetRoundOn(false);
    // Precision 3 keeps three significant digits, 304.8037 becomes 305, and the two decimals then
    // pad it to 305.00.
    conv.SetPrecision(3);
    conv.SetDecimalNum(2);
    QVERIFY(conv.ConvertValueByUnitCode(1.0, 44, 49, text, -2));
    QCOMPARE(text, QStringLiteral("305.00"));
}

void TestConverter::formatFixed_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << 1234.5678 << 15 << 2 << QStringLiteral("1234.57");
    QTest::newRow("pad zeros") << 1.5 << 15 << 4 << QStringLiteral("1.5000");
    QTest::newRow("half away") << 2.5 << 15 << 0 << QStringLiteral("3");
    QTest::newRow("half away negative") << -2.5 << 15 << 0 << QStringLiteral("-3");
    QTest::newRow("decimal half") << 0.005 << 15 << 2 << QStringLiteral("0.01");
    QTest::newRow("carry") << 999.996 << 15 << 2 << QStringLiteral("1000.00");
    QTest::newRow("small") << 0.004 << 15 << 2 << QStringLiteral("0.00");
    QTest::newRow("no minus zero") << -0.001 << 15 << 2 << QStringLiteral("0.00");
    QTest::newRow("zero") << 0.0 << 15 << 3 << QStringLiteral("0.000");
    QTest::newRow("negative decimals") << 2.4 << 15 << -1 << QStringLiteral("2");
    QTest::newRow("precision first") << 0.125 << 2 << 3 << QStringLiteral("0.130");
    QTest::newRow("precision integer") << 304.8037 << 3 << 2 << QStringLiteral("305.00");
    QTest::newRow("tiny") << 0.000123 << 15 << 6 << QStringLiteral("0.000123");
    QTest::newRow("too large") << 1e20 << 15 << 2 << QStringLiteral("1E+20");
    QTest::newRow("too large digits") << -1.5e17 << 15 << 2 << QStringLiteral("-1.5E+17");
    QTest::newRow("nan") << std::nan("") << 15 << 2 << QStringLiteral("NAN");
}

void TestConverter::formatFixed()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(FormatFixed(value, precision, decimals), text);
    // Passing ',' as the separator must give the same text with only the point replaced.
    QCOMPARE(FormatFixed(value, precision, decimals, QLatin1Char(',')), QString(text).replace('.', ','));
}

// The defaults are DecimalNum −1 and Precision 15. Out-of-range values are ignored and the last
// accepted value stays: 15 and −2 leave 14, and 16 and −1 leave 0.
void TestConverter::settersRefuseOutOfRange()
{
    THARTValueConverter conv;
    QCOMPARE(conv.DecimalNum(), -1);
    QCOMPARE(conv.Precision(), 15);
    conv.SetDecimalNum(14);
    QCOMPARE(conv.DecimalNum(), 14);
    conv.SetDecimalNum(15);
    conv.SetDecimalNum(-2);
    QCOMPARE(conv.DecimalNum(), 14);
    conv.SetPrecision(0);
    QCOMPARE(conv.Precision(), 0);
    conv.SetPrecision(16);
    conv.SetPrecision(-1);
    QCOMPARE(conv.Precision(), 0);
}

// The manufacturer event is called when a code lies outside the normal classes: 242>51, 240>241
// and 45>244 make three calls, the last refused by ok. Two codes of a normal class, such as 45>49,
// never reach it. The sender is the converter itself.
void TestConverter::customAndManufacturerEvents()
{
    TQorHARTValueConverter conv;
    int msCalls = 0;
    conv.OnManufacturerSpecificValueConvert = [&](QObject *sender, double v, quint16 f, quint16 t, double &out,
                                                  bool &ok) {
        ++msCalls;
        QCOMPARE(sender, &conv);
        // out is always written, but only the two accepted pairs report ok. For 45>244 the call
        // still returns false.
        ok = (f == 242 && t == 51) || (f == 240 && t == 241);
        out = v / 1000.0;
    };
    double out = 0;
    QVERIFY(conv.ConvertValueByUnitCode(1500, 242, 51, out)); // ms to sec: the event decides
    QCOMPARE(out, 1.5);
    QVERIFY(conv.ConvertValueByUnitCode(2000, 240, 241, out));
    QCOMPARE(out, 2.0);
    QVERIFY(!conv.ConvertValueByUnitCode(2000, 45, 244, out));
    QCOMPARE(msCalls, 3);
    // Two codes of a normal class never reach the event.
    QVERIFY(conv.ConvertValueByUnitCode(1, 45, 49, out));
    QCOMPARE(msCalls, 3);

    // A custom handler replaces everything, also for equal codes.
    conv.OnCustomValueConvert = [](QObject *, double v, quint16, quint16, double &out, bool &ok) {
        out = v * 2;
        ok = true;
    };
    QVERIFY(conv.ConvertValueByUnitCode(21, 45, 45, out));
    QCOMPARE(out, 42.0);
    QVERIFY(conv.ConvertValueByUnitCode(21, 45, 43, out, 0));
    QCOMPARE(out, 42.0);
}

// A new converter creates and owns its table. An attached table is used but not owned. After that
// table is deleted, the converter holds an own table again. Setting nullptr also leaves an own
// table, and a base converter has no table.
void TestConverter::unitTableOwnership()
{
    THARTValueConverter conv;
    QVERIFY(conv.UnitCodeTable() != nullptr);
    QVERIFY(conv.OwnsUnitCodeTable());

    // An attached table is used and watched.
    auto *external = new THARTUnitCodeTableComp;
    conv.SetUnitCodeTable(external);
    QCOMPARE(conv.UnitCodeTable(), external);
    QVERIFY(!conv.OwnsUnitCodeTable());
    double out = 0;
    QVERIFY(conv.ConvertValueByUnitCode(1, 45, 49, out));
    delete external; // the converter falls back to an own table
    QVERIFY(conv.UnitCodeTable() != nullptr);
    QVERIFY(conv.OwnsUnitCodeTable());
    QVERIFY(conv.ConvertValueByUnitCode(1, 45, 49, out));

    // Writing none keeps (or makes) an own table.
    THARTUnitCodeTableComp other;
    conv.SetUnitCodeTable(&other);
    conv.SetUnitCodeTable(nullptr);
    QVERIFY(conv.OwnsUnitCodeTable());
    QVERIFY(conv.UnitCodeTable() != &other);

    // A base converter has no table of its own and converts nothing.
    TBaseValueConverter base;
    QCOMPARE(base.UnitCodeTable(), nullptr);
}

QTEST_GUILESS_MAIN(TestConverter)
#include "tst_converter.moc"
