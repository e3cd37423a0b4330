// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560's maker requests (commands 132 to 184) and its parameter-based universal
// writes. Every value is checked before the frame is started, so a refused request leaves
// the outgoing buffer and the recorded numbers as they were.
#include "devices/hart_qor_zr560.h"
#include "devices/zr560_rules.h"

#include "base/format.h"
#include "hart/field_rules.h"
#include "params/param_holder.h"
#include "tables/vmt_holder.h"

#include <algorithm>
#include <cmath>

namespace orvex {

namespace {

// Builds the ZR560's maker-specific request frames and its universal writes whose values come from
// the parameter list. Each builder checks its inputs, opens a long-address frame with
// BeginMakerFrame, puts the data bytes, then closes it with EndMakerFrame. A refusal goes through
// Refuse, which records the reason in FLastBuildError and returns false. Password and service-code
// bytes are recorded as secret ranges in FPendingSecret while a frame is built.
// DoOutgoingFrameAssembled moves them into FSecret, shifted past the preambles, and
// OutgoingSecretBytes returns them only while the outgoing frame is still that frame.
// SecretBytesOfRequest derives the same ranges from any frame by its command number.
QString NoLongAddressText() { return QStringLiteral("The device has no valid long address!"); }
QString NoListText() { return QStringLiteral("The device has no parameter list!"); }
QString ValueDoesNotFitText(int n) { return Fmt("The value of P%0.2d does not fit the command!", n); }

} // namespace

// --- building blocks ----------------------------------------------------------------------------

bool THART_QorZR560::Refuse(const QString &why)
{
    // Returning false lets callers write return Refuse(...) or ok || Refuse(...) in one
    // expression; the reason stays until a later BeginMakerFrame passes its address check and
    // clears it.
    FLastBuildError = why;
    return false;
}

// True when Params() gives a list; otherwise records the no-list text and returns false.
bool THART_QorZR560::NeedList() { return Params() ? true : Refuse(NoListText()); }

// Reads parameter n both as an integer and as its float value, and accepts it only if the integer
// lies in 0..255 and the float has no fractional part: 3.0 gives 3, while 3.5 or 256 is refused
// with n in the message. v is written only on success.
bool THART_QorZR560::PByte(int n, uint8_t &v)
{
    qint64 whole = 0;
    float value = 0;
    const TParameterItems *p = Params();
    if (!PInt(n, whole) || whole < 0 || whole > 255 || !p || !p->GetPValue(n, value) || value != std::trunc(value))
        return Refuse(ValueDoesNotFitText(n));
    v = uint8_t(whole);
    return true;
}

bool THART_QorZR560::BeginMakerFrame(uint16_t cmd)
{
    // Marks and the no-repeat flag left by an earlier unfinished build are dropped first, so a
    // refused frame carries none of them.
    FPendingSecret = THART_SecretBytes();
    FPendingNoRepeat = false;
    // The address is checked before FLastBuildError is cleared, so this refusal replaces the old
    // reason instead of leaving it empty.
    if (!LongAddressIsValid())
        return Refuse(NoLongAddressText());
    FLastBuildError.clear();
    // A false from BeginDeviceLongFrame is reported with the same long-address text.
    return BeginDeviceLongFrame(cmd) || Refuse(NoLongAddressText());
}

bool THART_QorZR560::EndMakerFrame()
{
    if (EndLongSlaveFrame())
        return true;
    // When the data did not fit, this frame's marks and no-repeat flag are discarded so they
    // cannot attach to a later frame.
    FPendingSecret = THART_SecretBytes();
    FPendingNoRepeat = false;
    return Refuse(QStringLiteral("The request does not fit a frame!"));
}

// The start is taken from FOutgoingIndex at the moment of the call, so call it just before putting
// the secret bytes; DoOutgoingFrameAssembled later shifts it past the preambles.
void THART_QorZR560::MarkSecretRequest(int n) { FPendingSecret.Request.push_back({FOutgoingIndex, n}); }

// Answer ranges count from the answer's data bytes, for commands whose reply carries secret bytes.
void THART_QorZR560::MarkSecretAnswer(int first, int n) { FPendingSecret.AnswerData.push_back({first, n}); }

void THART_QorZR560::PutServiceCode()
{
    // Two secret bytes, matching the 16-bit value put next.
    MarkSecretRequest(2);
    Put16bit(FServicePassword);
}

// The first n characters, one byte each, zero bytes after a shorter text.
void THART_QorZR560::PutText(const QString &text, int n)
{
    // Characters past n are cut before the Latin-1 conversion; for example "mm" with n = 4 gives
    // 'm', 'm', 0, 0.
    const QByteArray bytes = text.left(n).toLatin1();
    for (int i = 0; i < n; ++i)
        Put8bit(i < bytes.size() ? uint8_t(bytes[i]) : 0);
}

// Every finished frame takes the secret marks of its own request, moved behind the
// preambles; a frame built without marks has none.
void THART_QorZR560::DoOutgoingFrameAssembled()
{
    // Leading 0xFF bytes are counted as preambles; with 5 of them a request mark recorded at 3
    // becomes 8 in the finished frame.
    int preambles = 0;
    while (preambles < FOutgoingIndex && FOutgoingFrame[size_t(preambles)] == 0xFF)
        ++preambles;
    FSecret = FPendingSecret;
    // The transmitted command number overrides whatever the pending marks held.
    FSecret.Cmd = FCmdTransmitted;
    for (THART_ByteRange &r : FSecret.Request)
        r.First += preambles;
    // Pending marks are consumed here, so the next frame starts without any.
    FPendingSecret = THART_SecretBytes();
    // A copy of the frame is kept so OutgoingSecretBytes can tell whether the outgoing frame has
    // since been replaced.
    FSecretFrame = FSecret.IsEmpty() ? QByteArray() : GetOutgoingFrame();
    // The no-repeat copy is taken only when the flag was set for this frame, which in this file
    // only SetResetPassword does.
    FNoRepeatFrame = FPendingNoRepeat ? GetOutgoingFrame() : QByteArray();
    FPendingNoRepeat = false;
    // The base handling runs last, after FSecret and both frame copies are set.
    THART_Generic::DoOutgoingFrameAssembled();
}

THART_SecretBytes THART_QorZR560::OutgoingSecretBytes() const
{
    // Empty when there are no marks or when the outgoing frame differs from the one they were
    // taken for, so ranges never apply to another frame.
    if (FSecret.IsEmpty() || FSecretFrame != GetOutgoingFrame())
        return {};
    return FSecret;
}

THART_SecretBytes THART_QorZR560::SecretBytesOfRequest(const QByteArray &frame)
{
    struct TSecretCommand {
        uint8_t Cmd;
        int RequestFirst; // data byte of the request
        int RequestCount;
        int AnswerCount;  // from data byte 0 of the answer
    };
    // Password (137), specialist password (159), and the commands that carry the service code.
    static constexpr TSecretCommand Table[] = {
        {137, 1, 9, 9}, {159, 0, 2, 2}, {161, 0, 2, 0}, {163, 0, 2, 0}, {165, 0, 2, 0}, {171, 0, 2, 0},
        {175, 1, 2, 0}, {179, 1, 2, 0}, {180, 0, 2, 0}, {182, 0, 2, 0},
    };
    const auto *bytes = reinterpret_cast<const uint8_t *>(frame.constData());
    const int count = int(frame.size());
    // Works from the frame bytes alone, with no build state: a frame without a delimiter or with a
    // layout error yields empty marks.
    const int delimiter = HARTFindDelimiter(bytes, count);
    THART_FrameLayout layout;
    if (delimiter < 0 || HARTFrameLayout(bytes + delimiter, count - delimiter, layout) != hferr_NONE)
        return {};
    const uint8_t cmd = bytes[delimiter + layout.CommandPos];
    for (const TSecretCommand &c : Table) {
        if (c.Cmd != cmd)
            continue;
        THART_SecretBytes secret;
        secret.Cmd = cmd;
        const int dataCount = layout.ByteCount;
        // The request range is kept only if its first byte lies inside the data, and it is clipped
        // to the data count; for 137 with 5 data bytes it starts at data byte 1 and covers 4
        // bytes.
        if (c.RequestFirst < dataCount)
            secret.Request.push_back(
                {delimiter + layout.DataPos + c.RequestFirst, std::min(c.RequestCount, dataCount - c.RequestFirst)});
        // Only 137 and 159 have a nonzero answer count, so only their replies get an answer range.
        if (c.AnswerCount > 0)
            secret.AnswerData.push_back({0, c.AnswerCount});
        return secret;
    }
    // A command not in the table yields empty marks.
    return {};
}

bool THART_QorZR560::OutgoingFrameMayBeRepeated() const
{
    // Repeating is refused only while the outgoing frame is still the one flagged no-repeat; a
    // different frame, or no flag, allows it.
    return FNoRepeatFrame.isEmpty() || FNoRepeatFrame != GetOutgoingFrame();
}

// --- settings -----------------------------------------------------------------------------------

bool THART_QorZR560::RdParam() { return BeginMakerFrame(132) && EndMakerFrame(); }

bool THART_QorZR560::WrParam()
{
    uint8_t p11 = 0, p12 = 0, p13 = 0;
    // All three bytes are checked before the frame is begun, so a refused value leaves the
    // outgoing buffer untouched.
    if (!NeedList() || !PByte(zp_OutputMode, p11) || !PByte(zp_ErrorMode, p12) || !PByte(zp_ErrorDelay, p13) || !BeginMakerFrame(133))
        return false;
    Put8bit(p11);
    Put8bit(p12);
    Put8bit(p13);
    return EndMakerFrame();
}

bool THART_QorZR560::RdParamPairs(uint8_t pair)
{
    if (!BeginMakerFrame(134))
        return false;
    // The index is stored only after the frame is begun, so a refused frame leaves FLastRDWRIndex
    // as it was.
    FLastRDWRIndex = pair;
    Put8bit(pair);
    return EndMakerFrame();
}

bool THART_QorZR560::WrParamPairs(uint8_t pair)
{
    if (!NeedList())
        return false;
    float a = 0, b = 0;
    QString optionalUnit;
    switch (pair) {
    case 0:
        // A parameter that cannot be read as a float is reported as a missing list.
        if (!PFloat(zp_TankHeight, a) || !PFloat(zp_ProbeLength, b))
            return Refuse(NoListText());
        break;
    case 1:
        optionalUnit = PText(zp_OptionalUnit);
        if (!PFloat(zp_OptionalUnitFactor, b))
            return Refuse(NoListText());
        // The device divides by it: a factor of 0 or less is never sent.
        if (!std::isfinite(b) || b <= 0.0f)
            return Refuse(OptionalUnitFactorText());
        break;
    case 2:
        if (!PFloat(zp_DeadZone, a) || !PFloat(zp_DetectionDelay, b))
            return Refuse(NoListText());
        break;
    case 3: {
        float distance = 0;
        if (!PFloat(zp_ThresholdAmplitude, a) || !PFloat(zp_ThresholdDistance, distance))
            return Refuse(NoListText());
        // The threshold distance is converted to millimetres before it is sent; a failed
        // conversion refuses the write.
        if (!LengthUnitToMM(distance, b))
            return Refuse(OptionalUnitFactorText());
        break;
    }
    // Other pair numbers read nothing from the list, and their frame carries only the pair byte.
    default: break;
    }
    if (!BeginMakerFrame(135))
        return false;
    FLastRDWRIndex = pair;
    Put8bit(pair);
    // Pair 1 sends a 4-character unit text and the factor; pairs 0, 2 and 3 send two floats, pair
    // 0 for example tank height then probe length.
    if (pair == 1) {
        PutText(optionalUnit, 4);
        PutFloat(b);
    } else if (pair <= 3) {
        PutFloat(a);
        PutFloat(b);
    }
    return EndMakerFrame();
}

bool THART_QorZR560::SetResetPassword(uint8_t trans)
{
    if (!BeginMakerFrame(137))
        return false;
    FLastTransNum = trans;
    Put8bit(trans);
    // Transaction 0 sends no password; any other sends the 9-character customer password, marked
    // secret, and flags the frame as not to be repeated.
    if (trans != 0) {
        FPendingNoRepeat = true;
        MarkSecretRequest(9);
        PutText(FCostumerPassword, 9);
    }
    // The answer's first 9 data bytes are marked secret whatever the transaction.
    MarkSecretAnswer(0, 9);
    return EndMakerFrame();
}

// --- level-to-volume table ----------------------------------------------------------------------

bool THART_QorZR560::RdVTPoint(uint8_t item)
{
    if (!BeginMakerFrame(140))
        return false;
    FLastRDWRIndex = item;
    Put8bit(item);
    return EndMakerFrame();
}

bool THART_QorZR560::WrVTPoint(uint8_t item)
{
    const TVMTItem *point = FVMTTable->Items(item);
    // The point is looked up before the frame is begun; a missing one is reported with its 1-based
    // number, so item 0 reports point 1.
    if (!point)
        return Refuse(Fmt("The table has no point %d!", item + 1));
    if (!BeginMakerFrame(141))
        return false;
    FLastRDWRIndex = item;
    Put8bit(item);
    PutFloat(point->InputValue());
    PutFloat(point->OutputValue());
    return EndMakerFrame();
}

bool THART_QorZR560::RdVTPointNumber() { return BeginMakerFrame(142) && EndMakerFrame(); }

bool THART_QorZR560::WrVTPointNumber()
{
    if (!BeginMakerFrame(143))
        return false;
    // The table size goes out as a single byte.
    Put8bit(uint8_t(FVMTTable->TableSize()));
    return EndMakerFrame();
}

// --- measurement helpers ------------------------------------------------------------------------

bool THART_QorZR560::GetDynamicMagGains() { return BeginMakerFrame(148) && EndMakerFrame(); }

bool THART_QorZR560::InputDistance()
{
    float p24 = 0;
    if (!NeedList())
        return false;
    if (!PFloat(zp_InputDistance, p24))
        return Refuse(NoListText());
    if (!BeginMakerFrame(151))
        return false;
    PutFloat(p24);
    return EndMakerFrame();
}

bool THART_QorZR560::RdInfoOnPulses() { return BeginMakerFrame(156) && EndMakerFrame(); }

// --- service access -----------------------------------------------------------------------------

bool THART_QorZR560::GetAuthorisationSpec(uint16_t SpecPassword)
{
    if (!BeginMakerFrame(159))
        return false;
    // The service password flag reads false from the moment this request is built.
    FServicePasswordOK = false;
    // The 16-bit specialist password is marked as two secret request bytes, and the two-byte
    // answer as secret too.
    MarkSecretRequest(2);
    Put16bit(SpecPassword);
    MarkSecretAnswer(0, 2);
    return EndMakerFrame();
}

bool THART_QorZR560::RdIdentificationNumbers(uint8_t trans)
{
    // Transactions 0 to 5 can be read, but WrIdentificationNumbers accepts only 0 to 3.
    if (trans > 5)
        return Refuse(Fmt("Unknown identification number transaction (%d)!", trans));
    if (!BeginMakerFrame(160))
        return false;
    FLastTransNum = trans;
    Put8bit(trans);
    return EndMakerFrame();
}

bool THART_QorZR560::WrIdentificationNumbers(uint8_t trans)
{
    if (trans > 3)
        return Refuse(Fmt("Unknown identification number transaction (%d)!", trans));
    if (!NeedList())
        return false;
    QString text;
    qint64 serial = 0;
    switch (trans) {
    case 0: text = PText(zp_FrenchCommissionNum); break;
    case 1: text = PText(zp_GermanCommissionNum); break;
    case 2: text = PText(zp_NomenclatureNumber); break;
    default:
        // Transaction 3 sends the serial number in 24 bits, so it must lie in 0..0xFFFFFF
        // (16777215).
        if (!PInt(zp_SerialNumber, serial) || serial < 0 || serial > 0xFFFFFF)
            return Refuse(ValueDoesNotFitText(72));
        break;
    }
    if (!BeginMakerFrame(161))
        return false;
    FLastTransNum = trans;
    // Here the service code comes before the transaction byte, matching a request start of 0 for
    // 161 in SecretBytesOfRequest.
    PutServiceCode();
    Put8bit(trans);
    // Transactions 0 and 1 send 11 characters, transaction 2 sends 2, transaction 3 the 24-bit
    // serial.
    if (trans <= 1)
        PutText(text, 11);
    else if (trans == 2)
        PutText(text, 2);
    else
        Put24bit(uint32_t(serial));
    return EndMakerFrame();
}

bool THART_QorZR560::RdNonFloatServiceItems() { return BeginMakerFrame(162) && EndMakerFrame(); }

bool THART_QorZR560::WrNonFloatServiceItems()
{
    uint8_t p40 = 0, p42 = 0, p43 = 0;
    if (!NeedList() || !PByte(zp_ProbeType, p40) || !PByte(zp_VCOConvValue, p42) || !PByte(zp_ApplType, p43) || !BeginMakerFrame(163))
        return false;
    PutServiceCode();
    Put8bit(p40);
    Put8bit(p42);
    Put8bit(p43);
    return EndMakerFrame();
}

bool THART_QorZR560::RdFactoryParamPairs(uint8_t pair)
{
    if (!BeginMakerFrame(164))
        return false;
    FLastRDWRIndex = pair;
    Put8bit(pair);
    return EndMakerFrame();
}

bool THART_QorZR560::WrFactoryParamPairs(uint8_t pair)
{
    // Only pairs 2 to 4 carry values; any other pair sends just the service code and the pair
    // byte, without needing the list.
    const bool known = pair >= 2 && pair <= 4;
    float a = 0, b = 0;
    if (known) {
        // Each pair reads two consecutive parameters, so pair 2 reads zp_OffsetOfMeasure and
        // zp_OffsetOfMeasure + 1.
        const int pa = pair == 2 ? zp_OffsetOfMeasure : pair == 3 ? zp_ElecCalSpeed : zp_Epsilon;
        if (!NeedList())
            return false;
        if (!PFloat(pa, a) || !PFloat(pa + 1, b))
            return Refuse(NoListText());
    }
    if (!BeginMakerFrame(165))
        return false;
    FLastRDWRIndex = pair;
    PutServiceCode();
    Put8bit(pair);
    if (known) {
        PutFloat(a);
        PutFloat(b);
    }
    return EndMakerFrame();
}

bool THART_QorZR560::ResetCustomerFactoryParam(uint8_t COrFactReset)
{
    if (COrFactReset > 1)
        return Refuse(Fmt("Unknown reset mode (%d)!", COrFactReset));
    if (!BeginMakerFrame(171))
        return false;
    PutServiceCode();
    Put8bit(COrFactReset);
    return EndMakerFrame();
}

bool THART_QorZR560::ProbeLengthAutoCalc(uint8_t TransNum)
{
    if (TransNum > 2)
        return Refuse(Fmt("Unknown probe length search transaction (%d)!", TransNum));
    // The new probe length is fetched for every transaction but sent only with transaction 2.
    const float length = GetNewProbeLength();
    if (!BeginMakerFrame(174))
        return false;
    FLastTransNum = TransNum;
    Put8bit(TransNum);
    if (TransNum == 2)
        PutFloat(length);
    return EndMakerFrame();
}

bool THART_QorZR560::OffsetAutoCalc(uint8_t TransNum)
{
    if (TransNum > 1)
        return Refuse(Fmt("Unknown offset search transaction (%d)!", TransNum));
    if (!BeginMakerFrame(175))
        return false;
    FLastTransNum = TransNum;
    Put8bit(TransNum);
    // The service code follows the transaction byte here, matching the request start of 1 for 175
    // and 179 in SecretBytesOfRequest.
    PutServiceCode();
    return EndMakerFrame();
}

// --- oscilloscope -------------------------------------------------------------------------------

bool THART_QorZR560::OscilloscopeFNC(uint8_t NumOFDigitWin, uint8_t PosInWin, uint8_t NumOfLWinDig)
{
    // Window and frame indexes are bounded by the counts of TOsc1WindowItems; the third byte is
    // sent as given.
    if (NumOFDigitWin >= TOsc1WindowItems::WindowCount || PosInWin >= TOsc1WindowItems::FramesPerWindow)
        return Refuse(Fmt("No oscilloscope window %d, frame %d!", NumOFDigitWin, PosInWin));
    if (!BeginMakerFrame(176))
        return false;
    FLastRDWRIndex = NumOFDigitWin;
    FLastTransNum = PosInWin;
    FLastDigWindowIndex = NumOfLWinDig;
    Put8bit(NumOFDigitWin);
    Put8bit(PosInWin);
    Put8bit(NumOfLWinDig);
    return EndMakerFrame();
}

bool THART_QorZR560::WrSmallLargeWindowType(uint8_t win_type)
{
    if (!BeginMakerFrame(177))
        return false;
    Put8bit(win_type);
    return EndMakerFrame();
}

bool THART_QorZR560::VCOCalANDVoltageCalc(uint8_t TransNum)
{
    if (TransNum > 2)
        return Refuse(Fmt("Unknown calibration transaction (%d)!", TransNum));
    if (!BeginMakerFrame(179))
        return false;
    FLastTransNum = TransNum;
    Put8bit(TransNum);
    PutServiceCode();
    return EndMakerFrame();
}

bool THART_QorZR560::RdStatusHistory()
{
    if (!BeginMakerFrame(180))
        return false;
    PutServiceCode();
    return EndMakerFrame();
}

bool THART_QorZR560::RdMeasureStatusHistory()
{
    if (!BeginMakerFrame(182))
        return false;
    PutServiceCode();
    return EndMakerFrame();
}

bool THART_QorZR560::OscilloscopeFNC_FORCORVANEPC(uint8_t TransNum, uint8_t BlockNumORForcedgain)
{
    if (TransNum > 1)
        return Refuse(Fmt("Unknown echo curve transaction (%d)!", TransNum));
    if (!BeginMakerFrame(184))
        return false;
    FLastTransNum = TransNum;
    // With transaction 0 the byte is a gain: the echo curve field, if present, has its block data
    // cleared and takes that gain; with transaction 1 it is a block number kept in FLastRDWRIndex.
    if (TransNum == 0) {
        if (FOscilloscopeCORVANEPCField) {
            FOscilloscopeCORVANEPCField->ClearAllBlocksData();
            FOscilloscopeCORVANEPCField->SetAskedGainValue(BlockNumORForcedgain);
        }
    } else {
        FLastRDWRIndex = BlockNumORForcedgain;
    }
    Put8bit(TransNum);
    Put8bit(BlockNumORForcedgain);
    return EndMakerFrame();
}

// --- universal writes from the list -------------------------------------------------------------

bool THART_QorZR560::WrPollAddrFromParams()
{
    qint64 address = 0;
    if (!NeedList())
        return false;
    // The upper bound comes from field_rules::MaxPollingAddress for this device.
    if (!PInt(zp_ShortAddress, address) || address < 0 || address > field_rules::MaxPollingAddress(*this))
        return Refuse(ValueDoesNotFitText(19));
    if (!BeginMakerFrame(6))
        return false;
    Put8bit(uint8_t(address));
    // HART 7 devices also take the loop current mode byte in command 6.
    if (IsHART7Device())
        Put8bit(FLoopCurrentMode);
    return EndMakerFrame();
}

bool THART_QorZR560::WrUnits(uint8_t var, bool length)
{
    // Length variables use ffUnitsCode_Hossz and volume variables ffUnitsCode_Terfogat as the unit
    // code.
    const uint8_t code = length ? ffUnitsCode_Hossz : ffUnitsCode_Terfogat;
    int system = 0, index = 0;
    // A code outside the unit tables is not a ZR560 unit (a pressure code from a mixed
    // selection, for one): it never goes to the device.
    const bool known = length ? LengthUnitCodeToParams(code, system, index)
                              : VolumeUnitCodeToParams(code, PIntOr(zp_EngineeringSystem, 0), system, index);
    if (!known)
        return Refuse(length ? MixedLengthUnitText() : MixedVolumeUnitText());
    // WrTransmitterVarUnits builds the frame without BeginMakerFrame, so the error and the pending
    // marks are cleared here; a false from it is reported as a missing long address.
    FLastBuildError.clear();
    FPendingSecret = THART_SecretBytes();
    return WrTransmitterVarUnits(var, code) || Refuse(NoLongAddressText());
}

// Variables 1 and 2 take length units, 3 and 4 volume units.
bool THART_QorZR560::WrTransmitterVarUnits_Level() { return WrUnits(1, true); }
bool THART_QorZR560::WrTransmitterVarUnits_Distance() { return WrUnits(2, true); }
bool THART_QorZR560::WrTransmitterVarUnits_Volume() { return WrUnits(3, false); }
bool THART_QorZR560::WrTransmitterVarUnits_UllageVolume() { return WrUnits(4, false); }

bool THART_QorZR560::RdTransmitterVarInfo(uint8_t TransmitterVarCode)
{
    if (!THART_Generic::RdTransmitterVarInfo(TransmitterVarCode))
        return false;
    // The variable code is stored only after the generic request was built.
    FLastRDWRIndex = TransmitterVarCode;
    return true;
}

} // namespace orvex
