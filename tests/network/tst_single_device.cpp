// SPDX-License-Identifier: GPL-3.0-or-later
// The single-device process as a caller that is not a window sees it: how the last command
// or batch ended (the cause the network tells after its end event), the batch walker's
// control results and separators on the way, and a device the caller identifies itself
// (the command-line tool) made the network's device as detection makes it.
#include "devicedata/identity.h"
#include "devices/device_slots.h"
#include "devices/hart_qor_zr560.h"
#include "net_rig.h"
#include "sim/sim_fault.h"

#include <QTest>

using namespace orvex;
using hartsim::SimDevice;
using hartsim::SimFault;
using hartsim::SimFaultKind;

namespace {

// Steps of a batch: a command number for a query step (-1 a query whose request cannot be
// built), Separator for a separator step, a control result otherwise (written as -100 - N).
constexpr int Separator = 1000;
// Encodes control result N as -100 - N, so Control(0) is -100 and Control(3) is -103; endCause
// turns any step at or below -100 back into -100 - s, which gives 3 for -103.
constexpr int Control(int result) { return -100 - result; }

// Records the command number of each request the simulated bus receives. Its constructor replaces
// bus.OnRequest, so a second Heard on the same rig takes over from the first. The handler captures
// this, so the Heard must outlive the requests it records.
struct Heard {
    QList<int> commands;
    explicit Heard(NetRig &rig)
    {
        rig.bus.OnRequest = [this](const hartsim::SimRequest &r, const QByteArray &, const SimDevice *) {
            commands.append(r.command);
        };
    }
};

// Builds a rig with one device at polling address 0: a ZR560 with ID 0x100, or a generic device
// with ID 0x500 that only an accept-all factory takes. It detects the device and clears the
// events, so later checks see only what the test causes.
std::unique_ptr<NetRig> detected(bool zr560)
{
    auto rig = std::make_unique<NetRig>();
    if (zr560)
        rig->AddZr560(0, 0x100);
    else
        rig->AddDevice(SimDevice::Generic(0, 0x500));
    rig->factory.acceptAll = !zr560;
    rig->DetectAll(0);
    rig->events.clear();
    return rig;
}

} // namespace

class TestSingleDevice : public QObject {
    Q_OBJECT
private slots:
    void endCause_data();
    void endCause();
    void identifiedDeviceIsAdopted_data();
    void identifiedDeviceIsAdopted();
    void adoptionKeepsTheCallersSlot();
    void identifyingIsRefusedWhileBusy();
};

// Each row gives the batch steps, whether the device is a ZR560, how many answers report busy, how
// many requests get no answer, and whether the batch is cancelled at once. It also gives the
// expected start result, the commands heard, the end cause and the joined "one end" events.
void TestSingleDevice::endCause_data()
{
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<bool>("zr560");
    QTest::addColumn<int>("busyAnswers"); // the first answers carry response code 32
    QTest::addColumn<int>("silentRequests");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QList<int>>("heard");
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("end");
    using L = QList<int>;
    QTest::newRow("ran to its end") << L{1, 2} << false << 0 << 0 << false << true << L{1, 2} << int(sec_Done)
                                    << "one end 0 refused 0";
    // Control result 0 abandons the batch before command 2 is sent, while the end event still
    // reports 0.
    QTest::newRow("a control step gives it up")
        << L{1, Control(0), 2} << false << 0 << 0 << false << true << L{1} << int(sec_Abandoned)
        << "one end 0 refused 0";
    // When the first step gives up, the start fails, nothing is sent and no end event appears.
    QTest::newRow("its first step gives it up")
        << L{Control(0), 1} << false << 0 << 0 << false << false << L{} << int(sec_Abandoned) << "";
    QTest::newRow("no step sends a request")
        << L{Control(2), 1} << false << 0 << 0 << false << false << L{} << int(sec_Done) << "";
    // Result 3 moves on to the next command step, so the Control(0) after it never runs, and
    // commands 1 and 2 are both heard.
    QTest::newRow("control 3 goes on to the next command step")
        << L{1, Control(3), Control(0), 2} << false << 0 << 0 << false << true << L{1, 2} << int(sec_Done)
        << "one end 0 refused 0";
    QTest::newRow("a separator in order is passed") << L{1, Separator, 2} << false << 0 << 0 << false << true << L{1, 2}
                                                    << int(sec_Done) << "one end 0 refused 0";
    // A step whose request cannot be built ends the batch with sec_NotBuilt, and the end event
    // reports 1.
    QTest::newRow("a request that is not built")
        << L{1, -1, 2} << false << 0 << 0 << false << true << L{1} << int(sec_NotBuilt) << "one end 1 refused 0";
    QTest::newRow("no answer") << L{1} << false << 0 << 1000 << false << true << L{} << int(sec_Error)
                               << "one end 1 refused 0";
    // Two busy answers followed by a normal one give three requests for command 1 and a normal
    // end.
    QTest::newRow("busy, asked again") << L{1} << false << 2 << 0 << false << true << L{1, 1, 1} << int(sec_Done)
                                       << "one end 0 refused 0";
    // With every answer busy, command 1 is sent six times before the batch ends with sec_Error.
    QTest::newRow("busy for good") << L{1} << false << 100 << 0 << false << true << L{1, 1, 1, 1, 1, 1}
                                   << int(sec_Error) << "one end 1 refused 0";
    // On a ZR560, one busy answer ends the batch at the first request with sec_RemoteModeLocked,
    // without asking again.
    QTest::newRow("busy ZR560: the remote mode is locked")
        << L{1, 2} << true << 1 << 0 << false << true << L{1} << int(sec_RemoteModeLocked) << "one end 1 refused 0";
    // Cancelling right after the start still lets the first request through, and the end event
    // takes the cancel form.
    QTest::newRow("cancelled") << L{1, 2} << false << 0 << 0 << true << true << L{1} << int(sec_Cancelled)
                               << "one end cancel 0 2 0";
}

