// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_zr560.h"

#include "sim/sim_transmitter.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace hartsim {

namespace {

// Simulates a ZR560 level gauge on top of a SimTransmitter. Attach parses the device's model
// options, routes each maker command to Answer, makes each measuring command measure first, remaps
// commands 53 and 54 onto the transmitter's variables and supplies the device's own unit factors.
// Measure derives an echo from the transmitter's distance, keeps two histories and writes the
// level bits of status byte 6. Answer applies any injected busy, refuse or cut entry before
// dispatch runs a per-command handler, and marks the configuration changed after successful
// writes. Settings are held in millimetres or base units and converted to the present length or
// volume unit on every read and write.
constexpr uint8_t rcInvalidSelection = 2;
constexpr uint8_t rcTooLarge = 3;
constexpr uint8_t rcTooSmall = 4;
constexpr uint8_t rcTooFewData = 5;
constexpr uint8_t rcWriteProtected = 7;
constexpr uint8_t rcWrongMode = 9;
constexpr uint8_t rcAccessRestricted = 16;
constexpr uint8_t rcBusy = 32;

// An amplitude byte counts these steps, so 255 steps reach 255 × 0.009765625 = 2.490234375 V, the
// value of kMaxAmplitudeV.
constexpr double kAmplitudeStepV = 0.009765625; // one raw amplitude step
constexpr double kMaxAmplitudeV = 255 * kAmplitudeStepV;
constexpr double kReferenceV = 1.8;  // reference pulse at gain 1
constexpr double kFlangeV = 0.6;
constexpr double kProbeEndV = 0.25;
constexpr double kPulseWidthMm = 30; // standard deviation of a pulse
// These are the upper bounds that commands 135, 151 and 174 check, after a value has been
// converted to millimetres.
constexpr float kMaxTankMm = 60000;
constexpr float kMaxProbeMm = 27000;

// The commands this model answers.
const uint8_t kMakerCommands[] = {132, 133, 134, 135, 137, 140, 141, 142, 143, 148, 151, 156, 159, 160,
                                  161, 162, 163, 164, 165, 171, 174, 175, 176, 177, 179, 180, 182, 184};
// The transmitter's measured-value commands: each one measures first.
const uint8_t kMeasuringCommands[] = {1, 2, 3, 9, 33, 48};

// The reply carries only a response code and no data. Answer fills in the device status
// afterwards.
SimReply error(uint8_t code)
{
    SimReply r;
    r.responseCode = code;
    return r;
}

// This writes the IEEE bits in big-endian order, the most significant byte first.
void putFloat(QByteArray &d, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int s = 24; s >= 0; s -= 8)
        d.append(char(bits >> s));
}

// Only the low 24 bits are written; the top byte of v is dropped.
void put24(QByteArray &d, uint32_t v)
{
    d.append(char(v >> 16));
    d.append(char(v >> 8));
    d.append(char(v));
}

// An index outside the array reads as 0, so short requests never read out of bounds. The handlers
// still check lengths first to pick the right response code.
uint8_t byteAt(const QByteArray &d, int i) { return i >= 0 && i < d.size() ? uint8_t(d.at(i)) : 0; }

