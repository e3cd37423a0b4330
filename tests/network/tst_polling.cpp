// SPDX-License-Identifier: GPL-3.0-or-later
// Cyclic polling against the simulated loop: window and no-window modes, one cycle, a
// device that stops answering and comes back, the time limits, pause and resume, the list
// upkeep as windows close, and a port that goes away.
#include "hart/meas_block.h"
#include "net_rig.h"
#include "sim/sim_fault.h"

#include <QTest>

using namespace orvex;
using hartsim::SimDevice;
using hartsim::SimFaultKind;

namespace {

std::unique_ptr<NetRig> detectedRig(QList<int> addresses)
{
    auto rig = std::make_unique<NetRig>();
    for (int i = 0; i < addresses.size(); ++i)
        rig->AddZr560(uint8_t(addresses[i]), 0x100 + uint32_t(i));
    rig->DetectAll(uint8_t(addresses.last()));
    rig->events.clear();
    rig->statuses.clear();
    rig->requests = 0;
    rig->log.Clear_Log();
    return rig;
}

// The (polling address, command) of every long request the loop hears.
struct Heard {
    QList<QPair<int, int>> requests;
    explicit Heard(NetRig &rig)
    {
        rig.bus.OnRequest = [this](const hartsim::SimRequest &r, const QByteArray &, const SimDevice *d) {
            requests.append({d ? d->Identity().pollingAddress : -1, r.command});
        };
    }
    QList<int> Commands() const
    {
        QList<int> c;
        for (const auto &p : requests)
            c.append(p.second);
        return c;
    }
};

// A device object whose measurement batch has one step the device object refuses to build
// (command 9 with no slot) at refuseAt.
class RefusingStepDevice : public THART_Generic {
public:
    explicit RefusingStepDevice(int refuseAt) : FRefuseAt(refuseAt) {}
    void PrepareMeasBatch() override
    {
        ClearBatchList();
        for (int i = 0; i < 3; ++i) {
            if (i == FRefuseAt)
                AddBatchItem([this] { return ReadDeviceVariablesWithStatus(0, {}); });
            else
                AddBatchItem([this, i] { return i == 0 ? RdPrimaryVariable() : RdCurrAndFourDVar(); });
        }
    }

private:
    int FRefuseAt;
};

bool startNoWindow(NetRig &rig, QList<int> devices)
{
    rig.net->SetPollingNoWindowModeEnabled(true);
    for (int d : devices)
        if (!rig.net->AddItemToPollingList(uint8_t(d)))
            return false;
    return rig.net->DevicePollingOn_ATNoWindowModeEnabled();
}

} // namespace

class TestPolling : public QObject {
    Q_OBJECT

private slots:
    void windowModeCyclesThroughDevices();
    void refusedWithoutWindowsOrDevices();
    void noWindowModeList();
    void oneCycle();
    void deviceStopsAndComesBack();
    void staleValuesMarkedNotValid();
    void checksumErrorsAreCounted();
    void userTimeLimit();
    void systemTimeLimitBlocksRestart();
    void limitTimerArmedWithOneSecond();
    void pauseAndResume();
    void stopWhilePausedEndsAtOnce();
    void closingLastMeasWindowEndsPolling();
    void closingOneOfTwoWindows();
    void combinedItemKeepsPolling();
    void observersHearPolling();
    void portLost_data();
    void portLost();
    void transportErrorGoesOn();
    void stopImmediately();
    void refusedRequestIsNeverSent_data();
    void refusedRequestIsNeverSent();
    void lateAnswerOrStallMidPolling_data();
    void lateAnswerOrStallMidPolling();
    void communicationErrorIsRetried();
};

