// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli record check and record export on files the writer made: a finished file, an
// unfinished one, refused ones and wrong input, each with its exit code.
#include "record_rig.h"

#include "recording/record_file_writer.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace orvex;
using namespace recrig;
using testsupport::runProgram;

namespace {

// Fixed start, so the CSV rows can expect 22:15:00 and then one minute more per sample.
const QDateTime kStart(QDate(2026, 5, 4), QTime(22, 15, 0));

// paramsChanged is set once, before the first sample, and checkFinishedFile expects one
// configuration block from three samples; with finish false the writer is closed without Finish,
// leaving an unfinished file.
bool makeFile(const QString &path, int samples, bool finish)
{
    FakeDevice dev;
    TRecordFileWriter w;
    w.SetSyncEachWrite(false);
    if (!w.Open(path, true) || !w.WriteHeader(TestHeader(kStart)))
        return false;
    dev.paramsChanged = kStart;
    for (int i = 0; i < samples; ++i) {
        dev.SetSample(i);
        if (!w.AddSample(kStart.addSecs(60 * i), dev.Source(), true))
            return false;
    }
    if (finish)
        return w.Finish();
    w.Close();
    return true;
}

} // namespace

// Each test runs the command line program as its own process and checks its exit code, its
// standard output or error text, or its JSON.
class TestCliRecord : public QObject {
    Q_OBJECT
private slots:
    // The directory is a member, so every test in this object shares it and files are told apart
    // by name.
    void init() { QVERIFY(m_dir.isValid()); }
    void checkFinishedFile();
    void checkUnfinishedFile();
    void exportRows();
    void refusedAndWrongInput_data();
    void refusedAndWrongInput();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestCliRecord::checkFinishedFile()
{
    const QString file = path(QStringLiteral("night.dat"));
    QVERIFY(makeFile(file, 3, true));
    auto r = runProgram(testsupport::orvexCliProgram(), {QStringLiteral("record"), QStringLiteral("check"), file});
    QCOMPARE(r.exitCode, 0);
    // The text output gives each count next to the header's own count.
    QVERIFY(r.out.contains("samples: 3 (header: 3)\n"));
    QVERIFY(r.out.contains("configuration blocks: 1 (header: 1)\n"));
    QVERIFY(r.out.contains(" ok\n"));
    QVERIFY(r.err.isEmpty());
    r = runProgram(testsupport::orvexCliProgram(), {QStringLiteral("record"), QStringLiteral("check"), file, QStringLiteral("--json")});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = r.json();
    QCOMPARE(o.value(QStringLiteral("samples")).toInt(), 3);
    QCOMPARE(o.value(QStringLiteral("checksum_checked")).toBool(), true);
    QCOMPARE(o.value(QStringLiteral("echo_curves")).toBool(), true);
    QCOMPARE(o.value(QStringLiteral("tag")).toString(), QStringLiteral("TANK-7"));
}

// A file closed without Finish still checks with exit code 0, reporting its two samples, finished
// false and exactly one warning.
void TestCliRecord::checkUnfinishedFile()
{
    const QString file = path(QStringLiteral("killed.dat"));
    QVERIFY(makeFile(file, 2, false));
    const auto r = runProgram(testsupport::orvexCliProgram(),
                              {QStringLiteral("record"), QStringLiteral("check"), file, QStringLiteral("--json")});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = r.json();
    QCOMPARE(o.value(QStringLiteral("samples")).toInt(), 2);
    QCOMPARE(o.value(QStringLiteral("finished")).toBool(), false);
    QCOMPARE(o.value(QStringLiteral("warnings")).toArray().size(), 1);
}

void TestCliRecord::exportRows()
{
    const QString file = path(QStringLiteral("export.dat"));
    QVERIFY(makeFile(file, 3, true));
    const QString csv = path(QStringLiteral("out.csv")), echo = path(QStringLiteral("echo.csv"));
    const auto r = runProgram(testsupport::orvexCliProgram(), {QStringLiteral("record"), QStringLiteral("export"), file,
                                                               QStringLiteral("--csv"), csv, QStringLiteral("--echo-csv"), echo});
    QCOMPARE(r.exitCode, 0);
    const QList<QByteArray> lines = ReadAll(csv).split('\n');
    // Splitting on the newline leaves an empty last element after the trailing one: 1 + 3 + 1 = 5.
    QCOMPARE(lines.size(), 5); // header, three rows, the empty end
    QVERIFY(lines.at(0).startsWith("Date,Time,PV,PV unit,"));
    QVERIFY(lines.at(0).contains(",Hardware error,"));
    // PV is 1.25 + 0.01 n, so sample 0 gives 1.25 and sample 1, one minute later, 1.26.
    QVERIFY(lines.at(1).startsWith("2026-05-04,22:15:00,1.25,"));
    QVERIFY(lines.at(1).contains(",yes,"));
    QVERIFY(lines.at(2).startsWith("2026-05-04,22:16:00,1.26,"));
    QVERIFY(lines.at(2).contains(",no,EEPROM Error,"));
    const QList<QByteArray> curves = ReadAll(echo).split('\n');
    QCOMPARE(curves.size(), 5);
    // 3 + 8 × 20 = 163 fields, 8 being FakeDevice's default echoBlocks.
    QCOMPARE(curves.at(1).split(',').size(), 3 + 8 * 20);
}

// Content "good" or "tamper" builds a real two-sample file, empty content leaves no file, and
// other text is written as is; the rows expect 1 for refused content, 2 for wrong usage and 3 for
// file errors.
void TestCliRecord::refusedAndWrongInput_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("checksum") << "tamper" << QStringList{"check"} << 1 << "Files CRC checksum error!";
    QTest::newRow("not a record file") << "<?xml version=\"1.0\"?>\n<Other/>\n" << QStringList{"check"} << 1
                                       << "The file format is unknown!";
    QTest::newRow("missing file") << "" << QStringList{"check"} << 3 << "does not exist";
    QTest::newRow("no subcommand") << "good" << QStringList{} << 2 << "no file or subcommand";
    QTest::newRow("export without csv") << "good" << QStringList{"export"} << 2 << "export needs --csv OUT";
    // The output path lies in a directory that does not exist, so the export cannot create it.
    QTest::newRow("csv not writable") << "good" << QStringList{"export", "--csv", "/nonexistent/dir/x.csv"} << 3
                                      << "cannot write";
}

