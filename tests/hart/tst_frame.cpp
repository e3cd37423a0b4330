// SPDX-License-Identifier: GPL-3.0-or-later
// Request frames as they go on the wire, and the analysis of good and crafted bad answers.
#include "hart/hart_frame.h"
#include "hart/hart_generic.h"
#include "hart_test_util.h"

#include <QTest>

using namespace orvex;
using hartt::hex;
using hartt::toHex;

// Registers the frame error enum as a metatype so it can be a QTest data column and pass through
// QFETCH and QCOMPARE in the data-driven tests below.
Q_DECLARE_METATYPE(THART_FRAMERROR)

namespace {

// A device object with a known long address for the frame tests.
struct Device {
    // The device under test; its long address comes from the identity the constructor stores.
    THART_Generic dev;
    // The defaults give manufacturer 151 = 0x97, type 236 = 0xEC and identifier 0x123456, which
    // are the address bytes 97 EC 12 34 56 in the HART 5 long request rows; on HART 7 the first
    // address byte carries only the master bit (0x80 or 0x00).
    explicit Device(int rev = 5, uint16_t manuf = 151, uint16_t type = 236, uint32_t id = 0x123456)
    {
        TDevice d;
        d.DevHARTType = rev;
        d.DevFactID = manuf;
        d.DevTypeID = type;
        d.DevID = id;
        // SetDeviceIDData derives the long address from these fields, so Laddress() is ready once
        // the constructor returns.
        dev.SetDeviceIDData(d);
    }
};

// Puts n 0xFF preamble bytes before the hex-decoded frame; the default of five matches what a
// fresh device sends, so "02 83 00 00 81" becomes a 10-byte buffer.
QByteArray withPreambles(const char *frameHex, int n = 5) { return QByteArray(n, char(0xFF)) + hex(frameHex); }

} // namespace

// Each slot with a _data partner runs once per row of its table; the others run once.
class TestFrame : public QObject {
    Q_OBJECT
private slots:
    void shortRequestToEveryPollingAddress_data();
    void shortRequestToEveryPollingAddress();
    void shortRequestMasterBit();
    void longRequests_data();
    void longRequests();
    void expandedCommandOnHart7();
    void expandedCommandRefusedBelowHart7();
    void preambleCounts_data();
    void preambleCounts();
    void putFunctions();
    void oversizedRequestIsRefused();
    void frameAssembledEvent();
    void analysis_data();
    void analysis();
    void analysisFields();
    void longAnalysis_data();
    void longAnalysis();
    void expandedCommandAnswer();
    void layoutOfFrames_data();
    void layoutOfFrames();
};

void TestFrame::shortRequestToEveryPollingAddress_data()
{
    QTest::addColumn<int>("address");
    // Every value that fits in the six polling address bits, 0 through 63.
    for (int a = 0; a < 64; ++a)
        QTest::newRow(qPrintable(QString::number(a))) << a;
}

void TestFrame::shortRequestToEveryPollingAddress()
{
    // The command 0 request is five preambles, delimiter 0x02, the address with the primary master
    // bit 0x80, command 0, byte count 0 and an XOR check byte; for address 3 that check is 0x02 ^
    // 0x83 = 0x81.
    QFETCH(int, address);
    THART_Generic dev;
    QVERIFY(dev.RdUniqueID(uint8_t(address)));
    QByteArray expected(5, char(0xFF));
    expected += char(0x02);
    expected += char(0x80 | address);
    expected += char(0x00);
    expected += char(0x00);
    expected += char(0x02 ^ (0x80 | address));
    QCOMPARE(toHex(dev.GetOutgoingFrame()), toHex(expected));
    // 10 is five preambles plus the five frame bytes.
    QCOMPARE(dev.OutgoingIndex(), 10);
    // Building the request records command 0 as sent and stores the polling address in the
    // identity data.
    QCOMPARE(dev.CmdTransmitted(), uint16_t(0));
    QCOMPARE(int(dev.GetDeviceIDData().Saddress), address);
}

