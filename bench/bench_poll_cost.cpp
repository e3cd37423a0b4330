// SPDX-License-Identifier: GPL-3.0-or-later
// What watching loops costs the machine: the real programs against real hartsim loops on
// pseudo-terminals (answers paced at 1200 baud), measured from the outside for a fixed time.
//   window - the windowed program, offscreen, polling N networks (one ZR560 each, all
//            detected at the default network settings and polled with their measurement
//            windows open: "orvex --poll LOOP ..."); then the same with one network;
//   cli    - N "orvex-cli poll" processes, one per loop.
// For each: CPU (user + system, all threads) in % of one core, per network; wake-ups of
// the main thread per second (voluntary + involuntary context switches); resident memory at
// the start and the end of the measured time; the requests each loop heard per second; and
// the load average of the machine before and after (the machine may be shared).
//   bench_poll_cost [--seconds S] [--networks N] [--only window|cli] [--warmup-limit S]
//                   [--orvex PATH] [--orvex-cli PATH] [--hartsim PATH]
// Measuring starts once every loop is being polled (its first command 3 heard).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <vector>
#include <unistd.h>

namespace {

struct ProcSample {
    bool ok = false;
    double cpuSeconds = 0;  // user + system, all threads
    qint64 switches = 0;    // main thread: voluntary + involuntary
    qint64 rssKiB = 0;
};

ProcSample Sample(qint64 pid)
{
    ProcSample s;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return s;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces: the fields are counted from behind its ')'.
    const int close = int(line.lastIndexOf(')'));
    if (close < 0)
        return s;
    const QList<QByteArray> f = line.mid(close + 2).split(' ');
    if (f.size() < 13)
        return s;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    s.cpuSeconds = (f[11].toLongLong() + f[12].toLongLong()) / tick; // utime, stime (fields 14, 15)
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return s;
    for (const QByteArray &l : status.readAll().split('\n')) {
        const QList<QByteArray> kv = l.simplified().split(' ');
        if (kv.size() < 2)
            continue;
        if (kv[0] == "voluntary_ctxt_switches:" || kv[0] == "nonvoluntary_ctxt_switches:")
            s.switches += kv[1].toLongLong();
        else if (kv[0] == "VmRSS:")
            s.rssKiB = kv[1].toLongLong();
    }
    s.ok = true;
    return s;
}

QString LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> p = f.readAll().split(' ');
    return p.size() >= 3 ? QString::fromLatin1(p[0] + ' ' + p[1] + ' ' + p[2]) : QString();
}

void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lines of a trace file that contain the text.
int CountLines(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int n = 0;
    while (!f.atEnd())
        if (f.readLine().contains(text))
            ++n;
    return n;
}

