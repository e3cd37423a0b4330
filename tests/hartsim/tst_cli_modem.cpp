// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli modem against hartsim's simulated QLM610 on pseudo-terminals: reading it, loop
// power for a loop-powered transmitter, only changed settings sent, name and PIN, the
// HART link moved to the Bluetooth port and back, a foreign Bluetooth port refused, and a
// modem without Bluetooth module.
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QTemporaryDir>
#include <QTest>

using testsupport::FastHartsim;
using testsupport::ProgramResult;

namespace {

// Runs orvex-cli with the given arguments through runProgram. The tests read its exit code, its
// out and err bytes, and its json() object.
ProgramResult cli(const QStringList &args)
{
    return testsupport::runProgram(testsupport::orvexCliProgram(), args);
}

// The same path goes to hartsim through --bt-link and is then opened by orvex-cli as the Bluetooth
// port. Every call in one test must use the same QTemporaryDir, so each test gets its own path.
QString bt(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("bt"));
}

// Returns true only when identify exits 0 and reports manufacturer 151. Any failure, including an
// answer with another manufacturer, gives false. The tests use that false to prove a port is dark.
bool identifies(const QString &port)
{
    // A short wait: a dark loop or the wrong side answers nothing at all.
    const ProgramResult r = cli({"identify", "--port", port, "--timeout", "300", "--retries", "0", "--json"});
    return r.exitCode == 0 && r.json().value(QStringLiteral("manufacturer")).toInt() == 151;
}

} // namespace

