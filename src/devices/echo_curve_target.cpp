// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/echo_curve_target.h"

#include <algorithm>

namespace orvex {

// The copy in AddOneBlockData moves exactly BlockSize bytes into the holder's point array, so both
// sizes must agree at compile time.
static_assert(int(TBlock_CORVANEPC::PointCount) == IZR560EchoCurveTarget::BlockSize,
              "a block of the wire is a block of the holder");

// The interface hands over a raw byte array, while the holder takes its own point-array type. Each
// block is therefore copied once into a zero-initialised array before it is stored.
void TEchoCurveTarget::AddOneBlockData(uint8_t blockIndex, const uint8_t (&points)[BlockSize])
{
    TBlock_CORVANEPC::TPoints block{};
    std::copy(std::begin(points), std::end(points), block.begin());
    FHolder.AddOneBlockData(blockIndex, block);
}

} // namespace orvex
