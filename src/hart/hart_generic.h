// SPDX-License-Identifier: GPL-3.0-or-later
// THART_Generic: the master's model of one HART field device. It owns the identity record,
// the frame buffers, the results of the universal commands, the measurement block, the
// additional status holder and the device-variable slots, and keeps the list of prepared
// command steps that the network engine works through. Process checks an answer and
// hands it to the handler registered for its command number.
#pragma once

#include "hart/hart_frame.h"
#include "hart/hart_records.h"
#include "hart/hart_types.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <memory>
#include <vector>

class QObject;

namespace orvex {

class TDeviceIdentData;
class TBaseStatusAndErrorHolder;
class THART_GenericMeasBlock;
class THART_DevSlotItemsHolder;

// One prepared command step. A query step builds its request with QueryFnc (the engine
// sends the outgoing buffer afterwards) and may loop with IndexFnc (any value but 255
// repeats the step). A control step has only ControlAndAnswerFnc: 0 ends the batch,
// 1 goes on, 2 skips the following step too, 3 goes on past the next separator (calling
// it), anything else ends the batch. A separator step has only SeparatorCFnc: it closes a
// section of the recording batch (the recording cycle calls it when it jumps past it,
// result 3 of a control step or a failed command); reached in order it is passed without a
// call. The network's TBatchWalker reads these rules for every batch.
using TQueryFnc = std::function<bool()>;
using TIndexFnc = std::function<uint8_t()>;
using TControlAndAnswerFnc = std::function<uint8_t()>;

struct TBatchListItem {
    TQueryFnc QueryFnc;
    TIndexFnc IndexFnc;
    TControlAndAnswerFnc ControlAndAnswerFnc;
    TControlAndAnswerFnc SeparatorCFnc;

    bool IsControlStep() const { return ControlAndAnswerFnc && !QueryFnc; }
    bool IsSeparatorStep() const { return SeparatorCFnc && !QueryFnc && !ControlAndAnswerFnc; }
};

class THART_Generic : public THART_FrameCodec {
public:
    using THART_DeviceOnChange = std::function<void(THART_Generic *Sender, uint8_t Cmdcode)>;
    // Gets a copy of the finished request and its length.
    using THART_FrameAssembledCompletEvent =
        std::function<void(THART_Generic *Sender, const uint8_t *out_frame_buffer, int &count)>;
    // A command handler: stores the answer in the inbound buffer; false when the answer is
    // too short for it (nothing is stored then).
    using THandler = std::function<bool()>;

    // Builds the object with the base class's measurement block, status holder and slot
    // holder. A subclass that overrides one of the allocators calls ReallocOwnedParts()
    // from its own constructor (a virtual call inside a constructor reaches only the
    // class being built).
    explicit THART_Generic(QObject *AOwner = nullptr);
    ~THART_Generic() override;

    // --- virtual operations ---------------------------------------------------------------
    virtual void Init();
    virtual QString GetClassName() const;
    virtual QString GetDim(uint8_t adimcode) const;
    virtual QString GetCommandNameStr(uint8_t command_code) const;
    // Checks an answer and runs its handler. An answer longer than the inbound buffer is a
    // frame error (never cut short).
    virtual TComError Process(const uint8_t *Buffer, int Count);
    TComError Process(const QByteArray &Buffer);

    virtual void PrepareMeasBatch();
    virtual void AddBatchTo_GetDeviceStatusBatch();
    virtual void PrepareGetDeviceStatusBatch();
    virtual void AddBatchTo_StartInfoBatch();
    virtual void PrepareStartInfoBatch();
    virtual void PrepareRecordingCMDBatch(uint32_t aRecordingMode, uint32_t aRecordingOptions);
    virtual void PrepareSetHibaAram22mABatch();
    virtual void AddBatchTo_SetHibaAram22mABatch();

