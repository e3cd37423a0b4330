// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/zr560_rules.h"

#include "hart/hart_units.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "tables/vmt_holder.h"

#include <cmath>

namespace orvex {

// True only for modes 3 (volume) and 4 (ullage volume); any other value, including -1 when P11
// could not be read, counts as a level mode.
bool ZR560VolumeOutputMode(int mode) { return mode == zom_Volume || mode == zom_UllageVolume; }

// Ten parameters answer true; every other number, including the unit indexes P1 and P2, may keep a
// fraction.
bool ZR560WholeNumberParam(int number)
{
    switch (number) {
    case zp_EngineeringSystem:
    case zp_OutputMode:
    case zp_ErrorMode:
    case zp_ErrorDelay:
    case zp_ShortAddress:
    case zp_LevelPulseGain:
    case zp_ProbeType:
    case zp_VCOConvValue:
    case zp_ApplType:
    case zp_SerialNumber: return true;
    default: return false;
    }
}

namespace ZR560Units {

namespace {

// Rows are indexed by engineering system (metric, imperial, optional) and columns by the index in
// P1; 0 fills a place no unit takes, so imperial has only inch and ft, and the optional row
// repeats 240 so any index gives it.
constexpr uint8_t kLengthRows[3][kLengthIndexes] = {{45, 48, 49}, {47, 44, 0}, {240, 240, 240}};
// Volume codes per system by the index in P2; the optional row holds the metric row's five codes
// followed by the imperial row's five, so it accepts every volume unit.
constexpr uint8_t kVolumeRows[3][kVolumeIndexes] = {
    {43, 41, 19, 61, 62, 0, 0, 0, 0, 0},
    {112, 40, 46, 130, 65, 41, 0, 0, 0, 0},
    {43, 41, 19, 61, 62, 112, 40, 46, 130, 65},
};

// What a unit measures, for the conversions: units of one kind convert into each other.
enum Kind { k_None, k_Length, k_Volume, k_Mass };

// One entry per convertible unit; a code in the rows above without an entry here has no factor, so
// MMPerUnit and Convert return false for it.
struct UnitFactor {
    uint8_t code;
    Kind kind;
    double factor; // millimetres, cubic metres or kilograms per unit
};

// The optional unit's factor is P4; it is not in this table.
constexpr UnitFactor kFactors[] = {
    {44, k_Length, 304.8},           // ft
    {45, k_Length, 1000.0},          // m
    {47, k_Length, 25.4},            // inch
    {48, k_Length, 10.0},            // cm
    {49, k_Length, 1.0},             // mm
    {43, k_Volume, 1.0},             // cubic metre
    {41, k_Volume, 0.001},           // litre
    {40, k_Volume, 0.003785411784},  // US gallon
    {46, k_Volume, 0.158987294928},  // barrel (42 US gallons)
    {112, k_Volume, 0.028316846592}, // cubic foot
    {61, k_Mass, 1.0},               // kilogram
    {62, k_Mass, 1000.0},            // metric ton
    {65, k_Mass, 1016.0469088},      // long ton
};

// Linear search over the thirteen entries; nullptr for a code not listed.
const UnitFactor *factorOf(uint8_t code)
{
    for (const UnitFactor &f : kFactors)
        if (f.code == code)
            return &f;
    return nullptr;
}

// Resolves a code to its factor and kind; the optional unit is always a length whose factor comes
// from P4 rather than the table.
bool factorAndKind(uint8_t code, double optionalFactor, double &factor, Kind &kind)
{
    if (code == kOptional) {
        // Written as a negated comparison so that NaN fails too, along with 0, negatives and
        // infinity.
        if (!(optionalFactor > 0) || !std::isfinite(optionalFactor))
            return false;
        factor = optionalFactor;
        kind = k_Length;
        return true;
    }
    const UnitFactor *f = factorOf(code);
    if (!f)
        return false;
    factor = f->factor;
    kind = f->kind;
    return true;
}

} // namespace

bool LengthCodeFromParams(int system, int index, uint8_t &code)
{
    // Any system outside 0 to 2 fails before the rows are indexed, which keeps the array access in
    // bounds.
    if (system < zs_Metric || system > zs_Optional)
        return false;
    if (system == zs_Optional) {
        code = kOptional;
        return true;
    }
    // Index 2 of the imperial row is 0, so metric takes three length indexes and imperial two.
    if (index < 0 || index >= kLengthIndexes || kLengthRows[system][index] == 0)
        return false;
    code = kLengthRows[system][index];
    return true;
}

bool VolumeCodeFromParams(int system, int index, uint8_t &code)
{
    if (system < zs_Metric || system > zs_Optional || index < 0 || index >= kVolumeIndexes
        || kVolumeRows[system][index] == 0)
        return false;
    code = kVolumeRows[system][index];
    return true;
}

bool LengthCodeToParams(uint8_t code, int &system, int &index)
{
    // 0 marks the empty places of the rows, never a unit.
    if (code == 0)
        return false;
    // The first match wins; each nonzero code appears once in the rows, so the result is unique.
    for (int s = zs_Metric; s <= zs_Optional; ++s)
        for (int i = 0; i < kLengthIndexes; ++i)
            if (kLengthRows[s][i] == code) {
                system = s;
                index = i;
                return true;
            }
    return false;
}

bool VolumeCodeToParams(uint8_t code, int currentSystem, int &system, int &index)
{
    if (code == 0)
        return false;
    // Litres stand in both rows of the imperial system's neighbours: imperial only while
    // the device is imperial.
    if (code == 41 && currentSystem == zs_Imperial) {
        system = zs_Imperial;
        index = 5;
        return true;
    }
    // The optional row is not searched: every code in it also sits in the metric or imperial row,
    // so the result is always system 0 or 1.
    for (int s = zs_Metric; s <= zs_Imperial; ++s)
        for (int i = 0; i < kVolumeIndexes; ++i)
            if (kVolumeRows[s][i] == code && !(s == zs_Imperial && code == 41)) {
                system = s;
                index = i;
                return true;
            }
    return false;
}

bool IsLengthCode(uint8_t code)
{
    int s = 0, i = 0;
    return LengthCodeToParams(code, s, i);
}

bool IsVolumeCode(uint8_t code)
{
    int s = 0, i = 0;
    // Judged with metric as the current system; only the true/false answer is used, so where litre
    // resolves does not matter.
    return VolumeCodeToParams(code, zs_Metric, s, i);
}

// The length's own system picks the row: ft (44) with cubic metre (43) fails, because 43 is not in
// the imperial row, while 240 with any volume code succeeds as system 2.
bool SystemOfPair(uint8_t lengthCode, uint8_t volumeCode, int &system)
{
    int ls = 0, li = 0;
    if (!LengthCodeToParams(lengthCode, ls, li))
        return false;
    for (int i = 0; i < kVolumeIndexes; ++i)
        if (kVolumeRows[ls][i] == volumeCode && volumeCode != 0) {
            system = ls;
            return true;
        }
    return false;
}

bool MMPerUnit(uint8_t code, double optionalFactor, double &mm)
{
    Kind kind = k_None;
    double f = 0;
    if (!factorAndKind(code, optionalFactor, f, kind) || kind != k_Length)
        return false;
    mm = f;
    return true;
}

bool Convert(float value, uint8_t from, uint8_t to, double optionalFactorFrom, double optionalFactorTo, float &out)
{
    // Same code needs no arithmetic, except the optional unit, whose meaning changes when its P4
    // factor does.
    if (from == to && (from != kOptional || optionalFactorFrom == optionalFactorTo)) {
        out = value;
        return true;
    }
    double ff = 0, ft = 0;
    Kind kf = k_None, kt = k_None;
    if (!factorAndKind(from, optionalFactorFrom, ff, kf) || !factorAndKind(to, optionalFactorTo, ft, kt) || kf != kt)
        return false;
    // Scales through the kind's base unit in double precision, then rounds once: 2 ft to mm is 2 *
    // 304.8 / 1 = 609.6, and 1000 litres to cubic metres is 1000 * 0.001 / 1.0 = 1.
    out = float(double(value) * ff / ft);
    return true;
}

// Gives 45, 48, 49, 47, 44; the optional length 240 and the empty places are left out.
QList<uint8_t> MetricAndImperialLengthCodes()
{
    QList<uint8_t> codes;
    for (int s = zs_Metric; s <= zs_Imperial; ++s)
        for (uint8_t c : kLengthRows[s])
            if (c != 0)
                codes << c;
    return codes;
}

QList<uint8_t> AllVolumeCodes()
{
    QList<uint8_t> codes;
    // The optional row has no empty places, so its ten codes are copied as they are.
    for (uint8_t c : kVolumeRows[zs_Optional])
        codes << c;
    return codes;
}

QString MixedSystemsText(const QString &lengthUnit, const QString &volumeUnit)
{
    return QStringLiteral("The length unit %1 and the volume unit %2 belong to different engineering systems!\r\n"
                          "Choose a length and a volume unit of one system (metric, imperial, or the optional unit "
                          "with any volume unit).")
        .arg(lengthUnit, volumeUnit);
}

} // namespace ZR560Units

namespace ZR560Limits {

double InUnit(double mm, uint8_t lengthCode, double optionalFactor)
{
    // 27000 mm in ft gives 27000 / 304.8, about 88.58; an unknown unit or bad optional factor
    // leaves the value in millimetres.
    double per = 1;
    if (!ZR560Units::MMPerUnit(lengthCode, optionalFactor, per))
        return mm;
    return mm / per;
}

} // namespace ZR560Limits

namespace {

// An item marked for download/upload counts as one the user gave for this write.
bool marked(const TParameterItems &p, int n) { return p.GetPDwlUplCheckedState(n); }

// False when the item is missing or holds no integer; callers start from -1 so that a missing
// setting fails the system and index lookups.
bool intOf(const TParameterItems &p, int n, qint64 &v)
{
    const TParameterItem *item = p.GetItemByPID(n);
    return item && item->GetIntegerValue(v);
}

double floatOf(const TParameterItems &p, int n)
{
    float v = 0;
    p.GetPValue(n, v);
    return double(v);
}

QString dim(uint8_t code) { return HARTGetDim(code); }

} // namespace

bool ZR560TargetUnitsOf(const TParameterItems &p, uint8_t currentLength, uint8_t currentVolume,
                        TZR560TargetUnits &u, QString &why)
{
    // Both units start as those in force, so a unit the items do not give stays unchanged.
    u = TZR560TargetUnits();
    u.OldLength = u.NewLength = currentLength;
    u.OldVolume = u.NewVolume = currentVolume;
    const TParameterItem *factor = p.GetItemByPID(zp_OptionalUnitFactor);
    if (factor) {
        u.NewOptionalFactor = double(factor->Value());
        // When P4 is marked the factor before the write is its last confirmed value; otherwise old
        // and new are the same.
        u.OldOptionalFactor = marked(p, zp_OptionalUnitFactor) ? double(factor->LastOkValue()) : u.NewOptionalFactor;
    }
    qint64 system = -1, lengthIndex = -1, volumeIndex = -1;
    intOf(p, zp_EngineeringSystem, system);
    intOf(p, zp_LengthUnit, lengthIndex);
    intOf(p, zp_VolumeUnit, volumeIndex);
    // The service codes P80/P81 take precedence over P0 with P1/P2, and marking P0 alone counts as
    // giving both units, so a system change re-derives both.
    const bool byCodeL = marked(p, zp_ServiceLengthUnit), byCodeV = marked(p, zp_ServiceVolumeUnit);
    const bool systemGiven = marked(p, zp_EngineeringSystem);
    const bool lengthGiven = byCodeL || marked(p, zp_LengthUnit) || systemGiven;
    const bool volumeGiven = byCodeV || marked(p, zp_VolumeUnit) || systemGiven;

    // The length unit first: a code names it outright, else the system with the index.
    if (byCodeL) {
        qint64 code = -1;
        // The range check comes before the narrowing cast, so 300 is refused rather than read as
        // 44.
        if (!intOf(p, zp_ServiceLengthUnit, code) || code < 0 || code > 255 || !ZR560Units::IsLengthCode(uint8_t(code))) {
            why = QStringLiteral("The unit code %1 is not a length unit of the ZR560!").arg(code);
            return false;
        }
        u.NewLength = uint8_t(code);
    } else if (lengthGiven) {
        uint8_t code = 0;
        if (!ZR560Units::LengthCodeFromParams(int(system), int(lengthIndex), code)) {
            why = QStringLiteral("The selected length unit does not belong to the selected engineering system!\r\n"
                                 "Please select the length unit again!");
            return false;
        }
        u.NewLength = code;
    }
    if (byCodeV) {
        qint64 code = -1;
        if (!intOf(p, zp_ServiceVolumeUnit, code) || code < 0 || code > 255 || !ZR560Units::IsVolumeCode(uint8_t(code))) {
            why = QStringLiteral("The unit code %1 is not a volume unit of the ZR560!").arg(code);
            return false;
        }
        u.NewVolume = uint8_t(code);
    } else if (volumeGiven) {
        uint8_t code = 0;
        if (!ZR560Units::VolumeCodeFromParams(int(system), int(volumeIndex), code)) {
            why = QStringLiteral("The selected volume unit does not belong to the selected engineering system!\r\n"
                                 "Please select the volume unit again!");
            return false;
        }
        u.NewVolume = code;
    }
    // Both units live in one system (P0): a pair no system holds is refused, never turned
    // into other units.
    int newSystem = int(system);
    u.UnitsWritten = lengthGiven || volumeGiven;
    // Nothing unit-related was marked: the indexes are passed on as read (possibly -1) and no unit
    // command is needed.
    if (!u.UnitsWritten) {
        u.NewSystem = newSystem;
        u.NewLengthIndex = int(lengthIndex);
        u.NewVolumeIndex = int(volumeIndex);
        return true;
    }
    if (!ZR560Units::SystemOfPair(u.NewLength, u.NewVolume, newSystem)) {
        // Only one unit given: the message adds which unit in force blocks it, e.g. a new ft
        // length against a cubic metre volume.
        if (lengthGiven != volumeGiven)
            why = ZR560Units::MixedSystemsText(dim(u.NewLength), dim(u.NewVolume))
                  + QStringLiteral("\r\nThe %1 unit in force does not fit the new %2 unit: give both.")
                        .arg(lengthGiven ? QStringLiteral("volume") : QStringLiteral("length"),
                             lengthGiven ? QStringLiteral("length") : QStringLiteral("volume"));
        else
            why = ZR560Units::MixedSystemsText(dim(u.NewLength), dim(u.NewVolume));
        return false;
    }
    // The optional system holds the metric volumes too: a metric length keeps P0 at 0.
    u.NewSystem = newSystem;
    int s = 0, index = 0;
    // Always succeeds here because SystemOfPair already resolved the length; for 240 this gives
    // system 2, index 0.
    ZR560Units::LengthCodeToParams(u.NewLength, s, index);
    u.NewLengthIndex = index;
    // Search the new system's row for the volume; 0 remains only if no index matches.
    u.NewVolumeIndex = 0;
    for (int i = 0; i < ZR560Units::kVolumeIndexes; ++i) {
        uint8_t code = 0;
        if (ZR560Units::VolumeCodeFromParams(newSystem, i, code) && code == u.NewVolume) {
            u.NewVolumeIndex = i;
            break;
        }
    }
    return true;
}

uint8_t ZR560ValueUnit(const TParameterItems &p, int number, const TZR560TargetUnits &u, bool volume)
{
    // Precedence is given unit, then the unit the value was read in, then the unit in force; a
    // read code of the wrong kind is ignored.
    if (marked(p, number))
        return volume ? u.NewVolume : u.NewLength;
    if (const TParameterItem *item = p.GetItemByPID(number)) {
        const uint8_t code = item->ValueUnitDimCode();
        if (volume ? ZR560Units::IsVolumeCode(code) : ZR560Units::IsLengthCode(code))
            return code;
    }
    return volume ? u.OldVolume : u.OldLength;
}

float ZR560Max20mAValue(const TParameterItems &p, const TVMTHolder *table)
{
    const float tank = float(floatOf(p, zp_TankHeight));
    qint64 mode = -1;
    intOf(p, zp_OutputMode, mode);
    // The comparison takes both values as they stand, without unit conversion.
    if (ZR560VolumeOutputMode(int(mode)) && table && table->GetLastItem()) {
        const float last = table->GetLastItem()->OutputValue();
        return last > tank ? last : tank;
    }
    return tank;
}

uint16_t ZR560CheckParameterValues(const TParameterItems &p, const TVMTHolder *table, const TZR560TargetUnits *units)
{
    // Without units every value stays in its raw number, since per is forced to 1.
    const TZR560TargetUnits plain;
    const TZR560TargetUnits &u = units ? *units : plain;
    // Each length in millimetres, from the unit it is in.
    auto mm = [&](int n) {
        const uint8_t code = ZR560ValueUnit(p, n, u, false);
        // A value in the new length unit that the user marked uses the new P4 factor; anything
        // else was entered under the old factor.
        const double factor = code == u.NewLength && marked(p, n) ? u.NewOptionalFactor : u.OldOptionalFactor;
        double per = 1;
        if (!units || !ZR560Units::MMPerUnit(code, factor, per))
            per = 1;
        return floatOf(p, n) * per;
    };
    auto in = [](double x, double lo, double hi) { return x >= lo && x <= hi; };
    // Values of one unit are scaled by one factor, which keeps their order exactly.
    auto le = [](double a, double b) { return a <= b; };
    const double tank = mm(zp_TankHeight), dead = mm(zp_DeadZone), probe = mm(zp_ProbeLength),
                 delay = mm(zp_DetectionDelay);
    // The checks run in a fixed order and return at the first failure, so a bad tank height hides
    // every later problem; NaN fails each range test.
    if (!in(tank, 0, ZR560Limits::kMaxTankHeightMM))
        return 1;
    if (!in(probe, 0, ZR560Limits::kMaxProbeLengthMM))
        return 2;
    if (!(dead >= 0 && le(dead, probe)))
        return 3;
    if (!(delay >= 0 && le(delay, dead)))
        return 4;
    qint64 mode = -1;
    intOf(p, zp_OutputMode, mode);
    const TVMTItem *last = table ? table->GetLastItem() : nullptr;
    double v4 = 0, v20 = 0;
    if (ZR560VolumeOutputMode(int(mode)) && last) {
        // Volumes against the table's last output, in the table's (the device's) unit.
        auto vol = [&](int n) {
            float out = float(floatOf(p, n));
            // Volumes are brought into the device's volume unit; Convert writes nothing on
            // failure, so a value of another kind is compared as it is.
            ZR560Units::Convert(out, ZR560ValueUnit(p, n, u, true), u.OldVolume, 1, 1, out);
            return double(out);
        };
        v4 = vol(zp_Value4mA);
        v20 = vol(zp_Value20mA);
        if (!(le(v4, v20) && le(v20, double(last->OutputValue()))))
            return 6;
    } else {
        v4 = mm(zp_Value4mA);
        v20 = mm(zp_Value20mA);
        if (!(le(v4, v20) && le(v20, tank)))
            return 7;
    }
    // Both branches already required v4 <= v20, so code 8 results here only from a negative 4 mA
    // value.
    if (!(v4 >= 0 && le(v4, v20)))
        return 8;
    return 0;
}

QString ZR560WrongParameterValuesText(uint16_t code)
{
    QString text;
    switch (code) {
    // 0 yields an empty text and an unknown code yields a text without the closing request; every
    // other text gets it on a new line.
    case 0: return QString();
    case 1: text = QStringLiteral("The given height of the tank is not correct!"); break;
    case 2: text = QStringLiteral("The specified probe length is not correct!"); break;
    case 3: text = QStringLiteral("The specified dead zone is not correct!"); break;
    case 4: text = QStringLiteral("The specified detection delay is not correct!"); break;
    case 5: text = QStringLiteral("The specified threshold distance is not correct!"); break;
    case 6:
    case 7: text = QStringLiteral("The assignment value of 20mA is not correct!"); break;
    case 8: text = QStringLiteral("The assignment value of 4mA is not correct!"); break;
    default: return QStringLiteral("Unknown error...");
    }
    return text + QStringLiteral("\r\n") + QStringLiteral("Please check the value!");
}

} // namespace orvex