void TestPolling::windowModeCyclesThroughDevices()
{
    auto rig = detectedRig({0, 3});
    Heard heard(*rig);
    QVERIFY(rig->net->ShowDeviceMeroAblak(0));
    QVERIFY(rig->net->ShowDeviceMeroAblak(1));
    QVERIFY(rig->net->DevicesPollingOn_ATMeasWindowMode());
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_NetworkPolling);
    QVERIFY(rig->net->PollingStateIsProgress());
    QCOMPARE(rig->net->ComEngine()->MaxRetryCount(), uint8_t(1));
    QCOMPARE(rig->Events("polling start"), QStringList{QStringLiteral("polling start 2")});
    rig->clock.Advance(5000);
    rig->net->DevicesPollingStop();
    rig->Run();
    const QList<QPair<int, int>> first{{0, 1}, {0, 2}, {0, 3}, {3, 1}, {3, 2}, {3, 3}, {0, 1}};
    QCOMPARE(heard.requests.mid(0, 7), first);
    QVERIFY(rig->Events("poll 0 0 12").size() >= 1);
    QVERIFY(rig->Events("poll 1 0 12").size() >= 1);
    QVERIFY(rig->LogLines().contains(QStringLiteral("SYS|Start polling...")));
    QVERIFY(rig->LogLines().contains(QStringLiteral("SYS|End polling by User.")));
    QCOMPARE(rig->Events("polling end"), QStringList{QStringLiteral("polling end")});
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    QCOMPARE(rig->net->PollingProgressState(), -1);
    QVERIFY(rig->net->PollingList().empty());
    QVERIFY(rig->net->GetDevice(0)->BatchList().empty());
    QCOMPARE(rig->net->GetDevice(0)->TxCount(), rig->net->GetDevice(0)->RxCount());
    QVERIFY(rig->net->GetDevice(0)->TxCount() >= 3);
    // Every listed device hears that polling ended (command -1).
    QVERIFY(rig->events.contains(QStringLiteral("poll 0 -1 0")));
    QVERIFY(rig->events.contains(QStringLiteral("poll 1 -1 0")));
}

void TestPolling::refusedWithoutWindowsOrDevices()
{
    NetRig empty;
    QVERIFY(!empty.net->DevicesPollingOn_ATMeasWindowMode());
    auto rig = detectedRig({0});
    QVERIFY(!rig->net->DevicesPollingOn_ATMeasWindowMode());
    QCOMPARE(rig->requests, 0);
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    // No-window mode with nothing listed starts nothing either.
    QVERIFY(!rig->net->DevicePollingOn_ATNoWindowModeEnabled());
    QCOMPARE(rig->requests, 0);
}

void TestPolling::noWindowModeList()
{
    auto rig = detectedRig({0, 3});
    Heard heard(*rig);
    QVERIFY(!rig->net->AddItemToPollingList(1)); // only in no-window mode
    QVERIFY(startNoWindow(*rig, {1}));
    rig->clock.Advance(2500);
    // A device added while polling joins the circle.
    QVERIFY(rig->net->AddItemToPollingList(0));
    rig->clock.Advance(5000);
    QVERIFY(rig->net->DelItemFromPollingList(1));
    rig->clock.Advance(5000);
    rig->net->DevicesPollingStop();
    rig->Run();
    QCOMPARE(heard.requests.first(), (QPair<int, int>{3, 1}));
    QVERIFY(heard.requests.contains(QPair<int, int>{0, 3}));
    // After its removal the device at address 3 is heard at most to the end of its exchange.
    const int lastOf3 = int(heard.requests.lastIndexOf(QPair<int, int>{3, 1}));
    QVERIFY(lastOf3 < heard.requests.size() - 6);
    // The caller's list stays after polling.
    QCOMPARE(rig->net->PollingList().size(), size_t(1));
    QCOMPARE(rig->net->FoundPollingListItemByDevIndexID(0), 0);
}

