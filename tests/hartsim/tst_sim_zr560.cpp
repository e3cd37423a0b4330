// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated ZR560's maker commands on the wire: every command answered from one
// device state, writes read back, limits refused with HART response codes, write
// protection by the customer password, the service code, a table of 20 points, the
// searches and resets, the level status bits, the echo curve with its level echo at the
// level's distance (drawn by the program's own echo curve holder), and the device
// options that put faults into the answers.
#include "devices/echo_curve.h"
#include "devices/echo_curve_geometry.h"
#include "devices/hart_qor_zr560.h"
#include "hart/hart_codec.h"
#include "devices/zr560_meas_block.h"
#include "params/builtin_param_lists.h"
#include "params/param_holder.h"
#include "params/param_item.h"
#include "tables/vmt_holder.h"
#include "sim/sim_bus.h"
#include "sim/sim_options.h"
#include "sim/sim_transmitter.h"
#include "sim/sim_zr560.h"
#include "sim_rig.h"

#include <QtTest>

#include <cmath>
#include <cstring>

using namespace hartsim;

namespace {

// Encodes a float as its four IEEE bytes, most significant first, by copying the bit pattern into
// an integer and taking bytes at shifts 24, 16, 8 and 0. For example 1.0f, bits 0x3F800000, gives
// 3F 80 00 00. Requests and expected answers are built with it, so comparisons are byte for byte.
QByteArray f32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    QByteArray b;
    for (int s = 24; s >= 0; s -= 8)
        b.append(char(bits >> s));
    return b;
}

// One byte holding the low eight bits of v; larger values wrap.
QByteArray b8(int v) { return QByteArray(1, char(v)); }
// Two bytes, high then low: 5826 is 0x16C2 and gives 16 C2.
QByteArray w16(int v) { return b8(v >> 8) + b8(v); }
// The code that service-level commands carry, first or after a transaction byte for 175 and 179.
// serviceCode shows that 5826 is the code a device without options accepts.
const QByteArray kService = w16(5826);

// Reads the four bytes at offset i as a float through SwapFloat, which the tests use as the
// counterpart of f32. Offset 1 is the first float after a selection byte and offset 5 the second.
// The caller has to leave four bytes at i.
float floatAt(const QByteArray &d, int i) { return orvex::SwapFloat(reinterpret_cast<const uint8_t *>(d.constData()) + i); }

// One reply as send takes it apart. heard stays false when no frame of the expected shape came
// back, and the other fields then keep their zeros.
struct Answer {
    bool heard = false;
    // The response code, the first of the two status bytes; 0 is success.
    uint8_t rc = 0;
    // The second status byte, the device status, whose bit 0x10 levelStatusBits reads as more
    // status available.
    uint8_t status = 0;
    // The data after the two status bytes, count minus two bytes long.
    QByteArray data;
};

// One simulated ZR560 on a bus, its clock in the test's hands.
struct Zr {
    SimBus bus;
    // The device the bus added; its unique address is where requests go, and its identity is
    // checked after writes.
    SimDevice *dev = nullptr;
    std::shared_ptr<SimTransmitter> t;
    std::shared_ptr<SimZr560> z;
    // The simulated time in milliseconds that the transmitter reads through Clock. Tests move the
    // level and finish searches by advancing it instead of waiting.
    qint64 now = 0;

    // Builds the bus with one ZR560 whose device id is 0x123456. The options are the same as those
    // after the colon of a device spec: password, service and specialist codes, probe, seed and
    // the busy, refuse and cut answers.
    explicit Zr(const QStringList &options = {})
    {
        SimIdentity id = SimDevice::Zr560(0, 0x123456);
        id.modelOptions = options;
        dev = &bus.AddDevice(id);
        t = SimTransmitter::Attach(*dev);
        // The clock captures this object, so a Zr has to stay where it was built while its
        // transmitter runs. Tests keep it on the stack and never copy it.
        t->Clock = [this] { return now; };
        // The ZR560 part behind the maker handlers, for checks of state the wire does not show. Of
        // gives null for a device of another model.
        z = SimZr560::Of(*dev);
    }

    // Sends one long-frame request to the device's unique address and parses what was transmitted
    // during that single Feed. The collector is removed afterwards so no later transmission writes
    // into the local buffer.
    Answer send(uint8_t command, const QByteArray &data = {})
    {
        QByteArray out;
        bus.OnTransmit = [&](const SimTransmission &tx) { out += tx.All(); };
        bus.Feed(LongRequest(dev->UniqueAddress(), command, data));
        bus.OnTransmit = nullptr;
        Answer a;
        // Five preambles, delimiter, five address bytes, command, count, rc, status.
        if (out.size() < 5 + 1 + 5 + 2 + 2 + 1)
            return a;
        // With five preambles, the delimiter sits at 5, the address at 6 to 10, the command at 11
        // and the byte count at 12. The count covers the two status bytes and the data.
        const int count = uint8_t(out.at(12));
        // A whole frame is 13 header bytes, count bytes and one last byte. For count 7 that is 21
        // bytes with 5 data bytes. A reply for another command is not taken as heard.
        if (out.size() != 13 + count + 1 || uint8_t(out.at(11)) != command)
            return a;
        a.heard = true;
        a.rc = uint8_t(out.at(13));
        a.status = uint8_t(out.at(14));
        // The data starts after rc at 13 and the status at 14.
        a.data = out.mid(15, count - 2);
        return a;
    }
    // Only the response code, for tests of refusals where the answer's data does not matter.
    uint8_t rc(uint8_t command, const QByteArray &data = {}) { return send(command, data).rc; }
    // The answer's data when the response code is 0, else empty.
    QByteArray data(uint8_t command, const QByteArray &data = {})
    {
        const Answer a = send(command, data);
        // Returning empty on a refusal makes a comparison with expected bytes fail visibly,
        // instead of matching against whatever a refused answer carries.
        return a.rc == 0 ? a.data : QByteArray();
    }
    // Command 53 with variable 0 and a unit code; tests use it to set the unit of the lengths of
    // 134, 151 and 174 (48 cm, 49 mm). On failure QCOMPARE returns from this helper and records
    // the failure on the running test.
    void setUnit(uint8_t unit) { QCOMPARE(rc(53, b8(0) + b8(unit)), uint8_t(0)); }
    // Byte 6 of command 48's data holds the level bits. levelStatusBits shows 0x01 for a full
    // tank, 0x02 for empty, 0x04 for a lost level and 0x80 as a bit set from outside.
    uint8_t levelBits() { return uint8_t(data(48).at(6)); }
};

// The program's ZR560 device object with its own parameter list, talking to a simulated
// ZR560 through its own builders and answer handlers.
struct Program {
    // The parameter list, loaded from the built-in ZR560 list, that the device object reads from
    // and writes into; P and set address it by parameter number.
    orvex::TParameterHolder list;
    orvex::THART_QorZR560 dev;
    // The simulated device this object talks to; a Program has to go before its Zr.
    Zr &zr;

    // Loads the list, with qFatal ending the run on failure because every program-side test needs
    // it. It then hands the list to the device object and gives the object an identity whose DevID
    // matches the 0x123456 the Zr was built with.
    explicit Program(Zr &z) : zr(z)
    {
        QString error;
        if (!orvex::LoadBuiltInParameterList(list.Parameters(), QString::fromLatin1(orvex::kZR560ParameterListName),
                                             &error))
            qFatal("The built-in ZR560 list does not load: %s", qPrintable(error));
        dev.SetParameterData(&list);
        orvex::TDevice id{};
        id.DevFactID = 151;
        id.DevTypeID = 236;
        id.DevID = 0x123456;
        id.DevHARTType = 5;
        dev.SetDeviceIDData(id);
    }
    // One exchange. build prepares the device object's outgoing frame, and false from it becomes
    // cerr_WRONGCMD with nothing sent. The frame is fed to the bus and the answer gathered during
    // that Feed; no answer at all becomes cerr_TIMEDOUT. Otherwise Process parses the answer and
    // its result is returned; for a refused write, rangeFollowsOutputMode sees cerr_FRAMEERROR.
    orvex::TComError run(const std::function<bool()> &build)
    {
        if (!build())
            return orvex::cerr_WRONGCMD;
        QByteArray out;
        zr.bus.OnTransmit = [&](const SimTransmission &tx) { out += tx.All(); };
        zr.bus.Feed(dev.GetOutgoingFrame());
        zr.bus.OnTransmit = nullptr;
        return out.isEmpty() ? orvex::cerr_TIMEDOUT : dev.Process(out);
    }
    // The command response code the device object kept from the last answer, which tells which
    // refusal lay behind an error.
    uint8_t refusal() const { return dev.LastResponseCodes().ResponsesCMD; }
    // Parameter n as a float; v starts at 0, which is what a test sees when GetPValue leaves it
    // untouched.
    float P(int n) const
    {
        float v = 0;
        list.Parameters().GetPValue(n, v);
        return v;
    }
    // The unit code the parameter item holds, which the program sets from the device's answers.
    uint8_t unitOf(int n) const { return list.Parameters().GetItemByPID(n)->ValueUnitDimCode(); }
    void set(int n, float v) { list.Parameters().SetPValue(n, v); }
    // The device's length and volume units, as the program's unit writes send them.
    orvex::TComError setLengthUnit(uint8_t code)
    {
        // Both length variables get the same code, level first and then distance. The distance
        // write runs only after the level write succeeded, so the first error is the one returned.
        dev.SetUnitsCode_Hossz(code);
        const orvex::TComError e = run([this] { return dev.WrTransmitterVarUnits_Level(); });
        return e != orvex::cerr_OK ? e : run([this] { return dev.WrTransmitterVarUnits_Distance(); });
    }
    orvex::TComError setVolumeUnit(uint8_t code)
    {
        // As for lengths: volume first, then ullage volume only after the first succeeded.
        dev.SetUnitsCode_Terfogat(code);
        const orvex::TComError e = run([this] { return dev.WrTransmitterVarUnits_Volume(); });
        return e != orvex::cerr_OK ? e : run([this] { return dev.WrTransmitterVarUnits_UllageVolume(); });
    }
    // Parameter 11 holds the output mode, which reaches the device through the object's WrParam.
    orvex::TComError setOutputMode(int mode)
    {
        set(11, float(mode));
        return run([this] { return dev.WrParam(); });
    }
};

