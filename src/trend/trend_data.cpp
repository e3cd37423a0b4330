// SPDX-License-Identifier: GPL-3.0-or-later
#include "trend/trend_data.h"

#include <algorithm>

namespace orvex {

// Holds a trend's points column by column: one shared time vector kept non-decreasing, one float
// vector per series, a per-series invalid bitset with one 64-bit word per 64 points, and
// per-series min/max summaries of each kBlock points. Append keeps these four in step,
// SetSeriesCount and Clear empty them all, and IndexRange binary-searches the times.
TTrendData::TTrendData(int seriesCount) { SetSeriesCount(seriesCount); }

void TTrendData::SetSeriesCount(int n)
{
    n = std::max(n, 0);
    FTimes = {};
    FValues.assign(size_t(n), {});
    FInvalid.assign(size_t(n), {});
    FBlocks.assign(size_t(n), {});
}

qsizetype TTrendData::Append(qint64 timeMs, const float *values, int count, uint64_t invalidMask)
{
    // An earlier time stamp is raised to the last one so the times stay sorted for IndexRange's
    // binary searches.
    if (!FTimes.empty() && timeMs < FTimes.back())
        timeMs = FTimes.back();
    const size_t index = FTimes.size();
    FTimes.push_back(timeMs);
    // Index 64, for example, opens a second word and uses its bit 0.
    const bool newWord = (index & 63) == 0;
    for (size_t s = 0; s < FValues.size(); ++s) {
        // A series with no value (null values or s beyond count) stores 0 and is flagged invalid;
        // invalidMask can mark only the first 64 series.
        const bool present = values && int(s) < count;
        const float v = present ? values[s] : 0.0f;
        FValues[s].push_back(v);
        if (newWord)
            FInvalid[s].push_back(0);
        const uint8_t offset = uint8_t(index % size_t(kBlock));
        if (offset == 0) {
            FBlocks[s].push_back({v, v, 0, 0});
        } else {
            TBlockSummary &b = FBlocks[s].back();
            // Strict comparisons keep the first of equal values, as a plain scan would.
            if (v < b.Min) {
                b.Min = v;
                b.MinOffset = offset;
            }
            if (v > b.Max) {
                b.Max = v;
                b.MaxOffset = offset;
            }
        }
        const bool invalid = !present || (s < 64 && (invalidMask & (uint64_t(1) << s)));
        if (invalid)
            FInvalid[s].back() |= uint64_t(1) << (index & 63);
    }
    return qsizetype(index);
}

void TTrendData::Reserve(qsizetype points)
{
    if (points <= 0)
        return;
    FTimes.reserve(size_t(points));
    for (auto &v : FValues)
        v.reserve(size_t(points));
    for (auto &b : FInvalid)
        b.reserve((size_t(points) + 63) / 64);
    for (auto &b : FBlocks)
        b.reserve((size_t(points) + size_t(kBlock) - 1) / size_t(kBlock));
}

void TTrendData::Clear() { SetSeriesCount(SeriesCount()); }

std::pair<qsizetype, qsizetype> TTrendData::IndexRange(qint64 t0, qint64 t1) const
{
    // The result is a half-open range: times 10, 20, 20, 30 with t0 = 20 and t1 = 25 give {1, 3}.
    if (t1 < t0)
        return {0, 0};
    const auto first = std::lower_bound(FTimes.begin(), FTimes.end(), t0);
    const auto last = std::upper_bound(first, FTimes.end(), t1);
    return {qsizetype(first - FTimes.begin()), qsizetype(last - FTimes.begin())};
}

size_t TTrendData::MemoryBytes() const
{
    // Capacities are counted, so reserved but unused space is included.
    size_t n = sizeof(*this) + FTimes.capacity() * sizeof(qint64);
    for (const auto &v : FValues)
        n += sizeof(v) + v.capacity() * sizeof(float);
    for (const auto &b : FInvalid)
        n += sizeof(b) + b.capacity() * sizeof(uint64_t);
    for (const auto &b : FBlocks)
        n += sizeof(b) + b.capacity() * sizeof(TBlockSummary);
    return n;
}

} // namespace orvex
