// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a parameter text file (".txt") under a comma and a point decimal
// separator, loaded onto the ZR560's list (see param_file_fuzz.h).
#include "param_file_fuzz.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    paramfuzz::loadAndCheck(bytes, QStringLiteral(".txt"), QLatin1Char(','), QLatin1Char(';'));
    paramfuzz::loadAndCheck(bytes, QStringLiteral(".txt"), QLatin1Char('.'), QLatin1Char(','));
    return 0;
}
