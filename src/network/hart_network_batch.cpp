// SPDX-License-Identifier: GPL-3.0-or-later
// THARTNetwork: starting, steering and cancelling a single command or batch for one device
// (TSingleBatchProcess, also with auto-repeat) and the identification batch over all
// devices (TMultiBatchProcess).
#include "network/hart_network.h"

#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "network/multi_batch_process.h"
#include "network/single_batch_process.h"

namespace orvex {

// Refuses when the index has no device or any process runs. Only then does it stop auto-repeat,
// reset FSingleEndCause and pass a one-command TSingleBatchProcess to RunProcess, whose result is
// returned. The process gets the network's current FSystemStatus, not a status from the caller.
bool THARTNetwork::SendOneCmd(int index)
{
    if (!GetDevice(index) || AnyProcessRunning())
        return false;
    StopAutoTimerRepeatMode();
    FSingleEndCause = sec_Done;
    return RunProcess(std::make_unique<TSingleBatchProcess>(*this, SingleRecord(), TSingleBatchProcess::sbk_OneCommand, index,
                                                            FSystemStatus));
}

bool THARTNetwork::StartSingleBatchCommandList(int index, TSystemStatus sys_status)
{
    // Auto-repeat is stopped before the checks, so an auto-repeating batch is asked to stop even
    // when this call then returns false. A device with an empty batch list is refused.
    StopAutoTimerRepeatMode();
    const THART_Generic *dev = GetDevice(index);
    if (!dev || dev->BatchList().empty() || AnyProcessRunning())
        return false;
    FSingleEndCause = sec_Done;
    return RunProcess(
        std::make_unique<TSingleBatchProcess>(*this, SingleRecord(), TSingleBatchProcess::sbk_Batch, index, sys_status));
}

bool THARTNetwork::StartSingleBatchCommandListAutoTimerRepeatMode(int index, uint32_t AutoRepeatTimeInSec,
                                                                 TSystemStatus sys_status)
{
    // A running auto-repeat timer refuses a second start. Unlike the other starts, this one
    // neither stops auto-repeat nor resets FSingleEndCause.
    if (AutoRepeatTimerIsProgress())
        return false;
    if (!GetDevice(index) || AnyProcessRunning())
        return false;
    return RunProcess(std::make_unique<TSingleBatchProcess>(*this, SingleRecord(), TSingleBatchProcess::sbk_AutoRepeat, index,
                                                            sys_status, AutoRepeatTimeInSec));
}

void THARTNetwork::StopAutoTimerRepeatMode()
{
    // Acts only when the active process is a single batch whose auto-repeat is on; any other
    // running process is left alone.
    if (TSingleBatchProcess *single = ActiveSingle(); single && single->AutoRepeatActive())
        single->StopAutoRepeat();
}

void THARTNetwork::CancelSingleBatch()
{
    // Does nothing when no single batch is active.
    if (TSingleBatchProcess *single = ActiveSingle())
        single->Cancel();
}

uint64_t THARTNetwork::DeferOneDeviceCMDErrorAnswer()
{
    TSingleBatchProcess *single = ActiveSingle();
    // Gives 0 when no single batch is active; otherwise the process hands out the ticket.
    return single ? single->DeferErrorAnswer() : 0;
}

bool THARTNetwork::AnswerOneDeviceCMDError(uint64_t ticket, TRetryErrorMode answer)
{
    TSingleBatchProcess *single = ActiveSingle();
    // False when no single batch is active or the process rejects the ticket or answer.
    return single && single->AnswerError(ticket, answer);
}

// --- identification batch over all devices ----------------------------------------------

int THARTNetwork::GetNextMultiBatchDevIndex(int last_dev_index) const
{
    // The scan starts after last_dev_index, or at 0 for any negative value. A device qualifies
    // with a non-zero DevID, or with a zero DevID when its possible-zero mode is on. Example: with
    // four devices where only index 2 qualifies, -1 gives 2 and 2 gives -1.
    for (int i = last_dev_index < 0 ? 0 : last_dev_index + 1; i < GetDeviceCount(); ++i) {
        const THART_Generic *dev = GetDevice(i);
        if (dev && (dev->DeviceIdentData().DevID() != 0 || dev->DevIDIsPossibleZeroModeOn()))
            return i;
    }
    return -1;
}

bool THARTNetwork::GetTagsMessage()
{
    // Auto-repeat and recording are stopped first, even when the call then returns false because a
    // process runs or no device is listed.
    StopAutoTimerRepeatMode();
    RecordingStop();
    if (AnyProcessRunning() || GetDeviceCount() == 0)
        return false;
    return RunProcess(std::make_unique<TMultiBatchProcess>(*this));
}

void THARTNetwork::CancelMultiBatchProgress()
{
    // Does nothing when no multi batch is active.
    if (auto *multi = Active<TMultiBatchProcess>())
        multi->Cancel();
}

} // namespace orvex
