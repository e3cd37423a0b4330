// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/qlm610_engine.h"

namespace orvex {

namespace {

const QString kSubCmd = QStringLiteral("SUB_CMD");

// Renders bytes as upper-case two-digit hex, each followed by a space. From index maskFrom on,
// each byte shows as "** " instead. Example: "AT+P=1234" with maskFrom 5 gives "41 54 2B 50 3D **
// ** ** ** ". A negative maskFrom masks nothing.
QString HexBytes(const QByteArray &b, int maskFrom = -1)
{
    QString s;
    // Each byte takes three characters: two hex digits and a space.
    s.reserve(b.size() * 3);
    for (int i = 0; i < b.size(); ++i) {
        if (maskFrom >= 0 && i >= maskFrom)
            s += QStringLiteral("** ");
        else
            s += QStringLiteral("%1 ").arg(uint8_t(b[i]), 2, 16, QLatin1Char('0')).toUpper();
    }
    return s;
}

} // namespace

// ---- configuration ---------------------------------------------------------------------

void TQLM610CmdEConfigSettings::Touch(bool changed)
{
    // Outside an update, a real change fires OnChanged at once. When the owning engine is not
    // decoding an answer, the whole record also goes out as one command 255, or as the LPRS text
    // command over Bluetooth. Inside BeginUpdate/EndUpdate, only the change flag is set here.
    if (changed) {
        FChangedConfSettings = true;
        if (FUpdateCount == 0 && OnChanged)
            OnChanged();
    }
    // The modem is told only of a real change; a write of the value it already has would
    // cost an exchange and tell nothing.
    if (changed && FOwnerCommandEngine && !FOwnerCommandEngine->ProcessingProgress() && FUpdateCount == 0)
        FOwnerCommandEngine->SendCompleteConfigSettings(*this);
}

void TQLM610CmdEConfigSettings::SetOperatingMode(TQLM610ModemMode v)
{
    // Every setter compares before storing, so writing the value already held neither fires
    // OnChanged nor sends anything.
    const bool c = v != FOperatingMode;
    FOperatingMode = v;
    Touch(c);
}

void TQLM610CmdEConfigSettings::SetServiceInterfaceBaudSettings(TQLM610SerIntfBaud v)
{
    const bool c = v != FSerIntfBaudSettings;
    FSerIntfBaudSettings = v;
    Touch(c);
}

void TQLM610CmdEConfigSettings::SetLPRSSettings(TQLM610LPRSMode v)
{
    const bool c = v != FLPRSSettings;
    FLPRSSettings = v;
    Touch(c);
}

void TQLM610CmdEConfigSettings::SetBluetoothModuleMode(TQLM610BluetoothModulMode v)
{
    const bool c = v != FBluetoothModulMode;
    FBluetoothModulMode = v;
    Touch(c);
}

void TQLM610CmdEConfigSettings::BeginUpdate()
{
    // Only the outermost BeginUpdate clears the change flag and fires OnBeginUpdate; nested calls
    // only raise the count.
    if (FUpdateCount++ == 0) {
        FChangedConfSettings = false;
        if (OnBeginUpdate)
            OnBeginUpdate();
    }
}

void TQLM610CmdEConfigSettings::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes below zero.
    if (FUpdateCount <= 0)
        return;
    if (--FUpdateCount == 0) {
        const bool changed = FChangedConfSettings;
        FChangedConfSettings = false;
        // The batch is reported by one OnChanged. Unlike Touch outside an update, nothing is sent
        // to the modem here.
        if (changed && OnChanged)
            OnChanged();
        if (OnEndUpdate)
            OnEndUpdate();
    }
}

bool TQLM610CmdEConfigSettings::IsEqual(const TQLM610CmdEConfigSettings &o) const
{
    // Compares only the four modem fields; the change flag and the update count play no part.
    return FOperatingMode == o.FOperatingMode && FSerIntfBaudSettings == o.FSerIntfBaudSettings
        && FLPRSSettings == o.FLPRSSettings && FBluetoothModulMode == o.FBluetoothModulMode;
}

void TQLM610CmdEConfigSettings::Assign(const TQLM610CmdEConfigSettings &o)
{
    // Wrapped in an update, so copying four fields fires OnChanged at most once and sends nothing
    // to the modem.
    BeginUpdate();
    SetOperatingMode(o.FOperatingMode);
    SetServiceInterfaceBaudSettings(o.FSerIntfBaudSettings);
    SetLPRSSettings(o.FLPRSSettings);
    SetBluetoothModuleMode(o.FBluetoothModulMode);
    EndUpdate();
}

void TQLM610CmdEConfigSettings::Reset()
{
    // Restores defaults silently, without OnChanged or a send, which ResetEngine relies on while
    // it clears the engine.
    FOperatingMode = qlmMMode_HART;
    FSerIntfBaudSettings = qlmServIntfBaudRate38400;
    FLPRSSettings = qlmLPRSMode_RSOnlyOff;
    FBluetoothModulMode = qlmBTMode_Off;
    FChangedConfSettings = false;
}

