// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_options.h"

#include "sim/sim_qor_generic.h"
#include "sim/sim_zr560.h"

#include <QRegularExpression>

namespace hartsim {

namespace {

// Turns a device written as KIND@ADDRESS[:KEY=VALUE,...] into a SimIdentity. ParseDeviceSpec
// starts from the kind's stock identity and then applies the comma-separated keys in order. Each
// key is tried through a chain of checks that assign the field only when the value passes, using
// the (field = v, true) form. Keys of the zr560 and qorgeneric models are only validated here and
// stored in modelOptions as KEY=VALUE text, for the model code to read again. The identity is
// written out only if every key passes.
bool toNumber(const QString &text, qlonglong max, qlonglong *value)
{
    bool ok = false;
    // Accepts decimal or 0x-prefixed hex, so "0x1F" is 31; anything that is not a whole number, is
    // negative or is above max is refused.
    const qlonglong v = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toLongLong(&ok, 16)
                                                                                  : text.toLongLong(&ok, 10);
    if (!ok || v < 0 || v > max)
        return false;
    *value = v;
    return true;
}

} // namespace

bool ParseDeviceSpec(const QString &text, int zr560Revision, SimIdentity *identity, QString *error)
{
    static const QRegularExpression re(QStringLiteral("^([A-Za-z0-9_]+)@(\\d+)(?::(.*))?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch()) {
        *error = QStringLiteral("bad device \"%1\" (KIND@ADDRESS[:KEY=VALUE,...])").arg(text);
        return false;
    }
    qlonglong address = 0;
    // The expression allows only digits here, so the address is decimal, and 64 and above are
    // refused.
    if (!toNumber(m.captured(2), 63, &address)) {
        *error = QStringLiteral("device \"%1\": polling address must be 0 to 63").arg(text);
        return false;
    }
    const QString kind = m.captured(1).toLower();
    SimIdentity id;
    if (kind == QLatin1String("zr560")) {
        id = SimDevice::Zr560(uint8_t(address));
        id.hartRevision = zr560Revision;
    } else if (kind == QLatin1String("qorgeneric")) {
        id = SimDevice::Generic(uint8_t(address), 0x00C0A1);
        id.kind = QStringLiteral("qorgeneric");
        id.manufacturer = 151;
        id.deviceType = SimQorGeneric::DeviceType;
    } else if (kind == QLatin1String("generic")) {
        id = SimDevice::Generic(uint8_t(address)); // HART 5 unless its own hart key says otherwise
    } else {
        *error = QStringLiteral("unknown device kind \"%1\" (zr560, qorgeneric, generic)").arg(kind);
        return false;
    }
    const QString options = m.captured(3);
    SimZr560Options zr560; // checks the ZR560's own keys
    SimQorGenericOptions qor;
    QString why;
    if (!options.isEmpty()) {
        for (const QString &pair : options.split(QLatin1Char(','))) {
            const int eq = pair.indexOf(QLatin1Char('='));
            const QString key = pair.left(eq).trimmed().toLower();
            const QString val = eq < 0 ? QString() : pair.mid(eq + 1).trimmed();
            qlonglong v = 0;
            // A pair with no '=' or with nothing before it fails, and so does an empty pair such
            // as the one between two commas.
            bool ok = eq > 0;
            if (ok && key == QLatin1String("id"))
                ok = toNumber(val, 0xFFFFFF, &v) && (id.deviceId = uint32_t(v), true);
            else if (ok && key == QLatin1String("hart"))
                ok = toNumber(val, 7, &v) && (v == 5 || v == 7) && (id.hartRevision = int(v), true);
            else if (ok && key == QLatin1String("manuf"))
                ok = toNumber(val, 255, &v) && (id.manufacturer = uint8_t(v), true);
            else if (ok && key == QLatin1String("type"))
                ok = toNumber(val, 255, &v) && (id.deviceType = uint8_t(v), true);
            else if (ok && key == QLatin1String("xtype"))
                ok = toNumber(val, 0xFFFF, &v) && v > 0 && (id.expandedDeviceType = uint16_t(v), true);
            else if (ok && key == QLatin1String("preambles"))
                ok = toNumber(val, 20, &v) && v >= 2 && (id.minPreambles = uint8_t(v), true);
            else if (ok && key == QLatin1String("rpreambles"))
                ok = toNumber(val, 20, &v) && v >= 2 && (id.responsePreambles = uint8_t(v), true);
            else if (ok && key == QLatin1String("short"))
                ok = (val == QLatin1String("all") || val == QLatin1String("cmd0"))
                    && (id.shortFramesCmd0Only = val == QLatin1String("cmd0"), true);
            else if (ok && kind == QLatin1String("qorgeneric") && IsQorGenericOptionKey(key))
                ok = ParseQorGenericOption(key, val, &qor, &why) && (id.modelOptions.append(key + '=' + val), true);
            else if (ok && kind == QLatin1String("zr560") && IsZr560OptionKey(key))
                ok = ParseZr560Option(key, val, &zr560, &why) && (id.modelOptions.append(key + '=' + val), true);
            else
                ok = false;
            if (!ok) {
                *error = QStringLiteral("device \"%1\": bad option \"%2\"%3").arg(text, pair, why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
                return false;
            }
        }
    }
    *identity = id;
    return true;
}

} // namespace hartsim
