// SPDX-License-Identifier: GPL-3.0-or-later
#include "devicedata/additional_status.h"
#include "devicedata/status_texts.h"

#include <QDomDocument>
#include <QTest>
#include <QXmlStreamWriter>

#include <memory>

using namespace orvex;

namespace {

// Records what a window's link hears: B(egin), E(nd), C(hanged), D(estroying). Like a
// window it unregisters when it goes first and forgets a holder that goes first.
struct Recorder {
    TAdditionalTransStatusErrorEventLink link;
    // Pointer to the holder the link was registered with. It is set to null once the holder
    // announces it is being destroyed, or once a test unregisters the link by hand. The destructor
    // relies on this to skip unregistering from a holder that no longer exists.
    TBaseStatusAndErrorHolder *holder;
    QString events;
    // Pointer passed to the most recent callback, so a test can check that the holder sends itself
    // as sender. This matters most for OnDestroying, which arrives while the holder is going away.
    TBaseStatusAndErrorHolder *lastSender = nullptr;
    // Value of Valid() read inside OnEndUpdate. It lets xmlLoadBracket check that validity is
    // already settled when listeners hear the end of an update, not only afterwards.
    bool validAtEnd = false;

    // All four callbacks are assigned before RegisterLink, so the link is complete by the time the
    // holder can reach it. Each callback appends one letter, so a whole sequence of notifications
    // can be compared as a short string such as "BEC".
    explicit Recorder(TBaseStatusAndErrorHolder &h) : holder(&h)
    {
        link.OnBeginUpdate = [this](TBaseStatusAndErrorHolder *s) { note(s, 'B'); };
        link.OnEndUpdate = [this](TBaseStatusAndErrorHolder *s) {
            // Valid() is read here, during the notification, because the state at that moment is
            // what listeners act on.
            validAtEnd = s->Valid();
            note(s, 'E');
        };
        link.OnChanged = [this](TBaseStatusAndErrorHolder *s) { note(s, 'C'); };
        link.OnDestroying = [this](TBaseStatusAndErrorHolder *s) {
            note(s, 'D');
            // The holder is going away. Forgetting it keeps the destructor from calling
            // UnRegisterLink on an object that is being destroyed.
            holder = nullptr;
        };
        holder->RegisterLink(&link);
    }
    ~Recorder()
    {
        // Unregisters only while the holder is still known. After OnDestroying, or after a link
        // removed itself, this does nothing.
        if (holder)
            holder->UnRegisterLink(&link);
    }
    // Copying is deleted because the callbacks capture this. A copied link would keep writing into
    // the original Recorder.
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;
    void note(TBaseStatusAndErrorHolder *s, char c)
    {
        lastSender = s;
        events += QLatin1Char(c);
    }
};

// Each int is cut to one char. For example, {1, 0, 2} gives the three bytes 01 00 02, and 64 gives
// the single byte 0x40.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Feeds the bytes through SetReceivedBytes as an unsigned pointer plus a length, the way a device
// answer arrives. The test cases then exercise the same path as real traffic.
void Fill(TBaseStatusAndErrorHolder &h, const QByteArray &bytes)
{
    h.SetReceivedBytes(reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size()));
}

// Linear search over Hart7StatusSections for the first section describing the given byte. Returns
// nullptr when no section has that ByteIndex, which hart7Texts checks with QVERIFY.
const TStatusGroupDescription *Hart7Section(int byteIndex)
{
    for (const auto &s : Hart7StatusSections())
        if (s.ByteIndex == byteIndex)
            return &s;
    return nullptr;
}

} // namespace

// Each private slot is one QtTest case. A slot ending in _data declares columns and rows, and the
// test of the same name runs once per row, reading the row through QFETCH.
class TestStatus : public QObject {
    Q_OBJECT
private slots:
    void commandAnswerFill();
    void fillRefreshesWhenBytesReturnToZero();
    void changeNotifications();
    void nestedBrackets();
    void indexLimits();
    void linksAndDestruction();
    void assign();
    void segmentsAndBits();
    void hart5Holder();
    void hart7Records();
    void hart7Texts_data();
    void hart7Texts();
    void hart7Sections();
    void standardizedStatusNumber();
    void zr560Groups_data();
    void zr560Groups();
    void zr560Records();
    void zr560KeepsOneHolder();
    void holderRevisions();
    void makerWord_data();
    void makerWord();
    void makerWordTables();
    void xmlSave();
    void xmlLoad_data();
    void xmlLoad();
    void xmlRoundTrip();
    void xmlLoadBracket();
};

