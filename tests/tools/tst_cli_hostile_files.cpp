// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli's file readers given files that are not what they claim: each is refused with
// a message naming the reason and exit 3, at once, without reading it whole or blocking.
#include "support/programs.h"
#include "support/run_program.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Well-formed XML nested as deep as the argument: all the opening tags first, then all the closing
// ones.
QByteArray nested(int depth)
{
    QByteArray xml = "<?xml version=\"1.0\"?>";
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    return xml;
}

} // namespace

class TestCliHostileFiles : public QObject {
    Q_OBJECT
private slots:
    void refused_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("says");
        // The same six cases run for both verbs that read files, each through its check
        // subcommand.
        for (const char *verb : {"params", "vmt"}) {
            const QString v = QString::fromLatin1(verb);
            // Opening a FIFO for reading blocks until a writer comes, so a reader that opened it
            // would wait. The .csv and .dat names show the refusal does not depend on the
            // extension.
            QTest::addRow("%s: fifo", verb) << v << "fifo" << "f.csv" << "not a regular file";
            QTest::addRow("%s: fifo of no known kind", verb) << v << "fifo" << "f.dat" << "not a regular file";
            // A folder with an XML name must be reported as a folder.
            QTest::addRow("%s: folder", verb) << v << "folder" << "d.xml" << "folder";
            QTest::addRow("%s: 5 MB of text", verb) << v << "large" << "big.csv" << "too large";
            // 1000000 bytes that are all line ends; this must still be refused as too large.
            QTest::addRow("%s: a million short lines", verb) << v << "lines" << "lines.csv" << "too large";
            QTest::addRow("%s: 100000 levels of XML", verb) << v << "deep" << "deep.xml" << "nested deeper";
        }
    }
    void refused()
    {
        QFETCH(QString, verb);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (kind == QLatin1String("fifo")) {
            // mkfifo returns 0 on success; nothing in the test ever writes to the FIFO.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("large"))
                QVERIFY(f.write(QByteArray(5 * 1024 * 1024, 'x')) > 0);
            else if (kind == QLatin1String("lines"))
                QVERIFY(f.write(QByteArray(1000000, '\n')) > 0);
            else
                QVERIFY(f.write(nested(100000)) > 0);
        }
        // The verb's check subcommand with the path as its only file; exit code 3 and the reason
        // on stderr are what is judged.
        const testsupport::ProgramResult r =
            testsupport::runProgram(testsupport::orvexCliProgram(), {verb, QStringLiteral("check"), path});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains(says.toUtf8()), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliHostileFiles)
#include "tst_cli_hostile_files.moc"
