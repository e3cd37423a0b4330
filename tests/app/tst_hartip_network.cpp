// SPDX-License-Identifier: GPL-3.0-or-later
// A network on a HART-IP gateway in the program: added through "Add Network", named
// host:port in its window and the project tree, detected and polled against the hartsim
// program serving its loop over HART-IP; a node switched between a serial port and a
// gateway gets the line that fits; the settings file keeps the address.
#include "app_rig.h"

#include "app/add_network_form.h"
#include "app/device_windows.h"
#include "app/main_form.h"
#include "app/meas_window.h"
#include "app/node_form.h"
#include "app/project_tree.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "support/hartsim_process.h"
#include "transport/com_engine.h"
#include "transport/hartip_link.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <QtTest>

using namespace orvex;

namespace {

quint16 portOf(const QString &url) { return quint16(url.section(QLatin1Char(':'), -1).section(QLatin1Char('?'), 0, 0).toUInt()); }

// The program under test, built fresh in each test. The main form is declared last, so it is
// destroyed first, while the folders, scripted box answers and temporary directory it may use
// still exist.
struct Program {
    PrivateFolders folders;
    BoxAnswers boxes;
    QTemporaryDir portDir;
    std::unique_ptr<TOrvex2_MainForm> main;
    // A serial port the program lists (a plain file stands in for it).
    QString SerialPort() const { return portDir.path() + QStringLiteral("/ttyFAKE0"); }
    Program()
    {
        // The file is created before the form exists, so the first port refresh finds it; whether
        // the open succeeds is not checked.
        QFile f(SerialPort());
        f.open(QIODevice::WriteOnly);
        TAppOptions options;
        options.Ports.append({SerialPort(), true});
        main = std::make_unique<TOrvex2_MainForm>(options, folders.config() + QStringLiteral("/t.ini"));
        // The interval is set before an explicit refresh, so the file's port is listed at once
        // instead of after a timer.
        main->SetPortRefreshInterval(0);
        main->RefreshPortsNow();
    }
};

} // namespace

