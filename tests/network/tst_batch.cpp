// SPDX-License-Identifier: GPL-3.0-or-later
// Single-device commands and batches (the window's answers, re-sends, refused items,
// control and index steps, cancel, auto-repeat, the maker device's branches) and the
// identification batch over all devices.
#include "base/format.h"
#include "devicedata/identity.h"
#include "hart/meas_block.h"
#include "net_rig.h"
#include "network/qor_device_support.h"
#include "sim/sim_fault.h"

#include <QTest>

using namespace orvex;
using hartsim::SimDevice;
using hartsim::SimFault;
using hartsim::SimFaultKind;

namespace {

// A maker device object for the branches that read its status word.
class FakeQorDevice : public THART_Generic, public IQorDeviceNetworkSupport {
public:
    // Returned by ManualMenuActive; manualMenuEndsBatch sets it to see a batch refused while the
    // menu is open.
    bool manualMenu = false;
    bool remoteMode = false;
    // Returned as SelectedParameterCount; parameterBatchTotal sets it and checks the batch total
    // that results.
    int selected = 0;
    // Counts calls to BuildRemoteModeCancel, which is how many cancels were built, not how many
    // transmissions the bus heard.
    int cancelsBuilt = 0;
    bool ManualMenuActive() const override { return manualMenu; }
    bool RemoteModeEntered() const override { return remoteMode; }
    // Each call is counted, and the result tells whether the command 2 request could be built.
    // Tests then see command 2 on the bus after the batch's command 1.
    bool BuildRemoteModeCancel() override
    {
        ++cancelsBuilt;
        return RdCurrentPercentOfRange(); // any long frame stands for the cancel command
    }
    int SelectedParameterCount() const override { return selected; }
};

// A ZR560 at 0 on the loop, detected with a maker device object the test can steer.
FakeQorDevice *detectFakeQor(NetRig &rig)
{
    // Id 0x100 gives the device identity the log lines show as 97.EC.000100.
    rig.AddZr560(0, 0x100);
    FakeQorDevice *made = nullptr;
    // made is captured by reference and set while DetectAll runs. makeDevice is cleared right
    // after, so no later slot creation writes through a reference to this returned-from frame.
    rig.factory.makeDevice = [&made] {
        auto d = std::make_unique<FakeQorDevice>();
        made = d.get();
        return d;
    };
    rig.DetectAll(0);
    rig.factory.makeDevice = nullptr;
    // Null if detection made no slot; every caller checks it with QVERIFY.
    return made;
}

// A rig with devices detected: ZR560s at the given addresses, or (generic) devices of
// another maker accepted by a plain slot.
std::unique_ptr<NetRig> detectedRig(QList<int> addresses, bool generic = false)
{
    // NetRig's callbacks capture this, so the rig must stay at one address. Returning it in a
    // unique_ptr moves the pointer, never the rig.
    auto rig = std::make_unique<NetRig>();
    for (int i = 0; i < addresses.size(); ++i) {
        if (generic)
            rig->AddDevice(SimDevice::Generic(uint8_t(addresses[i]), 0x500 + uint32_t(i)));
        else
            rig->AddZr560(uint8_t(addresses[i]), 0x100 + uint32_t(i));
    }
    rig->factory.acceptAll = generic;
    // Detection scans up to the last address, so addresses must be ascending and non-empty; last()
    // on an empty list is undefined.
    rig->DetectAll(uint8_t(addresses.last()));
    // Detection's events, status changes, request count and log lines are dropped, so each test
    // counts only its own traffic.
    rig->events.clear();
    rig->statuses.clear();
    rig->requests = 0;
    rig->log.Clear_Log();
    return rig;
}

// Records the command number of every request the bus hears, repeats included. It replaces any
// earlier OnRequest and captures this, so it must stay in scope while the rig runs.
struct Commands {
    QList<int> heard;
    explicit Commands(NetRig &rig)
    {
        rig.bus.OnRequest = [this](const hartsim::SimRequest &r, const QByteArray &, const SimDevice *) {
            heard.append(r.command);
        };
    }
};

} // namespace

// Each name_data slot feeds rows to the slot of the same name through QFETCH and QTEST.
class TestBatch : public QObject {
    Q_OBJECT

private slots:
    void cleanBatch();
    void windowAnswers_data();
    void windowAnswers();
    void busy_data();
    void busy();
    void badCheckByte_data();
    void badCheckByte();
    void noAnswer_data();
    void noAnswer();
    void refusedItemsAreCounted_data();
    void refusedItemsAreCounted();
    void controlSteps_data();
    void controlSteps();
    void indexStepRepeats();
    void cancel_data();
    void cancel();
    void answerGivenLater_data();
    void answerGivenLater();
    void answerLaterRefusedWhenStale();
    void answerLaterGivenAtOnce();
    void sendOneCmd();
    void portLostDuringBatch();
    void manualMenuEndsBatch();
    void remoteModeCancelSentOnErrorEnd_data();
    void remoteModeCancelSentOnErrorEnd();
    void parameterBatchTotal();
    void autoRepeat();
    void autoRepeatStopsOnError();
    void multiBatch();
    void multiBatchNoAnswer_data();
    void multiBatchNoAnswer();
    void multiBatchWithoutEligibleDevices();
    void multiBatchCancel();
    void oneProcessAtATime();
    void refusedRequestIsNeverSent_data();
    void refusedRequestIsNeverSent();
    void multiBatchRefusedRequestIsNeverSent();
    void remoteModeCancelFinishesBeforeTheEnd_data();
    void remoteModeCancelFinishesBeforeTheEnd();
    void windowSkipIsARefusedItem_data();
    void windowSkipIsARefusedItem();
    void slaveErrorEndsBatch();
    void responseLogLines_data();
    void responseLogLines();
    void multiBatchPortLost_data();
    void multiBatchPortLost();
    void multiBatchFrameErrorGivesUp_data();
    void multiBatchFrameErrorGivesUp();
    void watchdogForcesTheEnd_data();
    void watchdogForcesTheEnd();
    void sendOneCmdErrors_data();
    void sendOneCmdErrors();
};

void TestBatch::cleanBatch()
{
    auto rig = detectedRig({0});
    THART_Generic *dev = rig->net->GetDevice(0);
    Commands cmds(*rig);
    dev->PrepareMeasBatch();
    // The status is set as soon as the start succeeds, before any answer arrives.
    QVERIFY(rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData));
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_ReadingDeviceData);
    rig->Run();
    QCOMPARE(cmds.heard, (QList<int>{1, 2, 3}));
    QCOMPARE(rig->Events("one "), (QStringList{QStringLiteral("one start 0 3 sys_stat_ReadingDeviceData"),
                                               QStringLiteral("one end 0 refused 0")}));
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(dev->BatchList().empty());
    QVERIFY(!rig->net->OneDeviceCmdInProgress());
    // The single batch runs with three transport retries; multiBatch sees 1 during the
    // identification batch.
    QCOMPARE(rig->net->ComEngine()->MaxRetryCount(), uint8_t(3));
    QVERIFY(rig->LogLines().contains(QStringLiteral("STX|Sending... Device: 97.EC.000100 - Cmd: 1 ")));
}

void TestBatch::windowAnswers_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("errorAnswer"); // answer to the error report (-1: no handler)
    QTest::addColumn<QList<int>>("heard");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("reports");

    // The preset the window gets is OK each time; a row's mode replaces it only on the first
    // answer.
    const QList<int> all{1, 2, 3};
    QTest::newRow("OK") << int(rt_errMode_OK) << -1 << all << "one end 0 refused 0" << 0;
    QTest::newRow("Next") << int(rt_errMode_Next) << -1 << all << "one end 0 refused 0" << 0;
    QTest::newRow("End") << int(rt_errMode_End) << -1 << QList<int>{1} << "one end 0 refused 0" << 0;
    QTest::newRow("EndError") << int(rt_errMode_EndError) << -1 << QList<int>{1} << "one end 1 refused 0" << 0;
    QTest::newRow("immediately end") << int(rt_errMode_immediately_end_process) << -1 << QList<int>{1}
                                     << "one end 1 refused 0" << 0;
    // Retry asks command 1 once more before going on, hence 1, 1, 2, 3.
    QTest::newRow("Retry") << int(rt_errMode_Retry) << -1 << QList<int>{1, 1, 2, 3} << "one end 0 refused 0" << 0;
    QTest::newRow("EndErrorAndShowErr") << int(rt_errModeEndErrorAndShowErr) << int(rt_errMode_Retry) << QList<int>{1}
                                        << "one end 1 refused 0" << 1;
    QTest::newRow("EndErrorQuery, no handler") << int(rt_errMode_EndErrorQuery) << -1 << QList<int>{1}
                                               << "one end 1 refused 0" << 0;
    // Next after the question skips command 1 even though it was answered, so it counts as refused
    // while all three commands are heard.
    QTest::newRow("EndErrorQuery, answered Next") << int(rt_errMode_EndErrorQuery) << int(rt_errMode_Next) << all
                                                  << "one end 0 refused 1" << 1;
    QTest::newRow("EndErrorQuery, answered Retry") << int(rt_errMode_EndErrorQuery) << int(rt_errMode_Retry)
                                                   << QList<int>{1, 1, 2, 3} << "one end 0 refused 0" << 1;
    QTest::newRow("EndErrorQuery, left as it is") << int(rt_errMode_EndErrorQuery) << int(rt_errMode_EndError)
                                                  << QList<int>{1} << "one end 1 refused 0" << 1;
    QTest::newRow("RetryIfNotUptoLimitQwery") << int(rt_errMode_RetryIfNotUptoLimitQwery) << -1
                                              << QList<int>{1, 1, 2, 3} << "one end 0 refused 0" << 0;
    QTest::newRow("RetryClearRetryNumber") << int(rt_errMode_RetryClearRetryNumber) << -1
                                           << QList<int>{1, 1, 2, 3} << "one end 0 refused 0" << 0;
}

