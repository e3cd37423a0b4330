// SPDX-License-Identifier: GPL-3.0-or-later
// Parameter files: the four formats written and read back bit for bit under both decimal
// separators, bad files and their codes, the checksum, matching statuses, the answers to a
// failed matching and the apply check.
#include "params/param_holder.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "params/param_save_loader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvex;

namespace {

// One device item as the tests describe it. The fields after the text have defaults, so most rows
// in deviceDefs give only number, type, value and text, and leave the item in pt_Normal, writable
// and without limit checks.
struct ItemDef {
    int number;
    TParamValueType type;
    float value;
    QString text;
    TParamItemBesorolasType group = pt_Normal;
    bool readOnly = false;
    float max = 0;
    bool maxCheck = false;
    float min = 0;
    bool minCheck = false;
};

// A small device list: numbers, texts, limits, a read-only and a hidden item.
QList<ItemDef> deviceDefs()
{
    // Nine items. Item 5 is the only read-only one, so a save that skips read-only items writes 8
    // and a full save writes 9. Item 1 is the only one with limits, minus and plus 100, which the
    // matching tests exceed with 150 and 500. Items 7 and 8 are compared bit for bit after round
    // trips.
    return {
        {1, t_pvalue_single, 1.5189f, {}, pt_Normal, false, 100, true, -100, true},
        {2, t_pvalue_integer, 25, {}},
        {3, t_pvalue_string4, 0, QStringLiteral("AB")},
        {4, t_pvalue_string, 0, QStringLiteral("Tank; north side")},
        {5, t_pvalue_single, 7, {}, pt_Info, true},
        {6, t_pvalue_single, 0.1f, {}, pt_Hidden},
        {7, t_pvalue_single, -3.25e-5f, {}},
        {8, t_pvalue_single, 123456.789f, {}},
        {9, t_pvalue_string4, 0, QStringLiteral("12")},
    };
}

// Clears the holder and adds one used item per definition. Limits are set before the value.
// ValueChangeOK closes each item, so the values set here are the baseline. saveModes relies on
// this: its "changed" row expects only item 8, whose value is set after fill.
void fill(TParameterHolder &h, const QList<ItemDef> &defs)
{
    TParameterItems &items = h.Parameters();
    items.Clear();
    for (const ItemDef &d : defs) {
        TParameterItem *it = items.AddUsed();
        it->SetParameterNumberID(d.number);
        it->SetValueType(d.type);
        it->SetParamGroup(d.group);
        it->SetMaxValue(d.max);
        it->SetMaxValueCheck(d.maxCheck);
        it->SetMinValue(d.min);
        it->SetMinValueCheck(d.minCheck);
        // Text items take their value from the text column and all others from the value column;
        // the unused column of each row is ignored.
        if (d.type == t_pvalue_string || d.type == t_pvalue_string4)
            it->SetValueInStr(d.text);
        else
            it->SetValue(d.value);
        it->SetReadOnlyParameter(d.readOnly);
        it->ValueChangeOK();
    }
}

// The same list with every writable value changed, so a load must bring each one back.
void scramble(TParameterHolder &h)
{
    // Every item, the read-only one included, gets a value different from its deviceDefs value: 3
    // for numbers, "other" for texts and "ZZ" for four-character texts. A load that passes the
    // value checks must therefore have brought each value back from the file.
    TParameterItems &items = h.Parameters();
    for (int i = 0; i < items.Count(); ++i) {
        TParameterItem *it = items.Items(i);
        if (it->ValueType() == t_pvalue_string)
            it->SetValueInStr(QStringLiteral("other"));
        else if (it->ValueType() == t_pvalue_string4)
            it->SetValueInStr(QStringLiteral("ZZ"));
        else
            it->SetValue(3);
        // Makes the scrambled values the new baseline, the same way fill does.
        it->ValueChangeOK();
    }
}

// Returns the path even when the file could not be opened, so a failed write shows up only when
// the test later loads it.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // An unreadable file gives an empty array, so a comparison with expected contents fails
    // instead of the test stopping.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds settings in manual mode with the given decimal separator. The list separator is ';' for a
// decimal comma and ',' otherwise, so the two never coincide.
TMyLocalSettingsInfo localSettings(QChar decimal)
{
    TMyLocalSettingsInfo ls;
    ls.SetLocalSettingsMode(LSMode_Manual);
    ls.InitDefaultLocalSettings();
    ls.SetNumberSeparators(decimal, decimal == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(','));
    return ls;
}

// A parameter file around the given items, header parts replaceable.
QByteArray parFile(const QByteArray &items, const QByteArray &recordNumber = "1",
                   const QByteArray &deviceDatas = "<DeviceDatas><FactoryInfo FactoryID=\"151\" FactoryName=\"Q\"/>"
                                                   "<TypeInfo TypeID=\"236\" TypeName=\"ZR560\"/></DeviceDatas>",
                   const QByteArray &version = "<Version>1.0.0.0</Version><ModuleVersion>2.0.0.0</ModuleVersion>",
                   const QByteArray &local = "<LocalSettings DecimalSeparator=\".\" ListItemSeparator=\";\" "
                                             "DateFormat=\"yyyy.mm.dd\" DateSeparator=\".\" TimeFormat=\"h:mm:ss\" "
                                             "TimeSeparator=\":\"/>",
                   const QByteArray &root = "Parameter_Settings_File")
{
    // Concatenates the header in a fixed order: title, version, local settings, creation, device
    // data, record number and an empty checksum element. Passing {} for a parameter gives an empty
    // array, not the default argument, so rows that pass {} leave that header part out entirely.
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" + root + "><Header><Title>t</Title>" + version
                     + local + "<Creation Date=\"2024.05.06\" Time=\"7:08:09\"/>" + deviceDatas + "<Record_Number>"
                     + recordNumber + "</Record_Number><CRC_Checksum/></Header>";
    // Only a null items array leaves out Parameters_Data. The "no data" row passes QByteArray()
    // for this reason, while "" would still write the element.
    if (!items.isNull())
        doc += "<Parameters_Data>" + items + "</Parameters_Data>";
    doc += "</" + root + ">\n";
    return doc;
}

// Bundles a device list of the nine items with a loader that points at the device, the local
// settings and the ident, and records every OnLoadError code and OnLoadCompleted pair. The loader
// keeps these members' addresses and the handlers capture this, so a Rig is used where it was
// built. Tests that assign rig.local change the object the loader already points at.
struct Rig {
    TParameterHolder device;
    TParameterSaveAndLoader loader;
    // Default settings use a decimal comma and ';' as list separator.
    TMyLocalSettingsInfo local = localSettings(QLatin1Char(','));
    TDeviceIdentData ident;
    QList<int> errors;
    QList<std::pair<int, int>> completed;
    Rig()
    {
        fill(device, deviceDefs());
        // Factory 151 and type 236 are the ones parFile writes by default, so default files match
        // this identity and the mismatch handler is not raised.
        ident.SetFactoryID(151);
        ident.SetTypeID(236);
        ident.SetTag(QStringLiteral("TAG1"));
        loader.SetSaveLoadParameterHolder(&device);
        loader.SetLocalSettings(&local);
        loader.SetDeviceInfo(&ident);
        loader.OnLoadError = [this](TSaveAndLoader *, int c) { errors << c; };
        loader.OnLoadCompleted = [this](TSaveAndLoader *, int n, int c) { completed.append({n, c}); };
    }
    // Looks up an item by parameter number in the device list.
    TParameterItem *dev(int n) { return device.Parameters().GetItemByPID(n); }
    // Looks up an item by parameter number in the loader's temporary holder. Loaded items wait
    // there when matching fails and until they are applied.
    TParameterItem *tmp(int n) { return loader.TemporaryParameterHolder()->Parameters().GetItemByPID(n); }
};

} // namespace

