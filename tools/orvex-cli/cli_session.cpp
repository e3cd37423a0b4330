// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_session.h"

#include "cli_network.h"
#include "cli_options.h"
#include "listening_line.h"

#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "devicedata/status_texts.h"
#include "devices/device_slots.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "transport/com_engine.h"

#include <QJsonArray>
#include <QTimer>
#include <algorithm>
#include <cmath>

using namespace orvex;

namespace cli {

// Tries 6, 7 and 8 significant digits and keeps the shortest that reads back to the same float;
// 0.1f gives "0.1" at six digits, and nine digits serve as the fallback.
QString floatText(float value)
{
    for (int digits = 6; digits < 9; ++digits) {
        const QString t = QString::number(double(value), 'g', digits);
        if (float(t.toDouble()) == value)
            return t;
    }
    return QString::number(double(value), 'g', 9);
}

QString numberText(const QJsonValue &value)
{
    // A value held as a 64-bit integer is printed as is, without passing through a double.
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong)
        return QString::number(v.toLongLong());
    const double d = value.toDouble();
    // Every whole number up to 2^53 is exact in a double.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0)
        return QString::number(qint64(d));
    // Other numbers go through float, so 2.5 prints "2.5" and a double's extra digits are dropped.
    return floatText(float(d));
}

// Stores the double of the shortest text, so 0.1f lands in the JSON as 0.1 rather than
// 0.100000001490116.
void Report::addFloat(const QString &name, float value) { add(name, floatText(value).toDouble()); }

QJsonObject Report::toJson() const
{
    QJsonObject o;
    // A later field with the same name overwrites an earlier one in the JSON object.
    for (const auto &[name, value] : m_fields)
        o.insert(name, value);
    return o;
}

void Report::print(CliContext &ctx) const
{
    if (ctx.json) {
        QJsonObject o = toJson();
        // The success flag goes only into the JSON form; the text form lists the fields alone.
        o.insert(QStringLiteral("ok"), true);
        printJson(ctx, o);
        return;
    }
    // Each "name:" is padded to the longest name plus two, so the values line up with at least one
    // space after the colon.
    int width = 0;
    for (const auto &f : m_fields)
        width = std::max(width, int(f.first.size()));
    for (const auto &[name, value] : m_fields) {
        QString text;
        if (value.isDouble()) {
            text = numberText(value);
        } else if (value.isBool()) {
            text = value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
        } else if (value.isArray()) {
            QStringList parts;
            bool objects = false;
            for (const QJsonValue &v : value.toArray()) {
                // Objects inside an array print on lines of their own, indented two spaces, with
                // their keys in the object's order.
                if (v.isObject()) {
                    // One line each: "key=value key=value".
                    QStringList kv;
                    const QJsonObject o = v.toObject();
                    for (auto it = o.begin(); it != o.end(); ++it)
                        kv << it.key() + QLatin1Char('=')
                                + (it.value().isDouble() ? numberText(it.value()) : it.value().toVariant().toString());
                    parts << QStringLiteral("\n  ") + kv.join(QLatin1Char(' '));
                    objects = true;
                } else {
                    parts << (v.isDouble() ? numberText(v) : v.toVariant().toString());
                }
            }
            // Once any object was in the array, its parts are joined with nothing between, since
            // each object part already starts a new line.
            text = parts.join(objects ? QString() : QStringLiteral(", "));
        } else {
            text = value.toVariant().toString();
        }
        ctx.out << (name + QLatin1Char(':')).leftJustified(width + 2) << text << "\n";
    }
    ctx.out.flush();
}

QStringList fieldDeviceStatusTexts(uint8_t status)
{
    // Indexed by bit number, bit 0 first.
    static const char *const names[8] = {"Primary variable out of limits", "Non-primary variable out of limits",
                                         "Loop current saturated",        "Loop current fixed",
                                         "More status available",         "Cold start",
                                         "Configuration changed",         "Device malfunction"};
    QStringList t;
    // Walks from bit 7 down, so 0x41 gives "Configuration changed" and then "Primary variable out
    // of limits".
    for (int bit = 7; bit >= 0; --bit)
        if (status & (1 << bit))
            t << QString::fromLatin1(names[bit]);
    return t;
}

