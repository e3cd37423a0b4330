// SPDX-License-Identifier: GPL-3.0-or-later
#include "value_converter.h"

#include "units.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvex {

namespace {

using L = long double;

// Unit codes that have formulas.
enum : quint16 {
    // Only these codes have formulas. A pair that involves any other code makes its matrix return
    // false.
    cPsi = 6, cBar = 7, cMBar = 8, cPa = 11, cFtH2O = 3, cMmH2O = 239,
    cDegC = 32, cDegF = 33, cDegR = 34, cGradK = 35,
    cGal = 40, cLiter = 41, cCum = 43, cBbl = 46, cCuft = 112, cCuInch = 113, cBblLiq = 124,
    cFt = 44, cM = 45, cInch = 47, cCm = 48, cMm = 49,
    cMin = 50, cSec = 51, cHour = 52, cDay = 53,
    cGram = 60, cKg = 61, cTMetric = 62, cLb = 63, cTShort = 64, cTLong = 65, cOunce = 125,
    cMV = 36, cV = 58, cMA = 39, cOhm = 37, cKOhm = 163,
};

// Linear scan over the short list, enough for these few codes.
bool OneOf(quint16 code, std::initializer_list<quint16> codes)
{
    for (quint16 c : codes)
        if (c == code)
            return true;
    return false;
}

// Each matrix answers a (from, to) pair of its own codes. Where a formula is "A then B"
// the first step's result feeds the second step of the same matrix.

bool Temperature(quint16 f, quint16 t, L x, L &r)
{
    // Both codes must be temperatures. For example, 100 degC to degF gives 1.8 × 100 + 32 = 212.
    if (!OneOf(f, {cDegC, cDegF, cDegR, cGradK}) || !OneOf(t, {cDegC, cDegF, cDegR, cGradK}))
        return false;
    if (f == t) {
        r = x;
        return true;
    }
    switch (f) {
    case cDegC:
        r = t == cDegF ? 1.8L * x + 32.0L : t == cDegR ? 1.8L * x + 491.67L : 273.15L + x;
        return true;
    case cDegF:
        r = t == cDegC ? (x - 32.0L) / 1.8L : t == cDegR ? (x - 32.0L) + 491.67L : (x - 32.0L) / 1.8L + 273.15L;
        return true;
    case cDegR:
        r = t == cDegC ? (x - 491.67L) / 1.8L
            : t == cDegF ? (x - 491.67L) + 32.0L
                         : (x - 491.67L) / 1.8L + 273.15L;
        return true;
    default: // gradK
        r = t == cDegC ? x - 273.15L
            : t == cDegF ? (x - 273.15L) * 1.8L + 32.0L
                         : (x - 273.15L) * 1.8L + 491.67L;
        return true;
    }
}

// The length matrix is also used by the ftH2O pressure formulas to turn mm into ft.
bool IsLength(quint16 c) { return OneOf(c, {cFt, cM, cInch, cCm, cMm}); }

bool Length(quint16 f, quint16 t, L x, L &r)
{
    if (!IsLength(f) || !IsLength(t))
        return false;
    if (f == t) {
        r = x;
        return true;
    }
    L tmp = 0;
    switch (f) {
    case cFt:
        switch (t) {
        // 0.0032808 is feet per millimetre, so 1 ft gives about 304.8 mm. Feet to metres and
        // centimetres reuse this step and then divide.
        case cMm: r = x / 0.0032808L; break;
        case cM: Length(cFt, cMm, x, tmp); r = tmp / 1000.0L; break;
        case cCm: Length(cFt, cMm, x, tmp); r = tmp / 10.0L; break;
        default: r = x * 12.0L; break; // inch
        }
        return true;
    case cM:
        switch (t) {
        case cInch: r = x / 0.0254L; break;
        case cFt: Length(cM, cInch, x, tmp); r = tmp / 12.0L; break;
        case cCm: r = x * 100.0L; break;
        default: r = x * 1000.0L; break; // mm
        }
        return true;
    case cInch:
        switch (t) {
        case cFt: r = x / 12.0L; break;
        case cM: r = 0.0254L * x; break;
        case cCm: r = 2.54L * x; break;
        default: r = 25.4L * x; break; // mm
        }
        return true;
    case cCm:
        switch (t) {
        case cInch: r = x / 2.54L; break;
        case cFt: Length(cCm, cInch, x, tmp); r = tmp / 12.0L; break;
        case cM: r = x / 100.0L; break;
        default: r = x * 10.0L; break; // mm
        }
        return true;
    default: // mm
        switch (t) {
        case cInch: r = x / 25.4L; break;
        case cFt: Length(cMm, cInch, x, tmp); r = tmp / 12.0L; break;
        case cM: r = x / 1000.0L; break;
        default: r = x / 10.0L; break; // cm
        }
        return true;
    }
}

bool IsPressure(quint16 c) { return OneOf(c, {cPa, cBar, cMBar, cPsi, cMmH2O, cFtH2O}); }

bool Pressure(quint16 f, quint16 t, L x, L &r)
{
    if (!IsPressure(f) || !IsPressure(t))
        return false;
    if (f == t) {
        r = x;
        return true;
    }
    // The via lambda chains two calls through the pivot unit a and always reports success. Every
    // route ends in direct formulas: Pa to mmH2O goes Pa to mBar (Pa to bar, times 1000), then
    // mBar to mmH2O.
    L tmp = 0;
    // "from f to a, then from a to t"
    auto via = [&](quint16 a) {
        Pressure(f, a, x, tmp);
        Pressure(a, t, tmp, r);
        return true;
    };
    switch (f) {
    case cPa:
        switch (t) {
        case cBar: r = 0.00001L * x; return true;
        case cMBar: Pressure(cPa, cBar, x, tmp); r = tmp * 1000.0L; return true;
        // 1 Pa is 0.00014504 psi (the inverse of 6894.76 and 1/100000 of 14.504 psi per
        // bar); a factor ten times larger would break every round trip through psi.
        case cPsi: r = 0.00014504L * x; return true;
        // This recursion ends because every pressure unit has a route to and from mBar.
        default: return via(cMBar); // mmH2O, ftH2O
        }
    case cBar:
        switch (t) {
        case cPa: r = x * 100000.0L; return true;
        case cMBar: r = x * 1000.0L; return true;
        case cPsi: r = 14.504L * x; return true;
        default: return via(cMBar);
        }
    case cMBar:
        switch (t) {
        case cBar: r = 0.001L * x; return true;
        case cPa:
        case cPsi: return via(cBar);
        // 0.098063754138 is mbar per mmH2O, so 1 mbar is about 10.2 mmH2O.
        case cMmH2O: r = x / 0.098063754138L; return true;
        default: // ftH2O: mBar to mmH2O, then mm to ft
            Pressure(cMBar, cMmH2O, x, tmp);
            Length(cMm, cFt, tmp, r);
            return true;
        }
    case cPsi:
        switch (t) {
        case cPa: r = 6894.76L * x; return true;
        case cBar: return via(cPa);
        case cMBar: Pressure(cPsi, cBar, x, tmp); r = tmp * 1000.0L; return true;
        default: return via(cMBar);
        }
    case cMmH2O:
        if (t == cMBar) {
            r = 0.098063754138L * x;
            return true;
        }
        return via(cMBar);
    default: // ftH2O
        switch (t) {
        // f1 is mm per foot, about 304.8. Times 9806.3754138 × 10^-5 mbar per mmH2O this gives
        // about 29.89 mbar per ftH2O.
        case cMBar: {
            L f1 = 0;
            Length(cFt, cMm, 1.0L, f1);
            r = x * (f1 * 9806.3754138L * 0.00001L);
            return true;
        }
        case cBar: Pressure(cFtH2O, cMBar, x, tmp); r = tmp * 0.001L; return true;
        default: return via(cMBar);
        }
    }
}

bool IsVolume(quint16 c) { return OneOf(c, {cCum, cLiter, cGal, cBblLiq, cCuft, cCuInch, cBbl}); }

bool Volume(quint16 f, quint16 t, L x, L &r)
{
    if (!IsVolume(f) || !IsVolume(t))
        return false;
    if (f == t) {
        r = x;
        return true;
    }
    L tmp = 0;
    // Same chaining as in Pressure. Cubic inches and gallons are the common pivots for the US
    // units.
    auto via = [&](quint16 a) {
        Volume(f, a, x, tmp);
        Volume(a, t, tmp, r);
        return true;
    };
    switch (f) {
    case cCum:
        switch (t) {
        case cLiter: r = x * 1000.0L; return true;
        // 0.028316846592 m³ is one cubic foot and 0.000016387064 m³ one cubic inch, so the metric
        // direction divides by them.
        case cCuft: r = x / 0.028316846592L; return true;
        case cCuInch: r = x / 0.000016387064L; return true;
        default: return via(cCuInch); // gal, bbl liq, bbl
        }
    case cLiter:
        switch (t) {
        case cCum: r = x / 1000.0L; return true;
        case cCuInch: return via(cCum);
        case cGal: return via(cCuInch);
        case cCuft: return via(cCum);
        default: return via(cGal); // bbl liq, bbl
        }
    case cGal:
        switch (t) {
        case cCuInch: r = x * 231.0L; return true;
        // Per gallon, a liquid barrel holds 31.5 and the other barrel 42.
        case cBblLiq: r = x / 31.5L; return true;
        case cBbl: r = x / 42.0L; return true;
        default: return via(cCuInch); // cum, liter, cuft
        }
    case cCuInch:
        switch (t) {
        case cCum: r = 0.000016387064L * x; return true;
        case cLiter: r = 0.016387064L * x; return true;
        case cGal: r = x / 231.0L; return true;
        case cCuft: r = 0.0005787037037037037L * x; return true;
        case cBblLiq: Volume(cCuInch, cGal, x, tmp); r = tmp / 31.5L; return true;
        default: Volume(cCuInch, cGal, x, tmp); r = tmp / 42.0L; return true; // bbl
        }
    case cCuft:
        switch (t) {
        case cCum: r = 0.028316846592L * x; return true;
        case cCuInch: r = x * 1728.0L; return true;
        case cLiter: return via(cCum);
        default: return via(cCuInch); // gal, bbl liq, bbl
        }
    case cBblLiq:
    case cBbl: {
        // The two barrels share every route and differ only in gallons per barrel.
        const L perGal = f == cBblLiq ? 31.5L : 42.0L;
        switch (t) {
        case cGal: r = x * perGal; return true;
        case cCuInch:
        case cBblLiq:
        case cBbl: return via(cGal);
        case cCuft: return via(cCuInch);
        // Goes to cubic inches (through gallons, 42 × 231 = 9702 in³ per 42-gallon barrel), then
        // from cubic inches to the metric unit.
        default: // cum, liter: through gal, then 113
            Volume(f, cCuInch, x, tmp);
            Volume(cCuInch, t, tmp, r);
            return true;
        }
    }
    default:
        return false;
    }
}

// Minutes, seconds, hours and days are handled by one ratio instead of a matrix.
bool Time(quint16 f, quint16 t, L x, L &r)
{
    // Seconds per unit; every formula of the table is a ratio of two of these.
    auto secs = [](quint16 c) -> L {
        switch (c) {
        case cMin: return 60.0L;
        case cSec: return 1.0L;
        case cHour: return 3600.0L;
        case cDay: return 86400.0L;
        default: return 0.0L;
        }
    };
    // secs gives 0 for any code that is not a time unit, which marks the pair as unknown.
    if (secs(f) == 0 || secs(t) == 0)
        return false;
    if (f == t) {
        r = x;
        return true;
    }
    const L sf = secs(f), st = secs(t);
    // Multiply where the table multiplies (to a smaller unit), divide where it divides.
    r = sf > st ? x * (sf / st) : x / (st / sf);
    return true;
}

bool IsMass(quint16 c) { return OneOf(c, {cGram, cKg, cTMetric, cLb, cTShort, cTLong, cOunce}); }

bool Mass(quint16 f, quint16 t, L x, L &r)
{
    if (!IsMass(f) || !IsMass(t))
        return false;
    if (f == t) {
        r = x;
        return true;
    }
    L tmp = 0;
    // Same chaining as in Pressure. Pounds and kilograms are the pivots between the metric and the
    // avoirdupois units.
    auto via = [&](quint16 a) {
        Mass(f, a, x, tmp);
        Mass(a, t, tmp, r);
        return true;
    };
    switch (f) {
    case cGram:
        switch (t) {
        case cKg: r = x / 1000.0L; return true;
        case cTMetric: return via(cKg);
        // 2.2046226218487757 is pounds per kilogram, so 1000 g gives about 2.2046 lb.
        case cLb: r = (x / 1000.0L) * 2.2046226218487757L; return true;
        default: return via(cLb); // 64, 65, ounce
        }
    case cKg:
        switch (t) {
        case cGram: r = x * 1000.0L; return true;
        case cTMetric: r = x / 1000.0L; return true;
        case cLb: r = 2.2046226218487757L * x; return true;
        default: return via(cLb);
        }
    case cTMetric:
        switch (t) {
        case cKg: r = x * 1000.0L; return true;
        case cGram: Mass(cTMetric, cKg, x, tmp); r = tmp * 1000.0L; return true;
        case cOunce: return via(cLb);
        default: return via(cKg); // lb, 64, 65
        }
    case cLb:
        switch (t) {
        case cKg: r = 0.45359237L * x; return true;
        case cTShort: r = x / 2000.0L; return true;
        case cTLong: r = x / 2240.0L; return true;
        case cOunce: r = x * 16.0L; return true;
        default: return via(cKg); // gram, 62
        }
    case cTShort:
    case cTLong:
        switch (t) {
        // A short ton is 2000 lb and a long ton 2240 lb, so the two differ by the factor 2240 /
        // 2000 = 1.12.
        case cLb: r = x * (f == cTShort ? 2000.0L : 2240.0L); return true;
        case cTLong: r = x / 1.12L; return true;  // from 64
        case cTShort: r = 1.12L * x; return true; // from 65
        case cKg: return via(cLb);
        case cGram: Mass(f, cKg, x, tmp); r = tmp * 1000.0L; return true;
        case cTMetric: Mass(f, cKg, x, tmp); r = tmp / 1000.0L; return true;
        default: return via(cLb); // ounce
        }
    default: // ounce
        switch (t) {
        case cLb: r = x / 16.0L; return true;
        case cKg: return via(cLb);
        case cGram: Mass(cOunce, cKg, x, tmp); r = tmp * 1000.0L; return true;
        case cTMetric: Mass(cOunce, cKg, x, tmp); r = tmp / 1000.0L; return true;
        default: return via(cLb); // 64, 65
        }
    }
}

// Two units related by one factor each way: a to b is aToBFactor * x, b to a x * bToAFactor.
bool Pair(quint16 f, quint16 t, L x, L &r, quint16 a, quint16 b, L aToBFactor, L bToAFactor)
{
    // Both codes must be one of the two given units; equal codes return the value unchanged.
    if (!OneOf(f, {a, b}) || !OneOf(t, {a, b}))
        return false;
    r = f == t ? x : f == a ? aToBFactor * x : x * bToAFactor;
    return true;
}

} // namespace

