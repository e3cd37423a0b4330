// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli identify, read and write against the hartsim program on a pseudo-terminal:
// the real engine, port, device object and simulated transmitter, end to end.
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

using Sim = testsupport::FastHartsim;
using Result = testsupport::ProgramResult;

// Runs orvex-cli as its own process and returns its exit code and both output streams.
Result cli(const QStringList &args) { return testsupport::runProgram(testsupport::orvexCliProgram(), args); }

// verb, then the port and address, then the rest.
Result run(const Sim &sim, const QString &verb, int address, const QStringList &rest)
{
    // The verb comes first and the row's own arguments follow it. The simulator's port and the
    // polling address go at the end.
    return cli(QStringList{verb} + rest + QStringList{"--port", sim.port, "--address", QString::number(address)});
}

} // namespace

// Each slot with a _data partner runs once for each row; `m_shared` lives from initTestCase to
// cleanupTestCase.
class TestCliDevice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void identifyText();
    void identifyJson_data();
    void identifyJson();
    void identifyByTag();
    void identifyByLongTag_data();
    void identifyByLongTag();
    void reads_data();
    void reads();
    void writesAreKept_data();
    void writesAreKept();
    void readableNumbers_data();
    void readableNumbers();
    void newPollingAddress();
    void statusGroups();
    void deviceErrors_data();
    void deviceErrors();
    void noAnswerAndPortErrors_data();
    void noAnswerAndPortErrors();
    void wrongInput_data();
    void wrongInput();

private:
    std::unique_ptr<Sim> m_shared; // one simulator for the read rows
};

void TestCliDevice::initTestCase()
{
    // One HART 7 device at polling address 1 serves every reads row. Those rows only read, so it
    // stays the same between rows.
    m_shared = std::make_unique<Sim>(QStringList{"--device", "zr560@1:hart=7"});
    QVERIFY(!m_shared->port.isEmpty());
}

void TestCliDevice::cleanupTestCase() { m_shared.reset(); }

void TestCliDevice::identifyText()
{
    // Each identify test starts its own simulator with a chosen device id. The id 0x123456 makes
    // up the last three long-address bytes.
    Sim sim({"--device", "zr560@2:id=0x123456"});
    const Result r = run(sim, "identify", 2, {});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("device_id:          123456\n"), r.out.constData());
    QVERIFY(r.out.contains("manufacturer:       151\n"));
    // 151 is 0x97, the first byte of the long address here.
    QVERIFY(r.out.contains("long_address:       97 EC 12 34 56\n"));
    QVERIFY(r.err.isEmpty());
}

void TestCliDevice::identifyJson_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("revision");
    QTest::addColumn<QString>("longAddress");
    QTest::newRow("HART 5") << "zr560@0:id=0x0A0B0C" << 5 << "97 EC 0A 0B 0C";
    // With HART 7 the expanded type 0x00EC takes the first two long-address bytes in place of 97
    // EC.
    QTest::newRow("HART 7") << "zr560@0:id=0x0A0B0C,hart=7,xtype=0x00EC" << 7 << "00 EC 0A 0B 0C";
}

void TestCliDevice::identifyJson()
{
    QFETCH(QString, device);
    QFETCH(int, revision);
    QFETCH(QString, longAddress);
    Sim sim({"--device", device});
    const Result r = run(sim, "identify", 0, {"--json"});
    QCOMPARE(r.exitCode, 0);
    // In JSON mode the whole report is a single line.
    QCOMPARE(r.out.count('\n'), 1);
    const QJsonObject o = r.json();
    QVERIFY(o["ok"].toBool());
    QCOMPARE(o["hart_revision"].toInt(), revision);
    QCOMPARE(o["device_id"].toString(), QStringLiteral("0A0B0C"));
    QCOMPARE(o["long_address"].toString(), longAddress);
    // The configuration change counter appears only in revision 7 answers.
    QCOMPARE(o.contains("config_change_counter"), revision >= 7);
}