// The window answers the first device answer with a mode; every later answer with OK.
void TestBatch::windowAnswers()
{
    QFETCH(int, mode);
    QFETCH(int, errorAnswer);
    auto rig = detectedRig({0});
    Commands cmds(*rig);
    int answers = 0;
    QStringList reports;
    // The handler checks that every call comes for device 0 with the batch's status and an OK
    // preset, then changes the mode only on the first call.
    rig->net->OnDeviceChangedPrgCalWF = [&](THARTNetwork *, int32_t idx, TSystemStatus s, TRetryErrorMode &m) {
        QCOMPARE(idx, 0);
        QCOMPARE(s, sys_stat_ReadingDeviceData);
        QCOMPARE(m, rt_errMode_OK);
        if (answers++ == 0)
            m = TRetryErrorMode(mode);
    };
    // With -1, no error handler is installed, and the engine's preset decides.
    if (errorAnswer >= 0)
        rig->net->OnOneDeviceCMDError = [&](THARTNetwork *, const QString &text, int32_t, TRetryErrorMode &m) {
            reports.append(text);
            m = TRetryErrorMode(errorAnswer);
        };
    rig->net->GetDevice(0)->PrepareMeasBatch();
    rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData);
    rig->Run();
    QTEST(cmds.heard, "heard");
    QTEST(rig->Events("one end").join(';'), "end");
    QTEST(int(reports.size()), "reports");
    // The error report text for an answer that was in fact good.
    if (!reports.isEmpty())
        QCOMPARE(reports.first(), QStringLiteral("HART: OK\r\nDevice : OK!"));
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
}

void TestBatch::busy_data()
{
    QTest::addColumn<bool>("zr560");
    QTest::addColumn<int>("busyAnswers");
    QTest::addColumn<QList<int>>("heard");
    QTest::addColumn<QString>("end");
    QTest::newRow("ZR560 busy ends with the manual menu report") << true << 1 << QList<int>{1} << "one end 1 refused 0";
    QTest::newRow("other device busy once is asked again") << false << 1 << QList<int>{1, 1, 2, 3}
                                                           << "one end 0 refused 0";
    // Busy on every try: five re-sends, then the window is asked (no handler: error).
    QTest::newRow("other device busy for good") << false << 100 << QList<int>{1, 1, 1, 1, 1, 1}
                                                << "one end 1 refused 0";
}

void TestBatch::busy()
{
    QFETCH(bool, zr560);
    QFETCH(int, busyAnswers);
    auto rig = detectedRig({0}, !zr560);
    Commands cmds(*rig);
    QStringList reports;
    QList<int> presets;
    rig->net->OnOneDeviceCMDError = [&](THARTNetwork *, const QString &text, int32_t, TRetryErrorMode &m) {
        reports.append(text);
        presets.append(int(m));
    };
    int frameErrors = 0;
    rig->net->OnDeviceFrameError = [&](THARTNetwork *, THART_Generic *, TSystemStatus) { ++frameErrors; };
    // Response code 32 is returned for busyAnswers requests, starting with the first.
    rig->bus.InjectFault({SimFaultKind::ResponseCode, 32, 0, busyAnswers, 0});
    rig->net->GetDevice(0)->PrepareMeasBatch();
    rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData);
    rig->Run();
    QTEST(cmds.heard, "heard");
    QTEST(rig->Events("one end").join(';'), "end");
    // Only the ZR560 row and the busy-for-good row have a fixed report; the busy-once row checks
    // only what was heard and the end.
    if (zr560) {
        QCOMPARE(reports, QStringList{THARTNetwork::ManualMenuLockedText});
        QCOMPARE(presets, QList<int>{int(rt_errMode_immediately_end_process)});
        QCOMPARE(frameErrors, 1);
    } else if (busyAnswers > 1) {
        QCOMPARE(reports, QStringList{QStringLiteral("HART: OK\r\nDevice : DEVICE BUSY!")});
        QCOMPARE(presets, QList<int>{int(rt_errMode_EndError)});
    }
    // A busy answer is logged as a warning.
    bool warned = false;
    for (const TLogLine &l : rig->log.Lines())
        warned |= l.ClassType == LogClass_Warning && l.Message.contains(QLatin1String("Response Err.Codes: 32"));
    QVERIFY(warned);
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
}

void TestBatch::badCheckByte_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<int>>("heard");
    QTest::addColumn<int>("errorQueries");
    QTest::addColumn<QString>("end");
    QTest::newRow("read: asked again") << int(sys_stat_GETParams) << QList<int>{1, 1, 2, 3} << 0
                                       << "one end 0 refused 0";
    // In the write status, the engine does not re-send after a bad check byte; it asks the window
    // once with the EndErrorQuery preset, and no change there means an error end.
    QTest::newRow("write: never repeated on its own") << int(sys_stat_SendParams) << QList<int>{1} << 1
                                                      << "one end 1 refused 0";
}

void TestBatch::badCheckByte()
{
    QFETCH(int, status);
    auto rig = detectedRig({0});
    Commands cmds(*rig);
    int errorQueries = 0;
    rig->net->OnDeviceErrorPrgCalWF = [&](THARTNetwork *, int32_t, TSystemStatus, TRetryErrorMode &m) {
        ++errorQueries;
        QCOMPARE(m, rt_errMode_EndErrorQuery);
    };
    // One bad check byte on the first answer only.
    rig->bus.InjectFault({SimFaultKind::BadChecksum, 0, 0, 1, 0});
    rig->net->GetDevice(0)->PrepareMeasBatch();
    rig->net->StartSingleBatchCommandList(0, TSystemStatus(status));
    rig->Run();
    QTEST(cmds.heard, "heard");
    QTEST(errorQueries, "errorQueries");
    QTEST(rig->Events("one end").join(';'), "end");
    QVERIFY(rig->LogLines().filter(QStringLiteral("-> Cmd: ?? 1 ??")).size() == 1);
}

void TestBatch::noAnswer_data()
{
    QTest::addColumn<int>("silentRequests");
    QTest::addColumn<int>("answer"); // -1: no handler
    QTest::addColumn<int>("expectedRequests");
    QTest::addColumn<QString>("end");
    // Every send carries 3 transport retries; the engine re-sends up to 5 times.
    QTest::newRow("silent once") << 4 << -1 << (4 + 1 + 2) << "one end 0 refused 0";
    // 24 = six sends (the first and five re-sends) × four transmissions each (one send plus three
    // transport retries).
    QTest::newRow("silent for good, no handler") << 1000 << -1 << 24 << "one end 1 refused 0";
    // After the 24 silent transmissions, Next skips command 1, and commands 2 and 3 are answered:
    // 26 requests, one refused item.
    QTest::newRow("silent for good, answered Next") << 24 << int(rt_errMode_Next) << (24 + 2)
                                                    << "one end 0 refused 1";
}

void TestBatch::noAnswer()
{
    QFETCH(int, silentRequests);
    QFETCH(int, answer);
    auto rig = detectedRig({0});
    QStringList reports;
    if (answer >= 0)
        rig->net->OnOneDeviceCMDError = [&](THARTNetwork *, const QString &text, int32_t, TRetryErrorMode &m) {
            reports.append(text);
            // After giving up on a silent device, the engine's preset is EndError.
            QCOMPARE(m, rt_errMode_EndError);
            m = TRetryErrorMode(answer);
        };
    rig->bus.InjectFault({SimFaultKind::Silent, 0, 0, silentRequests, 0});
    rig->net->GetDevice(0)->PrepareMeasBatch();
    rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData);
    rig->Run();
    // rig->requests counts every write, so transport retries show here but not as separate
    // commands.
    QTEST(rig->requests, "expectedRequests");
    QTEST(rig->Events("one end").join(';'), "end");
    if (answer >= 0)
        QCOMPARE(reports, QStringList{QStringLiteral("No answer!")});
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
}