// Converts between two units of one class. unitClass picks the matrix and the codes pick the
// formula. False for a class without formulas or a code the matrix does not know; result is then
// left unchanged.
bool ConvertByUnitMatrix(int unitClass, quint16 from, quint16 to, long double value, long double &result)
{
    switch (unitClass) {
    case hvucType_Temperature: return Temperature(from, to, value, result);
    case hvucType_Pressure: return Pressure(from, to, value, result);
    case hvucType_Volume: return Volume(from, to, value, result);
    case hvucType_Length: return Length(from, to, value, result);
    case hvucType_Time: return Time(from, to, value, result);
    case hvucType_Mass: return Mass(from, to, value, result);
    case hvucType_ElectronicPotencial:
        // mV to V multiplies by 0.001 and V to mV by 1000. Ohm and kOhm below use the same pair of
        // factors.
        return Pair(from, to, value, result, cMV, cV, 0.001L, 1000.0L);
    case hvucType_ElectronicCurrent:
        // The current class has no formulas, so only mA to mA succeeds.
        if (from == cMA && to == cMA) {
            result = value;
            return true;
        }
        return false;
    case hvucType_Resistance:
        return Pair(from, to, value, result, cOhm, cKOhm, 0.001L, 1000.0L);
    default:
        return false;
    }
}

