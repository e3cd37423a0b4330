// SPDX-License-Identifier: GPL-3.0-or-later
// The universal and common-practice commands: golden requests and answers of every
// command, the fewest bytes each handler takes, answers that fall short by one byte
// (in long and in short frames), refused builders, the optional parts of answers, and
// what the measurement block tells its listeners.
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
using hartt::CommandCase;
using hartt::hex;
using hartt::toHex;

Q_DECLARE_METATYPE(TComError)

namespace {

// Three 0xFF preamble bytes go in front of every answer fed to Process, while requests() checks
// that outgoing requests start with five.
const QByteArray kPreambles = QByteArray(3, char(0xFF));

// Test rows carry only an index into the shared case table; this turns the index back into its
// case, and at() stops an index past the end.
const CommandCase &caseAt(int i) { return hartt::commandCases().at(size_t(i)); }

// The frame in the outgoing buffer without preambles and check byte; empty when the
// check byte is wrong.
QByteArray sentFrame(const THART_Generic &dev)
{
    QByteArray f = dev.GetOutgoingFrame();
    int i = 0;
    // Removes the preambles by dropping every leading 0xFF byte.
    while (i < f.size() && uint8_t(f.at(i)) == 0xFF)
        ++i;
    f = f.mid(i);
    // The XOR of all frame bytes, including the trailing check byte, is zero exactly when the
    // check byte equals the XOR of the rest. A zero result therefore validates the frame and lets
    // the last byte be dropped.
    char x = 0;
    for (char c : f)
        x ^= c;
    return x == 0 ? f.left(f.size() - 1) : QByteArray();
}

QByteArray scrambled(const QByteArray &b)
{
    // Every byte is XORed with the same nonzero mask, so each one differs from the golden answer.
    // Any byte a refused handler stored would then show up in the state dump.
    QByteArray s = b;
    for (char &c : s)
        c = char(c ^ 0x5A);
    return s;
}

QByteArray answerFor(const THART_Generic &dev, const CommandCase &c, const QByteArray &data, bool asShort)
{
    // A short frame is built here only for cases whose own answer is not already short. Its
    // address byte is the device's short polling address with bit 0x80 set.
    if (asShort && !c.shortAnswer)
        return kPreambles
            + hartt::shortAnswer(uint8_t(0x80 | dev.DeviceIdentData().ShortAddress()), c.cmd, data, 0, 0, 0);
    // Every other answer, including every one with asShort false, gets the case's own framing.
    return kPreambles + hartt::caseAnswerFrame(dev, c, data);
}

void caseRows()
{
    // One int column, and each row is named after its case, so a failure names the command case.
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < hartt::commandCases().size(); ++i)
        QTest::newRow(hartt::commandCases()[i].name) << int(i);
}

// rev sets the HART revision the device claims, and saddr the polling address, 0 unless given.
void setIdentity(THART_Generic &dev, int rev, uint8_t saddr = 0) { hartt::setCaseIdentity(dev, rev, saddr); }

TComError answerLong(THART_Generic &dev, uint8_t cmd, const QByteArray &data)
{
    // The answer is framed with the device's own long address, so Process takes it as coming from
    // the addressed device. The result is Process's status code.
    return dev.Process(hartt::longAnswer(dev.Laddress(), cmd, data));
}

} // namespace

class TestCommands : public QObject {
    Q_OBJECT
private slots:
    void requests_data() { caseRows(); }
    void requests();
    void answers_data() { caseRows(); }
    void answers();
    void fewestBytes_data() { caseRows(); }
    void fewestBytes();
    void oneByteShort_data();
    void oneByteShort();
    void longerAnswer_data() { caseRows(); }
    void longerAnswer();
    void refusedWithoutLongAddress_data();
    void refusedWithoutLongAddress();
    void refusedArguments();
    void command3Parts_data();
    void command3Parts();
    void command6LoopCurrentMode();
    void command9SlotCount();
    void command33Parts_data();
    void command33Parts();
    void command13InvalidDate();
    void command15Hart7FlagsOnlyWhenSent();
    void command40FixedCurrent();
    void command48_data();
    void command48();
    void command50Counts_data();
    void command50Counts();
    void measBlockNotificationOrder();
    void measBlockCommand3WithoutSecondary();
};