    // --- identity -----------------------------------------------------------------------
    TDevice GetDeviceIDData() const;
    void SetDeviceIDData(const TDevice &d);
    // False only without another object. The long address is not copied.
    bool CopyUniqueIDDataFromOther(const THART_Generic *other);
    bool IsHART7Device() const override;
    bool LongAddressIsValid() const;
    uint32_t GetLongAddressDeviceID() const { return FLaddress.DeviceID(); }
    bool DevIDIsPossibleZeroModeOn() const { return FDevIDPossibleZero; }
    void SetDevIDIsPossibleZeroModeOn(bool on) { FDevIDPossibleZero = on; }
    // Replaces the status holder when it does not suit the identity's HART revision.
    void ReallocAdditionalStatusHolder();

    TDeviceIdentData &DeviceIdentData() { return *FDeviceIdentificationData; }
    const TDeviceIdentData &DeviceIdentData() const { return *FDeviceIdentificationData; }
    QString Tag() const;
    void SetTag(const QString &v);
    QString Descriptor() const;
    void SetDescriptor(const QString &v);
    QDateTime Date() const;
    void SetDate(const QDateTime &v);
    QString Message() const;
    void SetMessage(const QString &v);
    uint32_t FinalAssemblyNumber() const;
    void SetFinalAssemblyNumber(uint32_t v);

    // --- counters and bookkeeping -------------------------------------------------------
    void IncTxCount() { ++FTxCount; }
    void IncRxCount() { ++FRxCount; }
    void ClearTxRxCounter() { FTxCount = FRxCount = 0; }
    int64_t TxCount() const { return FTxCount; }
    int64_t RxCount() const { return FRxCount; }
    QObject *Owner() const { return FOwner; }
    uint8_t Index() const { return FIndex; }
    void SetIndex(uint8_t v) { FIndex = v; }
    TComError GetComError() const { return ComError; }
    QString HARTErrorStr() const { return FHARTErrorStr; }
    QString LastFrameErrorStr() const { return GetLastFrameErrorStr(); }
    const THART_ResponsesCode_ErrorStatus &LastResponseCodes() const { return FHART_ErrorStatus; }
    QString GetLastTransmittedCommandNameStr() const;
    QString GetLastReceivedCommandNameStr() const;

    // --- results ------------------------------------------------------------------------
    const THART_RdPVSensorInfo &SensorInfo() const { return FSensorInfo; }
    const THART_RdPVOutputInfo &OutputInfo() const { return FOutputInfo; }
    const THART_RdWrPVRangeValue &PVRangeValue() const { return FPVRangeValue; }
    void SetPVRangeValue(const THART_RdWrPVRangeValue &v) { FPVRangeValue = v; }
    float Damping() const { return FDamping; }
    void SetDamping(float v) { FDamping = v; }
    const THART_RdDynamicVariableClassifications &DynamicVariablesClassification() const
    {
        return FDynamicVariableClassifications;
    }
    const THART_RdTransmitterVarInfoRec &GetTransmitterVarInfo() const { return FTransmitterVarInfo; }
    // The dynamic variable codes and how many of them are valid (0 to 4).
    uint8_t GetDynamicVarAssign(THART_RdDynamicVariableAssigments &codes) const;
    // Prepares the codes command 51 writes: a negative PV code or WrByteNumber 0 leaves no
    // valid code; otherwise PV counts 1 and each later code above 0 raises the count to
    // its position; codes of 0 or less are stored as 0.
    void SetDynamicVarAssign(int WrByteNumber, int PV_VarCode, int SV_VarCode, int TV_VarCode, int TH_VarCode);
    bool DeviceIsWriteProtected() const { return FOutputInfo.WriteProtectCode == 1; }
    float GetFixedCurrentValue() const { return FFixedCurrentModeOff ? 0.0f : FFixedCurrentModeValue; }
    bool FixedCurrentModeOff() const { return FFixedCurrentModeOff; }
    uint8_t LoopCurrentMode() const { return FLoopCurrentMode; }
    void SetLoopCurrentMode(uint8_t v) { FLoopCurrentMode = v; }
    uint8_t LastRDWRIndex() const { return FLastRDWRIndex; }
    uint8_t LastRDWRNewIndex() const { return FLastRDWRNewIndex; }
    uint8_t RequestedByteCntAtRdDevVarWStatus() const { return FRequestedByteCntAtRdDevVarWStatus; }
    uint8_t RequestedByteCntAtCmd33() const { return FRequestedByteCntAtCmd33; }
    float FixedCurrentModeValue() const { return FFixedCurrentModeValue; }

