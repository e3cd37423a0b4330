// SPDX-License-Identifier: GPL-3.0-or-later
// THART_QorGeneric: the device object of the maker's transmitters other than the ZR560.
// Beside the universal commands it speaks the maker's commands 128 to 191: device
// variables with an error/status word, the remote programming session with its BCD
// password, parameters P00 to P99 by number, the level-to-volume table as numbered pairs,
// the sensor calibration table, password change, load default and factory reset.
#pragma once

#include "hart/hart_generic.h"
#include "hart/meas_block.h"
#include "network/qor_device_support.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace orvex {

class TVMTHolder;

struct THART_QorGenericParamItem {
    float Value = 0;
    QString Dim;
    uint8_t Attrib = 0;
    bool Checked = false;
    QString Status;
    bool SpecSingleValueISASCII_STR = false;
    uint8_t DimCode = 0;
    // Value, unit and attribute came from the device's answer (131 or 132) since Init or
    // the last InvalidateParams: what the device holds, as opposed to a value set to send.
    bool Valid = false;
};

struct THART_QorGenSENSItem {
    uint8_t Index = 0;
    QString Dim;
    float UnCal = 0;
    float Output = 0;
    QString ExtraDim;
    float Extra = 0;
    QString Status;
};

struct TQOR_SENSOR_Block {
    static constexpr int Slots = 11;
    uint8_t Total = 0;
    std::array<THART_QorGenSENSItem, Slots> Items{};
};

// The measured values of such a transmitter: level, level percent, distance and
// totalisers beside the dynamic variables, and the error/status pair of the last read.
class THART_QorGenericMeasBlock : public THART_GenericMeasBlock {
public:
    THART_QorGenericMeasBlock();
    void ResetValues() override;
    void SetPV(float new_value) override;

    void SetES(const THART_ERRSTAT &es);
    void SetLEV(float v);
    void SetLEVUnitANDUnitCode(const QString &unit, uint8_t code);
    void SetLEVPercent(float v);
    void SetDIST(float v);
    void SetDISTUnitANDUnitCode(const QString &unit, uint8_t code);
    void SetTOT1(float v);
    void SetTOT2(float v);
    void SetTOTUnitANDUnitCode(const QString &unit, uint8_t code);
    void SetRelayPresentState(bool v);

    bool PV_Valid() const { return FPVValid; }
    THART_ERRSTAT ES() const { return FES; }
    float LEV() const { return FLEV; }
    QString LEVunit() const { return FLEVUnit; }
    uint8_t LEVUnitCode() const { return FLEVUnitCode; }
    float LEVpercent() const { return FLEVPercent; }
    QString LEVpercentUnit() const { return FLEVPercentUnit; }
    float DIST() const { return FDIST; }
    float TOT1() const { return FTOT1; }
    float TOT2() const { return FTOT2; }
    QString TOTunit() const { return FTOTUnit; }
    uint8_t TOTUnitCode() const { return FTOTUnitCode; }
    bool RelayPresent() const { return FRelayPresent; }
    // Status bits 0 to 2: the calculation mode.
    uint8_t ModeState() const { return uint8_t(FES.status & 0x07); }
    QString GetModeStateInStr() const override;
    QString GetShortModeStateInStr() const override;
    bool GetRelayState() const { return (FES.status & 0x80) != 0; }
    QString GetRelayStateInStr() const;
    // "Error: 3, Status: 16" (the short form is the same)
    QString GetStatusStateInStr() const override;
    QString GetShortStatusStateInStr() const override { return GetStatusStateInStr(); }

private:
    void Touch(bool changed);

    bool FPVValid = false;
    THART_ERRSTAT FES;
    float FLEV = 0;
    QString FLEVUnit;
    uint8_t FLEVUnitCode = 0;
    float FLEVPercent = 0;
    QString FLEVPercentUnit = QStringLiteral("%");
    float FDIST = 0;
    QString FDISTUnit;
    uint8_t FDISTUnitCode = 0;
    float FTOT1 = 0, FTOT2 = 0;
    QString FTOTUnit;
    uint8_t FTOTUnitCode = 0;
    bool FRelayPresent = false;
};

class THART_QorGeneric : public THART_Generic, public IQorDeviceNetworkSupport {
public:
    static constexpr uint8_t kFactoryID = 151;
    static constexpr int kParamCount = 100;
    static constexpr int kVMTTableMaxSize = 32;
    // Command 130's modes.
    enum TRemoteMode : uint8_t {
        rm_Exit = 0,
        rm_Enter = 1,
        rm_Cancel = 2,
        rm_FactCal = 85,
        rm_SensCal = 170,
    };
    using TEnterSuccessEvent = std::function<void(THART_QorGeneric *Sender, bool SuccesOk)>;