void TestCommands::requests()
{
    QFETCH(int, index);
    const CommandCase &c = caseAt(index);
    THART_Generic dev;
    setIdentity(dev, c.revision);
    // The builder must accept the case and queue its request; on false the buffer would still hold
    // an earlier frame.
    QVERIFY(c.build(dev));
    // Compared as hex text so a mismatch prints readable bytes; a frame with a bad check byte
    // comes back empty and fails here too.
    QCOMPARE(toHex(sentFrame(dev)), toHex(c.request));
    // Requests lead with five 0xFF preambles, unlike the three put before answers here.
    QCOMPARE(dev.GetOutgoingFrame().left(5), QByteArray(5, char(0xFF)));
    // The command recorded as sent must be the case's own.
    QCOMPARE(int(dev.CmdTransmitted()), int(c.cmd));
}

void TestCommands::answers()
{
    QFETCH(int, index);
    const CommandCase &c = caseAt(index);
    THART_Generic dev;
    setIdentity(dev, c.revision);
    QVERIFY(c.build(dev));
    QList<int> changes;
    // Records every command the device reports as changed, so the next comparison proves exactly
    // one notification, for this command.
    dev.OnChange = [&](THART_Generic *, uint8_t cmd) { changes.append(cmd); };
    QCOMPARE(dev.Process(answerFor(dev, c, c.answer, false)), cerr_OK);
    QCOMPARE(changes, QList<int>{c.cmd});
    // check is optional per case; when set, it verifies the fields decoded from the golden answer.
    if (c.check)
        c.check(dev);
}

void TestCommands::fewestBytes()
{
    QFETCH(int, index);
    const CommandCase &c = caseAt(index);
    THART_Generic dev;
    setIdentity(dev, c.revision);
    QVERIFY(c.build(dev));
    // minData is the fewest data bytes a handler needs, so an answer cut to exactly that length
    // must still be accepted.
    QCOMPARE(dev.Process(answerFor(dev, c, c.answer.left(c.minData), false)), cerr_OK);
}

void TestCommands::oneByteShort_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("asShortFrame");
    for (size_t i = 0; i < hartt::commandCases().size(); ++i) {
        const CommandCase &c = hartt::commandCases()[i];
        // A case that needs no data bytes has no shorter answer to try, so it gets no rows.
        if (c.minData == 0)
            continue;
        QTest::addRow("%s, long frame", c.name) << int(i) << false;
        // Cases whose answer is already a short frame get only the long-frame row; all others are
        // tried in both framings.
        if (!c.shortAnswer)
            QTest::addRow("%s, short frame", c.name) << int(i) << true;
    }
}

// A first answer fills the device; a second one, one byte too short and with other bytes,
// changes nothing at all and raises no change, in a long or a short frame alike. Only an
// empty command 50 or 51 answer says that no assignment is valid (command50Counts).
void TestCommands::oneByteShort()
{
    QFETCH(int, index);
    QFETCH(bool, asShortFrame);
    const CommandCase &c = caseAt(index);
    THART_Generic dev;
    setIdentity(dev, c.revision);
    QVERIFY(c.build(dev));
    // The full golden answer first fills the device, so a partial overwrite by the next answer
    // would change the dump.
    QCOMPARE(dev.Process(answerFor(dev, c, c.answer, false)), cerr_OK);
    // Building again queues the request anew, so the second answer is matched to a pending
    // command.
    QVERIFY(c.build(dev));
    // For these commands minData - 1 bytes can be an empty answer, which clears the valid
    // assignment (see command50Counts). Presetting a zero-count assignment makes that clearing
    // leave the dump unchanged.
    if (c.cmd == 50 || c.cmd == 51)
        dev.SetDynamicVarAssign(0, 0, 0, 0, 0);
    // Snapshot of the whole device state; equality afterwards proves nothing was written, not just
    // that no change was raised.
    const QString before = hartt::deviceStateDump(dev);
    int changes = 0;
    dev.OnChange = [&](THART_Generic *, uint8_t) { ++changes; };
    // The scrambled answer cut one below minData; for example, minData 4 leaves three bytes, none
    // equal to the golden ones.
    QByteArray data = scrambled(c.answer).left(c.minData - 1);
    // Data that is too short must be refused with cerr_SLAVEERROR in either framing.
    QCOMPARE(dev.Process(answerFor(dev, c, data, asShortFrame)), cerr_SLAVEERROR);
    QCOMPARE(changes, 0);
    QCOMPARE(hartt::deviceStateDump(dev), before);
}