void TestStatus::commandAnswerFill()
{
    TAdditionalTransmitterStatusAndError h;
    Recorder rec(h);
    QCOMPARE(h.UsedByteNum(), quint8(0));
    QVERIFY(!h.UsedOn());
    // Seven bytes arrive, so indices 0 to 6 are in use. That is why 6 is enabled and 7 and -1 are
    // not.
    Fill(h, Bytes({1, 0, 0, 0, 0, 0, 2}));
    QCOMPARE(h.UsedByteNum(), quint8(7));
    QVERIFY(h.GetUsedOnEnabledValue(6));
    QVERIFY(!h.GetUsedOnEnabledValue(7));
    QVERIFY(!h.GetUsedOnEnabledValue(-1));
    QVERIFY(h.UsedOn());
    // One end-update per answer, then one change.
    QCOMPARE(rec.events, QStringLiteral("BEC"));
    // The holder passes itself as sender in every callback.
    QCOMPARE(rec.lastSender, &h);

    // Too long an answer keeps the first 25 bytes.
    Fill(h, QByteArray(30, char(0x11)));
    QCOMPARE(h.UsedByteNum(), quint8(25));
    quint8 v = 0;
    // Index 24 is the 25th byte, the last one kept from the 30-byte answer.
    QVERIFY(h.GetValue(24, v));
    QCOMPARE(v, quint8(0x11));
    // An empty answer resets the used count to zero.
    Fill(h, QByteArray());
    QCOMPARE(h.UsedByteNum(), quint8(0));
    // A null pointer with a nonzero length is treated as no bytes: the count stays 0.
    h.SetReceivedBytes(nullptr, 5);
    QCOMPARE(h.UsedByteNum(), quint8(0));
}

void TestStatus::fillRefreshesWhenBytesReturnToZero()
{
    TAdditionalTransmitterStatusAndErrorZR560 h;
    Fill(h, Bytes({1, 2, 3}));
    // The Recorder is created after the first fill, so only the events of the second answer are
    // recorded.
    Recorder rec(h);
    // All bytes back to zero: the byte values are cleared silently by InitValues, but the
    // answer still counts as a change.
    Fill(h, Bytes({0, 0, 0}));
    QCOMPARE(rec.events, QStringLiteral("BEC"));
    QCOMPARE(h.ByteOrZero(0), quint8(0));
}

void TestStatus::changeNotifications()
{
    TBaseStatusAndErrorHolder h;
    Recorder rec(h);
    // Outside an update bracket, each real change fires OnChanged at once.
    QVERIFY(h.SetValue(3, 7));
    QVERIFY(h.SetValue(3, 7)); // same value: no second change
    QCOMPARE(rec.events, QStringLiteral("C"));
    h.BeginUpdate();
    // Inside the bracket, three changes happen (byte 3 from 7 to 8, byte 4 from 0 to 9, valid from
    // false to true). None of them notifies before EndUpdate; only the 'B' from BeginUpdate
    // appears.
    h.SetValue(3, 8);
    h.SetValue(4, 9);
    h.SetValidState(true);
    QCOMPARE(rec.events, QStringLiteral("CB"));
    h.EndUpdate();
    // Closing the bracket sends 'E', then a single 'C' that covers all three changes.
    QCOMPARE(rec.events, QStringLiteral("CBEC"));
    // A bracket without changes ends without OnChanged.
    rec.events.clear();
    h.BeginUpdate();
    // Byte 3 already holds 8, so the bracket saw no change and ends with "BE" only.
    h.SetValue(3, 8);
    h.EndUpdate();
    QCOMPARE(rec.events, QStringLiteral("BE"));
    // Setters notify only real changes.
    rec.events.clear();
    // Each of these setters is given the value already stored (valid true, UsedOn false, count 0),
    // so nothing fires.
    h.SetValidState(true);
    h.SetUsedOn(false);
    h.SetUsedByteNum(0);
    QCOMPARE(rec.events, QString());
    // 40 is clamped to the 25-byte limit. Going from 0 to 25 is a real change, so one 'C' fires.
    h.SetUsedByteNum(40);
    QCOMPARE(h.UsedByteNum(), quint8(25));
    QCOMPARE(rec.events, QStringLiteral("C"));
    // InitValues itself is silent.
    rec.events.clear();
    h.InitValues();
    QCOMPARE(rec.events, QString());
    QCOMPARE(h.UsedByteNum(), quint8(0));
    QCOMPARE(h.ByteOrZero(3), quint8(0));
}

void TestStatus::nestedBrackets()
{
    // Brackets nest by depth. Only the outermost EndUpdate sends 'E' and 'C'. A change made inside
    // the inner bracket and one made after it end up in that single 'C'.
    TBaseStatusAndErrorHolder h;
    Recorder rec(h);
    h.BeginUpdate();
    h.BeginUpdate();
    QVERIFY(h.IsUpdatingProgress());
    h.SetValue(0, 1);
    h.EndUpdate();
    // After the inner EndUpdate the depth is still one, so no 'E' has been sent yet.
    QCOMPARE(rec.events, QStringLiteral("B"));
    h.SetValue(1, 1);
    h.EndUpdate();
    QVERIFY(!h.IsUpdatingProgress());
    QCOMPARE(rec.events, QStringLiteral("BEC"));
    h.EndUpdate(); // unmatched: ignored
    QCOMPARE(rec.events, QStringLiteral("BEC"));
    QVERIFY(!h.IsUpdatingProgress());
}

void TestStatus::indexLimits()
{
    TAdditionalDevStatusAndErrorHV7 h;
    // v starts at 99 so the test can show that failed reads leave the output untouched.
    quint8 v = 99;
    QVERIFY(!h.SetValue(25, 1));
    QVERIFY(!h.SetValue(-1, 1));
    QVERIFY(!h.GetValue(25, v));
    QVERIFY(!h.GetValue(-1, v));
    QCOMPARE(v, quint8(99));
    // Index 24 is the last valid slot of the 25-byte store.
    QVERIFY(h.SetValue(24, 5));
    QVERIFY(h.GetValue(24, v));
    QCOMPARE(v, quint8(5));
    // A failed write at 30 also leaves the used count unchanged.
    QVERIFY(!h.SetValueAndIncUsedByteNum(30, 1));
    QCOMPARE(h.UsedByteNum(), quint8(0));
    // ByteOrZero reads outside the range as 0 instead of reporting failure.
    QCOMPARE(h.ByteOrZero(100), quint8(0));
}

