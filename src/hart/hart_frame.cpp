// SPDX-License-Identifier: GPL-3.0-or-later
#include "hart/hart_frame.h"

#include "hart/hart_codec.h"

#include <algorithm>
#include <cstring>

namespace orvex {

// Positions follow from the delimiter alone. A short frame has one address byte, so the command is
// at 2, the byte count at 3 and the data at 4; a long frame has five address bytes and its data at
// 8. FrameLen adds the data and one check byte. Both a short and an overlong input give hferr_LEN,
// and Truncated and ExtraBytes tell them apart.
THART_FRAMERROR HARTFrameLayout(const uint8_t *frame, int count, THART_FrameLayout &layout)
{
    layout = THART_FrameLayout{};
    if (!frame || count <= 0)
        return hferr_NOFRAME;
    layout.Received = count;
    layout.Delimiter = frame[0];
    // The 0x80 bit selects the long form of each kind. Any other byte leaves Kind at its default
    // and returns hferr_SYNCH.
    switch (frame[0]) {
    case 0x02: layout.Kind = hfk_MasterToSlave; break;
    case 0x82: layout.Kind = hfk_MasterToSlave; layout.LongFrame = true; break;
    case 0x06: layout.Kind = hfk_SlaveToMaster; break;
    case 0x86: layout.Kind = hfk_SlaveToMaster; layout.LongFrame = true; break;
    case 0x01: layout.Kind = hfk_Burst; break;
    case 0x81: layout.Kind = hfk_Burst; layout.LongFrame = true; break;
    default: return hferr_SYNCH;
    }
    layout.AddressLen = layout.LongFrame ? 5 : 1;
    layout.CommandPos = 1 + layout.AddressLen;
    layout.ByteCountPos = layout.CommandPos + 1;
    layout.DataPos = layout.ByteCountPos + 1;
    if (count < layout.DataPos) {
        layout.Truncated = true;
        return hferr_LEN;
    }
    layout.HeaderComplete = true;
    layout.ByteCount = frame[layout.ByteCountPos];
    layout.FrameLen = layout.DataPos + layout.ByteCount + 1;
    layout.Truncated = count < layout.FrameLen;
    layout.ExtraBytes = count > layout.FrameLen;
    return (layout.Truncated || layout.ExtraBytes) ? hferr_LEN : hferr_NONE;
}

// Returns the first byte that follows two 0xFF bytes and is not 0xFF itself. For FF FF FF 06 ...
// the result is 3. The loop stops at count - 2, so at least one byte follows the delimiter.
int HARTFindDelimiter(const uint8_t *bytes, int count)
{
    if (!bytes || count < 4)
        return -1;
    for (int i = 2; i <= count - 2; ++i) {
        if (bytes[i - 2] == 0xFF && bytes[i - 1] == 0xFF && bytes[i] != 0xFF)
            return i;
    }
    return -1;
}

THART_FrameCodec::THART_FrameCodec() = default;

THART_FrameCodec::~THART_FrameCodec() = default;

void THART_FrameCodec::ResetFrameState()
{
    // FPrimary and FDevNeedMinPreamblesNum are left as they are, and the preamble count returns to
    // 5.
    FOutgoingFrame.fill(0);
    FInboundFrame.fill(0);
    FOutgoingIndex = 0;
    FOutgoingOverflow = false;
    FInboundIndex = 0;
    FInboundOverflow = false;
    FInboundDataCount = 0;
    FBurstMode = false;
    FPreamableCount = 5;
    FLongFrameReceived = false;
    FCmdReceived = 0;
    FCmdTransmitted = 0;
    FByteCountReceived = 0;
    FExtendedCommandMode = false;
    FFerror = hferr_NONE;
    FLastFrameCRCError = false;
}

// --- request building -----------------------------------------------------------------

void THART_FrameCodec::beginFrame()
{
    // FOutgoingIndex is not reset here, because each Begin* sets it to the end of its own header.
    FFerror = hferr_NONE;
    FOutgoingFrame.fill(0);
    FOutgoingOverflow = false;
}

void THART_FrameCodec::BeginShortSlaveFrame(uint8_t Saddress, uint8_t Cmd)
{
    DoShortAddressSelected(Saddress);
    beginFrame();
    FOutgoingFrame[0] = 0x02;
    // The low six bits carry the polling address and 0x80 marks the primary master. Index 4 leaves
    // byte 3 for the byte count, which endFrame fills in.
    FOutgoingFrame[1] = uint8_t((Saddress & 0x3F) | (FPrimary ? 0x80 : 0x00));
    FOutgoingFrame[2] = Cmd;
    FOutgoingIndex = 4;
}

bool THART_FrameCodec::BeginLongSlaveFrame(const THART_Laddress &Laddress, uint16_t Cmd)
{
    const bool expanded = Cmd > 253;
    // Without the command 31 expansion only the low byte would go out: another command.
    if (expanded && !IsHART7Device())
        return false;
    // The header is delimiter, five address bytes, command and byte count, so the data starts at
    // 8. An expanded command sends 31 and puts its 16-bit number as the first two data bytes.
    FExtendedCommandMode = false;
    beginFrame();
    FOutgoingFrame[0] = 0x82;
    FOutgoingFrame[1] = uint8_t((Laddress.LAByte[0] & 0x3F) | (FPrimary ? 0x80 : 0x00));
    for (int i = 1; i < 5; ++i)
        FOutgoingFrame[size_t(1 + i)] = Laddress.LAByte[size_t(i)];
    FOutgoingIndex = 8;
    if (expanded) {
        FOutgoingFrame[6] = 31;
        FExtendedCommandMode = true;
        FCmdTransmitted = Cmd;
        Put16bit(Cmd);
    } else {
        FOutgoingFrame[6] = uint8_t(Cmd);
        FCmdTransmitted = uint8_t(Cmd);
    }
    return true;
}

// Overflow is sticky: once set, every later put is dropped and endFrame refuses the frame.
bool THART_FrameCodec::room(int n)
{
    // One byte stays free for the check byte.
    if (FOutgoingOverflow || FOutgoingIndex + n > HART_BUFFER_SIZE - 1) {
        FOutgoingOverflow = true;
        return false;
    }
    return true;
}

int THART_FrameCodec::Put8bit(uint8_t v)
{
    if (room(1))
        FOutgoingFrame[size_t(FOutgoingIndex++)] = v;
    return FOutgoingIndex;
}

int THART_FrameCodec::Put16bit(uint16_t v)
{
    // Room for the whole value is checked first, so a multi-byte value is never half-written.
    if (room(2)) {
        Put8bit(uint8_t(v >> 8));
        Put8bit(uint8_t(v));
    }
    return FOutgoingIndex;
}

int THART_FrameCodec::Put16bitBCD(uint16_t v) { return Put16bit(ToBCD16(v)); }

int THART_FrameCodec::Put24bit(uint32_t v)
{
    if (room(3)) {
        Put8bit(uint8_t(v >> 16));
        Put8bit(uint8_t(v >> 8));
        Put8bit(uint8_t(v));
    }
    return FOutgoingIndex;
}

int THART_FrameCodec::Put32bit(uint32_t v)
{
    if (room(4)) {
        Put8bit(uint8_t(v >> 24));
        Put24bit(v);
    }
    return FOutgoingIndex;
}

int THART_FrameCodec::PutFloat(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return Put32bit(bits);
}

int THART_FrameCodec::PutNByte(const uint8_t *buf, int n)
{
    if (n <= 0 || !buf)
        return FOutgoingIndex;
    if (room(n)) {
        std::memcpy(FOutgoingFrame.data() + FOutgoingIndex, buf, size_t(n));
        FOutgoingIndex += n;
    }
    return FOutgoingIndex;
}

// The count is the larger of FPreamableCount and the device's minimum when that minimum is
// nonzero, then capped at MaxPreambles and at the free space. For example, 5 with a device minimum
// of 10 gives 10. The frame is shifted right and the gap is filled with 0xFF.
void THART_FrameCodec::PutPreamblesBytes()
{
    int n = FPreamableCount;
    if (FDevNeedMinPreamblesNum != 0 && FDevNeedMinPreamblesNum > n)
        n = FDevNeedMinPreamblesNum;
    n = std::min(n, MaxPreambles);
    n = std::min(n, HART_BUFFER_SIZE - FOutgoingIndex);
    if (n <= 0)
        return;
    std::memmove(FOutgoingFrame.data() + n, FOutgoingFrame.data(), size_t(FOutgoingIndex));
    std::memset(FOutgoingFrame.data(), 0xFF, size_t(n));
    FOutgoingIndex += n;
}

// The byte count is the data length. For example, a short frame with 3 data bytes has index 7, so
// 3 goes to byte 3. The XOR check covers the delimiter through the last data byte, and the
// preambles are added only after it, so they stay outside the check. The frame is refused unless
// the check byte and MaxPreambles still fit.
bool THART_FrameCodec::endFrame(int headerLen)
{
    if (FOutgoingOverflow || FOutgoingIndex < headerLen || FOutgoingIndex + 1 + MaxPreambles > HART_BUFFER_SIZE) {
        FOutgoingIndex = 0;
        FOutgoingFrame.fill(0);
        return false;
    }
    FOutgoingFrame[size_t(headerLen - 1)] = uint8_t(FOutgoingIndex - headerLen);
    const uint8_t check = CalcFrameChecksum(FOutgoingFrame.data(), FOutgoingIndex);
    FOutgoingFrame[size_t(FOutgoingIndex++)] = check;
    PutPreamblesBytes();
    DoOutgoingFrameAssembled();
    return true;
}

bool THART_FrameCodec::EndShortSlaveFrame()
{
    // The command byte is re-read from the buffer, since a short frame stores its command only at
    // byte 2.
    FCmdTransmitted = FOutgoingFrame[2];
    return endFrame(4);
}

bool THART_FrameCodec::EndLongSlaveFrame() { return endFrame(8); }

int THART_FrameCodec::GetOutgoingFrame(uint8_t *buffer, int size) const
{
    // At most size bytes are copied, so a small buffer receives only the frame's start, preambles
    // first.
    const int n = std::min(FOutgoingIndex, size);
    if (!buffer || n <= 0)
        return 0;
    std::memcpy(buffer, FOutgoingFrame.data(), size_t(n));
    return n;
}

QByteArray THART_FrameCodec::GetOutgoingFrame() const
{
    return QByteArray(reinterpret_cast<const char *>(FOutgoingFrame.data()), FOutgoingIndex);
}

// --- answer analysis ------------------------------------------------------------------

bool THART_FrameCodec::SetInboundFrame(const uint8_t *buffer, int count)
{
    FInboundFrame.fill(0);
    FInboundIndex = 0;
    FInboundDataCount = 0;
    // An over-size input is not stored. FrameAnalize then returns hferr_LEN for it and flags a
    // check error.
    FInboundOverflow = count > HART_BUFFER_SIZE;
    if (FInboundOverflow)
        return false;
    if (buffer && count > 0) {
        std::memcpy(FInboundFrame.data(), buffer, size_t(count));
        FInboundIndex = count;
    }
    return true;
}

void THART_FrameCodec::GetInboundFrame(const uint8_t *&buffer, int &count) const
{
    buffer = FInboundFrame.data();
    count = FInboundIndex;
}

THART_FRAMERROR THART_FrameCodec::RemoveSynchron()
{
    // Everything before the delimiter is dropped and the freed tail is zeroed, so the frame starts
    // at index 0.
    const int i = HARTFindDelimiter(FInboundFrame.data(), FInboundIndex);
    if (i < 0)
        return hferr_SYNCH;
    std::memmove(FInboundFrame.data(), FInboundFrame.data() + i, size_t(FInboundIndex - i));
    std::memset(FInboundFrame.data() + FInboundIndex - i, 0, size_t(i));
    FInboundIndex -= i;
    return hferr_NONE;
}

// The steps run in order: drop the preambles, read the layout, compare the address, verify the
// check, and then shift so that f[0] is the response code, f[1] the device status and the data
// starts at f[2]. FInboundDataCount excludes those two bytes.
THART_FRAMERROR THART_FrameCodec::FrameAnalize(uint8_t Saddress, const THART_Laddress &Laddress)
{
    FInboundDataCount = 0;
    if (FInboundOverflow) {
        // More than a frame can be: nothing of it is trusted.
        FLastFrameCRCError = true;
        return hferr_LEN;
    }
    const THART_FRAMERROR sync = RemoveSynchron();
    if (FInboundIndex == 0)
        return hferr_NOFRAME;
    if (sync != hferr_NONE)
        return sync;

    uint8_t *f = FInboundFrame.data();
    THART_FrameLayout layout;
    const THART_FRAMERROR shape = HARTFrameLayout(f, FInboundIndex, layout);
    if (layout.Kind != hfk_SlaveToMaster)
        return hferr_SYNCH; // a master or burst frame, or no delimiter at all: not an answer
    if (!layout.HeaderComplete) {
        FLastFrameCRCError = true;
        return hferr_LEN;
    }

    if (!layout.LongFrame) {
        if ((f[1] & 0x3F) != (Saddress & 0x3F))
            return hferr_SADDR;
    } else {
        if ((f[1] & 0x3F) != (Laddress.LAByte[0] & 0x3F))
            return hferr_LADDR;
        for (int i = 1; i < 5; ++i) {
            if (f[1 + i] != Laddress.LAByte[size_t(i)])
                return hferr_LADDR;
        }
    }
    FPrimary = (f[1] & 0x80) != 0;
    FBurstMode = (f[1] & 0x40) != 0;
    FCmdReceived = f[layout.CommandPos];
    FByteCountReceived = uint8_t(layout.ByteCount);
    FLongFrameReceived = layout.LongFrame;

    // The check covers the frame as its byte count claims it, but never more than arrived:
    // of a frame shorter than its byte count, the last byte received stands as its check
    // byte (the bytes that did not come count as zeros). Such a frame whose check holds is
    // a length error the dispatcher may accept; its data is what arrived before that byte.
    const int checked = std::min(layout.FrameLen, FInboundIndex);
    // For example, a short frame with byte count 5 that fully arrived has 10 bytes, so checked =
    // 10, dataReceived = 5 and the data count is 3. If only 8 bytes arrived, checked = 8,
    // dataReceived = 3, and the frame is truncated with a data count of 1.
    const int dataReceived = std::min(layout.ByteCount, checked - 1 - layout.DataPos);
    if (layout.Truncated && dataReceived < 2) {
        // Not even the response code and device status arrived: nothing to trust.
        FLastFrameCRCError = true;
        return hferr_LEN;
    }
    FLastFrameCRCError = CalcFrameChecksum(f, checked) != 0;
    if (FLastFrameCRCError)
        return hferr_CRC;

    const int rest = FInboundIndex - layout.DataPos;
    // The response code, status, data and whatever followed are moved to the start of the buffer,
    // and the rest of the buffer is zeroed.
    std::memmove(f, f + layout.DataPos, size_t(rest));
    std::memset(f + rest, 0, size_t(HART_BUFFER_SIZE - rest));
    if (layout.LongFrame)
        FInboundIndex -= layout.DataPos;
    FInboundDataCount = std::max(0, dataReceived - 2);

    // An expanded (16-bit) command answers as command 31 with its number in the first two
    // data bytes.
    if (layout.LongFrame && FCmdReceived == 31 && FInboundDataCount >= 2) {
        // The real command number is the first two data bytes after the status, that is f[2] and
        // f[3]. The remaining data then moves down by two so that InData* indexes still start at
        // the first real data byte.
        FCmdReceived = GetBE16(f + 2);
        std::memmove(f + 2, f + 4, size_t(HART_BUFFER_SIZE - 4));
        f[HART_BUFFER_SIZE - 1] = f[HART_BUFFER_SIZE - 2] = 0;
        FInboundIndex -= 2;
        FInboundDataCount -= 2;
    }
    // Once the address and check pass, a frame that is short or has extra bytes still reports
    // hferr_LEN; otherwise the result is hferr_NONE.
    return shape;
}

THART_ResponsesCode_ErrorStatus THART_FrameCodec::GetResponseCodes() const
{
    THART_ResponsesCode_ErrorStatus r;
    const uint8_t b0 = FInboundFrame[0];
    // A set 0x80 bit makes the first byte a communication error, with no response code. Otherwise
    // its low seven bits are the response code.
    if (b0 & 0x80) {
        r.ResponsesCMD = 0;
        r.Com_Error = b0;
    } else {
        r.ResponsesCMD = b0 & 0x7F;
        r.Com_Error = 0;
    }
    r.Status = FInboundFrame[1];
    return r;
}

uint8_t THART_FrameCodec::InData8(int i) const
{
    // Index 0 is the first data byte after the status. Reads are bounded by FInboundDataCount, and
    // any read outside it gives 0.
    return (i >= 0 && i < FInboundDataCount) ? FInboundFrame[size_t(2 + i)] : 0;
}

uint16_t THART_FrameCodec::InData16(int i) const
{
    return (i >= 0 && i + 2 <= FInboundDataCount) ? GetBE16(FInboundFrame.data() + 2 + i) : 0;
}

uint32_t THART_FrameCodec::InData24(int i) const
{
    return (i >= 0 && i + 3 <= FInboundDataCount) ? GetBE24(FInboundFrame.data() + 2 + i) : 0;
}

uint32_t THART_FrameCodec::InData32(int i) const
{
    return (i >= 0 && i + 4 <= FInboundDataCount) ? GetBE32(FInboundFrame.data() + 2 + i) : 0;
}

float THART_FrameCodec::InDataFloat(int i) const
{
    return (i >= 0 && i + 4 <= FInboundDataCount) ? SwapFloat(FInboundFrame.data() + 2 + i) : 0.0f;
}

} // namespace orvex