void TestBatch::refusedItemsAreCounted_data()
{
    QTest::addColumn<bool>("zr560");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QList<int>>("heard");
    // Another maker's device that does not know commands 17 and 18: both are skipped, and
    // the end says so.
    QTest::newRow("other device") << false << "one end 0 refused 2" << QList<int>{18, 17, 13};
    QTest::newRow("ZR560 asks the window") << true << "one end 1 refused 0" << QList<int>{18};
}

void TestBatch::refusedItemsAreCounted()
{
    QFETCH(bool, zr560);
    auto rig = detectedRig({0}, !zr560);
    Commands cmds(*rig);
    // Removing the simulator's handlers makes the device refuse both write commands.
    rig->bus.Devices().front()->RemoveHandler(17);
    rig->bus.Devices().front()->RemoveHandler(18);
    THART_Generic *dev = rig->net->GetDevice(0);
    dev->ClearBatchList();
    dev->AddBatchTo_WrTagDescDateBatch();
    dev->AddBatchTo_WrMessageBatch();
    dev->AddBatchTo_RdTagDescDateBatch();
    rig->net->StartSingleBatchCommandList(0, sys_stat_SendSettings);
    rig->Run();
    QTEST(cmds.heard, "heard");
    QTEST(rig->Events("one end").join(';'), "end");
    QCOMPARE(rig->net->SingleBatchRefusedItems(), zr560 ? 0 : 2);
    // The summary line appears only when items were refused, so only in the other-maker row.
    QCOMPARE(rig->LogLines().contains(QStringLiteral("SYS|Batch ended, 2 item(s) refused by the device!")), !zr560);
}

void TestBatch::controlSteps_data()
{
    QTest::addColumn<QList<int>>("controls"); // -1: a query step for command 1
    QTest::addColumn<bool>("started");
    QTest::addColumn<QList<int>>("heard");
    // Rows trace the control value: 1 goes on, 2 skips the next step, and 0 or 7 stop. With 2
    // first of two steps, the only query is skipped and nothing is sent, so the start returns
    // false.
    QTest::newRow("first step 2 of two: nothing sent") << QList<int>{2, -1} << false << QList<int>{};
    QTest::newRow("first step 0") << QList<int>{0, -1} << false << QList<int>{};
    QTest::newRow("first step 7") << QList<int>{7, -1} << false << QList<int>{};
    QTest::newRow("first step 1") << QList<int>{1, -1} << true << QList<int>{1};
    // 2 skips the first query and the second runs, so command 1 is heard once.
    QTest::newRow("first step 2 of three") << QList<int>{2, -1, -1} << true << QList<int>{1};
    QTest::newRow("control 0 after a query ends") << QList<int>{-1, 0, -1} << true << QList<int>{1};
    QTest::newRow("control 2 skips the next") << QList<int>{-1, 2, -1, -1} << true << QList<int>{1, 1};
    QTest::newRow("two controls in a row") << QList<int>{-1, 1, 1, -1} << true << QList<int>{1, 1};
}

void TestBatch::controlSteps()
{
    QFETCH(QList<int>, controls);
    QFETCH(bool, started);
    auto rig = detectedRig({0});
    Commands cmds(*rig);
    THART_Generic *dev = rig->net->GetDevice(0);
    dev->ClearBatchList();
    for (int c : controls) {
        if (c < 0)
            dev->AddBatchItem([dev] { return dev->RdPrimaryVariable(); });
        else
            dev->AddBatchItem({}, {}, [c] { return uint8_t(c); });
    }
    // Whether the start succeeds depends on the control steps before the first query.
    QCOMPARE(rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData), started);
    rig->Run();
    QTEST(cmds.heard, "heard");
    QVERIFY(dev->BatchList().empty());
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    QCOMPARE(rig->Events("one end").size(), started ? 1 : 0);
    if (started)
        QCOMPARE(rig->Events("one end").first(), QStringLiteral("one end 0 refused 0"));
}

void TestBatch::indexStepRepeats()
{
    auto rig = detectedRig({0});
    Commands cmds(*rig);
    THART_Generic *dev = rig->net->GetDevice(0);
    int left = 2;
    dev->ClearBatchList();
    // The index function is called after each send. left-- > 0 returns 0 for left = 2 and 1, then
    // 255 at 0. Two zeros repeat the step and 255 moves on, so command 1 goes out three times.
    dev->AddBatchItem([dev] { return dev->RdPrimaryVariable(); }, [&left] { return uint8_t(left-- > 0 ? 0 : 255); });
    dev->AddBatchItem([dev] { return dev->RdCurrentPercentOfRange(); });
    QList<QPair<int, int>> progress; // total, position of every request
    rig->net->OnOneDeviceCMDProgress = [&](THARTNetwork *, bool request, int32_t, int32_t total, int32_t pos, int32_t,
                                           const QString &) {
        if (request)
            progress.append({total, pos});
    };
    rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData);
    rig->Run();
    QCOMPARE(cmds.heard, (QList<int>{1, 1, 1, 2}));
    // Each repeat raises the total by one: 2, then 3, then 4. The positions run 0 to 3 over the
    // four requests.
    QCOMPARE(progress, (QList<QPair<int, int>>{{2, 0}, {3, 1}, {4, 2}, {4, 3}}));
}

void TestBatch::cancel_data()
{
    QTest::addColumn<int>("answer"); // 0 no, 1 yes
    QTest::addColumn<QList<int>>("heard");
    QTest::addColumn<QString>("end");
    QTest::newRow("answered no") << 0 << QList<int>{1, 2, 3} << "one end 0 refused 0";
    QTest::newRow("answered yes") << 1 << QList<int>{1} << "one end cancel 0 3 0";
}

void TestBatch::cancel()
{
    QFETCH(int, answer);
    auto rig = detectedRig({0});
    Commands cmds(*rig);
    // The question arrives with enabled set; leaving it true accepts the cancel, and false lets
    // the batch run on.
    rig->net->OnOneDeviceCMDCancel = [&](THARTNetwork *, int32_t, int32_t, int32_t, bool &enabled) {
        QVERIFY(enabled);
        enabled = answer == 1;
    };
    rig->net->GetDevice(0)->PrepareMeasBatch();
    rig->net->StartSingleBatchCommandList(0, sys_stat_OneCMD);
    // The cancel comes before Run, so command 1 is already out; the watchdog starts at once and
    // stops when the batch ends.
    rig->net->CancelInProgressProcess();
    QVERIFY(rig->net->TimeOutTimerProgress());
    rig->Run();
    QTEST(cmds.heard, "heard");
    QTEST(rig->Events("one end").join(';'), "end");
    QVERIFY(!rig->net->TimeOutTimerProgress());
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    // The cancel watchdog was armed once, for 5000 ms.
    QCOMPARE(rig->clock.IntervalsOf(QStringLiteral("cancel watchdog")), QList<int>{5000});
}

void TestBatch::answerGivenLater_data()
{
    QTest::addColumn<int>("answer"); // -1: the batch is cancelled instead
    QTest::addColumn<QList<int>>("heard");
    QTest::addColumn<QString>("end");
    // Command 1 is refused by the device (write protection stands for any refusal) on its
    // first answer only.
    QTest::newRow("Retry") << int(rt_errMode_RetryClearRetryNumber) << QList<int>{1, 1, 2, 3}
                           << "one end 0 refused 0";
    QTest::newRow("Ignore") << int(rt_errMode_Next) << QList<int>{1, 2, 3} << "one end 0 refused 1";
    QTest::newRow("Cancel") << int(rt_errMode_EndError) << QList<int>{1} << "one end 1 refused 0";
    // Cancelling while the question waits ends the batch as a cancel at position 0 of 3.
    QTest::newRow("batch cancelled while asking") << -1 << QList<int>{1} << "one end cancel 0 3 0";
}

