// SPDX-License-Identifier: GPL-3.0-or-later
#include "trend/trend_decimate.h"

#include "trend/trend_data.h"

#include <algorithm>

namespace orvex {

// Finds the indexes of the points inside [t0, t1] with IndexRange. When there are more than two
// points per column, it fills FColumnEnds with the end index of each column; otherwise it leaves
// FColumnEnds empty, and Series reads that as "draw every point". Only a pointer to data is kept,
// so the data must outlive every later Series call.
void TTrendDecimator::Prepare(const TTrendData &data, qint64 t0, qint64 t1, int columns)
{
    FData = &data;
    FColumnEnds.clear();
    const auto [first, last] = data.IndexRange(t0, t1);
    FFirst = first;
    FLast = last;
    // Zero or negative column counts become one column, which keeps the division in the bounds
    // below defined.
    columns = std::max(columns, 1);
    // Two points per column say all there is to say; fewer points are drawn as they are.
    if (FLast - FFirst <= 2 * qsizetype(columns) || t1 <= t0)
        return;
    const std::vector<qint64> &times = data.Times();
    FColumnEnds.reserve(size_t(columns));
    auto from = times.begin() + FFirst;
    const auto end = times.begin() + FLast;
    // The bounds are computed in double, so span times c cannot overflow a qint64. Example: t0 =
    // 0, t1 = 1000, columns = 4 gives bounds 250, 500 and 750.
    const double span = double(t1 - t0);
    for (int c = 1; c < columns; ++c) {
        const qint64 bound = t0 + qint64(span * c / columns);
        // lower_bound gives the first point at or after the bound, so a point exactly on a bound
        // opens the next column. Each search can start where the previous one ended only because
        // the times never go backwards and the bounds grow.
        from = std::lower_bound(from, end, bound);
        FColumnEnds.push_back(qsizetype(from - times.begin()));
    }
    // The last column always ends at FLast, so no point inside the range is lost to rounding in
    // the bounds.
    FColumnEnds.push_back(FLast);
}

// Reads single values only in the partial blocks at either end and uses the block summaries in
// between. Example: from = 10, to = 200 gives firstWhole = 1 and lastWhole = 3, so it scans
// 10..63, takes blocks 1 and 2 (64..191), then scans 192..199. A range inside one block, such as
// 10..50, gives lastWhole 0 <= firstWhole 1 and is scanned point by point. The caller must seed
// mn, mx, iMin and iMax. The strict comparisons keep the earliest index among equal extremes.
void TTrendDecimator::ScanRange(int series, qsizetype from, qsizetype to, float &mn, float &mx, qsizetype &iMin,
                                qsizetype &iMax) const
{
    const float *v = FData->Values(series).data();
    auto scan = [&](qsizetype a, qsizetype b) {
        for (qsizetype i = a; i < b; ++i) {
            const float x = v[i];
            if (x < mn) {
                mn = x;
                iMin = i;
            }
            if (x > mx) {
                mx = x;
                iMax = i;
            }
        }
    };
    constexpr qsizetype B = TTrendData::kBlock;
    const qsizetype firstWhole = (from + B - 1) / B;
    const qsizetype lastWhole = to / B; // blocks [firstWhole, lastWhole) lie inside
    if (lastWhole <= firstWhole) {
        scan(from, to);
        return;
    }
    scan(from, firstWhole * B);
    const TTrendData::TBlockSummary *blocks = FData->Blocks(series).data();
    for (qsizetype k = firstWhole; k < lastWhole; ++k) {
        const TTrendData::TBlockSummary &b = blocks[k];
        if (b.Min < mn) {
            mn = b.Min;
            iMin = k * B + b.MinOffset;
        }
        if (b.Max > mx) {
            mx = b.Max;
            iMax = k * B + b.MaxOffset;
        }
    }
    scan(lastWhole * B, to);
}

// Builds the drawn points for one series from the state Prepare left behind. Either every point in
// the range is output, or each column gives its minimum and maximum. The points just outside the
// range on either side are added, but they never count toward yMin and yMax.
bool TTrendDecimator::Series(int series, QList<QPointF> &out, double *yMin, double *yMax) const
{
    out.clear();
    if (!FData || series < 0 || series >= FData->SeriesCount())
        return false;
    const std::vector<qint64> &t = FData->Times();
    const float *v = FData->Values(series).data();
    auto putValue = [&](qsizetype i, float y) { out.append(QPointF(double(t[size_t(i)]), double(y))); };
    auto put = [&](qsizetype i) { putValue(i, v[i]); };
    // Reserves up to two points per column, or every point, plus the two edge points.
    out.reserve(FColumnEnds.empty() ? (FLast - FFirst + 2) : qsizetype(FColumnEnds.size()) * 2 + 2);
    float lo = 0, hi = 0;
    bool any = false;
    auto widen = [&](float a, float b) {
        if (!any) {
            lo = a;
            hi = b;
            any = true;
        } else {
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
    };
    if (FFirst > 0)
        put(FFirst - 1);
    if (FColumnEnds.empty()) {
        for (qsizetype i = FFirst; i < FLast; ++i) {
            put(i);
            widen(v[i], v[i]);
        }
    } else {
        qsizetype begin = FFirst;
        for (const qsizetype end : FColumnEnds) {
            // A column whose time slice holds no point has the same end as the one before it, and
            // is skipped.
            if (end <= begin)
                continue;
            // The column's first point seeds the extremes, so ScanRange only has to cover the rest
            // of the column.
            qsizetype iMin = begin, iMax = begin;
            float mn = v[begin], mx = v[begin];
            ScanRange(series, begin + 1, end, mn, mx, iMin, iMax);
            // The extremes' values are known: only their times are read.
            if (iMin == iMax) {
                putValue(iMin, mn);
            } else if (iMin < iMax) {
                putValue(iMin, mn);
                putValue(iMax, mx);
            } else {
                putValue(iMax, mx);
                putValue(iMin, mn);
            }
            widen(mn, mx);
            begin = end;
        }
    }
    // Adds the first point after the range, when one exists.
    if (FLast < FData->Count() && FLast >= FFirst)
        put(FLast);
    // With no point in range, yMin and yMax are left untouched and false is returned.
    if (any) {
        if (yMin)
            *yMin = lo;
        if (yMax)
            *yMax = hi;
    }
    return any;
}

} // namespace orvex
