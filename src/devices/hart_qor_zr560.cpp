// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560 device object: life cycle, the parameter list access, the service code and
// passwords, the unit systems, the status history decoding and the command names. The maker
// commands are built in hart_qor_zr560_commands.cpp and answered in hart_qor_zr560_answers.cpp.
#include "devices/hart_qor_zr560.h"

#include "devices/echo_curve_target.h"
#include "base/format.h"
#include "devicedata/additional_status.h"
#include "devicedata/device_names.h"
#include "devicedata/identity.h"
#include "devicedata/units.h"
#include "devices/zr560_meas_block.h"
#include "devices/zr560_rules.h"
#include "params/param_holder.h"
#include "tables/vmt_holder.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace orvex {

namespace {

// One code shared by every ZR560 object, created on the first call. SetDefaultServiceCode changes
// it only for objects that later call SetServicePasswordToDefault (as Init does) or are built
// afterwards; existing objects keep their FServicePassword until then.
uint16_t &defaultServiceCode()
{
    static uint16_t code = THART_QorZR560::kFactoryServiceCode;
    return code;
}

} // namespace

// The service password starts from the shared default code, and the identity is set to the alias
// factory ID and the ZR560 type ID before any answer arrives. The volume table gets its maximum
// size, no points yet, and input and output units; the echo curve target installed here is what
// GetCommandNameStr asks for its block count.
THART_QorZR560::THART_QorZR560(QObject *AOwner)
    : THART_Generic(AOwner), FVMTTable(std::make_unique<TVMTHolder>())
{
    FServicePassword = DefaultServiceCode();
    ReallocOwnedParts();
    DeviceIdentData().SetFactoryID(kAliasFactoryID);
    DeviceIdentData().SetTypeID(kZR560TypeID);
    FVMTTable->SetTableMaxSize(kVMTTableMaxSize);
    FVMTTable->SetTableSize(0);
    FVMTTable->SetInputAndOutputDimUnit(QStringLiteral("mm"), QStringLiteral("m3"));
    SetOscilloscopeFncCORVANEPCField(std::make_unique<TEchoCurveTarget>());
    registerMakerHandlers();
}

THART_QorZR560::~THART_QorZR560() { FParamTable = nullptr; }

void THART_QorZR560::Init()
{
    // The base is reset first; the ZR560 state below is then cleared. That state covers volume
    // table points, oscilloscope windows, both status histories, the secret bytes and the last
    // build error.
    THART_Generic::Init();
    if (FVMTTable)
        FVMTTable->DelAllItems();
    // Skipped when no parameter list exists; Params returns nullptr then.
    if (TParameterItems *p = Params())
        p->AllValuesChangedOKAndClearCheckedState();
    FOsc1WindowData = TOsc1WindowItems();
    FStatusHistoryField = TStatusHistory();
    FMeasureStatusHistoryField = TMeasureStatusHistory();
    // The cached length and volume unit codes go back to their start values. They stay in use
    // until SetLengthUnitCodeFromParams or SetVolumeUnitCodeFromParams replace them from the
    // selected parameters.
    ffUnitsCode_Hossz = 49;
    ffUnitsCode_Terfogat = 43;
    FPendingSecret = THART_SecretBytes();
    FSecret = THART_SecretBytes();
    FSecretFrame.clear();
    FLastBuildError.clear();
    // Init also puts the service password back to the shared default and marks it accepted, so a
    // code set with SetServicePassword does not survive a reset.
    SetServicePasswordToDefault();
}

QString THART_QorZR560::GetClassName() const { return QStringLiteral("HART_QorZR560"); }

