// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter list: structure events, updates, the change time and its modes, access
// by number and the whole-list operations.
#include "params/param_holder.h"
#include "params/param_items.h"

#include <QLocale>
#include <QTest>

using namespace orvex;

namespace {

// A list of numbered, used items P0..P(n-1) with values 10 * number.
void fill(TParameterItems &list, int n)
{
    // Each item gets number i and value 10 * i, and ValueChangeOK confirms that value. A fresh
    // list therefore has no changed items, and its last confirmed values are 0, 10, 20 and so on.
    // wholeList relies on this when ResetValueToLastOkValue brings P4 back to 40.
    for (int i = 0; i < n; ++i) {
        TParameterItem *item = list.AddUsed();
        item->SetParameterNumberID(i);
        item->SetValue(float(10 * i));
        item->ValueChangeOK();
    }
}

} // namespace

class TestParamItems : public QObject {
    Q_OBJECT
private slots:
    // The C locale makes number formatting the same on every machine for the whole test case.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void structureEvents();
    void listUpdate();
    void timeStampModes_data();
    void timeStampModes();
    void byNumber();
    void digitsByNumber();
    void wholeList();
    void counts();
    void assign();
    void holderLoaded();
};

// Checks the order in which structure events reach a registered link and the list's own handlers;
// in every pair recorded here the link's entry comes before the list's.
void TestParamItems::structureEvents()
{
    TParameterItems list;
    QStringList calls;
    TParameterHolderEventLinks link;
    link.OnAddItem = [&](TParameterItems *, int i, TParameterItem *) { calls << QStringLiteral("link.add %1").arg(i); };
    link.OnInsertItem = [&](TParameterItems *, int i, TParameterItem *) { calls << QStringLiteral("link.insert %1").arg(i); };
    link.OnDelItem = [&](TParameterItems *, int i) { calls << QStringLiteral("link.del %1").arg(i); };
    link.OnItemChanged = [&](TParameterItems *, int i, TParameterItem *) { calls << QStringLiteral("link.changed %1").arg(i); };
    list.RegisterLink(&link);
    // Registering the same link a second time adds no second entry, so each event reaches it once.
    list.RegisterLink(&link);
    QCOMPARE(list.LinkCount(), 1);
    list.OnItemAdd = [&](TParameterItems *, int i, TParameterItem *) { calls << QStringLiteral("add %1").arg(i); };
    list.OnItemInsert = [&](TParameterItems *, int i, TParameterItem *) { calls << QStringLiteral("insert %1").arg(i); };
    list.OnItemDel = [&](TParameterItems *, int i) { calls << QStringLiteral("del %1").arg(i); };

    // Add and AddUsed both append at the end and report the new row, 0 and then 1.
    TParameterItem *a = list.Add();
    TParameterItem *b = list.AddUsed(); // Used is set before the item reports to the list
    QVERIFY(!a->Used());
    QVERIFY(b->Used());
    QCOMPARE(calls, (QStringList{"link.add 0", "add 0", "link.add 1", "add 1"}));
    calls.clear();

    // Insert(0) first appends the item, reporting an add at row 2, and only then moves it to row 0
    // and reports the insert. This is why IndexID_SetByUser keeps 2 while Index is 0, and b shifts
    // from row 1 to row 2.
    TParameterItem *c = list.Insert(0);
    QCOMPARE(calls, (QStringList{"link.add 2", "add 2", "link.insert 0", "insert 0"}));
    QCOMPARE(list.Items(0), c);
    QCOMPARE(c->IndexID_SetByUser(), 2); // its row when it was added
    QCOMPARE(c->Index(), 0);
    QCOMPARE(b->Index(), 2);
    calls.clear();

    // A field change on an item reaches the link's OnItemChanged with the item's current row; the
    // list's own OnItemChanged is not set here, so only the link entry appears.
    b->SetName(QStringLiteral("b"));
    QCOMPARE(calls, (QStringList{"link.changed 2"}));
    calls.clear();

    // Deleting row 0 removes c and reports row 0. The rows close up, so a is back at row 0, b is
    // at row 1 and row 2 no longer exists.
    list.Delete(0);
    list.Delete(7); // out of range: ignored
    QCOMPARE(calls, (QStringList{"link.del 0", "del 0"}));
    QCOMPARE(list.Count(), 2);
    QCOMPARE(list.Items(0), a);
    QVERIFY(!list.Items(2));
    // Detaches the link, which the list was given by its address, before the link and its captured
    // locals go out of scope.
    list.UnRegisterLink(&link);
}

