// SPDX-License-Identifier: GPL-3.0-or-later
// The recording cycle, the network's background process, against a simulated ZR560 on a
// manual clock: the steps of its batch (commands, control results, separators, the wrap),
// spoilt answers asked again and then cut short, no answer, the busy device, suspension by
// a foreground process and resumption after the idle time, the start trigger, and how each
// mode stops.
#include "devices/device_slots.h"
#include "net_rig.h"
#include "network/recording_process.h"
#include "sim/sim_fault.h"
#include "sim/sim_transmitter.h"

#include <QTest>

using namespace orvex;
using hartsim::SimDevice;
using hartsim::SimFault;
using hartsim::SimFaultKind;

namespace {

// A device whose recording batch is written as words, each step leaving a mark in the trace:
//   1, 2, 3, 12, 13  a command step reading that command ("1" in the trace)
//   1*3              the same step run three times over (an index function)
//   x                a command step whose request cannot be built ("x")
//   c:N              a control step answering N ("cN")
//   s:A              a separator step ("|A" when it is called)
class ScriptDevice : public THART_Generic {
public:
    ScriptDevice(QStringList words, std::shared_ptr<QStringList> trace)
        : FWords(std::move(words)), FTrace(std::move(trace))
    {
    }

    void PrepareRecordingCMDBatch(uint32_t, uint32_t) override
    {
        ClearBatchList();
        for (const QString &w : FWords) {
            const QStringList part = w.split(QLatin1Char(':'));
            if (part[0] == QLatin1String("c")) {
                const int result = part[1].toInt();
                AddBatchItem({}, {}, [this, result] {
                    *FTrace << QStringLiteral("c%1").arg(result);
                    return uint8_t(result);
                });
            } else if (part[0] == QLatin1String("s")) {
                const QString name = part[1];
                AddBatchSeparator([this, name] {
                    *FTrace << QLatin1Char('|') + name;
                    return uint8_t(1);
                });
            } else if (part[0] == QLatin1String("x")) {
                AddBatchItem([this] {
                    *FTrace << QStringLiteral("x");
                    return false;
                });
            } else {
                const int cmd = part[0].section(QLatin1Char('*'), 0, 0).toInt();
                const int times = part[0].contains(QLatin1Char('*')) ? part[0].section(QLatin1Char('*'), 1).toInt() : 1;
                auto left = std::make_shared<int>(times - 1);
                TIndexFnc index;
                if (times > 1)
                    index = [left, times]() -> uint8_t {
                        if (*left == 0) {
                            *left = times - 1;
                            return 255;
                        }
                        --*left;
                        return 0;
                    };
                AddBatchItem([this, cmd] { return Build(cmd); }, index);
            }
        }
    }

private:
    bool Build(int cmd)
    {
        *FTrace << QString::number(cmd);
        switch (cmd) {
        case 1: return RdPrimaryVariable();
        case 2: return RdCurrentPercentOfRange();
        case 3: return RdCurrAndFourDVar();
        case 12: return RdMessage();
        default: return RdTagDescDate();
        }
    }

    QStringList FWords;
    std::shared_ptr<QStringList> FTrace;
};

const char *stateName(TRecordingState s)
{
    static const char *const names[] = {"NotDefined", "IDLE", "CmdQwery", "CmdAnswer", "CmdNoAnswer",
                                        "CmdAnswerButError", "CmdError", "NormalModeWaitStartTrigger",
                                        "SilentModeWaitStartTrigger", "Suspended", "StartNormalMode",
                                        "StartSilentBackgroundMode"};
    return names[int(s)];
}

// A detected simulated ZR560 whose device object runs the given recording batch (the real
// ZR560 device object when words is empty). Every recording event becomes a line of the
// rig's events; with stopAfter the recording is stopped at once when that many requests
// have gone out.
struct RecRig {
    TOrvexDeviceSlotFactory zr560Slots; // outlives the network that uses it
    std::unique_ptr<NetRig> rig = std::make_unique<NetRig>();
    std::shared_ptr<QStringList> trace = std::make_shared<QStringList>();
    QList<int> heard;
    QStringList idle;
    int queries = 0;
    int stopAfter = 0;

    SimDevice *sim = nullptr;
    std::shared_ptr<hartsim::SimTransmitter> transmitter;