void TestPolling::oneCycle()
{
    auto rig = detectedRig({0, 3});
    Heard heard(*rig);
    rig->net->ShowDeviceMeroAblak(0);
    rig->net->ShowDeviceTrendAblak(1);
    QVERIFY(rig->net->DevicePollingOn_ONECycle());
    rig->Run();
    QCOMPARE(heard.Commands(), (QList<int>{1, 2, 3, 1, 2, 3}));
    QVERIFY(rig->LogLines().contains(QStringLiteral("SYS|End polling by One Cycle mode.")));
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
}

// Per the algorithm a device's count rises with each failure until it is above the
// threshold (3); only a failure after that raises the event: the fifth in a row.
void TestPolling::deviceStopsAndComesBack()
{
    auto rig = detectedRig({0});
    rig->bus.InjectFault({SimFaultKind::Silent, 0, 0, 2 * 6, 3}); // passes 2 to 7 fail (two sends each)
    QVERIFY(startNoWindow(*rig, {0}));
    rig->Run(30000);
    rig->net->DevicesPollingStop();
    rig->Run();
    QStringList passes; // what each pass ended with, and the error events between them
    for (const QString &e : rig->events) {
        if (e == QLatin1String("poll 0 0 12"))
            passes << QStringLiteral("ok");
        else if (e == QLatin1String("poll 0 0 13"))
            passes << QStringLiteral("failed");
        else if (e.startsWith(QLatin1String("polling error")) || e.startsWith(QLatin1String("polling no more")))
            passes << e;
    }
    const QStringList expected{QStringLiteral("ok"),     QStringLiteral("failed"), QStringLiteral("failed"),
                               QStringLiteral("failed"), QStringLiteral("failed"), QStringLiteral("polling error 0"),
                               QStringLiteral("failed"), QStringLiteral("polling error 0"),
                               QStringLiteral("failed"), QStringLiteral("ok")};
    QCOMPARE(passes.mid(0, expected.size()), expected);
    // The count stayed at 4; four good answers bring it to 0: at the first answer of the
    // second good pass, before that pass ends.
    const int noMore = int(passes.indexOf(QStringLiteral("polling no more error 0")));
    QCOMPARE(noMore, int(expected.size()));
    QCOMPARE(passes.value(noMore + 1), QStringLiteral("ok"));
    QVERIFY(rig->events.contains(QStringLiteral("poll 0 0 5")));
}

void TestPolling::staleValuesMarkedNotValid()
{
    auto rig = detectedRig({0});
    THART_Generic *dev = rig->net->GetDevice(0);
    QList<bool> validAtPassEnd;
    rig->net->OnPollingDeviceProgress = [&](THARTNetwork *, int32_t, int32_t, int32_t state) {
        if (state == pps_AllAnswered) {
            validAtPassEnd.append(dev->MeasBlock()->Valid());
            dev->MeasBlock()->SetValidState(true); // as a good pass leaves it
        } else if (state == pps_NotAllAnswered) {
            validAtPassEnd.append(dev->MeasBlock()->Valid());
        }
    };
    rig->bus.InjectFault({SimFaultKind::Silent, 0, 0, 2, 3}); // the second pass answers nothing
    rig->bus.InjectFault({SimFaultKind::Silent, 0, 0, 2, 8}); // the fourth pass answers command 1 only
    QVERIFY(startNoWindow(*rig, {0}));
    rig->Run(12000);
    rig->net->DevicesPollingStopImmediately();
    rig->Run();
    QVERIFY(validAtPassEnd.size() >= 4);
    QCOMPARE(validAtPassEnd.mid(1, 1), QList<bool>{false}); // nothing answered: not valid
    QCOMPARE(validAtPassEnd.mid(3, 1), QList<bool>{false}); // some answered: not valid
}

void TestPolling::checksumErrorsAreCounted()
{
    auto rig = detectedRig({0});
    rig->net->SetPollingErrorNumThreshold(1);
    rig->bus.InjectFault({SimFaultKind::BadChecksum, 0, 0, 3, 0});
    QVERIFY(startNoWindow(*rig, {0}));
    rig->Run(6000);
    rig->net->DevicesPollingStop();
    rig->Run();
    // Three bad answers in the first pass: counted to 2, the third raises the event.
    QCOMPARE(rig->Events("polling error"), QStringList{QStringLiteral("polling error 0")});
    QCOMPARE(rig->Events("poll 0 0 13").size(), 1);
    QVERIFY(rig->events.contains(QStringLiteral("poll 0 0 6")));
}

