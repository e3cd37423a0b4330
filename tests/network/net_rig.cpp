// SPDX-License-Identifier: GPL-3.0-or-later
#include "net_rig.h"

#include "devices/device_slots.h"
#include "hart/meas_block.h"
#include "network/network_assembly.h"
#include "network/network_settings.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

using namespace orvex;
using hartsim::SimDevice;
using hartsim::SimReply;
using hartsim::SimRequest;

namespace {

// Appends the float's raw bit pattern, copied through memcpy rather than converted, as four
// big-endian bytes. Every simulated reply builds its floats this way.
void putFloat(QByteArray &b, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    const uint32_t be = qToBigEndian(bits);
    b.append(reinterpret_cast<const char *>(&be), 4);
}

// Casts the raw status the network passes to its enum and names it, so a recorded event reads as,
// for example, "status sys_stat_IDLE".
QString statusText(int status) { return SystemStatusName(TSystemStatus(status)); }

// Short names for the search outcomes that go into the "progress" events.
const char *foundText(TFoundTypes t)
{
    switch (t) {
    case f_searching: return "searching";
    case f_found: return "found";
    case f_notfound: return "notfound";
    case f_notfound_searching_next: return "notfound_next";
    case f_found_searching_next: return "found_next";
    case f_found_but_not_supported: return "found_not_supported";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

} // namespace

// Simulator-side replies for the commands that polling and the identification batch send. The
// engine-side handlers in EnsureDeviceHandlers read the same byte layouts.
void AddMeasurementCommands(SimDevice &device, std::shared_ptr<SimValues> values)
{
    // With no values given, the device gets its own defaults. Each handler captures the shared_ptr
    // by value, so it reads the shared object on every request. A test that keeps the pointer can
    // therefore change the readings later.
    if (!values)
        values = std::make_shared<SimValues>();
    // Each command is installed only when the device lacks it. A handler the device identity
    // already has, or one a test set earlier, stays in place.
    if (!device.HasHandler(1))
        device.SetHandler(1, [values](SimDevice &, const SimRequest &) {
            // Five bytes: a unit byte, then PV as a float. This matches the 5-byte minimum the
            // engine-side command 1 handler checks.
            SimReply r;
            r.data.append(char(45)); // metres
            putFloat(r.data, values->pv);
            return r;
        });
    if (!device.HasHandler(2))
        device.SetHandler(2, [values](SimDevice &, const SimRequest &) {
            // Eight bytes, current then percent, matching the 8-byte minimum on the engine side.
            SimReply r;
            putFloat(r.data, values->current);
            putFloat(r.data, values->percent);
            return r;
        });
    if (!device.HasHandler(3))
        device.SetHandler(3, [values](SimDevice &, const SimRequest &) {
            // 24 bytes: current, then four unit-and-value pairs. The engine side reads current at
            // offset 0 and PV at offset 5, just after the first unit byte at offset 4.
            SimReply r;
            putFloat(r.data, values->current);
            for (float v : {values->pv, values->sv, values->tv, values->qv}) {
                r.data.append(char(45));
                putFloat(r.data, v);
            }
            return r;
        });
    if (!device.HasHandler(12))
        device.SetHandler(12, [](SimDevice &, const SimRequest &) {
            SimReply r;
            r.data = QByteArray(24, char(0x82)); // packed "    " ...
            return r;
        });
    if (!device.HasHandler(13))
        device.SetHandler(13, [](SimDevice &, const SimRequest &) {
            SimReply r;
            // 21 bytes in all: eighteen filler bytes and three single bytes appended after them.
            r.data = QByteArray(18, char(0x82));
            r.data.append(char(1)).append(char(1)).append(char(124));
            return r;
        });
    if (!device.HasHandler(20))
        device.SetHandler(20, [](SimDevice &, const SimRequest &) {
            SimReply r;
            // Always 32 'T' bytes, whatever the request carries.
            r.data = QByteArray(32, 'T');
            return r;
        });
}

// The engine-side handlers parse only what the tests look at. Each returns false on a reply
// shorter than its layout, which is how a short answer becomes a device-object failure.
void EnsureDeviceHandlers(THART_Generic &dev)
{
    // A raw pointer is captured because the handlers are registered on this same object, so they
    // can only run while it exists.
    THART_Generic *d = &dev;
    if (!dev.HasHandler(1))
        dev.RegisterHandler(1, [d] {
            // Command 1 needs five bytes: the unit code at offset 0 and the PV float at offsets 1
            // to 4.
            if (d->InboundDataCount() < 5)
                return false;
            d->MeasBlock()->SetPVUnitCode(d->InData8(0));
            d->MeasBlock()->SetPV(d->InDataFloat(1));
            // Only command 1 marks the measurement block valid; commands 2 and 3 update values
            // without touching that flag.
            d->MeasBlock()->SetValidState(true);
            return true;
        });
    if (!dev.HasHandler(2))
        dev.RegisterHandler(2, [d] {
            if (d->InboundDataCount() < 8)
                return false;
            d->MeasBlock()->SetCurrent(d->InDataFloat(0));
            d->MeasBlock()->SetPercent(d->InDataFloat(4));
            return true;
        });
    if (!dev.HasHandler(3))
        dev.RegisterHandler(3, [d] {
            // Nine bytes reach PV: current at offsets 0 to 3, a unit byte at 4 and PV at 5 to 8.
            // The later pairs of the 24-byte reply are ignored.
            if (d->InboundDataCount() < 9)
                return false;
            d->MeasBlock()->SetCurrent(d->InDataFloat(0));
            d->MeasBlock()->SetPV(d->InDataFloat(5));
            return true;
        });
    // These three accept any reply, empty included, without reading it.
    for (uint16_t cmd : {12, 13, 20})
        if (!dev.HasHandler(cmd))
            dev.RegisterHandler(cmd, [] { return true; });
}

namespace {

// A ZR560's slot with the device object the test gives: it answers the ZR560's policy.
class RigZR560Slot : public TNetworkDeviceSlot {
public:
    using TNetworkDeviceSlot::TNetworkDeviceSlot;
    const IDeviceSlotPolicy &NetworkPolicy() const override { return TZR560SlotPolicy::Instance(); }
};

} // namespace

// The slot choice has three branches. If neither acceptAll nor makeDevice is set, only a ZR560
// identity gets a slot, with a generic device object. If either is set, a ZR560 gets the rig's
// ZR560 slot. With acceptAll, any other identity gets a plain slot. If makeDevice is set without
// acceptAll, a non-ZR560 identity gets no slot.
std::unique_ptr<TNetworkDeviceSlot> RigSlotFactory::CreateDeviceSlot(THARTNetwork *network, const TDevice &identity,
                                                                     uint8_t devIndex, int32_t nodeId)
{
    std::unique_ptr<TNetworkDeviceSlot> slot;
    if (acceptAll || makeDevice) {
        const bool zr560 = TOrvexDeviceSlotFactory::IsSupported(identity);
        if (zr560 || acceptAll) {
            // makeDevice lets a test put its own device object, such as FakeQorDevice, into the
            // slot the detection creates.
            auto device = makeDevice ? makeDevice() : std::make_unique<THART_Generic>();
            if (zr560)
                slot = std::make_unique<RigZR560Slot>(network, devIndex, nodeId, std::move(device));
            else
                slot = std::make_unique<TNetworkDeviceSlot>(network, devIndex, nodeId, std::move(device));
        }
    } else if (TOrvexDeviceSlotFactory::IsSupported(identity)) {
        // The program's choice of devices and the ZR560's rules on the network, with the
        // generic device object: these tests pin the engine's behaviour, not a maker's command
        // set (the ZR560's own slot and measurement batch are tested with the devices).
        slot = std::make_unique<RigZR560Slot>(network, devIndex, nodeId, std::make_unique<THART_Generic>());
    }
    // Handlers are added after the slot exists, on whatever object it holds, including one from
    // makeDevice. A null slot is returned as it is.
    if (slot && slot->GetDevice())
        EnsureDeviceHandlers(*slot->GetDevice());
    return slot;
}

// Exact comparison: any other value, or an unset variable, selects the serial link.
bool RigOverHartIp() { return qgetenv("ORVEX_TEST_LINK") == "hartip"; }

NetRig::NetRig()
{
    // A fixed timestamp for every log line, so lines compare equal from run to run.
    log.Now = [] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); };
    // The raw pointer is kept before ownership moves into the assembled network at the next step
    // but four. line is usable only while net exists.
    auto port = std::make_unique<FakeSerialLine>(&clock);
    line = port.get();
    line->setPortName(QStringLiteral("sim"));
    // Framing is set on the port before assembly. The check after assembly aborts the whole binary
    // if the engine chose another link, instead of running every test on the wrong one.
    line->SetCarriesFrames(hartIp);
    TNodeNetworkSettingsHolder defaults;
    net = AssembleHARTNetwork(nullptr, 1, defaults, std::move(port), &clock);
    net->ComEngine()->SetLogForm(&log);
    if (net->ComEngine()->CarriesFrames() != hartIp)
        qFatal("the rig's network is not on the link asked for");
    // The factory is a member of the rig, and net is reset first in the destructor, so the network
    // never holds a dangling factory.
    net->SetDeviceSlotFactory(&factory);

