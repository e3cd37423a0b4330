// SPDX-License-Identifier: GPL-3.0-or-later
// The windows against the hartsim program itself (its own transmitter model, no answers
// replaced by the test): detection of a ZR560 and another maker's device, a tag edit that
// the simulator keeps, and polling with the level status the simulator was started with.
#include "app_rig.h"

#include "app/app_device_slot.h"
#include "app/log_form.h"
#include "app/main_form.h"
#include "app/meas_window.h"
#include "app/node_form.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "support/hartsim_process.h"
#include "transport/com_log.h"

#include <QAction>
#include <QLineEdit>
#include <QtTest>

using namespace orvex;

class TestWithHartsim : public QObject {
    Q_OBJECT
private slots:
    void detectEditAndPoll()
    {
        testsupport::FastHartsim sim({"--device", "zr560@0", "--device", "generic@3", "--status",
                                      "zr560@0:48.6=0x05"});
        QVERIFY2(!sim.port.isEmpty(), "hartsim did not start");
        PrivateFolders folders;
        BoxAnswers boxes;
        TAppOptions options;
        options.Ports.append({sim.port, true});
        TOrvex2_MainForm main(options, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        main.RefreshPortsNow();
        TNodeNetworkSettingsHolder s;
        FastSettings(s, sim.port, 3);
        s.SetCycleTime(2000); // another process answers: room for a busy machine
        TOneNetworksNodeItem *node = main.CreateNetwork(s);
        QVERIFY(node);
        TNodeListForm *form = node->FNodeForm;
        form->SetLogWindowOnOffState(true);

        auto detect = [&] {
            return form->NodeDetectStart()
                && QTest::qWaitFor([&] { return !form->ScanningForm() && form->DeviceNum() > 0
                                                && form->Network()->GetSystemStatus() == sys_stat_IDLE
                                                && !form->CellText(0, TNodeListForm::colTag).isEmpty(); },
                                   60000);
        };
        QVERIFY(detect());
        QCOMPARE(form->DeviceNum(), 1); // the other maker's device is found but not listed
        QCOMPARE(form->CellText(0, TNodeListForm::colAddress), QStringLiteral("0"));
        QCOMPARE(form->CellText(0, TNodeListForm::colTag), QStringLiteral("LT-101"));
        QStringList log;
        for (const TLogLine &l : node->FNodeLogFormDockPanel->Model()->Lines())
            log.append(l.Message);
        QVERIFY2(!log.filter(QStringLiteral("but not supported")).isEmpty(), qPrintable(log.join('\n')));

        // A tag written in place is kept by the simulator: a new detection reads it back.
        QVERIFY(form->BeginEdit(0, TNodeListForm::colTag));
        form->Editor()->setText(QStringLiteral("silo7"));
        form->CommitEdit();
        QVERIFY(QTest::qWaitFor([&] { return form->Network()->GetSystemStatus() == sys_stat_IDLE; }, 30000));
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
        QVERIFY(detect());
        QCOMPARE(form->CellText(0, TNodeListForm::colTag), QStringLiteral("SILO7"));

        // Polling: the level status the simulator reports, and a primary value in metres.
        form->SetRowChecked(0, true);
        auto *slot = form->Slot(0);
        QVERIFY(slot && slot->MeasWindow());
        auto *w = dynamic_cast<THARTQorZR560MeasWForm *>(slot->MeasWindow());
        QVERIFY(w);
        QVERIFY(form->PollingON());
        QTRY_COMPARE_WITH_TIMEOUT(w->StatusLineText(), QStringLiteral("Level Lost, Tank Full"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(w->FieldText(QStringLiteral("Primary value:")).endsWith(QLatin1String(" m")), 30000);
        form->Action(QStringLiteral("Polling"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Network()->PollingStateIsProgress(), 30000);
    }
};

QTEST_MAIN(TestWithHartsim)
#include "tst_with_hartsim.moc"
