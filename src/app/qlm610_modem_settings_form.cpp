// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qlm610_modem_settings_form.h"

#include "app/message_dlg.h"
#include "ports/port_list.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace orvex {

// ---- PIN entry --------------------------------------------------------------------------

TBTModulSetPINCodeForm::TBTModulSetPINCodeForm(QWidget *parent) : QDialog(parent)
{
    // Two password fields that must match; accept() below validates them before the dialog closes.
    setWindowTitle(QStringLiteral("Set PIN code..."));
    auto *form = new QFormLayout;
    FPsw1 = new QLineEdit;
    FPsw2 = new QLineEdit;
    FPsw1->setEchoMode(QLineEdit::Password);
    FPsw2->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Password:"), FPsw1);
    form->addRow(QStringLiteral("Password retry:"), FPsw2);
    FHide = new QCheckBox(QStringLiteral("Hide password"));
    FHide->setChecked(true);
    connect(FHide, &QCheckBox::toggled, this, [this](bool on) {
        FPsw1->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
        FPsw2->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
    });
    auto *buttons = new QDialogButtonBox;
    QPushButton *ok = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Return in the first field moves to the second only once it has text, and Return in the
    // second runs the validating accept().
    connect(FPsw1, &QLineEdit::returnPressed, this, [this] {
        if (!FPsw1->text().isEmpty())
            FPsw2->setFocus();
    });
    connect(FPsw2, &QLineEdit::returnPressed, this, [this] {
        if (!FPsw2->text().isEmpty())
            accept();
    });
    auto *v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(FHide);
    v->addWidget(buttons);
}

TSyntaxError TBTModulSetPINCodeForm::CheckPIN(const QString &first, const QString &second)
{
    // Checks run in a fixed order and the first failure wins: an empty first field, an empty
    // second field, a mismatch, more than 4 characters, then a non-digit. "12"/"13" gives a
    // mismatch, "12345" twice gives the length error, and "12a" twice gives the digit error.
    if (first.isEmpty())
        return Syntax_ErrCode_UresPSW1;
    if (second.isEmpty())
        return Syntax_ErrCode_UresPSW2;
    if (first != second)
        return Syntax_ErrCode_NemEgyezik2PSW;
    if (first.size() > 4)
        return Syntax_ErrCode_Nem4KarMax;
    for (QChar c : first) {
        // Only ASCII '0' to '9' pass, so the accepted text is 1 to 4 decimal digits.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Syntax_ErrCode_NemSzam;
    }
    return Syntax_ErrCode_Ok;
}

QString TBTModulSetPINCodeForm::SyntaxErrorText(TSyntaxError e)
{
    switch (e) {
    // Both empty-field codes share one message; Syntax_ErrCode_Ok and any other code give an empty
    // string.
    case Syntax_ErrCode_UresPSW1:
    case Syntax_ErrCode_UresPSW2:
        return QStringLiteral("Wrong password input!\r\nThe input field can not be empty!");
    case Syntax_ErrCode_NemEgyezik2PSW:
        return QStringLiteral("Wrong password input!\r\nThe two passwords do not match!");
    case Syntax_ErrCode_Nem4KarMax:
        return QStringLiteral("Wrong password input!\r\nThe password length is max 4!");
    case Syntax_ErrCode_NemSzam:
        return QStringLiteral("Wrong password input!\r\nThe password can only: be a number between 0000-9999!");
    default:
        return QString();
    }
}

QString TBTModulSetPINCodeForm::PINText() const
{
    // Zero-padded to four places, so an input of "0042" is stored as 42 and sent again as "0042".
    return QString::number(FPasswordNum).rightJustified(4, QLatin1Char('0'));
}

void TBTModulSetPINCodeForm::showEvent(QShowEvent *e)
{
    // Each showing starts with empty fields, so an earlier entry never stays in the dialog.
    FPsw1->clear();
    FPsw2->clear();
    FPsw1->setFocus();
    QDialog::showEvent(e);
}

void TBTModulSetPINCodeForm::accept()
{
    FSyntaxErrCode = CheckPIN(FPsw1->text(), FPsw2->text());
    if (FSyntaxErrCode != Syntax_ErrCode_Ok) {
        TMessageDlg::Show(this, TMessageDlg::Warning, SyntaxErrorText(FSyntaxErrCode));
        (FSyntaxErrCode == Syntax_ErrCode_UresPSW2 ? FPsw2 : FPsw1)->setFocus();
        return;
    }
    // CheckPIN has already limited the text to at most four digits, so the value is 0 to 9999 and
    // fits in uint16_t.
    FPasswordNum = uint16_t(FPsw1->text().toInt());
    QDialog::accept();
}

// ---- Bluetooth port choice --------------------------------------------------------------

