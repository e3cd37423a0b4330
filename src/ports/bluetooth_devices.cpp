// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/bluetooth_devices.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>
#include <QVariantMap>
#include <mutex>

namespace {

using TInterfaceProps = QMap<QString, QVariantMap>;
using TManagedObjects = QMap<QDBusObjectPath, TInterfaceProps>;

} // namespace

// Q_DECLARE_METATYPE lets QVariant and QDBusArgument streaming handle the two map types, so the
// reply can be read into TManagedObjects. The D-Bus side of the registration is done once in
// Devices.
Q_DECLARE_METATYPE(TInterfaceProps)
Q_DECLARE_METATYPE(TManagedObjects)

namespace orvex {

namespace {

const QString BlueZService = QStringLiteral("org.bluez");
const QString Device1 = QStringLiteral("org.bluez.Device1");

} // namespace

QList<TBluetoothDevice> TBlueZDirectory::Devices() const
{
    // call_once registers the types with the D-Bus type system once per process, even when Devices
    // runs on several threads at the same time, which the interface allows.
    static std::once_flag registered;
    std::call_once(registered, [] {
        qDBusRegisterMetaType<TInterfaceProps>();
        qDBusRegisterMetaType<TManagedObjects>();
    });
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without a system bus the result is an empty list, not an error.
    if (!bus.isConnected())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(BlueZService, QStringLiteral("/"),
                                                       QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                       QStringLiteral("GetManagedObjects"));
    // Never start bluetoothd just to ask it: where it does not run there is nothing paired.
    call.setAutoStartService(false);
    // The call blocks the calling thread for up to m_timeoutMs (1500 by default). A timeout or an
    // error reply is not a ReplyMessage, so it yields an empty list.
    const QDBusMessage reply = bus.call(call, QDBus::Block, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return {};
    const QVariant arg = reply.arguments().constFirst();
    if (!arg.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument dbusArg = arg.value<QDBusArgument>();
    // The signature is checked before streaming so that a reply of another shape is never read
    // into the map. The expected shape is object path → interface name → property name → variant.
    if (dbusArg.currentSignature() != QLatin1String("a{oa{sa{sv}}}"))
        return {};
    TManagedObjects objects;
    dbusArg >> objects;
    QList<TBluetoothDevice> devices;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        // Objects that do not carry the Device1 interface are skipped.
        const auto iface = it.value().constFind(Device1);
        if (iface == it.value().cend())
            continue;
        const QVariantMap &props = iface.value();
        TBluetoothDevice d;
        // Upper-casing gives every stored address the header's form. The lookups below compare
        // case-insensitively in any case.
        d.Address = props.value(QStringLiteral("Address")).toString().toUpper();
        d.Name = props.value(QStringLiteral("Name")).toString();
        if (d.Name.isEmpty())
            d.Name = props.value(QStringLiteral("Alias")).toString();
        d.Paired = props.value(QStringLiteral("Paired")).toBool();
        // Entries without an Address are dropped, so every listed device can be found by address.
        if (!d.Address.isEmpty())
            devices.append(d);
    }
    return devices;
}

std::shared_ptr<const TBluetoothDirectory> SystemBluetoothDirectory()
{
    // This is a function-local static, so it is built once on the first call (the initialisation
    // is thread-safe) and every caller shares the same directory.
    static const std::shared_ptr<const TBluetoothDirectory> dir = std::make_shared<TBlueZDirectory>();
    return dir;
}

QString PairedDeviceName(const QList<TBluetoothDevice> &devices, const QString &address)
{
    if (address.isEmpty())
        return {};
    // Only paired entries count, and the first match wins. When an address is listed twice, the
    // first listed name is returned.
    for (const TBluetoothDevice &d : devices)
        if (d.Paired && d.Address.compare(address, Qt::CaseInsensitive) == 0)
            return d.Name;
    return {};
}

bool KnowsBluetoothDevice(const QList<TBluetoothDevice> &devices, const QString &address)
{
    // An empty address never matches anything.
    for (const TBluetoothDevice &d : devices)
        if (!address.isEmpty() && d.Address.compare(address, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace orvex
