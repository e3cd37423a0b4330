// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560's batches run step by step against the simulated ZR560 in-process (the same
// device model hartsim puts on a pseudo-terminal), with the commands the simulator heard
// as the evidence; and the setting check as a table.
#include "devices/echo_curve_target.h"
#include "devices/hart_qor_zr560.h"
#include "devices/zr560_rules.h"
#include "devices/zr560_upload_plan.h"
#include "params/param_item.h"
#include "params/builtin_param_lists.h"
#include "params/param_holder.h"
#include "params/param_items.h"
#include "sim/sim_bus.h"
#include "sim/sim_transmitter.h"
#include "sim/sim_zr560.h"
#include "hart/response_codes.h"
#include "network/batch_walker.h"
#include "tables/vmt_holder.h"

#include <QTest>

#include <cstring>

using namespace orvex;
using hartsim::SimBus;
using hartsim::SimDevice;
using hartsim::SimIdentity;
using hartsim::SimRequest;
using hartsim::SimTransmission;

namespace {

// Drives the ZR560 device object's batches against the in-process ZR560 simulator and checks what
// the simulator heard and what came back into the parameter list, the table and the echo-curve
// holder. A Loop owns the simulated bus, the device object and its built-in list, and records
// every request the simulator receives. Each test prepares a batch, then walks it with
// TBatchWalker, either once (Run) or as one round of a cycle (RunRecordingPass); each step builds
// a frame, feeds it to the bus and hands the answer to the device's Process. The data-driven tests
// check the setting check codes and the unit changes that go through TZR560UploadPlan.
struct Heard {
    int command;
    QByteArray data;
};

// A ZR560 device object with its built-in list, on a simulated loop with one ZR560.
struct Loop {
    // The bus owns the simulated device; sim, t and z all reach into it, so the bus must outlive
    // them and is declared first.
    SimBus bus;
    SimDevice *sim = nullptr;
    std::shared_ptr<hartsim::SimTransmitter> t;
    std::shared_ptr<hartsim::SimZr560> z;
    // Simulated clock handed to the transmitter; Exchange moves it on by 100 after each command,
    // so consecutive commands never share a time.
    qint64 now = 1000;
    TParameterHolder list;
    THART_QorZR560 dev;
    TEchoCurveTarget *echo = nullptr;
    // Every request the simulator received, in order, with its command number and data bytes;
    // tests clear it between phases so that only the phase under test is compared.
    QList<Heard> heard;
    // Set by Run when it stops early: either the step could not build its frame, or the exchange
    // failed.
    QString failure;
    // Replaces the simulator's answer (the whole slave frame) to a command when set.
    std::function<QByteArray(const SimRequest &)> answerOverride;

    // Several lambdas here capture this, so a Loop must stay where it was built: a copy or move
    // would leave the clock and request hooks pointing at the old object.
    explicit Loop(const QStringList &options = {})
    {
        // The device ID 0x123456 is used again below as DevID, so the device object's identity
        // matches the one simulated device on the bus.
        SimIdentity id = SimDevice::Zr560(0, 0x123456);
        // Options such as a password, a busy command or a refused command change how the simulator
        // answers; tests pass them as strings.
        id.modelOptions = options;
        sim = &bus.AddDevice(id);
        t = hartsim::SimTransmitter::Attach(*sim);
        t->Clock = [this] { return now; };
        z = hartsim::SimZr560::Of(*sim);
        // The default request hook only records; ExchangeOrOverride swaps it out for one exchange
        // and puts this same hook back.
        bus.OnRequest = [this](const SimRequest &r, const QByteArray &, const SimDevice *) {
            heard.append({r.command, r.data});
        };
        QString error;
        // Without its built-in list the device object has no parameters to read or write, so a
        // load failure ends the whole test program rather than one test.
        if (!LoadBuiltInParameterList(list.Parameters(), QString::fromLatin1(kZR560ParameterListName), &error))
            qFatal("The built-in ZR560 list does not load: %s", qPrintable(error));
        dev.SetParameterData(&list);
        TDevice ident{};
        ident.DevFactID = 151;
        ident.DevTypeID = 236;
        ident.DevID = 0x123456;
        ident.DevHARTType = 5;
        dev.SetDeviceIDData(ident);
        // The device object takes ownership of the echo-curve target; echo keeps a raw pointer to
        // it, valid for as long as dev holds the target.
        auto target = std::make_unique<TEchoCurveTarget>();
        echo = target.get();
        dev.SetOscilloscopeFncCORVANEPCField(std::move(target));
    }
    TParameterItems &P() { return list.Parameters(); }

    // One command: the device's outgoing frame goes to the bus, whatever the simulator transmits
    // in reply is gathered into out, and the device parses it. False when the simulator sent
    // nothing or Process did not return cerr_OK. The transmit hook is cleared afterwards so later
    // feeds do not write into this call's local buffer.
    bool Exchange()
    {
        QByteArray out;
        bus.OnTransmit = [&](const SimTransmission &tx) { out += tx.All(); };
        bus.Feed(dev.GetOutgoingFrame());
        bus.OnTransmit = nullptr;
        now += 100;
        return !out.isEmpty() && dev.Process(out) == cerr_OK;
    }

    // Runs the batch as a window's batch runs, walked by the network's rules (control steps
    // decide, an indexed step repeats); a failed command ends it. True when it ran to its end.
    bool Run()
    {
        // The walk reads a copy: a step may rebuild the device's list.
        const std::vector<TBatchListItem> steps = dev.BatchList();
        // bwm_Once walks the list a single time; Start and Advance stop at each step that sends a
        // command (bws_Query) and at bws_End when the list is done.
        TBatchWalker walk(steps, TBatchWalker::bwm_Once);
        TBatchWalker::TWalkStop stop = walk.Start();
        while (stop == TBatchWalker::bws_Query) {
            // QueryFnc builds the step's frame in the device object; a false here means nothing
            // was sent, so heard stays as it was.
            if (!walk.Current().QueryFnc()) {
                failure = QStringLiteral("not built: ") + dev.LastBuildErrorStr();
                return false;
            }
            if (!Exchange()) {
                // heard.last() is the command the simulator received last, which is the one that
                // failed; -1 when the simulator heard nothing at all.
                failure = QStringLiteral("command %1 failed, rc %2, frame error %3")
                              .arg(heard.isEmpty() ? -1 : heard.last().command)
                              .arg(dev.LastResponseCodes().ResponsesCMD)
                              .arg(int(dev.GetLastFrameError()));
                return false;
            }
            stop = walk.Advance();
        }
        // Any stop other than bws_End after the last query counts as not having run to the end.
        return stop == TBatchWalker::bws_End;
    }

