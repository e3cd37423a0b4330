// SPDX-License-Identifier: GPL-3.0-or-later
// THARTNetwork: the recording cycle as the network's background process (TRecordingProcess):
// starting it, the start trigger, stopping, suspending and resuming it, and what the
// network reports of it.
#include "network/hart_network.h"

#include "hart/hart_generic.h"
#include "network/device_slot.h"
#include "network/recording_process.h"
#include "transport/engine_clock.h"

namespace orvex {

bool THARTNetwork::StartRecording(uint32_t mode, uint32_t options, int32_t devIndex, bool waitTrigger)
{
    // A cycle in progress gives true and is left untouched, even when the mode or device differ.
    if (RecordingIsProgress())
        return true;
    const TNetworkDeviceSlot *slot = GetDevice_(devIndex);
    // Refused for a missing device, or one whose network policy reports no recording mode.
    if (!slot || !slot->GetDevice() || !slot->NetworkPolicy().IsDeviceHasRecordingMode(*slot->GetDevice()))
        return false;
    StopAutoTimerRepeatMode();
    // A normal recording takes the network: never from under a process that runs.
    if (mode == rec_mode_Normal && AnyProcessRunning())
        return false;
    TRecordingCycleSettings settings = FRecordingDefaults;
    settings.Mode = mode;
    settings.Options = options;
    settings.DevIndex = devIndex;
    auto process = std::make_unique<TRecordingProcess>(*this, settings);
    // A failed Prepare returns false and keeps the old background process.
    if (!process->Prepare())
        return false;
    // A previous, not-started process first has its state saved and is disposed of through
    // RecordingEnded.
    if (FBackground)
        RecordingEnded(FBackground.get());
    FBackground = std::move(process);
    // The process's own end is routed through RecordingEnded, which saves its results for the
    // getters.
    FBackground->OnEnded = [this](TRecordingProcess *p) { RecordingEnded(p); };
    // Results saved from an earlier cycle are cleared, so the getters show the new one.
    FRecordingLastError.clear();
    FRecordingState = rec_stat_NotDefined;
    FRecordingStatus = rstatus_NotDefined;
    if (waitTrigger)
        FBackground->WaitStartTrigger();
    else
        FBackground->StartNow(false);
    return true;
}

// The ended cycle keeps its state for the getters and is freed once the event being handled
// is over (its code may still be on the stack).
void THARTNetwork::RecordingEnded(TRecordingProcess *process)
{
    // Calls for a process that is no longer the background are ignored.
    if (!process || FBackground.get() != process)
        return;
    FRecordingState = process->State();
    FRecordingStatus = process->Status();
    FRecordingLastError = process->LastError();
    DisposeLater(std::move(FBackground));
}

bool THARTNetwork::StartRecordingNow(uint32_t aRecordingMode, uint32_t aRecordingOptions, int32_t aDevIndexID)
{
    // Starts at once, without waiting for a trigger.
    return StartRecording(aRecordingMode, aRecordingOptions, aDevIndexID, false);
}

bool THARTNetwork::StartRecordingAndWaitStartTrigger(uint32_t aRecordingMode, uint32_t aRecordingOptions,
                                                     int32_t aDevIndexID)
{
    // The cycle is prepared and then waits for StartRecordingStartTrigger.
    return StartRecording(aRecordingMode, aRecordingOptions, aDevIndexID, true);
}

bool THARTNetwork::StartRecordingStartTrigger(int32_t vaDevIndexID)
{
    // Only the device being recorded can trigger the start; the result comes from the process.
    if (!RecordingIsProgress() || FBackground->Settings().DevIndex != vaDevIndexID)
        return false;
    return FBackground->StartTrigger();
}

void THARTNetwork::StopRecording(int32_t vaDevIndexID, bool aStopImmediately)
{
    if (!RecordingIsProgress())
        return;
    // -1 stops the recording of any device.
    if (vaDevIndexID != -1 && vaDevIndexID != FBackground->Settings().DevIndex)
        return;
    FBackground->Stop(aStopImmediately);
}

void THARTNetwork::SuspendRecording(bool aStartIdleChecker)
{
    // Does nothing when no recording is in progress.
    if (RecordingIsProgress())
        FBackground->Suspend(aStartIdleChecker);
}

void THARTNetwork::ResumeRecording()
{
    // Does nothing when no recording is in progress.
    if (RecordingIsProgress())
        FBackground->Resume();
}

// A background process that has not Started, such as one still waiting, does not count as in
// progress.
bool THARTNetwork::RecordingIsProgress() const { return FBackground && FBackground->Started(); }

// Only a normal-mode recording holds the network.
bool THARTNetwork::RecordingHoldsNetwork() const { return RecordingIsProgress() && FBackground->IsNormal(); }

bool THARTNetwork::RecordingCountsTraffic() const
{
    // Traffic is counted only for a normal recording whose settings enable CountTxRx.
    return RecordingHoldsNetwork() && FBackground->Settings().CountTxRx;
}

// While a background process exists, its live state is read; otherwise the state saved by
// RecordingEnded is given.
TRecordingState THARTNetwork::RecordingState() const { return FBackground ? FBackground->State() : FRecordingState; }

TRecordingStatusIn THARTNetwork::RecordingStatus() const
{
    return FBackground ? FBackground->Status() : FRecordingStatus;
}

// Gives 0 when no recording is in progress.
int32_t THARTNetwork::RecordingMode() const { return RecordingIsProgress() ? int32_t(FBackground->Settings().Mode) : 0; }

int32_t THARTNetwork::RecordingDevIndex() const { return RecordingIsProgress() ? FBackground->Settings().DevIndex : 0; }

bool THARTNetwork::RecordingSuspended() const { return RecordingIsProgress() && FBackground->Suspended(); }

bool THARTNetwork::RecordingFirstCycleEnd() const { return RecordingIsProgress() && FBackground->FirstCycleEnd(); }

// Gives -1 when no recording is in progress.
int32_t THARTNetwork::RecordingIdleSecondsLeft() const
{
    return RecordingIsProgress() ? FBackground->IdleSecondsLeft() : -1;
}

} // namespace orvex
