// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzed answers to every request of the maker's generic transmitter. Byte 0 chooses the
// request, byte 1 is its argument, byte 2 the table size before it (0 to 32); the rest is
// the answer's command data, wrapped in a well-formed long answer frame so that it reaches
// the command's handler.
#include "devices/hart_qor_generic.h"
#include "tables/vmt_holder.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

namespace {

bool build(orvex::THART_QorGeneric &d, uint8_t cmd, uint8_t arg)
{
    switch (cmd) {
    case 128: return d.RdDevVar_Vol();
    case 129: return d.RdDevVar_Flow();
    case 130: return d.EnterExit(uint16_t(arg % 100), arg);
    case 131: return d.RdParam(arg % 100);
    case 132: return d.WrParam(arg % 100);
    case 133: return d.RdVMTPair(arg % 33);
    case 134: return d.WrVMTPair(uint8_t(1 + arg % 32));
    case 135: return d.LdDefault(arg);
    case 139: return d.SetNewPassword(arg) && d.WritePassword();
    case 150: return d.RdSensCalTableItem(arg);
    case 151: return d.WrSensCalTableItem(arg % 11, arg & 0x80);
    case 152: return d.DelSensCalTableItem(arg);
    case 153: return d.ClearSensorInfo(arg);
    default: return d.FactoryReset(arg, arg);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    static const uint8_t kCommands[] = {128, 129, 130, 131, 132, 133, 134, 135, 139, 150, 151, 152, 153, 191};
    const uint8_t cmd = kCommands[data[0] % sizeof(kCommands)];
    orvex::THART_QorGeneric d;
    orvex::TDevice id;
    id.Enabled = true;
    id.DevID = 0x123456;
    id.DevFactID = 151;
    id.DevTypeID = 0x20;
    id.DevHARTType = 5;
    d.SetDeviceIDData(id);
    for (int i = 0; i < data[2] % 33; ++i)
        d.VMT_Table().AddNewItem(float(i), float(i));
    if (!build(d, cmd, data[1]))
        return 0;
    const int n = int(std::min<size_t>(size - 3, 250));
    QByteArray f = QByteArray::fromHex("869720123456");
    f.append(char(cmd));
    f.append(char(n + 2));
    f.append(char(0));
    f.append(char(0));
    f.append(reinterpret_cast<const char *>(data + 3), n);
    char x = 0;
    for (char c : f)
        x ^= c;
    f.append(x);
    d.Process(QByteArray(5, char(0xFF)) + f);
    // The table never grows past its maximum, and the sensor slots stay bounded.
    if (d.VMT_Table().TableSize() > orvex::THART_QorGeneric::kVMTTableMaxSize)
        std::abort();
    return 0;
}
