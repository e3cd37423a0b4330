// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated transmitter against the master's own device object, in process: every
// universal and common-practice command in the HART 5 and HART 7 layouts, what it keeps,
// its moving level and loop current, fixed current mode, its status bytes and the faults
// a real transmitter reports.
#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "hart/hart_slot_items.h"
#include "hart/meas_block.h"
#include "sim/sim_bus.h"
#include "sim/sim_transmitter.h"

#include <QTest>
#include <functional>
#include <memory>

using namespace hartsim;
using namespace orvex;

// Registers TComError with Qt's meta-type system so it can be carried in a QVariant, as QTest data
// columns require.
Q_DECLARE_METATYPE(TComError)

namespace {

// A loop with one transmitter and a master's device object that found it.
struct Loop {
    SimBus bus;
    std::shared_ptr<SimTransmitter> t;
    THART_Generic dev;
    qint64 now = 0;
    bool answered = false;

    // The revision goes into the simulated identity. The master's object gets the same short
    // address, so identify() asks where the device listens.
    explicit Loop(int revision, uint8_t address = 0)
    {
        SimIdentity id = SimDevice::Zr560(address, 0x123456);
        id.hartRevision = revision;
        t = SimTransmitter::Attach(bus.AddDevice(id));
        t->Clock = [this] { return now; };
        dev.DeviceIdentData().SetShortAddress(address);
    }
    // Sends what the builder made; the answer goes through Process.
    TComError run(const std::function<bool()> &build)
    {
        if (!build())
            return cerr_WRONGCMD;
        QByteArray out;
        bus.OnTransmit = [&](const SimTransmission &tx) { out += tx.All(); };
        bus.Feed(dev.GetOutgoingFrame());
        bus.OnTransmit = nullptr;
        answered = !out.isEmpty();
        return answered ? dev.Process(out) : cerr_TIMEDOUT;
    }
    // Command 0 at the object's short address; its answer fills the identity data that later long
    // frames and checks such as the revision read.
    bool identify() { return run([this] { return dev.RdUniqueID(dev.DeviceIdentData().ShortAddress()); }) == cerr_OK; }
};

} // namespace

class TestSimTransmitter : public QObject {
    Q_OBJECT
private slots:
    void readsEveryCommand_data();
    void readsEveryCommand();
    void keepsWhatIsWritten_data();
    void keepsWhatIsWritten();
    void levelMovesAndCurrentFollows();
    void fixedCurrentMode();
    void pollingAddressAndLoopCurrentMode();
    void rangesAndUnits();
    void deviceVariables();
    void statusBytes_data();
    void statusBytes();
    void configurationChangedFlag();
    void resetFlagCounter_data();
    void resetFlagCounter();
    void tagAddressing();
    void refusals_data();
    void refusals();
    void statusOption_data();
    void statusOption();
};

void TestSimTransmitter::readsEveryCommand_data()
{
    QTest::addColumn<int>("revision");
    QTest::newRow("HART 5") << 5;
    QTest::newRow("HART 7") << 7;
}

