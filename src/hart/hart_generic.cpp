// SPDX-License-Identifier: GPL-3.0-or-later
#include "hart/hart_generic.h"

#include "devicedata/additional_status.h"
#include "devicedata/device_names.h"
#include "devicedata/identity.h"
#include "hart/hart_codec.h"
#include "hart/hart_slot_items.h"
#include "hart/hart_units.h"
#include "hart/meas_block.h"

#include <QTime>
#include <algorithm>

namespace orvex {

// Builds the owned parts in an order that matters: the identity object must exist before its
// revision is set, and the revision must be set before the status holder is chosen. Handlers are
// registered before Init, and Init runs last. Init clears OnChange, so a caller attaches it only
// after construction.
THART_Generic::THART_Generic(QObject *AOwner)
    : FOwner(AOwner)
{
    AllocMeasBlock();
    FDeviceIdentificationData = std::make_unique<TDeviceIdentData>();
    FDeviceIdentificationData->SetFactoryNameAutoComplementByFactoryID(false);
    FDeviceIdentificationData->SetDeviceTypeNameAutoComplementByDeviceTypeID(false);
    // Revision 5 keeps IsHART7Device false until a command 0 answer or SetDeviceIDData supplies
    // another revision. Until then, long requests use the manufacturer/type address form, and HART
    // 7 only request bytes are left out.
    FDeviceIdentificationData->SetDeviceHARTRev(5);
    // Reads the revision set just above, so at this point it picks the holder for revision 5.
    ReallocAdditionalStatusHolder();
    CreateSlotItemsHolder();
    registerOwnHandlers();
    // Init resets frame state, address and identity texts. The handler map and the revision set
    // above are kept.
    Init();
}

THART_Generic::~THART_Generic() = default;

// Unlike ReallocAdditionalStatusHolder, this always makes a new status holder, even when the
// current one accepts the revision. The measurement block and slot holder are replaced too, so
// objects obtained from the old parts earlier no longer exist afterwards. Init then clears
// OnChange and the long address, as at construction.
void THART_Generic::ReallocOwnedParts()
{
    AllocMeasBlock();
    const int rev = FDeviceIdentificationData->DeviceHARTRev();
    FAdditionalTransmitterStatus = AllocAdditionalTransmitterStatusHolder(rev);
    if (FAdditionalTransmitterStatus)
        FAdditionalTransmitterStatus->SetHartRevision(rev);
    CreateSlotItemsHolder();
    Init();
}

// Fills the map from command number to handler. Registering a number again replaces its entry,
// which is how a device class can take over one of these commands. Commands 0, 11 and 21 share one
// handler, as do 12/17, 13/18, 16/19, 20/22 and 50/51.
void THART_Generic::registerOwnHandlers()
{
    RegisterHandler(0, &THART_Generic::Process_RDUNIQUEID);
    RegisterHandler(11, &THART_Generic::Process_RDUNIQUEID);
    RegisterHandler(21, &THART_Generic::Process_RDUNIQUEID);
    RegisterHandler(1, &THART_Generic::Process_RDPRIMARYVARIABLE);
    RegisterHandler(2, &THART_Generic::Process_RDCURRPERC);
    RegisterHandler(3, &THART_Generic::Process_RDCURRANDFOURDVAR);
    RegisterHandler(6, &THART_Generic::Process_WRPOLLADDR);
    RegisterHandler(8, &THART_Generic::Process_ReadDynamicVariableClassifications);
    RegisterHandler(9, &THART_Generic::Process_ReadDeviceVariablesWithStatus);
    RegisterHandler(12, &THART_Generic::Process_RDMESSAGE);
    RegisterHandler(17, &THART_Generic::Process_RDMESSAGE);
    RegisterHandler(13, &THART_Generic::Process_RDTAGDESCDATE);
    RegisterHandler(18, &THART_Generic::Process_RDTAGDESCDATE);
    RegisterHandler(14, &THART_Generic::Process_RDPVSENSORINFO);
    // Virtual handlers go through the object so that a subclass's override runs.
    RegisterHandler(15, THandler([this] { return Process_RDPVOUTPUTINFO(); }));
    RegisterHandler(16, &THART_Generic::Process_RDFINALASSNUM);
    RegisterHandler(19, &THART_Generic::Process_RDFINALASSNUM);
    RegisterHandler(20, &THART_Generic::Process_ReadLongTag);
    RegisterHandler(22, &THART_Generic::Process_ReadLongTag);
    RegisterHandler(33, &THART_Generic::Process_RDTRANSMVARS);
    RegisterHandler(34, &THART_Generic::Process_WRDAMPINGVALUE);
    RegisterHandler(35, &THART_Generic::Process_WRPVRANGEVALUE);
    RegisterHandler(38, &THART_Generic::Process_RESETCONFCHFLAG);
    RegisterHandler(40, &THART_Generic::Process_ENTEREXITFIXCURR);
    RegisterHandler(48, &THART_Generic::Process_READADDITIONALTRANSMITTERSTATUS);
    RegisterHandler(50, &THART_Generic::Process_RDDYNAMICVARASSIGN);
    RegisterHandler(51, &THART_Generic::Process_RDDYNAMICVARASSIGN);
    RegisterHandler(54, THandler([this] { return Process_RDTRANSMITTERVARINFO(); }));
    // Answers with nothing to keep, by the data bytes each must hold: 36, 37, 42 and 43
    // carry none, 39, 44 and 59 one byte, 53 two, 49 three, 45 and 46 four.
    const std::pair<uint16_t, int> acknowledged[] = {{36, 0}, {37, 0}, {42, 0}, {43, 0}, {39, 1}, {44, 1},
                                                     {59, 1}, {53, 2}, {49, 3}, {45, 4}, {46, 4}};
    // Each lambda keeps its own copy of need. For example, a command 39 answer with no data bytes
    // makes Process_Acknowledge(1) return false, and Process then reports cerr_SLAVEERROR.
    for (const auto &[cmd, need] : acknowledged)
        RegisterHandler(cmd, THandler([this, need = need] { return Process_Acknowledge(need); }));
}

// Resets the communication state and the user-editable identity texts. The HART revision, device
// IDs, measurement block, slot items and registered handlers are not touched.
void THART_Generic::Init()
{
    // Callers must assign OnChange again after every Init, including the one inside
    // ReallocOwnedParts.
    OnChange = nullptr;
    FIndex = 0;
    ResetFrameState();
    // ResetFrameState leaves FPrimary and the long address alone, so both are reset here
    // explicitly.
    FPrimary = true;
    FLaddress.Clear();
    FHARTErrorStr.clear();
    FLoopCurrentMode = 0;
    // The date starts as the current time, not empty, so a command 18 request sent before any read
    // carries today's date.
    FDeviceIdentificationData->SetDate(QDateTime::currentDateTime());
    FDeviceIdentificationData->SetTag(QString());
    FDeviceIdentificationData->SetDescriptor(QString());
    FDeviceIdentificationData->SetMessages(QString());
    FDeviceIdentificationData->SetShortAddress(0);
}

QString THART_Generic::GetClassName() const { return QStringLiteral("HART_Generic"); }

QString THART_Generic::GetDim(uint8_t adimcode) const { return HARTGetDim(adimcode); }

// Maps a command number to a display name. Any number not listed, including every number above 59,
// gives an empty string.
QString THART_Generic::GetCommandNameStr(uint8_t command_code) const
{
    switch (command_code) {
    case 0: return QStringLiteral("Read Uniqued ID");
    case 1: return QStringLiteral("Read primary variable");
    case 6: return QStringLiteral("Write polling address");
    case 7: return QStringLiteral("Read Loop Configuration");
    case 8: return QStringLiteral("Read Dynamic Var. Class.");
    case 9: return QStringLiteral("Read Variables with status");
    case 11: return QStringLiteral("Read Uniqued ID with TAG");
    case 12: return QStringLiteral("Read message");
    case 13: return QStringLiteral("Read TAG, Descriptor and Date");
    case 14: return QStringLiteral("Read Sensor info");
    case 15: return QStringLiteral("Read output info");
    case 16: return QStringLiteral("Read final assnum");
    case 17: return QStringLiteral("Write message");
    case 18: return QStringLiteral("Write TAG, Descriptor and Date");
    case 19: return QStringLiteral("Write final assnum");
    case 20: return QStringLiteral("Read Long TAG");
    case 21: return QStringLiteral("Read Uniqued ID");
    case 22: return QStringLiteral("Write Long TAG");
    case 33: return QStringLiteral("Read transmitter variables");
    case 34: return QStringLiteral("Write damping value");
    case 35: return QStringLiteral("Write range values");
    case 36: return QStringLiteral("Set range Upper value");
    case 37: return QStringLiteral("Set range Lower value");
    case 38: return QStringLiteral("Reset configuration changed flag");
    case 39: return QStringLiteral("EEPROM control code");
    case 40: return QStringLiteral("Enter/Exit fixed current mode 0=exit fixed mode");
    case 42: return QStringLiteral("Perform master reset");
    case 43: return QStringLiteral("SET PRIMARY VARIABLE ZERO");
    case 44: return QStringLiteral("WRITE PRIMARY VARIABLE UNITS");
    case 45: return QStringLiteral("Trim DAC zero (mA)");
    case 46: return QStringLiteral("Trim DAC span (mA)}");
    case 48: return QStringLiteral("Read additional transmitter status");
    case 49: return QStringLiteral("Write PV Sensor Serial Number");
    case 50: return QStringLiteral("Read Dynamic variable assignments");
    case 51: return QStringLiteral("Write dynamic variable assignments");
    case 53: return QStringLiteral("Write transmitter variable units");
    case 54: return QStringLiteral("Read transmitter variable info");
    case 59: return QStringLiteral("Write number of response preambles");
    default: return {};
    }
}

QString THART_Generic::GetLastTransmittedCommandNameStr() const
{
    return GetCommandNameStr(uint8_t(FCmdTransmitted));
}

QString THART_Generic::GetLastReceivedCommandNameStr() const { return GetCommandNameStr(uint8_t(FCmdReceived)); }

// --- owned parts ------------------------------------------------------------------------

void THART_Generic::CreateSlotItemsHolder() { FDevSlotItemsHolder = std::make_unique<THART_DevSlotItemsHolder>(); }

void THART_Generic::AllocMeasBlock() { FMeasBlock = std::make_unique<THART_GenericMeasBlock>(); }

// Revisions up to 6 get the older status layout; 7 and every higher revision get the HART 7
// holder.
std::unique_ptr<TBaseStatusAndErrorHolder> THART_Generic::AllocAdditionalTransmitterStatusHolder(int aHARTRev)
{
    if (aHARTRev < 7)
        return std::make_unique<TAdditionalTransmitterStatusAndError>();
    return std::make_unique<TAdditionalDevStatusAndErrorHV7>();
}

// An existing holder is kept when it accepts the new revision, so status bytes it already holds
// survive a repeated identity read. Only an unsuitable or absent holder is replaced. It is called
// after every change of revision: construction, SetDeviceIDData, CopyUniqueIDDataFromOther and the
// command 0 handler, and before each command 48 answer.
void THART_Generic::ReallocAdditionalStatusHolder()
{
    const int rev = FDeviceIdentificationData->DeviceHARTRev();
    if (!FAdditionalTransmitterStatus || !FAdditionalTransmitterStatus->AcceptsHartRevision(rev))
        FAdditionalTransmitterStatus = AllocAdditionalTransmitterStatusHolder(rev);
    if (FAdditionalTransmitterStatus)
        FAdditionalTransmitterStatus->SetHartRevision(rev);
}

// --- identity ---------------------------------------------------------------------------

bool THART_Generic::IsHART7Device() const { return FDeviceIdentificationData->DeviceHARTRev() > 6; }

// Every long-frame builder passes through BeginDeviceLongFrame, so while this is false no long
// request is built. A device ID of 0 counts as "no address yet" unless FDevIDPossibleZero allows
// it.
bool THART_Generic::LongAddressIsValid() const
{
    return FDevIDPossibleZero || GetLongAddressDeviceID() != 0;
}

TDevice THART_Generic::GetDeviceIDData() const
{
    TDevice d;
    const TDeviceIdentData &id = *FDeviceIdentificationData;
    d.Saddress = id.ShortAddress();
    d.DevID = id.DevID();
    d.DevFactID = id.FactoryID();
    d.DevTypeID = id.TypeID();
    d.DevHARTType = id.DeviceHARTRev();
    return d;
}

// The revision is stored first because ReallocAdditionalStatusHolder and IsHART7Device below both
// read it.
void THART_Generic::SetDeviceIDData(const TDevice &d)
{
    TDeviceIdentData &id = *FDeviceIdentificationData;
    id.SetDeviceHARTRev(d.DevHARTType);
    id.SetShortAddress(d.Saddress);
    // The identity keeps only the low 24 bits of the device ID.
    id.SetDevID(d.DevID & 0xFFFFFF);
    id.SetFactoryID(d.DevFactID);
    id.SetTypeID(d.DevTypeID);
    id.SetFactoryName(GetLabelFactoryNameByID(d.DevFactID, d.DevTypeID));
    id.SetTypeName(GetLabelDeviceTypeNameByID(d.DevTypeID, d.DevFactID));
    ReallocAdditionalStatusHolder();
    // A HART 7 long address holds the 16-bit expanded device type and no manufacturer byte. Older
    // addresses hold manufacturer and type as single bytes, so for example DevFactID 0x1234 goes
    // into the address as 0x34.
    if (IsHART7Device()) {
        FLaddress.SetExpandedDeviceTypeID(d.DevTypeID);
    } else {
        FLaddress.SetManuf_ID(uint8_t(d.DevFactID));
        FLaddress.SetType_ID(uint8_t(d.DevTypeID));
    }
    FLaddress.SetDeviceID(d.DevID);
}

// A null source gives false, and copying from itself gives true without doing anything. The
// identity and the fields taken from the command 0 answer are copied, but FLaddress is not copied
// here. The status holder is then refitted to the revision just copied.
bool THART_Generic::CopyUniqueIDDataFromOther(const THART_Generic *other)
{
    if (!other)
        return false;
    if (other == this)
        return true;
    FDeviceIdentificationData->Assign(*other->FDeviceIdentificationData);
    FDevNeedMinPreamblesNum = other->FDevNeedMinPreamblesNum;
    FDevRevisionLevel = other->FDevRevisionLevel;
    FDevSWRevisionLevel = other->FDevSWRevisionLevel;
    FDevHWRevLevelOfElectronics = other->FDevHWRevLevelOfElectronics;
    FDevPhysicalSignalingCode = other->FDevPhysicalSignalingCode;
    FDevFlags = other->FDevFlags;
    FDevMinPreamblesNumFromSlave = other->FDevMinPreamblesNumFromSlave;
    FDevMaxVariablesNum = other->FDevMaxVariablesNum;
    FDevConfigurationChangedCounter = other->FDevConfigurationChangedCounter;
    FDevExtendedFieldDeviceStatus = other->FDevExtendedFieldDeviceStatus;
    FDevProfileCode = other->FDevProfileCode;
    ReallocAdditionalStatusHolder();
    return true;
}

// The return value tells how many of the four codes are valid (0 to 4).
uint8_t THART_Generic::GetDynamicVarAssign(THART_RdDynamicVariableAssigments &codes) const
{
    codes = FDynamicVariableAssigments;
    return FDynamicVariableAssigmentsByteNum;
}

// A zero WrByteNumber or a negative PV code clears the assignment; otherwise WrByteNumber is not
// read further. The valid count ends at the last later code that is positive. For example, (1, 5,
// 0, 7, -1) gives PV 5, SV 0, TV 7, TH 0: SV adds nothing, TV sets the count to 3, and TH leaves
// it at 3, so the SV code of 0 is still sent.
void THART_Generic::SetDynamicVarAssign(int WrByteNumber, int PV_VarCode, int SV_VarCode, int TV_VarCode,
                                        int TH_VarCode)
{
    if (WrByteNumber == 0 || PV_VarCode < 0) {
        FDynamicVariableAssigmentsByteNum = 0;
        return;
    }
    FDynamicVariableAssigments.PV_VarCode = uint8_t(PV_VarCode);
    FDynamicVariableAssigmentsByteNum = 1;
    uint8_t *later[] = {&FDynamicVariableAssigments.SV_VarCode, &FDynamicVariableAssigments.TV_VarCode,
                        &FDynamicVariableAssigments.TH_VarCode};
    const int codes[] = {SV_VarCode, TV_VarCode, TH_VarCode};
    for (int i = 0; i < 3; ++i) {
        *later[i] = codes[i] > 0 ? uint8_t(codes[i]) : 0;
        if (codes[i] > 0)
            FDynamicVariableAssigmentsByteNum = uint8_t(i + 2);
    }
}

// These accessors go straight to the identity object. Init clears the tag, descriptor and message,
// but not the final assembly number.
QString THART_Generic::Tag() const { return FDeviceIdentificationData->Tag(); }
void THART_Generic::SetTag(const QString &v) { FDeviceIdentificationData->SetTag(v); }
QString THART_Generic::Descriptor() const { return FDeviceIdentificationData->Descriptor(); }
void THART_Generic::SetDescriptor(const QString &v) { FDeviceIdentificationData->SetDescriptor(v); }
QDateTime THART_Generic::Date() const { return FDeviceIdentificationData->Date(); }
void THART_Generic::SetDate(const QDateTime &v) { FDeviceIdentificationData->SetDate(v); }
QString THART_Generic::Message() const { return FDeviceIdentificationData->Messages(); }
void THART_Generic::SetMessage(const QString &v) { FDeviceIdentificationData->SetMessages(v); }
uint32_t THART_Generic::FinalAssemblyNumber() const { return FDeviceIdentificationData->FinalAssemblyNumber(); }
void THART_Generic::SetFinalAssemblyNumber(uint32_t v) { FDeviceIdentificationData->SetFinalAssemblyNumber(v); }

// --- frame events -----------------------------------------------------------------------

void THART_Generic::DoShortAddressSelected(uint8_t Saddress)
{
    // A request goes to the address asked for: the answer is judged against it. The range
    // rule of the identity is for what a device may be given; an object that last heard a
    // HART 5 device may still be asked to probe above 15 (detection reuses one object).
    TDeviceIdentData &id = *FDeviceIdentificationData;
    // The limit is only raised, never lowered. For example, with a limit of 15 and Saddress 20,
    // the limit becomes 63 and the address 20 is stored.
    if (Saddress > id.MaxPossibleDevShortAddress())
        id.SetMaxPossibleDevShortAddress(63);
    id.SetShortAddress(Saddress);
}

// The handler gets a pointer into a local copy, valid only during the call, so it cannot change
// the frame about to be sent. The count is the outgoing index, which covers the whole finished
// frame.
void THART_Generic::DoOutgoingFrameAssembled()
{
    if (!OnOutgoingFrameAssembled)
        return;
    TBufferType copy = FOutgoingFrame;
    int count = FOutgoingIndex;
    OnOutgoingFrameAssembled(this, copy.data(), count);
}

// Every handler that succeeds calls this after storing what it read, so listeners see updated
// values. The command number is passed as a single byte.
void THART_Generic::DoChange()
{
    if (OnChange)
        OnChange(this, uint8_t(FCmdReceived));
}

// --- dispatcher -------------------------------------------------------------------------

void THART_Generic::RegisterHandler(uint16_t cmd, THandler handler)
{
    // An empty handler removes the entry, so it behaves like UnregisterHandler; answers to that
    // command then give cerr_UNKOWNCMD.
    if (handler)
        FHandlers[cmd] = std::move(handler);
    else
        FHandlers.erase(cmd);
}

void THART_Generic::UnregisterHandler(uint16_t cmd) { FHandlers.erase(cmd); }

bool THART_Generic::HasHandler(uint16_t cmd) const { return FHandlers.count(cmd) != 0; }

// A size above HART_BUFFER_SIZE is turned into HART_BUFFER_SIZE + 1 instead of being cast to int.
// SetInboundFrame then still sees it as too long and refuses it.
TComError THART_Generic::Process(const QByteArray &Buffer)
{
    const qsizetype n = Buffer.size();
    // Anything beyond int range is far past the buffer; keep it over-long.
    const int count = n > HART_BUFFER_SIZE ? HART_BUFFER_SIZE + 1 : int(n);
    return Process(reinterpret_cast<const uint8_t *>(Buffer.constData()), count);
}

// Runs in a fixed order: copy the bytes, analyse the frame, keep the error text and status, check
// the frame, check the command, then dispatch to its handler. The result of SetInboundFrame is not
// checked; a refused frame shows up through the analysis.
TComError THART_Generic::Process(const uint8_t *Buffer, int Count)
{
    SetInboundFrame(Buffer, Count);
    ComError = cerr_OK;
    // The answer is checked against the short address the identity holds, which the last short
    // request stored, and against the current long address.
    FFerror = FrameAnalize(FDeviceIdentificationData->ShortAddress(), FLaddress);
    // After the analysis the inbound buffer begins with the response code, then the device status,
    // then the command data; the handlers read data from offset 2.
    FHARTErrorStr = GetErrorMessage(FInboundFrame[0]);
    FHART_ErrorStatus = GetResponseCodes();

    // Any nonzero response code fails the exchange here, before the command is even compared.
    const bool codeOk = FInboundFrame[0] == 0;
    // A length mismatch alone is tolerated when no check-byte error was recorded. Each handler
    // then guards its own reads with InboundDataCount.
    const bool frameOk = FFerror == hferr_NONE || (FFerror == hferr_LEN && !FLastFrameCRCError);
    // An answer always carries its response code and device status.
    if (!frameOk || !codeOk || FByteCountReceived < 2) {
        ComError = cerr_FRAMEERROR;
        return ComError;
    }
    // An answer for a different command than the last request overrides the analysis result with
    // hferr_CMD, and no handler runs.
    if (FCmdReceived != FCmdTransmitted) {
        ComError = cerr_FRAMEERROR;
        FFerror = hferr_CMD;
        return ComError;
    }
    auto it = FHandlers.find(FCmdReceived);
    if (it == FHandlers.end()) {
        ComError = cerr_UNKOWNCMD;
        return ComError;
    }
    // A handler returns false when the answer is too short for it; nothing is stored then, except
    // where a handler says otherwise.
    if (!it->second())
        ComError = cerr_SLAVEERROR;
    return ComError;
}

// --- batch list -------------------------------------------------------------------------

void THART_Generic::AddBatchItem(TQueryFnc QueryFnc, TIndexFnc IndexFnc, TControlAndAnswerFnc ControlAndAnswerFnc)
{
    // A work item has an empty separator function, and a separator item (below) has only its
    // separator function.
    FBatchList.push_back({std::move(QueryFnc), std::move(IndexFnc), std::move(ControlAndAnswerFnc), {}});
}

void THART_Generic::AddBatchSeparator(TControlAndAnswerFnc SeparatorCFnc)
{
    TBatchListItem item;
    item.SeparatorCFnc = std::move(SeparatorCFnc);
    FBatchList.push_back(std::move(item));
}

// Each Prepare method clears the list first. The lambdas build their request only when the batch
// runs, so they use the identity and long address current at that time. The order here is
// tag/descriptor/date (13), message (12), PV (1), and for HART 7 devices the long tag (20).
void THART_Generic::PrepareIdentBatch()
{
    ClearBatchList();
    AddBatchItem([this] { return RdTagDescDate(); });
    AddBatchItem([this] { return RdMessage(); });
    AddBatchItem([this] { return RdPrimaryVariable(); });
    if (IsHART7Device())
        AddBatchItem([this] { return ReadLongTag(); });
}

void THART_Generic::PrepareMeasBatch()
{
    ClearBatchList();
    AddBatchItem([this] { return RdPrimaryVariable(); });
    AddBatchItem([this] { return RdCurrentPercentOfRange(); });
    AddBatchItem([this] { return RdCurrAndFourDVar(); });
}

// Adds a command 48 read for HART 7 devices only; for older devices the list is left as it was.
void THART_Generic::AddBatchTo_GetDeviceStatusBatch()
{
    if (IsHART7Device())
        AddBatchItem([this] { return RdAllAdditionalTransmitteStatus(); });
}

void THART_Generic::PrepareGetDeviceStatusBatch()
{
    ClearBatchList();
    AddBatchTo_GetDeviceStatusBatch();
}

void THART_Generic::AddBatchTo_StartInfoBatch() {}

void THART_Generic::PrepareStartInfoBatch()
{
    ClearBatchList();
    AddBatchTo_StartInfoBatch();
}

void THART_Generic::PrepareRecordingCMDBatch(uint32_t, uint32_t) { ClearBatchList(); }

void THART_Generic::PrepareSetHibaAram22mABatch()
{
    ClearBatchList();
    AddBatchTo_SetHibaAram22mABatch();
}

void THART_Generic::AddBatchTo_SetHibaAram22mABatch() {}

void THART_Generic::PrepareWrSAddressBatch()
{
    ClearBatchList();
    AddBatchItem([this] { return WrPollAddr(); });
}

void THART_Generic::AddBatchTo_WrTagDescDateBatch() { AddBatchItem([this] { return WrTagDescDate(); }); }
void THART_Generic::AddBatchTo_RdTagDescDateBatch() { AddBatchItem([this] { return RdTagDescDate(); }); }
void THART_Generic::AddBatchTo_RdMessageBatch() { AddBatchItem([this] { return RdMessage(); }); }
void THART_Generic::AddBatchTo_WrMessageBatch() { AddBatchItem([this] { return WrMessage(); }); }
void THART_Generic::AddBatchTo_WrFinnalAssNBatch() { AddBatchItem([this] { return WrFinallAssNum(); }); }
void THART_Generic::AddBatchTo_WrLongTagBatch() { AddBatchItem([this] { return WriteLongTag(); }); }

void THART_Generic::AddBatchTo_IfNeedWrLongTagBatch()
{
    if (IsHART7Device())
        AddBatchTo_WrLongTagBatch();
}

// --- builders ---------------------------------------------------------------------------

bool THART_Generic::BeginDeviceLongFrame(uint16_t Cmd)
{
    // Short-circuits: with no valid long address, BeginLongSlaveFrame is never called and the
    // outgoing buffer is left as it was.
    return LongAddressIsValid() && BeginLongSlaveFrame(FLaddress, Cmd);
}

namespace {

// A long tag as sent: 32 bytes, one per character, padded with character 0.
QByteArray longTagBytes(const QString &tag)
{
    // Pads with character 0 to 32 characters. toLatin1 turns characters outside Latin-1 into '?',
    // so each character becomes exactly one byte.
    return PadStrRight(tag, QChar(0), 32).toLatin1();
}

} // namespace

// The long address is kept: a failed identity read must not leave the device unreachable.
// The command 0 handler replaces it with the answer's.
bool THART_Generic::RdUniqueID(uint8_t Saddress)
{
    // Passing Saddress here also makes it the identity's short address, through
    // DoShortAddressSelected.
    BeginShortSlaveFrame(Saddress, 0);
    return EndShortSlaveFrame();
}

bool THART_Generic::ReadUniqueIDWithLongAddress()
{
    // The same command 0, sent by long address; it fails when LongAddressIsValid is false.
    return BeginDeviceLongFrame(0) && EndLongSlaveFrame();
}

bool THART_Generic::RdUniqueIDWithTAG(const QString &atag_str)
{
    if (atag_str.isEmpty())
        return false;
    // Goes to the short address the identity already holds, not one passed in.
    BeginShortSlaveFrame(FDeviceIdentificationData->ShortAddress(), 11);
    // Eight characters padded with spaces pack into 6 bytes; the descriptor (16) and message (32)
    // below pack into 12 and 24 bytes the same way.
    const QByteArray packed = StrToPackedASCII(PadStrRight(atag_str, QLatin1Char(' '), 8));
    PutNByte(reinterpret_cast<const uint8_t *>(packed.constData()), int(packed.size()));
    return EndShortSlaveFrame();
}

bool THART_Generic::ReadUniqueIDWithLongTag(const QString &aLongTag)
{
    if (aLongTag.isEmpty())
        return false;
    BeginShortSlaveFrame(FDeviceIdentificationData->ShortAddress(), 21);
    const QByteArray bytes = longTagBytes(aLongTag);
    PutNByte(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
    return EndShortSlaveFrame();
}

bool THART_Generic::RdPrimaryVariable() { return BeginDeviceLongFrame(1) && EndLongSlaveFrame(); }

bool THART_Generic::RdCurrentPercentOfRange() { return BeginDeviceLongFrame(2) && EndLongSlaveFrame(); }

bool THART_Generic::RdCurrAndFourDVar() { return BeginDeviceLongFrame(3) && EndLongSlaveFrame(); }

bool THART_Generic::WrPollAddr()
{
    if (!BeginDeviceLongFrame(6))
        return false;
    // Sends the short address the identity holds, so it must be set before the batch runs. HART 7
    // requests add the loop current mode, which is also what the command 6 handler expects back.
    Put8bit(FDeviceIdentificationData->ShortAddress());
    if (IsHART7Device())
        Put8bit(FLoopCurrentMode);
    return EndLongSlaveFrame();
}

bool THART_Generic::RdMessage() { return BeginDeviceLongFrame(12) && EndLongSlaveFrame(); }

bool THART_Generic::RdTagDescDate() { return BeginDeviceLongFrame(13) && EndLongSlaveFrame(); }

bool THART_Generic::WrMessage()
{
    if (!BeginDeviceLongFrame(17))
        return false;
    const QByteArray packed = StrToPackedASCII(PadStrRight(Message(), QLatin1Char(' '), 32));
    PutNByte(reinterpret_cast<const uint8_t *>(packed.constData()), int(packed.size()));
    return EndLongSlaveFrame();
}

bool THART_Generic::WrTagDescDate()
{
    if (!BeginDeviceLongFrame(18))
        return false;
    // Tag 6 bytes, descriptor 12 and date 3 make the 21 data bytes the command 13/18 handler
    // needs.
    const QByteArray tag = StrToPackedASCII(PadStrRight(Tag(), QLatin1Char(' '), 8));
    const QByteArray desc = StrToPackedASCII(PadStrRight(Descriptor(), QLatin1Char(' '), 16));
    PutNByte(reinterpret_cast<const uint8_t *>(tag.constData()), int(tag.size()));
    PutNByte(reinterpret_cast<const uint8_t *>(desc.constData()), int(desc.size()));
    const auto date = HARTDateToBytes(Date().date());
    PutNByte(date.data(), int(date.size()));
    return EndLongSlaveFrame();
}

bool THART_Generic::WrFinallAssNum()
{
    if (!BeginDeviceLongFrame(19))
        return false;
    Put24bit(FinalAssemblyNumber());
    return EndLongSlaveFrame();
}

bool THART_Generic::ReadLongTag() { return BeginDeviceLongFrame(20) && EndLongSlaveFrame(); }

bool THART_Generic::WriteLongTag()
{
    if (!BeginDeviceLongFrame(22))
        return false;
    const QByteArray bytes = longTagBytes(FDeviceIdentificationData->LongTag());
    PutNByte(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
    return EndLongSlaveFrame();
}

bool THART_Generic::ReadAdditionalTransmitteStatus(uint8_t aRequestDataByteCount)
{
    if (!BeginDeviceLongFrame(48))
        return false;
    // Request bytes come from the status holder. An index it cannot supply is skipped, so the
    // request may carry fewer bytes than asked, and a count of 0 sends none.
    for (int i = 0; i < aRequestDataByteCount; ++i) {
        quint8 v = 0;
        if (FAdditionalTransmitterStatus && FAdditionalTransmitterStatus->GetByte(i, v))
            Put8bit(v);
    }
    return EndLongSlaveFrame();
}

bool THART_Generic::RdTransmitterVarInfo(uint8_t TransmitterVarCode)
{
    if (!BeginDeviceLongFrame(54))
        return false;
    Put8bit(TransmitterVarCode);
    return EndLongSlaveFrame();
}

bool THART_Generic::ReadDynamicVariableClassifications()
{
    return BeginDeviceLongFrame(8) && EndLongSlaveFrame();
}

bool THART_Generic::ReadDeviceVariablesWithStatus(uint8_t aRequestByteCount, const std::array<uint8_t, 8> &SlotCodes)
{
    // A count outside 1..8 is refused before anything is written.
    if (aRequestByteCount < 1 || aRequestByteCount > 8 || !BeginDeviceLongFrame(9))
        return false;
    for (int i = 0; i < aRequestByteCount; ++i)
        Put8bit(SlotCodes[size_t(i)]);
    if (!EndLongSlaveFrame())
        return false;
    // The count is stored only once the request is complete. The command 9 handler sizes its
    // answer check by it; for example, 3 slots need 8 × 3 + 5 = 29 data bytes.
    FRequestedByteCntAtRdDevVarWStatus = aRequestByteCount;
    return true;
}

bool THART_Generic::RdPVSensorInfo() { return BeginDeviceLongFrame(14) && EndLongSlaveFrame(); }

bool THART_Generic::RdPVOutputInfo() { return BeginDeviceLongFrame(15) && EndLongSlaveFrame(); }

bool THART_Generic::RdFinallAssNum() { return BeginDeviceLongFrame(16) && EndLongSlaveFrame(); }

bool THART_Generic::RDTransVars(uint8_t SlotByteNumber, const std::array<uint8_t, 4> &SlotCodes)
{
    // A slot count outside 1..4 is refused before anything is written.
    if (SlotByteNumber < 1 || SlotByteNumber > 4 || !BeginDeviceLongFrame(33))
        return false;
    for (int i = 0; i < SlotByteNumber; ++i)
        Put8bit(SlotCodes[size_t(i)]);
    if (!EndLongSlaveFrame())
        return false;
    // The command 33 handler uses this as the slot count of the answer.
    FRequestedByteCntAtCmd33 = SlotByteNumber;
    return true;
}

bool THART_Generic::WrDampingvalue()
{
    if (!BeginDeviceLongFrame(34))
        return false;
    // Sends the current FDamping; the answer handler overwrites it with the value the device took.
    PutFloat(FDamping);
    return EndLongSlaveFrame();
}

bool THART_Generic::WrPVRangeValue()
{
    if (!BeginDeviceLongFrame(35))
        return false;
    // Unit, upper and lower value make the 9 data bytes the command 35 handler reads back.
    Put8bit(FPVRangeValue.RangeUnitCode);
    PutFloat(FPVRangeValue.Upper);
    PutFloat(FPVRangeValue.Lower);
    return EndLongSlaveFrame();
}

bool THART_Generic::SetupUpperRangeValue() { return BeginDeviceLongFrame(36) && EndLongSlaveFrame(); }

bool THART_Generic::SetupLowerRangeValue() { return BeginDeviceLongFrame(37) && EndLongSlaveFrame(); }

bool THART_Generic::ResetConfigChangedFlag(uint16_t aConfigChangeCounter)
{
    if (!BeginDeviceLongFrame(38))
        return false;
    // Only HART 7 requests carry the counter; older devices get a request with no data bytes.
    if (IsHART7Device())
        Put16bit(aConfigChangeCounter);
    return EndLongSlaveFrame();
}

bool THART_Generic::EEPROM_Control(uint8_t control_code)
{
    if (!BeginDeviceLongFrame(39))
        return false;
    Put8bit(control_code);
    return EndLongSlaveFrame();
}

bool THART_Generic::EnterExitFixCurrentMode(float fix_current_value)
{
    if (!BeginDeviceLongFrame(40))
        return false;
    // Stored before sending, so the answer handler compares the requested value with the returned
    // one.
    FFixedCurrentModeValue = fix_current_value;
    PutFloat(fix_current_value);
    return EndLongSlaveFrame();
}

bool THART_Generic::PerformMasterReset() { return BeginDeviceLongFrame(42) && EndLongSlaveFrame(); }

bool THART_Generic::SetPrimaryVariableZero() { return BeginDeviceLongFrame(43) && EndLongSlaveFrame(); }

bool THART_Generic::WrPrimaryVariableUnits(uint8_t pvUnitCode)
{
    if (!BeginDeviceLongFrame(44))
        return false;
    Put8bit(pvUnitCode);
    return EndLongSlaveFrame();
}

bool THART_Generic::TrimDACZero(float DACZero)
{
    if (!BeginDeviceLongFrame(45))
        return false;
    PutFloat(DACZero);
    return EndLongSlaveFrame();
}

bool THART_Generic::TrimDACGain(float DACGain)
{
    if (!BeginDeviceLongFrame(46))
        return false;
    PutFloat(DACGain);
    return EndLongSlaveFrame();
}

bool THART_Generic::WrPVSensorSerialNumber(uint32_t PvSensorSerialNum)
{
    if (!BeginDeviceLongFrame(49))
        return false;
    Put24bit(PvSensorSerialNum);
    return EndLongSlaveFrame();
}

bool THART_Generic::RdDynamicVarAssign() { return BeginDeviceLongFrame(50) && EndLongSlaveFrame(); }

bool THART_Generic::WrDynamicVarAssign()
{
    // The count is capped at 4, and a count of 0 builds nothing. The codes go out in PV, SV, TV,
    // TH order, for example the first 3 when the count is 3.
    const int n = std::min<int>(FDynamicVariableAssigmentsByteNum, 4);
    if (n == 0 || !BeginDeviceLongFrame(51))
        return false;
    const uint8_t codes[] = {FDynamicVariableAssigments.PV_VarCode, FDynamicVariableAssigments.SV_VarCode,
                             FDynamicVariableAssigments.TV_VarCode, FDynamicVariableAssigments.TH_VarCode};
    PutNByte(codes, n);
    return EndLongSlaveFrame();
}

bool THART_Generic::WrTransmitterVarUnits(uint8_t VarCode, uint8_t VarUnits)
{
    if (!BeginDeviceLongFrame(53))
        return false;
    FLastRDWRIndex = VarCode;
    Put8bit(VarCode);
    Put8bit(VarUnits);
    return EndLongSlaveFrame();
}

bool THART_Generic::WrNumberOfResponsePreambles(uint8_t ResPremNum)
{
    if (!BeginDeviceLongFrame(59))
        return false;
    Put8bit(ResPremNum);
    return EndLongSlaveFrame();
}

// --- handlers ---------------------------------------------------------------------------

// Command 0, and 11 and 21 whose answers are the same. A HART 5 answer holds 12 data
// bytes; each HART 7 field that follows is read only when the answer holds it whole, and
// a field a short answer lacks keeps the value it had.
bool THART_Generic::Process_RDUNIQUEID()
{
    // An answer shorter than 12 data bytes changes nothing.
    if (InboundDataCount() < 12)
        return false;
    TDeviceIdentData &id = *FDeviceIdentificationData;
    // The revision byte is stored before anything else, so the holder refit and the HART 7 branch
    // below both follow the answer's revision.
    const uint8_t rev = InData8(4);
    id.SetDeviceHARTRev(rev);
    ReallocAdditionalStatusHolder();

    FDevNeedMinPreamblesNum = InData8(3);
    FDevRevisionLevel = InData8(5);
    FDevSWRevisionLevel = InData8(6);
    // Byte 7 carries two fields. For example, 0x2B gives hardware revision 5 (0x2B >> 3) and
    // signaling code 3 (0x2B & 7).
    FDevHWRevLevelOfElectronics = InData8(7) >> 3;
    FDevPhysicalSignalingCode = InData8(7) & 0x07;
    FDevFlags = InData8(8);
    const uint32_t devId = InData24(9);
    uint16_t typeId, factoryId;
    THART_Laddress addr;
    // For HART 7, data bytes 1 and 2 form the expanded device type, and the factory ID stays as
    // before unless bytes 17 and 18 arrived. For example, a 12-byte HART 7 answer updates the type
    // and device ID but none of the later fields.
    if (rev >= 7) {
        const int n = InboundDataCount();
        typeId = InData16(1);
        factoryId = id.FactoryID();
        if (n >= 13)
            FDevMinPreamblesNumFromSlave = InData8(12);
        if (n >= 14)
            FDevMaxVariablesNum = InData8(13);
        if (n >= 16)
            FDevConfigurationChangedCounter = InData16(14);
        if (n >= 17)
            FDevExtendedFieldDeviceStatus = InData8(16);
        if (n >= 19)
            factoryId = InData16(17);
        if (n >= 21)
            id.SetPrivateLabelDistributorCode(int16_t(InData16(19)));
        if (n >= 22)
            FDevProfileCode = InData8(21);
        addr.SetExpandedDeviceTypeID(typeId);
    } else {
        factoryId = InData8(1);
        typeId = InData8(2);
        FDevMinPreamblesNumFromSlave = 0;
        FDevMaxVariablesNum = 0;
        FDevConfigurationChangedCounter = 0;
        FDevExtendedFieldDeviceStatus = 0;
        id.SetPrivateLabelDistributorCode(0);
        FDevProfileCode = 0;
        addr.SetManuf_ID(uint8_t(factoryId));
        addr.SetType_ID(uint8_t(typeId));
    }
    addr.SetDeviceID(devId);
    // The long address is replaced by a new one built from the answer, so no part of the previous
    // address remains.
    FLaddress = addr;
    id.SetTypeID(typeId);
    id.SetDevID(devId);
    id.SetFactoryID(factoryId);
    id.SetFactoryName(GetLabelFactoryNameByID(factoryId, typeId));
    id.SetTypeName(GetLabelDeviceTypeNameByID(typeId, factoryId));
    DoChange();
    return true;
}

// Command 1: PV with its unit.
bool THART_Generic::Process_RDPRIMARYVARIABLE()
{
    // Data byte 0 is the unit code and bytes 1 to 4 the PV.
    if (InboundDataCount() < 5)
        return false;
    {
        // The inner braces close the block's update scope before DoChange runs.
        THART_GenericMeasBlock::TUpdateScope scope(*FMeasBlock);
        FMeasBlock->SetValidState(true);
        FMeasBlock->SetPV(InDataFloat(1));
        FMeasBlock->SetPVUnitANDUnitCode(GetDim(InData8(0)), InData8(0));
    }
    DoChange();
    return true;
}

// Command 2: loop current and percent of range.
bool THART_Generic::Process_RDCURRPERC()
{
    // The current is at data bytes 0 to 3 and the percent of range at 4 to 7.
    if (InboundDataCount() < 8)
        return false;
    {
        THART_GenericMeasBlock::TUpdateScope scope(*FMeasBlock);
        FMeasBlock->SetValidState(true);
        FMeasBlock->SetCurrent(InDataFloat(0));
        FMeasBlock->SetPercent(InDataFloat(4));
    }
    DoChange();
    return true;
}

// Command 3: loop current and the dynamic variables the answer holds; a variable the
// answer leaves out becomes 0 without a unit.
bool THART_Generic::Process_RDCURRANDFOURDVAR()
{
    const int n = InboundDataCount();
    // At least the current (0 to 3), PV unit (4) and PV (5 to 8) must be present.
    if (n < 9)
        return false;
    {
        THART_GenericMeasBlock::TUpdateScope scope(*FMeasBlock);
        THART_GenericMeasBlock &mb = *FMeasBlock;
        mb.SetValidState(true);
        mb.SetCurrent(InDataFloat(0));
        mb.SetPV(InDataFloat(5));
        mb.SetPVUnitANDUnitCode(GetDim(InData8(4)), InData8(4));
        // Variable k (1 = SV) lies at 4 + 5k: unit code, then the value.
        auto variable = [&](int k, float &value, QString &unit, uint8_t &code) {
            // SV sits at 9 and needs 14 bytes, TV at 14 needs 19, QV at 19 needs 24. For example,
            // a 14-byte answer sets SV, while TV and QV become 0 with unit code 0.
            const int p = 4 + 5 * k;
            const bool present = n >= p + 5;
            value = present ? InDataFloat(p + 1) : 0.0f;
            code = present ? InData8(p) : 0;
            unit = present ? GetDim(code) : QString();
        };
        float v;
        QString u;
        uint8_t c;
        variable(1, v, u, c);
        mb.SetSV(v);
        mb.SetSVUnitANDUnitCode(u, c);
        variable(2, v, u, c);
        mb.SetTV(v);
        mb.SetTVUnitANDUnitCode(u, c);
        variable(3, v, u, c);
        mb.SetQV(v);
        mb.SetQVUnitANDUnitCode(u, c);
    }
    DoChange();
    return true;
}

// Command 6: the polling address the device took (HART 7 adds the loop current mode; for
// older devices the mode follows from the address).
bool THART_Generic::Process_WRPOLLADDR()
{
    // The expected length follows the stored revision, not anything in the answer.
    const bool hart7 = IsHART7Device();
    if (InboundDataCount() < (hart7 ? 2 : 1))
        return false;
    const uint8_t addr = InData8(0);
    FDeviceIdentificationData->SetShortAddress(addr);
    // For older devices, address 0 gives mode 1 and any other address gives mode 0.
    FLoopCurrentMode = hart7 ? InData8(1) : (addr == 0 ? 1 : 0);
    DoChange();
    return true;
}

// Command 8: classifications of the dynamic variables.
bool THART_Generic::Process_ReadDynamicVariableClassifications()
{
    if (InboundDataCount() < 4)
        return false;
    // The four classes are kept both in this record and in the measurement block.
    THART_RdDynamicVariableClassifications &c = FDynamicVariableClassifications;
    c.PV_VarClass = InData8(0);
    c.SV_VarClass = InData8(1);
    c.TV_VarClass = InData8(2);
    c.QV_VarClass = InData8(3);
    {
        THART_GenericMeasBlock::TUpdateScope scope(*FMeasBlock);
        FMeasBlock->SetPVClass(c.PV_VarClass);
        FMeasBlock->SetSVClass(c.SV_VarClass);
        FMeasBlock->SetTVClass(c.TV_VarClass);
        FMeasBlock->SetQVClass(c.QV_VarClass);
    }
    DoChange();
    return true;
}

// Command 9: extended status, eight bytes per requested slot, then the time stamp.
bool THART_Generic::Process_ReadDeviceVariablesWithStatus()
{
    // The slot count comes from the last command 9 request built successfully; the answer is a
    // status byte, 8 bytes per slot, then a 4-byte time stamp.
    const int slotCount = FRequestedByteCntAtRdDevVarWStatus;
    if (InboundDataCount() < 8 * slotCount + 5)
        return false;
    THART_DevSlotItemsHolder &h = *FDevSlotItemsHolder;
    const uint32_t stamp = InData32(1 + 8 * slotCount);
    // The count is set before the slots are written. Every requested slot is enabled and shares
    // the one time stamp.
    h.BeginUpdate();
    h.SetCount(slotCount);
    h.SetExtendedDeviceStatus(InData8(0));
    for (int i = 0; i < slotCount; ++i) {
        const int p = 1 + 8 * i;
        THART_DevSlotItem it;
        it.Enabled = true;
        it.VariableCode = InData8(p);
        it.VariableClass = InData8(p + 1);
        it.VariableUnitCode = InData8(p + 2);
        it.VariableUnitStr = GetDim(it.VariableUnitCode);
        it.VariableValue = InDataFloat(p + 3);
        it.VariableStatus = InData8(p + 7);
        it.TimeStamp = stamp;
        h.SetItem(i, it);
    }
    h.EndUpdate();
    DoChange();
    return true;
}

// Commands 12 and 17: the message, 32 packed characters.
bool THART_Generic::Process_RDMESSAGE()
{
    if (InboundDataCount() < 24)
        return false;
    // Reads the 24 packed bytes straight from the data start. Trailing spaces, which are padding,
    // are trimmed from the 32 characters.
    const QString text = PackedASCIIToStr(FInboundFrame.data() + 2, 24);
    FDeviceIdentificationData->SetMessages(TrimStrRight(text, QLatin1Char(' ')));
    DoChange();
    return true;
}

// Commands 13 and 18: tag, descriptor and date.
bool THART_Generic::Process_RDTAGDESCDATE()
{
    if (InboundDataCount() < 21)
        return false;
    TDeviceIdentData &id = *FDeviceIdentificationData;
    // The tag is 6 packed bytes (8 characters) and the descriptor 12 (16 characters); the date is
    // in bytes 18 to 20, with the time set to midnight.
    const uint8_t *d = FInboundFrame.data() + 2;
    id.SetTag(TrimStrRight(PackedASCIIToStr(d, 6), QLatin1Char(' ')));
    id.SetDescriptor(TrimStrRight(PackedASCIIToStr(d + 6, 12), QLatin1Char(' ')));
    id.SetDate(QDateTime(HARTBytesToDate(InData8(18), InData8(19), InData8(20)), QTime(0, 0)));
    DoChange();
    return true;
}

// Command 14: sensor serial number, limits and minimum span.
bool THART_Generic::Process_RDPVSENSORINFO()
{
    if (InboundDataCount() < 16)
        return false;
    // Only the text of the unit code in byte 3 is kept, not the code itself.
    FSensorInfo.SerNum = InData24(0);
    FSensorInfo.UnitLimitSpan = GetDim(InData8(3));
    FSensorInfo.UpperSensorLimit = InDataFloat(4);
    FSensorInfo.LowerSensorLimit = InDataFloat(8);
    FSensorInfo.Minimumspan = InDataFloat(12);
    DoChange();
    return true;
}

// Commands 16 and 19: the final assembly number.
bool THART_Generic::Process_RDFINALASSNUM()
{
    // Three data bytes hold the number.
    if (InboundDataCount() < 3)
        return false;
    FDeviceIdentificationData->SetFinalAssemblyNumber(InData24(0));
    DoChange();
    return true;
}

// Commands 20 and 22: the long tag, one character per byte, padded with character 0.
bool THART_Generic::Process_ReadLongTag()
{
    if (InboundDataCount() < 32)
        return false;
    // The 32 bytes are read as Latin-1, and the padding of character 0 is trimmed off the end.
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(FInboundFrame.data() + 2), 32);
    FDeviceIdentificationData->SetLongTag(TrimStrRight(text, QChar(0)));
    DoChange();
    return true;
}

// Command 33: up to four slots of six bytes (code, unit, value).
bool THART_Generic::Process_RDTRANSMVARS()
{
    const int n = InboundDataCount();
    if (n < 6)
        return false;
    THART_DevSlotItemsHolder &h = *FDevSlotItemsHolder;
    h.BeginUpdate();
    // The count follows the request. All slots are disabled first, and only whole 6-byte slots in
    // the answer are enabled again. For example, 3 slots requested and 12 bytes received set slots
    // 0 and 1, while slot 2 stays disabled.
    h.SetCount(FRequestedByteCntAtCmd33);
    h.DisableAll();
    for (int i = 0; i < 4 && n >= 6 * (i + 1); ++i) {
        const int p = 6 * i;
        THART_DevSlotItem it;
        it.Enabled = true;
        it.VariableCode = InData8(p);
        it.VariableUnitCode = InData8(p + 1);
        it.VariableUnitStr = GetDim(it.VariableUnitCode);
        it.VariableValue = InDataFloat(p + 2);
        h.SetItem(i, it);
    }
    h.EndUpdate();
    DoChange();
    return true;
}

// Command 34: the damping the device took.
bool THART_Generic::Process_WRDAMPINGVALUE()
{
    if (InboundDataCount() < 4)
        return false;
    FDamping = InDataFloat(0);
    DoChange();
    return true;
}

// Command 35: the range the device took.
bool THART_Generic::Process_WRPVRANGEVALUE()
{
    if (InboundDataCount() < 9)
        return false;
    FPVRangeValue.RangeUnitCode = InData8(0);
    FPVRangeValue.Upper = InDataFloat(1);
    FPVRangeValue.Lower = InDataFloat(5);
    DoChange();
    return true;
}

// Command 38: HART 7 devices answer with their configuration change counter.
bool THART_Generic::Process_RESETCONFCHFLAG()
{
    // Older devices have no data to check, so any answer succeeds.
    if (IsHART7Device()) {
        if (InboundDataCount() < 2)
            return false;
        FDevConfigurationChangedCounter = InData16(0);
    }
    DoChange();
    return true;
}

// Command 40: the fixed current the device took; 0 means fixed current mode is off.
bool THART_Generic::Process_ENTEREXITFIXCURR()
{
    if (InboundDataCount() < 4)
        return false;
    const float v = InDataFloat(0);
    // Mode counts as off when 0 was requested or the device answered 0. For example, requesting
    // 4.0 and receiving 4.0 gives off = false, while requesting 0 gives off = true.
    FFixedCurrentModeOff = FFixedCurrentModeValue == 0.0f || v == 0.0f;
    FFixedCurrentModeValue = v;
    DoChange();
    return true;
}

// Command 48: every status byte received, in one holder update.
bool THART_Generic::Process_READADDITIONALTRANSMITTERSTATUS()
{
    // The holder is refitted first because the revision may have changed since it was made. All
    // data bytes are passed without a length check, so even an answer with no data succeeds.
    ReallocAdditionalStatusHolder();
    if (FAdditionalTransmitterStatus)
        FAdditionalTransmitterStatus->SetReceivedBytes(FInboundFrame.data() + 2, InboundDataCount());
    DoChange();
    return true;
}

// Commands 50 and 51: the dynamic variable codes; each counts only when the answer holds
// it, so the valid count never runs past the received bytes. An empty answer assigns none.
bool THART_Generic::Process_RDDYNAMICVARASSIGN()
{
    const int n = InboundDataCount();
    // An empty answer clears the count and returns false, which Process reports as
    // cerr_SLAVEERROR.
    if (n < 1) {
        FDynamicVariableAssigmentsByteNum = 0;
        return false;
    }
    THART_RdDynamicVariableAssigments &a = FDynamicVariableAssigments;
    a.PV_VarCode = InData8(0);
    a.SV_VarCode = n >= 2 ? InData8(1) : 0;
    a.TV_VarCode = n >= 3 ? InData8(2) : 0;
    a.TH_VarCode = n >= 4 ? InData8(3) : 0;
    // For example, 2 bytes set PV and SV with count 2, and 6 bytes give count 4, ignoring the
    // rest.
    FDynamicVariableAssigmentsByteNum = uint8_t(std::min(n, 4));
    DoChange();
    return true;
}

// Serves every command in the acknowledged list. Apart from the length check it stores nothing, so
// the request's own values are not confirmed.
bool THART_Generic::Process_Acknowledge(int minDataBytes)
{
    if (InboundDataCount() < minDataBytes)
        return false;
    DoChange();
    return true;
}

// Command 15. The HART 7 analog channel flags are read only when the answer holds them.
bool THART_Generic::Process_RDPVOUTPUTINFO()
{
    // Bytes 0 to 16 hold alarm code, transfer function, unit, upper, lower, damping, write protect
    // and private label.
    if (InboundDataCount() < 17)
        return false;
    FOutputInfo.AlarmSelectCode = InData8(0);
    FOutputInfo.TransferFuntionCode = InData8(1);
    FOutputInfo.PVrangeUnitCode = InData8(2);
    FOutputInfo.PVrangeUnit = GetDim(InData8(2));
    FOutputInfo.UpperRangeValue = InDataFloat(3);
    FOutputInfo.LowerRangeValue = InDataFloat(7);
    FOutputInfo.Damping = InDataFloat(11);
    FOutputInfo.WriteProtectCode = InData8(15);
    FOutputInfo.PrivateLabelCode = InData8(16);
    // At least 18 bytes are needed here, and the flags keep their old value otherwise.
    if (IsHART7Device() && InboundDataCount() > 17)
        FOutputInfo.PVAnalogChannelFlags = InData8(17);
    // The damping is mirrored into FDamping, so a later command 34 request starts from the
    // device's value.
    FDamping = FOutputInfo.Damping;
    DoChange();
    return true;
}

// Command 54. The HART 7 fields are read only when the answer holds them.
bool THART_Generic::Process_RDTRANSMITTERVARINFO()
{
    const int n = InboundDataCount();
    if (n < 21)
        return false;
    THART_RdTransmitterVarInfoRec &r = FTransmitterVarInfo;
    r.TransVarCode = InData8(0);
    r.TransSerNum = InData24(1);
    r.TransVarLimitUnits = InData8(4);
    r.TransVarUpperLimit = InDataFloat(5);
    r.TransVarLowerLimit = InDataFloat(9);
    r.TransVarDampingVal = InDataFloat(13);
    r.TransVarMinSpanVal = InDataFloat(17);
    // Each HART 7 field needs its full width: class at 21, family at 22, period at 23 to 26 (27
    // bytes), properties at 27 (28 bytes). A field that did not arrive keeps its previous value.
    if (IsHART7Device()) {
        if (n > 21)
            r.DeviceVariableClassificationCode = InData8(21);
        if (n > 22)
            r.DeviceVariableFamilyCode = InData8(22);
        if (n >= 27)
            r.DeviceVariableAcquisitionPeriod = InData32(23);
        if (n > 27)
            r.DeviceVariableProperties = InData8(27);
    }
    DoChange();
    return true;
}

} // namespace orvex
