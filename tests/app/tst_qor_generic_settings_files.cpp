// SPDX-License-Identifier: GPL-3.0-or-later
// The node window's "Save Settings to file..." and "Load Settings from file..." for one of
// the maker's other transmitters, against hartsim's model of it: the file holds what the
// device answered (its read-only parameters left out); loading it back writes only the
// values the device does not hold, inside the remote session with the password asked for,
// and a password the device refuses is told, not taken for success. Detection lists the
// transmitter only with the program settings' switch for the maker's other transmitters on.
#include "app_rig.h"

#include "app/main_form.h"
#include "app/message_dlg.h"
#include "app/node_form.h"
#include "app/password_dialog.h"
#include "app/program_settings_form.h"
#include "devices/hart_qor_generic.h"
#include "devices/qor_generic_slot.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "support/hartsim_process.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace orvex;

namespace {

struct NodeOnHartsim {
    PrivateFolders folders;
    BoxAnswers boxes;
    std::unique_ptr<TOrvex2_MainForm> main;
    TNodeListForm *form = nullptr;

    // makerGeneric: the settings file the program starts with holds the switch for the
    // maker's other transmitters (as the program settings window stores it).
    NodeOnHartsim(const QString &port, bool makerGeneric)
    {
        if (makerGeneric) {
            QSettings ini(Ini(), QSettings::IniFormat);
            TProgramSettings program;
            program.MakerGenericDetection = true;
            program.Write(ini);
        }
        TAppOptions options;
        options.Ports.append({port, true});
        main = std::make_unique<TOrvex2_MainForm>(options, Ini());
        main->SetPortRefreshInterval(0);
        main->RefreshPortsNow();
        TNodeNetworkSettingsHolder s;
        FastSettings(s, port, 0);
        s.SetCycleTime(2000);
        TOneNetworksNodeItem *node = main->CreateNetwork(s);
        form = node ? node->FNodeForm : nullptr;
    }
    QString Ini() const { return folders.config() + QStringLiteral("/t.ini"); }
    // A detection run to its end, whatever it listed.
    bool DetectAny()
    {
        return form && form->NodeDetectStart()
               && QTest::qWaitFor([this] { return !form->ScanningForm() && Settled(form, 200); }, 60000);
    }
    bool Detect()
    {
        return form && form->NodeDetectStart()
               && QTest::qWaitFor([this] { return !form->ScanningForm() && form->DeviceNum() > 0 && Settled(form, 200); },
                                  60000);
    }
    THART_QorGeneric *Device() const
    {
        auto *slot = dynamic_cast<TDev_HartQorGeneric *>(form->Network()->GetDevice_(0));
        return slot ? slot->QorDevice() : nullptr;
    }
    // Runs an action until its last box was shown and the network is idle again.
    bool RunUntilBox(QAction *action, const QRegularExpression &lastBox)
    {
        const int before = int(boxes.texts.size());
        action->trigger();
        return QTest::qWaitFor(
            [&] {
                for (int i = before; i < boxes.texts.size(); ++i)
                    if (lastBox.match(boxes.texts.at(i)).hasMatch())
                        return Settled(form, 200);
                return false;
            },
            60000);
    }
};

QStringList requestsIn(const QString &trace, int command)
{
    QStringList out;
    const QRegularExpression re(QStringLiteral(" request .* cmd %1 data (\\[[0-9A-F ]*\\])").arg(command));
    for (const QString &line : trace.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = re.match(line);
        if (m.hasMatch())
            out << m.captured(1);
    }
    return out;
}

} // namespace

class TestQorGenericSettingsFiles : public QObject {
    Q_OBJECT
private slots:
    void savedAndLoadedBackThroughTheNodeWindow();
    void listedOnlyWithTheSwitchOn();
};