// Updates nest: the list counts BeginUpdate calls and reports OnChanged once, when the outermost
// EndUpdate is reached, and item changes made in between are not reported one by one.
void TestParamItems::listUpdate()
{
    TParameterItems list;
    fill(list, 3);
    int itemCalls = 0, changed = 0;
    QStringList order;
    TParameterHolderEventLinks link;
    link.OnChanged = [&](TParameterItems *) { order << QStringLiteral("link"); };
    list.RegisterLink(&link);
    list.OnItemChanged = [&](TParameterItems *, int, TParameterItem *) { ++itemCalls; };
    list.OnChanged = [&](TParameterItems *) {
        ++changed;
        order << QStringLiteral("list");
    };
    list.BeginUpdate();
    list.BeginUpdate();
    list.SetPValue(1, 5);
    list.SetPValue(2, 6);
    list.EndUpdate();
    // After one EndUpdate of two the update is still open, so nothing is reported yet.
    QCOMPARE(changed, 0);
    list.EndUpdate();
    // Both SetPValue calls inside the update produced no OnItemChanged call, and the closing
    // EndUpdate produced exactly one OnChanged, going to the link before the list's handler.
    QCOMPARE(itemCalls, 0);
    QCOMPARE(changed, 1);
    QCOMPARE(order, (QStringList{"link", "list"}));
    // An EndUpdate with no open update reports nothing, and the next SetPValue is again reported
    // at once, so the list is not left in an update state.
    list.EndUpdate(); // unmatched
    QCOMPARE(changed, 1);
    list.SetPValue(1, 7);
    QCOMPARE(itemCalls, 1);
    list.UnRegisterLink(&link);
}

// For each mode and combination of the item's flags, counted says whether the list's time stamp
// follows the item at all, and valueTime whether it takes the item's value change time rather than
// its last change time. In these rows tsm_ExceptReadOnly looks only at the read-only flag and
// tsm_ExceptManual only at the exclusion flag, and the PValue rows shown follow the same filters.
void TestParamItems::timeStampModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("excluded");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<bool>("valueTime");
    QTest::newRow("all") << int(tsm_All) << true << true << true << false;
    QTest::newRow("except read-only, read-only") << int(tsm_ExceptReadOnly) << true << false << false << false;
    QTest::newRow("except read-only, writable") << int(tsm_ExceptReadOnly) << false << true << true << false;
    QTest::newRow("except manual, excluded") << int(tsm_ExceptManual) << false << true << false << false;
    QTest::newRow("except manual, counted") << int(tsm_ExceptManual) << true << false << true << false;
    QTest::newRow("all values") << int(tsm_AllPValue) << true << true << true << true;
    QTest::newRow("values except read-only") << int(tsm_ExceptReadOnlyPValue) << true << false << false << true;
    QTest::newRow("values except manual, excluded") << int(tsm_ExceptManualPValue) << false << true << false << true;
    QTest::newRow("values except manual, counted") << int(tsm_ExceptManualPValue) << false << false << true << true;
}

