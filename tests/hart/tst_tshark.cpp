// SPDX-License-Identifier: GPL-3.0-or-later
// An outside check of our frame layouts: the golden requests and answers of the command
// tests, wrapped in HART-IP packets, go through Wireshark's HART-IP dissector (tshark) in
// one run, and every field it decodes must match what our builders sent and our handlers
// stored.
#include "command_cases.h"
#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "hart/hart_slot_items.h"
#include "hart/hart_units.h"
#include "hart/meas_block.h"
#include "hart_test_util.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <functional>
#include <map>

using namespace orvex;
using hartt::CommandCase;

namespace {

// One decoded field: tshark's "show" text and the raw bytes ("value").
struct Field {
    // The text tshark prints for the field, used for numbers and strings.
    QString show;
    // The field's bytes, decoded from the hex "value" attribute; used where the display text would
    // not show every byte.
    QByteArray raw;
};
using Packet = std::multimap<QString, Field>;

// Puts an 8-byte HART-IP header before the PDU: a 1, then 1 for an answer or 0 for a request, a
// fixed 3, a zero byte, the 16-bit sequence number and the 16-bit total length, both high byte
// first. For example, an answer with seq 258 and a 10-byte PDU starts 01 01 03 00 01 02 00 12.
QByteArray hartIpPacket(bool response, int seq, const QByteArray &pdu)
{
    QByteArray p;
    // The length counts the header as well as the PDU, so a 10-byte PDU gives 18.
    const int len = 8 + int(pdu.size());
    for (int b : {1, response ? 1 : 0, 3, 0, seq >> 8, seq & 0xFF, len >> 8, len & 0xFF})
        p.append(char(b));
    return p + pdu;
}

// The request in the outgoing buffer without its preambles.
QByteArray sentPdu(const THART_Generic &dev)
{
    // The builders put preamble bytes of 0xFF before the delimiter; tshark must see the frame from
    // the delimiter on.
    const QByteArray f = dev.GetOutgoingFrame();
    int i = 0;
    // Skips only leading 0xFF bytes and stops at the first other byte. A frame made only of 0xFF
    // yields an empty PDU.
    while (i < f.size() && uint8_t(f.at(i)) == 0xFF)
        ++i;
    return f.mid(i);
}

// Walks the PDML output one start element at a time. Each <packet> opens a new entry, and each
// later <field> is stored in the packet opened last. Nesting is ignored, so subtree fields land in
// the same flat map. A parse error stops the walk and is reported through error if it is given.
// The packets read before the error are still returned.
QList<Packet> readPdml(const QByteArray &xml, QString *error)
{
    QList<Packet> packets;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        // A packet is appended even if it has no HART-IP fields, so the list index stays aligned
        // with the frame order in the capture.
        if (r.name() == QLatin1String("packet")) {
            packets.append(Packet());
        } else if (r.name() == QLatin1String("field") && !packets.isEmpty()) {
            const QString name = r.attributes().value(QLatin1String("name")).toString();
            // Only pass-through fields are kept, so frame, IP and UDP fields never collide with
            // the names looked up later. Repeated names all stay in the multimap.
            if (name.startsWith(QLatin1String("hart_ip.pt.")))
                packets.last().insert({name, {r.attributes().value(QLatin1String("show")).toString(),
                                              QByteArray::fromHex(r.attributes().value(QLatin1String("value")).toLatin1())}});
        }
    }
    // With a null error pointer a parse error is dropped silently.
    if (r.hasError() && error)
        *error = r.errorString();
    return packets;
}

// What one decoded field of an answer must equal.
struct Expect {
    // Selects how matches() reads tshark's field. Int and UnitText parse the display text with
    // base prefixes allowed, Float parses it as a double and narrows it to float, Text trims
    // trailing spaces, and Raw compares the field bytes.
    enum Kind { Int, Float, Text, Raw, UnitText };
    const char *field;
    Kind kind;
    // Reads the expected value from a device that has already processed the answer, so it checks
    // what our handlers stored, not what the frame held.
    std::function<QVariant(const THART_Generic &)> value;
};

// Short wrappers that keep the long expectation tables readable. f() keeps the value a float, so
// the Float comparison happens at float precision.
QVariant v(int i) { return QVariant(i); }
QVariant f(float x) { return QVariant(x); }

// Keeps only the low 24 bits, high byte first; 0x12345678 gives 34 56 78.
QByteArray be24(uint32_t x)
{
    QByteArray b;
    b.append(char(x >> 16));
    b.append(char(x >> 8));
    b.append(char(x));
    return b;
}