// Relative closeness of two values told in different units (single precision on the wire).
bool near(double a, double b) { return std::fabs(a - b) <= 2e-6 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

// Compares through near. The allowed difference is 2e-6 of the larger magnitude and never less
// than 2e-6, so for 39.37 ft it is about 7.9e-5. Nine significant digits in the message are enough
// to tell apart two floats that differ.
#define QVERIFY_NEAR(a, b)                                                                                           \
    QVERIFY2(near(double(a), double(b)), qPrintable(QStringLiteral("%1 is not %2").arg(double(a), 0, 'g', 9).arg(double(b), 0, 'g', 9)))

} // namespace

// Each test builds its own Zr, and a Program where needed, so nothing carries over between tests.
// Each _data function gives QtTest the rows its test runs once per row.
class TestSimZr560 : public QObject {
    Q_OBJECT
private slots:
    void everyCommandAnswered_data();
    void everyCommandAnswered();
    void unknownMakerCommands();
    void writeThenReadBack_data();
    void writeThenReadBack();
    void lengthsInTheDeviceUnit();
    void lengthUnits_data();
    void lengthUnits();
    void optionalUnitFactorChanges();
    void volumeUnits_data();
    void volumeUnits();
    void unitsOfTheOtherKindRefused_data();
    void unitsOfTheOtherKindRefused();
    void rangeFollowsOutputMode_data();
    void rangeFollowsOutputMode();
    void limitsRefused_data();
    void limitsRefused();
    void writeProtection();
    void passwordOption();
    void serviceCode_data();
    void serviceCode();
    void specialistPassword();
    void tableOfTwentyPoints();
    void deviceObjectKeepsATablePoint();
    void identification();
    void echoCurveFollowsLevel_data();
    void echoCurveFollowsLevel();
    void echoCurveRepeatable();
    void echoCurveGainAndBlocks();
    void windows();
    void levelStatusBits();
    void statusHistories();
    void probeLengthSearch();
    void offsetSearch();
    void resets();
    void inputDistanceAndGains();
    void faultOptions_data();
    void faultOptions();
    void optionParsing_data();
    void optionParsing();
};

// Each row holds a command, the shortest request it accepts, and the size of the data it answers,
// which is the count minus the two status bytes. Service-level commands take kService first, or
// after a transaction byte for 175 and 179.
void TestSimZr560::everyCommandAnswered_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("size");
    QTest::newRow("132") << 132 << QByteArray() << 5;
    QTest::newRow("133") << 133 << QByteArray::fromHex("010102") << 3;
    QTest::newRow("134") << 134 << b8(0) << 9;
    // Pair 3 with a threshold of 500 and a distance of 1000.
    QTest::newRow("135") << 135 << b8(3) + f32(500) + f32(1000) << 9;
    QTest::newRow("137") << 137 << b8(0) << 9;
    QTest::newRow("140") << 140 << b8(0) << 9;
    QTest::newRow("141") << 141 << b8(0) + f32(1) + f32(2) << 9;
    QTest::newRow("142") << 142 << QByteArray() << 1;
    QTest::newRow("143") << 143 << b8(1) << 1;
    QTest::newRow("148") << 148 << QByteArray() << 5;
    QTest::newRow("151") << 151 << f32(7) << 4;
    QTest::newRow("156") << 156 << QByteArray() << 12;
    QTest::newRow("159") << 159 << w16(1234) << 3;
    QTest::newRow("160") << 160 << b8(2) << 12;
    // Transaction 0 of 161 behind the service code, with an 11-byte text.
    QTest::newRow("161") << 161 << kService + b8(0) + QByteArray("FR123456789") << 12;
    QTest::newRow("162") << 162 << QByteArray() << 5;
    QTest::newRow("163") << 163 << kService + QByteArray::fromHex("018001") << 4;
    QTest::newRow("164") << 164 << b8(3) << 9;
    QTest::newRow("165") << 165 << kService + b8(4) + f32(2) + f32(15) << 9;
    QTest::newRow("171") << 171 << kService + b8(1) << 1;
    QTest::newRow("174") << 174 << b8(0) << 5;
    QTest::newRow("175") << 175 << b8(0) + kService << 5;
    // The answer repeats the three request bytes and adds 20 curve points: 23 bytes.
    QTest::newRow("176") << 176 << QByteArray::fromHex("000009") << 23;
    QTest::newRow("177") << 177 << b8(1) << 1;
    QTest::newRow("179") << 179 << b8(2) + kService << 17;
    QTest::newRow("180") << 180 << kService << 24;
    QTest::newRow("182") << 182 << kService << 24;
    // Transaction 0 with gain byte 4 gives the 15-byte header; its last byte is the block count.
    QTest::newRow("184 header") << 184 << QByteArray::fromHex("0004") << 15;
    // Transaction 1 for block 1: the two request bytes come back before 20 points, 22 bytes.
    QTest::newRow("184 block") << 184 << QByteArray::fromHex("0101") << 22;
}

void TestSimZr560::everyCommandAnswered()
{
    QFETCH(int, command);
    QFETCH(QByteArray, request);
    QFETCH(int, size);
    Zr zr;
    QVERIFY(zr.z);
    // The row's request has to be accepted as it is, with rc 0 and exactly the row's data size.
    // The same command with no data at all then has to be refused with 5, too few data bytes.
    const Answer a = zr.send(uint8_t(command), request);
    QVERIFY(a.heard);
    QCOMPARE(int(a.rc), 0);
    QCOMPARE(int(a.data.size()), size);
    // Echoed selections come first where the request had one.
    if (command == 134 || command == 164 || command == 140 || command == 160)
        QCOMPARE(a.data.at(0), request.at(0));
    // Every request too short for its command: too few data bytes.
    if (!request.isEmpty())
        QCOMPARE(int(zr.rc(uint8_t(command), QByteArray())), 5);
}

void TestSimZr560::unknownMakerCommands()
{
    Zr zr;
    // The gaps between the implemented maker commands answer 64, HART's command not implemented,
    // and carry no data.
    for (int c : {136, 138, 139, 144, 150, 152, 157, 166, 170, 178, 181, 183, 185})
        QCOMPARE(int(zr.rc(uint8_t(c))), 64);
    // A device of another maker has no maker commands at all.
    SimBus bus;
    // A generic device gets no ZR560 part from Of and no handler for 184, so the maker commands
    // stay with the ZR560 model.
    SimDevice &other = bus.AddDevice(SimDevice::Generic(3));
    SimTransmitter::Attach(other);
    QVERIFY(!SimZr560::Of(other));
    QVERIFY(!other.HasHandler(184));
}

// Each row writes with one command and reads with another. Only the first expected.size() bytes of
// the read are compared, so a row lists just the part that has to come back; for pair 3 that is
// the threshold alone.
void TestSimZr560::writeThenReadBack_data()
{
    QTest::addColumn<int>("write");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("read");
    QTest::addColumn<QByteArray>("readRequest");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("133 settings") << 133 << QByteArray::fromHex("030164") << 132 << QByteArray()
                                  << QByteArray::fromHex("030164");
    QTest::newRow("135 pair 0") << 135 << b8(0) + f32(9.5f) + f32(9.0f) << 134 << b8(0)
                                << b8(0) + f32(9.5f) + f32(9.0f);
    // Pair 1 holds a four-byte text and a factor; lengthUnits writes the optional unit's name and
    // its millimetres per unit through it.
    QTest::newRow("135 pair 1") << 135 << b8(1) + QByteArray("hl\0\0", 4) + f32(1000) << 134 << b8(1)
                                << b8(1) + QByteArray("hl\0\0", 4) + f32(1000);
    QTest::newRow("135 pair 2") << 135 << b8(2) + f32(0.5f) + f32(0.25f) << 134 << b8(2)
                                << b8(2) + f32(0.5f) + f32(0.25f);
    QTest::newRow("135 pair 3") << 135 << b8(3) + f32(750) + f32(2500) << 134 << b8(3)
                                << b8(3) + f32(750);
    // Command 140 answers the input, the output and then the point's index byte, unlike 134, where
    // the selection comes first.
    QTest::newRow("141 point") << 141 << b8(4) + f32(1.5f) + f32(3.25f) << 140 << b8(4)
                               << f32(1.5f) + f32(3.25f) + b8(4);
    QTest::newRow("143 size") << 143 << b8(7) << 142 << QByteArray() << b8(7);
    QTest::newRow("161 French number") << 161 << kService + b8(0) + QByteArray("F12345678\0\0", 11) << 160 << b8(0)
                                       << b8(0) + QByteArray("F12345678\0\0", 11);
    QTest::newRow("161 German number") << 161 << kService + b8(1) + QByteArray("G1234567890", 11) << 160 << b8(1)
                                       << b8(1) + QByteArray("G1234567890", 11);
    // Text written with transaction 2 is read back with transaction 4; transaction 2 of 160
    // answers the firmware text instead (see identification).
    QTest::newRow("161 nomenclature") << 161 << kService + b8(2) + QByteArray("XY") << 160 << b8(4)
                                      << b8(4) + QByteArray("XY");
    // Three bytes of serial number, read back behind transaction byte 3.
    QTest::newRow("161 serial") << 161 << kService + b8(3) + QByteArray::fromHex("0A0B0C") << 160 << b8(3)
                                << QByteArray::fromHex("030A0B0C");
    // The read answers its own fixed layout around the three written bytes, not a copy of the
    // request.
    QTest::newRow("163 service items") << 163 << kService + QByteArray::fromHex("034002") << 162 << QByteArray()
                                       << QByteArray::fromHex("0300400273");
    QTest::newRow("165 pair 2") << 165 << kService + b8(2) + f32(250) + f32(300) << 164 << b8(2)
                                << b8(2) + f32(250) + f32(300);
    QTest::newRow("165 pair 3") << 165 << kService + b8(3) + f32(2) + f32(0.5f) << 164 << b8(3)
                                << b8(3) + f32(2) + f32(0.5f);
    QTest::newRow("165 pair 4") << 165 << kService + b8(4) + f32(2.5f) + f32(20) << 164 << b8(4)
                                << b8(4) + f32(2.5f) + f32(20);
    // Transaction 2 of 174 stores the given length as the probe length, so pair 0 then reads tank
    // 12 and probe 10.5.
    QTest::newRow("174 save") << 174 << b8(2) + f32(10.5f) << 134 << b8(0) << b8(0) + f32(12) + f32(10.5f);
}

