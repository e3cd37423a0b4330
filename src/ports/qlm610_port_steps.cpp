// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/qlm610_port_steps.h"

#include "transport/engine_clock.h"
#include "transport/qt_serial_line.h"

namespace orvex {

TQLM610PortSteps::TQLM610PortSteps(EngineClock *clock, TQLM610ComPort::LineFactory makeLine)
    : FClock(clock ? clock : &EngineClock::Qt()),
      FMakeLine(makeLine ? std::move(makeLine)
                         : TQLM610ComPort::LineFactory([] { return std::make_unique<QtSerialLine>(); }))
{
}

TQLM610PortSteps::~TQLM610PortSteps()
{
    // The token is raised before anything is torn down, so a callback already posted by a running
    // step finds a stale token and returns without answering.
    ++FToken;
    Drop();
    // The blinking port is destroyed directly here, without FlashingDTROff, since the object is
    // going away.
    FBlink.reset();
}

void TQLM610PortSteps::Drop()
{
    if (!FPort)
        return;
    // The port may be inside its own event: it goes once that has returned.
    TQLM610ComPort *p = FPort.release();
    // The three callbacks are cleared so that the closed port, which lives on until its posted
    // deletion runs, cannot call back into these steps.
    p->OnCommandEngineStateChanged = nullptr;
    p->OnFindBTModemEnd = nullptr;
    p->OnCommandListProcessEnd = nullptr;
    p->close();
    // Deletion is posted to the clock rather than done here, because this call may come from
    // inside one of the port's own callbacks.
    FClock->Post([p] { delete p; });
}

TQLM610ComPort &TQLM610PortSteps::Fresh(const QString &port, int subTypeID)
{
    Drop();
    // Every step gets a brand-new port built with the same line factory, and the previous port has
    // been dropped first.
    FPort = std::make_unique<TQLM610ComPort>(FMakeLine(), FClock, FMakeLine);
    FPort->SetCommandSendSettings(CmdSendSet_OpenPortAutoIfNotOpen);
    FPort->SetDevSubTypeID(subTypeID);
    FPort->setPortName(port);
    return *FPort;
}

bool TQLM610PortSteps::SendReadStatusCmdToModem(const QString &port, int subTypeID,
                                                std::function<void(bool, std::uint16_t)> done)
{
    // Blinking is stopped only when it runs on the very port about to be opened for the status
    // read; blinking on another port goes on.
    if (FBlink && FBlink->FlashingDTREnabled() && FBlink->portName() == port)
        FlashingDTROff();
    TQLM610ComPort &p = Fresh(port, subTypeID);
    const quint64 token = ++FToken;
    p.OnCommandEngineStateChanged = [this, token, done](TCommandEngineState s) {
        // Only the current step's move to idle counts; earlier states and callbacks from dropped
        // steps are ignored.
        if (s != cmest_Idle || token != FToken)
            return;
        // The exchange reports its outcome right after it went idle: it is read afterwards.
        FClock->Post([this, token, done] {
            if (token != FToken || !FPort)
                return;
            // "Answered" covers both a successful exchange and a device that answered with an
            // error code; any other send error counts as no answer.
            const bool answered = FPort->LastCommandSendError() == csErr_NoErrorCmdSuccessfull
                || FPort->LastCommandSendError() == csErr_DevAnsweredErrorSeeErrorCode;
            const TCommandEngineErrStatus es = FPort->CommandEngine().ErrStat();
            // Error is ORed with Status shifted into bits 8-15; for example, Error 0x0003 and
            // Status 0x40 give 0x4003.
            const auto word = std::uint16_t(es.Error | (uint16_t(es.Status) << 8));
            // The token is raised and the port dropped before done runs, so done may start a new
            // step at once.
            ++FToken;
            Drop();
            done(answered, word);
        });
    };
    // If the exchange fails to start, the port is dropped and false is returned, and done is never
    // called.
    if (p.SendReadStatusCmdToModem() != csErr_NoErrorCmdSuccessfull) {
        ++FToken;
        Drop();
        return false;
    }
    return true;
}

bool TQLM610PortSteps::SendFindBTModulCmdToModem(const QString &usbPort, int subTypeID, const QString &btPort,
                                                 std::function<void(bool)> done)
{
    if (FBlink && FBlink->FlashingDTREnabled())
        FlashingDTROff();
    // SubTypeID 2000 is replaced by -1 for the USB port; unlike the status read, this port is
    // opened explicitly before the command.
    TQLM610ComPort &p = Fresh(usbPort, subTypeID == 2000 ? -1 : subTypeID);
    if (!p.open()) {
        Drop();
        return false;
    }
    const quint64 token = ++FToken;
    p.OnFindBTModemEnd = [this, token, done](bool found, const QString &) {
        if (token != FToken)
            return;
        // done and this are copied into locals first, because Drop clears OnFindBTModemEnd and so
        // destroys this lambda and its captures while it is still running.
        auto answer = done;
        TQLM610PortSteps *self = this;
        ++FToken;
        self->Drop();
        // The answer is posted so that done runs only after the port's event has returned.
        self->FClock->Post([answer, found] { answer(found); });
    };
    if (!p.SendFindBTModulCmdToModem(btPort)) {
        ++FToken;
        Drop();
        return false;
    }
    return true;
}

void TQLM610PortSteps::FlashingDTROn(const QString &port, int halfPeriodMs)
{
    FlashingDTROff();
    // The blinking port is separate from the step port, so it can keep blinking while a step runs
    // on another port; Cancel leaves it running.
    FBlink = std::make_unique<TQLM610ComPort>(FMakeLine(), FClock, FMakeLine);
    FBlink->SetCommandSendSettings(CmdSendSet_OpenPortAutoIfNotOpen);
    FBlink->FlashingDTR(port, -1, halfPeriodMs);
}

void TQLM610PortSteps::FlashingDTROff()
{
    if (!FBlink)
        return;
    FBlink->FlashingDTROff();
    FBlink.reset();
}

void TQLM610PortSteps::Cancel()
{
    // Pending callbacks see the new token and never answer; an active blink is not touched.
    ++FToken;
    Drop();
}

} // namespace orvex