// Every read command is answered in the device's layout and the master accepts it.
void TestSimTransmitter::readsEveryCommand()
{
    QFETCH(int, revision);
    Loop l(revision);
    QVERIFY(l.identify());
    QCOMPARE(l.dev.DeviceIdentData().DeviceHARTRev(), revision);
    THART_Generic &d = l.dev;
    QCOMPARE(l.run([&] { return d.ReadUniqueIDWithLongAddress(); }), cerr_OK);
    QCOMPARE(l.run([&] { return d.RdPrimaryVariable(); }), cerr_OK);
    QCOMPARE(d.MeasBlock()->PVUnit(), QStringLiteral("m"));
    QCOMPARE(l.run([&] { return d.RdCurrentPercentOfRange(); }), cerr_OK);
    QCOMPARE(l.run([&] { return d.RdCurrAndFourDVar(); }), cerr_OK);
    QCOMPARE(d.MeasBlock()->QVUnit(), QStringLiteral("degC"));
    if (revision >= 7) {
        QCOMPARE(l.run([&] { return d.ReadDynamicVariableClassifications(); }), cerr_OK);
        QCOMPARE(int(d.DynamicVariablesClassification().TV_VarClass), 68);
        QCOMPARE(l.run([&] { return d.ReadDeviceVariablesWithStatus(3, {0, 2, 246}); }), cerr_OK);
        QCOMPARE(d.SlotItemsHolder()->Count(), 3);
    }
    QCOMPARE(l.run([&] { return d.RdMessage(); }), cerr_OK);
    QCOMPARE(d.Message(), QStringLiteral("SIMULATED TRANSMITTER"));
    QCOMPARE(l.run([&] { return d.RdTagDescDate(); }), cerr_OK);
    QCOMPARE(d.Tag(), QStringLiteral("LT-101"));
    QCOMPARE(d.Date().date(), QDate(2024, 1, 1));
    QCOMPARE(l.run([&] { return d.RdPVSensorInfo(); }), cerr_OK);
    QCOMPARE(d.SensorInfo().UpperSensorLimit, 20.0f);
    QCOMPARE(l.run([&] { return d.RdPVOutputInfo(); }), cerr_OK);
    QCOMPARE(d.OutputInfo().UpperRangeValue, 10.0f);
    QCOMPARE(l.run([&] { return d.RdFinallAssNum(); }), cerr_OK);
    QCOMPARE(d.FinalAssemblyNumber(), 0x001234u);
    QCOMPARE(l.run([&] { return d.RDTransVars(2, {1, 3}); }), cerr_OK);
    QCOMPARE(d.SlotItemsHolder()->Item(1).VariableUnitStr, QStringLiteral("degC"));
    QCOMPARE(l.run([&] { return d.RdAllAdditionalTransmitteStatus(); }), cerr_OK);
    QCOMPARE(int(d.AdditionalTransmitterStatusAndError()->UsedByteNum()), revision >= 7 ? 14 : 8);
    QCOMPARE(l.run([&] { return d.RdDynamicVarAssign(); }), cerr_OK);
    THART_RdDynamicVariableAssigments a;
    QCOMPARE(int(d.GetDynamicVarAssign(a)), 4);
    // A ZR560 numbers its transmitter variables 1 level, 2 distance, 3 volume, 4 ullage.
    QCOMPARE(l.run([&] { return d.RdTransmitterVarInfo(3); }), cerr_OK);
    QCOMPARE(int(d.GetTransmitterVarInfo().TransVarLimitUnits), 43);
    if (revision >= 7) {
        QCOMPARE(int(d.GetTransmitterVarInfo().DeviceVariableClassificationCode), 68);
        QCOMPARE(l.run([&] { return d.ReadLongTag(); }), cerr_OK);
        QCOMPARE(d.DeviceIdentData().LongTag(), QStringLiteral("Simulated level transmitter"));
    } else {
        QCOMPARE(l.run([&] { return d.ReadLongTag(); }), cerr_FRAMEERROR);
        QCOMPARE(d.HARTErrorStr(), QStringLiteral("COMMAND NOT IMPLEMENTED!"));
    }
}

void TestSimTransmitter::keepsWhatIsWritten_data()
{
    QTest::addColumn<int>("revision");
    QTest::newRow("HART 5") << 5;
    QTest::newRow("HART 7") << 7;
}

