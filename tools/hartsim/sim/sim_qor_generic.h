// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated transmitter of the maker other than the ZR560: its commands 128 to 191 over
// one state. Parameters P00 to P99, a remote programming session opened with command 130
// and a BCD password, a level-to-volume table of up to 32 pairs, a sensor calibration table
// of up to 8 items, and the status word with its remote, manual menu, password and
// calibration mode bits. Writes need the remote session; an open manual menu refuses it.
#pragma once

#include "sim/sim_device.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace hartsim {

class SimTransmitter;

struct SimQorGenericOptions {
    bool manualMenu = false; // the device's own menu is open
    int password = -1;       // 0 to 9999; -1: none
    uint16_t factoryPassword = 0x5A5A;
};

bool IsQorGenericOptionKey(const QString &key);
bool ParseQorGenericOption(const QString &key, const QString &value, SimQorGenericOptions *options, QString *error);
QString QorGenericOptionHelp();

class SimQorGeneric {
public:
    static constexpr int ParamCount = 100;
    static constexpr int TablePoints = 32;
    static constexpr int SensorItems = 8;
    static constexpr uint8_t DeviceType = 0x20;

    static std::shared_ptr<SimQorGeneric> Attach(SimDevice &device, std::shared_ptr<SimTransmitter> transmitter);
    static std::shared_ptr<SimQorGeneric> Of(const SimDevice &device);
    SimQorGeneric(std::shared_ptr<SimTransmitter> transmitter, const SimQorGenericOptions &options);

    SimReply Answer(const SimRequest &request);

    // State, for tests.
    float Param(int n) const { return n >= 0 && n < ParamCount ? m_params[size_t(n)] : 0.0f; }
    bool RemoteMode() const { return m_remote; }
    bool CalibrationMode() const { return m_calMode; }
    void SetManualMenu(bool on) { m_options.manualMenu = on; }
    int Password() const { return m_options.password; }
    int TableSize() const { return m_tableSize; }
    std::pair<float, float> TablePoint(int i) const { return i >= 0 && i < TablePoints ? m_table[size_t(i)] : std::pair<float, float>{}; }

private:
    uint16_t statusWord() const;
    QByteArray es(uint16_t error = 0) const;
    SimReply dispatch(const SimRequest &r);
    SimReply refuse(uint8_t code) const;

    std::shared_ptr<SimTransmitter> m_t;
    SimQorGenericOptions m_options;
    std::array<float, ParamCount> m_params{};
    bool m_remote = false;
    bool m_calMode = false;
    std::array<std::pair<float, float>, TablePoints> m_table{};
    int m_tableSize = 0;
    struct Sensor {
        float uncal = 0, output = 0;
    };
    std::vector<Sensor> m_sensor;
};

} // namespace hartsim
