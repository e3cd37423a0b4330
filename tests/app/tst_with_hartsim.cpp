// SPDX-License-Identifier: GPL-3.0-or-later
// The windows against the hartsim program itself (its own transmitter model, no answers
// replaced by the test): detection of a ZR560 and another maker's device, a tag edit that
// the simulator keeps, and polling with the level status the simulator was started with.
#include "app_rig.h"

#include "app/device_windows.h"
#include "app/zr560/echo_curve_window.h"
#include "app/log_form.h"
#include "app/main_form.h"
#include "app/meas_window.h"
#include "app/node_form.h"
#include "app/zr560/prg_window_zr560.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"
#include "transport/com_log.h"

#include "devices/hart_qor_zr560.h"
#include "tables/vmt_holder.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QLineEdit>
#include <QLineSeries>
#include <QScatterSeries>
#include <QRegularExpression>
#include <QtTest>

using namespace orvex;

namespace {

// The program's main window with one network on a hartsim port, detection ending at endAddress.
struct WindowOnHartsim {
    PrivateFolders folders;
    BoxAnswers boxes;
    std::unique_ptr<TOrvex2_MainForm> main;
    TOneNetworksNodeItem *node = nullptr;
    TNodeListForm *form = nullptr;

    WindowOnHartsim(const QString &port, int endAddress)
    {
        TAppOptions options;
        options.Ports.append({port, true});
        main = std::make_unique<TOrvex2_MainForm>(options, folders.config() + QStringLiteral("/t.ini"));
        main->SetPortRefreshInterval(0);
        main->RefreshPortsNow();
        TNodeNetworkSettingsHolder s;
        FastSettings(s, port, endAddress);
        s.SetCycleTime(2000); // another process answers: room for a busy machine
        node = main->CreateNetwork(s);
        form = node ? node->FNodeForm : nullptr;
    }
    // Detection, the ZR560's programming window opened and its settings read; null when any
    // of it failed.
    THARTQorZR560PrgWForm *OpenAndReadAll()
    {
        if (!form || !Detect() || !form->ProgWindowOnOFF(0))
            return nullptr;
        auto *prg = qobject_cast<THARTQorZR560PrgWForm *>(form->Windows(0)->ProgWindow());
        if (!prg)
            return nullptr;
        prg->ReadAllButton()->click();
        return QTest::qWaitFor([this, prg] { return Idle(prg); }, 60000) ? prg : nullptr;
    }
    bool Idle(const THARTQorZR560PrgWForm *prg) const
    {
        return form->Network()->GetSystemStatus() == sys_stat_IDLE && !prg->BatchRunning();
    }
    // Detection, and the tags read after it.
    bool Detect()
    {
        return form->NodeDetectStart()
            && QTest::qWaitFor([this] { return !form->ScanningForm() && form->DeviceNum() > 0
                                               && form->Network()->GetSystemStatus() == sys_stat_IDLE
                                               && !form->CellText(0, TNodeListForm::colTag).isEmpty(); },
                               60000);
    }
};

} // namespace

