// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli modem: the QLM610 modem's own settings through its command interface (the
// same engine the program uses): read its version and configuration, switch loop power,
// RS and the Bluetooth module, set the module's name and PIN, move the HART link between
// the USB and the Bluetooth port, blink its LED.
#include "cli.h"

#include "ports/qlm610_com_port.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

using namespace orvex;

namespace {

int runModem(cli::CliContext &ctx);

const cli::CliVerb verb{
    "modem", "read and change a QLM610 modem's own settings",
    "orvex-cli modem info --port P [--bluetooth] [--json]\n"
    "  The modem's firmware version, which link carries HART, its configuration (operating\n"
    "  mode, loop power and RS, service interface speed) and its Bluetooth module.\n"
    "orvex-cli modem set --port P [--loop-power on|off] [--rs on|off] [--bt on|off]\n"
    "                    [--name TEXT] [--pin] [--bluetooth]\n"
    "  Changes only what differs from the modem's configuration. --name: the Bluetooth\n"
    "  module's name suffix (at most 10 characters; the module is then listed as\n"
    "  QLM610-BT<TEXT>). --pin: the pairing PIN (up to 4 digits), read from standard input\n"
    "  without echo. Name and PIN go over the USB port only.\n"
    "orvex-cli modem switch --port P --to bt --bt-port B\n"
    "  Moves the HART link from the USB port P to the modem's Bluetooth port B, after B has\n"
    "  answered as a QLM610 (another device's port is refused).\n"
    "orvex-cli modem switch --port B --to usb\n"
    "  Moves the HART link from the Bluetooth port B back to the modem's USB port.\n"
    "orvex-cli modem blink --port P [--count N] [--ms MS]\n"
    "  Blinks the modem's LED through DTR N times (default 5, MS per half period, default 150).\n"
    "  --bluetooth: P is the modem's Bluetooth port (commands then go as text).",
    runModem};

// Holds the port and a local event loop. The port's callbacks record the last error and the
// outcome of a command list or a mode change, and Done ends the loop so that Wait can return.
struct Session {
    cli::CliContext &ctx;
    TQLM610ComPort port;
    QEventLoop loop;
    // Only failures are stored, so the last one stays until a caller resets it before the next
    // send.
    TCommandSendError lastError = csErr_NoErrorCmdSuccessfull;
    bool listOk = false;
    bool modeOk = false;
    // Set by Done and cleared by Wait, so each Wait reports whether a Done came since the previous
    // Wait.
    bool ended = false;