// Written values come back from a second master that reads them afresh.
void TestSimTransmitter::keepsWhatIsWritten()
{
    QFETCH(int, revision);
    Loop l(revision);
    QVERIFY(l.identify());
    THART_Generic &d = l.dev;
    d.SetTag(QStringLiteral("TANK-9"));
    d.SetDescriptor(QStringLiteral("SOUTH TANK"));
    d.SetDate(QDateTime(QDate(2023, 12, 31), QTime(0, 0)));
    QCOMPARE(l.run([&] { return d.WrTagDescDate(); }), cerr_OK);
    d.SetMessage(QStringLiteral("CHECKED BY QA"));
    QCOMPARE(l.run([&] { return d.WrMessage(); }), cerr_OK);
    d.SetFinalAssemblyNumber(0x0ABCDE);
    QCOMPARE(l.run([&] { return d.WrFinallAssNum(); }), cerr_OK);
    d.SetDamping(4.5f);
    QCOMPARE(l.run([&] { return d.WrDampingvalue(); }), cerr_OK);
    d.SetPVRangeValue({48, 900.0f, 50.0f});
    QCOMPARE(l.run([&] { return d.WrPVRangeValue(); }), cerr_OK);
    QCOMPARE(l.run([&] { return d.WrPVSensorSerialNumber(0x00BEEF); }), cerr_OK);
    QCOMPARE(l.run([&] { return d.WrNumberOfResponsePreambles(9); }), cerr_OK);
    // Only PV and SV are written here, and the later read shows TV unchanged.
    d.SetDynamicVarAssign(2, 1, 2, 0, 0);
    QCOMPARE(l.run([&] { return d.WrDynamicVarAssign(); }), cerr_OK);
    if (revision >= 7) {
        d.DeviceIdentData().SetLongTag(QStringLiteral("Tank 9 south"));
        QCOMPARE(l.run([&] { return d.WriteLongTag(); }), cerr_OK);
    }

    // Read back what the transmitter kept (the local copies cleared first).
    THART_Generic &fresh = d;
    fresh.SetTag(QString());
    fresh.SetMessage(QString());
    QCOMPARE(l.run([&] { return fresh.RdTagDescDate(); }), cerr_OK);
    QCOMPARE(fresh.Tag(), QStringLiteral("TANK-9"));
    QCOMPARE(fresh.Descriptor(), QStringLiteral("SOUTH TANK"));
    QCOMPARE(fresh.Date().date(), QDate(2023, 12, 31));
    QCOMPARE(l.run([&] { return fresh.RdMessage(); }), cerr_OK);
    QCOMPARE(fresh.Message(), QStringLiteral("CHECKED BY QA"));
    QCOMPARE(l.run([&] { return fresh.RdFinallAssNum(); }), cerr_OK);
    QCOMPARE(fresh.FinalAssemblyNumber(), 0x0ABCDEu);
    QCOMPARE(l.run([&] { return fresh.RdDynamicVarAssign(); }), cerr_OK);
    THART_RdDynamicVariableAssigments a;
    fresh.GetDynamicVarAssign(a);
    QCOMPARE(int(a.PV_VarCode), 1);
    QCOMPARE(int(a.SV_VarCode), 2);
    QCOMPARE(int(a.TV_VarCode), 2); // not written: it stays
    QCOMPARE(l.run([&] { return fresh.RdPVSensorInfo(); }), cerr_OK);
    QCOMPARE(fresh.SensorInfo().SerNum, 0x00BEEFu);
    // Damping, response preambles and tag are read straight from the transmitter, since the object
    // does not read them back.
    QCOMPARE(l.t->Damping(), 4.5f);
    QCOMPARE(int(l.t->ResponsePreambles()), 9);
    QCOMPARE(l.t->Tag(), QStringLiteral("TANK-9"));
    if (revision >= 7) {
        QCOMPARE(l.run([&] { return fresh.ReadLongTag(); }), cerr_OK);
        QCOMPARE(fresh.DeviceIdentData().LongTag(), QStringLiteral("Tank 9 south"));
    }
}

// Five moments spread over the cycle, each giving a PV different from the one before. Current
// follows 4 + 16·PV/10, percent is PV·10 and SV is 12 - PV. At PV 8 that gives 16.8 mA, 80 % and 4
// m.
void TestSimTransmitter::levelMovesAndCurrentFollows()
{
    Loop l(5);
    QVERIFY(l.identify());
    THART_Generic &d = l.dev;
    float last = -1.0f;
    for (qint64 t : {0, 15000, 30000, 45000, 90000}) {
        l.now = t;
        QCOMPARE(l.run([&] { return d.RdCurrAndFourDVar(); }), cerr_OK);
        const THART_GenericMeasBlock &m = *d.MeasBlock();
        QVERIFY(m.PV() != last);
        last = m.PV();
        // 4-20 mA over the range 0 to 10 m.
        QVERIFY(qAbs(m.Current() - (4.0f + 16.0f * m.PV() / 10.0f)) < 1e-3f);
        QCOMPARE(l.run([&] { return d.RdCurrentPercentOfRange(); }), cerr_OK);
        QVERIFY(qAbs(m.Percent() - m.PV() * 10.0f) < 1e-3f);
        QVERIFY(qAbs(m.SV() - (12.0f - m.PV())) < 1e-4f);
    }
    // 30 s into the two-minute cycle the level is at its top: 8 m, 16.8 mA.
    l.now = 30000;
    QCOMPARE(l.run([&] { return d.RdCurrAndFourDVar(); }), cerr_OK);
    QCOMPARE(d.MeasBlock()->PV(), 8.0f);
    QVERIFY(qAbs(d.MeasBlock()->Current() - 16.8f) < 1e-4f);
    // A narrower range saturates the current and says so.
    d.SetPVRangeValue({45, 6.0f, 2.0f});
    QCOMPARE(l.run([&] { return d.WrPVRangeValue(); }), cerr_OK);
    QCOMPARE(l.run([&] { return d.RdCurrentPercentOfRange(); }), cerr_OK);
    QCOMPARE(d.MeasBlock()->Current(), 20.5f);
    QVERIFY(d.LastResponseCodes().Status & 0x04);
}

