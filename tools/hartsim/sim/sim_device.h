// SPDX-License-Identifier: GPL-3.0-or-later
// One simulated HART field device: its identity and a table of command handlers. A new
// command is one handler function registered with SetHandler; a command without a
// handler is answered with response code 64 (command not implemented). Commands above 255
// (expanded commands) reach a HART 7 device through command 31.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace hartsim {

// A request as the device sees it.
struct SimRequest {
    bool longFrame = false;
    bool primaryMaster = true;           // address bit 7
    uint8_t pollingAddress = 0;          // short frame: low six bits of the address
    std::array<uint8_t, 5> address{};    // long frame: the five address bytes, byte 0 masked to six bits
    uint16_t command = 0;                // the expanded number when `expanded`
    bool expanded = false;               // came as command 31 with the number in its first two data bytes
    QByteArray data;                     // the command's data (after an expanded number)
    int preambles = 0;                   // preamble bytes heard before the delimiter
};

// What a handler answers: response code, field device status and the command data.
struct SimReply {
    uint8_t responseCode = 0;
    uint8_t deviceStatus = 0;
    QByteArray data;
    bool silent = false; // the request is not for this device after all (a tag that differs)
};

struct SimIdentity {
    QString kind;                 // "zr560", "generic", ...
    uint8_t pollingAddress = 0;
    uint8_t manufacturer = 0;     // HART 5 manufacturer code
    uint8_t deviceType = 0;       // HART 5 device type
    uint16_t expandedDeviceType = 0; // HART 7; 0 means the device type
    uint32_t deviceId = 0;        // 24 bits
    int hartRevision = 5;         // universal command revision: 5 or 7
    uint8_t minPreambles = 5;     // preambles a request needs (fewer: the device does not hear it)
    uint8_t responsePreambles = 5; // preambles in front of every answer (command 59 sets them)
    bool shortFramesCmd0Only = false; // a short frame is heard for command 0 only
    uint8_t deviceRevision = 1;
    uint8_t softwareRevision = 1;
    uint8_t hardwareRevision = 1;
    uint8_t flags = 0;
    uint8_t deviceVariables = 4;  // HART 7: highest device variable number
    uint16_t configChangeCounter = 0;
    uint8_t profile = 1;          // HART 7 device profile (process automation)
    QStringList modelOptions;     // KEY=VALUE options of the kind's own model (ZR560: sim_zr560.h)
};

class SimDevice {
public:
    using Handler = std::function<SimReply(SimDevice &device, const SimRequest &request)>;

    static constexpr uint8_t CommandNotImplemented = 64;

    explicit SimDevice(const SimIdentity &identity);

    // Ready-made identities: the maker's ZR560 (manufacturer 151, device type 236) and a
    // HART device of another maker, which the master finds but does not support.
    static SimIdentity Zr560(uint8_t pollingAddress, uint32_t deviceId = 0x00A1B2);
    static SimIdentity Generic(uint8_t pollingAddress, uint32_t deviceId = 0x000C0D);

    const SimIdentity &Identity() const { return m_identity; }
    SimIdentity &Identity() { return m_identity; }
    bool IsHart7() const { return m_identity.hartRevision >= 7; }

    // The five bytes of the unique (long) address: manufacturer, device type, device id
    // (HART 5) or expanded device type, device id (HART 7).
    std::array<uint8_t, 5> UniqueAddress() const;
    uint16_t ExpandedDeviceType() const;

    // Does a request's address select this device?
    bool Addressed(const SimRequest &request) const;
    // Why the device, though addressed, does not hear the request (too few preambles, a
    // short frame it does not take); empty when it hears it.
    QString WhyNotHeard(const SimRequest &request) const;

    void SetHandler(uint16_t command, Handler handler);
    void RemoveHandler(uint16_t command);
    bool HasHandler(uint16_t command) const { return m_handlers.count(command) != 0; }

    // Runs the handler of the request's command (response 64 without one; an expanded
    // command on a HART 5 device is command 31, which it does not know).
    SimReply Answer(const SimRequest &request);

    // Command 0, Read Unique Identifier, in the layout of the device's HART revision.
    static SimReply Command0(SimDevice &device, const SimRequest &request);

    // "zr560@0", "generic@3:id=0x1234,hart=7"
    QString Describe() const;

    // The kind's own model behind its maker commands, when it has one (SimZr560::Of).
    std::shared_ptr<void> Model;

private:
    SimIdentity m_identity;
    std::map<uint16_t, Handler> m_handlers;
};

} // namespace hartsim
