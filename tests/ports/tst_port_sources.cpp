// SPDX-License-Identifier: GPL-3.0-or-later
// The port list read from a fake sysfs and /dev tree: the maker's modems recognised from
// their USB chip and Bluetooth name with their captions, plain adapters and boards named by
// what they call themselves, the phantom built-in ports left out, stable by-id names, the
// order of the list, ports held by other programs, and the choice of a port for a network.
#include "fake_port_tree.h"
#include "ports/known_modems.h"
#include "ports/port_list.h"

#include <QtTest>
#include <unistd.h>

using namespace orvex;

namespace {

const TAppPortItem *byName(const QList<TAppPortItem> &items, const QString &kernelName)
{
    for (const TAppPortItem &i : items)
        if (i.KernelName == kernelName)
            return &i;
    return nullptr;
}

QStringList kernelNames(const QList<TAppPortItem> &items)
{
    QStringList names;
    for (const TAppPortItem &i : items)
        names << i.KernelName;
    return names;
}

// A BlueZ stand-in: the devices it was given, and how often it was asked.
class FakeBluetooth : public TBluetoothDirectory {
public:
    explicit FakeBluetooth(QList<TBluetoothDevice> devices) : m_devices(std::move(devices)) {}
    QList<TBluetoothDevice> Devices() const override
    {
        ++asked;
        return m_devices;
    }
    mutable int asked = 0;

private:
    QList<TBluetoothDevice> m_devices;
};

} // namespace

class TestPortSources : public QObject {
    Q_OBJECT
private slots:
    void knownModemRows_data()
    {
        QTest::addColumn<ushort>("bcd");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shortCaption");
        QTest::addColumn<int>("typeId");
        QTest::addColumn<int>("subTypeId");
        QTest::addColumn<bool>("dtrOff");
        QTest::addColumn<bool>("more");
        // bcdDevice 0x0400 is a 232BM, 0x0600 a 232R.
        QTest::newRow("QLM-410") << ushort(0x0400) << "USB <-> Serial" << "ttyUSB0 [Quormat QLM-410 HART-USB MODEM]"
                                 << "ttyUSB0 [QLM-410]" << 0 << -1 << false << false;
        QTest::newRow("QKR-215") << ushort(0x0600) << "HART-USB/RS485 MODEM"
                                 << "ttyUSB0 [Quormat QKR-215 HART-USB/RS485 MODEM]" << "ttyUSB0 [QKR-215]" << 1 << -1
                                 << false << false;
        QTest::newRow("QKR-215 Ex") << ushort(0x0600) << "HART-USB/RS485 MODEM Ex"
                                    << "ttyUSB0 [Quormat QKR-215 Ex HART-USB/RS485 MODEM]" << "ttyUSB0 [QKR-215 Ex]"
                                    << 1 << -1 << false << false;
        QTest::newRow("QLM610-0") << ushort(0x0600) << "QLM610-0" << "ttyUSB0 [Quormat QLM-610-0 HART-USB MODEM]"
                                  << "ttyUSB0 [QLM-610]" << 100 << 0 << true << false;
        QTest::newRow("QLM610-1") << ushort(0x0600) << "QLM610-1 #0042"
                                  << "ttyUSB0 [Quormat QLM-610-1 HART-USB MODEM With PS]" << "ttyUSB0 [QLM-610]" << 100
                                  << 1 << true << true;
        QTest::newRow("QLM610-2") << ushort(0x0600) << "QLM610-2 B"
                                  << "ttyUSB0 [Quormat QLM-610-2 HART-USB/Bluetooth MODEM With PS]"
                                  << "ttyUSB0 [QLM-610]" << 100 << 2 << true << true;
        QTest::newRow("QLM610-3") << ushort(0x0600) << "QLM610-3 anything"
                                  << "ttyUSB0 [Quormat QLM-610-3 HART-USB MODEM With PS & Prog. Intf.]"
                                  << "ttyUSB0 [QLM-610]" << 100 << 3 << true << true;
        QTest::newRow("QLM610-4") << ushort(0x0600) << "QLM610-4"
                                  << "ttyUSB0 [Quormat QLM-610-4 HART-USB/Bluetooth MODEM With PS & Prog. Intf.]"
                                  << "ttyUSB0 [QLM-610]" << 100 << 4 << true << true;
        QTest::newRow("WQZ") << ushort(0x0600) << "HART-USB/RS485 MODEM WQZ" << "ttyUSB0 [HART-USB/RS485 MODEM]"
                             << "ttyUSB0 [HART-USB/RS485 MODEM]" << 1 << -1 << false << false;
        QTest::newRow("WQZ Ex") << ushort(0x0600) << "HART-USB/RS485 MODEM Ex WQZ"
                                << "ttyUSB0 [HART-USB/RS485 MODEM Ex]" << "ttyUSB0 [HART-USB/RS485 MODEM Ex]" << 1 << -1
                                << false << false;
    }