    // One round of the recording cycle, walked by the network's rules: result 3 or a failed
    // command jumps past the next separator and calls it; separators reached in order are
    // passed.
    void RunRecordingPass()
    {
        // A copy for the same reason as in Run: a step may rebuild the device's list while the
        // walk is going on.
        const std::vector<TBatchListItem> steps = dev.BatchList();
        // bwm_Circle wraps back to the first step after the last; OnWrap is the only thing that
        // ends the loop, after exactly one round.
        TBatchWalker walk(steps, TBatchWalker::bwm_Circle);
        bool round = false;
        walk.OnWrap = [&round] { round = true; };
        TBatchWalker::TWalkStop stop = walk.Start();
        while (stop == TBatchWalker::bws_Query && !round) {
            // A step that builds no frame counts as failed the same way as a failed exchange, and
            // short-circuits so nothing is sent.
            const bool good = walk.Current().QueryFnc() && ExchangeOrOverride();
            // On failure SkipSection moves past the next separator, so the rest of that section is
            // not sent and the next section's steps follow.
            stop = good ? walk.Advance() : walk.SkipSection();
        }
    }

    // Like Exchange, but when answerOverride returns a non-empty frame for a request, that frame
    // becomes the whole answer and the simulator's own transmission is dropped by muting the
    // transmit hook. An empty return leaves the simulator to answer as usual.
    bool ExchangeOrOverride()
    {
        if (!answerOverride)
            return Exchange();
        QByteArray out;
        bus.OnTransmit = [&](const SimTransmission &tx) { out += tx.All(); };
        const QByteArray frame = dev.GetOutgoingFrame();
        // The request hook replaces the default one for this exchange only; it still records the
        // request, so heard looks the same with or without an override.
        bus.OnRequest = [&](const SimRequest &r, const QByteArray &, const SimDevice *) {
            heard.append({r.command, r.data});
            if (QByteArray own = answerOverride(r); !own.isEmpty())
                out = own, bus.OnTransmit = [](const SimTransmission &) {};
        };
        bus.Feed(frame);
        bus.OnTransmit = nullptr;
        // Restores the recording-only hook the constructor set, so later Exchange calls behave as
        // before.
        bus.OnRequest = [this](const SimRequest &r, const QByteArray &, const SimDevice *) {
            heard.append({r.command, r.data});
        };
        return !out.isEmpty() && dev.Process(out) == cerr_OK;
    }

    // The command numbers alone, in the order heard, for comparing against an expected sequence.
    QList<int> Commands() const
    {
        QList<int> c;
        for (const Heard &h : heard)
            c << h.command;
        return c;
    }
    // Marks each numbered parameter as selected for the next write or read batch.
    void Tick(std::initializer_list<int> numbers)
    {
        for (int n : numbers)
            P().SetPDwlUplCheckedState(n, true);
    }
};

// n copies of one command, e.g. Repeat(160, 6) is six 160s in a row.
QList<int> Repeat(int command, int n) { return QList<int>(n, command); }

} // namespace

class TestZr560Batches : public QObject {
    Q_OBJECT

private slots:
    void unitCasesThroughTheUploadPlan_data();
    void unitCasesThroughTheUploadPlan();
    void checkLimitsAreMillimetresInTheUnitInForce_data();
    void checkLimitsAreMillimetresInTheUnitInForce();
    void readAllSettingsReadsEveryGroupAndTheTable();
    void writeSelectedSendsOnlyTheirCommandsAndReadsBack();
    void serviceLengthUnitSelectsSystemAndIndex();
    void lengthUnitAloneMustNotLeaveAMixedDevice();
    void mixedUnitSelectionIsRefusedWithNothingBuilt();
    void unitChangeWritesAndConfirmsOnlyAfterTheWrites();
    void unitChangeWithAnUnknownCodeSendsNothing();
    void unitChangeFailingHalfWayConfirmsNothing();
    void writeProtectedDeviceRefusesAndUnlocks();
    void busyAnswerEndsTheBatch();
    void tableReadSkipsPointsOfAnEmptyTable();
    void tableWriteOfAnEmptyTableSendsOnlyTheSize();
    void selectedTablePointsOnly();
    void echoCurveReadBlockByBlock();
    void echoCurveWithABlockMissingStaysInvalid();
    void echoGainAskedOrTheDevicesOwn_data();
    void echoGainAskedOrTheDevicesOwn();
    void emptyPreparesLeaveNoOldBatch();
    void resetBatches();
    void recordingWithoutEchoBlocksLeavesTheCurveInvalid();
    void recordingFailedCommandInvalidatesItsSection();
    void paramReadBatchFollowsTheSelection();
    void settingCheck_data();
    void settingCheck();
    void checkMessages();
    void makerWriteRaisesConfigurationChanged();
};

// Writes a three-point table first so the full read has table points to fetch, then empties the
// program's table so the read alone must restore it.
void TestZr560Batches::readAllSettingsReadsEveryGroupAndTheTable()
{
    Loop loop;
    // Three table points in the simulated device.
    QCOMPARE(loop.z->TableSize(), uint8_t(0));
    // Points (1, 10), (2, 20), (3, 30): the third point's output, 30, is checked after the read.
    loop.dev.VMT_Table().SetTableSize(3);
    for (int i = 0; i < 3; ++i) {
        loop.dev.VMT_Table().Items(i)->SetInputValue(float(i + 1));
        loop.dev.VMT_Table().Items(i)->SetOutputValue(float(10 * (i + 1)));
    }
    loop.dev.PrepareVMTWriteBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    loop.dev.VMT_Table().SetTableSize(0);
    loop.heard.clear();

    loop.dev.PrepareAllSettingRDBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    // The expected sequence is fixed: the three 164s match the three points written above; any
    // change in the batch's order or group count shows here.
    const QList<int> expected = QList<int>{12, 13} + Repeat(160, 6) + QList<int>{14, 15, 48, 132} + Repeat(54, 4) +
                                Repeat(134, 4) + QList<int>{142} + Repeat(140, 3) + QList<int>{50, 162} +
                                Repeat(164, 3);
    QCOMPARE(loop.Commands(), expected);
    // The groups arrived: tank height and probe length (pair 0) in metres, the table.
    float p5 = 0, p7 = 0;
    QVERIFY(loop.P().GetPValue(5, p5));
    QVERIFY(loop.P().GetPValue(7, p7));
    // The simulator keeps millimetres and the list shows metres here, so the list value is the
    // simulator's value divided by 1000.
    QCOMPARE(p5, loop.z->TankHeightMm() / 1000.0f);
    QCOMPARE(p7, loop.z->ProbeLengthMm() / 1000.0f);
    QCOMPARE(loop.dev.VMT_Table().TableSize(), 3);
    QCOMPARE(loop.dev.VMT_Table().Items(2)->OutputValue(), 30.0f);
}

