// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_cases.h"

#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "hart/hart_codec.h"
#include "hart/hart_generic.h"
#include "hart/hart_slot_items.h"
#include "hart/meas_block.h"
#include "hart_test_util.h"

#include <QTest>

using namespace orvex;

namespace hartt {

namespace {

// Pads to len with spaces, then packs as HART packed ASCII, four characters to three bytes. So 8
// characters give 6 bytes, 16 give 12 and 32 give 24, the byte counts the cases below send.
QByteArray packed(const char *text, int len)
{
    return StrToPackedASCII(PadStrRight(QString::fromLatin1(text), QLatin1Char(' '), len));
}

// Zero-fills to 32 bytes, the long-tag field of commands 20, 21 and 22. The check of case 20 shows
// the zeros do not end up in LongTag.
QByteArray longTag(const char *text)
{
    QByteArray b(text);
    b.append(QByteArray(32 - b.size(), '\0'));
    return b;
}

// Request header of a long frame to the case identity.
QByteArray req5(uint8_t cmd, int bc) { return hex("82 97 EC 12 34 56") + QByteArray(1, char(cmd)) + QByteArray(1, char(bc)); }
// Same layout as req5 but with 0x80 as the first address byte, for the revision-7 cases. Neither
// helper adds preambles or a check byte.
QByteArray req7(uint8_t cmd, int bc) { return hex("82 80 EC 12 34 56") + QByteArray(1, char(cmd)) + QByteArray(1, char(bc)); }

// Each entry holds a name, the HART revision, the command number, an action that builds the
// request, the expected request bytes and the answer data. Then come a count, the shortAnswer
// flag, and a check run after the answer (or nullptr). Write cases send one value and answer
// another, so the check shows the stored value comes from the answer.
std::vector<CommandCase> makeCases()
{
    std::vector<CommandCase> v;
    // --- identity ----------------------------------------------------------------------
    v.push_back({"0 short, HART 5", 5, 0, [](THART_Generic &d) { return d.RdUniqueID(0); }, hex("02 80 00 00"),
                 cmd0DataHart5(151, 236, 0x0ABCDE), 12, true, [](THART_Generic &d) {
                     QCOMPARE(d.DeviceIdentData().DevID(), 0x0ABCDEu);
                     QCOMPARE(int(d.DeviceIdentData().FactoryID()), 151);
                     QCOMPARE(int(d.DeviceIdentData().TypeID()), 236);
                     QCOMPARE(d.Laddress(), laddr(151, 236, 0x0A, 0xBC, 0xDE));
                     QCOMPARE(int(d.DevHWRevLevelOfElectronics()), 4);
                     QCOMPARE(int(d.DevPhysicalSignalingCode()), 1);
                 }});
    // Under HART 7 the long address takes its first two bytes from the 16-bit type 0x00EC given to
    // cmd0DataHart7, not from 151 as in the HART 5 case.
    v.push_back({"0 short, HART 7", 7, 0, [](THART_Generic &d) { return d.RdUniqueID(0); }, hex("02 80 00 00"),
                 cmd0DataHart7(0x00EC, 0x0ABCDE, 151), 12, true, [](THART_Generic &d) {
                     QCOMPARE(d.DeviceIdentData().DeviceHARTRev(), 7);
                     QCOMPARE(d.DeviceIdentData().DevID(), 0x0ABCDEu);
                     QCOMPARE(int(d.DeviceIdentData().FactoryID()), 151);
                     QCOMPARE(int(d.DevMaxVariablesNum()), 4);
                     QCOMPARE(int(d.DevConfigurationChangedCounter()), 0x0102);
                     QCOMPARE(int(d.DevProfileCode()), 1);
                     QCOMPARE(d.Laddress(), laddr(0x00, 0xEC, 0x0A, 0xBC, 0xDE));
                 }});
    // Command 0 sent with the long address already known, so req5 frames the request and the
    // answer is a long frame.
    v.push_back({"0 long", 5, 0, [](THART_Generic &d) { return d.ReadUniqueIDWithLongAddress(); }, req5(0, 0),
                 cmd0DataHart5(151, 236, 0x123456), 12, false,
                 [](THART_Generic &d) { QCOMPARE(int(d.DevRevisionLevel()), 3); }});
    // Command 11 (0x0B) carries the 8-character tag packed into 6 bytes, and its answer has the
    // command 0 layout.
    v.push_back({"11 tag", 5, 11, [](THART_Generic &d) { return d.RdUniqueIDWithTAG(QStringLiteral("TAG1")); },
                 hex("02 80 0B 06") + packed("TAG1", 8), cmd0DataHart5(151, 236, 0x000321), 12, true,
                 [](THART_Generic &d) { QCOMPARE(d.DeviceIdentData().DevID(), 0x000321u); }});
    // Command 21 is 0x15, with count 0x20 for the 32-byte long tag.
    v.push_back({"21 long tag", 5, 21,
                 [](THART_Generic &d) { return d.ReadUniqueIDWithLongTag(QStringLiteral("LEVEL-1")); },
                 hex("02 80 15 20") + longTag("LEVEL-1"), cmd0DataHart5(151, 236, 0x000654), 12, true,
                 [](THART_Generic &d) { QCOMPARE(d.DeviceIdentData().DevID(), 0x000654u); }});
    // --- measured values ---------------------------------------------------------------
    v.push_back({"1 PV", 5, 1, [](THART_Generic &d) { return d.RdPrimaryVariable(); }, req5(1, 0),
                 hex("20 42 C8 00 00"), 5, false, [](THART_Generic &d) {
                     QVERIFY(d.MeasBlock()->Valid());
                     QCOMPARE(d.MeasBlock()->PV(), 100.0f);
                     QCOMPARE(d.MeasBlock()->PVUnit(), QStringLiteral("degC"));
                     QCOMPARE(int(d.MeasBlock()->PVUnitCode()), 32);
                 }});
    // Two floats: the current, 12, and the percent of range, 50.
    v.push_back({"2 current and percent", 5, 2, [](THART_Generic &d) { return d.RdCurrentPercentOfRange(); },
                 req5(2, 0), hex("41 40 00 00 42 48 00 00"), 8, false, [](THART_Generic &d) {
                     QVERIFY(d.MeasBlock()->Valid());
                     QCOMPARE(d.MeasBlock()->Current(), 12.0f);
                     QCOMPARE(d.MeasBlock()->Percent(), 50.0f);
                 }});
    // The current, then four unit and value pairs. Unit 0x2D shows as "m", 0x20 as "degC", 0x27
    // stays code 39 and 0x39 shows as "%".
    v.push_back({"3 current and four variables", 5, 3, [](THART_Generic &d) { return d.RdCurrAndFourDVar(); },
                 req5(3, 0),
                 hex("41 40 00 00  2D 40 20 00 00  20 41 AC 00 00  27 41 40 00 00  39 42 48 00 00"), 9, false,
                 [](THART_Generic &d) {
                     const THART_GenericMeasBlock &m = *d.MeasBlock();
                     QVERIFY(m.Valid());
                     QCOMPARE(m.Current(), 12.0f);
                     QCOMPARE(m.PV(), 2.5f);
                     QCOMPARE(m.PVUnit(), QStringLiteral("m"));
                     QCOMPARE(m.SV(), 21.5f);
                     QCOMPARE(m.SVUnit(), QStringLiteral("degC"));
                     QCOMPARE(m.TV(), 12.0f);
                     QCOMPARE(int(m.TVUnitCode()), 39);
                     QCOMPARE(m.QV(), 50.0f);
                     QCOMPARE(m.QVUnit(), QStringLiteral("%"));
                 }});
    // Four class bytes for PV, SV, TV and QV, copied both into DynamicVariablesClassification and
    // into the measure block's class fields.
    v.push_back({"8 classifications", 7, 8, [](THART_Generic &d) { return d.ReadDynamicVariableClassifications(); },
                 req7(8, 0), hex("47 40 41 00"), 4, false, [](THART_Generic &d) {
                     QCOMPARE(int(d.DynamicVariablesClassification().PV_VarClass), 0x47);
                     QCOMPARE(int(d.DynamicVariablesClassification().TV_VarClass), 0x41);
                     QCOMPARE(int(d.MeasBlock()->PVClass()), 0x47);
                     QCOMPARE(int(d.MeasBlock()->SVClass()), 0x40);
                     QCOMPARE(int(d.MeasBlock()->QVClass()), 0);
                     QVERIFY(!d.MeasBlock()->Valid()); // validity is left alone
                 }});
    // The request asks for slots 0 and 1. The answer is the extended status 0x10, then eight bytes
    // per slot (code, class, unit, float and status), then a four-byte time stamp read as
    // 0x00010203.
    v.push_back({"9 variables with status", 7, 9,
                 [](THART_Generic &d) { return d.ReadDeviceVariablesWithStatus(2, {0, 1}); },
                 req7(9, 2) + hex("00 01"),
                 hex("10  00 47 2D 40 20 00 00 C0  01 40 20 41 AC 00 00 80  00 01 02 03"), 21, false,
                 [](THART_Generic &d) {
                     const THART_DevSlotItemsHolder &h = *d.SlotItemsHolder();
                     QCOMPARE(h.Count(), 2);
                     QCOMPARE(int(h.ExtendedDeviceStatus()), 0x10);
                     QVERIFY(h.Item(0).Enabled);
                     QCOMPARE(int(h.Item(0).VariableClass), 0x47);
                     QCOMPARE(h.Item(0).VariableUnitStr, QStringLiteral("m"));
                     QCOMPARE(h.Item(0).VariableValue, 2.5f);
                     QCOMPARE(int(h.Item(0).VariableStatus), 0xC0);
                     QCOMPARE(int(h.Item(1).VariableCode), 1);
                     QCOMPARE(h.Item(1).VariableValue, 21.5f);
                     QCOMPARE(int(h.Item(1).VariableStatus), 0x80);
                     QCOMPARE(h.Item(1).TimeStamp, 0x00010203u);
                 }});
    // Command 33 slots take six bytes each (code, unit and float) with no class, so VariableClass
    // reads 0.
    v.push_back({"33 device variables", 5, 33, [](THART_Generic &d) { return d.RDTransVars(2, {0, 1}); },
                 req5(33, 2) + hex("00 01"), hex("00 2D 40 20 00 00  01 20 41 AC 00 00"), 6, false,
                 [](THART_Generic &d) {
                     const THART_DevSlotItemsHolder &h = *d.SlotItemsHolder();
                     QCOMPARE(h.Count(), 2);
                     QVERIFY(h.Item(0).Enabled && h.Item(1).Enabled);
                     QCOMPARE(h.Item(0).VariableUnitStr, QStringLiteral("m"));
                     QCOMPARE(h.Item(1).VariableValue, 21.5f);
                     QCOMPARE(int(h.Item(1).VariableClass), 0);
                 }});
    // --- texts ---------------------------------------------------------------------------
    v.push_back({"12 message", 5, 12, [](THART_Generic &d) { return d.RdMessage(); }, req5(12, 0),
                 packed("HELLO WORLD", 32), 24, false,
                 [](THART_Generic &d) { QCOMPARE(d.Message(), QStringLiteral("HELLO WORLD")); }});
    // The 6 + 12 packed bytes plus a three-byte date make 21. The date bytes are day, month and
    // years after 1900: 1F 0C 7B is 31, 12 and 123, so 31 December 2023.
    v.push_back({"13 tag, descriptor, date", 5, 13, [](THART_Generic &d) { return d.RdTagDescDate(); },
                 req5(13, 0), packed("TANK-7", 8) + packed("MAIN TANK", 16) + hex("1F 0C 7B"), 21, false,
                 [](THART_Generic &d) {
                     QCOMPARE(d.Tag(), QStringLiteral("TANK-7"));
                     QCOMPARE(d.Descriptor(), QStringLiteral("MAIN TANK"));
                     QCOMPARE(d.Date().date(), QDate(2023, 12, 31));
                 }});
    // The request carries "HELLO" as set; the answer's "HELLO AGAIN" is what Message then holds.
    v.push_back({"17 write message", 5, 17,
                 [](THART_Generic &d) {
                     d.SetMessage(QStringLiteral("HELLO"));
                     return d.WrMessage();
                 },
                 req5(17, 24) + packed("HELLO", 32), packed("HELLO AGAIN", 32), 24, false,
                 [](THART_Generic &d) { QCOMPARE(d.Message(), QStringLiteral("HELLO AGAIN")); }});
    v.push_back({"18 write tag, descriptor, date", 5, 18,
                 [](THART_Generic &d) {
                     d.SetTag(QStringLiteral("TAG1"));
                     d.SetDescriptor(QStringLiteral("DESC"));
                     d.SetDate(QDateTime(QDate(2023, 12, 31), QTime(10, 0)));
                     return d.WrTagDescDate();
                 },
                 req5(18, 21) + packed("TAG1", 8) + packed("DESC", 16) + hex("1F 0C 7B"),
                 packed("TAG2", 8) + packed("DESC2", 16) + hex("01 02 7C"), 21, false, [](THART_Generic &d) {
                     QCOMPARE(d.Tag(), QStringLiteral("TAG2"));
                     QCOMPARE(d.Descriptor(), QStringLiteral("DESC2"));
                     // The answered date 01 02 7C is day 1, month 2, year 1900 + 124.
                     QCOMPARE(d.Date().date(), QDate(2024, 2, 1));
                 }});
    v.push_back({"20 long tag", 7, 20, [](THART_Generic &d) { return d.ReadLongTag(); }, req7(20, 0),
                 longTag("Level tank 7"), 32, false,
                 [](THART_Generic &d) { QCOMPARE(d.DeviceIdentData().LongTag(), QStringLiteral("Level tank 7")); }});
    // SetLongTag changes the identity object that WriteLongTag then sends, and the answer's "abc"
    // replaces "ab".
    v.push_back({"22 write long tag", 7, 22,
                 [](THART_Generic &d) {
                     d.DeviceIdentData().SetLongTag(QStringLiteral("ab"));
                     return d.WriteLongTag();
                 },
                 req7(22, 32) + longTag("ab"), longTag("abc"), 32, false,
                 [](THART_Generic &d) { QCOMPARE(d.DeviceIdentData().LongTag(), QStringLiteral("abc")); }});
    // Three bytes, most significant first: 0A BC DE is 0x0ABCDE.
    v.push_back({"16 final assembly", 5, 16, [](THART_Generic &d) { return d.RdFinallAssNum(); }, req5(16, 0),
                 hex("0A BC DE"), 3, false,
                 [](THART_Generic &d) { QCOMPARE(d.FinalAssemblyNumber(), 0x0ABCDEu); }});
    // Sends 0x0ABCDE; the answer's 0x0ABCDF is then stored.
    v.push_back({"19 write final assembly", 5, 19,
                 [](THART_Generic &d) {
                     d.SetFinalAssemblyNumber(0x0ABCDE);
                     return d.WrFinallAssNum();
                 },
                 req5(19, 3) + hex("0A BC DE"), hex("0A BC DF"), 3, false,
                 [](THART_Generic &d) { QCOMPARE(d.FinalAssemblyNumber(), 0x0ABCDFu); }});
    // --- configuration -------------------------------------------------------------------
    v.push_back({"6 polling address, HART 5", 5, 6,
                 [](THART_Generic &d) {
                     d.DeviceIdentData().SetShortAddress(5);
                     return d.WrPollAddr();
                 },
                 req5(6, 1) + hex("05"), hex("05"), 1, false, [](THART_Generic &d) {
                     QCOMPARE(int(d.DeviceIdentData().ShortAddress()), 5);
                     QCOMPARE(int(d.LoopCurrentMode()), 0);
                 }});
    v.push_back({"6 polling address, HART 7", 7, 6,
                 [](THART_Generic &d) {
                     d.DeviceIdentData().SetShortAddress(5);
                     d.SetLoopCurrentMode(1);
                     return d.WrPollAddr();
                 },
                 req7(6, 2) + hex("05 01"), hex("05 01"), 2, false, [](THART_Generic &d) {
                     QCOMPARE(int(d.DeviceIdentData().ShortAddress()), 5);
                     QCOMPARE(int(d.LoopCurrentMode()), 1);
                 }});
    // A three-byte serial number, the limit unit, the upper and lower limits and the minimum span;
    // 3D CC CC CD is checked as 0.1f.
    v.push_back({"14 sensor info", 5, 14, [](THART_Generic &d) { return d.RdPVSensorInfo(); }, req5(14, 0),
                 hex("0A 0B 0C 2D 41 20 00 00 00 00 00 00 3D CC CC CD"), 16, false, [](THART_Generic &d) {
                     QCOMPARE(d.SensorInfo().SerNum, 0x0A0B0Cu);
                     QCOMPARE(d.SensorInfo().UnitLimitSpan, QStringLiteral("m"));
                     QCOMPARE(d.SensorInfo().UpperSensorLimit, 10.0f);
                     QCOMPARE(d.SensorInfo().LowerSensorLimit, 0.0f);
                     QCOMPARE(d.SensorInfo().Minimumspan, 0.1f);
                 }});
    // After the alarm select byte, a zero byte, the unit and three floats (upper 10, lower 0.5,
    // damping 1), come three more bytes. The write-protect byte 1 makes DeviceIsWriteProtected
    // true, then come private label 0xFA and the channel flags. The damping also lands in
    // Damping().
    v.push_back({"15 output info, HART 7", 7, 15, [](THART_Generic &d) { return d.RdPVOutputInfo(); }, req7(15, 0),
                 hex("01 00 2D 41 20 00 00 3F 00 00 00 3F 80 00 00 01 FA 01"), 17, false, [](THART_Generic &d) {
                     const THART_RdPVOutputInfo &o = d.OutputInfo();
                     QCOMPARE(int(o.AlarmSelectCode), 1);
                     QCOMPARE(o.PVrangeUnit, QStringLiteral("m"));
                     QCOMPARE(o.UpperRangeValue, 10.0f);
                     QCOMPARE(o.LowerRangeValue, 0.5f);
                     QCOMPARE(o.Damping, 1.0f);
                     QCOMPARE(d.Damping(), 1.0f);
                     QVERIFY(d.DeviceIsWriteProtected());
                     QCOMPARE(int(o.PrivateLabelCode), 0xFA);
                     QCOMPARE(int(o.PVAnalogChannelFlags), 1);
                 }});
    // 2.5 is sent and 3.0 answered; Damping follows the answer.
    v.push_back({"34 damping", 5, 34,
                 [](THART_Generic &d) {
                     d.SetDamping(2.5f);
                     return d.WrDampingvalue();
                 },
                 req5(34, 4) + hex("40 20 00 00"), hex("40 40 00 00"), 4, false,
                 [](THART_Generic &d) { QCOMPARE(d.Damping(), 3.0f); }});
    // The range goes out as unit 45, upper 10 and lower 0.5. The answer's unit 44, 20 and 1
    // replace all three fields.
    v.push_back({"35 range", 5, 35,
                 [](THART_Generic &d) {
                     d.SetPVRangeValue({45, 10.0f, 0.5f});
                     return d.WrPVRangeValue();
                 },
                 req5(35, 9) + hex("2D 41 20 00 00 3F 00 00 00"), hex("2C 41 A0 00 00 3F 80 00 00"), 9, false,
                 [](THART_Generic &d) {
                     QCOMPARE(int(d.PVRangeValue().RangeUnitCode), 44);
                     QCOMPARE(d.PVRangeValue().Upper, 20.0f);
                     QCOMPARE(d.PVRangeValue().Lower, 1.0f);
                 }});
    // Commands without data: the case gives only the request bytes and an empty answer, with no
    // check.
    v.push_back({"36 set upper range", 5, 36, [](THART_Generic &d) { return d.SetupUpperRangeValue(); },
                 req5(36, 0), QByteArray(), 0, false, nullptr});
    v.push_back({"37 set lower range", 5, 37, [](THART_Generic &d) { return d.SetupLowerRangeValue(); },
                 req5(37, 0), QByteArray(), 0, false, nullptr});
    // Under HART 5 command 38 sends no data, and the counter argument 7 does not appear. Under
    // HART 7 the counter 0x0102 goes out as two bytes, and the answer's 0x0103 becomes the stored
    // counter.
    v.push_back({"38 reset changed flag, HART 5", 5, 38, [](THART_Generic &d) { return d.ResetConfigChangedFlag(7); },
                 req5(38, 0), QByteArray(), 0, false, nullptr});
    v.push_back({"38 reset changed flag, HART 7", 7, 38,
                 [](THART_Generic &d) { return d.ResetConfigChangedFlag(0x0102); }, req7(38, 2) + hex("01 02"),
                 hex("01 03"), 2, false,
                 [](THART_Generic &d) { QCOMPARE(int(d.DevConfigurationChangedCounter()), 0x0103); }});
    v.push_back({"39 EEPROM control", 5, 39, [](THART_Generic &d) { return d.EEPROM_Control(1); },
                 req5(39, 1) + hex("01"), hex("01"), 1, false, nullptr});
    // A current of 12 enters fixed current mode. ExitFixCurrentMode sends 0, which clears both the
    // mode and the stored value.
    v.push_back({"40 fixed current", 5, 40, [](THART_Generic &d) { return d.EnterExitFixCurrentMode(12.0f); },
                 req5(40, 4) + hex("41 40 00 00"), hex("41 40 00 00"), 4, false, [](THART_Generic &d) {
                     QVERIFY(!d.FixedCurrentModeOff());
                     QCOMPARE(d.GetFixedCurrentValue(), 12.0f);
                 }});
    v.push_back({"40 leave fixed current", 5, 40, [](THART_Generic &d) { return d.ExitFixCurrentMode(); },
                 req5(40, 4) + hex("00 00 00 00"), hex("00 00 00 00"), 4, false, [](THART_Generic &d) {
                     QVERIFY(d.FixedCurrentModeOff());
                     QCOMPARE(d.GetFixedCurrentValue(), 0.0f);
                 }});
    v.push_back({"42 master reset", 5, 42, [](THART_Generic &d) { return d.PerformMasterReset(); }, req5(42, 0),
                 QByteArray(), 0, false, nullptr});
    v.push_back({"43 set PV zero", 5, 43, [](THART_Generic &d) { return d.SetPrimaryVariableZero(); }, req5(43, 0),
                 QByteArray(), 0, false, nullptr});
    // Unit 45 goes out as the single byte 2D and is echoed back.
    v.push_back({"44 PV units", 5, 44, [](THART_Generic &d) { return d.WrPrimaryVariableUnits(45); },
                 req5(44, 1) + hex("2D"), hex("2D"), 1, false, nullptr});
    v.push_back({"45 trim DAC zero", 5, 45, [](THART_Generic &d) { return d.TrimDACZero(4.0f); },
                 req5(45, 4) + hex("40 80 00 00"), hex("40 80 00 00"), 4, false, nullptr});
    v.push_back({"46 trim DAC gain", 5, 46, [](THART_Generic &d) { return d.TrimDACGain(20.0f); },
                 req5(46, 4) + hex("41 A0 00 00"), hex("41 A0 00 00"), 4, false, nullptr});
    // Under HART 5 the three status bytes go into a TAdditionalTransmitterStatusAndError, with
    // UsedOn set.
    v.push_back({"48 additional status, HART 5", 5, 48, [](THART_Generic &d) { return d.RdAllAdditionalTransmitteStatus(); },
                 req5(48, 0), hex("01 02 03"), 0, false, [](THART_Generic &d) {
                     TBaseStatusAndErrorHolder *h = d.AdditionalTransmitterStatusAndError();
                     QVERIFY(dynamic_cast<TAdditionalTransmitterStatusAndError *>(h));
                     QCOMPARE(int(h->UsedByteNum()), 3);
                     QCOMPARE(int(h->ByteOrZero(2)), 3);
                     QVERIFY(h->UsedOn());
                 }});
    // Under HART 7 the holder is a TAdditionalDevStatusAndErrorHV7 over 14 bytes. Its 0x10 and
    // 0x20 bytes show up as DeviceExtendedStatus 0x10 and the EnviromentalConditionsOutOfRange
    // flag.
    v.push_back({"48 additional status, HART 7", 7, 48, [](THART_Generic &d) { return d.RdAllAdditionalTransmitteStatus(); },
                 req7(48, 0), hex("00 00 00 00 00 00 10 00 20 00 00 00 00 00"), 0, false, [](THART_Generic &d) {
                     auto *h = dynamic_cast<TAdditionalDevStatusAndErrorHV7 *>(d.AdditionalTransmitterStatusAndError());
                     QVERIFY(h);
                     QCOMPARE(int(h->UsedByteNum()), 14);
                     QVERIFY(h->ExtendedStatus().MaintenanceRequired == false);
                     QCOMPARE(int(h->DeviceExtendedStatus()), 0x10);
                     QVERIFY(h->StandardizedStatus0().EnviromentalConditionsOutOfRange);
                 }});
    v.push_back({"49 sensor serial number", 5, 49, [](THART_Generic &d) { return d.WrPVSensorSerialNumber(0x0A0B0C); },
                 req5(49, 3) + hex("0A 0B 0C"), hex("0A 0B 0C"), 3, false, nullptr});
    // Four variable codes, 0 to 3. GetDynamicVarAssign fills a and returns how many are assigned,
    // here 4.
    v.push_back({"50 variable assignments", 5, 50, [](THART_Generic &d) { return d.RdDynamicVarAssign(); },
                 req5(50, 0), hex("00 01 02 03"), 1, false, [](THART_Generic &d) {
                     THART_RdDynamicVariableAssigments a;
                     QCOMPARE(int(d.GetDynamicVarAssign(a)), 4);
                     QCOMPARE(int(a.SV_VarCode), 1);
                     QCOMPARE(int(a.TH_VarCode), 3);
                 }});
    // Only three codes go out (count 3), and afterwards GetDynamicVarAssign reports 3, with
    // TH_VarCode 0.
    v.push_back({"51 write variable assignments", 5, 51,
                 [](THART_Generic &d) {
                     d.SetDynamicVarAssign(1, 5, 0, 7, 0);
                     return d.WrDynamicVarAssign();
                 },
                 req5(51, 3) + hex("05 00 07"), hex("05 00 07"), 1, false, [](THART_Generic &d) {
                     THART_RdDynamicVariableAssigments a;
                     QCOMPARE(int(d.GetDynamicVarAssign(a)), 3);
                     QCOMPARE(int(a.PV_VarCode), 5);
                     QCOMPARE(int(a.TV_VarCode), 7);
                     QCOMPARE(int(a.TH_VarCode), 0);
                 }});
    // Variable 1 with unit 32; the variable is kept as LastRDWRIndex.
    v.push_back({"53 variable units", 5, 53, [](THART_Generic &d) { return d.WrTransmitterVarUnits(1, 32); },
                 req5(53, 2) + hex("01 20"), hex("01 20"), 2, false,
                 [](THART_Generic &d) { QCOMPARE(int(d.LastRDWRIndex()), 1); }});
    // The generic device keeps the command 54 answer in a single record read through
    // GetTransmitterVarInfo, unlike the per-variable records of the ZR560 tests.
    v.push_back({"54 variable info, HART 5", 5, 54, [](THART_Generic &d) { return d.RdTransmitterVarInfo(0); },
                 req5(54, 1) + hex("00"),
                 hex("00 0A 0B 0C 2D 41 20 00 00 00 00 00 00 3F 80 00 00 3D CC CC CD"), 21, false,
                 [](THART_Generic &d) {
                     const THART_RdTransmitterVarInfoRec &r = d.GetTransmitterVarInfo();
                     QCOMPARE(r.TransSerNum, 0x0A0B0Cu);
                     QCOMPARE(int(r.TransVarLimitUnits), 45);
                     QCOMPARE(r.TransVarUpperLimit, 10.0f);
                     QCOMPARE(r.TransVarDampingVal, 1.0f);
                     QCOMPARE(r.TransVarMinSpanVal, 0.1f);
                 }});
    // Revision 7 appends seven bytes to the HART 5 layout: class 0x40, a four-byte acquisition
    // period of 0x3E8 = 1000, and properties 1.
    v.push_back({"54 variable info, HART 7", 7, 54, [](THART_Generic &d) { return d.RdTransmitterVarInfo(1); },
                 req7(54, 1) + hex("01"),
                 hex("01 0A 0B 0C 20 42 C8 00 00 C2 48 00 00 3F 80 00 00 3D CC CC CD 40 00 00 00 03 E8 01"), 21,
                 false, [](THART_Generic &d) {
                     const THART_RdTransmitterVarInfoRec &r = d.GetTransmitterVarInfo();
                     QCOMPARE(int(r.TransVarCode), 1);
                     QCOMPARE(r.TransVarLowerLimit, -50.0f);
                     QCOMPARE(int(r.DeviceVariableClassificationCode), 0x40);
                     QCOMPARE(r.DeviceVariableAcquisitionPeriod, 1000u);
                     QCOMPARE(int(r.DeviceVariableProperties), 1);
                 }});
    // Eight response preambles, echoed by the answer.
    v.push_back({"59 response preambles", 5, 59, [](THART_Generic &d) { return d.WrNumberOfResponsePreambles(8); },
                 req5(59, 1) + hex("08"), hex("08"), 1, false, nullptr});
    return v;
}

} // namespace

// The same identity as the address bytes of req5: 151, 236 and 0x123456. The revision is stored as
// DevHARTType, and pollingAddress becomes the short address used by caseAnswerFrame.
void setCaseIdentity(THART_Generic &dev, int revision, uint8_t pollingAddress)
{
    TDevice d;
    d.DevHARTType = revision;
    d.DevFactID = 151;
    d.DevTypeID = 236;
    d.DevID = 0x123456;
    d.Saddress = pollingAddress;
    dev.SetDeviceIDData(d);
}

// Built once on first use as a function-local static and then shared by every test that iterates
// the cases.
const std::vector<CommandCase> &commandCases()
{
    static const std::vector<CommandCase> cases = makeCases();
    return cases;
}

// Short-frame cases answer from the polling address with the 0x80 bit set; the others answer from
// Laddress. The response code is fixed at 0, and status is passed through.
QByteArray caseAnswerFrame(const THART_Generic &dev, const CommandCase &c, const QByteArray &data, uint8_t status)
{
    const QByteArray f = c.shortAnswer
        ? shortAnswer(uint8_t(0x80 | dev.DeviceIdentData().ShortAddress()), c.cmd, data, 0, status, 0)
        : longAnswer(dev.Laddress(), c.cmd, data, 0, status, 0);
    return f;
}

// Joins every field an answer may touch with '|', so a test can compare two dumps as one string
// and see that an answer changed nothing.
QString deviceStateDump(const THART_Generic &dev)
{
    QStringList s;
    const TDeviceIdentData &id = dev.DeviceIdentData();
    s << QString::number(id.DeviceHARTRev()) << QString::number(id.DevID()) << QString::number(id.FactoryID())
      << QString::number(id.TypeID()) << QString::number(id.ShortAddress()) << id.Tag() << id.Descriptor()
      << id.Messages() << id.LongTag() << id.Date().toString(Qt::ISODate) << QString::number(id.FinalAssemblyNumber());
    // The five bytes of the long address, as hex.
    s << QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(dev.Laddress().LAByte.data()), 5).toHex());
    s << QString::number(dev.DevRevisionLevel()) << QString::number(dev.DevConfigurationChangedCounter())
      << QString::number(dev.LoopCurrentMode()) << QString::number(dev.LastRDWRIndex());
    const THART_GenericMeasBlock &m = *dev.MeasBlock();
    s << QString::number(m.Valid()) << QString::number(m.PV()) << m.PVUnit() << QString::number(m.SV())
      << m.SVUnit() << QString::number(m.TV()) << QString::number(m.QV()) << QString::number(m.Current())
      << QString::number(m.Percent()) << QString::number(m.PVClass()) << QString::number(m.QVClass());
    const THART_RdPVOutputInfo &o = dev.OutputInfo();
    s << QString::number(o.UpperRangeValue) << QString::number(o.WriteProtectCode)
      << QString::number(o.PVAnalogChannelFlags) << QString::number(dev.Damping());
    s << QString::number(dev.SensorInfo().SerNum) << QString::number(dev.SensorInfo().Minimumspan);
    s << QString::number(dev.PVRangeValue().Upper) << QString::number(dev.GetFixedCurrentValue())
      << QString::number(dev.FixedCurrentModeOff());
    // GetDynamicVarAssign fills a and returns the count, and both go into the dump.
    THART_RdDynamicVariableAssigments a;
    s << QString::number(dev.GetDynamicVarAssign(a)) << QString::number(a.PV_VarCode) << QString::number(a.TH_VarCode);
    const THART_RdTransmitterVarInfoRec &r = dev.GetTransmitterVarInfo();
    s << QString::number(r.TransSerNum) << QString::number(r.TransVarMinSpanVal)
      << QString::number(r.DeviceVariableProperties);
    const THART_DevSlotItemsHolder &h = *dev.SlotItemsHolder();
    s << QString::number(h.Count()) << QString::number(h.ExtendedDeviceStatus());
    // One group per slot item: the enabled flag, the value and the time stamp.
    for (int i = 0; i < h.Count(); ++i)
        s << QString::number(h.Item(i).Enabled) << QString::number(h.Item(i).VariableValue)
          << QString::number(h.Item(i).TimeStamp);
    const TBaseStatusAndErrorHolder *st = dev.AdditionalTransmitterStatusAndError();
    // The used byte count, followed by the status bytes as hex.
    s << QString::number(st->UsedByteNum()) << st->ValuesToHex();
    return s.join(QLatin1Char('|'));
}

} // namespace hartt
