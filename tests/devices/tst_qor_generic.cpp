// SPDX-License-Identifier: GPL-3.0-or-later
// The maker's generic transmitter protocol: golden request frames for every builder (the BCD
// password cases among them), the answer handlers with full and short answers, the sensor
// table's slot bounds, the batches walked by the network's rules against an in-process model
// of such a transmitter, the log names and the masking of passwords.
#include "devicedata/identity.h"
#include "devices/hart_qor_generic.h"
#include "devices/qor_generic_slot.h"
#include "hart/hart_types.h"
#include "network/batch_walker.h"
#include "tables/vmt_holder.h"

#include <QTest>

#include <cstring>
#include <functional>
#include <map>

using namespace orvex;

namespace {

// Turns spaced hex text such as "12 34 01" into raw bytes, so expected frames can be written as
// they appear in a hex dump. Spaces are removed before decoding.
QByteArray hex(const char *text)
{
    QByteArray t(text);
    t.replace(' ', "");
    return QByteArray::fromHex(t);
}

// Appends the XOR of every byte as the closing check byte. Traced on the remote entry frame of
// goldenRequests: 82^97^20^12^34^56^82^03^12^34^01 gives E3, the last byte expected there. Callers
// add the FF preamble after this call, so those bytes never enter the XOR.
QByteArray withCheck(QByteArray frame)
{
    char x = 0;
    for (char c : frame)
        x ^= c;
    frame.append(x);
    return frame;
}

// Encodes a float as its four IEEE-754 bytes, most significant first, the order the expected
// frames use. For example, 2.0f becomes 40 00 00 00, 1.0f becomes 3F 80 00 00 and 3.5f becomes 40
// 60 00 00.
QByteArray f32(float v)
{
    uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    const char b[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    return QByteArray(b, 4);
}
// Keeps only the low eight bits of an int. w16 builds a two-byte big-endian word from two of
// these, so w16(0x0091) gives 00 91.
QByteArray b8(int v) { return QByteArray(1, char(v)); }
QByteArray w16(int v) { return b8(v >> 8) + b8(v & 0xFF); }

// A maker's transmitter, type 0x20, device id 0x123456.
struct Dev {
    // The device under test, given identity data so its builders have a long address to put into
    // frames. A bare THART_QorGeneric refuses to build, as nothingBuiltWithoutALongAddress checks.
    THART_QorGeneric dev;
    Dev()
    {
        TDevice d;
        d.DevFactID = 151;
        d.DevTypeID = 0x20;
        d.DevID = 0x123456;
        d.DevHARTType = 5;
        dev.SetDeviceIDData(d);
    }
    // The request the device is expected to build. It has five FF preamble bytes, then lead byte
    // 82 and the address 97 20 12 34 56. In that address 0x97 is 151, the factory id, followed by
    // type 0x20 and id 0x123456 from the constructor. Then come the command, the data byte count,
    // the data and the XOR check.
    static QByteArray Request(uint8_t cmd, const QByteArray &data)
    {
        QByteArray f = hex("82 97 20 12 34 56");
        f.append(char(cmd));
        f.append(char(data.size()));
        f.append(data);
        return QByteArray(5, char(0xFF)) + withCheck(f);
    }
    // Builds a device answer in the same layout, but with lead byte 86 and two bytes before the
    // data: the response code and a zero. Those two bytes are why the count is the data size plus
    // 2. The data passed in therefore starts at the error word.
    static QByteArray Answer(uint8_t cmd, const QByteArray &data, uint8_t code = 0)
    {
        QByteArray f = hex("86 97 20 12 34 56");
        f.append(char(cmd));
        f.append(char(data.size() + 2));
        f.append(char(code));
        f.append(char(0));
        f.append(data);
        return QByteArray(5, char(0xFF)) + withCheck(f);
    }
    // Hands a built answer to Process and returns its verdict. That is cerr_OK, or cerr_SLAVEERROR
    // when the answer is too short for its command.
    TComError Feed(uint8_t cmd, const QByteArray &data, uint8_t code = 0) { return dev.Process(Answer(cmd, data, code)); }
};

// The data of a request as sent: command and data bytes.
struct Sent {
    // Holds the command number and data bytes only, without address or check byte, so batch tests
    // compare what was asked rather than whole frames. The defaulted == lets QList<Sent> lists be
    // compared directly.
    int cmd;
    QByteArray data;
    bool operator==(const Sent &) const = default;
};

// A model of such a transmitter answering every maker command of the batches.
struct Model {
    // The status word sent in every answer. Tests set 0x2000 here so the device reports
    // calibration mode.
    uint16_t status = 0;
    // The pair count reported in 133 and 134 answers. With the default of five, the VMT read batch
    // asks for indexes 0 to 5, as vmtReadAsksForTheSizeThenEachPair checks.
    int vmtPairs = 5;
    // The total of sensor table items reported in every 150, 151 and 152 answer.
    int sensorItems = 3;
    // Every request the model has answered, in order. Batch tests compare this list against the
    // expected sequence.
    QList<Sent> heard;

    // A zero error word followed by the status word: the four bytes every answer below starts
    // with.
    QByteArray es() const { return w16(0) + w16(status); }
    // Builds the answer data for one request so that values read back are predictable. Parameter n
    // reads as n*10, so P40 gives 400. VMT pair n reads as input n*100 and output n. Writes echo
    // the bytes they were sent.
    QByteArray answer(int cmd, const QByteArray &d)
    {
        // The first request byte, the item or parameter index in most commands, is echoed in the
        // answers. An empty request counts as index 0.
        const int first = d.isEmpty() ? 0 : uint8_t(d.at(0));
        switch (cmd) {
        case 128: return es() + b8(49) + f32(1.5f) + b8(49) + f32(2.5f) + f32(25) + f32(8);
        case 129: return es() + b8(49) + f32(1.5f) + b8(49) + f32(2.5f) + b8(43) + f32(10) + f32(20);
        case 130:
        case 135:
        case 153: return es();
        case 131:
        // A 131 answer reports first*10. A 132 answer echoes the four float bytes that followed
        // the index in the request.
        case 132: return es() + b8(first) + b8(0) + b8(49) + (cmd == 132 ? d.mid(1, 4) : f32(first * 10.0f));
        case 133:
            return es() + b8(vmtPairs) + b8(first) + b8(49) + f32(first * 100.0f) + b8(43) + f32(first * 1.0f);
        case 134: return es() + b8(vmtPairs) + d.left(1) + b8(49) + d.mid(1, 4) + b8(43) + d.mid(5, 4);
        case 150: return es() + b8(sensorItems) + b8(first) + b8(49) + f32(first) + f32(first * 2.0f) + b8(32) + f32(0);
        // The echoed index has bit 7 cleared. A learning write sets that bit, so item 3 goes out
        // as 83.
        case 151: return es() + b8(sensorItems) + b8(first & 0x7F);
        case 152: return es() + b8(sensorItems);
        default: return {};
        }
    }
};

struct Loop {
    Dev d;
    Model m;

    // Performs one request and answer. It skips the FF preamble, then reads the command at offset
    // 6 and the count at offset 7, past the lead byte and the five address bytes. It logs what was
    // sent and feeds the model's answer back. It returns false when the device does not accept the
    // answer.
    bool Exchange()
    {
        const QByteArray out = d.dev.GetOutgoingFrame();
        int at = 0;
        while (at < out.size() && uint8_t(out.at(at)) == 0xFF)
            ++at;
        const int cmd = uint8_t(out.at(at + 6));
        const int count = uint8_t(out.at(at + 7));
        const QByteArray data = out.mid(at + 8, count);
        m.heard.append({cmd, data});
        return d.Feed(uint8_t(cmd), m.answer(cmd, data)) == cerr_OK;
    }

    // Walks the device's current batch once. At each query stop, the step's builder fills the
    // outgoing frame and Exchange answers it. The run fails if a builder refuses, an answer is
    // refused, or the walker stops anywhere but bws_End; that is how abandoned batches show up.
    bool Run()
    {
        const std::vector<TBatchListItem> steps = d.dev.BatchList();
        TBatchWalker walk(steps, TBatchWalker::bwm_Once);
        TBatchWalker::TWalkStop stop = walk.Start();
        while (stop == TBatchWalker::bws_Query) {
            if (!walk.Current().QueryFnc() || !Exchange())
                return false;
            stop = walk.Advance();
        }
        return stop == TBatchWalker::bws_End;
    }
    // Lists the command numbers heard so far, in order, for checks that ignore data bytes.
    QList<int> Commands() const
    {
        QList<int> c;
        for (const Sent &s : m.heard)
            c << s.cmd;
        return c;
    }
};

// One expected-request case: a label shown on failure, the builder calls, and the command and data
// bytes the resulting frame must carry.
struct Golden {
    const char *name;
    std::function<bool(THART_QorGeneric &)> build;
    int cmd;
    const char *data;
};

} // namespace

class TestQorGeneric : public QObject {
    Q_OBJECT

private slots:
    void goldenRequests();
    void nothingBuiltWithoutALongAddress();
    void passwordsAreFourDecimalDigits();
    void deviceVariables();
    void shortAnswersStoreNothing();
    void parameterAnswers();
    void passwordAnswerNeedsTheBytesItReads();
    void sensorTableSlotsAreBounded();
    void factoryResetState();
    void enterSuccessFollowsTheLock();
    void paramReadWithNoneCheckedSendsNothing();
    void paramWriteWithNoneCheckedIsAbandoned();
    void paramBatchesSendTheCheckedInOrder();
    void vmtReadAsksForTheSizeThenEachPair();
    void vmtWriteClosesAShortTable();
    void vmtWriteOfAFullTableHasNoClosingItem();
    void calibrationModeEnteredAndLeftByStatus();
    void measurementBatch();
    void logNames();
    void passwordsAreMasked();
    void networkRules();
};

void TestQorGeneric::goldenRequests()
{
    // Each case runs on a fresh Dev, so no password or table state carries over. Passwords go out
    // as two BCD bytes (1234 as 12 34, 7 as 00 07, 305 as 03 05), followed by a mode byte. The
    // modes are 01 enter, 00 exit, 02 cancel, 55 factory calibration and AA sensor calibration.
    const QList<Golden> cases{
        {"128", [](THART_QorGeneric &d) { return d.RdDevVar_Vol(); }, 128, ""},
        {"129", [](THART_QorGeneric &d) { return d.RdDevVar_Flow(); }, 129, ""},
        {"enter 1234", [](THART_QorGeneric &d) { return d.SetPassword(1234) && d.EnterRemote(); }, 130, "12 34 01"},
        {"enter 7", [](THART_QorGeneric &d) { return d.SetPassword(7) && d.EnterRemote(); }, 130, "00 07 01"},
        {"enter 9999", [](THART_QorGeneric &d) { return d.SetPassword(9999) && d.EnterRemote(); }, 130, "99 99 01"},
        {"enter 0", [](THART_QorGeneric &d) { return d.EnterRemote(); }, 130, "00 00 01"},
        {"exit", [](THART_QorGeneric &d) { return d.SetPassword(305) && d.ExitRemote(); }, 130, "03 05 00"},
        {"cancel", [](THART_QorGeneric &d) { return d.CancelRemote(); }, 130, "00 00 02"},
        {"factory calibration", [](THART_QorGeneric &d) { return d.EnterFactCalMode(); }, 130, "00 00 55"},
        {"sensor calibration", [](THART_QorGeneric &d) { return d.EnterSensCalMode(); }, 130, "00 00 AA"},
        {"read P05", [](THART_QorGeneric &d) { return d.RdParam(5); }, 131, "05"},
        {"write P12",
         [](THART_QorGeneric &d) {
             d.SetParam(12, 2.0f);
             return d.WrParam(12);
         },
         132, "0C 40 00 00 00"},
        {"22 mA", [](THART_QorGeneric &d) { return d.WrP12ErrorCurrent22mA(); }, 132, "0C 40 00 00 00"},
        {"table size", [](THART_QorGeneric &d) { return d.RdVMTPair(0); }, 133, "00"},
        {"pair 2",
         [](THART_QorGeneric &d) {
             // Pair 2 is the second added item, so the frame holds index 02, input 3.5 (40 60 00
             // 00) and output 10 (41 20 00 00).
             d.VMT_Table().AddNewItem(1, 2);
             d.VMT_Table().AddNewItem(3.5f, 10);
             return d.WrVMTPair(2);
         },
         134, "02 40 60 00 00 41 20 00 00"},
        {"load default", [](THART_QorGeneric &d) { return d.LdDefault(1); }, 135, "01"},
        {"new password 42", [](THART_QorGeneric &d) { return d.SetNewPassword(42) && d.WritePassword(); }, 139, "00 42"},
        {"sensor item 3", [](THART_QorGeneric &d) { return d.RdSensCalTableItem(3); }, 150, "03"},
        {"sensor write 3 learning",
         [](THART_QorGeneric &d) { return d.SetSensorCalibItem(3, 2.0f, 1.0f) && d.WrSensCalTableItem(3, true); }, 151,
         "83 3F 80 00 00 40 00 00 00"},
        // Item 8 sends its own slot, not slot 0's.
        {"sensor write 8",
         [](THART_QorGeneric &d) {
             // Slot 0 is filled with 9s first, so seeing 3F 80 00 00 shows item 8's own values
             // were read. Note that 1.0 goes out before 2.0, the reverse of the argument order.
             return d.SetSensorCalibItem(0, 9, 9) && d.SetSensorCalibItem(8, 2.0f, 1.0f) &&
                    d.WrSensCalTableItem(8, false);
         },
         151, "08 3F 80 00 00 40 00 00 00"},
        {"delete all", [](THART_QorGeneric &d) { return d.DelSensCalTableItem(255); }, 152, "FF"},
        {"clear sensor info", [](THART_QorGeneric &d) { return d.ClearSensorInfo(1); }, 153, "01"},
        {"factory reset", [](THART_QorGeneric &d) { return d.FactoryReset(0x1234, 2); }, 191, "12 34 02"},
    };
    for (const Golden &c : cases) {
        Dev d;
        QVERIFY2(c.build(d.dev), c.name);
        QCOMPARE(d.dev.GetOutgoingFrame().toHex(' '), Dev::Request(uint8_t(c.cmd), hex(c.data)).toHex(' '));
    }
    // The full frame of a remote entry with password 1234.
    Dev d;
    d.dev.SetPassword(1234);
    QVERIFY(d.dev.EnterRemote());
    // The full frame fixes the layout that the cases above compare through Dev::Request, check
    // byte E3 included.
    QCOMPARE(d.dev.GetOutgoingFrame().toHex(' ').toUpper(), QByteArray("FF FF FF FF FF 82 97 20 12 34 56 82 03 12 34 01 E3"));
}

void TestQorGeneric::nothingBuiltWithoutALongAddress()
{
    THART_QorGeneric dev;
    QVERIFY(!dev.RdDevVar_Vol());
    QVERIFY(!dev.EnterRemote());
    QVERIFY(!dev.RdParam(5));
    QVERIFY(!dev.FactoryReset(1, 1));
    // Without identity data every builder refuses: the frame is either empty or the long address
    // reports invalid.
    QVERIFY(dev.GetOutgoingFrame().isEmpty() || !dev.LongAddressIsValid());
    QCOMPARE(dev.GetClassName(), QStringLiteral("HART_QorGeneric"));
    QCOMPARE(dev.DeviceIdentData().FactoryID(), uint8_t(151));
}

void TestQorGeneric::passwordsAreFourDecimalDigits()
{
    Dev d;
    // Values of five digits are refused and leave the stored passwords unchanged, while 9999 is
    // accepted.
    QVERIFY(!d.dev.SetPassword(10000));
    QVERIFY(!d.dev.SetNewPassword(12345));
    QCOMPARE(d.dev.GetPassword(), uint16_t(0));
    QVERIFY(d.dev.SetNewPassword(9999));
    QCOMPARE(d.dev.GetNewPassword(), uint16_t(9999));
}

void TestQorGeneric::deviceVariables()
{
    Dev d;
    QVERIFY(d.dev.RdDevVar_Vol());
    // This answer carries error word 3, status 0x0091 (145), PV 1.5 in unit 49, level 2.5 in unit
    // 45, percent 25 and current 8. Its 22 bytes are exactly the minimum for 128.
    QCOMPARE(d.Feed(128, w16(3) + w16(0x0091) + b8(49) + f32(1.5f) + b8(45) + f32(2.5f) + f32(25) + f32(8)), cerr_OK);
    THART_QorGenericMeasBlock *m = d.dev.QorMeasBlock();
    QCOMPARE(m->PV(), 1.5f);
    QCOMPARE(m->LEV(), 2.5f);
    QCOMPARE(m->SV(), 2.5f); // the level is the secondary value too
    QCOMPARE(m->LEVUnitCode(), uint8_t(45));
    QCOMPARE(m->SVUnitCode(), uint8_t(45));
    QCOMPARE(m->LEVpercent(), 25.0f);
    QCOMPARE(m->Current(), 8.0f);
    QVERIFY(!m->PV_Valid()); // error bit 0: no input signal
    QCOMPARE(m->ModeState(), uint8_t(1));
    QCOMPARE(m->GetModeStateInStr(), QStringLiteral("Level"));
    QCOMPARE(m->GetShortModeStateInStr(), QStringLiteral("Lev"));
    QVERIFY(m->GetRelayState());
    QCOMPARE(m->GetRelayStateInStr(), QStringLiteral("Relay energised"));
    QCOMPARE(m->GetStatusStateInStr(), QStringLiteral("Error: 3, Status: 145"));

    QVERIFY(d.dev.RdDevVar_Flow());
    QCOMPARE(d.Feed(129, w16(0) + w16(0x0005) + b8(49) + f32(1) + b8(45) + f32(2) + b8(43) + f32(10) + f32(20)), cerr_OK);
    QVERIFY(m->PV_Valid());
    QCOMPARE(m->LEVpercent(), 25.0f); // unchanged by 129
    QCOMPARE(m->TOT1(), 10.0f);
    QCOMPARE(m->TOT2(), 20.0f);
    QCOMPARE(m->TOTUnitCode(), uint8_t(43));
    QCOMPARE(m->GetModeStateInStr(), QStringLiteral("Flow"));
}

void TestQorGeneric::shortAnswersStoreNothing()
{
    // Minimum answer lengths, counted from the error word. Command 128 needs 4 status bytes, unit
    // plus float for PV, unit plus float for level, then percent and current: 4+5+5+4+4 = 22.
    // Command 129 swaps percent for a totalizer unit byte plus two totals: 4+5+5+1+4+4 = 23.
    const QList<std::pair<int, int>> minimum{{128, 22}, {129, 23}, {130, 4},  {131, 11}, {132, 11}, {133, 16},
                                             {134, 16}, {135, 4},  {139, 6},  {150, 20}, {151, 6},  {152, 5},
                                             {153, 4},  {191, 5}};
    auto build = [](THART_QorGeneric &d, int cmd) {
        switch (cmd) {
        case 128: return d.RdDevVar_Vol();
        case 129: return d.RdDevVar_Flow();
        case 130: return d.EnterRemote();
        case 131: return d.RdParam(1);
        case 132: return d.WrParam(1);
        case 133: return d.RdVMTPair(0);
        case 134: return d.VMT_Table().AddNewItem(1, 1) && d.WrVMTPair(1);
        case 135: return d.LdDefault(0);
        case 139: return d.WritePassword();
        case 150: return d.RdSensCalTableItem(0);
        case 151: return d.WrSensCalTableItem(0, false);
        case 152: return d.DelSensCalTableItem(0);
        case 153: return d.ClearSensorInfo(0);
        default: return d.FactoryReset(1, 1);
        }
    };
    for (const auto &[cmd, n] : minimum) {
        Dev d;
        QVERIFY(build(d.dev, cmd));
        // An answer one byte short, filled with 0x11, must be refused with cerr_SLAVEERROR and
        // store nothing. The full length is then accepted, and the error word reads 0x1111 from
        // the first two fill bytes.
        QByteArray data(n - 1, char(0x11));
        QCOMPARE(d.Feed(uint8_t(cmd), data), cerr_SLAVEERROR);
        QCOMPARE(d.dev.ErrStat().error, uint16_t(0));
        QCOMPARE(d.dev.ErrStat().status, uint16_t(0));
        QCOMPARE(d.dev.GetParam(1).Value, 0.0f);
        QCOMPARE(d.Feed(uint8_t(cmd), data + b8(0x11)), cerr_OK);
        QCOMPARE(d.dev.ErrStat().error, uint16_t(0x1111));
    }
}

void TestQorGeneric::parameterAnswers()
{
    Dev d;
    QVERIFY(d.dev.RdParam(7));
    // After the error and status words come the echoed index 7, attribute 3, unit 49 and value
    // 12.5.
    QCOMPARE(d.Feed(131, w16(0) + w16(0) + b8(7) + b8(3) + b8(49) + f32(12.5f)), cerr_OK);
    THART_QorGenericParamItem p = d.dev.GetParam(7);
    QCOMPARE(p.Value, 12.5f);
    QCOMPARE(p.DimCode, uint8_t(49));
    QCOMPARE(p.Attrib, uint8_t(3));
    QCOMPARE(p.Dim, d.dev.GetDim(49));
    QVERIFY(!p.Status.isEmpty());

    // A short answer records its response code text only.
    d.dev.SetParamStatus(7, QStringLiteral("old"));
    QVERIFY(d.dev.RdParam(7));
    QCOMPARE(d.Feed(131, w16(0)), cerr_SLAVEERROR);
    QCOMPARE(d.dev.GetParam(7).Value, 12.5f);
    // The status text equals the first answer's because both answers carry response code 0. The
    // "old" text set above is overwritten even though the value is kept.
    QCOMPARE(d.dev.GetParam(7).Status, p.Status);

    // An echoed number of 100 or more changes nothing but is accepted.
    QVERIFY(d.dev.RdParam(7));
    QCOMPARE(d.Feed(131, w16(0) + w16(0) + b8(100) + b8(0) + b8(49) + f32(99)), cerr_OK);
    QCOMPARE(d.dev.GetParam(7).Value, 12.5f);
    QVERIFY(!d.dev.RdParam(100)); // past the table
}

void TestQorGeneric::passwordAnswerNeedsTheBytesItReads()
{
    Dev d;
    QVERIFY(d.dev.SetNewPassword(42));
    QVERIFY(d.dev.WritePassword());
    QCOMPARE(d.Feed(139, w16(0) + w16(0)), cerr_SLAVEERROR); // the pair lies in bytes 2 to 5
    QCOMPARE(d.dev.GetPassword(), uint16_t(0));
    // With 1 in the second word the stored password stays 0. With 0x40 in the third word the new
    // password 42 is adopted.
    QCOMPARE(d.Feed(139, w16(0) + w16(1) + w16(0)), cerr_OK);
    QCOMPARE(d.dev.GetPassword(), uint16_t(0)); // error word 1: refused
    QCOMPARE(d.Feed(139, w16(0) + w16(0) + w16(0x40)), cerr_OK);
    QCOMPARE(d.dev.GetPassword(), uint16_t(42));
}

void TestQorGeneric::sensorTableSlotsAreBounded()
{
    Dev d;
    // Every answer echoes index 12 and reports a total of 12, whichever item was asked for.
    const QByteArray answer = w16(0) + w16(0) + b8(12) + b8(12) + b8(49) + f32(1) + f32(2) + b8(32) + f32(3);
    for (uint8_t item : {uint8_t(10), uint8_t(11), uint8_t(200)}) {
        QVERIFY(d.dev.RdSensCalTableItem(item));
        QCOMPARE(d.Feed(150, answer), cerr_OK);
        QCOMPARE(d.dev.SensorTable().Total, uint8_t(12));
    }
    // Slot 10 holds the read output. Item 11 is refused for both setting and writing, even after
    // totals of 12 were reported.
    QCOMPARE(d.dev.GetSensorCalibItem(10).Output, 2.0f);
    QVERIFY(!d.dev.SetSensorCalibItem(11, 1, 1));
    QVERIFY(!d.dev.WrSensCalTableItem(11, false)); // no slot of its own: nothing sent
    QVERIFY(d.dev.WrSensCalTableItem(10, false));
    QCOMPARE(d.Feed(151, w16(0) + w16(0) + b8(11) + b8(10)), cerr_OK);
    QCOMPARE(d.dev.LastRDWRNewIndex(), uint8_t(10));
}

void TestQorGeneric::factoryResetState()
{
    Dev d;
    // 255 is the start value. It returns when a new reset request is built and stays after Init;
    // only an answer changes it.
    QCOMPARE(d.dev.GetFactoryResetState(), uint8_t(255));
    QVERIFY(d.dev.FactoryReset(1, 1));
    QCOMPARE(d.Feed(191, w16(0) + w16(0) + b8(2)), cerr_OK);
    QCOMPARE(d.dev.GetFactoryResetState(), uint8_t(2));
    QVERIFY(d.dev.FactoryReset(1, 1));
    QCOMPARE(d.dev.GetFactoryResetState(), uint8_t(255));
    d.dev.Init();
    QCOMPARE(d.dev.GetFactoryResetState(), uint8_t(255));
}

void TestQorGeneric::enterSuccessFollowsTheLock()
{
    Dev d;
    QList<bool> told;
    // Called once per 130 answer here: status 0x0010 reports true, while 0x0040 reports false and
    // leaves the device locked.
    d.dev.OnEnterSuccess = [&](THART_QorGeneric *, bool ok) { told << ok; };
    QVERIFY(d.dev.EnterRemote());
    QCOMPARE(d.Feed(130, w16(0) + w16(0x0010)), cerr_OK);
    QCOMPARE(d.Feed(130, w16(0) + w16(0x0040)), cerr_OK); // password present: locked
    QCOMPARE(told, (QList<bool>{true, false}));
    QVERIFY(d.dev.DeviceIsLocked());
}

void TestQorGeneric::paramReadWithNoneCheckedSendsNothing()
{
    Loop l;
    // With nothing checked, the read batch ends without a request, while the write batch in the
    // next test fails without even a remote entry.
    l.d.dev.PrepareParamReadBatch();
    QVERIFY(l.Run());
    QVERIFY(l.m.heard.isEmpty());
}

void TestQorGeneric::paramWriteWithNoneCheckedIsAbandoned()
{
    Loop l;
    l.d.dev.PrepareParamWriteBatch();
    QVERIFY(!l.Run());
    QVERIFY(l.m.heard.isEmpty());
}

void TestQorGeneric::paramBatchesSendTheCheckedInOrder()
{
    Loop l;
    // Parameters are checked in the order 40 then 5, yet read in ascending order. The model
    // answers P40 with 40*10 = 400.
    l.d.dev.SetParamChecked(40, true);
    l.d.dev.SetParamChecked(5, true);
    l.d.dev.PrepareParamReadBatch();
    QVERIFY(l.Run());
    QCOMPARE(l.m.heard, (QList<Sent>{{131, b8(5)}, {131, b8(40)}}));
    QCOMPARE(l.d.dev.GetParam(40).Value, 400.0f);

    l.m.heard.clear();
    l.d.dev.SetParam(5, 1.25f);
    // The writes are bracketed by remote entry (mode 01) and exit (mode 00) with password 0. P40
    // goes out with the 400 it just read.
    l.d.dev.PrepareParamWriteBatch();
    QVERIFY(l.Run());
    QCOMPARE(l.m.heard, (QList<Sent>{{130, hex("00 00 01")}, {132, b8(5) + f32(1.25f)}, {132, b8(40) + f32(400)},
                                     {130, hex("00 00 00")}}));
}

void TestQorGeneric::vmtReadAsksForTheSizeThenEachPair()
{
    Loop l;
    l.d.dev.PrepareVMTReadBatch();
    QVERIFY(l.Run());
    // The sequence is entry, the size request on index 0, pairs 1 to 5 as reported by the model's
    // five pairs, then exit.
    QCOMPARE(l.Commands(), (QList<int>{130, 133, 133, 133, 133, 133, 133, 130}));
    QList<int> items;
    for (const Sent &s : l.m.heard)
        if (s.cmd == 133)
            items << uint8_t(s.data.at(0));
    QCOMPARE(items, (QList<int>{0, 1, 2, 3, 4, 5}));
    const TVMTHolder &t = l.d.dev.VMT_Table();
    QCOMPARE(t.TableSize(), 5);
    for (int i = 0; i < 5; ++i) {
        QVERIFY(t.Items(i)->ValueOkValid());
        QCOMPARE(t.Items(i)->InputValue(), (i + 1) * 100.0f);
    }
    QVERIFY(t.Valid());
}

void TestQorGeneric::vmtWriteClosesAShortTable()
{
    Loop l;
    TVMTHolder &t = l.d.dev.VMT_Table();
    t.AddNewItem(1, 10);
    t.Add(); // an empty item is removed before writing
    t.AddNewItem(2, 20);
    t.AddNewItem(3, 30);
    l.m.vmtPairs = 3;
    l.d.dev.PrepareVMTWriteBatch();
    QVERIFY(l.Run());
    // The three real pairs are followed by a closing pair 4 of zeros. The table itself stays at
    // three items.
    QCOMPARE(l.m.heard, (QList<Sent>{{130, hex("00 00 01")},
                                     {134, b8(1) + f32(1) + f32(10)},
                                     {134, b8(2) + f32(2) + f32(20)},
                                     {134, b8(3) + f32(3) + f32(30)},
                                     {134, b8(4) + f32(0) + f32(0)},
                                     {130, hex("00 00 00")}}));
    QCOMPARE(t.TableSize(), 3);
}

void TestQorGeneric::vmtWriteOfAFullTableHasNoClosingItem()
{
    Loop l;
    TVMTHolder &t = l.d.dev.VMT_Table();
    for (int i = 1; i <= 32; ++i)
        t.AddNewItem(float(i), float(i));
    l.m.vmtPairs = 32;
    l.d.dev.PrepareVMTWriteBatch();
    QVERIFY(l.Run());
    // heard[0] is the entry and heard[1] to heard[32] are the pairs, so heard[32] carries index 32
    // and the exit follows directly.
    QCOMPARE(l.Commands().count(134), 32);
    QCOMPARE(uint8_t(l.m.heard.at(32).data.at(0)), uint8_t(32));
    QCOMPARE(l.Commands().last(), 130);

    // An empty table is abandoned.
    Loop e;
    e.d.dev.PrepareVMTWriteBatch();
    QVERIFY(!e.Run());
    QVERIFY(e.m.heard.isEmpty());
}

void TestQorGeneric::calibrationModeEnteredAndLeftByStatus()
{
    Loop l;
    // Slot 0 is given a value and the model reports two items. The read batch then asks with 150
    // twice.
    l.d.dev.SetSensorCalibItem(0, 1, 2);
    l.m.sensorItems = 2;
    // Total known from a read.
    l.d.dev.PrepareCalTableReadBatch();
    QVERIFY(l.Run());
    QCOMPARE(l.Commands(), (QList<int>{150, 150}));

    l.m.heard.clear();
    l.d.dev.SetSensorCalibAutoExitOn(true);
    l.d.dev.PrepareCalTableWriteBatch();
    QVERIFY(l.Run());
    // The entry uses mode 55, the factory calibration entry. Auto exit adds the closing 130.
    QCOMPARE(l.Commands(), (QList<int>{130, 151, 151, 130}));
    QCOMPARE(l.m.heard.first().data, hex("00 00 55"));

    // Already in calibration mode (status bit 13): not entered again; no exit without auto exit.
    l.m.status = 0x2000;
    QVERIFY(l.d.dev.RdDevVar_Vol());
    // A 128 answer with status 0x2000 makes the device report calibration mode. That is why the
    // delete batch below sends only 152.
    QCOMPARE(l.d.Feed(128, l.m.answer(128, {})), cerr_OK);
    QVERIFY(l.d.dev.DeviceIsCalMode());
    l.m.heard.clear();
    l.d.dev.SetSensorCalibAutoExitOn(false);
    l.d.dev.PrepareCalTableOneItemDelBatch(1);
    QVERIFY(l.Run());
    QCOMPARE(l.m.heard, (QList<Sent>{{152, b8(1)}}));
}

void TestQorGeneric::measurementBatch()
{
    Dev d;
    d.dev.PrepareMeasBatch();
    // The measurement batch has five steps. The start-info part adds none, and the status part's
    // first query builds a 128 request.
    QCOMPARE(int(d.dev.BatchList().size()), 5);
    d.dev.ClearBatchList();
    d.dev.AddBatchTo_StartInfoBatch();
    QVERIFY(d.dev.BatchList().empty());
    d.dev.AddBatchTo_GetDeviceStatusBatch();
    QVERIFY(d.dev.BatchList().at(0).QueryFnc());
    // Byte 11 is the command: five preamble bytes, the lead byte and five address bytes come
    // before it.
    QCOMPARE(uint8_t(d.dev.GetOutgoingFrame().at(11)), uint8_t(128));
}

void TestQorGeneric::logNames()
{
    Dev d;
    QVERIFY(d.dev.EnterSensCalMode());
    // The name of 130 follows the last builder. After a sensor calibration entry, exit names
    // leaving calibration mode; after a plain entry, leaving programming mode.
    QCOMPARE(d.dev.GetCommandNameStr(130), QStringLiteral("Enter remote calibration mode..."));
    QVERIFY(d.dev.ExitRemote());
    QCOMPARE(d.dev.GetCommandNameStr(130), QStringLiteral("Exit remote calibration mode..."));
    QVERIFY(d.dev.EnterRemote());
    QVERIFY(d.dev.ExitRemote());
    QCOMPARE(d.dev.GetCommandNameStr(130), QStringLiteral("Exit remote programming mode..."));
    QVERIFY(d.dev.RdParam(5));
    QCOMPARE(d.dev.GetCommandNameStr(131), QStringLiteral("Read Parameter (P05)"));
    QVERIFY(d.dev.RdVMTPair(0));
    QCOMPARE(d.dev.GetCommandNameStr(133), QStringLiteral("Read single data pair from VM table, read table size..."));
    d.dev.VMT_Table().AddNewItem(1, 1);
    QVERIFY(d.dev.WrVMTPair(1));
    QCOMPARE(d.dev.GetCommandNameStr(134), QStringLiteral("Write single data pair to VM table (01/01)"));
    QCOMPARE(d.dev.GetCommandNameStr(191), QStringLiteral("Perform a Factory Reset"));
}

void TestQorGeneric::passwordsAreMasked()
{
    Dev d;
    d.dev.SetPassword(1234);
    QVERIFY(d.dev.EnterRemote());
    // The secret range marks where the BCD password, here 12 34, sits in the outgoing frame. Reset
    // and password write are flagged too, while a parameter read carries no range.
    const THART_SecretBytes s = d.dev.OutgoingSecretBytes();
    QCOMPARE(s.Cmd, uint16_t(130));
    QCOMPARE(int(s.Request.size()), 1);
    const QByteArray frame = d.dev.GetOutgoingFrame();
    QCOMPARE(frame.mid(s.Request[0].First, s.Request[0].Count), hex("12 34"));
    QVERIFY(d.dev.FactoryReset(0x4321, 1));
    QCOMPARE(d.dev.OutgoingSecretBytes().Cmd, uint16_t(191));
    QVERIFY(d.dev.SetNewPassword(42) && d.dev.WritePassword());
    QCOMPARE(d.dev.OutgoingSecretBytes().Cmd, uint16_t(139));
    QVERIFY(d.dev.RdParam(3));
    QVERIFY(d.dev.OutgoingSecretBytes().IsEmpty());
}

// What the network asks of the slot: the manual menu (status bit 3) locks remote work; a
// remote mode still entered (bit 4) after a failed batch is cancelled with mode 2, except
// after a factory calibration entry (mode 85).
void TestQorGeneric::networkRules()
{
    const TQorGenericSlotPolicy &policy = TQorGenericSlotPolicy::Instance();
    Dev d;
    QVERIFY(d.dev.EnterRemote());
    // After an entry answered with status 0x0010, no manual menu is active and a cancel is needed;
    // the cancel builds mode 02.
    QCOMPARE(d.Feed(130, w16(0) + w16(0x0010)), cerr_OK);
    QVERIFY(!policy.ManualMenuActive(d.dev));
    QVERIFY(policy.RemoteModeCancelNeeded(d.dev));
    QVERIFY(policy.BuildRemoteModeCancel(d.dev));
    QCOMPARE(d.dev.GetOutgoingFrame().toHex(' '), Dev::Request(130, hex("00 00 02")).toHex(' '));

    QVERIFY(d.dev.EnterFactCalMode());
    // After a factory calibration entry answered with status 0x2010, no cancel is asked for.
    QCOMPARE(d.Feed(130, w16(0) + w16(0x2010)), cerr_OK);
    QVERIFY(!policy.RemoteModeCancelNeeded(d.dev));

    QVERIFY(d.dev.RdDevVar_Vol());
    // A measurement answer with status 0x0008 marks the manual menu as active.
    QCOMPARE(d.Feed(128, w16(0) + w16(0x0008) + QByteArray(18, 0)), cerr_OK);
    QVERIFY(policy.ManualMenuActive(d.dev));

    d.dev.SetParamChecked(3, true);
    d.dev.SetParamChecked(9, true);
    QCOMPARE(policy.SelectedParameterCount(d.dev), 2);

    // Another maker's device object is none of this slot's business.
    THART_Generic plain;
    QVERIFY(!policy.ManualMenuActive(plain));
    QVERIFY(!policy.RemoteModeCancelNeeded(plain));
    // Type 0x20 fits, while 236 with the other fields equal does not.
    QVERIFY(TDev_HartQorGeneric::Fits(TDevice{true, 0, 1, 151, 0x20, 5}));
    QVERIFY(!TDev_HartQorGeneric::Fits(TDevice{true, 0, 1, 151, 236, 5}));
}

QTEST_GUILESS_MAIN(TestQorGeneric)
#include "tst_qor_generic.moc"