    explicit RecRig(const QStringList &words, bool realZr560 = false)
    {
        if (realZr560) {
            // The whole simulated ZR560, maker commands and echo curve included.
            sim = &rig->bus.AddDevice(SimDevice::Zr560(0, 0x100));
            transmitter = hartsim::SimTransmitter::Attach(*sim);
            transmitter->Clock = [this] { return rig->clock.Now(); };
            rig->net->SetDeviceSlotFactory(&zr560Slots);
        } else {
            sim = &rig->AddZr560(0, 0x100);
        }
        if (!realZr560)
            rig->factory.makeDevice = [words, t = trace] { return std::make_unique<ScriptDevice>(words, t); };
        rig->DetectAll(0);
        rig->bus.OnRequest = [this](const hartsim::SimRequest &r, const QByteArray &, const SimDevice *) {
            heard.append(r.command);
        };
        THARTNetwork &n = *rig->net;
        n.OnRecordingStart = [this](THARTNetwork *, int32_t mode) { ev(QStringLiteral("rec start %1").arg(mode)); };
        n.OnRecordingStartButWaitStartTriggerSignal = [this](THARTNetwork *, int32_t mode) {
            ev(QStringLiteral("rec wait %1").arg(mode));
        };
        n.OnRecordingProgress = [this](THARTNetwork *net, int32_t, int32_t cmd, TRecordingState s, int32_t) {
            ev(QStringLiteral("rec state %1 %2").arg(QLatin1String(stateName(s))).arg(cmd));
            if (s == rec_stat_CmdQwery && ++queries == stopAfter)
                net->StopRecording(-1, true);
        };
        n.OnRecordingStop = [this](THARTNetwork *, bool error) { ev(QStringLiteral("rec stop %1").arg(error)); };
        n.OnRecordingFirstCycleEnd = [this](THARTNetwork *) { ev(QStringLiteral("rec first cycle end")); };
        n.OnRecordingError = [this](THARTNetwork *, const QString &text) { ev(QStringLiteral("rec error ") + text); };
        n.OnRecordingIDLECheckerProgress = [this](THARTNetwork *, int32_t left) {
            idle << QString::number(left);
            ev(QStringLiteral("rec idle %1").arg(left));
        };
        rig->events.clear();
        rig->log.Clear_Log();
    }

    void ev(const QString &text) { rig->events.append(text); }
    THARTNetwork &net() { return *rig->net; }
    QStringList states() const { return rig->Events(QStringLiteral("rec state")); }
};

} // namespace

class TestRecording : public QObject {
    Q_OBJECT
private slots:
    void steps_data();
    void steps();
    void spoiltAnswers_data();
    void spoiltAnswers();
    void noAnswerCutsTheSection();
    void busyDeviceEndsWithManualMenuText();
    void silentGivesWayToPollingAndComesBack();
    void silentStartedWhileBusyIsSuspended();
    void windowSuspendsAndResumes();
    void startTrigger_data();
    void startTrigger();
    void stops_data();
    void stops();
    void sendFailureIsAStopByError();
    void silentEndRestoresTheHandlers();
    void refusedStarts_data();
    void refusedStarts();
    void normalHoldsTheNetwork();
    void linksHearTheCycle();
    void realZr560BatchGoesRound_data();
    void realZr560BatchGoesRound();
};

// The step kinds and their jumps, in both modes: the trace shows each request built, each
// control step's answer and each separator called.
void TestRecording::steps_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("requests"); // stopped when that many have gone out
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("end");
    using W = QStringList;
    QTest::newRow("commands in order, round and round")
        << W{"1", "2", "3"} << 5 << "1 2 3 1 2" << "rec stop 0";
    QTest::newRow("control 1 goes on") << W{"c:1", "1", "2"} << 4 << "c1 1 2 c1 1 2" << "rec stop 0";
    QTest::newRow("control 2 passes the next step over")
        << W{"c:2", "1", "2"} << 3 << "c2 2 c2 2 c2 2" << "rec stop 0";
    QTest::newRow("control 3 jumps past the separator, which is called")
        << W{"1", "c:3", "2", "s:A", "3"} << 4 << "1 c3 |A 3 1 c3 |A 3" << "rec stop 0";
    QTest::newRow("control 3 without a separator goes on to the next command")
        << W{"1", "c:3", "c:0", "2"} << 4 << "1 c3 2 1 c3 2" << "rec stop 0";
    QTest::newRow("a separator reached in order is passed") << W{"1", "s:A", "2"} << 4 << "1 2 1 2" << "rec stop 0";
    QTest::newRow("an indexed step repeats") << W{"1*3", "2"} << 5 << "1 1 1 2 1" << "rec stop 0";
    QTest::newRow("control 0 ends the recording") << W{"1", "c:0", "2"} << 0 << "1 c0" << "rec stop 0";
    QTest::newRow("an unknown control result ends it") << W{"1", "c:7", "2"} << 0 << "1 c7" << "rec stop 0";
    QTest::newRow("a request that is not built cuts its section")
        << W{"1", "x", "2", "s:A", "3"} << 3 << "1 x |A 3 1" << "rec stop 0";
}

