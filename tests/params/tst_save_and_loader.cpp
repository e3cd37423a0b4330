// SPDX-License-Identifier: GPL-3.0-or-later
// The shared file saver and loader base: the save sequence and its codes, the numbers of
// the text formats and the count codes of readers.
#include "params/param_types.h"
#include "params/save_and_loader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <QDir>
#include <cmath>

using namespace orvex;

namespace {

// Writes one line per selected item; can be told to fail half-way.
class LineSaver : public TSaveAndLoader {
public:
    // Passes the address of the settings member to the base; the body sets .lst as the default
    // extension, which fileTypeFromName and nameWithoutExtensionGetsDefault rely on.
    LineSaver() : TSaveAndLoader(&settings) { settings.SetDefaultFileExt(QStringLiteral(".lst")); }
    TDeviceFajlSaveLoadSettings settings;
    // HasSaveSource returns this flag.
    bool hasSource = true;
    // Only zero counts: it makes SaveSourceIsEmpty true.
    int items = 3;
    // The count that CountItemsToSave reports and, in saveCodes, the number of lines written.
    int selected = 3;
    // -1 never equals a loop index, so by default every line is written.
    int failAfter = -1; // items written before the writer gives up
    // Loading is not exercised by these tests.
    int LoadFromFile(const QString &) override { return 0; }

protected:
    bool HasSaveSource() const override { return hasSource; }
    bool SaveSourceIsEmpty() const override { return items == 0; }
    int CountItemsToSave() const override { return selected; }
    // Writes "0\r\n", "1\r\n" and so on, one line per item; with failAfter 2 it writes two lines
    // and returns -1, which the save turns into slc_WriteFailed.
    int WriteFile(TSavedFajlTypes, QIODevice &out, int count) override
    {
        for (int i = 0; i < count; ++i) {
            if (i == failAfter)
                return -1;
            out.write(QByteArray::number(i) + "\r\n");
        }
        return count;
    }
};

// A missing file reads as "<missing>", so it can never compare equal to the expected content, not
// even to empty content.
QByteArray fileBytes(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// QVERIFY here returns only from this helper, and the calling test goes on.
void writeBytes(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestSaveAndLoader : public QObject {
    Q_OBJECT
private slots:
    void saveCodes_data();
    void saveCodes();
    void failedSaveKeepsOldFile();
    void nameWithoutExtensionGetsDefault();
    void fixedTextRoundTrip_data();
    void fixedTextRoundTrip();
    void fixedTextRandomRoundTrip();
    void fixedTextReading_data();
    void fixedTextReading();
    void countsCode_data();
    void countsCode();
    void settingsAssign();
    void fileTypeFromName_data();
    void fileTypeFromName();
};

// Rows give the saver's state and the outcome: the returned count, the last error code and whether
// OnSaveCompleted fires. The first three failing rows stop before completion, while the empty list
// and nothing selected still report completion with 0 and their code.
void TestSaveAndLoader::saveCodes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hasSource");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("override");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("completed");
    QTest::newRow("written") << "new.lst" << true << 3 << 3 << false << 0 << 3 << true;
    QTest::newRow("empty name") << "" << true << 3 << 3 << false << -202 << 0 << false;
    QTest::newRow("no source") << "new.lst" << false << 3 << 3 << false << -500 << 0 << false;
    QTest::newRow("exists, no override") << "old.lst" << true << 3 << 3 << false << -506 << 0 << false;
    QTest::newRow("exists, override") << "old.lst" << true << 3 << 3 << true << 0 << 3 << true;
    QTest::newRow("empty list") << "old.lst" << true << 0 << 0 << true << -502 << 0 << true;
    QTest::newRow("nothing selected") << "old.lst" << true << 3 << 0 << true << -503 << 0 << true;
}

void TestSaveAndLoader::saveCodes()
{
    QFETCH(QString, name);
    QFETCH(bool, hasSource);
    QFETCH(int, items);
    QFETCH(int, selected);
    QFETCH(bool, override);
    QFETCH(int, code);
    QFETCH(int, result);
    QFETCH(bool, completed);
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("old.lst"));
    writeBytes(old, "keep me");
    LineSaver s;
    s.hasSource = hasSource;
    s.items = items;
    s.selected = selected;
    QList<int> errors;
    QList<std::pair<int, int>> done;
    // OnSaveError must fire exactly once with a non-zero code, and never on success.
    s.OnSaveError = [&](TSaveAndLoader *, int c) { errors << c; };
    s.OnSaveCompleted = [&](TSaveAndLoader *, int n, int c) { done.append({n, c}); };
    const QString path = name.isEmpty() ? QString() : dir.filePath(name);
    QCOMPARE(s.SaveToFile(path, override), result);
    QCOMPARE(s.LastErrorCodeATSave(), code);
    QCOMPARE(errors, code ? QList<int>{code} : QList<int>{});
    QCOMPARE(done.size(), completed ? 1 : 0);
    if (completed)
        QCOMPARE(done.first(), std::make_pair(result, code));
    // Every row that fails leaves old.lst untouched, including the two rows that allow overriding.
    if (result == 0)
        QCOMPARE(fileBytes(old), QByteArray("keep me")); // never touched
    else
        QCOMPARE(fileBytes(path), QByteArray("0\r\n1\r\n2\r\n"));
}

// The writer fails after two lines; the old file keeps its content, and old.lst is the only file
// left in the directory.
void TestSaveAndLoader::failedSaveKeepsOldFile()
{
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("old.lst"));
    writeBytes(old, "keep me");
    LineSaver s;
    s.failAfter = 2;
    QCOMPARE(s.SaveToFile(old, true), 0);
    QCOMPARE(s.LastErrorCodeATSave(), int(slc_WriteFailed));
    QCOMPARE(fileBytes(old), QByteArray("keep me"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.lst")});
}

void TestSaveAndLoader::nameWithoutExtensionGetsDefault()
{
    QTemporaryDir dir;
    LineSaver s;
    const QString base = dir.filePath(QStringLiteral("plain"));
    // The name has no extension and plain.lst does not exist yet, so the default .lst is added and
    // no file named plain is created.
    QCOMPARE(s.SaveToFile(base, false), 3);
    QVERIFY(QFile::exists(base + QStringLiteral(".lst")));
    QVERIFY(!QFile::exists(base));
    // The named file with the extension exists and may not be replaced: the name stays.
    s.selected = 2;
    QCOMPARE(s.SaveToFile(base, false), 2);
    QCOMPARE(fileBytes(base), QByteArray("0\r\n1\r\n"));
    QCOMPARE(fileBytes(base + QStringLiteral(".lst")), QByteArray("0\r\n1\r\n2\r\n"));
}

// The comma column is the expected text with ',' as the decimal mark; an empty column means only
// the round trip is checked. Examples: 12.5 gives "12,50" with at least two decimals, 1.5189 gives
// "1,5189", one third gives "0,33333334", and 1e20f is written as its full integer value.
void TestSaveAndLoader::fixedTextRoundTrip_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("comma");
    QTest::newRow("12.5") << 12.5f << "12,50";
    QTest::newRow("0.1") << 0.1f << "0,10";
    QTest::newRow("1.5189") << 1.5189f << "1,5189";
    QTest::newRow("25") << 25.0f << "25,00";
    QTest::newRow("negative") << -0.001f << "-0,001";
    QTest::newRow("large") << 1e20f << "100000002004087734272,00";
    QTest::newRow("tiny") << 1.17549435e-38f << "";
    QTest::newRow("max") << 3.40282347e38f << "";
    QTest::newRow("zero") << 0.0f << "0,00";
    QTest::newRow("third") << 1.0f / 3.0f << "0,33333334";
}

void TestSaveAndLoader::fixedTextRoundTrip()
{
    QFETCH(float, value);
    QFETCH(QString, comma);
    // Both marks are tried, and the expected text has ',' swapped for the mark in use.
    for (QChar sep : {QLatin1Char(','), QLatin1Char('.')}) {
        const QString text = TSaveAndLoader::SingleToFixedText(value, sep);
        if (!comma.isEmpty()) {
            QString expected = comma;
            QCOMPARE(text, expected.replace(QLatin1Char(','), sep));
        }
        float back = 0;
        QVERIFY2(TSaveAndLoader::FixedTextToSingle(text, sep, back), qPrintable(text));
        // Bits are compared because QCOMPARE on floats is fuzzy: the exact float must come back.
        QCOMPARE(FloatBits(back), FloatBits(value));
    }
}

void TestSaveAndLoader::fixedTextRandomRoundTrip()
{
    // The fixed seed gives the same 20000 bit patterns on every run; NaNs are skipped, and every
    // other pattern must come back unchanged.
    QRandomGenerator rng(14);
    for (int i = 0; i < 20000; ++i) {
        const float v = FloatFromBits(rng.generate());
        if (std::isnan(v))
            continue;
        float back = 0;
        const QString text = TSaveAndLoader::SingleToFixedText(v, QLatin1Char(','));
        QVERIFY2(TSaveAndLoader::FixedTextToSingle(text, QLatin1Char(','), back), qPrintable(text));
        QVERIFY2(FloatBits(back) == FloatBits(v), qPrintable(text));
    }
}

// A point is still read when the mark is ',', but a comma is not read when the mark is '.'; text
// beyond the float range fails.
void TestSaveAndLoader::fixedTextReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sep");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<float>("value");
    QTest::newRow("comma") << "1,50" << "," << true << 1.5f;
    QTest::newRow("point under comma") << "1.50" << "," << true << 1.5f;
    QTest::newRow("comma under point") << "1,50" << "." << false << 0.0f;
    QTest::newRow("old two decimals") << "12,50" << "," << true << 12.5f;
    QTest::newRow("text") << "ABC" << "," << false << 0.0f;
    QTest::newRow("empty") << "" << "," << false << 0.0f;
    QTest::newRow("beyond single") << "1e40" << "." << false << 0.0f;
}

