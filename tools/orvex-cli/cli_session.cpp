// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_session.h"

#include "devicedata/additional_status.h"
#include "devicedata/status_texts.h"
#include "cli_options.h"

#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>
#include <algorithm>
#include <cmath>

using namespace orvex;

namespace cli {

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
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong)
        return QString::number(v.toLongLong());
    const double d = value.toDouble();
    // Every whole number up to 2^53 is exact in a double.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0)
        return QString::number(qint64(d));
    return floatText(float(d));
}

void Report::addFloat(const QString &name, float value) { add(name, floatText(value).toDouble()); }

QJsonObject Report::toJson() const
{
    QJsonObject o;
    for (const auto &[name, value] : m_fields)
        o.insert(name, value);
    return o;
}

void Report::print(CliContext &ctx) const
{
    if (ctx.json) {
        QJsonObject o = toJson();
        o.insert(QStringLiteral("ok"), true);
        printJson(ctx, o);
        return;
    }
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
    static const char *const names[8] = {"Primary variable out of limits", "Non-primary variable out of limits",
                                         "Loop current saturated",        "Loop current fixed",
                                         "More status available",         "Cold start",
                                         "Configuration changed",         "Device malfunction"};
    QStringList t;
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
    r.add(QStringLiteral("long_address"),
          QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(a.LAByte.data()), 5).toHex(' ').toUpper()));
    r.add(QStringLiteral("hart_revision"), int(id.DeviceHARTRev()));
    r.add(QStringLiteral("device_revision"), int(dev.DevRevisionLevel()));
    r.add(QStringLiteral("software_revision"), int(dev.DevSWRevisionLevel()));
    r.add(QStringLiteral("hardware_revision"), int(dev.DevHWRevLevelOfElectronics()));
    r.add(QStringLiteral("physical_signaling"), int(dev.DevPhysicalSignalingCode()));
    r.add(QStringLiteral("flags"), int(dev.DevFlags()));
    r.add(QStringLiteral("request_preambles"), int(dev.DevNeedMinPreamblesNum()));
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
    verbError(ctx, verb, ExitUsage, message);
    const CliVerb *v = findVerb(QString::fromLatin1(verb));
    if (v)
        ctx.err << "usage: " << QString::fromUtf8(v->usage).section(QLatin1Char('\n'), 0, 0) << "\n";
    ctx.err << "(orvex-cli help " << verb << " tells more)\n";
    ctx.err.flush();
    printFailureJson(ctx, ExitUsage, message);
    return ExitUsage;
}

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
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool known = a == QLatin1String("--port") || a == QLatin1String("--timeout")
            || a == QLatin1String("--gap") || a == QLatin1String("--retries")
            || (addressAllowed && a == QLatin1String("--address"));
        if (!known) {
            rest.append(a);
            continue;
        }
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
    args = rest;
    return {};
}

DeviceSession::DeviceSession(const SessionOptions &options)
    : m_options(options)
    , m_log(std::make_unique<ComLogModel>(-1, true))
    , m_engine(std::make_unique<TComEngine>())
    , m_dev(std::make_unique<THART_Generic>())
{
    m_engine->SetLogForm(m_log.get());
    m_engine->SetPort(options.port);
    m_engine->SetWaitTimeout(uint32_t(options.waitTimeout));
    m_engine->SetGapTime(uint32_t(options.gapTime));
    m_engine->SetMaxRetryCount(uint8_t(options.retries));
    m_engine->SetFrameEndDetection(options.frameEnd);
}

DeviceSession::DeviceSession(const SessionOptions &options, std::unique_ptr<THART_Generic> device)
    : DeviceSession(options)
{
    if (device)
        m_dev = std::move(device);
}

DeviceSession::~DeviceSession()
{
    Close();
}

void DeviceSession::Close() { m_engine->Close(); }

int DeviceSession::ExitCodeOf(SessionResult r) { return ExitCodeOfOutcome(r); }

bool DeviceSession::Open()
{
    m_engine->Open();
    if (m_engine->Connected())
        return true;
    QString why;
    for (const TLogLine &l : m_log->Lines())
        if (l.ClassType == LogClass_ERR)
            why += (why.isEmpty() ? QString() : QStringLiteral(" ")) + l.Message;
    m_message = why.isEmpty() ? QStringLiteral("cannot open %1").arg(m_options.port) : why;
    return false;
}

int DeviceSession::deadlineMs() const
{
    // The engine ends an exchange itself well before this; it only guards a line that
    // never settles.
    int ms = 5000;
    for (int r = 0; r <= m_options.retries; ++r)
        ms += m_options.waitTimeout + 100 * r + m_options.gapTime + 50 * r + 1000;
    return ms;
}

