// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's devices as written on the command line: KIND@ADDRESS[:KEY=VALUE,...].
#pragma once

#include "sim/sim_device.h"

#include <QString>

namespace hartsim {

// "zr560@0", "generic@3", "zr560@0:id=0x123456,hart=7". Keys: id, hart (5 or 7), manuf,
// type, xtype (HART 7 expanded device type; default: the device type), preambles (the
// fewest a request needs), rpreambles (those in front of each answer), short (all: short
// frames for every command; cmd0: for command 0 only).
// zr560Revision is the revision of a ZR560 without a hart key (--hart7 makes it 7); a
// generic device, another maker's HART 5 device, is HART 5 unless its hart key says 7.
bool ParseDeviceSpec(const QString &text, int zr560Revision, SimIdentity *identity, QString *error);

} // namespace hartsim