void TestZr560Batches::writeSelectedSendsOnlyTheirCommandsAndReadsBack()
{
    Loop loop;
    // A full read first, so the list holds the device's current values before they are changed.
    loop.dev.PrepareAllSettingRDBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    loop.heard.clear();

    QVERIFY(loop.P().SetPValue(5, 8.5f) >= 0);   // tank height, m
    QVERIFY(loop.P().SetPValue(18, 12.0f) >= 0); // damping, s
    loop.Tick({5, 18});
    QVERIFY2(loop.dev.PrepareParamWriteBatch(), qPrintable(loop.dev.LastBuildErrorStr()));
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    // Only the commands for the two ticked parameters are sent: 135 for the tank height and 34 for
    // the damping, in that order.
    QCOMPARE(loop.Commands(), (QList<int>{135, 34}));
    QCOMPARE(loop.heard.at(0).data.at(0), char(0)); // pair 0
    // 8.5 m written arrives in the simulator as 8500 mm.
    QCOMPARE(loop.z->TankHeightMm(), 8500.0f);

    // Read back into a fresh list.
    loop.P().SetPValue(5, 1.0f);
    loop.P().SetPValue(18, 1.0f);
    loop.dev.PrepareAllSettingRDBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    float p5 = 0, p18 = 0;
    loop.P().GetPValue(5, p5);
    loop.P().GetPValue(18, p18);
    QCOMPARE(p5, 8.5f);
    QCOMPARE(p18, 12.0f);
}

void TestZr560Batches::serviceLengthUnitSelectsSystemAndIndex()
{
    Loop loop;
    // Remembered to show that ResetValueToLastOkValue takes P80 back to what it was before the
    // change.
    const float before = loop.P().GetItemByPID(80)->LastOkValue();
    loop.P().SetPValue(80, 47.0f); // inch
    loop.P().SetPValue(81, 112.0f); // cubic feet: the imperial system holds both
    loop.Tick({80, 81});
    // Building the batch turns the ticked P80 and P81 into the system and index settings P0, P1
    // and P2; the two source parameters are unticked and the three targets are ticked.
    QVERIFY2(loop.dev.PrepareParamWriteBatch(), qPrintable(loop.dev.LastBuildErrorStr()));
    QCOMPARE(loop.P().GetPDwlUplCheckedState(80), false);
    QCOMPARE(loop.P().GetPDwlUplCheckedState(81), false);
    QVERIFY(loop.P().GetPDwlUplCheckedState(0));
    QVERIFY(loop.P().GetPDwlUplCheckedState(1));
    QVERIFY(loop.P().GetPDwlUplCheckedState(2));
    // P0 becomes 1 and both indexes 0 for inch with cubic feet.
    QCOMPARE(loop.P().GetPValueATDigitSingle(0), 1.0f);
    QCOMPARE(loop.P().GetPValueATDigitSingle(1), 0.0f);
    QCOMPARE(loop.P().GetPValueATDigitSingle(2), 0.0f);
    // Four steps are built for the unit change.
    QCOMPARE(loop.dev.BatchList().size(), size_t(4));
    // P1 counts as changed but not yet in the device, so the reset below can still undo the whole
    // change.
    QVERIFY(loop.P().GetItemByPID(1)->ValueChanged());
    loop.P().ResetValueToLastOkValue();
    QCOMPARE(loop.P().GetItemByPID(80)->Value(), before);
}

void TestZr560Batches::lengthUnitAloneMustNotLeaveAMixedDevice()
{
    // Inch with the cubic metres in force has no engineering system: refused, nothing built,
    // never a device on inch whose volumes the program then labels cubic feet.
    Loop loop;
    loop.P().SetPValue(80, 47.0f);
    loop.Tick({80});
    QVERIFY(!loop.dev.PrepareParamWriteBatch());
    // The refusal names both units so the user sees which pair has no system.
    QVERIFY(loop.dev.LastBuildErrorStr().contains(QStringLiteral("inch")));
    QVERIFY(loop.dev.LastBuildErrorStr().contains(QStringLiteral("cum")));
    // A refused build leaves no steps at all, so a later Run has nothing to send.
    QCOMPARE(loop.dev.BatchList().size(), size_t(0));
}

void TestZr560Batches::mixedUnitSelectionIsRefusedWithNothingBuilt()
{
    Loop loop;
    // Leaves a table-read batch in the list; the refusal must clear it rather than leave it to be
    // run.
    loop.dev.PrepareVMTReadBatch(); // an earlier batch must not survive
    loop.P().SetPValue(0, 1.0f);    // imperial
    loop.P().SetPValue(1, 7.0f);    // an index only the metric row has
    // P5 is ticked alongside P1 to show that a good setting in the same batch does not let the
    // mixed selection through.
    loop.Tick({1, 5});
    QVERIFY(!loop.dev.PrepareParamWriteBatch());
    QVERIFY(loop.dev.BatchList().empty());
    QCOMPARE(loop.dev.LastBuildErrorStr(), THART_QorZR560::MixedLengthUnitText());
}

void TestZr560Batches::unitChangeWritesAndConfirmsOnlyAfterTheWrites()
{
    Loop loop;
    // Starts from an empty list so the batch holds only the unit change.
    loop.dev.ClearBatchList();
    const float before = loop.P().GetPValueATDigitSingle(80);
    loop.dev.AddBatchTo_ChangeVolAndDistUnitBatch(47, 40, false); // inch, US gallon
    // Nothing is taken into the list while the batch is built.
    QCOMPARE(loop.P().GetPValueATDigitSingle(80), before);
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    // Four 53s; the second data byte of each is the unit code, e.g. 012f carries 47 and 0328
    // carries 40, the same byte the upload-plan test reads as the unit.
    QCOMPARE(loop.Commands(), (QList<int>{53, 53, 53, 53}));
    QCOMPARE(loop.heard.at(0).data.toHex(), QByteArray("012f"));
    QCOMPARE(loop.heard.at(2).data.toHex(), QByteArray("0328"));
    // After the run the list holds the new system and units and none of them counts as changed,
    // because the device has confirmed them.
    QCOMPARE(loop.P().GetPValueATDigitSingle(0), 1.0f);
    QCOMPARE(loop.P().GetPValueATDigitSingle(80), 47.0f);
    QCOMPARE(loop.P().GetPValueATDigitSingle(81), 40.0f);
    for (int n : {0, 1, 2, 80, 81})
        QVERIFY2(!loop.P().GetItemByPID(n)->ValueChanged(), qPrintable(QString::number(n)));
    QCOMPARE(loop.dev.UnitsCode_Hossz(), uint8_t(47));
    // The simulated transmitter's variable 0 now reports unit 47 as well, so the device object and
    // the simulator agree.
    QCOMPARE(loop.t->VariableUnit(0), uint8_t(47));
}