void TestRecording::steps()
{
    QFETCH(QStringList, words);
    QFETCH(int, requests);
    for (uint32_t mode : {uint32_t(rec_mode_Normal), uint32_t(rec_mode_SilentBackground)}) {
        RecRig r(words);
        r.stopAfter = requests;
        QVERIFY(r.net().StartRecordingNow(mode, 0, 0));
        r.rig->Run(600 * 1000);
        QTEST(r.trace->join(QLatin1Char(' ')), "trace");
        QTEST(r.rig->Events(QStringLiteral("rec stop")).join(';'), "end");
        QVERIFY(!r.net().RecordingIsProgress());
        QCOMPARE(r.net().GetSystemStatus(), sys_stat_IDLE);
        QCOMPARE(r.net().RecordingStatus(), rstatus_IDLE);
        // The first wrap from the last step to the first is told once, later ones never.
        const int wraps = r.rig->Count(QStringLiteral("rec first cycle end"));
        QVERIFY(wraps <= 1);
        if (requests > int(words.size()))
            QCOMPARE(wraps, 1);
        QCOMPARE(r.rig->Count(QStringLiteral("rec start")), 1);
    }
}

// A spoilt answer is asked again three times; a fourth spoilt answer cuts its section
// short (its separator is called) and the cycle goes on after it.
void TestRecording::spoiltAnswers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("spoilt");
    QTest::addColumn<QList<int>>("heard");
    QTest::addColumn<QString>("trace");
    using L = QList<int>;
    const int crc = int(SimFaultKind::BadChecksum);
    QTest::newRow("crc, three re-sends are enough") << crc << 3 << L{1, 2, 2, 2, 2, 3} << "1 2 3 1";
    QTest::newRow("crc, a fourth spoilt answer cuts the section") << crc << 4 << L{1, 2, 2, 2, 2, 1} << "1 2 |A 1 2";
}

void TestRecording::spoiltAnswers()
{
    QFETCH(int, kind);
    QFETCH(int, spoilt);
    RecRig r({"1", "2", "3", "s:A"});
    r.stopAfter = 4;
    r.rig->bus.InjectFault({SimFaultKind(kind), 0, 0, spoilt, 1});
    QVERIFY(r.net().StartRecordingNow(rec_mode_Normal, 0, 0));
    r.rig->Run(600 * 1000);
    QTEST(r.heard.mid(0, 6), "heard");
    QTEST(r.trace->join(QLatin1Char(' ')), "trace");
    QCOMPARE(r.rig->Count(QStringLiteral("rec state CmdAnswerButError")), spoilt);
    QCOMPARE(r.rig->Events(QStringLiteral("rec stop")), QStringList{QStringLiteral("rec stop 0")});
}

// A command that gets no answer after the transport's retries cuts its section short.
void TestRecording::noAnswerCutsTheSection()
{
    RecRig r({"1", "2", "3", "s:A", "12"});
    r.stopAfter = 4;
    r.sim->SetHandler(2, [](SimDevice &, const hartsim::SimRequest &) {
        hartsim::SimReply reply;
        reply.silent = true;
        return reply;
    });
    QVERIFY(r.net().StartRecordingNow(rec_mode_SilentBackground, 0, 0));
    r.rig->Run(600 * 1000);
    QCOMPARE(r.trace->join(QLatin1Char(' ')), QStringLiteral("1 2 |A 12 1"));
    QCOMPARE(r.rig->Count(QStringLiteral("rec state CmdNoAnswer 2")), 1);
    QCOMPARE(r.rig->Events(QStringLiteral("rec stop")), QStringList{QStringLiteral("rec stop 0")});
}

