// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated QLM610 modem in front of the simulated loop. Its USB side and (optionally)
// its Bluetooth side are byte streams; it answers its own binary and text commands, keeps
// its configuration, passes HART frames of the side that carries the HART link to the
// loop and the loop's answers back to that side, and keeps HART away from an unpowered
// loop that needs the modem's loop power.
//
// A pseudo-terminal has no DTR, so commands are told from HART frames by their content: a
// burst of bytes starting with 0xFF is HART (preambles), anything else a modem command; a
// burst ends after a short silence.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QTimer;

namespace hartsim {

class SimBus;
struct SimTransmission;

struct SimModemOptions {
    int variant = 2;      // 0-4; 2 and 4 carry a Bluetooth module, 3 and 4 a service interface
    int fwMajor = 1;
    int fwMinor = 2;
    bool btOn = false;    // Bluetooth module on at start
    QString name;         // the module's additional name
    int pin = 7395;
    bool loopNeedsPower = false; // the loop's devices take their power from the modem
    bool loopPowerOn = false;    // loop power on at start
};

// Parses "qlm610[:variant=0-4,fw=M.m,bt=on|off,name=TEXT,pin=NNNN,loop=powered|own,lp=on|off]".
bool ParseModemSpec(const QString &spec, SimModemOptions *options, QString *error);
QString ModemOptionHelp();

class SimModem {
public:
    enum Side { Usb, Bt };

    SimModem(SimBus &bus, const SimModemOptions &options);
    ~SimModem();
    SimModem(const SimModem &) = delete;
    SimModem &operator=(const SimModem &) = delete;

    // Bytes from the master on one side.
    void Feed(Side side, const QByteArray &bytes);
    // Where the modem's answers and the loop's answers go out: the side and what to send.
    std::function<void(Side side, const SimTransmission &tx)> OnSend;
    // A line for --trace.
    std::function<void(const QString &text)> OnTrace;

    bool HasBluetooth() const { return m_opt.variant == 2 || m_opt.variant == 4; }
    bool HartOnBluetooth() const { return m_onBt; }
    uint8_t Config() const { return m_cfg; }
    QString Describe() const;

private:
    struct Burst {
        QByteArray bytes;
        bool hart = false;
        bool active = false;
        QTimer *timer = nullptr;
    };
    void BurstEnded(Side side);
    void Command(Side side, const QByteArray &cmd);
    void Reply(Side side, const QByteArray &bytes, int delayMs = 5);
    void Binary(uint8_t data, uint8_t errStatus);
    bool LoopHears() const;
    void Trace(const QString &text);

    SimBus &m_bus;
    SimModemOptions m_opt;
    uint8_t m_cfg = 0x01;
    bool m_onBt = false;
    bool m_asleep = false;
    QString m_name;
    int m_pin = 7395;
    Burst m_burst[2];
};

} // namespace hartsim
