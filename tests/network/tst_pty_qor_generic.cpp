// SPDX-License-Identifier: GPL-3.0-or-later
// The maker's transmitters other than the ZR560 on a loop, against hartsim's model of them
// on a pseudo-terminal through the real serial path: detection lists them in their own
// slot with their device object and parameter list when the switch for them is on (and
// leaves them out, found but not supported, when it is off), and a batch that fails or is
// cancelled inside the remote session leaves the device through one remote-mode cancel.
#include "devices/device_slots.h"
#include "devices/hart_qor_generic.h"
#include "devices/qor_generic_slot.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "network/network_assembly.h"
#include "network/network_settings.h"
#include "params/param_holder.h"
#include "params/param_items.h"
#include "tables/vmt_holder.h"
#include "support/hartsim_process.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"
#include "transport/qt_serial_line.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace orvex;

namespace {

constexpr int AnswerTimeoutMs = 2000;

// The requests the simulator heard, as "cmd data" texts ("130 [12 34 01]"), in order.
QStringList heardRequests(testsupport::HartsimProcess &sim)
{
    QByteArray trace;
    sim.process.setReadChannel(QProcess::StandardError);
    while (sim.process.waitForReadyRead(300))
        trace += sim.process.readAllStandardError();
    trace += sim.process.readAllStandardError();
    QStringList requests;
    static const QRegularExpression request(QStringLiteral(" request .* cmd (\\d+)(?: data (\\[[0-9A-Fa-f ]*\\]))?"));
    for (const QByteArray &line : trace.split('\n')) {
        const QRegularExpressionMatch m = request.match(QString::fromUtf8(line));
        if (m.hasMatch())
            requests << QString(m.captured(1) + QLatin1Char(' ') + m.captured(2)).remove(QStringLiteral("[]")).trimmed();
    }
    return requests;
}

struct Loop {
    testsupport::HartsimProcess sim;
    ComLogModel log{1, true};
    TNodeNetworkSettingsHolder settings;
    std::unique_ptr<THARTNetwork> net;
    bool ended = false;
    bool endedWithError = false;
    bool cancelled = false;

    // makerGeneric: the networks' switch for the maker's other transmitters.
    explicit Loop(const QStringList &simArgs, bool makerGeneric = true)
        : sim(QStringList{QStringLiteral("--fast"), QStringLiteral("--trace")} + simArgs)
    {
        RegisterDeviceSlotFactory(makerGeneric);
        settings.SetSelectedComPort(sim.port);
        settings.SetCycleTime(AnswerTimeoutMs);
        settings.SetGapTime(100);
        net = AssembleHARTNetwork(nullptr, 1, settings, std::make_unique<QtSerialLine>());
        net->ComEngine()->SetLogForm(&log);
        net->OnOneDeviceCMDEnd = [this](THARTNetwork *, bool error, int32_t) {
            ended = true;
            endedWithError = error;
        };
        net->OnOndeDeviceCMDEndCancel = [this](THARTNetwork *, int32_t, int32_t, int32_t) { cancelled = true; };
    }
    bool Detect(uint8_t maxAddress)
    {
        if (!net->ComEngine()->Connected())
            net->ComEngine()->Open();
        net->SetOnlyFirstDetect(false);
        return net->Detect(maxAddress)
               && QTest::qWaitFor([&] { return net->GetSystemStatus() == sys_stat_IDLE; }, 60000);
    }
    bool WaitIdle()
    {
        return QTest::qWaitFor([&] { return (ended || cancelled) && net->GetSystemStatus() == sys_stat_IDLE; }, 60000);
    }
};

} // namespace

class TestPtyQorGeneric : public QObject {
    Q_OBJECT
private slots:
    void detectionGivesTheMakersGenericSlot();
    void detectionLeavesThemOutUnlessAsked();
    void failedBatchLeavesTheRemoteSessionOnce();
    void refusedParameterIsPassedOver();
    void cancelledBatchLeavesTheRemoteSessionOnce();
    void failureOutsideTheSessionSendsNoCancel();
};

