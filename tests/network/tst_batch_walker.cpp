// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of a batch's steps as TBatchWalker reads them, for a batch run once and for a
// recording-like batch that goes round: query steps in order, indexed steps repeating until
// 255, control results 0 to 3, separators passed in order and called when a section is
// skipped, a failed command jumping past its section.
#include "hart/hart_generic.h"
#include "network/batch_walker.h"

#include <QTest>

#include <map>

using namespace orvex;

namespace {

// A batch written as words:
//   q:A     a query step named A           q:A*3  the same, run three times (index steps)
//   c:N     a control step answering N     cs:N:X a control step answering N that also
//   s:X     a separator step named X              closes section X
// What the steps do is written to the trace: "A" for a request built, "cN" for a control
// step's answer, "|X" for a separator called.
struct Batch {
    std::vector<TBatchListItem> list;
    QStringList trace;
    QString lastQuery;
    // Repeats left of the indexed steps, by name.
    std::map<QString, int> runs;
    std::map<QString, int> left;

    explicit Batch(const QStringList &words)
    {
        for (const QString &w : words) {
            const QStringList part = w.split(QLatin1Char(':'));
            TBatchListItem item;
            if (part[0] == QLatin1String("q")) {
                const QString name = part[1].section(QLatin1Char('*'), 0, 0);
                const int times = part[1].contains(QLatin1Char('*')) ? part[1].section(QLatin1Char('*'), 1).toInt() : 1;
                item.QueryFnc = [this, name] {
                    trace << name;
                    lastQuery = name;
                    return true;
                };
                if (times > 1) {
                    runs[name] = times;
                    left[name] = times - 1;
                    item.IndexFnc = [this, name]() -> uint8_t {
                        if (left[name] == 0) {
                            left[name] = runs[name] - 1; // ready for the next round
                            return TBatchWalker::IndexDone;
                        }
                        --left[name];
                        return 0;
                    };
                }
            } else if (part[0] == QLatin1String("c") || part[0] == QLatin1String("cs")) {
                const int result = part[1].toInt();
                item.ControlAndAnswerFnc = [this, result] {
                    trace << QStringLiteral("c%1").arg(result);
                    return uint8_t(result);
                };
                if (part[0] == QLatin1String("cs")) {
                    const QString name = part[2];
                    item.SeparatorCFnc = [this, name] {
                        trace << QLatin1Char('|') + name;
                        return uint8_t(1);
                    };
                }
            } else {
                const QString name = part[1];
                item.SeparatorCFnc = [this, name] {
                    trace << QLatin1Char('|') + name;
                    return uint8_t(1);
                };
            }
            list.push_back(item);
        }
    }
};

QString stopName(TBatchWalker::TWalkStop s)
{
    switch (s) {
    case TBatchWalker::bws_Query: return QStringLiteral("query");
    case TBatchWalker::bws_End: return QStringLiteral("end");
    case TBatchWalker::bws_Abandoned: return QStringLiteral("abandoned");
    }
    return {};
}

} // namespace

class TestBatchWalker : public QObject {
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void positionsAsTheWindowsCount();
    void goOnIsTold();
    void standingOnACommandBuiltByTheCaller();
    void stepsMayRebuildTheList();
};

