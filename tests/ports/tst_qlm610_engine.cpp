// SPDX-License-Identifier: GPL-3.0-or-later
// The QLM610 command codec as golden tables: every request frame and text, the
// configuration byte both ways, answer checks (checksum, length, short frames), the text
// answers with their error bit, and the PIN kept out of the log.
#include "ports/qlm610_engine.h"

#include <QtTest>

using namespace orvex;

namespace {

QByteArray Hex(const char *s)
{
    return QByteArray::fromHex(QByteArray(s).replace(' ', ""));
}

// Every test hands answers to the engine through this helper, and its return is the engine's
// accept result. An empty array passes a length of 0, which the "empty" row of answerChecks
// expects to be refused.
bool Feed(TQLM610CommandEngine &e, const QByteArray &b)
{
    return e.ExecuteProcessRecivedData(reinterpret_cast<const uint8_t *>(b.constData()), int(b.size()));
}

} // namespace

class TstQlm610Engine : public QObject {
    Q_OBJECT
private slots:
    void usbRequests_data();
    void usbRequests();
    void bluetoothRequests_data();
    void bluetoothRequests();
    void refusedRequests();
    void configByte_data();
    void configByte();
    void statusAnswerDecodes();
    void answerChecks_data();
    void answerChecks();
    void firmwareVersion();
    void textAnswers_data();
    void textAnswers();
    void findIsTwoStage();
    void switchAnswersMoveTheLink();
    void ownedConfigSendsOnlyChanges();
    void pinNeverInLog();
    void processingResultLine();
};

// Each row is a command number, its parameter (-1 where it takes none) and the expected frame. The
// binary requests are one code byte sent twice; the text requests go out as plain ASCII. The
// configuration-setting rows start from the engine's default byte 0x01, so "RS on" gives 0x09 and
// "loop power on" gives 0x11. The "off" rows give 0x01 again.
void TstQlm610Engine::usbRequests_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<int>("param");
    QTest::addColumn<QByteArray>("frame");
    // Current configuration: HART, 38400, RS only off, module off (0x01).
    QTest::newRow("reset") << 0 << -1 << Hex("00 00");
    QTest::newRow("status") << 1 << -1 << Hex("04 04");
    QTest::newRow("firmware") << 2 << -1 << Hex("07 07");
    QTest::newRow("service mode") << 3 << 1 << Hex("02 02");
    QTest::newRow("baud 921600") << 4 << 5 << Hex("A1 A1");
    QTest::newRow("RS on") << 5 << 1 << Hex("09 09");
    QTest::newRow("RS off") << 5 << 0 << Hex("01 01");
    QTest::newRow("loop power on") << 6 << 1 << Hex("11 11");
    QTest::newRow("loop power off") << 6 << 0 << Hex("01 01");
    QTest::newRow("module on") << 7 << 1 << Hex("05 05");
    QTest::newRow("module off") << 7 << 0 << Hex("01 01");
    QTest::newRow("switch to bluetooth") << 8 << -1 << Hex("03 03");
    // The integer parameter 7 is padded to four digits, giving "0007".
    QTest::newRow("pin one digit") << 10 << 7 << QByteArray("AT+P=0007");
    QTest::newRow("find") << 11 << -1 << QByteArray("AT+FB");
    QTest::newRow("turn off") << 12 << -1 << QByteArray("AT+MO");
    // Command 255 sends the whole configuration byte. Nothing was changed here, so it is the
    // default 0x01.
    QTest::newRow("complete") << 255 << -1 << Hex("01 01");
}

// The frame is checked three ways: the stored outgoing frame, the copy passed to
// OnOutFrameAssembled, and CmdTransmitted, which must echo the command number.
void TstQlm610Engine::usbRequests()
{
    QFETCH(int, cmd);
    QFETCH(int, param);
    QFETCH(QByteArray, frame);
    TQLM610CommandEngine e;
    QByteArray announced;
    e.OnOutFrameAssembled = [&](const QByteArray &f) { announced = f; };
    QVERIFY(e.SendCmd(cmd, param));
    QCOMPARE(e.OutgoingFrame(), frame);
    QCOMPARE(announced, frame);
    QCOMPARE(e.CmdTransmitted(), cmd);
}

