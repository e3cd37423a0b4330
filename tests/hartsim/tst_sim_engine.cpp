// SPDX-License-Identifier: GPL-3.0-or-later
// The transport engine against the simulated loop in-process, on a manual clock: the
// faults of the simulator as the engine and the master's device object meet them.
#include "hart/hart_generic.h"
#include "sim/sim_fault.h"
#include "sim_rig.h"

#include "devicedata/identity.h"

#include <QTest>

using namespace hartsim;
using namespace orvex;

namespace {

// Parses a spec in the fault syntax and queues the fault on the rig's bus.
void inject(SimRig &rig, const char *spec)
{
    SimFault f;
    QString error;
    QVERIFY2(ParseFault(QString::fromLatin1(spec), &f, &error), qPrintable(error));
    rig.bus.InjectFault(f);
}

} // namespace

class TestSimEngine : public QObject {
    Q_OBJECT
private slots:
    void detectionSweep();
    void timingOfOneExchange();
    void silenceIsRetried();
    void piecesWithinGap_data();
    void piecesWithinGap();
    void piecesBeyondGapSplit();
    void garbageBeforePreambles();
    void badCheckByteReachesOwner();
    void busyAnswer();
    void lateAnswerMeetsRetry();
    void hangUpDuringWait();
};

void TestSimEngine::detectionSweep()
{
    SimRig rig;
    rig.bus.AddDevice(SimDevice::Zr560(0, 0x0A0B0C));
    rig.bus.AddDevice(SimDevice::Generic(3));
    // With no retries each absent address ends after one attempt with a single "No answer!" error.
    rig.engine->SetMaxRetryCount(0);
    QList<int> found;
    for (uint8_t address = 0; address < 5; ++address) {
        THART_Generic dev;
        QVERIFY(dev.RdUniqueID(address));
        rig.answers.clear();
        rig.errors.clear();
        rig.Exchange(dev.GetOutgoingFrame());
        if (rig.answers.isEmpty()) {
            QCOMPARE(rig.errors, QStringList({"No answer!"}));
            continue;
        }
        QCOMPARE(dev.Process(rig.answers[0]), cerr_OK);
        // Address and factory id are packed into one number: 151 for the zr560 at 0, 3000 + 0x60
        // for the generic device at 3.
        found.append(address * 1000 + dev.DeviceIdentData().FactoryID());
    }
    QCOMPARE(found, QList<int>({151, 3000 + 0x60}));
}

void TestSimEngine::timingOfOneExchange()
{
    SimRig rig;
    rig.bus.AddDevice(SimDevice::Zr560(0));
    // With frame-end detection off the engine delivers only after a 500 ms gap of silence.
    rig.engine->SetFrameEndDetection(false);
    const QByteArray request = ShortRequest(0, 0);
    rig.Exchange(request);
    QCOMPARE(rig.answers.size(), 1);
    // The answer is 24 bytes; with the gap timer it is delivered 500 ms after its last byte.
    const int requestMs = int(request.size()) * 11000 / 1200;
    const int answerMs = 24 * 11000 / 1200;
    QCOMPARE(rig.clock.Now(), requestMs + 20 + answerMs + 500);

    SimRig fast;
    fast.bus.AddDevice(SimDevice::Zr560(0));
    int64_t delivered = -1;
    // Records the clock when the engine hands over the received frame.
    fast.engine->OnReceived = [&](THartLink *, TComRxBuffer &, uint16_t &) { delivered = fast.clock.Now(); };
    fast.Exchange(request);
    QCOMPARE(delivered, requestMs + 20 + answerMs); // the frame end is seen at once
    // The clock runs on to the end of the link-grant time that follows the answer.
    QCOMPARE(fast.clock.Now(), delivered + int64_t(fast.engine->LinkGrantTime()));
}

void TestSimEngine::silenceIsRetried()
{
    SimRig rig;
    rig.bus.AddDevice(SimDevice::Zr560(0));
    // The device ignores the first two requests and answers the third.
    inject(rig, "silent,2");
    rig.Exchange(ShortRequest(0, 0));
    QCOMPARE(rig.answers.size(), 1);
    QCOMPARE(rig.line->Writes().size(), 3);
    // The engine's answer timeout grows by 100 ms on each retry: 1000, 1100 and 1200 ms.
    QCOMPARE(rig.clock.IntervalsOf("answer").mid(0, 3), QList<int>({1000, 1100, 1200}));
    QVERIFY(rig.errors.isEmpty());
    QCOMPARE(rig.log.Counters().Retries, 2u);
    QCOMPARE(rig.log.Counters().Timeouts, 2u);
}

void TestSimEngine::piecesWithinGap_data()
{
    QTest::addColumn<bool>("frameEnd");
    QTest::newRow("frame-end detection") << true;
    QTest::newRow("gap only") << false;
}

