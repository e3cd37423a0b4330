// SPDX-License-Identifier: GPL-3.0-or-later
// Golden frames of every ZR560 maker command: the request each builder lays out from the
// parameter list, what each answer puts into the list and the device object, and that
// every answer shorter than the bytes its handler reads is refused with nothing stored.
#include "zr560_rig.h"

#include "devicedata/identity.h"
#include "tables/vmt_holder.h"

#include <QTest>
#include <functional>
#include <string>

using namespace orvex;
using zrt::hex;
using zrt::Zr560;

namespace {

// One row of the data-driven tests, shared by requestFrame, answerStored and shortAnswerRefused.
// Each slot builds a fresh rig, runs prepare, then build, and either compares the request or feeds
// the answer and runs check. The row's position in cases() is its row index.
struct Case {
    const char *name;
    uint8_t cmd;
    std::function<void(Zr560 &)> prepare; // list values and device state before the request
    // Calls exactly one builder on the device. It returns false when the builder refuses, and
    // every slot treats that as a failure.
    std::function<bool(THART_QorZR560 &)> build;
    // Holds only the command data, with no preambles, address, count or check byte. requestFrame
    // wraps it with z.Request(cmd, ...) before comparing whole frames.
    std::string request; // the request's command data, in hex
    // Also only command data. z.Answer(cmd, ...) adds the framing, and shortAnswerRefused cuts
    // prefixes from these bytes.
    std::string answer;  // the answer's command data, in hex
    // shortAnswerRefused first asserts that this equals the answer's byte count. It then feeds
    // every prefix from 0 to minData - 1 bytes, so a wrong value fails the row instead of silently
    // skipping lengths.
    int minData;         // the fewest data bytes the handler takes for this answer
    std::function<void(Zr560 &)> check;
};

// Reads item n as a float and falls back to 0 with a warning when the item has no value. A
// comparison against 0.0f therefore cannot tell a missing value from a stored zero.
float pv(Zr560 &z, int n)
{
    float v = 0;
    if (!z.P().GetPValue(n, v))
        qWarning("no P%d", n);
    return v;
}

// The text of an item; a four-character item pads with zero characters, which go.
QString ps(Zr560 &z, int n)
{
    QString text = z.P().GetPValueATString(n);
    // Strips all trailing zero characters, so "ft" padded to four characters compares equal to
    // "ft".
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

// Each pair must name an existing item whose SetValue accepts the value. QVERIFY2 returns only
// from this helper, so the test is marked failed but the calling lambda goes on.
void set(Zr560 &z, std::initializer_list<std::pair<int, float>> values)
{
    for (const auto &[n, v] : values)
        QVERIFY2(z.P().GetItemByPID(n) && z.P().GetItemByPID(n)->SetValue(v), qPrintable(QString::number(n)));
}

void setText(Zr560 &z, int n, const QString &text)
{
    // Reading the text back through ps catches an item that truncates or rewrites text before any
    // frame is built.
    z.P().SetPStrValue(n, text);
    QCOMPARE(ps(z, n), text);
}

// No-op used for rows that need no preparation or no check beyond OnChange firing.
const auto none = [](Zr560 &) {};

// The twenty amplitude bytes 01 .. 14.
const char *kTwenty = "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14";

std::vector<Case> cases()
{
    // Rows are appended in a fixed order. Names must stay unique because they become QTest row
    // names.
    std::vector<Case> c;
    // --- settings
    c.push_back({"132 read settings", 132, none, [](auto &d) { return d.RdParam(); }, "", "01 02 03 04 05", 5,
                 [](Zr560 &z) {
                     // The five answer bytes land in P11..P15 in order, so P11 reads 1 and P15
                     // reads 5.
                     for (int n = 11; n <= 15; ++n)
                         QCOMPARE(pv(z, n), float(n - 10));
                     // P40 is filled from the fifth byte as well as P15.
                     QCOMPARE(pv(z, 40), 5.0f);
                 }});
    // P11, P12 and P13 go out as one byte each. The answer then overwrites all three with its own
    // bytes, so the stored values are 3, 0 and 10, not what was sent.
    c.push_back({"133 write settings", 133, [](Zr560 &z) { set(z, {{11, 2}, {12, 1}, {13, 30}}); },
                 [](auto &d) { return d.WrParam(); }, "02 01 1E", "03 00 0A", 3,
                 [](Zr560 &z) {
                     QCOMPARE(pv(z, 11), 3.0f);
                     QCOMPARE(pv(z, 12), 0.0f);
                     QCOMPARE(pv(z, 13), 10.0f);
                 }});
    // The request carries only the pair index. The answer echoes the index followed by two floats,
    // which land in P5 and P7, and the index is kept as LastRDWRIndex.
    c.push_back({"134 pair 0", 134, none, [](auto &d) { return d.RdParamPairs(0); }, "00",
                 "00 45 BB 80 00 44 BB 80 00", 9, [](Zr560 &z) {
                     QCOMPARE(pv(z, 5), 6000.0f);
                     QCOMPARE(pv(z, 7), 1500.0f);
                     QCOMPARE(z.dev.LastRDWRIndex(), uint8_t(0));
                 }});
    c.push_back({"134 pair 1", 134, none, [](auto &d) { return d.RdParamPairs(1); }, "01",
                 "01 66 74 00 00 40 20 00 00", 9, [](Zr560 &z) {
                     // For pair 1 the first four-byte group is text, not a float. P3 gets "ft",
                     // and the dimension text for code 240 is the same "ft".
                     QCOMPARE(ps(z, 3), QStringLiteral("ft"));
                     QCOMPARE(pv(z, 4), 2.5f);
                     QCOMPARE(z.dev.GetDim(240), QStringLiteral("ft"));
                 }});
    c.push_back({"134 pair 2", 134, none, [](auto &d) { return d.RdParamPairs(2); }, "02",
                 "02 43 C8 00 00 41 20 00 00", 9, [](Zr560 &z) {
                     QCOMPARE(pv(z, 6), 400.0f);
                     QCOMPARE(pv(z, 8), 10.0f);
                 }});
    // 1000 mm read while the length unit is metres: P10 is 1 m.
    c.push_back({"134 pair 3 in metres", 134, [](Zr560 &z) { z.dev.SetUnitsCode_Hossz(45); },
                 [](auto &d) { return d.RdParamPairs(3); }, "03", "03 42 C8 00 00 44 7A 00 00", 9, [](Zr560 &z) {
                     QCOMPARE(pv(z, 9), 100.0f);
                     QCOMPARE(pv(z, 10), 1.0f);
                     QCOMPARE(z.P().GetItemByPID(10)->ValueUnitDimCode(), quint8(45));
                     QCOMPARE(z.P().GetItemByPID(10)->ValueUnitDim(), z.dev.GetDim(45));
                 }});
    // A pair write sends the index and both floats from the list, and the echoed answer is stored
    // back.
    c.push_back({"135 pair 0", 135, [](Zr560 &z) { set(z, {{5, 6000}, {7, 1500}}); },
                 [](auto &d) { return d.WrParamPairs(0); }, "00 45 BB 80 00 44 BB 80 00",
                 "00 45 BB 80 00 44 BB 80 00", 9, [](Zr560 &z) { QCOMPARE(pv(z, 7), 1500.0f); }});
    c.push_back({"135 pair 1", 135,
                 [](Zr560 &z) {
                     setText(z, 3, QStringLiteral("ft"));
                     set(z, {{4, 2.5f}});
                 },
                 [](auto &d) { return d.WrParamPairs(1); }, "01 66 74 00 00 40 20 00 00",
                 "01 79 64 00 00 40 40 00 00", 9, [](Zr560 &z) {
                     QCOMPARE(ps(z, 3), QStringLiteral("yd"));
                     QCOMPARE(pv(z, 4), 3.0f);
                 }});
    c.push_back({"135 pair 2", 135, [](Zr560 &z) { set(z, {{6, 400}, {8, 10}}); },
                 [](auto &d) { return d.WrParamPairs(2); }, "02 43 C8 00 00 41 20 00 00",
                 "02 43 C8 00 00 41 20 00 00", 9, [](Zr560 &z) { QCOMPARE(pv(z, 6), 400.0f); }});
    // P10 = 1 m goes out as 1000 mm.
    c.push_back({"135 pair 3 in metres", 135,
                 [](Zr560 &z) {
                     z.dev.SetUnitsCode_Hossz(45);
                     set(z, {{9, 100}, {10, 1}});
                 },
                 [](auto &d) { return d.WrParamPairs(3); }, "03 42 C8 00 00 44 7A 00 00",
                 "03 42 C8 00 00 44 FA 00 00", 9, [](Zr560 &z) { QCOMPARE(pv(z, 10), 2.0f); }});
    // Mode 0 only reads. The check shows the password ends at the first zero byte, so the byte
    // after it is dropped. LastTransNum records the mode byte 0.
    c.push_back({"137 read password", 137, none, [](auto &d) { return d.SetResetPassword(0); }, "00",
                 "41 42 43 00 44 00 00 00 00", 9, [](Zr560 &z) {
                     QCOMPARE(z.dev.GetPassword(), QStringLiteral("ABC"));
                     QCOMPARE(z.dev.LastTransNum(), uint8_t(0));
                 }});
    // Mode 1 sends the stored password as nine bytes padded with zeros. The answer's nine
    // characters have no zero, so all nine become the new password.
    c.push_back({"137 write password", 137, [](Zr560 &z) { z.dev.SetPassword(QStringLiteral("abc")); },
                 [](auto &d) { return d.SetResetPassword(1); }, "01 61 62 63 00 00 00 00 00 00",
                 "31 32 33 34 35 36 37 38 39", 9,
                 [](Zr560 &z) { QCOMPARE(z.dev.GetPassword(), QStringLiteral("123456789")); }});
    // With no password set, the request's nine bytes are all zero, and an all-zero answer reads
    // back as an empty QString.
    c.push_back({"137 write empty password", 137, none, [](auto &d) { return d.SetResetPassword(1); },
                 "01 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00", 9,
                 [](Zr560 &z) { QCOMPARE(z.dev.GetPassword(), QString()); }});
    // --- the table
    c.push_back({"140 read point", 140,
                 [](Zr560 &z) {
                     z.dev.SetUnitsCode_Hossz(45);
                     // The table must already hold point 1, or the answer is not stored (see the
                     // next row).
                     QVERIFY(z.dev.VMT_Table().SetTableSize(3));
                 },
                 [](auto &d) { return d.RdVTPoint(1); }, "01", "40 40 00 00 41 A0 00 00 00", 9, [](Zr560 &z) {
                     const TVMTItem &p = *z.dev.VMT_Table().Items(1);
                     QCOMPARE(p.InputValue(), 3.0f);
                     QCOMPARE(p.OutputValue(), 20.0f);
                     QVERIFY(p.ValueOkValid());
                     QCOMPARE(p.InputDimCode(), quint8(45));
                     QCOMPARE(p.InputDimStr(), z.dev.GetDim(45));
                     QCOMPARE(p.OutputDimCode(), quint8(43));
                     QCOMPARE(p.Status(), z.dev.HARTErrorStr());
                     QVERIFY(z.dev.VMT_Table().Valid());
                     QVERIFY(!z.dev.VMT_Table().Items(0)->ValueOkValid());
                 }});
    // A point the table does not hold is answered but not stored.
    c.push_back({"140 point beyond the table", 140, none, [](auto &d) { return d.RdVTPoint(4); }, "04",
                 "40 40 00 00 41 A0 00 00 00", 9, [](Zr560 &z) {
                     QCOMPARE(z.dev.VMT_Table().TableSize(), 0);
                     QVERIFY(!z.dev.VMT_Table().Valid());
                 }});
    // AddNewItem gives the table one point, index 0, whose two floats go out behind the index. The
    // answer's second float replaces its output.
    c.push_back({"141 write point", 141, [](Zr560 &z) { QVERIFY(z.dev.VMT_Table().AddNewItem(1, 10)); },
                 [](auto &d) { return d.WrVTPoint(0); }, "00 3F 80 00 00 41 20 00 00",
                 "3F 80 00 00 41 A0 00 00 00", 9,
                 [](Zr560 &z) { QCOMPARE(z.dev.VMT_Table().Items(0)->OutputValue(), 20.0f); }});
    // The single count byte becomes the table size. A nonzero count enables the table and sets P20
    // to 1 and P21 to the count.
    c.push_back({"142 point count", 142, none, [](auto &d) { return d.RdVTPointNumber(); }, "", "05", 1,
                 [](Zr560 &z) {
                     QCOMPARE(z.dev.VMT_Table().TableSize(), 5);
                     QVERIFY(z.dev.VMTTableEnabled());
                     QCOMPARE(pv(z, 20), 1.0f);
                     QCOMPARE(pv(z, 21), 5.0f);
                 }});
    // A zero count shrinks the table from 4 to 0, disables it and zeroes P20 and P21.
    c.push_back({"142 no points", 142, [](Zr560 &z) { QVERIFY(z.dev.VMT_Table().SetTableSize(4)); },
                 [](auto &d) { return d.RdVTPointNumber(); }, "", "00", 1, [](Zr560 &z) {
                     QCOMPARE(z.dev.VMT_Table().TableSize(), 0);
                     QVERIFY(!z.dev.VMTTableEnabled());
                     QCOMPARE(pv(z, 20), 0.0f);
                     QCOMPARE(pv(z, 21), 0.0f);
                 }});
    // Sends the current table size as one byte. The answer's byte is stored in P21.
    c.push_back({"143 write point count", 143, [](Zr560 &z) { QVERIFY(z.dev.VMT_Table().SetTableSize(2)); },
                 [](auto &d) { return d.WrVTPointNumber(); }, "02", "02", 1,
                 [](Zr560 &z) { QCOMPARE(pv(z, 21), 2.0f); }});
    // --- measurement helpers
    c.push_back({"148 gains", 148, none, [](auto &d) { return d.GetDynamicMagGains(); }, "", "40 20 00 00 03", 5,
                 [](Zr560 &z) {
                     QCOMPARE(pv(z, 23), 2.5f);
                     QCOMPARE(pv(z, 22), 3.0f);
                     QCOMPARE(z.dev.GetDynamicMagGainsValues().GainOfLevelPulse, uint8_t(3));
                     QCOMPARE(z.dev.GetDynamicMagGainsValues().AmplitudeOfLevelPulse, 2.5f);
                 }});
    c.push_back({"151 input distance in centimetres", 151,
                 [](Zr560 &z) {
                     // Unit code 48 is set on item P24 after the answer, together with the
                     // answer's value.
                     z.dev.SetUnitsCode_Hossz(48);
                     set(z, {{24, 1500}});
                 },
                 [](auto &d) { return d.InputDistance(); }, "44 BB 80 00", "44 7A 00 00", 4, [](Zr560 &z) {
                     QCOMPARE(pv(z, 24), 100.0f);
                     QCOMPARE(z.P().GetItemByPID(24)->ValueUnitDimCode(), quint8(48));
                 }});
    // The twelve bytes fill P60..P71 in order. The third byte of each group of four is divided by
    // 102.4 (100 → 0.9765625, 200 → 1.953125, 255 → 2.490234375), and the other bytes go in as
    // they are.
    c.push_back({"156 pulses", 156, none, [](auto &d) { return d.RdInfoOnPulses(); }, "",
                 "0A 0B 64 01 14 15 C8 02 1E 1F FF 03", 12, [](Zr560 &z) {
                     const float want[12] = {10, 11, 0.9765625f, 1, 20, 21, 1.953125f, 2, 30, 31, 2.490234375f, 3};
                     for (int i = 0; i < 12; ++i)
                         QCOMPARE(pv(z, 60 + i), want[i]);
                 }});
    // --- service access
    c.push_back({"159 authorisation accepted", 159, none,
                 [](auto &d) { return d.GetAuthorisationSpec(0x1234); }, "12 34", "04 D2 01", 3, [](Zr560 &z) {
                     QCOMPARE(z.dev.GetServicePassword(), uint16_t(1234));
                     QVERIFY(z.dev.ServicePasswordIsCorrect());
                 }});
    // A last answer byte of 00 leaves ServicePasswordIsCorrect false.
    c.push_back({"159 authorisation refused", 159, none, [](auto &d) { return d.GetAuthorisationSpec(7); }, "00 07",
                 "16 C2 00", 3, [](Zr560 &z) { QVERIFY(!z.dev.ServicePasswordIsCorrect()); }});
    // Transaction 0 answers its echo byte and eleven characters for P75. The trailing zero is
    // stripped by ps, and LastTransNum keeps the transaction.
    c.push_back({"160 French number", 160, none, [](auto &d) { return d.RdIdentificationNumbers(0); }, "00",
                 "00 46 52 2D 32 30 32 34 2D 30 31 00", 12, [](Zr560 &z) {
                     QCOMPARE(ps(z, 75), QStringLiteral("FR-2024-01"));
                     QCOMPARE(z.dev.LastTransNum(), uint8_t(0));
                 }});
    c.push_back({"160 German number", 160, none, [](auto &d) { return d.RdIdentificationNumbers(1); }, "01",
                 "01 44 45 31 32 33 34 35 36 37 38 41", 12,
                 [](Zr560 &z) { QCOMPARE(ps(z, 76), QStringLiteral("DE12345678A")); }});
    // The version text is not copied character for character; the check pins the form stored in
    // P77.
    c.push_back({"160 version", 160, none, [](auto &d) { return d.RdIdentificationNumbers(2); }, "02",
                 "02 31 32 33 34 35 36 37 38 39 30 31", 12, [](Zr560 &z) {
                     QCOMPARE(ps(z, 77), QStringLiteral("12345678 01"));
                     QCOMPARE(z.dev.LastTransNum(), uint8_t(2));
                 }});
    // The three bytes form one integer, high byte first, as 0xFFFFFE shows. It is read back
    // through the integer getter because a float cannot hold every 24-bit value exactly.
    c.push_back({"160 serial number", 160, none, [](auto &d) { return d.RdIdentificationNumbers(3); }, "03",
                 "03 FF FF FE", 4, [](Zr560 &z) {
                     qint64 v = 0;
                     QVERIFY(z.P().GetPIntegerValue(72, v));
                     QCOMPARE(v, qint64(0xFFFFFE));
                 }});
    // The nomenclature takes two characters and the checksum takes four, so their answers are
    // shorter than the eleven-character numbers.
    c.push_back({"160 nomenclature", 160, none, [](auto &d) { return d.RdIdentificationNumbers(4); }, "04",
                 "04 41 42", 3, [](Zr560 &z) { QCOMPARE(ps(z, 73), QStringLiteral("AB")); }});
    c.push_back({"160 checksum", 160, none, [](auto &d) { return d.RdIdentificationNumbers(5); }, "05",
                 "05 31 32 33 34", 5, [](Zr560 &z) { QCOMPARE(ps(z, 74), QStringLiteral("1234")); }});
    // The service code travels in front of every service request.
    c.push_back({"161 French number of 10 characters", 161,
                 [](Zr560 &z) { setText(z, 75, QStringLiteral("ABCDEFGHIJ")); },
                 [](auto &d) { return d.WrIdentificationNumbers(0); }, "16 C2 00 41 42 43 44 45 46 47 48 49 4A 00",
                 "00 5A 42 43 44 45 46 47 48 49 4A 00", 12, [](Zr560 &z) {
                     QCOMPARE(ps(z, 75), QStringLiteral("ZBCDEFGHIJ"));
                     QCOMPARE(z.dev.LastTransNum(), uint8_t(0));
                 }});
    // An empty text goes out as eleven zero bytes. The answer's "DE" followed by zeros is what P76
    // keeps.
    c.push_back({"161 empty German number", 161, [](Zr560 &z) { setText(z, 76, QString()); }, [](auto &d) { return d.WrIdentificationNumbers(1); },
                 "16 C2 01 00 00 00 00 00 00 00 00 00 00 00", "01 44 45 00 00 00 00 00 00 00 00 00", 12,
                 [](Zr560 &z) { QCOMPARE(ps(z, 76), QStringLiteral("DE")); }});
    // The nomenclature write is answered with the transaction byte alone, and only LastTransNum
    // changes.
    c.push_back({"161 nomenclature", 161, [](Zr560 &z) { setText(z, 73, QStringLiteral("AB")); },
                 [](auto &d) { return d.WrIdentificationNumbers(2); }, "16 C2 02 41 42", "02", 1,
                 [](Zr560 &z) { QCOMPARE(z.dev.LastTransNum(), uint8_t(2)); }});
    // The whole 24-bit serial number goes out, not its last four digits.
    c.push_back({"161 serial number", 161, [](Zr560 &z) { set(z, {{72, 16777215}}); },
                 [](auto &d) { return d.WrIdentificationNumbers(3); }, "16 C2 03 FF FF FF", "03 AB CD EF", 4,
                 [](Zr560 &z) {
                     QCOMPARE(z.dev.DeviceIdentData().DevID(), uint32_t(0xABCDEF));
                     QCOMPARE(pv(z, 72), float(0xABCDEF));
                 }});
    // Five bytes fill P40..P44, and P15 mirrors the first byte.
    c.push_back({"162 service items", 162, none, [](auto &d) { return d.RdNonFloatServiceItems(); }, "",
                 "03 01 07 02 09", 5, [](Zr560 &z) {
                     const float want[] = {3, 1, 7, 2, 9};
                     for (int i = 0; i < 5; ++i)
                         QCOMPARE(pv(z, 40 + i), want[i]);
                     QCOMPARE(pv(z, 15), 3.0f);
                 }});
    // Only P40, P42 and P43 follow the service bytes; P41 is not sent. The four answer bytes then
    // fill P40..P43, and P15 follows P40 again.
    c.push_back({"163 write service items", 163, [](Zr560 &z) { set(z, {{40, 2}, {42, 5}, {43, 1}}); },
                 [](auto &d) { return d.WrNonFloatServiceItems(); }, "16 C2 02 05 01", "04 06 07 08", 4,
                 [](Zr560 &z) {
                     QCOMPARE(pv(z, 40), 4.0f);
                     QCOMPARE(pv(z, 15), 4.0f);
                     QCOMPARE(pv(z, 41), 6.0f);
                     QCOMPARE(pv(z, 42), 7.0f);
                     QCOMPARE(pv(z, 43), 8.0f);
                 }});
    // The factory pair index selects the items: 2 → P45/P46, 3 → P47/P48, 4 → P49/P50. The index
    // is kept as LastRDWRIndex.
    c.push_back({"164 pair 2", 164, none, [](auto &d) { return d.RdFactoryParamPairs(2); }, "02",
                 "02 41 20 00 00 41 A0 00 00", 9, [](Zr560 &z) {
                     QCOMPARE(pv(z, 45), 10.0f);
                     QCOMPARE(pv(z, 46), 20.0f);
                     QCOMPARE(z.dev.LastRDWRIndex(), uint8_t(2));
                 }});
    c.push_back({"164 pair 3", 164, none, [](auto &d) { return d.RdFactoryParamPairs(3); }, "03",
                 "03 40 00 00 00 3F 00 00 00", 9, [](Zr560 &z) {
                     QCOMPARE(pv(z, 47), 2.0f);
                     QCOMPARE(pv(z, 48), 0.5f);
                 }});
    c.push_back({"164 pair 4", 164, none, [](auto &d) { return d.RdFactoryParamPairs(4); }, "04",
                 "04 40 40 00 00 40 80 00 00", 9, [](Zr560 &z) {
                     QCOMPARE(pv(z, 49), 3.0f);
                     QCOMPARE(pv(z, 50), 4.0f);
                 }});
    // The write sends the service bytes, then the index and both floats. The answer's first float,
    // 3, replaces P47.
    c.push_back({"165 pair 3", 165, [](Zr560 &z) { set(z, {{47, 2}, {48, 0.5f}}); },
                 [](auto &d) { return d.WrFactoryParamPairs(3); }, "16 C2 03 40 00 00 00 3F 00 00 00",
                 "03 40 40 00 00 3F 00 00 00", 9, [](Zr560 &z) { QCOMPARE(pv(z, 47), 3.0f); }});
    // For an index with no item pair, only the service bytes and index go out. The answer is
    // accepted, but nothing is stored: P45 stays 0, and the index 7 is still recorded.
    c.push_back({"165 unknown pair", 165, none, [](auto &d) { return d.WrFactoryParamPairs(7); }, "16 C2 07",
                 "07 40 40 00 00 3F 00 00 00", 9, [](Zr560 &z) {
                     QCOMPARE(pv(z, 45), 0.0f);
                     QCOMPARE(z.dev.LastRDWRIndex(), uint8_t(7));
                 }});
    // Mode 1 is sent behind the service bytes, and the echoed byte becomes LastTransNum.
    c.push_back({"171 factory reset", 171, none, [](auto &d) { return d.ResetCustomerFactoryParam(1); }, "16 C2 01",
                 "01", 1, [](Zr560 &z) { QCOMPARE(z.dev.LastTransNum(), uint8_t(1)); }});
    // --- searches and calibration
    c.push_back({"174 start search", 174, none, [](auto &d) { return d.ProbeLengthAutoCalc(0); }, "00", "00", 1,
                 [](Zr560 &z) { QCOMPARE(pv(z, 78), 0.0f); }});
    // Mode 1 returns the found length. It goes only to GetNewProbeLength, and P7 keeps the 1000
    // set before.
    c.push_back({"174 search result", 174, [](Zr560 &z) { set(z, {{7, 1000}}); },
                 [](auto &d) { return d.ProbeLengthAutoCalc(1); }, "01", "01 45 BB 80 00", 5, [](Zr560 &z) {
                     QCOMPARE(z.dev.GetNewProbeLength(), 6000.0f);
                     QCOMPARE(pv(z, 7), 1000.0f);
                 }});
    // Mode 2 sends P78 as a float. The answer's float is stored in both P78 and P7.
    c.push_back({"174 save", 174, [](Zr560 &z) { set(z, {{78, 5000}}); },
                 [](auto &d) { return d.ProbeLengthAutoCalc(2); }, "02 45 9C 40 00", "02 45 9C 40 00", 5,
                 [](Zr560 &z) {
                     QCOMPARE(pv(z, 78), 5000.0f);
                     QCOMPARE(pv(z, 7), 5000.0f);
                 }});
    // Here the service bytes follow the mode byte instead of coming first. The answer's float goes
    // to P45.
    c.push_back({"175 offset result", 175, none, [](auto &d) { return d.OffsetAutoCalc(1); }, "01 16 C2",
                 "01 41 20 00 00", 5, [](Zr560 &z) { QCOMPARE(pv(z, 45), 10.0f); }});
    // The answer holds two leading bytes, the last byte (7) and twenty amplitudes. These land in
    // window 2, frame 3 at WItems[window*100 + frame*20 + i], so index 265 holds the sixth byte,
    // 6. The checks pin that (1, 0) reads back while (3, 0) and (2, 5) do not.
    c.push_back({"176 window 2 frame 3", 176, none, [](auto &d) { return d.OscilloscopeFNC(2, 3, 9); }, "02 03 09",
                 std::string("00 00 07 ") + kTwenty, 23, [](Zr560 &z) {
                     std::array<uint8_t, 20> frame{};
                     uint8_t last = 0;
                     QVERIFY(z.dev.GetOscWindow(2, 3, frame, last));
                     QCOMPARE(last, uint8_t(7));
                     QCOMPARE(frame[0], uint8_t(1));
                     QCOMPARE(frame[19], uint8_t(20));
                     QVERIFY(z.dev.GetOscWindow(1, 0, frame, last));
                     QVERIFY(!z.dev.GetOscWindow(3, 0, frame, last));
                     QVERIFY(!z.dev.GetOscWindow(2, 5, frame, last));
                     QCOMPARE(z.dev.Osc1WindowData().WItems[2 * 100 + 3 * 20 + 5], uint8_t(6));
                 }});
    // No stored value is checked; the row pins only the frames and the single OnChange.
    c.push_back({"177 window type", 177, none, [](auto &d) { return d.WrSmallLargeWindowType(1); }, "01", "01", 1,
                 none});
    // Mode 1 answers a float and a byte, which go to P51 and P52. Mode 2 answers four floats,
    // which go to P53..P56 and keep their signs.
    c.push_back({"179 VCO values", 179, none, [](auto &d) { return d.VCOCalANDVoltageCalc(1); }, "01 16 C2",
                 "01 41 20 00 00 05", 6, [](Zr560 &z) {
                     QCOMPARE(pv(z, 51), 10.0f);
                     QCOMPARE(pv(z, 52), 5.0f);
                 }});
    c.push_back({"179 voltages", 179, none, [](auto &d) { return d.VCOCalANDVoltageCalc(2); }, "02 16 C2",
                 "02 40 40 00 00 C0 40 00 00 40 00 00 00 3F 80 00 00", 17, [](Zr560 &z) {
                     QCOMPARE(pv(z, 53), 3.0f);
                     QCOMPARE(pv(z, 54), -3.0f);
                     QCOMPARE(pv(z, 55), 2.0f);
                     QCOMPARE(pv(z, 56), 1.0f);
                 }});
    // Each of the 24 bytes gives one history entry. 45 gives a voltage error with status 5, and 3F
    // gives a hardware error with status 63. The raw bytes stay in StatusHistory().Data.
    c.push_back({"180 status history", 180, none, [](auto &d) { return d.RdStatusHistory(); }, "16 C2",
                 "45 81 C3 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01", 24, [](Zr560 &z) {
                     const TStatusHistoryType h = z.dev.GetStatusHistoryField();
                     QCOMPARE(h[0].ErrorType, tVoltageError);
                     QCOMPARE(h[0].ErStatus, uint8_t(5));
                     QCOMPARE(h[1].ErrorType, tChecksumError);
                     QCOMPARE(h[2].ErrorType, tPulsesError);
                     QCOMPARE(h[3].ErrorType, tHardwareError);
                     QCOMPARE(h[3].ErStatus, uint8_t(63));
                     QCOMPARE(z.dev.StatusHistory().Data[23], uint8_t(1));
                 }});
    // Byte 0 maps to level normal, 1 to full, 2 to empty, 4 to level lost and 3 to undefined, one
    // entry per byte up to entry 23.
    c.push_back({"182 measure status history", 182, none, [](auto &d) { return d.RdMeasureStatusHistory(); },
                 "16 C2", "00 01 02 04 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02", 24,
                 [](Zr560 &z) {
                     const TMeasureStatusHistoryType h = z.dev.GetMeasureStatusHistoryField();
                     QCOMPARE(h[0], tLevelNormal);
                     QCOMPARE(h[1], tFullTank);
                     QCOMPARE(h[2], tEmptyTank);
                     QCOMPARE(h[3], tLevelLost);
                     QCOMPARE(h[4], tMeasureStatusUndefined);
                     QCOMPARE(h[23], tEmptyTank);
                 }});
    // Mode 0 asks for the curve header of a given number of blocks. Its answer feeds the echo
    // curve holder (see echoCurveHolderFed).
    c.push_back({"184 curve header", 184, none,
                 [](auto &d) { return d.OscilloscopeFNC_FORCORVANEPC(0, 2); }, "00 02",
                 "00 02 40 40 00 00 42 C8 00 00 3F 80 00 00 05", 15,
                 [](Zr560 &z) { QCOMPARE(z.dev.LastTransNum(), uint8_t(0)); }});
    // Mode 1 reads one block. The block number is kept as LastRDWRIndex.
    c.push_back({"184 block 1", 184, none, [](auto &d) { return d.OscilloscopeFNC_FORCORVANEPC(1, 1); }, "01 01",
                 std::string("01 00 ") + kTwenty, 22,
                 [](Zr560 &z) { QCOMPARE(z.dev.LastRDWRIndex(), uint8_t(1)); }});
    // --- universal writes from the list
    c.push_back({"6 polling address from P19", 6,
                 [](Zr560 &z) {
                     set(z, {{19, 5}});
                     // Zeroing the short address first proves it is the answer that sets it to 5.
                     z.dev.DeviceIdentData().SetShortAddress(0);
                 },
                 [](auto &d) { return d.WrPollAddrFromParams(); }, "05", "05", 1, [](Zr560 &z) {
                     QCOMPARE(pv(z, 19), 5.0f);
                     QCOMPARE(z.dev.DeviceIdentData().ShortAddress(), uint8_t(5));
                 }});
    // The request is the variable code followed by the unit code taken from the device: 01 with 45
    // for level, and 04 with 41 for ullage volume.
    c.push_back({"53 level unit", 53, [](Zr560 &z) { z.dev.SetUnitsCode_Hossz(45); },
                 [](auto &d) { return d.WrTransmitterVarUnits_Level(); }, "01 2D", "01 2D", 2, none});
    c.push_back({"53 ullage volume unit", 53, [](Zr560 &z) { z.dev.SetUnitsCode_Terfogat(41); },
                 [](auto &d) { return d.WrTransmitterVarUnits_UllageVolume(); }, "04 29", "04 29", 2, none});
    return c;
}

const std::vector<Case> &allCases()
{
    // Built once and kept, so every _data function and test function index the same vector.
    static const std::vector<Case> c = cases();
    return c;
}

void addRows()
{
    // Each row carries only its index, and the test functions look the Case up again.
    QTest::addColumn<int>("index");
    const auto &c = allCases();
    for (size_t i = 0; i < c.size(); ++i)
        QTest::newRow(c[i].name) << int(i);
}

} // namespace

class TestZr560Commands : public QObject {
    Q_OBJECT

private slots:
    void requestFrame_data() { addRows(); }
    // The whole outgoing frame is compared as hex against the rig's framing of cmd and data, so a
    // wrong count, address or check byte fails even when the data matches.
    void requestFrame()
    {
        QFETCH(int, index);
        const Case &k = allCases()[size_t(index)];
        Zr560 z;
        k.prepare(z);
        QVERIFY2(k.build(z.dev), qPrintable(z.dev.LastBuildErrorStr()));
        QCOMPARE(zrt::toHex(z.dev.GetOutgoingFrame()), zrt::toHex(z.Request(k.cmd, hex(k.request.c_str()))));
        // A successful build must leave no error text behind.
        QVERIFY(z.dev.LastBuildErrorStr().isEmpty());
    }

