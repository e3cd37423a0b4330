// SPDX-License-Identifier: GPL-3.0-or-later
// The HART-IP message codec: golden bytes for every message id and type, the length guards
// on what a socket hands in, the port names, and Wireshark's HART-IP dissector (tshark) as
// an outside reader of the same bytes.
#include "transport/hartip_codec.h"
#include "transport/hartip_line.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace orvex;

// Both types must be registered with the meta-type system so that QTest::addColumn and QFETCH can
// carry them as data-table cells.
Q_DECLARE_METATYPE(orvex::HartIpMessage)
Q_DECLARE_METATYPE(orvex::HartIpParse)

namespace {

// Every golden uses the codec's own HartIpVersion, so version mismatches are exercised only by the
// raw bytes in guards_data; the body is empty unless given.
HartIpMessage msg(HartIpType type, HartIpId id, uint8_t status, uint16_t sequence, const QByteArray &body = {})
{
    return HartIpMessage{HartIpVersion, type, id, status, sequence, body};
}

// Adjacent string literals are joined into one text before fromHex runs, so the splits in the
// goldens only set the header fields apart visually and add no separators.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// A long-frame read of the primary variable addressed to a ZR560 and its answer (metres).
const QByteArray kPduRequest = hex("82a64e1234560100" "1b");
// The request PDU is 9 bytes and the answer 16; with the 8-byte header these give the byte counts
// 0x0011 (17) and 0x0018 (24) written in the PDU goldens below.
const QByteArray kPduAnswer = hex("86a64e12345601070000" "2d41200000" "54");

// One row of the codec contract: the message must encode to exactly these bytes, decode back from
// them, and be read with the same fields by tshark.
struct Golden {
    const char *name;
    HartIpMessage message;
    QByteArray bytes;
};

// The order of this list matters: wiresharkReadsTheSameFields matches the captured packets to
// these rows by index.
QList<Golden> goldens()
{
    // The two-byte byte count covers header plus body. For example, the session body is 1 master
    // byte plus a 4-byte big-endian timer (60000 becomes 00 00 ea 60), so 8 + 5 = 13 is written as
    // 000d.
    return {
        {"session initiate request", msg(HartIpType::Request, HartIpId::SessionInitiate, 0, 1, HartIpSessionBody(1, 60000)),
         hex("0100000000010" "00d" "01" "0000ea60")},
        {"session initiate response, timer set to nearest",
         msg(HartIpType::Response, HartIpId::SessionInitiate, 8, 1, HartIpSessionBody(1, 600000)),
         hex("0101000800010" "00d" "01" "000927c0")},
        {"session close request", msg(HartIpType::Request, HartIpId::SessionClose, 0, 0x1234), hex("0100010012340008")},
        {"keep alive response at the wrap", msg(HartIpType::Response, HartIpId::KeepAlive, 0, 0xFFFF),
         hex("01010200ffff0008")},
        {"token-passing PDU request", msg(HartIpType::Request, HartIpId::TokenPassingPdu, 0, 2, kPduRequest),
         hex("010003000002" "0011") + kPduRequest},
        {"token-passing PDU response", msg(HartIpType::Response, HartIpId::TokenPassingPdu, 0, 2, kPduAnswer),
         hex("010103000002" "0018") + kPduAnswer},
        {"error: session closed", msg(HartIpType::Error, HartIpId::TokenPassingPdu, 0, 5, QByteArray(1, '\0')),
         hex("010303000005000900")},
        {"NAK", msg(HartIpType::Nak, HartIpId::TokenPassingPdu, 0, 6), hex("010f030000060008")},
        {"publish", msg(HartIpType::Publish, HartIpId::TokenPassingPdu, 0, 7, kPduAnswer),
         hex("010203000007" "0018") + kPduAnswer},
    };
}

} // namespace

