// SPDX-License-Identifier: GPL-3.0-or-later
// The level-to-volume table: size rules, notifications and their brackets, units, the table
// check with empty points between valued ones, and the value element with its rollback.
#include "tables/vmt_holder.h"

#include <QBuffer>
#include <QDomDocument>
#include <QTest>
#include <QXmlStreamWriter>

using namespace orvex;

namespace {

struct Pt {
    float in;
    float out;
    bool valued;
};

// A ZR560-sized table with the points given (an unvalued point is left empty).
void fill(TVMTHolder &t, const QList<Pt> &points, int maxSize = 20)
{
    // The maximum is set before any point is added, because Add and AddNewItem are refused once
    // the table is full, and fill checks each add.
    t.SetTableMaxSize(maxSize);
    // Units are set before the points so that each new point takes them from the table. The
    // units() test shows a point added after SetInputAndOutputDimUnit carries the table's texts.
    t.SetInputAndOutputDimUnit(QStringLiteral("m"), 45, QStringLiteral("m3"), 43);
    for (const Pt &p : points) {
        // A refused add records a test failure and returns from fill at once, so a list longer
        // than maxSize stops the calling test here.
        if (p.valued)
            QVERIFY(t.AddNewItem(p.in, p.out));
        else
            QVERIFY(t.Add());
    }
}

// Everything a reader of the table sees, as text.
QString dump(const TVMTHolder &t)
{
    // The first line holds the table-wide state. Each later line holds one point, so comparing two
    // dumps compares everything a reader can see.
    QStringList s{QStringLiteral("max %1 in %2/%3 out %4/%5 valid %6")
                      .arg(t.TableMaxSize())
                      .arg(t.InputDimStr())
                      .arg(t.InputDimCode())
                      .arg(t.OutputDimStr())
                      .arg(t.OutputDimCode())
                      .arg(t.Valid())};
    // Empty points are listed too, with their number, values, units, status, value flag and
    // selection.
    for (int i = 0; i < t.TableSize(); ++i) {
        const TVMTItem &p = *t.Items(i);
        s << QStringLiteral("%1: %2 %3/%4 %5 %6/%7 '%8' %9 %10")
                 .arg(p.NoIndex())
                 .arg(double(p.InputValue()))
                 .arg(p.InputDimStr())
                 .arg(p.InputDimCode())
                 .arg(double(p.OutputValue()))
                 .arg(p.OutputDimStr())
                 .arg(p.OutputDimCode())
                 .arg(p.Status())
                 .arg(p.ValueOkValid())
                 .arg(p.Selected());
    }
    // The output is joined with newlines so that a failed QCOMPARE of two dumps shows the
    // differing line.
    return s.join(QLatin1Char('\n'));
}

// Records what a link hears, in order.
struct Listener {
    // The address of this member is handed to the table, and every lambda captures this. A
    // Listener must therefore stay where it was built and must not be copied or moved.
    TVMTHolderEventsLink link;
    QStringList heard;
    explicit Listener(TVMTHolder &t)
    {
        link.OnChanged = [this](TVMTHolder *) { heard << QStringLiteral("changed"); };
        link.OnItemChanged = [this](TVMTHolder *, int i, TVMTItem *) { heard << QStringLiteral("item %1").arg(i); };
        link.OnItemAdd = [this](TVMTHolder *, int i, TVMTItem *) { heard << QStringLiteral("add %1").arg(i); };
        link.OnItemInsert = [this](TVMTHolder *, int i, TVMTItem *) { heard << QStringLiteral("insert %1").arg(i); };
        link.OnItemDel = [this](TVMTHolder *, int i) { heard << QStringLiteral("del %1").arg(i); };
        link.OnBeginUpdate = [this](TVMTHolder *) { heard << QStringLiteral("begin"); };
        link.OnEndUpdate = [this](TVMTHolder *) { heard << QStringLiteral("end"); };
        link.OnItemSelected = [this](TVMTHolder *t, TVMTItem *p) {
            // The index is looked up with IndexOf when the notification arrives, so it is the
            // point's place at that moment.
            heard << QStringLiteral("selected %1").arg(t->IndexOf(p));
        };
        link.OnEnabledStateChanged = [this](TVMTHolder *) { heard << QStringLiteral("enabled"); };
        t.RegisterLink(&link);
    }
};

// Wraps the holder's output in a VMT start and end element, so any attributes the holder writes
// land on that element. No document start is written, so the bytes begin with "<VMT". With nothing
// written, the writer collapses the element to "<VMT/>".
QByteArray writeElement(TVMTHolder &t, QChar sep, bool *result = nullptr)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.writeStartElement(QStringLiteral("VMT"));
    // Called between the start and end element so the holder writes into the open VMT element; its
    // result is passed back through result when given.
    const bool ok = t.GetValuesInXmlNode(w, sep);
    w.writeEndElement();
    if (result)
        *result = ok;
    return out;
}

} // namespace