void TestBatchWalker::rules_data()
{
    QTest::addColumn<QStringList>("steps");
    // A recording batch goes round and round; the walk is stopped on the query step it
    // settles on after the second round (what it evaluated on the way is in the trace).
    QTest::addColumn<bool>("circle");
    QTest::addColumn<QStringList>("failing"); // query steps whose answer fails: their section is skipped
    QTest::addColumn<QString>("trace");

    using L = QStringList;
    // --- a batch run once ------------------------------------------------------------------
    QTest::newRow("query steps in order") << L{"q:A", "q:B"} << false << L{} << "A B end";
    QTest::newRow("an indexed step repeats until 255") << L{"q:A*3", "q:B"} << false << L{} << "A A A B end";
    QTest::newRow("control 1 goes on") << L{"q:A", "c:1", "q:B"} << false << L{} << "A c1 B end";
    QTest::newRow("control 0 abandons") << L{"q:A", "c:0", "q:B"} << false << L{} << "A c0 abandoned";
    QTest::newRow("a result without a meaning abandons") << L{"q:A", "c:7", "q:B"} << false << L{} << "A c7 abandoned";
    QTest::newRow("control 2 skips the next step") << L{"q:A", "c:2", "q:B", "q:C"} << false << L{} << "A c2 C end";
    QTest::newRow("control 2 skips a control step unasked")
        << L{"q:A", "c:2", "c:0", "q:C"} << false << L{} << "A c2 C end";
    QTest::newRow("control 2 past the end ends") << L{"q:A", "c:2", "q:B"} << false << L{} << "A c2 end";
    QTest::newRow("control 3 skips past the next separator, calling it")
        << L{"q:A", "c:3", "q:B", "s:X", "q:C"} << false << L{} << "A c3 |X C end";
    QTest::newRow("control 3 without a separator: the next command step")
        << L{"q:A", "c:3", "c:1", "q:B"} << false << L{} << "A c3 B end";
    QTest::newRow("control 3 with nothing after it ends") << L{"q:A", "c:3", "c:1"} << false << L{} << "A c3 end";
    QTest::newRow("separators in order are passed without a call")
        << L{"q:A", "s:X", "q:B", "s:Y"} << false << L{} << "A B end";
    QTest::newRow("a closing control step reached in order is a control step")
        << L{"q:A", "cs:1:X", "q:B"} << false << L{} << "A c1 B end";
    QTest::newRow("first step 2 of two sends nothing") << L{"c:2", "q:A"} << false << L{} << "c2 end";
    QTest::newRow("first step 0 sends nothing") << L{"c:0", "q:A"} << false << L{} << "c0 abandoned";
    QTest::newRow("controls only") << L{"c:1", "c:1"} << false << L{} << "c1 c1 end";
    QTest::newRow("an empty batch") << L{} << false << L{} << "end";
    QTest::newRow("a failed command skips its section")
        << L{"q:A", "q:B", "q:C", "s:X", "q:D"} << false << L{"B"} << "A B |X D end";
    QTest::newRow("a failed indexed step leaves its repeats")
        << L{"q:A*3", "s:X", "q:B"} << false << L{"A"} << "A |X B end";
    QTest::newRow("a failure before a closing control step calls its separator")
        << L{"q:A", "cs:1:X", "q:B"} << false << L{"A"} << "A |X B end";
    QTest::newRow("a failure without a separator after it: the next command step")
        << L{"q:A", "q:B", "c:1", "q:C"} << false << L{"B"} << "A B C end";

    // --- a recording-like batch, round and round ------------------------------------------
    QTest::newRow("a circle goes round") << L{"q:A", "q:B"} << true << L{} << "A B wrap A B wrap";
    QTest::newRow("a recording batch: a failed command jumps past its section")
        << L{"c:1", "q:A", "q:B", "c:1", "s:X", "q:C", "c:1", "s:Y"} << true << L{"B"}
        << "c1 A B |X C c1 wrap c1 A B |X C c1 wrap c1";
    QTest::newRow("a failure in the last section leads round to the first step")
        << L{"q:A", "s:X", "q:B", "s:Y"} << true << L{"B"} << "A B |Y wrap A B |Y wrap";
    QTest::newRow("control 3 in a circle skips its section")
        << L{"c:3", "q:A", "s:X", "q:B"} << true << L{} << "c3 |X B wrap c3 |X B wrap c3 |X";
    QTest::newRow("control 2 at the end of a circle skips the first step")
        << L{"q:A", "q:B", "c:2"} << true << L{} << "A B c2 wrap B c2 wrap";
    QTest::newRow("control 0 ends a circle") << L{"q:A", "c:0"} << true << L{} << "A c0 abandoned";
    QTest::newRow("a failure without a separator or a command after it goes round")
        << L{"q:A", "q:B", "c:1"} << true << L{"B"} << "A B wrap A B wrap";
    QTest::newRow("an indexed step repeats in every round") << L{"q:A*2", "s:X"} << true << L{} << "A A wrap A A wrap";
    QTest::newRow("a circle without a step to run ends") << L{"c:1", "s:X"} << true << L{} << "c1 wrap end";
}