// A DAC trim outside fixed current mode is refused with code 9. Entering the mode at 12 mA sets
// status bit 0x08 and pins the current whatever the clock says. Trims then pass, a 30 mA request
// is too large, and leaving the mode frees the current and clears the bit.
void TestSimTransmitter::fixedCurrentMode()
{
    Loop l(7);
    QVERIFY(l.identify());
    THART_Generic &d = l.dev;
    QCOMPARE(l.run([&] { return d.TrimDACZero(4.0f); }), cerr_FRAMEERROR); // not in fixed current mode
    QCOMPARE(int(d.LastResponseCodes().ResponsesCMD), 9);
    QCOMPARE(l.run([&] { return d.EnterExitFixCurrentMode(12.0f); }), cerr_OK);
    QVERIFY(!d.FixedCurrentModeOff());
    QVERIFY(d.LastResponseCodes().Status & 0x08);
    for (qint64 t : {0, 20000, 40000}) {
        l.now = t;
        QCOMPARE(l.run([&] { return d.RdCurrAndFourDVar(); }), cerr_OK);
        QCOMPARE(d.MeasBlock()->Current(), 12.0f);
    }
    QCOMPARE(l.run([&] { return d.TrimDACZero(12.2f); }), cerr_OK);
    QCOMPARE(l.run([&] { return d.TrimDACGain(11.9f); }), cerr_OK);
    QCOMPARE(l.run([&] { return d.EnterExitFixCurrentMode(30.0f); }), cerr_FRAMEERROR);
    QCOMPARE(d.HARTErrorStr(), QStringLiteral("PARAMETER TOO LARGE!"));
    QCOMPARE(l.run([&] { return d.ExitFixCurrentMode(); }), cerr_OK);
    QVERIFY(d.FixedCurrentModeOff());
    QCOMPARE(l.run([&] { return d.RdCurrAndFourDVar(); }), cerr_OK);
    QVERIFY(d.MeasBlock()->Current() != 12.0f);
    QVERIFY(!(d.LastResponseCodes().Status & 0x08));
    // A master reset also ends it, and the next answer tells of the cold start once.
    QCOMPARE(l.run([&] { return d.EnterExitFixCurrentMode(8.0f); }), cerr_OK);
    QCOMPARE(l.run([&] { return d.PerformMasterReset(); }), cerr_OK);
    QVERIFY(!l.t->FixedCurrent());
    QCOMPARE(l.run([&] { return d.RdPrimaryVariable(); }), cerr_OK);
    QVERIFY(d.LastResponseCodes().Status & 0x20);
    QCOMPARE(l.run([&] { return d.RdPrimaryVariable(); }), cerr_OK);
    QVERIFY(!(d.LastResponseCodes().Status & 0x20));
}

