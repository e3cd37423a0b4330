// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"

#include <QJsonObject>

namespace {

int runVersion(cli::CliContext &ctx)
{
    // No named verb object exists in this file, so the verb is looked up by name; the name must
    // match the one registered below.
    if (!ctx.args.isEmpty())
        return cli::usageError(ctx, *cli::findVerb(QStringLiteral("version")), QStringLiteral("takes no arguments"));
    if (ctx.json)
        cli::printJson(ctx, {{QStringLiteral("version"), QStringLiteral(ORVEX_VERSION)}});
    else
        ctx.out << "orvex-cli " << ORVEX_VERSION << "\n";
    return cli::ExitOk;
}

// The verb's name, summary, usage line and handler are passed straight to the registrar.
const cli::CliVerbRegistrar reg({"version", "print the program version", "orvex-cli version [--json]", runVersion});

} // namespace
