// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_port_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

FakePortTree::FakePortTree() = default;

// Points every scan root into the fake tree, so a scan sees only the files the test has made.
orvex::TPortScanRoots FakePortTree::roots() const
{
    orvex::TPortScanRoots r;
    r.SysRoot = m_dir.filePath(QStringLiteral("sys"));
    r.DevRoot = m_dir.filePath(QStringLiteral("dev"));
    r.BluetoothRoot = m_dir.filePath(QStringLiteral("bluetooth"));
    r.Bluetooth = nullptr; // the fake tree's BlueZ files alone, unless a test gives a directory
    r.LockDirs = {m_dir.filePath(QStringLiteral("lock"))};
    return r;
}

void FakePortTree::write(const QString &relPath, const QByteArray &data)
{
    const QString full = m_dir.filePath(relPath);
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}

// Any entry already at the path is removed first, because QFile::link does not replace an existing
// file.
void FakePortTree::link(const QString &target, const QString &relPath)
{
    const QString full = m_dir.filePath(relPath);
    QDir().mkpath(QFileInfo(full).path());
    QFile::remove(full);
    QFile::link(target, full);
}

void FakePortTree::addUsb(const FakeUsbPort &p)
{
    // sys/devices/pci0000:00/usb1/1-N/{idVendor,...}/1-N:1.0/<port device>/; the ACM driver
    // puts the tty right under the interface, usb-serial drivers under a port device.
    const QString usbDev = QStringLiteral("sys/devices/pci0000:00/usb1/1-%1").arg(++m_usbCount);
    // IDs are written as four lower-case hex digits and a newline; 0x403, for example, becomes
    // "0403\n".
    const auto hex = [](std::uint16_t v) { return QByteArray::number(v, 16).rightJustified(4, '0') + '\n'; };
    write(usbDev + QStringLiteral("/idVendor"), hex(p.vid));
    write(usbDev + QStringLiteral("/idProduct"), hex(p.pid));
    write(usbDev + QStringLiteral("/bcdDevice"), hex(p.bcdDevice));
    // A null product or serial is left out, so a test can make a device without them.
    if (!p.product.isNull())
        write(usbDev + QStringLiteral("/product"), p.product.toUtf8() + '\n');
    if (!p.serial.isNull())
        write(usbDev + QStringLiteral("/serial"), p.serial.toUtf8() + '\n');
    const QString iface = usbDev + QStringLiteral("/1-%1:1.0").arg(m_usbCount);
    const bool acm = p.driver == QLatin1String("cdc_acm");
    const QString portDev = acm ? iface : iface + QLatin1Char('/') + p.name;
    // The .keep file makes the driver directory exist, so the driver link resolves to a real
    // directory named after the driver.
    write(QStringLiteral("sys/bus/drivers/") + p.driver + QStringLiteral("/.keep"), {});
    link(m_dir.filePath(QStringLiteral("sys/bus/drivers/") + p.driver), portDev + QStringLiteral("/driver"));
    link(m_dir.filePath(portDev), QStringLiteral("sys/class/tty/") + p.name + QStringLiteral("/device"));
    write(QStringLiteral("dev/") + p.name, {});
    if (!p.byId.isEmpty())
        link(QStringLiteral("../../") + p.name, QStringLiteral("dev/serial/by-id/") + p.byId);
}

void FakePortTree::addBuiltIn(const QString &name, int uartType)
{
    // All built-in ports share one platform device directory; only the tty entry and its type file
    // belong to each port.
    const QString dev = QStringLiteral("sys/devices/platform/serial8250");
    write(QStringLiteral("sys/bus/drivers/serial8250/.keep"), {});
    link(m_dir.filePath(QStringLiteral("sys/bus/drivers/serial8250")), dev + QStringLiteral("/driver"));
    link(m_dir.filePath(dev), QStringLiteral("sys/class/tty/") + name + QStringLiteral("/device"));
    write(QStringLiteral("sys/class/tty/") + name + QStringLiteral("/type"), QByteArray::number(uartType) + '\n');
    write(QStringLiteral("dev/") + name, {});
}

void FakePortTree::addVirtual(const QString &name)
{
    // A virtual tty gets a dev file but no device link.
    write(QStringLiteral("sys/class/tty/") + name + QStringLiteral("/dev"), "4:1\n");
    write(QStringLiteral("dev/") + name, {});
}

void FakePortTree::addRfcomm(const QString &name, const QString &address, const QString &btName)
{
    write(QStringLiteral("sys/class/tty/") + name + QStringLiteral("/address"), address.toUtf8() + '\n');
    write(QStringLiteral("dev/") + name, {});
    // The info file is written only when a name is given; the directory under the adapter uses the
    // address in upper case.
    if (!btName.isNull())
        write(QStringLiteral("bluetooth/00:1A:7D:DA:71:13/") + address.toUpper() + QStringLiteral("/info"),
              "[General]\nName=" + btName.toUtf8() + "\nClass=0x001f00\n\n[LinkKey]\nKey=00\n");
}

void FakePortTree::remove(const QString &name)
{
    QDir(m_dir.filePath(QStringLiteral("sys/class/tty/") + name)).removeRecursively();
    QFile::remove(m_dir.filePath(QStringLiteral("dev/") + name));
    const QDir byId(m_dir.filePath(QStringLiteral("dev/serial/by-id")));
    // Removes by-id links that point at this port or that now dangle, since exists() is false for
    // a broken link.
    for (const QFileInfo &l : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (l.symLinkTarget().endsWith(QLatin1Char('/') + name) || !l.exists())
            QFile::remove(l.filePath());
}

void FakePortTree::lock(const QString &name, qint64 pid)
{
    // The lock file holds the pid right-justified in ten characters plus a newline; pid 42 gives
    // eight spaces and then "42\n".
    write(QStringLiteral("lock/LCK..") + name, QByteArray::number(pid).rightJustified(10, ' ') + '\n');
}
