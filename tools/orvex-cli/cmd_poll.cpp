// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli poll: cyclic polling of measured values through the network engine in
// no-window mode, one line per device per cycle, optionally into the CSV archive a trend
// window writes (the same header, separators, units and lines, through the same writer).
#include "cli.h"
#include "cli_network.h"
#include "cli_options.h"
#include "cli_session.h"

#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "hart/meas_block.h"
#include "network/hart_network.h"
#include "trend/archive_settings.h"
#include "trend/trend_archive.h"
#include "trend/trend_data.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <memory>

using namespace orvex;

namespace {

const char usageText[] =
    "orvex-cli poll --port PATH [--address A ...] [--count N] [--csv FILE] [--timeout MS] [--gap MS]\n"
    "               [--no-frame-end] [--json]\n"
    "  Detects the devices at the given polling addresses (default: all at 0 to 15) and polls\n"
    "  their measured values (commands 1, 2 and 3) until N cycles are done (default: until\n"
    "  Ctrl-C). Each device's pass prints one line: time, address, identity, PV and its unit,\n"
    "  loop current, percent of range, SV, TV, QV and whether every command was answered.\n"
    "  --csv FILE archives every pass as a trend window's archive does: a header line\n"
    "  \"Time stamp [date time];PV [unit];Current [mA];SV [unit];TV [unit];QV [unit]\", then one\n"
    "  line per pass with the system's date and time formats and separators; a value of a\n"
    "  pass that did not bring every answer is left empty. A new or empty file gets the\n"
    "  header; an existing one must carry exactly that header and is appended to (never\n"
    "  truncated). With several devices each gets its own file, FILE with \"-ADDRESS\" added\n"
    "  before the extension.\n"
    "  --json prints one JSON object per line and pass.\n"
    "  Exit codes: 0 done, 1 no device to poll or polling ended by an error, 2 wrong input,\n"
    "  3 the port or the CSV file cannot be opened or written.";

struct Row {
    QString time;
    int address;
    QString label;
    float pv, current, percent, sv, tv, qv;
    QString unit;
    bool valid;
};

QString num(float v) { return QString::number(double(v), 'g', 7); }

// The archive of one polled device: the columns of a generic trend window, all written.
struct DeviceArchive {
    TTrendData data{5};
    TArchiveSettings settings;
    std::unique_ptr<TTrendArchive> archive;
    bool started = false;

    explicit DeviceArchive(const QString &path)
    {
        for (const char *name : {"PV", "Current", "SV", "TV", "QV"})
            settings.DataFieldsMap().Add(QString::fromLatin1(name), true);
        settings.DataFieldsMap().Item(1)->SetFieldMUnit(QStringLiteral("mA"));
        settings.CSVFileSettings().SetFilePath(path);
        archive = std::make_unique<TTrendArchive>(&data, &settings);
    }
    QString path() const { return settings.FilePath(); }
};

QString archivePath(const QString &file, int address, bool several)
{
    if (!several)
        return file;
    const QFileInfo fi(file);
    const QString name = fi.completeSuffix().isEmpty()
                             ? fi.fileName() + QLatin1Char('-') + QString::number(address)
                             : fi.baseName() + QLatin1Char('-') + QString::number(address) + QLatin1Char('.')
                                   + fi.completeSuffix();
    return fi.dir().filePath(name);
}

// Before polling: the file can be created, or it is a readable archive whose header has the
// time stamp this archive writes (its columns and units are checked at the first pass, once
// the device has told its units). Nothing is truncated.
bool precheckArchive(const DeviceArchive &a, QString *error)
{
    QFile f(a.path());
    if (!f.exists()) {
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            *error = a.path() + QStringLiteral(": ") + TTrendArchive::OpenErrorText(TTrendArchive::aoc_CreateFailed);
            return false;
        }
        return true;
    }
    if (!f.open(QIODevice::ReadWrite)) {
        *error = a.path() + QStringLiteral(": ") + TTrendArchive::OpenErrorText(TTrendArchive::aoc_CouldNotOpen);
        return false;
    }
    if (f.size() == 0)
        return true;
    const TCSV_FileSettings &cs = a.settings.CSVFileSettings();
    const QString stamp = QStringLiteral("Time stamp [") + cs.EffectiveDateFormat() + QLatin1Char(' ')
                        + cs.EffectiveTimeFormat() + QStringLiteral("]");
    if (!QString::fromUtf8(f.readLine(4096)).startsWith(stamp)) {
        *error = a.path() + QStringLiteral(": ") + TTrendArchive::OpenErrorText(TTrendArchive::aoc_Unsuitable);
        return false;
    }
    return true;
}

