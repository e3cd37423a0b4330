// SPDX-License-Identifier: GPL-3.0-or-later
// What the port list learns from the QLM610 modems, against a fake modem: the Bluetooth
// ports' command interface, the pairing of USB modems with their Bluetooth side, the safety
// timer ending a modem that never answers, and which ports are never talked to.
#include "ports/modem_checks.h"
#include "ports/port_list.h"
#include "ports/qlm610_steps.h"

#include <QHash>
#include <QSet>
#include <QTimer>
#include <QtTest>

using namespace orvex;

namespace {

class FakeModem : public TQLM610ModemSteps {
public:
    // Status answers by port; a port not here never answers.
    QHash<QString, quint16> status;
    // "usb>bt" pairs whose search finds the module; "usb>bt" in silent never answers.
    QSet<QString> pairs;
    QSet<QString> silent;
    QStringList calls;
    int cancels = 0;
    bool busy = false;

    bool SendReadStatusCmdToModem(const QString &port, int subTypeID,
                                  std::function<void(bool, std::uint16_t)> done) override
    {
        calls << QStringLiteral("status %1 %2").arg(port).arg(subTypeID);
        if (busy)
            return false;
        if (status.contains(port)) {
            const quint16 word = status.value(port);
            QTimer::singleShot(0, [done, word] { done(true, word); });
        }
        return true;
    }
    bool SendFindBTModulCmdToModem(const QString &usbPort, int subTypeID, const QString &btPort,
                                   std::function<void(bool)> done) override
    {
        const QString key = usbPort + QLatin1Char('>') + btPort;
        calls << QStringLiteral("find %1 %2").arg(key).arg(subTypeID);
        if (!silent.contains(key))
            QTimer::singleShot(0, [done, found = pairs.contains(key)] { done(found); });
        return true;
    }
    void FlashingDTROn(const QString &port, int halfPeriodMs) override
    {
        calls << QStringLiteral("blink %1 %2").arg(port).arg(halfPeriodMs);
    }
    void FlashingDTROff() override { calls << QStringLiteral("blink off"); }
    void Cancel() override { ++cancels; }
};

TAppPortItem usbModem(const QString &port, int subType)
{
    TAppPortItem i;
    i.ComportNev = i.KernelName = i.Caption = port;
    i.Identity = port;
    i.Usb.Present = true;
    i.UsbQorModem = true;
    i.TypeID = 100;
    i.SubTypeID = subType;
    i.HasMoreModemSettings = subType > 0;
    return i;
}

TAppPortItem btModem(const QString &port)
{
    TAppPortItem i;
    i.ComportNev = i.KernelName = i.Caption = port;
    i.Identity = port;
    i.BluetoothModem = true;
    i.BTQorModem = true;
    i.TypeID = 101;
    i.SubTypeID = 2000;
    i.HasMoreModemSettings = true;
    return i;
}

TAppPortItem plain(const QString &port)
{
    TAppPortItem i;
    i.ComportNev = i.KernelName = i.Caption = port;
    i.Identity = port;
    i.Usb.Present = true;
    return i;
}

struct Rig {
    TAppPortList list;
    FakeModem modem;
    TModemChecks checks{&list, &modem};
    QList<TCommUpdateProgressStates> states;
    int done = 0;
    Rig()
    {
        checks.SetStatusTimeoutMs(50);
        checks.SetPairTimeoutMs(50);
        checks.OnDone = [this](TModemChecks *) { ++done; };
        list.OnUpdateProgressCommList = [this](TAppPortList *, const QString &, TCommUpdateProgressStates s) {
            states << s;
        };
    }
    bool run(bool forced = false)
    {
        const int before = done;
        checks.Run(forced);
        return QTest::qWaitFor([&] { return done > before && !checks.IsRunning(); }, 5000);
    }
    const TAppPortItem &item(const QString &n) const { return *list.FoundItemByComportNev(n); }
};

} // namespace

