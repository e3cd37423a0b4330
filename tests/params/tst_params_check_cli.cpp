// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli params check, run as a program: a saved parameter file's format, checksum and
// items without a device, and the faults it reports.
#include "params/param_holder.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "params/param_save_loader.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace orvex;

namespace {

using Result = testsupport::ProgramResult;

// Runs the orvex-cli program named by the support code with these arguments and hands back its
// result, whose out, err and exitCode the tests read.
Result runCli(const QStringList &args) { return testsupport::runProgram(testsupport::orvexCliProgram(), args); }

// Parses the program's standard output as one JSON object after trimming the trailing newline;
// output that is not a JSON object gives an empty object, so the later value checks fail instead
// of crashing.
QJsonObject json(const Result &r) { return QJsonDocument::fromJson(r.out.trimmed()).object(); }

// Saves a three-item list in the format of the name's extension.
void save(const QString &path, bool crc, QChar decimal = QLatin1Char(','))
{
    // The holder owns the item list the saver writes, and items are added through the reference
    // that Parameters() returns.
    TParameterHolder h;
    TParameterItems &items = h.Parameters();
    // The middle value is saved as an integer item and the other two as single items, so formats()
    // can read back 1.5189 and 0.1 at items 0 and 2 and the number 2 at item 1.
    const float values[] = {1.5189f, 25, 0.1f};
    for (int i = 0; i < 3; ++i) {
        TParameterItem *it = items.AddUsed();
        // IDs start at 1, so the items become P01 to P03, as the lines in textOutput expect.
        it->SetParameterNumberID(i + 1);
        it->SetValueType(i == 1 ? t_pvalue_integer : t_pvalue_single);
        it->SetValue(values[i]);
    }
    TMyLocalSettingsInfo ls;
    ls.SetLocalSettingsMode(LSMode_Manual);
    // The list separator is ';' when the decimal mark is ',' and ',' otherwise, so the two never
    // clash; the tests pass the same pair to the program as --decimal and --list.
    ls.SetNumberSeparators(decimal, decimal == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(','));
    TParameterSaveAndLoader l;
    l.SetLocalSettings(&ls);
    l.SetSaveLoadParameterHolder(&h);
    l.SaveAndLoadSettings().SetSavedModeSettings(SL_All_param);
    // The CRC flag decides whether a checksum is written, and the check command reports that as ok
    // or none.
    l.SaveAndLoadSettings().SetCRCCheckSumOn(crc);
    // The save must report all three items written; the second argument lets it replace an
    // existing file.
    QCOMPARE(l.SaveToFile(path, true), 3);
}

} // namespace

// Each slot starts orvex-cli as a separate process on a file made by save() or written by hand,
// then checks the exit code and the text or JSON output.
class TestParamsCheckCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void formats_data();
    void formats();
    void changedValue();
    void textOutput();
    void unreadable_data();
    void unreadable();
};

void TestParamsCheckCli::initTestCase()
{
    // Skips the whole class when the program is not built, so that every row does not fail one by
    // one.
    if (!QFile::exists(testsupport::orvexCliProgram()))
        QSKIP("orvex-cli is not built in this tree");
}

void TestParamsCheckCli::formats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("checksum");
    QTest::newRow("par with checksum") << "a.par" << true << "parameter file" << "ok";
    QTest::newRow("par without") << "a.par" << false << "parameter file" << "none";
    QTest::newRow("xml") << "a.xml" << true << "plain XML" << "ok";
    QTest::newRow("csv") << "a.csv" << false << "table" << "none";
    QTest::newRow("txt") << "a.txt" << false << "text" << "none";
}

void TestParamsCheckCli::formats()
{
    QFETCH(QString, name);
    QFETCH(bool, crc);
    QFETCH(QString, format);
    QFETCH(QString, checksum);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    save(path, crc);
    // These separators match the defaults in save(), which the csv and txt rows need in order to
    // read the values back.
    const Result r = runCli({"params", "check", path, "--decimal", ",", "--list", ";", "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = json(r);
    QCOMPARE(o.value(QStringLiteral("ok")).toBool(), true);
    QCOMPARE(o.value(QStringLiteral("format")).toString(), format);
    QCOMPARE(o.value(QStringLiteral("checksum")).toString(), checksum);
    QCOMPARE(o.value(QStringLiteral("count")).toInt(), 3);
    const QJsonArray items = o.value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), 3);
    // QCOMPARE on doubles compares fuzzily, so the single value, widened to double in the JSON,
    // still matches 1.5189.
    QCOMPARE(items.at(0).toObject().value(QStringLiteral("value")).toDouble(), 1.5189);
    QCOMPARE(items.at(2).toObject().value(QStringLiteral("value")).toDouble(), 0.1);
    QCOMPARE(items.at(1).toObject().value(QStringLiteral("number")).toInt(), 2);
}

