// SPDX-License-Identifier: GPL-3.0-or-later
// TEchoCurveTarget: the echo-curve holder as the ZR560 device object feeds it while it
// reads a curve. The device object owns one (its oscilloscope field); windows and tools
// read the curve from Holder().
#pragma once

#include "devices/echo_curve.h"
#include "devices/zr560_echo_target.h"

namespace orvex {

// Adapts the interface the ZR560 device object drives to the holder it wraps. Every override
// passes its arguments straight to FHolder, so the holder alone keeps the curve state, the gain,
// the units and the validity.
class TEchoCurveTarget : public IZR560EchoCurveTarget {
public:
    // The non-const accessor lets callers change the curve directly, bypassing the interface the
    // device object uses.
    TOscilloscopeDataHolderForCorvanePC &Holder() { return FHolder; }
    const TOscilloscopeDataHolderForCorvanePC &Holder() const { return FHolder; }

    void ClearAllBlocksData() override { FHolder.ClearAllBlocksData(); }
    uint8_t AskedGainValue() const override { return FHolder.AskedGainValue(); }
    void SetAskedGainValue(uint8_t gain) override { FHolder.SetAskedGainValue(gain); }
    void SetLengthUnitCode(uint8_t code) override { FHolder.SetLengthUnitCode(code); }
    void SetLengthUnit(const QString &text) override { FHolder.SetLengthUnit(text); }
    void SetLengthUnitFactor(float mmPerUnit) override { FHolder.SetLengthUnitFactor(mmPerUnit); }
    void SetForcedGainValue(uint8_t gain) override { FHolder.SetForcedGainValue(gain); }
    void SetStepInBetweenPoints(float step) override { FHolder.SetStepInBetweenPoints(step); }
    void SetThresholdValue(float mV) override { FHolder.SetThresholdValue(mV); }
    void SetLevelAmplitude(float volts) override { FHolder.SetLevelAmplitude(volts); }
    void SetNumberOfBlocks(uint8_t count) override { FHolder.SetNumberOfBlocks(count); }
    uint8_t NumberOfBlocks() const override { return FHolder.NumberOfBlocks(); }
    void StartRefreshing() override { FHolder.StartRefreshing(); }
    // Defined out of line because the wire block must be converted into the holder's array type
    // first.
    void AddOneBlockData(uint8_t blockIndex, const uint8_t (&points)[BlockSize]) override;
    void SetElecCalSpeed(float v) override { FHolder.SetElecCalSpeed(v); }
    void SetMechCalSpeed(float v) override { FHolder.SetMechCalSpeed(v); }
    // The pulse and settings records pass unchanged to the holder, which ends the transfer there.
    void FinishTransfer(const TPulsesInfo &pulses, const TOtherParamInfo &settings) override
    {
        FHolder.FinishTransfer(pulses, settings);
    }
    void SetValidState(bool valid) override { FHolder.SetValidState(valid); }
    bool Valid() const override { return FHolder.Valid(); }

private:
    // Held by value, so the curve lives exactly as long as this target does, and Holder()
    // references stay valid only that long.
    TOscilloscopeDataHolderForCorvanePC FHolder;
};

} // namespace orvex
