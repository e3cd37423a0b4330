// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter files of the maker's generic transmitters: what the device answered is
// saved in each of the four formats and loaded back into another such transmitter, where
// only the values it does not hold already go to its next parameter write; what the device
// never answered is not saved; a file that does not fit is matched, not applied.
#include "base/local_settings.h"
#include "devicedata/identity.h"
#include "devices/hart_qor_generic.h"
#include "devices/qor_generic_param_files.h"
#include "devices/qor_generic_slot.h"
#include "params/param_holder.h"
#include "params/param_item.h"
#include "params/param_items.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace orvex;

namespace {

QByteArray f32(float v)
{
    uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    const char b[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    return QByteArray(b, 4);
}

constexpr uint8_t kMillimetre = 0x31;

// A slot of such a transmitter (type 0x20) whose device object has answered some
// parameters (command 131).
struct Transmitter {
    TDev_HartQorGeneric slot{nullptr, 0, 1};
    THART_QorGeneric &dev = *slot.QorDevice();
    explicit Transmitter(uint16_t type = 0x20)
    {
        TDevice d;
        d.DevFactID = 151;
        d.DevTypeID = type;
        d.DevID = 0x123456;
        d.DevHARTType = 5;
        dev.SetDeviceIDData(d);
    }
    bool Answer(int n, float value, uint8_t unit = kMillimetre)
    {
        if (!dev.RdParam(uint8_t(n)))
            return false;
        QByteArray data = QByteArray(4, 0);
        data.append(char(n)).append(char(0)).append(char(unit)).append(f32(value));
        QByteArray frame = QByteArray::fromHex("8697");
        frame.append(char(dev.GetDeviceIDData().DevTypeID)).append(QByteArray::fromHex("123456"));
        frame.append(char(131)).append(char(data.size() + 2)).append(char(0)).append(char(0)).append(data);
        char x = 0;
        for (char c : frame)
            x ^= c;
        frame.append(x);
        return dev.Process(QByteArray(5, char(0xFF)) + frame) == cerr_OK;
    }
};

} // namespace

class TestQorGenericParamFiles : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void nothingAnsweredSavesNothing();
    void fileOfAnotherKindIsMatchedNotApplied();
    void anotherDevicesFileIsRefusedWhenTheUserSaysSo();
};

void TestQorGenericParamFiles::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<float>("p05");
    QTest::newRow("parameter file") << "set.par" << "." << 0.1f;
    QTest::newRow("plain XML, decimal comma") << "set.xml" << "," << 0.1f;
    // The table and text files carry two decimals.
    QTest::newRow("table, decimal comma") << "set.csv" << "," << 2.25f;
    QTest::newRow("text") << "set.txt" << "." << 2.25f;
}

void TestQorGenericParamFiles::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(QString, decimal);
    QFETCH(float, p05);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    TMyLocalSettingsInfo ls;
    ls.SetLocalSettingsMode(LSMode_Manual);
    QVERIFY(ls.SetNumberSeparators(decimal.at(0), QLatin1Char(';')));

    Transmitter a;
    QVERIFY(a.Answer(5, p05));
    QVERIFY(a.Answer(6, 10000));
    QVERIFY(a.Answer(7, 2, 0));
    QVERIFY(a.Answer(42, -3.5f, 0));
    QVERIFY(a.Answer(70, 1234, 0)); // read-only: the device's own, never carried to another
    QVERIFY(a.slot.DeviceParameterHolder().Parameters().GetItemByPID(70)->ReadOnlyParameter());
    {
        TQorGenericParameterFiles files(a.dev, a.slot.DeviceParameterHolder());
        files.Loader().SetLocalSettings(&ls);
        QCOMPARE(files.SaveToFile(file), 4);
        QCOMPARE(files.Loader().LastErrorCodeATSave(), 0);
        files.Loader().SetLocalSettings(nullptr);
    }
    // The list shows what the device answered, with its units.
    const TParameterItem *p06 = a.slot.DeviceParameterHolder().Parameters().GetItemByPID(6);
    QCOMPARE(p06->Value(), 10000.0f);
    QCOMPARE(p06->ValueUnitDim(), QStringLiteral("mm"));

    // Another transmitter holds P06 and P42 already, P05 and P07 differently, and never
    // answered P08.
    Transmitter b;
    QVERIFY(b.Answer(5, 0));
    QVERIFY(b.Answer(6, 10000));
    QVERIFY(b.Answer(7, 5, 0));
    QVERIFY(b.Answer(42, -3.5f, 0));
    TQorGenericParameterFiles files(b.dev, b.slot.DeviceParameterHolder());
    files.Loader().SetLocalSettings(&ls);
    QCOMPARE(files.LoadFromFile(file), 4);
    QCOMPARE(files.Loader().LastErrorCodeATLoad(), 0);
    files.Loader().SetLocalSettings(nullptr);
    QCOMPARE(files.ListToDevice(), (QList<int>{5, 7}));
    QCOMPARE(b.dev.GetParamCheckedNum(), 2);
    QCOMPARE(b.dev.GetParam(5).Value, p05);
    QCOMPARE(b.dev.GetParam(7).Value, 2.0f);
    QVERIFY(!b.dev.GetParam(6).Checked);
    // What is to be sent is no longer what the device answered.
    QVERIFY(!b.dev.GetParam(5).Valid);
    QVERIFY(b.dev.GetParam(6).Valid);
}

