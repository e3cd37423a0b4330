// SPDX-License-Identifier: GPL-3.0-or-later
// THARTNetwork: the device windows, shown and hidden through the device slots, with the
// polling list kept in step (a measurement or visible trend window puts its device in the
// list; hiding the last one while polling with no window left stops polling).
#include "network/hart_network.h"

#include "network/device_slot.h"

namespace orvex {

// --- device windows ---------------------------------------------------------------------

int THARTNetwork::MeasWindowNumbers() const
{
    // Counts the slots whose measurement window is open.
    int n = 0;
    for (const auto &slot : FDevices)
        n += slot->MeasWindowIsOpen() ? 1 : 0;
    return n;
}

int THARTNetwork::TrendWindowNumbers() const
{
    int n = 0;
    // Counts open trend windows, hidden ones included.
    for (const auto &slot : FDevices)
        n += slot->TrendWindowIsOpen() ? 1 : 0;
    return n;
}

int THARTNetwork::VisibleTrendWindowNumbers() const
{
    // Counts only visible trend windows. PollingCheckStillNeeded uses this count, so a hidden
    // trend window does not keep polling alive.
    int n = 0;
    for (const auto &slot : FDevices)
        n += slot->TrendWindowIsVisible() ? 1 : 0;
    return n;
}

bool THARTNetwork::DevicePrgWin() const
{
    // True as soon as any slot has its program window open.
    for (const auto &slot : FDevices)
        if (slot->ProgWindowIsOpen())
            return true;
    return false;
}

bool THARTNetwork::ShowDeviceMeroAblak(int tdev_index)
{
    // An unknown index gives false. The window is shown even if it is already open.
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    if (!slot)
        return false;
    slot->ShowMeasWindow();
    // In no-window mode the caller fills the list, so showing a window does not touch it.
    if (!FPollingIsNoWindowModeEN)
        PollingListAdd(uint8_t(tdev_index), pit_MeasWinItem);
    return true;
}

void THARTNetwork::HideDeviceMeroAblak(int tdev_index)
{
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    // A window that is not open is left alone, so no polling item is removed for it.
    if (!slot || !slot->MeasWindowIsOpen())
        return;
    slot->HideMeasWindow();
    if (!FPollingIsNoWindowModeEN)
        PollingListRemove(uint8_t(tdev_index), pit_MeasWinItem);
}

void THARTNetwork::HideAllDeviceMeroAblak()
{
    // Each close may stop polling through PollingCheckStillNeeded once no window is left.
    for (int i = 0; i < GetDeviceCount(); ++i)
        HideDeviceMeroAblak(i);
}

bool THARTNetwork::ShowDeviceTrendAblak(int tdev_index)
{
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    if (!slot)
        return false;
    slot->ShowTrendWindow();
    if (!FPollingIsNoWindowModeEN)
        PollingListAdd(uint8_t(tdev_index), pit_TrendWinItem);
    return true;
}

void THARTNetwork::CloseDeviceTrendAblak(int tdev_index, bool Win_Free_AT_Close)
{
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    if (!slot || !slot->TrendWindowIsOpen())
        return;
    // Win_Free_AT_Close is passed to the slot unchanged.
    slot->CloseTrendWindow(Win_Free_AT_Close);
    if (!FPollingIsNoWindowModeEN)
        PollingListRemove(uint8_t(tdev_index), pit_TrendWinItem);
}

void THARTNetwork::CloseAllDeviceTrendAblak()
{
    // Every trend window is closed with Win_Free_AT_Close set to true.
    for (int i = 0; i < GetDeviceCount(); ++i)
        CloseDeviceTrendAblak(i, true);
}

bool THARTNetwork::ShowDeviceProgAblak(int tdev_index)
{
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    if (!slot)
        return false;
    // Program windows never change the polling list; the show event fires after the window is
    // shown.
    slot->ShowProgWindow();
    if (OnDeviceProgWinShow)
        OnDeviceProgWinShow(this, FMyID, tdev_index);
    return true;
}

void THARTNetwork::CloseDeviceProgAblak(int tdev_index)
{
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    if (!slot || !slot->ProgWindowIsOpen())
        return;
    slot->CloseProgWindow();
    // The close event fires only when a program window was open.
    if (OnDeviceProgWinClose)
        OnDeviceProgWinClose(this, FMyID, tdev_index);
}

bool THARTNetwork::ShowDeviceCalAblak(int tdev_index)
{
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    // Refused when calibration is not enabled for the slot.
    if (!slot || !slot->CalibrateIsEnabled())
        return false;
    slot->ShowCalWindow();
    if (OnDeviceCalWinShow)
        OnDeviceCalWinShow(this, FMyID, tdev_index);
    return true;
}

void THARTNetwork::CloseDeviceCalAblak(int tdev_index)
{
    TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    if (!slot || !slot->CalWindowIsOpen())
        return;
    slot->CloseCalWindow();
    // The close event fires only when a calibration window was open.
    if (OnDeviceCalWinClose)
        OnDeviceCalWinClose(this, FMyID, tdev_index);
}

bool THARTNetwork::DeviceCalibrateIsEnabled(int tdev_index) const
{
    const TNetworkDeviceSlot *slot = GetDevice_(tdev_index);
    // False for an unknown index.
    return slot && slot->CalibrateIsEnabled();
}

} // namespace orvex