    explicit THART_QorGeneric(QObject *AOwner = nullptr);
    ~THART_QorGeneric() override;

    void Init() override;
    QString GetClassName() const override;
    QString GetCommandNameStr(uint8_t command_code) const override;
    THART_SecretBytes OutgoingSecretBytes() const override;

    // --- builders (false, nothing built, without a valid long address) ------------------
    bool RdDevVar_Vol();                         // 128
    bool RdDevVar_Flow();                        // 129
    bool EnterExit(uint16_t password, uint8_t mode); // 130
    bool EnterRemote() { return EnterExit(FPassword, rm_Enter); }
    bool ExitRemote() { return EnterExit(FPassword, rm_Exit); }
    bool CancelRemote() { return EnterExit(FPassword, rm_Cancel); }
    bool EnterFactCalMode() { return EnterExit(FPassword, rm_FactCal); }
    bool EnterSensCalMode() { return EnterExit(FPassword, rm_SensCal); }
    bool RdParam(uint8_t number);                // 131 (255: nothing built, true)
    bool WrParam(uint8_t number);                // 132 (255: nothing built, true)
    bool RdVMTPair(uint8_t item);                // 133 (255: nothing built, true)
    bool WrVMTPair(uint8_t item);                // 134 (255: nothing built, true)
    bool LdDefault(uint8_t mode);                // 135
    bool WritePassword();                        // 139
    bool RdSensCalTableItem(uint8_t item);       // 150 (255: nothing built, true)
    bool WrSensCalTableItem(uint8_t item, bool learn); // 151 (255: nothing built, true)
    bool DelSensCalTableItem(uint8_t index);     // 152
    bool ClearSensorInfo(uint8_t mode);          // 153
    bool FactoryReset(uint16_t password, uint8_t mode); // 191
    bool WrP12ErrorCurrent22mA();                // P12 := 2, command 132

    // --- batches --------------------------------------------------------------------------
    void PrepareMeasBatch() override;
    void AddBatchTo_GetDeviceStatusBatch() override;
    void AddBatchTo_StartInfoBatch() override;
    void AddBatchTo_SetHibaAram22mABatch() override;
    void PrepareParamReadBatch();
    void AddBatchTo_ParamsRDBatch();
    void PrepareParamWriteBatch();
    void AddBatchTo_ParamsWRBatch();
    void PrepareVMTReadBatch();
    void AddBatchTo_VMTRDBatch();
    void PrepareVMTWriteBatch();
    void AddBatchTo_VMTWRBatch();
    void PreparePasswordWriteBatch();
    void PrepareLoadDefaultBatch(uint8_t mode);
    void PrepareCalTableReadBatch();
    void AddBatchTo_CalTableReadBatch();
    void PrepareCalTableWriteBatch();
    void AddBatchTo_CalTableWriteBatch();
    void PrepareCalTableOneItemWriteBatch(uint8_t item, bool learn, bool firstCalibration);
    void PrepareCalTableOneItemDelBatch(uint8_t item);
    void PrepareCalTableRestoreBatch();
    void PrepareClearSensorInfoClearOnlyBatch();
    void PrepareClearSensorInfoFirstCalibBatch();
    void AddBatchTo_EnterFactCalMode();
    void AddBatchTo_EnterSensCalMode();
    void AddBatchTo_ExitRemoteMode();
    void AddBatchTo_ExitRemoteModeWithCancel();

    // --- state ----------------------------------------------------------------------------
    THART_ERRSTAT ErrStat() const { return FErrStat; }
    bool DeviceIsLocked() const { return FErrStat.status & (1u << 6); }
    bool UserPSWIsPresent() const { return DeviceIsLocked(); }
    bool DeviceIsUserLocked() const { return FErrStat.status & (1u << 8); }
    bool DeviceIsFactLocked() const { return FErrStat.status & (1u << 9); }
    bool DeviceIsCalMode() const { return FErrStat.status & (1u << 13); }
    bool DeviceIsRemoteMode() const { return FErrStat.status & (1u << 4); }
    bool DeviceIsManualMode() const { return FErrStat.status & (1u << 3); }
    bool SimulationIsActive() const { return FErrStat.status & (1u << 5); }
    bool DeviceCalibratingStatetOK() const { return !(FErrStat.error & 0x8000); }
    uint8_t GetAktRemoteModeIndex() const { return FRemoteModeIndex; }
    // 255 while no security level was received.
    uint8_t GetFactoryResetState() const { return FFactoryReset_SecurityLevel < 0 ? 255 : uint8_t(FFactoryReset_SecurityLevel); }