// ---- Bluetooth module settings ----------------------------------------------------------

void TQLM610BTModulAdditionalSettings::Touch(bool changed)
{
    if (!changed)
        return;
    // During an update the event is only owed (FPendingEvent); EndUpdate pays it once when the
    // last update closes.
    FChangedSettings = true;
    if (FUpdateCount > 0)
        FPendingEvent = true;
    else if (OnChanged)
        OnChanged();
}

void TQLM610BTModulAdditionalSettings::SetBTModulAdditionalName(const QString &name)
{
    const bool c = name != FBluetoothModulAdditionalName;
    FBluetoothModulAdditionalName = name;
    Touch(c);
}

void TQLM610BTModulAdditionalSettings::SetPINCode(uint16_t pin)
{
    const bool c = pin != FBluetoothModulPINPSW;
    FBluetoothModulPINPSW = pin;
    Touch(c);
}

void TQLM610BTModulAdditionalSettings::EndUpdate()
{
    // Fires the deferred OnChanged only when the outermost update closes and some setter inside it
    // made a real change.
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FPendingEvent) {
        FPendingEvent = false;
        if (OnChanged)
            OnChanged();
    }
}

void TQLM610BTModulAdditionalSettings::Assign(const TQLM610BTModulAdditionalSettings &o)
{
    BeginUpdate();
    SetBTModulAdditionalName(o.FBluetoothModulAdditionalName);
    SetPINCode(o.FBluetoothModulPINPSW);
    EndUpdate();
}

void TQLM610BTModulAdditionalSettings::Reset(uint16_t defaultPin)
{
    // A silent reset: no OnChanged, and any owed event from an open update is dropped.
    FBluetoothModulAdditionalName.clear();
    FBluetoothModulPINPSW = defaultPin;
    FChangedSettings = false;
    FPendingEvent = false;
}

// ---- configuration byte -----------------------------------------------------------------

uint8_t EncodeConfigByte(TQLM610ModemMode mode, TQLM610SerIntfBaud baud, TQLM610BluetoothModulMode bt,
                         TQLM610LPRSMode lprs)
{
    // Layout: bits 0-1 mode (HART 0x01, any other mode 0x02), bit 2 Bluetooth on, bits 3-4 LPRS,
    // bits 5-7 baud index. Example: HART, baud index 2, Bluetooth on, RSOnlyOn gives
    // 0x01|0x04|0x08|0x40 = 0x4D. RSOnlyOff and LoopPowerOffRSOff both leave bits 3-4 zero.
    uint8_t b = mode == qlmMMode_HART ? 0x01 : 0x02;
    if (bt == qlmBTMode_On)
        b |= 0x04;
    if (lprs == qlmLPRSMode_RSOnlyOn)
        b |= 0x08;
    else if (lprs == qlmLPRSMode_LoopPowerOnRSOn)
        b |= 0x10;
    // Only the low three bits of the baud value fit; a value of 9 would be stored as 1.
    b |= uint8_t((int(baud) & 0x07) << 5);
    return b;
}

// ---- engine -----------------------------------------------------------------------------

TQLM610CommandEngine::TQLM610CommandEngine() : FConfigSettings(this)
{
    // FConfigSettings was built with this engine as owner, so its Touch can send; ResetEngine then
    // puts every field at its default and starts in USB mode.
    ResetEngine();
}

void TQLM610CommandEngine::ResetEngine()
{
    FOutgoingFrame.clear();
    FInboundFrame.clear();
    FFrameAssmebledComplete = false;
    FErrStat = {};
    FFWVersion = {};
    FConfigSettings.Reset();
    FBTModulASettings.Reset(FDefaultPIN);
    FCommunicationMode = qlmCommMode_USBSerialPort;
    FSendAndGetMsgBluetooth = false;
    FModemTurnOffSuccessed = false;
    FFindModemBTSuccessed = false;
}

void TQLM610CommandEngine::SetCommunicationModeState(TQLM610CommunicationMode mode)
{
    FCommunicationMode = mode;
    // FSendAndGetMsgBluetooth picks text framing (Bluetooth) or binary framing (USB) for every
    // later request and answer.
    FSendAndGetMsgBluetooth = mode == qlmCommMode_BTSerialPort;
    // Only the engine's own record changes; nothing is sent.
    const bool was = FProcessingProgress;
    // Raising FProcessingProgress makes Touch skip its send. The earlier value is restored
    // afterwards, so a call made from inside ProcessInboundFrame leaves that decode still marked
    // as running.
    FProcessingProgress = true;
    FConfigSettings.SetBluetoothModuleMode(mode == qlmCommMode_BTSerialPort ? qlmBTMode_On : qlmBTMode_Off);
    FProcessingProgress = was;
}