// Registers Pt so that QList<Pt> can be used as a data column in check_data.
Q_DECLARE_METATYPE(Pt)

class TestVMTHolder : public QObject {
    Q_OBJECT

private slots:
    void sizeRules()
    {
        TVMTHolder t;
        // With no points, fill only sets the maximum of 20 and the units.
        fill(t, {});
        QCOMPARE(t.TableMaxSize(), 20);
        // SetTableSize fills the table with empty points up to the maximum. After that, both kinds
        // of add and any larger size are refused, and the size stays at 20.
        QVERIFY(t.SetTableSize(20));
        QVERIFY(t.TableIsFull());
        QVERIFY(!t.Add());
        QVERIFY(!t.AddNewItem(1, 2));
        QVERIFY(!t.SetTableSize(25));
        QCOMPARE(t.TableSize(), 20);
        // New points are numbered by the count including themselves.
        QCOMPARE(t.Items(19)->NoIndex(), 20);
        // Points created by SetTableSize carry no values.
        QVERIFY(!t.Items(0)->ValueOkValid());

        TVMTHolder big;
        // A table with no maximum set accepts 15 points. Lowering the maximum to 10 cuts the table
        // to 10, and the last point keeps number 10.
        QVERIFY(big.SetTableSize(15));
        big.SetTableMaxSize(10);
        QCOMPARE(big.TableSize(), 10);
        QCOMPARE(big.GetLastItem()->NoIndex(), 10);

        TVMTHolder none;
        // A maximum of 0 makes the table full at once and refuses even one point, while a
        // default-built table is not full.
        none.SetTableMaxSize(0);
        QVERIFY(none.TableIsFull());
        QVERIFY(!none.SetTableSize(1));
        QVERIFY(!TVMTHolder().TableIsFull());
        // A negative size is refused.
        QVERIFY(!t.SetTableSize(-1));
    }

    void addInsertDeleteNotify()
    {
        TVMTHolder t;
        Listener l(t);
        QStringList own;
        // The holder's own OnItemAdd callback is heard alongside the registered link.
        t.OnItemAdd = [&own](TVMTHolder *, int i, TVMTItem *) { own << QStringLiteral("add %1").arg(i); };
        t.Add();
        t.Add();
        // Insert(0) puts the new point first. Insert(7) on a three-point table appends it, so it
        // lands at index 3 and is reported as "insert 3".
        TVMTItem *ins = t.Insert(0);
        QCOMPARE(t.IndexOf(ins), 0);
        TVMTItem *atEnd = t.Insert(7);
        QCOMPARE(t.IndexOf(atEnd), 3);
        t.DelItem(1);
        // Deleting index 9, beyond the end, produces no notification.
        t.DelItem(9);
        QCOMPARE(l.heard, (QStringList{"add 0", "add 1", "insert 0", "insert 3", "del 1"}));
        // The holder's own callback hears adds only, never inserts.
        QCOMPARE(own, (QStringList{"add 0", "add 1"}));
        l.heard.clear();
        // Clearing the table sends a single "changed" rather than one "del" per point.
        t.DelAllItems();
        QCOMPARE(l.heard, QStringList{"changed"});
        QVERIFY(t.TableIsEmpty());
    }

