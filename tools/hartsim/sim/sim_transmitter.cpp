// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_transmitter.h"

#include "sim/sim_wire.h"
#include "sim/sim_qor_generic.h"
#include "sim/sim_zr560.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <cmath>
#include <cstring>

namespace hartsim {

namespace {

// Response codes the transmitter uses.
constexpr uint8_t rcInvalidSelection = 2;
constexpr uint8_t rcTooLarge = 3;
constexpr uint8_t rcTooSmall = 4;
constexpr uint8_t rcTooFewData = 5;
constexpr uint8_t rcWriteProtected = 7;
constexpr uint8_t rcWrongMode = 9; // e.g. a DAC trim outside fixed current mode
// Returned by commands 35, 36 and 37 when the two ends of the range would lie less than 0.1 base
// units apart.
constexpr uint8_t rcInvalidSpan = 29;

// Field device status bits.
constexpr uint8_t fdsPvOutOfLimits = 0x01;
// Set when the current the range would ask for, before clamping, lies outside 3.8 to 20.5 mA.
constexpr uint8_t fdsSaturated = 0x04;
constexpr uint8_t fdsFixed = 0x08;
// Set whenever any byte of the command 48 status is non-zero.
constexpr uint8_t fdsMoreStatus = 0x10;
constexpr uint8_t fdsColdStart = 0x20;
constexpr uint8_t fdsConfigChanged = 0x40;

using Quantity = SimTransmitter::Quantity;

// Indexed by variable code 0 to 3, and only those codes. It picks the conversion family that
// FromBase, ToBase and the unit checks of commands 35, 44 and 53 use.
const Quantity kVariableQuantity[SimTransmitter::VariableCount] = {Quantity::Length, Quantity::Length,
                                                                   Quantity::Volume, Quantity::Temperature};
// Reported for each code by commands 8, 9 and 54.
const uint8_t kVariableClass[SimTransmitter::VariableCount] = {69, 69, 68, 64}; // length, length, volume, temperature

void putFloat(QByteArray &d, float v) { wire::PutFloat(d, v); }

void put24(QByteArray &d, uint32_t v) { wire::Put24(d, v); }

// A NaN received reads as 0, as a transmitter that sanitises its input would take it.
float getFloat(const QByteArray &d, int i)
{
    const float v = wire::GetFloat(d, i);
    return std::isnan(v) ? 0.0f : v;
}

uint32_t get24(const QByteArray &d, int i) { return wire::Get24(d, i); }

QString unpack(const QByteArray &d, int from, int bytes) { return wire::Unpack(d, from, bytes); }

QByteArray pack(const QString &text, int chars) { return wire::Pack(text, chars); }

// Always 32 bytes: the Latin-1 text is cut to 32 bytes and padded with NULs. For example, "TANK1"
// becomes 5 bytes and 27 zeros. Command 21's comparison and the replies to 20 and 22 rely on that
// fixed size.
QByteArray longTagBytes(const QString &text)
{
    QByteArray b = text.toLatin1().left(32);
    b.append(QByteArray(32 - b.size(), '\0'));
    return b;
}

// A reply that carries only a response code and no data.
SimReply error(uint8_t code)
{
    SimReply r;
    r.responseCode = code;
    return r;
}

} // namespace

// The factor times a value in the unit gives the base unit. An unknown quantity and code pair
// returns false and leaves *toBase untouched. Temperature entries carry 1.0 because their offsets
// are applied in FromBase and ToBase, so here they only mark the code as valid. Example: code 44
// with 10 gives 3.048 base.
bool SimTransmitter::StandardUnitFactor(Quantity quantity, uint8_t unit, double *toBase)
{
    struct U {
        Quantity q;
        uint8_t code;
        double factor;
    };
    static const U units[] = {
        {Quantity::Length, 45, 1.0},          {Quantity::Length, 44, 0.3048},      {Quantity::Length, 47, 0.0254},
        {Quantity::Length, 48, 0.01},         {Quantity::Length, 49, 0.001},       {Quantity::Volume, 43, 1.0},
        {Quantity::Volume, 41, 0.001},        {Quantity::Volume, 40, 0.00378541},  {Quantity::Volume, 42, 0.00454609},
        {Quantity::Volume, 112, 0.0283168},   {Quantity::Temperature, 32, 1.0},    {Quantity::Temperature, 33, 1.0},
        {Quantity::Temperature, 35, 1.0}};
    for (const U &u : units)
        if (u.q == quantity && u.code == unit) {
            *toBase = u.factor;
            return true;
        }
    return false;
}

// A set UnitFactor hook replaces the standard table entirely, for both validation and conversion.
bool SimTransmitter::unitFactor(Quantity quantity, uint8_t unit, double *toBase) const
{
    return UnitFactor ? UnitFactor(quantity, unit, toBase) : StandardUnitFactor(quantity, unit, toBase);
}

// Temperature uses offsets: base 25 gives 77 for unit 33 and 298.15 for unit 35. Other quantities
// divide by the factor. An unknown unit, or a zero factor, returns the value unchanged.
double SimTransmitter::FromBase(Quantity quantity, uint8_t unit, double v) const
{
    if (quantity == Quantity::Temperature)
        return unit == 33 ? v * 9.0 / 5.0 + 32.0 : unit == 35 ? v + 273.15 : v;
    double k = 1.0;
    return unitFactor(quantity, unit, &k) && k != 0.0 ? v / k : v;
}

// The inverse of FromBase. For example, 77 in unit 33 gives 25. An unknown unit leaves the value
// as it is.
double SimTransmitter::ToBase(Quantity quantity, uint8_t unit, double v) const
{
    if (quantity == Quantity::Temperature)
        return unit == 33 ? (v - 32.0) * 5.0 / 9.0 : unit == 35 ? v - 273.15 : v;
    double k = 1.0;
    return unitFactor(quantity, unit, &k) ? v * k : v;
}

// Only slot 0 of the assignment changes. Ranges and units stay stored per variable code, so the
// new primary variable brings its own range.
bool SimTransmitter::SetPrimaryVariable(int code)
{
    if (code < 0 || code >= VariableCount)
        return false;
    m_assign[0] = uint8_t(code);
    return true;
}

// Each handler lambda holds a copy of the shared pointer, so the transmitter lives as long as the
// device keeps its handlers. The standard commands are registered first, and the maker commands
// are attached after them by device kind.
std::shared_ptr<SimTransmitter> SimTransmitter::Attach(SimDevice &device)
{
    auto t = std::make_shared<SimTransmitter>(device);
    static const uint16_t commands[] = {0,  1,  2,  3,  6,  7,  8,  9,  11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                        33, 34, 35, 36, 37, 38, 39, 40, 42, 43, 44, 45, 46, 48, 49, 50, 51, 53, 54, 59,
                                        512, 513};
    for (uint16_t c : commands)
        device.SetHandler(c, [t](SimDevice &, const SimRequest &r) { return t->Answer(r); });
    if (device.Identity().kind == QLatin1String("zr560"))
        SimZr560::Attach(device, t); // the maker commands
    else if (device.Identity().kind == QLatin1String("qorgeneric"))
        SimQorGeneric::Attach(device, t); // the maker's generic commands
    return t;
}

SimTransmitter::SimTransmitter(SimDevice &device) : m_dev(device)
{
    // A HART 5 device away from address 0 is in multidrop mode: its current carries no value.
    m_loopCurrentMode = (device.IsHart7() || device.Identity().pollingAddress == 0) ? 1 : 0;
    // Static, so every simulated transmitter shares one clock, started at the first construction,
    // and their levels move in step.
    static QElapsedTimer since;
    if (!since.isValid())
        since.start();
    // Clock is a replaceable hook; Level and temperature read time only through it.
    Clock = [] { return since.elapsed(); };
}

// --- measured values ------------------------------------------------------------------

double SimTransmitter::Level() const
{
    // Priority: a held level, then a level placed through LevelSource, then the simulated wave.
    // The zero offset from command 43 is added in all three cases.
    if (m_levelHeld)
        return m_heldLevel + m_zeroOffset;
    if (double placed = 0; LevelSource && LevelSource(placed))
        return placed + m_zeroOffset;
    // Example: at t = 30 s the sine is 1, giving 8 m. The wave stays between 2 and 8 m before the
    // offset.
    const double t = double(Clock ? Clock() : 0) / 1000.0;
    // A tank of 10 m filling and emptying over two minutes, never still.
    return 5.0 + 3.0 * std::sin(2.0 * M_PI * t / 120.0) + m_zeroOffset;
}

// Values are in base units and are computed fresh on each call. For example, a level of 5 gives 7
// for code 1 and 15 for code 2. Unknown codes give 0.
double SimTransmitter::VariableBase(int code) const
{
    switch (code) {
    case 0: return Level();
    case 1: return 12.0 - Level(); // distance from the flange, 2 m above the tank
    case 2: return Level() * 3.0;  // 3 m2 of floor
    case 3: {
        // Temperature swings between 24 and 25 over a ten-minute period.
        const double t = double(Clock ? Clock() : 0) / 1000.0;
        return 24.5 + 0.5 * std::sin(2.0 * M_PI * t / 600.0);
    }
    default: return 0.0;
    }
}

// Codes 246 to 249 resolve to the assigned slots. Codes 244 and 245 give percent and current with
// no unit conversion. Any other code outside 0 to 3 reads 0.
float SimTransmitter::Variable(int code) const
{
    code = resolveCode(code);
    if (code == 244)
        return PercentOfRange();
    if (code == 245)
        return LoopCurrent();
    if (code < 0 || code >= VariableCount)
        return 0.0f;
    return float(FromBase(kVariableQuantity[code], m_units[size_t(code)], VariableBase(code)));
}

// The stored range is in base units and is converted to the primary variable's current unit on
// each read.
float SimTransmitter::UpperRange() const
{
    const int pv = m_assign[0];
    return float(FromBase(kVariableQuantity[pv], m_units[size_t(pv)], m_range[size_t(pv)].upper));
}

float SimTransmitter::LowerRange() const
{
    const int pv = m_assign[0];
    return float(FromBase(kVariableQuantity[pv], m_units[size_t(pv)], m_range[size_t(pv)].lower));
}

// Both the range and the value are in base units, so changing the unit does not move the percent.
// Example: range 0 to 10 with level 5 gives 50. The result can fall outside 0 to 100, and a zero
// span gives 0.
float SimTransmitter::PercentOfRange() const
{
    const Range &r = m_range[m_assign[0]];
    const double span = r.upper - r.lower;
    if (span == 0.0)
        return 0.0f;
    return float((VariableBase(m_assign[0]) - r.lower) / span * 100.0);
}

// A fixed current from command 40 takes precedence even in multidrop. Example: 50 % gives 12 mA,
// while 110 % would give 21.6 and is clamped to 20.5.
float SimTransmitter::LoopCurrent() const
{
    if (m_fixedCurrent != 0.0f)
        return m_fixedCurrent;
    if (m_loopCurrentMode == 0)
        return 4.0f; // multidrop: the current carries no value
    const double mA = 4.0 + 16.0 * double(PercentOfRange()) / 100.0;
    return float(std::clamp(mA, 3.8, 20.5));
}

// --- status -----------------------------------------------------------------------------

bool SimTransmitter::SetStatusByte(int index, uint8_t value)
{
    if (index < 0 || index >= StatusByteCount)
        return false;
    m_status[size_t(index)] = value;
    return true;
}

uint8_t SimTransmitter::StatusByte(int index) const
{
    return index >= 0 && index < StatusByteCount ? m_status[size_t(index)] : 0;
}

// Cold start is tracked per master, with index 1 for the primary. The other bits are derived from
// the current state on every call.
uint8_t SimTransmitter::FieldDeviceStatus(bool primaryMaster) const
{
    uint8_t s = m_extraStatus;
    if (m_configChanged)
        s |= fdsConfigChanged;
    if (m_coldStart[primaryMaster ? 1 : 0])
        s |= fdsColdStart;
    for (uint8_t b : m_status)
        if (b)
            s |= fdsMoreStatus;
    if (m_fixedCurrent != 0.0f)
        s |= fdsFixed;
    else if (m_loopCurrentMode != 0) {
        // Recomputed without the clamp, since LoopCurrent never leaves 3.8 to 20.5 and could not
        // show saturation.
        const double mA = 4.0 + 16.0 * double(PercentOfRange()) / 100.0;
        if (mA < 3.8 || mA > 20.5)
            s |= fdsSaturated;
    }
    // Checked on the level in base units, whatever variable is primary.
    const double level = Level();
    if (level < 0.0 || level > 20.0)
        s |= fdsPvOutOfLimits;
    return s;
}

// --- answers ----------------------------------------------------------------------------

int SimTransmitter::resolveCode(int code) const
{
    // 246 maps to slot 0, 247 to slot 1, and so on up to 249 for slot 3. Other codes pass through
    // unchanged.
    if (code >= 246 && code <= 249)
        return m_assign[size_t(code - 246)];
    return code;
}

// Percent (244) and current (245) are valid only on a HART 7 device.
bool SimTransmitter::validVariable(int code) const
{
    code = resolveCode(code);
    return (code >= 0 && code < VariableCount) || (m_dev.IsHart7() && (code == 244 || code == 245));
}

// Writes a unit byte then the value: 57 for percent, 39 for current, and 0 with a value of 0 for
// an unknown code.
void SimTransmitter::appendVariable(QByteArray &d, int code) const
{
    code = resolveCode(code);
    uint8_t unit = 0;
    if (code == 244)
        unit = 57;
    else if (code == 245)
        unit = 39;
    else if (code >= 0 && code < VariableCount)
        unit = m_units[size_t(code)];
    d.append(char(unit));
    putFloat(d, Variable(code));
}

// A write was accepted: the configuration changed.
bool SimTransmitter::written(SimReply &)
{
    m_configChanged = true;
    if (m_dev.IsHart7())
        ++m_dev.Identity().configChangeCounter;
    return true;
}

// The device status is computed after dispatch, so it reflects what the command just did, for
// example the fixed bit right after command 40.
SimReply SimTransmitter::Answer(const SimRequest &r)
{
    SimReply reply;
    reply = dispatch(r, reply);
    reply.deviceStatus = FieldDeviceStatus(r.primaryMaster);
    // A silent reply, such as a tag mismatch, does not count as telling the master of a cold
    // start.
    if (!reply.silent)
        m_coldStart[r.primaryMaster ? 1 : 0] = false; // told once to each master
    // This comes after the clearing above, so the answer to command 42 itself does not carry the
    // new cold start; only the next answer does.
    if (m_resetPending) {
        // The reset follows the answer to command 42: the next answer to each master tells of it.
        m_resetPending = false;
        m_coldStart = {true, true};
    }
    return reply;
}

SimReply SimTransmitter::command0(const SimRequest &r)
{
    return SimDevice::Command0(m_dev, r);
}

// Unpacks the first 6 data bytes and compares them with the upper-cased tag. A short request stays
// silent, as a mismatch does.
SimReply SimTransmitter::byTag(const SimRequest &r)
{
    if (r.data.size() < 6 || unpack(r.data, 0, 6) != m_tag.toUpper()) {
        SimReply silent;
        silent.silent = true; // not this device: it keeps quiet
        return silent;
    }
    return command0(r);
}

SimReply SimTransmitter::byLongTag(const SimRequest &r)
{
    QByteArray want = r.data.left(32);
    if (!m_dev.IsHart7())
        return error(SimDevice::CommandNotImplemented);
    if (r.data.size() < 32 || want != longTagBytes(m_longTag)) {
        SimReply silent;
        silent.silent = true;
        return silent;
    }
    return command0(r);
}

SimReply SimTransmitter::dispatch(const SimRequest &r, SimReply &reply)
{
    const QByteArray &in = r.data;
    QByteArray &d = reply.data;
    const bool h7 = m_dev.IsHart7();
    const int pv = m_assign[0];
    // Only these commands are blocked by write protection. Others that change state, such as 38,
    // 40, 42, 45 and 46, still run.
    const bool isWrite = (r.command == 6 || (r.command >= 17 && r.command <= 19) || r.command == 22
                          || (r.command >= 34 && r.command <= 37) || r.command == 43 || r.command == 44
                          || r.command == 49 || r.command == 51 || r.command == 53 || r.command == 59
                          || r.command == 513);
    // Commands that came with HART 6 and 7: a HART 5 device does not know them.
    const bool newer = r.command == 7 || r.command == 8 || r.command == 9 || r.command == 20 || r.command == 21
        || r.command == 22 || r.command > 255;
    // The version check comes first, so a HART 5 device answers command 22 with "not implemented"
    // rather than "write protected".
    if (newer && !h7)
        return error(SimDevice::CommandNotImplemented);
    if (isWrite && m_writeProtect)
        return error(rcWriteProtected);

    switch (r.command) {
    case 0: return command0(r);
    case 11: return byTag(r);
    case 21: return byLongTag(r);
    case 1:
        appendVariable(d, pv);
        return reply;
    case 2:
        putFloat(d, LoopCurrent());
        putFloat(d, PercentOfRange());
        return reply;
    case 3:
        putFloat(d, LoopCurrent());
        for (uint8_t code : m_assign)
            appendVariable(d, code);
        return reply;
    case 6: {
        // HART 7 sends an address and a mode. HART 5 sends only the address, and the mode follows
        // from it. For example, HART 5 address 3 gives mode 0, after which LoopCurrent reports 4
        // mA.
        if (in.size() < (h7 ? 2 : 1))
            return error(rcTooFewData);
        const uint8_t addr = uint8_t(in.at(0));
        if (addr > (h7 ? 63 : 15))
            return error(rcInvalidSelection);
        const uint8_t mode = h7 ? uint8_t(in.at(1)) : (addr == 0 ? 1 : 0);
        if (mode > 1)
            return error(rcInvalidSelection);
        m_dev.Identity().pollingAddress = addr;
        m_loopCurrentMode = mode;
        d.append(char(addr));
        if (h7)
            d.append(char(mode));
        written(reply);
        return reply;
    }
    case 7:
        d.append(char(m_dev.Identity().pollingAddress));
        d.append(char(m_loopCurrentMode));
        return reply;
    case 8:
        // One class byte per assignment slot, in slot order.
        for (uint8_t code : m_assign)
            d.append(char(kVariableClass[code]));
        return reply;
    // Each requested code yields code, class, unit, value and the status 0xC0. Any invalid code
    // refuses the whole request, because a fresh error reply replaces the data already built.
    case 9: {
        if (in.isEmpty())
            return error(rcTooFewData);
        if (in.size() > 8)
            return error(rcInvalidSelection);
        QByteArray slotsData;
        for (char c : in) {
            const int code = uint8_t(c);
            if (!validVariable(code))
                return error(rcInvalidSelection);
            const int real = resolveCode(code);
            slotsData.append(char(code));
            // Percent and current have no class here and report 0.
            slotsData.append(char(real < VariableCount ? kVariableClass[real] : 0));
            appendVariable(slotsData, code);
            slotsData.append(char(0xC0)); // good, not limited
        }
        d.append(char(0)); // extended device status
        d.append(slotsData);
        const QTime now = QTime::currentTime();
        // Milliseconds since midnight in 1/32 ms ticks. For example, 1 s after midnight gives
        // 32000. A full day of 2,764,800,000 ticks still fits in 32 bits, and it is sent as the
        // high byte followed by the low three bytes.
        const uint32_t stamp = uint32_t(now.msecsSinceStartOfDay()) * 32u;
        d.append(char(stamp >> 24));
        put24(d, stamp);
        return reply;
    }
    case 12: d = pack(m_message, 32); return reply;
    case 13:
        // An 8-character tag and a 16-character descriptor, followed by the three date bytes.
        d = pack(m_tag, 8) + pack(m_descriptor, 16);
        for (uint8_t b : m_date)
            d.append(char(b));
        return reply;
    // The limits are fixed in base units: 20 and 0, or 150 and -40 for temperature. The minimum
    // span is a difference of conversions, so temperature offsets cancel. For example, unit 33
    // gives 0.18.
    case 14: {
        const uint8_t unit = m_units[size_t(pv)];
        put24(d, m_sensorSerial);
        d.append(char(unit));
        const Quantity q = kVariableQuantity[pv];
        putFloat(d, float(FromBase(q, unit, q == Quantity::Temperature ? 150.0 : 20.0)));
        putFloat(d, float(FromBase(q, unit, q == Quantity::Temperature ? -40.0 : 0.0)));
        putFloat(d, float(FromBase(q, unit, 0.1) - FromBase(q, unit, 0.0)));
        return reply;
    }
    case 15:
        d.append(char(m_alarmSelect));
        d.append(char(m_transferFunction));
        d.append(char(m_units[size_t(pv)]));
        putFloat(d, UpperRange());
        putFloat(d, LowerRange());
        putFloat(d, m_damping);
        d.append(char(m_writeProtect ? 1 : 0));
        d.append(char(250)); // private label distributor: none
        if (h7)
            d.append(char(0)); // analog channel flags: analog output
        return reply;
    case 16: put24(d, m_finalAssembly); return reply;
    // Only the first 24 request bytes are unpacked; the reply repacks the stored message to 32
    // characters.
    case 17:
        if (in.size() < 24)
            return error(rcTooFewData);
        m_message = unpack(in, 0, 24);
        d = pack(m_message, 32);
        written(reply);
        return reply;
    case 18:
        // The date is checked before anything is stored, so a bad date leaves the tag and
        // descriptor as they were. The tag sits at 0 to 5, the descriptor at 6 to 17 and the date
        // at 18 to 20.
        if (in.size() < 21)
            return error(rcTooFewData);
        if (!wire::ValidDate(uint8_t(in.at(18)), uint8_t(in.at(19)), uint8_t(in.at(20))))
            return error(rcInvalidSelection);
        m_tag = unpack(in, 0, 6);
        m_descriptor = unpack(in, 6, 12);
        m_date = {uint8_t(in.at(18)), uint8_t(in.at(19)), uint8_t(in.at(20))};
        d = in.left(21);
        written(reply);
        return reply;
    case 19:
        if (in.size() < 3)
            return error(rcTooFewData);
        m_finalAssembly = get24(in, 0);
        put24(d, m_finalAssembly);
        written(reply);
        return reply;
    case 20:
        d = longTagBytes(m_longTag);
        return reply;
    case 22: {
        if (in.size() < 32)
            return error(rcTooFewData);
        // The text stops at the first NUL; without one, all 32 bytes are kept.
        QByteArray t = in.left(32);
        const int z = int(t.indexOf('\0'));
        m_longTag = QString::fromLatin1(z < 0 ? t : t.left(z));
        d = longTagBytes(m_longTag);
        written(reply);
        return reply;
    }
    // Up to four codes. Each is echoed and followed by its unit and value.
    case 33:
        if (in.isEmpty())
            return error(rcTooFewData);
        if (in.size() > 4)
            return error(rcInvalidSelection);
        for (char c : in) {
            if (!validVariable(uint8_t(c)))
                return error(rcInvalidSelection);
            d.append(c);
            appendVariable(d, uint8_t(c));
        }
        return reply;
    // Accepts 0 to 60. A NaN reads as 0 and is therefore accepted.
    case 34: {
        if (in.size() < 4)
            return error(rcTooFewData);
        const float v = getFloat(in, 0);
        if (v < 0.0f)
            return error(rcTooSmall);
        if (v > 60.0f)
            return error(rcTooLarge);
        m_damping = v;
        putFloat(d, m_damping);
        written(reply);
        return reply;
    }
    // The unit must belong to the primary variable's quantity. Both ends are converted to base
    // units before the span check. Example: unit 48 (factor 0.01) with 5 and 0 gives a span of
    // 0.05, which is refused. Only the distance counts, so a reversed range passes.
    case 35: {
        if (in.size() < 9)
            return error(rcTooFewData);
        const uint8_t unit = uint8_t(in.at(0));
        const Quantity q = kVariableQuantity[pv];
        double k = 0.0;
        if (!unitFactor(q, unit, &k))
            return error(rcInvalidSelection);
        const double upper = ToBase(q, unit, getFloat(in, 1));
        const double lower = ToBase(q, unit, getFloat(in, 5));
        if (std::fabs(upper - lower) < 0.1)
            return error(rcInvalidSpan);
        m_range[size_t(pv)] = {lower, upper};
        d.append(char(unit));
        putFloat(d, float(FromBase(q, unit, upper)));
        putFloat(d, float(FromBase(q, unit, lower)));
        written(reply);
        return reply;
    }
    // Command 36 sets the upper end to the present value and 37 sets the lower end. Either is
    // refused when the new end would lie within 0.1 of the other end; for example, with a lower
    // end of 0 and a level of 0.05, command 36 is refused.
    case 36:
    case 37: {
        const double now = VariableBase(pv);
        Range &range = m_range[size_t(pv)];
        if (std::fabs(now - (r.command == 36 ? range.lower : range.upper)) < 0.1)
            return error(rcInvalidSpan);
        (r.command == 36 ? range.upper : range.lower) = now;
        written(reply);
        return reply;
    }
    case 38: {
        // A HART 7 master names the counter it knows; a changed configuration it has not
        // seen is not acknowledged.
        constexpr uint8_t rcCounterMismatch = 9;
        const uint16_t c = m_dev.Identity().configChangeCounter;
        // A HART 5 request, or one shorter than 2 bytes, skips the comparison and always clears
        // the flag.
        if (h7 && in.size() >= 2 && uint16_t((uint8_t(in.at(0)) << 8) | uint8_t(in.at(1))) != c)
            return error(rcCounterMismatch);
        m_configChanged = false;
        if (h7) {
            d.append(char(c >> 8));
            d.append(char(c));
        }
        return reply;
    }
    // Accepts only 0 or 1, echoes it, and changes no state.
    case 39:
        if (in.isEmpty())
            return error(rcTooFewData);
        if (uint8_t(in.at(0)) > 1)
            return error(rcInvalidSelection);
        d = in.left(1);
        return reply;
    // A value of 0 leaves fixed current mode and is allowed in any mode. Other values must lie
    // between 3.5 and 25 mA and are refused in multidrop with code 11.
    case 40: {
        if (in.size() < 4)
            return error(rcTooFewData);
        const float v = getFloat(in, 0);
        if (v != 0.0f && v < 3.5f)
            return error(rcTooSmall);
        if (v > 25.0f)
            return error(rcTooLarge);
        if (v != 0.0f && m_loopCurrentMode == 0)
            return error(11); // in multidrop mode
        m_fixedCurrent = v;
        putFloat(d, v);
        return reply;
    }
    // The reply goes out first; Answer then raises cold start for both masters.
    case 42:
        m_fixedCurrent = 0.0f;
        m_resetPending = true;
        return reply;
    // After this, the level reads 0. If the raw value is r and the offset o, the new offset is o -
    // (r + o) = -r. For example, a level of 5.3 gives an offset of -5.3.
    case 43:
        m_zeroOffset -= VariableBase(0);
        written(reply);
        return reply;
    // Command 44 sets the primary variable's unit from byte 0; command 53 takes a code, then the
    // unit. Ranges stay in base units, so only how they are reported changes.
    case 44:
    case 53: {
        const int var = r.command == 44 ? pv : (in.isEmpty() ? -1 : resolveCode(uint8_t(in.at(0))));
        const int unitAt = r.command == 44 ? 0 : 1;
        if (in.size() < unitAt + 1)
            return error(rcTooFewData);
        if (var < 0 || var >= VariableCount)
            return error(rcInvalidSelection);
        const uint8_t unit = uint8_t(in.at(unitAt));
        double k = 0.0;
        if (!unitFactor(kVariableQuantity[var], unit, &k))
            return error(rcInvalidSelection);
        m_units[size_t(var)] = unit;
        d = in.left(unitAt + 1);
        written(reply);
        return reply;
    }
    // Allowed only in fixed current mode, with the measured value within 1 mA of the fixed
    // current. Example: fixed 4 and measured 4.2 stores a trim of about 0.2.
    case 45:
    case 46: {
        if (in.size() < 4)
            return error(rcTooFewData);
        if (m_fixedCurrent == 0.0f)
            return error(rcWrongMode);
        const float measured = getFloat(in, 0);
        if (std::fabs(measured - m_fixedCurrent) > 1.0f)
            return error(measured > m_fixedCurrent ? rcTooLarge : rcTooSmall);
        (r.command == 45 ? m_dacZeroTrim : m_dacGainTrim) = measured - m_fixedCurrent;
        putFloat(d, measured);
        return reply;
    }
    // Returns 8 bytes on HART 5 and 14 on HART 7, extended to reach the last non-zero byte. For
    // example, a non-zero byte 20 on HART 7 gives 21 bytes.
    case 48: {
        int n = h7 ? 14 : 8;
        for (int i = StatusByteCount - 1; i >= n; --i)
            if (m_status[size_t(i)] != 0) {
                n = i + 1;
                break;
            }
        for (int i = 0; i < n; ++i)
            d.append(char(m_status[size_t(i)]));
        return reply;
    }
    case 49:
        if (in.size() < 3)
            return error(rcTooFewData);
        m_sensorSerial = get24(in, 0);
        put24(d, m_sensorSerial);
        written(reply);
        return reply;
    case 50:
        for (uint8_t c : m_assign)
            d.append(char(c));
        return reply;
    // Every code is checked before any slot changes. Fewer than four codes leave the later slots
    // as they were, and codes 246 to 249 are refused here.
    case 51: {
        if (in.isEmpty())
            return error(rcTooFewData);
        if (in.size() > 4)
            return error(rcInvalidSelection);
        for (char c : in)
            if (uint8_t(c) >= VariableCount)
                return error(rcInvalidSelection);
        for (int i = 0; i < int(in.size()); ++i)
            m_assign[size_t(i)] = uint8_t(in.at(i));
        d = in;
        written(reply);
        return reply;
    }
    // The upper limit depends on quantity: 60 for volume, 150 for temperature, 20 otherwise.
    // Damping is reported only for the primary variable; the others get 0. HART 7 adds class,
    // family, update period and properties.
    case 54: {
        if (in.isEmpty())
            return error(rcTooFewData);
        const int code = resolveCode(uint8_t(in.at(0)));
        if (code < 0 || code >= VariableCount)
            return error(rcInvalidSelection);
        const Quantity q = kVariableQuantity[code];
        const uint8_t unit = m_units[size_t(code)];
        d.append(char(in.at(0)));
        put24(d, m_sensorSerial);
        d.append(char(unit));
        putFloat(d, float(FromBase(q, unit, q == Quantity::Temperature ? 150.0 : q == Quantity::Volume ? 60.0 : 20.0)));
        putFloat(d, float(FromBase(q, unit, q == Quantity::Temperature ? -40.0 : 0.0)));
        putFloat(d, code == pv ? m_damping : 0.0f);
        putFloat(d, float(FromBase(q, unit, 0.1) - FromBase(q, unit, 0.0)));
        if (h7) {
            d.append(char(kVariableClass[code]));
            d.append(char(code == 3 ? 4 : 8)); // family: temperature, level
            const uint32_t period = 1000;       // update period in 1/32 ms
            d.append(char(period >> 24));
            put24(d, period);
            d.append(char(0x00)); // properties
        }
        return reply;
    }
    // The response preamble count must lie between 5 and 20.
    case 59: {
        if (in.isEmpty())
            return error(rcTooFewData);
        const uint8_t n = uint8_t(in.at(0));
        if (n < 5)
            return error(rcTooSmall);
        if (n > 20)
            return error(rcTooLarge);
        m_dev.Identity().responsePreambles = n;
        d = in.left(1);
        written(reply);
        return reply;
    }
    case 512: // read country code: two letters (ISO 3166) and the SI-units-only flag
        d = m_countryCode;
        d.append(char(m_siUnitsOnly));
        return reply;
    // The two letters must be A to Z in upper case, and the flag must be 0 or 1. Nothing is stored
    // unless both pass.
    case 513: {
        if (in.size() < 3)
            return error(rcTooFewData);
        const QByteArray code = in.left(2);
        for (char c : code)
            if (c < 'A' || c > 'Z')
                return error(rcInvalidSelection);
        if (uint8_t(in.at(2)) > 1)
            return error(rcInvalidSelection);
        m_countryCode = code;
        m_siUnitsOnly = uint8_t(in.at(2));
        d = in.left(3);
        written(reply);
        return reply;
    }
    default: return error(SimDevice::CommandNotImplemented);
    }
}

// --- the status option ------------------------------------------------------------------

bool ParseStatusSpec(const QString &text, SimStatusSetting *setting, QString *error)
{
    // An optional "KIND@" prefix is matched but not captured. Example: "2:48.0=0x10,status=0x40"
    // sets address 2, byte 0 to 16, and the field status to 64.
    static const QRegularExpression re(QStringLiteral("^(?:[A-Za-z0-9_]+@)?(\\d+):(.+)$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch()) {
        *error = QStringLiteral("bad status \"%1\" ([KIND@]ADDRESS:48.N=VALUE|status=VALUE,...)").arg(text);
        return false;
    }
    SimStatusSetting s;
    bool ok = false;
    s.pollingAddress = m.captured(1).toInt(&ok);
    if (!ok || s.pollingAddress > 63) {
        *error = QStringLiteral("status \"%1\": polling address must be 0 to 63").arg(text);
        return false;
    }
    // Takes "0x" hex or plain decimal and accepts only 0 to max.
    auto number = [](const QString &t, int max, int *v) {
        bool good = false;
        const int n = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toInt(&good, 16)
                                                                             : t.toInt(&good, 10);
        if (!good || n < 0 || n > max)
            return false;
        *v = n;
        return true;
    };
    for (const QString &item : m.captured(2).split(QLatin1Char(','))) {
        const int eq = item.indexOf(QLatin1Char('='));
        const QString key = item.left(eq).trimmed().toLower();
        int value = 0;
        // An eq of -1 (no '=') or 0 (an empty key) is rejected.
        if (eq <= 0 || !number(item.mid(eq + 1).trimmed(), 255, &value)) {
            *error = QStringLiteral("status \"%1\": bad item \"%2\" (values 0 to 255)").arg(text, item);
            return false;
        }
        int index = 0;
        if (key == QLatin1String("status")) {
            s.fieldStatus = value;
        } else if (key.startsWith(QLatin1String("48.")) && number(key.mid(3), SimTransmitter::StatusByteCount - 1, &index)) {
            s.bytes.append({index, uint8_t(value)});
        } else {
            *error = QStringLiteral("status \"%1\": unknown item \"%2\" (48.0 to 48.24, status)").arg(text, key);
            return false;
        }
    }
    *setting = s;
    return true;
}

} // namespace hartsim