void Stop(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

// One simulated loop: a ZR560 at address 0 behind a link of its own, every request traced.
struct Loop {
    QProcess sim;
    QString link;
    QString trace;

    bool Start(const QString &hartsim, const QString &dir, int index)
    {
        link = QStringLiteral("%1/loop%2").arg(dir).arg(index);
        trace = QStringLiteral("%1/loop%2.trace").arg(dir).arg(index);
        sim.setProgram(hartsim);
        sim.setArguments({QStringLiteral("--device"), QStringLiteral("zr560@0"), QStringLiteral("--link"), link,
                          QStringLiteral("--trace")});
        sim.setStandardErrorFile(trace);
        sim.start();
        if (!sim.waitForStarted(5000))
            return false;
        while (!sim.canReadLine() && sim.state() == QProcess::Running)
            sim.waitForReadyRead(5000);
        return !sim.readLine().trimmed().isEmpty() && QFileInfo(link).exists();
    }
    int Requests() const { return CountLines(trace, " request "); }
    bool Polled() const { return CountLines(trace, " cmd 3 ") > 0; }
    ~Loop() { Stop(sim); }
};

struct Result {
    QString scenario;
    int networks = 0;
    bool ok = false;
    QString note;
    double seconds = 0;
    double cpuPercent = 0; // of one core, all processes of the scenario together
    double wakeupsPerSecond = 0; // per process, main thread
    double rssStartMiB = 0, rssEndMiB = 0; // per process (the largest)
    double requestsPerSecond = 0; // per loop
    QString loadBefore, loadAfter;
};

struct Options {
    QString orvex, cli, hartsim;
    int seconds = 60;
    int networks = 10;
    int warmupLimit = 300;
};

// Starts the loops and the programs (one per loop, or one for all), waits until every loop is
// polled, then measures.
Result Run(const Options &o, const QString &scenario, int networks)
{
    Result r;
    r.scenario = scenario;
    r.networks = networks;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        r.note = QStringLiteral("no temporary folder");
        return r;
    }
    std::vector<std::unique_ptr<Loop>> loops;
    for (int i = 0; i < networks; ++i) {
        loops.push_back(std::make_unique<Loop>());
        if (!loops.back()->Start(o.hartsim, dir.path(), i)) {
            r.note = QStringLiteral("hartsim did not start");
            return r;
        }
    }
    struct Programs : std::vector<std::unique_ptr<QProcess>> {
        ~Programs()
        {
            for (auto &p : *this)
                Stop(*p);
        }
    } programs;
    auto start = [&](const QString &program, const QStringList &args, const QProcessEnvironment &env) {
        programs.push_back(std::make_unique<QProcess>());
        QProcess &p = *programs.back();
        p.setProgram(program);
        p.setArguments(args);
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(dir.filePath(QStringLiteral("program%1.err").arg(programs.size())));
        p.start();
        return p.waitForStarted(5000);
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (scenario == QLatin1String("window")) {
        // A private settings folder and instance lock: the benchmark never meets the user's copy.
        for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
            const QString path = dir.filePath(QString::fromLatin1(var).toLower());
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            env.insert(QString::fromLatin1(var), path);
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QStringList args{QStringLiteral("--no-splash")};
        for (const auto &l : loops)
            args << QStringLiteral("--poll") << l->link;
        if (!start(o.orvex, args, env)) {
            r.note = QStringLiteral("orvex did not start");
            return r;
        }
    } else {
        for (const auto &l : loops) {
            if (!start(o.cli, {QStringLiteral("poll"), QStringLiteral("--port"), l->link, QStringLiteral("--address"),
                               QStringLiteral("0")},
                       env)) {
                r.note = QStringLiteral("orvex-cli did not start");
                return r;
            }
        }
    }
    QElapsedTimer warm;
    warm.start();
    auto allPolled = [&] {
        for (const auto &l : loops)
            if (!l->Polled())
                return false;
        return true;
    };
    while (!allPolled() && warm.elapsed() < qint64(o.warmupLimit) * 1000) {
        for (const auto &p : programs)
            if (p->state() != QProcess::Running) {
                r.note = QStringLiteral("a program ended early");
                return r;
            }
        Wait(500);
    }
    if (!allPolled()) {
        r.note = QStringLiteral("not every loop was polled after %1 s").arg(o.warmupLimit);
        return r;
    }
    Wait(3000); // past the first passes and the windows opening

    r.loadBefore = LoadAverage();
    std::vector<ProcSample> before;
    for (const auto &p : programs)
        before.push_back(Sample(p->processId()));
    std::vector<int> requestsBefore;
    for (const auto &l : loops)
        requestsBefore.push_back(l->Requests());
    QElapsedTimer t;
    t.start();
    Wait(o.seconds * 1000);
    const double wall = t.nsecsElapsed() / 1e9;
    std::vector<ProcSample> after;
    for (const auto &p : programs)
        after.push_back(Sample(p->processId()));
    r.loadAfter = LoadAverage();
    int requests = 0;
    for (size_t i = 0; i < loops.size(); ++i)
        requests += loops[i]->Requests() - requestsBefore[i];

    double cpu = 0;
    qint64 switches = 0;
    for (size_t i = 0; i < programs.size(); ++i) {
        if (!before[i].ok || !after[i].ok) {
            r.note = QStringLiteral("a program ended during the measurement");
            return r;
        }
        cpu += after[i].cpuSeconds - before[i].cpuSeconds;
        switches += after[i].switches - before[i].switches;
        r.rssStartMiB = std::max(r.rssStartMiB, before[i].rssKiB / 1024.0);
        r.rssEndMiB = std::max(r.rssEndMiB, after[i].rssKiB / 1024.0);
    }
    r.seconds = wall;
    r.cpuPercent = cpu / wall * 100.0;
    r.wakeupsPerSecond = double(switches) / double(programs.size()) / wall;
    r.requestsPerSecond = double(requests) / double(networks) / wall;
    r.ok = requests > 0;
    if (!r.ok)
        r.note = QStringLiteral("no requests during the measurement");
    return r;
}

QString FindProgram(const QStringList &args, const char *option, const char *env, const QStringList &relatives)
{
    const int i = int(args.indexOf(QString::fromLatin1(option)));
    if (i >= 0 && i + 1 < args.size())
        return args.at(i + 1);
    const QString fromEnv = qEnvironmentVariable(env);
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString &rel : relatives)
        if (QFileInfo(dir + rel).isExecutable())
            return QFileInfo(dir + rel).canonicalFilePath();
    return {};
}

