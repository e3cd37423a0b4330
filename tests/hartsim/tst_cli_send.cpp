// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli send against the hartsim program: one exchange through the real engine and port.
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace {

using Sim = testsupport::FastHartsim;
using Result = testsupport::ProgramResult;

// Runs orvex-cli with "send" put before the given arguments and returns its exit code, standard
// output and standard error. Each call is a separate program run against whatever port it is
// given, so two calls in one test share only the simulator's state.
Result send(const QStringList &args)
{
    return testsupport::runProgram(testsupport::orvexCliProgram(), QStringList{"send"} + args);
}

} // namespace

// Each slot starts its own FastHartsim, or none, so the devices, faults and counters of one test
// never carry into the next. Each _data slot feeds its table rows to the slot of the same name.
class TestCliSend : public QObject {
    Q_OBJECT
private slots:
    void command0Text();
    void command0Json();
    void dataBytesGoOut();
    void longFrameWithLog();
    void logMasksSecrets_data();
    void logMasksSecrets();
    void errorAnswers_data();
    void errorAnswers();
    void noDevice();
    void expandedCommands_data();
    void expandedCommands();
    void missingPort();
    void hangUp();
    void wrongInput_data();
    void wrongInput();
};

void TestCliSend::command0Text()
{
    // A ZR560 at polling address 2 with a fixed id. The text output must show the exact data bytes
    // of the answer and response code 0, and a good exchange writes nothing to standard error.
    Sim sim({"--device", "zr560@2:id=0x123456"});
    const Result r = send({"--port", sim.port, "--address", "2", "0"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("data (12):     FE 97 EC 05 05 02 0E 18 00 12 34 56"), r.out.constData());
    QVERIFY(r.out.contains("response code: 0 \"Success\""));
    QVERIFY(r.err.isEmpty());
}

void TestCliSend::command0Json()
{
    // With no --address given, a generic device at address 0 answers. The JSON must hold the exact
    // request frame in hex, ok set and the decoded response code. When --log is not given, there
    // is no "log" key at all.
    Sim sim({"--device", "generic@0"});
    const Result r = send({"--port", sim.port, "0", "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = r.json();
    QCOMPARE(o["request"].toString(), QStringLiteral("FFFFFFFFFF0280000082"));
    QVERIFY(o["ok"].toBool());
    QCOMPARE(o["decoded"].toObject()["response_code"].toInt(), 0);
    // Only the first three data bytes are pinned; the rest of the generic device's answer is left
    // free.
    QCOMPARE(o["decoded"].toObject()["data"].toString().left(6), QStringLiteral("FE6042"));
    QVERIFY(!o.contains("log"));
}

void TestCliSend::dataBytesGoOut()
{
    // The simulator starts with no options. Data arguments are hex, and one argument may hold
    // spaces. The expected request frame shows them joined after the command byte in the order
    // given.
    Sim sim({});
    const Result r = send({"--port", sim.port, "--json", "0x80", "01 02", "A0"});
    // An error answer from the device gives exit 1, not 3: an answer came, and its response code
    // is reported both in the JSON and on standard error.
    QCOMPARE(r.exitCode, 1); // the simulated device does not know command 128
    QCOMPARE(r.json()["request"].toString(), QStringLiteral("FFFFFFFFFF028080030102A0A2"));
    QCOMPARE(r.json()["decoded"].toObject()["response_code"].toInt(), 64);
    QVERIFY(r.err.contains("\"Command not implemented\" (response code 64)"));
}

void TestCliSend::longFrameWithLog()
{
    Sim sim({"--device", "zr560@4:id=0x0A0B0C"});
    // With --long the exchange takes two frames. Each log line is tab separated, and its second
    // field is the line's class.
    const Result r = send({"--port", sim.port, "--address", "4", "--long", "--log", "--json", "0"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = r.json();
    QCOMPARE(o["decoded"].toObject()["frame"].toString(), QStringLiteral("long"));
    QCOMPARE(o["decoded"].toObject()["label"].toString(), QStringLiteral("17.EC.0A0B0C"));
    QStringList classes;
    for (const QJsonValue &v : o["log"].toArray())
        classes.append(v.toString().section('\t', 1, 1));
    // The expected classes: three SYS lines around two STX/ACK pairs, in this exact order.
    QCOMPARE(classes, QStringList({"SYS", "SYS", "STX", "ACK", "STX", "ACK", "SYS"}));
    const QJsonObject c = o["counters"].toObject();
    QCOMPARE(c["frames_sent"].toInt(), 2);
    QCOMPARE(c["answers"].toInt(), 2);
    QCOMPARE(c["timeouts"].toInt(), 0);
    // Readable: one line of counters after the log.
    const Result text = send({"--port", sim.port, "--address", "4", "--log", "0"});
    QVERIFY2(text.out.contains("counters:      sent 1, answers 1, retries 0, timeouts 0, checksum errors 0, "
                               "frame errors 0, undefined receive 0"),
             text.out.constData());
}

// A password or service code sent by hand is masked in the log as the windows mask it: in
// the request and in the device's echo of it.
void TestCliSend::logMasksSecrets_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("secret"); // as the log would show it in clear
    QTest::newRow("password, long frame") << QStringList{"--long", "137", "01 74 61 6E 6B 31 00 00 00 00"}
                                          << "74 61 6E 6B 31";
    QTest::newRow("password, short frame") << QStringList{"137", "01 74 61 6E 6B 31 00 00 00 00"}
                                           << "74 61 6E 6B 31";
    QTest::newRow("specialist password") << QStringList{"--long", "159", "04 D2"} << "04 D2";
}

void TestCliSend::logMasksSecrets()
{
    QFETCH(QStringList, args);
    QFETCH(QString, secret);
    // Two password-protected devices, at addresses 0 and 1.
    Sim sim({"--device", "zr560@0:password=tank1", "--device", "zr560@1:password=tank1"});
    const Result r = send(QStringList{"--port", sim.port, "--log", "--json"} + args);
    const QJsonArray log = r.json()["log"].toArray();
    QVERIFY(!log.isEmpty());
    QString all;
    for (const QJsonValue &v : log)
        all += v.toString() + QLatin1Char('\n');
    // The secret must be absent in upper and lower case alike, and the mask "** **" must appear in
    // its place.
    QVERIFY2(!all.contains(secret, Qt::CaseInsensitive), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("** **")), qPrintable(all));
}

void TestCliSend::errorAnswers_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // empty: no message, the answer was taken
    QTest::addColumn<QString>("counter"); // the error counter the answer raises
    QTest::addColumn<QStringList>("extra"); // the transport's retries, where they matter
    // In each row, message is the whole text after the "orvex-cli send: " prefix, and counter
    // names the one error counter expected at 1. With --retries 0 the single faulty answer is the
    // one that gets reported.
    QTest::newRow("busy") << "busy" << 1 << "the device answered with the error \"Busy\" (response code 32)" << ""
                          << QStringList{};
    QTest::newRow("warning") << "rc:8" << 1
                             << "the device answered with the warning \"Set to nearest possible value, or update "
                                "failure\" (response code 8)"
                             << "" << QStringList{};
    QTest::newRow("bad check byte") << "badcrc" << 3 << "no readable answer: its check byte is wrong"
                                    << "checksum_errors" << QStringList{};
    // The transport asks again after an answer to another request while retries are left.
    QTest::newRow("wrong command") << "command" << 1 << "the device answered command 1 instead of 0" << "frame_errors"
                                   << QStringList{"--retries", "0"};
    QTest::newRow("wrong address") << "address" << 3 << "no readable answer: it came from polling address 1"
                                   << "frame_errors" << QStringList{"--retries", "0"};
    // A byte count one more than came, the check byte right over what came: a length error
    // that is taken, and counted as a frame error.
    QTest::newRow("byte count one more") << "length" << 0 << "" << "frame_errors" << QStringList{};
}

void TestCliSend::errorAnswers()
{
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QStringList, extra);
    Sim sim({"--fault", fault + ",2"}); // once for the text run, once for the JSON run
    // The text run and the JSON run use the same simulator, which is why the fault is armed for
    // two answers.
    const Result r = send(QStringList{"--port", sim.port} + extra + QStringList{"0"});
    QCOMPARE(r.exitCode, exitCode);
    if (message.isEmpty())
        QVERIFY2(r.err.isEmpty(), r.err.constData());
    else
        QCOMPARE(QString::fromLocal8Bit(r.err).trimmed(), "orvex-cli send: " + message);
    // Even when the exit is an error, the received frame is still printed on standard output.
    QVERIFY(r.out.contains("frame:")); // the answer is still shown
    QVERIFY(!r.err.contains("decode"));
    QFETCH(QString, counter);
    const Result j = send(QStringList{"--port", sim.port, "--json"} + extra + QStringList{"0"});
    QCOMPARE(j.exitCode, exitCode);
    // In JSON mode standard output is exactly one line, whatever the outcome. Its error field
    // equals the text message, or is empty when the answer was taken.
    QCOMPARE(j.out.count('\n'), 1);
    const QJsonObject o = j.json();
    QCOMPARE(o["ok"].toBool(), exitCode == 0);
    QCOMPARE(o["exit_code"].toInt(), exitCode);
    QCOMPARE(o["error"].toString(), message);
    const QJsonObject c = o["counters"].toObject();
    // Only the counter named in the row may be 1; the other must stay 0. A "busy" or "warning" row
    // raises neither, because those answers are well formed.
    QCOMPARE(c["checksum_errors"].toInt(), counter == QLatin1String("checksum_errors") ? 1 : 0);
    QCOMPARE(c["frame_errors"].toInt(), counter == QLatin1String("frame_errors") ? 1 : 0);
}

void TestCliSend::noDevice()
{
    Sim sim({});
    // One retry means two tries, so the JSON run must count 2 timeouts and 1 retry. No answer at
    // all gives exit 3.
    const Result r = send({"--port", sim.port, "--address", "7", "--retries", "1", "--timeout", "100", "0"});
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(QString::fromLocal8Bit(r.err).trimmed(),
             QStringLiteral("orvex-cli send: no answer to command 0 from polling address 7 (2 tries)"));
    const Result j = send({"--port", sim.port, "--address", "7", "--retries", "1", "--timeout", "100", "--json", "0"});
    QCOMPARE(j.exitCode, 3);
    // The default of true makes a missing "ok" key fail here instead of passing as false.
    QCOMPARE(j.json()["ok"].toBool(true), false);
    QCOMPARE(j.json()["counters"].toObject()["timeouts"].toInt(), 2);
    QCOMPARE(j.json()["counters"].toObject()["retries"].toInt(), 1);
}

void TestCliSend::expandedCommands_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text"); // in the error, or in the data of the answer
    // Sending 512 directly, or as 31 with data 0200, must give the same answer data. 513 echoes
    // what it wrote. An unknown command gives exit 1. 512 sent to a HART 5 device is refused with
    // exit 2.
    QTest::newRow("512 to HART 7") << "zr560@0:hart=7" << QStringList{"512"} << 0 << "485500";
    QTest::newRow("31 0200 to HART 7") << "zr560@0:hart=7" << QStringList{"31", "0200"} << 0 << "485500";
    QTest::newRow("513 writes, HART 7") << "zr560@0:hart=7" << QStringList{"513", "444501"} << 0 << "444501";
    QTest::newRow("an unknown one") << "zr560@0:hart=7" << QStringList{"1024"} << 1
                                    << "\"Command not implemented\" (response code 64)";
    QTest::newRow("512 to HART 5") << "zr560@0" << QStringList{"512"} << 2 << "only HART 7 devices take";
}

