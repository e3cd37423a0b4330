// SPDX-License-Identifier: GPL-3.0-or-later
// Builds one loop's engine from a network's settings: the transport on a line (the
// machine's serial port unless one is given), the network over it, and the settings
// applied once. The program, the command-line tool, the benchmark and the test rigs all
// assemble their networks here.
#pragma once

#include <cstdint>
#include <memory>

class QObject;

namespace orvex {

class EngineClock;
class SerialLine;
class THARTNetwork;
class TNodeNetworkSettingsHolder;

std::unique_ptr<THARTNetwork> AssembleHARTNetwork(QObject *owner, int32_t nodeId,
                                                  const TNodeNetworkSettingsHolder &settings,
                                                  std::unique_ptr<SerialLine> line = nullptr,
                                                  EngineClock *clock = nullptr);

} // namespace orvex
