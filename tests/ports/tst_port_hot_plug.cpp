// SPDX-License-Identifier: GPL-3.0-or-later
// Ports coming and going while the program runs: notices from the device notifier settle,
// the list is built on its thread and taken in on the main thread, arrivals and removals
// are told, and a port a network uses keeps its mark while away and when it returns, so
// no second network takes it.
#include "fake_port_tree.h"
#include "ports/device_notifier.h"
#include "ports/port_list.h"
#include "ports/port_list_thread.h"

#include <QThread>
#include <QtTest>

using namespace orvex;

namespace {

const QString ModemById = QStringLiteral("usb-FTDI_QLM610-2_FT4711-if00-port0");

FakeUsbPort qlm(const QString &name, const QString &serial, const QString &byId)
{
    return {name, 0x0403, 0x6001, 0x0600, QStringLiteral("QLM610-2"), serial, QStringLiteral("ftdi_sio"), byId};
}

struct Rig {
    FakePortTree tree;
    TAppPortList list;
    TCPLThread builder{&list};
    TManualDeviceNotifier notifier;
    TPortHotPlug hotPlug{&notifier, &builder};
    QStringList events;
    int builds = 0;
    bool offMainThread = false;

    Rig()
    {
        list.SetRoots(tree.roots());
        hotPlug.SetDebounceMs(20);
        auto onMain = [this] { offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread(); };
        list.OnDevicesPortArrived = [this, onMain](TAppPortList *, const QString &n) {
            onMain();
            events << QStringLiteral("arrived ") + QFileInfo(n).fileName();
        };
        list.OnDevicesPortRemoved = [this, onMain](TAppPortList *, const QString &n) {
            onMain();
            events << QStringLiteral("removed ") + QFileInfo(n).fileName();
        };
        list.OnPortReplaced = [this](TAppPortList *, const QString &n) {
            events << QStringLiteral("replaced ") + QFileInfo(n).fileName();
        };
        builder.OnDone = [this, onMain](TCPLThread *) {
            onMain();
            ++builds;
        };
    }
    // Waits for the next build to be taken in.
    bool settle()
    {
        const int before = builds;
        return QTest::qWaitFor([&] { return builds > before && !builder.IsRunning(); }, 5000);
    }
    QStringList take() { return std::exchange(events, {}); }
    QString modemPort() const { return tree.roots().ByIdFolder() + QLatin1Char('/') + ModemById; }
};

} // namespace

class TestPortHotPlug : public QObject {
    Q_OBJECT
private slots:
    // A network's modem unplugged, a second modem plugged in, the first back in another
    // socket (another ttyUSB): it is the network's port again and never offered to another.
    void usedModemAwayAndBack()
    {
        Rig rig;
        rig.tree.addUsb(qlm(QStringLiteral("ttyUSB0"), QStringLiteral("FT4711"), ModemById));
        rig.list.Refresh();
        const QString port = rig.modemPort();
        QVERIFY(rig.list.FoundItemByComportNev(port));
        rig.list.SetComportNameUsedState(port, true, 0);

        rig.tree.remove(QStringLiteral("ttyUSB0"));
        rig.notifier.Remove(QStringLiteral("ttyUSB0"));
        QVERIFY(rig.settle());
        QCOMPARE(rig.take(), QStringList{QStringLiteral("removed ") + ModemById});
        QVERIFY(rig.list.IsUsed(port));
        QVERIFY(!rig.list.IsPresent(port));
        QCOMPARE(rig.hotPlug.LastRemovedDevPortName(), QStringLiteral("ttyUSB0"));

        rig.tree.addUsb(qlm(QStringLiteral("ttyUSB0"), QStringLiteral("FT0815"),
                            QStringLiteral("usb-FTDI_QLM610-2_FT0815-if00-port0")));
        rig.notifier.Arrive(QStringLiteral("ttyUSB0"));
        QVERIFY(rig.settle());
        QCOMPARE(rig.take(), QStringList{QStringLiteral("arrived usb-FTDI_QLM610-2_FT0815-if00-port0")});
        QCOMPARE(rig.list.GetFirstUnUsedModemItem()->ByIdName, QStringLiteral("usb-FTDI_QLM610-2_FT0815-if00-port0"));

        rig.tree.addUsb(qlm(QStringLiteral("ttyUSB1"), QStringLiteral("FT4711"), ModemById));
        rig.notifier.Arrive(QStringLiteral("ttyUSB1"));
        QVERIFY(rig.settle());
        QCOMPARE(rig.take(), QStringList{QStringLiteral("arrived ") + ModemById});
        QVERIFY(rig.list.IsUsed(port));
        QVERIFY(rig.list.IsPresent(port));
        QCOMPARE(rig.list.FoundItemByComportNev(port)->KernelName, QStringLiteral("ttyUSB1"));
        for (const TAppPortItem &i : rig.list.OfferedPorts())
            QVERIFY(i.ComportNev != port);
        QVERIFY(!rig.offMainThread);
    }

