// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated device's answers, checked byte by byte and through the master's own
// HART device object.
#include "hart/hart_codec.h"
#include "hart/hart_generic.h"
#include "sim/sim_bus.h"
#include "sim/sim_options.h"
#include "sim_rig.h"

#include "devicedata/identity.h"

#include <QTest>

using namespace hartsim;
using namespace orvex;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

// The frame the master's device object would put on the line for the request it has prepared.
QByteArray requestFrom(THART_Generic &dev) { return dev.GetOutgoingFrame(); }

// Feeds a request to a bus and returns what it transmits (all pieces joined).
QByteArray answerOf(SimBus &bus, const QByteArray &request)
{
    QByteArray out;
    bus.OnTransmit = [&](const SimTransmission &tx) { out += tx.All(); };
    bus.Feed(request);
    return out;
}

} // namespace

class TestSimDevice : public QObject {
    Q_OBJECT
private slots:
    void command0Hart5Bytes();
    void command0Hart7Bytes();
    void masterDecodesCommand0_data();
    void masterDecodesCommand0();
    void longFrameToUniqueAddress();
    void otherAddressesAreSilent();
    void secondaryMasterBitCopied();
    void unknownCommandIs64();
    void handlerTable();
    void errorResponseCarriesNoData();
    void deviceSpecs_data();
    void deviceSpecs();
    void revisionOfKinds_data();
    void revisionOfKinds();
};

void TestSimDevice::command0Hart5Bytes()
{
    // The expected answer: five FF preambles, delimiter 06, address 0x80 (the polling address 0
    // with the top bit set), command 00, byte count 0E (14 = two status bytes plus twelve data
    // bytes), then data ending in the device id 12 34 56 and the check byte 69.
    SimBus bus;
    bus.AddDevice(SimDevice::Zr560(0, 0x123456));
    QCOMPARE(answerOf(bus, ShortRequest(0, 0)),
             hex("FFFFFFFFFF 06 80 00 0E 00 00 FE 97 EC 05 05 02 0E 18 00 12 34 56 69"));
}

void TestSimDevice::command0Hart7Bytes()
{
    SimBus bus;
    SimIdentity id = SimDevice::Zr560(2, 0x123456);
    id.hartRevision = 7;
    bus.AddDevice(id);
    const QByteArray a = answerOf(bus, ShortRequest(2, 0));
    // Byte count 0x18 is 24: two status bytes and 22 data bytes; address 0x82 is polling address 2
    // with the top bit set.
    QCOMPARE(a.left(9), hex("FFFFFFFFFF 06 82 00 18"));
    QCOMPARE(a.mid(9, 2 + 22), hex("0000 FE 00EC 05 07 02 0E 18 00 123456 05 04 0000 00 0097 0097 01"));
    // Nine header bytes (five preambles, delimiter, address, command, byte count), 24 counted
    // bytes and one check byte.
    QCOMPARE(a.size(), 9 + 24 + 1);
    // Folding the checksum from the delimiter through the check byte itself has to give zero.
    QCOMPARE(CalcFrameChecksum(reinterpret_cast<const uint8_t *>(a.constData()) + 5, int(a.size()) - 5), uint8_t(0));
}

// 151 and 236 are 0x97 and 0xEC, the two bytes after FE in the command 0 answer; the xtype row
// sets the two-byte type directly.
void TestSimDevice::masterDecodesCommand0_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<int>("factory");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("rev");
    QTest::newRow("zr560") << "zr560@0:id=0x123456" << 151 << 236 << 5;
    QTest::newRow("zr560 at 7") << "zr560@7:id=0xABCDEF" << 151 << 236 << 5;
    QTest::newRow("generic") << "generic@3:id=0x000102" << 0x60 << 0x42 << 5;
    QTest::newRow("zr560 HART 7") << "zr560@1:id=0x123456,hart=7" << 151 << 0x00EC << 7;
    QTest::newRow("HART 7 expanded type") << "zr560@1:hart=7,xtype=0x97EC" << 151 << 0x97EC << 7;
}