    void knownModemRows()
    {
        QFETCH(ushort, bcd);
        QFETCH(QString, product);
        FakePortTree tree;
        tree.addUsb({QStringLiteral("ttyUSB0"), 0x0403, 0x6001, bcd, product, QStringLiteral("A1"),
                     QStringLiteral("ftdi_sio"), {}});
        const QList<TAppPortItem> items = TAppPortList::Scan({}, tree.roots());
        QCOMPARE(items.size(), 1);
        const TAppPortItem &i = items.first();
        QTEST(i.Caption, "caption");
        QTEST(i.ShortCaption, "shortCaption");
        QTEST(i.TypeID, "typeId");
        QTEST(i.SubTypeID, "subTypeId");
        QTEST(i.DisabledModemDTRChanged, "dtrOff");
        QTEST(i.HasMoreModemSettings, "more");
        QVERIFY(i.UsbQorModem);
        QVERIFY(!i.BTQorModem);
        QVERIFY(i.IsQorCompatible());
        // The hint is the modem's name; the caption's brackets hold the same.
        QCOMPARE(QStringLiteral("ttyUSB0 [") + i.AliasName + QLatin1Char(']'), i.Caption);
    }

    // Near misses stay plain ports named by what the chip calls itself.
    void notAModem_data()
    {
        QTest::addColumn<ushort>("vid");
        QTest::addColumn<ushort>("pid");
        QTest::addColumn<ushort>("bcd");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("caption");
        QTest::newRow("row 1 text on a 232BM") << ushort(0x0403) << ushort(0x6001) << ushort(0x0400)
                                               << "HART-USB/RS485 MODEM" << "ttyUSB0 [HART-USB/RS485 MODEM]";
        QTest::newRow("row 0 text on a 232R") << ushort(0x0403) << ushort(0x6001) << ushort(0x0600) << "USB <-> Serial"
                                              << "ttyUSB0 [USB <-> Serial]";
        QTest::newRow("prefix in lower case") << ushort(0x0403) << ushort(0x6001) << ushort(0x0600) << "qlm610-3"
                                              << "ttyUSB0 [qlm610-3]";
        QTest::newRow("exact row with a suffix") << ushort(0x0403) << ushort(0x6001) << ushort(0x0600)
                                                 << "HART-USB/RS485 MODEM 2" << "ttyUSB0 [HART-USB/RS485 MODEM 2]";
        QTest::newRow("other FTDI product id") << ushort(0x0403) << ushort(0x6015) << ushort(0x1000) << "QLM610-2"
                                               << "ttyUSB0 [QLM610-2]";
        QTest::newRow("plain FTDI cable") << ushort(0x0403) << ushort(0x6001) << ushort(0x0600) << "FT232R USB UART"
                                          << "ttyUSB0 [FT232R USB UART]";
        // A CH340 knows no bcdDevice chip types: even the maker's text does not make it one.
        QTest::newRow("CH340 with a modem's text") << ushort(0x1a86) << ushort(0x7523) << ushort(0x0600) << "QLM610-2"
                                                   << "ttyUSB0 [QLM610-2]";
        QTest::newRow("no product string") << ushort(0x1a86) << ushort(0x7523) << ushort(0x0254) << QString()
                                           << "ttyUSB0 [ch341-uart]";
    }