void TestZr560Batches::unitChangeWithAnUnknownCodeSendsNothing()
{
    Loop loop;
    loop.dev.ClearBatchList();
    QVERIFY(loop.P().SetPValue(80, 49.0f) >= 0);
    // The step cannot be built, so Run fails on QueryFnc before anything reaches the bus.
    loop.dev.AddBatchTo_ChangeVolAndDistUnitBatch(47, 7 /* a pressure unit */, false);
    QVERIFY(!loop.Run());
    QVERIFY(loop.heard.isEmpty());
    // Neither unit was taken: the list still says millimetres.
    QCOMPARE(loop.P().GetPValueATDigitSingle(80), 49.0f);
    QVERIFY(!loop.dev.LastBuildErrorStr().isEmpty());
    // Metric length with an imperial volume: no system holds both.
    loop.dev.ClearBatchList();
    // 45 with 40 is refused in the same way: nothing is sent.
    loop.dev.AddBatchTo_ChangeVolAndDistUnitBatch(45, 40, false);
    QVERIFY(!loop.Run());
    QVERIFY(loop.heard.isEmpty());
}

void TestZr560Batches::unitChangeFailingHalfWayConfirmsNothing()
{
    Loop loop;
    QVERIFY(loop.P().SetPValue(80, 49.0f) >= 0);
    // Marks 49 as the value the device holds, so ResetValueToLastOkValue below goes back to it.
    loop.P().ValuesChangedOK();
    loop.t->SetWriteProtected(true); // every 53 refused with 7
    loop.dev.ClearBatchList();
    loop.dev.AddBatchTo_ChangeVolAndDistUnitBatch(47, 40, false);
    QVERIFY(!loop.Run());
    // The walk stops at the first refused 53, so one command is heard.
    QCOMPARE(loop.Commands(), QList<int>{53});
    // The new values are in the list, but none counts as being in the device.
    QVERIFY(loop.P().GetItemByPID(80)->ValueChanged());
    QVERIFY(loop.P().GetItemByPID(1)->ValueChanged());
    loop.P().ResetValueToLastOkValue();
    QCOMPARE(loop.P().GetPValueATDigitSingle(80), 49.0f);
}

void TestZr560Batches::writeProtectedDeviceRefusesAndUnlocks()
{
    // With a password option the simulator starts write-protected, and the first write must be
    // refused with response code 7.
    Loop loop({QStringLiteral("password=tank1")});
    QVERIFY(loop.z->WriteProtected());
    loop.P().SetPValue(5, 7.0f);
    loop.Tick({5});
    QVERIFY2(loop.dev.PrepareParamWriteBatch(), qPrintable(loop.dev.LastBuildErrorStr()));
    QVERIFY(!loop.Run());
    QCOMPARE(loop.dev.LastResponseCodes().ResponsesCMD, uint8_t(7));
    // The device's error text for response code 7.
    QCOMPARE(loop.dev.HARTErrorStr(), QStringLiteral("INWRITE PROTECT!"));

    // A wrong password is refused, the right one unlocks, and the write goes through.
    loop.dev.SetPassword(QStringLiteral("wrong"));
    // PrepareSetResetPasswordBatch sends the password set with SetPassword; with the wrong one the
    // batch fails and the simulator stays protected.
    loop.dev.PrepareSetResetPasswordBatch();
    QVERIFY(!loop.Run());
    QVERIFY(loop.z->WriteProtected());
    loop.dev.SetPassword(QStringLiteral("tank1"));
    loop.dev.PrepareSetResetPasswordBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    QVERIFY(!loop.z->WriteProtected());
    // The ticked P5 is still selected, so the same write is built again and now goes through: 7 m
    // becomes 7000 mm.
    QVERIFY2(loop.dev.PrepareParamWriteBatch(), qPrintable(loop.dev.LastBuildErrorStr()));
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    QCOMPARE(loop.z->TankHeightMm(), 7000.0f);
}

void TestZr560Batches::busyAnswerEndsTheBatch()
{
    // busy=134 makes the simulator answer command 134 as busy; Run stops there, so 134 is the last
    // command heard.
    Loop loop({QStringLiteral("busy=134")});
    loop.dev.PrepareAllSettingRDBatch();
    QVERIFY(!loop.Run());
    QCOMPARE(loop.Commands().last(), 134);
    QVERIFY(IsBusy(loop.dev.LastResponseCodes()));
}

void TestZr560Batches::tableReadSkipsPointsOfAnEmptyTable()
{
    Loop loop;
    // Four points in the program while the simulator's table is empty: the read must bring the
    // size to 0 without asking for any point.
    loop.dev.VMT_Table().SetTableSize(4); // stale points in the program
    loop.dev.PrepareVMTReadBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    QCOMPARE(loop.Commands(), QList<int>{142});
    QCOMPARE(loop.dev.VMT_Table().TableSize(), 0);
}

void TestZr560Batches::tableWriteOfAnEmptyTableSendsOnlyTheSize()
{
    Loop loop;
    // With a program table of size 0 the write sends only 143, with the size byte 00.
    loop.dev.PrepareVMTWriteBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    QCOMPARE(loop.Commands(), QList<int>{143});
    QCOMPARE(loop.heard.at(0).data.toHex(), QByteArray("00"));

    loop.heard.clear();
    loop.dev.VMT_Table().SetTableSize(2);
    loop.dev.ClearBatchList();
    // The clear batch sets the program table to 0 as it is built, before anything is sent, and
    // then sends the same single 143.
    loop.dev.AddBatchTo_VMTClearBatch();
    QCOMPARE(loop.dev.VMT_Table().TableSize(), 0);
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    QCOMPARE(loop.Commands(), QList<int>{143});
}

void TestZr560Batches::selectedTablePointsOnly()
{
    Loop loop;
    TVMTHolder &table = loop.dev.VMT_Table();
    table.SetTableSize(5);
    for (int i = 0; i < 5; ++i) {
        table.Items(i)->SetInputValue(float(i));
        table.Items(i)->SetOutputValue(float(i * 100));
    }
    // Only points 1 and 4 are selected; their indexes appear as the first data byte of each 141.
    table.Items(1)->SetSelected(true);
    table.Items(4)->SetSelected(true);
    loop.dev.PrepareVMTWriteOnlySelectedBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    QCOMPARE(loop.Commands(), (QList<int>{141, 141, 143}));
    QCOMPARE(int(loop.heard.at(0).data.at(0)), 1);
    QCOMPARE(int(loop.heard.at(1).data.at(0)), 4);

    loop.heard.clear();
    // Spoiling point 4's output proves the selected read fetched it from the device.
    table.Items(4)->SetOutputValue(-1);
    loop.dev.PrepareVMTReadOnlySelectedBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    // The read of the selected points first asks for the size (142), then one 140 for each
    // selected point.
    QCOMPARE(loop.Commands(), (QList<int>{142, 140, 140}));
    QCOMPARE(table.Items(4)->OutputValue(), 400.0f);

    // Nothing selected: the size only.
    for (int i = 0; i < 5; ++i)
        table.Items(i)->SetSelected(false);
    loop.heard.clear();
    // With no point selected, the read is only the size request.
    loop.dev.PrepareVMTReadOnlySelectedBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    QCOMPARE(loop.Commands(), QList<int>{142});
}