// A ZR560 that answers busy has its manual menu open: the recording ends with the error.
void TestRecording::busyDeviceEndsWithManualMenuText()
{
    for (uint32_t mode : {uint32_t(rec_mode_Normal), uint32_t(rec_mode_SilentBackground)}) {
        RecRig r({"1", "2", "3"});
        r.rig->bus.InjectFault({SimFaultKind::ResponseCode, 32, 0, 1, 2});
        QVERIFY(r.net().StartRecordingNow(mode, 0, 0));
        r.rig->Run(600 * 1000);
        QCOMPARE(r.heard, (QList<int>{1, 2, 3}));
        QCOMPARE(r.rig->Events(QStringLiteral("rec stop")), QStringList{QStringLiteral("rec stop 1")});
        QCOMPARE(r.rig->Events(QStringLiteral("rec error")),
                 QStringList{QStringLiteral("rec error ") + THARTNetwork::ManualMenuLockedText});
        QCOMPARE(r.net().RecordingLastError(), THARTNetwork::ManualMenuLockedText);
        QCOMPARE(r.net().GetSystemStatus(), sys_stat_IDLE);
        // The stop is told before the error, so a listener knows the error from the network.
        const int stop = int(r.rig->events.indexOf(QStringLiteral("rec stop 1")));
        const int error = int(r.rig->events.indexOf(QStringLiteral("rec error ") + THARTNetwork::ManualMenuLockedText));
        QVERIFY2(stop >= 0 && stop < error, qPrintable(r.rig->events.join('\n')));
    }
}

// Polling starts during a silent recording: the cycle gives way at once, and once polling
// has ended and the network has been idle for ten seconds it starts again at its first step.
void TestRecording::silentGivesWayToPollingAndComesBack()
{
    RecRig r({"1", "2", "3"});
    QVERIFY(r.net().StartRecordingNow(rec_mode_SilentBackground, 0, 0));
    QCOMPARE(r.net().GetSystemStatus(), sys_stat_RecordingSilentMode);
    r.rig->clock.Advance(150); // the first request is on the line
    QVERIFY(r.net().SetPollingNoWindowModeEnabled(true));
    QVERIFY(r.net().AddItemToPollingList(0));
    r.trace->clear();
    QVERIFY(r.net().DevicePollingOn_ONECycle());
    QVERIFY(r.net().RecordingSuspended());
    QCOMPARE(r.net().RecordingStatus(), rstatus_Suspended);
    QCOMPARE(r.net().RecordingState(), rec_stat_Suspended);
    // Polling runs undisturbed: the cycle built nothing meanwhile.
    int64_t pollingEnd = -1;
    r.rig->net->OnPollingDeviceEnd = [&](THARTNetwork *) { pollingEnd = r.rig->clock.Now(); };
    int64_t resumedAt = -1;
    r.rig->net->OnSystemStatusChanged = [&](THARTNetwork *, int32_t s) {
        if (s == sys_stat_RecordingSilentMode && resumedAt < 0)
            resumedAt = r.rig->clock.Now();
    };
    r.stopAfter = r.queries + 2;
    r.rig->Run(600 * 1000);
    QVERIFY(pollingEnd > 0);
    QVERIFY(resumedAt > pollingEnd);
    QCOMPARE(r.trace->join(QLatin1Char(' ')), QStringLiteral("1 2"));
    // The checker counted down from 10 to 0 (again from 10 while the network was busy).
    const QStringList tail = r.idle.mid(r.idle.lastIndexOf(QStringLiteral("10")));
    QCOMPARE(tail.join(' '), QStringLiteral("10 9 8 7 6 5 4 3 2 1 0 -1"));
    QVERIFY(resumedAt - pollingEnd >= 10 * 1000);
    QVERIFY(resumedAt - pollingEnd <= 11 * 1000);
    QCOMPARE(r.rig->Events(QStringLiteral("rec stop")), QStringList{QStringLiteral("rec stop 0")});
}

