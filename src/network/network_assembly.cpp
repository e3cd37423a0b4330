// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/network_assembly.h"

#include "network/hart_network.h"
#include "network/network_settings.h"
#include "transport/hartip_line.h"
#include "transport/hartip_link.h"
#include "transport/serial_line.h"

namespace orvex {

std::unique_ptr<THARTNetwork> AssembleHARTNetwork(QObject *owner, int32_t nodeId,
                                                  const TNodeNetworkSettingsHolder &settings,
                                                  std::unique_ptr<SerialLine> line, EngineClock *clock)
{
    // With no line passed in, the line is made for the port the settings select; a line the caller
    // passes wins, and the stored port is not used to open anything.
    if (!line)
        line = MakeLineForPort(settings.SelectedComPort());
    // The line moves into the link and the link into the network, so the returned network owns the
    // whole chain; the clock is passed on as given, null by default.
    auto engine = MakeLinkForLine(std::move(line), clock);
    auto network = std::make_unique<THARTNetwork>(owner, nodeId, std::move(engine), clock);
    network->ApplySettings(settings);
    return network;
}

} // namespace orvex