void addIdentity(Report &r, const THART_Generic &dev)
{
    const TDeviceIdentData &id = dev.DeviceIdentData();
    r.add(QStringLiteral("polling_address"), int(id.ShortAddress()));
    r.add(QStringLiteral("manufacturer"), int(id.FactoryID()));
    r.add(QStringLiteral("manufacturer_name"), id.FactoryName());
    r.add(QStringLiteral("device_type"), int(id.TypeID()));
    r.add(QStringLiteral("device_type_name"), id.TypeName());
    r.add(QStringLiteral("device_id"), QStringLiteral("%1").arg(id.DevID(), 6, 16, QLatin1Char('0')).toUpper());
    const THART_Laddress &a = dev.Laddress();
    // The five bytes of the device's long address as spaced upper-case hex, the form
    // parseLongAddress reads back.
    r.add(QStringLiteral("long_address"),
          QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(a.LAByte.data()), 5).toHex(' ').toUpper()));
    r.add(QStringLiteral("hart_revision"), int(id.DeviceHARTRev()));
    r.add(QStringLiteral("device_revision"), int(dev.DevRevisionLevel()));
    r.add(QStringLiteral("software_revision"), int(dev.DevSWRevisionLevel()));
    r.add(QStringLiteral("hardware_revision"), int(dev.DevHWRevLevelOfElectronics()));
    r.add(QStringLiteral("physical_signaling"), int(dev.DevPhysicalSignalingCode()));
    r.add(QStringLiteral("flags"), int(dev.DevFlags()));
    r.add(QStringLiteral("request_preambles"), int(dev.DevNeedMinPreamblesNum()));
    // These fields are added only for HART 7 devices and are left out of the report otherwise.
    if (dev.IsHART7Device()) {
        r.add(QStringLiteral("response_preambles"), int(dev.DevMinPreamblesNumFromSlave()));
        r.add(QStringLiteral("device_variables"), int(dev.DevMaxVariablesNum()));
        r.add(QStringLiteral("config_change_counter"), int(dev.DevConfigurationChangedCounter()));
        r.add(QStringLiteral("extended_status"), int(dev.DevExtendedFieldDeviceStatus()));
        r.add(QStringLiteral("private_label"), int(id.PrivateLabelDistributorCode()));
        r.add(QStringLiteral("profile"), int(dev.DevProfileCode()));
    }
}

void addAssignments(Report &r, const THART_Generic &dev)
{
    THART_RdDynamicVariableAssigments a;
    // Only the first n of the four assignments are added, n being the count the device object
    // reports.
    const int n = dev.GetDynamicVarAssign(a);
    const int codes[] = {a.PV_VarCode, a.SV_VarCode, a.TV_VarCode, a.TH_VarCode};
    const char *names[] = {"pv_variable", "sv_variable", "tv_variable", "qv_variable"};
    for (int i = 0; i < n; ++i)
        r.add(QString::fromLatin1(names[i]), codes[i]);
}

int verbError(CliContext &ctx, const char *verb, int exitCode, const QString &message)
{
    ctx.err << "orvex-cli " << verb << ": " << message << "\n";
    return exitCode;
}

int inputError(CliContext &ctx, const char *verb, const QString &message)
{
    // The message goes out with its exit code, then the first line of the verb's usage when the
    // verb is known, then the help hint, and the JSON failure last.
    verbError(ctx, verb, ExitUsage, message);
    const CliVerb *v = findVerb(QString::fromLatin1(verb));
    if (v)
        ctx.err << "usage: " << QString::fromUtf8(v->usage).section(QLatin1Char('\n'), 0, 0) << "\n";
    ctx.err << "(orvex-cli help " << verb << " tells more)\n";
    ctx.err.flush();
    printFailureJson(ctx, ExitUsage, message);
    return ExitUsage;
}

// The same as inputError without the usage lines; extra is passed on into the JSON failure.
int failVerb(CliContext &ctx, const char *verb, int exitCode, const QString &message, const QJsonObject &extra)
{
    verbError(ctx, verb, exitCode, message);
    ctx.err.flush();
    printFailureJson(ctx, exitCode, message, extra);
    return exitCode;
}