void TestSingleDevice::endCause()
{
    QFETCH(QList<int>, steps);
    QFETCH(bool, zr560);
    QFETCH(int, busyAnswers);
    QFETCH(int, silentRequests);
    QFETCH(bool, cancel);
    auto rig = detected(zr560);
    Heard heard(*rig);
    THART_Generic *dev = rig->net->GetDevice(0);
    QVERIFY(dev);
    QStringList separators;
    // Clearing the batch list first ensures that only this row's steps are in it.
    dev->ClearBatchList();
    for (int s : steps) {
        if (s == Separator)
            dev->AddBatchSeparator([&separators] {
                separators << QStringLiteral("called");
                return uint8_t(1);
            });
        else if (s <= -100)
            dev->AddBatchItem({}, {}, [s] { return uint8_t(-100 - s); });
        else if (s == -1)
            dev->AddBatchItem([] { return false; });
        else if (s == 1)
            dev->AddBatchItem([dev] { return dev->RdPrimaryVariable(); });
        else
            dev->AddBatchItem([dev] { return dev->RdCurrentPercentOfRange(); });
    }
    // The first busyAnswers answers carry response code 32.
    if (busyAnswers > 0)
        rig->bus.InjectFault({SimFaultKind::ResponseCode, 32, 0, busyAnswers, 0});
    if (silentRequests > 0)
        rig->bus.InjectFault({SimFaultKind::Silent, 0, 0, silentRequests, 0});
    const bool started = rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData);
    QTEST(started, "started");
    if (cancel)
        rig->net->CancelSingleBatch();
    rig->Run();
    // With silent requests the heard list is not compared, since the rows leave it empty.
    if (silentRequests == 0)
        QTEST(heard.commands, "heard");
    QTEST(int(rig->net->SingleEndCause()), "cause");
    QTEST(rig->Events("one end").join(';'), "end");
    // In every row the separators stay uncalled, the batch list is emptied and the network returns
    // to idle.
    QVERIFY(separators.isEmpty());
    QVERIFY(dev->BatchList().empty());
    QCOMPARE(rig->net->GetSystemStatus(), sys_stat_IDLE);
}

// Rows set whether the device is a ZR560, whether the factory accepts any maker, whether the
// device is detected first, the expected adoption result, and whether the slot ends with the ZR560
// policy.
void TestSingleDevice::identifiedDeviceIsAdopted_data()
{
    QTest::addColumn<bool>("zr560");
    QTest::addColumn<bool>("acceptAll"); // the factory gives other makers' devices a plain slot
    QTest::addColumn<bool>("detectFirst");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("zr560Rules");
    QTest::newRow("a ZR560 gets its maker's slot") << true << false << false << int(THARTNetwork::adr_Added) << true;
    QTest::newRow("another maker's device with a factory that takes it")
        << false << true << false << int(THARTNetwork::adr_Added) << false;
    QTest::newRow("another maker's device stays the plain one")
        << false << false << false << int(THARTNetwork::adr_NotSupported) << false;
    // When the device was detected before, adoption reports adr_AlreadyInList and the slot does
    // not take the ZR560 policy.
    QTest::newRow("a device listed already") << true << false << true << int(THARTNetwork::adr_AlreadyInList) << false;
}

