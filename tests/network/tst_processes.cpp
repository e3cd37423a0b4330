// SPDX-License-Identifier: GPL-3.0-or-later
// The network's processes as a whole: one runs at a time, the next may start from the end
// event of the one before, an auto-repeat waiting for its next run gives way; the maker's
// rules come from the device slot's policy; a single command always goes out with the
// single-device retries; the identification batch says "Error: " once.
#include "devicedata/identity.h"
#include "devices/device_slots.h"
#include "net_rig.h"
#include "network/qor_device_support.h"
#include "sim/sim_fault.h"

#include <QTest>

using namespace orvex;
using hartsim::SimDevice;
using hartsim::SimFaultKind;

namespace {

class FakeQorDevice : public THART_Generic, public IQorDeviceNetworkSupport {
public:
    bool manualMenu = false;
    bool remoteMode = false;
    int selected = 0;
    int cancelsBuilt = 0;
    bool ManualMenuActive() const override { return manualMenu; }
    bool RemoteModeEntered() const override { return remoteMode; }
    bool BuildRemoteModeCancel() override
    {
        ++cancelsBuilt;
        return true;
    }
    int SelectedParameterCount() const override { return selected; }
};

std::unique_ptr<NetRig> detectedRig(int devices)
{
    auto rig = std::make_unique<NetRig>();
    for (int i = 0; i < devices; ++i)
        rig->AddZr560(uint8_t(i), 0x100 + uint32_t(i));
    rig->DetectAll(uint8_t(devices - 1));
    rig->events.clear();
    rig->requests = 0;
    rig->log.Clear_Log();
    return rig;
}

// Starts one kind of work; "single" is the measurement batch of device 0.
bool startProcess(NetRig &rig, const QString &which)
{
    THARTNetwork &net = *rig.net;
    if (which == QLatin1String("detect"))
        return net.Detect(1);
    if (which == QLatin1String("single")) {
        net.GetDevice(0)->PrepareMeasBatch();
        return net.StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData);
    }
    if (which == QLatin1String("one")) {
        net.GetDevice(0)->RdPrimaryVariable();
        return net.SendOneCmd(0);
    }
    if (which == QLatin1String("multi"))
        return net.GetTagsMessage();
    if (which == QLatin1String("polling")) {
        net.SetPollingNoWindowModeEnabled(true);
        net.AddItemToPollingList(0);
        return net.DevicePollingOn_ONECycle();
    }
    return false;
}

QString endEventOf(const QString &which)
{
    if (which == QLatin1String("detect"))
        return QStringLiteral("end of detect");
    if (which == QLatin1String("multi"))
        return QStringLiteral("multi end");
    if (which == QLatin1String("polling"))
        return QStringLiteral("polling end");
    return QStringLiteral("one end");
}

} // namespace

class TestProcesses : public QObject {
    Q_OBJECT

private slots:
    void oneAtATime_data();
    void oneAtATime();
    void nextStartsFromTheEndEvent_data();
    void nextStartsFromTheEndEvent();
    void waitingAutoRepeatGivesWay();
    void slotPolicies_data();
    void slotPolicies();
    void busyIsJudgedByTheSlot_data();
    void busyIsJudgedByTheSlot();
    void oneCommandHasSingleBatchRetries_data();
    void oneCommandHasSingleBatchRetries();
    void identificationBatchSaysErrorOnce_data();
    void identificationBatchSaysErrorOnce();
};

// While one process runs every other start is refused and leaves no trace; the running one
// goes on to its own end.
void TestProcesses::oneAtATime_data()
{
    QTest::addColumn<QString>("running");
    QTest::newRow("detection") << "detect";
    QTest::newRow("single batch") << "single";
    QTest::newRow("single command") << "one";
    QTest::newRow("identification batch") << "multi";
    QTest::newRow("polling") << "polling";
}