void TestZr560Batches::echoCurveReadBlockByBlock()
{
    Loop loop;
    // A full read first so the settings the echo curve carries are in the list.
    loop.dev.PrepareAllSettingRDBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    loop.heard.clear();
    // Gain 4 is asked for the curve; the echo-gain test shows which value is then sent.
    loop.dev.SetAskedGain_OscilloscopeFncCORVANEPCField(4);
    loop.dev.PrepareOscDataReadBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    const TOscilloscopeDataHolderForCorvanePC &h = loop.echo->Holder();
    const int blocks = loop.z->BlockCount();
    QVERIFY(blocks > 0);
    QCOMPARE(int(h.NumberOfBlocks()), blocks);
    // 148, then the first 184, then one 184 per block, then 156, two 134s and a 164 for the
    // settings that come with the curve.
    const QList<int> expected = QList<int>{148, 184} + Repeat(184, blocks) + QList<int>{156, 134, 134, 164};
    QCOMPARE(loop.Commands(), expected);
    QVERIFY(h.Valid());
    // Blocks were asked for in order 1..N.
    for (int b = 1; b <= blocks; ++b)
        QCOMPARE(int(uint8_t(loop.heard.at(1 + b).data.at(1))), b);
    // The pulse information and the settings came with the curve.
    QCOMPARE(h.PulseInfo().RefPozInWindow, loop.z->RefPozInWindow());
    QVERIFY(h.PulseInfo().LevelEchoExists());
    // Tank height in the holder is in metres, the simulator's millimetres divided by 1000.
    QCOMPARE(h.OtherParamInfo().TankHeight_P5, loop.z->TankHeightMm() / 1000.0f);
}

void TestZr560Batches::echoCurveWithABlockMissingStaysInvalid()
{
    // The cut option makes the walk fail partway through the curve; the holder must not be marked
    // valid with part of the blocks.
    Loop loop({QStringLiteral("cut=184:3:0")});
    loop.dev.PrepareOscDataReadBatch();
    QVERIFY(!loop.Run());
    QVERIFY(!loop.echo->Holder().Valid());
}

void TestZr560Batches::echoGainAskedOrTheDevicesOwn_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("p22");
    QTest::addColumn<int>("sent");
    // In these rows an asked gain of 0 or 2 is sent as it is, while 4 and 200 send P22's value
    // instead.
    QTest::newRow("asked 2") << 2 << 1 << 2;
    QTest::newRow("asked 0") << 0 << 3 << 0;
    QTest::newRow("asked 4: P22") << 4 << 3 << 3;
    QTest::newRow("asked 200: P22") << 200 << 1 << 1;
}

void TestZr560Batches::echoGainAskedOrTheDevicesOwn()
{
    QFETCH(int, asked);
    QFETCH(int, p22);
    QFETCH(int, sent);
    Loop loop;
    loop.P().SetPValue(22, float(p22));
    loop.dev.SetAskedGain_OscilloscopeFncCORVANEPCField(uint8_t(asked));
    QVERIFY(loop.dev.OscilloscopeFNC_FORCORVANEPC_Trans0());
    QVERIFY(loop.Exchange());
    // The first data byte is 0 and the second the gain actually sent.
    QCOMPARE(loop.heard.at(0).data.toHex(), (QByteArray(1, 0) + QByteArray(1, char(sent))).toHex());
}

void TestZr560Batches::emptyPreparesLeaveNoOldBatch()
{
    Loop loop;
    loop.dev.PrepareAllSettingRDBatch();
    QVERIFY(!loop.dev.BatchList().empty());
    // Reset with neither part chosen returns false and still empties a list left by an earlier
    // prepare.
    QVERIFY(!loop.dev.PrepareResetSelectedParametersBatch(false, false));
    QVERIFY(loop.dev.BatchList().empty());
    loop.dev.PrepareAllSettingRDBatch();
    // This recording batch comes out empty and clears the earlier read batch too.
    loop.dev.PrepareRecordingCMDBatch(2, 0);
    QVERIFY(loop.dev.BatchList().empty());
    // A write batch with nothing selected holds nothing either.
    loop.dev.PrepareAllSettingRDBatch();
    // Unlike the reset, a write with nothing ticked succeeds but builds no steps.
    QVERIFY2(loop.dev.PrepareParamWriteBatch(), qPrintable(loop.dev.LastBuildErrorStr()));
    QVERIFY(loop.dev.BatchList().empty());
}

void TestZr560Batches::resetBatches()
{
    Loop loop;
    // A one-point table in the simulator so the reset can be seen bringing its size to 0.
    loop.dev.VMT_Table().SetTableSize(1);
    loop.dev.PrepareVMTWriteBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    QCOMPARE(loop.z->TableSize(), uint8_t(1));
    loop.heard.clear();
    QVERIFY(loop.dev.PrepareResetSelectedParametersBatch(true, true));
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    // Two resets, told apart by the third data byte: 0 for the first and 1 for the second.
    QCOMPARE(loop.Commands(), (QList<int>{171, 171}));
    QCOMPARE(loop.heard.at(0).data.at(2), char(0));
    QCOMPARE(loop.heard.at(1).data.at(2), char(1));
    // The service code sent is the setting's.
    QCOMPARE(loop.heard.at(0).data.left(2).toHex(), QByteArray("16c2"));
    QCOMPARE(loop.z->TableSize(), uint8_t(0));
}

void TestZr560Batches::recordingWithoutEchoBlocksLeavesTheCurveInvalid()
{
    Loop loop;
    // Marked valid in advance so the test shows the pass taking validity away.
    loop.echo->Holder().SetValidState(true);
    loop.dev.PrepareRecordingCMDBatch(0, 1);
    // Preparing this recording batch sets the holder's asked gain to 4 by itself.
    QCOMPARE(loop.echo->Holder().AskedGainValue(), uint8_t(4));
    // The device reports a curve without blocks.
    loop.answerOverride = [&loop](const SimRequest &r) -> QByteArray {
        // Only the first 184 (data byte 0) is answered here; every other request gets the
        // simulator's own answer.
        if (r.command != 184 || r.data.size() < 1 || r.data.at(0) != 0)
            return {};
        // Fifteen data bytes of zeros; byte 14 is the block count, so the device is told the curve
        // has no blocks.
        QByteArray d(15, 0);
        d[14] = 0; // number of blocks
        return hartsim::SimBus::BuildAnswer(*loop.sim, r, hartsim::SimReply{0, 0, d, false});
    };
    loop.RunRecordingPass();
    const QList<int> c = loop.Commands();
    // With no blocks the section ends at its first 184, so the echo section's remaining reads,
    // including 156, never happen.
    QCOMPARE(c.count(184), 1); // no block reads
    QVERIFY(!c.contains(156));
    QVERIFY(!loop.echo->Holder().Valid());
    // The other sections were read whole.
    QVERIFY(loop.P().Valid());
}