TQLM610SelectedBTPortForm::TQLM610SelectedBTPortForm(QWidget *parent, const QList<QPair<QString, QString>> &entries,
                                                     const QString &preselect)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Selected Bluetooth Comport..."));
    auto *v = new QVBoxLayout(this);
    auto *msg = new QLabel(
        QStringLiteral("Please select from the list of Bluetooth communications port which they subsequently want to use!"));
    msg->setWordWrap(true);
    v->addWidget(msg);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Selected Comport:")));
    FList = new QComboBox;
    // Each entry is a pair of display text and port name: the port name is the item's data, and
    // the display text also serves as its tooltip.
    for (const auto &e : entries) {
        FList->addItem(e.first, e.second);
        FList->setItemData(FList->count() - 1, e.first, Qt::ToolTipRole);
    }
    const int pre = FList->findData(preselect);
    // A single entry is always preselected. Otherwise the match is found by port name, and when
    // there is none the index is -1, with nothing selected.
    FList->setCurrentIndex(entries.size() == 1 ? 0 : pre);
    row->addWidget(FList, 1);
    v->addLayout(row);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
}

void TQLM610SelectedBTPortForm::accept()
{
    // With nothing selected, the dialog stays open with a warning.
    if (FList->currentIndex() < 0) {
        TMessageDlg::Show(this, TMessageDlg::Warning, QStringLiteral("Please select Comport!"));
        FList->setFocus();
        return;
    }
    // The port name from the item data is stored, not the display text.
    FSelectedComPort = FList->currentData().toString();
    QDialog::accept();
}

// ---- modem settings dialog --------------------------------------------------------------

