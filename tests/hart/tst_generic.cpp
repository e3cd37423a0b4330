// SPDX-License-Identifier: GPL-3.0-or-later
// The device object: dispatcher outcomes, command 0, identity and long address, the
// status holder swap, zero-identifier mode and the prepared batches.
#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "hart/hart_codec.h"
#include "hart/hart_generic.h"
#include "hart/hart_slot_items.h"
#include "hart/meas_block.h"
#include "hart_test_util.h"

#include <QTest>

using namespace orvex;
using hartt::hex;
using hartt::toHex;

// Both enums are used as QTest data columns and compared with QCOMPARE.
Q_DECLARE_METATYPE(THART_FRAMERROR)
Q_DECLARE_METATYPE(TComError)

namespace {

// The long address that a HART 5 identity of manufacturer 151, type 236 and identifier 0x123456
// produces; long answers below are addressed to it.
const THART_Laddress kAddr5 = hartt::laddr(151, 236, 0x12, 0x34, 0x56);

void setIdentity(THART_Generic &dev, int rev, uint32_t id = 0x123456, uint16_t manuf = 151, uint16_t type = 236,
                 uint8_t saddr = 0)
{
    // SetDeviceIDData recomputes the long address from these fields, so a call changes where long
    // requests go.
    TDevice d;
    d.DevHARTType = rev;
    d.DevFactID = manuf;
    d.DevTypeID = type;
    d.DevID = id;
    d.Saddress = saddr;
    dev.SetDeviceIDData(d);
}

// The command byte of the request in the outgoing buffer.
int sentCommand(const THART_Generic &dev)
{
    // Skips the 0xFF preambles; bit 7 of the delimiter marks a long frame, whose command follows
    // five address bytes (offset 6), while in a short frame it follows one (offset 2). For "FF×5
    // 02 83 00 00 81" the delimiter is at 5 and the command 0 at 7.
    const QByteArray f = dev.GetOutgoingFrame();
    int i = 0;
    while (i < f.size() && uint8_t(f.at(i)) == 0xFF)
        ++i;
    // -1 when the buffer holds only preambles or stops before the command byte.
    if (i >= f.size())
        return -1;
    const int pos = i + ((uint8_t(f.at(i)) & 0x80) ? 6 : 2);
    return pos < f.size() ? uint8_t(f.at(pos)) : -1;
}

// Sends the command plainly as a long request (nothing built for it yet).
void sendLong(THART_Generic &dev, uint16_t cmd)
{
    // The device then expects this command in the next answer, which lets dispatcher tests reach
    // handlers that have no builder.
    QVERIFY(dev.BeginLongSlaveFrame(dev.Laddress(), cmd));
    QVERIFY(dev.EndLongSlaveFrame());
}

QByteArray cmd15Data(uint8_t writeProtect)
{
    // Seventeen bytes for command 15, with the write-protect code appended at index 15 and one
    // trailing byte after it.
    QByteArray d = hex("01 02 20 42 C8 00 00 00 00 00 00 3F 80 00 00");
    d.append(char(writeProtect));
    d.append(char(0x05));
    return d;
}

// A device class of a maker: its own command and its own status holder.
class MakerDevice : public THART_Generic {
public:
    // Registers a handler for command 130 and rebuilds the owned parts, since the base part cannot
    // reach this subclass's factory override while it is being built; makerSubclass checks the
    // resulting holder type.
    MakerDevice()
    {
        RegisterHandler(130, &MakerDevice::Process_Own);
        ReallocOwnedParts();
    }
    // Counts how many times the command 130 handler ran.
    int ownCalls = 0;

protected:
    // The argument is ignored, so the same holder type is returned for every revision.
    std::unique_ptr<TBaseStatusAndErrorHolder> AllocAdditionalTransmitterStatusHolder(int) override
    {
        return std::make_unique<TAdditionalTransmitterStatusAndErrorZR560>();
    }
    // Returns true only with at least one data byte; a false result makes Process report
    // cerr_SLAVEERROR, as makerSubclass shows.
    bool Process_Own()
    {
        ++ownCalls;
        return InboundDataCount() >= 1;
    }
};

} // namespace

class TestGeneric : public QObject {
    Q_OBJECT
private slots:
    void creation();
    void busyAnswer();
    void unhandledCommand();
    void commandMismatch();
    void rejectedFrames_data();
    void rejectedFrames();
    void lengthErrorTolerated();
    void command0Hart5();
    void command0Hart7();
    void command0Hart7PartialAnswer_data();
    void command0Hart7PartialAnswer();
    void command0ShortAnswerChangesNothing();
    void command0LongAddressOnHart5();
    void identityReadFailureKeepsLongAddress();
    void shortFrameAnswerToLongRequest();
    void command11And21ShareHandler();
    void holderFollowsRevision();
    void makerSubclass();
    void setDeviceIDData_data();
    void setDeviceIDData();
    void zeroIdentifierMode();
    void copyUniqueIDData();
    void outputInfoAndWriteProtect();
    void transmitterVarInfo_data();
    void transmitterVarInfo();
    void dynamicVarAssign();
    void batches();
    void builders_data();
    void builders();
    void refusedBuilders();
    void commandNames();
    void countersAndInit();
    void slotHolder();
};

void TestGeneric::creation()
{
    THART_Generic dev;
    // A fresh device already owns its measurement block, slot holder and the HART 5 status holder.
    QVERIFY(dev.MeasBlock());
    QVERIFY(dev.SlotItemsHolder());
    QVERIFY(dynamic_cast<TAdditionalTransmitterStatusAndError *>(dev.AdditionalTransmitterStatusAndError()));
    QCOMPARE(dev.DeviceIdentData().DeviceHARTRev(), 5);
    QVERIFY(!dev.DeviceIdentData().FactoryNameAutoComplementByFactoryID());
    QVERIFY(!dev.DeviceIdentData().DeviceTypeNameAutoComplementByDeviceTypeID());
    QCOMPARE(dev.GetClassName(), QStringLiteral("HART_Generic"));
    QCOMPARE(int(dev.PreamableCount()), 5);
    QVERIFY(dev.Primary());
    QVERIFY(dev.BatchList().empty());
    QVERIFY(!dev.LongAddressIsValid());
    QCOMPARE(dev.GetComError(), cerr_OK);
    // The stored date defaults to about the current time, checked to within an hour.
    QVERIFY(qAbs(dev.Date().secsTo(QDateTime::currentDateTime())) < 3600);
    QCOMPARE(dev.GetDim(39), QStringLiteral("mA"));
}

