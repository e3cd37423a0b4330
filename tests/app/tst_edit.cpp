// SPDX-License-Identifier: GPL-3.0-or-later
// In-place editing of address, tag, descriptor and message in the device list: the checks
// and their messages, the address conflict question answered each way, exactly one write
// command reaching the simulated device, and a write the device refuses: the Retry/Cancel/
// Ignore question, and the old value shown again unless the write went through.
#include "app_rig.h"

#include "app/log_form.h"
#include "app/main_form.h"
#include "app/node_form.h"
#include "app/project_tree.h"
#include "hart/hart_generic.h"
#include "devicedata/identity.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "sim/sim_fault.h"
#include "transport/com_log.h"

#include <QLineEdit>
#include <QtTest>

using namespace orvex;

namespace {

// A main window with one network on the loop, detected and idle.
struct Detected {
    PrivateFolders folders;
    BoxAnswers boxes;
    SimLoop sim;
    std::shared_ptr<SimState> second = std::make_shared<SimState>();
    std::unique_ptr<TOrvex2_MainForm> main;
    TNodeListForm *form = nullptr;

    // Building the second ZR560 before the main window and its network exist means the first
    // detection already finds it. The conflict test relies on it answering at address 2, which it
    // checks through the second row's address cell. Its window commands keep their state in
    // second.
    explicit Detected(bool twoZr560 = false)
    {
        if (twoZr560)
            AddWindowCommands(sim.bus.AddDevice(hartsim::SimDevice::Zr560(2, 0x00B2C3)), second);
        // The ini file sits in the fixture's private config folder, so settings written by one
        // test are not seen by the next.
        main = std::make_unique<TOrvex2_MainForm>(TAppOptions{}, folders.config() + QStringLiteral("/t.ini"));
        main->SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, sim.Path(), 3);
        // form points into the network owned by main, so it is valid only as long as main is.
        form = main->CreateNetwork(s)->FNodeForm;
    }
    // Returns false at once when the form refuses to start a scan. Otherwise it waits up to 10 s
    // until the scan window is gone, the network is idle, at least one device is listed and the
    // simulator has counted a command 13 request.
    bool detect()
    {
        if (!form->NodeDetectStart())
            return false;
        return QTest::qWaitFor(
            [this] { return !form->ScanningForm() && form->Network()->GetSystemStatus() == sys_stat_IDLE
                            && form->DeviceNum() > 0 && sim.Requests(13) > 0; },
            10000);
    }
    // Waits up to 5 s for the network to go idle, for example after a write that was queued by an
    // edit.
    bool idle()
    {
        return QTest::qWaitFor([this] { return form->Network()->GetSystemStatus() == sys_stat_IDLE; }, 5000);
    }
    // QVERIFY inside this void helper returns only from the helper. A refused BeginEdit is
    // recorded as a failure, but the calling test goes on to its next line.
    void edit(int row, int column, const QString &text)
    {
        QVERIFY(form->BeginEdit(row, column));
        form->Editor()->setText(text);
        form->CommitEdit();
    }
};

} // namespace

