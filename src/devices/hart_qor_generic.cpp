// SPDX-License-Identifier: GPL-3.0-or-later
#include "hart_qor_generic.h"

#include "base/format.h"
#include "devicedata/identity.h"
#include "hart/hart_codec.h"
#include "tables/vmt_holder.h"

#include <algorithm>

namespace orvex {

namespace {
// Sentinel index. The single-item builders return true without sending a frame when given it.
// GetNextCheckedParam returns it when no checked slot is left, and Init parks FBatchIndex on it.
constexpr uint8_t kIndexEnd = 255;

// Four decimal digits at most, so the value fits the 16-bit BCD field written by Put16bitBCD: 9999
// passes and 10000 is refused.
bool IsBCDPassword(uint16_t v) { return v <= 9999; }
} // namespace

// --- measurement block -----------------------------------------------------------------------------

THART_QorGenericMeasBlock::THART_QorGenericMeasBlock() { THART_QorGenericMeasBlock::ResetValues(); }

// The base values are reset first, then this block's own fields. The percent unit is set to "%"
// rather than cleared, since it never comes from the device.
void THART_QorGenericMeasBlock::ResetValues()
{
    THART_GenericMeasBlock::ResetValues();
    FES = {};
    FLEV = FLEVPercent = FDIST = FTOT1 = FTOT2 = 0;
    FLEVUnit.clear();
    FLEVPercentUnit = QStringLiteral("%");
    FDISTUnit.clear();
    FTOTUnit.clear();
    FLEVUnitCode = FDISTUnitCode = FTOTUnitCode = 0;
    FPVValid = false;
    FRelayPresent = false;
}

// An unchanged value triggers no BeginUpdate/EndUpdate round. A changed one runs an empty pair,
// which is how each setter reports itself.
void THART_QorGenericMeasBlock::Touch(bool changed)
{
    if (!changed)
        return;
    BeginUpdate();
    EndUpdate();
}

// Validity is derived from error bit 0 of the error word stored at the time of the call. SetES
// must therefore run before SetPV for the flag to match the same answer, which is the order
// StoreDevVar uses.
void THART_QorGenericMeasBlock::SetPV(float v)
{
    THART_GenericMeasBlock::SetPV(v);
    FPVValid = !(FES.error & 0x0001);
}

void THART_QorGenericMeasBlock::SetES(const THART_ERRSTAT &es)
{
    // Comparison happens before the assignment, since afterwards both words would always be equal.
    const bool changed = es.error != FES.error || es.status != FES.status;
    FES = es;
    FPVValid = !(FES.error & 0x0001); // error bit 0: no input signal
    Touch(changed);
}

void THART_QorGenericMeasBlock::SetLEV(float v)
{
    // The level also becomes the secondary variable through SetSV, so both read the same number.
    const bool changed = v != FLEV;
    FLEV = v;
    SetSV(v);
    Touch(changed);
}

void THART_QorGenericMeasBlock::SetLEVUnitANDUnitCode(const QString &unit, uint8_t code)
{
    const bool changed = unit != FLEVUnit || code != FLEVUnitCode;
    FLEVUnit = unit;
    FLEVUnitCode = code;
    SetSVUnitANDUnitCode(unit, code);
    Touch(changed);
}

// std::exchange returns the old value, which is compared with the new one. A NaN compares unequal
// to itself, so writing NaN always counts as a change.
void THART_QorGenericMeasBlock::SetLEVPercent(float v) { Touch(std::exchange(FLEVPercent, v) != v); }
void THART_QorGenericMeasBlock::SetDIST(float v) { Touch(std::exchange(FDIST, v) != v); }
void THART_QorGenericMeasBlock::SetTOT1(float v) { Touch(std::exchange(FTOT1, v) != v); }
void THART_QorGenericMeasBlock::SetTOT2(float v) { Touch(std::exchange(FTOT2, v) != v); }
void THART_QorGenericMeasBlock::SetRelayPresentState(bool v) { Touch(std::exchange(FRelayPresent, v) != v); }

void THART_QorGenericMeasBlock::SetDISTUnitANDUnitCode(const QString &unit, uint8_t code)
{
    const bool changed = unit != FDISTUnit || code != FDISTUnitCode;
    FDISTUnit = unit;
    FDISTUnitCode = code;
    Touch(changed);
}

void THART_QorGenericMeasBlock::SetTOTUnitANDUnitCode(const QString &unit, uint8_t code)
{
    const bool changed = unit != FTOTUnit || code != FTOTUnitCode;
    FTOTUnit = unit;
    FTOTUnitCode = code;
    Touch(changed);
}

// The table has eight entries, so ModeState() must lie in 0..7; index 7 yields an empty string.
QString THART_QorGenericMeasBlock::GetModeStateInStr() const
{
    static const char *const kTexts[8] = {"Distance", "Level", "Level %", "Volume", "Volume %", "Flow", "Mass", ""};
    return QString::fromLatin1(kTexts[ModeState()]);
}

QString THART_QorGenericMeasBlock::GetShortModeStateInStr() const
{
    static const char *const kTexts[8] = {"Dist", "Lev", "Lev%", "Vol", "Vol%", "Flow", "Mass", ""};
    return QString::fromLatin1(kTexts[ModeState()]);
}

QString THART_QorGenericMeasBlock::GetRelayStateInStr() const
{
    return GetRelayState() ? QStringLiteral("Relay energised") : QStringLiteral("Relay de-energised");
}

QString THART_QorGenericMeasBlock::GetStatusStateInStr() const
{
    // Both 16-bit words are printed as plain decimal integers, e.g. error 1 and status 0 give
    // "Error: 1, Status: 0".
    return Fmt("Error: %d, Status: %d", int(FES.error), int(FES.status));
}

// --- the device object --------------------------------------------------------------------------

THART_QorGeneric::THART_QorGeneric(QObject *AOwner)
    : THART_Generic(AOwner), FVMTTable(std::make_unique<TVMTHolder>())
{
    // The table starts empty but bounded by kVMTTableMaxSize, with inputs in m and outputs in m3
    // until the device's answers say otherwise.
    ReallocOwnedParts();
    DeviceIdentData().SetFactoryID(kFactoryID);
    FVMTTable->SetTableMaxSize(kVMTTableMaxSize);
    FVMTTable->SetTableSize(0);
    FVMTTable->SetInputAndOutputDimUnit(QStringLiteral("m"), QStringLiteral("m3"));

    // Each answer is routed by its command number to one handler. 131 and 132 share the parameter
    // handler because their answers have the same layout, and 135 and 153 share the one that only
    // takes the error/status words.
    RegisterHandler(128, &THART_QorGeneric::Process_RDDEVVAR_VOL);
    RegisterHandler(129, &THART_QorGeneric::Process_RDDEVVAR_FLOW);
    RegisterHandler(130, &THART_QorGeneric::Process_ENTEREXIT);
    RegisterHandler(131, &THART_QorGeneric::Process_PARAM);
    RegisterHandler(132, &THART_QorGeneric::Process_PARAM);
    RegisterHandler(133, &THART_QorGeneric::Process_RDVMTPAIR);
    RegisterHandler(134, &THART_QorGeneric::Process_WRVMTPAIR);
    RegisterHandler(135, &THART_QorGeneric::Process_ERRSTATONLY);
    RegisterHandler(139, &THART_QorGeneric::Process_WRITEPASSWORD);
    RegisterHandler(150, &THART_QorGeneric::Process_RDSENSCALTABLE);
    RegisterHandler(151, &THART_QorGeneric::Process_WRSENSCALTABLE);
    RegisterHandler(152, &THART_QorGeneric::Process_DELSENSCALTABLE);
    RegisterHandler(153, &THART_QorGeneric::Process_ERRSTATONLY);
    RegisterHandler(191, &THART_QorGeneric::Process_FACTORYRESET);
}

THART_QorGeneric::~THART_QorGeneric() = default;

void THART_QorGeneric::Init()
{
    // The base state is reset before this class's tables. Parameter slots, VM table items and
    // sensor slots are all emptied.
    THART_Generic::Init();
    FSensorCalibAutoExitOn = false;
    FParamTable.fill({});
    if (FVMTTable)
        FVMTTable->DelAllItems();
    FPassword = FNewPassword = 0;
    // The value -1 marks that no factory-reset answer has arrived yet. Process_FACTORYRESET
    // replaces it with the level from the answer.
    FFactoryReset_SecurityLevel = -1;
    FSensorTable = {};
    FRemoteModeIndex = FRemoteModeIndexLast = 0;
    FErrStat = {};
    // With the index parked on the sentinel, a builder called from a stale batch step sends
    // nothing.
    FBatchIndex = kIndexEnd;
}

QString THART_QorGeneric::GetClassName() const { return QStringLiteral("HART_QorGeneric"); }

void THART_QorGeneric::AllocMeasBlock() { FMeasBlock = std::make_unique<THART_QorGenericMeasBlock>(); }

THART_QorGenericMeasBlock *THART_QorGeneric::QorMeasBlock() const
{
    // The static_cast holds only because AllocMeasBlock creates a THART_QorGenericMeasBlock.
    return static_cast<THART_QorGenericMeasBlock *>(MeasBlock());
}

bool THART_QorGeneric::SetPassword(uint16_t v)
{
    // An out-of-range value is refused and leaves the stored password unchanged.
    if (!IsBCDPassword(v))
        return false;
    FPassword = v;
    return true;
}

bool THART_QorGeneric::SetNewPassword(uint16_t v)
{
    if (!IsBCDPassword(v))
        return false;
    FNewPassword = v;
    return true;
}

// The passwords of commands 130 and 139 and the factory password of 191 never reach a log.
THART_SecretBytes THART_QorGeneric::OutgoingSecretBytes() const
{
    // The frame is parsed the same way as on the wire: find the delimiter, then the layout after
    // it. An unparseable frame or any other command returns an empty result, so nothing is masked.
    const QByteArray frame = GetOutgoingFrame();
    const auto *bytes = reinterpret_cast<const uint8_t *>(frame.constData());
    const int count = int(frame.size());
    const int delimiter = HARTFindDelimiter(bytes, count);
    THART_FrameLayout layout;
    if (delimiter < 0 || HARTFrameLayout(bytes + delimiter, count - delimiter, layout) != hferr_NONE)
        return {};
    const uint8_t cmd = bytes[delimiter + layout.CommandPos];
    if (cmd != 130 && cmd != 139 && cmd != 191)
        return {};
    THART_SecretBytes secret;
    secret.Cmd = cmd;
    // Offsets are taken from the whole frame, delimiter included, and cover at most the two
    // password bytes. For 130, with 3 data bytes (password and mode), 2 bytes are masked and the
    // mode stays visible. A 1-byte body masks only that byte.
    if (layout.ByteCount > 0)
        secret.Request.push_back({delimiter + layout.DataPos, std::min(2, int(layout.ByteCount))});
    return secret;
}

// --- builders --------------------------------------------------------------------------------------

bool THART_QorGeneric::Begin(uint8_t cmd) { return LongAddressIsValid() && BeginDeviceLongFrame(cmd); }
bool THART_QorGeneric::End() { return EndLongSlaveFrame(); }

bool THART_QorGeneric::RdDevVar_Vol() { return Begin(128) && End(); }
bool THART_QorGeneric::RdDevVar_Flow() { return Begin(129) && End(); }

bool THART_QorGeneric::EnterExit(uint16_t password, uint8_t mode)
{
    if (!IsBCDPassword(password) || !Begin(130))
        return false;
    // The previous mode is kept so GetCommandNameStr can tell an exit from calibration apart from
    // an exit from programming. Both fields change even if End later fails.
    FRemoteModeIndexLast = FRemoteModeIndex;
    FRemoteModeIndex = mode;
    Put16bitBCD(password);
    Put8bit(mode);
    return End();
}

bool THART_QorGeneric::RdParam(uint8_t number)
{
    // The sentinel counts as success, so a batch step that ran past the last checked slot does not
    // fail the batch.
    if (number == kIndexEnd)
        return true;
    if (number >= kParamCount || !Begin(131))
        return false;
    // The index is remembered because the answer handler and the log name need to know which slot
    // the frame asked for.
    FLastRDWRIndex = number;
    Put8bit(number);
    return End();
}

bool THART_QorGeneric::WrParam(uint8_t number)
{
    if (number == kIndexEnd)
        return true;
    if (number >= kParamCount || !Begin(132))
        return false;
    FLastRDWRIndex = number;
    Put8bit(number);
    PutFloat(FParamTable[number].Value);
    return End();
}

bool THART_QorGeneric::RdVMTPair(uint8_t item)
{
    if (item == kIndexEnd)
        return true;
    // Item 0 is allowed and works as a size-only query; StoreVMTItem stores nothing for it. Items
    // run up to kVMTTableMaxSize inclusive.
    if (item > kVMTTableMaxSize || !Begin(133))
        return false;
    FLastRDWRIndex = item;
    Put8bit(item);
    return End();
}

bool THART_QorGeneric::WrVMTPair(uint8_t item)
{
    if (item == kIndexEnd)
        return true;
    // Items are 1-based on the wire and map to holder slot item-1. A slot the holder lacks is sent
    // as 0 and 0.
    if (item < 1 || item > kVMTTableMaxSize || !Begin(134))
        return false;
    FLastRDWRIndex = item;
    float in = 0, out = 0;
    if (const TVMTItem *it = FVMTTable->Items(item - 1)) {
        in = it->InputValue();
        out = it->OutputValue();
    }
    Put8bit(item);
    PutFloat(in);
    PutFloat(out);
    return End();
}

bool THART_QorGeneric::LdDefault(uint8_t mode)
{
    if (!Begin(135))
        return false;
    Put8bit(mode);
    return End();
}

bool THART_QorGeneric::WritePassword()
{
    if (!IsBCDPassword(FNewPassword) || !Begin(139))
        return false;
    Put16bitBCD(FNewPassword);
    return End();
}

bool THART_QorGeneric::RdSensCalTableItem(uint8_t item)
{
    if (item == kIndexEnd)
        return true;
    // No range check here. The handler tests FPendingSensItem against the slot count before
    // storing, so an out-of-table index still reads the total.
    if (!Begin(150))
        return false;
    FLastRDWRIndex = item;
    FPendingSensItem = item;
    Put8bit(item);
    return End();
}

bool THART_QorGeneric::WrSensCalTableItem(uint8_t item, bool learn)
{
    if (item == kIndexEnd)
        return true;
    // The item's own slot: a number past the table has no values to send.
    if (item >= TQOR_SENSOR_Block::Slots || !Begin(151))
        return false;
    FLastRDWRIndex = item;
    FPendingSensItem = item;
    const THART_QorGenSENSItem &slot = FSensorTable.Items[item];
    // Bit 7 of the item byte flags learn mode, e.g. item 3 with learn goes out as 0x83 and without
    // it as 0x03.
    Put8bit(uint8_t(item | (learn ? 0x80 : 0)));
    PutFloat(slot.UnCal);
    PutFloat(slot.Output);
    return End();
}

bool THART_QorGeneric::DelSensCalTableItem(uint8_t index)
{
    if (!Begin(152))
        return false;
    FLastRDWRIndex = index;
    Put8bit(index);
    return End();
}

bool THART_QorGeneric::ClearSensorInfo(uint8_t mode)
{
    if (!Begin(153))
        return false;
    Put8bit(mode);
    return End();
}

bool THART_QorGeneric::FactoryReset(uint16_t password, uint8_t mode)
{
    if (!Begin(191))
        return false;
    // The level is reset before sending, so a value other than -1 afterwards can only come from
    // this command's answer.
    FFactoryReset_SecurityLevel = -1;
    // This password is written as a plain 16-bit value, not BCD, and is not range-checked like the
    // others.
    Put16bit(password);
    Put8bit(mode);
    return End();
}

bool THART_QorGeneric::WrP12ErrorCurrent22mA()
{
    // Slot 12's value is overwritten locally before the write, so the table shows what was sent
    // even if the device refuses it.
    FParamTable[12].Value = 2.0f;
    return WrParam(12);
}

// --- answers ---------------------------------------------------------------------------------------

void THART_QorGeneric::TakeES(int first)
{
    // The error and status words are two consecutive 16-bit values starting at the given data
    // byte.
    FErrStat.error = InData16(first);
    FErrStat.status = InData16(first + 2);
}

void THART_QorGeneric::StoreDevVar(bool flow)
{
    THART_QorGenericMeasBlock *m = QorMeasBlock();
    // The scope groups all the setters below into one update, and ES is set before PV so PV
    // validity reflects this answer.
    THART_GenericMeasBlock::TUpdateScope scope(*m);
    m->SetValidState(true);
    m->SetES(FErrStat);
    m->SetPVUnitANDUnitCode(GetDim(InData8(4)), InData8(4));
    m->SetPV(InDataFloat(5));
    m->SetLEVUnitANDUnitCode(GetDim(InData8(9)), InData8(9));
    m->SetLEV(InDataFloat(10));
    // The two answers share bytes 4 to 13: PV unit, PV, level unit and level. The volume answer
    // then has percent at 14 and current at 18, ending at byte 21, so 22 bytes. The flow answer
    // has the total unit at 14, TOT1 at 15 and TOT2 at 19, ending at byte 22, so 23 bytes.
    if (!flow) {
        m->SetLEVPercent(InDataFloat(14));
        m->SetCurrent(InDataFloat(18));
    } else {
        m->SetTOTUnitANDUnitCode(GetDim(InData8(14)), InData8(14));
        m->SetTOT1(InDataFloat(15));
        m->SetTOT2(InDataFloat(19));
    }
}

bool THART_QorGeneric::Process_RDDEVVAR_VOL()
{
    if (InboundDataCount() < 22)
        return false;
    TakeES();
    StoreDevVar(false);
    DoChange();
    return true;
}

bool THART_QorGeneric::Process_RDDEVVAR_FLOW()
{
    if (InboundDataCount() < 23)
        return false;
    TakeES();
    StoreDevVar(true);
    DoChange();
    return true;
}

bool THART_QorGeneric::Process_ENTEREXIT()
{
    if (InboundDataCount() < 4)
        return false;
    TakeES();
    DoChange();
    // The callback is told whether the device is now unlocked, judged after this answer's
    // error/status words have been stored.
    if (OnEnterSuccess)
        OnEnterSuccess(this, !DeviceIsLocked());
    return true;
}

bool THART_QorGeneric::Process_PARAM()
{
    const uint8_t n = FLastRDWRIndex;
    // The status text is stored before the length check, so even a short answer leaves the slot
    // showing the HART error string.
    if (n < kParamCount)
        FParamTable[n].Status = FHARTErrorStr;
    if (InboundDataCount() < 11)
        return false;
    TakeES();
    // The answered number at byte 4 is only range-checked; the values go to the slot that was
    // asked for. Layout: attribute at 5, unit code at 6, float at 7 to 10, hence 11 bytes.
    if (InData8(4) < kParamCount && n < kParamCount) {
        THART_QorGenericParamItem &p = FParamTable[n];
        p.Value = InDataFloat(7);
        p.Dim = GetDim(InData8(6));
        p.DimCode = InData8(6);
        p.Attrib = InData8(5);
        p.Valid = true;
    }
    DoChange();
    return true;
}

bool THART_QorGeneric::StoreVMTItem()
{
    // Item 0 was the size query and carries no pair to keep. An item past the holder's current
    // size is refused.
    const int item = FLastRDWRIndex;
    if (item == 0)
        return true;
    if (item > FVMTTable->TableSize())
        return false;
    // Layout: input unit at 6, input at 7 to 10, output unit at 11, output at 12 to 15, so 16
    // bytes are needed.
    return FVMTTable->UpdateItem(item - 1, InDataFloat(7), GetDim(InData8(6)), InData8(6), InDataFloat(12),
                                 GetDim(InData8(11)), InData8(11), FHARTErrorStr);
}

bool THART_QorGeneric::Process_RDVMTPAIR()
{
    if (InboundDataCount() < 16)
        return false;
    TakeES();
    FVMTTable->SetValidState(true);
    // The device's size, bounded by what the holder takes.
    FVMTTable->SetTableSize(std::min<int>(InData8(4), kVMTTableMaxSize));
    StoreVMTItem();
    DoChange();
    return true;
}

bool THART_QorGeneric::Process_WRVMTPAIR()
{
    if (InboundDataCount() < 16)
        return false;
    TakeES();
    FVMTTable->SetValidState(true);
    // The answered pair is stored only while the holder's size is at least the size byte the
    // device reports.
    if (FVMTTable->TableSize() >= InData8(4))
        StoreVMTItem();
    DoChange();
    return true;
}

bool THART_QorGeneric::Process_ERRSTATONLY()
{
    if (InboundDataCount() < 4)
        return false;
    TakeES();
    DoChange();
    return true;
}

// The pair comes from data bytes 2 to 5: the answer must hold them.
bool THART_QorGeneric::Process_WRITEPASSWORD()
{
    if (InboundDataCount() < 6)
        return false;
    TakeES(2);
    // The new password is adopted locally only when the device reports error word 0.
    if (FErrStat.error == 0)
        FPassword = FNewPassword;
    DoChange();
    return true;
}

bool THART_QorGeneric::Process_RDSENSCALTABLE()
{
    // The slot of the item asked for, when the table has one.
    const int k = FPendingSensItem;
    // k comes from a uint8_t and cannot be negative, so only the upper bound is tested.
    const bool inTable = k < TQOR_SENSOR_Block::Slots;
    if (inTable)
        FSensorTable.Items[size_t(k)].Status = FHARTErrorStr;
    if (InboundDataCount() < 20)
        return false;
    TakeES();
    // The total is always taken, even for an out-of-table index, because the read batch uses it to
    // decide where to stop. Fields sit at bytes 5 to 19, so 20 bytes.
    FSensorTable.Total = InData8(4);
    if (inTable) {
        THART_QorGenSENSItem &it = FSensorTable.Items[size_t(k)];
        it.Index = InData8(5);
        it.Dim = GetDim(InData8(6));
        it.UnCal = InDataFloat(7);
        it.Output = InDataFloat(11);
        it.ExtraDim = GetDim(InData8(15));
        it.Extra = InDataFloat(16);
    }
    DoChange();
    return true;
}

bool THART_QorGeneric::Process_WRSENSCALTABLE()
{
    const int k = FPendingSensItem;
    const bool inTable = k < TQOR_SENSOR_Block::Slots;
    if (inTable)
        FSensorTable.Items[size_t(k)].Status = FHARTErrorStr;
    if (InboundDataCount() < 6)
        return false;
    TakeES();
    FSensorTable.Total = InData8(4);
    // The device's index for the written item is kept apart, because the one-item write batch
    // reads that item back under this index.
    FLastRDWRNewIndex = InData8(5);
    if (inTable)
        FSensorTable.Items[size_t(k)].Index = InData8(5);
    DoChange();
    return true;
}

bool THART_QorGeneric::Process_DELSENSCALTABLE()
{
    if (InboundDataCount() < 5)
        return false;
    TakeES();
    FSensorTable.Total = InData8(4);
    DoChange();
    return true;
}

bool THART_QorGeneric::Process_FACTORYRESET()
{
    if (InboundDataCount() < 5)
        return false;
    TakeES();
    FFactoryReset_SecurityLevel = InData8(4);
    DoChange();
    return true;
}

// --- parameter and sensor tables -------------------------------------------------------------------

THART_QorGenericParamItem THART_QorGeneric::GetParam(int index) const
{
    // An index out of range yields a default-constructed item, not an error.
    return index >= 0 && index < kParamCount ? FParamTable[size_t(index)] : THART_QorGenericParamItem();
}

void THART_QorGeneric::SetParam(int index, float value)
{
    if (index >= 0 && index < kParamCount) {
        FParamTable[size_t(index)].Value = value;
        // Setting Valid to false marks the value as waiting for the device's answer, which sets it
        // back to true.
        FParamTable[size_t(index)].Valid = false; // a value to send, until the device answers it
    }
}

void THART_QorGeneric::InvalidateParams()
{
    for (THART_QorGenericParamItem &p : FParamTable)
        p.Valid = false;
}

void THART_QorGeneric::SetParamStatus(int index, const QString &text)
{
    if (index >= 0 && index < kParamCount)
        FParamTable[size_t(index)].Status = text;
}

void THART_QorGeneric::SetParamChecked(int index, bool checked)
{
    if (index >= 0 && index < kParamCount)
        FParamTable[size_t(index)].Checked = checked;
}

void THART_QorGeneric::ClearParamTableChecked()
{
    for (THART_QorGenericParamItem &p : FParamTable)
        p.Checked = false;
}

int THART_QorGeneric::GetParamCheckedNum() const
{
    return int(std::count_if(FParamTable.begin(), FParamTable.end(), [](const auto &p) { return p.Checked; }));
}

uint8_t THART_QorGeneric::GetFirstCheckedParam() const { return GetNextCheckedParam(kIndexEnd); }

uint8_t THART_QorGeneric::GetNextCheckedParam(uint8_t last) const
{
    // Starting from the sentinel scans from 0, otherwise from the slot after last. With slots 3
    // and 7 checked: first gives 3, next(3) gives 7, next(7) gives 255.
    for (int i = last == kIndexEnd ? 0 : last + 1; i < kParamCount; ++i)
        if (FParamTable[size_t(i)].Checked)
            return uint8_t(i);
    return kIndexEnd;
}

THART_QorGenSENSItem THART_QorGeneric::GetSensorCalibItem(int index) const
{
    return index >= 0 && index < TQOR_SENSOR_Block::Slots ? FSensorTable.Items[size_t(index)] : THART_QorGenSENSItem();
}

bool THART_QorGeneric::SetSensorCalibItem(int index, float output, float uncal)
{
    if (index < 0 || index >= TQOR_SENSOR_Block::Slots)
        return false;
    FSensorTable.Items[size_t(index)].Output = output;
    FSensorTable.Items[size_t(index)].UnCal = uncal;
    return true;
}

// --- batches ---------------------------------------------------------------------------------------

void THART_QorGeneric::AddIndexed(std::function<bool(uint8_t)> query, std::function<uint8_t()> next)
{
    // The index lives in FBatchIndex between steps. The query reads it when it runs, and the step
    // function stores next()'s result back there before handing it to the batch.
    AddBatchItem([this, query] { return query(FBatchIndex); },
                 [this, next] {
                     FBatchIndex = next();
                     return FBatchIndex;
                 });
}

void THART_QorGeneric::PrepareMeasBatch()
{
    ClearBatchList();
    AddBatchItem([this] { return RdPrimaryVariable(); });
    AddBatchItem([this] { return RdCurrentPercentOfRange(); });
    AddBatchItem([this] { return RdCurrAndFourDVar(); });
    AddBatchItem([this] { return RdDevVar_Vol(); });
    AddBatchItem([this] { return RdDevVar_Flow(); });
}

void THART_QorGeneric::AddBatchTo_GetDeviceStatusBatch()
{
    AddBatchItem([this] { return RdDevVar_Vol(); });
}

void THART_QorGeneric::AddBatchTo_StartInfoBatch() {}

void THART_QorGeneric::AddBatchTo_SetHibaAram22mABatch()
{
    AddBatchItem([this] { return EnterRemote(); });
    AddBatchItem([this] { return WrP12ErrorCurrent22mA(); });
    AddBatchItem([this] { return ExitRemote(); });
}

void THART_QorGeneric::AddBatchTo_ParamsRDBatch()
{
    // The first checked slot is chosen when this item runs, not when the batch is prepared. It
    // returns 2 when none is checked, otherwise 1.
    AddBatchItem({}, {}, [this]() -> uint8_t {
        FBatchIndex = GetFirstCheckedParam();
        return FBatchIndex == kIndexEnd ? 2 : 1;
    });
    AddIndexed([this](uint8_t i) { return RdParam(i); }, [this] { return GetNextCheckedParam(FBatchIndex); });
}

void THART_QorGeneric::PrepareParamReadBatch()
{
    ClearBatchList();
    AddBatchTo_ParamsRDBatch();
}

void THART_QorGeneric::AddBatchTo_ParamsWRBatch()
{
    // Same choice as the read batch, but with no checked slot it returns 0, before the
    // enter-remote item.
    AddBatchItem({}, {}, [this]() -> uint8_t {
        FBatchIndex = GetFirstCheckedParam();
        return FBatchIndex == kIndexEnd ? 0 : 1;
    });
    AddBatchItem([this] { return EnterRemote(); });
    AddIndexed([this](uint8_t i) { return WrParam(i); }, [this] { return GetNextCheckedParam(FBatchIndex); });
    AddBatchItem([this] { return ExitRemote(); });
}

void THART_QorGeneric::PrepareParamWriteBatch()
{
    ClearBatchList();
    AddBatchTo_ParamsWRBatch();
}

void THART_QorGeneric::AddBatchTo_VMTRDBatch()
{
    AddBatchItem({}, {}, [this]() -> uint8_t {
        // Starting at 0 makes the first query the size-only read. Its answer sets the table size
        // that the step function then walks, e.g. size 3 reads 0, 1, 2, 3, then stops.
        FBatchIndex = 0;
        return 1;
    });
    AddBatchItem([this] { return EnterRemote(); });
    AddIndexed([this](uint8_t i) { return RdVMTPair(i); },
               [this]() -> uint8_t {
                   const int next = FBatchIndex + 1;
                   return next <= FVMTTable->TableSize() ? uint8_t(next) : kIndexEnd;
               });
    AddBatchItem([this] { return ExitRemote(); });
}

void THART_QorGeneric::PrepareVMTReadBatch()
{
    ClearBatchList();
    AddBatchTo_VMTRDBatch();
}

void THART_QorGeneric::AddBatchTo_VMTWRBatch()
{
    AddBatchItem({}, {}, [this]() -> uint8_t {
        // Empty items are removed before the first write, so the size the step function walks is
        // the size after clean-up. An empty table returns 0.
        FBatchIndex = 1;
        FVMTTable->DelEmptyItems();
        return FVMTTable->TableIsEmpty() ? 0 : 1;
    });
    AddBatchItem([this] { return EnterRemote(); });
    AddIndexed([this](uint8_t i) { return WrVMTPair(i); },
               [this]() -> uint8_t {
                   const int next = FBatchIndex + 1;
                   return next <= FVMTTable->TableSize() ? uint8_t(next) : kIndexEnd;
               });
    // A table shorter than the device's ends with a closing item of zeros.
    AddBatchItem({}, {}, [this]() -> uint8_t { return FVMTTable->TableSize() < kVMTTableMaxSize ? 1 : 2; });
    AddBatchItem([this] {
        // With 5 pairs written, this sends item 6 with 0 and 0. Because the index exceeds the
        // size, the log names it the closing item.
        const uint8_t item = uint8_t(FVMTTable->TableSize() + 1);
        if (!Begin(134))
            return false;
        FLastRDWRIndex = item;
        Put8bit(item);
        PutFloat(0);
        PutFloat(0);
        return End();
    });
    AddBatchItem([this] { return ExitRemote(); });
}

void THART_QorGeneric::PrepareVMTWriteBatch()
{
    ClearBatchList();
    AddBatchTo_VMTWRBatch();
}

void THART_QorGeneric::PreparePasswordWriteBatch()
{
    ClearBatchList();
    AddBatchItem([this] { return EnterRemote(); });
    AddBatchItem([this] { return WritePassword(); });
    AddBatchItem([this] { return ExitRemote(); });
}

void THART_QorGeneric::PrepareLoadDefaultBatch(uint8_t mode)
{
    ClearBatchList();
    // The mode is stored in a member because the lambda reads it when the batch runs.
    FLDefault = mode;
    AddBatchItem([this] { return EnterRemote(); });
    AddBatchItem([this] { return LdDefault(FLDefault); });
    AddBatchItem([this] { return ExitRemote(); });
}

void THART_QorGeneric::AddCalEnter()
{
    // Calibration mode is entered only when the device is not in it already.
    AddBatchItem({}, {}, [this]() -> uint8_t { return DeviceIsCalMode() ? 2 : 1; });
    AddBatchItem([this] { return EnterFactCalMode(); });
}

void THART_QorGeneric::AddCalExit()
{
    // The flag is read while the batch is being prepared, so changing it later does not affect a
    // batch already built; Init clears it.
    if (FSensorCalibAutoExitOn)
        AddBatchItem([this] { return ExitRemote(); });
}

void THART_QorGeneric::AddBatchTo_CalTableReadBatch()
{
    AddBatchItem({}, {}, [this]() -> uint8_t {
        // Reading starts at slot 0. Each answer updates Total, so the walk stops once next reaches
        // Total or the slot count, e.g. Total 4 reads 0, 1, 2, 3.
        FBatchIndex = 0;
        return 1;
    });
    AddIndexed([this](uint8_t i) { return RdSensCalTableItem(i); },
               [this]() -> uint8_t {
                   const int next = FBatchIndex + 1;
                   return next < FSensorTable.Total && next < TQOR_SENSOR_Block::Slots ? uint8_t(next) : kIndexEnd;
               });
}

void THART_QorGeneric::PrepareCalTableReadBatch()
{
    ClearBatchList();
    AddBatchTo_CalTableReadBatch();
}

void THART_QorGeneric::AddBatchTo_CalTableWriteBatch()
{
    AddBatchItem({}, {}, [this]() -> uint8_t {
        FBatchIndex = 0;
        return 1;
    });
    AddCalEnter();
    AddIndexed([this](uint8_t i) { return WrSensCalTableItem(i, false); },
               [this]() -> uint8_t {
                   const int next = FBatchIndex + 1;
                   return next < FSensorTable.Total && next < TQOR_SENSOR_Block::Slots ? uint8_t(next) : kIndexEnd;
               });
    AddCalExit();
}

void THART_QorGeneric::PrepareCalTableWriteBatch()
{
    ClearBatchList();
    AddBatchTo_CalTableWriteBatch();
}

void THART_QorGeneric::PrepareCalTableOneItemWriteBatch(uint8_t item, bool learn, bool firstCalibration)
{
    ClearBatchList();
    // The index is set directly because this batch uses no step function.
    FBatchIndex = item;
    AddCalEnter();
    AddBatchItem([this, item, learn] { return WrSensCalTableItem(item, learn); });
    if (firstCalibration)
        AddBatchItem([this] { return ClearSensorInfo(1); });
    // FLastRDWRNewIndex is read when this item runs, after the write answer has supplied the
    // device's index for the item.
    AddBatchItem([this] { return RdSensCalTableItem(FLastRDWRNewIndex); });
    AddCalExit();
    // The device status is queried last, after calibration mode is left.
    AddBatchTo_GetDeviceStatusBatch();
}

void THART_QorGeneric::PrepareCalTableOneItemDelBatch(uint8_t item)
{
    ClearBatchList();
    FBatchIndex = item;
    AddCalEnter();
    AddBatchItem([this, item] { return DelSensCalTableItem(item); });
    AddCalExit();
}

void THART_QorGeneric::PrepareCalTableRestoreBatch()
{
    ClearBatchList();
    AddCalEnter();
    // Index 255 is passed instead of a table slot.
    AddBatchItem([this] { return DelSensCalTableItem(255); });
    AddCalExit();
}

void THART_QorGeneric::PrepareClearSensorInfoClearOnlyBatch()
{
    ClearBatchList();
    AddCalEnter();
    AddBatchItem([this] { return ClearSensorInfo(0); });
    AddCalExit();
}

void THART_QorGeneric::PrepareClearSensorInfoFirstCalibBatch()
{
    ClearBatchList();
    AddCalEnter();
    AddBatchItem([this] { return ClearSensorInfo(1); });
    AddCalExit();
}

void THART_QorGeneric::AddBatchTo_EnterFactCalMode() { AddBatchItem([this] { return EnterFactCalMode(); }); }
void THART_QorGeneric::AddBatchTo_EnterSensCalMode() { AddBatchItem([this] { return EnterSensCalMode(); }); }
void THART_QorGeneric::AddBatchTo_ExitRemoteMode() { AddBatchItem([this] { return ExitRemote(); }); }
void THART_QorGeneric::AddBatchTo_ExitRemoteModeWithCancel() { AddBatchItem([this] { return CancelRemote(); }); }

// --- log names -------------------------------------------------------------------------------------

QString THART_QorGeneric::GetCommandNameStr(uint8_t c) const
{
    switch (c) {
    case 128: return QStringLiteral("Read device variable (VOL)");
    case 129: return QStringLiteral("Read device variable (Flow)");
    case 130:
        // The text follows the mode recorded by EnterExit for the last frame built. An exit is
        // called a calibration exit only when the mode before it was one of the calibration modes.
        switch (FRemoteModeIndex) {
        case rm_Exit:
            return FRemoteModeIndexLast == rm_FactCal || FRemoteModeIndexLast == rm_SensCal
                       ? QStringLiteral("Exit remote calibration mode...")
                       : QStringLiteral("Exit remote programming mode...");
        case rm_Enter: return QStringLiteral("Enter remote programming mode...");
        case rm_Cancel: return QStringLiteral("Exit remote programming mode...");
        case rm_FactCal:
        case rm_SensCal: return QStringLiteral("Enter remote calibration mode...");
        default: return QStringLiteral("Enter/Exit remote programming mode");
        }
    // The index is printed with two digits, e.g. 5 gives "P05".
    case 131: return Fmt("Read Parameter (P%0.2d)", int(FLastRDWRIndex));
    case 132: return Fmt("Write Parameter (P%0.2d)", int(FLastRDWRIndex));
    case 133:
        if (FLastRDWRIndex == 0)
            return QStringLiteral("Read single data pair from VM table, read table size...");
        return Fmt("Read single data pair from VM table (%0.2d/%0.2d)", FVMTTable->TableSize(), int(FLastRDWRIndex));
    case 134:
        // An index above the holder's size can only come from the closing item the write batch
        // appends.
        if (FLastRDWRIndex > FVMTTable->TableSize())
            return QStringLiteral("Write single data pair to VM table (Closing item)");
        return Fmt("Write single data pair to VM table (%0.2d/%0.2d)", FVMTTable->TableSize(), int(FLastRDWRIndex));
    case 135: return QStringLiteral("Load default...");
    case 137: return QStringLiteral("Clear TOT1");
    case 138: return QStringLiteral("Clear TOT2");
    case 139: return QStringLiteral("Set password");
    case 140: return QStringLiteral("Write Final Assembly number");
    case 141: return QStringLiteral("Read Device Variables");
    case 142: return QStringLiteral("Read Extended Device Info");
    case 149: return QStringLiteral("Read process value, optimized for FLOW, TOTs in LONG !!!");
    // The item is shown 1-based against the total, e.g. slot 0 of 4 reads "(04/01)".
    case 150: return Fmt("Read Sensor Calibration Table (%0.2d/%0.2d)", int(FSensorTable.Total), int(FLastRDWRIndex) + 1);
    case 151: return Fmt("Write Sensor Calibration Table (%0.2d/%0.2d)", int(FSensorTable.Total), int(FLastRDWRIndex) + 1);
    case 152: return QStringLiteral("Delete Sensor Calibration Table Item");
    case 153: return QStringLiteral("Clear Sensor Info");
    case 154: return QStringLiteral("Read/Write PWM Calibration");
    case 160: return QStringLiteral("OPEN/CLOSE Logger");
    case 161: return QStringLiteral("Read Logger Status");
    case 162: return QStringLiteral("Clear All Logger record");
    case 163: return QStringLiteral("Move Record pointer");
    case 164: return QStringLiteral("Read Current Record");
    case 165: return QStringLiteral("Read RTC");
    case 166: return QStringLiteral("Write RTC");
    case 169: return QStringLiteral("read J.K fldata struct (debug only)");
    case 170: return QStringLiteral("Set HW parameter");
    // This command gets an empty name here, not the base class's name.
    case 171: return QString();
    case 181: return QStringLiteral("Write Current Test Value (Remote mode only)");
    case 182: return QStringLiteral("Write HART Test Signal");
    case 183: return QStringLiteral("Relay test");
    case 184: return QStringLiteral("Gain test");
    case 190: return QStringLiteral("Write Security PSW");
    case 191: return QStringLiteral("Perform a Factory Reset");
    // Numbers not handled here take the base class's names.
    default: return THART_Generic::GetCommandNameStr(c);
    }
}

} // namespace orvex
