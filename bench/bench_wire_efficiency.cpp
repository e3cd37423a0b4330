// SPDX-License-Identifier: GPL-3.0-or-later
// How close the network engine comes to the line's own speed: the real hartsim program on a
// pseudo-terminal, answers paced at 1200 baud after a 20 ms turnaround, requests paced the
// same way by the master's port here (a pty would take them at once). At the default network
// settings:
//   poll        - one device, 30 cycles of its polling commands (frame-end detection on, off);
//   detect 0-15 - one device at address 3 (frame-end detection on, off);
//   fast 0-15, fast 0-63 - the same with the fast scan (no answer 350 ms after the request's
//                 last byte, one try per address);
//   with --all also detect 0-63 at the default settings.
// The wire floor is every frame that crossed the line at 11 bits a byte and 1200 baud, the
// simulator's turnaround for every answer, the link-grant time RT2 (8 characters) after
// every transaction and, for every address nobody answers, the time a slave has to start
// its answer (STO, 28 characters). Prints a table and the same as JSON.
//   bench_wire_efficiency [--hartsim PATH] [--cycles N] [--all]
#include "devices/device_slots.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "network/network_assembly.h"
#include "network/network_settings.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"
#include "transport/qt_serial_line.h"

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

#include <cstdio>

using namespace orvex;

namespace {

// One byte costs 11 bit times, about 9.17 ms at 1200 baud. That makes RT2 about 73.3 ms and STO
// about 256.7 ms.
constexpr int Baud = 1200;
constexpr int TurnaroundMs = 20;
constexpr double CharSeconds = 11.0 / Baud;
constexpr double RT2Seconds = 8 * CharSeconds;
constexpr double STOSeconds = 28 * CharSeconds;

// The real port, with the master's bytes leaving at 1200 baud (as a modem sends them) and
// every byte counted both ways.
class PacedCountingPort : public QtSerialLine {
public:
    // The timer is precise and single-shot because due times are only milliseconds apart, and
    // Drain re-arms it for the next byte. Due times are seconds on m_clock, counted from
    // construction.
    PacedCountingPort()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Drain(); });
        m_clock.start();
    }
    // Returns at once as if everything was written, but queues each byte to leave after the one
    // before it. Example: 5 bytes on an idle line at t = 1.0 s are due at 1.0092 through 1.0458 s,
    // and a write at 1.02 s queues behind them. A closed port or a count of 0 or less counts
    // nothing and returns 0.
    int write(const uint8_t *data, int count) override
    {
        if (!isOpen() || count <= 0)
            return 0;
        m_written += count;
        const double now = m_clock.nsecsElapsed() / 1e9;
        double at = std::max(now, m_lineFreeAt);
        // A byte has arrived once its last bit has: it goes to the pty at the end of its time.
        for (int i = 0; i < count; ++i) {
            at += CharSeconds;
            m_queue.append({at, data[i]});
        }
        m_lineFreeAt = at;
        Drain();
        return count;
    }
    // Only bytes the underlying line actually returned are counted; a zero or negative result adds
    // nothing.
    int read(uint8_t *data, int count) override
    {
        const int n = QtSerialLine::read(data, count);
        if (n > 0)
            m_read += n;
        return n;
    }
    qint64 BytesWritten() const { return m_written; }
    qint64 BytesRead() const { return m_read; }
    // The queue and m_lineFreeAt are not touched, so bytes already queued still leave on their
    // schedule after a reset.
    void ResetCounts()
    {
        m_written = 0;
        m_read = 0;
    }

private:
    struct Pending {
        double due;
        uint8_t byte;
    };
    // Sends every byte whose due time has passed, in queue order and as one chunk. The queue stays
    // sorted because due times only grow. It then re-arms for the first remaining byte; the
    // millisecond delay is rounded down, so an early wake-up finds nothing due and re-arms with a
    // shorter wait.
    void Drain()
    {
        const double now = m_clock.nsecsElapsed() / 1e9;
        QByteArray chunk;
        while (!m_queue.isEmpty() && m_queue.first().due <= now)
            chunk.append(char(m_queue.takeFirst().byte));
        if (!chunk.isEmpty())
            QtSerialLine::write(reinterpret_cast<const uint8_t *>(chunk.constData()), int(chunk.size()));
        if (!m_queue.isEmpty())
            m_timer.start(std::max(0, int((m_queue.first().due - now) * 1000.0)));
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    QList<Pending> m_queue;
    // When the last queued byte finishes, in seconds on m_clock; a new write never starts before
    // it.
    double m_lineFreeAt = 0;
    qint64 m_written = 0;
    qint64 m_read = 0;
};

