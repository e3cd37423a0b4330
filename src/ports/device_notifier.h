// SPDX-License-Identifier: GPL-3.0-or-later
// TDeviceNotifier: tells of serial ports arriving and going away, by kernel name. The udev
// notifier listens on udev's netlink monitor through the main thread's event loop; tests
// raise the events by hand. TPortHotPlug waits until the notices settle (a modem plugged in
// brings several) and then has the list built again.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;
class QTimer;
struct udev;
struct udev_monitor;

namespace orvex {

class TCPLThread;

class TDeviceNotifier {
public:
    using TPortEvent = std::function<void(TDeviceNotifier *sender, const QString &portName)>;
    virtual ~TDeviceNotifier() = default;
    TPortEvent OnDevicePortArrive;
    TPortEvent OnDevicePortRemove;

protected:
    void RaiseArrive(const QString &name)
    {
        if (OnDevicePortArrive)
            OnDevicePortArrive(this, name);
    }
    void RaiseRemove(const QString &name)
    {
        if (OnDevicePortRemove)
            OnDevicePortRemove(this, name);
    }
};

// A notifier whose events are raised by its owner (tests, and where udev is missing).
class TManualDeviceNotifier : public TDeviceNotifier {
public:
    void Arrive(const QString &name) { RaiseArrive(name); }
    void Remove(const QString &name) { RaiseRemove(name); }
};

class TUdevDeviceNotifier : public QObject, public TDeviceNotifier {
public:
    explicit TUdevDeviceNotifier(QObject *parent = nullptr);
    ~TUdevDeviceNotifier() override;
    // Starts listening; false (with ErrorText) when udev cannot be reached.
    bool Start();
    QString ErrorText() const { return FError; }

private:
    void Receive();

    udev *FUdev = nullptr;
    udev_monitor *FMonitor = nullptr;
    QSocketNotifier *FNotifier = nullptr;
    QString FError;
};

class TPortHotPlug : public QObject {
public:
    TPortHotPlug(TDeviceNotifier *notifier, TCPLThread *builder, QObject *parent = nullptr);
    // How long the notices must be quiet before the list is built again.
    void SetDebounceMs(int ms);
    int DebounceMs() const;
    // Off: notices are let pass and nothing is built.
    void SetAutoCheckDeviceArriveOrRemove(bool on);
    bool AutoCheckDeviceArriveOrRemove() const { return FAutoCheck; }
    QString LastArrivedDevPortName() const { return FLastArrivedDevPortName; }
    QString LastRemovedDevPortName() const { return FLastRemovedDevPortName; }

private:
    void Notice();

    TCPLThread *FBuilder;
    QTimer *FDebounce;
    bool FAutoCheck = true;
    QString FLastArrivedDevPortName;
    QString FLastRemovedDevPortName;
};

} // namespace orvex