void TestStatus::linksAndDestruction()
{
    auto h = std::make_unique<TAdditionalTransmitterStatusAndErrorZR560>();
    Recorder a(*h);
    Recorder b(*h);
    // Registering the same link again is counted once. LinkCount stays 2 for a and b, and a still
    // gets one call per change.
    h->RegisterLink(&a.link); // twice: still called once
    QCOMPARE(h->LinkCount(), 2);
    h->SetValue(0, 1);
    QCOMPARE(a.events, QStringLiteral("C"));
    QCOMPARE(b.events, QStringLiteral("C"));
    // After b is removed, only a hears the next change.
    h->UnRegisterLink(&b.link);
    h->SetValue(0, 2);
    QCOMPARE(a.events, QStringLiteral("CC"));
    QCOMPARE(b.events, QStringLiteral("C"));
    // A link may unregister itself while being called.
    a.link.OnChanged = [&](TBaseStatusAndErrorHolder *s) {
        a.events += QLatin1Char('X');
        s->UnRegisterLink(&a.link);
        a.holder = nullptr;
    };
    h->SetValue(0, 3);
    h->SetValue(0, 4);
    QCOMPARE(a.events, QStringLiteral("CCX"));
    // Windows learn that the holder goes away.
    h->RegisterLink(&b.link);
    // raw is kept only for the pointer comparison and is not used to reach the object after reset.
    TBaseStatusAndErrorHolder *raw = h.get();
    // Destroying the holder calls OnDestroying on b, which appends 'D' and forgets the holder. b's
    // destructor at the end of the test therefore skips unregistering.
    h.reset();
    QCOMPARE(b.events, QStringLiteral("CD"));
    QCOMPARE(b.lastSender, raw);
}

void TestStatus::assign()
{
    TAdditionalTransmitterStatusAndErrorZR560 src;
    Fill(src, Bytes({5, 6, 7}));
    src.SetValidState(true);
    TAdditionalTransmitterStatusAndErrorZR560 dst;
    Fill(dst, Bytes({9, 9, 9, 9, 9}));
    Recorder rec(dst);
    // Assign copies bytes, used count, Valid and UsedOn inside one bracket, so the five-byte
    // target reports "BEC" once. Its old bytes 3 and 4 are cleared, not kept.
    dst.Assign(src);
    QCOMPARE(rec.events, QStringLiteral("BEC"));
    QCOMPARE(dst.UsedByteNum(), quint8(3));
    QVERIFY(dst.Valid());
    QVERIFY(dst.UsedOn());
    QCOMPARE(dst.ValuesToHex(), QStringLiteral("050607"));
    QCOMPARE(dst.ByteOrZero(4), quint8(0)); // nothing left over from before
    dst.Assign(dst);                        // self: nothing happens
    QCOMPARE(dst.ValuesToHex(), QStringLiteral("050607"));
}

void TestStatus::segmentsAndBits()
{
    TSegmentedLongWord s;
    // Byte accessors count from the top: byte3 is the least significant, byte0 the most. For
    // 0x11223344, byte3 is 0x44 and byte0 is 0x11, and byte_array[0] also holds the least
    // significant byte.
    s.SetLongWord(0x11223344u);
    QCOMPARE(s.sLW_byte3(), quint8(0x44)); // first byte, least significant
    QCOMPARE(s.sLW_byte2(), quint8(0x33));
    QCOMPARE(s.sLW_byte1(), quint8(0x22));
    QCOMPARE(s.sLW_byte0(), quint8(0x11));
    QCOMPARE(s.sLW_byte_array[0], quint8(0x44));
    // The accessors return references, so writing byte0 clears the top byte: 0x11223344 becomes
    // 0x00223344.
    s.sLW_byte0() = 0;
    QCOMPARE(s.sLongWord(), 0x00223344u);

    // Index i of the array is bit i of the byte. 0x81 sets bits 0 and 7 only.
    const TTransAddST_BoolArray bits = StatusByteToBoolArray(0x81);
    QVERIFY(bits[0] && bits[7]);
    for (int i = 1; i < 7; ++i)
        QVERIFY(!bits[size_t(i)]);
}