class TestCliModem : public QObject {
    Q_OBJECT
private slots:
    // Variant 2 with firmware 1.3 and Bluetooth on is read twice, once as JSON and once as text.
    // The same field is spelled differently in each: link is "usb" in JSON but "USB-serial" in
    // text.
    void info()
    {
        FastHartsim sim({"--modem", "qlm610:variant=2,fw=1.3,bt=on"});
        QVERIFY(!sim.port.isEmpty());
        const ProgramResult r = cli({"modem", "info", "--port", sim.port, "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QJsonObject o = r.json();
        QCOMPARE(o.value(QStringLiteral("version")).toString(), QStringLiteral("1.3"));
        QCOMPARE(o.value(QStringLiteral("link")).toString(), QStringLiteral("usb"));
        QCOMPARE(o.value(QStringLiteral("operating_mode")).toString(), QStringLiteral("hart"));
        QCOMPARE(o.value(QStringLiteral("bluetooth_module")).toString(), QStringLiteral("present"));
        QCOMPARE(o.value(QStringLiteral("bluetooth")).toString(), QStringLiteral("on"));
        QCOMPARE(o.value(QStringLiteral("loop_power_rs_text")).toString(), QStringLiteral("Loop Power & RS Off"));
        // Without --json, info prints one "key: value" line per field. The trailing newline in
        // each check makes the value match whole.
        const ProgramResult text = cli({"modem", "info", "--port", sim.port});
        QVERIFY(text.out.contains("version: 1.3\n"));
        QVERIFY(text.out.contains("link: USB-serial\n"));
    }

    // With loop=powered the transmitter answers only while the modem gives loop power. Identify
    // fails before the set, works after it, and fails again once power is off. The second
    // identical set reports configuration_sent false, so only changed settings go out.
    void loopPowerWakesLoopPoweredDevice()
    {
        FastHartsim sim({"--modem", "qlm610:variant=1,loop=powered"});
        QVERIFY(!sim.port.isEmpty());
        QVERIFY(!identifies(sim.port)); // no loop power: the transmitter is dark
        ProgramResult r = cli({"modem", "set", "--port", sim.port, "--loop-power", "on", "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.json().value(QStringLiteral("configuration_sent")).toBool(), true);
        QCOMPARE(r.json().value(QStringLiteral("loop_power_rs")).toString(), QStringLiteral("loop-power-and-rs-on"));
        QVERIFY(identifies(sim.port));
        // Asked again: nothing to send.
        r = cli({"modem", "set", "--port", sim.port, "--loop-power", "on", "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.json().value(QStringLiteral("configuration_sent")).toBool(), false);
        // Loop power off keeps RS only when asked.
        r = cli({"modem", "set", "--port", sim.port, "--loop-power", "off", "--rs", "on", "--json"});
        QCOMPARE(r.json().value(QStringLiteral("loop_power_rs")).toString(), QStringLiteral("rs-on"));
        QVERIFY(!identifies(sim.port));
    }

    void nameAndPin()
    {
        FastHartsim sim({"--modem", "qlm610:variant=2"});
        QVERIFY(!sim.port.isEmpty());
        // The PIN 7 comes on stdin rather than the command line. The checks below require that its
        // four-digit form 0007 appears on neither stdout nor stderr.
        ProgramResult r = testsupport::runProgramWithInput(
            testsupport::orvexCliProgram(), {"modem", "set", "--port", sim.port, "--name", "LAB", "--pin", "--json"},
            "7\n");
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.json().value(QStringLiteral("name_sent")).toBool(), true);
        QCOMPARE(r.json().value(QStringLiteral("pin_sent")).toBool(), true);
        QVERIFY(!r.out.contains("0007"));
        QVERIFY(!r.err.contains("0007"));
        struct Bad {
            QStringList args;
            QByteArray input;
        };
        // Each of these must be refused as wrong input with exit 2. They are a PIN with a letter,
        // a PIN of five digits, an empty PIN line, an eleven-character name, and a Bluetooth value
        // other than on or off.
        const QList<Bad> bad{{{"--pin"}, "12a4\n"},
                             {{"--pin"}, "12345\n"},
                             {{"--pin"}, "\n"},
                             {{"--name", "ELEVENCHARS"}, ""},
                             {{"--bt", "maybe"}, ""}};
        for (const Bad &b : bad) {
            r = testsupport::runProgramWithInput(testsupport::orvexCliProgram(),
                                                 QStringList{"modem", "set", "--port", sim.port} + b.args, b.input);
            // The failure message shows the arguments and the stdin text, so a failing row can be
            // told apart.
            QVERIFY2(r.exitCode == 2, qPrintable(b.args.join(' ') + QLatin1Char(' ') + QString::fromLatin1(b.input)));
        }
    }

    // Variant 0 reports bluetooth_module "absent". Asking it for Bluetooth gives exit 1, not 2:
    // the option is well formed, but the modem cannot do it.
    void noBluetoothModule()
    {
        FastHartsim sim({"--modem", "qlm610:variant=0"});
        QVERIFY(!sim.port.isEmpty());
        ProgramResult r = cli({"modem", "info", "--port", sim.port, "--json"});
        QCOMPARE(r.json().value(QStringLiteral("bluetooth_module")).toString(), QStringLiteral("absent"));
        r = cli({"modem", "set", "--port", sim.port, "--bt", "on"});
        QCOMPARE(r.exitCode, 1);
    }

    // After the switch, identify works only over the Bluetooth path and no longer over the USB
    // port. Switching back is sent through the Bluetooth port itself, with --to usb.
    void switchToBluetoothAndBack()
    {
        QTemporaryDir dir;
        FastHartsim sim({"--modem", "qlm610:variant=2", "--bt-link", bt(dir)});
        QVERIFY(!sim.port.isEmpty());
        QVERIFY(identifies(sim.port));
        ProgramResult r = cli({"modem", "switch", "--port", sim.port, "--to", "bt", "--bt-port", bt(dir), "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.json().value(QStringLiteral("link")).toString(), QStringLiteral("bluetooth"));
        // HART now travels over the Bluetooth port only.
        QVERIFY(identifies(bt(dir)));
        QVERIFY(!identifies(sim.port));
        // Reading the modem through its Bluetooth port needs --bluetooth added to info.
        r = cli({"modem", "info", "--port", bt(dir), "--bluetooth", "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.json().value(QStringLiteral("link")).toString(), QStringLiteral("bluetooth"));
        r = cli({"modem", "switch", "--port", bt(dir), "--to", "usb"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(identifies(sim.port));
        QVERIFY(!identifies(bt(dir)));
    }

    // A second simulator with a plain ZR560 stands in as the Bluetooth port. The switch must fail
    // with exit 1 and the modem's "Not Compatible Device" text, and the first port must still
    // answer.
    void foreignBluetoothPortRefused()
    {
        QTemporaryDir dir;
        FastHartsim sim({"--modem", "qlm610:variant=2,bt=on", "--bt-link", bt(dir)});
        FastHartsim foreign({"--device", "zr560@0"});
        QVERIFY(!sim.port.isEmpty());
        QVERIFY(!foreign.port.isEmpty());
        const ProgramResult r = cli({"modem", "switch", "--port", sim.port, "--to", "bt", "--bt-port", foreign.port});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Not Compatible Device"), r.err.constData());
        // The modem stayed on USB.
        QVERIFY(identifies(sim.port));
    }

    // Each malformed modem command exits 2, and a port that cannot be opened exits 3. hartsim
    // itself also exits 2 on a bad --modem or --bt-link setup; it is given 5000 ms because it
    // should stop at once rather than serve.
    void optionErrors()
    {
        // These are: no subcommand, an unknown subcommand, info without --port, switch without
        // --to, --to bt without --bt-port, and blink with a count of 0.
        const QList<QStringList> cases{{"modem"},
                                       {"modem", "dance", "--port", "x"},
                                       {"modem", "info"},
                                       {"modem", "switch", "--port", "x"},
                                       {"modem", "switch", "--port", "x", "--to", "bt"},
                                       {"modem", "blink", "--port", "x", "--count", "0"}};
        for (const QStringList &c : cases)
            QVERIFY2(cli(c).exitCode == 2, qPrintable(c.join(' ')));
        const ProgramResult r = cli({"modem", "info", "--port", "/nonexistent/tty"});
        QCOMPARE(r.exitCode, 3);
        const QList<QStringList> sims{{"--bt-link", "/tmp/x"},
                                      {"--modem", "qlm999"},
                                      {"--modem", "qlm610:variant=7"},
                                      {"--modem", "qlm610:variant=1,bt=on"},
                                      {"--modem", "qlm610:pin=12"}};
        for (const QStringList &c : sims) {
            const ProgramResult s = testsupport::runProgram(testsupport::hartsimProgram(), c, 5000);
            QVERIFY2(s.exitCode == 2, qPrintable(c.join(' ')));
        }
    }
};

QTEST_GUILESS_MAIN(TestCliModem)
#include "tst_cli_modem.moc"