    void notAModem()
    {
        QFETCH(ushort, vid);
        QFETCH(ushort, pid);
        QFETCH(ushort, bcd);
        QFETCH(QString, product);
        FakePortTree tree;
        const QString driver = vid == 0x1a86 ? QStringLiteral("ch341-uart") : QStringLiteral("ftdi_sio");
        tree.addUsb({QStringLiteral("ttyUSB0"), vid, pid, bcd, product, {}, driver, {}});
        const QList<TAppPortItem> items = TAppPortList::Scan({}, tree.roots());
        QCOMPARE(items.size(), 1);
        QTEST(items.first().Caption, "caption");
        QVERIFY(!items.first().IsQorCompatible());
        QCOMPARE(items.first().TypeID, -1);
        QCOMPARE(items.first().SubTypeID, -1);
        QVERIFY(items.first().ShortCaption.isEmpty());
    }

    void chipTypes_data()
    {
        QTest::addColumn<ushort>("vid");
        QTest::addColumn<ushort>("bcd");
        QTest::addColumn<int>("chip");
        QTest::newRow("232BM") << ushort(0x0403) << ushort(0x0400) << int(ftdiDevice232BM);
        QTest::newRow("232AM counts as unknown") << ushort(0x0403) << ushort(0x0200) << int(ftdiDeviceUnknown);
        QTest::newRow("100AX") << ushort(0x0403) << ushort(0x0100) << int(ftdiDevice100AX);
        QTest::newRow("2232C") << ushort(0x0403) << ushort(0x0500) << int(ftdiDevice2232C);
        QTest::newRow("232R") << ushort(0x0403) << ushort(0x0600) << int(ftdiDevice232R);
        QTest::newRow("2232H") << ushort(0x0403) << ushort(0x0700) << int(ftdiDevice2232H);
        QTest::newRow("4232H") << ushort(0x0403) << ushort(0x0800) << int(ftdiDevice4232H);
        QTest::newRow("232H") << ushort(0x0403) << ushort(0x0900) << int(ftdiDevice232H);
        QTest::newRow("X series") << ushort(0x0403) << ushort(0x1000) << int(ftdiDeviceXSeries);
        QTest::newRow("unheard of") << ushort(0x0403) << ushort(0x2400) << int(ftdiDeviceUnknown);
        QTest::newRow("another maker") << ushort(0x1a86) << ushort(0x0600) << int(ftdiDeviceUnknown);
    }

    void chipTypes()
    {
        QFETCH(ushort, vid);
        QFETCH(ushort, bcd);
        QTEST(int(ChipTypeFromUsb(vid, bcd)), "chip");
    }

    void captionTemplates()
    {
        QCOMPARE(StripCaptionPlaceholders(QStringLiteral("%comportname%A %BTName%B")), QStringLiteral("A B"));
        QCOMPARE(BuildShortCaption(QStringLiteral("Plain"), QStringLiteral("ttyUSB1"), QStringLiteral("x")),
                 QStringLiteral("Plain (x)"));
        QCOMPARE(BuildShortCaption(QStringLiteral("Plain"), QStringLiteral("ttyUSB1"), {}), QStringLiteral("Plain"));
        QCOMPARE(BuildShortCaption(QStringLiteral("%ComportName%QLM-610-BT"), QStringLiteral("rfcomm0"),
                                   QStringLiteral("QLM610-BT T1")),
                 QStringLiteral("rfcomm0 [QLM-610-BT (QLM610-BT T1)]"));
        QCOMPARE(BuildBTCaption(QStringLiteral("Quormat QLM-610-BT %BTName%HART-Bluetooth MODEM"),
                                QStringLiteral("rfcomm0"), {}),
                 QStringLiteral("rfcomm0 [Quormat QLM-610-BT HART-Bluetooth MODEM]"));
    }