// Address 16 is refused. After moving to 4, loop current mode reads 0, the current sits at 4 mA
// and fixed current is refused. A second object then shows that the device answers at 4 and stays
// silent at 0.
void TestSimTransmitter::pollingAddressAndLoopCurrentMode()
{
    // HART 5: a nonzero address parks the current at 4 mA, and 16 is out of reach.
    Loop l(5);
    QVERIFY(l.identify());
    THART_Generic &d = l.dev;
    d.DeviceIdentData().SetShortAddress(16);
    QCOMPARE(l.run([&] { return d.WrPollAddr(); }), cerr_FRAMEERROR);
    QCOMPARE(d.HARTErrorStr(), QStringLiteral("INVALID SELECTION!"));
    d.DeviceIdentData().SetShortAddress(4);
    QCOMPARE(l.run([&] { return d.WrPollAddr(); }), cerr_OK);
    QCOMPARE(int(d.LoopCurrentMode()), 0);
    QCOMPARE(l.run([&] { return d.RdCurrentPercentOfRange(); }), cerr_OK);
    QCOMPARE(d.MeasBlock()->Current(), 4.0f);
    QCOMPARE(l.run([&] { return d.EnterExitFixCurrentMode(12.0f); }), cerr_FRAMEERROR);
    // It answers at its new address only.
    THART_Generic other;
    other.DeviceIdentData().SetShortAddress(4);
    QVERIFY(other.RdUniqueID(4));
    QByteArray out;
    l.bus.OnTransmit = [&](const SimTransmission &tx) { out += tx.All(); };
    l.bus.Feed(other.GetOutgoingFrame());
    QCOMPARE(other.Process(out), cerr_OK);
    QVERIFY(other.RdUniqueID(0));
    out.clear();
    l.bus.Feed(other.GetOutgoingFrame());
    QVERIFY(out.isEmpty());

    // HART 7 keeps the loop current at any address when asked to.
    Loop l7(7, 2);
    QVERIFY(l7.identify());
    l7.dev.DeviceIdentData().SetShortAddress(40);
    l7.dev.SetLoopCurrentMode(1);
    QCOMPARE(l7.run([&] { return l7.dev.WrPollAddr(); }), cerr_OK);
    QCOMPARE(int(l7.dev.LoopCurrentMode()), 1);
    QCOMPARE(l7.run([&] { return l7.dev.RdCurrentPercentOfRange(); }), cerr_OK);
    QVERIFY(l7.dev.MeasBlock()->Current() > 4.0f);
}

// Switching PV to unit 49 rescales the range, so the 10 m upper value reads 10000 and the 8 m
// level reads 8000. A non-length unit is refused with code 2, and a span of 0.05 m with code 29.
void TestSimTransmitter::rangesAndUnits()
{
    Loop l(5);
    QVERIFY(l.identify());
    THART_Generic &d = l.dev;
    QCOMPARE(l.run([&] { return d.WrPrimaryVariableUnits(49); }), cerr_OK); // mm
    QCOMPARE(l.run([&] { return d.RdPVOutputInfo(); }), cerr_OK);
    QCOMPARE(d.OutputInfo().PVrangeUnit, QStringLiteral("mm"));
    QCOMPARE(d.OutputInfo().UpperRangeValue, 10000.0f);
    l.now = 30000;
    QCOMPARE(l.run([&] { return d.RdPrimaryVariable(); }), cerr_OK);
    QCOMPARE(d.MeasBlock()->PV(), 8000.0f);
    QCOMPARE(l.run([&] { return d.WrPrimaryVariableUnits(32); }), cerr_FRAMEERROR); // degC is no length
    QCOMPARE(int(d.LastResponseCodes().ResponsesCMD), 2);
    // The span must be at least 0.1 m.
    d.SetPVRangeValue({45, 1.05f, 1.0f});
    QCOMPARE(l.run([&] { return d.WrPVRangeValue(); }), cerr_FRAMEERROR);
    QCOMPARE(int(d.LastResponseCodes().ResponsesCMD), 29);
    // Upper range := present PV (8 m), then the zero point moves the level down to 0.
    QCOMPARE(l.run([&] { return d.SetupUpperRangeValue(); }), cerr_OK);
    QCOMPARE(l.run([&] { return d.RdPVOutputInfo(); }), cerr_OK);
    QCOMPARE(d.OutputInfo().UpperRangeValue, 8000.0f);
    QCOMPARE(l.run([&] { return d.SetPrimaryVariableZero(); }), cerr_OK);
    QCOMPARE(l.run([&] { return d.RdPrimaryVariable(); }), cerr_OK);
    QCOMPARE(d.MeasBlock()->PV(), 0.0f);
    QCOMPARE(l.run([&] { return d.WrTransmitterVarUnits(3, 40); }), cerr_OK); // the ZR560's volume in gallons
    QCOMPARE(l.run([&] { return d.RdCurrAndFourDVar(); }), cerr_OK);
    QCOMPARE(d.MeasBlock()->TVUnit(), QStringLiteral("gal"));
    QCOMPARE(l.run([&] { return d.WrTransmitterVarUnits(1, 47); }), cerr_OK); // level and distance in inches
    QCOMPARE(l.run([&] { return d.RdCurrAndFourDVar(); }), cerr_OK);
    QCOMPARE(d.MeasBlock()->PVUnit(), QStringLiteral("inch"));
    QCOMPARE(d.MeasBlock()->SVUnit(), QStringLiteral("inch"));
    // EEPROM control with 0 is accepted and with 7 refused.
    QCOMPARE(l.run([&] { return d.EEPROM_Control(0); }), cerr_OK);
    QCOMPARE(l.run([&] { return d.EEPROM_Control(7); }), cerr_FRAMEERROR);
}

