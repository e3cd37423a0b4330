// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli crc: the CRC-32 of files as the program's files store it; with --xml the tree
// CRC of XML files as a reader checks it (elements and attributes in document order).
#include "cli.h"

#include "base/crc_generator.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

using namespace orvex;

namespace {

int runCrc(cli::CliContext &ctx);

const cli::CliVerb verb{"crc", "print the CRC-32 of files",
                        "orvex-cli crc [--xml] FILE... [--json]\n"
                        "  One line per file: eight hex digits and the file name. A file that cannot be\n"
                        "  read is reported on stderr, the others are still printed, and the exit code is 3.\n"
                        "  --xml: the tree CRC of XML files instead of the CRC of their bytes.",
                        runCrc};

int runCrc(cli::CliContext &ctx)
{
    bool xml = false;
    QStringList files;
    // A lone "--" ends option parsing, so "crc -- --xml" reads a file named "--xml".
    bool optionsDone = false;
    for (const QString &a : ctx.args) {
        if (!optionsDone && a == QLatin1String("--")) {
            optionsDone = true;
        } else if (!optionsDone && a == QLatin1String("--xml")) {
            xml = true;
        } else if (!optionsDone && a.startsWith(QLatin1String("--"))) {
            // An unknown option before "--" stops the whole run before any file is read.
            return cli::usageError(ctx, verb, QStringLiteral("unknown option \"%1\"").arg(a));
        } else {
            files << a;
        }
    }
    if (files.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("no file given"));

    TCRC_Generator gen;
    QJsonArray results;
    bool allOk = true;
    for (const QString &name : files) {
        TCRCResult r;
        const QFileInfo info(name);
        // Only a path that exists but is not a regular file is refused here. A missing path goes
        // on to the reader, which reports it in its own words.
        if (info.exists() && !info.isFile()) {
            // A device or a pipe may never end (/dev/zero): only regular files are read.
            r.ErrorText = QStringLiteral("not a regular file");
        } else if (xml) {
            QFile file(name);
            // Existence is tested first so a missing file gets a plain message rather than the
            // open error.
            if (!file.exists())
                r.ErrorText = QStringLiteral("file does not exist");
            else if (!file.open(QIODevice::ReadOnly))
                r.ErrorText = file.errorString();
            else
                r = gen.XmlTextCRC32(&file);
        } else {
            r = gen.FileCRC32(name);
        }
        // Each file gets an entry, with either "crc" or "error", so the JSON list keeps the order
        // and count of the arguments.
        QJsonObject entry{{QStringLiteral("file"), name}};
        if (r.Ok) {
            entry.insert(QStringLiteral("crc"), TCRC_Generator::LongwordToHex(r.CRC));
            if (!ctx.json)
                ctx.out << TCRC_Generator::LongwordToHex(r.CRC) << "  " << name << "\n";
        } else {
            allOk = false;
            entry.insert(QStringLiteral("error"), r.ErrorText);
            // Stdout is flushed before stderr is written so that, on a shared terminal, the lines
            // come out in file order.
            ctx.out.flush();
            ctx.err << "orvex-cli crc: cannot read \"" << name << "\": " << r.ErrorText << "\n";
            ctx.err.flush();
        }
        results.append(entry);
    }
    if (ctx.json) {
        QJsonObject o{{QStringLiteral("files"), results}, {QStringLiteral("ok"), allOk}};
        // On failure the JSON also carries an error text and the exit code, while the entries of
        // the readable files stay in it.
        if (!allOk) {
            o.insert(QStringLiteral("error"), QStringLiteral("a file could not be read"));
            o.insert(QStringLiteral("exit_code"), cli::ExitFailure);
        }
        cli::printJson(ctx, o);
    }
    // The exit code is decided only after every file was tried, so one bad file still lets the
    // rest be printed.
    return allOk ? cli::ExitOk : cli::ExitFailure;
}

const cli::CliVerbRegistrar reg(verb);

} // namespace
