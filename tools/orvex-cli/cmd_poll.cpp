// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli poll: cyclic polling of measured values through the network engine in
// no-window mode, one line per device per cycle, optionally into a CSV file.
#include "cli.h"
#include "cli_network.h"
#include "cli_options.h"
#include "cli_session.h"

#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "hart/meas_block.h"
#include "network/hart_network.h"

#include <QDateTime>
#include <QFile>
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
    "  loop current, percent of range, SV, TV, QV and whether every command was answered.\n"
    "  --csv appends the same rows to FILE: a new or empty file gets a header row first; an\n"
    "  existing file must start with that header (nothing is ever truncated).\n"
    "  --json prints one JSON object per line and pass.\n"
    "  Exit codes: 0 done, 1 no device to poll or polling ended by an error, 2 wrong input,\n"
    "  3 the port or the CSV file cannot be opened.";

const char csvHeader[] = "Time,Address,Device,PV,PV unit,Current mA,Percent,SV,TV,QV,Valid";

struct Row {
    QString time;
    int address;
    QString label;
    float pv, current, percent, sv, tv, qv;
    QString unit;
    bool valid;
};

QString num(float v) { return QString::number(double(v), 'g', 7); }

// Opens the CSV file for appending; never truncates. An existing file must carry our header.
bool openCsv(QFile &file, QString *error)
{
    if (!file.open(QIODevice::ReadWrite)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray first = file.readLine().trimmed();
    if (file.size() > 0 && first != QByteArray(csvHeader)) {
        *error = QStringLiteral("%1 exists and is not a poll file of this form (first line differs)")
                     .arg(file.fileName());
        return false;
    }
    file.seek(file.size());
    if (file.size() == 0)
        file.write(QByteArray(csvHeader) + "\n");
    return file.flush();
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
        return cli::verbError(ctx, "poll", cli::ExitFailure, error);

    clinet::CliNetwork cn(line);
    if (!cn.Open(&error))
        return cli::verbError(ctx, "poll", cli::ExitFailure, error);
    THARTNetwork &net = cn.Net();
    int last = 15;
    if (!addresses.isEmpty())
        last = *std::max_element(addresses.begin(), addresses.end());
    if (!clinet::detectAll(cn, uint8_t(last), &error) && !cn.Interrupted())
        return cli::verbError(ctx, "poll", cli::ExitDeviceError, error);
    if (cn.Interrupted())
        return cli::ExitOk;
    net.SetPollingNoWindowModeEnabled(true);
    for (int i = 0; i < net.GetDeviceCount(); ++i) {
        const int address = net.GetDevice(i)->DeviceIdentData().ShortAddress();
        if (addresses.isEmpty() || addresses.contains(address))
            net.AddItemToPollingList(uint8_t(i));
    }
    if (net.PollingList().empty())
        return cli::verbError(ctx, "poll", cli::ExitDeviceError, QStringLiteral("no supported device found to poll"));
    for (const TPollingListItem &item : net.PollingList())
        ctx.err << "polling " << clinet::identLabel(*net.GetDevice(item.fDev_index)) << " at address "
                << net.GetDevice(item.fDev_index)->DeviceIdentData().ShortAddress() << "\n";
    ctx.err.flush();

    int cycles = 0;
    bool stopAsked = false; // an end that nobody asked for is an error end
    const int lastItem = int(net.PollingList().size()) - 1;
    net.OnPollingDeviceProgress = [&](THARTNetwork *, int32_t devIndex, int32_t, int32_t state) {
        if (state != pps_AllAnswered && state != pps_NotAllAnswered)
            return;
        THART_Generic *dev = net.GetDevice(devIndex);
        if (!dev)
            return;
        const THART_GenericMeasBlock &m = *dev->MeasBlock();
        const Row r{QDateTime::currentDateTime().toString(Qt::ISODateWithMs), dev->DeviceIdentData().ShortAddress(),
                    clinet::identLabel(*dev), m.PV(), m.Current(), m.Percent(), m.SV(), m.TV(), m.QV(),
                    m.PVUnit().isEmpty() ? QString::number(m.PVUnitCode()) : m.PVUnit(), state == pps_AllAnswered};
        if (ctx.json) {
            cli::printJson(ctx, {{QStringLiteral("time"), r.time},     {QStringLiteral("address"), r.address},
                                 {QStringLiteral("device"), r.label},  {QStringLiteral("pv"), double(r.pv)},
                                 {QStringLiteral("pvUnit"), r.unit},   {QStringLiteral("current"), double(r.current)},
                                 {QStringLiteral("percent"), double(r.percent)}, {QStringLiteral("sv"), double(r.sv)},
                                 {QStringLiteral("tv"), double(r.tv)}, {QStringLiteral("qv"), double(r.qv)},
                                 {QStringLiteral("valid"), r.valid}});
        } else {
            ctx.out << r.time << "  addr " << r.address << "  " << r.label << "  PV " << num(r.pv) << " " << r.unit
                    << "  I " << num(r.current) << " mA  " << num(r.percent) << " %  SV " << num(r.sv) << "  TV "
                    << num(r.tv) << "  QV " << num(r.qv) << (r.valid ? "" : "  (not all answered)") << "\n";
            ctx.out.flush();
        }
        if (csv.isOpen()) {
            const QStringList cells{r.time,     QString::number(r.address), r.label,      num(r.pv),
                                    r.unit,     num(r.current),             num(r.percent), num(r.sv),
                                    num(r.tv),  num(r.qv),                  r.valid ? QStringLiteral("1") : QStringLiteral("0")};
            csv.write(cells.join(QLatin1Char(',')).toUtf8() + "\n");
            csv.flush();
        }
        if (net.FoundPollingListItemByDevIndexID(uint8_t(devIndex)) == lastItem && ++cycles == count) {
            stopAsked = true;
            net.DevicesPollingStop();
        }
    };
    net.OnPollingDeviceError = [&](THARTNetwork *, const QString &msg, int32_t devIndex) {
        ctx.err << "device " << devIndex << ": " << QString(msg).replace(QLatin1String("\r\n"), QLatin1String(" "))
                << "\n";
        ctx.err.flush();
    };
    net.OnPollingDeviceEnd = [&](THARTNetwork *) { cn.Quit(stopAsked ? cli::ExitOk : cli::ExitDeviceError); };
    if (!net.DevicePollingOn_ATNoWindowModeEnabled())
        return cli::verbError(ctx, "poll", cli::ExitDeviceError, QStringLiteral("polling did not start"));
    cn.onInterrupt = [&] {
        stopAsked = true;
        net.DevicesPollingStop();
    };
    const int rc = cn.Exec();
    if (csv.isOpen())
        csv.close();
    ctx.err << cycles << " cycle(s) done" << (cn.Interrupted() ? " (interrupted)" : "") << "\n";
    return rc;
}

const cli::CliVerbRegistrar reg({"poll", "poll measured values cyclically", usageText, runPoll});

} // namespace