void TestFrame::shortRequestMasterBit()
{
    THART_Generic dev;
    QVERIFY(dev.RdUniqueID(3));
    QCOMPARE(toHex(dev.GetOutgoingFrame()), toHex(withPreambles("02 83 00 00 81")));
    // Without the primary master bit the address byte is 0x03, so the check byte drops to 0x02 ^
    // 0x03 = 0x01.
    dev.SetPrimary(false);
    QVERIFY(dev.RdUniqueID(3));
    QCOMPARE(toHex(dev.GetOutgoingFrame()), toHex(withPreambles("02 03 00 00 01")));
    // Only six address bits go on the wire.
    dev.SetPrimary(true);
    // 0x43 loses bit 6 on the wire, so the frame equals the one for address 3.
    QVERIFY(dev.RdUniqueID(0x43));
    QCOMPARE(toHex(dev.GetOutgoingFrame()), toHex(withPreambles("02 83 00 00 81")));
}

void TestFrame::longRequests_data()
{
    // Columns: HART revision, primary or secondary master, and the whole expected request with
    // preambles.
    QTest::addColumn<int>("rev");
    QTest::addColumn<bool>("primary");
    QTest::addColumn<QByteArray>("frame");
    // 151 = 0x97: its top bits give way to the master bit on the wire.
    QTest::newRow("HART 5 primary") << 5 << true << withPreambles("82 97 EC 12 34 56 01 00 88");
    // The secondary row clears bit 7 of the first address byte, 0x97 to 0x17, and the check byte
    // follows, 0x88 to 0x08.
    QTest::newRow("HART 5 secondary") << 5 << false << withPreambles("82 17 EC 12 34 56 01 00 08");
    // On HART 7 the manufacturer is not in the first address byte, leaving only the master bit.
    QTest::newRow("HART 7 primary") << 7 << true << withPreambles("82 80 EC 12 34 56 01 00 9F");
    QTest::newRow("HART 7 secondary") << 7 << false << withPreambles("82 00 EC 12 34 56 01 00 1F");
}

void TestFrame::longRequests()
{
    QFETCH(int, rev);
    QFETCH(bool, primary);
    QFETCH(QByteArray, frame);
    Device d(rev);
    d.dev.SetPrimary(primary);
    // RdPrimaryVariable sends command 1 with no data, hence "01 00" before the check byte.
    QVERIFY(d.dev.RdPrimaryVariable());
    QCOMPARE(toHex(d.dev.GetOutgoingFrame()), toHex(frame));
    QCOMPARE(d.dev.CmdTransmitted(), uint16_t(1));
    // A command number that fits one byte leaves extended command mode off.
    QVERIFY(!d.dev.ExtendedCommandMode());
}

void TestFrame::expandedCommandOnHart7()
{
    // On HART 7 a command above 253 is sent as command 31 (0x1F), with 1000 = 0x03E8 as the first
    // two data bytes; the one Put8bit byte makes the byte count 3.
    Device d(7);
    QVERIFY(d.dev.BeginLongSlaveFrame(d.dev.Laddress(), 1000));
    d.dev.Put8bit(0x55);
    QVERIFY(d.dev.EndLongSlaveFrame());
    // Command 31 with the 16-bit number as the first data bytes.
    QByteArray body = hex("82 80 EC 12 34 56 1F 03 03 E8 55");
    // The check byte is computed here as the XOR of every body byte rather than written out.
    char x = 0;
    for (char c : body)
        x ^= c;
    QCOMPARE(toHex(d.dev.GetOutgoingFrame()), toHex(QByteArray(5, char(0xFF)) + body + x));
    // CmdTransmitted reports the expanded number 1000, not 31.
    QCOMPARE(d.dev.CmdTransmitted(), uint16_t(1000));
    QVERIFY(d.dev.ExtendedCommandMode());
    // A command up to 253 goes out plainly and clears the mode.
    QVERIFY(d.dev.BeginLongSlaveFrame(d.dev.Laddress(), 253));
    QVERIFY(d.dev.EndLongSlaveFrame());
    QVERIFY(!d.dev.ExtendedCommandMode());
    // Index 11 is the command byte: five preambles, the delimiter and five address bytes come
    // first.
    QCOMPARE(uint8_t(d.dev.GetOutgoingFrame().at(11)), uint8_t(253));
}