TQLM610AdditionalModemSettingsForm::TQLM610AdditionalModemSettingsForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Modem additional settings..."));
    auto *v = new QVBoxLayout(this);

    auto *info = new QGroupBox(QStringLiteral("Info"));
    auto *infoForm = new QFormLayout(info);
    FVersion = new QLabel(QStringLiteral("-"));
    FMode = new QLabel;
    FModuleState = new QLabel;
    FModuleState->setToolTip(QStringLiteral("Bluetooth modul state"));
    infoForm->addRow(QStringLiteral("Version:"), FVersion);
    infoForm->addRow(QStringLiteral("Serial communication mode:"), FMode);
    infoForm->addRow(FModuleState);
    v->addWidget(info);

    FPages = new QTabWidget;
    auto *modemPage = new QWidget;
    auto *mf = new QFormLayout(modemPage);
    FLPRS = new QComboBox;
    // The item data 0, 3 and 1 are the codes that the LPRS handler, Refresh and Apply map to and
    // from the LPRS modes.
    FLPRS->addItem(QStringLiteral("Loop Power & RS Off"), 0);
    FLPRS->addItem(QStringLiteral("Loop Power & RS On"), 3);
    FLPRS->addItem(QStringLiteral("Only RS On"), 1);
    mf->addRow(QStringLiteral("Loop power && RS settings:"), FLPRS);
    FRefresh = new QPushButton(QStringLiteral("Refresh"));
    FRefresh->setToolTip(QStringLiteral("Read Modem version, status and settings info"));
    FReset = new QPushButton(QStringLiteral("Reset settings"));
    FReset->setToolTip(QStringLiteral("Reset modem settings to default (Send reset command)"));
    auto *mb = new QHBoxLayout;
    mb->addWidget(FRefresh);
    mb->addWidget(FReset);
    mf->addRow(mb);
    FPages->addTab(modemPage, QStringLiteral("Modem settings"));

    FBTPage = new QWidget;
    auto *bf = new QFormLayout(FBTPage);
    FModule = new QComboBox;
    FModule->addItem(QStringLiteral("BT Module Off"), 0);
    FModule->addItem(QStringLiteral("BT Module On"), 1);
    bf->addRow(QStringLiteral("Bluetooth module state:"), FModule);
    FName = new QLineEdit;
    // The name field is limited to the length the command engine allows.
    FName->setMaxLength(TQLM610CommandEngine::kMaxBTNameLength);
    FSetName = new QPushButton(QStringLiteral("Set Name"));
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(FName, 1);
    nameRow->addWidget(FSetName);
    bf->addRow(QStringLiteral("Bluetooth additional name:"), nameRow);
    FChangePIN = new QPushButton(QStringLiteral("Change PIN code"));
    // The hint tells where the PIN comes from, never the PIN itself.
    FChangePIN->setToolTip(QStringLiteral("Change the pairing PIN code of the Bluetooth module (the modem leaves the "
                                          "factory with the PIN of the program settings)"));
    bf->addRow(QStringLiteral("Bluetooth pairing PIN code:"), FChangePIN);
    FPages->addTab(FBTPage, QStringLiteral("Bluetooth module settings"));

    FSpecialPage = new QWidget;
    auto *sv = new QVBoxLayout(FSpecialPage);
    FSwitchBT = new QPushButton(QStringLiteral("Switch to BT-serial mode"));
    FSwitchBT->setToolTip(QStringLiteral("Switch to Bluetooth-serial mode"));
    FSwitchUSB = new QPushButton(QStringLiteral("Switch to USB-serial mode"));
    FSwitchUSB->setToolTip(QStringLiteral("Switch to USB-serial mode"));
    FSleep = new QPushButton(QStringLiteral("Switch to sleep mode"));
    FSleep->setToolTip(QStringLiteral("Switch the modem in standby mode"));
    sv->addWidget(FSwitchBT);
    sv->addWidget(FSwitchUSB);
    sv->addWidget(FSleep);
    sv->addStretch();
    FPages->addTab(FSpecialPage, QStringLiteral("Special commands"));
    v->addWidget(FPages);

    FSendImmediately = new QCheckBox(QStringLiteral("Send settings immediately"));
    FSendImmediately->setToolTip(QStringLiteral("If the settings are changed automatically sends them..."));
    FRevert = new QCheckBox(QStringLiteral("Revert to original settings"));
    FRevert->setToolTip(QStringLiteral("When checked, \"Cancel\" (or Esc) restores the original settings of the modem"));
    v->addWidget(FSendImmediately);
    v->addWidget(FRevert);
    auto *buttons = new QDialogButtonBox;
    QPushButton *ok = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    FApply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::ApplyRole);
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The Cancel button clears the changed flag first, so reject() skips the unsaved-changes
    // question; Esc calls reject() directly and can still ask.
    connect(cancel, &QPushButton::clicked, this, [this] {
        FAnySettingsChanged = false;
        reject();
    });
    connect(FApply, &QPushButton::clicked, this, [this] { Apply(); });
    v->addWidget(buttons);
    auto *status = new QHBoxLayout;
    for (QLabel *&l : FStatusLabels) {
        l = new QLabel;
        l->setFrameShape(QFrame::StyledPanel);
        status->addWidget(l, 1);
    }
    v->addLayout(status);

    connect(FLPRS, &QComboBox::currentIndexChanged, this, [this] {
        // FDisableEvent is set while Refresh and ListEnd fill the controls, so only user choices
        // mark the settings as changed and reach the port's desired configuration.
        if (FDisableEvent || !FQLM610ComPort)
            return;
        FAnySettingsChanged = true;
        const int val = FLPRS->currentData().toInt();
        FQLM610ComPort->AdditionalConfigSettings().SetLPRSSettings(val == 3   ? qlmLPRSMode_LoopPowerOnRSOn
                                                                   : val == 1 ? qlmLPRSMode_RSOnlyOn
                                                                              : qlmLPRSMode_LoopPowerOffRSOff);
    });
    connect(FModule, &QComboBox::currentIndexChanged, this, [this] {
        if (FDisableEvent || !FQLM610ComPort)
            return;
        FAnySettingsChanged = true;
        FQLM610ComPort->AdditionalConfigSettings().SetBluetoothModuleMode(FModule->currentData().toInt() == 1
                                                                              ? qlmBTMode_On
                                                                              : qlmBTMode_Off);
    });
    // textEdited fires only for user edits, so the clear() in Refresh does not mark a change.
    connect(FName, &QLineEdit::textEdited, this, [this] { FAnySettingsChanged = true; });
    connect(FName, &QLineEdit::returnPressed, FSetName, &QPushButton::click);
    connect(FSetName, &QPushButton::clicked, this, [this] {
        if (FQLM610ComPort)
            FQLM610ComPort->SendBTModulSetAdditionalNameCmdToModem(FName->text());
    });
    connect(FChangePIN, &QPushButton::clicked, this, [this] { ChangePIN(); });
    connect(FReset, &QPushButton::clicked, this, [this] {
        if (FQLM610ComPort)
            FQLM610ComPort->SendResetCmdToModem();
    });
    connect(FRefresh, &QPushButton::clicked, this, [this] { StartRead(); });
    // Only the send-immediately bit of the port's settings is flipped. Refresh then re-reads it,
    // which also updates whether Apply is enabled.
    connect(FSendImmediately, &QCheckBox::toggled, this, [this](bool on) {
        if (FDisableEvent || !FQLM610ComPort)
            return;
        TCommandSendSettings s = FQLM610ComPort->CommandSendSettings();
        FQLM610ComPort->SetCommandSendSettings(on ? (s | CmdSendSet_SendImmediately) : (s & ~CmdSendSet_SendImmediately));
        Refresh();
    });
    // Ctrl+Shift+Alt+F10 goes from OnInnerLog or Off to OnOriginal, and from OnOriginal to
    // OnInnerLog; the message is the same either way.
    auto *logKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_F10), this);
    connect(logKey, &QShortcut::activated, this, [this] {
        SetLogMsgOnMode(FLogMsgOn == TLogMsg_OnOriginal ? TLogMsg_OnInnerLog : TLogMsg_OnOriginal);
        TMessageDlg::Show(this, TMessageDlg::Information, QStringLiteral("Ok - Communication log Enabled"));
    });
    // FSaveOrigEnabled is read when the first read ends, to take the snapshot, and in reject(), to
    // offer the restore.
    connect(FRevert, &QCheckBox::toggled, this, [this](bool on) { FSaveOrigEnabled = on; });
    connect(FSwitchBT, &QPushButton::clicked, this, [this] { SwitchToBTClicked(); });
    connect(FSwitchUSB, &QPushButton::clicked, this, [this] {
        if (FQLM610ComPort)
            FQLM610ComPort->SendSwitchToUsbSerialCommMode();
    });
    connect(FSleep, &QPushButton::clicked, this, [this] {
        // The question is asynchronous; the port is checked again when the answer comes, since it
        // may have been released by then.
        TMessageDlg::Ask(this, TMessageDlg::Confirmation,
                         QStringLiteral("Attention!\r\nAre you sure that the modem switches to standby mode? \r\nIf the "
                                        "modem switches to standby (sleep) mode it is referred to as the modem only to "
                                        "wake up pressing the buttons found on the side or by reconnecting!"),
                         TMessageDlg::Yes | TMessageDlg::No, [this](int answer) {
                             if (answer == TMessageDlg::Yes && FQLM610ComPort)
                                 FQLM610ComPort->SendTurnOffCmdToModem();
                         });
    });
    // Without a port yet, this shows "-" and the USB-serial text and disables the port buttons.
    Refresh();
}