void TestRecording::silentStartedWhileBusyIsSuspended()
{
    RecRig r({"1", "2"});
    QVERIFY(r.net().SetPollingNoWindowModeEnabled(true));
    QVERIFY(r.net().AddItemToPollingList(0));
    QVERIFY(r.net().DevicePollingOn_ATNoWindowModeEnabled());
    QVERIFY(r.net().StartRecordingNow(rec_mode_SilentBackground, 0, 0));
    QCOMPARE(r.states(), (QStringList{"rec state StartSilentBackgroundMode 0", "rec state Suspended 0"}));
    QCOMPARE(r.net().RecordingStatus(), rstatus_Suspended);
    QCOMPARE(r.idle, QStringList{"10"});
    QVERIFY(r.trace->isEmpty());
    // While polling goes on, the checker starts over each time it runs out.
    r.rig->Run(25 * 1000);
    QVERIFY2(r.trace->isEmpty(), qPrintable(r.rig->events.join('\n')));
    QVERIFY(r.net().RecordingSuspended());
    r.net().DevicesPollingStopImmediately();
    r.stopAfter = r.queries + 1;
    r.rig->Run(600 * 1000);
    QCOMPARE(r.trace->join(' '), QStringLiteral("1"));
}

// A programming window: SuspendRecording(false) keeps the cycle away however long the
// network is idle; ResumeRecording brings it back at its first step at once.
void TestRecording::windowSuspendsAndResumes()
{
    RecRig r({"1", "2", "3"});
    QVERIFY(r.net().StartRecordingNow(rec_mode_SilentBackground, 0, 0));
    r.rig->clock.Advance(1000);
    r.net().SuspendRecording(false);
    QVERIFY(r.net().RecordingSuspended());
    QCOMPARE(r.net().GetSystemStatus(), sys_stat_IDLE);
    QCOMPARE(r.net().RecordingIdleSecondsLeft(), -1);
    const int before = int(r.heard.size());
    r.rig->Run(120 * 1000);
    QCOMPARE(int(r.heard.size()), before);
    r.trace->clear();
    r.stopAfter = r.queries + 2;
    r.net().ResumeRecording();
    QCOMPARE(r.net().GetSystemStatus(), sys_stat_RecordingSilentMode);
    QCOMPARE(r.net().RecordingStatus(), rstatus_SilentNow);
    r.rig->Run(600 * 1000);
    QCOMPARE(r.trace->join(' '), QStringLiteral("1 2"));
}

void TestRecording::startTrigger_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<int>("waitStatus");
    QTest::addColumn<QString>("waitState");
    QTest::addColumn<QString>("waitLog");
    QTest::addColumn<QString>("triggerLog");
    QTest::addColumn<int>("runStatus");
    QTest::newRow("normal") << uint(rec_mode_Normal) << int(sys_stat_RecordingNormalMode)
                            << "rec state NormalModeWaitStartTrigger 0"
                            << "SYS|Start recording (Normal Mode) - Wait start date! [Device: 97.EC.000100]"
                            << "SYS|Start recording (Normal Mode) - Timer triggered! [Device: 97.EC.000100]"
                            << int(rstatus_NormalStartAtTime);
    QTest::newRow("silent") << uint(rec_mode_SilentBackground) << int(sys_stat_IDLE)
                            << "rec state SilentModeWaitStartTrigger 0"
                            << "SYS|Start recording (Silent Backgroung Mode) - Wait start date! [Device: 97.EC.000100]"
                            << "SYS|Start recording (Silent Backgroung Mode) - Timer triggered! [Device: 97.EC.000100]"
                            << int(rstatus_SilentStartAtTime);
}

void TestRecording::startTrigger()
{
    QFETCH(uint, mode);
    RecRig r({"1", "2"});
    QVERIFY(r.net().StartRecordingAndWaitStartTrigger(mode, 0, 0));
    QTEST(int(r.net().GetSystemStatus()), "waitStatus");
    QCOMPARE(r.states().join(';'), QString::fromLatin1(QTest::currentDataTag()) == QLatin1String("normal")
                                       ? QStringLiteral("rec state NormalModeWaitStartTrigger 0")
                                       : QStringLiteral("rec state SilentModeWaitStartTrigger 0"));
    QTEST(r.states().join(';'), "waitState");
    QTEST(r.rig->LogLines().filter(QStringLiteral("Wait start date")).value(0), "waitLog");
    QCOMPARE(r.rig->Count(QStringLiteral("rec wait")), 1);
    r.rig->Run(30 * 1000);
    QVERIFY(r.heard.isEmpty());
    QVERIFY(!r.net().StartRecordingStartTrigger(3)); // another device: nothing
    QVERIFY(r.net().RecordingIsProgress());
    r.stopAfter = 3;
    QVERIFY(r.net().StartRecordingStartTrigger(0));
    QTEST(int(r.net().RecordingStatus()), "runStatus");
    QTEST(r.rig->LogLines().filter(QStringLiteral("Timer triggered")).value(0), "triggerLog");
    r.rig->Run(600 * 1000);
    QCOMPARE(r.trace->join(' '), QStringLiteral("1 2 1"));
    // A trigger for a recording that is not waiting for one ends it.
    RecRig again({"1", "2"});
    QVERIFY(again.net().StartRecordingNow(mode, 0, 0));
    QVERIFY(!again.net().StartRecordingStartTrigger(0));
    QVERIFY(!again.net().RecordingIsProgress());
    QCOMPARE(again.rig->Events(QStringLiteral("rec stop")), QStringList{QStringLiteral("rec stop 0")});
}