// A window that asks a person parks the batch: nothing is sent and no watchdog runs until
// the answer comes, however long that takes.
void TestBatch::answerGivenLater()
{
    QFETCH(int, answer);
    // A generic device with a plain slot, so response code 7 reaches the error report.
    auto rig = detectedRig({0}, true);
    Commands cmds(*rig);
    uint64_t ticket = 0;
    int reports = 0;
    rig->net->OnOneDeviceCMDError = [&](THARTNetwork *net, const QString &, int32_t, TRetryErrorMode &m) {
        ++reports;
        // The first deferral returns a non-zero ticket; the preset written afterwards is ignored
        // while the answer is deferred.
        ticket = net->DeferOneDeviceCMDErrorAnswer();
        m = rt_errMode_Retry; // a preset left behind is not acted on
    };
    rig->bus.InjectFault({SimFaultKind::ResponseCode, 7, 0, 1, 0});
    rig->net->GetDevice(0)->PrepareMeasBatch();
    rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData);
    rig->Run();
    QCOMPARE(reports, 1);
    QVERIFY(ticket != 0);
    // Parked: the batch is still in progress, only command 1 was heard, and the timeout watchdog
    // is off.
    QVERIFY(rig->net->AwaitingOneDeviceCMDErrorAnswer());
    QVERIFY(rig->net->OneDeviceCmdInProgress());
    QCOMPARE(cmds.heard, QList<int>{1});
    QVERIFY(!rig->net->TimeOutTimerProgress());
    QVERIFY(!rig->net->Detect(0)); // still one process at a time
    // An hour of simulated time moves the clock without producing a single request or end event.
    rig->clock.Advance(60 * 60 * 1000); // an hour of thinking changes nothing
    rig->Run();
    QCOMPARE(cmds.heard, QList<int>{1});
    QVERIFY(rig->Events("one end").isEmpty());

    if (answer < 0)
        rig->net->CancelInProgressProcess();
    else
        QVERIFY(rig->net->AnswerOneDeviceCMDError(ticket, TRetryErrorMode(answer)));
    rig->Run();
    QVERIFY(!rig->net->AwaitingOneDeviceCMDErrorAnswer());
    QTEST(cmds.heard, "heard");
    QTEST(rig->Events("one end").join(';'), "end");
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    // A ticket works once; the second answer is refused.
    QVERIFY(!rig->net->AnswerOneDeviceCMDError(ticket, rt_errMode_Retry)); // once only
}

void TestBatch::answerLaterRefusedWhenStale()
{
    auto rig = detectedRig({0}, true);
    // Outside the error event there is nothing to defer.
    QCOMPARE(rig->net->DeferOneDeviceCMDErrorAnswer(), uint64_t(0));
    QList<uint64_t> tickets;
    rig->net->OnOneDeviceCMDError = [&](THARTNetwork *net, const QString &, int32_t, TRetryErrorMode &) {
        tickets.append(net->DeferOneDeviceCMDErrorAnswer());
    };
    // Response code 7 on two requests: the first command of each round is refused.
    rig->bus.InjectFault({SimFaultKind::ResponseCode, 7, 0, 2, 0});
    for (int round = 0; round < 2; ++round) {
        rig->net->GetDevice(0)->PrepareMeasBatch();
        QVERIFY(rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData));
        rig->Run();
        QCOMPARE(tickets.size(), round + 1);
        // Round 0 is cancelled while its question is still waiting; the Run after it lets the
        // cancel end the batch.
        if (round == 0)
            rig->net->CancelSingleBatch();
        rig->Run();
    }
    // The first question's late answer must not steer the second batch.
    QVERIFY(tickets[0] != tickets[1]);
    // The stale ticket is refused, and the second batch keeps waiting for its own answer.
    QVERIFY(!rig->net->AnswerOneDeviceCMDError(tickets[0], rt_errMode_Next));
    QVERIFY(rig->net->AwaitingOneDeviceCMDErrorAnswer());
    QVERIFY(rig->net->AnswerOneDeviceCMDError(tickets[1], rt_errMode_EndError));
    rig->Run();
    // The first round ends as a cancel and the second with an error from EndError.
    QCOMPARE(rig->Events("one end").join(';'), QStringLiteral("one end cancel 0 3 0;one end 1 refused 0"));
}

// A question answered before the error event returns (a scripted answerer) still counts.
void TestBatch::answerLaterGivenAtOnce()
{
    auto rig = detectedRig({0}, true);
    Commands cmds(*rig);
    rig->net->OnOneDeviceCMDError = [&](THARTNetwork *net, const QString &, int32_t, TRetryErrorMode &) {
        const uint64_t ticket = net->DeferOneDeviceCMDErrorAnswer();
        // Answering inside the handler returns true, and the batch goes on as Next.
        QVERIFY(net->AnswerOneDeviceCMDError(ticket, rt_errMode_Next));
    };
    rig->bus.InjectFault({SimFaultKind::ResponseCode, 7, 0, 1, 0});
    rig->net->GetDevice(0)->PrepareMeasBatch();
    rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData);
    rig->Run();
    QVERIFY(!rig->net->AwaitingOneDeviceCMDErrorAnswer());
    QCOMPARE(cmds.heard, (QList<int>{1, 2, 3}));
    QCOMPARE(rig->Events("one end").join(';'), QStringLiteral("one end 0 refused 1"));
}

void TestBatch::sendOneCmd()
{
    auto rig = detectedRig({0});
    THART_Generic *dev = rig->net->GetDevice(0);
    // SendOneCmd sends the request the device object already built, so the build must come first.
    QVERIFY(dev->RdPrimaryVariable());
    QVERIFY(rig->net->SendOneCmd(0));
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_OneCMD);
    rig->Run();
    // A single command reports a total of 0 in its start event.
    QCOMPARE(rig->Events("one "), (QStringList{QStringLiteral("one start 0 0 sys_stat_OneCMD"),
                                               QStringLiteral("one end 0 refused 0")}));
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    QCOMPARE(rig->requests, 1);
    // The parsed PV equals SimValues' default pv.
    QCOMPARE(dev->MeasBlock()->PV(), 1.25f);
}

void TestBatch::portLostDuringBatch()
{
    auto rig = detectedRig({0});
    // The hang-up replaces the second request's answer.
    rig->bus.InjectFault({SimFaultKind::HangUp, 0, 0, 1, 1});
    QStringList reports;
    rig->net->OnOneDeviceCMDError = [&](THARTNetwork *, const QString &text, int32_t, TRetryErrorMode &m) {
        reports.append(text);
        m = rt_errMode_Retry; // asking again cannot help: the port is gone
    };
    rig->net->GetDevice(0)->PrepareMeasBatch();
    rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData);
    rig->Run();
    // The Retry from the handler does not bring the batch back; it ends with an error.
    QCOMPARE(rig->Events("one end").join(';'), QStringLiteral("one end 1 refused 0"));
    QCOMPARE(reports, QStringList{TComEngine::TerminatedErrorText});
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(!rig->net->OneDeviceCmdInProgress());
}

void TestBatch::manualMenuEndsBatch()
{
    NetRig rig;
    // A stack rig and detectFakeQor are used here because the device object must come from
    // makeDevice during detection.
    FakeQorDevice *made = detectFakeQor(rig);
    QVERIFY(made);
    made->manualMenu = true;
    QStringList reports;
    rig.net->OnOneDeviceCMDError = [&](THARTNetwork *, const QString &text, int32_t, TRetryErrorMode &) {
        reports.append(text);
    };
    // Drops detection's events so only this batch's end is compared.
    rig.events.clear();
    made->PrepareMeasBatch();
    rig.net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData);
    rig.Run();
    QCOMPARE(reports, QStringList{THARTNetwork::ManualMenuLockedText});
    QCOMPARE(rig.Events("one end").join(';'), QStringLiteral("one end 1 refused 0"));
    // Asking for the status is allowed while the menu is open.
    reports.clear();
    rig.events.clear();
    made->PrepareMeasBatch();
    // The same device object with the menu still open: the status read is allowed and ends
    // cleanly.
    rig.net->StartSingleBatchCommandList(0, sys_stat_GetDevSTATUS);
    rig.Run();
    QVERIFY(reports.isEmpty());
    QCOMPARE(rig.Events("one end").join(';'), QStringLiteral("one end 0 refused 0"));
}

void TestBatch::remoteModeCancelSentOnErrorEnd_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("cancels");
    QTest::newRow("error answer") << false << 1;
    QTest::newRow("after no answer: not sent") << true << 0;
}

void TestBatch::remoteModeCancelSentOnErrorEnd()
{
    QFETCH(bool, silent);
    NetRig rig;
    FakeQorDevice *made = detectFakeQor(rig);
    QVERIFY(made);
    made->remoteMode = true;
    Commands cmds(rig);
    // Silent for 1000 requests, the batch ends by no answer, and the cancel is never built.
    // Otherwise every answer is set to EndError, which builds the cancel.
    if (silent)
        rig.bus.InjectFault({SimFaultKind::Silent, 0, 0, 1000, 0});
    else
        rig.net->OnDeviceChangedPrgCalWF = [](THARTNetwork *, int32_t, TSystemStatus, TRetryErrorMode &m) {
            m = rt_errMode_EndError;
        };
    made->PrepareMeasBatch();
    rig.net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData);
    rig.Run();
    QTEST(made->cancelsBuilt, "cancels");
    if (!silent)
        QCOMPARE(cmds.heard, (QList<int>{1, 2})); // the batch's first command, then the cancel
    QCOMPARE(rig.net->GetSystemStatus(), sys_stat_IDLE);
}

