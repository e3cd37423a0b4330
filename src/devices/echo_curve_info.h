// SPDX-License-Identifier: GPL-3.0-or-later
// What an echo curve is drawn with beside its points: the pulse information the device
// reports and the settings copied from its parameter list at the end of a transfer.
#pragma once

#include <cstdint>

class QByteArray;

namespace orvex {

// Window, position, amplitude and losses since the last start of the reference, flange
// and level pulses (the ZR560's parameters 60 to 71).
struct TPulsesInfo {
    static constexpr uint8_t NoLevelPosition = 255;

    uint8_t DelayOfRefPulse = 0;
    uint8_t RefPozInWindow = 0;
    float RefAmplitude = 0;
    uint8_t NumOfRefATLStart = 0;
    uint8_t FlangeWinNumber = 0;
    uint8_t FlangePozInWin = 0;
    float FlangeAmplitude = 0;
    uint8_t NumOfFlangeATLStart = 0;
    uint8_t LevelWinNum = 0;
    uint8_t LevelPozInWin = 0; // NoLevelPosition: no level position
    float LevelAmplitude = 0;
    uint8_t NumOfLevATLStart = 0;

    // The device found a level echo: it has a position and an amplitude.
    bool LevelEchoExists() const { return LevelPozInWin != NoLevelPosition && LevelAmplitude != 0; }
    // The command 156 answer's data: three groups of window (or delay), position, amplitude
    // byte and losses; bytes beyond those received count as 0.
    static TPulsesInfo FromPulseBytes(const QByteArray &data);

    bool operator==(const TPulsesInfo &) const = default;
};

// The settings a curve is drawn with; the suffix names the ZR560 parameter copied in.
struct TOtherParamInfo {
    float ThresholdAmplitude_P9 = 0;  // mV
    float ThresholdDistance_P10 = 0;  // current length unit
    float AmplitudeOfLevelPulse_P23 = 0;
    uint8_t GainOfLevelPulse_P22 = 0;
    float OffsetOfMeasure_P45 = 0;    // mm
    float PeriodOfMeasure_P46 = 0;
    float ProbeLength_P7 = 0;
    float TankHeight_P5 = 0;

    bool operator==(const TOtherParamInfo &) const = default;
};

} // namespace orvex
