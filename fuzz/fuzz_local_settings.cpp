// SPDX-License-Identifier: GPL-3.0-or-later
// Reads arbitrary bytes as XML and every "LocalSettings" element in it (stream reader) and
// the root element (document): a record that loads must write back and load again to the
// same values, and a refused one must stay as it was.
#include "base/local_settings.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdint>
#include <cstdlib>

namespace {

void roundTrip(const orvex::TMyLocalSettingsInfo &loaded)
{
    QString xml;
    QXmlStreamWriter w(&xml);
    loaded.WriteXml(w);
    QXmlStreamReader r(xml);
    r.readNextStartElement();
    orvex::TMyLocalSettingsInfo again;
    if (!again.ReadXml(r).Ok() || again != loaded)
        std::abort();
}

orvex::TMyLocalSettingsInfo start()
{
    orvex::TMyLocalSettingsInfo s;
    s.SetLocalSettingsMode(orvex::LSMode_Manual);
    s.InitDefaultLocalSettings();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QXmlStreamReader reader(bytes);
    for (int elements = 0; !reader.atEnd() && elements < 64; ++elements) {
        if (!reader.readNextStartElement())
            continue;
        orvex::TMyLocalSettingsInfo s = start();
        const orvex::TMyLocalSettingsInfo before = s;
        if (s.ReadXml(reader).Ok())
            roundTrip(s);
        else if (s != before)
            std::abort();
    }
    QDomDocument doc;
    if (doc.setContent(bytes)) {
        orvex::TMyLocalSettingsInfo s = start();
        const orvex::TMyLocalSettingsInfo before = s;
        if (s.LoadFromXmlElement(doc.documentElement()).Ok())
            roundTrip(s);
        else if (s != before)
            std::abort();
    }
    return 0;
}
