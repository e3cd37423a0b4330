// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560's own side of a simulated device: its maker commands 132 to 184 answered from
// one device state. Lengths are kept in millimetres and volumes in cubic metres, and told
// in the device's length and volume units (its optional unit among them); the output
// mode picks what the loop current and its range stand for. Settings read back what was
// written and out-of-range values are refused; the customer password write-protects the device; service commands want the
// service code; the level-to-volume table holds 20 points; and every measurement (when a
// master asks for measured values, level pulse gains or an echo curve) looks at the
// transmitter's moving level: the echo curve shows a reference pulse, the level echo at
// the level's distance and noise that a seed makes repeatable, and the level status bits
// (tank full, tank empty, level lost) go into command 48 byte 6.
#pragma once

#include "sim/sim_device.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace hartsim {

class SimTransmitter;

// A fault in the answers to one maker command, from a device option.
struct SimZr560Fault {
    enum class Kind {
        Busy,   // response code 32, no data
        Refuse, // response code Value
        Short,  // the answer's data cut to Value bytes
    };
    Kind kind = Kind::Busy;
    uint8_t command = 0;
    int value = 0;
    int count = 1; // answers it applies to; 0: every one
};

// The ZR560's device options (KEY=VALUE after the device's address).
struct SimZr560Options {
    uint16_t serviceCode = 5826;
    uint16_t specialistPassword = 1234;
    QString password;       // not empty: the device starts write protected with it
    quint64 seed = 1;       // the echo curve's noise
    float probeMm = 11500;  // the probe's real length
    QList<SimZr560Fault> faults;
    // A calibration target: the real distance of the level from the flange (negative: the
    // tank moves as usual), the noise on each reading (+/-), and the device's true
    // mechanics speed and offset, which a calibration should find.
    double targetMm = -1;
    double noiseMm = 0;
    double trueSpeed = 1.0;
    double trueOffsetMm = 263;
};

// Whether KEY is a ZR560 option, and reading one into options (false with a reason).
bool IsZr560OptionKey(const QString &key);
bool ParseZr560Option(const QString &key, const QString &value, SimZr560Options *options, QString *error);
// One line per option, for --help.
QString Zr560OptionHelp();

class SimZr560 {
public:
    static constexpr int TablePoints = 20;
    static constexpr int HistoryBytes = 24;
    static constexpr int WindowCount = 10;         // command 176: windows of 5 frames of 20 points
    static constexpr float StepInBetweenPoints = 30.378f; // 20 mm apart at the delivered calibration speeds
    static constexpr qint64 ProbeSearchMs = 5000;  // command 174: result after this time
    static constexpr qint64 OffsetSearchMs = 2000; // command 175
    static constexpr float TrueOffsetMm = 263.0f;  // what the offset search finds
    static constexpr uint8_t OptionalUnit = 240;   // the length unit whose text and factor are settings

    // The ZR560's units: the length units and the millimetres one of them holds (the
    // optional unit: its factor), 0 for another code; the volume units and the cubic
    // metres one holds, 0 for another code.
    double MmPerLengthUnit(uint8_t unit) const;
    static double CubicMetresPerVolumeUnit(uint8_t unit);
    // The device variable the loop current stands for in an output mode (0 to 4).
    static int OutputVariable(uint8_t outputMode);

    // Installs the maker commands on the device beside its transmitter and wraps the
    // transmitter's measured-value commands (1, 2, 3, 9, 33, 48) so that they measure. The
    // device's model options are read; a bad one is skipped.
    static std::shared_ptr<SimZr560> Attach(SimDevice &device, std::shared_ptr<SimTransmitter> transmitter);
    // The ZR560 model of a device, when it has one.
    static std::shared_ptr<SimZr560> Of(const SimDevice &device);

    SimZr560(SimDevice &device, std::shared_ptr<SimTransmitter> transmitter, const SimZr560Options &options);

    // Answers a maker command (and the measuring ones it wraps).
    SimReply Answer(const SimRequest &request);

    // --- one measurement ------------------------------------------------------------------
    struct Measurement {
        int number = 0;
        double levelDistanceMm = 0; // from the reference (the flange)
        uint8_t gain = 3;           // the device's own gain for the level pulse
        float levelAmplitudeV = 0;  // at that gain; 0 without a level echo
        bool levelFound = false;
        bool tankFull = false;
        bool tankEmpty = false;
        bool levelLost = false;
        uint8_t LevelStatusBits() const;
    };
    // Takes a new measurement from the transmitter's level.
    const Measurement &Measure();
    const Measurement &LastMeasurement() const { return m_meas; }

    // The echo curve of the last measurement at a gain (0 to 3): all points, and the
    // geometry the master draws them with.
    std::vector<uint8_t> CurvePoints(uint8_t gain) const;
    double PointDistanceMm() const;
    int ZeroOffsetPoints() const; // points before distance 0
    int BlockCount() const;
    uint8_t RefPozInWindow() const { return 35; }

    // The calibration target (see SimZr560Options); a negative distance lets the tank move.
    void SetTarget(double mm) { m_options.targetMm = mm; }
    void SetNoise(double mm) { m_options.noiseMm = mm < 0 ? -mm : mm; }
    double TargetMm() const { return m_options.targetMm; }
    // The distance the device reports for a target at its present mechanics speed and
    // offset: (target + true offset) x true speed / mechanics speed - offset.
    double ReportedTargetMm() const;
    float MechCalSpeed() const { return m_mechCalSpeed; }
    float OffsetOfMeasureMm() const { return m_offsetMm; }

