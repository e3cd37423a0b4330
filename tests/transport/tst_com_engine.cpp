// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine_rig.h"

#include <QRegularExpression>
#include <QTest>

using namespace orvex;

namespace {
// The link-grant time at 1200 baud (8 characters of 11 bits: 73.3 ms, rounded up).
constexpr int kRT2 = int(TComEngine::CharTimesMs(TComEngine::LinkGrantChars, 1200));

// A frame with five preambles: delimiter, address bytes, command, byte count, body (response
// code and status for an answer, then data), check byte.
QByteArray Frame(uint8_t delimiter, const QByteArray &address, uint8_t command, const QByteArray &body = {})
{
    // The check byte is the XOR of the delimiter through the body; the five FF preambles are
    // prepended only at the end, so they stay out of it.
    QByteArray f;
    f.append(char(delimiter));
    f.append(address);
    f.append(char(command));
    f.append(char(body.size()));
    f.append(body);
    uint8_t x = 0;
    for (char c : f)
        x ^= uint8_t(c);
    f.append(char(x));
    return QByteArray(5, char(0xFF)) + f;
}

// A short frame carries one address byte with 0x80 ORed in; ShortRequest(0, 1) therefore addresses
// 0x80 with command 1 and an empty body.
QByteArray ShortRequest(uint8_t address, uint8_t command) { return Frame(0x02, QByteArray(1, char(0x80 | address)), command); }
// The body is the response code, a zero status byte and the data, so the byte count is the data
// size + 2; the default data 01 02 gives a count of 4.
QByteArray ShortAnswer(uint8_t address, uint8_t command, uint8_t code = 0, const QByteArray &data = Hex("0102"))
{
    return Frame(0x06, QByteArray(1, char(0x80 | address)), command, QByteArray(1, char(code)) + Hex("00") + data);
}
} // namespace

class TestComEngine : public QObject {
    Q_OBJECT
private slots:
    void goodExchange();
    void retryWaits_data();
    void retryWaits();
    void gapGrowsPerRetry();
    void chunksWithinGap_data();
    void chunksWithinGap();
    void pauseLongerThanGapSplits();
    void sendFromOnReceived();
    void countZero();
    void sendOnClosedPortIsDeferred();
    void ownerResendingOnErrorDoesNotRecurse();
    void staleDeferredErrorDropped();
    void fatalFaultWhileWaiting();
    void fatalFaultWhileIdle();
    void nonFatalFaultIgnored();
    void maxRetryCount_data();
    void maxRetryCount();
    void lateBytesAreUndefinedActivity();
    void idleBytesDroppedBySend();
    void writeFailures_data();
    void writeFailures();
    void reSendLastFrame();
    void reSendWithoutFrame();
    void openFailure();
    void openAndCloseMessages();
    void overflowRestartsBuffer();
    void gapNotRestartedPast300();
    void frameEndBeforeGap();
    void frameEndSplitOverManyReads();
    void frameEndTrailingGarbage();
    void frameEndIncompleteFallsBackToGap();
    void frameEndLengths_data();
    void frameEndLengths();
    void counters();
    void ownerGetsCopyOfAnswer();
    void answerFedDuringWrite();
    void idleBeyondFullBuffer_data();
    void idleBeyondFullBuffer();
    void staleBytesGoneAfterOpen();
    void disconnectedOncePerClose_data();
    void disconnectedOncePerClose();
    void endExchangeEarly_data();
    void endExchangeEarly();
    void tooLongFrame_data();
    void tooLongFrame();
    void inboundFrame();
    void failureKinds_data();
    void failureKinds();
    void linksFollowTheEngine();
    void linkLeavesDuringAnEvent();
    void lateAnswerDroppedBeforeNextRequest();
    void lateAnswerNeverTakenByNextRequest();
    void notThisRequestsAnswer_data();
    void notThisRequestsAnswer();
    void foreignFrameBeforeOurs_data();
    void foreignFrameBeforeOurs();
    void busyIsNotRetried();
    void linkGrantAfterEveryTransaction_data();
    void linkGrantAfterEveryTransaction();
    void noAnswerTimeFromLastByte_data();
    void noAnswerTimeFromLastByte();
    void busyLineHoldsTheRequest();
    void heldNoticesKeepTheTiming_data();
    void heldNoticesKeepTheTiming();
    void slaveFrameBytesToCome_data();
    void slaveFrameBytesToCome();
};

void TestComEngine::goodExchange()
{
    EngineRig rig;
    rig.engine->SetFrameEndDetection(false);
    // OnWritten fires when the engine writes to the port; the answer is scheduled 50 ms after that
    // moment.
    rig.line->OnWritten = [&](FakeSerialLine *l, const QByteArray &) { l->FeedAt(rig.Now() + 50, SampleAnswer()); };
    rig.Send(SampleRequest());
    // The line is quiet, so the request goes out inside Send and the engine is already waiting
    // when Send returns.
    QVERIFY(rig.engine->InTransaction());
    QCOMPARE(rig.engine->ComState(), cst_WAIT);
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.answers.size(), 1);
    QCOMPARE(rig.answers[0].bytes, SampleAnswer());
    QCOMPARE(rig.answers[0].at, 50 + 500); // the gap after the last byte
    QVERIFY(!rig.engine->InTransaction()); // the exchange is closed on delivery
    // READY comes before IDLE: the answer is handed over, then the engine falls idle.
    QCOMPARE(rig.states, QStringList({"TX", "WAIT", "RX", "READY", "IDLE"}));
    QCOMPARE(rig.LogLines(),
             QStringList({"STX|OutFrame: FF FF FF FF FF 02 80 00 00 [82] ",
                          "ACK|InputFrame: FF FF FF FF FF 06 80 00 0E 00 00 FE >97< EC 05 05 01 01 08 00 12 34 56 [75] "}));
    // The answer timer is armed first with the 1000 ms wait, then twice with the 500 ms gap.
    QCOMPARE(rig.clock.IntervalsOf("answer"), QList<int>({1000, 500, 500}));
    QVERIFY(rig.errors.isEmpty());
}

void TestComEngine::retryWaits_data()
{
    QTest::addColumn<int>("maxRetry");
    QTest::addColumn<int>("waitTimeout");
    QTest::addColumn<QList<int>>("waits");
    // Each retry waits 100 ms longer than the try before: waitTimeout + 100 × try. With 3 retries
    // from 1000 this gives 1000, 1100, 1200 and 1300.
    QTest::newRow("3 retries") << 3 << 1000 << QList<int>{1000, 1100, 1200, 1300};
    QTest::newRow("no retries") << 0 << 1000 << QList<int>{1000};
    QTest::newRow("short wait, 5 retries") << 5 << 200 << QList<int>{200, 300, 400, 500, 600, 700};
    QTest::newRow("9 retries") << 9 << 50 << QList<int>{50, 150, 250, 350, 450, 550, 650, 750, 850, 950};
}

void TestComEngine::retryWaits()
{
    QFETCH(int, maxRetry);
    QFETCH(int, waitTimeout);
    QFETCH(QList<int>, waits);
    EngineRig rig;
    rig.engine->SetMaxRetryCount(uint8_t(maxRetry));
    rig.engine->SetWaitTimeout(uint32_t(waitTimeout));
    rig.Send(SampleRequest());
    rig.clock.RunUntilIdle();

    QCOMPARE(rig.clock.IntervalsOf("answer"), waits);
    // One write per try: the first one plus one per retry.
    QCOMPARE(rig.line->Writes().size(), maxRetry + 1);
    // Every retry leaves the link-grant time (RT2) after the wait that ran out.
    int64_t t = 0;
    // With 3 retries, a 1000 ms wait and kRT2 = 74, the writes are at 0, 1074, 2248 and 3522, and
    // the error comes at 3522 + 1300 = 4822.
    for (int i = 0; i < rig.line->Writes().size(); ++i) {
        QCOMPARE(rig.line->Writes()[i].at, t);
        QCOMPARE(rig.line->Writes()[i].bytes, SampleRequest());
        // No link-grant time follows the last wait, because no write comes after it.
        t += waits[i] + (i + 1 < rig.line->Writes().size() ? kRT2 : 0);
    }
    QCOMPARE(rig.errors.size(), 1);
    QCOMPARE(rig.errors[0].event, QStringLiteral("OnError"));
    QCOMPARE(rig.errors[0].text, QStringLiteral("No answer!"));
    QCOMPARE(rig.errors[0].at, t);
    QCOMPARE(rig.LogLines().last(), QStringLiteral("FERR|No answer!"));
    // One RETRY log line per retry and none for the first try, so 0 retries log none.
    QCOMPARE(rig.LogClasses().count("RETRY"), maxRetry);
    QCOMPARE(rig.engine->ComState(), cst_IDLE);
    QVERIFY(!rig.engine->InTransaction());
    QCOMPARE(rig.states.mid(rig.states.size() - 2), QStringList({"FAILED", "IDLE"}));
}

void TestComEngine::gapGrowsPerRetry()
{
    EngineRig rig;
    rig.engine->SetFrameEndDetection(false);
    int writes = 0;
    // The third write is the second retry, so it is the only one answered.
    rig.line->OnWritten = [&](FakeSerialLine *l, const QByteArray &) {
        if (++writes == 3)
            l->FeedAt(rig.Now() + 10, SampleAnswer());
    };
    rig.Send(SampleRequest());
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.answers.size(), 1);
    // Two missing answers, then the answer on the second retry: gap 500 + 2 x 50.
    QCOMPARE(rig.clock.IntervalsOf("answer"), QList<int>({1000, 1100, 1200, 600, 600}));
    // The writes are at 0, then 1000 + 74 = 1074, then 1074 + 1100 + 74 = 2248. The answer comes
    // 10 ms later and is delivered 600 ms after that: 2858.
    QCOMPARE(rig.answers[0].at, 1000 + kRT2 + 1100 + kRT2 + 10 + 600);
}

void TestComEngine::chunksWithinGap_data()
{
    QTest::addColumn<bool>("frameEnd");
    QTest::newRow("gap only") << false;
    QTest::newRow("frame-end detection") << true;
}

