// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/echo_curve_geometry.h"

#include "devices/zr560_rules.h"

#include "base/format.h"
#include "devices/echo_curve.h"

#include <algorithm>
#include <cmath>

namespace orvex {

namespace {

// Millimetres in one length unit, the inverse of the holder's conversion.
double mmPerUnit(const TOscilloscopeDataHolderForCorvanePC &h)
{
    double mm = 1;
    // MMPerUnit fills mm only when it reports success; otherwise the factor stays 1, so the offset
    // in step 2 is divided by D alone.
    return ZR560Units::MMPerUnit(h.LengthUnitCode(), double(h.LengthUnitFactor()), mm) ? mm : 1.0;
}

// trunc toward zero, held inside a range where the point arithmetic stays meaningful.
long long truncClamped(double v)
{
    if (!std::isfinite(v))
        return 0;
    // NaN and infinities give 0; other values are clamped to plus or minus one billion before
    // truncation, so the cast always fits: -3.7 gives -3 and 5e12 gives 1000000000.
    return static_cast<long long>(std::trunc(std::clamp(v, -1e9, 1e9)));
}

} // namespace

QString TEchoCurveGeometry::DistanceText(double x, bool withUnit) const
{
    // Formats with the unit's decimals, then strips trailing zeros and a bare point: with 3
    // decimals, 7.25 becomes "7.250" and then "7.25", and 2 becomes "2.000" and then "2".
    QString s = QString::number(x, 'f', LabelDecimals);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    // A tiny negative value such as -0.0004 at 3 decimals prints "-0.000", which is stripped to
    // "-0" and shown as "0".
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    if (withUnit && !Unit.isEmpty())
        s += QLatin1Char(' ') + Unit;
    return s;
}

TEchoCurveGeometry EchoCurveGeometry(const TOscilloscopeDataHolderForCorvanePC &h, const QString &designedTitle)
{
    TEchoCurveGeometry g;
    const TOtherParamInfo &o = h.OtherParamInfo();
    const TPulsesInfo &p = h.PulseInfo();

    // 1. Axis of the length unit.
    g.Unit = h.LengthUnit();
    // The designed title is cut at " [" and the holder's unit is put in the brackets, so "Distance
    // [mm]" with unit m gives "Distance [m]"; a title without " [" is kept whole.
    const qsizetype cut = designedTitle.indexOf(QLatin1String(" ["));
    g.DistanceTitle = (cut < 0 ? designedTitle : designedTitle.left(cut)) + QStringLiteral(" [") + g.Unit
        + QLatin1Char(']');
    // Unit code 48 gives one decimal, 49 gives whole numbers, and any other code gives three
    // decimals.
    switch (h.LengthUnitCode()) {
    case 48:
        g.LabelIncrement = 0.1;
        g.LabelFormat = QStringLiteral("0.#");
        g.LabelDecimals = 1;
        break;
    case 49:
        g.LabelIncrement = 1.0;
        g.LabelFormat = QStringLiteral("0");
        g.LabelDecimals = 0;
        break;
    default:
        g.LabelIncrement = 0.001;
        g.LabelFormat = QStringLiteral("0.###");
        g.LabelDecimals = 3;
        break;
    }
    const double T = double(o.ThresholdAmplitude_P9);
    // A non-finite point distance becomes 0, so the zero-offset block is skipped and every curve
    // point lies at x 0.
    const double D = std::isfinite(h.DistanceBetween2Point()) ? double(h.DistanceBetween2Point()) : 0.0;
    g.PointDistance = D;
    g.ThresholdVolts = T / 1000.0;
    g.LevelEchoExists = p.LevelEchoExists();

    // 2. Zero offset: the offset of measure is in millimetres, so it is divided by the point
    // distance in millimetres; the reference position counts in quarter points from 27.
    if (D != 0) {
        // k is the whole points in the offset plus whole quarter steps of the reference position
        // away from 27. With offset 500, D 0.01 and 1000 mm per unit: 500/10 gives 50. With
        // RefPozInWindow 35: (35-27)/4 gives 2. So k is 52 and FirstX is -0.52.
        const long long k = truncClamped(double(o.OffsetOfMeasure_P45) / (D * mmPerUnit(h)))
            + truncClamped((int(p.RefPozInWindow) - 27) / 4.0);
        // Keeps k inside int range before the narrowing cast.
        g.ZeroOffsetPoints = int(std::clamp<long long>(k, -2000000000LL, 2000000000LL));
        g.FirstX = -double(g.ZeroOffsetPoints) * D;
    }

    // 3. The points.
    const std::vector<uint8_t> raw = h.AllPoints();
    // Byte n becomes the point (FirstX + n·D, raw[n]·kEchoAmplitudeStepV volts).
    g.Curve.reserve(raw.size());
    for (size_t n = 0; n < raw.size(); ++n)
        g.Curve.push_back({g.FirstX + double(n) * D, raw[n] * kEchoAmplitudeStepV});

    // 4. Threshold line, falling by 50 mV every 2,000 mm.
    const double P10 = double(o.ThresholdDistance_P10);
    // The drop interval; a value of zero or less falls back to 2000.
    const double lepcso = h.DistanceThresholdLepcso() > 0 ? h.DistanceThresholdLepcso() : 2000.0;
    if (!g.Curve.empty()) {
        // Bounds are taken by X rather than from the first and last points, so the range holds
        // whatever the sign of D.
        const auto [lo, hi] = std::minmax_element(g.Curve.begin(), g.Curve.end(),
                                                  [](const TEchoCurvePoint &a, const TEchoCurvePoint &b) {
                                                      return a.X < b.X;
                                                  });
        const double minX = lo->X;
        const double maxX = hi->X;
        double step = g.LabelIncrement;
        // Widens the step to keep at most kMaxThresholdPoints samples: a range of 5e6 at step
        // 0.001 would need 5e9 samples, so the step becomes 50.
        if ((maxX - minX) / step > kMaxThresholdPoints)
            step = (maxX - minX) / kMaxThresholdPoints;
        double tcur = T;
        bool levelPointAdded = false;
        int levelPointIndex = -1;
        for (long long i = 0;; ++i) {
            const double x = minX + double(i) * step;
            // Sampling stops before maxX, and the index bound also ends the loop if rounding keeps
            // x below maxX.
            if (!(x < maxX) || i > kMaxThresholdPoints)
                break;
            // The first time sampling reaches P10, an exact vertex at P10 is inserted and its
            // index is kept for the shift in step 5.
            if (g.LevelEchoExists && !levelPointAdded && x >= P10) {
                levelPointAdded = true;
                levelPointIndex = int(g.Threshold.size());
                g.Threshold.push_back({P10, tcur / 1000.0});
            }
            // Skips a sample landing exactly on P10, so that distance is not written twice.
            if (!(levelPointAdded && x == P10))
                g.Threshold.push_back({x, tcur / 1000.0});
            // The drop takes effect after the push, so the sample at x still has the old level.
            // With T 300 and interval 2000, x 4000 sets later samples to 300 - 50·2 = 200 mV.
            if (x >= lepcso)
                tcur = T - 50.0 * std::trunc(x / lepcso);
        }
        // 5. The line passes through T at the threshold distance.
        if (levelPointIndex >= 0) {
            // Shifts the whole line so the P10 vertex equals T, flooring at 0 V. If that vertex
            // sits at 0.25 V and T is 300 mV, every point rises 0.05 V.
            const double shift = T / 1000.0 - g.Threshold[size_t(levelPointIndex)].Y;
            for (TEchoCurvePoint &pt : g.Threshold)
                pt.Y = std::max(0.0, pt.Y + shift);
        }
    }

    // 6. The selected level peak.
    if (h.BlocksNumber() > 0 && g.LevelEchoExists) {
        // Uses the stored P23 amplitude when the forced gain equals the P22 gain, otherwise the
        // holder's level amplitude; an amplitude of 0 leaves HasPeak false.
        const double y = h.ForcedGainValue() == o.GainOfLevelPulse_P22 ? double(o.AmplitudeOfLevelPulse_P23)
                                                                       : double(h.LevelAmplitude());
        if (y != 0) {
            g.HasPeak = true;
            g.Peak = {P10, y};
            // Lines are separated by \r for the SVG writer, for example "1.234 V G3\r7.25
            // m\rSelected peak".
            g.PeakLabel = Fmt("%s G%d\r%s\r", Fmt("%0.3f V", y), int(h.ForcedGainValue()), g.DistanceText(P10))
                + QStringLiteral("Selected peak");
        }
    }

    // 7, 8. Probe length and the value labels.
    g.ProbeLength = double(o.ProbeLength_P7);
    g.ProbeLengthLabel = QStringLiteral("Probe\rLength");
    g.CurrentGainText = QString::number(h.ForcedGainValue());
    g.ThresholdText = Fmt("%0.0f mV", double(h.ThresholdValue()));
    g.LevelAmplitudeText = Fmt("%0.3f V", double(h.LevelAmplitude()));
    return g;
}

double EchoAxisLabelStep(double range, double increment)
{
    // A range that is zero or less, NaN or infinite returns the increment unchanged.
    if (!(range > 0) || !std::isfinite(range))
        return increment;
    const double raw = range / 10.0;
    // Range 37 gives raw 3.7 and mag 1; trying 1, 2, 5 stops at 5. Range 0.004 gives step 0.0005,
    // which the max raises to an increment of 0.001.
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * mag;
        if (step >= raw)
            break;
    }
    return std::max(step, increment);
}

} // namespace orvex
