// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560's rules in one place: its parameters by name, its unit tables in both
// directions with the factors between units, the limits of its lengths (held in
// millimetres, shown in the unit in force), the ceiling of the 20 mA value and the
// plausibility check of the main settings. The device object, the windows and orvex-cli
// ask these; none of them restates a parameter number, a unit factor or a limit.
#pragma once

#include <QList>
#include <QString>
#include <cstdint>

namespace orvex {

class TParameterItems;
class TVMTHolder;

// Parameter numbers of the ZR560's list.
enum TZR560Param : int {
    zp_EngineeringSystem = 0, // 0 metric, 1 imperial, 2 optional unit
    zp_LengthUnit = 1,        // index in the system's row
    zp_VolumeUnit = 2,        // index in the system's row
    zp_OptionalUnit = 3,      // four characters
    zp_OptionalUnitFactor = 4, // millimetres per optional unit
    zp_TankHeight = 5,
    zp_DeadZone = 6,
    zp_ProbeLength = 7,
    zp_DetectionDelay = 8,
    zp_ThresholdAmplitude = 9,
    zp_ThresholdDistance = 10,
    zp_OutputMode = 11, // 0 level, 1 distance, 2 ullage, 3 volume, 4 ullage volume
    zp_ErrorMode = 12,
    zp_ErrorDelay = 13,
    zp_GainOfLevelPulse = 14,
    zp_ProbeTypeRead = 15,
    zp_Value4mA = 16,
    zp_Value20mA = 17,
    zp_Damping = 18,
    zp_ShortAddress = 19,
    zp_VMTOnOff = 20,
    zp_VMTPointNumber = 21,
    zp_LevelPulseGain = 22,
    zp_LevelPulseAmplitude = 23,
    zp_InputDistance = 24,
    zp_ProbeType = 40,
    zp_FunctToHide = 41,
    zp_VCOConvValue = 42,
    zp_ApplType = 43,
    zp_EOffset = 44,
    zp_OffsetOfMeasure = 45,
    zp_PeriodOfMeasure = 46,
    zp_ElecCalSpeed = 47,
    zp_MechCalSpeed = 48,
    zp_Epsilon = 49,
    zp_ElecOffsetValue = 50,
    zp_VCOFrequency = 51,
    zp_ConverterCNA = 52,
    zp_Plus3Volt = 53,
    zp_Minus3Volt = 54,
    zp_VCO2Volt = 55,
    zp_VCO1Volt = 56,
    zp_RefPulseDelay = 60, // the pulse information runs to zp_LevelLostCount
    zp_RefPosInWindow = 61,
    zp_RefAmplitude = 62,
    zp_RefLostCount = 63,
    zp_FlangeWindow = 64,
    zp_FlangePosInWindow = 65,
    zp_FlangeAmplitude = 66,
    zp_FlangeLostCount = 67,
    zp_LevelWindow = 68,
    zp_LevelPosInWindow = 69,
    zp_LevelAmplitude = 70,
    zp_LevelLostCount = 71,
    zp_SerialNumber = 72,
    zp_NomenclatureNumber = 73,
    zp_Checksum = 74,
    zp_FrenchCommissionNum = 75,
    zp_GermanCommissionNum = 76,
    zp_VersionNumber = 77,
    zp_NewProbeLength = 78,
    zp_ServiceLengthUnit = 80, // a length unit code
    zp_ServiceVolumeUnit = 81, // a volume unit code
    zp_VMTChanged = 99,        // marks a changed table (the program's own item)
    zp_VMTFirstItem = 200,     // the table in parameter files: input, output per point
    zp_VMTLastItem = 239,
};

// Engineering systems (P0).
enum TZR560System : int { zs_Metric = 0, zs_Imperial = 1, zs_Optional = 2 };

// Current output modes (P11).
enum TZR560OutputMode : int {
    zom_Level = 0,
    zom_Distance = 1,
    zom_Ullage = 2,
    zom_Volume = 3,
    zom_UllageVolume = 4,
};
// Modes 3 and 4 put a volume on the current output: they need the table.
bool ZR560VolumeOutputMode(int mode);

// Settings the device carries as whole numbers (a byte or an integer in their command),
// though the list may hold them as floating-point values: a fraction cannot be sent and
// is refused, never cut.
bool ZR560WholeNumberParam(int number);

// The unit tables of the ZR560: unit code to system and index and back, and the factors
// between the units of one kind.
namespace ZR560Units {

constexpr uint8_t kMillimetre = 49;
constexpr uint8_t kCubicMetre = 43;
constexpr uint8_t kOptional = 240;
constexpr int kLengthIndexes = 3;
constexpr int kVolumeIndexes = 10;

// (system, index) to a code; false for a pair the tables do not hold. The optional
// system's length is 240 whatever the index.
bool LengthCodeFromParams(int system, int index, uint8_t &code);
bool VolumeCodeFromParams(int system, int index, uint8_t &code);
// A code to (system, index); false for a code the tables do not hold. Litres are
// imperial (index 5) only while currentSystem is imperial.
bool LengthCodeToParams(uint8_t code, int &system, int &index);
bool VolumeCodeToParams(uint8_t code, int currentSystem, int &system, int &index);
bool IsLengthCode(uint8_t code);
bool IsVolumeCode(uint8_t code);
// Whether one engineering system holds both units, and which (the optional system holds
// every volume unit but only the optional length).
bool SystemOfPair(uint8_t lengthCode, uint8_t volumeCode, int &system);
// Millimetres per unit; optionalFactor is P4 (millimetres per optional unit). False for
// a code that is not a length, or the optional unit without a factor above 0.
bool MMPerUnit(uint8_t code, double optionalFactor, double &mm);
// value in unit `from` expressed in unit `to`, in single precision as the device keeps it.
// Lengths convert among themselves; volumes among the volume units, masses among the mass
// units. False when the two units are not of one kind (nothing written to out).
bool Convert(float value, uint8_t from, uint8_t to, double optionalFactorFrom, double optionalFactorTo,
             float &out);
// The length codes of the metric and imperial systems and every volume code, in table order.
QList<uint8_t> MetricAndImperialLengthCodes();
QList<uint8_t> AllVolumeCodes();
// The refusal of a length and a volume of different systems, with both unit texts.
QString MixedSystemsText(const QString &lengthUnit, const QString &volumeUnit);

} // namespace ZR560Units

// Lengths the device takes, in millimetres.
namespace ZR560Limits {
constexpr double kMaxTankHeightMM = 60000;
constexpr double kMaxProbeLengthMM = 27000;
// A limit in millimetres expressed in the length unit code (the optional unit with its
// factor); the limit itself when the unit is unknown.
double InUnit(double mm, uint8_t lengthCode, double optionalFactor);
} // namespace ZR560Limits

// The units a write leaves the device in, worked out from the items marked for upload
// (the unit codes P80 and P81, or P0 with P1 and P2) and the units in force.
struct TZR560TargetUnits {
    uint8_t OldLength = ZR560Units::kMillimetre;
    uint8_t OldVolume = ZR560Units::kCubicMetre;
    uint8_t NewLength = ZR560Units::kMillimetre;
    uint8_t NewVolume = ZR560Units::kCubicMetre;
    int NewSystem = zs_Metric;
    int NewLengthIndex = 0;
    int NewVolumeIndex = 0;
    double OldOptionalFactor = 1; // P4 before the write
    double NewOptionalFactor = 1; // P4 after it
    bool LengthChanges() const { return NewLength != OldLength || (NewLength == ZR560Units::kOptional && OldOptionalFactor != NewOptionalFactor); }
    bool VolumeChanges() const { return NewVolume != OldVolume; }
    bool UnitsWritten = false; // command 53 goes out for the lengths and volumes
};

// False with the reason in why when the marked units are unknown or a length and a volume
// unit of different systems, or when a system change leaves one unit behind.
bool ZR560TargetUnitsOf(const TParameterItems &params, uint8_t currentLength, uint8_t currentVolume,
                        TZR560TargetUnits &units, QString &why);

// The unit a length or volume item's value is in: the new unit when the user gave it (it
// is marked for upload), else the unit it was read in (its unit code), else the unit in
// force before the write.
uint8_t ZR560ValueUnit(const TParameterItems &params, int number, const TZR560TargetUnits &units, bool volume);

// The largest value the 20 mA end may take: in the volume modes the output value of the
// table's last point when that is above the tank height, else the tank height.
float ZR560Max20mAValue(const TParameterItems &params, const TVMTHolder *table);

// The plausibility check of the main settings: 0 when plausible, else the code of the first
// rule broken (1 tank height, 2 probe length, 3 dead zone, 4 detection delay, 6/7 20 mA
// value, 8 4 mA value). Lengths are compared in millimetres, each taken in the unit it is in
// (see ZR560ValueUnit); without units every value counts as millimetres.
uint16_t ZR560CheckParameterValues(const TParameterItems &params, const TVMTHolder *table,
                                   const TZR560TargetUnits *units = nullptr);
QString ZR560WrongParameterValuesText(uint16_t code);

} // namespace orvex