void TestProcesses::oneAtATime()
{
    QFETCH(QString, running);
    auto rig = detectedRig(2);
    THARTNetwork &net = *rig->net;
    // Device 1 is ready for a batch and for polling: only the running process stands in the way.
    net.GetDevice(1)->PrepareMeasBatch();
    net.SetPollingNoWindowModeEnabled(true);
    QVERIFY(net.AddItemToPollingList(1));
    QVERIFY(startProcess(*rig, running));
    const QStringList before = rig->events;
    QVERIFY(!net.Detect(1));
    QVERIFY(!net.SpecialDetect(1, false, 3, 0));
    QVERIFY(!net.SendOneCmd(1));
    QVERIFY(!net.StartSingleBatchCommandList(1, sys_stat_ReadingDeviceData));
    QVERIFY(!net.StartSingleBatchCommandListAutoTimerRepeatMode(1, 5, sys_stat_ReadingDeviceData));
    if (running != QLatin1String("multi"))
        QVERIFY(!net.GetTagsMessage());
    if (running != QLatin1String("polling"))
        QVERIFY(!net.DevicePollingOn_ATNoWindowModeEnabled());
    QCOMPARE(rig->events, before);
    rig->Run();
    const QStringList ends = rig->Events(endEventOf(running));
    QCOMPARE(ends.size(), 1);
    QVERIFY2(!ends.first().contains(QLatin1String(" 1")), qPrintable(ends.first()));
    QCOMPARE(net.GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(!net.DetectingIsProgress());
    QVERIFY(!net.OneDeviceCmdInProgress());
    QVERIFY(!net.BatchInProgress());
    QVERIFY(!net.PollingStateIsProgress());
}

// A window may start the next process from inside the end event of the one before: the
// network is free by then, and the ended process does not take the new one's answers.
void TestProcesses::nextStartsFromTheEndEvent_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("detection, then identification") << "detect" << "multi";
    QTest::newRow("identification, then a batch") << "multi" << "single";
    QTest::newRow("batch, then polling") << "single" << "polling";
    QTest::newRow("batch, then a batch") << "single" << "single";
    QTest::newRow("polling, then a command") << "polling" << "one";
}

void TestProcesses::nextStartsFromTheEndEvent()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    auto rig = detectedRig(2);
    bool started = false;
    bool secondStarted = false;
    auto startSecond = [&] {
        if (std::exchange(started, true))
            return;
        secondStarted = startProcess(*rig, second);
    };
    // The rig's recorders are called first.
    THARTNetwork &net = *rig->net;
    if (first == QLatin1String("detect")) {
        net.OnEndOfDetect = [&, record = net.OnEndOfDetect](THARTNetwork *n, uint8_t count) {
            record(n, count);
            startSecond();
        };
    } else if (first == QLatin1String("multi")) {
        net.OnDevicesBatchCMDEnd = [&, record = net.OnDevicesBatchCMDEnd](THARTNetwork *n, bool error) {
            record(n, error);
            startSecond();
        };
    } else if (first == QLatin1String("polling")) {
        net.OnPollingDeviceEnd = [&, record = net.OnPollingDeviceEnd](THARTNetwork *n) {
            record(n);
            startSecond();
        };
    } else {
        net.OnOneDeviceCMDEnd = [&, record = net.OnOneDeviceCMDEnd](THARTNetwork *n, bool error, int32_t refused) {
            record(n, error, refused);
            startSecond();
        };
    }
    QVERIFY(startProcess(*rig, first));
    rig->Run();
    QVERIFY(secondStarted);
    QCOMPARE(rig->Count(endEventOf(first)), first == second ? 2 : 1);
    if (second == QLatin1String("polling"))
        QCOMPARE(rig->Count(QStringLiteral("polling end")), 1);
    if (second == QLatin1String("multi"))
        QCOMPARE(rig->Events(QStringLiteral("multi end")), QStringList{QStringLiteral("multi end 0")});
    if (second == QLatin1String("single") || second == QLatin1String("one"))
        QCOMPARE(rig->Events(QStringLiteral("one end")).last(), QStringLiteral("one end 0 refused 0"));
    QVERIFY(rig->Events(QStringLiteral("one end 1")).isEmpty());
    QVERIFY(rig->Events(QStringLiteral("multi end 1")).isEmpty());
    QCOMPARE(net.GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(!net.OneDeviceCmdInProgress());
    QVERIFY(!net.PollingStateIsProgress());
    QVERIFY(!net.BatchInProgress());
}

// An auto-repeat counting down to its next run holds no line: another process may start,
// which stops the repeating (its progress says so) and runs to its end undisturbed.
void TestProcesses::waitingAutoRepeatGivesWay()
{
    auto rig = detectedRig(1);
    rig->net->GetDevice(0)->PrepareMeasBatch();
    QVERIFY(rig->net->StartSingleBatchCommandListAutoTimerRepeatMode(0, 5, sys_stat_ReadingDeviceData));
    rig->Run(3000);
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE_BUT_AutoRepeatTimerActive);
    QVERIFY(rig->net->AutoRepeatTimerIsProgress());
    QVERIFY(!rig->net->OneDeviceCmdInProgress());
    QVERIFY(!rig->net->DeleteDevice(0)); // the repeating keeps its device
    QVERIFY(rig->net->GetTagsMessage());
    QCOMPARE(rig->Events(QStringLiteral("repeat")).last(), QStringLiteral("repeat 0 0"));
    QVERIFY(!rig->net->AutoRepeatTimerIsProgress());
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_GETDevINFO);
    const int repeats = rig->Count(QStringLiteral("repeat"));
    rig->Run();
    QCOMPARE(rig->Events(QStringLiteral("multi end")), QStringList{QStringLiteral("multi end 0")});
    QCOMPARE(rig->Count(QStringLiteral("repeat")), repeats);
    QCOMPARE(rig->Count(QStringLiteral("one start")), 1);
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
}