void TestParamItems::timeStampModes()
{
    QFETCH(int, mode);
    QFETCH(bool, readOnly);
    QFETCH(bool, excluded);
    QFETCH(bool, counted);
    QFETCH(bool, valueTime);
    TParameterItems list;
    TParameterItem *item = list.AddUsed();
    item->SetReadOnlyParameter(readOnly);
    item->SetLastChangedExcludedOn(excluded);
    // The mode is set after the flags, and the list's stamp starts null before any change.
    list.SetLastChangedTimeStampMode(TTimeStampMode(mode));
    QVERIFY(list.LastChangedTimeStamp().isNull());

    // A change that is not a value change: the value modes take the value time, which
    // this item does not have yet.
    item->SetName(QStringLiteral("n"));
    QVERIFY(item->LastChanged().isValid());
    QCOMPARE(list.LastChangedTimeStamp().isValid(), counted && !valueTime);

    // Once the item has a value time, every counted mode copies the item's time exactly, and an
    // item the mode leaves out keeps the list's stamp null even after a value change.
    item->SetValue(3);
    QVERIFY(item->ValueChangedTime().isValid());
    if (counted)
        QCOMPARE(list.LastChangedTimeStamp(), valueTime ? item->ValueChangedTime() : item->LastChanged());
    else
        QVERIFY(list.LastChangedTimeStamp().isNull());
}

// All lookups go by parameter number, while the setters return the row of the item found, or -1.
// Rows here are 0 unnumbered, 1 to 5 for P0 to P4, and 6 for a second P3. So P3 is found at row 4,
// and SetPValue(2, 21) returns row 3.
void TestParamItems::byNumber()
{
    TParameterItems list;
    QCOMPARE(list.GetItemIndexByPID(0), -1);
    list.Add(); // unnumbered
    fill(list, 5);
    TParameterItem *dup = list.AddUsed();
    dup->SetParameterNumberID(3);
    // A number of -1 finds nothing, and GetItemIsExist also tests by number: P4 exists, P5 does
    // not.
    QCOMPARE(list.GetItemIndexByPID(-1), -1);
    QVERIFY(!list.GetItemByPID(-1));
    QCOMPARE(list.GetItemIndexByPID(3), 4); // the first match
    QVERIFY(list.GetItemIsExist(4));
    QVERIFY(!list.GetItemIsExist(5));

    // GetPValue returns whether the number was found and hands the value out through its second
    // argument; for a missing number the single-value getter returns 0 instead.
    float v = -1;
    QVERIFY(list.GetPValue(2, v));
    QCOMPARE(v, 20.0f);
    QVERIFY(!list.GetPValue(9, v));
    QCOMPARE(list.SetPValue(2, 21), 3);
    QCOMPARE(list.SetPValue(9, 21), -1);
    QCOMPARE(list.GetPValueATDigitSingle(2), 21.0f);
    QCOMPARE(list.GetPValueATDigitSingle(9), 0.0f);
    QCOMPARE(list.SetPStatus(2, QStringLiteral("ok")), 3);
    QCOMPARE(list.GetItemByPID(2)->Status(), QStringLiteral("ok"));
    QCOMPARE(list.SetPCheckedState(1, true), 2);
    QVERIFY(list.GetPCheckedState(1));
    QVERIFY(!list.GetPCheckedState(9));
    QCOMPARE(list.SetPDwlUplCheckedState(1, true), 2);
    QVERIFY(list.GetPDwlUplCheckedState(1));
    // SetPValue marked P2 as changed; SetPChangedOK confirms it and clears that flag, and
    // SetPChangedOKAndClearCheckedState also clears the checked state.
    QVERIFY(list.GetItemByPID(2)->ValueChanged());
    QVERIFY(list.SetPChangedOK(2));
    QVERIFY(!list.GetItemByPID(2)->ValueChanged());
    QVERIFY(!list.SetPChangedOK(9));
    QVERIFY(list.SetPChangedOKAndClearCheckedState(1));
    QVERIFY(!list.GetPCheckedState(1));

    TParameterItem *text = list.GetItemByPID(4);
    // The item is switched to the string type before its text is set. The text setter returns row
    // 5; a missing number gives -1 when setting and an empty string when reading.
    text->SetValueType(t_pvalue_string);
    QCOMPARE(list.SetPStrValue(4, QStringLiteral("abc")), 5);
    QCOMPARE(list.GetPValueATString(4), QStringLiteral("abc"));
    QCOMPARE(list.GetPValueATString(9), QString());
    QCOMPARE(list.SetPStrValue(9, QStringLiteral("abc")), -1);
}