void TestSimZr560::writeThenReadBack()
{
    QFETCH(int, write);
    QFETCH(QByteArray, request);
    QFETCH(int, read);
    QFETCH(QByteArray, readRequest);
    QFETCH(QByteArray, expected);
    Zr zr; // lengths in metres, the transmitter's unit
    const Answer w = zr.send(uint8_t(write), request);
    // The write has to succeed before its effect is read.
    QCOMPARE(int(w.rc), 0);
    const QByteArray back = zr.data(uint8_t(read), readRequest);
    // Compared as hex so that a failure prints the bytes.
    QCOMPARE(back.left(expected.size()).toHex(), expected.toHex());
}

void TestSimZr560::lengthsInTheDeviceUnit()
{
    Zr zr;
    // The defaults in metres: tank 12 m, probe 11.5 m.
    QCOMPARE(zr.data(134, b8(0)).toHex(), (b8(0) + f32(12) + f32(11.5f)).toHex());
    zr.setUnit(49); // millimetres
    // After millimetres are chosen, the same lengths read 12000 and 11500, and pair 2's 0.4 m and
    // 0.3 m read 400 and 300.
    QCOMPARE(zr.data(134, b8(0)).toHex(), (b8(0) + f32(12000) + f32(11500)).toHex());
    QCOMPARE(zr.data(134, b8(2)).toHex(), (b8(2) + f32(400) + f32(300)).toHex());
    zr.setUnit(48);
    // In centimetres, 1000 and 900 are kept as 10000 mm and 9000 mm.
    QCOMPARE(zr.rc(135, b8(0) + f32(1000) + f32(900)), uint8_t(0));
    QCOMPARE(zr.z->TankHeightMm(), 10000.0f);
    QCOMPARE(zr.z->ProbeLengthMm(), 9000.0f);
    // The threshold distance is always in millimetres.
    QCOMPARE(zr.rc(135, b8(3) + f32(25000) + f32(1234)), uint8_t(0));
    // Written and read while the unit is cm, the distance 1234 comes back as 1234, unscaled.
    QCOMPARE(floatAt(zr.data(134, b8(3)), 5), 1234.0f);
}

