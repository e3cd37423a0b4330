// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's devices as written on the command line: KIND@ADDRESS[:KEY=VALUE,...].
#pragma once

#include "sim/sim_device.h"

#include <QString>

namespace hartsim {

// "zr560@0", "generic@3", "zr560@0:id=0x123456,hart=7". Keys: id, hart (5 or 7), manuf,
// type, xtype (HART 7 expanded device type; default: the device type), preambles. defaultRevision applies when no hart key is given.
bool ParseDeviceSpec(const QString &text, int defaultRevision, SimIdentity *identity, QString *error);

} // namespace hartsim