void TestComEngine::chunksWithinGap()
{
    QFETCH(bool, frameEnd);
    EngineRig rig;
    rig.engine->SetFrameEndDetection(frameEnd);
    const QByteArray answer = SampleAnswer();
    rig.Send(SampleRequest());
    // The gaps of 300 ms and 450 ms are each under the 500 ms gap, so all three chunks make one
    // frame.
    rig.line->FeedAt(100, answer.left(3));
    rig.line->FeedAt(400, answer.mid(3, 7));
    rig.line->FeedAt(850, answer.mid(10));
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.answers.size(), 1);
    QCOMPARE(rig.answers[0].bytes, answer);
    // Frame-end detection delivers as soon as the last chunk completes the frame; gap-only
    // delivery waits 500 ms after it.
    QCOMPARE(rig.answers[0].at, frameEnd ? 850 : 850 + 500);
    QCOMPARE(rig.LogClasses(), QStringList({"STX", "ACK"}));
}

void TestComEngine::pauseLongerThanGapSplits()
{
    EngineRig rig;
    rig.engine->SetFrameEndDetection(false);
    const QByteArray answer = SampleAnswer();
    rig.Send(SampleRequest());
    rig.line->FeedAt(100, answer.left(8));
    // This chunk comes 501 ms after the first, one past the gap. The first 8 bytes are delivered
    // at 100 + 500 = 600, and the rest is idle reception.
    rig.line->FeedAt(100 + 501, answer.mid(8));
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.answers.size(), 1);
    QCOMPARE(rig.answers[0].bytes, answer.left(8));
    QCOMPARE(rig.answers[0].at, 600);
    const QStringList lines = rig.LogLines();
    QCOMPARE(lines.size(), 3);
    // The warning dumps the bytes from index 8 on, which arrived after delivery.
    QCOMPARE(lines[2], QStringLiteral("WARNING|Undefined Receive activity! Received InputFrame: 0E 00 00 FE 97 EC 05 "
                                      "05 01 01 08 00 12 34 56 [75] "));
    QCOMPARE(rig.log.Lines().back().ClassType, LogClass_Warning);
}

void TestComEngine::sendFromOnReceived()
{
    EngineRig rig;
    int answered = 0;
    rig.line->OnWritten = [&](FakeSerialLine *l, const QByteArray &) { l->FeedAt(rig.Now() + 30, SampleAnswer()); };
    // Replacing the rig's OnReceived leaves rig.answers empty, so this handler counts the answers
    // itself.
    rig.engine->OnReceived = [&](THartLink *e, TComRxBuffer &, uint16_t &count) {
        QCOMPARE(int(count), SampleAnswer().size());
        // The exchange is closed before OnReceived runs, so a Send from inside it starts a new
        // exchange instead of being refused.
        QVERIFY(!e->InTransaction());
        if (++answered < 3) {
            const QByteArray req = SampleRequest();
            QVERIFY(e->Send(reinterpret_cast<const uint8_t *>(req.constData()), uint16_t(req.size())));
            // The frame waits for the link-grant time after the answer's last byte.
            QCOMPARE(e->ComState(), cst_TX);
            QVERIFY(e->InTransaction());
        }
    };
    rig.Send(SampleRequest());
    rig.clock.RunUntilIdle();
    QCOMPARE(answered, 3);
    QCOMPARE(rig.line->Writes().size(), 3);
    // Frame-end detection delivers at 30, so the next write waits kRT2 and goes at 30 + 74 = 104,
    // then at 208.
    QCOMPARE(rig.line->Writes()[1].at, 30 + kRT2);
    QCOMPARE(rig.line->Writes()[2].at, 2 * (30 + kRT2));
    QVERIFY(rig.errors.isEmpty());
    QCOMPARE(rig.LogClasses(), QStringList({"STX", "ACK", "STX", "ACK", "STX", "ACK"}));
}

void TestComEngine::countZero()
{
    EngineRig rig;
    // A valid pointer with a count of 0: the failure comes from the count alone.
    rig.engine->Send(reinterpret_cast<const uint8_t *>("x"), 0);
    QVERIFY(rig.errors.isEmpty()); // never from inside Send
    // The failure is reported from a pending event, not from inside Send; RunPending delivers it.
    rig.clock.RunPending();
    QCOMPARE(rig.errors.size(), 1);
    QCOMPARE(rig.errors[0].event, QStringLiteral("OnErrorByDataSend"));
    QCOMPARE(rig.errors[0].text, QStringLiteral("0 bytes send is impossible!"));
    QCOMPARE(rig.engine->ComState(), cst_IDLE);
    QCOMPARE(rig.states, QStringList({"FAILED", "IDLE"}));
    QCOMPARE(rig.LogLines(), QStringList({"ERR|Error: The buffer Count=0! "}));
    QVERIFY(rig.line->Writes().isEmpty());
}

void TestComEngine::sendOnClosedPortIsDeferred()
{
    // The rig is not opened, so every Send finds the port closed.
    EngineRig rig(false);
    bool inSend = true;
    // inSend stays true until Send returns, so this QVERIFY fails if OnError is called from inside
    // Send.
    rig.engine->OnError = [&](THartLink *, const QString &text, TComFailureKind) {
        QVERIFY(!inSend);
        rig.errors.append({rig.Now(), "OnError", text});
    };
    // Send returns false at once, while the error waits for the clock.
    QVERIFY(!rig.engine->Send(reinterpret_cast<const uint8_t *>(SampleRequest().constData()), 10));
    inSend = false;
    QVERIFY(rig.errors.isEmpty());
    rig.clock.RunPending();
    QCOMPARE(rig.errors.size(), 1);
    QCOMPARE(rig.errors[0].text, QStringLiteral("No Port for send!"));
    QCOMPARE(rig.LogLines(), QStringList({"ERR|No Port for send!"}));
    QCOMPARE(rig.engine->ComState(), cst_IDLE);
    QVERIFY(!rig.engine->InTransaction());
}

void TestComEngine::ownerResendingOnErrorDoesNotRecurse()
{
    EngineRig rig(false);
    int depth = 0;
    int maxDepth = 0;
    int calls = 0;
    // Each failed Send schedules its error instead of calling it. An owner that sends again from
    // OnError therefore never nests: 1000 calls with a depth of at most 1.
    rig.engine->OnError = [&](THartLink *e, const QString &, TComFailureKind) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        if (++calls < 1000) {
            const QByteArray req = SampleRequest();
            e->Send(reinterpret_cast<const uint8_t *>(req.constData()), uint16_t(req.size()));
        }
        --depth;
    };
    rig.Send(SampleRequest());
    // RunUntilIdle keeps delivering the pending errors until the 1000th call stops sending.
    rig.clock.RunUntilIdle();
    QCOMPARE(calls, 1000);
    QCOMPARE(maxDepth, 1);
}

void TestComEngine::staleDeferredErrorDropped()
{
    EngineRig rig(false);
    rig.Send(SampleRequest()); // fails: the port is closed
    rig.engine->Open();
    rig.Send(SampleRequest()); // a newer exchange starts before the error is delivered
    rig.line->FeedAt(rig.Now() + 20, SampleAnswer());
    rig.clock.RunUntilIdle();
    // The pending error belonged to the first exchange. It is dropped because a newer exchange
    // started, and the newer one's answer is delivered.
    QVERIFY(rig.errors.isEmpty());
    QCOMPARE(rig.answers.size(), 1);
}

void TestComEngine::fatalFaultWhileWaiting()
{
    EngineRig rig;
    rig.Send(SampleRequest());
    // 300 ms into the 1000 ms wait.
    rig.clock.Advance(300);
    // A read failure is fatal. The waiting owner gets OnError with TerminatedErrorText, then
    // OnComEngineTerminatedError with code -1, not the 5 given to the fault.
    rig.line->RaiseFault(QString::fromLatin1(kPortReadFailed), 5, QStringLiteral("Input/output error"));
    QCOMPARE(rig.errors.size(), 2);
    QCOMPARE(rig.errors[0].event, QStringLiteral("OnError"));
    QCOMPARE(rig.errors[0].text, TComEngine::TerminatedErrorText);
    QCOMPARE(rig.errors[1].event, QStringLiteral("OnComEngineTerminatedError"));
    QCOMPARE(rig.errors[1].text, QStringLiteral("A kommunikációs port megszünt! -1"));
    QVERIFY(!rig.engine->InTransaction());
    QVERIFY(rig.engine->TerminatedErrorOn());
    QVERIFY(!rig.engine->Connected());
    // mid(1) skips the STX line of the request.
    QCOMPARE(rig.LogLines().mid(1),
             QStringList({"ERR|ComEngineError:  ComportMsg: ReadFile function failed, WinErrorCode: 5, WinMsg: "
                          "Input/output error",
                          "SYS|Port Closed."}));
    // The answer timer is gone: nothing more happens.
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.errors.size(), 2);
    QCOMPARE(rig.line->Writes().size(), 1);

    // Every Send fails until Open succeeds.
    rig.Send(SampleRequest());
    // The failure of this Send is delivered only by RunPending; its text is the one checked below.
    rig.clock.RunPending();
    QCOMPARE(rig.errors.size(), 3);
    QCOMPARE(rig.errors[2].text, QStringLiteral("0 bytes send is impossible!"));

    // Open clears the terminated flag, and the next Send is written at once.
    rig.engine->Open();
    QVERIFY(!rig.engine->TerminatedErrorOn());
    rig.Send(SampleRequest());
    QCOMPARE(rig.engine->ComState(), cst_WAIT);
    QCOMPARE(rig.line->Writes().size(), 2);
}

