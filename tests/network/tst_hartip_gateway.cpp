// SPDX-License-Identifier: GPL-3.0-or-later
// Detection over a HART-IP gateway that is itself a HART device (hartsim --hart-ip
// --gateway): the gateway at polling address 0 lists the devices behind it, each gets its
// slot and is reached by its long address through the gateway; tags and polling run on
// them as on a loop. A gateway that is a plain device (no command 74) is scanned as a loop.
#include "devicedata/identity.h"
#include "devices/device_slots.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "network/network_assembly.h"
#include "network/network_settings.h"
#include "support/hartsim_process.h"
#include "transport/com_log.h"
#include "transport/hart_link.h"
#include "transport/serial_line.h"

#include <QTest>

using namespace orvex;

namespace {

constexpr int AnswerTimeoutMs = 2000;

struct GatewayNetwork {
    ComLogModel log{1, true};
    std::unique_ptr<THARTNetwork> net;
    QStringList events;

    explicit GatewayNetwork(const QString &port)
    {
        RegisterDeviceSlotFactory();
        TNodeNetworkSettingsHolder s;
        s.SetSelectedComPort(port);
        s.SetCycleTime(AnswerTimeoutMs);
        net = AssembleHARTNetwork(nullptr, 3, s);
        net->ComEngine()->SetLogForm(&log);
        net->OnEndOfDetect = [this](THARTNetwork *, uint8_t n) { events << QStringLiteral("end %1").arg(n); };
        net->OnErrorByDeviceDetect = [this](THARTNetwork *, uint8_t, const QString &msg, bool end) {
            if (end)
                events << QStringLiteral("fatal ") + msg;
        };
        net->OnDevicesBatchCMDEnd = [this](THARTNetwork *, bool e) { events << QStringLiteral("tags end %1").arg(e); };
        net->OnPollingDeviceEnd = [this](THARTNetwork *) { events << QStringLiteral("polling end"); };
        net->ComEngine()->Open();
    }
    bool WaitIdle(int ms = 60000)
    {
        return QTest::qWaitFor([this] { return net->GetSystemStatus() == sys_stat_IDLE; }, ms);
    }
    QStringList Log() const
    {
        QStringList lines;
        for (const TLogLine &l : log.Lines())
            lines << l.ClassName + QLatin1Char('|') + l.Message;
        return lines;
    }
};

} // namespace

class TestHartIpGateway : public QObject {
    Q_OBJECT
private slots:
    void subDevicesDetectedAndPolled();
    void plainDeviceScannedAsALoop();
};

void TestHartIpGateway::subDevicesDetectedAndPolled()
{
    testsupport::FastHartsim sim({"--hart-ip", "0", "--gateway", "--device", "zr560@0:id=0x000111", "--device",
                                  "generic@1", "--device", "zr560@2:id=0x000444"});
    QVERIFY2(sim.port.startsWith(QLatin1String("hart-ip://")), qPrintable(sim.port));
    GatewayNetwork g(sim.port);
    QVERIFY(g.net->ComEngine()->Connected());
    QVERIFY(g.net->ComEngine()->CarriesFrames());
    g.net->SetOnlyFirstDetect(false);
    // The scan would go to 15; the gateway's list ends it. The gateway itself and the
    // generic device are no devices of the program's; the two ZR560s get their slots.
    QVERIFY(g.net->Detect(15));
    QVERIFY(g.WaitIdle());
    QCOMPARE(g.events, QStringList{QStringLiteral("end 2")});
    QCOMPARE(g.net->GetDeviceCount(), 2);
    QCOMPARE(g.net->GetDevice(0)->DeviceIdentData().DevID(), 0x111u);
    QCOMPARE(g.net->GetDevice(1)->DeviceIdentData().DevID(), 0x444u);
    const QString log = g.Log().join('\n');
    QVERIFY2(log.contains(QLatin1String("a gateway with 3 device(s) behind it")), qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("behind the gateway")), qPrintable(log));
    QVERIFY(g.net->GetDevice(0)->LongAddressIsValid());
    QVERIFY(g.net->DeviceBehindGateway(0) && g.net->DeviceBehindGateway(1));

    // The loop's devices answer by their long address behind the gateway.
    QVERIFY(g.net->GetTagsMessage());
    QVERIFY(g.WaitIdle());
    QCOMPARE(g.events.last(), QStringLiteral("tags end 0"));
    QCOMPARE(g.net->GetDevice(0)->Tag(), QStringLiteral("LT-101"));
    QCOMPARE(g.net->GetDevice(1)->Message(), QStringLiteral("SIMULATED TRANSMITTER"));

    int passes = 0;
    g.net->OnPollingDeviceProgress = [&](THARTNetwork *, int32_t, int32_t, int32_t state) {
        if ((state == pps_AllAnswered || state == pps_NotAllAnswered) && ++passes == 4)
            g.net->DevicesPollingStop();
    };
    g.net->SetPollingNoWindowModeEnabled(true);
    QVERIFY(g.net->AddItemToPollingList(1));
    QVERIFY(g.net->DevicePollingOn_ATNoWindowModeEnabled());
    QVERIFY(g.WaitIdle());
    QCOMPARE(passes, 4);
    QCOMPARE(g.events.last(), QStringLiteral("polling end"));
    QVERIFY(g.net->GetDevice(1)->RxCount() >= 6);
}

void TestHartIpGateway::plainDeviceScannedAsALoop()
{
    // A HART 7 device at address 0 that does not know command 74, then a ZR560 (HART 5) at
    // address 0 that is not asked at all.
    testsupport::FastHartsim sim({"--hart-ip", "0", "--device", "generic@0:hart=7", "--device", "zr560@1:id=0x000222"});
    QVERIFY2(sim.port.startsWith(QLatin1String("hart-ip://")), qPrintable(sim.port));
    GatewayNetwork g(sim.port);
    g.net->SetOnlyFirstDetect(false);
    QVERIFY(g.net->Detect(1));
    QVERIFY(g.WaitIdle());
    QCOMPARE(g.events, QStringList{QStringLiteral("end 1")});
    QCOMPARE(g.net->GetDevice(0)->DeviceIdentData().DevID(), 0x222u);
    QVERIFY(!g.net->DeviceBehindGateway(0));
    QVERIFY2(g.Log().join('\n').contains(QLatin1String("lists no devices behind it")), qPrintable(g.Log().join('\n')));

    testsupport::FastHartsim zr({"--hart-ip", "0", "--device", "zr560@0"});
    GatewayNetwork h(zr.port);
    QVERIFY(h.net->Detect(0));
    QVERIFY(h.WaitIdle());
    QCOMPARE(h.events, QStringList{QStringLiteral("end 1")});
    QVERIFY(!h.Log().join('\n').contains(QLatin1String("behind it")));
}

QTEST_GUILESS_MAIN(TestHartIpGateway)
#include "tst_hartip_gateway.moc"
