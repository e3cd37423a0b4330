// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a recording in the record file viewer's model: for 1,000 and 10,000 samples with
// full ZR560 echo curves (written by the record file writer, one minute per sample), the
// time to open the file, the peak resident memory of a process that only opens it, and the
// time to read one sample's echo curve back (what each step of playback costs; the fastest
// speed steps every 10 ms).
//
//   bench_viewer [samples...]          (default: 1000 10000)
//   bench_viewer --open FILE           (the child that opens one file and reports)
//   bench_viewer --write FILE N        (only writes a recording of N samples, to look at)
#include "params/builtin_param_lists.h"
#include "params/param_holder.h"
#include "recording/record_file_writer.h"
#include "recording/record_viewer_model.h"
#include "recording/recording_holders.h"
#include "recording/recording_sampler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvex;

namespace {

struct Device {
    THART_QorZR560MeasBlock meas;
    TAdditionalTransmitterStatusAndErrorZR560 status;
    TOscilloscopeDataHolderForCorvanePC echo;
    TParameterHolder params;
    TVMTHolder table;

    void Set(int n)
    {
        meas.SetPV(1.0f + 0.001f * float(n % 1000));
        meas.SetCurrent(4.0f + float(n % 16));
        const quint8 bytes[7] = {quint8(n & 1), 0, 0, 0, 0, 0x10, quint8(n % 3)};
        status.SetReceivedBytes(bytes, 7);
        echo.BeginTransfer(3);
        echo.TakeHeaderAnswer(QByteArray::fromHex("000241200000400000003f000000") + QByteArray(1, char(64)), 45,
                              QStringLiteral("m"), 1000.0f);
        for (int b = 1; b <= 64; ++b) {
            QByteArray points(22, 0);
            for (int i = 0; i < 22; ++i)
                points[i] = char((b * 13 + i * 7 + n) & 0xFF);
            echo.TakeBlockAnswer(quint8(b), points);
        }
        echo.FinishTransfer(TPulsesInfo{}, TOtherParamInfo{});
    }
};

bool writeRecording(const QString &path, int count)
{
    Device dev;
    LoadBuiltInParameterList(dev.params.Parameters(), QString::fromLatin1(kZR560ParameterListName));
    dev.table.AddNewItem(0.0f, 0.0f);
    dev.table.AddNewItem(2.0f, 3000.0f);
    const QDateTime start(QDate(2026, 5, 4), QTime(22, 0));
    TRecordHeader header;
    header.Version = TRecordingSampler::RecordFileVersion();
    header.Creation = start;
    header.Info.SetStartDateTime(start);
    header.Info.SetEndDateTime(start.addSecs(60LL * count));
    header.Info.SetOptions(1);
    TRecordFileWriter w;
    w.SetSyncEachWrite(false);
    if (!w.Open(path, true) || !w.WriteHeader(header))
        return false;
    for (int n = 0; n < count; ++n) {
        dev.Set(n);
        TRecordSampleSource src;
        src.MeasValues = &dev.meas;
        src.Status = &dev.status;
        src.EchoCurve = &dev.echo;
        src.Parameters = &dev.params.Parameters();
        src.Table = &dev.table;
        // A configuration block with the first sample and after every 1000th.
        src.ParametersChanged = start.addSecs(60LL * (n / 1000) * 1000);
        if (!w.AddSample(start.addSecs(60LL * n), src, true))
            return false;
    }
    return w.Finish();
}

long statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The child: opens the file, reads echo curves back, prints one line of figures.
int openAndReport(const QString &path)
{
    const long before = statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    TRecordViewerModel model;
    const TRecordLoadStatus st = model.OpenRecordFile(path);
    const double openMs = double(t.nsecsElapsed()) / 1e6;
    if (!st.Ok()) {
        std::fprintf(stderr, "open: %s\n", qPrintable(st.Text()));
        return 1;
    }
    // Playback: every sample's curve in turn, as the fastest speed would ask for them.
    const int steps = std::min(model.Count(), 1000);
    std::vector<double> micros;
    micros.reserve(size_t(steps));
    TOscilloscopeDataHolderForCorvanePC curve;
    for (int i = 0; i < steps; ++i) {
        const int index = int(qint64(i) * model.Count() / steps);
        QElapsedTimer s;
        s.start();
        QString why;
        if (!model.LoadEchoCurve(index, curve, &why)) {
            std::fprintf(stderr, "curve %d: %s\n", index, qPrintable(why));
            return 1;
        }
        micros.push_back(double(s.nsecsElapsed()) / 1000.0);
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%d %.1f %ld %ld %.1f %.1f\n", model.Count(), openMs, before, statusKb("VmHWM:"),
                micros[micros.size() / 2], micros.back());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args.at(0) == QLatin1String("--open"))
        return openAndReport(args.at(1));
    if (args.size() == 3 && args.at(0) == QLatin1String("--write"))
        return writeRecording(args.at(1), std::max(1, args.at(2).toInt())) ? 0 : 1;
    if (args.contains(QLatin1String("--help"))) {
        std::printf("usage: bench_viewer [samples...] | --write FILE N | --open FILE\n");
        return 0;
    }
    QList<int> counts;
    for (const QString &a : args)
        counts << std::max(10, a.toInt());
    if (counts.isEmpty())
        counts = {1000, 10000};

    QTemporaryDir dir;
    std::printf("%8s %12s %14s %12s %14s %16s %14s\n", "samples", "file MB", "open ms", "peak RSS MB", "RSS/sample KB",
                "curve median us", "curve max us");
    for (int count : counts) {
        const QString path = dir.filePath(QStringLiteral("rec%1.dat").arg(count));
        if (!writeRecording(path, count)) {
            std::fprintf(stderr, "cannot write %d samples\n", count);
            return 1;
        }
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open"), path});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::fprintf(stderr, "the opening child failed: %s\n", child.readAllStandardError().constData());
            return 1;
        }
        const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
        if (f.size() != 6)
            return 1;
        const double peakMb = f.at(3).toDouble() / 1024.0;
        const double baseKb = f.at(2).toDouble();
        std::printf("%8d %12.1f %14s %12.1f %14.2f %16s %14s\n", count, double(QFileInfo(path).size()) / 1048576.0,
                    f.at(1).constData(), peakMb, (f.at(3).toDouble() - baseKb) / count, f.at(4).constData(),
                    f.at(5).constData());
        std::fflush(stdout);
    }
    return 0;
}