void TestSimDevice::masterDecodesCommand0()
{
    QFETCH(QString, spec);
    QFETCH(int, factory);
    QFETCH(int, type);
    QFETCH(int, rev);
    SimIdentity id;
    QString error;
    // The 5 is the HART revision used for zr560 when the spec does not give one.
    QVERIFY2(ParseDeviceSpec(spec, 5, &id, &error), qPrintable(error));
    SimBus bus;
    bus.AddDevice(id);

    THART_Generic dev;
    // RdUniqueID prepares a command 0 request to the polling address, and Process fills
    // DeviceIdentData from the answer.
    QVERIFY(dev.RdUniqueID(id.pollingAddress));
    QCOMPARE(dev.Process(answerOf(bus, requestFrom(dev))), cerr_OK);
    QCOMPARE(int(dev.DeviceIdentData().FactoryID()), factory);
    QCOMPARE(int(dev.DeviceIdentData().TypeID()), type);
    QCOMPARE(int(dev.DeviceIdentData().DeviceHARTRev()), rev);
    QCOMPARE(dev.DeviceIdentData().DevID(), id.deviceId);

    // And again through the long address it has learnt.
    QVERIFY(dev.ReadUniqueIDWithLongAddress());
    const QByteArray answer = answerOf(bus, requestFrom(dev));
    // Byte 5 follows the five preambles; 0x86 is the delimiter of an answer with a long address,
    // where the short answers above carry 06.
    QCOMPARE(uint8_t(answer[5]), uint8_t(0x86));
    QCOMPARE(dev.Process(answer), cerr_OK);
    QCOMPARE(dev.DeviceIdentData().DevID(), id.deviceId);
}

// Both devices have id 0x123456, so only the first two address bytes tell them apart; the answer's
// first address byte is bit 7 plus the low six bits, e.g. 0x60 & 0x3F = 0x20, plus 0x80 gives
// 0xA0, while 0x97 stays 0x97.
void TestSimDevice::longFrameToUniqueAddress()
{
    SimBus bus;
    bus.AddDevice(SimDevice::Zr560(0, 0x123456));
    bus.AddDevice(SimDevice::Generic(3, 0x123456));
    // The master sets bit 7 of the first address byte; the device compares six bits.
    const QByteArray a = answerOf(bus, LongRequest({0x97, 0xEC, 0x12, 0x34, 0x56}, 0));
    QCOMPARE(a.left(13), hex("FFFFFFFFFF 86 97 EC 12 34 56 00 0E"));
    const QByteArray g = answerOf(bus, LongRequest({0x60, 0x42, 0x12, 0x34, 0x56}, 0));
    QCOMPARE(g.left(13), hex("FFFFFFFFFF 86 A0 42 12 34 56 00 0E"));
}

void TestSimDevice::otherAddressesAreSilent()
{
    SimBus bus;
    bus.AddDevice(SimDevice::Zr560(0, 0x123456));
    int heard = 0;
    // The bus passes a null device when no device matches, so each unmatched request adds 1 and
    // each matched one adds 10; a total of 3 means none matched.
    bus.OnRequest = [&](const SimRequest &, const QByteArray &, const SimDevice *d) { heard += d ? 10 : 1; };
    QVERIFY(answerOf(bus, ShortRequest(1, 0)).isEmpty());
    // The last id byte differs by one from the device's 0x56.
    QVERIFY(answerOf(bus, LongRequest({0x97, 0xEC, 0x12, 0x34, 0x57}, 0)).isEmpty());
    // The second address byte differs from the device's 0xEC.
    QVERIFY(answerOf(bus, LongRequest({0x97, 0xED, 0x12, 0x34, 0x56}, 0)).isEmpty());
    QCOMPARE(heard, 3);
    QCOMPARE(bus.RequestsHeard(), 3);
    QCOMPARE(bus.RequestsAnswered(), 0);
}

