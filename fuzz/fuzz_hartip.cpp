// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a HART-IP stream from a gateway: messages are taken one after another
// as the client line takes them from TCP, each one checked to stay inside the bytes given
// and to encode back to the same bytes; a session initiate body is read as the client
// reads it. The first line of the input (up to a newline) also goes through the port name
// parser, as a user's --port would.
#include "transport/hartip_codec.h"
#include "transport/hartip_line.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace orvex;
    const int count = int(std::min<size_t>(size, 1 << 20));

    const void *newline = std::memchr(data, '\n', size_t(count));
    const int nameLength = newline ? int(static_cast<const uint8_t *>(newline) - data) : count;
    HartIpEndpoint endpoint;
    QString why;
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(data), std::min(nameLength, 300));
    if (ParseHartIpPortName(name, &endpoint, &why) && (endpoint.port == 0 || endpoint.host.isEmpty()))
        std::abort();

    int at = 0;
    while (at < count) {
        HartIpMessage m;
        int used = -1;
        const HartIpParse r = DecodeHartIp(data + at, count - at, &m, &used, &why);
        if (r != HartIpParse::Complete)
            break;
        if (used < HartIpHeaderSize || used > HartIpMaxMessage || used > count - at
            || m.body.size() != used - HartIpHeaderSize)
            std::abort();
        const QByteArray again = EncodeHartIp(m);
        if (again.size() != used || std::memcmp(again.constData(), data + at, size_t(used)) != 0)
            std::abort();
        uint8_t master = 0;
        uint32_t timer = 0;
        if (m.id == HartIpId::SessionInitiate)
            ParseHartIpSessionBody(m.body, &master, &timer);
        if (m.id == HartIpId::TokenPassingPdu && StripPreambles(m.body).size() > m.body.size())
            std::abort();
        at += used;
    }
    return 0;
}
