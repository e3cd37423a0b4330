// SPDX-License-Identifier: GPL-3.0-or-later
// The QLM610 modem's command interface as a pure codec: request frames (binary on the USB
// link, text commands on both links), the configuration byte, answer checks and decoding,
// the error and status words. It keeps the modem's last reported configuration; the port
// (TQLM610ComPort) carries its frames and drives the exchange.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

#include "transport/com_log.h"

namespace orvex {

enum TCommandEngineFrameError {
    scfErr_None,
    scfErr_NoFrame,
    scfErr_CRC,
    scfErr_Length,
    scfErr_InvalidFrame,
    scfErr_UnknownFrameError
};
enum TCommandEngineCommError { SCmErr_OK, SCmErr_WRONGCMD, SCmErr_UNKOWNCMD, SCmErr_FRAMEERROR, SCmErr_SLAVEERROR };

enum TQLM610ModemMode { qlmMMode_HART, qlmMMode_ServiceIntf };
enum TQLM610SerIntfBaud {
    qlmServIntfBaudRate38400,
    qlmServIntfBaudRate57600,
    qlmServIntfBaudRate115200,
    qlmServIntfBaudRate230400,
    qlmServIntfBaudRate460800,
    qlmServIntfBaudRate921600
};
enum TQLM610LPRSMode {
    qlmLPRSMode_RSOnlyOff,
    qlmLPRSMode_RSOnlyOn,
    qlmLPRSMode_LoopPowerOffRSOff,
    qlmLPRSMode_LoopPowerOnRSOn
};
enum TQLM610BluetoothModulMode { qlmBTMode_Off, qlmBTMode_On };
enum TQLM610CommunicationMode { qlmCommMode_USBSerialPort, qlmCommMode_BTSerialPort };

struct TQLM610FWVersion {
    uint8_t MajorVer = 0;
    uint8_t MinorVer = 0;
};

struct TCommandEngineErrStatus {
    uint16_t Error = 0;
    uint8_t Status = 0;
};

class TQLM610CommandEngine;

// A configuration of the modem: the one it last reported (owned by the engine) or the one
// the user wants (no owner).
class TQLM610CmdEConfigSettings {
public:
    explicit TQLM610CmdEConfigSettings(TQLM610CommandEngine *owner = nullptr) : FOwnerCommandEngine(owner) {}

    TQLM610ModemMode OperatingMode() const { return FOperatingMode; }
    TQLM610SerIntfBaud ServiceInterfaceBaudSettings() const { return FSerIntfBaudSettings; }
    TQLM610LPRSMode LPRSSettings() const { return FLPRSSettings; }
    TQLM610BluetoothModulMode BluetoothModuleMode() const { return FBluetoothModulMode; }
    // A setter that changes its value marks the object changed and, outside an update
    // bracket, fires OnChanged. Only settings with an owner engine send (command 255), and
    // then only a real change (a write of the value already held sends nothing).
    void SetOperatingMode(TQLM610ModemMode v);
    void SetServiceInterfaceBaudSettings(TQLM610SerIntfBaud v);
    void SetLPRSSettings(TQLM610LPRSMode v);
    void SetBluetoothModuleMode(TQLM610BluetoothModulMode v);

    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return FUpdateCount > 0; }
    bool IsEqual(const TQLM610CmdEConfigSettings &o) const;
    // Copies the four values (inside one bracket).
    void Assign(const TQLM610CmdEConfigSettings &o);
    void Reset();

    std::function<void()> OnChanged;
    std::function<void()> OnBeginUpdate;
    std::function<void()> OnEndUpdate;

private:
    void Touch(bool changed);
    TQLM610CommandEngine *FOwnerCommandEngine;
    TQLM610ModemMode FOperatingMode = qlmMMode_HART;
    TQLM610SerIntfBaud FSerIntfBaudSettings = qlmServIntfBaudRate38400;
    TQLM610LPRSMode FLPRSSettings = qlmLPRSMode_RSOnlyOff;
    TQLM610BluetoothModulMode FBluetoothModulMode = qlmBTMode_Off;
    bool FChangedConfSettings = false;
    int FUpdateCount = 0;
};