    void answerStored_data() { addRows(); }
    // Each answer is processed exactly once, must return cerr_OK and must fire OnChange once with
    // the row's own command before check runs.
    void answerStored()
    {
        QFETCH(int, index);
        const Case &k = allCases()[size_t(index)];
        Zr560 z;
        // The fake curve is installed before prepare and build, because the 184 builder and
        // handler log calls into it.
        auto echo = std::make_unique<zrt::FakeEchoCurve>();
        z.dev.SetOscilloscopeFncCORVANEPCField(std::move(echo));
        k.prepare(z);
        QVERIFY(k.build(z.dev));
        int changes = 0;
        z.dev.OnChange = [&changes, &k](THART_Generic *, uint8_t cmd) {
            QCOMPARE(cmd, k.cmd);
            ++changes;
        };
        QCOMPARE(z.dev.Process(z.Answer(k.cmd, hex(k.answer.c_str()))), cerr_OK);
        QCOMPARE(changes, 1);
        k.check(z);
    }

    // Every answer shorter than the bytes its handler reads: refused, nothing stored.
    void shortAnswerRefused_data() { addRows(); }
    // Every shorter prefix of the answer is fed to a fresh rig. It must return cerr_SLAVEERROR,
    // fire no OnChange, leave z.State() exactly as after the build, and log no echo curve call.
    void shortAnswerRefused()
    {
        QFETCH(int, index);
        const Case &k = allCases()[size_t(index)];
        const QByteArray full = hex(k.answer.c_str());
        // Guards minData, so no length below the full answer can be skipped.
        QCOMPARE(int(full.size()), k.minData);
        for (int len = 0; len < k.minData; ++len) {
            Zr560 z;
            z.dev.SetOscilloscopeFncCORVANEPCField(std::make_unique<zrt::FakeEchoCurve>());
            k.prepare(z);
            QVERIFY(k.build(z.dev));
            const QString before = z.State();
            auto *echo = static_cast<zrt::FakeEchoCurve *>(z.dev.GetOscilloscopeFncCORVANEPCField());
            // Cleared after the build, because the 184 builder itself logs calls that must not
            // count against the refused answer.
            echo->calls.clear();
            int changes = 0;
            z.dev.OnChange = [&changes](THART_Generic *, uint8_t) { ++changes; };
            QCOMPARE(z.dev.Process(z.Answer(k.cmd, full.left(len))), cerr_SLAVEERROR);
            QCOMPARE(changes, 0);
            QCOMPARE(z.State(), before);
            QCOMPARE(echo->calls, QStringList());
        }
    }

