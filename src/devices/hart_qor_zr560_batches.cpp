// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560's prepared command sequences (read and write the selected settings, the table,
// the echo curve, unit changes, resets, the recording batch) and the plausibility check of
// the main settings that runs before a write.
#include "devices/hart_qor_zr560.h"

#include "devices/echo_curve_info.h"
#include "devices/zr560_rules.h"
#include "hart/meas_block.h"
#include "params/param_holder.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "tables/vmt_holder.h"

#include <algorithm>
#include <initializer_list>

namespace orvex {

namespace {

// Sentinel for "no index": the table and echo-curve steps skip their command when FBatchIndex
// holds it, and the next-index steps return it once the last item has been handled.
constexpr uint8_t kIndexEnd = 255;

QString UnknownUnitText(uint8_t code)
{
    return QStringLiteral("The unit code %1 is not a unit of the ZR560!").arg(code);
}

} // namespace

// --- small helpers ---------------------------------------------------------------------------------

bool THART_QorZR560::AnySelected(std::initializer_list<int> numbers) const
{
    // With no parameter list, nothing counts as selected, so the read batch adds no step that
    // depends on a selection.
    const TParameterItems *p = Params();
    if (!p)
        return false;
    for (int n : numbers)
        if (p->GetPDwlUplCheckedState(n))
            return true;
    return false;
}

bool THART_QorZR560::AnySelectedRange(int first, int last) const
{
    const TParameterItems *p = Params();
    if (!p)
        return false;
    // Every parameter number from first through last is checked, inclusive, so the order of the
    // zp_ constants decides which items a range covers.
    for (int n = first; n <= last; ++n)
        if (p->GetPDwlUplCheckedState(n))
            return true;
    return false;
}

// Both counters go back to 0 so the next batch starts its read/write bookkeeping from the
// beginning; several Prepare methods and the recording start step call this.
void THART_QorZR560::ResetRDWRIndexes()
{
    FLastRDWRIndex = 0;
    FLastTransNum = 0;
}

// The first selected table item from `from` on, kIndexEnd when there is none.
uint8_t THART_QorZR560::NextSelectedVMTItem(int from) const
{
    // A negative `from` is treated as 0. Null or unselected items are passed over. Example: with
    // items 1 and 4 selected, from 0 gives 1, from 2 gives 4, and from 5 gives kIndexEnd.
    for (int i = std::max(from, 0); i < FVMTTable->TableSize(); ++i)
        if (const TVMTItem *item = FVMTTable->Items(i); item && item->Selected())
            return uint8_t(i);
    return kIndexEnd;
}

// The indexed steps over the table and over the echo curve's blocks: where they start (the
// control step's result skipWhenEmpty when there is nothing to read) and the next index.
uint8_t THART_QorZR560::StartTableIndex(uint8_t skipWhenEmpty)
{
    // The table is walked from index 0; the 1 returned here is the control result for "go on", not
    // an index.
    FBatchIndex = 0;
    return FVMTTable->TableSize() < 1 ? skipWhenEmpty : 1;
}

uint8_t THART_QorZR560::NextTableIndex()
{
    const int next = FBatchIndex + 1;
    // Example with a table of 3 points: the read steps use 0, 1 and 2. After 2, next is 3, which
    // is not below 3, so FBatchIndex becomes kIndexEnd and the following step does nothing.
    FBatchIndex = next < FVMTTable->TableSize() ? uint8_t(next) : kIndexEnd;
    return FBatchIndex;
}

uint8_t THART_QorZR560::StartEchoBlocks(uint8_t skipWhenEmpty)
{
    // Echo blocks are numbered from 1, unlike the table. The same skip result is returned when
    // there is no echo-curve object and when it has no blocks.
    FBatchIndex = 1;
    return !FOscilloscopeCORVANEPCField || FOscilloscopeCORVANEPCField->NumberOfBlocks() == 0 ? skipWhenEmpty : 1;
}

uint8_t THART_QorZR560::NextEchoBlock()
{
    const int blocks = FOscilloscopeCORVANEPCField ? FOscilloscopeCORVANEPCField->NumberOfBlocks() : 0;
    // Example with 3 blocks: Trans1 runs with 1, 2 and 3. After 3 the test 3 < 3 fails and the
    // index becomes kIndexEnd, so blocks 1 through NumberOfBlocks are covered inclusively.
    FBatchIndex = FBatchIndex < blocks ? uint8_t(FBatchIndex + 1) : kIndexEnd;
    return FBatchIndex;
}

void THART_QorZR560::SetAskedGain_OscilloscopeFncCORVANEPCField(uint8_t value)
{
    if (FOscilloscopeCORVANEPCField)
        FOscilloscopeCORVANEPCField->SetAskedGainValue(value);
}

bool THART_QorZR560::OscilloscopeFNC_FORCORVANEPC_Trans0()
{
    // Without an echo-curve object the gain is taken as 4, which counts as "not asked". Any asked
    // gain above 3 falls back to the level-pulse gain parameter, clamped to 0..255 (default 0).
    // The recording batch sets 4 on purpose to get this fallback.
    uint8_t gain = FOscilloscopeCORVANEPCField ? FOscilloscopeCORVANEPCField->AskedGainValue() : 4;
    if (gain > 3)
        gain = uint8_t(std::clamp(PIntOr(zp_LevelPulseGain, 0), 0, 255));
    return OscilloscopeFNC_FORCORVANEPC(0, gain);
}

bool THART_QorZR560::OscilloscopeFNC_FORCORVANEPC_Trans1()
{
    // Past the last block this step succeeds without sending, so the batch runner sees no error.
    if (FBatchIndex == kIndexEnd)
        return true;
    return OscilloscopeFNC_FORCORVANEPC(1, FBatchIndex);
}

uint8_t THART_QorZR560::EndOscDataReadBatch()
{
    if (FOscilloscopeCORVANEPCField && Params()) {
        // v starts at 0 and is returned as it stands after PFloat.
        auto f = [this](int n) {
            float v = 0;
            PFloat(n, v);
            return v;
        };
        // Byte fields are truncated toward zero and then clamped. For example 12.9 gives 12, 300.7
        // gives 255 and -2 gives 0.
        auto b = [&f](int n) { return uint8_t(std::clamp(qint64(f(n)), qint64(0), qint64(255))); };
        TPulsesInfo pulses;
        // The pulse fields come from parameters 60 to 71 in order: delay, position, amplitude and
        // ATL start for the reference pulse, then for the flange, then for the level.
        pulses.DelayOfRefPulse = b(60);
        pulses.RefPozInWindow = b(61);
        pulses.RefAmplitude = f(62);
        pulses.NumOfRefATLStart = b(63);
        pulses.FlangeWinNumber = b(64);
        pulses.FlangePozInWin = b(65);
        pulses.FlangeAmplitude = f(66);
        pulses.NumOfFlangeATLStart = b(67);
        pulses.LevelWinNum = b(68);
        pulses.LevelPozInWin = b(69);
        pulses.LevelAmplitude = f(70);
        pulses.NumOfLevATLStart = b(71);
        TOtherParamInfo other;
        other.ThresholdAmplitude_P9 = f(9);
        other.ThresholdDistance_P10 = f(10);
        other.AmplitudeOfLevelPulse_P23 = f(23);
        other.GainOfLevelPulse_P22 = b(22);
        other.OffsetOfMeasure_P45 = f(45);
        other.PeriodOfMeasure_P46 = f(46);
        other.ProbeLength_P7 = f(7);
        other.TankHeight_P5 = f(5);
        FOscilloscopeCORVANEPCField->FinishTransfer(pulses, other);
    } else if (FOscilloscopeCORVANEPCField) {
        // Without a parameter list the transfer is still finished, with default-constructed pulse
        // and parameter info, so the echo curve is never left half-transferred.
        FOscilloscopeCORVANEPCField->FinishTransfer(TPulsesInfo(), TOtherParamInfo());
    }
    // The end step always reports 1, so the batch goes on whether or not there was an echo-curve
    // object.
    return 1;
}

// --- status and start-up information ---------------------------------------------------------------

void THART_QorZR560::AddBatchTo_GetDeviceStatusBatch()
{
    AddBatchItem([this] { return RdPVOutputInfo(); });
    AddBatchItem([this] { return RdAllAdditionalTransmitteStatus(); });
}

void THART_QorZR560::PrepareGetDeviceStatusBatch()
{
    ClearBatchList();
    ResetRDWRIndexes();
    AddBatchTo_GetDeviceStatusBatch();
}

void THART_QorZR560::AddBatchTo_StartInfoBatch()
{
    // Identification types 0 through 5, one step each; the recording batch and the selective read
    // use the same numbering.
    for (uint8_t t = 0; t <= 5; ++t)
        AddBatchItem([this, t] { return RdIdentificationNumbers(t); });
    AddBatchItem([this] { return RdPVSensorInfo(); });
    AddBatchItem([this] { return RdPVOutputInfo(); });
    AddBatchItem([this] { return RdAllAdditionalTransmitteStatus(); });
    AddBatchItem([this] { return RdParam(); });
    for (uint8_t v = 1; v <= 4; ++v)
        AddBatchItem([this, v] { return RdTransmitterVarInfo(v); });
    for (uint8_t pair = 0; pair <= 3; ++pair)
        AddBatchItem([this, pair] { return RdParamPairs(pair); });
    // The start-up read includes the whole table read, with its own index steps, between the
    // parameter pairs and the dynamic variable assignment.
    AddBatchTo_VMTReadBatch();
    AddBatchItem([this] { return RdDynamicVarAssign(); });
    AddBatchItem([this] { return RdNonFloatServiceItems(); });
    // Factory pairs are numbered 2 through 4; the selective read and write map their three pairs
    // onto these numbers by adding 2.
    for (uint8_t pair = 2; pair <= 4; ++pair)
        AddBatchItem([this, pair] { return RdFactoryParamPairs(pair); });
}

void THART_QorZR560::PrepareStartInfoBatch()
{
    ClearBatchList();
    ResetRDWRIndexes();
    AddBatchTo_StartInfoBatch();
}

void THART_QorZR560::AddBatchTo_AllSettingRDBatch()
{
    // The indexes are reset here rather than in PrepareAllSettingRDBatch, because this method is
    // also appended after a unit change.
    ResetRDWRIndexes();
    AddBatchItem([this] { return RdMessage(); });
    AddBatchItem([this] { return RdTagDescDate(); });
    AddBatchTo_StartInfoBatch();
}

void THART_QorZR560::PrepareAllSettingRDBatch()
{
    ClearBatchList();
    AddBatchTo_AllSettingRDBatch();
}

// --- the table -----------------------------------------------------------------------------------------

void THART_QorZR560::AddBatchTo_VMTReadBatch()
{
    AddBatchItem([this] { return RdVTPointNumber(); });
    // The control step starts the walk once RdVTPointNumber has run; an empty table makes it
    // return 2, the skip result for this layout, instead of 1.
    AddBatchItem({}, {}, [this] { return StartTableIndex(2); });
    // The command guard lets the last pass through succeed without sending anything once the index
    // has reached kIndexEnd. The second lambda moves to the next point after each read.
    AddBatchItem([this] { return FBatchIndex == kIndexEnd || RdVTPoint(FBatchIndex); },
                 [this] { return NextTableIndex(); });
}

void THART_QorZR560::PrepareVMTReadBatch()
{
    ClearBatchList();
    AddBatchTo_VMTReadBatch();
}

void THART_QorZR560::AddBatchTo_VMTReadOnlySelectedBatch()
{
    AddBatchItem([this] { return RdVTPointNumber(); });
    AddBatchItem({}, {}, [this]() -> uint8_t {
        // The walk starts at the first selected point. With no point selected the control step
        // returns the same skip result 2 as an empty table.
        FBatchIndex = NextSelectedVMTItem(0);
        return FBatchIndex == kIndexEnd ? 2 : 1;
    });
    AddBatchItem([this] { return FBatchIndex == kIndexEnd || RdVTPoint(FBatchIndex); },
                 [this]() -> uint8_t { return FBatchIndex = NextSelectedVMTItem(FBatchIndex + 1); });
}

void THART_QorZR560::PrepareVMTReadOnlySelectedBatch()
{
    ClearBatchList();
    AddBatchTo_VMTReadOnlySelectedBatch();
}

void THART_QorZR560::AddBatchTo_VMTWriteBatch()
{
    // Points are written before the point count, the reverse of the read order.
    AddBatchItem({}, {}, [this] { return StartTableIndex(2); });
    AddBatchItem([this] { return FBatchIndex == kIndexEnd || WrVTPoint(FBatchIndex); },
                 [this] { return NextTableIndex(); });
    // The count goes out after every point, also when the table is empty and the loop was skipped.
    AddBatchItem([this] { return WrVTPointNumber(); });
}

void THART_QorZR560::PrepareVMTWriteBatch()
{
    ClearBatchList();
    AddBatchTo_VMTWriteBatch();
}

void THART_QorZR560::AddBatchTo_VMTWriteOnlySelectedBatch()
{
    AddBatchItem({}, {}, [this]() -> uint8_t {
        FBatchIndex = NextSelectedVMTItem(0);
        return FBatchIndex == kIndexEnd ? 2 : 1;
    });
    AddBatchItem([this] { return FBatchIndex == kIndexEnd || WrVTPoint(FBatchIndex); },
                 [this]() -> uint8_t { return FBatchIndex = NextSelectedVMTItem(FBatchIndex + 1); });
    AddBatchItem([this] { return WrVTPointNumber(); });
}

void THART_QorZR560::PrepareVMTWriteOnlySelectedBatch()
{
    ClearBatchList();
    AddBatchTo_VMTWriteOnlySelectedBatch();
}

void THART_QorZR560::ClearAllVTItem() { FVMTTable->SetTableSize(0); }

void THART_QorZR560::AddBatchTo_VMTClearBatch()
{
    // The table is emptied at once, while the batch is being built, not when the batch runs. The
    // single step then writes the count, which is 0.
    ClearAllVTItem();
    AddBatchItem([this] { return WrVTPointNumber(); });
}

// --- reading and writing the selected settings -------------------------------------------------------

void THART_QorZR560::AddBatchTo_ParamReadBatch()
{
    ResetRDWRIndexes();
    // Each read below is added once if any item it carries is selected. The pair table and the
    // identification table give the argument of each command by their positions.
    if (AnySelectedRange(zp_OutputMode, zp_ProbeTypeRead))
        AddBatchItem([this] { return RdParam(); });
    // Any unit or system selection brings in all four transmitter-variable reads, since the units
    // are spread over them.
    if (AnySelected({zp_EngineeringSystem, zp_LengthUnit, zp_VolumeUnit, zp_ServiceLengthUnit, zp_ServiceVolumeUnit}))
        for (uint8_t v = 1; v <= 4; ++v)
            AddBatchItem([this, v] { return RdTransmitterVarInfo(v); });
    if (AnySelectedRange(zp_Value4mA, zp_Damping))
        AddBatchItem([this] { return RdPVOutputInfo(); });
    static constexpr int kPairs[4][2] = {{zp_TankHeight, zp_ProbeLength},
                                         {zp_OptionalUnit, zp_OptionalUnitFactor},
                                         {zp_DeadZone, zp_DetectionDelay},
                                         {zp_ThresholdAmplitude, zp_ThresholdDistance}};
    for (uint8_t pair = 0; pair < 4; ++pair)
        if (AnySelected({kPairs[pair][0], kPairs[pair][1]}))
            AddBatchItem([this, pair] { return RdParamPairs(pair); });
    if (AnySelectedRange(zp_RefPulseDelay, zp_LevelLostCount))
        AddBatchItem([this] { return RdInfoOnPulses(); });
    static constexpr int kIdentP[6] = {zp_FrenchCommissionNum, zp_GermanCommissionNum, zp_VersionNumber,
                                       zp_SerialNumber,        zp_NomenclatureNumber,  zp_Checksum};
    for (uint8_t t = 0; t < 6; ++t)
        if (AnySelected({kIdentP[t]}))
            AddBatchItem([this, t] { return RdIdentificationNumbers(t); });
    static constexpr int kFactoryPairs[3][2] = {{zp_OffsetOfMeasure, zp_PeriodOfMeasure},
                                                {zp_ElecCalSpeed, zp_MechCalSpeed},
                                                {zp_Epsilon, zp_ElecOffsetValue}};
    for (uint8_t i = 0; i < 3; ++i)
        if (AnySelected({kFactoryPairs[i][0], kFactoryPairs[i][1]}))
            AddBatchItem([this, pair = uint8_t(i + 2)] { return RdFactoryParamPairs(pair); });
    if (AnySelectedRange(zp_ProbeType, zp_EOffset))
        AddBatchItem([this] { return RdNonFloatServiceItems(); });
    if (AnySelected({zp_VMTOnOff, zp_VMTPointNumber}))
        AddBatchItem([this] { return RdVTPointNumber(); });
    if (AnySelected({zp_LevelPulseGain, zp_LevelPulseAmplitude}))
        AddBatchItem([this] { return GetDynamicMagGains(); });
}

void THART_QorZR560::PrepareParamReadBatch()
{
    ClearBatchList();
    AddBatchTo_ParamReadBatch();
}

// The values of the commands a write sends that the user did not give are in the unit they
// were read in; the device takes them in the unit in force after the write. Every such
// value is converted first (all are checked before any is changed); false, with the reason,
// when one cannot be.
bool THART_QorZR560::ConvertUnchangedForWrite(const TZR560TargetUnits &u, bool tableGoes)
{
    TParameterItems *p = Params();
    // p is dereferenced without a null test. The only caller shown, AddBatchTo_ParamWriteBatch,
    // reaches this only after NeedList() and ZR560TargetUnitsOf(*p, ...).
    auto sel = [p](int n) { return p->GetPDwlUplCheckedState(n); };
    struct Change {
        int number;
        float value;
        uint8_t code;
    };
    // Changes are only collected during the checks and applied afterwards, so a refused conversion
    // leaves every item as it was.
    QList<Change> changes;
    auto take = [&](int n, bool volume) {
        // Selected items are skipped: the user gave them and they are taken to be in the new unit
        // already. Items missing from the list are skipped too.
        if (sel(n))
            return true;
        TParameterItem *item = p->GetItemByPID(n);
        if (!item)
            return true;
        const uint8_t target = volume ? u.NewVolume : u.NewLength;
        // The source unit comes from ZR560ValueUnit; the item's own dimension code is used only
        // for the kind test below.
        const uint8_t from = ZR560ValueUnit(*p, n, u, volume);
        const uint8_t kindOfItem = item->ValueUnitDimCode();
        // A value read as a length cannot go out as a volume, nor the reverse.
        if (volume ? ZR560Units::IsLengthCode(kindOfItem) : ZR560Units::IsVolumeCode(kindOfItem)) {
            FLastBuildError = QStringLiteral("%1 is held in %2 and cannot be sent in %3: give it in the new unit!")
                                  .arg(item->Name(), GetDim(kindOfItem), GetDim(target));
            return false;
        }
        float out = item->Value();
        if (!ZR560Units::Convert(item->Value(), from, target, u.OldOptionalFactor, u.NewOptionalFactor, out)) {
            FLastBuildError = QStringLiteral("%1 cannot be converted from %2 to %3: give it in the new unit!")
                                  .arg(item->Name(), GetDim(from), GetDim(target));
            return false;
        }
        // An entry is added only when the value or the unit code actually changes, so an unchanged
        // unit causes no update.
        if (out != item->Value() || from != target)
            changes.append({n, out, target});
        return true;
    };
    // The third row names zp_ThresholdDistance twice, because only the distance of that pair is a
    // length. take runs twice on it, and both entries carry the same converted value, since
    // nothing is applied until the checks end.
    static constexpr int kLengthPairs[3][2] = {{zp_TankHeight, zp_ProbeLength},
                                               {zp_DeadZone, zp_DetectionDelay},
                                               {zp_ThresholdDistance, zp_ThresholdDistance}};
    for (const auto &pair : kLengthPairs) {
        // The threshold row is sent when its amplitude or its distance is selected, matching write
        // pair 3 of the write batch.
        const bool goes = pair[0] == zp_ThresholdDistance ? (sel(zp_ThresholdAmplitude) || sel(zp_ThresholdDistance))
                                                          : (sel(pair[0]) || sel(pair[1]));
        if (goes && !(take(pair[0], false) && take(pair[1], false)))
            return false;
    }
    if (sel(zp_Value4mA) || sel(zp_Value20mA)) {
        // The range values follow the output mode. In a volume mode they are converted as volumes,
        // otherwise as lengths. A missing mode reads as -1.
        const bool volume = ZR560VolumeOutputMode(PIntOr(zp_OutputMode, -1));
        if (!(take(zp_Value4mA, volume) && take(zp_Value20mA, volume)))
            return false;
    }
    for (const Change &c : changes) {
        TParameterItem *item = p->GetItemByPID(c.number);
        // The update bracket groups the value, the code and the unit text into one change of the
        // item.
        item->BeginUpdate();
        item->SetValue(c.value);
        item->SetValueUnitDimCode(c.code);
        item->SetValueUnitDim(GetDim(c.code));
        item->EndUpdate();
    }
    // The table is kept in the units the device had; it goes out in the new ones. Units of
    // different kinds (a volume table turned into masses) have no factor: the points go
    // out as they stand.
    if (tableGoes && (u.OldLength != u.NewLength || u.OldVolume != u.NewVolume || u.LengthChanges())) {
        FVMTTable->BeginUpdate();
        for (int i = 0; i < FVMTTable->TableSize(); ++i) {
            TVMTItem *item = FVMTTable->Items(i);
            if (!item)
                continue;
            float in = item->InputValue(), out = item->OutputValue();
            // The return of Convert is ignored here. Points are converted with the length and
            // volume unit pairs, and only the length side uses the optional-unit factors.
            ZR560Units::Convert(in, u.OldLength, u.NewLength, u.OldOptionalFactor, u.NewOptionalFactor, in);
            ZR560Units::Convert(out, u.OldVolume, u.NewVolume, 1, 1, out);
            item->BeginUpdate();
            item->SetInputValue(in);
            item->SetOutputValue(out);
            item->SetInputDimStr(GetDim(u.NewLength));
            item->SetOutputDimStr(GetDim(u.NewVolume));
            item->EndUpdate();
        }
        FVMTTable->EndUpdate();
    }
    return true;
}

// What the write batch does to the list before it appends anything: the units the write
// leaves become the system and index items (the unit codes are not sent themselves), the
// damping and range values are taken over.
void THART_QorZR560::ParamWritePreStep(const TZR560TargetUnits &u)
{
    TParameterItems *p = Params();
    if (!p)
        return;
    // These flags are taken before the service units are cleared below, so a service-unit
    // selection still marks the length or volume index as given.
    const bool lengthGiven = p->GetPDwlUplCheckedState(zp_ServiceLengthUnit) || p->GetPDwlUplCheckedState(zp_LengthUnit)
                             || p->GetPDwlUplCheckedState(zp_EngineeringSystem);
    const bool volumeGiven = p->GetPDwlUplCheckedState(zp_ServiceVolumeUnit) || p->GetPDwlUplCheckedState(zp_VolumeUnit)
                             || p->GetPDwlUplCheckedState(zp_EngineeringSystem);
    if (u.UnitsWritten) {
        // A new system moves both indexes: each unit keeps its place in the new row.
        p->SetPValue(zp_EngineeringSystem, float(u.NewSystem));
        p->SetPValue(zp_LengthUnit, float(u.NewLengthIndex));
        p->SetPValue(zp_VolumeUnit, float(u.NewVolumeIndex));
        p->SetPDwlUplCheckedState(zp_EngineeringSystem, true);
        p->SetPDwlUplCheckedState(zp_LengthUnit, lengthGiven);
        p->SetPDwlUplCheckedState(zp_VolumeUnit, volumeGiven);
    }
    // The service unit codes are never sent themselves; their content has just been moved into the
    // system and index items.
    p->SetPDwlUplCheckedState(zp_ServiceLengthUnit, false);
    p->SetPDwlUplCheckedState(zp_ServiceVolumeUnit, false);
    if (p->GetPDwlUplCheckedState(zp_Damping)) {
        float damping = 0;
        PFloat(zp_Damping, damping);
        // The damping value is taken into the holder that WrDampingvalue uses later in the batch.
        SetDamping(damping);
    }
    if (p->GetPDwlUplCheckedState(zp_Value4mA) || p->GetPDwlUplCheckedState(zp_Value20mA)) {
        float lower = 0, upper = 0;
        PFloat(zp_Value4mA, lower);
        PFloat(zp_Value20mA, upper);
        // The current range record is used as the base, so fields other than the bounds and the
        // unit code keep their values.
        THART_RdWrPVRangeValue range = PVRangeValue();
        range.Lower = lower;
        range.Upper = upper;
        const int mode = PIntOr(zp_OutputMode, -1);
        // The level-type output modes from zom_Level through zom_Ullage use the new length unit.
        // Volume modes use the new volume unit. Any other mode leaves the record's unit code
        // unchanged.
        if (mode >= zom_Level && mode <= zom_Ullage)
            range.RangeUnitCode = u.NewLength;
        else if (ZR560VolumeOutputMode(mode))
            range.RangeUnitCode = u.NewVolume;
        SetPVRangeValue(range);
    }
}

bool THART_QorZR560::AddBatchTo_ParamWriteBatch(bool VMT_IsKell)
{
    FLastBuildError.clear();
    // Refused without a list. FLastBuildError was cleared above, so this refusal comes with no
    // text.
    if (!NeedList())
        return false;
    ResetRDWRIndexes();
    TParameterItems *p = Params();
    auto sel = [p](int n) { return p->GetPDwlUplCheckedState(n); };

    // The units the write leaves are worked out before anything is appended: unknown
    // codes and a length and a volume of different systems are refused with nothing added,
    // and the values that go along unchanged are put into the new units.
    TZR560TargetUnits units;
    QString why;
    // The current codes ffUnitsCode_Hossz and ffUnitsCode_Terfogat are the "old" units the target
    // is worked out from.
    if (!ZR560TargetUnitsOf(*p, ffUnitsCode_Hossz, ffUnitsCode_Terfogat, units, why)) {
        FLastBuildError = why;
        return false;
    }
    // VMT_IsKell also says whether the table is converted: the table is only touched when it is
    // written.
    if (!ConvertUnchangedForWrite(units, VMT_IsKell))
        return false;
    // This runs only after both checks succeed, so a refused write never changes the system, index
    // or range items.
    ParamWritePreStep(units);

    if (sel(zp_LengthUnit)) {
        // The code is stored while building, before the command runs, so the two unit writes that
        // follow already use the new length unit.
        ffUnitsCode_Hossz = units.NewLength;
        AddBatchItem([this] { return WrTransmitterVarUnits_Level(); });
        AddBatchItem([this] { return WrTransmitterVarUnits_Distance(); });
    }
    static constexpr int kPairs[4][2] = {{zp_TankHeight, zp_ProbeLength},
                                         {zp_OptionalUnit, zp_OptionalUnitFactor},
                                         {zp_DeadZone, zp_DetectionDelay},
                                         {zp_ThresholdAmplitude, zp_ThresholdDistance}};
    for (uint8_t pair = 0; pair < 4; ++pair)
        if (sel(kPairs[pair][0]) || sel(kPairs[pair][1]))
            AddBatchItem([this, pair] { return WrParamPairs(pair); });
    // WrParam carries the output mode, error mode and error delay together; selecting any one of
    // them sends it.
    if (sel(zp_OutputMode) || sel(zp_ErrorMode) || sel(zp_ErrorDelay))
        AddBatchItem([this] { return WrParam(); });
    if (sel(zp_Value4mA) || sel(zp_Value20mA))
        AddBatchItem([this] { return WrPVRangeValue(); });
    if (sel(zp_VolumeUnit)) {
        ffUnitsCode_Terfogat = units.NewVolume;
        AddBatchItem([this] { return WrTransmitterVarUnits_Volume(); });
        AddBatchItem([this] { return WrTransmitterVarUnits_UllageVolume(); });
    }
    // The table goes after the range and the volume units, so its points go out after the device
    // has taken the new units.
    if (VMT_IsKell)
        AddBatchTo_VMTWriteBatch();
    if (sel(zp_Damping))
        AddBatchItem([this] { return WrDampingvalue(); });
    if (sel(zp_ShortAddress))
        AddBatchItem([this] { return WrPollAddrFromParams(); });
    static constexpr int kIdentP[4] = {zp_FrenchCommissionNum, zp_GermanCommissionNum, zp_NomenclatureNumber,
                                       zp_SerialNumber};
    // Only four identification items are writable. t is the position in this four-entry list and
    // is passed to WrIdentificationNumbers as it stands.
    for (uint8_t t = 0; t < 4; ++t)
        if (sel(kIdentP[t]))
            AddBatchItem([this, t] { return WrIdentificationNumbers(t); });
    static constexpr int kFactoryPairs[3][2] = {{zp_OffsetOfMeasure, zp_PeriodOfMeasure},
                                                {zp_ElecCalSpeed, zp_MechCalSpeed},
                                                {zp_Epsilon, zp_ElecOffsetValue}};
    for (uint8_t i = 0; i < 3; ++i)
        if (sel(kFactoryPairs[i][0]) || sel(kFactoryPairs[i][1]))
            AddBatchItem([this, pair = uint8_t(i + 2)] { return WrFactoryParamPairs(pair); });
    if (sel(zp_ProbeType) || sel(zp_VCOConvValue) || sel(zp_ApplType))
        AddBatchItem([this] { return WrNonFloatServiceItems(); });
    return true;
}

bool THART_QorZR560::PrepareParamWriteBatch()
{
    ClearBatchList();
    // The table is never part of this batch. On refusal the list is cleared again, so the caller
    // always sees either a complete batch or an empty one.
    if (AddBatchTo_ParamWriteBatch(false))
        return true;
    ClearBatchList();
    return false;
}

// --- echo curve, pulses, calibration values, histories ------------------------------------------------

void THART_QorZR560::AddBatchTo_UnitsReadBatch()
{
    AddBatchItem([this] { return RdTransmitterVarInfo_Level(); });
    AddBatchItem([this] { return RdTransmitterVarInfo_Volume(); });
}

void THART_QorZR560::AddBatchTo_EchoCurveScaleReadBatch()
{
    // The speeds are the factory pair of the electronic and mechanical calibration.
    static constexpr uint8_t kSpeedsPair = 3;
    AddBatchItem([this] { return RdTransmitterVarInfo_Level(); });
    AddBatchItem([this] { return RdFactoryParamPairs(kSpeedsPair); });
}

void THART_QorZR560::AddBatchTo_OscDataReadBatch()
{
    // FBatchIndex is set at build time; StartEchoBlocks sets it to 1 again when the batch runs.
    FBatchIndex = 0;
    AddBatchItem([this] { return GetDynamicMagGains(); });
    // Trans0 runs after GetDynamicMagGains, and when no gain was asked it falls back to the
    // level-pulse gain parameter.
    AddBatchItem([this] { return OscilloscopeFNC_FORCORVANEPC_Trans0(); });
    AddBatchItem({}, {}, [this] { return StartEchoBlocks(2); });
    AddBatchItem([this] { return OscilloscopeFNC_FORCORVANEPC_Trans1(); }, [this] { return NextEchoBlock(); });
    // These reads run ahead of the end step, which then gathers its pulse and parameter values
    // from the list.
    AddBatchItem([this] { return RdInfoOnPulses(); });
    AddBatchItem([this] { return RdParamPairs(0); });
    AddBatchItem([this] { return RdParamPairs(3); });
    AddBatchItem([this] { return RdFactoryParamPairs(2); });
    AddBatchItem({}, {}, [this] { return EndOscDataReadBatch(); });
}

void THART_QorZR560::PrepareOscDataReadBatch()
{
    ClearBatchList();
    AddBatchTo_OscDataReadBatch();
}

void THART_QorZR560::AddBatchTo_RdInfoOnPulsesReadBatch()
{
    AddBatchItem([this] { return RdInfoOnPulses(); });
    AddBatchItem([this] { return RdParamPairs(3); });
}

void THART_QorZR560::PrepareRdInfoOnPulsesReadBatch()
{
    ClearBatchList();
    AddBatchTo_RdInfoOnPulsesReadBatch();
}

void THART_QorZR560::AddBatchTo_RdVCOCNAAndVoltagesResultsReadBatch()
{
    // Argument 2 runs before 1; both results are read in this order.
    AddBatchItem([this] { return VCOCalANDVoltageCalc(2); });
    AddBatchItem([this] { return VCOCalANDVoltageCalc(1); });
}

void THART_QorZR560::PrepareRdVCOCNAAndVoltagesReadBatch()
{
    ClearBatchList();
    AddBatchTo_RdVCOCNAAndVoltagesResultsReadBatch();
}

void THART_QorZR560::AddBatchTo_RdStatusHistoryBatch()
{
    AddBatchItem([this] { return RdStatusHistory(); });
    AddBatchItem([this] { return RdMeasureStatusHistory(); });
}

// The measure-status history batch adds the same two reads as the status history batch.
void THART_QorZR560::AddBatchTo_RdMeasureStatusHistoryBatch() { AddBatchTo_RdStatusHistoryBatch(); }

// --- passwords, resets, single writes ----------------------------------------------------------------

void THART_QorZR560::PrepareSetResetPasswordBatch()
{
    ClearBatchList();
    ResetRDWRIndexes();
    // Argument 1 is used here and 0 in PrepareGetPasswordBatch. Each is followed by a PV output
    // read.
    AddBatchItem([this] { return SetResetPassword(1); });
    AddBatchItem([this] { return RdPVOutputInfo(); });
}

void THART_QorZR560::PrepareGetPasswordBatch()
{
    ClearBatchList();
    ResetRDWRIndexes();
    AddBatchItem([this] { return SetResetPassword(0); });
    AddBatchItem([this] { return RdPVOutputInfo(); });
}

bool THART_QorZR560::PrepareResetSelectedParametersBatch(bool aResetCustomerParameter, bool aResetFactoryParameter)
{
    // Nothing asked for leaves an empty list, never the batch that ran before.
    ClearBatchList();
    if (!aResetCustomerParameter && !aResetFactoryParameter)
        return false;
    // When both are asked, the customer reset (0) runs before the factory reset (1).
    if (aResetCustomerParameter)
        AddBatchItem([this] { return ResetCustomerFactoryParam(0); });
    if (aResetFactoryParameter)
        AddBatchItem([this] { return ResetCustomerFactoryParam(1); });
    return true;
}

void THART_QorZR560::PrepareNewOffsetWriteBatch()
{
    ClearBatchList();
    // Factory pair 2 holds the offset and period of measure.
    AddBatchItem([this] { return WrFactoryParamPairs(2); });
}

void THART_QorZR560::PrepareNewMechSpeedWriteBatch()
{
    ClearBatchList();
    AddBatchItem([this] { return WrFactoryParamPairs(3); });
}

void THART_QorZR560::AddBatchTo_SetHibaAram22mABatch()
{
    // The read comes first, so the list holds the device's values when this batch's write step
    // sets the error mode and sends WrParam.
    AddBatchItem([this] { return RdParam(); });
    AddBatchItem([this] { return WrParamP12HibaAram22mA(); });
}

bool THART_QorZR560::WrParamP12HibaAram22mA()
{
    if (TParameterItems *p = Params()) {
        // The error mode is set to 1 and marked checked in the list itself, so the change stays in
        // the list after the write.
        p->SetPValue(zp_ErrorMode, 1.0f);
        p->SetPCheckedState(zp_ErrorMode, true);
    }
    return WrParam();
}

// --- units ---------------------------------------------------------------------------------------------

bool THART_QorZR560::AddBatchTo_NewVolUnitBatch(uint8_t vunit)
{
    uint8_t code = 0;
    // The volume code is looked up from the system currently in the list; a missing system reads
    // as -1. On refusal nothing is appended and the stored volume code is unchanged.
    if (!VolumeUnitCodeFromParams(PIntOr(zp_EngineeringSystem, -1), vunit, code)) {
        FLastBuildError = MixedVolumeUnitText();
        return false;
    }
    // Stored at build time, so both volume writes use the new code.
    ffUnitsCode_Terfogat = code;
    AddBatchItem([this] { return WrTransmitterVarUnits_Volume(); });
    AddBatchItem([this] { return WrTransmitterVarUnits_UllageVolume(); });
    return true;
}

// Takes both new codes into the list and the unit codes; 0 (the batch ends before any
// command 53) unless both codes are units of the device. The values stay unconfirmed
// until the four writes went through (ConfirmUnitChange).
uint8_t THART_QorZR560::UnitChangeControl()
{
    ResetRDWRIndexes();
    int dSystem = 0, dIndex = 0, vSystem = 0, vIndex = 0;
    if (!LengthUnitCodeToParams(FNewDistUnitCode, dSystem, dIndex)) {
        FLastBuildError = UnknownUnitText(FNewDistUnitCode);
        return 0;
    }
    // The length's system dSystem goes in as an input, and vSystem comes back for the comparison
    // below.
    if (!VolumeUnitCodeToParams(FNewVolUnitCode, dSystem, vSystem, vIndex)) {
        FLastBuildError = UnknownUnitText(FNewVolUnitCode);
        return 0;
    }
    // One engineering system holds both units: a metric length with an imperial volume
    // (or the reverse) has no place in the list and is refused.
    if (vSystem != dSystem) {
        FLastBuildError = MixedVolumeUnitText();
        return 0;
    }
    if (TParameterItems *p = Params()) {
        // The system is set twice, from dSystem and from vSystem; the check above makes both the
        // same.
        p->SetPValue(zp_EngineeringSystem, float(dSystem));
        p->SetPValue(zp_LengthUnit, float(dIndex));
        p->SetPValue(zp_ServiceLengthUnit, float(FNewDistUnitCode));
        p->SetPValue(zp_EngineeringSystem, float(vSystem));
        p->SetPValue(zp_VolumeUnit, float(vIndex));
        p->SetPValue(zp_ServiceVolumeUnit, float(FNewVolUnitCode));
    }
    // These are set when the control step runs, before the four unit writes that read them.
    ffUnitsCode_Hossz = FNewDistUnitCode;
    ffUnitsCode_Terfogat = FNewVolUnitCode;
    return 1;
}

uint8_t THART_QorZR560::ConfirmUnitChange()
{
    if (TParameterItems *p = Params())
        for (int n : {zp_EngineeringSystem, zp_LengthUnit, zp_VolumeUnit, zp_ServiceLengthUnit, zp_ServiceVolumeUnit})
            p->SetPChangedOK(n);
    return 1;
}

void THART_QorZR560::AddBatchTo_ChangeVolAndDistUnitBatch(uint8_t aDistUnitCode, uint8_t aVolUnitCode,
                                                           bool aAfterChangeReadAllSettings)
{
    FNewDistUnitCode = aDistUnitCode;
    FNewVolUnitCode = aVolUnitCode;
    // This is decided at build time against the current codes. For example, asking for the length
    // and volume codes already in force adds no read-back of all settings.
    const bool changes = ffUnitsCode_Hossz != aDistUnitCode || ffUnitsCode_Terfogat != aVolUnitCode;
    // A 0 from this control step stops the batch before any unit write, so a refused unit leaves
    // the device unchanged.
    AddBatchItem({}, {}, [this] { return UnitChangeControl(); });
    AddBatchItem([this] { return WrTransmitterVarUnits_Level(); });
    AddBatchItem([this] { return WrTransmitterVarUnits_Distance(); });
    AddBatchItem([this] { return WrTransmitterVarUnits_Volume(); });
    AddBatchItem([this] { return WrTransmitterVarUnits_UllageVolume(); });
    AddBatchItem({}, {}, [this] { return ConfirmUnitChange(); });
    if (aAfterChangeReadAllSettings && changes)
        AddBatchTo_AllSettingRDBatch();
}

// --- the recording batch -------------------------------------------------------------------------------

void THART_QorZR560::PrepareRecordingCMDBatch(uint32_t aRecordingMode, uint32_t aRecordingOptions)
{
    // An unknown mode records nothing: an empty list, never the batch that ran before.
    ClearBatchList();
    ResetRDWRIndexes();
    // Only modes 0 and 1 record anything; the indexes are still reset for the empty list.
    if (aRecordingMode > 1)
        return;
    // 1. start
    AddBatchItem({}, {}, [this]() -> uint8_t {
        ResetRDWRIndexes();
        return 1;
    });
    // 2. the settings
    for (uint8_t t = 0; t <= 5; ++t)
        AddBatchItem([this, t] { return RdIdentificationNumbers(t); });
    AddBatchItem([this] { return RdPVSensorInfo(); });
    AddBatchItem([this] { return RdPVOutputInfo(); });
    AddBatchItem([this] { return RdParam(); });
    for (uint8_t v = 1; v <= 4; ++v)
        AddBatchItem([this, v] { return RdTransmitterVarInfo(v); });
    for (uint8_t pair = 0; pair <= 3; ++pair)
        AddBatchItem([this, pair] { return RdParamPairs(pair); });
    AddBatchItem([this] { return RdDynamicVarAssign(); });
    AddBatchItem([this] { return RdNonFloatServiceItems(); });
    for (uint8_t pair = 2; pair <= 4; ++pair)
        AddBatchItem([this, pair] { return RdFactoryParamPairs(pair); });
    // 3. settings complete
    AddBatchItem({}, {}, [this]() -> uint8_t {
        // Without a parameter table the step does nothing and still returns 1.
        if (FParamTable)
            FParamTable->Parameters().SetValidState(true);
        return 1;
    });
    // The separator's step marks the parameter list as not valid again.
    AddBatchSeparator([this]() -> uint8_t {
        if (FParamTable)
            FParamTable->Parameters().SetValidState(false);
        return 1;
    });
    // 4. the table
    AddBatchItem([this] { return RdVTPointNumber(); });
    // An empty table gives 3 here instead of the 2 used elsewhere; this layout has one more step
    // after the point loop, the one that marks the table valid.
    AddBatchItem({}, {}, [this] { return StartTableIndex(3); });
    AddBatchItem([this] { return FBatchIndex == kIndexEnd || RdVTPoint(FBatchIndex); },
                 [this] { return NextTableIndex(); });
    AddBatchItem({}, {}, [this]() -> uint8_t {
        FVMTTable->SetValidState(true);
        return 1;
    });
    AddBatchSeparator([this]() -> uint8_t {
        FVMTTable->SetValidState(false);
        return 1;
    });
    // 5. the measured values
    AddBatchItem({}, {}, [] { return uint8_t(1); });
    AddBatchItem([this] { return RdCurrentPercentOfRange(); });
    AddBatchItem([this] { return RdCurrAndFourDVar(); });
    AddBatchItem([this] { return RdAllAdditionalTransmitteStatus(); });
    AddBatchItem({}, {}, [] { return uint8_t(1); });
    AddBatchSeparator([this]() -> uint8_t {
        if (THART_GenericMeasBlock *m = THART_Generic::MeasBlock())
            m->SetValidState(false);
        return 1;
    });
    // 6. the echo curve
    if (aRecordingOptions == 1) {
        // A gain of 4 set at build time makes Trans0 use the level-pulse gain parameter.
        SetAskedGain_OscilloscopeFncCORVANEPCField(4);
        AddBatchItem([this] { return GetDynamicMagGains(); });
        AddBatchItem([this] { return OscilloscopeFNC_FORCORVANEPC_Trans0(); });
        // Skip result 3 here against 2 in AddBatchTo_OscDataReadBatch: this layout has only the
        // pulse read between the block loop and the end step, not the three pair reads.
        AddBatchItem({}, {}, [this] { return StartEchoBlocks(3); });
        AddBatchItem([this] { return OscilloscopeFNC_FORCORVANEPC_Trans1(); }, [this] { return NextEchoBlock(); });
        AddBatchItem([this] { return RdInfoOnPulses(); });
        AddBatchItem({}, {}, [this] { return EndOscDataReadBatch(); });
        AddBatchSeparator([this]() -> uint8_t {
            if (FOscilloscopeCORVANEPCField)
                FOscilloscopeCORVANEPCField->SetValidState(false);
            return 1;
        });
    }
}

// --- the setting check ----------------------------------------------------------------------------------

uint16_t THART_QorZR560::CheckParameterValues(const TParameterItems &p, const TVMTHolder *table)
{
    // This form passes no units, unlike the member check below, which passes the units a write
    // would leave.
    return ZR560CheckParameterValues(p, table);
}

QString THART_QorZR560::GetWrongParameterValuesErrorMessagesStr(uint16_t code)
{
    return ZR560WrongParameterValuesText(code);
}

bool THART_QorZR560::CheckParameterValuesIsWrong() const
{
    uint16_t code = 0;
    return CheckParameterValuesIsWrong(code);
}

bool THART_QorZR560::CheckParameterValuesIsWrong(uint16_t &code) const
{
    const TParameterItems *p = Params();
    code = 0;
    if (!p)
        return false;
    // Each length is compared in millimetres, from the unit it is in; units a write could
    // not reach are the batch's refusal, not this check's.
    TZR560TargetUnits units;
    QString why;
    if (!ZR560TargetUnitsOf(*p, ffUnitsCode_Hossz, ffUnitsCode_Terfogat, units, why)) {
        // When the target units cannot be worked out, the check runs with old and new both set to
        // the current codes, so the values are compared as they stand.
        units = TZR560TargetUnits();
        units.OldLength = units.NewLength = ffUnitsCode_Hossz;
        units.OldVolume = units.NewVolume = ffUnitsCode_Terfogat;
    }
    code = ZR560CheckParameterValues(*p, FVMTTable.get(), &units);
    return code != 0;
}

bool THART_QorZR560::CheckParameterValuesIsWrong(QString &message) const
{
    uint16_t code = 0;
    return CheckParameterValuesIsWrong(code, message);
}

bool THART_QorZR560::CheckParameterValuesIsWrong(uint16_t &code, QString &message) const
{
    const bool wrong = CheckParameterValuesIsWrong(code);
    // The message is built for every code, including 0 when nothing is wrong.
    message = GetWrongParameterValuesErrorMessagesStr(code);
    return wrong;
}

} // namespace orvex