    void pointChangeOutsideBrackets()
    {
        TVMTHolder t;
        fill(t, {{1, 10, true}, {2, 20, true}});
        Listener l(t);
        QList<TVMTItemChangedList> pointHeard;
        t.Items(1)->OnChanged = [&pointHeard](TVMTItem *, TVMTItemChangedList c) { pointHeard << c; };
        // The first set reports "item 1". The repeated equal value reports nothing. The selection
        // reports "selected 1" and then "item 1".
        t.Items(1)->SetOutputValue(25);
        t.Items(1)->SetOutputValue(25); // the same value: nothing
        t.Items(1)->SetSelected(true);
        QCOMPARE(l.heard, (QStringList{"item 1", "selected 1", "item 1"}));
        // The point's own callback gets one change flag per real change, in order.
        QCOMPARE(pointHeard, (QList<TVMTItemChangedList>{vmcOutputValue, vmcSelectedState}));
        QVERIFY(t.Items(1)->LastValueChangedTime().isValid());
        // A change to a point stamps both times, and the table's LastChanged matches the point's
        // time.
        QCOMPARE(t.LastChanged(), t.Items(1)->LastChangedTime());
    }

    // Inside a point's bracket only a selection goes on to the table; the end reports once.
    // (The table itself is not updating, so it tells of the selected point as a change too.)
    void pointBracket()
    {
        TVMTHolder t;
        fill(t, {{1, 10, true}});
        Listener l(t);
        QList<TVMTItemChangedList> pointHeard;
        TVMTItem &p = *t.Items(0);
        p.OnChanged = [&pointHeard](TVMTItem *, TVMTItemChangedList c) { pointHeard << c; };
        // The brackets are nested. Only the outermost EndUpdate reports, so the inner one at the
        // next EndUpdate adds nothing beyond what the selection already sent.
        p.BeginUpdate();
        p.BeginUpdate();
        p.SetInputValue(3);
        p.SetSelected(true);
        p.SetStatus(QStringLiteral("OK"));
        p.EndUpdate();
        // These two entries come from the selection inside the bracket, not from the inner
        // EndUpdate.
        QCOMPARE(l.heard, (QStringList{"selected 0", "item 0"}));
        p.EndUpdate();
        // The outer EndUpdate adds one "item 0" for the whole bracket.
        QCOMPARE(l.heard, (QStringList{"selected 0", "item 0", "item 0"}));
        // The point reports the bracket as a single vmcAll, not as separate input, selection and
        // status flags.
        QCOMPARE(pointHeard, QList<TVMTItemChangedList>{vmcAll});
        // A bracket without a change reports nothing.
        p.BeginUpdate();
        p.EndUpdate();
        QCOMPARE(pointHeard.size(), 1);
    }

    // Three points changed inside the table's bracket: one change at the end, no item events.
    void tableBracket()
    {
        TVMTHolder t;
        fill(t, {{1, 10, true}, {2, 20, true}, {3, 30, true}});
        Listener l(t);
        int own = 0;
        t.OnChanged = [&own](TVMTHolder *) { ++own; };
        t.BeginUpdate();
        // Nested again: "begin" is heard once for the outer bracket, and the inner EndUpdate
        // reports nothing.
        t.BeginUpdate();
        for (int i = 0; i < 3; ++i)
            t.Items(i)->SetOutputValue(float(100 + i));
        t.EndUpdate();
        QCOMPARE(l.heard, QStringList{"begin"});
        t.EndUpdate();
        // The outer end sends "changed" before "end". The item events from the three
        // SetOutputValue calls are dropped, and the holder's own OnChanged fires exactly once.
        QCOMPARE(l.heard, (QStringList{"begin", "changed", "end"}));
        QCOMPARE(own, 1);
        // No change inside: no change notification.
        l.heard.clear();
        t.BeginUpdate();
        t.EndUpdate();
        QCOMPARE(l.heard, (QStringList{"begin", "end"}));
        // An unmatched EndUpdate is ignored.
        t.EndUpdate();
        QCOMPARE(l.heard.size(), 2);
    }

