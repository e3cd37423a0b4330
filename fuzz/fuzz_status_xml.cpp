// SPDX-License-Identifier: GPL-3.0-or-later
// Reads arbitrary bytes as an "AdditionalStatusData" element into each status holder;
// whatever loads must write back and load again to the same bytes.
#include "devicedata/additional_status.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamWriter>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

template <typename Holder>
void roundTrip(const QDomElement &element)
{
    Holder holder;
    if (holder.LoadFromXml(element) != orvex::TStatusXmlLoadResult::sxl_Ok)
        return;
    QByteArray text;
    QXmlStreamWriter writer(&text);
    writer.writeStartElement(QStringLiteral("AdditionalStatusData"));
    if (!holder.GetAStatusAndErrorValuesInXmlNode(writer))
        return; // nothing received: nothing to write
    writer.writeEndElement();
    QDomDocument out;
    if (!out.setContent(text))
        std::abort();
    Holder again;
    if (again.LoadFromXml(out.documentElement()) != orvex::TStatusXmlLoadResult::sxl_Ok
        || again.ValuesToHex() != holder.ValuesToHex())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QDomDocument doc;
    if (!doc.setContent(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))))
        return 0;
    const QDomElement root = doc.documentElement();
    roundTrip<orvex::TAdditionalTransmitterStatusAndError>(root);
    roundTrip<orvex::TAdditionalDevStatusAndErrorHV7>(root);
    roundTrip<orvex::TAdditionalTransmitterStatusAndErrorZR560>(root);
    return 0;
}
