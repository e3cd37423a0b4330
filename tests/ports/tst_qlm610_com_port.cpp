// SPDX-License-Identifier: GPL-3.0-or-later
// The QLM610 port's command exchange on a manual clock against an in-process modem: DTR
// framing and answer timers, retries, command lists (skipped and unanswered items), error
// answers, the Bluetooth search, the move of the HART link to the Bluetooth port and back,
// its failure path, and a foreign Bluetooth port that is refused.
#include "ports/qlm610_com_port.h"
#include "ports/qlm610_port_steps.h"
#include "support/fake_serial_line.h"
#include "support/manual_clock.h"

#include <QtTest>

#include <memory>

using namespace orvex;

namespace {

QByteArray Bin(uint8_t data, uint8_t es)
{
    QByteArray b;
    b.append(char(data));
    b.append(char(es));
    b.append(char(uint8_t(data + es)));
    return b;
}

// A modem with a USB port "usb" and a Bluetooth port "bt"; "foreign" is some other
// Bluetooth device that answers nothing a QLM610 would.
struct Modem {
    ManualClock clock;
    uint8_t cfg = 0x01;
    bool hasBT = true;
    bool onBT = false;
    bool silent = false;
    bool refuseSwitch = false;
    bool findFinds = true;
    QList<FakeSerialLine *> lines;
    QStringList log; // "port: bytes" of every write
    TQLM610ComPort::LineFactory Factory()
    {
        return [this] {
            auto l = std::make_unique<FakeSerialLine>(&clock);
            FakeSerialLine *p = l.get();
            p->OnWritten = [this](FakeSerialLine *line, const QByteArray &b) { Answer(line, b); };
            p->OnDestroyed = [this](FakeSerialLine *line) { lines.removeAll(line); };
            lines << p;
            return l;
        };
    }
    FakeSerialLine *OpenOn(const QString &name)
    {
        for (FakeSerialLine *l : lines) {
            if (l->isOpen() && l->portName() == name)
                return l;
        }
        return nullptr;
    }
    uint8_t St() const { return hasBT ? 0 : 0x20; }
    void Answer(FakeSerialLine *line, const QByteArray &b)
    {
        const QString port = line->portName();
        log << port + QStringLiteral(": ") + QString::fromLatin1(b.toHex(' '));
        if (silent)
            return;
        const int64_t at = clock.Now() + 5;
        if (port == QLatin1String("usb")) {
            if (b.size() == 2 && b[0] == b[1]) {
                const auto code = uint8_t(b[0]);
                if (code == 0x04)
                    line->FeedAt(at, Bin(cfg, St()));
                else if (code == 0x07)
                    line->FeedAt(at, Bin(12, uint8_t(0x80 | St())));
                else if (code == 0x03) {
                    if (refuseSwitch || !(cfg & 0x04)) {
                        line->FeedAt(at, Bin(cfg, 0x01));
                    } else {
                        onBT = true;
                        line->FeedAt(at, Bin(cfg, 0));
                    }
                } else if (code != 0x00) {
                    cfg = code;
                    line->FeedAt(at, Bin(cfg, St()));
                }
            } else if (b == "AT+FB") {
                line->FeedAt(at, "OK");
                if (findFinds && (cfg & 0x04)) {
                    clock.CallAt(at + 50, [this] {
                        if (FakeSerialLine *bt = OpenOn(QStringLiteral("bt")))
                            bt->Feed("HI");
                    });
                }
            } else if (b.startsWith("AT+N=")) {
                line->FeedAt(at, b.size() > 15 ? "ER" : "OK");
            } else if (b.startsWith("AT+P=")) {
                line->FeedAt(at, "OK");
            }
        } else if (port == QLatin1String("bt")) {
            if (!(cfg & 0x04))
                return;
            if (b == "AT+S?")
                line->FeedAt(at, (cfg & 0x10) ? "LP" : (cfg & 0x08) ? "RS" : "OF");
            else if (b == "AT+SU") {
                onBT = false;
                line->FeedAt(at, "OK");
            }
        } else if (port == QLatin1String("foreign")) {
            if (b == "AT+S?")
                line->FeedAt(at, "ERROR\r\n");
        }
    }
};

struct Rig {
    Modem m;
    FakeSerialLine *inner;
    std::unique_ptr<TQLM610ComPort> port;
    QList<TCommandSendError> errors;
    QList<int> successes;
    QList<TCommandEngineState> states;
    QList<bool> listEnds;
    QList<QPair<bool, QString>> modeChanges;
    QStringList logLines;