    line->OnWritten = [this](FakeSerialLine *, const QByteArray &bytes) {
        // Counts every write, transport retries included. Tests compare it with their expected
        // number of transmissions, and the HART-IP path uses it to drop stale answers.
        ++requests;
        // The request is on the line for 11 bits a byte; the bus hears it at its end.
        const int64_t end = clock.Now() + (paced ? bytes.size() * 11000 / 1200 : 0);
        clock.CallAt(end, [this, bytes] {
            bus.Feed(bytes);
            // Feeding the bytes and then signalling an idle line lets the bus take the whole frame
            // as complete.
            bus.LineIdle();
        });
    };
    bus.OnTransmit = [this](const hartsim::SimTransmission &tx) {
        // One frame at a time on the line: an answer due while another is still going out
        // follows it, as from the simulator program.
        int64_t at = std::max(clock.Now() + tx.delayMs, lineFreeAt);
        // A hang-up delivers no bytes; the port fault is raised at the answer's time, and
        // lineFreeAt is left as it was.
        if (tx.hangUp) {
            clock.CallAt(at, [this] { line->RaiseFault(QString::fromLatin1(kPortReadFailed)); });
            return;
        }
        if (hartIp) {
            // A gateway hands the answer over in one message once it has heard all of it.
            QByteArray whole;
            // at moves on by each piece's time plus the gap, the gap after the last piece
            // included. For example, two 10-byte pieces with a 5 ms gap from at = 0 give 91+5+91+5
            // = 192 ms.
            for (const QByteArray &piece : tx.pieces) {
                whole += piece;
                at += (paced ? piece.size() * 11000 / 1200 : 0) + tx.pieceGapMs;
            }
            // It matches answers to requests by sequence number: an answer to a request
            // that has since been sent again or followed by another is dropped.
            const int forRequest = requests;
            clock.CallAt(at, [this, whole, forRequest] {
                if (requests == forRequest)
                    line->Feed(whole);
            });
            lineFreeAt = at;
            return;
        }
        for (const QByteArray &piece : tx.pieces) {
            const int64_t end = at + (paced ? piece.size() * 11000 / 1200 : 0);
            if (paced) {
                // Byte by byte: a byte is there once its last bit has crossed the line.
                for (int j = 0; j + 1 < piece.size(); ++j)
                    line->FeedAt(at + (j + 1) * 11000 / 1200, piece.mid(j, 1));
                // The last byte lands exactly at end (127 in that example), so the piece is
                // complete when its full time has passed. A one-byte piece skips the loop and
                // lands only here.
                line->FeedAt(end, piece.right(1));
            } else {
                // Unpaced, end equals at, and the piece lands at once.
                line->FeedAt(end, piece);
            }
            // The next piece starts only after the gap that follows this one's end.
            at = end + tx.pieceGapMs;
        }
        lineFreeAt = at;
    };

