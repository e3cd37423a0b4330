// SPDX-License-Identifier: GPL-3.0-or-later
// The polling list: one item per polled device with the state of each of its polling
// commands in the current pass and the device's running error count.
#pragma once

#include "network/network_types.h"

#include <cstdint>
#include <vector>

namespace orvex {

struct TPollingCMDItem {
    uint16_t FCMDIDNum = 0;
    TPollingCMDStates FCMDState = pcmd_NotDef;
};

class TPollingListItem {
public:
    static constexpr int32_t MaxErrorCount = 2147483646;

    TPollingListItem(TPollingItemType type, uint8_t devIndex) : fItemType(type), fDev_index(devIndex) {}

    TPollingItemType fItemType = pit_No_Visual_Item;
    uint8_t fDev_index = 0;
    bool fItem_del = false;
    int32_t fErr_db = 0;
    bool fErr_ModOn = false;

    // Count + 1 (up to MaxErrorCount); a count above 0 puts the device in error mode.
    void IncErrorDB();
    // Count - 1, not below 0.
    void DecErrorDB();
    void ClearErrorDB();
    void ClearErrorStateOk() { fErr_ModOn = false; }

    uint8_t Dev_CMD_dbNUM() const { return FCmdDbNum; }
    // A new count empties the command list.
    void SetDev_CMD_dbNUM(uint8_t n);
    void DelAllCmdListItem() { FCmdList.clear(); }
    const std::vector<TPollingCMDItem> &CmdList() const { return FCmdList; }

    void SetQweryParancs(uint16_t cmd) { SetState(cmd, pcmd_Qwery); }
    void SetOkParancsAnswered(uint16_t cmd) { SetState(cmd, pcmd_Answered); }
    void SetErrorParancsNotAnswered(uint16_t cmd) { SetState(cmd, pcmd_NoAnswered); }
    void SetOkParancsAnsweredButError(uint16_t cmd) { SetState(cmd, pcmd_AnsweredButError); }
    // Every state back to not defined (a new pass begins).
    void ResetCmdStates();
    // Every command of the pass answered (false for an empty list or a short one).
    bool IsAllParancsAnswered() const;
    bool IsAnyParancsAnswered() const;

private:
    void SetState(uint16_t cmd, TPollingCMDStates state);

    uint8_t FCmdDbNum = 0;
    std::vector<TPollingCMDItem> FCmdList;
};

} // namespace orvex
