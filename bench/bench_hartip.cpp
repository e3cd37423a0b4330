// SPDX-License-Identifier: GPL-3.0-or-later
// HART-IP on this machine against the real hartsim program serving its loop as a gateway:
//   one ZR560, TCP and UDP: command 3 asked over and over through the transport engine for
//     --seconds S, as fast as the answers come (hartsim --fast, no turnaround): requests per
//     second and the time from each request's write to its answer (median, 99th percentile);
//   ten networks: ten hartsim gateways whose loops run at 1200 baud, each detected and
//     polled by its own network (the polling process, as the program polls) in this one
//     process for S seconds: this process's CPU (user and system) in % of one core, per
//     network, and the requests each network got answered per second.
// Prints a table and the same as JSON.
//   bench_hartip [--hartsim PATH] [--seconds S] [--networks N]
#include "devices/device_slots.h"
#include "network/hart_network.h"
#include "network/network_assembly.h"
#include "network/network_settings.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"
#include "transport/hartip_line.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <sys/resource.h>
#include <vector>

using namespace orvex;

namespace {

// Starts hartsim with a ZR560 at address 0 and takes the first line of its standard output as the
// gateway URL. url stays empty if the process does not start, or ends before writing a line.
struct Gateway {
    QProcess process;
    QString url;
    Gateway(const QString &program, const QStringList &extra)
    {
        process.setProgram(program);
        process.setArguments(QStringList{"--device", "zr560@0", "--hart-ip", "0"} + extra);
        process.start();
        if (!process.waitForStarted(5000))
            return;
        // Each wait lasts up to 5 s. The loop ends on a full line or when the process stops
        // running.
        while (!process.canReadLine() && process.state() == QProcess::Running)
            process.waitForReadyRead(5000);
        url = QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    ~Gateway()
    {
        // Asks the process to end, and kills it if it has not finished within 5 s.
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
        }
    }
};

// Runs a nested event loop until ms pass or done returns true, checked every 5 ms. With no done it
// always runs for the full ms.
void runFor(int ms, const std::function<bool()> &done = {})
{
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done && done())
            loop.quit();
    });
    limit.start(ms);
    check.start(5);
    loop.exec();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // User plus system time of this whole process: 1 s 200,000 µs user and 0 s 300,000 µs system
    // give 1.5.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Command 3 to polling address 0 with five preambles.
QByteArray command3()
{
    // Five 0xFF preambles, then the frame. Its check byte is the XOR of the bytes after the
    // preambles, here 0x02 ^ 0x80 ^ 0x03 ^ 0x00 = 0x81.
    QByteArray f = QByteArray(5, char(0xFF)) + QByteArray::fromHex("02800300");
    uint8_t c = 0;
    for (int i = 5; i < f.size(); ++i)
        c ^= uint8_t(f[i]);
    return f + char(c);
}

