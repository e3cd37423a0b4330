// SPDX-License-Identifier: GPL-3.0-or-later
#include "devicedata/units.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace orvex;

namespace {

// A small manufacturer-specific table: items by code, optionally per device type, with a
// QDataStream form.
class TestMSTable : public THMSBaseUnitCodeTable {
public:
    // Pairs an item with the device type it applies to; the field's own comment gives its one
    // special value.
    struct Entry {
        THMSUnitCodeTItem item;
        int deviceType = -1; // -1: any device
    };
    // Kept in insertion order: lookups return the first match and the list fill appends in this
    // order.
    std::vector<Entry> entries;

    // The maker id is never stored, so entries can be limited to a device type but never to a
    // maker.
    void Add(quint16 code, const QString &text, THARTValueUnitClassType cls, int deviceType = -1)
    {
        Entry e;
        e.item.SetUnitCode(code);
        e.item.SetUnitStr(text);
        e.item.SetUnitClassType(cls);
        e.deviceType = deviceType;
        entries.push_back(e);
    }

    // Matches only entries open to any device, so an entry added with a device type is invisible
    // here. That is why code 201 is not found without ids in manufacturerTable.
    const THMSUnitCodeTItem *FindItemByUnitCode(quint16 code) const override
    {
        for (const Entry &e : entries)
            if (e.item.UnitCode() == code && e.deviceType < 0)
                return &e.item;
        return nullptr;
    }
    // The maker id is ignored. An entry matches when it is open to any device or its device type
    // equals the one given.
    const THMSUnitCodeTItem *FindItemByUnitCode(quint16 code, quint16, quint16 deviceType) const override
    {
        for (const Entry &e : entries)
            if (e.item.UnitCode() == code && (e.deviceType < 0 || e.deviceType == deviceType))
                return &e.item;
        return nullptr;
    }
    // text is left untouched when nothing matches. The built-in table relies on this to keep its
    // own text for code 243.
    bool GetUnitStrByUnitCode(quint16 code, QString &text) const override
    {
        const THMSUnitCodeTItem *item = FindItemByUnitCode(code);
        if (item)
            text = item->UnitStr();
        return item != nullptr;
    }
    bool GetUnitStrByUnitCode(quint16 code, quint16 m, quint16 d, QString &text) const override
    {
        const THMSUnitCodeTItem *item = FindItemByUnitCode(code, m, d);
        if (item)
            text = item->UnitStr();
        return item != nullptr;
    }
    // Writes a quint32 count, then per entry the code, text, class and device type, in the order
    // LoadFromStream reads them back.
    bool SaveToStream(QIODevice &stream) override
    {
        QDataStream out(&stream);
        out << quint32(entries.size());
        for (const Entry &e : entries)
            out << e.item.UnitCode() << e.item.UnitStr() << qint32(e.item.UnitClassType()) << qint32(e.deviceType);
        return out.status() == QDataStream::Ok;
    }
    // Fills a local vector and assigns it only after every read succeeded, so a failed load leaves
    // the current entries as they were.
    bool LoadFromStream(QIODevice &stream) override
    {
        QDataStream in(&stream);
        quint32 n = 0;
        in >> n;
        // Rejects absurd counts before reading, so a damaged count cannot drive the loop through
        // billions of iterations.
        if (n > 256)
            return false;
        std::vector<Entry> loaded;
        for (quint32 i = 0; i < n; ++i) {
            quint16 code;
            QString text;
            qint32 cls, dev;
            in >> code >> text >> cls >> dev;
            Entry e;
            e.item.SetUnitCode(code);
            e.item.SetUnitStr(text);
            e.item.SetUnitClassType(THARTValueUnitClassType(cls));
            e.deviceType = dev;
            loaded.push_back(e);
        }
        // QDataStream keeps a non-Ok status once any read fails, so one check after the loop
        // covers every field read in it.
        if (in.status() != QDataStream::Ok)
            return false;
        entries = loaded;
        return true;
    }
    // Maker and device ids are ignored, and device-specific entries are listed as well.
    bool GetAndFillUnitCodeListTo(QStringList *list, quint16, quint16, bool mode, QChar sep, bool clear) const override
    {
        return GetAndFillUnitCodeListTo(list, mode, sep, clear);
    }
    // mode true gives "text" + sep + code, for example "msec=242"; false gives "msec(Code: 242)".
    // The result reports only that the list is non-empty, so a list already holding items gives
    // true even when this table is empty.
    bool GetAndFillUnitCodeListTo(QStringList *list, bool mode, QChar sep, bool clear) const override
    {
        if (!list)
            return false;
        if (clear)
            list->clear();
        for (const Entry &e : entries)
            list->append(mode ? e.item.UnitStr() + sep + QString::number(e.item.UnitCode())
                              : e.item.UnitStr() + QStringLiteral("(Code: %1)").arg(e.item.UnitCode()));
        return !list->isEmpty();
    }
    // Default form: separator '=', appended without clearing.
    bool GetAndFillUnitCodeListTo(QStringList *list) const override
    {
        return GetAndFillUnitCodeListTo(list, true, QLatin1Char('='), false);
    }
};

// The built-in table's codes in table order, which is not numeric order. 163 follows 37, 125
// follows 65, and 124 and 120 follow 113. Counting the runs gives 36 + 4 + 26 + 1 + 44 + 2 + 10 +
// 4 + 1 + 11 = 139 codes.
QList<int> ExpectedOrder()
{
    QList<int> codes;
    auto range = [&codes](int a, int b) {
        for (int c = a; c <= b; ++c)
            codes << c;
    };
    range(1, 36);
    codes << 37 << 163 << 38 << 39;
    range(40, 65);
    codes << 125;
    range(70, 113);
    codes << 124 << 120;
    range(130, 139);
    range(150, 153);
    codes << 160;
    range(235, 245);
    // Index i here equals the row index in the built-in table, so fillList uses indexOf on this
    // list to find a code's position.
    return codes;
}

} // namespace

