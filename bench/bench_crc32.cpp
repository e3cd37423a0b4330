// SPDX-License-Identifier: GPL-3.0-or-later
// CRC-32 throughput on a 64 MiB buffer: TCRC_Generator (fast path and portable slicing)
// against zlib's crc32. Prints the ratio to zlib at the end.
#include "base/crc_generator.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// 64 × 1024 × 1024 = 67,108,864 bytes, small enough for zlib's uInt length.
constexpr size_t kSize = 64u * 1024u * 1024u;

const std::vector<unsigned char> &Buffer()
{
    // Filled once by the lambda on first use. The fixed seed gives the same bytes on every run,
    // each byte the low 8 bits of one generator output.
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(kSize);
        std::mt19937 rng(12345);
        for (auto &b : d)
            b = static_cast<unsigned char>(rng());
        return d;
    }();
    return data;
}

void BM_Orvex(benchmark::State &state)
{
    const auto &data = Buffer();
    for (auto _ : state) {
        // CRC32 handles the starting value and the final complement itself, unlike UpdatePortable
        // below.
        quint32 crc = orvex::TCRC_Generator::CRC32(data.data(), qsizetype(data.size()));
        benchmark::DoNotOptimize(crc);
    }
    // Supplies the bytes_per_second counter that RatioReporter reads.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_OrvexPortable(benchmark::State &state)
{
    const auto &data = Buffer();
    for (auto _ : state) {
        // UpdatePortable works on the running register: starting from all ones and complementing
        // the result gives the finished CRC-32, the same value main checks against zlib.
        quint32 crc = ~orvex::TCRC_Generator::UpdatePortable(0xFFFFFFFFu, data.data(), qsizetype(data.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_Zlib(benchmark::State &state)
{
    const auto &data = Buffer();
    for (auto _ : state) {
        // crc32 with Z_NULL returns zlib's initial value, so each iteration starts a fresh CRC.
        uLong crc = crc32(0L, Z_NULL, 0);
        // zlib takes uInt lengths; 64 MiB fits.
        crc = crc32(crc, data.data(), uInt(data.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// MinTime also adds "/min_time:2.000" to each run's name, and main looks the zlib rate up under
// that suffix.
BENCHMARK(BM_Orvex)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OrvexPortable)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Zlib)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps the throughput of every run so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // The normal console table is printed first, then each run's rate is kept.
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                rates[run.benchmark_name()] = it->second.value;
        }
    }
    // Keyed by full run name; as a std::map it is iterated, and so printed, in name order.
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Unknown options stop the program before the 64 MiB buffer is built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The same value from all three before anything is timed.
    const auto &data = Buffer();
    const quint32 ours = orvex::TCRC_Generator::CRC32(data.data(), qsizetype(data.size()));
    const quint32 portable = ~orvex::TCRC_Generator::UpdatePortable(0xFFFFFFFFu, data.data(), qsizetype(data.size()));
    const uLong theirs = crc32(crc32(0L, Z_NULL, 0), data.data(), uInt(data.size()));
    // All three must agree before any timing, or the program exits with 1.
    if (ours != theirs || portable != theirs) {
        std::fprintf(stderr, "CRC mismatch: orvex %08X, portable %08X, zlib %08lX\n", ours, portable, theirs);
        return 1;
    }
    std::printf("64 MiB buffer, CRC %08X, carry-less multiply %s, zlib %s\n", ours,
                orvex::TCRC_Generator::UsesCarryLessMultiply() ? "used" : "not available", zlibVersion());

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // operator[] yields 0 when no zlib run took place, for example under a filter, so the check
    // below skips the ratios.
    const double zlibRate = reporter.rates["BM_Zlib/min_time:2.000"];
    if (zlibRate > 0) {
        // For each run, GiB/s is rate / 2^30, and the ratio is its rate over zlib's, so BM_Zlib
        // itself prints 1.00.
        for (const auto &[name, rate] : reporter.rates)
            std::printf("%-28s %8.2f GiB/s  %5.2f x zlib\n", name.c_str(), rate / (1024.0 * 1024.0 * 1024.0),
                        rate / zlibRate);
    }
    benchmark::Shutdown();
    return 0;
}