QString THART_QorZR560::GetDim(uint8_t adimcode) const
{
    // The optional unit has no fixed text: it comes from the optional-unit parameter when the list
    // has it. Without that parameter the code falls through to the generic lookup below.
    if (adimcode == ZR560Units::kOptional) {
        if (const TParameterItems *p = Params(); p && p->GetItemIsExist(zp_OptionalUnit)) {
            QString text = p->GetPValueATString(zp_OptionalUnit);
            // The parameter text may be padded with NUL characters at its end; they are chopped so
            // only the visible text is returned.
            while (!text.isEmpty() && text.back() == QChar(0))
                text.chop(1);
            return text;
        }
    }
    QString text = THART_Generic::GetDim(adimcode);
    // The frame codec's table leaves barrels without a text; the units table has one, and
    // the ZR560 offers barrels as a volume unit.
    if (text.isEmpty() && ZR560Units::IsVolumeCode(adimcode)) {
        // A linear scan of the unit table; the first entry with this code and a non-empty text
        // wins. When none matches, the empty text from the base is returned.
        const THARTUnitCodeTableOneItemType *table = HARTUnitCodeTable();
        for (int i = 0; i < kHARTUnitCodeTableSize; ++i)
            if (table[i].UnitCode == adimcode && table[i].UnitStr[0] != '\0')
                return QString::fromLatin1(table[i].UnitStr);
    }
    return text;
}

// MeasBlock below relies on this: it static_casts the base's block to the ZR560 type without
// checking.
void THART_QorZR560::AllocMeasBlock() { FMeasBlock = std::make_unique<THART_QorZR560MeasBlock>(); }

// The ZR560 holder whatever the revision: it reads the HART 7 layout too.
std::unique_ptr<TBaseStatusAndErrorHolder> THART_QorZR560::AllocAdditionalTransmitterStatusHolder(int aHARTRev)
{
    // The holder is the ZR560 one for every revision; only the revision number passed in differs.
    auto holder = std::make_unique<TAdditionalTransmitterStatusAndErrorZR560>();
    holder->SetHartRevision(aHARTRev);
    return holder;
}

THART_QorZR560MeasBlock *THART_QorZR560::MeasBlock() const
{
    return static_cast<THART_QorZR560MeasBlock *>(THART_Generic::MeasBlock());
}

TAdditionalTransmitterStatusAndErrorZR560 *THART_QorZR560::AdditionalTransmitterStatusAndError() const
{
    // Unlike MeasBlock this is a checked cast: it yields nullptr if the base holds a holder of
    // another type.
    return dynamic_cast<TAdditionalTransmitterStatusAndErrorZR560 *>(THART_Generic::AdditionalTransmitterStatusAndError());
}

void THART_QorZR560::SetOscilloscopeFncCORVANEPCField(std::unique_ptr<IZR560EchoCurveTarget> holder)
{
    FOscilloscopeCORVANEPCField = std::move(holder);
}

void THART_QorZR560::PrepareMeasBatch()
{
    // The batch list is rebuilt each time. The extended status is read first, then the current
    // percent, then the current with the four dynamic variables. The percent read is left out
    // while FDeviceCalUzemModOn is set.
    ClearBatchList();
    AddBatchItem([this] { return RdAllAdditionalTransmitteStatus(); });
    if (!FDeviceCalUzemModOn)
        AddBatchItem([this] { return RdCurrentPercentOfRange(); });
    AddBatchItem([this] { return RdCurrAndFourDVar(); });
}


THART_RdTransmitterVarInfoRec THART_QorZR560::TransmitterVariablesInfo(int variable) const
{
    // Variables are numbered 1 to 4 and stored at indexes 0 to 3; any other number gives a
    // default-built record.
    return variable >= 1 && variable <= 4 ? FTransmitterVariablesInfo[size_t(variable - 1)]
                                          : THART_RdTransmitterVarInfoRec();
}

// --- service code and passwords -----------------------------------------------------------------

uint16_t THART_QorZR560::DefaultServiceCode() { return defaultServiceCode(); }

void THART_QorZR560::SetDefaultServiceCode(uint16_t code) { defaultServiceCode() = code; }

void THART_QorZR560::SetServicePassword(uint16_t code)
{
    // A new code is not yet accepted: FServicePasswordOK is cleared here, while
    // SetServicePasswordToDefault sets it.
    FServicePassword = code;
    FServicePasswordOK = false;
}

void THART_QorZR560::SetServicePasswordToDefault()
{
    FServicePassword = DefaultServiceCode();
    FServicePasswordOK = true;
}