class TestUnits : public QObject {
    Q_OBJECT
private slots:
    void tableOrder();
    void unitText_data();
    void unitText();
    void unitClass_data();
    void unitClass();
    void fillList();
    void manufacturerTable();
    void manufacturerTableGoesAway();
    void manufacturerItem();
    void manufacturerFiles();
};

// Checks the size, the exact order and that no code appears twice; the QSet catches a duplicate
// even if the expected list itself held one.
void TestUnits::tableOrder()
{
    const QList<int> expected = ExpectedOrder();
    QCOMPARE(expected.size(), kHARTUnitCodeTableSize);
    const THARTUnitCodeTableOneItemType *table = HARTUnitCodeTable();
    QSet<int> seen;
    for (int i = 0; i < kHARTUnitCodeTableSize; ++i) {
        QCOMPARE(int(table[i].UnitCode), expected.at(i));
        QVERIFY(!seen.contains(table[i].UnitCode));
        seen.insert(table[i].UnitCode);
    }
}

// found is the return value. text is what the output argument must hold afterwards, even when
// found is false.
void TestUnits::unitText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::newRow("degC") << 32 << QStringLiteral("degC") << true;
    QTest::newRow("gradK") << 35 << QStringLiteral("gradK") << true;
    // Code 1 is a known code with an empty text: found is true while the text is empty.
    QTest::newRow("no text, still known") << 1 << QString() << true;
    QTest::newRow("ImpGal") << 42 << QStringLiteral("ImpGal") << true;
    QTest::newRow("bbl") << 46 << QStringLiteral("bbl") << true;
    QTest::newRow("cSt") << 54 << QStringLiteral("cSt") << true;
    QTest::newRow("cP") << 55 << QStringLiteral("cP") << true;
    QTest::newRow("g/cucm") << 91 << QStringLiteral("g/cucm") << true;
    QTest::newRow("bbl liq") << 124 << QStringLiteral("bbl liq") << true;
    QTest::newRow("ounce") << 125 << QStringLiteral("ounce") << true;
    QTest::newRow("kOhm") << 163 << QStringLiteral("kOhm") << true;
    // 66 lies in the gap between 65 and 70 of the table order.
    QTest::newRow("not in this table") << 66 << QString() << false;
    QTest::newRow("percent") << 57 << QStringLiteral("%") << true;
    QTest::newRow("mmH2O old code") << 4 << QStringLiteral("mmH2O") << true;
    QTest::newRow("mmH2O new code") << 239 << QStringLiteral("mmH2O") << true;
    // 242 is in the built-in table and yields its text, yet reports not found while no
    // manufacturer table is attached.
    QTest::newRow("manufacturer code keeps text") << 242 << QStringLiteral("ms") << false;
    QTest::newRow("manufacturer code without text") << 245 << QString() << false;
    // Codes 250 to 253 are outside the ordered table but still count as found, two of them with
    // texts.
    QTest::newRow("special 250") << 250 << QString() << true;
    QTest::newRow("special 251") << 251 << QString() << true;
    QTest::newRow("special 252") << 252 << QStringLiteral("Unknown") << true;
    QTest::newRow("special 253") << 253 << QStringLiteral("Special") << true;
    QTest::newRow("absent") << 200 << QString() << false;
    // Checks that a code beyond 255 fails instead of being cut to a byte.
    QTest::newRow("above a byte") << 1000 << QString() << false;
}