    // The Bluetooth row: an rfcomm port whose paired device is called "QLM610-BT ...".
    void bluetoothModem()
    {
        FakePortTree tree;
        tree.addRfcomm(QStringLiteral("rfcomm0"), QStringLiteral("00:1b:dc:0f:2a:01"), QStringLiteral("QLM610-BT Tank 3"));
        tree.addRfcomm(QStringLiteral("rfcomm1"), QStringLiteral("00:1B:DC:0F:2A:02"), QStringLiteral("Phone"));
        tree.addRfcomm(QStringLiteral("rfcomm2"), QStringLiteral("00:1B:DC:0F:2A:03"), QString());
        // A lock on a Bluetooth port is not looked at: its open test would connect the link.
        tree.lock(QStringLiteral("rfcomm0"), qint64(getppid()));
        const QList<TAppPortItem> items = TAppPortList::Scan({}, tree.roots());
        QCOMPARE(kernelNames(items), (QStringList{"rfcomm0", "rfcomm1", "rfcomm2"}));
        const TAppPortItem &bt = items.at(0);
        QCOMPARE(bt.Caption, QStringLiteral("rfcomm0 [Quormat QLM-610-BT (QLM610-BT Tank 3) HART-Bluetooth MODEM]"));
        QCOMPARE(bt.ShortCaption, QStringLiteral("rfcomm0 [QLM-610-BT (QLM610-BT Tank 3)]"));
        QCOMPARE(bt.AliasName, QStringLiteral("Quormat QLM-610-BT HART-Bluetooth MODEM (QLM610-BT Tank 3)"));
        QVERIFY(bt.BTQorModem && bt.BluetoothModem && !bt.UsbQorModem);
        QCOMPARE(bt.TypeID, 101);
        QCOMPARE(bt.SubTypeID, 2000);
        QVERIFY(bt.DisabledModemDTRChanged);
        QVERIFY(!bt.OutUsed);
        QCOMPARE(items.at(1).Caption, QStringLiteral("rfcomm1 [Bluetooth Phone]"));
        QVERIFY(items.at(1).BluetoothModem && !items.at(1).BTQorModem);
        QCOMPARE(items.at(2).Caption, QStringLiteral("rfcomm2 [Bluetooth]"));
    }

