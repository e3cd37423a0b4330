// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_device.h"

namespace hartsim {

SimDevice::SimDevice(const SimIdentity &identity) : m_identity(identity)
{
    // Every device starts with command 0; SetHandler or RemoveHandler can replace or drop it.
    SetHandler(0, &SimDevice::Command0);
}

SimIdentity SimDevice::Zr560(uint8_t pollingAddress, uint32_t deviceId)
{
    SimIdentity id;
    id.kind = QStringLiteral("zr560");
    id.pollingAddress = pollingAddress;
    id.manufacturer = 151;
    id.deviceType = 236;
    // The id is masked to 24 bits so it fits the three id bytes of the address and of command 0.
    id.deviceId = deviceId & 0xFFFFFF;
    id.deviceRevision = 2;
    id.softwareRevision = 14;
    id.hardwareRevision = 3;
    return id;
}

SimIdentity SimDevice::Generic(uint8_t pollingAddress, uint32_t deviceId)
{
    SimIdentity id;
    id.kind = QStringLiteral("generic");
    id.pollingAddress = pollingAddress;
    id.manufacturer = 0x60;
    id.deviceType = 0x42;
    id.deviceId = deviceId & 0xFFFFFF;
    return id;
}

uint16_t SimDevice::ExpandedDeviceType() const
{
    // A zero expanded type falls back to the 8-bit device type, so its high byte is 0: device type
    // 236 gives 0x00EC and address bytes 0x00, 0xEC.
    if (m_identity.expandedDeviceType != 0)
        return m_identity.expandedDeviceType;
    // A HART 7 device keeps its device type as the expanded code (a ZR560 reports 0x00EC):
    // that is the code Orvex's long address and detection expect.
    return m_identity.deviceType;
}

std::array<uint8_t, 5> SimDevice::UniqueAddress() const
{
    std::array<uint8_t, 5> a{};
    // HART 7 puts the expanded type where HART 5 has manufacturer and device type; id 0x00A1B2
    // always fills bytes 2 to 4 as 0x00, 0xA1, 0xB2.
    if (IsHart7()) {
        a[0] = uint8_t(ExpandedDeviceType() >> 8);
        a[1] = uint8_t(ExpandedDeviceType());
    } else {
        a[0] = m_identity.manufacturer;
        a[1] = m_identity.deviceType;
    }
    a[2] = uint8_t(m_identity.deviceId >> 16);
    a[3] = uint8_t(m_identity.deviceId >> 8);
    a[4] = uint8_t(m_identity.deviceId);
    return a;
}

bool SimDevice::Addressed(const SimRequest &request) const
{
    // Short frames compare only the low six bits; long frames mask byte 0 on both sides because
    // the parser removes the master bits from the request.
    if (!request.longFrame)
        return request.pollingAddress == (m_identity.pollingAddress & 0x3F);
    const auto own = UniqueAddress();
    if ((request.address[0] & 0x3F) != (own[0] & 0x3F))
        return false;
    for (int i = 1; i < 5; ++i)
        if (request.address[size_t(i)] != own[size_t(i)])
            return false;
    return true;
}

QString SimDevice::WhyNotHeard(const SimRequest &request) const
{
    // The preamble count comes from the parser, which keeps at most 32, so a minimum above 32 is
    // never met.
    if (request.preambles < m_identity.minPreambles)
        return QStringLiteral("%1 preamble(s), it needs %2").arg(request.preambles).arg(m_identity.minPreambles);
    // A short-frame command 0 is always heard, whatever shortFramesCmd0Only says.
    if (!request.longFrame && request.command != 0 && m_identity.shortFramesCmd0Only)
        return QStringLiteral("a short frame for command %1, it takes short frames for command 0 only")
            .arg(request.command);
    return {};
}

void SimDevice::SetHandler(uint16_t command, Handler handler)
{
    // An empty handler removes the entry, so HasHandler reports false for it.
    if (handler)
        m_handlers[command] = std::move(handler);
    else
        m_handlers.erase(command);
}

void SimDevice::RemoveHandler(uint16_t command) { m_handlers.erase(command); }

SimReply SimDevice::Answer(const SimRequest &request)
{
    auto it = m_handlers.find(request.command);
    // An expanded request on a HART 5 device gets 64 even if a handler for that number exists.
    if (request.expanded && !IsHart7())
        it = m_handlers.end();
    if (it == m_handlers.end()) {
        SimReply reply;
        reply.responseCode = CommandNotImplemented;
        return reply;
    }
    return it->second(*this, request);
}

SimReply SimDevice::Command0(SimDevice &device, const SimRequest &)
{
    const SimIdentity &id = device.Identity();
    SimReply reply;
    QByteArray &d = reply.data;
    // The layout is 12 bytes for HART 5 and 22 for HART 7 (ten more from response preambles
    // onward); the first byte is always 254.
    d.append(char(254));
    if (device.IsHart7()) {
        d.append(char(device.ExpandedDeviceType() >> 8));
        d.append(char(device.ExpandedDeviceType()));
    } else {
        d.append(char(id.manufacturer));
        d.append(char(id.deviceType));
    }
    d.append(char(id.minPreambles));
    d.append(char(device.IsHart7() ? 7 : 5));
    d.append(char(id.deviceRevision));
    d.append(char(id.softwareRevision));
    // Masking to five bits keeps the shifted value within one byte and leaves the low three bits
    // zero.
    d.append(char((id.hardwareRevision & 0x1F) << 3)); // physical signalling 0: Bell 202 current
    d.append(char(id.flags));
    d.append(char(id.deviceId >> 16));
    d.append(char(id.deviceId >> 8));
    d.append(char(id.deviceId));
    if (device.IsHart7()) {
        d.append(char(id.responsePreambles)); // preambles from slave to master
        d.append(char(id.deviceVariables));
        d.append(char(id.configChangeCounter >> 8));
        d.append(char(id.configChangeCounter));
        d.append(char(0)); // extended field device status
        d.append(char(0)); // manufacturer identification code, 16 bits
        d.append(char(id.manufacturer));
        d.append(char(0)); // private label distributor, 16 bits
        d.append(char(id.manufacturer));
        d.append(char(id.profile));
    }
    return reply;
}

QString SimDevice::Describe() const
{
    // The id is printed as six lowercase hex digits with leading zeros: 0xA1B2 becomes 0x00a1b2.
    return QStringLiteral("%1@%2:id=0x%3,hart=%4")
        .arg(m_identity.kind)
        .arg(m_identity.pollingAddress)
        .arg(m_identity.deviceId, 6, 16, QLatin1Char('0'))
        .arg(m_identity.hartRevision);
}

} // namespace hartsim
