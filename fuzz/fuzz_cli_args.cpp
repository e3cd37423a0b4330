// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli's argument parsing: any words to any verb. The input is split at zero bytes
// into words; the first chooses the verb. Every path a verb would open is replaced by one
// that does not exist (and files are never named to the verbs that read them), so the
// verbs parse everything, check everything, and stop at the port. The exit code is always
// one of the four, and a wrong-input exit says something.
#include "cli.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdint>
#include <cstdlib>

namespace {

const char *const kVerbs[] = {"send", "identify", "read", "write", "detect", "poll", "tags",
                              "decode", "convert", "units", "version"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_cli_args";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    if (size < 1 || size > 4096)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QStringList words;
    for (const QByteArray &w : bytes.split('\0'))
        words << QString::fromUtf8(w);
    const char *verbName = kVerbs[data[0] % (sizeof kVerbs / sizeof kVerbs[0])];
    const cli::CliVerb *verb = cli::findVerb(QString::fromLatin1(verbName));
    if (!verb)
        std::abort();
    // No real port, no file: a path after an option that takes one goes nowhere.
    const QString nowhere = QStringLiteral("/nonexistent/orvex-fuzz/port");
    for (int i = 0; i + 1 < words.size(); ++i)
        if (words[i] == QLatin1String("--port") || words[i] == QLatin1String("--csv"))
            words[i + 1] = nowhere;
    bool json = words.removeAll(QStringLiteral("--json")) > 0;
    if (words.contains(QStringLiteral("--help")) || words.contains(QStringLiteral("-h")))
        return 0;
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    cli::CliContext ctx{words, out, err, json};
    const int rc = verb->run(ctx);
    out.flush();
    err.flush();
    if (rc < cli::ExitOk || rc > cli::ExitFailure)
        std::abort();
    if (rc == cli::ExitUsage && errText.isEmpty())
        std::abort();
    if (json && rc != cli::ExitOk && outText.isEmpty())
        std::abort(); // every outcome gives a JSON object
    return 0;
}
