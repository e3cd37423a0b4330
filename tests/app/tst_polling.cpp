// SPDX-License-Identifier: GPL-3.0-or-later
// Polling with a measurement window against the simulated loop: live values, the ZR560
// level status line with its yellow field, the polling lamp, and the device status window
// following the simulator's status bits.
#include "app_rig.h"

#include "app/main_form.h"
#include "app/meas_window.h"
#include "app/node_form.h"
#include "app/project_tree.h"
#include "app/device_windows.h"
#include "app/status_window.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "sim/sim_fault.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QLabel>
#include <QtTest>

using namespace orvex;

namespace {

struct Polled {
    PrivateFolders folders;
    BoxAnswers boxes;
    SimLoop sim;
    std::unique_ptr<TOrvex2_MainForm> main;
    TNodeListForm *form = nullptr;

    Polled()
    {
        main = std::make_unique<TOrvex2_MainForm>(TAppOptions{}, folders.config() + QStringLiteral("/t.ini"));
        main->SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, sim.Path(), 3);
        form = main->CreateNetwork(s)->FNodeForm;
    }
    bool detect()
    {
        return form->NodeDetectStart()
            && QTest::qWaitFor([this] { return !form->ScanningForm() && form->DeviceNum() > 0
                                               && form->Network()->GetSystemStatus() == sys_stat_IDLE
                                               && sim.Requests(13) > 0; },
                               10000);
    }
    THARTQorZR560MeasWForm *window() const
    {
        TAppDeviceWindows *slot = form->Windows(0);
        return slot ? dynamic_cast<THARTQorZR560MeasWForm *>(slot->MeasWindow()) : nullptr;
    }
};

} // namespace

class TestPolling : public QObject {
    Q_OBJECT
private slots:

