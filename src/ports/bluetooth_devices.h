// SPDX-License-Identifier: GPL-3.0-or-later
// The Bluetooth devices paired with this machine, by address and name: a QLM610's rfcomm
// port is known by the name of the device it leads to. BlueZ tells them over the system
// D-Bus; where there is no system bus or no BlueZ the list is empty (not an error).
#pragma once

#include <QList>
#include <QString>
#include <memory>

namespace orvex {

struct TBluetoothDevice {
    QString Address; // "00:1B:DC:0F:2A:01", upper case
    QString Name;    // the device's own name, else the alias the user gave it
    bool Paired = false;
};

class TBluetoothDirectory {
public:
    virtual ~TBluetoothDirectory() = default;
    // The devices known now. May be called on any thread; never throws.
    virtual QList<TBluetoothDevice> Devices() const = 0;
};

// BlueZ's org.bluez Device1 objects, read with one ObjectManager call on the system bus.
class TBlueZDirectory : public TBluetoothDirectory {
public:
    explicit TBlueZDirectory(int timeoutMs = 1500) : m_timeoutMs(timeoutMs) {}
    QList<TBluetoothDevice> Devices() const override;

private:
    int m_timeoutMs;
};

// The directory the program uses by default (BlueZ on the system bus).
std::shared_ptr<const TBluetoothDirectory> SystemBluetoothDirectory();

// The name of the paired device at address; empty when it is not listed or not paired.
QString PairedDeviceName(const QList<TBluetoothDevice> &devices, const QString &address);

// True when the directory lists the address, paired or not.
bool KnowsBluetoothDevice(const QList<TBluetoothDevice> &devices, const QString &address);

} // namespace orvex
