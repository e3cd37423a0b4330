// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/known_modems.h"

namespace orvex {

namespace {
// The placeholders are matched case-insensitively wherever they are removed or replaced.
const QString ComportNamePh = QStringLiteral("%ComportName%");
const QString BTNamePh = QStringLiteral("%BTName%");
// These are the two characters backslash and exclamation mark; the C++ literal escapes the
// backslash.
const QString PrefixMark = QStringLiteral("\\!");
} // namespace

// FindKnownModem scans the rows in order and returns the first match. A prefix row therefore
// shadows any later row whose description starts with the same text. The row with DevIType
// BluetoothDevIType is never returned by it. TypeID 100 and 101 are the values modem_checks tests
// for its USB and Bluetooth checks.
const TDeviceLabelCONSTArray IsmertModemekConstLista[KnownModemCount] = {
    {0x0403, 0x6001, 0, "USB <-> Serial", "Quormat QLM-410 HART-USB MODEM", "%ComportName%QLM-410", false, false, 0, -1},
    {0x0403, 0x6001, 5, "HART-USB/RS485 MODEM", "Quormat QKR-215 HART-USB/RS485 MODEM", "%ComportName%QKR-215", false,
     false, 1, -1},
    {0x0403, 0x6001, 5, "HART-USB/RS485 MODEM Ex", "Quormat QKR-215 Ex HART-USB/RS485 MODEM",
     "%ComportName%QKR-215 Ex", false, false, 1, -1},
    {0x0403, 0x6001, 5, "QLM610-0\\!", "Quormat QLM-610-0 HART-USB MODEM", "%ComportName%QLM-610", true, false, 100,
     0},
    {0x0403, 0x6001, 5, "QLM610-1\\!", "Quormat QLM-610-1 HART-USB MODEM With PS", "%ComportName%QLM-610", true, true,
     100, 1},
    {0x0403, 0x6001, 5, "QLM610-2\\!", "Quormat QLM-610-2 HART-USB/Bluetooth MODEM With PS", "%ComportName%QLM-610",
     true, true, 100, 2},
    {0x0403, 0x6001, 5, "QLM610-3\\!", "Quormat QLM-610-3 HART-USB MODEM With PS & Prog. Intf.",
     "%ComportName%QLM-610", true, true, 100, 3},
    {0x0403, 0x6001, 5, "QLM610-4\\!", "Quormat QLM-610-4 HART-USB/Bluetooth MODEM With PS & Prog. Intf.",
     "%ComportName%QLM-610", true, true, 100, 4},
    {0, 0, BluetoothDevIType, "QLM610-BT\\!", "Quormat QLM-610-BT %BTName%HART-Bluetooth MODEM",
     "%ComportName%QLM-610-BT", true, true, 101, 2000},
    {0x0403, 0x6001, 5, "HART-USB/RS485 MODEM WQZ", "HART-USB/RS485 MODEM", "%ComportName%HART-USB/RS485 MODEM", false,
     false, 1, -1},
    {0x0403, 0x6001, 5, "HART-USB/RS485 MODEM Ex WQZ", "HART-USB/RS485 MODEM Ex",
     "%ComportName%HART-USB/RS485 MODEM Ex", false, false, 1, -1},
};

ftdiDeviceChipType ChipTypeFromUsb(std::uint16_t vendorId, std::uint16_t bcdDevice)
{
    // For any vendor other than FtdiVendorId the result is unknown, whatever bcdDevice holds.
    if (vendorId != FtdiVendorId)
        return ftdiDeviceUnknown;
    // FTDI tells its chip generations apart by the device release number; the values are
    // those the Linux ftdi_sio driver (ftdi_determine_type) and libftdi (ftdi_usb_open_dev)
    // decide on. The 232AM (0x0200) maps to unknown, as the chip list of the D2XX library
    // did for its type value 1.
    switch (bcdDevice) {
    case 0x0400: return ftdiDevice232BM;
    case 0x0500: return ftdiDevice2232C;
    case 0x0600: return ftdiDevice232R;
    case 0x0700: return ftdiDevice2232H;
    case 0x0800: return ftdiDevice4232H;
    case 0x0900: return ftdiDevice232H;
    case 0x1000: return ftdiDeviceXSeries;
    default:
        // Below 0x0200 is the first generation (FT8U100AX / SIO).
        return bcdDevice < 0x0200 ? ftdiDevice100AX : ftdiDeviceUnknown;
    }
}

bool DescriptionMatches(const QString &pattern, const QString &text)
{
    // Example: the pattern "QLM610-2\!" becomes the prefix "QLM610-2". It matches "QLM610-2 rev B"
    // and also "QLM610-20", but not "qlm610-2".
    if (pattern.endsWith(PrefixMark))
        return text.startsWith(pattern.chopped(PrefixMark.size()), Qt::CaseSensitive);
    return text == pattern;
}

int FindKnownModem(std::uint16_t vid, std::uint16_t pid, const QString &description, int chipType)
{
    for (int i = 0; i < KnownModemCount; ++i) {
        const TDeviceLabelCONSTArray &row = IsmertModemekConstLista[i];
        // The Bluetooth row is skipped by its type, so its zero VID and PID can never match a USB
        // device.
        if (row.DevIType == BluetoothDevIType)
            continue;
        // VID, PID, chip type and description must all agree. chipType is the value
        // ChipTypeFromUsb returns.
        if (row.VID == vid && row.PID == pid && row.DevIType == chipType
            && DescriptionMatches(QString::fromLatin1(row.Description), description))
            return i;
    }
    return -1;
}

QString StripCaptionPlaceholders(const QString &templ)
{
    QString s = templ;
    // Every occurrence is removed, in any case. For example, "%ComportName%QLM-410" becomes
    // "QLM-410".
    s.remove(ComportNamePh, Qt::CaseInsensitive);
    s.remove(BTNamePh, Qt::CaseInsensitive);
    return s;
}

QString BuildShortCaption(const QString &templ, const QString &portName, const QString &extra)
{
    const QString extraPart = extra.isEmpty() ? QString() : QStringLiteral(" (") + extra + QLatin1Char(')');
    // Example: templ "%ComportName%QLM-410", port "ttyUSB0" and extra "x" give "ttyUSB0 [QLM-410
    // (x)]". A template without the placeholder gives "templ (x)", and the port name is not used.
    if (!templ.contains(ComportNamePh, Qt::CaseInsensitive))
        return templ + extraPart;
    QString rest = templ;
    rest.remove(ComportNamePh, Qt::CaseInsensitive);
    return portName + QStringLiteral(" [") + rest + extraPart + QLatin1Char(']');
}

QString BuildBTCaption(const QString &templ, const QString &portName, const QString &btName)
{
    // Without %BTName% the template is wrapped as it stands.
    if (!templ.contains(BTNamePh, Qt::CaseInsensitive))
        return portName + QStringLiteral(" [") + templ + QLatin1Char(']');
    QString s = templ;
    // Example: templ "A %BTName%B" with btName "pen" gives "port [A (pen) B]". An empty btName
    // just removes the placeholder, giving "port [A B]".
    s.replace(BTNamePh, btName.isEmpty() ? QString() : QStringLiteral("(") + btName + QStringLiteral(") "),
              Qt::CaseInsensitive);
    return portName + QStringLiteral(" [") + s + QLatin1Char(']');
}

} // namespace orvex
