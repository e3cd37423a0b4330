// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli send: one HART exchange through the real transport engine and serial port,
// raw: the frame goes out once as it was built (the transport repeats a missing answer)
// and the answer is shown as it came, without the network's re-sends and rules, which
// would hide what the device said. Every other device verb goes through the network. The
// request is built by the device object's frame builder; the answer is shown by the
// decode verb, so both verbs print a frame the same way.
#include "cli.h"
#include "cli_options.h"
#include "cli_session.h"
#include "frame_decode.h"

#include "devicedata/device_names.h"
#include "devicedata/identity.h"
#include "devices/hart_qor_zr560.h"
#include "hart/hart_generic.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"
#include "transport/hartip_line.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

using namespace orvex;

namespace {

struct SendOptions {
    cli::LineOptions line{.port = QString(), .waitTimeout = 1000, .gapTime = 500, .frameEnd = true};
    int address = 0;
    bool longFrame = false;
    bool log = false;
    int command = -1;
    QByteArray data;
    int retries = 2;
};

// What fits in a long frame with twenty preambles; the frame builder checks the exact limit.
constexpr int MaxDataBytes = 220;

const char usageText[] =
    "orvex-cli send --port PATH [--address N] [--long] [--log] [--timeout MS] [--gap MS] [--retries N] "
    "[--no-frame-end] CMD [DATA-HEX] [--json]\n"
    "  Sends command CMD with the data bytes DATA-HEX to polling address N (0-63, default 0) and\n"
    "  shows the answer. CMD 0-255 is a command as it stands; 256-65535 is an expanded command,\n"
    "  which goes to a HART 7 device through command 31 in a long frame (--long is implied), and\n"
    "  so does \"31 HHLL...\" with a number HHLL above 253. --long reads the unique address with\n"
    "  command 0 first and sends CMD in a long frame. --log prints the communication log lines and\n"
    "  the line's counters. --timeout is the wait for the first answer byte (default 1000), --gap\n"
    "  the silence that ends an answer (default 500), --retries the repeats after a missing answer\n"
    "  (default 2, at most 9). An answer ends as soon as it holds a complete frame; with\n"
    "  --no-frame-end only the gap ends it.\n"
    "  Exit codes: 0 an answer to the command (also one nothing here stores), 1 the device\n"
    "  answered with an error (a response code, another command), 2 wrong input, 3 no answer, no\n"
    "  readable answer (check byte, address, ...) or a port failure.";

// The port, the transport over it and a generic device object that builds the request and
// reads the answer; one exchange at a time, waited for.
class RawLine {
public:
    explicit RawLine(const SendOptions &o)
        : m_port(o.line.port), m_address(o.address), m_retries(o.retries), m_waitTimeout(o.line.waitTimeout),
          m_gapTime(o.line.gapTime), m_engine(MakeLineForPort(o.line.port))
    {
        m_engine.SetLogForm(&m_log);
        m_engine.SetPort(o.line.port);
        m_engine.SetWaitTimeout(uint32_t(o.line.waitTimeout));
        m_engine.SetGapTime(uint32_t(o.line.gapTime));
        m_engine.SetMaxRetryCount(uint8_t(o.retries));
        m_engine.SetFrameEndDetection(o.line.frameEnd);
        if (m_engine.ComPort().carriesFrames()) {
            m_engine.SetLinkGrantTime(0);
            m_engine.SetFrameEndDetection(true);
        }
    }
    ~RawLine() { Close(); }

    THART_Generic &Device() { return m_dev; }
    ComLogModel &Log() { return m_log; }
    QString Message() const { return m_message; }
    // The last exchange failed because the gateway refused it (Message() tells why).
    bool Refused() const { return m_refused; }
    void Close() { m_engine.Close(); }

    bool Open()
    {
        m_engine.Open();
        if (m_engine.Connected())
            return true;
        QString why;
        for (const TLogLine &l : m_log.Lines())
            if (l.ClassType == LogClass_ERR)
                why += (why.isEmpty() ? QString() : QStringLiteral(" ")) + l.Message;
        m_message = why.isEmpty() ? QStringLiteral("cannot open %1").arg(m_port) : why;
        return false;
    }

