// SPDX-License-Identifier: GPL-3.0-or-later
// The HART-IP client line under the real transport engine against the simulator's HART-IP
// host in the same process (real sockets on this machine, Qt's event loop): answers matched
// by sequence number across the wrap, a session the host drops opened again, a silent
// client's session ended by the host, two clients at once, and servers that send too much
// or nothing.
#include "sim/hartip_host.h"
#include "sim/sim_bus.h"
#include "sim/sim_fault.h"
#include "sim/sim_gateway.h"
#include "sim/sim_options.h"
#include "sim/sim_transmitter.h"
#include "sim_rig.h"
#include "transport/com_engine.h"
#include "transport/hartip_line.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace orvex;
using hartsim::HartIpHost;
using hartsim::SimBus;

namespace {

// A loop with one ZR560 at polling address 0, served over HART-IP.
struct Gateway {
    SimBus bus;
    std::vector<std::shared_ptr<hartsim::SimTransmitter>> transmitters;
    HartIpHost host{bus};

    explicit Gateway(bool udp, uint32_t maxInactivity = 600000)
    {
        hartsim::SimIdentity id;
        QString error;
        hartsim::ParseDeviceSpec(QStringLiteral("zr560@0"), 5, &id, &error);
        transmitters.push_back(hartsim::SimTransmitter::Attach(bus.AddDevice(id)));
        bus.SetTurnaroundMs(0);
        host.SetMaxInactivityMs(maxInactivity);
        QString why;
        listening = host.Listen(QHostAddress::LocalHost, 0, udp, &why);
    }
    QString Url() const
    {
        return QStringLiteral("hart-ip://127.0.0.1:%1%2").arg(host.Port()).arg(host.Udp() ? "?udp" : "");
    }
    bool listening = false;
};

// The engine over a HART-IP line, and what it handed up.
struct Client {
    HartIpLine *line;
    TComEngine engine;
    QList<QByteArray> answers;
    QStringList errors;
    QList<TComFailureKind> kinds;
    QStringList notices;

    explicit Client(const QString &url, uint32_t waitMs = 1500)
        : line(new HartIpLine), engine(std::unique_ptr<SerialLine>(line))
    {
        line->setReconnectPauses(20, 200);
        line->setConnectTimeout(2000);
        engine.SetPort(url);
        engine.SetWaitTimeout(waitMs);
        engine.SetLinkGrantTime(0);
        engine.OnReceived = [this](THartLink *, TComRxBuffer &b, uint16_t &n) {
            answers.append(QByteArray(reinterpret_cast<const char *>(b.data()), n));
        };
        engine.OnError = [this](THartLink *, const QString &text, TComFailureKind kind) {
            errors.append(text);
            kinds.append(kind);
        };
        engine.OnMessage = [this](THartLink *, const QString &text) { notices.append(text); };
    }
    // Opens the line and waits for the session.
    bool Open()
    {
        engine.Open();
        QDeadlineTimer deadline(5000);
        while (!line->sessionUp() && !deadline.hasExpired())
            QTest::qWait(2);
        return engine.Connected() && line->sessionUp();
    }
    // One exchange, waited for; true when an answer came.
    bool Exchange(const QByteArray &request, int timeoutMs = 10000)
    {
        const qsizetype a = answers.size();
        const qsizetype e = errors.size();
        if (!engine.Send(reinterpret_cast<const uint8_t *>(request.constData()), uint16_t(request.size())))
            return false;
        QDeadlineTimer deadline(timeoutMs);
        while (answers.size() == a && errors.size() == e && !deadline.hasExpired())
            QTest::qWait(2);
        return answers.size() > a;
    }
    int NoticesWith(const char *text) const
    {
        int n = 0;
        for (const QString &s : notices)
            n += s.contains(QLatin1String(text)) ? 1 : 0;
        return n;
    }
};

// The command 0 answer's command byte and response code (short frame: delimiter, address,
// command, byte count, two status bytes).
bool isCommand0Answer(const QByteArray &answer)
{
    const QByteArray f = StripPreambles(answer);
    return f.size() > 6 && uint8_t(f[0]) == 0x06 && uint8_t(f[2]) == 0 && uint8_t(f[4]) == 0;
}

} // namespace

