// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli decode, run as a program: frames in, fields out; bad input gives exit code 2.
#include "support/programs.h"
#include "support/run_program.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

using Result = testsupport::ProgramResult;

// Every call runs the decode verb; the given arguments follow it unchanged.
Result runCli(const QStringList &args)
{
    return testsupport::runProgram(testsupport::orvexCliProgram(), QStringList{QStringLiteral("decode")} + args);
}

// A frame from its delimiter through its data, with the check byte appended, as hex.
QString withCheck(const char *hexText)
{
    // Spaces are removed first, so the text may be written with or without them.
    const QByteArray b = QByteArray::fromHex(QByteArray(hexText).replace(' ', ""));
    char x = 0;
    // The check byte is the XOR of every byte given. For "06 80 00 00" it is 06 ^ 80 = 86, giving
    // "06 80 00 00 86"; an empty input gives a check byte of 00.
    for (char c : b)
        x ^= c;
    // Spaced, uppercase hex in the same form as the frames typed directly, so the rows can join
    // the two with +.
    return QString::fromLatin1((b + x).toHex(' ').toUpper());
}

} // namespace

class TestCliDecode : public QObject {
    Q_OBJECT
private slots:
    void json_data();
    void json();
    void badInput_data();
    void badInput();
    void textOutput();
    void separateArgumentsEqualOneString();
};