namespace {

// Significant digits a double holds reliably; the default precision of the text form.
constexpr int RoundSignificantDigits = 15;

// The shortest decimal digits that read back as the same double: value = ±0.digits ×
// 10^intDigits. Zero gives no digits. Finite values only.
void ShortestDigits(double value, QByteArray &digits, int &intDigits, bool &negative)
{
    // The sign is taken before fabs, so -0.0 also reports negative; FormatFixed drops the sign
    // when no digit is left.
    negative = std::signbit(value);
    digits.clear();
    intDigits = 1;
    if (value == 0.0)
        return;
    char buf[64];
    // Scientific to_chars without a precision writes the shortest round-trip form. For example,
    // 123.45 gives "1.2345e+02", so digits is "12345" and intDigits is 3, meaning 0.12345 × 10^3.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const QByteArray sci(buf, int(res.ptr - buf)); // "d.ddde±XX" or "de±XX"
    const qsizetype ePos = sci.indexOf('e');
    digits = sci.left(ePos);
    digits.replace(".", "");
    intDigits = sci.mid(ePos + 1).toInt() + 1;
}

// Keeps the first `keep` digits of a decimal digit string, rounding half away from zero
// on the digits themselves. intDigits (the place of the point) grows when 9s carry over.
void RoundDigits(QByteArray &digits, int keep, int &intDigits)
{
    // A keep that covers every digit changes nothing. A negative keep means the value lies below
    // the kept place and rounds to nothing.
    if (keep >= digits.size())
        return;
    if (keep < 0) {
        digits.clear();
        return;
    }
    // Only the first dropped digit decides; this is enough because the digits are exact decimal
    // text. For example, 0.006 kept at 2 decimals has digits "6", intDigits -1 and keep 0: it
    // rounds up to "1" with intDigits 0, which is 0.01.
    const bool up = digits.at(keep) >= '5';
    digits.truncate(keep);
    if (!up)
        return;
    int i = int(digits.size()) - 1;
    // Trailing 9s carry: "1999" kept at 3 becomes "200". When every digit is 9, a leading 1 is
    // prepended and the point moves one place, as "999" kept at 2 gives "100" with intDigits one
    // larger.
    while (i >= 0 && digits.at(i) == '9') {
        digits[i] = '0';
        --i;
    }
    if (i >= 0) {
        digits[i] = char(digits.at(i) + 1);
    } else {
        digits.prepend('1');
        ++intDigits;
    }
}

} // namespace