// At 30000 the level is 8 m with status 0xC0. Slot 244 reads 80 %, which is 8 of 10 m, and slot
// 245 reads 16.8 mA. Variable 7, info on variable 9, and assigning variable 5 as PV are all
// refused.
void TestSimTransmitter::deviceVariables()
{
    Loop l(7);
    QVERIFY(l.identify());
    THART_Generic &d = l.dev;
    l.now = 30000;
    QCOMPARE(l.run([&] { return d.ReadDeviceVariablesWithStatus(4, {0, 3, 244, 245}); }), cerr_OK);
    const THART_DevSlotItemsHolder &h = *d.SlotItemsHolder();
    QCOMPARE(h.Item(0).VariableValue, 8.0f);
    QCOMPARE(int(h.Item(0).VariableStatus), 0xC0);
    QCOMPARE(h.Item(2).VariableUnitStr, QStringLiteral("%"));
    QCOMPARE(h.Item(2).VariableValue, 80.0f);
    QCOMPARE(h.Item(3).VariableUnitStr, QStringLiteral("mA"));
    QVERIFY(qAbs(h.Item(3).VariableValue - 16.8f) < 1e-4f);
    QCOMPARE(l.run([&] { return d.ReadDeviceVariablesWithStatus(1, {7}); }), cerr_FRAMEERROR);
    QCOMPARE(l.run([&] { return d.RdTransmitterVarInfo(9); }), cerr_FRAMEERROR);
    d.SetDynamicVarAssign(1, 5, 0, 0, 0);
    QCOMPARE(l.run([&] { return d.WrDynamicVarAssign(); }), cerr_FRAMEERROR);
}

// Each row sets a single bit in one byte, chosen as 1 << (index % 8); byte 9, for example, gets
// 0x02.
void TestSimTransmitter::statusBytes_data()
{
    QTest::addColumn<int>("revision");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");
    for (int rev : {5, 7})
        for (int i = 0; i < SimTransmitter::StatusByteCount; ++i)
            QTest::addRow("HART %d, byte %d", rev, i) << rev << i << (0x01 << (i % 8));
}

// Any status byte reaches the master, in the holder of its revision, and raises "more
// status available".
void TestSimTransmitter::statusBytes()
{
    QFETCH(int, revision);
    QFETCH(int, index);
    QFETCH(int, value);
    Loop l(revision);
    QVERIFY(l.identify());
    QVERIFY(!(l.dev.LastResponseCodes().Status & 0x10));
    QVERIFY(l.t->SetStatusByte(index, uint8_t(value)));
    QCOMPARE(l.run([&] { return l.dev.RdAllAdditionalTransmitteStatus(); }), cerr_OK);
    QVERIFY(l.dev.LastResponseCodes().Status & 0x10);
    const TBaseStatusAndErrorHolder &h = *l.dev.AdditionalTransmitterStatusAndError();
    QCOMPARE(bool(dynamic_cast<const TAdditionalDevStatusAndErrorHV7 *>(&h)), revision >= 7);
    QVERIFY(h.UsedByteNum() > index);
    for (int i = 0; i < h.UsedByteNum(); ++i)
        QCOMPARE(int(h.ByteOrZero(i)), i == index ? value : 0);
}

