// SPDX-License-Identifier: GPL-3.0-or-later
// The verb registry and the output helpers every verb shares.
#include "cli.h"

#include <QJsonDocument>
#include <map>

namespace cli {

namespace {
std::map<QString, CliVerb> &registry()
{
    // Function-local, so it exists before the first CliVerbRegistrar runs, whatever order the verb
    // files are initialised in.
    static std::map<QString, CliVerb> verbs;
    return verbs;
}
} // namespace

// A second verb of the same name overwrites the first.
void registerVerb(const CliVerb &verb) { registry()[QString::fromLatin1(verb.name)] = verb; }

const CliVerb *findVerb(const QString &name)
{
    auto it = registry().find(name);
    // The pointer stays valid across later registrations, because std::map never moves its
    // elements.
    return it == registry().end() ? nullptr : &it->second;
}

QList<const CliVerb *> allVerbs()
{
    QList<const CliVerb *> list;
    // std::map keeps its keys sorted, so verbs come back in name order, not in registration order.
    for (const auto &[name, verb] : registry())
        list.append(&verb);
    return list;
}

int usageError(CliContext &ctx, const CliVerb &verb, const QString &message)
{
    ctx.err << "orvex-cli " << verb.name << ": " << message << "\n";
    ctx.err << "usage: " << verb.usage << "\n";
    ctx.err.flush();
    // The human-readable text goes to stderr; the JSON object, written only with --json, goes to
    // stdout.
    printFailureJson(ctx, ExitUsage, message);
    return ExitUsage;
}

void printJson(CliContext &ctx, const QJsonObject &obj)
{
    ctx.out << QJsonDocument(obj).toJson(QJsonDocument::Compact) << "\n";
    ctx.out.flush();
}

void printFailureJson(CliContext &ctx, int exitCode, const QString &message, QJsonObject obj)
{
    if (!ctx.json)
        return;
    // These keys overwrite any of the same name that the caller put in obj.
    obj.insert(QStringLiteral("ok"), false);
    obj.insert(QStringLiteral("error"), message);
    obj.insert(QStringLiteral("exit_code"), exitCode);
    printJson(ctx, obj);
}

} // namespace cli