TQLM610AdditionalModemSettingsForm::~TQLM610AdditionalModemSettingsForm()
{
    // Gives the port back its saved handlers and send settings before the dialog goes away.
    ReleasePort();
}

QString TQLM610AdditionalModemSettingsForm::StatusText(int panel) const
{
    // Panels 0 to 3 only; any other index gives an empty string.
    return panel >= 0 && panel < 4 ? FStatusLabels[panel]->text() : QString();
}

QString TQLM610AdditionalModemSettingsForm::ComPortName() const
{
    return FQLM610ComPort ? FQLM610ComPort->LinkPortName() : QString();
}

void TQLM610AdditionalModemSettingsForm::SetComPortQLM610(TQLM610ComPort *port)
{
    // A different port first gets its predecessor released and any owned port freed, in that
    // order, so that handlers go back before the owned port is destroyed.
    if (port != FQLM610ComPort) {
        ReleasePort();
        FOwnPort.reset();
        FQLM610ComPort = port;
    }
    // TakePort does nothing when the port is already held, so passing the same port again only
    // refreshes.
    TakePort();
    Refresh();
}

void TQLM610AdditionalModemSettingsForm::SetComPortName(const QString &name)
{
    // An empty name, or the name the current port already has, changes nothing.
    if (name.isEmpty() || (FQLM610ComPort && FQLM610ComPort->LinkPortName() == name))
        return;
    // A new owned port replaces an owned one or fills an empty slot; a port supplied through
    // SetComPortQLM610 is renamed in place instead.
    if (!FQLM610ComPort || FQLM610ComPort == FOwnPort.get()) {
        ReleasePort();
        FOwnPort = std::make_unique<TQLM610ComPort>();
        // The owned port starts with immediate sending on, which TakePort then adds automatic
        // opening to.
        FOwnPort->SetCommandSendSettings(CmdSendSet_SendImmediately);
        FQLM610ComPort = FOwnPort.get();
    }
    if (FCommunicationPortList) {
        const int sub = FCommunicationPortList->GetSubTypeIDByComportName(name);
        // Any sub-type other than -2 is applied, -1 included; TakePort below applies only values
        // of 0 and up.
        if (sub != -2)
            FQLM610ComPort->SetDevSubTypeID(sub);
    }
    FQLM610ComPort->setPortName(name);
    FQLM610ComPort->CommandEngine().SetDefaultPIN(FDefaultPIN);
    TakePort();
    Refresh();
}

void TQLM610AdditionalModemSettingsForm::TakePort()
{
    TQLM610ComPort *p = FQLM610ComPort;
    if (!p || FCommPortConnected)
        return;
    if (FCommunicationPortList && p != FOwnPort.get()) {
        const int sub = FCommunicationPortList->GetSubTypeIDByComportName(p->portName());
        if (sub != -2 && sub >= 0)
            p->SetDevSubTypeID(sub);
    }
    // The port's own handlers and send settings are kept in FSaved so that ReleasePort can put
    // them back exactly.
    FSaved = {p->OnCommandEngineError, p->OnCommandEngineStateChanged, p->OnCommandSuccessfull, p->OnLogMsg,
              p->OnCommandListProcessEnd, p->OnSerialCommModeChange, p->CommandSendSettings()};
    p->OnCommandEngineError = [this](TCommandSendError e) { EngineError(e); };
    p->OnCommandEngineStateChanged = [this](TCommandEngineState s) { StateChanged(s); };
    p->OnCommandSuccessfull = [this](int c) { CommandSuccess(c); };
    p->OnCommandListProcessEnd = [this](bool ok) { ListEnd(ok); };
    // While the dialog holds the port, its communication-mode change handler is switched off.
    p->OnSerialCommModeChange = nullptr;
    InstallLogHandler();
    p->SetCommandSendSettings(p->CommandSendSettings() | CmdSendSet_OpenPortAutoIfNotOpen);
    // Remembers whether the port was already open, so that ReleasePort closes only a port opened
    // through the dialog.
    FQLM610ComPortIsConnectedWhenIConnect = p->isOpen();
    FCommPortConnected = true;
}