class TestModemChecks : public QObject {
    Q_OBJECT
private slots:
    void bluetoothCommandInterface()
    {
        Rig rig;
        TAppPortItem noMore = btModem(QStringLiteral("rfcomm4"));
        noMore.HasMoreModemSettings = false;
        noMore.EnabledMoreModemSettings = true;
        TAppPortItem used = btModem(QStringLiteral("rfcomm5"));
        TAppPortItem plainBt = plain(QStringLiteral("rfcomm6"));
        plainBt.Usb.Present = false;
        plainBt.BluetoothModem = true;
        rig.list.Apply({btModem("rfcomm0"), btModem("rfcomm1"), btModem("rfcomm2"), noMore, used, plainBt,
                        usbModem("ttyUSB0", 1)});
        rig.list.SetComportNameUsedState(QStringLiteral("rfcomm5"), true, 0);
        rig.modem.status.insert(QStringLiteral("rfcomm0"), 0);
        rig.modem.status.insert(QStringLiteral("rfcomm1"), 0x0004); // answers with an error bit
        rig.states.clear();
        // rfcomm2 never answers: the safety timer ends the wait.
        rig.checks.Run();
        QVERIFY(rig.checks.IsRunning()); // nothing waited inside Run
        QVERIFY(QTest::qWaitFor([&] { return rig.done == 1; }, 5000));
        // The status is asked of the QLM610 Bluetooth ports only; the USB modem is then
        // paired (its searches follow).
        QCOMPARE(rig.modem.calls.mid(0, 3),
                 (QStringList{"status rfcomm0 2000", "status rfcomm1 2000", "status rfcomm2 2000"}));
        QVERIFY(rig.modem.calls.filter(QStringLiteral("status")).size() == 3);
        QVERIFY(rig.modem.calls.filter(QStringLiteral("rfcomm5")).isEmpty());
        QVERIFY(rig.modem.calls.filter(QStringLiteral("rfcomm6")).isEmpty());
        QVERIFY(rig.item("rfcomm0").EnabledMoreModemSettings);
        QVERIFY(!rig.item("rfcomm1").EnabledMoreModemSettings);
        QVERIFY(!rig.item("rfcomm2").EnabledMoreModemSettings);
        QCOMPARE(rig.modem.cancels, 1); // the silent modem's wait, ended
        for (const char *n : {"rfcomm0", "rfcomm1", "rfcomm2"})
            QVERIFY(rig.item(QString::fromLatin1(n)).TestRefreshCompleted);
        QVERIFY(!rig.item("rfcomm4").EnabledMoreModemSettings);
        QCOMPARE(rig.states.count(prst_TestUSBModemIsQuormatModem), 3);
        QCOMPARE(rig.states.count(prst_QuormatModemFound), 1);
        QCOMPARE(rig.states.count(prst_QuormatModemNotFound), 2);
        // Tested once; asked again only after the marks are forgotten.
        rig.modem.calls.clear();
        QVERIFY(rig.run());
        QVERIFY(rig.modem.calls.isEmpty());
        rig.checks.ForgetTests();
        QVERIFY(rig.run());
        QCOMPARE(rig.modem.calls.filter(QStringLiteral("status")).size(), 3);
        // A late answer of the step that timed out changes nothing.
        QTest::qWait(20);
        QVERIFY(!rig.item("rfcomm2").EnabledMoreModemSettings);
    }

    // ttyUSB0's module is behind rfcomm1, ttyUSB1's behind rfcomm0; a Bluetooth port taken by
    // a pair is not tried again; plain ports, a USB modem a network uses and QLM-410-like
    // modems are never asked.
    void pairing()
    {
        Rig rig;
        TAppPortItem qlm410 = usbModem(QStringLiteral("ttyUSB3"), -1);
        qlm410.TypeID = 0;
        rig.list.Apply({btModem("rfcomm0"), btModem("rfcomm1"), usbModem("ttyUSB0", 2), usbModem("ttyUSB1", 4),
                        usbModem("ttyUSB2", 2), qlm410, plain("ttyUSB4")});
        rig.list.SetComportNameUsedState(QStringLiteral("ttyUSB2"), true, 0);
        rig.modem.status.insert(QStringLiteral("rfcomm0"), 0);
        rig.modem.status.insert(QStringLiteral("rfcomm1"), 0);
        rig.modem.pairs = {QStringLiteral("ttyUSB0>rfcomm1"), QStringLiteral("ttyUSB1>rfcomm0")};
        QVERIFY(rig.run());
        QCOMPARE(rig.modem.calls.mid(2), (QStringList{"find ttyUSB0>rfcomm0 2", "find ttyUSB0>rfcomm1 2",
                                                      "find ttyUSB1>rfcomm0 4"}));
        QCOMPARE(rig.item("ttyUSB0").SiblingComportNev, QStringLiteral("rfcomm1"));
        QCOMPARE(rig.item("rfcomm1").SiblingComportNev, QStringLiteral("ttyUSB0"));
        QCOMPARE(rig.item("ttyUSB1").SiblingComportNev, QStringLiteral("rfcomm0"));
        QCOMPARE(rig.item("rfcomm0").SiblingComportNev, QStringLiteral("ttyUSB1"));
        QVERIFY(rig.item("ttyUSB2").SiblingComportNev.isEmpty());
        QCOMPARE(rig.states.count(prst_SearchUSBAndBTPair), 1);
        QCOMPARE(rig.states.count(prst_USBAndBTPairOkFound), 2);
        QCOMPARE(rig.states.count(prst_USBAndBTPairNotOkNotFound), 1);
        QCOMPARE(rig.states.last(), prst_SearchEndUSBAndBTPair);
        // Siblings hold across looks of the same devices; the modems are not asked again.
        rig.modem.calls.clear();
        rig.list.Apply(rig.list.Items());
        QVERIFY(rig.run());
        QVERIFY(rig.modem.calls.isEmpty());
    }