void TestComEngine::fatalFaultWhileIdle()
{
    EngineRig rig;
    // A fault while idle has no exchange to fail, so only OnComEngineTerminatedError is raised.
    rig.line->RaiseFault(QString::fromLatin1(kPortWriteFailed), 32, QStringLiteral("Broken pipe"));
    rig.engine->Open(); // reopened, then the port fails again: the event comes once per Open
    rig.line->RaiseFault(QString::fromLatin1(kPortPurgeFailed), 5, QStringLiteral("x"));
    QCOMPARE(rig.errors.size(), 2);
    QCOMPARE(rig.errors[0].event, QStringLiteral("OnComEngineTerminatedError"));
    QCOMPARE(rig.errors[1].event, QStringLiteral("OnComEngineTerminatedError"));
    // After a fault while idle the state stays FAILED instead of returning to IDLE.
    QCOMPARE(rig.engine->ComState(), cst_FAILED);
}

void TestComEngine::nonFatalFaultIgnored()
{
    EngineRig rig;
    rig.Send(SampleRequest());
    // This is not one of the fatal fault texts, so nothing is reported and the wait goes on.
    rig.line->RaiseFault(QStringLiteral("SetCommState function failed"), 87, QStringLiteral("x"));
    QVERIFY(rig.errors.isEmpty());
    QCOMPARE(rig.engine->ComState(), cst_WAIT);
    QVERIFY(!rig.engine->TerminatedErrorOn());
}

void TestComEngine::maxRetryCount_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("9") << 9 << 9;
    // Values above 9 are ignored and the previous value, the default 5, stays; 0 is accepted and
    // turns retries off.
    QTest::newRow("10 ignored") << 10 << 5;
    QTest::newRow("12 ignored") << 12 << 5;
    QTest::newRow("0") << 0 << 0;
}

void TestComEngine::maxRetryCount()
{
    QFETCH(int, value);
    QFETCH(int, expected);
    EngineRig rig;
    // The default before any setting is 5.
    QCOMPARE(int(rig.engine->MaxRetryCount()), 5);
    rig.engine->SetMaxRetryCount(uint8_t(value));
    QCOMPARE(int(rig.engine->MaxRetryCount()), expected);
}

void TestComEngine::lateBytesAreUndefinedActivity()
{
    EngineRig rig;
    rig.Send(SampleRequest());
    // Frame-end detection is on by default, so the answer is delivered at its arrival at 40.
    rig.line->FeedAt(40, SampleAnswer());
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.answers.size(), 1);
    const int64_t delivered = rig.answers[0].at;
    // Two lumps 100 ms apart, under the gap, form one idle chunk.
    rig.line->FeedAt(delivered + 2000, Hex("FFFF0680"));
    rig.line->FeedAt(delivered + 2100, Hex("0001"));
    // The idle timer runs from the first lump and is not restarted by the second. 499 ms after the
    // first lump nothing is logged; at 500 ms the whole chunk is logged.
    rig.clock.Advance(delivered + 2000 + 499 - rig.Now());
    QCOMPARE(rig.log.Lines().size(), size_t(2));
    rig.clock.Advance(1);
    QCOMPARE(rig.log.Lines().size(), size_t(3));
    QCOMPARE(rig.LogLines().last(), QStringLiteral("WARNING|Undefined Receive activity! Received InputFrame: FF FF 06 "
                                                   "80 00 [01] "));
    QCOMPARE(rig.clock.IntervalsOf("idle"), QList<int>({500}));
    // The late chunk counts once as undefined reception.
    QCOMPARE(rig.log.Counters().UndefinedRx, 1u);
}

void TestComEngine::idleBytesDroppedBySend()
{
    EngineRig rig;
    rig.line->OnWritten = [&](FakeSerialLine *l, const QByteArray &) {
        if (l->Writes().size() == 1)
            l->FeedAt(rig.Now() + 10, SampleAnswer());
    };
    // Bytes arriving at time 0 make the line busy, so the next Send must wait for kRT2 of quiet.
    rig.line->Feed(Hex("55AA"));
    // The line was busy a moment ago: the frame waits for quiet, then the idle bytes are
    // logged and dropped before it goes out.
    rig.Send(SampleRequest());
    // Nothing has been written or logged yet: the request is held.
    QVERIFY(rig.line->Writes().isEmpty());
    QVERIFY(rig.LogClasses().isEmpty());
    rig.clock.Advance(kRT2);
    QCOMPARE(rig.LogLines(), QStringList({"WARNING|Undefined Receive activity! Received InputFrame: 55 [AA] ",
                                          "STX|OutFrame: FF FF FF FF FF 02 80 00 00 [82] "}));
    QCOMPARE(rig.line->Writes().size(), 1);
    QCOMPARE(rig.line->Writes()[0].at, kRT2);
    rig.clock.RunUntilIdle();
    // One stray byte comes after the exchange; ReSendLastFrame logs and drops it the same way
    // before it writes.
    rig.line->Feed(Hex("01"));
    rig.engine->ReSendLastFrame(); // and so does sending again
    rig.clock.RunUntilIdle();
    // Only the first write is answered. The re-sent frame gets no answer, so its five default
    // retries run out and end in FERR; the retries log RETRY without a new STX line.
    QCOMPARE(rig.LogClasses(), QStringList({"WARNING", "STX", "ACK", "WARNING", "RETRY", "STX", "RETRY", "RETRY",
                                            "RETRY", "RETRY", "RETRY", "FERR"}));
    QCOMPARE(rig.log.Counters().UndefinedRx, 2u);
}

void TestComEngine::writeFailures_data()
{
    // written is the byte count the fake port reports for the write.
    QTest::addColumn<int>("written");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error");
    QTest::newRow("nothing written") << 0
                                     << QStringList{"STX|OutFrame: FF FF FF FF FF 02 80 00 00 [82] ",
                                                    "ERR|Failed to send bytes of data! Send byte: 0/10"}
                                     << "Error: 0 byte send (@send)!";
    QTest::newRow("part written") << 4
                                  << QStringList{"STX|OutFrame: FF FF FF FF FF 02 80 00 00 [82] ",
                                                 "WARNING|The number of bytes be sent does not match the number of "
                                                 "bytes sent! (4/10)"}
                                  << QString();
}

void TestComEngine::writeFailures()
{
    QFETCH(int, written);
    QFETCH(QStringList, lines);
    QFETCH(QString, error);
    EngineRig rig;
    rig.line->SetWriteResult(written);
    // The lambda keeps the request alive for the whole Send call.
    const bool ok = [&] {
        const QByteArray req = SampleRequest();
        return rig.engine->Send(reinterpret_cast<const uint8_t *>(req.constData()), uint16_t(req.size()));
    }();
    rig.clock.RunPending();
    QCOMPARE(rig.LogLines(), lines);
    // Send returns false only when nothing was written. A partial write is logged as a warning,
    // and the exchange still waits for an answer.
    QCOMPARE(ok, error.isEmpty());
    if (error.isEmpty()) {
        QVERIFY(rig.errors.isEmpty());
        QCOMPARE(rig.engine->ComState(), cst_WAIT);
    } else {
        QCOMPARE(rig.errors.size(), 1);
        QCOMPARE(rig.errors[0].event, QStringLiteral("OnErrorByDataSend"));
        QCOMPARE(rig.errors[0].text, error);
        QCOMPARE(rig.engine->ComState(), cst_FAILED);
        // The failed write leaves ErrorFlagByErrorSend set and the engine FAILED.
        QVERIFY(rig.engine->ErrorFlagByErrorSend());
        QVERIFY(!rig.engine->InTransaction());
    }
}

void TestComEngine::reSendLastFrame()
{
    EngineRig rig;
    rig.Send(SampleRequest());
    rig.line->FeedAt(20, SampleAnswer());
    rig.clock.RunUntilIdle();
    // After a completed exchange the last frame can still be re-sent, and each call raises the
    // count.
    QVERIFY(rig.engine->ReSendLastFrame());
    QVERIFY(rig.engine->ReSendLastFrame()); // while waiting it starts over
    rig.clock.RunPending();
    QCOMPARE(rig.engine->GetReSendLastFrameNum(), 2u);
    QCOMPARE(rig.LogLines().mid(2, 2), QStringList({"RETRY|Resend Last frame (Retry num: 1):",
                                                    "STX|OutFrame: FF FF FF FF FF 02 80 00 00 [82] "}));
    QCOMPARE(rig.LogLines().mid(4, 1), QStringList({"RETRY|Resend Last frame (Retry num: 2):"}));
    // Three writes: the original and the two re-sends.
    QCOMPARE(rig.line->Writes().size(), 3);
    rig.Send(SampleRequest()); // Send zeroes the count
    QCOMPARE(rig.engine->GetReSendLastFrameNum(), 0u);
}

void TestComEngine::reSendWithoutFrame()
{
    EngineRig rig;
    // Nothing was sent before, so there is no frame to re-send; the error is deferred like those
    // of Send.
    QVERIFY(!rig.engine->ReSendLastFrame());
    rig.clock.RunPending();
    QCOMPARE(rig.errors.size(), 1);
    QCOMPARE(rig.errors[0].text, QStringLiteral("0 bytes send is impossible!"));
    QVERIFY(rig.line->Writes().isEmpty());
}

void TestComEngine::openFailure()
{
    EngineRig rig(false);
    // Starts true, so the test fails if OnConnectingEnd is never called.
    bool ended = true;
    rig.engine->OnConnectingEnd = [&](THartLink *, bool ok) { ended = ok; };
    rig.line->SetOpenFails(true, QStringLiteral("Permission denied on ttyFAKE0."));
    rig.engine->Open();
    QVERIFY(!ended);
    // The log and the messages carry the same three texts, the last one being the port's own error
    // text.
    QCOMPARE(rig.LogLines(), QStringList({"SYS|Start opening port: ttyFAKE0", "ERR|Failed to open comport! (ttyFAKE0)",
                                          "ERR|Permission denied on ttyFAKE0."}));
    QCOMPARE(rig.messages, QStringList({"Start opening port: ttyFAKE0", "Failed to open comport! (ttyFAKE0)",
                                        "Permission denied on ttyFAKE0."}));
}