QString takeSessionOptions(QStringList &args, SessionOptions &o, bool addressAllowed)
{
    QStringList rest;
    bool addressGiven = false;
    // Arguments not taken here keep their order in rest. --address and --long-address are taken
    // only when addressAllowed; otherwise they pass through to the verb.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool known = a == QLatin1String("--port") || a == QLatin1String("--timeout")
            || a == QLatin1String("--gap") || a == QLatin1String("--retries")
            || (addressAllowed && (a == QLatin1String("--address") || a == QLatin1String("--long-address")));
        if (!known) {
            rest.append(a);
            continue;
        }
        // A known option as the last argument is an error, since every one of them takes a value.
        if (i + 1 >= args.size())
            return QStringLiteral("%1 needs a value").arg(a);
        const QString v = args.at(++i);
        long long n = 0;
        if (a == QLatin1String("--port")) {
            if (v.isEmpty())
                return QStringLiteral("--port needs a path");
            o.port = v;
        } else if (a == QLatin1String("--address")) {
            if (!parseInt(v, 0, 63, &n))
                return QStringLiteral("--address wants a polling address from 0 to 63, not \"%1\"").arg(v);
            o.address = int(n);
            addressGiven = true;
        } else if (a == QLatin1String("--long-address")) {
            if (!parseLongAddress(v, &o.longAddress))
                return QStringLiteral("--long-address wants ten hex digits (E0F1000111), not \"%1\"").arg(v);
            o.byLongAddress = true;
        } else if (a == QLatin1String("--timeout")) {
            if (!parseInt(v, 1, 60000, &n))
                return QStringLiteral("--timeout wants 1 to 60000 ms");
            o.waitTimeout = int(n);
        } else if (a == QLatin1String("--gap")) {
            if (!parseInt(v, 1, 60000, &n))
                return QStringLiteral("--gap wants 1 to 60000 ms");
            o.gapTime = int(n);
        } else {
            if (!parseInt(v, 0, 9, &n))
                return QStringLiteral("--retries wants 0 to 9");
            o.retries = int(n);
        }
    }
    if (o.port.isEmpty())
        return QStringLiteral("--port is required");
    // Giving --address twice is accepted, and the later one wins; only mixing the two kinds is
    // refused.
    if (addressGiven && o.byLongAddress)
        return QStringLiteral("--address and --long-address name the device twice: give one");
    // args is replaced only on success; every error return leaves it as it came.
    args = rest;
    return {};
}

namespace {

// The tool talks to any HART device at the address it is given: the maker's other
// transmitters get their own slot (the settings verbs serve them), and a device no maker's
// slot takes gets a plain one.
class AnyDeviceSlotFactory final : public TOrvexDeviceSlotFactory {
public:
    AnyDeviceSlotFactory() : TOrvexDeviceSlotFactory(true) {}
    std::unique_ptr<TNetworkDeviceSlot> CreateDeviceSlot(THARTNetwork *network, const TDevice &identity,
                                                         uint8_t devIndex, int32_t nodeId) override
    {
        // Asks the maker's factory first; when it returns no slot, the device gets a plain generic
        // one.
        if (auto slot = TOrvexDeviceSlotFactory::CreateDeviceSlot(network, identity, devIndex, nodeId))
            return slot;
        return std::make_unique<TDev_HartGeneric>(network, devIndex, nodeId);
    }
};

} // namespace

// Guards a line that never settles (noise that never leaves a gap): the network ends every
// exchange itself well before it runs out.
struct DeviceSession::Guard {
    QTimer timer;
};