// On the Bluetooth link the loop power / RS setting is text. The recorded command number is 100
// plus the USB number (5 for RS, 6 for loop power) for "on", and 200 plus it for "off". Both "off"
// rows send the same text, AT+OF.
void TstQlm610Engine::bluetoothRequests_data()
{
    QTest::addColumn<int>("lprs");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("cmd");
    QTest::newRow("RS on") << int(qlmLPRSMode_RSOnlyOn) << QByteArray("AT+RS") << 105;
    QTest::newRow("RS off") << int(qlmLPRSMode_RSOnlyOff) << QByteArray("AT+OF") << 205;
    QTest::newRow("LP on") << int(qlmLPRSMode_LoopPowerOnRSOn) << QByteArray("AT+LP") << 106;
    QTest::newRow("LP off") << int(qlmLPRSMode_LoopPowerOffRSOff) << QByteArray("AT+OF") << 206;
}

// One engine sends several commands in a row without feeding any answers, so each send replaces
// the outgoing frame checked after it.
void TstQlm610Engine::bluetoothRequests()
{
    QFETCH(int, lprs);
    QFETCH(QByteArray, frame);
    QFETCH(int, cmd);
    TQLM610CommandEngine e;
    e.SetCommunicationModeState(qlmCommMode_BTSerialPort);
    QVERIFY(e.SendCMDSetModemLPRSSettings(TQLM610LPRSMode(lprs)));
    QCOMPARE(e.OutgoingFrame(), frame);
    QCOMPARE(e.CmdTransmitted(), cmd);
    QVERIFY(e.SendCMDGetStatus());
    QCOMPARE(e.OutgoingFrame(), QByteArray("AT+S?"));
    QCOMPARE(e.CmdTransmitted(), 101);
    QVERIFY(e.SendCMDReadFWVersion());
    QCOMPARE(e.OutgoingFrame(), QByteArray("AT+V?"));
    QVERIFY(e.SendCMDSwitchToUsbSerialCommMode());
    QCOMPARE(e.OutgoingFrame(), QByteArray("AT+SU"));
    QCOMPARE(e.CmdTransmitted(), 108);
    QVERIFY(e.SendCMDModemTurnOff());
    QCOMPARE(e.CmdTransmitted(), 112);
    // The complete configuration on this link is only its loop power / RS part.
    QVERIFY(e.SendCmd(255, -1));
    QVERIFY(e.OutgoingFrame().startsWith("AT+"));
}

// The name is limited to 10 characters. The PIN text is refused for a letter, for three characters
// and for a sign. Switching to USB is refused while already on USB. Once the mode is Bluetooth,
// reset, switch to Bluetooth, find and name are all refused.
void TstQlm610Engine::refusedRequests()
{
    TQLM610CommandEngine e;
    QVERIFY(!e.SendCMDSetBTModuleName(QStringLiteral("ABCDEFGHIJK"))); // 11 characters
    QVERIFY(e.SendCMDSetBTModuleName(QStringLiteral("ABCDEFGHIJ")));
    QCOMPARE(e.OutgoingFrame(), QByteArray("AT+N=ABCDEFGHIJ"));
    QVERIFY(!e.SendCMDSetBTModulePSW(QStringLiteral("12a4")));
    QVERIFY(!e.SendCMDSetBTModulePSW(QStringLiteral("123")));
    QVERIFY(!e.SendCMDSetBTModulePSW(QStringLiteral("-123")));
    QVERIFY(!e.SendCMDSwitchToUsbSerialCommMode()); // not on Bluetooth
    e.SetCommunicationModeState(qlmCommMode_BTSerialPort);
    QVERIFY(!e.SendCMDResetDevice());
    QVERIFY(!e.SendCMDSwitchToBTSerialCommMode());
    QVERIFY(!e.SendCMDFindBTModem());
    QVERIFY(!e.SendCMDSetBTModuleName(QStringLiteral("A")));
}

void TstQlm610Engine::configByte_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("bt");
    QTest::addColumn<int>("lprs");
    QTest::newRow("0x21") << 0x21 << int(qlmMMode_HART) << int(qlmServIntfBaudRate57600) << int(qlmBTMode_Off)
                          << int(qlmLPRSMode_LoopPowerOffRSOff);
    QTest::newRow("service, 921600, bt, RS") << 0xAE << int(qlmMMode_ServiceIntf) << int(qlmServIntfBaudRate921600)
                                             << int(qlmBTMode_On) << int(qlmLPRSMode_RSOnlyOn);
    QTest::newRow("loop power") << 0x11 << int(qlmMMode_HART) << int(qlmServIntfBaudRate38400) << int(qlmBTMode_Off)
                                << int(qlmLPRSMode_LoopPowerOnRSOn);
    QTest::newRow("baud index 6 reads 38400") << 0xC1 << int(qlmMMode_HART) << int(qlmServIntfBaudRate38400)
                                              << int(qlmBTMode_Off) << int(qlmLPRSMode_LoopPowerOffRSOff);
    QTest::newRow("baud index 7 reads 38400") << 0xE5 << int(qlmMMode_HART) << int(qlmServIntfBaudRate38400)
                                              << int(qlmBTMode_On) << int(qlmLPRSMode_LoopPowerOffRSOff);
}