void TestGeneric::busyAnswer()
{
    THART_Generic dev;
    setIdentity(dev, 5);
    QVERIFY(dev.RdPrimaryVariable());
    // Response code 32 makes Process fail although the frame analysis itself finds no fault.
    QCOMPARE(dev.Process(hartt::longAnswer(kAddr5, 1, hex("20 41 20 00 00"), 32)), cerr_FRAMEERROR);
    QCOMPARE(dev.GetLastFrameError(), hferr_NONE);
    QCOMPARE(dev.HARTErrorStr(), QStringLiteral("DEVICE BUSY!"));
    QCOMPARE(dev.LastResponseCodes().ResponsesCMD, uint8_t(32));
    QCOMPARE(dev.GetComError(), cerr_FRAMEERROR);
}

void TestGeneric::unhandledCommand()
{
    THART_Generic dev;
    setIdentity(dev, 5);
    sendLong(dev, 7);
    int changes = 0;
    dev.OnChange = [&](THART_Generic *, uint8_t) { ++changes; };
    // With no handler for command 7, Process reports an unknown command and OnChange does not
    // fire.
    QCOMPARE(dev.Process(hartt::longAnswer(kAddr5, 7, hex("00 00"))), cerr_UNKOWNCMD);
    QCOMPARE(changes, 0);
    QVERIFY(!dev.HasHandler(7));
}

void TestGeneric::commandMismatch()
{
    THART_Generic dev;
    setIdentity(dev, 5);
    QVERIFY(dev.RdMessage());
    // The answer carries command 13, which is not the command just requested, so it is refused
    // with hferr_CMD.
    QCOMPARE(dev.Process(hartt::longAnswer(kAddr5, 13, QByteArray(21, 0))), cerr_FRAMEERROR);
    QCOMPARE(dev.GetLastFrameError(), hferr_CMD);
    QCOMPARE(dev.LastFrameErrorStr(), QStringLiteral("CMD"));
}

void TestGeneric::rejectedFrames_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<THART_FRAMERROR>("ferr");
    // A valid command 0 answer from polling address 0 that the rows below damage in different
    // ways.
    const QByteArray good = hartt::shortAnswer(0x80, 0, hartt::cmd0DataHart5(151, 236, 0x654321));
    QTest::newRow("empty") << QByteArray() << hferr_NOFRAME;
    QTest::newRow("one preamble") << good.mid(4) << hferr_SYNCH;
    QTest::newRow("garbage only") << hex("12 34 56 78 9A") << hferr_SYNCH;
    QTest::newRow("unknown delimiter 0x00") << QByteArray(5, char(0xFF)) + QByteArray(20, char(0)) << hferr_SYNCH;
    // A master request shape (delimiter 0x02) is not taken as an answer.
    QTest::newRow("our own request echoed") << hex("FF FF FF FF FF 02 80 00 00 82") << hferr_SYNCH;
    QTest::newRow("wrong address") << hartt::shortAnswer(0x81, 0, hartt::cmd0DataHart5(151, 236, 1)) << hferr_SADDR;
    QByteArray badCrc = good;
    badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 0x20);
    QTest::newRow("bad check byte") << badCrc << hferr_CRC;
    // Truncation leaves a wrong byte standing as the check byte, so it is a checksum error here.
    QTest::newRow("truncated") << good.left(good.size() - 4) << hferr_CRC;
    QTest::newRow("truncated by one") << good.left(good.size() - 1) << hferr_CRC;
    // 258 bytes and more are length errors even though a good frame ends the input.
    QTest::newRow("over-long, 258 bytes") << QByteArray(258 - good.size(), char(0xFF)) + good << hferr_LEN;
    QTest::newRow("over-long, 1024 bytes") << QByteArray(1024 - good.size(), char(0xFF)) + good << hferr_LEN;
    // Byte count 0 and then 1 pass analysis but lack the codes or data, and Process still fails.
    QTest::newRow("no response code") << hex("FF FF FF 06 80 00 00 86") << hferr_NONE;
    QTest::newRow("response code only") << hex("FF FF FF 06 80 00 01 00 87") << hferr_NONE;
    // Response code 0x88 has bit 7 set, which the test names a communication error.
    QTest::newRow("communication error") << hartt::shortAnswer(0x80, 0, QByteArray(), 0x88) << hferr_NONE;
}

void TestGeneric::rejectedFrames()
{
    QFETCH(QByteArray, input);
    QFETCH(THART_FRAMERROR, ferr);
    THART_Generic dev;
    QVERIFY(dev.RdUniqueID(0));
    int changes = 0;
    dev.OnChange = [&](THART_Generic *, uint8_t) { ++changes; };
    // Every row must fail with the given frame error, fire no OnChange and leave identity and long
    // address at their empty defaults.
    QCOMPARE(dev.Process(input), cerr_FRAMEERROR);
    QCOMPARE(dev.GetLastFrameError(), ferr);
    QCOMPARE(changes, 0);
    QCOMPARE(dev.DeviceIdentData().DevID(), 0u);
    QCOMPARE(dev.Laddress(), THART_Laddress{});
}

void TestGeneric::lengthErrorTolerated()
{
    THART_Generic dev;
    QVERIFY(dev.RdUniqueID(0));
    // Two stray bytes after a good answer: Process reports a length error yet accepts and stores
    // the data.
    const QByteArray in = hartt::shortAnswer(0x80, 0, hartt::cmd0DataHart5(151, 236, 0x654321)) + hex("00 17");
    QCOMPARE(dev.Process(in), cerr_OK);
    QCOMPARE(dev.GetLastFrameError(), hferr_LEN);
    QCOMPARE(dev.DeviceIdentData().DevID(), 0x654321u);

    // A frame that claims more bytes than come, right over what came: its data is what came.
    THART_Generic shorter;
    QVERIFY(shorter.RdUniqueID(0));
    const QByteArray claims = hartt::claimingMore(hartt::shortAnswer(0x80, 0, hartt::cmd0DataHart5(151, 236, 0x000777)), 3);
    QCOMPARE(shorter.Process(claims), cerr_OK);
    QCOMPARE(shorter.GetLastFrameError(), hferr_LEN);
    QVERIFY(!shorter.LastFrameCRCError());
    // The 12 data bytes are exactly the command 0 data that arrived.
    QCOMPARE(shorter.InboundDataCount(), 12);
    QCOMPARE(shorter.DeviceIdentData().DevID(), 0x000777u);
    // The same claim on too few bytes for the handler: it stores nothing.
    THART_Generic cut;
    QVERIFY(cut.RdUniqueID(0));
    // Only eight data bytes reach the handler, too few for command 0, so Process returns
    // cerr_SLAVEERROR.
    QCOMPARE(cut.Process(hartt::claimingMore(hartt::shortAnswer(0x80, 0, hartt::cmd0DataHart5(151, 236, 1).left(8)), 4)),
             cerr_SLAVEERROR);
    QCOMPARE(cut.GetLastFrameError(), hferr_LEN);
    QCOMPARE(cut.DeviceIdentData().DevID(), 0u);

    // Not with a bad check byte, and not with a warning response code.
    THART_Generic dev2;
    QVERIFY(dev2.RdUniqueID(0));
    // A nonzero response code turns the tolerated length error into a failure, with the code shown
    // in the error text.
    QCOMPARE(dev2.Process(hartt::shortAnswer(0x80, 0, hartt::cmd0DataHart5(151, 236, 1), 1) + hex("00")),
             cerr_FRAMEERROR);
    QCOMPARE(dev2.GetLastFrameError(), hferr_LEN);
    QCOMPARE(dev2.HARTErrorStr(), QStringLiteral("Response Err.Code: 1"));
}

