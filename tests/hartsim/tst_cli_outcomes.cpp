// SPDX-License-Identifier: GPL-3.0-or-later
// The outcomes of orvex-cli against hartsim's faults, verb by verb: one exit code per
// outcome (0 done, 1 the device answered with an error, 2 wrong input, 3 no readable answer
// or a failed port or file), one line of readable text for a failure, and one JSON object
// for every outcome with --json.
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

using Sim = testsupport::FastHartsim;
using Result = testsupport::ProgramResult;

// The verbs that talk to one device: their failure is the only line on stderr.
bool deviceVerb(const QString &verb)
{
    // For these five verbs, a failure other than wrong input must be the single line on stderr,
    // and success must leave stderr empty. poll, detect and tags are not held to that, so table()
    // looks for their failure in the last line.
    return verb == QLatin1String("identify") || verb == QLatin1String("read") || verb == QLatin1String("write")
        || verb == QLatin1String("send") || verb == QLatin1String("decode");
}

// Splits the bytes as UTF-8 on newlines and drops empty pieces. A trailing newline therefore adds
// no empty entry, and empty output gives an empty list.
QStringList lines(const QByteArray &bytes) { return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

// Waits long for answers that come; only rows about silence wait short.
const QStringList patient{"--timeout", "5000"};

} // namespace

class TestCliOutcomes : public QObject {
    Q_OBJECT
private slots:
    void table_data();
    void table();
    void withoutAVerb_data();
    void withoutAVerb();
};

