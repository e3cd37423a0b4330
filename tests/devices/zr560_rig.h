// SPDX-License-Identifier: GPL-3.0-or-later
// What the ZR560 tests share: a device object with the built-in ZR560 parameter list and
// a known identity, hex helpers, and request and answer frames built byte by byte.
#pragma once

#include "devices/hart_qor_zr560.h"
#include "params/param_holder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace zrt {

// "FF 02 83" (spaces ignored) to bytes, and back.
QByteArray hex(const char *text);
QString toHex(const QByteArray &bytes);

// A ZR560 (manufacturer 151, type 236, device id 0x123456, HART 5) with its own list.
struct Zr560 {
    orvex::TParameterHolder list;
    orvex::THART_QorZR560 dev;
    Zr560();
    orvex::TParameterItems &P() { return list.Parameters(); }
    // The request as sent: five preambles, 0x82, the long address, cmd, count, data, check.
    QByteArray Request(uint8_t cmd, const QByteArray &data) const;
    // A slave answer to cmd with the command data given (response code and status first).
    QByteArray Answer(uint8_t cmd, const QByteArray &data, uint8_t code = 0, uint8_t status = 0) const;
    // Everything an answer handler may store, one text, so a test can see that nothing changed.
    QString State();
};

// Records every call of the echo-curve holder.
class FakeEchoCurve : public orvex::IZR560EchoCurveTarget {
public:
    QStringList calls;
    uint8_t asked = 3;
    uint8_t blocks = 0;
    void ClearAllBlocksData() override { calls << QStringLiteral("clear"); }
    uint8_t AskedGainValue() const override { return asked; }
    void SetAskedGainValue(uint8_t g) override;
    void SetLengthUnitCode(uint8_t c) override;
    void SetLengthUnit(const QString &t) override;
    void SetLengthUnitFactor(float f) override;
    void SetForcedGainValue(uint8_t g) override;
    void SetStepInBetweenPoints(float s) override;
    void SetThresholdValue(float v) override;
    void SetLevelAmplitude(float v) override;
    void SetNumberOfBlocks(uint8_t n) override;
    uint8_t NumberOfBlocks() const override { return blocks; }
    void StartRefreshing() override { calls << QStringLiteral("start"); }
    void AddOneBlockData(uint8_t blockIndex, const uint8_t (&points)[BlockSize]) override;
    void SetElecCalSpeed(float v) override;
    void SetMechCalSpeed(float v) override;
    orvex::TPulsesInfo pulses;
    orvex::TOtherParamInfo settings;
    bool valid = false;
    void FinishTransfer(const orvex::TPulsesInfo &p, const orvex::TOtherParamInfo &s) override
    {
        calls << QStringLiteral("finish");
        pulses = p, settings = s, valid = true;
    }
    void SetValidState(bool v) override { valid = v; }
    bool Valid() const override { return valid; }
};

} // namespace zrt