void TestComEngine::openAndCloseMessages()
{
    EngineRig rig(false);
    bool disconnected = false;
    rig.engine->OnDisconnected = [&](THartLink *) { disconnected = true; };
    rig.engine->Open();
    // Open sets DTR on the port.
    QVERIFY(rig.line->Dtr());
    rig.engine->Close();
    QVERIFY(disconnected);
    QCOMPARE(rig.LogLines(), QStringList({"SYS|Start opening port: ttyFAKE0", "SYS|ttyFAKE0 Opened successfuly.",
                                          "SYS|Port Closed."}));
    // The messages differ from the log texts for the same open and close steps.
    QCOMPARE(rig.messages, QStringList({"Start opening port: ttyFAKE0", "ttyFAKE0 Opened.", "ttyFAKE0 Port Closed."}));

    // With DTR changes disabled, Open leaves DTR low.
    rig.engine->SetDTRChangeDisabled(true);
    rig.engine->Open();
    QVERIFY(!rig.line->Dtr());
}

void TestComEngine::overflowRestartsBuffer()
{
    EngineRig rig;
    rig.engine->SetFrameEndDetection(false);
    rig.Send(SampleRequest());
    // 1000 + 30 bytes overflow the 1024-byte receive buffer, so it starts over; the 2000-byte lump
    // exceeds the buffer on its own.
    rig.line->FeedAt(10, QByteArray(1000, '\x11'));
    rig.line->FeedAt(20, QByteArray(30, '\x22'));
    rig.line->FeedAt(30, QByteArray(2000, '\x33')); // larger than the whole buffer
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.answers.size(), 1);
    QCOMPARE(rig.answers[0].bytes.size(), 1024);
    // Only bytes of the last lump remain, 1024 of them, and nothing is left unread in the port.
    QCOMPARE(rig.answers[0].bytes, QByteArray(1024, '\x33'));
    QCOMPARE(rig.line->bytesAvailable(), 0);
}

void TestComEngine::gapNotRestartedPast300()
{
    EngineRig rig;
    rig.engine->SetFrameEndDetection(false);
    rig.Send(SampleRequest());
    // 300 bytes at 10 start the 500 ms gap, which is due at 510.
    rig.line->FeedAt(10, QByteArray(300, '\x11'));
    // Single bytes come at 100, 190, ..., 910. The five before 510 are added without restarting
    // the gap; the five from 550 to 910 are idle reception.
    for (int i = 1; i <= 10; ++i)
        rig.line->FeedAt(10 + i * 90, QByteArray(1, '\x22'));
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.answers.size(), 1);
    QCOMPARE(rig.answers[0].at, 10 + 500); // one gap after the last restart at 300 bytes
    QCOMPARE(rig.answers[0].bytes.size(), 300 + 5);
    QCOMPARE(rig.LogClasses().count("WARNING"), 1); // the five bytes after it, at once
}

void TestComEngine::frameEndBeforeGap()
{
    EngineRig rig;
    rig.Send(SampleRequest());
    // Default frame-end detection is in use.
    rig.line->FeedAt(75, SampleAnswer());
    rig.clock.Advance(75);
    QCOMPARE(rig.answers.size(), 1);
    // Delivered at arrival, with no gap.
    QCOMPARE(rig.answers[0].at, 75);
    QCOMPARE(rig.engine->ComState(), cst_IDLE);
    QVERIFY(!rig.engine->InTransaction());
}

void TestComEngine::frameEndSplitOverManyReads()
{
    EngineRig rig;
    const QByteArray answer = Hex("0102") + SampleAnswer(); // noise before the preambles
    rig.Send(SampleRequest());
    // One byte every 9 ms, each in its own read; frame-end detection must find the end across
    // reads, with noise bytes first.
    for (int i = 0; i < answer.size(); ++i)
        rig.line->FeedAt(100 + i * 9, answer.mid(i, 1));
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.answers.size(), 1);
    QCOMPARE(rig.answers[0].bytes, answer);
    // Delivered at the last byte's time. There are 26 bytes, the last at 100 + 25 × 9 = 325, and
    // the noise bytes stay in what is delivered.
    QCOMPARE(rig.answers[0].at, 100 + (answer.size() - 1) * 9);
}

void TestComEngine::frameEndTrailingGarbage()
{
    EngineRig rig;
    rig.Send(SampleRequest());
    // Two bytes behind the frame in the same read are cut off and logged; the byte at 70 is logged
    // on its own line.
    rig.line->FeedAt(60, SampleAnswer() + Hex("A5A5"));
    rig.line->FeedAt(70, Hex("5A"));
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.answers.size(), 1);
    QCOMPARE(rig.answers[0].bytes, SampleAnswer());
    // Delivered at 60 without waiting for the gap.
    QCOMPARE(rig.answers[0].at, 60);
    const QStringList lines = rig.LogLines();
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[1].startsWith("ACK|InputFrame: FF FF FF FF FF 06"));
    QCOMPARE(lines[2], QStringLiteral("WARNING|Undefined Receive activity! Received InputFrame: A5 [A5] "));
    QCOMPARE(lines[3], QStringLiteral("WARNING|Undefined Receive activity! Received InputFrame: [5A] "));
}

void TestComEngine::frameEndIncompleteFallsBackToGap()
{
    EngineRig rig;
    QByteArray answer = SampleAnswer();
    // Index 8 is the byte count: five preambles, the delimiter, the address and the command come
    // before it.
    answer[8] = char(answer[8] + 1); // the byte count claims one byte more than comes
    rig.Send(SampleRequest());
    rig.line->FeedAt(60, answer);
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.answers.size(), 1);
    QCOMPARE(rig.answers[0].bytes, answer);
    // Frame-end detection never sees the frame complete, so the gap delivers it at 60 + 500.
    QCOMPARE(rig.answers[0].at, 60 + 500);
}

void TestComEngine::frameEndLengths_data()
{
    // length is what CompleteSlaveFrameLength returns: counted from the buffer start through the
    // check byte, and 0 while no complete slave frame is found.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    // Two preambles, four header bytes, two body bytes and a check byte make 9. The check byte's
    // value is not judged; it is 00 here.
    QTest::newRow("short frame") << Hex("FFFF06800002000000") << 9;
    QTest::newRow("short frame, one byte missing") << Hex("FFFF068000020000") << 0;
    // Three preambles, the delimiter, five address bytes, the command, count 2, two body bytes and
    // the check byte make 14.
    QTest::newRow("long frame") << Hex("FFFFFF86A69700000101020000AA") << 14;
    QTest::newRow("long frame, header only") << Hex("FFFF86A697000001") << 0;
    QTest::newRow("burst frame") << Hex("FFFF81A69700000101020000AA") << 13;
    QTest::newRow("one preamble is not enough") << Hex("FF06800002000000") << 0;
    // The length includes the bytes before the preambles: 4 + 2 + 7 = 13.
    QTest::newRow("garbage first") << Hex("1234FF56FFFF06800002000000") << 13;
    QTest::newRow("extra bytes behind") << Hex("FFFF068000020000001122") << 9;
    // A master frame is not a slave frame, so the result is 0.
    QTest::newRow("an echoed request is skipped") << Hex("FFFF0280000082") << 0;
    QTest::newRow("no delimiter") << Hex("FFFFFFFF") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    // A count of 255 with almost none of the body is incomplete.
    QTest::newRow("byte count 255 incomplete") << Hex("FFFF068000FF0000") << 0;
}

void TestComEngine::frameEndLengths()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QCOMPARE(TComEngine::CompleteSlaveFrameLength(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                                  int(bytes.size())),
             length);
}

void TestComEngine::counters()
{
    EngineRig rig;
    rig.engine->SetMaxRetryCount(2);
    rig.Send(SampleRequest()); // no answer: 3 frames, 2 retries, 3 timeouts
    rig.clock.RunUntilIdle();
    rig.Send(SampleRequest());
    // The extra byte behind the answer counts as undefined reception.
    rig.line->FeedAt(rig.Now() + 10, SampleAnswer() + Hex("00"));
    rig.clock.RunUntilIdle();
    // A re-send counts as a retry and as a sent frame: 3 + 1 + 1 = 5 frames and 2 + 1 = 3 retries.
    rig.engine->ReSendLastFrame();
    rig.line->FeedAt(rig.Now() + 10, SampleAnswer());
    rig.clock.RunUntilIdle();
    TComCounters expected;
    expected.FramesSent = 5;
    expected.Answers = 2;
    expected.Retries = 3;
    expected.Timeouts = 3;
    expected.UndefinedRx = 1;
    QCOMPARE(rig.log.Counters(), expected);
    // ResetCounters zeroes every counter.
    rig.log.ResetCounters();
    QCOMPARE(rig.log.Counters(), TComCounters());
}

void TestComEngine::ownerGetsCopyOfAnswer()
{
    EngineRig rig;
    QByteArray seen;
    // The handler first starts a new exchange, which empties the engine's inbound frame, then
    // reads the buffer it was given: the answer must still be there. It also clears its own
    // handler from inside its own call.
    rig.engine->OnReceived = [&](THartLink *e, TComRxBuffer &buffer, uint16_t &count) {
        const QByteArray req = SampleRequest();
        e->Send(reinterpret_cast<const uint8_t *>(req.constData()), uint16_t(req.size()));
        seen = QByteArray(reinterpret_cast<const char *>(buffer.data()), count);
        e->OnReceived = nullptr;
    };
    rig.Send(SampleRequest());
    rig.line->FeedAt(10, SampleAnswer());
    rig.clock.Advance(10);
    QCOMPARE(seen, SampleAnswer());
}

void TestComEngine::answerFedDuringWrite()
{
    EngineRig rig;
    // The answer arrives synchronously while the request is being written.
    rig.line->OnWritten = [&](FakeSerialLine *l, const QByteArray &) { l->Feed(SampleAnswer()); };
    rig.Send(SampleRequest());
    // The answer is not handled inside Send; RunPending delivers it.
    QCOMPARE(rig.engine->ComState(), cst_WAIT);
    rig.clock.RunPending();
    QCOMPARE(rig.answers.size(), 1);
    QCOMPARE(rig.answers[0].bytes, SampleAnswer());
}

