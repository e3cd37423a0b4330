// SPDX-License-Identifier: GPL-3.0-or-later
// What a calibration sends, against the simulated ZR560 in-process: the computed mechanics
// speed and offset (with the electronic values and the damping) reach the device and read
// back changed, and the identity values (P72 to P77, command 161) are never sent with them.
#include "calibration/cal_table.h"
#include "calibration/zr560_dist_cal.h"
#include "devices/echo_curve_target.h"
#include "devices/hart_qor_zr560.h"
#include "devices/zr560_meas_block.h"
#include "devices/zr560_rules.h"
#include "hart/response_codes.h"
#include "network/batch_walker.h"
#include "params/builtin_param_lists.h"
#include "params/param_holder.h"
#include "params/param_items.h"
#include "sim/sim_bus.h"
#include "sim/sim_transmitter.h"
#include "sim/sim_zr560.h"

#include <QTest>

using namespace orvex;
namespace dc = orvex::ZR560DistCal;

namespace {

// Wires one simulated ZR560 on a bus to the real driver and its built-in parameter list. The
// transmitter's clock reads the test's now, and heard records the command number of every request
// the bus receives, so tests can check what was sent.
struct Loop {
    hartsim::SimBus bus;
    hartsim::SimDevice *sim = nullptr;
    std::shared_ptr<hartsim::SimTransmitter> t;
    std::shared_ptr<hartsim::SimZr560> z;
    qint64 now = 1000;
    TParameterHolder list;
    THART_QorZR560 dev;
    QList<int> heard;

    Loop()
    {
        // The device must be on the bus before the transmitter is attached and the ZR560 model is
        // taken from it.
        sim = &bus.AddDevice(hartsim::SimDevice::Zr560(0, 0x123456));
        t = hartsim::SimTransmitter::Attach(*sim);
        t->Clock = [this] { return now; };
        z = hartsim::SimZr560::Of(*sim);
        bus.OnRequest = [this](const hartsim::SimRequest &r, const QByteArray &, const hartsim::SimDevice *) {
            heard.append(r.command);
        };
        if (!LoadBuiltInParameterList(list.Parameters(), QString::fromLatin1(kZR560ParameterListName)))
            qFatal("The built-in ZR560 list does not load");
        dev.SetParameterData(&list);
        TDevice ident{};
        ident.DevFactID = 151;
        ident.DevTypeID = 236;
        // The driver's identity carries the same device ID as the simulated device.
        ident.DevID = 0x123456;
        ident.DevHARTType = 5;
        dev.SetDeviceIDData(ident);
        dev.SetOscilloscopeFncCORVANEPCField(std::make_unique<TEchoCurveTarget>());
    }
    TParameterItems &P() { return list.Parameters(); }

    // Runs the driver's batch once. Each query step builds a request, the frame is fed to the bus,
    // and all bytes transmitted back are collected. The clock then moves 100 on and Process
    // handles the reply. An empty reply, a failed query or an error stops with false, and success
    // needs the walker to reach its end.
    bool Run()
    {
        const std::vector<TBatchListItem> steps = dev.BatchList();
        TBatchWalker walk(steps, TBatchWalker::bwm_Once);
        TBatchWalker::TWalkStop stop = walk.Start();
        while (stop == TBatchWalker::bws_Query) {
            if (!walk.Current().QueryFnc())
                return false;
            QByteArray out;
            bus.OnTransmit = [&](const hartsim::SimTransmission &tx) { out += tx.All(); };
            bus.Feed(dev.GetOutgoingFrame());
            // Clearing the handler stops the bus from calling a lambda that refers to the local
            // out after it goes away.
            bus.OnTransmit = nullptr;
            now += 100;
            if (out.isEmpty() || dev.Process(out) != cerr_OK)
                return false;
            stop = walk.Advance();
        }
        return stop == TBatchWalker::bws_End;
    }

    // Marks the calibration parameters as checked for transfer before building the read batch, so
    // only they are read.
    bool ReadCalibration()
    {
        dc::MarkCalibrationRead(P());
        dev.PrepareParamReadBatch();
        return Run();
    }
};

} // namespace

class TestCalWrite : public QObject {
    Q_OBJECT

private slots:
    void calibrationWritesItsValuesAndNeverTheIdentity();
    void measureSettingsWriteOutputModeAndDamping();
    void simulatedTargetFollowsTheCalibration();
};

