// SPDX-License-Identifier: GPL-3.0-or-later
// A trend of one million points per series (five series, as the generic trend window has):
// adding the points, one chart redraw's decimation at full range and zoomed in (1600 pixel
// columns, every series), the memory a point costs per series, and "Save Trend" of the lot.
#include "trend/archive_settings.h"
#include "trend/trend_archive.h"
#include "trend/trend_data.h"
#include "trend/trend_decimate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

using namespace orvex;

namespace {

constexpr qsizetype kPoints = 1'000'000;
constexpr int kSeries = 5;
constexpr int kColumns = 1600;
constexpr qint64 kStart = 1'700'000'000'000;

// Noisy level-like values, one point a second.
void Fill(TTrendData &d, qsizetype n)
{
    std::mt19937 rng(42);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    float v[kSeries];
    for (qsizetype i = 0; i < n; ++i) {
        for (int s = 0; s < kSeries; ++s)
            v[s] = float(s + 1) * std::sin(float(i) * 1e-4f) + noise(rng);
        d.Append(kStart + i * 1000, v, kSeries, (i % 1000 == 0) ? 1 : 0);
    }
}

const TTrendData &Million()
{
    static const TTrendData data = [] {
        TTrendData d(kSeries);
        Fill(d, kPoints);
        return d;
    }();
    return data;
}

// Resident memory in bytes (Linux), 0 elsewhere.
size_t Resident()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    if (!(statm >> pages >> resident))
        return 0;
    return resident * 4096;
}

void BM_AddMillionPoints(benchmark::State &state)
{
    double perPoint = 0, rssPerPoint = 0;
    for (auto _ : state) {
        const size_t before = Resident();
        TTrendData d(kSeries);
        Fill(d, kPoints);
        perPoint = double(d.MemoryBytes()) / double(kPoints * kSeries);
        rssPerPoint = double(Resident() - before) / double(kPoints * kSeries);
        benchmark::DoNotOptimize(d.Count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
    state.counters["bytes/point/series"] = perPoint;
    state.counters["rss bytes/point/series"] = rssPerPoint;
}

// One redraw: split the visible range into columns and take every series.
void Redraw(benchmark::State &state, qint64 t0, qint64 t1)
{
    const TTrendData &d = Million();
    TTrendDecimator dec;
    QList<QPointF> pts;
    qsizetype drawn = 0;
    for (auto _ : state) {
        dec.Prepare(d, t0, t1, kColumns);
        drawn = 0;
        for (int s = 0; s < kSeries; ++s) {
            double lo = 0, hi = 0;
            dec.Series(s, pts, &lo, &hi);
            drawn += pts.size();
            benchmark::DoNotOptimize(lo);
        }
    }
    state.counters["points in range"] = double(dec.PointsInRange());
    state.counters["points drawn"] = double(drawn);
}

void BM_RedrawFullRange(benchmark::State &state) { Redraw(state, kStart, kStart + (kPoints - 1) * 1000); }

void BM_RedrawZoomed(benchmark::State &state)
{
    // A tenth of the trend in the middle, then one scroll step's worth further on.
    const qint64 span = kPoints * 100;
    Redraw(state, kStart + kPoints * 450, kStart + kPoints * 450 + span);
}

void BM_RedrawZoomedFew(benchmark::State &state)
{
    // Zoomed in to fewer points than pixel columns: drawn one by one.
    Redraw(state, kStart + kPoints * 500, kStart + kPoints * 500 + 1000 * 1000);
}

void BM_SaveTrendMillion(benchmark::State &state)
{
    const TTrendData &d = Million();
    QTemporaryDir dir;
    TArchiveSettings settings;
    for (const char *name : {"PV", "Current", "SV", "TV", "QV"})
        settings.DataFieldsMap().Add(QString::fromLatin1(name), true, QStringLiteral("m"));
    settings.CSVFileSettings().InitDefaultLocalSettings();
    qint64 size = 0;
    for (auto _ : state) {
        settings.CSVFileSettings().SetFilePath(dir.filePath(QStringLiteral("bench.csv")));
        QFile::remove(settings.CSVFileSettings().FilePath());
        TTrendArchive archive(&d, &settings);
        if (archive.SaveWholeTrend() != TTrendArchive::ar_OK)
            state.SkipWithError("save failed");
        size = archive.FileSize();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

} // namespace

BENCHMARK(BM_AddMillionPoints)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RedrawFullRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawZoomed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawZoomedFew)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveTrendMillion)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