void TestBatch::parameterBatchTotal()
{
    NetRig rig;
    FakeQorDevice *made = detectFakeQor(rig);
    QVERIFY(made);
    made->selected = 7;
    rig.events.clear();
    made->PrepareMeasBatch();
    rig.net->StartSingleBatchCommandList(0, sys_stat_GETParams);
    rig.Run();
    // 10 is the three measurement items plus the seven selected parameters.
    QCOMPARE(rig.Events("one start").first(), QStringLiteral("one start 0 10 sys_stat_GETParams"));
}

void TestBatch::autoRepeat()
{
    auto rig = detectedRig({0});
    Commands cmds(*rig);
    rig->net->GetDevice(0)->PrepareMeasBatch();
    QVERIFY(rig->net->StartSingleBatchCommandListAutoTimerRepeatMode(0, 2, sys_stat_ReadingDeviceData));
    // A second start while the first is running is refused.
    QVERIFY(!rig->net->StartSingleBatchCommandListAutoTimerRepeatMode(0, 2, sys_stat_ReadingDeviceData));
    // Run(3000) stops at 3 s of simulated time, so the count-down is caught mid-way.
    rig->Run(3000); // the first run ends and the count-down starts
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE_BUT_AutoRepeatTimerActive);
    rig->Run(4000);
    QCOMPARE(cmds.heard, (QList<int>{1, 2, 3, 1, 2, 3}));
    QStringList repeats = rig->Events("repeat");
    // The first six repeat events are compared, with the remaining count first and the state
    // second.
    QCOMPARE(repeats.mid(0, 6), (QStringList{QStringLiteral("repeat 2 1"), QStringLiteral("repeat 2 2"),
                                             QStringLiteral("repeat 1 3"), QStringLiteral("repeat 0 3"),
                                             QStringLiteral("repeat 0 4"), QStringLiteral("repeat 2 2")}));
    // Every recorded auto-repeat tick was 1000 ms.
    for (int interval : rig->clock.IntervalsOf(QStringLiteral("auto-repeat")))
        QCOMPARE(interval, 1000);
    // Stopping emits "repeat 0 0", returns to IDLE and empties the batch list; the Run after it
    // must send nothing.
    rig->net->StopAutoTimerRepeatMode();
    QCOMPARE(rig->Events("repeat").last(), QStringLiteral("repeat 0 0"));
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(rig->net->GetDevice(0)->BatchList().empty());
    const int heard = int(cmds.heard.size());
    rig->Run();
    QCOMPARE(int(cmds.heard.size()), heard);
}

void TestBatch::autoRepeatStopsOnError()
{
    auto rig = detectedRig({0});
    // Ticks of 10 ms make the count-down reach the next run quickly.
    rig->net->SetAutoRepeatTickMs(10);
    rig->net->GetDevice(0)->PrepareMeasBatch();
    rig->net->StartSingleBatchCommandListAutoTimerRepeatMode(0, 1, sys_stat_ReadingDeviceData);
    // Steps the clock event by event until the first auto-repeat interval is recorded, bounded at
    // 60 s of clock time so the loop cannot run forever.
    while (rig->clock.IntervalsOf(QStringLiteral("auto-repeat")).isEmpty() && rig->clock.Now() < 60000)
        rig->clock.AdvanceToNext();
    QVERIFY(rig->net->AutoRepeatTimerIsProgress());
    QCOMPARE(rig->clock.IntervalsOf(QStringLiteral("auto-repeat")).first(), 10);
    // From here on, every request is silent, so the next run fails and the repeat mode must stop.
    rig->bus.InjectFault({SimFaultKind::Silent, 0, 0, 1000, 0});
    rig->Run();
    QVERIFY(!rig->net->AutoRepeatTimerIsProgress());
    QCOMPARE(rig->Events("repeat").last(), QStringLiteral("repeat 0 0"));
    QCOMPARE(rig->Events("one end").last(), QStringLiteral("one end 1 refused 0"));
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
}

void TestBatch::multiBatch()
{
    auto rig = detectedRig({0, 2});
    Commands cmds(*rig);
    QList<int> starts;
    rig->net->OnDevicesBatchCMDStart = [&](THARTNetwork *, int32_t dev, int32_t total) { starts << dev << total; };
    // The identification batch covers all detected devices; the start returns true and sets the
    // status at once.
    QVERIFY(rig->net->GetTagsMessage());
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_GETDevINFO);
    QCOMPARE(rig->net->ComEngine()->MaxRetryCount(), uint8_t(1));
    rig->Run();
    // Each device is asked 13, 12 and 1 in turn, first device first.
    QCOMPARE(cmds.heard, (QList<int>{13, 12, 1, 13, 12, 1}));
    // A single start event, carrying device 0 and a total of 4.
    QCOMPARE(starts, (QList<int>{0, 4}));
    QCOMPARE(rig->Events("multi"), QStringList{QStringLiteral("multi end 0")});
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(rig->net->GetDevice(0)->BatchList().empty());
    QVERIFY(!rig->net->BatchInProgress());
}

void TestBatch::multiBatchNoAnswer_data()
{
    QTest::addColumn<int>("answer"); // -1: no handler
    QTest::addColumn<QList<int>>("heard");
    QTest::addColumn<QString>("end");
    // The first device is silent for its first command (sent twice: one transport retry).
    QTest::newRow("no handler") << -1 << QList<int>{13, 13} << "multi end 1";
    // Next drops the silent first device; the device at address 2 is then asked 13, 12 and 1.
    QTest::newRow("answered Next") << int(rt_errMode_Next) << QList<int>{13, 13, 13, 12, 1} << "multi end 0";
    // Keeping Retry asks the first device again from 13; it now answers, and then the second
    // device follows.
    QTest::newRow("preset kept: Retry") << int(rt_errMode_Retry) << QList<int>{13, 13, 13, 12, 1, 13, 12, 1}
                                        << "multi end 0";
    QTest::newRow("answered End") << int(rt_errMode_End) << QList<int>{13, 13} << "multi end 1";
}

void TestBatch::multiBatchNoAnswer()
{
    QFETCH(int, answer);
    auto rig = detectedRig({0, 2});
    Commands cmds(*rig);
    QStringList reports;
    if (answer >= 0)
        rig->net->OnDevicesBatchCMDError = [&](THARTNetwork *, const QString &text, int32_t, TRetryErrorMode &m) {
            reports.append(text);
            // After giving up on a silent device, the identification batch's preset is Retry.
            QCOMPARE(m, rt_errMode_Retry);
            m = TRetryErrorMode(answer);
        };
    // Two silent transmissions: the first 13 and its single transport retry.
    rig->bus.InjectFault({SimFaultKind::Silent, 0, 0, 2, 0});
    rig->net->GetTagsMessage();
    rig->Run();
    QTEST(cmds.heard, "heard");
    QTEST(rig->Events("multi").join(';'), "end");
    if (answer >= 0)
        QCOMPARE(reports, QStringList{QStringLiteral("Error: No answer!\r\nDevice: 0")});
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
}

void TestBatch::multiBatchWithoutEligibleDevices()
{
    NetRig rig;
    // Id 0 needs the zero-identifier mode before the identification batch takes the device.
    rig.AddZr560(0, 0); // device id 0 cannot be addressed by its long address
    rig.DetectAll(0);
    QCOMPARE(rig.net->GetDeviceCount(), 1);
    rig.events.clear();
    // The start is refused, yet the end event still arrives as an error.
    QVERIFY(!rig.net->GetTagsMessage());
    QCOMPARE(rig.Events("multi"), QStringList{QStringLiteral("multi end 1")});
    QCOMPARE(rig.net->GetSystemStatus(), sys_stat_IDLE);
    // With the zero-identifier mode on the device takes part.
    rig.net->SetDeviceIDPossibleZeroModeEnabled(true);
    rig.events.clear();
    QVERIFY(rig.net->GetTagsMessage());
    rig.Run();
    QCOMPARE(rig.Events("multi"), QStringList{QStringLiteral("multi end 0")});
}

void TestBatch::multiBatchCancel()
{
    auto rig = detectedRig({0, 2});
    Commands cmds(*rig);
    rig->net->GetTagsMessage();
    rig->net->CancelInProgressProcess();
    rig->Run();
    // The cancel comes right after the start, so only the first 13 went out.
    QCOMPARE(cmds.heard, QList<int>{13});
    QCOMPARE(rig->Events("multi"), QStringList{QStringLiteral("multi end cancel 0 0 4")});
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(!rig->net->TimeOutTimerProgress());
}