void TestSimZr560::lengthUnits_data()
{
    // Per row: unit code, millimetres per unit, the text the program shows, and P0 and P1. Both
    // 240 rows are the optional unit, each with its own name and factor written before the unit is
    // chosen.
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("mmPer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("system"); // P0 and P1 as the program takes them from command 54
    QTest::addColumn<int>("index");
    // A foot is exactly 304.8 mm, an inch 25.4 mm.
    QTest::newRow("ft") << 44 << 304.8 << "ft" << 1 << 1;
    QTest::newRow("m") << 45 << 1000.0 << "m" << 0 << 0;
    QTest::newRow("inch") << 47 << 25.4 << "inch" << 1 << 0;
    QTest::newRow("cm") << 48 << 10.0 << "cm" << 0 << 1;
    QTest::newRow("mm") << 49 << 1.0 << "mm" << 0 << 2;
    QTest::newRow("optional unit, dm") << 240 << 100.0 << "dm" << 2 << 0;
    QTest::newRow("optional unit, 2.5 mm") << 240 << 2.5 << "hu" << 2 << 0;
}

// Every length unit of the ZR560 through commands 53 and 54 as the program sends and reads
// them; the device's lengths (settings, range, table, measured values) are then told in
// that unit and what a master writes in it lands at the same millimetres.
void TestSimZr560::lengthUnits()
{
    QFETCH(int, code);
    QFETCH(double, mmPer);
    QFETCH(QString, text);
    QFETCH(int, system);
    QFETCH(int, index);
    Zr zr;
    Program p(zr);
    // For code 240, the optional unit's name (P3) and factor (P4) go to the device as pair 1
    // before the unit is chosen.
    if (code == SimZr560::OptionalUnit) {
        p.list.Parameters().SetPStrValue(3, text);
        p.set(4, float(mmPer));
        QCOMPARE(p.run([&] { return p.dev.WrParamPairs(1); }), orvex::cerr_OK);
    }
    QCOMPARE(p.setLengthUnit(uint8_t(code)), orvex::cerr_OK);
    // The program's unit writes set transmitter variables 0 and 1 to the same code.
    QCOMPARE(int(zr.t->VariableUnit(0)), code);
    QCOMPARE(int(zr.t->VariableUnit(1)), code);

    // The program's stored length code is overwritten with 49 first, so the reads of variables 1
    // and 2 show the code came from the device.
    p.dev.SetUnitsCode_Hossz(49);
    for (uint8_t var : {1, 2}) {
        QCOMPARE(p.run([&] { return p.dev.RdTransmitterVarInfo(var); }), orvex::cerr_OK);
        QCOMPARE(int(p.dev.UnitsCode_Hossz()), code);
    }
    // P80 takes the code, and P0 and P1 the system and index given in the row.
    QCOMPARE(int(p.P(80)), code);
    QCOMPARE(int(p.P(0)), system);
    QCOMPARE(int(p.P(1)), index);
    QCOMPARE(p.dev.GetLengthUnit(), text);

    // Settings of pairs 0 and 2 in the unit; the threshold distance (pair 3) stays in mm.
    QCOMPARE(p.run([&] { return p.dev.RdParamPairs(0); }), orvex::cerr_OK);
    // In feet: 12000 / 304.8 = 39.3701 for the tank height and 11500 / 304.8 = 37.7297 for the
    // probe.
    QVERIFY_NEAR(p.P(5), 12000 / mmPer);
    QVERIFY_NEAR(p.P(7), 11500 / mmPer);
    QCOMPARE(p.run([&] { return p.dev.RdParamPairs(2); }), orvex::cerr_OK);
    QVERIFY_NEAR(p.P(6), 400 / mmPer);
    QVERIFY_NEAR(p.P(8), 300 / mmPer);
    // Pair 3's distance stays in millimetres whatever the unit: 1500 written, 1500 read.
    QCOMPARE(zr.rc(135, b8(3) + f32(400) + f32(1500)), uint8_t(0));
    QCOMPARE(floatAt(zr.data(134, b8(3)), 5), 1500.0f);

    // The 4-20 mA range (output mode 0: the level) and the level itself.
    QCOMPARE(p.run([&] { return p.dev.RdPVOutputInfo(); }), orvex::cerr_OK);
    QCOMPARE(int(p.dev.OutputInfo().PVrangeUnitCode), code);
    // The range top is 10000 mm told in the unit, 1000 in cm, and P17 and its unit code follow it.
    QVERIFY_NEAR(p.dev.OutputInfo().UpperRangeValue, 10000 / mmPer);
    QVERIFY_NEAR(p.P(17), 10000 / mmPer);
    QCOMPARE(int(p.unitOf(17)), code);
    QCOMPARE(p.run([&] { return p.dev.RdPrimaryVariable(); }), orvex::cerr_OK);
    QCOMPARE(int(p.dev.MeasBlock()->PVUnitCode()), code);
    // At the 5 m level the PV is 5000 mm told in the unit, 16.4042 in feet.
    QVERIFY_NEAR(p.dev.MeasBlock()->PV(), 5000 / mmPer);

    // Written in the unit, kept in millimetres.
    p.set(5, float(9000 / mmPer));
    p.set(7, float(8500 / mmPer));
    QCOMPARE(p.run([&] { return p.dev.WrParamPairs(0); }), orvex::cerr_OK);
    QVERIFY_NEAR(zr.z->TankHeightMm(), 9000);
    QVERIFY_NEAR(zr.z->ProbeLengthMm(), 8500);
    // Range values in the order unit, upper, lower, as the later readback of upper 8000 and lower
    // 1000 shows.
    p.dev.SetPVRangeValue({uint8_t(code), float(8000 / mmPer), float(1000 / mmPer)});
    QCOMPARE(p.run([&] { return p.dev.WrPVRangeValue(); }), orvex::cerr_OK);
    orvex::TVMTHolder &table = p.dev.VMT_Table();
    // One table point: input 2000 mm told in the unit, output 5.
    QVERIFY(table.SetTableSize(1));
    table.Items(0)->SetInputValue(float(2000 / mmPer));
    table.Items(0)->SetOutputValue(5);
    QCOMPARE(p.run([&] { return p.dev.WrVTPoint(0); }), orvex::cerr_OK);
    QVERIFY_NEAR(zr.z->TablePoint(0).first, 2000);

    // In millimetres the same values come back: a unit change moves nothing.
    QCOMPARE(p.setLengthUnit(49), orvex::cerr_OK);
    QCOMPARE(p.run([&] { return p.dev.RdParamPairs(0); }), orvex::cerr_OK);
    QVERIFY_NEAR(p.P(5), 9000);
    QCOMPARE(p.run([&] { return p.dev.RdPVOutputInfo(); }), orvex::cerr_OK);
    QVERIFY_NEAR(p.dev.OutputInfo().UpperRangeValue, 8000);
    QVERIFY_NEAR(p.dev.OutputInfo().LowerRangeValue, 1000);
    QCOMPARE(p.run([&] { return p.dev.RdVTPoint(0); }), orvex::cerr_OK);
    QVERIFY_NEAR(table.Items(0)->InputValue(), 2000);
    QCOMPARE(table.Items(0)->OutputValue(), 5.0f);
}

// The optional unit's factor is a setting: changed while it is the length unit, the
// device's lengths are told anew in it and stay where they are.
void TestSimZr560::optionalUnitFactorChanges()
{
    // With dm at factor 100, tank 12000 mm reads 120. Changing the factor to 10 makes it read 1200
    // while the device still keeps 12000 mm, and the range top of 10000 mm reads 1000.
    Zr zr;
    Program p(zr);
    p.list.Parameters().SetPStrValue(3, QStringLiteral("dm"));
    p.set(4, 100);
    QCOMPARE(p.run([&] { return p.dev.WrParamPairs(1); }), orvex::cerr_OK);
    QCOMPARE(p.setLengthUnit(240), orvex::cerr_OK);
    QCOMPARE(p.run([&] { return p.dev.RdParamPairs(0); }), orvex::cerr_OK);
    QCOMPARE(p.P(5), 120.0f);
    p.set(4, 10);
    QCOMPARE(p.run([&] { return p.dev.WrParamPairs(1); }), orvex::cerr_OK);
    // The new factor is taken while 240 is already the length unit.
    QCOMPARE(zr.z->OptionalUnitFactor(), 10.0f);
    QCOMPARE(p.run([&] { return p.dev.RdParamPairs(0); }), orvex::cerr_OK);
    QCOMPARE(p.P(5), 1200.0f);
    QCOMPARE(zr.z->TankHeightMm(), 12000.0f);
    QCOMPARE(p.run([&] { return p.dev.RdPVOutputInfo(); }), orvex::cerr_OK);
    QCOMPARE(int(p.dev.OutputInfo().PVrangeUnitCode), 240);
    QCOMPARE(p.dev.OutputInfo().UpperRangeValue, 1000.0f);
}

void TestSimZr560::volumeUnits_data()
{
    // m3Per is cubic metres per unit and index is P2. The mass codes 61 and 62 take factors 0.001
    // and 1, as litres and cubic metres do.
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("m3Per");
    QTest::addColumn<int>("index"); // P2 as the program takes it from command 54 (metric system)
    QTest::newRow("cum") << 43 << 1.0 << 0;
    QTest::newRow("liter") << 41 << 0.001 << 1;
    QTest::newRow("19") << 19 << 1.0 << 2;
    QTest::newRow("kg") << 61 << 0.001 << 3;
    QTest::newRow("t") << 62 << 1.0 << 4;
    QTest::newRow("cuft") << 112 << 0.0283168 << 0;
    QTest::newRow("gal") << 40 << 0.00378541 << 1;
    // 42 US gallons: 42 × 0.00378541 = 0.158987 m3.
    QTest::newRow("bbl") << 46 << 42 * 0.00378541 << 2;
    QTest::newRow("130") << 130 << 0.0283168 << 3;
    QTest::newRow("long ton") << 65 << 1.0160469088 << 4;
}

// Every volume code of the ZR560's unit tables through commands 53 and 54 for variables 3
// and 4; in the volume output mode the range, the table's volumes and the PV are told in
// it and kept in cubic metres.
void TestSimZr560::volumeUnits()
{
    QFETCH(int, code);
    QFETCH(double, m3Per);
    QFETCH(int, index);
    Zr zr;
    Program p(zr);
    // Output mode 3 comes first so that the range and the PV are volumes; in a length mode a
    // volume range is refused (rangeFollowsOutputMode).
    QCOMPARE(p.setOutputMode(3), orvex::cerr_OK);
    QCOMPARE(p.setVolumeUnit(uint8_t(code)), orvex::cerr_OK);
    QCOMPARE(int(zr.t->VariableUnit(2)), code);
    // The program's stored volume code is overwritten with 43, so the reads of variables 3 and 4
    // show the device's code.
    p.dev.SetUnitsCode_Terfogat(43);
    for (uint8_t var : {3, 4}) {
        QCOMPARE(p.run([&] { return p.dev.RdTransmitterVarInfo(var); }), orvex::cerr_OK);
        QCOMPARE(int(p.dev.UnitsCode_Terfogat()), code);
    }
    QCOMPARE(int(p.P(81)), code);
    QCOMPARE(int(p.P(2)), index);

    // 20 and 2 m3 told in the unit, for litres 20000 and 2000.
    p.dev.SetPVRangeValue({uint8_t(code), float(20 / m3Per), float(2 / m3Per)});
    QCOMPARE(p.run([&] { return p.dev.WrPVRangeValue(); }), orvex::cerr_OK);
    QCOMPARE(p.run([&] { return p.dev.RdPVOutputInfo(); }), orvex::cerr_OK);
    QCOMPARE(int(p.dev.OutputInfo().PVrangeUnitCode), code);
    QVERIFY_NEAR(p.dev.OutputInfo().UpperRangeValue, 20 / m3Per);
    QVERIFY_NEAR(p.P(17), 20 / m3Per);
    QVERIFY_NEAR(p.P(16), 2 / m3Per);
    QCOMPARE(int(p.unitOf(17)), code);
    QCOMPARE(p.run([&] { return p.dev.RdPrimaryVariable(); }), orvex::cerr_OK);
    QCOMPARE(int(p.dev.MeasBlock()->PVUnitCode()), code);
    // In litres the expected PV is 15000.
    QVERIFY_NEAR(p.dev.MeasBlock()->PV(), 15 / m3Per); // 5 m on 3 m2

    orvex::TVMTHolder &table = p.dev.VMT_Table();
    QVERIFY(table.SetTableSize(1));
    table.Items(0)->SetInputValue(1);
    // An output of 6 m3 told in the unit is kept as 6.
    table.Items(0)->SetOutputValue(float(6 / m3Per));
    QCOMPARE(p.run([&] { return p.dev.WrVTPoint(0); }), orvex::cerr_OK);
    QVERIFY_NEAR(zr.z->TablePoint(0).second, 6);

    // In cubic metres the same volumes come back.
    QCOMPARE(p.setVolumeUnit(43), orvex::cerr_OK);
    QCOMPARE(p.run([&] { return p.dev.RdPVOutputInfo(); }), orvex::cerr_OK);
    QVERIFY_NEAR(p.dev.OutputInfo().UpperRangeValue, 20);
    QVERIFY_NEAR(p.dev.OutputInfo().LowerRangeValue, 2);
    QCOMPARE(p.run([&] { return p.dev.RdVTPoint(0); }), orvex::cerr_OK);
    QVERIFY_NEAR(table.Items(0)->OutputValue(), 6);
    QCOMPARE(table.Items(0)->InputValue(), 1.0f);
}

void TestSimZr560::unitsOfTheOtherKindRefused_data()
{
    QTest::addColumn<int>("variable"); // the ZR560's transmitter variable
    QTest::addColumn<int>("unit");
    QTest::newRow("level in cum") << 1 << 43;
    QTest::newRow("distance in bbl") << 2 << 46;
    QTest::newRow("volume in m") << 3 << 45;
    QTest::newRow("ullage volume in the optional unit") << 4 << 240;
    QTest::newRow("level in degC") << 1 << 32;
    QTest::newRow("volume in ImpGal (not a ZR560 unit)") << 3 << 42;
    QTest::newRow("level in unit 0") << 1 << 0;
}

void TestSimZr560::unitsOfTheOtherKindRefused()
{
    QFETCH(int, variable);
    QFETCH(int, unit);
    Zr zr;
    // Refused with 2, invalid selection, and both defaults stay: 45 (m) for lengths and 43 (cum)
    // for volumes.
    QCOMPARE(int(zr.rc(53, b8(variable) + b8(unit))), 2);
    QCOMPARE(int(zr.t->VariableUnit(0)), 45);
    QCOMPARE(int(zr.t->VariableUnit(2)), 43);
}

void TestSimZr560::rangeFollowsOutputMode_data()
{
    // At the 5 m level: the distance of 7 m is 70 % of 0-10 m, and 15 of 30 m3 is 50 %.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("volume");
    QTest::addColumn<float>("pv");       // at 5 m of level: the level, the distance or the volume
    QTest::addColumn<float>("percent"); // of the range 0-10 m or 0-30 m3
    QTest::newRow("level") << 0 << false << 5.0f << 50.0f;
    QTest::newRow("distance") << 1 << false << 7.0f << 70.0f;
    QTest::newRow("mode 2") << 2 << false << 5.0f << 50.0f;
    QTest::newRow("volume") << 3 << true << 15.0f << 50.0f;
    QTest::newRow("ullage volume") << 4 << true << 15.0f << 50.0f;
}

// The output mode picks what the loop current and the 4-20 mA range stand for: a length
// in modes 0 to 2, a volume in modes 3 and 4. A range of the other kind is refused.
void TestSimZr560::rangeFollowsOutputMode()
{
    QFETCH(int, mode);
    QFETCH(bool, volume);
    QFETCH(float, pv);
    QFETCH(float, percent);
    Zr zr;
    Program p(zr);
    // Centimetres and litres, so the expected PV is pv × 100 for lengths and pv × 1000 for
    // volumes.
    QCOMPARE(p.setLengthUnit(48), orvex::cerr_OK);
    QCOMPARE(p.setVolumeUnit(41), orvex::cerr_OK);
    QCOMPARE(p.setOutputMode(mode), orvex::cerr_OK);
    QCOMPARE(int(zr.z->OutputMode()), mode);
    QCOMPARE(p.run([&] { return p.dev.RdParam(); }), orvex::cerr_OK);
    QCOMPARE(int(p.P(11)), mode);

    const uint8_t unit = volume ? 41 : 48;
    const uint8_t other = volume ? 48 : 41;
    // A range in the other kind's unit: the device answers 2 and the device object reports
    // cerr_FRAMEERROR.
    p.dev.SetPVRangeValue({other, 1000, 0});
    QCOMPARE(p.run([&] { return p.dev.WrPVRangeValue(); }), orvex::cerr_FRAMEERROR);
    QCOMPARE(int(p.refusal()), 2);
    // The top is 1000 cm = 10 m or 30000 L = 30 m3, and the bottom 0.
    p.dev.SetPVRangeValue({unit, volume ? 30000.0f : 1000.0f, 0});
    QCOMPARE(p.run([&] { return p.dev.WrPVRangeValue(); }), orvex::cerr_OK);
    QCOMPARE(p.run([&] { return p.dev.RdPVOutputInfo(); }), orvex::cerr_OK);
    QCOMPARE(int(p.dev.OutputInfo().PVrangeUnitCode), int(unit));
    QCOMPARE(p.dev.OutputInfo().UpperRangeValue, volume ? 30000.0f : 1000.0f);

    QCOMPARE(p.run([&] { return p.dev.RdPrimaryVariable(); }), orvex::cerr_OK);
    QCOMPARE(int(p.dev.MeasBlock()->PVUnitCode()), int(unit));
    QVERIFY_NEAR(p.dev.MeasBlock()->PV(), pv * (volume ? 1000 : 100));
    QCOMPARE(p.run([&] { return p.dev.RdCurrentPercentOfRange(); }), orvex::cerr_OK);
    QVERIFY_NEAR(p.dev.MeasBlock()->Percent(), percent);
    // 4 mA plus 16 mA times the fraction: 50 % gives 12 mA, 70 % gives 15.2 mA.
    QVERIFY_NEAR(p.dev.MeasBlock()->Current(), 4 + 16 * percent / 100);

    // A customer reset brings back the level output.
    QCOMPARE(int(zr.rc(171, kService + b8(0))), 0);
    QCOMPARE(int(zr.z->OutputMode()), 0);
    QCOMPARE(p.run([&] { return p.dev.RdPVOutputInfo(); }), orvex::cerr_OK);
    // After the reset the range unit is the length unit again, still cm.
    QCOMPARE(int(p.dev.OutputInfo().PVrangeUnitCode), 48);
}

void TestSimZr560::limitsRefused_data()
{
    // HART codes: 2 invalid selection (also used for NaN and infinity), 3 too large, 4 too small,
    // 5 too few data bytes.
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("rc");
    const float nan = std::nanf("");
    QTest::newRow("133 output mode 5") << 133 << QByteArray::fromHex("050000") << 3;
    QTest::newRow("133 error mode 3") << 133 << QByteArray::fromHex("000300") << 3;
    QTest::newRow("133 too few") << 133 << QByteArray::fromHex("0000") << 5;
    QTest::newRow("134 pair 4") << 134 << b8(4) << 2;
    QTest::newRow("135 pair 4") << 135 << b8(4) + f32(1) + f32(1) << 2;
    QTest::newRow("135 tank 60.5 m") << 135 << b8(0) + f32(60.5f) + f32(6) << 3;
    QTest::newRow("135 tank negative") << 135 << b8(0) + f32(-1) + f32(6) << 4;
    QTest::newRow("135 probe 27.5 m") << 135 << b8(0) + f32(30) + f32(27.5f) << 3;
    // NaN is answered with 2, not with 3 or 4; infinity gets the same at 141.
    QTest::newRow("135 probe NaN") << 135 << b8(0) + f32(30) + f32(nan) << 2;
    // The four text bytes are arbitrary; only the factor 0 is refused.
    QTest::newRow("135 factor 0") << 135 << b8(1) + QByteArray(4, 'x') + f32(0) << 4;
    // A dead zone of 11.6 m reaches past the 11.5 m probe.
    QTest::newRow("135 dead zone beyond probe") << 135 << b8(2) + f32(11.6f) + f32(0) << 3;
    // A delay of 0.6 m reaches past the 0.5 m dead zone.
    QTest::newRow("135 delay beyond dead zone") << 135 << b8(2) + f32(0.5f) + f32(0.6f) << 3;
    QTest::newRow("135 threshold 40 mV") << 135 << b8(3) + f32(40) + f32(0) << 4;
    QTest::newRow("135 threshold 25001 mV") << 135 << b8(3) + f32(25001) + f32(0) << 3;
    QTest::newRow("135 too few") << 135 << b8(3) + f32(400) << 5;
    // Nine zero bytes fill the password field; transaction 2 does not exist.
    QTest::newRow("137 transaction 2") << 137 << b8(2) + QByteArray(9, 0) << 2;
    QTest::newRow("137 password too few") << 137 << b8(1) + QByteArray("ab") << 5;
    // Points are numbered 0 to 19.
    QTest::newRow("140 item 20") << 140 << b8(20) << 3;
    QTest::newRow("141 infinite") << 141 << b8(0) + f32(INFINITY) + f32(1) << 2;
    QTest::newRow("151 negative") << 151 << f32(-1) << 4;
    QTest::newRow("160 transaction 6") << 160 << b8(6) << 2;
    QTest::newRow("161 transaction 4") << 161 << kService + b8(4) << 2;
    QTest::newRow("161 serial too few") << 161 << kService + b8(3) + b8(1) << 5;
    QTest::newRow("163 probe type 10") << 163 << kService + QByteArray::fromHex("0A8000") << 3;
    QTest::newRow("164 pair 1") << 164 << b8(1) << 2;
    QTest::newRow("165 pair 5") << 165 << kService + b8(5) + f32(1) + f32(1) << 2;
    QTest::newRow("165 cal speed 0") << 165 << kService + b8(3) + f32(0) + f32(1) << 4;
    QTest::newRow("165 epsilon 101") << 165 << kService + b8(4) + f32(101) + f32(1) << 3;
    QTest::newRow("165 too few") << 165 << kService + b8(4) + f32(2) << 5;
    QTest::newRow("171 mode 2") << 171 << kService + b8(2) << 2;
    QTest::newRow("174 transaction 3") << 174 << b8(3) << 2;
    QTest::newRow("174 save 28 m") << 174 << b8(2) + f32(28) << 3;
    QTest::newRow("175 transaction 2") << 175 << b8(2) + kService << 2;
    QTest::newRow("176 window 10") << 176 << QByteArray::fromHex("0A0009") << 3;
    QTest::newRow("176 frame 5") << 176 << QByteArray::fromHex("000509") << 3;
    QTest::newRow("177 type 2") << 177 << b8(2) << 2;
    QTest::newRow("179 transaction 3") << 179 << b8(3) + kService << 2;
    QTest::newRow("184 transaction 2") << 184 << QByteArray::fromHex("0200") << 2;
    QTest::newRow("184 block 0") << 184 << QByteArray::fromHex("0100") << 4;
    QTest::newRow("184 block 200") << 184 << QByteArray::fromHex("01C8") << 3;
    QTest::newRow("184 too few") << 184 << b8(0) << 5;
}

void TestSimZr560::limitsRefused()
{
    QFETCH(int, command);
    QFETCH(QByteArray, request);
    QFETCH(int, rc);
    Zr zr;
    // A snapshot of pairs 0, 2 and 3, the settings, factory pair 3 and table point 0, taken again
    // after the refusal.
    const QByteArray before = zr.data(134, b8(0)) + zr.data(134, b8(2)) + zr.data(134, b8(3)) + zr.data(132)
        + zr.data(164, b8(3)) + zr.data(140, b8(0));
    const Answer a = zr.send(uint8_t(command), request);
    QVERIFY(a.heard);
    QCOMPARE(int(a.rc), rc);
    QVERIFY(a.data.isEmpty()); // an error carries no data
    const QByteArray after = zr.data(134, b8(0)) + zr.data(134, b8(2)) + zr.data(134, b8(3)) + zr.data(132)
        + zr.data(164, b8(3)) + zr.data(140, b8(0));
    // The refusal changes none of it.
    QCOMPARE(after.toHex(), before.toHex());
}

void TestSimZr560::writeProtection()
{
    Zr zr;
    QVERIFY(!zr.z->WriteProtected());
    // Byte 15 of command 15 is HART's write-protect code, 0 on a fresh device.
    QCOMPARE(int(uint8_t(zr.data(15).at(15))), 0);
    // Setting a password protects the device.
    const QByteArray set = b8(1) + QByteArray("SECRET\0\0\0", 9);
    // Transaction 1 with a nine-byte, zero-padded password stores it and answers it back;
    // transaction 0 reads it.
    QCOMPARE(zr.data(137, set).toHex(), QByteArray("SECRET\0\0\0", 9).toHex());
    QVERIFY(zr.z->WriteProtected());
    QCOMPARE(int(uint8_t(zr.data(15).at(15))), 1); // command 15 tells the master
    QCOMPARE(zr.data(137, b8(0)).toHex(), QByteArray("SECRET\0\0\0", 9).toHex());
    // Every write is refused, maker and universal alike; reads go on.
    for (const auto &[cmd, req] : std::vector<std::pair<int, QByteArray>>{
             {133, QByteArray::fromHex("000000")},
             {135, b8(3) + f32(500) + f32(0)},
             {141, b8(0) + f32(1) + f32(1)},
             {143, b8(0)},
             {151, f32(1)},
             {161, kService + b8(0) + QByteArray(11, 'A')},
             {163, kService + QByteArray::fromHex("008000")},
             {165, kService + b8(2) + f32(263) + f32(200)},
             {171, kService + b8(0)},
             {174, b8(0)},
             {175, b8(0) + kService},
             {177, b8(0)},
             {34, f32(2)}})
        QCOMPARE(int(zr.rc(uint8_t(cmd), req)), 7);
    // Reads are still answered.
    QCOMPARE(int(zr.rc(134, b8(0))), 0);
    // The wrong password is refused with "access restricted"; the right one unlocks.
    QCOMPARE(int(zr.rc(137, b8(1) + QByteArray("SECRE\0\0\0\0", 9))), 16);
    QVERIFY(zr.z->WriteProtected());
    // Sending the stored password again unlocks and clears it, so the same request locks a free
    // device and unlocks a locked one.
    QCOMPARE(int(zr.rc(137, set)), 0);
    QVERIFY(!zr.z->WriteProtected());
    QCOMPARE(zr.z->CustomerPassword(), QString());
    QCOMPARE(int(zr.rc(135, b8(3) + f32(500) + f32(0))), 0);
    // An empty password changes nothing.
    QCOMPARE(int(zr.rc(137, b8(1) + QByteArray(9, 0))), 0);
    QVERIFY(!zr.z->WriteProtected());
    // A device protected from outside (--write-protect) opens with an empty password.
    zr.t->SetWriteProtected(true);
    QCOMPARE(int(zr.rc(137, b8(1) + QByteArray(9, 0))), 0);
    QVERIFY(!zr.z->WriteProtected());
}

void TestSimZr560::passwordOption()
{
    // The password option starts the device locked, so the table size write is refused with 7.
    Zr zr({QStringLiteral("password=abc")});
    QVERIFY(zr.z->WriteProtected());
    QCOMPARE(int(zr.rc(143, b8(0))), 7);
    // The password is padded with zeros to nine bytes, as the option's text is compared.
    QCOMPARE(int(zr.rc(137, b8(1) + QByteArray("ABC\0\0\0\0\0\0", 9))), 16); // letter case counts
    QCOMPARE(int(zr.rc(137, b8(1) + QByteArray("abc\0\0\0\0\0\0", 9))), 0);
    QCOMPARE(int(zr.rc(143, b8(0))), 0);
}

void TestSimZr560::serviceCode_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("good");
    QTest::addColumn<int>("bad");
    // Per row: the options, a code that has to pass and one that has to be refused.
    QTest::newRow("default 5826") << QStringList() << 5826 << 5825;
    QTest::newRow("service=4321") << QStringList{QStringLiteral("service=4321")} << 4321 << 5826;
}

