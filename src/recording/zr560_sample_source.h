// SPDX-License-Identifier: GPL-3.0-or-later
// What a ZR560 sample is taken from: the device object's measured values, status bytes,
// echo curve, parameter list and table, and the identity the file's header names.
#pragma once

#include "recording/record_file_format.h"

namespace orvex {

class THART_Generic;
class THART_QorZR560;

TRecordSampleSource Zr560SampleSource(const THART_QorZR560 &device);
TRecordDeviceData RecordDeviceData(const THART_Generic &device);

} // namespace orvex