// Commands above 255 go out through command 31 in a long frame, and their answers match.
void TestCliSend::expandedCommands()
{
    QFETCH(QString, device);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    Sim sim({"--device", device});
    const Result r = send(QStringList{"--port", sim.port, "--json"} + args);
    QVERIFY2(r.exitCode == exitCode, r.err.constData());
    const QJsonObject o = r.json();
    if (exitCode == 0) {
        // When the row sends 31 itself, the decoded command must still read 512, so the answer is
        // matched to the expanded command number.
        QCOMPARE(o["decoded"].toObject()["command"].toInt(), args.first() == QLatin1String("31") ? 512 : args.first().toInt());
        QCOMPARE(o["decoded"].toObject()["data"].toString(), text);
        QVERIFY(o["request"].toString().contains("1F")); // through command 31
    } else {
        QVERIFY2(o["error"].toString().contains(text), qPrintable(o["error"].toString()));
    }
}

void TestCliSend::missingPort()
{
    // A port that does not exist gives exit 3. The message carries both the open failure with the
    // port's path and the program's own wording.
    const Result r = send({"--port", "/dev/orvex-no-such-port", "0"});
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains("Failed to open comport! (/dev/orvex-no-such-port)"), r.err.constData());
    QVERIFY(r.err.contains("no such serial port"));
}

