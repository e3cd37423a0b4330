// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560's measured values: the generic measurement block under the ZR560's own name,
// so windows and record files can tell the device class from the block.
#pragma once

#include "hart/meas_block.h"

namespace orvex {

class THART_QorZR560MeasBlock : public THART_GenericMeasBlock {
public:
    using THART_GenericMeasBlock::THART_GenericMeasBlock;
};

} // namespace orvex