    // The paired devices' names come from BlueZ where it knows the address (its files, which
    // only root may read, for the others); a device it knows but that is no longer paired
    // is no QLM610. BlueZ is asked once per look, and not at all without an rfcomm port.
    void bluetoothNamesFromBlueZ()
    {
        FakePortTree tree;
        tree.addUsb({QStringLiteral("ttyUSB0"), 0x0403, 0x6001, 0x0600, QStringLiteral("QLM610-2 A1"),
                     QStringLiteral("A1"), QStringLiteral("ftdi_sio"), {}});
        TPortScanRoots roots = tree.roots();
        auto fake = std::make_shared<FakeBluetooth>(QList<TBluetoothDevice>{
            {QStringLiteral("00:1B:DC:0F:2A:01"), QStringLiteral("QLM610-BT Silo"), true},
            {QStringLiteral("00:1B:DC:0F:2A:02"), QStringLiteral("QLM610-BT Gone"), false}});
        roots.Bluetooth = fake;
        QCOMPARE(TAppPortList::Scan({}, roots).size(), 1);
        QCOMPARE(fake->asked, 0);

        // rfcomm0: BlueZ's name wins over a stale file; rfcomm1: unpaired; rfcomm2: files only.
        tree.addRfcomm(QStringLiteral("rfcomm0"), QStringLiteral("00:1b:dc:0f:2a:01"), QStringLiteral("Old name"));
        tree.addRfcomm(QStringLiteral("rfcomm1"), QStringLiteral("00:1B:DC:0F:2A:02"), QStringLiteral("QLM610-BT Gone"));
        tree.addRfcomm(QStringLiteral("rfcomm2"), QStringLiteral("00:1B:DC:0F:2A:03"), QStringLiteral("QLM610-BT Pit"));
        const QList<TAppPortItem> items = TAppPortList::Scan({}, roots);
        QCOMPARE(fake->asked, 1);
        QCOMPARE(kernelNames(items), (QStringList{"rfcomm0", "rfcomm1", "rfcomm2", "ttyUSB0"}));
        QCOMPARE(items.at(0).Caption, QStringLiteral("rfcomm0 [Quormat QLM-610-BT (QLM610-BT Silo) HART-Bluetooth MODEM]"));
        QVERIFY(items.at(0).BTQorModem);
        QCOMPARE(items.at(1).Caption, QStringLiteral("rfcomm1 [Bluetooth]"));
        QVERIFY(!items.at(1).BTQorModem && items.at(1).BluetoothModem);
        QCOMPARE(items.at(2).Caption, QStringLiteral("rfcomm2 [Quormat QLM-610-BT (QLM610-BT Pit) HART-Bluetooth MODEM]"));

        // No BlueZ at all (no system bus, no org.bluez): the files alone, and no error.
        roots.Bluetooth = std::make_shared<FakeBluetooth>(QList<TBluetoothDevice>{});
        QCOMPARE(TAppPortList::Scan({}, roots).at(0).Caption,
                 QStringLiteral("rfcomm0 [Bluetooth Old name]"));
    }

    // The visibility filters work on the list itself, so the choice of a port for a network
    // follows them; a filter holds for the ports it saw across later looks.
    void visibilityFilters()
    {
        FakePortTree tree;
        tree.addUsb({QStringLiteral("ttyUSB0"), 0x0403, 0x6001, 0x0600, QStringLiteral("QLM610-2 A1"),
                     QStringLiteral("A1"), QStringLiteral("ftdi_sio"), {}});
        tree.addUsb({QStringLiteral("ttyUSB1"), 0x0403, 0x6001, 0x0600, QStringLiteral("FT232R USB UART"),
                     QStringLiteral("B2"), QStringLiteral("ftdi_sio"), {}});
        tree.addBuiltIn(QStringLiteral("ttyS0"), 4);
        tree.addRfcomm(QStringLiteral("rfcomm0"), QStringLiteral("00:1B:DC:0F:2A:01"), QStringLiteral("QLM610-BT A"));
        TAppPortList list;
        list.SetRoots(tree.roots());
        list.SetAutoSelectQuormatModem(false);
        int changes = 0;
        list.OnChanged = [&changes](TAppPortList *) { ++changes; };
        list.Refresh();
        auto visible = [&list] {
            QStringList names;
            for (const TAppPortItem &i : list.Items())
                if (i.Visible)
                    names << i.KernelName;
            return names;
        };
        QCOMPARE(visible(), (QStringList{"rfcomm0", "ttyS0", "ttyUSB0", "ttyUSB1"}));
        changes = 0;
        list.SetVisibleOnOnlyQorCompatible();
        QCOMPARE(visible(), (QStringList{"rfcomm0", "ttyUSB0"}));
        QCOMPARE(changes, 1);
        list.SetVisibleOnOnlyQorCompatible();
        QCOMPARE(changes, 1); // nothing changed, nothing told
        QCOMPARE(list.GetFirstUnUsedModemItem()->KernelName, QStringLiteral("rfcomm0"));
        list.SetComportNameUsedState(QStringLiteral("rfcomm0"), true, 1);
        list.SetComportNameUsedState(QStringLiteral("ttyUSB0"), true, 2);
        QCOMPARE(list.GetFirstUnUsedModemItem(), nullptr); // the plain ports are filtered out
        list.SetVisibleOnOnlyCompatible();
        QCOMPARE(visible(), (QStringList{"rfcomm0", "ttyS0", "ttyUSB0"}));
        QCOMPARE(list.GetFirstUnUsedModemItem()->KernelName, QStringLiteral("ttyS0"));

        // A later look keeps the filter for the ports it saw; a port plugged in since is shown.
        tree.addUsb({QStringLiteral("ttyUSB2"), 0x1a86, 0x7523, 0x0254, QStringLiteral("USB Serial"), {},
                     QStringLiteral("ch341-uart"), {}});
        list.Refresh();
        QCOMPARE(visible(), (QStringList{"rfcomm0", "ttyS0", "ttyUSB0", "ttyUSB2"}));
        list.SetVisibleOnAll();
        QCOMPARE(visible(), (QStringList{"rfcomm0", "ttyS0", "ttyUSB0", "ttyUSB1", "ttyUSB2"}));
        list.SetAllItemVisibleState(false);
        QVERIFY(visible().isEmpty());
    }