void TestStatus::hart5Holder()
{
    TAdditionalTransmitterStatusAndError h;
    // Byte i holds i + 1, so every value shows which position it came from.
    QByteArray bytes(14, 0);
    for (int i = 0; i < 14; ++i)
        bytes[i] = char(i + 1);
    Fill(h, bytes.left(8));
    // With 8 bytes, OperatingMode1 reads byte 6 (value 7) and OperatingMode2 reads byte 7 (value
    // 8). The saturated field, at bytes 8 to 10, has not arrived yet.
    QCOMPARE(h.OperatingMode1(), quint8(7));
    QCOMPARE(h.OperatingMode2(), quint8(8));
    QVERIFY(h.UseEnabledOperatingMode2());
    QVERIFY(!h.UseEnabledAnalogOutputSaturated());
    Fill(h, bytes);
    QVERIFY(h.UseEnabledAnalogOutputSaturated());
    QVERIFY(h.UseEnabledAnalogOutputFixed());
    // Bytes 8, 9, 10 with byte 8 as the lowest; the fourth byte stays 0.
    QCOMPARE(h.AnalogOutputSaturated(), 0x000B0A09u);
    // The fixed field is bytes 11, 12 and 13, holding 12, 13 and 14, which gives 0x000E0D0C.
    QCOMPARE(h.AnalogOutputFixed(), 0x000E0D0Cu);
    // The segment view puts the lowest byte, 12, in byte3 and leaves the unused top byte0 at 0.
    QCOMPARE(h.AnalogOutputFixedSegments().sLW_byte3(), quint8(12));
    QCOMPARE(h.AnalogOutputFixedSegments().sLW_byte0(), quint8(0));
    // Index 5 of the high status array is byte 5, which holds 6.
    QCOMPARE(h.TransmitterStatusBytesHigh()[5], quint8(6));
    QCOMPARE(h.TransmitterStatusBytesLow()[0], quint8(0)); // byte 14 not received
    // Eleven bytes cover the saturated field (bytes 8 to 10) but not the fixed field (bytes 11 to
    // 13).
    Fill(h, bytes.left(11));
    QVERIFY(!h.UseEnabledAnalogOutputFixed());
    QVERIFY(h.UseEnabledAnalogOutputSaturated());
}

void TestStatus::hart7Records()
{
    // The HART 7 fields sit at bytes 6 to 13. Bytes 14 onwards are device-specific;
    // DeviceSpecStatusBytesLow()[6] reads byte 20.
    TAdditionalDevStatusAndErrorHV7 h;
    QByteArray bytes(25, 0);
    bytes[6] = char(0x09);  // maintenance required, failure
    bytes[7] = char(0x42);
    bytes[8] = char(0x80);  // configuration locked
    bytes[9] = char(0x08);  // battery
    bytes[10] = char(0x05); // secondary, quaternary saturated
    bytes[11] = char(0x10); // stale data
    bytes[12] = char(0x02); // reserved position
    bytes[13] = char(0x08); // quinary fixed
    bytes[20] = char(0x77);
    Fill(h, bytes);
    QCOMPARE(h.DeviceExtendedStatus(), quint8(0x09));
    QCOMPARE(h.DeviceOperatingMode(), quint8(0x42));
    QCOMPARE(h.DeviceAnalogChannelSaturated(), quint8(0x05));
    QCOMPARE(h.DeviceAnalogChannelFixed(), quint8(0x08));
    QVERIFY(h.UseEnabledDeviceAnalogChannelFixed());
    const auto ext = h.ExtendedStatus();
    QVERIFY(ext.MaintenanceRequired && ext.Failure);
    QVERIFY(!ext.DeviceVariableAlert && !ext.CriticalPowerFailure && !ext.OutOfSpecification && !ext.FunctionCheck);
    QVERIFY(h.StandardizedStatus0().DeviceCondfigurationLocked);
    QVERIFY(!h.StandardizedStatus0().ElectronicDefect);
    QVERIFY(h.StandardizedStatus1().BatteryOrPowerSupplyNeedsMaintenance);
    QVERIFY(h.AnalogChannelSaturated().SecondaryAnalogChannelSaturated);
    QVERIFY(h.AnalogChannelSaturated().QuatemaryAnalogChannelSaturated);
    QVERIFY(!h.AnalogChannelSaturated().TertiaryAnalogChannelSaturated);
    QVERIFY(h.StandardizedStatus2().StaleDataNotice);
    QVERIFY(h.StandardizedStatus3().Reserved);
    QVERIFY(!h.StandardizedStatus3().CapacityDenied);
    QVERIFY(h.AnalogChannelFixed().QuinaryAnalogChannelFixed);
    // Each record keeps the raw byte alongside its flags, including reserved bits.
    QCOMPARE(h.StandardizedStatus3().ByteValue, quint8(0x02));
    QCOMPARE(h.Status().DeviceSpecStatusBytesLow()[6], quint8(0x77));

    // Nine bytes reach the operating mode at byte 7 but not the saturated byte at 10.
    Fill(h, bytes.left(9));
    QVERIFY(!h.UseEnabledDeviceAnalogChannelSaturated());
    QVERIFY(h.UseEnabledDeviceOperatingMode());
}