DeviceSession::DeviceSession(const SessionOptions &options)
    : m_options(options)
    , m_factory(std::make_unique<AnyDeviceSlotFactory>())
    , m_engineLink(std::make_unique<TComEngineEventLinks>())
    , m_placeholder(std::make_unique<THART_Generic>())
    , m_guard(std::make_unique<Guard>())
{
    m_cn = std::make_unique<clinet::CliNetwork>(LineOptions{.port = options.port,
                                                            .waitTimeout = options.waitTimeout,
                                                            .gapTime = options.gapTime,
                                                            .frameEnd = options.frameEnd});
    // m_dev starts on a placeholder object, so the members that read it have an object before any
    // device is identified.
    m_dev = m_placeholder.get();
    THARTNetwork &net = m_cn->Net();
    net.SetDeviceSlotFactory(m_factory.get());
    net.SetSingleBatchRetryNum(uint8_t(options.retries));
    // Each end callback records how the command or batch ended and quits the event loop, which
    // lets Wait return from Exec.
    net.OnOneDeviceCMDEnd = [this](THARTNetwork *, bool error, int32_t refused) {
        m_end = error ? End::Error : End::Done;
        m_refused = refused;
        m_cn->Quit(0);
    };
    net.OnOndeDeviceCMDEndCancel = [this](THARTNetwork *, int32_t, int32_t, int32_t) {
        m_end = End::Cancelled;
        m_cn->Quit(0);
    };
    // A window would ask its user here; nobody is asked on the command line, so the preset
    // answer stands and the batch ends with the error.
    net.OnOneDeviceCMDError = [this](THARTNetwork *, const QString &text, int32_t, TRetryErrorMode &) {
        TakeFailure(text);
    };
    // Takes the failure without network text; the preset retry mode is left as it is.
    net.OnDeviceErrorPrgCalWF = [this](THARTNetwork *, int32_t, TSystemStatus, TRetryErrorMode &) { TakeFailure({}); };
    net.OnDeviceChanged = [this](THARTNetwork *, THART_Generic *, TSystemStatus) {
        // Counts the device-changed notices of the run and passes the count to the progress
        // callback that Begin installed.
        ++m_done;
        if (m_progress)
            m_progress(m_done);
    };
    m_engineLink->FOnComStateChanged = [this](THartLink *, TComState state) {
        // Every transmission restarts the guard, so the deadline counts from the latest request,
        // not from the start of a batch.
        if (state == cst_TX)
            RestartGuard();
    };
    net.ComEngine()->RegisterLink(m_engineLink.get());
    m_guard->timer.setSingleShot(true);
    // When the guard fires, the network is asked to cancel; m_stalled lets Judge report no answer
    // rather than an interrupt.
    QObject::connect(&m_guard->timer, &QTimer::timeout, &m_guard->timer, [this] {
        m_stalled = true;
        m_cn->Net().CancelInProgressProcess();
    });
}

DeviceSession::~DeviceSession()
{
    // The timer is stopped and the link unregistered before the port closes, so no guard timeout
    // or state callback reaches a session being destroyed.
    m_guard->timer.stop();
    m_cn->Net().ComEngine()->UnRegisterLink(m_engineLink.get());
    Close();
}

void DeviceSession::PrepareSlot(std::unique_ptr<TNetworkDeviceSlot> slot, std::function<bool(const TDevice &)> fits)
{
    m_slot = std::move(slot);
    // The slot is kept until a successful identification, which adopts it only when fits accepts
    // the identity.
    m_slotFits = std::move(fits);
}

THARTNetwork &DeviceSession::Network() { return m_cn->Net(); }

void DeviceSession::Close() { m_cn->Net().ComEngine()->Close(); }

int DeviceSession::ExitCodeOf(SessionResult r) { return ExitCodeOfOutcome(r); }

bool DeviceSession::Open()
{
    THartLink *engine = m_cn->Net().ComEngine();
    QStringList why;
    // Collects the engine's messages only while Open runs; the handler is reset right after
    // because it refers to the local list.
    engine->OnMessage = [&why](THartLink *, const QString &text) { why << text; };
    engine->Open();
    engine->OnMessage = nullptr;
    if (engine->Connected())
        return true;
    m_message = why.isEmpty() ? QStringLiteral("cannot open %1").arg(m_options.port) : why.join(QLatin1Char(' '));
    return false;
}

int DeviceSession::deadlineMs() const
{
    // With the default 800 ms timeout and gap and no retries, this gives 5000 + 800 + 800 + 1000 =
    // 7600 ms. Each retry r adds its own timeout, its gap, 150·r ms and a second, so one retry
    // makes 7600 + 2750 = 10350 ms.
    int ms = 5000;
    for (int r = 0; r <= m_options.retries; ++r)
        ms += m_options.waitTimeout + 100 * r + m_options.gapTime + 50 * r + 1000;
    return ms;
}