    // Command 0 results.
    uint8_t DevRevisionLevel() const { return FDevRevisionLevel; }
    uint8_t DevSWRevisionLevel() const { return FDevSWRevisionLevel; }
    uint8_t DevHWRevLevelOfElectronics() const { return FDevHWRevLevelOfElectronics; }
    uint8_t DevPhysicalSignalingCode() const { return FDevPhysicalSignalingCode; }
    uint8_t DevFlags() const { return FDevFlags; }
    uint8_t DevMinPreamblesNumFromSlave() const { return FDevMinPreamblesNumFromSlave; }
    uint8_t DevMaxVariablesNum() const { return FDevMaxVariablesNum; }
    uint16_t DevConfigurationChangedCounter() const { return FDevConfigurationChangedCounter; }
    uint8_t DevExtendedFieldDeviceStatus() const { return FDevExtendedFieldDeviceStatus; }
    uint8_t DevProfileCode() const { return FDevProfileCode; }

    THART_GenericMeasBlock *MeasBlock() const { return FMeasBlock.get(); }
    THART_DevSlotItemsHolder *SlotItemsHolder() const { return FDevSlotItemsHolder.get(); }
    TBaseStatusAndErrorHolder *AdditionalTransmitterStatusAndError() const
    {
        return FAdditionalTransmitterStatus.get();
    }

    // --- handler table ------------------------------------------------------------------
    // The dispatcher runs the handler registered for the answer's command number. A later
    // registration for the same number replaces the earlier one.
    void RegisterHandler(uint16_t cmd, THandler handler);
    template <class T>
    void RegisterHandler(uint16_t cmd, bool (T::*fn)())
    {
        T *self = static_cast<T *>(this);
        RegisterHandler(cmd, THandler([self, fn] { return (self->*fn)(); }));
    }
    void UnregisterHandler(uint16_t cmd);
    bool HasHandler(uint16_t cmd) const;

    // --- batch list ---------------------------------------------------------------------
    const std::vector<TBatchListItem> &BatchList() const { return FBatchList; }
    void AddBatchItem(TQueryFnc QueryFnc, TIndexFnc IndexFnc = {}, TControlAndAnswerFnc ControlAndAnswerFnc = {});
    void AddBatchSeparator(TControlAndAnswerFnc SeparatorCFnc);
    void ClearBatchList() { FBatchList.clear(); }
    // Puts a list back that a caller took aside while it had another one built.
    void SetBatchList(std::vector<TBatchListItem> list) { FBatchList = std::move(list); }
    // Drops the steps appended after the first count (a builder that refused part-way).
    void TruncateBatchList(std::size_t count)
    {
        if (count < FBatchList.size())
            FBatchList.erase(FBatchList.begin() + std::ptrdiff_t(count), FBatchList.end());
    }

    void PrepareIdentBatch();
    void PrepareWrSAddressBatch();
    void AddBatchTo_WrTagDescDateBatch();
    void AddBatchTo_RdTagDescDateBatch();
    void AddBatchTo_RdMessageBatch();
    void AddBatchTo_WrMessageBatch();
    void AddBatchTo_WrFinnalAssNBatch();
    void AddBatchTo_WrLongTagBatch();
    void AddBatchTo_IfNeedWrLongTagBatch();