// Starts the simulator with one --device argument per device plus the turnaround, and takes its
// first output line as the port path. If the program does not start, or exits before printing a
// line, port stays empty, and the callers check for that.
struct Hartsim {
    QProcess process;
    QString port;
    Hartsim(const QString &program, const QStringList &devices)
    {
        QStringList args;
        for (const QString &d : devices)
            args << QStringLiteral("--device") << d;
        args << QStringLiteral("--turnaround") << QString::number(TurnaroundMs);
        process.setProgram(program);
        process.setArguments(args);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
        if (!process.waitForStarted(5000))
            return;
        while (!process.canReadLine() && process.state() == QProcess::Running)
            process.waitForReadyRead(5000);
        port = QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    // Asks the simulator to terminate and kills it if it is still running 5 seconds later.
    ~Hartsim()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
        }
    }
};

// ok starts false, so a run that returns early is reported as FAILED along with its note.
struct Result {
    QString scenario;
    bool frameEnd = false;
    int silent = 0; // addresses nobody answered
    bool ok = false;
    double wall = 0;
    double floor = 0;
    qint64 bytesOut = 0, bytesIn = 0, answers = 0, framesSent = 0;
    QString note;
};

// A network on the hartsim port; returns nothing when the port does not open.
struct Bench {
    ComLogModel log{1, false};
    // A raw pointer taken before the unique_ptr moves into the network, so the byte counts can
    // still be read afterwards.
    PacedCountingPort *port = nullptr;
    std::unique_ptr<THARTNetwork> net;

    Bench(const QString &path, bool frameEnd, bool fastScan = false)
    {
        auto p = std::make_unique<PacedCountingPort>();
        port = p.get();
        // Every network setting stays at its default except the port, frame-end detection and fast
        // scan.
        TNodeNetworkSettingsHolder settings; // the defaults
        settings.SetSelectedComPort(path);
        settings.SetFrameEndDetection(frameEnd);
        settings.SetFastScanOn(fastScan);
        net = AssembleHARTNetwork(nullptr, 1, settings, std::move(p));
        net->ComEngine()->SetLogForm(&log);
        net->ComEngine()->Open();
    }
    // The network works through events, so this runs a local event loop and checks the flag every
    // 1 ms until a callback sets it or limitMs passes. If the flag is already set, the loop is
    // skipped. The result is the flag itself, so a timeout returns false.
    bool Wait(bool &done, int limitMs)
    {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done)
                loop.quit();
        });
        limit.start(limitMs);
        check.start(1);
        if (!done)
            loop.exec();
        return done;
    }
    // The floor adds up line time for every counted byte, one turnaround per answer, RT2 per sent
    // frame and STO per silent address. Example: 1000 bytes, 30 answers, 30 frames and no silent
    // addresses give 9.17 + 0.6 + 2.2 = 11.97 s.
    void Finish(Result &r, double wall)
    {
        r.wall = wall;
        r.bytesOut = port->BytesWritten();
        r.bytesIn = port->BytesRead();
        r.answers = qint64(log.Counters().Answers);
        r.framesSent = qint64(log.Counters().FramesSent);
        r.floor = double(r.bytesOut + r.bytesIn) * CharSeconds + double(r.answers) * TurnaroundMs / 1000.0
            + double(r.framesSent) * RT2Seconds + double(r.silent) * STOSeconds;
    }
};