void TestStatus::hart7Texts_data()
{
    // Each row gives the byte index, its value, the expected section caption, and the texts of its
    // set bits joined by '|'. Bits without a meaning show as "-". Device-specific bytes 0 to 5 and
    // 14 to 24 are captioned Status 0 to 16 and have no bit texts.
    QTest::addColumn<int>("byteIndex");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("texts");
    QTest::newRow("extended") << 6 << 0x21 << "Extended Status:" << "Maintenance Required|Function Check";
    QTest::newRow("extended undefined bits") << 6 << 0xC0 << "Extended Status:" << "-|-";
    QTest::newRow("operating mode has no bits") << 7 << 0xFF << "Operating Mode:" << "";
    QTest::newRow("standardized 0")
        << 8 << 0x22 << "Standardized Status 0:" << "Non-Volatile Memory Defect|Enviromental Conditions Out of Range";
    QTest::newRow("standardized 0 bit 7") << 8 << 0x80 << "Standardized Status 0:" << "Device Configuration Locked";
    QTest::newRow("standardized 1")
        << 9 << 0x0C << "Standardized Status 1:" << "Event Notification Overflow|Battery or Power Supply needs Maintenance";
    QTest::newRow("saturated") << 10 << 0x04 << "Analog Channel Saturated:" << "Quatemary Analog Channel Saturated";
    QTest::newRow("standardized 2") << 11 << 0x0A << "Standardized Status 2:"
                                    << "Duplicate Master Detected|Sub-Device with Duplicate IDs Found";
    QTest::newRow("standardized 3 reserved") << 12 << 0x02 << "Standardized Status 3:" << "-";
    QTest::newRow("standardized 3") << 12 << 0x14 << "Standardized Status 3:"
                                    << "Bandwidth allocation pending|Radio Failure";
    QTest::newRow("fixed") << 13 << 0x01 << "Analog Channel Fixed:" << "Secondary Analog Channel Fixed";
    QTest::newRow("device specific first") << 0 << 0xFF << "Status 0:" << "";
    QTest::newRow("device specific 6") << 14 << 0x01 << "Status 6:" << "";
    QTest::newRow("device specific last") << 24 << 0x01 << "Status 16:" << "";
}

void TestStatus::hart7Texts()
{
    QFETCH(int, byteIndex);
    QFETCH(int, value);
    QFETCH(QString, caption);
    QFETCH(QString, texts);
    const TStatusGroupDescription *s = Hart7Section(byteIndex);
    QVERIFY(s);
    QCOMPARE(s->Caption, caption);
    // Because no section carries a colour, CollapsedGroupColour returns false whatever bits are
    // set.
    QVERIFY(!s->HasColour); // the HART 7 window shows no severity colours
    TStatusColour c = 0;
    QVERIFY(!CollapsedGroupColour(*s, quint8(value), c));
    QCOMPARE(SetBitTexts(*s, quint8(value)).join(QLatin1Char('|')), texts);
}

void TestStatus::hart7Sections()
{
    const auto &sections = Hart7StatusSections();
    QCOMPARE(sections.size(), 25);
    QSet<int> bytes;
    for (const auto &s : sections) {
        // A section either names all eight bits or none.
        QVERIFY(s.BitTexts.size() == 0 || s.BitTexts.size() == 8);
        bytes.insert(s.ByteIndex);
    }
    QCOMPARE(bytes.size(), 25);
    QCOMPARE(sections.at(0).ByteIndex, 6);
    QCOMPARE(sections.at(8).Caption, QStringLiteral("Status 0:"));
    QCOMPARE(sections.last().Caption, QStringLiteral("Status 16:"));
}

void TestStatus::standardizedStatusNumber()
{
    // Standardized status numbers 0 to 3 map to bytes 8, 9, 11 and 12, skipping the saturated byte
    // at 10. Those bytes hold 1 to 4, so each read gives n + 1.
    TAdditionalDevStatusAndErrorHV7 h;
    QByteArray bytes(13, 0);
    bytes[8] = 1;
    bytes[9] = 2;
    bytes[11] = 3;
    bytes[12] = 4;
    Fill(h, bytes);
    for (int n = 0; n < 4; ++n) {
        quint8 v = 0;
        QVERIFY(h.GetStandardizedStatus(n, v));
        QCOMPARE(int(v), n + 1);
    }
    for (int n : {-1, 4, 100}) {
        quint8 v = 0;
        QString error;
        // Out-of-range numbers fail and report the message through the optional error pointer.
        QVERIFY(!h.GetStandardizedStatus(n, v, &error));
        QCOMPARE(error, QStringLiteral("\"ByteIndex\" out of range!"));
    }
}

void TestStatus::zr560Groups_data()
{
    // There are seven groups, one per byte from 0 to 6. The colour column applies only when a
    // described bit is set. Bits without a text, such as hardware bit 6 (64) or the high voltage
    // nibble, give neither text nor colour.
    QTest::addColumn<int>("byteIndex");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("texts");
    QTest::addColumn<bool>("coloured");
    QTest::addColumn<quint32>("colour");
    const quint32 red = kStatusColourRed, yellow = kStatusColourYellow, green = kStatusColourGreen;
    QTest::newRow("hardware") << 0 << 0x21 << "Hardware error" << "EEPROM Error|Offset Error" << true << red;
    QTest::newRow("hardware bit 6 means nothing") << 0 << 64 << "Hardware error" << "" << false << 0u;
    QTest::newRow("voltage") << 1 << 0x0C << "Voltage error" << "VCO1 Voltage Error|VCO2 Voltage Error" << true << red;
    QTest::newRow("voltage high bits") << 1 << 0xF0 << "Voltage error" << "" << false << 0u;
    QTest::newRow("param") << 2 << 0x03 << "Param error"
                           << "Checksum Error Bank Customer 0|Checksum Error Bank Factory 0" << true << red;
    QTest::newRow("param high") << 2 << 0x0C << "Param error"
                                << "Checksum Error Bank Customer 1|Checksum Error Bank Factory 1" << true << red;
    QTest::newRow("search pulses") << 3 << 0x07 << "Search Pulses error"
                                   << "Delay out of limits|Reference Not Found|Flange Not Found" << true << red;
    QTest::newRow("measure") << 4 << 0x02 << "Measure error" << "Reference Lost" << true << red;
    QTest::newRow("warning") << 5 << 0x01 << "Warnings" << "First Start" << true << yellow;
    QTest::newRow("warning other bits") << 5 << 0xFE << "Warnings" << "" << false << 0u;
    QTest::newRow("level") << 6 << 5 << "Level status" << "Tank Full|Level Lost" << true << green;
    QTest::newRow("level empty") << 6 << 2 << "Level status" << "Tank Empty" << true << green;
    QTest::newRow("nothing set") << 6 << 0 << "Level status" << "" << false << 0u;
}

