// SPDX-License-Identifier: GPL-3.0-or-later
// TTrendDecimator: what a chart draws of a long trend. The visible time range is split into
// pixel columns; a column with many points gives only its lowest and its highest point, in
// the order they came, so the drawn line covers exactly what all points would have covered
// while the chart never holds more than a few points per column. A range with few points
// is drawn point by point.
#pragma once

#include <QList>
#include <QPointF>
#include <vector>

namespace orvex {

class TTrendData;

class TTrendDecimator {
public:
    // Splits [t0, t1] (milliseconds since the epoch) into `columns` columns over the points of
    // data. The data must not change until the series are taken.
    void Prepare(const TTrendData &data, qint64 t0, qint64 t1, int columns);

    // The points of one series (x: time in ms, y: value). The nearest point outside the range
    // on each side is added so the line runs to the edges. yMin and yMax get the range of the
    // values inside [t0, t1]; false when there is none.
    bool Series(int series, QList<QPointF> &out, double *yMin = nullptr, double *yMax = nullptr) const;

    qsizetype PointsInRange() const { return FLast - FFirst; }
    // True when the range holds few enough points to be drawn one by one.
    bool Undecimated() const { return FColumnEnds.empty(); }

private:
    // Extends the running extremes over the values [from, to) of a series.
    void ScanRange(int series, qsizetype from, qsizetype to, float &mn, float &mx, qsizetype &iMin,
                   qsizetype &iMax) const;

    const TTrendData *FData = nullptr;
    qsizetype FFirst = 0;
    qsizetype FLast = 0;
    std::vector<qsizetype> FColumnEnds; // end index of every column; empty: every point
};

} // namespace orvex
