// SPDX-License-Identifier: GPL-3.0-or-later
// The table files through their loader: every format written and read back bit for bit
// under a comma and a point decimal separator, the file kind by name and content, the
// document's exact layout, the save codes and selections, a table of bad files that each
// leave the table as it was, the checksum, the identity question, the maximum size and
// the encodings of the text formats.
#include "devicedata/identity.h"
#include "base/bounded_file.h"
#include "tables/vmt_holder.h"
#include "tables/vmt_save_and_loader.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <bit>
#include <cfloat>
#include <cmath>

using namespace orvex;

namespace {

// One point for fill(): with valued set to false, in and out are ignored and the point is added
// with Add(), which the tests count as an empty point ("empty" in dump(), "-" in values()).
struct Pt {
    float in;
    float out;
    bool valued = true;
};

// Builds a table for a test: first the maximum size (20 unless given), then the table's unit texts
// and codes, then the points in order. QVERIFY returns only from this helper, so a refused point
// marks the test as failed while the caller runs on.
void fill(TVMTHolder &t, const QList<Pt> &points, int maxSize = 20)
{
    // The size is set before any point is added, so a list longer than maxSize fails the QVERIFY
    // on the first point that does not fit.
    t.SetTableMaxSize(maxSize);
    // tableFileLayout expects these texts and codes ("mm" with 49, UTF-8 "m³" with 43) on every
    // point written, and unitsOfTheFile expects the codes to survive a load.
    t.SetInputAndOutputDimUnit(QStringLiteral("mm"), 49, QString::fromUtf8("m\xC2\xB3"), 43);
    for (const Pt &p : points) {
        if (p.valued)
            QVERIFY(t.AddNewItem(p.in, p.out));
        else
            QVERIFY(t.Add());
    }
}

// What a file can carry of a table: units, then per point its values (as bit patterns),
// units and whether it holds values.
QString dump(const TVMTHolder &t)
{
    // The first line holds the table's own unit texts; the per-point lines follow, so a unit
    // change on either side shows up in the comparison.
    QStringList s{QStringLiteral("units %1/%2").arg(t.InputDimStr(), t.OutputDimStr())};
    for (int i = 0; i < t.TableSize(); ++i) {
        const TVMTItem &p = *t.Items(i);
        // Values are printed as 8 hex digits of their bit patterns, so 0.1f shows as 3dcccccd and
        // -0.0f (80000000) differs from 0.0f (00000000); a round trip only matches if every bit
        // comes back.
        s << QStringLiteral("%1: %2 %3 %4/%5 %6")
                 .arg(p.NoIndex())
                 .arg(std::bit_cast<quint32>(p.InputValue()), 8, 16, QLatin1Char('0'))
                 .arg(std::bit_cast<quint32>(p.OutputValue()), 8, 16, QLatin1Char('0'))
                 .arg(p.InputDimStr(), p.OutputDimStr())
                 .arg(p.ValueOkValid() ? QStringLiteral("valued") : QStringLiteral("empty"));
    }
    // Joined by newlines so a failing QCOMPARE shows the differing point on its own line.
    return s.join(QLatin1Char('\n'));
}

// Plain values, for expectations written by hand.
QString values(const TVMTHolder &t)
{
    QStringList s;
    for (int i = 0; i < t.TableSize(); ++i) {
        const TVMTItem &p = *t.Items(i);
        // The 'g' formatting of QString::arg drops trailing zeros, so a loaded 1.50 reads "1.5"
        // and 10.0 reads "10", which is the form the expectations are written in.
        s << (p.ValueOkValid() ? QStringLiteral("%1 %2").arg(double(p.InputValue())).arg(double(p.OutputValue()))
                               : QStringLiteral("-"));
    }
    // Points are joined by '|', e.g. an empty point, then (0.5, 0), then (1, 10) gives "-|0.5 0|1
    // 10".
    return s.join(QLatin1Char('|'));
}

QByteArray readAll(const QString &name)
{
    QFile f(name);
    // A file that cannot be opened reads as an empty array, so a missing file fails a content
    // check instead of stopping the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    // Truncate makes a row that reuses a file name start from an empty file.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Checks that every byte reached the file; a short write fails the test here rather than later
    // in the loader.
    QCOMPARE(f.write(bytes), bytes.size());
}

// A loader with its own separators and the identity of a ZR560.
struct Loader {
    // local and device are declared before l, so they are built before it and destroyed after it,
    // and the pointers handed to l at construction stay valid for its whole life.
    TMyLocalSettingsInfo local;
    TDeviceIdentData device;
    TVMTSaveAndLoader l;
    // The callbacks append here in the order they fire, as "error <code>" or "completed <count>
    // <code>", so the tests can compare both the order and the values.
    QStringList events;
    Loader(QChar dec = QLatin1Char(','), QChar list = QLatin1Char(';'))
    {
        local.SetLocalSettingsMode(LSMode_Manual);
        // qFatal ends the whole run, because a refused separator pair would make every later
        // expectation about number texts meaningless.
        if (!local.SetNumberSeparators(dec, list))
            qFatal("separators refused");
        // These ids match the FactoryInfo and TypeInfo that document() writes, so files built by
        // document() do not raise the identity question for a default Loader.
        device.SetFactoryID(69);
        device.SetTypeID(236);
        l.SetLocalSettings(&local);
        l.SetDeviceInfo(&device);
        // The lambdas capture this, so a Loader must not be copied or moved once built; the
        // callbacks would keep writing into the old object's events.
        l.OnLoadCompleted = [this](TSaveAndLoader *, int n, int code) {
            events << QStringLiteral("completed %1 %2").arg(n).arg(code);
        };
        l.OnLoadError = [this](TSaveAndLoader *, int code) { events << QStringLiteral("error %1").arg(code); };
    }
};

// A document of the table file with the given header extras and data children.
QByteArray document(const QByteArray &headerExtra, const QByteArray &data, const QByteArray &root = "VMT_Settings_File",
                    bool withDevice = true)
{
    // The header always declares a point decimal separator and carries a Title of "VMT", a Version
    // and a ModuleVersion; a test changes the text afterwards to break one of these.
    QByteArray d = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" + root + ">\n<Header>\n<Title>VMT</Title>\n"
                   "<Version>1.2.3.4</Version>\n<ModuleVersion>2.0.0.0</ModuleVersion>\n"
                   "<LocalSettings DecimalSeparator=\".\" ListItemSeparator=\";\" DateFormat=\"yyyy.mm.dd\" "
                   "DateSeparator=\".\" TimeFormat=\"hh:nn:ss\" TimeSeparator=\":\"/>\n";
    // Without the DeviceDatas block, the VMT_Settings_File root counts as a bad table file ("table
    // file without device"), while the Orvex_VMT_Settings_File root is read as plain XML.
    if (withDevice)
        d += "<DeviceDatas><FactoryInfo FactoryID=\"69\" FactoryName=\"x\"/><TypeInfo TypeID=\"236\" "
             "TypeName=\"ZR560\"/></DeviceDatas>\n";
    // headerExtra is placed after the device block, so a row can add Record_Number and
    // CRC_Checksum or a comment in place of the device; data follows the header directly.
    d += headerExtra + "</Header>\n" + data + "</" + root + ">\n";
    return d;
}

QByteArray item(const char *id, const char *in, const char *out)
{
    // The attribute texts go in unparsed, so a row can pass a non-number such as "x"; every item
    // carries units "m" and "l" and no unit codes.
    return QByteArray("<Item ID=\"") + id + "\" InputValue=\"" + in + "\" InputUnit=\"m\" OutputValue=\"" + out
           + "\" OutputUnit=\"l\"/>\n";
}

} // namespace

