// SPDX-License-Identifier: GPL-3.0-or-later
// A network engine on a simulated loop in-process: the hartsim device model answers the
// engine's frames through a fake port on a manual clock, so every exchange happens at an
// exact time and no test sleeps. Every network event is recorded as a line of text.
#pragma once

#include "hart/hart_generic.h"
#include "network/device_slot.h"
#include "network/hart_network.h"
#include "sim/sim_bus.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"
#include "support/fake_serial_line.h"
#include "support/manual_clock.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

// The measured values a simulated device reports (commands 1, 2 and 3).
struct SimValues {
    float pv = 1.25f;
    float current = 8.0f;
    float percent = 25.0f;
    float sv = 2.5f, tv = 3.5f, qv = 4.5f;
};

// Gives the simulated device the commands polling and the identification batch use, unless
// it has them: 1, 2, 3, 12, 13 and 20.
void AddMeasurementCommands(hartsim::SimDevice &device, std::shared_ptr<SimValues> values = nullptr);

// Device objects that do not yet handle commands 1, 2, 3, 12, 13 and 20 get small handlers
// for them, so the network's paths can be followed whatever the device object holds.
void EnsureDeviceHandlers(orvex::THART_Generic &device);

// The real slot factory, with EnsureDeviceHandlers on every device object it creates. With
// acceptAll every other maker's device gets a plain slot, and makeDevice may give the
// device object (a ZR560's slot then answers the ZR560's policy).
class RigSlotFactory : public orvex::TDeviceSlotFactory {
public:
    bool acceptAll = false;
    std::function<std::unique_ptr<orvex::THART_Generic>()> makeDevice;

    std::unique_ptr<orvex::TNetworkDeviceSlot> CreateDeviceSlot(orvex::THARTNetwork *network,
                                                                const orvex::TDevice &identity, uint8_t devIndex,
                                                                int32_t nodeId) override;
};

// The network's process tests run over each link: the serial engine on a loop (the
// default) and, with ORVEX_TEST_LINK=hartip in the environment, the HART-IP link on a line
// that carries whole frames. The same test binary is registered once per link.
bool RigOverHartIp();

struct NetRig {
    orvex::ManualClock clock;
    hartsim::SimBus bus;
    orvex::FakeSerialLine *line = nullptr;
    orvex::ComLogModel log{1, true};
    RigSlotFactory factory;
    std::unique_ptr<orvex::THARTNetwork> net;
    QStringList events;
    QList<int> statuses;
    bool paced = true;
    const bool hartIp = RigOverHartIp(); // answers arrive whole, as from a gateway
    int requests = 0;
    int64_t lineFreeAt = 0; // when the last answer scheduled has left

    NetRig();
    ~NetRig();

    hartsim::SimDevice &AddZr560(uint8_t address, uint32_t id, std::shared_ptr<SimValues> values = nullptr);
    hartsim::SimDevice &AddDevice(const hartsim::SimIdentity &identity);
    // Runs the clock until nothing is pending (or limitMs has passed).
    int64_t Run(int64_t limitMs = 3600 * 1000) { return clock.RunUntilIdle(limitMs); }
    // Detects with the default settings up to maxAddress and runs to the end.
    void DetectAll(uint8_t maxAddress);
    QStringList LogLines() const;
    // The exchange engine under the network, for the loop timing a test follows.
    orvex::TComEngine &Engine() const { return dynamic_cast<orvex::TComEngine &>(*net->ComEngine()); }
    QStringList Events(const QString &prefix) const;
    int Count(const QString &prefix) const { return int(Events(prefix).size()); }
};
