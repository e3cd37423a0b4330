// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/hartip_codec.h"

namespace orvex {

namespace {

// Reads a big-endian 16-bit value: the bytes 0x01 0x02 give 0x0102 = 258.
uint16_t get16(const uint8_t *b) { return uint16_t((b[0] << 8) | b[1]); }

// Writes v high byte first, the order get16 reads.
void put16(QByteArray &d, uint16_t v)
{
    d.append(char(v >> 8));
    d.append(char(v & 0xFF));
}

} // namespace

QByteArray EncodeHartIp(const HartIpMessage &message)
{
    // The header's byte count includes the header: a 10-byte body gives 18. Anything over
    // HartIpMaxMessage returns an empty array, which callers test before sending.
    const qsizetype total = HartIpHeaderSize + message.body.size();
    if (total > HartIpMaxMessage)
        return {};
    QByteArray d;
    d.reserve(total);
    d.append(char(message.version));
    d.append(char(message.type));
    d.append(char(message.id));
    d.append(char(message.status));
    put16(d, message.sequence);
    // total is at most HartIpMaxMessage here, so it fits the 16-bit field.
    put16(d, uint16_t(total));
    d.append(message.body);
    return d;
}

HartIpParse DecodeHartIp(const uint8_t *bytes, int count, HartIpMessage *message, int *used, QString *why)
{
    auto bad = [why](const QString &text) {
        if (why)
            *why = text;
        return HartIpParse::Bad;
    };
    // No bytes at all count as an unfinished message, not as a bad one.
    if (count <= 0 || !bytes)
        return HartIpParse::NeedMore;
    // The version is judged from the first byte alone, so a foreign stream is refused before a
    // whole header has arrived.
    if (bytes[0] != HartIpVersion)
        return bad(QStringLiteral("HART-IP version %1 is not spoken here").arg(bytes[0]));
    if (count < HartIpHeaderSize)
        return HartIpParse::NeedMore;
    // The byte count sits at offsets 6 and 7: 0x00 0x12 means 18 bytes, 8 of header and 10 of
    // body.
    const int length = get16(bytes + 6);
    // A count below the header or above the limit is Bad at once rather than NeedMore, so a caller
    // never buffers for a message that cannot come.
    if (length < HartIpHeaderSize)
        return bad(QStringLiteral("HART-IP byte count %1 is shorter than the header").arg(length));
    if (length > HartIpMaxMessage)
        return bad(QStringLiteral("HART-IP byte count %1 is over the limit of %2").arg(length).arg(HartIpMaxMessage));
    // count may hold more than one message; only length bytes are taken, and *used tells the
    // caller where the next one starts.
    if (count < length)
        return HartIpParse::NeedMore;
    message->version = bytes[0];
    message->type = HartIpType(bytes[1]);
    message->id = HartIpId(bytes[2]);
    message->status = bytes[3];
    message->sequence = get16(bytes + 4);
    message->body = QByteArray(reinterpret_cast<const char *>(bytes + HartIpHeaderSize), length - HartIpHeaderSize);
    *used = length;
    return HartIpParse::Complete;
}

QByteArray HartIpSessionBody(uint8_t masterType, uint32_t inactivityMs)
{
    // Five bytes: the master type, then the 32-bit timer as two big-endian halves; a primary
    // master with 60000 ms (0x0000EA60) gives 01 00 00 EA 60.
    QByteArray d;
    d.append(char(masterType));
    put16(d, uint16_t(inactivityMs >> 16));
    put16(d, uint16_t(inactivityMs & 0xFFFF));
    return d;
}

bool ParseHartIpSessionBody(const QByteArray &body, uint8_t *masterType, uint32_t *inactivityMs)
{
    // A body shorter than five bytes leaves the outputs untouched; extra bytes beyond five are
    // ignored.
    if (body.size() < 5)
        return false;
    const auto *b = reinterpret_cast<const uint8_t *>(body.constData());
    *masterType = b[0];
    *inactivityMs = (uint32_t(get16(b + 1)) << 16) | get16(b + 3);
    return true;
}

QByteArray StripPreambles(const QByteArray &frame)
{
    qsizetype i = 0;
    // Only leading 0xFF bytes go: FF FF 82 … becomes 82 …; a frame of nothing but 0xFF becomes
    // empty.
    while (i < frame.size() && uint8_t(frame[i]) == 0xFF)
        ++i;
    return frame.mid(i);
}

QString HartIpTypeName(HartIpType type)
{
    switch (type) {
    case HartIpType::Request: return QStringLiteral("request");
    case HartIpType::Response: return QStringLiteral("response");
    case HartIpType::Publish: return QStringLiteral("publish");
    case HartIpType::Error: return QStringLiteral("error");
    case HartIpType::Nak: return QStringLiteral("NAK");
    }
    // DecodeHartIp passes unknown type values through, so they are named by their number.
    return QStringLiteral("type %1").arg(int(type));
}

QString HartIpIdName(HartIpId id)
{
    switch (id) {
    case HartIpId::SessionInitiate: return QStringLiteral("session initiate");
    case HartIpId::SessionClose: return QStringLiteral("session close");
    case HartIpId::KeepAlive: return QStringLiteral("keep alive");
    case HartIpId::TokenPassingPdu: return QStringLiteral("token-passing PDU");
    }
    // Unknown ids are likewise named by number.
    return QStringLiteral("message %1").arg(int(id));
}

QString HartIpErrorText(uint8_t code)
{
    switch (code) {
    case HartIpErrorSessionClosed: return QStringLiteral("session closed");
    case HartIpErrorPrimaryUnavailable: return QStringLiteral("primary session unavailable");
    case HartIpErrorServiceUnavailable: return QStringLiteral("service unavailable");
    // Unknown error codes are shown by number.
    default: return QStringLiteral("error code %1").arg(code);
    }
}

} // namespace orvex
