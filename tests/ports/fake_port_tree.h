// SPDX-License-Identifier: GPL-3.0-or-later
// A fake sysfs, /dev, BlueZ and lock-file tree in a temporary folder, shaped as the kernel
// lays out USB serial adapters, ACM boards, built-in UARTs and rfcomm ports.
#pragma once

#include "ports/port_sources.h"

#include <QString>
#include <QTemporaryDir>
#include <cstdint>

struct FakeUsbPort {
    QString name; // "ttyUSB0"
    std::uint16_t vid = 0x0403;
    std::uint16_t pid = 0x6001;
    std::uint16_t bcdDevice = 0x0600;
    QString product;
    QString serial;
    QString driver = QStringLiteral("ftdi_sio");
    QString byId; // the /dev/serial/by-id name, or none
};

class FakePortTree {
public:
    FakePortTree();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    orvex::TPortScanRoots roots() const;

    void addUsb(const FakeUsbPort &port);
    // A built-in 8250 port; uartType 0 is the kernel's "no UART here".
    void addBuiltIn(const QString &name, int uartType);
    // A tty with no device behind it (a virtual console).
    void addVirtual(const QString &name);
    // An rfcomm port bound to address; name is what BlueZ knows the paired device as.
    void addRfcomm(const QString &name, const QString &address, const QString &btName);
    void remove(const QString &name);
    // A lock file "LCK..name" holding pid.
    void lock(const QString &name, qint64 pid);

private:
    void write(const QString &relPath, const QByteArray &data);
    void link(const QString &target, const QString &relPath);

    QTemporaryDir m_dir;
    int m_usbCount = 0;
};