QJsonObject runOne(const QString &hartsim, bool udp, int seconds)
{
    QJsonObject r{{"scenario", udp ? "one ZR560, UDP" : "one ZR560, TCP"}};
    Gateway gw(hartsim, udp ? QStringList{"--fast", "--udp"} : QStringList{"--fast"});
    if (gw.url.isEmpty()) {
        r["note"] = "hartsim did not start";
        return r;
    }
    // The line is chosen from the URL. The HartIpLine pointer is used only to see whether the
    // session is up.
    TComEngine engine(MakeLineForPort(gw.url));
    auto *line = static_cast<HartIpLine *>(&engine.ComPort());
    engine.SetPort(gw.url);
    engine.SetLinkGrantTime(0);
    engine.SetWaitTimeout(1000);
    engine.Open();
    // Waits up to 5 s for the session; without one nothing is sent.
    runFor(5000, [&] { return line->sessionUp(); });
    if (!line->sessionUp()) {
        r["note"] = "no session";
        return r;
    }
    const QByteArray request = command3();
    std::vector<qint64> latencies;
    latencies.reserve(200000);
    int errors = 0;
    QElapsedTimer clock;
    qint64 sentAt = 0;
    bool running = true;
    // sentAt is taken just before Send, so each latency includes the engine's write.
    auto send = [&] {
        sentAt = clock.nsecsElapsed();
        engine.Send(reinterpret_cast<const uint8_t *>(request.constData()), uint16_t(request.size()));
    };
    // The next request goes from the event loop, as a process's would, never from inside
    // the answer's event.
    engine.OnReceived = [&](THartLink *, TComRxBuffer &, uint16_t &) {
        // One latency per answer, measured from the most recent send, since only one request is
        // out at a time.
        latencies.push_back(clock.nsecsElapsed() - sentAt);
        if (running)
            QTimer::singleShot(0, send);
    };
    // A failed request is counted and followed by the next one, but adds no latency, so it does
    // not count toward requests per second.
    engine.OnError = [&](THartLink *, const QString &, TComFailureKind) {
        ++errors;
        if (running)
            QTimer::singleShot(0, send);
    };
    clock.start();
    const double cpu0 = cpuSeconds();
    send();
    runFor(seconds * 1000);
    // Stops new requests being scheduled. The 200 ms below lets the last one end before Close.
    running = false;
    // Wall and CPU time are taken now, so the 200 ms drain below is not counted.
    const double wall = clock.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    runFor(200);
    engine.Close();
    std::sort(latencies.begin(), latencies.end());
    // Percentile by index, clamped to the last element: with 1000 sorted values, 0.99 picks index
    // 990 and 0.5 index 500. Nanoseconds / 1e6 gives ms.
    const auto at = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, size_t(q * latencies.size()))] / 1e6;
    };
    r["requests_per_second"] = double(latencies.size()) / wall;
    r["median_ms"] = at(0.5);
    r["p99_ms"] = at(0.99);
    r["errors"] = errors;
    // Covers every thread of this process, so it can pass 100.
    r["cpu_percent"] = 100.0 * cpu / wall;
    return r;
}

QJsonObject runMany(const QString &hartsim, int networks, int seconds)
{
    QJsonObject r{{"scenario", QStringLiteral("%1 networks polled, loops at 1200 baud").arg(networks)}};
    // Destroyed in reverse order: the networks first, then their logs, then the gateways, so
    // hartsim is stopped only after the networks that use it are gone.
    std::vector<std::unique_ptr<Gateway>> gateways;
    std::vector<std::unique_ptr<ComLogModel>> logs;
    std::vector<std::unique_ptr<THARTNetwork>> nets;
    for (int i = 0; i < networks; ++i) {
        gateways.push_back(std::make_unique<Gateway>(hartsim, QStringList()));
        if (gateways.back()->url.isEmpty()) {
            r["note"] = "hartsim did not start";
            return r;
        }
        TNodeNetworkSettingsHolder settings;
        settings.SetSelectedComPort(gateways.back()->url);
        // Networks and their logs are numbered from 1, and only the port differs from the default
        // settings.
        nets.push_back(AssembleHARTNetwork(nullptr, i + 1, settings));
        logs.push_back(std::make_unique<ComLogModel>(i + 1, false));
        // The log model counts the answers the measurement below sums up.
        nets.back()->ComEngine()->SetLogForm(logs.back().get());
        nets.back()->ComEngine()->Open();
    }
    int detected = 0;
    for (auto &n : nets) {
        // Each network's end of detection adds one to the shared count. The wait below ends when
        // all have finished, or after 60 s.
        n->OnEndOfDetect = [&detected](THARTNetwork *, uint8_t) { ++detected; };
        n->SetOnlyFirstDetect(true);
        n->Detect(0);
    }
    runFor(60000, [&] { return detected == networks; });
    for (auto &n : nets) {
        // A network without exactly one device ends the run with a note and no figures.
        if (n->GetDeviceCount() != 1) {
            r["note"] = "a device was not found";
            return r;
        }
        n->SetPollingNoWindowModeEnabled(true);
        n->AddItemToPollingList(0);
        n->DevicePollingOn_ATNoWindowModeEnabled();
    }
    runFor(2000); // polling under way
    // Counters are reset after 2 s of polling, so the first passes are not measured.
    for (auto &l : logs)
        l->ResetCounters();
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = cpuSeconds();
    runFor(seconds * 1000);
    const double wall = clock.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    qint64 answers = 0;
    for (auto &l : logs)
        answers += qint64(l->Counters().Answers);
    for (auto &n : nets)
        n->DevicesPollingStop();
    // Gives the networks 1 s to stop before they and the gateways are destroyed.
    runFor(1000);
    r["cpu_percent"] = 100.0 * cpu / wall;
    // The process total split evenly: 3 % with 10 networks gives 0.3 % each.
    r["cpu_percent_per_network"] = 100.0 * cpu / wall / networks;
    r["requests_per_second_per_network"] = double(answers) / wall / networks;
    return r;
}

