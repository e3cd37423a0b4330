// SPDX-License-Identifier: GPL-3.0-or-later
// Asks a gateway that is itself a HART device for the devices behind it (commands 74 and
// 84, see hart/io_system.h), after a scan over HART-IP of the device found at polling
// address 0; one that answers 74 with "command not implemented" is a device like any other.
#pragma once

#include "hart/io_system.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>

namespace clinet {

class CliNetwork;

using orvex::IoCapabilities;
using orvex::LongAddress;
using orvex::ParseIoCapabilities;
using orvex::ParseSubDevice;
using orvex::SubDeviceSummary;

enum class IoQueryResult {
    Listed,       // 74 answered; every sub-device 84 gave is in the list
    NotSupported, // 74 is not implemented (or refused): a device like any other
    Failed,       // no answer, a broken one or a failed port; *why tells
};

// Asks the device at the long address for 74 and then 84 for each sub-device. Runs on the
// network's transport while the network is idle and gives it back as it was.
IoQueryResult QuerySubDevices(CliNetwork &cn, const LongAddress &address, IoCapabilities *capabilities,
                              QList<SubDeviceSummary> *subDevices, QString *why);

} // namespace clinet
