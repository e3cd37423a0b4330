// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/device_notifier.h"

#include "ports/port_list_thread.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <libudev.h>

namespace orvex {

TUdevDeviceNotifier::TUdevDeviceNotifier(QObject *parent) : QObject(parent) {}

TUdevDeviceNotifier::~TUdevDeviceNotifier()
{
    // The notifier is deleted before the monitor is released, so no activation can reach Receive
    // once the monitor's socket is gone.
    delete FNotifier;
    if (FMonitor)
        udev_monitor_unref(FMonitor);
    if (FUdev)
        udev_unref(FUdev);
}

bool TUdevDeviceNotifier::Start()
{
    // Once listening, calling Start again does nothing and returns true.
    if (FNotifier)
        return true;
    FUdev = udev_new();
    if (!FUdev) {
        FError = QStringLiteral("udev is not available");
        return false;
    }
    // udev's own notices come after its rules made the /dev/serial/by-id links; without a
    // running udev (a container) the kernel's notices are all there is.
    const bool udevRuns = QFileInfo::exists(QStringLiteral("/run/udev/control"));
    // The "udev" source is used only when the udev control socket exists. Otherwise the raw kernel
    // events are read.
    FMonitor = udev_monitor_new_from_netlink(FUdev, udevRuns ? "udev" : "kernel");
    // Only tty subsystem events pass the filter, of any devtype.
    if (!FMonitor || udev_monitor_filter_add_match_subsystem_devtype(FMonitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(FMonitor) < 0) {
        FError = QStringLiteral("the udev monitor cannot be started");
        return false;
    }
    const int fd = udev_monitor_get_fd(FMonitor);
    if (fd < 0) {
        FError = QStringLiteral("the udev monitor has no socket");
        return false;
    }
    // The notifier has no Qt parent; the destructor deletes it.
    FNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(FNotifier, &QSocketNotifier::activated, this, [this] { Receive(); });
    return true;
}

void TUdevDeviceNotifier::Receive()
{
    // Take everything queued, but never spin: the socket is non-blocking.
    for (int i = 0; i < 64; ++i) {
        udev_device *dev = udev_monitor_receive_device(FMonitor);
        if (!dev)
            return;
        const char *action = udev_device_get_action(dev);
        const char *name = udev_device_get_sysname(dev);
        const QString port = QString::fromLocal8Bit(name ? name : "");
        const QByteArray what(action ? action : "");
        // The action and name are copied into Qt strings first, because the C strings belong to
        // dev and die with it.
        udev_device_unref(dev);
        if (port.isEmpty())
            continue;
        // Any action other than "add" or "remove" is ignored.
        if (what == "add")
            RaiseArrive(port);
        else if (what == "remove")
            RaiseRemove(port);
    }
}

TPortHotPlug::TPortHotPlug(TDeviceNotifier *notifier, TCPLThread *builder, QObject *parent)
    : QObject(parent), FBuilder(builder), FDebounce(new QTimer(this))
{
    FDebounce->setSingleShot(true);
    // Each Notice restarts this timer. For example, notices 100 ms apart give one rebuild, 300 ms
    // after the last notice.
    FDebounce->setInterval(300);
    connect(FDebounce, &QTimer::timeout, this, [this] { FBuilder->Start(); });
    // Both of the notifier's callbacks are overwritten here, so any handlers set on it earlier are
    // replaced.
    notifier->OnDevicePortArrive = [this](TDeviceNotifier *, const QString &name) {
        FLastArrivedDevPortName = name;
        Notice();
    };
    notifier->OnDevicePortRemove = [this](TDeviceNotifier *, const QString &name) {
        FLastRemovedDevPortName = name;
        Notice();
    };
}

// A negative value is clamped to 0. The rebuild then still waits for the event loop.
void TPortHotPlug::SetDebounceMs(int ms) { FDebounce->setInterval(qMax(0, ms)); }

int TPortHotPlug::DebounceMs() const { return FDebounce->interval(); }

void TPortHotPlug::SetAutoCheckDeviceArriveOrRemove(bool on)
{
    FAutoCheck = on;
    // Switching off also drops a rebuild that is already pending. The last arrived and removed
    // names are still recorded while it is off.
    if (!on)
        FDebounce->stop();
}

void TPortHotPlug::Notice()
{
    // start() on a single-shot timer that is already running restarts its full interval.
    if (FAutoCheck)
        FDebounce->start();
}

} // namespace orvex