    // A request frame pinned byte for byte (preambles, address, count and check byte).
    void literalFrame()
    {
        // Pins every byte of the mode 1 password write, which the data-only comparisons do not
        // check as literals.
        Zr560 z;
        z.dev.SetPassword(QStringLiteral("abc"));
        QVERIFY(z.dev.SetResetPassword(1));
        QCOMPARE(zrt::toHex(z.dev.GetOutgoingFrame()),
                 QStringLiteral("FF FF FF FF FF 82 97 EC 12 34 56 89 0A 01 61 62 63 00 00 00 00 00 00 6B"));
    }

    // Shows what the echo curve holder receives, in order, from the 184 builder and handler and
    // from a factory pair 3 answer.
    void echoCurveHolderFed()
    {
        Zr560 z;
        z.dev.SetOscilloscopeFncCORVANEPCField(std::make_unique<zrt::FakeEchoCurve>());
        auto *echo = static_cast<zrt::FakeEchoCurve *>(z.dev.GetOscilloscopeFncCORVANEPCField());
        z.dev.SetUnitsCode_Hossz(45);
        QVERIFY(z.dev.OscilloscopeFNC_FORCORVANEPC(0, 2));
        // Building the header request clears the holder and tells it the block count.
        QCOMPARE(echo->calls, (QStringList{"clear", "asked 2"}));
        QCOMPARE(z.dev.Process(z.Answer(184, hex("00 02 40 40 00 00 42 C8 00 00 3F 80 00 00 05"))), cerr_OK);
        // The header answer passes on the unit code 45 and its text, then the factor, gain, step,
        // threshold, level and the 5 blocks.
        QCOMPARE(echo->calls.mid(2), (QStringList{"unit code 45", "unit " + z.dev.GetDim(45), "factor 1", "gain 2",
                                                  "step 3", "threshold 100", "level 1", "blocks 5"}));
        QCOMPARE(z.dev.GetCommandNameStr(184), QStringLiteral("Read Oscilloscope data..."));
        echo->calls.clear();
        // Each block answer carries twenty bytes that all equal the block number. The holder gets
        // "start" once, then each block's bytes.
        for (uint8_t block = 1; block <= 2; ++block) {
            QVERIFY(z.dev.OscilloscopeFNC_FORCORVANEPC(1, block));
            QByteArray data = hex("01 00");
            data.append(QByteArray(20, char(block)));
            QCOMPARE(z.dev.Process(z.Answer(184, data)), cerr_OK);
        }
        QCOMPARE(echo->calls, (QStringList{"start", "block 1: " + zrt::toHex(QByteArray(20, 1)),
                                           "block 2: " + zrt::toHex(QByteArray(20, 2))}));
        // The command name now shows the header's block count 5 and the last block read, 2.
        QCOMPARE(z.dev.GetCommandNameStr(184), QStringLiteral("Read Oscilloscope data points(5/2)"));
        echo->calls.clear();
        // Factory pair 3's two floats also reach the holder as the electrical and mechanical
        // values.
        QVERIFY(z.dev.RdFactoryParamPairs(3));
        QCOMPARE(z.dev.Process(z.Answer(164, hex("03 40 00 00 00 3F 00 00 00"))), cerr_OK);
        QCOMPARE(echo->calls, (QStringList{"elec 2", "mech 0.5"}));
    }