void TestSimEngine::piecesWithinGap()
{
    QFETCH(bool, frameEnd);
    SimRig rig;
    rig.bus.AddDevice(SimDevice::Zr560(0));
    rig.engine->SetFrameEndDetection(frameEnd);
    // Five pieces 200 ms apart stay within the 500 ms gap, so with either setting the answer
    // arrives as one frame that decodes cleanly.
    inject(rig, "pieces:5:200");
    rig.Exchange(ShortRequest(0, 0));
    QCOMPARE(rig.answers.size(), 1);
    THART_Generic dev;
    QVERIFY(dev.RdUniqueID(0));
    QCOMPARE(dev.Process(rig.answers[0]), cerr_OK);
    QCOMPARE(rig.LogClasses().count("WARNING"), 0);
}

void TestSimEngine::piecesBeyondGapSplit()
{
    SimRig rig;
    rig.bus.AddDevice(SimDevice::Zr560(0));
    // A 700 ms pause is longer than the gap, so the first piece is delivered alone and fails to
    // decode, and the second arrives with no exchange open.
    inject(rig, "pieces:2:700");
    rig.Exchange(ShortRequest(0, 0));
    QCOMPARE(rig.answers.size(), 1);
    THART_Generic dev;
    QVERIFY(dev.RdUniqueID(0));
    QCOMPARE(dev.Process(rig.answers[0]), cerr_FRAMEERROR);
    QCOMPARE(rig.LogClasses().count("WARNING"), 1); // the second half: undefined activity
}

void TestSimEngine::garbageBeforePreambles()
{
    SimRig rig;
    rig.bus.AddDevice(SimDevice::Zr560(0, 0x112233));
    inject(rig, "garbage:8");
    rig.Exchange(ShortRequest(0, 0));
    QCOMPARE(rig.answers.size(), 1);
    // The first six bytes are the same as in the garbage:6 case of the faults test, so the prefix
    // does not depend on its length; the device object still finds the frame after it.
    QVERIFY(rig.answers[0].startsWith(QByteArray::fromHex("0055A513FE7E0180")));
    THART_Generic dev;
    QVERIFY(dev.RdUniqueID(0));
    QCOMPARE(dev.Process(rig.answers[0]), cerr_OK);
    QCOMPARE(dev.DeviceIdentData().DevID(), 0x112233u);
}

void TestSimEngine::badCheckByteReachesOwner()
{
    SimRig rig;
    rig.bus.AddDevice(SimDevice::Zr560(0));
    // The engine passes the frame with the bad check byte on; it is the device object that finds
    // the CRC error.
    inject(rig, "badcrc");
    rig.Exchange(ShortRequest(0, 0));
    QCOMPARE(rig.answers.size(), 1);
    THART_Generic dev;
    QVERIFY(dev.RdUniqueID(0));
    QCOMPARE(dev.Process(rig.answers[0]), cerr_FRAMEERROR);
    QCOMPARE(dev.GetLastFrameError(), hferr_CRC);
    // The owner asks for the frame again; this time it is good.
    rig.engine->ReSendLastFrame();
    rig.clock.RunUntilIdle();
    QCOMPARE(rig.answers.size(), 2);
    QCOMPARE(dev.Process(rig.answers[1]), cerr_OK);
}

void TestSimEngine::busyAnswer()
{
    SimRig rig;
    rig.bus.AddDevice(SimDevice::Zr560(0));
    inject(rig, "busy");
    rig.Exchange(ShortRequest(0, 0));
    QCOMPARE(rig.answers.size(), 1);
    THART_Generic dev;
    QVERIFY(dev.RdUniqueID(0));
    // Its return value is not checked; only the response code and its text are.
    dev.Process(rig.answers[0]);
    QCOMPARE(int(dev.LastResponseCodes().ResponsesCMD), 32);
    QCOMPARE(dev.HARTErrorStr(), QStringLiteral("DEVICE BUSY!"));
}

void TestSimEngine::lateAnswerMeetsRetry()
{
    SimRig rig;
    rig.bus.AddDevice(SimDevice::Zr560(0));
    // 1300 ms is past the first 1000 ms answer timeout, so a retry is sent before the answer
    // comes.
    inject(rig, "late:1300");
    rig.Exchange(ShortRequest(0, 0));
    // The late answer arrives while the retry waits and is taken for its answer; the retry's
    // own answer then comes with no exchange open.
    QCOMPARE(rig.line->Writes().size(), 2);
    QCOMPARE(rig.answers.size(), 1);
    QVERIFY(rig.errors.isEmpty());
    QCOMPARE(rig.LogClasses().count("WARNING"), 1);
    // The second answer is counted as undefined receive data and logged as the one warning.
    QCOMPARE(rig.log.Counters().UndefinedRx, 1u);
}

void TestSimEngine::hangUpDuringWait()
{
    SimRig rig;
    rig.bus.AddDevice(SimDevice::Zr560(0));
    inject(rig, "hangup");
    rig.Exchange(ShortRequest(0, 0));
    QVERIFY(rig.answers.isEmpty());
    // Both errors carry the terminated text; the line is hung up, so no retry follows the first
    // write.
    QCOMPARE(rig.errors, QStringList({TComEngine::TerminatedErrorText, TComEngine::TerminatedErrorText}));
    QVERIFY(!rig.engine->Connected());
    QCOMPARE(rig.line->Writes().size(), 1);
}

QTEST_GUILESS_MAIN(TestSimEngine)
#include "tst_sim_engine.moc"