void TQLM610CommandEngine::DoLogMsg(const QString &className, const QString &msg, TLogClassType type)
{
    if (OnLogMsgEvent)
        OnLogMsgEvent(className, msg, type);
}

void TQLM610CommandEngine::BeginOutFrame(int cmdNum)
{
    // FCmdTransmitted names the command the next answer belongs to; ProcessInboundFrame copies it
    // to FCmdReceived and dispatches on it.
    FFrameAssmebledComplete = false;
    FOutgoingFrame.clear();
    FCmdTransmitted = cmdNum;
}

QString TQLM610CommandEngine::OutgoingFrameLogText() const
{
    // "AT+P=" is followed by the pairing PIN, which no log shows.
    const bool pin = FOutgoingFrame.startsWith("AT+P=");
    // The mask starts at 5, right after the five-character "AT+P=" prefix, so only the PIN digits
    // are hidden.
    return HexBytes(FOutgoingFrame, pin ? 5 : -1);
}

void TQLM610CommandEngine::EndOutFrame()
{
    // The frame is marked complete before OnOutFrameAssembled hands it on for transmission.
    FFrameAssmebledComplete = true;
    DoLogMsg(kSubCmd, QStringLiteral("Out frame assembled. OutFrame: ") + OutgoingFrameLogText(),
             LogClass_AutoByClassName);
    if (OnOutFrameAssembled)
        OnOutFrameAssembled(FOutgoingFrame);
}

bool TQLM610CommandEngine::IsTextRequest(int cmd) const
{
    // Examples: 108 is a text request; 255 is binary over USB; 8 is binary over USB but counts as
    // text once the engine talks over Bluetooth.
    return FSendAndGetMsgBluetooth || (cmd >= 9 && cmd <= 12) || (cmd > 100 && cmd != 255);
}

bool TQLM610CommandEngine::SendConfigByte(int cmdNum, uint8_t b)
{
    // Refused while an answer is being decoded, so no request is built while the previous answer's
    // handlers run.
    if (FProcessingProgress)
        return false;
    BeginOutFrame(cmdNum);
    // Over USB a one-byte command goes out as [b, b]; for example, status is "04 04". Over
    // Bluetooth it is a lone byte with no checksum, and its answer is read as text.
    FOutIsText = FSendAndGetMsgBluetooth;
    FSendMoreTwoByteCmd = false;
    FOutgoingFrame.append(char(b));
    if (!FSendAndGetMsgBluetooth)
        FOutgoingFrame.append(char(b)); // the checksum of one byte is that byte
    EndOutFrame();
    return true;
}

bool TQLM610CommandEngine::SendText(int cmdNum, const char *text)
{
    if (FProcessingProgress)
        return false;
    BeginOutFrame(cmdNum);
    FOutIsText = true;
    // FSendMoreTwoByteCmd marks a text request sent over the USB link, where binary framing is the
    // default.
    FSendMoreTwoByteCmd = !FSendAndGetMsgBluetooth;
    // The text goes out as given, with no terminator or checksum added.
    FOutgoingFrame = QByteArray(text);
    EndOutFrame();
    return true;
}

bool TQLM610CommandEngine::SendCMDResetDevice()
{
    // The reset byte exists only in USB framing; over Bluetooth the request is refused.
    if (FSendAndGetMsgBluetooth)
        return false;
    return SendConfigByte(0, 0x00);
}

bool TQLM610CommandEngine::SendCMDGetStatus()
{
    // Over Bluetooth the numbers 101 and 102 make Handle expect two-character text answers instead
    // of a binary configuration byte.
    return FSendAndGetMsgBluetooth ? SendText(101, "AT+S?") : SendConfigByte(1, 0x04);
}

bool TQLM610CommandEngine::SendCMDReadFWVersion()
{
    return FSendAndGetMsgBluetooth ? SendText(102, "AT+V?") : SendConfigByte(2, 0x07);
}

bool TQLM610CommandEngine::SendCMDSetModemOperatingMode(TQLM610ModemMode mode)
{
    if (FSendAndGetMsgBluetooth)
        return false;
    // The other three fields come from the engine's current record, so the byte changes only the
    // operating mode.
    const auto &c = FConfigSettings;
    return SendConfigByte(3, EncodeConfigByte(mode, c.ServiceInterfaceBaudSettings(), c.BluetoothModuleMode(),
                                              c.LPRSSettings()));
}

bool TQLM610CommandEngine::SendCMDSetServiceInterfaceBaud(TQLM610SerIntfBaud baud)
{
    if (FSendAndGetMsgBluetooth)
        return false;
    const auto &c = FConfigSettings;
    return SendConfigByte(4, EncodeConfigByte(c.OperatingMode(), baud, c.BluetoothModuleMode(), c.LPRSSettings()));
}