    // Builders refuse what cannot go out; the outgoing frame then stays as it was.
    void refusals_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("point beyond the table") << 0;
        QTest::newRow("settings beyond a byte") << 1;
        QTest::newRow("serial number beyond 24 bits") << 2;
        QTest::newRow("oscilloscope window 10") << 3;
        QTest::newRow("oscilloscope frame 5") << 4;
        QTest::newRow("identification transaction 6") << 5;
        QTest::newRow("polling address beyond HART 5") << 6;
        QTest::newRow("reset mode 2") << 7;
        QTest::newRow("no parameter list") << 8;
        QTest::newRow("no long address") << 9;
        QTest::newRow("error delay with a fraction") << 10;
    }
    void refusals()
    {
        QFETCH(int, which);
        Zr560 z;
        QVERIFY(z.dev.RdParam());
        const QByteArray before = z.dev.GetOutgoingFrame();
        const uint8_t index = z.dev.LastRDWRIndex();
        bool built = true;
        switch (which) {
        // The default table is empty, so point 0 does not exist.
        case 0: built = z.dev.WrVTPoint(0); break;
        case 1:
            set(z, {{12, 256}});
            built = z.dev.WrParam();
            break;
        case 2:
            set(z, {{72, 16777216}});
            built = z.dev.WrIdentificationNumbers(3);
            break;
        case 3: built = z.dev.OscilloscopeFNC(10, 0, 0); break;
        case 4: built = z.dev.OscilloscopeFNC(0, 5, 0); break;
        case 5: built = z.dev.RdIdentificationNumbers(6); break;
        case 6:
            set(z, {{19, 16}});
            built = z.dev.WrPollAddrFromParams();
            break;
        case 7: built = z.dev.ResetCustomerFactoryParam(2); break;
        case 8:
            // Without a parameter list, WrParam has nothing to take values from.
            z.dev.SetParameterData(nullptr);
            built = z.dev.WrParam();
            break;
        case 9: {
            // A zero DevID leaves no long address to frame the request with.
            TDevice d = z.dev.GetDeviceIDData();
            d.DevID = 0;
            z.dev.SetDeviceIDData(d);
            built = z.dev.RdParamPairs(2);
            break;
        }
        case 10:
            set(z, {{13, 1.5}});
            built = z.dev.WrParam();
            break;
        }
        // A refused build must return false, leave an error text, and change neither the outgoing
        // frame nor LastRDWRIndex.
        QVERIFY(!built);
        QVERIFY(!z.dev.LastBuildErrorStr().isEmpty());
        QCOMPARE(z.dev.GetOutgoingFrame(), before);
        QCOMPARE(z.dev.LastRDWRIndex(), index);
    }