    // --- builders -----------------------------------------------------------------------
    // Each lays out one request in the outgoing buffer; false means nothing may be sent.
    // Every long-frame builder refuses while LongAddressIsValid() is false.
    bool RdUniqueID(uint8_t Saddress);             // 0, short frame to a polling address
    bool ReadUniqueIDWithLongAddress();            // 0, long frame
    bool RdPrimaryVariable();                      // 1
    bool RdCurrentPercentOfRange();                // 2
    bool RdCurrAndFourDVar();                      // 3
    bool WrPollAddr();                             // 6
    bool RdUniqueIDWithTAG(const QString &atag_str); // 11, short frame
    bool RdMessage();                              // 12
    bool RdTagDescDate();                          // 13
    bool WrMessage();                              // 17
    bool WrTagDescDate();                          // 18
    bool WrFinallAssNum();                         // 19
    bool ReadLongTag();                            // 20
    bool ReadUniqueIDWithLongTag(const QString &aLongTag); // 21, short frame
    bool WriteLongTag();                           // 22
    bool ReadDynamicVariableClassifications();    // 8
    // 9: aRequestByteCount (1 to 8) slot codes, slot 0 first; any other count is refused.
    bool ReadDeviceVariablesWithStatus(uint8_t aRequestByteCount, const std::array<uint8_t, 8> &SlotCodes);
    bool RdPVSensorInfo();                         // 14
    bool RdPVOutputInfo();                         // 15
    bool RdFinallAssNum();                         // 16
    // 33: SlotByteNumber (1 to 4) slot codes; 0 or more than 4 is refused.
    bool RDTransVars(uint8_t SlotByteNumber, const std::array<uint8_t, 4> &SlotCodes);
    bool WrDampingvalue();                         // 34, sends Damping()
    bool WrPVRangeValue();                         // 35, sends PVRangeValue()
    bool SetupUpperRangeValue();                   // 36
    bool SetupLowerRangeValue();                   // 37
    // 38: HART 7 devices get the configuration change counter, others no data.
    bool ResetConfigChangedFlag(uint16_t aConfigChangeCounter);
    bool EEPROM_Control(uint8_t control_code);     // 39
    // 40: the value (mA) is remembered first; 0 leaves fixed current mode.
    bool EnterExitFixCurrentMode(float fix_current_value);
    bool ExitFixCurrentMode() { return EnterExitFixCurrentMode(0.0f); }
    bool PerformMasterReset();                     // 42
    bool SetPrimaryVariableZero();                 // 43
    bool WrPrimaryVariableUnits(uint8_t pvUnitCode); // 44
    bool TrimDACZero(float DACZero);               // 45, measured current in mA
    bool TrimDACGain(float DACGain);               // 46, measured current in mA
    bool ReadAdditionalTransmitteStatus(uint8_t aRequestDataByteCount); // 48
    bool RdAllAdditionalTransmitteStatus() { return ReadAdditionalTransmitteStatus(0); }
    bool WrPVSensorSerialNumber(uint32_t PvSensorSerialNum); // 49, 24 bits
    bool RdDynamicVarAssign();                     // 50
    // 51: the codes prepared by SetDynamicVarAssign; refused while none is valid.
    bool WrDynamicVarAssign();
    bool WrTransmitterVarUnits(uint8_t VarCode, uint8_t VarUnits); // 53
    virtual bool RdTransmitterVarInfo(uint8_t TransmitterVarCode); // 54
    bool WrNumberOfResponsePreambles(uint8_t ResPremNum); // 59

    // --- events -------------------------------------------------------------------------
    THART_DeviceOnChange OnChange;
    THART_FrameAssembledCompletEvent OnOutgoingFrameAssembled;

protected:
    // Allocators of the owned parts; subclasses choose their own classes.
    virtual void CreateSlotItemsHolder();
    virtual void AllocMeasBlock();
    // A new status holder for the revision: the HART 5 holder below 7, else the HART 7 one.
    virtual std::unique_ptr<TBaseStatusAndErrorHolder> AllocAdditionalTransmitterStatusHolder(int aHARTRev);
    // Runs the allocators and Init again (for subclass constructors).
    void ReallocOwnedParts();

    void DoOutgoingFrameAssembled() override;
    void DoShortAddressSelected(uint8_t Saddress) override;
    // Raises OnChange with the low byte of the received command.
    void DoChange();
    // Starts a long request to this device; false when the address is not valid or the
    // command cannot be sent to it.
    bool BeginDeviceLongFrame(uint16_t Cmd);