void TQLM610AdditionalModemSettingsForm::InstallLogHandler()
{
    TQLM610ComPort *p = FQLM610ComPort;
    if (!p || !FCommPortConnected)
        return;
    // Off silences the log, OnOriginal hands it to the handler saved from the port, and OnInnerLog
    // hands it to OnLogEvent.
    switch (FLogMsgOn) {
    case TLogMsg_Off:
        p->OnLogMsg = nullptr;
        break;
    case TLogMsg_OnOriginal:
        p->OnLogMsg = FSaved.log;
        break;
    case TLogMsg_OnInnerLog:
        p->OnLogMsg = [this](const QString &c, const QString &m, TLogClassType t) {
            // The mode is checked again at call time, so a late message after a mode change is not
            // forwarded.
            if (OnLogEvent && FLogMsgOn == TLogMsg_OnInnerLog)
                OnLogEvent(c, m, t);
        };
        break;
    }
}

void TQLM610AdditionalModemSettingsForm::SetLogMsgOnMode(TLogMsgOnType mode)
{
    FLogMsgOn = mode;
    InstallLogHandler();
}

void TQLM610AdditionalModemSettingsForm::ReleasePort()
{
    TQLM610ComPort *p = FQLM610ComPort;
    if (!p || !FCommPortConnected)
        return;
    FCommPortConnected = false;
    // Only a port that was closed when taken is closed again, and only when it is not busy, so a
    // running command list is not cut off.
    if (!FQLM610ComPortIsConnectedWhenIConnect && p->isOpen() && !p->IsBusy())
        p->close();
    p->OnCommandEngineError = FSaved.error;
    p->OnCommandEngineStateChanged = FSaved.state;
    p->OnCommandSuccessfull = FSaved.success;
    p->OnLogMsg = FSaved.log;
    p->OnCommandListProcessEnd = FSaved.listEnd;
    p->OnSerialCommModeChange = FSaved.modeChange;
    // The immediate-sending choice stays with the port; automatic opening was the dialog's.
    const TCommandSendSettings keep = p->CommandSendSettings() & CmdSendSet_SendImmediately;
    // Example: saved settings without immediate sending or automatic opening, and current settings
    // with both, give immediate sending only, so the port ends up without automatic opening.
    p->SetCommandSendSettings((FSaved.sendSettings & ~CmdSendSet_SendImmediately) | keep);
}

void TQLM610AdditionalModemSettingsForm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FPages->setCurrentIndex(0);
    // No snapshot of the original settings is valid until the first read of this showing ends.
    FOrigACSActive = false;
    // The read starts from the event loop, after the dialog is on screen, and only when the port
    // is not busy; FFirstReadSettings marks it for ListEnd.
    QTimer::singleShot(0, this, [this] {
        if (FQLM610ComPort && !FQLM610ComPort->IsBusy()) {
            FSwitchToUsbSerialPortName.clear();
            FFirstReadSettings = true;
            StartRead();
        }
    });
}

void TQLM610AdditionalModemSettingsForm::StartRead()
{
    if (!FQLM610ComPort)
        return;
    FRefreshingProgress = true;
    // If the read command is not accepted, the refreshing flag is dropped at once, since no list
    // end will come to clear it.
    if (FQLM610ComPort->SendReadFwVerAndStatusCmdToModem() != csErr_NoErrorCmdSuccessfull)
        FRefreshingProgress = false;
}

void TQLM610AdditionalModemSettingsForm::SetBusy(bool busy)
{
    FPages->setEnabled(!busy);
    // Apply stays disabled in send-immediately mode even when idle.
    FApply->setEnabled(!busy && !FSendImmediately->isChecked());
}

void TQLM610AdditionalModemSettingsForm::StateChanged(TCommandEngineState s)
{
    FStatus[0] = CommandEngineStateText(s);
    // Refresh enables Apply from the checkbox alone, so SetBusy has to come after it to disable
    // Apply while the engine works.
    Refresh();
    SetBusy(s != cmest_Idle);
}

void TQLM610AdditionalModemSettingsForm::EngineError(TCommandSendError e)
{
    // Panel 3 shows the latest error text; any result other than success also opens an error box.
    FStatus[3] = CommandSendErrorText(e);
    Refresh();
    if (e != csErr_NoErrorCmdSuccessfull)
        TMessageDlg::Show(this, TMessageDlg::Error, QStringLiteral("Error: ") + CommandSendErrorText(e));
}

// Closing releases the port, whose event is running now: the dialog closes once that
// event has returned.
void TQLM610AdditionalModemSettingsForm::CloseLater(bool ok)
{
    // With this as context, the timer is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this, ok] {
        if (ok)
            QDialog::accept();
        else
            QDialog::reject();
    });
}

