// SPDX-License-Identifier: GPL-3.0-or-later
// What the maker's device slot policy (IDeviceSlotPolicy) asks of the maker's device
// objects: the remote and manual menu modes in their status word, the remote-mode cancel
// command, the number of parameters a parameter batch covers. A maker device object
// implements this beside THART_Generic; the network itself never looks for it.
#pragma once

namespace orvex {

class IQorDeviceNetworkSupport {
public:
    virtual ~IQorDeviceNetworkSupport() = default;
    // The device's status word says its manual (local) menu is active.
    virtual bool ManualMenuActive() const = 0;
    // The device's status word says a remote mode is still entered.
    virtual bool RemoteModeEntered() const = 0;
    // Builds the command that leaves the remote mode in the outgoing buffer.
    virtual bool BuildRemoteModeCancel() = 0;
    // Parameters selected for the running parameter read or write.
    virtual int SelectedParameterCount() const = 0;
};

} // namespace orvex
