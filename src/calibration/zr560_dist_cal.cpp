// SPDX-License-Identifier: GPL-3.0-or-later
#include "zr560_dist_cal.h"

#include "base/format.h"
#include "devicedata/units.h"
#include "devicedata/value_converter.h"
#include "devices/zr560_rules.h"
#include "params/param_items.h"

#include <cmath>

namespace orvex::ZR560DistCal {

const char *const kTextNotIncreasing = "The maximum value is less than the minimum value!";
const char *const kTextCannotCalibrate =
    "Calibration of the device distance can not be performed with the specified parameter values!\r\n"
    "Please check the specified parameter values!";
const char *const kTextMechSpeedOut =
    "The value of \"mechanics speed\" is incorrect, the value must be between %f and %f!\r\nCalculated value: %f";
const char *const kTextOffsetOut = "The value of \"offset of measure\" is incorrect, the value must be between %f mm "
                                   "and %f mm!\r\nCalculated value: %f mm";
const char *const kTextZeroTargetSpan =
    "The real distances of the first and the last point are equal: the span between them is zero!";
const char *const kTextZeroMeasuredSpan =
    "The measured distances of the first and the last point are equal: the span between them is zero!";
const char *const kTextNoMechSpeed =
    "The present \"mechanics speed\" of the device is not known or not above zero: refresh the calibration "
    "settings first!";
const char *const kTextRecalculate = "Do you re-calculate the parameter values based on the data you have entered "
                                     "and previously calculated?\r\nOld parameter values are overwritten!";
const char *const kTextSetDefault = "Are you sure reset calibration parameters (electronic, mechanics speed and "
                                    "offset of measure) to default value?\r\nAll settings will be overwritten!";
const char *const kTextReadOnly = "The device is read only!\r\nRemove the write protection and try again!";
const char *const kTextSettingsUnsuitable =
    "Device settings are not suitable for performing calibration measurements.\r\nAllows the program to modify "
    "the device settings to start the measurement??\r\nThe measurement mode is switched to level measurement "
    "mode or distance measurement mode and set damping value %0.0f sec!";
const char *const kTextSettingsModified = "The settings have been modified successfully.";
const char *const kTextFieldIncorrect = "The value of the entered field is incorrect!";
const char *const kTextTooFar = "Error, the difference is greater than allowed! (+/- %0.3f %s)";
const char *const kTextNoLevel = "Error, no level sign!";
const char *const kTextNotStable = "Error, measured value is not stable, please try again!";
const char *const kTextAbort = "Are you sure you want to interrupt the process?";

// Each of these helpers has two cases: inch, or anything else treated as millimetres. LengthCode
// gives 47 or 49, VolumeCode gives 40 or 43, and Decimals gives 3 or 1.
uint8_t LengthCode(TDistCalUnit unit) { return unit == tdCalUnitInch ? kInch : kMM; }
uint8_t VolumeCode(TDistCalUnit unit) { return unit == tdCalUnitInch ? kGallon : kCubicMetre; }
QString UnitText(TDistCalUnit unit) { return unit == tdCalUnitInch ? QStringLiteral("inch") : QStringLiteral("mm"); }
int Decimals(TDistCalUnit unit) { return unit == tdCalUnitInch ? 3 : 1; }

double ConvertLength(double value, int fromCode, int toCode)
{
    // Equal codes return the value as it is, without building a converter. A page already in
    // millimetres therefore passes through ToMM and FromMM unchanged.
    if (fromCode == toCode)
        return value;
    THARTValueConverter conv;
    return conv.ConvertValueByUnitCode(value, quint16(fromCode), quint16(toCode));
}

double ToMM(double value, TDistCalUnit unit) { return ConvertLength(value, LengthCode(unit), kMM); }
double FromMM(double mm, TDistCalUnit unit) { return ConvertLength(mm, kMM, LengthCode(unit)); }

// Worked: a 12000 mm target gets 12000 × 0.0005 = 6 mm, and a 9999 mm target gets 5 mm. At exactly
// 10000 mm both rules give 5 mm, so the tolerance has no jump at the boundary.
double Tolerance(double targetMM) { return targetMM >= 10000 ? targetMM * 0.0005 : 5.0; }

void BuildPointList(const TZR560DistCalFields &f, TCalTableHolder_V3 &list)
{
    // Both sides use code 49 and the text "mm". That is why every field is passed through ToMM
    // before it is added.
    list.Configure(kMM, QStringLiteral("mm"), kMM, QStringLiteral("mm"), 0, dupIgnore, 0);
    list.Clear();
    auto add = [&](double meas, double target) {
        const double s = ToMM(meas, f.Unit), t = ToMM(target, f.Unit);
        list.Add(s, t, Tolerance(t));
    };
    // Points go in as minimum, middle, maximum. Calculate depends on this order: First and Last
    // bound the span, and Item(1) is the middle point when there are three.
    add(f.MeasMin, f.TargetMin);
    if (f.ThreePoints)
        add(f.MeasMid, f.TargetMid);
    add(f.MeasMax, f.TargetMax);
    // Every point is marked valid here without any check. Calculate checks the ordering
    // afterwards.
    list.SetAllItemState(BTItemS_ItemValueOk);
}

bool TargetOk(const TZR560DistCalFields &f, TDistCalSelectedPoint point)
{
    // Only the real-distance fields are checked. The measured fields play no part in whether a
    // point may be measured.
    switch (point) {
    case tdCalPoint_Min:
        return f.TargetMin > 0;
    case tdCalPoint_Max:
        // A maximum equal to the minimum passes here. The list then drops that duplicate target
        // and keeps a single point, so Calculate refuses it as dcc_ZeroTargetSpan.
        return f.TargetMax > 0 && f.TargetMax >= f.TargetMin;
    case tdCalPoint_Middle:
        return f.TargetMid > 0 && f.TargetMid > f.TargetMin && f.TargetMid < f.TargetMax;
    case tdCalPoint_NoneNotDef:
        break;
    }
    return false;
}

TZR560DistCalInputs InputsFrom(const TParameterItems &params)
{
    TZR560DistCalInputs in;
    // The boolean return records whether the value was present. When it is missing, MechSpeed
    // keeps 0 and HasMechSpeed is false.
    in.HasMechSpeed = params.GetPValue(zp_MechCalSpeed, in.MechSpeed);
    in.HasOffset = params.GetPValue(zp_OffsetOfMeasure, in.Offset);
    float unit = 0;
    // P80 arrives as a float and is truncated to a unit code; for example, 47.0 becomes 47. A
    // missing or non-finite value keeps the default 49.
    if (params.GetPValue(zp_ServiceLengthUnit, unit) && std::isfinite(unit))
        in.OffsetUnit = int(std::trunc(unit));
    return in;
}

TDistCalCalcResult Calculate(const TCalTableHolder_V3 &points, const TZR560DistCalInputs &in)
{
    TDistCalCalcResult r;
    // Neighbouring pairs are checked before any arithmetic. When both columns fall at the same
    // pair, the measured decrease is the status reported.
    for (int i = 1; i < points.Count(); ++i) {
        const TCalTableItem_V3 &prev = points.Item(i - 1), &next = points.Item(i);
        if (next.SourceValue < prev.SourceValue || next.TargetValue < prev.TargetValue) {
            r.Status = next.SourceValue < prev.SourceValue ? dcc_MeasuredDecreasing : dcc_TargetDecreasing;
            return r;
        }
    }
    // Fewer than two points, for example after a duplicate target was dropped, leaves no span.
    // This case is reported the same way as equal end targets.
    if (points.Count() < 2) {
        r.Status = dcc_ZeroTargetSpan;
        return r;
    }
    const TCalTableItem_V3 &first = points.First(), &last = points.Last();
    // Ties go to the even neighbour (the default rounding mode).
    r.DeltaT = std::nearbyint(last.TargetValue - first.TargetValue);
    r.DeltaS = std::nearbyint(last.SourceValue - first.SourceValue);
    // Checked before anything is divided: a zero span or an unknown speed has no result.
    if (r.DeltaT == 0) {
        r.Status = dcc_ZeroTargetSpan;
        return r;
    }
    if (r.DeltaS == 0) {
        r.Status = dcc_ZeroMeasuredSpan;
        return r;
    }
    // A missing speed is treated as 0, so it falls into the same refusal as a zero, negative or
    // non-finite P48.
    const float p48 = in.HasMechSpeed ? in.MechSpeed : 0.0f;
    if (!std::isfinite(p48) || p48 <= 0) {
        r.Status = dcc_NoMechSpeed;
        return r;
    }
    // The new speed is the old one scaled by measured span over real span. Worked: DeltaS 9900,
    // DeltaT 10000 and old P48 1.0 give 0.99.
    const long double q = std::fabs((long double)r.DeltaS / (long double)r.DeltaT) * (long double)p48;
    r.MechSpeed = float(q);
    const float offsetMM = in.HasOffset ? float(ConvertLength(in.Offset, in.OffsetUnit, kMM)) : 0.0f;
    // This ratio is the old speed over the new one, which equals DeltaT / DeltaS; for example, 1 /
    // 0.99 ≈ 1.0101.
    const long double ratio = (long double)p48 / (long double)r.MechSpeed;
    long double n = 0;
    // With three points, the new offset is the old offset plus the mean of the three residuals d.
    // With two points, the formula below equals the old offset plus the first point's residual
    // alone.
    if (points.Count() >= 3) {
        auto d = [&](const TCalTableItem_V3 &pt) {
            return float(ratio * ((long double)offsetMM + pt.SourceValue) - offsetMM - pt.TargetValue);
        };
        const float dFirst = d(first), dLast = d(last), dMid = d(points.Item(1));
        n = (long double)offsetMM + ((long double)dFirst + dLast + dMid) / 3;
    } else {
        // Worked: old offset 263 mm, first point measured 1000 and real 1010, ratio 1/0.99. That
        // gives 1263 × 1.0101 − 1010 ≈ 265.8 mm.
        n = ((long double)offsetMM + first.SourceValue) * ratio - first.TargetValue;
    }
    r.OffsetMM = float(n);
    // The bound is written as a negated <= so that a NaN speed is also refused, because every
    // comparison with NaN is false.
    if ((long double)r.MechSpeed < (long double)kMinMechSpeed || !((long double)r.MechSpeed <= 99.9L)) {
        r.Status = dcc_MechSpeedOut;
        return r;
    }
    // isfinite comes first, so a NaN or infinite offset is refused before the inclusive 0 to 24000
    // mm range test.
    if (!std::isfinite(r.OffsetMM) || r.OffsetMM < kMinOffsetMM || r.OffsetMM > kMaxOffsetMM) {
        r.Status = dcc_OffsetOut;
        return r;
    }
    // Only a successful result gets OffsetInUnit. On any refusal it stays 0.
    r.OffsetInUnit = ConvertLength(r.OffsetMM, kMM, in.OffsetUnit);
    return r;
}

QStringList FailureTexts(const TDistCalCalcResult &r)
{
    // Ordering errors carry one message. Every other refusal carries the general message first and
    // then its detail.
    switch (r.Status) {
    case dcc_Ok:
        return {};
    case dcc_MeasuredDecreasing:
    case dcc_TargetDecreasing:
        return {QString::fromLatin1(kTextNotIncreasing)};
    case dcc_ZeroTargetSpan:
        return {QString::fromLatin1(kTextCannotCalibrate), QString::fromLatin1(kTextZeroTargetSpan)};
    case dcc_ZeroMeasuredSpan:
        return {QString::fromLatin1(kTextCannotCalibrate), QString::fromLatin1(kTextZeroMeasuredSpan)};
    case dcc_NoMechSpeed:
        return {QString::fromLatin1(kTextCannotCalibrate), QString::fromLatin1(kTextNoMechSpeed)};
    case dcc_MechSpeedOut:
        return {QString::fromLatin1(kTextCannotCalibrate),
                Fmt(kTextMechSpeedOut, kMinMechSpeed, kMaxMechSpeed, double(r.MechSpeed))};
    case dcc_OffsetOut:
        return {QString::fromLatin1(kTextCannotCalibrate),
                Fmt(kTextOffsetOut, double(kMinOffsetMM), double(kMaxOffsetMM), double(r.OffsetMM))};
    }
    return {};
}

void StoreResult(TParameterItems &params, const TDistCalCalcResult &r)
{
    // A refused result writes nothing, so the previous P48 and P45 stay in the list.
    if (!r.Ok())
        return;
    params.SetPValue(zp_MechCalSpeed, r.MechSpeed);
    params.SetPValue(zp_OffsetOfMeasure, float(r.OffsetInUnit));
}

void StoreDefaults(TParameterItems &params)
{
    const TZR560DistCalInputs in = InputsFrom(params);
    // The unit of the default offset follows P80 as read from the list. Without P80, 263 is
    // written in millimetres.
    params.SetPValue(zp_OffsetOfMeasure, float(ConvertLength(kDefaultOffsetMM, kMM, in.OffsetUnit)));
    params.SetPValue(zp_ElecCalSpeed, float(kDefaultElecCalSpeed));
    params.SetPValue(zp_MechCalSpeed, float(kDefaultMechCalSpeed));
}

bool MeasurePreconditionOk(const TParameterItems &params)
{
    float mode = -1;
    // mode starts at -1, and a missing P11 short-circuits to false. Only the exact distance-mode
    // value passes.
    return params.GetPValue(zp_OutputMode, mode) && mode == float(zom_Distance);
}

void MarkMeasureSettings(TParameterItems &params)
{
    // Every mark is cleared first, so the next write carries only the two parameters marked below.
    params.ClearAll_DownloadUploadCheckedState();
    params.SetPValue(zp_OutputMode, float(zom_Distance));
    params.SetPValue(zp_Damping, float(kMeasureDamping));
    params.SetPDwlUplCheckedState(zp_OutputMode, true);
    params.SetPDwlUplCheckedState(zp_Damping, true);
}

QList<int> CalibrationParams()
{
    // Write and read share this single list, so they always cover the same five parameters.
    return {zp_EOffset, zp_ElecCalSpeed, zp_MechCalSpeed, zp_ElecOffsetValue, zp_OffsetOfMeasure};
}

void MarkCalibrationWrite(TParameterItems &params)
{
    params.ClearAll_DownloadUploadCheckedState();
    for (int n : CalibrationParams())
        params.SetPDwlUplCheckedState(n, true);
    // Damping is set and marked together with the calibration values, so it goes out in the same
    // write.
    params.SetPValue(zp_Damping, float(kWriteDamping));
    params.SetPDwlUplCheckedState(zp_Damping, true);
}

void MarkCalibrationRead(TParameterItems &params)
{
    params.ClearAll_DownloadUploadCheckedState();
    for (int n : CalibrationParams())
        params.SetPDwlUplCheckedState(n, true);
}

} // namespace orvex::ZR560DistCal