void TestGeneric::command0Hart5()
{
    THART_Generic dev;
    // Polling address 5 makes the answer's address byte 0x85.
    QVERIFY(dev.RdUniqueID(5));
    QList<int> changes;
    dev.OnChange = [&](THART_Generic *sender, uint8_t cmd) {
        QCOMPARE(sender, &dev);
        changes << cmd;
    };
    // The last two arguments give a preamble need of 7 and 0x21, whose upper five bits give
    // hardware revision 4 and lower three bits signaling code 1.
    QCOMPARE(dev.Process(hartt::shortAnswer(0x85, 0, hartt::cmd0DataHart5(151, 236, 0x123456, 7, 0x21))), cerr_OK);
    // OnChange fires once, with command 0.
    QCOMPARE(changes, QList<int>{0});
    const TDeviceIdentData &id = dev.DeviceIdentData();
    QCOMPARE(id.DeviceHARTRev(), 5);
    QCOMPARE(id.FactoryID(), uint16_t(151));
    QCOMPARE(id.TypeID(), uint16_t(236));
    QCOMPARE(id.DevID(), 0x123456u);
    QCOMPARE(id.ShortAddress(), uint8_t(5));
    QCOMPARE(id.FactoryName(), QStringLiteral("VORLIND-KESTEL"));
    QCOMPARE(id.TypeName(), QStringLiteral("KX"));
    QCOMPARE(int(dev.DevNeedMinPreamblesNum()), 7);
    QCOMPARE(int(dev.DevRevisionLevel()), 3);
    QCOMPARE(int(dev.DevSWRevisionLevel()), 4);
    QCOMPARE(int(dev.DevHWRevLevelOfElectronics()), 4);
    QCOMPARE(int(dev.DevPhysicalSignalingCode()), 1);
    QCOMPARE(int(dev.DevFlags()), 8);
    QCOMPARE(int(dev.DevMaxVariablesNum()), 0);
    // The long address built from the answer equals kAddr5.
    QCOMPARE(dev.Laddress(), kAddr5);
    QVERIFY(dev.LongAddressIsValid());
    QVERIFY(!dev.IsHART7Device());
    QCOMPARE(dev.GetLastReceivedCommandNameStr(), QStringLiteral("Read Uniqued ID"));
}

void TestGeneric::command0Hart7()
{
    THART_Generic dev;
    QVERIFY(dev.RdUniqueID(0));
    // In HART 7 data the device type comes first and the manufacturer 151 later, and it asks for 9
    // preambles.
    QCOMPARE(dev.Process(hartt::shortAnswer(0x80, 0, hartt::cmd0DataHart7(0x00EC, 0xABCDEF, 151, 9))), cerr_OK);
    const TDeviceIdentData &id = dev.DeviceIdentData();
    QCOMPARE(id.DeviceHARTRev(), 7);
    QVERIFY(dev.IsHART7Device());
    QCOMPARE(id.TypeID(), uint16_t(0x00EC));
    QCOMPARE(id.FactoryID(), uint16_t(151));
    QCOMPARE(id.DevID(), 0xABCDEFu);
    QCOMPARE(id.PrivateLabelDistributorCode(), int16_t(0x2A));
    QCOMPARE(int(dev.DevNeedMinPreamblesNum()), 9);
    QCOMPARE(int(dev.DevRevisionLevel()), 2);
    QCOMPARE(int(dev.DevSWRevisionLevel()), 9);
    QCOMPARE(int(dev.DevMinPreamblesNumFromSlave()), 6);
    QCOMPARE(int(dev.DevMaxVariablesNum()), 4);
    QCOMPARE(int(dev.DevConfigurationChangedCounter()), 0x0102);
    QCOMPARE(int(dev.DevExtendedFieldDeviceStatus()), 0x10);
    QCOMPARE(int(dev.DevProfileCode()), 1);
    QCOMPARE(dev.Laddress(), hartt::laddr(0x00, 0xEC, 0xAB, 0xCD, 0xEF));
    // A HART 7 answer swaps in the HART 7 status holder.
    QVERIFY(dynamic_cast<TAdditionalDevStatusAndErrorHV7 *>(dev.AdditionalTransmitterStatusAndError()));
    // The next long request goes to the HART 7 address.
    QVERIFY(dev.RdPrimaryVariable());
    // Nine preambles are sent now, so the delimiter sits at index 9; the first address byte holds
    // only the master bit.
    QCOMPARE(toHex(dev.GetOutgoingFrame().mid(9, 6)), toHex(hex("82 80 EC AB CD EF")));
}

void TestGeneric::command0Hart7PartialAnswer_data()
{
    QTest::addColumn<int>("dataBytes");
    QTest::addColumn<int>("minPreamblesFromSlave");
    QTest::addColumn<int>("variables");
    QTest::addColumn<int>("configCounter");
    QTest::addColumn<int>("extendedStatus");
    QTest::addColumn<int>("manufacturer");
    QTest::addColumn<int>("privateLabel");
    QTest::addColumn<int>("profile");
    // Known before: 3, 2, 0x0A0B, 0x20, 69, 0x33, 2. The answer brings 6, 4, 0x0102, 0x10, 151, 0x2A, 1.
    QTest::newRow("12: identity only") << 12 << 3 << 2 << 0x0A0B << 0x20 << 69 << 0x33 << 2;
    QTest::newRow("13") << 13 << 6 << 2 << 0x0A0B << 0x20 << 69 << 0x33 << 2;
    QTest::newRow("14") << 14 << 6 << 4 << 0x0A0B << 0x20 << 69 << 0x33 << 2;
    // Fifteen bytes hold only one of the two counter bytes, so 0x0A0B stays; sixteen replace it
    // with 0x0102.
    QTest::newRow("15: half a counter") << 15 << 6 << 4 << 0x0A0B << 0x20 << 69 << 0x33 << 2;
    QTest::newRow("16") << 16 << 6 << 4 << 0x0102 << 0x20 << 69 << 0x33 << 2;
    QTest::newRow("17") << 17 << 6 << 4 << 0x0102 << 0x10 << 69 << 0x33 << 2;
    QTest::newRow("18: half a manufacturer") << 18 << 6 << 4 << 0x0102 << 0x10 << 69 << 0x33 << 2;
    QTest::newRow("19") << 19 << 6 << 4 << 0x0102 << 0x10 << 151 << 0x33 << 2;
    QTest::newRow("20: half a private label") << 20 << 6 << 4 << 0x0102 << 0x10 << 151 << 0x33 << 2;
    QTest::newRow("21") << 21 << 6 << 4 << 0x0102 << 0x10 << 151 << 0x2A << 2;
    QTest::newRow("22: complete") << 22 << 6 << 4 << 0x0102 << 0x10 << 151 << 0x2A << 1;
}