void DeviceSession::RestartGuard()
{
    // Arms the timer only while a command or batch runs, so a transmission after its end does not
    // start it again.
    if (m_end == End::Running)
        m_guard->timer.start(deadlineMs());
}

void DeviceSession::ResumeAfterInterrupt()
{
    if (m_cn)
        m_cn->ClearInterrupted();
}

// A Ctrl-C that came while nothing ran (between two commands) stops the verb before the
// next one.
bool DeviceSession::StopAsked()
{
    if (!m_cn->Interrupted())
        return false;
    // Clears the batch list so nothing queued is sent later.
    m_dev->ClearBatchList();
    m_message = QStringLiteral("interrupted: nothing more was sent");
    return true;
}

void DeviceSession::Begin(const std::function<void(int)> &progress)
{
    // Every per-run state is reset here, so a new run does not inherit the last one's end,
    // failure, count or stall.
    m_failure = Failure();
    m_end = End::Running;
    m_refused = 0;
    m_done = 0;
    m_stalled = false;
    m_progress = progress;
    RestartGuard();
}

void DeviceSession::TakeFailure(const QString &networkText)
{
    const THART_Generic &dev = *m_dev;
    Failure &f = m_failure;
    f.taken = true;
    f.noAnswer = m_cn->Net().SingleLastCMDNoAnswerError();
    // The bytes of the answer that failed: nothing has been sent since (a remote-mode
    // cancel that went out first leaves none, but then the answer was a readable one).
    const QByteArray heard = m_cn->Line().HeardSinceWrite();
    f.verdict = JudgeAnswer(dev, dev.GetComError(), heard);
    f.garbled = f.verdict.outcome == Outcome::Garbled ? GarbledReason(dev, heard) : QString();
    f.codes = dev.LastResponseCodes();
    f.command = dev.CmdReceived();
    // An empty text keeps any network text that was taken earlier in the same run.
    if (!networkText.isEmpty())
        f.networkText = networkText;
}

SessionResult DeviceSession::Wait()
{
    // Also when the end came already: that consumes its quit.
    m_cn->Exec();
    // Stopped after the loop so a late guard timeout cannot cancel the next run.
    m_guard->timer.stop();
    m_progress = nullptr;
    return Judge();
}

SessionResult DeviceSession::Judge()
{
    THARTNetwork &net = m_cn->Net();
    const TSingleEndCause cause = net.SingleEndCause();
    // Success needs all three: the session's own end, the network's cause and no refused item.
    if (m_end == End::Done && cause == sec_Done && m_refused == 0) {
        m_lastStatus = m_dev->LastResponseCodes().Status;
        return SessionResult::Ok;
    }
    // The engine's own words for a failed line stay in its log; the user reads ours.
    if (m_cn->PortFailed()) {
        m_message = PortFailedText(m_options.port);
        return SessionResult::PortFailed;
    }
    if (m_stalled) {
        m_message = QStringLiteral("no end of the exchange within %1 ms").arg(deadlineMs());
        return SessionResult::NoAnswer;
    }
    if (m_end == End::Cancelled || cause == sec_Cancelled) {
        m_message = m_done > 0 ? QStringLiteral("interrupted: cancelled after %1 answer(s)").arg(m_done)
                               : QStringLiteral("interrupted: cancelled before any answer");
        return SessionResult::Interrupted;
    }
    if (cause == sec_Abandoned) {
        m_message = QStringLiteral("the batch was abandoned");
        return SessionResult::Refused;
    }
    if (cause == sec_NotBuilt) {
        m_message = QStringLiteral("the request could not be built");
        return SessionResult::Refused;
    }
    // The end can come without the error callback; the failure is then taken from the device
    // object now.
    if (!m_failure.taken)
        TakeFailure({});
    const Failure &f = m_failure;
    if (f.noAnswer) {
        m_message = QStringLiteral("no answer from the device at %1").arg(Where());
        return SessionResult::NoAnswer;
    }
    const Verdict &v = f.verdict;
    // A locked remote mode adds its hint after the verdict's own message when there is one.
    if (cause == sec_RemoteModeLocked) {
        const QString locked =
            QStringLiteral("the device's manual menu holds its remote mode: exit the manual menu and try again");
        m_message = v.message.isEmpty() ? locked : v.message + QStringLiteral("; ") + locked;
        return SessionResult::DeviceError;
    }
    switch (v.outcome) {
    case Outcome::Garbled:
        m_message = QStringLiteral("no readable answer from the device at %1: %2")
                        .arg(Where())
                        .arg(f.garbled);
        return SessionResult::Garbled;
    case Outcome::Ok:
        // An answer judged fine with a failing end means either refused batch items or an end that
        // the line caused.
        if (m_refused > 0) {
            m_message = QStringLiteral("the device refused %1 item(s) of the batch").arg(m_refused);
            return SessionResult::DeviceError;
        }
        // Ended by the line rather than by an answer.
        m_message = f.networkText.isEmpty() ? QStringLiteral("the exchange failed") : f.networkText.simplified();
        return SessionResult::NoAnswer;
    // Other outcomes carry JudgeAnswer's message and outcome unchanged.
    default: m_message = v.message; return v.outcome;
    }
}