void TestSimDevice::secondaryMasterBitCopied()
{
    SimBus bus;
    bus.AddDevice(SimDevice::Zr560(4));
    THART_Generic dev;
    dev.SetPrimary(false);
    QVERIFY(dev.RdUniqueID(4));
    const QByteArray a = answerOf(bus, requestFrom(dev));
    // a[6] is the answer's address byte; with a secondary master the top bit stays clear and only
    // the polling address 4 is left, against 0x80 | address for a primary master.
    QCOMPARE(uint8_t(a[6]), uint8_t(0x04));
    QCOMPARE(dev.Process(a), cerr_OK);
}

void TestSimDevice::unknownCommandIs64()
{
    SimBus bus;
    bus.AddDevice(SimDevice::Zr560(0));
    // No handler for command 1: byte count 02, response code 0x40 (64), status 00 and no data.
    QCOMPARE(answerOf(bus, ShortRequest(0, 1)), hex("FFFFFFFFFF 06 80 01 02 40 00 C5"));
}

void TestSimDevice::handlerTable()
{
    SimBus bus;
    SimDevice &d = bus.AddDevice(SimDevice::Zr560(0));
    QVERIFY(d.HasHandler(0));
    // A zr560 comes with a handler for command 0 but none for command 1.
    QVERIFY(!d.HasHandler(1));
    d.SetHandler(1, [](SimDevice &, const SimRequest &r) {
        SimReply reply;
        reply.deviceStatus = 0x10;
        reply.data = QByteArray::fromHex("2D3F800000") + r.data;
        return reply;
    });
    // Byte count 08 is the two status bytes, five reply bytes and the echoed AA; the zero bytes
    // are left out of the inline XOR because they do not change it.
    QCOMPARE(answerOf(bus, ShortRequest(0, 1, hex("AA"))).mid(5),
             hex("06 80 01 08 00 10 2D 3F 80 00 00 AA") + QByteArray(1, char(0x06 ^ 0x80 ^ 0x01 ^ 0x08 ^ 0x10 ^ 0x2D
                                                                             ^ 0x3F ^ 0x80 ^ 0xAA)));
    d.RemoveHandler(1);
    // Index 9 is the response code after five preambles, delimiter, address, command and byte
    // count; with the handler gone it is 64 again.
    QCOMPARE(uint8_t(answerOf(bus, ShortRequest(0, 1))[9]), uint8_t(64));
}

void TestSimDevice::errorResponseCarriesNoData()
{
    SimBus bus;
    SimDevice &d = bus.AddDevice(SimDevice::Zr560(0));
    d.SetHandler(2, [](SimDevice &, const SimRequest &) { return SimReply{5, 0, QByteArray(4, '\x11')}; });
    d.SetHandler(3, [](SimDevice &, const SimRequest &) { return SimReply{8, 0, QByteArray(4, '\x11')}; });
    // Index 8 is the byte count: with response code 5 the answer keeps only response code and
    // status, with 8 the four data bytes stay.
    QCOMPARE(uint8_t(answerOf(bus, ShortRequest(0, 2))[8]), uint8_t(2));     // error: code and status only
    QCOMPARE(uint8_t(answerOf(bus, ShortRequest(0, 3))[8]), uint8_t(2 + 4)); // warning: with its data
}