// Each private slot is one test. A slot ending in _data supplies the rows for the slot of the same
// name.
class TestParamSaveLoader : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void xmlLayout();
    void textFormatsLayout();
    void badFiles_data();
    void badFiles();
    void checksum();
    void matchingStatuses();
    void matchingAnswers_data();
    void matchingAnswers();
    void applyCheckFails();
    void textDecimalComma_data();
    void textDecimalComma();
    void oldTwoDecimalFilesStillRead();
    void saveModes_data();
    void saveModes();
    void failedSaveKeepsOldFile();
    void deviceMismatchAnswer_data();
    void deviceMismatchAnswer();
    void contentDetection_data();
    void contentDetection();
    void readOnlyCheck();
    void emptyTexts_data();
    void emptyTexts();
    void hiddenItemsTypeChecked_data();
    void hiddenItemsTypeChecked();
    void csvOfOtherSeparators_data();
    void csvOfOtherSeparators();
    void textsWithSeparatorAndQuote_data();
    void textsWithSeparatorAndQuote();
    void spreadsheetReadsCsv_data();
    void spreadsheetReadsCsv();
};

// Sixteen rows: each of the four formats is saved under each decimal separator and loaded under
// each, so files read under the other separator pair are covered too.
void TestParamSaveLoader::roundTrip_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("decimal");     // the separators the file is saved with
    QTest::addColumn<QString>("loadDecimal"); // the settings it is loaded under
    for (const char *ext : {".par", ".xml", ".csv", ".txt"})
        for (const char *dec : {",", "."})
            for (const char *load : {",", "."})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 loaded under %3")
                                             .arg(QLatin1String(ext), QLatin1String(dec), QLatin1String(load))))
                    << QString::fromLatin1(ext) << QString::fromLatin1(dec) << QString::fromLatin1(load);
}

// Saves the non-read-only items with a checksum, loads them into a scrambled device, and expects
// every writable value back bit for bit.
void TestParamSaveLoader::roundTrip()
{
    QFETCH(QString, ext);
    QFETCH(QString, decimal);
    QFETCH(QString, loadDecimal);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("set") + ext);
    Rig rig;
    // Set before the save. The loader reads the settings through its pointer, so the file gets
    // these separators.
    rig.local = localSettings(decimal.at(0));
    rig.loader.SaveAndLoadSettings().SetSavedModeSettings(SL_All_NotReadOnly_param);
    rig.loader.SaveAndLoadSettings().SetCRCCheckSumOn(true);
    const int saved = rig.loader.SaveToFile(path, false);
    QCOMPARE(rig.loader.LastErrorCodeATSave(), 0);
    // 8 is the nine items minus read-only item 5.
    QCOMPARE(saved, 8);

    Rig back;
    back.local = localSettings(loadDecimal.at(0));
    back.loader.SaveAndLoadSettings().SetCRCCheckSumOn(true);
    // Scrambled, so each value compared below can only have come from the file.
    scramble(back.device);
    const int loaded = back.loader.LoadFromFile(path);
    QCOMPARE(back.errors, QList<int>{});
    QCOMPARE(loaded, 8);
    QCOMPARE(back.loader.LastErrorCodeATLoad(), 0);
    // The completion is raised once, with the count 8 and code 0.
    QCOMPARE(back.completed, (QList<std::pair<int, int>>{{8, 0}}));
    for (const ItemDef &d : deviceDefs()) {
        const TParameterItem *orig = rig.dev(d.number);
        const TParameterItem *now = back.dev(d.number);
        QCOMPARE(now->ValueType(), orig->ValueType());
        // The read-only item from the file is neither applied nor ticked, and its status stays -1.
        if (d.readOnly) {
            QVERIFY(!now->Checked());
            QCOMPARE(now->StatusIndex(), -1);
            continue;
        }
        QCOMPARE(now->StatusIndex(), int(pstValidated));
        QVERIFY(now->Checked());
        QCOMPARE(TParameterSaveAndLoader::String4Text(*now), TParameterSaveAndLoader::String4Text(*orig));
        // FloatBits compares bit patterns. Values such as -3.25e-5 and 123456.789 must survive the
        // text form of every format exactly, not just within a tolerance.
        QVERIFY2(FloatBits(now->Value()) == FloatBits(orig->Value()), qPrintable(QString::number(d.number)));
    }
    // After a successful load the temporary holder is empty, because its items were applied and
    // removed.
    QCOMPARE(back.loader.TemporaryParameterHolder()->Parameters().Count(), 0);
}

