// SPDX-License-Identifier: GPL-3.0-or-later
// THART_QorZR560: the ZR560 guided-wave level transmitter's device object. Beside the
// universal commands it speaks the maker's commands 132 to 184, which carry the device's
// settings in fixed groups; each value is mapped to a numbered item of the parameter list
// the device slot hands it (ParameterData), which is the one store of the settings. It owns
// the level-to-volume table (at most 20 points), the status histories and the raw
// oscilloscope windows, and feeds the echo-curve holder it is given.
#pragma once

#include "devices/zr560_echo_target.h"
#include "hart/hart_generic.h"
#include "network/qor_device_support.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

namespace orvex {

class TAdditionalTransmitterStatusAndErrorZR560;
class THART_QorZR560MeasBlock;
class TParameterHolder;
class TParameterItems;
class TVMTHolder;
struct TZR560TargetUnits;

struct TDynMagnGains {
    float AmplitudeOfLevelPulse = 0;
    uint8_t GainOfLevelPulse = 0;
};

enum TStatusErrorType { tHardwareError, tVoltageError, tChecksumError, tPulsesError };
struct TStatusHistoryType_oneRecord {
    TStatusErrorType ErrorType = tHardwareError;
    uint8_t ErStatus = 0;
};
using TStatusHistoryType = std::array<TStatusHistoryType_oneRecord, 24>;

struct THadwareErStatus {
    bool ElecOffset = false, Gain = false, Digitising = false, ROM = false, RAM = false, EEPROM = false;
};
struct TVoltageErStatus {
    bool VCO2 = false, VCO1 = false, Minusz3Volts = false, Plusz3Volts = false;
};
struct TChecksumErStatus {
    bool ChecksumFactoryBk1 = false, ChecksumUserBk1 = false, ChecksumFactoryBk0 = false, ChecksumUserBk0 = false;
};
struct TPulsesErStatus {
    bool FPGAparity = false, ReprogFPGA = false, Flangenotfound = false, Refnotfound = false,
         Delayoutoflimits = false;
};

// tMeasureStatusUndefined stands for a byte the device does not define (not 0, 1, 2 or 4).
enum TMeasureStatusType { tLevelNormal, tFullTank, tEmptyTank, tLevelLost, tMeasureStatusUndefined };
using TMeasureStatusHistoryType = std::array<TMeasureStatusType, 24>;

struct TStatusHistory {
    std::array<uint8_t, 24> Data{};
};
struct TMeasureStatusHistory {
    std::array<uint8_t, 24> Data{};
};

// The oscilloscope windows of command 176: 10 windows of 5 frames of 20 amplitude bytes.
// WindowNum counts the windows received since the last Init (highest window number + 1).
struct TOsc1WindowItems {
    static constexpr int WindowCount = 10;
    static constexpr int FramesPerWindow = 5;
    static constexpr int FrameSize = 20;
    uint8_t WindowNum = 0;
    std::array<uint8_t, WindowCount * FramesPerWindow * FrameSize> WItems{};
};

class THART_QorZR560 : public THART_Generic, public IQorDeviceNetworkSupport {
public:
    // The service code the device knows from the factory; the default of the setting.
    static constexpr uint16_t kFactoryServiceCode = 5826;
    static constexpr int kVMTTableMaxSize = 20;

    explicit THART_QorZR560(QObject *AOwner = nullptr);
    ~THART_QorZR560() override;

