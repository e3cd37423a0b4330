// SPDX-License-Identifier: GPL-3.0-or-later
// A trend window (offscreen, 1200x700) holding one million points per shown series: one
// redraw with the chart painted, a "Zoom +" / "Zoom -" step, a scroll step while zoomed,
// and a new point arriving (its redraw included). A frame is 16.7 ms.
#include "app/trend_window.h"
#include "hart/hart_generic.h"
#include "trend/trend_data.h"

#include <QApplication>
#include <QChartView>
#include <QDateTime>
#include <QPixmap>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace orvex;

namespace {

// Each point is one second after the last, so the trend spans 1,000,000 s: its times run from
// kStart to kStart + 999,999,000 ms.
constexpr int kPoints = 1'000'000;
// Base time in milliseconds since the epoch, as fromMSecsSinceEpoch takes it; every point time is
// this plus a multiple of 1000.
const qint64 kStart = 1'700'000'000'000;

// Members are destroyed in reverse order, so the window goes before the device whose address it
// was given.
struct Fixture {
    THART_Generic device;
    std::unique_ptr<THARTGenTrendWindow> window;

    Fixture()
    {
        window = std::make_unique<THARTGenTrendWindow>(nullptr, &device, 0, 0);
        window->resize(1200, 700);
        window->show();
        QApplication::processEvents();
        // Five values per point. The first is a sine plus a 0 to 0.06 step pattern (i = 8 gives
        // sin(0.0008) + 0.01). The second ramps from 4 to 19.99 over each 1600 points. The third
        // cycles 0 to 99.
        for (int i = 0; i < kPoints; ++i)
            window->AddTrendPoint(QDateTime::fromMSecsSinceEpoch(kStart + qint64(i) * 1000),
                                  {float(std::sin(i * 1e-4) + (i % 7) * 0.01), float(4 + (i % 1600) / 100.0),
                                   float(i % 100), 0, 0});
        // Series 2 is switched on before the first full redraw, so every timed paint includes it.
        window->SetSeriesShown(2, true);
        window->RedrawNow();
        // Handles the paint events queued by show and the redraw, so none of them land inside the
        // first timed iteration.
        QApplication::processEvents();
    }
    // Draws what the user would see.
    void paint() { benchmark::DoNotOptimize(window->ChartView()->grab()); }
};

Fixture &Window()
{
    // Built on the first call, after main has made the QApplication. Every benchmark shares this
    // one window, so zoom, scroll position and added points carry over between them.
    static Fixture f;
    return f;
}

void BM_RedrawFullRange(benchmark::State &state)
{
    Fixture &f = Window();
    // Undoes any zoom a benchmark before this one left behind.
    f.window->ResetZoom();
    for (auto _ : state) {
        f.window->RedrawNow();
        f.paint();
    }
    // Reports the window's LastColumns value after the loop as a counter beside the time.
    state.counters["columns"] = f.window->LastColumns();
}

void BM_ZoomStep(benchmark::State &state)
{
    Fixture &f = Window();
    f.window->ResetZoom();
    // Zooming in and out in turn keeps the zoom level moving between two levels instead of
    // drifting over the iterations.
    bool in = true;
    for (auto _ : state) {
        in ? f.window->ZoomIn() : f.window->ZoomOut();
        in = !in;
        f.paint();
    }
}

void BM_ScrollStep(benchmark::State &state)
{
    Fixture &f = Window();
    // 400,000,000 to 500,000,000 ms is 100,000 s of the 1,000,000 s span, the points from index
    // 400,000 to 500,000.
    f.window->ZoomTo(kStart + 400'000'000LL, kStart + 500'000'000LL); // a tenth of the trend
    QScrollBar *bar = f.window->ScrollBar();
    int step = 1;
    for (auto _ : state) {
        bar->setValue(bar->value() + step * bar->singleStep());
        // The sign flips each time, so the bar moves one step forward and then back and stays
        // inside its range.
        step = -step;
        f.paint();
    }
}

void BM_NewPointAtFullRange(benchmark::State &state)
{
    Fixture &f = Window();
    f.window->ResetZoom();
    // Each new point is one second after the current last time. The points stay in the shared
    // data, which grows by one per iteration.
    qint64 t = f.window->Data().LastTime();
    for (auto _ : state) {
        t += 1000;
        f.window->AddTrendPoint(QDateTime::fromMSecsSinceEpoch(t), {1, 2, 3, 0, 0});
        f.window->RedrawNow();
        f.paint();
    }
}

} // namespace

// Times are in milliseconds so they can be set against a 16.7 ms frame.
BENCHMARK(BM_RedrawFullRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewPointAtFullRange)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Forced unconditionally, so the chart is drawn without any display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