bool TQLM610CommandEngine::SendCMDSetModemLPRSSettings(TQLM610LPRSMode lprs)
{
    // Over Bluetooth LPRS is set by text. Both "off" states send "AT+OF", but under 205 or 206, so
    // Handle can record exactly the state that was asked for.
    if (FSendAndGetMsgBluetooth) {
        switch (lprs) {
        case qlmLPRSMode_RSOnlyOn:
            return SendText(105, "AT+RS");
        case qlmLPRSMode_RSOnlyOff:
            return SendText(205, "AT+OF");
        case qlmLPRSMode_LoopPowerOnRSOn:
            return SendText(106, "AT+LP");
        case qlmLPRSMode_LoopPowerOffRSOff:
            return SendText(206, "AT+OF");
        }
        // An LPRS value outside the four listed ones builds no frame.
        return false;
    }
    const auto &c = FConfigSettings;
    // Over USB, RS-only states use command 5 and loop-power states use command 6. The byte carries
    // the full configuration with only LPRS replaced.
    const int cmd = (lprs == qlmLPRSMode_RSOnlyOn || lprs == qlmLPRSMode_RSOnlyOff) ? 5 : 6;
    return SendConfigByte(
        cmd, EncodeConfigByte(c.OperatingMode(), c.ServiceInterfaceBaudSettings(), c.BluetoothModuleMode(), lprs));
}

bool TQLM610CommandEngine::SendCMDSetBTModulOn()
{
    if (FSendAndGetMsgBluetooth)
        return false;
    const auto &c = FConfigSettings;
    // Bluetooth on and off share command 7; the two bytes differ only in bit 2.
    return SendConfigByte(
        7, EncodeConfigByte(c.OperatingMode(), c.ServiceInterfaceBaudSettings(), qlmBTMode_On, c.LPRSSettings()));
}

bool TQLM610CommandEngine::SendCmdSetBTModulOff()
{
    if (FSendAndGetMsgBluetooth)
        return false;
    const auto &c = FConfigSettings;
    return SendConfigByte(
        7, EncodeConfigByte(c.OperatingMode(), c.ServiceInterfaceBaudSettings(), qlmBTMode_Off, c.LPRSSettings()));
}

bool TQLM610CommandEngine::SendCMDSwitchToBTSerialCommMode()
{
    // Allowed only from USB mode with binary framing; a request made while already on Bluetooth is
    // refused.
    if (FCommunicationMode != qlmCommMode_USBSerialPort || FSendAndGetMsgBluetooth)
        return false;
    return SendConfigByte(8, 0x03);
}

bool TQLM610CommandEngine::SendCMDSwitchCommunicationMode(TQLM610CommunicationMode mode)
{
    return mode == qlmCommMode_BTSerialPort ? SendCMDSwitchToBTSerialCommMode() : SendCMDSwitchToUsbSerialCommMode();
}

bool TQLM610CommandEngine::SendCMDSetBTModuleName(const QString &name)
{
    // The name is stored in the Bluetooth settings before the frame is built, so Handle's case 9
    // can clear their changed state when the modem answers "OK".
    if (FSendAndGetMsgBluetooth || FProcessingProgress || name.size() > kMaxBTNameLength)
        return false;
    FBTModulASettings.SetBTModulAdditionalName(name);
    return SendText(9, (QByteArrayLiteral("AT+N=") + name.toLocal8Bit()).constData());
}

bool TQLM610CommandEngine::SendCMDSetBTModulePSW(const QString &pin)
{
    if (FSendAndGetMsgBluetooth || FProcessingProgress || pin.size() != 4)
        return false;
    // Only exactly four ASCII digits pass: "123" and "12a4" are refused. The later rightJustified
    // restores leading zeros, so "0042" becomes 42 and goes out again as "0042".
    for (QChar c : pin) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const int v = pin.toInt();
    FBTModulASettings.SetPINCode(uint16_t(v));
    const QByteArray text = QByteArrayLiteral("AT+P=") + QByteArray::number(v).rightJustified(4, '0');
    return SendText(10, text.constData());
}

bool TQLM610CommandEngine::SendCMDFindBTModem()
{
    if (FSendAndGetMsgBluetooth)
        return false;
    // The earlier find result is cleared, so it reads false until a "HI" answer arrives for 111.
    FFindModemBTSuccessed = false;
    return SendText(11, "AT+FB");
}

bool TQLM610CommandEngine::SendCMDModemTurnOff()
{
    // The same text is sent under 112 over Bluetooth and 12 over USB. Handle marks a non-OK answer
    // as an error only for 12.
    return SendText(FSendAndGetMsgBluetooth ? 112 : 12, "AT+MO");
}

bool TQLM610CommandEngine::SendCMDSwitchToUsbSerialCommMode()
{
    // Allowed only while the engine's record says the link is on Bluetooth.
    if (FCommunicationMode != qlmCommMode_BTSerialPort)
        return false;
    return SendText(108, "AT+SU");
}