    // --- state, for tests -----------------------------------------------------------------
    float TankHeightMm() const { return m_tankHeightMm; }
    float ProbeLengthMm() const { return m_probeLengthMm; }
    float DeadZoneMm() const { return m_deadZoneMm; }
    float ThresholdMv() const { return m_thresholdMv; }
    float ThresholdDistanceMm() const { return m_thresholdDistanceMm; }
    uint8_t OutputMode() const { return m_outputMode; }
    float OptionalUnitFactor() const { return m_optionalFactor; }
    uint16_t ServiceCode() const { return m_options.serviceCode; }
    QString CustomerPassword() const { return m_password; }
    bool WriteProtected() const;
    uint8_t TableSize() const { return m_tableSize; }
    // A table point as the device keeps it: level in mm, volume in m3.
    std::pair<double, double> TablePoint(int item) const
    {
        return item >= 0 && item < TablePoints ? m_table[size_t(item)] : std::pair<double, double>{};
    }
    uint32_t SerialNumber() const { return m_serial; }
    const std::array<uint8_t, HistoryBytes> &MeasureStatusHistory() const { return m_measureHistory; }
    const std::array<uint8_t, HistoryBytes> &StatusHistory() const { return m_statusHistory; }
    // Faults still waiting.
    int PendingFaults() const { return int(m_options.faults.size()); }

private:
    SimReply dispatch(const SimRequest &r);
    bool takeFault(uint8_t command, SimZr560Fault *fault);
    void syncLevelStatus();
    void resetCustomer();
    void resetFactory();
    uint8_t lengthUnit() const;
    uint8_t volumeUnit() const;
    float toUnit(float mm) const;
    float toMm(float value) const;
    void setOutputMode(uint8_t mode);
    qint64 now() const;

    SimReply cmd132();
    SimReply cmd133(const QByteArray &in);
    SimReply cmd134(const QByteArray &in);
    SimReply cmd135(const QByteArray &in);
    SimReply cmd137(const QByteArray &in);
    SimReply cmd140(const QByteArray &in);
    SimReply pointReply(uint8_t item) const;
    SimReply cmd141(const QByteArray &in);
    SimReply cmd143(const QByteArray &in);
    SimReply cmd151(const QByteArray &in);
    SimReply cmd156();
    SimReply cmd159(const QByteArray &in);
    SimReply cmd160(const QByteArray &in);
    SimReply cmd161(const QByteArray &in);
    SimReply cmd163(const QByteArray &in);
    SimReply cmd164(const QByteArray &in);
    SimReply cmd165(const QByteArray &in);
    SimReply cmd171(const QByteArray &in);
    SimReply cmd174(const QByteArray &in);
    SimReply cmd175(const QByteArray &in);
    SimReply cmd176(const QByteArray &in);
    SimReply cmd177(const QByteArray &in);
    SimReply cmd179(const QByteArray &in);
    SimReply cmd184(const QByteArray &in);
    QByteArray pairValues(uint8_t pair) const;
    QByteArray factoryPairValues(uint8_t pair) const;

    SimDevice &m_dev;
    std::shared_ptr<SimTransmitter> m_t;
    SimZr560Options m_options;

    // Customer settings (lengths in millimetres).
    float m_tankHeightMm = 12000;
    float m_probeLengthMm = 11500;
    float m_deadZoneMm = 400;
    float m_detectionDelayMm = 300;
    std::array<uint8_t, 4> m_optionalUnit{{'u', 'n', 'i', 't'}};
    float m_optionalFactor = 1.0f;
    float m_thresholdMv = 400;
    float m_thresholdDistanceMm = 0; // follows the level echo while it is found
    uint8_t m_outputMode = 0;
    uint8_t m_errorMode = 0;
    uint8_t m_errorDelay = 0;
    float m_inputDistanceMm = 0;
    std::array<std::pair<double, double>, TablePoints> m_table{}; // level in mm, volume in m3
    uint8_t m_tableSize = 0;
    uint8_t m_windowType = 0;
    QString m_password;

    // Factory and service items.
    uint8_t m_probeType = 0;
    uint8_t m_functToHide = 0;
    uint8_t m_vcoConv = 128;
    uint8_t m_applType = 0;
    uint8_t m_eOffset = 115;
    float m_offsetMm = 263;
    float m_period = 200;
    float m_elecCalSpeed = 1.5189f;
    float m_mechCalSpeed = 1.0f;
    float m_epsilon = 1.0f;
    float m_elecOffset = 15;
    QByteArray m_frenchNumber;
    QByteArray m_germanNumber;
    QByteArray m_version = QByteArrayLiteral("2.14 R03 A");
    QByteArray m_nomenclature = QByteArrayLiteral("DG");
    QByteArray m_checksum = QByteArrayLiteral("5A3C");
    uint32_t m_serial = 0;
    double m_noiseNowMm = 0;       // the noise of the present reading
    quint64 m_noiseState = 0;      // its generator

    // Measuring.
    Measurement m_meas;
    uint8_t m_levelLosses = 0;
    uint8_t m_userLevelBits = 0; // command 48 byte 6 bits set from outside (--status)
    uint8_t m_ownLevelBits = 0;
    std::array<uint8_t, HistoryBytes> m_measureHistory{};
    std::array<uint8_t, HistoryBytes> m_statusHistory{};
    std::array<uint8_t, 4> m_lastErrorBytes{};
    std::vector<uint8_t> m_curve; // the curve of the last command 184 transaction 0
    bool m_haveCurve = false;
    qint64 m_probeSearchStart = -1;
    qint64 m_offsetSearchStart = -1;
};

} // namespace hartsim