void TestPolling::userTimeLimit()
{
    auto rig = detectedRig({0});
    rig->net->SetPollingMaxTimerTickMs(100);
    rig->net->SetDevicePollingUserMaxTimerMode(true, 3);
    QList<QPair<int, bool>> user;
    rig->net->OnPollingMaxTimerProgress = [&](THARTNetwork *, int32_t left, bool elapsed) { user.append({left, elapsed}); };
    QVERIFY(startNoWindow(*rig, {0}));
    rig->Run();
    QCOMPARE(user, (QList<QPair<int, bool>>{{3, false}, {2, false}, {1, false}, {0, false}, {0, true}}));
    QVERIFY(rig->LogLines().contains(
        QStringLiteral("SYS|Start polling... (User Max timer is active! Remaining time: 0:00:03)")));
    QVERIFY(rig->LogLines().contains(
        QStringLiteral("SYS|Polling Max Timer is elapsed (User max. timer). Polling stop in progress...")));
    QVERIFY(rig->LogLines().contains(QStringLiteral("SYS|End polling by MaxTime timer. (by User max. timer)")));
    QCOMPARE(rig->clock.IntervalsOf(QStringLiteral("polling max time")), (QList<int>{100, 100, 100}));
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    // The user limit does not block a new start.
    QVERIFY(rig->net->DevicePollingOn_ATNoWindowModeEnabled());
    rig->net->DevicesPollingStopImmediately();
}

void TestPolling::systemTimeLimitBlocksRestart()
{
    auto rig = detectedRig({0});
    rig->net->SetPollingMaxTimerTickMs(100);
    rig->net->SetPollingGlobalMaxTimerValue(2);
    QVERIFY(startNoWindow(*rig, {0}));
    rig->Run();
    QVERIFY(rig->LogLines().contains(
        QStringLiteral("SYS|Polling Max Timer is elapsed (System max. timer). Polling stop in progress...")));
    QVERIFY(rig->LogLines().contains(QStringLiteral("SYS|End polling by MaxTime timer. (by System max. timer)")));
    QVERIFY(rig->net->PollingGlobalMaxTimerExpired());
    rig->log.Clear_Log();
    const int before = rig->requests;
    // Refused in every mode; with a window open the one-cycle start would have found work.
    QVERIFY(!rig->net->DevicePollingOn_ATNoWindowModeEnabled());
    QVERIFY(!rig->net->DevicesPollingOn_ATMeasWindowMode());
    rig->net->ShowDeviceMeroAblak(0);
    QVERIFY(!rig->net->DevicePollingOn_ONECycle());
    QCOMPARE(rig->LogLines().filter(QStringLiteral("The Polling Max Timer has expired!")).size(), 3);
    rig->Run();
    QCOMPARE(rig->requests, before);
    QVERIFY(!rig->net->PollingStateIsProgress());
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
}

void TestPolling::limitTimerArmedWithOneSecond()
{
    auto rig = detectedRig({0});
    QVERIFY(startNoWindow(*rig, {0}));
    rig->clock.Advance(2500);
    rig->net->DevicesPollingStop();
    rig->Run();
    QCOMPARE(rig->clock.IntervalsOf(QStringLiteral("polling max time")), (QList<int>{1000, 1000, 1000}));
    // The system limit counts down across polls of the same network.
    QCOMPARE(rig->net->AktPollingGlobalMaxTimerValue(), 10800 - 2);
}