void TestCommands::longerAnswer()
{
    QFETCH(int, index);
    const CommandCase &c = caseAt(index);
    THART_Generic dev;
    setIdentity(dev, c.revision);
    QVERIFY(c.build(dev));
    // Eight 0xEE bytes appended past the golden data; the answer must still be accepted.
    QCOMPARE(dev.Process(answerFor(dev, c, c.answer + hex("EE EE EE EE EE EE EE EE"), false)), cerr_OK);
    // Extra bytes are ignored, except where the answer's length is the news (48, 50, 51).
    if (c.check && c.cmd != 50 && c.cmd != 51 && c.cmd != 48)
        c.check(dev);
}

void TestCommands::refusedWithoutLongAddress_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < hartt::commandCases().size(); ++i) {
        if (!hartt::commandCases()[i].shortAnswer) // short frames need no long address
            QTest::newRow(hartt::commandCases()[i].name) << int(i);
    }
}

void TestCommands::refusedWithoutLongAddress()
{
    QFETCH(int, index);
    const CommandCase &c = caseAt(index);
    THART_Generic dev;
    // Identity with revision, manufacturer and type codes but a zero device ID, bypassing
    // setCaseIdentity.
    TDevice d;
    d.DevHARTType = c.revision;
    d.DevFactID = 151;
    d.DevTypeID = 236;
    d.DevID = 0;
    dev.SetDeviceIDData(d);
    // RdUniqueID(2) is accepted here, leaving a queued request that the refused builder must not
    // overwrite.
    QVERIFY(dev.RdUniqueID(2));
    const QByteArray before = dev.GetOutgoingFrame();
    // With a zero device ID, a builder whose answer is not a short frame refuses and leaves the
    // queued frame byte for byte as it was.
    QVERIFY(!c.build(dev));
    QCOMPARE(dev.GetOutgoingFrame(), before);
    // Zero-identifier mode lets the same request out.
    dev.SetDevIDIsPossibleZeroModeOn(true);
    QVERIFY(c.build(dev));
}

void TestCommands::refusedArguments()
{
    THART_Generic dev;
    setIdentity(dev, 7);
    QVERIFY(dev.RdPrimaryVariable());
    const QByteArray before = dev.GetOutgoingFrame();
    // Command 9 slot counts of 0 and 9 are refused here, while 8 is accepted further down.
    QVERIFY(!dev.ReadDeviceVariablesWithStatus(0, {}));
    QVERIFY(!dev.ReadDeviceVariablesWithStatus(9, {}));
    // RDTransVars refuses counts of 0 and 5; command33Parts shows that four slots are accepted.
    QVERIFY(!dev.RDTransVars(0, {}));
    QVERIFY(!dev.RDTransVars(5, {}));
    // A count of 0 is refused even with valid codes.
    dev.SetDynamicVarAssign(0, 1, 2, 3, 4);
    QVERIFY(!dev.WrDynamicVarAssign());
    // A count of 4 with a negative code is refused as well.
    dev.SetDynamicVarAssign(4, -1, 2, 3, 4);
    QVERIFY(!dev.WrDynamicVarAssign());
    // Both tag lookups refuse an empty tag.
    QVERIFY(!dev.RdUniqueIDWithTAG(QString()));
    QVERIFY(!dev.ReadUniqueIDWithLongTag(QString()));
    // None of the refused builders replaced the request queued by RdPrimaryVariable.
    QCOMPARE(dev.GetOutgoingFrame(), before);
    // Refused builders also leave the expected byte counts for both slot commands at zero.
    QCOMPARE(int(dev.RequestedByteCntAtRdDevVarWStatus()), 0);
    QCOMPARE(int(dev.RequestedByteCntAtCmd33()), 0);

    // Eight slots is the most command 9 takes.
    QVERIFY(dev.ReadDeviceVariablesWithStatus(8, {1, 2, 3, 4, 5, 6, 7, 8}));
    // mid(6) skips the delimiter and the five-byte long address. What remains is command 09, byte
    // count 08 and the eight slot codes.
    QCOMPARE(toHex(sentFrame(dev).mid(6)), toHex(hex("09 08 01 02 03 04 05 06 07 08")));
    // The byte count expected for the answer equals the slot count, 8.
    QCOMPARE(int(dev.RequestedByteCntAtRdDevVarWStatus()), 8);
}

