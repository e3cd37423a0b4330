// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_modem.h"

#include "sim/sim_bus.h"

#include <QStringList>
#include <QTimer>

namespace hartsim {

namespace {

// Simulates a QLM610 modem between the master's ports and the loop. ParseModemSpec turns the
// --modem settings into SimModemOptions, and SimModem answers the modem's own commands and
// forwards HART. Feed sorts incoming bytes into bursts per side, each ended by a single-shot timer
// after kBurstEndMs of silence. A burst whose first byte is 0xFF goes to the bus chunk by chunk;
// any other burst is collected and handed to Command when it ends. Command changes the
// configuration byte, name, pin, link side and sleep flag and answers through Reply and OnSend.
// The loop's answers reach OnSend through the bus hook set in the constructor.
constexpr int kBurstEndMs = 20;

QString Hex(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex(' '));
}

} // namespace

QString ModemOptionHelp()
{
    return QStringLiteral(
        "Modem (--modem qlm610[:KEY=VALUE,...]): a QLM610 modem in front of the loop, answering its own "
        "commands on the port. Keys: variant=0-4 (2 and 4 carry a Bluetooth module; default 2), fw=M.m "
        "(firmware version, default 1.2), bt=on|off (Bluetooth module at start), name=TEXT (module name "
        "suffix, at most 10 characters), pin=NNNN, loop=powered|own (powered: the loop's devices take their "
        "power from the modem and answer only while its loop power is on; default own), lp=on|off (loop "
        "power at start). --bt-link PATH offers the modem's Bluetooth side as a second pseudo-terminal.\n");
}

bool ParseModemSpec(const QString &spec, SimModemOptions *o, QString *error)
{
    const int colon = spec.indexOf(QLatin1Char(':'));
    const QString kind = colon < 0 ? spec : spec.left(colon);
    if (kind != QLatin1String("qlm610")) {
        *error = QStringLiteral("--modem %1: the only modem is qlm610").arg(spec);
        return false;
    }
    if (colon < 0)
        return true;
    // Settings are applied in the order written, so a repeated key keeps its last value; a bare
    // key without '=' gets an empty value and fails every check.
    const QStringList keys = spec.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &kv : keys) {
        const int eq = kv.indexOf(QLatin1Char('='));
        const QString k = eq < 0 ? kv : kv.left(eq);
        const QString v = eq < 0 ? QString() : kv.mid(eq + 1);
        auto onOff = [&](bool *out) {
            if (v == QLatin1String("on"))
                *out = true;
            else if (v == QLatin1String("off"))
                *out = false;
            else
                return false;
            return true;
        };
        bool ok = true;
        if (k == QLatin1String("variant")) {
            const int n = v.toInt(&ok);
            ok = ok && n >= 0 && n <= 4;
            if (ok)
                o->variant = n;
        } else if (k == QLatin1String("fw")) {
            const QStringList p = v.split(QLatin1Char('.'));
            bool a = false, b = false;
            const int ma = p.value(0).toInt(&a);
            const int mi = p.value(1).toInt(&b);
            ok = p.size() == 2 && a && b && ma >= 1 && ma <= 9 && mi >= 0 && mi <= 9;
            if (ok) {
                o->fwMajor = ma;
                o->fwMinor = mi;
            }
        } else if (k == QLatin1String("bt")) {
            ok = onOff(&o->btOn);
        } else if (k == QLatin1String("lp")) {
            ok = onOff(&o->loopPowerOn);
        } else if (k == QLatin1String("name")) {
            ok = v.size() <= 10;
            o->name = v;
        } else if (k == QLatin1String("pin")) {
            const int n = v.toInt(&ok);
            // Exactly four characters that convert to a number: "0042" is accepted and stored as
            // 42.
            ok = ok && v.size() == 4 && n >= 0;
            if (ok)
                o->pin = n;
        } else if (k == QLatin1String("loop")) {
            ok = v == QLatin1String("powered") || v == QLatin1String("own");
            o->loopNeedsPower = v == QLatin1String("powered");
        } else {
            ok = false;
        }
        if (!ok) {
            *error = QStringLiteral("--modem %1: bad setting \"%2\"").arg(spec, kv);
            return false;
        }
    }
    // Checked after all keys, so bt=on is refused for variants 0, 1 and 3 whatever order variant
    // and bt are written in.
    if (o->btOn && !(o->variant == 2 || o->variant == 4)) {
        *error = QStringLiteral("--modem %1: variant %2 has no Bluetooth module").arg(spec).arg(o->variant);
        return false;
    }
    return true;
}