    // Without a by-id name the chip's serial number tells the modem: the same serial back on
    // the same port name is the network's modem, another serial is another device.
    void serialNumberTellsTheModem()
    {
        Rig rig;
        rig.tree.addUsb(qlm(QStringLiteral("ttyUSB0"), QStringLiteral("FT4711"), {}));
        rig.list.Refresh();
        rig.list.SetComportNameUsedState(QStringLiteral("ttyUSB0"), true, 0);
        rig.tree.remove(QStringLiteral("ttyUSB0"));
        rig.notifier.Remove(QStringLiteral("ttyUSB0"));
        QVERIFY(rig.settle());
        rig.tree.addUsb(qlm(QStringLiteral("ttyUSB0"), QStringLiteral("FT4711"), {}));
        rig.notifier.Arrive(QStringLiteral("ttyUSB0"));
        QVERIFY(rig.settle());
        QCOMPARE(rig.take(), (QStringList{"removed ttyUSB0", "arrived ttyUSB0"}));
        QVERIFY(rig.list.IsUsed(QStringLiteral("ttyUSB0")));

        rig.tree.remove(QStringLiteral("ttyUSB0"));
        rig.notifier.Remove(QStringLiteral("ttyUSB0"));
        QVERIFY(rig.settle());
        rig.tree.addUsb(qlm(QStringLiteral("ttyUSB0"), QStringLiteral("FT0815"), {}));
        rig.notifier.Arrive(QStringLiteral("ttyUSB0"));
        QVERIFY(rig.settle());
        QCOMPARE(rig.take(), (QStringList{"removed ttyUSB0", "replaced ttyUSB0"}));
    }

    // A plug-in brings a burst of notices; the list is built once they are quiet.
    void noticesSettleIntoOneBuild()
    {
        Rig rig;
        rig.hotPlug.SetDebounceMs(200);
        rig.list.Refresh();
        rig.tree.addUsb(qlm(QStringLiteral("ttyUSB0"), QStringLiteral("FT4711"), ModemById));
        for (int k = 0; k < 5; ++k)
            rig.notifier.Arrive(QStringLiteral("ttyUSB0"));
        QVERIFY(rig.settle());
        QTest::qWait(300);
        QCOMPARE(rig.builds, 1);
        QCOMPARE(rig.take(), QStringList{QStringLiteral("arrived ") + ModemById});
        QCOMPARE(rig.list.Items().size(), 1);
        // Switched off, notices are let pass.
        rig.hotPlug.SetAutoCheckDeviceArriveOrRemove(false);
        rig.notifier.Remove(QStringLiteral("ttyUSB0"));
        QTest::qWait(300);
        QCOMPARE(rig.builds, 1);
    }

    // Asked while a build runs, one more build follows (a change seen meanwhile is not lost);
    // the list changes only when a build is taken in on the main thread.
    void askedWhileRunning()
    {
        Rig rig;
        rig.tree.addUsb(qlm(QStringLiteral("ttyUSB0"), QStringLiteral("FT4711"), ModemById));
        QVERIFY(rig.builder.Start());
        QVERIFY(!rig.builder.Start());
        QVERIFY(!rig.builder.Start());
        QVERIFY(rig.list.Items().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return rig.builds == 2 && !rig.builder.IsRunning(); }, 5000));
        QTest::qWait(50);
        QCOMPARE(rig.builds, 2);
        QCOMPARE(rig.list.Items().size(), 1);
        QVERIFY(!rig.offMainThread);
    }

    // Freed while its thread still reads the tree: it waits for the thread, and the result
    // never reaches the list afterwards.
    void freedWhileBuilding()
    {
        FakePortTree tree;
        for (int n = 0; n < 40; ++n)
            tree.addUsb(qlm(QStringLiteral("ttyUSB%1").arg(n), QStringLiteral("S%1").arg(n), {}));
        TAppPortList list;
        list.SetRoots(tree.roots());
        int done = 0;
        {
            TCPLThread builder(&list);
            builder.OnDone = [&done](TCPLThread *) { ++done; };
            QVERIFY(builder.Start());
        }
        QCoreApplication::processEvents();
        QCOMPARE(done, 0);
        QVERIFY(list.Items().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPortHotPlug)
#include "tst_port_hot_plug.moc"
