// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a file given to the record file viewer: recognition never crashes or
// hangs, a record file that opens reads back every echo curve it claims (or says why not),
// and a refused file leaves nothing loaded.
#include "recording/record_viewer_model.h"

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
    orvex::TRecordViewerModel model;
    switch (orvex::RecogniseRecordingFile(path)) {
    case orvex::ft_RecordFile: {
        const orvex::TRecordLoadStatus st = model.OpenRecordFile(path);
        if (!st.Ok()) {
            if (model.Loaded() || model.Count() != 0)
                std::abort();
            break;
        }
        orvex::TOscilloscopeDataHolderForCorvanePC curve;
        for (int i = 0; i < model.Count() && i < 64; ++i) {
            QString why;
            if (!model.LoadEchoCurve(i, curve, &why) && why.isEmpty())
                std::abort();
            if (model.ConfigSampleFor(i) > i)
                std::abort();
        }
        model.MoreInfo();
        break;
    }
    case orvex::ft_MarkersFile: {
        QString error;
        if (!model.OpenMarkersFile(path, &error) && (model.Loaded() || error.isEmpty()))
            std::abort();
        model.MoreInfo();
        break;
    }
    default:
        break;
    }
    return 0;
}
