// SPDX-License-Identifier: GPL-3.0-or-later
// Reads arbitrary bytes as a markers file; whatever loads must write back and load again to
// the same points.
#include "recording/markers_data.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    orvex::TMarkersFileContent content;
    if (!orvex::ParseMarkersFile(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), content).Ok())
        return 0;
    orvex::TMarkersFileContent again;
    if (!orvex::ParseMarkersFile(orvex::MarkersFileBytes(content), again).Ok() || !(again.Points == content.Points)
        || again.HasDevice != content.HasDevice)
        std::abort();
    return 0;
}
