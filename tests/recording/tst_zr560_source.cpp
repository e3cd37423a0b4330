// SPDX-License-Identifier: GPL-3.0-or-later
// A ZR560 device object as the sample source: what it holds goes into the file and comes
// back from it (measured values, status bytes, echo curve, settings, table, identity), and
// a settings change brings a new configuration block.
#include "record_rig.h"

#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "devices/echo_curve_target.h"
#include "devices/hart_qor_zr560.h"
#include "hart/hart_types.h"
#include "params/builtin_param_lists.h"
#include "recording/record_file_reader.h"
#include "recording/record_file_writer.h"
#include "recording/zr560_sample_source.h"

#include <QTemporaryDir>
#include <QTest>

using namespace orvex;

// Builds a ZR560 device object with a loaded parameter list, identity, measured values, status
// bytes, a two-block echo curve, a two-row table and one parameter value, then writes three
// samples from it to a temporary record file. The first sample carries a configuration block, the
// second (nothing changed) does not, and the third follows a change of parameter 5 and carries a
// new one. The file is then loaded back and each stored part is compared with what was put in.
class TestZr560Source : public QObject {
    Q_OBJECT
private slots:
    void deviceStateRoundTrip();
};

// The file lives in a QTemporaryDir, so it is removed when dir leaves scope at the end of the
// test.
void TestZr560Source::deviceStateRoundTrip()
{
    TParameterHolder list;
    // dev gets a pointer to list, so list must outlive dev, and a value changed in list later is
    // what the third sample picks up.
    QVERIFY(LoadBuiltInParameterList(list.Parameters(), QString::fromLatin1(kZR560ParameterListName)));
    THART_QorZR560 dev;
    dev.SetParameterData(&list);
    TDevice d;
    // These identity values come back through the header after loading: FactoryID 151 and TypeID
    // 236 are checked there.
    d.DevFactID = 151;
    d.DevTypeID = 236;
    d.DevID = 0x123456;
    d.DevHARTType = 5;
    dev.SetDeviceIDData(d);
    dev.DeviceIdentData().SetTag(QStringLiteral("LT-101"));
    dev.DeviceIdentData().SetShortAddress(4);
    dev.MeasBlock()->SetPV(3.25f);
    dev.MeasBlock()->SetCurrent(12.5f);
    // Only the seventh byte is set; after loading, ByteOrZero(6) must read it back as 1.
    const quint8 status[7] = {0, 0, 0, 0, 0, 0, 1};
    dev.AdditionalTransmitterStatusAndError()->SetReceivedBytes(status, 7);
    // dynamic_cast gives null when the oscilloscope field is not an echo curve target, and QVERIFY
    // stops the test before echo is used.
    auto *echo = dynamic_cast<TEchoCurveTarget *>(dev.GetOscilloscopeFncCORVANEPCField());
    QVERIFY(echo);
    // The transfer runs begin, header answer, block answers, finish; blocks 1 and 2 get 22 bytes
    // each, so the loaded sample must count 2 oscilloscope blocks.
    echo->Holder().BeginTransfer(3);
    QVERIFY(echo->Holder().TakeHeaderAnswer(QByteArray::fromHex("000241200000400000003f00000002"), 45, QStringLiteral("m"), 1000.0f));
    QVERIFY(echo->Holder().TakeBlockAnswer(1, QByteArray(22, char(9))));
    QVERIFY(echo->Holder().TakeBlockAnswer(2, QByteArray(22, char(7))));
    echo->Holder().FinishTransfer(TPulsesInfo{}, TOtherParamInfo{});
    // Two rows, so the first configuration block must report a table size of 2.
    dev.VMT_Table().AddNewItem(1.0f, 100.0f);
    dev.VMT_Table().AddNewItem(2.0f, 250.0f);
    // Set before the first sample, so the first configuration block must hold 12000.5 for
    // parameter 5.
    list.Parameters().SetPValue(5, 12000.5f);

    TRecordSampleSource src = Zr560SampleSource(dev);
    QVERIFY(src.ParametersChanged.isValid());
    // Pointer equality: the source refers to the device's own echo curve holder.
    QCOMPARE(src.EchoCurve, &echo->Holder());

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("zr.dat"));
    TRecordFileWriter w;
    w.SetSyncEachWrite(false);
    QVERIFY(w.Open(file, true));
    const QDateTime t0(QDate(2026, 1, 2), QTime(3, 4, 5));
    TRecordHeader header = recrig::TestHeader(t0);
    // The loaded Tag, ShortAddress and FactoryName come from this header part, filled from dev.
    header.Device = RecordDeviceData(dev);
    QVERIFY(w.WriteHeader(header));
    // The first sample brings the first configuration block, which ConfigBlocksNumber counts
    // below.
    QVERIFY(w.AddSample(t0, src, true));
    // Nothing changed: no second configuration block.
    QVERIFY(w.AddSample(t0.addSecs(60), Zr560SampleSource(dev), true));
    QCOMPARE(w.ConfigBlocksNumber(), 1);
    // A changed setting brings one.
    QTest::qWait(5); // the change time must be later than the one recorded
    // The new value differs from 12000.5, so the writer adds a second configuration block holding
    // 9000.
    list.Parameters().SetPValue(5, 9000.0f);
    QVERIFY(w.AddSample(t0.addSecs(120), Zr560SampleSource(dev), true));
    QCOMPARE(w.ConfigBlocksNumber(), 2);
    QVERIFY(w.Finish());

    TRecordHeader h;
    TRecordingRecordItems items;
    const TRecordLoadStatus st = TRecordFileReader::Load(file, h, items);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    // Three samples were added, so three items: 0 and 2 carry configuration, 1 does not.
    QCOMPARE(items.Count(), 3);
    QCOMPARE(h.Device.FactoryID, quint16(151));
    QCOMPARE(h.Device.TypeID, quint16(236));
    QCOMPARE(h.Device.Tag, QStringLiteral("LT-101"));
    QCOMPARE(h.Device.ShortAddress, quint8(4));
    // The test never sets a factory name, so a non-empty one must come from RecordDeviceData.
    QVERIFY(!h.Device.FactoryName.isEmpty());
    const TRecordingOneDataItem &data = items.Items(0)->Data();
    QCOMPARE(data.MeasValues().PV(), 3.25f);
    QCOMPARE(data.MeasValues().Current(), 12.5f);
    QCOMPARE(data.MarkersValues().ByteOrZero(6), quint8(1));
    QCOMPARE(data.OscilloDatas().BlocksNumber(), 2);
    QVERIFY(items.Items(0)->ConfigDataIsPresent());
    QVERIFY(!items.Items(1)->ConfigDataIsPresent());
    QVERIFY(items.Items(2)->ConfigDataIsPresent());
    // GetPValue returns false when the value is missing; p5 is reused for both blocks.
    float p5 = 0;
    QVERIFY(items.Items(0)->ConfigData()->Parameters().Parameters().GetPValue(5, p5));
    QCOMPARE(p5, 12000.5f);
    QVERIFY(items.Items(2)->ConfigData()->Parameters().Parameters().GetPValue(5, p5));
    QCOMPARE(p5, 9000.0f);
    QCOMPARE(items.Items(0)->ConfigData()->VMTItems().TableSize(), 2);
}

// The moc include supplies the Q_OBJECT code for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestZr560Source)
#include "tst_zr560_source.moc"
