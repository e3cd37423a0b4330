// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560's answer handlers. Each one first checks that the answer holds every byte it
// will read (for the commands with transactions, the bytes of the transaction answered);
// a shorter answer is refused and nothing is stored.
#include "devices/hart_qor_zr560.h"
#include "devices/zr560_rules.h"

#include "devicedata/identity.h"
#include "params/param_holder.h"
#include "tables/vmt_holder.h"

#include <algorithm>

namespace orvex {

namespace {

// Amplitude bytes of the pulse information are steps of 10 V / 1024.
constexpr float kAmplitudeStep = 0.009765625f;

} // namespace

void THART_QorZR560::registerMakerHandlers()
{
    RegisterHandler(132, &THART_QorZR560::Process_RdParam);
    RegisterHandler(133, &THART_QorZR560::Process_WrParam);
    RegisterHandler(134, &THART_QorZR560::Process_ParamPairs);
    RegisterHandler(135, &THART_QorZR560::Process_ParamPairs);
    RegisterHandler(137, &THART_QorZR560::Process_Password);
    RegisterHandler(140, &THART_QorZR560::Process_VTPoint);
    RegisterHandler(141, &THART_QorZR560::Process_VTPoint);
    RegisterHandler(142, &THART_QorZR560::Process_VTPointNumber);
    RegisterHandler(143, &THART_QorZR560::Process_VTPointNumber);
    RegisterHandler(148, &THART_QorZR560::Process_DynamicMagGains);
    RegisterHandler(151, &THART_QorZR560::Process_InputDistance);
    RegisterHandler(156, &THART_QorZR560::Process_InfoOnPulses);
    RegisterHandler(159, &THART_QorZR560::Process_AuthorisationSpec);
    RegisterHandler(160, &THART_QorZR560::Process_RdIdentification);
    RegisterHandler(161, &THART_QorZR560::Process_WrIdentification);
    RegisterHandler(162, &THART_QorZR560::Process_RdNonFloatService);
    RegisterHandler(163, &THART_QorZR560::Process_WrNonFloatService);
    RegisterHandler(164, &THART_QorZR560::Process_FactoryParamPairs);
    RegisterHandler(165, &THART_QorZR560::Process_FactoryParamPairs);
    RegisterHandler(171, &THART_QorZR560::Process_ResetCustomerFactory);
    RegisterHandler(174, &THART_QorZR560::Process_ProbeLengthAutoCalc);
    RegisterHandler(175, &THART_QorZR560::Process_OffsetAutoCalc);
    RegisterHandler(176, &THART_QorZR560::Process_OscilloscopeFNC);
    RegisterHandler(177, &THART_QorZR560::Process_SmallLargeWindow);
    RegisterHandler(179, &THART_QorZR560::Process_VCOCalAndVoltage);
    RegisterHandler(180, &THART_QorZR560::Process_StatusHistory);
    RegisterHandler(182, &THART_QorZR560::Process_MeasureStatusHistory);
    RegisterHandler(184, &THART_QorZR560::Process_OscCorvanePC);
}

// The generic check and dispatch run first. An answer it cannot route is turned into a slave
// error. After any good answer, the list is refreshed from what the generic handlers stored; that
// refresh only acts on the universal commands it names.
TComError THART_QorZR560::Process(const uint8_t *Buffer, int Count)
{
    TComError r = THART_Generic::Process(Buffer, Count);
    // Every answer this class expects has a handler: another one is not understood.
    if (r == cerr_UNKOWNCMD)
        r = ComError = cerr_SLAVEERROR;
    if (r == cerr_OK)
        UpdateListAfterAnswer(FCmdReceived);
    return r;
}

// Copies values the generic handlers already parsed into list items. The answers to 0, 6 and 11
// all refresh the short address from the identity data. Any command not named here, maker commands
// included, leaves the list alone.
void THART_QorZR560::UpdateListAfterAnswer(uint16_t cmd)
{
    switch (cmd) {
    case 0:
    case 6:
    case 11: SetP(zp_ShortAddress, DeviceIdentData().ShortAddress()); break;
    case 34: SetP(zp_Damping, FDamping); break;
    case 35:
        SetP(zp_Value4mA, FPVRangeValue.Lower);
        SetP(zp_Value20mA, FPVRangeValue.Upper);
        break;
    default: break;
    }
}

// --- universal answers with list values ---------------------------------------------------------

bool THART_QorZR560::Process_RDPVOUTPUTINFO()
{
    // The generic handler parses the answer first. When it refuses, the list is not touched and
    // the refusal propagates.
    if (!THART_Generic::Process_RDPVOUTPUTINFO())
        return false;
    SetP(zp_Damping, FDamping);
    if (TParameterItems *p = Params()) {
        // Items 16 and 17 take the lower and upper range values together with the range unit's
        // code and text. An item the list lacks is skipped, and the other one is still set.
        const std::pair<int, float> range[] = {{16, FOutputInfo.LowerRangeValue}, {17, FOutputInfo.UpperRangeValue}};
        for (const auto &[n, value] : range) {
            TParameterItem *item = p->GetItemByPID(n);
            if (!item)
                continue;
            item->BeginUpdate();
            item->SetValue(value);
            item->SetValueUnitDimCode(FOutputInfo.PVrangeUnitCode);
            item->SetValueUnitDim(FOutputInfo.PVrangeUnit);
            item->EndUpdate();
        }
    }
    return true;
}

// Command 54: the record of the variable asked for, then the units it reports. The
// generic record of the device object is left alone.
bool THART_QorZR560::Process_RDTRANSMITTERVARINFO()
{
    // 21 data bytes: variable code (1), serial number (3), limit unit (1), then four floats (upper
    // and lower limit, damping, minimum span) of 4 bytes each.
    if (InboundDataCount() < 21)
        return false;
    // FLastRDWRIndex is the variable RdTransmitterVarInfo recorded. Outside 1 to 4 no record is
    // stored, but the units below are still applied.
    if (FLastRDWRIndex >= 1 && FLastRDWRIndex <= 4) {
        THART_RdTransmitterVarInfoRec &r = FTransmitterVariablesInfo[size_t(FLastRDWRIndex - 1)];
        r.TransVarCode = InData8(0);
        r.TransSerNum = InData24(1);
        r.TransVarLimitUnits = InData8(4);
        r.TransVarUpperLimit = InDataFloat(5);
        r.TransVarLowerLimit = InDataFloat(9);
        r.TransVarDampingVal = InDataFloat(13);
        r.TransVarMinSpanVal = InDataFloat(17);
    }
    // The units are sorted by the variable code the answer itself reports, not by the index the
    // request recorded.
    const uint8_t var = InData8(0);
    const uint8_t unit = InData8(4);
    if (var == 1 || var == 2) {
        ffUnitsCode_Hossz = unit;
        // The table's levels are in the device's length unit.
        FVMTTable->SetInputDimStr(GetDim(unit));
        FVMTTable->SetInputDimCode(unit);
        SetP(zp_ServiceLengthUnit, unit);
        int system = 0, index = 0;
        // A length code missing from the unit tables selects system 0 with index 0, not an old
        // selection.
        if (!LengthUnitCodeToParams(unit, system, index))
            system = index = 0;
        SetP(zp_EngineeringSystem, float(system));
        SetP(zp_LengthUnit, float(index));
    } else if (var == 3 || var == 4) {
        ffUnitsCode_Terfogat = unit;
        FVMTTable->SetOutputDimStr(GetDim(unit));
        FVMTTable->SetOutputDimCode(unit);
        SetP(zp_ServiceVolumeUnit, unit);
        // The volume index depends on the engineering system the list selects now. For example,
        // with system 2 in force, a code found at imperial index 2 is stored as index 7.
        const int current = PIntOr(zp_EngineeringSystem, 0);
        int system = 0, index = 0;
        if (!VolumeUnitCodeToParams(unit, current, system, index))
            index = 0;
        // In system 2 the metric units keep their places and the imperial ones follow them.
        else if (current == 2 && system == 1)
            index += 5;
        SetP(zp_VolumeUnit, float(index));
    }
    // One change notice is raised after every list item and the table dimensions have been
    // updated.
    DoChange();
    return true;
}

// --- settings -----------------------------------------------------------------------------------

bool THART_QorZR560::Process_RdParam()
{
    // Five data bytes go to the five items starting at zp_OutputMode. The last byte is also
    // written to zp_ProbeType.
    if (InboundDataCount() < 5)
        return false;
    for (int i = 0; i < 5; ++i)
        SetP(zp_OutputMode + i, InData8(i));
    SetP(zp_ProbeType, InData8(4));
    DoChange();
    return true;
}

bool THART_QorZR560::Process_WrParam()
{
    // The 133 answer carries only the three written bytes, so only the first three items are
    // refreshed.
    if (InboundDataCount() < 3)
        return false;
    for (int i = 0; i < 3; ++i)
        SetP(zp_OutputMode + i, InData8(i));
    DoChange();
    return true;
}

bool THART_QorZR560::Process_ParamPairs()
{
    // Both pair commands answer with the pair number and two floats: 1 + 4 + 4 = 9 bytes.
    if (InboundDataCount() < 9)
        return false;
    const uint8_t pair = InData8(0);
    // The pair actually answered replaces the index the request set, so later steps see the
    // answered pair.
    FLastRDWRIndex = pair;
    const float a = InDataFloat(1);
    const float b = InDataFloat(5);
    switch (pair) {
    case 0:
        SetP(zp_TankHeight, a);
        SetP(zp_ProbeLength, b);
        // Pairs 0 and 2 are in the device's length unit. SetPUnitToLength gives the items that
        // unit's dimension.
        SetPUnitToLength({zp_TankHeight, zp_ProbeLength});
        break;
    case 1: {
        // For pair 1 the four bytes of the first float are read as characters of the optional
        // unit's text. Trailing zero characters are dropped, so bytes 'f','t',0,0 become "ft".
        QString unit;
        for (int i = 1; i <= 4; ++i)
            unit += QChar(char16_t(InData8(i)));
        while (!unit.isEmpty() && unit.back() == QChar(0))
            unit.chop(1);
        SetPText(zp_OptionalUnit, unit);
        SetP(zp_OptionalUnitFactor, b);
        break;
    }
    case 2:
        SetP(zp_DeadZone, a);
        SetP(zp_DetectionDelay, b);
        SetPUnitToLength({zp_DeadZone, zp_DetectionDelay});
        break;
    case 3:
        SetP(zp_ThresholdAmplitude, a);
        // SetPLength takes this value as millimetres, unlike the threshold amplitude stored as it
        // came.
        SetPLength(zp_ThresholdDistance, b);
        break;
    default: break;
    }
    DoChange();
    return true;
}

bool THART_QorZR560::Process_Password()
{
    // The password is up to 9 characters and ends at the first zero byte. An all-zero answer gives
    // an empty password.
    if (InboundDataCount() < 9)
        return false;
    QString text;
    for (int i = 0; i < 9 && InData8(i) != 0; ++i)
        text += QChar(char16_t(InData8(i)));
    FCostumerPassword = text;
    DoChange();
    return true;
}

// --- level-to-volume table ----------------------------------------------------------------------

bool THART_QorZR560::Process_VTPoint()
{
    if (InboundDataCount() < 9)
        return false;
    // FLastRDWRIndex is the point the request asked for. If the table has no such item, nothing is
    // stored, yet the answer is still accepted.
    if (TVMTItem *item = FVMTTable->Items(FLastRDWRIndex)) {
        // Any stored point marks the whole table valid.
        FVMTTable->SetValidState(true);
        item->BeginUpdate();
        item->SetStatus(FHARTErrorStr);
        // The point takes the current length and volume units, which a command 54 answer sets.
        item->SetInputDim(GetDim(ffUnitsCode_Hossz), ffUnitsCode_Hossz);
        item->SetOutputDim(GetDim(ffUnitsCode_Terfogat), ffUnitsCode_Terfogat);
        item->SetInputValue(InDataFloat(0));
        item->SetOutputValue(InDataFloat(4));
        item->SetValueOkValid(true);
        item->EndUpdate();
    }
    DoChange();
    return true;
}

// A point count the table cannot hold is a faulty answer, not a table.
bool THART_QorZR560::Process_VTPointNumber()
{
    if (InboundDataCount() < 1)
        return false;
    const int size = InData8(0);
    // A negative maximum size means no limit. With the maximum 20, an answer of 25 points is
    // refused, and Process reports it as a slave error.
    if (size > FVMTTable->TableMaxSize() && FVMTTable->TableMaxSize() >= 0)
        return false;
    FVMTTable->SetTableSize(size);
    // A zero point count switches the table off in both the flag and the list.
    FVMTTableEnabled = size > 0;
    SetP(zp_VMTOnOff, FVMTTableEnabled ? 1.0f : 0.0f);
    SetP(zp_VMTPointNumber, float(size));
    DoChange();
    return true;
}

// --- measurement helpers ------------------------------------------------------------------------

bool THART_QorZR560::Process_DynamicMagGains()
{
    if (InboundDataCount() < 5)
        return false;
    // A float amplitude in bytes 0 to 3, then the gain byte.
    SetP(zp_LevelPulseAmplitude, InDataFloat(0));
    SetP(zp_LevelPulseGain, InData8(4));
    DoChange();
    return true;
}

bool THART_QorZR560::Process_InputDistance()
{
    if (InboundDataCount() < 4)
        return false;
    SetPLength(zp_InputDistance, InDataFloat(0));
    DoChange();
    return true;
}

bool THART_QorZR560::Process_InfoOnPulses()
{
    // Three pulses of four bytes each: 12 bytes.
    if (InboundDataCount() < 12)
        return false;
    for (int k = 0; k < 3; ++k) {
        // Reference, flange and level pulse: four items each.
        const int first = zp_RefPulseDelay + 4 * k;
        SetP(first, InData8(4 * k));
        SetP(first + 1, InData8(4 * k + 1));
        // The third byte of each pulse is an amplitude count. For example, 200 × 0.009765625 gives
        // 1.953125.
        SetP(first + 2, float(InData8(4 * k + 2)) * kAmplitudeStep);
        SetP(first + 3, InData8(4 * k + 3));
    }
    DoChange();
    return true;
}

// --- service access -----------------------------------------------------------------------------

bool THART_QorZR560::Process_AuthorisationSpec()
{
    if (InboundDataCount() < 3)
        return false;
    // The device answers with the service code it holds and a byte that is 1 when the code was
    // accepted.
    FServicePassword = InData16(0);
    FServicePasswordOK = InData8(2) == 1;
    DoChange();
    return true;
}

namespace {

// Characters of data bytes first .. first + n - 1, one per byte.
template <typename Byte>
QString DataText(Byte byteAt, int first, int n)
{
    // Each byte becomes one UTF-16 character, so a zero byte stays in the text until
    // WithoutTrailingZeros removes it.
    QString text;
    for (int i = 0; i < n; ++i)
        text += QChar(char16_t(byteAt(first + i)));
    return text;
}

QString WithoutTrailingZeros(QString text)
{
    while (!text.isEmpty() && text.back() == QChar(0))
        text.chop(1);
    return text;
}

// Data bytes the answer of an identification transaction carries (its number included).
int IdentificationAnswerLength(uint8_t trans, bool write)
{
    // Transactions 0 and 1 carry the number plus 11 characters, 12 bytes in all. Writes of
    // transactions 2, 4 and 5 answer with the number alone. Any other transaction only needs its
    // number byte.
    switch (trans) {
    case 0:
    case 1: return 12;
    case 2: return write ? 1 : 12;
    case 3: return 4;
    case 4: return write ? 1 : 3;
    case 5: return write ? 1 : 5;
    default: return 1;
    }
}

} // namespace

bool THART_QorZR560::Process_RdIdentification()
{
    const int n = InboundDataCount();
    const uint8_t trans = InData8(0);
    // The needed length depends on the transaction byte, so the byte is read before the count is
    // compared.
    if (n < 1 || n < IdentificationAnswerLength(trans, false))
        return false;
    FLastTransNum = trans;
    auto byteAt = [this](int i) { return InData8(i); };
    switch (trans) {
    case 0: SetPText(zp_FrenchCommissionNum, WithoutTrailingZeros(DataText(byteAt, 1, 11))); break;
    case 1: SetPText(zp_GermanCommissionNum, WithoutTrailingZeros(DataText(byteAt, 1, 11))); break;
    case 2: {
        QString version = DataText(byteAt, 1, 11);
        // The ninth character of the version text is always replaced by a space before trailing
        // zeros are dropped.
        version[8] = QLatin1Char(' ');
        SetPText(zp_VersionNumber, WithoutTrailingZeros(version));
        break;
    }
    // The serial number is a 24-bit value in bytes 1 to 3, kept as a float item.
    case 3: SetP(zp_SerialNumber, float(InData24(1))); break;
    // The nomenclature number (2 characters) and checksum (4 characters) keep any zero characters;
    // they are not trimmed.
    case 4: SetPText(zp_NomenclatureNumber, DataText(byteAt, 1, 2)); break;
    case 5: SetPText(zp_Checksum, DataText(byteAt, 1, 4)); break;
    default: break;
    }
    DoChange();
    return true;
}

bool THART_QorZR560::Process_WrIdentification()
{
    const int n = InboundDataCount();
    const uint8_t trans = InData8(0);
    if (n < 1 || n < IdentificationAnswerLength(trans, true))
        return false;
    FLastTransNum = trans;
    auto byteAt = [this](int i) { return InData8(i); };
    switch (trans) {
    case 0: SetPText(zp_FrenchCommissionNum, WithoutTrailingZeros(DataText(byteAt, 1, 11))); break;
    case 1: SetPText(zp_GermanCommissionNum, WithoutTrailingZeros(DataText(byteAt, 1, 11))); break;
    case 3:
        // Writing transaction 3 also changes the device ID in the identity data, not only the list
        // item.
        DeviceIdentData().SetDevID(InData24(1));
        SetP(zp_SerialNumber, float(InData24(1)));
        break;
    default: break;
    }
    DoChange();
    return true;
}

bool THART_QorZR560::Process_RdNonFloatService()
{
    if (InboundDataCount() < 5)
        return false;
    // Byte 0 goes to the probe type and to its read copy. Bytes 1 to 4 go to the four items that
    // follow zp_ProbeType.
    SetP(zp_ProbeType, InData8(0));
    SetP(zp_ProbeTypeRead, InData8(0));
    for (int i = 1; i <= 4; ++i)
        SetP(zp_ProbeType + i, InData8(i));
    DoChange();
    return true;
}

bool THART_QorZR560::Process_WrNonFloatService()
{
    // The 163 answer echoes four bytes, so only three items after the probe type are refreshed.
    if (InboundDataCount() < 4)
        return false;
    SetP(zp_ProbeType, InData8(0));
    SetP(zp_ProbeTypeRead, InData8(0));
    for (int i = 1; i <= 3; ++i)
        SetP(zp_ProbeType + i, InData8(i));
    DoChange();
    return true;
}

bool THART_QorZR560::Process_FactoryParamPairs()
{
    if (InboundDataCount() < 9)
        return false;
    const uint8_t pair = InData8(0);
    // As with the customer pairs, the answered pair number overwrites the request's index.
    FLastRDWRIndex = pair;
    const float a = InDataFloat(1);
    const float b = InDataFloat(5);
    switch (pair) {
    case 2:
        SetP(zp_OffsetOfMeasure, a);
        SetP(zp_PeriodOfMeasure, b);
        break;
    case 3:
        SetP(zp_ElecCalSpeed, a);
        SetP(zp_MechCalSpeed, b);
        // The calibration speeds of pair 3 are also handed to the echo-curve holder when one is
        // set, so the curve is scaled by the values just read.
        if (FOscilloscopeCORVANEPCField) {
            FOscilloscopeCORVANEPCField->SetElecCalSpeed(a);
            FOscilloscopeCORVANEPCField->SetMechCalSpeed(b);
        }
        break;
    case 4:
        SetP(zp_Epsilon, a);
        SetP(zp_ElecOffsetValue, b);
        break;
    default: break;
    }
    DoChange();
    return true;
}

bool THART_QorZR560::Process_ResetCustomerFactory()
{
    if (InboundDataCount() < 1)
        return false;
    // Only the transaction number comes back; no setting is refreshed here.
    FLastTransNum = InData8(0);
    DoChange();
    return true;
}

// --- searches and calibration -------------------------------------------------------------------

bool THART_QorZR560::Process_ProbeLengthAutoCalc()
{
    const int n = InboundDataCount();
    const uint8_t trans = InData8(0);
    // Transaction 0, the start, answers with its number alone. Transactions 1 and 2 add the found
    // length as a float, 5 bytes in all.
    if (n < 1 || ((trans == 1 || trans == 2) && n < 5))
        return false;
    if (trans == 1 || trans == 2) {
        FNewProbeLength = InDataFloat(1);
        SetP(zp_NewProbeLength, FNewProbeLength);
        // Transaction 2 also makes the found length the probe length setting, while transaction 1
        // only reports it.
        if (trans == 2)
            SetP(zp_ProbeLength, FNewProbeLength);
    }
    DoChange();
    return true;
}

bool THART_QorZR560::Process_OffsetAutoCalc()
{
    const int n = InboundDataCount();
    const uint8_t trans = InData8(0);
    // Only the result transaction carries the offset float. The start transaction needs its number
    // byte alone.
    if (n < 1 || (trans == 1 && n < 5))
        return false;
    if (trans == 1)
        SetP(zp_OffsetOfMeasure, InDataFloat(1));
    DoChange();
    return true;
}

bool THART_QorZR560::Process_VCOCalAndVoltage()
{
    const int n = InboundDataCount();
    const uint8_t trans = InData8(0);
    // Transaction 1 is a float plus one byte (6 bytes). Transaction 2 is four floats (17 bytes).
    if (n < 1 || (trans == 1 && n < 6) || (trans == 2 && n < 17))
        return false;
    if (trans == 1) {
        SetP(zp_VCOFrequency, InDataFloat(1));
        SetP(zp_ConverterCNA, InData8(5));
    } else if (trans == 2) {
        // The four voltages go to zp_Plus3Volt and the three items after it, in answer order.
        for (int i = 0; i < 4; ++i)
            SetP(zp_Plus3Volt + i, InDataFloat(1 + 4 * i));
    }
    DoChange();
    return true;
}

// --- oscilloscope and histories -----------------------------------------------------------------

// The frame goes where the request asked for it; a place outside the windows is refused.
bool THART_QorZR560::Process_OscilloscopeFNC()
{
    // The window and frame come from the request, through FLastRDWRIndex and FLastTransNum, not
    // from the answer.
    const int window = FLastRDWRIndex;
    const int frame = FLastTransNum;
    // 23 bytes: the window index sits in byte 2 and the 20 amplitudes in bytes 3 to 22.
    if (InboundDataCount() < 23 || window >= TOsc1WindowItems::WindowCount
        || frame >= TOsc1WindowItems::FramesPerWindow)
        return false;
    FLastDigWindowIndex = InData8(2);
    // Each window is 100 bytes and each frame 20. Window 3, frame 2 fills bytes 340 to 359 of the
    // 1000.
    const size_t at = size_t(window) * 100 + size_t(frame) * 20;
    for (int i = 0; i < TOsc1WindowItems::FrameSize; ++i)
        FOsc1WindowData.WItems[at + size_t(i)] = InData8(3 + i);
    // WindowNum only grows. Receiving window 3 before window 0 already gives 4.
    FOsc1WindowData.WindowNum = uint8_t(std::max<int>(FOsc1WindowData.WindowNum, window + 1));
    DoChange();
    return true;
}

bool THART_QorZR560::Process_SmallLargeWindow()
{
    if (InboundDataCount() < 1)
        return false;
    DoChange();
    return true;
}

bool THART_QorZR560::Process_StatusHistory()
{
    // 24 bytes, one per history record, copied in order.
    if (InboundDataCount() < 24)
        return false;
    for (size_t i = 0; i < FStatusHistoryField.Data.size(); ++i)
        FStatusHistoryField.Data[i] = InData8(int(i));
    DoChange();
    // The callback runs after DoChange, so its receivers see the list already notified.
    if (OnStatusHistroyChanged)
        OnStatusHistroyChanged(this);
    return true;
}

bool THART_QorZR560::Process_MeasureStatusHistory()
{
    if (InboundDataCount() < 24)
        return false;
    for (size_t i = 0; i < FMeasureStatusHistoryField.Data.size(); ++i)
        FMeasureStatusHistoryField.Data[i] = InData8(int(i));
    DoChange();
    if (OnMeasureStatusHistoryChanged)
        OnMeasureStatusHistoryChanged(this);
    return true;
}

bool THART_QorZR560::Process_OscCorvanePC()
{
    const int n = InboundDataCount();
    const uint8_t trans = InData8(0);
    // Transaction 0 needs 15 bytes: the gain byte at 1, three floats at 2, 6 and 10, and the block
    // count at 14. Transaction 1 needs 22.
    if (n < 1 || (trans == 0 && n < 15) || (trans == 1 && n < 22))
        return false;
    // Without an echo-curve holder the answer is still accepted; its data is not kept.
    if (IZR560EchoCurveTarget *h = FOscilloscopeCORVANEPCField.get()) {
        if (trans == 0) {
            float factor = 1.0f;
            // The optional unit's factor is used when it is available, otherwise 1.
            if (!OptionalUnitFactor(factor))
                factor = 1.0f;
            h->SetLengthUnitCode(ffUnitsCode_Hossz);
            h->SetLengthUnit(GetDim(ffUnitsCode_Hossz));
            h->SetLengthUnitFactor(factor);
            h->SetForcedGainValue(InData8(1));
            h->SetStepInBetweenPoints(InDataFloat(2));
            h->SetThresholdValue(InDataFloat(6));
            h->SetLevelAmplitude(InDataFloat(10));
            h->SetNumberOfBlocks(InData8(14));
        } else if (trans == 1) {
            // FLastRDWRIndex is the block asked for. Block 1 starts a new refresh of the curve
            // before its points are added.
            if (FLastRDWRIndex == 1)
                h->StartRefreshing();
            uint8_t points[IZR560EchoCurveTarget::BlockSize];
            for (int i = 0; i < IZR560EchoCurveTarget::BlockSize; ++i)
                points[i] = InData8(2 + i);
            h->AddOneBlockData(FLastRDWRIndex, points);
        }
    }
    DoChange();
    return true;
}

} // namespace orvex
