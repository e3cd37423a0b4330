// SPDX-License-Identifier: GPL-3.0-or-later
// Name tables and their lookups: the 69/236 alias, the decimal fallback, labeling names.
#include "devicedata/device_names.h"

#include <QSet>
#include <QTest>

using namespace orvex;

// Test fixture for the free lookup functions of device_names.h. Each slot named with the _data
// suffix fills the QTest rows that the slot of the same name without the suffix then fetches and
// checks, once per row.
class TstDeviceNames : public QObject {
    Q_OBJECT

private slots:
    void factoryNameByID_data();
    void factoryNameByID();
    void labelFactoryNameByID_data();
    void labelFactoryNameByID();
    void factoryNamesFollowTable();
    void factoryIDByName_data();
    void factoryIDByName();
    void deviceTypeNameByID_data();
    void deviceTypeNameByID();
    void isKnownDeviceType_data();
    void isKnownDeviceType();
    void deviceTypeIDByName_data();
    void deviceTypeIDByName();
    void deviceTypeTables();
    void labelSetEqualsStandardExceptBrand();
    void identLabel_data();
    void identLabel();
};

// The rows set out the standard naming rules. Code 151 names itself under any type. Code 69 takes
// the same name only with type 236. A code that is not listed falls back to decimal text, but only
// when the type is non-zero.
void TstDeviceNames::factoryNameByID_data()
{
    QTest::addColumn<int>("factory");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("own code") << 151 << 0 << "QUORMAT";
    QTest::newRow("own code, ZR560") << 151 << 236 << "QUORMAT";
    QTest::newRow("69 with ZR560 type is ours") << 69 << 236 << "QUORMAT";
    QTest::newRow("unknown code, type set: decimal") << 200 << 5 << "200";
    // With type 0 the decimal fallback is suppressed, so the same unknown code 200 gives an empty
    // name here and "200" in the row above.
    QTest::newRow("unknown code, type 0: empty") << 200 << 0 << "";
    QTest::newRow("two digits at least") << 250 << 1 << "250";
    // The fallback formats with at least two digits, so code 0 becomes "00", while three-digit
    // codes such as 250 stay unchanged.
    QTest::newRow("code 0, type set") << 0 << 3 << "00";
}

void TstDeviceNames::factoryNameByID()
{
    QFETCH(int, factory);
    QFETCH(int, type);
    QFETCH(QString, name);
    // The int columns are narrowed to uint8_t to match the 8-bit parameters of the standard
    // lookup, so every row keeps to 0–255.
    QCOMPARE(GetFactoryNameByID(uint8_t(factory), uint8_t(type)), name);
}

// The labeling lookup uses the same rules, but it returns the labeling name for the maker's own
// code and accepts 16-bit codes.
void TstDeviceNames::labelFactoryNameByID_data()
{
    QTest::addColumn<int>("factory");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("own code") << 151 << 236 << "VORLIND-KESTEL";
    QTest::newRow("own code, type 0") << 151 << 0 << "VORLIND-KESTEL";
    QTest::newRow("69 with ZR560 type") << 69 << 236 << "VORLIND-KESTEL";
    // 0x0197 is 407 in decimal and its low byte is 0x97, which is 151. A lookup that cut the code
    // to 8 bits would return the labeling name, so this row expects the full decimal "407".
    QTest::newRow("16-bit code, not ours by its low byte") << 0x0197 << 236 << "407";
    // The type 0xE0EC has the low byte 0xEC, which is 236, but only the factory code matters here:
    // unknown code 1000 with a non-zero type falls back to "1000".
    QTest::newRow("unknown 16-bit code") << 1000 << 0xE0EC << "1000";
    QTest::newRow("unknown code, type 0") << 1000 << 0 << "";
}

void TstDeviceNames::labelFactoryNameByID()
{
    QFETCH(int, factory);
    QFETCH(int, type);
    QFETCH(QString, name);
    // Both values are passed as uint16_t, so codes above 255 reach the lookup whole.
    QCOMPARE(GetLabelFactoryNameByID(uint16_t(factory), uint16_t(type)), name);
}