// Lookup order: --hartsim PATH, then the HARTSIM variable, then two places relative to this
// program's folder.
QString findHartsim(const QStringList &args)
{
    const int i = int(args.indexOf(QStringLiteral("--hartsim")));
    if (i >= 0 && i + 1 < args.size())
        return args.at(i + 1);
    const QString env = qEnvironmentVariable("HARTSIM");
    if (!env.isEmpty())
        return env;
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString &rel : {QStringLiteral("/../tools/hartsim/hartsim"), QStringLiteral("/hartsim")})
        if (QFileInfo(dir + rel).isExecutable())
            return dir + rel;
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    if (args.contains(QStringLiteral("--help"))) {
        out << "usage: bench_hartip [--hartsim PATH] [--seconds S] [--networks N]\n"
               "  Polls ZR560s through hartsim's HART-IP gateway on this machine: one device as fast as\n"
               "  it answers (TCP and UDP: requests per second, median and 99th percentile latency),\n"
               "  then N networks (default 10) with loops at 1200 baud polled at once (CPU per network).\n"
               "  --seconds S  how long each part measures (default 10)\n";
        return 0;
    }
    int seconds = 10;
    int networks = 10;
    // Stopping at i + 1 < size ignores a trailing option with no value. A non-number reads as 0
    // and is clamped up to 1.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = std::clamp(args[i + 1].toInt(), 1, 3600);
        if (args[i] == QLatin1String("--networks"))
            networks = std::clamp(args[i + 1].toInt(), 1, 50);
    }
    const QString hartsim = findHartsim(args);
    if (hartsim.isEmpty()) {
        QTextStream(stderr) << "bench_hartip: hartsim not found (give --hartsim PATH)\n";
        // Exit code 2 means hartsim could not be found.
        return 2;
    }
    // Done once, before any network is assembled.
    RegisterDeviceSlotFactory();
    QJsonArray results;
    // TCP first, then UDP, each against a new hartsim started by runOne.
    for (bool udp : {false, true}) {
        const QJsonObject r = runOne(hartsim, udp, seconds);
        out << QStringLiteral("%1: %2 requests/s, latency median %3 ms, p99 %4 ms, %5 errors, CPU %6 % %7\n")
                   .arg(r["scenario"].toString())
                   .arg(r["requests_per_second"].toDouble(), 0, 'f', 0)
                   .arg(r["median_ms"].toDouble(), 0, 'f', 3)
                   .arg(r["p99_ms"].toDouble(), 0, 'f', 3)
                   .arg(r["errors"].toInt())
                   .arg(r["cpu_percent"].toDouble(), 0, 'f', 1)
                   .arg(r["note"].toString());
        out.flush();
        results.append(r);
    }
    const QJsonObject many = runMany(hartsim, networks, seconds);
    out << QStringLiteral("%1: CPU %2 % of a core, %3 % per network, %4 requests/s per network %5\n")
               .arg(many["scenario"].toString())
               .arg(many["cpu_percent"].toDouble(), 0, 'f', 2)
               .arg(many["cpu_percent_per_network"].toDouble(), 0, 'f', 3)
               .arg(many["requests_per_second_per_network"].toDouble(), 0, 'f', 2)
               .arg(many["note"].toString());
    results.append(many);
    // One compact JSON array: the TCP, UDP and many-network objects, in that order.
    out << QJsonDocument(results).toJson(QJsonDocument::Compact) << "\n";
    return 0;
}
