// SPDX-License-Identifier: GPL-3.0-or-later
// The network engine through the real serial port class on a pseudo-terminal, against the
// real hartsim program; and the command-line verbs against it, Ctrl-C included.
#include "devices/data/identity.h"
#include "devices/device_slots.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"
#include "transport/qlm610_com_port.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace orvex;

namespace {

using Hartsim = testsupport::HartsimProcess;

// A network on the real port with short timing (the simulator answers at once).
struct PtyNetwork {
    ComLogModel log{1, true};
    std::unique_ptr<THARTNetwork> net;
    QStringList events;

    explicit PtyNetwork(const QString &port)
    {
        RegisterDeviceSlotFactory();
        auto engine = std::make_unique<TComEngine>(std::make_unique<TQLM610ComPort>());
        engine->SetLogForm(&log);
        net = std::make_unique<THARTNetwork>(nullptr, 7, std::move(engine));
        TNodeNetworkSettingsHolder s;
        s.SetSelectedComPort(port);
        s.SetCycleTime(300);
        s.SetGapTime(100);
        net->ApplySettings(s);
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
};

} // namespace

class TestPtyNetwork : public QObject {
    Q_OBJECT

private slots:
    void detectTagsAndPoll();
    void portHungUpMidScan();
    void cliDetectJson();
    void cliPollCsvAndCtrlC();
};

void TestPtyNetwork::detectTagsAndPoll()
{
    Hartsim sim({QStringLiteral("--fast"), QStringLiteral("--device"), QStringLiteral("zr560@1:id=0x000111"),
                 QStringLiteral("--device"), QStringLiteral("generic@2"), QStringLiteral("--device"),
                 QStringLiteral("zr560@4:id=0x000444")});
    QVERIFY(!sim.port.isEmpty());
    PtyNetwork p(sim.port);
    QVERIFY(p.net->ComEngine()->Connected());
    p.net->SetOnlyFirstDetect(false);
    QVERIFY(p.net->Detect(5));
    QVERIFY(p.WaitIdle());
    QCOMPARE(p.events, QStringList{QStringLiteral("end 2")});
    QCOMPARE(p.net->GetDevice(0)->DeviceIdentData().DevID(), 0x111u);
    QCOMPARE(p.net->GetDevice(1)->DeviceIdentData().ShortAddress(), uint8_t(4));

    QVERIFY(p.net->GetTagsMessage());
    QVERIFY(p.WaitIdle());
    QCOMPARE(p.events.last(), QStringLiteral("tags end 0"));

    int passes = 0;
    p.net->OnPollingDeviceProgress = [&](THARTNetwork *, int32_t, int32_t, int32_t state) {
        if ((state == pps_AllAnswered || state == pps_NotAllAnswered) && ++passes == 4)
            p.net->DevicesPollingStop();
    };
    p.net->SetPollingNoWindowModeEnabled(true);
    QVERIFY(p.net->AddItemToPollingList(0));
    QVERIFY(p.net->AddItemToPollingList(1));
    QVERIFY(p.net->DevicePollingOn_ATNoWindowModeEnabled());
    QVERIFY(p.WaitIdle());
    QCOMPARE(passes, 4);
    QCOMPARE(p.events.last(), QStringLiteral("polling end"));
    QCOMPARE(p.net->GetDevice(0)->TxCount(), 6);
}

void TestPtyNetwork::portHungUpMidScan()
{
    // The first device answers; the line hangs up instead of the second's answer.
    Hartsim sim({QStringLiteral("--fast"), QStringLiteral("--device"), QStringLiteral("zr560@0"),
                 QStringLiteral("--device"), QStringLiteral("zr560@1:id=0x000222"), QStringLiteral("--fault"),
                 QStringLiteral("hangup+1")});
    QVERIFY(!sim.port.isEmpty());
    PtyNetwork p(sim.port);
    p.net->SetOnlyFirstDetect(false);
    QVERIFY(p.net->Detect(10));
    QVERIFY(p.WaitIdle());
    QCOMPARE(p.events.size(), 1);
    QVERIFY2(p.events.first().startsWith(QLatin1String("fatal ")), qPrintable(p.events.join('|')));
    QVERIFY(!p.net->DetectingIsProgress());
    QCOMPARE(p.net->GetDeviceCount(), 1);
}

void TestPtyNetwork::cliDetectJson()
{
    Hartsim sim({QStringLiteral("--fast"), QStringLiteral("--device"), QStringLiteral("zr560@3"),
                 QStringLiteral("--device"), QStringLiteral("generic@5")});
    QVERIFY(!sim.port.isEmpty());
    QProcess cli;
    cli.start(testsupport::orvexCliProgram(),
              {QStringLiteral("detect"), QStringLiteral("--port"), sim.port, QStringLiteral("--to"),
               QStringLiteral("6"), QStringLiteral("--timeout"), QStringLiteral("200"), QStringLiteral("--gap"),
               QStringLiteral("100"), QStringLiteral("--json")});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    const QJsonObject obj = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    const QJsonArray devices = obj.value(QStringLiteral("devices")).toArray();
    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices[0].toObject().value(QStringLiteral("address")).toInt(), 3);
    QCOMPARE(devices[0].toObject().value(QStringLiteral("supported")).toBool(), true);
    QCOMPARE(devices[0].toObject().value(QStringLiteral("label")).toString(), QStringLiteral("97.EC.00A1B2"));
    QCOMPARE(devices[1].toObject().value(QStringLiteral("supported")).toBool(), false);
    QCOMPARE(obj.value(QStringLiteral("listed")).toInt(), 1);
    const QString progress = QString::fromLocal8Bit(cli.readAllStandardError());
    QVERIFY(progress.contains(QLatin1String("address 5: found, not listed")));
    QVERIFY(progress.contains(QLatin1String("address 6: not found")));
}

