// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/qlm610_com_port.h"

#include "transport/engine_clock.h"
#include "transport/hartip_line.h"
#include "transport/qt_serial_line.h"

namespace orvex {

namespace {

// Caps the outgoing frame (FrameAssembled keeps only its first 128 bytes) and both receive
// buffers, the command answer and the temporary line's bytes. Bytes beyond 128 are read from the
// line and dropped.
constexpr int kRxBufferSize = 128;

// Renders each byte as two upper-case hex digits followed by a space, for the log. For example,
// bytes 0x0A and 0xFF give "0A FF ", with a trailing space; an empty array gives an empty string.
QString Hex(const QByteArray &b)
{
    QString s;
    for (char c : b)
        s += QStringLiteral("%1 ").arg(uint8_t(c), 2, 16, QLatin1Char('0')).toUpper();
    return s;
}

const QString kErr = QStringLiteral("Err");
// Filled in order with the temporary line's error message, code and system text; it only goes to
// the log.
const QString kTempPortError =
    QStringLiteral("Error \"Temporary\" port. Exception Error: ComportMsg: %1, WinErrorCode: %2, WinMsg: %3");

} // namespace

// Each missing argument gets a default: no inner line means a QtSerialLine, no clock means
// EngineClock::Qt(), and an empty factory means one that makes QtSerialLine. FAlive is shared with
// every callback this object posts to the clock, so a callback that runs after destruction can see
// it and do nothing.
TQLM610ComPort::TQLM610ComPort(std::unique_ptr<SerialLine> inner, EngineClock *clock, LineFactory makeLine)
    : FInner(inner ? std::move(inner) : std::make_unique<QtSerialLine>()),
      FClock(clock ? clock : &EngineClock::Qt()),
      FMakeLine(makeLine ? std::move(makeLine) : LineFactory([] { return std::make_unique<QtSerialLine>(); })),
      FAlive(std::make_shared<bool>(true))
{
    // The command timer drives TimerElapsed, which acts on the engine state at the moment it
    // fires. The DTR timer paces the two phases of a transmit. The blink timer paces FlashTick.
    FCommandTimeOutTimer = FClock->CreateTimer("qlm610.command");
    FCommandTimeOutTimer->OnTimeout = [this] { TimerElapsed(); };
    FDTRTimer = FClock->CreateTimer("qlm610.dtr");
    FDTRTimer->OnTimeout = [this] { DtrStep(); };
    FFlashingTimer = FClock->CreateTimer("qlm610.blink");
    FFlashingTimer->OnTimeout = [this] { FlashTick(); };

    // These Bluetooth-path settings (1200 baud, odd parity) serve the temporary line in
    // OpenTempLine. They also serve ApplyCommandPortSettings when a command goes through
    // Bluetooth, unless their UseUserComportSettings says to keep the owner's settings.
    FCommandEngineBTComPortSettings.BaudRate = 1200;
    FCommandEngineBTComPortSettings.Parity = SerialParity::Odd;

    // The engine calls back here while its own send call is still running. The senders clear
    // FStartError before that call and read it afterwards, so a refusal in FrameAssembled reaches
    // them at once.
    FCommandEngine.OnOutFrameAssembled = [this](const QByteArray &f) { FrameAssembled(f); };
    // AnswerEnded clears this flag before handing the answer to the engine. OnCommandSuccessfull
    // therefore fires only when processing that answer changed something.
    FCommandEngine.OnChanged = [this] { FChangedEvent = true; };
    FCommandEngine.OnLogMsgEvent = [this](const QString &c, const QString &m, TLogClassType t) { Log(c, m, t); };
    // A change to the desired settings may send them at once; DesiredChanged decides.
    FAdditionalConfigSettings.OnChanged = [this] { DesiredChanged(); };

    SerialLine &in = *FInner;
    // Received bytes and errors first pass through InnerRx and InnerError. Those keep the modem's
    // answers and faults away from the owner while a command exchange holds the line.
    in.OnRxChar = [this](SerialLine *, int count) { InnerRx(count); };
    in.OnError = [this](SerialLine *, const QString &m, int c, const QString &s) { InnerError(m, c, s); };
    in.OnBeforeOpen = [this](SerialLine *) {
        if (OnBeforeOpen)
            OnBeforeOpen(this);
    };
    // DTR low is the line's resting level. Transmit raises it around a command and DtrStep lowers
    // it again, so each fresh open starts low unless DTR changes are disabled.
    in.OnAfterOpen = [this](SerialLine *) {
        if (!dtrChangeDisabled())
            FInner->setDtr(false);
        if (OnAfterOpen)
            OnAfterOpen(this);
    };
    in.OnBeforeClose = [this](SerialLine *) {
        // Cleared whenever the inner line is about to close. EndExchange then only closes a line
        // this object opened itself and that has not been closed and reopened since.
        FImOpenedThePort = false;
        if (OnBeforeClose)
            OnBeforeClose(this);
    };
    in.OnAfterClose = [this](SerialLine *) {
        if (OnAfterClose)
            OnAfterClose(this);
    };
    in.OnNotice = [this](SerialLine *, const QString &t) {
        if (OnNotice)
            OnNotice(this, t);
    };
    in.OnRequestRefused = [this](SerialLine *, const QString &t) {
        if (OnRequestRefused)
            OnRequestRefused(this, t);
    };
}

// FAlive goes false first, so callbacks already posted to the clock do nothing. The owner's
// callbacks are emptied and the timers stopped. The temporary line goes, and the inner line's
// events are detached, so its later events no longer reach this object.
TQLM610ComPort::~TQLM610ComPort()
{
    *FAlive = false;
    detachEvents();
    OnCommandEngineError = nullptr;
    OnCommandEngineStateChanged = nullptr;
    OnCommandSuccessfull = nullptr;
    OnModemTurnedOffSuccessfull = nullptr;
    OnFindBTModemEnd = nullptr;
    OnSerialCommModeChange = nullptr;
    OnLogMsg = nullptr;
    OnCommandListStartProcess = nullptr;
    OnCommandListProcessing = nullptr;
    OnCommandListProcessEnd = nullptr;
    FCommandTimeOutTimer->Stop();
    FDTRTimer->Stop();
    FFlashingTimer->Stop();
    FTempLine.reset();
    FInner->detachEvents();
}

// ---- SerialLine -------------------------------------------------------------------------

QString TQLM610ComPort::LinkPortName() const
{
    // Once a switch to the Bluetooth link has recorded its port, that port is the live link while
    // the engine is in Bluetooth mode; otherwise the owner's port name is.
    if (FCommandEngine.CommunicationMode() == qlmCommMode_BTSerialPort && !FLinkBTPortName.isEmpty())
        return FLinkBTPortName;
    return portName();
}

void TQLM610ComPort::setPortName(const QString &name)
{
    // The recorded Bluetooth link name belonged to the old port, so naming another port forgets
    // it. Setting the same name again keeps it.
    if (name != portName())
        FLinkBTPortName.clear();
    SerialLine::setPortName(name);
}

// Copies the owner's line settings onto the inner line. With withName false, the inner line keeps
// whatever port it is on, which after a switch is the Bluetooth port rather than the owner's name.
void TQLM610ComPort::ApplyUserSettingsToInner(bool withName)
{
    SerialLine &in = *FInner;
    if (withName)
        in.setPortName(LinkPortName());
    in.setBaudRate(baudRate());
    in.setDataBits(dataBits());
    in.setStopBits(stopBits());
    in.setParity(parity());
    in.setRtsControl(rtsControl());
    in.setDtrChangeDisabled(dtrChangeDisabled());
}

bool TQLM610ComPort::OpenInner()
{
    // An already open line is left alone; its name and settings are not reapplied.
    if (FInner->isOpen())
        return true;
    ApplyUserSettingsToInner(true);
    return FInner->open();
}

// After a successful open of an idle port, one follow-up is posted. Reading firmware version and
// status takes precedence when both flags are set; otherwise the desired settings are sent. The
// posted call checks again that this object still exists and is not busy, because a command may
// have started meanwhile.
bool TQLM610ComPort::open()
{
    if (FInner->isOpen())
        return true;
    if (!OpenInner())
        return false;
    if (!IsBusy()) {
        auto alive = FAlive;
        if (FCommandSendSettings & CmdSendSet_ReadFWVerAndStatusAfterOpen)
            FClock->Post([this, alive] {
                if (*alive && !IsBusy())
                    SendReadFwVerAndStatusCmdToModem();
            });
        else if (FCommandSendSettings & CmdSendSet_SendSettingsAfterOpen)
            FClock->Post([this, alive] {
                if (*alive && !IsBusy())
                    SendAllAdditionalConfigSettingsToModem();
            });
    }
    return true;
}

void TQLM610ComPort::close()
{
    FInner->close();
}

bool TQLM610ComPort::isOpen() const
{
    return FInner->isOpen();
}

QString TQLM610ComPort::lastOpenError() const
{
    return FInner->lastOpenError();
}

// Returns false while a command exchange holds the line at its own settings. Those settings go
// back to the owner's only when the state returns to Idle (SetState, RestoreUserPortSettings).
bool TQLM610ComPort::applyLineSettings()
{
    // The owner's settings change: they go to the port unless a command exchange holds it
    // at its own settings (they follow when it ends).
    if (FCommandModeActiveProgress || FActiveSavedOldComPortSettings)
        return false;
    ApplyUserSettingsToInner(false);
    return FInner->applyLineSettings();
}

bool TQLM610ComPort::setDtr(bool high)
{
    return FInner->setDtr(high);
}

bool TQLM610ComPort::setRts(bool high)
{
    return FInner->setRts(high);
}

bool TQLM610ComPort::clearBuffers()
{
    return FInner->clearBuffers();
}

bool TQLM610ComPort::clearInput()
{
    return FInner->clearInput();
}

int TQLM610ComPort::write(const uint8_t *data, int count)
{
    // HART traffic waits while the modem is being talked to.
    if (FCommandModeActiveProgress)
        return 0;
    return FInner->write(data, count);
}

// Reads give the owner nothing during a command exchange; the modem's answer is collected by
// InnerRx instead.
int TQLM610ComPort::read(uint8_t *data, int count)
{
    if (FCommandModeActiveProgress)
        return 0;
    return FInner->read(data, count);
}

int TQLM610ComPort::bytesAvailable() const
{
    return FCommandModeActiveProgress ? 0 : FInner->bytesAvailable();
}

// No notices are held during a command exchange, since the owner's traffic is paused then.
bool TQLM610ComPort::holdNotices()
{
    return !FCommandModeActiveProgress && FInner->holdNotices();
}

void TQLM610ComPort::releaseNotices()
{
    FInner->releaseNotices();
}

// Names that IsHartIpPortName accepts get a plain line from MakeLineForPort; every other name gets
// a modem port. A negative subTypeID leaves the new port's subtype as it is.
std::unique_ptr<SerialLine> MakeModemLineForPort(const QString &name, int subTypeID)
{
    if (IsHartIpPortName(name))
        return MakeLineForPort(name);
    auto port = std::make_unique<TQLM610ComPort>();
    if (subTypeID >= 0)
        port->SetDevSubTypeID(subTypeID);
    return port;
}

// ---- state ------------------------------------------------------------------------------

void TQLM610ComPort::Log(const QString &cls, const QString &msg, TLogClassType type)
{
    if (OnLogMsg)
        OnLogMsg(cls, msg, type);
}

bool TQLM610ComPort::IsBusy() const
{
    // Busy while a list runs, while the DTR phases of a transmit are under way, during a command
    // exchange, or while the engine is in any state but its two idle ones.
    return FSimpleCmdListProcessing || FInTransaction || FCommandModeActiveProgress
        || (FCommandEngineState != cmest_Idle && FCommandEngineState != cmest_IdleNextCmd);
}

// Entering Idle always restores the owner's line settings and leaves command mode, even if the
// state was Idle already. Listeners are told only of a real change. For example, two calls with
// cmest_Idle restore twice but notify once.
void TQLM610ComPort::SetState(TCommandEngineState s)
{
    if (s == cmest_Idle) {
        RestoreUserPortSettings();
        FCommandModeActiveProgress = false;
    }
    if (s == FCommandEngineState)
        return;
    FCommandEngineState = s;
    if (OnCommandEngineStateChanged)
        OnCommandEngineStateChanged(s);
}

// The error is stored before listeners hear of it, so a handler that asks for the last error
// already gets this one.
void TQLM610ComPort::Report(TCommandSendError e)
{
    FLastCommandSendErrorState = e;
    if (OnCommandEngineError)
        OnCommandEngineError(e);
}

TCommandSendError TQLM610ComPort::Busy()
{
    Report(csErr_DeviceBusy);
    return csErr_DeviceBusy;
}

// Runs on each transmit, including retries. The saved flag makes every call after the first do
// nothing until the owner's settings are restored.
void TQLM610ComPort::ApplyCommandPortSettings()
{
    if (FActiveSavedOldComPortSettings)
        return;
    const bool viaBT = SendCommandThroughBluetooth();
    // Nothing changes when the USB-path set says "use the owner's settings" and either the
    // Bluetooth-path set says the same or the command does not go through Bluetooth.
    if (FCommandEngineComPortSettings.UseUserComportSettings
        && (FCommandEngineBTComPortSettings.UseUserComportSettings || !viaBT))
        return;
    // Otherwise the set for the current path decides. If that set says "owner's settings", the
    // line is left as it is; if not, its baud rate, data bits, parity and stop bits are put on the
    // line now.
    const TCommandEComportSettings &s = viaBT ? FCommandEngineBTComPortSettings : FCommandEngineComPortSettings;
    if (s.UseUserComportSettings)
        return;
    FActiveSavedOldComPortSettings = true;
    FInner->setBaudRate(s.BaudRate);
    FInner->setDataBits(s.DataBits);
    FInner->setParity(s.Parity);
    FInner->setStopBits(s.StopBits);
    FInner->applyLineSettings();
}

// Runs on every return to Idle. Without a saved state it does nothing, so owner settings that
// applyLineSettings already applied are not applied twice.
void TQLM610ComPort::RestoreUserPortSettings()
{
    if (!FActiveSavedOldComPortSettings)
        return;
    FActiveSavedOldComPortSettings = false;
    // The port stays where the link is; only the line settings go back.
    ApplyUserSettingsToInner(false);
    FInner->applyLineSettings();
}

bool TQLM610ComPort::SendCommandThroughBluetooth() const
{
    // Either the engine routes this command through Bluetooth, or the whole link is the Bluetooth
    // serial port.
    return FCommandEngine.SendCommandThroughBluetooth()
        || FCommandEngine.CommunicationMode() == qlmCommMode_BTSerialPort;
}

// Setting the same id again does nothing. A new id forgets the recorded Bluetooth link and sets
// the engine's mode: 2000 selects the Bluetooth serial port, and every other id the USB one.
void TQLM610ComPort::SetDevSubTypeID(int id)
{
    if (id == FDevSubTypeID)
        return;
    FDevSubTypeID = id;
    FLinkBTPortName.clear();
    FCommandEngine.SetCommunicationModeState(id == 2000 ? qlmCommMode_BTSerialPort : qlmCommMode_USBSerialPort);
}

// In Bluetooth mode the module is taken as present. Over USB, bit 0 of the modem's status must be
// clear and a major firmware version must be known, so before a version with a non-zero major has
// been read the module counts as absent.
bool TQLM610ComPort::IsBluetoothModulPresent() const
{
    if (FCommandEngine.CommunicationMode() == qlmCommMode_BTSerialPort)
        return true;
    return (FCommandEngine.ErrStat().Status & 0x01) == 0 && FCommandEngine.FWVersion().MajorVer != 0;
}

bool TQLM610ComPort::IsShouldBeBluetoothModule() const
{
    // A port the list does not know (subtype below 0) has one when the modem says so.
    return FDevSubTypeID == 2 || FDevSubTypeID == 4 || FDevSubTypeID == 2000
        || (FDevSubTypeID < 0 && IsBluetoothModulPresent());
}

bool TQLM610ComPort::IsServiceProgIntfImplemented() const
{
    // Only subtypes 3 and 4 answer true.
    return FDevSubTypeID == 3 || FDevSubTypeID == 4;
}

QString TQLM610ComPort::FWVersion() const
{
    const TQLM610FWVersion v = FCommandEngine.FWVersion();
    if (v.MajorVer == 0 && v.MinorVer == 0)
        return QStringLiteral("??");
    return QStringLiteral("%1.%2").arg(v.MajorVer).arg(v.MinorVer);
}

QString TQLM610ComPort::BluetoothModuleName() const
{
    // The engine's accessor for the module's extra settings is not const, hence the cast. A port
    // that is not expected to have a module gives an empty name.
    return IsShouldBeBluetoothModule() ? const_cast<TQLM610CommandEngine &>(FCommandEngine)
                                             .BTModulAdditionalSettings()
                                             .BTModulName()
                                       : QString();
}

// ---- one exchange -----------------------------------------------------------------------

int TQLM610ComPort::AnswerTimeout(int cmd) const
{
    // Commands 9 and 10 get 2500 ms, commands 11 and 111 get 1000 ms, and every other command gets
    // FTimeOutTime. The timer starts only in the second DTR phase, so the time counts from the
    // moment DTR goes low after the write.
    if (cmd == 9 || cmd == 10)
        return 2500;
    if (cmd == 11 || cmd == 111)
        return 1000;
    return FTimeOutTime;
}

// Runs inside the engine's send call. Each refusal is stored in FStartError for that caller. The
// checks go in order: a transmit already in its DTR phases, an engine not idle, an empty frame,
// and then a line that is closed or fails to open.
void TQLM610ComPort::FrameAssembled(const QByteArray &frame)
{
    if (FInTransaction) {
        Report(csErr_DeviceBusy);
        FStartError = csErr_DeviceBusy;
        return;
    }
    if (FCommandEngineState != cmest_Idle && FCommandEngineState != cmest_IdleNextCmd) {
        Log(kErr, QStringLiteral("Device is busy!"));
        Report(csErr_DeviceBusy);
        FStartError = csErr_DeviceBusy;
        return;
    }
    if (frame.isEmpty()) {
        Log(kErr, QStringLiteral("The CmdTxBuffer Count=0!"));
        Report(csErr_NoDataFrameToSend);
        FStartError = csErr_NoDataFrameToSend;
        return;
    }
    FCmdTxBuffer = frame.left(kRxBufferSize);
    // Command mode starts here, before any opening. From this point the owner's reads and writes
    // return 0 and received bytes go to the answer buffer.
    FCommandModeActiveProgress = true;
    // Blinking toggles DTR, which the exchange needs for itself, so a running blink is stopped
    // first.
    if (FFlashingEnabled)
        FlashingDTR(0, 0);
    FCmdRxBuffer.clear();
    // A closed line is opened only when auto-open is set. Marking FImOpenedThePort lets
    // EndExchange or ListDone close it again.
    if (!FInner->isOpen() && (FCommandSendSettings & CmdSendSet_OpenPortAutoIfNotOpen)) {
        if (OpenInner()) {
            FImOpenedThePort = true;
        } else {
            // Returning to Idle also leaves command mode and restores the owner's settings
            // (SetState).
            SetState(cmest_Idle);
            Report(csErr_ImTryOpenPortButErrorAtOpen);
            FStartError = csErr_ImTryOpenPortButErrorAtOpen;
            return;
        }
    }
    if (!FInner->isOpen()) {
        // Listeners see cmest_Failed before the return to Idle.
        SetState(cmest_Failed);
        Log(kErr, QStringLiteral("No Port for send - Not open!"));
        SetState(cmest_Idle);
        Report(csErr_DevicePortNotOpen);
        FStartError = csErr_DevicePortNotOpen;
        return;
    }
    Transmit(false);
}

// Clearing the input first keeps stale bytes out of the answer. The sequence is: DTR high now, the
// write 15 ms later, then DTR low and the answer timer 15 ms after that. A retry keeps its count;
// a first send resets it to 0.
void TQLM610ComPort::Transmit(bool retry)
{
    FInner->clearInput();
    SetState(cmest_Tx);
    if (!retry)
        FRetryCount = 0;
    Log(retry ? QStringLiteral("RETRY") : QStringLiteral("STX"), FCommandEngine.OutgoingFrameLogText(),
        LogClass_AutoByClassName);
    ApplyCommandPortSettings();
    FInner->setDtr(true); // a port without modem lines refuses; the modem then goes by content
    FInTransaction = true;
    FDtrPhase = 1;
    FDTRTimer->Start(15);
}

void TQLM610ComPort::DtrStep()
{
    if (FDtrPhase == 1) {
        // Phase 1 is the write; a closed line counts as writing nothing.
        FDtrPhase = 2;
        const int n = FInner->isOpen()
            ? FInner->write(reinterpret_cast<const uint8_t *>(FCmdTxBuffer.constData()), int(FCmdTxBuffer.size()))
            : 0;
        // Nothing written, or a negative result: inside a list, the list jumps to its end items;
        // otherwise the state returns to Idle and a line this object opened is closed.
        if (n <= 0) {
            FInTransaction = false;
            FDtrPhase = 0;
            Log(kErr, QStringLiteral("Failed to send bytes of data! Send byte: %1/%2").arg(0).arg(FCmdTxBuffer.size()));
            SetState(cmest_Failed);
            if (FSimpleCmdListProcessing) {
                FListFailed = true;
                SetState(cmest_IdleNextCmd);
                Report(csErr_SendDataNotSuccessfull);
                FinishCommandList();
            } else {
                SetState(cmest_Idle);
                Report(csErr_SendDataNotSuccessfull);
                EndExchange(true);
            }
            return;
        }
        // A partial write is only logged; the exchange goes on waiting for an answer.
        if (n != FCmdTxBuffer.size())
            Log(QStringLiteral("WARNING"),
                QStringLiteral("The number of bytes be sent does not match the number of bytes sent! (%1/%2)")
                    .arg(n)
                    .arg(FCmdTxBuffer.size()));
        // The state moves from Tx to Wait only if nothing else changed it during the 15 ms.
        if (FCommandEngineState == cmest_Tx)
            SetState(cmest_Wait);
        FDTRTimer->Start(15);
        return;
    }
    if (FDtrPhase == 2) {
        FDtrPhase = 0;
        FInTransaction = false;
        if (!dtrChangeDisabled())
            FInner->setDtr(false);
        // The answer timer starts only if the state is still Wait. An answer that already arrived
        // has moved it to Rx and restarted the timer with the gap time instead.
        if (FCommandEngineState == cmest_Wait)
            FCommandTimeOutTimer->Start(AnswerTimeout(FCommandEngine.CmdTransmitted()));
    }
}

// Outside command mode every byte belongs to the owner. Inside it the line is drained completely
// each time. Only bytes that come while waiting or receiving are kept, up to 128. Each batch
// restarts the timer with FGapTime, so the answer ends when the line has stayed quiet that long.
// For example, two chunks 10 ms apart with a larger gap time make one answer.
void TQLM610ComPort::InnerRx(int count)
{
    if (!FCommandModeActiveProgress) {
        if (OnRxChar)
            OnRxChar(this, count);
        return;
    }
    uint8_t buf[256];
    for (;;) {
        const int n = FInner->read(buf, int(sizeof buf));
        if (n <= 0)
            break;
        // Such bytes are still read, so they do not stay in the line and turn up in the next
        // answer.
        if (FCommandEngineState != cmest_Wait && FCommandEngineState != cmest_Rx)
            continue; // not an answer to anything
        const int room = kRxBufferSize - int(FCmdRxBuffer.size());
        if (room > 0)
            FCmdRxBuffer.append(reinterpret_cast<const char *>(buf), std::min(n, room));
    }
    if (FCommandEngineState == cmest_Wait || FCommandEngineState == cmest_Rx) {
        SetState(cmest_Rx);
        FCommandTimeOutTimer->Start(FGapTime);
    }
}

void TQLM610ComPort::InnerError(const QString &msg, int code, const QString &sys)
{
    // With no exchange in progress, the error goes straight to the owner.
    if (!FCommandModeActiveProgress && FCommandEngineState == cmest_Idle) {
        if (OnError)
            OnError(this, msg, code, sys);
        return;
    }
    FCommandTimeOutTimer->Stop();
    FDTRTimer->Stop();
    FInTransaction = false;
    // A Bluetooth search that was running ends with a failure report to its listener.
    if (FTempQLMFindBTPortProgressing) {
        FTempQLMFindBTPortProgressing = false;
        FTempQLMPortState = TQLMst_Idle;
        if (OnFindBTModemEnd)
            OnFindBTModemEnd(false, QString());
    }
    const int last = FCommandEngine.CmdTransmitted();
    // After commands 8, 108, 12 and 112 an error is not reported as a failure. The state still
    // returns to idle, or to the list's end items, below.
    if (last == 8 || last == 108 || last == 12 || last == 112) {
        // The port may vanish after these.
    } else {
        SetState(cmest_Failed);
        Log(kErr, QStringLiteral("Exception Error: ComportMsg: %1, WinErrorCode: %2, WinMsg: %3").arg(msg).arg(code).arg(sys));
        Report(csErr_UnknownError);
    }
    if (FSimpleCmdListProcessing) {
        FListFailed = true;
        SetState(cmest_IdleNextCmd);
        FinishCommandList();
    } else {
        SetState(cmest_Idle);
    }
    // Faults that IsFatalPortFault accepts also reach the owner, even during an exchange.
    if (IsFatalPortFault(msg) && OnError)
        OnError(this, msg, code, sys);
}

void TQLM610ComPort::TimerElapsed()
{
    // One timer serves every wait. Its meaning comes from the state: no answer yet, a gap after
    // received bytes, the wait for a Bluetooth reply, or the wait for a link switch.
    switch (FCommandEngineState) {
    case cmest_Wait:
        NoAnswer();
        return;
    case cmest_Rx:
        AnswerEnded();
        return;
    case cmset_WaitBTFound:
        WaitBTFoundElapsed();
        return;
    // The temporary port that carries the switch is polled every 500 ms while it is still busy.
    // Once it is idle, the list moves on to its next item whatever the outcome; its error callback
    // has already dealt with a failure.
    case cmest_WaitSwitchToBTSerialCommMode:
        if (FTempPort && FTempPort->IsBusy()) {
            // The modem is still being told over its USB side; its own retries end it.
            FCommandTimeOutTimer->Start(500);
            return;
        }
        SetState(cmest_Ready);
        Log(QStringLiteral("ACK"), QStringLiteral("Wait \"SwitchToBTCommMode\" timer elapsed, step next cmd..."));
        SetState(cmest_IdleNextCmd);
        RunNext();
        return;
    // The timer firing in any other state drops any temporary port. It ends the list through its
    // end items, or ends a single exchange as failed.
    default:
        ReleaseTempPort();
        if (FSimpleCmdListProcessing) {
            SetState(cmest_IdleNextCmd);
            FinishCommandList();
        } else {
            SetState(cmest_Idle);
            EndExchange(true);
        }
        return;
    }
}

void TQLM610ComPort::NoAnswer()
{
    SetState(cmest_TimeOut);
    // Each timeout sends the same frame again until FRetryCount reaches FMaxRetryCount. For
    // example, a maximum of 2 gives three transmissions in all. A line that closed meanwhile is
    // reopened first, when auto-open is set.
    if (FRetryCount < FMaxRetryCount) {
        ++FRetryCount;
        if (!FInner->isOpen() && (FCommandSendSettings & CmdSendSet_OpenPortAutoIfNotOpen) && OpenInner())
            FImOpenedThePort = true;
        Transmit(true);
        return;
    }
    SetState(cmest_Failed);
    Log(kErr, QStringLiteral("No answer!"));
    // Unlike other failures, which jump to the end items, an unanswered command in a list lets the
    // next item run, through a posted call.
    if (FSimpleCmdListProcessing) {
        // The list goes on, but it no longer counts as a success: a command went unanswered.
        FListFailed = true;
        SetState(cmest_IdleNextCmd);
        Report(csErr_NoAnswerTimeOut);
        NextAfterAnswer();
        return;
    }
    SetState(cmest_Idle);
    Report(csErr_NoAnswerTimeOut);
    EndExchange(true);
}

void TQLM610ComPort::AnswerEnded()
{
    // The collected bytes go to the engine in one piece. CmdReceived afterwards names the command
    // the answer belongs to, which need not be the one CmdTransmitted names.
    SetState(cmest_Ready);
    Log(QStringLiteral("ACK"), Hex(FCmdRxBuffer));
    FChangedEvent = false;
    const int sent = FCommandEngine.CmdTransmitted();
    const bool ok = FCommandEngine.ExecuteProcessRecivedData(reinterpret_cast<const uint8_t *>(FCmdRxBuffer.constData()),
                                                             int(FCmdRxBuffer.size()));
    const int cmd = FCommandEngine.CmdReceived();
    if (!ok) {
        TCommandSendError e = csErr_UnknownError;
        switch (FCommandEngine.LastCommError()) {
        case SCmErr_WRONGCMD:
            e = csErr_IllegalCommandError;
            break;
        case SCmErr_UNKOWNCMD:
            e = csErr_UnknowCommand;
            break;
        // Frame errors are told apart: a checksum fault, a length fault, and no recorded fault
        // (which gives the general error). Any other frame fault gives csErr_FrameError.
        case SCmErr_FRAMEERROR:
            e = FCommandEngine.LastFrameError() == scfErr_CRC  ? csErr_CommandChecksumError
                : FCommandEngine.LastFrameError() == scfErr_Length ? csErr_CommandLengthError
                : FCommandEngine.LastFrameError() == scfErr_None   ? csErr_UnknownError
                                                                    : csErr_FrameError;
            break;
        case SCmErr_SLAVEERROR:
            e = csErr_CommandSlaveError;
            break;
        default:
            break;
        }
        // A failed answer to command 111 also drops the temporary port; the line itself stays
        // open.
        if (sent == 111)
            ReleaseTempPort();
        if (FSimpleCmdListProcessing) {
            FListFailed = true;
            SetState(cmest_IdleNextCmd);
            Report(e);
            FinishCommandList();
        } else {
            SetState(cmest_Idle);
            Report(e);
            EndExchange(true);
        }
        return;
    }
    // The answer was well formed, but the modem set its error field. Commands 11 and 111 also drop
    // the temporary port here.
    if (FCommandEngine.ErrStat().Error != 0) {
        if (sent == 111 || sent == 11)
            ReleaseTempPort();
        if (FSimpleCmdListProcessing) {
            FListFailed = true;
            SetState(cmest_IdleNextCmd);
            Report(csErr_DevAnsweredErrorSeeErrorCode);
            FinishCommandList();
        } else {
            SetState(cmest_Idle);
            Report(csErr_DevAnsweredErrorSeeErrorCode);
            EndExchange(true);
        }
        return;
    }
    FLastCommandSendErrorState = csErr_NoErrorCmdSuccessfull;
    // Answers to commands up to 7 except 2, and to 101, 105, 205, 106, 206 and 255, mark the
    // modem's configuration as read. From then on DesiredDiffersFromModem can compare against it
    // instead of always sending.
    if ((cmd <= 7 && cmd != 2) || cmd == 101 || cmd == 105 || cmd == 205 || cmd == 106 || cmd == 206 || cmd == 255)
        FConfigKnown = true;
    if (FChangedEvent && OnCommandSuccessfull)
        OnCommandSuccessfull(cmd);
    if (cmd == 108) {
        // The modem moved its HART link back to USB: so does this port.
        const bool wasOpen = FInner->isOpen();
        // The reopened line carries the owner's settings and the owner's port name, so no saved
        // command settings remain. It is reopened only if it was open before.
        FActiveSavedOldComPortSettings = false;
        FCommandModeActiveProgress = false;
        FInner->close();
        FLinkBTPortName.clear();
        ApplyUserSettingsToInner(true);
        if (wasOpen)
            FInner->open();
        FCommandModeActiveProgress = true;
    } else if (cmd == 12 || cmd == 112) {
        // Commands 12 and 112 close the line whatever the modem did. The owner hears of the
        // turn-off only when the engine reports that it succeeded.
        FInner->close();
        if (FCommandEngine.ModemTurnOffSuccesfulled() && OnModemTurnedOffSuccessfull)
            OnModemTurnedOffSuccessfull();
    } else if (cmd == 11) {
        // The find result comes from the modem's Bluetooth side.
        const bool arrived = FTempQLMPortRxBuffer.size() >= FTempQLMPortMinNeedRxCount && FTempQLMPortState == TQLMst_Rx;
        // The wait is 600 ms when the Bluetooth side has already delivered at least the minimum
        // number of bytes, and 1000 ms otherwise. The return keeps the list from moving on;
        // WaitBTFoundElapsed takes over.
        if (arrived)
            FTempQLMPortState = TQLMst_Ready;
        SetState(cmset_WaitBTFound);
        FCommandTimeOutTimer->Start(arrived ? 600 : 1000);
        return;
    } else if (cmd == 111) {
        ReleaseTempPort();
    }
    // Inside a list the next item runs through a posted call; a single exchange ends here as a
    // success.
    if (FSimpleCmdListProcessing) {
        SetState(cmest_IdleNextCmd);
        NextAfterAnswer();
        return;
    }
    SetState(cmest_Idle);
    EndExchange(false);
}

// Leaves command mode. The line is closed only if this object opened it: after a failure always,
// after a success only when the auto-close flag for the current path (Bluetooth or USB) is set.
void TQLM610ComPort::EndExchange(bool failed)
{
    FCommandModeActiveProgress = false;
    const bool autoClose = (FCommandSendSettings
                            & (SendCommandThroughBluetooth() ? CmdSendSet_BTClosePortAutoAfterSendFinish
                                                              : CmdSendSet_ClosePortAutoAfterSendFinish))
        != 0;
    if (FImOpenedThePort && (failed || autoClose)) {
        FImOpenedThePort = false;
        FInner->close();
    }
}

// ---- command lists ----------------------------------------------------------------------

TQLM610ComPort::CmdItem TQLM610ComPort::Cmd(int cmd, int param)
{
    CmdItem i;
    i.cmd = cmd;
    i.param = param;
    return i;
}

TQLM610ComPort::CmdItem TQLM610ComPort::Item(CmdItem::Kind kind)
{
    CmdItem i;
    i.kind = kind;
    return i;
}

// Refused while busy or while a temporary line or port still exists. The index starts at -1
// because RunNext advances it before each use.
bool TQLM610ComPort::StartList(QList<CmdItem> items)
{
    if (IsBusy() || FTempLine || FTempPort)
        return false;
    FSimpleCmdItemsList = std::move(items);
    FSimpleCmdListProcessing = true;
    FSimpleCmdCmdIndex = -1;
    FListFailed = false;
    if (OnCommandListStartProcess)
        OnCommandListStartProcess(int(FSimpleCmdItemsList.size()));
    RunNext();
    return true;
}

// Posted, so the list moves on only after the current handler returns. At that point the object
// must still exist, the list must still run, and the state must still be IdleNextCmd; otherwise
// nothing happens.
void TQLM610ComPort::NextAfterAnswer()
{
    auto alive = FAlive;
    FClock->Post([this, alive] {
        if (*alive && FSimpleCmdListProcessing && FCommandEngineState == cmest_IdleNextCmd)
            RunNext();
    });
}

// Command items send and return, and their answer resumes the list. Step items return true when
// they started something that will resume it; false fails the list, except for an end item, which
// is passed. Control items give 0 to go on, 1 to skip the next item, or any other value to jump to
// the end items. End items run and the loop goes on.
void TQLM610ComPort::RunNext()
{
    while (FSimpleCmdListProcessing) {
        ++FSimpleCmdCmdIndex;
        if (FSimpleCmdCmdIndex >= FSimpleCmdItemsList.size()) {
            ListDone();
            return;
        }
        const CmdItem item = FSimpleCmdItemsList[FSimpleCmdCmdIndex];
        if (OnCommandListProcessing)
            OnCommandListProcessing(FSimpleCmdCmdIndex);
        switch (item.kind) {
        case CmdItem::Command: {
            if (FCommandEngineState == cmest_Idle)
                SetState(cmest_IdleNextCmd);
            FStartError = csErr_NoErrorCmdSuccessfull;
            // The engine has no frame for this command in the current mode.
            if (!FCommandEngine.SendCmd(item.cmd, item.param)) {
                Report(csErr_ThisCmdNotImplementedThisCommMode);
                FListFailed = true;
                FinishCommandList();
                return;
            }
            // FrameAssembled refused the frame while the engine was still sending it.
            if (FStartError != csErr_NoErrorCmdSuccessfull) {
                FListFailed = true;
                FinishCommandList();
                return;
            }
            return; // the answer resumes the list
        }
        case CmdItem::Step:
            if (FCommandEngineState == cmest_Idle)
                SetState(cmest_IdleNextCmd);
            if (item.step())
                return;
            if (!item.endItem) {
                FListFailed = true;
                FinishCommandList();
                return;
            }
            break;
        case CmdItem::Control: {
            const int r = item.control();
            // For example, in the list [skip, send] of SendAllAdditionalConfigSettingsToModem,
            // skip returning 1 moves the index onto send. The loop then steps past the end of the
            // list to ListDone, and nothing is sent.
            if (r == 1) {
                ++FSimpleCmdCmdIndex;
            } else if (r != 0) {
                // Stop: only the end items run.
                int i = FSimpleCmdCmdIndex + 1;
                // The index lands on the item before the first end item, so the loop's own
                // increment reaches that end item next.
                while (i < FSimpleCmdItemsList.size() && !FSimpleCmdItemsList[i].endItem)
                    ++i;
                FSimpleCmdCmdIndex = i - 1;
            }
            break;
        }
        case CmdItem::End:
            item.end();
            break;
        }
    }
}

// Moves the index just before the next end item and resumes through a posted call. For example, in
// the six-item search list with end items at 4 and 5, a failure at index 3 sets the index to 3, so
// items 4 and 5 still run.
void TQLM610ComPort::FinishCommandList()
{
    FListFailed = true;
    int i = FSimpleCmdCmdIndex + 1;
    while (i < FSimpleCmdItemsList.size() && !FSimpleCmdItemsList[i].endItem)
        ++i;
    FSimpleCmdCmdIndex = i - 1;
    if (FCommandEngineState != cmest_Idle)
        SetState(cmest_IdleNextCmd);
    auto alive = FAlive;
    FClock->Post([this, alive] {
        if (*alive && FSimpleCmdListProcessing)
            RunNext();
    });
}

// A list with any failed item counts as failed. The line is then closed if this object opened it,
// before the owner hears the result.
void TQLM610ComPort::ListDone()
{
    FSimpleCmdListProcessing = false;
    FSimpleCmdItemsList.clear();
    FSimpleCmdCmdIndex = -1;
    const bool success = !FListFailed;
    SetState(cmest_Idle);
    EndExchange(!success);
    if (OnCommandListProcessEnd)
        OnCommandListProcessEnd(success);
}

// ---- operations -------------------------------------------------------------------------

TCommandSendError TQLM610ComPort::SendCmd(int cmdNum, int param0)
{
    // A busy port reports csErr_DeviceBusy without sending. Otherwise the result is whatever
    // FrameAssembled stored while the engine sent the frame.
    if (IsBusy())
        return Busy();
    FStartError = csErr_NoErrorCmdSuccessfull;
    if (!FCommandEngine.SendCmd(cmdNum, param0)) {
        Report(csErr_ThisCmdNotImplementedThisCommMode);
        return csErr_ThisCmdNotImplementedThisCommMode;
    }
    return FStartError;
}

TCommandSendError TQLM610ComPort::SendResetCmdToModem()
{
    // A reset is never sent through Bluetooth.
    if (SendCommandThroughBluetooth()) {
        Report(csErr_ThisCmdNotImplementedThisCommMode);
        return csErr_ThisCmdNotImplementedThisCommMode;
    }
    return SendCmd(0, -1);
}

TCommandSendError TQLM610ComPort::SendReadFwVersionCmdToModem()
{
    return SendCmd(2, -1);
}

TCommandSendError TQLM610ComPort::SendReadStatusCmdToModem()
{
    return SendCmd(1, -1);
}

TCommandSendError TQLM610ComPort::SendReadFwVerAndStatusCmdToModem()
{
    if (IsBusy())
        return Busy();
    // Firmware version (2) first, then status (1). IsBluetoothModulPresent needs both.
    QList<CmdItem> l;
    l.append(Cmd(2));
    l.append(Cmd(1));
    if (!StartList(l)) {
        Report(csErr_SendDataNotSuccessfull);
        return csErr_SendDataNotSuccessfull;
    }
    return csErr_NoErrorCmdSuccessfull;
}

TQLM610CmdEConfigSettings &TQLM610ComPort::AdditionalConfigSettings()
{
    return FAdditionalConfigSettings;
}

void TQLM610ComPort::DesiredChanged()
{
    // FSyncingDesired stops the edits of SetDesiredAndSend from each triggering a send. Without
    // SendImmediately, or while busy, the change is not sent and not queued.
    if (FSyncingDesired || !(FCommandSendSettings & CmdSendSet_SendImmediately) || IsBusy())
        return;
    SendAllAdditionalConfigSettingsToModem();
}

bool TQLM610ComPort::DesiredDiffersFromModem() const
{
    // Before the modem's configuration was read nothing is known: everything is sent.
    if (!FConfigKnown)
        return true;
    return !FAdditionalConfigSettings.IsEqual(FCommandEngine.ConfigSettings());
}

TCommandSendError TQLM610ComPort::SendAllAdditionalConfigSettingsToModem()
{
    if (IsBusy())
        return Busy();
    // The skip item comes first. When the desired settings equal the modem's known ones, it
    // returns 1 and jumps over the send, and the list ends as a success with nothing sent.
    QList<CmdItem> l;
    CmdItem send = Item(CmdItem::Step);
    send.step = [this] { return StartFrame([this] { return FCommandEngine.SendCompleteConfigSettings(FAdditionalConfigSettings); }); };
    CmdItem skip = Item(CmdItem::Control);
    skip.control = [this] { return DesiredDiffersFromModem() ? 0 : 1; };
    l << skip << send;
    if (!StartList(l)) {
        Report(csErr_SendDataNotSuccessfull);
        return csErr_SendDataNotSuccessfull;
    }
    return csErr_NoErrorCmdSuccessfull;
}

TCommandSendError TQLM610ComPort::SendAllSettingsWithBTMASettingsToModem()
{
    if (IsBusy())
        return Busy();
    QList<CmdItem> l;
    CmdItem skip = Item(CmdItem::Control);
    skip.control = [this] { return DesiredDiffersFromModem() ? 0 : 1; };
    CmdItem send = Item(CmdItem::Step);
    send.step = [this] { return StartFrame([this] { return FCommandEngine.SendCompleteConfigSettings(FAdditionalConfigSettings); }); };
    CmdItem skipName = Item(CmdItem::Control);
    // Command 9 is sent only when a module is present, its settings have changed, and the link is
    // USB; otherwise this control skips it.
    skipName.control = [this] {
        return IsBluetoothModulPresent() && FCommandEngine.BTModulAdditionalSettings().IsChanged()
                && GetCommunicationMode() == qlmCommMode_USBSerialPort
            ? 0
            : 1;
    };
    l << skip << send << skipName << Cmd(9);
    if (!StartList(l)) {
        Report(csErr_SendDataNotSuccessfull);
        return csErr_SendDataNotSuccessfull;
    }
    return csErr_NoErrorCmdSuccessfull;
}

// The build call may reach FrameAssembled at once. True only when the engine had a frame and the
// exchange actually started, which lets a step item say that its answer will resume the list.
bool TQLM610ComPort::StartFrame(const std::function<bool()> &build)
{
    FStartError = csErr_NoErrorCmdSuccessfull;
    if (!build()) {
        Report(csErr_ThisCmdNotImplementedThisCommMode);
        return false;
    }
    return FStartError == csErr_NoErrorCmdSuccessfull;
}

// Busy ports drop the change. When the modem's configuration is known, the desired settings start
// from it, so only the requested field differs and nothing else the modem holds is overwritten.
void TQLM610ComPort::SetDesiredAndSend(const std::function<void(TQLM610CmdEConfigSettings &)> &change)
{
    if (IsBusy())
        return;
    FSyncingDesired = true;
    if (FConfigKnown)
        FAdditionalConfigSettings.Assign(FCommandEngine.ConfigSettings());
    change(FAdditionalConfigSettings);
    FSyncingDesired = false;
    SendAllAdditionalConfigSettingsToModem();
}

void TQLM610ComPort::SendRSOnCmdToModem()
{
    SetDesiredAndSend([](TQLM610CmdEConfigSettings &c) { c.SetLPRSSettings(qlmLPRSMode_RSOnlyOn); });
}

void TQLM610ComPort::SendLPAndRSOnCmdToModem()
{
    SetDesiredAndSend([](TQLM610CmdEConfigSettings &c) { c.SetLPRSSettings(qlmLPRSMode_LoopPowerOnRSOn); });
}

void TQLM610ComPort::SendLPOffCmdToModem()
{
    // Turning LP off while LP and RS are both on keeps RS on; from any other mode both go off.
    SetDesiredAndSend([](TQLM610CmdEConfigSettings &c) {
        c.SetLPRSSettings(c.LPRSSettings() == qlmLPRSMode_LoopPowerOnRSOn ? qlmLPRSMode_RSOnlyOn
                                                                          : qlmLPRSMode_LoopPowerOffRSOff);
    });
}

void TQLM610ComPort::SendRSOffCmdToModem()
{
    SetDesiredAndSend([](TQLM610CmdEConfigSettings &c) { c.SetLPRSSettings(qlmLPRSMode_RSOnlyOff); });
}

void TQLM610ComPort::SendLPAndRSOffCmdToModem()
{
    SetDesiredAndSend([](TQLM610CmdEConfigSettings &c) { c.SetLPRSSettings(qlmLPRSMode_LoopPowerOffRSOff); });
}

void TQLM610ComPort::SendBTModulOnCmdToModem()
{
    SetDesiredAndSend([](TQLM610CmdEConfigSettings &c) { c.SetBluetoothModuleMode(qlmBTMode_On); });
}

void TQLM610ComPort::SendBTModulOffCmdToModem()
{
    SetDesiredAndSend([](TQLM610CmdEConfigSettings &c) { c.SetBluetoothModuleMode(qlmBTMode_Off); });
}

TCommandSendError TQLM610ComPort::SendBTModulSetAdditionalNameCmdToModem(const QString &name)
{
    // The checks go in order: not through Bluetooth, a module present, not busy. An engine that
    // builds no frame gives csErr_NoDataFrameToSend.
    if (SendCommandThroughBluetooth()) {
        Report(csErr_ThisCmdNotImplementedThisCommMode);
        return csErr_ThisCmdNotImplementedThisCommMode;
    }
    if (!IsBluetoothModulPresent()) {
        Report(csErr_NotCompatibleDevice);
        return csErr_NotCompatibleDevice;
    }
    if (IsBusy())
        return Busy();
    FStartError = csErr_NoErrorCmdSuccessfull;
    if (!FCommandEngine.SendCMDSetBTModuleName(name)) {
        Report(csErr_NoDataFrameToSend);
        return csErr_NoDataFrameToSend;
    }
    return FStartError;
}

TCommandSendError TQLM610ComPort::SendBTModuleSetPSWCmdToModem(const QString &pin)
{
    if (SendCommandThroughBluetooth()) {
        Report(csErr_ThisCmdNotImplementedThisCommMode);
        return csErr_ThisCmdNotImplementedThisCommMode;
    }
    if (!IsBluetoothModulPresent()) {
        Report(csErr_NotCompatibleDevice);
        return csErr_NotCompatibleDevice;
    }
    if (IsBusy())
        return Busy();
    FStartError = csErr_NoErrorCmdSuccessfull;
    if (!FCommandEngine.SendCMDSetBTModulePSW(pin)) {
        Report(csErr_NoDataFrameToSend);
        return csErr_NoDataFrameToSend;
    }
    return FStartError;
}

TCommandSendError TQLM610ComPort::SendTurnOffCmdToModem()
{
    // Command 112 goes through Bluetooth and 12 otherwise. AnswerEnded closes the line after
    // either one.
    return SendCmd(SendCommandThroughBluetooth() ? 112 : 12, -1);
}

// ---- link switch ------------------------------------------------------------------------

TCommandSendError TQLM610ComPort::SendSwitchToBTSerialCommModeWithBTPortPTest(const QString &btPortName)
{
    // Only from the USB link and with a Bluetooth port named. The list reads status (1) and
    // firmware (2), and sends 7 with parameter 1 unless the module is already on. It then proves
    // the port, switches, and always runs the end item.
    if (GetCommunicationMode() != qlmCommMode_USBSerialPort || btPortName.isEmpty()) {
        Report(csErr_ThisCmdNotImplementedThisCommMode);
        return csErr_ThisCmdNotImplementedThisCommMode;
    }
    if (!IsBluetoothModulPresent()) {
        Log(kErr, QStringLiteral("Device type is not compatible OR Bluetooth module not present!"));
        Report(csErr_NotCompatibleDevice);
        return csErr_NotCompatibleDevice;
    }
    if (IsBusy() || FTempLine || FTempPort)
        return Busy();
    FBTPortNameAtSwitchToBTSerialCommMode = btPortName;
    QList<CmdItem> l;
    l.append(Cmd(1));
    l.append(Cmd(2));
    CmdItem skipOn = Item(CmdItem::Control);
    skipOn.control = [this] { return FCommandEngine.ConfigSettings().BluetoothModuleMode() == qlmBTMode_On ? 1 : 0; };
    l << skipOn << Cmd(7, 1);
    CmdItem proof = Item(CmdItem::Step);
    proof.step = [this, btPortName] { return ProofStep(btPortName); };
    CmdItem sw = Item(CmdItem::Step);
    sw.step = [this, btPortName] { return SwitchStep(btPortName); };
    CmdItem end = Item(CmdItem::End);
    end.endItem = true;
    end.end = [this, btPortName] {
        const bool onBT = GetCommunicationMode() == qlmCommMode_BTSerialPort;
        // If the switch did not land on Bluetooth and the inner line is no longer on the
        // remembered USB port, the line goes back there.
        if (!onBT && FInner->portName() != FTempUsbSerPortName && !FTempUsbSerPortName.isEmpty())
            BackToUsb();
        ReleaseTempPort();
        if (OnSerialCommModeChange)
            OnSerialCommModeChange(onBT, btPortName);
    };
    l << proof << sw << end;
    if (!StartList(l)) {
        Report(csErr_SendDataNotSuccessfull);
        return csErr_SendDataNotSuccessfull;
    }
    return csErr_NoErrorCmdSuccessfull;
}

TCommandSendError TQLM610ComPort::SendSwitchToUsbSerialCommMode()
{
    // Only from the Bluetooth link. Command 108 moves the line back in AnswerEnded, and the end
    // item reports whether the mode is now USB, together with the owner's port name.
    if (GetCommunicationMode() != qlmCommMode_BTSerialPort) {
        Report(csErr_ThisCmdNotImplementedThisCommMode);
        return csErr_ThisCmdNotImplementedThisCommMode;
    }
    if (IsBusy())
        return Busy();
    QList<CmdItem> l;
    l.append(Cmd(108));
    CmdItem end = Item(CmdItem::End);
    end.endItem = true;
    end.end = [this] {
        if (OnSerialCommModeChange)
            OnSerialCommModeChange(GetCommunicationMode() == qlmCommMode_USBSerialPort, portName());
    };
    l << end;
    if (!StartList(l)) {
        Report(csErr_SendDataNotSuccessfull);
        return csErr_SendDataNotSuccessfull;
    }
    return csErr_NoErrorCmdSuccessfull;
}

// The temporary line is reused, but closed first when open. It takes the Bluetooth-path settings
// and never changes DTR. Its buffer is cleared before the open, so no bytes from an earlier use
// count.
bool TQLM610ComPort::OpenTempLine(const QString &port)
{
    if (!FTempLine)
        FTempLine = FMakeLine();
    SerialLine &t = *FTempLine;
    if (t.isOpen())
        t.close();
    t.setPortName(port);
    t.setBaudRate(FCommandEngineBTComPortSettings.BaudRate);
    t.setDataBits(FCommandEngineBTComPortSettings.DataBits);
    t.setParity(FCommandEngineBTComPortSettings.Parity);
    t.setStopBits(FCommandEngineBTComPortSettings.StopBits);
    t.setDtrChangeDisabled(true);
    t.OnRxChar = [this](SerialLine *, int count) { TempRx(count); };
    t.OnError = [this](SerialLine *, const QString &m, int c, const QString &s) {
        Log(kErr, kTempPortError.arg(m).arg(c).arg(s));
    };
    FTempQLMPortRxBuffer.clear();
    return t.open();
}

// Drains the temporary line and keeps at most 128 bytes. The first bytes after a request move its
// state from Wait to Rx.
void TQLM610ComPort::TempRx(int)
{
    if (!FTempLine)
        return;
    uint8_t buf[256];
    for (;;) {
        const int n = FTempLine->read(buf, int(sizeof buf));
        if (n <= 0)
            break;
        const int room = kRxBufferSize - int(FTempQLMPortRxBuffer.size());
        if (room > 0)
            FTempQLMPortRxBuffer.append(reinterpret_cast<const char *>(buf), std::min(n, room));
    }
    if (FTempQLMPortState == TQLMst_Wait)
        FTempQLMPortState = TQLMst_Rx;
    // During a proof, two bytes are enough to judge. Each batch then restarts a 100 ms timer
    // instead of waiting out the full second.
    if (FProofRunning && FTempQLMPortRxBuffer.size() >= 2)
        FCommandTimeOutTimer->Start(100); // the answer is in; a short gap ends it
}

// Both the temporary line and the temporary port go. The port loses the callbacks this object set
// and is closed, but it is deleted only in a later posted call, because this may be running inside
// its own handler.
void TQLM610ComPort::ReleaseTempPort()
{
    if (FTempLine) {
        FTempLine->detachEvents();
        FTempLine->close();
        FTempLine.reset();
    }
    if (FTempPort) {
        TQLM610ComPort *p = FTempPort.get();
        p->OnCommandEngineError = nullptr;
        p->OnCommandEngineStateChanged = nullptr;
        p->OnCommandSuccessfull = nullptr;
        p->OnLogMsg = nullptr;
        p->close();
        // It may be inside its own event handler: it goes once that returns, or with this
        // port when the program ends first.
        FRetiredTempPorts.push_back(std::move(FTempPort));
        FClock->Post([this, alive = FAlive] {
            if (*alive)
                FRetiredTempPorts.clear();
        });
    }
    FTempQLMPortState = TQLMst_Idle;
    FProofRunning = false;
}

// Sends the text "AT+S?" on the Bluetooth port and waits up to 1000 ms in cmset_WaitBTFound.
// WaitBTFoundElapsed then judges the first two bytes. A failed open or write drops the temporary
// line and fails this step.
bool TQLM610ComPort::ProofStep(const QString &btPort)
{
    // A port the user picked may belong to any device: it has to answer the modem's status
    // request before anything else is sent there.
    FProofRunning = true;
    FTempQLMPortState = TQLMst_Idle;
    if (!OpenTempLine(btPort)) {
        Log(kErr, QStringLiteral("\"Temporary\" port open error. (%1)").arg(btPort));
        ReleaseTempPort();
        Report(csErr_ImTryOpenPortButErrorAtOpen);
        return false;
    }
    FTempQLMPortState = TQLMst_Wait;
    const QByteArray q("AT+S?");
    Log(QStringLiteral("STX"), Hex(q));
    if (FTempLine->write(reinterpret_cast<const uint8_t *>(q.constData()), int(q.size())) <= 0) {
        ReleaseTempPort();
        Report(csErr_SendDataNotSuccessfull);
        return false;
    }
    // The owner's traffic pauses until the proof is judged.
    FCommandModeActiveProgress = true;
    SetState(cmset_WaitBTFound);
    FCommandTimeOutTimer->Start(1000);
    return true;
}

// Remembers the USB port (the inner line's name, or the owner's name when it has none) and whether
// it was open. It then moves the inner line onto the Bluetooth port with the owner's settings. A
// second modem port on the USB name (subtype 2) sends command 8, which it opens for itself through
// auto-open.
bool TQLM610ComPort::SwitchStep(const QString &btPort)
{
    FCommandModeActiveProgress = true;
    FTempUsbSerPortName = FInner->portName().isEmpty() ? portName() : FInner->portName();
    FCommandEngineBTComPortSettings.Port = btPort;
    FTempQLMBOpenedPort = FInner->isOpen();
    if (FInner->isOpen())
        FInner->close();
    FInner->setPortName(btPort);
    ApplyUserSettingsToInner(false);
    if (!FInner->open()) {
        Report(csErr_ImTryOpenPortButErrorAtOpen);
        BackToUsb();
        return false;
    }
    SetState(cmest_IdleNextCmd);
    FTempQLMPortState = TQLMst_Idle;
    FTempPort = std::make_unique<TQLM610ComPort>(FMakeLine(), FClock, FMakeLine);
    TQLM610ComPort &t = *FTempPort;
    t.SetCommandSendSettings(CmdSendSet_SendImmediately | CmdSendSet_OpenPortAutoIfNotOpen);
    t.CommandEngineComPortSettings() = FCommandEngineComPortSettings;
    t.CommandEngineBTComPortSettings().Port = btPort;
    t.CommandEngineBTComPortSettings().UseUserComportSettings = true;
    t.SetDevSubTypeID(2);
    t.setPortName(FTempUsbSerPortName);
    t.OnLogMsg = OnLogMsg;
    // Any error from the helper stops the wait, takes the inner line back to USB and passes the
    // error on. While the switch is still being awaited, the list also jumps to its end items.
    t.OnCommandEngineError = [this](TCommandSendError e) {
        if (e == csErr_NoErrorCmdSuccessfull)
            return;
        const bool waiting = FCommandEngineState == cmest_WaitSwitchToBTSerialCommMode;
        FCommandTimeOutTimer->Stop();
        BackToUsb();
        Report(e);
        if (waiting && FSimpleCmdListProcessing) {
            FListFailed = true;
            SetState(cmest_IdleNextCmd);
            FinishCommandList();
        }
    };
    t.OnCommandSuccessfull = [this](int cmd) {
        // Only a successful answer to command 8 that leaves the helper in Bluetooth mode with a
        // zero error-and-status value records the Bluetooth link and puts this engine in Bluetooth
        // mode.
        if (cmd == 8 && FTempPort && FTempPort->GetCommunicationMode() == qlmCommMode_BTSerialPort
            && FTempPort->ErrorAndStatus() == 0) {
            FLinkBTPortName = FBTPortNameAtSwitchToBTSerialCommMode;
            FCommandEngine.SetCommunicationModeState(qlmCommMode_BTSerialPort);
            if (OnCommandSuccessfull)
                OnCommandSuccessfull(8);
        }
    };
    // TimerElapsed polls every 500 ms until the helper is no longer busy.
    SetState(cmest_WaitSwitchToBTSerialCommMode);
    FCommandTimeOutTimer->Start(500);
    if (t.SendCmd(8, -1) != csErr_NoErrorCmdSuccessfull) {
        FCommandTimeOutTimer->Stop();
        SetState(cmest_IdleNextCmd);
        Report(csErr_SendDataNotSuccessfull);
        BackToUsb();
        return false;
    }
    return true;
}

// Does nothing before a switch has remembered a USB port. The line is reopened only if it was open
// when the switch began.
void TQLM610ComPort::BackToUsb()
{
    if (FTempUsbSerPortName.isEmpty())
        return;
    if (FInner->isOpen())
        FInner->close();
    FInner->setPortName(FTempUsbSerPortName);
    FLinkBTPortName.clear();
    if (FTempQLMBOpenedPort)
        FInner->open();
}

// ---- Bluetooth search -------------------------------------------------------------------

bool TQLM610ComPort::SendFindBTModulCmdToModem(const QString &btPortName)
{
    // Not offered through Bluetooth. The list reads status and firmware and jumps to the end items
    // when no module is present. It turns the module on with 7 and parameter 1 if it was off,
    // searches, turns it off again only if the search turned it on, and reports the result.
    if (SendCommandThroughBluetooth())
        return false;
    if (IsBusy() || FTempLine || FTempPort) {
        Busy();
        return false;
    }
    FFindBTPortName = btPortName;
    FTempQLMRetryCount = 0;
    FTempQLMBeforeBTOnState = false;
    FCommandEngine.ClearFindModemBTSuccessedState();
    QList<CmdItem> l;
    l.append(Cmd(1));
    l.append(Cmd(2));
    CmdItem noModule = Item(CmdItem::Control);
    noModule.control = [this] { return IsBluetoothModulPresent() ? 0 : 2; };
    CmdItem skipOn = Item(CmdItem::Control);
    skipOn.control = [this] {
        if (FCommandEngine.ConfigSettings().BluetoothModuleMode() == qlmBTMode_On)
            return 1;
        // Only when the module was off does the end item turn it off again.
        FTempQLMBeforeBTOnState = true; // it was off: it goes off again afterwards
        return 0;
    };
    CmdItem find = Item(CmdItem::Step);
    find.step = [this] { return FindStep(); };
    auto switchedOn = [this] {
        return FTempQLMBeforeBTOnState && FCommandEngine.ConfigSettings().BluetoothModuleMode() == qlmBTMode_On;
    };
    CmdItem offAgain = Item(CmdItem::Step);
    offAgain.endItem = true;
    offAgain.step = [this, switchedOn] {
        if (!switchedOn())
            return false;
        FTempQLMBeforeBTOnState = false;
        return StartFrame([this] { return FCommandEngine.SendCmdSetBTModulOff(); });
    };
    CmdItem end = Item(CmdItem::End);
    end.endItem = true;
    end.end = [this] {
        ReleaseTempPort();
        FTempQLMFindBTPortProgressing = false;
        if (OnFindBTModemEnd)
            OnFindBTModemEnd(FCommandEngine.FindModemBTSuccessed(), FFindBTPortName);
    };
    l << noModule << skipOn << Cmd(7, 1) << find << offAgain << end;
    FTempQLMFindBTPortProgressing = true;
    if (!StartList(l)) {
        FTempQLMFindBTPortProgressing = false;
        Report(csErr_SendDataNotSuccessfull);
        return false;
    }
    return true;
}

bool TQLM610ComPort::FindStep()
{
    FCommandEngine.ClearFindModemBTSuccessedState();
    // The port named for this search, else the stored Bluetooth port.
    const QString port = FFindBTPortName.isEmpty() ? FCommandEngineBTComPortSettings.Port : FFindBTPortName;
    // A port that does not open counts as "not found" rather than as a failure. True tells RunNext
    // that the posted call will move the list on.
    if (!OpenTempLine(port)) {
        FTempQLMPortState = TQLMst_TimeOut;
        Log(kErr, QStringLiteral("\"Temporary\" port open error. (%1)").arg(port));
        FTempQLMPortState = TQLMst_Idle;
        // Not found; the list goes on (the module goes off again when the search put it on).
        NextAfterAnswer();
        return true;
    }
    FTempQLMPortState = TQLMst_Wait;
    if (!StartFrame([this] { return FCommandEngine.SendCMDFindBTModem(); })) {
        FTempQLMPortState = TQLMst_Idle;
        Report(csErr_SendDataNotSuccessfull);
        return false;
    }
    return true;
}

void TQLM610ComPort::WaitBTFoundElapsed()
{
    // The proof passes only when the first two bytes are "RS", "LP" or "OF". A pass runs the next
    // item straight away; anything else fails the list as an incompatible device.
    if (FProofRunning) {
        const QByteArray a = FTempQLMPortRxBuffer.left(2);
        const bool proven = a == "RS" || a == "LP" || a == "OF";
        FProofRunning = false;
        if (FTempLine) {
            FTempLine->detachEvents();
            FTempLine->close();
            FTempLine.reset();
        }
        FTempQLMPortState = TQLMst_Idle;
        SetState(cmest_IdleNextCmd);
        if (proven) {
            Log(QStringLiteral("ACK"), Hex(FTempQLMPortRxBuffer));
            RunNext();
            return;
        }
        Log(kErr, QStringLiteral("No QLM610 answered on the Bluetooth port %1.").arg(FBTPortNameAtSwitchToBTSerialCommMode));
        FListFailed = true;
        Report(csErr_NotCompatibleDevice);
        FinishCommandList();
        return;
    }
    if (FTempQLMPortState == TQLMst_Wait) {
        // Still nothing from the Bluetooth side: the search is sent again, up to
        // FTempQLMMaxRetryCount more times, then given up. Inside a list that lets the next item
        // run without marking a failure.
        if (FTempQLMRetryCount < FTempQLMMaxRetryCount && FTempQLMFindBTPortProgressing) {
            ++FTempQLMRetryCount;
            SetState(cmest_IdleNextCmd);
            if (!FindStep()) {
                FListFailed = true;
                FinishCommandList();
            }
            return;
        }
        FTempQLMPortState = TQLMst_TimeOut;
        Log(kErr, QStringLiteral("No answer @ BT!"));
        if (!FTempQLMPortRxBuffer.isEmpty())
            Log(QStringLiteral("ACK"), QStringLiteral("Received@Timeout: ") + Hex(FTempQLMPortRxBuffer));
        FTempQLMPortState = TQLMst_Idle;
        if (FSimpleCmdListProcessing) {
            SetState(cmest_IdleNextCmd);
            NextAfterAnswer();
        } else {
            SetState(cmest_Idle);
            Report(csErr_NoAnswerTimeOut);
        }
        return;
    }
    // Bytes did arrive. They are handed over as the answer, and 100 ms later the Rx branch of
    // TimerElapsed processes them through AnswerEnded.
    if (FTempQLMPortState == TQLMst_Rx || FTempQLMPortState == TQLMst_Ready) {
        FTempQLMPortState = TQLMst_Ready;
        FCmdRxBuffer = FTempQLMPortRxBuffer;
        SetState(cmest_Rx);
        FCommandTimeOutTimer->Start(100);
        return;
    }
    // Any other temporary-line state is inconsistent with this wait.
    Log(kErr, QStringLiteral("Invalid state @ CmdEngineState=\"cmset_WaitBTFound\"!"));
    ReleaseTempPort();
    if (FSimpleCmdListProcessing) {
        SetState(cmest_IdleNextCmd);
        Report(csErr_UnknownError);
        FinishCommandList();
    } else {
        SetState(cmest_Idle);
        Report(csErr_UnknownError);
    }
}

// ---- DTR blinking -----------------------------------------------------------------------

void TQLM610ComPort::FlashingDTR(const QString &portName, int count, int delayMs)
{
    // The port changes only for an idle port that is not blinking; the line is closed if it is on
    // another port. The blink itself then follows the same rules as below.
    if (!portName.isEmpty() && !IsBusy() && !FFlashingEnabled) {
        if (FInner->isOpen() && FInner->portName() != portName)
            FInner->close();
        setPortName(portName);
    }
    FlashingDTR(count, delayMs);
}

void TQLM610ComPort::FlashingDTR(int count, int delayMs)
{
    // A count of 0 stops blinking. DTR is left at dtrChangeDisabled() (high when changes are
    // disabled, low otherwise), and a line that blinking opened is closed.
    if (count == 0) {
        FFlashingTimer->Stop();
        if (FFlashingEnabled && !IsBusy() && FInner->isOpen())
            FInner->setDtr(dtrChangeDisabled());
        if (FFlashingImOpenThePort) {
            FFlashingImOpenThePort = false;
            FInner->close();
        }
        FFlashingEnabled = false;
        return;
    }
    if (!FInner->isOpen() && (FCommandSendSettings & CmdSendSet_OpenPortAutoIfNotOpen) && !FFlashingEnabled) {
        if (OpenInner())
            FFlashingImOpenThePort = true;
    }
    // Nothing starts with a delay of 0 or less, while already blinking, while busy, or on a closed
    // line.
    if (delayMs <= 0 || FFlashingEnabled || IsBusy() || !FInner->isOpen())
        return;
    // Each pulse takes two ticks; -1 means blink until stopped, since FlashTick counts down only
    // values above 0. For example, count 3 gives 6.
    FFlashingCount = count > 0 ? count * 2 : -1;
    FFlashingDelay = delayMs;
    FFlashingEnabled = true;
    FInner->setDtr(false);
    FFlashingStateOn = true;
    FFlashingTimer->Start(delayMs);
}

void TQLM610ComPort::FlashTick()
{
    // An exchange or a closed line ends blinking at once, without setting DTR back.
    if (IsBusy() || !FInner->isOpen() || !FFlashingEnabled) {
        FFlashingEnabled = false;
        return;
    }
    if (FFlashingCount > 0)
        --FFlashingCount;
    // Tracing count 1 (value 2): the first tick leaves 1 and sets DTR high, and the second reaches
    // 0 and stops. So each requested pulse is one high period, and count 3 gives three.
    if (FFlashingCount > 0 || FFlashingCount == -1) {
        FInner->setDtr(FFlashingStateOn);
        FFlashingStateOn = !FFlashingStateOn;
        FFlashingTimer->Start(FFlashingDelay);
        return;
    }
    FlashingDTR(0, 0);
}

} // namespace orvex