    // An answer to a command nothing handles is a slave error, however well framed.
    void unknownMakerCommand()
    {
        // Subclassing reaches the frame builders from outside, so a command with no handler can be
        // sent with empty data.
        struct Probe : THART_QorZR560 {
            bool Build(uint16_t cmd) { return BeginDeviceLongFrame(cmd) && EndLongSlaveFrame(); }
        };
        TParameterHolder list;
        Probe dev;
        TDevice d;
        // Factory ID, device type and DevID give the long address the frame needs.
        d.DevFactID = 151;
        d.DevTypeID = 236;
        d.DevID = 0x123456;
        dev.SetDeviceIDData(d);
        QVERIFY(dev.Build(200));
        Zr560 frames;
        // The other rig is used only to frame the answer. The error is returned and also kept as
        // the com error.
        QCOMPARE(dev.Process(frames.Answer(200, hex("01 02 03"))), cerr_SLAVEERROR);
        QCOMPARE(dev.GetComError(), cerr_SLAVEERROR);
    }

    // A point count beyond the 20 the table holds is a faulty answer.
    void pointCountBeyondTable()
    {
        Zr560 z;
        // The table starts at size 3, so the refused answer would visibly change it if stored.
        QVERIFY(z.dev.VMT_Table().SetTableSize(3));
        QVERIFY(z.dev.RdVTPointNumber());
        const QString before = z.State();
        // 21 points exceed the table's 20, so the answer is refused with state unchanged, while 20
        // is accepted.
        QCOMPARE(z.dev.Process(z.Answer(142, hex("15"))), cerr_SLAVEERROR);
        QCOMPARE(z.State(), before);
        QCOMPARE(z.dev.Process(z.Answer(142, hex("14"))), cerr_OK);
        QCOMPARE(z.dev.VMT_Table().TableSize(), 20);
    }