void TestCliDecode::json_data()
{
    QTest::addColumn<QString>("input");
    // json() compares only these keys. Any other key the tool writes is free, apart from the fixed
    // list that every output must carry.
    QTest::addColumn<QJsonObject>("expected"); // the keys that must match

    // Carries no preambles of its own; the rows for noise and for a single preamble put bytes in
    // front of it.
    const QString cmd0Answer = withCheck("06 83 00 0E 00 40 FE 97 EC 05 05 03 04 21 08 12 34 56");
    // QJsonValue() is null. The key must be present with null, because json() checks contains
    // before it compares.
    QTest::newRow("master short, polling address 3")
        << "FF FF FF FF FF 02 83 00 00 81"
        << QJsonObject{{"frame", "short"}, {"direction", "master"}, {"address", "83"}, {"polling_address", 3},
                       {"primary_master", true}, {"command", 0}, {"byte_count", 0}, {"checksum_ok", true},
                       {"frame_error", "OK"}, {"data", ""}, {"response_code", QJsonValue()}, {"preambles", 5}};
    QTest::newRow("master long, secondary")
        << "FF FF 82 17 EC 12 34 56 01 00 08"
        << QJsonObject{{"frame", "long"}, {"direction", "master"}, {"address", "17EC123456"},
                       {"label", "17.EC.123456"}, {"primary_master", false}, {"command", 1}, {"checksum_ok", true}};
    QTest::newRow("answer to command 0, no preambles")
        << cmd0Answer
        << QJsonObject{{"frame", "short"}, {"direction", "slave"}, {"command", 0}, {"byte_count", 14},
                       {"response_code", 0}, {"response_text", "Success"}, {"device_status", 0x40},
                       {"checksum_ok", true}, {"frame_error", "OK"}, {"data", "FE97EC050503042108123456"},
                       {"preambles", 0}};
    // Not passed through withCheck, so its last byte is not the XOR: the frame is reported with a
    // CRC error while its data is still shown.
    QTest::newRow("answer with a bad check byte")
        << "FF FF 86 97 EC 12 34 56 01 07 00 00 20 41 20 00 00 00"
        << QJsonObject{{"frame", "long"}, {"direction", "slave"}, {"checksum_ok", false}, {"frame_error", "CRC"},
                       {"data", "2041200000"}, {"label", "17.EC.123456"}};
    // A valid frame is followed by two more bytes: the check still passes, but the frame error is
    // LENGTH.
    QTest::newRow("answer with extra bytes")
        << "FF FF " + withCheck("86 97 EC 12 34 56 01 03 00 00 20") + " AA BB"
        << QJsonObject{{"checksum_ok", true}, {"frame_error", "LENGTH"}, {"data", "20"}, {"byte_count", 3}};
    QTest::newRow("command not implemented")
        << withCheck("06 80 05 02 40 00")
        << QJsonObject{{"command", 5}, {"response_code", 64}, {"response_text", "Command not implemented"},
                       {"data", ""}};
    QTest::newRow("communication error")
        << withCheck("06 80 05 02 88 00")
        << QJsonObject{{"response_code", 0x88}, {"response_text", "Communication error (check byte error)"}};
    QTest::newRow("warning")
        << withCheck("06 80 05 02 08 00")
        << QJsonObject{{"response_code", 8}, {"response_text", "Set to nearest possible value, or update failure"}};
    QTest::newRow("burst frame")
        << "FF FF " + withCheck("81 D7 EC 12 34 56 01 03 00 00 99")
        << QJsonObject{{"frame", "long"}, {"direction", "slave"}, {"burst", true}, {"burst_bit", true},
                       {"checksum_ok", true}, {"data", "99"}};
    // The expected command is 1000, not the value of the command byte in the header.
    QTest::newRow("expanded command answer")
        << "FF FF " + withCheck("86 80 EC 12 34 56 1F 05 00 00 03 E8 77")
        << QJsonObject{{"command", 1000}, {"data", "77"}, {"frame_error", "OK"}};
    QTest::newRow("expanded command request")
        << withCheck("82 80 EC 12 34 56 1F 02 03 E8")
        << QJsonObject{{"command", 1000}, {"data", ""}, {"direction", "master"}};
    // The analysis passes over bytes before the preambles, and judges preambles as typed.
    QTest::newRow("noise before the preambles")
        << "12 FF FF " + cmd0Answer
        << QJsonObject{{"skipped", 1}, {"preambles", 2}, {"command", 0}, {"frame_error", "OK"}, {"checksum_ok", true}};
    // Without its start found nothing of the frame is read: no command, no codes, no data.
    QTest::newRow("one preamble is not enough for an answer")
        << "FF " + cmd0Answer
        << QJsonObject{{"preambles", 1}, {"skipped", 0}, {"frame_error", "SYNCH"}, {"command", QJsonValue()},
                       {"data", ""}, {"response_code", QJsonValue()}, {"device_status", QJsonValue()}};
    // A byte count past the end: the last byte that came stands as the check byte.
    QTest::newRow("byte count past the end, check byte wrong")
        << "06 80 00 09 00 00 01"
        << QJsonObject{{"truncated", true}, {"checksum_ok", false}, {"frame_error", "CRC"}, {"byte_count", 9}};
    // withCheck makes the last byte that came the right check byte for everything before it. The
    // check passes, so the short frame is reported as LENGTH instead of CRC.
    QTest::newRow("byte count past the end, check byte right")
        << withCheck("06 80 00 09 00 00 33")
        << QJsonObject{{"truncated", true}, {"checksum_ok", true}, {"frame_error", "LENGTH"}, {"response_code", 0},
                       {"data", "33"}, {"command", 0}};
    // A byte count of 0 leaves no room for response code and status, so both keys must be null.
    QTest::newRow("answer without response code")
        << withCheck("06 80 00 00")
        << QJsonObject{{"byte_count", 0}, {"response_code", QJsonValue()}, {"device_status", QJsonValue()}};
}

void TestCliDecode::json()
{
    QFETCH(QString, input);
    QFETCH(QJsonObject, expected);
    // A decodable frame must exit with 0 and print one JSON object; the raw output is shown when
    // it does not.
    const Result r = runCli({input, QStringLiteral("--json")});
    QCOMPARE(r.exitCode, 0);
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out, &pe);
    QVERIFY2(doc.isObject(), r.out.constData());
    const QJsonObject o = doc.object();
    // Each expected key must exist before its value is compared, so an expected null is not met by
    // a missing key.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        QVERIFY2(o.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(o.value(it.key()), it.value());
    }
    // Whatever the frame, these keys are always written, even where there is nothing to show.
    for (const char *key : {"frame", "direction", "address", "command", "byte_count", "response_code",
                            "response_text", "device_status", "checksum_ok", "frame_error", "data"})
        QVERIFY2(o.contains(QLatin1String(key)), key);
}