void TestBatch::oneProcessAtATime()
{
    auto rig = detectedRig({0});
    rig->net->GetDevice(0)->PrepareMeasBatch();
    QVERIFY(rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData));
    // While a batch runs, every other start is refused: the identification batch, detection, a
    // single command and polling.
    QVERIFY(!rig->net->GetTagsMessage());
    QVERIFY(!rig->net->Detect(3));
    QVERIFY(!rig->net->SendOneCmd(0));
    QVERIFY(!rig->net->DevicePollingOn_ATNoWindowModeEnabled());
    rig->Run();
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
}

void TestBatch::refusedRequestIsNeverSent_data()
{
    // The steps of the batch: 1 and 2 build those commands, -9 is command 9 with no slot
    // (refused by the device object), 0 a step that has no builder at all.
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QList<int>>("heard");
    QTest::newRow("second step refused") << QList<int>{1, -9, 2} << QList<int>{1};
    // A refused first step sends nothing, yet the start still succeeds and both the start and
    // error end events appear.
    QTest::newRow("first step refused") << QList<int>{-9, 1} << QList<int>{};
    QTest::newRow("third step refused") << QList<int>{1, 2, -9} << QList<int>{1, 2};
    QTest::newRow("step without a builder") << QList<int>{1, 0} << QList<int>{1};
}

// A builder that refuses leaves the previous request in the outgoing buffer; the batch has
// to end with an error there instead of asking the old command again and taking its
// answer for this step.
void TestBatch::refusedRequestIsNeverSent()
{
    QFETCH(QList<int>, steps);
    auto rig = detectedRig({0});
    Commands cmds(*rig);
    THART_Generic *dev = rig->net->GetDevice(0);
    dev->ClearBatchList();
    for (int s : steps) {
        if (s == 1)
            dev->AddBatchItem([dev] { return dev->RdPrimaryVariable(); });
        else if (s == 2)
            dev->AddBatchItem([dev] { return dev->RdCurrentPercentOfRange(); });
        else if (s == -9)
            dev->AddBatchItem([dev] { return dev->ReadDeviceVariablesWithStatus(0, {}); });
        else
            dev->AddBatchItem({});
    }
    QStringList reports;
    rig->net->OnOneDeviceCMDError = [&](THARTNetwork *, const QString &text, int32_t devIndex, TRetryErrorMode &) {
        reports.append(QStringLiteral("%1 %2").arg(devIndex).arg(text));
    };
    QVERIFY(rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData));
    rig->Run();
    QTEST(cmds.heard, "heard");
    // Equal counts mean no extra frame, such as the previous request sent again, went out.
    QCOMPARE(rig->requests, int(cmds.heard.size()));
    QCOMPARE(reports, QStringList{QStringLiteral("0 Error: the request could not be built!")});
    QCOMPARE(rig->Events("one ").join(';'),
             Fmt("one start 0 %d sys_stat_ReadingDeviceData;one end 1 refused 0", int(steps.size())));
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(!rig->net->OneDeviceCmdInProgress());
    QVERIFY(dev->BatchList().empty());
    QVERIFY(rig->LogLines().contains(QStringLiteral("ERR|Error: the request could not be built! Device: 97.EC.000100")));
    // The network is free again: the next batch runs.
    dev->PrepareMeasBatch();
    QVERIFY(rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData));
    rig->Run();
    QCOMPARE(cmds.heard.mid(cmds.heard.size() - 3), (QList<int>{1, 2, 3}));
    QCOMPARE(rig->Events("one end").last(), QStringLiteral("one end 0 refused 0"));
}

// A device that loses its long address during the identification batch: its next request
// cannot be built, and the batch ends with the send failure's report.
void TestBatch::multiBatchRefusedRequestIsNeverSent()
{
    NetRig rig;
    rig.AddZr560(0, 0);
    rig.AddZr560(1, 0x101);
    rig.DetectAll(1);
    QCOMPARE(rig.net->GetDeviceCount(), 2);
    // With the mode on, device 0 with id 0 can take part.
    rig.net->SetDeviceIDPossibleZeroModeEnabled(true);
    THART_Generic *dev = rig.net->GetDevice(0);
    QCOMPARE(dev->GetLongAddressDeviceID(), 0u);
    Commands cmds(rig);
    rig.events.clear();
    rig.requests = 0;
    // After the first answer, the device's own zero mode is turned off, so its next request (12)
    // cannot be built.
    rig.net->OnDeviceChanged = [](THARTNetwork *, THART_Generic *changed, TSystemStatus) {
        changed->SetDevIDIsPossibleZeroModeOn(false);
    };
    QStringList reports;
    rig.net->OnDevicesBatchCMDError = [&](THARTNetwork *, const QString &text, int32_t devIndex, TRetryErrorMode &m) {
        reports.append(QStringLiteral("%1 %2").arg(devIndex).arg(text));
        m = rt_errMode_Next; // not heeded: the batch ends as on a failed send
    };
    QVERIFY(rig.net->GetTagsMessage());
    rig.Run();
    // Only the first 13 was heard; the device at address 1 is never reached.
    QCOMPARE(cmds.heard, QList<int>{13});
    QCOMPARE(rig.requests, 1);
    QCOMPARE(reports, QStringList{QStringLiteral("0 Fatal error! Error: the request could not be built!")});
    QCOMPARE(rig.Events("multi"), QStringList{QStringLiteral("multi end 1")});
    QCOMPARE(rig.net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(!rig.net->BatchInProgress());
    QVERIFY(dev->BatchList().empty());
}

// A batch on a maker device left in remote mode ends with the remote-mode cancel; the end
// is told only once that exchange is over, so a batch started from the end event gets its
// own answers and nothing can start while the cancel's answer is still due.
void TestBatch::remoteModeCancelFinishesBeforeTheEnd_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("silentCancels"); // transmissions of the cancel left unanswered
    QTest::addColumn<QList<int>>("heard");
    QTest::addColumn<QString>("firstEnd");
    const QList<int> next{1, 2, 3};
    // The first batch hears 1 and then the cancel 2; the batch started from the end event hears 1,
    // 2 and 3.
    QTest::newRow("error end, cancel answered") << "error" << 0 << QList<int>{1, 2} + next << "one end 1 refused 0";
    QTest::newRow("cancel end, cancel answered") << "cancel" << 0 << QList<int>{1, 2} + next << "one end cancel 0 3 0";
    // No answer: the transport's three retries go out before the end is told.
    QTest::newRow("error end, cancel unanswered") << "error" << 4 << QList<int>{1, 2, 2, 2, 2} + next
                                                  << "one end 1 refused 0";
}

void TestBatch::remoteModeCancelFinishesBeforeTheEnd()
{
    QFETCH(QString, how);
    QFETCH(int, silentCancels);
    NetRig rig;
    FakeQorDevice *made = detectFakeQor(rig);
    QVERIFY(made);
    made->remoteMode = true;
    // Silence starts at the second request, the cancel, for silentCancels transmissions.
    if (silentCancels > 0)
        rig.bus.InjectFault({SimFaultKind::Silent, 0, 0, silentCancels, 1});
    THARTNetwork &net = *rig.net;

    QList<int> heard;
    int refusedWhileCancelOut = 0;
    rig.bus.OnRequest = [&](const hartsim::SimRequest &r, const QByteArray &, const SimDevice *) {
        heard.append(r.command);
        // Bus requests 2 to 1+max(1, silentCancels) are the cancel's transmissions. For example, 4
        // silent cancels cover requests 2 to 5, and 0 covers request 2 only.
        if (heard.size() < 2 || heard.size() > 1 + std::max(1, silentCancels))
            return;
        // The cancel is on the line: the batch has not ended, and nothing else starts.
        QCOMPARE(net.GetSystemStatus(), sys_stat_ReadingDeviceData);
        QVERIFY(net.OneDeviceCmdInProgress());
        QVERIFY(rig.Events("one end").isEmpty());
        // Three starts are tried while the cancel is out, and each must be refused. The prepared
        // list is then cleared so it does not linger.
        made->PrepareMeasBatch();
        refusedWhileCancelOut += !net.StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData) ? 1 : 0;
        refusedWhileCancelOut += !net.GetTagsMessage() ? 1 : 0;
        refusedWhileCancelOut += !net.Detect(3) ? 1 : 0;
        made->ClearBatchList();
    };
    bool first = true;
    auto startNext = [&] {
        // std::exchange returns the old value, so only the first end event starts the next batch,
        // and it must find the network IDLE.
        if (!std::exchange(first, false))
            return;
        QCOMPARE(net.GetSystemStatus(), sys_stat_IDLE);
        // With remote mode off, the second batch builds no cancel, so cancelsBuilt stays 1.
        made->remoteMode = false;
        made->PrepareMeasBatch();
        QVERIFY(net.StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData));
    };
    net.OnOneDeviceCMDEnd = [&](THARTNetwork *, bool error, int32_t refused) {
        rig.events.append(QStringLiteral("one end %1 refused %2").arg(error).arg(refused));
        startNext();
    };
    net.OnOndeDeviceCMDEndCancel = [&](THARTNetwork *, int32_t dev, int32_t total, int32_t pos) {
        rig.events.append(QStringLiteral("one end cancel %1 %2 %3").arg(dev).arg(total).arg(pos));
        startNext();
    };
    QList<int> answers; // command numbers the second batch took as its answers
    net.OnOneDeviceCMDProgress = [&](THARTNetwork *, bool request, int32_t, int32_t, int32_t, int32_t cmd,
                                     const QString &) {
        // Once first is false, answers belong to the second batch; they must be its own 1, 2 and
        // 3.
        if (!request && !first)
            answers.append(cmd);
    };
    int changed = 0;
    net.OnDeviceChangedPrgCalWF = [&](THARTNetwork *, int32_t, TSystemStatus, TRetryErrorMode &m) {
        // The error row sets EndError on the first answer only.
        if (changed++ == 0 && how == QLatin1String("error"))
            m = rt_errMode_EndError;
    };

    made->PrepareMeasBatch();
    QVERIFY(net.StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData));
    if (how == QLatin1String("cancel"))
        net.CancelSingleBatch();
    rig.Run();
    QTEST(heard, "heard");
    QCOMPARE(made->cancelsBuilt, 1);
    // Three refusals for each cancel transmission: 3 when answered, 12 with four silent ones.
    QCOMPARE(refusedWhileCancelOut, 3 * std::max(1, silentCancels));
    QCOMPARE(rig.Events("one end").size(), 2);
    QTEST(rig.Events("one end").first(), "firstEnd");
    QCOMPARE(rig.Events("one end").last(), QStringLiteral("one end 0 refused 0"));
    QCOMPARE(answers, (QList<int>{1, 2, 3}));
    QCOMPARE(net.GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(!net.OneDeviceCmdInProgress());
    QVERIFY(!net.TimeOutTimerProgress());
}