void TestParamsCheckCli::changedValue()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.par"));
    save(path, true);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray doc = f.readAll();
    f.close();
    // Changes the integer item's stored value without updating the checksum; the check must then
    // report the checksum as differing, exit with 3 and list only code -1000, yet still count all
    // three items.
    doc.replace("Value=\"25\"", "Value=\"26\"");
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(doc);
    f.close();
    // No separators are passed here, because the .par file is read without them.
    const Result r = runCli({"params", "check", path, "--json"});
    QCOMPARE(r.exitCode, 3);
    const QJsonObject o = json(r);
    QCOMPARE(o.value(QStringLiteral("checksum")).toString(), QStringLiteral("differs"));
    QCOMPARE(o.value(QStringLiteral("codes")).toArray(), QJsonArray{-1000});
    QCOMPARE(o.value(QStringLiteral("count")).toInt(), 3);
}

void TestParamsCheckCli::textOutput()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    // Saves with '.' as the decimal mark and ',' as the list separator, and passes the same pair
    // to the program below.
    save(path, false, QLatin1Char('.'));
    const Result r = runCli({"params", "check", path, "--decimal", ".", "--list", ","});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("format: text\n"), r.out.constData());
    // The lines are matched byte for byte, so any change to the wording or the column spacing of
    // the plain output breaks these checks.
    QVERIFY(r.out.contains("device: manufacturer 151, type 0 (TypeID=0)\n"));
    QVERIFY(r.out.contains("announced: 3\nitems: 3\n"));
    // Only the two single items are checked; the integer P02 is not.
    QVERIFY(r.out.contains("P01   single   1.5189\n"));
    QVERIFY(r.out.contains("P03   single   0.1\n"));
}

// Each row gives a file name, its bytes and the one code the JSON must list; an empty name writes
// no file, so the program gets a path that does not exist.
void TestParamsCheckCli::unreadable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("code");
    QTest::newRow("missing") << "" << QByteArray() << -1;
    QTest::newRow("unknown") << "a.bin" << QByteArray("words") << -201;
    QTest::newRow("broken xml") << "a.par" << QByteArray("<Parameter_Settings_File>") << -2;
    QTest::newRow("csv header") << "a.csv" << QByteArray("a;b;c\r\n") << -3;
    // The header names here are split by ',' while the data line uses ';' and a ',' decimal, so
    // the default separators cannot read the file.
    QTest::newRow("csv of other separators")
        << "b.csv" << QByteArray("Parameter Identification Number,Parameter Type,Parameter Value\r\nP05;0;1,5\r\n") << -14;
}

void TestParamsCheckCli::unreadable()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    QTemporaryDir dir;
    // In the missing row none.par is never created.
    QString path = dir.filePath(name.isEmpty() ? QStringLiteral("none.par") : name);
    if (!name.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const Result r = runCli({"params", "check", path, "--json"});
    QCOMPARE(r.exitCode, 3);
    const QJsonObject o = json(r);
    QCOMPARE(o.value(QStringLiteral("ok")).toBool(), false);
    QCOMPARE(o.value(QStringLiteral("codes")).toArray(), QJsonArray{code});
    // A text file that does not read names the options for other separators.
    const bool text = name.endsWith(QLatin1String(".csv"));
    QCOMPARE(o.value(QStringLiteral("hint")).toString().contains(QLatin1String("--decimal and --list")), text);
    if (text) {
        const Result plain = runCli({"params", "check", path});
        QVERIFY2(plain.err.contains("loads with --decimal and --list"), plain.err.constData());
    }
    // Leaving out the file is a usage error with exit code 2, kept apart from code 3 for a file
    // that does not load; every row checks it again.
    const Result usage = runCli({"params", "check"});
    QCOMPARE(usage.exitCode, 2);
}

QTEST_GUILESS_MAIN(TestParamsCheckCli)
#include "tst_params_check_cli.moc"
