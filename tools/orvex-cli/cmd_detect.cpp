// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli detect: device detection on a loop through the network engine.
#include "cli.h"
#include "cli_network.h"
#include "cli_options.h"
#include "cli_session.h"
#include "io_system.h"
#include "listening_line.h"

#include "devicedata/identity.h"
#include "devices/device_slots.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "transport/com_engine.h"
#include "transport/hartip_line.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <optional>

using namespace orvex;

namespace {

// Passed as the help text in the registration at the end of the file.
const char usageText[] =
    "orvex-cli detect --port PATH [--from A] [--to B] [--retries N] [--first] [--fast] [--timeout MS]\n"
    "                 [--gap MS] [--no-frame-end] [--maker-generic] [--json]\n"
    "  Looks for devices at polling addresses A (default 0) to B (default 15, at most 63) with\n"
    "  command 0. --from or --retries make it a range scan with N transport retries (0-9,\n"
    "  default 1); --first stops at the first device found. --fast gives up on an address 350 ms\n"
    "  after the request has left (a slave must start its answer within 257 ms) and, unless\n"
    "  --retries is given, asks each address once. After the scan the tags of the\n"
    "  listed devices are read (commands 13, 12, 1); a device that does not answer them shows\n"
    "  no tag. Only the ZR560 is listed (supported); --maker-generic lists the maker's other\n"
    "  transmitters (manufacturer 151, another device type) too. Progress goes to stderr, the\n"
    "  table of the devices that answered to stdout; an address whose answer was not taken\n"
    "  says why (check byte, length, another address, a response code).\n"
    "  Over HART-IP, a gateway that is itself the device at polling address 0 is asked what it\n"
    "  reaches (commands 74 and 84): its sub-devices are listed after the table with their long\n"
    "  addresses (\"subDevices\" in JSON). A gateway without those commands is a device like any\n"
    "  other.\n"
    "  Exit codes: 0 the scan ran to its end (or was cancelled), 2 wrong input, 3 the port cannot\n"
    "  be opened or failed during the scan.";

// One row for each OnDeviceDetected call, including duplicates and devices that were not listed.
struct Found {
    int address;
    uint16_t manufacturer;
    uint16_t type;
    uint32_t id;
    QString label;
    QString tag;
    bool supported;
    bool duplicate;
    int listIndex; // the device's place in the network's list, -1 when not listed
    clinet::LongAddress longAddress{};
    bool behindGateway = false; // listed by the gateway at address 0, reached by its long address
};

// Maps the scan's progress states to the labels printed on stderr; a value outside the switch
// gives an empty text.
const char *stateText(TFoundTypes t)
{
    switch (t) {
    case f_searching: return "searching";
    case f_found: return "found";
    case f_notfound: return "not found";
    case f_notfound_searching_next: return "not found, next";
    case f_found_searching_next: return "found, next";
    case f_found_but_not_supported: return "found, not listed";
    }
    return "";
}

// Reads the tags of the listed devices with the identification batch over all devices. A
// device that does not answer keeps an empty tag; a failing port ends it.
int readTags(cli::CliContext &ctx, clinet::CliNetwork &cn, QList<Found> &found, QString *fatal, bool *cancelled)
{
    // The network's hooks are set for the tag batch and cleared before returning, because the
    // lambdas capture locals of this function by reference.
    THARTNetwork &net = cn.Net();
    QHash<int, QString> tags; // list index -> tag read
    // Only an answer to command 13 carries the tag. The device's list index is found by comparing
    // pointers across the network's list.
    net.OnDeviceChanged = [&](THARTNetwork *, THART_Generic *dev, TSystemStatus) {
        if (dev->CmdReceived() != 13)
            return;
        for (int i = 0; i < net.GetDeviceCount(); ++i)
            if (net.GetDevice(i) == dev)
                tags.insert(i, dev->Tag());
    };
    // A fatal mode only records the text and leaves the mode as it is, so the batch ends. Any
    // other error is reported and the mode is set to go on with the next device.
    net.OnDevicesBatchCMDError = [&](THARTNetwork *, const QString &msg, int32_t dev, TRetryErrorMode &mode) {
        const THART_Generic *d = net.GetDevice(dev);
        const QString text = d ? clinet::lastExchangeProblem(cn, *d)
                               : QString(msg).replace(QLatin1String("\r\n"), QLatin1String(" "));
        if (mode == rt_errMode_immediately_end_process) {
            *fatal = text;
            return;
        }
        ctx.err << (d ? clinet::deviceName(*d) : QStringLiteral("device %1").arg(dev)) << ": no tag read, " << text
                << "\n";
        ctx.err.flush();
        mode = rt_errMode_Next;
    };
    // An end with an error exits with ExitDeviceError only when the error callback recorded a
    // fatal text; any other end counts as success.
    net.OnDevicesBatchCMDEnd = [&](THARTNetwork *, bool endError) {
        cn.Quit(endError && !fatal->isEmpty() ? cli::ExitDeviceError : cli::ExitOk);
    };
    net.OnDevicesBatchCMDEndCancel = [&](THARTNetwork *, int32_t, int32_t, int32_t) {
        *cancelled = true;
        cn.Quit(cli::ExitOk);
    };
    int rc = cli::ExitOk;
    // When GetTagsMessage starts nothing, no loop runs, rc stays ExitOk and no tag is filled in.
    if (net.GetTagsMessage())
        rc = cn.Exec();
    net.OnDeviceChanged = nullptr;
    net.OnDevicesBatchCMDError = nullptr;
    net.OnDevicesBatchCMDEnd = nullptr;
    net.OnDevicesBatchCMDEndCancel = nullptr;
    // Tags are copied back by list index. Rows with listIndex -1 (duplicates and unlisted devices)
    // keep an empty tag.
    for (Found &f : found)
        if (f.listIndex >= 0)
            f.tag = tags.value(f.listIndex);
    return rc;
}

// An address whose answer was not taken, and why.
struct Rejected {
    int address;
    QString reason;
};

int runDetect(cli::CliContext &ctx)
{
    // Static, so the verb is looked up by name only once, on the first call.
    static const cli::CliVerb *self = cli::findVerb(QStringLiteral("detect"));
    cli::LineOptions line;
    int from = 0, to = 15, retries = 1;
    bool range = false, first = false, fast = false, makerGeneric = false;
    // parseLineArgs handles the shared line options and hands the rest to this lambda. The lambda
    // takes the index by reference, steps past an option's value, and returns non-empty text to
    // reject the arguments.
    const QString bad = cli::parseLineArgs(ctx.args, line, [&](int &i) -> QString {
        const QString &a = ctx.args.at(i);
        // v is empty when the option is the last argument.
        const QString v = i + 1 < ctx.args.size() ? ctx.args.at(i + 1) : QString();
        if (a == QLatin1String("--from")) {
            if (!cli::toInt(v, 0, 63, &from))
                return QStringLiteral("--from wants 0 to 63");
            // --from or --retries switches to the range scan; --to alone keeps the plain scan from
            // address 0.
            range = true;
            ++i;
        } else if (a == QLatin1String("--to")) {
            if (!cli::toInt(v, 0, 63, &to))
                return QStringLiteral("--to wants 0 to 63");
            ++i;
        } else if (a == QLatin1String("--retries")) {
            if (!cli::toInt(v, 0, 9, &retries))
                return QStringLiteral("--retries wants 0 to 9");
            range = true;
            ++i;
        } else if (a == QLatin1String("--first")) {
            first = true;
        } else if (a == QLatin1String("--fast")) {
            fast = true;
        } else if (a == QLatin1String("--maker-generic")) {
            makerGeneric = true;
        } else {
            return QStringLiteral("unknown argument %1").arg(a);
        }
        return {};
    });
    if (!bad.isEmpty())
        return cli::usageError(ctx, *self, bad);
    // Checked after all arguments are read, so the order of --from and --to on the command line
    // does not matter.
    if (to < from)
        return cli::usageError(ctx, *self, QStringLiteral("--to is below --from"));

    TOrvexDeviceSlotFactory slotFactory(makerGeneric); // outlives the network that uses it
    clinet::CliNetwork cn(line);
    QString openError;
    // A port that cannot be opened exits with ExitFailure before any hook is set.
    if (!cn.Open(&openError))
        return cli::failVerb(ctx, "detect", cli::ExitFailure, openError);
    THARTNetwork &net = cn.Net();
    net.SetDeviceSlotFactory(&slotFactory);
    QList<Found> found;
    QList<Rejected> rejected;
    QString fatal;
    bool cancelled = false;
    QString lastLine;
    net.OnDeviceSearchingProgress = [&](THARTNetwork *, uint8_t pos, uint8_t, TFoundTypes state) {
        // A request still under way is not reported; only its outcome is.
        if (state == f_searching)
            return;
        QString text = QString::fromLatin1(stateText(state));
        if (state == f_notfound || state == f_notfound_searching_next) {
            // Something came, but the scan did not take it: say what.
            const QString why = clinet::whyNotTaken(cn.Line().HeardSinceWrite(), pos);
            if (!why.isEmpty()) {
                text = QStringLiteral("answered, not listed: ") + why;
                // Retries report the same address again in a row, so the latest reason replaces
                // the last row rather than adding one. rejected holds one row per run of reports
                // for an address.
                if (!rejected.isEmpty() && rejected.last().address == pos)
                    rejected.last().reason = why;
                else
                    rejected.append({pos, why});
            }
        }
        const QString out = QStringLiteral("address %1: %2").arg(pos).arg(text);
        // Drops a line identical to the one just printed.
        if (out == lastLine)
            return; // a repeat of the same request, with the same result
        lastLine = out;
        ctx.err << out << "\n";
        ctx.err.flush();
    };
    std::optional<clinet::LongAddress> atZero; // the device at polling address 0
    net.OnDeviceDetected = [&](THARTNetwork *, uint8_t address, const THART_Generic &dev,
                               THARTNetwork::TAddDetectedResult result) {
        const TDeviceIdentData &id = dev.DeviceIdentData();
        // One device answers at a polling address: more at address 0 are those the gateway
        // there listed.
        const bool behind = address == 0 && atZero.has_value();
        // The first device seen at address 0 records its long address. Any later detection at
        // address 0 is marked as behind the gateway.
        if (address == 0 && !behind)
            atZero = dev.Laddress().LAByte;
        const bool added = result == THARTNetwork::adr_Added;
        // Command 0 carries no tag: it is read after the scan.
        found.append({address, id.FactoryID(), id.TypeID(), id.DevID(), clinet::identLabel(dev), QString(), added,
                      result == THARTNetwork::adr_AlreadyInList, added ? net.GetDeviceCount() - 1 : -1,
                      dev.Laddress().LAByte, behind});
        found.last().longAddress[0] &= 0x3F; // as a long frame carries it
    };
    // The scan's end leaves the loop that Exec runs, with success.
    net.OnEndOfDetect = [&](THARTNetwork *, uint8_t) { cn.Quit(cli::ExitOk); };
    net.OnDetectCancelByUser = [&](THARTNetwork *, uint8_t) {
        cancelled = true;
        cn.Quit(cli::ExitOk);
    };
    // Errors that do not end the scan are ignored here; only an ending error records a fatal text.
    net.OnErrorByDeviceDetect = [&](THARTNetwork *, uint8_t, const QString &msg, bool end) {
        if (end) {
            fatal = msg;
            cn.Quit(cli::ExitDeviceError);
        }
    };
    net.SetOnlyFirstDetect(first);
    if (fast)
        net.SetFastScan(true, TNodeNetworkSettingsHolder::DefaultFastScanNoAnswerTime);
    // The plain scan takes only the top address and starts at 0. The range scan also takes
    // retries, the stop-at-first flag and the lowest address.
    const bool started = range ? net.SpecialDetect(uint8_t(retries), first, uint8_t(to), uint8_t(from))
                               : net.Detect(uint8_t(to));
    if (!started)
        return cli::failVerb(ctx, "detect", cli::ExitFailure, QStringLiteral("the scan did not start"));
    // Exec blocks until one of the hooks above calls Quit.
    int rc = cn.Exec();
    // Tags are read only after a scan that ran to its end without cancel or interruption and
    // listed at least one device.
    if (rc == cli::ExitOk && !cancelled && !cn.Interrupted() && net.GetDeviceCount() > 0)
        rc = readTags(ctx, cn, found, &fatal, &cancelled);
    clinet::IoCapabilities io;
    QList<clinet::SubDeviceSummary> subDevices;
    bool gateway = false;
    // The gateway query runs only over a HART-IP port and only when a device answered at address
    // 0.
    if (rc == cli::ExitOk && !cancelled && !cn.Interrupted() && atZero && IsHartIpPortName(line.port)) {
        QString why;
        const clinet::IoQueryResult r = clinet::QuerySubDevices(cn, *atZero, &io, &subDevices, &why);
        // Only a Listed result marks a gateway. A result that is neither Listed nor Failed leaves
        // the device at address 0 as an ordinary one.
        gateway = r == clinet::IoQueryResult::Listed;
        if (r == clinet::IoQueryResult::Failed) {
            rc = cli::ExitDeviceError;
            fatal = QStringLiteral("the gateway's sub-devices: %1").arg(why);
        }
    }
    // Prints the five address bytes as two uppercase hex digits each, separated by spaces: bytes
    // 0x1A and 0x02 give "1A 02".
    auto addressText = [](const clinet::LongAddress &a) {
        return QStringLiteral("%1 %2 %3 %4 %5")
            .arg(a[0], 2, 16, QLatin1Char('0'))
            .arg(a[1], 2, 16, QLatin1Char('0'))
            .arg(a[2], 2, 16, QLatin1Char('0'))
            .arg(a[3], 2, 16, QLatin1Char('0'))
            .arg(a[4], 2, 16, QLatin1Char('0'))
            .toUpper();
    };
    // A failed port replaces any other failing exit code with ExitFailure and the port's own
    // message.
    if (rc != cli::ExitOk && cn.PortFailed()) {
        rc = cli::ExitFailure;
        fatal = cli::PortFailedText(line.port);
    }
    // Answers came, yet none could be taken: the scan found nothing usable, and a script
    // must not read that as an empty loop.
    if (rc == cli::ExitOk && found.isEmpty() && !rejected.isEmpty()) {
        rc = cli::ExitFailure;
        QStringList why;
        for (const Rejected &r : rejected)
            why << QStringLiteral("address %1: %2").arg(r.address).arg(r.reason);
        // The reasons are joined as "address A: reason; address B: reason".
        fatal = QStringLiteral("%1 address(es) answered, but no answer could be taken (%2)")
                    .arg(rejected.size())
                    .arg(why.join(QStringLiteral("; ")));
    }

    if (ctx.json) {
        QJsonArray devices;
        for (const Found &f : found)
            devices.append(QJsonObject{{QStringLiteral("address"), f.address},
                                       {QStringLiteral("manufacturer"), int(f.manufacturer)},
                                       {QStringLiteral("deviceType"), int(f.type)},
                                       {QStringLiteral("deviceId"), QStringLiteral("%1").arg(f.id, 6, 16, QLatin1Char('0')).toUpper()},
                                       {QStringLiteral("label"), f.label},
                                       {QStringLiteral("tag"), f.tag},
                                       {QStringLiteral("supported"), f.supported},
                                       {QStringLiteral("duplicate"), f.duplicate},
                                       {QStringLiteral("longAddress"), addressText(f.longAddress)},
                                       {QStringLiteral("behindGateway"), f.behindGateway}});
        QJsonArray notTaken;
        for (const Rejected &r : rejected)
            notTaken.append(QJsonObject{{QStringLiteral("address"), r.address}, {QStringLiteral("reason"), r.reason}});
        // "from" is 0 for the plain scan, which always starts at address 0.
        QJsonObject obj{{QStringLiteral("port"), line.port},
                        {QStringLiteral("from"), range ? from : 0},
                        {QStringLiteral("to"), to},
                        {QStringLiteral("devices"), devices},
                        {QStringLiteral("rejected"), notTaken},
                        {QStringLiteral("listed"), net.GetDeviceCount()},
                        {QStringLiteral("cancelled"), cancelled},
                        {QStringLiteral("ok"), rc == cli::ExitOk},
                        {QStringLiteral("exit_code"), rc}};
        // The gateway and subDevices keys appear only when the gateway listed its sub-devices.
        if (gateway) {
            QJsonArray subs;
            for (const clinet::SubDeviceSummary &d : subDevices)
                subs.append(QJsonObject{
                    {QStringLiteral("index"), d.index},
                    {QStringLiteral("card"), d.card},
                    {QStringLiteral("channel"), d.channel},
                    {QStringLiteral("manufacturer"), int(d.manufacturer)},
                    {QStringLiteral("deviceType"), int(d.expandedType)},
                    {QStringLiteral("deviceId"),
                     QStringLiteral("%1").arg(d.deviceId, 6, 16, QLatin1Char('0')).toUpper()},
                    {QStringLiteral("hartRevision"), d.hartRevision},
                    {QStringLiteral("longTag"), d.longTag},
                    {QStringLiteral("longAddress"), addressText(d.Address())}});
            obj.insert(QStringLiteral("gateway"),
                       QJsonObject{{QStringLiteral("address"), 0},
                                   {QStringLiteral("devicesDetected"), io.devices},
                                   {QStringLiteral("cards"), io.cards},
                                   {QStringLiteral("channelsPerCard"), io.channelsPerCard}});
            obj.insert(QStringLiteral("subDevices"), subs);
        }
        if (!fatal.isEmpty())
            obj.insert(QStringLiteral("error"), fatal);
        cli::printJson(ctx, obj);
        // The error is also reported through verbError after the JSON has been printed.
        if (!fatal.isEmpty())
            cli::verbError(ctx, "detect", rc, fatal);
    } else {
        ctx.out << "Address  Manufacturer  Device type  Device id  Tag       Supported\n";
        for (const Found &f : found) {
            QString supported = f.supported ? QStringLiteral("yes") : QStringLiteral("no");
            // "already listed" replaces yes or no for a duplicate.
            if (f.duplicate)
                supported = QStringLiteral("already listed");
            // The device id is printed as six zero-padded uppercase hex digits and then padded to
            // nine columns under its header.
            ctx.out << QString::number(f.address).rightJustified(7) << "  "
                    << QString::number(f.manufacturer).leftJustified(12) << "  "
                    << QString::number(f.type).leftJustified(11) << "  "
                    << QString::number(f.id, 16).toUpper().rightJustified(6, QLatin1Char('0')).leftJustified(9)
                    << "  " << f.tag.leftJustified(8) << "  " << supported;
            if (f.behindGateway)
                ctx.out << "  (behind the gateway, long address " << addressText(f.longAddress) << ")";
            ctx.out << "\n";
        }
        // "answered" counts every row, including duplicates and devices that were not listed, so
        // it can exceed the number the network listed.
        ctx.out << found.size() << " device(s) answered, " << net.GetDeviceCount() << " listed";
        if (!rejected.isEmpty())
            ctx.out << ", " << rejected.size() << " answer(s) not taken";
        if (cancelled)
            ctx.out << " (cancelled)";
        ctx.out << "\n";
        for (const Rejected &r : rejected)
            ctx.out << "address " << r.address << " not listed: " << r.reason << "\n";
        if (gateway) {
            ctx.out << "The device at address 0 is a gateway: " << subDevices.size() << " sub-device(s)\n";
            ctx.out << "Index  Card  Channel  Manufacturer  Device type  Device id  HART  Long address    Long tag\n";
            for (const clinet::SubDeviceSummary &d : subDevices)
                ctx.out << QString::number(d.index).rightJustified(5) << "  " << QString::number(d.card).rightJustified(4)
                        << "  " << QString::number(d.channel).rightJustified(7) << "  "
                        << QString::number(d.manufacturer).leftJustified(12) << "  "
                        << QString::number(d.expandedType).leftJustified(11) << "  "
                        << QString::number(d.deviceId, 16).toUpper().rightJustified(6, QLatin1Char('0')).leftJustified(9)
                        << "  " << QString::number(d.hartRevision).leftJustified(4) << "  "
                        << addressText(d.Address()) << "  " << d.longTag << "\n";
        }
        if (!fatal.isEmpty())
            cli::verbError(ctx, "detect", rc, fatal);
    }
    return rc;
}

// Registers the verb with the usage text above; runDetect finds this record again by name.
const cli::CliVerbRegistrar reg({"detect", "find the devices on a loop", usageText, runDetect});

} // namespace
