// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560 distance calibration's arithmetic: the point list from the page's six fields,
// the target checks of a point measurement, the new mechanics speed (P48) and offset of
// measure (P45) from the points, their limits, the default values, and which parameters a
// calibration writes. The service window and orvex-cli both ask these.
#pragma once

#include "calibration/cal_table.h"

#include <QList>
#include <QString>
#include <cstdint>

namespace orvex {

class TParameterItems;

enum TDistCalUnit { tdCalUnit_mm, tdCalUnitInch };
enum TDistCalSelectedPoint { tdCalPoint_NoneNotDef, tdCalPoint_Min, tdCalPoint_Middle, tdCalPoint_Max };

// The six point fields of the page, in the selected unit.
struct TZR560DistCalFields {
    double MeasMin = 0, MeasMid = 0, MeasMax = 0;
    double TargetMin = 0, TargetMid = 0, TargetMax = 0;
    bool ThreePoints = false;
    TDistCalUnit Unit = tdCalUnit_mm;
};

// What the calculation takes from the parameter list.
struct TZR560DistCalInputs {
    bool HasMechSpeed = false;
    float MechSpeed = 0;  // P48
    bool HasOffset = false;
    float Offset = 0;     // P45, in the unit of P80
    int OffsetUnit = 49;  // P80
};

enum TDistCalCalcStatus {
    dcc_Ok,
    dcc_MeasuredDecreasing, // a later point measured less than the one before
    dcc_TargetDecreasing,   // a later point's real distance is less than the one before
    dcc_ZeroTargetSpan,     // first and last real distance equal (or a single point)
    dcc_ZeroMeasuredSpan,   // first and last measured distance equal
    dcc_NoMechSpeed,        // P48 missing, not finite or not above 0
    dcc_MechSpeedOut,
    dcc_OffsetOut,
};

struct TDistCalCalcResult {
    TDistCalCalcStatus Status = dcc_Ok;
    double DeltaT = 0, DeltaS = 0; // rounded to whole millimetres
    float MechSpeed = 0;           // the new P48
    float OffsetMM = 0;            // the new offset in millimetres
    double OffsetInUnit = 0;       // the same in the unit of P80 (the new P45)
    bool Ok() const { return Status == dcc_Ok; }
};

namespace ZR560DistCal {

constexpr uint8_t kMM = 49, kInch = 47, kCubicMetre = 43, kGallon = 40;
constexpr double kMinMechSpeed = 0.7, kMaxMechSpeed = 99.9;
constexpr float kMinOffsetMM = 0, kMaxOffsetMM = 24000;
constexpr double kDefaultOffsetMM = 263, kDefaultElecCalSpeed = 1.5189, kDefaultMechCalSpeed = 1;
constexpr double kAllowedDeviationMM = 500; // a settled reading farther from the target is refused
constexpr int kSettleSeconds = 45;           // time limit of one point measurement
constexpr int kMeasureDamping = 5;           // P18 while points are measured
constexpr int kWriteDamping = 1;             // P18 written with the calibration
constexpr int kSettleSamples = 10;           // readings the settling check needs
constexpr int kSettledUpdates = 5;           // consecutive settled readings that end a point

uint8_t LengthCode(TDistCalUnit unit);
uint8_t VolumeCode(TDistCalUnit unit);
QString UnitText(TDistCalUnit unit);
int Decimals(TDistCalUnit unit);
double ToMM(double value, TDistCalUnit unit);
double FromMM(double mm, TDistCalUnit unit);
// A length value between two HART unit codes; the value itself when they do not convert.
double ConvertLength(double value, int fromCode, int toCode);

// The settling tolerance of a point: 5 mm below 10 m, 0.05 % of the target from there on.
double Tolerance(double targetMM);

// The points in millimetres: minimum, the middle with three points, maximum; a point whose
// target equals one already in the list is left out.
void BuildPointList(const TZR560DistCalFields &fields, TCalTableHolder_V3 &list);

// Whether the target of the point may be measured: minimum > 0; maximum > 0 and not below
// the minimum; middle > 0 and strictly between minimum and maximum.
bool TargetOk(const TZR560DistCalFields &fields, TDistCalSelectedPoint point);

// The inputs from the list (P48, P45, P80).
TZR560DistCalInputs InputsFrom(const TParameterItems &params);
TDistCalCalcResult Calculate(const TCalTableHolder_V3 &points, const TZR560DistCalInputs &in);
// The message (or the two messages: an error, then the detail) of a refused calculation.
QStringList FailureTexts(const TDistCalCalcResult &result);

// P48 := the new speed, P45 := the new offset in the unit of P80.
void StoreResult(TParameterItems &params, const TDistCalCalcResult &result);
// P45 := 263 mm in the unit of P80, P47 := 1.5189, P48 := 1.
void StoreDefaults(TParameterItems &params);

// The measurement precondition: the current output in distance mode (P11 = 1).
bool MeasurePreconditionOk(const TParameterItems &params);
// Clears every mark; P11 := 1 and P18 := 5, both marked for writing.
void MarkMeasureSettings(TParameterItems &params);
// Clears every mark; marks the calibration values (P44, P45, P47, P48, P50) and
// P18 := 1. The identity values (P72 to P77) stay unmarked: a calibration never rewrites
// them.
void MarkCalibrationWrite(TParameterItems &params);
// Clears every mark and marks the calibration values for reading.
void MarkCalibrationRead(TParameterItems &params);
// The parameters a calibration writes and reads.
QList<int> CalibrationParams();

// The page's texts.
extern const char *const kTextNotIncreasing;
extern const char *const kTextCannotCalibrate;
extern const char *const kTextMechSpeedOut;
extern const char *const kTextOffsetOut;
extern const char *const kTextZeroTargetSpan;
extern const char *const kTextZeroMeasuredSpan;
extern const char *const kTextNoMechSpeed;
extern const char *const kTextRecalculate;
extern const char *const kTextSetDefault;
extern const char *const kTextReadOnly;
extern const char *const kTextSettingsUnsuitable;
extern const char *const kTextSettingsModified;
extern const char *const kTextFieldIncorrect;
extern const char *const kTextTooFar;
extern const char *const kTextNoLevel;
extern const char *const kTextNotStable;
extern const char *const kTextAbort;

} // namespace ZR560DistCal
} // namespace orvex
