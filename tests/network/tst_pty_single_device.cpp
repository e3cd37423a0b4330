// SPDX-License-Identifier: GPL-3.0-or-later
// One road to a device, on a pseudo-terminal against the hartsim program: a command sent as
// a window sends it (SendOneCmd on the network) and the same command from orvex-cli meet a
// busy device alike (the same requests on the line, the same end), and Ctrl-C cancels a
// device verb through the network after the exchange on the line.
#include "devices/device_slots.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "network/network_assembly.h"
#include "network/network_settings.h"
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "transport/com_engine.h"
#include "transport/qt_serial_line.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using namespace orvex;

namespace {

using Hartsim = testsupport::HartsimProcess;

// Long enough that a loaded machine never turns a late answer into a missing one.
constexpr int AnswerTimeoutMs = 2000;

// The commands the simulator heard, from its trace, in order.
struct Heard {
    QProcess &sim;
    QByteArray trace;
    explicit Heard(Hartsim &h) : sim(h.process) { sim.setReadChannel(QProcess::StandardError); }
    // What has come so far.
    QList<int> Now()
    {
        sim.waitForReadyRead(20);
        trace += sim.readAllStandardError();
        return Parse();
    }
    // Everything, once the line has fallen quiet: the simulator traces a request before it
    // answers it, so it is in the pipe by the time the master is done.
    QList<int> All()
    {
        while (sim.waitForReadyRead(300))
            trace += sim.readAllStandardError();
        trace += sim.readAllStandardError();
        return Parse();
    }
    QList<int> Parse() const
    {
        QList<int> commands;
        static const QRegularExpression request(QStringLiteral(" request .* cmd (\\d+)"));
        for (const QByteArray &line : trace.split('\n')) {
            const QRegularExpressionMatch m = request.match(QString::fromUtf8(line));
            if (m.hasMatch())
                commands << m.captured(1).toInt();
        }
        return commands;
    }
};

// Devices of other makers get a plain slot, as orvex-cli gives them.
class AnyDeviceFactory final : public TOrvexDeviceSlotFactory {
public:
    std::unique_ptr<TNetworkDeviceSlot> CreateDeviceSlot(THARTNetwork *network, const TDevice &identity,
                                                         uint8_t devIndex, int32_t nodeId) override
    {
        if (auto slot = TOrvexDeviceSlotFactory::CreateDeviceSlot(network, identity, devIndex, nodeId))
            return slot;
        return std::make_unique<TDev_HartGeneric>(network, devIndex, nodeId);
    }
};

QStringList timing()
{
    // The transport retries of a window's single-device command (3).
    return {QStringLiteral("--timeout"), QString::number(AnswerTimeoutMs), QStringLiteral("--gap"),
            QStringLiteral("100"), QStringLiteral("--retries"), QStringLiteral("3")};
}

} // namespace

class TestPtySingleDevice : public QObject {
    Q_OBJECT
private slots:
    void busyAnswerAlike_data();
    void busyAnswerAlike();
    void ctrlCCancelsADeviceVerb_data();
    void ctrlCCancelsADeviceVerb();
    void interruptedWriteSaysWhatReachedTheDevice();
};

void TestPtySingleDevice::busyAnswerAlike_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("fault"); // the identity read (command 0) is answered first
    QTest::addColumn<QList<int>>("heard");
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    QTest::newRow("ZR560: busy means its manual menu holds the remote mode")
        << "zr560@0" << "busy+1" << QList<int>{0, 1} << true << 1 << "manual menu";
    QTest::newRow("another maker's device busy twice is asked again")
        << "generic@0" << "busy,2+1" << QList<int>{0, 1, 1, 1} << false << 0 << "";
    QTest::newRow("another maker's device busy for good: five times asked again")
        << "generic@0" << "busy,9+1" << QList<int>{0, 1, 1, 1, 1, 1, 1} << true << 1 << "\"Busy\" (response code 32)";
}