class TestWithHartsim : public QObject {
    Q_OBJECT
private slots:
    void detectEditAndPoll()
    {
        testsupport::FastHartsim sim({"--device", "zr560@0", "--device", "generic@3", "--status",
                                      "zr560@0:48.6=0x05"});
        QVERIFY2(!sim.port.isEmpty(), "hartsim did not start");
        WindowOnHartsim w(sim.port, 3);
        QVERIFY(w.form);
        TOneNetworksNodeItem *node = w.node;
        TNodeListForm *form = w.form;
        BoxAnswers &boxes = w.boxes;
        form->SetLogWindowOnOffState(true);

        QVERIFY(w.Detect());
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
        QVERIFY(w.Detect());
        QCOMPARE(form->CellText(0, TNodeListForm::colTag), QStringLiteral("SILO7"));

        // Polling: the level status the simulator reports, and a primary value in metres.
        form->SetRowChecked(0, true);
        auto *slot = form->Windows(0);
        QVERIFY(slot && slot->MeasWindow());
        auto *meas = dynamic_cast<THARTQorZR560MeasWForm *>(slot->MeasWindow());
        QVERIFY(meas);
        QVERIFY(form->PollingON());
        QTRY_COMPARE_WITH_TIMEOUT(meas->StatusLineText(), QStringLiteral("Level Lost, Tank Full"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(meas->FieldText(QStringLiteral("Primary value:")).endsWith(QLatin1String(" m")), 30000);
        form->Action(QStringLiteral("Polling"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Network()->PollingStateIsProgress(), 30000);
    }

    // The command-line tool and the window poll a ZR560 with the same device object, so the
    // simulator hears the same commands in the same order from both.
    void cliAndWindowPollTheSameCommands()
    {
        const QRegularExpression longRequest(QStringLiteral(" request long .* cmd (\\d+) data "));
        auto polledCommands = [&](const QByteArray &trace) {
            QList<int> commands;
            for (const QString &line : QString::fromUtf8(trace).split('\n')) {
                const QRegularExpressionMatch m = longRequest.match(line);
                if (m.hasMatch())
                    commands.append(m.captured(1).toInt());
            }
            return commands;
        };

        QList<int> fromCli;
        {
            testsupport::FastHartsim sim({"--device", "zr560@0", "--trace"});
            QVERIFY2(!sim.port.isEmpty(), "hartsim did not start");
            const testsupport::ProgramResult r = testsupport::runProgram(
                testsupport::orvexCliProgram(),
                {"poll", "--port", sim.port, "--address", "0", "--count", "2", "--timeout", "2000"}, 60000);
            QVERIFY2(r.exitCode == 0, r.err.constData());
            sim.process.terminate();
            QVERIFY(sim.process.waitForFinished(30000));
            fromCli = polledCommands(sim.process.readAllStandardError());
        }
        QVERIFY2(fromCli.size() >= 6, qPrintable(QStringLiteral("%1").arg(fromCli.size())));
        // The tags read after detection use command 13; polling follows.
        const QList<int> cliCycle = fromCli.mid(fromCli.size() - 3);
        QCOMPARE(cliCycle, (QList<int>{48, 2, 3}));
        QCOMPARE(fromCli.mid(fromCli.size() - 6, 3), cliCycle);

        testsupport::FastHartsim sim({"--device", "zr560@0", "--trace"});
        QVERIFY2(!sim.port.isEmpty(), "hartsim did not start");
        WindowOnHartsim w(sim.port, 1);
        QVERIFY(w.form);
        TNodeListForm *form = w.form;
        QVERIFY(w.Detect());
        QByteArray trace = sim.process.readAllStandardError(); // detection and the tag read: not compared
        trace.clear();
        form->SetRowChecked(0, true);
        QVERIFY(form->PollingON());
        QVERIFY(QTest::qWaitFor([&] {
            trace += sim.process.readAllStandardError();
            return polledCommands(trace).size() >= 6;
        }, 60000));
        form->Action(QStringLiteral("Polling"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Network()->PollingStateIsProgress(), 30000);
        const QList<int> fromWindow = polledCommands(trace);
        QCOMPARE(fromWindow.mid(0, 3), cliCycle);
        QCOMPARE(fromWindow.mid(3, 3), cliCycle);
    }

    // The same change through the programming window and through orvex-cli reaches the
    // simulator as the same write requests, byte for byte: settings, a unit change with a
    // length of the same command, and the table.
    void windowAndCliWriteTheSameRequests_data()
    {
        QTest::addColumn<QStringList>("cli");
        QTest::addColumn<QString>("change"); // what the window does, see below
        QTest::newRow("tank height and damping") << QStringList{"settings", "write", "P5=13.5", "P18=4"}
                                                 << QStringLiteral("tank+damping");
        QTest::newRow("unit change with the tank height") << QStringList{"settings", "write", "P80=49", "P5=10000"}
                                                          << QStringLiteral("mm+tank");
        QTest::newRow("the table") << QStringList{"vmt", "write", "1:2", "5:10", "9:30"}
                                   << QStringLiteral("table");
    }
    void windowAndCliWriteTheSameRequests()
    {
        QFETCH(QStringList, cli);
        QFETCH(QString, change);
        const QRegularExpression request(QStringLiteral(" request long .* cmd (\\d+) data ([0-9A-Fa-f ]*)"));
        // Only what writes: reads before and after differ between the two on purpose.
        const QList<int> writes{6, 34, 35, 53, 133, 135, 141, 143, 161, 163, 165};
        auto written = [&](const QByteArray &trace) {
            QStringList out;
            for (const QString &line : QString::fromUtf8(trace).split('\n'))
                if (const QRegularExpressionMatch m = request.match(line);
                    m.hasMatch() && writes.contains(m.captured(1).toInt()))
                    out << m.captured(1) + QLatin1Char(':') + m.captured(2).trimmed();
            return out;
        };
        QStringList fromCli;
        {
            testsupport::FastHartsim sim({"--device", "zr560@0", "--trace"});
            QVERIFY2(!sim.port.isEmpty(), "hartsim did not start");
            const testsupport::ProgramResult r =
                testsupport::runProgram(testsupport::orvexCliProgram(), cli + QStringList{"--port", sim.port}, 120000);
            QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
            sim.process.terminate();
            QVERIFY(sim.process.waitForFinished(30000));
            fromCli = written(sim.process.readAllStandardError());
        }
        QVERIFY(!fromCli.isEmpty());

        testsupport::FastHartsim sim({"--device", "zr560@0", "--trace"});
        QVERIFY2(!sim.port.isEmpty(), "hartsim did not start");
        WindowOnHartsim w(sim.port, 1);
        THARTQorZR560PrgWForm *prg = w.OpenAndReadAll();
        QVERIFY(prg);
        auto idle = [&] { return w.Idle(prg); };
        QByteArray trace = sim.process.readAllStandardError();
        trace.clear();
        auto spin = [&](int n) { return qobject_cast<QDoubleSpinBox *>(prg->ParamEditor(n)); };
        if (change == QLatin1String("tank+damping")) {
            spin(5)->setValue(13.5);
            spin(18)->setValue(4.0);
            prg->SendButton()->click();
        } else if (change == QLatin1String("mm+tank")) {
            auto *unit = qobject_cast<QComboBox *>(prg->ParamEditor(1));
            QVERIFY(unit);
            const int mm = unit->findText(QStringLiteral("mm"));
            QVERIFY(mm >= 0);
            unit->setCurrentIndex(mm);
            emit unit->activated(mm);
            // The unchanged lengths are shown in the new unit at once.
            QCOMPARE(spin(7)->value(), 11500.0);
            spin(5)->setValue(10000);
            prg->SendButton()->click();
        } else {
            TVMTHolder &t = prg->ZR560()->VMT_Table();
            t.DelAllItems();
            for (const QPointF &pt : {QPointF(1, 2), QPointF(5, 10), QPointF(9, 30)})
                t.AddNewItem(float(pt.x()), float(pt.y()));
            prg->findChild<QPushButton *>(QStringLiteral("VMTSend"))->click();
        }
        QVERIFY(QTest::qWaitFor(idle, 60000));
        QVERIFY(QTest::qWaitFor([&] {
            trace += sim.process.readAllStandardError();
            return written(trace).size() >= fromCli.size();
        }, 20000));
        // The window reads the settings again after a unit change; that is no write.
        QCOMPARE(written(trace), fromCli);
        prg->reject();
    }

    // The ZR560's programming window against the hartsim program: the tank height and the
    // damping changed and sent (the simulator hears exactly the two commands that carry
    // them), then orvex-cli reads the new values back from the same simulator; the echo
    // curve window shows the level echo where the simulator puts it.
    void programmingWindowThenCli()
    {
        testsupport::FastHartsim sim({"--device", "zr560@0", "--trace"});
        QVERIFY2(!sim.port.isEmpty(), "hartsim did not start");
        const QRegularExpression longRequest(QStringLiteral(" request long .* cmd (\\d+) data "));
        auto commands = [&](const QByteArray &trace) {
            QList<int> out;
            for (const QString &line : QString::fromUtf8(trace).split('\n'))
                if (const QRegularExpressionMatch m = longRequest.match(line); m.hasMatch())
                    out.append(m.captured(1).toInt());
            return out;
        };
        {
            WindowOnHartsim w(sim.port, 1);
            THARTQorZR560PrgWForm *prg = w.OpenAndReadAll();
            QVERIFY(prg);
            auto idle = [&] { return w.Idle(prg); };
            sim.process.readAllStandardError();
            qobject_cast<QDoubleSpinBox *>(prg->ParamEditor(5))->setValue(13.5);
            qobject_cast<QDoubleSpinBox *>(prg->ParamEditor(18))->setValue(4.0);
            prg->SendButton()->click(); // confirmed by the answerer
            QVERIFY(QTest::qWaitFor(idle, 60000));
            QVERIFY2(w.boxes.texts.size() == 1, qPrintable(w.boxes.texts.join('\n')));
            QByteArray trace;
            QVERIFY(QTest::qWaitFor([&] {
                trace += sim.process.readAllStandardError();
                return commands(trace).size() >= 2;
            }, 10000));
            QCOMPARE(commands(trace), (QList<int>{135, 34}));

            TOscilloscopeForm *osc = prg->OpenOscilloscope();
            QVERIFY(osc);
            QVERIFY(QTest::qWaitFor(idle, 60000));
            QCOMPARE(osc->PeakSeries()->count(), 1);
            QVERIFY(osc->CurveSeries()->count() > 100);
            osc->close();
            prg->reject();
            QTRY_VERIFY(!w.form->Windows(0)->ProgWindow());
        }
        const testsupport::ProgramResult r = testsupport::runProgram(
            testsupport::orvexCliProgram(), {"settings", "read", "--port", sim.port, "--csv"}, 60000);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QStringList lines = QString::fromUtf8(r.out).split('\n');
        QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("^P05,.*,13\\.5(,|$)"))).size() == 1, r.out.constData());
        QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("^P18,.*,4(,|$)"))).size() == 1, r.out.constData());
    }
};

QTEST_MAIN(TestWithHartsim)
#include "tst_with_hartsim.moc"