// Checks the element order of a parameter file and that a plain XML file leaves out the device
// data.
void TestParamSaveLoader::xmlLayout()
{
    QTemporaryDir dir;
    Rig rig;
    rig.loader.SaveAndLoadSettings().SetSavedModeSettings(SL_All_param);
    rig.loader.SaveAndLoadSettings().SetSaveExtraFields({ftParameterNames, ftParameterUnitCode});
    rig.dev(1)->SetName(QStringLiteral("Level"));
    // The path has no extension. The test expects the file at path plus ".par", with
    // sft_SysDefFile as the saved type.
    const QString path = dir.filePath(QStringLiteral("set"));
    QCOMPARE(rig.loader.SaveToFile(path, false), 9);
    const QString text = QString::fromUtf8(readAll(path + QStringLiteral(".par")));
    QVERIFY(text.startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Parameter_Settings_File>")));
    // Fragments that must appear in this order. Numbers in XML are the float widened to double and
    // written with 15 significant digits under the Rig's decimal comma: 1.5189f becomes
    // 1,51890003681183 and 0.1f becomes 0,100000001490116.
    const QStringList order = {"<Header>", "<Title>ORVEX - parameter list</Title>", "<Version>", "<ModuleVersion>2.0.0.0</ModuleVersion>",
                               "<LocalSettings DecimalSeparator=\",\" ListItemSeparator=\";\"", "<Creation Date=",
                               "<DeviceDatas>", "<FactoryInfo FactoryID=\"151\"", "<TypeInfo TypeID=\"236\"",
                               "<SerialNumber>", "<Tag>TAG1</Tag>", "<Descriptor", "<Messages", "<Date>",
                               "</DeviceDatas>", "<Record_Number>9</Record_Number>", "<CRC_Checksum></CRC_Checksum>", "</Header>",
                               "<Parameters_Data>",
                               "<Item ID=\"1\" Name=\"Level\" Type=\"0\" Value=\"1,51890003681183\" UnitCode=\"0\"/>",
                               "<Item ID=\"2\" Name=\"\" Type=\"1\" Value=\"25\"", "<Item ID=\"3\" Name=\"\" Type=\"2\" Value=\"AB\"",
                               "<Item ID=\"6\" Name=\"\" Type=\"0\" Value=\"0,100000001490116\""};
    // Each search starts where the previous fragment started, not where it ended, so every
    // fragment must lie at or after the one before it.
    qsizetype at = 0;
    for (const QString &part : order) {
        const qsizetype next = text.indexOf(part, at);
        QVERIFY2(next >= 0, qPrintable(part));
        at = next;
    }
    QCOMPARE(rig.loader.SaveAndLoadSettings().SavedFileType(), sft_SysDefFile);
    // The plain XML file has no identity.
    QCOMPARE(rig.loader.SaveToFile(dir.filePath(QStringLiteral("plain.xml")), false), 9);
    QVERIFY(!readAll(dir.filePath(QStringLiteral("plain.xml"))).contains("DeviceDatas"));
    QCOMPARE(rig.loader.SaveAndLoadSettings().SavedFileType(), sft_XMLFile);
}

// Checks the first lines of the two text formats written from all nine items under the Rig's
// decimal comma.
void TestParamSaveLoader::textFormatsLayout()
{
    QTemporaryDir dir;
    Rig rig;
    rig.loader.SaveAndLoadSettings().SetSavedModeSettings(SL_All_param);
    QCOMPARE(rig.loader.SaveToFile(dir.filePath(QStringLiteral("a.csv")), false), 9);
    const QByteArray csv = readAll(dir.filePath(QStringLiteral("a.csv")));
    // The CSV has a fixed header row and CRLF line ends, then P with a two-digit number, the type
    // code and the value. The expected text shows short values padded to two decimals (7 as 7,00,
    // 0.1 as 0,10), while 1.5189 keeps four. The text holding ';' is quoted.
    QVERIFY(csv.startsWith("Parameter Identification Number;Parameter Type;Parameter Value\r\nP01;0;1,5189\r\nP02;1;25\r\n"
                           "P03;2;AB\r\nP04;3;\"Tank; north side\"\r\nP05;0;7,00\r\nP06;0;0,10\r\n"));
    QCOMPARE(rig.loader.SaveToFile(dir.filePath(QStringLiteral("a.txt")), false), 9);
    const QByteArray txt = readAll(dir.filePath(QStringLiteral("a.txt")));
    // The TXT file starts with five header lines (type, TAG, DESCRIPTOR, MESSAGE, RECORD_NUMBER),
    // then one P.._VALUE line per item, with no type codes.
    QVERIFY(txt.startsWith("[TypeID=236]\r\nTAG=TAG1\r\nDESCRIPTOR=\r\nMESSAGE=\r\nRECORD_NUMBER=9\r\nP01_VALUE=1,5189\r\n"
                           "P02_VALUE=25\r\nP03_VALUE=AB\r\n"));
}

// Rows give the file name and contents, the codes expected through OnLoadError, the completion
// code and the number of items applied. When the completion is raised, it must carry the same
// count as the result.
void TestParamSaveLoader::badFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<int>>("codes");  // reported in order
    QTest::addColumn<int>("completedCode"); // 1: OnLoadCompleted not raised
    QTest::addColumn<int>("result");

    // good sets item 2 to 30, which differs from its 25, so an applied load is visible. two adds
    // item 7.
    const QByteArray good = "<Item ID=\"2\" Type=\"1\" Value=\"30\"/>";
    const QByteArray two = good + "<Item ID=\"7\" Type=\"0\" Value=\"0.5\"/>";
    // An empty name means no file is written at all.
    QTest::newRow("missing file") << "" << QByteArray() << QList<int>{-1} << 1 << 0;
    QTest::newRow("unknown type") << "a.bin" << QByteArray("hello") << QList<int>{-201} << 1 << 0;
    QTest::newRow("not xml") << "a.par" << QByteArray("<a><b></a>") << QList<int>{-2} << -2 << 0;
    // Besides the foreign root name, the {} arguments drop the device data, version and local
    // settings, yet only -13 is expected.
    QTest::newRow("wrong root") << "a.par" << parFile(good, "1", {}, {}, {}, "Other") << QList<int>{-13} << 1 << 0;
    QTest::newRow("no header") << "a.par" << QByteArray("<Parameter_Settings_File/>") << QList<int>{-200} << 1 << 0;
    QTest::newRow("empty version") << "a.par" << parFile(good, "1", {}, "<Version/><ModuleVersion>2.0.0.0</ModuleVersion>")
                                   << QList<int>{-200} << 1 << 0;
    QTest::newRow("no module version") << "a.par" << parFile(good, "1", {}, "<Version>1.0.0.0</Version>")
                                       << QList<int>{-200} << 1 << 0;
    QTest::newRow("no local settings") << "a.par" << parFile(good, "1", {}, {}, "") << QList<int>{-200} << 1 << 0;
    QTest::newRow("old version, bare header") << "a.par" << parFile(good, "1", "<DeviceDatas/>", "<Version>2.0.0.0</Version>", "")
                                              << QList<int>{-2000} << -2000 << 0;
    QTest::newRow("old version loads with own separator")
        << "a.par"
        << parFile(good + "<Item ID=\"7\" Type=\"0\" Value=\"0,5\"/>", "2",
                   "<DeviceDatas><FactoryInfo FactoryID=\"151\"/><TypeInfo TypeID=\"236\"/></DeviceDatas>",
                   "<Version>2.0.0.0</Version>", "")
        << QList<int>{} << 0 << 2;
    // The mismatch handler in badFiles answers stop, so a parameter file without identity fails
    // with -200.
    QTest::newRow("par without identity") << "a.par" << parFile(good, "1", "") << QList<int>{-200} << -200 << 0;
    // A plain XML file carries no identity: there is nothing to compare, and it loads even
    // where a mismatch would stop the load.
    QTest::newRow("xml without identity") << "a.xml" << parFile(good, "1", "") << QList<int>{} << 0 << 1;
    // A null items array leaves out Parameters_Data.
    QTest::newRow("no data") << "a.par" << parFile(QByteArray()) << QList<int>{-12} << 1 << 0;
    // The three "nothing valid" rows differ only in the record number: announced as 2, given as 0,
    // or left empty. Each gives its own code.
    QTest::newRow("nothing valid, announced")
        << "a.par" << parFile("<Item ID=\"x\" Type=\"0\" Value=\"1\"/>", "2") << QList<int>{-4} << -4 << 0;
    QTest::newRow("nothing valid, zero") << "a.par" << parFile("<Item Type=\"0\"/>", "0") << QList<int>{-5} << -5 << 0;
    QTest::newRow("nothing valid, no count") << "a.par" << parFile("<Other/>", "") << QList<int>{-14} << -14 << 0;
    // Count disagreements are reported, yet the completion code is 0 and both items are applied.
    QTest::newRow("more than announced") << "a.par" << parFile(two, "1") << QList<int>{-6} << 0 << 2;
    QTest::newRow("fewer than announced") << "a.par" << parFile(two, "3") << QList<int>{-7} << 0 << 2;
    QTest::newRow("no count") << "a.par" << parFile(two, "many") << QList<int>{-8} << 0 << 2;
    // Under the file's "." separator, "1,5" for item 7 is not counted. Two announced and one read
    // gives -7, and only item 2 is applied.
    QTest::newRow("bad number") << "a.par" << parFile(good + "<Item ID=\"7\" Type=\"0\" Value=\"1,5\"/>", "2")
                                << QList<int>{-7} << 0 << 1;
    // A header row other than the expected one gives -3.
    QTest::newRow("csv header") << "a.csv" << QByteArray("Number;Type;Value\r\nP01;0;1\r\n") << QList<int>{-3} << -3 << 0;
    // An empty CSV reports -1, as a missing file does, but here the completion is raised with -1.
    QTest::newRow("csv empty") << "a.csv" << QByteArray() << QList<int>{-1} << -1 << 0;
    // X1 is no parameter number and P02 has no value, so nothing valid remains.
    QTest::newRow("csv nothing valid")
        << "a.csv" << QByteArray("Parameter Identification Number;Parameter Type;Parameter Value\r\nX1;0;1\r\nP02;1;\r\n")
        << QList<int>{-14} << -14 << 0;
    // The empty P07 line is passed over without a code, and P02's 27 is applied.
    QTest::newRow("csv line of integer") << "a.csv"
                                         << QByteArray("Parameter Identification Number;Parameter Type;Parameter Value\r\n"
                                                       "P02;1;27\r\nP07;0;\r\n")
                                         << QList<int>{} << 0 << 1;
    // Both TXT rows fail with -3: one has only two lines, the other has enough lines but no type
    // header.
    QTest::newRow("txt short") << "a.txt" << QByteArray("[x]\r\nTAG=\r\n") << QList<int>{-3} << -3 << 0;
    QTest::newRow("txt no header") << "a.txt" << QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\nP01_VALUE=1\r\n")
                                   << QList<int>{-3} << -3 << 0;
    // RECORD_NUMBER announces 3 while two values follow, so -7 is reported and both are applied.
    QTest::newRow("txt fewer") << "a.txt"
                               << QByteArray("[TypeID=236]\r\nTAG=\r\nDESCRIPTOR=\r\nMESSAGE=\r\nRECORD_NUMBER=3\r\n"
                                             "P02_VALUE=26\r\nP07_VALUE=0,5\r\n")
                               << QList<int>{-7} << 0 << 2;
}