double RoundValue(double value, int decimals)
{
    // NaN, infinities and a negative decimal count come back unchanged, as does zero below.
    if (!std::isfinite(value) || decimals < 0)
        return value;
    QByteArray digits;
    int intDigits = 1;
    bool negative = false;
    ShortestDigits(value, digits, intDigits, negative);
    if (digits.isEmpty())
        return value;
    // First to 15 significant digits, as the text is formatted (a converted value may carry
    // drift in its last digits: 0.12499999999999999 is 0.125), then to the decimals.
    RoundDigits(digits, RoundSignificantDigits, intDigits);
    // The keep count turns decimals into significant digits. 123.456 at 1 decimal has intDigits 3,
    // so 4 digits are kept and the result is 123.5. A value wholly below the last decimal clears
    // the digits and gives 0.0.
    RoundDigits(digits, intDigits + decimals, intDigits);
    if (digits.isEmpty())
        return 0.0;
    // Back from the rounded digits: the double nearest to that decimal number.
    const QByteArray text = (negative ? "-0." : "0.") + digits + "e" + QByteArray::number(intDigits);
    double result = 0.0;
    std::from_chars(text.constData(), text.constData() + text.size(), result);
    return result;
}

QString FormatFixed(double value, int precision, int decimals, QChar decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Out-of-range arguments are clamped rather than refused; a precision of 0 behaves as 1.
    precision = qBound(1, precision, 15);
    decimals = qBound(0, decimals, 18);

    // The shortest digits that identify the double (as RoundValue takes them); the value is
    // 0.digits * 10^intDigits.
    QByteArray digits;
    int intDigits = 1;
    bool negative = false;
    ShortestDigits(value, digits, intDigits, negative);

    // First to the precision, then to the decimal count, both half away from zero.
    RoundDigits(digits, precision, intDigits);
    QString text;
    // The exponent form is used when the integer part needs more digits than the precision. For
    // example, 1234567 at precision 4 rounds to "1235" with intDigits 7 and prints "1.235E+06".
    // Trailing zeros are dropped before printing, and the exponent has at least two digits.
    if (intDigits > precision && !digits.isEmpty()) {
        // Too large for fixed-point within the precision: d.dddE+XX.
        while (digits.size() > 1 && digits.endsWith('0'))
            digits.chop(1);
        QByteArray out = negative ? "-" : "";
        out += digits.left(1);
        if (digits.size() > 1)
            out += "." + digits.mid(1);
        out += "E+" + QByteArray::number(intDigits - 1).rightJustified(2, '0');
        text = QString::fromLatin1(out);
    } else {
        // A carry here can lengthen the integer part: 9.996 at 2 decimals becomes digits "1000"
        // with intDigits 2, printed "10.00".
        RoundDigits(digits, intDigits + decimals, intDigits);
        QByteArray intPart, fracPart;
        // A value below 1 gets leading zeros in the fraction: 0.05 at 3 decimals has digits "5"
        // and intDigits -1, so fracPart is "05", padded to "050", and the text is "0.050".
        if (intDigits <= 0) {
            intPart = "0";
            fracPart = QByteArray(-intDigits, '0') + digits;
        } else {
            // The integer part is padded with zeros when the digits end early: 1200 has digits
            // "12" and intDigits 4 and gives "1200".
            intPart = digits.left(intDigits).leftJustified(intDigits, '0');
            fracPart = digits.mid(intDigits);
        }
        fracPart = fracPart.left(decimals).leftJustified(decimals, '0');
        // An empty or all-zero digit string means the value rounded to zero, so the sign is
        // dropped. For example, -0.004 at 2 decimals prints "0.00", not "-0.00".
        const bool allZero = digits.count('0') == digits.size();
        QByteArray out = (negative && !allZero) ? "-" : "";
        out += intPart;
        if (decimals > 0)
            out += "." + fracPart;
        text = QString::fromLatin1(out);
    }
    // The point is always written as '.' and only swapped for the separator at the end; this
    // covers the exponent form too.
    return text.replace(QLatin1Char('.'), decimalSeparator);
}