// The answer is data, status 0, checksum. With status 0 the checksum equals the data byte: for
// 0x21 that is 0x21 + 0x00 = 0x21.
void TstQlm610Engine::configByte()
{
    QFETCH(int, byte);
    QFETCH(int, mode);
    QFETCH(int, baud);
    QFETCH(int, bt);
    QFETCH(int, lprs);
    TQLM610CommandEngine e;
    QVERIFY(e.SendCMDGetStatus());
    const QByteArray answer = QByteArray(1, char(byte)) + QByteArray(1, 0) + QByteArray(1, char(byte));
    QVERIFY(Feed(e, answer));
    const auto &c = e.ConfigSettings();
    QCOMPARE(int(c.OperatingMode()), mode);
    QCOMPARE(int(c.ServiceInterfaceBaudSettings()), baud);
    QCOMPARE(int(c.BluetoothModuleMode()), bt);
    QCOMPARE(int(c.LPRSSettings()), lprs);
    // The round trip back to the byte is only checked below 0xC0. The rows 0xC1 and 0xE5 decode to
    // 38400, and encoding 38400 does not give those bytes back.
    if (byte < 0xC0) {
        QCOMPARE(int(EncodeConfigByte(TQLM610ModemMode(mode), TQLM610SerIntfBaud(baud), TQLM610BluetoothModulMode(bt),
                                      TQLM610LPRSMode(lprs))),
                 byte);
    }
}

// The local setting is made RSOnlyOn first, so that decoding 0x21 (loop power off, RS off) is a
// real change. That change must fire OnChanged exactly once.
void TstQlm610Engine::statusAnswerDecodes()
{
    TQLM610CommandEngine e;
    int changed = 0;
    e.OnChanged = [&] { ++changed; };
    e.ConfigSettings().SetLPRSSettings(qlmLPRSMode_RSOnlyOn);
    QVERIFY(e.SendCMDGetStatus());
    QCOMPARE(e.OutgoingFrame(), Hex("04 04"));
    QVERIFY(Feed(e, Hex("21 00 21")));
    QCOMPARE(changed, 1);
    QCOMPARE(e.ConfigSettings().LPRSSettings(), qlmLPRSMode_LoopPowerOffRSOff);
    QCOMPARE(e.ErrorAndStatus(), 0u);
    // Bits 3-4 = 11 leave the loop power / RS setting as it is.
    QVERIFY(e.SendCMDGetStatus());
    QVERIFY(Feed(e, Hex("19 00 19")));
    QCOMPARE(e.ConfigSettings().LPRSSettings(), qlmLPRSMode_LoopPowerOffRSOff);
    // Status bits land in bits 16-23 of the word, the error code in the low bits.
    QVERIFY(e.SendCMDGetStatus());
    // The checksum 0x22 is 0x01 + 0x21, so the frame is accepted and only the status byte differs
    // from the earlier answers.
    QVERIFY(Feed(e, Hex("01 21 22")));
    QCOMPARE(e.ErrorAndStatus(), 0x10001u);
}

// A frame one byte too long is still accepted but marked as a length error. Fewer than three bytes
// are refused as invalid, and nothing at all counts as no frame.
void TstQlm610Engine::answerChecks_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("frameError");
    QTest::newRow("good") << Hex("21 00 21") << true << int(scfErr_None);
    QTest::newRow("checksum") << Hex("21 00 22") << false << int(scfErr_CRC);
    QTest::newRow("four bytes") << Hex("21 00 21 55") << true << int(scfErr_Length);
    QTest::newRow("empty") << QByteArray() << false << int(scfErr_NoFrame);
    QTest::newRow("two bytes") << Hex("21 00") << false << int(scfErr_InvalidFrame);
    QTest::newRow("one byte") << Hex("21") << false << int(scfErr_InvalidFrame);
}

void TstQlm610Engine::answerChecks()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, accepted);
    QFETCH(int, frameError);
    TQLM610CommandEngine e;
    QVERIFY(e.SendCMDGetStatus());
    QCOMPARE(Feed(e, answer), accepted);
    QCOMPARE(int(e.LastFrameError()), frameError);
    if (!accepted)
        QCOMPARE(e.LastCommError(), SCmErr_FRAMEERROR);
    // For "21 00 22" the computed checksum is 0x21 + 0x00 = 0x21, against the 0x22 received.
    if (frameError == scfErr_CRC) {
        QCOMPARE(e.LastCalcCRC(), uint16_t(0x21));
        QCOMPARE(e.LastReceivedCRC(), uint16_t(0x22));
    }
}