// Loads one bad or unusual file and compares the result, the reported codes, the completion and
// the effect on item 2 with the row.
void TestParamSaveLoader::badFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QList<int>, codes);
    QFETCH(int, completedCode);
    QFETCH(int, result);
    QTemporaryDir dir;
    // For the missing-file row the path names a file that was never written.
    const QString path = name.isEmpty() ? dir.filePath(QStringLiteral("none.par")) : writeFile(dir, name, content);
    Rig rig;
    // Every identity mismatch stops the load, so rows without matching device data fail rather
    // than load.
    rig.loader.OnLoadedDeviceInfoMismatch = [](TSaveAndLoader *, TDeviceIdentData *, TDeviceIdentData *, bool &goOn) {
        goOn = false;
    };
    const float before = rig.dev(2)->Value();
    QCOMPARE(rig.loader.LoadFromFile(path), result);
    QCOMPARE(rig.errors, codes);
    if (completedCode == 1) {
        QCOMPARE(rig.completed.size(), 0);
    } else {
        QCOMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.completed.first().second, completedCode);
        QCOMPARE(rig.completed.first().first, result);
    }
    // A failed load must leave item 2 at the value it had before.
    if (result == 0)
        QCOMPARE(rig.dev(2)->Value(), before);
    // LastLoadCodes holds the same list, in the same order, as the OnLoadError calls.
    QCOMPARE(rig.loader.LastLoadCodes(), codes);
}

// Saves with a checksum, then loads the file intact, hand-edited, and with the check off.
void TestParamSaveLoader::checksum()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("crc.par"));
    Rig rig;
    rig.loader.SaveAndLoadSettings().SetCRCCheckSumOn(true);
    rig.loader.SaveAndLoadSettings().SetSavedModeSettings(SL_All_NotReadOnly_param);
    QCOMPARE(rig.loader.SaveToFile(path, false), 8);
    const QString text = QString::fromUtf8(readAll(path));
    // When the checksum is on, it is written as eight uppercase hex digits.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("<CRC_Checksum>([0-9A-F]{8})</CRC_Checksum>")).match(text);
    QVERIFY(m.hasMatch());

    Rig same;
    same.loader.SaveAndLoadSettings().SetCRCCheckSumOn(true);
    QCOMPARE(same.loader.LoadFromFile(path), 8);
    QCOMPARE(same.errors, QList<int>{});

    // One value changed by hand: reported, and the items are still matched and applied.
    QString changed = text;
    // Changing item 2 from 25 to 26 leaves the stored checksum stale.
    changed.replace(QStringLiteral("Value=\"25\""), QStringLiteral("Value=\"26\""));
    QVERIFY(changed != text);
    // Overwrites the same file, so path now names the edited copy.
    writeFile(dir, QStringLiteral("crc.par"), changed.toUtf8());
    Rig other;
    other.loader.SaveAndLoadSettings().SetCRCCheckSumOn(true);
    QCOMPARE(other.loader.LoadFromFile(path), 8);
    // -1000 is only a warning: all 8 items still load, 26 is applied and the last load code stays
    // 0.
    QCOMPARE(other.errors, QList<int>{-1000});
    QCOMPARE(other.dev(2)->Value(), 26.0f);
    QCOMPARE(other.loader.LastErrorCodeATLoad(), 0);

    // Without the check the same file loads silently.
    Rig unchecked;
    // With the checksum setting the Rig leaves untouched, the edited file raises no code.
    QCOMPARE(unchecked.loader.LoadFromFile(path), 8);
    QCOMPARE(unchecked.errors, QList<int>{});
}