void TestSimZr560::serviceCode()
{
    QFETCH(QStringList, options);
    QFETCH(int, good);
    QFETCH(int, bad);
    Zr zr(options);
    QCOMPARE(int(zr.z->ServiceCode()), good);
    struct Req {
        int cmd;
        QByteArray before, after; // around the code
    };
    // Bytes before and after the code: 175 and 179 take a transaction byte first, the others start
    // with the code.
    const QList<Req> service = {
        {161, {}, b8(0) + QByteArray(11, 'A')}, {163, {}, QByteArray::fromHex("018000")},
        {165, {}, b8(2) + f32(263) + f32(200)}, {171, {}, b8(1)},
        {175, b8(0), {}},                       {179, b8(1), {}},
        {180, {}, {}},                          {182, {}, {}},
    };
    for (const Req &r : service) {
        // A wrong code gets 16 without locking anything: the right one sent next passes.
        QCOMPARE(int(zr.rc(uint8_t(r.cmd), r.before + w16(bad) + r.after)), 16);
        QCOMPARE(int(zr.rc(uint8_t(r.cmd), r.before + w16(good) + r.after)), 0);
    }
}

void TestSimZr560::specialistPassword()
{
    // The service code is given in hex and the specialist code as 777.
    Zr zr({QStringLiteral("service=0x1F2E"), QStringLiteral("specialist=777")});
    // The matching specialist code gets the service code 0x1F2E and a 1; a wrong one gets three
    // zero bytes.
    QCOMPARE(zr.data(159, w16(777)).toHex(), QByteArray("1f2e01"));
    QCOMPARE(zr.data(159, w16(778)).toHex(), QByteArray("000000"));
    Zr plain;
    // With no specialist option, 1234 is answered with the default 5826 and 1.
    QCOMPARE(plain.data(159, w16(1234)).toHex(), (w16(5826) + b8(1)).toHex());
}