    // Universal answers that also update the list.
    void universalAnswersUpdateList()
    {
        Zr560 z;
        // The 15 answer's lower range goes to P16, upper to P17 and damping to P18. Its unit code
        // is set on P17.
        QVERIFY(z.dev.RdPVOutputInfo());
        // alarm, transfer, unit 45 (m), upper 6.0, lower 0.5, damping 2.5, protect, label
        QCOMPARE(z.dev.Process(z.Answer(15, hex("00 00 2D 40 C0 00 00 3F 00 00 00 40 20 00 00 00 00"))), cerr_OK);
        QCOMPARE(pv(z, 16), 0.5f);
        QCOMPARE(pv(z, 17), 6.0f);
        QCOMPARE(pv(z, 18), 2.5f);
        QCOMPARE(z.P().GetItemByPID(17)->ValueUnitDimCode(), quint8(45));
        // The 34 answer's float replaces P18 rather than the 4 set before.
        z.dev.SetDamping(4);
        QVERIFY(z.dev.WrDampingvalue());
        QCOMPARE(z.dev.Process(z.Answer(34, hex("40 A0 00 00"))), cerr_OK);
        QCOMPARE(pv(z, 18), 5.0f);
        // The 35 answer's unit byte comes first, then upper and lower, which again land in P17 and
        // P16.
        QVERIFY(z.dev.WrPVRangeValue());
        QCOMPARE(z.dev.Process(z.Answer(35, hex("2D 41 20 00 00 3F 80 00 00"))), cerr_OK);
        QCOMPARE(pv(z, 16), 1.0f);
        QCOMPARE(pv(z, 17), 10.0f);
        QVERIFY(z.dev.ReadUniqueIDWithLongAddress());
        QByteArray id = hex("FE 97 EC 05 05 03 04 21 08 12 34 56");
        // P19 is set to 9 first, so it is the command 0 answer that sets it to the short address,
        // 0.
        z.dev.DeviceIdentData().SetShortAddress(0);
        set(z, {{19, 9}});
        QCOMPARE(z.dev.Process(z.Answer(0, id)), cerr_OK);
        QCOMPARE(pv(z, 19), 0.0f);
    }

