// SPDX-License-Identifier: GPL-3.0-or-later
// What a gateway that is itself a HART device reports of the devices behind it, through the
// HART 7 common-practice I/O-system commands:
//   74 Read I/O System Capabilities, answer of 8 bytes: maximum I/O cards, maximum channels
//      per card, maximum sub-devices per channel, number of devices detected (16 bit, the
//      I/O system itself included), maximum delayed responses, master mode, retry count.
//   84 Read Sub-Device Identity Summary, request: sub-device index (16 bit; 0 is the I/O
//      system itself); answer of 48 bytes: sub-device index (16), I/O card, channel,
//      manufacturer id (16), expanded device type (16), device id (24), universal command
//      revision, long tag (32 bytes Latin-1), device revision, device profile, private
//      label distributor (16).
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

namespace orvex {

constexpr uint8_t CmdIoCapabilities = 74;
constexpr uint8_t CmdSubDeviceSummary = 84;
// Response code of command 84 for an index past the last sub-device.
constexpr uint8_t IoInvalidSelection = 2;
// A gateway reports at most this many sub-devices here; more would be a broken count.
constexpr int IoMaxSubDevices = 1024;

using LongAddress = std::array<uint8_t, 5>;

struct IoCapabilities {
    int cards = 0;
    int channelsPerCard = 0;
    int subDevicesPerChannel = 0;
    int devices = 0; // the I/O system itself included
    int delayedResponses = 0;
    int masterMode = 0;
    int retries = 0;
};

struct SubDeviceSummary {
    int index = 0;
    int card = 0;
    int channel = 0;
    uint16_t manufacturer = 0;
    uint16_t expandedType = 0;
    uint32_t deviceId = 0;
    int hartRevision = 0;
    QString longTag;
    int deviceRevision = 0;
    int profile = 0;
    uint16_t distributor = 0;
    // The unique address the device answers to: expanded device type and device id (HART 7),
    // manufacturer, device type and device id before.
    LongAddress Address() const;
};

// A long-frame request from the primary master (five preambles in front).
QByteArray IoLongRequest(const LongAddress &address, uint8_t command, const QByteArray &data);
// The command, response code and data of a slave frame (preambles allowed in front); false
// when the bytes are no complete frame with a good check byte.
bool IoSlaveAnswer(const QByteArray &bytes, uint8_t *command, uint8_t *responseCode, QByteArray *data);
bool ParseIoCapabilities(const QByteArray &data, IoCapabilities *out);
bool ParseSubDevice(const QByteArray &data, SubDeviceSummary *out);

// The request of command 84 for one sub-device.
QByteArray SubDeviceRequestData(int index);

} // namespace orvex
