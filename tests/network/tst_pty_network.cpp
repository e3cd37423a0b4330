// SPDX-License-Identifier: GPL-3.0-or-later
// The network engine through the real serial port class on a pseudo-terminal, against the
// real hartsim program; and the command-line verbs against it, Ctrl-C included.
#include "devicedata/identity.h"
#include "devices/device_slots.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "network/network_assembly.h"
#include "network/network_settings.h"
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"
#include "transport/qt_serial_line.h"
#include "trend/archive_settings.h"
#include "trend/trend_archive.h"
#include "trend/trend_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace orvex;

namespace {

using Hartsim = testsupport::HartsimProcess;

// Answer timeout of every exchange: generous, so a loaded machine never turns a late answer
// into a missing one. The simulator (--fast) answers at once, so the tests stay quick as long
// as no probe goes to an empty address.
constexpr int AnswerTimeoutMs = 2000;
// The same timeout as text goes to every command-line run through timing(), so the in-process
// network and the command-line tool wait equally long for an answer.
const QString AnswerTimeoutArg = QString::number(AnswerTimeoutMs);

// A network on the real port.
struct PtyNetwork {
    // The engine's exchange log is attached to this model in the constructor, so the model must
    // live as long as the network; it is declared before net and so is destroyed after it.
    ComLogModel log{1, true};
    // Built by AssembleHARTNetwork in the constructor and owned here, so the network and its
    // engine go away with the fixture at the end of each test.
    std::unique_ptr<THARTNetwork> net;
    // Each network callback appends one short line here, and the tests compare the whole sequence.
    // For example, a scan that ends at address 2 must leave exactly {"end 2"} and nothing else.
    QStringList events;

    // The slot factory is registered before the network is assembled. The cycle time is the answer
    // timeout and the gap is 100 ms, matching what timing() passes to the command-line tool. The
    // port is opened last, after every callback is installed.
    explicit PtyNetwork(const QString &port)
    {
        RegisterDeviceSlotFactory();
        TNodeNetworkSettingsHolder s;
        s.SetSelectedComPort(port);
        s.SetCycleTime(AnswerTimeoutMs);
        s.SetGapTime(100);
        net = AssembleHARTNetwork(nullptr, 7, s, std::make_unique<QtSerialLine>());
        net->ComEngine()->SetLogForm(&log);
        net->OnEndOfDetect = [this](THARTNetwork *, uint8_t n) { events << QStringLiteral("end %1").arg(n); };
        // Only an error flagged as ending the scan is recorded, with the prefix "fatal ". Errors
        // that let the scan go on are dropped, which is why a hang-up mid-scan leaves exactly one
        // event.
        net->OnErrorByDeviceDetect = [this](THARTNetwork *, uint8_t, const QString &msg, bool end) {
            if (end)
                events << QStringLiteral("fatal ") + msg;
        };
        // The flag is formatted as a number, so a run without error is recorded as "tags end 0".
        net->OnDevicesBatchCMDEnd = [this](THARTNetwork *, bool e) { events << QStringLiteral("tags end %1").arg(e); };
        net->OnPollingDeviceEnd = [this](THARTNetwork *) { events << QStringLiteral("polling end"); };
        net->ComEngine()->Open();
    }
    // Polls the system status through the event loop until it reads idle. Returns false if the
    // limit (60 s by default) passes first, and every caller wraps it in QVERIFY.
    bool WaitIdle(int ms = 60000)
    {
        return QTest::qWaitFor([this] { return net->GetSystemStatus() == sys_stat_IDLE; }, ms);
    }
};

} // namespace

// Each test starts its own hartsim process with its own devices and fault, so no test depends on
// the port or the state left by another.
class TestPtyNetwork : public QObject {
    Q_OBJECT

private slots:
    void detectTagsAndPoll();
    void portHungUpMidScan();
    void cliDetectJson();
    void cliDetectTableFromFirst();
    void cliDetectExitCodes_data();
    void cliDetectExitCodes();
    void cliTags();
    void cliPollCsvAndCtrlC();
};

