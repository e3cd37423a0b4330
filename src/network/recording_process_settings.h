// SPDX-License-Identifier: GPL-3.0-or-later
// TRecordingCycleSettings: everything a recording cycle runs by, handed to it by value when it
// starts, so the cycle never reads the network's fields.
#pragma once

#include "network/network_types.h"

#include <cstdint>

namespace orvex {

// How a recording runs: what the caller asked for and the network's recording settings.
struct TRecordingCycleSettings {
    uint32_t Mode = rec_mode_Normal;
    uint32_t Options = 0;        // passed to the device's batch builder (1: with the echo curve)
    int32_t DevIndex = 0;
    uint8_t MaxErrRetry = 3;     // the transport's retries while the cycle runs
    uint32_t ReSendMaxRetryNum = 3; // re-sends of a frame after a spoilt answer
    bool EnabledSuspendMode = true; // a silent recording gives way to other processes
    uint32_t SuspendReTime = 10;    // seconds of idleness before a suspended cycle comes back
    bool CountTxRx = false;         // count the frames of a normal recording in the device's counters
    uint32_t IdleTickMs = 1000;     // tick of the idle checker
};

} // namespace orvex
