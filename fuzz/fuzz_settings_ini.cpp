// SPDX-License-Identifier: GPL-3.0-or-later
// A network's settings read from an INI file of any content: values are taken or fall back
// to the defaults, addresses and retries stay in range, and what is read writes back and
// reads again the same.
#include "network/network_settings.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace orvex;

namespace {

bool same(const TNodeNetworkSettingsHolder &a, const TNodeNetworkSettingsHolder &b)
{
    return a.SelectedComPort() == b.SelectedComPort() && a.CycleTime() == b.CycleTime() && a.GapTime() == b.GapTime()
        && a.SpecialDetectOn() == b.SpecialDetectOn() && a.SDStartAddress() == b.SDStartAddress()
        && a.SDEndAddress() == b.SDEndAddress() && a.MaxRetryCount() == b.MaxRetryCount()
        && a.OnlyFirstDetect() == b.OnlyFirstDetect() && a.FullAddressRangeOn() == b.FullAddressRangeOn()
        && a.FrameEndDetection() == b.FrameEndDetection() && a.AutoRefreshComportList() == b.AutoRefreshComportList();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static int serial = 0;
    if (!dir.isValid())
        std::abort();
    // A new name each time: QSettings keeps files it has read in a cache.
    const QString path = dir.filePath(QStringLiteral("in%1.ini").arg(++serial));
    const QString back = dir.filePath(QStringLiteral("out%1.ini").arg(serial));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    TNodeNetworkSettingsHolder read;
    {
        QSettings ini(path, QSettings::IniFormat);
        // The network's own group, as the program keeps it, and the top level.
        ini.beginGroup(QStringLiteral("Network"));
        read.ReadFrom(ini);
        ini.endGroup();
        TNodeNetworkSettingsHolder top;
        top.ReadFrom(ini);
    }
    if (read.SDStartAddress() > TNodeNetworkSettingsHolder::MaxPollingAddress
        || read.SDEndAddress() > TNodeNetworkSettingsHolder::MaxPollingAddress || read.MaxRetryCount() > 9)
        std::abort();
    {
        QSettings out(back, QSettings::IniFormat);
        read.WriteTo(out);
        out.sync();
    }
    TNodeNetworkSettingsHolder again;
    {
        QSettings in(back, QSettings::IniFormat);
        again.ReadFrom(in);
    }
    if (!same(read, again))
        std::abort();
    QFile::remove(path);
    QFile::remove(back);
    return 0;
}
