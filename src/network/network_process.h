// SPDX-License-Identifier: GPL-3.0-or-later
// TNetworkProcess: one kind of work a network runs over its transport (detection, a command
// or batch for one device, the identification batch over all devices, polling, ...). The
// network holds one active process and hands it the transport's events, the user's cancel
// and the cancel watchdog's expiry. A new kind of work is a new class of this family.
#pragma once

#include "hart/hart_types.h"
#include "network/hart_network.h"
#include "transport/hart_link.h"

#include <QString>
#include <cstdint>

namespace orvex {

class EngineClock;
class IDeviceSlotPolicy;
class THART_Generic;

class TNetworkProcess {
public:
    explicit TNetworkProcess(THARTNetwork &network) : FNetwork(network) {}
    virtual ~TNetworkProcess();
    TNetworkProcess(const TNetworkProcess &) = delete;
    TNetworkProcess &operator=(const TNetworkProcess &) = delete;

    // Called once the network has made the process its active one. False when the process
    // did not start (it may have told its end already).
    virtual bool Start() = 0;
    // True from the start until the end has been settled. A process may stay the active
    // one without running (an auto-repeat counting down to its next run): another process
    // may then take its place.
    virtual bool IsRunning() const = 0;

    // The transport's events while this process is the active one.
    virtual void AnswerReceived(const uint8_t *buffer, int count) = 0;
    virtual void NoAnswer(const QString &text) = 0;
    // The exchange failed otherwise (no port, the port lost while waiting).
    virtual void TransportError(const QString &text, TComFailureKind kind) = 0;
    // The transport did not send the frame.
    virtual void SendError(const QString &text, TComFailureKind kind) = 0;
    virtual void TransportStateChanged(TComState state) { (void)state; }
    // The port failed for good. A process waiting for an answer has heard it already as a
    // transport error; one waiting for nothing ends here.
    virtual void PortLost(const QString &text) = 0;

    // The user asks the process to stop; it ends after the current exchange.
    virtual void Cancel() = 0;
    // The cancel watchdog ran out: the process ends at once (the network has discarded the
    // open exchange).
    virtual void WatchdogExpired() = 0;
    // The network drops a process that is not running: it stops its timers, quietly.
    virtual void Abandon() {}

protected:
    THARTNetwork &Net() const { return FNetwork; }
    THartLink &Engine() const { return *FNetwork.ComEngine(); }
    EngineClock &Clock() const { return FNetwork.Clock(); }
    void AddLog(const char *classStr, const QString &text) const { FNetwork.AddLog(classStr, text); }
    void AddWarning(const char *classStr, const QString &text) const { FNetwork.AddWarning(classStr, text); }
    void LogResponse(THART_Generic *dev, TComError a) const { FNetwork.LogResponse(dev, a); }
    static QString DeviceLabel(const THART_Generic *dev) { return THARTNetwork::DeviceLabel(dev); }
    void StartWatchdog() const { FNetwork.StartWatchdog(); }
    void StopWatchdog() const { FNetwork.StopWatchdog(); }
    bool TransportIsDead() const { return FNetwork.TransportIsDead(); }
    // The policy of the device's slot (plain HART when there is no slot).
    const IDeviceSlotPolicy &PolicyOf(int devIndex) const;
    // Builds a step's request. A builder that refuses leaves the previous request in the
    // device's outgoing buffer, which must never go out again as this step's; false then.
    bool BuildStepRequest(const THART_Generic *dev, TBatchListItem step) const;
    // Sends the device's outgoing frame. A refusal comes back through the transport's
    // deferred error event.
    void SendFrameOf(const THART_Generic &dev) const;
    // Hands the transport back: the process is no longer the active one (the object lives on
    // until the event being handled is over). Safe to call more than once.
    void Finished();
    template <typename Member, typename... Args>
    void CallLinks(Member member, Args... args)
    {
        FNetwork.CallLinks(member, args...);
    }
    // Recording hooks of the network.
    void RecordingStop() const { FNetwork.RecordingStop(); }
    void RecordingSuspendBackground() const { FNetwork.RecordingSuspendBackground(); }
    bool RecordingCountsTraffic() const { return FNetwork.RecordingCountsTraffic(); }

private:
    THARTNetwork &FNetwork;
};

// A text for the windows that starts with "Error: " exactly once.
QString WithErrorPrefix(const QString &text);

// A bad check byte, a wrong length, or a busy device: an answer worth asking for again.
bool IsBusyOrCrcLikeError(const THART_Generic &dev);

} // namespace orvex