void TestPolling::pauseAndResume()
{
    auto rig = detectedRig({0});
    Heard heard(*rig);
    QVERIFY(startNoWindow(*rig, {0}));
    rig->net->DevicesPollingPause();
    rig->Run(20000);
    QCOMPARE(heard.Commands(), QList<int>{1});
    QVERIFY(rig->net->PollingStateIsPaused());
    QCOMPARE(rig->Events("paused"), QStringList{QStringLiteral("paused 0 1")});
    QVERIFY(rig->events.contains(QStringLiteral("poll 0 0 7")));
    QVERIFY(rig->net->DevicesPollingResume());
    QCOMPARE(rig->Events("resumed"), QStringList{QStringLiteral("resumed 0 1")});
    rig->clock.Advance(1000);
    rig->net->DevicesPollingStop();
    rig->Run();
    QCOMPARE(heard.Commands().mid(0, 4), (QList<int>{1, 2, 3, 1}));
}

void TestPolling::stopWhilePausedEndsAtOnce()
{
    auto rig = detectedRig({0});
    QVERIFY(startNoWindow(*rig, {0}));
    rig->net->DevicesPollingPause();
    rig->Run(5000);
    QVERIFY(rig->net->PollingStateIsPaused());
    rig->net->DevicesPollingStop();
    QVERIFY(!rig->net->PollingStateIsProgress());
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(!rig->net->DevicesPollingResume());
}

void TestPolling::closingLastMeasWindowEndsPolling()
{
    auto rig = detectedRig({0});
    rig->net->ShowDeviceMeroAblak(0);
    QVERIFY(rig->net->DevicesPollingOn_ATMeasWindowMode());
    rig->clock.Advance(1500);
    rig->net->HideDeviceMeroAblak(0);
    rig->Run();
    QVERIFY(!rig->net->PollingStateIsProgress());
    QVERIFY(rig->LogLines().contains(QStringLiteral("SYS|End polling by User.")));
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    QCOMPARE(rig->net->ComEngine()->ComState(), cst_IDLE);
}

void TestPolling::closingOneOfTwoWindows()
{
    auto rig = detectedRig({0, 3});
    Heard heard(*rig);
    rig->net->ShowDeviceMeroAblak(0);
    rig->net->ShowDeviceMeroAblak(1);
    rig->net->DevicesPollingOn_ATMeasWindowMode();
    rig->clock.Advance(200); // device 0's first command is on its way
    rig->net->HideDeviceMeroAblak(0);
    rig->clock.Advance(6000);
    rig->net->DevicesPollingStop();
    rig->Run();
    // Device 0's answer in flight is taken, then polling moves on to device 3 only.
    QCOMPARE(heard.requests.first(), (QPair<int, int>{0, 1}));
    for (int i = 1; i < heard.requests.size(); ++i)
        QCOMPARE(heard.requests[i].first, 3);
}

void TestPolling::combinedItemKeepsPolling()
{
    auto rig = detectedRig({0});
    rig->net->ShowDeviceMeroAblak(0);
    rig->net->ShowDeviceTrendAblak(0);
    QCOMPARE(rig->net->DevicesPollingOn_ATMeasWindowMode(), true);
    QCOMPARE(rig->net->PollingList().front().fItemType, pit_MeasTrendWinItem);
    rig->clock.Advance(1000);
    rig->net->HideDeviceMeroAblak(0);
    QCOMPARE(rig->net->PollingList().front().fItemType, pit_TrendWinItem);
    const int before = rig->requests;
    rig->clock.Advance(3000);
    QVERIFY(rig->requests > before);
    QVERIFY(rig->net->PollingStateIsProgress());
    rig->net->CloseDeviceTrendAblak(0, true);
    rig->Run();
    QVERIFY(!rig->net->PollingStateIsProgress());
}

