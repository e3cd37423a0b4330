// SPDX-License-Identifier: GPL-3.0-or-later
#include "hart/io_system.h"

namespace orvex {

namespace {

// Data lengths of the answers of commands 74 and 84, counted after the two status bytes that
// IoSlaveAnswer strips.
constexpr int Cmd74Size = 8;
constexpr int Cmd84Size = 48;

uint16_t get16(const QByteArray &d, int at) { return uint16_t((uint8_t(d[at]) << 8) | uint8_t(d[at + 1])); }

} // namespace

LongAddress SubDeviceSummary::Address() const
{
    // From revision 7 the first two bytes are the expanded device type with the top two bits
    // dropped, e.g. 0xE123 gives 0x21, 0x23; before that, the manufacturer id's low six bits and
    // the type's low byte.
    if (hartRevision >= 7)
        return {uint8_t((expandedType >> 8) & 0x3F), uint8_t(expandedType & 0xFF), uint8_t(deviceId >> 16),
                uint8_t(deviceId >> 8), uint8_t(deviceId)};
    return {uint8_t(manufacturer & 0x3F), uint8_t(expandedType & 0xFF), uint8_t(deviceId >> 16), uint8_t(deviceId >> 8),
            uint8_t(deviceId)};
}

QByteArray IoLongRequest(const LongAddress &address, uint8_t command, const QByteArray &data)
{
    QByteArray f;
    f.append(char(0x82));
    // The top two bits of the first address byte become the master bit set and the burst bit
    // clear.
    f.append(char((address[0] & 0x3F) | 0x80));
    for (size_t i = 1; i < 5; ++i)
        f.append(char(address[i]));
    f.append(char(command));
    f.append(char(data.size()));
    f.append(data);
    // The check byte is the XOR of every byte from the delimiter through the last data byte; the
    // preambles are added afterwards, so they stay outside it.
    uint8_t check = 0;
    for (char c : f)
        check ^= uint8_t(c);
    f.append(char(check));
    return QByteArray(5, char(0xFF)) + f;
}

bool IoSlaveAnswer(const QByteArray &bytes, uint8_t *command, uint8_t *responseCode, QByteArray *data)
{
    int at = 0;
    while (at < bytes.size() && uint8_t(bytes[at]) == 0xFF)
        ++at;
    if (at >= bytes.size())
        return false;
    const uint8_t delimiter = uint8_t(bytes[at]);
    int header;
    // 0x86 is followed by five address bytes, 0x06 by one; header counts the delimiter with them.
    if (delimiter == 0x86)
        header = 1 + 5;
    else if (delimiter == 0x06)
        header = 1 + 1;
    else
        return false;
    // command, byte count, then at least the two status bytes
    if (bytes.size() - at < header + 2)
        return false;
    const int count = uint8_t(bytes[at + header + 1]);
    // E.g. a 0x06 frame at 5 with count 4: command at 7, count at 8, status at 9 and 10, data at
    // 11 and 12, check byte at 13; an end past the last byte means a cut-off frame.
    const int end = at + header + 2 + count; // the check byte's place
    if (count < 2 || end >= bytes.size())
        return false;
    uint8_t check = 0;
    // XORing the check byte in with the rest gives zero exactly when it matches.
    for (int i = at; i <= end; ++i)
        check ^= uint8_t(bytes[i]);
    if (check != 0)
        return false;
    *command = uint8_t(bytes[at + header]);
    *responseCode = uint8_t(bytes[at + header + 2]);
    *data = bytes.mid(at + header + 4, count - 2);
    return true;
}

bool ParseIoCapabilities(const QByteArray &data, IoCapabilities *out)
{
    if (data.size() < Cmd74Size)
        return false;
    out->cards = uint8_t(data[0]);
    out->channelsPerCard = uint8_t(data[1]);
    out->subDevicesPerChannel = uint8_t(data[2]);
    out->devices = get16(data, 3);
    out->delayedResponses = uint8_t(data[5]);
    out->masterMode = uint8_t(data[6]);
    out->retries = uint8_t(data[7]);
    return true;
}

bool ParseSubDevice(const QByteArray &data, SubDeviceSummary *out)
{
    if (data.size() < Cmd84Size)
        return false;
    SubDeviceSummary s;
    s.index = get16(data, 0);
    s.card = uint8_t(data[2]);
    s.channel = uint8_t(data[3]);
    s.manufacturer = get16(data, 4);
    s.expandedType = get16(data, 6);
    s.deviceId = (uint32_t(uint8_t(data[8])) << 16) | (uint32_t(uint8_t(data[9])) << 8) | uint8_t(data[10]);
    s.hartRevision = uint8_t(data[11]);
    // Bytes 12 to 43; trimming strips only whitespace, so NULs are cut next.
    s.longTag = QString::fromLatin1(data.mid(12, 32)).trimmed();
    // A tag padded with NULs ends at the first one.
    if (const qsizetype nul = s.longTag.indexOf(QChar(0)); nul >= 0)
        s.longTag.truncate(nul);
    s.deviceRevision = uint8_t(data[44]);
    s.profile = uint8_t(data[45]);
    s.distributor = get16(data, 46);
    *out = s;
    return true;
}

QByteArray SubDeviceRequestData(int index)
{
    QByteArray request;
    // Index high byte first; only its low 16 bits are sent.
    request.append(char((index >> 8) & 0xFF));
    request.append(char(index & 0xFF));
    return request;
}

} // namespace orvex