// Every listed manufacturer is named by its table entry, also with device type 0; a
// code that is not listed falls back to its decimal text. 69 keeps its own name with any
// type other than 236.
void TstDeviceNames::factoryNamesFollowTable()
{
    // The set records each table code once. A repeated code is skipped, so only its first entry's
    // name is checked; the ascending check at the end rejects repeats anyway.
    QSet<int> listed;
    for (const TFactoryNameAndID &e : StandardFactoryTable()) {
        if (listed.contains(e.FactoryID))
            continue;
        listed.insert(e.FactoryID);
        // A listed code keeps its table name even with type 0. Only unlisted codes are blanked by
        // type 0.
        QCOMPARE(GetFactoryNameByID(uint8_t(e.FactoryID), 0), QString::fromLatin1(e.FactoryName));
        QCOMPARE(GetFactoryNameByID(uint8_t(e.FactoryID), 7), QString::fromLatin1(e.FactoryName));
    }
    // Sweeps every non-zero 8-bit code. For example, an unlisted code 5 must give "05" with type 1
    // and an empty string with type 0.
    for (int code = 1; code <= 255; ++code) {
        if (!listed.contains(code)) {
            QCOMPARE(GetFactoryNameByID(uint8_t(code), 1), QString::asprintf("%02d", code));
            QCOMPARE(GetFactoryNameByID(uint8_t(code), 0), QString());
        }
    }
    // With a type other than 236, code 69 must give its own name: the table name if 69 is listed,
    // otherwise its decimal text "69".
    const QString own69 = listed.contains(69) ? GetFactoryNameByID(69, 0) : QStringLiteral("69");
    QCOMPARE(GetFactoryNameByID(69, 5), own69);
    // This confirms that the alias to the 151 name is not applied for type 5.
    QVERIFY(GetFactoryNameByID(69, 5) != QLatin1String("QUORMAT"));
    // The labeling lookup must agree with the standard one in this non-alias case.
    QCOMPARE(GetLabelFactoryNameByID(69, 5), own69);

    // Codes must rise strictly and stay within 1–166. The strict comparison also rules out code 0
    // and repeated codes.
    int previous = 0;
    for (const TFactoryNameAndID &e : StandardFactoryTable()) {
        QVERIFY2(e.FactoryID > previous && e.FactoryID <= 166, "ascending codes 1 to 166");
        previous = e.FactoryID;
    }
}

// Name-to-code lookup matches the standard names without regard to case. Every miss returns 0, and
// a type of 236 still yields 151, not the alias 69.
void TstDeviceNames::factoryIDByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("factory");
    QTest::newRow("exact") << "QUORMAT" << 0 << 151;
    QTest::newRow("any case") << "quorMat" << 5 << 151;
    QTest::newRow("with ZR560 type") << "QUORMAT" << 236 << 151;
    // The labeling name is not in the standard table, so the reverse lookup misses and returns 0.
    QTest::newRow("labeling name is not standard") << "VORLIND-KESTEL" << 236 << 0;
    QTest::newRow("unknown") << "NOBODY" << 0 << 0;
    QTest::newRow("empty") << "" << 0 << 0;
    QTest::newRow("empty, ZR560 type") << "" << 236 << 0;
    // "200" is the text that the forward lookup produces for code 200, but the reverse lookup does
    // not parse digits back into a code.
    QTest::newRow("decimal fallback text is no name") << "200" << 5 << 0;
}

void TstDeviceNames::factoryIDByName()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(int, factory);
    // The result is converted to int so that QCOMPARE compares values of the same type as the
    // column.
    QCOMPARE(int(GetFactoryIDByName(name, uint8_t(type))), factory);
}

