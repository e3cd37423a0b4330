// SPDX-License-Identifier: GPL-3.0-or-later
// Device detection against the simulated loop: normal and range scans, unsupported and
// duplicate devices, cancelling, frame errors, the watchdog, and a port that goes away.
#include "devicedata/identity.h"
#include "net_rig.h"
#include "network/network_settings.h"
#include "sim/sim_fault.h"

#include <QRegularExpression>
#include <QTest>

using namespace orvex;
using hartsim::SimDevice;
using hartsim::SimFault;
using hartsim::SimFaultKind;

namespace {

// Records the polling addresses of every command 0 the loop hears.
struct ProbeLog {
    QList<int> addresses;
    explicit ProbeLog(NetRig &rig)
    {
        rig.bus.OnRequest = [this](const hartsim::SimRequest &r, const QByteArray &, const SimDevice *) {
            if (!r.longFrame && r.command == 0)
                addresses.append(r.pollingAddress);
        };
    }
    QList<int> Distinct() const
    {
        QList<int> d;
        for (int a : addresses)
            if (!d.contains(a))
                d.append(a);
        return d;
    }
};

QList<int> range(int from, int to)
{
    QList<int> l;
    for (int i = from; i <= to; ++i)
        l.append(i);
    return l;
}

} // namespace

class TestDetect : public QObject {
    Q_OBJECT

private slots:
    void scans_data();
    void scans();
    void endAddressClampedTo63();
    void specialDetectRefusesBadRange();
    void otherMakerFoundButNotSupported();
    void mixedRevisionsAllFound();
    void deleteDeviceMovesTheRestUp();
    void sameDeviceId_data();
    void sameDeviceId();
    void cancel_data();
    void cancel();
    void watchdogForcesCancel();
    void badCheckByteIsAskedAgain();
    void lastingFrameErrorGivesUpAfterSixResends();
    void portLostMidScan();
    void noPortEndsAtOnce();
    void settingsChooseTheScan();
    void endEventsComeWhenSettled_data();
    void endEventsComeWhenSettled();
    void tagsStartedFromEndOfDetect();
    void unusableAnswerIsPassedOver();
    void fastScan_data();
    void fastScan();
    void noOtherMasterShortensThePause();
};

void TestDetect::scans_data()
{
    QTest::addColumn<QList<int>>("devices");
    QTest::addColumn<bool>("special");
    QTest::addColumn<bool>("onlyFirst");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<QList<int>>("expectedProbes");
    QTest::addColumn<int>("expectedRequests");

    // Each silent address costs 1 + retries transmissions.
    QTest::newRow("normal, three devices") << QList<int>{0, 3, 7} << false << false << 0 << 15 << 1 << 3
                                           << range(0, 15) << (3 + 13 * 2);
    QTest::newRow("normal, only first") << QList<int>{3, 7} << false << true << 0 << 15 << 1 << 1 << range(0, 3)
                                        << (1 + 3 * 2);
    QTest::newRow("normal, one at 3 up to 15") << QList<int>{3} << false << false << 0 << 15 << 1 << 1
                                               << range(0, 15) << (1 + 15 * 2);
    QTest::newRow("range 5 to 9") << QList<int>{3, 7} << true << false << 5 << 9 << 1 << 1 << range(5, 9)
                                  << (1 + 4 * 2);
    QTest::newRow("range only first, 2 retries") << QList<int>{3, 7} << true << true << 2 << 63 << 2 << 1
                                                 << range(2, 3) << (1 + 1 * 3);
    QTest::newRow("range end 70 becomes 63") << QList<int>{0, 62} << true << false << 10 << 70 << 2 << 1
                                             << range(10, 63) << (1 + 53 * 3);
}