void TestStatus::zr560Groups()
{
    QFETCH(int, byteIndex);
    QFETCH(int, value);
    QFETCH(QString, caption);
    QFETCH(QString, texts);
    QFETCH(bool, coloured);
    QFETCH(quint32, colour);
    const auto &groups = Zr560StatusGroups();
    QCOMPARE(groups.size(), 7);
    // at(byteIndex) relies on group i describing byte i, which the next line checks.
    const TStatusGroupDescription &g = groups.at(byteIndex);
    QCOMPARE(g.ByteIndex, byteIndex);
    QCOMPARE(g.Caption, caption);
    QCOMPARE(SetBitTexts(g, quint8(value)).join(QLatin1Char('|')), texts);
    TStatusColour c = 0;
    // c is compared only when the function reports a colour, since nothing else shows that it was
    // written.
    QCOMPARE(CollapsedGroupColour(g, quint8(value), c), coloured);
    if (coloured)
        QCOMPARE(c, colour);
}

void TestStatus::zr560Records()
{
    TAdditionalTransmitterStatusAndErrorZR560 h;
    // Byte 0 is 64, which sets only hardware bit 6. That bit has no flag, so all six hardware
    // flags stay false while ByteValue still holds 64. Byte 6 is 5, which gives TankFull and
    // LevelLost.
    Fill(h, Bytes({64, 0x02, 0x04, 0x04, 0x01, 0x01, 5}));
    const auto hw = h.HardwareErrors();
    QVERIFY(!hw.EEpromError && !hw.RAMError && !hw.ROMError && !hw.DigitisingError && !hw.GainError && !hw.OffsetError);
    QCOMPARE(hw.ByteValue, quint8(64));
    QVERIFY(h.VoltageErrors().NegativeVoltageError);
    QVERIFY(h.ParamErrors().ChecksumErr_Customer1);
    QVERIFY(h.SearchPulseErrors().FlangeNotFoundError);
    QVERIFY(h.MeasureErrors().DelayOutOfLimitsError);
    QVERIFY(h.Warnings().FirstStartWarning);
    const auto level = h.LevelStatus();
    QVERIFY(level.TankFull && level.LevelLost && !level.TankEmpty);
    // Bytes not received read as 0.
    Fill(h, Bytes({1}));
    QVERIFY(h.HardwareErrors().EEpromError);
    QVERIFY(!h.LevelStatus().TankFull);
}

void TestStatus::zr560KeepsOneHolder()
{
    // A ZR560 that reports revision 7 keeps its holder: the same object, its bytes and
    // its listeners stay; the layout switch is one change notification.
    TAdditionalTransmitterStatusAndErrorZR560 h;
    // Byte 6 (0x09) and byte 8 (0x80) are chosen so both layouts read something. HART 7 sees
    // Failure and the configuration lock, and the ZR560 level group sees TankFull.
    Fill(h, Bytes({0, 0, 0, 0, 0, 0, 0x09, 0, 0x80}));
    Recorder rec(h);
    QVERIFY(h.AcceptsHartRevision(5));
    QVERIFY(h.AcceptsHartRevision(7));
    QVERIFY(!h.IsHart7Layout());
    // Switching the layout is one OnChanged, with no bracket around it.
    h.SetHartRevision(7);
    QVERIFY(h.IsHart7Layout());
    QCOMPARE(rec.events, QStringLiteral("C"));
    h.SetHartRevision(7); // checked again: nothing changes
    // Revision 8 keeps the HART 7 layout as well, so still only one event.
    h.SetHartRevision(8);
    QCOMPARE(rec.events, QStringLiteral("C"));
    QCOMPARE(h.UsedByteNum(), quint8(9));
    QVERIFY(h.Hart7Status().ExtendedStatus().Failure);
    QVERIFY(h.Hart7Status().StandardizedStatus0().DeviceCondfigurationLocked);
    QVERIFY(h.LevelStatus().TankFull); // the maker's groups still read bytes 0 to 6
    // Going back to 5 is a second real change.
    h.SetHartRevision(5);
    QVERIFY(!h.IsHart7Layout());
    QCOMPARE(rec.events, QStringLiteral("CC"));
}

void TestStatus::holderRevisions()
{
    // What a device object asks before it replaces a holder.
    TAdditionalTransmitterStatusAndError h5;
    TAdditionalDevStatusAndErrorHV7 h7;
    TBaseStatusAndErrorHolder base;
    // The HART 5 holder accepts 6 but not 7, the HART 7 holder the reverse, and the base holder
    // accepts 7.
    QVERIFY(h5.AcceptsHartRevision(6));
    QVERIFY(!h5.AcceptsHartRevision(7));
    QVERIFY(!h7.AcceptsHartRevision(6));
    QVERIFY(h7.AcceptsHartRevision(7));
    QVERIFY(base.AcceptsHartRevision(7));
    h7.SetHartRevision(7);
    QCOMPARE(h7.HartRevision(), 7);
}

