// SPDX-License-Identifier: GPL-3.0-or-later
// The network's small parts: the settings holder with its update brackets, a polling list
// item's error count and command states, and the command item list.
#include "network/network_settings.h"
#include "network/polling_list.h"
#include "network/simple_cmd_items.h"

#include <QTest>

using namespace orvex;

// Qt Test runs each private slot below as its own test case, and the rows from aktMaxAddress_data
// drive aktMaxAddress once per row.
class TestNetworkParts : public QObject {
    Q_OBJECT

private slots:
    void settingsDefaults();
    void settingsNotifyOncePerBracket();
    void settingsAssign();
    void aktMaxAddress_data();
    void aktMaxAddress();
    void pollingItemErrorCount();
    void pollingItemCommandStates();
    void simpleCmdItems();
};

// Init restores the defaults no matter what was set before it: the cycle time of 100 becomes 800,
// and the disabled frame end detection is turned back on.
void TestNetworkParts::settingsDefaults()
{
    TNodeNetworkSettingsHolder s;
    s.SetCycleTime(100);
    s.SetFrameEndDetection(false);
    s.Init();
    QCOMPARE(s.CycleTime(), 800u);
    QCOMPARE(s.GapTime(), 800u);
    QCOMPARE(s.SDStartAddress(), uint8_t(0));
    QCOMPARE(s.SDEndAddress(), uint8_t(15));
    QCOMPARE(s.MaxRetryCount(), uint8_t(1));
    QCOMPARE(s.MaxPossibleSAddress(), uint8_t(63));
    QVERIFY(s.AutoRefreshComportList());
    QVERIFY(!s.SpecialDetectOn());
    QVERIFY(!s.OnlyFirstDetect());
    QVERIFY(s.FrameEndDetection());
}

// OnChange fires only when a value really differs. BeginUpdate brackets nest, begin is reported at
// the outermost opening, and all changes inside are reported once, with end, when the outermost
// bracket closes.
void TestNetworkParts::settingsNotifyOncePerBracket()
{
    TNodeNetworkSettingsHolder s;
    QStringList calls;
    s.OnChange = [&](TNodeNetworkSettingsHolder *) { calls << QStringLiteral("change"); };
    s.OnBeginUpdate = [&](TNodeNetworkSettingsHolder *) { calls << QStringLiteral("begin"); };
    s.OnEndUpdate = [&](TNodeNetworkSettingsHolder *) { calls << QStringLiteral("end"); };
    // 800 is the gap time a fresh holder already has, so setting it changes nothing and no
    // callback fires.
    s.SetGapTime(800); // unchanged: nothing
    QVERIFY(calls.isEmpty());
    s.SetGapTime(300);
    QCOMPARE(calls, QStringList{QStringLiteral("change")});
    calls.clear();
    s.BeginUpdate();
    s.BeginUpdate();
    s.SetGapTime(200);
    s.SetCycleTime(200);
    s.EndUpdate();
    // The inner EndUpdate closes only one of the two brackets, so the two changes are still held
    // back.
    QCOMPARE(calls, QStringList{QStringLiteral("begin")});
    s.EndUpdate();
    QCOMPARE(calls, (QStringList{QStringLiteral("begin"), QStringLiteral("change"), QStringLiteral("end")}));
    calls.clear();
    s.BeginUpdate();
    s.EndUpdate();
    // An empty bracket still reports begin and end, but no change.
    QCOMPARE(calls, (QStringList{QStringLiteral("begin"), QStringLiteral("end")}));
    calls.clear();
    s.EndUpdate(); // unmatched: ignored
    QVERIFY(calls.isEmpty());
    // Init runs inside its own bracket and resets the values changed above, so exactly one change
    // is reported.
    s.Init();
    QCOMPARE(calls, (QStringList{QStringLiteral("begin"), QStringLiteral("change"), QStringLiteral("end")}));
}

// AssignTo copies the port, the end address and the frame end flag into b, and b's OnChange fires
// once for the whole copy. SetEndAddressToMaxPossible then sets the end address to the maximum
// possible address, here 30.
void TestNetworkParts::settingsAssign()
{
    TNodeNetworkSettingsHolder a, b;
    a.SetSelectedComPort(QStringLiteral("/dev/ttyUSB0"));
    a.SetSDEndAddress(40);
    a.SetFrameEndDetection(false);
    int changes = 0;
    b.OnChange = [&](TNodeNetworkSettingsHolder *) { ++changes; };
    a.AssignTo(b);
    QCOMPARE(changes, 1);
    QCOMPARE(b.SelectedComPort(), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(b.SDEndAddress(), uint8_t(40));
    QVERIFY(!b.FrameEndDetection());
    b.SetMaxPossibleSAddress(30);
    b.SetEndAddressToMaxPossible();
    QCOMPARE(b.SDEndAddress(), uint8_t(30));
}

// With a maximum possible address of 50, without the full range the end address is raised to at
// least 15 (5 gives 15, 40 stays 40). With the full range on, 50 is used unless special detect is
// on, in which case the end address 20 is kept.
void TestNetworkParts::aktMaxAddress_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("special");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("expected");
    QTest::newRow("default") << false << false << 15 << 15;
    QTest::newRow("end below 15") << false << false << 5 << 15;
    QTest::newRow("end above 15") << false << false << 40 << 40;
    QTest::newRow("full range") << true << false << 5 << 50;
    QTest::newRow("full range, range mode on") << true << true << 20 << 20;
}