void TestComEngine::idleBeyondFullBuffer_data()
{
    QTest::addColumn<QList<int>>("lumps");
    QTest::addColumn<int>("loggedAtOnce"); // full buffers logged as the bytes come
    // loggedAtOnce counts the full 1024-byte buffers logged as bytes arrive. A full buffer is
    // logged only when more bytes come behind it, so exactly 1024 bytes log nothing yet.
    QTest::newRow("exactly full, then more") << QList<int>{1024, 10} << 1;
    QTest::newRow("over full in one notice") << QList<int>{1030} << 1;
    QTest::newRow("full twice, then more") << QList<int>{1024, 1024, 5} << 2;
    QTest::newRow("filled in halves, then one") << QList<int>{512, 512, 1} << 1;
    QTest::newRow("exactly full") << QList<int>{1024} << 0;
}

void TestComEngine::idleBeyondFullBuffer()
{
    QFETCH(QList<int>, lumps);
    QFETCH(int, loggedAtOnce);
    EngineRig rig;
    QByteArray all;
    for (int i = 0; i < lumps.size(); ++i) {
        // Each lump has its own byte value (0x11, 0x22, ...), so a dump that starts at the wrong
        // place shows up.
        QByteArray lump(lumps[i], char(0x11 * (i + 1)));
        all += lump;
        rig.line->Feed(lump);
        QCOMPARE(rig.line->bytesAvailable(), 0); // nothing idle is left in the port
    }
    QStringList expected;
    // The k-th warning dumps bytes k × 1024 through k × 1024 + 1023 of everything fed.
    for (int k = 0; k < loggedAtOnce; ++k)
        expected.append(QStringLiteral("WARNING|Undefined Receive activity! Received ")
                        + ComLogModel::RXDumpLog(reinterpret_cast<const uint8_t *>(all.constData()) + k * 1024, 1024));
    QCOMPARE(rig.LogLines(), expected);

    // The rest is logged and dropped by the next Send, whose answer comes through clean.
    rig.line->OnWritten = [&](FakeSerialLine *l, const QByteArray &) { l->FeedAt(rig.Now() + 20, SampleAnswer()); };
    rig.Send(SampleRequest());
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.answers.size(), 1);
    QCOMPARE(rig.answers[0].bytes, SampleAnswer());
    // The rest, whatever its size, is one WARNING before the STX.
    QCOMPARE(rig.LogClasses().mid(loggedAtOnce), QStringList({"WARNING", "STX", "ACK"}));
    QVERIFY(rig.errors.isEmpty());
}

void TestComEngine::staleBytesGoneAfterOpen()
{
    EngineRig rig;
    rig.engine->Close();
    // An answer meant for the session that just ended arrives on a line held open elsewhere.
    QByteArray stale = SampleAnswer();
    // The last data byte becomes 0x99, and the check byte is corrected by XORing out the old 0x56
    // and XORing in 0x99. The stale frame is thus valid but not equal to SampleAnswer.
    stale[stale.size() - 2] = char(0x99);
    stale[stale.size() - 1] = char(stale[stale.size() - 1] ^ 0x56 ^ 0x99);
    rig.line->QueueWhileClosed(stale);
    QCOMPARE(rig.line->bytesAvailable(), stale.size());
    // Open drops what was queued while the port was closed, without logging it as undefined
    // reception.
    rig.engine->Open();
    QVERIFY(rig.engine->Connected());
    QCOMPARE(rig.line->bytesAvailable(), 0);

    rig.Send(SampleRequest());
    rig.line->FeedAt(rig.Now() + 30, SampleAnswer());
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.answers.size(), 1);
    QCOMPARE(rig.answers[0].bytes, SampleAnswer());
    QCOMPARE(rig.log.Counters().UndefinedRx, 0u);
}

void TestComEngine::disconnectedOncePerClose_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("events");
    // In every row, Close's message comes before OnDisconnected.
    const QString closed = QStringLiteral("OnMessage:ttyFAKE0 Port Closed.");
    QTest::newRow("Close") << "close" << QStringList{closed, "OnDisconnected"};
    QTest::newRow("fatal fault while waiting")
        << "fault waiting" << QStringList{"OnError", "OnComEngineTerminatedError", closed, "OnDisconnected"};
    QTest::newRow("fatal fault while idle")
        << "fault idle" << QStringList{"OnComEngineTerminatedError", closed, "OnDisconnected"};
    QTest::newRow("owner closes on the fault")
        << "fault, owner closes" << QStringList{"OnComEngineTerminatedError", closed, "OnDisconnected"};
}

void TestComEngine::disconnectedOncePerClose()
{
    QFETCH(QString, how);
    QFETCH(QStringList, events);
    EngineRig rig;
    QStringList seen;
    rig.engine->OnError = [&](THartLink *, const QString &, TComFailureKind) { seen.append("OnError"); };
    rig.engine->OnComEngineTerminatedError = [&](THartLink *e, const QString &, int32_t) {
        seen.append("OnComEngineTerminatedError");
        // The owner closing the port from inside the terminated event must not cause a second
        // OnDisconnected.
        if (how == QLatin1String("fault, owner closes"))
            e->Close();
    };
    rig.engine->OnMessage = [&](THartLink *, const QString &text) { seen.append("OnMessage:" + text); };
    rig.engine->OnDisconnected = [&](THartLink *e) {
        // The engine already reports itself disconnected when OnDisconnected runs.
        QVERIFY(!e->Connected());
        seen.append("OnDisconnected");
    };
    if (how == QLatin1String("fault waiting"))
        rig.Send(SampleRequest());
    // Every row except "close" ends with a fatal read failure given only its text.
    if (how == QLatin1String("close"))
        rig.engine->Close();
    else
        rig.line->RaiseFault(QString::fromLatin1(kPortReadFailed));
    rig.clock.RunUntilIdle();
    // A second Close on a closed port adds no events.
    rig.engine->Close(); // the port is closed already: nothing more
    QCOMPARE(seen, events);
    QVERIFY(!rig.engine->Connected());
}

void TestComEngine::endExchangeEarly_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("Close") << true;
    QTest::newRow("LastFrameDiscard") << false;
}

void TestComEngine::endExchangeEarly()
{
    QFETCH(bool, close);
    EngineRig rig;
    rig.engine->SetFrameEndDetection(false);
    bool disconnected = false;
    rig.engine->OnDisconnected = [&](THartLink *) { disconnected = true; };
    rig.Send(SampleRequest());
    // Six bytes of the answer arrive at 100, so at 150 the engine is receiving.
    rig.line->FeedAt(100, SampleAnswer().left(6)); // the answer has begun
    rig.clock.Advance(150);
    QCOMPARE(rig.engine->ComState(), cst_RX);
    // ClearCount is read before ending, because both ways of ending must clear the port.
    const int clearsBefore = rig.line->ClearCount();
    rig.states.clear();
    if (close)
        rig.engine->Close();
    else
        rig.engine->LastFrameDiscard();

    QCOMPARE(rig.engine->ComState(), cst_IDLE);
    QCOMPARE(rig.states.first(), QStringLiteral("IDLE"));
    QVERIFY(!rig.engine->InTransaction());
    QCOMPARE(rig.engine->Connected(), !close);
    QCOMPARE(disconnected, close);
    QVERIFY(rig.line->ClearCount() > clearsBefore);

    // No timer is left to deliver the half answer, retry or report a timeout; after a
    // discarded exchange only the link-grant time runs, for the answer that may still come.
    const int writes = int(rig.line->Writes().size());
    // RunUntilIdle returns 0 after Close and kRT2 after LastFrameDiscard.
    QCOMPARE(rig.clock.RunUntilIdle(), close ? 0 : kRT2);
    QVERIFY(rig.answers.isEmpty());
    QVERIFY(rig.errors.isEmpty());
    QCOMPARE(int(rig.line->Writes().size()), writes);
    QCOMPARE(rig.engine->ComState(), cst_IDLE);

    if (!close) {
        // The port stays open: the rest of a late answer is idle reception, and the next
        // exchange runs normally.
        rig.line->Feed(SampleAnswer().mid(6));
        rig.clock.RunUntilIdle();
        // After a discard, the rest of the answer is logged as a warning and is not delivered.
        QCOMPARE(rig.LogClasses().last(), QStringLiteral("WARNING"));
        rig.line->OnWritten = [&](FakeSerialLine *l, const QByteArray &) { l->FeedAt(rig.Now() + 20, SampleAnswer()); };
        rig.Send(SampleRequest());
        rig.clock.RunUntilIdle();
        QCOMPARE(rig.answers.size(), 1);
        QCOMPARE(rig.answers[0].bytes, SampleAnswer());
    }
}

void TestComEngine::tooLongFrame_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("sent");
    // 1025 is the largest count accepted; 1026 and 65535 are refused.
    QTest::newRow("1025: the whole transmit buffer") << 1025 << true;
    QTest::newRow("1026") << 1026 << false;
    QTest::newRow("65535") << 65535 << false;
}

void TestComEngine::tooLongFrame()
{
    QFETCH(int, count);
    QFETCH(bool, sent);
    EngineRig rig;
    // Five preambles, then count − 5 filler bytes.
    const QByteArray frame = Hex("FFFFFFFFFF") + QByteArray(count - 5, '\x5A');
    const bool ok = rig.engine->Send(reinterpret_cast<const uint8_t *>(frame.constData()), uint16_t(count));
    QCOMPARE(ok, sent);
    QVERIFY(rig.errors.isEmpty()); // never from inside Send
    rig.clock.RunPending();
    if (sent) {
        QCOMPARE(rig.line->Writes().size(), 1);
        QCOMPARE(rig.line->Writes()[0].bytes, frame);
        QCOMPARE(rig.engine->ComState(), cst_WAIT);
        QVERIFY(rig.errors.isEmpty());
        return;
    }
    QVERIFY(rig.line->Writes().isEmpty());
    QCOMPARE(rig.errors.size(), 1);
    QCOMPARE(rig.errors[0].event, QStringLiteral("OnErrorByDataSend"));
    QCOMPARE(rig.errors[0].text, QStringLiteral("Error: frame too long to send!"));
    QCOMPARE(rig.LogLines(), QStringList({QStringLiteral("ERR|Error: The buffer Count=%1 is too large! ").arg(count)}));
    QCOMPARE(rig.states, QStringList({"FAILED", "IDLE"}));
    QVERIFY(!rig.engine->InTransaction());
    QVERIFY(!rig.engine->ReSendLastFrame()); // nothing was kept to send again
}

