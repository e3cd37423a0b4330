// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli: Orvex's engine from the command line, for scripting and checking devices.
#include "cli.h"

#include <QCoreApplication>

#include <csignal>

namespace {

void printOverview(QTextStream &out)
{
    // Printed to stdout for a help request and to stderr when a JSON reader must get only its
    // object.
    out << "Usage: orvex-cli VERB [ARGUMENTS...] [--json]\n"
           "  or:  orvex-cli help VERB\n"
           "  or:  orvex-cli --version\n"
           "HART field devices from the command line.\n\n"
           "Verbs:\n";
    // The verb names are padded to ten characters so the synopses line up in one column.
    for (const cli::CliVerb *v : cli::allVerbs())
        out << "  " << QString::fromLatin1(v->name).leftJustified(10) << " " << v->synopsis << "\n";
    out << "\n--json prints one JSON object instead of readable text, for failures too (\"ok\": false,\n"
           "\"error\", \"exit_code\").\n"
           "Exit codes, the same for every verb: 0 success, 1 the device answered with an error, 2 wrong\n"
           "input, 3 no (readable) answer or a port failure.\n";
}

} // namespace

int main(int argc, char **argv)
{
#ifdef SIGXFSZ
    // Under a file-size limit a write beyond it fails with its reason, which the verb
    // reports; the signal's default would end the program with a half-written file.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvex-cli"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList args = app.arguments().mid(1);
    // Every "--json" is removed wherever it stands, before the verb is looked up, so it may come
    // before or after the verb and its arguments.
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    // This context serves only the failures found before a verb runs.
    cli::CliContext top{args, out, err, json};
    // With --json and no verb, stdout gets only the failure object and the overview goes to
    // stderr; exit code 2 as for any wrong input.
    if (args.isEmpty() && json) {
        // A JSON reader gets its object; the overview goes where a person looks.
        printOverview(err);
        err.flush();
        cli::printFailureJson(top, cli::ExitUsage, QStringLiteral("no verb given"));
        return cli::ExitUsage;
    }
    // A bare call is a usage error (exit 2), while an explicit --help or -h exits 0; both print
    // the overview to stdout.
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        printOverview(out);
        return args.isEmpty() ? cli::ExitUsage : cli::ExitOk;
    }
    // --version is rewritten to the verb "version" so it goes through the same lookup and run as
    // any verb.
    if (args.first() == QLatin1String("--version"))
        args.first() = QStringLiteral("version");
    if (args.first() == QLatin1String("help")) {
        // "help VERB" prints that verb's usage; "help" alone or with an unknown verb falls back to
        // the overview.
        const cli::CliVerb *v = args.size() > 1 ? cli::findVerb(args.at(1)) : nullptr;
        if (!v && args.size() > 1 && json) {
            printOverview(err);
            err.flush();
            cli::printFailureJson(top, cli::ExitUsage, QStringLiteral("unknown verb \"%1\"").arg(args.at(1)));
            return cli::ExitUsage;
        }
        if (!v) {
            printOverview(out);
            // "help" alone exits 0; "help" with an unknown verb exits 2.
            return args.size() > 1 ? cli::ExitUsage : cli::ExitOk;
        }
        out << "usage: " << v->usage << "\n";
        return cli::ExitOk;
    }
    const cli::CliVerb *verb = cli::findVerb(args.first());
    if (!verb) {
        // The message is written to stderr in text mode, and the same message is handed to
        // printFailureJson as well.
        const QString message = QStringLiteral("unknown verb \"%1\" (orvex-cli --help lists them)").arg(args.first());
        err << "orvex-cli: " << message << "\n";
        err.flush();
        cli::printFailureJson(top, cli::ExitUsage, message);
        return cli::ExitUsage;
    }
    // The verb's name is removed so the verb sees only its own arguments.
    args.removeFirst();
    // A --help or -h anywhere among the verb's arguments prints its usage instead of running it.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << "usage: " << verb->usage << "\n";
        return cli::ExitOk;
    }
    cli::CliContext ctx{args, out, err, json};
    const int rc = verb->run(ctx);
    // Both streams are flushed before the exit code goes back, so buffered output is not lost when
    // main returns.
    out.flush();
    err.flush();
    return rc;
}
