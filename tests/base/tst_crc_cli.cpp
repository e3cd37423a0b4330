// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli crc, run as a program.
#include "support/programs.h"
#include "support/run_program.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Result = testsupport::ProgramResult;

Result runCli(const QStringList &args)
{
    // Every run goes through the "crc" subcommand; the test's own arguments follow it.
    return testsupport::runProgram(testsupport::orvexCliProgram(), QStringList{QStringLiteral("crc")} + args);
}

bool writeFile(const QString &name, const QByteArray &data)
{
    // True only if the file opens and every byte is written. Empty data writes 0 bytes, which
    // still counts as success.
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

// m_dir lives as long as the test object, so the files created in initTestCase stay on disk for
// every later slot.
class TestCrcCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void files();
    void unreadableFileDoesNotStopTheOthers();
    void json();
    void xmlTree();
    void wrongInput();

private:
    QTemporaryDir m_dir;
    QString m_check, m_empty, m_xml, m_xmlIndented;
};

void TestCrcCli::initTestCase()
{
    // QSKIP in initTestCase skips every slot of the class.
    if (!QFile::exists(testsupport::orvexCliProgram()))
        QSKIP("orvex-cli is not built in this tree");
    QVERIFY(m_dir.isValid());
    m_check = m_dir.filePath(QStringLiteral("check.txt"));
    m_empty = m_dir.filePath(QStringLiteral("empty.bin"));
    m_xml = m_dir.filePath(QStringLiteral("a.xml"));
    m_xmlIndented = m_dir.filePath(QStringLiteral("b.xml"));
    QVERIFY(writeFile(m_check, "123456789"));
    QVERIFY(writeFile(m_empty, QByteArray()));
    QVERIFY(writeFile(m_xml, "<r><a v=\"1\"/></r>"));
    QVERIFY(writeFile(m_xmlIndented, "<?xml version=\"1.0\"?>\n<r>\n  <a v=\"1\" />\n</r>\n"));
}

void TestCrcCli::files()
{
    const Result r = runCli({m_check, m_empty});
    QCOMPARE(r.exitCode, 0);
    // Each line holds eight hex digits, two spaces and the name, in argument order. The empty file
    // gives 00000000.
    QCOMPARE(r.out, QStringLiteral("CBF43926  %1\n00000000  %2\n").arg(m_check, m_empty).toUtf8());
    QVERIFY(r.err.isEmpty());
}

void TestCrcCli::unreadableFileDoesNotStopTheOthers()
{
    const QString missing = m_dir.filePath(QStringLiteral("missing.bin"));
    const Result r = runCli({missing, m_dir.path(), m_check});
    // Exit code 3 reports that some file could not be read, but the readable file is still printed
    // on stdout while the errors go to stderr.
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.out, QStringLiteral("CBF43926  %1\n").arg(m_check).toUtf8());
    QVERIFY(r.err.contains(QStringLiteral("cannot read \"%1\": file does not exist").arg(missing).toUtf8()));
    QVERIFY(r.err.contains(QStringLiteral("cannot read \"%1\"").arg(m_dir.path()).toUtf8()));
}

void TestCrcCli::json()
{
    const QString missing = m_dir.filePath(QStringLiteral("missing.bin"));
    // --json may follow the file names. The files array keeps one entry per name in order, and a
    // failed entry carries "error" and no "crc".
    const Result r = runCli({m_check, missing, QStringLiteral("--json")});
    QCOMPARE(r.exitCode, 3);
    const QJsonObject obj = r.json();
    QCOMPARE(obj.value(QStringLiteral("ok")).toBool(true), false);
    const QJsonArray files = obj.value(QStringLiteral("files")).toArray();
    QCOMPARE(files.size(), 2);
    QCOMPARE(files.at(0).toObject().value(QStringLiteral("crc")).toString(), QStringLiteral("CBF43926"));
    QVERIFY(!files.at(1).toObject().contains(QStringLiteral("crc")));
    QVERIFY(!files.at(1).toObject().value(QStringLiteral("error")).toString().isEmpty());
}

void TestCrcCli::xmlTree()
{
    const Result r = runCli({QStringLiteral("--xml"), m_xml, m_xmlIndented});
    QCOMPARE(r.exitCode, 0);
    // Both trees hold the value "1": the CRC-32 of the bytes 31 00.
    QCOMPARE(r.out, QStringLiteral("8784154D  %1\n8784154D  %2\n").arg(m_xml, m_xmlIndented).toUtf8());
    // Attribute values count in the order the file lists them (as its writer fed them);
    // their names take no part.
    const QString ab = m_dir.filePath(QStringLiteral("ab.xml")), ba = m_dir.filePath(QStringLiteral("ba.xml")),
                  renamed = m_dir.filePath(QStringLiteral("renamed.xml"));
    QVERIFY(writeFile(ab, "<r><a x=\"1\" y=\"2\"/></r>"));
    QVERIFY(writeFile(ba, "<r><a y=\"2\" x=\"1\"/></r>"));
    QVERIFY(writeFile(renamed, "<r><a y=\"1\" b=\"2\"/></r>"));
    const Result two = runCli({QStringLiteral("--xml"), ab, ba, renamed});
    QCOMPARE(two.exitCode, 0);
    const QList<QByteArray> lines = two.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    // ab and renamed feed the same values in the same order, 1 then 2, so they must match. ba
    // feeds 2 then 1, so it must differ.
    QCOMPARE(lines[0].left(8), QByteArray("84A314A9"));
    QVERIFY(lines[0].left(8) != lines[1].left(8));
    QCOMPARE(lines[2].left(8), lines[0].left(8));
    const Result bad = runCli({QStringLiteral("--xml"), m_check});
    // A plain text file is not XML, so it fails as unreadable input with exit code 3.
    QCOMPARE(bad.exitCode, 3);
    QVERIFY(bad.err.contains("XML error"));
}

void TestCrcCli::wrongInput()
{
    const Result none = runCli({});
    // Usage errors give exit code 2, unlike read failures, which give 3.
    QCOMPARE(none.exitCode, 2);
    QVERIFY(none.err.contains("no file given"));
    const Result opt = runCli({QStringLiteral("--fast"), m_check});
    QCOMPARE(opt.exitCode, 2);
    QVERIFY(opt.err.contains("unknown option"));
    // After "--" a name that starts with dashes is a file.
    QCOMPARE(runCli({QStringLiteral("--"), QStringLiteral("--fast")}).exitCode, 3);
}

QTEST_GUILESS_MAIN(TestCrcCli)
#include "tst_crc_cli.moc"