    // One exchange as it stands: sends the request and waits for the engine's answer (the
    // engine repeats a missing one). False with Message() telling why; portFailed when the
    // port itself failed (the line hung up).
    bool Exchange(const QByteArray &request, QByteArray &answer, bool &portFailed)
    {
        bool answered = false;
        bool done = false;
        QEventLoop loop;
        auto finish = [&] {
            done = true;
            loop.quit();
        };
        TComEngine &e = m_engine;
        e.OnReceived = [&](THartLink *, TComRxBuffer &b, uint16_t &n) {
            answered = true;
            answer = QByteArray(reinterpret_cast<const char *>(b.data()), n);
            finish();
        };
        m_refused = false;
        e.OnError = [&](THartLink *, const QString &t, TComFailureKind kind) {
            m_message = t;
            m_refused = kind == cfk_Refused;
            finish();
        };
        e.OnErrorByDataSend = e.OnError;
        e.OnComEngineTerminatedError = [&](THartLink *, const QString &, int32_t) {
            portFailed = true;
            finish();
        };
        // The engine ends an exchange itself well before this; it only guards a line that
        // never settles.
        int deadlineMs = 5000;
        for (int r = 0; r <= m_retries; ++r)
            deadlineMs += m_waitTimeout + 100 * r + m_gapTime + 50 * r + 1000;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
            m_message = QStringLiteral("no end of the exchange within %1 ms").arg(deadlineMs);
            finish();
        });
        deadline.start(deadlineMs);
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
            m_message = cli::PortFailedText(m_port);
        return answered && !portFailed;
    }

    // Command 0 at the polling address, for the unique address of a long frame: asked again
    // after a garbled answer within the retries.
    cli::SessionResult Identify()
    {
        m_message.clear();
        if (!m_dev.RdUniqueID(uint8_t(m_address))) {
            m_message = QStringLiteral("the request could not be built");
            return cli::SessionResult::Refused;
        }
        const QByteArray request = m_dev.GetOutgoingFrame();
        for (int attempt = 0;; ++attempt) {
            bool portFailed = false;
            QByteArray answer;
            if (!Exchange(request, answer, portFailed)) {
                if (portFailed)
                    return cli::SessionResult::PortFailed;
                if (m_refused)
                    return cli::SessionResult::NoAnswer; // the gateway's words stay in m_message
                m_message = QStringLiteral("no answer from the device at polling address %1").arg(m_address);
                return cli::SessionResult::NoAnswer;
            }
            const cli::Verdict v = cli::JudgeAnswer(m_dev, m_dev.Process(answer), answer);
            if (v.outcome != cli::Outcome::Garbled) {
                m_message = v.message;
                return v.outcome;
            }
            if (attempt >= m_retries) {
                m_message = QStringLiteral("no readable answer from the device at polling address %1: %2")
                                .arg(m_address)
                                .arg(cli::GarbledReason(m_dev, answer));
                return cli::SessionResult::Garbled;
            }
        }
    }

private:
    QString m_port;
    int m_address;
    int m_retries;
    int m_waitTimeout;
    int m_gapTime;
    ComLogModel m_log{-1, true};
    TComEngine m_engine;
    THART_Generic m_dev;
    QString m_message;
    bool m_refused = false;
};

// Reads the arguments; returns an error text or an empty string.
QString parseArgs(const QStringList &args, SendOptions &o)
{
    QStringList positional;
    const QString bad = cli::parseLineArgs(args, o.line, [&](int &i) -> QString {
        const QString &a = args.at(i);
        const QString v = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == QLatin1String("--address")) {
            if (!cli::toInt(v, 0, 63, &o.address))
                return QStringLiteral("--address wants 0 to 63");
            ++i;
        } else if (a == QLatin1String("--retries")) {
            if (!cli::toInt(v, 0, 9, &o.retries))
                return QStringLiteral("--retries wants 0 to 9");
            ++i;
        } else if (a == QLatin1String("--long")) {
            o.longFrame = true;
        } else if (a == QLatin1String("--log")) {
            o.log = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            return QStringLiteral("unknown option %1").arg(a);
        } else {
            positional.append(a);
        }
        return {};
    });
    if (!bad.isEmpty())
        return bad;
    if (positional.isEmpty())
        return QStringLiteral("no command given");
    const QString cmd = positional.takeFirst();
    if (!cli::toInt(cmd, 0, 65535, &o.command))
        return QStringLiteral("the command must be 0 to 65535, not \"%1\"").arg(cmd);
    QString digits = positional.join(QString()).remove(QLatin1Char(' '));
    if (digits.size() % 2 != 0)
        return QStringLiteral("odd number of hex digits in the data");
    for (QChar c : digits)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return QStringLiteral("\"%1\" is not a hex digit").arg(c);
    o.data = QByteArray::fromHex(digits.toLatin1());
    // "31 HHLL ..." names an expanded command the way it goes on the line.
    if (o.command == 31 && o.data.size() >= 2) {
        const int expanded = (uint8_t(o.data.at(0)) << 8) | uint8_t(o.data.at(1));
        if (expanded > 253) {
            o.command = expanded;
            o.data = o.data.mid(2);
        }
    }
    if (o.command > 255)
        o.longFrame = true;
    if (o.data.size() > MaxDataBytes)
        return QStringLiteral("at most %1 data bytes fit in a frame").arg(MaxDataBytes);
    return {};
}

