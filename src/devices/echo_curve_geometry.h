// SPDX-License-Identifier: GPL-3.0-or-later
// What a drawn echo curve consists of: the points along the distance axis, the threshold
// line falling with distance, the marker of the selected level peak, the probe length mark
// and the axis settings of the length unit. The echo window and the SVG writer draw this;
// neither computes positions of its own.
#pragma once

#include <QString>
#include <vector>

namespace orvex {

class TOscilloscopeDataHolderForCorvanePC;

struct TEchoCurvePoint {
    double X = 0; // distance in the holder's length unit
    double Y = 0; // volts
    bool operator==(const TEchoCurvePoint &) const = default;
};

struct TEchoCurveGeometry {
    // Distance axis: its title ("Distance [m]"), the label step and the label pattern of
    // the unit ("0.###", "0.#", "0") with its number of decimals.
    QString DistanceTitle;
    double LabelIncrement = 1.0;
    QString LabelFormat;
    int LabelDecimals = 0;

    double PointDistance = 0; // D, in the length unit
    int ZeroOffsetPoints = 0; // k: points before distance 0
    double FirstX = 0;        // x of the first point (-k * D)

    std::vector<TEchoCurvePoint> Curve;
    std::vector<TEchoCurvePoint> Threshold;
    bool LevelEchoExists = false;
    double ThresholdVolts = 0; // T / 1000

    bool HasPeak = false;
    TEchoCurvePoint Peak;
    QString PeakLabel; // "<amplitude> G<gain>\r<distance>\r" + "Selected peak"

    double ProbeLength = 0;
    QString ProbeLengthLabel; // "Probe\rLength"

    // The value labels: current gain, threshold ("%0.0f mV"), level amplitude ("%0.3f V").
    QString CurrentGainText;
    QString ThresholdText;
    QString LevelAmplitudeText;

    // A distance as the axis labels write it, with the unit: "7.25 m"; a negative one blank.
    QString DistanceText(double x, bool withUnit = true) const;
    QString Unit;
};

// The drawn threshold line has at most this many points; a longer curve steps wider.
constexpr int kMaxThresholdPoints = 100000;

// The distance between two labels of the distance axis over range: 1, 2 or 5 times a power
// of ten giving at most about ten labels, never below the unit's label increment.
double EchoAxisLabelStep(double range, double increment);

// designedTitle: the axis title as designed; its text up to " [" is kept.
TEchoCurveGeometry EchoCurveGeometry(const TOscilloscopeDataHolderForCorvanePC &holder,
                                     const QString &designedTitle = QStringLiteral("Distance [mm]"));

} // namespace orvex