bool TQLM610CommandEngine::SendCompleteConfigSettings(TQLM610ModemMode mode, TQLM610SerIntfBaud baud,
                                                      TQLM610BluetoothModulMode bt, TQLM610LPRSMode lprs)
{
    // Over Bluetooth only LPRS can be set, so mode, baud and the Bluetooth field are dropped.
    if (FSendAndGetMsgBluetooth)
        return SendCMDSetModemLPRSSettings(lprs);
    return SendConfigByte(255, EncodeConfigByte(mode, baud, bt, lprs));
}

bool TQLM610CommandEngine::SendCompleteConfigSettings(const TQLM610CmdEConfigSettings &s)
{
    return SendCompleteConfigSettings(s.OperatingMode(), s.ServiceInterfaceBaudSettings(), s.BluetoothModuleMode(),
                                      s.LPRSSettings());
}

bool TQLM610CommandEngine::SendCmd(int cmdNum, int p)
{
    // Maps a command number to its builder. A negative p means keep the engine's current value for
    // that setting.
    const auto &c = FConfigSettings;
    switch (cmdNum) {
    case 0:
        return SendCMDResetDevice();
    case 1:
    case 101:
        return SendCMDGetStatus();
    case 2:
    case 102:
        return SendCMDReadFWVersion();
    case 3:
        // p equal to 1 gives mode value 1; any other non-negative p gives mode value 0.
        return SendCMDSetModemOperatingMode(p < 0 ? c.OperatingMode() : TQLM610ModemMode(p == 1 ? 1 : 0));
    case 4:
        return SendCMDSetServiceInterfaceBaud(p < 0 ? c.ServiceInterfaceBaudSettings()
                                                    : TQLM610SerIntfBaud(p > 5 ? 0 : p));
    case 5:
        return SendCMDSetModemLPRSSettings(p < 0 ? c.LPRSSettings()
                                                 : (p == 1 ? qlmLPRSMode_RSOnlyOn : qlmLPRSMode_RSOnlyOff));
    case 6:
        return SendCMDSetModemLPRSSettings(p < 0 ? c.LPRSSettings()
                                                 : (p == 1 ? qlmLPRSMode_LoopPowerOnRSOn
                                                           : qlmLPRSMode_LoopPowerOffRSOff));
    case 7: {
        const bool on = p < 0 ? c.BluetoothModuleMode() == qlmBTMode_On : p == 1;
        return on ? SendCMDSetBTModulOn() : SendCmdSetBTModulOff();
    }
    case 8:
        return SendCMDSwitchToBTSerialCommMode();
    case 9:
        return SendCMDSetBTModuleName(FBTModulASettings.BTModulAdditionalName());
    case 10: {
        // A PIN outside 0..9999 falls back to the stored one. 42 is padded to "0042" before the
        // digit check.
        const int pin = (p < 0 || p > 9999) ? FBTModulASettings.PINCode() : p;
        return SendCMDSetBTModulePSW(QString::number(pin).rightJustified(4, QLatin1Char('0')));
    }
    case 11:
        return SendCMDFindBTModem();
    case 12:
    case 112:
        return SendCMDModemTurnOff();
    case 108:
        return SendCMDSwitchToUsbSerialCommMode();
    case 255:
        return SendCompleteConfigSettings(c);
    // 111 is not sendable; it is reached only when Handle re-targets an accepted find request.
    default:
        return false;
    }
}

// ---- answers ----------------------------------------------------------------------------

QString TQLM610CommandEngine::AnswerText() const
{
    // Skips NUL bytes and keeps the first two characters, so "\0OK\r\n" reads as "OK".
    QString s;
    for (char c : FInboundFrame) {
        if (c == 0)
            continue;
        s += QLatin1Char(c);
        if (s.size() == 2)
            break;
    }
    return s;
}

TCommandEngineFrameError TQLM610CommandEngine::CheckInboundFrame()
{
    // Cleared for every frame, so error and status codes from an earlier binary answer never carry
    // over to a text answer, which sets none.
    FErrStat = {};
    FLastReceivedCRC = FLastCalcCRC = 0;
    const int n = int(FInboundFrame.size());
    if (n == 0)
        return scfErr_NoFrame;
    if (FOutIsText)
        return n == 2 ? scfErr_None : scfErr_Length;
    // Binary answer: data, error/status, checksum. Fewer than three bytes cannot be checked
    // at all, so they are no answer.
    if (n < 3)
        return scfErr_InvalidFrame;
    const auto b0 = uint8_t(FInboundFrame[0]);
    const auto b1 = uint8_t(FInboundFrame[1]);
    // Example: b0 0x4D and b1 0x80 give Error 0, Status 4 and an expected checksum of 0xCD (sum
    // modulo 256); a third byte of 0xCD passes.
    FErrStat.Error = b1 & 0x1F;
    FErrStat.Status = uint8_t(b1 >> 5);
    FLastCalcCRC = uint8_t(b0 + b1);
    FLastReceivedCRC = uint8_t(FInboundFrame[2]);
    if (FLastCalcCRC != FLastReceivedCRC)
        return scfErr_CRC;
    // Extra bytes after a matching checksum give scfErr_Length, and the frame is still handled.
    return n == 3 ? scfErr_None : scfErr_Length;
}

