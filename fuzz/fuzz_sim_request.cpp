// SPDX-License-Identifier: GPL-3.0-or-later
// Line bytes of any shape, in lumps of any size: the simulator's request parser must never
// read past what it holds, and every answer it sends must be a complete slave frame. The
// same bytes go through the transport's frame-end check and its receive dump.
#include "sim/sim_bus.h"
#include "sim/sim_fault.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace hartsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int n = int(size > 4096 ? 4096 : size);

    // The transport's view of the bytes as an answer.
    const int frameLength = orvex::TComEngine::CompleteSlaveFrameLength(data, n);
    if (frameLength < 0 || frameLength > n)
        std::abort();
    (void)orvex::ComLogModel::RXDumpLog(data, n);

    // The simulator hears them as the master's bytes, in lumps sized by the first byte.
    SimBus bus;
    bus.AddDevice(SimDevice::Zr560(0));
    SimIdentity seven = SimDevice::Generic(1);
    seven.hartRevision = 7;
    bus.AddDevice(seven);
    const int faultKind = data[0] % 11;
    if (faultKind < 10) {
        SimFault f;
        f.kind = SimFaultKind(faultKind);
        f.value = faultKind == int(SimFaultKind::Pieces) ? 3 : faultKind == int(SimFaultKind::ResponseCode) ? 32 : 4;
        f.count = 2;
        bus.InjectFault(f);
    }
    bus.OnRequest = [](const SimRequest &r, const QByteArray &frame, const SimDevice *) {
        if (frame.size() < 5 || r.data.size() > frame.size())
            std::abort();
    };
    bus.OnTransmit = [](const SimTransmission &tx) {
        if (tx.hangUp)
            return;
        const QByteArray all = tx.All();
        const int len =
            orvex::TComEngine::CompleteSlaveFrameLength(reinterpret_cast<const uint8_t *>(all.constData()), int(all.size()));
        if (len > all.size())
            std::abort();
    };
    const int lump = 1 + data[0] % 16;
    for (int i = 1; i < n; i += lump) {
        const int len = std::min(lump, n - i);
        bus.Feed(QByteArray(reinterpret_cast<const char *>(data + i), len));
        if (data[i] == 0x5A)
            bus.LineIdle();
    }
    return 0;
}