// Detection stops at the first device found at address 0. The counters are then reset so that only
// polling is measured. Each pass ends with one of the two pass-end states, polling is stopped
// after the given number of passes, and the run waits for the polling-end callback.
Result runPoll(const QString &hartsim, bool frameEnd, int cycles)
{
    Result r;
    r.scenario = QStringLiteral("poll");
    r.frameEnd = frameEnd;
    Hartsim sim(hartsim, {QStringLiteral("zr560@0")});
    if (sim.port.isEmpty()) {
        r.note = QStringLiteral("hartsim did not start");
        return r;
    }
    Bench b(sim.port, frameEnd);
    THARTNetwork &net = *b.net;
    bool detected = false;
    net.OnEndOfDetect = [&](THARTNetwork *, uint8_t) { detected = true; };
    net.SetOnlyFirstDetect(true);
    net.Detect(0);
    if (!b.Wait(detected, 30000) || net.GetDeviceCount() != 1) {
        r.note = QStringLiteral("device not found");
        return r;
    }
    // Detection traffic is cleared here, so the floor and the wall time cover the same polling
    // traffic.
    b.port->ResetCounts();
    b.log.ResetCounters();
    int passes = 0;
    int notAll = 0;
    bool ended = false;
    net.OnPollingDeviceProgress = [&](THARTNetwork *, int32_t, int32_t, int32_t state) {
        if (state == pps_AllAnswered || state == pps_NotAllAnswered) {
            notAll += state == pps_NotAllAnswered ? 1 : 0;
            if (++passes == cycles)
                net.DevicesPollingStop();
        }
    };
    net.OnPollingDeviceEnd = [&](THARTNetwork *) { ended = true; };
    // No-window mode and the polling list are set before polling starts.
    net.SetPollingNoWindowModeEnabled(true);
    net.AddItemToPollingList(0);
    QElapsedTimer t;
    t.start();
    net.DevicePollingOn_ATNoWindowModeEnabled();
    b.Wait(ended, 600000);
    b.Finish(r, t.nsecsElapsed() / 1e9);
    // The run counts as a success only if polling ended and exactly the requested number of passes
    // was seen.
    r.ok = ended && passes == cycles;
    if (notAll > 0)
        r.note = QStringLiteral("%1 of %2 passes not fully answered").arg(notAll).arg(passes);
    return r;
}

// One device answers at address 3 while addresses 0 to last are scanned. The scan ends on the
// end-of-detect callback or on an error flagged as the end.
Result runDetect(const QString &hartsim, bool frameEnd, bool fast, uint8_t last)
{
    Result r;
    r.scenario = QStringLiteral("%1 0-%2").arg(fast ? QStringLiteral("fast") : QStringLiteral("detect")).arg(last);
    r.frameEnd = frameEnd;
    Hartsim sim(hartsim, {QStringLiteral("zr560@3")});
    if (sim.port.isEmpty()) {
        r.note = QStringLiteral("hartsim did not start");
        return r;
    }
    Bench b(sim.port, frameEnd, fast);
    THARTNetwork &net = *b.net;
    bool ended = false;
    net.OnEndOfDetect = [&](THARTNetwork *, uint8_t) { ended = true; };
    net.OnErrorByDeviceDetect = [&](THARTNetwork *, uint8_t, const QString &, bool end) { ended |= end; };
    // Turning off first-only detection keeps the scan going past the device, so every address up
    // to last is tried.
    net.SetOnlyFirstDetect(false);
    b.port->ResetCounts();
    b.log.ResetCounters();
    QElapsedTimer t;
    t.start();
    net.Detect(last);
    b.Wait(ended, 600000);
    // One of the last + 1 addresses answers. Scanning 0-15 therefore leaves 15 silent addresses,
    // which add 15 × STO ≈ 3.85 s to the floor.
    r.silent = last; // every address but the device's
    b.Finish(r, t.nsecsElapsed() / 1e9);
    r.ok = ended && net.GetDeviceCount() == 1;
    r.note = fast ? QStringLiteral("%1 silent addresses, no answer %2 ms after the request, once each")
                        .arg(last)
                        .arg(net.FastScanNoAnswerTime())
                  : QStringLiteral("%1 silent addresses wait %2 ms twice each").arg(last).arg(net.ComEngine()->WaitTimeout());
    return r;
}