// A short HART 7 answer replaces only the fields it holds whole; the rest keep what an
// earlier answer gave.
void TestGeneric::command0Hart7PartialAnswer()
{
    QFETCH(int, dataBytes);
    QFETCH(int, minPreamblesFromSlave);
    QFETCH(int, variables);
    QFETCH(int, configCounter);
    QFETCH(int, extendedStatus);
    QFETCH(int, manufacturer);
    QFETCH(int, privateLabel);
    QFETCH(int, profile);
    THART_Generic dev;
    QVERIFY(dev.RdUniqueID(0));
    QByteArray known = hartt::cmd0DataHart7(0x00EC, 0x222222, 69);
    // Indices 12 to 21 are overwritten with distinct earlier values, with manufacturer 69 coming
    // from the argument, so kept fields show.
    known[12] = char(3);
    known[13] = char(2);
    known[14] = char(0x0A);
    known[15] = char(0x0B);
    known[16] = char(0x20);
    known[19] = char(0x00);
    known[20] = char(0x33);
    known[21] = char(2);
    QCOMPARE(dev.Process(hartt::shortAnswer(0x80, 0, known)), cerr_OK);
    QCOMPARE(int(dev.DeviceIdentData().FactoryID()), 69);

    QVERIFY(dev.RdUniqueID(0));
    // The second answer changes the identifier, so the long address must follow even in the
    // shortest row.
    const QByteArray data = hartt::cmd0DataHart7(0x00EC, 0x111111, 151).left(dataBytes);
    QCOMPARE(dev.Process(hartt::shortAnswer(0x80, 0, data)), cerr_OK);
    QCOMPARE(dev.DeviceIdentData().DevID(), 0x111111u);
    QCOMPARE(dev.Laddress(), hartt::laddr(0x00, 0xEC, 0x11, 0x11, 0x11));
    QCOMPARE(int(dev.DevMinPreamblesNumFromSlave()), minPreamblesFromSlave);
    QCOMPARE(int(dev.DevMaxVariablesNum()), variables);
    QCOMPARE(int(dev.DevConfigurationChangedCounter()), configCounter);
    QCOMPARE(int(dev.DevExtendedFieldDeviceStatus()), extendedStatus);
    QCOMPARE(int(dev.DeviceIdentData().FactoryID()), manufacturer);
    QCOMPARE(int(dev.DeviceIdentData().PrivateLabelDistributorCode()), privateLabel);
    QCOMPARE(int(dev.DevProfileCode()), profile);
    // Nothing of the buffer beyond the answer was read as data.
    QCOMPARE(dev.InboundDataCount(), dataBytes);
}

void TestGeneric::command0ShortAnswerChangesNothing()
{
    THART_Generic dev;
    setIdentity(dev, 7, 0x777777, 151, 0x00EC, 0);
    THART_Laddress before = dev.Laddress();
    QVERIFY(dev.RdUniqueID(0));
    int changes = 0;
    dev.OnChange = [&](THART_Generic *, uint8_t) { ++changes; };
    // Eleven bytes are too few for command 0: the handler fails and identity, revision, long
    // address and preamble need all stay.
    QCOMPARE(dev.Process(hartt::shortAnswer(0x80, 0, hartt::cmd0DataHart5(1, 2, 0x010101).left(11))),
             cerr_SLAVEERROR);
    QCOMPARE(changes, 0);
    QCOMPARE(dev.DeviceIdentData().DevID(), 0x777777u);
    QCOMPARE(dev.DeviceIdentData().DeviceHARTRev(), 7);
    QCOMPARE(dev.Laddress(), before);
    QCOMPARE(int(dev.DevNeedMinPreamblesNum()), 0);
}

void TestGeneric::command0LongAddressOnHart5()
{
    THART_Generic dev;
    setIdentity(dev, 5);
    // The request goes as a long frame, but its command byte is 0.
    QVERIFY(dev.ReadUniqueIDWithLongAddress());
    QCOMPARE(sentCommand(dev), 0);
    QCOMPARE(dev.Process(hartt::longAnswer(kAddr5, 0, hartt::cmd0DataHart5(151, 236, 0x123456))), cerr_OK);
    QCOMPARE(int(dev.DevRevisionLevel()), 3);
}

void TestGeneric::identityReadFailureKeepsLongAddress()
{
    THART_Generic dev;
    setIdentity(dev, 5);
    QVERIFY(dev.RdUniqueID(0));
    QCOMPARE(dev.Laddress(), kAddr5); // building the request keeps it
    // No answer at all, then a broken one: the device stays reachable.
    QCOMPARE(dev.Process(hex("FF FF 06 80 00")), cerr_FRAMEERROR);
    QCOMPARE(dev.Laddress(), kAddr5);
    QVERIFY(dev.RdPrimaryVariable());
    // A good answer replaces it.
    QVERIFY(dev.RdUniqueID(0));
    QCOMPARE(dev.Process(hartt::shortAnswer(0x80, 0, hartt::cmd0DataHart5(151, 236, 0x000042))), cerr_OK);
    // The new identifier 0x000042 replaces the old one in the long address.
    QCOMPARE(dev.Laddress(), hartt::laddr(151, 236, 0, 0, 0x42));
}

void TestGeneric::shortFrameAnswerToLongRequest()
{
    // Lengths are judged by the data received, the same for both frame kinds: a short
    // frame holding 16 data bytes does not satisfy a handler that needs 17.
    THART_Generic dev;
    setIdentity(dev, 5);
    sendLong(dev, 15);
    // Sixteen bytes end before the write-protect code at index 15 is followed by the last byte, so
    // the answer is refused and protection stays off.
    QCOMPARE(dev.Process(hartt::shortAnswer(0x80, 15, cmd15Data(1).left(16))), cerr_SLAVEERROR);
    QVERIFY(!dev.DeviceIsWriteProtected());
    QCOMPARE(dev.Process(hartt::shortAnswer(0x80, 15, cmd15Data(1))), cerr_OK);
    QVERIFY(dev.DeviceIsWriteProtected());
}

void TestGeneric::command11And21ShareHandler()
{
    // Commands 11 and 21 each get an answer in the command 0 layout, which fills the identity the
    // same way.
    for (int cmd : {11, 21}) {
        THART_Generic dev;
        if (cmd == 11)
            QVERIFY(dev.RdUniqueIDWithTAG(QStringLiteral("TAG1")));
        else
            QVERIFY(dev.ReadUniqueIDWithLongTag(QStringLiteral("long tag")));
        QCOMPARE(sentCommand(dev), cmd);
        QCOMPARE(dev.Process(hartt::shortAnswer(0x80, uint8_t(cmd), hartt::cmd0DataHart5(151, 236, 0x000321))),
                 cerr_OK);
        QCOMPARE(dev.DeviceIdentData().DevID(), 0x000321u);
    }
}

