// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli poll: cyclic polling of measured values through the network engine in
// no-window mode, one line per device per cycle, optionally into a CSV file.
#include "cli.h"
#include "cli_network.h"
#include "cli_options.h"
#include "cli_outcome.h"
#include "cli_session.h"
#include "listening_line.h"

#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "hart/meas_block.h"
#include "network/hart_network.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

using namespace orvex;

namespace {

const char usageText[] =
    "orvex-cli poll --port PATH [--address A ...] [--count N] [--csv FILE] [--timeout MS] [--gap MS]\n"
    "               [--no-frame-end] [--json]\n"
    "  Detects the devices at the given polling addresses (default: all at 0 to 15) and polls\n"
    "  their measured values (commands 1, 2 and 3) until N cycles are done (default: until\n"
    "  Ctrl-C). Each device's pass prints one line: time, address, identity, PV and its unit,\n"
    "  loop current, percent of range, SV, TV, QV; a value no answer of the pass carried shows\n"
    "  as \"-\" (null in JSON, an empty cell in the CSV file).\n"
    "  --csv appends the same rows to FILE: a new or empty file gets a header row first; an\n"
    "  existing file must be a regular file that starts with that header (nothing is ever\n"
    "  truncated).\n"
    "  --json prints one JSON object per line and pass, and a last one with the outcome.\n"
    "  Exit codes: 0 done, 1 no supported device to poll or polling ended by a device error,\n"
    "  2 wrong input, 3 no device answered, a pass that got no answer at all, or the port or the\n"
    "  CSV file failed.";

const char csvHeader[] = "Time,Address,Device,PV,PV unit,Current mA,Percent,SV,TV,QV,Valid";

// One device's pass: which values an answer carried, and what went wrong.
struct Pass {
    bool answered = false; // a readable answer came (also one with an error code)
    bool pv = false, current = false, percent = false, sv = false, tv = false, qv = false;
    QString problem;
};

QString num(float v) { return QString::number(double(v), 'g', 7); }

// Marks the values a handled answer brought.
void takeAnswer(Pass &p, const THART_Generic &dev)
{
    p.answered = true;
    const int n = dev.InboundDataCount();
    switch (dev.CmdReceived()) {
    case 1: p.pv = true; break;
    case 2: p.current = p.percent = true; break;
    case 3:
        // Loop current and PV always; SV, TV, QV only when the answer holds them.
        p.current = p.pv = true;
        p.sv = p.sv || n >= 14;
        p.tv = p.tv || n >= 19;
        p.qv = p.qv || n >= 24;
        break;
    default: break;
    }
}

// Why the CSV target cannot take poll rows, or empty: a target that exists must be a
// regular file (a device or a pipe is refused) whose head (read no further) is our header.
// Every message names the file.
QString checkCsvTarget(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    if (!info.isFile())
        return QStringLiteral("%1 is not a regular file").arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    // Only the head is read: enough for the header line and its line end.
    const QByteArray head = file.read(qint64(sizeof csvHeader) + 1);
    if (head.isEmpty())
        return {};
    QByteArray first = head.left(head.indexOf('\n'));
    if (first.endsWith('\r'))
        first.chop(1);
    if (first != QByteArray(csvHeader))
        return QStringLiteral("%1 exists and is not a poll file of this form (its first line differs)").arg(path);
    return {};
}

// Opens the CSV file for appending after checkCsvTarget; never truncates.
bool openCsv(QFile &file, QString *error)
{
    const QString name = file.fileName();
    if (const QString bad = checkCsvTarget(name); !bad.isEmpty()) {
        *error = bad;
        return false;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("cannot open %1 for writing: %2").arg(name, file.errorString());
        return false;
    }
    if (file.size() == 0 && file.write(QByteArray(csvHeader) + "\n") < 0) {
        *error = QStringLiteral("cannot write to %1: %2").arg(name, file.errorString());
        return false;
    }
    if (!file.flush()) {
        *error = QStringLiteral("cannot write to %1: %2").arg(name, file.errorString());
        return false;
    }
    return true;
}

int runPoll(cli::CliContext &ctx)
{
    static const cli::CliVerb *self = cli::findVerb(QStringLiteral("poll"));
    cli::LineOptions line;
    QList<int> addresses;
    int count = 0;
    QString csvName;
    const QString bad = cli::parseLineArgs(ctx.args, line, [&](int &i) -> QString {
        const QString &a = ctx.args.at(i);
        const QString v = i + 1 < ctx.args.size() ? ctx.args.at(i + 1) : QString();
        int n = 0;
        if (a == QLatin1String("--address")) {
            if (!cli::toInt(v, 0, 63, &n))
                return QStringLiteral("--address wants 0 to 63");
            if (!addresses.contains(n))
                addresses.append(n);
            ++i;
        } else if (a == QLatin1String("--count")) {
            if (!cli::toInt(v, 1, 1000000, &count))
                return QStringLiteral("--count wants 1 to 1000000");
            ++i;
        } else if (a == QLatin1String("--csv")) {
            if (v.isEmpty())
                return QStringLiteral("--csv needs a file name");
            csvName = v;
            ++i;
        } else {
            return QStringLiteral("unknown argument %1").arg(a);
        }
        return {};
    });
    if (!bad.isEmpty())
        return cli::usageError(ctx, *self, bad);

    QString error;
    QFile csv(csvName);
    if (!csvName.isEmpty() && !openCsv(csv, &error))
        return cli::failVerb(ctx, "poll", cli::ExitFailure, error);

    clinet::CliNetwork cn(line);
    if (!cn.Open(&error))
        return cli::failVerb(ctx, "poll", cli::ExitFailure, error);
    THARTNetwork &net = cn.Net();
    int last = 15;
    if (!addresses.isEmpty())
        last = *std::max_element(addresses.begin(), addresses.end());
    int answered = 0;
    if (!clinet::detectAll(cn, uint8_t(last), &error, &answered) && !cn.Interrupted()) {
        if (cn.PortFailed())
            return cli::failVerb(ctx, "poll", cli::ExitFailure, cli::PortFailedText(line.port));
        return cli::failVerb(ctx, "poll", cli::ExitDeviceError, error);
    }
    if (cn.Interrupted()) {
        if (ctx.json)
            cli::printJson(ctx, {{QStringLiteral("ok"), true}, {QStringLiteral("cycles"), 0},
                                 {QStringLiteral("interrupted"), true}, {QStringLiteral("exit_code"), cli::ExitOk}});
        return cli::ExitOk;
    }
    net.SetPollingNoWindowModeEnabled(true);
    for (int i = 0; i < net.GetDeviceCount(); ++i) {
        const int address = net.GetDevice(i)->DeviceIdentData().ShortAddress();
        if (addresses.isEmpty() || addresses.contains(address))
            net.AddItemToPollingList(uint8_t(i));
    }
    if (net.PollingList().empty()) {
        if (answered == 0)
            return cli::failVerb(ctx, "poll", cli::ExitFailure,
                                 QStringLiteral("no device answered at polling addresses 0 to %1").arg(last));
        return cli::failVerb(ctx, "poll", cli::ExitDeviceError, QStringLiteral("no supported device found to poll"));
    }
    for (const TPollingListItem &item : net.PollingList())
        ctx.err << "polling " << clinet::deviceName(*net.GetDevice(item.fDev_index)) << "\n";
    ctx.err.flush();

    int cycles = 0;
    int silentPasses = 0;     // passes that got no answer at all
    bool stopAsked = false;   // an end that nobody asked for is an error end
    QString fileError;
    QHash<int, Pass> passes;  // device index -> the pass running
    const int lastItem = int(net.PollingList().size()) - 1;
    auto printPass = [&](THART_Generic &dev, const Pass &p) {
        const THART_GenericMeasBlock &m = *dev.MeasBlock();
        const QString time = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        const int address = dev.DeviceIdentData().ShortAddress();
        const QString label = clinet::identLabel(dev);
        const QString unit = m.PVUnit().isEmpty() ? QString::number(m.PVUnitCode()) : m.PVUnit();
        const bool valid = p.pv && p.current && p.percent;
        auto cell = [](bool ok, float v) { return ok ? num(v) : QString(); };
        auto value = [](bool ok, float v) { return ok ? QJsonValue(double(v)) : QJsonValue(); };
        auto text = [](bool ok, float v) { return ok ? num(v) : QStringLiteral("-"); };
        if (ctx.json) {
            cli::printJson(ctx, {{QStringLiteral("time"), time},
                                 {QStringLiteral("address"), address},
                                 {QStringLiteral("device"), label},
                                 {QStringLiteral("pv"), value(p.pv, m.PV())},
                                 {QStringLiteral("pvUnit"), p.pv ? QJsonValue(unit) : QJsonValue()},
                                 {QStringLiteral("current"), value(p.current, m.Current())},
                                 {QStringLiteral("percent"), value(p.percent, m.Percent())},
                                 {QStringLiteral("sv"), value(p.sv, m.SV())},
                                 {QStringLiteral("tv"), value(p.tv, m.TV())},
                                 {QStringLiteral("qv"), value(p.qv, m.QV())},
                                 {QStringLiteral("valid"), valid},
                                 {QStringLiteral("answered"), p.answered}});
        } else {
            ctx.out << time << "  addr " << address << "  " << label << "  PV " << text(p.pv, m.PV());
            if (p.pv)
                ctx.out << " " << unit;
            ctx.out << "  I " << text(p.current, m.Current()) << " mA  " << text(p.percent, m.Percent()) << " %  SV "
                    << text(p.sv, m.SV()) << "  TV " << text(p.tv, m.TV()) << "  QV " << text(p.qv, m.QV())
                    << (!p.answered ? "  (no answer)" : valid ? "" : "  (not every value answered)") << "\n";
            ctx.out.flush();
        }
        if (csv.isOpen() && fileError.isEmpty()) {
            const QStringList cells{time,
                                    QString::number(address),
                                    label,
                                    cell(p.pv, m.PV()),
                                    p.pv ? unit : QString(),
                                    cell(p.current, m.Current()),
                                    cell(p.percent, m.Percent()),
                                    cell(p.sv, m.SV()),
                                    cell(p.tv, m.TV()),
                                    cell(p.qv, m.QV()),
                                    valid ? QStringLiteral("1") : QStringLiteral("0")};
            if (csv.write(cells.join(QLatin1Char(',')).toUtf8() + "\n") < 0 || !csv.flush()) {
                fileError = QStringLiteral("cannot write to %1: %2").arg(csv.fileName(), csv.errorString());
                stopAsked = true;
                net.DevicesPollingStop();
            }
        }
    };
    net.OnPollingDeviceProgress = [&](THARTNetwork *, int32_t devIndex, int32_t, int32_t state) {
        THART_Generic *dev = net.GetDevice(devIndex);
        if (!dev)
            return;
        Pass &p = passes[devIndex];
        switch (state) {
        case pps_Answered: takeAnswer(p, *dev); return;
        case pps_AnsweredError: {
            const QByteArray heard = cn.Line().HeardSinceWrite();
            const cli::Verdict v = cli::JudgeAnswer(*dev, dev->GetComError(), heard);
            p.answered = p.answered || v.outcome != cli::Outcome::Garbled;
            p.problem = v.message;
            return;
        }
        case pps_NoAnswer:
        case pps_TransportError: p.problem = clinet::lastExchangeProblem(cn, *dev); return;
        case pps_AllAnswered:
        case pps_NotAllAnswered: break;
        default: return;
        }
        const Pass done = p;
        passes.remove(devIndex);
        if (!done.answered)
            ++silentPasses;
        printPass(*dev, done);
        if (net.FoundPollingListItemByDevIndexID(uint8_t(devIndex)) == lastItem && ++cycles == count) {
            stopAsked = true;
            net.DevicesPollingStop();
        }
    };
    net.OnPollingDeviceError = [&](THARTNetwork *, const QString &msg, int32_t devIndex) {
        const THART_Generic *dev = net.GetDevice(devIndex);
        const Pass p = passes.value(devIndex);
        QString why = p.problem;
        if (why.isEmpty() && dev)
            why = clinet::lastExchangeProblem(cn, *dev);
        if (why.isEmpty())
            why = QString(msg).replace(QLatin1String("\r\n"), QLatin1String(" ")).simplified();
        ctx.err << (dev ? clinet::deviceName(*dev) : QStringLiteral("device %1").arg(devIndex)) << ": " << why << "\n";
        ctx.err.flush();
    };
    net.OnPollingDeviceEnd = [&](THARTNetwork *) { cn.Quit(stopAsked ? cli::ExitOk : cli::ExitDeviceError); };
    if (!net.DevicePollingOn_ATNoWindowModeEnabled())
        return cli::failVerb(ctx, "poll", cli::ExitDeviceError, QStringLiteral("polling did not start"));
    cn.onInterrupt = [&] {
        stopAsked = true;
        net.DevicesPollingStop();
    };
    int rc = cn.Exec();
    if (csv.isOpen())
        csv.close();
    QString message;
    if (!fileError.isEmpty()) {
        rc = cli::ExitFailure;
        message = fileError;
    } else if (cn.PortFailed()) {
        rc = cli::ExitFailure;
        message = cli::PortFailedText(line.port);
    } else if (silentPasses > 0) {
        rc = cli::ExitFailure;
        message = QStringLiteral("%1 pass(es) got no answer at all").arg(silentPasses);
    } else if (rc != cli::ExitOk) {
        message = QStringLiteral("polling ended by an error");
    }
    ctx.err << cycles << " cycle(s) done" << (cn.Interrupted() ? " (interrupted)" : "") << "\n";
    ctx.err.flush();
    const QJsonObject summary{{QStringLiteral("cycles"), cycles}, {QStringLiteral("interrupted"), cn.Interrupted()},
                              {QStringLiteral("silent_passes"), silentPasses}};
    if (rc != cli::ExitOk)
        return cli::failVerb(ctx, "poll", rc, message, summary);
    if (ctx.json) {
        QJsonObject o = summary;
        o.insert(QStringLiteral("ok"), true);
        o.insert(QStringLiteral("exit_code"), cli::ExitOk);
        cli::printJson(ctx, o);
    }
    return rc;
}

const cli::CliVerbRegistrar reg({"poll", "poll measured values cyclically", usageText, runPoll});

} // namespace