void TestFrame::expandedCommandRefusedBelowHart7()
{
    // Below HART 7, numbers from 254 through 0xFFFF are refused.
    Device d(5);
    QVERIFY(d.dev.RdPrimaryVariable());
    const QByteArray before = d.dev.GetOutgoingFrame();
    for (int cmd : {254, 255, 256, 1000, 0xFFFF}) {
        // A refused BeginLongSlaveFrame leaves the earlier command 1 frame and its recorded
        // command in place.
        QVERIFY(!d.dev.BeginLongSlaveFrame(d.dev.Laddress(), uint16_t(cmd)));
        QCOMPARE(d.dev.GetOutgoingFrame(), before);
        QCOMPARE(d.dev.CmdTransmitted(), uint16_t(1));
    }
}

void TestFrame::preambleCounts_data()
{
    // Columns: the count passed to the setter, the count the device asks for in its command 0
    // answer (0 means no answer is processed), and the count expected on the wire.
    QTest::addColumn<int>("setCount");
    QTest::addColumn<int>("deviceAsks");
    QTest::addColumn<int>("sent");
    // The rows show the wire count is the larger of the set and asked counts, capped at 20: 5 and
    // 30 give 20, 10 and 7 give 10.
    QTest::newRow("5, device has not told") << 5 << 0 << 5;
    QTest::newRow("5, device asks 7") << 5 << 7 << 7;
    QTest::newRow("5, device asks 30") << 5 << 30 << 20;
    QTest::newRow("10, device asks 7") << 10 << 7 << 10;
    QTest::newRow("25 stores 20") << 25 << 0 << 20;
    QTest::newRow("0, device has not told") << 0 << 0 << 0;
}

void TestFrame::preambleCounts()
{
    QFETCH(int, setCount);
    QFETCH(int, deviceAsks);
    QFETCH(int, sent);
    THART_Generic dev;
    // The asked count only comes from a processed command 0 answer, so a request must be built
    // first for the answer to match.
    if (deviceAsks) {
        // The device tells its preamble need in its command 0 answer.
        QVERIFY(dev.RdUniqueID(0));
        QCOMPARE(dev.Process(hartt::shortAnswer(0x80, 0, hartt::cmd0DataHart5(151, 236, 1, uint8_t(deviceAsks)))),
                 cerr_OK);
        QCOMPARE(int(dev.DevNeedMinPreamblesNum()), deviceAsks);
    }
    dev.SetPreamableCount(uint8_t(setCount));
    // The setter stores at most 20.
    QCOMPARE(int(dev.PreamableCount()), qMin(setCount, 20));
    QVERIFY(dev.RdUniqueID(0));
    const QByteArray out = dev.GetOutgoingFrame();
    // The short command 0 request adds five bytes after the preambles.
    QCOMPARE(out.size(), sent + 5);
    QCOMPARE(out.left(sent), QByteArray(sent, char(0xFF)));
    QCOMPARE(uint8_t(out.at(sent)), uint8_t(0x02));
}