void TQLM610AdditionalModemSettingsForm::CommandSuccess(int cmd)
{
    // The changed flag is kept while the engine reports cmest_IdleNextCmd, so it is cleared only
    // after the last command of a list.
    if (FQLM610ComPort && FQLM610ComPort->CommandEngineState() != cmest_IdleNextCmd)
        FAnySettingsChanged = false;
    FStatus[3].clear();
    Refresh();
    // After command 8, the port list item for this port's link name gets EnabledMoreModemSettings
    // if it is a Bluetooth modem entry, and ListEnd then closes the dialog as accepted.
    if (cmd == 8) {
        FOrigACSActive = false;
        if (FCommunicationPortList && FQLM610ComPort)
            FCommunicationPortList->UpdateItem(FQLM610ComPort->LinkPortName(), [](TAppPortItem &i) {
                if (i.BTQorModem)
                    i.EnabledMoreModemSettings = true;
            });
        // The list ends after the switch has settled; the dialog closes then.
        FApplySettingsAndExit = true;
    } else if (cmd == 108) {
        FOrigACSActive = false;
        // After command 108, the link port name is kept in FSwitchToUsbSerialPortName before the
        // accepted close at list end.
        FSwitchToUsbSerialPortName = FQLM610ComPort ? FQLM610ComPort->LinkPortName() : QString();
        FApplySettingsAndExit = true;
    } else if (cmd == 12 || cmd == 112) {
        // Commands 12 and 112 close the dialog as rejected right away, without waiting for the
        // list end.
        FAnySettingsChanged = false;
        CloseLater(false);
    }
}

void TQLM610AdditionalModemSettingsForm::ListEnd(bool ok)
{
    const bool first = FFirstReadSettings;
    FFirstReadSettings = false;
    FRefreshingProgress = false;
    // A failed first read clears both pending exits, reports the failure and closes the dialog as
    // rejected.
    if (first && !ok) {
        FApplySettingsAndExit = FCancelSettingsAndExit = false;
        TMessageDlg::Show(this, TMessageDlg::Error,
                          QStringLiteral("The modem settings read failed!\r\nPlease check the modem and try again!"));
        CloseLater(false);
        return;
    }
    if (ok)
        FAnySettingsChanged = false;
    // The snapshot for "Revert to original settings" is taken only at the end of the first read,
    // and only when that box is checked.
    if (first && FSaveOrigEnabled && FQLM610ComPort) {
        FOrigAdditionalConfigSettings.Assign(FQLM610ComPort->CommandEngine().ConfigSettings());
        FOrigACSActive = true;
    }
    if (FQLM610ComPort) {
        // The desired configuration starts as the modem's.
        FDisableEvent = true;
        // Immediate sending is switched off while the modem's values are copied in, so the copy is
        // not sent back, and it is restored afterwards.
        const TCommandSendSettings s = FQLM610ComPort->CommandSendSettings();
        FQLM610ComPort->SetCommandSendSettings(s & ~CmdSendSet_SendImmediately);
        FQLM610ComPort->AdditionalConfigSettings().Assign(FQLM610ComPort->CommandEngine().ConfigSettings());
        FQLM610ComPort->SetCommandSendSettings(s);
        FDisableEvent = false;
    }
    Refresh();
    // A pending accept wins over a pending cancel; the close happens whether or not the list
    // succeeded.
    if (FApplySettingsAndExit) {
        FApplySettingsAndExit = false;
        CloseLater(true);
    } else if (FCancelSettingsAndExit) {
        FCancelSettingsAndExit = false;
        CloseLater(false);
    }
}

void TQLM610AdditionalModemSettingsForm::Refresh()
{
    // FDisableEvent keeps the combo box updates below from running their change handlers.
    FDisableEvent = true;
    TQLM610ComPort *p = FQLM610ComPort;
    const bool onBT = p && p->GetCommunicationMode() == qlmCommMode_BTSerialPort;
    FVersion->setText(p ? p->FWVersion() : QStringLiteral("-"));
    FMode->setText(onBT ? QStringLiteral("BT-serial") : QStringLiteral("USB-serial"));
    const bool present = p && p->IsBluetoothModulPresent();
    FModuleState->setText(present ? QStringLiteral("BT module Ok, present.") : QStringLiteral("BT module not present."));
    if (p) {
        const auto &c = p->CommandEngine().ConfigSettings();
        // Maps the modem's LPRS mode back to the item data 3, 1 or 0; any mode other than the two
        // named gives 0.
        const int lprs = c.LPRSSettings() == qlmLPRSMode_LoopPowerOnRSOn ? 3
            : c.LPRSSettings() == qlmLPRSMode_RSOnlyOn                   ? 1
                                                                         : 0;
        FLPRS->setCurrentIndex(FLPRS->findData(lprs));
        FModule->setCurrentIndex(c.BluetoothModuleMode() == qlmBTMode_On ? 1 : 0);
        // The name field is cleared only when the status word is 0 and no user change is pending.
        if (p->ErrorAndStatus() == 0 && !FAnySettingsChanged)
            FName->clear();
    }
    const bool bt = p && p->IsShouldBeBluetoothModule();
    // Tabs 1 and 2 (Bluetooth module and special commands) are shown only when the port should
    // have a Bluetooth module.
    FPages->setTabVisible(1, bt);
    FPages->setTabVisible(2, bt);
    FModuleState->setVisible(bt);
    FModule->setEnabled(present);
    // Name, Set Name and Change PIN are enabled together, only with the module present and the
    // modem in USB-serial mode.
    FName->setEnabled(present && !onBT);
    FSetName->setEnabled(FName->isEnabled());
    FChangePIN->setEnabled(FSetName->isEnabled());
    FSwitchBT->setEnabled(p && !onBT);
    FSwitchUSB->setEnabled(p && onBT);
    FReset->setEnabled(p && !onBT);
    FSendImmediately->setChecked(p && (p->CommandSendSettings() & CmdSendSet_SendImmediately));
    FApply->setEnabled(!FSendImmediately->isChecked());
    FStatusLabels[0]->setText(FStatus[0]);
    // Bits 16 to 23 are the status and the low 16 bits the error: 0x00A50003 shows "Status: 165"
    // and "Error: 3".
    FStatusLabels[1]->setText(QStringLiteral("Status: %1").arg(p ? (p->ErrorAndStatus() >> 16) & 0xFF : 0));
    FStatusLabels[2]->setText(QStringLiteral("Error: %1").arg(p ? p->ErrorAndStatus() & 0xFFFF : 0));
    FStatusLabels[3]->setText(FStatus[3]);
    FDisableEvent = false;
}