// The first args entry is the subcommand and the file goes right after it; with no args the
// command is just record, with no file at all.
void TestCliRecord::refusedAndWrongInput()
{
    QFETCH(QString, content);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const QString file = path(QStringLiteral("x.dat"));
    // Every row uses the same name, so the previous row's file is removed first.
    QFile::remove(file);
    if (content == QLatin1String("good") || content == QLatin1String("tamper")) {
        QVERIFY(makeFile(file, 2, true));
        if (content == QLatin1String("tamper")) {
            QByteArray b = ReadAll(file);
            // Changing only the tag keeps the XML valid, so the refusal comes from the checksum
            // alone.
            b.replace("<Tag>TANK-7<", "<Tag>TANK-1<");
            QVERIFY(WriteAll(file, b));
        }
    } else if (!content.isEmpty()) {
        QVERIFY(WriteAll(file, content.toUtf8()));
    }
    QStringList full{QStringLiteral("record")};
    if (!args.isEmpty()) {
        full << args.first() << file << args.mid(1);
    }
    const auto r = runProgram(testsupport::orvexCliProgram(), full);
    QCOMPARE(r.exitCode, exitCode);
    // The error text is printed when the expected message is missing.
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
}

QTEST_GUILESS_MAIN(TestCliRecord)
#include "tst_cli_record.moc"