    // --- overridden operations of the device object ---------------------------------------
    void Init() override;
    QString GetClassName() const override;
    // For code 240 (the optional unit) the text of P3.
    QString GetDim(uint8_t adimcode) const override;
    QString GetCommandNameStr(uint8_t command_code) const override;
    // The generic check and dispatch; an answer to a command without a handler, or whose
    // handler refuses it, is cerr_SLAVEERROR. A good answer to 0, 6, 11, 34 or 35 also
    // updates P16 to P19.
    TComError Process(const uint8_t *Buffer, int Count) override;
    using THART_Generic::Process;
    // 48, 2, 3 (status first); in calibration measuring mode 48, 3.
    void PrepareMeasBatch() override;
    // 15, 48.
    void AddBatchTo_GetDeviceStatusBatch() override;
    void PrepareGetDeviceStatusBatch() override;
    // Also records the variable (1 to 4) in LastRDWRIndex.
    bool RdTransmitterVarInfo(uint8_t TransmitterVarCode) override;
    THART_SecretBytes OutgoingSecretBytes() const override;
    // Command 137 with transaction 1 toggles the customer write protection: the one maker
    // request whose repetition undoes what the first one did. The others either read, set a
    // value to what the request carries, or restart a calculation, and may be repeated.
    bool OutgoingFrameMayBeRepeated() const override;
    // The secret bytes of a ZR560 request given whole (preambles included), as the builders
    // mark them: for a frame built elsewhere (orvex-cli send), so its log is masked the same.
    // None for a frame that is not a ZR560 command carrying a password or service code.
    static THART_SecretBytes SecretBytesOfRequest(const QByteArray &frame);

    // --- what the network asks of a maker device -----------------------------------------
    // The ZR560 has no status word with manual menu or remote mode bits and no remote-mode
    // command: a locked remote mode shows as response code 32 (judged by its slot policy).
    bool ManualMenuActive() const override { return false; }
    bool RemoteModeEntered() const override { return false; }
    bool BuildRemoteModeCancel() override { return false; }
    // Its parameter batches hold one step per command, so the step count is already the
    // batch length: nothing is added.
    int SelectedParameterCount() const override { return 0; }

    // --- parts ----------------------------------------------------------------------------
    // The parameter list (not owned); none until the slot gives one.
    TParameterHolder *ParameterData() const { return FParamTable; }
    void SetParameterData(TParameterHolder *holder) { FParamTable = holder; }
    TVMTHolder &VMT_Table() const { return *FVMTTable; }
    bool VMTTableEnabled() const { return FVMTTableEnabled; }
    THART_QorZR560MeasBlock *MeasBlock() const;
    TAdditionalTransmitterStatusAndErrorZR560 *AdditionalTransmitterStatusAndError() const;
    // The echo-curve holder (owned); none until one is given.
    IZR560EchoCurveTarget *GetOscilloscopeFncCORVANEPCField() const { return FOscilloscopeCORVANEPCField.get(); }
    void SetOscilloscopeFncCORVANEPCField(std::unique_ptr<IZR560EchoCurveTarget> holder);

    uint8_t LastTransNum() const { return FLastTransNum; }
    bool DeviceCalUzemModOn() const { return FDeviceCalUzemModOn; }
    void SetDeviceCalUzemMod(bool aValue) { FDeviceCalUzemModOn = aValue; }
    uint8_t UnitsCode_Hossz() const { return ffUnitsCode_Hossz; }
    uint8_t UnitsCode_Terfogat() const { return ffUnitsCode_Terfogat; }
    void SetUnitsCode_Hossz(uint8_t code) { ffUnitsCode_Hossz = code; }
    void SetUnitsCode_Terfogat(uint8_t code) { ffUnitsCode_Terfogat = code; }
    uint8_t NewDistUnitCode() const { return FNewDistUnitCode; }
    uint8_t NewVolUnitCode() const { return FNewVolUnitCode; }
    void SetNewUnitCodes(uint8_t dist, uint8_t vol) { FNewDistUnitCode = dist, FNewVolUnitCode = vol; }
    // The command 54 answer of transmitter variable 1 to 4 (an empty record otherwise).
    THART_RdTransmitterVarInfoRec TransmitterVariablesInfo(int variable) const;
    // Why the last maker builder refused (empty after a frame was built).
    QString LastBuildErrorStr() const { return FLastBuildError; }

    // --- service code and passwords -------------------------------------------------------
    // The service code a new device object starts with (kFactoryServiceCode until the
    // program's settings give another).
    static uint16_t DefaultServiceCode();
    static void SetDefaultServiceCode(uint16_t code);
    void SetServicePassword(uint16_t code);
    void SetServicePasswordToDefault();
    uint16_t GetServicePassword() const { return FServicePassword; }
    bool ServicePasswordIsCorrect() const { return FServicePasswordOK; }
    // The customer password, at most 9 characters (a longer text is cut).
    void SetPassword(const QString &text);
    QString GetPassword() const { return FCostumerPassword; }