// The program's device object and the simulator agree on the table point layout: a point
// written with 141 and read back with 140 arrives whole.
void TestSimZr560::deviceObjectKeepsATablePoint()
{
    Zr zr;
    // The device object alone, without a parameter list; exchange passes even an empty answer to
    // Process.
    orvex::THART_QorZR560 dev;
    orvex::TDevice id{};
    id.DevFactID = 151;
    id.DevTypeID = 236;
    id.DevID = 0x123456;
    id.DevHARTType = 5;
    dev.SetDeviceIDData(id);
    auto exchange = [&] {
        QByteArray out;
        zr.bus.OnTransmit = [&](const SimTransmission &tx) { out += tx.All(); };
        zr.bus.Feed(dev.GetOutgoingFrame());
        zr.bus.OnTransmit = nullptr;
        return dev.Process(out);
    };
    orvex::TVMTHolder &table = dev.VMT_Table();
    // A table of five with point 3 set, then zeroed locally before the read, so the values can
    // only come from the device.
    QVERIFY(table.SetTableSize(5));
    table.Items(3)->SetInputValue(1.5f);
    table.Items(3)->SetOutputValue(3.25f);
    QVERIFY(dev.WrVTPoint(3));
    QCOMPARE(exchange(), orvex::cerr_OK);
    table.Items(3)->SetInputValue(0);
    table.Items(3)->SetOutputValue(0);
    QVERIFY(dev.RdVTPoint(3));
    QCOMPARE(exchange(), orvex::cerr_OK);
    QCOMPARE(table.Items(3)->InputValue(), 1.5f);
    QCOMPARE(table.Items(3)->OutputValue(), 3.25f);
}

void TestSimZr560::tableOfTwentyPoints()
{
    Zr zr;
    // Point i gets input 0.5(i + 1) and output 10(i + 1), so point 19 is 10 and 200.
    for (int i = 0; i < SimZr560::TablePoints; ++i)
        QCOMPARE(int(zr.rc(141, b8(i) + f32(0.5f * float(i + 1)) + f32(10.0f * float(i + 1)))), 0);
    QCOMPARE(int(zr.rc(143, b8(20))), 0);
    // Size 20 is 0x14.
    QCOMPARE(zr.data(142).toHex(), QByteArray("14"));
    for (int i = 0; i < SimZr560::TablePoints; ++i)
        QCOMPARE(zr.data(140, b8(i)).toHex(), (f32(0.5f * float(i + 1)) + f32(10.0f * float(i + 1)) + b8(i)).toHex());
    // A 21st point and a size of 21 are refused; the table stays as it was.
    QCOMPARE(int(zr.rc(141, b8(20) + f32(11) + f32(210))), 3);
    QCOMPARE(int(zr.rc(143, b8(21))), 3);
    QCOMPARE(int(zr.z->TableSize()), 20);
    // Clearing the table: size 0.
    QCOMPARE(int(zr.rc(143, b8(0))), 0);
    QCOMPARE(zr.data(142).toHex(), QByteArray("00"));
}

void TestSimZr560::identification()
{
    Zr zr;
    // Transaction 2 answers an 11-byte firmware text after the selection byte.
    QCOMPARE(zr.data(160, b8(2)).mid(1), QByteArray("2.14 R03 A\0", 11));
    QCOMPARE(zr.data(160, b8(3)).toHex(), QByteArray("03123456")); // the serial number is the device id
    QCOMPARE(zr.data(160, b8(4)), b8(4) + QByteArray("DG"));
    QCOMPARE(int(zr.data(160, b8(5)).size()), 5);
    // A new serial number: the device keeps answering at its address.
    QCOMPARE(zr.data(161, kService + b8(3) + QByteArray::fromHex("654321")).toHex(), QByteArray("03654321"));
    QCOMPARE(zr.z->SerialNumber(), 0x654321u);
    QCOMPARE(int(zr.rc(0)), 0);
    QCOMPARE(zr.dev->Identity().deviceId, 0x123456u);
}

void TestSimZr560::echoCurveFollowsLevel_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("levelM");
    // Per row: time, unit and level. The levels match 5 + 3 sin(2π t / 120 s): 0 s gives 5 m, 30 s
    // gives 8 m, 90 s gives 2 m and 10 s gives 6.5 m.
    QTest::newRow("5 m, m") << qint64(0) << 45 << 5.0;
    QTest::newRow("8 m, m") << qint64(30000) << 45 << 8.0;
    QTest::newRow("2 m, mm") << qint64(90000) << 49 << 2.0;
    QTest::newRow("8 m, ft") << qint64(30000) << 44 << 8.0;
    QTest::newRow("6.5 m, cm") << qint64(10000) << 48 << 5.0 + 3.0 * std::sin(2.0 * M_PI * 10.0 / 120.0);
}