    // Every network event becomes one line in events, and tests select the lines with
    // Events(prefix). Status changes also go to statuses as raw numbers.
    THARTNetwork &n = *net;
    n.OnSystemStatusChanged = [this](THARTNetwork *, int32_t s) {
        statuses.append(s);
        events.append(QStringLiteral("status ") + statusText(s));
    };
    n.OnDeviceSearchingStart = [this](THARTNetwork *, uint8_t pos, bool special) {
        events.append(QStringLiteral("search start %1 %2").arg(pos).arg(special));
    };
    n.OnDeviceSearchingProgress = [this](THARTNetwork *, uint8_t pos, uint8_t all, TFoundTypes t) {
        events.append(QStringLiteral("progress %1/%2 %3").arg(pos).arg(all).arg(QLatin1String(foundText(t))));
    };
    n.OnEndOfDetect = [this](THARTNetwork *, uint8_t count) { events.append(QStringLiteral("end of detect %1").arg(count)); };
    n.OnDetectCancelByUser = [this](THARTNetwork *, uint8_t count) {
        events.append(QStringLiteral("detect cancelled %1").arg(count));
    };
    n.OnErrorByDeviceDetect = [this](THARTNetwork *, uint8_t count, const QString &msg, bool end) {
        events.append(QStringLiteral("detect error %1 %2 %3").arg(count).arg(msg).arg(end));
    };
    n.OnOneDeviceCMDStart = [this](THARTNetwork *, int32_t dev, int32_t total, TSystemStatus s) {
        events.append(QStringLiteral("one start %1 %2 %3").arg(dev).arg(total).arg(statusText(s)));
    };
    n.OnOneDeviceCMDEnd = [this](THARTNetwork *, bool error, int32_t refused) {
        events.append(QStringLiteral("one end %1 refused %2").arg(error).arg(refused));
    };
    n.OnOndeDeviceCMDEndCancel = [this](THARTNetwork *, int32_t dev, int32_t total, int32_t pos) {
        events.append(QStringLiteral("one end cancel %1 %2 %3").arg(dev).arg(total).arg(pos));
    };
    n.OnDevicesBatchCMDEnd = [this](THARTNetwork *, bool error) { events.append(QStringLiteral("multi end %1").arg(error)); };
    n.OnDevicesBatchCMDEndCancel = [this](THARTNetwork *, int32_t dev, int32_t step, int32_t total) {
        events.append(QStringLiteral("multi end cancel %1 %2 %3").arg(dev).arg(step).arg(total));
    };
    n.OnPollingDevicesStart = [this](THARTNetwork *, int32_t items) {
        events.append(QStringLiteral("polling start %1").arg(items));
    };
    n.OnPollingDeviceProgress = [this](THARTNetwork *, int32_t dev, int32_t cmd, int32_t state) {
        events.append(QStringLiteral("poll %1 %2 %3").arg(dev).arg(cmd).arg(state));
    };
    n.OnPollingDeviceEnd = [this](THARTNetwork *) { events.append(QStringLiteral("polling end")); };
    n.OnPollingDeviceError = [this](THARTNetwork *, const QString &, int32_t dev) {
        events.append(QStringLiteral("polling error %1").arg(dev));
    };
    n.OnPollingDeviceNoMoreError = [this](THARTNetwork *, int32_t dev) {
        events.append(QStringLiteral("polling no more error %1").arg(dev));
    };
    n.OnPollingPaused = [this](THARTNetwork *, int32_t dev, int32_t cmd) {
        events.append(QStringLiteral("paused %1 %2").arg(dev).arg(cmd));
    };
    n.OnPollingResumed = [this](THARTNetwork *, int32_t dev, int32_t cmd) {
        events.append(QStringLiteral("resumed %1 %2").arg(dev).arg(cmd));
    };
    n.OnRepeatTimerProgress = [this](THARTNetwork *, int32_t left, int32_t state) {
        events.append(QStringLiteral("repeat %1 %2").arg(left).arg(state));
    };