SessionResult DeviceSession::Run(const std::function<bool()> &build)
{
    m_message.clear();
    // A device must have been identified first; IdentifyWith sets the index before it calls Run.
    if (m_index < 0) {
        m_message = QStringLiteral("no device has been identified");
        return SessionResult::Refused;
    }
    // The command is all there is to run: a batch list left behind would be walked after
    // its answer.
    m_dev->ClearBatchList();
    if (!build()) {
        m_message = QStringLiteral("the request could not be built");
        return SessionResult::Refused;
    }
    // Checked after build, so a Ctrl-C that came earlier also clears whatever batch list build
    // filled.
    if (StopAsked())
        return SessionResult::Interrupted;
    // Begin arms the guard before the send, so a transmission that starts inside SendOneCmd finds
    // the run already started.
    Begin({});
    if (!m_cn->Net().SendOneCmd(m_index)) {
        m_message = QStringLiteral("the network did not take the command");
        return SessionResult::Refused;
    }
    return Wait();
}

SessionResult DeviceSession::RunBatch(TSystemStatus status, const std::function<void(int)> &progress)
{
    m_message.clear();
    if (m_index < 0) {
        m_message = QStringLiteral("no device has been identified");
        return SessionResult::Refused;
    }
    // An empty batch list is success, with nothing sent.
    if (m_dev->BatchList().empty())
        return SessionResult::Ok;
    if (StopAsked())
        return SessionResult::Interrupted;
    Begin(progress);
    THARTNetwork &net = m_cn->Net();
    if (!net.StartSingleBatchCommandList(m_index, status)) {
        // No Wait follows, so the progress callback and the guard that Begin set are undone here.
        m_progress = nullptr;
        m_guard->timer.stop();
        if (net.SingleEndCause() == sec_Abandoned) {
            m_message = QStringLiteral("the batch was abandoned");
            return SessionResult::Refused;
        }
        // No step of the batch sends a request.
        if (m_dev->BatchList().empty())
            return SessionResult::Ok;
        m_message = QStringLiteral("the network did not start the batch");
        return SessionResult::Refused;
    }
    return Wait();
}

SessionResult DeviceSession::IdentifyWith(const std::function<bool(THART_Generic &)> &build)
{
    m_message.clear();
    THARTNetwork &net = m_cn->Net();
    if (m_index >= 0) {
        // The placeholder is put back before the devices are freed, so m_dev never points at a
        // freed object.
        m_dev = m_placeholder.get();
        m_index = -1;
        net.Devices_FreeAll();
    }
    m_index = net.AddDeviceToIdentify(uint8_t(m_options.address));
    if (m_index < 0) {
        m_message = QStringLiteral("the network cannot take a device now");
        return SessionResult::Refused;
    }
    m_dev = net.GetDevice(m_index);
    const SessionResult r = Run([this, &build] { return build(*m_dev); });
    // A failing identification returns at once and leaves the prepared slot in place for the next
    // try.
    if (r != SessionResult::Ok)
        return r;
    std::unique_ptr<TNetworkDeviceSlot> slot;
    // The prepared slot is handed over only when its test accepts the identity that command 0
    // brought; otherwise no slot goes to the network from here.
    if (m_slot && m_slotFits && m_slotFits(m_dev->GetDeviceIDData()))
        slot = std::move(m_slot);
    net.AdoptIdentifiedDevice(m_index, std::move(slot));
    // Read again so m_dev follows whatever object the index holds after adoption.
    m_dev = net.GetDevice(m_index);
    return SessionResult::Ok;
}

