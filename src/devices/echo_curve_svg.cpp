// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/echo_curve_svg.h"

#include "base/safe_file.h"
#include "devices/echo_curve.h"
#include "devices/echo_curve_geometry.h"
#include "params/param_text.h"

#include <QBuffer>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace orvex {

namespace {

// Pixel margins around the plot area that hold the tick labels, titles and the value line.
constexpr double kMarginLeft = 70, kMarginRight = 30, kMarginTop = 40, kMarginBottom = 60;

// Non-finite values are written as 0, and every coordinate gets two decimals: 12.345 is written
// "12.35".
QString coord(double v) { return QString::number(std::isfinite(v) ? v : 0.0, 'f', 2); }

bool finite(const TEchoCurvePoint &p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

// Builds a points attribute "x,y x,y ...", skipping non-finite points; Y is clamped to 0..MaxY, so
// out-of-range amplitudes sit on the plot's edge.
QString pointsText(const std::vector<TEchoCurvePoint> &points, const TEchoSvgLayout &l)
{
    QString s;
    // About 16 characters are reserved for each "x,y " pair.
    s.reserve(int(points.size()) * 16);
    for (const TEchoCurvePoint &p : points) {
        if (!finite(p))
            continue;
        if (!s.isEmpty())
            s += QLatin1Char(' ');
        s += coord(l.MapX(p.X)) + QLatin1Char(',') + coord(l.MapY(std::clamp(p.Y, 0.0, l.MaxY)));
    }
    return s;
}

// Writes a text element. A label with several \r-separated lines becomes tspans, each reset to x
// and moved down 1.2em after the first; one line is written as plain characters.
void text(QXmlStreamWriter &w, double x, double y, const QString &content, const char *anchor = "middle",
          const QString &cls = {})
{
    w.writeStartElement(QStringLiteral("text"));
    if (!cls.isEmpty())
        w.writeAttribute(QStringLiteral("class"), cls);
    w.writeAttribute(QStringLiteral("x"), coord(x));
    w.writeAttribute(QStringLiteral("y"), coord(y));
    w.writeAttribute(QStringLiteral("text-anchor"), QString::fromLatin1(anchor));
    // Lines of a label are separated by carriage returns.
    const QStringList lines = XmlSafeText(content).split(QLatin1Char('\r'), Qt::SkipEmptyParts);
    if (lines.size() <= 1) {
        w.writeCharacters(lines.value(0));
    } else {
        for (int i = 0; i < lines.size(); ++i) {
            w.writeStartElement(QStringLiteral("tspan"));
            w.writeAttribute(QStringLiteral("x"), coord(x));
            w.writeAttribute(QStringLiteral("dy"), i == 0 ? QStringLiteral("0") : QStringLiteral("1.2em"));
            w.writeCharacters(lines.at(i));
            w.writeEndElement();
        }
    }
    w.writeEndElement();
}

void line(QXmlStreamWriter &w, double x1, double y1, double x2, double y2, const QString &extra = {})
{
    w.writeStartElement(QStringLiteral("line"));
    w.writeAttribute(QStringLiteral("x1"), coord(x1));
    w.writeAttribute(QStringLiteral("y1"), coord(y1));
    w.writeAttribute(QStringLiteral("x2"), coord(x2));
    w.writeAttribute(QStringLiteral("y2"), coord(y2));
    // The optional extra argument is used only as the dash pattern.
    if (!extra.isEmpty())
        w.writeAttribute(QStringLiteral("stroke-dasharray"), extra);
    w.writeEndElement();
}

// Where a mark's label stands clear of the curve and the threshold: beside the mark (to its
// left when it would run past the plot's right edge), its lowest line just above the highest
// point of either line under its width, and no lower than it stood before, near the foot.
struct TLabelPlace {
    double X = 0, Y = 0;
    const char *Anchor = "start";
};

TLabelPlace clearLabelPlace(const TEchoSvgLayout &l, const TEchoCurveGeometry &g, double px, const QString &label)
{
    // Label size is estimated from a fixed character width and line height, not from font metrics.
    constexpr double kCharWidth = 7.5, kLineHeight = 14.4, kAscent = 11, kDescent = 3, kGap = 3;
    const QStringList lines = label.split(QLatin1Char('\r'), Qt::SkipEmptyParts);
    qsizetype longest = 0;
    for (const QString &t : lines)
        longest = std::max(longest, t.size());
    const double width = double(longest) * kCharWidth;
    // Height from the first baseline to the bottom of the last line: two lines give 14.4 + 3 =
    // 17.4 px.
    const double below = double(std::max<qsizetype>(lines.size(), 1) - 1) * kLineHeight + kDescent;
    TLabelPlace p;
    const double right = l.Left + l.PlotWidth;
    // Starts 4 px right of the mark when the longest line fits inside the plot's right edge;
    // otherwise ends 4 px left of it.
    p.X = px + 4 + width <= right ? px + 4 : px - 4;
    p.Anchor = px + 4 + width <= right ? "start" : "end";
    const double x0 = p.Anchor[0] == 's' ? p.X : p.X - width, x1 = x0 + width;
    // Starts at the plot bottom; a smaller pixel y is higher, so min finds the tallest point.
    double highest = l.Top + l.PlotHeight; // pixels grow downwards
    for (const std::vector<TEchoCurvePoint> *points : {&g.Curve, &g.Threshold})
        for (const TEchoCurvePoint &pt : *points) {
            if (!finite(pt))
                continue;
            const double x = l.MapX(pt.X);
            // Points within 2 px of the label's span count.
            if (x >= x0 - 2 && x <= x1 + 2)
                highest = std::min(highest, l.MapY(std::clamp(pt.Y, 0.0, l.MaxY)));
        }
    // The highest nearby point at y 200 with a two-line label gives 200 - 3 - 17.4 = 179.6. It is
    // never lower than 30 px above the plot bottom.
    p.Y = std::min(l.Top + l.PlotHeight - 30, highest - kGap - below);
    // Keeps the first line's ascent inside the plot even when the curve reaches the top.
    p.Y = std::max(p.Y, l.Top + kAscent + 2);
    return p;
}

// A vertical mark at a distance: a group with its class, the distance in the length unit
// and a label.
void mark(QXmlStreamWriter &w, const TEchoSvgLayout &l, const TEchoCurveGeometry &g, const QString &cls, double x,
          const QString &colour, const QString &label, double labelY, bool clearOfCurve = false)
{
    const double px = l.MapX(x);
    // Without clearOfCurve the label goes 4 px right of the mark at the caller's labelY.
    const TLabelPlace place = clearOfCurve ? clearLabelPlace(l, g, px, label) : TLabelPlace{px + 4, labelY, "start"};
    w.writeStartElement(QStringLiteral("g"));
    w.writeAttribute(QStringLiteral("class"), cls);
    // The distance without its unit, for readers of the SVG.
    w.writeAttribute(QStringLiteral("data-distance"), g.DistanceText(x, false));
    w.writeAttribute(QStringLiteral("stroke"), colour);
    w.writeAttribute(QStringLiteral("fill"), colour);
    // A dashed line over the full plot height; the inner group turns the stroke off so the label
    // is only filled.
    line(w, px, l.Top, px, l.Top + l.PlotHeight, QStringLiteral("4 3"));
    w.writeStartElement(QStringLiteral("g"));
    w.writeAttribute(QStringLiteral("stroke"), QStringLiteral("none"));
    text(w, place.X, place.Y, label, place.Anchor);
    w.writeEndElement();
    w.writeEndElement();
}

} // namespace

TEchoSvgLayout EchoSvgLayout(const TEchoCurveGeometry &g, const TEchoSvgOptions &options)
{
    TEchoSvgLayout l;
    // Sizes are clamped, so the plot is at least 100 by 50 px (200-70-30 by 150-40-60).
    const double width = std::clamp(options.Width, 200, 10000);
    const double height = std::clamp(options.Height, 150, 10000);
    l.Left = kMarginLeft;
    l.Top = kMarginTop;
    l.PlotWidth = width - kMarginLeft - kMarginRight;
    l.PlotHeight = height - kMarginTop - kMarginBottom;

    bool any = false;
    double lo = 0, hi = 0;
    // Widens lo/hi starting from the first finite value; NaN and infinities are ignored.
    auto take = [&](double x) {
        if (!std::isfinite(x))
            return;
        lo = any ? std::min(lo, x) : x;
        hi = any ? std::max(hi, x) : x;
        any = true;
    };
    for (const TEchoCurvePoint &p : g.Curve)
        take(p.X);
    // Distance 0 is always in the range, so the reference mark stays on the plot.
    take(0.0); // the reference pulse
    if (g.ProbeLength > 0)
        take(g.ProbeLength);
    if (g.HasPeak)
        take(g.Peak.X);
    // Distances beyond a million kilometres are drawn at the edge; the range is never empty.
    l.MinX = std::clamp(lo, -1e12, 1e12);
    l.MaxX = std::clamp(hi, -1e12, 1e12);
    // A range that is empty or a single value is given a width of one length unit.
    if (!(l.MaxX > l.MinX))
        l.MaxX = l.MinX + 1.0;

    // The amplitude axis covers at least the full byte range of raw samples and grows to the
    // highest threshold or peak value.
    double top = 255 * kEchoAmplitudeStepV;
    for (const TEchoCurvePoint &p : g.Threshold)
        if (std::isfinite(p.Y))
            top = std::max(top, p.Y);
    if (g.HasPeak && std::isfinite(g.Peak.Y))
        top = std::max(top, g.Peak.Y);
    // Rounds up to the next half volt after capping at 1e6: 2.31 becomes 2.5.
    l.MaxY = std::ceil(std::min(top, 1e6) * 2.0) / 2.0; // to the next half volt
    return l;
}

QByteArray EchoCurveSvg(const TOscilloscopeDataHolderForCorvanePC &holder, const TEchoSvgOptions &options)
{
    const TEchoCurveGeometry g = EchoCurveGeometry(holder);
    const TEchoSvgLayout l = EchoSvgLayout(g, options);
    // Outer size is recomputed from the layout so the written size matches the clamped options.
    const double width = l.PlotWidth + kMarginLeft + kMarginRight;
    const double height = l.PlotHeight + kMarginTop + kMarginBottom;
    const double bottom = l.Top + l.PlotHeight;

    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("svg"));
    w.writeDefaultNamespace(QStringLiteral("http://www.w3.org/2000/svg"));
    w.writeAttribute(QStringLiteral("width"), QString::number(int(width)));
    w.writeAttribute(QStringLiteral("height"), QString::number(int(height)));
    w.writeAttribute(QStringLiteral("viewBox"), QStringLiteral("0 0 %1 %2").arg(int(width)).arg(int(height)));
    w.writeAttribute(QStringLiteral("font-family"), QStringLiteral("sans-serif"));
    w.writeAttribute(QStringLiteral("font-size"), QStringLiteral("12"));
    // The title element defaults to "Echo curve"; visible title text is drawn only when a title is
    // set.
    w.writeTextElement(QStringLiteral("title"),
                       XmlSafeText(options.Title.isEmpty() ? QStringLiteral("Echo curve") : options.Title));
    w.writeStartElement(QStringLiteral("rect"));
    w.writeAttribute(QStringLiteral("width"), QString::number(int(width)));
    w.writeAttribute(QStringLiteral("height"), QString::number(int(height)));
    w.writeAttribute(QStringLiteral("fill"), QStringLiteral("white"));
    w.writeEndElement();
    if (!options.Title.isEmpty())
        text(w, width / 2, 20, options.Title, "middle", QStringLiteral("title"));