void TestUnits::unitText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(bool, found);
    THARTUnitCodeTableComp table;
    // Seeding with "stale" proves the output is overwritten in every row, including the not-found
    // ones, where it becomes empty.
    QString out = QStringLiteral("stale");
    QCOMPARE(table.GetUnitStrByUnitCode(quint16(code), out), found);
    QCOMPARE(out, text);
    // The one-argument overload returns the text directly and must agree with the output-argument
    // form.
    QCOMPARE(table.GetUnitStrByUnitCode(quint16(code)), text);
    // With device ids and no attached table the answer is the same.
    QCOMPARE(table.GetUnitStrByUnitCode(quint16(code), 151, 236, out), found);
    QCOMPARE(table.GetUnitStrByUnitCode(quint16(code), 151, 236), text);
}

void TestUnits::unitClass_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("cls");
    QTest::newRow("degF") << 33 << int(hvucType_Temperature);
    QTest::newRow("mmH2O") << 239 << int(hvucType_Pressure);
    QTest::newRow("kOhm") << 163 << int(hvucType_Resistance);
    QTest::newRow("cubic inch") << 113 << int(hvucType_Volume);
    QTest::newRow("bbl") << 46 << int(hvucType_Volume);
    QTest::newRow("m/h") << 120 << int(hvucType_Velocity);
    QTest::newRow("ounce") << 125 << int(hvucType_Mass);
    QTest::newRow("energy") << 89 << int(hvucType_Energy);
    QTest::newRow("101 misc") << 101 << int(hvucType_Miscellaneous);
    QTest::newRow("102 density") << 102 << int(hvucType_MassPerVolume);
    QTest::newRow("235 flow") << 235 << int(hvucType_VolumetricFlow);
    QTest::newRow("manufacturer") << 244 << int(hvucType_ManufacturerSpecific);
    // The special code 252 and an absent code both map to the unknown class.
    QTest::newRow("special is unknown") << 252 << int(hvucType_Unknow);
    QTest::newRow("absent") << 200 << int(hvucType_Unknow);
}

void TestUnits::unitClass()
{
    QFETCH(int, code);
    QFETCH(int, cls);
    THARTUnitCodeTableComp table;
    QCOMPARE(table.GetUnitClassTypeByUnitCode(quint16(code)), cls);
    // The second accessor returns the enumeration itself; it is cast so both can be compared with
    // the same int column.
    QCOMPARE(int(table.GetUnitClassTypeByUnitCodeATEnumerationType(quint16(code))), cls);
    QCOMPARE(UnitClassTypeName(hvucType_Unknow), QStringLiteral("hvucType_Unknow"));
    // A value outside the enumeration names nothing and gives an empty string instead of failing.
    QCOMPARE(UnitClassTypeName(99), QString());
}