void TestDetect::scans()
{
    QFETCH(QList<int>, devices);
    QFETCH(bool, special);
    QFETCH(bool, onlyFirst);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, retries);
    NetRig rig;
    for (int i = 0; i < devices.size(); ++i)
        rig.AddZr560(uint8_t(devices[i]), 0x100 + uint32_t(i));
    ProbeLog probes(rig);
    if (special) {
        rig.net->SetOnlyFirstDetect(false);
        QVERIFY(rig.net->SpecialDetect(uint8_t(retries), onlyFirst, uint8_t(end), uint8_t(start)));
    } else {
        rig.net->SetOnlyFirstDetect(onlyFirst);
        QVERIFY(rig.net->Detect(uint8_t(end)));
    }
    QCOMPARE(rig.net->GetSystemStatus(), sys_stat_DETECTING);
    rig.Run();

    QTEST(rig.net->GetDeviceCount(), "expectedCount");
    QTEST(probes.Distinct(), "expectedProbes");
    QTEST(rig.requests, "expectedRequests");
    QCOMPARE(rig.Events("end of detect"), QStringList{QStringLiteral("end of detect %1").arg(rig.net->GetDeviceCount())});
    QCOMPARE(rig.net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(!rig.net->DetectingIsProgress());
    QCOMPARE(rig.Events("search start").first(),
             QStringLiteral("search start %1 %2").arg(start).arg(special ? 1 : 0));
    // Every progress report carries 63 as its total.
    for (const QString &e : rig.Events("progress"))
        QVERIFY2(e.contains(QLatin1String("/63 ")), qPrintable(e));
    // The slots hold the devices in address order, each with its index.
    for (int i = 0; i < rig.net->GetDeviceCount(); ++i) {
        QCOMPARE(rig.net->GetDevice(i)->Index(), uint8_t(i));
        QCOMPARE(rig.net->GetDevice(i)->DeviceIdentData().FactoryID(), uint16_t(151));
    }
    // The range settings fall back to their defaults afterwards: a normal scan is normal.
    rig.events.clear();
    rig.net->SetOnlyFirstDetect(true);
    rig.net->Detect(0);
    rig.Run();
    QCOMPARE(rig.Events("search start").first(), QStringLiteral("search start 0 0"));
}

void TestDetect::endAddressClampedTo63()
{
    NetRig rig;
    rig.AddZr560(0, 0x42);
    ProbeLog probes(rig);
    rig.net->SetOnlyFirstDetect(false);
    QVERIFY(rig.net->Detect(200));
    rig.Run();
    // 0 to 63 once each: nothing past 63 wraps back to 0 and finds the device again.
    QCOMPARE(probes.Distinct(), range(0, 63));
    QCOMPARE(probes.addresses.count(0), 1);
    QCOMPARE(rig.net->GetDeviceCount(), 1);
    QCOMPARE(rig.Events("end of detect"), QStringList{QStringLiteral("end of detect 1")});
}

void TestDetect::specialDetectRefusesBadRange()
{
    NetRig rig;
    QVERIFY(!rig.net->SpecialDetect(1, false, 20, 25));
    QVERIFY(!rig.net->SpecialDetect(1, false, 70, 64));
    QCOMPARE(rig.requests, 0);
    QVERIFY(rig.events.isEmpty());
    QCOMPARE(rig.net->GetSystemStatus(), sys_stat_IDLE);
}

void TestDetect::otherMakerFoundButNotSupported()
{
    NetRig rig;
    rig.AddDevice(SimDevice::Generic(0, 0x0C0D));
    rig.net->SetOnlyFirstDetect(false);
    rig.net->Detect(2);
    rig.Run();
    QCOMPARE(rig.net->GetDeviceCount(), 0);
    QVERIFY(rig.events.contains(QStringLiteral("progress 0/63 found_not_supported")));
    QVERIFY(rig.LogLines().contains(QStringLiteral("SYS|Found device (60.42.000C0D)..., but not supported!")));
    QCOMPARE(rig.Events("end of detect"), QStringList{QStringLiteral("end of detect 0")});
}

