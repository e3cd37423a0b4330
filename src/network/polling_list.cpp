// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/polling_list.h"

#include <algorithm>

namespace orvex {

void TPollingListItem::IncErrorDB()
{
    // The count saturates at MaxErrorCount, so repeated failures cannot overflow the int32_t.
    // Every increment that leaves the count above zero also sets error mode.
    if (fErr_db < MaxErrorCount)
        ++fErr_db;
    if (fErr_db > 0)
        fErr_ModOn = true;
}

void TPollingListItem::DecErrorDB()
{
    if (fErr_db > 0)
        --fErr_db;
}

void TPollingListItem::ClearErrorDB()
{
    fErr_db = 0;
    fErr_ModOn = false;
}

void TPollingListItem::SetDev_CMD_dbNUM(uint8_t n)
{
    // Setting the same count keeps the recorded states. Only a different count discards them, so
    // the list never holds more entries than FCmdDbNum.
    if (n == FCmdDbNum)
        return;
    FCmdDbNum = n;
    FCmdList.clear();
}

void TPollingListItem::SetState(uint16_t cmd, TPollingCMDStates state)
{
    for (TPollingCMDItem &item : FCmdList) {
        if (item.FCMDIDNum == cmd) {
            item.FCMDState = state;
            return;
        }
    }
    // A command not yet listed is appended only while the list is shorter than the count. With a
    // count of 2 and two commands already recorded, a third command is dropped.
    if (FCmdList.size() < FCmdDbNum)
        FCmdList.push_back({cmd, state});
}

void TPollingListItem::ResetCmdStates()
{
    for (TPollingCMDItem &item : FCmdList)
        item.FCMDState = pcmd_NotDef;
}

bool TPollingListItem::IsAllParancsAnswered() const
{
    // A list still shorter than the count means some command has not been queried in this pass, so
    // the pass cannot count as fully answered.
    if (FCmdList.empty() || FCmdList.size() < FCmdDbNum)
        return false;
    return std::all_of(FCmdList.begin(), FCmdList.end(),
                       [](const TPollingCMDItem &i) { return i.FCMDState == pcmd_Answered; });
}

bool TPollingListItem::IsAnyParancsAnswered() const
{
    return std::any_of(FCmdList.begin(), FCmdList.end(),
                       [](const TPollingCMDItem &i) { return i.FCMDState == pcmd_Answered; });
}

} // namespace orvex
