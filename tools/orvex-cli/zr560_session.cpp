// SPDX-License-Identifier: GPL-3.0-or-later
#include "zr560_session.h"

#include "cli_options.h"

#include "devicedata/device_names.h"
#include "devices/device_slots.h"
#include "devices/echo_curve_target.h"
#include "devices/hart_qor_zr560.h"
#include "devices/qor_generic_slot.h"
#include "network/hart_network.h"
#include "params/param_holder.h"

#include <unistd.h>

using namespace orvex;

namespace cli {

namespace {

// Response code that FailureText reads as write protection, but only when the failed batch was not
// a read batch.
constexpr uint8_t kWriteProtected = 7;
// Response code that FailureText reads as a wrong password for command 137, or as a wrong service
// code for the commands listed in carriesServiceCode.
constexpr uint8_t kAccessRestricted = 16;

// The maker commands whose requests carry the service code.
bool carriesServiceCode(int command)
{
    for (int c : {161, 163, 165, 171, 175, 179, 180, 182})
        if (c == command)
            return true;
    return false;
}

} // namespace

// The raw pointers m_slot and m_dev are taken before the unique_ptr is moved into the session;
// moving the unique_ptr hands over ownership but leaves the slot object where it is. If the
// oscilloscope field is not a TEchoCurveTarget, m_echo is left unset.
Zr560Session::Zr560Session(const SessionOptions &options) : m_session(std::make_unique<DeviceSession>(options))
{
    // The slot detection makes for a ZR560, made now so that the verbs may set up its
    // device object before the device is identified.
    TDevice zr{};
    zr.DevFactID = kOwnFactoryID;
    zr.DevTypeID = kZR560TypeID;
    THARTNetwork &net = m_session->Network();
    std::unique_ptr<TNetworkDeviceSlot> slot = TOrvexDeviceSlotFactory().CreateDeviceSlot(&net, zr, 0, net.MyID());
    m_slot = static_cast<TDev_HartQorZR560 *>(slot.get());
    m_dev = static_cast<THART_QorZR560 *>(slot->GetDevice());
    if (auto *echo = dynamic_cast<TEchoCurveTarget *>(m_dev->GetOscilloscopeFncCORVANEPCField()))
        m_echo = &echo->Holder();
    m_session->PrepareSlot(std::move(slot), &TOrvexDeviceSlotFactory::IsSupported);
}

Zr560Session::~Zr560Session() = default;

TParameterItems &Zr560Session::P() { return m_slot->DeviceParameterHolder().Parameters(); }

const TOscilloscopeDataHolderForCorvanePC &Zr560Session::Echo() const { return *m_echo; }

int Zr560Session::Open(CliContext &ctx, const char *verb)
{
    // The device is a ZR560 only if identification picked the device object made in the
    // constructor, so the check compares addresses, not IDs.
    if (const int code = openAndIdentify(ctx, verb, *m_session); code != ExitOk)
        return code;
    if (&m_session->Device() != m_dev) {
        const TDevice id = m_session->Device().GetDeviceIDData();
        return failVerb(ctx, verb, ExitDeviceError,
                        QStringLiteral("the device at %1 is not a ZR560 (manufacturer %2, device type %3)")
                            .arg(m_session->Where())
                            .arg(id.DevFactID)
                            .arg(id.DevTypeID));
    }
    return ExitOk;
}

TDev_HartQorGeneric *Zr560Session::QorGenericSlot()
{
    const int index = m_session->DeviceIndex();
    // Gives nullptr when no device has been identified (negative index) or when the identified
    // slot is not a TDev_HartQorGeneric.
    return index < 0 ? nullptr : dynamic_cast<TDev_HartQorGeneric *>(m_session->Network().GetDevice_(index));
}

int Zr560Session::OpenZR560OrQorGeneric(CliContext &ctx, const char *verb)
{
    if (const int code = openAndIdentify(ctx, verb, *m_session); code != ExitOk)
        return code;
    // Either the ZR560 object built here or a generic slot of the maker's other transmitters is
    // accepted.
    if (&m_session->Device() == m_dev || QorGenericSlot())
        return ExitOk;
    const TDevice id = m_session->Device().GetDeviceIDData();
    return failVerb(ctx, verb, ExitDeviceError,
                    QStringLiteral("the device at polling address %1 is neither a ZR560 nor one of the maker's other "
                                   "transmitters (manufacturer %2, device type %3)")
                        .arg(m_session->Options().address)
                        .arg(id.DevFactID)
                        .arg(id.DevTypeID));
}

SessionResult Zr560Session::RunBatch(const std::function<void(int)> &progress)
{
    // Without an explicit status the batch counts as a send, so a write-protect answer can be
    // reported as such.
    return RunBatch(sys_stat_SendSettings, progress);
}

SessionResult Zr560Session::RunBatch(TSystemStatus status, const std::function<void(int)> &progress)
{
    m_message.clear();
    // Remembered so FailureText does not blame write protection for a batch that only reads.
    m_lastBatchReads = status == sys_stat_ReadSettings || status == sys_stat_GETParams || status == sys_stat_GETVMT
                       || status == sys_stat_GETDevINFO || status == sys_stat_GetDevSTATUS;
    const SessionResult r = m_session->RunBatch(status, progress);
    if (r == SessionResult::Ok)
        return r;
    // On any failure the session's message is the default; a refused build replaces it with the
    // device's own build error text when there is one.
    m_message = m_session->Message();
    // A step that refused to build, or a control step that gave the batch up, says why.
    if (r == SessionResult::Refused && !m_dev->LastBuildErrorStr().isEmpty())
        m_message = m_dev->LastBuildErrorStr();
    return r;
}

int Zr560Session::FailBatch(CliContext &ctx, const char *verb, SessionResult r)
{
    return failVerb(ctx, verb, DeviceSession::ExitCodeOf(r), FailureText(r));
}

QString Zr560Session::FailureText(SessionResult r) const
{
    QString message = m_message;
    // The answer that failed, not one to a remote-mode cancel sent at the batch's end.
    const THART_ResponsesCode_ErrorStatus &rc = m_session->FailedResponseCodes();
    const int command = m_session->FailedCommand();
    // Only device-level answers with no communication error are reworded. For example, response 16
    // to command 137 becomes the password text, while response 16 to command 171 keeps the message
    // and adds the --service-code hint.
    if (r == SessionResult::DeviceError && rc.Com_Error == 0) {
        if (rc.ResponsesCMD == kWriteProtected && !m_lastBatchReads)
            message = QStringLiteral("The device is write protected!\nRemove the write protection and try again!");
        else if (rc.ResponsesCMD == kAccessRestricted && command == 137)
            message = QStringLiteral("The device is password protected!\nThe given password is wrong, enter the "
                                     "correct password and try again!");
        else if (rc.ResponsesCMD == kAccessRestricted && carriesServiceCode(command))
            message += QStringLiteral(" (the service code is not the device's: see --service-code)");
    }
    return message;
}

int Zr560Session::ReadAll(CliContext &ctx, const char *verb)
{
    ProgressLine line(ctx);
    // The read batch must be prepared on the device before RunBatch runs it.
    m_dev->PrepareAllSettingRDBatch();
    const SessionResult r = RunBatch(sys_stat_ReadSettings, [&line](int done) {
        line.show(QStringLiteral("reading the settings: %1 commands").arg(done));
    });
    line.clear();
    if (r != SessionResult::Ok)
        return FailBatch(ctx, verb, r);
    // The parameters are marked valid only after the whole read batch succeeded; on failure they
    // are left as they were.
    P().SetValidState(true);
    P().ValuesChangedOK();
    return ExitOk;
}

QString takeServiceCode(QStringList &args, int &code)
{
    // Only the first --service-code is looked at. If it is absent, code is untouched and an empty
    // string means no error.
    const qsizetype at = args.indexOf(QStringLiteral("--service-code"));
    if (at < 0)
        return {};
    long long n = 0;
    // On error the option and its value stay in args and code is not changed; on success both
    // tokens are removed.
    if (at + 1 >= args.size() || !parseInt(args.at(at + 1), 0, 65535, &n))
        return QStringLiteral("--service-code wants 0 to 65535");
    code = int(n);
    args.remove(at, 2);
    return {};
}

int parseParameterNumber(const QString &text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('P'), Qt::CaseInsensitive))
        t = t.mid(1);
    bool ok = false;
    const int n = t.toInt(&ok, 10);
    // Leading P or p is dropped, and the rest must start with a digit, so "P12" gives 12, while
    // "P", "P-3", "P+3" and "" give -1.
    return ok && n >= 0 && !t.isEmpty() && t.at(0).isDigit() ? n : -1;
}

ProgressLine::ProgressLine(CliContext &ctx)
    : m_ctx(ctx)
    , m_tty(isatty(STDERR_FILENO) == 1 && !ctx.json)
{
}

// Clearing in the destructor removes a half-drawn progress line when a verb returns early.
ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::show(const QString &text)
{
    if (!m_tty)
        return;
    // Carriage return plus the ANSI erase-line sequence redraws the text in place on one line.
    m_ctx.err << "\r\x1b[K" << text;
    m_ctx.err.flush();
    m_shown = true;
}

void ProgressLine::clear()
{
    // Nothing is written unless a line was shown, so clearing twice or without showing is
    // harmless.
    if (!m_shown)
        return;
    m_ctx.err << "\r\x1b[K";
    m_ctx.err.flush();
    m_shown = false;
}

} // namespace cli