bool DeviceSession::Exchange(const QByteArray &request, QByteArray &answer, bool &portFailed)
{
    bool answered = false;
    bool done = false;
    QEventLoop loop;
    auto finish = [&] {
        done = true;
        loop.quit();
    };
    TComEngine &e = *m_engine;
    e.OnReceived = [&](TComEngine *, TComRxBuffer &b, uint16_t &n) {
        answered = true;
        answer = QByteArray(reinterpret_cast<const char *>(b.data()), n);
        finish();
    };
    e.OnError = [&](TComEngine *, const QString &t, TComFailureKind) {
        m_message = t;
        finish();
    };
    e.OnErrorByDataSend = e.OnError;
    e.OnComEngineTerminatedError = [&](TComEngine *, const QString &, int32_t) {
        portFailed = true;
        finish();
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        m_message = QStringLiteral("no end of the exchange within %1 ms").arg(deadlineMs());
        finish();
    });
    deadline.start(deadlineMs());
    e.Send(reinterpret_cast<const uint8_t *>(request.constData()), uint16_t(request.size()));
    if (!done)
        loop.exec();
    e.OnReceived = nullptr;
    e.OnError = nullptr;
    e.OnErrorByDataSend = nullptr;
    e.OnComEngineTerminatedError = nullptr;
    // The engine's own words for a failed line stay in its log; the user reads ours.
    portFailed = portFailed || e.TerminatedErrorOn() || !e.Connected();
    if (portFailed)
        m_message = PortFailedText(m_options.port);
    return answered && !portFailed;
}

SessionResult DeviceSession::Run(const std::function<bool()> &build)
{
    m_message.clear();
    m_answer.clear();
    if (!build()) {
        m_message = QStringLiteral("the request could not be built");
        return SessionResult::Refused;
    }
    m_request = m_dev->GetOutgoingFrame();
    THART_Generic &dev = *m_dev;
    for (int attempt = 0;; ++attempt) {
        bool portFailed = false;
        QByteArray answer;
        if (!Exchange(m_request, answer, portFailed)) {
            if (portFailed)
                return SessionResult::PortFailed;
            m_message = QStringLiteral("no answer from the device at polling address %1").arg(m_options.address);
            return SessionResult::NoAnswer;
        }
        m_answer = answer;
        const Verdict v = JudgeAnswer(dev, dev.Process(answer), answer);
        if (v.outcome != Outcome::Garbled) {
            m_message = v.message;
            return v.outcome;
        }
        if (attempt >= m_options.retries) {
            m_message = QStringLiteral("no readable answer from the device at polling address %1: %2")
                            .arg(m_options.address)
                            .arg(GarbledReason(dev, answer));
            return SessionResult::Garbled;
        }
    }
}

SessionResult DeviceSession::Identify()
{
    const uint8_t a = uint8_t(m_options.address);
    return Run([this, a] { return m_dev->RdUniqueID(a); });
}

SessionResult DeviceSession::IdentifyByTag(const QString &tag)
{
    m_dev->DeviceIdentData().SetShortAddress(uint8_t(m_options.address));
    const SessionResult r = Run([this, tag] { return m_dev->RdUniqueIDWithTAG(tag); });
    if (r == SessionResult::NoAnswer)
        m_message = QStringLiteral("no device with the tag \"%1\" answers").arg(tag);
    return r;
}

SessionResult DeviceSession::IdentifyByLongTag(const QString &longTag)
{
    m_dev->DeviceIdentData().SetShortAddress(uint8_t(m_options.address));
    const SessionResult r = Run([this, longTag] { return m_dev->ReadUniqueIDWithLongTag(longTag); });
    if (r == SessionResult::NoAnswer)
        m_message = QStringLiteral("no device with the long tag \"%1\" answers").arg(longTag);
    return r;
}

QStringList statusGroupTexts(const TBaseStatusAndErrorHolder &h, const QList<TStatusGroupDescription> &groups)
{
    QStringList out;
    for (const TStatusGroupDescription &g : groups) {
        if (!h.GetUsedOnEnabledValue(g.ByteIndex))
            continue;
        QStringList set = SetBitTexts(g, h.ByteOrZero(g.ByteIndex));
        set.removeAll(QStringLiteral("-"));
        if (set.isEmpty())
            continue;
        QString caption = g.Caption;
        if (caption.endsWith(QLatin1Char(':')))
            caption.chop(1);
        out.append(QStringLiteral("%1: %2").arg(caption, set.join(QStringLiteral(", "))));
    }
    return out;
}

int openAndIdentify(CliContext &ctx, const char *verb, DeviceSession &s)
{
    if (!s.Open())
        return failVerb(ctx, verb, ExitFailure, s.Message());
    const SessionResult res = s.Identify();
    if (res != SessionResult::Ok)
        return failVerb(ctx, verb, DeviceSession::ExitCodeOf(res), s.Message());
    return ExitOk;
}

int printReport(CliContext &ctx, Report &r, DeviceSession &s)
{
    r.add(QStringLiteral("device_status"), int(s.Device().LastResponseCodes().Status));
    r.print(ctx);
    return ExitOk;
}

} // namespace cli
