// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/port_sources.h"

#include "ports/known_modems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <signal.h>

namespace orvex {

namespace {

// sysfs attributes are short; anything longer is not what we look for.
constexpr qint64 MaxAttrBytes = 4096;

QString readAttr(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(MaxAttrBytes)).trimmed();
}

bool readHex16(const QString &path, std::uint16_t &value)
{
    bool ok = false;
    const uint v = readAttr(path).toUInt(&ok, 16);
    if (!ok || v > 0xFFFF)
        return false;
    value = std::uint16_t(v);
    return true;
}

TUsbChipInfo readUsb(const QString &sysRoot, const QString &deviceDir)
{
    TUsbChipInfo usb;
    const QString root = QFileInfo(sysRoot).canonicalFilePath();
    QString dir = deviceDir;
    // The USB device is the nearest ancestor with an idVendor; never leave the tree.
    for (int depth = 0; depth < 16 && !dir.isEmpty() && dir.startsWith(root) && dir != root; ++depth) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor"))) {
            if (!readHex16(dir + QStringLiteral("/idVendor"), usb.VID)
                || !readHex16(dir + QStringLiteral("/idProduct"), usb.PID))
                return {};
            readHex16(dir + QStringLiteral("/bcdDevice"), usb.BcdDevice);
            usb.Present = true;
            usb.ChipType = ChipTypeFromUsb(usb.VID, usb.BcdDevice);
            usb.Description = readAttr(dir + QStringLiteral("/product")).left(64);
            usb.SerialNumber = readAttr(dir + QStringLiteral("/serial")).left(16);
            return usb;
        }
        const QString up = QFileInfo(dir).path();
        if (up == dir)
            break;
        dir = up;
    }
    return usb;
}

} // namespace

QString ReadBluetoothName(const QString &bluetoothRoot, const QString &address)
{
    if (address.isEmpty())
        return {};
    const QDir root(bluetoothRoot);
    for (const QString &adapter : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile f(root.filePath(adapter + QLatin1Char('/') + address.toUpper() + QStringLiteral("/info")));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        bool general = false;
        const QList<QByteArray> lines = f.read(64 * 1024).split('\n');
        for (const QByteArray &raw : lines) {
            const QByteArray line = raw.trimmed();
            if (line.startsWith('['))
                general = line == "[General]";
            else if (general && line.startsWith("Name="))
                return QString::fromUtf8(line.mid(5));
        }
    }
    return {};
}

QList<TSysPort> ReadSysPorts(const TPortScanRoots &roots)
{
    QList<TSysPort> ports;
    // The directory is asked once per look, and only when there is an rfcomm port.
    bool devicesRead = false;
    QList<TBluetoothDevice> devices;
    const QDir ttyDir(roots.SysRoot + QStringLiteral("/class/tty"));
    for (const QString &name : ttyDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString entry = ttyDir.filePath(name);
        TSysPort port;
        port.Name = name;
        port.SystemLocation = roots.DevRoot + QLatin1Char('/') + name;
        if (name.startsWith(QLatin1String("rfcomm"))) {
            // A bound rfcomm port has no parent device until it connects; its address says
            // which paired device it leads to.
            port.Bluetooth = true;
            port.BTAddress = readAttr(entry + QStringLiteral("/address")).toUpper();
            if (!devicesRead && roots.Bluetooth) {
                devices = roots.Bluetooth->Devices();
                devicesRead = true;
            }
            // BlueZ's word stands for the devices it knows (one no longer paired has no
            // name here); its files are read for the others.
            if (KnowsBluetoothDevice(devices, port.BTAddress))
                port.BTName = PairedDeviceName(devices, port.BTAddress);
            else
                port.BTName = ReadBluetoothName(roots.BluetoothRoot, port.BTAddress);
            ports.append(port);
            continue;
        }
        // Virtual consoles, pseudo-terminals and the like have no device behind them.
        const QString device = QFileInfo(entry + QStringLiteral("/device")).canonicalFilePath();
        if (device.isEmpty())
            continue;
        port.Driver = QFileInfo(QFileInfo(device + QStringLiteral("/driver")).canonicalFilePath()).fileName();
        // The kernel keeps ttyS0..ttyS31 for built-in UARTs whether or not there is one;
        // "type" 0 (PORT_UNKNOWN) says there is none.
        const QString type = readAttr(entry + QStringLiteral("/type"));
        if (QFileInfo::exists(entry + QStringLiteral("/type"))) {
            bool ok = false;
            if (type.toInt(&ok) == 0 || !ok)
                continue;
        }
        port.Usb = readUsb(roots.SysRoot, device);
        port.BuiltIn = !port.Usb.Present
            && (port.Driver.startsWith(QLatin1String("serial")) || name.startsWith(QLatin1String("ttyS")));
        ports.append(port);
    }
    return ports;
}

bool PortLockedByOther(const QString &portName, const QStringList &lockDirs)
{
    const QString lockName = QStringLiteral("LCK..") + portName;
    for (const QString &dir : lockDirs) {
        QFile f(dir + QLatin1Char('/') + lockName);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // UUCP lock files hold the PID as text (HDB style) or, in old ones, as a binary int.
        const QByteArray data = f.read(64);
        bool ok = false;
        qint64 pid = data.trimmed().split('\n').first().trimmed().toLongLong(&ok);
        if (!ok && data.size() == 4) {
            qint32 raw = 0;
            memcpy(&raw, data.constData(), 4);
            pid = raw;
            ok = true;
        }
        if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid())
            continue;
        // A stale lock of a process that ended does not hold the port.
        if (::kill(pid_t(pid), 0) == 0 || errno == EPERM)
            return true;
    }
    return false;
}

} // namespace orvex