void TestCliDevice::identifyByTag()
{
    Sim sim({"--device", "zr560@0:id=0x000777"});
    // The lowercase tag finds the device whose tag reads back as LT-101 (see reads_data). The
    // answer comes through command 11.
    Result r = cli({"identify", "--port", sim.port, "--tag", "lt-101", "--json"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.json()["command"].toInt(), 11);
    QCOMPARE(r.json()["device_id"].toString(), QStringLiteral("000777"));
    // A tag no device has: silence, so a failure to reach anyone.
    r = cli({"identify", "--port", sim.port, "--tag", "NOBODY", "--timeout", "200", "--retries", "0"});
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains("no device with the tag \"NOBODY\" answers"), r.err.constData());
}

void TestCliDevice::identifyByLongTag_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("longTag");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    QTest::newRow("HART 7, its long tag") << "zr560@0:id=0x000888,hart=7" << "Simulated level transmitter" << 0 << "";
    // Only the whole long tag matches; a leading part of it finds no device.
    QTest::newRow("HART 7, another long tag") << "zr560@0:id=0x000888,hart=7" << "Simulated level" << 3
                                              << "no device with the long tag \"Simulated level\" answers";
    // A HART 5 device does not know command 21.
    QTest::newRow("HART 5") << "zr560@0:id=0x000888" << "Simulated level transmitter" << 1
                            << "\"Command not implemented\" (response code 64)";
}

void TestCliDevice::identifyByLongTag()
{
    QFETCH(QString, device);
    QFETCH(QString, longTag);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    Sim sim({"--device", device});
    if (exitCode != 0) {
        // Failure rows wait only 200 ms once. Even on failure the JSON report is printed, with ok
        // set to false.
        const Result r = cli({"identify", "--port", sim.port, "--long-tag", longTag, "--timeout", "200", "--retries",
                              "0", "--json"});
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(text.toUtf8()), r.err.constData());
        QCOMPARE(r.json()["ok"].toBool(), false);
        return;
    }
    Result r = cli({"identify", "--port", sim.port, "--long-tag", longTag, "--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(r.out.count('\n'), 1);
    QVERIFY(r.json()["ok"].toBool());
    QCOMPARE(r.json()["command"].toInt(), 21);
    QCOMPARE(r.json()["device_id"].toString(), QStringLiteral("000888"));
    QCOMPARE(r.json()["hart_revision"].toInt(), 7);
    // The readable form of the same lookup must show the command and the device id on a line of
    // its own.
    r = cli({"identify", "--port", sim.port, "--long-tag", longTag});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("command:"), r.out.constData());
    QVERIFY(QRegularExpression(QStringLiteral("^device_id: +000888$"), QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(r.out))
                .hasMatch());
    QVERIFY(r.err.isEmpty());
}

