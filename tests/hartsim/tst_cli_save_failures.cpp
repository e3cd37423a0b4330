// SPDX-License-Identifier: GPL-3.0-or-later
// The orvex-cli verbs that write files, against a disk that refuses bytes: the program runs
// under a file-size limit (EFBIG), or writes to a full small file system (ENOSPC). Each verb
// must exit 3 with the cause in its message and leave the old file byte for byte.
#include "support/disk_limits.h"
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

using Sim = testsupport::FastHartsim;
using Result = testsupport::ProgramResult;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList withPort(QStringList args, const Sim *sim)
{
    if (sim)
        args << "--port" << sim->port;
    return args;
}

// The old archive and whole lines after it: polling keeps the passes the disk took before
// it refused one, never a part of a line.
bool oldAndWholeLines(const QByteArray &now, const QByteArray &old)
{
    if (!now.startsWith(old))
        return false;
    const QList<QByteArray> lines = now.mid(old.size()).split('\n');
    if (!lines.last().isEmpty())
        return false;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (!lines.at(i).endsWith('\r'))
            return false;
    return true;
}

} // namespace

class TestCliSaveFailures : public QObject {
    Q_OBJECT
private slots:
    void refusedSave_data();
    void refusedSave();
};

void TestCliSaveFailures::refusedSave_data()
{
    QTest::addColumn<QStringList>("args");  // FILE stands for the file written
    QTest::addColumn<QString>("name");      // the file's name
    QTest::addColumn<int>("points");        // -1: no device; else a simulated ZR560 with a table of so many points
    QTest::addColumn<bool>("appends");      // the old file is an earlier run's, added to
    QTest::addColumn<QString>("disk");

    const QStringList comma{"--decimal", ",", "--list", ";"};
    struct Row {
        const char *label;
        QStringList args;
        const char *name;
        int points;
        bool appends;
    };
    // Every new file is longer than the limit leaves room for (the table files: twenty points).
    const Row rows[] = {
        {"settings save par", {"settings", "save", "FILE", "--checksum"}, "zr.par", 2, false},
        {"settings save xml", {"settings", "save", "FILE"}, "zr.xml", 2, false},
        {"settings save csv", QStringList{"settings", "save", "FILE"} + comma, "zr.csv", 2, false},
        {"settings save txt", QStringList{"settings", "save", "FILE"} + comma, "zr.txt", 2, false},
        {"vmt save lin", {"vmt", "save", "FILE"}, "tank.lin", 20, false},
        {"vmt save csv", QStringList{"vmt", "save", "FILE"} + comma, "tank.csv", 20, false},
        {"echo read csv", {"echo", "read", "--csv", "FILE"}, "curve.csv", 0, false},
        {"echo read svg", {"echo", "read", "--svg", "FILE"}, "curve.svg", 0, false},
        {"poll csv", {"poll", "--address", "0", "--count", "100", "--csv", "FILE"}, "trend.csv", 0, true},
        {"params export", {"params", "export", "FILE"}, "list.xml", -1, false},
    };
    for (const char *disk : {"size limit", "full disk"})
        for (const Row &r : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(r.label), QLatin1String(disk))))
                << r.args << QString::fromLatin1(r.name) << r.points << r.appends << QString::fromLatin1(disk);
}

void TestCliSaveFailures::refusedSave()
{
    QFETCH(QStringList, args);
    QFETCH(QString, name);
    QFETCH(int, points);
    QFETCH(bool, appends);
    QFETCH(QString, disk);
    const bool full = disk == QLatin1String("full disk");

    std::unique_ptr<testsupport::SmallDisk> small;
    if (full) {
        small = std::make_unique<testsupport::SmallDisk>();
        if (small->path.isEmpty())
            QSKIP(qPrintable(small->why));
    }
    QTemporaryDir tmp;
    const QString folder = full ? small->path : tmp.path();
    const QString path = folder + QLatin1Char('/') + name;
    args.replaceInStrings(QStringLiteral("FILE"), path);

    std::unique_ptr<Sim> sim;
    if (points >= 0) {
        sim = std::make_unique<Sim>(QStringList{"--device", "zr560@0"});
        QVERIFY(!sim->port.isEmpty());
    }
    if (points > 0) {
        QStringList table{"vmt", "write"};
        for (int i = 1; i <= points; ++i)
            table << QStringLiteral("%1:%2").arg(i).arg(i * 125.5);
        QCOMPARE(testsupport::runProgram(testsupport::orvexCliProgram(), withPort(table, sim.get())).exitCode, 0);
    }
    if (appends) {
        // An archive of an earlier run, which this run adds to.
        QStringList once = args;
        once[once.indexOf(QStringLiteral("--count")) + 1] = QStringLiteral("1");
        const Result first = testsupport::runProgram(testsupport::orvexCliProgram(), withPort(once, sim.get()), 60000);
        QVERIFY2(first.exitCode == 0, first.err.constData());
    } else {
        QVERIFY(writeFile(path, "old contents\r\n"));
    }
    const QByteArray old = readAll(path);

    Result r;
    if (full) {
        QVERIFY(small->fill());
        r = testsupport::runProgram(testsupport::orvexCliProgram(), withPort(args, sim.get()), 120000);
    } else {
        // Room for the serial port's lock file, not for the new file.
        r = testsupport::runProgram(testsupport::orvexCliProgram(), withPort(args, sim.get()), 120000,
                                    testsupport::fileSizeLimitInChild(old.size() + 256));
    }
    const QByteArray context = r.out + "\n--\n" + r.err;
    QVERIFY2(r.exitCode == 3, context.constData());
    // Polling looks at the free space before it writes, and says so in its own words.
    const QString cause = full && appends ? QStringLiteral("not enough free disk space")
                                          : QString::fromLocal8Bit(std::strerror(full ? ENOSPC : EFBIG));
    QVERIFY2(QString::fromUtf8(r.err).contains(cause), context.constData());
    if (appends)
        QVERIFY(oldAndWholeLines(readAll(path), old));
    else
        QCOMPARE(readAll(path), old);
    QStringList left = QDir(folder).entryList(QDir::Files);
    left.removeAll(QStringLiteral("filler"));
    QCOMPARE(left, QStringList{name});
}

QTEST_GUILESS_MAIN(TestCliSaveFailures)
#include "tst_cli_save_failures.moc"
