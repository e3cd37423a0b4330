// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's own frame code against the golden frames of the HART tests: every request
// the device object builds is read by the simulator's parser, and every golden answer is
// what the simulator builds for the same reply, byte for byte, which the device object then
// takes. Two separate codecs agreeing on fixed bytes keep each other honest.
#include "command_cases.h"
#include "hart/hart_generic.h"
#include "sim/request_parser.h"
#include "sim/sim_bus.h"
#include "sim/sim_device.h"
#include "sim/sim_wire.h"

#include <QTest>

using namespace hartsim;

namespace {

const hartt::CommandCase &caseAt(int i) { return hartt::commandCases().at(size_t(i)); }

// The simulated twin of the case identity: manufacturer 151, device type 236 (HART 7:
// expanded type 0x00EC), device id 0x123456, polling address 0.
SimDevice twin(int revision)
{
    SimIdentity id = SimDevice::Zr560(0, 0x123456);
    id.hartRevision = revision;
    return SimDevice(id);
}

} // namespace

class TestSimGolden : public QObject {
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
    void answers_data() { requests_data(); }
    void answers();
    void expandedCommand();
};

void TestSimGolden::requests_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < hartt::commandCases().size(); ++i)
        QTest::newRow(hartt::commandCases()[i].name) << int(i);
}

// What the device object sends, as the simulator hears it.
void TestSimGolden::requests()
{
    QFETCH(int, index);
    const hartt::CommandCase &c = caseAt(index);
    orvex::THART_Generic dev;
    hartt::setCaseIdentity(dev, c.revision);
    QVERIFY(c.build(dev));

    RequestParser parser;
    QList<SimRequest> heard;
    QList<QByteArray> frames;
    QStringList skipped;
    parser.OnRequest = [&](const SimRequest &r, const QByteArray &frame) {
        heard.append(r);
        frames.append(frame);
    };
    parser.OnSkipped = [&](const QByteArray &, const char *why) { skipped.append(QString::fromLatin1(why)); };
    parser.Feed(dev.GetOutgoingFrame());
    QVERIFY2(skipped.isEmpty(), qPrintable(skipped.join(QLatin1Char(' '))));
    QCOMPARE(heard.size(), 1);
    // The golden frame and a check byte the simulator's own code finds right.
    QCOMPARE(frames.first().chopped(1).toHex(' '), c.request.toHex(' '));
    QCOMPARE(wire::CheckByte(frames.first()), uint8_t(0));
    const SimRequest &r = heard.first();
    QCOMPARE(r.preambles, 5);
    QCOMPARE(int(r.command), int(c.cmd));
    QVERIFY(!r.expanded);
    QCOMPARE(r.longFrame, uint8_t(c.request.at(0)) == 0x82);
    QCOMPARE(r.data.toHex(' '), c.request.mid(r.longFrame ? 8 : 4).toHex(' '));
    QVERIFY(twin(c.revision).Addressed(r));
}

// The golden answer is what the simulator sends, and the device object takes it.
void TestSimGolden::answers()
{
    QFETCH(int, index);
    const hartt::CommandCase &c = caseAt(index);
    orvex::THART_Generic dev;
    hartt::setCaseIdentity(dev, c.revision);
    QVERIFY(c.build(dev));
    SimRequest r;
    QVERIFY(RequestParser::Decode(dev.GetOutgoingFrame().mid(5), &r));
    const SimDevice device = twin(c.revision);
    SimReply reply;
    reply.data = c.answer;
    const QByteArray sent = SimBus::BuildAnswer(device, r, reply);
    QCOMPARE(sent.left(5), QByteArray(5, char(0xFF)));
    QCOMPARE(sent.mid(5).toHex(' '), hartt::caseAnswerFrame(dev, c, c.answer).toHex(' '));
    QCOMPARE(dev.Process(sent), orvex::cerr_OK);
    if (c.check)
        c.check(dev);
}

// Command 31 both ways: the device object's expanded request, the simulator's answer.
void TestSimGolden::expandedCommand()
{
    orvex::THART_Generic dev;
    hartt::setCaseIdentity(dev, 7);
    QVERIFY(dev.BeginLongSlaveFrame(dev.Laddress(), 0x0400));
    dev.Put8bit(0x55);
    QVERIFY(dev.EndLongSlaveFrame());
    // 82, address, command 31, byte count 3, the number 0x0400, the data byte.
    const QByteArray frame = dev.GetOutgoingFrame().mid(5);
    QCOMPARE(frame.chopped(1).toHex(' '), QByteArray("82 80 ec 12 34 56 1f 03 04 00 55"));
    QCOMPARE(wire::CheckByte(frame), uint8_t(0));
    SimRequest r;
    QVERIFY(RequestParser::Decode(frame, &r));
    QVERIFY(r.expanded);
    QCOMPARE(int(r.command), 0x0400);
    QCOMPARE(r.data, QByteArray(1, 0x55));
    SimReply reply;
    reply.data = QByteArray::fromHex("AABB");
    const QByteArray sent = SimBus::BuildAnswer(twin(7), r, reply);
    QCOMPARE(sent.mid(5).chopped(1).toHex(' '), QByteArray("86 80 ec 12 34 56 1f 06 00 00 04 00 aa bb"));
    QCOMPARE(dev.Process(sent), orvex::cerr_UNKOWNCMD); // a good answer that nothing here stores
    QCOMPARE(int(dev.CmdReceived()), 0x0400);
    QCOMPARE(int(dev.InData8(0)), 0xAA);
}

QTEST_GUILESS_MAIN(TestSimGolden)
#include "tst_sim_golden.moc"
