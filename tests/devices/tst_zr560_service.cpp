// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560's service code and passwords: the service code as a setting, the specialist
// authorisation, the customer password, which bytes of each request and answer are secret
// and that the communication log shows them masked; and the device object's life cycle.
#include "zr560_rig.h"

#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "devices/zr560_meas_block.h"
#include "tables/vmt_holder.h"
#include "transport/com_log.h"

#include <QTest>
#include <functional>

using namespace orvex;
using zrt::hex;
using zrt::Zr560;

// A request builder as a column of a data table: declared before any table uses it.
Q_DECLARE_METATYPE(std::function<bool(THART_QorZR560 &)>)

namespace {

// Reinterprets the array's bytes for the dump functions. The pointer is only valid while the array
// lives unchanged.
const uint8_t *bytes(const QByteArray &b) { return reinterpret_cast<const uint8_t *>(b.constData()); }

} // namespace

class TestZr560Service : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test and puts back the class-wide default service code, so one test's change
    // cannot carry into the next.
    void cleanup() { THART_QorZR560::SetDefaultServiceCode(THART_QorZR560::kFactoryServiceCode); }

    void serviceCodeIsASetting()
    {
        // The factory default is 5826. A new default reaches only objects created later, plus
        // SetServicePasswordToDefault and Init; a device already built keeps its own code.
        QCOMPARE(THART_QorZR560::DefaultServiceCode(), uint16_t(5826));
        Zr560 z;
        QCOMPARE(z.dev.GetServicePassword(), uint16_t(5826));
        QVERIFY(z.dev.ServicePasswordIsCorrect());
        THART_QorZR560::SetDefaultServiceCode(4242);
        THART_QorZR560 fresh;
        QCOMPARE(fresh.GetServicePassword(), uint16_t(4242));
        QCOMPARE(z.dev.GetServicePassword(), uint16_t(5826));
        z.dev.SetServicePassword(7);
        // A code that differs from the current default counts as incorrect.
        QVERIFY(!z.dev.ServicePasswordIsCorrect());
        QVERIFY(z.dev.RdStatusHistory());
        // Frame bytes 13 and 14 carry the code high byte first: 7 becomes 00 07.
        QCOMPARE(z.dev.GetOutgoingFrame().mid(13, 2), hex("00 07"));
        z.dev.SetServicePasswordToDefault();
        QCOMPARE(z.dev.GetServicePassword(), uint16_t(4242));
        QVERIFY(z.dev.ServicePasswordIsCorrect());
        QVERIFY(z.dev.RdStatusHistory());
        // 4242 is 0x1092, hence 10 92.
        QCOMPARE(z.dev.GetOutgoingFrame().mid(13, 2), hex("10 92"));
        z.dev.SetServicePassword(9);
        z.dev.Init();
        QCOMPARE(z.dev.GetServicePassword(), uint16_t(4242));
    }

    // The device's verdict decides, and it names the code to use from then on.
    void authorisation()
    {
        Zr560 z;
        QVERIFY(z.dev.GetAuthorisationSpec(1234));
        // Sending the request alone does not change the verdict. The answer's last byte decides:
        // 00 refuses and 01 accepts.
        QVERIFY(!z.dev.ServicePasswordIsCorrect());
        QCOMPARE(z.dev.Process(z.Answer(159, hex("11 11 00"))), cerr_OK);
        QVERIFY(!z.dev.ServicePasswordIsCorrect());
        QVERIFY(z.dev.GetAuthorisationSpec(1234));
        QCOMPARE(z.dev.Process(z.Answer(159, hex("22 22 01"))), cerr_OK);
        QVERIFY(z.dev.ServicePasswordIsCorrect());
        QVERIFY(z.dev.OffsetAutoCalc(0));
        // After acceptance, the answer's 0x2222 is the code sent. In the 175 request it starts one
        // byte later (bytes 14 and 15), matching that command's one byte in front of the secret.
        QCOMPARE(z.dev.GetOutgoingFrame().mid(14, 2), hex("22 22"));
    }

    void customerPassword()
    {
        Zr560 z;
        // Only the first nine characters of the password are kept.
        z.dev.SetPassword(QStringLiteral("ABCDEFGHIJKL"));
        QCOMPARE(z.dev.GetPassword(), QStringLiteral("ABCDEFGHI"));
        z.dev.SetPassword(QStringLiteral("123456789"));
        QCOMPARE(z.dev.GetPassword(), QStringLiteral("123456789"));
    }

    // Which bytes of each request (counted from the first data byte) and of its answer are
    // secret.
    void secretBytes_data()
    {
        using B = std::function<bool(THART_QorZR560 &)>;
        QTest::addColumn<B>("build");
        // Each list holds (first, count) pairs in a row; an empty list means nothing is secret.
        QTest::addColumn<QList<int>>("request"); // first, count pairs
        QTest::addColumn<QList<int>>("answer");
        QTest::newRow("137 read") << B([](auto &d) { return d.SetResetPassword(0); }) << QList<int>{}
                                  << QList<int>{0, 9};
        // Writing the password hides nine bytes after the first data byte. The log test shows that
        // byte as 01, and reading the password hides the nine answer bytes.
        QTest::newRow("137 write") << B([](auto &d) { return d.SetResetPassword(1); }) << QList<int>{1, 9}
                                   << QList<int>{0, 9};
        QTest::newRow("159") << B([](auto &d) { return d.GetAuthorisationSpec(1); }) << QList<int>{0, 2}
                             << QList<int>{0, 2};
        QTest::newRow("161") << B([](auto &d) { return d.WrIdentificationNumbers(0); }) << QList<int>{0, 2}
                             << QList<int>{};
        QTest::newRow("163") << B([](auto &d) { return d.WrNonFloatServiceItems(); }) << QList<int>{0, 2}
                             << QList<int>{};
        QTest::newRow("165") << B([](auto &d) { return d.WrFactoryParamPairs(2); }) << QList<int>{0, 2}
                             << QList<int>{};
        QTest::newRow("171") << B([](auto &d) { return d.ResetCustomerFactoryParam(0); }) << QList<int>{0, 2}
                             << QList<int>{};
        // Commands 175 and 179 carry one byte before the two-byte code.
        QTest::newRow("175") << B([](auto &d) { return d.OffsetAutoCalc(1); }) << QList<int>{1, 2} << QList<int>{};
        QTest::newRow("179") << B([](auto &d) { return d.VCOCalANDVoltageCalc(0); }) << QList<int>{1, 2}
                             << QList<int>{};
        QTest::newRow("180") << B([](auto &d) { return d.RdStatusHistory(); }) << QList<int>{0, 2} << QList<int>{};
        QTest::newRow("182") << B([](auto &d) { return d.RdMeasureStatusHistory(); }) << QList<int>{0, 2}
                             << QList<int>{};
        // Plain reads, including the universal command 48, carry no secret in either direction.
        QTest::newRow("134") << B([](auto &d) { return d.RdParamPairs(0); }) << QList<int>{} << QList<int>{};
        QTest::newRow("160") << B([](auto &d) { return d.RdIdentificationNumbers(0); }) << QList<int>{}
                             << QList<int>{};
        QTest::newRow("universal 48") << B([](auto &d) { return d.RdAllAdditionalTransmitteStatus(); })
                                      << QList<int>{} << QList<int>{};
    }
    void secretBytes()
    {
        QFETCH(std::function<bool(THART_QorZR560 &)>, build);
        QFETCH(QList<int>, request);
        QFETCH(QList<int>, answer);
        // The request ranges are frame positions. Subtracting preambles + 8 turns them into data
        // offsets, and running with 5 and 9 preambles shows the ranges move with the frame's
        // length.
        for (int preambles : {5, 9}) {
            Zr560 z;
            z.dev.SetPreamableCount(uint8_t(preambles));
            QVERIFY(build(z.dev));
            const THART_SecretBytes s = z.dev.OutgoingSecretBytes();
            QList<int> gotRequest, gotAnswer;
            for (const THART_ByteRange &r : s.Request)
                gotRequest << r.First - preambles - 8 << r.Count;
            for (const THART_ByteRange &r : s.AnswerData)
                gotAnswer << r.First << r.Count;
            QCOMPARE(gotRequest, request);
            QCOMPARE(gotAnswer, answer);
            // The command is only compared when there is a secret to mask.
            if (!s.IsEmpty())
                QCOMPARE(int(s.Cmd), int(z.dev.CmdTransmitted()));
            // A frame built elsewhere (orvex-cli send) is masked the same.
            const THART_SecretBytes fromFrame = THART_QorZR560::SecretBytesOfRequest(z.dev.GetOutgoingFrame());
            QCOMPARE(fromFrame.Cmd, s.Cmd);
            QVERIFY(fromFrame.Request == s.Request);
            QVERIFY(fromFrame.AnswerData == s.AnswerData);
            // Only the password write changes the device again each time it arrives.
            QCOMPARE(z.dev.OutgoingFrameMayBeRepeated(), QByteArray(QTest::currentDataTag()) != "137 write");
            // The next request, built by the generic object, carries no secret.
            QVERIFY(z.dev.RdPrimaryVariable());
            QVERIFY(z.dev.OutgoingSecretBytes().IsEmpty());
            QVERIFY(z.dev.OutgoingFrameMayBeRepeated());
        }
    }

    // The request with the service code and the answer naming a new one, through the log.
    void logShowsNoSecret()
    {
        Zr560 z;
        ComLogModel log(1, true);
        QVERIFY(z.dev.GetAuthorisationSpec(0x4D2));
        const QByteArray request = z.dev.GetOutgoingFrame();
        // The secret exchange is set before both the request and its answer are logged, so both
        // log lines come out masked.
        log.SetSecretExchange(request, z.dev.OutgoingSecretBytes());
        log.Add_Log(QStringLiteral("STX"), ComLogModel::TXDumpLog(bytes(request), int(request.size())));
        const QByteArray answer = z.Answer(159, hex("16 C2 01"));
        log.Add_Log(QStringLiteral("ACK"), ComLogModel::RXDumpLog(bytes(answer), int(answer.size())));
        QCOMPARE(z.dev.Process(answer), cerr_OK);
        // 9F is command 159 and 02 its byte count. The code 0x4D2 (1234), sent as 04 D2, appears
        // only as asterisks.
        QVERIFY(log.Lines()[0].Message.contains(QStringLiteral("9F 02 ** **")));
        QVERIFY(!log.Lines()[0].Message.contains(QStringLiteral("04 D2")));
        // The answer's new code 16 C2 is masked, while the two bytes in front of it stay visible.
        QVERIFY(log.Lines()[1].Message.contains(QStringLiteral("00 00 ** ** ")));
        QVERIFY(!log.Lines()[1].Message.contains(QStringLiteral("16 C2")));
        // The customer password, written and read back.
        z.dev.SetPassword(QStringLiteral("xyz"));
        QVERIFY(z.dev.SetResetPassword(1));
        const QByteArray write = z.dev.GetOutgoingFrame();
        log.SetSecretExchange(write, z.dev.OutgoingSecretBytes());
        log.Add_Log(QStringLiteral("STX"), ComLogModel::TXDumpLog(bytes(write), int(write.size())));
        QVERIFY(!log.Lines()[2].Message.contains(QStringLiteral("78 79 7A")));
        // 89 is command 137 and 0A its ten data bytes. After the 01 byte, all nine password bytes
        // are masked, even though "xyz" fills only three.
        QVERIFY(log.Lines()[2].Message.contains(QStringLiteral("89 0A 01 ** ** ** ** ** ** ** ** **")));
    }

    void lifeCycle()
    {
        Zr560 z;
        QCOMPARE(z.dev.GetClassName(), QStringLiteral("HART_QorZR560"));
        QVERIFY(dynamic_cast<THART_QorZR560MeasBlock *>(z.dev.MeasBlock()));
        QVERIFY(z.dev.AdditionalTransmitterStatusAndError());
        // The ZR560 table holds at most 20 points, with inputs in mm and outputs in m3.
        QCOMPARE(z.dev.VMT_Table().TableMaxSize(), 20);
        QCOMPARE(z.dev.VMT_Table().InputDimStr(), QStringLiteral("mm"));
        QCOMPARE(z.dev.VMT_Table().OutputDimStr(), QStringLiteral("m3"));
        THART_QorZR560 bare;
        // A device built on its own starts with factory code 69, type 236 and no parameter list.
        QCOMPARE(bare.DeviceIdentData().FactoryID(), uint16_t(69));
        QCOMPARE(bare.DeviceIdentData().TypeID(), uint16_t(236));
        QVERIFY(!bare.ParameterData());

        // Init: table, histories, windows and units back; the list's values confirmed.
        QVERIFY(z.dev.VMT_Table().SetTableSize(4));
        QVERIFY(z.dev.RdStatusHistory());
        // The same 24-byte history of 0x45 bytes answers both command 180 and command 182 below.
        QByteArray history(24, char(0x45));
        QCOMPARE(z.dev.Process(z.Answer(180, history)), cerr_OK);
        QVERIFY(z.dev.OscilloscopeFNC(1, 0, 0));
        // The 23-byte answer to command 176 fills the first oscilloscope window, which Init must
        // clear again.
        QCOMPARE(z.dev.Process(z.Answer(176, QByteArray(23, char(9)))), cerr_OK);
        z.dev.SetUnitsCode_Hossz(45);
        z.P().SetPValue(5, 1234);
        z.P().GetItemByPID(5)->SetCheckedForDownloadUpload(true);
        z.P().GetItemByPID(5)->SetChecked(true);
        QVERIFY(z.P().GetItemByPID(5)->ValueChanged());
        z.dev.Init();
        QCOMPARE(z.dev.VMT_Table().TableSize(), 0);
        QCOMPARE(z.dev.StatusHistory().Data[0], uint8_t(0));
        QCOMPARE(z.dev.Osc1WindowData().WindowNum, uint8_t(0));
        QCOMPARE(z.dev.Osc1WindowData().WItems[100], uint8_t(0));
        // Init puts the length unit code back to 49 and the volume unit code to 43, whatever was
        // set before.
        QCOMPARE(z.dev.UnitsCode_Hossz(), uint8_t(49));
        QCOMPARE(z.dev.UnitsCode_Terfogat(), uint8_t(43));
        QVERIFY(!z.P().GetItemByPID(5)->ValueChanged());
        QVERIFY(!z.P().GetItemByPID(5)->Checked());

        // Init forgets the long address too.
        QVERIFY(!z.dev.RdStatusHistory());
        // Giving the device its long address back lets the history reads that follow be built.
        z.dev.SetDeviceIDData({true, 0, 0x123456, 151, 236, 5});

        // The histories raise their own events after the change.
        QStringList heard;
        z.dev.OnChange = [&heard](THART_Generic *, uint8_t cmd) { heard << QString::number(cmd); };
        z.dev.OnStatusHistroyChanged = [&heard](THART_QorZR560 *) { heard << QStringLiteral("status"); };
        z.dev.OnMeasureStatusHistoryChanged = [&heard](THART_QorZR560 *) { heard << QStringLiteral("measure"); };
        QVERIFY(z.dev.RdStatusHistory());
        QCOMPARE(z.dev.Process(z.Answer(180, history)), cerr_OK);
        QVERIFY(z.dev.RdMeasureStatusHistory());
        QCOMPARE(z.dev.Process(z.Answer(182, history)), cerr_OK);
        // For each answer, the generic change event carrying the command number comes before the
        // history's own event.
        QCOMPARE(heard, (QStringList{"180", "status", "182", "measure"}));

        // No remote mode of its own: the network's maker questions get plain answers.
        const IQorDeviceNetworkSupport &qor = z.dev;
        QVERIFY(!qor.ManualMenuActive());
        QVERIFY(!qor.RemoteModeEntered());
        QCOMPARE(qor.SelectedParameterCount(), 0);
        // Building a remote-mode cancel request fails, since the device has no remote mode.
        QVERIFY(!z.dev.BuildRemoteModeCancel());
    }

    void statusHistoryDecoding()
    {
        // 0x45 & 63 is 0x05, which has two bits set and gives two flags. The same holds for each
        // pattern below: 0x29 and 0x13 set three bits each and 0x0A sets two, matching the true
        // flags asserted.
        const TVoltageErStatus v = THART_QorZR560::GetVoltageStatusHistory(0x45 & 63);
        QVERIFY(v.Plusz3Volts && v.VCO1 && !v.Minusz3Volts && !v.VCO2);
        const THadwareErStatus h = THART_QorZR560::GetHardwareStatusHistory(0x29);
        QVERIFY(h.EEPROM && h.Digitising && h.ElecOffset && !h.RAM && !h.ROM && !h.Gain);
        const TChecksumErStatus c = THART_QorZR560::GetChecksumStatusHistory(0x0A);
        QVERIFY(!c.ChecksumUserBk0 && c.ChecksumFactoryBk0 && !c.ChecksumUserBk1 && c.ChecksumFactoryBk1);
        const TPulsesErStatus p = THART_QorZR560::GetPulsesStatusHistory(0x13);
        QVERIFY(p.Delayoutoflimits && p.Refnotfound && !p.Flangenotfound && !p.ReprogFPGA && p.FPGAparity);
    }

    void measurementBatch()
    {
        THART_QorZR560 zr;
        // Each run sets the long address and prepares the batch again. It then calls every step's
        // query and records the command that step built.
        auto commands = [&zr] {
            QList<int> cmds;
            zr.SetDeviceIDData({true, 0, 0x123456, 151, 236, 5});
            zr.PrepareMeasBatch();
            for (const TBatchListItem &step : zr.BatchList()) {
                step.QueryFnc();
                cmds << zr.CmdTransmitted();
            }
            return cmds;
        };
        QCOMPARE(commands(), (QList<int>{48, 2, 3}));
        zr.SetDeviceCalUzemMod(true);
        // With SetDeviceCalUzemMod(true), command 2 drops out of the batch.
        QCOMPARE(commands(), (QList<int>{48, 3}));
    }
};

QTEST_GUILESS_MAIN(TestZr560Service)
#include "tst_zr560_service.moc"
