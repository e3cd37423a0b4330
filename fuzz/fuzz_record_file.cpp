// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a record data file: the reader never crashes or hangs, a refused file
// leaves no samples, and a file that loads has each configuration block on its own sample.
#include "recording/record_file_reader.h"
#include "recording/recording_holders.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.dat"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    orvex::TRecordHeader header;
    orvex::TRecordingRecordItems items;
    const orvex::TRecordLoadStatus st = orvex::TRecordFileReader::Load(path, header, items);
    if (!st.Ok() && items.Count() != 0)
        std::abort();
    for (int i = 0; i < items.Count(); ++i)
        if (!items.Items(i) || items.Items(i)->IndexID() != i)
            std::abort();
    return 0;
}
