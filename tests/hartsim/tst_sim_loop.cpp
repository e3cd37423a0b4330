// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator as a truthful peer: HART 5 devices refuse the commands of later revisions,
// expanded commands through command 31, the response preambles of command 59, cold start
// once to each master, the preambles and short frames a device hears, a half-duplex loop
// that loses a request sent while an answer is on its way, and answer bytes timed from the
// start of the answer.
#include "hart/hart_generic.h"
#include "sim/pty_host.h"
#include "sim/sim_bus.h"
#include "sim/sim_options.h"
#include "sim/sim_transmitter.h"
#include "sim/sim_wire.h"
#include "sim_rig.h"

#include <QTest>

using namespace hartsim;

namespace {

// One answer frame, read by the test's own hand.
struct Heard {
    bool any = false;
    int preambles = 0;
    uint8_t delimiter = 0;
    uint8_t command = 0;
    uint8_t code = 0;
    uint8_t status = 0;
    QByteArray data; // after response code and device status
};

Heard heard(const QByteArray &bytes)
{
    Heard h;
    int i = 0;
    while (i < bytes.size() && uint8_t(bytes.at(i)) == 0xFF)
        ++i;
    if (i + 6 > bytes.size())
        return h;
    h.any = true;
    h.preambles = i;
    h.delimiter = uint8_t(bytes.at(i));
    const int head = (h.delimiter & 0x80) ? 6 : 2;
    h.command = uint8_t(bytes.at(i + head));
    const int count = uint8_t(bytes.at(i + head + 1));
    h.code = uint8_t(bytes.at(i + head + 2));
    h.status = uint8_t(bytes.at(i + head + 3));
    h.data = bytes.mid(i + head + 4, count - 2);
    return h;
}

// A loop of one transmitter that records what it sends.
struct Loop {
    SimBus bus;
    SimDevice *device;
    std::shared_ptr<SimTransmitter> t;
    QByteArray out;
    QStringList ignored;

    explicit Loop(const QString &spec)
    {
        SimIdentity id;
        QString error;
        if (!ParseDeviceSpec(spec, 5, &id, &error))
            qFatal("%s", qPrintable(error));
        device = &bus.AddDevice(id);
        t = SimTransmitter::Attach(*device);
        bus.OnTransmit = [this](const SimTransmission &tx) { out += tx.All(); };
        bus.OnIgnored = [this](const SimRequest &, const SimDevice &, const QString &why) { ignored.append(why); };
    }
    Heard ask(const QByteArray &request)
    {
        out.clear();
        bus.Feed(request);
        bus.LineIdle();
        return heard(out);
    }
    std::array<uint8_t, 5> address() const { return device->UniqueAddress(); }
};

// A request with n preambles.
QByteArray withPreambles(const QByteArray &request, int n)
{
    int i = 0;
    while (uint8_t(request.at(i)) == 0xFF)
        ++i;
    return QByteArray(n, char(0xFF)) + request.mid(i);
}

QByteArray secondary(QByteArray request)
{
    int i = 0;
    while (uint8_t(request.at(i)) == 0xFF)
        ++i;
    request[i + 1] = char(request.at(i + 1) & 0x7F);
    request[request.size() - 1] = char(request.back() ^ 0x80);
    return request;
}

} // namespace

class TestSimLoop : public QObject {
    Q_OBJECT
private slots:
    void newerCommandsOnHart5_data();
    void newerCommandsOnHart5();
    void expandedCommands();
    void expandedCommandThroughTheDeviceObject();
    void command59SetsResponsePreambles();
    void coldStartOncePerMaster();
    void requestPreambles_data();
    void requestPreambles();
    void shortFramesForCommand0Only();
    void requestLostWhileAnswering();
    void timetableCountsFromTheStart();
    void wireCode_data();
    void wireCode();
};

void TestSimLoop::newerCommandsOnHart5_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("7 loop configuration") << 7 << QByteArray();
    QTest::newRow("8 classifications") << 8 << QByteArray();
    QTest::newRow("9 device variables") << 9 << QByteArray(1, 0);
    QTest::newRow("20 long tag") << 20 << QByteArray();
    QTest::newRow("21 by long tag") << 21 << QByteArray("Simulated level transmitter").leftJustified(32, '\0');
    QTest::newRow("22 write long tag") << 22 << QByteArray(32, 'A');
    QTest::newRow("31 with 512") << 31 << QByteArray::fromHex("0200");
}

