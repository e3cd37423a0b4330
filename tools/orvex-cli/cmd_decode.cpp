// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli decode: shows the fields of one HART frame given as hex. Answers go through the
// device object's own frame analysis; requests and burst frames are laid out by the same
// layout function that analysis uses.
#include "cli.h"
#include "cli_outcome.h"
#include "cli_session.h"
#include "frame_decode.h"

#include "base/format.h"
#include "hart/hart_codec.h"
#include "hart/hart_frame.h"
#include "hart/hart_generic.h"

#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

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
    bool synched = true;   // the analysis found the frame's start (else no field is trusted)
    int dataEnd = 0;       // where the data ends and the check byte lies, from the delimiter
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

// Lays the frame out; false with *error when it cannot be. A frame shorter than its byte
// count is laid out as the analysis reads it: the last byte that came is its check byte.
bool analyseFrame(const QByteArray &bytes, Decoded &d, QString *error)
{
    if (bytes.size() > HART_BUFFER_SIZE) {
        *error = QStringLiteral("%1 bytes are more than a frame buffer holds (%2)").arg(bytes.size()).arg(HART_BUFFER_SIZE);
        return false;
    }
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
    if (d.skipped + d.preambles == bytes.size()) {
        *error = QStringLiteral("no delimiter found (only preambles)");
        return false;
    }
    d.frame = bytes.mid(d.skipped + d.preambles);
    const uint8_t *f = reinterpret_cast<const uint8_t *>(d.frame.constData());
    const THART_FRAMERROR shape = HARTFrameLayout(f, int(d.frame.size()), d.layout);
    const THART_FrameLayout &l = d.layout;
    if (shape == hferr_SYNCH) {
        *error = QStringLiteral("unknown delimiter 0x%1").arg(hexText(d.frame.left(1)));
        return false;
    }
    if (!l.HeaderComplete) {
        *error = QStringLiteral("truncated frame: the header needs %1 bytes, %2 given").arg(l.DataPos).arg(l.Received);
        return false;
    }
    d.dataEnd = std::min(l.FrameLen, int(d.frame.size())) - 1;
    if (d.dataEnd < l.DataPos) {
        *error = QStringLiteral("truncated frame: no check byte after the header");
        return false;
    }
    d.command = f[l.CommandPos];
    QByteArray payload = d.frame.mid(l.DataPos, d.dataEnd - l.DataPos);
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
        if (input.size() > HART_BUFFER_SIZE) {
            *error = QStringLiteral("the frame with two preambles is longer than a frame buffer (%1)").arg(HART_BUFFER_SIZE);
            return false;
        }
        analyseAnswer(d, input);
        d.synched = d.frameError != hferr_SYNCH && d.frameError != hferr_NOFRAME;
        if (!d.synched) {
            // Without its start found, nothing of the frame is an answer's field.
            d.hasCodes = false;
            d.data.clear();
        } else if (d.command != f[l.CommandPos] && d.data.size() >= 2) {
            d.data = d.data.mid(2); // the expanded command number of a command 31 answer
        }
    } else {
        d.checksumOk = CalcFrameChecksum(f, d.dataEnd + 1) == 0;
        d.frameError = !d.checksumOk ? hferr_CRC : (l.Truncated || l.ExtraBytes ? hferr_LEN : hferr_NONE);
        // An expanded request carries its number in the first two data bytes.
        if (l.LongFrame && d.command == 31 && d.data.size() >= 2) {
            d.command = GetBE16(reinterpret_cast<const uint8_t *>(d.data.constData()));
            d.data = d.data.mid(2);
        }
    }
    return true;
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
    if (!d.synched)
        o << "command:       - (no frame start found: nothing of it is read)\n";
    else {
        o << "command:       " << d.command;
        if (d.command != f[l.CommandPos])
            o << " (through command " << f[l.CommandPos] << ")";
        o << "\n";
    }
    o << "byte count:    " << l.ByteCount;
    if (l.Truncated)
        o << " (more than came)";
    o << "\n";
    if (l.Kind != hfk_MasterToSlave && d.synched) {
        if (d.dataEnd > l.DataPos)
            o << "response code: " << d.responseByte << " \"" << cli::ResponseCodeText(d.responseByte) << "\"\n";
        if (d.hasCodes)
            o << "device status: 0x" << hexText(QByteArray(1, char(d.deviceStatus))) << "\n";
    }
    o << "check byte:    0x" << hexText(d.frame.mid(d.dataEnd, 1)) << " " << (d.checksumOk ? "right" : "WRONG")
      << "\n";
    o << "frame error:   " << GetFrameErrorStr(d.frameError) << "\n";
    o << "data (" << d.data.size() << "):" << QString(d.data.size() < 10 ? 6 : 5, QLatin1Char(' '))
      << (d.data.isEmpty() ? QStringLiteral("-") : hexText(d.data, ' ')) << "\n";
    if (l.ExtraBytes)
        o << "extra bytes:   " << hexText(d.frame.mid(l.FrameLen), ' ') << "\n";
    ctx.out.flush();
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
    o[QStringLiteral("command")] = d.synched ? QJsonValue(d.command) : QJsonValue();
    o[QStringLiteral("byte_count")] = l.ByteCount;
    o[QStringLiteral("truncated")] = l.Truncated;
    const bool answer = l.Kind != hfk_MasterToSlave && d.synched && d.dataEnd > l.DataPos;
    o[QStringLiteral("response_code")] = answer ? QJsonValue(d.responseByte) : QJsonValue();
    o[QStringLiteral("response_text")] = answer ? QJsonValue(cli::ResponseCodeText(d.responseByte)) : QJsonValue();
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
    QJsonObject json;
    if (!parseHex(ctx.args, bytes, error) || !cli::decodeFrame(ctx, bytes, json, &error))
        return cli::failVerb(ctx, "decode", cli::ExitUsage, error);
    if (ctx.json)
        cli::printJson(ctx, json);
    return cli::ExitOk;
}

const cli::CliVerbRegistrar reg({"decode", "show the fields of one HART frame given as hex",
                                 "orvex-cli decode HEX... [--json]   (e.g. decode FF FF 02 83 00 00 81)", runDecode});

} // namespace

namespace cli {

bool decodeFrame(CliContext &ctx, const QByteArray &bytes, QJsonObject &json, QString *error)
{
    Decoded d;
    if (!analyseFrame(bytes, d, error))
        return false;
    json = jsonResult(d);
    if (!ctx.json)
        printText(ctx, d);
    return true;
}

} // namespace cli