namespace {

// exitCode stays -1 when the tool did not finish or did not exit normally, so any comparison with
// an expected code of 0, 2 or 3 fails.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the command-line tool and waits up to 120 s for it to finish. Both streams are read only
// afterwards and decoded as UTF-8. On a timeout or crash, the empty result is returned.
CliRun runCli(const QStringList &args)
{
    QProcess cli;
    cli.start(testsupport::orvexCliProgram(), args);
    CliRun r;
    if (!cli.waitForFinished(120000) || cli.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = cli.exitCode();
    r.out = QString::fromUtf8(cli.readAllStandardOutput());
    r.err = QString::fromUtf8(cli.readAllStandardError());
    return r;
}

// The answer timeout and a 100 ms gap, the same values the in-process fixture sets on its network.
QStringList timing() { return {QStringLiteral("--timeout"), AnswerTimeoutArg, QStringLiteral("--gap"), QStringLiteral("100")}; }

} // namespace

// Scanning, reading tags and polling run one after another on one network. Each step is waited on
// until the system is idle again, because a step is only started while nothing else runs.
void TestPtyNetwork::detectTagsAndPoll()
{
    // Every address of the scan holds a device: no probe waits for its timeout.
    Hartsim sim({QStringLiteral("--fast"), QStringLiteral("--device"), QStringLiteral("zr560@0:id=0x000111"),
                 QStringLiteral("--device"), QStringLiteral("generic@1"), QStringLiteral("--device"),
                 QStringLiteral("zr560@2:id=0x000444")});
    QVERIFY(!sim.port.isEmpty());
    PtyNetwork p(sim.port);
    QVERIFY(p.net->ComEngine()->Connected());
    // With first-only detection off, the scan goes on past the first device found. Detect(2)
    // covers addresses up to 2, and the end event reports that last address.
    p.net->SetOnlyFirstDetect(false);
    QVERIFY(p.net->Detect(2));
    QVERIFY(p.WaitIdle());
    QCOMPARE(p.events, QStringList{QStringLiteral("end 2")});
    QCOMPARE(p.net->GetDevice(0)->DeviceIdentData().DevID(), 0x111u);
    // Device index 1 holds address 2, so the test expects the generic device at address 1 not to
    // be kept in the device list.
    QCOMPARE(p.net->GetDevice(1)->DeviceIdentData().ShortAddress(), uint8_t(2));

    QVERIFY(p.net->GetTagsMessage());
    QVERIFY(p.WaitIdle());
    QCOMPARE(p.events.last(), QStringLiteral("tags end 0"));
    QCOMPARE(p.net->GetDevice(0)->Tag(), QStringLiteral("LT-101"));
    QCOMPARE(p.net->GetDevice(1)->Message(), QStringLiteral("SIMULATED TRANSMITTER"));

    int passes = 0;
    // A pass counts only when its state is all answered or not all answered. On the fourth such
    // pass, polling is stopped from inside the callback itself.
    p.net->OnPollingDeviceProgress = [&](THARTNetwork *, int32_t, int32_t, int32_t state) {
        if ((state == pps_AllAnswered || state == pps_NotAllAnswered) && ++passes == 4)
            p.net->DevicesPollingStop();
    };
    // No-window mode is switched on before the addresses are added and polling is started through
    // the no-window entry point.
    p.net->SetPollingNoWindowModeEnabled(true);
    QVERIFY(p.net->AddItemToPollingList(0));
    QVERIFY(p.net->AddItemToPollingList(1));
    QVERIFY(p.net->DevicePollingOn_ATNoWindowModeEnabled());
    QVERIFY(p.WaitIdle());
    QCOMPARE(passes, 4);
    QCOMPARE(p.events.last(), QStringLiteral("polling end"));
    // Two passes of three commands each: the stop comes after the fourth pass.
    QCOMPARE(p.net->GetDevice(0)->TxCount(), 6);
}

void TestPtyNetwork::portHungUpMidScan()
{
    // The first device answers; the line hangs up instead of the second's answer.
    Hartsim sim({QStringLiteral("--fast"), QStringLiteral("--device"), QStringLiteral("zr560@0"),
                 QStringLiteral("--device"), QStringLiteral("zr560@1:id=0x000222"), QStringLiteral("--fault"),
                 QStringLiteral("hangup+1")});
    QVERIFY(!sim.port.isEmpty());
    PtyNetwork p(sim.port);
    p.net->SetOnlyFirstDetect(false);
    // The scan asks for up to address 10, but the line dies after address 0 answers. The test
    // expects one fatal event and no end event, detection no longer in progress, and the one
    // device found before the hang-up still counted.
    QVERIFY(p.net->Detect(10));
    QVERIFY(p.WaitIdle());
    QCOMPARE(p.events.size(), 1);
    QVERIFY2(p.events.first().startsWith(QLatin1String("fatal ")), qPrintable(p.events.join('|')));
    QVERIFY(!p.net->DetectingIsProgress());
    QCOMPARE(p.net->GetDeviceCount(), 1);
}

void TestPtyNetwork::cliDetectJson()
{
    Hartsim sim({QStringLiteral("--fast"), QStringLiteral("--device"), QStringLiteral("zr560@3"),
                 QStringLiteral("--device"), QStringLiteral("generic@4")});
    QVERIFY(!sim.port.isEmpty());
    // One empty address (5), probed once: a range scan without transport retries.
    const CliRun r = runCli(QStringList{QStringLiteral("detect"), QStringLiteral("--port"), sim.port,
                                        QStringLiteral("--from"), QStringLiteral("3"), QStringLiteral("--to"),
                                        QStringLiteral("5"), QStringLiteral("--retries"), QStringLiteral("0"),
                                        QStringLiteral("--json")}
                            + timing());
    QCOMPARE(r.exitCode, 0);
    // If stdout is not pure JSON, the parsed object is empty and the device count comparison
    // fails, so progress text must stay out of stdout.
    const QJsonObject obj = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QJsonArray devices = obj.value(QStringLiteral("devices")).toArray();
    QCOMPARE(devices.size(), 2);
    const QJsonObject zr = devices[0].toObject();
    QCOMPARE(zr.value(QStringLiteral("address")).toInt(), 3);
    QCOMPARE(zr.value(QStringLiteral("supported")).toBool(), true);
    QCOMPARE(zr.value(QStringLiteral("label")).toString(), QStringLiteral("97.EC.00A1B2"));
    QCOMPARE(zr.value(QStringLiteral("tag")).toString(), QStringLiteral("LT-101"));
    // A device that is not listed is not asked for its tag.
    QCOMPARE(devices[1].toObject().value(QStringLiteral("supported")).toBool(), false);
    QCOMPARE(devices[1].toObject().value(QStringLiteral("tag")).toString(), QString());
    // "listed" counts only the supported devices: here 1 of the 2 that answered.
    QCOMPARE(obj.value(QStringLiteral("listed")).toInt(), 1);
    QCOMPARE(obj.value(QStringLiteral("from")).toInt(), 3);
    QCOMPARE(obj.value(QStringLiteral("to")).toInt(), 5);
    QVERIFY(!obj.contains(QStringLiteral("error")));
    // The per-address progress lines are checked on stderr, while stdout is parsed as JSON alone.
    QVERIFY(r.err.contains(QLatin1String("address 4: found, not listed")));
    QVERIFY(r.err.contains(QLatin1String("address 5: not found")));
}

// The text table, a range scan that starts at --from and stops at the first device.
void TestPtyNetwork::cliDetectTableFromFirst()
{
    Hartsim sim({QStringLiteral("--fast"), QStringLiteral("--device"), QStringLiteral("zr560@1"),
                 QStringLiteral("--device"), QStringLiteral("zr560@2:id=0x000222")});
    QVERIFY(!sim.port.isEmpty());
    // With --first, the scan stops at address 1, so stderr must never mention address 2. The table
    // is compared line by line, column spacing included.
    const CliRun r = runCli(QStringList{QStringLiteral("detect"), QStringLiteral("--port"), sim.port,
                                        QStringLiteral("--from"), QStringLiteral("1"), QStringLiteral("--to"),
                                        QStringLiteral("3"), QStringLiteral("--first")}
                            + timing());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{QStringLiteral("Address  Manufacturer  Device type  Device id  Tag       Supported"),
                          QStringLiteral("      1  151           236          00A1B2     LT-101    yes"),
                          QStringLiteral("1 device(s) answered, 1 listed")}));
    QVERIFY(r.err.contains(QLatin1String("address 1: found")));
    QVERIFY(!r.err.contains(QLatin1String("address 2")));
}