    Rig()
    {
        auto in = std::make_unique<FakeSerialLine>(&m.clock);
        inner = in.get();
        inner->OnWritten = [this](FakeSerialLine *line, const QByteArray &b) { m.Answer(line, b); };
        m.lines << inner;
        port = std::make_unique<TQLM610ComPort>(std::move(in), &m.clock, m.Factory());
        port->setPortName(QStringLiteral("usb"));
        port->OnCommandEngineError = [this](TCommandSendError e) { errors << e; };
        port->OnCommandSuccessfull = [this](int c) { successes << c; };
        port->OnCommandEngineStateChanged = [this](TCommandEngineState s) { states << s; };
        port->OnCommandListProcessEnd = [this](bool ok) { listEnds << ok; };
        port->OnSerialCommModeChange = [this](bool ok, const QString &p) { modeChanges << qMakePair(ok, p); };
        port->OnLogMsg = [this](const QString &c, const QString &msg, TLogClassType) { logLines << c + ' ' + msg; };
    }
    void Run() { m.clock.RunUntilIdle(60000); }
    // Reads version and status, as every user of the modem does first.
    void ReadFirst()
    {
        QVERIFY(port->open());
        QCOMPARE(port->SendReadFwVerAndStatusCmdToModem(), csErr_NoErrorCmdSuccessfull);
        Run();
        QCOMPARE(listEnds.value(0), true);
        listEnds.clear();
        successes.clear();
        m.log.clear();
    }
};

} // namespace

class TstQlm610ComPort : public QObject {
    Q_OBJECT
private slots:
    void statusExchange();
    void noAnswerRetriesThenFails();
    void answerTimersPerCommand();
    void retryCountSetterBounded();
    void busyIsRefused();
    void errorAnswerReported();
    void checksumErrorReported();
    void unchangedConfigurationIsNotSent();
    void changedConfigurationIsSent();
    void unansweredListItemFailsTheList();
    void versionAndBluetoothPresence();
    void hartTrafficWaitsDuringCommands();
    void bluetoothSearchFindsAndRestoresModule();
    void switchToBluetoothAndBack();
    void anotherPortChosenAfterSwitchIsWhereTheLinkGoes();
    void foreignBluetoothPortRefused();
    void refusedSwitchGoesBackToUsb();
    void dtrBlinking();
    void portListSteps();
};

void TstQlm610ComPort::statusExchange()
{
    Rig r;
    r.m.cfg = 0x21;
    QVERIFY(r.port->open());
    QCOMPARE(r.port->SendReadStatusCmdToModem(), csErr_NoErrorCmdSuccessfull);
    r.Run();
    QCOMPARE(r.inner->Writes().size(), 1);
    QCOMPARE(r.inner->Writes()[0].at, int64_t(15)); // after the DTR settling wait
    QCOMPARE(r.inner->Writes()[0].bytes, QByteArray::fromHex("0404"));
    QCOMPARE(r.successes, QList<int>{1});
    QCOMPARE(r.port->LastCommandSendError(), csErr_NoErrorCmdSuccessfull);
    QCOMPARE(r.states, (QList<TCommandEngineState>{cmest_Tx, cmest_Wait, cmest_Rx, cmest_Ready, cmest_Idle}));
    QCOMPARE(r.port->CommandEngine().ConfigSettings().ServiceInterfaceBaudSettings(), qlmServIntfBaudRate57600);
    // The command ran at the modem's command line settings; HART settings are back.
    QCOMPARE(r.inner->baudRate(), 1200);
    QCOMPARE(r.inner->parity(), SerialParity::Odd);
}