class TestHartIpNetwork : public QObject {
    Q_OBJECT
private slots:
    void addedThroughTheDialogDetectedAndPolled()
    {
        // One zr560 at polling address 0, served over HART-IP on port 0; the port in use is read
        // back from sim.port, which must be a hart-ip URL.
        testsupport::FastHartsim sim({"--device", "zr560@0", "--hart-ip", "0"});
        QVERIFY2(sim.port.startsWith(QLatin1String("hart-ip://")), qPrintable(sim.port));
        const quint16 port = portOf(sim.port);
        Program p;
        TOrvex2_MainForm &main = *p.main;
        main.Action(QStringLiteral("Add Network"))->trigger();
        TAddNetworkForm *dlg = main.AddNetworkDialog();
        QVERIFY(dlg);
        // The box starts unchecked, so the checks below show that turning it on makes the dialog
        // pick the gateway.
        QVERIFY(!dlg->HartIpBox()->isChecked());
        dlg->HartIpBox()->setChecked(true);
        dlg->HartIpHostEdit()->setText(QStringLiteral("127.0.0.1"));
        dlg->HartIpPortBox()->setValue(port);
        // Detection covers addresses 0 to 1, which includes the simulated device at 0.
        dlg->SpecialDetectBox()->setChecked(true);
        dlg->StartAddressBox()->setValue(0);
        dlg->EndAddressBox()->setValue(1);
        dlg->CycleTimeBox()->setValue(1000);
        // With no protocol chosen, the URL has no "?udp" suffix, unlike the UDP case in
        // dialogShowsTheAddressAgain.
        QCOMPARE(dlg->SelectedPort(), QStringLiteral("hart-ip://127.0.0.1:%1").arg(port));
        dlg->accept();
        // Any box text here means accept warned or refused; the texts are joined into the failure
        // message.
        QVERIFY2(p.boxes.texts.isEmpty(), qPrintable(p.boxes.texts.join('\n')));
        QCOMPARE(main.NodeNums(), 1);
        TOneNetworksNodeItem *node = main.NodeLists().front().get();
        TNodeListForm *form = node->FNodeForm;
        // The title names the gateway as host:port, without the scheme.
        QCOMPARE(form->windowTitle(), QStringLiteral("Node 00[127.0.0.1:%1] - Device list...").arg(port));
        QCOMPARE(main.ProjectForm()->NodeCount(), 1);
        THartLink *engine = form->Network()->ComEngine();
        // A gateway link carries frames and is a THartIpLink; the serial node in
        // nodeSwitchedBetweenSerialAndGateway does not carry frames.
        QVERIFY(engine->CarriesFrames());
        QVERIFY(dynamic_cast<THartIpLink *>(engine));

        QVERIFY(form->NodeDetectStart());
        // The tag is read after the device joins the list, so the wait also needs the tag cell
        // filled and the network idle, not just the scan to end.
        QVERIFY(QTest::qWaitFor([&] { return !form->ScanningForm() && form->DeviceNum() > 0
                                             && form->Network()->GetSystemStatus() == sys_stat_IDLE
                                             && !form->CellText(0, TNodeListForm::colTag).isEmpty(); },
                                60000));
        QCOMPARE(form->CellText(0, TNodeListForm::colTag), QStringLiteral("LT-101"));
        // Checking the row opens the device's measurement window and starts polling, which the
        // next three checks confirm.
        form->SetRowChecked(0, true);
        auto *meas = dynamic_cast<THARTQorZR560MeasWForm *>(form->Windows(0)->MeasWindow());
        QVERIFY(meas);
        QVERIFY(form->PollingON());
        // A primary value ending in " m" shows that a polled answer with its unit has reached the
        // window.
        QTRY_VERIFY_WITH_TIMEOUT(meas->FieldText(QStringLiteral("Primary value:")).endsWith(QLatin1String(" m")), 30000);
        // Triggering Polling again stops it; the wait lets the polling run end before the program
        // is torn down.
        form->Action(QStringLiteral("Polling"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Network()->PollingStateIsProgress(), 30000);
    }

    // The devices behind a gateway that is itself a device get their rows, named by their
    // long address in the node window and the project tree, and answer through the gateway.
    void gatewaysDevicesListed()
    {
        // The device gets id 0x000111, and --gateway makes the simulator a gateway device itself;
        // the expected long address ends in that id.
        testsupport::FastHartsim sim({"--device", "zr560@0:id=0x000111", "--hart-ip", "0", "--gateway"});
        QVERIFY2(sim.port.startsWith(QLatin1String("hart-ip://")), qPrintable(sim.port));
        Program p;
        TNodeNetworkSettingsHolder s;
        // The network is built from settings directly, without the Add Network dialog.
        FastSettings(s, sim.port);
        TOneNetworksNodeItem *node = p.main->CreateNetwork(s);
        QVERIFY(node && node->FNodeForm);
        TNodeListForm *form = node->FNodeForm;
        QVERIFY(form->NodeDetectStart());
        QVERIFY(QTest::qWaitFor([&] { return !form->ScanningForm() && form->DeviceNum() > 0
                                             && form->Network()->GetSystemStatus() == sys_stat_IDLE
                                             && !form->CellText(0, TNodeListForm::colTag).isEmpty(); },
                                60000));
        // Exactly one row, and row 0 is a device reached through the gateway.
        QCOMPARE(form->DeviceNum(), 1);
        QVERIFY(form->Network()->DeviceBehindGateway(0));
        QCOMPARE(form->CellText(0, TNodeListForm::colAddress), QStringLiteral("97EC000111"));
        QCOMPARE(form->CellText(0, TNodeListForm::colTag), QStringLiteral("LT-101"));
        // The address cell of a device behind a gateway cannot be edited.
        QVERIFY(!form->BeginEdit(0, TNodeListForm::colAddress));
        // value(0) gives an empty string when the tree lists no device, so the check fails
        // cleanly; the joined names explain the failure.
        QVERIFY2(p.main->ProjectForm()->DeviceNames(node->FNodeID).value(0).startsWith(QLatin1String("97EC000111: ")),
                 qPrintable(p.main->ProjectForm()->DeviceNames(node->FNodeID).join('|')));
    }

    void badGatewayAddressRefused()
    {
        Program p;
        p.main->Action(QStringLiteral("Add Network"))->trigger();
        TAddNetworkForm *dlg = p.main->AddNetworkDialog();
        dlg->HartIpBox()->setChecked(true);
        // A host of only spaces must be refused.
        dlg->HartIpHostEdit()->setText(QStringLiteral("  "));
        dlg->accept();
        // The refused dialog stays open and shows its message; reject then closes it, and no
        // network is created.
        QVERIFY(dlg->isVisible());
        QVERIFY2(p.boxes.lastText().contains(QLatin1String("HART-IP gateway address is not valid")),
                 qPrintable(p.boxes.lastText()));
        dlg->reject();
        QCOMPARE(p.main->NodeNums(), 0);
    }

    // The dialog shows a network's HART-IP address again for editing, UDP included.
    void dialogShowsTheAddressAgain()
    {
        Program p;
        TNodeNetworkSettingsHolder s;
        s.SetSelectedComPort(QStringLiteral("hart-ip://gw.plant:20004?udp"));
        // The dialog is built straight from the settings, with null parents and an empty string.
        TAddNetworkForm dlg(nullptr, nullptr, s, QString());
        QVERIFY(dlg.HartIpBox()->isChecked());
        QCOMPARE(dlg.HartIpHostEdit()->text(), QStringLiteral("gw.plant"));
        QCOMPARE(dlg.HartIpPortBox()->value(), 20004);
        // The URL's "?udp" shows as the UDP protocol, and both SelectedPort and Settings rebuild
        // the same URL.
        QCOMPARE(dlg.HartIpProtocolBox()->currentText(), QStringLiteral("UDP"));
        QCOMPARE(dlg.SelectedPort(), QStringLiteral("hart-ip://gw.plant:20004?udp"));
        QCOMPARE(dlg.Settings().SelectedComPort(), QStringLiteral("hart-ip://gw.plant:20004?udp"));
    }

    void nodeSwitchedBetweenSerialAndGateway()
    {
        Program p;
        TNodeNetworkSettingsHolder s;
        FastSettings(s, p.SerialPort());
        TOneNetworksNodeItem *node = p.main->CreateNetwork(s);
        QVERIFY(node && node->FNodeForm);
        TNodeListForm *form = node->FNodeForm;
        // A lambda rather than a stored pointer, because changing the port replaces the engine
        // with an object of another type.
        auto link = [&] { return form->Network()->ComEngine(); };
        QVERIFY(!link()->CarriesFrames());

        auto change = [&](const QString &port) {
            form->Action(QStringLiteral("Node Settings"))->trigger();
            TAddNetworkForm *dlg = p.main->AddNetworkDialog();
            QVERIFY(dlg);
            dlg->SelectPort(port);
            // The dialog reopens showing the gateway with its box checked (as in
            // dialogShowsTheAddressAgain), so a serial port also needs the box cleared.
            if (!port.startsWith(QLatin1String("hart-ip")))
                dlg->HartIpBox()->setChecked(false);
            dlg->accept();
        };
        change(QStringLiteral("hart-ip://127.0.0.1:5094"));
        // The network talks to a HART-IP link now: no link-grant pause before a request.
        QVERIFY(dynamic_cast<THartIpLink *>(link()));
        QCOMPARE(link()->Port(), QStringLiteral("hart-ip://127.0.0.1:5094"));
        // The reference dynamic_cast throws std::bad_cast if the link is not a TComEngine; a
        // HART-IP link waits no link-grant time.
        QCOMPARE(dynamic_cast<TComEngine &>(*link()).LinkGrantTime(), 0u);
        QCOMPARE(form->windowTitle(), QStringLiteral("Node 00[127.0.0.1:5094] - Device list..."));
        QCOMPARE(p.main->ProjectForm()->NodeItem(0)->text(0), QStringLiteral("Node 00[127.0.0.1:5094] - Device list..."));
        // Back on serial, the line no longer carries frames, is not a HART-IP link, and has a
        // link-grant pause again.
        change(p.SerialPort());
        QVERIFY(!link()->CarriesFrames());
        QVERIFY(!dynamic_cast<THartIpLink *>(link()));
        QVERIFY(dynamic_cast<TComEngine &>(*link()).LinkGrantTime() > 0);
    }

    void settingsFileKeepsTheAddress()
    {
        PrivateFolders folders;
        const QString file = folders.config() + QStringLiteral("/n.ini");
        TNodeNetworkSettingsHolder s;
        // A bracketed IPv6 host plus "?udp" exercises the colon and suffix handling in the stored
        // string.
        s.SetSelectedComPort(QStringLiteral("hart-ip://[fe80::1]:5094?udp"));
        {
            // The inner block destroys this QSettings, which writes it to the file before the
            // second one reads.
            QSettings ini(file, QSettings::IniFormat);
            s.WriteTo(ini);
        }
        QSettings ini(file, QSettings::IniFormat);
        TNodeNetworkSettingsHolder back;
        back.ReadFrom(ini);
        QCOMPARE(back.SelectedComPort(), s.SelectedComPort());
    }
};

// QTEST_MAIN creates the application and runs each private slot in turn.
QTEST_MAIN(TestHartIpNetwork)
#include "tst_hartip_network.moc"
