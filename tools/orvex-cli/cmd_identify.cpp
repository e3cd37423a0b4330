// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli identify: who answers at a polling address (command 0), to a tag (command 11)
// or to a long tag (command 21).
#include "cli.h"
#include "cli_options.h"
#include "cli_session.h"

#include "hart/hart_codec.h"
#include "hart/hart_generic.h"

using namespace orvex;

namespace {

const char usageText[] =
    "orvex-cli identify --port PATH [--address N | --long-address HEX | --tag TAG | --long-tag TEXT] [--timeout MS] [--gap MS] [--retries N] [--json]\n"
    "  Reads the identity of the device at polling address N (0-63, default 0) with command 0, of\n"
    "  the device with tag TAG (at most 8 packed-ASCII characters) with command 11, or of the device\n"
    "  with long tag TEXT (at most 32 ISO Latin-1 characters, HART 7) with command 21; a tag is asked\n"
    "  at polling address 0. Exit codes: 0 identified, 1 the device answered with an error, 2 wrong\n"
    "  input, 3 no answer or a port failure.";

// Why the tag cannot be sent, or empty.
QString checkTag(const QString &tag)
{
    if (tag.isEmpty())
        return QStringLiteral("the tag is empty");
    // The length counts QString characters, so a nine-character tag is refused here before the
    // packed-ASCII check.
    if (tag.size() > 8)
        return QStringLiteral("the tag \"%1\" is longer than 8 characters").arg(tag);
    if (!IsPackedASCIIStr(tag))
        return QStringLiteral("the tag \"%1\" holds characters outside the packed-ASCII set").arg(tag);
    return {};
}

// An empty long tag gets its own message; otherwise cli::longTagError decides, and an empty result
// means the long tag can be sent.
QString checkLongTag(const QString &tag)
{
    return tag.isEmpty() ? QStringLiteral("the long tag is empty") : cli::longTagError(tag);
}

int runIdentify(cli::CliContext &ctx)
{
    QStringList args = ctx.args;
    QString tag, longTag;
    bool byTag = false, byLongTag = false;
    // A false return is reported as the option lacking its value; byTag records whether --tag
    // appeared at all.
    if (!cli::takeOption(args, "--tag", &tag, &byTag))
        return cli::inputError(ctx, "identify", QStringLiteral("--tag needs a tag"));
    if (!cli::takeOption(args, "--long-tag", &longTag, &byLongTag))
        return cli::inputError(ctx, "identify", QStringLiteral("--long-tag needs a long tag"));
    // A tag and a long tag exclude each other.
    if (byTag && byLongTag)
        return cli::inputError(ctx, "identify", QStringLiteral("give either --tag or --long-tag, not both"));
    // This runs before takeSessionOptions, which takes --address and --long-address out of the
    // list, so an explicit address beside a tag or long tag is still seen and refused.
    for (const char *address : {"--address", "--long-address"})
        if ((byTag || byLongTag) && args.contains(QLatin1String(address)))
            return cli::inputError(ctx, "identify",
                                   QStringLiteral("give either %1 or %2, not both")
                                       .arg(QLatin1String(address), QLatin1String(byTag ? "--tag" : "--long-tag")));
    cli::SessionOptions o;
    const QString bad = cli::takeSessionOptions(args, o);
    if (!bad.isEmpty())
        return cli::inputError(ctx, "identify", bad);
    // Every known option has been taken out by now, so anything left is an unexpected argument.
    if (!args.isEmpty())
        return cli::inputError(ctx, "identify", QStringLiteral("unexpected argument \"%1\"").arg(args.first()));
    // Only the tag that will be used is checked, and without either option nothing is; all input
    // is checked before the port is opened.
    const QString wrong = byTag ? checkTag(tag) : byLongTag ? checkLongTag(longTag) : QString();
    if (!wrong.isEmpty())
        return cli::inputError(ctx, "identify", wrong);

    cli::DeviceSession s(o);
    // A port that cannot be opened ends with ExitFailure and the session's message.
    if (!s.Open())
        return cli::failVerb(ctx, "identify", cli::ExitFailure, s.Message());
    // The same choice picks the identification call: by tag, by long tag, or by polling address.
    const cli::SessionResult r = byTag ? s.IdentifyByTag(tag) : byLongTag ? s.IdentifyByLongTag(longTag) : s.Identify();
    if (r != cli::SessionResult::Ok)
        return cli::failVerb(ctx, "identify", cli::DeviceSession::ExitCodeOf(r), s.Message());
    cli::Report rep;
    // The reported command number follows the same choice: 11 by tag, 21 by long tag, 0 otherwise.
    rep.add(QStringLiteral("command"), byTag ? 11 : byLongTag ? 21 : 0);
    cli::addIdentity(rep, s.Device());
    return cli::printReport(ctx, rep, s);
}

const cli::CliVerbRegistrar reg({"identify", "identify the device at a polling address or with a (long) tag", usageText,
                                 runIdentify});

} // namespace
