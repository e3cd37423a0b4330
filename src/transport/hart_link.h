// SPDX-License-Identifier: GPL-3.0-or-later
// THartLink: what the network's processes need of the road to the devices, whatever
// carries it. One exchange at a time: a request goes out, the answer (or why there is
// none, as a failure kind) comes back through the owner's events. The gap-timed serial
// engine (TComEngine) is one link; a HART-IP session (THartIpLink) is another.
#pragma once

#include "base/event_links.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace orvex {

class ComLogModel;

enum TComState { cst_IDLE, cst_TX, cst_WAIT, cst_RX, cst_READY, cst_TIMEDOUT, cst_FAILED };

QString ComStateTextOf(TComState state);

// Why an exchange failed or a frame was not sent. The error events carry it beside their
// text: owners decide on the kind, the text is for people and the log.
enum TComFailureKind : int {
    cfk_NoAnswer,     // no answer after all retries (OnError)
    cfk_NoPort,       // the port is not open (OnError)
    cfk_PortLost,     // the port failed for good: the open exchange ends, nothing more is sent
    cfk_TxActive,     // a frame is being written (OnErrorByDataSend)
    cfk_EmptyFrame,   // nothing to send (OnErrorByDataSend)
    cfk_FrameTooLong, // more than the transmit buffer holds (OnErrorByDataSend)
    cfk_WriteFailed,  // the port wrote nothing (OnErrorByDataSend)
    cfk_Refused,      // the gateway refused the request (a HART-IP error or NAK): no retries (OnError)
};

constexpr int ComRxBufferSize = 1024;
constexpr int ComTxBufferSize = 1025;
using TComRxBuffer = std::array<uint8_t, ComRxBufferSize>;

class THartLink;

// Event types (Sender first).
using TComReceivedEvent = std::function<void(THartLink *sender, TComRxBuffer &Buffer, uint16_t &Count)>;
using TCEErrorEvent = std::function<void(THartLink *sender, const QString &Messagestr, TComFailureKind Kind)>;
using TCEMessageEvent = std::function<void(THartLink *sender, const QString &Messagestr)>;
using TComStateChangedEvent = std::function<void(THartLink *sender, TComState ComState)>;
using TComEngineTerminatedErrorEvent =
    std::function<void(THartLink *sender, const QString &ErrorStr, int32_t ErrorCode)>;
using TComEngineConnectedEvent = std::function<void(THartLink *sender, bool ConnectedSuccesfull)>;
using TComNotifyEvent = std::function<void(THartLink *sender)>;

// Observer record of a listener that follows a link it does not own (a window showing the
// line state). Each member is called, when set, before the owner's event of the same name.
struct TComEngineEventLinks {
    TComStateChangedEvent FOnComStateChanged;
    TCEErrorEvent FOnError; // both OnError and OnErrorByDataSend; the kind tells them apart
    TCEMessageEvent FOnMessage;
    TComEngineConnectedEvent FOnConnectingEnd;
    TComNotifyEvent FOnDisconnected;
    TComEngineTerminatedErrorEvent FOnComEngineTerminatedError;
};

// The network's timing settings, given to the link; each link takes what fits its medium.
struct THartLinkTiming {
    uint32_t waitTimeout = 1000;    // how long an answer may take
    uint32_t gapTime = 500;         // silence that ends an answer on a loop
    bool frameEndDetection = true;  // an answer may end with its frame
    bool noOtherMaster = false;     // no handheld shares the loop
};

class THartLink {
public:
    // Text of the fatal port fault, also given to OnError when it ends an open exchange.
    static const QString TerminatedErrorText;

    virtual ~THartLink();

    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Connected() const = 0;
    // The port's name: a serial device or a hart-ip:// address.
    virtual QString Port() const = 0;
    virtual void SetPort(const QString &name) = 0;
    // The link carries whole frames over a network (HART-IP) instead of bytes on a loop.
    virtual bool CarriesFrames() const = 0;
    virtual void ApplyTiming(const THartLinkTiming &timing) = 0;

    // Starts an exchange. Errors found here reach OnError / OnErrorByDataSend through a
    // deferred call, never from inside Send, so an owner that answers an error by sending
    // again cannot recurse.
    virtual bool Send(const uint8_t *buffer, uint16_t count) = 0;
    virtual bool ReSendLastFrame() = 0;
    virtual uint32_t GetReSendLastFrameNum() const = 0;
    virtual uint32_t ClearReSendLastFrameNum() = 0;
    // Gives up the exchange on the line; a late answer to it is not handed over.
    virtual void LastFrameDiscard() = 0;
    virtual bool InTransaction() const = 0;
    virtual uint8_t MaxRetryCount() const = 0;
    virtual void SetMaxRetryCount(uint8_t count) = 0; // 10 or more is ignored
    // How long one try waits for its answer.
    virtual uint32_t WaitTimeout() const = 0;
    virtual void SetWaitTimeout(uint32_t ms) = 0;
    // The frames sent from now on get one try only: for a request the device must not
    // receive twice. The owner sets it before each Send.
    virtual void SetSingleTry(bool on) = 0;
    // The answer must start within this long after the request has left (0: the wait time-out).
    virtual void SetNoAnswerTime(uint32_t ms) = 0;
    virtual TComState ComState() const = 0;
    QString ComStateText() const { return ComStateTextOf(ComState()); }
    // The port failed for good since it was opened.
    virtual bool TerminatedErrorOn() const = 0;
    // DTR stays low after opening (a serial port's modem line; nothing on a network).
    virtual void SetDTRChangeDisabled(bool) {}

    ComLogModel *LogForm() const { return FLogForm; }
    void SetLogForm(ComLogModel *log) { FLogForm = log; }

    // Listeners other than the owner register a link; the owner uses the On… events.
    void RegisterLink(TComEngineEventLinks *link) { FEventLinks.RegisterLink(link); }
    void UnRegisterLink(TComEngineEventLinks *link) { FEventLinks.UnRegisterLink(link); }
    // Takes over the listeners and the log of the link this one replaces.
    void AdoptListenersOf(THartLink &old);

    // Events of the owner (the network that runs its processes over this link).
    TComReceivedEvent OnReceived;
    TCEErrorEvent OnError;           // no answer, no port, the port lost during an exchange, refused
    TCEErrorEvent OnErrorByDataSend; // a frame that was not sent
    TCEMessageEvent OnMessage;
    TCEMessageEvent OnStateChanged; // the state's text
    TComStateChangedEvent OnComStateChanged;
    TComEngineTerminatedErrorEvent OnComEngineTerminatedError;
    TComNotifyEvent OnStartConnecting;
    TComEngineConnectedEvent OnConnectingEnd;
    TComNotifyEvent OnDisconnected;

protected:
    void DetachOwnerEvents();
    template <typename Member, typename... Args>
    void CallLinks(Member member, Args &&...args)
    {
        FEventLinks.ForEach([&](TComEngineEventLinks &link) {
            if (auto &handler = link.*member)
                handler(this, args...);
        });
    }

    ComLogModel *FLogForm = nullptr;

private:
    TEventLinkList<TComEngineEventLinks> FEventLinks;
};

} // namespace orvex