// Argument errors are expected to exit with 2, and port failures with 3. Each row gives a text
// that stderr must contain. FILE is replaced in both the arguments and the expected message.
void TestPtyNetwork::cliDetectExitCodes_data()
{
    QTest::addColumn<QStringList>("args"); // "PORT" stands for the simulator's port
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("--to above 63") << QStringList{QStringLiteral("--port"), QStringLiteral("PORT"),
                                                  QStringLiteral("--to"), QStringLiteral("64")}
                                   << 2 << "--to wants 0 to 63";
    QTest::newRow("--to far above 63") << QStringList{QStringLiteral("--port"), QStringLiteral("PORT"),
                                                      QStringLiteral("--to"), QStringLiteral("255")}
                                       << 2 << "--to wants 0 to 63";
    QTest::newRow("--from above 63") << QStringList{QStringLiteral("--port"), QStringLiteral("PORT"),
                                                    QStringLiteral("--from"), QStringLiteral("64")}
                                     << 2 << "--from wants 0 to 63";
    QTest::newRow("--to below --from") << QStringList{QStringLiteral("--port"), QStringLiteral("PORT"),
                                                      QStringLiteral("--from"), QStringLiteral("5"),
                                                      QStringLiteral("--to"), QStringLiteral("4")}
                                       << 2 << "--to is below --from";
    // A path that is not a serial port cannot be opened.
    QTest::newRow("not a port") << QStringList{QStringLiteral("--port"), QStringLiteral("FILE")} << 3
                                << "orvex-cli detect: FILE: ";
    // The line hangs up instead of the second device's answer.
    QTest::newRow("port fails during the scan") << QStringList{QStringLiteral("--port"), QStringLiteral("PORT"),
                                                               QStringLiteral("--to"), QStringLiteral("3")}
                                                << 3 << "was hung up";
}