void TestSaveAndLoader::fixedTextReading()
{
    QFETCH(QString, text);
    QFETCH(QString, sep);
    QFETCH(bool, ok);
    QFETCH(float, value);
    float v = 0;
    QCOMPARE(TSaveAndLoader::FixedTextToSingle(text, sep.at(0), v), ok);
    if (ok)
        QCOMPARE(v, value);
}

namespace {
// The using-declaration makes the protected static CountsCode callable from the test.
class CodesProbe : public LineSaver {
public:
    using TSaveAndLoader::CountsCode;
};
} // namespace

// valid and added are the items read and stored, and expected is the announced count (-1 for
// none). With nothing read: -14 without a count, -5 for a count of 0 or less, -4 when items were
// announced. With items read: -6 when fewer were announced, -8 with no count, -7 when fewer are
// valid or added than announced.
void TestSaveAndLoader::countsCode_data()
{
    QTest::addColumn<int>("valid");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("code");
    QTest::newRow("all") << 3 << 3 << 3 << 0;
    QTest::newRow("none, no count") << 0 << 0 << -1 << -14;
    QTest::newRow("none, zero") << 0 << 0 << 0 << -5;
    QTest::newRow("none, negative") << 0 << 0 << -3 << -5;
    QTest::newRow("none, announced") << 0 << 0 << 2 << -4;
    QTest::newRow("more") << 3 << 3 << 2 << -6;
    QTest::newRow("no count") << 3 << 3 << -1 << -8;
    QTest::newRow("fewer") << 2 << 2 << 3 << -7;
    QTest::newRow("not all added") << 3 << 2 << 3 << -7;
}

