// SPDX-License-Identifier: GPL-3.0-or-later
// The transport engine through QSerialPort on a pseudo-terminal, against the real hartsim
// program and against the simulated loop hosted in this process.
#include "hart/hart_generic.h"
#include "sim/pty_host.h"
#include "sim_rig.h"
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"
#include "transport/qt_serial_line.h"

#include "devicedata/identity.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace orvex;

namespace {

using Hartsim = testsupport::HartsimProcess;

// A transport engine on the real port and Qt's timers, with its answers and errors kept.
struct Master {
    ComLogModel log{1, true};
    TComEngine engine;
    QList<QByteArray> answers;
    QStringList errors;
    bool terminated = false;

    explicit Master(const QString &port)
    {
        // The simulator is another process on a machine that may be busy: waits are long
        // where a test is about what arrives, not about when.
        engine.SetWaitTimeout(5000);
        engine.SetPort(port);
        engine.SetLogForm(&log);
        engine.OnReceived = [this](THartLink *, TComRxBuffer &b, uint16_t &n) {
            answers.append(QByteArray(reinterpret_cast<const char *>(b.data()), n));
        };
        engine.OnError = [this](THartLink *, const QString &t, TComFailureKind) { errors.append(t); };
        engine.OnErrorByDataSend = [this](THartLink *, const QString &t, TComFailureKind) { errors.append(t); };
        engine.OnComEngineTerminatedError = [this](THartLink *, const QString &, int32_t) { terminated = true; };
    }
    bool Exchange(const QByteArray &request)
    {
        const int before = int(answers.size() + errors.size());
        engine.Send(reinterpret_cast<const uint8_t *>(request.constData()), uint16_t(request.size()));
        return QTest::qWaitFor([&] { return answers.size() + errors.size() > before; }, 60000);
    }
};

QByteArray command0(THART_Generic &dev, uint8_t address)
{
    dev.RdUniqueID(address);
    return dev.GetOutgoingFrame();
}

// Waits until bytes wait on the line for whoever opens it next, without taking them.
bool bytesWaitOnLine(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    const bool ready = ::poll(&p, 1, 30000) == 1 && (p.revents & POLLIN);
    ::close(fd);
    return ready;
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void command0ShortAndLong();
    void pacedAt1200Baud();
    void gapOnlyOverPty();
    void noiseAndSilence();
    void noAnswerAfterRetries();
    void lateAnswerNotInNextSession();
    void blockedOutputIsDropped();
    void hangUpFault();
    void symlinkAndCleanExit();
    void badArguments_data();
    void badArguments();
    void inProcessHangUp();
};

void TestEndToEnd::command0ShortAndLong()
{
    Hartsim sim({"--fast", "--device", "zr560@0:id=0x123456", "--device", "generic@3"});
    QVERIFY(!sim.port.isEmpty());
    Master m(sim.port);
    m.engine.Open();
    QVERIFY(m.engine.Connected());

    THART_Generic dev;
    QVERIFY(m.Exchange(command0(dev, 0)));
    QCOMPARE(m.answers.size(), 1);
    QCOMPARE(dev.Process(m.answers.last()), cerr_OK);
    QCOMPARE(int(dev.DeviceIdentData().FactoryID()), 151);
    QCOMPARE(int(dev.DeviceIdentData().TypeID()), 236);
    QCOMPARE(dev.DeviceIdentData().DevID(), 0x123456u);

    QVERIFY(dev.ReadUniqueIDWithLongAddress());
    QVERIFY(m.Exchange(dev.GetOutgoingFrame()));
    QCOMPARE(m.answers.size(), 2);
    QCOMPARE(uint8_t(m.answers.last()[5]), uint8_t(0x86));
    QCOMPARE(dev.Process(m.answers.last()), cerr_OK);

    THART_Generic other;
    QVERIFY(m.Exchange(command0(other, 3)));
    QCOMPARE(other.Process(m.answers.last()), cerr_OK);
    QCOMPARE(int(other.DeviceIdentData().FactoryID()), 0x60);
    QVERIFY(m.errors.isEmpty());
}

void TestEndToEnd::pacedAt1200Baud()
{
    Hartsim sim({"--device", "zr560@1", "--hart7", "--trace"});
    Master m(sim.port);
    m.engine.Open();
    THART_Generic dev;
    QVERIFY(m.Exchange(command0(dev, 1)));
    QCOMPARE(m.answers.size(), 1);
    QCOMPARE(dev.Process(m.answers.last()), cerr_OK);
    QCOMPARE(int(dev.DeviceIdentData().DeviceHARTRev()), 7);
    sim.process.terminate();
    QVERIFY(sim.process.waitForFinished(30000));
    const QString trace = QString::fromLocal8Bit(sim.process.readAllStandardError());
    QVERIFY2(trace.contains(QLatin1String("request short 1 cmd 0 data [] -> zr560@1")), qPrintable(trace));
}

void TestEndToEnd::gapOnlyOverPty()
{
    Hartsim sim({"--fast", "--fault", "pieces:4:20"});
    Master m(sim.port);
    m.engine.SetFrameEndDetection(false);
    m.engine.SetGapTime(2000); // pieces 20 ms apart, from another process: one answer
    m.engine.Open();
    THART_Generic dev;
    QVERIFY(m.Exchange(command0(dev, 0)));
    QCOMPARE(m.answers.size(), 1);
    QCOMPARE(dev.Process(m.answers.last()), cerr_OK);
}

void TestEndToEnd::noiseAndSilence()
{
    Hartsim sim({"--fast", "--fault", "garbage:5", "--fault", "silent+1", "--fault", "pieces:6:5+2"});
    Master m(sim.port);
    // The silent request costs one full wait; a shorter one could run out on a busy
    // machine and shift the faults onto other requests.
    m.engine.SetWaitTimeout(3000);
    m.engine.SetGapTime(2000);
    m.engine.Open();
    for (int i = 0; i < 3; ++i) {
        THART_Generic dev;
        QVERIFY(m.Exchange(command0(dev, 0)));
        QCOMPARE(m.answers.size(), i + 1);
        QCOMPARE(dev.Process(m.answers.last()), cerr_OK);
    }
    QVERIFY(m.errors.isEmpty());
    QCOMPARE(m.log.Counters().Retries, 1u); // the silence cost one retry
}

void TestEndToEnd::noAnswerAfterRetries()
{
    Hartsim sim({"--fast", "--fault", "silent,3"});
    Master m(sim.port);
    m.engine.SetWaitTimeout(100);
    m.engine.SetMaxRetryCount(2);
    m.engine.Open();
    THART_Generic dev;
    QVERIFY(m.Exchange(command0(dev, 0)));
    QCOMPARE(m.errors, QStringList({"No answer!"}));
    QCOMPARE(m.log.Counters().FramesSent, 3u);
}

void TestEndToEnd::lateAnswerNotInNextSession()
{
    Hartsim sim({"--fast", "--device", "zr560@0", "--device", "generic@3", "--fault", "late:800"});
    QVERIFY(!sim.port.isEmpty());
    {
        // A session that gives up before the generic device answers.
        Master first(sim.port);
        first.engine.SetWaitTimeout(100);
        first.engine.SetMaxRetryCount(0);
        first.engine.Open();
        THART_Generic generic;
        QVERIFY(first.Exchange(command0(generic, 3)));
        QCOMPARE(first.errors, QStringList({"No answer!"}));
    }
    // The simulator keeps its line open: the late answer waits there for the next session.
    QVERIFY(bytesWaitOnLine(sim.port));

    Master next(sim.port);
    next.engine.Open();
    THART_Generic dev;
    QVERIFY(next.Exchange(command0(dev, 0)));
    QCOMPARE(next.answers.size(), 1);
    QCOMPARE(dev.Process(next.answers.last()), cerr_OK);
    QCOMPARE(int(dev.DeviceIdentData().FactoryID()), 151); // the ZR560, not the generic device
    QVERIFY(next.errors.isEmpty());
    QCOMPARE(next.log.Counters().UndefinedRx, 0u);

    // And the same engine opened again starts clean too.
    next.engine.Close();
    next.engine.Open();
    QVERIFY(next.engine.Connected());
    QVERIFY(next.Exchange(command0(dev, 0)));
    QCOMPARE(next.answers.size(), 2);
    QVERIFY(next.errors.isEmpty());
}

void TestEndToEnd::blockedOutputIsDropped()
{
    hartsim::SimBus bus;
    bus.AddDevice(hartsim::SimDevice::Zr560(0));
    bus.SetTurnaroundMs(0);
    hartsim::PtyHost host(bus);
    host.SetPaced(false);
    host.SetStallLimitMs(300);
    QString error;
    QVERIFY2(host.Open(&error), qPrintable(error));
    int dropped = 0;
    host.OnOutputDropped = [&](int bytes) { dropped += bytes; };

    // More than the line can hold while nobody reads it.
    hartsim::SimTransmission flood;
    flood.pieces = {QByteArray(256 * 1024, '\x5A'), QByteArray(1000, '\x5B')};
    flood.pieceGapMs = 10;
    bus.OnTransmit(flood);
    QVERIFY(host.PendingBytes() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(host.PendingBytes(), 0, 30000);
    QVERIFY(dropped > 0);
    QVERIFY(dropped < flood.All().size());
    // It waited for the line instead of trying it over and over.
    QVERIFY2(host.WriteAttempts() < 50, qPrintable(QString::number(host.WriteAttempts())));

    // A master that opens the line now gets none of it, and the loop answers again.
    Master m(host.SlavePath());
    m.engine.Open();
    THART_Generic dev;
    QVERIFY(m.Exchange(command0(dev, 0)));
    QCOMPARE(m.answers.size(), 1);
    QCOMPARE(dev.Process(m.answers.last()), cerr_OK);
    QVERIFY(m.errors.isEmpty());
    QCOMPARE(m.log.Counters().UndefinedRx, 0u);
}

void TestEndToEnd::hangUpFault()
{
    Hartsim sim({"--fast", "--fault", "hangup+1"});
    Master m(sim.port);
    m.engine.Open();
    THART_Generic dev;
    QVERIFY(m.Exchange(command0(dev, 0)));
    QCOMPARE(m.answers.size(), 1);
    QVERIFY(m.Exchange(command0(dev, 0)));
    QCOMPARE(m.errors, QStringList({TComEngine::TerminatedErrorText}));
    QVERIFY(m.terminated);
    QTRY_VERIFY_WITH_TIMEOUT(!m.engine.Connected(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(sim.process.state(), QProcess::NotRunning, 30000); // the program ends with its line
    QCOMPARE(sim.process.exitCode(), 0);
    bool sawFault = false;
    for (const TLogLine &l : m.log.Lines())
        sawFault = sawFault || l.Message.startsWith(QLatin1String("ComEngineError:  ComportMsg: ReadFile function failed"));
    QVERIFY(sawFault);
    // Nothing more goes out until the port is opened again (and that fails: the line is gone;
    // on a busy machine its path may already lead to another program's new terminal, which
    // is never opened in its place).
    QVERIFY(m.Exchange(command0(dev, 0)));
    QCOMPARE(m.errors.last(), QStringLiteral("0 bytes send is impossible!"));
    m.engine.Open();
    QVERIFY(!m.engine.Connected());
    const QString why = m.engine.ComPort().lastOpenError();
    QVERIFY2(why.contains(QLatin1String("no such serial port")) || why.contains(QLatin1String("belongs to another program")),
             qPrintable(why));
}

void TestEndToEnd::symlinkAndCleanExit()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("hart-loop");
    Hartsim sim({"--fast", "--link", link});
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.port);
    Master m(link);
    m.engine.Open();
    QVERIFY(m.engine.Connected());
    THART_Generic dev;
    QVERIFY(m.Exchange(command0(dev, 0)));
    QCOMPARE(m.answers.size(), 1);
    sim.process.terminate(); // SIGTERM
    QVERIFY(sim.process.waitForFinished(30000));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(link));
}

void TestEndToEnd::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("bad device") << QStringList{"--device", "zr560@99"};
    QTest::newRow("same address twice") << QStringList{"--device", "zr560@1", "--device", "generic@1"};
    QTest::newRow("bad fault") << QStringList{"--fault", "thunder"};
    QTest::newRow("bad turnaround") << QStringList{"--turnaround", "-1"};
    QTest::newRow("stray argument") << QStringList{"extra"};
}