// Loads a CSV whose nine rows each end in a chosen matching status, checks the statuses and ticks,
// then applies what is ticked.
void TestParamSaveLoader::matchingStatuses()
{
    QTemporaryDir dir;
    Rig rig;
    rig.local = localSettings(QLatin1Char('.'));
    const QString path = writeFile(dir, QStringLiteral("m.csv"),
                                   "Parameter Identification Number,Parameter Type,Parameter Value\r\n"
                                   "P01,0,150\r\n"     // above the maximum
                                   "P99,0,1\r\n"       // no such parameter
                                   "P05,0,8\r\n"       // read-only
                                   "P02,0,31.7\r\n"    // number of another type
                                   "P06,0,9\r\n"       // hidden
                                   "P07,0,1,50\r\n"    // a text where a number belongs
                                   "P09,0,42\r\n"      // number for a four-character text
                                   "P04,3,new text\r\n" // same type
                                   "P08,0,-1E3\r\n");
    rig.dev(1)->SetMinValue(-100);
    TParameterHolder *seenDevice = nullptr;
    // Records which holder arrives as the device, and cancels, so nothing is applied and the nine
    // rows stay in the temporary holder.
    rig.loader.OnParameterMatchingError = [&](TParameterSaveAndLoader *, TParameterHolder *d, TParameterHolder *,
                                              TApplyParameters &a) {
        seenDevice = d;
        a = mCancelParameter;
    };
    QList<int> progress;
    bool ended = true;
    // The start count is stored negated so it stands apart from the indices. Nine rows give -9,
    // then 0 to 8.
    rig.loader.OnStartCheckParametersMatching = [&](TParameterSaveAndLoader *, int n) { progress << -n; };
    rig.loader.OnProgressParametersMatching = [&](TParameterSaveAndLoader *, int, int i) { progress << i; };
    // Matching ends with false because some rows failed.
    rig.loader.OnEndCheckParametersMatching = [&](TParameterSaveAndLoader *, bool ok) { ended = ok; };
    QCOMPARE(rig.loader.LoadFromFile(path), 0);
    QCOMPARE(rig.loader.LastErrorCodeATLoad(), 0);
    QCOMPARE(seenDevice, &rig.device);
    QCOMPARE(progress, (QList<int>{-9, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    QVERIFY(!ended);

    // Only rows whose value can go into the device are ticked. P02 (31.7 for an integer) and P09
    // (42 for a four-character text) are still ticked though marked pstTypeNotMatch, while P07's
    // text is not.
    const struct {
        int number;
        int status;
        bool checked;
    } expect[] = {{1, pstTooHigh, false},    {99, pstNotFound, false}, {5, pstReadOnly, false},
                  {2, pstTypeNotMatch, true}, {6, pstOk, true},         {7, pstTypeNotMatch, false},
                  {9, pstTypeNotMatch, true}, {4, pstOk, true},         {8, pstOk, true}};
    for (const auto &e : expect) {
        const TParameterItem *it = rig.tmp(e.number);
        QVERIFY(it);
        QCOMPARE(it->StatusIndex(), e.status);
        QCOMPARE(it->Checked(), e.checked);
    }
    // 31.7 is stored as integer 31, and 42 becomes the text "42".
    QCOMPARE(rig.tmp(2)->ValueType(), t_pvalue_integer);
    QCOMPARE(rig.tmp(2)->Value(), 31.0f);
    QCOMPARE(TParameterSaveAndLoader::String4Text(*rig.tmp(9)), QStringLiteral("42"));
    QCOMPARE(rig.dev(2)->Value(), 25.0f); // nothing applied yet
    // The first ticked row with a wrong status is P02, at index 3 after P01, P99 and P05.
    QCOMPARE(rig.loader.GetFirstWrongCheckedItemIndex(), 3); // P02: ticked, type mismatch
    QCOMPARE(rig.loader.GetFirstWrongCheckedItem(), rig.tmp(2));

    // Apply what is ticked: every applied device item validated and ticked, the rest clean.
    rig.dev(3)->SetChecked(true);
    rig.dev(3)->SetStatusIndex(pstTooLow);
    // Five ticked rows are written: 2, 6, 4, 9 and 8. P01 and P07, unticked, leave items 1 and 7
    // as they were.
    QCOMPARE(rig.loader.ApplyParameter(), 5);
    QCOMPARE(rig.loader.LastErrorCodeATLoad(), 0);
    QCOMPARE(rig.dev(2)->Value(), 31.0f);
    QCOMPARE(rig.dev(6)->Value(), 9.0f);
    QCOMPARE(rig.dev(4)->ValueInStr(), QStringLiteral("new text"));
    QCOMPARE(TParameterSaveAndLoader::String4Text(*rig.dev(9)), QStringLiteral("42"));
    QCOMPARE(rig.dev(8)->Value(), -1000.0f);
    QCOMPARE(rig.dev(1)->Value(), 1.5189f);
    QCOMPARE(rig.dev(7)->Value(), -3.25e-5f);
    // Each applied item ends validated and ticked.
    for (int n : {2, 6, 4, 9, 8}) {
        QCOMPARE(rig.dev(n)->StatusIndex(), int(pstValidated));
        QVERIFY(rig.dev(n)->Checked());
    }
    // Each item not applied ends with status -1 and no tick, item 3 included.
    for (int n : {1, 3, 5, 7}) {
        QCOMPARE(rig.dev(n)->StatusIndex(), -1);
        QVERIFY(!rig.dev(n)->Checked());
    }
    QCOMPARE(rig.loader.TemporaryParameterHolder()->Parameters().Count(), 0);
}

// Each row gives the answer the handler returns, whether asking is on, the result, the items left
// waiting and item 2's final value. The file holds item 2 = 30, which is valid, and item 1 = 500,
// which is above its maximum of 100, so matching always fails.
void TestParamSaveLoader::matchingAnswers_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("report");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<float>("p02");
    // apply writes the one ticked item. cancel keeps both waiting. empty discards them. With
    // asking off the handler is skipped and the load applies as under apply.
    QTest::newRow("apply") << int(mApplyParameter) << true << 1 << 0 << 30.0f;
    QTest::newRow("cancel") << int(mCancelParameter) << true << 0 << 2 << 25.0f;
    QTest::newRow("empty") << int(mEmptyParameter) << true << 0 << 0 << 25.0f;
    QTest::newRow("not asked") << int(mCancelParameter) << false << 1 << 0 << 30.0f;
}

// Loads the two-item file and checks the handler's answer against the row's result, waiting count
// and item values.
void TestParamSaveLoader::matchingAnswers()
{
    QFETCH(int, answer);
    QFETCH(bool, report);
    QFETCH(int, result);
    QFETCH(int, waiting);
    QFETCH(float, p02);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("a.par"),
                                   parFile("<Item ID=\"2\" Type=\"1\" Value=\"30\"/><Item ID=\"1\" Type=\"0\" Value=\"500\"/>", "2"));
    Rig rig;
    rig.loader.SetReportOnParameterMatching(report);
    int asked = 0;
    rig.loader.OnParameterMatchingError = [&](TParameterSaveAndLoader *, TParameterHolder *, TParameterHolder *,
                                              TApplyParameters &a) {
        // The loader offers mApplyParameter as the default answer.
        QCOMPARE(a, mApplyParameter);
        ++asked;
        a = TApplyParameters(answer);
    };
    QCOMPARE(rig.loader.LoadFromFile(path), result);
    QCOMPARE(asked, report ? 1 : 0);
    QCOMPARE(rig.loader.LastErrorCodeATLoad(), 0);
    QCOMPARE(rig.loader.TemporaryParameterHolder()->Parameters().Count(), waiting);
    QCOMPARE(rig.dev(2)->Value(), p02);
    // Item 1 is never written in any row, because its 500 is left unticked.
    QCOMPARE(rig.dev(1)->Value(), 1.5189f);
}

// Shows that an apply fails as a whole when a ticked item is out of range, then succeeds once that
// item is unticked.
void TestParamSaveLoader::applyCheckFails()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("a.par"),
                                   parFile("<Item ID=\"2\" Type=\"1\" Value=\"30\"/><Item ID=\"1\" Type=\"0\" Value=\"500\"/>", "2"));
    Rig rig;
    rig.loader.OnParameterMatchingError = [](TParameterSaveAndLoader *, TParameterHolder *, TParameterHolder *,
                                             TApplyParameters &a) { a = mCancelParameter; };
    QCOMPARE(rig.loader.LoadFromFile(path), 0);
    // The user ticks the item above its maximum.
    rig.tmp(1)->SetChecked(true); // the user ticks the value above the maximum
    // Clears the load's codes so only the apply's codes are compared.
    rig.errors.clear();
    // The apply is all or nothing. Item 2, valid and ticked, is not written either, and -3000 is
    // reported.
    QCOMPARE(rig.loader.ApplyParameter(), 0);
    QCOMPARE(rig.loader.LastErrorCodeATLoad(), int(slc_ApplyCheckFailed));
    QCOMPARE(rig.errors, QList<int>{-3000});
    // The failed item keeps its pstTooHigh status.
    QCOMPARE(rig.tmp(1)->StatusIndex(), int(pstTooHigh));
    QCOMPARE(rig.dev(2)->Value(), 25.0f);
    // Unticking it applies the rest.
    rig.tmp(1)->SetChecked(false);
    QCOMPARE(rig.loader.ApplyParameter(), 1);
    QCOMPARE(rig.dev(2)->Value(), 30.0f);
    // Nothing waiting: the check fails at once.
    QCOMPARE(rig.loader.ApplyParameter(), 0);
    QCOMPARE(rig.loader.LastErrorCodeATLoad(), int(slc_ApplyCheckFailed));
}

// A TXT file names no decimal separator, so "1,50" and "1.50" both read as 1.5 under either
// setting. A value with both separators, or letters, is refused and item 7 keeps -3.25e-5.
void TestParamSaveLoader::textDecimalComma_data()
{
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("result");
    QTest::addColumn<float>("p07");
    QTest::newRow("comma file, comma") << "," << QByteArray("1,50") << 1 << 1.5f;
    QTest::newRow("comma file, point") << "," << QByteArray("1.50") << 1 << 1.5f;
    QTest::newRow("point file, point") << "." << QByteArray("1.50") << 1 << 1.5f;
    QTest::newRow("point file, comma") << "." << QByteArray("1,50") << 1 << 1.5f;
    QTest::newRow("both separators") << "." << QByteArray("1,234.5") << 0 << -3.25e-5f;
    QTest::newRow("text") << "," << QByteArray("abc") << 0 << -3.25e-5f;
}

