// SPDX-License-Identifier: GPL-3.0-or-later
// Follows the distance a ZR560 reports while one calibration point is measured: the
// settling statistics of the readings, the distance from the target, the count of
// consecutive settled readings and the event at the fifth. The measured values window
// shows this state; orvex-cli's "calibrate measure" runs on it too.
#pragma once

#include "calibration/value_list_statistic.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace orvex {

enum TCalMeasColour { cmc_Normal, cmc_Red, cmc_Lime, cmc_Yellow };

class TZR560CalMeasTracker {
public:
    // Statistics anew; not settled, counter 0; distance and mean -1, difference 0.
    void Init();

    // One refreshed reading: the secondary value (the distance) with its unit code and the
    // level status of the device.
    void Update(float secondaryValue, uint8_t unitCode, bool levelLost);

    float Target = 0;            // in UsedTargetUnitCode
    float TargetTartomany = 0;   // settling tolerance, in UsedTargetUnitCode
    float ValueTargetMegengedettElterese = 0; // allowed distance from the target
    uint8_t UsedTargetUnitCode = 49;
    float OffsetValue = 0;
    bool OffsetUsedOn = false;
    int BeallasOkAttentionNum = 5;
    bool BeallasOkDoEventAtAttention = false;
    std::function<void()> OnBeallasOkAttentionLimitUp;

    // A change restarts the statistics.
    void SetUsedOffsetUnitCode(uint8_t code);
    uint8_t UsedOffsetUnitCode() const { return FUsedOffsetUnitCode; }

    bool BeallasOk() const { return FBeallasOkState; }
    bool TargetSensorValueOk() const { return FTargetSensorValueOk; }
    bool IsBeallasReallyOk() const { return FBeallasOkState && FTargetSensorValueOk; }
    int MeasOkDbNumAfterBeallasOk() const { return FBeallasOkDBNum; }
    uint8_t AktUnitCodeAtMeas() const { return FAktUnitCodeAtMeas; }
    float LastDistance() const { return FLastMTavolsag; }
    float LastAverage() const { return FLastMTavolsagAverage; }
    float DeltaToTarget() const { return FDeltaMDistTDist; }
    bool StatisticsSettled() const { return FStatisticOk; }
    bool Growing() const { return FStat.LastValueGrowing(); }
    bool Decreasing() const { return FStat.LastValueDecreasing(); }
    TCalMeasColour DistanceColour() const { return FColour; }

    // The mean, whole when the device reports millimetres, in UsedTargetUnitCode.
    double MeasuredDist() const;
    // "distance (mean)" with the number format, "distance ( - )" with a negative mean, "-"
    // with a negative distance.
    QString DistanceText(const QString &numberFormat) const;

private:
    TValueListStatisticClass FStat;
    uint8_t FUsedOffsetUnitCode = 49;
    uint8_t FAktUnitCodeAtMeas = 49;
    float FLastMTavolsag = -1;
    float FLastMTavolsagAverage = -1;
    float FDeltaMDistTDist = 0;
    bool FBeallasOkState = false;
    bool FTargetSensorValueOk = false;
    bool FStatisticOk = false;
    int FBeallasOkDBNum = 0;
    TCalMeasColour FColour = cmc_Normal;
};

// How a point measurement ended.
enum TCalPointOutcome { cpo_Taken, cpo_TooFar, cpo_NoLevel, cpo_NotStable };
TCalPointOutcome CalPointOutcome(const TZR560CalMeasTracker &tracker, bool levelLost);
// The message of a failed point measurement (empty for cpo_Taken); the allowed deviation is
// shown in the device's current unit with its unit text.
QString CalPointOutcomeText(TCalPointOutcome outcome, const TZR560CalMeasTracker &tracker, const QString &unitText);

} // namespace orvex