// One detection object probes every address: a HART 5 answer must not stop it from
// taking answers at addresses above 15 afterwards.
void TestDetect::mixedRevisionsAllFound()
{
    NetRig rig;
    rig.factory.acceptAll = true;
    hartsim::SimIdentity a = SimDevice::Generic(0, 0x0A);
    a.hartRevision = 7;
    hartsim::SimIdentity b = SimDevice::Generic(1, 0x0B);
    hartsim::SimIdentity c = SimDevice::Generic(20, 0x0C);
    c.hartRevision = 7;
    for (const hartsim::SimIdentity &id : {a, b, c})
        rig.AddDevice(id);
    rig.net->SetOnlyFirstDetect(false);
    auto settings = std::make_unique<TNodeNetworkSettingsHolder>();
    settings->SetSpecialDetectOn(true);
    settings->SetSDStartAddress(0);
    settings->SetSDEndAddress(22);
    settings->SetMaxRetryCount(0);
    QVERIFY(rig.net->StartDetectBySettings(*settings));
    rig.Run();
    QCOMPARE(rig.net->GetDeviceCount(), 3);
    QList<int> addresses;
    for (int i = 0; i < rig.net->GetDeviceCount(); ++i)
        addresses.append(rig.net->GetDevice(i)->DeviceIdentData().ShortAddress());
    QCOMPARE(addresses, (QList<int>{0, 1, 20}));
}

