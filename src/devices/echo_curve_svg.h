// SPDX-License-Identifier: GPL-3.0-or-later
// One echo curve as an SVG picture: the curve, the threshold line, marks at the reference
// pulse (distance 0), the selected level echo and the probe length, and axes labelled in
// the curve's length unit. The same holder gives the same bytes.
#pragma once

#include <QByteArray>
#include <QString>

namespace orvex {

class TOscilloscopeDataHolderForCorvanePC;
struct TEchoCurveGeometry;

struct TEchoSvgOptions {
    int Width = 960;  // pixels, 200 to 10000
    int Height = 480; // pixels, 150 to 10000
    QString Title;    // drawn above the plot when not empty
};

// Where the plot sits in the picture and how distances and volts map onto it.
struct TEchoSvgLayout {
    double Left = 0, Top = 0, PlotWidth = 1, PlotHeight = 1;
    double MinX = 0, MaxX = 1; // distance range, length unit
    double MaxY = 2.5;         // volts at the top
    double MapX(double x) const { return Left + (x - MinX) / (MaxX - MinX) * PlotWidth; }
    double MapY(double y) const { return Top + PlotHeight - y / MaxY * PlotHeight; }
};

TEchoSvgLayout EchoSvgLayout(const TEchoCurveGeometry &geometry, const TEchoSvgOptions &options = {});

// The picture as UTF-8 SVG text.
QByteArray EchoCurveSvg(const TOscilloscopeDataHolderForCorvanePC &holder, const TEchoSvgOptions &options = {});

// Writes the picture to a file (through a temporary file beside it); false with a reason.
bool SaveEchoCurveSvg(const TOscilloscopeDataHolderForCorvanePC &holder, const QString &fileName, QString *error,
                      const TEchoSvgOptions &options = {});

} // namespace orvex