void TestStatus::makerWord_data()
{
    // Each entry reads kind, text and colour, where E comes from the low 16 bits and S from the
    // high 16. For 0x00010100, bit 8 gives error text 8 and bit 16 gives status text 0. For
    // 0x84000000, bits 26 and 31 give status texts 10 and 15.
    QTest::addColumn<quint32>("word");
    QTest::addColumn<QString>("entries"); // E/S, text, colour
    QTest::addColumn<bool>("errorsColoured");
    QTest::addColumn<bool>("statusColoured");
    QTest::newRow("bits 8 and 16") << 0x00010100u << "E:Signal in F.D.B:FFFFFF00|S:Calc. Mode 0:FF00FF00" << true << true;
    QTest::newRow("none") << 0u << "" << false << false;
    QTest::newRow("error 7 red") << 0x80u << "E:AC COM.  Error:FFFF0000" << true << false;
    QTest::newRow("error 0 and 15") << 0x8001u << "E:No Input signal:FFFF0000|E:Sensor Cal. Error:FFFFFF00" << true << false;
    QTest::newRow("status only") << 0x84000000u << "S:SAP Present/Display present:FF00FF00|S:Com Mode 3:FF00FF00"
                                 << false << true;
}

void TestStatus::makerWord()
{
    QFETCH(quint32, word);
    QFETCH(QString, entries);
    QFETCH(bool, errorsColoured);
    QFETCH(bool, statusColoured);
    QStringList got;
    for (const TMakerWordEntry &e : DecodeMakerErrorStatusWord(word))
        got << QStringLiteral("%1:%2:%3").arg(e.IsError ? "E" : "S", e.Text).arg(e.Colour, 8, 16, QLatin1Char('0')).toUpper();
    // Texts are compared as they stand; only the colour part is upper-cased above.
    QStringList want = entries.isEmpty() ? QStringList() : entries.split(QLatin1Char('|'));
    for (QString &w : want)
        w = w.toUpper();
    QCOMPARE(got, want);
    TStatusColour c = 0;
    // The errors group is coloured red whenever any low bit is set. In the first row only error
    // bit 8 is set, whose own colour is yellow, and the group colour is still red.
    QCOMPARE(MakerErrorsGroupColour(word, c), errorsColoured);
    if (errorsColoured)
        QCOMPARE(c, kStatusColourRed);
    QCOMPARE(MakerStatusGroupColour(word, c), statusColoured);
    if (statusColoured)
        QCOMPARE(c, kStatusColourLime);
}

void TestStatus::makerWordTables()
{
    // Both tables hold 16 texts. Error colours are red for bits 0 to 7 and yellow for 8 to 15; all
    // status colours are lime.
    QCOMPARE(MakerErrorTexts().size(), 16);
    QCOMPARE(MakerStatusTexts().size(), 16);
    QCOMPARE(MakerErrorTexts().at(7), QStringLiteral("AC COM.  Error"));
    QCOMPARE(MakerErrorTexts().at(10), QStringLiteral("Sub0"));
    QCOMPARE(MakerStatusTexts().at(10), QStringLiteral("SAP Present/Display present"));
    QCOMPARE(MakerStatusTexts().at(15), QStringLiteral("Com Mode 3"));
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(MakerErrorColours()[size_t(i)], i < 8 ? kStatusColourRed : kStatusColourYellow);
        QCOMPARE(MakerStatusColours()[size_t(i)], kStatusColourLime);
    }
    QCOMPARE(MakerErrorsCaption(), QStringLiteral("Errors"));
    QCOMPARE(MakerStatusCaption(), QStringLiteral("Status"));
    // The texts come out exactly, whatever the case.
    QCOMPARE(DecodeMakerErrorStatusWord(0x00010000u).first().Text, QStringLiteral("Calc. Mode 0"));
}

void TestStatus::xmlSave()
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartElement(QStringLiteral("AdditionalStatusData"));
    TAdditionalTransmitterStatusAndErrorZR560 h;
    // An empty holder writes nothing and returns false, as the output string below shows.
    QVERIFY(!h.GetAStatusAndErrorValuesInXmlNode(w)); // no bytes yet
    Fill(h, Bytes({0x01, 0, 0, 0, 0, 0, 0x02}));
    QVERIFY(h.GetAStatusAndErrorValuesInXmlNode(w));
    w.writeEndElement();
    // One Item element carries the used bytes as two uppercase hex digits each.
    QCOMPARE(out, QByteArray("<AdditionalStatusData><Item Values=\"01000000000002\"/></AdditionalStatusData>"));
    Fill(h, Bytes({0xAB, 0xFF}));
    // ValuesToHex covers only the used bytes: after a two-byte fill it gives four digits.
    QCOMPARE(h.ValuesToHex(), QStringLiteral("ABFF"));
}

