// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli send: one HART exchange through the real transport engine and serial port.
// The request is built by the device object's frame builder; the answer is shown by the
// decode verb, so both verbs print a frame the same way.
#include "cli.h"
#include "cli_options.h"
#include "cli_session.h"
#include "frame_decode.h"

#include "hart/hart_generic.h"
#include "transport/com_log.h"

#include <QJsonArray>
#include <QJsonObject>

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
    "  Sends command CMD (0-255) with the data bytes DATA-HEX to polling address N (0-63, default 0)\n"
    "  and shows the answer. --long reads the unique address with command 0 first and sends CMD in\n"
    "  a long frame. --log prints the communication log lines. --timeout is the wait for the first\n"
    "  answer byte (default 1000), --gap the silence that ends an answer (default 500), --retries the\n"
    "  repeats after a missing answer (default 2, at most 9). An answer ends as soon as it holds a\n"
    "  complete frame; with --no-frame-end only the gap ends it.\n"
    "  Exit codes: 0 answer received, 1 no answer, a bad answer or a response code other than 0,\n  2 wrong input, "
    "3 port failure.";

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
    if (!cli::toInt(positional.takeFirst(), 0, 255, &o.command))
        return QStringLiteral("the command must be 0 to 255");
    QString digits = positional.join(QString()).remove(QLatin1Char(' '));
    if (digits.size() % 2 != 0)
        return QStringLiteral("odd number of hex digits in the data");
    for (QChar c : digits)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return QStringLiteral("\"%1\" is not a hex digit").arg(c);
    o.data = QByteArray::fromHex(digits.toLatin1());
    if (o.data.size() > MaxDataBytes)
        return QStringLiteral("at most %1 data bytes fit in a frame").arg(MaxDataBytes);
    return {};
}

// The answer as the decode verb shows it: printed in text mode, returned as its object.
QJsonObject decodeAnswer(cli::CliContext &ctx, const QByteArray &answer)
{
    QJsonObject json;
    if (cli::decodeFrame(ctx, answer, json) != cli::ExitOk && !ctx.json)
        ctx.out << "answer:        " << QString::fromLatin1(answer.toHex(' ').toUpper()) << "\n";
    return json;
}

int runSend(cli::CliContext &ctx)
{
    static const cli::CliVerb *self = cli::findVerb(QStringLiteral("send"));
    SendOptions o;
    const QString bad = parseArgs(ctx.args, o);
    if (!bad.isEmpty())
        return cli::usageError(ctx, *self, bad);

    QJsonArray logLines;
    cli::DeviceSession s({.port = o.line.port,
                          .address = o.address,
                          .waitTimeout = o.line.waitTimeout,
                          .gapTime = o.line.gapTime,
                          .retries = o.retries,
                          .frameEnd = o.line.frameEnd});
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
    QJsonObject result{{QStringLiteral("port"), o.line.port}};
    auto finish = [&](int rc, const QString &message) {
        s.Close();
        // The line's traffic counters, as the log window shows them.
        const TComCounters &c = s.Log().Counters();
        if (o.log && !ctx.json)
            ctx.out << "counters:      sent " << c.FramesSent << ", answers " << c.Answers << ", retries " << c.Retries
                    << ", timeouts " << c.Timeouts << ", checksum errors " << c.ChecksumErrors << ", frame errors "
                    << c.FrameErrors << ", undefined receive " << c.UndefinedRx << "\n";
        result[QStringLiteral("counters")] = QJsonObject{
            {QStringLiteral("frames_sent"), qint64(c.FramesSent)},
            {QStringLiteral("answers"), qint64(c.Answers)},
            {QStringLiteral("retries"), qint64(c.Retries)},
            {QStringLiteral("timeouts"), qint64(c.Timeouts)},
            {QStringLiteral("checksum_errors"), qint64(c.ChecksumErrors)},
            {QStringLiteral("frame_errors"), qint64(c.FrameErrors)},
            {QStringLiteral("undefined_receive"), qint64(c.UndefinedRx)},
        };
        if (!message.isEmpty())
            cli::verbError(ctx, "send", rc, message);
        if (ctx.json) {
            if (!message.isEmpty())
                result[QStringLiteral("error")] = message;
            if (o.log)
                result[QStringLiteral("log")] = logLines;
            cli::printJson(ctx, result);
        }
        return rc;
    };

    if (!s.Open())
        return finish(cli::ExitFailure, s.Message());

    THART_Generic &dev = s.Device();
    QByteArray answer;
    bool portFailed = false;
    if (o.longFrame) {
        dev.RdUniqueID(uint8_t(o.address));
        if (!s.Exchange(dev.GetOutgoingFrame(), answer, portFailed))
            return finish(portFailed ? cli::ExitFailure : cli::ExitDeviceError,
                          QStringLiteral("command 0 to polling address %1: %2").arg(o.address).arg(s.Message()));
        if (dev.Process(answer) != cerr_OK || !dev.LongAddressIsValid())
            return finish(cli::ExitDeviceError,
                          QStringLiteral("command 0 to polling address %1 gave no unique address (%2, %3)")
                              .arg(o.address)
                              .arg(dev.LastFrameErrorStr(), dev.HARTErrorStr()));
        if (!dev.BeginLongSlaveFrame(dev.Laddress(), uint16_t(o.command)))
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

    if (!s.Exchange(request, answer, portFailed))
        return finish(portFailed ? cli::ExitFailure : cli::ExitDeviceError,
                      QStringLiteral("command %1: %2").arg(o.command).arg(s.Message()));
    result[QStringLiteral("answer")] = QString::fromLatin1(answer.toHex().toUpper());
    const QJsonObject decoded = decodeAnswer(ctx, answer);
    if (ctx.json)
        result[QStringLiteral("decoded")] = decoded;

    const TComError outcome = dev.Process(answer);
    const THART_FRAMERROR frameError = dev.GetLastFrameError();
    if (dev.LastFrameCRCError())
        s.Log().Count(TComCounter::ChecksumErrors);
    else if (frameError != hferr_NONE && frameError != hferr_LEN)
        s.Log().Count(TComCounter::FrameErrors);
    const THART_ResponsesCode_ErrorStatus codes = dev.LastResponseCodes();
    result[QStringLiteral("frame_error")] = dev.LastFrameErrorStr();
    result[QStringLiteral("response_text")] = dev.HARTErrorStr();
    // A command the generic device object has no handler for is still a good answer here.
    const bool good = outcome == cerr_OK || outcome == cerr_UNKOWNCMD;
    result[QStringLiteral("ok")] = good;
    if (!good) {
        QString why;
        if (frameError == hferr_CMD)
            why = QStringLiteral("the answer is to another command (%1)").arg(dev.CmdReceived());
        else if (frameError != hferr_NONE && (frameError != hferr_LEN || dev.LastFrameCRCError()))
            why = QStringLiteral("bad answer (%1)").arg(dev.LastFrameErrorStr());
        else if (codes.ResponsesCMD != 0 || codes.Com_Error != 0)
            why = QStringLiteral("the device answered \"%1\"").arg(dev.HARTErrorStr());
        else
            why = QStringLiteral("the answer is too short for command %1").arg(o.command);
        return finish(cli::ExitDeviceError, why);
    }
    return finish(cli::ExitOk, QString());
}

const cli::CliVerbRegistrar reg({"send", "send one HART command through a serial port and show the answer", usageText,
                                 runSend});

} // namespace