// The caller identifies the device at a polling address with command 0 through SendOneCmd;
// the answered object then makes way for the device detection would have made.
void TestSingleDevice::identifiedDeviceIsAdopted()
{
    QFETCH(bool, zr560);
    QFETCH(bool, acceptAll);
    QFETCH(bool, detectFirst);
    NetRig rig;
    if (zr560)
        rig.AddZr560(3, 0x123);
    else
        rig.AddDevice(SimDevice::Generic(3, 0x456));
    rig.factory.acceptAll = acceptAll;
    if (detectFirst)
        rig.DetectAll(3);
    const int before = rig.net->GetDeviceCount();
    // The device to identify is appended after the existing ones, so its index equals the count
    // from before.
    const int index = rig.net->AddDeviceToIdentify(3);
    QCOMPARE(index, before);
    THART_Generic *plain = rig.net->GetDevice(index);
    QCOMPARE(plain->DeviceIdentData().ShortAddress(), uint8_t(3));
    // Command 0 goes to short address 3, which the plain device was given.
    QVERIFY(plain->RdUniqueID(3));
    QVERIFY(rig.net->SendOneCmd(index));
    rig.Run();
    QCOMPARE(rig.net->SingleEndCause(), sec_Done);
    QTEST(int(rig.net->AdoptIdentifiedDevice(index)), "result");
    // The count has grown by exactly one in every row, whatever adoption returned.
    QCOMPARE(rig.net->GetDeviceCount(), before + 1);
    THART_Generic *dev = rig.net->GetDevice(index);
    QCOMPARE(dev->DeviceIdentData().DevID(), zr560 ? 0x123u : 0x456u);
    QCOMPARE(dev->DeviceIdentData().ShortAddress(), uint8_t(3));
    // The index is kept on both the device and its slot.
    QCOMPARE(dev->Index(), uint8_t(index));
    QCOMPARE(rig.net->GetDevice_(index)->DevIndex(), uint8_t(index));
    QFETCH(bool, zr560Rules);
    QCOMPARE(&rig.net->GetDevice_(index)->NetworkPolicy() == &TZR560SlotPolicy::Instance(), zr560Rules);
    // The network's device takes long frames: it is addressed by its unique address.
    Heard heard(rig);
    // After adoption, the adopted device sends command 1 once, and the request ends normally.
    QVERIFY(dev->RdPrimaryVariable());
    QVERIFY(rig.net->SendOneCmd(index));
    rig.Run();
    QCOMPARE(heard.commands, QList<int>{1});
    QCOMPARE(rig.net->SingleEndCause(), sec_Done);
}

// A caller that set up the maker's slot before (its device object, its list) hands it in:
// that very slot becomes the network's device; the identity comes from the answer, what
// else the caller set stays.
void TestSingleDevice::adoptionKeepsTheCallersSlot()
{
    RegisterDeviceSlotFactory();
    NetRig rig;
    rig.AddZr560(0, 0x321);
    TDevice zr{};
    // With these IDs the factory's slot holds a THART_QorZR560, as the cast below checks.
    zr.DevFactID = 151;
    zr.DevTypeID = 236;
    std::unique_ptr<TNetworkDeviceSlot> slot = TOrvexDeviceSlotFactory().CreateDeviceSlot(rig.net.get(), zr, 0, 1);
    TNetworkDeviceSlot *own = slot.get();
    auto *ownDevice = dynamic_cast<THART_QorZR560 *>(own->GetDevice());
    QVERIFY(ownDevice);
    // A value set before adoption must still be there afterwards, which is checked below.
    ownDevice->SetServicePassword(1234);
    const int index = rig.net->AddDeviceToIdentify(0);
    QVERIFY(rig.net->GetDevice(index)->RdUniqueID(0));
    QVERIFY(rig.net->SendOneCmd(index));
    rig.Run();
    // The slot is moved into the network, and the raw pointers own and ownDevice must then match
    // what the network returns.
    QCOMPARE(rig.net->AdoptIdentifiedDevice(index, std::move(slot)), THARTNetwork::adr_Added);
    QCOMPARE(rig.net->GetDevice_(index), own);
    QCOMPARE(rig.net->GetDevice(index), ownDevice);
    QCOMPARE(ownDevice->DeviceIdentData().DevID(), 0x321u);
    QCOMPARE(ownDevice->GetServicePassword(), uint16_t(1234));
    // The long address becomes valid from the command 0 answer.
    QVERIFY(ownDevice->LongAddressIsValid());
}

void TestSingleDevice::identifyingIsRefusedWhileBusy()
{
    auto rig = detected(true);
    // Polling address 64 is refused even while the network is idle.
    QCOMPARE(rig->net->AddDeviceToIdentify(64), -1);
    rig->net->GetDevice(0)->PrepareMeasBatch();
    QVERIFY(rig->net->StartSingleBatchCommandList(0, sys_stat_ReadingDeviceData));
    // While the batch runs, identifying and adopting are both refused.
    QCOMPARE(rig->net->AddDeviceToIdentify(5), -1);
    QCOMPARE(rig->net->AdoptIdentifiedDevice(0), THARTNetwork::adr_NotSupported);
    rig->Run();
    QCOMPARE(rig->net->GetDeviceCount(), 1);
    // Once the run ends, identifying works and appends at index 1 after the one detected device.
    QCOMPARE(rig->net->AddDeviceToIdentify(5), 1);
    // Index 7 has no device, so adoption returns adr_NotSupported.
    QCOMPARE(rig->net->AdoptIdentifiedDevice(7), THARTNetwork::adr_NotSupported);
}

QTEST_GUILESS_MAIN(TestSingleDevice)
#include "tst_single_device.moc"
