// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_bus.h"

#include "sim/sim_wire.h"

#include <algorithm>

namespace hartsim {

namespace {

// The response codes that are warnings in every command's table: the command was carried out.
bool ResponseCodeIsWarning(uint8_t code)
{
    // Used only to decide whether an injected response code still lets the device run the command.
    return code == 8 || code == 14 || (code >= 24 && code <= 27) || code == 30 || code == 31 || (code >= 96 && code <= 111);
}

// Response codes that are warnings carry the command's data; errors carry none.
bool isWarning(uint8_t rc) { return rc == 8 || rc == 14 || (rc >= 24 && rc <= 27) || rc == 30 || rc == 31; }

void appendCheckByte(QByteArray &frame, int from)
{
    // The check byte covers the bytes from `from` (the delimiter) to the current end, so preambles
    // are left out, and it becomes the frame's last byte.
    frame.append(char(wire::CheckByte(frame.constData() + from, int(frame.size()) - from)));
}

// The device answers an expanded command with the number in front of its data.
bool carriesExpansion(const SimDevice &device, const SimRequest &request)
{
    // A HART 5 device answers an expanded request with plain command 31 and no number, since its
    // Answer already refuses it with 64.
    return request.expanded && device.IsHart7();
}

} // namespace

QByteArray SimTransmission::All() const
{
    // Pieces are joined in order; a hang-up or gateway transmission yields an empty array.
    QByteArray all;
    for (const QByteArray &p : pieces)
        all += p;
    return all;
}

SimBus::SimBus()
{
    // Parser callbacks run synchronously inside Feed, so a request is handled before Feed returns.
    m_parser.OnRequest = [this](const SimRequest &request, const QByteArray &frame) { HandleRequest(request, frame); };
    m_parser.OnSkipped = [this](const QByteArray &bytes, const char *why) {
        if (OnSkipped)
            OnSkipped(bytes, why);
    };
}

SimBus::~SimBus() = default;

SimDevice &SimBus::AddDevice(const SimIdentity &identity)
{
    // Devices are held by unique_ptr, so the returned reference stays valid as the vector grows.
    m_devices.push_back(std::make_unique<SimDevice>(identity));
    return *m_devices.back();
}

SimDevice *SimBus::DeviceAt(uint8_t pollingAddress) const
{
    // With duplicate polling addresses the device added first wins.
    for (const auto &d : m_devices)
        if (d->Identity().pollingAddress == pollingAddress)
            return d.get();
    return nullptr;
}

void SimBus::Feed(const QByteArray &bytes) { m_parser.Feed(bytes); }

QByteArray SimBus::BuildAnswer(const SimDevice &device, const SimRequest &request, const SimReply &reply)
{
    QByteArray f(device.Identity().responsePreambles, char(0xFF));
    // `start` marks the delimiter, where the check byte's coverage begins.
    const int start = int(f.size());
    const uint8_t master = request.primaryMaster ? 0x80 : 0x00;
    if (request.longFrame) {
        const auto a = device.UniqueAddress();
        f.append(char(wire::LongAnswer));
        // The answer echoes the request's master bit over the six low bits of the address.
        f.append(char((a[0] & 0x3F) | master));
        for (int i = 1; i < 5; ++i)
            f.append(char(a[size_t(i)]));
    } else {
        f.append(char(wire::ShortAnswer));
        f.append(char((device.Identity().pollingAddress & 0x3F) | master));
    }
    f.append(char(request.expanded ? wire::ExpansionCommand : uint8_t(request.command)));
    QByteArray data = reply.data;
    if (reply.responseCode != 0 && !isWarning(reply.responseCode))
        data.clear();
    if (carriesExpansion(device, request)) {
        QByteArray number;
        wire::Put16(number, request.command);
        data.prepend(number);
    }
    // Data is capped at 253 bytes so the byte count, 2 + 253 = 255, still fits in one byte.
    data = data.left(253);
    f.append(char(2 + data.size()));
    f.append(char(reply.responseCode));
    f.append(char(reply.deviceStatus));
    f.append(data);
    appendCheckByte(f, start);
    return f;
}

QList<SimFault> SimBus::TakeFaults()
{
    // Every request counts down the faults still waiting for their turn. A silence takes the
    // request alone; the other faults due now wait for a request that is answered.
    QList<SimFault> active;
    // Example: faults [Silent after 0, BadChecksum after 0 count 1, Late after 2]. Silent is
    // taken, BadChecksum waits and Late drops to after 1. On the next answered request BadChecksum
    // is taken and, its count spent, erased.
    bool silent = false;
    for (const SimFault &f : m_faults)
        if (f.after == 0 && f.kind == SimFaultKind::Silent)
            silent = true;
    for (auto it = m_faults.begin(); it != m_faults.end();) {
        if (it->after > 0) {
            --it->after;
            ++it;
            continue;
        }
        if (silent && it->kind != SimFaultKind::Silent) {
            ++it;
            continue;
        }
        active.append(*it);
        if (--it->count <= 0)
            it = m_faults.erase(it);
        else
            ++it;
    }
    return active;
}

void SimBus::HandleRequest(const SimRequest &request, const QByteArray &frame)
{
    // Counted before the busy check, so lost requests are also heard requests.
    ++m_requestsHeard;
    SimDevice *device = nullptr;
    for (const auto &d : m_devices) {
        if (d->Addressed(request)) {
            device = d.get();
            break;
        }
    }
    if (OnRequest)
        OnRequest(request, frame, device);
    // Without an Answering callback no request is ever lost.
    if (Answering && Answering()) {
        // Half duplex: the request met an answer on the line; nobody heard it.
        ++m_requestsLost;
        if (device && OnIgnored)
            OnIgnored(request, *device, QStringLiteral("the loop is busy with an answer"));
        return;
    }
    // Faults are taken only below this point, once a device has heard the request, so unaddressed,
    // lost or ignored requests do not count faults down.
    if (!device)
        return;
    if (const QString why = device->WhyNotHeard(request); !why.isEmpty()) {
        if (OnIgnored)
            OnIgnored(request, *device, why);
        return;
    }

    const QList<SimFault> faults = TakeFaults();
    SimTransmission tx;
    tx.delayMs = m_turnaroundMs;
    // The first Silent, HangUp or gateway fault in list order decides; none of them counts as
    // answered and the transmission carries no pieces.
    for (const SimFault &f : faults) {
        if (f.kind == SimFaultKind::Silent)
            return;
        if (f.kind == SimFaultKind::HangUp) {
            tx.hangUp = true;
            if (OnTransmit)
                OnTransmit(tx);
            return;
        }
        if (f.kind == SimFaultKind::GatewayError || f.kind == SimFaultKind::GatewayNak) {
            tx.gatewayRefusal = f.kind == SimFaultKind::GatewayError ? 3 : 15;
            tx.gatewayCode = uint8_t(f.value);
            if (OnTransmit)
                OnTransmit(tx);
            return;
        }
    }

    SimRequest answered = request;
    // A device that answers with an error response code (busy, write protected, access
    // restricted, ...) has not carried the command out; a warning (8, ...) comes with the
    // command done. So an injected error is answered without running the command.
    const SimFault *refusal = nullptr;
    // The last injected error code wins; the reply then stays default (no data, status 0) and only
    // its code is set below.
    for (const SimFault &f : faults)
        if (f.kind == SimFaultKind::ResponseCode && !ResponseCodeIsWarning(uint8_t(f.value)))
            refusal = &f;
    SimReply reply;
    if (!refusal) {
        // A silent handler sends nothing, though the faults taken for this request are already
        // used up.
        reply = device->Answer(request);
        if (reply.silent)
            return;
    }
    // An injected code replaces even the handler's own code; WrongCommand answers the requested
    // number plus one.
    for (const SimFault &f : faults) {
        if (f.kind == SimFaultKind::ResponseCode)
            reply.responseCode = uint8_t(f.value);
        else if (f.kind == SimFaultKind::WrongCommand)
            answered.command = uint16_t(request.command + 1);
    }
    QByteArray answer = BuildAnswer(*device, answered, reply);
    // Offsets from the preamble count: short frame, 5 preambles: delimiter 5, address 6, command
    // 7, byte count 8 (5 + 1 + 1 + 1). WrongAddress changes bit 0 of the last address byte.
    const int delimiter = device->Identity().responsePreambles;
    const int addressLen = request.longFrame ? 5 : 1;
    const int countPos = delimiter + 1 + addressLen + 1;
    bool fixCheck = false;
    for (const SimFault &f : faults) {
        switch (f.kind) {
        case SimFaultKind::WrongAddress:
            answer[delimiter + addressLen] = char(answer[delimiter + addressLen] ^ 0x01);
            fixCheck = true;
            break;
        case SimFaultKind::WrongLength:
            answer[countPos] = char(answer[countPos] + 1);
            fixCheck = true;
            break;
        default: break;
        }
    }
    // Recomputing the check byte keeps the frame consistent, so only the chosen field is wrong.
    if (fixCheck) {
        answer.chop(1);
        appendCheckByte(answer, delimiter);
    }
    // Applied after the recomputation so the corrupted check byte is not repaired again.
    for (const SimFault &f : faults) {
        if (f.kind == SimFaultKind::BadChecksum)
            answer[answer.size() - 1] = char(answer[answer.size() - 1] ^ 0x5A);
    }
    for (const SimFault &f : faults) {
        // f.value bytes are taken from the table in a cycle and put in front of the preambles.
        if (f.kind == SimFaultKind::Garbage) {
            static const char noise[] = {0x00, 0x55, char(0xA5), 0x13, char(0xFE), 0x7E, 0x01, char(0x80)};
            QByteArray g;
            for (int i = 0; i < f.value; ++i)
                g.append(noise[i % int(sizeof noise)]);
            answer.prepend(g);
        }
    }
    int pieces = 1;
    for (const SimFault &f : faults) {
        // Late replaces the turnaround rather than adding to it.
        if (f.kind == SimFaultKind::Late)
            tx.delayMs = f.value;
        else if (f.kind == SimFaultKind::Pieces) {
            // Cut points are total * (k + 1) / pieces: 20 bytes in 3 pieces cut at 6, 13 and 20,
            // giving lengths 6, 7 and 7; the 64-bit product cannot overflow.
            pieces = std::min(f.value, int(answer.size()));
            tx.pieceGapMs = f.value2;
        }
    }
    const int total = int(answer.size());
    for (int k = 0, from = 0; k < pieces; ++k) {
        const int to = int(int64_t(total) * (k + 1) / pieces);
        tx.pieces.append(answer.mid(from, to - from));
        from = to;
    }
    ++m_requestsAnswered;
    if (OnTransmit)
        OnTransmit(tx);
}

} // namespace hartsim
