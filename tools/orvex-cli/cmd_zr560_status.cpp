// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli status: a ZR560's decoded status with its status histories; orvex-cli unlock
// and lock: its customer write protection, with the password read from standard input.
#include "cli.h"
#include "cli_options.h"
#include "zr560_session.h"

#include "devicedata/additional_status.h"
#include "devicedata/status_texts.h"
#include "devices/hart_qor_zr560.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <termios.h>
#include <unistd.h>

using namespace orvex;

namespace {

// Declared ahead so the verb structures below can name the run functions before they are defined.
int runStatus(cli::CliContext &ctx);
int runUnlock(cli::CliContext &ctx);
int runLock(cli::CliContext &ctx);

// Shared by runStatus for its usage errors and by regStatus for registration.
const cli::CliVerb statusVerb{
    "status", "a ZR560's decoded status and status histories",
    "orvex-cli status --port PATH [--address N | --long-address HEX] [--service-code N] [--json]\n"
    "  Reads the device status (command 48), the write protection (command 15) and the two\n"
    "  status histories (the service code opens them, default 5826): each error the device\n"
    "  recorded and each change of the level state, newest first.",
    runStatus};

// unlockVerb and lockVerb share runPassword; only the lock flag passed differs.
const cli::CliVerb unlockVerb{
    "unlock", "clear a ZR560's write protection",
    "orvex-cli unlock --port PATH [--address N | --long-address HEX] [--json] < password\n"
    "  Sends the customer password (up to 9 characters), read from standard input (typed\n"
    "  without echo on a terminal; never on the command line, where other users could see it),\n"
    "  and reports the write protection afterwards. The password never appears in the output\n"
    "  or the log.",
    runUnlock};

const cli::CliVerb lockVerb{
    "lock", "set a ZR560's write protection",
    "orvex-cli lock --port PATH [--address N | --long-address HEX] [--json] < password\n"
    "  Sets the customer password (1 to 9 characters, read as for unlock): the device then\n"
    "  refuses every write until it is unlocked with the same password.",
    runLock};

// Decodes one hardware history byte into the names of its set flags. "-" shows when none of the
// known flags is set.
QString hardwareText(uint8_t s)
{
    const THadwareErStatus h = THART_QorZR560::GetHardwareStatusHistory(s);
    QStringList t;
    if (h.EEPROM) t << QStringLiteral("EEPROM");
    if (h.RAM) t << QStringLiteral("RAM");
    if (h.ROM) t << QStringLiteral("ROM");
    if (h.Digitising) t << QStringLiteral("digitising");
    if (h.Gain) t << QStringLiteral("gain");
    if (h.ElecOffset) t << QStringLiteral("electronic offset");
    return QStringLiteral("hardware error: ") + (t.isEmpty() ? QStringLiteral("-") : t.join(QStringLiteral(", ")));
}

// Same pattern as hardwareText, for the voltage history byte.
QString voltageText(uint8_t s)
{
    const TVoltageErStatus v = THART_QorZR560::GetVoltageStatusHistory(s);
    QStringList t;
    if (v.Plusz3Volts) t << QStringLiteral("+3 V");
    if (v.Minusz3Volts) t << QStringLiteral("-3 V");
    if (v.VCO1) t << QStringLiteral("VCO1");
    if (v.VCO2) t << QStringLiteral("VCO2");
    return QStringLiteral("voltage error: ") + (t.isEmpty() ? QStringLiteral("-") : t.join(QStringLiteral(", ")));
}

// Same pattern, for the checksum history byte; blocks 0 and 1 are told apart for user and factory.
QString checksumText(uint8_t s)
{
    const TChecksumErStatus c = THART_QorZR560::GetChecksumStatusHistory(s);
    QStringList t;
    if (c.ChecksumUserBk0) t << QStringLiteral("user block 0");
    if (c.ChecksumFactoryBk0) t << QStringLiteral("factory block 0");
    if (c.ChecksumUserBk1) t << QStringLiteral("user block 1");
    if (c.ChecksumFactoryBk1) t << QStringLiteral("factory block 1");
    return QStringLiteral("checksum error: ") + (t.isEmpty() ? QStringLiteral("-") : t.join(QStringLiteral(", ")));
}

// Same pattern, for the pulse history byte.
QString pulsesText(uint8_t s)
{
    const TPulsesErStatus p = THART_QorZR560::GetPulsesStatusHistory(s);
    QStringList t;
    if (p.Delayoutoflimits) t << QStringLiteral("delay out of limits");
    if (p.Refnotfound) t << QStringLiteral("reference not found");
    if (p.Flangenotfound) t << QStringLiteral("flange not found");
    if (p.ReprogFPGA) t << QStringLiteral("FPGA reprogrammed");
    if (p.FPGAparity) t << QStringLiteral("FPGA parity");
    return QStringLiteral("pulse error: ") + (t.isEmpty() ? QStringLiteral("-") : t.join(QStringLiteral(", ")));
}

// Any value outside the four known states reads as "undefined".
QString measureText(TMeasureStatusType m)
{
    switch (m) {
    case tLevelNormal: return QStringLiteral("level normal");
    case tFullTank: return QStringLiteral("tank full");
    case tEmptyTank: return QStringLiteral("tank empty");
    case tLevelLost: return QStringLiteral("level lost");
    default: return QStringLiteral("undefined");
    }
}

int runStatus(cli::CliContext &ctx)
{
    QStringList args = ctx.args;
    cli::SessionOptions o;
    if (const QString e = cli::takeSessionOptions(args, o); !e.isEmpty())
        return cli::usageError(ctx, statusVerb, e);
    // --json is dropped here only so the unknown-argument check below does not refuse it.
    args.removeAll(QStringLiteral("--json"));
    // Starts at the device default; --service-code replaces it.
    int serviceCode = THART_QorZR560::DefaultServiceCode();
    if (const QString e = cli::takeServiceCode(args, serviceCode); !e.isEmpty())
        return cli::usageError(ctx, statusVerb, e);
    if (!args.isEmpty())
        return cli::usageError(ctx, statusVerb, QStringLiteral("unknown argument \"%1\"").arg(args.first()));

    cli::Zr560Session zs(o);
    THART_QorZR560 &dev = zs.Dev();
    // The service password is set on the device object before the session opens and before the
    // batch that reads the histories.
    dev.SetServicePassword(uint16_t(serviceCode));
    if (const int code = zs.Open(ctx, "status"); code != cli::ExitOk)
        return code;
    // Two batch parts are queued together, the device status and then the status history, and are
    // run as one batch.
    dev.PrepareGetDeviceStatusBatch();
    dev.AddBatchTo_RdStatusHistoryBatch();
    // The status is read whatever the manual menu does, as the status window reads it.
    const cli::SessionResult r = zs.RunBatch(sys_stat_GetDevSTATUS);
    if (r != cli::SessionResult::Ok)
        return zs.FailBatch(ctx, "status", r);

    cli::Report rep;
    const TBaseStatusAndErrorHolder &h = *dev.AdditionalTransmitterStatusAndError();
    rep.add(QStringLiteral("status_bytes"), h.ValuesToHex());
    rep.add(QStringLiteral("status"), QJsonArray::fromStringList(cli::statusGroupTexts(h, Zr560StatusGroups())));
    // A protection code of exactly 1 counts as write protected.
    rep.add(QStringLiteral("write_protected"), dev.OutputInfo().WriteProtectCode == 1);
    QJsonArray errors;
    for (const TStatusHistoryType_oneRecord &rec : dev.GetStatusHistoryField()) {
        // History records with a zero status byte hold no error and are skipped.
        if (rec.ErStatus == 0)
            continue;
        // The switch has no default, so a record of any other error type adds no line.
        switch (rec.ErrorType) {
        case tHardwareError: errors.append(hardwareText(rec.ErStatus)); break;
        case tVoltageError: errors.append(voltageText(rec.ErStatus)); break;
        case tChecksumError: errors.append(checksumText(rec.ErStatus)); break;
        case tPulsesError: errors.append(pulsesText(rec.ErStatus)); break;
        }
    }
    rep.add(QStringLiteral("status_history"), errors);
    QJsonArray levels;
    const TMeasureStatusHistory &raw = dev.MeasureStatusHistory();
    const TMeasureStatusHistoryType mh = dev.GetMeasureStatusHistoryField();
    // Level entries whose raw byte is zero are left out, except entry 0, so the newest state
    // always appears even when nothing else was recorded.
    for (size_t i = 0; i < mh.size(); ++i)
        if (raw.Data[i] != 0 || i == 0)
            levels.append(measureText(mh[i]));
    rep.add(QStringLiteral("measure_status_history"), levels);
    return cli::printReport(ctx, rep, zs.Session());
}

// One line of standard input, typed without echo when it is a terminal.
QString readPassword(cli::CliContext &ctx, bool *ok)
{
    // Echo is turned off only for a terminal; piped input is read as it is.
    const bool tty = isatty(STDIN_FILENO) == 1;
    termios old{};
    if (tty) {
        ctx.err << "password: ";
        ctx.err.flush();
        // The old settings are saved so they can be put back after the read.
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QFile in;
    QByteArray line;
    // Only one line is read, capped at 64 bytes, so anything after the first line is never read.
    if (in.open(stdin, QIODevice::ReadOnly))
        line = in.readLine(64);
    // Echo is restored before the checks below, so an early return cannot leave the terminal
    // silent. The newline stands in for the one the user typed unseen.
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        ctx.err << "\n";
        ctx.err.flush();
    }
    // Strips any mix of trailing CR and LF, so "abc\r\n" becomes "abc".
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    *ok = !line.isEmpty();
    return QString::fromLatin1(line);
}

int runPassword(cli::CliContext &ctx, const cli::CliVerb &verb, bool lock)
{
    QStringList args = ctx.args;
    cli::SessionOptions o;
    if (const QString e = cli::takeSessionOptions(args, o); !e.isEmpty())
        return cli::usageError(ctx, verb, e);
    args.removeAll(QStringLiteral("--json"));
    if (!args.isEmpty())
        return cli::usageError(ctx, verb,
                               QStringLiteral("unknown argument \"%1\" (the password comes on standard input)").arg(args.first()));
    bool ok = false;
    const QString password = readPassword(ctx, &ok);
    if (!ok)
        return cli::failVerb(ctx, verb.name, cli::ExitUsage, QStringLiteral("no password on standard input"));
    // Length and character checks run before the port is opened, so a bad password costs no device
    // traffic.
    if (password.size() > 9)
        return cli::failVerb(ctx, verb.name, cli::ExitUsage, QStringLiteral("the password has more than 9 characters"));
    // Only printable ASCII, 0x20 to 0x7E, is allowed; tabs and control characters are refused.
    for (QChar c : password)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return cli::failVerb(ctx, verb.name, cli::ExitUsage,
                                 QStringLiteral("the password takes printable ASCII characters only"));

    cli::Zr560Session zs(o);
    THART_QorZR560 &dev = zs.Dev();
    if (const int code = zs.Open(ctx, verb.name); code != cli::ExitOk)
        return code;
    // The protection as it is now: the same password sets and clears it.
    dev.ClearBatchList();
    // Command 15 is read first, and its protection code decides whether a send is needed at all.
    dev.AddBatchItem([&dev] { return dev.RdPVOutputInfo(); });
    cli::SessionResult r = zs.RunBatch(sys_stat_ReadSettings);
    if (r != cli::SessionResult::Ok)
        return zs.FailBatch(ctx, verb.name, r);
    bool protectedNow = dev.OutputInfo().WriteProtectCode == 1;
    cli::Report rep;
    // 137 toggles the protection, so it is never sent twice blindly. After any failure but a
    // dead port the state read back decides: an answer can be spoilt, late or lost after the
    // device took the password. Only when the state shows it was not taken, and the answer
    // was lost or garbled (the request may have been lost), does the password go once more:
    // every send follows a read.
    constexpr int kAttempts = 3;
    // These keep the last failed attempt's result and text, for the error returned after the loop.
    QString failure;
    cli::SessionResult failed = cli::SessionResult::Ok;
    // The loop runs only while the state differs from the one asked for. Unlocking a device that
    // is not protected sends nothing and reports write_protected false.
    for (int attempt = 1; protectedNow != lock; ++attempt) {
        dev.SetPassword(password);
        dev.PrepareSetResetPasswordBatch();
        r = zs.RunBatch();
        // The password is cleared from the device object straight after the batch, whatever its
        // result.
        dev.SetPassword(QString());
        // A dead port or an interruption ends at once with no read-back.
        if (r == cli::SessionResult::PortFailed || r == cli::SessionResult::Interrupted)
            return zs.FailBatch(ctx, verb.name, r);
        // After a failed batch the state is read again. If that read also fails, both failures go
        // to stderr, with the exit code of the failed read.
        if (r != cli::SessionResult::Ok) {
            failed = r;
            failure = zs.FailureText(r);
            dev.ClearBatchList();
            dev.AddBatchItem([&dev] { return dev.RdPVOutputInfo(); });
            if (const cli::SessionResult back = zs.RunBatch(sys_stat_ReadSettings); back != cli::SessionResult::Ok) {
                ctx.err << "orvex-cli " << verb.name << ": " << failure << "\n";
                ctx.err << verb.name << ": the write protection could not be read back afterwards, so whether the "
                                        "password was taken is not known\n";
                return zs.FailBatch(ctx, verb.name, back);
            }
        } else {
            failed = cli::SessionResult::Ok;
        }
        protectedNow = dev.OutputInfo().WriteProtectCode == 1;
        // A batch that went through with the state unchanged had its password request
        // lost on the way (the network goes on to the read after an unanswered toggle).
        const bool lost = r == cli::SessionResult::Ok || r == cli::SessionResult::Garbled
                          || r == cli::SessionResult::NoAnswer;
        // The loop stops when the state matches, when the failure was one that may not have lost
        // the request, or after the third attempt.
        if (protectedNow == lock || !lost || attempt == kAttempts)
            break;
    }
    // The device's own refusal (a wrong password, its write protection) is its answer.
    if (protectedNow != lock && failed != cli::SessionResult::Ok)
        return cli::failVerb(ctx, verb.name, cli::DeviceSession::ExitCodeOf(failed), failure);
    // The state in the device object is from the last read, taken before the loop or after a
    // failed batch. After a batch that succeeded, it is whatever that batch left in the device
    // object.
    const bool protectedAfter = dev.OutputInfo().WriteProtectCode == 1;
    rep.add(QStringLiteral("write_protected"), protectedAfter);
    // Reached with no recorded failure but the wrong state, so the device itself did not change
    // its protection.
    if (protectedAfter != lock)
        return cli::failVerb(ctx, verb.name, cli::ExitDeviceError,
                             lock ? QStringLiteral("the device did not take the write protection")
                                  : QStringLiteral("the device is still write protected"));
    return cli::printReport(ctx, rep, zs.Session());
}

int runUnlock(cli::CliContext &ctx) { return runPassword(ctx, unlockVerb, false); }
int runLock(cli::CliContext &ctx) { return runPassword(ctx, lockVerb, true); }

// Each verb is registered at static initialisation, after its CliVerb above has been built.
const cli::CliVerbRegistrar regStatus(statusVerb);
const cli::CliVerbRegistrar regUnlock(unlockVerb);
const cli::CliVerbRegistrar regLock(lockVerb);

} // namespace
