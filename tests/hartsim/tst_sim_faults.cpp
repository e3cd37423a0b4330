// SPDX-License-Identifier: GPL-3.0-or-later
#include "hart/hart_codec.h"
#include "sim/sim_bus.h"
#include "sim/sim_fault.h"
#include "sim_rig.h"

#include <QTest>

using namespace hartsim;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

// A bus with one zr560 at polling address 0 with id 0x123456 that records each transmission whole,
// with its delay, pieces and flags.
struct Bus {
    SimBus bus;
    QList<SimTransmission> sent;
    Bus()
    {
        bus.AddDevice(SimDevice::Zr560(0, 0x123456));
        bus.OnTransmit = [this](const SimTransmission &tx) { sent.append(tx); };
    }
    // Returns false and queues nothing when the spec does not parse.
    bool Inject(const QString &spec)
    {
        SimFault f;
        QString error;
        if (!ParseFault(spec, &f, &error))
            return false;
        bus.InjectFault(f);
        return true;
    }
};

// The normal answer of the zr560@0 to command 0.
const QByteArray normal = hex("FFFFFFFFFF 06 80 00 0E 00 00 FE 97 EC 05 05 02 0E 18 00 12 34 56 69");

} // namespace

class TestSimFaults : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void effects_data();
    void effects();
    void countAndAfter();
    void silenceLeavesOtherFaultsWaiting();
    void afterCountsEveryRequest();
    void requestsToAbsentDevicesDoNotUseFaults();
};

// Specs are kind[:value[:value2]][,count][+after]; count defaults to 1 and after to 0.
void TestSimFaults::parse_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("value2");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("after");
    QTest::newRow("silent") << "silent" << true << int(SimFaultKind::Silent) << 0 << 0 << 1 << 0;
    QTest::newRow("silent,3") << "silent,3" << true << int(SimFaultKind::Silent) << 0 << 0 << 3 << 0;
    QTest::newRow("late") << "late:1500" << true << int(SimFaultKind::Late) << 1500 << 0 << 1 << 0;
    QTest::newRow("late needs ms") << "late" << false << 0 << 0 << 0 << 0 << 0;
    // Without values pieces means 3 pieces 30 ms apart; fewer than two pieces is refused.
    QTest::newRow("pieces default") << "pieces" << true << int(SimFaultKind::Pieces) << 3 << 30 << 1 << 0;
    QTest::newRow("pieces 4 10ms, twice") << "pieces:4:10,2" << true << int(SimFaultKind::Pieces) << 4 << 10 << 2 << 0;
    QTest::newRow("pieces 1") << "pieces:1" << false << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("badcrc after 2") << "badcrc+2" << true << int(SimFaultKind::BadChecksum) << 0 << 0 << 1 << 2;
    QTest::newRow("busy") << "busy" << true << int(SimFaultKind::ResponseCode) << 32 << 0 << 1 << 0;
    // Kind names are matched without regard to case; response codes must lie from 1 to 255.
    QTest::newRow("rc 64") << "RC:64" << true << int(SimFaultKind::ResponseCode) << 64 << 0 << 1 << 0;
    QTest::newRow("rc 0") << "rc:0" << false << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("rc 256") << "rc:256" << false << 0 << 0 << 0 << 0 << 0;
    // Defaults: garbage adds 4 bytes, busy is response code 32, gwerror carries 2.
    QTest::newRow("garbage") << "garbage" << true << int(SimFaultKind::Garbage) << 4 << 0 << 1 << 0;
    QTest::newRow("hangup") << "hangup" << true << int(SimFaultKind::HangUp) << 0 << 0 << 1 << 0;
    QTest::newRow("hangup takes no value") << "hangup:3" << false << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("gateway error") << "gwerror" << true << int(SimFaultKind::GatewayError) << 2 << 0 << 1 << 0;
    QTest::newRow("gateway error 1, twice") << "gwerror:1,2" << true << int(SimFaultKind::GatewayError) << 1 << 0 << 2
                                            << 0;
    QTest::newRow("gateway error 256") << "gwerror:256" << false << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("gateway NAK") << "gwnak" << true << int(SimFaultKind::GatewayNak) << 0 << 0 << 1 << 0;
    QTest::newRow("gateway NAK status") << "gwnak:7+1" << true << int(SimFaultKind::GatewayNak) << 7 << 0 << 1 << 1;
    // A count of zero, a negative value, a value on hangup and a late fault without a time are all
    // refused.
    QTest::newRow("count 0") << "badcrc,0" << false << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("unknown") << "thunder" << false << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("junk") << "late:-5" << false << 0 << 0 << 0 << 0 << 0;
}