// The fields tshark decodes per answer command, against the device's stored values.
std::map<int, QList<Expect>> expectations()
{
    using E = Expect;
    // Keyed by command number. Commands with the same answer layout share one list by copy.
    std::map<int, QList<Expect>> m;
    // Fields of the identity answer shared by all revisions. The hardware revision sits above the
    // 3-bit signaling code, so revision 2 with code 1 gives (2<<3)|1 = 17.
    const QList<Expect> identity = {
        {"hart_ip.pt.rsp.expanded_device_type", E::Int,
         [](const THART_Generic &d) {
             // A HART 7 device keeps the full expanded type in TypeID. Otherwise it is formed with
             // the manufacturer byte high and the type low, so 0x26 and 0x05 give 0x2605.
             return v(d.IsHART7Device() ? d.DeviceIdentData().TypeID()
                                        : (d.DeviceIdentData().FactoryID() << 8) | d.DeviceIdentData().TypeID());
         }},
        {"hart_ip.pt.rsp.req_min_preambles", E::Int, [](const THART_Generic &d) { return v(d.DevNeedMinPreamblesNum()); }},
        {"hart_ip.pt.rsp.hart_univ_rev", E::Int, [](const THART_Generic &d) { return v(d.DeviceIdentData().DeviceHARTRev()); }},
        {"hart_ip.pt.rsp.device_rev", E::Int, [](const THART_Generic &d) { return v(d.DevRevisionLevel()); }},
        {"hart_ip.pt.rsp.software_rev", E::Int, [](const THART_Generic &d) { return v(d.DevSWRevisionLevel()); }},
        {"hart_ip.pt.rsp.hardrev_and_physical_signal", E::Int,
         [](const THART_Generic &d) { return v((d.DevHWRevLevelOfElectronics() << 3) | d.DevPhysicalSignalingCode()); }},
        {"hart_ip.pt.rsp.flags", E::Int, [](const THART_Generic &d) { return v(d.DevFlags()); }},
        {"hart_ip.pt.rsp.device_id", E::Raw, [](const THART_Generic &d) { return QVariant(be24(d.DeviceIdentData().DevID())); }},
    };
    // Identity fields that only a HART 7 answer carries. The comparison loop skips them for
    // revisions below 7.
    const QList<Expect> identity7 = {
        {"hart_ip.pt.rsp.rsp_min_preambles", E::Int, [](const THART_Generic &d) { return v(d.DevMinPreamblesNumFromSlave()); }},
        {"hart_ip.pt.rsp.device_variables", E::Int, [](const THART_Generic &d) { return v(d.DevMaxVariablesNum()); }},
        {"hart_ip.pt.rsp.configure_change", E::Int, [](const THART_Generic &d) { return v(d.DevConfigurationChangedCounter()); }},
        {"hart_ip.pt.rsp.ext_device_status", E::Int, [](const THART_Generic &d) { return v(d.DevExtendedFieldDeviceStatus()); }},
        {"hart_ip.pt.rsp.manufacturer_Id", E::Int, [](const THART_Generic &d) { return v(d.DeviceIdentData().FactoryID()); }},
        {"hart_ip.pt.rsp.private_label", E::Int, [](const THART_Generic &d) { return v(d.DeviceIdentData().PrivateLabelDistributorCode()); }},
        {"hart_ip.pt.rsp.device_profile", E::Int, [](const THART_Generic &d) { return v(d.DevProfileCode()); }},
    };
    // The expansion byte is not kept; it is always 254.
    m[0] = QList<Expect>{{"hart_ip.pt.rsp.expansion_code", E::Int, [](const THART_Generic &) { return v(254); }}}
        + identity + identity7;
    // Commands 11 and 21 are checked against the same identity fields as command 0.
    m[11] = m[0];
    m[21] = m[0];
    // PV with its unit code.
    m[1] = {{"hart_ip.pt.rsp.pv_units", E::Int, [](const THART_Generic &d) { return v(d.MeasBlock()->PVUnitCode()); }},
            {"hart_ip.pt.rsp.pv", E::Float, [](const THART_Generic &d) { return f(d.MeasBlock()->PV()); }}};
    // Loop current and percent of range, both compared as floats.
    m[2] = {{"hart_ip.pt.rsp.pv_loop_current", E::Float, [](const THART_Generic &d) { return f(d.MeasBlock()->Current()); }},
            {"hart_ip.pt.rsp.pv_percent_range", E::Float, [](const THART_Generic &d) { return f(d.MeasBlock()->Percent()); }}};
    // Current, then each of the four dynamic variables with its unit, in the order they are
    // expected.
    m[3] = {{"hart_ip.pt.rsp.pv_loop_current", E::Float, [](const THART_Generic &d) { return f(d.MeasBlock()->Current()); }},
            {"hart_ip.pt.rsp.pv_units", E::Int, [](const THART_Generic &d) { return v(d.MeasBlock()->PVUnitCode()); }},
            {"hart_ip.pt.rsp.pv", E::Float, [](const THART_Generic &d) { return f(d.MeasBlock()->PV()); }},
            {"hart_ip.pt.rsp.sv_units", E::Int, [](const THART_Generic &d) { return v(d.MeasBlock()->SVUnitCode()); }},
            {"hart_ip.pt.rsp.sv", E::Float, [](const THART_Generic &d) { return f(d.MeasBlock()->SV()); }},
            {"hart_ip.pt.rsp.tv_units", E::Int, [](const THART_Generic &d) { return v(d.MeasBlock()->TVUnitCode()); }},
            {"hart_ip.pt.rsp.tv", E::Float, [](const THART_Generic &d) { return f(d.MeasBlock()->TV()); }},
            {"hart_ip.pt.rsp.qv_units", E::Int, [](const THART_Generic &d) { return v(d.MeasBlock()->QPVUnitCode()); }},
            {"hart_ip.pt.rsp.qv", E::Float, [](const THART_Generic &d) { return f(d.MeasBlock()->QV()); }}};
    // One classification code for each of the four dynamic variables.
    m[8] = {{"hart_ip.pt.rsp.primary_variable_classification", E::Int,
             [](const THART_Generic &d) { return v(d.DynamicVariablesClassification().PV_VarClass); }},
            {"hart_ip.pt.rsp.secondary_variable_classification", E::Int,
             [](const THART_Generic &d) { return v(d.DynamicVariablesClassification().SV_VarClass); }},
            {"hart_ip.pt.rsp.tertiary_variable_classification", E::Int,
             [](const THART_Generic &d) { return v(d.DynamicVariablesClassification().TV_VarClass); }},
            {"hart_ip.pt.rsp.quaternary_variable_classification", E::Int,
             [](const THART_Generic &d) { return v(d.DynamicVariablesClassification().QV_VarClass); }}};
    // Returns a getter for slot item i. Capturing it by value lets each expectation lambda pick
    // its slot without repeating the lookup code.
    auto slot = [](int i) { return [i](const THART_Generic &d) { return d.SlotItemsHolder()->Item(i); }; };
    // Command 9 with two slots: the extended status, five fields per slot, and slot 0's time
    // stamp.
    m[9] = {{"hart_ip.pt.rsp.ext_device_status", E::Int, [](const THART_Generic &d) { return v(d.SlotItemsHolder()->ExtendedDeviceStatus()); }},
            {"hart_ip.pt.rsp.slot0_device_var", E::Int, [slot](const THART_Generic &d) { return v(slot(0)(d).VariableCode); }},
            {"hart_ip.pt.rsp.slot0_device_var_classification", E::Int, [slot](const THART_Generic &d) { return v(slot(0)(d).VariableClass); }},
            {"hart_ip.pt.rsp.slot0_units", E::Int, [slot](const THART_Generic &d) { return v(slot(0)(d).VariableUnitCode); }},
            {"hart_ip.pt.rsp.slot0_device_var_value", E::Float, [slot](const THART_Generic &d) { return f(slot(0)(d).VariableValue); }},
            {"hart_ip.pt.rsp.slot0_device_var_status", E::Int, [slot](const THART_Generic &d) { return v(slot(0)(d).VariableStatus); }},
            {"hart_ip.pt.rsp.slot1_device_var", E::Int, [slot](const THART_Generic &d) { return v(slot(1)(d).VariableCode); }},
            {"hart_ip.pt.rsp.slot1_device_var_classify", E::Int, [slot](const THART_Generic &d) { return v(slot(1)(d).VariableClass); }},
            {"hart_ip.pt.rsp.slot1_units", E::Int, [slot](const THART_Generic &d) { return v(slot(1)(d).VariableUnitCode); }},
            {"hart_ip.pt.rsp.slot1_device_var_value", E::Float, [slot](const THART_Generic &d) { return f(slot(1)(d).VariableValue); }},
            {"hart_ip.pt.rsp.slot1_device_var_status", E::Int, [slot](const THART_Generic &d) { return v(slot(1)(d).VariableStatus); }},
            {"hart_ip.pt.rsp.slot0_data_timestamp", E::Raw, [slot](const THART_Generic &d) {
                 // tshark shows the time stamp as four raw bytes, while be24 gives only three.
                 const uint32_t t = slot(0)(d).TimeStamp;
                 // The top byte is added before the low 24 bits, so 0x01020304 gives 01 02 03 04.
                 return QVariant(QByteArray(1, char(t >> 24)) + be24(t));
             }}};
    // Starts empty; the loop below adds three fields for each of two slots, giving the 6 that
    // decodedAnswers requires.
    m[33] = {};
    for (int i = 0; i < 2; ++i) {
        // Field names by slot and by code, unit and value, indexed with the loop variable.
        static const char *const names[2][3] = {
            {"hart_ip.pt.rsp.slot0_device_var", "hart_ip.pt.rsp.slot0_units", "hart_ip.pt.rsp.slot0_device_var_value"},
            {"hart_ip.pt.rsp.slot1_device_var", "hart_ip.pt.rsp.slot1_units", "hart_ip.pt.rsp.slot1_device_var_value"}};
        // Captures i by value, so each lambda keeps its own slot after the loop moves on.
        m[33] << Expect{names[i][0], E::Int, [slot, i](const THART_Generic &d) { return v(slot(i)(d).VariableCode); }}
              << Expect{names[i][1], E::Int, [slot, i](const THART_Generic &d) { return v(slot(i)(d).VariableUnitCode); }}
              << Expect{names[i][2], E::Float, [slot, i](const THART_Generic &d) { return f(slot(i)(d).VariableValue); }};
    }
    // Polling address and loop current mode.
    m[6] = {{"hart_ip.pt.rsp.poll_address", E::Int, [](const THART_Generic &d) { return v(d.DeviceIdentData().ShortAddress()); }},
            {"hart_ip.pt.rsp.loop_current_mode", E::Int, [](const THART_Generic &d) { return v(d.LoopCurrentMode()); }}};
    // Long tag as text. Command 22 shares the layout because it answers with the tag it wrote.
    m[20] = {{"hart_ip.pt.rsp.tag", E::Text, [](const THART_Generic &d) { return QVariant(d.DeviceIdentData().LongTag()); }}};
    m[22] = m[20];
    // The configuration change counter from the device's stored identity data.
    m[38] = {{"hart_ip.pt.rsp.configure_change", E::Int, [](const THART_Generic &d) { return v(d.DevConfigurationChangedCounter()); }}};
    // Expected value of status byte i. ByteOrZero gives 0 where the device stored fewer bytes, so
    // a short status still yields a number.
    auto status = [](int i) {
        return [i](const THART_Generic &d) { return v(d.AdditionalTransmitterStatusAndError()->ByteOrZero(i)); };
    };
    // The six device-specific status bytes are decoded as one raw field. Bytes 6 to 13 each have
    // their own named field below.
    m[48] = {{"hart_ip.pt.rsp.device_sp_status", E::Raw, [](const THART_Generic &d) {
                  QByteArray b;
                  for (int i = 0; i < 6; ++i)
                      b.append(char(d.AdditionalTransmitterStatusAndError()->ByteOrZero(i)));
                  return QVariant(b);
              }},
             {"hart_ip.pt.rsp.ext_device_status", E::Int, status(6)},
             {"hart_ip.pt.rsp.device_op_mode", E::Int, status(7)},
             {"hart_ip.pt.rsp.standardized_status_0", E::Int, status(8)},
             {"hart_ip.pt.rsp.standardized_status_1", E::Int, status(9)},
             {"hart_ip.pt.rsp.analog_channel_saturated", E::Int, status(10)},
             {"hart_ip.pt.rsp.standardized_status_2", E::Int, status(11)},
             {"hart_ip.pt.rsp.standardized_status_3", E::Int, status(12)},
             {"hart_ip.pt.rsp.analog_channel_fixed", E::Int, status(13)}};
    // Message text; command 17 shares the layout.
    m[12] = {{"hart_ip.pt.rsp.message", E::Text, [](const THART_Generic &d) { return QVariant(d.Message()); }}};
    m[17] = m[12];
    // Tag, descriptor and date. The year field holds the year less 1900, so a stored year of
    // 1900+n is expected as n.
    m[13] = {{"hart_ip.pt.rsp.tag", E::Text, [](const THART_Generic &d) { return QVariant(d.Tag()); }},
             {"hart_ip.pt.rsp.descriptor", E::Text, [](const THART_Generic &d) { return QVariant(d.Descriptor()); }},
             {"hart_ip.pt.rsp.day", E::Int, [](const THART_Generic &d) { return v(d.Date().date().day()); }},
             {"hart_ip.pt.rsp.month", E::Int, [](const THART_Generic &d) { return v(d.Date().date().month()); }},
             {"hart_ip.pt.rsp.year", E::Int, [](const THART_Generic &d) { return v(d.Date().date().year() - 1900); }}};
    // Command 18 answers with the same fields as 13.
    m[18] = m[13];
    // Sensor serial number as 24 bits, the span unit as text, then limits and minimum span as
    // floats.
    m[14] = {{"hart_ip.pt.rsp.transducer_serail_number", E::Raw, [](const THART_Generic &d) { return QVariant(be24(d.SensorInfo().SerNum)); }},
             {"hart_ip.pt.rsp.transducer_limit_min_span_units", E::UnitText, [](const THART_Generic &d) { return QVariant(d.SensorInfo().UnitLimitSpan); }},
             {"hart_ip.pt.rsp.upper_transducer_limit", E::Float, [](const THART_Generic &d) { return f(d.SensorInfo().UpperSensorLimit); }},
             {"hart_ip.pt.rsp.lower_transducer_limit", E::Float, [](const THART_Generic &d) { return f(d.SensorInfo().LowerSensorLimit); }},
             {"hart_ip.pt.rsp.minimum_span", E::Float, [](const THART_Generic &d) { return f(d.SensorInfo().Minimumspan); }}};
    // Output info. The field tshark names reserved is compared with the stored PrivateLabelCode,
    // and the channel flags are skipped below for revisions under 7.
    m[15] = {{"hart_ip.pt.rsp.pv_alarm_selection_code", E::Int, [](const THART_Generic &d) { return v(d.OutputInfo().AlarmSelectCode); }},
             {"hart_ip.pt.rsp.pv_transfer_function_code", E::Int, [](const THART_Generic &d) { return v(d.OutputInfo().TransferFuntionCode); }},
             {"hart_ip.pt.rsp.pv_upper_and_lower_range_values_units", E::Int, [](const THART_Generic &d) { return v(d.OutputInfo().PVrangeUnitCode); }},
             {"hart_ip.pt.rsp.pv_upper_range_value", E::Float, [](const THART_Generic &d) { return f(d.OutputInfo().UpperRangeValue); }},
             {"hart_ip.pt.rsp.pv_lower_range_value", E::Float, [](const THART_Generic &d) { return f(d.OutputInfo().LowerRangeValue); }},
             {"hart_ip.pt.rsp.pv_damping_value", E::Float, [](const THART_Generic &d) { return f(d.OutputInfo().Damping); }},
             {"hart_ip.pt.rsp.write_protect_code", E::Int, [](const THART_Generic &d) { return v(d.OutputInfo().WriteProtectCode); }},
             {"hart_ip.pt.rsp.reserved", E::Int, [](const THART_Generic &d) { return v(d.OutputInfo().PrivateLabelCode); }},
             {"hart_ip.pt.rsp.pv_analog_channel_flags", E::Int, [](const THART_Generic &d) { return v(d.OutputInfo().PVAnalogChannelFlags); }}};
    // Final assembly number as 24 raw bits, shared with command 19.
    m[16] = {{"hart_ip.pt.rsp.final_assembly_number", E::Raw, [](const THART_Generic &d) { return QVariant(be24(d.FinalAssemblyNumber())); }}};
    m[19] = m[16];
    return m;
}