    // Axes with labels in the length unit; negative distances stay unlabelled.
    w.writeStartElement(QStringLiteral("g"));
    w.writeAttribute(QStringLiteral("class"), QStringLiteral("axes"));
    w.writeAttribute(QStringLiteral("stroke"), QStringLiteral("black"));
    line(w, l.Left, bottom, l.Left + l.PlotWidth, bottom);
    line(w, l.Left, l.Top, l.Left, bottom);
    // Ticks run from the first multiple of xs at or above MinX up to MaxX, at most 1000. With MinX
    // -0.52, MaxX 9.48 and step 1, ticks fall at 0 to 9.
    const double xs = EchoAxisLabelStep(l.MaxX - l.MinX, g.LabelIncrement);
    for (long long i = (long long)std::ceil(l.MinX / xs), n = 0; n < 1000 && double(i) * xs <= l.MaxX; ++i, ++n) {
        const double x = double(i) * xs;
        line(w, l.MapX(x), bottom, l.MapX(x), bottom + 5);
    }
    // One tick every half volt up to MaxY, at most 201.
    for (int i = 0; i <= int(l.MaxY * 2) && i <= 200; ++i)
        line(w, l.Left - 5, l.MapY(i * 0.5), l.Left, l.MapY(i * 0.5));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("g"));
    w.writeAttribute(QStringLiteral("class"), QStringLiteral("labels"));
    // Repeats the tick sequence so the labels line up with the ticks.
    for (long long i = (long long)std::ceil(l.MinX / xs), n = 0; n < 1000 && double(i) * xs <= l.MaxX; ++i, ++n) {
        const double x = double(i) * xs;
        if (x >= 0)
            text(w, l.MapX(x), bottom + 18, g.DistanceText(x, false));
    }
    for (int i = 0; i <= int(l.MaxY * 2) && i <= 200; ++i)
        text(w, l.Left - 8, l.MapY(i * 0.5) + 4, QString::number(i * 0.5, 'f', 1), "end");
    text(w, l.Left + l.PlotWidth / 2, bottom + 40, g.DistanceTitle, "middle", QStringLiteral("distance-title"));
    text(w, 16, l.Top - 12, QStringLiteral("Amplitude [V]"), "start", QStringLiteral("amplitude-title"));
    w.writeEndElement();

    // The threshold under the curve.
    if (!g.Threshold.empty()) {
        w.writeStartElement(QStringLiteral("polyline"));
        w.writeAttribute(QStringLiteral("class"), QStringLiteral("threshold"));
        w.writeAttribute(QStringLiteral("fill"), QStringLiteral("none"));
        w.writeAttribute(QStringLiteral("stroke"), QStringLiteral("#d62728"));
        w.writeAttribute(QStringLiteral("stroke-dasharray"), QStringLiteral("6 3"));
        w.writeAttribute(QStringLiteral("points"), pointsText(g.Threshold, l));
        w.writeEndElement();
    }
    if (!g.Curve.empty()) {
        w.writeStartElement(QStringLiteral("polyline"));
        w.writeAttribute(QStringLiteral("class"), QStringLiteral("curve"));
        w.writeAttribute(QStringLiteral("fill"), QStringLiteral("none"));
        w.writeAttribute(QStringLiteral("stroke"), QStringLiteral("#1f77b4"));
        w.writeAttribute(QStringLiteral("points"), pointsText(g.Curve, l));
        w.writeEndElement();
    }

    // The reference mark is always drawn at distance 0, with its label at a fixed height near the
    // top.
    mark(w, l, g, QStringLiteral("reference-pulse"), 0.0, QStringLiteral("#2ca02c"), QStringLiteral("Reference"),
         l.Top + 14);
    if (g.HasPeak) {
        // The peak mark gets a circle at the peak amplitude, clamped to the axis like the curve
        // points.
        mark(w, l, g, QStringLiteral("level-echo"), g.Peak.X, QStringLiteral("#ff7f0e"), g.PeakLabel, l.Top + 14);
        w.writeStartElement(QStringLiteral("circle"));
        w.writeAttribute(QStringLiteral("class"), QStringLiteral("level-peak"));
        w.writeAttribute(QStringLiteral("cx"), coord(l.MapX(g.Peak.X)));
        w.writeAttribute(QStringLiteral("cy"), coord(l.MapY(std::clamp(g.Peak.Y, 0.0, l.MaxY))));
        w.writeAttribute(QStringLiteral("r"), QStringLiteral("4"));
        w.writeAttribute(QStringLiteral("fill"), QStringLiteral("#ff7f0e"));
        w.writeEndElement();
    }
    // Drawn only for a positive, finite probe length; because clearOfCurve is true,
    // clearLabelPlace sets the label's height and labelY goes unused.
    if (g.ProbeLength > 0 && std::isfinite(g.ProbeLength))
        mark(w, l, g, QStringLiteral("probe-length"), g.ProbeLength, QStringLiteral("#0000ff"), g.ProbeLengthLabel,
             bottom - 30, true);

    // One right-aligned line of values above the plot.
    text(w, l.Left + l.PlotWidth, l.Top - 12,
         QStringLiteral("Gain: %1   Threshold: %2   Level amplitude: %3")
             .arg(g.CurrentGainText, g.ThresholdText, g.LevelAmplitudeText),
         "end", QStringLiteral("values"));
    // Closes the svg element; out holds the whole document after writeEndDocument.
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

bool SaveEchoCurveSvg(const TOscilloscopeDataHolderForCorvanePC &holder, const QString &fileName, QString *error,
                      const TEchoSvgOptions &options)
{
    // The SVG bytes are built first, then SaveWholeFile writes them; its result and error are
    // passed through.
    return SaveWholeFile(fileName, EchoCurveSvg(holder, options), error);
}

} // namespace orvex
