// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli decode: shows the fields of one HART frame given as hex. Answers go through the
// device object's own frame analysis; requests and burst frames are laid out by the same
// layout function that analysis uses.
#include "cli.h"
#include "frame_decode.h"

#include "base/format.h"
#include "hart/hart_codec.h"
#include "hart/hart_frame.h"
#include "hart/hart_generic.h"

#include <QJsonObject>
#include <QJsonValue>

using namespace orvex;

namespace {

struct Decoded {
    int skipped = 0; // bytes before the preambles, passed over as the analysis does
    int preambles = 0;
    THART_FrameLayout layout;
    QByteArray frame; // from the delimiter on
    uint16_t command = 0;
    bool hasCodes = false;
    uint8_t responseByte = 0;
    uint8_t deviceStatus = 0;
    QByteArray data;
    bool checksumOk = false;
    THART_FRAMERROR frameError = hferr_NONE;
};

QString hexText(const QByteArray &b, char sep = 0)
{
    return QString::fromLatin1(sep ? b.toHex(sep).toUpper() : b.toHex().toUpper());
}

// Joins the arguments and reads them as hex; spaces may separate anything.
bool parseHex(const QStringList &args, QByteArray &out, QString &error)
{
    QString digits;
    for (const QString &a : args) {
        for (QChar c : a) {
            if (c.isSpace())
                continue;
            const char16_t u = c.unicode();
            const bool hexDigit = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
            if (!hexDigit) {
                error = QStringLiteral("\"%1\" is not a hex digit").arg(c);
                return false;
            }
            digits += c;
        }
    }
    if (digits.isEmpty()) {
        error = QStringLiteral("no bytes given");
        return false;
    }
    if (digits.size() % 2) {
        error = QStringLiteral("odd number of hex digits (%1)").arg(digits.size());
        return false;
    }
    out = QByteArray::fromHex(digits.toLatin1());
    return true;
}

// An answer: the device object's analysis with the frame's own address expected.
void analyseAnswer(Decoded &d, const QByteArray &withPreambles)
{
    THART_Generic dev;
    dev.SetInboundFrame(reinterpret_cast<const uint8_t *>(withPreambles.constData()), int(withPreambles.size()));
    const uint8_t *f = reinterpret_cast<const uint8_t *>(d.frame.constData());
    THART_Laddress laddr;
    if (d.layout.LongFrame) {
        for (int i = 0; i < 5; ++i)
            laddr.LAByte[size_t(i)] = f[1 + i];
    }
    d.frameError = dev.FrameAnalize(d.layout.LongFrame ? 0 : f[1], laddr);
    d.checksumOk = !dev.LastFrameCRCError();
    d.command = dev.CmdReceived();
}

int fail(cli::CliContext &ctx, const QString &message)
{
    ctx.err << "orvex-cli decode: " << message << "\n";
    if (ctx.json)
        cli::printJson(ctx, {{QStringLiteral("error"), message}});
    return cli::ExitUsage;
}

int analyseFrame(cli::CliContext &ctx, const QByteArray &bytes, Decoded &d)
{
    if (bytes.size() > HART_BUFFER_SIZE)
        return fail(ctx, QStringLiteral("%1 bytes are more than a frame buffer holds (%2)")
                             .arg(bytes.size())
                             .arg(HART_BUFFER_SIZE));
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(bytes.constData());
    if (!bytes.isEmpty() && raw[0] != 0xFF) {
        // A bare frame (no preambles typed) is taken as it stands; otherwise whatever comes
        // before the first two preambles and a delimiter is passed over, as the analysis does.
        THART_FrameLayout bare;
        const THART_FRAMERROR shape = HARTFrameLayout(raw, int(bytes.size()), bare);
        if (shape == hferr_SYNCH || bare.Truncated) {
            int at = HARTFindDelimiter(raw, int(bytes.size()));
            if (at > 0) {
                while (at > 0 && raw[at - 1] == 0xFF)
                    --at;
                d.skipped = at;
            }
        }
    }
    while (d.skipped + d.preambles < bytes.size() && uint8_t(bytes.at(d.skipped + d.preambles)) == 0xFF)
        ++d.preambles;
    if (d.skipped + d.preambles == bytes.size())
        return fail(ctx, QStringLiteral("no delimiter found (only preambles)"));
    d.frame = bytes.mid(d.skipped + d.preambles);
    const uint8_t *f = reinterpret_cast<const uint8_t *>(d.frame.constData());
    const THART_FRAMERROR shape = HARTFrameLayout(f, int(d.frame.size()), d.layout);
    const THART_FrameLayout &l = d.layout;
    if (shape == hferr_SYNCH)
        return fail(ctx, QStringLiteral("unknown delimiter 0x%1").arg(hexText(d.frame.left(1))));
    if (l.Truncated) {
        if (!l.HeaderComplete)
            return fail(ctx, QStringLiteral("truncated frame: the header needs %1 bytes, %2 given")
                                 .arg(l.DataPos)
                                 .arg(l.Received));
        return fail(ctx, QStringLiteral("truncated frame: byte count %1 needs %2 bytes from the delimiter, %3 given")
                             .arg(l.ByteCount)
                             .arg(l.FrameLen)
                             .arg(l.Received));
    }
    d.command = f[l.CommandPos];
    QByteArray payload = d.frame.mid(l.DataPos, l.ByteCount);
    if (l.Kind != hfk_MasterToSlave) {
        d.hasCodes = payload.size() >= 2;
        if (payload.size() >= 1)
            d.responseByte = uint8_t(payload.at(0));
        if (payload.size() >= 2)
            d.deviceStatus = uint8_t(payload.at(1));
        payload = payload.mid(2);
    }
    d.data = payload;
    if (l.Kind == hfk_SlaveToMaster) {
        // Typed without preambles: given the two an answer needs. With preambles typed, the
        // analysis judges them as they are (one alone is a synchronisation error).
        QByteArray input = bytes;
        if (d.skipped == 0 && d.preambles == 0)
            input = QByteArray(2, char(0xFF)) + d.frame;
        if (input.size() > HART_BUFFER_SIZE)
            return fail(ctx, QStringLiteral("the frame with two preambles is longer than a frame buffer (%1)")
                                 .arg(HART_BUFFER_SIZE));
        analyseAnswer(d, input);
        if (d.command != f[l.CommandPos] && d.data.size() >= 2)
            d.data = d.data.mid(2); // the expanded command number of a command 31 answer
    } else {
        d.checksumOk = CalcFrameChecksum(f, l.FrameLen) == 0;
        d.frameError = !d.checksumOk ? hferr_CRC : (l.ExtraBytes ? hferr_LEN : hferr_NONE);
        // An expanded request carries its number in the first two data bytes.
        if (l.LongFrame && d.command == 31 && d.data.size() >= 2) {
            d.command = GetBE16(reinterpret_cast<const uint8_t *>(d.data.constData()));
            d.data = d.data.mid(2);
        }
    }
    return cli::ExitOk;
}

QString kindText(THART_FrameKind k)
{
    switch (k) {
    case hfk_MasterToSlave: return QStringLiteral("master to slave (request)");
    case hfk_SlaveToMaster: return QStringLiteral("slave to master (answer)");
    case hfk_Burst: return QStringLiteral("slave to master (burst)");
    default: return QStringLiteral("unknown");
    }
}

QString longLabel(const uint8_t *a)
{
    return Fmt("%0.2x.%0.2x.%0.6x", a[0] & 0x3F, a[1], GetBE24(a + 2));
}

void printText(cli::CliContext &ctx, const Decoded &d)
{
    const THART_FrameLayout &l = d.layout;
    const uint8_t *f = reinterpret_cast<const uint8_t *>(d.frame.constData());
    const uint8_t a0 = f[1];
    QTextStream &o = ctx.out;
    o << "frame:         " << (l.LongFrame ? "long" : "short") << ", " << kindText(l.Kind) << ", delimiter 0x"
      << hexText(d.frame.left(1)) << ", " << d.preambles << " preamble(s)";
    if (d.skipped > 0)
        o << ", " << d.skipped << " byte(s) before them passed over";
    o << "\n";
    o << "address:       ";
    if (l.LongFrame)
        o << hexText(d.frame.mid(1, 5), ' ') << " (" << longLabel(f + 1) << ")";
    else
        o << "polling address " << (a0 & 0x3F) << " (0x" << hexText(d.frame.mid(1, 1)) << ")";
    o << ", " << ((a0 & 0x80) ? "primary" : "secondary") << " master, burst bit " << ((a0 & 0x40) ? "set" : "clear")
      << "\n";
    o << "command:       " << d.command;
    if (d.command != f[l.CommandPos])
        o << " (through command " << f[l.CommandPos] << ")";
    o << "\n";
    o << "byte count:    " << l.ByteCount << "\n";
    if (l.Kind != hfk_MasterToSlave) {
        if (l.ByteCount >= 1)
            o << "response code: " << d.responseByte << " \"" << GetErrorMessage(d.responseByte) << "\"\n";
        if (l.Kind != hfk_MasterToSlave && (d.responseByte & 0x80))
            o << "comm. errors:  " << GetCommErrorBitsStr(d.responseByte) << "\n";
        if (d.hasCodes)
            o << "device status: 0x" << hexText(QByteArray(1, char(d.deviceStatus))) << "\n";
    }
    o << "check byte:    0x" << hexText(d.frame.mid(l.FrameLen - 1, 1)) << " " << (d.checksumOk ? "right" : "WRONG")
      << "\n";
    o << "frame error:   " << GetFrameErrorStr(d.frameError) << "\n";
    o << "data (" << d.data.size() << "):" << QString(d.data.size() < 10 ? 6 : 5, QLatin1Char(' '))
      << (d.data.isEmpty() ? QStringLiteral("-") : hexText(d.data, ' ')) << "\n";
    if (l.ExtraBytes)
        o << "extra bytes:   " << hexText(d.frame.mid(l.FrameLen), ' ') << "\n";
}

QJsonObject jsonResult(const Decoded &d)
{
    const THART_FrameLayout &l = d.layout;
    const uint8_t *f = reinterpret_cast<const uint8_t *>(d.frame.constData());
    QJsonObject o;
    o[QStringLiteral("frame")] = l.LongFrame ? QStringLiteral("long") : QStringLiteral("short");
    o[QStringLiteral("direction")] = l.Kind == hfk_MasterToSlave ? QStringLiteral("master") : QStringLiteral("slave");
    o[QStringLiteral("burst")] = l.Kind == hfk_Burst;
    o[QStringLiteral("preambles")] = d.preambles;
    o[QStringLiteral("skipped")] = d.skipped;
    o[QStringLiteral("address")] = hexText(d.frame.mid(1, l.AddressLen));
    o[QStringLiteral("primary_master")] = (f[1] & 0x80) != 0;
    o[QStringLiteral("burst_bit")] = (f[1] & 0x40) != 0;
    if (l.LongFrame)
        o[QStringLiteral("label")] = longLabel(f + 1);
    else
        o[QStringLiteral("polling_address")] = f[1] & 0x3F;
    o[QStringLiteral("command")] = d.command;
    o[QStringLiteral("byte_count")] = l.ByteCount;
    const bool answer = l.Kind != hfk_MasterToSlave && l.ByteCount >= 1;
    o[QStringLiteral("response_code")] = answer ? QJsonValue(d.responseByte) : QJsonValue();
    o[QStringLiteral("response_text")] = answer ? QJsonValue(GetErrorMessage(d.responseByte)) : QJsonValue();
    o[QStringLiteral("device_status")] = d.hasCodes ? QJsonValue(d.deviceStatus) : QJsonValue();
    o[QStringLiteral("checksum_ok")] = d.checksumOk;
    o[QStringLiteral("frame_error")] = GetFrameErrorStr(d.frameError);
    o[QStringLiteral("data")] = hexText(d.data);
    return o;
}

int runDecode(cli::CliContext &ctx)
{
    QByteArray bytes;
    QString error;
    if (!parseHex(ctx.args, bytes, error))
        return fail(ctx, error);
    QJsonObject json;
    const int rc = cli::decodeFrame(ctx, bytes, json);
    if (rc == cli::ExitOk && ctx.json)
        cli::printJson(ctx, json);
    return rc;
}

const cli::CliVerbRegistrar reg({"decode", "show the fields of one HART frame given as hex",
                                 "orvex-cli decode HEX... [--json]   (e.g. decode FF FF 02 83 00 00 81)", runDecode});

} // namespace

namespace cli {

int decodeFrame(CliContext &ctx, const QByteArray &bytes, QJsonObject &json)
{
    Decoded d;
    const int rc = analyseFrame(ctx, bytes, d);
    if (rc != ExitOk)
        return rc;
    json = jsonResult(d);
    if (!ctx.json)
        printText(ctx, d);
    return ExitOk;
}

} // namespace cli