// The Bluetooth module's name suffix and pairing PIN.
class TQLM610BTModulAdditionalSettings {
public:
    static constexpr uint16_t kFactoryPIN = 7395;

    QString BTModulAdditionalName() const { return FBluetoothModulAdditionalName; }
    void SetBTModulAdditionalName(const QString &name);
    uint16_t PINCode() const { return FBluetoothModulPINPSW; }
    void SetPINCode(uint16_t pin);
    // The name the PC's Bluetooth stack lists the module under.
    QString BTModulName() const { return QStringLiteral("QLM610-BT") + FBluetoothModulAdditionalName; }
    bool IsChanged() const { return FChangedSettings; }
    void ClearChangedState() { FChangedSettings = false; }
    bool IsEqual(const TQLM610BTModulAdditionalSettings &o) const
    {
        return FBluetoothModulAdditionalName == o.FBluetoothModulAdditionalName
            && FBluetoothModulPINPSW == o.FBluetoothModulPINPSW;
    }
    void Assign(const TQLM610BTModulAdditionalSettings &o);
    void Reset(uint16_t defaultPin = kFactoryPIN);
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();

    std::function<void()> OnChanged;

private:
    void Touch(bool changed);
    QString FBluetoothModulAdditionalName;
    uint16_t FBluetoothModulPINPSW = kFactoryPIN;
    bool FChangedSettings = false;
    bool FPendingEvent = false;
    int FUpdateCount = 0;
};

// The configuration byte of commands 3-7 and 255, and its decoding.
uint8_t EncodeConfigByte(TQLM610ModemMode mode, TQLM610SerIntfBaud baud, TQLM610BluetoothModulMode bt,
                         TQLM610LPRSMode lprs);

class TQLM610CommandEngine {
public:
    static constexpr int kMaxBTNameLength = 10;

    TQLM610CommandEngine();

    void ResetEngine();

    // Request builders; true when a frame was built (and announced through
    // OnOutFrameAssembled). False, with nothing built, while an answer is processed or
    // when the command does not exist on the current link.
    bool SendCMDResetDevice();
    bool SendCMDGetStatus();
    bool SendCMDReadFWVersion();
    bool SendCMDSetModemOperatingMode(TQLM610ModemMode mode);
    bool SendCMDSetServiceInterfaceBaud(TQLM610SerIntfBaud baud);
    bool SendCMDSetModemLPRSSettings(TQLM610LPRSMode lprs);
    bool SendCMDSetBTModulOn();
    bool SendCmdSetBTModulOff();
    bool SendCMDSwitchToBTSerialCommMode();
    bool SendCMDSwitchCommunicationMode(TQLM610CommunicationMode mode);
    bool SendCMDSetBTModuleName(const QString &name);
    bool SendCMDSetBTModulePSW(const QString &pin);
    bool SendCMDFindBTModem();
    bool SendCMDModemTurnOff();
    bool SendCMDSwitchToUsbSerialCommMode();
    bool SendCompleteConfigSettings(TQLM610ModemMode mode, TQLM610SerIntfBaud baud, TQLM610BluetoothModulMode bt,
                                    TQLM610LPRSMode lprs);
    bool SendCompleteConfigSettings(const TQLM610CmdEConfigSettings &s);
    // Dispatch by number; a negative parameter means "the current setting"; for 5, 6, 7 the
    // parameter 1 means on; for 10 a parameter above 9999 means the stored PIN.
    bool SendCmd(int cmdNum, int param0);

    // Answer processing: true when the answer was accepted by its command's rules.
    bool ExecuteProcessRecivedData(const uint8_t *data, int count);
    TCommandEngineCommError ProcessInboundFrame(const uint8_t *data, int count);
    TCommandEngineFrameError CheckInboundFrame();

    QByteArray OutgoingFrame() const { return FFrameAssmebledComplete ? FOutgoingFrame : QByteArray(); }
    int OutgoingFrameActualSize() const { return int(FOutgoingFrame.size()); }
    // The request as it may be shown in a log: the PIN of "AT+P=" masked.
    QString OutgoingFrameLogText() const;

