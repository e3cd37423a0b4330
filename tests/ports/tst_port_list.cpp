// SPDX-License-Identifier: GPL-3.0-or-later
// The port list's memory of which device a network took: a port name that comes back as
// another device (another modem on the same tty, another program's terminal on a reused
// path) is never reported as the network's port arriving; the same device is, under
// whatever name the system gives it now when the port is named by its stable by-id path.
#include "ports/port_list.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvex;

namespace {

TAppPortItem Port(const QString &name, const QString &identity)
{
    TAppPortItem i;
    i.ComportNev = name;
    i.SystemLocation = name;
    i.Caption = name;
    i.Identity = identity;
    return i;
}

// Roots where no system port is found, so only the extras are listed.
TPortScanRoots NoSystemPorts(const QTemporaryDir &dir)
{
    TPortScanRoots roots;
    roots.SysRoot = dir.filePath(QStringLiteral("none"));
    roots.DevRoot = dir.filePath(QStringLiteral("none"));
    roots.LockDirs = {};
    return roots;
}

struct Heard {
    QStringList events;
    explicit Heard(TAppPortList &list)
    {
        list.OnDevicesPortRemoved = [this](TAppPortList *, const QString &n) { events << QStringLiteral("removed ") + n; };
        list.OnDevicesPortArrived = [this](TAppPortList *, const QString &n) { events << QStringLiteral("arrived ") + n; };
        list.OnPortReplaced = [this](TAppPortList *, const QString &n) { events << QStringLiteral("replaced ") + n; };
    }
    QStringList Take() { return std::exchange(events, {}); }
};

} // namespace

class TestPortList : public QObject {
    Q_OBJECT
private slots:
    // A modem named by its stable name: unplugged, another modem takes ttyUSB0, the first
    // comes back as ttyUSB1. Its network hears it go and come back; the other modem is just
    // another port.
    void stableNameFollowsTheModem()
    {
        TAppPortList list;
        Heard heard(list);
        const QString a = QStringLiteral("/dev/serial/by-id/usb-FTDI_A1-if00-port0");
        const QString b = QStringLiteral("/dev/serial/by-id/usb-FTDI_B2-if00-port0");
        list.Apply({Port(a, QStringLiteral("by-id:usb-FTDI_A1-if00-port0"))});
        list.SetComportNameUsedState(a, true, 0);
        list.Apply({Port(b, QStringLiteral("by-id:usb-FTDI_B2-if00-port0"))});
        QCOMPARE(heard.Take(), (QStringList{QStringLiteral("removed ") + a, QStringLiteral("arrived ") + b}));
        QVERIFY(list.IsUsed(a));
        QVERIFY(!list.IsPresent(a));
        QCOMPARE(list.OfferedPorts().size(), 1);
        QCOMPARE(list.OfferedPorts().first().ComportNev, b);
        list.Apply({Port(b, QStringLiteral("by-id:usb-FTDI_B2-if00-port0")),
                    Port(a, QStringLiteral("by-id:usb-FTDI_A1-if00-port0"))});
        QCOMPARE(heard.Take(), QStringList{QStringLiteral("arrived ") + a});
        QVERIFY(list.IsPresent(a));
    }

    void sameNameAnotherDevice_data()
    {
        QTest::addColumn<bool>("seenAway"); // a scan saw the port gone in between
        QTest::newRow("gone, then back as another") << true;
        QTest::newRow("another between two looks") << false;
    }

    // A name without a stable name (a pseudo-terminal, a tty without by-id): back as another
    // device it is reported replaced, never arrived; only the network's own device arrives.
    void sameNameAnotherDevice()
    {
        QFETCH(bool, seenAway);
        TAppPortList list;
        Heard heard(list);
        const QString p = QStringLiteral("/dev/pts/7");
        list.Apply({Port(p, QStringLiteral("136:10:100.5"))});
        list.SetComportNameUsedState(p, true, 3);
        QVERIFY(heard.Take().isEmpty()); // the first look announces nothing
        if (seenAway) {
            list.Apply({});
            QCOMPARE(heard.Take(), QStringList{QStringLiteral("removed ") + p});
        }
        list.Apply({Port(p, QStringLiteral("136:10:200.1"))});
        QStringList expected;
        if (!seenAway)
            expected << QStringLiteral("removed ") + p;
        expected << QStringLiteral("replaced ") + p;
        QCOMPARE(heard.Take(), expected);
        QVERIFY(list.IsUsed(p));
        QVERIFY(list.FoundItemByComportNev(p)->OtherDevice);
        QVERIFY(list.OfferedPorts().isEmpty()); // still the network's name
        // Looking again changes nothing; the network's own device back is an arrival.
        list.Apply({Port(p, QStringLiteral("136:10:200.1"))});
        QVERIFY(heard.Take().isEmpty());
        list.Apply({Port(p, QStringLiteral("136:10:100.5"))});
        QCOMPARE(heard.Take(), QStringList{QStringLiteral("arrived ") + p});
        QVERIFY(!list.FoundItemByComportNev(p)->OtherDevice);
        // A port nobody uses may change its device freely.
        list.SetComportNameUsedState(p, false);
        list.Apply({Port(p, QStringLiteral("136:10:300.0"))});
        QVERIFY(heard.Take().isEmpty());
    }