SimModem::SimModem(SimBus &bus, const SimModemOptions &options) : m_bus(bus), m_opt(options)
{
    // Bit 0x01 is always set at start, 0x04 marks the Bluetooth module on and 0x10 loop power on;
    // these are the same bits Command reads and writes.
    m_cfg = 0x01;
    if (m_opt.btOn)
        m_cfg |= 0x04;
    if (m_opt.loopPowerOn)
        m_cfg |= 0x10;
    m_name = m_opt.name;
    m_pin = m_opt.pin;
    for (int s = 0; s < 2; ++s) {
        // The timers have no parent; the destructor deletes them.
        m_burst[s].timer = new QTimer;
        m_burst[s].timer->setSingleShot(true);
        QObject::connect(m_burst[s].timer, &QTimer::timeout, [this, s] { BurstEnded(Side(s)); });
    }
    // Loop answers go to the side that carries the link at the moment the bus transmits, not the
    // side the request came in on.
    m_bus.OnTransmit = [this](const SimTransmission &tx) {
        if (OnSend)
            OnSend(m_onBt ? Bt : Usb, tx);
    };
}

SimModem::~SimModem()
{
    // Clears the hook so the bus no longer calls into this modem once it is gone.
    m_bus.OnTransmit = nullptr;
    delete m_burst[0].timer;
    delete m_burst[1].timer;
}

QString SimModem::Describe() const
{
    return QStringLiteral("QLM610 variant %1, firmware %2.%3, Bluetooth module %4%5")
        .arg(m_opt.variant)
        .arg(m_opt.fwMajor)
        .arg(m_opt.fwMinor)
        .arg(HasBluetooth() ? ((m_cfg & 0x04) ? QStringLiteral("on") : QStringLiteral("off"))
                            : QStringLiteral("absent"))
        .arg(m_opt.loopNeedsPower ? QStringLiteral(", loop powered by the modem") : QString());
}

void SimModem::Trace(const QString &text)
{
    if (OnTrace)
        OnTrace(text);
}

bool SimModem::LoopHears() const
{
    // A loop with its own power always hears; a modem-powered loop hears only while config bit
    // 0x10 is set.
    return !m_opt.loopNeedsPower || (m_cfg & 0x10);
}

void SimModem::Feed(Side side, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    Burst &b = m_burst[side];
    if (!b.active) {
        b.active = true;
        // The kind of a burst is fixed by its first byte only; later chunks of the same burst
        // follow it even if they don't start with 0xFF.
        b.hart = uint8_t(bytes[0]) == 0xFF;
        b.bytes.clear();
    }
    b.timer->start(kBurstEndMs);
    if (!b.hart) {
        // A command burst keeps at most 64 bytes; the rest is dropped.
        if (b.bytes.size() < 64)
            b.bytes += bytes.left(64 - int(b.bytes.size()));
        return;
    }
    // HART: only the side that carries the link reaches the loop, and only a loop with power.
    const bool linkSide = (side == Bt) == m_onBt;
    if (!linkSide || m_asleep) {
        Trace(QStringLiteral("HART on the %1 side dropped: the link is on the other side")
                  .arg(side == Bt ? QStringLiteral("Bluetooth") : QStringLiteral("USB")));
        return;
    }
    if (!LoopHears()) {
        Trace(QStringLiteral("HART dropped: the loop has no power"));
        return;
    }
    m_bus.Feed(bytes);
}

void SimModem::BurstEnded(Side side)
{
    Burst &b = m_burst[side];
    b.active = false;
    // Only a command burst leads to a command; HART bytes were already passed on in Feed.
    if (!b.hart && !b.bytes.isEmpty())
        Command(side, b.bytes);
    b.bytes.clear();
}

void SimModem::Reply(Side side, const QByteArray &bytes, int delayMs)
{
    Trace(QStringLiteral("modem answers on %1: %2").arg(side == Bt ? QStringLiteral("Bluetooth") : QStringLiteral("USB"),
                                                          Hex(bytes)));
    if (!OnSend)
        return;
    SimTransmission tx;
    tx.delayMs = delayMs;
    tx.pieces.append(bytes);
    OnSend(side, tx);
}

void SimModem::Binary(uint8_t data, uint8_t es)
{
    QByteArray b;
    b.append(char(data));
    b.append(char(es));
    // Binary answers are three bytes: data, status and their sum modulo 256. Data 0x01 with status
    // 0x40 ends in 0x41.
    b.append(char(uint8_t(data + es)));
    Reply(Usb, b);
}