// ---- TBaseValueConverter ----

TBaseValueConverter::TBaseValueConverter(QObject *parent) : QObject(parent) {}

TBaseValueConverter::~TBaseValueConverter() { ReleaseTable(); }

TCustomUnitCodeTableComp *TBaseValueConverter::CreateDefaultUnitCodeTable() { return nullptr; }

void TBaseValueConverter::InitDefaultUnitCodeTable() { SetUnitCodeTable(nullptr); }

void TBaseValueConverter::ReleaseTable()
{
    // Stops watching the old table first, so its destruction cannot trigger a replacement after
    // the release.
    QObject::disconnect(FTableWatch);
    // Only a table the converter made itself is deleted; an attached table is merely forgotten.
    if (FOwnsTable)
        delete FMyUnitCodeTable.data();
    FMyUnitCodeTable = nullptr;
    FOwnsTable = false;
}

void TBaseValueConverter::SetUnitCodeTable(TCustomUnitCodeTableComp *table)
{
    // Attaching the same table again is a no-op and keeps its destruction watch.
    if (table && table == FMyUnitCodeTable.data())
        return;
    if (!table) {
        // Asking for the default while an own table exists keeps that table instead of making a
        // new one.
        if (FOwnsTable && FMyUnitCodeTable)
            return; // already on an own table
        ReleaseTable();
        FMyUnitCodeTable = CreateDefaultUnitCodeTable();
        // A converter whose CreateDefaultUnitCodeTable gives nullptr ends with no table, and
        // Convert then returns false.
        FOwnsTable = !FMyUnitCodeTable.isNull();
        return;
    }
    ReleaseTable();
    FMyUnitCodeTable = table;
    FOwnsTable = false;
    // An attached table that goes away is replaced by a fresh own one.
    FTableWatch = connect(table, &QObject::destroyed, this, [this] {
        // The table is already going away, so the pointer and ownership are cleared before
        // SetUnitCodeTable runs. This keeps ReleaseTable from deleting the table.
        FMyUnitCodeTable = nullptr;
        FOwnsTable = false;
        QObject::disconnect(FTableWatch);
        SetUnitCodeTable(nullptr);
    });
}

