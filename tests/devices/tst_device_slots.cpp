// SPDX-License-Identifier: GPL-3.0-or-later
// The device slots: which detected devices get which slot and device object, the ZR560's
// measurement batch, and how a slot reaches its windows through the window host.
#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "devices/device_slots.h"
#include "devices/device_window_host.h"
#include "devices/echo_curve_target.h"
#include "devices/hart_qor_zr560.h"
#include "devices/qor_generic_slot.h"
#include "hart/hart_generic.h"
#include "params/param_holder.h"

#include <QtTest>

using namespace orvex;

namespace {

// The command number of a built request (short or long frame after the preambles).
int commandOf(const QByteArray &frame)
{
    int i = 0;
    while (i < frame.size() && uint8_t(frame[i]) == 0xFF)
        ++i;
    if (i >= frame.size())
        return -1;
    const bool longFrame = uint8_t(frame[i]) & 0x80;
    const int at = i + 1 + (longFrame ? 5 : 1);
    return at < frame.size() ? uint8_t(frame[at]) : -1;
}

TDevice identity(uint16_t maker, uint16_t type)
{
    TDevice d{};
    d.DevFactID = maker;
    d.DevTypeID = type;
    return d;
}

QList<int> measurementCommands(THART_Generic &dev)
{
    TDevice id = identity(151, 236);
    id.DevID = 0x00A1B2; // requests go to the long address
    id.DevHARTType = 5;
    dev.SetDeviceIDData(id);
    dev.PrepareMeasBatch();
    QList<int> commands;
    for (const TBatchListItem &step : dev.BatchList()) {
        if (!step.QueryFnc || !step.QueryFnc())
            return {};
        commands.append(commandOf(dev.GetOutgoingFrame()));
    }
    return commands;
}

struct Calls {
    QStringList log;
    bool deviceAliveAtWindowsEnd = false;
};

class FakeWindows : public TDeviceWindows {
public:
    FakeWindows(TDev_HartGeneric &slot, Calls &calls) : FSlot(slot), FCalls(calls) {}
    ~FakeWindows() override
    {
        FCalls.deviceAliveAtWindowsEnd = FSlot.GetDevice() != nullptr;
        FCalls.log.append(QStringLiteral("gone"));
    }
    void ShowMeasWindow() override { FCalls.log.append(QStringLiteral("show meas")); }
    void HideMeasWindow() override { FCalls.log.append(QStringLiteral("hide meas")); }
    void RefreshMeasWindowFields() override { FCalls.log.append(QStringLiteral("refresh")); }
    void PollingPassDone(bool all) override { FCalls.log.append(QStringLiteral("pass %1").arg(all)); }
    void ShowTrendWindow() override { FCalls.log.append(QStringLiteral("show trend")); }
    void UpdateProgWindowFields(uint8_t command) override { FCalls.log.append(QStringLiteral("prog %1").arg(command)); }
    void UpdateStatusWindowFields() override { FCalls.log.append(QStringLiteral("status")); }
    void UpdateTrendWindowFields() override { FCalls.log.append(QStringLiteral("trend")); }

private:
    TDev_HartGeneric &FSlot;
    Calls &FCalls;
};

class FakeHost : public IDeviceWindowHost {
public:
    explicit FakeHost(Calls &calls) : FCalls(calls) { SetDeviceWindowHost(this); }
    ~FakeHost() override { SetDeviceWindowHost(nullptr); }
    std::unique_ptr<TDeviceWindows> CreateDeviceWindows(TDev_HartGeneric &slot) override
    {
        ++made;
        FCalls.log.append(slot.GetClassName());
        return std::make_unique<FakeWindows>(slot, FCalls);
    }
    int made = 0;

private:
    Calls &FCalls;
};

} // namespace