void TstQlm610ComPort::noAnswerRetriesThenFails()
{
    Rig r;
    r.m.silent = true;
    QVERIFY(r.port->open());
    r.port->SendReadStatusCmdToModem();
    r.Run();
    QList<int64_t> times;
    for (const auto &w : r.inner->Writes())
        times << w.at;
    // 15 ms DTR, write, 15 ms DTR, 220 ms answer time: 250 ms apart.
    QCOMPARE(times, (QList<int64_t>{15, 265, 515, 765}));
    QCOMPARE(r.errors, QList<TCommandSendError>{csErr_NoAnswerTimeOut});
    QVERIFY(r.logLines.contains(QStringLiteral("Err No answer!")));
    QCOMPARE(r.port->CommandEngineState(), cmest_Idle);
}

void TstQlm610ComPort::answerTimersPerCommand()
{
    struct Case {
        const char *name;
        std::function<void(TQLM610ComPort &)> send;
        int ms;
    };
    const QList<Case> cases{
        {"status", [](TQLM610ComPort &p) { p.SendReadStatusCmdToModem(); }, 220},
        {"name", [](TQLM610ComPort &p) { p.SendBTModulSetAdditionalNameCmdToModem(QStringLiteral("A")); }, 2500},
        {"pin", [](TQLM610ComPort &p) { p.SendBTModuleSetPSWCmdToModem(QStringLiteral("1234")); }, 2500},
        {"find", [](TQLM610ComPort &p) { p.SendCmd(11, -1); }, 1000},
    };
    for (const Case &c : cases) {
        Rig r;
        r.ReadFirst();
        r.m.silent = true;
        r.m.clock.ClearArmings();
        c.send(*r.port);
        r.Run();
        const QList<int> iv = r.m.clock.IntervalsOf(QStringLiteral("qlm610.command"));
        QVERIFY2(!iv.isEmpty() && iv.first() == c.ms, c.name);
        QCOMPARE(iv.size(), 4);
    }
}

void TstQlm610ComPort::retryCountSetterBounded()
{
    Rig r;
    r.port->SetCommandMaxRetryCount(11);
    QCOMPARE(r.port->CommandMaxRetryCount(), 3);
    r.port->SetCommandMaxRetryCount(0);
    r.m.silent = true;
    QVERIFY(r.port->open());
    r.port->SendReadStatusCmdToModem();
    r.Run();
    QCOMPARE(r.inner->Writes().size(), 1);
}

void TstQlm610ComPort::busyIsRefused()
{
    Rig r;
    QVERIFY(r.port->open());
    QCOMPARE(r.port->SendReadStatusCmdToModem(), csErr_NoErrorCmdSuccessfull);
    QCOMPARE(r.port->SendReadFwVersionCmdToModem(), csErr_DeviceBusy);
    QCOMPARE(r.port->SendReadFwVerAndStatusCmdToModem(), csErr_DeviceBusy);
    r.Run();
    QCOMPARE(r.inner->Writes().size(), 1);
    // Closed and not opened automatically: nothing is sent.
    r.port->close();
    QCOMPARE(r.port->SendReadStatusCmdToModem(), csErr_DevicePortNotOpen);
    r.port->SetCommandSendSettings(CmdSendSet_OpenPortAutoIfNotOpen);
    r.inner->SetOpenFails(true);
    QCOMPARE(r.port->SendReadStatusCmdToModem(), csErr_ImTryOpenPortButErrorAtOpen);
    QCOMPARE(r.port->CommandEngineState(), cmest_Idle);
}