// An error answer the window passes over (Next) in OnDeviceErrorPrgCalWF is a refused item,
// as one skipped by the engine's own rule or answered Next to the error report.
void TestBatch::windowSkipIsARefusedItem_data()
{
    QTest::addColumn<bool>("zr560");
    QTest::addColumn<int>("status");
    QTest::newRow("other device, writing settings") << false << int(sys_stat_SendSettings);
    QTest::newRow("ZR560, writing settings") << true << int(sys_stat_SendSettings);
    QTest::newRow("other device, reading data") << false << int(sys_stat_ReadingDeviceData);
}

void TestBatch::windowSkipIsARefusedItem()
{
    QFETCH(bool, zr560);
    QFETCH(int, status);
    auto rig = detectedRig({0}, !zr560);
    Commands cmds(*rig);
    // Without command 17 the device refuses the message write.
    rig->bus.Devices().front()->RemoveHandler(17);
    int asked = 0;
    rig->net->OnDeviceErrorPrgCalWF = [&](THARTNetwork *, int32_t, TSystemStatus, TRetryErrorMode &m) {
        ++asked;
        m = rt_errMode_Next;
    };
    THART_Generic *dev = rig->net->GetDevice(0);
    dev->ClearBatchList();
    dev->AddBatchTo_WrMessageBatch();
    dev->AddBatchTo_RdTagDescDateBatch();
    QVERIFY(rig->net->StartSingleBatchCommandList(0, TSystemStatus(status)));
    rig->Run();
    QCOMPARE(asked, 1);
    // 17 was heard and passed over, then 13 ran, giving one refused item.
    QCOMPARE(cmds.heard, (QList<int>{17, 13}));
    QCOMPARE(rig->Events("one end").join(';'), QStringLiteral("one end 0 refused 1"));
    QCOMPARE(rig->net->SingleBatchRefusedItems(), 1);
    QVERIFY(rig->LogLines().contains(QStringLiteral("SYS|Batch ended, 1 item(s) refused by the device!")));
}

// A device object that cannot use an answer (too short for its command) ends the batch
// with the slave error report.
void TestBatch::slaveErrorEndsBatch()
{
    auto rig = detectedRig({0});
    rig->bus.Devices().front()->SetHandler(1, [](SimDevice &, const hartsim::SimRequest &) {
        hartsim::SimReply r;
        r.data = QByteArray(2, char(45)); // a unit code and a byte: no value
        return r;
    });
    QStringList reports;
    QList<int> presets;
    rig->net->OnOneDeviceCMDError = [&](THARTNetwork *, const QString &text, int32_t, TRetryErrorMode &m) {
        reports.append(text);
        // The preset for a slave error is immediately_end_process.
        presets.append(int(m));
        m = rt_errMode_Retry; // not heeded: the batch is over
    };
    int frameErrors = 0;
    rig->net->OnDeviceFrameError = [&](THARTNetwork *, THART_Generic *, TSystemStatus) { ++frameErrors; };
    rig->net->GetDevice(0)->PrepareMeasBatch();
    rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData);
    rig->Run();
    QCOMPARE(reports, QStringList{QStringLiteral("HART ENGINE SLAVE ERROR!")});
    QCOMPARE(presets, QList<int>{int(rt_errMode_immediately_end_process)});
    QCOMPARE(frameErrors, 1);
    // The unusable answer is not asked again: one request in all.
    QCOMPARE(rig->requests, 1);
    QCOMPARE(rig->Events("one end").join(';'), QStringLiteral("one end 1 refused 0"));
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
}

// The response log lines of a good answer, of one the device object could not use and of a
// refusal.
void TestBatch::responseLogLines_data()
{
    QTest::addColumn<int>("answer"); // 0 good, 1 too short for its command, 2 response code 7
    QTest::addColumn<QString>("line");
    QTest::newRow("good answer") << 0 << "SYS|Processing ... Device: 97.EC.000100, HART: OK, Device: OK! -> Cmd: 1";
    QTest::newRow("slave error") << 1
                                 << "FERR|Processing ... Device: 97.EC.000100, HART: OK, SLAVE ENGINE ERROR,  "
                                    "Device: OK! -> Cmd: 1; Response Err.Codes: 0, 0, 0";
    QTest::newRow("refused") << 2
                             << "FERR|Processing ... Device: 97.EC.000100, HART: OK, Device: INWRITE PROTECT! -> "
                                "Cmd: 1; Response Err.Codes: 7, 0, 0";
}

void TestBatch::responseLogLines()
{
    QFETCH(int, answer);
    QFETCH(QString, line);
    auto rig = detectedRig({0});
    if (answer == 1)
        rig->bus.Devices().front()->SetHandler(1, [](SimDevice &, const hartsim::SimRequest &) {
            hartsim::SimReply r;
            r.data = QByteArray(2, char(45));
            return r;
        });
    else if (answer == 2)
        rig->bus.InjectFault({SimFaultKind::ResponseCode, 7, 0, 1, 0});
    rig->net->GetDevice(0)->PrepareMeasBatch();
    rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData);
    rig->Run();
    const QStringList lines = rig->LogLines();
    // On failure, every log line is printed.
    QVERIFY2(lines.contains(line), qPrintable(lines.join(QLatin1Char('\n'))));
    // None of them is a warning line.
    for (const TLogLine &l : rig->log.Lines())
        if (l.ClassName + QLatin1Char('|') + l.Message == line)
            QVERIFY(l.ClassType != LogClass_Warning);
}

// The port goes away during the identification batch, or is not there at all: the batch
// ends with an error at once, whatever the window answers.
void TestBatch::multiBatchPortLost_data()
{
    QTest::addColumn<bool>("hangUp"); // false: no port from the start
    QTest::addColumn<QString>("text");
    QTest::newRow("line hangs up") << true << TComEngine::TerminatedErrorText;
    QTest::newRow("no port") << false << "No Port for send!";
}

void TestBatch::multiBatchPortLost()
{
    QFETCH(bool, hangUp);
    QFETCH(QString, text);
    auto rig = detectedRig({0, 2});
    QStringList reports;
    rig->net->OnDevicesBatchCMDError = [&](THARTNetwork *, const QString &msg, int32_t, TRetryErrorMode &m) {
        reports.append(msg);
        // Without a port, the preset is immediately_end_process.
        QCOMPARE(m, rt_errMode_immediately_end_process);
        m = rt_errMode_Retry; // not heeded: nothing can be sent
    };
    if (hangUp)
        rig->bus.InjectFault({SimFaultKind::HangUp, 0, 0, 1, 2}); // instead of the third answer
    else
        rig->net->ComEngine()->Close();
    QVERIFY(rig->net->GetTagsMessage());
    rig->Run();
    QCOMPARE(reports, QStringList{QStringLiteral("Error: ") + text});
    // The log line ends with "(0 device), process end!".
    QVERIFY(rig->LogLines().contains(QStringLiteral("ERR|Error: ") + text + QStringLiteral("(0 device), process end!")));
    QCOMPARE(rig->Events("multi"), QStringList{QStringLiteral("multi end 1")});
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(!rig->net->BatchInProgress());
    QVERIFY(rig->net->GetDevice(0)->BatchList().empty());
    QVERIFY(rig->net->GetDevice(1)->BatchList().empty());
    QCOMPARE(rig->requests, hangUp ? 3 : 0);
}

