// SPDX-License-Identifier: GPL-3.0-or-later
#include "zr560_cal_meas.h"

#include "base/format.h"
#include "calibration/zr560_dist_cal.h"

#include <cmath>

namespace orvex {

void TZR560CalMeasTracker::Init()
{
    FStat.InitState();
    FBeallasOkState = false;
    FTargetSensorValueOk = false;
    FStatisticOk = false;
    FBeallasOkDBNum = 0;
    // -1 marks that no reading or mean exists yet; DistanceText shows these states as "-" and "( -
    // )".
    FLastMTavolsag = -1;
    FLastMTavolsagAverage = -1;
    FDeltaMDistTDist = 0;
    FColour = cmc_Normal;
}

void TZR560CalMeasTracker::SetUsedOffsetUnitCode(uint8_t code)
{
    if (code == FUsedOffsetUnitCode)
        return;
    // Restarts the ring so that readings shifted by the offset in the former unit are not averaged
    // with new ones.
    FUsedOffsetUnitCode = code;
    FStat.InitState();
}

void TZR560CalMeasTracker::Update(float secondaryValue, uint8_t unitCode, bool levelLost)
{
    // Readings in another unit would skew the mean, so a unit change restarts the ring.
    if (unitCode != FAktUnitCodeAtMeas) {
        FAktUnitCodeAtMeas = unitCode;
        FStat.InitState();
    }
    float distance = secondaryValue;
    if (OffsetUsedOn)
        distance += float(ZR560DistCal::ConvertLength(OffsetValue, FUsedOffsetUnitCode, unitCode));
    FLastMTavolsag = distance;

    // The band, the target and the allowed deviation are all converted from the target unit into
    // the reading unit, so every comparison is made in one unit.
    const float band = float(ZR560DistCal::ConvertLength(TargetTartomany, UsedTargetUnitCode, unitCode));
    // k = 0: every compared sample must lie within the band around the mean.
    FStatisticOk = FStat.CheckBeallasIsOKSelfAVG(ZR560DistCal::kSettleSamples, 0, band, FLastMTavolsag);
    FBeallasOkState = FStatisticOk && !levelLost;
    // Counts consecutive settled readings; any unsettled reading or lost level sets it back to 0.
    FBeallasOkDBNum = FBeallasOkState ? FBeallasOkDBNum + 1 : 0;
    FLastMTavolsagAverage = FStat.Average();

    FDeltaMDistTDist = FLastMTavolsag - float(ZR560DistCal::ConvertLength(Target, UsedTargetUnitCode, unitCode));
    const float allowed =
        float(ZR560DistCal::ConvertLength(ValueTargetMegengedettElterese, UsedTargetUnitCode, unitCode));
    // Red whenever the deviation exceeds the allowed one, settled or not. With target 1000,
    // allowed 5 and reading 1007, the delta is 7, so the colour is red. Within the limit it is
    // lime when settled and yellow otherwise.
    if (std::fabs(FDeltaMDistTDist) > allowed) {
        FColour = cmc_Red;
        FTargetSensorValueOk = false;
    } else {
        FTargetSensorValueOk = true;
        FColour = FBeallasOkState ? cmc_Lime : cmc_Yellow;
    }

    // Once per run of settled readings: at exactly the given count.
    if (BeallasOkDoEventAtAttention && IsBeallasReallyOk() && FBeallasOkDBNum == BeallasOkAttentionNum &&
        OnBeallasOkAttentionLimitUp)
        OnBeallasOkAttentionLimitUp();
}

double TZR560CalMeasTracker::MeasuredDist() const
{
    double v = FLastMTavolsagAverage;
    // Readings in mm are cut to whole mm toward zero before the conversion: 1234.8 becomes 1234.
    if (FAktUnitCodeAtMeas == ZR560DistCal::kMM)
        v = std::trunc(v);
    return ZR560DistCal::ConvertLength(v, FAktUnitCodeAtMeas, UsedTargetUnitCode);
}

QString TZR560CalMeasTracker::DistanceText(const QString &numberFormat) const
{
    if (FLastMTavolsag < 0)
        return QStringLiteral("-");
    if (FLastMTavolsagAverage < 0)
        return Format(numberFormat + QStringLiteral(" ( - )"), {double(FLastMTavolsag)});
    return Format(numberFormat + QStringLiteral(" (") + numberFormat + QStringLiteral(")"),
                  {double(FLastMTavolsag), double(FLastMTavolsagAverage)});
}

TCalPointOutcome CalPointOutcome(const TZR560CalMeasTracker &t, bool levelLost)
{
    // Order matters: a settled reading that fails IsBeallasReallyOk counts as too far, and a lost
    // level is reported only when the reading is not settled.
    if (t.IsBeallasReallyOk())
        return cpo_Taken;
    if (t.BeallasOk())
        return cpo_TooFar;
    if (levelLost)
        return cpo_NoLevel;
    return cpo_NotStable;
}

QString CalPointOutcomeText(TCalPointOutcome outcome, const TZR560CalMeasTracker &t, const QString &unitText)
{
    switch (outcome) {
    case cpo_Taken:
        return {};
    case cpo_TooFar:
        // Gives the allowed deviation, kept in mm, in the unit of the readings.
        return Fmt(ZR560DistCal::kTextTooFar,
                   ZR560DistCal::ConvertLength(ZR560DistCal::kAllowedDeviationMM, ZR560DistCal::kMM,
                                               t.AktUnitCodeAtMeas()),
                   unitText);
    case cpo_NoLevel:
        return QString::fromLatin1(ZR560DistCal::kTextNoLevel);
    case cpo_NotStable:
        return QString::fromLatin1(ZR560DistCal::kTextNotStable);
    }
    // Reached only for a value outside the enumeration.
    return {};
}

} // namespace orvex
