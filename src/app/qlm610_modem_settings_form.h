// SPDX-License-Identifier: GPL-3.0-or-later
// The QLM610 modem settings dialog ("Further modem settings"), with its two companions: the
// choice of the modem's Bluetooth port and the pairing PIN entry. The dialog works on a
// network's own port or on a private port for a port chosen in the Add Network dialog.
#pragma once

#include "ports/qlm610_com_port.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace orvex {

class TAppPortList;

enum TLogMsgOnType { TLogMsg_Off, TLogMsg_OnOriginal, TLogMsg_OnInnerLog };

enum TSyntaxError {
    Syntax_ErrCode_Ok,
    Syntax_ErrCode_NemEgyezik2PSW,
    Syntax_ErrCode_NemSzam,
    Syntax_ErrCode_Nem4KarMax,
    Syntax_ErrCode_UresPSW1,
    Syntax_ErrCode_UresPSW2
};

// "Set PIN code...": a PIN typed twice.
class TBTModulSetPINCodeForm : public QDialog {
    Q_OBJECT
public:
    explicit TBTModulSetPINCodeForm(QWidget *parent = nullptr);
    // The checks of "Ok", in their order; the first failure wins.
    static TSyntaxError CheckPIN(const QString &first, const QString &second);
    static QString SyntaxErrorText(TSyntaxError e);
    // The PIN as four digits with leading zeros (after OK).
    QString PINText() const;
    uint16_t PasswordNum() const { return FPasswordNum; }
    QLineEdit *FirstField() const { return FPsw1; }
    QLineEdit *SecondField() const { return FPsw2; }
    void accept() override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    QLineEdit *FPsw1;
    QLineEdit *FPsw2;
    QCheckBox *FHide;
    TSyntaxError FSyntaxErrCode = Syntax_ErrCode_Ok;
    uint16_t FPasswordNum = 0;
};

// "Selected Bluetooth Comport...": one of the offered ports.
class TQLM610SelectedBTPortForm : public QDialog {
    Q_OBJECT
public:
    // entries: shown text and port name.
    TQLM610SelectedBTPortForm(QWidget *parent, const QList<QPair<QString, QString>> &entries, const QString &preselect);
    QString SelectedComPort() const { return FSelectedComPort; }
    void accept() override;

private:
    QComboBox *FList;
    QString FSelectedComPort;
};

class TQLM610AdditionalModemSettingsForm : public QDialog {
    Q_OBJECT
public:
    explicit TQLM610AdditionalModemSettingsForm(QWidget *parent = nullptr);
    ~TQLM610AdditionalModemSettingsForm() override;

    void SetCommunicationPortList(TAppPortList *list) { FCommunicationPortList = list; }
    // A network's port (borrowed), or none.
    void SetComPortQLM610(TQLM610ComPort *port);
    TQLM610ComPort *ComPortQLM610() const { return FQLM610ComPort; }
    // Without a port: a private one on that port name.
    void SetComPortName(const QString &name);
    // Where the modem's HART link is now.
    QString ComPortName() const;
    QString GetSwitchedToUsbSerialPortName() const { return FSwitchToUsbSerialPortName; }
    // The pairing PIN the modem leaves the factory with (from the settings file).
    void SetDefaultPIN(uint16_t pin) { FDefaultPIN = pin; }

    std::function<void(const QString &className, const QString &msg, TLogClassType type)> OnLogEvent;
    // Where the port's log lines go while the dialog has it: nowhere, the port's own
    // handler, or OnLogEvent. Ctrl+Shift+Alt+F10 switches between the last two.
    TLogMsgOnType LogMsgOnMode() const { return FLogMsgOn; }
    void SetLogMsgOnMode(TLogMsgOnType mode);

    // For tests: the controls.
    QComboBox *LPRSChoice() const { return FLPRS; }
    QComboBox *ModuleChoice() const { return FModule; }
    QLabel *VersionLabel() const { return FVersion; }
    QLabel *ModeLabel() const { return FMode; }
    QLabel *ModuleStateLabel() const { return FModuleState; }
    QTabWidget *Pages() const { return FPages; }
    QCheckBox *SendImmediately() const { return FSendImmediately; }
    QPushButton *SwitchToBTButton() const { return FSwitchBT; }
    QPushButton *SwitchToUSBButton() const { return FSwitchUSB; }
    QLineEdit *NameField() const { return FName; }
    QPushButton *SetNameButton() const { return FSetName; }
    QString StatusText(int panel) const;
    // Starts the switch to the Bluetooth port given (what the choice dialog leads to).
    void SwitchToBluetooth(const QString &btPort);

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void TakePort();
    void ReleasePort();
    void Refresh();
    void StartRead();
    void StateChanged(TCommandEngineState s);
    void EngineError(TCommandSendError e);
    void CommandSuccess(int cmd);
    void ListEnd(bool ok);
    void Apply();
    void SwitchToBTClicked();
    void ChangePIN();
    void SetBusy(bool busy);
    void CloseLater(bool ok);
    void InstallLogHandler();

    TQLM610ComPort *FQLM610ComPort = nullptr;
    std::unique_ptr<TQLM610ComPort> FOwnPort;
    struct SavedHandlers {
        std::function<void(TCommandSendError)> error;
        std::function<void(TCommandEngineState)> state;
        std::function<void(int)> success;
        std::function<void(const QString &, const QString &, TLogClassType)> log;
        std::function<void(bool)> listEnd;
        std::function<void(bool, const QString &)> modeChange;
        TCommandSendSettings sendSettings = 0;
    } FSaved;
    bool FCommPortConnected = false;
    bool FQLM610ComPortIsConnectedWhenIConnect = false;
    bool FDisableEvent = false;
    TLogMsgOnType FLogMsgOn = TLogMsg_Off;
    QString FSwitchToUsbSerialPortName;
    TAppPortList *FCommunicationPortList = nullptr;
    bool FRefreshingProgress = false;
    bool FApplySettingsAndExit = false;
    bool FCancelSettingsAndExit = false;
    bool FAnySettingsChanged = false;
    bool FFirstReadSettings = false;
    bool FOrigACSActive = false;
    bool FSaveOrigEnabled = false;
    TQLM610CmdEConfigSettings FOrigAdditionalConfigSettings;
    uint16_t FDefaultPIN = TQLM610BTModulAdditionalSettings::kFactoryPIN;
    QString FStatus[4];

    QLabel *FVersion;
    QLabel *FMode;
    QLabel *FModuleState;
    QTabWidget *FPages;
    QWidget *FBTPage;
    QWidget *FSpecialPage;
    QComboBox *FLPRS;
    QComboBox *FModule;
    QLineEdit *FName;
    QPushButton *FSetName;
    QPushButton *FChangePIN;
    QPushButton *FRefresh;
    QPushButton *FReset;
    QPushButton *FSwitchBT;
    QPushButton *FSwitchUSB;
    QPushButton *FSleep;
    QCheckBox *FSendImmediately;
    QCheckBox *FRevert;
    QPushButton *FApply;
    QLabel *FStatusLabels[4];
};

} // namespace orvex
