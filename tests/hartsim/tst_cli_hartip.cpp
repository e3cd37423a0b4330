// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli's verbs over HART-IP against the hartsim program serving its loop as a gateway
// (TCP and UDP): the verbs are the same, only --port names a hart-ip:// address. A ZR560's
// settings read over the gateway must match the same read over a pseudo-terminal.
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

using Sim = testsupport::FastHartsim;
using Result = testsupport::ProgramResult;

Result cli(const QString &port, const QStringList &args)
{
    return testsupport::runProgram(testsupport::orvexCliProgram(), args + QStringList{"--port", port});
}

QStringList gatewayArgs(bool udp)
{
    QStringList a{"--device", "zr560@0", "--hart-ip", "0"};
    if (udp)
        a << "--udp";
    return a;
}

} // namespace

class TestCliHartIp : public QObject {
    Q_OBJECT
private slots:
    void verbs_data()
    {
        QTest::addColumn<bool>("udp");
        QTest::newRow("tcp") << false;
        QTest::newRow("udp") << true;
    }
    void verbs()
    {
        QFETCH(bool, udp);
        Sim gw(gatewayArgs(udp));
        QVERIFY2(gw.port.startsWith(QLatin1String("hart-ip://127.0.0.1:")), qPrintable(gw.port));
        QCOMPARE(gw.port.endsWith(QLatin1String("?udp")), udp);

        // detect lists the ZR560 at address 0 and nothing else.
        Result r = cli(gw.port, {"detect", "--to", "3", "--timeout", "300", "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonArray devices = r.json().value(QStringLiteral("devices")).toArray();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].toObject().value(QStringLiteral("address")).toInt(), 0);
        QVERIFY2(devices[0].toObject().value(QStringLiteral("supported")).toBool(), r.out.constData());

        // poll: three passes with values.
        r = cli(gw.port, {"poll", "--address", "0", "--count", "3", "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        int passes = 0;
        for (const QByteArray &line : r.out.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.contains(QStringLiteral("pv")) && !o.value(QStringLiteral("pv")).isNull())
                ++passes;
        }
        QCOMPARE(passes, 3);

        // send: one raw command 0 with its answer decoded.
        r = cli(gw.port, {"send", "0", "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }

    void settingsReadMatchesTheLoop()
    {
        Sim gw(gatewayArgs(false));
        Sim loop({"--device", "zr560@0"});
        const Result overIp = cli(gw.port, {"settings", "read", "--address", "0", "--json"});
        QVERIFY2(overIp.exitCode == 0, overIp.err.constData());
        const Result overLoop = cli(loop.port, {"settings", "read", "--address", "0", "--json"});
        QVERIFY2(overLoop.exitCode == 0, overLoop.err.constData());
        const QJsonArray params = overIp.json().value(QStringLiteral("parameters")).toArray();
        QVERIFY(params.size() > 20);
        const QJsonArray onLoop = overLoop.json().value(QStringLiteral("parameters")).toArray();
        QCOMPARE(params.size(), onLoop.size());
        for (qsizetype i = 0; i < params.size(); ++i) {
            QJsonObject a = params[i].toObject(), b = onLoop[i].toObject();
            // The threshold distance follows the simulated level, which moves with time.
            if (a.value(QStringLiteral("number")).toInt() == 10) {
                a.remove(QStringLiteral("value"));
                b.remove(QStringLiteral("value"));
            }
            QCOMPARE(a, b);
        }
    }

    // A gateway's loop at 1200 baud answers command 0 later than a loop's fast scan would wait
    // for the answer to start; over the network the request's own time-out holds.
    void fastScanThroughAGateway()
    {
        testsupport::HartsimProcess gw({"--device", "zr560@1", "--hart-ip", "0"});
        QVERIFY(!gw.port.isEmpty());
        const Result r = cli(gw.port, {"detect", "--fast", "--to", "2", "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonArray devices = r.json().value(QStringLiteral("devices")).toArray();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].toObject().value(QStringLiteral("address")).toInt(), 1);
    }

    void droppedSessionIsOpenedAgain()
    {
        // The loop hangs up on the third request: the gateway ends the session, the client
        // opens a new one and the poll goes on.
        Sim gw(gatewayArgs(false) << "--fault" << "hangup+2");
        const Result r = cli(gw.port, {"poll", "--address", "0", "--count", "4", "--json"});
        QVERIFY2(r.exitCode == 0, r.out.constData());
    }

    void badAddresses_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("says");
        QTest::newRow("port 0") << "hart-ip://127.0.0.1:0" << "the port must be 1 to 65535";
        QTest::newRow("no host") << "hart-ip://" << "no host";
        QTest::newRow("unknown option") << "hart-ip://127.0.0.1?tls" << "unknown option";
    }
    void badAddresses()
    {
        QFETCH(QString, port);
        QFETCH(QString, says);
        const Result r = cli(port, {"detect", "--to", "0"});
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains(says.toUtf8()), r.err.constData());
    }

    // A gateway that refuses every request: each verb fails with the gateway's reason, not
    // with a missing answer, and without waiting out its time-outs and retries.
    void gatewayRefusalIsTheVerbsMessage_data()
    {
        QTest::addColumn<QStringList>("verb");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        const QString error = QStringLiteral("refused the request (error: service unavailable)");
        const QString nak = QStringLiteral("refused the request (NAK)");
        QTest::newRow("send") << QStringList{"send", "0"} << "gwerror,100" << error;
        QTest::newRow("send long") << QStringList{"send", "0", "--long"} << "gwnak,100" << nak;
        QTest::newRow("detect") << QStringList{"detect", "--to", "2"} << "gwerror,100" << error;
        QTest::newRow("poll") << QStringList{"poll", "--address", "0", "--count", "2"} << "gwnak,100" << nak;
        QTest::newRow("settings read") << QStringList{"settings", "read", "--address", "0"} << "gwerror,100"
                                       << error;
    }
    void gatewayRefusalIsTheVerbsMessage()
    {
        QFETCH(QStringList, verb);
        QFETCH(QString, fault);
        QFETCH(QString, text);
        Sim gw(gatewayArgs(false) + QStringList{"--fault", fault});
        // Missing answers would take far longer than the run is given.
        const Result r = cli(gw.port, verb + QStringList{"--timeout", "20000"});
        QVERIFY2(r.exitCode != 0, r.out.constData());
        QVERIFY2(r.err.contains(text.toUtf8()), r.err.constData());
        QVERIFY2(!r.err.contains("no answer"), r.err.constData());
    }

    // detect over a gateway that is itself the device at address 0 lists what commands 74
    // and 84 report; a device without them (a ZR560 at address 0) is listed as on a loop.
    void detectListsAGatewaysSubDevices()
    {
        Sim gw({"--device", "zr560@0", "--device", "generic@1:hart=7", "--hart-ip", "0", "--gateway"});
        Result r = cli(gw.port, {"detect", "--to", "0", "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QJsonObject o = r.json();
        // The scan lists the gateway at address 0 and, by their long addresses, the devices
        // behind it.
        const QJsonArray found = o.value(QStringLiteral("devices")).toArray();
        QCOMPARE(found.size(), 3);
        QVERIFY(!found[0].toObject().value(QStringLiteral("behindGateway")).toBool());
        const QJsonObject behind = found[1].toObject();
        QVERIFY(behind.value(QStringLiteral("behindGateway")).toBool());
        QVERIFY(behind.value(QStringLiteral("supported")).toBool());
        QCOMPARE(behind.value(QStringLiteral("longAddress")).toString(), QStringLiteral("17 EC 00 A1 B2"));
        QCOMPARE(behind.value(QStringLiteral("tag")).toString(), QStringLiteral("LT-101"));
        QCOMPARE(o.value(QStringLiteral("gateway")).toObject().value(QStringLiteral("devicesDetected")).toInt(), 3);
        const QJsonArray subs = o.value(QStringLiteral("subDevices")).toArray();
        QCOMPARE(subs.size(), 2);
        const QJsonObject zr = subs[0].toObject();
        QCOMPARE(zr.value(QStringLiteral("index")).toInt(), 1);
        QCOMPARE(zr.value(QStringLiteral("manufacturer")).toInt(), 151);
        QCOMPARE(zr.value(QStringLiteral("deviceId")).toString(), QStringLiteral("00A1B2"));
        QCOMPARE(zr.value(QStringLiteral("longAddress")).toString(), QStringLiteral("17 EC 00 A1 B2"));
        const QJsonObject generic = subs[1].toObject();
        QCOMPARE(generic.value(QStringLiteral("hartRevision")).toInt(), 7);
        QCOMPARE(generic.value(QStringLiteral("channel")).toInt(), 1);
        QCOMPARE(generic.value(QStringLiteral("longAddress")).toString(), QStringLiteral("00 42 00 0C 0D"));

        // The table form names the sub-devices too.
        r = cli(gw.port, {"detect", "--to", "0"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY2(r.out.contains("is a gateway: 2 sub-device(s)"), r.out.constData());
        QVERIFY2(r.out.contains("(behind the gateway, long address 17 EC 00 A1 B2)"), r.out.constData());

        Sim plain(gatewayArgs(false));
        r = cli(plain.port, {"detect", "--to", "0", "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        o = r.json();
        QVERIFY(!o.contains(QStringLiteral("subDevices")));
        QCOMPARE(o.value(QStringLiteral("devices")).toArray().size(), 1);
        QVERIFY(o.value(QStringLiteral("devices")).toArray()[0].toObject().value(QStringLiteral("supported")).toBool());
    }

    // Passwords and service codes are masked in the communication log over a gateway as on
    // a loop: in the request and in the device's echo of it.
    void logMasksSecrets_data()
    {
        QTest::addColumn<bool>("udp");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("secret"); // as the log would show it in clear
        const QStringList password{"--long", "137", "01 74 61 6E 6B 31 00 00 00 00"};
        QTest::newRow("password, long frame, tcp") << false << password << "74 61 6E 6B 31";
        QTest::newRow("password, long frame, udp") << true << password << "74 61 6E 6B 31";
        QTest::newRow("password, short frame") << false << QStringList{"137", "01 74 61 6E 6B 31 00 00 00 00"}
                                               << "74 61 6E 6B 31";
        QTest::newRow("specialist password") << false << QStringList{"--long", "159", "04 D2"} << "04 D2";
    }
    void logMasksSecrets()
    {
        QFETCH(bool, udp);
        QFETCH(QStringList, args);
        QFETCH(QString, secret);
        QStringList simArgs{"--device", "zr560@0:password=tank1", "--hart-ip", "0"};
        if (udp)
            simArgs << "--udp";
        Sim gw(simArgs);
        const Result r = cli(gw.port, QStringList{"send", "--log", "--json"} + args);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonArray log = r.json().value(QStringLiteral("log")).toArray();
        QString all;
        for (const QJsonValue &v : log)
            all += v.toString() + QLatin1Char('\n');
        // The exchange went through the gateway and both frames are in the log.
        QVERIFY2(all.contains(QStringLiteral("HART-IP session")), qPrintable(all));
        QVERIFY2(all.count(QStringLiteral("** **")) >= 2, qPrintable(all));
        QVERIFY2(!all.contains(secret, Qt::CaseInsensitive), qPrintable(all));
    }

    // Every device verb reaches a device behind the gateway by its long address, as a loop
    // device by its polling address.
    void verbsByLongAddress_data()
    {
        QTest::addColumn<QStringList>("verb");
        QTest::addColumn<QString>("says"); // a key of the JSON answer
        QTest::newRow("identify") << QStringList{"identify"} << "long_address";
        QTest::newRow("read pv") << QStringList{"read", "pv"} << "pv";
        QTest::newRow("settings read") << QStringList{"settings", "read"} << "parameters";
        QTest::newRow("status") << QStringList{"status"} << "ok";
        QTest::newRow("vmt read") << QStringList{"vmt", "read"} << "ok";
    }
    void verbsByLongAddress()
    {
        QFETCH(QStringList, verb);
        QFETCH(QString, says);
        Sim gw({"--device", "zr560@0", "--device", "zr560@1:id=0x000222", "--hart-ip", "0", "--gateway"});
        const Result r = cli(gw.port, verb + QStringList{"--long-address", "17EC000222", "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonObject o = r.json();
        QVERIFY2(o.contains(says), r.out.constData());
        if (verb.first() == QLatin1String("identify"))
            QCOMPARE(o.value(QStringLiteral("device_id")).toString(), QStringLiteral("000222"));
    }

    void pollByLongAddress()
    {
        Sim gw({"--device", "zr560@0", "--device", "zr560@1:id=0x000222", "--hart-ip", "0", "--gateway"});
        Result r = cli(gw.port, {"poll", "--long-address", "17 EC 00 02 22", "--count", "2", "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        int passes = 0;
        for (const QByteArray &line : r.out.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.contains(QStringLiteral("pv")) && !o.value(QStringLiteral("pv")).isNull())
                ++passes;
        }
        QCOMPARE(passes, 2);
        QVERIFY2(r.err.contains("polling ") && !r.err.contains("A1B2"), r.err.constData());
        // The whole manufacturer id in the first byte (as identify prints a HART 5 address)
        // names the same device.
        r = cli(gw.port, {"poll", "--long-address", "97EC000222", "--count", "1"});
        QVERIFY2(r.exitCode == 0, r.err.constData());

        r = cli(gw.port, {"poll", "--long-address", "17EC0009AA", "--count", "1"});
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.err.contains("no device answered at long address 17 EC 00 09 AA"), r.err.constData());
    }

    void badLongAddresses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("too short") << QStringList{"--long-address", "17EC00"} << "ten hex digits";
        QTest::newRow("not hex") << QStringList{"--long-address", "17EC00G222"} << "ten hex digits";
        QTest::newRow("both") << QStringList{"--address", "0", "--long-address", "17EC000222"} << "give one";
    }
    void badLongAddresses()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const Result r = cli(QStringLiteral("hart-ip://127.0.0.1:1"), QStringList{"identify"} + args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(says.toUtf8()), r.err.constData());
    }

    // A long address nobody answers to: the verb says where it asked.
    void silentLongAddress()
    {
        Sim gw({"--device", "zr560@0", "--hart-ip", "0", "--gateway"});
        const Result r = cli(gw.port, {"identify", "--long-address", "17EC0009AA", "--timeout", "300", "--retries", "0"});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("no answer from the device at long address 17 EC 00 09 AA"), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliHartIp)
#include "tst_cli_hartip.moc"