// Tests of the table files through TVMTSaveAndLoader, from whole round trips down to single error
// codes and notifications.
class TestVMTFiles : public QObject {
    Q_OBJECT
private:
    // One temporary directory serves every test function and data row and is removed with the test
    // object, so files outlive a row; that is why some tests remove a file before they use it.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QChar>("dec");
        QTest::addColumn<QChar>("list");
        QTest::addColumn<bool>("crc");
        QTest::addColumn<int>("savedType");
        const QChar comma(','), point('.'), semi(';');
        // Three separator pairs: comma with ';', point with ',', and point with ';'; each pair is
        // paired with the four file kinds below.
        for (const auto &[label, dec, list] : {std::tuple{"comma", comma, semi}, std::tuple{"point", point, comma},
                                               std::tuple{"point semicolon", point, semi}}) {
            // The expected saved type is chosen by the name: .lin gives the table file, .xml plain
            // XML and .csv the table text; a checksum is written only for c.lin and t.xml.
            QTest::addRow("table file, %s", label) << QStringLiteral("t.lin") << dec << list << false << int(sft_SysDefFile);
            QTest::addRow("table file with checksum, %s", label)
                << QStringLiteral("c.lin") << dec << list << true << int(sft_SysDefFile);
            QTest::addRow("plain xml, %s", label) << QStringLiteral("t.xml") << dec << list << true << int(sft_XMLFile);
            QTest::addRow("table text, %s", label) << QStringLiteral("t.csv") << dec << list << false << int(sft_CSVFile);
        }
    }
    // Every point comes back bit for bit with its units, empty points left out (points with
    // values are saved), into a table that held other points before.
    void roundTrip()
    {
        QFETCH(QString, name);
        QFETCH(QChar, dec);
        QFETCH(QChar, list);
        QFETCH(bool, crc);
        QFETCH(int, savedType);
        TVMTHolder source;
        // The points need every bit written: 1/3 and 1.005f have no short decimal, 1e20f and
        // FLT_MAX are large, 16777215 is the largest odd integer a float holds exactly, FLT_MIN is
        // the smallest normal value and nextafter(0, 1) the smallest subnormal; the fourth point
        // is empty, so 8 points save as 7.
        fill(source, {{0, 0}, {0.1f, float(1.0 / 3.0)}, {1.005f, 12.5f}, {0, 0, false}, {1234.5678f, 1e20f},
                      {16777215.0f, FLT_MAX}, {FLT_MIN, std::nextafter(0.0f, 1.0f)}, {-2.5f, 3.0f}});
        Loader save(dec, list);
        save.l.SaveAndLoadSettings().SetCRCCheckSumOn(crc);
        save.l.SetSavingVMTHolder(&source);
        // The count returned is the number of points written: 8 minus the one empty point.
        QCOMPARE(save.l.SaveToFile(path(name), true), 7);
        QCOMPARE(save.l.LastErrorCodeATSave(), 0);
        // The saved type is read from the settings after the save, so it reports what the name
        // chose.
        QCOMPARE(int(save.l.SaveAndLoadSettings().SavedFileType()), savedType);

        TVMTHolder target;
        // The target starts with two other points; a result of 7 rather than 9, and the dump
        // comparison below, show that a load replaces the table instead of appending to it.
        fill(target, {{5, 5}, {6, 6}});
        Loader load(dec, list);
        load.l.SaveAndLoadSettings().SetCRCCheckSumOn(crc);
        load.l.SetSavingVMTHolder(&target);
        QCOMPARE(load.l.LoadFromFile(path(name)), 7);
        QCOMPARE(load.l.LastErrorCodeATLoad(), 0);
        // A clean load fires the completion once, with no error event before it.
        QCOMPARE(load.events, QStringList{QStringLiteral("completed 7 0")});
        // The source is brought into the form a load produces, with the empty point deleted and
        // the rest renumbered, so the comparison covers the point numbers as well.
        source.DelEmptyItems();
        source.ReNumbering();
        QCOMPARE(dump(target), dump(source));
    }

    // A negative zero (a device may report one) is written as "0" in the documents; the
    // checksum is over the values as they read back.
    void negativeZeroKeepsTheChecksum()
    {
        TVMTHolder source;
        fill(source, {{-0.0f, -0.0f}, {1, 2}});
        Loader s;
        // With the checksum on both for the save and for the load, a load code of 0 shows that the
        // stored checksum matches what the loader computes from the values it reads back.
        s.l.SaveAndLoadSettings().SetCRCCheckSumOn(true);
        s.l.SetSavingVMTHolder(&source);
        QCOMPARE(s.l.SaveToFile(path(QStringLiteral("zero.lin")), true), 2);
        TVMTHolder t;
        Loader l;
        l.l.SaveAndLoadSettings().SetCRCCheckSumOn(true);
        l.l.SetSavingVMTHolder(&t);
        QCOMPARE(l.l.LoadFromFile(path(QStringLiteral("zero.lin"))), 2);
        QCOMPARE(l.l.LastErrorCodeATLoad(), 0);
        QCOMPARE(values(t), QStringLiteral("0 0|1 2"));
    }

    void fileKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("kind");
        // Four heads: the table file root with a device block, the plain root, a text header of
        // the form "Source [unit];Output [unit]", and the old text marker line followed by a data
        // line.
        const QByteArray xml = "<VMT_Settings_File><Header><DeviceDatas/>";
        const QByteArray plain = "<Orvex_VMT_Settings_File><Header>";
        const QByteArray csv = "Source [m];Output [m3]\r\n";
        const QByteArray old = ";Orvex Linarisation table\r\n1 2\r\n";
        QTest::newRow("lin xml") << "a.lin" << xml << int(vfk_TableFile);
        // ".LIN" and ".CSV" in these rows show that extensions are matched without regard to case.
        QTest::newRow("lin without device") << "a.LIN" << plain << int(vfk_PlainXml);
        QTest::newRow("lin csv") << "a.lin" << csv << int(vfk_Csv);
        QTest::newRow("lin old") << "a.lin" << old << int(vfk_OldText);
        QTest::newRow("lin other") << "a.lin" << QByteArray("hello") << int(vfk_Unknown);
        // An .xml or .csv name decides the kind whatever the content; .lin, .txt, .dat and a name
        // without an extension are judged by their content.
        QTest::newRow("xml name wins") << "a.xml" << csv << int(vfk_PlainXml);
        QTest::newRow("csv name wins") << "a.CSV" << old << int(vfk_Csv);
        QTest::newRow("no extension") << "table" << xml << int(vfk_TableFile);
        QTest::newRow("txt is no format") << "a.txt" << old << int(vfk_OldText);
        QTest::newRow("other extension") << "a.dat" << csv << int(vfk_Csv);
        // The content is only looked at up to 1024 bytes, so a marker placed after 1024 spaces is
        // not found and the kind stays unknown.
        QTest::newRow("mark after 1024 bytes") << "a.dat" << QByteArray(1024, ' ') + old << int(vfk_Unknown);
    }
    void fileKind()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, head);
        QFETCH(int, kind);
        writeAll(path(name), head);
        TVMTSaveAndLoader l;
        // Set beforehand so that a call which leaves k untouched still compares as unknown.
        TVMTFileKind k = vfk_Unknown;
        // DetectFileKind returns true for every row here, even "lin other" whose kind is unknown;
        // the kind itself comes back through k.
        QVERIFY(l.DetectFileKind(path(name), k));
        QCOMPARE(int(k), kind);
    }

    // The table file's layout: root, header, the checksum over the points' bit patterns
    // and the attributes of each point in their order.
    void tableFileLayout()
    {
        TVMTHolder t;
        fill(t, {{0.5f, 10}, {0, 0, false}, {2, 20}});
        // The point at index 2 gets number 7, and the file shows ID="7": numbers are written as
        // they are held, not renumbered, and the empty point at index 1 is left out, so no ID 2
        // appears.
        t.Items(2)->SetNoIndex(7);
        Loader s(QLatin1Char(','), QLatin1Char(';'));
        // These settings appear in the LocalSettings attributes of the header; the decimal comma
        // also turns 0.5 into "0,5" in the data.
        QVERIFY(s.local.SetDateFormat(QStringLiteral("yyyy.mm.dd")));
        QVERIFY(s.local.SetTimeFormat(QStringLiteral("hh:mm:ss")));
        QVERIFY(s.local.SetDateSeparator(QLatin1Char('.')));
        QVERIFY(s.local.SetTimeSeparator(QLatin1Char(':')));
        s.device.SetTag(QStringLiteral("LT-1"));
        s.l.SaveAndLoadSettings().SetCRCCheckSumOn(true);
        // A fixed version keeps the Version line of the expected text stable.
        s.l.SaveAndLoadSettings().SetVersionNumberAuto(false);
        s.l.SaveAndLoadSettings().SetVersionNumber(QStringLiteral("1.2.3.4"));
        s.l.SetSavingVMTHolder(&t);
        QCOMPARE(s.l.SaveToFile(path(QStringLiteral("layout")), false), 2); // gets ".lin"
        QByteArray bytes = readAll(path(QStringLiteral("layout.lin")));
        // The Creation element and the Date text vary from run to run, so both are replaced by
        // fixed placeholders before the comparison.
        bytes.replace(QRegularExpression(QStringLiteral("<Creation [^>]*>")).match(QString::fromUtf8(bytes)).captured().toUtf8(),
                      "<Creation/>");
        bytes.replace(QRegularExpression(QStringLiteral("<Date>[^<]*</Date>")).match(QString::fromUtf8(bytes)).captured().toUtf8(),
                      "<Date/>");
        // The expected checksum runs over the valued points only, input then output, each as 4
        // little-endian bytes, chained from kCRCStart and complemented at the end; for example
        // 0.5f has bits 3F000000 and is fed as 00 00 00 3F.
        const quint32 crc = [] {
            TCRC_Generator g;
            quint32 c = TCRC_Generator::kCRCStart;
            for (float f : {0.5f, 10.0f, 2.0f, 20.0f}) {
                const quint32 b = std::bit_cast<quint32>(f);
                const uchar le[4] = {uchar(b), uchar(b >> 8), uchar(b >> 16), uchar(b >> 24)};
                c = g.ReCountCRC(le, 4, c);
            }
            return ~c;
        }();
        // The names and the serial number are taken from the device object, so the text does not
        // depend on their values; Record_Number is 2 because the empty point is not written.
        const QByteArray expected =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<VMT_Settings_File>\n"
            "  <Header>\n"
            "    <Title>VMT (Linarisation table)</Title>\n"
            "    <Version>1.2.3.4</Version>\n"
            "    <ModuleVersion>2.0.0.0</ModuleVersion>\n"
            "    <LocalSettings DecimalSeparator=\",\" ListItemSeparator=\";\" DateFormat=\"yyyy.mm.dd\" "
            "DateSeparator=\".\" TimeFormat=\"hh:mm:ss\" TimeSeparator=\":\"/>\n"
            "    <Creation/>\n"
            "    <DeviceDatas>\n"
            "      <FactoryInfo FactoryID=\"69\" FactoryName=\""
            + s.device.FactoryName().toUtf8() + "\"/>\n      <TypeInfo TypeID=\"236\" TypeName=\""
            + s.device.TypeName().toUtf8()
            + "\"/>\n"
              "      <SerialNumber>"
            + s.device.SerialNumber().toUtf8()
            + "</SerialNumber>\n"
              "      <Tag>LT-1</Tag>\n"
              "      <Descriptor></Descriptor>\n"
              "      <Messages></Messages>\n"
              "      <Date/>\n"
              "    </DeviceDatas>\n"
              "    <Record_Number>2</Record_Number>\n"
              "    <CRC_Checksum>"
            + TCRC_Generator::LongwordToHex(crc).toUtf8()
            + "</CRC_Checksum>\n"
              "  </Header>\n"
              "  <VMT_Data>\n"
              "    <Item ID=\"1\" InputValue=\"0,5\" InputUnit=\"mm\" InputUnitCode=\"49\" OutputValue=\"10\" "
              "OutputUnit=\"m\xC2\xB3\" OutputUnitCode=\"43\"/>\n"
              "    <Item ID=\"7\" InputValue=\"2\" InputUnit=\"mm\" InputUnitCode=\"49\" OutputValue=\"20\" "
              "OutputUnit=\"m\xC2\xB3\" OutputUnitCode=\"43\"/>\n"
              "  </VMT_Data>\n"
              "</VMT_Settings_File>\n";
        // Compared line by line, so a failure points to the first line that differs.
        QCOMPARE(QString::fromUtf8(bytes).split(QLatin1Char('\n')), QString::fromUtf8(expected).split(QLatin1Char('\n')));
    }

    void saveSelectionAndCodes_data()
    {
        QTest::addColumn<QList<Pt>>("points");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("code");
        // svmt_Valid leaves the empty middle point out (2 written), while svmt_All writes it too
        // (3); an empty table and a table of empty points write nothing and give their own codes.
        QTest::newRow("middle empty, valued") << QList<Pt>{{1, 10}, {0, 0, false}, {2, 20}} << int(svmt_Valid) << 2 << 0;
        QTest::newRow("middle empty, all") << QList<Pt>{{1, 10}, {0, 0, false}, {2, 20}} << int(svmt_All) << 3 << 0;
        QTest::newRow("empty table") << QList<Pt>{} << int(svmt_All) << 0 << int(slc_EmptyList);
        QTest::newRow("only empty points") << QList<Pt>{{0, 0, false}} << int(svmt_Valid) << 0 << int(slc_NothingSelected);
    }
    void saveSelectionAndCodes()
    {
        QFETCH(QList<Pt>, points);
        QFETCH(int, mode);
        QFETCH(int, written);
        QFETCH(int, code);
        TVMTHolder t;
        fill(t, points);
        Loader s;
        s.l.SaveAndLoadSettings().SetSaveModeSettings(TSaved_VMT_ITEM_TYPE(mode));
        s.l.SetSavingVMTHolder(&t);
        const QString name = path(QStringLiteral("sel.lin"));
        // The directory is shared by every row, so an earlier row's file is removed first;
        // otherwise the existence check below would see a stale file.
        QFile::remove(name);
        QCOMPARE(s.l.SaveToFile(name, true), written);
        QCOMPARE(s.l.LastErrorCodeATSave(), code);
        if (written == 0) {
            // A save that writes no point creates no file at all.
            QVERIFY(!QFile::exists(name));
            return;
        }
        const QByteArray bytes = readAll(name);
        // The announced count must equal the number of Item elements, including an empty point
        // under svmt_All.
        QVERIFY(bytes.contains("<Record_Number>" + QByteArray::number(written) + "</Record_Number>"));
        QCOMPARE(int(bytes.count("<Item ")), written);
    }

    void saveFormatByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("defaultType");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("starts");
        // For saving, .txt is written as a table file, and a name without an extension gets
        // ".lin"; a .csv file starts with the header line that carries the table's unit texts.
        QTest::newRow("lin") << "a.lin" << int(dsft_AutoByExt) << "a.lin" << QByteArray("<?xml");
        QTest::newRow("xml") << "b.xml" << int(dsft_AutoByExt) << "b.xml" << QByteArray("<?xml");
        QTest::newRow("csv") << "c.csv" << int(dsft_AutoByExt) << "c.csv" << QByteArray("Source [mm];Output [");
        QTest::newRow("txt is a table file") << "d.txt" << int(dsft_AutoByExt) << "d.txt" << QByteArray("<?xml");
        QTest::newRow("no extension") << "e" << int(dsft_AutoByExt) << "e.lin" << QByteArray("<?xml");
        // With dsft_CSVFile as the default, a .lin name is still written as table text, so the
        // setting outranks the extension.
        QTest::newRow("csv by setting") << "f.lin" << int(dsft_CSVFile) << "f.lin" << QByteArray("Source [mm];");
    }
    void saveFormatByName()
    {
        QFETCH(QString, name);
        QFETCH(int, defaultType);
        QFETCH(QString, written);
        QFETCH(QByteArray, starts);
        TVMTHolder t;
        fill(t, {{1, 2}});
        Loader s;
        QVERIFY(s.l.SaveAndLoadSettings().SetDefaultSaveFileType(defaultType));
        s.l.SetSavingVMTHolder(&t);
        QCOMPARE(s.l.SaveToFile(path(name), true), 1);
        // QVERIFY2 prints the file's contents if the start does not match.
        QVERIFY2(readAll(path(written)).startsWith(starts), qPrintable(QString::fromUtf8(readAll(path(written)))));
        const bool plain = name.endsWith(QLatin1String(".xml"));
        // Every XML output has a device block except the one saved under an .xml name, which is
        // plain XML.
        QCOMPARE(readAll(path(written)).contains("<DeviceDatas>"), starts.startsWith("<?xml") && !plain);
    }

    void noTextFormatToSave()
    {
        TVMTSaveLoadSettingsClass s;
        // The text format is refused as a default both for saving and for loading, while the table
        // text is accepted.
        QVERIFY(!s.SetDefaultSaveFileType(dsft_TEXTFile));
        QVERIFY(!s.SetDefaultLoadFileType(dlft_TEXTFile));
        QVERIFY(s.SetDefaultSaveFileType(dsft_CSVFile));
        QCOMPARE(s.Title(), QStringLiteral("VMT (Linarisation table)"));
        QCOMPARE(s.DefaultFileExt(), QStringLiteral(".lin"));
        QCOMPARE(s.SaveModeSettings(), svmt_Valid);
        TVMTSaveLoadSettingsClass copy;
        s.SetSaveModeSettings(svmt_All);
        // Assign carries over both the save mode and the default save type.
        copy.Assign(s);
        QCOMPARE(copy.SaveModeSettings(), svmt_All);
        QCOMPARE(int(copy.DefaultSaveFileType()), int(dsft_CSVFile));
    }

    // Each bad file gives its code, fires the completion where the format does, and leaves
    // the table exactly as it was.
    void badFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("events");
        // For formats that complete, the error event comes first and a completion with 0 points
        // follows, carrying the same code.
        const auto done = [](int code) {
            return QStringList{QStringLiteral("error %1").arg(code), QStringLiteral("completed 0 %1").arg(code)};
        };
        // For the rest, only the error event fires; the number in each event must be the same code
        // as the row's enum.
        const auto quiet = [](int code) { return QStringList{QStringLiteral("error %1").arg(code)}; };
        // Announces two points, so an empty data part counts as fewer than announced.
        const QByteArray hdr = "<Record_Number>2</Record_Number>\n";
        QTest::newRow("unknown content") << "a.lin" << QByteArray("hello") << int(slc_UnknownFileType) << quiet(-201);
        // An empty .lin has no content to judge, so it is an unknown type; an empty .csv (below)
        // is judged by its name and gives a different code and a completion.
        QTest::newRow("empty file") << "a.lin" << QByteArray() << int(slc_UnknownFileType) << quiet(-201);
        // An unclosed root cannot be parsed: read error, with no completion.
        QTest::newRow("broken xml") << "a.lin" << QByteArray("<VMT_Settings_File><Header>") << int(slc_ReadError)
                                    << quiet(-2);
        QTest::newRow("other root") << "a.xml" << QByteArray("<Parameter_Settings_File/>") << int(slc_NoRootElement)
                                    << done(-13);
        QTest::newRow("no header") << "a.xml" << QByteArray("<VMT_Settings_File><VMT_Data/></VMT_Settings_File>")
                                   << int(slc_HeaderInvalid) << quiet(-200);
        // Built valid first, then its Version text is emptied, which alone makes the header
        // invalid.
        QByteArray emptyVersion = document(hdr, "<VMT_Data>" + item("1", "1", "2") + "</VMT_Data>");
        emptyVersion.replace("<Version>1.2.3.4</Version>", "<Version></Version>");
        QTest::newRow("empty version") << "a.lin" << emptyVersion << int(slc_HeaderInvalid) << quiet(-200);
        // The device block is replaced by a comment, so a table file root comes without
        // DeviceDatas.
        QTest::newRow("table file without device")
            << "a.lin" << document(hdr + "<!-- DeviceDatas -->", "<VMT_Data/>", "VMT_Settings_File", false)
            << int(slc_HeaderInvalid) << quiet(-200);
        QTest::newRow("no data") << "a.lin" << document(hdr, "") << int(slc_NoDataElement) << done(-12);
        // The only point has input "x", so nothing is taken while two are announced.
        QTest::newRow("no valid point, two announced")
            << "a.lin" << document(hdr, "<VMT_Data><Item ID=\"1\" InputValue=\"x\" OutputValue=\"1\"/></VMT_Data>")
            << int(slc_NoValidItemAnnounced) << done(-4);
        QTest::newRow("no valid point, none announced")
            << "a.lin" << document("<Record_Number>0</Record_Number>", "<VMT_Data><Other/></VMT_Data>")
            << int(slc_NoValidItemNoneAnnounced) << done(-5);
        QTest::newRow("no valid point, no count")
            << "a.lin" << document("", "<VMT_Data><Item InputValue=\"1\" OutputValue=\"1\"/></VMT_Data>")
            << int(slc_NoValidItemNoCount) << done(-14);
        // The table is given a maximum size of 0 in badFiles(), so both points are refused: the
        // loader reports one error per failing step before a completion with 0 points.
        QTest::newRow("points of a full table")
            << "a.lin" << document(hdr, "<VMT_Data>" + item("1", "1", "2") + item("2", "2", "3") + "</VMT_Data>")
            << int(slc_NothingAdded) << QStringList{"error -7", "error -9", "completed 0 -9"};
        // The first line lacks the "Source [...];Output [...]" form that the table text needs.
        QTest::newRow("csv header") << "a.csv" << QByteArray("Level;Volume\r\n1;2\r\n") << int(slc_BadHeaderLine)
                                    << quiet(-3);
        QTest::newRow("csv no valid line") << "a.csv" << QByteArray("Source [m];Output [l]\r\nx;y\r\n")
                                           << int(slc_NoValidItemNoCount) << done(-14);
        QTest::newRow("csv empty") << "a.csv" << QByteArray() << int(slc_FileNotExist) << done(-1);
        // The marker lies within the first 1024 bytes, so the file is taken as old text, but the
        // reader needs it on the first line.
        QTest::newRow("old first line empty")
            << "a.dat" << QByteArray("\r\n;Orvex Linarisation table\r\n1 2\r\n") << int(slc_BadHeaderLine) << quiet(-3);
        // The old reader does not take "1;2" as a data line, while "1.5 2.5;" in textEncodings is
        // taken.
        QTest::newRow("old no valid line") << "a.lin" << QByteArray(";Orvex Linarisation table\r\n1;2\r\n")
                                           << int(slc_NoValidItemNoCount) << done(-14);
        // This name is never written (see below), so the file does not exist.
        QTest::newRow("missing file") << "missing.lin" << QByteArray() << int(slc_FileNotExist) << quiet(-1);
        // An empty name leaves file empty, and the loader is called with an empty string.
        QTest::newRow("empty name") << "" << QByteArray() << int(slc_EmptyFileName) << quiet(-202);
    }
    void badFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, code);
        QFETCH(QStringList, events);
        QString file;
        if (!name.isEmpty()) {
            // Bad files go to their own subdirectory, and any file left by an earlier row is
            // removed first.
            file = path(QStringLiteral("bad/") + name);
            QDir().mkpath(path(QStringLiteral("bad")));
            QFile::remove(file);
            if (name != QLatin1String("missing.lin"))
                writeAll(file, bytes);
        }
        TVMTHolder t;
        // A table that takes no point: a file whose points do not fit adds none.
        const bool full = QTest::currentDataTag() == QLatin1String("points of a full table");
        fill(t, {{1, 10}, {2, 20}});
        // The maximum size drops to 0 after the two points are in; the "before" dump is taken
        // after this step, so the comparison covers only what the load does.
        if (full)
            t.SetTableMaxSize(0);
        // Set valid so that the check at the end shows a failed load does not clear the table's
        // valid state.
        t.SetValidState(true);
        const QString before = dump(t);
        Loader l(QLatin1Char('.'), QLatin1Char(';'));
        l.l.SetSavingVMTHolder(&t);
        // Every bad file loads 0 points.
        QCOMPARE(l.l.LoadFromFile(file), 0);
        QCOMPARE(l.l.LastErrorCodeATLoad(), code);
        QCOMPARE(l.events, events);
        QCOMPARE(dump(t), before);
        QVERIFY(t.Valid());
    }

    void oversizedFileUnread()
    {
        const QString name = path(QStringLiteral("big.lin"));
        {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // One byte over the limit, written as a file of zeros; the loader refuses it by size
            // with its own code before parsing.
            QVERIFY(f.resize(TFileLimits::MaxSettingsFileBytes + 1));
        }
        TVMTHolder t;
        Loader l;
        l.l.SetSavingVMTHolder(&t);
        QCOMPARE(l.l.LoadFromFile(name), 0);
        QCOMPARE(l.l.LastErrorCodeATLoad(), int(slc_FileTooLarge));
        QFile::remove(name);
    }

    // No table is set on the loader: loading and saving both return 0 with slc_NoSource.
    void noTable()
    {
        writeAll(path(QStringLiteral("nt.csv")), "Source [m];Output [l]\r\n1;2\r\n");
        Loader l;
        QCOMPARE(l.l.LoadFromFile(path(QStringLiteral("nt.csv"))), 0);
        QCOMPARE(l.l.LastErrorCodeATLoad(), int(slc_NoSource));
        QCOMPARE(l.l.SaveToFile(path(QStringLiteral("nt2.csv")), true), 0);
        QCOMPARE(l.l.LastErrorCodeATSave(), int(slc_NoSource));
    }

    // Files that say something is off but still bring points: the points are taken.
    void partlyFaultyFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("maxSize");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("table");
        const QByteArray two = "<VMT_Data>" + item("1", "1", "2") + item("2", "2", "3") + "</VMT_Data>";
        // A count of 1 for two points still takes both; the code only reports the mismatch.
        QTest::newRow("more than announced") << "a.lin" << document("<Record_Number>1</Record_Number>", two) << 20 << 2
                                             << int(slc_MoreThanAnnounced) << "1 2|2 3";
        QTest::newRow("fewer than announced") << "a.lin" << document("<Record_Number>3</Record_Number>", two) << 20 << 2
                                              << int(slc_FewerThanAnnounced) << "1 2|2 3";
        QTest::newRow("no count") << "a.lin" << document("", two) << 20 << 2 << int(slc_NoAnnouncedCount) << "1 2|2 3";
        // An Item with ID "x" in a plain XML file is passed over without a code, and the points
        // around it are taken.
        QTest::newRow("invalid child skipped")
            << "a.xml"
            << document("<Record_Number>2</Record_Number>",
                        "<VMT_Data>" + item("1", "1", "2") + "<Item ID=\"x\" InputValue=\"5\" OutputValue=\"6\"/>"
                            + item("3", "3", "4") + "</VMT_Data>",
                        "Orvex_VMT_Settings_File", false)
            << 20 << 2 << 0 << "1 2|3 4";
        // The stored checksum is zeros, so it differs from the one computed; the points are still
        // taken.
        QTest::newRow("checksum differs") << "a.lin" << document("<Record_Number>2</Record_Number><CRC_Checksum>00000000</CRC_Checksum>", two)
                                          << 20 << 2 << int(slc_CRCMismatch) << "1 2|2 3";
        QByteArray twentyOne = "<VMT_Data>";
        for (int i = 1; i <= 21; ++i)
            twentyOne += item(QByteArray::number(i).constData(), QByteArray::number(i).constData(),
                              QByteArray::number(i * 10).constData());
        twentyOne += "</VMT_Data>";
        QStringList first20;
        for (int i = 1; i <= 20; ++i)
            first20 << QStringLiteral("%1 %2").arg(i).arg(i * 10);
        // Only 20 points fit the table, so 20 of the 21 are taken and the code reports fewer than
        // announced.
        QTest::newRow("21 points for 20") << "a.lin" << document("<Record_Number>21</Record_Number>", twentyOne) << 20
                                          << 20 << int(slc_FewerThanAnnounced) << first20.join(QLatin1Char('|'));
        // The table holds 2 points, so of the three lines the first two are taken, with the same
        // code as above.
        QTest::newRow("csv more lines than room")
            << "a.csv" << QByteArray("Source [m];Output [l]\r\n1;2\r\n2;3\r\n3;4\r\n") << 2 << 2
            << int(slc_FewerThanAnnounced) << "1 2|2 3";
        // The line ";" has no values and is passed over without a code; the last line, which has
        // no line end, is still read.
        QTest::newRow("csv bad line passed over") << "a.csv" << QByteArray("Source [m];Output [l]\r\n1;2\r\n;\r\n3;4")
                                                  << 20 << 2 << 0 << "1 2|3 4";
        // In the old format the pair "0 0" becomes an empty point, and it counts in the result of
        // 4; "0.5 0" stays a point with values.
        QTest::newRow("old zero pair is an empty point")
            << "a.lin" << QByteArray(";Orvex Linarisation table\r\n0 0\r\n0.5 0\r\n1 10\r\n2 20") << 20 << 4 << 0
            << "-|0.5 0|1 10|2 20";
    }
    void partlyFaultyFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, maxSize);
        QFETCH(int, result);
        QFETCH(int, code);
        QFETCH(QString, table);
        writeAll(path(name), bytes);
        TVMTHolder t;
        // One earlier point, which each load must replace.
        fill(t, {{7, 70}}, maxSize);
        Loader l(QLatin1Char('.'), QLatin1Char(';'));
        // The checksum is checked only in the row whose checksum differs; the other documents
        // carry none.
        l.l.SaveAndLoadSettings().SetCRCCheckSumOn(code == slc_CRCMismatch);
        // Any identity question is answered with go on, so no row stops on the device.
        l.l.OnLoadedDeviceInfoMismatch = [](TSaveAndLoader *, TDeviceIdentData *, TDeviceIdentData *, bool &goOn) {
            goOn = true;
        };
        l.l.SetSavingVMTHolder(&t);
        QCOMPARE(l.l.LoadFromFile(path(name)), result);
        QCOMPARE(l.l.LastErrorCodeATLoad(), code);
        QCOMPARE(values(t), table);
        // Errors may come before it, so only the last event is checked: the completion carries the
        // count and the code.
        QCOMPARE(l.events.last(), QStringLiteral("completed %1 %2").arg(result).arg(code));
    }

    void unitsOfTheFile()
    {
        // The first point carries its own unit codes 45 and 41 with "m" and "l"; the second, with
        // ID 9, carries "ft" and "gal" and no codes.
        writeAll(path(QStringLiteral("u.lin")),
                 document("<Record_Number>2</Record_Number>",
                          "<VMT_Data><Item ID=\"1\" InputValue=\"1\" InputUnit=\"m\" InputUnitCode=\"45\" "
                          "OutputValue=\"2\" OutputUnit=\"l\" OutputUnitCode=\"41\"/>"
                          "<Item ID=\"9\" InputValue=\"2\" InputUnit=\"ft\" OutputValue=\"3\" OutputUnit=\"gal\"/>"
                          "</VMT_Data>"));
        TVMTHolder t;
        fill(t, {{7, 70}});
        Loader l;
        l.l.SetSavingVMTHolder(&t);
        QCOMPARE(l.l.LoadFromFile(path(QStringLiteral("u.lin"))), 2);
        // The last point's unit texts reach every point; the codes stay the table's, and
        // the points are numbered in table order.
        QCOMPARE(t.InputDimStr(), QStringLiteral("ft"));
        QCOMPARE(t.OutputDimStr(), QStringLiteral("gal"));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(t.Items(i)->InputDimStr(), QStringLiteral("ft"));
            QCOMPARE(t.Items(i)->OutputDimStr(), QStringLiteral("gal"));
            // The codes stay 49 and 43 from fill(), not the file's 45 and 41, and IDs 1 and 9 come
            // back as 1 and 2.
            QCOMPARE(int(t.Items(i)->InputDimCode()), 49);
            QCOMPARE(int(t.Items(i)->OutputDimCode()), 43);
            QCOMPARE(t.Items(i)->NoIndex(), i + 1);
        }
    }

    void identityQuestion_data()
    {
        QTest::addColumn<int>("typeId");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("asked");
        // The loader's own type is 236: the same type is not questioned; type 100 asks, and the
        // answer decides whether the point is taken.
        QTest::newRow("same device") << 236 << false << 1 << 0 << false;
        QTest::newRow("other, continue") << 100 << true << 1 << 0 << true;
        QTest::newRow("other, stop") << 100 << false << 0 << int(slc_DeviceMismatch) << true;
    }
    void identityQuestion()
    {
        QFETCH(int, typeId);
        QFETCH(bool, answer);
        QFETCH(int, result);
        QFETCH(int, code);
        QFETCH(bool, asked);
        TVMTHolder source;
        fill(source, {{1, 2}});
        Loader s;
        // Only the saver's type changes, so the file's device differs from the loading side in
        // that id alone.
        s.device.SetTypeID(quint16(typeId));
        s.l.SetSavingVMTHolder(&source);
        QCOMPARE(s.l.SaveToFile(path(QStringLiteral("id.lin")), true), 1);

        TVMTHolder t;
        fill(t, {{7, 70}, {8, 80}});
        const QString before = dump(t);
        Loader l;
        bool wasAsked = false;
        // The last device argument is the one read from the file, checked here against the type
        // written.
        l.l.OnLoadedDeviceInfoMismatch = [&](TSaveAndLoader *, TDeviceIdentData *, TDeviceIdentData *loaded, bool &goOn) {
            wasAsked = true;
            QCOMPARE(int(loaded->TypeID()), typeId);
            goOn = answer;
        };
        l.l.SetSavingVMTHolder(&t);
        const int loaded = l.l.LoadFromFile(path(QStringLiteral("id.lin")));
        QCOMPARE(l.l.LastErrorCodeATLoad(), code);
        QCOMPARE(loaded, result);
        QCOMPARE(wasAsked, asked);
        if (result == 0) {
            QCOMPARE(dump(t), before);
            // Stopping on the question leaves the table as it was.
            QCOMPARE(l.events, QStringList{QStringLiteral("error -2000")}); // no completion
        } else {
            // Going on replaces the table's two points with the file's one point.
            QCOMPARE(values(t), QStringLiteral("1 2"));
        }
    }

    // One change notification for the whole load; none for a load that takes nothing.
    void oneNotificationPerLoad()
    {
        writeAll(path(QStringLiteral("n.csv")), "Source [m];Output [l]\r\n1;2\r\n2;3\r\n");
        // bad.csv has no valid data line, so its load takes nothing.
        writeAll(path(QStringLiteral("bad.csv")), "Source [m];Output [l]\r\nx;2\r\n");
        TVMTHolder t;
        fill(t, {{7, 70}});
        int changed = 0, items = 0;
        TVMTHolderEventsLink link;
        link.OnChanged = [&](TVMTHolder *) { ++changed; };
        // Per-point notifications are counted as well; the 0 expected below shows the load sends
        // none of them.
        link.OnItemChanged = [&](TVMTHolder *, int, TVMTItem *) { ++items; };
        link.OnItemAdd = [&](TVMTHolder *, int, TVMTItem *) { ++items; };
        t.RegisterLink(&link);
        Loader l(QLatin1Char('.'), QLatin1Char(';'));
        l.l.SetSavingVMTHolder(&t);
        QCOMPARE(l.l.LoadFromFile(path(QStringLiteral("bad.csv"))), 0);
        // The failed load sent no change notification.
        QCOMPARE(changed, 0);
        QCOMPARE(l.l.LoadFromFile(path(QStringLiteral("n.csv"))), 2);
        QCOMPARE(changed, 1);
        QCOMPARE(items, 0);
        // link is declared after t and is destroyed first, so it is unregistered here to keep t
        // from holding a pointer to it.
        t.UnRegisterLink(&link);
    }

    void progressReachesTheEnd()
    {
        writeAll(path(QStringLiteral("p.csv")), "Source [m];Output [l]\r\n1;2\r\n2;3\r\n");
        TVMTHolder t;
        Loader l(QLatin1Char('.'), QLatin1Char(';'));
        QList<QPair<int, int>> progress;
        l.l.OnLoadProgress = [&](TSaveAndLoader *, int total, int pos) { progress.append({total, pos}); };
        l.l.SetSavingVMTHolder(&t);
        QCOMPARE(l.l.LoadFromFile(path(QStringLiteral("p.csv"))), 2);
        // The file has three lines, a header and two points; progress is reported with a total of
        // 3 at positions 0, 2 and 3.
        QCOMPARE(progress, (QList<QPair<int, int>>{{3, 0}, {3, 2}, {3, 3}}));
    }

    // The text formats' encodings and line ends.
    void textEncodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("units");
        QTest::addColumn<QString>("table");
        // Line ends in CRLF, LF with no end after the last line, or CR alone are read alike.
        QTest::newRow("crlf") << QByteArray("Source [m];Output [l]\r\n1;2\r\n") << "m/l" << "1 2";
        QTest::newRow("lf, no last end") << QByteArray("Source [m];Output [l]\n1;2\n3;4") << "m/l" << "1 2|3 4";
        QTest::newRow("cr") << QByteArray("Source [m];Output [l]\r1;2\r") << "m/l" << "1 2";
        // A UTF-8 byte-order mark before the header line does not disturb it.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFSource [m];Output [l]\r\n1;2\r\n") << "m/l" << "1 2";
        QTest::newRow("utf-8") << QByteArray("Source [m];Output [m\xC2\xB3]\r\n1;2\r\n") << QString::fromUtf8("m/m\xC2\xB3")
                               << "1 2";
        // The single byte B3, which is not valid UTF-8, is read as Latin-1 and gives the same "m³"
        // as the UTF-8 row.
        QTest::newRow("latin-1") << QByteArray("Source [m];Output [m\xB3]\r\n1;2\r\n") << QString::fromUtf8("m/m\xC2\xB3")
                                 << "1 2";
        const QString utf16Text = QString::fromUtf8("Source [m];Output [m\xC2\xB3]\r\n1;2\r\n");
        QByteArray le("\xFF\xFE", 2), be("\xFE\xFF", 2);
        for (QChar c : utf16Text) {
            // Each UTF-16 unit is split into two bytes in the byte order of the mark; every
            // character here is a single unit.
            le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
            be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        }
        QTest::newRow("utf-16 little-endian") << le << QString::fromUtf8("m/m\xC2\xB3") << "1 2";
        QTest::newRow("utf-16 big-endian") << be << QString::fromUtf8("m/m\xC2\xB3") << "1 2";
        // The old format carries no units, so both unit texts are empty ("/"), and the trailing
        // ';' after the values is accepted.
        QTest::newRow("old format under another name")
            << QByteArray(";Orvex Linarisation table\r\n1.5 2.5;\r\n") << "/" << "1.5 2.5";
    }
    void textEncodings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, units);
        QFETCH(QString, table);
        // Rows in the old format get a .txt name, because a .csv name would force the table text
        // reader.
        const QString name = path(bytes.startsWith(';') ? QStringLiteral("enc.txt") : QStringLiteral("enc.csv"));
        writeAll(name, bytes);
        TVMTHolder t;
        fill(t, {{7, 70}});
        Loader l(QLatin1Char('.'), QLatin1Char(';'));
        l.l.SetSavingVMTHolder(&t);
        // Each row holds one or two points, so any positive count is accepted here; the values are
        // checked below.
        QVERIFY(l.l.LoadFromFile(name) > 0);
        QCOMPARE(l.l.LastErrorCodeATLoad(), 0);
        QCOMPARE(t.InputDimStr() + QLatin1Char('/') + t.OutputDimStr(), units);
        QCOMPARE(values(t), table);
    }

    // The table text is separated by ";" under a comma list separator too, and reads back;
    // so does one separated by the list separator (as this program wrote it for a while).
    void csvSeparators()
    {
        TVMTHolder t;
        fill(t, {{1.5f, 2.25f}, {3, 4}});
        // Point decimals with a comma as the list separator.
        Loader s(QLatin1Char('.'), QLatin1Char(','));
        s.l.SetSavingVMTHolder(&t);
        QCOMPARE(s.l.SaveToFile(path(QStringLiteral("sep.csv")), true), 2);
        // The file is still separated by ';', with two decimals per value, CRLF line ends and the
        // table's unit texts in UTF-8.
        QCOMPARE(readAll(path(QStringLiteral("sep.csv"))),
                 QByteArray("Source [mm];Output [m\xC2\xB3]\r\n1.50;2.25\r\n3.00;4.00\r\n"));
        // The same first point written by hand with ',' as the separator.
        writeAll(path(QStringLiteral("comma.csv")), "Source [mm],Output [l]\r\n1.50,2.25\r\n");
        for (const QString &name : {QStringLiteral("sep.csv"), QStringLiteral("comma.csv")}) {
            TVMTHolder back;
            Loader l(QLatin1Char('.'), QLatin1Char(','));
            l.l.SetSavingVMTHolder(&back);
            QVERIFY(l.l.LoadFromFile(path(name)) > 0);
            QCOMPARE(l.l.LastErrorCodeATLoad(), 0);
            // Only the first point is compared; "1.50" reads back as 1.5.
            QCOMPARE(values(back).section(QLatin1Char('|'), 0, 0), QStringLiteral("1.5 2.25"));
        }
    }
};

// Runs the tests with a QCoreApplication, since no widget is needed.
QTEST_GUILESS_MAIN(TestVMTFiles)
#include "tst_vmt_files.moc"