void TQLM610CommandEngine::DecodeConfigByte(uint8_t b)
{
    auto &c = FConfigSettings;
    c.BeginUpdate();
    // The baud field is read only while error bit 0x08 is clear. An index above 5 becomes 38400;
    // for example, 0xED has index 7.
    if ((FErrStat.Error & 0x08) == 0) {
        const int idx = b >> 5;
        c.SetServiceInterfaceBaudSettings(idx > 5 ? qlmServIntfBaudRate38400 : TQLM610SerIntfBaud(idx));
    }
    // Mode bits 00 or 11 leave the stored mode unchanged.
    if ((b & 0x03) == 0x01)
        c.SetOperatingMode(qlmMMode_HART);
    else if ((b & 0x03) == 0x02)
        c.SetOperatingMode(qlmMMode_ServiceIntf);
    c.SetBluetoothModuleMode((b & 0x04) ? qlmBTMode_On : qlmBTMode_Off);
    // Field 0 means both off, 1 means RS only on, 2 means loop power on, and 3 leaves LPRS
    // unchanged. RSOnlyOff is encoded as 0, so it reads back as LoopPowerOffRSOff.
    switch ((b >> 3) & 0x03) {
    case 0:
        c.SetLPRSSettings(qlmLPRSMode_LoopPowerOffRSOff);
        break;
    case 1:
        c.SetLPRSSettings(qlmLPRSMode_RSOnlyOn);
        break;
    case 2:
        c.SetLPRSSettings(qlmLPRSMode_LoopPowerOnRSOn);
        break;
    default:
        break;
    }
    c.EndUpdate();
}

void TQLM610CommandEngine::Changed()
{
    if (OnChanged)
        OnChanged();
}