QJsonObject countersJson(const TComCounters &c)
{
    return QJsonObject{
        {QStringLiteral("frames_sent"), qint64(c.FramesSent)},
        {QStringLiteral("answers"), qint64(c.Answers)},
        {QStringLiteral("retries"), qint64(c.Retries)},
        {QStringLiteral("timeouts"), qint64(c.Timeouts)},
        {QStringLiteral("checksum_errors"), qint64(c.ChecksumErrors)},
        {QStringLiteral("frame_errors"), qint64(c.FrameErrors)},
        {QStringLiteral("undefined_receive"), qint64(c.UndefinedRx)},
    };
}

// Counts the answer's frame errors as the network counts them: a wrong check byte apart,
// every other fault of the frame (a length error that was accepted included) together.
void countFrameErrors(ComLogModel &log, const THART_Generic &dev)
{
    const THART_FRAMERROR fe = dev.GetLastFrameError();
    if (fe == hferr_CRC)
        log.Count(TComCounter::ChecksumErrors);
    else if (fe != hferr_NONE)
        log.Count(TComCounter::FrameErrors);
}

int runSend(cli::CliContext &ctx)
{
    static const cli::CliVerb *self = cli::findVerb(QStringLiteral("send"));
    SendOptions o;
    const QString bad = parseArgs(ctx.args, o);
    if (!bad.isEmpty())
        return cli::usageError(ctx, *self, bad);

    QJsonArray logLines;
    RawLine s(o);
    s.Log().OnLineAdded = [&](ComLogModel *, const TLogLine &line) {
        if (!o.log)
            return;
        if (ctx.json) {
            logLines.append(ComLogModel::LineText(line));
        } else {
            ctx.out << "log: " << ComLogModel::LineText(line) << "\n";
            ctx.out.flush();
        }
    };
    QJsonObject result{{QStringLiteral("port"), o.line.port}, {QStringLiteral("command"), o.command}};
    // Every outcome ends here: one line of text on stderr for a failure, one JSON object.
    auto finish = [&](int rc, const QString &message) {
        s.Close();
        // The line's traffic counters, as the log window shows them.
        const TComCounters &c = s.Log().Counters();
        if (o.log && !ctx.json)
            ctx.out << "counters:      sent " << c.FramesSent << ", answers " << c.Answers << ", retries " << c.Retries
                    << ", timeouts " << c.Timeouts << ", checksum errors " << c.ChecksumErrors << ", frame errors "
                    << c.FrameErrors << ", undefined receive " << c.UndefinedRx << "\n";
        ctx.out.flush();
        result[QStringLiteral("counters")] = countersJson(c);
        if (o.log)
            result[QStringLiteral("log")] = logLines;
        if (rc != cli::ExitOk)
            return cli::failVerb(ctx, "send", rc, message, result);
        result[QStringLiteral("ok")] = true;
        result[QStringLiteral("exit_code")] = cli::ExitOk;
        if (ctx.json)
            cli::printJson(ctx, result);
        return rc;
    };

    if (!s.Open())
        return finish(cli::ExitFailure, s.Message());

    THART_Generic &dev = s.Device();
    if (o.longFrame) {
        const cli::SessionResult id = s.Identify();
        if (id != cli::SessionResult::Ok)
            return finish(cli::ExitCodeOfOutcome(id),
                          QStringLiteral("command 0, which gives the unique address: %1").arg(s.Message()));
        if (o.command > 253 && !dev.IsHART7Device())
            return finish(cli::ExitUsage,
                          QStringLiteral("command %1 is an expanded command, which only HART 7 devices take; the device "
                                         "at polling address %2 is a HART %3 device")
                              .arg(o.command)
                              .arg(o.address)
                              .arg(dev.DeviceIdentData().DeviceHARTRev()));
        if (!dev.LongAddressIsValid() || !dev.BeginLongSlaveFrame(dev.Laddress(), uint16_t(o.command)))
            return finish(cli::ExitUsage, QStringLiteral("command %1 cannot be sent to this device").arg(o.command));
    } else {
        dev.BeginShortSlaveFrame(uint8_t(o.address), uint8_t(o.command));
    }
    dev.PutNByte(reinterpret_cast<const uint8_t *>(o.data.constData()), int(o.data.size()));
    const bool built = o.longFrame ? dev.EndLongSlaveFrame() : dev.EndShortSlaveFrame();
    if (!built)
        return finish(cli::ExitUsage, QStringLiteral("%1 data bytes do not fit in a frame").arg(o.data.size()));
    const QByteArray request = dev.GetOutgoingFrame();
    result[QStringLiteral("request")] = QString::fromLatin1(request.toHex().toUpper());
    // Passwords and service codes of the maker's commands are masked in the log as the
    // windows mask them, unless the device is known to be another maker's.
    const TDeviceIdentData &id = dev.DeviceIdentData();
    const bool ourMaker = id.FactoryID() == kOwnFactoryID || id.FactoryID() == kAliasFactoryID;
    if (!o.longFrame || (ourMaker && id.TypeID() == kZR560TypeID))
        s.Log().SetSecretExchange(request, THART_QorZR560::SecretBytesOfRequest(request));

    QByteArray answer;
    bool portFailed = false;
    if (!s.Exchange(request, answer, portFailed)) {
        if (portFailed || s.Refused())
            return finish(cli::ExitFailure, s.Message());
        return finish(cli::ExitFailure, QStringLiteral("no answer to command %1 from polling address %2 (%3 tries)")
                                            .arg(o.command)
                                            .arg(o.address)
                                            .arg(o.retries + 1));
    }
    result[QStringLiteral("answer")] = QString::fromLatin1(answer.toHex().toUpper());
    // The answer as the decode verb shows it; what cannot be laid out is shown as bytes.
    QJsonObject decoded;
    QString layoutError;
    if (cli::decodeFrame(ctx, answer, decoded, &layoutError)) {
        result[QStringLiteral("decoded")] = decoded;
    } else {
        result[QStringLiteral("decoded")] = QJsonValue();
        if (!ctx.json)
            ctx.out << "answer:        " << QString::fromLatin1(answer.toHex(' ').toUpper()) << " (" << layoutError
                    << ")\n";
    }

    const TComError processed = dev.Process(answer);
    countFrameErrors(s.Log(), dev);
    const uint8_t first = dev.InboundFrame()[0];
    result[QStringLiteral("frame_error")] = dev.LastFrameErrorStr();
    const bool codesRead = dev.GetLastFrameError() == hferr_NONE || dev.GetLastFrameError() == hferr_CMD
        || (dev.GetLastFrameError() == hferr_LEN && !dev.LastFrameCRCError());
    result[QStringLiteral("response_code")] = codesRead ? QJsonValue(first) : QJsonValue();
    result[QStringLiteral("response_text")] = codesRead ? QJsonValue(cli::ResponseCodeText(first)) : QJsonValue();
    // A good answer to a command the generic device object does not store is still an answer.
    const cli::Verdict v = cli::JudgeAnswer(dev, processed, answer);
    if (v.outcome == cli::Outcome::Ok || v.outcome == cli::Outcome::Unhandled)
        return finish(cli::ExitOk, QString());
    return finish(cli::ExitCodeOfOutcome(v.outcome), v.message);
}

const cli::CliVerbRegistrar reg({"send", "send one HART command through a serial port and show the answer", usageText,
                                 runSend});

} // namespace