void TestSimDevice::deviceSpecs_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("described");
    // Specs are kind@address with optional comma-separated key=value pairs after a colon; Describe
    // prints only id and hart, so preamble and short-frame options leave the description
    // unchanged.
    QTest::newRow("zr560") << "zr560@0" << true << "zr560@0:id=0x00a1b2,hart=5";
    QTest::newRow("id hex") << "zr560@0:id=0x123456" << true << "zr560@0:id=0x123456,hart=5";
    // A decimal id is printed in six-digit hex: 16 becomes 0x000010.
    QTest::newRow("id decimal, hart 7") << "generic@15:id=16,hart=7" << true << "generic@15:id=0x000010,hart=7";
    QTest::newRow("address 63") << "generic@63" << true << "generic@63:id=0x000c0d,hart=5";
    // Polling addresses run from 0 to 63.
    QTest::newRow("address 64") << "generic@64" << false << "";
    // The id must fit in three bytes, so 0x1000000 is refused.
    QTest::newRow("id too big") << "zr560@0:id=0x1000000" << false << "";
    // Only revisions 5 and 7 are accepted.
    QTest::newRow("hart 6") << "zr560@0:hart=6" << false << "";
    QTest::newRow("unknown kind") << "pump@1" << false << "";
    QTest::newRow("unknown key") << "zr560@1:colour=red" << false << "";
    QTest::newRow("no address") << "zr560" << false << "";
    QTest::newRow("empty option") << "zr560@1:" << true << "zr560@1:id=0x00a1b2,hart=5";
    QTest::newRow("request and answer preambles") << "zr560@0:preambles=7,rpreambles=9" << true
                                                  << "zr560@0:id=0x00a1b2,hart=5";
    // Answer preambles of 1 and of 21 are both refused.
    QTest::newRow("answer preambles 1") << "zr560@0:rpreambles=1" << false << "";
    QTest::newRow("answer preambles 21") << "zr560@0:rpreambles=21" << false << "";
    QTest::newRow("short frames for command 0") << "zr560@0:short=cmd0" << true << "zr560@0:id=0x00a1b2,hart=5";
    QTest::newRow("short frames for all") << "zr560@0:short=all" << true << "zr560@0:id=0x00a1b2,hart=5";
    QTest::newRow("short frames, unknown") << "zr560@0:short=some" << false << "";
}

void TestSimDevice::revisionOfKinds_data()
{
    QTest::addColumn<QString>("spec");
    // The revision ParseDeviceSpec gives a zr560 spec that has no hart key.
    QTest::addColumn<int>("zr560Revision"); // 7 with --hart7
    QTest::addColumn<int>("revision");
    QTest::newRow("zr560") << "zr560@0" << 5 << 5;
    QTest::newRow("zr560, --hart7") << "zr560@0" << 7 << 7;
    // The second argument applies only to zr560; a generic device stays at 5 unless its spec says
    // hart=7.
    QTest::newRow("generic, --hart7") << "generic@3" << 7 << 5;
    QTest::newRow("generic, hart=7") << "generic@3:hart=7" << 5 << 7;
    QTest::newRow("generic, hart=7, --hart7") << "generic@3:hart=7" << 7 << 7;
    // An explicit hart key overrides the second argument.
    QTest::newRow("zr560, hart=5, --hart7") << "zr560@0:hart=5" << 7 << 5;
    QTest::newRow("zr560, hart=7") << "zr560@0:hart=7" << 5 << 7;
}

void TestSimDevice::revisionOfKinds()
{
    QFETCH(QString, spec);
    QFETCH(int, zr560Revision);
    QFETCH(int, revision);
    SimIdentity id;
    QString error;
    // Command 0 is then run through the master's device object, so the revision it reports must
    // agree with the parsed one.
    QVERIFY2(ParseDeviceSpec(spec, zr560Revision, &id, &error), qPrintable(error));
    QCOMPARE(id.hartRevision, revision);
    // What the device says of itself in its answer to command 0.
    SimBus bus;
    bus.AddDevice(id);
    THART_Generic dev;
    QVERIFY(dev.RdUniqueID(id.pollingAddress));
    QCOMPARE(dev.Process(answerOf(bus, requestFrom(dev))), cerr_OK);
    QCOMPARE(int(dev.DeviceIdentData().DeviceHARTRev()), revision);
}

void TestSimDevice::deviceSpecs()
{
    QFETCH(QString, spec);
    QFETCH(bool, ok);
    QFETCH(QString, described);
    SimIdentity id;
    QString error;
    QCOMPARE(ParseDeviceSpec(spec, 5, &id, &error), ok);
    if (ok)
        QCOMPARE(SimDevice(id).Describe(), described);
    else
        QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestSimDevice)
#include "tst_sim_device.moc"