TCommandEngineCommError TQLM610CommandEngine::Handle(int cmd, const QByteArray &frame)
{
    // For binary answers frame holds only the data byte; for text answers it holds the whole
    // frame.
    const bool hasData = !frame.isEmpty();
    const auto data = hasData ? uint8_t(frame[0]) : uint8_t(0);
    const QString text = AnswerText();
    const uint8_t st = FErrStat.Status;
    // setLPRS wraps the setter in an update, so it fires one OnChanged and sends nothing.
    auto setLPRS = [this](TQLM610LPRSMode m) {
        FConfigSettings.BeginUpdate();
        FConfigSettings.SetLPRSSettings(m);
        FConfigSettings.EndUpdate();
    };
    switch (cmd) {
    case 0:
        if (!hasData)
            return SCmErr_SLAVEERROR;
        // After a reset the reported configuration is stored; a change is announced only when
        // status bit 0x02 is set.
        DecodeConfigByte(data);
        if (st & 0x02)
            Changed();
        return SCmErr_OK;
    case 1:
        if (!hasData)
            return SCmErr_SLAVEERROR;
        DecodeConfigByte(data);
        // The configuration is stored either way; Changed fires only when status bit 0x04 is
        // clear.
        if (!(st & 0x04))
            Changed();
        return SCmErr_OK;
    case 2:
        if (!hasData)
            return SCmErr_SLAVEERROR;
        // With status bit 0x04 the data byte is the version in tens and units: 23 becomes 2.3.
        // Changed fires either way.
        if (st & 0x04) {
            FFWVersion.MajorVer = data / 10;
            FFWVersion.MinorVer = data % 10;
        }
        Changed();
        return SCmErr_OK;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        if (!hasData)
            return SCmErr_SLAVEERROR;
        // With status bit 0x04 set, the byte is not taken as configuration, yet Changed still
        // fires.
        if (!(st & 0x04))
            DecodeConfigByte(data);
        Changed();
        return SCmErr_OK;
    case 8:
        if (!hasData)
            return SCmErr_SLAVEERROR;
        // With status bit 0x04 or error bits 0x07 set, the answer is accepted but the engine stays
        // in USB mode.
        if ((st & 0x04) || (FErrStat.Error & 0x07))
            return SCmErr_OK;
        DecodeConfigByte(data);
        // From here on every request uses text framing and the Bluetooth command numbers.
        SetCommunicationModeState(qlmCommMode_BTSerialPort);
        Changed();
        return SCmErr_OK;
    case 255:
        if (!hasData)
            return SCmErr_SLAVEERROR;
        // The answer to 255 is a version when status bit 0x04 is set, else the modem's
        // configuration.
        if (st & 0x04) {
            FFWVersion.MajorVer = data / 10;
            FFWVersion.MinorVer = data % 10;
        } else {
            DecodeConfigByte(data);
        }
        Changed();
        return SCmErr_OK;
    default:
        break;
    }
    // Text answers: two characters.
    const bool known = cmd == 9 || cmd == 10 || cmd == 11 || cmd == 111 || cmd == 12 || cmd == 112 || cmd == 101
        || cmd == 102 || cmd == 105 || cmd == 205 || cmd == 106 || cmd == 206 || cmd == 108;
    if (!known)
        return SCmErr_UNKOWNCMD;
    // Fewer than two non-NUL characters count as a slave error.
    if (text.size() < 2)
        return SCmErr_SLAVEERROR;
    const bool ok = text == QLatin1String("OK");
    switch (cmd) {
    case 9:
        if (ok) {
            FBTModulASettings.ClearChangedState();
            Changed();
        } else if (text == QLatin1String("ER")) {
            // "ER" sets 0x8000 in the error word while the result stays SCmErr_OK; any other
            // non-OK text leaves no mark.
            FErrStat.Error |= 0x8000;
        }
        break;
    case 10:
        if (ok)
            Changed();
        else if (text == QLatin1String("ER"))
            FErrStat.Error |= 0x8000;
        break;
    case 11:
        if (ok) {
            // The find result follows on its own, as the answer to 111.
            BeginOutFrame(111);
            Changed();
        } else {
            FErrStat.Error |= 0x8000;
        }
        break;
    case 111:
        // Only "HI" counts as found; any other text clears the flag and marks the error word.
        if (text == QLatin1String("HI")) {
            FFindModemBTSuccessed = true;
            Changed();
        } else {
            FFindModemBTSuccessed = false;
            FErrStat.Error |= 0x8000;
        }
        break;
    case 12:
        if (ok) {
            FModemTurnOffSuccessed = true;
            Changed();
        } else {
            FModemTurnOffSuccessed = false;
            FErrStat.Error |= 0x8000;
        }
        break;
    case 112:
        if (ok) {
            // Unlike 12, a non-OK answer to 112 leaves both the flag and the error word untouched.
            FModemTurnOffSuccessed = true;
            Changed();
        }
        break;
    case 101:
        if (text == QLatin1String("RS"))
            setLPRS(qlmLPRSMode_RSOnlyOn);
        else if (text == QLatin1String("LP"))
            setLPRS(qlmLPRSMode_LoopPowerOnRSOn);
        else if (text == QLatin1String("OF"))
            setLPRS(qlmLPRSMode_LoopPowerOffRSOff);
        // Changed fires for every status answer, even text that matches none of the three states.
        Changed();
        break;
    case 102: {
        // Each character is read as its offset from '0', so "21" gives major 2 and minor 1.
        const int ma = text.at(0).unicode() - '0';
        const int mi = text.at(1).unicode() - '0';
        FFWVersion.MajorVer = uint8_t(ma);
        FFWVersion.MinorVer = uint8_t(mi);
        Changed();
        break;
    }
    case 105:
    case 205:
    case 106:
    case 206:
        if (ok) {
            setLPRS(cmd == 105   ? qlmLPRSMode_RSOnlyOn
                        : cmd == 205 ? qlmLPRSMode_RSOnlyOff
                        : cmd == 106 ? qlmLPRSMode_LoopPowerOnRSOn
                                     : qlmLPRSMode_LoopPowerOffRSOff);
            Changed();
        }
        break;
    case 108:
        if (ok) {
            SetCommunicationModeState(qlmCommMode_USBSerialPort);
            Changed();
        }
        break;
    default:
        break;
    }
    return SCmErr_OK;
}

TCommandEngineCommError TQLM610CommandEngine::ProcessInboundFrame(const uint8_t *data, int count)
{
    // A count of zero or less gives an empty frame, which CheckInboundFrame reports as
    // scfErr_NoFrame.
    FInboundFrame = QByteArray(reinterpret_cast<const char *>(data), count > 0 ? count : 0);
    DoLogMsg(kSubCmd, QStringLiteral("Received frame: ") + HexBytes(FInboundFrame), LogClass_AutoByClassName);
    // While this is raised, the Send builders refuse and Touch sends nothing, so handlers running
    // inside the decode cannot start a new request.
    FProcessingProgress = true;
    FLastFrameError = CheckInboundFrame();
    TCommandEngineCommError result = SCmErr_OK;
    // scfErr_Length is not in this list, so over-long frames still reach Handle.
    if (FLastFrameError == scfErr_NoFrame || FLastFrameError == scfErr_CRC || FLastFrameError == scfErr_InvalidFrame
        || FLastFrameError == scfErr_UnknownFrameError) {
        result = SCmErr_FRAMEERROR;
    } else {
        FCmdReceived = FCmdTransmitted;
        // Handle runs only when the error field is zero. A binary answer carrying error bits still
        // ends as SCmErr_OK but changes no stored state.
        if (FErrStat.Error == 0) {
            const int cmd = FCmdReceived;
            result = Handle(cmd, FOutIsText ? FInboundFrame : FInboundFrame.left(1));
            // Any handled answer other than a turn-off clears the turn-off flag, so the flag
            // reflects only the latest exchange.
            if (result == SCmErr_OK && cmd != 12 && cmd != 112)
                FModemTurnOffSuccessed = false;
        }
    }
    FProcessingProgress = false;
    FLastCommError = result;
    LogProcessingResult();
    return result;
}

