// SPDX-License-Identifier: GPL-3.0-or-later
// Records samples into a file as fast as it can, with a fake clock one minute per sample,
// and prints "done N" after the Nth sample's write returned. The crash test kills it.
#include "record_rig.h"

#include "recording/record_file_writer.h"

#include <cstdio>

using namespace orvex;
using namespace recrig;

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int count = QByteArray(argv[2]).toInt();
    const QDateTime start(QDate(2026, 5, 4), QTime(22, 15, 0));
    FakeDevice dev;
    dev.echoBlocks = 40;
    TRecordFileWriter w;
    if (!w.Open(path, true) || !w.WriteHeader(TestHeader(start)))
        return 3;
    std::printf("header\n");
    std::fflush(stdout);
    for (int i = 0; i < count; ++i) {
        dev.SetSample(i);
        const QDateTime when = start.addSecs(60 * i);
        if (i % 7 == 0)
            dev.paramsChanged = when;
        if (!w.AddSample(when, dev.Source(), true))
            return 4;
        std::printf("done %d\n", i + 1);
        std::fflush(stdout);
    }
    return w.Finish() ? 0 : 5;
}