// A HART 5 device does not know the commands that came later; a HART 7 device answers them.
void TestSimLoop::newerCommandsOnHart5()
{
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    Loop five(QStringLiteral("zr560@0:hart=5"));
    Heard h = five.ask(LongRequest(five.address(), uint8_t(command), data));
    QVERIFY(h.any);
    QCOMPARE(int(h.code), 64);
    QCOMPARE(int(h.command), command);
    QVERIFY(h.data.isEmpty());
    // In a short frame too.
    h = five.ask(ShortRequest(0, uint8_t(command), data));
    QCOMPARE(int(h.code), 64);

    Loop seven(QStringLiteral("zr560@0:hart=7"));
    h = seven.ask(LongRequest(seven.address(), uint8_t(command), data));
    QVERIFY(h.any);
    QCOMPARE(int(h.code), 0);
}

void TestSimLoop::expandedCommands()
{
    Loop l(QStringLiteral("zr560@0:hart=7"));
    // 512 reads the country code; the answer is command 31 with the number first.
    Heard h = l.ask(LongRequest(l.address(), 31, QByteArray::fromHex("0200")));
    QCOMPARE(int(h.command), 31);
    QCOMPARE(int(h.code), 0);
    QCOMPARE(h.data, QByteArray::fromHex("0200") + "HU" + QByteArray(1, 0));
    // 513 writes it; a read shows it kept.
    h = l.ask(LongRequest(l.address(), 31, QByteArray::fromHex("0201") + "DE" + QByteArray(1, 1)));
    QCOMPARE(int(h.code), 0);
    QCOMPARE(h.data, QByteArray::fromHex("0201") + "DE" + QByteArray(1, 1));
    QCOMPARE(l.t->CountryCode(), QByteArray("DE"));
    // An expanded command it does not know: 64, still with the number in front.
    h = l.ask(LongRequest(l.address(), 31, QByteArray::fromHex("0400")));
    QCOMPARE(int(h.code), 64);
    QCOMPARE(h.data, QByteArray::fromHex("0400"));
    // Refusals keep the number too.
    h = l.ask(LongRequest(l.address(), 31, QByteArray::fromHex("0201") + "d"));
    QCOMPARE(int(h.code), 5);
    QCOMPARE(h.data, QByteArray::fromHex("0201"));
}

// The engine's device object sends an expanded command and matches the simulator's answer.
void TestSimLoop::expandedCommandThroughTheDeviceObject()
{
    Loop l(QStringLiteral("zr560@0:hart=7,id=0x010203"));
    orvex::THART_Generic dev;
    QVERIFY(dev.RdUniqueID(0));
    l.ask(dev.GetOutgoingFrame());
    QCOMPARE(dev.Process(l.out), orvex::cerr_OK);
    QVERIFY(dev.BeginLongSlaveFrame(dev.Laddress(), 512));
    QVERIFY(dev.EndLongSlaveFrame());
    const Heard h = l.ask(dev.GetOutgoingFrame());
    QCOMPARE(int(h.code), 0);
    // The generic device object stores nothing of 512, but the answer is its own.
    QCOMPARE(dev.Process(l.out), orvex::cerr_UNKOWNCMD);
    QCOMPARE(int(dev.CmdReceived()), 512);
    QCOMPARE(dev.GetLastFrameError(), orvex::hferr_NONE);
    QCOMPARE(dev.InboundDataCount(), 3);
}