    // --- unit systems (system 0 metric, 1 imperial, 2 optional unit) ------------------------
    // The forward tables; false for a pair the table does not hold.
    static bool LengthUnitCodeFromParams(int system, int index, uint8_t &code);
    static bool VolumeUnitCodeFromParams(int system, int index, uint8_t &code);
    // The inverse tables; false for a code they do not hold. A volume code in system 2 gets
    // its place in the system 2 row; 41 is imperial (index 5) only while currentSystem is 1.
    static bool LengthUnitCodeToParams(uint8_t code, int &system, int &index);
    static bool VolumeUnitCodeToParams(uint8_t code, int currentSystem, int &system, int &index);
    // The units the list selects now (P0 with P1, P0 with P2). False, with the reason in
    // LastBuildErrorStr, when they mix systems or the list lacks them.
    bool SelectedLengthUnitCode(uint8_t &code) const;
    bool SelectedVolumeUnitCode(uint8_t &code) const;
    // The same, taken as the current unit for the command 53 writes.
    bool SetLengthUnitCodeFromParams();
    bool SetVolumeUnitCodeFromParams();
    // Texts of the selected units (the current unit when the selection is not valid).
    QString GetLengthUnit() const;
    QString GetVolumeUnit() const;
    // Millimetres to and from the current length unit, in single precision. False for the
    // optional unit while P4 (millimetres per unit) is not above 0.
    bool MMToLengthUnit(float mm, float &value) const;
    bool LengthUnitToMM(float value, float &mm) const;
    // The text of the refusal of a mixed unit selection.
    static QString MixedLengthUnitText();
    static QString MixedVolumeUnitText();
    static QString OptionalUnitFactorText();

    // --- maker commands: builders ---------------------------------------------------------
    // Each refuses (false, nothing built) without a valid long address, without the
    // parameter list it reads from, or with a value that the command cannot carry.
    bool RdParam();                                        // 132
    bool WrParam();                                        // 133: P11, P12, P13
    bool RdParamPairs(uint8_t pair);                       // 134, pairs 0 to 3
    bool WrParamPairs(uint8_t pair);                       // 135
    bool SetResetPassword(uint8_t trans);                  // 137: 0 read, 1 write
    bool RdVTPoint(uint8_t item);                          // 140
    bool WrVTPoint(uint8_t item);                          // 141, an item inside the table
    bool RdVTPointNumber();                                // 142
    bool WrVTPointNumber();                                // 143
    bool GetDynamicMagGains();                             // 148
    bool InputDistance();                                  // 151: P24
    bool RdInfoOnPulses();                                 // 156
    bool GetAuthorisationSpec(uint16_t SpecPassword);      // 159
    bool RdIdentificationNumbers(uint8_t trans);           // 160, transactions 0 to 5
    bool WrIdentificationNumbers(uint8_t trans);           // 161, transactions 0 to 3
    bool RdNonFloatServiceItems();                         // 162
    bool WrNonFloatServiceItems();                         // 163: P40, P42, P43
    bool RdFactoryParamPairs(uint8_t pair);                // 164, pairs 2 to 4
    bool WrFactoryParamPairs(uint8_t pair);                // 165
    bool ResetCustomerFactoryParam(uint8_t COrFactReset);  // 171: 0 customer, 1 factory
    bool ProbeLengthAutoCalc(uint8_t TransNum);            // 174: 0 start, 1 result, 2 save P78
    bool OffsetAutoCalc(uint8_t TransNum);                 // 175: 0 start, 1 result
    // 176: window 0 to 9 and frame 0 to 4 of it; anything else has no place to go.
    bool OscilloscopeFNC(uint8_t NumOFDigitWin, uint8_t PosInWin, uint8_t NumOfLWinDig);
    bool WrSmallLargeWindowType(uint8_t win_type);         // 177
    bool VCOCalANDVoltageCalc(uint8_t TransNum);           // 179: 0 start, 1 VCO, 2 voltages
    bool RdStatusHistory();                                // 180
    bool RdMeasureStatusHistory();                         // 182
    // 184: transaction 0 asks for a curve with a gain (the holder is cleared first),
    // transaction 1 for one block.
    bool OscilloscopeFNC_FORCORVANEPC(uint8_t TransNum, uint8_t BlockNumORForcedgain);
    // 6 with P19 as the new polling address (refused beyond the revision's limit).
    bool WrPollAddrFromParams();
    // 53 for variables 1, 2 with the current length unit and 3, 4 with the current volume
    // unit; refused when the current unit is not one of the unit tables.
    bool WrTransmitterVarUnits_Level();
    bool WrTransmitterVarUnits_Distance();
    bool WrTransmitterVarUnits_Volume();
    bool WrTransmitterVarUnits_UllageVolume();
    bool RdTransmitterVarInfo_Level() { return RdTransmitterVarInfo(1); }
    bool RdTransmitterVarInfo_Distance() { return RdTransmitterVarInfo(2); }
    bool RdTransmitterVarInfo_Volume() { return RdTransmitterVarInfo(3); }
    bool RdTransmitterVarInfo_UllageVolume() { return RdTransmitterVarInfo(4); }

