// SPDX-License-Identifier: GPL-3.0-or-later
// TQLM610ComPort: the serial port of a network, with the QLM610 modem's command exchange
// on the same line. Toward its owner (the HART transport) it is a plain SerialLine over
// an inner port; between HART exchanges it talks to the modem: one request at a time with
// the modem's own line settings, DTR framing, answer and gap timers, retries, command
// lists, the Bluetooth module search and the move of the HART link between the modem's
// USB port and its Bluetooth port. Everything runs on the given clock (tests use a manual
// one); a port without modem lines (a pseudo-terminal) is no fault.
#pragma once

#include "ports/qlm610_engine.h"
#include "transport/serial_line.h"

#include <QList>
#include <functional>
#include <memory>
#include <vector>

namespace orvex {

class EngineClock;
class EngineTimer;

enum TCommandEngineState {
    cmest_Idle,
    cmest_Tx,
    cmest_Wait,
    cmest_Rx,
    cmest_Ready,
    cmest_TimeOut,
    cmest_Failed,
    cmest_IdleNextCmd,
    cmset_WaitBTFound,
    cmest_WaitSwitchToBTSerialCommMode
};

enum TCommandSendError {
    csErr_NoErrorCmdSuccessfull,
    csErr_DevicePortNotOpen,
    csErr_DeviceBusy,
    csErr_NoAnswerTimeOut,
    csErr_UnknowCommand,
    csErr_CommandLengthError,
    csErr_CommandChecksumError,
    csErr_IllegalCommandError,
    csErr_IllegalBaudError,
    csErr_NoDataFrameToSend,
    csErr_SendDataNotSuccessfull,
    csErr_FrameError,
    csErr_CommandSlaveError,
    csErr_NotCompatibleDevice,
    csErr_DevAnsweredErrorSeeErrorCode,
    csErr_ThisCmdNotImplementedThisCommMode,
    csErr_UnknownError,
    csErr_ImTryOpenPortButErrorAtOpen
};

enum TCommandSendSetting : unsigned {
    CmdSendSet_SendImmediately = 1u << 0,
    CmdSendSet_SendSettingsAfterOpen = 1u << 1,
    CmdSendSet_OpenPortAutoIfNotOpen = 1u << 2,
    CmdSendSet_ClosePortAutoAfterSendFinish = 1u << 3,
    CmdSendSet_BTClosePortAutoAfterSendFinish = 1u << 4,
    CmdSendSet_ReadFWVerAndStatusAfterOpen = 1u << 5,
};
using TCommandSendSettings = unsigned;

enum TTempQLMPortState {
    TQLMst_Idle,
    TQLMst_Wait,
    TQLMst_Rx,
    TQLMst_Ready,
    TQLMst_TimeOut,
    TQLMst_Failed,
    TQLMst_FreePortAndIdle
};

// Line settings of a command exchange on one link.
struct TCommandEComportSettings {
    QString Port;
    int BaudRate = 38400;
    int DataBits = 8;
    SerialParity Parity = SerialParity::None;
    int StopBits = 1;
    // Keep the owner's (HART) settings for commands instead of these.
    bool UseUserComportSettings = false;
};

class TQLM610ComPort final : public SerialLine {
public:
    // Makes the port of the temporary second link (the modem's other side).
    using LineFactory = std::function<std::unique_ptr<SerialLine>()>;

    // inner: the real port (a Qt serial port when none); clock: the program's timers when
    // none; makeLine: ports for the temporary link (Qt serial ports when none).
    explicit TQLM610ComPort(std::unique_ptr<SerialLine> inner = nullptr, EngineClock *clock = nullptr,
                            LineFactory makeLine = {});
    ~TQLM610ComPort() override;

    // ---- SerialLine toward the owner ----
    bool open() override;
    void close() override;
    bool isOpen() const override;
    QString lastOpenError() const override;
    bool applyLineSettings() override;
    bool setDtr(bool high) override;
    bool setRts(bool high) override;
    bool clearBuffers() override;
    bool clearInput() override;
    int write(const uint8_t *data, int count) override;
    int read(uint8_t *data, int count) override;
    int bytesAvailable() const override;
    bool holdNotices() override;
    void releaseNotices() override;

    // Where the HART link is now: the Bluetooth port after a switch to it, else the port
    // the owner named. An open always goes there.
    QString LinkPortName() const;
    // Another port chosen by the owner: the link goes there, not to an earlier Bluetooth port.
    void setPortName(const QString &name) override;

    // ---- modem ----
    TQLM610CommandEngine &CommandEngine() { return FCommandEngine; }
    TCommandEngineState CommandEngineState() const { return FCommandEngineState; }
    TCommandSendError LastCommandSendError() const { return FLastCommandSendErrorState; }
    bool IsBusy() const;
    TCommandSendSettings CommandSendSettings() const { return FCommandSendSettings; }
    void SetCommandSendSettings(TCommandSendSettings s) { FCommandSendSettings = s; }
    TCommandEComportSettings &CommandEngineComPortSettings() { return FCommandEngineComPortSettings; }
    TCommandEComportSettings &CommandEngineBTComPortSettings() { return FCommandEngineBTComPortSettings; }
    // The configuration the user wants; with CmdSendSet_SendImmediately a change goes out at once.
    TQLM610CmdEConfigSettings &AdditionalConfigSettings();
    TQLM610BTModulAdditionalSettings &BTModulAdditionalConfigSettings()
    {
        return FCommandEngine.BTModulAdditionalSettings();
    }