class TestDeviceSlots : public QObject {
    Q_OBJECT
private slots:
    void factoryChoosesTheSlot_data()
    {
        QTest::addColumn<bool>("makerGeneric"); // the switch for the maker's other transmitters
        QTest::addColumn<int>("maker");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("kind"); // the slot's class name, empty for none
        // The rule by default: the ZR560 alone.
        QTest::newRow("off: ZR560") << false << 151 << 236 << "QorZR560_Device";
        QTest::newRow("off: ZR560 under the alias maker code") << false << 69 << 236 << "QorZR560_Device";
        QTest::newRow("off: our maker, another type") << false << 151 << 235 << "";
        QTest::newRow("off: our maker, type 0") << false << 151 << 0 << "";
        QTest::newRow("off: alias maker code, another type") << false << 69 << 32 << "";
        QTest::newRow("off: another maker's type 236") << false << 38 << 236 << "";
        // Switched on: the maker's other transmitters get their own slot.
        QTest::newRow("on: ZR560") << true << 151 << 236 << "QorZR560_Device";
        QTest::newRow("on: ZR560 under the alias maker code") << true << 69 << 236 << "QorZR560_Device";
        QTest::newRow("on: our maker, another type") << true << 151 << 235 << "QorGeneric_Device";
        QTest::newRow("on: our maker, type 0") << true << 151 << 0 << "QorGeneric_Device";
        // The alias code names the ZR560 only: its other types are not the maker's.
        QTest::newRow("on: alias maker code, another type") << true << 69 << 32 << "";
        QTest::newRow("on: another maker's type 236") << true << 38 << 236 << "";
    }
    void factoryChoosesTheSlot()
    {
        QFETCH(bool, makerGeneric);
        QFETCH(int, maker);
        QFETCH(int, type);
        QFETCH(QString, kind);
        TOrvexDeviceSlotFactory factory(makerGeneric);
        std::unique_ptr<TNetworkDeviceSlot> slot =
            factory.CreateDeviceSlot(nullptr, identity(uint16_t(maker), uint16_t(type)), 2, 7);
        QCOMPARE(bool(slot), !kind.isEmpty());
        if (!slot)
            return;
        auto *generic = dynamic_cast<TDev_HartGeneric *>(slot.get());
        QVERIFY(generic);
        QCOMPARE(generic->GetClassName(), kind);
        QCOMPARE(int(slot->DevIndex()), 2);
        QCOMPARE(slot->NodeID(), 7);
        if (auto *qor = dynamic_cast<TDev_HartQorGeneric *>(slot.get())) {
            // The maker's generic transmitter: its own device object, its built-in list of
            // P00 to P99 and its rules on the network.
            QVERIFY(!qor->IsQorZR560());
            QVERIFY(qor->QorDevice());
            QCOMPARE(qor->GetParameterListName(), QStringLiteral("DevQorGeneric_ParameterList"));
            QVERIFY2(qor->ParameterListError().isEmpty(), qPrintable(qor->ParameterListError()));
            QCOMPARE(qor->DeviceParameterHolder().Parameters().Count(), 100);
            QCOMPARE(&qor->NetworkPolicy(), static_cast<const IDeviceSlotPolicy *>(&TQorGenericSlotPolicy::Instance()));
            return;
        }
        auto *zr = dynamic_cast<TDev_HartQorZR560 *>(slot.get());
        QVERIFY(zr);
        QVERIFY(zr->IsQorZR560());
        auto *device = dynamic_cast<THART_QorZR560 *>(zr->GetDevice());
        QVERIFY(device);
        // The slot owns the built-in ZR560 list and hands it to the device object, which
        // also has its echo-curve holder.
        QCOMPARE(zr->GetParameterListName(), QStringLiteral("DevQorZR560_ParameterList"));
        QVERIFY2(zr->ParameterListError().isEmpty(), qPrintable(zr->ParameterListError()));
        QVERIFY(zr->DeviceParameterHolder().Parameters().Count() > 100);
        QCOMPARE(device->ParameterData(), &zr->DeviceParameterHolder());
        QVERIFY(dynamic_cast<TEchoCurveTarget *>(device->GetOscilloscopeFncCORVANEPCField()));
    }

    // The networks' factory: off unless asked; registering again sets the switch of the
    // factory already registered (a network detecting through it keeps a valid factory).
    void registeredFactoryFollowsTheSwitch()
    {
        const TDevice other = identity(151, 235);
        const TDevice zr560 = identity(151, 236);
        RegisterDeviceSlotFactory();
        TDeviceSlotFactory *registered = DefaultDeviceSlotFactory();
        QVERIFY(dynamic_cast<TOrvexDeviceSlotFactory *>(registered));
        QVERIFY(!registered->CreateDeviceSlot(nullptr, other, 0, 1));
        QVERIFY(registered->CreateDeviceSlot(nullptr, zr560, 0, 1));

        RegisterDeviceSlotFactory(true);
        QCOMPARE(DefaultDeviceSlotFactory(), registered);
        std::unique_ptr<TNetworkDeviceSlot> slot = registered->CreateDeviceSlot(nullptr, other, 0, 1);
        QVERIFY(dynamic_cast<TDev_HartQorGeneric *>(slot.get()));
        QVERIFY(dynamic_cast<TDev_HartQorZR560 *>(registered->CreateDeviceSlot(nullptr, zr560, 0, 1).get()));

        RegisterDeviceSlotFactory(false);
        QCOMPARE(DefaultDeviceSlotFactory(), registered);
        QVERIFY(!registered->CreateDeviceSlot(nullptr, other, 0, 1));
    }

    // Everyone who polls a ZR560 (the windows, orvex-cli, the benchmark) gets this batch.
    void zr560MeasuresWithStatusFirst()
    {
        THART_QorZR560 zr;
        QCOMPARE(measurementCommands(zr), (QList<int>{48, 2, 3}));
        QVERIFY(dynamic_cast<TAdditionalTransmitterStatusAndErrorZR560 *>(zr.AdditionalTransmitterStatusAndError()));
        THART_Generic generic;
        QCOMPARE(measurementCommands(generic), (QList<int>{1, 2, 3}));
    }