// The answers whose data fields tshark decodes, each with the fewest fields it must decode.
// The dissector decodes no data of the others (among them command 6 of a HART 5 device and
// a short command 48 answer).
const std::map<QByteArray, int> &decodedAnswers()
{
    // Keyed by case name, not command. The value is the least number of data fields that must be
    // compared. For example, "0 short, HART 5" needs the expansion byte plus the 8 shared identity
    // fields, which is 9, and HART 7 adds the 7 tail fields, which is 16.
    static const std::map<QByteArray, int> m = {
        {"0 short, HART 5", 9},
        {"0 short, HART 7", 16},
        {"0 long", 9},
        {"11 tag", 9},
        {"21 long tag", 9},
        {"1 PV", 2},
        {"2 current and percent", 2},
        {"3 current and four variables", 9},
        {"8 classifications", 4},
        {"9 variables with status", 12},
        {"33 device variables", 6},
        {"12 message", 1},
        {"13 tag, descriptor, date", 5},
        {"17 write message", 1},
        {"18 write tag, descriptor, date", 5},
        {"20 long tag", 1},
        {"22 write long tag", 1},
        {"16 final assembly", 1},
        {"19 write final assembly", 1},
        {"6 polling address, HART 7", 2},
        {"14 sensor info", 5},
        {"15 output info, HART 7", 9},
        {"38 reset changed flag, HART 7", 1},
        {"48 additional status, HART 7", 9},
    };
    // A static table, built once and returned by reference.
    return m;
}