// The data byte 0x0C is 12, read as version 1.2. The checksum is 0x0C + 0x80 = 0x8C.
void TstQlm610Engine::firmwareVersion()
{
    TQLM610CommandEngine e;
    QCOMPARE(e.FWVersion().MajorVer, uint8_t(0));
    QVERIFY(e.SendCMDReadFWVersion());
    QVERIFY(Feed(e, Hex("0C 80 8C"))); // status bit 2: the data is the version
    QCOMPARE(e.FWVersion().MajorVer, uint8_t(1));
    QCOMPARE(e.FWVersion().MinorVer, uint8_t(2));
    // Without status bit 2 the data byte is no version.
    TQLM610CommandEngine f;
    QVERIFY(f.SendCMDReadFWVersion());
    QVERIFY(Feed(f, Hex("0C 00 0C")));
    QCOMPARE(f.FWVersion().MajorVer, uint8_t(0));
    // On the Bluetooth link the version comes as two digits.
    f.SetCommunicationModeState(qlmCommMode_BTSerialPort);
    QVERIFY(f.SendCMDReadFWVersion());
    QVERIFY(Feed(f, QByteArray("13")));
    QCOMPARE(f.FWVersion().MajorVer, uint8_t(1));
    QCOMPARE(f.FWVersion().MinorVer, uint8_t(3));
}

// For the name and PIN commands, OK counts as a change and ER sets bit 15 of the error word; any
// other text does neither. For find and turn off, any text other than the expected one sets the
// bit. NUL bytes are skipped, so "O\0K" reads as OK.
void TstQlm610Engine::textAnswers_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("errorBit");
    QTest::newRow("name OK") << 9 << QByteArray("OK") << true << false;
    QTest::newRow("name ER") << 9 << QByteArray("ER") << false << true;
    QTest::newRow("name other") << 9 << QByteArray("XY") << false << false;
    QTest::newRow("pin OK") << 10 << QByteArray("OK") << true << false;
    QTest::newRow("pin ER") << 10 << QByteArray("ER") << false << true;
    QTest::newRow("find other") << 11 << QByteArray("NO") << false << true;
    QTest::newRow("turn off OK") << 12 << QByteArray("OK") << true << false;
    QTest::newRow("turn off other") << 12 << QByteArray("NO") << false << true;
    QTest::newRow("NULs skipped") << 10 << QByteArray("O\0K", 3) << true << false;
}

void TstQlm610Engine::textAnswers()
{
    QFETCH(int, cmd);
    QFETCH(QByteArray, answer);
    QFETCH(bool, changed);
    QFETCH(bool, errorBit);
    TQLM610CommandEngine e;
    int n = 0;
    e.OnChanged = [&] { ++n; };
    // The parameter 1234 is passed to every row's command; the rows only judge the answer.
    QVERIFY(e.SendCmd(cmd, 1234));
    QVERIFY(Feed(e, answer));
    QCOMPARE(n > 0, changed);
    QCOMPARE((e.ErrStat().Error & 0x8000) != 0, errorBit);
    if (cmd == 12)
        QCOMPARE(e.ModemTurnOffSuccesfulled(), changed);
}

// The OK from the USB side completes only the first stage. The engine then records command 111
// with nothing left to send, and treats the next answer, from the Bluetooth side, as the result.
void TstQlm610Engine::findIsTwoStage()
{
    TQLM610CommandEngine e;
    QVERIFY(e.SendCMDFindBTModem());
    QCOMPARE(e.OutgoingFrame(), QByteArray("AT+FB"));
    QVERIFY(Feed(e, QByteArray("OK")));
    // The next answer (from the Bluetooth side) is the find result.
    QCOMPARE(e.CmdTransmitted(), 111);
    QVERIFY(e.OutgoingFrame().isEmpty());
    QVERIFY(Feed(e, QByteArray("HI")));
    QVERIFY(e.FindModemBTSuccessed());
    QCOMPARE(e.CmdReceived(), 111);

    // A new search clears the earlier success before any answer arrives. Here "LO" is read as not
    // found and sets the error bit.
    QVERIFY(e.SendCMDFindBTModem());
    QVERIFY(!e.FindModemBTSuccessed());
    QVERIFY(Feed(e, QByteArray("OK")));
    QVERIFY(Feed(e, QByteArray("LO")));
    QVERIFY(!e.FindModemBTSuccessed());
    QVERIFY(e.ErrStat().Error & 0x8000);
}

