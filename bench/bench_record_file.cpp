// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of one sample of a recording with echo curves, early and late in a long file:
// 10,000 samples through the record file writer with a clock that moves one minute per
// sample. Reports the time to add sample 100 and sample 10,000 (each the median of the 21
// samples around it), their ratio, and the bytes written for each.
//
//   bench_record_file [samples] [--sync]
#include "params/builtin_param_lists.h"
#include "params/param_holder.h"
#include "recording/record_file_writer.h"
#include "recording/recording_holders.h"
#include "recording/recording_sampler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvex;

namespace {

// Holds the device state that the writer samples from. Each sample's TRecordSampleSource points
// into these members, so the Device must stay alive for every AddSample call.
struct Device {
    THART_QorZR560MeasBlock meas;
    TAdditionalTransmitterStatusAndErrorZR560 status;
    TOscilloscopeDataHolderForCorvanePC echo;
    TParameterHolder params;
    TVMTHolder table;

    // Each value cycles with n so that neighbouring samples differ. PV repeats every 1000 samples
    // and current every 16, so n = 1234 gives PV 1.234 and current 6. Status bytes 0 and 6 follow
    // n's parity and n % 3, and the curve bytes shift with n.
    void Set(int n)
    {
        meas.SetPV(1.0f + 0.001f * float(n % 1000));
        meas.SetCurrent(4.0f + float(n % 16));
        const quint8 bytes[7] = {quint8(n & 1), 0, 0, 0, 0, 0x10, quint8(n % 3)};
        status.SetReceivedBytes(bytes, 7);
        // A full ZR560 curve: 64 blocks of 20 points.
        echo.BeginTransfer(3);
        echo.TakeHeaderAnswer(QByteArray::fromHex("000241200000400000003f000000") + QByteArray(1, char(64)), 45,
                              QStringLiteral("m"), 1000.0f);
        // Block numbers run from 1 to 64. Each block's 22 bytes are a pattern of b, i and n masked
        // to one byte, so every sample carries a different curve.
        for (int b = 1; b <= 64; ++b) {
            QByteArray points(22, 0);
            for (int i = 0; i < 22; ++i)
                points[i] = char((b * 13 + i * 7 + n) & 0xFF);
            echo.TakeBlockAnswer(quint8(b), points);
        }
        echo.FinishTransfer(TPulsesInfo{}, TOtherParamInfo{});
    }
};

// Takes a copy so that sorting leaves the caller's vector untouched. With 21 values it returns
// index 10, the middle one; with an even count it returns the upper of the two middle values. The
// vector must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 10000;
    bool sync = false;
    // Any argument other than --sync is read as the sample count, and the last one given wins. A
    // non-number reads as 0 and is raised to 200. The floor of 200 keeps the early window (samples
    // 90 to 110) apart from the late one.
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--sync")
            sync = true;
        else
            count = std::max(200, QByteArray(argv[i]).toInt());
    }
    QTemporaryDir dir;
    Device dev;
    LoadBuiltInParameterList(dev.params.Parameters(), QString::fromLatin1(kZR560ParameterListName));
    dev.table.AddNewItem(0.0f, 0.0f);
    dev.table.AddNewItem(2.0f, 3000.0f);

    TRecordFileWriter w;
    w.SetSyncEachWrite(sync);
    // Samples are stamped one minute apart from here. The header's end is start plus count
    // minutes, so 10,000 samples span 600,000 seconds.
    const QDateTime start(QDate(2026, 5, 4), QTime(22, 0));
    TRecordHeader header;
    header.Version = TRecordingSampler::RecordFileVersion();
    header.Creation = start;
    header.Info.SetStartDateTime(start);
    header.Info.SetEndDateTime(start.addSecs(60LL * count));
    header.Info.SetOptions(1);
    // The header must be written before any sample is added. A failure at either step ends the run
    // with exit code 1.
    if (!w.Open(dir.filePath(QStringLiteral("bench.dat")), true) || !w.WriteHeader(header)) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(w.ErrorString()));
        return 1;
    }
    // Sized count + 1 so that index n is sample n (1 to count); slot 0 stays unused.
    std::vector<double> micros(size_t(count) + 1, 0.0);
    std::vector<qint64> bytes(size_t(count) + 1, 0);
    QElapsedTimer total;
    total.start();
    for (int n = 1; n <= count; ++n) {
        dev.Set(n);
        TRecordSampleSource src;
        src.MeasValues = &dev.meas;
        src.Status = &dev.status;
        src.EchoCurve = &dev.echo;
        src.Parameters = &dev.params.Parameters();
        src.Table = &dev.table;
        src.ParametersChanged = start; // one configuration block, with the first sample
        // Only AddSample is timed. Preparing the device state with dev.Set is left out of the
        // per-sample figure, but it is inside the total.
        QElapsedTimer t;
        t.start();
        if (!w.AddSample(start.addSecs(60LL * (n - 1)), src, true)) {
            std::fprintf(stderr, "sample %d: %s\n", n, qPrintable(w.ErrorString()));
            return 1;
        }
        micros[size_t(n)] = double(t.nsecsElapsed()) / 1000.0;
        bytes[size_t(n)] = w.LastSampleBytesWritten();
    }
    const double recordMs = double(total.elapsed());
    // The file size is taken before Finish, so it does not include what Finish writes.
    const qint64 size = w.FileSize();
    QElapsedTimer fin;
    fin.start();
    if (!w.Finish()) {
        std::fprintf(stderr, "finish: %s\n", qPrintable(w.ErrorString()));
        return 1;
    }
    // The window is samples n - 10 to n + 10, clamped to 1 to count. At the end it is cut short:
    // for count 10,000 it runs from 9,990 to 10,000, which is 11 values with the median at index
    // 5.
    auto around = [&](int n) {
        std::vector<double> v(micros.begin() + std::max(1, n - 10), micros.begin() + std::min(count, n + 10) + 1);
        return median(v);
    };
    const double early = around(100), late = around(count);
    std::printf("samples: %d with echo curves (64 blocks), sync after each write: %s\n", count, sync ? "yes" : "no");
    std::printf("file size: %lld bytes, recording took %.0f ms, finish (checksum and final form) %lld ms\n",
                static_cast<long long>(size), recordMs, static_cast<long long>(fin.elapsed()));
    std::printf("time to add sample 100:   %.1f us (median of 21)\n", early);
    std::printf("time to add sample %d: %.1f us (median of 21)\n", count, late);
    std::printf("ratio late/early: %.2f (must stay <= 2)\n", late / early);
    std::printf("bytes written for sample 100: %lld, for sample %d: %lld\n", static_cast<long long>(bytes[100]), count,
                static_cast<long long>(bytes[size_t(count)]));
    // Exit code 2 marks a ratio above 2, kept apart from code 1 for a write error.
    return late / early <= 2.0 ? 0 : 2;
}
