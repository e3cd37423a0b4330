// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli params, run as a program: the table and JSON of the built-in lists, the
// exported document, and wrong input.
#include "params/param_holder.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace orvex;

namespace {

using Result = testsupport::ProgramResult;

// Runs orvex-cli with these arguments and returns its result.
Result runCli(const QStringList &args) { return testsupport::runProgram(testsupport::orvexCliProgram(), args); }

// Returns the entry of the parameters array whose number field equals number, or an empty object
// when none does, so a missing parameter shows up as failed field comparisons.
QJsonObject parameter(const QJsonObject &obj, int number)
{
    for (const QJsonValue &v : obj.value(QStringLiteral("parameters")).toArray()) {
        if (v.toObject().value(QStringLiteral("number")).toInt() == number)
            return v.toObject();
    }
    return {};
}

// Cuts from "<Creation " up to, but not including, the next newline, so the lines of the two
// documents still line up; when either marker is missing the document comes back unchanged.
QByteArray withoutCreation(QByteArray doc)
{
    const qsizetype from = doc.indexOf("<Creation ");
    const qsizetype to = doc.indexOf('\n', from);
    return from < 0 || to < 0 ? doc : doc.remove(from, to - from);
}

} // namespace

// Each slot runs orvex-cli params as a separate process under a comma locale and compares counts,
// table rows, JSON fields and error text against the built-in parameter lists.
class TestParamsCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void table();
    void json();
    void levels_data();
    void levels();
    void exportDocument();
    void wrongInput_data();
    void wrongInput();
};

void TestParamsCli::initTestCase()
{
    if (!QFile::exists(testsupport::orvexCliProgram()))
        QSKIP("orvex-cli is not built in this tree");
    // A comma locale for the programs started here: the output must not depend on it.
    qputenv("LC_ALL", "de_DE.UTF-8");
}

void TestParamsCli::table()
{
    // With no --device, show lists the zr560 list, as the device field in json() shows.
    const Result r = runCli({QStringLiteral("params"), QStringLiteral("show")});
    QCOMPARE(r.exitCode, 0);
    const QList<QByteArray> lines = r.out.split('\n');
    // One header line, 104 parameter rows, the summary line, and the empty piece that split leaves
    // after the final newline.
    QCOMPARE(lines.size(), 1 + 104 + 1 + 1);
    QVERIFY(lines.first().startsWith("No.   Name"));
    // The rows are fixed-width columns; the padding in these strings must match exactly, so
    // changing any column width breaks them.
    QVERIFY(r.out.contains("P18   Damping time (1.1.3)                 single   Normal       0.000          -"
                           "           sec   yes  yes  yes\n"));
    QVERIFY(r.out.contains("P21   VMT point number                     integer  Normal       0              0..20"));
    QVERIFY(r.out.contains("P03   Optional unit (1.2.6.1)              string4  Normal       unit "));
    QVERIFY(r.out.contains("P80   Service Lenght Unit                  single   Service      0              -"
                           "                 yes  no   no\n"));
    QVERIFY(r.out.contains("P51   VCO frequency value                  single   Information  0.000          -"
                           "                 yes  yes  no\n"));
    // These counts are for the default level 17; levels() checks the same 60 visible and 25
    // editable for level 17 in JSON.
    QVERIFY(r.out.contains("\n104 parameters, 63 used; at level 17: 60 of the used ones visible, 25 editable\n"));

    // The upper-case name is accepted here, and exportDocument uses lower-case generic, so device
    // names are matched without regard to case.
    const Result generic = runCli({"params", "show", "--device", "GENERIC"});
    QCOMPARE(generic.exitCode, 0);
    QVERIFY(generic.out.contains("\n100 parameters, 100 used; at level 17: 100 of the used ones visible, 67 editable\n"));
}