void TestNetworkParts::aktMaxAddress()
{
    QFETCH(bool, full);
    QFETCH(bool, special);
    QFETCH(int, end);
    TNodeNetworkSettingsHolder s;
    s.SetMaxPossibleSAddress(50);
    s.SetFullAddressRangeOn(full);
    s.SetSpecialDetectOn(special);
    s.SetSDEndAddress(uint8_t(end));
    QTEST(int(s.GetAktMaxSAddressBy()), "expected");
}

// The error count stops at 0 and at MaxErrorCount. IncErrorDB enters error mode, and only
// ClearErrorDB leaves it, resetting the count as well.
void TestNetworkParts::pollingItemErrorCount()
{
    TPollingListItem item(pit_MeasWinItem, 2);
    item.DecErrorDB();
    QCOMPARE(item.fErr_db, 0);
    item.IncErrorDB();
    QVERIFY(item.fErr_ModOn);
    item.DecErrorDB();
    QCOMPARE(item.fErr_db, 0);
    QVERIFY(item.fErr_ModOn); // leaving error mode is the poller's decision
    item.fErr_db = TPollingListItem::MaxErrorCount;
    item.IncErrorDB();
    QCOMPARE(item.fErr_db, TPollingListItem::MaxErrorCount);
    item.ClearErrorDB();
    QCOMPARE(item.fErr_db, 0);
    QVERIFY(!item.fErr_ModOn);
}

// SetDev_CMD_dbNUM sets how many commands are tracked. All are answered only once each of commands
// 1 to 3 is marked OK without error; an answer marked as an error does not count.
void TestNetworkParts::pollingItemCommandStates()
{
    TPollingListItem item(pit_No_Visual_Item, 0);
    QVERIFY(!item.IsAllParancsAnswered());
    QVERIFY(!item.IsAnyParancsAnswered());
    item.SetDev_CMD_dbNUM(3);
    item.SetQweryParancs(1);
    item.SetOkParancsAnswered(1);
    item.SetOkParancsAnswered(2);
    QVERIFY(!item.IsAllParancsAnswered()); // command 3 not yet
    item.SetOkParancsAnsweredButError(3);
    QVERIFY(!item.IsAllParancsAnswered());
    item.SetOkParancsAnswered(3);
    QVERIFY(item.IsAllParancsAnswered());
    item.SetOkParancsAnswered(4); // more than the count: not listed
    QCOMPARE(item.CmdList().size(), size_t(3));
    item.ResetCmdStates();
    QVERIFY(!item.IsAnyParancsAnswered());
    // After the reset, a new count of 2 still leaves the list empty until commands are reported.
    item.SetDev_CMD_dbNUM(2);
    QVERIFY(item.CmdList().empty());
}

// InsertNewCmdItem at index 0 puts its item before those added earlier. Query items with an empty
// function answer false.
void TestNetworkParts::simpleCmdItems()
{
    TSimpleCmdItems list;
    QVERIFY(!list.IsAllItemExecuteSuccessed());
    QVERIFY(!list.FirstItem());
    int calls = 0;
    TSimpleCmdItem *a = list.AddNewCmdItem(10, 5, [&] { return ++calls > 0; });
    TSimpleCmdItem *c = list.AddNewControlItem(11, {});
    TSimpleCmdItem *first = list.InsertNewCmdItem(0, 9, -1, {});
    TSimpleCmdItem *e = list.AddNewEndItem(12, 1, {}, {}, {});
    QCOMPARE(list.Count(), 4);
    QCOMPARE(list.FirstItem(), first);
    QCOMPARE(list.LastItem(), e);
    QVERIFY(a->ExecuteQueryFnc());
    QVERIFY(!first->ExecuteQueryFnc());
    // An empty control function gives -1000 and an empty end function gives -2000, yet both items
    // are still marked executed.
    QCOMPARE(c->ExecuteControlFnc(), -1000);
    QCOMPARE(e->ExecuteEndFnc(), -2000);
    QVERIFY(a->FExecuted && c->FExecuted && e->FExecuted);
    // QueryPValue returns the 5 passed as the second argument to AddNewCmdItem.
    QCOMPARE(a->QueryPValue(), 5);
    QVERIFY(!list.IsAllItemExecuteSuccessed());
    a->FErrorCode = 0;
    first->FErrorCode = 0;
    QVERIFY(list.IsAllItemExecuteSuccessed()); // control and end items are not looked at
}

QTEST_GUILESS_MAIN(TestNetworkParts)
#include "tst_network_parts.moc"