void TestPolling::observersHearPolling()
{
    auto rig = detectedRig({0});
    THARTNetworkEventLinks a, b;
    QStringList heard;
    a.FOnPollingStart = [&](THARTNetwork *, int32_t n) { heard << QStringLiteral("a start %1").arg(n); };
    b.FOnPollingStart = [&](THARTNetwork *, int32_t n) { heard << QStringLiteral("b start %1").arg(n); };
    a.FOnPollingEnd = [&](THARTNetwork *) { heard << QStringLiteral("a end"); };
    a.FOnSystemStateChanged = [&](THARTNetwork *, int32_t s) { heard << QStringLiteral("a status %1").arg(s); };
    b.FOnSystemStateChanged = [&](THARTNetwork *, int32_t) { throw 1; }; // a failing window
    rig->net->RegisterLink(&a);
    rig->net->RegisterLink(&b);
    rig->net->RegisterLink(&a);
    QVERIFY(startNoWindow(*rig, {0}));
    rig->net->DevicesPollingStopImmediately();
    rig->net->UnRegisterLink(&b);
    rig->net->UnRegisterLink(&a);
    QCOMPARE(heard, (QStringList{QStringLiteral("a start 1"), QStringLiteral("b start 1"),
                                 QStringLiteral("a status %1").arg(int(sys_stat_NetworkPolling)),
                                 QStringLiteral("a status %1").arg(int(sys_stat_IDLE)), QStringLiteral("a end")}));
}

// The port goes away while polling waits for an answer, or while it is paused and waits for
// nothing: either way polling ends with an error.
void TestPolling::portLost_data()
{
    QTest::addColumn<bool>("paused");
    QTest::newRow("waiting for an answer") << false;
    QTest::newRow("paused") << true;
}

void TestPolling::portLost()
{
    QFETCH(bool, paused);
    auto rig = detectedRig({0});
    if (paused) {
        QVERIFY(startNoWindow(*rig, {0}));
        rig->net->DevicesPollingPause();
        rig->Run(5000);
        QVERIFY(rig->net->PollingStateIsPaused());
        QVERIFY(!rig->net->ComEngine()->InTransaction());
        rig->line->RaiseFault(QString::fromLatin1(kPortReadFailed));
    } else {
        rig->bus.InjectFault({SimFaultKind::HangUp, 0, 0, 1, 4});
        QVERIFY(startNoWindow(*rig, {0}));
    }
    rig->Run();
    QCOMPARE(rig->Events("polling error"), QStringList{QStringLiteral("polling error 0")});
    QVERIFY(rig->events.contains(QStringLiteral("poll 0 %1 8").arg(paused ? 0 : 1)));
    QCOMPARE(rig->Events("polling end"), QStringList{QStringLiteral("polling end")});
    QVERIFY(rig->LogLines().contains(QStringLiteral("SYS|End polling by error.")));
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(!rig->net->PollingStateIsProgress());
    QVERIFY(!rig->net->PollingStateIsPaused());
}

// A transport error that leaves the port open costs the command its answer; polling goes
// on with the next command.
void TestPolling::transportErrorGoesOn()
{
    auto rig = detectedRig({0});
    Heard heard(*rig);
    rig->bus.InjectFault({SimFaultKind::Silent, 0, 0, 1, 0}); // the first request is never answered
    QVERIFY(startNoWindow(*rig, {0}));
    rig->clock.Advance(50);
    THartLink *engine = rig->net->ComEngine();
    QVERIFY(engine->InTransaction());
    // The transport gives up on the exchange and reports a failure other than a missing
    // answer, with the port still open.
    engine->LastFrameDiscard();
    QVERIFY(engine->OnError);
    rig->events.clear();
    engine->OnError(engine, QStringLiteral("Error: line overrun"), cfk_NoPort);
    if (!rig->hartIp) {
        QCOMPARE(rig->events, QStringList{QStringLiteral("poll 0 0 8")});
        // On a loop the next command waits for the link-grant time after the exchange given up.
        rig->clock.Advance(rig->Engine().LinkGrantTime());
    }
    QCOMPARE(rig->events.mid(0, 2), (QStringList{QStringLiteral("poll 0 0 8"), QStringLiteral("poll 0 1 1")}));
    rig->clock.Advance(2000);
    rig->net->DevicesPollingStop();
    rig->Run();
    QCOMPARE(heard.Commands().mid(0, 4), (QList<int>{1, 2, 3, 1}));
    QCOMPARE(rig->Events("poll 0 0 13").size(), 1); // the first pass: not every command answered
    QVERIFY(rig->Events("polling error").isEmpty()); // counted, not yet above the threshold
    QCOMPARE(rig->Events("polling end"), QStringList{QStringLiteral("polling end")});
    QVERIFY(rig->LogLines().contains(QStringLiteral("SYS|End polling by User.")));
}