    int CommandGapTime() const { return FGapTime; }
    void SetCommandGapTime(int ms) { FGapTime = ms > 0 ? ms : FGapTime; }
    int CommandTimeoutTime() const { return FTimeOutTime; }
    void SetCommandTimeoutTime(int ms) { FTimeOutTime = ms > 0 ? ms : FTimeOutTime; }
    int CommandMaxRetryCount() const { return FMaxRetryCount; }
    void SetCommandMaxRetryCount(int n)
    {
        if (n >= 0 && n <= 10)
            FMaxRetryCount = n;
    }
    bool DTRChangeDisabled() const { return dtrChangeDisabled(); }
    void SetDTRChangeDisabled(bool on) { setDtrChangeDisabled(on); }

    int DevSubTypeID() const { return FDevSubTypeID; }
    // 2000 is a QLM610's Bluetooth port: the engine then talks over Bluetooth.
    void SetDevSubTypeID(int id);
    TQLM610CommunicationMode GetCommunicationMode() const { return FCommandEngine.CommunicationMode(); }
    bool SendCommandThroughBluetooth() const;

    // Operations; each reports through OnCommandEngineError when refused or failed.
    TCommandSendError SendCmd(int cmdNum, int param0);
    TCommandSendError SendResetCmdToModem();
    TCommandSendError SendReadFwVersionCmdToModem();
    TCommandSendError SendReadStatusCmdToModem();
    TCommandSendError SendReadFwVerAndStatusCmdToModem();
    TCommandSendError SendAllAdditionalConfigSettingsToModem();
    TCommandSendError SendAllSettingsWithBTMASettingsToModem();
    void SendRSOnCmdToModem();
    void SendLPAndRSOnCmdToModem();
    void SendLPOffCmdToModem();
    void SendRSOffCmdToModem();
    void SendLPAndRSOffCmdToModem();
    void SendBTModulOnCmdToModem();
    void SendBTModulOffCmdToModem();
    TCommandSendError SendBTModulSetAdditionalNameCmdToModem(const QString &name);
    TCommandSendError SendBTModuleSetPSWCmdToModem(const QString &pin);
    TCommandSendError SendTurnOffCmdToModem();
    TCommandSendError SendSwitchToBTSerialCommModeWithBTPortPTest(const QString &btPortName);
    TCommandSendError SendSwitchToUsbSerialCommMode();
    bool SendFindBTModulCmdToModem(const QString &btPortName);

    bool IsBluetoothModulPresent() const;
    bool IsShouldBeBluetoothModule() const;
    bool IsServiceProgIntfImplemented() const;
    QString FWVersion() const;
    uint32_t ErrorAndStatus() const { return FCommandEngine.ErrorAndStatus(); }
    QString BluetoothModuleName() const;
    bool GetModeBTFindSuccessfull() const { return FCommandEngine.FindModemBTSuccessed(); }

    // DTR blinking: count half-period pairs (negative: endless, 0: stop).
    void FlashingDTR(int count, int delayMs);
    void FlashingDTR(const QString &portName, int count, int delayMs);
    void FlashingDTROn(int delayMs) { FlashingDTR(-1, delayMs); }
    void FlashingDTROff() { FlashingDTR(0, 0); }
    bool FlashingDTREnabled() const { return FFlashingEnabled; }

    std::function<void(TCommandSendError)> OnCommandEngineError;
    std::function<void(TCommandEngineState)> OnCommandEngineStateChanged;
    std::function<void(int cmdNum)> OnCommandSuccessfull;
    std::function<void()> OnModemTurnedOffSuccessfull;
    std::function<void(bool found, const QString &portName)> OnFindBTModemEnd;
    std::function<void(bool success, const QString &portName)> OnSerialCommModeChange;
    std::function<void(const QString &className, const QString &msg, TLogClassType type)> OnLogMsg;
    std::function<void(int count)> OnCommandListStartProcess;
    std::function<void(int position)> OnCommandListProcessing;
    std::function<void(bool success)> OnCommandListProcessEnd;

private:
    struct CmdItem {
        enum Kind { Command, Step, Control, End } kind = Command;
        int cmd = 0;
        int param = -1;
        bool endItem = false;          // runs also when the list ends early
        std::function<bool()> step;    // true: the step runs and resumes the list itself
        std::function<int()> control;  // 0 next, 1 skip one, other: stop
        std::function<void()> end;
    };