void TestComEngine::inboundFrame()
{
    EngineRig rig;
    TComRxBuffer buffer;
    // Filled with 0xEE, so the test can see the whole buffer overwritten.
    buffer.fill(0xEE);
    uint16_t count = 99;
    // Before any exchange the count is 0 and every byte is zero.
    rig.engine->GetInboundFrame(buffer, count);
    QCOMPARE(int(count), 0);
    QCOMPARE(buffer, TComRxBuffer{});

    // Gap-only delivery, so the trailing A5 fed below stays in the delivered frame.
    rig.engine->SetFrameEndDetection(false);
    rig.Send(SampleRequest());
    rig.line->FeedAt(10, SampleAnswer().left(7));
    rig.clock.Advance(10);
    rig.engine->GetInboundFrame(buffer, count); // while it comes in: what is there so far
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), count), SampleAnswer().left(7));

    rig.line->Feed(SampleAnswer().mid(7) + Hex("A5"));
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.answers.size(), 1);
    rig.engine->GetInboundFrame(buffer, count); // after delivery: the answer itself
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), count), SampleAnswer() + Hex("A5"));
    // The byte after the last one delivered is zero.
    QCOMPARE(int(buffer[count]), 0);

    rig.Send(SampleRequest()); // a new exchange starts empty
    rig.engine->GetInboundFrame(buffer, count);
    QCOMPARE(int(count), 0);
    QCOMPARE(buffer, TComRxBuffer{});
}

// Every failure reaches the owner with its kind; the owner decides on the kind, never on
// the text.
void TestComEngine::failureKinds_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::newRow("no answer") << "silent" << "OnError" << "No answer!" << int(cfk_NoAnswer);
    QTest::newRow("no port") << "closed" << "OnError" << "No Port for send!" << int(cfk_NoPort);
    QTest::newRow("port lost while waiting") << "fault" << "OnError" << TComEngine::TerminatedErrorText
                                             << int(cfk_PortLost);
    QTest::newRow("send after the port was lost") << "fault, send" << "OnErrorByDataSend"
                                                  << "0 bytes send is impossible!" << int(cfk_PortLost);
    QTest::newRow("re-send after the port was lost") << "fault, resend" << "OnErrorByDataSend"
                                                     << "Error: TX state active!" << int(cfk_PortLost);
    QTest::newRow("empty frame") << "empty" << "OnErrorByDataSend" << "0 bytes send is impossible!"
                                 << int(cfk_EmptyFrame);
    QTest::newRow("nothing to re-send") << "resend" << "OnErrorByDataSend" << "0 bytes send is impossible!"
                                        << int(cfk_EmptyFrame);
    QTest::newRow("frame too long") << "long" << "OnErrorByDataSend" << "Error: frame too long to send!"
                                    << int(cfk_FrameTooLong);
    QTest::newRow("nothing written") << "write" << "OnErrorByDataSend" << "Error: 0 byte send (@send)!"
                                     << int(cfk_WriteFailed);
}

void TestComEngine::failureKinds()
{
    QFETCH(QString, situation);
    // Only the "closed" row leaves the port closed.
    EngineRig rig(situation != QLatin1String("closed"));
    // With no retries, the silent row fails after the first wait.
    rig.engine->SetMaxRetryCount(0);
    if (situation == QLatin1String("empty")) {
        rig.engine->Send(reinterpret_cast<const uint8_t *>("x"), 0);
    } else if (situation == QLatin1String("resend")) {
        rig.engine->ReSendLastFrame();
    } else if (situation == QLatin1String("long")) {
        // One byte more than the transmit buffer size.
        const QByteArray frame(ComTxBufferSize + 1, '\xFF');
        rig.engine->Send(reinterpret_cast<const uint8_t *>(frame.constData()), uint16_t(frame.size()));
    } else {
        if (situation == QLatin1String("write"))
            rig.line->SetWriteResult(0);
        rig.Send(SampleRequest());
        if (situation.startsWith(QLatin1String("fault"))) {
            // A fatal read failure comes 300 ms into the wait.
            rig.clock.Advance(300);
            rig.line->RaiseFault(QString::fromLatin1(kPortReadFailed));
            if (situation != QLatin1String("fault")) {
                // For the follow-up rows the fault's own errors are cleared, so errors[0] is the
                // follow-up's failure.
                rig.errors.clear();
                if (situation.endsWith(QLatin1String("resend")))
                    rig.engine->ReSendLastFrame();
                else
                    rig.Send(SampleRequest());
            }
        }
    }
    rig.clock.RunUntilIdle();
    QVERIFY(!rig.errors.isEmpty());
    // QTEST compares with the data column of that name; the situation column only chooses the
    // path.
    QTEST(rig.errors[0].event, "event");
    QTEST(rig.errors[0].text, "text");
    QTEST(int(rig.errors[0].kind), "kind");
}

// Windows follow the transport through links: each gets the state values, the errors with
// their kinds and the port news, in registration order and before the owner.
void TestComEngine::linksFollowTheEngine()
{
    EngineRig rig(false);
    QStringList seen;
    // Each link records every event with its name; name is captured by value, seen by reference.
    auto makeLink = [&](const QString &name) {
        TComEngineEventLinks link;
        link.FOnComStateChanged = [&seen, name](THartLink *, TComState s) {
            seen.append(name + QStringLiteral(" state ") + ComStateTextOf(s));
        };
        link.FOnError = [&seen, name](THartLink *, const QString &text, TComFailureKind kind) {
            seen.append(name + QStringLiteral(" error %1 ").arg(int(kind)) + text);
        };
        link.FOnMessage = [&seen, name](THartLink *, const QString &text) { seen.append(name + " message " + text); };
        link.FOnConnectingEnd = [&seen, name](THartLink *, bool ok) {
            seen.append(name + QStringLiteral(" connected %1").arg(ok));
        };
        link.FOnDisconnected = [&seen, name](THartLink *) { seen.append(name + " disconnected"); };
        link.FOnComEngineTerminatedError = [&seen, name](THartLink *, const QString &, int32_t code) {
            seen.append(name + QStringLiteral(" terminated %1").arg(code));
        };
        return link;
    };
    TComEngineEventLinks a = makeLink(QStringLiteral("a"));
    TComEngineEventLinks b = makeLink(QStringLiteral("b"));
    rig.engine->RegisterLink(&a);
    rig.engine->RegisterLink(&b);
    // A second registration of the same link is ignored, so a still hears each event once.
    rig.engine->RegisterLink(&a); // once only
    rig.engine->OnComStateChanged = [&](THartLink *, TComState s) {
        seen.append(QStringLiteral("owner state ") + ComStateTextOf(s));
    };
    rig.engine->OnError = [&](THartLink *, const QString &text, TComFailureKind kind) {
        seen.append(QStringLiteral("owner error %1 ").arg(int(kind)) + text);
    };
    rig.engine->SetMaxRetryCount(0);
    rig.engine->Open();
    rig.Send(SampleRequest());
    rig.clock.RunUntilIdle();
    const QString noAnswer = QStringLiteral(" error %1 No answer!").arg(int(cfk_NoAnswer));
    QStringList expected;
    // Open's IDLE comes first. Every state goes to a, b and then the owner, and the error follows
    // in the same order.
    for (const char *state : {"IDLE", "TX", "WAIT", "TIMEDOUT", "FAILED", "IDLE"})
        for (const char *who : {"a", "b", "owner"})
            expected.append(QLatin1String(who) + QStringLiteral(" state ") + QLatin1String(state));
    expected << QStringLiteral("a") + noAnswer << QStringLiteral("b") + noAnswer << QStringLiteral("owner") + noAnswer;
    // Only state and error lines are compared; messages and connection news are checked with
    // contains.
    QCOMPARE(seen.filter(QRegularExpression(QStringLiteral("state|error"))), expected);
    QVERIFY(seen.contains(QStringLiteral("a message Start opening port: ttyFAKE0")));
    QVERIFY(seen.contains(QStringLiteral("b connected 1")));

    // A link that left hears nothing more; the other follows the port's loss.
    rig.engine->UnRegisterLink(&a);
    seen.clear();
    // b sees the loss as the FAILED state, a terminated error with -1, and a disconnection.
    rig.line->RaiseFault(QString::fromLatin1(kPortReadFailed));
    QVERIFY(seen.filter(QStringLiteral("a ")).isEmpty());
    QVERIFY(seen.contains(QStringLiteral("b state FAILED")));
    QVERIFY(seen.contains(QStringLiteral("b terminated -1")));
    QVERIFY(seen.contains(QStringLiteral("b disconnected")));
    // Both links are stack objects handed to the engine by address; each is unregistered before it
    // goes out of scope.
    rig.engine->UnRegisterLink(&b);
}

// A listener may leave from inside one of its own calls; the others are still called.
void TestComEngine::linkLeavesDuringAnEvent()
{
    EngineRig rig;
    QStringList seen;
    TComEngineEventLinks first;
    TComEngineEventLinks second;
    // first leaves from inside its own first call.
    first.FOnComStateChanged = [&](THartLink *e, TComState) {
        seen.append(QStringLiteral("first"));
        e->UnRegisterLink(&first);
    };
    second.FOnComStateChanged = [&](THartLink *, TComState) { seen.append(QStringLiteral("second")); };
    rig.engine->RegisterLink(&first);
    rig.engine->RegisterLink(&second);
    rig.Send(SampleRequest());
    // The event during which first left still reaches second, and the next state change reaches
    // only second.
    QCOMPARE(seen.mid(0, 3), (QStringList{"first", "second", "second"}));
    rig.engine->UnRegisterLink(&second);
}