// The echo-curve batch of the program, step by step, into the program's own holder: the
// drawn level echo lies at the level's distance and the selected peak on it.
void TestSimZr560::echoCurveFollowsLevel()
{
    QFETCH(qint64, ms);
    QFETCH(int, unit);
    QFETCH(double, levelM);
    Zr zr;
    zr.now = ms;
    zr.setUnit(uint8_t(unit));
    static const QHash<int, QString> texts = {{44, "ft"}, {45, "m"}, {48, "cm"}, {49, "mm"}};
    static const QHash<int, double> mmPer = {{44, 304.8}, {45, 1000}, {48, 10}, {49, 1}};
    // Distance from the top of the 12 m tank: 8 m of level is 4000 mm.
    const double distanceMm = (12.0 - levelM) * 1000.0;

    orvex::TOscilloscopeDataHolderForCorvanePC h;
    // Command 148 answers the level amplitude as a float and then the gain at byte 4.
    const QByteArray gains = zr.data(148);
    QCOMPARE(int(gains.size()), 5);
    // Header with transaction 0 and gain 4. With DeviceOwnGain the holder takes the device's own
    // gain, so its forced gain equals byte 4 of 148.
    h.BeginTransfer(orvex::TOscilloscopeDataHolderForCorvanePC::DeviceOwnGain);
    QVERIFY(h.TakeHeaderAnswer(zr.data(184, QByteArray::fromHex("0004")), uint8_t(unit), texts[unit], 1.0f));
    QCOMPARE(h.ForcedGainValue(), uint8_t(gains.at(4))); // the device's own gain
    QCOMPARE(h.ThresholdValue(), 400.0f);
    QVERIFY(h.LevelAmplitude() > 0.4f);
    QCOMPARE(h.NumberOfBlocks(), uint8_t(zr.z->BlockCount()));
    // Blocks are numbered from 1 up to the header's count.
    for (int b = 1; b <= h.NumberOfBlocks(); ++b)
        QVERIFY(h.TakeBlockAnswer(uint8_t(b), zr.data(184, b8(1) + b8(b))));
    // Factory pair 3 holds the two calibration speeds. The defaults, 1.5189 and 1, give 20 mm
    // between points; echoCurveGainAndBlocks doubles the first to 3.0378 and gets 10 mm.
    const QByteArray pair3 = zr.data(164, b8(3));
    h.SetElecCalSpeed(floatAt(pair3, 1));
    h.SetMechCalSpeed(floatAt(pair3, 5));
    QVERIFY(std::fabs(h.DistanceBetween2PointInMM() - 20.0f) < 1e-3f);

    const QByteArray p3 = zr.data(134, b8(3));
    const QByteArray p0 = zr.data(134, b8(0));
    const QByteArray f2 = zr.data(164, b8(2));
    // The threshold distance follows the level echo to within 0.5 mm.
    QVERIFY(std::fabs(floatAt(p3, 5) - distanceMm) < 0.5); // threshold distance follows the level echo
    // The values the finish needs, from pairs 3 and 0, from 148 and from factory pair 2. Only the
    // threshold distance is converted into the unit; the others go as read.
    orvex::TOtherParamInfo other;
    other.ThresholdAmplitude_P9 = floatAt(p3, 1);
    other.ThresholdDistance_P10 = h.ConvertDistanceInMMTo(floatAt(p3, 5));
    other.AmplitudeOfLevelPulse_P23 = floatAt(gains, 0);
    other.GainOfLevelPulse_P22 = uint8_t(gains.at(4));
    other.OffsetOfMeasure_P45 = floatAt(f2, 1);
    other.PeriodOfMeasure_P46 = floatAt(f2, 5);
    other.ProbeLength_P7 = floatAt(p0, 5);
    other.TankHeight_P5 = floatAt(p0, 1);
    // The pulse bytes of 156 have to show a level echo before the finish.
    const orvex::TPulsesInfo pulses = orvex::TPulsesInfo::FromPulseBytes(zr.data(156));
    QVERIFY(pulses.LevelEchoExists());
    h.FinishTransfer(pulses, other);
    QVERIFY(h.Valid());

    const orvex::TEchoCurveGeometry g = orvex::EchoCurveGeometry(h);
    // The spacing of the curve's points, told in the unit.
    const double D = g.PointDistance;
    // The reference pulse at distance 0: no point near the start is higher.
    double top = 0, atZero = -1;
    // The first 40 points hold the reference pulse; atZero is the point within half a spacing of X
    // = 0.
    for (size_t i = 0; i < 40; ++i) {
        top = std::max(top, g.Curve[i].Y);
        if (std::fabs(g.Curve[i].X) < D / 2)
            atZero = g.Curve[i].Y;
    }
    QCOMPARE(atZero, top);
    // The level echo: the highest point beyond the reference.
    size_t peak = 40;
    for (size_t i = 40; i < g.Curve.size(); ++i)
        if (g.Curve[i].Y > g.Curve[peak].Y)
            peak = i;
    const double distance = distanceMm / mmPer[unit];
    // The highest point has to lie within half a spacing of the level's distance, for 8 m in feet
    // 4000 / 304.8 = 13.123 ft.
    QVERIFY2(std::fabs(g.Curve[peak].X - distance) <= D / 2 + 1e-6,
             qPrintable(QStringLiteral("peak at %1, level at %2").arg(g.Curve[peak].X).arg(distance)));
    QVERIFY(g.HasPeak);
    QVERIFY(std::fabs(g.Peak.X - distance) < 1e-3 * distance);
    // The selected peak's height is exactly the amplitude from 148.
    QCOMPARE(g.Peak.Y, double(floatAt(gains, 0)));
    // The probe length of 11500 mm, told in the unit.
    QCOMPARE(float(g.ProbeLength), float(11500 / mmPer[unit]));
    // The master's status agrees: the level is there.
    QCOMPARE(int(zr.levelBits()), 0);
}

void TestSimZr560::echoCurveRepeatable()
{
    // A fresh device with the given options and time; it reads the header with gain 3 and every
    // block after it.
    auto blocks = [](const QStringList &options, qint64 ms) {
        Zr zr(options);
        zr.now = ms;
        QByteArray all = zr.data(184, QByteArray::fromHex("0003"));
        // The block count is header byte 14.
        const int n = uint8_t(all.at(14));
        for (int b = 1; b <= n; ++b)
            all += zr.data(184, b8(1) + b8(b));
        return all;
    };
    const QByteArray first = blocks({QStringLiteral("seed=7")}, 1000);
    QCOMPARE(blocks({QStringLiteral("seed=7")}, 1000), first);
    // Another seed, other noise.
    QVERIFY(blocks({QStringLiteral("seed=8")}, 1000) != first); // other noise
    QVERIFY(blocks({QStringLiteral("seed=7")}, 20000) != first); // the level moved
}

void TestSimZr560::echoCurveGainAndBlocks()
{
    Zr zr;
    // A higher gain gives higher points; the blocks keep the curve of transaction 0.
    auto sum = [&](int gain) {
        const QByteArray header = zr.data(184, b8(0) + b8(gain));
        long s = 0;
        for (int b = 1; b <= uint8_t(header.at(14)); ++b)
            for (char c : zr.data(184, b8(1) + b8(b)).mid(2))
                s += uint8_t(c);
        return std::pair<long, uint8_t>(s, uint8_t(header.at(1)));
    };
    const auto g0 = sum(0), g1 = sum(1), g3 = sum(3);
    QCOMPARE(int(g0.second), 0);
    QCOMPARE(int(g3.second), 3);
    QVERIFY(g0.first < g1.first && g1.first < g3.first);
    // Block 2 read again after the clock moved is unchanged: blocks serve the curve of the last
    // transaction 0.
    const QByteArray block = zr.data(184, QByteArray::fromHex("0102"));
    QCOMPARE(block.left(2).toHex(), QByteArray("0102"));
    zr.now = 30000; // the level moves, the curve read stays
    QCOMPARE(zr.data(184, QByteArray::fromHex("0102")), block);
    // Calibration speeds change the point distance and with it the number of blocks.
    const int blocks = zr.z->BlockCount();
    // Electrical speed 3.0378 and mechanical 1 give a 10 mm spacing, so more blocks; the next
    // header reports the new count.
    QCOMPARE(int(zr.rc(165, kService + b8(3) + f32(3.0378f) + f32(1))), 0);
    QVERIFY(std::fabs(zr.z->PointDistanceMm() - 10.0) < 1e-3);
    QVERIFY(zr.z->BlockCount() > blocks);
    QCOMPARE(int(uint8_t(zr.data(184, QByteArray::fromHex("0004")).at(14))), zr.z->BlockCount());
}

void TestSimZr560::windows()
{
    Zr zr;
    // Command 148 makes a measurement; the curve compared below is that measurement's, at its
    // gain.
    zr.data(148); // measure
    const std::vector<uint8_t> curve = zr.z->CurvePoints(zr.z->LastMeasurement().gain);
    // The three request bytes come first, then 20 points from index 2 × 100 + 3 × 20 = 260 on.
    const QByteArray a = zr.data(176, QByteArray::fromHex("020309"));
    QCOMPARE(a.left(3).toHex(), QByteArray("020309"));
    for (int i = 0; i < 20; ++i)
        QCOMPARE(uint8_t(a.at(3 + i)), curve[size_t(2 * 100 + 3 * 20 + i)]);
    // A third byte of 0A is refused with 3.
    QCOMPARE(int(zr.rc(176, QByteArray::fromHex("00000A"))), 3);
}

void TestSimZr560::levelStatusBits()
{
    Zr zr;
    // A bit set from outside on byte 6 stays alongside the device's own bits.
    zr.t->SetStatusByte(6, 0x80); // set from outside: stays
    QCOMPARE(int(zr.levelBits()), 0x80);
    // A dead zone beyond the level's distance (7 m): tank full.
    QCOMPARE(int(zr.rc(135, b8(2) + f32(8) + f32(0.3f))), 0);
    QCOMPARE(int(zr.levelBits()), 0x81);
    QVERIFY(zr.z->LastMeasurement().tankFull);
    // Command 1's device status has 0x10, more status available.
    QVERIFY(zr.send(1).status & 0x10); // more status available
    QCOMPARE(int(zr.rc(135, b8(2) + f32(0.4f) + f32(0.3f))), 0);
    QCOMPARE(int(zr.levelBits()), 0x80);
    // A threshold above the echo: level lost, no level position.
    QCOMPARE(int(zr.rc(135, b8(3) + f32(25000) + f32(0))), 0);
    // With a threshold of 25000 above the echo the level is lost (0x04). Byte 9 of 156 is then
    // 255, the header's float at 10 is 0, and byte 11 of 156 counts one loss.
    QCOMPARE(int(zr.levelBits()), 0x84);
    QCOMPARE(int(uint8_t(zr.data(156).at(9))), 255);
    QCOMPARE(floatAt(zr.data(184, QByteArray::fromHex("0004")), 10), 0.0f);
    QCOMPARE(int(uint8_t(zr.data(156).at(11))), 1); // one loss since the start
    QCOMPARE(int(zr.rc(135, b8(3) + f32(400) + f32(0))), 0);
    QCOMPARE(int(zr.levelBits()), 0x80);
    // A probe length shorter than the level's distance: tank empty.
    QCOMPARE(int(zr.rc(135, b8(0) + f32(12) + f32(6))), 0);
    // A probe of 6 m ends before the 7 m distance to the level: tank empty.
    QCOMPARE(int(zr.levelBits()), 0x82);
    zr.t->SetStatusByte(6, 0x02); // outside bits replaced: the device's own stay
    QCOMPARE(int(zr.levelBits()), 0x02);
    QCOMPARE(int(zr.rc(135, b8(0) + f32(12) + f32(11.5f))), 0);
    QCOMPARE(int(zr.levelBits()), 0x00);
}

void TestSimZr560::statusHistories()
{
    Zr zr;
    // Command 182's history starts as 24 zero bytes.
    QCOMPARE(zr.data(182, kService), QByteArray(24, 0));
    QCOMPARE(int(zr.rc(135, b8(2) + f32(8) + f32(0.3f))), 0); // full
    zr.data(148);
    QCOMPARE(int(zr.rc(135, b8(2) + f32(0.4f) + f32(0.3f))), 0);
    QCOMPARE(int(zr.rc(135, b8(3) + f32(25000) + f32(0))), 0); // lost
    zr.data(148);
    // The codes 04 and 01 are the same values as the lost and full level bits.
    QCOMPARE(zr.data(182, kService).left(4).toHex(), QByteArray("04010000")); // newest first
    // Error groups of the status bytes: a voltage error appears as type 1.
    zr.t->SetStatusByte(1, 0x05);
    zr.data(148);
    zr.data(148); // the same error again is not repeated
    QCOMPARE(zr.data(180, kService).left(2).toHex(), QByteArray("4500"));
}