void TestEndToEnd::badArguments()
{
    QFETCH(QStringList, args);
    QProcess p;
    p.start(testsupport::hartsimProgram(), args);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardOutput().isEmpty());
    QVERIFY(p.readAllStandardError().startsWith("hartsim: "));
}

void TestEndToEnd::inProcessHangUp()
{
    hartsim::SimBus bus;
    bus.AddDevice(hartsim::SimDevice::Zr560(0));
    bus.SetTurnaroundMs(0);
    hartsim::PtyHost host(bus);
    host.SetPaced(false);
    QString error;
    QVERIFY2(host.Open(&error), qPrintable(error));
    bool hungUp = false;
    host.OnHungUp = [&] { hungUp = true; };
    Master m(host.SlavePath());
    m.engine.Open();
    THART_Generic dev;
    QVERIFY(m.Exchange(command0(dev, 0)));
    QCOMPARE(m.answers.size(), 1);

    // Hang up while the engine waits for an answer.
    m.engine.SetWaitTimeout(5000);
    const QByteArray request = ShortRequest(9, 0); // nobody at 9: the engine waits
    m.engine.Send(reinterpret_cast<const uint8_t *>(request.constData()), uint16_t(request.size()));
    QTest::qWait(50);
    host.HangUp();
    QVERIFY(hungUp);
    QTRY_VERIFY_WITH_TIMEOUT(m.terminated, 30000);
    QCOMPARE(m.errors, QStringList({TComEngine::TerminatedErrorText}));
    QVERIFY(!m.engine.InTransaction());
    QTRY_VERIFY_WITH_TIMEOUT(!m.engine.Connected(), 30000);
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_end_to_end.moc"