    // Extra ports are told apart by the node their path leads to: a link made again to the
    // same file is the same port, to another file another device.
    void extraPortIdentity()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first")), second = dir.filePath(QStringLiteral("second"));
        const QString link = dir.filePath(QStringLiteral("loop"));
        for (const QString &f : {first, second}) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(first, link));
        const QList<TAppExtraPort> extras{{link, true}};
        const QString a = TAppPortList::Scan(extras, NoSystemPorts(dir)).last().Identity;
        QVERIFY(!a.isEmpty());
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(first, link));
        QCOMPARE(TAppPortList::Scan(extras, NoSystemPorts(dir)).last().Identity, a);
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(second, link));
        QVERIFY(TAppPortList::Scan(extras, NoSystemPorts(dir)).last().Identity != a);
    }

    // One look told step by step, to every registered observer before the list's own event;
    // an observer that unregisters hears no more, and every observer hears the list go.
    void progressAndObservers()
    {
        auto list = std::make_unique<TAppPortList>();
        QStringList heard;
        QList<TCommUpdateProgressStates> states;
        TCommPortListEventLink first, second;
        first.OnStartUpdateCommList = [&](TAppPortList *) { heard << QStringLiteral("link start"); };
        first.OnEndUpdateCommList = [&](TAppPortList *) { heard << QStringLiteral("link end"); };
        first.OnUpdateProgressCommList = [&](TAppPortList *, const QString &, TCommUpdateProgressStates s) {
            states << s;
        };
        first.OnDevicesPortArrived = [&](TAppPortList *, const QString &n) { heard << QStringLiteral("link arrived ") + n; };
        int destroyed = 0;
        first.OnBeforeDestroy = [&](TAppPortList *) { ++destroyed; };
        second.OnBeforeDestroy = [&](TAppPortList *) { ++destroyed; };
        list->RegisterEventLink(&first);
        list->RegisterEventLink(&first); // once only
        list->RegisterEventLink(&second);
        list->OnStartUpdateCommList = [&](TAppPortList *) { heard << QStringLiteral("own start"); };
        list->OnDevicesPortArrived = [&](TAppPortList *, const QString &n) { heard << QStringLiteral("own arrived ") + n; };

        TAppPortItem modem = Port(QStringLiteral("ttyUSB0"), QStringLiteral("usb:0403:6001:A"));
        modem.Usb.Present = true;
        modem.UsbQorModem = true;
        list->Apply({modem});
        QCOMPARE(heard, (QStringList{"link start", "own start", "link end"}));
        const QList<TCommUpdateProgressStates> expected{
            prst_IDLE,          prst_StartSearchPort,         prst_OKFoundPort,
            prst_OKFoundPortAndAdd, prst_TestPortUsedOther,   prst_PortOKFree,
            prst_USBMODEMUpdateSearch, prst_USBMODEMFound,    prst_USBMODEMStartUpdateItem,
            prst_TestUSBModemIsQuormatModem, prst_QuormatModemFound, prst_USBMODEMEndUpdateItem,
            prst_END};
        QCOMPARE(states, expected);
        QCOMPARE(list->LastProgressMessage(), QStringLiteral("End Search/Update Communication port list."));
        QVERIFY(list->FoundItemByComportNev(QStringLiteral("ttyUSB0"))->ItemIsNew);

        // The same port again: here already, not new; a second port, held by another program.
        heard.clear();
        states.clear();
        TAppPortItem held = Port(QStringLiteral("ttyUSB1"), QStringLiteral("usb:0403:6001:B"));
        held.OutUsed = true;
        list->Apply({modem, held});
        QCOMPARE(states.mid(2, 8), (QList<TCommUpdateProgressStates>{
                                       prst_OKFoundPort, prst_OkPortIsHere, prst_SearchPortNext, prst_OKFoundPort,
                                       prst_OKFoundPortAndAdd, prst_TestPortUsedOther, prst_PortUsedOther,
                                       prst_USBMODEMUpdateSearch}));
        QVERIFY(!list->FoundItemByComportNev(QStringLiteral("ttyUSB0"))->ItemIsNew);
        QCOMPARE(heard.mid(3), (QStringList{"link arrived ttyUSB1", "own arrived ttyUSB1"}));

        list->UnRegisterEventLink(&first);
        heard.clear();
        list->Apply({modem});
        QCOMPARE(heard, QStringList{"own start"});
        list.reset();
        QCOMPARE(destroyed, 1);
        QCOMPARE(GetProgressMessage(prst_Wait, QStringLiteral("Test USB-BT pair...")), QStringLiteral("Test USB-BT pair..."));
        QCOMPARE(GetProgressMessage(prst_USBAndBTPairNotOkNotFound), QStringLiteral("USB-BT pair not found"));
    }

    // Settings written before ports were named by their stable name still find them.
    void findByOldName()
    {
        TAppPortList list;
        TAppPortItem i = Port(QStringLiteral("/dev/serial/by-id/usb-X"), QStringLiteral("by-id:usb-X"));
        i.SystemLocation = QStringLiteral("/dev/ttyUSB0");
        i.ByIdName = QStringLiteral("usb-X");
        list.Apply({i});
        QVERIFY(list.FindPort(QStringLiteral("ttyUSB0")));
        QVERIFY(list.FindPort(QStringLiteral("/dev/ttyUSB0")));
        QVERIFY(list.FindPort(QStringLiteral("usb-X")));
        QVERIFY(!list.FindPort(QStringLiteral("ttyUSB1")));
        QCOMPARE(list.GetFirstUnUsedModemItem(QStringLiteral("ttyUSB0"))->ComportNev, i.ComportNev);
    }
};

QTEST_GUILESS_MAIN(TestPortList)
#include "tst_port_list.moc"
