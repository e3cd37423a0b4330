// SPDX-License-Identifier: GPL-3.0-or-later
// The tree CRC of XML must never crash or hang on any input, and a byte array and a stream
// over the same bytes give the same answer.
#include "base/crc_generator.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    orvex::TCRC_Generator gen;
    const orvex::TCRCResult a = gen.XmlTextCRC32(bytes);
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    const orvex::TCRCResult b = gen.XmlTextCRC32(&buf);
    if (a.Ok != b.Ok || (a.Ok && a.CRC != b.CRC))
        std::abort();
    if (gen.GetXmlCRC32(bytes) != (a.Ok ? a.CRC : 0u))
        std::abort();
    return 0;
}