QString DeviceSession::Where() const
{
    if (m_options.byLongAddress)
        return QStringLiteral("long address ") + longAddressText(m_options.longAddress);
    return QStringLiteral("polling address %1").arg(m_options.address);
}

SessionResult DeviceSession::Identify()
{
    if (m_options.byLongAddress) {
        // The address's bytes lie where a HART 7 identity puts them (expanded device type,
        // device id); the device's answer to command 0 then gives its whole identity.
        const std::array<uint8_t, 5> la = m_options.longAddress;
        // For example, E0F1000111 parses to 20 F1 00 01 11, which gives device type 0x20F1 and
        // device id 0x000111.
        return IdentifyWith([la](THART_Generic &dev) {
            TDevice d;
            d.Enabled = true;
            d.DevHARTType = 7;
            d.DevTypeID = uint16_t((la[0] << 8) | la[1]);
            d.DevID = (uint32_t(la[2]) << 16) | (uint32_t(la[3]) << 8) | la[4];
            dev.SetDeviceIDData(d);
            return dev.ReadUniqueIDWithLongAddress();
        });
    }
    const uint8_t a = uint8_t(m_options.address);
    return IdentifyWith([a](THART_Generic &dev) { return dev.RdUniqueID(a); });
}

SessionResult DeviceSession::IdentifyByTag(const QString &tag)
{
    const SessionResult r = IdentifyWith([&tag](THART_Generic &dev) { return dev.RdUniqueIDWithTAG(tag); });
    // A tag that no device answers to is reported by the tag rather than by the address that Judge
    // names.
    if (r == SessionResult::NoAnswer)
        m_message = QStringLiteral("no device with the tag \"%1\" answers").arg(tag);
    return r;
}

SessionResult DeviceSession::IdentifyByLongTag(const QString &longTag)
{
    const SessionResult r =
        IdentifyWith([&longTag](THART_Generic &dev) { return dev.ReadUniqueIDWithLongTag(longTag); });
    if (r == SessionResult::NoAnswer)
        m_message = QStringLiteral("no device with the long tag \"%1\" answers").arg(longTag);
    return r;
}

QStringList statusGroupTexts(const TBaseStatusAndErrorHolder &h, const QList<TStatusGroupDescription> &groups)
{
    QStringList out;
    for (const TStatusGroupDescription &g : groups) {
        // Skips groups whose byte is not in use, and groups with no set bit once the "-" entries
        // are removed.
        if (!h.GetUsedOnEnabledValue(g.ByteIndex))
            continue;
        QStringList set = SetBitTexts(g, h.ByteOrZero(g.ByteIndex));
        set.removeAll(QStringLiteral("-"));
        if (set.isEmpty())
            continue;
        QString caption = g.Caption;
        // A caption "Status:" with the set texts A and B yields "Status: A, B".
        if (caption.endsWith(QLatin1Char(':')))
            caption.chop(1);
        out.append(QStringLiteral("%1: %2").arg(caption, set.join(QStringLiteral(", "))));
    }
    return out;
}

int openAndIdentify(CliContext &ctx, const char *verb, DeviceSession &s)
{
    // A port that will not open gives a failure exit; an identification failure exits by its
    // result.
    if (!s.Open())
        return failVerb(ctx, verb, ExitFailure, s.Message());
    const SessionResult res = s.Identify();
    if (res != SessionResult::Ok)
        return failVerb(ctx, verb, DeviceSession::ExitCodeOf(res), s.Message());
    return ExitOk;
}

int printReport(CliContext &ctx, Report &r, DeviceSession &s)
{
    // The status stored by the last run that ended well.
    r.add(QStringLiteral("device_status"), int(s.LastDeviceStatus()));
    r.print(ctx);
    return ExitOk;
}

} // namespace cli