class TestHartIpCodec : public QObject {
    Q_OBJECT
private slots:
    void encodeAndDecode_data()
    {
        QTest::addColumn<HartIpMessage>("message");
        QTest::addColumn<QByteArray>("bytes");
        for (const Golden &g : goldens())
            QTest::newRow(g.name) << g.message << g.bytes;
    }
    void encodeAndDecode()
    {
        QFETCH(HartIpMessage, message);
        QFETCH(QByteArray, bytes);
        // Comparing spaced hex rather than raw arrays makes a failure print both byte sequences
        // readably.
        QCOMPARE(EncodeHartIp(message).toHex(' '), bytes.toHex(' '));
        // Followed by the start of the next message, the first still comes out alone.
        const QByteArray stream = bytes + hex("0100");
        HartIpMessage back;
        int used = -1;
        // The trailing two bytes begin a header that is not finished, so Complete with used equal
        // to the golden's size shows the decoder stops at the byte count and leaves the next
        // message's bytes in the stream.
        QCOMPARE(DecodeHartIp(reinterpret_cast<const uint8_t *>(stream.constData()), int(stream.size()), &back, &used),
                 HartIpParse::Complete);
        QCOMPARE(used, int(bytes.size()));
        // The enums are compared as ints so QCOMPARE can print the values on a mismatch.
        QCOMPARE(int(back.type), int(message.type));
        QCOMPARE(int(back.id), int(message.id));
        QCOMPARE(back.status, message.status);
        QCOMPARE(back.sequence, message.sequence);
        QCOMPARE(back.body.toHex(), message.body.toHex());
    }

    // A session body is read as one master byte followed by a four-byte timer; master starts at 9
    // and timer at 0 so the call visibly overwrites both.
    void sessionBody()
    {
        uint8_t master = 9;
        uint32_t timer = 0;
        QVERIFY(ParseHartIpSessionBody(hex("01ffffffff"), &master, &timer));
        QCOMPARE(master, uint8_t(1));
        // The all-ones timer checks that the full unsigned 32-bit range comes back without sign
        // trouble.
        QCOMPARE(timer, 0xFFFFFFFFu);
        // A body one byte short of five is refused.
        QVERIFY(!ParseHartIpSessionBody(hex("01ffffff"), &master, &timer));
    }

