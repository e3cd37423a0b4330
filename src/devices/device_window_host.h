// SPDX-License-Identifier: GPL-3.0-or-later
// How a device slot reaches its windows without knowing about widgets. The program
// registers one window host; it makes a TDeviceWindows for each slot that asks, and the
// slot routes its window operations to it. Without a host (the command-line tool, engine
// tests) a slot only keeps its window flags.
#pragma once

#include <cstdint>
#include <memory>

namespace orvex {

class TDev_HartGeneric;

// The windows of one device slot.
class TDeviceWindows {
public:
    virtual ~TDeviceWindows();
    virtual void ShowMeasWindow() = 0;
    virtual void HideMeasWindow() = 0;
    // After each good polling answer.
    virtual void RefreshMeasWindowFields() = 0;
    // At the end of the device's polling pass.
    virtual void PollingPassDone(bool allAnswered) { (void)allAnswered; }
    virtual void ShowTrendWindow() {}
    // Hides the trend window, or with freeWindow frees it. False when the window asks the
    // user first and stays (hidden) meanwhile.
    virtual bool CloseTrendWindow(bool freeWindow)
    {
        (void)freeWindow;
        return true;
    }
    virtual void ShowProgWindow() {}
    virtual void CloseProgWindow() {}
    virtual void ShowCalWindow() {}
    virtual void CloseCalWindow() {}
    // Answer routing (the slot's update options choose which): every handled answer with
    // its command number goes to an open programming window, which refreshes its status
    // panel and the fields that command carries; the status window takes the device's
    // status holder again; the trend window follows answers to 1, 2 and 3.
    virtual void UpdateProgWindowFields(uint8_t command) { (void)command; }
    virtual void UpdateStatusWindowFields() {}
    virtual void UpdateTrendWindowFields() {}
};

class IDeviceWindowHost {
public:
    virtual ~IDeviceWindowHost();
    // The windows for a slot; called once per slot, on first use.
    virtual std::unique_ptr<TDeviceWindows> CreateDeviceWindows(TDev_HartGeneric &slot) = 0;
};

// The host slots use (none: no windows). The host must outlive the slots it served or be
// unset before them; slots that already hold windows keep them.
void SetDeviceWindowHost(IDeviceWindowHost *host);
IDeviceWindowHost *DeviceWindowHost();

} // namespace orvex