    void bulkOperations()
    {
        TVMTHolder t;
        // The second point (index 1) is empty, so two of the four points carry values.
        fill(t, {{1, 10, true}, {2, 20, false}, {3, 30, true}, {4, 40, true}});
        Listener l(t);
        t.Items(2)->SetSelected(true);
        l.heard.clear();
        // Clearing the selected values is itself bracketed. The cleared point loses its value flag
        // and its input unit text.
        t.ClearAllSelectedItemsValue();
        QCOMPARE(l.heard, (QStringList{"begin", "changed", "end"}));
        QVERIFY(!t.Items(2)->ValueOkValid());
        QCOMPARE(t.Items(2)->InputDimStr(), QString());
        // Only the points at index 0 and 3 keep values.
        QCOMPARE(t.ValuedItemCount(), 2);
        // Removing the empty points leaves indexes 0 and 1, numbered 1 and 4. The numbers stay as
        // they were until ReNumbering makes them 1 and 2.
        t.DelEmptyItems();
        QCOMPARE(t.TableSize(), 2);
        QCOMPARE(t.Items(1)->NoIndex(), 4);
        t.ReNumbering();
        QCOMPARE(t.Items(1)->NoIndex(), 2);
        // In a two-point table, moving index 0 down with 5 as the second argument succeeds and
        // leaves the point with input 1 at index 1.
        QVERIFY(t.MoveItemDown(0, 5));
        QCOMPARE(t.Items(1)->InputValue(), 1.0f);
        // The last point cannot move down.
        QVERIFY(!t.MoveItemDown(1));
        // The point numbered 1, now at index 1, moves up to index 0.
        QVERIFY(t.MoveItemUpByNoIndex(1));
        QCOMPARE(t.Items(0)->NoIndex(), 1);
        QCOMPARE(t.GetItemWhereMaxInputValue()->InputValue(), 4.0f);
        // FoundItem looks up by point number, not by index, and gives null for a number no point
        // has.
        QCOMPARE(t.FoundItem(2), t.Items(1));
        QVERIFY(!t.FoundItem(7));
        // Inverting a full selection leaves no point selected.
        t.SelectAll();
        t.SelectInvert();
        QVERIFY(!t.Items(0)->Selected() && !t.Items(1)->Selected());
        // SetIndex moves the point at index 1 to the front, so index 0 now holds number 2.
        t.Items(1)->SetIndex(0);
        QCOMPARE(t.Items(0)->NoIndex(), 2);
        // The display name is built from the point's place in the table. A point outside any table
        // shows "xx" in its place.
        QCOMPARE(t.Items(0)->DisplayName(), QStringLiteral("VMT_Item_00"));
        QCOMPARE(TVMTItem().DisplayName(), QStringLiteral("VMT_Item_xx"));
        t.ClearAllItemsValue();
        QCOMPARE(t.ValuedItemCount(), 0);
        l.heard.clear();
        // Disabling the table sends only the enabled-state notification.
        t.SetEnabled(false);
        QCOMPARE(l.heard, QStringList{"enabled"});
    }

    void units()
    {
        TVMTHolder t;
        // This overload sets the unit texts without codes.
        t.SetInputAndOutputDimUnit(QStringLiteral("mm"), QStringLiteral("m3"));
        TVMTItem *p = t.AddNewItem(1, 2, QStringLiteral("OK"));
        QCOMPARE(p->InputDimStr(), QStringLiteral("mm"));
        QCOMPARE(p->OutputDimStr(), QStringLiteral("m3"));
        QCOMPARE(p->Status(), QStringLiteral("OK"));
        // With points, the table reads its units from the first one.
        t.Items(0)->SetInputDim(QStringLiteral("ft"), 44);
        QCOMPARE(t.InputDimStr(), QStringLiteral("ft"));
        QCOMPARE(t.InputDimCode(), quint8(44));
        // Setting the table's units pushes them down to the existing points.
        t.SetInputAndOutputDimUnit(QStringLiteral("m"), 45, QStringLiteral("L"), 41);
        QCOMPARE(t.Items(0)->OutputDimCode(), quint8(41));
        // After UpdateItem, the point's input code stays 45, the table's code. The input text
        // becomes "in", as the check on "nonsense" below shows.
        QVERIFY(t.UpdateItem(0, 5, QStringLiteral("in"), 6, QStringLiteral("gal"), QStringLiteral("")));
        QCOMPARE(t.Items(0)->InputDimCode(), quint8(45));
        // An index with no point is refused.
        QVERIFY(!t.UpdateItem(3, 5, QStringLiteral("in"), 6, QStringLiteral("gal"), QString()));
        // Unit following: a text alone is refused, a code brings its text.
        t.SetAutoUnitDimByUnitCode(true);
        t.Items(0)->SetInputDimStr(QStringLiteral("nonsense"));
        QCOMPARE(t.Items(0)->InputDimStr(), QStringLiteral("in"));
        // Code 49 brings its text "mm" along with it.
        t.Items(0)->SetInputDimCode(49);
        QCOMPARE(t.Items(0)->InputDimStr(), QStringLiteral("mm"));
    }

