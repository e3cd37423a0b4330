// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the HART tests: hex text to bytes and slave answers built byte by byte.
#pragma once

#include "hart/hart_types.h"

#include <QByteArray>
#include <cstdint>

namespace hartt {

// "FF 02 83" (spaces ignored) to bytes.
QByteArray hex(const char *text);
// Bytes as "FF 02 83".
QByteArray toHex(const QByteArray &bytes);

// A slave answer as a device sends it: preambles, delimiter 0x06, address byte, command,
// byte count (2 + data), response code, device status, data, check byte.
QByteArray shortAnswer(uint8_t addressByte, uint8_t cmd, const QByteArray &data, uint8_t code = 0,
                       uint8_t status = 0, int preambles = 5);
// Same with delimiter 0x86 and the five address bytes (byte 0 with its master/burst bits).
QByteArray longAnswer(const orvex::THART_Laddress &addr, uint8_t cmd, const QByteArray &data, uint8_t code = 0,
                      uint8_t status = 0, int preambles = 5, uint8_t masterBits = 0x80);

// The answer (preambles first) with its byte count raised by `by` and its check byte made
// right again over what is sent: a frame that claims bytes which never come.
QByteArray claimingMore(const QByteArray &answer, int by = 1);

// Command 0 answer data: HART 5 (12 bytes) and HART 7 (22 bytes).
QByteArray cmd0DataHart5(uint8_t manuf, uint8_t type, uint32_t devId, uint8_t preambles = 5,
                         uint8_t hwByte = 0x21, uint8_t rev = 5);
QByteArray cmd0DataHart7(uint16_t type, uint32_t devId, uint16_t manuf, uint8_t preambles = 5);

orvex::THART_Laddress laddr(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);

} // namespace hartt