void TestFrame::putFunctions()
{
    Device d(5);
    // Command 200 is 0xC8 on the wire; BeginLongSlaveFrame here is used only to collect data.
    QVERIFY(d.dev.BeginLongSlaveFrame(d.dev.Laddress(), 200));
    // Each Put returns the next write position counted from the delimiter, with data starting at
    // 8: two BCD bytes give 10, then 12, 15, 19, 23, 25, 26 and 28.
    QCOMPARE(d.dev.Put16bitBCD(59), 10);
    d.dev.Put16bitBCD(4096);
    // Multi-byte values go out most significant byte first, and 1.0f appears as 3F 80 00 00.
    d.dev.Put24bit(0xAABBCC);
    d.dev.Put32bit(0x01020304);
    d.dev.PutFloat(1.0f);
    const uint8_t raw[] = {0xDE, 0xAD};
    QCOMPARE(d.dev.PutNByte(raw, 2), 25);
    QCOMPARE(d.dev.Put8bit(0x7E), 26);
    QCOMPARE(d.dev.Put16bit(0x1234), 28);
    QVERIFY(d.dev.EndLongSlaveFrame());
    // Dropping the five preambles puts the command byte at 6 and the byte count at 7; 2 + 20
    // covers both plus the 20 data bytes.
    const QByteArray out = d.dev.GetOutgoingFrame().mid(5);
    QCOMPARE(toHex(out.mid(6, 2 + 20)),
             toHex(hex("C8 14 00 59 40 96 AA BB CC 01 02 03 04 3F 80 00 00 DE AD 7E 12 34")));
    QCOMPARE(int(uint8_t(out.at(7))), 20); // byte count
    char x = 0;
    for (char c : out)
        x ^= c;
    QCOMPARE(int(x), 0); // check byte makes the XOR of the frame zero

    uint8_t buf[300];
    // The copy returns the byte count written: the whole frame when the buffer is large enough,
    // the buffer size when it is smaller, and 0 for a null buffer.
    QCOMPARE(d.dev.GetOutgoingFrame(buf, sizeof buf), d.dev.OutgoingIndex());
    QCOMPARE(d.dev.GetOutgoingFrame(buf, 3), 3);
    QCOMPARE(d.dev.GetOutgoingFrame(nullptr, 10), 0);
}

void TestFrame::oversizedRequestIsRefused()
{
    Device d(5);
    QVERIFY(d.dev.BeginLongSlaveFrame(d.dev.Laddress(), 200));
    QByteArray big(260, 'x');
    // 260 data bytes cannot fit; EndLongSlaveFrame fails and clears the outgoing frame.
    d.dev.PutNByte(reinterpret_cast<const uint8_t *>(big.constData()), int(big.size()));
    QVERIFY(!d.dev.EndLongSlaveFrame());
    QCOMPARE(d.dev.OutgoingIndex(), 0);
    QVERIFY(d.dev.GetOutgoingFrame().isEmpty());

    // Data that leaves no room for the preambles is refused too; a little less fits.
    QVERIFY(d.dev.BeginLongSlaveFrame(d.dev.Laddress(), 200));
    // With five preambles, 229 data bytes make 8 + 229 + 1 + 5 = 243 bytes and are refused; 228
    // make 242 and are accepted.
    for (int i = 0; i < 229; ++i)
        d.dev.Put8bit(1);
    QVERIFY(!d.dev.EndLongSlaveFrame());
    QVERIFY(d.dev.BeginLongSlaveFrame(d.dev.Laddress(), 200));
    for (int i = 0; i < 228; ++i)
        d.dev.Put8bit(1);
    QVERIFY(d.dev.EndLongSlaveFrame());
    QCOMPARE(d.dev.OutgoingIndex(), 8 + 228 + 1 + 5);
}

void TestFrame::frameAssembledEvent()
{
    THART_Generic dev;
    int calls = 0;
    QByteArray seen;
    // The callback runs once per assembled frame with the sender, the bytes and their count.
    dev.OnOutgoingFrameAssembled = [&](THART_Generic *sender, const uint8_t *buf, int &count) {
        QCOMPARE(sender, &dev);
        ++calls;
        seen = QByteArray(reinterpret_cast<const char *>(buf), count);
        count = 0; // a copy: the device's own frame stays
    };
    QVERIFY(dev.RdUniqueID(3));
    QCOMPARE(calls, 1);
    QCOMPARE(seen, withPreambles("02 83 00 00 81"));
    // Zeroing count in the callback leaves the device's frame at 10 bytes.
    QCOMPARE(dev.OutgoingIndex(), 10);
}