void TestPtyQorGeneric::detectionGivesTheMakersGenericSlot()
{
    Loop loop({QStringLiteral("--device"), QStringLiteral("qorgeneric@0"), QStringLiteral("--device"),
               QStringLiteral("zr560@1"), QStringLiteral("--device"), QStringLiteral("generic@2")});
    QVERIFY2(!loop.sim.port.isEmpty(), "hartsim did not start");
    QVERIFY(loop.Detect(2));
    // The other maker's device is found but not listed.
    QCOMPARE(loop.net->GetDeviceCount(), 2);
    auto *qor = dynamic_cast<TDev_HartQorGeneric *>(loop.net->GetDevice_(0));
    QVERIFY(qor);
    QCOMPARE(qor->GetClassName(), QStringLiteral("QorGeneric_Device"));
    QVERIFY(qor->QorDevice());
    QCOMPARE(qor->QorDevice()->GetDeviceIDData().DevFactID, uint16_t(151));
    QCOMPARE(qor->DeviceParameterHolder().Parameters().Count(), 100);
    auto *zr = dynamic_cast<TDev_HartGeneric *>(loop.net->GetDevice_(1));
    QVERIFY(zr && zr->IsQorZR560());

    // The slot's device object talks the maker's commands: P06 read through the network.
    THART_QorGeneric &dev = *qor->QorDevice();
    dev.ClearParamTableChecked();
    dev.SetParamChecked(6, true);
    dev.PrepareParamReadBatch();
    QVERIFY(loop.net->StartSingleBatchCommandList(0, sys_stat_GETParams));
    QVERIFY(loop.WaitIdle());
    QVERIFY(!loop.endedWithError);
    QCOMPARE(dev.GetParam(6).Value, 10000.0f);
}

// The switch off (the default): the maker's other transmitter is found but not supported,
// as another maker's device is; the ZR560 is listed alone. Switched on between two
// detections of the same network, the next detection lists it.
void TestPtyQorGeneric::detectionLeavesThemOutUnlessAsked()
{
    Loop loop({QStringLiteral("--device"), QStringLiteral("qorgeneric@0"), QStringLiteral("--device"),
               QStringLiteral("zr560@1"), QStringLiteral("--device"), QStringLiteral("generic@2")},
              false);
    QVERIFY2(!loop.sim.port.isEmpty(), "hartsim did not start");
    QVERIFY(loop.Detect(2));
    QCOMPARE(loop.net->GetDeviceCount(), 1);
    auto *zr = dynamic_cast<TDev_HartGeneric *>(loop.net->GetDevice_(0));
    QVERIFY(zr && zr->IsQorZR560());
    QStringList notSupported;
    for (const TLogLine &l : loop.log.Lines())
        if (l.Message.endsWith(QStringLiteral(")..., but not supported!")))
            notSupported << l.Message;
    QCOMPARE(notSupported.size(), 2);
    QVERIFY2(notSupported.first().startsWith(QStringLiteral("Found device (97.")), qPrintable(notSupported.first()));

    RegisterDeviceSlotFactory(true);
    QVERIFY(loop.Detect(2));
    QCOMPARE(loop.net->GetDeviceCount(), 2);
    QVERIFY(dynamic_cast<TDev_HartQorGeneric *>(loop.net->GetDevice_(0)));
    zr = dynamic_cast<TDev_HartGeneric *>(loop.net->GetDevice_(1));
    QVERIFY(zr && zr->IsQorZR560());
}

// The table's first pair refused inside the session (write protected): the batch ends
// with an error, and the device, whose last status word says it is still in remote mode,
// is sent mode 2 once.
void TestPtyQorGeneric::failedBatchLeavesTheRemoteSessionOnce()
{
    // Command 0 and the session's command 130 pass; the first write is refused.
    Loop loop({QStringLiteral("--device"), QStringLiteral("qorgeneric@0:password=1234"), QStringLiteral("--fault"),
               QStringLiteral("rc:7+2")});
    QVERIFY2(!loop.sim.port.isEmpty(), "hartsim did not start");
    QVERIFY(loop.Detect(0));
    auto *qor = dynamic_cast<TDev_HartQorGeneric *>(loop.net->GetDevice_(0));
    QVERIFY(qor);
    THART_QorGeneric &dev = *qor->QorDevice();
    dev.SetPassword(1234);
    dev.VMT_Table().DelAllItems();
    dev.VMT_Table().AddNewItem(1.0f, 2.0f);
    dev.VMT_Table().AddNewItem(2.0f, 4.0f);
    dev.PrepareVMTWriteBatch();
    QString reported;
    loop.net->OnOneDeviceCMDError = [&](THARTNetwork *, const QString &text, int32_t, TRetryErrorMode &mode) {
        reported = text;
        mode = rt_errMode_EndError;
    };
    QVERIFY(loop.net->StartSingleBatchCommandList(0, sys_stat_SendVMT));
    QVERIFY(loop.WaitIdle());
    const QStringList heard = heardRequests(loop.sim);
    QVERIFY2(loop.endedWithError, qPrintable(heard.join(QLatin1Char('|'))));
    QVERIFY(!reported.isEmpty());
    QCOMPARE(heard, (QStringList{QStringLiteral("0"), QStringLiteral("130 [12 34 01]"),
                                 QStringLiteral("134 [01 3F 80 00 00 40 00 00 00]"), QStringLiteral("130 [12 34 02]")}));
}