    // --- batches ---------------------------------------------------------------------------
    // Every Prepare... clears the batch list and appends; every AddBatchTo... appends.
    // "Selected" is an item's CheckedForDownloadUpload, tested when the list is built.
    void AddBatchTo_StartInfoBatch() override;
    void PrepareStartInfoBatch() override;
    void PrepareAllSettingRDBatch();
    void AddBatchTo_AllSettingRDBatch();
    void PrepareVMTReadBatch();
    void AddBatchTo_VMTReadBatch();
    void PrepareVMTReadOnlySelectedBatch();
    void AddBatchTo_VMTReadOnlySelectedBatch();
    void PrepareVMTWriteBatch();
    void AddBatchTo_VMTWriteBatch();
    void PrepareVMTWriteOnlySelectedBatch();
    void AddBatchTo_VMTWriteOnlySelectedBatch();
    void ClearAllVTItem();
    void AddBatchTo_VMTClearBatch();
    void PrepareParamReadBatch();
    void AddBatchTo_ParamReadBatch();
    // False, with the reason in LastBuildErrorStr and nothing appended, without a list or
    // when a selected unit mixes systems (it has no ZR560 unit code); the Prepare form then
    // leaves an empty list.
    bool PrepareParamWriteBatch();
    bool AddBatchTo_ParamWriteBatch(bool VMT_IsKell);
    void PrepareOscDataReadBatch();
    void AddBatchTo_OscDataReadBatch();
    void PrepareRdInfoOnPulsesReadBatch();
    void AddBatchTo_RdInfoOnPulsesReadBatch();
    void PrepareRdVCOCNAAndVoltagesReadBatch();
    void AddBatchTo_RdVCOCNAAndVoltagesResultsReadBatch();
    // 54 for the level and the volume variables: the length and volume units in force.
    void AddBatchTo_UnitsReadBatch();
    // The length unit and the calibration speeds (164 pair 3) the echo curve is scaled by.
    void AddBatchTo_EchoCurveScaleReadBatch();
    void AddBatchTo_RdStatusHistoryBatch();
    void AddBatchTo_RdMeasureStatusHistoryBatch();
    void PrepareSetResetPasswordBatch();
    void PrepareGetPasswordBatch();
    // Clears the list in every case; false (an empty list) when neither reset is asked for.
    bool PrepareResetSelectedParametersBatch(bool aResetCustomerParameter, bool aResetFactoryParameter);
    void PrepareNewOffsetWriteBatch();
    void PrepareNewMechSpeedWriteBatch();
    void AddBatchTo_SetHibaAram22mABatch() override;
    // False, nothing appended, when P0 with the index is not a volume unit.
    bool AddBatchTo_NewVolUnitBatch(uint8_t vunit);
    // A control step takes both codes into the list (P0, P1, P2, P80, P81) and ends the
    // batch before any command 53 unless both are units of one system; the new values are
    // confirmed by a control step after the four writes, never before.
    void AddBatchTo_ChangeVolAndDistUnitBatch(uint8_t aDistUnitCode, uint8_t aVolUnitCode,
                                              bool aAfterChangeReadAllSettings);
    // Modes 0 and 1; options 1 adds the echo curve. Any other mode leaves an empty list.
    void PrepareRecordingCMDBatch(uint32_t aRecordingMode, uint32_t aRecordingOptions) override;
    void SetAskedGain_OscilloscopeFncCORVANEPCField(uint8_t value);
    // 184 transaction 0 with the asked gain (0 to 3), or P22 when the asked gain is above 3.
    bool OscilloscopeFNC_FORCORVANEPC_Trans0();
    // 184 transaction 1 for the batch's current block.
    bool OscilloscopeFNC_FORCORVANEPC_Trans1();
    // Pulse information and settings into the echo-curve holder, which becomes valid; 1.
    uint8_t EndOscDataReadBatch();
    // P12 := 1 (22 mA failure current), ticked, then 133.
    bool WrParamP12HibaAram22mA();
    uint8_t BatchIndex() const { return FBatchIndex; }

