// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli poll: cyclic polling of measured values through the network engine in
// no-window mode, one line per device per cycle, optionally into the CSV archive a trend
// window writes (the same header, separators, units and lines, through the same writer).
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
#include "trend/archive_settings.h"
#include "trend/trend_archive.h"
#include "trend/trend_data.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <memory>

using namespace orvex;

namespace {

// Polls the measured values of detected devices through the network engine in no-window mode until
// the requested cycle count is reached or until Ctrl-C. Options are parsed first, then the devices
// are detected up to the highest requested address, and the matching ones are put on the engine's
// polling list. The engine reports each device through OnPollingDeviceProgress, and the answers
// are gathered into a Pass kept per device index. When the engine signals that a pass has ended,
// the pass is printed and, with --csv, appended through that device's DeviceArchive. Every stop
// goes through DevicesPollingStop, whose end callback quits the loop with a code that depends on
// whether the stop was asked for; after the loop, file, port and silent-pass failures override
// that code.
const char usageText[] =
    "orvex-cli poll --port PATH [--address A ...] [--long-address HEX ...] [--count N] [--csv FILE [--iso-time]]\n"
    "               [--timeout MS] [--gap MS] [--no-frame-end] [--json]\n"
    "  Detects the devices at the given polling addresses (default: all at 0 to 15; behind a\n"
    "  HART-IP gateway, those with the given long addresses, E0F1000111) and polls\n"
    "  their measured values (commands 1, 2 and 3; 48, 2 and 3 for a ZR560) until N cycles are\n"
    "  done (default: until Ctrl-C). Each device's pass prints one line: time, address,\n"
    "  identity, PV and its unit, loop current, percent of range, SV, TV, QV; a value no answer\n"
    "  of the pass carried shows as \"-\" (null in JSON, an empty field in the CSV file).\n"
    "  --csv FILE archives every pass as a trend window's archive does: a header line\n"
    "  \"Time stamp [date time];PV [unit];Current [mA];SV [unit];TV [unit];QV [unit]\", then one\n"
    "  line per pass with the system's date and time formats and separators (the year always\n"
    "  with four digits); --iso-time writes ISO 8601 time stamps (2026-12-05T14:03:07+01:00,\n"
    "  the header then begins \"Time stamp [ISO 8601]\"), which every program reads alike.\n"
    "  Values use the system's decimal separator. A new or empty\n"
    "  file gets the header; an existing one must be a regular file carrying exactly that\n"
    "  header and is appended to (never truncated). With several devices each gets its own\n"
    "  file, FILE with \"-ADDRESS\" added before the extension.\n"
    "  --json prints one JSON object per line and pass, and a last one with the outcome.\n"
    "  Exit codes: 0 done, 1 no supported device to poll or polling ended by a device error,\n"
    "  2 wrong input, 3 no device answered, a pass that got no answer at all, or the port or the\n"
    "  CSV file failed.";

// One device's pass: which values an answer carried, and what went wrong.
struct Pass {
    // Set by any handled answer, even one with an error code, so such a pass is not counted as
    // silent; only a pass that leaves this false raises silentPasses.
    bool answered = false; // a readable answer came (also one with an error code)
    // Within one Pass these flags are only ever set and never cleared, so a value marked by one
    // answer stays marked even when a later answer of the same pass lacks it.
    bool pv = false, current = false, percent = false, sv = false, tv = false, qv = false;
    QString problem;
};

// Seven significant digits in 'g' form: 4.5 prints "4.5", 1234567.8 prints "1234568", and larger
// magnitudes switch to exponent form.
QString num(float v) { return QString::number(double(v), 'g', 7); }

// Marks the values a handled answer brought.
void takeAnswer(Pass &p, const THART_Generic &dev)
{
    p.answered = true;
    // The number of data bytes in the answer just handled; only the command 3 case uses it, to
    // tell which trailing values were present.
    const int n = dev.InboundDataCount();
    // Any other command, such as 48, marks no value but still leaves the pass answered.
    switch (dev.CmdReceived()) {
    case 1: p.pv = true; break;
    case 2: p.current = p.percent = true; break;
    case 3:
        // Loop current and PV always; SV, TV, QV only when the answer holds them.
        p.current = p.pv = true;
        // The thresholds step by five bytes: an answer of 19 bytes marks SV and TV and leaves qv
        // as it was, while 24 bytes or more marks all three.
        p.sv = p.sv || n >= 14;
        p.tv = p.tv || n >= 19;
        p.qv = p.qv || n >= 24;
        break;
    default: break;
    }
}

// The archive of one polled device: the columns of a generic trend window, all written.
struct DeviceArchive {
    // The 5 matches the five columns the constructor adds and the five values archivePass appends,
    // and these three counts must stay equal.
    TTrendData data{5};
    TArchiveSettings settings;
    // The archive is given the addresses of data and settings; because it is declared after them,
    // it is destroyed before them.
    std::unique_ptr<TTrendArchive> archive;
    // Set once StartRecording has succeeded, which happens at the first pass, after archivePass
    // has filled in the units the device reported.
    bool started = false;

