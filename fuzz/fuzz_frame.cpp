// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary line bytes as the answer of a device. The first byte chooses the setting: bit 0
// a long (else short) expected address, bit 1 a HART 7 device, bit 2 a request whose command
// matches the one in the bytes (so its handler runs; bits 3-5 then give the slot count of
// commands 9 and 33), bits 3-7 the polling address. The rest
// goes through the frame analysis and through the dispatcher. Raw bytes seldom make a long
// answer with a right check byte: fuzz_answer is the structure-aware form that does.
#include "hart/hart_frame.h"
#include "hart/hart_generic.h"

#include <cstdint>
#include <cstdlib>

namespace {

class FuzzDevice : public orvex::THART_Generic {
public:
    void Expect(uint16_t cmd) { FCmdTransmitted = cmd; }
};

// The command byte of the frame in the bytes, if there is one.
int frameCommand(const uint8_t *data, int size)
{
    const int i = orvex::HARTFindDelimiter(data, size);
    if (i < 0)
        return -1;
    const int pos = i + ((data[i] & 0x80) ? 6 : 2);
    return pos < size ? data[pos] : -1;
}

void setUp(FuzzDevice &dev, uint8_t sel)
{
    orvex::TDevice d;
    d.DevHARTType = (sel & 2) ? 7 : 5;
    d.DevFactID = 151;
    d.DevTypeID = 236;
    d.DevID = 0x123456;
    d.Saddress = uint8_t(sel >> 3);
    dev.SetDeviceIDData(d);
    if (sel & 1)
        dev.RdPrimaryVariable();
    else
        dev.RdUniqueID(d.Saddress);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t sel = data[0];
    const uint8_t *bytes = data + 1;
    const int count = size - 1 > 4096 ? 4097 : int(size - 1);

    // The analysis alone, then every data read the handlers use.
    {
        FuzzDevice dev;
        setUp(dev, sel);
        dev.SetInboundFrame(bytes, count);
        const orvex::THART_FRAMERROR e = dev.FrameAnalize(uint8_t(sel >> 3), dev.Laddress());
        const int n = dev.InboundDataCount();
        if (n < 0 || n > orvex::HART_BUFFER_SIZE || dev.InboundIndex() > orvex::HART_BUFFER_SIZE)
            std::abort();
        if (e != orvex::hferr_NONE && e != orvex::hferr_LEN && n != 0)
            std::abort();
        unsigned sum = 0;
        for (int i = -1; i <= n + 4; ++i)
            sum += dev.InData8(i) + dev.InData16(i) + dev.InData24(i) + dev.InData32(i);
        (void)dev.InDataFloat(n - 4);
        (void)dev.GetResponseCodes();
        (void)sum;
    }

    // The dispatcher.
    {
        FuzzDevice dev;
        setUp(dev, sel);
        if (sel & 4) {
            const int cmd = frameCommand(bytes, count);
            // Commands 9 and 33 answer as many slots as were asked for: ask for some.
            const uint8_t nSlots = uint8_t((sel >> 3) & 7);
            if (cmd == 9)
                dev.ReadDeviceVariablesWithStatus(uint8_t(nSlots + 1), {0, 1, 2, 3, 4, 5, 6, 7});
            else if (cmd == 33)
                dev.RDTransVars(uint8_t((nSlots & 3) + 1), {0, 1, 2, 3});
            if (cmd >= 0)
                dev.Expect(uint16_t(cmd));
        }
        const orvex::TComError r = dev.Process(bytes, count);
        // A frame that does not fit the buffer, or is not a slave answer, is never accepted.
        if (count > orvex::HART_BUFFER_SIZE && r != orvex::cerr_FRAMEERROR)
            std::abort();
        (void)dev.GetLastFrameErrorStr();
        (void)dev.HARTErrorStr();
        (void)dev.GetLastReceivedCommandNameStr();
        // The device must still build requests afterwards.
        if (!dev.RdUniqueID(0))
            std::abort();
    }

    // The layout function on the raw bytes.
    orvex::THART_FrameLayout layout;
    orvex::HARTFrameLayout(bytes, count > orvex::HART_BUFFER_SIZE ? orvex::HART_BUFFER_SIZE : count, layout);
    return 0;
}