void TestUnits::fillList()
{
    THARTUnitCodeTableComp table;
    // The pre-filled item shows that the default fill appends rather than clearing.
    QStringList list{QStringLiteral("kept")};
    QVERIFY(table.GetAndFillUnitCodeListTo(&list));
    QCOMPARE(list.size(), 1 + kHARTUnitCodeTableSize);
    QCOMPARE(list.at(0), QStringLiteral("kept"));
    // Code 1 has no text, so its entry is just the separator and the code.
    QCOMPARE(list.at(1), QStringLiteral("=1"));
    QCOMPARE(list.at(3), QStringLiteral("ftH2O=3"));
    QVERIFY(list.contains(QStringLiteral("degC=32")));
    // The last entry comes from the end of the table order, 245, which has no text.
    QCOMPARE(list.last(), QStringLiteral("=245"));

    // With the fifth argument true the list is cleared first, so the size is exactly the table
    // size. With the fourth argument true, the attached table's entries would be added, but none
    // is attached.
    QVERIFY(table.GetAndFillUnitCodeListTo(&list, false, QLatin1Char('='), true, true));
    QCOMPARE(list.size(), kHARTUnitCodeTableSize);
    // After clearing, list positions match ExpectedOrder positions. Code 32 is found through
    // indexOf rather than assumed to sit at index 31.
    QCOMPARE(list.at(ExpectedOrder().indexOf(32)), QStringLiteral("degC(Code: 32)"));
    QCOMPARE(list.at(0), QStringLiteral("(Code: 1)"));

    // Cleared again, so index 37 holds the new "kOhm;163" and not the earlier "(Code: 163)" form.
    QVERIFY(table.GetAndFillUnitCodeListTo(&list, true, QLatin1Char(';'), false, true));
    QCOMPARE(list.at(ExpectedOrder().indexOf(163)), QStringLiteral("kOhm;163"));

    // A null list fails instead of being written to.
    QVERIFY(!table.GetAndFillUnitCodeListTo(nullptr));
}

void TestUnits::manufacturerTable()
{
    THARTUnitCodeTableComp table;
    TestMSTable ms;
    ms.Add(242, QStringLiteral("msec"), hvucType_Time);
    ms.Add(200, QStringLiteral("pulses"), hvucType_Miscellaneous);
    // Device type 236 appears only through the three-id lookups.
    ms.Add(201, QStringLiteral("ticks"), hvucType_Time, 236); // only for device type 236
    table.SetManufacturerSpecificUnitCodeTable(&ms);
    QCOMPARE(table.ManufacturerSpecificUnitCodeTable(), &ms);

    QString text;
    // A manufacturer-specific entry: the attached table answers.
    QVERIFY(table.GetUnitStrByUnitCode(242, text));
    QCOMPARE(text, QStringLiteral("msec"));
    // Unknown to the attached table: not found, the built-in text stays.
    QVERIFY(!table.GetUnitStrByUnitCode(243, text));
    QCOMPARE(text, QStringLiteral("ft/h"));
    // Codes outside the built-in table.
    QVERIFY(table.GetUnitStrByUnitCode(200, text));
    QCOMPARE(text, QStringLiteral("pulses"));
    QCOMPARE(table.GetUnitClassTypeByUnitCode(200), int(hvucType_Miscellaneous));
    // Ordinary codes never ask it.
    QVERIFY(table.GetUnitStrByUnitCode(45, text));
    QCOMPARE(text, QStringLiteral("m"));
    // Device-dependent entries need the ids.
    QVERIFY(!table.GetUnitStrByUnitCode(201, text));
    QVERIFY(table.GetUnitStrByUnitCode(201, 151, 236, text));
    QCOMPARE(text, QStringLiteral("ticks"));
    QVERIFY(!table.GetUnitStrByUnitCode(201, 151, 237, text));
    // Its class counts only where the built-in table has none.
    QCOMPARE(table.GetUnitClassTypeByUnitCode(242), int(hvucType_ManufacturerSpecific));

    QStringList list;
    QVERIFY(table.GetAndFillUnitCodeListTo(&list));
    QCOMPARE(list.size(), kHARTUnitCodeTableSize + 3);
    // The default fill appends the attached entries after all built-in ones, in insertion order,
    // giving 139 + 3 items.
    QCOMPARE(list.at(kHARTUnitCodeTableSize), QStringLiteral("msec=242"));
    list.clear();
    // With the fourth argument false, the attached table is left out and only the built-in entries
    // remain.
    QVERIFY(table.GetAndFillUnitCodeListTo(&list, true, QLatin1Char('='), false, false));
    QCOMPARE(list.size(), kHARTUnitCodeTableSize);
}