    // A search that never ends is ended by the safety timer and the next candidate is tried.
    void silentSearch()
    {
        Rig rig;
        rig.list.Apply({btModem("rfcomm0"), btModem("rfcomm1"), usbModem("ttyUSB0", 2)});
        rig.modem.status.insert(QStringLiteral("rfcomm0"), 0);
        rig.modem.status.insert(QStringLiteral("rfcomm1"), 0);
        rig.modem.silent = {QStringLiteral("ttyUSB0>rfcomm0")};
        rig.modem.pairs = {QStringLiteral("ttyUSB0>rfcomm1")};
        QVERIFY(rig.run());
        QCOMPARE(rig.modem.cancels, 1);
        QCOMPARE(rig.item("ttyUSB0").SiblingComportNev, QStringLiteral("rfcomm1"));
    }

    // Asked while running: one more run follows, and a forced one pairs modems that are not new.
    void askedWhileRunning()
    {
        Rig rig;
        rig.list.Apply({btModem("rfcomm0"), usbModem("ttyUSB0", 2)});
        rig.list.Apply(rig.list.Items()); // nothing new any more
        rig.modem.status.insert(QStringLiteral("rfcomm0"), 0);
        rig.checks.Run();
        rig.checks.Run(true);
        QVERIFY(QTest::qWaitFor([&] { return rig.done == 2 && !rig.checks.IsRunning(); }, 5000));
        QCOMPARE(rig.modem.calls, (QStringList{"status rfcomm0 2000", "find ttyUSB0>rfcomm0 2"}));
    }

    void dtrBlinking_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("free QLM610") << "ttyUSB0" << QStringList{"blink off", "blink ttyUSB0 150"};
        QTest::newRow("used by a network") << "ttyUSB1" << QStringList{"blink off"};
        QTest::newRow("held by another program") << "ttyUSB2" << QStringList{"blink off"};
        QTest::newRow("another modem type") << "ttyUSB3" << QStringList{"blink off"};
        QTest::newRow("Bluetooth side") << "rfcomm0" << QStringList{"blink off"};
        QTest::newRow("not listed") << "ttyUSB9" << QStringList{"blink off"};
    }

    void dtrBlinking()
    {
        QFETCH(QString, port);
        Rig rig;
        TAppPortItem held = usbModem(QStringLiteral("ttyUSB2"), 2);
        held.OutUsed = true;
        TAppPortItem other = usbModem(QStringLiteral("ttyUSB3"), -1);
        other.TypeID = 1;
        rig.list.Apply({usbModem("ttyUSB0", 2), usbModem("ttyUSB1", 2), held, other, btModem("rfcomm0")});
        rig.list.SetComportNameUsedState(QStringLiteral("ttyUSB1"), true, 0);
        rig.checks.SetDTRBlinking(port, true);
        QTEST(rig.modem.calls, "calls");
        rig.modem.calls.clear();
        rig.checks.SetDTRBlinking(port, false);
        QCOMPARE(rig.modem.calls, QStringList{"blink off"});
    }
};

QTEST_GUILESS_MAIN(TestModemChecks)
#include "tst_modem_checks.moc"