// Only the first nine characters are kept; a longer text is cut, a shorter one stored as it is.
void THART_QorZR560::SetPassword(const QString &text) { FCostumerPassword = text.left(9); }

// --- the parameter list -------------------------------------------------------------------------

TParameterItems *THART_QorZR560::Params() const { return FParamTable ? &FParamTable->Parameters() : nullptr; }

// False when there is no parameter list or the holder reports no float value for the number.
bool THART_QorZR560::PFloat(int n, float &v) const
{
    const TParameterItems *p = Params();
    return p && p->GetPValue(n, v);
}

bool THART_QorZR560::PInt(int n, qint64 &v) const
{
    const TParameterItems *p = Params();
    return p && p->GetPIntegerValue(n, v);
}

int THART_QorZR560::PIntOr(int n, int fallback) const
{
    qint64 v = 0;
    // The value must fit an int, otherwise the fallback is returned. For example, 3000000000 is
    // above INT32_MAX and gives the fallback, and so does a missing parameter.
    return PInt(n, v) && v >= INT32_MIN && v <= INT32_MAX ? int(v) : fallback;
}

QString THART_QorZR560::PText(int n) const
{
    const TParameterItems *p = Params();
    return p ? p->GetPValueATString(n) : QString();
}

void THART_QorZR560::SetP(int n, float v)
{
    if (TParameterItems *p = Params())
        p->SetPValue(n, v);
}

void THART_QorZR560::SetPText(int n, const QString &text)
{
    TParameterItems *p = Params();
    if (!p)
        return;
    // A missing item with an empty text still goes to SetPStrValue; only an existing
    // four-character string item is set through its packed value.
    TParameterItem *item = p->GetItemByPID(n);
    // An empty four-character text is the packed value 0 (a text item takes it as it is).
    if (item && text.isEmpty() && item->ValueType() == t_pvalue_string4)
        item->SetPackedValue(0.0f);
    else
        p->SetPStrValue(n, text);
}

// A length the device reports in millimetres, shown in the current length unit. Left as it
// was when it cannot be converted (an optional unit without a usable factor).
void THART_QorZR560::SetPLength(int n, float mm)
{
    TParameterItems *p = Params();
    float v = 0;
    // Nothing changes without a list or when the conversion is refused. The conversion is refused
    // when the optional unit is selected and its factor is not above 0.
    if (!p || !MMToLengthUnit(mm, v))
        return;
    TParameterItem *item = p->GetItemByPID(n);
    if (!item)
        return;
    // BeginUpdate and EndUpdate bracket the value, unit code and unit text so they change as one
    // update.
    item->BeginUpdate();
    item->SetValue(v);
    item->SetValueUnitDimCode(ffUnitsCode_Hossz);
    item->SetValueUnitDim(GetDim(ffUnitsCode_Hossz));
    item->EndUpdate();
}

// Lengths the device sends in its current length unit: the unit goes with the value.
void THART_QorZR560::SetPUnitToLength(std::initializer_list<int> numbers)
{
    TParameterItems *p = Params();
    if (!p)
        return;
    // Numbers without an item in the list are skipped silently.
    for (int n : numbers)
        if (TParameterItem *item = p->GetItemByPID(n)) {
            item->SetValueUnitDimCode(ffUnitsCode_Hossz);
            item->SetValueUnitDim(GetDim(ffUnitsCode_Hossz));
        }
}

// --- unit systems -------------------------------------------------------------------------------

bool THART_QorZR560::LengthUnitCodeFromParams(int system, int index, uint8_t &code)
{
    return ZR560Units::LengthCodeFromParams(system, index, code);
}

bool THART_QorZR560::VolumeUnitCodeFromParams(int system, int index, uint8_t &code)
{
    return ZR560Units::VolumeCodeFromParams(system, index, code);
}

bool THART_QorZR560::LengthUnitCodeToParams(uint8_t code, int &system, int &index)
{
    return ZR560Units::LengthCodeToParams(code, system, index);
}

bool THART_QorZR560::VolumeUnitCodeToParams(uint8_t code, int currentSystem, int &system, int &index)
{
    return ZR560Units::VolumeCodeToParams(code, currentSystem, system, index);
}