// A parameter the device refuses inside the session is passed over: the batch goes on and
// closes the session itself, with no cancel.
void TestPtyQorGeneric::refusedParameterIsPassedOver()
{
    Loop loop({QStringLiteral("--device"), QStringLiteral("qorgeneric@0:password=1234"), QStringLiteral("--fault"),
               QStringLiteral("rc:7+2")});
    QVERIFY2(!loop.sim.port.isEmpty(), "hartsim did not start");
    QVERIFY(loop.Detect(0));
    auto *qor = dynamic_cast<TDev_HartQorGeneric *>(loop.net->GetDevice_(0));
    QVERIFY(qor);
    THART_QorGeneric &dev = *qor->QorDevice();
    dev.SetPassword(1234);
    dev.ClearParamTableChecked();
    dev.SetParam(5, 2.5f);
    dev.SetParamChecked(5, true);
    dev.SetParam(7, 4.0f);
    dev.SetParamChecked(7, true);
    dev.PrepareParamWriteBatch();
    QVERIFY(loop.net->StartSingleBatchCommandList(0, sys_stat_SendParams));
    QVERIFY(loop.WaitIdle());
    QVERIFY(!loop.endedWithError);
    QCOMPARE(heardRequests(loop.sim),
             (QStringList{QStringLiteral("0"), QStringLiteral("130 [12 34 01]"), QStringLiteral("132 [05 40 20 00 00]"),
                          QStringLiteral("132 [07 40 80 00 00]"), QStringLiteral("130 [12 34 00]")}));
    QCOMPARE(dev.GetParam(7).Value, 4.0f);
}

// The user cancels while the session is open: after the exchange on the line the batch
// ends with cancel, and the device is sent mode 2 once.
void TestPtyQorGeneric::cancelledBatchLeavesTheRemoteSessionOnce()
{
    Loop loop({QStringLiteral("--device"), QStringLiteral("qorgeneric@0")});
    QVERIFY2(!loop.sim.port.isEmpty(), "hartsim did not start");
    QVERIFY(loop.Detect(0));
    auto *qor = dynamic_cast<TDev_HartQorGeneric *>(loop.net->GetDevice_(0));
    QVERIFY(qor);
    THART_QorGeneric &dev = *qor->QorDevice();
    dev.VMT_Table().DelAllItems();
    dev.PrepareVMTReadBatch();
    bool asked = false;
    loop.net->OnOneDeviceCMDProgress = [&](THARTNetwork *net, bool request, int32_t, int32_t, int32_t, int32_t cmd,
                                           const QString &) {
        // Once the session's entry is answered.
        if (!request && cmd == 130 && !asked) {
            asked = true;
            net->CancelSingleBatch();
        }
    };
    QVERIFY(loop.net->StartSingleBatchCommandList(0, sys_stat_GETVMT));
    QVERIFY(loop.WaitIdle());
    QVERIFY(asked);
    QVERIFY(loop.cancelled);
    const QStringList heard = heardRequests(loop.sim);
    QVERIFY2(heard.size() >= 3, qPrintable(heard.join(QLatin1Char('|'))));
    QCOMPARE(heard.at(1), QStringLiteral("130 [00 00 01]"));
    QCOMPARE(heard.last(), QStringLiteral("130 [00 00 02]"));
    QCOMPARE(int(heard.filter(QStringLiteral("130 ")).size()), 2);
}

// A read batch never enters the session: its failure sends no cancel.
void TestPtyQorGeneric::failureOutsideTheSessionSendsNoCancel()
{
    Loop loop({QStringLiteral("--device"), QStringLiteral("qorgeneric@0"), QStringLiteral("--fault"),
               QStringLiteral("rc:7+1")});
    QVERIFY2(!loop.sim.port.isEmpty(), "hartsim did not start");
    QVERIFY(loop.Detect(0));
    auto *qor = dynamic_cast<TDev_HartQorGeneric *>(loop.net->GetDevice_(0));
    QVERIFY(qor);
    THART_QorGeneric &dev = *qor->QorDevice();
    dev.ClearParamTableChecked();
    dev.SetParamChecked(6, true);
    dev.PrepareParamReadBatch();
    loop.net->OnOneDeviceCMDError = [](THARTNetwork *, const QString &, int32_t, TRetryErrorMode &mode) {
        mode = rt_errMode_EndError;
    };
    QVERIFY(loop.net->StartSingleBatchCommandList(0, sys_stat_GETParams));
    QVERIFY(loop.WaitIdle());
    QCOMPARE(heardRequests(loop.sim), (QStringList{QStringLiteral("0"), QStringLiteral("131 [06]")}));
}

QTEST_MAIN(TestPtyQorGeneric)
#include "tst_pty_qor_generic.moc"