// On an empty list both digit calls fail, and the getter still overwrites its output, here from 5
// to -1.
void TestParamItems::digitsByNumber()
{
    TParameterItems empty;
    QVERIFY(!empty.SetPValueATDigit(0, 0, 1));
    qint32 d = 5;
    QVERIFY(!empty.GetPValueATDigit(0, 1, d));
    QCOMPARE(d, -1);

    TParameterItems list;
    fill(list, 3);
    TParameterItem *serial = list.AddUsed();
    serial->SetParameterNumberID(72);
    serial->SetValueType(t_pvalue_integer);
    QVERIFY(list.SetPValueATDigit(72, 1111, 12345678.0f)); // a 24-bit serial number
    // GetPIntegerValue reads the whole stored value, not the digit view, and returns false for a
    // missing number.
    qint64 whole = 0;
    QVERIFY(list.GetPIntegerValue(72, whole));
    QCOMPARE(whole, qint64(12345678));
    QCOMPARE(list.GetPValueATDigitInteger(72, 1111), 5678); // digit access keeps four digits
    QVERIFY(!list.GetPIntegerValue(99, whole));

    // Worked through P2 = 4321: digit code 110 reads 32, code 5 is refused with -1 as is an
    // unknown number, and writing 7 with code 3 turns 4321 into 4721.
    list.SetPValue(2, 4321);
    QCOMPARE(list.GetPValueATDigitInteger(2, 110), 32);
    QCOMPARE(list.GetPValueATDigitInteger(2, 5), -1);
    QCOMPARE(list.GetPValueATDigitInteger(9, 1), -1);
    QVERIFY(list.SetPValueATDigit(2, 3, 7));
    QCOMPARE(list.GetPValueATDigitSingle(2), 4721.0f);
    // With code 3 a negative digit is refused, while code 0 accepts -1; an unknown number fails
    // whatever the code.
    QVERIFY(!list.SetPValueATDigit(2, 3, -1));
    QVERIFY(list.SetPValueATDigit(2, 0, -1)); // code 0 takes any value
    QVERIFY(!list.SetPValueATDigit(9, 0, 1));
}