void TestGeneric::holderFollowsRevision()
{
    THART_Generic dev;
    QVERIFY(dev.RdUniqueID(0));
    QCOMPARE(dev.Process(hartt::shortAnswer(0x80, 0, hartt::cmd0DataHart7(0x00EC, 1, 151))), cerr_OK);
    // Pointer comparisons below prove whether the holder object was replaced or kept.
    TBaseStatusAndErrorHolder *h7 = dev.AdditionalTransmitterStatusAndError();
    QVERIFY(dynamic_cast<TAdditionalDevStatusAndErrorHV7 *>(h7));
    // 7 -> 7 keeps the holder.
    QVERIFY(dev.RdUniqueID(0));
    QCOMPARE(dev.Process(hartt::shortAnswer(0x80, 0, hartt::cmd0DataHart7(0x00EC, 1, 151))), cerr_OK);
    QCOMPARE(dev.AdditionalTransmitterStatusAndError(), h7);

    // 7 -> 5 replaces it by the HART 5 holder.
    QVERIFY(dev.RdUniqueID(0));
    QCOMPARE(dev.Process(hartt::shortAnswer(0x80, 0, hartt::cmd0DataHart5(151, 236, 1))), cerr_OK);
    auto *h5 = dynamic_cast<TAdditionalTransmitterStatusAndError *>(dev.AdditionalTransmitterStatusAndError());
    QVERIFY(h5);
    // Bytes placed in the HART 5 holder show whether a later answer clears its contents.
    const quint8 bytes[] = {0x11, 0x22, 0x33};
    h5->SetReceivedBytes(bytes, 3);

    // 5 -> 5 keeps the holder and its contents.
    QVERIFY(dev.RdUniqueID(0));
    QCOMPARE(dev.Process(hartt::shortAnswer(0x80, 0, hartt::cmd0DataHart5(151, 236, 1))), cerr_OK);
    QCOMPARE(dev.AdditionalTransmitterStatusAndError(), static_cast<TBaseStatusAndErrorHolder *>(h5));
    QCOMPARE(int(h5->UsedByteNum()), 3);
    QCOMPARE(h5->ByteOrZero(1), quint8(0x22));
}

void TestGeneric::makerSubclass()
{
    MakerDevice dev;
    auto *holder = dynamic_cast<TAdditionalTransmitterStatusAndErrorZR560 *>(dev.AdditionalTransmitterStatusAndError());
    QVERIFY(holder);
    // Moving to revision 7 keeps the subclass's holder, whose revision now reads 7.
    setIdentity(dev, 7);
    QCOMPARE(dev.AdditionalTransmitterStatusAndError(), static_cast<TBaseStatusAndErrorHolder *>(holder));
    QCOMPARE(holder->HartRevision(), 7);
    sendLong(dev, 130);
    // On HART 7 the first long address byte is 0, not the manufacturer.
    QCOMPARE(dev.Process(hartt::longAnswer(hartt::laddr(0, 236, 0x12, 0x34, 0x56), 130, hex("01"))), cerr_OK);
    QCOMPARE(dev.ownCalls, 1);
    sendLong(dev, 130);
    // Empty data makes the handler return false, so Process reports a slave error.
    QCOMPARE(dev.Process(hartt::longAnswer(hartt::laddr(0, 236, 0x12, 0x34, 0x56), 130, QByteArray())),
             cerr_SLAVEERROR);
    // Command 0 still reaches the base handler.
    QVERIFY(dev.HasHandler(0));
    // Once unregistered, command 130 is an unknown command again.
    dev.UnregisterHandler(130);
    sendLong(dev, 130);
    QCOMPARE(dev.Process(hartt::longAnswer(hartt::laddr(0, 236, 0x12, 0x34, 0x56), 130, hex("01"))), cerr_UNKOWNCMD);
}

void TestGeneric::setDeviceIDData_data()
{
    QTest::addColumn<int>("rev");
    QTest::addColumn<THART_Laddress>("addr");
    // The wire column is the address as sent by a primary master: 0x80 is added to the first byte,
    // 0x97 staying as it is and 0x00 becoming 0x80.
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("HART 5") << 5 << hartt::laddr(151, 236, 0x12, 0x34, 0x56) << hex("97 EC 12 34 56");
    QTest::newRow("HART 6") << 6 << hartt::laddr(151, 236, 0x12, 0x34, 0x56) << hex("97 EC 12 34 56");
    QTest::newRow("HART 7") << 7 << hartt::laddr(0x00, 0xEC, 0x12, 0x34, 0x56) << hex("80 EC 12 34 56");
}

void TestGeneric::setDeviceIDData()
{
    QFETCH(int, rev);
    QFETCH(THART_Laddress, addr);
    QFETCH(QByteArray, wire);
    THART_Generic dev;
    // Polling address 9 is set here and must come back through GetDeviceIDData.
    setIdentity(dev, rev, 0x123456, 151, 236, 9);
    QCOMPARE(dev.Laddress(), addr);
    QCOMPARE(dev.DeviceIdentData().FactoryName(), QStringLiteral("VORLIND-KESTEL"));
    QCOMPARE(dev.DeviceIdentData().TypeName(), QStringLiteral("KX"));
    const TDevice back = dev.GetDeviceIDData();
    QCOMPARE(back.Saddress, uint8_t(9));
    QCOMPARE(back.DevID, 0x123456u);
    QCOMPARE(back.DevFactID, uint16_t(151));
    QCOMPARE(back.DevTypeID, uint16_t(236));
    QCOMPARE(back.DevHARTType, rev);
    QCOMPARE(dev.IsHART7Device(), rev >= 7);
    QVERIFY(dev.RdTagDescDate());
    // Index 6 is the first address byte after five preambles and the delimiter.
    QCOMPARE(toHex(dev.GetOutgoingFrame().mid(6, 5)), toHex(wire));
}