    void assignCopiesEverything()
    {
        TVMTHolder a;
        fill(a, {{1, 10, true}, {2, 20, false}, {3, 30, true}});
        a.Items(2)->SetSelected(true);
        // The valid state, the selection and the empty point are all set so that the dump
        // comparison covers them.
        a.SetValidState(true);
        TVMTHolder b;
        // b's own point must be replaced, not kept.
        b.AddNewItem(9, 9);
        Listener l(b);
        b.Assign(a);
        QCOMPARE(dump(b), dump(a));
        // Assign runs inside a bracket, and the selection of copied point 2 is reported before the
        // single "changed".
        QCOMPARE(l.heard, (QStringList{"begin", "selected 2", "changed", "end"}));
    }

    void check_data()
    {
        QTest::addColumn<QList<Pt>>("points");
        // "code" is the check's result code. "where" is the 1-based table place of the fault, or
        // -1 when the table passes or has no valued points.
        QTest::addColumn<QList<int>>("emptied"); // points that lose their values but keep the numbers
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("where");
        const QList<int> none;
        QTest::newRow("rising") << QList<Pt>{{0, 0, true}, {1, 10, true}, {2, 20, true}} << none << true << 0 << -1;
        // Equal inputs fail with code 1. For example, the second point is place 2.
        QTest::newRow("same input") << QList<Pt>{{1, 10, true}, {1, 20, true}} << none << false << 1 << 2;
        // A falling output fails with code 2 at the point where it falls.
        QTest::newRow("falling output") << QList<Pt>{{1, 20, true}, {2, 10, true}} << none << false << 2 << 2;
        // A single point with input 0 fails with code -1 at place 1, even when its output is 0
        // too.
        QTest::newRow("single zero input") << QList<Pt>{{0, 5, true}} << none << false << -1 << 1;
        QTest::newRow("single zero pair") << QList<Pt>{{0, 0, true}} << none << false << -1 << 1;
        QTest::newRow("single point") << QList<Pt>{{1, 5, true}} << none << true << 0 << -1;
        // A table with no valued points, empty or made of empty points, gives code 255 and place
        // -1.
        QTest::newRow("empty table") << QList<Pt>{} << none << false << 255 << -1;
        QTest::newRow("all empty") << QList<Pt>{{0, 0, false}, {0, 0, false}} << none << false << 255 << -1;
        // Every point is sent, so an empty point fails wherever it stands; places are table places.
        QTest::newRow("empty between") << QList<Pt>{{1, 10, true}, {0, 0, false}, {2, 20, true}} << none << false
                                       << 1 << 2;
        // An empty last point fails with code 1 at its own place, 3.
        QTest::newRow("empty at the end") << QList<Pt>{{1, 10, true}, {2, 20, true}, {0, 0, false}} << none << false
                                          << 1 << 3;
        // An empty first point fails like a single zero input: code -1 at place 1.
        QTest::newRow("empty first") << QList<Pt>{{0, 0, false}, {1, 10, true}, {2, 20, true}} << none << false << -1
                                     << 1;
        QTest::newRow("empty first, single zero") << QList<Pt>{{0, 0, false}, {0, 5, true}} << none << false << -1 << 1;
        // The same-input fault at place 2 is reported, not the empty point at place 3.
        QTest::newRow("fault before the empty point")
            << QList<Pt>{{1, 10, true}, {1, 20, true}, {0, 0, false}} << none << false << 1 << 2;
        // The output holds at 20 from place 3 to 4, so an equal output fails like a falling one,
        // at place 4.
        QTest::newRow("output fault after a rising start")
            << QList<Pt>{{0, 0, true}, {1, 10, true}, {2, 20, true}, {3, 20, true}} << none << false << 2 << 4;
        // An emptied point still holds numbers that would rise; it fails all the same.
        QTest::newRow("emptied between, numbers rising")
            << QList<Pt>{{1, 10, true}, {1.5f, 15, true}, {2, 20, true}} << QList<int>{1} << false << 1 << 2;
        // An emptied first point fails with code -1 at place 1, even though its input 0.5 would
        // rise.
        QTest::newRow("emptied first, numbers rising")
            << QList<Pt>{{0.5f, 5, true}, {1, 10, true}, {2, 20, true}} << QList<int>{0} << false << -1 << 1;
    }

