// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/my_timer.h"

#include <QCoreApplication>
#include <QTest>
#include <atomic>

using namespace orvex;

class TestMyTimer : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void firesOnMainThread_data();
    void firesOnMainThread();
    void workerThreadWithoutSync();
    void replaceHandlerWhileWorkerCalls();
    void disableInsideEvent();
    void threadedChangeRefusedInEvent();
    void needsHandlerAndInterval();
    void preCallsFirst();
    void destroyWhileRunning();
};

// Defaults: enabled, a 1000 ms interval, threaded, synchronised to the main thread, and the
// handler called after each wait (tmtePost).
void TestMyTimer::defaults()
{
    TMyTimer t;
    // Enabled by default means the timer starts running as soon as a handler and a non-zero
    // interval are both present; no explicit start call is needed.
    QVERIFY(t.Enabled());
    QCOMPARE(t.Interval(), 1000);
    QVERIFY(t.Threaded());
    QCOMPARE(t.ThreadPriority(), QThread::NormalPriority);
    QVERIFY(t.SyncEvent());
    QCOMPARE(t.EventTime(), tmtePost);
}

void TestMyTimer::firesOnMainThread_data()
{
    QTest::addColumn<bool>("threaded");
    QTest::newRow("worker thread, synchronised") << true;
    QTest::newRow("main-thread timer") << false;
}

// In both modes the handler must run on the main thread with the timer as sender and InEvent true;
// QTRY_VERIFY spins the event loop so that queued calls from the worker get delivered.
void TestMyTimer::firesOnMainThread()
{
    QFETCH(bool, threaded);
    TMyTimer t;
    t.SetThreaded(threaded);
    t.SetInterval(10);
    int calls = 0;
    bool allOnMain = true;
    t.SetOnTimer([&](TMyTimer *sender) {
        QCOMPARE(sender, &t);
        allOnMain = allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        QVERIFY(t.InEvent());
        ++calls;
    });
    QTRY_VERIFY(calls >= 3);
    QVERIFY(allOnMain);
    QVERIFY(!t.InEvent());
}

// With SyncEvent off, the handler runs on the worker thread itself, which is why the shared state
// here is atomic.
void TestMyTimer::workerThreadWithoutSync()
{
    // Declared before the timer: the worker may still be calling the handler while the
    // timer is being destroyed, so what the handler touches must outlive it.
    std::atomic<int> calls{0};
    std::atomic<bool> onWorker{true};
    QThread *main = QThread::currentThread();
    TMyTimer t;
    t.SetSyncEvent(false);
    t.SetInterval(10);
    t.SetOnTimer([&](TMyTimer *) {
        if (QThread::currentThread() == main)
            onWorker = false;
        ++calls;
    });
    QTRY_VERIFY(calls >= 2);
    // Disabling stops the worker before the check, so no further call can flip onWorker
    // afterwards.
    t.SetEnabled(false);
    QVERIFY(onWorker);
}

void TestMyTimer::replaceHandlerWhileWorkerCalls()
{
    // The worker copies the handler for every call while the main thread keeps replacing
    // it; each handler owns heap data, so a torn copy shows up as a bad access.
    std::atomic<int> calls{0};
    std::atomic<int> bad{0};
    TMyTimer t;
    t.SetSyncEvent(false);
    t.SetInterval(1);
    // There are 2000 replacements while the timer runs every 1 ms; every hundredth replacement
    // sleeps for 500 µs so the worker gets chances to copy a handler mid-stream.
    for (int i = 0; i < 2000; ++i) {
        auto payload = std::make_shared<QString>(QString(64, QLatin1Char('a' + i % 26)));
        const QChar expected(QLatin1Char('a' + i % 26));
        t.SetOnTimer([payload, expected, &calls, &bad](TMyTimer *) {
            if (payload->size() != 64 || payload->at(63) != expected)
                ++bad;
            ++calls;
        });
        if (i % 100 == 0)
            QThread::usleep(500);
    }
    QTRY_VERIFY(calls > 0);
    // Clearing with nullptr leaves OnTimer() empty, and the cleared timer then makes no further
    // calls into the captured objects.
    t.SetOnTimer(nullptr);
    QCOMPARE(bad.load(), 0);
    QVERIFY(!t.OnTimer());
}

// Disabling from inside the handler must stop further calls in both modes. Without that, the 60 ms
// wait at a 5 ms interval would give about a dozen more calls.
void TestMyTimer::disableInsideEvent()
{
    for (bool threaded : {true, false}) {
        TMyTimer t;
        t.SetThreaded(threaded);
        t.SetInterval(5);
        int calls = 0;
        t.SetOnTimer([&](TMyTimer *sender) {
            ++calls;
            sender->SetEnabled(false);
        });
        QTRY_COMPARE(calls, 1);
        QTest::qWait(60);
        QCOMPARE(calls, 1);
        t.SetEnabled(true); // runs again after a re-enable
        QTRY_COMPARE(calls, 2);
    }
}

// SetThreaded returns false while the timer event is running and records a reason in LastError;
// Threaded keeps its old value.
void TestMyTimer::threadedChangeRefusedInEvent()
{
    TMyTimer t;
    t.SetInterval(5);
    bool refused = false;
    QString error;
    int calls = 0;
    t.SetOnTimer([&](TMyTimer *sender) {
        ++calls;
        refused = !sender->SetThreaded(false);
        error = sender->LastError();
        sender->SetEnabled(false);
    });
    QTRY_COMPARE(calls, 1);
    QVERIFY(refused);
    QVERIFY(t.Threaded());
    QCOMPARE(error, QStringLiteral("Cannot change TMyTimer.Threaded in the timer event"));
    QVERIFY(t.SetThreaded(false)); // outside the event it is allowed
}

// With interval 0 the timer never fires even when a handler is set. Setting an interval starts it,
// and clearing the handler stops it.
void TestMyTimer::needsHandlerAndInterval()
{
    TMyTimer t;
    t.SetInterval(0);
    int calls = 0;
    t.SetOnTimer([&](TMyTimer *) { ++calls; });
    QTest::qWait(50);
    QCOMPARE(calls, 0);
    t.SetInterval(5);
    QTRY_VERIFY(calls > 0);
    t.SetOnTimer(nullptr);
    // The 20 ms pause lets any call already in flight finish before the count is taken as the
    // baseline.
    QTest::qWait(20);
    const int after = calls;
    QTest::qWait(50);
    QCOMPARE(calls, after);
}

// With tmtePre the handler runs before the first wait, so with a ten-minute interval a call within
// QTRY's default timeout can only be that pre-call.
void TestMyTimer::preCallsFirst()
{
    TMyTimer t;
    t.SetEventTime(tmtePre);
    t.SetInterval(600000);
    int calls = 0;
    t.SetOnTimer([&](TMyTimer *) { ++calls; });
    QTRY_COMPARE(calls, 1); // called before the (ten-minute) wait
}

// The counter lives outside the timer's scope; once the destructor has run, no call may reach it,
// so the count must stay fixed.
void TestMyTimer::destroyWhileRunning()
{
    int calls = 0;
    {
        TMyTimer t;
        t.SetInterval(1);
        t.SetOnTimer([&](TMyTimer *) { ++calls; });
        QTRY_VERIFY(calls > 0);
    }
    const int after = calls;
    QTest::qWait(30);
    QCOMPARE(calls, after);
}

QTEST_GUILESS_MAIN(TestMyTimer)
#include "tst_my_timer.moc"