// Setup: P0 is an information item and read-only, P1 a service item, P2 read-only, P3 and P4
// normal items by default, and P5 unused. The checking calls skip unused items, and each
// group-filtered call replaces the previous checked set instead of adding to it. After P1, P3 and
// P4 are checked, checking by the information and service groups leaves just P0 and P1.
void TestParamItems::wholeList()
{
    TParameterItems list;
    fill(list, 6);
    list.GetItemByPID(0)->SetParamGroup(pt_Info);
    list.GetItemByPID(0)->SetReadOnlyParameter(true);
    list.GetItemByPID(1)->SetParamGroup(pt_Service);
    list.GetItemByPID(2)->SetReadOnlyParameter(true);
    list.GetItemByPID(5)->SetUsed(false);

    list.CheckedAll();
    QCOMPARE(list.GetParamCheckedNum(), 5);
    QVERIFY(!list.GetItemByPID(5)->Checked()); // unused items are left alone
    list.UnCheckedAll();
    QCOMPARE(list.GetParamCheckedNum(), 0);
    list.CheckedAllNOTReadOnly();
    QCOMPARE(list.GetParamCheckedNum(), 3);
    list.CheckedAllByGroups({pt_Info, pt_Service});
    QCOMPARE(list.GetParamCheckedNum(), 2);
    list.CheckedAllNotReadOnlyByGroups({pt_Normal, pt_Info});
    QCOMPARE(list.GetParamCheckedNum(), 2); // P3, P4
    QVERIFY(list.GetPCheckedState(3) && list.GetPCheckedState(4));
    // The download/upload set works the same way: pt_Normal gives P2, P3 and P4, and the
    // not-read-only call with normal and service then gives P1, P3 and P4, dropping the read-only
    // P2.
    list.CheckAllDwlUplByGroups({pt_Normal});
    QCOMPARE(list.GetDownloadUploadCheckedNum(), 3);
    list.CheckAllDwnlUplNotReadOnlyByGroups({pt_Normal, pt_Service});
    QCOMPARE(list.GetDownloadUploadCheckedNum(), 3); // P1, P3, P4

    // Two values are changed and then confirmed together; the combined call also leaves no item
    // checked.
    list.SetPValue(3, 1);
    list.SetPValue(1, 1);
    QCOMPARE(list.GetParamChangedNum(), 2);
    list.AllValuesChangedOKAndClearCheckedStateWhenDownloadUploadStateChecked();
    QCOMPARE(list.GetParamChangedNum(), 0);
    QCOMPARE(list.GetParamCheckedNum(), 0);
    list.ClearAll_DownloadUploadCheckedState();
    QCOMPARE(list.GetDownloadUploadCheckedNum(), 0);

    // Every item, the unused P5 included, gets the text "s" and the index pstValidated.
    for (int n = 0; n < 6; ++n) {
        list.SetPStatus(n, QStringLiteral("s"));
        list.GetItemByPID(n)->SetStatusIndex(pstValidated);
    }
    list.SetPCheckedState(3, true);
    // Only the checked item P3 loses both its text and its index; the unchecked P4 keeps them.
    list.ClearAllStatusStrAndIndexWhenChecked();
    QCOMPARE(list.GetItemByPID(3)->Status(), QString());
    QCOMPARE(list.GetItemByPID(3)->StatusIndex(), -1);
    QCOMPARE(list.GetItemByPID(4)->Status(), QStringLiteral("s"));
    // ClearAllStatusIndex works on unchecked items too but leaves their texts. ClearAllStatusStr
    // clears the texts of used items only, so P5 keeps "s".
    list.ClearAllStatusStrWhenChecked();
    list.ClearAllStatusIndex();
    QCOMPARE(list.GetItemByPID(4)->StatusIndex(), -1);
    QCOMPARE(list.GetItemByPID(4)->Status(), QStringLiteral("s"));
    list.ClearAllStatusStr();
    QCOMPARE(list.GetItemByPID(4)->Status(), QString());
    QCOMPARE(list.GetItemByPID(5)->Status(), QStringLiteral("s")); // unused

    // Each default is minus the number, so P4's default is -4. The reset reaches the unused P5 as
    // well, which the checking calls and ClearAllStatusStr skip.
    for (int n = 0; n < 6; ++n)
        list.GetItemByPID(n)->SetDefaultValue(float(-n));
    list.ResetValueToDefault();
    QCOMPARE(list.GetPValueATDigitSingle(4), -4.0f);
    QCOMPARE(list.GetPValueATDigitSingle(5), -5.0f); // every item, used or not
    // P4's last confirmed value is still the 40 confirmed by fill, since P4 was not among the
    // values confirmed above.
    list.ResetValueToLastOkValue();
    QCOMPARE(list.GetPValueATDigitSingle(4), 40.0f);
    // Confirming all values makes the current 1 the last confirmed value of P4 and clears its
    // checked state; AllCheckedStateClear clears the checked state alone.
    list.SetPValue(4, 1);
    list.SetPCheckedState(4, true);
    list.AllValuesChangedOKAndClearCheckedState();
    QCOMPARE(list.GetItemByPID(4)->LastOkValue(), 1.0f);
    QVERIFY(!list.GetPCheckedState(4));
    list.SetPCheckedState(4, true);
    list.AllCheckedStateClear();
    QVERIFY(!list.GetPCheckedState(4));
}