    // Opening the engine can log and report. Clearing afterwards gives each test an empty record.
    net->ComEngine()->Open();
    log.Clear_Log();
    events.clear();
    statuses.clear();
}

NetRig::~NetRig()
{
    // Both callbacks capture this and schedule clock work. They are removed while line still
    // points into the network, since the port was moved into net and goes with it at reset.
    bus.OnTransmit = nullptr;
    line->OnWritten = nullptr;
    net.reset();
}

hartsim::SimDevice &NetRig::AddZr560(uint8_t address, uint32_t id, std::shared_ptr<SimValues> values)
{
    // The bus owns the device; the returned reference lets a test change its handlers or faults.
    SimDevice &d = bus.AddDevice(SimDevice::Zr560(address, id));
    AddMeasurementCommands(d, std::move(values));
    return d;
}

hartsim::SimDevice &NetRig::AddDevice(const hartsim::SimIdentity &identity)
{
    SimDevice &d = bus.AddDevice(identity);
    // Default readings only; use AddZr560 to share a SimValues object with a test.
    AddMeasurementCommands(d);
    return d;
}

void NetRig::DetectAll(uint8_t maxAddress)
{
    // Turns the only-first mode off before each detection, so a setting left from an earlier run
    // does not carry over.
    net->SetOnlyFirstDetect(false);
    net->Detect(maxAddress);
    // Returns only when the clock has nothing left to do, bounded by Run's default limit in
    // simulated time.
    Run();
}

QStringList NetRig::LogLines() const
{
    QStringList list;
    for (const TLogLine &l : log.Lines())
        list.append(l.ClassName + QLatin1Char('|') + l.Message);
    return list;
}

QStringList NetRig::Events(const QString &prefix) const
{
    QStringList list;
    // Plain prefix match: "one " selects both start and end lines, and "one end" also selects "one
    // end cancel ..." lines.
    for (const QString &e : events)
        if (e.startsWith(prefix))
            list.append(e);
    return list;
}