// The float as sent, not-a-number included (the master's reading turns it into 0; a
// device refuses it).
float floatAt(const QByteArray &d, int i)
{
    // Any missing byte counts as 0 in the assembled bits.
    const uint32_t bits = uint32_t(byteAt(d, i)) << 24 | uint32_t(byteAt(d, i + 1)) << 16
        | uint32_t(byteAt(d, i + 2)) << 8 | uint32_t(byteAt(d, i + 3));
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// The word is big-endian, so bytes 0x04 0xD2 give 1234.
uint16_t word(const QByteArray &d, int i) { return uint16_t(byteAt(d, i) << 8 | byteAt(d, i + 1)); }

// Text bytes up to the first zero byte.
QByteArray upToZero(const QByteArray &bytes)
{
    const qsizetype z = bytes.indexOf('\0');
    // Without a zero byte the whole array is kept.
    return z < 0 ? bytes : bytes.left(z);
}

// Exactly n bytes: cut, or filled with zero bytes.
QByteArray fixed(const QByteArray &bytes, int n)
{
    QByteArray b = bytes.left(n);
    // left(n) never yields more than n bytes, so the fill count is never negative. For example,
    // "abc" with n 9 gets six zero bytes.
    b.append(QByteArray(n - b.size(), '\0'));
    return b;
}

double gainFactor(int gain)
{
    static const double f[] = {0.5, 1.0, 2.0, 4.0};
    // Gains 0 to 3 amplify by 0.5, 1, 2 and 4; a gain outside that range is clamped to the nearest
    // end.
    return f[std::clamp(gain, 0, 3)];
}

// This is a Gaussian of height 1 at `at`. One width (30 mm) away it has fallen to about 0.61.
double pulse(double x, double at) { return std::exp(-0.5 * ((x - at) / kPulseWidthMm) * ((x - at) / kPulseWidthMm)); }

uint8_t amplitudeByte(double volts)
{
    // The voltage is rounded to the nearest step and held to one byte. For example, 1.8 V /
    // 0.009765625 = 184.32 gives 184.
    return uint8_t(std::clamp<long>(std::lround(volts / kAmplitudeStepV), 0L, 255L));
}

// A stateless mixer: equal inputs give equal outputs, which keeps an echo curve repeatable for a
// given seed and measurement.
quint64 splitmix64(quint64 x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// A value check: 0 when within [lo, hi], else the response code (2 for a value that is
// not a number).
uint8_t checkRange(float v, float lo, float hi)
{
    // Comparisons with NaN are all false, so without this test a NaN would pass as in range. It is
    // checked first and answered with 2.
    if (!std::isfinite(v))
        return rcInvalidSelection;
    if (v < lo)
        return rcTooSmall;
    if (v > hi)
        return rcTooLarge;
    return 0;
}

bool number(const QString &text, qulonglong max, qulonglong *v)
{
    bool ok = false;
    // A "0x" prefix (of either case) reads hexadecimal and anything else reads decimal. Empty
    // text, a sign or a stray character fails.
    const qulonglong n = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toULongLong(&ok, 16)
                                                                                  : text.toULongLong(&ok, 10);
    if (!ok || n > max)
        return false;
    *v = n;
    return true;
}

} // namespace

// --- options -------------------------------------------------------------------------------------

bool IsZr560OptionKey(const QString &key)
{
    // The match is exact and case-sensitive; Attach lower-cases keys before parsing them.
    static const QStringList keys = {QStringLiteral("service"), QStringLiteral("specialist"),
                                     QStringLiteral("password"), QStringLiteral("seed"),
                                     QStringLiteral("probe"),   QStringLiteral("busy"),
                                     QStringLiteral("refuse"),  QStringLiteral("cut"),
                                     QStringLiteral("target"),  QStringLiteral("noise"),
                                     QStringLiteral("truespeed"), QStringLiteral("trueoffset")};
    return keys.contains(key);
}

bool ParseZr560Option(const QString &key, const QString &value, SimZr560Options *o, QString *error)
{
    // The lambda fills the error as "key=value: why" and returns false, so every branch can simply
    // return it.
    auto fail = [&](const QString &why) {
        *error = QStringLiteral("%1=%2: %3").arg(key, value, why);
        return false;
    };
    qulonglong v = 0;
    if (key == QLatin1String("service") || key == QLatin1String("specialist")) {
        if (!number(value, 0xFFFF, &v))
            return fail(QStringLiteral("wants 0 to 65535"));
        (key == QLatin1String("service") ? o->serviceCode : o->specialistPassword) = uint16_t(v);
        return true;
    }
    if (key == QLatin1String("password")) {
        // The password must be printable ASCII without spaces, from 1 to 9 characters, which fits
        // the 9-byte field of command 137.
        static const QRegularExpression re(QStringLiteral("^[\\x21-\\x7E]{1,9}$"));
        if (!re.match(value).hasMatch())
            return fail(QStringLiteral("wants 1 to 9 printable characters"));
        o->password = value;
        return true;
    }
    if (key == QLatin1String("seed")) {
        // Any 64-bit value is accepted as a seed.
        if (!number(value, ~0ULL, &v))
            return fail(QStringLiteral("wants a number"));
        o->seed = v;
        return true;
    }
    if (key == QLatin1String("target") || key == QLatin1String("noise") || key == QLatin1String("truespeed") ||
        key == QLatin1String("trueoffset")) {
        bool ok = false;
        // All four keys parse as a double; when the text is no number, ok is false and the
        // branch's own message is reported.
        const double d = value.toDouble(&ok);
        if (key == QLatin1String("target")) {
            if (!ok || d < 0 || d > 30000)
                return fail(QStringLiteral("wants 0 to 30000 (mm)"));
            o->targetMm = d;
        } else if (key == QLatin1String("noise")) {
            if (!ok || d < 0 || d > 1000)
                return fail(QStringLiteral("wants 0 to 1000 (mm)"));
            o->noiseMm = d;
        } else if (key == QLatin1String("truespeed")) {
            if (!ok || d < 0.5 || d > 2)
                return fail(QStringLiteral("wants 0.5 to 2"));
            o->trueSpeed = d;
        } else {
            if (!ok || d < 0 || d > 5000)
                return fail(QStringLiteral("wants 0 to 5000 (mm)"));
            o->trueOffsetMm = d;
        }
        return true;
    }
    if (key == QLatin1String("probe")) {
        // Only whole millimetres are accepted, since number() reads integers, and anything below
        // 100 is refused.
        if (!number(value, qulonglong(kMaxProbeMm), &v) || v < 100)
            return fail(QStringLiteral("wants 100 to 27000 (mm)"));
        o->probeMm = float(v);
        return true;
    }
    // busy=CMD[:N], refuse=CMD:CODE[:N], cut=CMD[:BYTES[:N]]
    const QStringList parts = value.split(QLatin1Char(':'));
    SimZr560Fault f;
    // Index of the optional count in the parts: 1 for busy (CMD:N), 2 for refuse (CMD:CODE:N) and
    // cut (CMD:BYTES:N).
    int countAt = 1;
    if (key == QLatin1String("busy")) {
        f.kind = SimZr560Fault::Kind::Busy;
        // A busy entry is a refuse with the fixed response code 32.
        f.value = rcBusy;
    } else if (key == QLatin1String("refuse")) {
        f.kind = SimZr560Fault::Kind::Refuse;
        if (parts.size() < 2 || !number(parts[1], 255, &v) || v == 0)
            return fail(QStringLiteral("wants CMD:CODE[:N] with a response code 1 to 255"));
        f.value = int(v);
        countAt = 2;
    } else if (key == QLatin1String("cut")) {
        f.kind = SimZr560Fault::Kind::Short;
        // The byte count may be left out, which cuts the answer to no data bytes; an empty count
        // such as "cut=140:" fails.
        if (parts.size() >= 2 && (!number(parts[1], 250, &v)))
            return fail(QStringLiteral("wants CMD[:BYTES[:N]] with 0 to 250 bytes"));
        f.value = parts.size() >= 2 ? int(v) : 0;
        countAt = 2;
    } else {
        return fail(QStringLiteral("unknown option"));
    }
    // Extra parts are refused. For example, "refuse=141:7:3" splits into three parts, which with
    // countAt 2 is allowed and sets a count of 3.
    if (parts.size() > countAt + 1 || !number(parts[0], 255, &v) || v < 132 || v > 184)
        return fail(QStringLiteral("wants a maker command 132 to 184"));
    f.command = uint8_t(v);
    if (parts.size() == countAt + 1) {
        // Without a count the entry keeps its default. Count 0 stays for every answer, because
        // takeFault only counts down positive counts.
        if (!number(parts[countAt], 1000000, &v))
            return fail(QStringLiteral("wants a count 0 (every answer) to 1000000"));
        f.count = int(v);
    }
    // Several entries may name the same command; takeFault always uses the first one still in the
    // list.
    o->faults.append(f);
    return true;
}

QString Zr560OptionHelp()
{
    return QStringLiteral(
        "ZR560 device options (zr560@ADDRESS:KEY=VALUE,...; N: answers it applies to, default 1, 0 every one):\n"
        "  service=N             service code the service commands want (default 5826)\n"
        "  specialist=N          specialist password that command 159 accepts (default 1234)\n"
        "  password=TEXT         customer password (1-9 characters); the device starts write protected\n"
        "  seed=N                seed of the echo curve's noise (default 1)\n"
        "  probe=MM              the probe's real length, what the probe length search finds (default 11500)\n"
        "  target=MM             a calibration target held at MM from the flange (the tank stops moving)\n"
        "  noise=MM              each reading of the target off by up to +/-MM (default 0)\n"
        "  truespeed=X           the mechanics speed that reads the target right (default 1)\n"
        "  trueoffset=MM         the offset of measure that reads the target right (default 263)\n"
        "  busy=CMD[:N]          maker command CMD (132-184) answered with response code 32\n"
        "  refuse=CMD:CODE[:N]   maker command CMD answered with response code CODE\n"
        "  cut=CMD[:B[:N]]       the answer to maker command CMD cut to B data bytes (default 0)\n");
}

// --- the model -----------------------------------------------------------------------------------

uint8_t SimZr560::Measurement::LevelStatusBits() const
{
    // These become bits 0x01, 0x02 and 0x04 of status byte 6 (see syncLevelStatus).
    return uint8_t((tankFull ? 0x01 : 0) | (tankEmpty ? 0x02 : 0) | (levelLost ? 0x04 : 0));
}

std::shared_ptr<SimZr560> SimZr560::Attach(SimDevice &device, std::shared_ptr<SimTransmitter> transmitter)
{
    SimZr560Options options;
    for (const QString &o : device.Identity().modelOptions) {
        // Each model option reads as "key=value". Text without '=' is taken whole as the key with
        // an empty value.
        const qsizetype eq = o.indexOf(QLatin1Char('='));
        QString why;
        // Errors are dropped, so an option that fails to parse leaves its setting at the default
        // and the rest still apply.
        ParseZr560Option(o.left(eq).trimmed().toLower(), eq < 0 ? QString() : o.mid(eq + 1).trimmed(), &options,
                         &why);
    }
    auto z = std::make_shared<SimZr560>(device, transmitter, options);
    // The model holds the transmitter, so the lambda captures the model weakly to avoid a
    // reference cycle. A negative target means none is set, and the tank moves with the clock.
    transmitter->LevelSource = [w = std::weak_ptr<SimZr560>(z)](double &levelM) {
        const auto s = w.lock();
        if (!s || s->TargetMm() < 0)
            return false;
        // The distance is 12 m less the level (see SimTransmitter::VariableBase).
        levelM = 12.0 - (s->ReportedTargetMm() + s->m_noiseNowMm) / 1000.0;
        return true;
    };
    for (uint8_t c : kMakerCommands)
        device.SetHandler(c, [z](SimDevice &, const SimRequest &r) { return z->Answer(r); });
    for (uint8_t c : kMeasuringCommands) {
        // Only commands the transmitter already answers are wrapped, so the ZR560 adds no
        // measuring commands of its own.
        if (!device.HasHandler(c))
            continue;
        device.SetHandler(c, [z, transmitter](SimDevice &, const SimRequest &r) {
            z->Measure();
            return transmitter->Answer(r);
        });
    }
    // The ZR560 numbers its transmitter variables 1 level, 2 distance, 3 volume, 4 ullage
    // volume (commands 53 and 54); code 0 stays the level. Units of 1 and 2 and of 3 and 4
    // go together, as the device keeps one length and one volume unit.
    for (uint8_t c : {uint8_t(53), uint8_t(54)}) {
        device.SetHandler(c, [transmitter](SimDevice &, const SimRequest &r) {
            // A request with no data, or with a code above 4, goes through unchanged, so the
            // transmitter answers with its own error.
            if (r.data.isEmpty())
                return transmitter->Answer(r);
            const uint8_t code = uint8_t(r.data.at(0));
            if (code > 4)
                return transmitter->Answer(r);
            // The table maps ZR560 codes to transmitter codes: 0 and 1 to level (0), 2 to distance
            // (1), and 3 and 4 to volume (2).
            static constexpr uint8_t kOwn[5] = {0, 0, 1, 2, 2};
            SimRequest own = r;
            own.data[0] = char(kOwn[code]);
            SimReply reply = transmitter->Answer(own);
            // A successful unit write to 1 or 2 writes the other length variable too. Code 1
            // writes transmitter variable 0 and then 1, code 2 writes 1 and then 0, and the second
            // reply is discarded. Volume codes 3 and 4 share one variable, so they need no
            // pairing.
            if (r.command == 53 && reply.responseCode == 0 && (code == 1 || code == 2)) {
                SimRequest other = own;
                other.data[0] = char(code == 1 ? 1 : 0);
                transmitter->Answer(other);
            }
            if (!reply.data.isEmpty())
                reply.data[0] = char(code);
            return reply;
        });
    }
    // The ZR560's own units: its optional length unit, and the volume codes of its unit
    // tables beside the transmitter's.
    std::weak_ptr<SimZr560> model = z;
    transmitter->UnitFactor = [model](SimTransmitter::Quantity q, uint8_t unit, double *toBase) {
        const auto zr = model.lock();
        double k = 0.0;
        // Once the model is gone, every length code yields 0 and is refused.
        if (q == SimTransmitter::Quantity::Length)
            k = zr ? zr->MmPerLengthUnit(unit) / 1000.0 : 0.0;
        else if (q == SimTransmitter::Quantity::Volume)
            k = CubicMetresPerVolumeUnit(unit);
        else
            return SimTransmitter::StandardUnitFactor(q, unit, toBase);
        // A factor of 0 means that code is no unit of the quantity.
        if (k <= 0.0)
            return false;
        *toBase = k;
        return true;
    };
    // Of reads this pointer back.
    device.Model = z;
    return z;
}

std::shared_ptr<SimZr560> SimZr560::Of(const SimDevice &device)
{
    // Model holds any device's model, so the kind is checked before the unchecked cast.
    if (device.Identity().kind != QLatin1String("zr560") || !device.Model)
        return {};
    return std::static_pointer_cast<SimZr560>(device.Model);
}

SimZr560::SimZr560(SimDevice &device, std::shared_ptr<SimTransmitter> transmitter, const SimZr560Options &options)
    : m_dev(device), m_t(std::move(transmitter)), m_options(options)
{
    // The serial starts as the device id; command 161 changes only m_serial.
    m_serial = device.Identity().deviceId;
    // A password option makes the device start write protected, as command 137 would leave it.
    if (!m_options.password.isEmpty()) {
        m_password = m_options.password;
        m_t->SetWriteProtected(true);
    }
}

// Without a Clock the time stays at 0.
qint64 SimZr560::now() const { return m_t->Clock ? m_t->Clock() : 0; }

bool SimZr560::WriteProtected() const { return m_t->WriteProtected(); }

double SimZr560::MmPerLengthUnit(uint8_t unit) const
{
    // Each factor is millimetres per unit. OptionalUnit uses the factor set by command 135 pair 1,
    // and an unknown code gives 0.
    switch (unit) {
    case 44: return 304.8;
    case 45: return 1000.0;
    case 47: return 25.4;
    case 48: return 10.0;
    case 49: return 1.0;
    case OptionalUnit: return double(m_optionalFactor);
    default: return 0.0;
    }
}

double SimZr560::CubicMetresPerVolumeUnit(uint8_t unit)
{
    // The metric and imperial volume codes of the ZR560's unit tables. 19 and 130 are
    // volume flow codes in the HART table; the device shows them as cubic metres and cubic
    // feet. The mass codes (kg, t, long ton) count the tank's content as water.
    switch (unit) {
    // These factors are cubic metres per unit.
    case 19: return 1.0;
    case 46: return 42 * 0.00378541; // barrel (oil): 42 gallons
    case 61: return 0.001;
    case 62: return 1.0;
    case 65: return 1.0160469088;
    case 130: return 0.0283168;
    default: break;
    }
    double k = 0.0;
    // Only these four codes are taken from the transmitter's list; every other code gives 0 and is
    // refused.
    const bool known = unit == 40 || unit == 41 || unit == 43 || unit == 112;
    return known && SimTransmitter::StandardUnitFactor(SimTransmitter::Quantity::Volume, unit, &k) ? k : 0.0;
}

int SimZr560::OutputVariable(uint8_t outputMode)
{
    // Level, distance, level, volume, ullage volume (the volume stands for it).
    static constexpr int kVariable[5] = {0, 1, 0, 2, 2};
    // Output modes above 4 are read as 4.
    return kVariable[std::min<int>(outputMode, 4)];
}

// The device keeps one length unit, the one of transmitter variable 0, and one volume unit, the
// one of variable 2 (see the handler of 53 and 54).
uint8_t SimZr560::lengthUnit() const { return m_t->VariableUnit(0); }

uint8_t SimZr560::volumeUnit() const { return m_t->VariableUnit(2); }

float SimZr560::toUnit(float mm) const
{
    const double k = MmPerLengthUnit(lengthUnit());
    // A unit with no factor leaves the value in millimetres. For example, with 1000 mm per unit,
    // 11500 mm becomes 11.5.
    return k > 0.0 ? mm / float(k) : mm;
}

double SimZr560::ReportedTargetMm() const
{
    // A speed of zero or less counts as 1, which keeps the division finite.
    const double speed = m_mechCalSpeed > 0 ? double(m_mechCalSpeed) : 1.0;
    // For example, target 2000, trueoffset 263, truespeed 1, mechanics speed 1.25 and offset 263
    // give 2263 / 1.25 - 263 = 1547.4 mm. The reading equals the target only when the speed
    // matches truespeed and the offset matches trueoffset.
    return (m_options.targetMm + m_options.trueOffsetMm) * m_options.trueSpeed / speed - double(m_offsetMm);
}

float SimZr560::toMm(float v) const
{
    const double k = MmPerLengthUnit(lengthUnit());
    return k > 0.0 ? v * float(k) : v;
}

void SimZr560::setOutputMode(uint8_t mode)
{
    m_outputMode = mode;
    // The output mode also picks which variable the loop current follows.
    m_t->SetPrimaryVariable(OutputVariable(mode));
}

// --- measuring -----------------------------------------------------------------------------------

const SimZr560::Measurement &SimZr560::Measure()
{
    // Noise applies only to a held target, and a noise of 0 keeps the reading exact.
    if (m_options.targetMm >= 0 && m_options.noiseMm > 0) {
        // xorshift64*: repeatable from the seed, uniform in [-noise, +noise].
        if (m_noiseState == 0)
            m_noiseState = m_options.seed * 0x9E3779B97F4A7C15ULL + 1;
        m_noiseState ^= m_noiseState >> 12;
        m_noiseState ^= m_noiseState << 25;
        m_noiseState ^= m_noiseState >> 27;
        // The top 53 bits of the product form u in [0, 1), so the noise lies in [-noise, +noise).
        const double u = double((m_noiseState * 0x2545F4914F6CDD1DULL) >> 11) / double(1ULL << 53);
        m_noiseNowMm = (2.0 * u - 1.0) * m_options.noiseMm;
    } else {
        m_noiseNowMm = 0;
    }
    Measurement m;
    // Counting starts at 1, so a number of 0 means no measurement yet (see Answer).
    m.number = m_meas.number + 1;
    const double d = m_t->VariableBase(1) * 1000.0; // the transmitter's distance from the flange
    m.levelDistanceMm = d;
    // An echo exists only for a distance within [0, real probe length). The probe option is used
    // here, not the probe length set by command 135.
    const bool onProbe = d >= 0 && d < double(m_options.probeMm);
    // The echo is 0.9 V at the flange and decays exponentially. For example, at 15 m it is 0.9 ×
    // e^-1 ≈ 0.33 V.
    const double strength = onProbe ? 0.9 * std::exp(-d / 15000.0) : 0.0; // volts at gain 1
    m.gain = 0;
    // The highest gain keeps the amplified echo at or below 2 V. For example, at d 0 a gain of 3
    // gives 3.6 V, so gain 2 (1.8 V) is used. With no echo, gain 3 is kept.
    for (int g = 3; g >= 0; --g)
        if (strength * gainFactor(g) <= 2.0) {
            m.gain = uint8_t(g);
            break;
        }
    const double amplitude = std::min(strength * gainFactor(m.gain), kMaxAmplitudeV);
    // A distance inside the dead zone is full, even off the probe. Empty needs not full and either
    // no echo or a distance at or beyond the set probe length. Found needs an echo, not empty, and
    // an amplitude at or above the threshold in mV, and full does not exclude it. Lost is what
    // remains.
    m.tankFull = d < double(m_deadZoneMm);
    m.tankEmpty = !m.tankFull && (!onProbe || d >= double(m_probeLengthMm));
    m.levelFound = onProbe && !m.tankEmpty && amplitude * 1000.0 >= double(m_thresholdMv);
    m.levelLost = !m.levelFound && !m.tankEmpty && !m.tankFull;
    m.levelAmplitudeV = m.levelFound ? float(amplitude) : 0.0f;
    // The last distance where the level was found is what command 134 pair 3 reports.
    if (m.levelFound)
        m_thresholdDistanceMm = float(d);
    // Losses count only when the state turns lost, and the count stops at 255.
    if (m.levelLost && !m_meas.levelLost && m_levelLosses < 255)
        ++m_levelLosses;

    // Histories, newest first: the level state when it changes, and each error group of
    // the status bytes when it changes to a new error.
    auto push = [](std::array<uint8_t, HistoryBytes> &h, uint8_t b) {
        // Each entry moves back by one, the oldest falls out, and the new byte goes to the front.
        std::move_backward(h.begin(), h.end() - 1, h.end());
        h[0] = b;
    };
    // The precedence is full, then empty, then lost. A state is recorded only when it differs from
    // the previous measurement's.
    const uint8_t state = m.tankFull ? 1 : m.tankEmpty ? 2 : m.levelLost ? 4 : 0;
    const uint8_t before = m_meas.tankFull ? 1 : m_meas.tankEmpty ? 2 : m_meas.levelLost ? 4 : 0;
    if (state != before)
        push(m_measureHistory, state);
    for (int group = 0; group < 4; ++group) {
        const uint8_t b = m_t->StatusByte(group);
        // An entry is group << 6 | error bits, recorded when the error bits are nonzero and the
        // byte changed. The last byte is stored even when clear, so an error that returns after
        // clearing is recorded again.
        if ((b & 63) != 0 && b != m_lastErrorBytes[size_t(group)])
            push(m_statusHistory, uint8_t(group << 6 | (b & 63)));
        m_lastErrorBytes[size_t(group)] = b;
    }
    // syncLevelStatus reads m_meas, so the assignment must come first.
    m_meas = m;
    syncLevelStatus();
    return m_meas;
}

void SimZr560::syncLevelStatus()
{
    // Bits of byte 6 the device did not set itself came from outside and stay.
    const uint8_t current = m_t->StatusByte(6);
    // Bits in byte 6 that the model did not set last time came from outside and are kept. For
    // example, with outside bit 0x04 and full (0x01) the byte is 0x05; when the tank then reads
    // empty, it becomes 0x04 | 0x02 = 0x06.
    m_userLevelBits = uint8_t(current & ~m_ownLevelBits);
    const uint8_t bits = m_meas.LevelStatusBits();
    // A bit the outside already set is not claimed as the model's own, so it is never cleared by a
    // later measurement.
    m_ownLevelBits = uint8_t(bits & ~m_userLevelBits);
    m_t->SetStatusByte(6, uint8_t(m_userLevelBits | bits));
}

double SimZr560::PointDistanceMm() const
{
    // As the master computes it, in single precision.
    const float cal = m_elecCalSpeed * m_mechCalSpeed;
    return cal > 0 ? double(StepInBetweenPoints / cal) : 20.0;
}

int SimZr560::ZeroOffsetPoints() const
{
    const double D = PointDistanceMm();
    // The offset is truncated toward zero in whole points. The clamp keeps the int conversion in
    // range, and integer division adds the reference pulse's place in its window.
    const double k = std::trunc(std::clamp(double(m_offsetMm) / D, -1e6, 1e6));
    return int(k) + (int(RefPozInWindow()) - 27) / 4;
}

int SimZr560::BlockCount() const
{
    // The curve covers the probe plus 500 mm, in blocks of 20 points, from 1 to 255 blocks. For
    // example, with D 20, k 13 and probe 11500: 13 + 600 = 613 points give 31 blocks.
    const double points = ZeroOffsetPoints() + std::ceil((double(m_options.probeMm) + 500.0) / PointDistanceMm());
    return int(std::clamp(std::ceil(points / 20.0), 1.0, 255.0));
}

std::vector<uint8_t> SimZr560::CurvePoints(uint8_t gain) const
{
    std::vector<uint8_t> points(size_t(BlockCount()) * 20);
    const double D = PointDistanceMm();
    const int k = ZeroOffsetPoints();
    const double gf = gainFactor(gain);
    const double d = m_meas.levelDistanceMm;
    const double probe = double(m_options.probeMm);
    const bool onProbe = d >= 0 && d < probe;
    const double strength = onProbe ? 0.9 * std::exp(-d / 15000.0) : 0.0;
    // The noise base mixes the seed with the measurement number, so each measurement gets new
    // noise that still repeats for the same seed.
    const quint64 base = splitmix64(m_options.seed) ^ (quint64(uint32_t(m_meas.number)) << 32);
    for (size_t n = 0; n < points.size(); ++n) {
        // Point n lies (n - k) × D mm from the reference pulse at x = 0. The probe end shows at
        // the probe length and the level at the measured distance.
        const double x = (double(n) - k) * D;
        // Each point gets 0 to 0.02 V of noise on a 0.04 V floor.
        const double noise = double(splitmix64(base + n) % 1000) / 1000.0 * 0.02;
        double v = 0.04 + noise + kReferenceV * pulse(x, 0.0) + kProbeEndV * pulse(x, probe);
        if (onProbe)
            v += strength * pulse(x, d);
        // The gain scales the whole curve, reference pulse included, before it is quantised to
        // bytes.
        points[n] = amplitudeByte(v * gf);
    }
    return points;
}

// --- answering -----------------------------------------------------------------------------------

bool SimZr560::takeFault(uint8_t command, SimZr560Fault *fault)
{
    for (auto it = m_options.faults.begin(); it != m_options.faults.end(); ++it) {
        if (it->command != command)
            continue;
        *fault = *it;
        // The entry is copied out before it is erased at count 0, and the loop returns at once.
        // Entries with count 0 are never removed.
        if (it->count > 0 && --it->count == 0)
            m_options.faults.erase(it);
        return true;
    }
    return false;
}

SimReply SimZr560::Answer(const SimRequest &request)
{
    // The first answer measures, so the handlers see a real measurement.
    if (m_meas.number == 0)
        Measure();
    SimZr560Fault fault;
    const bool faulty = takeFault(request.command, &fault);
    SimReply reply;
    // Busy and refuse answer without running the handler, so nothing changes. A cut runs the
    // handler and then shortens its data.
    if (faulty && fault.kind != SimZr560Fault::Kind::Short)
        reply = error(uint8_t(fault.value));
    else
        reply = dispatch(request);
    // A maker command that changed a setting changes the configuration like a universal
    // write does.
    static constexpr uint8_t kWrites[] = {133, 135, 141, 143, 151, 161, 163, 165, 171, 177};
    // Command 137 counts as a write only for transaction 1. Commands 174 and 175 are not in the
    // list and never mark the configuration changed.
    const bool isWrite = std::find(std::begin(kWrites), std::end(kWrites), request.command) != std::end(kWrites) ||
                         (request.command == 137 && !request.data.isEmpty() && request.data.at(0) == 1);
    // An answer with an injected entry never marks the change, even a cut one whose handler stored
    // a value.
    if (isWrite && !faulty && reply.responseCode == 0)
        m_t->MarkConfigurationChanged();
    if (faulty && fault.kind == SimZr560Fault::Kind::Short)
        reply.data = reply.data.left(fault.value);
    // Every answer, errors and injected codes included, carries the transmitter's field device
    // status.
    reply.deviceStatus = m_t->FieldDeviceStatus();
    return reply;
}

SimReply SimZr560::dispatch(const SimRequest &r)
{
    const QByteArray &in = r.data;
    SimReply reply;
    QByteArray &d = reply.data;
    switch (r.command) {
    case 132: return cmd132();
    case 133: return cmd133(in);
    case 134: return cmd134(in);
    case 135: return cmd135(in);
    case 137: return cmd137(in);
    case 140: return cmd140(in);
    case 141: return cmd141(in);
    // Command 142 answers the table size set by command 143.
    case 142: d.append(char(m_tableSize)); return reply;
    case 143: return cmd143(in);
    case 148:
        // Command 148 measures anew and answers the level amplitude and the gain used.
        Measure();
        putFloat(d, m_meas.levelAmplitudeV);
        d.append(char(m_meas.gain));
        return reply;
    case 151: return cmd151(in);
    case 156: return cmd156();
    case 159: return cmd159(in);
    case 160: return cmd160(in);
    case 161: return cmd161(in);
    case 162:
        d.append(char(m_probeType));
        d.append(char(m_functToHide));
        d.append(char(m_vcoConv));
        d.append(char(m_applType));
        d.append(char(m_eOffset));
        return reply;
    case 163: return cmd163(in);
    case 164: return cmd164(in);
    case 165: return cmd165(in);
    case 171: return cmd171(in);
    case 174: return cmd174(in);
    case 175: return cmd175(in);
    case 176: return cmd176(in);
    case 177: return cmd177(in);
    case 179: return cmd179(in);
    case 180:
    case 182: {
        if (in.size() < 2)
            return error(rcTooFewData);
        // The service code comes first in the request. Command 180 answers the status-byte history
        // and 182 the level-state history, each as a whole array, newest first.
        if (word(in, 0) != m_options.serviceCode)
            return error(rcAccessRestricted);
        const auto &h = r.command == 180 ? m_statusHistory : m_measureHistory;
        for (uint8_t b : h)
            d.append(char(b));
        return reply;
    }
    case 184: return cmd184(in);
    default: return error(SimDevice::CommandNotImplemented);
    }
}

// Settings bytes: output mode, error mode, error delay, level pulse gain, probe type.
SimReply SimZr560::cmd132()
{
    SimReply reply;
    reply.data.append(char(m_outputMode));
    reply.data.append(char(m_errorMode));
    reply.data.append(char(m_errorDelay));
    // This byte is the gain the last measurement chose, not a stored setting.
    reply.data.append(char(m_meas.gain));
    reply.data.append(char(m_probeType));
    return reply;
}

SimReply SimZr560::cmd133(const QByteArray &in)
{
    // Length is checked before write protection, which decides which code a short request to a
    // protected device gets.
    if (in.size() < 3)
        return error(rcTooFewData);
    if (WriteProtected())
        return error(rcWriteProtected);
    // Output modes 0 to 4 (level, distance, ..., ullage volume); error current modes 0 to
    // 2; error delay up to 100 s.
    if (byteAt(in, 0) > 4 || byteAt(in, 1) > 2 || byteAt(in, 2) > 100)
        return error(rcTooLarge);
    setOutputMode(byteAt(in, 0));
    m_errorMode = byteAt(in, 1);
    m_errorDelay = byteAt(in, 2);
    SimReply reply;
    reply.data = in.left(3);
    return reply;
}

QByteArray SimZr560::pairValues(uint8_t pair) const
{
    QByteArray d;
    d.append(char(pair));
    // Pair 0 is tank height and probe length, pair 1 the optional unit's four name bytes and
    // factor, pair 2 dead zone and detection delay, and pair 3 the threshold in mV and its
    // distance. Each answer is nine bytes.
    switch (pair) {
    case 0:
        putFloat(d, toUnit(m_tankHeightMm));
        putFloat(d, toUnit(m_probeLengthMm));
        break;
    case 1:
        for (uint8_t c : m_optionalUnit)
            d.append(char(c));
        putFloat(d, m_optionalFactor);
        break;
    case 2:
        putFloat(d, toUnit(m_deadZoneMm));
        putFloat(d, toUnit(m_detectionDelayMm));
        break;
    default:
        putFloat(d, m_thresholdMv);
        putFloat(d, m_thresholdDistanceMm); // always in millimetres
        break;
    }
    return d;
}

SimReply SimZr560::cmd134(const QByteArray &in)
{
    if (in.isEmpty())
        return error(rcTooFewData);
    if (byteAt(in, 0) > 3)
        return error(rcInvalidSelection);
    SimReply reply;
    reply.data = pairValues(byteAt(in, 0));
    return reply;
}

SimReply SimZr560::cmd135(const QByteArray &in)
{
    // The request holds the pair byte and two floats.
    if (in.size() < 9)
        return error(rcTooFewData);
    if (WriteProtected())
        return error(rcWriteProtected);
    const uint8_t pair = byteAt(in, 0);
    if (pair > 3)
        return error(rcInvalidSelection);
    const float a = floatAt(in, 1);
    const float b = floatAt(in, 5);
    uint8_t rc = 0;
    switch (pair) {
    case 0: {
        // Values are converted to millimetres before the checks. For example, with 1000 mm per
        // unit a tank height of 61 becomes 61000 mm and is too large.
        const float tank = toMm(a), probe = toMm(b);
        if ((rc = checkRange(tank, 0, kMaxTankMm)) || (rc = checkRange(probe, 0, kMaxProbeMm)))
            return error(rc);
        m_tankHeightMm = tank;
        m_probeLengthMm = probe;
        break;
    }
    case 1:
        // Only the factor is checked; the four name bytes may be anything.
        if ((rc = checkRange(b, 1e-6f, 1e6f)))
            return error(rc);
        for (int i = 0; i < 4; ++i)
            m_optionalUnit[size_t(i)] = byteAt(in, 1 + i);
        m_optionalFactor = b;
        break;
    case 2: {
        // The dead zone lies on the probe; the detection delay inside the dead zone.
        const float dead = toMm(a), delay = toMm(b);
        // The dead zone is checked against the present probe length, and the delay against the new
        // dead zone.
        if ((rc = checkRange(dead, 0, m_probeLengthMm)) || (rc = checkRange(delay, 0, dead)))
            return error(rc);
        m_deadZoneMm = dead;
        m_detectionDelayMm = delay;
        break;
    }
    default:
        // The threshold must lie in 50 to 25000 mV, and its distance is taken as millimetres
        // without conversion.
        if ((rc = checkRange(a, 50, 25000)) || (rc = checkRange(b, 0, kMaxProbeMm)))
            return error(rc);
        m_thresholdMv = a;
        m_thresholdDistanceMm = b;
        break;
    }
    SimReply reply;
    // The answer echoes the stored values, converted back to the present unit.
    reply.data = pairValues(pair);
    return reply;
}

// Customer password: transaction 0 reads it, transaction 1 with a password sets write
// protection, and with the same password again clears it.
SimReply SimZr560::cmd137(const QByteArray &in)
{
    if (in.isEmpty())
        return error(rcTooFewData);
    const uint8_t trans = byteAt(in, 0);
    SimReply reply;
    if (trans == 0) {
        // Transaction 0 answers the password padded to nine zero-filled bytes, or nine zero bytes
        // when none is set.
        reply.data = fixed(m_password.toLatin1(), 9);
        return reply;
    }
    if (trans != 1)
        return error(rcInvalidSelection);
    if (in.size() < 10)
        return error(rcTooFewData);
    // The password is read from the nine bytes after the transaction byte, up to the first zero
    // byte.
    const QByteArray given = upToZero(in.mid(1, 9));
    // A protected device clears its password and protection only for the matching text. An
    // unprotected one is locked by any nonempty text, while empty text changes nothing and is
    // still echoed.
    if (WriteProtected()) {
        if (given != m_password.toLatin1())
            return error(rcAccessRestricted);
        m_password.clear();
        m_t->SetWriteProtected(false);
    } else if (!given.isEmpty()) {
        m_password = QString::fromLatin1(given);
        m_t->SetWriteProtected(true);
    }
    reply.data = fixed(given, 9);
    return reply;
}

SimReply SimZr560::cmd140(const QByteArray &in)
{
    if (in.isEmpty())
        return error(rcTooFewData);
    const uint8_t item = byteAt(in, 0);
    // item is an index, so it must stay below TablePoints.
    if (item >= TablePoints)
        return error(rcTooLarge);
    return pointReply(item);
}

// The answer of 140 and 141: the input value, the output value, then the point's index
// (data bytes 0-3, 4-7 and 8, as the device object reads them), in the present units.
SimReply SimZr560::pointReply(uint8_t item) const
{
    SimReply reply;
    const double k = MmPerLengthUnit(lengthUnit());
    // Table points are stored in millimetres and cubic metres, and converted to the present units
    // on every read.
    const auto [mm, m3] = m_table[item];
    putFloat(reply.data, float(k > 0.0 ? mm / k : mm));
    putFloat(reply.data, float(m_t->FromBase(SimTransmitter::Quantity::Volume, volumeUnit(), m3)));
    reply.data.append(char(item));
    return reply;
}

SimReply SimZr560::cmd141(const QByteArray &in)
{
    if (in.size() < 9)
        return error(rcTooFewData);
    if (WriteProtected())
        return error(rcWriteProtected);
    const uint8_t item = byteAt(in, 0);
    if (item >= TablePoints)
        return error(rcTooLarge);
    const float input = floatAt(in, 1), output = floatAt(in, 5);
    // Only non-finite values are refused; there is no other range check.
    if (!std::isfinite(input) || !std::isfinite(output))
        return error(rcInvalidSelection);
    const double k = MmPerLengthUnit(lengthUnit());
    m_table[item] = {k > 0.0 ? double(input) * k : double(input),
                     m_t->ToBase(SimTransmitter::Quantity::Volume, volumeUnit(), double(output))};
    return pointReply(item);
}

SimReply SimZr560::cmd143(const QByteArray &in)
{
    if (in.isEmpty())
        return error(rcTooFewData);
    if (WriteProtected())
        return error(rcWriteProtected);
    const uint8_t n = byteAt(in, 0);
    // n is a count, so it may equal TablePoints, unlike an item index.
    if (n > TablePoints)
        return error(rcTooLarge);
    m_tableSize = n;
    SimReply reply;
    reply.data.append(char(n));
    return reply;
}

// The master gives a distance (in its length unit); the device answers the distance it
// measures, in millimetres (the given one while it finds no level).
SimReply SimZr560::cmd151(const QByteArray &in)
{
    if (in.size() < 4)
        return error(rcTooFewData);
    if (WriteProtected())
        return error(rcWriteProtected);
    // The distance is converted to millimetres and must lie within 0 to 60000.
    const float given = toMm(floatAt(in, 0));
    if (const uint8_t rc = checkRange(given, 0, kMaxTankMm))
        return error(rc);
    m_inputDistanceMm = given;
    // The measurement runs after the input is stored. The answer is in millimetres, whatever the
    // length unit.
    Measure();
    SimReply reply;
    putFloat(reply.data, m_meas.levelFound ? float(m_meas.levelDistanceMm) : m_inputDistanceMm);
    return reply;
}

SimReply SimZr560::cmd156()
{
    const double gf = gainFactor(m_meas.gain);
    SimReply reply;
    QByteArray &d = reply.data;
    // The answer has three four-byte groups (reference, flange, level) and then the loss count.
    // Each group holds a window or delay, a position, an amplitude, and a 0 that the level group
    // leaves out.
    d.append(char(12)); // delay of the reference pulse
    d.append(char(RefPozInWindow()));
    d.append(char(amplitudeByte(kReferenceV * gf)));
    d.append(char(0));
    d.append(char(0)); // the flange: first window
    d.append(char(RefPozInWindow() + 8));
    d.append(char(amplitudeByte(kFlangeV * gf)));
    d.append(char(0));
    if (m_meas.levelFound) {
        // The level's point index is split into hundreds and a remainder, so point 613 answers 6
        // and 13.
        const long n = ZeroOffsetPoints() + std::lround(m_meas.levelDistanceMm / PointDistanceMm());
        d.append(char(std::clamp(n / 100, 0L, 254L)));
        d.append(char(std::clamp(n % 100, 0L, 99L)));
        d.append(char(amplitudeByte(m_meas.levelAmplitudeV)));
    } else {
        d.append(char(0));
        d.append(char(255)); // no level position
        d.append(char(0));
    }
    d.append(char(m_levelLosses));
    return reply;
}

// The specialist password gives the service code.
SimReply SimZr560::cmd159(const QByteArray &in)
{
    if (in.size() < 2)
        return error(rcTooFewData);
    SimReply reply;
    // A wrong password still answers response code 0, with service code 0 and flag 0.
    const bool ok = word(in, 0) == m_options.specialistPassword;
    const uint16_t code = ok ? m_options.serviceCode : 0;
    reply.data.append(char(code >> 8));
    reply.data.append(char(code));
    reply.data.append(char(ok ? 1 : 0));
    return reply;
}

SimReply SimZr560::cmd160(const QByteArray &in)
{
    if (in.isEmpty())
        return error(rcTooFewData);
    const uint8_t trans = byteAt(in, 0);
    SimReply reply;
    QByteArray &d = reply.data;
    d.append(char(trans));
    switch (trans) {
    case 0: d += fixed(m_frenchNumber, 11); break;
    case 1: d += fixed(m_germanNumber, 11); break;
    case 2: d += fixed(m_version, 11); break;
    // The serial number is answered as three big-endian bytes.
    case 3: put24(d, m_serial); break;
    case 4: d += fixed(m_nomenclature, 2); break;
    case 5: d += fixed(m_checksum, 4); break;
    default: return error(rcInvalidSelection);
    }
    return reply;
}

SimReply SimZr560::cmd161(const QByteArray &in)
{
    if (in.size() < 3)
        return error(rcTooFewData);
    // The service code is checked before write protection and before the transaction.
    if (word(in, 0) != m_options.serviceCode)
        return error(rcAccessRestricted);
    if (WriteProtected())
        return error(rcWriteProtected);
    const uint8_t trans = byteAt(in, 2);
    static const int fieldBytes[] = {11, 11, 2, 3};
    if (trans > 3)
        return error(rcInvalidSelection);
    // Each transaction needs its field after the three leading bytes: 11, 11, 2 or 3 bytes.
    if (in.size() < 3 + fieldBytes[trans])
        return error(rcTooFewData);
    const QByteArray field = in.mid(3, fieldBytes[trans]);
    SimReply reply;
    QByteArray &d = reply.data;
    d.append(char(trans));
    switch (trans) {
    case 0:
        // Text is stored up to its first zero byte and echoed padded to 11 bytes.
        m_frenchNumber = upToZero(field);
        d += fixed(m_frenchNumber, 11);
        break;
    case 1:
        m_germanNumber = upToZero(field);
        d += fixed(m_germanNumber, 11);
        break;
    case 2:
        // The nomenclature keeps both bytes as sent, zeros included.
        m_nomenclature = field;
        d += field;
        break;
    default:
        // The serial number becomes the device id when the device starts again; until then
        // it keeps answering at its present address.
        m_serial = uint32_t(byteAt(field, 0)) << 16 | uint32_t(byteAt(field, 1)) << 8 | byteAt(field, 2);
        put24(d, m_serial);
        break;
    }
    return reply;
}

SimReply SimZr560::cmd163(const QByteArray &in)
{
    // The service code is checked as soon as two bytes are present, so a wrong code answers 16
    // even when the request is short.
    if (in.size() < 2)
        return error(rcTooFewData);
    if (word(in, 0) != m_options.serviceCode)
        return error(rcAccessRestricted);
    if (in.size() < 5)
        return error(rcTooFewData);
    if (WriteProtected())
        return error(rcWriteProtected);
    // Probe types and application types 0 to 9.
    if (byteAt(in, 2) > 9 || byteAt(in, 4) > 9)
        return error(rcTooLarge);
    m_probeType = byteAt(in, 2);
    m_vcoConv = byteAt(in, 3);
    m_applType = byteAt(in, 4);
    SimReply reply;
    reply.data.append(char(m_probeType));
    reply.data.append(char(m_functToHide));
    reply.data.append(char(m_vcoConv));
    reply.data.append(char(m_applType));
    return reply;
}

QByteArray SimZr560::factoryPairValues(uint8_t pair) const
{
    QByteArray d;
    d.append(char(pair));
    // Pair 2 is offset and period, pair 3 the electronic and mechanics calibration speeds, and
    // pair 4 epsilon and the electronics offset.
    const float a = pair == 2 ? m_offsetMm : pair == 3 ? m_elecCalSpeed : m_epsilon;
    const float b = pair == 2 ? m_period : pair == 3 ? m_mechCalSpeed : m_elecOffset;
    putFloat(d, a);
    putFloat(d, b);
    return d;
}

SimReply SimZr560::cmd164(const QByteArray &in)
{
    if (in.isEmpty())
        return error(rcTooFewData);
    const uint8_t pair = byteAt(in, 0);
    if (pair < 2 || pair > 4)
        return error(rcInvalidSelection);
    SimReply reply;
    reply.data = factoryPairValues(pair);
    return reply;
}

SimReply SimZr560::cmd165(const QByteArray &in)
{
    if (in.size() < 3)
        return error(rcTooFewData);
    if (word(in, 0) != m_options.serviceCode)
        return error(rcAccessRestricted);
    if (WriteProtected())
        return error(rcWriteProtected);
    const uint8_t pair = byteAt(in, 2);
    if (pair < 2 || pair > 4)
        return error(rcInvalidSelection);
    if (in.size() < 11)
        return error(rcTooFewData);
    const float a = floatAt(in, 3), b = floatAt(in, 7);
    uint8_t rc = 0;
    switch (pair) {
    case 2: // offset of measure (mm) and period of measure
        // Here the offset may lie in -5000 to 5000 mm and the period in 1 to 10000.
        if ((rc = checkRange(a, -5000, 5000)) || (rc = checkRange(b, 1, 10000)))
            return error(rc);
        m_offsetMm = a;
        m_period = b;
        break;
    case 3: // calibration speeds
        // Both speeds set the point distance of the curve, and the mechanics speed also scales the
        // reported target.
        if ((rc = checkRange(a, 0.01f, 10)) || (rc = checkRange(b, 0.01f, 10)))
            return error(rc);
        m_elecCalSpeed = a;
        m_mechCalSpeed = b;
        break;
    default: // epsilon and electronics offset
        if ((rc = checkRange(a, 1, 100)) || (rc = checkRange(b, 0, 255)))
            return error(rc);
        m_epsilon = a;
        m_elecOffset = b;
        break;
    }
    SimReply reply;
    reply.data = factoryPairValues(pair);
    return reply;
}

void SimZr560::resetCustomer()
{
    // The customer reset leaves the password, write protection and factory values as they are.
    m_tankHeightMm = 12000;
    m_probeLengthMm = 11500;
    m_deadZoneMm = 400;
    m_detectionDelayMm = 300;
    m_optionalUnit = {{'u', 'n', 'i', 't'}};
    m_optionalFactor = 1.0f;
    m_thresholdMv = 400;
    setOutputMode(0);
    m_errorMode = 0;
    m_errorDelay = 0;
    m_table = {};
    m_tableSize = 0;
    m_windowType = 0;
    // Identity() gives a writable reference, so the device answers at address 0 from now on.
    m_dev.Identity().pollingAddress = 0; // the customer defaults put the device at address 0
}

void SimZr560::resetFactory()
{
    m_probeType = 0;
    m_functToHide = 0;
    m_vcoConv = 128;
    m_applType = 0;
    m_eOffset = 115;
    // 263 matches the trueoffset default that the help text names, so with speed 1 a held target
    // reads right after a factory reset.
    m_offsetMm = 263;
    m_period = 200;
    m_elecCalSpeed = 1.5189f;
    m_mechCalSpeed = 1.0f;
    m_epsilon = 1.0f;
    m_elecOffset = 15;
}

SimReply SimZr560::cmd171(const QByteArray &in)
{
    if (in.size() < 2)
        return error(rcTooFewData);
    if (word(in, 0) != m_options.serviceCode)
        return error(rcAccessRestricted);
    if (in.size() < 3)
        return error(rcTooFewData);
    if (WriteProtected())
        return error(rcWriteProtected);
    const uint8_t mode = byteAt(in, 2);
    // Mode 0 restores the customer values and mode 1 the factory ones.
    if (mode > 1)
        return error(rcInvalidSelection);
    if (mode == 0)
        resetCustomer();
    else
        resetFactory();
    SimReply reply;
    reply.data.append(char(mode));
    return reply;
}

// Probe length search: 0 starts it, 1 reads the result (busy until it is done; 0 when the
// end of the probe lies beyond the tank height, so it is not found), 2 saves a length.
SimReply SimZr560::cmd174(const QByteArray &in)
{
    if (in.isEmpty())
        return error(rcTooFewData);
    const uint8_t trans = byteAt(in, 0);
    if (trans > 2)
        return error(rcInvalidSelection);
    SimReply reply;
    QByteArray &d = reply.data;
    d.append(char(trans));
    switch (trans) {
    case 0:
        if (WriteProtected())
            return error(rcWriteProtected);
        // The search result is ready ProbeSearchMs after this time; until then, reads answer busy.
        m_probeSearchStart = now();
        putFloat(d, 0.0f);
        return reply;
    case 1: {
        // A negative start means no search was started.
        if (m_probeSearchStart < 0)
            return error(rcWrongMode);
        if (now() - m_probeSearchStart < ProbeSearchMs)
            return error(rcBusy);
        // The search finds only the real probe length from the options and reports it in the
        // present unit. It does not store it; transaction 2 does.
        const bool found = m_tankHeightMm > m_options.probeMm;
        putFloat(d, found ? toUnit(m_options.probeMm) : 0.0f);
        return reply;
    }
    default: {
        if (in.size() < 5)
            return error(rcTooFewData);
        if (WriteProtected())
            return error(rcWriteProtected);
        // The length is converted to millimetres and must lie within 0 to 27000.
        const float probe = toMm(floatAt(in, 1));
        if (const uint8_t rc = checkRange(probe, 0, kMaxProbeMm))
            return error(rc);
        m_probeLengthMm = probe;
        putFloat(d, toUnit(m_probeLengthMm));
        return reply;
    }
    }
}

SimReply SimZr560::cmd175(const QByteArray &in)
{
    if (in.size() < 3)
        return error(rcTooFewData);
    // Here the service code follows the transaction byte, at bytes 1 and 2.
    if (word(in, 1) != m_options.serviceCode)
        return error(rcAccessRestricted);
    const uint8_t trans = byteAt(in, 0);
    if (trans > 1)
        return error(rcInvalidSelection);
    SimReply reply;
    reply.data.append(char(trans));
    if (trans == 0) {
        if (WriteProtected())
            return error(rcWriteProtected);
        m_offsetSearchStart = now();
        putFloat(reply.data, 0.0f);
        return reply;
    }
    if (m_offsetSearchStart < 0)
        return error(rcWrongMode);
    if (now() - m_offsetSearchStart < OffsetSearchMs)
        return error(rcBusy);
    // Reading a finished search stores TrueOffsetMm as the offset of measure, which also shifts
    // the reported target.
    m_offsetMm = TrueOffsetMm;
    putFloat(reply.data, m_offsetMm);
    return reply;
}

// Window w, frame f: points w * 100 + f * 20 onwards of the curve at the device's gain.
SimReply SimZr560::cmd176(const QByteArray &in)
{
    if (in.size() < 3)
        return error(rcTooFewData);
    const uint8_t window = byteAt(in, 0), frame = byteAt(in, 1), last = byteAt(in, 2);
    // A window holds five frames of 20 points, 100 points in all; the last-window byte is only
    // checked and echoed.
    if (window >= WindowCount || frame > 4 || last >= WindowCount)
        return error(rcTooLarge);
    // The curve is rebuilt from the last measurement at its gain; this command does not measure.
    const std::vector<uint8_t> curve = CurvePoints(m_meas.gain);
    SimReply reply;
    reply.data.append(char(window));
    reply.data.append(char(frame));
    reply.data.append(char(last));
    for (int i = 0; i < 20; ++i) {
        const size_t n = size_t(window) * 100 + size_t(frame) * 20 + size_t(i);
        // Points past the end of the curve answer 0.
        reply.data.append(char(n < curve.size() ? curve[n] : 0));
    }
    return reply;
}

SimReply SimZr560::cmd177(const QByteArray &in)
{
    if (in.isEmpty())
        return error(rcTooFewData);
    if (WriteProtected())
        return error(rcWriteProtected);
    if (byteAt(in, 0) > 1)
        return error(rcInvalidSelection);
    m_windowType = byteAt(in, 0);
    SimReply reply;
    reply.data.append(char(m_windowType));
    return reply;
}

SimReply SimZr560::cmd179(const QByteArray &in)
{
    if (in.size() < 3)
        return error(rcTooFewData);
    // The service code is at bytes 1 and 2 and is checked before the transaction.
    if (word(in, 1) != m_options.serviceCode)
        return error(rcAccessRestricted);
    const uint8_t trans = byteAt(in, 0);
    SimReply reply;
    QByteArray &d = reply.data;
    d.append(char(trans));
    switch (trans) {
    case 0: return reply;
    case 1:
        putFloat(d, 112.5f); // VCO frequency, MHz
        d.append(char(m_vcoConv));
        return reply;
    case 2:
        putFloat(d, 3.29f);
        putFloat(d, -3.31f);
        putFloat(d, 2.52f);
        putFloat(d, 2.48f);
        return reply;
    default: return error(rcInvalidSelection);
    }
}

// Echo curve: transaction 0 measures and digitises a curve at the gain asked (above 3: the
// device's own) and answers its header; transaction 1 answers one block of it.
SimReply SimZr560::cmd184(const QByteArray &in)
{
    // Both transactions need two bytes: the transaction, then a gain or a block.
    if (in.size() < 2)
        return error(rcTooFewData);
    const uint8_t trans = byteAt(in, 0);
    if (trans > 1)
        return error(rcInvalidSelection);
    SimReply reply;
    QByteArray &d = reply.data;
    if (trans == 0) {
        Measure();
        // A gain above 3 means the gain the measurement chose.
        const uint8_t gain = byteAt(in, 1) <= 3 ? byteAt(in, 1) : m_meas.gain;
        // The stored curve serves every later block read, so its blocks stay consistent while
        // measurements go on.
        m_curve = CurvePoints(gain);
        m_haveCurve = true;
        const bool found = m_meas.levelFound;
        const double strength = 0.9 * std::exp(-m_meas.levelDistanceMm / 15000.0);
        d.append(char(0));
        d.append(char(gain));
        putFloat(d, StepInBetweenPoints);
        putFloat(d, m_thresholdMv);
        // The amplitude is given at the asked gain, capped at the byte range, and is 0 when no
        // level is found.
        putFloat(d, found ? float(std::min(strength * gainFactor(gain), kMaxAmplitudeV)) : 0.0f);
        // BlockCount keeps this at most 255, so it fits one byte.
        d.append(char(m_curve.size() / 20));
        return reply;
    }
    // A block read before any header builds the curve from the present measurement.
    if (!m_haveCurve) {
        m_curve = CurvePoints(m_meas.gain);
        m_haveCurve = true;
    }
    const uint8_t block = byteAt(in, 1);
    // Blocks count from 1. For example, with 31 blocks, block 31 answers points 600 to 619, and
    // block 32 is too large.
    if (block == 0)
        return error(rcTooSmall);
    if (size_t(block) * 20 > m_curve.size())
        return error(rcTooLarge);
    d.append(char(1));
    d.append(char(block));
    for (int i = 0; i < 20; ++i)
        d.append(char(m_curve[size_t(block - 1) * 20 + size_t(i)]));
    return reply;
}

} // namespace hartsim