void TestSimZr560::probeLengthSearch()
{
    Zr zr;
    // Transaction 1 before any start gets 9.
    QCOMPARE(int(zr.rc(174, b8(1))), 9); // no search yet
    QCOMPARE(int(zr.rc(174, b8(0))), 0);
    zr.now += 1000;
    QCOMPARE(int(zr.rc(174, b8(1))), 32); // still searching
    zr.now += SimZr560::ProbeSearchMs;
    // ProbeSearchMs after the start, by the test's clock, the found length 11.5 comes back in
    // metres.
    QCOMPARE(zr.data(174, b8(1)).toHex(), (b8(1) + f32(11.5f)).toHex());
    // Transaction 2 stores the given length and echoes it.
    QCOMPARE(zr.data(174, b8(2) + f32(11.5f)).toHex(), (b8(2) + f32(11.5f)).toHex());
    // A tank height below the probe's end: not found (0).
    QCOMPARE(int(zr.rc(135, b8(0) + f32(10) + f32(11.5f))), 0);
    QCOMPARE(int(zr.rc(174, b8(0))), 0);
    zr.now += SimZr560::ProbeSearchMs;
    QCOMPARE(zr.data(174, b8(1)).toHex(), (b8(1) + f32(0)).toHex());
    // Another probe.
    Zr other({QStringLiteral("probe=6000")});
    other.setUnit(49);
    QCOMPARE(int(other.rc(174, b8(0))), 0);
    other.now += SimZr560::ProbeSearchMs;
    QCOMPARE(other.data(174, b8(1)).toHex(), (b8(1) + f32(6000)).toHex());
}

void TestSimZr560::offsetSearch()
{
    Zr zr;
    // Factory pair 2 gets offset 300 and period 200.
    QCOMPARE(int(zr.rc(165, kService + b8(2) + f32(300) + f32(200))), 0);
    QCOMPARE(int(zr.rc(175, b8(1) + kService)), 9);
    QCOMPARE(int(zr.rc(175, b8(0) + kService)), 0);
    QCOMPARE(int(zr.rc(175, b8(1) + kService)), 32);
    zr.now += SimZr560::OffsetSearchMs;
    // The result of 263 also replaces the offset in pair 2.
    QCOMPARE(zr.data(175, b8(1) + kService).toHex(), (b8(1) + f32(263)).toHex());
    QCOMPARE(floatAt(zr.data(164, b8(2)), 1), 263.0f);
}

void TestSimZr560::resets()
{
    Zr zr;
    QCOMPARE(int(zr.rc(6, b8(3))), 0); // polling address 3
    QCOMPARE(int(zr.rc(135, b8(0) + f32(8) + f32(7))), 0);
    QCOMPARE(int(zr.rc(133, QByteArray::fromHex("040100"))), 0);
    QCOMPARE(int(zr.rc(143, b8(5))), 0);
    // Factory pair 3 is changed so the factory reset has something to restore.
    QCOMPARE(int(zr.rc(165, kService + b8(3) + f32(2) + f32(2))), 0);
    // Factory reset: the factory pairs only.
    QCOMPARE(zr.data(171, kService + b8(1)).toHex(), QByteArray("01"));
    QCOMPARE(zr.data(164, b8(3)).toHex(), (b8(3) + f32(1.5189f) + f32(1)).toHex());
    QCOMPARE(zr.data(134, b8(0)).toHex(), (b8(0) + f32(8) + f32(7)).toHex());
    // Customer reset: settings, table and the polling address.
    QCOMPARE(zr.data(171, kService + b8(0)).toHex(), QByteArray("00"));
    QCOMPARE(zr.data(134, b8(0)).toHex(), (b8(0) + f32(12) + f32(11.5f)).toHex());
    QCOMPARE(zr.data(132).left(3).toHex(), QByteArray("000000"));
    QCOMPARE(zr.data(142).toHex(), QByteArray("00"));
    QCOMPARE(int(zr.dev->Identity().pollingAddress), 0);
}

void TestSimZr560::inputDistanceAndGains()
{
    Zr zr; // level 5 m: 7 m from the flange
    // 6.9 is sent in metres; while there is an echo, the answer is the echo's distance in
    // millimetres, 7000.
    QCOMPARE(zr.data(151, f32(6.9f)).toHex(), f32(7000).toHex());
    const QByteArray g = zr.data(148);
    QCOMPARE(int(g.at(4)), 2); // gain 3 would overdrive the echo
    // 2 × 0.9 × e^(−7000/15000) = 1.8 × 0.6271 ≈ 1.1288.
    QVERIFY(std::fabs(floatAt(g, 0) - 2.0 * 0.9 * std::exp(-7000.0 / 15000.0)) < 1e-4);
    // Settings byte 3 holds the same gain.
    QCOMPARE(int(zr.data(132).at(3)), 2);
    // Without a level echo the given distance comes back.
    QCOMPARE(int(zr.rc(135, b8(3) + f32(25000) + f32(0))), 0);
    // With no echo, the given 6.9 m comes back as 6900 mm.
    QCOMPARE(zr.data(151, f32(6.9f)).toHex(), f32(6900).toHex());
}

void TestSimZr560::faultOptions_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QList<int>>("rcs");   // response codes of successive requests
    QTest::addColumn<QList<int>>("sizes"); // their data sizes
    // busy=CMD is busy once, :N N times and :0 always; refuse=CMD:CODE:N; cut=CMD:BYTES shortens
    // the data once, and without a count leaves no data once.
    QTest::newRow("busy once") << "busy=140" << 140 << b8(0) << QList<int>{32, 0, 0} << QList<int>{0, 9, 9};
    QTest::newRow("busy twice") << "busy=140:2" << 140 << b8(0) << QList<int>{32, 32, 0} << QList<int>{0, 0, 9};
    QTest::newRow("busy always") << "busy=142:0" << 142 << QByteArray() << QList<int>{32, 32, 32} << QList<int>{0, 0, 0};
    QTest::newRow("refused") << "refuse=135:16:2" << 135 << b8(3) + f32(500) + f32(0) << QList<int>{16, 16, 0}
                             << QList<int>{0, 0, 9};
    QTest::newRow("short block") << "cut=184:3" << 184 << QByteArray::fromHex("0101") << QList<int>{0, 0}
                                 << QList<int>{3, 22};
    QTest::newRow("short no data") << "cut=132" << 132 << QByteArray() << QList<int>{0, 0} << QList<int>{0, 5};
    // busy on 141 leaves 140 alone.
    QTest::newRow("other command untouched") << "busy=141" << 140 << b8(0) << QList<int>{0} << QList<int>{9};
}

void TestSimZr560::faultOptions()
{
    QFETCH(QString, option);
    QFETCH(int, command);
    QFETCH(QByteArray, request);
    QFETCH(QList<int>, rcs);
    QFETCH(QList<int>, sizes);
    // Through the device spec, as on the command line.
    SimIdentity id;
    QString error;
    // The option goes behind the id in a full spec string, parsed with the same 5 that
    // optionParsing passes.
    QVERIFY2(ParseDeviceSpec(QStringLiteral("zr560@0:id=0x123456,") + option, 5, &id, &error), qPrintable(error));
    QCOMPARE(id.modelOptions, QStringList{option});
    SimBus bus;
    SimDevice &dev = bus.AddDevice(id);
    auto t = SimTransmitter::Attach(dev);
    for (int i = 0; i < rcs.size(); ++i) {
        // A fresh buffer per request; the rc and count are read at the raw offsets that Zr::send
        // uses.
        QByteArray out;
        bus.OnTransmit = [&](const SimTransmission &tx) { out += tx.All(); };
        bus.Feed(LongRequest(dev.UniqueAddress(), uint8_t(command), request));
        QVERIFY(out.size() > 15);
        QCOMPARE(int(uint8_t(out.at(13))), rcs[i]);
        // The count minus the two status bytes.
        QCOMPARE(int(uint8_t(out.at(12))) - 2, sizes[i]);
    }
}

void TestSimZr560::optionParsing_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");
    // One of each of the eight options, so modelOptions holds eight entries.
    QTest::newRow("all") << "zr560@0:service=1,specialist=0xFFFF,password=Ab1,seed=99,probe=6000,busy=184:0,"
                            "refuse=133:7,cut=140:2:3"
                         << true << "";
    QTest::newRow("service too big") << "zr560@0:service=65536" << false << "0 to 65535";
    QTest::newRow("password too long") << "zr560@0:password=abcdefghij" << false << "printable";
    QTest::newRow("probe too short") << "zr560@0:probe=50" << false << "100 to 27000";
    QTest::newRow("busy universal") << "zr560@0:busy=48" << false << "132 to 184";
    QTest::newRow("refuse without code") << "zr560@0:refuse=133" << false << "CODE";
    QTest::newRow("refuse code 0") << "zr560@0:refuse=133:0" << false << "CODE";
    QTest::newRow("short too many bytes") << "zr560@0:cut=133:251" << false << "250";
    QTest::newRow("busy bad count") << "zr560@0:busy=133:x" << false << "count";
    QTest::newRow("busy extra part") << "zr560@0:busy=133:1:2" << false << "132 to 184";
    // The empty reason is part of any message, so only the refusal itself is checked here.
    QTest::newRow("not on a generic device") << "generic@3:busy=140" << false << "";
}

void TestSimZr560::optionParsing()
{
    QFETCH(QString, spec);
    QFETCH(bool, ok);
    QFETCH(QString, reason);
    SimIdentity id;
    QString error;
    QCOMPARE(ParseDeviceSpec(spec, 5, &id, &error), ok);
    if (!ok)
        QVERIFY2(error.contains(reason), qPrintable(error));
    else
        QCOMPARE(id.modelOptions.size(), 8);
    // The help text has at least eight line breaks.
    QVERIFY(Zr560OptionHelp().count(QLatin1Char('\n')) >= 8);
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestSimZr560)
#include "tst_sim_zr560.moc"