// StopRecording(-1, false) lets a normal cycle finish the exchange on the line; a silent
// one, or a stop at once, ends there and then.
void TestRecording::stops_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("immediately");
    QTest::addColumn<bool>("endsAtOnce");
    QTest::addColumn<QString>("log");
    const QString normal = QStringLiteral("SYS|End recording (Normal mode). [Device: 97.EC.000100]");
    const QString silent = QStringLiteral("SYS|End recording (Silent Background mode). [Device: 97.EC.000100]");
    QTest::newRow("normal, after the answer") << uint(rec_mode_Normal) << false << false << normal;
    QTest::newRow("normal, at once") << uint(rec_mode_Normal) << true << true << normal;
    QTest::newRow("silent") << uint(rec_mode_SilentBackground) << false << true << silent;
    QTest::newRow("silent, at once") << uint(rec_mode_SilentBackground) << true << true << silent;
}

void TestRecording::stops()
{
    QFETCH(uint, mode);
    QFETCH(bool, immediately);
    QFETCH(bool, endsAtOnce);
    RecRig r({"1", "2", "3"});
    QVERIFY(r.net().StartRecordingNow(mode, 0, 0));
    r.rig->clock.Advance(100); // the request is on the line
    r.net().StopRecording(5, immediately); // not the recorded device: nothing
    QVERIFY(r.net().RecordingIsProgress());
    r.net().StopRecording(-1, immediately);
    QCOMPARE(!r.net().RecordingIsProgress(), endsAtOnce);
    r.rig->Run(600 * 1000);
    QVERIFY(!r.net().RecordingIsProgress());
    QCOMPARE(r.rig->Events(QStringLiteral("rec stop")), QStringList{QStringLiteral("rec stop 0")});
    QCOMPARE(r.trace->join(' '), QStringLiteral("1"));
    QCOMPARE(r.states().last(), QStringLiteral("rec state IDLE 1"));
    if (!endsAtOnce)
        QCOMPARE(r.states().mid(r.states().size() - 2, 1), QStringList{"rec state CmdAnswer 1"});
    QTEST(r.rig->LogLines().filter(QStringLiteral("End recording")).value(0), "log");
    QCOMPARE(r.net().GetSystemStatus(), sys_stat_IDLE);
    // The network is free for the next process.
    THART_Generic *dev = r.net().GetDevice(0);
    QVERIFY(dev->RdPrimaryVariable());
    QVERIFY(r.net().SendOneCmd(0));
    r.rig->Run();
    QCOMPARE(r.rig->Events(QStringLiteral("one end")), QStringList{QStringLiteral("one end 0 refused 0")});
}

// The port goes away under a running cycle: the recording ends as a stop by error with the
// transport's text, after one failed send (never a circle of sends that fail).
void TestRecording::sendFailureIsAStopByError()
{
    RecRig r({"1", "2", "s:A", "3"});
    r.rig->net->OnDeviceChanged = [&](THARTNetwork *net, THART_Generic *, TSystemStatus) {
        net->ComEngine()->Close();
    };
    QVERIFY(r.net().StartRecordingNow(rec_mode_Normal, 0, 0));
    r.rig->Run(600 * 1000);
    QCOMPARE(r.heard, QList<int>{1});
    QCOMPARE(r.rig->Events(QStringLiteral("rec stop")), QStringList{QStringLiteral("rec stop 1")});
    const QStringList errors = r.rig->Events(QStringLiteral("rec error"));
    QCOMPARE(errors.size(), 1);
    QVERIFY(!r.net().RecordingLastError().isEmpty());
    QCOMPARE(errors[0], QStringLiteral("rec error ") + r.net().RecordingLastError());
    QCOMPARE(r.trace->join(' '), QStringLiteral("1 2"));
    QCOMPARE(r.net().GetSystemStatus(), sys_stat_IDLE);
}