void TestCliDecode::badInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // The message is a substring that must appear in the error: on stderr in text mode and in the
    // "error" field with --json.
    QTest::newRow("no arguments") << QStringList{} << "no bytes given";
    QTest::newRow("blank") << QStringList{"  "} << "no bytes given";
    QTest::newRow("odd digits") << QStringList{"FF FF 02 8"} << "odd number";
    QTest::newRow("not hex") << QStringList{"FF 0G"} << "not a hex digit";
    QTest::newRow("non-latin") << QStringList{QStringLiteral("F\u00e9")} << "not a hex digit";
    QTest::newRow("only preambles") << QStringList{"FF FF FF"} << "no delimiter";
    QTest::newRow("unknown delimiter 00") << QStringList{"FF FF 00 00 00 00 00"} << "unknown delimiter 0x00";
    QTest::newRow("garbage and no preambles") << QStringList{"12 02 80 00 00 82"} << "unknown delimiter 0x12";
    QTest::newRow("header cut short") << QStringList{"FF FF 82 97 EC"} << "truncated";
    QTest::newRow("byte count past the end, header only") << QStringList{"06 80 00 09"} << "truncated";
    // The 258 F digits and "FF" make 130 bytes of FF, and the 256 zeros make another 128: 258
    // bytes in all.
    QTest::newRow("more than the buffer") << QStringList{QString(258, QLatin1Char('F')) + "FF" + QString(256, '0')}
                                          << "more than a frame buffer";
}

void TestCliDecode::badInput()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Result r = runCli(args);
    // Bad input exits with 2. In text mode the error goes to stderr and nothing goes to stdout.
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
    QVERIFY(r.out.isEmpty());

    // The same input with --json puts the error on stdout as an object with ok false and exit_code
    // 2, and the exit code is still 2.
    const Result j = runCli(args + QStringList{QStringLiteral("--json")});
    QCOMPARE(j.exitCode, 2);
    const QJsonObject o = QJsonDocument::fromJson(j.out).object();
    QVERIFY(o.value(QStringLiteral("error")).toString().contains(message));
    QCOMPARE(o.value(QStringLiteral("ok")), QJsonValue(false));
    QCOMPARE(o.value(QStringLiteral("exit_code")).toInt(), 2);
}

void TestCliDecode::textOutput()
{
    const Result r = runCli({QStringLiteral("FF FF FF FF FF 02 83 00 00 81")});
    QCOMPARE(r.exitCode, 0);
    const QString out = QString::fromUtf8(r.out);
    QVERIFY2(out.contains(QStringLiteral("polling address 3")), qPrintable(out));
    QVERIFY(out.contains(QStringLiteral("primary master")));
    QVERIFY(out.contains(QStringLiteral("master to slave")));
    QVERIFY(out.contains(QStringLiteral("right")));

    // withCheck gives this answer a valid check byte, so the frame error is OK and response code
    // 32 is shown with its text.
    const Result a = runCli({withCheck("06 83 00 04 20 00 AB CD")});
    QCOMPARE(a.exitCode, 0);
    const QString ans = QString::fromUtf8(a.out);
    QVERIFY2(ans.contains(QStringLiteral("response code: 32 \"Busy\"")), qPrintable(ans));
    QVERIFY(ans.contains(QStringLiteral("AB CD")));
    QVERIFY(ans.contains(QStringLiteral("frame error:   OK")));
}

// The hex may come as one string or spread over many arguments; the JSON output must be the same
// byte for byte.
void TestCliDecode::separateArgumentsEqualOneString()
{
    const Result one = runCli({QStringLiteral("FFFF0283000081"), QStringLiteral("--json")});
    const Result many = runCli({QStringLiteral("FF"), QStringLiteral("FF"), QStringLiteral("02"), QStringLiteral("83"),
                                QStringLiteral("00"), QStringLiteral("00"), QStringLiteral("81"),
                                QStringLiteral("--json")});
    QCOMPARE(one.exitCode, 0);
    QCOMPARE(many.out, one.out);
}

QTEST_GUILESS_MAIN(TestCliDecode)
#include "tst_cli_decode.moc"