void TestSimLoop::command59SetsResponsePreambles()
{
    Loop l(QStringLiteral("zr560@0:hart=7"));
    Heard h = l.ask(ShortRequest(0, 0));
    QCOMPARE(h.preambles, 5);
    QCOMPARE(int(uint8_t(h.data.at(12))), 5); // command 0 tells the preambles it sends
    h = l.ask(LongRequest(l.address(), 59, QByteArray(1, 9)));
    QCOMPARE(int(h.code), 0);
    QCOMPARE(h.preambles, 9); // its own answer has the new count already, and so has every later one
    h = l.ask(ShortRequest(0, 0));
    QCOMPARE(h.preambles, 9);
    QCOMPARE(int(uint8_t(h.data.at(12))), 9);
    QCOMPARE(int(l.t->ResponsePreambles()), 9);
    // Out of range: refused, nothing changes.
    h = l.ask(LongRequest(l.address(), 59, QByteArray(1, 21)));
    QCOMPARE(int(h.code), 3);
    QCOMPARE(l.ask(ShortRequest(0, 0)).preambles, 9);
    // Given at start.
    Loop given(QStringLiteral("zr560@0:rpreambles=12"));
    QCOMPARE(given.ask(ShortRequest(0, 0)).preambles, 12);
}

void TestSimLoop::coldStartOncePerMaster()
{
    Loop l(QStringLiteral("zr560@0"));
    QVERIFY(l.ask(ShortRequest(0, 0)).status & 0x20);
    QVERIFY(!(l.ask(ShortRequest(0, 0)).status & 0x20));
    // The secondary master hears of it in its own first answer.
    QVERIFY(l.ask(secondary(ShortRequest(0, 1))).status & 0x20);
    QVERIFY(!(l.ask(secondary(ShortRequest(0, 1))).status & 0x20));
    QVERIFY(!(l.ask(ShortRequest(0, 1)).status & 0x20));
    // A request the device does not answer tells nobody.
    Loop quiet(QStringLiteral("zr560@0"));
    quiet.ask(ShortRequest(0, 11, QByteArray(6, 0))); // another tag: no answer
    QVERIFY(quiet.ask(ShortRequest(0, 1)).status & 0x20);
    // A master reset starts over for both masters.
    QCOMPARE(int(l.ask(LongRequest(l.address(), 42)).code), 0);
    QVERIFY(l.ask(ShortRequest(0, 1)).status & 0x20);
    QVERIFY(l.ask(secondary(ShortRequest(0, 1))).status & 0x20);
    QVERIFY(!(l.ask(ShortRequest(0, 1)).status & 0x20));
}

void TestSimLoop::requestPreambles_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("preambles");
    QTest::addColumn<bool>("answered");
    QTest::newRow("5 of 5") << "zr560@0" << 5 << true;
    QTest::newRow("4 of 5") << "zr560@0" << 4 << false;
    QTest::newRow("2 of 2") << "zr560@0:preambles=2" << 2 << true;
    QTest::newRow("6 of 7") << "zr560@0:preambles=7" << 6 << false;
    QTest::newRow("7 of 7") << "zr560@0:preambles=7" << 7 << true;
    QTest::newRow("20 of 7") << "zr560@0:preambles=7" << 20 << true;
    QTest::newRow("40 of 20") << "zr560@0:preambles=20" << 40 << true;
}

void TestSimLoop::requestPreambles()
{
    QFETCH(QString, device);
    QFETCH(int, preambles);
    QFETCH(bool, answered);
    Loop l(device);
    // In lumps of one byte, as a slow line brings them.
    const QByteArray request = withPreambles(ShortRequest(0, 0), preambles);
    for (char c : request)
        l.bus.Feed(QByteArray(1, c));
    QCOMPARE(!l.out.isEmpty(), answered);
    QCOMPARE(l.ignored.size(), answered ? 0 : 1);
    if (!answered)
        QVERIFY2(l.ignored.first().contains(QStringLiteral("%1 preamble(s)").arg(preambles)),
                 qPrintable(l.ignored.first()));
}

void TestSimLoop::shortFramesForCommand0Only()
{
    Loop l(QStringLiteral("zr560@0:hart=7,short=cmd0"));
    QCOMPARE(int(l.ask(ShortRequest(0, 0)).code), 0);
    QVERIFY(!l.ask(ShortRequest(0, 1)).any);
    QCOMPARE(l.ignored.size(), 1);
    QVERIFY(l.ask(LongRequest(l.address(), 1)).any);
    // By default every command is heard in a short frame.
    Loop all(QStringLiteral("zr560@0:hart=7"));
    QVERIFY(all.ask(ShortRequest(0, 1)).any);
}