void TestDetect::deleteDeviceMovesTheRestUp()
{
    NetRig rig;
    rig.AddZr560(0, 0x10);
    rig.AddZr560(3, 0x13);
    rig.AddZr560(5, 0x15);
    rig.DetectAll(6);
    QCOMPARE(rig.net->GetDeviceCount(), 3);
    QVERIFY(rig.net->ShowDeviceMeroAblak(0));
    QVERIFY(rig.net->ShowDeviceMeroAblak(2));
    QCOMPARE(rig.net->PollingList().size(), size_t(2));

    QVERIFY(!rig.net->DeleteDevice(3));
    QVERIFY(!rig.net->DeleteDevice(-1));
    QVERIFY(rig.net->DeleteDevice(0));
    QCOMPARE(rig.net->GetDeviceCount(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(rig.net->GetDevice_(i)->DevIndex(), uint8_t(i));
        QCOMPARE(int(rig.net->GetDevice(i)->Index()), i);
    }
    QCOMPARE(rig.net->GetDevice(0)->DeviceIdentData().DevID(), 0x13u);
    // The window of the last device stays listed, now at its new place.
    QCOMPARE(rig.net->PollingList().size(), size_t(1));
    QCOMPARE(int(rig.net->PollingList().front().fDev_index), 1);

    // Never while a process runs.
    QVERIFY(rig.net->DevicesPollingOn_ATMeasWindowMode());
    QVERIFY(!rig.net->DeleteDevice(0));
    QCOMPARE(rig.net->GetDeviceCount(), 2);
}

void TestDetect::sameDeviceId_data()
{
    QTest::addColumn<int>("secondManufacturer");
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<QString>("secondProgress");
    // The same device id under the maker's other manufacturer code is another device.
    QTest::newRow("other manufacturer code") << 69 << 2 << "found";
    QTest::newRow("same long address") << 151 << 1 << "found_not_supported";
}

void TestDetect::sameDeviceId()
{
    QFETCH(int, secondManufacturer);
    QFETCH(QString, secondProgress);
    NetRig rig;
    rig.AddZr560(1, 0x123456);
    hartsim::SimIdentity second = SimDevice::Zr560(2, 0x123456);
    second.manufacturer = uint8_t(secondManufacturer);
    rig.AddDevice(second);
    rig.net->SetOnlyFirstDetect(false);
    rig.net->Detect(3);
    rig.Run();
    QTEST(rig.net->GetDeviceCount(), "expectedCount");
    QVERIFY2(rig.events.contains(QStringLiteral("progress 2/63 ") + secondProgress), qPrintable(rig.events.join('\n')));
    const bool warned = rig.LogLines().contains(
        QStringLiteral("SYS|Found device (97.EC.123456)..., but this is already in the list!"));
    QCOMPARE(warned, secondManufacturer == 151);
    if (warned) {
        // The warning is painted as one.
        bool isWarning = false;
        for (const TLogLine &l : rig.log.Lines())
            if (l.Message.endsWith(QLatin1String("already in the list!")))
                isWarning = l.ClassType == LogClass_Warning;
        QVERIFY(isWarning);
    }
}

void TestDetect::cancel_data()
{
    QTest::addColumn<int>("answer"); // 0 no, 1 yes, 2 no handler
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("answered no") << 0 << false;
    QTest::newRow("answered yes") << 1 << true;
    QTest::newRow("no handler") << 2 << true;
}

void TestDetect::cancel()
{
    QFETCH(int, answer);
    QFETCH(bool, cancelled);
    NetRig rig;
    rig.AddZr560(5, 0x77);
    ProbeLog probes(rig);
    int asked = 0;
    if (answer != 2)
        rig.net->OnDetectCancelByUserEnabled = [&](THARTNetwork *, uint8_t, bool &enabled) {
            ++asked;
            QVERIFY(enabled); // preset: the request
            enabled = answer == 1;
        };
    rig.net->SetOnlyFirstDetect(false);
    rig.net->Detect(9);
    rig.clock.Advance(50); // address 0 is being probed
    rig.net->DetectCancel();
    QCOMPARE(rig.clock.IntervalsOf(QStringLiteral("cancel watchdog")), QList<int>{5000});
    rig.Run();
    QCOMPARE(rig.net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(!rig.net->TimeOutTimerProgress());
    if (cancelled) {
        QCOMPARE(rig.Events("detect cancelled"), QStringList{QStringLiteral("detect cancelled 0")});
        QVERIFY(rig.Events("end of detect").isEmpty());
        QCOMPARE(probes.Distinct(), QList<int>{0});
    } else {
        QCOMPARE(asked, 1);
        // The scan went on where it was and found the device.
        QCOMPARE(probes.Distinct(), range(0, 9));
        QCOMPARE(rig.Events("end of detect"), QStringList{QStringLiteral("end of detect 1")});
        QVERIFY(rig.Events("detect cancelled").isEmpty());
    }
    QVERIFY(!rig.LogLines().contains(QStringLiteral("SYS|ERROR: HALT PROGRESS @ TIME OUT!")));
}

void TestDetect::watchdogForcesCancel()
{
    NetRig rig;
    rig.net->ComEngine()->SetWaitTimeout(4000); // one silent address takes longer than the watchdog
    rig.net->SetOnlyFirstDetect(false);
    rig.net->Detect(5);
    rig.clock.Advance(100);
    rig.net->DetectCancel();
    rig.Run();
    QVERIFY(rig.LogLines().contains(QStringLiteral("SYS|ERROR: HALT PROGRESS @ TIME OUT!")));
    QCOMPARE(rig.Events("detect cancelled"), QStringList{QStringLiteral("detect cancelled 0")});
    QCOMPARE(rig.net->GetSystemStatus(), sys_stat_IDLE);
    QCOMPARE(rig.net->ComEngine()->ComState(), cst_IDLE);
    // The abandoned exchange does not come back as an error later.
    QVERIFY(rig.Events("detect error").isEmpty());
    QCOMPARE(rig.requests, 2); // the first send and the transport's retry
}

void TestDetect::badCheckByteIsAskedAgain()
{
    NetRig rig;
    rig.AddZr560(0, 0x99);
    rig.bus.InjectFault({SimFaultKind::BadChecksum, 0, 0, 2, 0});
    rig.net->SetOnlyFirstDetect(true);
    rig.net->Detect(3);
    rig.Run();
    QCOMPARE(rig.net->GetDeviceCount(), 1);
    QCOMPARE(rig.requests, 3);
    QCOMPARE(rig.LogLines().filter(QStringLiteral("FERR|HART: CRC")).size(), 2);
    QVERIFY(rig.Events("detect error").isEmpty());
}

void TestDetect::lastingFrameErrorGivesUpAfterSixResends()
{
    NetRig rig;
    rig.AddZr560(0, 0x99);
    rig.bus.InjectFault({SimFaultKind::BadChecksum, 0, 0, 1000, 0});
    rig.net->SetOnlyFirstDetect(true);
    rig.net->Detect(0);
    rig.Run();
    QCOMPARE(rig.net->GetDeviceCount(), 0);
    // The first frame and six re-sends (while the re-send count is not above 5).
    QCOMPARE(rig.requests, 7);
    QCOMPARE(rig.Events("detect error"), QStringList{QStringLiteral("detect error 0 Frame error 0")});
    QCOMPARE(rig.Events("end of detect"), QStringList{QStringLiteral("end of detect 0")});
    QCOMPARE(rig.log.Counters().ChecksumErrors, uint64_t(7));
}

void TestDetect::portLostMidScan()
{
    NetRig rig;
    rig.AddZr560(0, 0x11);
    rig.AddZr560(2, 0x22);
    // The line hangs up instead of answering the fourth request (address 2's probe).
    rig.bus.InjectFault({SimFaultKind::HangUp, 0, 0, 1, 1});
    rig.net->SetOnlyFirstDetect(false);
    rig.net->Detect(15);
    rig.Run();
    // Address 1 is silent (an error that goes on); the hang-up at address 2 ends the scan.
    QCOMPARE(rig.Events("detect error"),
             (QStringList{QStringLiteral("detect error 1 No answer 0"),
                          QStringLiteral("detect error 1 A kommunikációs port megszünt! 1")}));
    QVERIFY(rig.Events("end of detect").isEmpty());
    QVERIFY(rig.Events("detect cancelled").isEmpty());
    QCOMPARE(rig.net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(!rig.net->DetectingIsProgress());
    QCOMPARE(rig.net->GetDeviceCount(), 1);
    // A new detection is refused by the dead port the same way, and does not hang.
    rig.events.clear();
    QVERIFY(rig.net->Detect(3));
    rig.Run();
    QCOMPARE(rig.Events("detect error").size(), 1);
    QCOMPARE(rig.net->GetSystemStatus(), sys_stat_IDLE);
}

void TestDetect::noPortEndsAtOnce()
{
    NetRig rig;
    rig.net->ComEngine()->Close();
    rig.net->Detect(15);
    rig.Run();
    QCOMPARE(rig.Events("detect error"), QStringList{QStringLiteral("detect error 0 No Port for send! 1")});
    QCOMPARE(rig.net->GetSystemStatus(), sys_stat_IDLE);
    QCOMPARE(rig.requests, 0);
}

void TestDetect::settingsChooseTheScan()
{
    NetRig rig;
    rig.AddZr560(4, 0x44);
    ProbeLog probes(rig);
    TNodeNetworkSettingsHolder s;
    s.SetSpecialDetectOn(true);
    s.SetSDStartAddress(3);
    s.SetSDEndAddress(6);
    s.SetMaxRetryCount(0);
    rig.net->SetOnlyFirstDetect(false);
    QVERIFY(rig.net->StartDetectBySettings(s));
    rig.Run();
    QCOMPARE(probes.Distinct(), range(3, 6));
    QCOMPARE(rig.requests, 4); // no transport retries
    QCOMPARE(rig.net->GetDeviceCount(), 1);
}

// Every end of detection leaves the network idle and tidy before its event, so a window may
// start the next process from inside it.
void TestDetect::endEventsComeWhenSettled_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("event");
    QTest::newRow("end") << "end" << "end of detect 1";
    QTest::newRow("cancelled") << "cancel" << "detect cancelled 1";
    QTest::newRow("port lost") << "fatal" << QStringLiteral("detect error 1 ") + TComEngine::TerminatedErrorText + " 1";
}

void TestDetect::endEventsComeWhenSettled()
{
    QFETCH(QString, how);
    NetRig rig;
    rig.AddZr560(0, 0x11);
    if (how == QLatin1String("fatal")) {
        // The line hangs up instead of the second device's answer.
        rig.AddZr560(2, 0x22);
        rig.bus.InjectFault({SimFaultKind::HangUp, 0, 0, 1, 1});
    }
    QList<bool> settled;
    auto check = [&] {
        settled.append(rig.net->GetSystemStatus() == sys_stat_IDLE && !rig.net->DetectingIsProgress()
                       && !rig.net->TimeOutTimerProgress() && rig.net->ComEngine()->ComState() == cst_IDLE);
    };
    rig.net->OnEndOfDetect = [&](THARTNetwork *, uint8_t count) {
        rig.events.append(QStringLiteral("end of detect %1").arg(count));
        check();
    };
    rig.net->OnDetectCancelByUser = [&](THARTNetwork *, uint8_t count) {
        rig.events.append(QStringLiteral("detect cancelled %1").arg(count));
        check();
    };
    rig.net->OnErrorByDeviceDetect = [&](THARTNetwork *, uint8_t count, const QString &msg, bool end) {
        rig.events.append(QStringLiteral("detect error %1 %2 %3").arg(count).arg(msg).arg(end));
        if (end)
            check();
    };
    rig.net->SetOnlyFirstDetect(false);
    QVERIFY(rig.net->Detect(how == QLatin1String("fatal") ? 3 : 1));
    if (how == QLatin1String("cancel")) {
        rig.clock.Advance(50);
        rig.net->DetectCancel();
    }
    rig.Run();
    QCOMPARE(settled, QList<bool>{true});
    QFETCH(QString, event);
    QCOMPARE(rig.events.filter(QRegularExpression(QStringLiteral("^(end of detect|detect cancelled|detect error .* 1$)"))),
             QStringList{event});
    // The end event was the last thing the scan did.
    QCOMPARE(rig.statuses.last(), int(sys_stat_IDLE));
    QVERIFY(rig.events.last().startsWith(event.left(10)));
}

// The identification batch started from the end of detection runs under its own status and
// can be cancelled.
void TestDetect::tagsStartedFromEndOfDetect()
{
    NetRig rig;
    rig.AddZr560(0, 0x11);
    rig.AddZr560(1, 0x22);
    bool started = false;
    rig.net->OnEndOfDetect = [&](THARTNetwork *net, uint8_t) { started = net->GetTagsMessage(); };
    rig.net->SetOnlyFirstDetect(false);
    QVERIFY(rig.net->Detect(1));
    while (rig.net->DetectingIsProgress() && rig.clock.AdvanceToNext()) {
    }
    QVERIFY(started);
    QCOMPARE(rig.net->GetSystemStatus(), sys_stat_GETDevINFO);
    QVERIFY(rig.net->BatchInProgress());
    rig.net->CancelInProgressProcess();
    QVERIFY(rig.net->TimeOutTimerProgress());
    rig.Run();
    QCOMPARE(rig.Events("multi"), QStringList{QStringLiteral("multi end cancel 0 0 4")});
    QCOMPARE(rig.net->GetSystemStatus(), sys_stat_IDLE);
    QVERIFY(!rig.net->TimeOutTimerProgress());
    QVERIFY(!rig.LogLines().contains(QStringLiteral("SYS|ERROR: HALT PROGRESS @ TIME OUT!")));
}

// A device whose answer to command 0 is too short to use is logged and passed over.
void TestDetect::unusableAnswerIsPassedOver()
{
    NetRig rig;
    SimDevice &d = rig.AddZr560(0, 0x11);
    d.SetHandler(0, [](SimDevice &, const hartsim::SimRequest &) {
        hartsim::SimReply r;
        r.data = QByteArray(3, char(0xFE)); // far from a whole identity
        return r;
    });
    rig.AddZr560(1, 0x22);
    rig.net->SetOnlyFirstDetect(false);
    QVERIFY(rig.net->Detect(1));
    rig.Run();
    QCOMPARE(rig.LogLines().filter(QStringLiteral("ERR|Error by device detect...")).size(), 1);
    QCOMPARE(rig.Events("detect error"), QStringList{QStringLiteral("detect error 0 Unknow error 0")});
    QVERIFY(rig.events.contains(QStringLiteral("progress 0/63 notfound")));
    QCOMPARE(rig.Events("end of detect"), QStringList{QStringLiteral("end of detect 1")});
    QCOMPARE(rig.net->GetDevice(0)->DeviceIdentData().DevID(), 0x22u);
    QCOMPARE(rig.requests, 2); // no re-send for an answer that came whole
}

void TestDetect::fastScan_data()
{
    QTest::addColumn<bool>("special");
    QTest::addColumn<int>("retries");
    QTest::newRow("normal scan: once per address") << false << 0;
    QTest::newRow("range scan keeps its retries") << true << 1;
}

// A fast scan gives up on an address 350 ms after the request's last byte: the answer timer
// is armed with the request's time on the line (10 bytes: 92 ms) plus 350 ms, and each
// silent address costs that plus the link-grant time.
void TestDetect::fastScan()
{
    QFETCH(bool, special);
    QFETCH(int, retries);
    NetRig rig;
    if (rig.hartIp)
        QSKIP("loop timing: the answer timer counts from the request's time on the line");
    rig.AddZr560(3, 0x33);
    ProbeLog probes(rig);
    TNodeNetworkSettingsHolder s;
    s.SetFastScanOn(true);
    s.SetSpecialDetectOn(special);
    s.SetSDStartAddress(0);
    s.SetSDEndAddress(15);
    s.SetMaxRetryCount(uint8_t(retries));
    rig.net->ApplySettings(s);
    rig.net->SetOnlyFirstDetect(false);
    rig.clock.ClearArmings();
    const int64_t start = rig.clock.Now();
    int64_t ended = -1;
    rig.net->OnEndOfDetect = [&](THARTNetwork *, uint8_t) { ended = rig.clock.Now(); };
    QVERIFY(rig.net->StartDetectBySettings(s));
    rig.Run();
    QCOMPARE(rig.net->GetDeviceCount(), 1);
    QCOMPARE(probes.Distinct(), range(0, 15));
    QCOMPARE(rig.requests, 16 + 15 * retries);
    const QList<int> waits = rig.clock.IntervalsOf(QStringLiteral("answer"));
    QCOMPARE(waits.count(92 + 350), 16);
    QCOMPARE(waits.count(92 + 350 + 100), 15 * retries);
    // Silent addresses: wait and pause after each try; the device: its answer's time.
    const int64_t silent = (92 + 350 + 74) + retries * (92 + 350 + 100 + 74);
    QVERIFY2(ended - start < 15 * silent + 1000, qPrintable(QString::number(ended - start)));
    QVERIFY(ended - start >= 15 * silent);
    // Afterwards the other processes wait as the settings say.
    QCOMPARE(rig.Engine().NoAnswerTime(), 0u);
}

void TestDetect::noOtherMasterShortensThePause()
{
    NetRig rig;
    TComEngine &e = rig.Engine();
    if (rig.hartIp)
        QSKIP("loop timing: a HART-IP link keeps no link-grant pause");
    QCOMPARE(e.LinkGrantTime(), 74u); // RT2 at 1200 baud by default
    TNodeNetworkSettingsHolder s;
    s.SetNoOtherMaster(true);
    rig.net->ApplySettings(s);
    QCOMPARE(e.LinkGrantTime(), 19u); // two characters: enough to tell frames apart
    s.SetNoOtherMaster(false);
    rig.net->ApplySettings(s);
    QCOMPARE(e.LinkGrantTime(), 74u);
}

QTEST_GUILESS_MAIN(TestDetect)
#include "tst_detect.moc"