void TestPtySingleDevice::busyAnswerAlike()
{
    QFETCH(QString, device);
    QFETCH(QString, fault);
    QFETCH(QList<int>, heard);
    const QStringList simArgs{QStringLiteral("--fast"), QStringLiteral("--trace"), QStringLiteral("--device"), device,
                              QStringLiteral("--fault"), fault};

    // As a window: the device detected, then command 1 built and sent with SendOneCmd.
    QList<int> windowHeard;
    {
        Hartsim sim(simArgs);
        QVERIFY(!sim.port.isEmpty());
        Heard h(sim);
        AnyDeviceFactory factory;
        TNodeNetworkSettingsHolder s;
        s.SetSelectedComPort(sim.port);
        s.SetCycleTime(AnswerTimeoutMs);
        s.SetGapTime(100);
        auto net = AssembleHARTNetwork(nullptr, 1, s, std::make_unique<QtSerialLine>());
        net->SetDeviceSlotFactory(&factory);
        net->ComEngine()->Open();
        QVERIFY(net->Detect(0));
        QVERIFY(QTest::qWaitFor([&] { return net->GetSystemStatus() == sys_stat_IDLE; }, 60000));
        QCOMPARE(net->GetDeviceCount(), 1);
        int ends = 0;
        bool endError = false;
        net->OnOneDeviceCMDEnd = [&](THARTNetwork *, bool error, int32_t) {
            ++ends;
            endError = error;
        };
        QVERIFY(net->GetDevice(0)->RdPrimaryVariable());
        QVERIFY(net->SendOneCmd(0));
        QVERIFY(QTest::qWaitFor([&] { return ends == 1 && net->GetSystemStatus() == sys_stat_IDLE; }, 60000));
        QTEST(endError, "error");
        windowHeard = h.All();
    }

    // The same command from the command line.
    QList<int> cliHeard;
    {
        Hartsim sim(simArgs);
        QVERIFY(!sim.port.isEmpty());
        Heard h(sim);
        QProcess cli;
        cli.start(testsupport::orvexCliProgram(),
                  QStringList{QStringLiteral("read"), QStringLiteral("pv"), QStringLiteral("--port"), sim.port} + timing());
        QVERIFY(cli.waitForFinished(120000));
        QTEST(cli.exitCode(), "exitCode");
        QFETCH(QString, text);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(err.contains(text), qPrintable(err));
        cliHeard = h.All();
    }

    QCOMPARE(windowHeard, heard);
    QCOMPARE(cliHeard, windowHeard);
}

// Ctrl-C (or a polite kill, or a closed terminal) during a batch of a device verb: the
// network ends the batch after the exchange on the line and the verb says it was
// interrupted; nothing more goes out.
void TestPtySingleDevice::ctrlCCancelsADeviceVerb_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestPtySingleDevice::ctrlCCancelsADeviceVerb()
{
    QFETCH(int, signal);
    // At 1200 baud the whole list takes many exchanges, time enough to interrupt it.
    Hartsim sim({QStringLiteral("--trace"), QStringLiteral("--device"), QStringLiteral("zr560@0")});
    QVERIFY(!sim.port.isEmpty());
    Heard h(sim);
    QProcess cli;
    cli.start(testsupport::orvexCliProgram(),
              QStringList{QStringLiteral("settings"), QStringLiteral("read"), QStringLiteral("--port"), sim.port} + timing());
    QVERIFY(cli.waitForStarted(30000));
    // The identity, then a few commands of the read-all batch.
    QVERIFY(QTest::qWaitFor([&] { return h.Now().size() >= 4; }, 60000));
    ::kill(pid_t(cli.processId()), signal);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 3);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.contains(QLatin1String("orvex-cli settings: interrupted")), qPrintable(err));
    QVERIFY(cli.readAllStandardOutput().isEmpty());
    // The whole list is read with dozens of commands; the batch ended long before.
    QVERIFY2(h.All().size() < 20, qPrintable(QString::fromUtf8(h.trace)));
}

// Interrupted in the middle of a write, the verb reads the device back and tells, setting
// by setting, what reached it, and exits non-zero.
void TestPtySingleDevice::interruptedWriteSaysWhatReachedTheDevice()
{
    Hartsim sim({QStringLiteral("--trace"), QStringLiteral("--device"), QStringLiteral("zr560@0")});
    QVERIFY(!sim.port.isEmpty());
    Heard h(sim);
    QProcess cli;
    cli.start(testsupport::orvexCliProgram(),
              QStringList{QStringLiteral("settings"), QStringLiteral("write"), QStringLiteral("P18=7"),
                          QStringLiteral("P6=0.4"), QStringLiteral("P5=9"), QStringLiteral("P17=9"),
                          QStringLiteral("--port"), sim.port}
                  + timing());
    QVERIFY(cli.waitForStarted(30000));
    // The first write command of the batch (command 135 carries the pairs): stop there.
    QVERIFY(QTest::qWaitFor([&] { return h.Now().contains(135); }, 120000));
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(120000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 3);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.contains(QLatin1String("orvex-cli settings: interrupted")), qPrintable(err));
    for (const char *p : {"P18 ", "P06 ", "P05 ", "P17 "})
        QVERIFY2(err.contains(QLatin1String(p)) && (err.contains(QLatin1String("reached the device"))),
                 qPrintable(err));
}

QTEST_GUILESS_MAIN(TestPtySingleDevice)
#include "tst_pty_single_device.moc"