void TestPtyNetwork::cliPollCsvAndCtrlC()
{
    Hartsim sim({QStringLiteral("--fast"), QStringLiteral("--device"), QStringLiteral("zr560@0")});
    QVERIFY(!sim.port.isEmpty());
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("poll.csv"));
    const QStringList common{QStringLiteral("poll"),      QStringLiteral("--port"), sim.port,
                             QStringLiteral("--address"), QStringLiteral("0"),      QStringLiteral("--timeout"),
                             QStringLiteral("200"),       QStringLiteral("--gap"),  QStringLiteral("100"),
                             QStringLiteral("--csv"),     csv};
    {
        QProcess cli;
        cli.start(testsupport::orvexCliProgram(), common + QStringList{QStringLiteral("--count"), QStringLiteral("2")});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(cli.readAllStandardOutput()).count(QLatin1Char('\n')), 2);
    }
    // Polling without a count runs until Ctrl-C, which stops it through the engine.
    QProcess cli;
    cli.start(testsupport::orvexCliProgram(), common);
    QVERIFY(cli.waitForStarted(5000));
    QVERIFY(QTest::qWaitFor([&] { return cli.canReadLine(); }, 60000));
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 0);
    QVERIFY(QString::fromLocal8Bit(cli.readAllStandardError()).contains(QLatin1String("(interrupted)")));
    // The file was appended to, never truncated: one header, rows of both runs.
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), QStringLiteral("Time,Address,Device,PV,PV unit,Current mA,Percent,SV,TV,QV,Valid"));
    QCOMPARE(lines.filter(QStringLiteral("Time,")).size(), 1);
    QVERIFY(lines.size() >= 4);
    // A file of another form is refused, untouched.
    const QString other = dir.filePath(QStringLiteral("other.csv"));
    QFile o(other);
    QVERIFY(o.open(QIODevice::WriteOnly));
    o.write("something else\n");
    o.close();
    QProcess refused;
    refused.start(testsupport::orvexCliProgram(),
                  {QStringLiteral("poll"), QStringLiteral("--port"), sim.port, QStringLiteral("--csv"), other});
    QVERIFY(refused.waitForFinished(30000));
    QCOMPARE(refused.exitCode(), 3);
    QVERIFY(o.open(QIODevice::ReadOnly));
    QCOMPARE(o.readAll(), QByteArray("something else\n"));
}

QTEST_GUILESS_MAIN(TestPtyNetwork)
#include "tst_pty_network.moc"
