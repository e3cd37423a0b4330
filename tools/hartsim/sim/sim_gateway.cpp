// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_gateway.h"

#include "sim/request_parser.h"
#include "sim/sim_wire.h"

#include <algorithm>

namespace hartsim {

namespace {

// Gives the HART-IP gateway its own simulated device and answers the I/O-system commands 74 and 84
// from the loop's device list. Take first checks a frame's check byte and decodes it. Only a
// request addressed to the gateway, a short frame at polling address 0 or a long frame the
// gateway's device accepts, is answered here and returns true; anything else is left for the loop.
// The bus's device list is read afresh on every request, so the answers follow the list as it
// stands at that moment.
SimIdentity GatewayIdentity()
{
    SimIdentity id = SimDevice::Generic(0, 0x00F00D);
    id.kind = QStringLiteral("gateway");
    id.hartRevision = 7;
    id.expandedDeviceType = 0xE0F1;
    return id;
}

constexpr uint8_t InvalidSelection = 2;

} // namespace

SimGateway::SimGateway(const SimBus &bus, bool ioCommands) : m_bus(bus), m_device(GatewayIdentity())
{
    m_device.SetHandler(0, &SimDevice::Command0);
    if (ioCommands) {
        m_device.SetHandler(Cmd74, [this](SimDevice &, const SimRequest &) { return IoCapabilities(); });
        m_device.SetHandler(Cmd84, [this](SimDevice &, const SimRequest &r) { return SubDevice(r); });
    }
}

bool SimGateway::Take(const QByteArray &frame, QByteArray *answer)
{
    SimRequest request;
    uint8_t check = 0;
    // The XOR of every byte from the delimiter through the check byte is 0 for an intact frame.
    for (char c : frame)
        check ^= uint8_t(c);
    if (check != 0 || !RequestParser::Decode(frame, &request))
        return false; // the loop's devices judge a broken frame as they always do
    if (request.longFrame ? !m_device.Addressed(request) : request.pollingAddress != 0)
        return false;
    *answer = SimBus::BuildAnswer(m_device, request, m_device.Answer(request));
    return true;
}

SimReply SimGateway::IoCapabilities() const
{
    const int devices = int(m_bus.Devices().size());
    SimReply r;
    r.data.append(char(1));                                   // I/O cards
    // One card with one channel per loop device, clamped to 1..255 so an empty loop still reports
    // one channel. Example: 3 devices give 3 channels and a device count of 4.
    r.data.append(char(std::max(1, std::min(devices, 255)))); // channels per card
    r.data.append(char(1));                                   // sub-devices per channel
    wire::Put16(r.data, uint16_t(devices + 1));               // the gateway itself counts
    r.data.append(char(1));                                   // delayed responses
    r.data.append(char(1));                                   // primary master
    r.data.append(char(3));                                   // retries
    return r;
}

SimReply SimGateway::SubDevice(const SimRequest &request) const
{
    SimReply r;
    if (request.data.size() < 2) {
        r.responseCode = 5; // too few data bytes
        return r;
    }
    // Big-endian 16-bit index; 0 is the gateway itself and N the Nth loop device, so with 3
    // devices indexes 1..3 are valid and 4 gets invalid selection.
    const int index = (uint8_t(request.data[0]) << 8) | uint8_t(request.data[1]);
    const int devices = int(m_bus.Devices().size());
    if (index > devices) {
        r.responseCode = InvalidSelection;
        return r;
    }
    const SimDevice &d = index == 0 ? m_device : *m_bus.Devices()[size_t(index - 1)];
    const SimIdentity &id = d.Identity();
    wire::Put16(r.data, uint16_t(index));
    r.data.append(char(0));                                  // I/O card
    r.data.append(char(index == 0 ? 0 : index - 1));         // channel
    wire::Put16(r.data, id.manufacturer);                    // manufacturer id
    wire::Put16(r.data, d.ExpandedDeviceType());
    wire::Put24(r.data, id.deviceId);
    r.data.append(char(id.hartRevision));
    // The long tag is built from the kind and the polling address, cut to 32 bytes and then padded
    // with spaces to exactly 32, which keeps the answer at Cmd84Size.
    QByteArray tag = (id.kind + QStringLiteral(" %1").arg(id.pollingAddress)).toLatin1().left(32);
    tag.append(QByteArray(32 - tag.size(), ' '));
    r.data.append(tag);
    r.data.append(char(id.deviceRevision));
    r.data.append(char(id.profile));
    wire::Put16(r.data, id.manufacturer); // private label distributor: the maker itself
    return r;
}

} // namespace hartsim
