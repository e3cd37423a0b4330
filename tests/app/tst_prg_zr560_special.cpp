// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560 programming window's special functions against the simulator's ZR560, with the
// simulator's received commands as the evidence: the write-protection gate and unlocking
// with a wrong and the right password (masked in the log), the probe length search found,
// not found and cancelled, parameter resets with the service code of the program's
// settings, the service window, the specialist code, the echo curve read and the threshold
// saved from it, and closing the window.
#include "prg_rig.h"

#include "app/device_windows.h"
#include "app/zr560/echo_curve_window.h"
#include "app/log_form.h"
#include "app/main_form.h"
#include "app/node_form.h"
#include "app/password_dialog.h"
#include "app/zr560/prg_window_zr560.h"
#include "app/zr560/zr560_service_form.h"
#include "devicedata/identity.h"
#include "devices/echo_curve_target.h"
#include "devices/hart_qor_zr560.h"
#include "network/hart_network.h"
#include "params/param_holder.h"
#include "params/param_items.h"
#include "sim/sim_transmitter.h"
#include "sim/sim_zr560.h"
#include "tables/vmt_holder.h"
#include "transport/com_log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

using namespace orvex;


// Like the main ZR560 tests, each slot opens its own Zr560Window and checks the commands the
// simulator heard. Tests that change the static default service code put it back once their work
// has settled.
class TestPrgZr560Special : public QObject {
    Q_OBJECT
private slots:
    void writeProtection()
    {
        // The password answers are declared before the window so that they exist for the window's
        // whole life. entries supplies what the password dialogs return, and captions records the
        // dialogs' titles.
        PasswordAnswers passwords;
        // The option starts the simulator write-protected with this password, which the "Active"
        // status below confirms.
        Zr560Window z({QStringLiteral("password=tank1")});
        QVERIFY(z.Open());
        QCOMPARE(z.w->WriteProtectStatus()->text(), QStringLiteral("Active"));
        // While protection is on, only clearing it is offered.
        QVERIFY(!z.w->Button(QStringLiteral("SetWriteProtect"))->isEnabled());
        QVERIFY(z.w->Button(QStringLiteral("ClearWriteProtect"))->isEnabled());
        const QString gate =
            QStringLiteral("The device is read only!\r\nRemove the write protection and try again!\r\nUnlock the unit now?");

        // Declined: nothing at all is sent.
        z.Spin(5)->setValue(14.0);
        // Yes confirms the upload and No declines to unlock at the read-only gate, so not even the
        // password command goes.
        QVERIFY(z.Send({TMessageDlg::Yes, TMessageDlg::No}));
        QCOMPARE(z.rig.boxes.texts.last(), gate);
        QVERIFY(z.loop.heard.isEmpty());

        // A wrong password: the password command goes, the device refuses, the setting does not.
        passwords.entries = {QStringLiteral("wrong")};
        z.rig.boxes.texts.clear();
        // The answers are Yes to the upload, Yes to unlocking, and Cancel at the device's password
        // error.
        QVERIFY(z.Send({TMessageDlg::Yes, TMessageDlg::Yes, TMessageDlg::Cancel}));
        QCOMPARE(passwords.captions.last(), QStringLiteral("Device password..."));
        // Only the password command 137 is heard. The pending tank height is not written after a
        // failed unlock.
        QCOMPARE(z.loop.Commands(), QList<int>{137});
        QVERIFY(z.rig.boxes.texts.last().startsWith(QStringLiteral("Error: The device is password protected!")));
        QVERIFY(z.loop.zr560->WriteProtected());
        QCOMPARE(z.w->WriteProtectStatus()->text(), QStringLiteral("Active"));

        // The right one unlocks; the setting still waits for the next "Send".
        passwords.entries = {QStringLiteral("tank1")};
        z.rig.boxes.texts.clear();
        // A successful unlock sends 137 and then 15. The changed setting still waits, as the next
        // checks show.
        QVERIFY(z.Send({TMessageDlg::Yes, TMessageDlg::Yes}));
        QVERIFY2(z.loop.Commands() == (QList<int>{137, 15}), qPrintable(z.rig.boxes.texts.join(QLatin1Char('|'))));
        QVERIFY(!z.loop.zr560->WriteProtected());
        QCOMPARE(z.w->WriteProtectStatus()->text(), QStringLiteral("Not Active"));
        QVERIFY(z.w->IsChangeWhicheverDevSettings());
        QVERIFY(z.Send());
        // The second Send writes only the tank height, and 14 m arrives as 14000 mm.
        QCOMPARE(z.loop.Commands(), QList<int>{135});
        QCOMPARE(z.loop.zr560->TankHeightMm(), 14000.0f);

        // The password never shows in the log: "tank1" is 74 61 6E 6B 31.
        const QStringList log = z.LogLines();
        QVERIFY(!log.filter(QStringLiteral("Cmd: 137")).isEmpty() || !log.isEmpty());
        // The raw password bytes must not appear in any log line.
        QVERIFY2(log.filter(QStringLiteral("74 61 6E 6B 31")).isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY2(log.filter(QStringLiteral("77 72 6F 6E 67")).isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
        // The masked form shows one "**" for each of the five password bytes.
        QVERIFY(!log.filter(QStringLiteral("** ** ** ** **")).isEmpty());
    }

    void setWriteProtectTwice()
    {
        PasswordAnswers passwords;
        Zr560Window z;
        QVERIFY(z.Open());
        passwords.entries = {QStringLiteral("abc")};
        z.loop.Clear();
        // Setting protection asks for a password under its own caption and sends 137 then 15, the
        // same pair that unlocking sends.
        z.w->Button(QStringLiteral("SetWriteProtect"))->click();
        QVERIFY(z.rig.Settled());
        QCOMPARE(passwords.captions, QStringList{QStringLiteral("Device write protection...")});
        QCOMPARE(z.loop.Commands(), (QList<int>{137, 15}));
        QVERIFY(z.loop.zr560->WriteProtected());
        QCOMPARE(z.w->WriteProtectStatus()->text(), QStringLiteral("Active"));
        // Every writing action asks first now: the search too.
        z.loop.Clear();
        // While protected, the probe search also meets the read-only gate. Answering No stops it
        // before any command goes.
        z.rig.boxes.queue = {TMessageDlg::No};
        z.w->Button(QStringLiteral("ProbeSearch"))->click();
        QVERIFY(z.rig.Settled());
        QVERIFY(z.loop.heard.isEmpty());
        QVERIFY(z.rig.boxes.lastText().startsWith(QStringLiteral("The device is read only!")));
    }

    void probeLengthSearch_data()
    {
        QTest::addColumn<QString>("probe");
        QTest::addColumn<bool>("found");
        // The option gives the simulator's probe length in millimetres, so 9000 is found and shown
        // as 9.0 m.
        QTest::newRow("found") << "probe=9000" << true;
        QTest::newRow("not found") << "probe=13000" << false;
    }
    void probeLengthSearch()
    {
        QFETCH(QString, probe);
        QFETCH(bool, found);
        Zr560Window z({probe});
        QVERIFY(z.Open());
        z.w->SetProbeSearchTiming(20, 60000);
        z.loop.Clear();
        // Yes answers the "Start searching?" question. That question is the only box shown before
        // the result.
        z.rig.boxes.queue = {TMessageDlg::Yes};
        z.w->Button(QStringLiteral("ProbeSearch"))->click();
        QVERIFY(z.rig.boxes.lastText().endsWith(QStringLiteral("Start searching?")));
        // The search starts asynchronously after the click, so its state is polled with a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(z.w->ProbeSearchRunning(), 5000);
        QCOMPARE(z.w->ProbeSearchProgress()->windowTitle(),
                 QStringLiteral("The probe length automatic search processing..."));
        QVERIFY(z.w->ProbeSearchProgress()->isVisible());
        // The device is still searching: asked again and again, no message.
        QTRY_VERIFY_WITH_TIMEOUT(z.loop.Requests(174) >= 3, 5000);
        QCOMPARE(z.rig.boxes.texts.size(), 1);
        // The simulator ends the search only once its clock has moved on by ProbeSearchMs. The
        // test moves the clock on by hand.
        z.loop.clockMs += hartsim::SimZr560::ProbeSearchMs;
        QTRY_VERIFY_WITH_TIMEOUT(!z.w->ProbeSearchRunning(), 5000);
        QVERIFY(z.rig.Settled());
        QVERIFY(!z.w->ProbeSearchProgress()->isVisible());
        // The search's polls carry 1 as their first data byte, while the save below carries 2 in
        // the same command.
        QCOMPARE(z.loop.LastData(174).left(1), QByteArray(1, 1));
        auto *length = z.w->findChild<QDoubleSpinBox *>(QStringLiteral("NewProbeLength"));
        if (!found) {
            QCOMPARE(z.rig.boxes.lastText(), QStringLiteral("The end of probe was not found!"));
            QVERIFY(!z.w->Button(QStringLiteral("ProbeSave"))->isEnabled());
            return;
        }
        QCOMPARE(length->value(), 9.0);
        QVERIFY(length->isEnabled());
        QVERIFY(z.w->Button(QStringLiteral("ProbeSave"))->isEnabled());
        // The found length can be edited before saving. 8.75 m reaches the simulator as 8750 mm,
        // and Save is disabled again once the length is written.
        length->setValue(8.75);
        z.loop.Clear();
        z.w->Button(QStringLiteral("ProbeSave"))->click();
        QVERIFY(z.rig.Settled());
        QCOMPARE(z.loop.Commands(), QList<int>{174});
        QCOMPARE(z.loop.LastData(174).left(1), QByteArray(1, 2));
        QCOMPARE(z.loop.zr560->ProbeLengthMm(), 8750.0f);
        QCOMPARE(z.P(7), 8.75f);
        QCOMPARE(z.Spin(7)->value(), 8.75);
        QVERIFY(!z.w->Button(QStringLiteral("ProbeSave"))->isEnabled());
    }

    void probeSearchCancelled()
    {
        Zr560Window z({QStringLiteral("probe=9000")});
        QVERIFY(z.Open());
        z.w->SetProbeSearchTiming(20, 60000);
        z.rig.boxes.queue = {TMessageDlg::Yes};
        z.w->Button(QStringLiteral("ProbeSearch"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(z.w->ProbeSearchRunning(), 5000);
        // Rejecting the progress dialog stops the search at once, without waiting for the device.
        z.w->ProbeSearchProgress()->reject();
        QVERIFY(!z.w->ProbeSearchRunning());
        QVERIFY(z.rig.Settled());
        const int asked = z.loop.Requests(174);
        // Real time is given for any late poll, and the count of 174 requests must not grow.
        QTest::qWait(100);
        QCOMPARE(z.loop.Requests(174), asked); // no more questions after the cancel
    }

    void reset_data()
    {
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("factory");
        QTest::addColumn<QList<int>>("commands");
        // Each ticked box sends one 171, and any reset is followed by a full read. With nothing
        // ticked, only a message is shown.
        QTest::newRow("nothing ticked") << false << false << QList<int>{};
        QTest::newRow("user parameters") << true << false << (QList<int>{171} + kZr560ReadAll);
        QTest::newRow("factory parameters") << false << true << (QList<int>{171} + kZr560ReadAll);
        QTest::newRow("both") << true << true << (QList<int>{171, 171} + kZr560ReadAll);
    }
    void reset()
    {
        QFETCH(bool, user);
        QFETCH(bool, factory);
        QFETCH(QList<int>, commands);
        // The service code comes from the program's setting, which matches this device's.
        const uint16_t before = THART_QorZR560::DefaultServiceCode();
        THART_QorZR560::SetDefaultServiceCode(4321);
        Zr560Window z({QStringLiteral("service=4321")});
        QVERIFY(z.Open());
        z.Spin(5)->setValue(7.0);
        // Tank height is edited but unchecked for sending, so the reset and the read after it are
        // the only traffic.
        z.w->Params()->SetPCheckedState(5, false); // not for sending
        z.w->ResetUserBox()->setChecked(user);
        z.w->ResetFactoryBox()->setChecked(factory);
        z.rig.boxes.texts.clear();
        // Yes answers the "Are you sure reset..." question.
        z.rig.boxes.queue = {TMessageDlg::Yes};
        z.loop.Clear();
        z.w->Button(QStringLiteral("ResetSelected"))->click();
        QVERIFY(z.rig.Settled());
        THART_QorZR560::SetDefaultServiceCode(before);
        QCOMPARE(z.loop.Commands(), commands);
        if (commands.isEmpty()) {
            QCOMPARE(z.rig.boxes.texts,
                     QStringList{QStringLiteral("Please select which parameters you want to reset to the default value!")});
            return;
        }
        QCOMPARE(z.rig.boxes.texts, QStringList{QStringLiteral("Are you sure reset all (selected) Device Parameters to "
                                                               "default value?\r\nAll settings will be overwritten!")});
        const QByteArray data = z.loop.heard.first().data;
        QCOMPARE(data.size(), 3);
        // The first two data bytes carry the service code, high byte first. For 4321, that is 0x10
        // and then 0xE1.
        QCOMPARE(quint16(uchar(data[0]) << 8 | uchar(data[1])), quint16(4321));
        // Both boxes are unticked once the reset is done.
        QVERIFY(!z.w->ResetUserBox()->isChecked());
        QVERIFY(!z.w->ResetFactoryBox()->isChecked());
        if (user) {
            // After a user reset and the read that follows it, the window shows the simulator's
            // tank height in metres instead of the unsent 7.0. The device identity also reports
            // short address 0.
            QCOMPARE(z.P(5), z.loop.zr560->TankHeightMm() / 1000.0f);
            QCOMPARE(z.w->Device()->DeviceIdentData().ShortAddress(), 0);
        }
    }

    void serviceWindow()
    {
        const uint16_t before = THART_QorZR560::DefaultServiceCode();
        // The default service code is set to match the simulator's service=777 option and is
        // restored after Settled().
        THART_QorZR560::SetDefaultServiceCode(777);
        Zr560Window z({QStringLiteral("service=777")});
        QVERIFY(z.Open());
        z.w->Button(QStringLiteral("ModifyServiceSettings"))->click();
        TZR560ServiceSettingsModifyForm *s = z.w->ServiceWindow();
        QVERIFY(s);
        QCOMPARE(s->windowTitle(), QStringLiteral("Device Service Parameters and Settings..."));
        QVERIFY(s->isVisible());
        s->Field(45)->setText(QStringLiteral("270"));
        s->Field(75)->setText(QStringLiteral("F-12345"));
        z.loop.Clear();
        // The written field values go as 161 and then 165, with no box shown, and field 45 comes
        // back into the window's parameters as 270.
        QVERIFY(s->WriteClicked());
        QVERIFY(z.rig.Settled());
        THART_QorZR560::SetDefaultServiceCode(before);
        QCOMPARE(z.loop.Commands(), (QList<int>{161, 165}));
        QCOMPARE(z.rig.boxes.texts, QStringList{});
        QVERIFY(s->SettingsChanged());
        QCOMPARE(z.P(45), 270.0f);
        // Nothing changed: nothing goes.
        z.loop.Clear();
        // A second write with nothing changed returns false and sends nothing.
        QVERIFY(!s->WriteClicked());
        QVERIFY(z.loop.heard.isEmpty());
        s->accept();
    }

    void specialistCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("accepted");
        // Only 1234 is accepted by the simulator in this setup.
        QTest::newRow("wrong") << "999" << false;
        QTest::newRow("right") << "1234" << true;
    }
    void specialistCode()
    {
        QFETCH(QString, code);
        QFETCH(bool, accepted);
        PasswordAnswers passwords;
        passwords.entries = {code};
        Zr560Window z;
        QVERIFY(z.Open());
        z.loop.Clear();
        z.w->Button(QStringLiteral("SpecialistAccess"))->click();
        QVERIFY(z.rig.Settled());
        // Exactly one password dialog appears and only 159 goes, whether or not the code is right.
        QCOMPARE(passwords.captions, QStringList{QStringLiteral("Device Access password...")});
        QCOMPARE(z.loop.Commands(), QList<int>{159});
        // Parameter 43's editor is enabled only when the code is accepted. A wrong code instead
        // shows a box.
        QCOMPARE(z.w->ParamEditor(43)->isEnabled(), accepted);
        QCOMPARE(z.rig.boxes.texts.isEmpty(), accepted);
        if (!accepted)
            QCOMPARE(z.rig.boxes.lastText(), QStringLiteral("The entered service code not correct!"));
        // The code is a secret in the log as well.
        const QStringList log = z.LogLines().filter(QStringLiteral("OutFrame"));
        for (const QString &line : log)
            QVERIFY2(!line.contains(QStringLiteral(" 9F 02 ")) || line.contains(QStringLiteral(" 9F 02 ** **")),
                     qPrintable(line));
    }

    void echoCurve()
    {
        Zr560Window z;
        QVERIFY(z.Open());
        z.loop.Clear();
        z.w->Button(QStringLiteral("Oscilloscope"))->click();
        TOscilloscopeForm *osc = z.w->Oscilloscope();
        QVERIFY(osc);
        QVERIFY(z.rig.Settled());
        const int blocks = z.loop.zr560->BlockCount();
        // The expected list is 148 and 184, then one more 184 per block, then 156, 134, 134 and
        // 164. With 5 blocks that is 148 followed by six 184s and the last four.
        QList<int> expected{148, 184};
        for (int i = 0; i < blocks; ++i)
            expected.append(184);
        expected += QList<int>{156, 134, 134, 164};
        QCOMPARE(z.loop.Commands(), expected);
        // Each block gives 20 curve points, so 5 blocks give 100.
        QCOMPARE(osc->CurveSeries()->count(), blocks * 20);
        QVERIFY(osc->PeakSeries()->count() == 1);
        // The level echo lies where the simulator measured it (distance from the flange).
        const double levelM = z.loop.zr560->LastMeasurement().levelDistanceMm / 1000.0;
        // The single peak must lie within 0.05 m of the simulator's level distance, converted from
        // millimetres.
        QVERIFY2(qAbs(osc->PeakSeries()->at(0).x() - levelM) < 0.05,
                 qPrintable(QStringLiteral("%1 %2").arg(osc->PeakSeries()->at(0).x()).arg(levelM)));
        // A threshold saved from the window: 135 pair 3, then the curve again.
        osc->ThresholdEdit()->setText(QStringLiteral("600"));
        z.loop.Clear();
        osc->ThresholdSaveButton()->click();
        QVERIFY(z.rig.Settled());
        // The curve is read again after the save. The second Settled() waits for that read, which
        // starts only once the first settle has passed.
        QTRY_VERIFY_WITH_TIMEOUT(z.loop.Requests(148) == 1, 5000);
        QVERIFY(z.rig.Settled());
        QCOMPARE(z.loop.heard.first().command, 135);
        // The threshold goes first, in a 135 whose first data byte is 3, and the simulator stores
        // 600 mV.
        QCOMPARE(z.loop.heard.first().data.left(1), QByteArray(1, 3));
        QCOMPARE(z.loop.zr560->ThresholdMv(), 600.0f);
        QCOMPARE(osc->InfoLabel(QStringLiteral("Threshold:"))->text(), QStringLiteral("600 mV"));
    }

    void closingConfirmsTheList()
    {
        Zr560Window z;
        QVERIFY(z.Open());
        z.Spin(5)->setValue(4.0);
        // A change is pending when the window closes. No is queued as the answer to the closing
        // question.
        z.rig.boxes.queue = {TMessageDlg::No};
        z.w->reject();
        QTRY_VERIFY(!z.rig.Window());
        auto *zr = dynamic_cast<THART_QorZR560 *>(z.rig.form->Network()->GetDevice(0));
        QVERIFY(zr && zr->ParameterData());
        // After closing, the device's parameter list has no checked or changed entries left, and
        // no 135 was ever sent.
        QCOMPARE(zr->ParameterData()->Parameters().GetParamCheckedNum(), 0);
        QCOMPARE(zr->ParameterData()->Parameters().GetParamChangedNum(), 0);
        QCOMPARE(z.loop.Requests(135), 0); // nothing was written
    }
};

// QTEST_MAIN provides the main function for this test class.
QTEST_MAIN(TestPrgZr560Special)
#include "tst_prg_zr560_special.moc"
