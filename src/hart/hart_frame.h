// SPDX-License-Identifier: GPL-3.0-or-later
// The HART frame codec of a device object: it lays out master-to-slave requests in the
// outgoing buffer and checks slave-to-master answers placed in the inbound buffer.
// THART_Generic derives from it; the frame layout function is shared with tools that
// show any frame.
#pragma once

#include "hart/hart_types.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace orvex {

// Who sent a frame, told by its delimiter.
enum THART_FrameKind {
    hfk_Unknown,
    hfk_MasterToSlave, // 0x02, 0x82
    hfk_SlaveToMaster, // 0x06, 0x86
    hfk_Burst,         // 0x01, 0x81
};

// Where the fields of one frame lie. Positions count from the delimiter.
struct THART_FrameLayout {
    uint8_t Delimiter = 0;
    THART_FrameKind Kind = hfk_Unknown;
    bool LongFrame = false;
    int AddressLen = 0;          // 1 or 5
    int CommandPos = 0;          // 2 or 6
    int ByteCountPos = 0;        // 3 or 7
    int DataPos = 0;             // 4 or 8
    bool HeaderComplete = false; // delimiter through byte count were received
    int ByteCount = 0;           // the byte count field (valid with HeaderComplete)
    int FrameLen = 0;            // delimiter through check byte as the byte count claims
    int Received = 0;            // bytes given, from the delimiter on
    bool Truncated = false;      // fewer bytes than the frame claims (or an incomplete header)
    bool ExtraBytes = false;     // more bytes than the frame claims
};

// Bytes of one exchange that carry a secret (a password, a service code), which the
// communication log shows masked. Request ranges count in the outgoing frame as it is sent
// (preambles included); answer ranges count the command data bytes of the answer to Cmd
// (0 is the first byte after the response code and the device status).
struct THART_ByteRange {
    int First = 0;
    int Count = 0;
    bool operator==(const THART_ByteRange &) const = default;
};
struct THART_SecretBytes {
    uint16_t Cmd = 0;
    std::vector<THART_ByteRange> Request;
    std::vector<THART_ByteRange> AnswerData;
    bool IsEmpty() const { return Request.empty() && AnswerData.empty(); }
};

// Lays out the frame that starts with its delimiter at frame[0]. Result: hferr_NOFRAME for
// no bytes, hferr_SYNCH for a delimiter that is not a known HART delimiter, hferr_LEN when
// the received length differs from the frame's own (Truncated / ExtraBytes tell which),
// else hferr_NONE. Reads nothing past count.
THART_FRAMERROR HARTFrameLayout(const uint8_t *frame, int count, THART_FrameLayout &layout);

// The preamble/delimiter boundary: the first i >= 2 (up to count - 2) where bytes i-2 and
// i-1 are 0xFF and byte i is not. -1 when there is none or fewer than 4 bytes.
int HARTFindDelimiter(const uint8_t *bytes, int count);

class THART_FrameCodec {
public:
    static constexpr int MaxPreambles = 20;

    THART_FrameCodec();
    virtual ~THART_FrameCodec();
    THART_FrameCodec(const THART_FrameCodec &) = delete;
    THART_FrameCodec &operator=(const THART_FrameCodec &) = delete;

    // The device's universal command revision is 7 or higher.
    virtual bool IsHART7Device() const = 0;

    // --- request building ---------------------------------------------------------------
    // A short-address request to polling address Saddress (Saddress is also remembered as
    // the device's polling address).
    void BeginShortSlaveFrame(uint8_t Saddress, uint8_t Cmd);
    // A long-address request. Commands above 253 go out through command 31 on HART 7
    // devices; for other devices such a command cannot be sent and the result is false with
    // nothing touched.
    bool BeginLongSlaveFrame(const THART_Laddress &Laddress, uint16_t Cmd);
    // Write the byte count and the check byte, put the preambles in front and raise
    // OnOutgoingFrameAssembled. False when the data did not fit the buffer; the outgoing
    // frame is then empty.
    bool EndShortSlaveFrame();
    bool EndLongSlaveFrame();
    // Each appends at the outgoing index and returns the new index. Data that would not
    // leave room for the check byte is not written and spoils the frame (End returns false).
    int Put8bit(uint8_t v);
    int Put16bit(uint16_t v);
    int Put16bitBCD(uint16_t v);
    int Put24bit(uint32_t v);
    int Put32bit(uint32_t v);
    int PutFloat(float v);
    int PutNByte(const uint8_t *buf, int n);
    void PutPreamblesBytes();
    // Copies the finished frame (at most size bytes) and returns its length.
    int GetOutgoingFrame(uint8_t *buffer, int size) const;
    QByteArray GetOutgoingFrame() const;
    const TBufferType &OutgoingFrame() const { return FOutgoingFrame; }
    // The secret bytes of the request now in the outgoing buffer and of its answer; none
    // unless a device class marks them.
    virtual THART_SecretBytes OutgoingSecretBytes() const { return {}; }
    // False for a request that changes the device again each time it arrives (a toggle):
    // after a spoilt or missing answer it must not be sent again blindly; the caller reads
    // the device's state back instead. Every request may be repeated unless a device class
    // says otherwise.
    virtual bool OutgoingFrameMayBeRepeated() const { return true; }
    int OutgoingIndex() const { return FOutgoingIndex; }