// A write raises bit 0x40, and the next identify shows the counter one higher. Command 38 with
// that counter clears the flag without changing the counter. An extra bit of 0x80 makes the status
// exactly 0x80, so no other bit is set at that point.
void TestSimTransmitter::configurationChangedFlag()
{
    Loop l(7);
    QVERIFY(l.identify());
    THART_Generic &d = l.dev;
    const uint16_t counter = d.DevConfigurationChangedCounter();
    QVERIFY(!(d.LastResponseCodes().Status & 0x40));
    d.SetDamping(2.0f);
    QCOMPARE(l.run([&] { return d.WrDampingvalue(); }), cerr_OK);
    QVERIFY(d.LastResponseCodes().Status & 0x40);
    QVERIFY(l.identify());
    QCOMPARE(int(d.DevConfigurationChangedCounter()), counter + 1);
    QCOMPARE(l.run([&] { return d.ResetConfigChangedFlag(d.DevConfigurationChangedCounter()); }), cerr_OK);
    QCOMPARE(int(d.DevConfigurationChangedCounter()), counter + 1);
    QVERIFY(!(d.LastResponseCodes().Status & 0x40));
    // Extra bits set from outside come with every answer.
    l.t->SetExtraFieldDeviceStatus(0x80);
    QCOMPARE(l.run([&] { return d.RdPrimaryVariable(); }), cerr_OK);
    QCOMPARE(int(d.LastResponseCodes().Status), 0x80);
}

void TestSimTransmitter::resetFlagCounter_data()
{
    QTest::addColumn<int>("revision");
    QTest::addColumn<bool>("withCounter"); // the request carries a counter
    QTest::addColumn<int>("offset");       // the counter sent less the device's
    QTest::addColumn<int>("code");
    QTest::newRow("HART 7, the device's counter") << 7 << true << 0 << 0;
    QTest::newRow("HART 7, a stale counter") << 7 << true << -1 << 9;
    QTest::newRow("HART 7, a counter ahead") << 7 << true << 1 << 9;
    QTest::newRow("HART 7, no counter") << 7 << false << 0 << 0;
    QTest::newRow("HART 5") << 5 << false << 0 << 0;
    QTest::newRow("HART 5, bytes beyond the layout") << 5 << true << 3 << 0;
}

// Command 38 resets the flag only for a master that saw the configuration as it stands.
void TestSimTransmitter::resetFlagCounter()
{
    QFETCH(int, revision);
    QFETCH(bool, withCounter);
    QFETCH(int, offset);
    QFETCH(int, code);
    Loop l(revision);
    QVERIFY(l.identify());
    THART_Generic &d = l.dev;
    d.SetDamping(3.0f);
    QCOMPARE(l.run([&] { return d.WrDampingvalue(); }), cerr_OK);
    QVERIFY(l.t->FieldDeviceStatus() & 0x40);
    QVERIFY(l.identify());
    const uint16_t counter = d.DevConfigurationChangedCounter();
    QCOMPARE(int(counter), revision >= 7 ? 1 : 0);
    // The frame is built by hand so the row decides whether the 16-bit counter is present and what
    // value it carries.
    const TComError r = l.run([&] {
        if (!d.BeginLongSlaveFrame(d.Laddress(), 38))
            return false;
        if (withCounter)
            d.Put16bit(uint16_t(counter + offset));
        return d.EndLongSlaveFrame();
    });
    QCOMPARE(r, code == 0 ? cerr_OK : cerr_FRAMEERROR);
    QCOMPARE(int(d.LastResponseCodes().ResponsesCMD), code);
    QCOMPARE(bool(l.t->FieldDeviceStatus() & 0x40), code != 0);
    QCOMPARE(l.run([&] { return d.RdPrimaryVariable(); }), cerr_OK);
    QCOMPARE(bool(d.LastResponseCodes().Status & 0x40), code != 0);
    // The counter itself never moves with a reset.
    QVERIFY(l.identify());
    QCOMPARE(d.DevConfigurationChangedCounter(), counter);
}