void TestQorGenericSettingsFiles::savedAndLoadedBackThroughTheNodeWindow()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("qor.csv"));
    testsupport::FastHartsim sim({"--device", "qorgeneric@0:password=12", "--trace"});
    QVERIFY2(!sim.port.isEmpty(), "hartsim did not start");
    NodeOnHartsim w(sim.port, true);
    QVERIFY(w.form);
    QVERIFY(w.Detect());
    QVERIFY(w.Device());
    w.form->DeviceList()->topLevelItem(0)->setSelected(true);
    w.form->UpdateActionsNow();
    QAction *save = w.form->Action(QStringLiteral("Save Settings to file..."));
    QAction *load = w.form->Action(QStringLiteral("Load Settings from file..."));
    QVERIFY(save && load);
    QVERIFY(save->isEnabled());
    QVERIFY(load->isEnabled());

    // Saved as a table (the filter's extension): the parameters the device answered.
    TMessageDlg::SetFileAnswerer([&](const QString &) { return file; });
    QVERIFY(w.RunUntilBox(save, QRegularExpression(QStringLiteral("Saved num"))));
    QCOMPARE(w.boxes.lastText(), QStringLiteral("The parameters saved successfully done! (Saved num: 77)"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QString table = QString::fromUtf8(f.readAll());
    f.close();
    QVERIFY2(table.contains(QRegularExpression(QStringLiteral("P07.0.2.00"))), qPrintable(table));
    QVERIFY(!table.contains(QStringLiteral("P70")));

    // The file edited: P07 becomes 5. Loading it writes P07 alone, with the password asked.
    table.replace(QRegularExpression(QStringLiteral("P07(.)0(.)2(.)00")), QStringLiteral("P07\\10\\25\\300"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(table.toUtf8());
    f.close();
    QStringList asked;
    TPasswordDialog::SetAnswerer([&](const QString &caption, TPasswordDialog::TKind) {
        asked << caption;
        return QStringLiteral("12");
    });
    QVERIFY(w.RunUntilBox(load, QRegularExpression(QStringLiteral("Loaded num"))));
    QCOMPARE(w.boxes.lastText(), QStringLiteral("The parameters are loaded successfully! (Loaded num: 77)"));
    QCOMPARE(asked, QStringList{QStringLiteral("Device password...")});
    QCOMPARE(w.Device()->GetParam(7).Value, 5.0f);

    // Loading the original back with a wrong password: nothing is taken, and it is said.
    table.replace(QRegularExpression(QStringLiteral("P07(.)0(.)5(.)00")), QStringLiteral("P07\\10\\22\\300"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(table.toUtf8());
    f.close();
    TPasswordDialog::SetAnswerer([](const QString &, TPasswordDialog::TKind) { return QStringLiteral("13"); });
    w.boxes.fallback = TMessageDlg::Cancel; // the batch's error question: end it
    QVERIFY(w.RunUntilBox(load, QRegularExpression(QStringLiteral("did not take"))));
    QVERIFY2(w.boxes.lastText().startsWith(QStringLiteral("The device did not take these parameters: P07.")),
             qPrintable(w.boxes.lastText()));
    TPasswordDialog::SetAnswerer(nullptr);
    TMessageDlg::SetFileAnswerer(nullptr);

    sim.process.terminate();
    QVERIFY(sim.process.waitForFinished(30000));
    const QString trace = QString::fromLocal8Bit(sim.process.readAllStandardError());
    // One write of P07 (5.0) in the session opened with the password; the refused one.
    const QStringList writes = requestsIn(trace, 132);
    QCOMPARE(writes, (QStringList{QStringLiteral("[07 40 A0 00 00]"), QStringLiteral("[07 40 00 00 00]")}));
    QVERIFY2(requestsIn(trace, 130).contains(QStringLiteral("[00 12 01]")), qPrintable(trace));
    QVERIFY2(requestsIn(trace, 130).contains(QStringLiteral("[00 13 01]")), qPrintable(trace));
}

// A fresh start lists the ZR560 alone: the maker's other transmitter is found but not
// supported. Checked in the program settings window, the next detection of the same network
// lists it, and the choice is stored for the next start.
void TestQorGenericSettingsFiles::listedOnlyWithTheSwitchOn()
{
    testsupport::FastHartsim sim({"--device", "qorgeneric@0"});
    QVERIFY2(!sim.port.isEmpty(), "hartsim did not start");
    NodeOnHartsim w(sim.port, false);
    QVERIFY(w.form);
    QVERIFY(!w.main->MakerGenericDetection());
    QVERIFY(w.DetectAny());
    QCOMPARE(w.form->DeviceNum(), 0);
    QCOMPARE(w.form->StatusMessage(),
             QStringLiteral("Detection complete: 1 device(s) answered, 0 listed, 1 not supported"));

    w.main->Action(QStringLiteral("Preferences"))->trigger();
    TProgramSettingsForm *dlg = w.main->ProgramSettingsForm();
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->MakerGenericBox()->text(), QStringLiteral("Detect the maker's other transmitters (generic protocol)"));
    QVERIFY(!dlg->MakerGenericBox()->isChecked());
    dlg->MakerGenericBox()->setChecked(true);
    dlg->accept();
    QVERIFY(w.main->MakerGenericDetection());
    QVERIFY(QSettings(w.Ini(), QSettings::IniFormat)
                .value(QStringLiteral("MainForm/Detect_Maker_Generic_Transmitters"))
                .toBool());

    QVERIFY(w.Detect());
    QCOMPARE(w.form->DeviceNum(), 1);
    QVERIFY(w.Device());

    // Unchecked again: the next detection leaves it out.
    w.main->Action(QStringLiteral("Preferences"))->trigger();
    QVERIFY(dlg->MakerGenericBox()->isChecked());
    dlg->MakerGenericBox()->setChecked(false);
    dlg->accept();
    QVERIFY(w.DetectAny());
    QCOMPARE(w.form->DeviceNum(), 0);
}

QTEST_MAIN(TestQorGenericSettingsFiles)
#include "tst_qor_generic_settings_files.moc"
