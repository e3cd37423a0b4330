// SPDX-License-Identifier: GPL-3.0-or-later
// The HART device programming window against the simulator: its pages and texts, only the
// changed groups written by "Send" (a message alone is one command 17), the long tag only
// for HART 7, the address conflict question answered each way, the single actions each
// sending exactly their command, "Invalid Device ID!", the close question, reading all
// settings with progress, a write the device refuses, and the node window refusing while
// the network is busy.
#include "prg_rig.h"

#include "app/device_windows.h"
#include "app/main_form.h"
#include "app/node_form.h"
#include "app/prg_window.h"
#include "devicedata/identity.h"
#include "devices/device_slots.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "sim/sim_transmitter.h"

#include <QAction>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace orvex;

namespace {

// Every device gets the generic window.
void genericWindows()
{
    // The maker is used for every device slot: whatever the detected device type, it builds the
    // generic programming window and passes it the address of the slot's parameter holder, so the
    // window reads and edits that slot's device object.
    TAppDeviceWindows::SetProgWindowMaker([](QWidget *parent, THARTNetwork *network, TDev_HartGeneric &slot) {
        return new THARTGenericPrgWForm(parent, network, &slot.DeviceParameterHolder());
    });
}

} // namespace

// Each test builds its own simulated loop and window rig, detects the devices, then opens the
// programming window. Commands are compared only after loop.Clear(), so the reads made while
// detecting and opening are not counted.
class TestPrgGeneric : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init() before every test function and before every data row, so each run starts
    // with the generic maker installed.
    void init() { genericWindows(); }

    // Checks the page tree, the first field values, and the status panels of a freshly opened
    // window on a HART 5 device.
    void pagesAndTexts()
    {
        PrgLoop loop;
        PrgWindowRig rig(loop);
        QVERIFY(rig.Detect());
        THARTGenericPrgWForm *w = rig.Open();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("HART Generic Device")));
        // There are five captions: the root page followed by its four child pages, in tree order.
        QCOMPARE(w->PageCaptions(), (QStringList{"Device (HART Generic)", "Device Identification", "Sensor Info",
                                                 "Output and PV", "Calibration"}));
        // The first page is the root, the others its children.
        QCOMPARE(w->PageTree()->topLevelItemCount(), 1);
        QCOMPARE(w->PageTree()->topLevelItem(0)->childCount(), 4);
        w->ShowPage(w->PageIndex(QStringLiteral("Sensor Info")));
        QCOMPARE(w->CaptionPanelText(), QStringLiteral("Sensor Info"));
        // Fields from the device object, no change marked, "Send" off.
        QCOMPARE(w->Edit(QStringLiteral("Tag"))->text(), QStringLiteral("LT-101"));
        QCOMPARE(w->Edit(QStringLiteral("PollingAddress"))->text(), QStringLiteral("0"));
        QVERIFY(!w->IsChangeWhicheverDevSettings());
        QVERIFY(!w->SendButton()->isEnabled());
        // HART 5: no long tag.
        QVERIFY(!w->Edit(QStringLiteral("LongTag"))->isEnabled());
        // The status bar: the port opened, no user level mark at 17.
        QCOMPARE(w->StatusPanelText(0), loop.Path() + QStringLiteral(" Opened."));
        // Panel 4 carries the user level mark. It is empty until a level is set, and each level
        // maps to a mark by range: 18 and 118 both give "SuU", 120 gives "ClU" and 127 gives
        // "SeU".
        QCOMPARE(w->StatusPanelText(4), QString());
        w->SetUserSecurityLevel(120);
        QCOMPARE(w->StatusPanelText(4), QStringLiteral("ClU"));
        QCOMPARE(THARTGenericPrgWForm::UserLevelMark(18), QStringLiteral("SuU"));
        QCOMPARE(THARTGenericPrgWForm::UserLevelMark(118), QStringLiteral("SuU"));
        QCOMPARE(THARTGenericPrgWForm::UserLevelMark(127), QStringLiteral("SeU"));
        // The network keeps a pointer to the open programming window. closeWithChanges checks that
        // this pointer is cleared once the window has gone.
        QVERIFY(rig.form->Network()->DevicePrgWin());
    }

    // "Send" writes only the changed groups, in the window's order.
    void sendsChangedGroups_data()
    {
        // Each edit is written as "field=value". The commands are the HART command numbers
        // expected on the loop, in the order they are sent.
        QTest::addColumn<int>("hart");
        QTest::addColumn<QStringList>("edits"); // field=value
        QTest::addColumn<QList<int>>("commands");
        QTest::newRow("message alone") << 5 << QStringList{"Message=TANK FARM 2"} << QList<int>{17};
        // Tag and date share command 18, so changing both sends one write.
        QTest::newRow("tag and date") << 5 << QStringList{"Tag=LT-202", "Date=2031-05-17"} << QList<int>{18};
        // On HART 7 the same edits add command 22, the long tag group, after command 18.
        QTest::newRow("tag and date, HART 7") << 7 << QStringList{"Tag=LT-202", "Date=2031-05-17"}
                                              << QList<int>{18, 22};
        // The descriptor also travels in command 18.
        QTest::newRow("descriptor") << 5 << QStringList{"Descriptor=SILO 4"} << QList<int>{18};
        QTest::newRow("final assembly number") << 5 << QStringList{"FinalAssembly=4711"} << QList<int>{19};
        // The edits are typed as message, tag, assembly number, address, but the sends follow the
        // window's group order: address (6), final assembly (19), tag (18), message (17).
        QTest::newRow("all in order") << 5
                                      << QStringList{"Message=M", "Tag=T", "FinalAssembly=12", "PollingAddress=4"}
                                      << QList<int>{6, 19, 18, 17};
    }
    void sendsChangedGroups()
    {
        QFETCH(int, hart);
        QFETCH(QStringList, edits);
        QFETCH(QList<int>, commands);
        // The second argument sets the HART revision of the simulated device. With 7 the long tag
        // group joins the send.
        PrgLoop loop({}, hart);
        PrgWindowRig rig(loop);
        QVERIFY(rig.Detect());
        THARTGenericPrgWForm *w = rig.Open();
        QVERIFY(w);
        for (const QString &e : edits) {
            // The field name is the text before the first '='. The value is everything after it,
            // so a value that itself contains '=' stays whole.
            const QString field = e.section(QLatin1Char('='), 0, 0);
            const QString value = e.section(QLatin1Char('='), 1);
            // The date has no line edit, so it is set through its QDateEdit, parsed from the ISO
            // form "2031-05-17".
            if (field == QLatin1String("Date"))
                w->findChild<QDateEdit *>(QStringLiteral("Date"))->setDate(QDate::fromString(value, Qt::ISODate));
            else
                w->Edit(field)->setText(value);
        }
        QVERIFY(w->SendButton()->isEnabled());
        // Clearing here means only the commands produced by "Send" are compared below.
        loop.Clear();
        w->SendButton()->click();
        // Exactly one question is asked, the upload confirmation. No other box comes up on a
        // successful send.
        QCOMPARE(rig.boxes.texts, QStringList{kConfirmUpload});
        QVERIFY(rig.Settled());
        QCOMPARE(loop.Commands(), commands);
        // Every group confirmed: nothing left to send.
        QVERIFY(!w->IsChangeWhicheverDevSettings());
        QVERIFY(!w->SendButton()->isEnabled());
        // Only the message row also checks that the simulated transmitter now holds the new text.
        if (edits.contains(QStringLiteral("Message=TANK FARM 2")))
            QCOMPARE(loop.transmitter->Message(), QStringLiteral("TANK FARM 2"));
    }

    void answeringNoSendsNothing()
    {
        PrgLoop loop;
        PrgWindowRig rig(loop);
        QVERIFY(rig.Detect());
        THARTGenericPrgWForm *w = rig.Open();
        w->Edit(QStringLiteral("Message"))->setText(QStringLiteral("X"));
        loop.Clear();
        // "No" to the upload question sends nothing. The message group then stays marked changed.
        rig.boxes.queue = {TMessageDlg::No};
        w->SendButton()->click();
        QVERIFY(rig.Settled());
        QVERIFY(loop.heard.isEmpty());
        QVERIFY(w->GroupChanged(THARTGenericPrgWForm::cg_Message));
    }

    void addressConflict_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QList<int>>("commands");
        // "Keep" writes the conflicting address (6) and then the message (17). "Change" and
        // "cancel" both send nothing at all.
        QTest::newRow("keep") << int(TMessageDlg::Yes) << QList<int>{6, 17};
        QTest::newRow("change") << int(TMessageDlg::No) << QList<int>{};
        QTest::newRow("cancel") << int(TMessageDlg::Cancel) << QList<int>{};
    }
    void addressConflict()
    {
        QFETCH(int, answer);
        QFETCH(QList<int>, commands);
        PrgLoop loop;
        // A second device at short address 2 makes address 2 already taken, so moving the first
        // device to 2 raises the conflict question.
        loop.AddSecondZr560(2);
        PrgWindowRig rig(loop, 2);
        QVERIFY(rig.Detect());
        QCOMPARE(rig.form->DeviceNum(), 2);
        THARTGenericPrgWForm *w = rig.Open(0);
        QVERIFY(w);
        w->Edit(QStringLiteral("PollingAddress"))->setText(QStringLiteral("2"));
        w->Edit(QStringLiteral("Message"))->setText(QStringLiteral("MOVED"));
        loop.Clear();
        // The first answer confirms the upload. The second answers the conflict question, which is
        // why two box texts are expected.
        rig.boxes.queue = {TMessageDlg::Yes, answer};
        w->SendButton()->click();
        QCOMPARE(rig.boxes.texts.size(), 2);
        QCOMPARE(rig.boxes.texts.at(1),
                 QStringLiteral("Error!\r\n\"Short HART Address\" Address conflict! The address (2) is already in use! "
                                "\r\nKeep this a new address or change?"));
        QVERIFY(rig.Settled());
        QCOMPARE(loop.Commands(), commands);
        // A refused upload leaves the device object as the device has it.
        if (commands.isEmpty()) {
            // After a refusal the device object still has short address 0, and the address group
            // is still marked for sending.
            QCOMPARE(w->Device()->DeviceIdentData().ShortAddress(), 0);
            QVERIFY(w->GroupChanged(THARTGenericPrgWForm::cg_PollingAddress));
        }
    }

    // The single actions of the pages send exactly their command.
    void singleActions_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QList<int>>("commands");
        // The empty field rows press a button without typing anything first.
        QTest::newRow("final assembly read") << "" << "" << "FinalAssemblyRead" << QList<int>{16};
        QTest::newRow("final assembly write") << "FinalAssembly" << "99" << "FinalAssemblyWrite" << QList<int>{19};
        // Writing the device ID sends the same command 19 as the final assembly number.
        QTest::newRow("device id as final assembly") << "DeviceId" << "777" << "DeviceIdWrite" << QList<int>{19};
        QTest::newRow("address") << "PollingAddress" << "5" << "PollingAddressWrite" << QList<int>{6};
        QTest::newRow("tag read") << "" << "" << "TagRead" << QList<int>{13};
        QTest::newRow("tag write") << "Tag" << "NEW" << "TagWrite" << QList<int>{18};
        QTest::newRow("message read") << "" << "" << "MessageRead" << QList<int>{12};
        QTest::newRow("message write") << "Message" << "HELLO" << "MessageWrite" << QList<int>{17};
        QTest::newRow("sensor") << "" << "" << "SensorRead" << QList<int>{14};
        QTest::newRow("output info") << "" << "" << "OutputInfoRead" << QList<int>{15};
        QTest::newRow("range, unit known") << "UpperRange" << "8" << "RangeWrite" << QList<int>{35};
        // Without that read, the window sends command 15 to learn the unit and then writes the
        // range with 35.
        QTest::newRow("range, unit read first") << "UpperRange" << "8" << "RangeWrite" << QList<int>{15, 35};
        QTest::newRow("set span") << "" << "" << "SetSpan" << QList<int>{36};
        QTest::newRow("set zero") << "" << "" << "SetZero" << QList<int>{37};
        QTest::newRow("damping") << "DampingTime" << "2.5" << "DampingWrite" << QList<int>{34};
        QTest::newRow("fix current") << "FixCurrent" << "12" << "FixCurrentWrite" << QList<int>{40};
        QTest::newRow("leave fixed current") << "" << "" << "FixCurrentClear" << QList<int>{40};
    }
    void singleActions()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, button);
        QFETCH(QList<int>, commands);
        PrgLoop loop;
        PrgWindowRig rig(loop);
        QVERIFY(rig.Detect());
        THARTGenericPrgWForm *w = rig.Open();
        // The branch keys on the data tag because the two range rows otherwise share every column.
        if (QTest::currentDataTag() == QLatin1String("range, unit known")) {
            w->Button(QStringLiteral("OutputInfoRead"))->click();
            QVERIFY(rig.Settled());
        }
        if (!field.isEmpty())
            w->Edit(field)->setText(value);
        loop.Clear();
        QVERIFY(w->Button(button));
        w->Button(button)->click();
        QVERIFY(rig.Settled());
        QCOMPARE(loop.Commands(), commands);
        // No box may appear for any single action. On failure, the texts are shown joined by '|'.
        QVERIFY2(rig.boxes.texts.isEmpty(), qPrintable(rig.boxes.texts.join(QLatin1Char('|'))));
        if (button == QLatin1String("DampingWrite"))
            QCOMPARE(w->Device()->Damping(), 2.5f);
        if (button == QLatin1String("FixCurrentClear"))
            QCOMPARE(loop.LastData(40).size(), 4);
    }

    // The device ID reads as in the device list (hexadecimal); a number typed there is read
    // the same way and written as the final assembly number, which shows it in decimal.
    void deviceIdAsInTheList()
    {
        PrgLoop loop;
        PrgWindowRig rig(loop);
        QVERIFY(rig.Detect());
        THARTGenericPrgWForm *w = rig.Open();
        // The field shows the device ID exactly as the device list's ID column does.
        QCOMPARE(w->Edit(QStringLiteral("DeviceId"))->text(), rig.form->CellText(0, TNodeListForm::colDeviceID));
        // "0001f4" read as hexadecimal is 0x1F4 = 256 + 240 + 4 = 500. It goes out as the three
        // bytes 00 01 F4, and the final assembly field then shows "500".
        w->Edit(QStringLiteral("DeviceId"))->setText(QStringLiteral("0001f4"));
        loop.Clear();
        w->Button(QStringLiteral("DeviceIdWrite"))->click();
        QVERIFY(rig.Settled());
        QCOMPARE(loop.Commands(), QList<int>{19});
        QCOMPARE(loop.LastData(19), QByteArray::fromHex("0001f4"));
        QCOMPARE(w->Device()->DeviceIdentData().FinalAssemblyNumber(), 500u);
        QCOMPARE(w->Edit(QStringLiteral("FinalAssembly"))->text(), QStringLiteral("500"));
    }

    void invalidDeviceId_data()
    {
        QTest::addColumn<QString>("value");
        // Each of these is refused with "Invalid Device ID!" before anything is sent. "1000000"
        // read as hexadecimal is 0x1000000 = 16777216, one more than the largest 24-bit value
        // 0xFFFFFF.
        QTest::newRow("zero") << "0";
        QTest::newRow("negative") << "-3";
        QTest::newRow("not hexadecimal") << "xyz";
        QTest::newRow("beyond 24 bits") << "1000000";
    }
    void invalidDeviceId()
    {
        QFETCH(QString, value);
        PrgLoop loop;
        PrgWindowRig rig(loop);
        QVERIFY(rig.Detect());
        THARTGenericPrgWForm *w = rig.Open();
        w->Edit(QStringLiteral("DeviceId"))->setText(value);
        loop.Clear();
        w->Button(QStringLiteral("DeviceIdWrite"))->click();
        QCOMPARE(rig.boxes.lastText(), QStringLiteral("Invalid Device ID!"));
        QVERIFY(rig.Settled());
        QVERIFY(loop.heard.isEmpty());
    }

    void closeWithChanges_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("stays");
        QTest::addColumn<QList<int>>("commands");
        // Each row is one answer to the "settings changed" question on close: whether the window
        // stays open, and which commands go out first.
        QTest::newRow("cancel keeps the window") << int(TMessageDlg::Cancel) << true << QList<int>{};
        QTest::newRow("no closes without sending") << int(TMessageDlg::No) << false << QList<int>{};
        QTest::newRow("yes sends, then closes") << int(TMessageDlg::Yes) << false << QList<int>{17};
    }
    void closeWithChanges()
    {
        QFETCH(int, answer);
        QFETCH(bool, stays);
        QFETCH(QList<int>, commands);
        PrgLoop loop;
        PrgWindowRig rig(loop);
        QVERIFY(rig.Detect());
        THARTGenericPrgWForm *w = rig.Open();
        w->Edit(QStringLiteral("Message"))->setText(QStringLiteral("PENDING"));
        loop.Clear();
        rig.boxes.queue = {answer};
        // Escape starts the close, and the pending message change raises the question.
        QTest::keyClick(w, Qt::Key_Escape); // Escape closes (and asks)
        QCOMPARE(rig.boxes.texts.value(0),
                 QStringLiteral("The settings changed!\r\nDownload the new settings (parameters) into the device?"));
        QVERIFY(rig.Settled());
        QCOMPARE(loop.Commands(), commands);
        if (stays) {
            // Cancel leaves the same window open, with the typed text and the change mark kept.
            QVERIFY(rig.Window() == w);
            QVERIFY(w->isVisible());
            QVERIFY(w->GroupChanged(THARTGenericPrgWForm::cg_Message));
            QCOMPARE(w->Edit(QStringLiteral("Message"))->text(), QStringLiteral("PENDING"));
        } else {
            // QTRY waits for the window to be gone, since the rig may report it for a while after
            // the answer.
            QTRY_VERIFY(!rig.Window());
            QVERIFY(!rig.form->Network()->DevicePrgWin());
        }
    }

    void readAllWithProgress()
    {
        PrgLoop loop;
        PrgWindowRig rig(loop);
        QVERIFY(rig.Detect());
        THARTGenericPrgWForm *w = rig.Open();
        loop.transmitter->SetWriteProtected(false);
        loop.Clear();
        QString text;
        // The panel text is taken right after the click, while the batch still runs. The panel
        // must be visible and GetAblakTiltva true at that point, and both clear once the batch
        // ends.
        w->ReadAllButton()->click();
        text = w->ProgressPanel()->Text();
        QVERIFY(w->ProgressPanel()->isVisibleTo(w));
        QVERIFY(w->GetAblakTiltva());
        QTRY_VERIFY_WITH_TIMEOUT(!w->BatchRunning(), 10000);
        QVERIFY(rig.Settled());
        QCOMPARE(text, QStringLiteral("Device parameters, settings reading..."));
        // Reading everything issues five reads in this order: tag (13), message (12), final
        // assembly (16), sensor (14), output info (15).
        QCOMPARE(loop.Commands(), (QList<int>{13, 12, 16, 14, 15}));
        QVERIFY(!w->ProgressPanel()->isVisibleTo(w));
        QVERIFY(!w->GetAblakTiltva());
        QVERIFY(rig.boxes.texts.isEmpty());
    }

    // A write the device refuses: the question, and the change stays marked.
    void refusedWrite_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("sent");
        // The sent count is the number of command 17 requests. Cancel gives 1; Retry repeats the
        // write once, giving 2.
        QTest::newRow("cancel") << int(TMessageDlg::Cancel) << 1;
        QTest::newRow("retry, then cancel") << int(TMessageDlg::Retry) << 2;
    }
    void refusedWrite()
    {
        QFETCH(int, answer);
        QFETCH(int, sent);
        PrgLoop loop;
        PrgWindowRig rig(loop);
        QVERIFY(rig.Detect());
        THARTGenericPrgWForm *w = rig.Open();
        // With write protection on, the simulated device refuses the message write.
        loop.transmitter->SetWriteProtected(true);
        w->Edit(QStringLiteral("Message"))->setText(QStringLiteral("REFUSED"));
        loop.Clear();
        // The queue answers the upload question with Yes, then the refusal question with the row's
        // answer. The trailing Cancel answers the repeated refusal after a retry.
        rig.boxes.queue = {TMessageDlg::Yes, answer, TMessageDlg::Cancel};
        w->SendButton()->click();
        QVERIFY(rig.Settled());
        QCOMPARE(loop.Requests(17), sent);
        QVERIFY(rig.boxes.texts.value(1).startsWith(
            QStringLiteral("Error: The device is password protected!\r\nThe entered password is wrong, enter the "
                           "correct password and try again!")));
        // The refusal question offers Retry, Cancel, or Ignore to skip to the next item.
        QVERIFY(rig.boxes.texts.value(1).endsWith(QStringLiteral("Retry, Cancel, or jump to the next item (Ignore)?")));
        QVERIFY(w->GroupChanged(THARTGenericPrgWForm::cg_Message));
        QVERIFY(w->SendButton()->isEnabled());
        // The device object still holds what the device has.
        QCOMPARE(w->Device()->Message(), loop.transmitter->Message());
    }

    void refusedWhileBusy()
    {
        PrgLoop loop;
        PrgWindowRig rig(loop);
        QVERIFY(rig.Detect());
        // Running polling makes the network busy. The action is disabled, and the direct call is
        // refused with a box.
        rig.form->SetRowChecked(0, true);
        QVERIFY(rig.form->PollingON());
        QVERIFY(!rig.form->Action(QStringLiteral("Device Settings"))->isEnabled());
        QVERIFY(!rig.form->ProgWindowOnOFF(0));
        QVERIFY(rig.boxes.lastText().startsWith(QStringLiteral("The device settings can not be opened while the "
                                                               "network is busy!")));
        QVERIFY(!rig.Window());
        rig.form->PollingOFF();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.form->Network()->PollingStateIsProgress(), 10000);
        QVERIFY(rig.Settled());
        rig.form->DeviceList()->setCurrentItem(rig.form->DeviceList()->topLevelItem(0));
        // After polling stops and a row is selected, the action is enabled again. QTRY allows for
        // that change to arrive later.
        QTRY_VERIFY(rig.form->Action(QStringLiteral("Device Settings"))->isEnabled());
        rig.form->Action(QStringLiteral("Device Settings"))->trigger();
        QVERIFY(rig.Window());
    }

    // The main window's menu and the project tree open the selected device's window.
    void openedFromTheMainWindow()
    {
        PrgLoop loop;
        PrgWindowRig rig(loop);
        QVERIFY(rig.Detect());
        // The main window has its own "Device Settings" action, with the tooltip "Remote
        // Programming".
        QAction *a = rig.main->Action(QStringLiteral("Device Settings"));
        QVERIFY(a);
        QCOMPARE(a->toolTip(), QStringLiteral("Remote Programming"));
        a->trigger();
        QTRY_VERIFY(rig.Window());
        // reject() closes the window. The rig then no longer reports one, so the double-click
        // below opens a fresh window.
        rig.Window()->reject();
        QTRY_VERIFY(!rig.Window());
        // Double-click in the device list (a column that is not edited in place).
        QTreeWidgetItem *item = rig.form->DeviceList()->topLevelItem(0);
        // The signal is emitted directly with the factory column. Per the comment above, that
        // column is not edited in place, so the double-click opens the programming window.
        emit rig.form->DeviceList()->itemDoubleClicked(item, TNodeListForm::colFactory);
        QVERIFY(rig.Window());
    }
};

// QTEST_MAIN supplies main(), which builds the application object and runs every private slot. The
// .moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestPrgGeneric)
#include "tst_prg_generic.moc"