// A request given up (no answer in time) gets its answer late, while the next request waits
// for the line: the late bytes are logged and dropped, and the next request leaves only
// once the line has been quiet for the link-grant time.
void TestComEngine::lateAnswerDroppedBeforeNextRequest()
{
    EngineRig rig;
    rig.engine->SetMaxRetryCount(0);
    // With no retries, the owner sends command 1 from the no-answer error at 1000 ms.
    rig.engine->OnError = [&](THartLink *, const QString &, TComFailureKind) { rig.Send(ShortRequest(0, 1)); };
    rig.line->OnWritten = [&](FakeSerialLine *l, const QByteArray &bytes) {
        if (bytes == ShortRequest(0, 0))
            l->FeedAt(1000 + 40, ShortAnswer(0, 0)); // 40 ms after the exchange gave up
        else
            l->FeedAt(rig.Now() + 30, ShortAnswer(0, 1));
    };
    rig.Send(ShortRequest(0, 0));
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.line->Writes().size(), 2);
    QCOMPARE(rig.line->Writes()[1].at, 1040 + kRT2); // quiet for RT2 after the late bytes
    QCOMPARE(rig.answers.size(), 1);
    QCOMPARE(rig.answers[0].bytes, ShortAnswer(0, 1));
    // The late answer to command 0 appears in the log as undefined reception.
    QVERIFY(rig.LogLines().contains(QStringLiteral("WARNING|Undefined Receive activity! Received ")
                                    + ComLogModel::RXDumpLog(reinterpret_cast<const uint8_t *>(ShortAnswer(0, 0).constData()),
                                                             int(ShortAnswer(0, 0).size()))));
}

// The answer to command 0 comes after both its tries ran out and the next request has left:
// it answers another command, so it is not that request's answer; the request is asked
// again once the line is quiet (the answers queued behind the late one are dropped as they
// pass) and gets its own answer. The answers never shift onto the wrong requests.
void TestComEngine::lateAnswerNeverTakenByNextRequest()
{
    EngineRig rig;
    // With one retry and a 300 ms wait, command 0 is given up long before its answer begins at 900
    // ms.
    rig.engine->SetMaxRetryCount(1);
    rig.engine->SetWaitTimeout(300);
    QList<QByteArray> requests{ShortRequest(0, 0), ShortRequest(0, 1), ShortRequest(0, 2), ShortRequest(0, 3)};
    int next = 0;
    // Each request follows the previous one's answer or error, so the four go one after another.
    auto sendNext = [&] {
        if (++next < requests.size())
            rig.Send(requests[next]);
    };
    rig.engine->OnReceived = [&](THartLink *, TComRxBuffer &b, uint16_t &count) {
        rig.answers.append({rig.Now(), QByteArray(reinterpret_cast<const char *>(b.data()), count)});
        sendNext();
    };
    rig.engine->OnError = [&](THartLink *, const QString &text, TComFailureKind kind) {
        rig.errors.append({rig.Now(), "OnError", text, kind});
        sendNext();
    };
    // Command 0 is answered 900 ms late; every other request 20 ms after it, behind whatever
    // is still on the line. The bytes arrive one by one at 1200 baud.
    int64_t lineFree = 0;
    rig.line->OnWritten = [&](FakeSerialLine *l, const QByteArray &bytes) {
        // Index 7 is the command byte of a short request with five preambles.
        const uint8_t command = uint8_t(bytes.at(7));
        const QByteArray answer = ShortAnswer(0, command);
        // Only the first write of command 0 is answered late; its retry gets the 20 ms delay.
        const int64_t delay = command == 0 && l->Writes().size() == 1 ? 900 : 20;
        // lineFree queues each answer behind the one before, so answers never overlap on the line.
        int64_t at = std::max(rig.Now() + delay, lineFree);
        for (char c : answer) {
            // 11000 / 1200 is 9 in integer division: 9 ms per 11-bit character.
            at += 11000 / 1200;
            l->FeedAt(at, QByteArray(1, c));
        }
        lineFree = at;
    };
    rig.Send(requests[0]);
    rig.clock.RunUntilIdle();
    // Command 0 ends in the one error, and commands 1 to 3 each get their own answer, in order.
    QCOMPARE(rig.errors.size(), 1); // command 0: no answer within its tries
    QCOMPARE(rig.errors[0].text, QStringLiteral("No answer!"));
    QCOMPARE(rig.answers.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(rig.answers[i].bytes, ShortAnswer(0, uint8_t(i + 1)));
    // The late answer to command 0 is logged as an answer to another request.
    QVERIFY(rig.LogLines().contains(QStringLiteral("WARNING|Answer to another request! Received ")
                                    + ComLogModel::RXDumpLog(reinterpret_cast<const uint8_t *>(ShortAnswer(0, 0).constData()),
                                                             int(ShortAnswer(0, 0).size()))));
}

void TestComEngine::notThisRequestsAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("logClass");
    // The three WARNING rows differ from the request in command, address or delimiter; the
    // communication error is logged as FERR.
    QTest::newRow("another command") << ShortAnswer(0, 7) << "WARNING";
    QTest::newRow("another address") << ShortAnswer(5, 0) << "WARNING";
    QTest::newRow("burst frame") << Frame(0x01, Hex("80"), 0, Hex("0000")) << "WARNING";
    QTest::newRow("communication error") << ShortAnswer(0, 0, 0x88, {}) << "FERR";
}

// An answer to another request, or one that reports a communication error, counts as a
// missing answer while retries are left; after the last retry the owner judges it.
void TestComEngine::notThisRequestsAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, logClass);
    for (int retries : {0, 1, 2}) {
        EngineRig rig;
        rig.engine->SetMaxRetryCount(uint8_t(retries));
        // With retries, the last try gets the right answer. With none, the wrong answer is all
        // there is, and it goes to the owner.
        const bool goodLast = retries > 0;
        rig.line->OnWritten = [&](FakeSerialLine *l, const QByteArray &) {
            // last is true on the final try only.
            const bool last = l->Writes().size() == retries + 1;
            l->FeedAt(rig.Now() + 30, last && goodLast ? ShortAnswer(0, 0) : answer);
        };
        rig.Send(ShortRequest(0, 0));
        rig.clock.RunUntilIdle();
        QCOMPARE(rig.line->Writes().size(), retries + 1);
        QCOMPARE(rig.answers.size(), 1);
        QCOMPARE(rig.answers[0].bytes, goodLast ? ShortAnswer(0, 0) : answer);
        // One log line of the row's class per rejected answer, and none for the answer delivered.
        QCOMPARE(rig.LogClasses().count(logClass), retries);
        QCOMPARE(rig.LogClasses().count(QStringLiteral("RETRY")), retries);
        QCOMPARE(rig.log.Counters().Retries, uint64_t(retries));
        // A rejected answer with retries left raises no error event; the answer delivered at the
        // end is left to the owner.
        QVERIFY(rig.errors.isEmpty());
        // Each retry left after the link-grant time following the rejected answer.
        for (int i = 1; i < rig.line->Writes().size(); ++i)
            QCOMPARE(rig.line->Writes()[i].at, rig.line->Writes()[i - 1].at + 30 + kRT2);
    }
}

void TestComEngine::foreignFrameBeforeOurs_data()
{
    QTest::addColumn<bool>("frameEnd");
    QTest::newRow("gap") << false;
    QTest::newRow("frame-end detection") << true;
}

// A late answer to another command and this request's answer arrive in one lump: the late
// one is logged and cut away, ours is delivered.
void TestComEngine::foreignFrameBeforeOurs()
{
    QFETCH(bool, frameEnd);
    EngineRig rig;
    rig.engine->SetFrameEndDetection(frameEnd);
    rig.engine->SetMaxRetryCount(0);
    // Both answers arrive in one lump at 40; the Send below goes out at time 0, before it.
    rig.line->FeedAt(40, ShortAnswer(0, 9) + ShortAnswer(0, 1));
    rig.Send(ShortRequest(0, 1));
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.answers.size(), 1);
    QCOMPARE(rig.answers[0].bytes, ShortAnswer(0, 1));
    QCOMPARE(rig.line->Writes().size(), 1);
    // The foreign answer is logged between the request and ours, and no retry is needed.
    QCOMPARE(rig.LogClasses(), QStringList({"STX", "WARNING", "ACK"}));
    QVERIFY(rig.LogLines()[1].startsWith(QLatin1String("WARNING|Answer to another request! Received ")));
}

// A busy device is not asked again by the transport: the owner decides.
void TestComEngine::busyIsNotRetried()
{
    EngineRig rig;
    rig.engine->SetMaxRetryCount(3);
    // Response code 32 in every answer.
    rig.line->OnWritten = [&](FakeSerialLine *l, const QByteArray &) { l->FeedAt(rig.Now() + 30, ShortAnswer(0, 0, 32)); };
    rig.Send(ShortRequest(0, 0));
    rig.clock.RunUntilIdle();
    // One write only, although 3 retries are allowed.
    QCOMPARE(rig.line->Writes().size(), 1);
    QCOMPARE(rig.answers.size(), 1);
    QCOMPARE(rig.answers[0].bytes, ShortAnswer(0, 0, 32));
}

void TestComEngine::linkGrantAfterEveryTransaction_data()
{
    QTest::addColumn<int>("linkGrant");
    QTest::newRow("RT2 at 1200 baud") << kRT2;
    // QuietChars character times at 1200 baud give another link-grant time.
    QTest::newRow("alone on the loop") << int(TComEngine::CharTimesMs(TComEngine::QuietChars, 1200));
    // 0 turns the link-grant time off.
    QTest::newRow("none") << 0;
}

