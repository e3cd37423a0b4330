// SPDX-License-Identifier: GPL-3.0-or-later
// The modem error state: the simulated loop hangs up while the node polls; the node window
// stops, tells the user, hides its measurement windows and keeps only the port commands.
#include "app_rig.h"

#include "app/device_windows.h"
#include "app/log_form.h"
#include "devices/device_slots.h"
#include "app/main_form.h"
#include "app/meas_window.h"
#include "app/node_form.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"

#include <QAction>
#include <QTreeWidget>
#include <QtTest>

using namespace orvex;

class TestModemError : public QObject {
    Q_OBJECT
private slots:
    void hangUpWhilePolling()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        auto sim = std::make_unique<SimLoop>();
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, sim->Path(), 1);
        TNodeListForm *form = main.CreateNetwork(s)->FNodeForm;
        QVERIFY(form->NodeDetectStart());
        QTRY_VERIFY_WITH_TIMEOUT(!form->ScanningForm() && form->DeviceNum() == 1
                                     && form->Network()->GetSystemStatus() == sys_stat_IDLE,
                                 10000);
        form->SetRowChecked(0, true);
        QVERIFY(form->PollingON());
        QTRY_VERIFY_WITH_TIMEOUT(sim->Requests(3) > 0, 5000);

        sim->HangUp();
        const QString message = QStringLiteral("The communication port disappeared or no longer exists!\r\nCheck the "
                                               "Modem and / or the communication port!");
        QTRY_VERIFY_WITH_TIMEOUT(boxes.saw(message), 5000);
        QVERIFY(form->ModemError());
        QVERIFY(!form->Network()->PollingStateIsProgress());
        QVERIFY(!form->Network()->ComEngine()->Connected());
        QVERIFY(!form->RowChecked(0));
        QVERIFY(!form->Slot(0)->MeasWindowIsOpen());
        QVERIFY(!form->DeviceList()->isEnabled());
        for (const char *off : {"Detect", "Polling", "Show Device Status Window", "Measuring window On"})
            QVERIFY2(!form->Action(QString::fromLatin1(off))->isEnabled(), off);
        QVERIFY(form->Action(QStringLiteral("Node Settings"))->isEnabled());
        QVERIFY(form->Action(QStringLiteral("Connect"))->isEnabled());
        QVERIFY(form->Action(QStringLiteral("Disconnect"))->isEnabled());
        // One message only, however many faults follow.
        QVERIFY(Settled(form));
        QCOMPARE(boxes.texts.count(message), 1);
        QVERIFY(!form->NodeDetectStart());
    }

    void portListRemovalAndReturn_data()
    {
        QTest::addColumn<bool>("sameDevice");
        QTest::newRow("the same device returns") << true;
        QTest::newRow("another device under the name") << false;
    }

    // The port (a link, as a simulator's) goes away: the node stops. It comes back leading to
    // the same device: the node works again; to another device: the node stays off and the
    // system log says why.
    void portListRemovalAndReturn()
    {
        QFETCH(bool, sameDevice);
        PrivateFolders folders;
        BoxAnswers boxes;
        QTemporaryDir dir;
        const QString device = dir.path() + QStringLiteral("/ttyFAKE"), other = dir.path() + QStringLiteral("/ttyOTHER");
        const QString port = dir.path() + QStringLiteral("/loop");
        for (const QString &path : {device, other}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(device, port));
        TAppOptions options;
        options.Ports.append({port, false});
        TOrvex2_MainForm main(options, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        main.RefreshPortsNow();
        main.SystemLog()->SetLogOn(true);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, port, 1);
        TNodeListForm *form = main.CreateNetwork(s)->FNodeForm;
        QVERIFY(!form->ModemError());
        // A plain file is no serial port: connecting fails, and the status bar says why.
        QVERIFY(!form->TryConnectToCommunicationPort());
        const QString failure = form->StatusMessage();
        QVERIFY(!failure.isEmpty());
        QVERIFY(QFile::remove(port));
        main.RefreshPortsNow();
        QVERIFY(form->ModemError());
        QVERIFY(boxes.lastText().startsWith(QStringLiteral("The communication port disappeared")));
        QVERIFY(QFile::link(sameDevice ? device : other, port));
        main.RefreshPortsNow();
        QCOMPARE(form->ModemError(), !sameDevice);
        QCOMPARE(form->Action(QStringLiteral("Detect"))->isEnabled(), sameDevice);
        bool told = false;
        for (const TLogLine &l : main.SystemLog()->Model()->Lines())
            told = told || l.Message.contains(QLatin1String("is back as another device"));
        QCOMPARE(told, !sameDevice);
        QVERIFY(main.Ports().IsUsed(port)); // never offered to another network meanwhile
        if (sameDevice) {
            // The port is back: what was said about it failing is not left standing.
            QVERIFY(form->StatusMessage().isEmpty());
            QVERIFY(!form->StatusStateAlarm());
        }
    }
};

QTEST_MAIN(TestModemError)
#include "tst_modem_error.moc"