// One pass into the device's archive; an error text when the archive refused it.
QString archivePass(DeviceArchive &a, const THART_GenericMeasBlock &m, bool valid)
{
    const QString units[] = {m.PVUnit(), QStringLiteral("mA"), m.SVUnit(), m.TVUnit(), m.QVUnit()};
    for (int i = 0; i < 5; ++i)
        a.settings.DataFieldsMap().Item(i)->SetFieldMUnit(units[i]);
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    a.data.Append(now.toMSecsSinceEpoch(), {m.PV(), m.Current(), m.SV(), m.TV(), m.QV()}, valid ? 0 : 0x1F);
    if (!a.started) {
        const TTrendArchive::TResult r = a.archive->StartRecording();
        if (r != TTrendArchive::ar_OK)
            return a.archive->ResultText(r, true);
        a.started = true;
    }
    const TTrendArchive::TResult r = a.archive->RecordNewPoint();
    return r == TTrendArchive::ar_OK || r == TTrendArchive::ar_Nothing ? QString() : a.archive->ResultText(r, false);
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
    std::map<int, std::unique_ptr<DeviceArchive>> archives; // by device index
    if (!csvName.isEmpty()) {
        const bool several = net.PollingList().size() > 1;
        for (const TPollingListItem &item : net.PollingList()) {
            const int address = net.GetDevice(item.fDev_index)->DeviceIdentData().ShortAddress();
            auto a = std::make_unique<DeviceArchive>(archivePath(csvName, address, several));
            if (!precheckArchive(*a, &error))
                return cli::verbError(ctx, "poll", cli::ExitFailure, error);
            ctx.err << "archiving " << clinet::identLabel(*net.GetDevice(item.fDev_index)) << " to " << a->path() << "\n";
            archives[item.fDev_index] = std::move(a);
        }
    }
    ctx.err.flush();

    int cycles = 0;
    bool csvFailed = false;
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
        if (auto it = archives.find(devIndex); it != archives.end() && !csvFailed) {
            const QString failure = archivePass(*it->second, m, r.valid);
            if (!failure.isEmpty()) {
                ctx.err << it->second->path() << ": " << QString(failure).replace(QLatin1String("\r\n"), QLatin1String(" "))
                        << "\n";
                ctx.err.flush();
                csvFailed = true;
                stopAsked = true;
                net.DevicesPollingStop();
                return;
            }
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
    net.OnPollingDeviceEnd = [&](THARTNetwork *) {
        cn.Quit(csvFailed ? cli::ExitFailure : stopAsked ? cli::ExitOk : cli::ExitDeviceError);
    };
    if (!net.DevicePollingOn_ATNoWindowModeEnabled())
        return cli::verbError(ctx, "poll", cli::ExitDeviceError, QStringLiteral("polling did not start"));
    cn.onInterrupt = [&] {
        stopAsked = true;
        net.DevicesPollingStop();
    };
    const int rc = cn.Exec();
    archives.clear();
    ctx.err << cycles << " cycle(s) done" << (cn.Interrupted() ? " (interrupted)" : "") << "\n";
    return rc;
}

const cli::CliVerbRegistrar reg({"poll", "poll measured values cyclically", usageText, runPoll});

} // namespace