// Each row runs twice in table(), once as text and once with --json. Every run starts a fresh
// simulator. The fault strings are hartsim's own syntax and are passed through unchanged.
void TestCliOutcomes::table_data()
{
    QTest::addColumn<QStringList>("sim");  // hartsim's arguments (answers at once)
    QTest::addColumn<QStringList>("args"); // orvex-cli's; PORT is the simulator's port
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text"); // in the failure line, or (exit 0) in what is printed

    // This is one ZR560 at polling address 0, the base for most rows. Rows that use zr560@5 put
    // the only device where the verb is not looking.
    const QStringList zr{"--device", "zr560@0"};
    // These strings are matched with contains. The "orvex-cli <verb>: " prefix is checked
    // separately in table().
    const QString busy = QStringLiteral("the device answered with the error \"Busy\" (response code 32)");
    const QString hungUp = QStringLiteral("was hung up");

    // --- one device, command 0 ---------------------------------------------------------------
    const QStringList identify = QStringList{"identify", "--port", "PORT"} + patient;
    QTest::newRow("identify: answered") << zr << identify << 0 << "";
    // No device sits at address 7. A 300 ms timeout and one retry keep this silent row short.
    QTest::newRow("identify: nobody there")
        << zr << QStringList{"identify", "--port", "PORT", "--address", "7", "--timeout", "300", "--retries", "1"} << 3
        << "no answer from the device at polling address 7";
    QTest::newRow("identify: busy") << zr + QStringList{"--fault", "busy,9"} << identify << 1 << busy;
    QTest::newRow("identify: a warning")
        << zr + QStringList{"--fault", "rc:8,9"} << identify << 1
        << "the device answered with the warning \"Set to nearest possible value, or update failure\" (response code 8)";
    QTest::newRow("identify: a command-specific code")
        << zr + QStringList{"--fault", "rc:9,9"} << identify << 1
        << "the device answered with response code 9, a refusal whose meaning depends on the command";
    QTest::newRow("identify: bad check byte")
        << zr + QStringList{"--fault", "badcrc,9"} << identify << 3
        << "no readable answer from the device at polling address 0: its check byte is wrong";
    QTest::newRow("identify: another address")
        << zr + QStringList{"--fault", "address,9"} << identify << 3 << "it came from polling address 1";
    QTest::newRow("identify: another command")
        << zr + QStringList{"--fault", "command,9"} << identify << 1 << "the device answered command 1 instead of 0";
    // The answer carries a byte count one too large. It is still taken: exit 0, and no text is
    // required.
    QTest::newRow("identify: byte count one more") << zr + QStringList{"--fault", "length"} << identify << 0 << "";
    QTest::newRow("identify: hang-up") << zr + QStringList{"--fault", "hangup"} << identify << 3 << hungUp;

    // --- one device, command 0 then a long frame -------------------------------------------
    const QStringList readPv = QStringList{"read", "pv", "--port", "PORT"} + patient;
    QTest::newRow("read: answered") << zr << readPv << 0 << "";
    QTest::newRow("read: busy") << zr + QStringList{"--fault", "busy+1"} << readPv << 1 << busy;
    QTest::newRow("read: silent")
        << zr + QStringList{"--fault", "silent,9+1"}
        << QStringList{"read", "pv", "--port", "PORT", "--timeout", "1500", "--retries", "0"} << 3
        << "no answer from the device at polling address 0";
    QTest::newRow("read: byte count one more") << zr + QStringList{"--fault", "length+1"} << readPv << 0 << "";
    QTest::newRow("read: hang-up") << zr + QStringList{"--fault", "hangup+1"} << readPv << 3 << hungUp;
    QTest::newRow("write: write protected")
        << zr + QStringList{"--write-protect", "0"} << QStringList{"write", "damping", "2", "--port", "PORT"} + patient
        << 1 << "the device answered with the error \"In write-protect mode\" (response code 7)";

    // --- one raw exchange --------------------------------------------------------------------
    const QStringList send1 = QStringList{"send", "--port", "PORT", "1"} + patient;
    QTest::newRow("send: answered") << zr << send1 << 0 << "";
    QTest::newRow("send: busy") << zr + QStringList{"--fault", "busy"} << send1 << 1 << busy;
    QTest::newRow("send: bad check byte")
        << zr + QStringList{"--fault", "badcrc"} << send1 << 3 << "no readable answer: its check byte is wrong";
    // --retries 1 means one try plus one retry, so the message counts "(2 tries)".
    QTest::newRow("send: silent")
        << zr + QStringList{"--fault", "silent,9"}
        << QStringList{"send", "--port", "PORT", "--timeout", "300", "--retries", "1", "1"} << 3
        << "no answer to command 1 from polling address 0 (2 tries)";
    QTest::newRow("send: byte count one more") << zr + QStringList{"--fault", "length"} << send1 << 0 << "";
    QTest::newRow("send: hang-up") << zr + QStringList{"--fault", "hangup"} << send1 << 3 << hungUp;
    // Command 512 sent to the ZR560 is refused as wrong input, exit 2.
    QTest::newRow("send: expanded command to HART 5")
        << zr << QStringList{"send", "--port", "PORT", "512"} + patient << 2 << "only HART 7 devices take";
    QTest::newRow("send: wrong input") << zr << QStringList{"send", "--port", "PORT", "1", "ZZ"} << 2
                                       << "\"Z\" is not a hex digit";
    // decode has no PORT argument, so the replacement in table() leaves its arguments as they are.
    // The simulator started for it is never asked anything.
    QTest::newRow("decode: wrong input") << zr << QStringList{"decode", "12 02 80 00 00 82"} << 2
                                         << "unknown delimiter 0x12";

    // --- the network verbs -------------------------------------------------------------------
    const QStringList poll = QStringList{"poll", "--port", "PORT", "--address", "0", "--count", "1"};
    QTest::newRow("poll: answered") << zr << poll + patient << 0 << "";
    // A single poll pass that gets no answer at all ends with exit 3. This row waits only 300 ms.
    QTest::newRow("poll: a pass without any answer")
        << zr + QStringList{"--fault", "silent,99+1"} << poll + QStringList{"--timeout", "300"} << 3
        << "1 pass(es) got no answer at all";
    QTest::newRow("poll: nobody at the address asked")
        << zr << QStringList{"poll", "--port", "PORT", "--address", "9", "--count", "1", "--timeout", "300"} << 3
        << "no device answered at polling address 9";
    QTest::newRow("poll: nobody there")
        << QStringList{"--device", "zr560@5"} << poll + QStringList{"--timeout", "300"} << 3
        << "no device answered at polling address 0";
    // A device at address 0 that answers but is not supported gives exit 1, not 3.
    QTest::newRow("poll: no supported device")
        << QStringList{"--device", "generic@0"} << poll + patient << 1 << "no supported device found to poll";
    QTest::newRow("poll: hang-up") << zr + QStringList{"--fault", "hangup+1"} << poll + patient << 3 << hungUp;
    // A CSV path that names a device node fails with exit 3, the code shared with port and file
    // failures.
    QTest::newRow("poll: the CSV file is a device")
        << zr << poll + QStringList{"--csv", "/dev/zero"} + patient << 3 << "/dev/zero is not a regular file";
    const QStringList detect = QStringList{"detect", "--port", "PORT", "--to", "0"} + patient;
    // Something answered, nothing could be taken: not an empty loop.
    QTest::newRow("detect: bad check byte")
        << zr + QStringList{"--fault", "badcrc,99"} << detect << 3 << "its check byte is wrong";
    QTest::newRow("detect: another address")
        << zr + QStringList{"--fault", "address,99"} << detect << 3 << "it came from polling address 1";
    // For detect, a Busy answer counts as an answer that could not be taken, so it is exit 3. For
    // identify, the same answer is exit 1.
    QTest::newRow("detect: busy") << zr + QStringList{"--fault", "busy,99"} << detect << 3 << "(response code 32)";
    QTest::newRow("detect: nothing taken, said so")
        << zr + QStringList{"--fault", "badcrc,99"} << detect << 3 << "1 address(es) answered, but no answer could be taken";
    // detect over an empty range exits 0. poll and tags exit 3 against the same simulator.
    QTest::newRow("detect: an empty loop") << QStringList{"--device", "zr560@5"} << detect << 0 << "";
    QTest::newRow("detect: hang-up") << zr + QStringList{"--fault", "hangup"} << detect << 3 << hungUp;
    const QStringList tags = QStringList{"tags", "--port", "PORT", "--to", "0"};
    // The tag LT-101 must appear in stdout in both text and JSON runs.
    QTest::newRow("tags: answered") << zr << tags + patient << 0 << "LT-101";
    QTest::newRow("tags: hang-up") << zr + QStringList{"--fault", "hangup+1"} << tags + patient << 3 << hungUp;
    QTest::newRow("tags: nobody there")
        << QStringList{"--device", "zr560@5"} << tags + QStringList{"--timeout", "300"} << 3
        << "no device answered at polling addresses 0 to 0";
}