    // The four arguments of a refresh asked for by the Add Network dialog.
    void refreshArguments()
    {
        FakePortTree tree;
        tree.addUsb({QStringLiteral("ttyUSB0"), 0x0403, 0x6001, 0x0600, QStringLiteral("QLM610-2 A1"),
                     QStringLiteral("A1"), QStringLiteral("ftdi_sio"), {}});
        tree.addUsb({QStringLiteral("ttyUSB1"), 0x0403, 0x6001, 0x0600, QStringLiteral("QLM610-4 C3"),
                     QStringLiteral("C3"), QStringLiteral("ftdi_sio"), {}});
        TAppPortList list;
        list.SetRoots(tree.roots());
        // Never built, and not to be built by this call: nothing happens.
        QVERIFY(!list.RefreshComportListAndUSBModemToList(true, false, false, false));
        QVERIFY(list.Items().isEmpty() && !list.ListCreateOk());
        QVERIFY(list.RefreshComportListAndUSBModemToList(false, true, false, false));
        QCOMPARE(list.Items().size(), 2);

        auto item = [&list](const char *name) { return *list.FoundItemByComportNev(QString::fromLatin1(name)); };
        list.UpdateItem(QStringLiteral("ttyUSB0"), [](TAppPortItem &i) {
            i.TestRefreshCompleted = true;
            i.SiblingComportNev = QStringLiteral("rfcomm0");
        });
        list.UpdateItem(QStringLiteral("ttyUSB1"), [](TAppPortItem &i) { i.TestRefreshCompleted = true; });
        // A plain refresh keeps what the modems told and marks nothing new.
        QVERIFY(list.RefreshComportListAndUSBModemToList(false, false, false, false));
        QVERIFY(item("ttyUSB0").TestRefreshCompleted && item("ttyUSB1").TestRefreshCompleted);
        QVERIFY(!item("ttyUSB0").ItemIsNew && !item("ttyUSB1").ItemIsNew);
        // Pairing asked again: the QLM610 USB modem without its Bluetooth side is new again.
        QVERIFY(list.RefreshComportListAndUSBModemToList(false, false, true, false));
        QVERIFY(!item("ttyUSB0").ItemIsNew && item("ttyUSB1").ItemIsNew);
        QCOMPARE(item("ttyUSB0").SiblingComportNev, QStringLiteral("rfcomm0"));
        QVERIFY(item("ttyUSB0").TestRefreshCompleted);
        // The modems asked again: every test mark is cleared.
        QVERIFY(list.RefreshComportListAndUSBModemToList(false, false, false, true));
        QVERIFY(!item("ttyUSB0").TestRefreshCompleted && !item("ttyUSB1").TestRefreshCompleted);
    }