void TestCommands::command3Parts_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("present"); // how many of SV, TV, QV are stored
    // Rows follow the command 3 layout: four current bytes, then five bytes per variable (a unit
    // code and four value bytes). So 9 bytes hold the current and PV, 14 add SV, 19 add TV and 24
    // add QV. One byte below a step stores nothing of that variable.
    QTest::newRow("9: PV only") << 9 << 0;
    QTest::newRow("13: SV one byte short") << 13 << 0;
    QTest::newRow("14: SV") << 14 << 1;
    QTest::newRow("18: TV one byte short") << 18 << 1;
    QTest::newRow("19: TV") << 19 << 2;
    QTest::newRow("23: QV one byte short") << 23 << 2;
    QTest::newRow("24: all") << 24 << 3;
}

void TestCommands::command3Parts()
{
    QFETCH(int, bytes);
    QFETCH(int, present);
    // The full answer holds the current, then PV, SV, TV and QV, each as a unit and a value; the
    // assertions below give the decoded values.
    const QByteArray full = hex("41 40 00 00  2D 40 20 00 00  20 41 AC 00 00  27 41 40 00 00  39 42 48 00 00");
    THART_Generic dev;
    setIdentity(dev, 5);
    QVERIFY(dev.RdCurrAndFourDVar());
    // Stale values from an earlier answer must not survive where this one is silent.
    QCOMPARE(answerLong(dev, 3, hex("3F 80 00 00  2D 3F 80 00 00  21 3F 80 00 00  21 3F 80 00 00  21 3F 80 00 00")),
             cerr_OK);
    // The cut answer is accepted, and the variables it lacks read zero with empty units rather
    // than keeping the earlier 1.0 values.
    QCOMPARE(answerLong(dev, 3, full.left(bytes)), cerr_OK);
    const THART_GenericMeasBlock &m = *dev.MeasBlock();
    // The current and PV lie within the first nine bytes, so every row has them.
    QCOMPARE(m.Current(), 12.0f);
    QCOMPARE(m.PV(), 2.5f);
    QCOMPARE(m.SV(), present >= 1 ? 21.5f : 0.0f);
    QCOMPARE(m.SVUnit(), present >= 1 ? QStringLiteral("degC") : QString());
    QCOMPARE(int(m.SVUnitCode()), present >= 1 ? 32 : 0);
    QCOMPARE(m.TV(), present >= 2 ? 12.0f : 0.0f);
    QCOMPARE(int(m.TVUnitCode()), present >= 2 ? 39 : 0);
    QCOMPARE(m.QV(), present >= 3 ? 50.0f : 0.0f);
    QCOMPARE(m.QVUnit(), present >= 3 ? QStringLiteral("%") : QString());
    QCOMPARE(int(m.QPVUnitCode()), present >= 3 ? 57 : 0);
}

void TestCommands::command6LoopCurrentMode()
{
    THART_Generic dev;
    setIdentity(dev, 5, 3);
    // Polling address 0 answered with 00 gives loop current mode 1; address 5 answered with 05
    // gives mode 0. In these HART 5 one-byte answers, the mode follows the address.
    dev.DeviceIdentData().SetShortAddress(0);
    QVERIFY(dev.WrPollAddr());
    QCOMPARE(answerLong(dev, 6, hex("00")), cerr_OK);
    QCOMPARE(int(dev.LoopCurrentMode()), 1);
    dev.DeviceIdentData().SetShortAddress(5);
    QVERIFY(dev.WrPollAddr());
    QCOMPARE(answerLong(dev, 6, hex("05")), cerr_OK);
    QCOMPARE(int(dev.LoopCurrentMode()), 0);
    QCOMPARE(int(dev.DeviceIdentData().ShortAddress()), 5);
    // A HART 7 device must tell its loop current mode.
    setIdentity(dev, 7, 5);
    QVERIFY(dev.WrPollAddr());
    // A one-byte answer lacks the mode byte that a HART 7 device must send, so it is refused and
    // the short address stays 5.
    QCOMPARE(answerLong(dev, 6, hex("07")), cerr_SLAVEERROR);
    QCOMPARE(int(dev.DeviceIdentData().ShortAddress()), 5);
}

