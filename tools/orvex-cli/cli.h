// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tool's verbs. Each verb file defines one CliVerb and registers it
// with a static CliVerbRegistrar, so main() finds it by name.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace cli {

// Exit codes shared by every verb: one per outcome.
enum ExitCode {
    ExitOk = 0,          // done
    ExitDeviceError = 1, // the device answered with an error (a response code, another command, too few bytes)
    ExitUsage = 2,       // wrong input
    ExitFailure = 3,     // no (readable) answer, a port or file failure
};

struct CliContext {
    QStringList args;   // the verb's own arguments (the verb name removed)
    QTextStream &out;   // standard output
    QTextStream &err;   // standard error
    bool json = false;  // --json was given anywhere on the line
};

struct CliVerb {
    const char *name;
    const char *synopsis; // one line for the overview
    const char *usage;    // the verb's own help text
    int (*run)(CliContext &ctx);
};

void registerVerb(const CliVerb &verb);
const CliVerb *findVerb(const QString &name);
QList<const CliVerb *> allVerbs();

struct CliVerbRegistrar {
    explicit CliVerbRegistrar(const CliVerb &verb) { registerVerb(verb); }
};

// Prints "orvex-cli VERB: <message>" and the verb's usage to stderr (and, with --json, the
// failure object); returns ExitUsage.
int usageError(CliContext &ctx, const CliVerb &verb, const QString &message);

// Writes one JSON object as a single line.
void printJson(CliContext &ctx, const QJsonObject &obj);

// With --json: obj with "ok": false, "error": message and "exit_code" added, as one line.
// Every way a verb fails ends in such an object.
void printFailureJson(CliContext &ctx, int exitCode, const QString &message, QJsonObject obj = {});

} // namespace cli