QString THART_QorZR560::MixedLengthUnitText()
{
    return QStringLiteral("The selected length unit does not belong to the selected engineering system!\r\n"
                          "Please select the length unit again!");
}

QString THART_QorZR560::MixedVolumeUnitText()
{
    return QStringLiteral("The selected volume unit does not belong to the selected engineering system!\r\n"
                          "Please select the volume unit again!");
}

QString THART_QorZR560::OptionalUnitFactorText()
{
    return QStringLiteral("The optional unit factor must be above 0!\r\nPlease check the value!");
}

bool THART_QorZR560::SelectedLengthUnitCode(uint8_t &code) const
{
    qint64 system = 0, index = 0;
    // Any of the three steps can fail: the system is missing, the unit index is missing, or the
    // pair is not in the tables. In each case the message is kept in FLastBuildError (writable
    // from this const method) for the caller to show.
    if (!PInt(zp_EngineeringSystem, system) || !PInt(zp_LengthUnit, index) || !LengthUnitCodeFromParams(int(system), int(index), code)) {
        FLastBuildError = MixedLengthUnitText();
        return false;
    }
    return true;
}

bool THART_QorZR560::SelectedVolumeUnitCode(uint8_t &code) const
{
    qint64 system = 0, index = 0;
    if (!PInt(zp_EngineeringSystem, system) || !PInt(zp_VolumeUnit, index) || !VolumeUnitCodeFromParams(int(system), int(index), code)) {
        FLastBuildError = MixedVolumeUnitText();
        return false;
    }
    return true;
}

bool THART_QorZR560::SetLengthUnitCodeFromParams()
{
    uint8_t code = 0;
    if (!SelectedLengthUnitCode(code))
        return false;
    // The cached code changes only on success; a failed selection leaves the previous unit in use.
    ffUnitsCode_Hossz = code;
    return true;
}

bool THART_QorZR560::SetVolumeUnitCodeFromParams()
{
    uint8_t code = 0;
    if (!SelectedVolumeUnitCode(code))
        return false;
    ffUnitsCode_Terfogat = code;
    return true;
}

QString THART_QorZR560::GetLengthUnit() const
{
    uint8_t code = ffUnitsCode_Hossz;
    // PIntOr gives -1 for a missing or out-of-range parameter. The cached code is the starting
    // value, so GetDim shows it unless the lookup writes another code.
    LengthUnitCodeFromParams(PIntOr(zp_EngineeringSystem, -1), PIntOr(zp_LengthUnit, -1), code);
    return GetDim(code);
}

QString THART_QorZR560::GetVolumeUnit() const
{
    uint8_t code = ffUnitsCode_Terfogat;
    VolumeUnitCodeFromParams(PIntOr(zp_EngineeringSystem, -1), PIntOr(zp_VolumeUnit, -1), code);
    return GetDim(code);
}

bool THART_QorZR560::OptionalUnitFactor(float &factor) const
{
    // The factor must be finite and strictly positive. A factor of 0, a negative one, NaN or
    // infinity all refuse the conversion.
    return PFloat(zp_OptionalUnitFactor, factor) && std::isfinite(factor) && factor > 0.0f;
}

bool THART_QorZR560::MMToLengthUnit(float mm, float &value) const
{
    float factor = 0;
    // The optional unit needs its factor from the parameters. For every other code the factor
    // stays 0 and Convert gets 1 for the millimetre side.
    if (ffUnitsCode_Hossz == ZR560Units::kOptional && !OptionalUnitFactor(factor))
        return false;
    // Codes the tables do not know count as millimetres.
    if (!ZR560Units::Convert(mm, ZR560Units::kMillimetre, ffUnitsCode_Hossz, 1, factor, value))
        value = mm;
    return true;
}

