// SPDX-License-Identifier: GPL-3.0-or-later
// HART-IP messages as they travel over TCP or UDP (port 5094). This is the version 1
// header: version, message type, message id, status, sequence number (16 bit, big endian)
// and the byte count of the whole message, header included (16 bit, big endian); 8 bytes.
// The newer TLS form is not spoken here. Everything read from a socket is checked against
// its length before use: a message that claims less than a header or more than
// HartIpMaxMessage is refused, never waited for.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace orvex {

constexpr uint8_t HartIpVersion = 1;
constexpr int HartIpHeaderSize = 8;
constexpr uint16_t HartIpDefaultPort = 5094;
// A token-passing PDU carries one HART frame (at most 255 data bytes behind a long header);
// nothing a gateway sends in this version is longer than this.
constexpr int HartIpMaxMessage = 1024;

enum class HartIpType : uint8_t { Request = 0, Response = 1, Publish = 2, Error = 3, Nak = 15 };

enum class HartIpId : uint8_t { SessionInitiate = 0, SessionClose = 1, KeepAlive = 2, TokenPassingPdu = 3 };

// The master type in a session initiate request.
constexpr uint8_t HartIpPrimaryMaster = 1;
constexpr uint8_t HartIpSecondaryMaster = 0;

// Status of a session initiate response.
constexpr uint8_t HartIpStatusSuccess = 0;
constexpr uint8_t HartIpStatusInvalidSelection = 2;
constexpr uint8_t HartIpStatusTooFewBytes = 5;
constexpr uint8_t HartIpStatusNearestValue = 8; // a warning: the timer was changed
constexpr uint8_t HartIpStatusAllSessionsInUse = 15;

// Error codes in the one-byte body of an error message.
constexpr uint8_t HartIpErrorSessionClosed = 0;
constexpr uint8_t HartIpErrorPrimaryUnavailable = 1;
constexpr uint8_t HartIpErrorServiceUnavailable = 2;

struct HartIpMessage {
    uint8_t version = HartIpVersion;
    HartIpType type = HartIpType::Request;
    HartIpId id = HartIpId::KeepAlive;
    uint8_t status = 0;
    uint16_t sequence = 0;
    QByteArray body;
};

// The bytes of a message; empty when the body does not fit HartIpMaxMessage.
QByteArray EncodeHartIp(const HartIpMessage &message);

enum class HartIpParse {
    Complete, // one message taken; *used bytes consumed
    NeedMore, // the bytes end inside a message (only the header's byte count may say so)
    Bad,      // not a message of this version: the stream cannot be trusted any further
};

// Takes the first message from count bytes. The type and id are taken as they come (an
// unknown one is the caller's to refuse); the version, the byte count and its bounds are
// checked here. *used is set only for Complete.
HartIpParse DecodeHartIp(const uint8_t *bytes, int count, HartIpMessage *message, int *used, QString *why = nullptr);

// Session initiate body: master type and the inactivity close timer in milliseconds.
QByteArray HartIpSessionBody(uint8_t masterType, uint32_t inactivityMs);
bool ParseHartIpSessionBody(const QByteArray &body, uint8_t *masterType, uint32_t *inactivityMs);

// The HART frame of a token-passing PDU is sent from the delimiter to the check byte:
// preambles, which belong to the current loop, are dropped.
QByteArray StripPreambles(const QByteArray &frame);

QString HartIpTypeName(HartIpType type);
QString HartIpIdName(HartIpId id);
QString HartIpErrorText(uint8_t code);

} // namespace orvex