    DeviceArchive(const QString &path, bool isoTime)
    {
        settings.SetIsoTimeStamps(isoTime);
        for (const char *name : {"PV", "Current", "SV", "TV", "QV"})
            settings.DataFieldsMap().Add(QString::fromLatin1(name), true);
        // Index 1 is Current by the order of the names above; its unit is fixed here, and the
        // other units are set from the device at each pass.
        settings.DataFieldsMap().Item(1)->SetFieldMUnit(QStringLiteral("mA"));
        settings.CSVFileSettings().SetFilePath(path);
        archive = std::make_unique<TTrendArchive>(&data, &settings);
    }
    QString path() const { return settings.FilePath(); }
};

// With several devices, the short address goes before the complete suffix: "/tmp/log.csv" at
// address 3 becomes "/tmp/log-3.csv", "/tmp/data.tar.csv" becomes "/tmp/data-3.tar.csv", and
// "/tmp/log" becomes "/tmp/log-3". A single device keeps the name as given.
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
    const QFileInfo info(a.path());
    // A directory or other non-regular file at the path is refused before any open is tried.
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("%1 is not a regular file").arg(a.path());
        return false;
    }
    if (!f.exists()) {
        // NewOnly makes the open fail rather than reuse a file that appeared meanwhile; success
        // shows that the folder lets the file be created.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            *error = a.path() + QStringLiteral(": ") + TTrendArchive::OpenErrorText(TTrendArchive::aoc_CreateFailed)
                   + QStringLiteral(" (") + f.errorString() + QLatin1Char(')');
            return false;
        }
        // Only a test: the archive makes the file with its first pass, or leaves none.
        f.remove();
        return true;
    }
    // Opened for writing too, even though only the first line is read, so that a file the archive
    // could not append to is refused now.
    if (!f.open(QIODevice::ReadWrite)) {
        *error = a.path() + QStringLiteral(": ") + TTrendArchive::OpenErrorText(TTrendArchive::aoc_CouldNotOpen);
        return false;
    }
    // An existing empty file is accepted and gets the header at the first pass, just like a new
    // one.
    if (f.size() == 0)
        return true;
    const QString stamp = TTrendArchive::TimeStampTitle(a.settings);
    // Only the start of the first line, at most 4096 bytes, is compared with the time stamp title
    // for the chosen time format, so a file written with the other format is refused.
    if (!QString::fromUtf8(f.readLine(4096)).startsWith(stamp)) {
        *error = a.path() + QStringLiteral(": ") + TTrendArchive::OpenErrorText(TTrendArchive::aoc_Unsuitable);
        return false;
    }
    return true;
}

// One pass into the device's archive; an error text when the archive refused it.
QString archivePass(DeviceArchive &a, const THART_GenericMeasBlock &m, const Pass &p)
{
    // Units are applied at every pass because the device may tell them only through its answers;
    // the order matches the columns set in the constructor.
    const QString units[] = {m.PVUnit(), QStringLiteral("mA"), m.SVUnit(), m.TVUnit(), m.QVUnit()};
    for (int i = 0; i < 5; ++i)
        a.settings.DataFieldsMap().Item(i)->SetFieldMUnit(units[i]);
    QDateTime now = QDateTime::currentDateTime();
    // Milliseconds are dropped, so a time of 14:03:07.842 is archived as 14:03:07.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    // A value the pass did not bring is archived as an empty field, never as an old number.
    const uint32_t invalid = (p.pv ? 0u : 1u) | (p.current ? 0u : 2u) | (p.sv ? 0u : 4u) | (p.tv ? 0u : 8u)
                           | (p.qv ? 0u : 16u);
    // The meas block still holds its older values for the missing columns; only the mask keeps
    // those values out of the file.
    a.data.Append(now.toMSecsSinceEpoch(), {m.PV(), m.Current(), m.SV(), m.TV(), m.QV()}, invalid);
    // A refused start returns its text with started still false, and printPass then stops polling,
    // so recording is never retried.
    if (!a.started) {
        const TTrendArchive::TResult r = a.archive->StartRecording();
        if (r != TTrendArchive::ar_OK)
            return a.archive->ResultText(r, true);
        a.started = true;
    }
    const TTrendArchive::TResult r = a.archive->RecordNewPoint();
    // ar_Nothing counts as success here; every other result becomes an error text.
    return r == TTrendArchive::ar_OK || r == TTrendArchive::ar_Nothing ? QString() : a.archive->ResultText(r, false);
}