// Loads a TXT file with one value for item 7 under the row's decimal setting and checks whether it
// is applied or refused.
void TestParamSaveLoader::textDecimalComma()
{
    QFETCH(QString, decimal);
    QFETCH(QByteArray, value);
    QFETCH(int, result);
    QFETCH(float, p07);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("a.txt"),
                                   "[TypeID=236]\r\nTAG=\r\nDESCRIPTOR=\r\nMESSAGE=\r\nRECORD_NUMBER=1\r\nP07_VALUE=" + value + "\r\n");
    Rig rig;
    rig.local = localSettings(decimal.at(0));
    // Cancelling keeps refused rows waiting, so tmp(7) exists for the checks below.
    rig.loader.OnParameterMatchingError = [](TParameterSaveAndLoader *, TParameterHolder *, TParameterHolder *,
                                             TApplyParameters &a) { a = mCancelParameter; };
    QCOMPARE(rig.loader.LoadFromFile(path), result);
    QCOMPARE(rig.dev(7)->Value(), p07);
    // A refused value is marked pstTypeNotMatch and left unticked.
    if (result == 0) {
        QCOMPARE(rig.tmp(7)->StatusIndex(), int(pstTypeNotMatch));
        QVERIFY(!rig.tmp(7)->Checked());
    }
}

// A CSV written with two decimals ("12,50") still reads under the Rig's decimal comma.
void TestParamSaveLoader::oldTwoDecimalFilesStillRead()
{
    QTemporaryDir dir;
    const QString csv = writeFile(dir, QStringLiteral("old.csv"),
                                  "Parameter Identification Number;Parameter Type;Parameter Value\r\nP01;0;12,50\r\nP02;1;25\r\n");
    Rig rig;
    QCOMPARE(rig.loader.LoadFromFile(csv), 2);
    QCOMPARE(rig.dev(1)->Value(), 12.5f);
    QCOMPARE(rig.dev(2)->Value(), 25.0f);
}

// Each row gives the numbers expected in the file, in order. The saveModes test ticks items 2 and
// 4, changes item 8, marks item 3 for download, and selects groups pt_Info and pt_Hidden, which
// are items 5 and 6.
void TestParamSaveLoader::saveModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("numbers");
    QTest::newRow("all") << int(SL_All_param) << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9};
    QTest::newRow("not read-only") << int(SL_All_NotReadOnly_param) << QList<int>{1, 2, 3, 4, 6, 7, 8, 9};
    QTest::newRow("checked") << int(SL_Checked_param) << QList<int>{2, 4};
    QTest::newRow("changed") << int(SL_Changed_param) << QList<int>{8};
    QTest::newRow("download") << int(SL_DownloadUploadSelected_param) << QList<int>{3};
    QTest::newRow("groups") << int(SL_SortedParamByGroupType_param) << QList<int>{5, 6};
}

// Saves a TXT file in the row's mode and compares the P numbers found in it with the row.
void TestParamSaveLoader::saveModes()
{
    QFETCH(int, mode);
    QFETCH(QList<int>, numbers);
    QTemporaryDir dir;
    Rig rig;
    rig.dev(2)->SetChecked(true);
    rig.dev(4)->SetChecked(true);
    rig.dev(8)->SetValue(9);
    rig.dev(3)->SetCheckedForDownloadUpload(true);
    // Item 9 is made unused but ticked. No row expects it, so an unused item is left out in every
    // mode.
    rig.dev(9)->SetUsed(false);
    rig.dev(9)->SetChecked(true);
    // The two "all" rows list item 9, which is dropped here because it is unused.
    if (mode == SL_All_param || mode == SL_All_NotReadOnly_param)
        numbers.removeAll(9);
    rig.loader.SaveAndLoadSettings().SetSavedModeSettings(TParamSLSSet(mode));
    rig.loader.SaveAndLoadSettings().SetSortedParamByGroupSettings({pt_Info, pt_Hidden});
    const QString path = dir.filePath(QStringLiteral("m.txt"));
    QList<std::pair<int, int>> progress;
    rig.loader.OnSaveProgress = [&](TSaveAndLoader *, int t, int p) { progress.append({t, p}); };
    QCOMPARE(rig.loader.SaveToFile(path, false), int(numbers.size()));
    // Ten progress reports in every mode, from (9,0) to (9,8). The total counts all nine items,
    // not only the ones written.
    QCOMPARE(progress.size(), 10);
    QCOMPARE(progress.first(), std::make_pair(9, 0));
    QCOMPARE(progress.last(), std::make_pair(9, 8));
    const QString text = QString::fromUtf8(readAll(path));
    QList<int> written;
    // Collects the P numbers in the order they appear in the file.
    for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("P(\\d+)_VALUE")).globalMatch(text))
        written << m.captured(1).toInt();
    QCOMPARE(written, numbers);
}

// Each failed save returns 0 with its own last save code, and the existing file is left as it was.
void TestParamSaveLoader::failedSaveKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("keep.par"), "old contents");
    Rig rig;
    QList<std::pair<int, int>> done;
    rig.loader.OnSaveCompleted = [&](TSaveAndLoader *, int n, int c) { done.append({n, c}); };
    // In the mode the Rig leaves and with no item ticked, the save fails with slc_NothingSelected.
    // OnSaveCompleted gets count 0 and code -503.
    QCOMPARE(rig.loader.SaveToFile(path, true), 0); // nothing ticked
    QCOMPARE(rig.loader.LastErrorCodeATSave(), int(slc_NothingSelected));
    QCOMPARE(done, (QList<std::pair<int, int>>{{0, -503}}));
    QCOMPARE(readAll(path), QByteArray("old contents"));
    // An empty list gives slc_EmptyList, and the old contents stay.
    rig.device.Parameters().Clear();
    QCOMPARE(rig.loader.SaveToFile(path, true), 0);
    QCOMPARE(rig.loader.LastErrorCodeATSave(), int(slc_EmptyList));
    QCOMPARE(readAll(path), QByteArray("old contents"));
    // With no holder, the save fails with slc_NoSource.
    rig.loader.SetSaveLoadParameterHolder(nullptr);
    QCOMPARE(rig.loader.SaveToFile(path, true), 0);
    QCOMPARE(rig.loader.LastErrorCodeATSave(), int(slc_NoSource));
    // A target that cannot be written (its folder is missing) fails cleanly.
    Rig other;
    other.loader.SaveAndLoadSettings().SetSavedModeSettings(SL_All_param);
    // A target inside folders that do not exist fails with slc_WriteFailed.
    QCOMPARE(other.loader.SaveToFile(dir.filePath(QStringLiteral("no/such/dir/a.par")), true), 0);
    QCOMPARE(other.loader.LastErrorCodeATSave(), int(slc_WriteFailed));
}

// Rows give the type id written in the file, the handler's answer, how often it is asked and the
// result.
void TestParamSaveLoader::deviceMismatchAnswer_data()
{
    QTest::addColumn<int>("typeId");
    QTest::addColumn<bool>("goOn");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("result");
    QTest::newRow("same type") << 236 << false << 0 << 1;
    QTest::newRow("other type, continue") << 200 << true << 1 << 1;
    QTest::newRow("other type, stop") << 200 << false << 1 << 0;
}

