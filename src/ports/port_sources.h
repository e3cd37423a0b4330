// SPDX-License-Identifier: GPL-3.0-or-later
// What the system tells of its serial ports: the tty table in sysfs (with the phantom
// built-in ports that have no UART left out), the USB bridge chip behind a port, the
// Bluetooth serial ports (rfcomm) with the names of their paired devices, the stable
// /dev/serial/by-id names, and the lock files of other programs. Every root is a setting,
// so tests read a fake tree.
#pragma once

#include "ports/bluetooth_devices.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace orvex {

struct TPortScanRoots {
    QString SysRoot = QStringLiteral("/sys");
    QString DevRoot = QStringLiteral("/dev");
    // The paired devices' names: BlueZ over D-Bus first; BlueZ's own files (readable by
    // root only on most systems) where it does not know the address. None: files only.
    std::shared_ptr<const TBluetoothDirectory> Bluetooth = SystemBluetoothDirectory();
    QString BluetoothRoot = QStringLiteral("/var/lib/bluetooth");
    // Where serial-port programs (Qt's serial port, minicom, ModemManager...) leave their
    // UUCP-style lock files "LCK..ttyUSB0".
    QStringList LockDirs = {QStringLiteral("/var/lock"), QStringLiteral("/run/lock"), QStringLiteral("/var/spool/locks"),
                            QStringLiteral("/tmp")};
    QString ByIdFolder() const { return DevRoot + QStringLiteral("/serial/by-id"); }
};

struct TUsbChipInfo {
    bool Present = false;
    std::uint16_t VID = 0;
    std::uint16_t PID = 0;
    std::uint16_t BcdDevice = 0;
    int ChipType = 3;    // ftdiDeviceChipType
    QString Description; // the USB product string, at most 64 characters
    QString SerialNumber; // at most 16 characters
};

struct TSysPort {
    QString Name;           // kernel name: "ttyUSB0"
    QString SystemLocation; // DevRoot + "/ttyUSB0"
    QString Driver;         // "ftdi_sio", "cdc_acm", "serial8250"...
    bool BuiltIn = false;   // a UART of the machine itself
    bool Bluetooth = false; // an rfcomm port
    QString BTAddress;      // "00:11:22:33:44:55"
    QString BTName;         // the paired device's name
    TUsbChipInfo Usb;
};

// Every serial port sysfs lists, in no particular order. Never throws; a missing or
// unreadable tree yields nothing.
QList<TSysPort> ReadSysPorts(const TPortScanRoots &roots);

// The paired Bluetooth device's name as BlueZ keeps it ("<adapter>/<ADDRESS>/info",
// [General] Name=), empty when unknown.
QString ReadBluetoothName(const QString &bluetoothRoot, const QString &address);

// True when a live process other than this one holds a lock file on the port. Looking at
// lock files opens nothing, so DTR and RTS stay untouched.
bool PortLockedByOther(const QString &portName, const QStringList &lockDirs);

} // namespace orvex