// A silent recording that may not give way ends with its handlers taken off the transport:
// the next process hears its own answers.
void TestRecording::silentEndRestoresTheHandlers()
{
    RecRig r({"1", "2", "3"});
    TRecordingCycleSettings settings = r.net().RecordingDefaults();
    settings.EnabledSuspendMode = false;
    r.net().SetRecordingDefaults(settings);
    r.stopAfter = 2;
    QVERIFY(r.net().StartRecordingNow(rec_mode_SilentBackground, 0, 0));
    r.rig->Run(600 * 1000);
    QVERIFY(!r.net().RecordingIsProgress());
    QCOMPARE(r.net().ComEngine()->MaxRetryCount(), uint8_t(1));
    THART_Generic *dev = r.net().GetDevice(0);
    QVERIFY(dev->RdPrimaryVariable());
    QVERIFY(r.net().SendOneCmd(0));
    r.rig->Run();
    QCOMPARE(r.rig->Events(QStringLiteral("one end")), QStringList{QStringLiteral("one end 0 refused 0")});
    QCOMPARE(r.trace->join(' '), QStringLiteral("1 2"));
}

void TestRecording::refusedStarts_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("end");
    using W = QStringList;
    QTest::newRow("normal, an empty batch") << W{} << uint(rec_mode_Normal) << false << "";
    QTest::newRow("silent, an empty batch") << W{} << uint(rec_mode_SilentBackground) << false << "";
    QTest::newRow("an unknown mode") << W{"1"} << 2u << false << "";
    QTest::newRow("normal, the first control step gives up") << W{"c:0", "1"} << uint(rec_mode_Normal) << false << "";
    QTest::newRow("normal, no step sends") << W{"c:1", "s:A", "c:1"} << uint(rec_mode_Normal) << false << "";
    // Silent prepares without running its steps; the first round finds nothing to send.
    QTest::newRow("silent, no step sends")
        << W{"c:1", "s:A", "c:1"} << uint(rec_mode_SilentBackground) << true << "rec stop 1";
    QTest::newRow("silent, no request can be built")
        << W{"x", "s:A", "x"} << uint(rec_mode_SilentBackground) << true << "rec stop 1";
}

void TestRecording::refusedStarts()
{
    QFETCH(QStringList, words);
    QFETCH(uint, mode);
    RecRig r(words);
    THARTNetwork *net = &r.net();
    const TSystemStatus before = net->GetSystemStatus();
    const uint8_t retries = net->ComEngine()->MaxRetryCount();
    const bool started = net->StartRecordingNow(mode, 0, 0);
    QTEST(started, "started");
    if (!started) {
        QCOMPARE(net->GetSystemStatus(), before);
        QCOMPARE(net->ComEngine()->MaxRetryCount(), retries);
        QVERIFY(!net->RecordingIsProgress());
        return;
    }
    r.rig->Run(600 * 1000);
    QVERIFY(r.heard.isEmpty());
    QTEST(r.rig->Events(QStringLiteral("rec stop")).join(';'), "end");
    QCOMPARE(r.rig->Events(QStringLiteral("rec error")),
             QStringList{QStringLiteral("rec error ") + TRecordingProcess::NoCommandText});
    QCOMPARE(r.net().GetSystemStatus(), sys_stat_IDLE);
}

// A normal recording holds the network: no other process starts until it ends; a device
// whose kind does not record is refused.
void TestRecording::normalHoldsTheNetwork()
{
    RecRig r({"1", "2"});
    QVERIFY(r.net().StartRecordingNow(rec_mode_Normal, 0, 0));
    QCOMPARE(r.net().GetSystemStatus(), sys_stat_RecordingNormalMode);
    QVERIFY(r.net().StartRecordingNow(rec_mode_Normal, 0, 0)); // started already
    QCOMPARE(r.rig->Count(QStringLiteral("rec start")), 1);
    THART_Generic *dev = r.net().GetDevice(0);
    QVERIFY(dev->RdPrimaryVariable());
    QVERIFY(!r.net().SendOneCmd(0));
    QVERIFY(!r.net().DevicePollingOn_ONECycle());
    QVERIFY(!r.net().Detect(3));
    r.net().StopRecording(-1, true);
    QVERIFY(r.net().SendOneCmd(0));

    NetRig plain;
    plain.AddDevice(SimDevice::Generic(0, 0x500));
    plain.factory.acceptAll = true;
    plain.DetectAll(0);
    QCOMPARE(plain.net->GetDeviceCount(), 1);
    QVERIFY(!plain.net->StartRecordingNow(rec_mode_Normal, 0, 0));
    QVERIFY(!plain.net->StartRecordingNow(rec_mode_SilentBackground, 0, 0));
    QCOMPARE(plain.net->GetSystemStatus(), sys_stat_IDLE);
}