int IntOption(const QStringList &args, const char *option, int fallback, int least)
{
    const int i = int(args.indexOf(QString::fromLatin1(option)));
    return i >= 0 && i + 1 < args.size() ? std::max(least, args.at(i + 1).toInt()) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    Options o;
    o.hartsim = FindProgram(args, "--hartsim", "HARTSIM", {QStringLiteral("/../tools/hartsim/hartsim")});
    o.orvex = FindProgram(args, "--orvex", "ORVEX", {QStringLiteral("/../src/app/orvex")});
    o.cli = FindProgram(args, "--orvex-cli", "ORVEX_CLI", {QStringLiteral("/../tools/orvex-cli/orvex-cli")});
    o.seconds = IntOption(args, "--seconds", 60, 1);
    o.networks = std::min(10, IntOption(args, "--networks", 10, 1));
    o.warmupLimit = IntOption(args, "--warmup-limit", 300, 10);
    const int onlyAt = int(args.indexOf(QStringLiteral("--only")));
    const QString only = onlyAt >= 0 && onlyAt + 1 < args.size() ? args.at(onlyAt + 1) : QString();
    const bool window = only.isEmpty() || only == QLatin1String("window");
    const bool cli = only.isEmpty() || only == QLatin1String("cli");
    if (o.hartsim.isEmpty() || (window && o.orvex.isEmpty()) || (cli && o.cli.isEmpty())) {
        err << "bench_poll_cost: hartsim, orvex or orvex-cli not found (give --hartsim, --orvex, --orvex-cli)\n";
        return 2;
    }

    QList<Result> results;
    // Each part is told on standard error as soon as it is done (a long run loses nothing).
    auto run = [&](const QString &scenario, int networks) {
        const Result r = Run(o, scenario, networks);
        err << r.scenario << " " << r.networks << ": cpu " << QString::number(r.cpuPercent, 'f', 2) << " %, wake-ups "
            << QString::number(r.wakeupsPerSecond, 'f', 1) << "/s, rss " << QString::number(r.rssStartMiB, 'f', 1)
            << " -> " << QString::number(r.rssEndMiB, 'f', 1) << " MiB " << r.note << Qt::endl;
        results.append(r);
    };
    if (window) {
        run(QStringLiteral("window"), o.networks);
        if (o.networks > 1)
            run(QStringLiteral("window"), 1);
    }
    if (cli)
        run(QStringLiteral("cli"), o.networks);

    out << "scenario  networks  seconds  cpu %   cpu %/network  wakeups/s  rss start/end MiB  requests/s/loop  "
           "load before -> after\n";
    QJsonArray rows;
    bool allOk = true;
    for (const Result &r : results) {
        allOk &= r.ok;
        const double perNetwork = r.networks > 0 ? r.cpuPercent / r.networks : 0;
        out << r.scenario.leftJustified(8) << "  " << QString::number(r.networks).rightJustified(8) << "  "
            << QString::number(r.seconds, 'f', 0).rightJustified(7) << "  "
            << QString::number(r.cpuPercent, 'f', 2).rightJustified(6) << "  "
            << QString::number(perNetwork, 'f', 3).rightJustified(13) << "  "
            << QString::number(r.wakeupsPerSecond, 'f', 1).rightJustified(9) << "  "
            << (QString::number(r.rssStartMiB, 'f', 1) + QLatin1Char('/') + QString::number(r.rssEndMiB, 'f', 1))
                   .rightJustified(17)
            << "  " << QString::number(r.requestsPerSecond, 'f', 2).rightJustified(15) << "  " << r.loadBefore
            << " -> " << r.loadAfter << (r.ok ? QString() : QStringLiteral("  FAILED ") + r.note) << "\n";
        rows.append(QJsonObject{{QStringLiteral("scenario"), r.scenario},
                                {QStringLiteral("networks"), r.networks},
                                {QStringLiteral("seconds"), r.seconds},
                                {QStringLiteral("cpuPercent"), r.cpuPercent},
                                {QStringLiteral("cpuPercentPerNetwork"), perNetwork},
                                {QStringLiteral("wakeupsPerSecond"), r.wakeupsPerSecond},
                                {QStringLiteral("rssStartMiB"), r.rssStartMiB},
                                {QStringLiteral("rssEndMiB"), r.rssEndMiB},
                                {QStringLiteral("requestsPerSecondPerLoop"), r.requestsPerSecond},
                                {QStringLiteral("loadBefore"), r.loadBefore},
                                {QStringLiteral("loadAfter"), r.loadAfter},
                                {QStringLiteral("ok"), r.ok},
                                {QStringLiteral("note"), r.note}});
    }
    out << QJsonDocument(QJsonObject{{QStringLiteral("results"), rows}}).toJson(QJsonDocument::Compact) << "\n";
    return allOk ? 0 : 1;
}