void TestBatchWalker::rules()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, circle);
    QFETCH(QStringList, failing);
    QFETCH(QString, trace);
    Batch b(steps);
    TBatchWalker w(b.list, circle ? TBatchWalker::bwm_Circle : TBatchWalker::bwm_Once);
    int wraps = 0;
    w.OnWrap = [&] {
        b.trace << QStringLiteral("wrap");
        ++wraps;
    };
    TBatchWalker::TWalkStop stop = w.Start();
    // Every step sends at most once a round, and three times for an indexed one.
    for (int guard = 0; stop == TBatchWalker::bws_Query && wraps < 2; ++guard) {
        QVERIFY(guard < 100);
        QVERIFY(w.Current().QueryFnc);
        QVERIFY(w.Current().QueryFnc());
        stop = failing.contains(b.lastQuery) ? w.SkipSection() : w.Advance();
    }
    if (!circle || stop != TBatchWalker::bws_Query)
        b.trace << stopName(stop);
    QCOMPARE(b.trace.join(QLatin1Char(' ')), trace);
}

// The position the windows are shown: 0 on the first request, one more for each repeat,
// each step passed and each step run.
void TestBatchWalker::positionsAsTheWindowsCount()
{
    Batch b({"c:1", "q:A*2", "c:1", "s:X", "q:B", "c:2", "q:C", "q:D"});
    TBatchWalker w(b.list, TBatchWalker::bwm_Once);
    QList<int> positions;
    bool repeated = false;
    QList<bool> repeats;
    for (TBatchWalker::TWalkStop s = w.Start(); s == TBatchWalker::bws_Query; s = w.Advance(&repeated)) {
        positions << w.Position();
        repeats << repeated;
    }
    QCOMPARE(positions, (QList<int>{1, 2, 5, 8}));
    QCOMPARE(repeats, (QList<bool>{false, true, false, false}));
    QCOMPARE(w.Stop(), TBatchWalker::bws_End);
}

void TestBatchWalker::goOnIsTold()
{
    Batch b({"c:1", "q:A", "c:1", "c:2", "q:B", "q:C"});
    TBatchWalker w(b.list, TBatchWalker::bwm_Once);
    QList<int> told;
    w.OnGoOn = [&] { told << w.Index(); };
    for (TBatchWalker::TWalkStop s = w.Start(); s == TBatchWalker::bws_Query; s = w.Advance()) {
    }
    // Each control step that let the batch go on, before the walk left it.
    QCOMPARE(told, (QList<int>{0, 2}));
}

// A caller that sent a command it built itself stands on the first step: its answer moves
// the walk on as if that step had run.
void TestBatchWalker::standingOnACommandBuiltByTheCaller()
{
    Batch none({});
    TBatchWalker alone(none.list, TBatchWalker::bwm_Once);
    QCOMPARE(alone.Advance(), TBatchWalker::bws_End);

    Batch b({"q:A", "q:B"});
    TBatchWalker w(b.list, TBatchWalker::bwm_Once);
    QCOMPARE(w.Advance(), TBatchWalker::bws_Query);
    QCOMPARE(w.Index(), 1);
    QVERIFY(b.trace.isEmpty());
}

// A step may rebuild the list it came from (a control step that prepares the next part):
// the walker reads the list afresh at every move and never reads past its end.
void TestBatchWalker::stepsMayRebuildTheList()
{
    std::vector<TBatchListItem> list;
    QStringList trace;
    auto query = [&trace](const QString &name) {
        TBatchListItem q;
        q.QueryFnc = [&trace, name] {
            trace << name;
            return true;
        };
        return q;
    };
    list.push_back(query(QStringLiteral("A")));
    TBatchListItem shrink;
    shrink.ControlAndAnswerFnc = [&list]() -> uint8_t {
        list.resize(1);
        return 1;
    };
    list.push_back(shrink);
    list.push_back(query(QStringLiteral("B")));
    TBatchWalker w(list, TBatchWalker::bwm_Once);
    QCOMPARE(w.Start(), TBatchWalker::bws_Query);
    QVERIFY(w.Current().QueryFnc());
    QCOMPARE(w.Advance(), TBatchWalker::bws_End);
    QCOMPARE(trace, QStringList{QStringLiteral("A")});
    QVERIFY(!w.Current().QueryFnc);
}

QTEST_GUILESS_MAIN(TestBatchWalker)
#include "tst_batch_walker.moc"