// Type names exist only under factory 151, or under 69 when the type is 236. The standard and
// labeling names differ only for type 236.
void TstDeviceNames::deviceTypeNameByID_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("factory");
    QTest::addColumn<QString>("standard");
    QTest::addColumn<QString>("label");
    QTest::newRow("ZR560") << 236 << 151 << "ZR560" << "KX";
    QTest::newRow("ZR560 under 69") << 236 << 69 << "ZR560" << "KX";
    // Type 5 is a listed code, yet under factory 69 it gets no name, because 69 counts as the own
    // maker only for type 236.
    QTest::newRow("69 is ours only with 236") << 5 << 69 << "" << "";
    QTest::newRow("other maker, known code") << 236 << 17 << "" << "";
    QTest::newRow("other maker, code 1") << 1 << 38 << "" << "";
    QTest::newRow("own, code 1") << 1 << 151 << "ZR110" << "ZR110";
    QTest::newRow("own, last but one") << 31 << 151 << "ZP420" << "ZP420";
    // Type 13 is absent from the type table (see the code list in deviceTypeTables), so both names
    // are empty.
    QTest::newRow("own, not listed") << 13 << 151 << "" << "";
    QTest::newRow("own, type 0") << 0 << 151 << "" << "";
}

void TstDeviceNames::deviceTypeNameByID()
{
    QFETCH(int, type);
    QFETCH(int, factory);
    QFETCH(QString, standard);
    QFETCH(QString, label);
    // Every row checks both the 8-bit standard lookup and the 16-bit labeling lookup.
    QCOMPARE(GetDeviceTypeNameByID(uint8_t(type), uint8_t(factory)), standard);
    QCOMPARE(GetLabelDeviceTypeNameByID(uint16_t(type), uint16_t(factory)), label);
}

// Both known-type predicates must give the same answer in every row.
void TstDeviceNames::isKnownDeviceType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("factory");
    QTest::addColumn<bool>("known");
    QTest::newRow("ZR560") << 236 << 151 << true;
    QTest::newRow("ZR560 under 69") << 236 << 69 << true;
    QTest::newRow("listed code under 69") << 5 << 69 << false;
    QTest::newRow("other maker") << 236 << 38 << false;
    // Type 17 lies in the gap between 12 and 18 of the table, so it is unknown even under 151.
    QTest::newRow("gap in the list") << 17 << 151 << false;
    QTest::newRow("type 0") << 0 << 151 << false;
}

void TstDeviceNames::isKnownDeviceType()
{
    QFETCH(int, type);
    QFETCH(int, factory);
    QFETCH(bool, known);
    QCOMPARE(IsKnownDeviceType(uint8_t(type), uint8_t(factory)), known);
    QCOMPARE(IsKnownLabelDeviceType(uint16_t(type), uint16_t(factory)), known);
}

// Type-name lookup ignores case and resolves only under 151, or under 69 for type 236's name.
// Labeling names and empty text give 0.
void TstDeviceNames::deviceTypeIDByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("factory");
    QTest::addColumn<int>("type");
    QTest::newRow("ZR560") << "ZR560" << 151 << 236;
    QTest::newRow("any case") << "zr560" << 151 << 236;
    QTest::newRow("ZR560 under 69") << "Zr560" << 69 << 236;
    // ZR150 is not the type-236 name, so under 69 it does not resolve, whatever the 151 table
    // holds.
    QTest::newRow("other model under 69") << "ZR150" << 69 << 0;
    QTest::newRow("own model") << "zt320" << 151 << 19;
    QTest::newRow("other maker") << "ZR560" << 38 << 0;
    QTest::newRow("labeling name") << "KX" << 151 << 0;
    QTest::newRow("empty") << "" << 151 << 0;
}

void TstDeviceNames::deviceTypeIDByName()
{
    QFETCH(QString, name);
    QFETCH(int, factory);
    QFETCH(int, type);
    QCOMPARE(int(GetDeviceTypeIDByName(name, uint8_t(factory))), type);
}

