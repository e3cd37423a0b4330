// SPDX-License-Identifier: GPL-3.0-or-later
// TComEngine: one HART exchange at a time over one serial port. It sends a frame, waits
// for the first answer byte, collects the answer until the line is silent for the gap
// time (or, with frame-end detection, until a complete slave frame is in), and hands the
// bytes to its owner; a missing answer is sent again a set number of times. It shares the
// loop with other masters: no request leaves before the line has been quiet for the
// link-grant time after the last transaction and the last byte heard. It knows of HART
// only where a frame ends and which request a slave's frame answers.
#pragma once

#include "transport/hart_link.h"
#include "transport/serial_line.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace orvex {

enum class TComCounter;
class EngineClock;
class EngineTimer;

class TComEngine : public THartLink {
public:
    // Takes the port (a QtSerialLine when none is given) and runs on the given clock
    // (Qt's main-thread timers when none is given).
    explicit TComEngine(std::unique_ptr<SerialLine> port = nullptr, EngineClock *clock = nullptr);
    ~TComEngine() override;
    TComEngine(const TComEngine &) = delete;
    TComEngine &operator=(const TComEngine &) = delete;

    void Init();
    // Puts another line in the port's place (a HART-IP session instead of a serial port, or
    // back); the old one is closed first.
    void ReplacePort(std::unique_ptr<SerialLine> port);
    void Open() override;
    void Close() override;
    // Starts an exchange. Errors found here reach OnError / OnErrorByDataSend through a
    // deferred call, never from inside Send, so an owner that answers an error by sending
    // again cannot recurse.
    bool Send(const uint8_t *buffer, uint16_t count) override;
    bool ReSendLastFrame() override;
    uint32_t GetReSendLastFrameNum() const override { return FReSendLastFrameNum; }
    uint32_t ClearReSendLastFrameNum() override;
    void LastFrameDiscard() override;
    void GetInboundFrame(TComRxBuffer &buffer, uint16_t &count) const;

    // Properties.
    bool Connected() const override;
    QString Port() const override;
    void SetPort(const QString &name) override;
    int BaudRate() const;
    void SetBaudRate(int baud);
    int DataBits() const;
    void SetDataBits(int bits);
    int StopBits() const;
    void SetStopBits(int bits);
    SerialParity Parity() const;
    void SetParity(SerialParity parity);
    uint32_t GapTime() const { return FGapTime; }
    void SetGapTime(uint32_t ms) { FGapTime = ms; }
    uint32_t WaitTimeout() const override { return FWaitTimeout; }
    void SetWaitTimeout(uint32_t ms) override { FWaitTimeout = ms; }
    TComState ComState() const override { return FComState; }
    bool InTransaction() const override { return FInTransaction; }
    uint8_t MaxRetryCount() const override { return FMaxRetryCount; }
    void SetMaxRetryCount(uint8_t count) override; // 10 or more is ignored
    // The frames sent from now on get one try only, whatever the retry count: for a request
    // the device must not receive twice. The owner sets it before each Send.
    void SetSingleTry(bool on) override { FSingleTry = on; }
    bool SingleTry() const { return FSingleTry; }
    uint8_t RetryCount() const { return FRetryCount; }
    bool DTRChangeDisabled() const;
    void SetDTRChangeDisabled(bool on) override;
    bool TerminatedErrorOn() const override { return FTerminatedErrorOn; }
    // An answer ends as soon as the bytes hold one complete HART slave frame, without
    // waiting for the gap; the gap still ends anything else. On by default.
    bool FrameEndDetection() const { return FFrameEndDetection; }
    void SetFrameEndDetection(bool on) { FFrameEndDetection = on; }
    // Quiet time on the line before a request may leave: after every transaction and after
    // every byte heard (the link-grant time RT2, 8 character times; a loop without another
    // master may use less). 0: no wait.
    uint32_t LinkGrantTime() const { return FLinkGrantTime; }
    void SetLinkGrantTime(uint32_t ms) { FLinkGrantTime = ms; }
    // A request held back by a line that never falls quiet goes out after this long anyway.
    uint32_t LineBusyLimit() const { return FLineBusyLimit; }
    void SetLineBusyLimit(uint32_t ms) { FLineBusyLimit = ms; }
    // The answer must start within this long after the request's last byte has left (its
    // bytes at the line's speed); 0 (the default): within WaitTimeout of the write.
    uint32_t NoAnswerTime() const { return FNoAnswerTime; }
    void SetNoAnswerTime(uint32_t ms) override { FNoAnswerTime = ms; }
    // A slave frame that answers another request (another command or address, a burst
    // frame) or that reports a communication error (first status byte with bit 7 set) is
    // not handed over while retries are left: it counts as a missing answer. After the
    // last retry the owner gets it to judge. On by default.
    bool AnswerCheck() const { return FAnswerCheck; }
    void SetAnswerCheck(bool on) { FAnswerCheck = on; }
    // The answer timer grows by these per retry (wait, gap).
    uint32_t WaitRetryStep() const { return FWaitRetryStep; }
    void SetWaitRetryStep(uint32_t ms) { FWaitRetryStep = ms; }
    uint32_t GapRetryStep() const { return FGapRetryStep; }
    void SetGapRetryStep(uint32_t ms) { FGapRetryStep = ms; }
    bool ErrorFlagByErrorSend() const { return FErrorFlagByErrorSend; }
    int32_t CountBySendedByte() const { return Fcount_by_sended_byte; }

