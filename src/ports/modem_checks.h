// SPDX-License-Identifier: GPL-3.0-or-later
// TModemChecks: what the port list learns from the QLM610 modems themselves: whether a
// QLM610 Bluetooth port's command interface answers, which Bluetooth port is a QLM610 USB
// modem's own (its sibling), and the LED blinking that tells modems apart. One step at a
// time, each ended by a safety timer; nothing waits in a loop and no event loop is nested.
// Only ports recognised as QLM610s and used by no network are ever talked to.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QTimer;

namespace orvex {

class TAppPortList;
class TQLM610ModemSteps;

class TModemChecks : public QObject {
public:
    TModemChecks(TAppPortList *list, TQLM610ModemSteps *modem, QObject *parent = nullptr);
    ~TModemChecks() override;

    void SetStatusTimeoutMs(int ms) { FStatusTimeoutMs = ms; }
    void SetPairTimeoutMs(int ms) { FPairTimeoutMs = ms; }

    // Tests the QLM610 Bluetooth ports not tested yet, then pairs the new QLM610 USB modems
    // without a sibling (all of them with forcedPairing). Asked while running, it runs once
    // more afterwards.
    void Run(bool forcedPairing = false);
    bool IsRunning() const { return FRunning; }
    // Clears the test marks, so the next run asks every modem again.
    void ForgetTests();

    // Stops any blinking; with on, blinks a QLM610 USB modem that no network and no other
    // program uses (150 ms per half period).
    void SetDTRBlinking(const QString &port, bool on);

    std::function<void(TModemChecks *sender)> OnDone;

private:
    struct Step {
        bool Pair = false;
        QString Port;         // the modem's port (USB side when pairing)
        int SubTypeID = -1;
        QStringList Candidates; // Bluetooth ports to try, when pairing
    };
    void Plan(bool forced);
    void Next();
    void StartStep();
    void TryCandidate();
    void StatusAnswered(quint64 token, bool answered, quint16 status);
    void PairAnswered(quint64 token, bool found);
    void TimedOut();
    void Finish();

    TAppPortList *FList;
    TQLM610ModemSteps *FModem;
    QTimer *FSafetyTimer;
    int FStatusTimeoutMs = 60000;
    int FPairTimeoutMs = 120000;
    QList<Step> FQueue;
    Step FStep;
    bool FRunning = false;
    bool FInStep = false;
    bool FPairing = false;
    bool FAgain = false;
    bool FAgainForced = false;
    quint64 FToken = 0;
};

} // namespace orvex
