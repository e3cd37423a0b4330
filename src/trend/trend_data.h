// SPDX-License-Identifier: GPL-3.0-or-later
// TTrendData: the points of one trend window, kept column-wise so that a trend of millions
// of points stays small: one time per point shared by all series, one single-precision value
// per series (the devices report singles, so nothing is lost) and one validity bit per value.
// Points are kept until Clear; there is no upper limit. A small summary per block of points
// lets a chart find the extremes of a long range without reading every value.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace orvex {

class TTrendData {
public:
    explicit TTrendData(int seriesCount = 0);

    // Changes the number of series; the points go.
    void SetSeriesCount(int n);
    int SeriesCount() const { return int(FValues.size()); }

    qsizetype Count() const { return qsizetype(FTimes.size()); }
    bool IsEmpty() const { return FTimes.empty(); }

    // Appends one point: its time (milliseconds since the epoch), one value per series, and a
    // mask with bit i set when value i is not valid. Missing values count as 0 and not valid.
    // A time before the last point's is taken as the last point's, so the times never go
    // backwards (the chart and its searches rely on that). Returns the point's index.
    qsizetype Append(qint64 timeMs, const float *values, int count, uint64_t invalidMask = 0);
    qsizetype Append(qint64 timeMs, std::initializer_list<float> values, uint64_t invalidMask = 0)
    {
        return Append(timeMs, values.begin(), int(values.size()), invalidMask);
    }
    void Reserve(qsizetype points);
    // Drops every point and gives the memory back.
    void Clear();

    qint64 Time(qsizetype i) const { return FTimes[size_t(i)]; }
    float Value(int series, qsizetype i) const { return FValues[size_t(series)][size_t(i)]; }
    bool IsValid(int series, qsizetype i) const
    {
        return (FInvalid[size_t(series)][size_t(i) >> 6] & (uint64_t(1) << (size_t(i) & 63))) == 0;
    }
    const std::vector<qint64> &Times() const { return FTimes; }
    const std::vector<float> &Values(int series) const { return FValues[size_t(series)]; }
    qint64 FirstTime() const { return FTimes.empty() ? 0 : FTimes.front(); }
    qint64 LastTime() const { return FTimes.empty() ? 0 : FTimes.back(); }

    // Lowest and highest value of every block of kBlock points (the last block as far as it
    // goes), with their offsets in the block: a long range is scanned block by block.
    static constexpr qsizetype kBlock = 64;
    struct TBlockSummary {
        float Min;
        float Max;
        uint8_t MinOffset;
        uint8_t MaxOffset;
    };
    const std::vector<TBlockSummary> &Blocks(int series) const { return FBlocks[size_t(series)]; }

    // Indexes [first, last) of the points whose time lies in [t0, t1].
    std::pair<qsizetype, qsizetype> IndexRange(qint64 t0, qint64 t1) const;

    // Bytes the store holds (by capacity), for the memory figures.
    size_t MemoryBytes() const;

private:
    std::vector<qint64> FTimes;
    std::vector<std::vector<float>> FValues;
    std::vector<std::vector<uint64_t>> FInvalid; // one bit per point, set = not valid
    std::vector<std::vector<TBlockSummary>> FBlocks;
};

} // namespace orvex