// A device that answers with bad check bytes for good: after the re-sends the window is
// asked; its answer goes into the log line.
void TestBatch::multiBatchFrameErrorGivesUp_data()
{
    QTest::addColumn<int>("answer"); // -1: no handler
    QTest::addColumn<QList<int>>("heard");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("end");
    // Six 13s: the first frame and five re-sends.
    const QList<int> bad(6, 13); // the first frame and five re-sends
    const QString error = QStringLiteral("ERR|Error: Error!\r\nHART: CRC\r\nDevice : Communication error!(0 device), ");
    QTest::newRow("no handler") << -1 << bad << QString() << "multi end 1";
    QTest::newRow("preset kept: End") << int(rt_errMode_End) << bad << QString() << "multi end 1";
    QTest::newRow("answered Retry") << int(rt_errMode_Retry) << bad + QList<int>{13, 12, 1, 13, 12, 1}
                                    << error + QStringLiteral("retry...") << "multi end 0";
    QTest::newRow("answered Next") << int(rt_errMode_Next) << bad + QList<int>{13, 12, 1}
                                   << error + QStringLiteral("go to next...") << "multi end 0";
}

void TestBatch::multiBatchFrameErrorGivesUp()
{
    QFETCH(int, answer);
    QFETCH(QString, logLine);
    auto rig = detectedRig({0, 2});
    Commands cmds(*rig);
    QStringList reports;
    if (answer >= 0)
        rig->net->OnDevicesBatchCMDError = [&](THARTNetwork *, const QString &text, int32_t dev, TRetryErrorMode &m) {
            reports.append(QStringLiteral("%1 %2").arg(dev).arg(text));
            // After frame errors, the identification batch's preset is End.
            QCOMPARE(m, rt_errMode_End);
            m = TRetryErrorMode(answer);
        };
    rig->bus.InjectFault({SimFaultKind::BadChecksum, 0, 0, 6, 0});
    QVERIFY(rig->net->GetTagsMessage());
    rig->Run();
    QTEST(cmds.heard, "heard");
    QTEST(rig->Events("multi").join(';'), "end");
    if (answer >= 0)
        QCOMPARE(reports, QStringList{QStringLiteral("0 Error!\r\nHART: CRC\r\nDevice : Communication error!")});
    // Only the rows that ask again log a "retry..." or "go to next..." line.
    const QStringList errors = rig->LogLines().filter(QStringLiteral("ERR|Error: Error!"));
    if (logLine.isEmpty())
        QVERIFY(errors.isEmpty());
    else
        QCOMPARE(errors, QStringList{logLine});
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
}

// A cancel nobody answers is forced after 5 s by the watchdog, for a single batch (also
// an auto-repeat run, which stops) and for the identification batch.
void TestBatch::watchdogForcesTheEnd_data()
{
    QTest::addColumn<QString>("process");
    QTest::addColumn<QString>("end");
    QTest::newRow("single batch") << "single" << "one end cancel 0 3 0";
    QTest::newRow("auto-repeat run") << "repeat" << "one end cancel 0 3 0";
    QTest::newRow("identification batch") << "multi" << "multi end 1";
}

void TestBatch::watchdogForcesTheEnd()
{
    QFETCH(QString, process);
    auto rig = detectedRig({0});
    // The device stays silent; the transport's first "No answer!" would come after the watchdog.
    rig->net->ComEngine()->SetWaitTimeout(3000);
    rig->bus.InjectFault({SimFaultKind::Silent, 0, 0, 1000, 0});
    int reports = 0;
    rig->net->OnOneDeviceCMDError = [&](THARTNetwork *, const QString &, int32_t, TRetryErrorMode &) { ++reports; };
    rig->net->OnDevicesBatchCMDError = [&](THARTNetwork *, const QString &, int32_t, TRetryErrorMode &) { ++reports; };
    if (process == QLatin1String("multi")) {
        QVERIFY(rig->net->GetTagsMessage());
    } else {
        rig->net->GetDevice(0)->PrepareMeasBatch();
        if (process == QLatin1String("repeat"))
            QVERIFY(rig->net->StartSingleBatchCommandListAutoTimerRepeatMode(0, 2, sys_stat_ReadingDeviceData));
        else
            QVERIFY(rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData));
    }
    // The cancel comes at 100 ms, so the 5000 ms watchdog ends the process at about 5.1 s.
    rig->clock.Advance(100);
    rig->net->CancelInProgressProcess();
    QVERIFY(rig->net->TimeOutTimerProgress());
    rig->Run();
    QVERIFY(rig->LogLines().contains(QStringLiteral("SYS|ERROR: HALT PROGRESS @ TIME OUT!")));
    QTEST((rig->Events("one end") + rig->Events("multi")).join(';'), "end");
    QCOMPARE(reports, 0); // the abandoned exchange does not come back as an error
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    QCOMPARE(rig->net->ComEngine()->ComState(), cst_IDLE);
    QVERIFY(!rig->net->TimeOutTimerProgress());
    QVERIFY(!rig->net->AutoRepeatTimerIsProgress());
    QVERIFY(!rig->net->OneDeviceCmdInProgress());
    QVERIFY(!rig->net->BatchInProgress());
    // Two writes by then: the first send and the transport retry at about 3 s.
    QCOMPARE(rig->requests, 2); // the first send and the transport's retry at 3 s
    if (process == QLatin1String("repeat"))
        QCOMPARE(rig->Events("repeat").last(), QStringLiteral("repeat 0 0"));
    QCOMPARE(rig->clock.IntervalsOf(QStringLiteral("cancel watchdog")), QList<int>{5000});
}

// A single command that fails: the window hears why, the command ends with an error and
// the network is free again.
void TestBatch::sendOneCmdErrors_data()
{
    QTest::addColumn<int>("fault"); // 0 silent for good, 1 no port, 2 refused by the device
    QTest::addColumn<int>("sends"); // frames the engine sends, each with the transport's retries when unanswered
    QTest::addColumn<QString>("report");
    // The first frame and five re-sends.
    QTest::newRow("no answer") << 0 << 6 << "No answer!";
    QTest::newRow("no port") << 1 << 0 << "No Port for send!";
    QTest::newRow("refused") << 2 << 1 << "HART: OK\r\nDevice : INWRITE PROTECT!";
}

void TestBatch::sendOneCmdErrors()
{
    QFETCH(int, fault);
    QFETCH(QString, report);
    auto rig = detectedRig({0});
    // Only device index 0 was detected, so index 1 is refused.
    QVERIFY(!rig->net->SendOneCmd(1)); // no such device
    if (fault == 0)
        rig->bus.InjectFault({SimFaultKind::Silent, 0, 0, 1000, 0});
    else if (fault == 1)
        rig->net->ComEngine()->Close();
    else
        rig->bus.InjectFault({SimFaultKind::ResponseCode, 7, 0, 1, 0});
    QStringList reports;
    rig->net->OnOneDeviceCMDError = [&](THARTNetwork *, const QString &text, int32_t dev, TRetryErrorMode &) {
        QCOMPARE(dev, 0);
        reports.append(text);
    };
    THART_Generic *dev = rig->net->GetDevice(0);
    QVERIFY(dev->RdPrimaryVariable());
    QVERIFY(rig->net->SendOneCmd(0));
    rig->Run();
    QFETCH(int, sends);
    // A silent device costs 1 + MaxRetryCount transmissions per send; the other faults cost one or
    // none.
    const int perSend = fault == 0 ? 1 + rig->net->ComEngine()->MaxRetryCount() : 1;
    QCOMPARE(rig->requests, sends * perSend);
    QCOMPARE(reports, QStringList{report});
    QCOMPARE(rig->Events("one "), (QStringList{QStringLiteral("one start 0 0 sys_stat_OneCMD"),
                                               QStringLiteral("one end 1 refused 0")}));
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(!rig->net->OneDeviceCmdInProgress());
    QVERIFY(!rig->net->TimeOutTimerProgress());
    // The no-answer flag is set only for the silent row.
    QCOMPARE(rig->net->SingleLastCMDNoAnswerError(), fault == 0);
}

QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