void TstQlm610ComPort::errorAnswerReported()
{
    Rig r;
    r.ReadFirst();
    QCOMPARE(r.port->SendBTModulSetAdditionalNameCmdToModem(QStringLiteral("TOOLONGNAME")), csErr_NoDataFrameToSend);
    // The simulated modem refuses names above 10 characters with "ER"; send one it refuses
    // by building the frame past the engine's own check.
    r.errors.clear();
    QCOMPARE(r.port->SendBTModulSetAdditionalNameCmdToModem(QStringLiteral("ABCDEFGHIJ")), csErr_NoErrorCmdSuccessfull);
    r.Run();
    QCOMPARE(r.errors, QList<TCommandSendError>{});
    QCOMPARE(r.successes, QList<int>{9});
    r.m.hasBT = true;
    r.m.cfg = 0x05;
    // "ER" is the modem's error: bit 15 of the error word.
    r.inner->OnWritten = [&](FakeSerialLine *line, const QByteArray &) { line->FeedAt(r.m.clock.Now() + 5, "ER"); };
    r.port->SendBTModuleSetPSWCmdToModem(QStringLiteral("0001"));
    r.Run();
    QCOMPARE(r.errors, QList<TCommandSendError>{csErr_DevAnsweredErrorSeeErrorCode});
    QVERIFY(r.port->ErrorAndStatus() & 0x8000);
    // The PIN went out but is in no log line.
    QVERIFY(!r.logLines.join(QLatin1Char('\n')).contains(QLatin1String("30 30 30 31")));
}

void TstQlm610ComPort::checksumErrorReported()
{
    Rig r;
    QVERIFY(r.port->open());
    r.inner->OnWritten = [&](FakeSerialLine *line, const QByteArray &) {
        line->FeedAt(r.m.clock.Now() + 5, QByteArray::fromHex("210022"));
    };
    r.port->SendReadStatusCmdToModem();
    r.Run();
    QCOMPARE(r.errors, QList<TCommandSendError>{csErr_CommandChecksumError});
}

void TstQlm610ComPort::unchangedConfigurationIsNotSent()
{
    Rig r;
    r.m.cfg = 0x11;
    r.ReadFirst();
    r.port->SendLPAndRSOnCmdToModem(); // what the modem has already
    r.Run();
    QVERIFY(r.m.log.isEmpty());
    // The list whose control item skipped its only command ends as a success.
    QCOMPARE(r.listEnds, QList<bool>{true});
}

void TstQlm610ComPort::changedConfigurationIsSent()
{
    Rig r;
    r.ReadFirst();
    r.port->SendLPAndRSOnCmdToModem();
    r.Run();
    QCOMPARE(r.m.log, QStringList{QStringLiteral("usb: 11 11")});
    QCOMPARE(r.port->CommandEngine().ConfigSettings().LPRSSettings(), qlmLPRSMode_LoopPowerOnRSOn);
    QCOMPARE(r.listEnds, QList<bool>{true});
    QCOMPARE(r.successes, QList<int>{255});
    // Loop power off from "loop power on" leaves RS on.
    r.port->SendLPOffCmdToModem();
    r.Run();
    QCOMPARE(r.m.log.last(), QStringLiteral("usb: 09 09"));
    // "Send immediately": a change of the desired configuration goes out by itself.
    r.port->SetCommandSendSettings(CmdSendSet_SendImmediately);
    r.port->AdditionalConfigSettings().SetBluetoothModuleMode(qlmBTMode_On);
    r.Run();
    QCOMPARE(r.m.log.last(), QStringLiteral("usb: 0d 0d"));
}

void TstQlm610ComPort::unansweredListItemFailsTheList()
{
    Rig r;
    QVERIFY(r.port->open());
    // The modem answers the status request but never the version request.
    r.inner->OnWritten = [&](FakeSerialLine *line, const QByteArray &b) {
        r.m.log << QString::fromLatin1(b.toHex(' '));
        if (b == QByteArray::fromHex("0404"))
            line->FeedAt(r.m.clock.Now() + 5, Bin(0x01, 0));
    };
    r.port->SendReadFwVerAndStatusCmdToModem();
    r.Run();
    // The unanswered version request does not stop the list: the status request follows ...
    QCOMPARE(r.m.log, (QStringList{"07 07", "07 07", "07 07", "07 07", "04 04"}));
    // ... but the list does not count as a success.
    QCOMPARE(r.listEnds, QList<bool>{false});
}

