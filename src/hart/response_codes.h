// SPDX-License-Identifier: GPL-3.0-or-later
// Judgements on the response code of an answer, each made in one place so that every
// layer reads a code the same way.
#pragma once

#include "hart/hart_types.h"

#include <cstdint>

namespace orvex {

// Response code 32, "DEVICE BUSY!": the device did not carry out the command now.
inline constexpr uint8_t kResponseCodeBusy = 32;

// The answer says the device is busy. A communication error (bit 7 of the first status
// byte) carries no response code, so it is never "busy".
inline bool IsBusy(const THART_ResponsesCode_ErrorStatus &codes)
{
    return codes.Com_Error == 0 && codes.ResponsesCMD == kResponseCodeBusy;
}

} // namespace orvex