void TestZr560Batches::recordingFailedCommandInvalidatesItsSection()
{
    // refuse=140:2 makes the simulator refuse 140 in this pass; the second pass below gets
    // answers.
    Loop loop({QStringLiteral("refuse=140:2")});
    loop.dev.VMT_Table().SetTableSize(2);
    loop.dev.PrepareVMTWriteBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    // Marked valid so the failed point read can be seen invalidating it.
    loop.dev.VMT_Table().SetValidState(true);
    loop.heard.clear();
    loop.dev.PrepareRecordingCMDBatch(1, 0);
    loop.RunRecordingPass();
    QVERIFY(!loop.dev.VMT_Table().Valid());
    // The cycle went on with the measured values after the table section.
    const QList<int> c = loop.Commands();
    // The first 140 fails, so the section's other point is skipped and the pass goes on with
    // command 3.
    QCOMPARE(c.count(140), 1);
    QVERIFY(c.indexOf(3) > c.indexOf(140));
    // This recording batch reads no echo curve.
    QVERIFY(!c.contains(184));
    // A second pass with a device that answers marks the table valid again.
    loop.heard.clear();
    loop.RunRecordingPass();
    QVERIFY(loop.dev.VMT_Table().Valid());
}

void TestZr560Batches::paramReadBatchFollowsTheSelection()
{
    Loop loop;
    // Six ticked parameters, each from a different group, give one command each in the order
    // shown.
    loop.Tick({5, 18, 45, 62, 73, 21});
    loop.dev.PrepareParamReadBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    QCOMPARE(loop.Commands(), (QList<int>{15, 134, 156, 160, 164, 142}));
    // The data bytes say which group each command asks for: pair 0, transaction 4, factory pair 2.
    QCOMPARE(int(loop.heard.at(1).data.at(0)), 0); // pair 0
    QCOMPARE(int(loop.heard.at(3).data.at(0)), 4); // transaction 4
    QCOMPARE(int(loop.heard.at(4).data.at(0)), 2); // factory pair 2
}

void TestZr560Batches::settingCheck_data()
{
    // Values in the order of numbers in settingCheck; the table column gives only output values.
    QTest::addColumn<QList<float>>("values"); // P5, P6, P7, P8, P11, P16, P17
    QTest::addColumn<QList<float>>("table");  // outputs of the table points
    QTest::addColumn<int>("code");
    QTest::newRow("plausible") << QList<float>{6000, 400, 6000, 300, 1, 0, 6000} << QList<float>{} << 0;
    // 60000 is still in and 60001 out, so the tank-height limit is inclusive.
    QTest::newRow("tank height above 60000") << QList<float>{60001, 400, 6000, 300, 1, 0, 6000} << QList<float>{} << 1;
    QTest::newRow("tank height 60000 is in") << QList<float>{60000, 400, 6000, 300, 1, 0, 6000} << QList<float>{} << 0;
    QTest::newRow("negative tank height") << QList<float>{-1, 400, 6000, 300, 1, 0, 6000} << QList<float>{} << 1;
    QTest::newRow("probe length") << QList<float>{6000, 400, 27001, 300, 1, 0, 6000} << QList<float>{} << 2;
    QTest::newRow("dead zone beyond probe") << QList<float>{6000, 6001, 6000, 300, 1, 0, 6000} << QList<float>{} << 3;
    QTest::newRow("delay beyond dead zone") << QList<float>{6000, 400, 6000, 401, 1, 0, 6000} << QList<float>{} << 4;
    QTest::newRow("20 mA above tank") << QList<float>{6000, 400, 6000, 300, 1, 0, 6001} << QList<float>{} << 7;
    QTest::newRow("20 mA below 4 mA") << QList<float>{6000, 400, 6000, 300, 1, 100, 50} << QList<float>{} << 7;
    QTest::newRow("4 mA negative") << QList<float>{6000, 400, 6000, 300, 1, -5, 10} << QList<float>{} << 8;
    // In output modes 3 and 4 with a table, P17 is judged against the largest table output;
    // without a table P5 is the limit again.
    QTest::newRow("volume mode, 20 mA above table") << QList<float>{6000, 400, 6000, 300, 3, 0, 600}
                                                    << QList<float>{100, 500} << 6;
    QTest::newRow("volume mode, 20 mA in table") << QList<float>{6000, 400, 6000, 300, 4, 0, 500}
                                                 << QList<float>{100, 500} << 0;
    QTest::newRow("volume mode, no table, P5 rules") << QList<float>{6000, 400, 6000, 300, 3, 0, 600}
                                                     << QList<float>{} << 0;
    QTest::newRow("volume mode, no table, above P5") << QList<float>{500, 400, 6000, 300, 3, 0, 600}
                                                     << QList<float>{} << 7;
}

void TestZr560Batches::settingCheck()
{
    QFETCH(QList<float>, values);
    QFETCH(QList<float>, table);
    QFETCH(int, code);
    Loop loop;
    const int numbers[] = {5, 6, 7, 8, 11, 16, 17};
    for (int i = 0; i < 7; ++i)
        QVERIFY(loop.P().SetPValue(numbers[i], values[i]) >= 0);
    loop.dev.VMT_Table().SetTableSize(int(table.size()));
    for (int i = 0; i < table.size(); ++i)
        loop.dev.VMT_Table().Items(i)->SetOutputValue(table[i]);
    // Starts at 99 so a code 0 result shows the check really wrote got.
    uint16_t got = 99;
    QString message;
    // The check returns true exactly when it finds a wrong value; the message is filled only then.
    QCOMPARE(loop.dev.CheckParameterValuesIsWrong(got, message), code != 0);
    QCOMPARE(int(got), code);
    QCOMPARE(message.isEmpty(), code == 0);
}