void TstQlm610ComPort::versionAndBluetoothPresence()
{
    Rig r;
    r.port->SetDevSubTypeID(1);
    QCOMPARE(r.port->FWVersion(), QStringLiteral("??"));
    QVERIFY(!r.port->IsBluetoothModulPresent());
    r.ReadFirst();
    QCOMPARE(r.port->FWVersion(), QStringLiteral("1.2"));
    QVERIFY(r.port->IsBluetoothModulPresent());
    QVERIFY(!r.port->IsShouldBeBluetoothModule());
    QVERIFY(r.port->BluetoothModuleName().isEmpty());
    r.port->SetDevSubTypeID(2);
    QCOMPARE(r.port->BluetoothModuleName(), QStringLiteral("QLM610-BT"));

    Rig n;
    n.m.hasBT = false;
    n.ReadFirst();
    QVERIFY(!n.port->IsBluetoothModulPresent());
    QCOMPARE(n.port->SendBTModulSetAdditionalNameCmdToModem(QStringLiteral("X")), csErr_NotCompatibleDevice);
    QCOMPARE(n.port->SendSwitchToBTSerialCommModeWithBTPortPTest(QStringLiteral("bt")), csErr_NotCompatibleDevice);
    // Reset does not exist on the Bluetooth link.
    n.port->SetDevSubTypeID(2000);
    QCOMPARE(n.port->SendResetCmdToModem(), csErr_ThisCmdNotImplementedThisCommMode);
}

void TstQlm610ComPort::hartTrafficWaitsDuringCommands()
{
    Rig r;
    int hartNotices = 0;
    r.port->OnRxChar = [&](SerialLine *, int) { ++hartNotices; };
    QVERIFY(r.port->open());
    r.port->SendReadStatusCmdToModem();
    const uint8_t frame[] = {0xFF, 0xFF, 0x02};
    QCOMPARE(r.port->write(frame, 3), 0);
    r.Run();
    QCOMPARE(hartNotices, 0); // the modem's answer is no HART traffic
    QCOMPARE(r.port->write(frame, 3), 3);
    r.inner->Feed(QByteArray::fromHex("0680"));
    QCOMPARE(hartNotices, 1);
}

void TstQlm610ComPort::bluetoothSearchFindsAndRestoresModule()
{
    Rig r;
    bool found = false;
    QString where;
    r.port->OnFindBTModemEnd = [&](bool f, const QString &p) {
        found = f;
        where = p;
    };
    QVERIFY(r.port->open());
    QVERIFY(r.port->SendFindBTModulCmdToModem(QStringLiteral("bt")));
    r.Run();
    QVERIFY(found);
    QCOMPARE(where, QStringLiteral("bt"));
    QVERIFY(r.port->GetModeBTFindSuccessfull());
    // Module switched on for the search and off again afterwards.
    QVERIFY(r.m.log.contains(QStringLiteral("usb: 05 05")));
    QCOMPARE(r.m.log.last(), QStringLiteral("usb: 01 01"));
    QCOMPARE(r.m.cfg & 0x04, 0);
    QCOMPARE(r.listEnds, QList<bool>{true});

    // A modem that never says "HI": not found, the module still goes off again.
    Rig n;
    n.m.findFinds = false;
    bool called = false;
    n.port->OnFindBTModemEnd = [&](bool f, const QString &) {
        called = true;
        found = f;
    };
    QVERIFY(n.port->open());
    QVERIFY(n.port->SendFindBTModulCmdToModem(QStringLiteral("bt")));
    n.Run();
    QVERIFY(called);
    QVERIFY(!found);
    QCOMPARE(n.m.cfg & 0x04, 0);
    QCOMPARE(n.m.log.count(QStringLiteral("usb: 41 54 2b 46 42")), 3); // the find step retried twice
}