// Every row runs against the same simulator setup: two devices and a hang-up after the first
// answer. So the row that scans to address 3 meets the failure at address 1.
void TestPtyNetwork::cliDetectExitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    Hartsim sim({QStringLiteral("--fast"), QStringLiteral("--device"), QStringLiteral("zr560@0"),
                 QStringLiteral("--device"), QStringLiteral("zr560@1:id=0x000222"), QStringLiteral("--fault"),
                 QStringLiteral("hangup+1")});
    QVERIFY(!sim.port.isEmpty());
    // An empty regular file is created for every row, though only the "not a port" row uses it as
    // the port path.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // The placeholders are replaced before the run. FILE in the expected message becomes the same
    // temporary path, so the message compares against the tool's "command: path: " prefix.
    args.replaceInStrings(QStringLiteral("PORT"), sim.port).replaceInStrings(QStringLiteral("FILE"), file);
    message.replace(QLatin1String("FILE"), file);
    const CliRun r = runCli(QStringList{QStringLiteral("detect")} + args + timing());
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Only the hang-up row also checks stdout: the device at address 0, found before the failure,
    // must still appear in the summary.
    if (message == QLatin1String("was hung up")) // what was found before the failure is still shown
        QVERIFY(r.out.contains(QLatin1String("1 device(s) answered, 1 listed")));
}

