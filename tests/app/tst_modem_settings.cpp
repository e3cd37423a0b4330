// SPDX-License-Identifier: GPL-3.0-or-later
// The QLM610 modem settings dialog against hartsim's simulated modem: the PIN entry's
// checks, the dialog opened from the Add Network dialog switching loop power on for a
// loop-powered transmitter, and the Bluetooth switch of an existing network's port after
// which detection finds the transmitter over the Bluetooth link.
#include "app_rig.h"

#include "app/add_network_form.h"
#include "app/main_form.h"
#include "app/node_form.h"
#include "app/qlm610_modem_settings_form.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "ports/port_list.h"
#include "support/hartsim_process.h"
#include "transport/com_engine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

using namespace orvex;

class TestModemSettings : public QObject {
    Q_OBJECT
private slots:
    // Each row gives both entry fields, the code CheckPIN must return and the box text that accept
    // must show. The "sign" row shows that a leading minus counts as a non-digit, not as a
    // negative number. The "one digit" row expects no warning because the PIN is accepted.
    void pinChecks_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("warning");
        QTest::newRow("first empty") << "" << "1" << int(Syntax_ErrCode_UresPSW1)
                                     << "Wrong password input!\r\nThe input field can not be empty!";
        QTest::newRow("second empty") << "1" << "" << int(Syntax_ErrCode_UresPSW2)
                                      << "Wrong password input!\r\nThe input field can not be empty!";
        QTest::newRow("differ") << "1234" << "1235" << int(Syntax_ErrCode_NemEgyezik2PSW)
                                << "Wrong password input!\r\nThe two passwords do not match!";
        QTest::newRow("five digits") << "12345" << "12345" << int(Syntax_ErrCode_Nem4KarMax)
                                     << "Wrong password input!\r\nThe password length is max 4!";
        QTest::newRow("letter") << "12a4" << "12a4" << int(Syntax_ErrCode_NemSzam)
                                << "Wrong password input!\r\nThe password can only: be a number between 0000-9999!";
        QTest::newRow("sign") << "-12" << "-12" << int(Syntax_ErrCode_NemSzam)
                              << "Wrong password input!\r\nThe password can only: be a number between 0000-9999!";
        QTest::newRow("one digit") << "7" << "7" << int(Syntax_ErrCode_Ok) << "";
    }
    // The static check and the dialog's accept are run on the same row, so the two paths cannot
    // disagree. A refused PIN leaves the dialog visible with the warning as its last box. "7"
    // closes the dialog as Accepted, and PINText gives it padded to four digits as "0007".
    void pinChecks()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, result);
        QFETCH(QString, warning);
        QCOMPARE(int(TBTModulSetPINCodeForm::CheckPIN(first, second)), result);
        BoxAnswers boxes;
        TBTModulSetPINCodeForm form;
        form.show();
        form.FirstField()->setText(first);
        form.SecondField()->setText(second);
        form.accept();
        if (result == Syntax_ErrCode_Ok) {
            QCOMPARE(form.result(), int(QDialog::Accepted));
            QCOMPARE(form.PINText(), QStringLiteral("0007"));
            QVERIFY(boxes.texts.isEmpty());
        } else {
            QVERIFY(form.isVisible());
            QCOMPARE(boxes.lastText(), warning);
        }
    }

    void loopPowerFromAddNetworkDialog()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        // The simulated modem is started with loop power set to powered. Its Bluetooth-less
        // variant shows as USB-serial with "Loop Power & RS Off" chosen.
        testsupport::FastHartsim sim({"--modem", "qlm610:variant=1,loop=powered"});
        QVERIFY(!sim.port.isEmpty());
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        // The simulator's port is added to the port list and the list is refreshed, so the Add
        // Network dialog can offer and select it.
        main.Ports().AddExtraPort({sim.port, true});
        main.Ports().Refresh();
        main.AddNetworkCommand();
        TAddNetworkForm *add = main.AddNetworkDialog();
        QVERIFY(add);
        add->SelectPort(sim.port);
        add->MoreModemSettingsButton()->click();
        TQLM610AdditionalModemSettingsForm *dlg = main.ModemMoreSettings();
        QVERIFY(dlg && dlg->isVisible());
        // The version label and an enabled page with the "Idle" status appear only once the dialog
        // has finished reading the modem. That is why these checks wait instead of comparing at
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(dlg->VersionLabel()->text(), QStringLiteral("1.2"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->Pages()->isEnabled() && dlg->StatusText(0) == QLatin1String("Idle"), 5000);
        QCOMPARE(dlg->ModeLabel()->text(), QStringLiteral("USB-serial"));
        QCOMPARE(dlg->LPRSChoice()->currentText(), QStringLiteral("Loop Power & RS Off"));
        // A variant without Bluetooth module: no Bluetooth and no special pages.
        QVERIFY(!dlg->Pages()->isTabVisible(1));
        QVERIFY(!dlg->Pages()->isTabVisible(2));
        QVERIFY(dlg->SendImmediately()->isChecked());
        // The entry is picked by its item data, 3, not by its position. With SendImmediately
        // checked, the change reaches the modem without accepting the dialog. The wait below
        // confirms this by reading the engine's stored LPRS setting once the port is no longer
        // busy.
        dlg->LPRSChoice()->setCurrentIndex(dlg->LPRSChoice()->findData(3));
        QTRY_VERIFY_WITH_TIMEOUT(dlg->ComPortQLM610() && !dlg->ComPortQLM610()->IsBusy()
                                     && dlg->ComPortQLM610()->CommandEngine().ConfigSettings().LPRSSettings()
                                         == qlmLPRSMode_LoopPowerOnRSOn,
                                 5000);
        QVERIFY(boxes.texts.isEmpty());
        dlg->accept();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->isVisible(), 5000);
        // Closing the modem dialog leaves the Add Network dialog on the port it was opened for.
        QCOMPARE(add->SelectedPort(), sim.port);

        // The transmitter has power now: a network on the port finds it.
        TNodeNetworkSettingsHolder s;
        // Detection is done by a separate network on the simulator's port. Finding one device
        // shows that the loop-power change took effect on the transmitter.
        FastSettings(s, sim.port, 1);
        TNodeListForm *form = main.CreateNetwork(s)->FNodeForm;
        QVERIFY(form->NodeDetectStart());
        QTRY_VERIFY_WITH_TIMEOUT(!form->ScanningForm() && form->Network()->GetSystemStatus() == sys_stat_IDLE, 10000);
        QCOMPARE(form->DeviceNum(), 1);
    }

    // Modem variant 2 has the Bluetooth page. The dialog opened from the main window must work on
    // the network's own port object, which is checked by pointer. SwitchToBluetooth closes the
    // dialog as Accepted without any box. The port then reports Bluetooth mode with the link path
    // as its name, and detection over that link finds the one transmitter.
    void networkMovesToBluetooth()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        QTemporaryDir dir;
        // The link path lies in a temporary directory. It is passed to the simulator as its
        // Bluetooth link and also added to the port list, so the switch can select it.
        const QString bt = dir.filePath(QStringLiteral("bt"));
        testsupport::FastHartsim sim({"--modem", "qlm610:variant=2", "--bt-link", bt});
        QVERIFY(!sim.port.isEmpty());
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        main.Ports().AddExtraPort({sim.port, true});
        main.Ports().AddExtraPort({bt, true});
        main.Ports().Refresh();
        TNodeNetworkSettingsHolder s;
        FastSettings(s, sim.port, 1);
        TNodeListForm *form = main.CreateNetwork(s)->FNodeForm;
        // Each cast gives null when the object is of another type. QVERIFY(port) then stops the
        // test before anything dereferences the port.
        auto *engine = dynamic_cast<TComEngine *>(form->Network()->ComEngine());
        auto *port = engine ? dynamic_cast<TQLM610ComPort *>(&engine->ComPort()) : nullptr;
        QVERIFY(port);

        main.ShowModemMoreSettings();
        TQLM610AdditionalModemSettingsForm *dlg = main.ModemMoreSettings();
        QVERIFY(dlg && dlg->isVisible());
        // Comparing the pointers shows that the dialog drives the very port the network uses, not
        // a port of its own.
        QCOMPARE(dlg->ComPortQLM610(), port);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->VersionLabel()->text(), QStringLiteral("1.2"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->Pages()->isEnabled() && dlg->StatusText(0) == QLatin1String("Idle"), 5000);
        QVERIFY(dlg->Pages()->isTabVisible(1));
        QVERIFY(dlg->SwitchToBTButton()->isEnabled());
        QVERIFY(!dlg->SwitchToUSBButton()->isEnabled());
        dlg->SwitchToBluetooth(bt);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->isVisible(), 10000);
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        // On failure, the message lists every box text joined by "|".
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QLatin1Char('|'))));
        QCOMPARE(port->GetCommunicationMode(), qlmCommMode_BTSerialPort);
        QCOMPARE(port->LinkPortName(), bt);
        // The dialog gave the port's handlers back.
        QVERIFY(!port->OnCommandEngineError);

        // Detection now runs over the Bluetooth link and finds the transmitter.
        QVERIFY(form->NodeDetectStart());
        QTRY_VERIFY_WITH_TIMEOUT(!form->ScanningForm() && form->Network()->GetSystemStatus() == sys_stat_IDLE, 10000);
        QCOMPARE(form->DeviceNum(), 1);
    }
};

QTEST_MAIN(TestModemSettings)
#include "tst_modem_settings.moc"