void TestParamsCli::json()
{
    const Result r = runCli({"params", "show", "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject obj = r.json();
    QCOMPARE(obj.value(QStringLiteral("ok")).toBool(), true);
    QCOMPARE(obj.value(QStringLiteral("device")).toString(), QStringLiteral("zr560"));
    QCOMPARE(obj.value(QStringLiteral("count")).toInt(), 104);
    QCOMPARE(obj.value(QStringLiteral("used")).toInt(), 63);
    QCOMPARE(obj.value(QStringLiteral("parameters")).toArray().size(), 104);
    const QJsonObject p47 = parameter(obj, 47);
    // The JSON default is compared fuzzily as a double, while the exported XML holds the float's
    // exact double expansion.
    QCOMPARE(p47.value(QStringLiteral("default")).toDouble(), 1.5189);
    QCOMPARE(p47.value(QStringLiteral("decimals")).toInt(), 4);
    QCOMPARE(p47.value(QStringLiteral("security")).toInt(), 111);
    const QJsonObject p73 = parameter(obj, 73);
    QCOMPARE(p73.value(QStringLiteral("type")).toString(), QStringLiteral("string"));
    QCOMPARE(p73.value(QStringLiteral("default")).toString(), QStringLiteral("DG"));
    QCOMPARE(p73.value(QStringLiteral("max_length")).toInt(), 2);
    const QJsonObject p78 = parameter(obj, 78);
    QCOMPARE(p78.value(QStringLiteral("group")).toString(), QStringLiteral("Hidden"));
    QCOMPARE(p78.value(QStringLiteral("used")).toBool(), false);
    const QJsonObject p21 = parameter(obj, 21);
    QCOMPARE(p21.value(QStringLiteral("max")).toDouble(), 20.0);
    QCOMPARE(p21.value(QStringLiteral("max_check")).toBool(), true);
}

// Levels are passed as text so that the hex form 0x22 is parsed as well; at level 8 all 63 used
// parameters are visible, and P80 is visible in that row only.
void TestParamsCli::levels_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("visible");
    QTest::addColumn<int>("editable");
    QTest::addColumn<bool>("p80Visible");
    QTest::newRow("normal user") << "17" << 60 << 25 << false;
    QTest::newRow("service user") << "8" << 63 << 39 << true;
    QTest::newRow("super user, hex") << "0x22" << 60 << 37 << false;
    QTest::newRow("no rights") << "0" << 25 << 25 << false;
}

void TestParamsCli::levels()
{
    QFETCH(QString, level);
    QFETCH(int, visible);
    QFETCH(int, editable);
    QFETCH(bool, p80Visible);
    // Uses the --level=value form; wrongInput also checks the form with the value as a separate
    // argument.
    const Result r = runCli({"params", "show", "--level=" + level, "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject obj = r.json();
    QCOMPARE(obj.value(QStringLiteral("visible")).toInt(), visible);
    QCOMPARE(obj.value(QStringLiteral("editable")).toInt(), editable);
    QCOMPARE(parameter(obj, 80).value(QStringLiteral("visible")).toBool(), p80Visible);
}

void TestParamsCli::exportDocument()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("a.xml"));
    const QString b = dir.filePath(QStringLiteral("b.xml"));
    const Result r = runCli({"params", "export", a});
    QCOMPARE(r.exitCode, 0);
    // Without --json the program prints one line with the count and the path it wrote.
    QCOMPARE(r.out, QByteArray("104 parameters written to ") + a.toUtf8() + "\n");
    const Result j = runCli({"params", "export", b, "--json"});
    QCOMPARE(j.exitCode, 0);
    QCOMPARE(j.json().value(QStringLiteral("parameters")).toInt(), 104);

    QFile fa(a), fb(b);
    QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    const QByteArray docA = fa.readAll(), docB = fb.readAll();
    // Byte for byte the same from run to run, apart from the time of writing.
    QCOMPARE(withoutCreation(docA), withoutCreation(docB));
    // A point in the numbers whatever the locale.
    QVERIFY(docA.contains("DefaultValue=\"1.51890003681183\""));

    TParameterHolder holder;
    // Loading with the invariant text form reads the point whatever the locale, and not a single
    // attribute may be skipped.
    const TParamListLoadStatus st = holder.LoadFromFile(a, TParamListTextForm::Invariant());
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QCOMPARE(st.AttributesSkipped, 0);
    QCOMPARE(holder.Parameters().Count(), 104);
    QCOMPARE(holder.Parameters().GetItemByPID(47)->DefaultValue(), 1.5189f);

    // Exporting again to a.xml replaces the zr560 list without asking, which is why the reload
    // below finds 100 parameters.
    const Result generic = runCli({"params", "export", a, "--device", "generic"});
    QCOMPARE(generic.exitCode, 0);
    QVERIFY(holder.LoadFromFile(a, TParamListTextForm::Invariant()).Ok());
    QCOMPARE(holder.Parameters().Count(), 100);

    // A path inside a directory that does not exist makes the write fail; a failed write gives
    // exit code 3, repeated as exit_code in JSON, unlike the 2 of usage errors.
    const Result failed = runCli({"params", "export", dir.filePath(QStringLiteral("missing/c.xml")), "--json"});
    QCOMPARE(failed.exitCode, 3);
    QCOMPARE(failed.json().value(QStringLiteral("ok")).toBool(), false);
    QCOMPARE(failed.json().value(QStringLiteral("exit_code")).toInt(), 3);
}

// Each row gives the arguments that follow "params" and the exact message; wrongInput runs every
// row once as text and once with --json.
void TestParamsCli::wrongInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("no action") << QStringList{} << "needs show, export or check";
    QTest::newRow("unknown action") << QStringList{"list"} << "unknown action \"list\" (show, export or check)";
    QTest::newRow("unknown device") << QStringList{"show", "--device", "zr561"} << "unknown device \"zr561\" (zr560 or generic)";
    QTest::newRow("level too big") << QStringList{"show", "--level", "256"} << "--level must be 0 to 255, not \"256\"";
    QTest::newRow("level not a number") << QStringList{"show", "--level=x"} << "--level must be 0 to 255, not \"x\"";
    QTest::newRow("level without value") << QStringList{"show", "--level"} << "--level needs a value";
    QTest::newRow("unknown option") << QStringList{"show", "--verbose"} << "unknown option \"--verbose\"";
    QTest::newRow("show with a file") << QStringList{"show", "x.xml"} << "show takes no file";
    QTest::newRow("export without file") << QStringList{"export"} << "export needs one FILE";
    QTest::newRow("export with two files") << QStringList{"export", "a", "b"} << "export needs one FILE";
    QTest::newRow("export with a level") << QStringList{"export", "a.xml", "--level", "8"} << "--level belongs to show";
}

void TestParamsCli::wrongInput()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const Result text = runCli(QStringList{QStringLiteral("params")} + args);
    QCOMPARE(text.exitCode, 2);
    QVERIFY(text.out.isEmpty());
    // In text mode the error goes to stderr only, as "orvex-cli params: ", the message, a newline
    // and the usage text, while stdout stays empty.
    QVERIFY2(text.err.startsWith("orvex-cli params: " + error.toUtf8() + "\nusage: "), text.err.constData());

    // --json goes last: for the row show --level the arguments become show --level --json, and the
    // error must still be "--level needs a value", so --json is never taken as the level's value.
    const Result json = runCli(QStringList{QStringLiteral("params")} + args + QStringList{QStringLiteral("--json")});
    QCOMPARE(json.exitCode, 2);
    const QJsonObject obj = json.json();
    QCOMPARE(obj.value(QStringLiteral("ok")).toBool(), false);
    QCOMPARE(obj.value(QStringLiteral("error")).toString(), error);
    QCOMPARE(obj.value(QStringLiteral("exit_code")).toInt(), 2);
}

QTEST_GUILESS_MAIN(TestParamsCli)
#include "tst_params_cli.moc"