// orvex-cli tags reads what the simulated devices hold, as a table and as JSON.
void TestPtyNetwork::cliTags()
{
    // The second device is given HART revision 7, which the test later expects to report a long
    // tag and a longer device label than the first.
    Hartsim sim({QStringLiteral("--fast"), QStringLiteral("--device"), QStringLiteral("zr560@0"),
                 QStringLiteral("--device"), QStringLiteral("zr560@1:id=0x000111,hart=7")});
    QVERIFY(!sim.port.isEmpty());
    const QStringList args = QStringList{QStringLiteral("tags"), QStringLiteral("--port"), sim.port,
                                         QStringLiteral("--to"), QStringLiteral("1")}
        + timing();
    const CliRun text = runCli(args);
    QCOMPARE(text.exitCode, 0);
    const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header line plus one line per address 0 and 1.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("Address  Device          Tag       Descriptor        Date        Message"));
    QCOMPARE(lines[1], QStringLiteral("      0  97.EC.00A1B2    LT-101    LEVEL TANK 1      2024-01-01  SIMULATED TRANSMITTER"));
    QCOMPARE(lines[2], QStringLiteral("      1  97.00EC.000111  LT-101    LEVEL TANK 1      2024-01-01  SIMULATED TRANSMITTER"));

    // The same scan again with --json; the text and JSON forms are expected to report the same
    // tag, descriptor, message and date for both devices.
    const CliRun json = runCli(args + QStringList{QStringLiteral("--json")});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject obj = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QVERIFY(obj.value(QStringLiteral("ok")).toBool());
    QVERIFY(!obj.contains(QStringLiteral("error")));
    const QJsonArray devices = obj.value(QStringLiteral("devices")).toArray();
    QCOMPARE(devices.size(), 2);
    for (const QJsonValue &v : devices) {
        const QJsonObject d = v.toObject();
        QCOMPARE(d.value(QStringLiteral("tag")).toString(), QStringLiteral("LT-101"));
        QCOMPARE(d.value(QStringLiteral("descriptor")).toString(), QStringLiteral("LEVEL TANK 1"));
        QCOMPARE(d.value(QStringLiteral("message")).toString(), QStringLiteral("SIMULATED TRANSMITTER"));
        QCOMPARE(d.value(QStringLiteral("date")).toString(), QStringLiteral("2024-01-01"));
    }
    QCOMPARE(devices[0].toObject().value(QStringLiteral("address")).toInt(), 0);
    // Only the HART 7 device has a long tag (command 20).
    QCOMPARE(devices[1].toObject().value(QStringLiteral("device")).toString(), QStringLiteral("97.00EC.000111"));
    QCOMPARE(devices[1].toObject().value(QStringLiteral("longTag")).toString(),
             QStringLiteral("Simulated level transmitter"));

    // An address past 63 is wrong input.
    const CliRun none = runCli(QStringList{QStringLiteral("tags"), QStringLiteral("--port"), sim.port,
                                           QStringLiteral("--to"), QStringLiteral("64")}
                               + timing());
    QCOMPARE(none.exitCode, 2);
}

