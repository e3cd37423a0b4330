// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/request_parser.h"
#include "sim_rig.h"

#include <QTest>

using namespace hartsim;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the literals
// below only group the bytes for reading.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

// Records what the parser reports through its two callbacks: each decoded request, and each
// skipped run as "reason:HEX" in upper-case hex, so that rows can compare against plain string
// literals.
struct Heard {
    QList<SimRequest> requests;
    QStringList skipped;
    RequestParser parser;
    Heard()
    {
        // The second callback argument, a byte array, is ignored; only the decoded fields are
        // checked.
        parser.OnRequest = [this](const SimRequest &r, const QByteArray &) { requests.append(r); };
        parser.OnSkipped = [this](const QByteArray &b, const char *why) {
            skipped.append(QString::fromLatin1(why) + QLatin1Char(':') + QString::fromLatin1(b.toHex().toUpper()));
        };
    }
};

} // namespace

class TestRequestParser : public QObject {
    Q_OBJECT
private slots:
    void lumps_data();
    void lumps();
    void noiseAndResync_data();
    void noiseAndResync();
    void longRequestFields();
    void resetDropsHalfFrame();
    void heldBytesAreBounded();
};

// The same stream is cut into lumps of different sizes, so decoding must not depend on where a
// Feed call ends; 1000 is longer than the stream, so mid() hands it over in a single call.
void TestRequestParser::lumps_data()
{
    QTest::addColumn<int>("lump");
    QTest::newRow("byte by byte") << 1;
    QTest::newRow("two bytes") << 2;
    QTest::newRow("seven bytes") << 7;
    QTest::newRow("all at once") << 1000;
}

void TestRequestParser::lumps()
{
    QFETCH(int, lump);
    Heard h;
    // A short request to address 0 with command 0, a short request to address 3 with command 1 and
    // two data bytes, and a long request with five address bytes and command 13.
    const QByteArray stream = ShortRequest(0, 0) + ShortRequest(3, 1, hex("0102")) + LongRequest({1, 2, 3, 4, 5}, 13);
    for (int i = 0; i < stream.size(); i += lump)
        h.parser.Feed(stream.mid(i, lump));
    QCOMPARE(h.requests.size(), 3);
    QCOMPARE(int(h.requests[0].pollingAddress), 0);
    QCOMPARE(int(h.requests[1].pollingAddress), 3);
    QCOMPARE(int(h.requests[1].command), 1);
    QCOMPARE(h.requests[1].data, hex("0102"));
    QVERIFY(h.requests[2].longFrame);
    QCOMPARE(int(h.requests[2].command), 13);
    QVERIFY(h.skipped.isEmpty());
    // Once the last frame is complete the parser must hold no half frame.
    QVERIFY(!h.parser.Pending());
}

void TestRequestParser::noiseAndResync_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("skipped");
    const QByteArray good = ShortRequest(2, 0);
    QByteArray badCheck = ShortRequest(2, 0);
    // Flipping the low bit of the last byte breaks only the check byte.
    badCheck[badCheck.size() - 1] = char(badCheck[badCheck.size() - 1] ^ 1);
    QTest::newRow("noise first") << hex("1234") + good << 1 << QStringList{"noise:1234"};
    QTest::newRow("noise with a lone preamble") << hex("55FF56") + good << 1 << QStringList{"noise:55FF56"};
    // After a bad check byte only the preambles and delimiter are reported under that reason;
    // scanning restarts after the delimiter, so the rest of the broken frame is reported as noise
    // until the next preambles.
    QTest::newRow("bad check byte, then a good frame")
        << badCheck + good << 1 << QStringList{"check byte:FFFFFFFFFF02", "noise:82000081"};
    // Delimiter 06 marks an answer, so the parser drops the header up to it and the slave's
    // remaining bytes count as noise.
    QTest::newRow("a slave's answer is not a request")
        << hex("FFFF068000020000 84") + good << 1 << QStringList{"not a request:FFFF06", "noise:800002000084"};
    QTest::newRow("noise only") << hex("0102030405") << 0 << QStringList{"noise:0102030405"};
    // A single FF before the delimiter does not start a frame, so all six bytes are noise.
    QTest::newRow("one preamble is not enough") << hex("FF0282000082") << 0 << QStringList{"noise:FF0282000082"};
    // The byte count is honoured, so FF FF 02 inside the data field is not taken for the start of
    // a new frame.
    QTest::newRow("preambles inside a frame's data stay data")
        << ShortRequest(1, 2, hex("FFFF02")) << 1 << QStringList{};
}

void TestRequestParser::noiseAndResync()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, requests);
    QFETCH(QStringList, skipped);
    Heard h;
    h.parser.Feed(stream);
    QCOMPARE(h.requests.size(), requests);
    QCOMPARE(h.skipped, skipped);
}

void TestRequestParser::longRequestFields()
{
    SimRequest r;
    const QByteArray frame = hex("82 17 EC 12 34 56 0D 00");
    // The check byte is the XOR of every byte before it, delimiter included; Decode takes a frame
    // without preambles.
    QVERIFY(RequestParser::Decode(frame + QByteArray(1, char(0x82 ^ 0x17 ^ 0xEC ^ 0x12 ^ 0x34 ^ 0x56 ^ 0x0D)), &r));
    QVERIFY(r.longFrame);
    // With 0x17 as the first address byte the request is expected to come from a secondary master,
    // while address[0] keeps the byte whole.
    QVERIFY(!r.primaryMaster);
    QCOMPARE(int(r.address[0]), 0x17);
    QCOMPARE(int(r.address[4]), 0x56);
    QCOMPARE(int(r.command), 13);
    // Refused: a delimiter that marks an answer, a frame too short to hold a byte count and check
    // byte, and no bytes at all.
    QVERIFY(!RequestParser::Decode(hex("0680000000"), &r));
    QVERIFY(!RequestParser::Decode(hex("028000"), &r));
    QVERIFY(!RequestParser::Decode(QByteArray(), &r));
}

void TestRequestParser::resetDropsHalfFrame()
{
    Heard h;
    const QByteArray good = ShortRequest(5, 0);
    // Eight bytes are not a whole frame, so the parser holds them as pending.
    h.parser.Feed(good.left(8));
    QVERIFY(h.parser.Pending());
    // Without Reset the held bytes would come before the full frame fed next and could spoil its
    // decoding.
    h.parser.Reset();
    h.parser.Feed(good);
    QCOMPARE(h.requests.size(), 1);
    QCOMPARE(int(h.requests[0].pollingAddress), 5);
}

// A length byte of FF makes the parser wait for 255 data bytes plus a check byte; after the
// 1000-byte flood it must still report no request and then find good frames again.
void TestRequestParser::heldBytesAreBounded()
{
    Heard h;
    // A header that claims 255 data bytes, followed by a flood of preambles-free bytes.
    h.parser.Feed(hex("FFFF0280 00 FF"));
    for (int i = 0; i < 10; ++i)
        h.parser.Feed(QByteArray(100, '\x11'));
    QVERIFY(h.requests.isEmpty());
    h.parser.Feed(ShortRequest(1, 0));
    // Two good frames are fed and only one needs to be heard, so the first may be used up while
    // the parser resynchronises.
    h.parser.Feed(ShortRequest(1, 0));
    QVERIFY(!h.requests.isEmpty());
}

QTEST_GUILESS_MAIN(TestRequestParser)
#include "tst_request_parser.moc"