void TestFrame::analysis_data()
{
    // Columns: raw received bytes, the polling address the analysis expects, the expected result
    // and whether the checksum flag is set afterwards.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("saddr");
    QTest::addColumn<THART_FRAMERROR>("result");
    QTest::addColumn<bool>("crcError");

    // Arguments are the address byte, command and data, then optionally response code, status and
    // preamble count, as the rows below use them.
    const QByteArray good = hartt::shortAnswer(0x83, 0, hex("01 02"));
    QTest::newRow("good") << good << 3 << hferr_NONE << false;
    // Two preambles are the fewest accepted; one or none give a sync error.
    QTest::newRow("two preambles") << hartt::shortAnswer(0x83, 0, hex("01"), 0, 0, 2) << 3 << hferr_NONE << false;
    QTest::newRow("twenty preambles") << hartt::shortAnswer(0x83, 0, hex("01"), 0, 0, 20) << 3 << hferr_NONE << false;
    // Bytes before the preambles are skipped while searching for the frame start.
    QTest::newRow("garbage and three preambles")
        << hex("12 FF 34 00") + hartt::shortAnswer(0x83, 0, hex("01"), 0, 0, 3) << 3 << hferr_NONE << false;
    QTest::newRow("one preamble") << hartt::shortAnswer(0x83, 0, hex("01"), 0, 0, 1) << 3 << hferr_SYNCH << false;
    QTest::newRow("no preamble") << hartt::shortAnswer(0x83, 0, hex("01"), 0, 0, 0) << 3 << hferr_SYNCH << false;
    QTest::newRow("three bytes") << hex("FF FF 06") << 3 << hferr_SYNCH << false;
    QTest::newRow("only preambles") << QByteArray(10, char(0xFF)) << 3 << hferr_SYNCH << false;
    // Empty input is a separate no-frame result, not a sync error.
    QTest::newRow("empty") << QByteArray() << 3 << hferr_NOFRAME << false;
    QTest::newRow("wrong address") << good << 4 << hferr_SADDR << false;
    // Only the low six address bits are compared, so 0x43 matches polling address 3.
    QTest::newRow("address differs in bits 6 and 7 only")
        << hartt::shortAnswer(0x43, 0, hex("01")) << 3 << hferr_NONE << false;
    QByteArray badCrc = good;
    // Flipping the last bit of the check byte gives a checksum error with the flag set.
    badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 0x01);
    QTest::newRow("bad check byte") << badCrc << 3 << hferr_CRC << true;
    QByteArray flipped = good;
    // One bit inside the frame body changes while the check byte stays the same.
    flipped[10] = char(flipped.at(10) ^ 0x10);
    QTest::newRow("bad data byte") << flipped << 3 << hferr_CRC << true;
    // A valid frame followed by extra bytes is a length error, but the checksum flag stays clear.
    QTest::newRow("extra trailing bytes") << good + hex("AA BB") << 3 << hferr_LEN << false;
    // The last byte that came stands as the check byte: wrong here, so a checksum error.
    QTest::newRow("byte count larger than received") << good.left(good.size() - 2) << 3 << hferr_CRC << true;
    // With byte count 255 in a seven-byte frame, the final 01 is taken as the check byte and does
    // not match 0x06 ^ 0x83 ^ 0xFF = 0x7A.
    QTest::newRow("byte count 255 in a short frame") << withPreambles("06 83 00 FF 00 00 01") << 3 << hferr_CRC << true;
    // Right over what came: a length error only.
    QTest::newRow("byte count one more, check byte right") << hartt::claimingMore(good) << 3 << hferr_LEN << false;
    QTest::newRow("byte count 255, check byte right") << hartt::claimingMore(good, 250) << 3 << hferr_LEN << false;
    QTest::newRow("byte count past the codes, check byte right")
        << withPreambles("06 83 00 05 00 85") << 3 << hferr_LEN << true;
    // Byte count 2 with a correct check 0x87, then two stray bytes: a length error only.
    QTest::newRow("byte count smaller than received")
        << withPreambles("06 83 00 02 00 00 87 00 00") << 3 << hferr_LEN << false;
    // A header missing its byte count is a length error with the checksum flag set.
    QTest::newRow("header cut short") << withPreambles("06 83 00") << 3 << hferr_LEN << true;
    QTest::newRow("delimiter and address only") << withPreambles("06 83") << 3 << hferr_LEN << true;
    QTest::newRow("unknown delimiter 0x00") << withPreambles("00 00 00 00 00 00") << 0 << hferr_SYNCH << false;
    QTest::newRow("unknown delimiter 0x05") << withPreambles("05 83 00 02 00 00 84") << 3 << hferr_SYNCH << false;
    // A master request (0x02) and a burst frame (0x01) are not accepted as answers.
    QTest::newRow("master frame") << withPreambles("02 83 00 00 81") << 3 << hferr_SYNCH << false;
    QTest::newRow("burst frame") << withPreambles("01 83 00 02 00 00 80") << 3 << hferr_SYNCH << false;
    // Input longer than 257 bytes is a length error whatever it holds; 257 bytes ending in a good
    // frame pass.
    QTest::newRow("over-long input") << QByteArray(258, char(0xFF)) + good << 3 << hferr_LEN << true;
    QTest::newRow("just fits the buffer") << QByteArray(257 - good.size(), char(0xFF)) + good << 3 << hferr_NONE
                                          << false;
}