    // Every PC has ttyS0..ttyS31 whether or not a UART is there; only real ones are listed.
    // Virtual consoles are never ports. An ACM board is named by its product and by-id name.
    void builtInBoardsAndPhantoms()
    {
        FakePortTree tree;
        tree.addBuiltIn(QStringLiteral("ttyS0"), 4);
        for (int n = 1; n < 32; ++n)
            tree.addBuiltIn(QStringLiteral("ttyS%1").arg(n), 0);
        tree.addVirtual(QStringLiteral("tty0"));
        tree.addVirtual(QStringLiteral("console"));
        tree.addUsb({QStringLiteral("ttyACM0"), 0x2341, 0x0043, 0x0001, QStringLiteral("Arduino Uno"),
                     QStringLiteral("95735353"), QStringLiteral("cdc_acm"),
                     QStringLiteral("usb-Arduino__www.arduino.cc__0043_95735353-if00")});
        const QList<TAppPortItem> items = TAppPortList::Scan({}, tree.roots());
        QCOMPARE(kernelNames(items), (QStringList{"ttyACM0", "ttyS0"}));
        const TAppPortItem *s0 = byName(items, QStringLiteral("ttyS0"));
        QCOMPARE(s0->Caption, QStringLiteral("ttyS0 [serial port]"));
        QVERIFY(s0->RealComport);
        QCOMPARE(s0->ComportNev, QStringLiteral("ttyS0"));
        const TAppPortItem *acm = byName(items, QStringLiteral("ttyACM0"));
        QCOMPARE(acm->Caption, QStringLiteral("ttyACM0 [Arduino Uno]"));
        QVERIFY(!acm->RealComport && !acm->IsQorCompatible());
        QCOMPARE(acm->ComportNev,
                 tree.roots().DevRoot + QStringLiteral("/serial/by-id/usb-Arduino__www.arduino.cc__0043_95735353-if00"));
        QCOMPARE(acm->Identity, QStringLiteral("by-id:usb-Arduino__www.arduino.cc__0043_95735353-if00"));
        QCOMPARE(acm->Usb.SerialNumber, QStringLiteral("95735353"));
    }

    // Two QLM610-2 on ttyUSB5 and ttyUSB12: names compare as plain text, so ttyUSB12 comes
    // first and is the one a new network gets.
    void textOrderAndFirstModem()
    {
        FakePortTree tree;
        tree.addUsb({QStringLiteral("ttyUSB5"), 0x0403, 0x6001, 0x0600, QStringLiteral("QLM610-2"), {}, "ftdi_sio", {}});
        tree.addUsb({QStringLiteral("ttyUSB12"), 0x0403, 0x6001, 0x0600, QStringLiteral("QLM610-2"), {}, "ftdi_sio", {}});
        tree.addUsb({QStringLiteral("ttyUSB0"), 0x0403, 0x6001, 0x0600, QStringLiteral("FT232R USB UART"), {},
                     "ftdi_sio", {}});
        tree.addBuiltIn(QStringLiteral("ttyS0"), 4);
        tree.addRfcomm(QStringLiteral("rfcomm0"), QStringLiteral("00:1B:DC:0F:2A:01"), QStringLiteral("QLM610-BT A"));
        TAppPortList list;
        list.SetRoots(tree.roots());
        list.Refresh();
        QCOMPARE(kernelNames(list.Items()), (QStringList{"rfcomm0", "ttyS0", "ttyUSB0", "ttyUSB12", "ttyUSB5"}));
        QCOMPARE(list.GetFirstUnUsedQuormatModemItem()->KernelName, QStringLiteral("ttyUSB12"));
        QCOMPARE(list.GetFirstUnUsedModemItem()->KernelName, QStringLiteral("ttyUSB12"));
        QCOMPARE(list.GetFirstUnUsedModemItemBySubTypeID(2)->KernelName, QStringLiteral("ttyUSB12"));
        QCOMPARE(list.GetFirstUnUsedQuormatBTModemItem()->KernelName, QStringLiteral("rfcomm0"));
        // USB modems before the Bluetooth one, then the Bluetooth one.
        list.SetComportNameUsedState(QStringLiteral("ttyUSB12"), true, 0);
        list.SetComportNameUsedState(QStringLiteral("ttyUSB5"), true, 1);
        QCOMPARE(list.GetFirstUnUsedModemItem()->KernelName, QStringLiteral("rfcomm0"));
        // Without the preference, the first free port in list order.
        list.SetAutoSelectQuormatModem(false);
        QCOMPARE(list.GetFirstUnUsedModemItem()->KernelName, QStringLiteral("rfcomm0"));
        list.SetComportNameUsedState(QStringLiteral("rfcomm0"), true, 2);
        QCOMPARE(list.GetFirstUnUsedModemItem()->KernelName, QStringLiteral("ttyS0"));
        QCOMPARE(list.GetSubTypeIDByComportName(QStringLiteral("ttyS0")), -1);
        QCOMPARE(list.GetSubTypeIDByComportName(QStringLiteral("ttyUSB5")), 2);
        QCOMPARE(list.GetSubTypeIDByComportName(QStringLiteral("ttyUSB7")), -2);
    }

