// SPDX-License-Identifier: GPL-3.0-or-later
// What the ZR560 device object tells the echo-curve holder while it reads a curve (command
// 184) and the calibration speeds (factory pair 3). The echo-curve holder implements it;
// the device object owns one and only calls it, so the protocol does not depend on how the
// curve is kept or drawn.
#pragma once

#include "devices/echo_curve_info.h"

#include <QString>
#include <cstdint>

namespace orvex {

class IZR560EchoCurveTarget {
public:
    static constexpr int BlockSize = 20;

    virtual ~IZR560EchoCurveTarget() = default;

    // Before a new transfer (command 184 transaction 0 is built).
    virtual void ClearAllBlocksData() = 0;
    virtual uint8_t AskedGainValue() const = 0;
    virtual void SetAskedGainValue(uint8_t gain) = 0;
    // The header of a transfer (the transaction 0 answer).
    virtual void SetLengthUnitCode(uint8_t code) = 0;
    virtual void SetLengthUnit(const QString &text) = 0;
    virtual void SetLengthUnitFactor(float mmPerUnit) = 0;
    virtual void SetForcedGainValue(uint8_t gain) = 0;
    virtual void SetStepInBetweenPoints(float step) = 0;
    virtual void SetThresholdValue(float mV) = 0;
    virtual void SetLevelAmplitude(float volts) = 0;
    virtual void SetNumberOfBlocks(uint8_t count) = 0;
    virtual uint8_t NumberOfBlocks() const = 0;
    // The blocks (transaction 1 answers), the first one after StartRefreshing.
    virtual void StartRefreshing() = 0;
    virtual void AddOneBlockData(uint8_t blockIndex, const uint8_t (&points)[BlockSize]) = 0;
    // Factory pair 3.
    virtual void SetElecCalSpeed(float v) = 0;
    virtual void SetMechCalSpeed(float v) = 0;
    // The end of the echo-curve batch: pulse information and settings stored, the curve
    // complete and valid.
    virtual void FinishTransfer(const TPulsesInfo &pulses, const TOtherParamInfo &settings) = 0;
    // Cut short (the recording cycle could not read the whole curve).
    virtual void SetValidState(bool valid) = 0;
    virtual bool Valid() const = 0;
};

} // namespace orvex
