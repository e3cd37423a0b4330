// SPDX-License-Identifier: GPL-3.0-or-later
// What a network process is given at its start: its options by value, and the network's
// records it leaves its results in (the windows read them through the network's getters
// after the process has ended), as references the network hands out itself. A process
// reads and writes nothing else of the network's state.
#pragma once

#include "network/network_types.h"

#include <cstdint>

namespace orvex {

// How the last single-device command or batch went.
struct TSingleBatchRecord {
    bool &LastCMDNoAnswerError;
    int32_t &RefusedItems;
    TSingleEndCause &EndCause;
    uint64_t &AnswerTickets; // the last ticket handed out for an answer given later
};

// Where detection stands.
struct TDetectionRecord {
    uint8_t &DetectIndex;
    TFoundTypes &DetectStateProgress;
};

// Polling's settings that hold for a whole poll.
struct TPollingOptions {
    int32_t ErrorDevThreshold = 1;
    bool TimeManagementOn = false;
    uint32_t WaitNextCMDTime = 0;
    uint32_t WaitNextDeviceTime = 0;
    uint32_t WaitNextCycleTime = 0;
};

// Polling's time limits: the caller may change them while polling runs, and their seconds
// left outlive it.
struct TPollingLimits {
    const bool &UserMaxTimerModeEnabled;
    const uint32_t &UserMaxTimerValue;
    const bool &GlobalMaxTimerModeEnabled;
    const uint32_t &GlobalMaxTimerValue;
    const bool &TimerImmediatelyStop;
    int32_t &AktUserMaxTimerValue;
    int32_t &AktGlobalMaxTimerValue;
    bool &GlobalMaxTimerExpiredOnce;
};

} // namespace orvex
