// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560's prepared command sequences (read and write the selected settings, the table,
// the echo curve, unit changes, resets, the recording batch) and the plausibility check of
// the main settings that runs before a write.
#include "devices/hart_qor_zr560.h"

#include "devices/echo_curve_info.h"
#include "hart/meas_block.h"
#include "params/param_holder.h"
#include "params/param_items.h"
#include "tables/vmt_holder.h"

#include <algorithm>
#include <initializer_list>

namespace orvex {

namespace {

constexpr uint8_t kIndexEnd = 255;

QString UnknownUnitText(uint8_t code)
{
    return QStringLiteral("The unit code %1 is not a unit of the ZR560!").arg(code);
}

} // namespace

// --- small helpers ---------------------------------------------------------------------------------

bool THART_QorZR560::AnySelected(std::initializer_list<int> numbers) const
{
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
    for (int n = first; n <= last; ++n)
        if (p->GetPDwlUplCheckedState(n))
            return true;
    return false;
}

void THART_QorZR560::ResetRDWRIndexes()
{
    FLastRDWRIndex = 0;
    FLastTransNum = 0;
}

// The first selected table item from `from` on, kIndexEnd when there is none.
uint8_t THART_QorZR560::NextSelectedVMTItem(int from) const
{
    for (int i = std::max(from, 0); i < FVMTTable->TableSize(); ++i)
        if (const TVMTItem *item = FVMTTable->Items(i); item && item->Selected())
            return uint8_t(i);
    return kIndexEnd;
}

// The indexed steps over the table and over the echo curve's blocks: where they start (the
// control step's result skipWhenEmpty when there is nothing to read) and the next index.
uint8_t THART_QorZR560::StartTableIndex(uint8_t skipWhenEmpty)
{
    FBatchIndex = 0;
    return FVMTTable->TableSize() < 1 ? skipWhenEmpty : 1;
}

uint8_t THART_QorZR560::NextTableIndex()
{
    const int next = FBatchIndex + 1;
    FBatchIndex = next < FVMTTable->TableSize() ? uint8_t(next) : kIndexEnd;
    return FBatchIndex;
}

uint8_t THART_QorZR560::StartEchoBlocks(uint8_t skipWhenEmpty)
{
    FBatchIndex = 1;
    return !FOscilloscopeCORVANEPCField || FOscilloscopeCORVANEPCField->NumberOfBlocks() == 0 ? skipWhenEmpty : 1;
}

uint8_t THART_QorZR560::NextEchoBlock()
{
    const int blocks = FOscilloscopeCORVANEPCField ? FOscilloscopeCORVANEPCField->NumberOfBlocks() : 0;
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
    uint8_t gain = FOscilloscopeCORVANEPCField ? FOscilloscopeCORVANEPCField->AskedGainValue() : 4;
    if (gain > 3)
        gain = uint8_t(std::clamp(PIntOr(22, 0), 0, 255));
    return OscilloscopeFNC_FORCORVANEPC(0, gain);
}

bool THART_QorZR560::OscilloscopeFNC_FORCORVANEPC_Trans1()
{
    if (FBatchIndex == kIndexEnd)
        return true;
    return OscilloscopeFNC_FORCORVANEPC(1, FBatchIndex);
}

uint8_t THART_QorZR560::EndOscDataReadBatch()
{
    if (FOscilloscopeCORVANEPCField && Params()) {
        auto f = [this](int n) {
            float v = 0;
            PFloat(n, v);
            return v;
        };
        auto b = [&f](int n) { return uint8_t(std::clamp(qint64(f(n)), qint64(0), qint64(255))); };
        TPulsesInfo pulses;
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
        FOscilloscopeCORVANEPCField->FinishTransfer(TPulsesInfo(), TOtherParamInfo());
    }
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
    AddBatchTo_VMTReadBatch();
    AddBatchItem([this] { return RdDynamicVarAssign(); });
    AddBatchItem([this] { return RdNonFloatServiceItems(); });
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
    AddBatchItem({}, {}, [this] { return StartTableIndex(2); });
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
    AddBatchItem({}, {}, [this] { return StartTableIndex(2); });
    AddBatchItem([this] { return FBatchIndex == kIndexEnd || WrVTPoint(FBatchIndex); },
                 [this] { return NextTableIndex(); });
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
    ClearAllVTItem();
    AddBatchItem([this] { return WrVTPointNumber(); });
}

// --- reading and writing the selected settings -------------------------------------------------------

void THART_QorZR560::AddBatchTo_ParamReadBatch()
{
    ResetRDWRIndexes();
    if (AnySelectedRange(11, 15))
        AddBatchItem([this] { return RdParam(); });
    if (AnySelected({0, 1, 2, 80, 81}))
        for (uint8_t v = 1; v <= 4; ++v)
            AddBatchItem([this, v] { return RdTransmitterVarInfo(v); });
    if (AnySelectedRange(16, 18))
        AddBatchItem([this] { return RdPVOutputInfo(); });
    static constexpr int kPairs[4][2] = {{5, 7}, {3, 4}, {6, 8}, {9, 10}};
    for (uint8_t pair = 0; pair < 4; ++pair)
        if (AnySelected({kPairs[pair][0], kPairs[pair][1]}))
            AddBatchItem([this, pair] { return RdParamPairs(pair); });
    if (AnySelectedRange(60, 71))
        AddBatchItem([this] { return RdInfoOnPulses(); });
    static constexpr int kIdentP[6] = {75, 76, 77, 72, 73, 74};
    for (uint8_t t = 0; t < 6; ++t)
        if (AnySelected({kIdentP[t]}))
            AddBatchItem([this, t] { return RdIdentificationNumbers(t); });
    static constexpr int kFactoryPairs[3][2] = {{45, 46}, {47, 48}, {49, 50}};
    for (uint8_t i = 0; i < 3; ++i)
        if (AnySelected({kFactoryPairs[i][0], kFactoryPairs[i][1]}))
            AddBatchItem([this, pair = uint8_t(i + 2)] { return RdFactoryParamPairs(pair); });
    if (AnySelectedRange(40, 44))
        AddBatchItem([this] { return RdNonFloatServiceItems(); });
    if (AnySelected({20, 21}))
        AddBatchItem([this] { return RdVTPointNumber(); });
    if (AnySelected({22, 23}))
        AddBatchItem([this] { return GetDynamicMagGains(); });
}

void THART_QorZR560::PrepareParamReadBatch()
{
    ClearBatchList();
    AddBatchTo_ParamReadBatch();
}

// What the write batch does to the list before it appends anything: service unit codes
// become the system and index items, the damping and range values are taken over.
void THART_QorZR560::ParamWritePreStep()
{
    TParameterItems *p = Params();
    if (!p)
        return;
    if (p->GetPDwlUplCheckedState(80)) {
        int system = 0, index = 0;
        if (LengthUnitCodeToParams(uint8_t(std::clamp(PIntOr(80, -1), -1, 255)), system, index) &&
            PIntOr(80, -1) >= 0 && PIntOr(80, -1) <= 255) {
            p->SetPValue(0, float(system));
            p->SetPValue(1, float(index));
            p->SetPDwlUplCheckedState(0, true);
            p->SetPDwlUplCheckedState(1, true);
        }
        p->SetPDwlUplCheckedState(80, false);
    }
    if (p->GetPDwlUplCheckedState(81)) {
        int system = 0, index = 0;
        const int code = PIntOr(81, -1);
        if (code >= 0 && code <= 255 && VolumeUnitCodeToParams(uint8_t(code), PIntOr(0, 0), system, index)) {
            p->SetPValue(0, float(system));
            p->SetPValue(2, float(index));
            p->SetPDwlUplCheckedState(0, true);
            p->SetPDwlUplCheckedState(2, true);
        }
        p->SetPDwlUplCheckedState(81, false);
    }
    if (p->GetPDwlUplCheckedState(18)) {
        float damping = 0;
        PFloat(18, damping);
        SetDamping(damping);
    }
    if (p->GetPDwlUplCheckedState(16) || p->GetPDwlUplCheckedState(17)) {
        float lower = 0, upper = 0;
        PFloat(16, lower);
        PFloat(17, upper);
        THART_RdWrPVRangeValue range = PVRangeValue();
        range.Lower = lower;
        range.Upper = upper;
        const int mode = PIntOr(11, -1);
        uint8_t code = range.RangeUnitCode;
        if (mode >= 0 && mode <= 2)
            LengthUnitCodeFromParams(PIntOr(0, -1), PIntOr(1, -1), code);
        else if (mode == 3 || mode == 4)
            VolumeUnitCodeFromParams(PIntOr(0, -1), PIntOr(2, -1), code);
        range.RangeUnitCode = code;
        SetPVRangeValue(range);
    }
}

bool THART_QorZR560::AddBatchTo_ParamWriteBatch(bool VMT_IsKell)
{
    FLastBuildError.clear();
    if (!NeedList())
        return false;
    ResetRDWRIndexes();
    ParamWritePreStep();
    TParameterItems *p = Params();
    auto sel = [p](int n) { return p->GetPDwlUplCheckedState(n); };

    // The unit codes are taken before anything is appended: a selection the unit tables do
    // not hold (metric and imperial mixed) is refused with nothing added.
    uint8_t lengthCode = ffUnitsCode_Hossz, volumeCode = ffUnitsCode_Terfogat;
    if (sel(1) && !SelectedLengthUnitCode(lengthCode))
        return false;
    if (sel(2) && !SelectedVolumeUnitCode(volumeCode))
        return false;

    if (sel(1)) {
        ffUnitsCode_Hossz = lengthCode;
        AddBatchItem([this] { return WrTransmitterVarUnits_Level(); });
        AddBatchItem([this] { return WrTransmitterVarUnits_Distance(); });
    }
    static constexpr int kPairs[4][2] = {{5, 7}, {3, 4}, {6, 8}, {9, 10}};
    for (uint8_t pair = 0; pair < 4; ++pair)
        if (sel(kPairs[pair][0]) || sel(kPairs[pair][1]))
            AddBatchItem([this, pair] { return WrParamPairs(pair); });
    if (sel(11) || sel(12) || sel(13))
        AddBatchItem([this] { return WrParam(); });
    if (sel(16) || sel(17))
        AddBatchItem([this] { return WrPVRangeValue(); });
    if (sel(2)) {
        ffUnitsCode_Terfogat = volumeCode;
        AddBatchItem([this] { return WrTransmitterVarUnits_Volume(); });
        AddBatchItem([this] { return WrTransmitterVarUnits_UllageVolume(); });
    }
    if (VMT_IsKell)
        AddBatchTo_VMTWriteBatch();
    if (sel(18))
        AddBatchItem([this] { return WrDampingvalue(); });
    if (sel(19))
        AddBatchItem([this] { return WrPollAddrFromParams(); });
    static constexpr int kIdentP[4] = {75, 76, 73, 72};
    for (uint8_t t = 0; t < 4; ++t)
        if (sel(kIdentP[t]))
            AddBatchItem([this, t] { return WrIdentificationNumbers(t); });
    static constexpr int kFactoryPairs[3][2] = {{45, 46}, {47, 48}, {49, 50}};
    for (uint8_t i = 0; i < 3; ++i)
        if (sel(kFactoryPairs[i][0]) || sel(kFactoryPairs[i][1]))
            AddBatchItem([this, pair = uint8_t(i + 2)] { return WrFactoryParamPairs(pair); });
    if (sel(40) || sel(42) || sel(43))
        AddBatchItem([this] { return WrNonFloatServiceItems(); });
    return true;
}

bool THART_QorZR560::PrepareParamWriteBatch()
{
    ClearBatchList();
    if (AddBatchTo_ParamWriteBatch(false))
        return true;
    ClearBatchList();
    return false;
}

// --- echo curve, pulses, calibration values, histories ------------------------------------------------

void THART_QorZR560::AddBatchTo_OscDataReadBatch()
{
    FBatchIndex = 0;
    AddBatchItem([this] { return GetDynamicMagGains(); });
    AddBatchItem([this] { return OscilloscopeFNC_FORCORVANEPC_Trans0(); });
    AddBatchItem({}, {}, [this] { return StartEchoBlocks(2); });
    AddBatchItem([this] { return OscilloscopeFNC_FORCORVANEPC_Trans1(); }, [this] { return NextEchoBlock(); });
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

void THART_QorZR560::AddBatchTo_RdMeasureStatusHistoryBatch() { AddBatchTo_RdStatusHistoryBatch(); }

// --- passwords, resets, single writes ----------------------------------------------------------------

void THART_QorZR560::PrepareSetResetPasswordBatch()
{
    ClearBatchList();
    ResetRDWRIndexes();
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
    if (aResetCustomerParameter)
        AddBatchItem([this] { return ResetCustomerFactoryParam(0); });
    if (aResetFactoryParameter)
        AddBatchItem([this] { return ResetCustomerFactoryParam(1); });
    return true;
}

void THART_QorZR560::PrepareNewOffsetWriteBatch()
{
    ClearBatchList();
    AddBatchItem([this] { return WrFactoryParamPairs(2); });
}

void THART_QorZR560::PrepareNewMechSpeedWriteBatch()
{
    ClearBatchList();
    AddBatchItem([this] { return WrFactoryParamPairs(3); });
}

void THART_QorZR560::AddBatchTo_SetHibaAram22mABatch()
{
    AddBatchItem([this] { return RdParam(); });
    AddBatchItem([this] { return WrParamP12HibaAram22mA(); });
}

bool THART_QorZR560::WrParamP12HibaAram22mA()
{
    if (TParameterItems *p = Params()) {
        p->SetPValue(12, 1.0f);
        p->SetPCheckedState(12, true);
    }
    return WrParam();
}

// --- units ---------------------------------------------------------------------------------------------

bool THART_QorZR560::AddBatchTo_NewVolUnitBatch(uint8_t vunit)
{
    uint8_t code = 0;
    if (!VolumeUnitCodeFromParams(PIntOr(0, -1), vunit, code)) {
        FLastBuildError = MixedVolumeUnitText();
        return false;
    }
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
        p->SetPValue(0, float(dSystem));
        p->SetPValue(1, float(dIndex));
        p->SetPValue(80, float(FNewDistUnitCode));
        p->SetPValue(0, float(vSystem));
        p->SetPValue(2, float(vIndex));
        p->SetPValue(81, float(FNewVolUnitCode));
    }
    ffUnitsCode_Hossz = FNewDistUnitCode;
    ffUnitsCode_Terfogat = FNewVolUnitCode;
    return 1;
}

uint8_t THART_QorZR560::ConfirmUnitChange()
{
    if (TParameterItems *p = Params())
        for (int n : {0, 1, 2, 80, 81})
            p->SetPChangedOK(n);
    return 1;
}

void THART_QorZR560::AddBatchTo_ChangeVolAndDistUnitBatch(uint8_t aDistUnitCode, uint8_t aVolUnitCode,
                                                           bool aAfterChangeReadAllSettings)
{
    FNewDistUnitCode = aDistUnitCode;
    FNewVolUnitCode = aVolUnitCode;
    const bool changes = ffUnitsCode_Hossz != aDistUnitCode || ffUnitsCode_Terfogat != aVolUnitCode;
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
        if (FParamTable)
            FParamTable->Parameters().SetValidState(true);
        return 1;
    });
    AddBatchSeparator([this]() -> uint8_t {
        if (FParamTable)
            FParamTable->Parameters().SetValidState(false);
        return 1;
    });
    // 4. the table
    AddBatchItem([this] { return RdVTPointNumber(); });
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
        SetAskedGain_OscilloscopeFncCORVANEPCField(4);
        AddBatchItem([this] { return GetDynamicMagGains(); });
        AddBatchItem([this] { return OscilloscopeFNC_FORCORVANEPC_Trans0(); });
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
    auto v = [&p](int n) {
        float x = 0;
        p.GetPValue(n, x);
        return x;
    };
    auto in = [](float x, float lo, float hi) { return x >= lo && x <= hi; };
    const float p5 = v(5), p6 = v(6), p7 = v(7), p8 = v(8), p11 = v(11), p16 = v(16), p17 = v(17);
    if (!in(p5, 0, 60000))
        return 1;
    if (!in(p7, 0, 27000))
        return 2;
    if (!in(p6, 0, p7))
        return 3;
    if (!in(p8, 0, p6))
        return 4;
    const TVMTItem *last = table ? table->GetLastItem() : nullptr;
    if (in(p11, 3, 4) && last) {
        if (!in(p17, p16, last->OutputValue()))
            return 6;
    } else if (!in(p17, p16, p5)) {
        return 7;
    }
    if (!in(p16, 0, p17))
        return 8;
    return 0;
}

QString THART_QorZR560::GetWrongParameterValuesErrorMessagesStr(uint16_t code)
{
    QString text;
    switch (code) {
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

bool THART_QorZR560::CheckParameterValuesIsWrong() const
{
    uint16_t code = 0;
    return CheckParameterValuesIsWrong(code);
}

bool THART_QorZR560::CheckParameterValuesIsWrong(uint16_t &code) const
{
    const TParameterItems *p = Params();
    code = p ? CheckParameterValues(*p, FVMTTable.get()) : 0;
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
    message = GetWrongParameterValuesErrorMessagesStr(code);
    return wrong;
}

} // namespace orvex