void TestCommands::command9SlotCount()
{
    THART_Generic dev;
    setIdentity(dev, 7);
    QVERIFY(dev.ReadDeviceVariablesWithStatus(2, {0, 1}));
    // One leading byte, two eight-byte slots and four time-stamp bytes: 21 data bytes plus the two
    // status bytes give the byte count of 23.
    const QByteArray data = hex("10  00 47 2D 40 20 00 00 C0  01 40 20 41 AC 00 00 80  00 01 02 03");
    QCOMPARE(data.size() + 2, 23); // byte count 23
    QCOMPARE(answerLong(dev, 9, data), cerr_OK);
    // The last four bytes become the time stamp, big-endian: 00 01 02 03 gives 0x00010203.
    QCOMPARE(dev.SlotItemsHolder()->Item(0).TimeStamp, 0x00010203u);
    // One slot asked for: a short answer of one slot is enough, and the holder shrinks.
    int notified = 0;
    // Counts holder notifications from here on; the one-slot answer must raise exactly one.
    dev.SlotItemsHolder()->OnChanged = [&](THART_DevSlotItemsHolder *) { ++notified; };
    QVERIFY(dev.ReadDeviceVariablesWithStatus(1, {0}));
    QCOMPARE(answerLong(dev, 9, hex("00  00 47 2D 40 20 00 00 C0  00 00 00 09")), cerr_OK);
    // The holder shrinks from two items to the single slot requested.
    QCOMPARE(dev.SlotItemsHolder()->Count(), 1);
    QCOMPARE(dev.SlotItemsHolder()->Item(0).TimeStamp, 9u);
    QCOMPARE(notified, 1);
}

void TestCommands::command33Parts_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("filled");
    QTest::newRow("6: one slot") << 6 << 1;
    QTest::newRow("11: second slot one byte short") << 11 << 1;
    QTest::newRow("12: two slots") << 12 << 2;
    QTest::newRow("23: fourth one byte short") << 23 << 3;
    QTest::newRow("24: four slots") << 24 << 4;
}

