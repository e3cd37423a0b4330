// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560 programming window against the simulator's ZR560, one workflow per test with
// the simulator's received commands as the evidence: its pages in both layouts, reading all
// settings (with progress, and cancelled), one changed setting sending exactly its
// commands, the setting check, the upload's questions about the table and the 20 mA value
// answered each way, and deleting the device's table.
#include "prg_rig.h"

#include "app/device_windows.h"
#include "app/zr560/echo_curve_window.h"
#include "app/log_form.h"
#include "app/main_form.h"
#include "app/node_form.h"
#include "app/password_dialog.h"
#include "app/zr560/prg_window_zr560.h"
#include "app/zr560/vmt_list_frame_zr560.h"
#include "app/zr560/zr560_service_form.h"
#include "devicedata/identity.h"
#include "devices/echo_curve_target.h"
#include "devices/hart_qor_zr560.h"
#include "network/hart_network.h"
#include "params/param_holder.h"
#include "params/param_item.h"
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


// Qt Test runs each private slot as a test, and a slot with a matching _data slot runs once per
// row added there. Each test builds its own Zr560Window, opens it, acts through the window's
// widgets and then checks z.loop, the record of commands the simulator received, together with
// z.rig.boxes, the texts of the message boxes shown.
class TestPrgZr560 : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the layout flag, the prefix the window title must start with, and the caption
    // of the first page in that layout.
    void pagesOfBothLayouts_data()
    {
        QTest::addColumn<bool>("oem");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("devicePage");
        QTest::newRow("Quormat") << false << "Quormat - ZR560 Sondrel" << "Device (ZR560 - Sondrel)";
        QTest::newRow("partner") << true << "Vorlind-Kestel - TLR Guided Wave Radar" << "Device (TLR Guided Wave Radar)";
    }
    void pagesOfBothLayouts()
    {
        QFETCH(bool, oem);
        QFETCH(QString, caption);
        QFETCH(QString, devicePage);
        // The layout switch is a static setting read when the window opens, so it must be set
        // before Open.
        TAppDeviceWindows::SetZR560OemLayout(oem);
        Zr560Window z;
        QVERIFY(z.Open(false));
        // The switch is reset right after Open and before any check, so a failing title or page
        // check does not leave the partner layout on for the tests that follow.
        TAppDeviceWindows::SetZR560OemLayout(false);
        QVERIFY(z.w->windowTitle().startsWith(caption));
        const QStringList pages = z.w->PageCaptions();
        QCOMPARE(pages.first(), devicePage);
        for (const char *p : {"Device Identification", "Sensor Info", "Output and PV", "Calibration", "Special",
                              "Identification", "Application", "Measurement configuration", "Outputs",
                              "Measurement optimalization", "Linearization curve"})
            QVERIFY2(pages.contains(QString::fromLatin1(p)), p);
        // The parameter list's page stays out of the tree.
        QVERIFY(pages.contains(QStringLiteral("ProfileMode")));
        // The first top-level tree item holds every page but two, so 13 page captions would mean
        // 11 children.
        QCOMPARE(z.w->PageTree()->topLevelItem(0)->childCount(), pages.size() - 2);
        // The page is found by its caption, not by a fixed index, because the two layouts can
        // order their pages differently.
        z.w->ShowPage(z.w->PageIndex(QStringLiteral("Linearization curve")));
        QCOMPARE(z.w->CaptionPanelText(), QStringLiteral("Linearization curve - VMT"));
        QVERIFY(z.w->VMTFrameHost());
        // Buttons are looked up by object name, so these checks fail if a button is renamed.
        QVERIFY(z.w->Button(QStringLiteral("Oscilloscope")));
        QCOMPARE(z.w->Button(QStringLiteral("ProbeSearch"))->toolTip(),
                 QStringLiteral("Automatically measures the length of the probe"));
    }

    void readSettingsWithProgress()
    {
        Zr560Window z;
        QVERIFY(z.Open(false));
        // The record of heard commands is emptied here, so the exact comparison below sees only
        // the traffic of the read-all.
        z.loop.Clear();
        z.w->ReadAllButton()->click();
        // This is checked before Settled(), while the read is still under way.
        QCOMPARE(z.w->ProgressPanel()->Text(), QStringLiteral("Device parameters, settings reading..."));
        QVERIFY(z.w->ProgressPanel()->Total() >= kZr560ReadAll.size()); // control steps count too
        QVERIFY(z.rig.Settled());
        // The list is compared exactly, so the order of the read and any extra or missing command
        // both count.
        QCOMPARE(z.loop.Commands(), kZr560ReadAll);
        // A read that succeeds shows no message box.
        QVERIFY(z.rig.boxes.texts.isEmpty());
        // The pages show what the device has (lengths in its unit, metres).
        QCOMPARE(z.P(5), 12.0f);
        QCOMPARE(z.Spin(5)->value(), 12.0);
        QCOMPARE(z.w->findChild<QLabel *>(QStringLiteral("P5Unit"))->text(), QStringLiteral("m"));
        QCOMPARE(z.w->WriteProtectStatus()->text(), QStringLiteral("Not Active"));
        QCOMPARE(z.w->findChild<QLabel *>(QStringLiteral("Version number:"))->text(), QStringLiteral("2.14 R03 A"));
        // Values that were just read count as unchanged, so a Send at this point would have
        // nothing to write.
        QVERIFY(!z.w->IsChangeWhicheverDevSettings());
    }

    void readSettingsCancelled()
    {
        Zr560Window z;
        QVERIFY(z.Open(false));
        z.loop.Clear();
        z.w->ReadAllButton()->click();
        z.w->ProgressPanel()->CancelButton()->click(); // "Are you sure abort..." Yes
        QVERIFY(z.rig.Settled());
        // The abort question comes first and the notice of the cancelled download second. No other
        // box is shown.
        QCOMPARE(z.rig.boxes.texts, (QStringList{QStringLiteral("Are you sure abort the current process?"),
                                                 QStringLiteral("The download was canceled!")}));
        // Fewer commands than a full read were heard, which shows the cancel stopped the traffic
        // part way through.
        QVERIFY(z.loop.heard.size() < kZr560ReadAll.size());
        QVERIFY(!z.w->ProgressPanel()->isVisibleTo(z.w));
        QVERIFY(!z.w->GetAblakTiltva());
    }

    // One setting changed: exactly the commands that carry it reach the device.
    void oneSettingItsCommands_data()
    {
        // number is the parameter ID edited through z.Spin, and commands is the exact list the
        // simulator must receive. For example, tank height (5) and dead zone (6) both go through
        // 135, damping through 34, error delay through 133 and the 4 mA value through 35.
        QTest::addColumn<int>("number");
        QTest::addColumn<double>("value");
        QTest::addColumn<QList<int>>("commands");
        QTest::newRow("tank height") << 5 << 12.5 << QList<int>{135};
        QTest::newRow("dead zone") << 6 << 0.5 << QList<int>{135};
        QTest::newRow("damping") << 18 << 7.0 << QList<int>{34};
        QTest::newRow("error delay") << 13 << 10.0 << QList<int>{133};
        QTest::newRow("4 mA value") << 16 << 1.0 << QList<int>{35};
    }
    void oneSettingItsCommands()
    {
        QFETCH(int, number);
        QFETCH(double, value);
        QFETCH(QList<int>, commands);
        Zr560Window z;
        QVERIFY(z.Open());
        // Setting the spin box is enough to mark the parameter as changed and to enable Send, as
        // the next two checks show.
        z.Spin(number)->setValue(value);
        QVERIFY(z.w->IsChangeWhicheverDevSettings());
        QVERIFY(z.w->SendButton()->isEnabled());
        QVERIFY(z.Send());
        // One question, naming the setting that goes.
        QCOMPARE(z.rig.boxes.texts.size(), 1);
        QVERIFY(z.rig.boxes.texts.first().startsWith(kConfirmUpload));
        // The confirmation lists the setting on its own line as CRLF, the trimmed parameter name,
        // a colon and a space. The check therefore also fails if the name is not there.
        const QString name = z.w->Params()->GetItemByPID(number)->Name().trimmed();
        QVERIFY2(z.rig.boxes.texts.first().contains(QStringLiteral("\r\n") + name + QStringLiteral(": ")),
                 qPrintable(z.rig.boxes.texts.first()));
        // Only the carrying command may go, so a tank height change produces {135} and nothing
        // else.
        QCOMPARE(z.loop.Commands(), commands);
        // A write that the device accepted clears the changed state.
        QVERIFY(!z.w->IsChangeWhicheverDevSettings());
        // Read back (once, for the tank height): the device keeps the new value.
        if (number != 5)
            return;
        z.loop.Clear();
        z.w->ReadAllButton()->click();
        QVERIFY(z.rig.Settled());
        QCOMPARE(double(z.P(number)), value);
        // 12.5 m reaches the simulator as 12500 mm.
        QCOMPARE(z.loop.zr560->TankHeightMm(), 12500.0f);
    }

    void tankHeightAndDamping()
    {
        Zr560Window z;
        QVERIFY(z.Open());
        z.Spin(5)->setValue(13.25);
        z.Spin(18)->setValue(3.0);
        QVERIFY(z.Send());
        // With two settings changed, 135 goes before 34. Damping is stored by the simulator's
        // transmitter part and the tank height by its ZR560 part.
        QCOMPARE(z.loop.Commands(), (QList<int>{135, 34}));
        QCOMPARE(z.loop.zr560->TankHeightMm(), 13250.0f);
        QCOMPARE(z.loop.transmitter->Damping(), 3.0f);
    }

    // The setting check refuses what the device would not take, with nothing sent.
    void settingCheckRefuses()
    {
        Zr560Window z;
        QVERIFY(z.Open());
        // The dead zone is set one metre beyond the probe length held in parameter 7. With a 9 m
        // probe it would be 10 m.
        z.Spin(6)->setValue(z.P(7) + 1); // dead zone beyond the probe
        QVERIFY(z.Send());
        // The refusal box is the last one shown. The upload never starts, so the record stays
        // empty.
        QCOMPARE(z.rig.boxes.lastText(), QStringLiteral("The specified dead zone is not correct!\r\nPlease check the value!"));
        QVERIFY(z.loop.heard.isEmpty());
        // Because nothing was written, the change stays pending.
        QVERIFY(z.w->IsChangeWhicheverDevSettings());
    }

    // A value the device refused stays the user's, marked as not written, with what the
    // device holds beside it; a value the device took loses its mark.
    void refusedValueShowsAsRefused()
    {
        // The rig option makes the simulator refuse command 135.
        Zr560Window z({QStringLiteral("refuse=135:16")});
        QVERIFY(z.Open());
        const double before = z.P(5);
        // The "unsent" dynamic property marks a spin box whose value has not been written. Editing
        // the value sets the mark.
        QVERIFY(!z.Spin(5)->property("unsent").toBool());
        z.Spin(5)->setValue(before + 1);
        QVERIFY(z.Spin(5)->property("unsent").toBool());
        // Confirm the upload, then cancel at the device's refusal.
        QVERIFY(z.Send({TMessageDlg::Yes, TMessageDlg::Cancel}));
        QCOMPARE(z.loop.Commands(), (QList<int>{135}));
        // The refused value stays in the editor instead of reverting to the device's value.
        QCOMPARE(z.Spin(5)->value(), before + 1);
        QVERIFY(z.Spin(5)->property("unsent").toBool());
        // The tooltip carries the device's value, formatted with up to 7 significant digits, so 12
        // appears as "12".
        QVERIFY2(z.Spin(5)->toolTip().contains(QString::number(before, 'g', 7)), qPrintable(z.Spin(5)->toolTip()));
        QVERIFY(z.w->IsChangeWhicheverDevSettings());
        // The next Send gets through and the mark goes.
        z.loop.Clear();
        // The same 135 goes again and is accepted this time, which shows that the refusal here hit
        // only the first attempt.
        QVERIFY(z.Send());
        QCOMPARE(z.loop.Commands(), (QList<int>{135}));
        QVERIFY(!z.Spin(5)->property("unsent").toBool());
        QVERIFY(!z.w->IsChangeWhicheverDevSettings());
    }

    // The output mode, the 20 mA value and the table before anything is sent.
    void uploadTree_data()
    {
        // mode is written to parameter 11, where 3 selects the volume output and 0 the level
        // output. A value20mA below zero leaves the 20 mA value alone, and linearizationPage says
        // whether the window ends on the "Linearization curve" page.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<QPointF>>("table");
        QTest::addColumn<double>("value20mA");
        QTest::addColumn<QList<int>>("answers"); // after the upload confirmation
        QTest::addColumn<QString>("message");    // the last box
        QTest::addColumn<QList<int>>("commands");
        QTest::addColumn<bool>("linearizationPage");
        // good rises in both columns. bad falls from 100 to 50 in its second column.
        const QList<QPointF> good{{1, 100}, {5, 500}, {10, 800}};
        const QList<QPointF> bad{{1, 100}, {5, 50}};
        QTest::newRow("volume, table empty") << 3 << QList<QPointF>{} << 6.0 << QList<int>{}
                                             << "The linearization is on, but the level<=>volume conversion table is "
                                                "not filled! \r\n Check the table values, and your settings!"
                                             << QList<int>{} << true;
        QTest::newRow("volume, table invalid") << 3 << bad << 6.0 << QList<int>{}
                                               << "The linearization is on, but the level<=>volume conversion table "
                                                  "is not correct! \r\nCheck the table values, and your settings!"
                                               << QList<int>{} << true;
        // 900 is above 800, the last volume point of good, so the 20 mA value is refused before
        // anything is sent.
        QTest::newRow("volume, 20 mA too high") << 3 << good << 900.0 << QList<int>{}
                                                << "Assignment of 20 mA Value is too high! Please correct it!\r\n"
                                                   "Possible maximum value: tank height or last point of the volume table"
                                                << QList<int>{} << false;
        // Here the confirmation is the last box. 133 carries the mode change, three 141s match the
        // three points of good, and 143 follows.
        QTest::newRow("volume, all good") << 3 << good << -1.0 << QList<int>{} << kConfirmUpload
                                          << QList<int>{133, 141, 141, 141, 143} << false;
        const QString changed =
            "The VMT table has been modified, but not selected volume or ullage volume\r\nDownload the new values?";
        // In level mode the table is not in use, so the modified table brings up its own question.
        // Only Yes sends it; No and Cancel send nothing at all.
        QTest::newRow("level, table changed, yes") << 0 << good << -1.0 << QList<int>{TMessageDlg::Yes} << changed
                                                   << QList<int>{141, 141, 141, 143} << false;
        QTest::newRow("level, table changed, no") << 0 << good << -1.0 << QList<int>{TMessageDlg::No} << changed
                                                  << QList<int>{} << false;
        QTest::newRow("level, table changed, cancel") << 0 << good << -1.0 << QList<int>{TMessageDlg::Cancel}
                                                      << changed << QList<int>{} << false;
        const QString empty =
            "The table has been modified, is empty!\r\nDeletes the device table, or ignore them (table is not deleted)?";
        // An emptied table is deleted with 143 alone when the user answers Yes. Answering No keeps
        // the device's table.
        QTest::newRow("level, table emptied, delete") << 0 << QList<QPointF>{} << -1.0 << QList<int>{TMessageDlg::Yes}
                                                      << empty << QList<int>{143} << false;
        QTest::newRow("level, table emptied, ignore") << 0 << QList<QPointF>{} << -1.0 << QList<int>{TMessageDlg::No}
                                                      << empty << QList<int>{} << false;
        const QString wrong = "The table has been modified, but the filling is not correct!\r\nFixes now, or ignore "
                              "them (table not will be downloaded)?";
        // Choosing to fix an incorrect table sends nothing and leaves the window on the
        // "Linearization curve" page.
        QTest::newRow("level, table wrong, fix") << 0 << bad << -1.0 << QList<int>{TMessageDlg::Yes} << wrong
                                                 << QList<int>{} << true;
        QTest::newRow("level, table wrong, ignore") << 0 << bad << -1.0 << QList<int>{TMessageDlg::No} << wrong
                                                    << QList<int>{} << false;
    }
    void uploadTree()
    {
        QFETCH(int, mode);
        QFETCH(QList<QPointF>, table);
        QFETCH(double, value20mA);
        QFETCH(QList<int>, answers);
        QFETCH(QString, message);
        QFETCH(QList<int>, commands);
        QFETCH(bool, linearizationPage);
        Zr560Window z;
        QVERIFY(z.Open());
        if (mode == 3) {
            // Choosing volume output asks whether to fill the table now. No is queued as the
            // answer so that the table is edited below instead.
            z.rig.boxes.queue = {TMessageDlg::No}; // "Fill the table now?"
            z.Choose(11, 3);
            QVERIFY(z.rig.boxes.lastText().startsWith(QStringLiteral("The volume, ullage volume output value is selected")));
            // Selecting the volume output also sets parameter 20 to 1.
            QCOMPARE(z.P(20), 1.0f);
        }
        z.EditTable(table);
        if (value20mA >= 0) {
            // QDoubleSpinBox clamps setValue to its maximum, so the maximum is raised first.
            // Without this, 900 would be cut down and the "too high" row would not be tested.
            z.Spin(17)->setMaximum(1e6);
            z.Spin(17)->setValue(value20mA);
        }
        // Starting from page 0 means the page check at the end shows only whether the upload
        // itself moved to the linearization page.
        z.w->ShowPage(0);
        // Earlier boxes, such as the fill-table question, are cleared so that the first text is
        // the upload confirmation.
        z.rig.boxes.texts.clear();
        // Every row first confirms the upload. The row's own answers come after that.
        QList<int> all{TMessageDlg::Yes};
        all += answers;
        QVERIFY(z.Send(all));
        QVERIFY(!z.rig.boxes.texts.isEmpty());
        QVERIFY(z.rig.boxes.texts.first().startsWith(kConfirmUpload));
        // The upload question lists what goes (the last box when nothing else was asked).
        QVERIFY2(z.rig.boxes.texts.last().startsWith(message), qPrintable(z.rig.boxes.texts.last()));
        QCOMPARE(z.loop.Commands(), commands);
        QCOMPARE(z.w->CurrentPage() == z.w->PageIndex(QStringLiteral("Linearization curve")), linearizationPage);
        // When the table went, the simulator holds as many points as were edited, for example 3
        // for good.
        if (commands.contains(141))
            QCOMPARE(z.loop.zr560->TableSize(), uint8_t(table.size()));
    }

    void deleteWholeTable_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QList<int>>("commands");
        // In volume mode the table is in use: the delete is refused with no question and nothing
        // is sent. In level mode Yes sends only 143.
        QTest::newRow("in use") << 3 << int(TMessageDlg::Yes) << QList<int>{};
        QTest::newRow("level, yes") << 0 << int(TMessageDlg::Yes) << QList<int>{143};
        QTest::newRow("level, cancel") << 0 << int(TMessageDlg::Cancel) << QList<int>{};
    }
    void deleteWholeTable()
    {
        QFETCH(int, mode);
        QFETCH(int, answer);
        QFETCH(QList<int>, commands);
        Zr560Window z;
        QVERIFY(z.Open());
        // The mode is set straight in the parameter holder, so the fill-table question that Choose
        // brings up is not shown.
        z.w->Params()->SetPValue(11, float(mode));
        z.rig.boxes.texts.clear();
        z.rig.boxes.queue = {answer};
        z.loop.Clear();
        z.w->Button(QStringLiteral("VMTDeleteAll"))->click();
        QVERIFY(z.rig.Settled());
        QCOMPARE(z.loop.Commands(), commands);
        // QList::value returns an empty string when no box was shown, so a missing box fails the
        // comparison instead of crashing.
        QCOMPARE(z.rig.boxes.texts.value(0),
                 mode == 3 ? QStringLiteral("The linearization table can not be deleted because the table is in use!\r\n"
                                            "The current source mode: volume or ullage volume mode is selected.")
                           : QStringLiteral("Attention! This action deletes the entire table in this device's!\r\n Are "
                                            "you sure you want to delete the entire table?"));
    }

    // The gate never writes; unlocking with a wrong and then the right password.

    // The table frame sits on the "Linearization curve" page, shows the device's table and
    // sends its device actions through the window (its refusals and questions first).
    void tableFrameOnTheLinearizationPage()
    {
        Zr560Window z;
        QVERIFY(z.Open());
        TVMTList_Frame_ZR560 *frame = z.w->VMTFrame();
        QVERIFY(frame);
        QVERIFY(z.w->VMTFrameHost()->isAncestorOf(frame));
        QVERIFY(frame->VMTHolder());
        // The frame works on the same device object as the window, and its table holder is that
        // device's own VMT table, not a copy.
        QCOMPARE(frame->Device(), dynamic_cast<THART_QorZR560 *>(z.w->Device()));
        QCOMPARE(frame->VMTHolder(), &frame->Device()->VMT_Table());
        // Volume mode: the window refuses to delete the table in use.
        z.w->Params()->SetPValue(11, 3.0f);
        z.rig.boxes.texts.clear();
        z.rig.boxes.queue = {int(TMessageDlg::Yes)};
        z.loop.Clear();
        // The frame's button is refused by the window in the same way as the window's own
        // VMTDeleteAll.
        frame->DeleteAllButton()->click();
        QVERIFY(z.rig.Settled());
        QCOMPARE(z.loop.Commands(), QList<int>{});
        QVERIFY(z.rig.boxes.texts.value(0).startsWith(QStringLiteral("The linearization table can not be deleted")));
        // Level mode: the window's question, then exactly the table's size command.
        z.w->Params()->SetPValue(11, 0.0f);
        z.rig.boxes.texts.clear();
        z.rig.boxes.queue = {int(TMessageDlg::Yes)};
        // The record is not cleared again because the refused delete above sent nothing. The {143}
        // below is therefore this click's traffic alone.
        frame->DeleteAllButton()->click();
        QVERIFY(z.rig.Settled());
        QCOMPARE(z.loop.Commands(), QList<int>{143});
        QVERIFY(z.rig.boxes.texts.value(0).startsWith(QStringLiteral("Attention! This action deletes")));
    }
};

// QTEST_MAIN provides the main function that creates the application object and runs every private
// slot of the class.
QTEST_MAIN(TestPrgZr560)
#include "tst_prg_zr560.moc"
