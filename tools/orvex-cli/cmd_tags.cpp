// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli tags: detection, then the identification batch over all devices found (tag,
// descriptor, date, message, and the long tag of HART 7 devices).
#include "cli.h"
#include "cli_network.h"
#include "cli_options.h"
#include "cli_outcome.h"
#include "cli_session.h"

#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace orvex;

namespace {

// Printed by usageError for the tags verb, which is looked up through the registry in runTags.
const char usageText[] =
    "orvex-cli tags --port PATH [--to B] [--timeout MS] [--gap MS] [--no-frame-end] [--json]\n"
    "  Detects the devices at polling addresses 0 to B (default 15), then reads tag, descriptor,\n"
    "  date and message of every device found (commands 13, 12, 1, and 20 on HART 7 devices).\n"
    "  Exit codes: 0 read, 1 no supported device or the batch ended with an error, 2 wrong input,\n"
    "  3 no device answered, or the port cannot be opened or failed.";

int runTags(cli::CliContext &ctx)
{
    // The verb registered below is looked up once, on the first call, and then used for usage
    // errors.
    static const cli::CliVerb *self = cli::findVerb(QStringLiteral("tags"));
    cli::LineOptions line;
    int to = 15;
    // parseLineArgs handles the shared line options and calls the lambda for any other argument at
    // index i. --to advances i past its value; --to with no value falls through to "unknown
    // argument".
    const QString bad = cli::parseLineArgs(ctx.args, line, [&](int &i) -> QString {
        const QString &a = ctx.args.at(i);
        if (a == QLatin1String("--to") && i + 1 < ctx.args.size()) {
            if (!cli::toInt(ctx.args.at(++i), 0, 63, &to))
                return QStringLiteral("--to wants 0 to 63");
            return {};
        }
        return QStringLiteral("unknown argument %1").arg(a);
    });
    if (!bad.isEmpty())
        return cli::usageError(ctx, *self, bad);

    clinet::CliNetwork cn(line);
    QString error;
    // A port that cannot be opened ends the command with ExitFailure before any detection.
    if (!cn.Open(&error))
        return cli::failVerb(ctx, "tags", cli::ExitFailure, error);
    THARTNetwork &net = cn.Net();
    int answered = 0;
    // When detection fails, an interrupt counts as ExitOk, a port failure as ExitFailure, and
    // anything else as a device error.
    if (!clinet::detectAll(cn, uint8_t(to), &error, &answered)) {
        if (cn.Interrupted())
            return cli::failVerb(ctx, "tags", cli::ExitOk, QStringLiteral("interrupted"));
        if (cn.PortFailed())
            return cli::failVerb(ctx, "tags", cli::ExitFailure, cli::PortFailedText(line.port));
        return cli::failVerb(ctx, "tags", cli::ExitDeviceError, error);
    }
    // answered counts the addresses that replied. None replying gives ExitFailure; replies with no
    // supported device give ExitDeviceError. Example: answered = 2, count 0 gives "no supported
    // device found".
    if (net.GetDeviceCount() == 0) {
        if (answered == 0)
            return cli::failVerb(ctx, "tags", cli::ExitFailure,
                                 QStringLiteral("no device answered at polling addresses 0 to %1").arg(to));
        return cli::failVerb(ctx, "tags", cli::ExitDeviceError, QStringLiteral("no supported device found"));
    }
    QStringList errors;
    // The handlers are set before GetTagsMessage starts the batch. Each ends the event loop
    // through cn.Quit with the exit code Exec returns.
    net.OnDevicesBatchCMDEnd = [&](THARTNetwork *, bool endError) {
        cn.Quit(endError ? cli::ExitDeviceError : cli::ExitOk);
    };
    net.OnDevicesBatchCMDEndCancel = [&](THARTNetwork *, int32_t, int32_t, int32_t) { cn.Quit(cli::ExitOk); };
    net.OnDevicesBatchCMDError = [&](THARTNetwork *, const QString &msg, int32_t dev, TRetryErrorMode &mode) {
        const THART_Generic *d = net.GetDevice(dev);
        // A known device is named with its last exchange problem; otherwise its index and the
        // simplified message are used.
        errors.append(d ? QStringLiteral("%1: %2").arg(clinet::deviceName(*d), clinet::lastExchangeProblem(cn, *d))
                        : QStringLiteral("device %1: %2").arg(dev).arg(QString(msg).simplified()));
        // A device that does not answer is passed over; the others are still read.
        if (mode == rt_errMode_Retry)
            mode = rt_errMode_Next;
    };
    if (!net.GetTagsMessage())
        return cli::failVerb(ctx, "tags", cli::ExitDeviceError,
                             QStringLiteral("no device can be addressed by its unique address"));
    // Exec runs until a handler calls Quit. The collected device errors are printed only
    // afterwards, so they do not mix with the progress of the batch.
    int rc = cn.Exec();
    for (const QString &e : errors)
        ctx.err << e << "\n";
    QString failure;
    // A port failure overrides whatever code the batch ended with.
    if (cn.PortFailed()) {
        rc = cli::ExitFailure;
        failure = cli::PortFailedText(line.port);
    } else if (rc != cli::ExitOk) {
        failure = QStringLiteral("the batch ended with an error");
    }

    QJsonArray list;
    // The device column fits a HART 7 label ("97.00EC.000555").
    if (!ctx.json)
        ctx.out << "Address  Device          Tag       Descriptor        Date        Message\n";
    // The table is built even after a failed batch, so whatever was read is still shown. An
    // invalid date is left empty.
    for (int i = 0; i < net.GetDeviceCount(); ++i) {
        const THART_Generic &dev = *net.GetDevice(i);
        const TDeviceIdentData &id = dev.DeviceIdentData();
        const QString date = dev.Date().isValid() ? dev.Date().date().toString(Qt::ISODate) : QString();
        if (ctx.json) {
            list.append(QJsonObject{{QStringLiteral("address"), int(id.ShortAddress())},
                                    {QStringLiteral("device"), clinet::identLabel(dev)},
                                    {QStringLiteral("tag"), dev.Tag()},
                                    {QStringLiteral("longTag"), id.LongTag()},
                                    {QStringLiteral("descriptor"), dev.Descriptor()},
                                    {QStringLiteral("date"), date},
                                    {QStringLiteral("message"), dev.Message()}});
        } else {
            ctx.out << QString::number(id.ShortAddress()).rightJustified(7) << "  "
                    << clinet::identLabel(dev).leftJustified(14) << "  " << dev.Tag().leftJustified(8) << "  "
                    << dev.Descriptor().leftJustified(16) << "  " << date.leftJustified(10) << "  " << dev.Message()
                    << "\n";
        }
    }
    // On failure the device list still goes into the JSON as an extra field next to the error.
    if (rc != cli::ExitOk)
        return cli::failVerb(ctx, "tags", rc, failure, {{QStringLiteral("devices"), list}});
    if (ctx.json)
        cli::printJson(ctx, {{QStringLiteral("devices"), list}, {QStringLiteral("ok"), true},
                             {QStringLiteral("exit_code"), cli::ExitOk}});
    return rc;
}

const cli::CliVerbRegistrar reg({"tags", "read tag, descriptor, date and message of every device", usageText,
                                 runTags});

} // namespace