void TestFrame::analysis()
{
    QFETCH(QByteArray, input);
    QFETCH(int, saddr);
    QFETCH(THART_FRAMERROR, result);
    QFETCH(bool, crcError);
    THART_Generic dev;
    dev.SetInboundFrame(reinterpret_cast<const uint8_t *>(input.constData()), int(input.size()));
    // The long address is left empty, so only the short address is checked.
    QCOMPARE(dev.FrameAnalize(uint8_t(saddr), THART_Laddress{}), result);
    QCOMPARE(dev.LastFrameCRCError(), crcError);
}

void TestFrame::analysisFields()
{
    THART_Generic dev;
    // The device starts as secondary so that the analysis visibly sets Primary from the answer.
    dev.SetPrimary(false);
    // Address byte 0xC3: bit 7 gives the primary flag, bit 6 burst mode and the low bits address
    // 3; status 0x40 follows response code 0.
    const QByteArray in = hartt::shortAnswer(0xC3, 13, hex("11 22 33"), 0, 0x40);
    dev.SetInboundFrame(reinterpret_cast<const uint8_t *>(in.constData()), int(in.size()));
    QCOMPARE(dev.FrameAnalize(3, {}), hferr_NONE);
    QVERIFY(dev.Primary());
    QVERIFY(dev.BurstMode());
    QVERIFY(!dev.LongFrameReceived());
    QCOMPARE(dev.CmdReceived(), uint16_t(13));
    // Byte count 5 is the response code, the status and three data bytes.
    QCOMPARE(dev.ByteCountReceived(), uint8_t(5));
    // Short frames keep the received length; the data count is right for both kinds.
    QCOMPARE(dev.InboundIndex(), 5 + 5);
    QCOMPARE(dev.InboundDataCount(), 3);
    // The received data starts with the response code and status, then the data bytes.
    QCOMPARE(toHex(QByteArray(reinterpret_cast<const char *>(dev.InboundFrame().data()), 5)),
             toHex(hex("00 40 11 22 33")));
    // InData offsets count from the first byte after the two codes; InData16(1) reads 0x22 0x33 as
    // 0x2233.
    QCOMPARE(dev.InData8(0), uint8_t(0x11));
    QCOMPARE(dev.InData16(1), uint16_t(0x2233));
    QCOMPARE(dev.InData8(3), uint8_t(0)); // not received
    // Reads that would run past the received data, or start at a negative offset, return 0.
    QCOMPARE(dev.InData16(2), uint16_t(0));
    QCOMPARE(dev.InData24(1), 0u);
    QCOMPARE(dev.InData8(-1), uint8_t(0));
    const THART_ResponsesCode_ErrorStatus rc = dev.GetResponseCodes();
    QCOMPARE(rc.ResponsesCMD, uint8_t(0));
    QCOMPARE(rc.Status, uint8_t(0x40));
}