void TestUnits::manufacturerTableGoesAway()
{
    THARTUnitCodeTableComp table;
    auto ms = std::make_unique<TestMSTable>();
    ms->Add(200, QStringLiteral("pulses"), hvucType_Miscellaneous);
    table.SetManufacturerSpecificUnitCodeTable(ms.get());
    QCOMPARE(table.GetUnitStrByUnitCode(200), QStringLiteral("pulses"));
    // Destroying the attached table detaches it from the built-in table, as the next check shows,
    // so later lookups do not reach a freed object.
    ms.reset();
    QCOMPARE(table.ManufacturerSpecificUnitCodeTable(), nullptr);
    QString text;
    QVERIFY(!table.GetUnitStrByUnitCode(200, text));
    QCOMPARE(table.GetUnitClassTypeByUnitCode(200), int(hvucType_Unknow));
}

void TestUnits::manufacturerItem()
{
    THMSUnitCodeTItem item;
    // A new item starts in the manufacturer-specific class, not the unknown one.
    QCOMPARE(item.UnitClassType(), hvucType_ManufacturerSpecific);
    QVERIFY(item.SetUnitCode(255));
    QCOMPARE(item.DisplayName(), QStringLiteral("UCItem_255"));
    // 256 is refused and the previous code, 255, stays.
    QVERIFY(!item.SetUnitCode(256));
    QCOMPARE(item.UnitCode(), quint16(255));
    item.SetUnitStr(QStringLiteral("x"));
    item.SetLongName(QStringLiteral("long"));
    item.SetDescription(QStringLiteral("d"));
    item.SetUnitClassType(hvucType_Length);
    // Reset clears code and texts and restores the default class, not the Length set just before.
    item.Reset();
    QCOMPARE(item.UnitCode(), quint16(0));
    QVERIFY(item.UnitStr().isEmpty() && item.LongName().isEmpty() && item.Description().isEmpty());
    QCOMPARE(item.UnitClassType(), hvucType_ManufacturerSpecific);
}

void TestUnits::manufacturerFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("units.bin"));
    TestMSTable ms;
    ms.Add(200, QStringLiteral("pulses"), hvucType_Miscellaneous);

    // An empty name fails even with overwriting allowed.
    QVERIFY(!ms.SaveToFile(QString(), true));
    QVERIFY(ms.SaveToFile(name, false));
    // The second argument is the overwrite permission: false refuses an existing file, true
    // replaces it.
    QVERIFY(!ms.SaveToFile(name, false)); // exists, overwriting not allowed
    ms.Add(201, QStringLiteral("ticks"), hvucType_Time);
    QVERIFY(ms.SaveToFile(name, true));

    TestMSTable loaded;
    QVERIFY(!loaded.LoadFromFile(dir.filePath(QStringLiteral("missing.bin"))));
    QVERIFY(!loaded.LoadFromFile(QString()));
    // The file written with overwrite holds both entries, including 201 added after the first
    // save.
    QVERIFY(loaded.LoadFromFile(name));
    QCOMPARE(int(loaded.entries.size()), 2);
    QString text;
    QVERIFY(loaded.GetUnitStrByUnitCode(201, text));
    QCOMPARE(text, QStringLiteral("ticks"));

    // A damaged file is refused and leaves the table as it was.
    {
        // The scope closes the file before loading, so the truncated bytes are on disk when
        // LoadFromFile opens it.
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("\x00\x00\x00\x05\x00", 5);
    }
    // The load fails on the stream status after reading; the two entries loaded earlier remain.
    QVERIFY(!loaded.LoadFromFile(name));
    QCOMPARE(int(loaded.entries.size()), 2);
}

QTEST_GUILESS_MAIN(TestUnits)
#include "tst_units.moc"