    static CmdItem Cmd(int cmd, int param = -1);
    static CmdItem Item(CmdItem::Kind kind);
    void Log(const QString &cls, const QString &msg, TLogClassType type = LogClass_AutoByClassName);
    void SetState(TCommandEngineState s);
    void Report(TCommandSendError e);
    void FrameAssembled(const QByteArray &frame);
    void Transmit(bool retry);
    void DtrStep();
    void TimerElapsed();
    void AnswerEnded();
    void NoAnswer();
    void InnerRx(int count);
    void InnerError(const QString &msg, int code, const QString &sys);
    void EndExchange(bool closeIfOpened);
    void ApplyCommandPortSettings();
    void RestoreUserPortSettings();
    void ApplyUserSettingsToInner(bool withName);
    bool OpenInner();
    int AnswerTimeout(int cmd) const;

    bool StartList(QList<CmdItem> items);
    void RunNext();
    void NextAfterAnswer();
    void FinishCommandList();
    void ListDone();
    TCommandSendError Busy();
    bool StartFrame(const std::function<bool()> &build);
    bool DesiredDiffersFromModem() const;
    bool OpenTempLine(const QString &port);
    void SetDesiredAndSend(const std::function<void(TQLM610CmdEConfigSettings &)> &change);
    void DesiredChanged();

    // Bluetooth search and link switch.
    bool FindStep();
    void TempRx(int count);
    void WaitBTFoundElapsed();
    void ReleaseTempPort();
    bool ProofStep(const QString &btPort);
    bool SwitchStep(const QString &btPort);
    void BackToUsb();
    void FlashTick();

    std::unique_ptr<SerialLine> FInner;
    EngineClock *FClock;
    LineFactory FMakeLine;
    TQLM610CommandEngine FCommandEngine;
    std::unique_ptr<EngineTimer> FCommandTimeOutTimer;
    std::unique_ptr<EngineTimer> FDTRTimer;
    std::unique_ptr<EngineTimer> FFlashingTimer;
    bool FCommandModeActiveProgress = false;
    TCommandEngineState FCommandEngineState = cmest_Idle;
    TCommandEComportSettings FCommandEngineComPortSettings;
    TCommandEComportSettings FCommandEngineBTComPortSettings;
    TCommandSendError FLastCommandSendErrorState = csErr_NoErrorCmdSuccessfull;
    int FDevSubTypeID = -1; // -1: not known from the port list
    TCommandSendSettings FCommandSendSettings = 0;
    bool FImOpenedThePort = false;
    int FGapTime = 220;
    int FTimeOutTime = 220;
    int FMaxRetryCount = 3;
    int FRetryCount = 0;
    QByteArray FCmdRxBuffer;
    QByteArray FCmdTxBuffer;
    bool FInTransaction = false;
    int FDtrPhase = 0;
    bool FActiveSavedOldComPortSettings = false;
    TQLM610CmdEConfigSettings FAdditionalConfigSettings;
    bool FChangedEvent = false; // the running answer made the engine report a change
    bool FSyncingDesired = false;
    bool FConfigKnown = false; // the modem has reported its configuration
    TCommandSendError FStartError = csErr_NoErrorCmdSuccessfull;

    QList<CmdItem> FSimpleCmdItemsList;
    bool FSimpleCmdListProcessing = false;
    int FSimpleCmdCmdIndex = -1;
    bool FListFailed = false;

    // Temporary second link.
    std::unique_ptr<SerialLine> FTempLine;          // Bluetooth side during a search or a proof
    std::unique_ptr<TQLM610ComPort> FTempPort;      // USB side during a switch
    // Temporary ports done with, freed from the event loop (one may still be inside its own
    // handler when it is let go) or with this port, whichever comes first.
    std::vector<std::unique_ptr<TQLM610ComPort>> FRetiredTempPorts;
    TTempQLMPortState FTempQLMPortState = TQLMst_Idle;
    QByteArray FTempQLMPortRxBuffer;
    int FTempQLMPortMinNeedRxCount = 2;
    bool FTempQLMFindBTPortProgressing = false;
    int FTempQLMMaxRetryCount = 2;
    int FTempQLMRetryCount = 0;
    bool FTempQLMBeforeBTOnState = false;
    QString FFindBTPortName;
    bool FProofRunning = false;
    QString FTempUsbSerPortName;
    bool FTempQLMBOpenedPort = false;
    QString FBTPortNameAtSwitchToBTSerialCommMode;
    QString FLinkBTPortName; // the Bluetooth port the HART link is on (link Bluetooth only)

    // DTR blinking.
    int FFlashingCount = -1;
    bool FFlashingStateOn = false;
    bool FFlashingEnabled = false;
    int FFlashingDelay = 500;
    bool FFlashingImOpenThePort = false;

    std::shared_ptr<bool> FAlive;
};

// The line of a network on the named port: a HART-IP line for a gateway's address, else a
// QLM610 port (subTypeID from the port list; 2000 is a QLM610's Bluetooth port). Any plain
// serial port or modem works through it; the modem commands are used only when asked.
std::unique_ptr<SerialLine> MakeModemLineForPort(const QString &name, int subTypeID = -1);

} // namespace orvex