// A listener beside the owner (the record sampler) registers a link and hears every event
// of the cycle, before the owner's handler.
void TestRecording::linksHearTheCycle()
{
    RecRig r({"1", "2"});
    QStringList heard;
    THARTNetworkEventLinks link;
    link.FOnRecordingStart = [&](THARTNetwork *, int32_t mode) { heard << QStringLiteral("start %1").arg(mode); };
    link.FOnRecordingProgress = [&](THARTNetwork *, int32_t, int32_t, TRecordingState s, int32_t) {
        if (s == rec_stat_CmdAnswer)
            heard << QStringLiteral("answer");
    };
    link.FOnRecordingFirstCycleEnd = [&](THARTNetwork *) { heard << QStringLiteral("first cycle end"); };
    link.FOnRecordingStop = [&](THARTNetwork *, bool error) { heard << QStringLiteral("stop %1").arg(error); };
    link.FOnRecordingIDLECheckerProgress = [&](THARTNetwork *, int32_t left) {
        heard << QStringLiteral("idle %1").arg(left);
    };
    r.net().RegisterLink(&link);
    QVERIFY(r.net().StartRecordingNow(rec_mode_SilentBackground, 0, 0));
    r.rig->clock.Advance(100);
    r.net().SuspendRecording(true);
    r.stopAfter = r.queries + 3;
    r.rig->Run(600 * 1000);
    r.net().UnRegisterLink(&link);
    QCOMPARE(heard.first(), QStringLiteral("start 1"));
    QCOMPARE(heard.count(QStringLiteral("idle 10")), 1);
    QCOMPARE(heard.count(QStringLiteral("idle 0")), 1);
    QCOMPARE(heard.count(QStringLiteral("first cycle end")), 1);
    QCOMPARE(heard.filter(QStringLiteral("answer")).size(), 2);
    QCOMPARE(heard.last(), QStringLiteral("stop 0"));
}

// The ZR560's own recording batch against the simulated ZR560: the first round ends once and
// the cycle goes on into its second round.
void TestRecording::realZr560BatchGoesRound_data()
{
    QTest::addColumn<uint>("options");
    QTest::newRow("measured values and settings") << 0u;
    QTest::newRow("with the echo curve") << 1u;
}

void TestRecording::realZr560BatchGoesRound()
{
    QFETCH(uint, options);
    RecRig r({}, true);
    QVERIFY(r.net().StartRecordingNow(rec_mode_Normal, options, 0));
    int firstEndAt = -1;
    r.rig->net->OnRecordingFirstCycleEnd = [&](THARTNetwork *) {
        firstEndAt = int(r.heard.size());
        r.ev(QStringLiteral("rec first cycle end"));
    };
    r.rig->Run(20 * 60 * 1000);
    QVERIFY(r.net().RecordingIsProgress());
    QVERIFY(firstEndAt > 10);
    QVERIFY(int(r.heard.size()) > firstEndAt + 5);
    QCOMPARE(r.rig->Count(QStringLiteral("rec state CmdNoAnswer")), 0);
    QCOMPARE(r.rig->Count(QStringLiteral("rec state CmdAnswerButError")), 0);
    QCOMPARE(r.rig->Count(QStringLiteral("rec first cycle end")), 1);
    // The echo curve's blocks are read only when asked for (command 184).
    QCOMPARE(r.heard.contains(184), options == 1);
    r.net().StopRecording(-1, false);
    r.rig->Run();
    QVERIFY(!r.net().RecordingIsProgress());
    QCOMPARE(r.rig->Events(QStringLiteral("rec stop")), QStringList{QStringLiteral("rec stop 0")});
}

QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