// The first run polls twice and exits. The second polls until SIGINT. Both write to one CSV file,
// and the file is then compared with the header built from archive settings. Two more runs show
// that files with a different header are left untouched.
void TestPtyNetwork::cliPollCsvAndCtrlC()
{
    Hartsim sim({QStringLiteral("--fast"), QStringLiteral("--device"), QStringLiteral("zr560@0")});
    QVERIFY(!sim.port.isEmpty());
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("poll.csv"));
    const QStringList common = QStringList{QStringLiteral("poll"),      QStringLiteral("--port"), sim.port,
                                           QStringLiteral("--address"), QStringLiteral("0"),      QStringLiteral("--csv"),
                                           csv}
        + timing();
    {
        QProcess cli;
        cli.start(testsupport::orvexCliProgram(), common + QStringList{QStringLiteral("--count"), QStringLiteral("2")});
        QVERIFY(cli.waitForFinished(120000));
        QCOMPARE(cli.exitCode(), 0);
        // One stdout line per pass: --count 2 gives two lines.
        QCOMPARE(QString::fromLocal8Bit(cli.readAllStandardOutput()).count(QLatin1Char('\n')), 2);
    }
    // Polling without a count runs until Ctrl-C, which stops it through the engine.
    QProcess cli;
    cli.start(testsupport::orvexCliProgram(), common);
    QVERIFY(cli.waitForStarted(30000));
    // The signal is sent only after a first line of output, so the interrupted run has written at
    // least one row before it stops.
    QVERIFY(QTest::qWaitFor([&] { return cli.canReadLine(); }, 60000));
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 0);
    QVERIFY(QString::fromLocal8Bit(cli.readAllStandardError()).contains(QLatin1String("(interrupted)")));
    // The file was appended to, never truncated: one header, rows of both runs. It is the
    // archive of a generic trend window with every column written, in the system's settings.
    TArchiveSettings window;
    for (const char *name : {"PV", "Current", "SV", "TV", "QV"})
        window.DataFieldsMap().Add(QString::fromLatin1(name), true);
    const QString units[] = {"m", "mA", "m", "cum", "degC"};
    for (int i = 0; i < 5; ++i)
        window.DataFieldsMap().Item(i)->SetFieldMUnit(units[i]);
    TTrendData noPoints(5);
    TTrendArchive archive(&noPoints, &window);
    const QString header = archive.BuildArchiveHeader();
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith(header.toUtf8()));
    QVERIFY(bytes.endsWith("\r\n"));
    const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // "Time stamp" occurs once although two runs wrote to the file, so the second run appended
    // without writing another header.
    QCOMPARE(lines.filter(QStringLiteral("Time stamp")).size(), 1);
    // The header, two rows from the counted run and at least one row from the interrupted run.
    QVERIFY(lines.size() >= 4);
    const TCSV_FileSettings &cs = window.CSVFileSettings();
    // Each row after the header must split on the list separator into 6 fields, a time stamp and
    // five values. The first value must contain the decimal separator of the same settings.
    for (const QString &l : lines.mid(1)) {
        const QStringList fields = l.split(cs.ListItemSeparator());
        QCOMPARE(fields.size(), 6);
        QVERIFY2(fields[1].contains(cs.DecimalSeparator()), qPrintable(l));
    }
    f.close();
    // An archive whose columns carry other units is refused at the first pass, untouched.
    const QString feet = dir.filePath(QStringLiteral("feet.csv"));
    QFile ft(feet);
    QVERIFY(ft.open(QIODevice::WriteOnly));
    // Only the PV unit differs from the expected header. The run must exit with 3, say "unsuitable
    // format" and leave the file byte for byte as written.
    const QByteArray feetHeader = header.toUtf8().replace("PV [m]", "PV [ft]");
    ft.write(feetHeader);
    ft.close();
    QProcess unsuitable;
    unsuitable.start(testsupport::orvexCliProgram(),
                     QStringList{QStringLiteral("poll"), QStringLiteral("--port"), sim.port, QStringLiteral("--csv"),
                                 feet, QStringLiteral("--count"), QStringLiteral("3")}
                         + timing());
    QVERIFY(unsuitable.waitForFinished(120000));
    QCOMPARE(unsuitable.exitCode(), 3);
    QVERIFY(QString::fromLocal8Bit(unsuitable.readAllStandardError()).contains(QStringLiteral("unsuitable format")));
    QVERIFY(ft.open(QIODevice::ReadOnly));
    QCOMPARE(ft.readAll(), feetHeader);
    ft.close();
    // A file of another form is refused, untouched.
    const QString other = dir.filePath(QStringLiteral("other.csv"));
    QFile o(other);
    QVERIFY(o.open(QIODevice::WriteOnly));
    o.write("something else\n");
    o.close();
    // This run has no --count and no timing, and the test expects it to end within 30 s with exit
    // code 3, with the file unchanged.
    QProcess refused;
    refused.start(testsupport::orvexCliProgram(),
                  {QStringLiteral("poll"), QStringLiteral("--port"), sim.port, QStringLiteral("--csv"), other});
    QVERIFY(refused.waitForFinished(30000));
    QCOMPARE(refused.exitCode(), 3);
    QVERIFY(o.open(QIODevice::ReadOnly));
    QCOMPARE(o.readAll(), QByteArray("something else\n"));
}

// Runs the tests with a non-GUI application, whose event loop drives qWaitFor and the serial
// port's signals.
QTEST_GUILESS_MAIN(TestPtyNetwork)
#include "tst_pty_network.moc"