    int CmdTransmitted() const { return FCmdTransmitted; }
    int CmdReceived() const { return FCmdReceived; }
    TCommandEngineErrStatus ErrStat() const { return FErrStat; }
    // Error code in the low 16 bits, status bits in bits 16-23.
    uint32_t ErrorAndStatus() const { return uint32_t(FErrStat.Error) | (uint32_t(FErrStat.Status) << 16); }
    TCommandEngineFrameError LastFrameError() const { return FLastFrameError; }
    TCommandEngineCommError LastCommError() const { return FLastCommError; }
    uint16_t LastReceivedCRC() const { return FLastReceivedCRC; }
    uint16_t LastCalcCRC() const { return FLastCalcCRC; }
    // The first two non-NUL characters of a text answer.
    QString AnswerText() const;

    TQLM610FWVersion FWVersion() const { return FFWVersion; }
    TQLM610CmdEConfigSettings &ConfigSettings() { return FConfigSettings; }
    const TQLM610CmdEConfigSettings &ConfigSettings() const { return FConfigSettings; }
    TQLM610BTModulAdditionalSettings &BTModulAdditionalSettings() { return FBTModulASettings; }
    bool SendCommandThroughBluetooth() const { return FSendAndGetMsgBluetooth; }
    void SetSendCommandThroughBluetooth(bool on) { FSendAndGetMsgBluetooth = on; }
    bool ProcessingProgress() const { return FProcessingProgress; }
    TQLM610CommunicationMode CommunicationMode() const { return FCommunicationMode; }
    void SetCommunicationModeState(TQLM610CommunicationMode mode);
    bool ModemTurnOffSuccesfulled() const { return FModemTurnOffSuccessed; }
    bool FindModemBTSuccessed() const { return FFindModemBTSuccessed; }
    void ClearFindModemBTSuccessedState() { FFindModemBTSuccessed = false; }
    // The factory PIN the module settings fall back to on reset (from the settings file).
    void SetDefaultPIN(uint16_t pin) { FDefaultPIN = pin; }

    std::function<void()> OnChanged;
    std::function<void(const QByteArray &frame)> OnOutFrameAssembled;
    std::function<void(const QString &className, const QString &msg, TLogClassType type)> OnLogMsgEvent;

private:
    void BeginOutFrame(int cmdNum);
    void EndOutFrame();
    bool SendConfigByte(int cmdNum, uint8_t b);
    bool SendText(int cmdNum, const char *text);
    bool IsTextRequest(int cmd) const;
    void DecodeConfigByte(uint8_t b);
    void DoLogMsg(const QString &className, const QString &msg, TLogClassType type);
    void LogProcessingResult();
    void Changed();
    TCommandEngineCommError Handle(int cmd, const QByteArray &data);

    TQLM610FWVersion FFWVersion;
    TQLM610CmdEConfigSettings FConfigSettings;
    TQLM610BTModulAdditionalSettings FBTModulASettings;
    bool FSendAndGetMsgBluetooth = false;
    bool FSendMoreTwoByteCmd = false;
    bool FProcessingProgress = false;
    TQLM610CommunicationMode FCommunicationMode = qlmCommMode_USBSerialPort;
    bool FModemTurnOffSuccessed = false;
    bool FFindModemBTSuccessed = false;
    uint16_t FDefaultPIN = TQLM610BTModulAdditionalSettings::kFactoryPIN;

    QByteArray FOutgoingFrame;
    QByteArray FInboundFrame;
    bool FFrameAssmebledComplete = false;
    bool FOutIsText = false; // the request was a text command (answer: 2 characters)
    int FCmdReceived = 0;
    int FCmdTransmitted = 0;
    uint16_t FLastReceivedCRC = 0;
    uint16_t FLastCalcCRC = 0;
    TCommandEngineErrStatus FErrStat;
    TCommandEngineFrameError FLastFrameError = scfErr_None;
    TCommandEngineCommError FLastCommError = SCmErr_OK;
};

// Texts of the dialog's status bar and of the command-line tools.
QString CommandEngineStateText(int state);
QString CommandSendErrorText(int error);
QString LPRSText(TQLM610LPRSMode m);

} // namespace orvex