void TstQlm610ComPort::switchToBluetoothAndBack()
{
    Rig r;
    r.port->SetDevSubTypeID(2);
    r.ReadFirst();
    QCOMPARE(r.port->SendSwitchToBTSerialCommModeWithBTPortPTest(QStringLiteral("bt")), csErr_NoErrorCmdSuccessfull);
    r.Run();
    QCOMPARE(r.modeChanges, (QList<QPair<bool, QString>>{qMakePair(true, QStringLiteral("bt"))}));
    QVERIFY(r.m.onBT);
    QCOMPARE(r.port->GetCommunicationMode(), qlmCommMode_BTSerialPort);
    QCOMPARE(r.port->LinkPortName(), QStringLiteral("bt"));
    QCOMPARE(r.inner->portName(), QStringLiteral("bt"));
    QVERIFY(r.port->isOpen());
    QVERIFY(r.m.log.contains(QStringLiteral("bt: 41 54 2b 53 3f"))); // proved first
    // HART traffic now goes to the Bluetooth port, also after closing and opening again.
    r.port->close();
    QVERIFY(r.port->open());
    QCOMPARE(r.inner->portName(), QStringLiteral("bt"));
    const uint8_t frame[] = {0xFF, 0xFF, 0x02};
    r.m.log.clear();
    QCOMPARE(r.port->write(frame, 3), 3);
    QCOMPARE(r.m.log, QStringList{QStringLiteral("bt: ff ff 02")});
    QCOMPARE(r.port->portName(), QStringLiteral("usb"));

    // Commands on the Bluetooth link are text.
    r.m.log.clear();
    r.port->SendReadStatusCmdToModem();
    r.Run();
    QCOMPARE(r.m.log, QStringList{QStringLiteral("bt: 41 54 2b 53 3f")});

    r.modeChanges.clear();
    QCOMPARE(r.port->SendSwitchToUsbSerialCommMode(), csErr_NoErrorCmdSuccessfull);
    r.Run();
    QCOMPARE(r.modeChanges, (QList<QPair<bool, QString>>{qMakePair(true, QStringLiteral("usb"))}));
    QVERIFY(!r.m.onBT);
    QCOMPARE(r.inner->portName(), QStringLiteral("usb"));
    QVERIFY(r.port->isOpen());
    QCOMPARE(r.port->LinkPortName(), QStringLiteral("usb"));
}

void TstQlm610ComPort::anotherPortChosenAfterSwitchIsWhereTheLinkGoes()
{
    // After a switch to Bluetooth the owner picks another port (Node Settings): the next
    // open goes to that port, not back to the earlier Bluetooth link.
    Rig r;
    r.port->SetDevSubTypeID(2);
    r.ReadFirst();
    QCOMPARE(r.port->SendSwitchToBTSerialCommModeWithBTPortPTest(QStringLiteral("bt")), csErr_NoErrorCmdSuccessfull);
    r.Run();
    QCOMPARE(r.port->LinkPortName(), QStringLiteral("bt"));
    r.port->close();
    r.port->setPortName(QStringLiteral("usb"));
    QCOMPARE(r.port->LinkPortName(), QStringLiteral("bt")); // the same port named again: the link stays
    r.port->setPortName(QStringLiteral("other"));
    QCOMPARE(r.port->LinkPortName(), QStringLiteral("other"));
    r.port->open();
    QCOMPARE(r.inner->portName(), QStringLiteral("other"));
}

void TstQlm610ComPort::foreignBluetoothPortRefused()
{
    Rig r;
    r.port->SetDevSubTypeID(2);
    r.ReadFirst();
    r.port->SendSwitchToBTSerialCommModeWithBTPortPTest(QStringLiteral("foreign"));
    r.Run();
    QCOMPARE(r.modeChanges, (QList<QPair<bool, QString>>{qMakePair(false, QStringLiteral("foreign"))}));
    QVERIFY(r.errors.contains(csErr_NotCompatibleDevice));
    // The foreign device got the status question and nothing else; the modem was not switched.
    QStringList foreign = r.m.log.filter(QStringLiteral("foreign:"));
    QCOMPARE(foreign, QStringList{QStringLiteral("foreign: 41 54 2b 53 3f")});
    QVERIFY(!r.m.onBT);
    QCOMPARE(r.port->GetCommunicationMode(), qlmCommMode_USBSerialPort);
    QCOMPARE(r.inner->portName(), QStringLiteral("usb"));
    QVERIFY(r.port->isOpen());
    QCOMPARE(r.listEnds, QList<bool>{false});
}