    void genericSlot()
    {
        TDev_HartGeneric slot(nullptr, 0, 1);
        QCOMPARE(slot.GetClassName(), QStringLiteral("Generic_Device"));
        QVERIFY(slot.GetParameterListName().isEmpty());
        QCOMPARE(slot.DeviceParameterHolder().Parameters().Count(), 0);
        QVERIFY(!slot.IsQorZR560());
        QVERIFY(!dynamic_cast<THART_QorZR560 *>(slot.GetDevice()));
    }

    void withoutHostOnlyFlags()
    {
        TDev_HartQorZR560 slot(nullptr, 0, 1);
        QVERIFY(!slot.Windows());
        slot.ShowMeasWindow();
        QVERIFY(slot.MeasWindowIsOpen());
        slot.RefreshMeasWindowFields();
        slot.HideMeasWindow();
        QVERIFY(!slot.MeasWindowIsOpen());
    }

    void windowsComeFromTheHost()
    {
        Calls calls;
        {
            FakeHost host(calls);
            TDev_HartQorZR560 slot(nullptr, 0, 1);
            // Nothing is made before a window is needed; a refresh of no window makes none.
            slot.RefreshMeasWindowFields();
            slot.HideMeasWindow();
            QCOMPARE(host.made, 0);
            slot.ShowMeasWindow();
            QVERIFY(slot.MeasWindowIsOpen());
            slot.RefreshMeasWindowFields();
            slot.PollingPassDone(true);
            slot.ShowTrendWindow();
            QVERIFY(slot.TrendWindowIsVisible());
            slot.HideMeasWindow();
            QCOMPARE(host.made, 1);
        }
        QCOMPARE(calls.log, (QStringList{"QorZR560_Device", "show meas", "refresh", "pass 1", "show trend",
                                         "hide meas", "gone"}));
        // The windows read the device object to the end: they go before it.
        QVERIFY(calls.deviceAliveAtWindowsEnd);
    }

    // Each handled answer reaches the open windows the options name, and only those.
    void answersAreRoutedByTheOptions()
    {
        Calls calls;
        FakeHost host(calls);
        TDev_HartQorZR560 slot(nullptr, 0, 1);
        THART_Generic &dev = *slot.GetDevice();
        QVERIFY(dev.OnChange);
        // No windows yet: an answer makes none.
        dev.OnChange(&dev, 2);
        QCOMPARE(host.made, 0);
        slot.ShowMeasWindow();
        calls.log.clear();
        dev.OnChange(&dev, 2);
        QCOMPARE(calls.log, (QStringList{"status", "prog 2"}));
        calls.log.clear();
        dev.OnChange(&dev, 48); // the ZR560 also refreshes its status window after 48
        QCOMPARE(calls.log, (QStringList{"status", "prog 48", "status"}));
        calls.log.clear();
        slot.SetUpdateSettingOptions(UpdateOptionBit(uAutoUpdateMeasWinFields) | UpdateOptionBit(uAutoUpdateTrendWinFields));
        dev.OnChange(&dev, 3);
        dev.OnChange(&dev, 15);
        QCOMPARE(calls.log, (QStringList{"refresh", "trend"}));
        // With only the status option the slot lets the event go.
        slot.SetUpdateSettingOptions(UpdateOptionBit(uAutoUpdateStatusWinFields));
        QVERIFY(!dev.OnChange);
        QCOMPARE(slot.GetUpdateSettingOptions(), UpdateOptionBit(uAutoUpdateStatusWinFields));
    }

    // The maker's generic transmitter measures with its device variables too (128, 129):
    // those answers refresh the measurement window; the trend window follows 1 to 3 only.
    void genericTransmitterRefreshesOnItsDeviceVariables()
    {
        Calls calls;
        FakeHost host(calls);
        TDev_HartQorGeneric slot(nullptr, 0, 1);
        THART_Generic &dev = *slot.GetDevice();
        slot.ShowMeasWindow();
        slot.SetUpdateSettingOptions(UpdateOptionBit(uAutoUpdateMeasWinFields) | UpdateOptionBit(uAutoUpdateTrendWinFields));
        calls.log.clear();
        dev.OnChange(&dev, 128);
        dev.OnChange(&dev, 129);
        dev.OnChange(&dev, 131);
        QCOMPARE(calls.log, (QStringList{"refresh", "refresh"}));
        calls.log.clear();
        slot.SetUpdateSettingOptions(UpdateOptionBit(uAutoUpdateProgWinFields));
        dev.OnChange(&dev, 128);
        QCOMPARE(calls.log, (QStringList{"prog 128"}));
    }
};

QTEST_GUILESS_MAIN(TestDeviceSlots)
#include "tst_device_slots.moc"
