// SPDX-License-Identifier: GPL-3.0-or-later
// Detection from the node window against the simulated loop: found, not found and not
// supported devices, the progress window, the list rows, the tag reading after it, and
// cancelling.
#include "app_rig.h"

#include "app/log_form.h"
#include "app/main_form.h"
#include "app/node_form.h"
#include "app/project_tree.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "transport/com_log.h"

#include <QAction>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace orvex;

// Each test builds its own private folders, box answerer, simulated loop and main window as
// locals. PrivateFolders comes first so the XDG paths are set before the main window reads them.
// Locals are destroyed in reverse order, so the window and its network go before the loop they
// talk to.
class TestDetect : public QObject {
    Q_OBJECT
private:
    // Reads the log model directly, so the messages are available whether the log view is open or
    // not.
    static QStringList logMessages(TLogForm *log)
    {
        QStringList list;
        for (const TLogLine &l : log->Model()->Lines())
            list.append(l.Message);
        return list;
    }

private slots:
    // Detects over addresses 0..4, with the ZR560 at 0 and the other maker's device at 3. Only the
    // ZR560 is listed. The device at 3 answers but is reported as not supported.
    void findsTheZr560AndReportsTheOtherMaker()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        SimLoop sim;
        // Set before detection, so the tag and message read that follows the detection returns
        // them.
        sim.zr560->tag = "TANK1";
        sim.zr560->message = "HELLO";
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, sim.Path(), 4);
        TOneNetworksNodeItem *node = main.CreateNetwork(s);
        QVERIFY(node);
        // The node log stays closed during the detection: it still keeps what happened.
        QVERIFY(!node->FNodeLogFormDockPanel->IsLogOn());
        TNodeListForm *form = node->FNodeForm;

        QStringList progress;
        // The scanning window opens and the actions switch as soon as the start returns, before
        // any answer arrives.
        QVERIFY(form->NodeDetectStart());
        QVERIFY(form->ScanningForm());
        QVERIFY(form->ScanningForm()->windowTitle().startsWith(QStringLiteral("Scanning network... (Node 00[")));
        QVERIFY(!form->Action(QStringLiteral("Detect"))->isEnabled());
        QVERIFY(form->Action(QStringLiteral("Stop detect"))->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!form->ScanningForm(), 10000);
        // The tag and message reading follows on its own.
        QTRY_VERIFY_WITH_TIMEOUT(form->Network()->GetSystemStatus() == sys_stat_IDLE
                                     && form->CellText(0, TNodeListForm::colTag) == QLatin1String("TANK1"),
                                 10000);

        // The ZR560 is the only row, even though two devices answered.
        QCOMPARE(form->DeviceNum(), 1);
        QCOMPARE(form->CellText(0, TNodeListForm::colNo), QStringLiteral("1"));
        QCOMPARE(form->CellText(0, TNodeListForm::colAddress), QStringLiteral("0"));
        QCOMPARE(form->CellText(0, TNodeListForm::colDeviceID), QStringLiteral("00A1B2"));
        QCOMPARE(form->CellText(0, TNodeListForm::colTypeID), QStringLiteral("236"));
        QCOMPARE(form->CellText(0, TNodeListForm::colMessage), QStringLiteral("HELLO"));
        QCOMPARE(form->RowState(0), int(TNodeListForm::rsValid));
        QVERIFY(!form->CellText(0, TNodeListForm::colTimeStamp).isEmpty());

        const QStringList lines = logMessages(node->FNodeLogFormDockPanel);
        QVERIFY(lines.contains(QStringLiteral("Detection process started... (Advanced detection mode...)")));
        QVERIFY(lines.contains(QStringLiteral("Detection process is complete, the number of devices found: 1")));
        // The status bar sums the detection up; the device that is not listed is named in the
        // node log, which shows it when opened.
        QCOMPARE(form->StatusMessage(),
                 QStringLiteral("Detection complete: 2 device(s) answered, 1 listed, 1 not supported"));
        // Opening the log shows every line recorded while it was closed: the view has as many rows
        // as the model has lines.
        node->FNodeLogFormDockPanel->SetLogOn(true);
        QTreeWidget *logList = node->FNodeLogFormDockPanel->CommunicationList();
        QCOMPARE(logList->topLevelItemCount(), int(node->FNodeLogFormDockPanel->Model()->Lines().size()));
        bool notSupportedShown = false;
        for (int i = 0; i < logList->topLevelItemCount(); ++i)
            notSupportedShown = notSupportedShown
                || logList->topLevelItem(i)->text(2).endsWith(QStringLiteral(")..., but not supported!"));
        QVERIFY(notSupportedShown);
        // The project tree names the device with the tag read after the detection.
        QCOMPARE(main.ProjectForm()->DeviceNames(0),
                 QStringList{QStringLiteral("0: ") + form->CellText(0, TNodeListForm::colFactory)
                             + QStringLiteral(" 00A1B2 - TANK1")});
        // The columns fit what they hold; a column made narrow gives its cells' text as a hint.
        // (The last refit follows the tag read; wait for it.)
        for (int c = 0; c < TNodeListForm::ColumnCount; ++c)
            QTRY_VERIFY2_WITH_TIMEOUT(form->CellToolTip(0, c).isEmpty(), qPrintable(QString::number(c)), 10000);
        // At 20 pixels the message no longer fits, so the cell's tooltip gives its full text.
        form->DeviceList()->setColumnWidth(TNodeListForm::colMessage, 20);
        QCOMPARE(form->CellToolTip(0, TNodeListForm::colMessage), QStringLiteral("HELLO"));
        // With no retries, each of the five addresses 0..4 gets at least one command 0.
        QVERIFY(sim.Requests(0) >= 5); // every address of the range was asked
        QVERIFY(form->Action(QStringLiteral("Detect"))->isEnabled());
    }

    // Adds a second ZR560 at address 2 with its own state and device ID. Deleting the first row
    // leaves the second one, renumbered 1 but still at address 2.
    void deleteDeviceRemovesItsRow()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        SimLoop sim;
        auto second = std::make_shared<SimState>();
        second->tag = "TANK2";
        AddWindowCommands(sim.bus.AddDevice(hartsim::SimDevice::Zr560(2, 0x0222)), second);
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, sim.Path(), 4);
        TOneNetworksNodeItem *node = main.CreateNetwork(s);
        QVERIFY(node);
        node->FNodeLogFormDockPanel->SetLogOn(true);
        TNodeListForm *form = node->FNodeForm;
        QVERIFY(form->NodeDetectStart());
        // Row 1 showing TANK2 means the tags of both rows have been read.
        QTRY_VERIFY_WITH_TIMEOUT(!form->ScanningForm() && form->Network()->GetSystemStatus() == sys_stat_IDLE
                                     && form->CellText(1, TNodeListForm::colTag) == QLatin1String("TANK2"),
                                 10000);
        QCOMPARE(form->DeviceNum(), 2);
        QCOMPARE(main.ProjectForm()->DeviceNames(0).size(), 2);

        QAction *del = form->Action(QStringLiteral("Delete device"));
        QVERIFY(del);
        // A row has to be current for the delete action to be enabled.
        form->DeviceList()->setCurrentItem(form->DeviceList()->topLevelItem(0));
        QVERIFY(del->isEnabled());
        del->trigger();

        QCOMPARE(form->DeviceNum(), 1);
        QCOMPARE(form->Network()->GetDeviceCount(), 1);
        QCOMPARE(form->CellText(0, TNodeListForm::colNo), QStringLiteral("1"));
        QCOMPARE(form->CellText(0, TNodeListForm::colAddress), QStringLiteral("2"));
        QCOMPARE(form->CellText(0, TNodeListForm::colTag), QStringLiteral("TANK2"));
        QCOMPARE(main.ProjectForm()->DeviceNames(0).size(), 1);
        QVERIFY(logMessages(node->FNodeLogFormDockPanel).contains(QStringLiteral("Device [97.EC.00A1B2] removed from the list.")));
        // No message box is shown: the device is deleted without a question.
        QVERIFY(boxes.texts.isEmpty());
    }

    // Wraps the network's progress callback. The form's own handler runs first, so the text
    // recorded is the one the window shows after that event.
    void progressTexts()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        SimLoop sim;
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, sim.Path(), 3);
        TNodeListForm *form = main.CreateNetwork(s)->FNodeForm;
        QVERIFY(form->NodeDetectStart());
        QVERIFY(form->ScanningForm());
        // The window's text after each progress event of the network.
        QStringList events;
        // The form's handler is kept and called from the wrapper, so the scanning window still
        // updates.
        auto previous = form->Network()->OnDeviceSearchingProgress;
        form->Network()->OnDeviceSearchingProgress = [&](THARTNetwork *n, uint8_t pos, uint8_t all, TFoundTypes f) {
            previous(n, pos, all, f);
            events.append(form->ScanningForm() ? form->ScanningForm()->Text() : QString());
        };
        QTRY_VERIFY_WITH_TIMEOUT(!form->ScanningForm(), 10000);
        QVERIFY(events.contains(QStringLiteral("Detecting...  Short address: 0, Device found")));
        QVERIFY(events.contains(QStringLiteral("Detecting...  Short address: 1, Device Not found")));
        QVERIFY(events.contains(QStringLiteral("Detecting...  Short address: 3, Device found, not supported")));
        QCOMPARE(form->DeviceNum(), 1);
    }

    // End address 40 makes detection long enough to cancel. The stop button with "No" keeps it
    // going; the stop action with "Yes" ends it. Fewer than 41 command 0 requests shows that not
    // every address 0..40 was asked.
    void cancelAsksAndStops()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        SimLoop sim;
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, sim.Path(), 40);
        TOneNetworksNodeItem *node = main.CreateNetwork(s);
        node->FNodeLogFormDockPanel->SetLogOn(true);
        TNodeListForm *form = node->FNodeForm;
        QVERIFY(form->NodeDetectStart());

        // "No" keeps detecting.
        boxes.queue = {TMessageDlg::No};
        form->ScanningForm()->StopButton()->click();
        QCOMPARE(boxes.lastText(), QStringLiteral("Are you sure the process terminated?"));
        QVERIFY(form->Network()->DetectingIsProgress());
        // "Yes" stops it.
        boxes.queue = {TMessageDlg::Yes};
        form->Action(QStringLiteral("Stop detect"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!form->ScanningForm(), 10000);
        const QStringList lines = logMessages(node->FNodeLogFormDockPanel);
        bool aborted = false;
        for (const QString &l : lines)
            aborted = aborted || l.startsWith(QStringLiteral("Detection aborted by the User, the number of devices found: "));
        QVERIFY(aborted);
        QVERIFY(sim.Requests(0) < 41);
        // The device found before the stop has its tag read first.
        QVERIFY(Settled(form));
        QTRY_VERIFY_WITH_TIMEOUT(form->Action(QStringLiteral("Detect"))->isEnabled(), 10000);
    }

    // A port path inside the temporary folder that does not exist, so opening fails without any
    // simulated loop. Detection is refused, a box explains why, and Connect stays available.
    void portThatCannotOpen()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, folders.dir.path() + QStringLiteral("/no-such-tty"));
        TNodeListForm *form = main.CreateNetwork(s)->FNodeForm;
        QVERIFY(!form->NodeDetectStart());
        QCOMPARE(boxes.lastText(), QStringLiteral("Could not open port!\r\nCheck the settings and the port!"));
        QVERIFY(!form->ScanningForm());
        QVERIFY(!form->TryConnectToCommunicationPort());
        QVERIFY(form->Action(QStringLiteral("Connect"))->isEnabled());
    }

    // Deletes a network in the middle of detection, once at least two addresses have been asked.
    // It then deletes one while polling, once command 3 requests have reached the loop.
    void deleteWhileBusy()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        SimLoop sim;
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, sim.Path(), 3);
        // During detection.
        TNodeListForm *form = main.CreateNetwork(s)->FNodeForm;
        QVERIFY(form->NodeDetectStart());
        QTRY_VERIFY_WITH_TIMEOUT(sim.Requests(0) >= 2, 5000);
        QVERIFY(main.DeleteNetwork(0));
        // During polling, with the measurement window open.
        form = main.CreateNetwork(s)->FNodeForm;
        QVERIFY(form->NodeDetectStart());
        QTRY_VERIFY_WITH_TIMEOUT(!form->ScanningForm() && form->DeviceNum() == 1
                                     && form->Network()->GetSystemStatus() == sys_stat_IDLE,
                                 10000);
        // Polling starts only after the row is checked; command 3 requests on the loop show that
        // polling is running.
        form->SetRowChecked(0, true);
        QVERIFY(form->PollingON());
        QTRY_VERIFY_WITH_TIMEOUT(sim.Requests(3) > 0, 5000);
        QVERIFY(main.DeleteNetwork(0));
        QCOMPARE(main.NodeNums(), 0);
        // Events still on their way find nothing to act on.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Objects passed to deleteLater are deleted here, because plain processEvents outside an
        // event loop does not deliver deferred deletes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Two loops on separate pseudo-terminals, each with end address 1. One action of the main
    // window starts detection on both nodes, and both are detecting right after it returns.
    void detectAllStartsEveryNode()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        SimLoop sim1;
        SimLoop sim2;
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s1, s2;
        FastSettings(s1, sim1.Path(), 1);
        FastSettings(s2, sim2.Path(), 1);
        TNodeListForm *f1 = main.CreateNetwork(s1)->FNodeForm;
        TNodeListForm *f2 = main.CreateNetwork(s2)->FNodeForm;
        main.Action(QStringLiteral("Detect start all node"))->trigger();
        QVERIFY(f1->Network()->DetectingIsProgress());
        QVERIFY(f2->Network()->DetectingIsProgress());
        QTRY_VERIFY_WITH_TIMEOUT(f1->DeviceNum() == 1 && f2->DeviceNum() == 1, 10000);
    }
};

QTEST_MAIN(TestDetect)
#include "tst_detect.moc"
