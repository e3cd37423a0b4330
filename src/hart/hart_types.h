// SPDX-License-Identifier: GPL-3.0-or-later
// Shared HART data-link types: the frame buffer, the long address, the outcome codes of
// frame analysis and answer processing, and the small records passed between device objects.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace orvex {

// One frame with its preambles. Index 0 to 256.
constexpr int HART_BUFFER_SIZE = 257;
using TBufferType = std::array<uint8_t, HART_BUFFER_SIZE>;

// The five-byte long (unique) address of a device, in wire order. It is read three ways:
// HART 5 (manufacturer, device type, device id), HART 7 (expanded device type, device id)
// and as plain bytes. Byte 0 on the wire carries the master and burst bits in its top two
// bits; the stored address keeps the device's own value.
struct THART_Laddress {
    std::array<uint8_t, 5> LAByte{};

    // Plain bytes.
    uint8_t LAByte0() const { return LAByte[0]; }
    uint8_t LAByte1() const { return LAByte[1]; }
    uint8_t LAByte2() const { return LAByte[2]; }
    uint8_t LAByte3() const { return LAByte[3]; }
    uint8_t LAByte4() const { return LAByte[4]; }

    // HART 5 view.
    uint8_t Manuf_ID() const { return LAByte[0]; }
    uint8_t Type_ID() const { return LAByte[1]; }
    void SetManuf_ID(uint8_t v) { LAByte[0] = v; }
    void SetType_ID(uint8_t v) { LAByte[1] = v; }

    // HART 7 view: the expanded device type, high byte first on the wire.
    uint16_t ExpandedDeviceTypeID() const { return uint16_t((LAByte[0] << 8) | LAByte[1]); }
    void SetExpandedDeviceTypeID(uint16_t v)
    {
        LAByte[0] = uint8_t(v >> 8);
        LAByte[1] = uint8_t(v);
    }

    // Shared by both views: the 24-bit device identifier, most significant byte first.
    uint8_t DeviceID_HI() const { return LAByte[2]; }
    uint8_t DeviceID_MID() const { return LAByte[3]; }
    uint8_t DeviceID_LO() const { return LAByte[4]; }
    uint32_t DeviceID() const { return (uint32_t(LAByte[2]) << 16) | (uint32_t(LAByte[3]) << 8) | LAByte[4]; }
    void SetDeviceID(uint32_t id)
    {
        LAByte[2] = uint8_t(id >> 16);
        LAByte[3] = uint8_t(id >> 8);
        LAByte[4] = uint8_t(id);
    }

    void Clear() { LAByte.fill(0); }
    bool operator==(const THART_Laddress &) const = default;
};

// Response code and field device status of one answer.
struct THART_ResponsesCode_ErrorStatus {
    uint8_t ResponsesCMD = 0; // the response code when it is not a communication error, else 0
    uint8_t Com_Error = 0;    // the whole first status byte when its bit 7 is set, else 0
    uint8_t Status = 0;       // field device status byte
    bool operator==(const THART_ResponsesCode_ErrorStatus &) const = default;
};

// Two 16-bit words, each stored byte-swapped from the wire (see SwapES).
struct THART_ERRSTAT {
    uint16_t error = 0;
    uint16_t status = 0;
    bool operator==(const THART_ERRSTAT &) const = default;
};

// One row of the response code text table.
struct THART_error {
    uint8_t code;
    const char *msg;
};

// One row of the unit table: unit code and abbreviation.
struct DEFDIMSTR {
    uint16_t i;
    const char *d;
};

// Outcome of checking a received frame.
enum THART_FRAMERROR {
    hferr_NONE,
    hferr_NOFRAME,
    hferr_CRC,
    hferr_SYNCH,
    hferr_SADDR,
    hferr_LADDR,
    hferr_CMD,
    hferr_LEN,
    hferr_SLAVEERROR,
};

// Outcome of processing an answer.
enum TComError {
    cerr_OK,
    cerr_WRONGCMD,
    cerr_UNKOWNCMD,
    cerr_TIMEDOUT,
    cerr_FRAMEERROR,
    cerr_SLAVEERROR,
};

// The identity passed between device objects.
struct TDevice {
    bool Enabled = false;
    uint8_t Saddress = 0;
    uint32_t DevID = 0; // 24 bits used
    uint16_t DevFactID = 0;
    uint16_t DevTypeID = 0;
    int32_t DevHARTType = 0; // universal command revision
};

// Text of a frame analysis outcome ("OK", "CRC", "LENGTH", ...).
QString GetFrameErrorStr(THART_FRAMERROR e);

// Text of the first status byte of an answer: "Communication error!" when bit 7 is set,
// else the response code's text or "Response Err.Code: <n>".
QString GetErrorMessage(uint8_t tharterror);

// The individual communication error bits of a first status byte with bit 7 set, most
// significant first, joined by ", ". Empty when bit 7 is clear.
QString GetCommErrorBitsStr(uint8_t tharterror);

// The response code text table, in search order.
const THART_error *HARTResponseCodeMsgs(int *count);

} // namespace orvex
