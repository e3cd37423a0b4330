// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated level transmitter behind a SimDevice: it answers the universal and
// common-practice commands, keeps what a master writes, and measures a slowly moving
// level with a loop current that follows it over the range. Its status bytes (command
// 48) and extra field device status bits can be set, so a master meets every status.
#pragma once

#include "sim/sim_device.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace hartsim {

class SimTransmitter {
public:
    // Device variables: 0 level, 1 distance, 2 volume, 3 electronics temperature.
    static constexpr int VariableCount = 4;
    static constexpr int StatusByteCount = 25;

    // What a variable measures; each keeps its values in a base unit (m, m3, degC), so a
    // unit change never changes what it stands for.
    enum class Quantity { Length, Volume, Temperature };
    // The units a device offers, as the factor that turns a value in that unit into the
    // base unit; false for a code that is no unit of that quantity.
    using UnitFactorFn = std::function<bool(Quantity quantity, uint8_t unit, double *toBase)>;
    // The transmitter's own list: m, ft, inch, cm, mm; m3, liter, gal, ImpGal, cuft;
    // degC, degF, gradK (those three by formula: the factor is 1).
    static bool StandardUnitFactor(Quantity quantity, uint8_t unit, double *toBase);

    // Puts a transmitter behind the device: its handlers replace the device's. The
    // returned object lives as long as the device's handlers do.
    static std::shared_ptr<SimTransmitter> Attach(SimDevice &device);

    explicit SimTransmitter(SimDevice &device);

    // Milliseconds since some start; the level moves with it. Tests set their own.
    std::function<qint64()> Clock;
    // A device kind with units of its own sets them here; unset, the standard list serves.
    UnitFactorFn UnitFactor;
    // A model that places the level itself (a target held at a distance) gives it here in
    // metres and returns true; unset or false, the tank fills and empties with the clock.
    std::function<bool(double &levelM)> LevelSource;

    // A value of a quantity from its base unit into a unit and back (unchanged for a code
    // that is no unit of the quantity).
    double FromBase(Quantity quantity, uint8_t unit, double v) const;
    double ToBase(Quantity quantity, uint8_t unit, double v) const;

    // Values in the base units (m, m, m3, degC).
    double Level() const;
    // Holds the level still at that many metres (a script moves it); ReleaseLevel lets it
    // move with the clock again.
    void HoldLevel(double metres) { m_heldLevel = metres; m_levelHeld = true; }
    void ReleaseLevel() { m_levelHeld = false; }
    bool LevelHeld() const { return m_levelHeld; }
    double VariableBase(int code) const;
    // Variable code's value in its present unit.
    float Variable(int code) const;
    float PV() const { return Variable(m_assign[0]); }
    float LoopCurrent() const;
    float PercentOfRange() const;
    bool FixedCurrent() const { return m_fixedCurrent != 0.0f; }

    // Status. Command 48 byte i (0 to 24); the field device status bits given here are
    // OR-ed into every answer beside those the transmitter sets itself (configuration
    // changed, loop current fixed or saturated, more status available, ...).
    bool SetStatusByte(int index, uint8_t value);
    uint8_t StatusByte(int index) const;
    void SetExtraFieldDeviceStatus(uint8_t bits) { m_extraStatus = bits; }
    // The field device status the next answer to the primary (or secondary) master carries;
    // "cold start" is set in the first answer to each master after power-up or a reset.
    uint8_t FieldDeviceStatus(bool primaryMaster = true) const;
    void SetWriteProtected(bool on) { m_writeProtect = on; }
    bool WriteProtected() const { return m_writeProtect; }
    // A setting changed (a maker command wrote it): the "configuration changed" bit rises.
    void MarkConfigurationChanged()
    {
        SimReply ignored;
        written(ignored);
    }
    uint8_t VariableUnit(int code) const { return code >= 0 && code < VariableCount ? m_units[size_t(code)] : 0; }
    // The variable the loop current and the range stand for (the PV), as a device whose
    // output mode picks it sets it; false for a code that is no device variable.
    bool SetPrimaryVariable(int code);

    // What a master wrote, for tests.
    QString Tag() const { return m_tag; }
    QString Descriptor() const { return m_descriptor; }
    QString Message() const { return m_message; }
    QString LongTag() const { return m_longTag; }
    float Damping() const { return m_damping; }
    float UpperRange() const;
    float LowerRange() const;
    uint8_t PvUnit() const { return m_units[m_assign[0]]; }
    uint32_t FinalAssembly() const { return m_finalAssembly; }
    uint8_t ResponsePreambles() const { return m_dev.Identity().responsePreambles; }
    QByteArray CountryCode() const { return m_countryCode; }
    const std::array<uint8_t, 4> &Assignments() const { return m_assign; }

    // Answers one request (the handler every command is registered with).
    SimReply Answer(const SimRequest &request);

private:
    SimReply command0(const SimRequest &r);
    SimReply byTag(const SimRequest &r);
    SimReply byLongTag(const SimRequest &r);
    SimReply dispatch(const SimRequest &r, SimReply &reply);
    bool written(SimReply &reply);
    void appendVariable(QByteArray &d, int code) const;
    bool validVariable(int code) const;
    int resolveCode(int code) const;
    bool unitFactor(Quantity quantity, uint8_t unit, double *toBase) const;

    SimDevice &m_dev;
    QString m_tag = QStringLiteral("LT-101");
    QString m_descriptor = QStringLiteral("LEVEL TANK 1");
    QString m_message = QStringLiteral("SIMULATED TRANSMITTER");
    QString m_longTag = QStringLiteral("Simulated level transmitter");
    std::array<uint8_t, 3> m_date{{1, 1, 124}};
    uint32_t m_finalAssembly = 0x001234;
    uint32_t m_sensorSerial = 0x00ABCD;
    uint8_t m_loopCurrentMode = 1;
    std::array<uint8_t, VariableCount> m_units{{45, 45, 43, 32}};
    std::array<uint8_t, 4> m_assign{{0, 1, 2, 3}};
    struct Range {
        double lower = 0.0;
        double upper = 10.0;
    };
    // Each variable's range in its base unit: the PV's is the one in use.
    std::array<Range, VariableCount> m_range{};
    double m_zeroOffset = 0.0;
    double m_heldLevel = 0.0;
    bool m_levelHeld = false;
    float m_damping = 1.0f;
    uint8_t m_transferFunction = 0;
    uint8_t m_alarmSelect = 0;
    bool m_writeProtect = false;
    float m_fixedCurrent = 0.0f;
    float m_dacZeroTrim = 0.0f;
    float m_dacGainTrim = 1.0f;
    QByteArray m_countryCode = QByteArrayLiteral("HU");
    uint8_t m_siUnitsOnly = 0;
    bool m_configChanged = false;
    std::array<bool, 2> m_coldStart{{true, true}}; // secondary, primary master
    bool m_resetPending = false;
    uint8_t m_extraStatus = 0;
    std::array<uint8_t, StatusByteCount> m_status{};
};

// "[KIND@]ADDRESS:ITEM=VALUE[,ITEM=VALUE...]" where ITEM is 48.N (command 48 status byte N,
// 0 to 24) or status (extra field device status bits). Example: "zr560@0:48.3=0x10".
struct SimStatusSetting {
    int pollingAddress = 0;
    QList<std::pair<int, uint8_t>> bytes; // command 48 byte index, value
    int fieldStatus = -1;                 // -1: not given
};
bool ParseStatusSpec(const QString &text, SimStatusSetting *setting, QString *error);

} // namespace hartsim