bool THART_QorZR560::LengthUnitToMM(float value, float &mm) const
{
    float factor = 0;
    if (ffUnitsCode_Hossz == ZR560Units::kOptional && !OptionalUnitFactor(factor))
        return false;
    // Same rules in the other direction: a code Convert does not know leaves the value unchanged
    // as millimetres.
    if (!ZR560Units::Convert(value, ffUnitsCode_Hossz, ZR560Units::kMillimetre, factor, 1, mm))
        mm = value;
    return true;
}

// --- results --------------------------------------------------------------------------------

TDynMagnGains THART_QorZR560::GetDynamicMagGainsValues() const
{
    TDynMagnGains g;
    // The amplitude keeps its default-built value when the parameter is missing; the gain falls
    // back to 0 and is cut to eight bits.
    PFloat(zp_LevelPulseAmplitude, g.AmplitudeOfLevelPulse);
    g.GainOfLevelPulse = uint8_t(PIntOr(zp_LevelPulseGain, 0));
    return g;
}

float THART_QorZR560::GetNewProbeLength() const
{
    // The probe length parameter, when present, overrides the stored FNewProbeLength.
    float v = FNewProbeLength;
    PFloat(zp_NewProbeLength, v);
    return v;
}

bool THART_QorZR560::GetOscWindow(uint8_t WindowIndexNum, uint8_t FrameNum, std::array<uint8_t, 20> &FrameData,
                                  uint8_t &LastWindowNumber) const
{
    // The window must be below both the number received and the capacity, and the frame below the
    // frames per window; otherwise nothing is copied.
    if (WindowIndexNum >= FOsc1WindowData.WindowNum || WindowIndexNum >= TOsc1WindowItems::WindowCount
        || FrameNum >= TOsc1WindowItems::FramesPerWindow)
        return false;
    // Windows lie 100 bytes apart and frames are 20 bytes each. For example, window 2, frame 3
    // starts at 2*100 + 3*20 = 260 and copies bytes 260 to 279.
    const size_t at = size_t(WindowIndexNum) * 100 + size_t(FrameNum) * 20;
    std::copy_n(FOsc1WindowData.WItems.begin() + at, 20, FrameData.begin());
    LastWindowNumber = FLastDigWindowIndex;
    return true;
}

TStatusHistoryType THART_QorZR560::GetStatusHistoryField() const
{
    TStatusHistoryType h;
    for (size_t i = 0; i < h.size(); ++i) {
        // Each history byte packs the error type in its top two bits and the status in the low
        // six. For example, 197 gives ErrorType 3 and ErStatus 5.
        const uint8_t b = FStatusHistoryField.Data[i];
        h[i].ErrorType = TStatusErrorType(b >> 6);
        h[i].ErStatus = b & 63;
    }
    return h;
}

THadwareErStatus THART_QorZR560::GetHardwareStatusHistory(uint8_t s)
{
    THadwareErStatus r;
    // Bits 0 to 5 map in order to EEPROM, RAM, ROM, digitising, gain and electronic offset; bits 6
    // and 7 are ignored.
    r.EEPROM = s & 0x01;
    r.RAM = s & 0x02;
    r.ROM = s & 0x04;
    r.Digitising = s & 0x08;
    r.Gain = s & 0x10;
    r.ElecOffset = s & 0x20;
    return r;
}

TVoltageErStatus THART_QorZR560::GetVoltageStatusHistory(uint8_t s)
{
    TVoltageErStatus r;
    r.Plusz3Volts = s & 0x01;
    r.Minusz3Volts = s & 0x02;
    r.VCO1 = s & 0x04;
    r.VCO2 = s & 0x08;
    return r;
}

TChecksumErStatus THART_QorZR560::GetChecksumStatusHistory(uint8_t s)
{
    TChecksumErStatus r;
    r.ChecksumUserBk0 = s & 0x01;
    r.ChecksumFactoryBk0 = s & 0x02;
    r.ChecksumUserBk1 = s & 0x04;
    r.ChecksumFactoryBk1 = s & 0x08;
    return r;
}

TPulsesErStatus THART_QorZR560::GetPulsesStatusHistory(uint8_t s)
{
    TPulsesErStatus r;
    r.Delayoutoflimits = s & 0x01;
    r.Refnotfound = s & 0x02;
    r.Flangenotfound = s & 0x04;
    r.ReprogFPGA = s & 0x08;
    r.FPGAparity = s & 0x10;
    return r;
}