    // --- the setting check ----------------------------------------------------------------
    // 0 when the main settings are plausible, else the code of the first rule broken (1 tank
    // height, 2 probe length, 3 dead zone, 4 detection delay, 6/7 20 mA value, 8 4 mA value).
    static uint16_t CheckParameterValues(const TParameterItems &params, const TVMTHolder *table);
    static QString GetWrongParameterValuesErrorMessagesStr(uint16_t code);
    bool CheckParameterValuesIsWrong() const;
    bool CheckParameterValuesIsWrong(uint16_t &code) const;
    bool CheckParameterValuesIsWrong(QString &message) const;
    bool CheckParameterValuesIsWrong(uint16_t &code, QString &message) const;

    // --- results --------------------------------------------------------------------------
    TDynMagnGains GetDynamicMagGainsValues() const;
    // The probe length the automatic search found (P78).
    float GetNewProbeLength() const;
    // A frame of a received oscilloscope window; false for a window not received yet or a
    // frame above 4.
    bool GetOscWindow(uint8_t WindowIndexNum, uint8_t FrameNum, std::array<uint8_t, 20> &FrameData,
                      uint8_t &LastWindowNumber) const;
    const TOsc1WindowItems &Osc1WindowData() const { return FOsc1WindowData; }
    uint8_t LastDigWindowIndex() const { return FLastDigWindowIndex; }
    const TStatusHistory &StatusHistory() const { return FStatusHistoryField; }
    const TMeasureStatusHistory &MeasureStatusHistory() const { return FMeasureStatusHistoryField; }
    TStatusHistoryType GetStatusHistoryField() const;
    TMeasureStatusHistoryType GetMeasureStatusHistoryField() const;
    static THadwareErStatus GetHardwareStatusHistory(uint8_t s);
    static TVoltageErStatus GetVoltageStatusHistory(uint8_t s);
    static TChecksumErStatus GetChecksumStatusHistory(uint8_t s);
    static TPulsesErStatus GetPulsesStatusHistory(uint8_t s);
    static TMeasureStatusType MeasureStatusOfByte(uint8_t b);

    // Raised after a command 180 / 182 answer, after OnChange.
    std::function<void(THART_QorZR560 *Sender)> OnStatusHistroyChanged;
    std::function<void(THART_QorZR560 *Sender)> OnMeasureStatusHistoryChanged;

protected:
    void AllocMeasBlock() override;
    std::unique_ptr<TBaseStatusAndErrorHolder> AllocAdditionalTransmitterStatusHolder(int aHARTRev) override;
    void DoOutgoingFrameAssembled() override;
    bool Process_RDPVOUTPUTINFO() override;
    bool Process_RDTRANSMITTERVARINFO() override;

private:
    void registerMakerHandlers();
    // batches
    bool AnySelected(std::initializer_list<int> numbers) const;
    bool AnySelectedRange(int first, int last) const;
    void ResetRDWRIndexes();
    uint8_t NextSelectedVMTItem(int from) const;
    uint8_t StartTableIndex(uint8_t skipWhenEmpty);
    uint8_t NextTableIndex();
    uint8_t StartEchoBlocks(uint8_t skipWhenEmpty);
    uint8_t NextEchoBlock();
    void ParamWritePreStep(const TZR560TargetUnits &units);
    bool ConvertUnchangedForWrite(const TZR560TargetUnits &units, bool tableGoes);
    uint8_t UnitChangeControl();
    uint8_t ConfirmUnitChange();
    void UpdateListAfterAnswer(uint16_t cmd);

