// SPDX-License-Identifier: GPL-3.0-or-later
// Reads arbitrary bytes as an "OscilloData" element into an echo curve holder, with both
// decimal separators. Whatever loads must write back and load again to the same bytes;
// whatever the holder holds afterwards, loaded or not, must draw (geometry and SVG).
#include "devices/echo_curve.h"
#include "devices/echo_curve_geometry.h"
#include "devices/echo_curve_svg.h"

#include <QBuffer>
#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamWriter>

#include <cstdint>
#include <cstdlib>

namespace {

QByteArray written(const orvex::TOscilloscopeDataHolderForCorvanePC &h, QChar sep)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.writeStartDocument();
    if (!h.WriteOscilloDataElement(w, sep))
        std::abort();
    w.writeEndDocument();
    return out;
}

void roundTrip(const QDomElement &element, QChar sep)
{
    orvex::TOscilloscopeDataHolderForCorvanePC holder;
    const bool loaded = holder.LoadOscDataFromXmlNode(element, sep);
    if (holder.Valid() != loaded || holder.IsRefreshingProgress())
        std::abort();
    (void)orvex::EchoCurveGeometry(holder);
    (void)orvex::EchoCurveSvg(holder);
    if (!loaded)
        return;
    const QByteArray first = written(holder, sep);
    QDomDocument doc;
    if (!doc.setContent(first))
        std::abort();
    orvex::TOscilloscopeDataHolderForCorvanePC again;
    if (!again.LoadOscDataFromXmlNode(doc.documentElement(), sep) || written(again, sep) != first)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QDomDocument doc;
    if (!doc.setContent(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))))
        return 0;
    const QDomElement root = doc.documentElement();
    roundTrip(root, QLatin1Char('.'));
    roundTrip(root, QLatin1Char(','));
    return 0;
}