void TestGeneric::zeroIdentifierMode()
{
    THART_Generic dev;
    // Identifier 0 makes the long address invalid until zero mode is switched on.
    setIdentity(dev, 7, 0);
    QVERIFY(!dev.LongAddressIsValid());
    QVERIFY(dev.RdUniqueID(0)); // short frames do not need the long address
    const QByteArray before = dev.GetOutgoingFrame();
    const QList<std::function<bool()>> builders = {
        [&] { return dev.ReadUniqueIDWithLongAddress(); }, [&] { return dev.RdPrimaryVariable(); },
        [&] { return dev.RdCurrentPercentOfRange(); },     [&] { return dev.RdCurrAndFourDVar(); },
        [&] { return dev.WrPollAddr(); },                  [&] { return dev.RdMessage(); },
        [&] { return dev.RdTagDescDate(); },               [&] { return dev.WrMessage(); },
        [&] { return dev.WrTagDescDate(); },               [&] { return dev.WrFinallAssNum(); },
        [&] { return dev.ReadLongTag(); },                 [&] { return dev.WriteLongTag(); },
        [&] { return dev.RdAllAdditionalTransmitteStatus(); }, [&] { return dev.RdTransmitterVarInfo(1); },
    };
    for (const auto &b : builders) {
        // Each long-frame builder refuses and leaves the short command 0 frame untouched.
        QVERIFY(!b());
        QCOMPARE(dev.GetOutgoingFrame(), before);
    }
    dev.SetDevIDIsPossibleZeroModeOn(true);
    QVERIFY(dev.DevIDIsPossibleZeroModeOn());
    QVERIFY(dev.LongAddressIsValid());
    for (const auto &b : builders)
        QVERIFY(b());
    QVERIFY(dev.RdPrimaryVariable());
    // In zero mode the identifier bytes go out as 00 00 00.
    QCOMPARE(toHex(dev.GetOutgoingFrame().mid(5, 6)), toHex(hex("82 80 EC 00 00 00")));
}

void TestGeneric::copyUniqueIDData()
{
    THART_Generic src;
    QVERIFY(src.RdUniqueID(4));
    QCOMPARE(src.Process(hartt::shortAnswer(0x84, 0, hartt::cmd0DataHart7(0x00EC, 0x424242, 151, 8))), cerr_OK);
    src.SetTag(QStringLiteral("TANK1"));

    THART_Generic dst;
    // A null source is refused.
    QVERIFY(!dst.CopyUniqueIDDataFromOther(nullptr));
    QVERIFY(dst.CopyUniqueIDDataFromOther(&src));
    QCOMPARE(dst.DeviceIdentData().DevID(), 0x424242u);
    QCOMPARE(dst.Tag(), QStringLiteral("TANK1"));
    // Preamble need, variable count, change counter, profile and the HART 7 holder type are all
    // copied with the identity and tag.
    QCOMPARE(int(dst.DevNeedMinPreamblesNum()), 8);
    QCOMPARE(int(dst.DevMaxVariablesNum()), 4);
    QCOMPARE(int(dst.DevConfigurationChangedCounter()), 0x0102);
    QCOMPARE(int(dst.DevProfileCode()), 1);
    QVERIFY(dynamic_cast<TAdditionalDevStatusAndErrorHV7 *>(dst.AdditionalTransmitterStatusAndError()));
    QCOMPARE(dst.Laddress(), THART_Laddress{}); // not copied
    QVERIFY(!dst.DeviceIdentData().FactoryNameAutoComplementByFactoryID());
}

void TestGeneric::outputInfoAndWriteProtect()
{
    THART_Generic dev;
    setIdentity(dev, 5);
    sendLong(dev, 15);
    // A write-protect code of 1 marks the device protected and 0 clears it; range, unit and
    // damping come from the same answer.
    QCOMPARE(dev.Process(hartt::longAnswer(kAddr5, 15, cmd15Data(1))), cerr_OK);
    QVERIFY(dev.DeviceIsWriteProtected());
    QCOMPARE(dev.OutputInfo().UpperRangeValue, 100.0f);
    QCOMPARE(dev.OutputInfo().PVrangeUnit, QStringLiteral("degC"));
    QCOMPARE(dev.Damping(), 1.0f);
    QCOMPARE(dev.OutputInfo().PVAnalogChannelFlags, uint8_t(0));
    sendLong(dev, 15);
    QCOMPARE(dev.Process(hartt::longAnswer(kAddr5, 15, cmd15Data(0))), cerr_OK);
    QVERIFY(!dev.DeviceIsWriteProtected());
    QCOMPARE(dev.GetFixedCurrentValue(), 0.0f);
}

void TestGeneric::transmitterVarInfo_data()
{
    // Columns: revision, data bytes in the answer, Process result and the three HART 7 fields
    // expected afterwards (9 means unchanged).
    QTest::addColumn<int>("rev");
    QTest::addColumn<int>("dataBytes");
    QTest::addColumn<TComError>("result");
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("properties");
    QTest::newRow("HART 5, 21 bytes") << 5 << 21 << cerr_OK << 9 << 9 << 9;
    QTest::newRow("HART 5, 28 bytes: extras not read") << 5 << 28 << cerr_OK << 9 << 9 << 9;
    // Twenty-one bytes are the minimum and all the base fields need; twenty give a slave error.
    QTest::newRow("HART 7, 21 bytes") << 7 << 21 << cerr_OK << 9 << 9 << 9;
    // The family code sits at index 22, so 23 bytes bring it; the period at 23 to 26 needs 27, and
    // properties at 27 need all 28.
    QTest::newRow("HART 7, 23 bytes") << 7 << 23 << cerr_OK << 0x22 << 9 << 9;
    QTest::newRow("HART 7, 26 bytes: period cut") << 7 << 26 << cerr_OK << 0x22 << 9 << 9;
    QTest::newRow("HART 7, 28 bytes") << 7 << 28 << cerr_OK << 0x22 << 0x01020304 << 0x33;
    QTest::newRow("20 bytes are too few") << 7 << 20 << cerr_SLAVEERROR << 9 << 9 << 9;
}

void TestGeneric::transmitterVarInfo()
{
    QFETCH(int, rev);
    QFETCH(int, dataBytes);
    QFETCH(TComError, result);
    QFETCH(int, family);
    QFETCH(int, period);
    QFETCH(int, properties);
    THART_Generic dev;
    setIdentity(dev, rev);
    // Earlier values, so that fields left alone show.
    QVERIFY(dev.RdTransmitterVarInfo(4));
    // The earlier answer, 27 bytes, puts 9 into family, period and properties so that fields left
    // alone keep 9.
    QByteArray earlier = hex("04 00 00 01 20 42 C8 00 00 00 00 00 00 3F 80 00 00 3D CC CC CD 11 09 00 00 00 09 09");
    QCOMPARE(dev.Process(hartt::longAnswer(dev.Laddress(), 54, earlier)), cerr_OK);
    if (rev < 7) {
        // HART 5 devices never store the extras: put the marker values in by hand.
        setIdentity(dev, 7);
        QVERIFY(dev.RdTransmitterVarInfo(4));
        QCOMPARE(dev.Process(hartt::longAnswer(dev.Laddress(), 54, earlier)), cerr_OK);
        setIdentity(dev, rev);
    }
    QCOMPARE(int(dev.GetTransmitterVarInfo().DeviceVariableFamilyCode), 9);
    const QByteArray full =
        hex("05 00 00 02 21 43 48 00 00 00 00 00 00 40 00 00 00 3E 4C CC CD 11 22 01 02 03 04 33");
    QVERIFY(dev.RdTransmitterVarInfo(5));
    QCOMPARE(dev.Process(hartt::longAnswer(dev.Laddress(), 54, full.left(dataBytes))), result);
    const THART_RdTransmitterVarInfoRec &r = dev.GetTransmitterVarInfo();
    // A failed answer keeps variable code 4 from the earlier one.
    QCOMPARE(int(r.TransVarCode), result == cerr_OK ? 5 : 4);
    QCOMPARE(int(r.DeviceVariableFamilyCode), family);
    QCOMPARE(int(r.DeviceVariableAcquisitionPeriod), period);
    QCOMPARE(int(r.DeviceVariableProperties), properties);
    if (result == cerr_OK)
        QCOMPARE(r.TransVarUpperLimit, 200.0f);
}

