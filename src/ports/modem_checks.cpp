// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/modem_checks.h"

#include "ports/port_list.h"
#include "ports/qlm610_steps.h"

#include <QTimer>

namespace orvex {

namespace {

// These are the TypeID values of the known-modem rows: 100 for the USB rows and 101 for the
// Bluetooth row.
constexpr int QLM610UsbType = 100;
constexpr int QLM610BluetoothType = 101;
// The half period is passed straight to FlashingDTROn.
constexpr int BlinkHalfPeriodMs = 150;

// Both the modem flag and the TypeID must agree before a port counts as one of these modems.
bool isQlmUsb(const TAppPortItem &i) { return i.UsbQorModem && i.TypeID == QLM610UsbType; }
bool isQlmBluetooth(const TAppPortItem &i) { return i.BTQorModem && i.TypeID == QLM610BluetoothType; }
// A port that may be talked to: there, and held by no network and no other program.
bool mayTalk(const TAppPortItem *i) { return i && i->Present && !i->Used && !i->OutUsed; }

} // namespace

// The single-shot safety timer calls TimedOut when a step gets no answer in time.
TModemChecks::TModemChecks(TAppPortList *list, TQLM610ModemSteps *modem, QObject *parent)
    : QObject(parent), FList(list), FModem(modem), FSafetyTimer(new QTimer(this))
{
    FSafetyTimer->setSingleShot(true);
    connect(FSafetyTimer, &QTimer::timeout, this, [this] { TimedOut(); });
}

TModemChecks::~TModemChecks()
{
    // A step still waiting on the modem is cancelled before this object goes away.
    if (FInStep)
        FModem->Cancel();
}

void TModemChecks::Run(bool forcedPairing)
{
    // A Run during a run only records that one more run is wanted. Several requests collapse into
    // one, and the forced flags are OR'd so a forced request is not lost.
    if (FRunning) {
        FAgain = true;
        FAgainForced |= forcedPairing;
        return;
    }
    FRunning = true;
    Plan(forcedPairing);
    Next();
}

void TModemChecks::ForgetTests()
{
    // Clearing the mark makes the next Plan queue the status test again.
    for (const TAppPortItem &i : FList->Items())
        if (i.TestRefreshCompleted)
            FList->UpdateItem(i.ComportNev, [](TAppPortItem &x) { x.TestRefreshCompleted = false; });
}

void TModemChecks::Plan(bool forced)
{
    // Status tests (Pair false) for the Bluetooth ports are queued first, then the pairing
    // searches (Pair true) for the USB modems.
    FQueue.clear();
    const QList<TAppPortItem> items = FList->Items();
    // The Bluetooth ports' command interface.
    for (const TAppPortItem &i : items) {
        if (!i.Present || !i.BTQorModem)
            continue;
        // A port without more settings, or one held by another program, cannot offer the command
        // interface, so its settings flag is cleared.
        if (!i.HasMoreModemSettings || i.OutUsed) {
            if (i.EnabledMoreModemSettings)
                FList->UpdateItem(i.ComportNev, [](TAppPortItem &x) { x.EnabledMoreModemSettings = false; });
            continue;
        }
        // A port is tested once until ForgetTests. A port in use is skipped but keeps its flag.
        if (!i.Used && !i.TestRefreshCompleted)
            FQueue.append({false, i.ComportNev, i.SubTypeID, {}});
    }
    // USB modems and their Bluetooth side.
    QStringList candidates;
    for (const TAppPortItem &i : items)
        if (isQlmBluetooth(i) && mayTalk(&i))
            candidates << i.ComportNev;
    if (candidates.isEmpty())
        return;
    for (const TAppPortItem &usb : items) {
        // A USB modem is searched only when it is free, has no sibling yet, and is either new
        // since the last look or the run is forced.
        if (!isQlmUsb(usb) || !mayTalk(&usb) || !usb.SiblingComportNev.isEmpty() || !(usb.ItemIsNew || forced))
            continue;
        // A Bluetooth port that already names this modem as its other side.
        QString known;
        // If several Bluetooth ports name this modem, the last one in the list wins.
        for (const TAppPortItem &bt : items)
            if (isQlmBluetooth(bt) && !bt.OutUsed && bt.SiblingComportNev == usb.ComportNev)
                known = bt.ComportNev;
        // A link already known on the Bluetooth side is copied to the USB side without talking to
        // the modem.
        if (!known.isEmpty()) {
            FList->UpdateItem(usb.ComportNev, [&](TAppPortItem &x) { x.SiblingComportNev = known; });
            continue;
        }
        // Tried once per look (or when forced), not on every run.
        FList->UpdateItem(usb.ComportNev, [](TAppPortItem &x) { x.ItemIsNew = false; });
        // Each step gets the whole candidate list. TryCandidate drops the candidates that become
        // taken in the meantime.
        FQueue.append({true, usb.ComportNev, usb.SubTypeID, candidates});
    }
}

void TModemChecks::Next()
{
    FInStep = false;
    if (FQueue.isEmpty()) {
        Finish();
        return;
    }
    FStep = FQueue.takeFirst();
    StartStep();
}

void TModemChecks::StartStep()
{
    // The item is looked up afresh for each step, because the list may have changed since Plan
    // ran.
    const TAppPortItem *item = FList->FoundItemByComportNev(FStep.Port);
    // The list may have changed since the plan: talk only to a QLM610 that is still free.
    if (!mayTalk(item) || (FStep.Pair ? !isQlmUsb(*item) : !item->BTQorModem)) {
        Next();
        return;
    }
    if (FStep.Pair) {
        // The search-start state is sent once per run. Finish sends the matching end state.
        if (!FPairing) {
            FPairing = true;
            FList->SetProgressState(prst_SearchUSBAndBTPair);
        }
        TryCandidate();
        return;
    }
    FList->SetProgressState(prst_TestUSBModemIsQuormatModem);
    // Each step gets a new token. The answer handlers ignore any other token, so a reply arriving
    // after its step timed out is never taken for the current step.
    const quint64 token = ++FToken;
    FInStep = true;
    FSafetyTimer->start(FStatusTimeoutMs);
    const bool started = FModem->SendReadStatusCmdToModem(
        FStep.Port, FStep.SubTypeID, [this, token](bool answered, std::uint16_t status) {
            // The answer is queued onto this object's event loop rather than handled inside the
            // callback, so StatusAnswered never runs within the modem's call stack.
            QMetaObject::invokeMethod(
                this, [this, token, answered, status] { StatusAnswered(token, answered, status); },
                Qt::QueuedConnection);
        });
    // A send that did not start is handled as an unanswered status, queued the same way so the
    // flow does not change.
    if (!started)
        QMetaObject::invokeMethod(this, [this, token] { StatusAnswered(token, false, 0); }, Qt::QueuedConnection);
}

void TModemChecks::TryCandidate()
{
    while (!FStep.Candidates.isEmpty()) {
        const QString bt = FStep.Candidates.first();
        const TAppPortItem *btItem = FList->FoundItemByComportNev(bt);
        // Example: USB modems A and B both list BT1. Once A pairs with BT1, BT1 has a sibling, so
        // B drops it here.
        if (!mayTalk(btItem) || !btItem->SiblingComportNev.isEmpty()) {
            FStep.Candidates.removeFirst();
            continue;
        }
        FList->SetProgressState(prst_TestUSBAndBTPairIsOk);
        const quint64 token = ++FToken;
        FInStep = true;
        FSafetyTimer->start(FPairTimeoutMs);
        const bool started =
            FModem->SendFindBTModulCmdToModem(FStep.Port, FStep.SubTypeID, bt, [this, token](bool found) {
                QMetaObject::invokeMethod(this, [this, token, found] { PairAnswered(token, found); },
                                          Qt::QueuedConnection);
            });
        if (!started)
            QMetaObject::invokeMethod(this, [this, token] { PairAnswered(token, false); }, Qt::QueuedConnection);
        // Only one candidate is tried at a time; PairAnswered moves on to the next.
        return;
    }
    Next();
}

void TModemChecks::StatusAnswered(quint64 token, bool answered, quint16 status)
{
    if (!FInStep || token != FToken)
        return; // a late answer of a step that timed out
    FSafetyTimer->stop();
    FInStep = false;
    // Only an answered status of 0 counts as the modem found. Any other result, a timeout
    // included, disables the extra settings but still marks the test done.
    const bool ok = answered && status == 0;
    FList->UpdateItem(FStep.Port, [ok](TAppPortItem &x) {
        x.EnabledMoreModemSettings = ok;
        x.TestRefreshCompleted = true;
    });
    FList->SetProgressState(ok ? prst_QuormatModemFound : prst_QuormatModemNotFound);
    Next();
}

void TModemChecks::PairAnswered(quint64 token, bool found)
{
    if (!FInStep || token != FToken)
        return;
    FSafetyTimer->stop();
    FInStep = false;
    // The candidate just tried is removed whatever the answer was.
    const QString bt = FStep.Candidates.isEmpty() ? QString() : FStep.Candidates.takeFirst();
    if (found && !bt.isEmpty()) {
        const QString usb = FStep.Port;
        // The link is written on both ports, so each one names the other.
        FList->UpdateItem(usb, [&](TAppPortItem &x) { x.SiblingComportNev = bt; });
        FList->UpdateItem(bt, [&](TAppPortItem &x) { x.SiblingComportNev = usb; });
        FList->SetProgressState(prst_USBAndBTPairOkFound);
        Next();
        return;
    }
    FList->SetProgressState(prst_USBAndBTPairNotOkNotFound);
    // When no candidates are left, TryCandidate moves on with Next.
    TryCandidate();
}

void TModemChecks::TimedOut()
{
    if (!FInStep)
        return;
    // The current token is captured so the answer handler accepts this call. The modem is
    // cancelled first.
    const quint64 token = FToken;
    FModem->Cancel();
    if (FStep.Pair)
        PairAnswered(token, false);
    else
        StatusAnswered(token, false, 0);
}

void TModemChecks::Finish()
{
    if (FPairing) {
        FPairing = false;
        FList->SetProgressState(prst_SearchEndUSBAndBTPair);
    }
    // FRunning is cleared before OnDone, so OnDone may call Run and start a new run at once. The
    // pending rerun is then skipped here, but FAgain stays set and is picked up when that run
    // finishes.
    FRunning = false;
    if (OnDone)
        OnDone(this);
    if (FAgain && !FRunning) {
        const bool forced = FAgainForced;
        FAgain = false;
        FAgainForced = false;
        Run(forced);
    }
}

void TModemChecks::SetDTRBlinking(const QString &port, bool on)
{
    // Blinking is always stopped first, so at most one port blinks and switching off needs no port
    // check.
    FModem->FlashingDTROff();
    const TAppPortItem *item = FList->FoundItemByComportNev(port);
    // A port that the running step is talking to is never made to blink.
    if (on && mayTalk(item) && isQlmUsb(*item) && !(FInStep && FStep.Port == port))
        FModem->FlashingDTROn(port, BlinkHalfPeriodMs);
}

} // namespace orvex