    // NeedMore means the bytes so far are a valid start and the caller should wait; Bad means the
    // stream can never become a valid message.
    void guards_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<HartIpParse>("result");
        QTest::newRow("nothing") << QByteArray() << HartIpParse::NeedMore;
        QTest::newRow("half a header") << hex("010003") << HartIpParse::NeedMore;
        // The byte count says 24 but only 11 bytes are present, so the decoder must wait for the
        // rest of the body.
        QTest::newRow("a body still coming") << hex("0101030000020018" "86a64e") << HartIpParse::NeedMore;
        QTest::newRow("version 2") << hex("0200030000020008") << HartIpParse::Bad;
        // A single byte is enough to be Bad: the version is judged before the rest of the header
        // arrives.
        QTest::newRow("a byte that is no version") << hex("ff") << HartIpParse::Bad;
        // A byte count below the 8-byte header size cannot describe any message, so 7 and 0 are
        // both rejected instead of waited on.
        QTest::newRow("byte count inside the header") << hex("0101030000020007") << HartIpParse::Bad;
        QTest::newRow("byte count 0") << hex("0101030000020000") << HartIpParse::Bad;
        // 0x0401 is one past the 0x0400 limit; the 65535 row checks that the largest count the
        // field can carry is refused too, not buffered.
        QTest::newRow("byte count over the limit") << hex("0101030000020401") << HartIpParse::Bad;
        QTest::newRow("byte count 65535") << hex("010103000002ffff") << HartIpParse::Bad;
        // A byte count of 0x0400 with all of its bytes present totals exactly HartIpMaxMessage, so
        // the limit is inclusive.
        QTest::newRow("exactly the limit, all there")
            << hex("0101030000020400") + QByteArray(HartIpMaxMessage - 8, 'x') << HartIpParse::Complete;
    }
    // Shared checks for every guard row: a Bad result must come with a reason, and any result
    // other than Complete must leave used at its -1 sentinel.
    void guards()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(HartIpParse, result);
        HartIpMessage m;
        int used = -1;
        QString why;
        QCOMPARE(DecodeHartIp(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()), &m, &used, &why),
                 result);
        if (result == HartIpParse::Bad)
            QVERIFY(!why.isEmpty());
        if (result != HartIpParse::Complete)
            QCOMPARE(used, -1);
    }

    // A body one byte larger than fits makes the total HartIpMaxMessage + 1; the encoder returns
    // an empty array rather than a frame the decoder would call Bad.
    void bodyOverTheLimitIsNotEncoded()
    {
        QVERIFY(EncodeHartIp(msg(HartIpType::Request, HartIpId::TokenPassingPdu, 0, 1,
                                 QByteArray(HartIpMaxMessage - HartIpHeaderSize + 1, 'x')))
                    .isEmpty());
    }

    void preamblesStripped()
    {
        // The leading 0xff bytes are dropped and what follows is kept unchanged.
        QCOMPARE(StripPreambles(hex("ffffffff02800000") + QByteArray(1, char(0x82))).toHex(), QByteArray("0280000082"));
        // Input made only of preambles leaves nothing.
        QCOMPARE(StripPreambles(hex("ffff")), QByteArray());
    }

    // With no port given, 5094 is used and TCP is chosen; only "?udp" switches to UDP. The scheme
    // is matched without regard to case, a lone trailing slash is allowed, and IPv6 brackets are
    // removed from the host. A path, user info, an unknown option, port 0, port 70000, a missing
    // host, and a plain device path are all refused.
    void portNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("udp");
        QTest::newRow("host only") << "hart-ip://127.0.0.1" << true << "127.0.0.1" << 5094 << false;
        QTest::newRow("port and udp") << "hart-ip://gw.plant:20004?udp" << true << "gw.plant" << 20004 << true;
        QTest::newRow("tcp said") << "hart-ip://gw:5095?tcp" << true << "gw" << 5095 << false;
        QTest::newRow("ipv6") << "hart-ip://[::1]:5094" << true << "::1" << 5094 << false;
        QTest::newRow("upper-case scheme") << "HART-IP://10.0.0.1/" << true << "10.0.0.1" << 5094 << false;
        QTest::newRow("no host") << "hart-ip://" << false << "" << 0 << false;
        QTest::newRow("port 0") << "hart-ip://gw:0" << false << "" << 0 << false;
        QTest::newRow("port too big") << "hart-ip://gw:70000" << false << "" << 0 << false;
        QTest::newRow("unknown option") << "hart-ip://gw?tls" << false << "" << 0 << false;
        QTest::newRow("a path") << "hart-ip://gw/loop1" << false << "" << 0 << false;
        QTest::newRow("a user") << "hart-ip://admin@gw" << false << "" << 0 << false;
        QTest::newRow("serial port") << "/dev/ttyUSB0" << false << "" << 0 << false;
    }
    void portNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        HartIpEndpoint e;
        QString why;
        // On a refusal the reason text must quote the name that was given, so users can see which
        // setting is wrong.
        QCOMPARE(ParseHartIpPortName(name, &e, &why), ok);
        if (!ok) {
            QVERIFY(why.contains(name));
            return;
        }
        // The expected host, port and udp columns are fetched only for rows that parse; failure
        // rows hold placeholders.
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, udp);
        QCOMPARE(e.host, host);
        QCOMPARE(int(e.port), port);
        QCOMPARE(e.udp, udp);
    }

    void lineChosenByName()
    {
        QVERIFY(MakeLineForPort(QStringLiteral("hart-ip://gw"))->carriesFrames());
        QVERIFY(!MakeLineForPort(QStringLiteral("/dev/ttyS0"))->carriesFrames());
    }

    // tshark reads every golden message with the header fields we wrote.
    void wiresharkReadsTheSameFields()
    {
        // findExecutable searches PATH; the test skips rather than fails on machines without
        // Wireshark's tools.
        const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
        const QString text2pcap = QStandardPaths::findExecutable(QStringLiteral("text2pcap"));
        if (tshark.isEmpty() || text2pcap.isEmpty())
            QSKIP("tshark or text2pcap is not installed (Debian package tshark); the Wireshark cross-check is skipped");
        const QList<Golden> all = goldens();
        QByteArray text;
        // In text2pcap's hex-dump input, a line starting at offset 0000 begins a new packet, so
        // each golden becomes exactly one packet.
        for (const Golden &g : all)
            text += "0000 " + g.bytes.toHex(' ') + "\n";
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile in(dir.filePath(QStringLiteral("messages.txt")));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(text);
        in.close();
        const QString pcap = dir.filePath(QStringLiteral("messages.pcap"));
        QProcess t2p;
        // -u wraps every packet in UDP from port 40000 to 5094, so tshark hands the payloads to
        // its HART-IP dissector by port; -q keeps text2pcap quiet.
        t2p.start(text2pcap, {QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("40000,5094"), in.fileName(), pcap});
        QVERIFY(t2p.waitForFinished(60000));
        QCOMPARE(t2p.exitCode(), 0);
        QProcess ts;
        // PDML is XML in which each decoded field is a "field" element whose "name" and "show"
        // attributes hold the field id and its displayed value.
        ts.start(tshark, {QStringLiteral("-r"), pcap, QStringLiteral("-T"), QStringLiteral("pdml")});
        QVERIFY(ts.waitForFinished(120000));
        QCOMPARE(ts.exitCode(), 0);

        // One map per packet, holding the first shown value of every hart_ip.* field.
        QList<QMap<QString, QString>> packets;
        QXmlStreamReader r(ts.readAllStandardOutput());
        while (!r.atEnd()) {
            r.readNext();
            if (!r.isStartElement())
                continue;
            if (r.name() == QLatin1String("packet"))
                packets.append(QMap<QString, QString>());
            else if (r.name() == QLatin1String("field") && !packets.isEmpty()) {
                const QString name = r.attributes().value(QLatin1String("name")).toString();
                // Only the first occurrence of a field name is kept, so a repeated or nested field
                // of the same name cannot overwrite the header value.
                if (name.startsWith(QLatin1String("hart_ip.")) && !packets.last().contains(name))
                    packets.last().insert(name, r.attributes().value(QLatin1String("show")).toString());
            }
        }
        QVERIFY(!r.hasError());
        // There is one packet per golden, in the same order, so index i pairs a golden with its
        // packet.
        QCOMPARE(packets.size(), all.size());
        for (int i = 0; i < all.size(); ++i) {
            const HartIpMessage &m = all[i].message;
            const auto &p = packets[i];
            const QByteArray name = all[i].name;
            // Each later check passes the row name, so a failure tells which golden tshark read
            // differently.
            QCOMPARE(p.value(QStringLiteral("hart_ip.version")), QString::number(m.version));
            QVERIFY2(p.value(QStringLiteral("hart_ip.message_type")) == QString::number(int(m.type)), name);
            QVERIFY2(p.value(QStringLiteral("hart_ip.message_id")) == QString::number(int(m.id)), name);
            QVERIFY2(p.value(QStringLiteral("hart_ip.status")) == QString::number(m.status), name);
            QVERIFY2(p.value(QStringLiteral("hart_ip.transaction_id")) == QString::number(m.sequence), name);
            // tshark's message length must equal the whole golden, which confirms that the byte
            // count written by the encoder includes the header.
            QVERIFY2(p.value(QStringLiteral("hart_ip.msg_length")) == QString::number(all[i].bytes.size()), name);
            uint8_t master = 0;
            uint32_t timer = 0;
            // The session fields are checked only when the body parses as a session body.
            if (m.id == HartIpId::SessionInitiate && ParseHartIpSessionBody(m.body, &master, &timer)) {
                QVERIFY2(p.value(QStringLiteral("hart_ip.session_init.master_type")) == QString::number(master), name);
                QVERIFY2(p.value(QStringLiteral("hart_ip.session_init.inactivity_close_timer")) == QString::number(timer),
                         name);
            }
            // The error golden's body is the single zero byte, so tshark must show error code 0.
            if (m.type == HartIpType::Error)
                QVERIFY2(p.value(QStringLiteral("hart_ip.error.error_code")) == QStringLiteral("0"), name);
            // Only PDU bodies longer than five bytes are checked: byte 0 is compared as tshark's
            // 0x-prefixed two-digit delimiter, and bytes 1 to 5 as its colon-separated long
            // address.
            if (m.id == HartIpId::TokenPassingPdu && m.body.size() > 5) {
                QVERIFY2(p.value(QStringLiteral("hart_ip.pt.delimiter"))
                             == QStringLiteral("0x%1").arg(uint8_t(m.body[0]), 2, 16, QLatin1Char('0')),
                         name);
                QVERIFY2(p.value(QStringLiteral("hart_ip.pt.long_address")) == QString::fromLatin1(m.body.mid(1, 5).toHex(':')),
                         name);
                // The command is compared with a fixed 1, so any new PDU golden with a body longer
                // than five bytes must carry that same command.
                QVERIFY2(p.value(QStringLiteral("hart_ip.pt.command")) == QStringLiteral("1"), name);
            }
        }
    }
};

// A QCoreApplication is enough for these tests, so no GUI is created.
QTEST_GUILESS_MAIN(TestHartIpCodec)
#include "tst_hartip_codec.moc"