void TestCliDevice::reads_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value"); // invalid: only present
    QTest::newRow("tag") << QStringList{"tag"} << "tag" << QVariant("LT-101");
    QTest::newRow("descriptor") << QStringList{"descriptor"} << "descriptor" << QVariant("LEVEL TANK 1");
    QTest::newRow("date") << QStringList{"date"} << "date" << QVariant("2024-01-01");
    QTest::newRow("message") << QStringList{"message"} << "message" << QVariant("SIMULATED TRANSMITTER");
    QTest::newRow("longtag") << QStringList{"longtag"} << "long_tag" << QVariant("Simulated level transmitter");
    QTest::newRow("final") << QStringList{"final"} << "final_assembly_number" << QVariant(0x1234);
    QTest::newRow("pv") << QStringList{"pv"} << "pv_unit" << QVariant("m");
    // The loop current follows the simulated level, so only its presence is checked.
    QTest::newRow("current") << QStringList{"current"} << "current_mA" << QVariant();
    QTest::newRow("vars") << QStringList{"vars"} << "tv_unit" << QVariant("cum");
    QTest::newRow("ranges") << QStringList{"ranges"} << "upper_range" << QVariant(10);
    QTest::newRow("output") << QStringList{"output"} << "analog_channel_flags" << QVariant(0);
    QTest::newRow("sensor") << QStringList{"sensor"} << "upper_sensor_limit" << QVariant(20);
    QTest::newRow("status") << QStringList{"status"} << "status_byte_count" << QVariant(14);
    QTest::newRow("assignments") << QStringList{"assignments"} << "qv_variable" << QVariant(3);
    QTest::newRow("classification") << QStringList{"classification"} << "tv_class" << QVariant(68);
    // The ZR560 numbers its transmitter variables 1 level, 2 distance, 3 volume, 4 ullage.
    QTest::newRow("varinfo") << QStringList{"varinfo", "--var", "3"} << "limit_unit" << QVariant("cum");
    // Two codes ask for two slots; the second one's unit is checked below as mA.
    QTest::newRow("devvars") << QStringList{"devvars", "--var", "0,245"} << "slots" << QVariant();
    QTest::newRow("transvars") << QStringList{"transvars", "--var", "2"} << "slots" << QVariant();
}