// Runs one row as text and then as JSON. It checks the exit code, the shape of stderr, the
// required text and, for JSON, that every stdout line is one object whose last line gives the
// outcome.
void TestCliOutcomes::table()
{
    QFETCH(QStringList, sim);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    const QString verb = args.first();
    for (const bool json : {false, true}) {
        Sim hartsim(sim); // a fresh loop: the faults count from its first request
        QVERIFY(!hartsim.port.isEmpty());
        QStringList all = args;
        // Every argument equal to or containing "PORT" gets the simulator's pseudo-terminal path.
        all.replaceInStrings(QStringLiteral("PORT"), hartsim.port);
        if (json)
            all << "--json";
        // This run gets 120000 ms, so slow verbs such as detect and tags can finish their retries.
        const Result r = testsupport::runProgram(testsupport::orvexCliProgram(), all, 120000);
        // The output and stderr of the run, tagged with the mode, are shown on any failed check.
        const QByteArray context = (json ? "json: " : "text: ") + r.out + "\n--\n" + r.err;
        QVERIFY2(r.exitCode == exitCode, context.constData());
        const QStringList err = lines(r.err);
        if (exitCode != 0) {
            // One readable line tells the failure, in the verb's own name (for wrong input
            // the usage follows it).
            QVERIFY2(!err.isEmpty(), context.constData());
            // For wrong input the failure is the first stderr line, because usage text follows it.
            // For every other failure it is the last line, after any progress a network verb
            // printed.
            const QString failure = exitCode == 2 ? err.first() : err.last();
            QVERIFY2(failure.startsWith(QStringLiteral("orvex-cli %1: ").arg(verb)), context.constData());
            QVERIFY2(failure.contains(text), context.constData());
            // A device verb failing with exit 1 or 3 must print exactly one stderr line.
            if (deviceVerb(verb) && exitCode != 2)
                QCOMPARE(err.size(), 1);
        } else if (deviceVerb(verb)) {
            QVERIFY2(err.isEmpty(), context.constData());
        }
        // In text mode only the printed text of a success is checked further. The JSON checks
        // below are skipped.
        if (!json) {
            if (exitCode == 0 && !text.isEmpty())
                QVERIFY2(r.out.contains(text.toUtf8()), context.constData());
            continue;
        }
        // Every line is one JSON object; the last tells the outcome.
        const QStringList out = lines(r.out);
        QVERIFY2(!out.isEmpty(), context.constData());
        // Only poll may print several JSON lines. Every other verb prints exactly one object.
        if (verb != QLatin1String("poll"))
            QCOMPARE(out.size(), 1);
        QJsonObject last;
        for (const QString &line : out) {
            QJsonParseError pe;
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &pe);
            QVERIFY2(doc.isObject(), qPrintable(line));
            last = doc.object();
        }
        if (exitCode != 0) {
            // A failure object needs "ok" false, the same exit_code, and the row's text inside
            // "error".
            QCOMPARE(last.value(QStringLiteral("ok")), QJsonValue(false));
            QCOMPARE(last.value(QStringLiteral("exit_code")).toInt(), exitCode);
            QVERIFY2(last.value(QStringLiteral("error")).toString().contains(text), context.constData());
        } else {
            // toBool(true) treats a missing "ok" as true, so only an explicit false or a
            // non-boolean value fails here.
            QVERIFY2(last.value(QStringLiteral("ok")).toBool(true), context.constData());
            if (!text.isEmpty())
                QVERIFY2(r.out.contains(text.toUtf8()), context.constData());
        }
    }
}