void TBaseValueConverter::SetDecimalNum(int value)
{
    // -1 means no rounding, as ConvertValueByUnitCode checks; values outside -1 to 14 are ignored.
    if (value >= -1 && value <= 14)
        FDecimalNum = value;
}

void TBaseValueConverter::SetPrecision(int value)
{
    // Values outside 0 to 15 are ignored. FormatFixed still raises 0 to 1.
    if (value >= 0 && value <= 15)
        FPrecision = value;
}

// ---- THARTValueConverter ----

THARTValueConverter::THARTValueConverter(QObject *parent) : TBaseValueConverter(parent)
{
    // Gives the converter its default own table before first use.
    InitDefaultUnitCodeTable();
}

TCustomUnitCodeTableComp *THARTValueConverter::CreateDefaultUnitCodeTable()
{
    return new THARTUnitCodeTableComp();
}

bool THARTValueConverter::Convert(double value, quint16 from, quint16 to, double &result)
{
    TCustomUnitCodeTableComp *table = UnitCodeTable();
    if (!table)
        return false;
    // Identical codes return the value as it is, whatever the table knows about the code.
    if (from == to) {
        result = value;
        return true;
    }
    const int fromClass = table->GetUnitClassTypeByUnitCode(from);
    const int toClass = table->GetUnitClassTypeByUnitCode(to);
    // Hands the conversion to the manufacturer-specific callback. The callback starts from the
    // current result and must set ok, or result stays unchanged. Without a callback the conversion
    // fails.
    auto manufacturerSpecific = [&] {
        if (!OnManufacturerSpecificValueConvert)
            return false;
        bool ok = false;
        double out = result;
        OnManufacturerSpecificValueConvert(this, value, from, to, out, ok);
        if (ok)
            result = out;
        return ok;
    };
    // Only two codes of the same class reach the matrix. A class without formulas, such as
    // velocity, makes ConvertByUnitMatrix return false.
    if (fromClass == toClass) {
        if (fromClass == hvucType_ManufacturerSpecific)
            return manufacturerSpecific();
        long double r = 0;
        if (!ConvertByUnitMatrix(fromClass, from, to, value, r))
            return false;
        result = double(r);
        return true;
    }
    // A manufacturer-specific code paired with a code of any other class is also left to the
    // callback; all other mixed pairs fail.
    if (fromClass == hvucType_ManufacturerSpecific || toClass == hvucType_ManufacturerSpecific)
        return manufacturerSpecific();
    return false;
}

