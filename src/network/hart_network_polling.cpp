// SPDX-License-Identifier: GPL-3.0-or-later
// THARTNetwork: starting, pausing and stopping polling (TPollingProcess), its time limits'
// settings, and the upkeep of the polling list as windows open and close or a caller
// fills it.
#include "network/hart_network.h"

#include "hart/hart_generic.h"
#include "network/device_slot.h"
#include "network/polling_process.h"

#include <algorithm>

namespace orvex {

// --- starting ---------------------------------------------------------------------------

// Once the system limit has run out, polling never starts again on this network, in any mode.
bool THARTNetwork::PollingRefusedByExpiredLimit()
{
    // Reads FPollingGlobalMaxTimerMarLejartEgyszer, which is also passed to each polling process
    // among its limits.
    if (!FPollingGlobalMaxTimerMarLejartEgyszer)
        return false;
    // Each refused start writes this log line once more.
    AddLog("SYS", QStringLiteral("The Polling Max Timer has expired! Query the device can not be started again..."));
    return true;
}

bool THARTNetwork::DevicesPollingOn_ATMeasWindowMode()
{
    // Polling that already runs counts as success, and its mode is left unchanged.
    if (PollingStateIsProgress())
        return true;
    if (PollingRefusedByExpiredLimit())
        return false;
    // The mode flag is set before StartPolling and stays set even when the start then fails.
    FPollingIsNoWindowModeEN = false;
    return StartPolling(false);
}

bool THARTNetwork::DevicePollingOn_ATNoWindowModeEnabled()
{
    if (PollingStateIsProgress())
        return true;
    if (PollingRefusedByExpiredLimit())
        return false;
    FPollingIsNoWindowModeEN = true;
    return StartPolling(false);
}

bool THARTNetwork::SetPollingNoWindowModeEnabled(bool on)
{
    // The mode cannot change while polling runs.
    if (PollingStateIsProgress())
        return false;
    // Leaving no-window mode drops every item, including items added for windows.
    if (FPollingIsNoWindowModeEN && !on)
        FPollingList.clear();
    FPollingIsNoWindowModeEN = on;
    return true;
}

// One cycle keeps whichever window mode was set last.
bool THARTNetwork::DevicePollingOn_ONECycle()
{
    if (PollingStateIsProgress())
        return true;
    if (PollingRefusedByExpiredLimit())
        return false;
    return StartPolling(true);
}

bool THARTNetwork::StartPolling(bool oneCycle)
{
    // Auto-repeat is stopped before the checks. An empty device list or any running process then
    // refuses the start.
    StopAutoTimerRepeatMode();
    if (GetDeviceCount() == 0 || AnyProcessRunning())
        return false;
    // The options and limits are filled from the network's fields at the time of the start.
    TPollingOptions options;
    options.ErrorDevThreshold = FPollingErrorDevThreshold;
    options.TimeManagementOn = FPollingIsTimeManagmentOn;
    options.WaitNextCMDTime = FPollingWaitNextCMDTime;
    options.WaitNextDeviceTime = FPollingWaitNextDeviceTime;
    options.WaitNextCycleTime = FPollingWaitNextCycleTime;
    const TPollingLimits limits{FPollingUserMaxTimerModeEnabled,  FPollingUserMaxTimerValue,
                                FPollingGlobalMaxTimerModeEnabled, FPollingGlobalMaxTimerValue,
                                FPollingTimerImmediatelyStop,      FAktPollingUserMaxTimerValue,
                                FAktPollingGlobalMaxTimerValue,    FPollingGlobalMaxTimerMarLejartEgyszer};
    return RunProcess(std::make_unique<TPollingProcess>(*this, options, limits, oneCycle));
}

bool THARTNetwork::PreparePollingItem(TPollingListItem &item)
{
    // For an unknown device the item's command count becomes 0 and the item reports false.
    THART_Generic *dev = GetDevice(item.fDev_index);
    if (!dev) {
        item.SetDev_CMD_dbNUM(0);
        return false;
    }
    dev->PrepareMeasBatch();
    // The count is capped at 255. Example: a 300-command measurement batch stores 255.
    item.SetDev_CMD_dbNUM(uint8_t(std::min<size_t>(dev->BatchList().size(), 255)));
    item.ResetCmdStates();
    // True only when the device's measurement batch has at least one command.
    return item.Dev_CMD_dbNUM() > 0;
}

void THARTNetwork::RebuildPollingListFromWindows()
{
    // A device with both a measurement window and a visible trend window is added twice.
    // PollingListAdd merges the two into a single pit_MeasTrendWinItem.
    FPollingList.clear();
    for (int i = 0; i < GetDeviceCount(); ++i) {
        TNetworkDeviceSlot *slot = GetDevice_(i);
        if (slot->MeasWindowIsOpen())
            PollingListAdd(uint8_t(i), pit_MeasWinItem);
        if (slot->TrendWindowIsVisible())
            PollingListAdd(uint8_t(i), pit_TrendWinItem);
    }
}

void THARTNetwork::SetPollingTimeManagement(bool on, uint32_t nextCmdMs, uint32_t nextDeviceMs, uint32_t nextCycleMs)
{
    // Only stores the values; StartPolling reads them into the options of the next process.
    FPollingIsTimeManagmentOn = on;
    FPollingWaitNextCMDTime = nextCmdMs;
    FPollingWaitNextDeviceTime = nextDeviceMs;
    FPollingWaitNextCycleTime = nextCycleMs;
}

// --- pause, resume, stop ----------------------------------------------------------------

void THARTNetwork::DevicesPollingPause()
{
    // Does nothing when no polling is active.
    if (TPollingProcess *polling = ActivePolling())
        polling->Pause();
}

bool THARTNetwork::DevicesPollingResume()
{
    TPollingProcess *polling = ActivePolling();
    // False when no polling is active or the process refuses to resume.
    return polling && polling->Resume();
}

void THARTNetwork::DevicesPollingStop()
{
    // A stop request marked per_User, the same request PollingCheckStillNeeded makes when no
    // window is left.
    if (TPollingProcess *polling = ActivePolling())
        polling->StopRequest(TPollingProcess::per_User, false);
}

void THARTNetwork::DevicesPollingStopImmediately()
{
    // Does nothing when no polling is active.
    if (TPollingProcess *polling = ActivePolling())
        polling->StopImmediately();
}

// --- time limits ------------------------------------------------------------------------

void THARTNetwork::SetDevicePollingUserMaxTimerMode(bool max_timer_mode_active, uint32_t max_timer_value)
{
    FPollingUserMaxTimerModeEnabled = max_timer_mode_active;
    // Never longer than the system limit.
    FPollingUserMaxTimerValue = std::min(max_timer_value, FPollingGlobalMaxTimerValue);
    // While polling, the running user countdown restarts from the new value.
    if (PollingStateIsProgress())
        FAktPollingUserMaxTimerValue = int32_t(FPollingUserMaxTimerValue);
}

void THARTNetwork::SetPollingGlobalMaxTimerValue(uint32_t seconds)
{
    // Capped to fit the int32_t countdown. Example: 0x80000000 stores 0x7FFFFFFF. The running
    // global countdown is reset at once, even during polling, and the user limit is clamped again.
    FPollingGlobalMaxTimerValue = std::min<uint32_t>(seconds, 0x7FFFFFFF);
    FAktPollingGlobalMaxTimerValue = int32_t(FPollingGlobalMaxTimerValue);
    FPollingUserMaxTimerValue = std::min(FPollingUserMaxTimerValue, FPollingGlobalMaxTimerValue);
}

// --- polling list upkeep ----------------------------------------------------------------

TPollingItemType THARTNetwork::MergeItemType(TPollingItemType a, TPollingItemType b)
{
    // Equal types, or a b of pit_No_Visual_Item, keep a, and a pit_No_Visual_Item a takes b. Any
    // two different visual types give pit_MeasTrendWinItem; for example, Meas with Trend, or
    // MeasTrend with Meas.
    if (a == b || b == pit_No_Visual_Item)
        return a;
    if (a == pit_No_Visual_Item)
        return b;
    return pit_MeasTrendWinItem;
}

int THARTNetwork::FoundPollingListItemByDevIndexID(uint8_t dev_index_id) const
{
    // Linear search that returns the first item for the device, or -1.
    for (size_t i = 0; i < FPollingList.size(); ++i)
        if (FPollingList[i].fDev_index == dev_index_id)
            return int(i);
    return -1;
}

void THARTNetwork::PollingListAdd(uint8_t devIndex, TPollingItemType type)
{
    // The list holds one item per device, so a second add updates that item's type.
    const int i = FoundPollingListItemByDevIndexID(devIndex);
    if (i >= 0) {
        TPollingListItem &item = FPollingList[size_t(i)];
        // An item flagged for deletion comes back with only the new type, not merged with its old
        // one.
        item.fItemType = item.fItem_del ? type : MergeItemType(item.fItemType, type);
        item.fItem_del = false;
        return;
    }
    FPollingList.emplace_back(type, devIndex);
    // During polling the new item gets its batch and command count at once, so the running cycle
    // can poll it.
    if (PollingStateIsProgress())
        PreparePollingItem(FPollingList.back());
}

void THARTNetwork::PollingListRemove(uint8_t devIndex, TPollingItemType type)
{
    const int i = FoundPollingListItemByDevIndexID(devIndex);
    if (i >= 0) {
        TPollingListItem &item = FPollingList[size_t(i)];
        // Removing one half of a pit_MeasTrendWinItem keeps the other half. Example: removing Meas
        // leaves Trend.
        if (item.fItemType == pit_MeasTrendWinItem && type != pit_MeasTrendWinItem && type != pit_No_Visual_Item) {
            item.fItemType = type == pit_MeasWinItem ? pit_TrendWinItem : pit_MeasWinItem;
        } else if (item.fItemType == type || type == pit_No_Visual_Item || type == pit_MeasTrendWinItem) {
            TPollingProcess *polling = ActivePolling();
            // While polling runs, the item is only flagged and not erased, so the item positions
            // the process holds, such as CurrentItemIndex, stay valid. The current item is skipped
            // at once.
            if (polling && polling->IsRunning()) {
                item.fItem_del = true;
                item.fItemType = item.fItemType == pit_MeasTrendWinItem ? pit_MeasWinItem : item.fItemType;
                if (i == polling->CurrentItemIndex())
                    polling->SkipCurrentItem();
            } else {
                FPollingList.erase(FPollingList.begin() + i);
            }
        }
    }
    // Runs even when the device was not in the list.
    PollingCheckStillNeeded();
}

void THARTNetwork::PollingCheckStillNeeded()
{
    TPollingProcess *polling = ActivePolling();
    if (!polling || !polling->IsRunning())
        return;
    const bool windowsLeft = MeasWindowNumbers() > 0 || VisibleTrendWindowNumbers() > 0;
    // Stops polling when a cancel is pending, or when no measurement or visible trend window is
    // left outside no-window mode.
    if (polling->CancelRequested() || (!windowsLeft && !FPollingIsNoWindowModeEN))
        DevicesPollingStop();
}

bool THARTNetwork::AddItemToPollingList(uint8_t dev_index_id)
{
    // Only in no-window mode, and only for an existing device.
    if (!FPollingIsNoWindowModeEN || !GetDevice(dev_index_id))
        return false;
    PollingListAdd(dev_index_id, pit_No_Visual_Item);
    return true;
}

bool THARTNetwork::DelItemFromPollingList(uint8_t dev_index_id)
{
    if (!FPollingIsNoWindowModeEN || FoundPollingListItemByDevIndexID(dev_index_id) < 0)
        return false;
    // The pit_No_Visual_Item type removes the item whatever its window type is.
    PollingListRemove(dev_index_id, pit_No_Visual_Item);
    return true;
}

bool THARTNetwork::ClearAllItemFromPollingList()
{
    if (!FPollingIsNoWindowModeEN)
        return false;
    TPollingProcess *polling = ActivePolling();
    // Without running polling the list is simply emptied. During polling every item is flagged
    // instead and the current one is skipped, keeping positions stable.
    if (!polling || !polling->IsRunning()) {
        FPollingList.clear();
        return true;
    }
    for (TPollingListItem &item : FPollingList) {
        item.fItem_del = true;
        if (item.fItemType == pit_MeasTrendWinItem)
            item.fItemType = pit_MeasWinItem;
    }
    polling->SkipCurrentItem();
    return true;
}

} // namespace orvex