    explicit Session(cli::CliContext &c) : ctx(c)
    {
        port.OnCommandEngineError = [this](TCommandSendError e) {
            if (e != csErr_NoErrorCmdSuccessfull)
                lastError = e;
        };
        port.OnCommandListProcessEnd = [this](bool ok) {
            listOk = ok;
            Done();
        };
        // Records the outcome of a mode switch; it does not end Wait, which only the end of the
        // command list does.
        port.OnSerialCommModeChange = [this](bool ok, const QString &) { modeOk = ok; };
    }
    void Done()
    {
        ended = true;
        loop.quit();
    }
    // Runs the event loop until the running list ends (or a safety time-out).
    bool Wait(int ms = 15000)
    {
        // If Done already ran before Wait was called, the loop is not entered at all.
        if (!ended) {
            // The guard only quits the loop and leaves ended false, so a time-out makes Wait
            // return false.
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
            guard.start(ms);
            loop.exec();
        }
        const bool ok = ended;
        ended = false;
        return ok;
    }
};

// Maps the loop power and RS mode to the key used in JSON; any mode other than the two named ones
// becomes off.
QString lprsKey(TQLM610LPRSMode m)
{
    switch (m) {
    case qlmLPRSMode_LoopPowerOnRSOn:
        return QStringLiteral("loop-power-and-rs-on");
    case qlmLPRSMode_RSOnlyOn:
        return QStringLiteral("rs-on");
    default:
        return QStringLiteral("off");
    }
}

// Turns the baud setting into bits per second by its position in the enum: position 0 gives 38400,
// position 2 gives 115200.
int baudOf(TQLM610SerIntfBaud b)
{
    static const int v[] = {38400, 57600, 115200, 230400, 460800, 921600};
    return v[int(b)];
}

// Reports a command error with its text and picks the exit code. An error answer from the device,
// an incompatible device, or a command not available in this communication mode gives
// ExitDeviceError; anything else gives ExitFailure.
int fail(cli::CliContext &ctx, TCommandSendError e, const QString &what)
{
    const int code = (e == csErr_DevAnsweredErrorSeeErrorCode || e == csErr_NotCompatibleDevice
                      || e == csErr_ThisCmdNotImplementedThisCommMode)
        ? cli::ExitDeviceError
        : cli::ExitFailure;
    // With what set to "reading the modem", the message is that text, a colon, and
    // CommandSendErrorText of the error.
    const QString msg = QStringLiteral("%1: %2").arg(what, CommandSendErrorText(e));
    if (ctx.json)
        cli::printFailureJson(ctx, code, msg);
    else
        ctx.err << "orvex-cli modem: " << msg << "\n";
    ctx.err.flush();
    return code;
}

// Reads version and status; false (after reporting) when the modem did not answer.
bool readModem(Session &s, int *exitCode)
{
    // Cleared so that only errors from this exchange are reported below.
    s.lastError = csErr_NoErrorCmdSuccessfull;
    const TCommandSendError e = s.port.SendReadFwVerAndStatusCmdToModem();
    // A send that fails at once is reported with its own error.
    if (e != csErr_NoErrorCmdSuccessfull) {
        *exitCode = fail(s.ctx, e, QStringLiteral("reading the modem"));
        return false;
    }
    // A time-out or a list that ended badly is reported with the recorded error, or as no answer
    // when none was recorded.
    if (!s.Wait() || !s.listOk) {
        *exitCode = fail(s.ctx, s.lastError == csErr_NoErrorCmdSuccessfull ? csErr_NoAnswerTimeOut : s.lastError,
                         QStringLiteral("reading the modem"));
        return false;
    }
    return true;
}

// Builds the fields shared by info and set. Operating mode, service baud and the Bluetooth module
// are added only when the link is USB, and the module's on/off state only when a module is
// present.
QJsonObject infoJson(TQLM610ComPort &p)
{
    const auto &c = p.CommandEngine().ConfigSettings();
    const bool bt = p.GetCommunicationMode() == qlmCommMode_BTSerialPort;
    // The error is taken from the low 16 bits of ErrorAndStatus and the status from bits 16 to 23,
    // so 0x00020005 gives status 2 and error 5.
    QJsonObject o{{QStringLiteral("version"), p.FWVersion()},
                  {QStringLiteral("link"), bt ? QStringLiteral("bluetooth") : QStringLiteral("usb")},
                  {QStringLiteral("loop_power_rs"), lprsKey(c.LPRSSettings())},
                  {QStringLiteral("loop_power_rs_text"), LPRSText(c.LPRSSettings())},
                  {QStringLiteral("error"), int(p.ErrorAndStatus() & 0xFFFF)},
                  {QStringLiteral("status"), int((p.ErrorAndStatus() >> 16) & 0xFF)}};
    if (!bt) {
        o.insert(QStringLiteral("operating_mode"), c.OperatingMode() == qlmMMode_HART ? QStringLiteral("hart")
                                                                                      : QStringLiteral("service"));
        o.insert(QStringLiteral("service_baud"), baudOf(c.ServiceInterfaceBaudSettings()));
        o.insert(QStringLiteral("bluetooth_module"), p.IsBluetoothModulPresent() ? QStringLiteral("present")
                                                                                 : QStringLiteral("absent"));
        if (p.IsBluetoothModulPresent())
            o.insert(QStringLiteral("bluetooth"), c.BluetoothModuleMode() == qlmBTMode_On ? QStringLiteral("on")
                                                                                          : QStringLiteral("off"));
    }
    return o;
}

// Prints the fields of infoJson as text. The USB-only block is keyed on operating_mode being
// present, so a Bluetooth link prints no mode, baud or module lines.
void printInfo(cli::CliContext &ctx, TQLM610ComPort &p)
{
    const QJsonObject o = infoJson(p);
    ctx.out << "version: " << o.value(QStringLiteral("version")).toString() << "\n";
    ctx.out << "link: " << (o.value(QStringLiteral("link")).toString() == QLatin1String("usb") ? "USB-serial"
                                                                                                : "BT-serial")
            << "\n";
    ctx.out << "loop power & RS: " << o.value(QStringLiteral("loop_power_rs_text")).toString() << "\n";
    if (o.contains(QStringLiteral("operating_mode"))) {
        ctx.out << "operating mode: "
                << (o.value(QStringLiteral("operating_mode")).toString() == QLatin1String("hart") ? "HART"
                                                                                                  : "service interface")
                << "\n";
        ctx.out << "service interface baud: " << o.value(QStringLiteral("service_baud")).toInt() << "\n";
        ctx.out << "bluetooth module: "
                << (p.IsBluetoothModulPresent() ? QStringLiteral("present, %1").arg(o.value(QStringLiteral("bluetooth")).toString())
                                                : QStringLiteral("not present"))
                << "\n";
    }
    ctx.out << "status: " << o.value(QStringLiteral("status")).toInt() << "  error: " << o.value(QStringLiteral("error")).toInt()
            << "\n";
    ctx.out.flush();
}

// The PIN from standard input, without echo on a terminal.
QString readPin()
{
    termios old{};
    // Echo is switched off only when standard input is a terminal whose settings could be read;
    // piped input is read as is, without a prompt.
    const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        // Only ECHO is cleared, so the terminal still delivers the line as a whole when Enter is
        // pressed.
        quiet.c_lflag &= tcflag_t(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        // The prompt goes to standard error, leaving standard output to the result.
        std::fputs("PIN: ", stderr);
        std::fflush(stderr);
    }
    char buf[64] = {};
    // fgets reads one line of at most 63 characters; the rest of a longer line stays unread.
    const bool got = std::fgets(buf, sizeof buf, stdin) != nullptr;
    // The old settings are restored whether or not a line was read. A newline is printed because
    // the typed Enter was not echoed.
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fputs("\n", stderr);
    }
    // trimmed drops the newline and any surrounding blanks; end of input gives an empty PIN, which
    // the caller refuses.
    return got ? QString::fromLocal8Bit(buf).trimmed() : QString();
}

