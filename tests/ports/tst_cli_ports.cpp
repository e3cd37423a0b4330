// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli ports run as a program over a fake system tree: the listing with the maker's
// modems, a simulator's link given by its path, and --watch telling ports come and go.
#include "fake_port_tree.h"
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QJsonArray>
#include <QProcess>
#include <QtTest>
#include <unistd.h>

using namespace testsupport;

namespace {

// Turns the fake tree's scan roots into the options that point the program at it instead of the
// real system; only the first lock folder is passed, so roots() must give at least one.
QStringList treeArgs(const FakePortTree &tree)
{
    const orvex::TPortScanRoots r = tree.roots();
    return {QStringLiteral("--sysfs"), r.SysRoot,       QStringLiteral("--dev"),      r.DevRoot,
            QStringLiteral("--bluetooth"), r.BluetoothRoot, QStringLiteral("--lock-dir"), r.LockDirs.first()};
}

// Linear search on the "name" field; the first match wins, and an absent port gives an empty
// object, which the tests use to check that a port is left out.
QJsonObject portNamed(const QJsonArray &ports, const QString &name)
{
    for (const QJsonValue &v : ports)
        if (v.toObject().value(QStringLiteral("name")).toString() == name)
            return v.toObject();
    return {};
}

} // namespace

class TestCliPorts : public QObject {
    Q_OBJECT
private slots:
    // Five ports are set up, but only four should be listed, because ttyS1 is dropped.
    void listsWhatTheProgramSees()
    {
        FakePortTree tree;
        tree.addUsb({QStringLiteral("ttyUSB0"), 0x0403, 0x6001, 0x0600, QStringLiteral("QLM610-4"),
                     QStringLiteral("FT99"), QStringLiteral("ftdi_sio"), QStringLiteral("usb-FTDI_QLM610-4_FT99-if00-port0")});
        tree.addUsb({QStringLiteral("ttyUSB1"), 0x1a86, 0x7523, 0x0264, QStringLiteral("USB Serial"), {},
                     QStringLiteral("ch341-uart"), {}});
        // uartType 4 is a real UART and is listed as built-in; ttyS1 below uses 0, the kernel's
        // "no UART here", so it must not appear.
        tree.addBuiltIn(QStringLiteral("ttyS0"), 4);
        tree.addBuiltIn(QStringLiteral("ttyS1"), 0);
        tree.addRfcomm(QStringLiteral("rfcomm0"), QStringLiteral("00:1B:DC:0F:2A:01"), QStringLiteral("QLM610-BT Silo"));
        // The lock holds the test's parent pid: a live process that is not the program being run,
        // so ttyUSB1 must come out as used by another program.
        tree.lock(QStringLiteral("ttyUSB1"), qint64(getppid()));
        const ProgramResult r = runProgram(orvexCliProgram(), QStringList{"ports", "--json"} + treeArgs(tree));
        QCOMPARE(r.exitCode, 0);
        const QJsonArray ports = r.json().value(QStringLiteral("ports")).toArray();
        QCOMPARE(ports.size(), 4);
        const QJsonObject usb = portNamed(ports, QStringLiteral("ttyUSB0"));
        // The caption names the recognised modem rather than the product string the fake device
        // reports.
        QCOMPARE(usb.value(QStringLiteral("caption")).toString(),
                 QStringLiteral("ttyUSB0 [Quormat QLM-610-4 HART-USB/Bluetooth MODEM With PS & Prog. Intf.]"));
        QCOMPARE(usb.value(QStringLiteral("by_id")).toString(), QStringLiteral("usb-FTDI_QLM610-4_FT99-if00-port0"));
        // With a by-id name set, the port is given as its by-id path; ttyUSB1 has none, so its
        // port stays its tty name, as the text check below shows.
        QVERIFY(usb.value(QStringLiteral("port")).toString().endsWith(QStringLiteral("/serial/by-id/usb-FTDI_QLM610-4_FT99-if00-port0")));
        QCOMPARE(usb.value(QStringLiteral("modem")).toString(), QStringLiteral("usb"));
        QCOMPARE(usb.value(QStringLiteral("sub_type_id")).toInt(), 4);
        QCOMPARE(usb.value(QStringLiteral("usb")).toObject().value(QStringLiteral("serial")).toString(),
                 QStringLiteral("FT99"));
        const QJsonObject ch = portNamed(ports, QStringLiteral("ttyUSB1"));
        QCOMPARE(ch.value(QStringLiteral("caption")).toString(), QStringLiteral("ttyUSB1 [USB Serial]"));
        QVERIFY(ch.value(QStringLiteral("used_by_other")).toBool());
        QCOMPARE(ch.value(QStringLiteral("modem")).toString(), QString());
        QVERIFY(portNamed(ports, QStringLiteral("ttyS0")).value(QStringLiteral("built_in")).toBool());
        QVERIFY(portNamed(ports, QStringLiteral("ttyS1")).isEmpty());
        const QJsonObject bt = portNamed(ports, QStringLiteral("rfcomm0"));
        QCOMPARE(bt.value(QStringLiteral("modem")).toString(), QStringLiteral("bluetooth"));
        QCOMPARE(bt.value(QStringLiteral("caption")).toString(),
                 QStringLiteral("rfcomm0 [Quormat QLM-610-BT (QLM610-BT Silo) HART-Bluetooth MODEM]"));

        // The same tree without --json; the text line has two spaces before "port=" and ends with
        // the used note.
        const ProgramResult text = runProgram(orvexCliProgram(), QStringList{"ports"} + treeArgs(tree));
        QCOMPARE(text.exitCode, 0);
        QVERIFY2(text.out.contains("ttyUSB1 [USB Serial]  port=ttyUSB1  used by another program\n"), text.out);
    }