    // --poll: a network on the port at the default settings, detected, its devices polled
    // with their measurement windows.
    void watchedPortIsPolled()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        SimLoop sim;
        TOrvex2_MainForm main(TAppOptions{}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        FastSettings(main.DefaultNetworkSettings(), QString(), 1);
        QVERIFY(main.WatchPort(sim.Path()));
        QCOMPARE(main.NodeLists().size(), size_t(1));
        TNodeListForm *form = main.NodeLists().front()->FNodeForm;
        QCOMPARE(form->ComNev(), sim.Path());
        QTRY_VERIFY_WITH_TIMEOUT(form->Network()->PollingStateIsProgress(), 10000);
        QVERIFY(form->RowChecked(0));
        QTRY_VERIFY_WITH_TIMEOUT(sim.Requests(3) > 0, 5000);
        form->PollingOFF();
    }
    void liveValuesAndLevelStatus()
    {
        Polled p;
        p.sim.zr560->tag = "SILO3";
        p.sim.zr560->pv = 1.234f;
        p.sim.zr560->current = 12.5f;
        p.sim.zr560->sv = 20.0f;
        p.sim.zr560->status[6] = 0x05; // tank full and level lost
        QVERIFY(p.detect());
        QVERIFY(!p.form->Action(QStringLiteral("Polling"))->isEnabled());
        p.form->SetRowChecked(0, true);
        THARTQorZR560MeasWForm *w = p.window();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Node [00] - [97.EC.00A1B2] SILO3"));
        QVERIFY(p.form->Action(QStringLiteral("Polling"))->isEnabled());
        QVERIFY(p.main->ProjectForm()->DeviceChecked(0, 0));

        QVERIFY(p.form->PollingON());
        QVERIFY(p.form->Action(QStringLiteral("Polling"))->isChecked());
        QVERIFY(!p.form->Action(QStringLiteral("Detect"))->isEnabled());
        QVERIFY(!p.form->Action(QStringLiteral("Node Settings"))->isEnabled());
        // The commands of a pass come one link-grant time (RT2) apart: each field when its
        // command has been answered.
        QTRY_COMPARE_WITH_TIMEOUT(w->FieldText(QStringLiteral("Primary value:")), QStringLiteral("1.234 m"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(w->FieldText(QStringLiteral("Current:")), QStringLiteral("12.50 mA"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(w->FieldText(QStringLiteral("Secondary value:")), QStringLiteral("20.000 m"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(w->StatusLineText(), QStringLiteral("Level Lost, Tank Full"), 5000);
        QVERIFY(w->PrimaryValueHighlighted());
        QCOMPARE(w->Field(QStringLiteral("Primary value:"))->toolTip(), QStringLiteral("Level Lost, Tank Full"));
        QCOMPARE(w->Field(QStringLiteral("Primary value:"))->palette().color(QPalette::Base), QColor(Qt::yellow));
        QVERIFY(p.form->ProgressText().startsWith(QStringLiteral("Polling progress...  97.EC.00A1B2")));

        // The level comes back: the field turns normal.
        p.sim.zr560->status[6] = 0x02;
        QTRY_COMPARE_WITH_TIMEOUT(w->StatusLineText(), QStringLiteral("Tank Empty"), 5000);
        QVERIFY(!w->PrimaryValueHighlighted());
        p.sim.zr560->pv = 2.5f;
        QTRY_COMPARE_WITH_TIMEOUT(w->FieldText(QStringLiteral("Primary value:")), QStringLiteral("2.500 m"), 5000);

        // Disconnect is refused while polling runs.
        QVERIFY(!p.form->DisconnectFromCommunicationPort());
        QCOMPARE(p.boxes.lastText(), QStringLiteral("You can not disconnect because the polling is progressing now!"));

        // Stop.
        p.form->Action(QStringLiteral("Polling"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!p.form->Network()->PollingStateIsProgress(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(p.form->Action(QStringLiteral("Detect"))->isEnabled(), 5000);
        QVERIFY(!p.form->Action(QStringLiteral("Polling"))->isChecked());
        QVERIFY(!w->PollingLampColor().isValid());
        // The progress of a poll that ended is not left standing.
        QTRY_VERIFY_WITH_TIMEOUT(p.form->ProgressText().isEmpty(), 5000);
        QVERIFY(!p.form->StatusMessage().startsWith(QStringLiteral("Polling progress...")));
    }

    void silentDeviceLooksDeadAndComesBack()
    {
        Polled p;
        QVERIFY(p.detect());
        p.form->SetRowChecked(0, true);
        THARTQorZR560MeasWForm *w = p.window();
        QVERIFY(w);
        QVERIFY(p.form->PollingON());
        QTRY_COMPARE_WITH_TIMEOUT(w->FieldText(QStringLiteral("Primary value:")), QStringLiteral("1.250 m"), 5000);
        QVERIFY(w->ValuesShownValid());
        QCOMPARE(p.form->CellText(0, TNodeListForm::colStatus), QStringLiteral("OK!"));

        // The device stops answering.
        hartsim::SimFault silence;
        silence.kind = hartsim::SimFaultKind::Silent;
        silence.count = 1000000;
        p.sim.bus.InjectFault(silence);
        QTRY_VERIFY_WITH_TIMEOUT(p.form->RowNoAnswer(0), 5000);
        QCOMPARE(p.form->CellText(0, TNodeListForm::colStatus), QStringLiteral("No answer!"));
        QVERIFY(p.form->CellToolTip(0, TNodeListForm::colStatus).isEmpty()); // shown whole
        // Within the pass the window marks the last values not valid: kept, greyed, with a hint.
        QTRY_VERIFY_WITH_TIMEOUT(!w->ValuesShownValid(), 5000);
        QLineEdit *pv = w->Field(QStringLiteral("Primary value:"));
        QCOMPARE(pv->text(), QStringLiteral("1.250 m"));
        QCOMPARE(pv->toolTip(), QStringLiteral("Not valid"));
        QCOMPARE(pv->palette().color(QPalette::Text), QApplication::palette(pv).color(QPalette::Disabled, QPalette::Text));
        // Asked again, it stays red (not the yellow of a request on its way), and so does the
        // transport state in the status bar.
        const int asked = p.sim.Requests(48) + p.sim.Requests(2) + p.sim.Requests(3);
        QTRY_VERIFY_WITH_TIMEOUT(p.sim.Requests(48) + p.sim.Requests(2) + p.sim.Requests(3) > asked
                                     && p.form->Network()->PollingProgressState() == 1,
                                 5000);
        QCOMPARE(w->PollingLampColor(), QColor(Qt::red));
        QCOMPARE(p.form->StatusStateText(), QStringLiteral("WAIT"));
        QVERIFY(p.form->StatusStateAlarm());
        QVERIFY(p.form->ProgressText().endsWith(QStringLiteral(" - No answer!")));
        // The time limit has its own panel and never covers the device's state.
        QVERIFY2(p.form->PollingTimerPanel()->text().startsWith(QStringLiteral("Polling Max Timer Active! - Remaining time: ")),
                 qPrintable(p.form->PollingTimerPanel()->text()));
        QVERIFY(!p.form->ProgressText().contains(QStringLiteral("Max Timer")));

        // It answers again: everything is back with the next answer.
        p.sim.zr560->pv = 3.0f;
        p.sim.bus.ClearFaults();
        QTRY_COMPARE_WITH_TIMEOUT(w->FieldText(QStringLiteral("Primary value:")), QStringLiteral("3.000 m"), 5000);
        QVERIFY(w->ValuesShownValid());
        QVERIFY(pv->toolTip() != QStringLiteral("Not valid"));
        QVERIFY(!p.form->RowNoAnswer(0));
        QCOMPARE(p.form->CellText(0, TNodeListForm::colStatus), QStringLiteral("OK!"));
        // The lamp follows the requests again (yellow on the way, green answered; the loop's
        // quiet time between them makes either the likely one to see), never red.
        QTRY_VERIFY_WITH_TIMEOUT(w->PollingLampColor().isValid() && w->PollingLampColor() != QColor(Qt::red), 5000);
        QVERIFY(!p.form->StatusStateAlarm());
        QVERIFY(!p.form->ProgressText().endsWith(QStringLiteral(" - No answer!")));

        p.form->PollingOFF();
        QTRY_VERIFY_WITH_TIMEOUT(!p.form->Network()->PollingStateIsProgress(), 5000);
        QVERIFY(Settled(p.form));
        QVERIFY(!w->PollingLampColor().isValid());
        QVERIFY(p.form->PollingTimerPanel()->text().isEmpty());
    }

    void closingTheLastWindowEndsPolling()
    {
        Polled p;
        QVERIFY(p.detect());
        p.form->SetRowChecked(0, true);
        QVERIFY(p.form->PollingON());
        QTRY_VERIFY_WITH_TIMEOUT(p.sim.Requests(3) > 0, 5000);
        p.window()->close(); // the user closes it: only hidden
        QVERIFY(!p.form->RowChecked(0));
        QTRY_VERIFY_WITH_TIMEOUT(!p.form->Network()->PollingStateIsProgress(), 5000);
        QVERIFY(!p.form->Action(QStringLiteral("Polling"))->isEnabled());
    }

    void statusWindowFollowsTheDevice()
    {
        Polled p;
        QVERIFY(p.detect());
        p.form->DeviceList()->setCurrentItem(p.form->DeviceList()->topLevelItem(0));
        p.sim.ClearRequests();
        p.form->Action(QStringLiteral("Show Device Status Window"))->trigger();
        TDeviceStatusFormBase *w = p.form->Windows(0)->StatusWindow();
        QVERIFY(w);
        QVERIFY(dynamic_cast<TQorZR560DeviceStatusANDErrorForm *>(w));
        QStringList order;
        for (TStatusGroupPanel *g : w->Groups())
            order.append(g->Group().Caption);
        QCOMPARE(order, (QStringList{"Measure error", "Param error", "Hardware error", "Voltage error",
                                     "Search Pulses error", "Warnings", "Level status"}));
        // The window asked for the status by itself, with the waiting window up meanwhile.
        QVERIFY(p.form->WaitingForm());
        QCOMPARE(p.form->WaitingForm()->windowTitle(), QStringLiteral("Node [00]"));
        QCOMPARE(p.form->WaitingForm()->Message(), QStringLiteral("The device status query..."));
        QTRY_COMPARE_WITH_TIMEOUT(p.sim.Requests(48), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(p.form->WaitingForm()->isHidden(), 5000);
        TStatusGroupPanel *hardware = w->GroupByCaption(QStringLiteral("Hardware error"));
        QTRY_COMPARE_WITH_TIMEOUT(hardware->ValueText(), QStringLiteral("00"), 5000);
        QVERIFY(!hardware->ItemTicked(1));

        // The simulator sets RAM Error, First Start and Tank Full; Refresh reads them.
        p.sim.zr560->status[0] = 0x02;
        p.sim.zr560->status[5] = 0x01;
        p.sim.zr560->status[6] = 0x01;
        QTRY_VERIFY_WITH_TIMEOUT(w->RefreshButton()->isEnabled(), 5000);
        w->RefreshButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(hardware->ItemTicked(1), 5000);
        QCOMPARE(hardware->ValueText(), QStringLiteral("02"));
        QVERIFY(!hardware->ItemTicked(0));
        // Expanded groups keep the normal colour; collapsed ones show their severity.
        QVERIFY(!hardware->HeaderColour().isValid());
        w->CollapseAllBox()->setChecked(true);
        for (TStatusGroupPanel *g : w->Groups())
            QVERIFY(g->Collapsed());
        QCOMPARE(hardware->HeaderColour(), QColor(Qt::red));
        QCOMPARE(w->GroupByCaption(QStringLiteral("Warnings"))->HeaderColour(), QColor(Qt::yellow));
        QCOMPARE(w->GroupByCaption(QStringLiteral("Level status"))->HeaderColour(), QColor(0, 128, 0));
        QVERIFY(!w->GroupByCaption(QStringLiteral("Voltage error"))->HeaderColour().isValid());
        // Expanding one group unticks "Collapse all".
        hardware->Header()->click();
        QVERIFY(!hardware->Collapsed());
        QVERIFY(!w->CollapseAllBox()->isChecked());
        QVERIFY(w->GroupByCaption(QStringLiteral("Warnings"))->Collapsed());
    }

    void statusWindowPlace_data()
    {
        QTest::addColumn<bool>("measWindow");
        QTest::newRow("beside its measurement window") << true;
        QTest::newRow("without a measurement window") << false;
    }
    void statusWindowPlace()
    {
        QFETCH(bool, measWindow);
        Polled p;
        p.main->setGeometry(0, 0, 780, 560);
        p.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.main.get()));
        QVERIFY(p.detect());
        QVERIFY(Settled(p.form));
        const QRect menu(p.main->menuBar()->mapToGlobal(QPoint(0, 0)), p.main->menuBar()->size());
        QWidget *meas = nullptr;
        if (measWindow) {
            p.form->SetRowChecked(0, true);
            meas = p.window();
            QVERIFY(meas && meas->isVisible());
            QVERIFY(!meas->frameGeometry().intersects(menu));
        }
        p.form->DeviceList()->setCurrentItem(p.form->DeviceList()->topLevelItem(0));
        p.form->Action(QStringLiteral("Show Device Status Window"))->trigger();
        QWidget *status = p.form->Windows(0)->StatusWindow();
        QVERIFY(status && status->isVisible());
        // Never over the main menu; beside its measurement window, at its height.
        QVERIFY(!status->frameGeometry().intersects(menu));
        if (meas) {
            QVERIFY(!status->frameGeometry().intersects(meas->frameGeometry()));
            QCOMPARE(status->frameGeometry().top(), meas->frameGeometry().top());
            QVERIFY(status->frameGeometry().right() < meas->frameGeometry().left());
        } else {
            QVERIFY(p.main->frameGeometry().contains(status->frameGeometry().center()));
        }
        QVERIFY(Settled(p.form));
    }
};

QTEST_MAIN(TestPolling)
#include "tst_polling.moc"