// The maker's rules: a plain slot answers plain HART whatever its device object knows; the
// ZR560's slot reads the device object's status word and counts its parameters, and only
// under the maker's own manufacturer code knows the remote-mode cancel.
void TestProcesses::slotPolicies_data()
{
    QTest::addColumn<bool>("zr560");
    QTest::addColumn<bool>("qor");
    QTest::addColumn<int>("factory");
    QTest::addColumn<bool>("manualMenu");
    QTest::addColumn<bool>("busyLocks");
    QTest::addColumn<bool>("skipsRefused");
    QTest::addColumn<bool>("cancelNeeded");
    QTest::addColumn<int>("selected");
    QTest::newRow("plain slot, maker device object") << false << true << 151 << false << false << true << false << 0;
    QTest::newRow("plain slot, plain device object") << false << false << 151 << false << false << true << false << 0;
    QTest::newRow("ZR560 slot, maker device object") << true << true << 151 << true << true << false << true << 7;
    QTest::newRow("ZR560 slot under code 69") << true << true << 69 << true << true << false << false << 7;
    QTest::newRow("ZR560 slot, plain device object") << true << false << 151 << false << true << false << false << 0;
}

void TestProcesses::slotPolicies()
{
    QFETCH(bool, zr560);
    QFETCH(bool, qor);
    QFETCH(int, factory);
    std::unique_ptr<THART_Generic> device;
    FakeQorDevice *fake = nullptr;
    if (qor) {
        auto d = std::make_unique<FakeQorDevice>();
        d->manualMenu = d->remoteMode = true;
        d->selected = 7;
        fake = d.get();
        device = std::move(d);
    } else {
        device = std::make_unique<THART_Generic>();
    }
    TDevice ident;
    ident.DevFactID = uint16_t(factory);
    ident.DevTypeID = 236;
    ident.DevID = 0x100;
    device->SetDeviceIDData(ident);
    const IDeviceSlotPolicy &policy = zr560 ? static_cast<const IDeviceSlotPolicy &>(TZR560SlotPolicy::Instance())
                                            : IDeviceSlotPolicy::Generic();
    QTEST(policy.ManualMenuActive(*device), "manualMenu");
    QTEST(policy.BusyMeansRemoteModeLocked(*device), "busyLocks");
    QTEST(policy.SkipsRefusedItem(*device), "skipsRefused");
    QTEST(policy.RemoteModeCancelNeeded(*device), "cancelNeeded");
    QTEST(policy.SelectedParameterCount(*device), "selected");
    QCOMPARE(policy.BuildRemoteModeCancel(*device), zr560 && qor);
    if (fake)
        QCOMPARE(fake->cancelsBuilt, zr560 ? 1 : 0);
    // The slots answer with these policies.
    TNetworkDeviceSlot plain(nullptr, 0, 1, std::make_unique<THART_Generic>());
    QCOMPARE(&plain.NetworkPolicy(), &IDeviceSlotPolicy::Generic());
    TDev_HartQorZR560 slot(nullptr, 0, 1);
    QCOMPARE(&slot.NetworkPolicy(), static_cast<const IDeviceSlotPolicy *>(&TZR560SlotPolicy::Instance()));
}

// A busy answer ends a ZR560's batch with the manual menu report; any other device, even
// one that gives the ZR560's device type under another manufacturer code, is asked again.
void TestProcesses::busyIsJudgedByTheSlot_data()
{
    QTest::addColumn<bool>("zr560");
    QTest::addColumn<QList<int>>("heard");
    QTest::addColumn<QString>("end");
    QTest::newRow("ZR560") << true << QList<int>{1} << "one end 1 refused 0";
    QTest::newRow("another maker's device type 236") << false << QList<int>{1, 1, 2, 3} << "one end 0 refused 0";
}