void TestParamSaveLoader::deviceMismatchAnswer()
{
    QFETCH(int, typeId);
    QFETCH(bool, goOn);
    QFETCH(int, asked);
    QFETCH(int, result);
    QTemporaryDir dir;
    // Writes a file with factory 151, the row's type id, and a tag, type name and date of its own.
    const QString path = writeFile(dir, QStringLiteral("a.par"),
                                   parFile("<Item ID=\"2\" Type=\"1\" Value=\"30\"/>", "1",
                                           "<DeviceDatas><FactoryInfo FactoryID=\"151\"/><TypeInfo TypeID=\"" + QByteArray::number(typeId)
                                               + "\" TypeName=\"X\"/><Tag>T2</Tag><Date>2023.02.01</Date></DeviceDatas>"));
    Rig rig;
    int n = 0;
    // The handler gets the Rig's ident as the selected identity and the file's as the loaded one.
    // The flag it may change arrives true.
    rig.loader.OnLoadedDeviceInfoMismatch = [&](TSaveAndLoader *, TDeviceIdentData *sel, TDeviceIdentData *loaded, bool &c) {
        QCOMPARE(sel, &rig.ident);
        QCOMPARE(loaded->TypeID(), quint16(typeId));
        QVERIFY(c);
        c = goOn;
        ++n;
    };
    QCOMPARE(rig.loader.LoadFromFile(path), result);
    QCOMPARE(n, asked);
    // The loaded device and file info are filled from the file in every row, including the one
    // that stops.
    QCOMPARE(rig.loader.LoadedDeviceInfo().Tag(), QStringLiteral("T2"));
    QCOMPARE(rig.loader.LoadedDeviceInfo().TypeName(), QStringLiteral("X"));
    QCOMPARE(rig.loader.LoadedDeviceInfo().Date().date(), QDate(2023, 2, 1));
    QCOMPARE(rig.loader.LoadedFileInfo().CreateDateTime(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    QCOMPARE(rig.loader.LoadedFileInfo().VersionNum(), QStringLiteral("1.0.0.0"));
    // A stopped load leaves slc_DeviceMismatch as its last code.
    QCOMPARE(rig.loader.LastErrorCodeATLoad(), result ? 0 : int(slc_DeviceMismatch));
}

// The same kinds of contents other tests use, each expected to be recognised as one file type.
void TestParamSaveLoader::contentDetection_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("type");
    QTest::newRow("table") << QByteArray("Parameter Identification Number;Parameter Type;Parameter Value\r\nP02;1;27\r\n")
                           << int(lft_CSVFile);
    QTest::newRow("parameter file") << parFile("<Item ID=\"2\" Type=\"1\" Value=\"30\"/>") << int(lft_SysDefFile);
    QTest::newRow("plain xml") << parFile("<Item ID=\"2\" Type=\"1\" Value=\"30\"/>", "1", "") << int(lft_XMLFile);
    QTest::newRow("text") << QByteArray("[TypeID=236]\r\nTAG=\r\nDESCRIPTOR=\r\nMESSAGE=\r\nRECORD_NUMBER=1\r\nP02_VALUE=27\r\n")
                          << int(lft_TEXTFile);
    QTest::newRow("unknown") << QByteArray("just words") << int(lft_Unknown);
}

void TestParamSaveLoader::contentDetection()
{
    QFETCH(QByteArray, content);
    QFETCH(int, type);
    QTemporaryDir dir;
    // The name has no extension, so the type must come from the contents alone.
    const QString path = writeFile(dir, QStringLiteral("noext"), content);
    Rig rig;
    QCOMPARE(int(rig.loader.DetectFileType(path)), type);
    // Each known file holds one item that loads. An unknown file loads none.
    QCOMPARE(rig.loader.LoadFromFile(path), type == lft_Unknown ? 0 : 1);
    QCOMPARE(int(rig.loader.LastReadFileType()), type);
}

// A loader without a holder, settings or ident can still read a saved file into its temporary
// holder.
void TestParamSaveLoader::readOnlyCheck()
{
    // Without a device list the file can still be read and checked.
    QTemporaryDir dir;
    Rig rig;
    rig.loader.SaveAndLoadSettings().SetSavedModeSettings(SL_All_param);
    const QString path = dir.filePath(QStringLiteral("c.par"));
    // All nine items are written, the read-only one included.
    QCOMPARE(rig.loader.SaveToFile(path, false), 9);
    TParameterSaveAndLoader alone;
    // Identity comparison is switched off, since this loader has no ident set.
    alone.SetMonitoringDeviceInfoIsMatchOn(false);
    QCOMPARE(alone.ReadFileToTemporary(path), 9);
    QCOMPARE(alone.TemporaryParameterHolder()->Parameters().Count(), 9);
    QCOMPARE(alone.LastErrorCodeATLoad(), 0);
}

// One row per format.
void TestParamSaveLoader::emptyTexts_data()
{
    QTest::addColumn<QString>("ext");
    for (const char *ext : {".par", ".xml", ".csv", ".txt"})
        QTest::newRow(ext) << QString::fromLatin1(ext);
}

// An item whose text is empty is saved and read back as an empty text, in every format.
void TestParamSaveLoader::emptyTexts()
{
    // Saves with item 3 as an empty four-character text and item 4 as an empty text, and expects
    // both back empty in every format.
    QFETCH(QString, ext);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty") + ext);
    Rig rig;
    // Item 3 is given an empty packed four-character value directly.
    rig.dev(3)->SetPackedValue(PackString4(QString()));
    rig.dev(4)->SetValueInStr(QString());
    rig.loader.SaveAndLoadSettings().SetSavedModeSettings(SL_All_NotReadOnly_param);
    QCOMPARE(rig.loader.SaveToFile(path, false), 8);

    Rig back;
    scramble(back.device);
    QCOMPARE(back.loader.LoadFromFile(path), 8);
    QCOMPARE(back.errors, QList<int>{});
    QCOMPARE(back.dev(4)->ValueInStr(), QString());
    QCOMPARE(back.dev(4)->StatusIndex(), int(pstValidated));
    QCOMPARE(TParameterSaveAndLoader::String4Text(*back.dev(3)), QString());
    QCOMPARE(back.dev(3)->StatusIndex(), int(pstValidated));
    // Item 2 must still read 25, so the empty texts did not shift the values around them.
    QCOMPARE(back.dev(2)->Value(), 25.0f);
}

// Four files, each with a valid item 2 and a value for hidden item 6 that is either unreadable or
// a text.
void TestParamSaveLoader::hiddenItemsTypeChecked_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    const QByteArray good = "<Item ID=\"2\" Type=\"1\" Value=\"30\"/>";
    QTest::newRow("table, a number that does not read")
        << "a.csv" << QByteArray("Parameter Identification Number;Parameter Type;Parameter Value\r\nP02;1;30\r\nP06;0;1,2,3\r\n");
    QTest::newRow("table, a text for a number")
        << "a.csv" << QByteArray("Parameter Identification Number;Parameter Type;Parameter Value\r\nP02;1;30\r\nP06;2;1,00\r\n");
    QTest::newRow("text file, a text") << "a.txt"
                                       << QByteArray("[TypeID=236]\r\nTAG=\r\nDESCRIPTOR=\r\nMESSAGE=\r\nRECORD_NUMBER=2\r\n"
                                                     "P02_VALUE=30\r\nP06_VALUE=1;00\r\n");
    // Type 2 text for a number item, in a parameter file.
    QTest::newRow("parameter file, a text") << "a.par" << parFile(good + "<Item ID=\"6\" Type=\"2\" Value=\"1,00\"/>", "2");
}

// A hidden item (a table carried in the set) is type-checked like any other: a text never
// goes into it as the number its characters would pack to.
void TestParamSaveLoader::hiddenItemsTypeChecked()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = writeFile(dir, name, content);
    Rig rig;
    // "." settings. The CSV rows use ';', so "1,2,3" is not a number under them.
    rig.local = localSettings(QLatin1Char('.'));
    rig.loader.OnParameterMatchingError = [](TParameterSaveAndLoader *, TParameterHolder *, TParameterHolder *,
                                             TApplyParameters &a) { a = mCancelParameter; };
    // The failed matching is cancelled, so nothing is applied and both rows wait.
    QCOMPARE(rig.loader.LoadFromFile(path), 0);
    QCOMPARE(rig.tmp(6)->StatusIndex(), int(pstTypeNotMatch));
    QVERIFY(!rig.tmp(6)->Checked());
    QVERIFY(rig.tmp(2)->Checked());
    // Ticked by hand, the apply check still refuses it.
    rig.tmp(6)->SetChecked(true);
    QCOMPARE(rig.loader.ApplyParameter(), 0);
    QCOMPARE(rig.loader.LastErrorCodeATLoad(), int(slc_ApplyCheckFailed));
    // Item 6 keeps the exact bits of 0.1f, and item 2 is not written either.
    QCOMPARE(FloatBits(rig.dev(6)->Value()), FloatBits(0.1f));
    QCOMPARE(rig.dev(2)->Value(), 25.0f);
}