    // A decimal number of up to four digits: it travels as BCD. Larger values are refused.
    bool SetPassword(uint16_t v);
    uint16_t GetPassword() const { return FPassword; }
    bool SetNewPassword(uint16_t v);
    uint16_t GetNewPassword() const { return FNewPassword; }

    THART_QorGenericParamItem GetParam(int index) const;
    void SetParam(int index, float value);
    void SetParamStatus(int index, const QString &text);
    // Forgets which parameters the device answered (before a fresh read of them).
    void InvalidateParams();
    void SetParamChecked(int index, bool checked);
    void ClearParamTableChecked();
    int GetParamCheckedNum() const;
    uint8_t GetFirstCheckedParam() const;
    uint8_t GetNextCheckedParam(uint8_t last) const;
    std::array<THART_QorGenericParamItem, kParamCount> GetAllParameters() const { return FParamTable; }

    const TQOR_SENSOR_Block &SensorTable() const { return FSensorTable; }
    THART_QorGenSENSItem GetSensorCalibItem(int index) const;
    // Stores both values into the slot; false for a slot outside the table.
    bool SetSensorCalibItem(int index, float output, float uncal);
    bool SensorCalibAutoExitOn() const { return FSensorCalibAutoExitOn; }
    void SetSensorCalibAutoExitOn(bool on) { FSensorCalibAutoExitOn = on; }

    TVMTHolder &VMT_Table() { return *FVMTTable; }
    const TVMTHolder &VMT_Table() const { return *FVMTTable; }
    THART_QorGenericMeasBlock *QorMeasBlock() const;

    TEnterSuccessEvent OnEnterSuccess;

    // What the network asks of the maker's devices: the manual menu (status bit 3) locks
    // remote work; a remote mode still entered (bit 4, unless the last mode sent was the
    // factory calibration) is left with one cancel after a failed or cancelled batch.
    bool ManualMenuActive() const override { return DeviceIsManualMode(); }
    bool RemoteModeEntered() const override { return DeviceIsRemoteMode() && FRemoteModeIndex != rm_FactCal; }
    bool BuildRemoteModeCancel() override { return CancelRemote(); }
    int SelectedParameterCount() const override { return GetParamCheckedNum(); }

protected:
    void AllocMeasBlock() override;

    bool Process_RDDEVVAR_VOL();   // 128
    bool Process_RDDEVVAR_FLOW();  // 129
    bool Process_ENTEREXIT();      // 130
    bool Process_PARAM();          // 131, 132
    bool Process_RDVMTPAIR();      // 133
    bool Process_WRVMTPAIR();      // 134
    bool Process_ERRSTATONLY();    // 135, 153
    bool Process_WRITEPASSWORD();  // 139
    bool Process_RDSENSCALTABLE(); // 150
    bool Process_WRSENSCALTABLE(); // 151
    bool Process_DELSENSCALTABLE(); // 152
    bool Process_FACTORYRESET();   // 191

private:
    bool Begin(uint8_t cmd);
    bool End();
    void TakeES(int first = 0);
    void StoreDevVar(bool flow);
    bool StoreVMTItem();
    void AddIndexed(std::function<bool(uint8_t)> query, std::function<uint8_t()> next);
    void AddCalEnter();
    void AddCalExit();

    uint16_t FNewPassword = 0;
    uint16_t FPassword = 0;
    uint8_t FLDefault = 0;
    THART_ERRSTAT FErrStat;
    uint8_t FRemoteModeIndex = 0;
    uint8_t FRemoteModeIndexLast = 0;
    std::array<THART_QorGenericParamItem, kParamCount> FParamTable{};
    std::unique_ptr<TVMTHolder> FVMTTable;
    int32_t FFactoryReset_SecurityLevel = -1;
    TQOR_SENSOR_Block FSensorTable;
    bool FSensorCalibAutoExitOn = false;
    uint8_t FPendingSensItem = 0; // the item a command 150 or 151 asked for
    uint8_t FBatchIndex = 255;    // the item an indexed batch step works on; 255 ends it
};

} // namespace orvex
