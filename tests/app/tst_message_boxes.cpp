// SPDX-License-Identifier: GPL-3.0-or-later
// Questions are asked without a nested event loop: the asking code returns at once, the
// network goes on while the box is open, and an answer that comes after the situation
// changed acts on the situation as it is then.
#include "app_rig.h"

#include "app/main_form.h"
#include "app/node_form.h"
#include "app/project_tree.h"
#include "network/hart_network.h"
#include "network/network_settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QtTest>

using namespace orvex;

namespace {

// Walks the application's top-level widgets and returns the first QMessageBox that is visible, or
// null when none is. A question opened without a nested event loop stays on screen as a top-level
// widget, which is how the tests get hold of it.
QMessageBox *openBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Clicks the standard button the way a user would. The box must carry that button, because
// QMessageBox::button returns null for a button it lacks.
void answer(QMessageBox *box, QMessageBox::StandardButton which) { box->button(which)->click(); }

} // namespace

class TestMessageBoxes : public QObject {
    Q_OBJECT
private slots:
    // Detection runs on a simulated loop and is asked to stop. The scan is then left to finish on
    // its own while the stop question is still open. The late Yes must then find the network idle
    // and leave it so: no timeout running, and Detect enabled again.
    void stopQuestionWhileDetectionEnds()
    {
        PrivateFolders folders;
        SimLoop sim;
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, sim.Path(), 3);
        TNodeListForm *form = main.CreateNetwork(s)->FNodeForm;
        main.show();
        QVERIFY(form->NodeDetectStart());
        form->NodeDetectStop(); // returns at once
        // A count of one right after NodeDetectStop shows that the call came back with the
        // question still pending.
        QCOMPARE(TMessageDlg::OpenBoxes(), 1);
        QMessageBox *box = openBox();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Are you sure the process terminated?"));
        // Detection runs on to its end behind the open question.
        QTRY_VERIFY_WITH_TIMEOUT(!form->ScanningForm(), 10000);
        // Both waits allow ten seconds, because the scan has to reach its own end on the simulated
        // loop before the answer is given.
        QTRY_VERIFY_WITH_TIMEOUT(form->Network()->GetSystemStatus() == sys_stat_IDLE, 10000);
        QCOMPARE(form->DeviceNum(), 1);
        // A late "Yes" cancels nothing and starts nothing.
        answer(box, QMessageBox::Yes);
        // The count is waited for rather than compared at once, so the box may close after the
        // click's effects have gone through the event loop.
        QTRY_COMPARE(TMessageDlg::OpenBoxes(), 0);
        QCOMPARE(form->Network()->GetSystemStatus(), sys_stat_IDLE);
        QVERIFY(!form->Network()->TimeOutTimerProgress());
        QVERIFY(form->Action(QStringLiteral("Detect"))->isEnabled());
    }

    // The question names node 00. Every network is then deleted, and a new network on another port
    // gets number 00 again. A Yes that went by the number alone would delete the new network. The
    // remaining node with the /dev/zero caption shows that the answer acted on the situation as it
    // is now.
    void deleteQuestionAfterTheNodeWentAway()
    {
        PrivateFolders folders;
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, QStringLiteral("/dev/null"));
        main.CreateNetwork(s);
        main.show();
        // Del Network asks about the active node, which is node 00, the only one.
        main.Action(QStringLiteral("Del Network"))->trigger();
        QMessageBox *box = openBox();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Are you sure you want to delete 00 Node?"));
        // DeleteAllNetworks is called directly without any question. This leaves the first box
        // open for a network that no longer exists.
        main.DeleteAllNetworks();
        TNodeNetworkSettingsHolder s2;
        FastSettings(s2, QStringLiteral("/dev/zero"));
        main.CreateNetwork(s2); // node 00 again, a different network
        // "Yes" was meant for the network that is gone, not for the new node 00.
        answer(box, QMessageBox::Yes);
        QCOMPARE(main.NodeNums(), 1);
        QCOMPARE(main.NodeLists().front()->FCaptionStr, QStringLiteral("/dev/zero"));
    }

    // This is the same situation reached through the project tree's delete command for node 0. The
    // replacement network must still be there after the Yes.
    void treeDeleteQuestionAfterTheNodeWentAway()
    {
        PrivateFolders folders;
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, QStringLiteral("/dev/null"));
        main.CreateNetwork(s);
        main.show();
        main.ProjectForm()->DeleteNodeCommand(0);
        QMessageBox *box = openBox();
        QVERIFY(box);
        main.DeleteAllNetworks();
        FastSettings(s, QStringLiteral("/dev/zero"));
        main.CreateNetwork(s);
        answer(box, QMessageBox::Yes);
        QCOMPARE(main.NodeNums(), 1);
    }

    // There is one row for each way of connecting a network, and each row is named after its
    // command.
    void missingPortIsSaidAlike_data()
    {
        QTest::addColumn<QString>("command");
        for (const char *c : {"Detect", "Polling", "Connect", "main window Connect"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    // The port path points into the private folder, where no file is ever created. Each command
    // must show exactly one box, and all of them must show the same port error text.
    void missingPortIsSaidAlike()
    {
        QFETCH(QString, command);
        PrivateFolders folders;
        BoxAnswers boxes;
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, folders.dir.path() + QStringLiteral("/ttyMISSING"));
        TNodeListForm *form = main.CreateNetwork(s)->FNodeForm;
        // The row named "main window Connect" triggers the main form's Connect action. The Detect
        // and Connect rows trigger the node form's action of that name.
        if (command == QLatin1String("Polling"))
            QVERIFY(!form->PollingON()); // its action waits for a measurement window
        else if (command == QLatin1String("main window Connect"))
            main.Action(QStringLiteral("Connect"))->trigger();
        else
            form->Action(command)->trigger();
        // The whole list is compared, not just the last text, so a second box following the first
        // would fail the test.
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Could not open port!\r\nCheck the settings and the port!")});
    }
};

QTEST_MAIN(TestMessageBoxes)
#include "tst_message_boxes.moc"