void TestFrame::longAnalysis_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<THART_FRAMERROR>("result");
    // The long address every row is compared against, matching the one passed in longAnalysis.
    const THART_Laddress a = hartt::laddr(0x97, 0xEC, 0x12, 0x34, 0x56);
    QTest::newRow("good") << hartt::longAnswer(a, 1, hex("20 41 20 00 00")) << hferr_NONE;
    // Master and burst bits in the first address byte are ignored in the comparison, so the answer
    // still matches 0x97.
    QTest::newRow("secondary master and burst bits") << hartt::longAnswer(a, 1, hex("20"), 0, 0, 5, 0x40)
                                                     << hferr_NONE;
    QTest::newRow("other device id") << hartt::longAnswer(hartt::laddr(0x97, 0xEC, 0x12, 0x34, 0x57), 1, hex("20"))
                                     << hferr_LADDR;
    // 0x96 differs from 0x97 in the low bits that are compared, so the address does not match.
    QTest::newRow("other manufacturer") << hartt::longAnswer(hartt::laddr(0x96, 0xEC, 0x12, 0x34, 0x56), 1, hex("20"))
                                        << hferr_LADDR;
    QTest::newRow("other type") << hartt::longAnswer(hartt::laddr(0x97, 0xED, 0x12, 0x34, 0x56), 1, hex("20"))
                                << hferr_LADDR;
    // A short answer from polling address 0 is accepted for a long request, as the expected short
    // address is 0.
    QTest::newRow("short answer to a long request") << hartt::shortAnswer(0x80, 1, hex("20")) << hferr_NONE;
    const QByteArray good = hartt::longAnswer(a, 1, hex("20 41 20 00 00"));
    // Cutting three bytes leaves the last byte received standing as a wrong check byte.
    QTest::newRow("truncated") << good.left(good.size() - 3) << hferr_CRC;
    QTest::newRow("truncated, check byte right") << hartt::claimingMore(good, 2) << hferr_LEN;
    // Five preambles and six bytes stop before the command and byte count.
    QTest::newRow("header cut short") << good.left(5 + 6) << hferr_LEN;
}

void TestFrame::longAnalysis()
{
    QFETCH(QByteArray, input);
    QFETCH(THART_FRAMERROR, result);
    THART_Generic dev;
    dev.SetInboundFrame(reinterpret_cast<const uint8_t *>(input.constData()), int(input.size()));
    QCOMPARE(dev.FrameAnalize(0, hartt::laddr(0x97, 0xEC, 0x12, 0x34, 0x56)), result);
    if (result == hferr_NONE) {
        // The received data starts at the response code, which is 0 in every good row.
        QCOMPARE(dev.InboundFrame()[0], uint8_t(0));
        QCOMPARE(dev.InData8(0), uint8_t(0x20));
        if (dev.LongFrameReceived()) {
            // For a long frame with byte count 7 (two codes and five data bytes) InboundIndex is 8
            // and the data count 5.
            QCOMPARE(dev.InboundIndex(), dev.ByteCountReceived() + 1);
            QCOMPARE(dev.InboundDataCount(), dev.ByteCountReceived() - 2);
        }
    }
}