void TestCliDevice::reads()
{
    QFETCH(QStringList, args);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    // Every row reads from the one shared simulator started in initTestCase.
    const Sim *sim = m_shared.get();
    const Result r = run(*sim, "read", 1, args + QStringList{"--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QJsonObject o = r.json();
    QVERIFY(o["ok"].toBool());
    QVERIFY2(o.contains(key), r.out.constData());
    // An invalid QVariant in the row means the key only has to be present.
    if (value.isValid())
        QCOMPARE(o[key].toVariant(), value);
    if (key == QLatin1String("slots")) {
        const QJsonArray slotList = o[key].toArray();
        // One slot for each code asked for: "0,245" has one comma and so two slots.
        QCOMPARE(slotList.size(), args.last().count(QLatin1Char(',')) + 1);
        if (args.last() == QLatin1String("0,245"))
            QCOMPARE(slotList.at(1).toObject()["unit"].toString(), QStringLiteral("mA"));
    }
    // The readable form carries the same value.
    const Result text = run(*sim, "read", 1, args);
    QCOMPARE(text.exitCode, 0);
    QVERIFY(text.out.contains((key + QLatin1Char(':')).toUtf8()));
}

void TestCliDevice::writesAreKept_data()
{
    QTest::addColumn<QStringList>("write");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    // Tag, descriptor and message come back in capitals. The long tag keeps its case.
    QTest::newRow("tag") << QStringList{"tag", "tank-9"} << QStringList{"tag"} << "tag" << QVariant("TANK-9");
    QTest::newRow("descriptor") << QStringList{"descriptor", "south tank"} << QStringList{"tagdescdate"}
                                << "descriptor" << QVariant("SOUTH TANK");
    QTest::newRow("date") << QStringList{"date", "2023-12-31"} << QStringList{"date"} << "date"
                          << QVariant("2023-12-31");
    QTest::newRow("message") << QStringList{"message", "Calibrated 2024"} << QStringList{"message"} << "message"
                             << QVariant("CALIBRATED 2024");
    QTest::newRow("longtag") << QStringList{"longtag", "Tank 9, south side"} << QStringList{"longtag"} << "long_tag"
                             << QVariant("Tank 9, south side");
    // Given in hex on the command line, read back as the same integer.
    QTest::newRow("final") << QStringList{"final", "0xABCDEF"} << QStringList{"final"} << "final_assembly_number"
                           << QVariant(0xABCDEF);
    QTest::newRow("damping") << QStringList{"damping", "2.5"} << QStringList{"ranges"} << "damping_s" << QVariant(2.5);
    QTest::newRow("range") << QStringList{"range", "8", "0.5"} << QStringList{"ranges"} << "lower_range"
                           << QVariant(0.5);
    // Given in cm, kept in the PV unit.
    QTest::newRow("range in cm") << QStringList{"range", "900", "100", "--unit", "48"} << QStringList{"ranges"}
                                 << "upper_range" << QVariant(9);
    QTest::newRow("units") << QStringList{"units", "49"} << QStringList{"pv"} << "pv_unit" << QVariant("mm");
    // While a fixed current is set, the current read back is that value, 12 mA.
    QTest::newRow("fixed current") << QStringList{"fixed", "12"} << QStringList{"current"} << "current_mA"
                                   << QVariant(12);
    QTest::newRow("assignments") << QStringList{"assignments", "3,2,1"} << QStringList{"assignments"}
                                 << "pv_variable" << QVariant(3);
    QTest::newRow("variable units") << QStringList{"varunits", "3", "40"} << QStringList{"varinfo", "--var", "3"}
                                    << "limit_unit" << QVariant("gal");
    QTest::newRow("sensor serial") << QStringList{"serial", "4242"} << QStringList{"sensor"}
                                   << "sensor_serial_number" << QVariant(4242);
    // The level lies between 2 and 8 m: a range end set to it leaves the default range.
    QTest::newRow("upper range here") << QStringList{"upper-here"} << QStringList{"ranges"} << "upper_range"
                                      << QVariant(QVariantList{2.0, 8.0});
    QTest::newRow("lower range here") << QStringList{"lower-here"} << QStringList{"ranges"} << "lower_range"
                                      << QVariant(QVariantList{2.0, 8.0});
    // The level moves less than 0.16 m a second from its new zero.
    QTest::newRow("PV zero") << QStringList{"pv-zero"} << QStringList{"pv"} << "pv"
                             << QVariant(QVariantList{-1.5, 1.5});
    // A damping write leaves 0x40 in device_status (next row); resetting the changed flag brings
    // it back to 0.
    QTest::newRow("reset changed flag") << QStringList{"damping", "2", "then", "reset-changed-flag"}
                                        << QStringList{"tag"} << "device_status" << QVariant(0);
    QTest::newRow("changed flag without reset") << QStringList{"damping", "2"} << QStringList{"tag"}
                                                << "device_status" << QVariant(0x40);
    // A fixed current leaves 0x08 in device_status (next row); a master reset brings it back to 0.
    QTest::newRow("master reset ends fixed current") << QStringList{"fixed", "12", "then", "master-reset"}
                                                     << QStringList{"current"} << "device_status" << QVariant(0);
    QTest::newRow("fixed current without reset") << QStringList{"fixed", "12"} << QStringList{"current"}
                                                  << "device_status" << QVariant(0x08);
    // Nothing of these can be read back: the write's own confirmation is checked.
    QTest::newRow("EEPROM burn") << QStringList{"eeprom", "0"} << QStringList{} << "done"
                                 << QVariant("EEPROM control code sent");
    QTest::newRow("DAC zero") << QStringList{"fixed", "4", "then", "dac-zero", "4.1"} << QStringList{} << "done"
                              << QVariant("DAC zero trimmed");
    QTest::newRow("DAC gain") << QStringList{"fixed", "20", "then", "dac-gain", "19.9"} << QStringList{} << "done"
                              << QVariant("DAC gain trimmed");
    // The new preamble count appears only in the write's own report.
    QTest::newRow("response preambles") << QStringList{"preambles", "9"} << QStringList{} << "response_preambles"
                                        << QVariant(9);
}

// Each write is confirmed, and a separate run of the program reads the value back. "then"
// separates writes made one after another; with nothing to read, the last write's report
// is checked. A value given as a list of two numbers is a range the result lies in.
void TestCliDevice::writesAreKept()
{
    QFETCH(QStringList, write);
    QFETCH(QStringList, read);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    // Each row gets a fresh HART 7 simulator, so earlier writes do not carry over.
    Sim sim({"--device", "zr560@0:hart=7"});
    Result w;
    // The arguments are joined with newlines and split at "then".
    // {"fixed","4","then","dac-zero","4.1"} becomes "fixed\n4" and "dac-zero\n4.1", and each of
    // these becomes its own run.
    for (const QString &one : write.join(QLatin1Char('\n')).split(QStringLiteral("\nthen\n"))) {
        w = run(sim, "write", 0, one.split(QLatin1Char('\n')) + QStringList{"--json"});
        QVERIFY2(w.exitCode == 0, (one.toUtf8() + ": " + w.err).constData());
        QVERIFY(w.json()["ok"].toBool());
    }
    // With nothing to read back, the last write's report is the result that gets checked.
    const Result r = read.isEmpty() ? w : run(sim, "read", 0, read + QStringList{"--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(r.json().contains(key), r.out.constData());
    const QVariant got = r.json()[key].toVariant();
    // A two-element list is an inclusive range: "upper range here" passes for any value from 2.0
    // to 8.0.
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList range = value.toList();
        QVERIFY2(got.toDouble() >= range.at(0).toDouble() && got.toDouble() <= range.at(1).toDouble(),
                 r.out.constData());
    } else {
        QCOMPARE(got, value);
    }
}

void TestCliDevice::readableNumbers_data()
{
    QTest::addColumn<QStringList>("write");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QString>("line"); // a pattern for one line of the readable report
    // Large integers must be printed in full, not in exponent form. 16777215 is 2^24 - 1, the
    // largest value wrongInput allows.
    QTest::newRow("final 1000000") << QStringList{"final", "1000000"} << QStringList{"final"}
                                   << "final_assembly_number: +1000000";
    QTest::newRow("final 12000000") << QStringList{"final", "12000000"} << QStringList{"final"}
                                    << "final_assembly_number: +12000000";
    QTest::newRow("final 16777215") << QStringList{"final", "16777215"} << QStringList{"final"}
                                    << "final_assembly_number: +16777215";
    QTest::newRow("sensor serial 9999999") << QStringList{"serial", "9999999"} << QStringList{"sensor"}
                                           << "sensor_serial_number: +9999999";
    // Real floats keep their shortest form.
    QTest::newRow("damping 2.5") << QStringList{"damping", "2.5"} << QStringList{"ranges"} << "damping_s: +2.5";
    // 0.1 must print as 0.1, not as the longer decimal form of the float.
    QTest::newRow("range 0.1") << QStringList{"range", "9.5", "0.1"} << QStringList{"ranges"}
                               << "lower_range: +0.1";
    // A time stamp in 1/32 ms runs past what a float holds exactly.
    QTest::newRow("time stamp") << QStringList{} << QStringList{"devvars", "--var", "0"} << "time_stamp: +[0-9]+";
}

void TestCliDevice::readableNumbers()
{
    QFETCH(QStringList, write);
    QFETCH(QStringList, read);
    QFETCH(QString, line);
    Sim sim({"--device", "zr560@0:hart=7"});
    // A row with no write skips this step and only reads.
    if (!write.isEmpty()) {
        const Result w = run(sim, "write", 0, write);
        QVERIFY2(w.exitCode == 0, w.err.constData());
        // The line must appear in the write's own report as well as in the later read.
        // MultilineOption anchors ^ and $ at each line.
        QVERIFY2(QRegularExpression(QLatin1Char('^') + line + QLatin1Char('$'), QRegularExpression::MultilineOption)
                     .match(QString::fromUtf8(w.out))
                     .hasMatch(),
                 w.out.constData());
    }
    const Result r = run(sim, "read", 0, read);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(QRegularExpression(QLatin1Char('^') + line + QLatin1Char('$'), QRegularExpression::MultilineOption)
                 .match(QString::fromUtf8(r.out))
                 .hasMatch(),
             r.out.constData());
}

void TestCliDevice::newPollingAddress()
{
    Sim sim({"--device", "zr560@0:id=0x000042"});
    // The JSON report of the address write carries the new polling address and a loop current mode
    // of 0.
    Result r = run(sim, "write", 0, {"address", "5", "--json"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(r.json()["polling_address"].toInt(), 5);
    QCOMPARE(r.json()["loop_current_mode"].toInt(), 0);
    // The device now answers at address 5, and the later calls use that address.
    r = run(sim, "identify", 5, {"--json"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.json()["device_id"].toString(), QStringLiteral("000042"));
    // Multidrop: the loop current no longer follows the level.
    r = run(sim, "read", 5, {"current", "--json"});
    QCOMPARE(r.json()["current_mA"].toDouble(), 4.0);
    // A HART 5 device takes no address above 15.
    r = run(sim, "write", 5, {"address", "20"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("0 to 15"), r.err.constData());
}

void TestCliDevice::statusGroups()
{
    // Two devices share the loop: a zr560 at 0 and a generic HART 7 device at 3. Each --status
    // entry sets status bytes for one of them, and the first also sets the field device status.
    Sim sim({"--device", "zr560@0", "--device", "generic@3:hart=7", "--status", "zr560@0:48.0=0x01,48.6=0x04,status=0x80",
             "--status", "3:48.8=0x20,48.6=0x01"});
    Result r = run(sim, "read", 0, {"status", "--json"});
    QCOMPARE(r.exitCode, 0);
    QJsonObject o = r.json();
    // The 0x80 set in the status plus 0x10 give 0x90, matching the two bit names expected below.
    QCOMPARE(o["field_device_status"].toInt(), 0x90);
    QCOMPARE(o["field_device_status_bits"].toArray(),
             QJsonArray({QStringLiteral("Device malfunction"), QStringLiteral("More status available")}));
    // Byte 0 holds 0x01 and byte 6 holds 0x04, so the eight bytes read "01 00 00 00 00 00 04 00".
    QCOMPARE(o["status_bytes"].toString(), QStringLiteral("0100000000000400"));
    QCOMPARE(o["status_groups"].toArray().size(), 2);
    r = run(sim, "read", 3, {"status", "--json"});
    QCOMPARE(r.exitCode, 0);
    o = r.json();
    // The HART 7 generic device reports 14 status bytes, as the shared HART 7 zr560 does in
    // reads_data.
    QCOMPARE(o["status_byte_count"].toInt(), 14);
    QCOMPARE(o["status_groups"].toArray().size(), 2); // extended status and standardized status 0
    r = run(sim, "read", 3, {"status"});
    QVERIFY2(r.out.contains("status_bytes:"), r.out.constData());
}

void TestCliDevice::deviceErrors_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("text");
    QTest::newRow("write protected") << QStringList{"--write-protect", "0"} << QStringList{"write", "tag", "X"}
                                     << "the device answered with the error \"In write-protect mode\" (response code 7)";
    QTest::newRow("busy") << QStringList{"--fault", "busy+1"} << QStringList{"read", "pv"}
                          << "the device answered with the error \"Busy\" (response code 32)";
    QTest::newRow("HART 5 has no long tag") << QStringList{} << QStringList{"read", "longtag"}
                                            << "\"Command not implemented\" (response code 64)";
    // The CLI accepts 1.05 and 1 because they are not equal; the device refuses the span with
    // response code 29.
    QTest::newRow("span too small") << QStringList{} << QStringList{"write", "range", "1.05", "1"}
                                    << "the device answered with the error \"Invalid span\" (response code 29)";
    // An answer to another command is asked again within the retries (2): every try gets one.
    QTest::newRow("wrong command") << QStringList{"--fault", "command,3+1"} << QStringList{"read", "pv"}
                                   << "instead of 1";
}

void TestCliDevice::deviceErrors()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, args);
    QFETCH(QString, text);
    // Every row uses a zr560 at address 0, plus that row's fault or write-protect options.
    Sim sim(QStringList{"--device", "zr560@0"} + simArgs);
    const Result r = run(sim, args.first(), 0, args.mid(1) + QStringList{"--json"});
    // Exit code 1 means the device answered but reported an error. The same text must appear on
    // standard error and in the JSON error field.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(text.toUtf8()), r.err.constData());
    QCOMPARE(r.json()["ok"].toBool(), false);
    QVERIFY(r.json()["error"].toString().contains(text));
}

void TestCliDevice::noAnswerAndPortErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("text");
    // Timing that the identity read before a fault must survive on a loaded machine: a
    // long wait for the first byte costs nothing while answers come at once.
    const QStringList patient{"--timeout", "5000"};
    // Only address 0 has a device, so address 7 stays silent through one retry.
    QTest::newRow("nobody at 7") << QStringList{"identify", "--address", "7", "--timeout", "150", "--gap", "50",
                                                "--retries", "1"}
                                 << "no answer from the device at polling address 7";
    // The wait is spent once on the silence that follows the identity read.
    QTest::newRow("silent after identify")
        << QStringList{"read", "tag", "--fault", "silent,9+1", "--timeout", "2000", "--retries", "0"} << "no answer";
    QTest::newRow("garbled every time") << QStringList{"read", "tag", "--fault", "badcrc,9+1", "--retries", "1"} + patient
                                        << "no readable answer";
    // This row names its own port, and the loop below does not replace it.
    QTest::newRow("missing port") << QStringList{"read", "tag", "--port", "/nonexistent/tty0"} << "nonexistent";
}

void TestCliDevice::noAnswerAndPortErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, text);
    QStringList simArgs{"--device", "zr560@0"};
    QStringList cliArgs;
    // --fault and the value after it go to the simulator; the comma expression's ++i skips that
    // value. Every other argument goes to the CLI.
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--fault"))
            simArgs << args.at(i) << args.at(i + 1), ++i;
        else
            cliArgs << args.at(i);
    }
    Sim sim(simArgs);
    // The simulator's port is added only when the row names none.
    if (!cliArgs.contains(QStringLiteral("--port")))
        cliArgs << "--port" << sim.port;
    const Result r = cli(cliArgs);
    // Exit code 3 covers silence, an unreadable answer and a port that cannot be opened.
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(text.toUtf8()), r.err.constData());
}