    // --- answer analysis ----------------------------------------------------------------
    // Copies the received bytes. More than the buffer holds is refused: the inbound buffer
    // is left empty and the next analysis reports hferr_LEN.
    bool SetInboundFrame(const uint8_t *buffer, int count);
    void GetInboundFrame(const uint8_t *&buffer, int &count) const;
    THART_FRAMERROR RemoveSynchron();
    THART_FRAMERROR FrameAnalize(uint8_t Saddress, const THART_Laddress &Laddress);
    THART_ResponsesCode_ErrorStatus GetResponseCodes() const;
    THART_FRAMERROR GetLastFrameError() const { return FFerror; }
    QString GetLastFrameErrorStr() const { return GetFrameErrorStr(FFerror); }
    const TBufferType &InboundFrame() const { return FInboundFrame; }
    int InboundIndex() const { return FInboundIndex; }

    // After a successful analysis: the command data bytes received, counted after the
    // response code and device status, the same way for short and long frames. Handlers
    // judge lengths by this.
    int InboundDataCount() const { return FInboundDataCount; }
    // Command data byte i of the answer (0 when not received).
    uint8_t InData8(int i) const;
    uint16_t InData16(int i) const;
    uint32_t InData24(int i) const;
    uint32_t InData32(int i) const;
    float InDataFloat(int i) const;

    // --- properties ---------------------------------------------------------------------
    bool Primary() const { return FPrimary; }
    void SetPrimary(bool v) { FPrimary = v; }
    bool BurstMode() const { return FBurstMode; }
    bool LongFrameReceived() const { return FLongFrameReceived; }
    uint16_t CmdReceived() const { return FCmdReceived; }
    uint16_t CmdTransmitted() const { return FCmdTransmitted; }
    uint8_t ByteCountReceived() const { return FByteCountReceived; }
    bool ExtendedCommandMode() const { return FExtendedCommandMode; }
    bool LastFrameCRCError() const { return FLastFrameCRCError; }
    uint8_t PreamableCount() const { return FPreamableCount; }
    void SetPreamableCount(uint8_t v) { FPreamableCount = v > MaxPreambles ? MaxPreambles : v; }
    uint8_t DevNeedMinPreamblesNum() const { return FDevNeedMinPreamblesNum; }
    const THART_Laddress &Laddress() const { return FLaddress; }

protected:
    // Called with the polling address of each short request.
    virtual void DoShortAddressSelected(uint8_t Saddress) = 0;
    // Called with every finished request.
    virtual void DoOutgoingFrameAssembled() {}
    // Clears both buffers and the codec state (not the long address, not FPrimary).
    void ResetFrameState();

    TBufferType FOutgoingFrame{};
    int FOutgoingIndex = 0;
    bool FOutgoingOverflow = false;
    TBufferType FInboundFrame{};
    int FInboundIndex = 0;
    bool FInboundOverflow = false;
    int FInboundDataCount = 0;
    bool FPrimary = true;
    bool FBurstMode = false;
    uint8_t FPreamableCount = 5;
    uint8_t FDevNeedMinPreamblesNum = 0;
    bool FLongFrameReceived = false;
    uint16_t FCmdReceived = 0;
    uint16_t FCmdTransmitted = 0;
    uint8_t FByteCountReceived = 0;
    bool FExtendedCommandMode = false;
    THART_FRAMERROR FFerror = hferr_NONE;
    bool FLastFrameCRCError = false;
    THART_Laddress FLaddress;

private:
    void beginFrame();
    bool endFrame(int headerLen);
    bool room(int n);
};

} // namespace orvex