class TestEdit : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a column, the text typed and the exact message box text expected. Tag,
    // descriptor and message limits are 8, 16 and 32 characters, so each too-long row is one
    // character over.
    void refused_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("tag too long") << int(TNodeListForm::colTag) << "ABCDEFGHI" << "Too long, max length is: 8";
        QTest::newRow("tag bad character") << int(TNodeListForm::colTag) << "AB~C" << "Error! Incorrect syntax for Tag fields!";
        QTest::newRow("descriptor too long") << int(TNodeListForm::colDescriptor) << "ABCDEFGHIJKLMNOPQ"
                                             << "Too long, max length is: 16";
        QTest::newRow("descriptor bad") << int(TNodeListForm::colDescriptor) << "a{b"
                                        << "Error! Incorrect syntax for Descriptor fields!";
        QTest::newRow("message too long") << int(TNodeListForm::colMessage) << QString(33, QLatin1Char('M'))
                                          << "Too long, max length is: 32";
        QTest::newRow("message bad") << int(TNodeListForm::colMessage) << QString::fromUtf8("HÉLLO")
                                     << "Error! Incorrect syntax for Message fields!";
        QTest::newRow("address letters") << int(TNodeListForm::colAddress) << "1a"
                                         << "Error! The \"address\" Only can be numbers!";
        QTest::newRow("address negative") << int(TNodeListForm::colAddress) << "-1"
                                          << "Error! The \"address\" Only can be numbers!";
    }
    // The old cell text is kept to show the refusal leaves it alone. Clearing the requests makes
    // heard count only what the edit itself sends.
    void refused()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Detected d;
        QVERIFY(d.detect());
        const QString before = d.form->CellText(0, column);
        d.sim.ClearRequests();
        d.edit(0, column, text);
        QCOMPARE(d.boxes.lastText(), message);
        // The editor stays open for a correction; nothing was written.
        QVERIFY(d.form->EditInProgress());
        QVERIFY(!d.form->Editor()->isHidden());
        QVERIFY(Settled(d.form));
        QCOMPARE(d.sim.heard.size(), 0);
        QCOMPARE(d.form->CellText(0, column), before);
        // Escape abandons.
        QTest::keyClick(d.form->Editor(), Qt::Key_Escape);
        QVERIFY(!d.form->EditInProgress());
    }

    // 16 is the first address past the 0 to 15 range that a HART 5 device accepts.
    void addressAboveTheDevicesRange()
    {
        Detected d;
        QVERIFY(d.detect());
        // The simulated ZR560 speaks HART 5: addresses end at 15, as orvex-cli write says too.
        QCOMPARE(d.form->Network()->GetDevice(0)->DeviceIdentData().DeviceHARTRev(), 5);
        d.edit(0, TNodeListForm::colAddress, QStringLiteral("16"));
        QCOMPARE(d.boxes.lastText(), QStringLiteral("Error! The address used to be between 0 and 15!"));
    }

    // Typed text is shown upper-cased. The command column is the write the simulator must hear: 18
    // for both tag and descriptor, 17 for message and 6 for address.
    void accepted_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("command");
        QTest::newRow("tag lower case") << int(TNodeListForm::colTag) << "tank2" << "TANK2" << 18;
        QTest::newRow("tag of 8") << int(TNodeListForm::colTag) << "ABCDEFGH" << "ABCDEFGH" << 18;
        QTest::newRow("descriptor") << int(TNodeListForm::colDescriptor) << "level at silo 4" << "LEVEL AT SILO 4" << 18;
        QTest::newRow("message") << int(TNodeListForm::colMessage) << "calibrated 2026" << "CALIBRATED 2026" << 17;
        QTest::newRow("address") << int(TNodeListForm::colAddress) << "5" << "5" << 6;
    }
    // The cell is compared twice: once right after the commit, before the device has answered, and
    // again after the network is idle. heard must then hold exactly the one expected command.
    void accepted()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(int, command);
        Detected d;
        QVERIFY(d.detect());
        d.sim.ClearRequests();
        d.edit(0, column, text);
        QVERIFY(d.boxes.texts.isEmpty());
        QVERIFY(!d.form->EditInProgress());
        QCOMPARE(d.form->CellText(0, column), shown);
        QTRY_COMPARE_WITH_TIMEOUT(d.sim.Requests(command), 1, 5000);
        QVERIFY(d.idle());
        QVERIFY(Settled(d.form));
        QCOMPARE(d.sim.heard, QList<int>{command});
        QCOMPARE(d.form->CellText(0, column), shown);
        // For tag and message, the text stored in the simulated device is compared as well, so the
        // write really reached it.
        if (column == TNodeListForm::colTag)
            QCOMPARE(QString::fromLatin1(d.sim.zr560->tag), shown);
        if (column == TNodeListForm::colMessage)
            QCOMPARE(QString::fromLatin1(d.sim.zr560->message), shown);
    }

    // answer is the reply queued for the write-protected question. writes is how many command 18
    // requests the simulator must count. shown is the tag in the list and in the network's device
    // afterwards.
    void refusedWrite_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("writes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Cancel") << int(TMessageDlg::Cancel) << 1 << "OLDTAG";
        QTest::newRow("Ignore") << int(TMessageDlg::Ignore) << 1 << "OLDTAG";
        // Only the next answer carries the fault, so the repeated write after Retry gets a normal
        // answer and the new tag stays.
        QTest::newRow("Retry, then accepted") << int(TMessageDlg::Retry) << 2 << "NEWTAG";
    }
    void refusedWrite()
    {
        QFETCH(int, answer);
        QFETCH(int, writes);
        QFETCH(QString, shown);
        Detected d;
        // Setting the tag before detection makes the list read OLDTAG from the device, which the
        // wait below confirms.
        d.sim.zr560->tag = "OLDTAG";
        QVERIFY(d.detect());
        QTRY_COMPARE_WITH_TIMEOUT(d.form->CellText(0, TNodeListForm::colTag), QStringLiteral("OLDTAG"), 5000);
        QVERIFY(d.idle());
        d.sim.ClearRequests();
        d.form->SetLogWindowOnOffState(true); // a hidden log keeps no lines
        d.boxes.queue = {answer};
        // The next answer says "write protected"; the one after it is a normal answer.
        d.sim.bus.InjectFault({hartsim::SimFaultKind::ResponseCode, 7, 0, 1, 0});
        d.edit(0, TNodeListForm::colTag, QStringLiteral("newtag"));
        // The write runs asynchronously, so the question box can only be awaited, not checked at
        // once.
        QTRY_VERIFY_WITH_TIMEOUT(!d.boxes.texts.isEmpty(), 5000);
        QCOMPARE(d.boxes.texts.first(),
                 QStringLiteral("The device is write protected!\r\nRemove the write protection and try again!\r\n\r\n"
                                "Retry, process Cancel, or jump to the next item (Ignore)?"));
        QVERIFY(d.idle());
        QVERIFY(Settled(d.form));
        QCOMPARE(d.sim.Requests(18), writes);
        QCOMPARE(d.form->CellText(0, TNodeListForm::colTag), shown);
        QCOMPARE(d.form->Network()->GetDevice(0)->Tag(), shown);
        QStringList log;
        for (const TLogLine &l : d.main->NodeLists().front()->FNodeLogFormDockPanel->Model()->Lines())
            log.append(l.Message);
        // The log warning appears exactly once when the old tag is kept (Cancel, Ignore) and not
        // at all when Retry succeeds.
        const bool warned = log.filter(QStringLiteral("The new tag was not confirmed by device")).size() == 1;
        QCOMPARE(warned, shown == QLatin1String("OLDTAG"));
        // A single box means the retried write raised no second question.
        QCOMPARE(d.boxes.texts.size(), 1);
    }

    // Pressing Return on an untouched tag closes the editor without queuing any write.
    void unchangedValueWritesNothing()
    {
        Detected d;
        QVERIFY(d.detect());
        d.sim.ClearRequests();
        QVERIFY(d.form->BeginEdit(0, TNodeListForm::colTag));
        QTest::keyClick(d.form->Editor(), Qt::Key_Return);
        QVERIFY(!d.form->EditInProgress());
        QVERIFY(Settled(d.form));
        QCOMPARE(d.sim.heard.size(), 0);
    }

    // Return in the editor commits like CommitEdit, so a command 18 reaches the simulator.
    void enterCommits()
    {
        Detected d;
        QVERIFY(d.detect());
        d.sim.ClearRequests();
        QVERIFY(d.form->BeginEdit(0, TNodeListForm::colTag));
        d.form->Editor()->setText(QStringLiteral("PUMP"));
        QTest::keyClick(d.form->Editor(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(d.sim.Requests(18), 1, 5000);
    }

    // Yes writes address 2 with one command 6. No leaves the editor open and writes nothing.
    // Cancel closes the editor, so in both of the last two cases the cell keeps 0.
    void addressConflict_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("writes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("yes writes anyway") << int(TMessageDlg::Yes) << false << 1 << "2";
        QTest::newRow("no keeps editing") << int(TMessageDlg::No) << true << 0 << "0";
        QTest::newRow("cancel abandons") << int(TMessageDlg::Cancel) << false << 0 << "0";
    }
    void addressConflict()
    {
        QFETCH(int, answer);
        QFETCH(bool, editing);
        QFETCH(int, writes);
        QFETCH(QString, shown);
        Detected d(true);
        QVERIFY(d.detect());
        QCOMPARE(d.form->DeviceNum(), 2);
        QCOMPARE(d.form->CellText(1, TNodeListForm::colAddress), QStringLiteral("2"));
        d.sim.ClearRequests();
        d.form->SetLogWindowOnOffState(true); // a hidden log keeps no lines
        d.boxes.queue = {answer};
        d.edit(0, TNodeListForm::colAddress, QStringLiteral("2"));
        QCOMPARE(d.boxes.lastText(), QStringLiteral("Error! Address conflict! The specified address (2) is already in "
                                                    "use!\r\nTo keep this a new address or change?"));
        QCOMPARE(d.form->EditInProgress(), editing);
        QVERIFY(d.idle());
        QVERIFY(Settled(d.form));
        QCOMPARE(d.sim.Requests(6), writes);
        QCOMPARE(d.form->CellText(0, TNodeListForm::colAddress), shown);
    }

    // The factory column cannot be edited, row 5 does not exist with one device, and once a new
    // scan has started no cell can be opened.
    void noEditWhileBusy()
    {
        Detected d;
        QVERIFY(d.detect());
        QVERIFY(!d.form->BeginEdit(0, TNodeListForm::colFactory));
        QVERIFY(!d.form->BeginEdit(5, TNodeListForm::colTag));
        QVERIFY(d.form->NodeDetectStart());
        QVERIFY(!d.form->BeginEdit(0, TNodeListForm::colTag));
    }

    // %1 is filled with the row's factory cell text. An address edit changes the leading number,
    // and a tag edit appends the upper-cased tag.
    void projectTreeFollowsEdits_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tag") << int(TNodeListForm::colTag) << "tank7" << "0: %1 00A1B2 - TANK7";
        QTest::newRow("address") << int(TNodeListForm::colAddress) << "5" << "5: %1 00A1B2";
    }
    // The name is built before the edit; the factory cell the name uses is not changed by either
    // edit.
    void projectTreeFollowsEdits()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        Detected d;
        QVERIFY(d.detect());
        QVERIFY(d.idle());
        const QString name = expected.arg(d.form->CellText(0, TNodeListForm::colFactory));
        d.edit(0, column, text);
        // At once, while the write is on its way ...
        QCOMPARE(d.main->ProjectForm()->DeviceNames(0), QStringList{name});
        // ... and after the device confirmed it.
        QVERIFY(Settled(d.form));
        QCOMPARE(d.main->ProjectForm()->DeviceNames(0), QStringList{name});
        // The cell ends with the upper-cased text, matching what the tree shows.
        QCOMPARE(d.form->CellText(0, column), text.toUpper());
    }
};

QTEST_MAIN(TestEdit)
#include "tst_edit.moc"
