// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzed answers to every ZR560 request. The first bytes choose the request and its
// arguments; the rest is the answer's command data, wrapped in a well-formed long answer
// frame (address, byte count, check byte) so that it reaches the command's handler, or
// with flag bit 1 given to the device object as raw line bytes.
//   byte 0  request (see build())       bytes 1-3  its arguments a, b, c
//   byte 4  flags: bit 0 HART 7, bit 1 raw bytes, bit 2 byte 5 is the response code,
//           bits 3-7 the table size before the request (0 to 20)
#include "devices/hart_qor_zr560.h"
#include "params/builtin_param_lists.h"
#include "params/param_holder.h"
#include "tables/vmt_holder.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

namespace {

using orvex::THART_QorZR560;

// Echo stands in for the echo curve's receiver. It keeps only the asked gain, the block count and
// a tally of the blocks it is handed, and it aborts on a length unit factor that is not positive,
// so the device object's echo curve path runs with no drawing behind it.
class Echo : public orvex::IZR560EchoCurveTarget {
public:
    // The asked gain starts at 3 and AskedGainValue returns it until the device sets another;
    // blocks echoes SetNumberOfBlocks back through NumberOfBlocks.
    uint8_t asked = 3, blocks = 0;
    int added = 0;
    // added counts the blocks whose points sum to an odd number; clearing the blocks sets it back
    // to zero.
    void ClearAllBlocksData() override { added = 0; }
    uint8_t AskedGainValue() const override { return asked; }
    void SetAskedGainValue(uint8_t g) override { asked = g; }
    void SetLengthUnitCode(uint8_t) override {}
    void SetLengthUnit(const QString &) override {}
    // "!(f > 0.0f)" catches NaN as well as zero and negatives, because every comparison with NaN
    // is false.
    void SetLengthUnitFactor(float f) override
    {
        // The device object never hands on a factor that cannot divide.
        if (!(f > 0.0f))
            std::abort();
    }
    void SetForcedGainValue(uint8_t) override {}
    void SetStepInBetweenPoints(float) override {}
    void SetThresholdValue(float) override {}
    void SetLevelAmplitude(float) override {}
    void SetNumberOfBlocks(uint8_t n) override { blocks = n; }
    uint8_t NumberOfBlocks() const override { return blocks; }
    void StartRefreshing() override {}
    void FinishTransfer(const orvex::TPulsesInfo &, const orvex::TOtherParamInfo &) override {}
    void SetValidState(bool) override {}
    // Valid is false whatever SetValidState was told, since that state is not kept.
    bool Valid() const override { return false; }
    // Every one of the BlockSize points is read and summed, so a block filled from a short answer
    // touches all of its memory; only the lowest bit of the sum counts (a sum of 513 adds 1, 512
    // adds 0).
    void AddOneBlockData(uint8_t, const uint8_t (&points)[BlockSize]) override
    {
        unsigned sum = 0;
        for (uint8_t p : points)
            sum += p;
        added += int(sum & 1);
    }
    void SetElecCalSpeed(float) override {}
    void SetMechCalSpeed(float) override {}
};

// FuzzZr560 opens two protected fields of the device object, so a request that refused to build
// can still leave the object waiting on a chosen command and index.
class FuzzZr560 : public THART_QorZR560 {
public:
    // Expect records the command as the one transmitted, and Process hands the coming answer to
    // that command's handler.
    void Expect(uint16_t cmd) { FCmdTransmitted = cmd; }
    void SetIndex(uint8_t i) { FLastRDWRIndex = i; }
};

// The ZR560's built-in list is loaded on the first call and kept for the whole process; each run
// copies it, so values one input writes never reach the next. A failed load aborts.
const orvex::TParameterHolder &pristineList()
{
    static orvex::TParameterHolder *list = [] {
        auto *h = new orvex::TParameterHolder;
        if (!orvex::LoadBuiltInParameterList(h->Parameters(), QString::fromLatin1(orvex::kZR560ParameterListName)))
            std::abort();
        return h;
    }();
    return *list;
}

// The request of choice k with its command number (built or, when refused, only expected).
uint16_t build(FuzzZr560 &d, uint8_t k, uint8_t a, uint8_t b, uint8_t c)
{
    // Step pairs a command number with a function that builds its request from the arguments a, b
    // and c, ignoring those it does not use.
    struct Step {
        uint16_t cmd;
        bool (*fn)(FuzzZr560 &, uint8_t, uint8_t, uint8_t);
    };
    static const Step steps[] = {
        {132, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.RdParam(); }},
        {133, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.WrParam(); }},
        {134, [](FuzzZr560 &d, uint8_t a, uint8_t, uint8_t) { return d.RdParamPairs(a); }},
        {135, [](FuzzZr560 &d, uint8_t a, uint8_t, uint8_t) { return d.WrParamPairs(a); }},
        {137, [](FuzzZr560 &d, uint8_t a, uint8_t, uint8_t) { return d.SetResetPassword(a); }},
        {140, [](FuzzZr560 &d, uint8_t a, uint8_t, uint8_t) { return d.RdVTPoint(a); }},
        {141, [](FuzzZr560 &d, uint8_t a, uint8_t, uint8_t) { return d.WrVTPoint(a); }},
        {142, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.RdVTPointNumber(); }},
        {143, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.WrVTPointNumber(); }},
        {148, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.GetDynamicMagGains(); }},
        {151, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.InputDistance(); }},
        {156, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.RdInfoOnPulses(); }},
        {159, [](FuzzZr560 &d, uint8_t a, uint8_t b, uint8_t) { return d.GetAuthorisationSpec(uint16_t(a << 8 | b)); }},
        {160, [](FuzzZr560 &d, uint8_t a, uint8_t, uint8_t) { return d.RdIdentificationNumbers(a); }},
        {161, [](FuzzZr560 &d, uint8_t a, uint8_t, uint8_t) { return d.WrIdentificationNumbers(a); }},
        {162, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.RdNonFloatServiceItems(); }},
        {163, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.WrNonFloatServiceItems(); }},
        {164, [](FuzzZr560 &d, uint8_t a, uint8_t, uint8_t) { return d.RdFactoryParamPairs(a); }},
        {165, [](FuzzZr560 &d, uint8_t a, uint8_t, uint8_t) { return d.WrFactoryParamPairs(a); }},
        {171, [](FuzzZr560 &d, uint8_t a, uint8_t, uint8_t) { return d.ResetCustomerFactoryParam(a); }},
        {174, [](FuzzZr560 &d, uint8_t a, uint8_t, uint8_t) { return d.ProbeLengthAutoCalc(a); }},
        {175, [](FuzzZr560 &d, uint8_t a, uint8_t, uint8_t) { return d.OffsetAutoCalc(a); }},
        {176, [](FuzzZr560 &d, uint8_t a, uint8_t b, uint8_t c) { return d.OscilloscopeFNC(a, b, c); }},
        {177, [](FuzzZr560 &d, uint8_t a, uint8_t, uint8_t) { return d.WrSmallLargeWindowType(a); }},
        {179, [](FuzzZr560 &d, uint8_t a, uint8_t, uint8_t) { return d.VCOCalANDVoltageCalc(a); }},
        {180, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.RdStatusHistory(); }},
        {182, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.RdMeasureStatusHistory(); }},
        {184, [](FuzzZr560 &d, uint8_t a, uint8_t b, uint8_t) { return d.OscilloscopeFNC_FORCORVANEPC(a, b); }},
        {54, [](FuzzZr560 &d, uint8_t a, uint8_t, uint8_t) { return d.RdTransmitterVarInfo(a); }},
        {15, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.RdPVOutputInfo(); }},
        {6, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.WrPollAddrFromParams(); }},
        {34, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.WrDampingvalue(); }},
        {35, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.WrPVRangeValue(); }},
        {0, [](FuzzZr560 &d, uint8_t, uint8_t, uint8_t) { return d.ReadUniqueIDWithLongAddress(); }},
    };
    // The choice wraps round the table's 34 steps: k = 35 gives step 1, WrParam (command 133).
    const Step &s = steps[k % (sizeof(steps) / sizeof(steps[0]))];
    if (!s.fn(d, a, b, c)) {
        // Refused: the handler still gets its answer, with whatever the object remembers.
        d.Expect(s.cmd);
        // The first argument also serves as the last read/write index, so indexed handlers see the
        // index a built request would have left.
        d.SetIndex(a);
    }
    // The command number comes back whether the request was built or only expected, for the answer
    // frame and the name lookup.
    return s.cmd;
}