bool THARTValueConverter::ConvertValueByUnitCode(double aOValue, quint16 aOValueUnitCode, quint16 aNewUnitCode,
                                                 double &aNewConvertedValue, int aDecimalNum)
{
    bool ok = false;
    double result = aOValue;
    // A custom callback replaces the whole built-in conversion, including the same-code shortcut.
    if (OnCustomValueConvert) {
        OnCustomValueConvert(this, aOValue, aOValueUnitCode, aNewUnitCode, result, ok);
    } else {
        ok = Convert(aOValue, aOValueUnitCode, aNewUnitCode, result);
    }
    // A failed call leaves the input value, so the raw value is always defined.
    if (!ok)
        result = aOValue;
    // The unrounded result is kept, so the string overload can format it once with its own decimal
    // count.
    FLastConvertedRAWValue = result;
    if (ok) {
        // -2 means use the converter's settings: round to FDecimalNum only when round mode is on
        // and FDecimalNum is not -1. A count of 0 or more rounds to that count, and -1 rounds
        // nothing. On failure the output is left untouched.
        if (FRoundModeOn && FDecimalNum != -1 && aDecimalNum == -2)
            result = RoundValue(result, FDecimalNum);
        else if (aDecimalNum >= 0)
            result = RoundValue(result, aDecimalNum);
        aNewConvertedValue = result;
    }
    return ok;
}