// After every answer the next request waits the link-grant time from the answer's last
// byte; the timer is armed with exactly that time.
void TestComEngine::linkGrantAfterEveryTransaction()
{
    QFETCH(int, linkGrant);
    // 73.3 ms rounded up.
    QCOMPARE(kRT2, 74);
    EngineRig rig;
    QCOMPARE(int(rig.engine->LinkGrantTime()), kRT2); // the default
    rig.engine->SetLinkGrantTime(uint32_t(linkGrant));
    int answered = 0;
    rig.engine->OnReceived = [&](THartLink *, TComRxBuffer &, uint16_t &) {
        // Records only the delivery time, the base for the next write.
        rig.answers.append(EngineRig::Answer{rig.Now(), QByteArray()});
        if (++answered < 3)
            rig.Send(SampleRequest());
    };
    rig.line->OnWritten = [&](FakeSerialLine *l, const QByteArray &) { l->FeedAt(rig.Now() + 30, SampleAnswer()); };
    rig.Send(SampleRequest());
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.line->Writes().size(), 3);
    for (int i = 1; i < 3; ++i)
        QCOMPARE(rig.line->Writes()[i].at, rig.answers[i - 1].at + linkGrant);
    // With 0 the link-grant timer is never armed.
    if (linkGrant > 0)
        QVERIFY(rig.clock.IntervalsOf("link grant").contains(linkGrant));
    else
        QVERIFY(rig.clock.IntervalsOf("link grant").isEmpty());
}

void TestComEngine::noAnswerTimeFromLastByte_data()
{
    QTest::addColumn<int>("noAnswer");
    QTest::addColumn<int>("retries");
    QTest::addColumn<QList<int>>("waits");
    // A 10-byte request takes 92 ms at 1200 baud (91.7, rounded up).
    QTest::newRow("off: the wait time") << 0 << 1 << QList<int>{1000, 1100};
    // 92 + 350 = 442 ms from Send.
    QTest::newRow("350 ms, one try") << 350 << 0 << QList<int>{92 + 350};
    // Retries add 100 ms each, as with the wait time.
    QTest::newRow("350 ms, two retries") << 350 << 2 << QList<int>{442, 542, 642};
}

void TestComEngine::noAnswerTimeFromLastByte()
{
    QFETCH(int, noAnswer);
    QFETCH(int, retries);
    QFETCH(QList<int>, waits);
    EngineRig rig;
    rig.engine->SetNoAnswerTime(uint32_t(noAnswer));
    rig.engine->SetMaxRetryCount(uint8_t(retries));
    rig.Send(SampleRequest());
    QCOMPARE(SampleRequest().size(), 10);
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.clock.IntervalsOf("answer"), waits);
    int64_t end = 0;
    for (int w : waits)
        end += w;
    // Each retry adds kRT2 between its wait and the next write. For two retries: 442 + 542 + 642 +
    // 2 × 74 = 1774.
    end += int64_t(kRT2) * retries;
    QCOMPARE(rig.errors.size(), 1);
    QCOMPARE(rig.errors[0].text, QStringLiteral("No answer!"));
    QCOMPARE(rig.errors[0].at, end);
}

// A line that never falls quiet holds a request back, but not for ever.
void TestComEngine::busyLineHoldsTheRequest()
{
    EngineRig rig;
    rig.engine->SetLineBusyLimit(1000);
    // A byte every 50 ms for 3 s, under the 74 ms link-grant time, so the line is never quiet long
    // enough.
    for (int t = 0; t < 3000; t += 50)
        rig.line->FeedAt(t, Hex("00"));
    rig.clock.Advance(10);
    rig.Send(SampleRequest());
    // At 910 the frame is still held.
    rig.clock.Advance(900);
    QVERIFY(rig.line->Writes().isEmpty());
    QCOMPARE(rig.engine->ComState(), cst_TX);
    rig.clock.Advance(100);
    QCOMPARE(rig.line->Writes().size(), 1);
    // The limit counts from the Send at 10: 10 + 1000.
    QCOMPARE(rig.line->Writes()[0].at, 1010);
    QVERIFY(rig.LogLines().contains(QStringLiteral("WARNING|The line was not quiet for 1000 ms: the frame is sent anyway.")));
}

// The main and the moc include come before the last two tests' definitions; those slots are
// declared in the class, so they run as well.
QTEST_GUILESS_MAIN(TestComEngine)
#include "tst_com_engine.moc"

void TestComEngine::heldNoticesKeepTheTiming_data()
{
    QTest::addColumn<bool>("frameEnd");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    // A long request with a five-byte address; its answer carries 24 data bytes after the code and
    // status.
    const QByteArray longRequest = Frame(0x82, Hex("A612345678"), 3);
    const QByteArray longAnswer = Frame(0x86, Hex("A612345678"), 3, Hex("0000") + QByteArray(24, char(0x41)));
    QTest::newRow("frame end") << true << 500 << SampleRequest() << SampleAnswer();
    QTest::newRow("gap") << false << 500 << SampleRequest() << SampleAnswer();
    QTest::newRow("long frame, frame end") << true << 500 << longRequest << longAnswer;
    QTest::newRow("long frame, gap") << false << 500 << longRequest << longAnswer;
    // A gap shorter than a hold: the gap timer finds the held bytes and starts again.
    QTest::newRow("short gap, frame end") << true << 20 << longRequest << longAnswer;
    QTest::newRow("short gap") << false << 20 << longRequest << longAnswer;
    QTest::newRow("noise first") << true << 500 << SampleRequest() << Hex("0102") + SampleAnswer();
}

// An answer arriving byte by byte at the line's speed is delivered at the same moment, with
// the same log and states, whether the port announces every byte or holds the notices
// while the rest of the frame is on its way; held, it is read a few times, not per byte.
void TestComEngine::heldNoticesKeepTheTiming()
{
    QFETCH(bool, frameEnd);
    QFETCH(int, gap);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    struct Run {
        QList<EngineRig::Answer> answers;
        QStringList states;
        QStringList log;
        int reads = 0;
        int holds = 0;
        int linkGrantRunOuts = 0; // while the answer was still arriving
    };
    // The time the last byte is fed: 100 + size × 11000 / 1200. For SampleAnswer's 24 bytes this
    // is 100 + 220 = 320.
    const int64_t lastByteAt = 100 + int64_t(answer.size()) * 11000 / 1200;
    // Runs the same exchange once with every byte announced and once with notices held, so the two
    // can be compared.
    auto run = [&](bool canHold) {
        EngineRig rig;
        // With canHold, the fake port may hold its read notices.
        rig.line->SetCanHold(canHold);
        rig.engine->SetFrameEndDetection(frameEnd);
        rig.engine->SetGapTime(uint32_t(gap));
        rig.Send(request);
        for (int i = 0; i < answer.size(); ++i)
            rig.line->FeedAt(100 + (i + 1) * 11000 / 1200, answer.mid(i, 1));
        rig.clock.RunUntilIdle();
        // The line is busy until the last byte: a link-grant time running out before it
        // would be a wake-up for nothing.
        QList<ManualClock::Arming> grants;
        // Only link-grant armings made up to the last byte are counted.
        for (const ManualClock::Arming &a : rig.clock.Armings())
            if (a.timer == QLatin1String("link grant") && a.at <= lastByteAt)
                grants.append(a);
        int runOuts = 0;
        for (int i = 0; i < grants.size(); ++i) {
            const int64_t end = grants[i].at + grants[i].intervalMs;
            const int64_t next = i + 1 < grants.size() ? grants[i + 1].at : lastByteAt;
            // An arming whose time ends before the next arming, or before the last byte, would
            // have run out while the line was still busy.
            if (end < next)
                ++runOuts;
        }
        return Run{rig.answers, rig.states, rig.LogLines(), rig.line->ReadCalls(), rig.line->HoldCount(), runOuts};
    };
    const Run each = run(false);
    const Run held = run(true);
    QCOMPARE(each.answers.size(), 1);
    QCOMPARE(held.answers.size(), 1);
    QCOMPARE(held.answers[0].bytes, each.answers[0].bytes);
    QCOMPARE(held.answers[0].at, each.answers[0].at);
    QCOMPARE(held.states, each.states);
    QCOMPARE(held.log, each.log);
    // Without holding, there is one read per byte.
    QCOMPARE(each.reads, int(answer.size()));
    QCOMPARE(each.holds, 0);
    QVERIFY2(held.holds > 0, "the port was never asked to hold");
    QCOMPARE(each.linkGrantRunOuts, 0);
    QCOMPARE(held.linkGrantRunOuts, 0);
    // Held, the reads stay at 8 or fewer with a 500 ms gap, or at half the bytes or fewer when the
    // gap is under 100 ms.
    QVERIFY2(held.reads <= (gap < 100 ? answer.size() / 2 : 8), qPrintable(QString::number(held.reads)));
}

void TestComEngine::slaveFrameBytesToCome_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // toCome is the least number of bytes still needed for a complete slave frame.
    QTest::addColumn<int>("toCome");
    const QByteArray answer = SampleAnswer(); // 5 preambles, a short frame of 19 bytes
    // With nothing in, a short frame needs two preambles, the delimiter, the address, the command,
    // the count and the check byte: 7.
    QTest::newRow("nothing") << QByteArray() << 7;
    QTest::newRow("noise") << Hex("0102") << 7;
    // One preamble is in, so one fewer is needed than with nothing.
    QTest::newRow("one preamble") << Hex("FF") << 6;
    QTest::newRow("preambles") << Hex("FFFFFF") << 5;
    QTest::newRow("delimiter") << answer.left(6) << 4;
    // Once the byte count is in, the exact rest is known.
    QTest::newRow("header in") << answer.left(9) << answer.size() - 9;
    QTest::newRow("all but one") << answer.left(answer.size() - 1) << 1;
    QTest::newRow("complete") << answer << 0;
    // A long delimiter with one address byte in still needs four more address bytes, the command,
    // the count and the check byte: 7.
    QTest::newRow("long header started") << Hex("FFFF86A6") << 7;
    // A master's request heard first is no slave frame: the answer is still to come.
    QTest::newRow("request, then preambles") << Hex("FFFF02800082FFFF") << 5;
}

void TestComEngine::slaveFrameBytesToCome()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, toCome);
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
    QCOMPARE(TComEngine::SlaveFrameBytesToCome(b, int(bytes.size())), toCome);
}