// answerFrame builds a long answer as the device expects it: five 0xFF preamble bytes, delimiter
// 0x86, the object's long address with its first byte cut to six bits and 0x80 set, the command's
// low byte, a byte count of n + 2 (response code and a zero status byte), the data, then a check
// byte. For n = 3 the count byte is 5.
QByteArray answerFrame(const FuzzZr560 &d, uint16_t cmd, uint8_t code, const uint8_t *data, int n)
{
    QByteArray f;
    f.append(char(0x86));
    f.append(char((d.Laddress().LAByte[0] & 0x3F) | 0x80));
    for (int i = 1; i < 5; ++i)
        f.append(char(d.Laddress().LAByte[size_t(i)]));
    f.append(char(cmd));
    f.append(char(n + 2));
    f.append(char(code));
    f.append(char(0));
    f.append(reinterpret_cast<const char *>(data), n);
    // The check byte is the XOR of every byte from the delimiter to the last data byte; it is
    // taken before the preamble is added, so the preamble stays out of it.
    char x = 0;
    for (char ch : f)
        x ^= ch;
    f.append(x);
    return QByteArray(5, char(0xFF)) + f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const uint8_t flags = data[4];
    // Bit 2 counts only when a sixth byte exists: five bytes with flags 4 give code 0 and the body
    // starts at byte 5.
    const bool codeGiven = (flags & 4) && size > 5;
    const uint8_t code = codeGiven ? data[5] : 0;
    const size_t head = codeGiven ? 6 : 5;
    const uint8_t *body = data + head;
    // The body stops at 240 bytes so that n + 2 still fits the one-byte count (242).
    const int n = int(size - head > 240 ? 240 : size - head);

    orvex::TParameterHolder list;
    list.SetParameters(pristineList().Parameters());
    FuzzZr560 dev;
    dev.SetParameterData(&list);
    // The device object takes ownership of the Echo.
    dev.SetOscilloscopeFncCORVANEPCField(std::make_unique<Echo>());
    orvex::TDevice id;
    id.DevFactID = 151;
    id.DevTypeID = 236;
    id.DevID = 0x123456;
    id.DevHARTType = (flags & 1) ? 7 : 5;
    dev.SetDeviceIDData(id);
    // Bits 3 to 7 give 0 to 31, folded to 0 to 20: flags 0xF8 gives 31 % 21 = 10 points.
    dev.VMT_Table().SetTableSize((flags >> 3) % 21);
    // Some settings the requests read, from the chosen arguments.
    list.Parameters().SetPValue(4, float(data[2]) - 1.0f);
    dev.SetUnitsCode_Hossz(data[3]);

    const uint16_t cmd = build(dev, data[0], data[1], data[2], data[3]);
    // In raw mode the body goes in as it stands, with no preamble, address or check byte, so
    // Process's own framing checks see the bytes first.
    const QByteArray frame = (flags & 2) ? QByteArray(reinterpret_cast<const char *>(body), n)
                                         : answerFrame(dev, cmd, code, body, n);
    dev.Process(frame);

    // What the windows read afterwards stays inside its bounds.
    if (dev.Osc1WindowData().WindowNum > orvex::TOsc1WindowItems::WindowCount
        || dev.VMT_Table().TableSize() > THART_QorZR560::kVMTTableMaxSize)
        std::abort();
    // Each window from 0 to 11 and each field from 0 to 5 is read into a 20-byte buffer, whatever
    // the answer left in the window data.
    std::array<uint8_t, 20> window{};
    uint8_t last = 0;
    for (int w = 0; w < 12; ++w)
        for (int f = 0; f < 6; ++f)
            dev.GetOscWindow(uint8_t(w), uint8_t(f), window, last);
    (void)dev.GetStatusHistoryField();
    (void)dev.GetMeasureStatusHistoryField();
    (void)dev.GetCommandNameStr(uint8_t(cmd));
    (void)dev.GetLengthUnit();
    (void)dev.GetVolumeUnit();
    (void)dev.GetDim(240);
    // v only receives the conversion's result; here the calls need only return without crashing.
    float v = 0;
    (void)dev.MMToLengthUnit(1000.0f, v);
    (void)dev.OutgoingSecretBytes();
    // The object still builds its requests (a fuzzed command 0 answer may take its address).
    if (dev.LongAddressIsValid() && !dev.RdParam())
        std::abort();
    return 0;
}