    // --- building
    bool BeginMakerFrame(uint16_t cmd);
    bool EndMakerFrame();
    bool Refuse(const QString &why);
    // Marks the next n bytes put as secret; their answer bytes likewise.
    void MarkSecretRequest(int n);
    void MarkSecretAnswer(int first, int n);
    void PutServiceCode();
    void PutText(const QString &text, int n);

    // --- the list
    TParameterItems *Params() const;
    bool NeedList();
    bool PFloat(int n, float &v) const;
    bool PByte(int n, uint8_t &v);
    bool PInt(int n, qint64 &v) const;
    int PIntOr(int n, int fallback) const;
    QString PText(int n) const;
    void SetP(int n, float v);
    void SetPText(int n, const QString &text);
    void SetPLength(int n, float mm);
    void SetPUnitToLength(std::initializer_list<int> numbers);
    bool OptionalUnitFactor(float &factor) const;
    bool WrUnits(uint8_t var, bool length);

    // --- handlers, one per command (minimum data bytes checked first)
    bool Process_RdParam();              // 132
    bool Process_WrParam();              // 133
    bool Process_ParamPairs();           // 134, 135
    bool Process_Password();             // 137
    bool Process_VTPoint();              // 140, 141
    bool Process_VTPointNumber();        // 142, 143
    bool Process_DynamicMagGains();      // 148
    bool Process_InputDistance();        // 151
    bool Process_InfoOnPulses();         // 156
    bool Process_AuthorisationSpec();    // 159
    bool Process_RdIdentification();     // 160
    bool Process_WrIdentification();     // 161
    bool Process_RdNonFloatService();    // 162
    bool Process_WrNonFloatService();    // 163
    bool Process_FactoryParamPairs();    // 164, 165
    bool Process_ResetCustomerFactory(); // 171
    bool Process_ProbeLengthAutoCalc();  // 174
    bool Process_OffsetAutoCalc();       // 175
    bool Process_OscilloscopeFNC();      // 176
    bool Process_SmallLargeWindow();     // 177
    bool Process_VCOCalAndVoltage();     // 179
    bool Process_StatusHistory();        // 180
    bool Process_MeasureStatusHistory(); // 182
    bool Process_OscCorvanePC();         // 184

    bool FDeviceCalUzemModOn = false;
    TParameterHolder *FParamTable = nullptr;
    uint8_t ffUnitsCode_Hossz = 49;
    uint8_t ffUnitsCode_Terfogat = 43;
    std::array<THART_RdTransmitterVarInfoRec, 4> FTransmitterVariablesInfo{};
    uint16_t FServicePassword = kFactoryServiceCode;
    bool FServicePasswordOK = true;
    QString FCostumerPassword;
    std::unique_ptr<TVMTHolder> FVMTTable;
    bool FVMTTableEnabled = false;
    TOsc1WindowItems FOsc1WindowData;
    uint8_t FLastDigWindowIndex = 0;
    TStatusHistory FStatusHistoryField;
    TMeasureStatusHistory FMeasureStatusHistoryField;
    std::unique_ptr<IZR560EchoCurveTarget> FOscilloscopeCORVANEPCField;
    uint8_t FLastTransNum = 0;
    // The item or block an indexed batch step works on (255: none left).
    uint8_t FBatchIndex = 0;
    uint8_t FNewDistUnitCode = 0;
    uint8_t FNewVolUnitCode = 0;
    // The probe length found by the search, for a list without P78.
    float FNewProbeLength = 0;
    mutable QString FLastBuildError;
    // Secret bytes of the request being built (positions before the preambles go in
    // front) and of the finished one, with its bytes to tell it from a later request.
    THART_SecretBytes FPendingSecret;
    THART_SecretBytes FSecret;
    QByteArray FSecretFrame;
    bool FPendingNoRepeat = false;
    QByteArray FNoRepeatFrame;
};

} // namespace orvex
