// SPDX-License-Identifier: GPL-3.0-or-later
// The bash completion of orvex-cli, sourced in bash with this build's orvex-cli on the path:
// the words it offers for each verb, subcommand, option value and FILE argument.
#include "support/programs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Built at compile time from ORVEX_SOURCE_DIR, so the test reads the script from the source tree,
// not from an installed copy; initTestCase fails at once if the file is not there.
const QString kScript = QStringLiteral(ORVEX_SOURCE_DIR "/packaging/bash-completion/orvex-cli");

// What the completion offers for the last of the words (the command line typed so far),
// sorted; run in folder so that file names are its files.
QStringList offered(const QStringList &words, const QString &folder)
{
    // A fresh non-interactive bash runs for every row, so no completion state carries over from
    // one row to the next.
    QProcess bash;
    bash.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The folder of this build's orvex-cli goes in front of PATH, so any call the script makes to
    // orvex-cli finds this build before one installed elsewhere.
    env.insert(QStringLiteral("PATH"), QFileInfo(testsupport::orvexCliProgram()).absolutePath() + QLatin1Char(':')
                                           + env.value(QStringLiteral("PATH")));
    bash.setProcessEnvironment(env);
    // Inside bash, $0 is "_" and $1 the script; after sourcing, shift leaves only the words in
    // "$@". COMP_CWORD is the index of the last word: for the words orvex-cli, settings and "" it
    // is 2, so the empty word is the one completed. _orvex_cli is then called as bash would call
    // it, and COMPREPLY is printed one entry per line.
    bash.start(QStringLiteral("bash"),
               QStringList{QStringLiteral("--norc"), QStringLiteral("-c"),
                           QStringLiteral("source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _orvex_cli; "
                                          "printf '%s\\n' \"${COMPREPLY[@]}\""),
                           QStringLiteral("_"), kScript}
                   + words);
    // After 60 s the result is a single entry that no row expects, so the row fails with that text
    // in its message instead of hanging.
    if (!bash.waitForFinished(60000))
        return {QStringLiteral("<bash did not finish>")};
    // SkipEmptyParts drops the final newline. It also drops the single empty line printf prints
    // when COMPREPLY is empty, so an empty reply becomes an empty list.
    QStringList out = QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    out.sort();
    return out;
}

} // namespace

class TestBashCompletion : public QObject {
    Q_OBJECT
private:
    // Made once for the whole test case; its three files and one folder are the names the FILE
    // rows expect to be offered.
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
            QSKIP("bash is not installed");
        QVERIFY(QFile::exists(kScript));
        // The names are chosen so that prefixes separate them: "t" matches all three files, "tr"
        // only trend.csv.
        for (const char *name : {"tank.par", "tank.csv", "trend.csv"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A folder, so the FILE rows can check that folders are offered as well as files.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("old")));
    }

    void words_data()
    {
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<QStringList>("expected"); // every one of these is offered
        QTest::addColumn<QStringList>("absent");   // none of these is
        // The line is split on single spaces keeping empty parts, so a trailing space makes an
        // empty last word, which is the word being completed. The expected and absent lists drop
        // empty parts, so "" means none.
        const auto row = [](const char *name, const char *line, const char *expected, const char *absent = "") {
            QTest::newRow(name) << QString::fromLatin1(line).split(QLatin1Char(' '))
                                << QString::fromLatin1(expected).split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                << QString::fromLatin1(absent).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        };
        row("verbs", "orvex-cli ", "help settings vmt echo params poll read write crc", "save");
        row("settings", "orvex-cli settings ", "read write save load", "--port");
        row("vmt", "orvex-cli vmt ", "read write save load check");
        row("echo", "orvex-cli echo ", "read");
        row("params", "orvex-cli params ", "show export check");
        row("settings save --format", "orvex-cli settings save x.par --format ", "par xml csv txt");
        row("params --device", "orvex-cli params show --device ", "zr560 generic");
        row("echo --gain", "orvex-cli echo read --gain ", "0 1 2 3", "4");
        row("loop current", "orvex-cli write address 3 --loop-current ", "on off");
        row("settings save FILE", "orvex-cli settings save ", "tank.par tank.csv trend.csv old");
        row("settings load FILE", "orvex-cli settings load t", "tank.par tank.csv trend.csv");
        row("vmt check FILE", "orvex-cli vmt check ", "tank.par old");
        row("params export FILE", "orvex-cli params export ", "tank.par");
        row("crc FILE after an option", "orvex-cli crc --xml ", "tank.par trend.csv");
        row("poll --csv FILE", "orvex-cli poll --csv tr", "trend.csv", "tank.par");
        row("echo --svg FILE", "orvex-cli echo read --svg ", "tank.csv");
        // With nothing expected, words() also requires the reply itself to be empty, so offering
        // files here would fail.
        row("no files for P=VALUE", "orvex-cli settings write ", "", "tank.par --port");
        row("read's WHAT", "orvex-cli read ", "tag status pv", "tank.par");
        row("options of one subcommand", "orvex-cli settings load x.par --", "--apply --items --decimal --json",
            "--checksum --format --csv");
        row("options after the FILE", "orvex-cli vmt check x.lin ", "--decimal --list --json", "tank.par");
        row("poll options", "orvex-cli poll --", "--csv --iso-time --port");
        row("help VERB", "orvex-cli help ", "settings vmt", "help");
    }
    void words()
    {
        QFETCH(QStringList, line);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);
        const QStringList got = offered(line, dir.path());
        for (const QString &w : expected)
            QVERIFY2(got.contains(w), qPrintable(QStringLiteral("%1 not in: %2").arg(w, got.join(QLatin1Char(' ')))));
        for (const QString &w : absent)
            QVERIFY2(!got.contains(w), qPrintable(QStringLiteral("%1 in: %2").arg(w, got.join(QLatin1Char(' ')))));
        // An empty expected list would pass whatever is offered, so in that case the reply must be
        // empty.
        if (expected.isEmpty())
            QVERIFY2(got.isEmpty(), qPrintable(got.join(QLatin1Char(' '))));
    }
};

QTEST_GUILESS_MAIN(TestBashCompletion)
#include "tst_bash_completion.moc"
