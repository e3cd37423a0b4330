// SPDX-License-Identifier: GPL-3.0-or-later
// The device object's own short table of HART unit codes and their abbreviations. The
// fuller unit table with conversions lives with the device data; device classes that
// want it answer GetDim from there.
#pragma once

#include "hart/hart_types.h"

#include <QString>
#include <cstdint>
#include <span>

namespace orvex {

// The unit table, 139 rows in ascending code order.
std::span<const DEFDIMSTR> HARTDimTable();

// Unit abbreviation of a code; empty when the code is absent or has no text.
QString HARTGetDim(uint8_t adimcode);

} // namespace orvex