// Only the exact words on and off are accepted; anything else leaves out unchanged and returns
// false.
bool onOffValue(const QString &v, bool *out)
{
    if (v == QLatin1String("on"))
        *out = true;
    else if (v == QLatin1String("off"))
        *out = false;
    else
        return false;
    return true;
}

// Parses the action and its options, checks them and reads the PIN before the port is opened. It
// then blinks, switches to USB, or reads the modem and goes on to info, the switch to Bluetooth,
// or set.
int runModem(cli::CliContext &ctx)
{
    if (ctx.args.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("say info, set, switch or blink"));
    const QString sub = ctx.args.first();
    if (sub != QLatin1String("info") && sub != QLatin1String("set") && sub != QLatin1String("switch")
        && sub != QLatin1String("blink"))
        return cli::usageError(ctx, verb, QStringLiteral("unknown action \"%1\"").arg(sub));
    QString portName, to, btPort, name;
    // -1 means the option was not given; 1 and 0 stand for on and off.
    int lp = -1, rs = -1, bt = -1;
    bool pin = false, viaBt = false, haveName = false;
    int count = 5, ms = 150;
    // Options are accepted only for their action: --bt-port and --to for switch; --loop-power,
    // --rs, --bt, --name and --pin for set; --count and --ms for blink; --bluetooth for all but
    // switch. Anything else is an unknown option.
    for (int k = 1; k < ctx.args.size(); ++k) {
        const QString &a = ctx.args.at(k);
        // value takes the next argument and moves k past it; it returns false when the option
        // stands last.
        auto value = [&](QString &into) {
            if (k + 1 >= ctx.args.size())
                return false;
            into = ctx.args.at(++k);
            return true;
        };
        QString v;
        bool flag = false;
        if (a == QLatin1String("--port")) {
            if (!value(portName))
                return cli::usageError(ctx, verb, QStringLiteral("--port needs a port"));
        } else if (a == QLatin1String("--bt-port") && sub == QLatin1String("switch")) {
            if (!value(btPort))
                return cli::usageError(ctx, verb, QStringLiteral("--bt-port needs a port"));
        } else if (a == QLatin1String("--to") && sub == QLatin1String("switch")) {
            if (!value(to) || (to != QLatin1String("bt") && to != QLatin1String("usb")))
                return cli::usageError(ctx, verb, QStringLiteral("--to needs bt or usb"));
        } else if ((a == QLatin1String("--loop-power") || a == QLatin1String("--rs") || a == QLatin1String("--bt"))
                   && sub == QLatin1String("set")) {
            if (!value(v) || !onOffValue(v, &flag))
                return cli::usageError(ctx, verb, QStringLiteral("%1 needs on or off").arg(a));
            (a == QLatin1String("--loop-power") ? lp : a == QLatin1String("--rs") ? rs : bt) = flag ? 1 : 0;
        } else if (a == QLatin1String("--name") && sub == QLatin1String("set")) {
            if (!value(name))
                return cli::usageError(ctx, verb, QStringLiteral("--name needs a text"));
            // Characters whose Latin-1 and local 8-bit encodings differ are refused, so in a UTF-8
            // locale only ASCII remains. Line breaks are refused as well.
            if (name.size() > TQLM610CommandEngine::kMaxBTNameLength || name.toLatin1() != name.toLocal8Bit()
                || name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')))
                return cli::usageError(ctx, verb, QStringLiteral("--name takes at most 10 plain characters"));
            haveName = true;
        } else if (a == QLatin1String("--pin") && sub == QLatin1String("set")) {
            pin = true;
        } else if (a == QLatin1String("--bluetooth") && sub != QLatin1String("switch")) {
            viaBt = true;
        } else if ((a == QLatin1String("--count") || a == QLatin1String("--ms")) && sub == QLatin1String("blink")) {
            bool ok = false;
            // When value fails, ok stays false, so a missing number and a non-number end the same
            // way.
            const int n = value(v) ? v.toInt(&ok) : 0;
            if (!ok || n < 1 || n > 10000)
                return cli::usageError(ctx, verb, QStringLiteral("%1 needs a number from 1 to 10000").arg(a));
            (a == QLatin1String("--count") ? count : ms) = n;
        } else {
            return cli::usageError(ctx, verb, QStringLiteral("unknown option \"%1\"").arg(a));
        }
    }
    // Checks that span several options run after the loop, where the order of the options no
    // longer matters.
    if (portName.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("--port is needed"));
    if (sub == QLatin1String("switch") && to.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("--to bt or --to usb is needed"));
    if (to == QLatin1String("bt") && btPort.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("--to bt needs --bt-port"));
    // Over the Bluetooth port, the module's on/off switch, name and PIN are all refused.
    if (viaBt && (pin || haveName || bt >= 0))
        return cli::usageError(ctx, verb, QStringLiteral("the Bluetooth module is set over the USB port only"));

    QString pinText;
    if (pin) {
        pinText = readPin();
        // One to four digits are accepted and padded with leading zeros: 7 is sent as 0007, while
        // 12345 or 12a are refused.
        bool digits = !pinText.isEmpty() && pinText.size() <= 4;
        for (QChar c : pinText)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digits)
            return cli::usageError(ctx, verb, QStringLiteral("the PIN is a number between 0000 and 9999"));
        pinText = pinText.rightJustified(4, QLatin1Char('0'));
    }

    Session s(ctx);
    s.port.setPortName(portName);
    if (viaBt || to == QLatin1String("usb"))
        s.port.SetDevSubTypeID(2000);
    // An open failure is reported with the port's own reason, and no command is sent.
    if (!s.port.open()) {
        const QString why = s.port.lastOpenError();
        if (ctx.json)
            cli::printFailureJson(ctx, cli::ExitFailure, why);
        else
            ctx.err << "orvex-cli modem: " << why << "\n";
        ctx.err.flush();
        return cli::ExitFailure;
    }

    // rc is filled only by readModem; the other paths return their own codes.
    int rc = cli::ExitOk;
    // Blinking needs no answer from the modem, so it runs before the modem is read. The loop polls
    // every 20 ms until the port reports that blinking is over, about 1.5 s with the default 5
    // blinks of 150 ms half periods.
    if (sub == QLatin1String("blink")) {
        s.port.FlashingDTR(count, ms);
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!s.port.FlashingDTREnabled())
                wait.quit();
        });
        poll.start(20);
        wait.exec();
        if (ctx.json)
            cli::printJson(ctx, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("blinks"), count}});
        else
            ctx.out << "blinked " << count << " time(s)\n";
        ctx.out.flush();
        s.port.close();
        return cli::ExitOk;
    }

    // The switch back to USB also runs before readModem; success needs both the end of the list
    // and a successful mode-change report.
    if (sub == QLatin1String("switch") && to == QLatin1String("usb")) {
        const TCommandSendError e = s.port.SendSwitchToUsbSerialCommMode();
        if (e != csErr_NoErrorCmdSuccessfull)
            return fail(ctx, e, QStringLiteral("switching to USB"));
        if (!s.Wait() || !s.modeOk)
            return fail(ctx, s.lastError == csErr_NoErrorCmdSuccessfull ? csErr_NoAnswerTimeOut : s.lastError,
                        QStringLiteral("switching to USB"));
        if (ctx.json)
            cli::printJson(ctx, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("link"), QStringLiteral("usb")}});
        else
            ctx.out << "HART link moved to the modem's USB port\n";
        ctx.out.flush();
        return cli::ExitOk;
    }

    // info, set and the switch to Bluetooth first read the modem; a modem that does not answer
    // ends the run here with readModem's exit code.
    if (!readModem(s, &rc))
        return rc;

    if (sub == QLatin1String("info")) {
        if (ctx.json) {
            QJsonObject o = infoJson(s.port);
            o.insert(QStringLiteral("ok"), true);
            o.insert(QStringLiteral("port"), portName);
            cli::printJson(ctx, o);
        } else {
            printInfo(ctx, s.port);
        }
        return cli::ExitOk;
    }

    if (sub == QLatin1String("switch")) {
        // Cleared so that only a report from this switch counts.
        s.modeOk = false;
        const TCommandSendError e = s.port.SendSwitchToBTSerialCommModeWithBTPortPTest(btPort);
        if (e != csErr_NoErrorCmdSuccessfull)
            return fail(ctx, e, QStringLiteral("switching to Bluetooth"));
        // Here a failure without a recorded error is reported as an unknown error rather than as
        // no answer.
        if (!s.Wait() || !s.modeOk)
            return fail(ctx, s.lastError == csErr_NoErrorCmdSuccessfull ? csErr_UnknownError : s.lastError,
                        QStringLiteral("switching to Bluetooth"));
        if (ctx.json)
            cli::printJson(ctx, QJsonObject{{QStringLiteral("ok"), true},
                                            {QStringLiteral("link"), QStringLiteral("bluetooth")},
                                            {QStringLiteral("port"), btPort}});
        else
            ctx.out << "HART link moved to the modem's Bluetooth port " << btPort << "\n";
        ctx.out.flush();
        return cli::ExitOk;
    }

    // set
    if ((bt >= 0 || haveName || pin) && !s.port.IsBluetoothModulPresent())
        return fail(ctx, csErr_NotCompatibleDevice, QStringLiteral("this modem has no Bluetooth module"));
    // The wanted configuration starts as a copy of what the modem reported, so only the options
    // given change it.
    TQLM610CmdEConfigSettings &want = s.port.AdditionalConfigSettings();
    want.Assign(s.port.CommandEngine().ConfigSettings());
    TQLM610LPRSMode m = want.LPRSSettings();
    const bool lpNow = m == qlmLPRSMode_LoopPowerOnRSOn;
    const bool rsNow = m == qlmLPRSMode_LoopPowerOnRSOn || m == qlmLPRSMode_RSOnlyOn;
    // An option that was not given keeps the current state.
    const bool lpWant = lp >= 0 ? lp == 1 : lpNow;
    bool rsWant = rs >= 0 ? rs == 1 : rsNow;
    // Loop power on comes only together with RS on, so --rs off is refused whenever loop power is
    // wanted, whether asked for or already on.
    if (lpWant && rs == 0)
        return cli::usageError(ctx, verb, QStringLiteral("loop power on keeps RS on"));
    // Loop power gives loop power and RS on; otherwise RS gives RS only; otherwise both are off.
    // With the modem in loop power and RS, and only --loop-power off given, rsWant stays true and
    // the mode becomes RS only.
    if (lpWant)
        m = qlmLPRSMode_LoopPowerOnRSOn;
    else
        m = rsWant ? qlmLPRSMode_RSOnlyOn : qlmLPRSMode_LoopPowerOffRSOff;
    want.SetLPRSSettings(m);
    if (bt >= 0)
        want.SetBluetoothModuleMode(bt == 1 ? qlmBTMode_On : qlmBTMode_Off);
    auto &btSettings = s.port.BTModulAdditionalConfigSettings();
    if (haveName) {
        // The modem's name cannot be read back, so a name given is always sent.
        btSettings.SetBTModulAdditionalName(name + QLatin1Char('?'));
        btSettings.SetBTModulAdditionalName(name);
    } else {
        // Without --name, the module's extra settings are marked unchanged before the send.
        btSettings.ClearChangedState();
    }
    // Computed before the send, so the report says whether the wanted configuration differed from
    // the one the modem reported.
    const bool configChanges = !want.IsEqual(s.port.CommandEngine().ConfigSettings());
    // Cleared so that an error from an earlier exchange is not taken for one of this send.
    s.lastError = csErr_NoErrorCmdSuccessfull;
    TCommandSendError e = s.port.SendAllSettingsWithBTMASettingsToModem();
    if (e != csErr_NoErrorCmdSuccessfull)
        return fail(ctx, e, QStringLiteral("setting the modem"));
    if (!s.Wait() || !s.listOk)
        return fail(ctx, s.lastError == csErr_NoErrorCmdSuccessfull ? csErr_NoAnswerTimeOut : s.lastError,
                    QStringLiteral("setting the modem"));
    // The PIN goes after the settings, as a command of its own.
    bool pinDone = false;
    if (pin) {
        // A single command: the exchange ends in the idle state.
        bool done = false;
        // done separates a real return to idle from the 10 s time-out, because Wait's own result
        // is not used here.
        s.port.OnCommandEngineStateChanged = [&](TCommandEngineState st) {
            if (st == cmest_Idle) {
                done = true;
                s.Done();
            }
        };
        s.lastError = csErr_NoErrorCmdSuccessfull;
        e = s.port.SendBTModuleSetPSWCmdToModem(pinText);
        if (e != csErr_NoErrorCmdSuccessfull)
            return fail(ctx, e, QStringLiteral("setting the PIN"));
        s.Wait(10000);
        // The handler captures local variables, so it is removed before they go out of scope.
        s.port.OnCommandEngineStateChanged = nullptr;
        // Setting the PIN fails on a time-out or on any error recorded during the exchange.
        if (!done || s.lastError != csErr_NoErrorCmdSuccessfull)
            return fail(ctx, s.lastError == csErr_NoErrorCmdSuccessfull ? csErr_NoAnswerTimeOut : s.lastError,
                        QStringLiteral("setting the PIN"));
        pinDone = true;
    }
    // The JSON shows the modem fields as the port holds them after the send, plus which parts were
    // sent; name_sent is true whenever --name was given.
    if (ctx.json) {
        QJsonObject o = infoJson(s.port);
        o.insert(QStringLiteral("ok"), true);
        o.insert(QStringLiteral("configuration_sent"), configChanges);
        o.insert(QStringLiteral("name_sent"), haveName);
        o.insert(QStringLiteral("pin_sent"), pinDone);
        cli::printJson(ctx, o);
    } else {
        // Text output notes an unchanged configuration, a name and a PIN, then prints the same
        // fields as the info action.
        if (!configChanges)
            ctx.out << "configuration unchanged, nothing sent\n";
        if (haveName)
            ctx.out << "Bluetooth module name set: QLM610-BT" << name << "\n";
        if (pinDone)
            ctx.out << "pairing PIN set\n";
        printInfo(ctx, s.port);
    }
    ctx.out.flush();
    return cli::ExitOk;
}

const cli::CliVerbRegistrar reg(verb);

} // namespace