    // A simulator's link is listed when named.
    void simulatorLinkByName()
    {
        // The tree is empty, so the simulator's link, named on the command line, is the only port
        // and is marked extra.
        FastHartsim sim({});
        QVERIFY(!sim.port.isEmpty());
        FakePortTree tree;
        const ProgramResult r = runProgram(orvexCliProgram(), QStringList{"ports", "--json", sim.port} + treeArgs(tree));
        QCOMPARE(r.exitCode, 0);
        const QJsonArray ports = r.json().value(QStringLiteral("ports")).toArray();
        QCOMPARE(ports.size(), 1);
        QCOMPARE(ports.first().toObject().value(QStringLiteral("port")).toString(), sim.port);
        QVERIFY(ports.first().toObject().value(QStringLiteral("extra")).toBool());
        // A path that is not there is said so, and the rest is still listed.
        const ProgramResult gone = runProgram(orvexCliProgram(), QStringList{"ports", tree.path() + "/no-such-pty"} + treeArgs(tree));
        // A missing path is not an error: the exit code stays 0, the notice goes to stderr and the
        // empty listing to stdout.
        QCOMPARE(gone.exitCode, 0);
        QVERIFY(gone.err.contains("is not there"));
        QVERIFY(gone.out.contains("no serial ports"));
    }

    void watchTellsArrivalAndRemoval()
    {
        FakePortTree tree;
        tree.addBuiltIn(QStringLiteral("ttyS0"), 4);
        QProcess cli;
        // --watch keeps running and polls the tree every 50 ms, so the test reads its output while
        // changing the tree.
        cli.start(orvexCliProgram(), QStringList{"ports", "--watch", "--interval", "50"} + treeArgs(tree));
        QVERIFY(cli.waitForStarted());
        QByteArray out;
        // Output builds up across reads because a line may arrive in pieces; since out is never
        // cleared, a later wait also matches text seen earlier.
        auto waitFor = [&](const QByteArray &text) {
            return QTest::qWaitFor([&] {
                cli.waitForReadyRead(20);
                out += cli.readAllStandardOutput();
                return out.contains(text);
            }, 10000);
        };
        QVERIFY2(waitFor("ttyS0 [serial port]"), out);
        tree.addUsb({QStringLiteral("ttyUSB3"), 0x0403, 0x6001, 0x0400, QStringLiteral("USB <-> Serial"), {},
                     QStringLiteral("ftdi_sio"), {}});
        // bcdDevice 0x0400 with the FTDI ids is expected to be told as the QLM-410 modem.
        QVERIFY2(waitFor("arrived ttyUSB3 [Quormat QLM-410 HART-USB MODEM]  port=ttyUSB3"), out);
        tree.remove(QStringLiteral("ttyUSB3"));
        // The trailing newline checks that nothing follows the name on the removal line.
        QVERIFY2(waitFor("removed ttyUSB3\n"), out);
        // The watch never ends on its own, so it is terminated and then given five seconds to
        // finish.
        cli.terminate();
        QVERIFY(cli.waitForFinished(5000));
    }

    void wrongInput_data()
    {
        // Each row is a bad command line; the program must refuse it with exit code 2.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown option") << QStringList{"ports", "--frobnicate"};
        QTest::newRow("interval not a number") << QStringList{"ports", "--watch", "--interval", "soon"};
        QTest::newRow("interval too short") << QStringList{"ports", "--watch", "--interval", "0"};
        // --sysfs as the last argument, with no folder after it.
        QTest::newRow("root without folder") << QStringList{"ports", "--sysfs"};
    }

    void wrongInput()
    {
        QFETCH(QStringList, args);
        const ProgramResult r = runProgram(orvexCliProgram(), args);
        QCOMPARE(r.exitCode, 2);
    }
};

// No GUI is needed; QtTest runs the slots under a QCoreApplication.
QTEST_GUILESS_MAIN(TestCliPorts)
#include "tst_cli_ports.moc"