void TstQlm610Engine::switchAnswersMoveTheLink()
{
    TQLM610CommandEngine e;
    QVERIFY(e.SendCMDSwitchToBTSerialCommMode());
    // The checksum 0x06 is 0x05 + 0x01, so the frame is valid, and the status byte 0x01 alone
    // keeps the link on USB.
    QVERIFY(Feed(e, Hex("05 01 06"))); // error bit 0: the modem refused
    QCOMPARE(e.CommunicationMode(), qlmCommMode_USBSerialPort);
    QVERIFY(e.SendCMDSwitchToBTSerialCommMode());
    QVERIFY(Feed(e, Hex("05 00 05")));
    QCOMPARE(e.CommunicationMode(), qlmCommMode_BTSerialPort);
    QVERIFY(e.SendCommandThroughBluetooth());
    QVERIFY(e.SendCMDSwitchToUsbSerialCommMode());
    QVERIFY(Feed(e, QByteArray("OK")));
    QCOMPARE(e.CommunicationMode(), qlmCommMode_USBSerialPort);
    QVERIFY(!e.SendCommandThroughBluetooth());
}

// Changing the configuration the engine owns assembles a frame at once, but only when the value
// differs from the one held. The default RS-only-off is held already; loop power on gives 0x11
// from 0x01.
void TstQlm610Engine::ownedConfigSendsOnlyChanges()
{
    TQLM610CommandEngine e;
    QList<QByteArray> sent;
    e.OnOutFrameAssembled = [&](const QByteArray &f) { sent << f; };
    e.ConfigSettings().SetLPRSSettings(qlmLPRSMode_RSOnlyOff); // the value held: nothing goes out
    QVERIFY(sent.isEmpty());
    e.ConfigSettings().SetLPRSSettings(qlmLPRSMode_LoopPowerOnRSOn);
    QCOMPARE(sent, QList<QByteArray>{Hex("11 11")});
    // Decoding an answer never sends.
    sent.clear();
    QVERIFY(e.SendCMDGetStatus());
    sent.clear();
    // Decoding a status answer updates the held settings without assembling any frame.
    QVERIFY(Feed(e, Hex("09 00 09")));
    QVERIFY(sent.isEmpty());
}

// The log line shows the PIN digits as "**" in the hex dump, and the send produces exactly one log
// line.
void TstQlm610Engine::pinNeverInLog()
{
    TQLM610CommandEngine e;
    QStringList log;
    e.OnLogMsgEvent = [&](const QString &, const QString &msg, TLogClassType) { log << msg; };
    QVERIFY(e.SendCMDSetBTModulePSW(QStringLiteral("4711")));
    QCOMPARE(e.OutgoingFrame(), QByteArray("AT+P=4711"));
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0], QStringLiteral("Out frame assembled. OutFrame: 41 54 2B 50 3D ** ** ** ** "));
    QVERIFY(!log.join(QLatin1Char(' ')).contains(QLatin1String("34 37 31 31")));
}

// Every log line carries the class "SUB_CMD". A bad checksum is logged as a frame error with the
// received bytes in the line before it. A four-byte answer is accepted but logged as a warning.
void TstQlm610Engine::processingResultLine()
{
    TQLM610CommandEngine e;
    QStringList log;
    QList<TLogClassType> types;
    e.OnLogMsgEvent = [&](const QString &cls, const QString &msg, TLogClassType t) {
        QCOMPARE(cls, QStringLiteral("SUB_CMD"));
        log << msg;
        types << t;
    };
    QVERIFY(e.SendCMDGetStatus());
    QVERIFY(!Feed(e, Hex("21 00 22")));
    QCOMPARE(log.last(), QStringLiteral("Processing... -> CommError: Frame error; FrameError: CRC Error (Calculated: "
                                        "0021; Received: 0022); SendCmd: 1; ReceivedCmd: 0; Response error codes: 0, 0"));
    QCOMPARE(types.last(), LogClass_FERR);
    QCOMPARE(log.at(log.size() - 2), QStringLiteral("Received frame: 21 00 22 "));
    QVERIFY(e.SendCMDGetStatus());
    QVERIFY(Feed(e, Hex("21 00 21 00")));
    QCOMPARE(types.last(), LogClass_Warning);
}

// The QTEST_GUILESS_MAIN macro builds the test's main function without a GUI application.
QTEST_GUILESS_MAIN(TstQlm610Engine)
#include "tst_qlm610_engine.moc"