// Looks in order at the --hartsim value, then $HARTSIM, then two executable paths beside the
// program's directory. Returns an empty string if none of them is found.
QString findHartsim(const QStringList &args)
{
    const int i = int(args.indexOf(QStringLiteral("--hartsim")));
    if (i >= 0 && i + 1 < args.size())
        return args.at(i + 1);
    const QString env = qEnvironmentVariable("HARTSIM");
    if (!env.isEmpty())
        return env;
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString &rel : {QStringLiteral("/../tools/hartsim/hartsim"), QStringLiteral("/hartsim")}) {
        if (QFileInfo(dir + rel).isExecutable())
            return QFileInfo(dir + rel).canonicalFilePath();
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    // The run takes minutes on the paced line: asking for help, or a word it does not know,
    // must not start it.
    const char *const usage =
        "usage: bench_wire_efficiency [--hartsim PATH] [--cycles N] [--all]\n"
        "  Measures the network engine against the line's own speed with the hartsim program on\n"
        "  a pseudo-terminal, answers paced at 1200 baud: polling one device (--cycles N cycles,\n"
        "  default 30) and detection at addresses 0-15 with frame-end detection on and off, and\n"
        "  the fast scan of 0-15 and 0-63. Prints a table, then the same as JSON.\n"
        "  --hartsim PATH  the simulator (default: $HARTSIM, else beside the build's tools)\n"
        "  --all           also detection at 0-63 with the default settings (slow)\n";
    // Only checks the arguments: it skips over the value after --hartsim or --cycles and rejects
    // any other word except --all, with exit code 2 before anything starts.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << usage;
            return 0;
        }
        if (a == QLatin1String("--hartsim") || a == QLatin1String("--cycles")) {
            if (++i >= args.size()) {
                QTextStream(stderr) << "bench_wire_efficiency: " << a << " needs a value\n" << usage;
                return 2;
            }
        } else if (a != QLatin1String("--all")) {
            QTextStream(stderr) << "bench_wire_efficiency: unknown argument " << a << "\n" << usage;
            return 2;
        }
    }
    const QString hartsim = findHartsim(args);
    if (hartsim.isEmpty()) {
        QTextStream(stderr) << "bench_wire_efficiency: hartsim not found (give --hartsim PATH)\n";
        return 2;
    }
    int cycles = 30;
    const int ci = int(args.indexOf(QStringLiteral("--cycles")));
    // A --cycles value that is not a number reads as 0 and is raised to 1.
    if (ci >= 0 && ci + 1 < args.size())
        cycles = std::max(1, args.at(ci + 1).toInt());
    RegisterDeviceSlotFactory();

    const bool all = args.contains(QStringLiteral("--all"));

    QList<Result> results;
    // Polling and detection of 0-15 run with frame-end detection on, then off. The two fast scans
    // follow with it on. Each run starts its own simulator and network.
    for (bool frameEnd : {true, false}) {
        results.append(runPoll(hartsim, frameEnd, cycles));
        results.append(runDetect(hartsim, frameEnd, false, 15));
    }
    results.append(runDetect(hartsim, true, true, 15));
    results.append(runDetect(hartsim, true, true, 63));
    if (all)
        results.append(runDetect(hartsim, true, false, 63));

    out << "scenario     frame-end  wall s   floor s  ratio  bytes out/in  answers  frames  note\n";
    QJsonArray rows;
    for (const Result &r : results) {
        // A floor of zero, as in a run that ended before measuring, gives a ratio of 0 instead of
        // a division by zero.
        const double ratio = r.floor > 0 ? r.wall / r.floor : 0;
        out << r.scenario.leftJustified(11) << "  " << (r.frameEnd ? "on " : "off") << "        "
            << QString::number(r.wall, 'f', 2).rightJustified(7) << "  "
            << QString::number(r.floor, 'f', 2).rightJustified(7) << "  "
            << QString::number(ratio, 'f', 3).rightJustified(5) << "  "
            << (QString::number(r.bytesOut) + QLatin1Char('/') + QString::number(r.bytesIn)).rightJustified(12) << "  "
            << QString::number(r.answers).rightJustified(7) << "  " << QString::number(r.framesSent).rightJustified(6)
            << "  " << (r.ok ? QString() : QStringLiteral("FAILED ")) << r.note << "\n";
        rows.append(QJsonObject{{QStringLiteral("scenario"), r.scenario},
                                {QStringLiteral("frameEndDetection"), r.frameEnd},
                                {QStringLiteral("wallSeconds"), r.wall},
                                {QStringLiteral("floorSeconds"), r.floor},
                                {QStringLiteral("ratio"), ratio},
                                {QStringLiteral("bytesOut"), r.bytesOut},
                                {QStringLiteral("bytesIn"), r.bytesIn},
                                {QStringLiteral("answers"), r.answers},
                                {QStringLiteral("framesSent"), r.framesSent},
                                {QStringLiteral("silentAddresses"), r.silent},
                                {QStringLiteral("ok"), r.ok},
                                {QStringLiteral("note"), r.note}});
    }
    // The constants go into the JSON next to the rows so the floors can be recomputed; rt2Ms is
    // about 73.3 and stoMs about 256.7.
    out << QJsonDocument(QJsonObject{{QStringLiteral("baud"), Baud},
                                     {QStringLiteral("turnaroundMs"), TurnaroundMs},
                                     {QStringLiteral("rt2Ms"), RT2Seconds * 1000.0},
                                     {QStringLiteral("stoMs"), STOSeconds * 1000.0},
                                     {QStringLiteral("pollCycles"), cycles},
                                     {QStringLiteral("results"), rows}})
               .toJson(QJsonDocument::Compact)
        << "\n";
    // Exit code 1 means at least one run failed; code 2 is kept for usage errors and a missing
    // simulator.
    bool allOk = true;
    for (const Result &r : results)
        allOk &= r.ok;
    return allOk ? 0 : 1;
}