    // A port another program holds (its lock file names a live process) is marked and not
    // chosen, even as the preferred port; a stale lock or one of our own holds nothing.
    void lockedByAnotherProgram()
    {
        FakePortTree tree;
        for (const char *n : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB3"})
            tree.addUsb({QString::fromLatin1(n), 0x0403, 0x6001, 0x0600, QStringLiteral("QLM610-1"), {}, "ftdi_sio", {}});
        tree.lock(QStringLiteral("ttyUSB0"), qint64(getppid()));
        tree.lock(QStringLiteral("ttyUSB1"), 0x3ffffff0); // no such process
        tree.lock(QStringLiteral("ttyUSB2"), QCoreApplication::applicationPid());
        TAppPortList list;
        list.SetRoots(tree.roots());
        list.Refresh();
        QVERIFY(list.FoundItemByComportNev(QStringLiteral("ttyUSB0"))->OutUsed);
        QVERIFY(!list.FoundItemByComportNev(QStringLiteral("ttyUSB1"))->OutUsed);
        QVERIFY(!list.FoundItemByComportNev(QStringLiteral("ttyUSB2"))->OutUsed);
        QVERIFY(!list.FoundItemByComportNev(QStringLiteral("ttyUSB3"))->OutUsed);
        QCOMPARE(list.GetFirstUnUsedModemItem(QStringLiteral("ttyUSB0"))->ComportNev, QStringLiteral("ttyUSB1"));
    }

    // Trees that are not there or not what they should be give an empty list, not a crash.
    void brokenTrees()
    {
        FakePortTree tree;
        TPortScanRoots roots = tree.roots();
        roots.SysRoot = tree.path() + QStringLiteral("/nothing");
        QVERIFY(TAppPortList::Scan({}, roots).isEmpty());
        // A USB device whose identifiers are not numbers is no USB chip; the port stays.
        tree.addUsb({QStringLiteral("ttyUSB0"), 0x0403, 0x6001, 0x0600, QStringLiteral("QLM610-2"), {}, "ftdi_sio", {}});
        QFile vid(tree.path() + QStringLiteral("/sys/devices/pci0000:00/usb1/1-1/idVendor"));
        QVERIFY(vid.open(QIODevice::WriteOnly | QIODevice::Truncate));
        vid.write("zz\n");
        vid.close();
        const QList<TAppPortItem> items = TAppPortList::Scan({}, tree.roots());
        QCOMPARE(items.size(), 1);
        QVERIFY(!items.first().Usb.Present);
        QVERIFY(!items.first().IsQorCompatible());
    }
};

QTEST_GUILESS_MAIN(TestPortSources)
#include "tst_port_sources.moc"
