// SPDX-License-Identifier: GPL-3.0-or-later
// Reads arbitrary bytes as a "MeasureValues" element of a record file, with both
// decimal separators; then writes the block back and reads it again, which must succeed.
#include "hart/meas_block.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamWriter>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QDomDocument doc;
    if (!doc.setContent(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))))
        return 0;
    for (QChar sep : {QLatin1Char('.'), QLatin1Char(',')}) {
        orvex::THART_GenericMeasBlock block;
        block.LoadFromXml(doc.documentElement(), sep);

        QByteArray text;
        QXmlStreamWriter writer(&text);
        if (!block.AppendMeasureValuesElement(writer, sep))
            std::abort();
        QDomDocument out;
        if (!out.setContent(text))
            std::abort();
        orvex::THART_GenericMeasBlock again;
        if (!again.LoadFromXml(out.documentElement(), sep).Ok())
            std::abort();
    }
    return 0;
}