void TestStatus::xmlLoad_data()
{
    // Each test starts from a valid holder holding AA. A full load replaces it. Most failures
    // leave it empty; a bad pair later in the string keeps the bytes before it ("01"), and NoItem
    // leaves AA untouched. 50 digits (25 bytes) load; 52 digits are too many.
    QTest::addColumn<QString>("xml");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("bytes"); // what is stored afterwards
    using R = TStatusXmlLoadResult;
    QTest::newRow("one byte") << "<Item Values=\"FF\"/>" << int(R::sxl_Ok) << "FF";
    QTest::newRow("lower case") << "<Item Values=\"0aff\"/>" << int(R::sxl_Ok) << "0AFF";
    QTest::newRow("parent with item") << "<AdditionalStatusData><Item Values=\"0102\"/></AdditionalStatusData>"
                                      << int(R::sxl_Ok) << "0102";
    QTest::newRow("25 bytes") << QStringLiteral("<Item Values=\"%1\"/>").arg(QString(50, QLatin1Char('7')))
                              << int(R::sxl_Ok) << QString(50, QLatin1Char('7'));
    QTest::newRow("not hex at first pair") << "<Item Values=\"1G\"/>" << int(R::sxl_NotHex) << "";
    QTest::newRow("not hex later") << "<Item Values=\"01ZZ03\"/>" << int(R::sxl_NotHex) << "01";
    QTest::newRow("sign is not hex") << "<Item Values=\"-1\"/>" << int(R::sxl_NotHex) << "";
    QTest::newRow("odd length") << "<Item Values=\"0100000000000\"/>" << int(R::sxl_OddLength) << "";
    QTest::newRow("empty") << "<Item Values=\"\"/>" << int(R::sxl_EmptyValues) << "";
    QTest::newRow("missing attribute") << "<Item/>" << int(R::sxl_EmptyValues) << "";
    QTest::newRow("too many bytes") << QStringLiteral("<Item Values=\"%1\"/>").arg(QString(52, QLatin1Char('0')))
                                    << int(R::sxl_TooManyBytes) << "";
    QTest::newRow("no item") << "<AdditionalStatusData><Other Values=\"01\"/></AdditionalStatusData>"
                             << int(R::sxl_NoItem) << "AA";
}

void TestStatus::xmlLoad()
{
    QFETCH(QString, xml);
    QFETCH(int, result);
    QFETCH(QString, bytes);
    QDomDocument doc;
    QVERIFY(bool(doc.setContent(xml)));
    TAdditionalTransmitterStatusAndErrorZR560 h;
    Fill(h, Bytes({0xAA}));
    h.SetValidState(true);
    const TStatusXmlLoadResult r = h.LoadFromXml(doc.documentElement());
    QCOMPARE(int(r), result);
    QCOMPARE(h.ValuesToHex(), bytes);
    const bool ok = r == TStatusXmlLoadResult::sxl_Ok;
    if (r != TStatusXmlLoadResult::sxl_NoItem)
        QCOMPARE(h.Valid(), ok); // a holder that was read from is valid only after a full load
    // Only sxl_Ok has an empty error text.
    QCOMPARE(StatusXmlLoadResultText(r).isEmpty(), ok);
    TAdditionalTransmitterStatusAndErrorZR560 other;
    // The bool variant on a fresh holder is true exactly for sxl_Ok.
    QCOMPARE(other.LoadAStatusAndErrorValuesFromXmlNode(doc.documentElement()), ok);
}

void TestStatus::xmlRoundTrip()
{
    TAdditionalDevStatusAndErrorHV7 src;
    QByteArray bytes;
    // Byte i holds i * 11 cut to 8 bits, so byte 7 holds 77, the HART 7 operating mode.
    for (int i = 0; i < 25; ++i)
        bytes.append(char(i * 11));
    Fill(src, bytes);
    QByteArray out;
    QXmlStreamWriter w(&out);
    // Auto-formatting adds a declaration and whitespace, which the load must get past.
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("AdditionalStatusData"));
    QVERIFY(src.GetAStatusAndErrorValuesInXmlNode(w));
    w.writeEndElement();
    w.writeEndDocument();

    QDomDocument reread;
    QVERIFY(bool(reread.setContent(out)));
    TAdditionalDevStatusAndErrorHV7 dst;
    QVERIFY(dst.LoadAStatusAndErrorValuesFromXmlNode(reread.documentElement()));
    QVERIFY(dst.Valid());
    QCOMPARE(dst.UsedByteNum(), quint8(25));
    QCOMPARE(dst.ValuesToHex(), src.ValuesToHex());
    QCOMPARE(dst.DeviceOperatingMode(), quint8(77));

    // A null element fails in the bool form and gives sxl_NoElement in the detailed form.
    QVERIFY(!dst.LoadAStatusAndErrorValuesFromXmlNode(QDomElement()));
    QCOMPARE(dst.LoadFromXml(QDomElement()), TStatusXmlLoadResult::sxl_NoElement);
}

void TestStatus::xmlLoadBracket()
{
    // A load is one update: listeners see one end-update, with Valid already settled.
    QDomDocument doc;
    QVERIFY(bool(doc.setContent(QStringLiteral("<Item Values=\"010203\"/>"))));
    TAdditionalTransmitterStatusAndErrorZR560 h;
    Recorder rec(h);
    QVERIFY(h.LoadAStatusAndErrorValuesFromXmlNode(doc.documentElement()));
    QCOMPARE(rec.events, QStringLiteral("BEC"));
    // Valid was already true when 'E' arrived.
    QVERIFY(rec.validAtEnd);
    QVERIFY(!h.UsedOn()); // only a device answer sets UsedOn
}

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestStatus)
#include "tst_status.moc"