// Fixes the exact ordered list of 19 type codes. Each name must be non-empty, must lead back to
// its code under factory 151, and must be unique ignoring case.
void TstDeviceNames::deviceTypeTables()
{
    const QList<int> codes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 18, 19, 20, 21, 30, 31, 236};
    const auto table = StandardDeviceTypeTable();
    QCOMPARE(int(table.size()), int(codes.size()));
    QSet<QString> names;
    for (int i = 0; i < codes.size(); ++i) {
        QCOMPARE(int(table[i].DeviceTypeID), codes[i]);
        const QString name = QString::fromLatin1(table[i].DeviceTypeName);
        QVERIFY(!name.isEmpty());
        names.insert(name.toUpper());
        // Names lead back to their codes.
        QCOMPARE(int(GetDeviceTypeIDByName(name, 151)), codes[i]);
        QVERIFY(IsKnownDeviceType(uint8_t(codes[i]), 151));
    }
    // Names are stored uppercased, so two names that differ only in case would merge in the set
    // and make this count come up short.
    QCOMPARE(names.size(), codes.size());
}

// The labeling tables must mirror the standard tables entry for entry, with the same codes in the
// same order. The only differences allowed are the name of factory 151 and the name of type 236.
void TstDeviceNames::labelSetEqualsStandardExceptBrand()
{
    const auto sf = StandardFactoryTable();
    const auto lf = LabelFactoryTable();
    QCOMPARE(lf.size(), sf.size());
    for (size_t i = 0; i < sf.size(); ++i) {
        QCOMPARE(lf[i].FactoryID, sf[i].FactoryID);
        const QString expected = sf[i].FactoryID == 151 ? QStringLiteral("VORLIND-KESTEL")
                                                        : QString::fromLatin1(sf[i].FactoryName);
        QCOMPARE(QString::fromLatin1(lf[i].FactoryName), expected);
    }
    const auto st = StandardDeviceTypeTable();
    const auto lt = LabelDeviceTypeTable();
    QCOMPARE(lt.size(), st.size());
    for (size_t i = 0; i < st.size(); ++i) {
        QCOMPARE(lt[i].DeviceTypeID, st[i].DeviceTypeID);
        const QString expected = st[i].DeviceTypeID == 236 ? QStringLiteral("KX")
                                                           : QString::fromLatin1(st[i].DeviceTypeName);
        QCOMPARE(QString::fromLatin1(lt[i].DeviceTypeName), expected);
    }
}

// The expected label joins three uppercase hex fields with dots: the factory code in two digits,
// the type in two digits (four when expanded), and the device id in six digits.
void TstDeviceNames::identLabel_data()
{
    QTest::addColumn<int>("factory");
    QTest::addColumn<int>("type");
    QTest::addColumn<uint>("devID");
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<QString>("label");
    // 151 is 0x97 and 236 is 0xEC, and 0xABCD is padded to six digits, which gives "97.EC.00ABCD".
    QTest::newRow("ZR560") << 151 << 236 << 0xABCDu << false << "97.EC.00ABCD";
    QTest::newRow("small codes padded") << 1 << 2 << 3u << false << "01.02.000003";
    // 69 is 0x45, and 0xFFFFFF fills all six id digits without padding.
    QTest::newRow("full id") << 69 << 236 << 0xFFFFFFu << false << "45.EC.FFFFFF";
    // When expanded, the type takes four hex digits, so 0xE0EC is printed whole.
    QTest::newRow("expanded type") << 151 << 0xE0EC << 0x12u << true << "97.E0EC.000012";
    // When expanded, the small type 236 is padded to four digits, giving "00EC".
    QTest::newRow("expanded type, small value") << 151 << 236 << 0x12u << true << "97.00EC.000012";
}

void TstDeviceNames::identLabel()
{
    QFETCH(int, factory);
    QFETCH(int, type);
    QFETCH(uint, devID);
    QFETCH(bool, expanded);
    QFETCH(QString, label);
    QCOMPARE(GetDeviceIdentLabel(uint16_t(factory), uint16_t(type), devID, expanded), label);
}

QTEST_GUILESS_MAIN(TstDeviceNames)
#include "tst_device_names.moc"