// Rows where no verb can run: none at all, an unknown one, and help asked about an unknown one.
// Each must end as wrong input.
void TestCliOutcomes::withoutAVerb_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("text");
    QTest::newRow("no verb") << QStringList{} << "no verb given";
    QTest::newRow("unknown verb") << QStringList{"frobnicate"} << "unknown verb \"frobnicate\"";
    QTest::newRow("help for an unknown verb") << QStringList{"help", "frobnicate"} << "unknown verb \"frobnicate\"";
}

// The program itself answers a JSON reader in JSON too.
void TestCliOutcomes::withoutAVerb()
{
    // No simulator is needed here, because none of these arguments reaches a port.
    QFETCH(QStringList, args);
    QFETCH(QString, text);
    const Result r = testsupport::runProgram(testsupport::orvexCliProgram(), args + QStringList{"--json"});
    QCOMPARE(r.exitCode, 2);
    const QStringList out = lines(r.out);
    QCOMPARE(out.size(), 1);
    // If the line is not JSON, object() is empty and the "ok" check below fails.
    const QJsonObject o = QJsonDocument::fromJson(out.first().toUtf8()).object();
    QCOMPARE(o.value(QStringLiteral("ok")), QJsonValue(false));
    QCOMPARE(o.value(QStringLiteral("exit_code")).toInt(), 2);
    QVERIFY2(o.value(QStringLiteral("error")).toString().contains(text), out.first().toUtf8().constData());
}

QTEST_GUILESS_MAIN(TestCliOutcomes)
#include "tst_cli_outcomes.moc"