// Command 11 with "lt-101" matches the stored "LT-101". Another tag, or only part of the long tag,
// gets no answer, which run reports as a timeout.
void TestSimTransmitter::tagAddressing()
{
    Loop l(7);
    QVERIFY(l.identify());
    QCOMPARE(l.run([&] { return l.dev.RdUniqueIDWithTAG(QStringLiteral("lt-101")); }), cerr_OK);
    QCOMPARE(l.dev.DeviceIdentData().DevID(), 0x123456u);
    QCOMPARE(l.run([&] { return l.dev.RdUniqueIDWithTAG(QStringLiteral("LT-102")); }), cerr_TIMEDOUT);
    QCOMPARE(l.run([&] { return l.dev.ReadUniqueIDWithLongTag(QStringLiteral("Simulated level transmitter")); }),
             cerr_OK);
    QCOMPARE(l.run([&] { return l.dev.ReadUniqueIDWithLongTag(QStringLiteral("Simulated")); }), cerr_TIMEDOUT);
}

void TestSimTransmitter::refusals_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("code");
    QTest::newRow("write protected tag") << 0 << 7;
    QTest::newRow("write protected range") << 1 << 7;
    QTest::newRow("reading still works") << 2 << 0;
    QTest::newRow("too few data bytes") << 3 << 5;
    QTest::newRow("preambles above 20") << 4 << 3;
    QTest::newRow("day 0") << 5 << 2;
}

// Write protection is on for rows 0 to 2: writes are refused with 7, while the read passes and
// shows the protection. Row 3 sends command 17 with one data byte (code 5), row 4 asks for 21
// preambles (code 3), and row 5 writes an empty date (code 2).
void TestSimTransmitter::refusals()
{
    QFETCH(int, which);
    QFETCH(int, code);
    Loop l(5);
    QVERIFY(l.identify());
    THART_Generic &d = l.dev;
    if (which <= 2)
        l.t->SetWriteProtected(true);
    std::function<bool()> build;
    switch (which) {
    case 0: build = [&] { return d.WrTagDescDate(); }; break;
    case 1: build = [&] { return d.WrPVRangeValue(); }; break;
    case 2: build = [&] { return d.RdPVOutputInfo(); }; break;
    case 3:
        build = [&] {
            return d.BeginLongSlaveFrame(d.Laddress(), 17) && d.Put8bit(1) && d.EndLongSlaveFrame();
        };
        break;
    case 4: build = [&] { return d.WrNumberOfResponsePreambles(21); }; break;
    case 5:
        build = [&] {
            d.SetDate(QDateTime());
            return d.WrTagDescDate();
        };
        break;
    }
    QCOMPARE(l.run(build), code == 0 ? cerr_OK : cerr_FRAMEERROR);
    QCOMPARE(int(d.LastResponseCodes().ResponsesCMD), code);
    if (which == 2)
        QVERIFY(d.DeviceIsWriteProtected());
}

// Rows take the form "kind@address:items" or "address:items". 48.N=V sets status byte N, and
// status=V sets the field status, with -1 meaning it was not given. Byte 24 is accepted and byte
// 25 is not.
void TestSimTransmitter::statusOption_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("fieldStatus");
    QTest::newRow("kind and byte") << "zr560@0:48.3=0x10" << true << 0 << 1 << -1;
    QTest::newRow("address only, several") << "5:48.0=1,48.24=255,status=0x80" << true << 5 << 2 << 0x80;
    QTest::newRow("byte 25") << "0:48.25=1" << false << 0 << 0 << -1;
    QTest::newRow("value 256") << "0:48.1=256" << false << 0 << 0 << -1;
    QTest::newRow("address 64") << "64:status=1" << false << 0 << 0 << -1;
    QTest::newRow("unknown item") << "0:49.1=1" << false << 0 << 0 << -1;
    QTest::newRow("no items") << "zr560@0" << false << 0 << 0 << -1;
    QTest::newRow("not a number") << "0:48.1=x" << false << 0 << 0 << -1;
}

void TestSimTransmitter::statusOption()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, address);
    QFETCH(int, bytes);
    QFETCH(int, fieldStatus);
    SimStatusSetting s;
    QString error;
    QCOMPARE(ParseStatusSpec(text, &s, &error), ok);
    // On a refusal only the presence of a message is checked.
    if (!ok) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(s.pollingAddress, address);
    QCOMPARE(int(s.bytes.size()), bytes);
    QCOMPARE(s.fieldStatus, fieldStatus);
}

QTEST_GUILESS_MAIN(TestSimTransmitter)
#include "tst_sim_transmitter.moc"