    void check()
    {
        QFETCH(QList<Pt>, points);
        QFETCH(QList<int>, emptied);
        TVMTHolder t;
        fill(t, points);
        // Emptied points lose their value flag but keep their stored numbers.
        for (int i : emptied)
            t.Items(i)->SetValueOkValid(false);
        // Starting both outputs at 99 shows the check writes them in every row, including passing
        // ones.
        int code = 99, where = 99;
        QTEST(CheckVMTTable(&t, code, where), "ok");
        QTEST(code, "code");
        QTEST(where, "where");
        // A null table fails with code -255. "where" is not checked for this call.
        QVERIFY(!CheckVMTTable(nullptr, code, where));
        QCOMPARE(code, -255);
    }

    // Once the empty points are removed (as the senders do), what is left passes or fails
    // on its own values.
    void checkAfterEmptyPointsRemoved()
    {
        TVMTHolder t;
        fill(t, {{0, 0, false}, {1, 10, true}, {0, 0, false}, {2, 20, true}, {0, 0, false}});
        int code = 0, where = 0;
        // The empty points make the check fail.
        QVERIFY(!CheckVMTTable(&t, code, where));
        // Once they are removed, the two rising points pass.
        t.DelEmptyItems();
        QVERIFY(CheckVMTTable(&t, code, where));
        QCOMPARE(t.TableSize(), 2);
    }

    void valueElementWritten()
    {
        TVMTHolder t;
        // The empty middle point is not written, so the totals below count 2.
        fill(t, {{1.5f, 10, true}, {0, 0, false}, {3, 30.25f, true}});
        int progress = 0, complete = -1;
        // The total passed to OnSaveProgress is the count of valued points, and the last position
        // reached equals that count.
        t.OnSaveProgress = [&progress](TVMTHolder *, int total, int pos) {
            QCOMPARE(total, 2);
            progress = pos;
        };
        t.OnSaveComplete = [&complete](TVMTHolder *, int n) { complete = n; };
        bool ok = false;
        // Record_Number counts the written points, and ID is the point's number, so the third
        // point is written as 3. Decimals use the given separator, and whole values are written
        // without a fractional part.
        QCOMPARE(writeElement(t, QLatin1Char(','), &ok),
                 QByteArray("<VMT Record_Number=\"2\" InputUnit=\"m\" InputUnitCode=\"45\" OutputUnit=\"m3\" "
                            "OutputUnitCode=\"43\"><Item ID=\"1\" InputValue=\"1,5\" OutputValue=\"10\"/>"
                            "<Item ID=\"3\" InputValue=\"3\" OutputValue=\"30,25\"/></VMT>"));
        QVERIFY(ok);
        QCOMPARE(progress, 2);
        QCOMPARE(complete, 2);

        TVMTHolder empty;
        fill(empty, {{0, 0, false}});
        // With no valued points, no attributes or items are written and the call reports false.
        QCOMPARE(writeElement(empty, QLatin1Char('.'), &ok), QByteArray("<VMT/>"));
        QVERIFY(!ok);
    }

