// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_qor_generic.h"

#include "sim/sim_transmitter.h"

#include <cstring>
#include <map>

namespace hartsim {

namespace {

// Simulates the maker-specific commands of a generic level transmitter on top of a SimDevice.
// Attach reads the device's stored model options, registers one handler per command and records
// the object in a registry that Of looks up by device. Every command goes through dispatch.
// Between requests it keeps the remote session, calibration mode, parameters, level table and
// sensor points as state. A successful answer starts with es(), a 16-bit error word followed by
// the 16-bit status word built from that state; a refusal carries only a response code and no
// data.
constexpr uint8_t rcInvalidSelection = 2;
constexpr uint8_t rcTooFewData = 5;
constexpr uint8_t rcAccessRestricted = 16;
constexpr uint8_t rcBusy = 32;
constexpr uint8_t kMillimetre = 49, kCubicMetre = 43;

// Floats go on the wire as big-endian IEEE bits, most significant byte first, and floatAt reads
// them back the same way.
void putFloat(QByteArray &d, float v)
{
    uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    d.append(char(u >> 24)).append(char(u >> 16)).append(char(u >> 8)).append(char(u));
}
float floatAt(const QByteArray &d, int i)
{
    const uint32_t u = uint32_t(uint8_t(d.at(i))) << 24 | uint32_t(uint8_t(d.at(i + 1))) << 16 |
                       uint32_t(uint8_t(d.at(i + 2))) << 8 | uint8_t(d.at(i + 3));
    float v = 0;
    std::memcpy(&v, &u, 4);
    return v;
}
void put16(QByteArray &d, uint16_t v) { d.append(char(v >> 8)).append(char(v)); }
// Two BCD bytes to 0..9999; -1 for a byte that is no BCD.
int bcdAt(const QByteArray &d, int i)
{
    int v = 0;
    for (int k = 0; k < 2; ++k) {
        const uint8_t b = uint8_t(d.at(i + k));
        if ((b >> 4) > 9 || (b & 0x0F) > 9)
            return -1;
        v = v * 100 + (b >> 4) * 10 + (b & 0x0F);
    }
    return v;
}

std::map<const SimDevice *, std::weak_ptr<SimQorGeneric>> &registry()
{
    // The registry holds weak pointers, so it does not keep an object alive; the handlers' shared
    // pointers do.
    static std::map<const SimDevice *, std::weak_ptr<SimQorGeneric>> r;
    return r;
}

} // namespace

bool IsQorGenericOptionKey(const QString &key)
{
    return key == QLatin1String("manual") || key == QLatin1String("password") || key == QLatin1String("factory");
}

bool ParseQorGenericOption(const QString &key, const QString &value, SimQorGenericOptions *o, QString *error)
{
    bool ok = false;
    const int v = value.toInt(&ok);
    if (key == QLatin1String("manual")) {
        if (value != QLatin1String("on") && value != QLatin1String("off")) {
            *error = QStringLiteral("manual wants on or off");
            return false;
        }
        o->manualMenu = value == QLatin1String("on");
        return true;
    }
    if (key == QLatin1String("password")) {
        if (!ok || v < 0 || v > 9999) {
            *error = QStringLiteral("password wants 0 to 9999");
            return false;
        }
        o->password = v;
        return true;
    }
    if (key == QLatin1String("factory")) {
        if (!ok || v < 0 || v > 65535) {
            *error = QStringLiteral("factory wants 0 to 65535");
            return false;
        }
        o->factoryPassword = uint16_t(v);
        return true;
    }
    *error = QStringLiteral("unknown option");
    return false;
}

QString QorGenericOptionHelp()
{
    return QStringLiteral(
        "Maker's generic transmitter options (qorgeneric@ADDRESS:KEY=VALUE,...):\n"
        "  manual=on|off         the device's own menu is open: remote programming is refused\n"
        "  password=N            password (0-9999) the remote session wants; none by default\n"
        "  factory=N             factory password of the factory reset (default 23130)\n");
}

std::shared_ptr<SimQorGeneric> SimQorGeneric::Attach(SimDevice &device, std::shared_ptr<SimTransmitter> transmitter)
{
    SimQorGenericOptions options;
    for (const QString &o : device.Identity().modelOptions) {
        const qsizetype eq = o.indexOf(QLatin1Char('='));
        QString why;
        // The parse result is not checked; an option that fails leaves that setting at its
        // default.
        ParseQorGenericOption(o.left(eq).trimmed().toLower(), eq < 0 ? QString() : o.mid(eq + 1).trimmed(), &options,
                              &why);
    }
    auto q = std::make_shared<SimQorGeneric>(transmitter, options);
    for (uint16_t c : {128, 129, 130, 131, 132, 133, 134, 135, 139, 150, 151, 152, 153, 191})
        device.SetHandler(c, [q](SimDevice &, const SimRequest &r) { return q->Answer(r); });
    registry()[&device] = q;
    return q;
}

std::shared_ptr<SimQorGeneric> SimQorGeneric::Of(const SimDevice &device)
{
    const auto it = registry().find(&device);
    // Null for a device that was never attached or whose object has been released.
    return it == registry().end() ? nullptr : it->second.lock();
}

SimQorGeneric::SimQorGeneric(std::shared_ptr<SimTransmitter> transmitter, const SimQorGenericOptions &options)
    : m_t(std::move(transmitter)), m_options(options)
{
    // A few settings worth seeing: the range (P05, P06), damping (P07), the tank (P10).
    m_params[5] = 0;
    m_params[6] = 10000;
    m_params[7] = 2;
    m_params[10] = 12000;
    m_sensor = {{4.0f, 0.0f}, {20.0f, 10000.0f}};
}

uint16_t SimQorGeneric::statusWord() const
{
    // Bit 0 is always set; bits 3, 4, 6 and 13 follow the open menu, the remote session, a
    // password not yet given and calibration mode. Example: a password set with no session gives
    // 0x0041.
    uint16_t s = 1; // level mode
    if (m_options.manualMenu)
        s |= 1u << 3;
    if (m_remote)
        s |= 1u << 4;
    if (m_options.password >= 0 && !m_remote)
        s |= 1u << 6;
    if (m_calMode)
        s |= 1u << 13;
    return s;
}

QByteArray SimQorGeneric::es(uint16_t error) const
{
    QByteArray d;
    put16(d, error);
    put16(d, statusWord());
    return d;
}

SimReply SimQorGeneric::refuse(uint8_t code) const
{
    SimReply r;
    r.responseCode = code;
    return r;
}

SimReply SimQorGeneric::Answer(const SimRequest &request) { return dispatch(request); }

SimReply SimQorGeneric::dispatch(const SimRequest &r)
{
    const QByteArray &in = r.data;
    SimReply reply;
    QByteArray &d = reply.data;
    // Writes and password changes need an open remote session; without one they are refused with
    // 16 before the data is looked at.
    const bool needsRemote = r.command == 132 || r.command == 134 || r.command == 135 || r.command == 139;
    if (needsRemote && !m_remote)
        return refuse(rcAccessRestricted);
    switch (r.command) {
    case 128:
    case 129: {
        const float level = m_t ? m_t->Variable(0) : 0.0f;
        d = es();
        d.append(char(kMillimetre));
        putFloat(d, level * 1000.0f);
        d.append(char(kMillimetre));
        putFloat(d, level * 1000.0f);
        if (r.command == 128) {
            // The level in millimetres as a percentage of P06. A level of 2.5 gives 2500 mm, which
            // is 25 with the default P06 of 10000; a P06 of zero or below gives 0.
            putFloat(d, m_params[6] > 0 ? level * 1000.0f / m_params[6] * 100.0f : 0.0f);
            putFloat(d, m_t ? m_t->LoopCurrent() : 4.0f);
        } else {
            d.append(char(kCubicMetre));
            putFloat(d, 0);
            putFloat(d, 0);
        }
        return reply;
    }
    case 130: {
        if (in.size() < 3)
            return refuse(rcTooFewData);
        const uint8_t mode = uint8_t(in.at(2));
        const int password = bcdAt(in, 0);
        // While the device's own menu is open, only the modes that end a session are taken; any
        // other mode is answered busy.
        if (m_options.manualMenu && mode != 0 && mode != 2)
            return refuse(rcBusy);
        if (mode == 0 || mode == 2) {
            m_remote = m_calMode = false;
        } else if (m_options.password < 0 || password == m_options.password) {
            m_remote = true;
            // Only modes 85 and 170 add calibration mode, which 151 and 152 need.
            m_calMode = mode == 85 || mode == 170;
        }
        d = es();
        return reply;
    }
    case 131:
    case 132: {
        if (in.isEmpty() || (r.command == 132 && in.size() < 5))
            return refuse(rcTooFewData);
        const uint8_t n = uint8_t(in.at(0));
        // The index must be below ParamCount; the answer echoes it, with unit mm for P05, P06 and
        // P10 and no unit for the rest.
        if (n >= ParamCount)
            return refuse(rcInvalidSelection);
        if (r.command == 132)
            m_params[n] = floatAt(in, 1);
        d = es();
        d.append(char(n)).append(char(0)).append(char(n == 5 || n == 6 || n == 10 ? kMillimetre : 0));
        putFloat(d, m_params[n]);
        return reply;
    }
    case 133:
    case 134: {
        if (in.isEmpty() || (r.command == 134 && in.size() < 9))
            return refuse(rcTooFewData);
        const int item = uint8_t(in.at(0));
        if (item > TablePoints || (r.command == 134 && item < 1))
            return refuse(rcInvalidSelection);
        if (r.command == 134) {
            const float a = floatAt(in, 1), b = floatAt(in, 5);
            // Writing the pair 0, 0 at item 2 or later closes the table there, so item 4 with 0, 0
            // leaves 3 points; item 1 with 0, 0 is stored as a point.
            if (a == 0 && b == 0 && item > 1) {
                m_tableSize = item - 1; // the closing item
            } else {
                m_table[size_t(item - 1)] = {a, b};
                // The size grows to the highest item written and never shrinks on a plain write.
                m_tableSize = std::max(m_tableSize, item);
            }
        }
        // Item 0 is a valid read and gives a zero pair.
        const auto p = item > 0 && item <= TablePoints ? m_table[size_t(item - 1)] : std::pair<float, float>{};
        d = es();
        d.append(char(m_tableSize)).append(char(item)).append(char(kMillimetre));
        putFloat(d, p.first);
        d.append(char(kCubicMetre));
        putFloat(d, p.second);
        return reply;
    }
    case 135:
        if (in.isEmpty())
            return refuse(rcTooFewData);
        // Any data byte clears every parameter to 0, including the range defaults set in the
        // constructor.
        m_params = {};
        d = es();
        return reply;
    case 139: {
        if (in.size() < 2)
            return refuse(rcTooFewData);
        const int password = bcdAt(in, 0);
        if (password < 0)
            return refuse(rcInvalidSelection);
        m_options.password = password;
        // The two password bytes are echoed ahead of the status.
        d = in.left(2) + es();
        return reply;
    }
    case 150: {
        if (in.isEmpty())
            return refuse(rcTooFewData);
        const int item = uint8_t(in.at(0));
        // Items are counted from 0 up to one below the current number of sensor points.
        if (item >= int(m_sensor.size()))
            return refuse(rcInvalidSelection);
        d = es();
        d.append(char(m_sensor.size())).append(char(item)).append(char(39)); // mA
        putFloat(d, m_sensor[size_t(item)].uncal);
        putFloat(d, m_sensor[size_t(item)].output);
        d.append(char(0));
        putFloat(d, 0);
        return reply;
    }
    case 151: {
        if (in.size() < 9)
            return refuse(rcTooFewData);
        if (!m_calMode)
            return refuse(rcAccessRestricted);
        // The top bit of the item byte is ignored; writing past the end adds points, up to
        // SensorItems.
        const int item = uint8_t(in.at(0)) & 0x7F;
        if (item >= SensorItems)
            return refuse(rcInvalidSelection);
        if (item >= int(m_sensor.size()))
            m_sensor.resize(size_t(item + 1));
        m_sensor[size_t(item)] = {floatAt(in, 1), floatAt(in, 5)};
        d = es();
        d.append(char(m_sensor.size())).append(char(item));
        return reply;
    }
    case 152: {
        if (in.isEmpty())
            return refuse(rcTooFewData);
        if (!m_calMode)
            return refuse(rcAccessRestricted);
        const int item = uint8_t(in.at(0));
        // 255 restores the two default points; any other valid item removes that point and shifts
        // the later ones down.
        if (item == 255)
            m_sensor = {{4.0f, 0.0f}, {20.0f, 10000.0f}};
        else if (item < int(m_sensor.size()))
            m_sensor.erase(m_sensor.begin() + item);
        else
            return refuse(rcInvalidSelection);
        d = es();
        d.append(char(m_sensor.size()));
        return reply;
    }
    case 153:
        if (in.isEmpty())
            return refuse(rcTooFewData);
        d = es();
        return reply;
    case 191: {
        if (in.size() < 3)
            return refuse(rcTooFewData);
        // The factory password is a plain big-endian 16-bit number, not BCD. A match clears the
        // parameters, the table and the password, and the third byte is echoed.
        const uint16_t password = uint16_t(uint8_t(in.at(0)) << 8 | uint8_t(in.at(1)));
        if (password != m_options.factoryPassword)
            return refuse(rcAccessRestricted);
        m_params = {};
        m_tableSize = 0;
        m_options.password = -1;
        d = es();
        d.append(char(in.at(2)));
        return reply;
    }
    default:
        // Any command not handled above gets response code 64 and no data.
        return refuse(64);
    }
}

} // namespace hartsim