class TestHartIpLink : public QObject {
    Q_OBJECT
private slots:
    void exchanges_data()
    {
        QTest::addColumn<bool>("udp");
        QTest::newRow("tcp") << false;
        QTest::newRow("udp") << true;
    }
    void exchanges()
    {
        QFETCH(bool, udp);
        Gateway gw(udp);
        QVERIFY(gw.listening);
        Client c(gw.Url());
        QVERIFY2(c.Open(), qPrintable(c.notices.join(QLatin1Char('\n'))));
        QVERIFY(c.line->carriesFrames());
        QCOMPARE(gw.host.Sessions(), 1);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(c.Exchange(ShortRequest(0, 0)));
            QVERIFY2(isCommand0Answer(c.answers.last()), c.answers.last().toHex(' ').constData());
        }
        // Nobody at address 5: no answer, the engine's retries end in its error.
        c.engine.SetMaxRetryCount(1);
        c.engine.SetWaitTimeout(150);
        QVERIFY(!c.Exchange(ShortRequest(5, 0)));
        c.engine.Close();
        QTRY_COMPARE(gw.host.Sessions(), 0);
    }

    void sequenceNumbersWrap()
    {
        Gateway gw(false);
        Client c(gw.Url());
        c.line->setNextSequence(0xFFFD);
        QVERIFY(c.Open());
        for (int i = 0; i < 5; ++i)
            QVERIFY2(c.Exchange(ShortRequest(0, 0)), qPrintable(QString::number(i)));
        QVERIFY(c.line->nextSequence() < 0x10);
        QCOMPARE(c.line->staleAnswers(), 0);
    }

    void noGatewayFailsToOpen()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        Client c(QStringLiteral("hart-ip://127.0.0.1:%1").arg(port));
        c.engine.Open();
        QVERIFY(!c.engine.Connected());
        QVERIFY(c.line->lastOpenError().contains(QStringLiteral("127.0.0.1:%1").arg(port)));
    }

    void droppedSessionReportedOnceAndOpenedAgain_data() { exchanges_data(); }
    void droppedSessionReportedOnceAndOpenedAgain()
    {
        QFETCH(bool, udp);
        Gateway gw(udp);
        Client c(gw.Url(), 2000);
        c.engine.SetMaxRetryCount(3);
        QVERIFY(c.Open());
        QVERIFY(c.Exchange(ShortRequest(0, 0)));
        // The loop hangs up on the next request: the host ends that client's session.
        hartsim::SimFault hangUp;
        QString why;
        QVERIFY(hartsim::ParseFault(QStringLiteral("hangup"), &hangUp, &why));
        gw.bus.InjectFault(hangUp);
        QVERIFY(c.Exchange(ShortRequest(0, 0)));
        QVERIFY(isCommand0Answer(c.answers.last()));
        QCOMPARE(c.line->reconnects(), 1);
        QCOMPARE(c.NoticesWith("lost"), 1);
        QCOMPARE(c.NoticesWith("opened again"), 1);
        QVERIFY(c.engine.Connected());
        QVERIFY(c.Exchange(ShortRequest(0, 0)));
    }

    void gatewayGoneIsReportedOnceWhileRetrying()
    {
        auto gw = std::make_unique<Gateway>(false);
        Client c(gw->Url(), 300);
        c.engine.SetMaxRetryCount(1);
        QVERIFY(c.Open());
        gw.reset();
        for (int i = 0; i < 3; ++i)
            QVERIFY(!c.Exchange(ShortRequest(0, 0)));
        QCOMPARE(c.NoticesWith("lost"), 1);
        QVERIFY(!c.line->sessionUp());
        // The line stays open for the engine: requests wait for the gateway to come back.
        QVERIFY(c.engine.Connected());
    }

    void silentClientLosesItsSession()
    {
        Gateway gw(false, 200);
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, gw.host.Port());
        QVERIFY(raw.waitForConnected(3000));
        raw.write(HartIpHost::Message(0, 0, 0, 1, QByteArray::fromHex("0100002710"))); // asks 10 s
        QTRY_VERIFY(raw.bytesAvailable() >= 13);
        const QByteArray answer = raw.readAll();
        QCOMPARE(uint8_t(answer[3]), uint8_t(8)); // set to the nearest the host allows
        QCOMPARE(answer.mid(8, 5).toHex(), QByteArray("01000000c8"));
        QCOMPARE(gw.host.Sessions(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(raw.state() == QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(gw.host.Sessions(), 0);
    }

    void keepAliveHoldsAnIdleSession()
    {
        Gateway gw(false, 300);
        Client c(gw.Url());
        QVERIFY(c.Open());
        QCOMPARE(c.line->inactivityTimer(), 300u); // the host's grant
        QTest::qWait(1200);
        QCOMPARE(gw.host.Sessions(), 1);
        QCOMPARE(c.line->reconnects(), 0);
        QVERIFY(c.Exchange(ShortRequest(0, 0)));
    }

    void twoClientsAtOnce_data() { exchanges_data(); }
    void twoClientsAtOnce()
    {
        QFETCH(bool, udp);
        Gateway gw(udp);
        Client a(gw.Url()), b(gw.Url());
        QVERIFY(a.Open() && b.Open());
        QCOMPARE(gw.host.Sessions(), 2);
        for (int i = 0; i < 10; ++i) {
            const QByteArray r0 = ShortRequest(0, 0), r1 = ShortRequest(0, 1);
            QVERIFY(a.engine.Send(reinterpret_cast<const uint8_t *>(r0.constData()), uint16_t(r0.size())));
            QVERIFY(b.engine.Send(reinterpret_cast<const uint8_t *>(r1.constData()), uint16_t(r1.size())));
            QTRY_VERIFY(a.answers.size() == i + 1 && b.answers.size() == i + 1);
            QCOMPARE(uint8_t(StripPreambles(a.answers.last())[2]), uint8_t(0));
            QCOMPARE(uint8_t(StripPreambles(b.answers.last())[2]), uint8_t(1));
        }
        QVERIFY(a.errors.isEmpty() && b.errors.isEmpty());
    }

    // A server that floods answers under sequence numbers nobody asked for, then one that
    // claims a message longer than any there is: the client hands up nothing, keeps no
    // backlog and drops the session.
    void hostileServer()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket *peer = nullptr;
        bool flood = false;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [&] {
                const QByteArray in = peer->readAll();
                if (in.size() >= 8 && uint8_t(in[2]) == 0) { // session initiate
                    peer->write(HartIpHost::Message(1, 0, 0, uint16_t((uint8_t(in[4]) << 8) | uint8_t(in[5])),
                                                    in.mid(8, 5)));
                    return;
                }
                if (!flood)
                    return;
                const QByteArray stale = HartIpHost::Message(1, 3, 0, 0x7777, QByteArray(1000, char(0x86)));
                for (int i = 0; i < 2000; ++i)
                    peer->write(stale);
                QByteArray huge = HartIpHost::Message(1, 3, 0, 0x7778, {});
                huge[6] = char(0xFF);
                huge[7] = char(0xFF);
                peer->write(huge + QByteArray(100000, 'x'));
            });
        });
        Client c(QStringLiteral("hart-ip://127.0.0.1:%1").arg(server.serverPort()), 300);
        c.line->setReconnectPauses(5000, 5000);
        c.engine.SetMaxRetryCount(1);
        QVERIFY(c.Open());
        flood = true;
        QVERIFY(!c.Exchange(ShortRequest(0, 0)));
        QTRY_COMPARE(c.NoticesWith("lost"), 1);
        QVERIFY(c.answers.isEmpty());
        QVERIFY(c.line->staleAnswers() > 0);
        QCOMPARE(c.line->bytesAvailable(), 0);
    }

    // A server that takes the connection and never answers the session initiate: the open
    // does not hang, the request goes unanswered, and the silence is reported once.
    void mutedServerDoesNotHang()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Client c(QStringLiteral("hart-ip://127.0.0.1:%1").arg(server.serverPort()), 300);
        c.line->setConnectTimeout(100);
        c.engine.SetMaxRetryCount(2);
        c.engine.Open();
        QVERIFY(c.engine.Connected());
        QVERIFY(!c.Exchange(ShortRequest(0, 0)));
        QVERIFY(!c.line->sessionUp());
        QCOMPARE(c.NoticesWith("no answer to the session initiate"), 1);
    }

    // A gateway that refuses the session (all sessions in use) is reported once.
    void refusedSession()
    {
        Gateway gw(false);
        gw.host.SetMaxSessions(1);
        Client a(gw.Url()), b(gw.Url());
        QVERIFY(a.Open());
        QVERIFY(a.Exchange(ShortRequest(0, 0)));
        b.engine.SetWaitTimeout(200);
        b.engine.SetMaxRetryCount(3);
        b.engine.Open();
        QVERIFY(!b.Exchange(ShortRequest(0, 0)));
        QCOMPARE(b.NoticesWith("refused the session (status 15)"), 1);
    }

    // A gateway that is itself the device at polling address 0 answers command 0 and the
    // I/O-system commands there; the loop's devices are reached by their long address.
    void gatewayDeviceAndItsSubDevices()
    {
        Gateway gw(false);
        hartsim::SimGateway device(gw.bus);
        gw.host.SetGateway(&device);
        Client c(gw.Url());
        QVERIFY(c.Open());
        // Command 0 at address 0 is the gateway's own identity, not the ZR560's.
        QVERIFY(c.Exchange(ShortRequest(0, 0)));
        QVERIFY(isCommand0Answer(c.answers.last()));
        QByteArray f = StripPreambles(c.answers.last());
        QCOMPARE(uint8_t(f[7]), uint8_t(0xE0)); // expanded device type, high byte
        QCOMPARE(gw.bus.RequestsHeard(), 0);
        const auto gateway = device.Device().UniqueAddress();
        // 74: one card, one channel per device, the gateway and the ZR560 detected.
        QVERIFY(c.Exchange(LongRequest(gateway, 74)));
        f = StripPreambles(c.answers.last());
        QCOMPARE(uint8_t(f[6]), uint8_t(74));
        QCOMPARE(int(uint8_t(f[7])), 2 + hartsim::SimGateway::Cmd74Size);
        QCOMPARE(uint8_t(f[8]), uint8_t(0));                                  // response code
        QCOMPARE((uint8_t(f[10 + 3]) << 8) | uint8_t(f[10 + 4]), 2);         // devices detected
        // 84 for index 1: the ZR560's identity and unique address.
        QVERIFY(c.Exchange(LongRequest(gateway, 84, QByteArray::fromHex("0001"))));
        f = StripPreambles(c.answers.last());
        QCOMPARE(uint8_t(f[8]), uint8_t(0));
        const QByteArray d = f.mid(10, hartsim::SimGateway::Cmd84Size);
        QCOMPARE(d.size(), hartsim::SimGateway::Cmd84Size);
        QCOMPARE(d.left(2), QByteArray::fromHex("0001"));
        QCOMPARE(d.mid(4, 2), QByteArray::fromHex("0097")); // manufacturer 151
        QCOMPARE(d.mid(8, 3), QByteArray::fromHex("00A1B2"));
        // An index past the last device: invalid selection.
        QVERIFY(c.Exchange(LongRequest(gateway, 84, QByteArray::fromHex("0002"))));
        QCOMPARE(uint8_t(StripPreambles(c.answers.last())[8]), uint8_t(2));
        QCOMPARE(gw.bus.RequestsHeard(), 0);
        // The ZR560 behind the gateway by its long address.
        const auto zr560 = gw.bus.Devices()[0]->UniqueAddress();
        QVERIFY(c.Exchange(LongRequest(zr560, 0)));
        f = StripPreambles(c.answers.last());
        QCOMPARE(uint8_t(f[0]), uint8_t(0x86));
        QCOMPARE(f.mid(1, 5).right(3), QByteArray::fromHex("00A1B2"));
        QCOMPARE(gw.bus.RequestsHeard(), 1);
    }

    // A gateway's error or NAK answering a request ends that exchange at once with the
    // gateway's reason: the request is not sent again and no time-out is waited for. The
    // session stays up for the next request.
    void gatewayRefusalEndsTheExchange_data()
    {
        QTest::addColumn<bool>("udp");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        const QString prefix = QStringLiteral("refused the request (");
        QTest::newRow("tcp error") << false << "gwerror" << prefix + "error: service unavailable)";
        QTest::newRow("tcp error 1") << false << "gwerror:1" << prefix + "error: primary session unavailable)";
        QTest::newRow("tcp NAK") << false << "gwnak" << prefix + "NAK)";
        QTest::newRow("udp NAK status") << true << "gwnak:7" << prefix + "NAK: status 7)";
        QTest::newRow("udp error") << true << "gwerror" << prefix + "error: service unavailable)";
    }
    void gatewayRefusalEndsTheExchange()
    {
        QFETCH(bool, udp);
        QFETCH(QString, fault);
        QFETCH(QString, text);
        Gateway gw(udp);
        // A missing answer would take minutes to be reported with these settings.
        Client c(gw.Url(), 20000);
        c.engine.SetMaxRetryCount(5);
        QVERIFY(c.Open());
        hartsim::SimFault f;
        QString why;
        QVERIFY2(hartsim::ParseFault(fault, &f, &why), qPrintable(why));
        gw.bus.InjectFault(f);
        const int heard = gw.bus.RequestsHeard();
        QVERIFY(!c.Exchange(ShortRequest(0, 0)));
        QCOMPARE(c.errors.size(), 1);
        QCOMPARE(c.kinds.last(), cfk_Refused);
        QVERIFY2(c.errors.last().contains(text), qPrintable(c.errors.last()));
        QVERIFY2(c.errors.last().contains(QStringLiteral("127.0.0.1:%1").arg(gw.host.Port())),
                 qPrintable(c.errors.last()));
        QCOMPARE(gw.bus.RequestsHeard(), heard + 1);
        QCOMPARE(c.engine.ComState(), cst_IDLE);
        QVERIFY(!c.engine.InTransaction());
        QVERIFY(c.line->sessionUp());
        QVERIFY(c.Exchange(ShortRequest(0, 0)));
        QVERIFY(isCommand0Answer(c.answers.last()));
        QCOMPARE(c.errors.size(), 1);
        QCOMPARE(gw.bus.RequestsHeard(), heard + 2);
    }
};

QTEST_GUILESS_MAIN(TestHartIpLink)
#include "tst_hartip_link.moc"