// Each row pairs a file's separators with the loader's decimal setting and the expected values of
// items 1 and 7.
void TestParamSaveLoader::csvOfOtherSeparators_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("decimal"); // the loader's settings
    QTest::addColumn<float>("p01");
    QTest::addColumn<float>("p07");
    const QByteArray semicolon = "Parameter Identification Number;Parameter Type;Parameter Value\r\n";
    const QByteArray comma = "Parameter Identification Number,Parameter Type,Parameter Value\r\n";
    QTest::newRow("semicolon file, point settings") << semicolon + "P01;0;12,50\r\nP07;0;-0,25\r\n" << "." << 12.5f << -0.25f;
    QTest::newRow("comma file, comma settings") << comma + "P01,0,12.50\r\nP07,0,-0.25\r\n" << "," << 12.5f << -0.25f;
    // The tab file has tabs in place of ';' in its header and rows, and mixes decimal point and
    // comma.
    QTest::newRow("tab file") << QByteArray(semicolon).replace(';', '\t') + "P01\t0\t12.50\r\nP07\t0\t-0,25\r\n" << ","
                              << 12.5f << -0.25f;
}

// A table file names its list separator in its header; numbers of either decimal
// separator that cannot be the list separator read.
void TestParamSaveLoader::csvOfOtherSeparators()
{
    // Loads the row's CSV under its decimal setting and expects both values with no codes.
    QFETCH(QByteArray, content);
    QFETCH(QString, decimal);
    QFETCH(float, p01);
    QFETCH(float, p07);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("a.csv"), content);
    Rig rig;
    rig.local = localSettings(decimal.at(0));
    // Both items load with no codes reported.
    QCOMPARE(rig.loader.LoadFromFile(path), 2);
    QCOMPARE(rig.errors, QList<int>{});
    QCOMPARE(rig.dev(1)->Value(), p01);
    QCOMPARE(rig.dev(7)->Value(), p07);
}

namespace {

// A text holding both list separators, a quote and a blank, and a four-character one.
const QString kAwkwardText = QStringLiteral("Tank; \"north\", 2");
// Three characters, so it fits a four-character item. It holds ';' and a quote.
const QString kAwkwardShort = QStringLiteral("a;\"");

// Eight rows shared by the quoting tests: each format under each decimal separator.
void savedFormats()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("decimal");
    for (const char *ext : {".par", ".xml", ".csv", ".txt"})
        for (const char *dec : {",", "."})
            QTest::newRow(qPrintable(QStringLiteral("%1 decimal %2").arg(QLatin1String(ext), QLatin1String(dec))))
                << QString::fromLatin1(ext) << QString::fromLatin1(dec);
}

} // namespace

// Uses the shared eight rows.
void TestParamSaveLoader::textsWithSeparatorAndQuote_data() { savedFormats(); }

// Texts that hold the list separator or a quote come back whole in every format and under
// both separator pairs, and the numbers around them keep their places.
void TestParamSaveLoader::textsWithSeparatorAndQuote()
{
    // Saves texts holding separators and quotes in the row's format and expects them, and the
    // numbers around them, back unchanged.
    QFETCH(QString, ext);
    QFETCH(QString, decimal);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("texts") + ext);
    Rig rig;
    rig.local = localSettings(decimal.at(0));
    rig.dev(4)->SetValueInStr(kAwkwardText);
    rig.dev(3)->SetValueInStr(kAwkwardShort);
    rig.loader.SaveAndLoadSettings().SetSavedModeSettings(SL_All_NotReadOnly_param);
    // 8: read-only item 5 is left out.
    QCOMPARE(rig.loader.SaveToFile(path, false), 8);

    Rig back;
    // Loaded under the same settings as the save.
    back.local = localSettings(decimal.at(0));
    scramble(back.device);
    QCOMPARE(back.loader.LoadFromFile(path), 8);
    QCOMPARE(back.errors, QList<int>{});
    QCOMPARE(back.dev(4)->ValueInStr(), kAwkwardText);
    QCOMPARE(TParameterSaveAndLoader::String4Text(*back.dev(3)), kAwkwardShort);
    QCOMPARE(back.dev(2)->Value(), 25.0f);
    QCOMPARE(FloatBits(back.dev(8)->Value()), FloatBits(rig.dev(8)->Value()));
    if (ext == QLatin1String(".csv")) {
        const QByteArray csv = readAll(path);
        // The list separator that goes with the row's decimal separator. The long text is quoted
        // and its inner quotes are doubled under both.
        const char sep = decimal == QLatin1String(",") ? ';' : ',';
        QVERIFY2(csv.contains(QByteArray("P04") + sep + "3" + sep + "\"Tank; \"\"north\"\", 2\"\r\n"), csv.constData());
    }
}

// One row per decimal separator.
void TestParamSaveLoader::spreadsheetReadsCsv_data()
{
    QTest::addColumn<QString>("decimal");
    QTest::newRow("decimal comma") << ",";
    QTest::newRow("decimal point") << ".";
}

// Python's csv module, as a spreadsheet would, sees three columns on every line of a
// table file, with the awkward texts whole.
void TestParamSaveLoader::spreadsheetReadsCsv()
{
    // Saves a CSV with the awkward texts and has Python's csv module parse it with the settings'
    // list separator.
    QFETCH(QString, decimal);
    // The test is skipped when python3 cannot be found.
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("texts.csv"));
    Rig rig;
    rig.local = localSettings(decimal.at(0));
    rig.dev(4)->SetValueInStr(kAwkwardText);
    rig.dev(3)->SetValueInStr(kAwkwardShort);
    // A full save: nine rows plus the header gives the ten rows expected below.
    rig.loader.SaveAndLoadSettings().SetSavedModeSettings(SL_All_param);
    QCOMPARE(rig.loader.SaveToFile(path, false), 9);
    // Runs an inline script that reads the file with the given delimiter and prints all rows as
    // JSON.
    QProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import csv, json, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                             "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2]))))\n"),
              path, QString(rig.local.ListItemSeparator())});
    // Waits up to 30 seconds for the script to finish.
    QVERIFY(py.waitForFinished(30000));
    QCOMPARE(py.exitCode(), 0);
    const QJsonArray rows = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
    // Ten rows, each with exactly three columns.
    QCOMPARE(rows.size(), 10);
    for (const QJsonValue &row : rows)
        QCOMPARE(row.toArray().size(), 3);
    QCOMPARE(rows.at(0).toArray().at(2).toString(), QStringLiteral("Parameter Value"));
    // Rows 3 and 4 are P03 and P04 in save order, and their texts must come back whole.
    QCOMPARE(rows.at(3).toArray().at(2).toString(), kAwkwardShort);
    QCOMPARE(rows.at(4).toArray().at(2).toString(), kAwkwardText);
    // Row 1 is P01, written with the settings' decimal separator.
    QCOMPARE(rows.at(1).toArray().at(2).toString(), decimal == QLatin1String(",") ? QStringLiteral("1,5189")
                                                                                  : QStringLiteral("1.5189"));
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestParamSaveLoader)
#include "tst_param_save_loader.moc"