bool THARTValueConverter::ConvertValueByUnitCode(double aOValue, quint16 aOValueUnitCode, quint16 aNewUnitCode,
                                                 double &aNewConvertedValue)
{
    return ConvertValueByUnitCode(aOValue, aOValueUnitCode, aNewUnitCode, aNewConvertedValue, -2);
}

bool THARTValueConverter::ConvertValueByUnitCode(double aOValue, quint16 aOValueUnitCode, quint16 aNewUnitCode,
                                                 QString &aNewConvertedValueInStr, int aDecimalNum)
{
    double value = aOValue;
    // This call rounds with the converter's settings, so an explicit count switches to the raw
    // value below. That way the text is rounded once by FormatFixed and not twice. For example,
    // 1.2449 rounded first to 3 decimals gives 1.245, which would then print as 1.25 at 2 decimals
    // instead of 1.24.
    const bool ok = ConvertValueByUnitCode(aOValue, aOValueUnitCode, aNewUnitCode, value);
    if (!ok)
        value = aOValue;
    else if (aDecimalNum != -2)
        value = FLastConvertedRAWValue;
    // With -2 the converter's FDecimalNum is used; a value of -1 is clamped to 0 by FormatFixed.
    // On failure the input value is formatted, so the text is always set.
    const int decimals = aDecimalNum == -2 ? FDecimalNum : aDecimalNum;
    aNewConvertedValueInStr = FormatFixed(value, FPrecision, decimals);
    return ok;
}

double THARTValueConverter::ConvertValueByUnitCode(double aOValue, quint16 aOValueUnitCode, quint16 aNewUnitCode)
{
    double value = aOValue;
    // On failure the input value comes back unchanged, so callers cannot tell failure apart from a
    // value that did not change.
    if (!ConvertValueByUnitCode(aOValue, aOValueUnitCode, aNewUnitCode, value))
        return aOValue;
    return value;
}

QString THARTValueConverter::ConvertValueByUnitCode(double aOValue, quint16 aOValueUnitCode, quint16 aNewUnitCode,
                                                    int aDecimalNum)
{
    QString text;
    // The success flag is dropped; on failure the text shows the input value.
    ConvertValueByUnitCode(aOValue, aOValueUnitCode, aNewUnitCode, text, aDecimalNum);
    return text;
}

} // namespace orvex
