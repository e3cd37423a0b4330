// SPDX-License-Identifier: GPL-3.0-or-later
// The identity record's write rules, counted by the notifications they raise.
#include "devicedata/identity.h"

#include <QTest>

#include <functional>

using namespace orvex;

using IdentStep = std::function<void(TDeviceIdentData &)>;
// Registering the metatype lets IdentStep callables go into QTest data columns. A row can then
// carry its own preparation, action and check code.
Q_DECLARE_METATYPE(IdentStep)

namespace {

// Turns off both auto-complement flags. After this, code writes leave the names alone, and name
// writes are kept as written, as the rows in writes_data show.
void FlagsOff(TDeviceIdentData &d)
{
    d.SetFactoryNameAutoComplementByFactoryID(false);
    d.SetDeviceTypeNameAutoComplementByDeviceTypeID(false);
}

} // namespace

// Tests the write rules of TDeviceIdentData, mostly by counting OnChanged calls and checking
// Valid.
class TstIdentity : public QObject {
    Q_OBJECT

private slots:
    void defaults();
    void writes_data();
    void writes();
    void changedSetsValidBeforeHandler();
    void clearInit_data();
    void clearInit();
    void assignTo();
    void dateParts();
    void identLabel();
};

// A new record starts invalid with both flags on. Its factory is 151 with that code's standard
// name, its type is 0 with an empty name, and id 0 is tied to the serial text "0".
void TstIdentity::defaults()
{
    TDeviceIdentData d;
    QVERIFY(!d.Valid());
    QVERIFY(d.FactoryNameAutoComplementByFactoryID());
    QVERIFY(d.DeviceTypeNameAutoComplementByDeviceTypeID());
    QCOMPARE(d.DeviceHARTRev(), 5);
    QCOMPARE(d.FactoryID(), uint16_t(151));
    QCOMPARE(d.FactoryName(), QStringLiteral("QUORMAT"));
    QCOMPARE(d.TypeID(), uint16_t(0));
    QCOMPARE(d.TypeName(), QString());
    QCOMPARE(d.DevID(), 0u);
    QVERIFY(d.DevSerialNumberEQDevID());
    QCOMPARE(d.SerialNumber(), QStringLiteral("0"));
    QCOMPARE(d.Date(), TDeviceIdentData::ZeroDate());
    QCOMPARE(d.ShortAddress(), uint8_t(0));
    // The revision rule is not applied to a new record.
    QCOMPARE(d.MaxPossibleDevShortAddress(), uint8_t(63));
    QCOMPARE(d.FinalAssemblyNumber(), 0u);
    QCOMPARE(d.SubTypeID(), int16_t(0));
    QCOMPARE(d.PrivateLabelDistributorCode(), int16_t(0));
}