// Always fills got with what tshark showed, for the failure message, and returns whether it equals
// want under the rule of e.kind.
bool matches(const Expect &e, const Field &fld, const QVariant &want, QString *got)
{
    switch (e.kind) {
    case Expect::Int: {
        bool ok = false;
        // Base 0 accepts both plain decimal and 0x-prefixed hex display text.
        const int n = fld.show.toInt(&ok, 0);
        *got = fld.show;
        return ok && n == want.toInt();
    }
    case Expect::Float: {
        bool ok = false;
        // Compares with exact equality after narrowing to float, so the printed decimal must round
        // back to the very same float.
        const float x = float(fld.show.toDouble(&ok));
        *got = fld.show;
        return ok && x == want.toFloat();
    }
    case Expect::Text: {
        QString s = fld.show;
        // Only trailing spaces are removed; leading and inner spaces must match.
        while (s.endsWith(QLatin1Char(' ')))
            s.chop(1);
        *got = s;
        return s == want.toString();
    }
    case Expect::UnitText: {
        bool ok = false;
        const int code = fld.show.toInt(&ok, 0);
        *got = fld.show;
        // The code must fit in a byte before it is turned into unit text; a negative or too-large
        // code fails instead of being truncated.
        return ok && code >= 0 && code < 256 && HARTGetDim(uint8_t(code)) == want.toString();
    }
    case Expect::Raw:
        *got = QString::fromLatin1(fld.raw.toHex(' '));
        return fld.raw == want.toByteArray();
    }
    // Reached only for a kind outside the enum.
    return false;
}

} // namespace

