// SPDX-License-Identifier: GPL-3.0-or-later
// Structure-aware answers: fuzzed data inside a well-formed slave frame (preambles, the
// device's own address, a command the device object has a handler for, a byte count and a
// right check byte), so every command decoder meets long answers it accepts, not only the
// frame check. Bytes: selector, command choice, response code, device status, then the
// data. Selector bits: 0 long frame, 1 HART 7, 2 the ZR560 device object, 3 a nonzero
// response code, 4 a byte count claiming more than comes (the check byte still right),
// 5-7 the slot count asked for by commands 9 and 33.
#include "devices/hart_qor_zr560.h"
#include "hart/hart_codec.h"
#include "hart/hart_generic.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

template <class Base>
class Fuzzable : public Base {
public:
    void Expect(uint16_t cmd) { this->FCmdTransmitted = cmd; }
};

// The commands a device object has a handler for, found once.
template <class Device>
const std::vector<uint16_t> &handled()
{
    static const std::vector<uint16_t> list = [] {
        Device dev;
        std::vector<uint16_t> v;
        for (uint32_t c = 0; c <= 0xFFFF; ++c)
            if (dev.HasHandler(uint16_t(c)))
                v.push_back(uint16_t(c));
        return v;
    }();
    return list;
}

template <class Device>
void run(const uint8_t *data, size_t size)
{
    const uint8_t sel = data[0];
    const std::vector<uint16_t> &cmds = handled<Device>();
    if (cmds.empty())
        return;
    const uint16_t cmd = cmds[data[1] % cmds.size()];
    const bool longFrame = (sel & 1) || cmd > 255;
    const bool hart7 = (sel & 2) || cmd > 255;

    Fuzzable<Device> dev;
    orvex::TDevice id;
    id.DevHARTType = hart7 ? 7 : 5;
    id.DevFactID = 151;
    id.DevTypeID = 236;
    id.DevID = 0x123456;
    id.Saddress = 5;
    dev.SetDeviceIDData(id);
    // Commands 9 and 33 answer as many slotCount as were asked for.
    const uint8_t slotCount = uint8_t((sel >> 5) + 1);
    if (cmd == 9)
        dev.ReadDeviceVariablesWithStatus(slotCount, {0, 1, 2, 3, 4, 5, 6, 7});
    else if (cmd == 33)
        dev.RDTransVars(uint8_t(slotCount > 4 ? 4 : slotCount), {0, 1, 2, 3});
    dev.Expect(cmd);

    QByteArray payload(1, char((sel & 8) ? data[2] : 0));
    payload.append(char(data[3]));
    if (cmd > 255) {
        payload.append(char(cmd >> 8));
        payload.append(char(cmd));
    }
    payload.append(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4 > 236 ? 236 : size - 4));
    QByteArray f;
    if (longFrame) {
        const orvex::THART_Laddress &a = dev.Laddress();
        f.append(char(0x86));
        f.append(char((a.LAByte[0] & 0x3F) | 0x80));
        for (int i = 1; i < 5; ++i)
            f.append(char(a.LAByte[size_t(i)]));
    } else {
        f.append(char(0x06));
        f.append(char(0x80 | 5));
    }
    f.append(char(cmd > 255 ? 31 : cmd));
    const int claimed = int(payload.size()) + ((sel & 16) ? 1 + data[2] % 8 : 0);
    f.append(char(claimed > 255 ? 255 : claimed));
    f.append(payload);
    f.append(char(orvex::CalcFrameChecksum(reinterpret_cast<const uint8_t *>(f.constData()), int(f.size()))));
    f.prepend(QByteArray(2 + sel % 4, char(0xFF)));

    const orvex::TComError r = dev.Process(f);
    // A frame that was taken never holds more data than came.
    if (r == orvex::cerr_OK && dev.InboundDataCount() > int(payload.size()) - 2)
        std::abort();
    if (!(sel & 8) && !(sel & 16) && dev.GetLastFrameError() != orvex::hferr_NONE)
        std::abort(); // a well-formed frame always passes the analysis
    if (dev.GetLastFrameError() == orvex::hferr_NONE && dev.CmdReceived() != cmd)
        std::abort();
    (void)dev.HARTErrorStr();
    (void)dev.GetLastReceivedCommandNameStr();
    if (!dev.RdUniqueID(0))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    if (data[0] & 4)
        run<orvex::THART_QorZR560>(data, size);
    else
        run<orvex::THART_Generic>(data, size);
    return 0;
}