void TestSimFaults::parse()
{
    QFETCH(QString, spec);
    QFETCH(bool, ok);
    SimFault f;
    QString error;
    QCOMPARE(ParseFault(spec, &f, &error), ok);
    if (!ok) {
        QVERIFY(!error.isEmpty());
        return;
    }
    // QTEST compares against the current row's column of that name.
    QTEST(int(f.kind), "kind");
    QTEST(f.value, "value");
    QTEST(f.value2, "value2");
    QTEST(f.count, "count");
    QTEST(f.after, "after");
}

void TestSimFaults::effects_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<bool>("hangUp");
    QByteArray bad = normal;
    // The check byte is XORed with 0x5A, so it no longer matches.
    bad[bad.size() - 1] = char(0x69 ^ 0x5A);
    QTest::newRow("late") << "late:1500" << normal << 1500 << 1 << false;
    // Pieces keep the normal 20 ms delay and the same bytes when joined.
    QTest::newRow("pieces") << "pieces:4:10" << normal << 20 << 4 << false;
    QTest::newRow("bad check byte") << "badcrc" << bad << 20 << 1 << false;
    // Length, address and command faults each flip the low bit of one header byte and recompute
    // the check byte (0x69 becomes 0x68), so only that field is wrong.
    QTest::newRow("wrong length") << "length" << hex("FFFFFFFFFF 06 80 00 0F 00 00 FE 97 EC 05 05 02 0E 18 00 12 34 56 68")
                                  << 20 << 1 << false;
    QTest::newRow("wrong address") << "address"
                                   << hex("FFFFFFFFFF 06 81 00 0E 00 00 FE 97 EC 05 05 02 0E 18 00 12 34 56 68") << 20 << 1
                                   << false;
    QTest::newRow("wrong command") << "command"
                                   << hex("FFFFFFFFFF 06 80 01 0E 00 00 FE 97 EC 05 05 02 0E 18 00 12 34 56 68") << 20 << 1
                                   << false;
    // Busy and rc:64 answers carry byte count 02, the response code and a zero status, with no
    // data.
    QTest::newRow("busy") << "busy" << hex("FFFFFFFFFF 06 80 00 02 20 00 A4") << 20 << 1 << false;
    QTest::newRow("response code 64") << "rc:64" << hex("FFFFFFFFFF 06 80 00 02 40 00 C4") << 20 << 1 << false;
    QTest::newRow("garbage") << "garbage:6" << hex("0055A513FE7E") + normal << 20 << 1 << false;
    // A hang-up sends no bytes and no pieces, only the hangUp flag.
    QTest::newRow("hang-up") << "hangup" << QByteArray() << 20 << 0 << true;
    // A gateway's refusal carries nothing on a loop: only a HART-IP host answers it.
    QTest::newRow("gateway error") << "gwerror" << QByteArray() << 20 << 0 << false;
    QTest::newRow("gateway NAK") << "gwnak" << QByteArray() << 20 << 0 << false;
}