void TestGeneric::dynamicVarAssign()
{
    THART_Generic dev;
    THART_RdDynamicVariableAssigments c;
    // Reads back three with the codes as given, including zeros.
    dev.SetDynamicVarAssign(1, 5, 0, 7, 0);
    QCOMPARE(int(dev.GetDynamicVarAssign(c)), 3);
    QCOMPARE(int(c.PV_VarCode), 5);
    QCOMPARE(int(c.SV_VarCode), 0);
    QCOMPARE(int(c.TV_VarCode), 7);
    QCOMPARE(int(c.TH_VarCode), 0);
    // A negative code reads back as 0.
    dev.SetDynamicVarAssign(4, 1, 2, -3, 4);
    QCOMPARE(int(dev.GetDynamicVarAssign(c)), 4);
    QCOMPARE(int(c.TV_VarCode), 0);
    // A first argument of 0, or a negative primary variable code, makes the read return 0.
    dev.SetDynamicVarAssign(0, 1, 2, 3, 4);
    QCOMPARE(int(dev.GetDynamicVarAssign(c)), 0);
    dev.SetDynamicVarAssign(2, -1, 2, 3, 4);
    QCOMPARE(int(dev.GetDynamicVarAssign(c)), 0);
}

void TestGeneric::batches()
{
    THART_Generic dev;
    setIdentity(dev, 5);
    // Runs each batch item's query in order and collects the command it sent; -1 marks an item
    // without a query and -2 a query that refused.
    auto commands = [&] {
        QList<int> cmds;
        for (const TBatchListItem &it : dev.BatchList()) {
            if (!it.QueryFnc)
                return QList<int>{-1};
            if (!it.QueryFnc())
                return QList<int>{-2};
            cmds << sentCommand(dev);
        }
        return cmds;
    };
    dev.PrepareIdentBatch();
    QCOMPARE(commands(), (QList<int>{13, 12, 1}));
    dev.PrepareMeasBatch();
    QCOMPARE(commands(), (QList<int>{1, 2, 3}));
    // On HART 5 the status batch and start info batch are empty.
    dev.PrepareGetDeviceStatusBatch();
    QCOMPARE(commands(), QList<int>{});
    dev.PrepareStartInfoBatch();
    QCOMPARE(commands(), QList<int>{});
    dev.PrepareWrSAddressBatch();
    QCOMPARE(commands(), QList<int>{6});
    // The AddBatchTo calls append after the command 6 item left by PrepareWrSAddressBatch, while
    // each Prepare call starts a new list.
    dev.AddBatchTo_WrTagDescDateBatch();
    dev.AddBatchTo_RdTagDescDateBatch();
    dev.AddBatchTo_WrMessageBatch();
    dev.AddBatchTo_WrFinnalAssNBatch();
    dev.AddBatchTo_WrLongTagBatch();
    dev.AddBatchTo_IfNeedWrLongTagBatch();
    QCOMPARE(commands(), (QList<int>{6, 18, 13, 17, 19, 22}));
    // These two batches come out empty on a generic device.
    dev.PrepareRecordingCMDBatch(1, 2);
    QVERIFY(dev.BatchList().empty());
    dev.PrepareSetHibaAram22mABatch();
    QVERIFY(dev.BatchList().empty());

    setIdentity(dev, 7);
    // HART 7 adds command 20 to the identity batch and uses command 48 for the status batch.
    dev.PrepareIdentBatch();
    QCOMPARE(commands(), (QList<int>{13, 12, 1, 20}));
    dev.PrepareGetDeviceStatusBatch();
    QCOMPARE(commands(), QList<int>{48});
    // Index 12 is the byte count: five preambles, delimiter, five address bytes, command.
    QCOMPARE(dev.GetOutgoingFrame().at(5 + 7), char(0)); // no request data
    dev.ClearBatchList();
    dev.AddBatchTo_IfNeedWrLongTagBatch();
    QCOMPARE(commands(), QList<int>{22});

    // Control steps and loops are kept as given.
    int loops = 0;
    dev.ClearBatchList();
    // An item with a query and an index function; the index function returns 1 on its first call.
    dev.AddBatchItem([&] { return dev.RdMessage(); }, [&] { return uint8_t(++loops < 3 ? loops : 255); });
    // An item with only a control function and no query.
    dev.AddBatchItem({}, {}, [] { return uint8_t(2); });
    QCOMPARE(int(dev.BatchList().size()), 2);
    QCOMPARE(dev.BatchList()[0].IndexFnc(), uint8_t(1));
    QCOMPARE(dev.BatchList()[1].ControlAndAnswerFnc(), uint8_t(2));
    QVERIFY(!dev.BatchList()[1].QueryFnc);
}

void TestGeneric::builders_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QByteArray>("frame"); // from the delimiter through the last data byte
    QTest::newRow("6 HART 5") << 0 << hex("82 97 EC 12 34 56 06 01 09");
    // Pads with spaces to len characters and packs them; 32 characters become 24 bytes, the byte
    // count 0x18 in the message row.
    auto packed = [](const char *text, int len) { return StrToPackedASCII(PadStrRight(QString::fromLatin1(text), QLatin1Char(' '), len)); };
    QTest::newRow("17 message") << 1 << hex("82 97 EC 12 34 56 11 18") + packed("HELLO", 32);
    // 6 bytes of tag, 12 of descriptor and 3 of date make 21 = 0x15; the date bytes are day 31,
    // month 12 and 2023 - 1900 = 123 = 0x7B.
    QTest::newRow("18 tag, descriptor, date")
        << 2 << hex("82 97 EC 12 34 56 12 15") + packed("TAG1", 8) + packed("DESC", 16) + hex("1F 0C 7B");
    QTest::newRow("19 final assembly") << 3 << hex("82 97 EC 12 34 56 13 03 0A BC DE");
    // The long tag "ab" is zero-padded to 32 bytes.
    QTest::newRow("22 long tag") << 4 << hex("82 97 EC 12 34 56 16 20 61 62") + QByteArray(30, 0);
    // Tag requests go as short frames to polling address 9, so the address byte is 0x89.
    QTest::newRow("11 tag") << 5 << hex("02 89 0B 06") + packed("TAG1", 8);
    QTest::newRow("21 long tag") << 6 << hex("02 89 15 20 41") + QByteArray(31, 0);
    // Asking for two holder bytes sends two zero data bytes.
    QTest::newRow("48 holder bytes") << 7 << hex("82 97 EC 12 34 56 30 02 00 00");
    QTest::newRow("54") << 8 << hex("82 97 EC 12 34 56 36 01 03");
}