void TestFrame::expandedCommandAnswer()
{
    // A first address byte of 0x00 matches the HART 7 address layout.
    const THART_Laddress a = hartt::laddr(0x00, 0xEC, 0x12, 0x34, 0x56);
    THART_Generic dev;
    // Command 31 whose first two data bytes, 03 E8, give the expanded command 1000.
    const QByteArray in = hartt::longAnswer(a, 31, hex("03 E8 AA BB"));
    dev.SetInboundFrame(reinterpret_cast<const uint8_t *>(in.constData()), int(in.size()));
    QCOMPARE(dev.FrameAnalize(0, a), hferr_NONE);
    QCOMPARE(dev.CmdReceived(), uint16_t(1000));
    // The two number bytes are taken out of the data, leaving AA BB at offset 0 and InboundIndex
    // two below byte count + 1.
    QCOMPARE(dev.InboundDataCount(), 2);
    QCOMPARE(dev.InData16(0), uint16_t(0xAABB));
    QCOMPARE(dev.InboundIndex(), dev.ByteCountReceived() + 1 - 2);

    // An error answer without the number keeps command 31.
    const QByteArray err = hartt::longAnswer(a, 31, QByteArray(), 64);
    dev.SetInboundFrame(reinterpret_cast<const uint8_t *>(err.constData()), int(err.size()));
    QCOMPARE(dev.FrameAnalize(0, a), hferr_NONE);
    QCOMPARE(dev.CmdReceived(), uint16_t(31));
}

void TestFrame::layoutOfFrames_data()
{
    // HARTFrameLayout reads a frame without preambles; columns give the result, delimiter kind,
    // long flag and byte count expected.
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<THART_FRAMERROR>("result");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("longFrame");
    QTest::addColumn<int>("byteCount");
    QTest::newRow("master short") << hex("02 83 00 00 81") << hferr_NONE << int(hfk_MasterToSlave) << false << 0;
    QTest::newRow("master long") << hex("82 97 EC 12 34 56 01 00 88") << hferr_NONE << int(hfk_MasterToSlave) << true
                                 << 0;
    QTest::newRow("slave short") << hex("06 83 00 02 00 00 87") << hferr_NONE << int(hfk_SlaveToMaster) << false << 2;
    // Delimiter 0x81 is a long burst frame with two data bytes.
    QTest::newRow("burst long") << hex("81 97 EC 12 34 56 01 02 00 00 89") << hferr_NONE << int(hfk_Burst) << true
                                << 2;
    // When the data falls short of the byte count, kind, long flag and byte count are still filled
    // in beside the length error.
    QTest::newRow("truncated") << hex("06 83 00 05 00 00") << hferr_LEN << int(hfk_SlaveToMaster) << false << 5;
    // The delimiter alone fixes kind and frame length even when the address is cut off.
    QTest::newRow("header only part") << hex("82 97 EC") << hferr_LEN << int(hfk_MasterToSlave) << true << 0;
    QTest::newRow("unknown") << hex("07 83 00 00") << hferr_SYNCH << int(hfk_Unknown) << false << 0;
    QTest::newRow("nothing") << QByteArray() << hferr_NOFRAME << int(hfk_Unknown) << false << 0;
}

void TestFrame::layoutOfFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(THART_FRAMERROR, result);
    QFETCH(int, kind);
    QFETCH(bool, longFrame);
    QFETCH(int, byteCount);
    THART_FrameLayout l;
    QCOMPARE(HARTFrameLayout(reinterpret_cast<const uint8_t *>(frame.constData()), int(frame.size()), l), result);
    QCOMPARE(int(l.Kind), kind);
    QCOMPARE(l.LongFrame, longFrame);
    QCOMPARE(l.ByteCount, byteCount);
    // Once the header is complete, data starts at 8 for long frames (delimiter, five address
    // bytes, command, byte count) and at 4 for short ones.
    if (l.HeaderComplete)
        QCOMPARE(l.DataPos, longFrame ? 8 : 4);
}

// Runs the tests without a GUI application; the moc include below is needed because the Q_OBJECT
// class is declared in this file.
QTEST_GUILESS_MAIN(TestFrame)
#include "tst_frame.moc"