void TQLM610AdditionalModemSettingsForm::Apply()
{
    if (!FQLM610ComPort)
        return;
    // After an explicit apply the snapshot no longer counts, so Cancel does not offer to restore
    // it.
    FOrigACSActive = false;
    TQLM610ComPort &p = *FQLM610ComPort;
    const TCommandSendSettings s = p.CommandSendSettings();
    // With immediate sending off, the LPRS and Bluetooth changes only collect in the desired
    // configuration and go out together through the single send below.
    p.SetCommandSendSettings(s & ~CmdSendSet_SendImmediately);
    TQLM610CmdEConfigSettings &want = p.AdditionalConfigSettings();
    want.BeginUpdate();
    const int lprs = FLPRS->currentData().toInt();
    want.SetLPRSSettings(lprs == 3 ? qlmLPRSMode_LoopPowerOnRSOn
                         : lprs == 1 ? qlmLPRSMode_RSOnlyOn
                                     : qlmLPRSMode_LoopPowerOffRSOff);
    want.SetBluetoothModuleMode(FModule->currentData().toInt() == 1 ? qlmBTMode_On : qlmBTMode_Off);
    want.EndUpdate();
    // An empty name field leaves the Bluetooth module's additional name as it is.
    if (!FName->text().isEmpty())
        p.BTModulAdditionalConfigSettings().SetBTModulAdditionalName(FName->text());
    p.SetCommandSendSettings(s);
    p.SendAllSettingsWithBTMASettingsToModem();
}

void TQLM610AdditionalModemSettingsForm::accept()
{
    // With unsent changes, the dialog applies them and stays open; ListEnd closes it as accepted
    // once the list ends.
    if (FAnySettingsChanged && FQLM610ComPort) {
        FApplySettingsAndExit = true;
        Apply();
        return;
    }
    FOrigACSActive = false;
    QDialog::accept();
}

void TQLM610AdditionalModemSettingsForm::reject()
{
    TQLM610ComPort *p = FQLM610ComPort;
    // While the port is busy, only Yes closes the dialog, and nothing further is sent here.
    if (p && p->IsBusy()) {
        if (TMessageDlg::AskNow(this, TMessageDlg::Confirmation, QStringLiteral("Are you sure abort the current process?"),
                                TMessageDlg::Yes | TMessageDlg::No)
            != TMessageDlg::Yes)
            return;
        QDialog::reject();
        return;
    }
    // The restore is offered only with a valid snapshot, the revert box checked, and the modem's
    // current settings differing from it.
    if (p && FOrigACSActive && FSaveOrigEnabled
        && !FOrigAdditionalConfigSettings.IsEqual(p->CommandEngine().ConfigSettings())) {
        if (TMessageDlg::AskNow(this, TMessageDlg::Confirmation,
                                QStringLiteral("The modem settings have been changed, restore the original settings?"),
                                TMessageDlg::Yes | TMessageDlg::No)
            == TMessageDlg::Yes) {
            FCancelSettingsAndExit = true;
            FOrigACSActive = false;
            const TCommandSendSettings s = p->CommandSendSettings();
            p->SetCommandSendSettings(s & ~CmdSendSet_SendImmediately);
            p->AdditionalConfigSettings().Assign(FOrigAdditionalConfigSettings);
            p->SetCommandSendSettings(s);
            // When the restore list starts, ListEnd closes the dialog as rejected; if it cannot
            // start, the flag is cleared and the dialog closes at once.
            if (p->SendAllAdditionalConfigSettingsToModem() == csErr_NoErrorCmdSuccessfull)
                return; // closes when the list ends
            FCancelSettingsAndExit = false;
        }
    } else if (FAnySettingsChanged) {
        // Unsent changes without a restore to offer need confirmation; Cancel keeps the dialog
        // open.
        if (TMessageDlg::AskNow(this, TMessageDlg::Confirmation,
                                QStringLiteral("The settings changed but not saved!\r\nAre you sure exit whitout save the "
                                               "changed settings?"),
                                TMessageDlg::Yes | TMessageDlg::Cancel)
            != TMessageDlg::Yes)
            return;
    }
    QDialog::reject();
}