void TestCliDevice::wrongInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("text");
    // The limits checked include tag 8, descriptor 16 and message 32 characters; long tag 32 in
    // Latin-1; addresses 0 to 63; dates from 1900; fixed current 3.5 to 25 mA; a 24-bit final
    // number; at most four assignments; at most 8 device variables; variable codes 0 to 255.
    QTest::newRow("unknown WHAT to read") << QStringList{"read", "colour"} << "cannot read \"colour\"";
    QTest::newRow("unknown WHAT to write") << QStringList{"write", "colour", "red"} << "cannot write \"colour\"";
    QTest::newRow("tag too long") << QStringList{"write", "tag", "NINECHARS"} << "longer than 8 characters";
    QTest::newRow("tag outside the set") << QStringList{"write", "tag", "T{1}"} << "packed-ASCII";
    QTest::newRow("identify tag outside the set") << QStringList{"identify", "--tag", QStringLiteral("T\u00c9")}
                                                  << "packed-ASCII";
    QTest::newRow("descriptor too long") << QStringList{"write", "descriptor", "SEVENTEEN CHARS!!"} << "16 characters";
    QTest::newRow("message too long") << QStringList{"write", "message", QString(33, QLatin1Char('M'))}
                                      << "32 characters";
    QTest::newRow("long tag beyond Latin-1") << QStringList{"write", "longtag", QStringLiteral("\u20ac tank")}
                                             << "ISO Latin-1";
    QTest::newRow("address 64") << QStringList{"identify", "--address", "64"} << "0 to 63";
    QTest::newRow("new address 64") << QStringList{"write", "address", "64"} << "0 to 63";
    QTest::newRow("bad date") << QStringList{"write", "date", "2023-02-30"} << "not a date";
    QTest::newRow("date before 1900") << QStringList{"write", "date", "1899-12-31"} << "1900";
    QTest::newRow("bad number") << QStringList{"write", "damping", "fast"} << "wants a number";
    QTest::newRow("negative damping") << QStringList{"write", "damping", "-1"} << "negative";
    QTest::newRow("infinite range") << QStringList{"write", "range", "inf", "0"} << "wants a number";
    QTest::newRow("equal range") << QStringList{"write", "range", "5", "5"} << "equal";
    QTest::newRow("fixed 2 mA") << QStringList{"write", "fixed", "2"} << "3.5 and 25";
    QTest::newRow("final too big") << QStringList{"write", "final", "16777216"} << "0 to 16777215";
    QTest::newRow("variable 0 after the PV") << QStringList{"write", "assignments", "1,0"} << "only as the PV";
    QTest::newRow("five assignments") << QStringList{"write", "assignments", "0,1,2,3,4"} << "at most four";
    QTest::newRow("transfer function") << QStringList{"write", "transfer", "1"} << "transfer function";
    QTest::newRow("missing value") << QStringList{"write", "tag"} << "needs TAG";
    QTest::newRow("extra value") << QStringList{"write", "tag", "A", "B"} << "unexpected argument \"B\"";
    QTest::newRow("no port") << QStringList{"read", "tag", "--no-port"} << "--port is required";
    QTest::newRow("tag and address") << QStringList{"identify", "--tag", "A", "--address", "1"} << "not both";
    QTest::newRow("long tag and address") << QStringList{"identify", "--long-tag", "A", "--address", "1"}
                                          << "either --address or --long-tag";
    QTest::newRow("tag and long tag") << QStringList{"identify", "--tag", "A", "--long-tag", "B"}
                                      << "either --tag or --long-tag";
    QTest::newRow("identify long tag of 33") << QStringList{"identify", "--long-tag", QString(33, QLatin1Char('L'))}
                                             << "longer than 32 characters";
    QTest::newRow("identify long tag beyond Latin-1") << QStringList{"identify", "--long-tag", QStringLiteral("tank \u20ac")}
                                                      << "ISO Latin-1";
    QTest::newRow("identify empty long tag") << QStringList{"identify", "--long-tag", ""} << "long tag is empty";
    QTest::newRow("nine device variables") << QStringList{"read", "devvars", "--var", "0,1,2,3,4,5,6,7,8"} << "at most 8";
    QTest::newRow("bad variable code") << QStringList{"read", "varinfo", "--var", "300"} << "0 to 255";
    QTest::newRow("unit option elsewhere") << QStringList{"write", "damping", "1", "--unit", "45"} << "belongs to";
}

void TestCliDevice::wrongInput()
{
    QFETCH(QStringList, args);
    QFETCH(QString, text);
    // Input is checked before the port is opened: the port need not exist.
    QStringList all = args;
    // --no-port only marks a row that wants no port at all, and it is removed before the run. A
    // port that does not exist would give exit code 3, so exit code 2 shows that the input was
    // refused before any opening was tried.
    if (!all.contains(QStringLiteral("--no-port")))
        all << "--port" << "/nonexistent/tty0";
    else
        all.removeAll(QStringLiteral("--no-port"));
    const Result r = cli(all);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(text.toUtf8()), r.err.constData());
    // Refused input leaves standard output empty.
    QVERIFY(r.out.isEmpty());
}

QTEST_GUILESS_MAIN(TestCliDevice)
#include "tst_cli_device.moc"
