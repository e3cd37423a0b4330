// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli record against the hartsim program: a recording through the real port, the
// network's recording cycle and the sampler, its file checked and exported; a recording
// stopped by a signal and one killed outright.
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

using Sim = testsupport::FastHartsim;
using Result = testsupport::ProgramResult;

Result cliAlone(const QStringList &args) { return testsupport::runProgram(testsupport::orvexCliProgram(), args); }

// Samples in the file as record check counts them; -1 when it does not read.
int samplesIn(const QString &file)
{
    const Result r = cliAlone({"record", "check", file, "--json"});
    return r.exitCode == 0 ? r.json().value(QStringLiteral("samples")).toInt(-1) : -1;
}

} // namespace

class TestCliRecord : public QObject {
    Q_OBJECT
private slots:
    // The whole road: two samples a minute apart with echo curves, the recording then ended
    // by Ctrl-C, the file checked and exported.
    void twoSamplesWithEchoCurves()
    {
        Sim sim({"--device", "zr560@0"});
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("night.dat"));
        QProcess p;
        p.start(testsupport::orvexCliProgram(),
                {"record", file, "--port", sim.port, "--period", "01:00", "--echo", "--comment", "tank 1", "--json"});
        QVERIFY(p.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return samplesIn(file) >= 2; }, 180000));
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const QJsonObject done = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QCOMPARE(done.value(QStringLiteral("samples")).toInt(), 2);
        QVERIFY(done.value(QStringLiteral("stopped_by_user")).toBool());
        const Result check = cliAlone({"record", "check", file, "--json"});
        QVERIFY2(check.exitCode == 0, check.err.constData());
        const QJsonObject c = check.json();
        QCOMPARE(c.value(QStringLiteral("samples")).toInt(), 2);
        QVERIFY(c.value(QStringLiteral("configuration_blocks")).toInt() >= 1);
        QVERIFY(c.value(QStringLiteral("finished")).toBool());
        QVERIFY(c.value(QStringLiteral("checksum_checked")).toBool());
        const QString csv = dir.filePath(QStringLiteral("night.csv"));
        const QString echo = dir.filePath(QStringLiteral("echo.csv"));
        QCOMPARE(cliAlone({"record", "export", file, "--csv", csv, "--echo-csv", echo}).exitCode, 0);
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = f.readAll().trimmed().split('\n');
        QCOMPARE(rows.size(), 3); // the titles and two samples
        QVERIFY(rows.at(1).contains(",m,")); // the level with its unit
        QFile e(echo);
        QVERIFY(e.open(QIODevice::ReadOnly));
        QCOMPARE(e.readAll().trimmed().split('\n').size(), 3);
    }

    // Asked to stop (Ctrl-C, SIGTERM): the file is finished with its checksum, exit 0.
    void stoppedBySignalIsFinished_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void stoppedBySignalIsFinished()
    {
        QFETCH(int, signal);
        Sim sim({"--device", "zr560@0"});
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("stop.dat"));
        QProcess p;
        p.start(testsupport::orvexCliProgram(), {"record", file, "--port", sim.port, "--period", "01:00"});
        QVERIFY(p.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return samplesIn(file) >= 1; }, 60000));
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const Result check = cliAlone({"record", "check", file, "--json"});
        QCOMPARE(check.exitCode, 0);
        QVERIFY(check.json().value(QStringLiteral("finished")).toBool());
        QVERIFY(check.json().value(QStringLiteral("checksum_checked")).toBool());
    }

    // Killed outright: what is on disk still reads, with every finished sample and a warning.
    void killedKeepsItsSamples()
    {
        Sim sim({"--device", "zr560@0"});
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("killed.dat"));
        QProcess p;
        p.start(testsupport::orvexCliProgram(), {"record", file, "--port", sim.port, "--period", "01:00", "--echo"});
        QVERIFY(p.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return samplesIn(file) >= 1; }, 60000));
        p.kill();
        QVERIFY(p.waitForFinished(10000));
        const Result check = cliAlone({"record", "check", file});
        QVERIFY2(check.exitCode == 0, check.err.constData());
        QVERIFY2(check.out.contains("the recording was not finished"), (check.out + check.err).constData());
        QVERIFY(samplesIn(file) >= 1);
    }

    void wrongInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("slice") << QStringList{"--slice", "31"} << "--slice wants 1 to 30 minutes";
        QTest::newRow("period") << QStringList{"--period", "1h"} << "--period wants HH:MM";
        QTest::newRow("until") << QStringList{"--until", "tomorrow"} << "--until wants a date and time";
        QTest::newRow("both ends") << QStringList{"--period", "00:10", "--until", "2030-01-01 10:00"}
                                   << "give --period or --until, not both";
    }
    void wrongInput()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const Result r = cliAlone(QStringList{"record", "x.dat", "--port", "/nonexistent"} + args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(says.toUtf8()), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliRecord)
#include "tst_cli_record.moc"