void TestProcesses::busyIsJudgedByTheSlot()
{
    QFETCH(bool, zr560);
    NetRig rig;
    if (zr560) {
        rig.AddZr560(0, 0x100);
    } else {
        hartsim::SimIdentity other = SimDevice::Generic(0, 0x500);
        other.deviceType = 236;
        rig.AddDevice(other);
        rig.factory.acceptAll = true;
    }
    rig.DetectAll(0);
    QCOMPARE(rig.net->GetDeviceCount(), 1);
    QCOMPARE(int(rig.net->GetDevice(0)->DeviceIdentData().TypeID()), 236);
    QList<int> heard;
    rig.bus.OnRequest = [&](const hartsim::SimRequest &r, const QByteArray &, const SimDevice *) {
        heard.append(r.command);
    };
    QStringList reports;
    rig.net->OnOneDeviceCMDError = [&](THARTNetwork *, const QString &text, int32_t, TRetryErrorMode &) {
        reports.append(text);
    };
    rig.events.clear();
    rig.bus.InjectFault({SimFaultKind::ResponseCode, 32, 0, 1, 0});
    rig.net->GetDevice(0)->PrepareMeasBatch();
    QVERIFY(rig.net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData));
    rig.Run();
    QTEST(heard, "heard");
    QTEST(rig.Events(QStringLiteral("one end")).join(';'), "end");
    QCOMPARE(reports, zr560 ? QStringList{THARTNetwork::ManualMenuLockedText} : QStringList{});
}

// A single command goes out with the retries of a single-device batch, whatever the process
// before it left in the transport (detection and the identification batch leave 1, polling 1).
void TestProcesses::oneCommandHasSingleBatchRetries_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("after detection") << "detect";
    QTest::newRow("after the identification batch") << "multi";
    QTest::newRow("after polling") << "polling";
}

void TestProcesses::oneCommandHasSingleBatchRetries()
{
    QFETCH(QString, before);
    auto rig = detectedRig(1);
    if (before != QLatin1String("detect")) {
        QVERIFY(startProcess(*rig, before));
        rig->Run();
    }
    QCOMPARE(rig->net->ComEngine()->MaxRetryCount(), uint8_t(1));
    QCOMPARE(rig->net->SingleBatchRetryNum(), uint8_t(3));
    rig->log.Clear_Log();
    rig->events.clear();
    rig->requests = 0;
    // Silent for the first frame and its three transport retries: the fourth try is answered
    // without a missing answer ever being reported.
    rig->bus.InjectFault({SimFaultKind::Silent, 0, 0, 3, 0});
    QVERIFY(startProcess(*rig, QStringLiteral("one")));
    QCOMPARE(rig->net->ComEngine()->MaxRetryCount(), uint8_t(3));
    rig->Run();
    QCOMPARE(rig->requests, 4);
    QVERIFY(!rig->LogLines().contains(QStringLiteral("FERR|No answer!")));
    QCOMPARE(rig->Events(QStringLiteral("one end")), QStringList{QStringLiteral("one end 0 refused 0")});
    QVERIFY(!rig->net->SingleLastCMDNoAnswerError());
}

// Transport texts that start with "Error: " are shown with it once.
void TestProcesses::identificationBatchSaysErrorOnce_data()
{
    QTest::addColumn<bool>("writeFails");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("frame not written") << true << "Fatal error! Error: 0 byte send (@send)!"
                                       << "ERR|Fatal error! Error: 0 byte send (@send)!";
    QTest::newRow("no answer, asked again") << false << "Error: No answer!\r\nDevice: 0"
                                            << "ERR|Error: No answer!\r\nDevice: 0(0 device), retry...";
}

void TestProcesses::identificationBatchSaysErrorOnce()
{
    QFETCH(bool, writeFails);
    auto rig = detectedRig(1);
    QStringList reports;
    rig->net->OnDevicesBatchCMDError = [&](THARTNetwork *, const QString &text, int32_t, TRetryErrorMode &m) {
        reports.append(text);
        if (m == rt_errMode_Retry)
            m = reports.size() < 2 ? rt_errMode_Retry : rt_errMode_End;
    };
    if (writeFails)
        rig->line->SetWriteResult(0);
    else
        rig->bus.InjectFault({SimFaultKind::Silent, 0, 0, 2, 0});
    QVERIFY(rig->net->GetTagsMessage());
    rig->Run();
    QVERIFY(!reports.isEmpty());
    QTEST(reports.first(), "report");
    QFETCH(QString, logLine);
    QVERIFY2(rig->LogLines().contains(logLine), qPrintable(rig->LogLines().join('\n')));
    for (const QString &line : rig->LogLines() + reports)
        QVERIFY2(!line.contains(QLatin1String("Error: Error: ")), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestProcesses)
#include "tst_processes.moc"