    void valueElementRoundTrip()
    {
        TVMTHolder source;
        // Very small and very large values test that the written text loads back to the same
        // floats.
        fill(source, {{0.1f, 1e-7f, true}, {2, 20, true}, {123456.7f, 9.5e6f, true}});
        // The changed number travels through ID and comes back as the point's number.
        source.Items(2)->SetNoIndex(17);
        const QByteArray xml = writeElement(source, QLatin1Char(','));
        QDomDocument doc;
        QVERIFY(doc.setContent(xml));
        TVMTHolder target;
        target.SetTableMaxSize(20);
        // The target's existing point is replaced by the loaded ones.
        target.AddNewItem(5, 5);
        int loaded = -1;
        target.OnLoadComplete = [&loaded](TVMTHolder *, int n) { loaded = n; };
        // Loaded with the same separator the element was written with.
        QVERIFY(target.LoadValuesFromXmlNode(doc.documentElement(), QLatin1Char(',')));
        QCOMPARE(loaded, 3);
        QCOMPARE(target.TableSize(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(target.Items(i)->InputValue(), source.Items(i)->InputValue());
            QCOMPARE(target.Items(i)->OutputValue(), source.Items(i)->OutputValue());
            QCOMPARE(target.Items(i)->NoIndex(), source.Items(i)->NoIndex());
            QCOMPARE(target.Items(i)->InputDimCode(), quint8(45));
            QVERIFY(target.Items(i)->ValueOkValid());
        }
        QCOMPARE(target.OutputDimStr(), QStringLiteral("m3"));
        // Written again, the same bytes.
        QCOMPARE(writeElement(target, QLatin1Char(',')), xml);
    }

    void valueElementRollback_data()
    {
        QTest::addColumn<QByteArray>("xml");
        // Unit texts without codes, shared by most rows.
        const QByteArray units = " InputUnit=\"m\" OutputUnit=\"m3\"";
        const QByteArray two = "<Item ID=\"1\" InputValue=\"1\" OutputValue=\"2\"/>"
                               "<Item ID=\"2\" InputValue=\"3\" OutputValue=\"4\"/>";
        QTest::newRow("no Record_Number") << QByteArray("<VMT" + units + ">" + two + "</VMT>");
        QTest::newRow("Record_Number not a number") << QByteArray("<VMT Record_Number=\"two\"" + units + ">" + two + "</VMT>");
        // 300 does not fit the quint8 unit codes.
        QTest::newRow("bad unit code") << QByteArray("<VMT Record_Number=\"2\" InputUnitCode=\"300\">" + two + "</VMT>");
        // Record_Number must equal the number of Item children, whether it is more or fewer.
        QTest::newRow("more announced") << QByteArray("<VMT Record_Number=\"3\"" + units + ">" + two + "</VMT>");
        QTest::newRow("fewer announced") << QByteArray("<VMT Record_Number=\"1\"" + units + ">" + two + "</VMT>");
        QTest::newRow("item without ID")
            << QByteArray("<VMT Record_Number=\"2\"" + units + "><Item InputValue=\"1\" OutputValue=\"2\"/>"
                          "<Item ID=\"2\" InputValue=\"3\" OutputValue=\"4\"/></VMT>");
        // Read with the loader's default separator at the call below, this row expects the load to
        // fail.
        QTest::newRow("value not a number")
            << QByteArray("<VMT Record_Number=\"2\"" + units + "><Item ID=\"1\" InputValue=\"1\" OutputValue=\"2\"/>"
                          "<Item ID=\"2\" InputValue=\"3,5\" OutputValue=\"4\"/></VMT>");
        // Any child other than Item fails the whole load.
        QTest::newRow("foreign child")
            << QByteArray("<VMT Record_Number=\"2\"" + units + ">" + two + "<Point ID=\"3\"/></VMT>");
        // 25 items exceed the maximum of 20 that fill sets.
        QByteArray many = "<VMT Record_Number=\"25\">";
        for (int i = 1; i <= 25; ++i)
            many += QStringLiteral("<Item ID=\"%1\" InputValue=\"%1\" OutputValue=\"%1\"/>").arg(i).toLatin1();
        QTest::newRow("more than the table holds") << QByteArray(many + "</VMT>");
    }

    void valueElementRollback()
    {
        QFETCH(QByteArray, xml);
        TVMTHolder t;
        fill(t, {{1, 10, true}, {0, 0, false}, {3, 30, true}});
        // A selection, a status and the valid state are set so the dump shows that a failed load
        // restores all of them.
        t.Items(1)->SetSelected(true);
        t.Items(0)->SetStatus(QStringLiteral("OK"));
        t.SetValidState(true);
        const QString before = dump(t);
        Listener l(t);
        QDomDocument doc;
        QVERIFY(doc.setContent(xml));
        // A failed load leaves the table exactly as it was, and no point is reported as added at
        // index 0.
        QVERIFY(!t.LoadValuesFromXmlNode(doc.documentElement()));
        QCOMPARE(dump(t), before);
        QVERIFY(!l.heard.contains(QStringLiteral("add 0")));
        // A null element fails as well and changes nothing.
        QVERIFY(!t.LoadValuesFromXmlNode(QDomElement()));
        QCOMPARE(dump(t), before);
    }
};

QTEST_GUILESS_MAIN(TestVMTHolder)
#include "tst_vmt_holder.moc"