void TestSimFaults::effects()
{
    QFETCH(QString, spec);
    QFETCH(QByteArray, answer);
    QFETCH(int, delay);
    QFETCH(int, pieces);
    QFETCH(bool, hangUp);
    Bus b;
    QVERIFY(b.Inject(spec));
    b.bus.Feed(ShortRequest(0, 0));
    QCOMPARE(b.sent.size(), 1);
    QCOMPARE(b.sent[0].All(), answer);
    QCOMPARE(b.sent[0].delayMs, delay);
    QCOMPARE(b.sent[0].pieces.size(), pieces);
    QCOMPARE(b.sent[0].hangUp, hangUp);
    // Only the gateway faults set a gatewayRefusal.
    QCOMPARE(b.sent[0].gatewayRefusal != 0, spec.startsWith(QLatin1String("gw")));
    // The fault is used up: the next answer is normal.
    b.bus.Feed(ShortRequest(0, 0));
    // After a hang-up the second answer is not checked.
    if (!hangUp) {
        QCOMPARE(b.sent.size(), 2);
        QCOMPARE(b.sent[1].All(), normal);
        QCOMPARE(b.sent[1].delayMs, 20);
    }
    // Every row's fault has a count of one, so after two requests none is left.
    QCOMPARE(b.bus.PendingFaults(), 0);
}

void TestSimFaults::countAndAfter()
{
    Bus b;
    // The fault skips one request, then corrupts the next two.
    QVERIFY(b.Inject("badcrc,2+1"));
    for (int i = 0; i < 4; ++i)
        b.bus.Feed(ShortRequest(0, 0));
    QCOMPARE(b.sent.size(), 4);
    QCOMPARE(b.sent[0].All(), normal);
    QVERIFY(b.sent[1].All() != normal);
    QVERIFY(b.sent[2].All() != normal);
    QCOMPARE(b.sent[3].All(), normal);
}

void TestSimFaults::silenceLeavesOtherFaultsWaiting()
{
    Bus b;
    // Two silent requests come first; the busy fault waits through them and is used by the third
    // request.
    QVERIFY(b.Inject("silent,2"));
    QVERIFY(b.Inject("busy"));
    for (int i = 0; i < 4; ++i)
        b.bus.Feed(ShortRequest(0, 0));
    QCOMPARE(b.sent.size(), 2);
    // Index 9 is the response code; 32 is busy.
    QCOMPARE(uint8_t(b.sent[0].All()[9]), uint8_t(32));
    QCOMPARE(b.sent[1].All(), normal);
    // Requests that got no answer are still counted as heard.
    QCOMPARE(b.bus.RequestsHeard(), 4);
}

void TestSimFaults::afterCountsEveryRequest()
{
    Bus b;
    QVERIFY(b.Inject("silent,2"));
    // The after count includes the two silenced requests, so busy hits the sixth request, which is
    // sent[3] because requests 1 and 2 send nothing.
    QVERIFY(b.Inject("busy+5"));
    for (int i = 0; i < 7; ++i)
        b.bus.Feed(ShortRequest(0, 0));
    QCOMPARE(b.sent.size(), 5); // requests 3 to 7
    QCOMPARE(b.sent[2].All(), normal);
    QCOMPARE(uint8_t(b.sent[3].All()[9]), uint8_t(32)); // the sixth request
    QCOMPARE(b.sent[4].All(), normal);
}

void TestSimFaults::requestsToAbsentDevicesDoNotUseFaults()
{
    Bus b;
    QVERIFY(b.Inject("silent"));
    // No device has address 9, so the request passes by without using the queued fault.
    b.bus.Feed(ShortRequest(9, 0));
    QCOMPARE(b.bus.PendingFaults(), 1);
    b.bus.Feed(ShortRequest(0, 0));
    // The request to the zr560 used the silent fault, so nothing was sent.
    QVERIFY(b.sent.isEmpty());
    QCOMPARE(b.bus.PendingFaults(), 0);
}

QTEST_GUILESS_MAIN(TestSimFaults)
#include "tst_sim_faults.moc"
