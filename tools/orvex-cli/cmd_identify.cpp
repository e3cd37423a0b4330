// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli identify: who answers at a polling address (command 0) or to a tag (command 11).
#include "cli.h"
#include "cli_options.h"
#include "cli_session.h"

#include "hart/hart_codec.h"
#include "hart/hart_generic.h"

using namespace orvex;

namespace {

const char usageText[] =
    "orvex-cli identify --port PATH [--address N | --tag TAG] [--timeout MS] [--gap MS] [--retries N] [--json]\n"
    "  Reads the identity of the device at polling address N (0-63, default 0) with command 0, or of\n"
    "  the device with tag TAG (at most 8 packed-ASCII characters) with command 11, asked at polling\n"
    "  address 0. Exit codes: 0 identified, 1 the device answered with an error, 2 wrong input,\n"
    "  3 no answer or a port failure.";

int runIdentify(cli::CliContext &ctx)
{
    QStringList args = ctx.args;
    QString tag;
    bool byTag = false;
    if (!cli::takeOption(args, "--tag", &tag, &byTag))
        return cli::inputError(ctx, "identify", QStringLiteral("--tag needs a tag"));
    if (byTag && args.contains(QStringLiteral("--address")))
        return cli::inputError(ctx, "identify", QStringLiteral("give either --address or --tag, not both"));
    cli::SessionOptions o;
    const QString bad = cli::takeSessionOptions(args, o);
    if (!bad.isEmpty())
        return cli::inputError(ctx, "identify", bad);
    if (!args.isEmpty())
        return cli::inputError(ctx, "identify", QStringLiteral("unexpected argument \"%1\"").arg(args.first()));
    if (byTag) {
        if (tag.isEmpty())
            return cli::inputError(ctx, "identify", QStringLiteral("the tag is empty"));
        if (tag.size() > 8)
            return cli::inputError(ctx, "identify", QStringLiteral("the tag \"%1\" is longer than 8 characters").arg(tag));
        if (!IsPackedASCIIStr(tag))
            return cli::inputError(ctx, "identify",
                                   QStringLiteral("the tag \"%1\" holds characters outside the packed-ASCII set").arg(tag));
    }

    cli::DeviceSession s(o);
    if (!s.Open())
        return cli::failVerb(ctx, "identify", cli::ExitFailure, s.Message());
    const cli::SessionResult r = byTag ? s.IdentifyByTag(tag) : s.Identify();
    if (r != cli::SessionResult::Ok)
        return cli::failVerb(ctx, "identify", cli::DeviceSession::ExitCodeOf(r), s.Message());
    cli::Report rep;
    rep.add(QStringLiteral("command"), byTag ? 11 : 0);
    cli::addIdentity(rep, s.Device());
    return cli::printReport(ctx, rep, s);
}

const cli::CliVerbRegistrar reg({"identify", "identify the device at a polling address or with a tag", usageText,
                                 runIdentify});

} // namespace