void TestZr560Batches::checkMessages()
{
    QCOMPARE(THART_QorZR560::GetWrongParameterValuesErrorMessagesStr(1),
             QStringLiteral("The given height of the tank is not correct!\r\nPlease check the value!"));
    // Codes 6 and 7 share one message text.
    QCOMPARE(THART_QorZR560::GetWrongParameterValuesErrorMessagesStr(6),
             THART_QorZR560::GetWrongParameterValuesErrorMessagesStr(7));
    QCOMPARE(THART_QorZR560::GetWrongParameterValuesErrorMessagesStr(8),
             QStringLiteral("The assignment value of 4mA is not correct!\r\nPlease check the value!"));
    // An unlisted code gives the fallback text, while 0 gives no text at all.
    QCOMPARE(THART_QorZR560::GetWrongParameterValuesErrorMessagesStr(9), QStringLiteral("Unknown error..."));
    QCOMPARE(THART_QorZR560::GetWrongParameterValuesErrorMessagesStr(0), QString());
}

void TestZr560Batches::makerWriteRaisesConfigurationChanged()
{
    Loop loop;
    // The simulator's field device status starts with bit 0x40 clear and has it set after a write.
    QCOMPARE(loop.t->FieldDeviceStatus() & 0x40, 0);
    loop.P().SetPValue(5, 9.0f);
    loop.Tick({5});
    QVERIFY2(loop.dev.PrepareParamWriteBatch(), qPrintable(loop.dev.LastBuildErrorStr()));
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    QVERIFY(loop.t->FieldDeviceStatus() & 0x40);
}


using Changes = QList<QPair<int, float>>;

namespace {

// Reads a big-endian IEEE float, the byte order in the heard data: bytes 41 20 00 00 give 10.0.
// Returns -1 when fewer than four bytes remain, a value any expected setting differs from in these
// tests.
float FloatAt(const QByteArray &d, int at)
{
    if (d.size() < at + 4)
        return -1.0f;
    const quint32 u = (quint32(uint8_t(d[at])) << 24) | (quint32(uint8_t(d[at + 1])) << 16)
                      | (quint32(uint8_t(d[at + 2])) << 8) | quint32(uint8_t(d[at + 3]));
    float f = 0;
    // memcpy rather than a pointer cast copies the bits without breaking aliasing rules.
    std::memcpy(&f, &u, 4);
    return f;
}

// Puts the simulated device into the units (length, volume) and reads every setting, as a
// user finds it before a write.
void StartIn(Loop &loop, uint8_t length, uint8_t volume)
{
    loop.dev.ClearBatchList();
    // The true third argument differs from the false used by the unit-change tests above; whatever
    // it selects, this run must finish for the test to go on.
    loop.dev.AddBatchTo_ChangeVolAndDistUnitBatch(length, volume, true);
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    // Makes the freshly read values the confirmed ones and unticks everything, so only the changes
    // the test then gives are selected.
    loop.P().AllValuesChangedOKAndClearCheckedState();
    // Clearing heard leaves only the write's commands to compare.
    loop.heard.clear();
}

// The user's changes through the upload plan, as the window and orvex-cli send them. An
// empty text when the batch was built, else the refusal.
QString Plan(Loop &loop, const QList<QPair<int, float>> &changes)
{
    for (const auto &c : changes) {
        loop.P().SetPValue(c.first, c.second);
        // SetPCheckedState, not Tick, is the selection the upload plan reads.
        loop.P().SetPCheckedState(c.first, true);
    }
    loop.dev.ClearBatchList();
    // The plan decides in two steps: Start checks the selection and Build creates the steps; any
    // decision other than up_Ready returns its Text as the refusal.
    TZR560UploadPlan plan(loop.dev, false);
    TZR560UploadPlan::TDecision d = plan.Start();
    if (d.Step == TZR560UploadPlan::up_Ready)
        d = plan.Build();
    return d.Step == TZR560UploadPlan::up_Ready ? QString() : d.Text;
}

// The first heard request with this command and, when firstByte is 0 or more, with that first data
// byte; nullptr when none matches.
const Heard *Find(const Loop &loop, int command, int firstByte = -1)
{
    for (const Heard &h : loop.heard)
        if (h.command == command && (firstByte < 0 || (!h.data.isEmpty() && uint8_t(h.data[0]) == firstByte)))
            return &h;
    return nullptr;
}

} // namespace

void TestZr560Batches::unitCasesThroughTheUploadPlan_data()
{
    QTest::addColumn<int>("startLength");
    QTest::addColumn<int>("startVolume");
    QTest::addColumn<Changes>("changes");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QList<int>>("units53"); // the codes command 53 carries, in order
    QTest::addColumn<float>("tankAfter");    // P5 read back, in the unit read back
    QTest::addColumn<float>("probeAfter");   // P7 read back
    using C = Changes;
    // The simulated tank is 12 m high with an 11.5 m probe.
    QTest::newRow("m to mm with the tank height") << 45 << 43 << C{{80, 49}, {5, 10000}} << false << QList<int>{49, 49}
                                                  << 10000.0f << 11500.0f;
    QTest::newRow("m to mm with the probe length") << 45 << 43 << C{{80, 49}, {7, 11000}} << false
                                                   << QList<int>{49, 49} << 12000.0f << 11000.0f;
    QTest::newRow("m to cm with the dead zone") << 45 << 43 << C{{80, 48}, {6, 50}} << false << QList<int>{48, 48}
                                                << 1200.0f << 1150.0f;
    QTest::newRow("m to mm with the threshold") << 45 << 43 << C{{80, 49}, {9, 500}} << false << QList<int>{49, 49}
                                                << 12000.0f << 11500.0f;
    // A unit change alone also sends 53 twice with the new code; 12 m and 11.5 m read back as 1200
    // and 1150 in code 48.
    QTest::newRow("a unit change alone") << 45 << 43 << C{{80, 48}} << false << QList<int>{48, 48} << 1200.0f
                                         << 1150.0f;
    // No unit change: no 53, and P5 reads back as written, 10, with the probe still 11.5.
    QTest::newRow("the same unit, a length") << 45 << 43 << C{{5, 10}} << false << QList<int>{} << 10.0f << 11.5f;
    // 12000 mm / 25.4 = 472.44 and 11500 / 25.4 = 452.76 in code 47.
    QTest::newRow("imperial pair") << 45 << 43 << C{{80, 47}, {81, 112}} << false << QList<int>{47, 47, 112, 112}
                                   << 472.44095f << 452.75592f;
    QTest::newRow("imperial pair with the tank height in inch")
        << 45 << 43 << C{{80, 44}, {81, 40}, {5, 40}} << false << QList<int>{44, 44, 40, 40} << 40.0f << 37.729660f;
    QTest::newRow("system and indexes") << 49 << 43 << C{{0, 1}, {1, 1}, {2, 2}} << false
                                        << QList<int>{44, 44, 46, 46} << 39.370079f << 37.729660f;
    // Rows with refused true pair a length and a volume from different systems, or change one side
    // alone so that it no longer matches the other.
    QTest::newRow("m with cubic feet") << 45 << 43 << C{{80, 45}, {81, 112}} << true << QList<int>{} << 0.0f << 0.0f;
    QTest::newRow("cm with gallons") << 45 << 43 << C{{80, 48}, {81, 40}} << true << QList<int>{} << 0.0f << 0.0f;
    QTest::newRow("inch with cubic metres") << 45 << 43 << C{{80, 47}, {81, 43}} << true << QList<int>{} << 0.0f
                                            << 0.0f;
    QTest::newRow("inch alone on a metric device") << 45 << 43 << C{{80, 47}} << true << QList<int>{} << 0.0f << 0.0f;
    QTest::newRow("cubic feet alone on a metric device") << 49 << 43 << C{{81, 112}} << true << QList<int>{} << 0.0f
                                                        << 0.0f;
    // A metric volume alone on a metric device is accepted and sends 53 twice with 41; the lengths
    // stay in millimetres.
    QTest::newRow("a metric volume alone") << 49 << 43 << C{{81, 41}} << false << QList<int>{41, 41} << 12000.0f
                                           << 11500.0f;
}