bool TQLM610CommandEngine::ExecuteProcessRecivedData(const uint8_t *data, int count)
{
    // True for every SCmErr_OK result, including a text "ER" answer, which is recorded only in the
    // error word.
    return ProcessInboundFrame(data, count) == SCmErr_OK;
}

void TQLM610CommandEngine::LogProcessingResult()
{
    // Texts are listed in the order of the communication error codes that index them.
    static const char *const comm[] = {"Ok - None", "Wrong CMD", "Unknown CMD", "Frame error", "Slave engine error"};
    QString frame;
    switch (FLastFrameError) {
    case scfErr_None:
        frame = QStringLiteral("None");
        break;
    case scfErr_NoFrame:
        frame = QStringLiteral("No frame");
        break;
    case scfErr_CRC:
        frame = QStringLiteral("CRC Error (Calculated: %1; Received: %2)")
                    .arg(FLastCalcCRC, 4, 16, QLatin1Char('0'))
                    .arg(FLastReceivedCRC, 4, 16, QLatin1Char('0'));
        break;
    case scfErr_Length:
        frame = QStringLiteral("Length Error");
        break;
    case scfErr_InvalidFrame:
        frame = QStringLiteral("Invalid frame");
        break;
    default:
        frame = QStringLiteral("Unknown Error");
        break;
    }
    const QString line = QStringLiteral("Processing... -> CommError: %1; FrameError: %2; SendCmd: %3; ReceivedCmd: %4; "
                                        "Response error codes: %5, %6")
                             .arg(QLatin1String(comm[FLastCommError]), frame)
                             .arg(FCmdTransmitted)
                             .arg(FCmdReceived)
                             .arg(FErrStat.Error)
                             .arg(FErrStat.Status);
    // A communication error logs as FERR. A frame flaw that was still handled, such as a length
    // error, logs as a warning.
    const TLogClassType type = FLastCommError != SCmErr_OK ? LogClass_FERR
        : FLastFrameError != scfErr_None                   ? LogClass_Warning
                                                           : LogClass_AutoByClassName;
    DoLogMsg(kSubCmd, line, type);
}

// ---- texts ------------------------------------------------------------------------------

QString CommandEngineStateText(int state)
{
    // The ten texts follow the order of TCommandEngineState; any state outside 0..9 gives an empty
    // string.
    static const char *const t[] = {"Idle",  "Tx",     "Wait",             "Rx",          "Ready",
                                    "TimeOut", "Failed", "Idle-StepNextCmd", "WaitBTFound", "WaitSwitchToBTSerMode"};
    return state >= 0 && state < 10 ? QLatin1String(t[state]) : QString();
}

QString CommandSendErrorText(int error)
{
    // The eighteen texts follow TCommandSendError in order; any code outside 0..17 gives an empty
    // string.
    static const char *const t[] = {"No Error Cmd Successfull",
                                    "Device Port Not Open",
                                    "Device Busy",
                                    "No Answer - TimeOut",
                                    "Unknow Command",
                                    "Command Length Error",
                                    "Command Checksum Error",
                                    "Illegal Command Error",
                                    "Illegal Baud Error",
                                    "No Data Frame To Send",
                                    "Send Data Not Successfull",
                                    "Frame Error",
                                    "Command Slave Error",
                                    "Not Compatible Device",
                                    "Dev. Answered Error - See Error Code",
                                    "This Cmd. Not Implemented This Comm. Mode",
                                    "Unknown Error",
                                    "Try Open Port But Error Open Port"};
    return error >= 0 && error < 18 ? QLatin1String(t[error]) : QString();
}

QString LPRSText(TQLM610LPRSMode m)
{
    // RSOnlyOff and LoopPowerOffRSOff both fall to the default text.
    switch (m) {
    case qlmLPRSMode_LoopPowerOnRSOn:
        return QStringLiteral("Loop Power & RS On");
    case qlmLPRSMode_RSOnlyOn:
        return QStringLiteral("Only RS On");
    default:
        return QStringLiteral("Loop Power & RS Off");
    }
}

} // namespace orvex