void TestCommands::command33Parts()
{
    QFETCH(int, bytes);
    QFETCH(int, filled);
    THART_Generic dev;
    setIdentity(dev, 5);
    QVERIFY(dev.RDTransVars(4, {0, 1, 2, 3}));
    // Each slot takes six bytes: its code, then the same unit byte and four value bytes. So 6
    // bytes fill one slot, 12 fill two and 24 fill four.
    QByteArray data;
    for (int i = 0; i < 4; ++i)
        data += QByteArray(1, char(i)) + hex("2D 40 20 00 00");
    // A full answer first enables all four slots, so the cut answer must disable the slots it
    // lacks rather than leave them stale.
    QCOMPARE(answerLong(dev, 33, data), cerr_OK);
    QCOMPARE(answerLong(dev, 33, data.left(bytes)), cerr_OK);
    const THART_DevSlotItemsHolder &h = *dev.SlotItemsHolder();
    // The holder keeps all four items; only their Enabled flags follow the answer, and a slot cut
    // short by one byte stays disabled.
    QCOMPARE(h.Count(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(h.Item(i).Enabled, i < filled);
}

void TestCommands::command13InvalidDate()
{
    THART_Generic dev;
    setIdentity(dev, 5);
    QVERIFY(dev.RdTagDescDate());
    // 24 spaces packed as the text part of the answer; the three bytes after it are day, month and
    // year.
    const QByteArray text = StrToPackedASCII(PadStrRight(QString(), QLatin1Char(' '), 24));
    // Day 0 is no valid date, and the stored date falls back to 1 January 1900.
    QCOMPARE(answerLong(dev, 13, text + hex("00 0C 7B")), cerr_OK);
    QCOMPARE(dev.Date().date(), QDate(1900, 1, 1));
    // A tag made only of spaces reads back as an empty string.
    QCOMPARE(dev.Tag(), QString());
    QCOMPARE(answerLong(dev, 13, text + hex("1E 02 7B")), cerr_OK); // 30 February
    QCOMPARE(dev.Date().date(), QDate(1900, 1, 1));
}

void TestCommands::command15Hart7FlagsOnlyWhenSent()
{
    // Eighteen data bytes; the last one, 05, is the analog channel flags byte.
    const QByteArray data = hex("01 00 2D 41 20 00 00 3F 00 00 00 3F 80 00 00 00 FA 05");
    THART_Generic dev;
    setIdentity(dev, 7);
    QVERIFY(dev.RdPVOutputInfo());
    QCOMPARE(answerLong(dev, 15, data), cerr_OK);
    QCOMPARE(int(dev.OutputInfo().PVAnalogChannelFlags), 5);
    // Seventeen bytes leave out the flags byte, and the stored flags keep 5 rather than being
    // reset.
    QCOMPARE(answerLong(dev, 15, data.left(17)), cerr_OK);
    QCOMPARE(int(dev.OutputInfo().PVAnalogChannelFlags), 5);
    // A HART 5 device's byte 17 is not a flag byte.
    THART_Generic dev5;
    setIdentity(dev5, 5);
    QVERIFY(dev5.RdPVOutputInfo());
    QCOMPARE(answerLong(dev5, 15, data), cerr_OK);
    // At HART 5 the eighteenth byte is ignored and the flags stay 0.
    QCOMPARE(int(dev5.OutputInfo().PVAnalogChannelFlags), 0);
}

void TestCommands::command40FixedCurrent()
{
    THART_Generic dev;
    setIdentity(dev, 5);
    // A fresh device starts with fixed current mode off.
    QVERIFY(dev.FixedCurrentModeOff());
    QVERIFY(dev.EnterExitFixCurrentMode(12.0f));
    // The requested 12.0 is stored as soon as the request is built, before any answer arrives.
    QCOMPARE(dev.FixedCurrentModeValue(), 12.0f);
    QCOMPARE(answerLong(dev, 40, hex("41 40 00 00")), cerr_OK);
    // An answer with a nonzero current turns the mode on and stores the answered value.
    QVERIFY(!dev.FixedCurrentModeOff());
    QCOMPARE(dev.GetFixedCurrentValue(), 12.0f);
    // The device may settle on another value than asked for.
    QVERIFY(dev.EnterExitFixCurrentMode(4.0f));
    QCOMPARE(answerLong(dev, 40, hex("40 90 00 00")), cerr_OK);
    // The answered 4.5 replaces the requested 4.0.
    QCOMPARE(dev.GetFixedCurrentValue(), 4.5f);
    QVERIFY(dev.ExitFixCurrentMode());
    QCOMPARE(answerLong(dev, 40, hex("00 00 00 00")), cerr_OK);
    // A zero answer turns the mode off and sets the stored current to 0.
    QVERIFY(dev.FixedCurrentModeOff());
    QCOMPARE(dev.GetFixedCurrentValue(), 0.0f);
}

void TestCommands::command48_data()
{
    QTest::addColumn<int>("revision");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("HART 5, none") << 5 << QByteArray();
    QTest::newRow("HART 5, three") << 5 << hex("01 02 03");
    QTest::newRow("HART 7, nine") << 7 << hex("00 00 00 00 00 00 10 01 20");
    QTest::newRow("HART 7, twenty-five") << 7 << QByteArray(25, char(0x11));
    // Thirty bytes exceed the 25 the holder keeps, so the surplus is dropped.
    QTest::newRow("thirty: only 25 kept") << 7 << QByteArray(30, char(0x22));
}

void TestCommands::command48()
{
    QFETCH(int, revision);
    QFETCH(QByteArray, data);
    THART_Generic dev;
    setIdentity(dev, revision);
    TBaseStatusAndErrorHolder *h = dev.AdditionalTransmitterStatusAndError();
    // Bytes of an earlier, longer answer must not linger.
    QVERIFY(dev.RdAllAdditionalTransmitteStatus());
    // A 25-byte answer of 0x7F fills every byte first, so a shorter answer must zero every byte it
    // does not cover.
    QCOMPARE(answerLong(dev, 48, QByteArray(25, char(0x7F))), cerr_OK);
    int ends = 0, changes = 0;
    TAdditionalTransStatusErrorEventLink link;
    link.OnEndUpdate = [&](TBaseStatusAndErrorHolder *) { ++ends; };
    link.OnChanged = [&](TBaseStatusAndErrorHolder *) { ++changes; };
    // The link is registered after the fill, so it counts only the tested answer; it is
    // unregistered at the end.
    h->RegisterLink(&link);
    QVERIFY(dev.RdAllAdditionalTransmitteStatus());
    QCOMPARE(answerLong(dev, 48, data), cerr_OK);
    QCOMPARE(dev.AdditionalTransmitterStatusAndError(), h);
    // kept is min(size, 25), so the five rows give 0, 3, 9, 25 and 25.
    const int kept = std::min<int>(int(data.size()), 25);
    QCOMPARE(int(h->UsedByteNum()), kept);
    for (int i = 0; i < 25; ++i)
        QCOMPARE(int(h->ByteOrZero(i)), i < kept ? int(uint8_t(data.at(i))) : 0);
    // UsedOn holds even after the empty answer.
    QVERIFY(h->UsedOn());
    // Every answer ends exactly one update; a change may be raised at most once.
    QCOMPARE(ends, 1);
    QVERIFY(changes <= 1);
    h->UnRegisterLink(&link);
}

void TestCommands::command50Counts_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<TComError>("result");
    // An empty answer is refused; n bytes give n valid codes.
    QTest::newRow("none") << 0 << 0 << cerr_SLAVEERROR;
    QTest::newRow("PV") << 1 << 1 << cerr_OK;
    QTest::newRow("PV, SV") << 2 << 2 << cerr_OK;
    QTest::newRow("PV, SV, TV") << 3 << 3 << cerr_OK;
    QTest::newRow("all four") << 4 << 4 << cerr_OK;
}

// The valid count never claims a code the answer did not hold; an empty answer leaves
// no valid assignment.
void TestCommands::command50Counts()
{
    QFETCH(int, bytes);
    QFETCH(int, count);
    QFETCH(TComError, result);
    // The read command and the write command go through the same answer rules.
    for (uint8_t cmd : {uint8_t(50), uint8_t(51)}) {
        THART_Generic dev;
        setIdentity(dev, 5);
        // Preset with a count of 4 and every code 9, so a code the answer leaves out would show as
        // 9, not 0.
        dev.SetDynamicVarAssign(4, 9, 9, 9, 9);
        if (cmd == 50)
            QVERIFY(dev.RdDynamicVarAssign());
        else
            QVERIFY(dev.WrDynamicVarAssign());
        // Codes 4, 5, 6 and 7, cut to bytes; for example, 2 bytes give PV 4 and SV 5.
        QCOMPARE(answerLong(dev, cmd, hex("04 05 06 07").left(bytes)), result);
        THART_RdDynamicVariableAssigments a;
        const int n = dev.GetDynamicVarAssign(a);
        if (result != cerr_OK) {
            QCOMPARE(n, 0);
            // After a refused empty answer no valid assignment remains, so the write builder
            // refuses.
            QVERIFY(!dev.WrDynamicVarAssign());
            continue;
        }
        QCOMPARE(n, count);
        const uint8_t codes[] = {a.PV_VarCode, a.SV_VarCode, a.TV_VarCode, a.TH_VarCode};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(int(codes[i]), i < count ? 4 + i : 0);
    }
}

// For one command 3 answer: every link's begin update in registration order, then the
// block's own; the same for end update and for the single change; then the device's change.
void TestCommands::measBlockNotificationOrder()
{
    THART_Generic dev;
    setIdentity(dev, 5);
    THART_GenericMeasBlock &mb = *dev.MeasBlock();
    QStringList events;
    TMeasBlockEventsLink a, b;
    // Factory returning one handler per label; what is captured by value, and only events sent by
    // this measurement block are recorded.
    auto note = [&](const char *what) {
        return [&events, &mb, what](THART_GenericMeasBlock *sender) {
            if (sender == &mb)
                events << QString::fromLatin1(what);
        };
    };
    a.OnBeginUpdate = note("a begin");
    a.OnEndUpdate = note("a end");
    a.OnChanged = note("a changed");
    b.OnBeginUpdate = note("b begin");
    b.OnEndUpdate = note("b end");
    b.OnChanged = note("b changed");
    mb.RegisterLink(&a);
    mb.RegisterLink(&b);
    mb.OnBeginUpdate = note("own begin");
    // The block's own end handler, written out so Valid can be checked inside the callback.
    mb.OnEndUpdate = [&](THART_GenericMeasBlock *) {
        events << QStringLiteral("own end");
        QVERIFY(mb.Valid()); // valid is set before anyone is told
    };
    mb.OnChanged = note("own changed");
    // The device-level change, expected after every block event.
    dev.OnChange = [&](THART_Generic *, uint8_t cmd) { events << QStringLiteral("device %1").arg(cmd); };

    const QByteArray data = hex("41 40 00 00  2D 40 20 00 00  20 41 AC 00 00  27 41 40 00 00  39 42 48 00 00");
    QVERIFY(dev.RdCurrAndFourDVar());
    QCOMPARE(answerLong(dev, 3, data), cerr_OK);
    const QStringList once = {QStringLiteral("a begin"),   QStringLiteral("b begin"),   QStringLiteral("own begin"),
                              QStringLiteral("a end"),     QStringLiteral("b end"),     QStringLiteral("own end"),
                              QStringLiteral("a changed"), QStringLiteral("b changed"), QStringLiteral("own changed"),
                              QStringLiteral("device 3")};
    QCOMPARE(events, once);

    // The same answer again: begin and end, no change.
    events.clear();
    QVERIFY(dev.RdCurrAndFourDVar());
    QCOMPARE(answerLong(dev, 3, data), cerr_OK);
    // An identical answer still begins and ends an update and reports the device change, but
    // raises no block change.
    QCOMPARE(events, (QStringList{QStringLiteral("a begin"), QStringLiteral("b begin"), QStringLiteral("own begin"),
                                  QStringLiteral("a end"), QStringLiteral("b end"), QStringLiteral("own end"),
                                  QStringLiteral("device 3")}));

    // A refused answer tells nobody anything.
    events.clear();
    QVERIFY(dev.RdCurrAndFourDVar());
    // Eight bytes are one short of current plus PV (nine), so the answer is refused.
    QCOMPARE(answerLong(dev, 3, data.left(8)), cerr_SLAVEERROR);
    QVERIFY(events.isEmpty());
    // No update is left open after the refusal.
    QVERIFY(!mb.IsUpdatingProgress());
    mb.UnRegisterLink(&a);
    mb.UnRegisterLink(&b);
}

void TestCommands::measBlockCommand3WithoutSecondary()
{
    THART_Generic dev;
    setIdentity(dev, 5);
    THART_GenericMeasBlock &mb = *dev.MeasBlock();
    QVERIFY(dev.RdCurrAndFourDVar());
    QCOMPARE(answerLong(dev, 3, hex("41 40 00 00  2D 40 20 00 00  20 41 AC 00 00  27 41 40 00 00  39 42 48 00 00")),
             cerr_OK);
    int changes = 0;
    mb.OnChanged = [&](THART_GenericMeasBlock *) { ++changes; };
    QVERIFY(dev.RdCurrAndFourDVar());
    // Only the current and PV; the SV, TV and QV held before are cleared, and this counts as one
    // change.
    QCOMPARE(answerLong(dev, 3, hex("41 40 00 00  2D 40 20 00 00")), cerr_OK);
    QCOMPARE(changes, 1);
    QCOMPARE(mb.SVUnit(), QString());
    QCOMPARE(int(mb.TVUnitCode()), 0);
    QCOMPARE(mb.QV(), 0.0f);
    QVERIFY(mb.Valid());
}

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