void TestGeneric::builders()
{
    QFETCH(int, which);
    QFETCH(QByteArray, frame);
    THART_Generic dev;
    setIdentity(dev, 5, 0x123456, 151, 236, 9);
    dev.SetTag(QStringLiteral("TAG1"));
    dev.SetDescriptor(QStringLiteral("DESC"));
    dev.SetDate(QDateTime(QDate(2023, 12, 31), QTime(10, 0)));
    dev.SetMessage(QStringLiteral("HELLO"));
    dev.SetFinalAssemblyNumber(0x0ABCDE);
    dev.DeviceIdentData().SetLongTag(QStringLiteral("ab"));
    bool ok = false;
    switch (which) {
    case 0: ok = dev.WrPollAddr(); break;
    case 1: ok = dev.WrMessage(); break;
    case 2: ok = dev.WrTagDescDate(); break;
    case 3: ok = dev.WrFinallAssNum(); break;
    case 4: ok = dev.WriteLongTag(); break;
    case 5: ok = dev.RdUniqueIDWithTAG(QStringLiteral("TAG1")); break;
    case 6: ok = dev.ReadUniqueIDWithLongTag(QStringLiteral("A")); break;
    case 7: ok = dev.ReadAdditionalTransmitteStatus(2); break;
    case 8: ok = dev.RdTransmitterVarInfo(3); break;
    }
    QVERIFY(ok);
    const QByteArray out = dev.GetOutgoingFrame();
    // mid(5, size - 6) drops the five preambles and the check byte, leaving delimiter through last
    // data byte.
    QCOMPARE(toHex(out.mid(5, out.size() - 6)), toHex(frame));
    char x = 0;
    for (char c : out.mid(5))
        x ^= c;
    // The XOR over everything after the preambles, check byte included, must be zero.
    QCOMPARE(int(x), 0);
}

void TestGeneric::refusedBuilders()
{
    THART_Generic dev;
    setIdentity(dev, 5);
    QVERIFY(dev.RdUniqueID(1));
    const QByteArray before = dev.GetOutgoingFrame();
    QVERIFY(!dev.RdUniqueIDWithTAG(QString()));
    QVERIFY(!dev.ReadUniqueIDWithLongTag(QString()));
    // Refused builders leave the earlier frame unchanged.
    QCOMPARE(dev.GetOutgoingFrame(), before);

    // HART 7 poll address request carries the loop current mode.
    setIdentity(dev, 7, 0x123456, 151, 236, 2);
    dev.SetLoopCurrentMode(1);
    QVERIFY(dev.WrPollAddr());
    // Command 6, byte count 2, polling address 2 and loop current mode 1.
    QCOMPARE(toHex(dev.GetOutgoingFrame().mid(5 + 6, 4)), toHex(hex("06 02 02 01")));
}

void TestGeneric::commandNames()
{
    THART_Generic dev;
    // Commands 0 and 21 share a name; the numbers in the loop below have no name and give an empty
    // string.
    QCOMPARE(dev.GetCommandNameStr(0), QStringLiteral("Read Uniqued ID"));
    QCOMPARE(dev.GetCommandNameStr(21), QStringLiteral("Read Uniqued ID"));
    QCOMPARE(dev.GetCommandNameStr(46), QStringLiteral("Trim DAC span (mA)}"));
    QCOMPARE(dev.GetCommandNameStr(40), QStringLiteral("Enter/Exit fixed current mode 0=exit fixed mode"));
    QCOMPARE(dev.GetCommandNameStr(59), QStringLiteral("Write number of response preambles"));
    for (int empty : {2, 3, 4, 5, 10, 23, 41, 47, 52, 60, 255})
        QCOMPARE(dev.GetCommandNameStr(uint8_t(empty)), QString());
    setIdentity(dev, 5);
    QVERIFY(dev.RdTagDescDate());
    // The transmitted command name follows the request just built.
    QCOMPARE(dev.GetLastTransmittedCommandNameStr(), QStringLiteral("Read TAG, Descriptor and Date"));
}

void TestGeneric::countersAndInit()
{
    THART_Generic dev;
    dev.IncTxCount();
    dev.IncTxCount();
    dev.IncRxCount();
    QCOMPARE(dev.TxCount(), int64_t(2));
    QCOMPARE(dev.RxCount(), int64_t(1));
    dev.ClearTxRxCounter();
    QCOMPARE(dev.TxCount(), int64_t(0));
    QCOMPARE(dev.RxCount(), int64_t(0));

    setIdentity(dev, 5, 0x123456, 151, 236, 7);
    dev.SetIndex(3);
    dev.SetPreamableCount(12);
    dev.SetPrimary(false);
    dev.SetTag(QStringLiteral("T"));
    dev.OnChange = [](THART_Generic *, uint8_t) {};
    // Init resets index, preamble count, master role, tag, polling address, long address and both
    // buffers, and drops OnChange.
    dev.Init();
    QVERIFY(!dev.OnChange);
    QCOMPARE(int(dev.Index()), 0);
    QCOMPARE(int(dev.PreamableCount()), 5);
    QVERIFY(dev.Primary());
    QCOMPARE(dev.Tag(), QString());
    QCOMPARE(int(dev.DeviceIdentData().ShortAddress()), 0);
    QCOMPARE(dev.Laddress(), THART_Laddress{});
    QCOMPARE(dev.OutgoingIndex(), 0);
    QCOMPARE(dev.InboundIndex(), 0);
}

void TestGeneric::slotHolder()
{
    THART_DevSlotItemsHolder h;
    int changes = 0;
    h.OnChanged = [&](THART_DevSlotItemsHolder *) { ++changes; };
    // Changes between BeginUpdate and EndUpdate produce a single OnChanged call.
    h.BeginUpdate();
    h.SetCount(3);
    THART_DevSlotItem it;
    it.Enabled = true;
    it.VariableValue = 2.5f;
    QVERIFY(h.SetItem(2, it));
    // With three slots, index 3 is out of range and refused.
    QVERIFY(!h.SetItem(3, it));
    h.SetExtendedDeviceStatus(0x10);
    h.EndUpdate();
    QCOMPARE(changes, 1);
    QCOMPARE(h.Item(2).VariableValue, 2.5f);
    // Reading past the count returns a disabled item.
    QVERIFY(!h.Item(7).Enabled);
    h.SetCount(20);
    // The count is capped at MaxSlots.
    QCOMPARE(h.Count(), THART_DevSlotItemsHolder::MaxSlots);
    h.DisableAll();
    QVERIFY(!h.Item(2).Enabled);
}

QTEST_GUILESS_MAIN(TestGeneric)
#include "tst_generic.moc"