// Runs as its own test executable with two slots: one to find the tools and one to run the check.
class TestTshark : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void framesAgreeWithWireshark();

private:
    // Full paths found at start-up. An empty path leads to a skip, not a failure.
    QString m_tshark, m_text2pcap;
};

// QSKIP skips the whole class, so machines without Wireshark's tools still pass the suite.
void TestTshark::initTestCase()
{
    m_tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    m_text2pcap = QStandardPaths::findExecutable(QStringLiteral("text2pcap"));
    if (m_tshark.isEmpty() || m_text2pcap.isEmpty())
        QSKIP("tshark or text2pcap is not installed (Debian package tshark); the Wireshark cross-check is skipped");
}

// Builds every case's request and answer, writes them as one hex dump, converts it to a capture,
// dissects it in a single tshark run and compares the results packet by packet. Request i is
// packet 2i and its answer is packet 2i+1.
void TestTshark::framesAgreeWithWireshark()
{
    const std::vector<CommandCase> &cases = hartt::commandCases();
    std::vector<std::unique_ptr<THART_Generic>> devices;
    QList<QByteArray> requests, answers;
    QByteArray text;
    int seq = 0;
    for (const CommandCase &c : cases) {
        // A fresh device for each case, so the stored values come from that case's answer alone.
        auto dev = std::make_unique<THART_Generic>();
        hartt::setCaseIdentity(*dev, c.revision);
        // The case builds its request into the device's outgoing buffer, which sentPdu then reads.
        QVERIFY2(c.build(*dev), c.name);
        const QByteArray req = sentPdu(*dev);
        // Makes the golden answer frame for this case. The answer is taken without preambles, like
        // the request.
        const QByteArray ans = hartt::caseAnswerFrame(*dev, c, c.answer, 0x40);
        // Three preambles are put back because the device parses a full frame. Processing must
        // succeed, or the stored values the expectations read would be stale.
        QVERIFY2(dev->Process(QByteArray(3, char(0xFF)) + ans) == cerr_OK, c.name);
        // Each line of the dump is one packet: offset 0000 then the bytes in hex. Sequence numbers
        // keep counting across requests and answers.
        text += "0000 " + hartIpPacket(false, seq++, req).toHex(' ') + "\n";
        text += "0000 " + hartIpPacket(true, seq++, ans).toHex(' ') + "\n";
        requests.append(req);
        answers.append(ans);
        // Devices stay alive and share their index with cases, requests and answers for the
        // comparison pass.
        devices.push_back(std::move(dev));
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The hex dump is written into a temporary directory that is removed when dir goes out of
    // scope.
    QFile in(dir.filePath(QStringLiteral("frames.txt")));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(text);
    in.close();
    const QString pcap = dir.filePath(QStringLiteral("frames.pcap"));
    QProcess t2p;
    // -u wraps each packet in UDP with ports 5094 and 40000; 5094 is the HART-IP port, so tshark
    // applies its HART-IP dissector without further options.
    t2p.start(m_text2pcap, {QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("5094,40000"), in.fileName(), pcap});
    QVERIFY(t2p.waitForFinished(60000));
    QVERIFY2(t2p.exitCode() == 0, t2p.readAllStandardError().constData());
    QProcess ts;
    // PDML output gives each field's name, display text and raw hex, which readPdml needs.
    ts.start(m_tshark, {QStringLiteral("-r"), pcap, QStringLiteral("-T"), QStringLiteral("pdml")});
    QVERIFY(ts.waitForFinished(120000));
    QVERIFY2(ts.exitCode() == 0, ts.readAllStandardError().constData());
    QString error;
    const QList<Packet> packets = readPdml(ts.readAllStandardOutput(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Each request and each answer must come out as one packet. A merged or split packet would
    // shift every index after it.
    QCOMPARE(packets.size(), int(cases.size()) * 2);

    const auto expect = expectations();
    const auto &mustDecode = decodedAnswers();
    int fieldsCompared = 0;
    QStringList unknown;
    int commandsDecoded = 0;
    QList<QByteArray> decodedNames;
    for (size_t i = 0; i < cases.size(); ++i) {
        const CommandCase &c = cases[i];
        const THART_Generic &dev = *devices[i];
        const QByteArray name(c.name);
        // dir2 is 0 for the request and 1 for the answer. Both are checked for command, address
        // and length; only the answer goes on to data fields.
        for (int dir2 = 0; dir2 < 2; ++dir2) {
            const Packet &p = packets.at(int(2 * i) + dir2);
            const QByteArray pdu = dir2 == 0 ? requests.at(int(i)) : answers.at(int(i));
            // Looks up a field by name in this packet, or returns null if tshark did not decode
            // it.
            const auto one = [&](const char *field) -> const Field * {
                auto it = p.find(QString::fromLatin1(field));
                return it == p.end() ? nullptr : &it->second;
            };
            const Field *cmd = one("hart_ip.pt.command");
            QVERIFY2(cmd, name);
            QVERIFY2(cmd->show.toInt() == c.cmd, name);
            // The top bit of the delimiter marks a long-address frame. The address is then bytes 1
            // to 5 and the byte count is byte 7; in a short frame the count is byte 3.
            const bool isLong = (uint8_t(pdu.at(0)) & 0x80) != 0;
            if (isLong) {
                const Field *la = one("hart_ip.pt.long_address");
                QVERIFY2(la, name);
                // First checks that tshark shows exactly the five address bytes that were sent.
                QCOMPARE(la->raw, pdu.mid(1, 5));
                // Our stored address with the master bit the frame carries.
                THART_Laddress want = dev.Laddress();
                // The top two bits of the first address byte come from the frame, not from the
                // stored address, so only the low six bits are compared.
                QCOMPARE(uint8_t(la->raw.at(0)) & 0x3F, want.LAByte[0] & 0x3F);
                QCOMPARE(la->raw.mid(1), QByteArray(reinterpret_cast<const char *>(want.LAByte.data()) + 1, 4));
            } else {
                const Field *sa = one("hart_ip.pt.short_addr");
                QVERIFY2(sa, name);
                // Only the low six bits are compared with the stored polling address.
                QCOMPARE(sa->show.toInt(nullptr, 0) & 0x3F, int(dev.DeviceIdentData().ShortAddress()));
            }
            const Field *len = one("hart_ip.pt.length");
            QVERIFY2(len, name);
            // The length tshark shows must equal the frame's byte count, read at the offset that
            // depends on the address form.
            QCOMPARE(len->show.toInt(), int(uint8_t(pdu.at(isLong ? 7 : 3))));
            // Requests carry no answer data to compare.
            if (dir2 == 0)
                continue;
            const Field *rc = one("hart_ip.pt.response_code");
            const Field *ds = one("hart_ip.pt.device_status");
            QVERIFY2(rc && ds, name);
            // Response code and device status must equal what the device recorded from the answer.
            QCOMPARE(rc->show.toInt(nullptr, 0), int(dev.LastResponseCodes().ResponsesCMD));
            QCOMPARE(ds->show.toInt(nullptr, 0), int(dev.LastResponseCodes().Status));
            auto it = expect.find(c.cmd);
            // Every data field tshark decodes must be one we compare.
            for (const auto &[field, value] : p) {
                if (!field.startsWith(QLatin1String("hart_ip.pt.rsp.")))
                    continue;
                bool known = false;
                if (it != expect.end())
                    for (const Expect &e : it->second)
                        known = known || field == QLatin1String(e.field);
                if (!known)
                    unknown << QStringLiteral("%1: tshark decodes %2 = %3, which this test does not compare")
                                   .arg(c.name, field, value.show);
            }
            // Where the dissector decodes any data field of an answer, it must decode all.
            bool decodesData = false;
            // Some answers are not decoded beyond the header. Those without an entry in
            // decodedAnswers may then be skipped.
            for (const auto &[field, value] : p)
                decodesData = decodesData || field.startsWith(QLatin1String("hart_ip.pt.rsp."));
            const auto least = mustDecode.find(name);
            // An answer listed in decodedAnswers must decode some data, or its field checks would
            // silently vanish.
            QVERIFY2(least == mustDecode.end() || decodesData,
                     (name + ": tshark decodes none of the answer's data fields").constData());
            if (it == expect.end() || !decodesData)
                continue;
            ++commandsDecoded;
            decodedNames.append(name);
            // Remembers the total before this answer, so the count of fields compared for it can
            // be checked against its least number.
            const int comparedBefore = fieldsCompared;
            // mid(15) strips the 15-character "hart_ip.pt.rsp." prefix, so the skip list below
            // holds short names.
            for (const Expect &e : it->second) {
                // The HART 7 tail of command 0 is absent from a HART 5 answer.
                if (c.revision < 7 && (c.cmd == 0 || c.cmd == 11 || c.cmd == 21))
                    if (QList<QByteArray>{"rsp_min_preambles", "device_variables", "configure_change",
                                          "ext_device_status", "manufacturer_Id", "private_label", "device_profile"}
                            .contains(QByteArray(e.field).mid(15)))
                        continue;
                // The channel flags of command 15 exist only from revision 7 on.
                if (c.revision < 7 && c.cmd == 15 && QByteArray(e.field).endsWith("analog_channel_flags"))
                    continue;
                const Field *fld = one(e.field);
                // Every expected field that is not skipped must be present; a missing one fails
                // with the case and field name.
                QVERIFY2(fld, (name + ": tshark did not decode " + e.field).constData());
                QString got;
                const QVariant want = e.value(dev);
                QVERIFY2(matches(e, *fld, want, &got),
                         qPrintable(QStringLiteral("%1: %2 is %3 in tshark, %4 in our device")
                                        .arg(c.name, e.field, got, want.toString())));
                ++fieldsCompared;
            }
            // Catches an expectation list that shrank or skip rules that grew too wide.
            if (least != mustDecode.end())
                QVERIFY2(fieldsCompared - comparedBefore >= least->second,
                         qPrintable(QStringLiteral("%1: %2 data fields compared, at least %3 expected")
                                        .arg(c.name)
                                        .arg(fieldsCompared - comparedBefore)
                                        .arg(least->second)));
        }
    }
    // A case renamed or dropped must not take its check with it.
    for (const auto &[name, count] : mustDecode)
        QVERIFY2(decodedNames.contains(name), (name + ": no such answer was decoded").constData());
    // Each unknown field is printed before the single failure, so one run shows them all.
    for (const QString &u : unknown)
        qWarning("%s", qPrintable(u));
    QVERIFY2(unknown.isEmpty(), "tshark decodes fields this test does not compare (listed above)");
    // Reports totals, which makes a silent drop in coverage visible in the test log.
    qInfo("%d decoded data fields of %d answers agree", fieldsCompared, commandsDecoded);
}

// Runs without a GUI application object, since only processes and files are used.
QTEST_GUILESS_MAIN(TestTshark)
#include "tst_tshark.moc"