    void commandNames()
    {
        Zr560 z;
        QVERIFY(z.dev.VMT_Table().SetTableSize(3));
        QVERIFY(z.dev.RdVTPoint(1));
        // The name carries the table size and the point read, with point 1 shown as 02.
        QCOMPARE(z.dev.GetCommandNameStr(140), QStringLiteral("Read volume table point (03/02)"));
        QVERIFY(z.dev.RdParamPairs(2));
        // A pair read names the pair index. Command 137's name needs no prior build.
        QCOMPARE(z.dev.GetCommandNameStr(134), QString::fromUtf8("Read « Customer » pairs parameters (2)"));
        QCOMPARE(z.dev.GetCommandNameStr(137), QString::fromUtf8("Set/Reset « Customer » password"));
        QVERIFY(z.dev.RdIdentificationNumbers(4));
        QCOMPARE(z.dev.GetCommandNameStr(160), QStringLiteral("Read Identification numbers (4)"));
        QCOMPARE(z.dev.GetCommandNameStr(171), QStringLiteral("Reset Customer/Factory parameters in EEPROM"));
        QCOMPARE(z.dev.GetCommandNameStr(174), QStringLiteral("Probe length automatic calculation"));
        // Command 0 has no name of its own here and falls back to the generic base.
        QCOMPARE(z.dev.GetCommandNameStr(0), z.dev.THART_Generic::GetCommandNameStr(0));
        QCOMPARE(z.dev.GetClassName(), QStringLiteral("HART_QorZR560"));
    }
};

// QTEST_GUILESS_MAIN runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestZr560Commands)
#include "tst_zr560_commands.moc"