void TstQlm610ComPort::refusedSwitchGoesBackToUsb()
{
    Rig r;
    r.port->SetDevSubTypeID(2);
    r.ReadFirst();
    r.m.refuseSwitch = true;
    r.port->SendSwitchToBTSerialCommModeWithBTPortPTest(QStringLiteral("bt"));
    r.Run();
    QCOMPARE(r.modeChanges, (QList<QPair<bool, QString>>{qMakePair(false, QStringLiteral("bt"))}));
    QVERIFY(r.errors.contains(csErr_DevAnsweredErrorSeeErrorCode));
    QCOMPARE(r.port->GetCommunicationMode(), qlmCommMode_USBSerialPort);
    QCOMPARE(r.inner->portName(), QStringLiteral("usb"));
    QVERIFY(r.port->isOpen());
    QCOMPARE(r.port->CommandEngineState(), cmest_Idle);
    // The port is usable again.
    r.successes.clear();
    r.port->SendReadStatusCmdToModem();
    r.Run();
    QCOMPARE(r.successes, QList<int>{1});
}

void TstQlm610ComPort::dtrBlinking()
{
    Rig r;
    r.port->SetCommandSendSettings(CmdSendSet_OpenPortAutoIfNotOpen);
    QList<bool> dtr;
    r.port->FlashingDTR(QStringLiteral("usb"), 2, 150);
    QVERIFY(r.port->FlashingDTREnabled());
    QVERIFY(r.port->isOpen());
    for (int i = 0; i < 5; ++i) {
        r.m.clock.Advance(150);
        dtr << r.inner->Dtr();
    }
    QCOMPARE(dtr, (QList<bool>{true, false, true, false, false}));
    QVERIFY(!r.port->FlashingDTREnabled());
    QVERIFY(!r.port->isOpen()); // the blinking opened it, so it closes it
    // Endless blinking stops for a command.
    r.port->FlashingDTROn(150);
    QVERIFY(r.port->FlashingDTREnabled());
    r.port->SendReadStatusCmdToModem();
    QVERIFY(!r.port->FlashingDTREnabled());
    r.Run();
}

// The port list's questions, answered through ports of the steps' own.
void TstQlm610ComPort::portListSteps()
{
    Modem m;
    m.cfg = 0x05; // module on
    TQLM610PortSteps steps(&m.clock, m.Factory());
    bool answered = false;
    int word = -1;
    QVERIFY(steps.SendReadStatusCmdToModem(QStringLiteral("bt"), 2000, [&](bool a, std::uint16_t w) {
        answered = a;
        word = w;
    }));
    m.clock.RunUntilIdle(60000);
    QVERIFY(answered);
    QCOMPARE(word, 0);
    QCOMPARE(m.log, QStringList{QStringLiteral("bt: 41 54 2b 53 3f")});

    // A port where nothing answers.
    answered = true;
    QVERIFY(steps.SendReadStatusCmdToModem(QStringLiteral("foreign2"), 2000, [&](bool a, std::uint16_t) { answered = a; }));
    m.clock.RunUntilIdle(60000);
    QVERIFY(!answered);

    int found = -1;
    QVERIFY(steps.SendFindBTModulCmdToModem(QStringLiteral("usb"), 2, QStringLiteral("bt"), [&](bool f) { found = f; }));
    m.clock.RunUntilIdle(60000);
    QCOMPARE(found, 1);

    // A cancelled step never answers.
    found = -1;
    QVERIFY(steps.SendFindBTModulCmdToModem(QStringLiteral("usb"), 2, QStringLiteral("bt"), [&](bool f) { found = f; }));
    steps.Cancel();
    m.clock.RunUntilIdle(60000);
    QCOMPARE(found, -1);
}

QTEST_GUILESS_MAIN(TstQlm610ComPort)
#include "tst_qlm610_com_port.moc"