void TestPolling::stopImmediately()
{
    auto rig = detectedRig({0});
    QVERIFY(startNoWindow(*rig, {0}));
    rig->clock.Advance(50);
    QVERIFY(rig->net->ComEngine()->InTransaction());
    rig->net->TerminatedInProgressProcess();
    QVERIFY(!rig->net->PollingStateIsProgress());
    QCOMPARE(rig->net->ComEngine()->ComState(), cst_IDLE);
    const int before = rig->requests;
    rig->Run();
    QCOMPARE(rig->requests, before);
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
}

void TestPolling::refusedRequestIsNeverSent_data()
{
    QTest::addColumn<int>("refuseAt");
    QTest::addColumn<QList<int>>("heard");
    QTest::newRow("first command of the first pass") << 0 << QList<int>{};
    QTest::newRow("second command") << 1 << QList<int>{1};
    QTest::newRow("last command") << 2 << QList<int>{1, 3};
}

// A polling step whose request cannot be built ends polling as a failed send does: the
// previous request is not sent again, and polling does not go on.
void TestPolling::refusedRequestIsNeverSent()
{
    QFETCH(int, refuseAt);
    NetRig rig;
    rig.AddZr560(0, 0x100);
    rig.AddZr560(1, 0x101);
    rig.factory.makeDevice = [refuseAt] { return std::make_unique<RefusingStepDevice>(refuseAt); };
    rig.DetectAll(1);
    QCOMPARE(rig.net->GetDeviceCount(), 2);
    rig.events.clear();
    rig.requests = 0;
    rig.log.Clear_Log();
    Heard heard(rig);
    QStringList errors;
    rig.net->OnPollingDeviceError = [&](THARTNetwork *, const QString &msg, int32_t dev) {
        errors.append(QStringLiteral("%1 %2").arg(dev).arg(msg));
    };
    QVERIFY(startNoWindow(rig, {0, 1}));
    rig.Run();
    QTEST(heard.Commands(), "heard");
    QCOMPARE(rig.requests, int(heard.requests.size()));
    QCOMPARE(errors, QStringList{QStringLiteral("0 Error: the request could not be built!")});
    QVERIFY(rig.events.contains(QStringLiteral("poll 0 %1 8").arg(refuseAt)));
    QCOMPARE(rig.Events("polling end"), QStringList{QStringLiteral("polling end")});
    QVERIFY(rig.LogLines().contains(QStringLiteral("SYS|End polling by error.")));
    QVERIFY(!rig.net->PollingStateIsProgress());
    QCOMPARE(rig.net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(rig.net->GetDevice(0)->BatchList().empty());
}

void TestPolling::lateAnswerOrStallMidPolling_data()
{
    QTest::addColumn<int>("lateMs");
    QTest::newRow("one answer 1.5 s late") << 1500;
    QTest::newRow("the line stalls 10 s") << 10000;
}

// One answer comes late (or the line stalls and the answers queue up behind it): the passes
// around it may miss answers, but the answers never shift onto later requests: every pass
// after the line has caught up is answered in full, with the device's own values.
void TestPolling::lateAnswerOrStallMidPolling()
{
    QFETCH(int, lateMs);
    auto rig = detectedRig({0});
    Heard heard(*rig);
    rig->bus.InjectFault({SimFaultKind::Late, lateMs, 0, 1, 6}); // the 7th request
    QList<int> passes; // 12: all answered, 13: not all
    rig->net->OnPollingDeviceProgress = [&](THARTNetwork *, int32_t, int32_t, int32_t state) {
        if (state == pps_AllAnswered || state == pps_NotAllAnswered)
            passes.append(state);
    };
    QVERIFY(startNoWindow(*rig, {0}));
    rig->clock.Advance(lateMs + 30000);
    rig->net->DevicesPollingStop();
    rig->Run();
    QVERIFY2(passes.size() > 12, qPrintable(QString::number(passes.size())));
    QCOMPARE(passes.mid(0, 2), (QList<int>{pps_AllAnswered, pps_AllAnswered}));
    QVERIFY(passes.contains(pps_NotAllAnswered) || lateMs < 2000);
    // The passes that miss answers are those while the answer is late (or the line stalled);
    // once the line has caught up, every pass is answered in full.
    QString list;
    for (int p : passes)
        list += p == pps_AllAnswered ? QLatin1Char('+') : QLatin1Char('-');
    const int firstBad = int(passes.indexOf(pps_NotAllAnswered));
    const int lastBad = int(passes.lastIndexOf(pps_NotAllAnswered));
    QVERIFY2(firstBad < 0 || firstBad >= 2, qPrintable(list));
    for (int i = firstBad; firstBad >= 0 && i <= lastBad; ++i)
        QVERIFY2(passes[i] == pps_NotAllAnswered, qPrintable(list)); // one stretch of trouble
    QVERIFY2(lastBad <= 2 + lateMs / 1500, qPrintable(list));
    QVERIFY2(passes.size() - lastBad - 1 >= 10, qPrintable(list));
    if (lateMs < 2000) {
        QVERIFY(rig->Events("polling error").isEmpty());
    } else {
        // A long stall is reported, and its end too.
        QVERIFY(!rig->Events("polling error").isEmpty());
        QCOMPARE(rig->Events("polling no more error"), QStringList{QStringLiteral("polling no more error 0")});
        QVERIFY(rig->events.lastIndexOf(QStringLiteral("polling no more error 0"))
                > rig->events.lastIndexOf(QStringLiteral("polling error 0")));
    }
    const QStringList log = rig->LogLines();
    int wrongCommand = 0;
    for (const QString &line : log)
        wrongCommand += line.contains(QLatin1String("HART: CMD")) ? 1 : 0;
    QCOMPARE(wrongCommand, 0); // never judged as the answer to another command
}

// A slave reporting a communication error (first status byte with bit 7) is asked again
// within the transport's retries; the pass stays complete.
void TestPolling::communicationErrorIsRetried()
{
    auto rig = detectedRig({0});
    Heard heard(*rig);
    rig->bus.InjectFault({SimFaultKind::ResponseCode, 0x88, 0, 1, 1}); // the 2nd request
    QList<int> passes;
    rig->net->OnPollingDeviceProgress = [&](THARTNetwork *, int32_t, int32_t, int32_t state) {
        if (state == pps_AllAnswered || state == pps_NotAllAnswered)
            passes.append(state);
    };
    QVERIFY(startNoWindow(*rig, {0}));
    rig->clock.Advance(4000);
    rig->net->DevicesPollingStop();
    rig->Run();
    QCOMPARE(heard.Commands().mid(0, 5), (QList<int>{1, 2, 2, 3, 1}));
    QVERIFY(!passes.contains(pps_NotAllAnswered));
    QVERIFY(rig->Events("polling error").isEmpty());
    int retries = 0;
    for (const QString &line : rig->LogLines())
        retries += line.startsWith(QLatin1String("RETRY|")) ? 1 : 0;
    QCOMPARE(retries, 1);
}

QTEST_GUILESS_MAIN(TestPolling)
#include "tst_polling.moc"
