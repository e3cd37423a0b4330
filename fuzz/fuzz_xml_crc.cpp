// SPDX-License-Identifier: GPL-3.0-or-later
// The tree CRC of XML must never crash or hang on any input. A byte array and a stream
// over the same bytes give the same answer, in both text forms, and the canonical text
// form gives what the DOM form gives for the same bytes parsed.
#include "base/crc_generator.h"

#include <QBuffer>
#include <QByteArray>
#include <QDomDocument>

#include <cstdint>
#include <cstdlib>

namespace {

using Form = orvex::TCRC_Generator::TXmlCRCForm;

void SameFromStream(const orvex::TCRC_Generator &gen, QByteArray &bytes, Form form, const orvex::TCRCResult &a)
{
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    const orvex::TCRCResult b = gen.XmlTextCRC32(&buf, form);
    if (a.Ok != b.Ok || (a.Ok && a.CRC != b.CRC))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    orvex::TCRC_Generator gen;
    const orvex::TCRCResult written = gen.XmlTextCRC32(bytes);
    SameFromStream(gen, bytes, Form::AsWritten, written);
    const orvex::TCRCResult canonical = gen.XmlTextCRC32(bytes, Form::Canonical);
    SameFromStream(gen, bytes, Form::Canonical, canonical);
    if (written.Ok != canonical.Ok)
        std::abort();

    QDomDocument doc;
    if (canonical.Ok && doc.setContent(bytes) && gen.GetXmlCRC32(doc) != canonical.CRC)
        std::abort();
    return 0;
}