void TestCliSend::hangUp()
{
    // The hang-up fault must give exit 3 and a one-line message that names the port's path.
    Sim sim({"--fault", "hangup"});
    const Result r = send({"--port", sim.port, "0"});
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(QString::fromLocal8Bit(r.err).trimmed(),
             QStringLiteral("orvex-cli send: the line on %1 was hung up (the port closed or its device is gone)").arg(sim.port));
}

void TestCliSend::wrongInput_data()
{
    QTest::addColumn<QStringList>("args");
    // Every row is a usage error: an option or argument missing, out of range (command 65536,
    // address 64, retries 10), malformed hex, an unknown option, or 600 hex characters of data.
    QTest::newRow("no port") << QStringList{"0"};
    QTest::newRow("no command") << QStringList{"--port", "/dev/null"};
    QTest::newRow("command 65536") << QStringList{"--port", "/dev/null", "65536"};
    QTest::newRow("address 64") << QStringList{"--port", "/dev/null", "--address", "64", "0"};
    QTest::newRow("odd hex") << QStringList{"--port", "/dev/null", "1", "ABC"};
    QTest::newRow("not hex") << QStringList{"--port", "/dev/null", "1", "XY"};
    QTest::newRow("unknown option") << QStringList{"--port", "/dev/null", "--fast", "1"};
    QTest::newRow("retries 10") << QStringList{"--port", "/dev/null", "--retries", "10", "1"};
    QTest::newRow("too much data") << QStringList{"--port", "/dev/null", "1", QString(600, 'A')};
}

void TestCliSend::wrongInput()
{
    QFETCH(QStringList, args);
    const Result r = send(args);
    QCOMPARE(r.exitCode, 2);
    // Only the exit code 2 and the verb's prefix are checked, so the wording of each usage message
    // is free to change.
    QVERIFY(r.err.startsWith("orvex-cli send: "));
}

QTEST_GUILESS_MAIN(TestCliSend)
#include "tst_cli_send.moc"
