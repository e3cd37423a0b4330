// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/com_engine.h"

#include "base/format.h"
#include "hart/hart_frame.h"
#include "transport/com_log.h"
#include "transport/engine_clock.h"
#include "transport/qt_serial_line.h"

#include <algorithm>
#include <cstring>

namespace orvex {

namespace {

// Past this many bytes the gap timer is no longer restarted, so a line that never falls
// silent still ends an answer.
constexpr int GapRestartLimit = 300;

struct CallScope {
    explicit CallScope(int &depth) : m_depth(depth) { ++m_depth; }
    ~CallScope() { --m_depth; }
    int &m_depth;
};

} // namespace

TComEngine::TComEngine(std::unique_ptr<SerialLine> port, EngineClock *clock)
    : FComPort(std::move(port)), FClock(clock ? clock : &EngineClock::Qt()),
      FAlive(std::make_shared<TComEngine *>(this))
{
    FTimer = FClock->CreateTimer("answer");
    FTimer->OnTimeout = [this] { AnswerTimerExpired(); };
    FShadowTime = FClock->CreateTimer("idle");
    FShadowTime->OnTimeout = [this] { ShadowTimerExpired(); };
    FHoldTimer = FClock->CreateTimer("link grant");
    FHoldTimer->OnTimeout = [this] { HoldExpired(); };
    FLineBusyTimer = FClock->CreateTimer("line busy");
    FLineBusyTimer->OnTimeout = [this] { LineBusyExpired(); };
    FNoticeHoldTimer = FClock->CreateTimer("notice hold");
    FNoticeHoldTimer->OnTimeout = [this] { NoticeHoldExpired(); };
    Init();
    if (!FComPort)
        FComPort = std::make_unique<QtSerialLine>();
    FComPort->setBaudRate(1200);
    FComPort->setDataBits(8);
    FComPort->setStopBits(1);
    FComPort->setParity(SerialParity::Odd);
    FComPort->setRtsControl(RtsControl::Toggle);
    AttachPort();
    if (FComPort->dtrChangeDisabled())
        FComPort->setDtr(false);
    FComPort->setSendImmediately(true);
}

TComEngine::~TComEngine()
{
    DetachOwnerEvents();
    *FAlive = nullptr;
    EndNoticeHold();
    FComPort->detachEvents();
    if (FComPort->isOpen()) {
        FComPort->clearBuffers();
        FComPort->close();
    }
    FTimer.reset();
    FShadowTime.reset();
    FHoldTimer.reset();
    FLineBusyTimer.reset();
    FNoticeHoldTimer.reset();
}

void TComEngine::AttachPort()
{
    FComPort->OnRxChar = [this](SerialLine *, int count) { PortRxChar(count); };
    FComPort->OnError = [this](SerialLine *, const QString &msg, int code, const QString &sysMsg) {
        PortFault(msg, code, sysMsg);
    };
    FComPort->OnNotice = [this](SerialLine *, const QString &text) {
        Log("SYS", text);
        RaiseMessage(text);
    };
    FComPort->OnRequestRefused = [this](SerialLine *, const QString &text) { RequestRefused(text); };
    FComPort->OnBeforeOpen = [this](SerialLine *) {
        const QString text = QStringLiteral("Start opening port: ") + Port();
        Log("SYS", text);
        RaiseMessage(text);
    };
    FComPort->OnAfterOpen = [this](SerialLine *) {
        FComPort->setDtr(!FComPort->dtrChangeDisabled());
        Log("SYS", Port() + QStringLiteral(" Opened successfuly."));
        RaiseMessage(Port() + QStringLiteral(" Opened."));
    };
    FComPort->OnBeforeClose = [this](SerialLine *) { FComPort->clearBuffers(); };
    // Every close of the port ends here once, whether the engine closed it or the port
    // closed itself after a fatal fault, so the owner hears of each close exactly once.
    FComPort->OnAfterClose = [this](SerialLine *) {
        Log("SYS", QStringLiteral("Port Closed."));
        RaiseMessage(Port() + QStringLiteral(" Port Closed."));
        CallLinks(&TComEngineEventLinks::FOnDisconnected);
        if (OnDisconnected)
            OnDisconnected(this);
    };
}

void TComEngine::Init()
{
    FTimer->Stop();
    FShadowTime->Stop();
    StopHold();
    OnError = nullptr;
    FInTransaction = false;
    FMaxRetryCount = 5;
    FRetryCount = 0;
    FGapTime = 500;
    FWaitTimeout = 1000;
    SetState(cst_IDLE);
    FRxBuffer.fill(0);
    FRxCount = 0;
    FTxbuffer.fill(0);
    FTxCount = 0;
    FShadow_buffer.fill(0);
    FShadowCount = 0;
    FErrorFlagByErrorSend = false;
    Fcount_by_sended_byte = 0;
}

void TComEngine::Open()
{
    FTerminatedErrorOn = false;
    FTimer->Stop();
    StopHold();
    FInTransaction = false;
    FRetryCount = 0;
    SetState(cst_IDLE);
    ClearRx();
    FTxbuffer.fill(0);
    FTxCount = 0;
    if (FComPort->isOpen())
        return;
    if (OnStartConnecting)
        OnStartConnecting(this);
    FComPort->open();
    const bool connected = FComPort->isOpen();
    if (connected) {
        // A line held open elsewhere (a simulator, a modem answering late) may still hold
        // bytes meant for an earlier session: a new session starts clean.
        FComPort->clearBuffers();
        DropShadow();
        ClearRx();
    }
    CallLinks(&TComEngineEventLinks::FOnConnectingEnd, connected);
    if (OnConnectingEnd)
        OnConnectingEnd(this, connected);
    if (connected)
        return;
    const QString text = QStringLiteral("Failed to open comport! (") + Port() + QLatin1Char(')');
    Log("ERR", text);
    RaiseMessage(text);
    // Why it failed, in the port's words (for instance the missing dialout membership).
    const QString why = FComPort->lastOpenError();
    if (!why.isEmpty()) {
        Log("ERR", why);
        RaiseMessage(why);
    }
}

void TComEngine::ReplacePort(std::unique_ptr<SerialLine> port)
{
    if (!port)
        return;
    Close();
    port->setPortName(FComPort->portName());
    port->setBaudRate(FComPort->baudRate());
    port->setDataBits(FComPort->dataBits());
    port->setStopBits(FComPort->stopBits());
    port->setParity(FComPort->parity());
    port->setDtrChangeDisabled(FComPort->dtrChangeDisabled());
    FComPort->detachEvents();
    FComPort = std::move(port);
    AttachPort();
}

void TComEngine::Close()
{
    FTimer->Stop();
    StopHold();
    DropShadow();
    FInTransaction = false;
    SetState(cst_IDLE);
    if (!FComPort->isOpen())
        return;
    FComPort->clearBuffers();
    FComPort->close(); // OnDisconnected comes from the port's after-close notification
}

void TComEngine::LastFrameDiscard()
{
    FTimer->Stop();
    StopHold();
    FInTransaction = false;
    SetState(cst_IDLE);
    if (FComPort->isOpen())
        FComPort->clearBuffers();
    // The slave may still be answering the request given up: the next one waits for quiet.
    RestartHold();
}

uint32_t TComEngine::ClearReSendLastFrameNum()
{
    const uint32_t n = FReSendLastFrameNum;
    FReSendLastFrameNum = 0;
    return n;
}

void TComEngine::GetInboundFrame(TComRxBuffer &buffer, uint16_t &count) const
{
    buffer = FRxBuffer;
    count = FRxCount;
}

bool TComEngine::Connected() const { return FComPort->isOpen(); }
QString TComEngine::Port() const { return FComPort->portName(); }
void TComEngine::SetPort(const QString &name) { FComPort->setPortName(name); }
int TComEngine::BaudRate() const { return FComPort->baudRate(); }
void TComEngine::SetBaudRate(int baud) { FComPort->setBaudRate(baud); }
int TComEngine::DataBits() const { return FComPort->dataBits(); }
void TComEngine::SetDataBits(int bits) { FComPort->setDataBits(bits); }
int TComEngine::StopBits() const { return FComPort->stopBits(); }
void TComEngine::SetStopBits(int bits) { FComPort->setStopBits(bits); }
SerialParity TComEngine::Parity() const { return FComPort->parity(); }
void TComEngine::SetParity(SerialParity parity) { FComPort->setParity(parity); }
bool TComEngine::DTRChangeDisabled() const { return FComPort->dtrChangeDisabled(); }
void TComEngine::SetDTRChangeDisabled(bool on) { FComPort->setDtrChangeDisabled(on); }

void TComEngine::ApplyTiming(const THartLinkTiming &timing)
{
    SetWaitTimeout(timing.waitTimeout);
    SetGapTime(timing.gapTime);
    SetFrameEndDetection(timing.frameEndDetection);
    // Another master (a handheld) gets the link-grant time after each of our transactions;
    // alone on the loop, a pause that tells frames apart is enough.
    SetLinkGrantTime(CharTimesMs(timing.noOtherMaster ? QuietChars : LinkGrantChars, BaudRate()));
    if (FComPort->carriesFrames()) {
        SetLinkGrantTime(0);
        SetFrameEndDetection(true);
    }
}

bool TComEngine::RetriesLeft() const { return !FSingleTry && FRetryCount < FMaxRetryCount; }

void TComEngine::SetMaxRetryCount(uint8_t count)
{
    if (count < 10)
        FMaxRetryCount = count;
}

void TComEngine::SetState(TComState state)
{
    // Notices are held only while an answer arrives.
    if (state != cst_RX)
        EndNoticeHold();
    FComState = state;
    CallLinks(&TComEngineEventLinks::FOnComStateChanged, state);
    if (OnComStateChanged)
        OnComStateChanged(this, state);
    if (OnStateChanged)
        OnStateChanged(this, ComStateTextOf(state));
}

void TComEngine::Log(const char *classStr, const QString &text)
{
    if (FLogForm)
        FLogForm->Add_Log(QString::fromLatin1(classStr), text, LogClass_AutoByClassName);
}

void TComEngine::Count(TComCounter counter)
{
    if (FLogForm)
        FLogForm->Count(counter);
}

void TComEngine::RaiseMessage(const QString &text)
{
    CallLinks(&TComEngineEventLinks::FOnMessage, text);
    if (OnMessage)
        OnMessage(this, text);
}

void TComEngine::RaiseError(ErrorEvent which, const QString &text, TComFailureKind kind)
{
    auto raise = [this, which, text, kind] {
        CallLinks(&TComEngineEventLinks::FOnError, text, kind);
        auto &handler = which == ErrorEvent::OnError ? OnError : OnErrorByDataSend;
        if (handler)
            handler(this, text, kind);
    };
    if (FCallDepth == 0) {
        raise();
        return;
    }
    std::weak_ptr<TComEngine *> alive = FAlive;
    const uint64_t serial = FSendSerial;
    FClock->Post([alive, serial, raise] {
        const auto engine = alive.lock();
        if (engine && *engine && (*engine)->FSendSerial == serial)
            raise();
    });
}

void TComEngine::NoPortForSend()
{
    SetState(cst_FAILED);
    FInTransaction = false;
    Log("ERR", QStringLiteral("No Port for send!"));
    SetState(cst_IDLE);
    RaiseError(ErrorEvent::OnError, QStringLiteral("No Port for send!"), cfk_NoPort);
}

bool TComEngine::Send(const uint8_t *buffer, uint16_t count)
{
    CallScope scope(FCallDepth);
    ++FSendSerial;
    if (FComState == cst_TX) {
        Log("ERR", QStringLiteral("Error: TX state active!"));
        RaiseError(ErrorEvent::OnErrorByDataSend, QStringLiteral("Error: TX state active!"), cfk_TxActive);
        return false;
    }
    if (count == 0 || !buffer || FTerminatedErrorOn) {
        SetState(cst_FAILED);
        Log("ERR", QStringLiteral("Error: The buffer Count=0! "));
        SetState(cst_IDLE);
        RaiseError(ErrorEvent::OnErrorByDataSend, QStringLiteral("0 bytes send is impossible!"),
                   FTerminatedErrorOn ? cfk_PortLost : cfk_EmptyFrame);
        return false;
    }
    if (count > ComTxBufferSize) {
        // Never cut a frame short: a too long one is refused whole.
        SetState(cst_FAILED);
        Log("ERR", Fmt("Error: The buffer Count=%d is too large! ", count));
        SetState(cst_IDLE);
        RaiseError(ErrorEvent::OnErrorByDataSend, QStringLiteral("Error: frame too long to send!"), cfk_FrameTooLong);
        return false;
    }
    FErrorFlagByErrorSend = false;
    FTimer->Stop();
    FReSendLastFrameNum = 0;
    ClearRx();
    if (!FComPort->isOpen()) {
        DropShadow();
        NoPortForSend();
        return false;
    }
    SetState(cst_TX);
    FRetryCount = 0;
    FInTransaction = true;
    FTxbuffer.fill(0);
    std::memcpy(FTxbuffer.data(), buffer, count);
    FTxCount = count;
    return StartWrite(wk_Send);
}

bool TComEngine::ReSendLastFrame()
{
    CallScope scope(FCallDepth);
    ++FSendSerial;
    if (FComState == cst_TX || FTerminatedErrorOn) {
        SetState(cst_FAILED);
        RaiseError(ErrorEvent::OnErrorByDataSend, QStringLiteral("Error: TX state active!"),
                   FTerminatedErrorOn ? cfk_PortLost : cfk_TxActive);
        return false;
    }
    if (FTxCount == 0) {
        // Nothing was ever sent: there is no last frame to repeat.
        SetState(cst_FAILED);
        Log("ERR", QStringLiteral("Error: The buffer Count=0! "));
        SetState(cst_IDLE);
        RaiseError(ErrorEvent::OnErrorByDataSend, QStringLiteral("0 bytes send is impossible!"), cfk_EmptyFrame);
        return false;
    }
    FTimer->Stop();
    ClearRx();
    if (!FComPort->isOpen()) {
        DropShadow();
        NoPortForSend();
        return false;
    }
    SetState(cst_TX);
    FRetryCount = 0;
    FInTransaction = true;
    ++FReSendLastFrameNum;
    Count(TComCounter::Retries);
    return StartWrite(wk_ReSend);
}

// A frame leaves only on a quiet line: while the link-grant time after the last
// transaction or the last byte heard runs, it waits (state cst_TX, the exchange open).
bool TComEngine::StartWrite(TWriteKind kind)
{
    if (FHoldTimer->IsActive()) {
        FPendingWrite = kind;
        FShadowTime->Stop(); // what came in idle is logged when the frame goes out
        if (FLineBusyLimit > 0 && !FLineBusyTimer->IsActive())
            FLineBusyTimer->Start(int(std::min<uint32_t>(FLineBusyLimit, 0x7FFFFFFF)));
        return true;
    }
    return WriteNow(kind);
}

bool TComEngine::WriteNow(TWriteKind kind)
{
    FPendingWrite = wk_None;
    FLineBusyTimer->Stop();
    if (!FComPort->isOpen()) {
        DropShadow();
        NoPortForSend();
        return false;
    }
    // Every exchange starts with empty input: whatever came in since the last one (a late
    // answer, another master's traffic) is logged and dropped, never taken as this
    // request's answer.
    if (const int waiting = FComPort->bytesAvailable(); waiting > 0)
        ReadIntoShadow(waiting);
    LogAndDropShadow();
    FComPort->clearInput();
    switch (kind) {
    case wk_ReSend:
        Log("RETRY", Fmt("Resend Last frame (Retry num: %d):", FReSendLastFrameNum));
        Log("STX", ComLogModel::TXDumpLog(FTxbuffer.data(), FTxCount));
        break;
    case wk_Retry: Log("RETRY", ComLogModel::TXDumpLog(FTxbuffer.data(), FTxCount)); break;
    default: Log("STX", ComLogModel::TXDumpLog(FTxbuffer.data(), FTxCount)); break;
    }
    return WriteAndWait(kind == wk_Retry ? "Error: 0 byte send (@resend)!" : "Error: 0 byte send (@send)!");
}

bool TComEngine::WriteAndWait(const char *failText)
{
    const int written = FComPort->write(FTxbuffer.data(), FTxCount);
    Fcount_by_sended_byte = std::max(written, 0);
    if (written <= 0) {
        FErrorFlagByErrorSend = true;
        Log("ERR", QStringLiteral("Failed to send bytes of data! Send byte: ") + Fmt("%d/%d", 0, FTxCount));
        SetState(cst_FAILED);
        FInTransaction = false;
        RaiseError(ErrorEvent::OnErrorByDataSend, QString::fromLatin1(failText), cfk_WriteFailed);
        return false;
    }
    FLastWriteMs = CharTimesMs(written, FComPort->baudRate());
    Count(TComCounter::FramesSent);
    if (written != FTxCount)
        Log("WARNING", QStringLiteral("The number of bytes be sent does not match the number of bytes sent! ")
                           + Fmt("(%d/%d)", written, FTxCount));
    EnterWait();
    return true;
}

void TComEngine::EnterWait()
{
    FTimer->Stop();
    if (FTerminatedErrorOn) {
        // The port went away under the write: end the exchange and tell the owner.
        SetState(cst_FAILED);
        FInTransaction = false;
        RaiseError(ErrorEvent::OnError, TerminatedErrorText, cfk_PortLost);
        return;
    }
    SetState(cst_WAIT);
    ArmTimer();
}

void TComEngine::ArmTimer()
{
    LogAndDropShadow();
    uint32_t interval = 0;
    if (FComState == cst_WAIT)
        // With a no-answer time, the wait counts from the request's last byte on the line.
        // Over a network the answer's start says nothing of a loop's timing: the
        // request's own time-out holds.
        interval = (FNoAnswerTime > 0 && !FComPort->carriesFrames() ? FLastWriteMs + FNoAnswerTime : FWaitTimeout)
            + FWaitRetryStep * FRetryCount;
    else if (FComState == cst_RX)
        interval = FGapTime + FGapRetryStep * FRetryCount;
    else
        return;
    FTimer->Start(int(std::min<uint32_t>(interval, 0x7FFFFFFF)));
}

void TComEngine::RestartHold()
{
    if (FLinkGrantTime > 0)
        FHoldTimer->Start(int(std::min<uint32_t>(FLinkGrantTime, 0x7FFFFFFF)));
}

void TComEngine::StopHold()
{
    FHoldTimer->Stop();
    FLineBusyTimer->Stop();
    FPendingWrite = wk_None;
}

void TComEngine::HoldExpired()
{
    if (FPendingWrite != wk_None && FComState == cst_TX)
        WriteNow(FPendingWrite);
}

// A line that never falls quiet (a slave still sending queued answers, noise) must not
// hold a request for ever: it goes out, and an answer that is not its own is told apart.
void TComEngine::LineBusyExpired()
{
    if (FPendingWrite == wk_None || FComState != cst_TX)
        return;
    Log("WARNING", Fmt("The line was not quiet for %d ms: the frame is sent anyway.", FLineBusyLimit));
    FHoldTimer->Stop();
    WriteNow(FPendingWrite);
}

void TComEngine::ClearRx()
{
    FRxBuffer.fill(0);
    FRxCount = 0;
}

void TComEngine::DropShadow()
{
    FShadowTime->Stop();
    FShadowCount = 0;
}

void TComEngine::LogAndDropShadow()
{
    FShadowTime->Stop();
    if (FShadowCount == 0)
        return;
    Log("WARNING", QStringLiteral("Undefined Receive activity! Received ")
                       + ComLogModel::RXDumpLog(FShadow_buffer.data(), FShadowCount));
    Count(TComCounter::UndefinedRx);
    FShadowCount = 0;
}

void TComEngine::ReadIntoRx(int count)
{
    if (FRxCount + count > ComRxBufferSize) {
        // The buffer starts over with the new bytes; a lump larger than the buffer keeps
        // its first bytes and the rest is read and dropped.
        const int keep = std::min(count, ComRxBufferSize);
        FRxCount = uint16_t(std::max(0, FComPort->read(FRxBuffer.data(), keep)));
        uint8_t scratch[256];
        for (int left = count - keep; left > 0;) {
            const int n = FComPort->read(scratch, std::min(left, int(sizeof scratch)));
            if (n <= 0)
                break;
            left -= n;
        }
        return;
    }
    const int n = FComPort->read(FRxBuffer.data() + FRxCount, count);
    if (n > 0)
        FRxCount = uint16_t(FRxCount + n);
    if (FRxCount <= GapRestartLimit)
        ArmTimer();
}

void TComEngine::ReadIntoShadow(int count)
{
    uint8_t chunk[256];
    while (count > 0) {
        // A full buffer (also one filled to the brim by an earlier notice) is logged and
        // emptied before more is read, so nothing idle is ever left in the port.
        if (FShadowCount >= ComRxBufferSize)
            LogAndDropShadow();
        const int room = ComRxBufferSize - FShadowCount;
        const int n = FComPort->read(chunk, std::min({count, room, int(sizeof chunk)}));
        if (n <= 0)
            break;
        std::memcpy(FShadow_buffer.data() + FShadowCount, chunk, size_t(n));
        FShadowCount = uint16_t(FShadowCount + n);
        count -= n;
    }
}

void TComEngine::PortRxChar(int count)
{
    if (count <= 0)
        return;
    // Every byte heard keeps the line busy for another link-grant time.
    RestartHold();
    if (FComState != cst_RX)
        FTimer->Stop();
    if (FComState == cst_WAIT) {
        SetState(cst_RX);
        ArmTimer();
    }
    if (FComState == cst_RX) {
        ReadIntoRx(count);
        if (FFrameEndDetection) {
            const int frameLength = CompleteSlaveFrameLength(FRxBuffer.data(), FRxCount);
            if (frameLength > 0) {
                AnswerComplete(frameLength);
                return;
            }
        }
        if (FComState == cst_RX)
            HoldWhileFrameArrives();
    } else if (FComState == cst_IDLE) {
        ReadIntoShadow(count);
        if (FShadowCount > 0 && !FShadowTime->IsActive())
            FShadowTime->Start(int(std::min<uint32_t>(FGapTime, 0x7FFFFFFF)));
    } else if (FComState == cst_TX && FPendingWrite != wk_None) {
        // Heard while a frame waits for the line: logged and dropped before it goes out.
        ReadIntoShadow(count);
    }
    // In any other state the bytes stay in the port.
}

// At 1200 baud every byte of an answer would wake the program. While the rest of a frame
// is still on its way, nothing can end the answer before it is in: the notices are held
// for the time those bytes take on the line, less one character, and the last byte is
// heard as it comes, so the frame's end is seen as early as before. The gap timer keeps
// running meanwhile and a hold never lasts beyond it (see AnswerTimerExpired).
void TComEngine::HoldWhileFrameArrives()
{
    EndNoticeHold();
    const int toCome = SlaveFrameBytesToCome(FRxBuffer.data(), FRxCount);
    if (toCome < 3 || FRxCount > GapRestartLimit)
        return;
    const int baud = FComPort->baudRate();
    if (baud <= 0)
        return;
    const int64_t ms = int64_t(toCome - 1) * 11000 / baud;
    if (ms <= 0 || !FComPort->holdNotices())
        return;
    FNoticesHeld = true;
    FNoticeHoldTimer->Start(int(std::min<int64_t>(ms, 0x7FFFFFFF)));
    // The bytes held back are heard when the hold ends, and the link-grant time starts again
    // from there: until then the line is busy, and a link-grant timer running out in the
    // middle of the frame would only wake the program for nothing.
    if (FLinkGrantTime > 0)
        FHoldTimer->Start(int(std::min<int64_t>(ms + FLinkGrantTime, 0x7FFFFFFF)));
}

void TComEngine::EndNoticeHold()
{
    if (FNoticeHoldTimer)
        FNoticeHoldTimer->Stop();
    if (!FNoticesHeld)
        return;
    FNoticesHeld = false;
    FComPort->releaseNotices();
}

// What arrived during the hold is announced by the port as one notice.
void TComEngine::NoticeHoldExpired() { EndNoticeHold(); }

namespace {

bool ChecksumGood(const uint8_t *frame, int length)
{
    uint8_t x = 0;
    for (int i = 0; i < length; ++i)
        x ^= frame[i];
    return x == 0;
}

} // namespace

// Which request the received slave frames answer. frameLength is where the answer ends in
// the receive buffer. Frames that answer another request in front of the one that answers
// ours are cut away (and logged); frameLength then points behind ours.
TComEngine::TAnswerFit TComEngine::JudgeAnswer(int &frameLength)
{
    const int requestAt = HARTFindDelimiter(FTxbuffer.data(), FTxCount);
    if (requestAt < 0)
        return af_Unknown;
    THART_FrameLayout request;
    HARTFrameLayout(FTxbuffer.data() + requestAt, FTxCount - requestAt, request);
    if (request.Kind != hfk_MasterToSlave || !request.HeaderComplete)
        return af_Unknown;
    const uint8_t *req = FTxbuffer.data() + requestAt;
    // The broadcast long address (38 bits of 0) is answered by a device with its own.
    bool broadcast = request.LongFrame && (req[1] & 0x3F) == 0;
    for (int i = 2; broadcast && i <= request.AddressLen; ++i)
        broadcast = req[i] == 0;

    const int end = FRxCount;
    int from = 0;
    TAnswerFit fit = af_Unknown;
    while (from < end) {
        const int at = HARTFindDelimiter(FRxBuffer.data() + from, end - from);
        if (at < 0)
            break;
        const uint8_t *f = FRxBuffer.data() + from + at;
        THART_FrameLayout answer;
        HARTFrameLayout(f, end - from - at, answer);
        if (answer.Kind != hfk_SlaveToMaster && answer.Kind != hfk_Burst) {
            // Not a slave's frame (another master's request): look behind its delimiter.
            from += at + 1;
            continue;
        }
        if (!answer.HeaderComplete || answer.FrameLen > end - from - at || !ChecksumGood(f, answer.FrameLen))
            return fit == af_Foreign ? af_Foreign : af_Unknown; // left to the owner to judge
        bool same = answer.Kind == hfk_SlaveToMaster && answer.LongFrame == request.LongFrame
            && f[answer.CommandPos] == req[request.CommandPos];
        if (same && !broadcast) {
            same = (f[1] & 0x3F) == (req[1] & 0x3F);
            for (int i = 2; same && i <= request.AddressLen; ++i)
                same = f[i] == req[i];
        }
        const int frameEnd = from + at + answer.FrameLen;
        if (!same) {
            fit = af_Foreign;
            from = frameEnd;
            continue;
        }
        if (from > 0) {
            // Frames that answered other requests came first: they go, ours stays.
            Log("WARNING", QStringLiteral("Answer to another request! Received ")
                               + ComLogModel::RXDumpLog(FRxBuffer.data(), from));
            Count(TComCounter::FrameErrors);
            std::memmove(FRxBuffer.data(), FRxBuffer.data() + from, size_t(FRxCount - from));
            std::memset(FRxBuffer.data() + FRxCount - from, 0, size_t(from));
            FRxCount = uint16_t(FRxCount - from);
        }
        if (frameLength > 0)
            frameLength = frameEnd - from; // a gap-ended answer keeps what follows, as before
        const bool commError = answer.ByteCount >= 1 && (f[answer.DataPos] & 0x80) != 0;
        return commError ? af_CommError : af_Ours;
    }
    return fit;
}

// An answer is in (complete frame or gap). One that is not this request's own, or that
// reports a communication error, counts as missing while retries are left.
void TComEngine::AnswerComplete(int frameLength)
{
    FTimer->Stop();
    if (FAnswerCheck) {
        const TAnswerFit fit = JudgeAnswer(frameLength);
        if ((fit == af_Foreign || fit == af_CommError) && RetriesLeft()) {
            const int shown = frameLength > 0 ? frameLength : FRxCount;
            if (fit == af_Foreign)
                Log("WARNING", QStringLiteral("Answer to another request! Received ")
                                   + ComLogModel::RXDumpLog(FRxBuffer.data(), FRxCount));
            else
                Log("FERR", QStringLiteral("Communication error in the answer! Received ")
                                + ComLogModel::RXDumpLog(FRxBuffer.data(), shown));
            Count(TComCounter::FrameErrors);
            Retry();
            return;
        }
    }
    DeliverAnswer(frameLength);
}

void TComEngine::DeliverAnswer(int frameLength)
{
    FTimer->Stop();
    // Bytes behind a complete frame belong to no answer: they are logged as such.
    TComRxBuffer trailing{};
    int trailingCount = 0;
    if (frameLength > 0 && frameLength < FRxCount) {
        trailingCount = FRxCount - frameLength;
        std::memcpy(trailing.data(), FRxBuffer.data() + frameLength, size_t(trailingCount));
        std::memset(FRxBuffer.data() + frameLength, 0, size_t(trailingCount));
        FRxCount = uint16_t(frameLength);
    }
    SetState(cst_READY);
    Log("ACK", ComLogModel::RXDumpLog(FRxBuffer.data(), FRxCount));
    Count(TComCounter::Answers);
    if (trailingCount > 0) {
        Log("WARNING", QStringLiteral("Undefined Receive activity! Received ")
                           + ComLogModel::RXDumpLog(trailing.data(), trailingCount));
        Count(TComCounter::UndefinedRx);
    }
    SetState(cst_IDLE);
    FInTransaction = false;
    // The owner gets its own copy: it may start the next exchange from inside the event,
    // which clears the receive buffer.
    TComRxBuffer buffer = FRxBuffer;
    uint16_t count = FRxCount;
    if (OnReceived)
        OnReceived(this, buffer, count);
}

void TComEngine::AnswerTimerExpired()
{
    FTimer->Stop();
    switch (FComState) {
    case cst_WAIT:
        SetState(cst_TIMEDOUT);
        Count(TComCounter::Timeouts);
        TimeoutRule();
        break;
    case cst_RX:
        // Bytes waiting unannounced (held back, or a released hold's notice not yet
        // delivered) came within the gap: the line was not silent, the gap starts again.
        EndNoticeHold();
        if (FRxCount <= GapRestartLimit && FComPort->bytesAvailable() > 0) {
            ArmTimer();
            break;
        }
        AnswerComplete(0);
        break;
    default: SetState(cst_IDLE); break;
    }
}

void TComEngine::TimeoutRule()
{
    if (FTerminatedErrorOn)
        return;
    FErrorFlagByErrorSend = false;
    FTimer->Stop();
    // The transaction is over: the link-grant time runs from here.
    RestartHold();
    if (RetriesLeft()) {
        Retry();
        return;
    }
    SetState(cst_FAILED);
    FInTransaction = false;
    Log("FERR", QStringLiteral("No answer!"));
    SetState(cst_IDLE);
    RaiseError(ErrorEvent::OnError, QStringLiteral("No answer!"), cfk_NoAnswer);
}

// The frame goes again as the next try of the same exchange, after the line is quiet.
void TComEngine::Retry()
{
    SetState(cst_TX);
    ++FRetryCount;
    FInTransaction = true;
    ClearRx();
    if (!FComPort->isOpen()) {
        DropShadow();
        NoPortForSend();
        return;
    }
    Count(TComCounter::Retries);
    StartWrite(wk_Retry);
}

void TComEngine::ShadowTimerExpired()
{
    if (FInTransaction) {
        DropShadow();
        return;
    }
    LogAndDropShadow();
}

void TComEngine::PortFault(const QString &portMessage, int systemCode, const QString &systemMessage)
{
    if (!IsFatalPortFault(portMessage))
        return;
    DropShadow();
    FTimer->Stop();
    StopHold();
    SetState(cst_FAILED);
    Log("ERR", Fmt("ComEngineError:  ComportMsg: %s, WinErrorCode: %d, WinMsg: %s", portMessage, systemCode,
                   systemMessage));
    const bool exchangeOpen = FInTransaction;
    FInTransaction = false;
    const bool first = !FTerminatedErrorOn;
    FTerminatedErrorOn = true;
    // An owner waiting for an answer must hear that none will come.
    if (exchangeOpen)
        RaiseError(ErrorEvent::OnError, TerminatedErrorText, cfk_PortLost);
    if (!first)
        return;
    CallLinks(&TComEngineEventLinks::FOnComEngineTerminatedError, TerminatedErrorText, int32_t(-1));
    if (OnComEngineTerminatedError)
        OnComEngineTerminatedError(this, TerminatedErrorText, -1);
}

// A refusal ends the exchange at once: sending the same request again would only be refused
// again, and waiting out the time-out would report a missing answer that is not the cause.
void TComEngine::RequestRefused(const QString &text)
{
    if (!FInTransaction || (FComState != cst_WAIT && FComState != cst_RX)) {
        Log("SYS", text);
        return;
    }
    FTimer->Stop();
    EndNoticeHold();
    RestartHold();
    ClearRx();
    SetState(cst_FAILED);
    FInTransaction = false;
    Log("FERR", text);
    SetState(cst_IDLE);
    RaiseError(ErrorEvent::OnError, text, cfk_Refused);
}

int TComEngine::SlaveFrameBytesToCome(const uint8_t *buffer, int count)
{
    constexpr int ShortestFrame = 5; // delimiter, address, command, byte count, check byte
    if (!buffer || count < 0)
        return 2 + ShortestFrame;
    for (int i = 2; i < count; ++i) {
        if (buffer[i - 2] != 0xFF || buffer[i - 1] != 0xFF || buffer[i] == 0xFF)
            continue;
        THART_FrameLayout layout;
        HARTFrameLayout(buffer + i, count - i, layout);
        if (layout.Kind != hfk_SlaveToMaster && layout.Kind != hfk_Burst)
            continue;
        const int frameEnd = i + (layout.HeaderComplete ? layout.FrameLen : layout.DataPos + 1);
        return std::max(0, frameEnd - count);
    }
    // No slave frame has begun: two preambles and the shortest frame are still to come,
    // less the preambles already at the end.
    int preambles = 0;
    while (preambles < 2 && preambles < count && buffer[count - 1 - preambles] == 0xFF)
        ++preambles;
    return 2 - preambles + ShortestFrame;
}

int TComEngine::CompleteSlaveFrameLength(const uint8_t *buffer, int count)
{
    if (!buffer)
        return 0;
    for (int i = 2; i < count; ++i) {
        if (buffer[i - 2] != 0xFF || buffer[i - 1] != 0xFF || buffer[i] == 0xFF)
            continue;
        THART_FrameLayout layout;
        HARTFrameLayout(buffer + i, count - i, layout);
        if (layout.Kind != hfk_SlaveToMaster && layout.Kind != hfk_Burst)
            continue; // not a slave's frame (an echoed request, noise): look further
        if (!layout.HeaderComplete || layout.Truncated)
            return 0;
        return i + layout.FrameLen;
    }
    return 0;
}

} // namespace orvex