void TestZr560Batches::unitCasesThroughTheUploadPlan()
{
    QFETCH(int, startLength);
    QFETCH(int, startVolume);
    QFETCH(Changes, changes);
    QFETCH(bool, refused);
    QFETCH(QList<int>, units53);
    QFETCH(float, tankAfter);
    QFETCH(float, probeAfter);
    Loop loop;
    StartIn(loop, uint8_t(startLength), uint8_t(startVolume));
    // StartIn reports its failure with QVERIFY2, which returns only from StartIn, so the test must
    // stop here itself.
    if (QTest::currentTestFailed())
        return;
    float distanceBefore = 0;
    // The threshold distance as read in the start unit, compared at the end with what the
    // threshold pair sent.
    loop.P().GetPValue(zp_ThresholdDistance, distanceBefore);
    const uint8_t lengthBefore = loop.dev.UnitsCode_Hossz();
    const QString why = Plan(loop, changes);
    if (refused) {
        QVERIFY2(!why.isEmpty(), "the write was not refused");
        // A refusal must leave no batch and send nothing, not even the unit part.
        QVERIFY(loop.dev.BatchList().empty());
        QVERIFY(loop.heard.isEmpty());
        return;
    }
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    QList<int> codes;
    for (const Heard &h : loop.heard)
        if (h.command == 53 && h.data.size() >= 2)
            codes << uint8_t(h.data[1]);
    QCOMPARE(codes, units53);
    auto gives = [&changes](int n) {
        for (const auto &c : changes)
            if (c.first == n)
                return true;
        return false;
    };
    // Pair 0 is sent exactly when the tank height or probe length is among the changes, and pair 3
    // exactly when the threshold amplitude is.
    QCOMPARE(Find(loop, 135, 0) != nullptr, gives(zp_TankHeight) || gives(zp_ProbeLength));
    QCOMPARE(Find(loop, 135, 3) != nullptr, gives(zp_ThresholdAmplitude));
    // Command 135 pair 0 carries both values in the unit the device has by then.
    if (const Heard *pair0 = Find(loop, 135, 0)) {
        float tank = 0, probe = 0;
        loop.P().GetPValue(zp_TankHeight, tank);
        loop.P().GetPValue(zp_ProbeLength, probe);
        // Tank height at bytes 1 to 4 and probe length at 5 to 8 of pair 0 match the list values
        // after the plan ran.
        QCOMPARE(FloatAt(pair0->data, 1), tank);
        QCOMPARE(FloatAt(pair0->data, 5), probe);
    }
    // Read back: what the device now holds, in its new unit.
    loop.heard.clear();
    loop.dev.PrepareAllSettingRDBatch();
    QVERIFY2(loop.Run(), qPrintable(loop.failure));
    float tank = 0, probe = 0;
    loop.P().GetPValue(zp_TankHeight, tank);
    loop.P().GetPValue(zp_ProbeLength, probe);
    // Compared within a relative 1e-4, since values like 472.44095 come from a unit conversion.
    QVERIFY2(qAbs(tank - tankAfter) <= 1e-4f * qAbs(tankAfter), qPrintable(QString::number(double(tank), 'g', 9)));
    QVERIFY2(qAbs(probe - probeAfter) <= 1e-4f * qAbs(probeAfter), qPrintable(QString::number(double(probe), 'g', 9)));
    // The threshold pair carries its distance in millimetres: the distance read before the
    // write, whatever unit it was read in and the device has now.
    if (const Heard *pair3 = Find(loop, 135, 3)) {
        float mm = 0;
        // Converts the distance from the unit it was read in to millimetres, the unit pair 3
        // carries at bytes 5 to 8.
        QVERIFY(ZR560Units::Convert(distanceBefore, lengthBefore, ZR560Units::kMillimetre, 1, 1, mm));
        QCOMPARE(FloatAt(pair3->data, 5), mm);
    }
}

void TestZr560Batches::checkLimitsAreMillimetresInTheUnitInForce_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<float>("tank");
    QTest::addColumn<int>("code");
    // The limit is 60000 mm in every unit: 60 m and 6000 cm are in, 196 ft is 59740.8 mm and in,
    // and 197 ft is 60045.6 mm and out.
    QTest::newRow("60 m is the most") << 45 << 60.0f << 0;
    QTest::newRow("65 m is too high") << 45 << 65.0f << 1;
    QTest::newRow("6000 cm") << 48 << 6000.0f << 0;
    QTest::newRow("6001 cm") << 48 << 6001.0f << 1;
    QTest::newRow("196 ft") << 44 << 196.0f << 0;
    QTest::newRow("197 ft") << 44 << 197.0f << 1;
    QTest::newRow("60000 mm") << 49 << 60000.0f << 0;
}

void TestZr560Batches::checkLimitsAreMillimetresInTheUnitInForce()
{
    QFETCH(int, length);
    QFETCH(float, tank);
    QFETCH(int, code);
    Loop loop;
    // Code 44 is paired with 112 because a length unit needs a volume of the same system, as the
    // refused rows above show.
    const uint8_t volume = length == 44 ? 112 : 43;
    StartIn(loop, uint8_t(length), volume);
    if (QTest::currentTestFailed())
        return;
    // The 20 mA end follows the tank so that only the height is judged.
    loop.P().SetPValue(zp_TankHeight, tank);
    // With the 20 mA value equal to the tank, 4 mA at 0 and the level mode, no other rule can give
    // a code.
    loop.P().SetPValue(zp_Value20mA, tank);
    loop.P().SetPValue(zp_Value4mA, 0);
    loop.P().SetPValue(zp_OutputMode, zom_Level);
    uint16_t got = 0;
    loop.dev.CheckParameterValuesIsWrong(got);
    QCOMPARE(int(got), code);
}

QTEST_GUILESS_MAIN(TestZr560Batches)
#include "tst_zr560_batches.moc"