void SimModem::Command(Side side, const QByteArray &cmd)
{
    const bool text = cmd.startsWith("AT+");
    Trace(QStringLiteral("modem command on %1: %2")
              .arg(side == Bt ? QStringLiteral("Bluetooth") : QStringLiteral("USB"),
                   text && !cmd.startsWith("AT+P=") ? QString::fromLatin1(cmd) : Hex(cmd.left(5))));
    if (m_asleep)
        return;
    const uint8_t noBt = HasBluetooth() ? 0 : 0x20; // status bit 0: no Bluetooth module
    if (side == Usb) {
        if (!text) {
            // A binary request is exactly two equal bytes, for example 04 04 to read the
            // configuration.
            if (cmd.size() != 2 || cmd[0] != cmd[1])
                return; // no valid request: a real modem stays silent
            const auto code = uint8_t(cmd[0]);
            switch (code) {
            case 0x00:
                m_cfg = 0x01;
                Binary(m_cfg, uint8_t(0x40 | noBt));
                return;
            case 0x04:
                Binary(m_cfg, noBt);
                return;
            case 0x07:
                // Firmware M.m is sent as the single number 10*M+m: 1.2 gives 12.
                Binary(uint8_t(m_opt.fwMajor * 10 + m_opt.fwMinor), uint8_t(0x80 | noBt));
                return;
            case 0x03:
                // Moving HART to Bluetooth needs the module present and switched on; otherwise the
                // configuration comes back with status bit 0x01 and the link stays on USB.
                if (!HasBluetooth() || !(m_cfg & 0x04)) {
                    Binary(m_cfg, uint8_t(0x01 | noBt));
                    return;
                }
                Binary(m_cfg, 0);
                m_onBt = true;
                return;
            default:
                break;
            }
            // Any other code becomes the new configuration: without a module bit 0x04 is cleared,
            // and of 0x08 and 0x10 only 0x10 is kept. Example: 0x19 becomes 0x11.
            uint8_t c = code;
            if (!HasBluetooth())
                c &= uint8_t(~0x04);
            if ((c & 0x18) == 0x18)
                c &= uint8_t(~0x08); // both bits: loop power wins
            m_cfg = c;
            Binary(m_cfg, noBt);
            return;
        }
        if (cmd == "AT+FB") {
            if (!HasBluetooth()) {
                Reply(Usb, "ER");
                return;
            }
            Reply(Usb, "OK");
            if (m_cfg & 0x04)
                Reply(Bt, "HI", 200);
            return;
        }
        if (cmd.startsWith("AT+N=")) {
            const QByteArray name = cmd.mid(5);
            if (!HasBluetooth() || name.size() > 10) {
                Reply(Usb, "ER");
                return;
            }
            m_name = QString::fromLatin1(name);
            Reply(Usb, "OK");
            return;
        }
        if (cmd.startsWith("AT+P=")) {
            const QByteArray pin = cmd.mid(5);
            bool ok = pin.size() == 4;
            for (char ch : pin)
                ok = ok && ch >= '0' && ch <= '9';
            if (!HasBluetooth() || !ok) {
                Reply(Usb, "ER");
                return;
            }
            m_pin = pin.toInt();
            Reply(Usb, "OK");
            return;
        }
        if (cmd == "AT+MO") {
            Reply(Usb, "OK");
            // Once asleep the modem ignores all later commands and HART; nothing here clears the
            // flag again.
            m_asleep = true;
            return;
        }
        return;
    }
    // The Bluetooth side hears only while the module is on.
    if (!HasBluetooth() || !(m_cfg & 0x04) || !text)
        return;
    if (cmd == "AT+S?") {
        // Reports which of bits 0x10 and 0x08 is set, checking 0x10 first; AT+RS, AT+LP and AT+OF
        // below set one of them or neither.
        Reply(Bt, (m_cfg & 0x10) ? "LP" : (m_cfg & 0x08) ? "RS" : "OF");
    } else if (cmd == "AT+V?") {
        Reply(Bt, QByteArray::number(m_opt.fwMajor) + QByteArray::number(m_opt.fwMinor));
    } else if (cmd == "AT+RS") {
        m_cfg = uint8_t((m_cfg & ~0x18) | 0x08);
        Reply(Bt, "OK");
    } else if (cmd == "AT+LP") {
        m_cfg = uint8_t((m_cfg & ~0x18) | 0x10);
        Reply(Bt, "OK");
    } else if (cmd == "AT+OF") {
        m_cfg = uint8_t(m_cfg & ~0x18);
        Reply(Bt, "OK");
    } else if (cmd == "AT+SU") {
        Reply(Bt, "OK");
        // Hands the HART link back to USB.
        m_onBt = false;
    } else if (cmd == "AT+MO") {
        Reply(Bt, "OK");
        m_asleep = true;
    }
}

} // namespace hartsim