// An empty list reports -1 for the checked, changed and download/upload counts, but 0 for the used
// count.
void TestParamItems::counts()
{
    TParameterItems list;
    QCOMPARE(list.GetParamCheckedNum(), -1);
    QCOMPARE(list.GetParamChangedNum(), -1);
    QCOMPARE(list.GetDownloadUploadCheckedNum(), -1);
    QCOMPARE(list.GetUsedParamNum(), 0);
    fill(list, 4);
    list.Add();
    // The count of 3 from 5 items leaves out both the unused item and P2, whose security level
    // 0x8F keeps it out of the not-read-only count.
    list.GetItemByPID(2)->SetSecurityLevel(0x8F);
    QCOMPARE(list.GetUsedParamNum(), 4);
    QCOMPARE(list.GetNotReadOnlyItemNum(), 3);
    // Once the list has items, the checked count is 0 rather than -1.
    QCOMPARE(list.GetParamCheckedNum(), 0);
}

// SetParameters replaces all 7 items of the copy with 3 new item objects carrying the source
// fields, and also takes over the list's time-stamp mode.
void TestParamItems::assign()
{
    TParameterHolder source;
    fill(source.Parameters(), 3);
    TParameterItem *p1 = source.Parameters().GetItemByPID(1);
    p1->SetName(QStringLiteral("Tank height"));
    p1->SetValueUnitDim(QStringLiteral("m"));
    p1->SetMaxValue(20);
    p1->SetMaxValueCheck(true);
    p1->SetSecurityLevel(0x6F);
    source.Parameters().SetLastChangedTimeStampMode(tsm_ExceptManualPValue);

    TParameterHolder copy;
    fill(copy.Parameters(), 7);
    copy.SetParameters(source.Parameters());
    QCOMPARE(copy.Parameters().Count(), 3);
    const TParameterItem *c1 = copy.Parameters().GetItemByPID(1);
    QVERIFY(c1 != p1);
    QCOMPARE(c1->Name(), QStringLiteral("Tank height"));
    QCOMPARE(c1->ValueUnitDim(), QStringLiteral("m"));
    QCOMPARE(c1->Value(), 10.0f);
    QVERIFY(c1->MaxValueCheck());
    QCOMPARE(c1->SecurityLevel(), quint16(0x6F));
    QCOMPARE(copy.Parameters().LastChangedTimeStampMode(), tsm_ExceptManualPValue);
    // The copy reports to its own list.
    int calls = 0;
    // The handler is set on the copy after the assignment; a change there reaches it once and
    // leaves the source P1 at 10.
    copy.Parameters().OnItemChanged = [&](TParameterItems *, int, TParameterItem *) { ++calls; };
    copy.Parameters().SetPValue(1, 3);
    QCOMPARE(calls, 1);
    QCOMPARE(source.Parameters().GetPValueATDigitSingle(1), 10.0f);
}

// Loaded writes the default values only after SetLoadDefaultValueATInit(true). Then P1 goes from
// 10 to its default 5 and OnLoadInitDefaultValueComplete fires once. The written values count as
// confirmed, so no item is left changed.
void TestParamItems::holderLoaded()
{
    TParameterHolder holder;
    fill(holder.Parameters(), 2);
    holder.Parameters().GetItemByPID(1)->SetDefaultValue(5);
    int complete = 0;
    holder.OnLoadInitDefaultValueComplete = [&](TParameterHolder *) { ++complete; };
    holder.Loaded();
    QCOMPARE(complete, 0);
    QCOMPARE(holder.Parameters().GetPValueATDigitSingle(1), 10.0f);
    holder.SetLoadDefaultValueATInit(true);
    holder.Loaded();
    QCOMPARE(complete, 1);
    QCOMPARE(holder.Parameters().GetPValueATDigitSingle(1), 5.0f);
    QCOMPARE(holder.Parameters().GetParamChangedNum(), 0);
}

// Runs the private slots without a GUI application; the moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestParamItems)
#include "tst_param_items.moc"