void TQLM610AdditionalModemSettingsForm::ChangePIN()
{
    if (!FQLM610ComPort)
        return;
    // The PIN dialog is opened without blocking and deletes itself on close; on acceptance the
    // four-digit text from PINText is sent.
    auto *dlg = new TBTModulSetPINCodeForm(this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QDialog::accepted, this, [this, dlg] {
        if (FQLM610ComPort)
            FQLM610ComPort->SendBTModuleSetPSWCmdToModem(dlg->PINText());
    });
    dlg->open();
}

void TQLM610AdditionalModemSettingsForm::SwitchToBTClicked()
{
    if (!FQLM610ComPort)
        return;
    QList<QPair<QString, QString>> entries;
    bool knownPair = false;
    // The default choice is the Bluetooth port from the engine's settings; a known sibling
    // replaces it below.
    QString preselect = FQLM610ComPort->CommandEngineBTComPortSettings().Port;
    auto entry = [](const TAppPortItem &i) {
        // The display text is "COM5 (alias)" when an alias exists, and the bare port name
        // otherwise.
        const QString text = i.AliasName.isEmpty() ? i.ComportNev
                                                   : QStringLiteral("%1 (%2)").arg(i.ComportNev, i.AliasName);
        return qMakePair(text, i.ComportNev);
    };
    if (FCommunicationPortList) {
        const TAppPortItem *own = FCommunicationPortList->FoundItemByComportNev(FQLM610ComPort->LinkPortName());
        // A USB-side item with a named sibling port is looked up; a Bluetooth sibling becomes the
        // one entry offered, and no warning is needed.
        const TAppPortItem *sib = own && own->UsbQorModem && !own->SiblingComportNev.isEmpty()
            ? FCommunicationPortList->FoundItemByComportNev(own->SiblingComportNev)
            : nullptr;
        if (sib && sib->BTQorModem) {
            entries << entry(*sib);
            preselect = sib->ComportNev;
            knownPair = true;
        } else {
            // Without a known sibling, every present Bluetooth modem port is offered.
            for (const TAppPortItem &i : FCommunicationPortList->Items())
                if (i.BTQorModem && i.Present)
                    entries << entry(i);
            // No QLM610 Bluetooth port is known (a Bluetooth stack that names it otherwise, a
            // simulator): any other free port may be chosen, since the port must answer as
            // the modem's Bluetooth side before anything else is sent to it.
            if (entries.isEmpty())
                for (const TAppPortItem &i : FCommunicationPortList->Items())
                    if (i.Selectable() && i.ComportNev != FQLM610ComPort->LinkPortName())
                        entries << entry(i);
        }
    }
    // No entries at all, including when there is no port list, ends with a warning.
    if (entries.isEmpty()) {
        TMessageDlg::Show(this, TMessageDlg::Warning,
                          QStringLiteral("Can not find selectable communications port with Bluetooth!\r\nPlease check "
                                         "your Bluetooth modem and/or a pair of!"));
        return;
    }
    auto choose = [this, entries, preselect] {
        auto *dlg = new TQLM610SelectedBTPortForm(this, entries, preselect);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        connect(dlg, &QDialog::accepted, this, [this, dlg] { SwitchToBluetooth(dlg->SelectedComPort()); });
        dlg->open();
    };
    if (knownPair) {
        choose();
        return;
    }
    // Without a known pair, the user confirms first, since the list may hold ports that belong to
    // another device.
    TMessageDlg::Ask(this, TMessageDlg::Warning,
                     QStringLiteral("Automatically it failed to find Bluetooth modem for your USB communication "
                                    "port!\r\nPlease check your Bluetooth modem and/or a pair of!")
                         + QStringLiteral("\r\n")
                         + QStringLiteral("Or you want to choose your existing Bluetooth ports one?\r\n\r\nAttention!\r\nIn "
                                          "this case, \"foreign\" Bluetooth (not part of the modem currently being used) "
                                          "ports can be selected!"),
                     TMessageDlg::Yes | TMessageDlg::Cancel, [choose](int answer) {
                         if (answer == TMessageDlg::Yes)
                             choose();
                     });
}

void TQLM610AdditionalModemSettingsForm::SwitchToBluetooth(const QString &btPort)
{
    // An empty port name is ignored; otherwise the switch command goes out with the chosen port
    // name.
    if (FQLM610ComPort && !btPort.isEmpty())
        FQLM610ComPort->SendSwitchToBTSerialCommModeWithBTPortPTest(btPort);
}

} // namespace orvex