// On a half-duplex loop a request sent while an answer is on its way is lost; it never
// waits for its turn.
void TestSimLoop::requestLostWhileAnswering()
{
    SimBus bus;
    bus.AddDevice(SimDevice::Zr560(0));
    bus.SetTurnaroundMs(0);
    PtyHost host(bus);
    host.SetPaced(false);
    QString error;
    QVERIFY2(host.Open(&error), qPrintable(error));
    const int answerSize = int(SimBus::BuildAnswer(*bus.Devices().front(), SimRequest{}, SimDevice::Command0(*bus.Devices().front(), {})).size());

    // Unhindered, each answer leaves at once and the next request is heard.
    bus.Feed(ShortRequest(0, 0));
    bus.Feed(ShortRequest(0, 0));
    QCOMPARE(bus.RequestsAnswered(), 2);
    QCOMPARE(bus.RequestsLost(), 0);

    // A late answer keeps the loop busy: the request after it is lost.
    SimFault late;
    late.kind = SimFaultKind::Late;
    late.value = 600000;
    bus.InjectFault(late);
    bus.Feed(ShortRequest(0, 0));
    QCOMPARE(bus.RequestsAnswered(), 3);
    QCOMPARE(host.PendingBytes(), answerSize);
    bus.Feed(ShortRequest(0, 0));
    bus.Feed(ShortRequest(0, 1));
    QCOMPARE(bus.RequestsLost(), 2);
    QCOMPARE(bus.RequestsAnswered(), 3);
    QCOMPARE(host.PendingBytes(), answerSize); // nothing queued behind it
    host.Close();
}

void TestSimLoop::timetableCountsFromTheStart()
{
    SimTransmission tx;
    tx.pieces = {QByteArray("abc"), QByteArray("de")};
    tx.pieceGapMs = 30;
    const double charUs = 11000000.0 / 1200.0;
    const QList<PtyHost::Chunk> t = PtyHost::Timetable(tx, 1000, charUs, true);
    QCOMPARE(t.size(), 5);
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(t[k].due, 1000 + qint64((k + 1) * charUs));
        QCOMPARE(t[k].bytes, tx.pieces[0].mid(k, 1));
    }
    const qint64 second = 1000 + qint64(3 * charUs) + 30000;
    QCOMPARE(t[3].due, second + qint64(charUs));
    QCOMPARE(t[4].due, second + qint64(2 * charUs));
    // Unpaced: one chunk a piece.
    const QList<PtyHost::Chunk> fast = PtyHost::Timetable(tx, 0, charUs, false);
    QCOMPARE(fast.size(), 2);
    QCOMPARE(fast[1].due, qint64(30000));
    // A hang-up is one mark at the start.
    SimTransmission hang;
    hang.hangUp = true;
    const QList<PtyHost::Chunk> h = PtyHost::Timetable(hang, 500, charUs, true);
    QCOMPARE(h.size(), 1);
    QVERIFY(h[0].hangUp);
    QCOMPARE(h[0].due, qint64(500));
}

void TestSimLoop::wireCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("chars");
    QTest::addColumn<QByteArray>("packed");
    QTest::newRow("ABCD") << "ABCD" << 4 << QByteArray::fromHex("0420C4");
    QTest::newRow("empty tag") << "" << 8 << QByteArray::fromHex("820820820820");
    QTest::newRow("lower case") << "lt-101" << 8 << QByteArray::fromHex("314B71C31820");
}

// The simulator's own packed ASCII against known bytes, both ways.
void TestSimLoop::wireCode()
{
    QFETCH(QString, text);
    QFETCH(int, chars);
    QFETCH(QByteArray, packed);
    QCOMPARE(wire::Pack(text, chars).toHex(), packed.toHex());
    QCOMPARE(wire::Unpack(packed, 0, int(packed.size())), text.toUpper());
    // Short input reads nothing past its end.
    QCOMPARE(wire::Unpack(packed.left(2), 0, 3), QString());
    QCOMPARE(wire::Get16(packed, int(packed.size()) - 1), uint16_t(0));
}

QTEST_GUILESS_MAIN(TestSimLoop)
#include "tst_sim_loop.moc"