    SerialLine &ComPort() { return *FComPort; }

    // Milliseconds that chars characters take on the line (11 bits each), rounded up.
    static constexpr uint32_t CharTimesMs(int chars, int baud)
    {
        return baud > 0 && chars > 0 ? uint32_t((int64_t(chars) * 11000 + baud - 1) / baud) : 0;
    }
    static constexpr int LinkGrantChars = 8;    // RT2
    static constexpr int SlaveTimeOutChars = 28; // STO: a slave starts its answer within it
    // The shortest silence that tells a pause between frames from bytes still arriving.
    static constexpr int QuietChars = 2;
    static constexpr uint32_t DefaultLineBusyLimit = 5000;

    // The length of the first complete HART slave frame in the bytes, counted from the
    // start of the buffer (so preambles and anything before them included); 0 while no
    // complete slave frame is there.
    static int CompleteSlaveFrameLength(const uint8_t *buffer, int count);
    // The fewest bytes that must still arrive before the bytes can hold a complete HART
    // slave frame (the rest of a frame whose header is in, or at least the shortest frame
    // behind two preambles); 0 when one is complete.
    static int SlaveFrameBytesToCome(const uint8_t *buffer, int count);

    bool CarriesFrames() const override { return FComPort->carriesFrames(); }
    // Over a loop: the wait, the gap, frame-end detection and the link-grant time for the
    // line's speed. Over a line that carries frames no quiet time is kept before a request
    // and an answer ends with its frame.
    void ApplyTiming(const THartLinkTiming &timing) override;

private:
    enum class ErrorEvent { OnError, OnErrorByDataSend };
    // A frame waiting for the line (first send, re-send on request, retry).
    enum TWriteKind { wk_None, wk_Send, wk_ReSend, wk_Retry };
    // What a received slave frame is to the request on the line.
    enum TAnswerFit { af_Unknown, af_Ours, af_CommError, af_Foreign };

    void AttachPort();
    void SetState(TComState state);
    void Log(const char *classStr, const QString &text);
    void Count(TComCounter counter);
    void RaiseError(ErrorEvent which, const QString &text, TComFailureKind kind);
    void RaiseMessage(const QString &text);
    void NoPortForSend();
    bool StartWrite(TWriteKind kind);
    bool WriteNow(TWriteKind kind);
    bool WriteAndWait(const char *failText);
    void EnterWait();
    void ArmTimer();
    void RestartHold();
    void StopHold();
    void HoldExpired();
    void LineBusyExpired();
    void AnswerComplete(int frameLength);
    TAnswerFit JudgeAnswer(int &frameLength);
    void DeliverAnswer(int frameLength);
    void TimeoutRule();
    void Retry();
    bool RetriesLeft() const;
    void LogAndDropShadow();
    void DropShadow();
    void ClearRx();
    void ReadIntoRx(int count);
    void ReadIntoShadow(int count);
    void HoldWhileFrameArrives();
    void EndNoticeHold();
    void NoticeHoldExpired();

    void PortRxChar(int count);
    void PortFault(const QString &portMessage, int systemCode, const QString &systemMessage);
    void RequestRefused(const QString &text);
    void AnswerTimerExpired();
    void ShadowTimerExpired();

    std::unique_ptr<SerialLine> FComPort;
    EngineClock *FClock;
    bool FTerminatedErrorOn = false;
    std::unique_ptr<EngineTimer> FTimer;
    TComState FComState = cst_IDLE;
    TComRxBuffer FRxBuffer{};
    std::array<uint8_t, ComTxBufferSize> FTxbuffer{};
    uint16_t FRxCount = 0;
    uint16_t FTxCount = 0;
    std::unique_ptr<EngineTimer> FShadowTime;
    std::unique_ptr<EngineTimer> FHoldTimer;     // the line must stay quiet until it expires
    std::unique_ptr<EngineTimer> FLineBusyTimer; // bounds how long a frame waits for quiet
    // While the rest of an answer is on its way the port's arrival notices are held (one
    // wake for a stretch of bytes, not one per byte); this timer ends the hold.
    std::unique_ptr<EngineTimer> FNoticeHoldTimer;
    bool FNoticesHeld = false;
    TWriteKind FPendingWrite = wk_None;
    TComRxBuffer FShadow_buffer{};
    uint16_t FShadowCount = 0;
    bool FInTransaction = false;
    uint8_t FRetryCount = 0;
    uint8_t FMaxRetryCount = 5;
    uint32_t FGapTime = 500;
    uint32_t FWaitTimeout = 1000;
    bool FErrorFlagByErrorSend = false;
    int32_t Fcount_by_sended_byte = 0;
    uint32_t FReSendLastFrameNum = 0;
    bool FFrameEndDetection = true;
    uint32_t FWaitRetryStep = 100;
    uint32_t FGapRetryStep = 50;
    uint32_t FLinkGrantTime = CharTimesMs(LinkGrantChars, 1200);
    uint32_t FLineBusyLimit = DefaultLineBusyLimit;
    uint32_t FNoAnswerTime = 0;
    uint32_t FLastWriteMs = 0; // how long the last request took on the line
    bool FAnswerCheck = true;
    bool FSingleTry = false;

    // Calls into Send / ReSendLastFrame that are running; errors raised inside them are
    // deferred. A deferred error is dropped when a newer Send has started meanwhile.
    int FCallDepth = 0;
    uint64_t FSendSerial = 0;
    std::shared_ptr<TComEngine *> FAlive;
};

} // namespace orvex