TMeasureStatusType THART_QorZR560::MeasureStatusOfByte(uint8_t b)
{
    // Only the bytes 0, 1, 2 and 4 have a meaning; 3 and anything above 4 become undefined.
    switch (b) {
    case 0: return tLevelNormal;
    case 1: return tFullTank;
    case 2: return tEmptyTank;
    case 4: return tLevelLost;
    default: return tMeasureStatusUndefined;
    }
}

TMeasureStatusHistoryType THART_QorZR560::GetMeasureStatusHistoryField() const
{
    TMeasureStatusHistoryType h;
    for (size_t i = 0; i < h.size(); ++i)
        h[i] = MeasureStatusOfByte(FMeasureStatusHistoryField.Data[i]);
    return h;
}

// --- command names --------------------------------------------------------------------------

QString THART_QorZR560::GetCommandNameStr(uint8_t command_code) const
{
    // The oscilloscope block count is 0 when no echo curve target is installed.
    const int blocks = FOscilloscopeCORVANEPCField ? FOscilloscopeCORVANEPCField->NumberOfBlocks() : 0;
    switch (command_code) {
    case 132: return QStringLiteral("Read Parameter");
    case 133: return QStringLiteral("Write Parameter");
    case 134: return Format(QString::fromUtf8("Read « Customer » pairs parameters (%d)"), {FLastRDWRIndex});
    case 135: return Format(QString::fromUtf8("Write « Customer » pairs parameters (%d)"), {FLastRDWRIndex});
    case 137: return QString::fromUtf8("Set/Reset « Customer » password");
    // The first number is the table size and the second the point, counted from 1. For example, a
    // size of 12 and FLastRDWRIndex 4 read "(12/05)", since the precision gives at least two
    // digits.
    case 140: return Fmt("Read volume table point (%0.2d/%0.2d)", FVMTTable->TableSize(), FLastRDWRIndex + 1);
    case 141: return Fmt("Write volume table point (%0.2d/%0.2d)", FVMTTable->TableSize(), FLastRDWRIndex + 1);
    case 142: return QStringLiteral("Read point number of volume table");
    case 143: return QStringLiteral("Write point number of volume table");
    case 148: return QStringLiteral("Get Dynamic Magnitudes Gains");
    case 151: return QStringLiteral("Input Distance");
    case 156: return QStringLiteral("Read information on pulses");
    case 159: return QStringLiteral("Get authorisation as Specialist");
    case 160: return Fmt("Read Identification numbers (%d)", FLastTransNum);
    case 161: return Fmt("Write Identification numbers (%d)", FLastTransNum);
    case 162: return QStringLiteral("Read non float service items");
    case 163: return QStringLiteral("Write non float service items");
    case 164: return Fmt("Read factory pairs parameters (%d)", FLastRDWRIndex);
    case 165: return Fmt("Write factory pairs parameters (%d)", FLastRDWRIndex);
    // The reset is command 171; the automatic probe length search is 174.
    case 171: return QStringLiteral("Reset Customer/Factory parameters in EEPROM");
    case 174: return QStringLiteral("Probe length automatic calculation");
    case 175: return QStringLiteral("Offset automatic calculation");
    case 176: return QStringLiteral("Oscilloscope function");
    case 177: return QStringLiteral("Set Small/Large Window");
    case 179: return QStringLiteral("VCO Calibration and voltages calculation");
    case 180: return QStringLiteral("Read Status History");
    case 182: return QStringLiteral("Read Measure Status History");
    case 184:
        // The counted form is used once FLastTransNum is non-zero; before that a plain text is
        // shown.
        return FLastTransNum != 0 ? Fmt("Read Oscilloscope data points(%d/%d)", blocks, FLastRDWRIndex)
                                  : QStringLiteral("Read Oscilloscope data...");
    // Codes without a ZR560 name, the universal ones included, get the base class's names.
    default: return THART_Generic::GetCommandNameStr(command_code);
    }
}

} // namespace orvex