void TestCalWrite::calibrationWritesItsValuesAndNeverTheIdentity()
{
    Loop l;
    // The first read fills the list with the device's current values, which the calculation takes
    // as its inputs.
    QVERIFY(l.ReadCalibration());
    // Identity values the list holds (as after reading all settings): still not sent.
    l.P().SetPValue(zp_SerialNumber, 16777215);
    l.P().SetPValue(zp_NomenclatureNumber, 12);
    float speed = 0, offset = 0;
    QVERIFY(l.P().GetPValue(zp_MechCalSpeed, speed));
    QVERIFY(l.P().GetPValue(zp_OffsetOfMeasure, offset));

    TCalTableHolder_V3 pts;
    TZR560DistCalFields f;
    // The measured maximum 5005 against the target 5000 gives a speed error, so the calculated
    // values differ from the device's.
    f.MeasMin = 1000, f.TargetMin = 1000, f.MeasMax = 5005, f.TargetMax = 5000;
    dc::BuildPointList(f, pts);
    const TDistCalCalcResult r = dc::Calculate(pts, dc::InputsFrom(l.P()));
    QVERIFY(r.Ok());
    dc::StoreResult(l.P(), r);

    l.heard.clear();
    l.dev.ClearBatchList();
    l.dev.SetServicePasswordToDefault();
    dc::MarkCalibrationWrite(l.P());
    for (int n = zp_SerialNumber; n <= zp_VersionNumber; ++n)
        QVERIFY2(!l.P().GetPDwlUplCheckedState(n), qPrintable(QString::number(n)));
    QVERIFY(l.dev.AddBatchTo_ParamWriteBatch(false));
    QVERIFY(l.Run());
    QVERIFY(!l.heard.isEmpty());
    QVERIFY(l.heard.contains(165));
    QVERIFY(!l.heard.contains(161));

    // Read back from the device: the new values, not the ones the list was given.
    l.P().SetPValue(zp_MechCalSpeed, 7);
    l.P().SetPValue(zp_OffsetOfMeasure, 7);
    QVERIFY(l.ReadCalibration());
    float v = 0;
    QVERIFY(l.P().GetPValue(zp_MechCalSpeed, v));
    QCOMPARE(v, r.MechSpeed);
    QVERIFY(l.P().GetPValue(zp_OffsetOfMeasure, v));
    QCOMPARE(v, r.OffsetMM);
    // At least one value must have changed, or the read-back comparison would prove nothing.
    QVERIFY(v != offset || speed != r.MechSpeed);
}

void TestCalWrite::measureSettingsWriteOutputModeAndDamping()
{
    Loop l;
    l.dev.ClearBatchList();
    l.dev.SetServicePasswordToDefault();
    dc::MarkMeasureSettings(l.P());
    QVERIFY(l.dev.AddBatchTo_ParamWriteBatch(false));
    QVERIFY(l.Run());
    QVERIFY(!l.heard.contains(161));
    QVERIFY(!l.heard.contains(165));
    // Read back: distance mode and 5 s.
    l.P().SetPValue(zp_OutputMode, 0);
    l.P().SetPValue(zp_Damping, 0);
    l.P().ClearAll_DownloadUploadCheckedState();
    l.P().SetPDwlUplCheckedState(zp_OutputMode, true);
    l.P().SetPDwlUplCheckedState(zp_Damping, true);
    l.dev.PrepareParamReadBatch();
    QVERIFY(l.Run());
    QVERIFY(dc::MeasurePreconditionOk(l.P()));
    float v = 0;
    QVERIFY(l.P().GetPValue(zp_Damping, v));
    QCOMPARE(v, 5.0f);
}

// The simulated ZR560 reads a target through its calibration: (target + true offset) x true
// speed / P48 - P45, with the noise within its bounds; a written calibration changes the
// reading at once.
void TestCalWrite::simulatedTargetFollowsTheCalibration()
{
    Loop l;
    l.z->SetTarget(2000);
    l.z->SetNoise(3);
    auto distance = [&l] {
        l.dev.PrepareMeasBatch();
        if (!l.Run())
            return -1.0;
        return double(l.dev.MeasBlock()->SV()) * 1000.0; // the device reports metres
    };
    for (int i = 0; i < 20; ++i) {
        const double d = distance();
        QVERIFY2(d >= 1996.99 && d <= 2003.01, qPrintable(QString::number(d)));
    }
    l.z->SetNoise(0);
    // With no noise the reading equals the target.
    QVERIFY(qAbs(distance() - 2000) < 0.01);

    QVERIFY(l.ReadCalibration());
    l.P().SetPValue(zp_MechCalSpeed, 2);
    l.dev.ClearBatchList();
    l.dev.SetServicePasswordToDefault();
    dc::MarkCalibrationWrite(l.P());
    QVERIFY(l.dev.AddBatchTo_ParamWriteBatch(false));
    QVERIFY(l.Run());
    QCOMPARE(l.z->MechCalSpeed(), 2.0f);
    // After the speed 2 is written, the expected reading follows the formula above with speed 2:
    // (2000 + 263) / 2 - 263 = 868.5.
    QVERIFY(qAbs(distance() - ((2000 + 263) / 2.0 - 263)) < 0.01);
    l.z->SetTarget(-1); // the tank moves again
    // A reading more than 1 away from 868.5 shows the new target is measured at once.
    QVERIFY(qAbs(distance() - 868.5) > 1);
}

QTEST_GUILESS_MAIN(TestCalWrite)
#include "tst_cal_write.moc"