    // Handlers. Each checks the answer's length (InboundDataCount) before it reads, and
    // stores nothing when the answer is too short.
    bool Process_RDUNIQUEID(); // 0, 11 and 21
    bool Process_RDPRIMARYVARIABLE();                  // 1
    bool Process_RDCURRPERC();                         // 2
    bool Process_RDCURRANDFOURDVAR();                  // 3
    bool Process_WRPOLLADDR();                         // 6
    bool Process_ReadDynamicVariableClassifications(); // 8
    bool Process_ReadDeviceVariablesWithStatus();      // 9
    bool Process_RDMESSAGE();                          // 12 and 17
    bool Process_RDTAGDESCDATE();                      // 13 and 18
    bool Process_RDPVSENSORINFO();                     // 14
    virtual bool Process_RDPVOUTPUTINFO();             // 15
    bool Process_RDFINALASSNUM();                      // 16 and 19
    bool Process_ReadLongTag();                        // 20 and 22
    bool Process_RDTRANSMVARS();                       // 33
    bool Process_WRDAMPINGVALUE();                     // 34
    bool Process_WRPVRANGEVALUE();                     // 35
    bool Process_RESETCONFCHFLAG();                    // 38
    bool Process_ENTEREXITFIXCURR();                   // 40
    bool Process_READADDITIONALTRANSMITTERSTATUS();    // 48
    bool Process_RDDYNAMICVARASSIGN();                 // 50 and 51
    virtual bool Process_RDTRANSMITTERVARINFO();       // 54
    // Answers that carry nothing to keep: success once they hold minDataBytes.
    bool Process_Acknowledge(int minDataBytes);

    bool FDevIDPossibleZero = false;
    std::unique_ptr<TDeviceIdentData> FDeviceIdentificationData;
    uint8_t FRequestedByteCntAtRdDevVarWStatus = 0;
    uint8_t FRequestedByteCntAtCmd33 = 0;
    THART_ResponsesCode_ErrorStatus FHART_ErrorStatus;
    uint8_t FLastRDWRIndex = 0;
    uint8_t FLastRDWRNewIndex = 0;
    uint8_t FLoopCurrentMode = 0;
    uint8_t FIndex = 0;
    int64_t FTxCount = 0;
    int64_t FRxCount = 0;
    QString FHARTErrorStr;
    uint8_t FDevRevisionLevel = 0;
    uint8_t FDevSWRevisionLevel = 0;
    uint8_t FDevHWRevLevelOfElectronics = 0;
    uint8_t FDevPhysicalSignalingCode = 0;
    uint8_t FDevFlags = 0;
    uint8_t FDevMinPreamblesNumFromSlave = 0;
    uint8_t FDevMaxVariablesNum = 0;
    uint16_t FDevConfigurationChangedCounter = 0;
    uint8_t FDevExtendedFieldDeviceStatus = 0;
    uint8_t FDevProfileCode = 0;
    QObject *FOwner = nullptr;
    TComError ComError = cerr_OK;
    THART_RdPVSensorInfo FSensorInfo;
    THART_RdPVOutputInfo FOutputInfo;
    THART_RdWrPVRangeValue FPVRangeValue;
    float FFixedCurrentModeValue = 0.0f;
    bool FFixedCurrentModeOff = true;
    std::unique_ptr<TBaseStatusAndErrorHolder> FAdditionalTransmitterStatus;
    THART_RdDynamicVariableClassifications FDynamicVariableClassifications;
    THART_RdDynamicVariableAssigments FDynamicVariableAssigments;
    uint8_t FDynamicVariableAssigmentsByteNum = 0;
    THART_RdTransmitterVarInfoRec FTransmitterVarInfo;
    float FDamping = 0.0f;
    std::unique_ptr<THART_GenericMeasBlock> FMeasBlock;
    std::unique_ptr<THART_DevSlotItemsHolder> FDevSlotItemsHolder;
    std::vector<TBatchListItem> FBatchList;

private:
    void registerOwnHandlers();
    std::map<uint16_t, THandler> FHandlers;
};

} // namespace orvex