// The long address as a long frame carries it (six bits of the first byte).
std::array<uint8_t, 5> WireAddress(std::array<uint8_t, 5> a)
{
    // Clears the two top bits of the first byte, so 0xE0 becomes 0x20; the device's address is
    // compared with the requested ones in this form.
    a[0] &= 0x3F;
    return a;
}

int runPoll(cli::CliContext &ctx)
{
    // Looked up once, on the first call; the verb's own entry is what usageError receives.
    static const cli::CliVerb *self = cli::findVerb(QStringLiteral("poll"));
    cli::LineOptions line;
    QList<int> addresses;
    QList<std::array<uint8_t, 5>> longAddresses; // devices behind a gateway
    int count = 0;
    QString csvName;
    bool isoTime = false;
    // The lambda handles the option at index i, steps i past any value it consumes, and returns
    // either an error text or an empty string.
    const QString bad = cli::parseLineArgs(ctx.args, line, [&](int &i) -> QString {
        const QString &a = ctx.args.at(i);
        // A missing value reads as an empty string; --csv refuses it explicitly.
        const QString v = i + 1 < ctx.args.size() ? ctx.args.at(i + 1) : QString();
        int n = 0;
        if (a == QLatin1String("--address")) {
            if (!cli::toInt(v, 0, 63, &n))
                return QStringLiteral("--address wants 0 to 63");
            // Repeats are dropped, so any error text lists each address only once.
            if (!addresses.contains(n))
                addresses.append(n);
            ++i;
        } else if (a == QLatin1String("--long-address")) {
            std::array<uint8_t, 5> la{};
            if (!cli::parseLongAddress(v, &la))
                return QStringLiteral("--long-address wants ten hex digits (E0F1000111)");
            if (!longAddresses.contains(la))
                longAddresses.append(la);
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
        } else if (a == QLatin1String("--iso-time")) {
            isoTime = true;
        } else {
            return QStringLiteral("unknown argument %1").arg(a);
        }
        return {};
    });
    if (!bad.isEmpty())
        return cli::usageError(ctx, *self, bad);
    // --iso-time only shapes the CSV time stamps, so it is refused without --csv.
    if (isoTime && csvName.isEmpty())
        return cli::usageError(ctx, *self, QStringLiteral("--iso-time belongs to --csv"));

    QString error;
    clinet::CliNetwork cn(line);
    if (!cn.Open(&error))
        return cli::failVerb(ctx, "poll", cli::ExitFailure, error);
    THARTNetwork &net = cn.Net();
    // Detection scans from 0 up to the highest address asked: --address 2 --address 5 scans 0 to
    // 5, and the devices at the other addresses are filtered out below.
    int last = 15;
    if (!addresses.isEmpty())
        last = *std::max_element(addresses.begin(), addresses.end());
    QList<int> answeredAt;
    // A scan that was interrupted is not an error; it falls through to the clean exit with zero
    // cycles.
    if (!clinet::detectAll(cn, uint8_t(last), &error, nullptr, &answeredAt) && !cn.Interrupted()) {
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
    // When neither address option is given, every detected device is polled.
    const bool anyDevice = addresses.isEmpty() && longAddresses.isEmpty();
    for (int i = 0; i < net.GetDeviceCount(); ++i) {
        const THART_Generic *dev = net.GetDevice(i);
        const int address = dev->DeviceIdentData().ShortAddress();
        if (anyDevice || addresses.contains(address)
            || longAddresses.contains(WireAddress(dev->Laddress().LAByte)))
            net.AddItemToPollingList(uint8_t(i));
    }
    // When only long addresses were asked and none of them matched, the failure names each one.
    if (net.PollingList().empty() && !longAddresses.isEmpty() && addresses.isEmpty()) {
        QStringList asked;
        for (const auto &la : longAddresses)
            asked << cli::longAddressText(la);
        return cli::failVerb(ctx, "poll", cli::ExitFailure,
                             QStringLiteral("no device answered at long address %1").arg(asked.join(QStringLiteral(", "))));
    }
    // The list is empty although something answered at an asked address: such a device counts as
    // unsupported, and the exit code is ExitDeviceError.
    if (net.PollingList().empty()) {
        // Silence where the user asked is "no answer", whatever answered elsewhere on the scan.
        const bool askedAnswered = std::any_of(answeredAt.begin(), answeredAt.end(), [&](int a) {
            // With no addresses given, any answer during the scan counts.
            return addresses.isEmpty() || addresses.contains(a);
        });
        if (!askedAnswered) {
            QStringList asked;
            for (int a : addresses)
                asked << QString::number(a);
            return cli::failVerb(ctx, "poll", cli::ExitFailure,
                                 addresses.isEmpty()
                                     ? QStringLiteral("no device answered at polling addresses 0 to %1").arg(last)
                                     : QStringLiteral("no device answered at polling address%1 %2")
                                           .arg(addresses.size() > 1 ? QStringLiteral("es") : QString(),
                                                asked.join(QStringLiteral(", "))));
        }
        return cli::failVerb(ctx, "poll", cli::ExitDeviceError, QStringLiteral("no supported device found to poll"));
    }
    for (const TPollingListItem &item : net.PollingList())
        ctx.err << "polling " << clinet::deviceName(*net.GetDevice(item.fDev_index)) << "\n";
    // Keyed by device index, so that printPass can find the archive of the device the engine
    // reports.
    std::map<int, std::unique_ptr<DeviceArchive>> archives; // by device index
    if (!csvName.isEmpty()) {
        // With one device the file name is used as given; otherwise each file gets the device's
        // address added to its name.
        const bool several = net.PollingList().size() > 1;
        for (const TPollingListItem &item : net.PollingList()) {
            const int address = net.GetDevice(item.fDev_index)->DeviceIdentData().ShortAddress();
            auto a = std::make_unique<DeviceArchive>(archivePath(csvName, address, several), isoTime);
            // Every file is checked before polling starts, so a bad file stops the verb before any
            // pass is printed.
            if (!precheckArchive(*a, &error))
                return cli::failVerb(ctx, "poll", cli::ExitFailure, error);
            ctx.err << "archiving " << clinet::deviceName(*net.GetDevice(item.fDev_index)) << " to " << a->path()
                    << "\n";
            archives[item.fDev_index] = std::move(a);
        }
    }
    ctx.err.flush();

    int cycles = 0;
    int silentPasses = 0;     // passes that got no answer at all
    bool stopAsked = false;   // an end that nobody asked for is an error end
    QString fileError;
    // operator[] in the progress callback creates the entry at the first event of a pass, and the
    // entry is removed when the pass ends, so each pass starts with all flags false.
    QHash<int, Pass> passes;  // device index -> the pass running
    // A cycle counts as complete when the device at this polling list position finishes its pass.
    const int lastItem = int(net.PollingList().size()) - 1;
    // Prints one finished pass, then archives it while no file error has occurred; the first
    // archive failure is kept in fileError and stops polling, which leads to ExitFailure after the
    // loop.
    auto printPass = [&](int devIndex, THART_Generic &dev, const Pass &p) {
        const THART_GenericMeasBlock &m = *dev.MeasBlock();
        // The screen shows milliseconds; the archive writes its own stamp cut to whole seconds.
        const QString time = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        const int address = dev.DeviceIdentData().ShortAddress();
        const QString label = clinet::identLabel(dev);
        // A PV unit without text is shown by its numeric code.
        const QString unit = m.PVUnit().isEmpty() ? QString::number(m.PVUnitCode()) : m.PVUnit();
        // SV, TV and QV are left out of this test because a command 3 answer may lack them (see
        // takeAnswer).
        const bool valid = p.pv && p.current && p.percent;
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
        // The fileError test keeps later passes out of every archive once one has failed, even
        // though callbacks can still arrive before polling stops.
        if (auto it = archives.find(devIndex); it != archives.end() && fileError.isEmpty()) {
            const QString failure = archivePass(*it->second, m, p);
            if (!failure.isEmpty()) {
                fileError = it->second->path() + QStringLiteral(": ")
                          + QString(failure).replace(QLatin1String("\r\n"), QLatin1String(" "));
                stopAsked = true;
                net.DevicesPollingStop();
            }
        }
    };
    // Events that come before the end of a pass only update the Pass and return; pps_AllAnswered
    // and pps_NotAllAnswered fall out of the switch and finish the pass; any other state is
    // ignored.
    net.OnPollingDeviceProgress = [&](THARTNetwork *, int32_t devIndex, int32_t, int32_t state) {
        THART_Generic *dev = net.GetDevice(devIndex);
        if (!dev)
            return;
        Pass &p = passes[devIndex];
        switch (state) {
        case pps_Answered: takeAnswer(p, *dev); return;
        case pps_AnsweredError: {
            // The bytes heard since the last request let JudgeAnswer tell an error answer apart
            // from garbled bytes.
            const QByteArray heard = cn.Line().HeardSinceWrite();
            const cli::Verdict v = cli::JudgeAnswer(*dev, dev->GetComError(), heard);
            // A garbled reply does not make the pass answered, but any other verdict does; in both
            // cases its message becomes the pass's problem.
            p.answered = p.answered || v.outcome != cli::Outcome::Garbled;
            p.problem = v.message;
            return;
        }
        case pps_NoAnswer:
        // The reason is kept so that OnPollingDeviceError can report it.
        case pps_TransportError: p.problem = clinet::lastExchangeProblem(cn, *dev); return;
        case pps_AllAnswered:
        case pps_NotAllAnswered: break;
        default: return;
        }
        // The pass is copied first, because remove destroys the entry that p refers to.
        const Pass done = p;
        passes.remove(devIndex);
        if (!done.answered)
            ++silentPasses;
        printPass(devIndex, *dev, done);
        // Cycles rise only when the last list item finishes. With --count 3 and two devices, the
        // stop is asked when the second device ends its third pass. With count 0, the test never
        // matches, since cycles is already 1 at the first comparison.
        if (net.FoundPollingListItemByDevIndexID(uint8_t(devIndex)) == lastItem && ++cycles == count) {
            stopAsked = true;
            net.DevicesPollingStop();
        }
    };
    net.OnPollingDeviceError = [&](THARTNetwork *, const QString &msg, int32_t devIndex) {
        const THART_Generic *dev = net.GetDevice(devIndex);
        // value() returns a default Pass when none is running, so its problem starts empty.
        const Pass p = passes.value(devIndex);
        QString why = p.problem;
        if (why.isEmpty() && dev)
            why = clinet::lastExchangeProblem(cn, *dev);
        // The reason comes first from the pass, then from the last exchange, then from the
        // engine's message flattened to a single line.
        if (why.isEmpty())
            why = QString(msg).replace(QLatin1String("\r\n"), QLatin1String(" ")).simplified();
        ctx.err << (dev ? clinet::deviceName(*dev) : QStringLiteral("device %1").arg(devIndex)) << ": " << why << "\n";
        ctx.err.flush();
    };
    // A stop that was asked for (count reached, Ctrl-C or file failure) ends the loop with ExitOk,
    // and any other end with ExitDeviceError; the checks after Exec can still override this.
    net.OnPollingDeviceEnd = [&](THARTNetwork *) { cn.Quit(stopAsked ? cli::ExitOk : cli::ExitDeviceError); };
    if (!net.DevicePollingOn_ATNoWindowModeEnabled())
        return cli::failVerb(ctx, "poll", cli::ExitDeviceError, QStringLiteral("polling did not start"));
    // Ctrl-C stops polling the same way the count does, so an interrupt is an ordinary end.
    cn.onInterrupt = [&] {
        stopAsked = true;
        net.DevicesPollingStop();
    };
    int rc = cn.Exec();
    // Every archive is released before the outcome is reported.
    archives.clear();
    QString message;
    // The order sets precedence: a file error, then a port failure, then silent passes, and only
    // then the loop's own code. A single silent pass makes even a completed count end with
    // ExitFailure.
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
    // The same summary goes into the failure output and into the final JSON object on success.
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