void TestQorGenericParamFiles::nothingAnsweredSavesNothing()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.par"));
    {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("kept");
    }
    Transmitter t;
    TQorGenericParameterFiles files(t.dev, t.slot.DeviceParameterHolder());
    QCOMPARE(files.SaveToFile(file), 0);
    QCOMPARE(files.Loader().LastErrorCodeATSave(), int(slc_NothingSelected));
    QFile old(file);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("kept"));
}

// A table file naming P150 (no such parameter) beside P05: matching fails, nothing reaches
// the list or the device until the user applies what passed.
void TestQorGenericParamFiles::fileOfAnotherKindIsMatchedNotApplied()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("odd.csv"));
    TMyLocalSettingsInfo ls;
    ls.SetLocalSettingsMode(LSMode_Manual);
    QVERIFY(ls.SetNumberSeparators(QLatin1Char('.'), QLatin1Char(';')));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Parameter Identification Number;Parameter Type;Parameter Value\r\nP05;0;7.50\r\nP150;0;1.00\r\n");
    }
    Transmitter t;
    QVERIFY(t.Answer(5, 1));
    TQorGenericParameterFiles files(t.dev, t.slot.DeviceParameterHolder());
    files.Loader().SetLocalSettings(&ls);
    bool matched = true;
    QCOMPARE(files.ReadAndMatch(file, &matched), 2);
    QVERIFY(!matched);
    TParameterItems &loaded = files.Loader().TemporaryParameterHolder()->Parameters();
    QCOMPARE(loaded.GetItemByPID(150)->StatusIndex(), int(pstNotFound));
    QCOMPARE(loaded.GetItemByPID(5)->StatusIndex(), int(pstOk));
    QVERIFY(files.ListToDevice().isEmpty());
    QCOMPARE(t.dev.GetParam(5).Value, 1.0f);
    // Applying what passed (P150 unticked) gives P05 alone to the device object.
    loaded.GetItemByPID(150)->SetChecked(false);
    QCOMPARE(files.ApplyMatched(), 1);
    files.Loader().SetLocalSettings(nullptr);
    QCOMPARE(files.ListToDevice(), (QList<int>{5}));
    QCOMPARE(t.dev.GetParam(5).Value, 7.5f);
}

void TestQorGenericParamFiles::anotherDevicesFileIsRefusedWhenTheUserSaysSo()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("other.par"));
    Transmitter a(0x21);
    QVERIFY(a.Answer(5, 3));
    {
        TQorGenericParameterFiles files(a.dev, a.slot.DeviceParameterHolder());
        QCOMPARE(files.SaveToFile(file), 1);
    }
    Transmitter b;
    QVERIFY(b.Answer(5, 1));
    TQorGenericParameterFiles files(b.dev, b.slot.DeviceParameterHolder());
    int asked = 0;
    files.Loader().OnLoadedDeviceInfoMismatch = [&](TSaveAndLoader *, TDeviceIdentData *, TDeviceIdentData *loaded,
                                                    bool &go) {
        ++asked;
        QCOMPARE(loaded->TypeID(), uint16_t(0x21));
        go = false;
    };
    QCOMPARE(files.LoadFromFile(file), 0);
    QCOMPARE(asked, 1);
    QCOMPARE(files.Loader().LastErrorCodeATLoad(), int(slc_DeviceMismatch));
    QVERIFY(files.ListToDevice().isEmpty());
    QCOMPARE(b.dev.GetParam(5).Value, 1.0f);
}

QTEST_GUILESS_MAIN(TestQorGenericParamFiles)
#include "tst_qor_generic_param_files.moc"