// Each row: a preparation (not counted), the write under test, the number of change
// notifications it raises, and a check of the record afterwards.
void TstIdentity::writes_data()
{
    // Prepare runs before the handler is attached and check runs after the count is compared, so
    // only the action's notifications are counted.
    QTest::addColumn<IdentStep>("prepare");
    QTest::addColumn<IdentStep>("action");
    QTest::addColumn<int>("changes");
    QTest::addColumn<IdentStep>("check");

    // A no-op step for rows that need no preparation or no check.
    const IdentStep none = [](TDeviceIdentData &) {};

    QTest::newRow("tag") << none << IdentStep([](auto &d) { d.SetTag("LT-101"); }) << 1
                         << IdentStep([](auto &d) { QCOMPARE(d.Tag(), QStringLiteral("LT-101")); });
    // Writing an equal value raises no notification, so the setter compares before it notifies.
    QTest::newRow("equal tag") << IdentStep([](auto &d) { d.SetTag("A"); })
                               << IdentStep([](auto &d) { d.SetTag("A"); }) << 0 << none;
    // ZeroDate equals the default date, so this write changes nothing.
    QTest::newRow("equal date") << none
                                << IdentStep([](auto &d) { d.SetDate(TDeviceIdentData::ZeroDate()); })
                                << 0 << none;
    // Eight setters each change one field away from its default, and each raises exactly one
    // notification, which gives 8. The leap day is a valid date.
    QTest::newRow("every plain field")
        << none << IdentStep([](auto &d) {
               d.SetLongTag("long");
               d.SetDescriptor("desc");
               d.SetMessages("msg");
               d.SetSubTypeName("sub");
               d.SetDate(QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
               d.SetFinalAssemblyNumber(7);
               d.SetSubTypeID(-2);
               d.SetPrivateLabelDistributorCode(151);
           })
        << 8 << IdentStep([](auto &d) {
               QCOMPARE(d.LongTag(), QStringLiteral("long"));
               QCOMPARE(d.Descriptor(), QStringLiteral("desc"));
               QCOMPARE(d.Messages(), QStringLiteral("msg"));
               QCOMPARE(d.SubTypeName(), QStringLiteral("sub"));
               QCOMPARE(d.FinalAssemblyNumber(), 7u);
               QCOMPARE(d.SubTypeID(), int16_t(-2));
               QCOMPARE(d.PrivateLabelDistributorCode(), int16_t(151));
           });

    // Polling address and its maximum.
    QTest::newRow("address above maximum ignored")
        << IdentStep([](auto &d) { d.SetMaxPossibleDevShortAddress(15); })
        << IdentStep([](auto &d) { d.SetShortAddress(20); }) << 0
        << IdentStep([](auto &d) { QCOMPARE(d.ShortAddress(), uint8_t(0)); });
    // 63 equals the default maximum, so the write is accepted. In the row above, 20 exceeds a
    // maximum of 15 and is dropped silently.
    QTest::newRow("address at maximum accepted")
        << none << IdentStep([](auto &d) { d.SetShortAddress(63); }) << 1
        << IdentStep([](auto &d) { QCOMPARE(d.ShortAddress(), uint8_t(63)); });
    // Lowering the maximum to 15 pulls address 40 down to 15. The call raises one notification in
    // total.
    QTest::newRow("lower maximum clamps address")
        << IdentStep([](auto &d) { d.SetShortAddress(40); })
        << IdentStep([](auto &d) { d.SetMaxPossibleDevShortAddress(15); }) << 1
        << IdentStep([](auto &d) {
               QCOMPARE(d.MaxPossibleDevShortAddress(), uint8_t(15));
               QCOMPARE(d.ShortAddress(), uint8_t(15));
           });
    // Changing only the maximum raises nothing. Only a clamp of the address notifies, and 10
    // already fits under 15.
    QTest::newRow("lower maximum above address is silent")
        << IdentStep([](auto &d) { d.SetShortAddress(10); })
        << IdentStep([](auto &d) { d.SetMaxPossibleDevShortAddress(15); }) << 0
        << IdentStep([](auto &d) {
               QCOMPARE(d.MaxPossibleDevShortAddress(), uint8_t(15));
               QCOMPARE(d.ShortAddress(), uint8_t(10));
           });

    // Revision rule.
    QTest::newRow("revision 5 to 7 lifts maximum")
        << IdentStep([](auto &d) { d.SetMaxPossibleDevShortAddress(15); })
        << IdentStep([](auto &d) { d.SetDeviceHARTRev(7); }) << 1
        << IdentStep([](auto &d) { QCOMPARE(d.MaxPossibleDevShortAddress(), uint8_t(63)); });
    // Going back to revision 5 sets the maximum to 15 and clamps address 40 to 15. This gives two
    // notifications, where the row below, with no clamp, gives one.
    QTest::newRow("revision 7 to 5 lowers maximum and clamps")
        << IdentStep([](auto &d) {
               d.SetDeviceHARTRev(7);
               d.SetShortAddress(40);
           })
        << IdentStep([](auto &d) { d.SetDeviceHARTRev(5); }) << 2
        << IdentStep([](auto &d) {
               QCOMPARE(d.DeviceHARTRev(), 5);
               QCOMPARE(d.MaxPossibleDevShortAddress(), uint8_t(15));
               QCOMPARE(d.ShortAddress(), uint8_t(15));
           });
    // Address 3 fits under the new maximum of 15, so only the revision change notifies.
    QTest::newRow("revision 7 to 5, address fits")
        << IdentStep([](auto &d) {
               d.SetDeviceHARTRev(7);
               d.SetShortAddress(3);
           })
        << IdentStep([](auto &d) { d.SetDeviceHARTRev(5); }) << 1
        << IdentStep([](auto &d) { QCOMPARE(d.ShortAddress(), uint8_t(3)); });
    // Revision 6, like 7, keeps a maximum of 63.
    QTest::newRow("revision 5 to 6 on a new record")
        << none << IdentStep([](auto &d) { d.SetDeviceHARTRev(6); }) << 1
        << IdentStep([](auto &d) { QCOMPARE(d.MaxPossibleDevShortAddress(), uint8_t(63)); });
    // Writing the current revision 5 is no change. It raises no notification and does not apply
    // the maximum of 15 that a change to 5 would set.
    QTest::newRow("equal revision keeps maximum 63")
        << none << IdentStep([](auto &d) { d.SetDeviceHARTRev(5); }) << 0
        << IdentStep([](auto &d) { QCOMPARE(d.MaxPossibleDevShortAddress(), uint8_t(63)); });

    // Codes with auto-complement on.
    QTest::newRow("type 236 names the ZR560")
        << none << IdentStep([](auto &d) { d.SetTypeID(236); }) << 1
        << IdentStep([](auto &d) {
               QCOMPARE(d.TypeName(), QStringLiteral("ZR560"));
               QCOMPARE(d.FactoryName(), QStringLiteral("QUORMAT"));
           });
    // The code stays 69, but with type 236 both names are filled as for 151. The single SetTypeID
    // call raises one notification even though several fields change.
    QTest::newRow("69 then 236 is ours")
        << IdentStep([](auto &d) { d.SetFactoryID(69); })
        << IdentStep([](auto &d) { d.SetTypeID(236); }) << 1
        << IdentStep([](auto &d) {
               QCOMPARE(d.FactoryID(), uint16_t(69));
               QCOMPARE(d.FactoryName(), QStringLiteral("QUORMAT"));
               QCOMPARE(d.TypeName(), QStringLiteral("ZR560"));
           });
    // Under unknown factory 200, type 236 has no name, so the type name is emptied. The factory
    // name becomes the decimal fallback "200".
    QTest::newRow("other maker empties type name")
        << IdentStep([](auto &d) { d.SetTypeID(236); })
        << IdentStep([](auto &d) { d.SetFactoryID(200); }) << 1
        << IdentStep([](auto &d) {
               QCOMPARE(d.FactoryName(), QStringLiteral("200"));
               QCOMPARE(d.TypeName(), QString());
           });
    // Code 0 is written and notifies, but the earlier factory name is kept rather than replaced.
    QTest::newRow("factory 0 keeps the name")
        << none << IdentStep([](auto &d) { d.SetFactoryID(0); }) << 1
        << IdentStep([](auto &d) { QCOMPARE(d.FactoryName(), QStringLiteral("QUORMAT")); });

    // Name writes.
    QTest::newRow("factory name ignored with auto-complement on")
        << none << IdentStep([](auto &d) { d.SetFactoryName("SOMEONE"); }) << 0
        << IdentStep([](auto &d) { QCOMPARE(d.FactoryName(), QStringLiteral("QUORMAT")); });
    // With code 0, a name write is taken even with the flag on. Its case-insensitive lookup sets
    // the code to 151 while the name keeps the written case.
    QTest::newRow("factory name accepted for code 0")
        << IdentStep([](auto &d) { d.SetFactoryID(0); })
        << IdentStep([](auto &d) { d.SetFactoryName("quormat"); }) << 1
        << IdentStep([](auto &d) {
               QCOMPARE(d.FactoryName(), QStringLiteral("quormat"));
               QCOMPARE(d.FactoryID(), uint16_t(151));
           });
    // The labeling name is not found by the reverse lookup, so the code stays at 151 while the
    // name is stored as given.
    QTest::newRow("factory name with flags off, unknown name keeps code")
        << IdentStep(FlagsOff) << IdentStep([](auto &d) { d.SetFactoryName("VORLIND-KESTEL"); })
        << 1 << IdentStep([](auto &d) {
               QCOMPARE(d.FactoryName(), QStringLiteral("VORLIND-KESTEL"));
               QCOMPARE(d.FactoryID(), uint16_t(151));
           });
    // Code 69 with type 236 already counts as the own maker, so writing the standard name keeps
    // 69. Preparing with "X" makes the write a real change that notifies.
    QTest::newRow("our name keeps code 69 of a ZR560")
        << IdentStep([](auto &d) {
               FlagsOff(d);
               d.SetFactoryName("X");
               d.SetFactoryID(69);
               d.SetTypeID(236);
           })
        << IdentStep([](auto &d) { d.SetFactoryName("QUORMAT"); }) << 1
        << IdentStep([](auto &d) { QCOMPARE(d.FactoryID(), uint16_t(69)); });
    // ClearInit with the flags off zeroes the code, so the reverse lookup now fills in 151, even
    // though the type is 236.
    QTest::newRow("our name gives 151 when no code is set")
        << IdentStep([](auto &d) {
               FlagsOff(d);
               d.ClearInit();
               d.SetTypeID(236);
           })
        << IdentStep([](auto &d) { d.SetFactoryName("QUORMAT"); }) << 1
        << IdentStep([](auto &d) { QCOMPARE(d.FactoryID(), uint16_t(151)); });
    // With the flag on, a type-name write is ignored and raises nothing.
    QTest::newRow("type name ignored with auto-complement on")
        << IdentStep([](auto &d) { d.SetTypeID(236); })
        << IdentStep([](auto &d) { d.SetTypeName("KX"); }) << 0
        << IdentStep([](auto &d) { QCOMPARE(d.TypeName(), QStringLiteral("ZR560")); });
    // With type 0, the written name is kept in lowercase, and the lookup under factory 151 sets
    // the type code to 236.
    QTest::newRow("type name sets the code for type 0")
        << none << IdentStep([](auto &d) { d.SetTypeName("zr560"); }) << 1
        << IdentStep([](auto &d) {
               QCOMPARE(d.TypeID(), uint16_t(236));
               QCOMPARE(d.TypeName(), QStringLiteral("zr560"));
           });
    // With the flags off, a labeling type name is stored but does not resolve, so code 236 is
    // kept.
    QTest::newRow("labeling type name keeps the code")
        << IdentStep([](auto &d) {
               FlagsOff(d);
               d.SetTypeID(236);
           })
        << IdentStep([](auto &d) { d.SetTypeName("KX"); }) << 1
        << IdentStep([](auto &d) {
               QCOMPARE(d.TypeID(), uint16_t(236));
               QCOMPARE(d.TypeName(), QStringLiteral("KX"));
           });
    // Each code setter notifies once, and neither fills a name: the factory name stays at its
    // default and the type name stays empty.
    QTest::newRow("codes with flags off leave names alone")
        << IdentStep(FlagsOff) << IdentStep([](auto &d) {
               d.SetFactoryID(69);
               d.SetTypeID(236);
           })
        << 2 << IdentStep([](auto &d) {
               QCOMPARE(d.FactoryName(), QStringLiteral("QUORMAT"));
               QCOMPARE(d.TypeName(), QString());
           });

    // Auto-complement switched back on.
    QTest::newRow("factory auto-complement on restores the name")
        << IdentStep([](auto &d) {
               d.SetFactoryNameAutoComplementByFactoryID(false);
               d.SetFactoryName("Other");
           })
        << IdentStep([](auto &d) { d.SetFactoryNameAutoComplementByFactoryID(true); }) << 1
        << IdentStep([](auto &d) { QCOMPARE(d.FactoryName(), QStringLiteral("QUORMAT")); });
    // Switching the flag back on while the name already matches changes nothing, so nothing is
    // raised.
    QTest::newRow("factory auto-complement on, name already right")
        << IdentStep([](auto &d) { d.SetFactoryNameAutoComplementByFactoryID(false); })
        << IdentStep([](auto &d) { d.SetFactoryNameAutoComplementByFactoryID(true); }) << 0
        << none;
    // Turning the type flag on fills the name from the table for the current code and notifies
    // once.
    QTest::newRow("type auto-complement on restores the name")
        << IdentStep([](auto &d) {
               FlagsOff(d);
               d.SetTypeID(236);
           })
        << IdentStep([](auto &d) { d.SetDeviceTypeNameAutoComplementByDeviceTypeID(true); }) << 1
        << IdentStep([](auto &d) { QCOMPARE(d.TypeName(), QStringLiteral("ZR560")); });
    // Nothing changes, so Valid stays false as well.
    QTest::newRow("switching auto-complement off is silent")
        << none << IdentStep(FlagsOff) << 0 << none;

    // Serial number tied to the device id.
    QTest::newRow("tied serial follows the id")
        << none << IdentStep([](auto &d) {
               // While the serial is tied, the id write sets the serial to the decimal text "291",
               // and the serial write is ignored. This gives one notification in total.
               d.SetDevID(291);
               d.SetSerialNumber("SN-9");
           })
        << 1 << IdentStep([](auto &d) { QCOMPARE(d.SerialNumber(), QStringLiteral("291")); });
    // Untying raises nothing. The serial write that follows is accepted and notifies.
    QTest::newRow("untying is silent, then the serial is free")
        << none << IdentStep([](auto &d) {
               d.SetDevSerialNumberEQDevID(false);
               d.SetSerialNumber("SN-9");
           })
        << 1 << IdentStep([](auto &d) { QCOMPARE(d.SerialNumber(), QStringLiteral("SN-9")); });
    // Re-tying shows the id 0xFFFFFF in decimal, 16777215, without any notification.
    QTest::newRow("tying again shows the id")
        << IdentStep([](auto &d) {
               d.SetDevSerialNumberEQDevID(false);
               d.SetSerialNumber("SN-9");
               d.SetDevID(0xFFFFFF);
           })
        << IdentStep([](auto &d) { d.SetDevSerialNumberEQDevID(true); }) << 0
        << IdentStep([](auto &d) { QCOMPARE(d.SerialNumber(), QStringLiteral("16777215")); });
}

void TstIdentity::writes()
{
    QFETCH(IdentStep, prepare);
    QFETCH(IdentStep, action);
    QFETCH(int, changes);
    QFETCH(IdentStep, check);

    // A fresh record for every row keeps notification counts and flags from leaking between rows.
    TDeviceIdentData d;
    prepare(d);
    const bool validBefore = d.Valid();
    int count = 0;
    // The handler also checks that the record passes itself as sender.
    d.OnChanged = [&](TDeviceIdentData *sender) {
        QCOMPARE(sender, &d);
        ++count;
    };
    action(d);
    QCOMPARE(count, changes);
    // Any notification must leave the record valid. With no notification, Valid keeps its earlier
    // value: for example, a new record with 0 changes stays invalid.
    QCOMPARE(d.Valid(), changes > 0 || validBefore);
    check(d);
}

void TstIdentity::changedSetsValidBeforeHandler()
{
    TDeviceIdentData d;
    bool validInHandler = false;
    // The handler reads true, so Valid is set before OnChanged is called.
    d.OnChanged = [&](TDeviceIdentData *s) { validInHandler = s->Valid(); };
    d.SetTag("T");
    QVERIFY(validInHandler);
}

// ClearInit behaves differently depending on whether the auto-complement flags are on.
void TstIdentity::clearInit_data()
{
    QTest::addColumn<bool>("flagsOff");
    QTest::newRow("auto-complement on: only Valid") << false;
    QTest::newRow("auto-complement off: emptied") << true;
}

void TstIdentity::clearInit()
{
    QFETCH(bool, flagsOff);
    TDeviceIdentData d;
    d.SetDeviceHARTRev(7);
    d.SetFactoryID(69);
    d.SetTypeID(236);
    d.SetDevID(0x123456);
    d.SetDevSerialNumberEQDevID(false);
    d.SetSerialNumber("S1");
    d.SetTag("T");
    d.SetLongTag("LT");
    d.SetDescriptor("D");
    d.SetMessages("M");
    d.SetDate(QDateTime(QDate(2020, 5, 6), QTime(0, 0)));
    d.SetShortAddress(33);
    d.SetFinalAssemblyNumber(99);
    d.SetSubTypeID(4);
    d.SetSubTypeName("ST");
    d.SetPrivateLabelDistributorCode(12);
    // The flags go off only after the fields are filled, so the names were auto-completed while
    // filling.
    if (flagsOff)
        FlagsOff(d);
    QVERIFY(d.Valid());

    int count = 0;
    d.OnChanged = [&](TDeviceIdentData *) { ++count; };
    // ClearInit raises no notification, but it does make the record invalid.
    d.ClearInit();
    QCOMPARE(count, 0);
    QVERIFY(!d.Valid());

    // With the flags off, codes, names, serial, text fields, date and address are reset to empty
    // or zero.
    if (flagsOff) {
        QCOMPARE(d.FactoryID(), uint16_t(0));
        QCOMPARE(d.TypeID(), uint16_t(0));
        QCOMPARE(d.FactoryName(), QString());
        QCOMPARE(d.TypeName(), QString());
        QCOMPARE(d.SerialNumber(), QString());
        QCOMPARE(d.Tag(), QString());
        QCOMPARE(d.LongTag(), QString());
        QCOMPARE(d.Descriptor(), QString());
        QCOMPARE(d.Messages(), QString());
        QCOMPARE(d.Date(), TDeviceIdentData::ZeroDate());
        QCOMPARE(d.ShortAddress(), uint8_t(0));
    } else {
        QCOMPARE(d.FactoryID(), uint16_t(69));
        QCOMPARE(d.FactoryName(), QStringLiteral("QUORMAT"));
        QCOMPARE(d.TypeName(), QStringLiteral("ZR560"));
        QCOMPARE(d.SerialNumber(), QStringLiteral("S1"));
        QCOMPARE(d.Tag(), QStringLiteral("T"));
        QCOMPARE(d.ShortAddress(), uint8_t(33));
    }
    // Kept in both cases.
    QCOMPARE(d.DevID(), 0x123456u);
    QCOMPARE(d.DeviceHARTRev(), 7);
    // The maximum stays at 63 because revision 7 was kept.
    QCOMPARE(d.MaxPossibleDevShortAddress(), uint8_t(63));
    QCOMPARE(d.FinalAssemblyNumber(), 99u);
    QCOMPARE(d.SubTypeID(), int16_t(4));
    QCOMPARE(d.SubTypeName(), QStringLiteral("ST"));
    QCOMPARE(d.PrivateLabelDistributorCode(), int16_t(12));
    // ClearInit does not reset the serial-tie flag.
    QVERIFY(!d.DevSerialNumberEQDevID());
}

// The source is built with the flags off, cleared, and refilled, so it holds names that
// auto-completion would never produce. This shows that Assign copies them as they are.
void TstIdentity::assignTo()
{
    TDeviceIdentData src;
    FlagsOff(src);
    src.SetDeviceHARTRev(5);                 // no change: stays 5, maximum stays 63
    src.SetMaxPossibleDevShortAddress(15);
    src.SetFactoryID(69);
    src.SetTypeID(236);
    src.SetFactoryName("VORLIND-KESTEL");
    src.SetTypeName("KX");
    src.SetDevID(291);                       // tied serial
    src.SetTag("TAG");
    src.SetLongTag("LONG");
    src.SetDescriptor("DESC");
    src.SetMessages("MSG");
    const QDateTime date(QDate(2023, 12, 31), QTime(0, 0));
    src.SetDate(date);
    src.SetShortAddress(9);
    src.SetFinalAssemblyNumber(1234);
    src.SetSubTypeID(3);
    src.SetSubTypeName("sub");
    src.SetPrivateLabelDistributorCode(-1);
    src.ClearInit();                         // flags off: empties, Valid false
    src.SetFactoryID(69);
    src.SetTypeID(236);
    src.SetFactoryName("VORLIND-KESTEL");
    src.SetTypeName("KX");
    src.SetTag("TAG");
    src.SetDate(date);
    src.SetShortAddress(9);

    TDeviceIdentData dest;                   // auto-complement on: must not rename
    int count = 0;
    dest.OnChanged = [&](TDeviceIdentData *s) {
        QCOMPARE(s, &dest);
        ++count;
    };
    // Copying the whole record raises exactly one notification on the destination.
    dest.Assign(src);
    QCOMPARE(count, 1);
    QVERIFY(dest.Valid());
    // The destination keeps its own flag, which is still on; it does not take the source's.
    QVERIFY(dest.FactoryNameAutoComplementByFactoryID());
    QCOMPARE(dest.FactoryID(), uint16_t(69));
    QCOMPARE(dest.TypeID(), uint16_t(236));
    QCOMPARE(dest.FactoryName(), QStringLiteral("VORLIND-KESTEL"));
    QCOMPARE(dest.TypeName(), QStringLiteral("KX"));
    QCOMPARE(dest.DevID(), 291u);
    // The tied serial arrives as the text "291".
    QCOMPARE(dest.SerialNumber(), QStringLiteral("291"));
    QCOMPARE(dest.Tag(), QStringLiteral("TAG"));
    QCOMPARE(dest.Date(), date);
    QCOMPARE(dest.ShortAddress(), uint8_t(9));
    // The maximum of 15 is copied as it is and is not recomputed from revision 5.
    QCOMPARE(dest.MaxPossibleDevShortAddress(), uint8_t(15));
    QCOMPARE(dest.FinalAssemblyNumber(), 1234u);
    QCOMPARE(dest.SubTypeID(), int16_t(3));
    QCOMPARE(dest.SubTypeName(), QStringLiteral("sub"));
    QCOMPARE(dest.PrivateLabelDistributorCode(), int16_t(-1));
    QCOMPARE(dest.DeviceHARTRev(), 5);

    // A tied serial arrives as text: untying the copy keeps it.
    dest.SetDevSerialNumberEQDevID(false);
    QCOMPARE(dest.SerialNumber(), QStringLiteral("291"));

    // An invalid source still leaves the destination valid; flags are not copied.
    TDeviceIdentData blank;
    TDeviceIdentData target;
    FlagsOff(target);
    // AssignTo copies in the other direction, from blank into target. Target's flags stay off, and
    // it still ends up valid.
    blank.AssignTo(target);
    QVERIFY(target.Valid());
    QVERIFY(!target.FactoryNameAutoComplementByFactoryID());
    QCOMPARE(target.FactoryName(), QStringLiteral("QUORMAT"));
}

// ZeroDate falls on 1899-12-30. The parts are read from the date alone, and the 13:00 time does
// not affect them.
void TstIdentity::dateParts()
{
    TDeviceIdentData d;
    QCOMPARE(d.GetDateYear(), 1899);
    QCOMPARE(d.GetDateMonth(), 12);
    QCOMPARE(d.GetDateDay(), 30);
    d.SetDate(QDateTime(QDate(2155, 1, 2), QTime(13, 0)));
    QCOMPARE(d.GetDateYear(), 2155);
    QCOMPARE(d.GetDateMonth(), 1);
    QCOMPARE(d.GetDateDay(), 2);
}

void TstIdentity::identLabel()
{
    TDeviceIdentData d;
    d.SetTypeID(236);
    d.SetDevID(0x00ABCD);
    // 151 gives 97 and 236 gives EC, and 0xABCD is padded to six digits.
    QCOMPARE(d.IdentLabel(), QStringLiteral("97.EC.00ABCD"));
    d.SetDeviceHARTRev(7);
    d.SetTypeID(0xE0EC);
    // After revision 7, the 16-bit type 0xE0EC is printed as four hex digits.
    QCOMPARE(d.IdentLabel(), QStringLiteral("97.E0EC.00ABCD"));
}

QTEST_GUILESS_MAIN(TstIdentity)
#include "tst_identity.moc"