void TestSaveAndLoader::countsCode()
{
    QFETCH(int, valid);
    QFETCH(int, added);
    QFETCH(int, expected);
    QFETCH(int, code);
    QCOMPARE(CodesProbe::CountsCode(valid, added, expected), code);
}

// Assign copies the title, extension, CRC flag and file types, but not a's version settings: b
// stays automatic and includes the number, and a keeps its own "9.9".
void TestSaveAndLoader::settingsAssign()
{
    TDeviceFajlSaveLoadSettings a, b;
    a.SetTitle(QStringLiteral("t"));
    a.SetDefaultFileExt(QStringLiteral(".par"));
    a.SetCRCCheckSumOn(true);
    QVERIFY(a.SetDefaultSaveFileType(dsft_CSVFile));
    // Types out of range are refused with false and leave the CSV type in place.
    QVERIFY(!a.SetDefaultSaveFileType(5));
    QVERIFY(!a.SetDefaultSaveFileType(-1));
    QVERIFY(a.SetDefaultLoadFileType(dlft_TEXTFile));
    a.SetVersionNumberAuto(false);
    a.SetVersionNumber(QStringLiteral("9.9"));
    a.SetVersionNumberIncludeOn(false);
    b.Assign(a);
    QCOMPARE(b.Title(), QStringLiteral("t"));
    QCOMPARE(b.DefaultFileExt(), QStringLiteral(".par"));
    QVERIFY(b.CRCCheckSumOn());
    QCOMPARE(b.DefaultSaveFileType(), dsft_CSVFile);
    QCOMPARE(b.DefaultLoadFileType(), dlft_TEXTFile);
    QVERIFY(b.VersionNumberAuto());
    QVERIFY(b.VersionNumberIncludeOn());
    // The automatic program version has four parts, so three dots.
    QCOMPARE(b.VersionNumber().count(QLatin1Char('.')), 3);
    b.SetVersionNumber(QStringLiteral("1.2.3.4")); // ignored while automatic
    QCOMPARE(b.VersionNumber(), TDeviceFajlSaveLoadSettings::ProgramVersionNumber());
    QCOMPARE(a.VersionNumber(), QStringLiteral("9.9"));
}

// Extensions are matched without regard to case; a dot in the directory alone gives no type, and
// .par is not this saver's default, so both are unknown.
void TestSaveAndLoader::fileTypeFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("default ext") << "a.LST" << int(lft_SysDefFile);
    QTest::newRow("xml") << "a.Xml" << int(lft_XMLFile);
    QTest::newRow("csv") << "dir.x/a.csv" << int(lft_CSVFile);
    QTest::newRow("txt") << "a.txt" << int(lft_TEXTFile);
    QTest::newRow("none") << "dir.x/a" << int(lft_Unknown);
    QTest::newRow("other") << "a.par" << int(lft_Unknown);
}

void TestSaveAndLoader::fileTypeFromName()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    LineSaver s;
    QCOMPARE(int(s.FileTypeFromName(name)), type);
}

QTEST_GUILESS_MAIN(TestSaveAndLoader)
#include "tst_save_and_loader.moc"
