// SPDX-License-Identifier: GPL-3.0-or-later
// The manual clock: moving to the next due item, and what it does with nothing pending.
#include "support/manual_clock.h"

#include <QTest>

#include <limits>
#include <memory>

using namespace orvex;

class TestManualClock : public QObject {
    Q_OBJECT

private slots:
    void nothingPending_data();
    void nothingPending();
    void advanceToNextRunsInTimeOrder();
    void runUntilIdleWithoutLimit();
};

// With no call queued and no timer running there is no next item: the clock stays where it
// is (a stopped timer or a call already run counts as nothing).
void TestManualClock::nothingPending_data()
{
    QTest::addColumn<int>("setup"); // 0 empty, 1 a stopped timer, 2 a call already run, 3 a timer that fired
    QTest::newRow("empty clock") << 0;
    QTest::newRow("stopped timer") << 1;
    QTest::newRow("call already run") << 2;
    QTest::newRow("timer already fired") << 3;
}

void TestManualClock::nothingPending()
{
    QFETCH(int, setup);
    ManualClock clock;
    std::unique_ptr<EngineTimer> timer = clock.CreateTimer("t");
    int fired = 0;
    timer->OnTimeout = [&] { ++fired; };
    if (setup == 1) {
        timer->Start(100);
        timer->Stop();
    } else if (setup == 2) {
        clock.CallAt(30, [&] { ++fired; });
        QVERIFY(clock.AdvanceToNext());
    } else if (setup == 3) {
        timer->Start(40);
        QVERIFY(clock.AdvanceToNext());
    }
    const int64_t now = clock.Now();
    const int before = fired;
    QVERIFY(!clock.AdvanceToNext());
    QCOMPARE(clock.Now(), now);
    QCOMPARE(fired, before);
    QCOMPARE(clock.RunUntilIdle(), int64_t(0));
}

void TestManualClock::advanceToNextRunsInTimeOrder()
{
    ManualClock clock;
    std::unique_ptr<EngineTimer> timer = clock.CreateTimer("t");
    QStringList order;
    timer->OnTimeout = [&] { order << QStringLiteral("timer@%1").arg(clock.Now()); };
    timer->Start(50);
    clock.CallAt(20, [&] { order << QStringLiteral("call@%1").arg(clock.Now()); });
    QVERIFY(clock.AdvanceToNext());
    QVERIFY(clock.AdvanceToNext());
    QVERIFY(!clock.AdvanceToNext());
    QCOMPARE(order, (QStringList{QStringLiteral("call@20"), QStringLiteral("timer@50")}));
    QCOMPARE(clock.Now(), int64_t(50));
}

// A limit as large as it gets means no limit.
void TestManualClock::runUntilIdleWithoutLimit()
{
    ManualClock clock;
    clock.Advance(1000);
    int ran = 0;
    clock.CallAt(5000, [&] { ++ran; });
    QCOMPARE(clock.RunUntilIdle(std::numeric_limits<int64_t>::max()), int64_t(4000));
    QCOMPARE(ran, 1);
}

QTEST_GUILESS_MAIN(TestManualClock)
#include "tst_manual_clock.moc"
