// SPDX-License-Identifier: GPL-3.0-or-later
// The maker's modems as their USB bridge chip or Bluetooth service shows them: the table of
// known modems, the chip generations, and the captions built from a row's templates.
#pragma once

#include <QString>
#include <cstdint>

namespace orvex {

// Chip generation of an FTDI USB bridge.
enum ftdiDeviceChipType : int {
    ftdiDevice232BM = 0,
    ftdiDevice232AM = 1,
    ftdiDevice100AX = 2,
    ftdiDeviceUnknown = 3,
    ftdiDevice2232C = 4,
    ftdiDevice232R = 5,
    ftdiDevice2232H = 6,
    ftdiDevice4232H = 7,
    ftdiDevice232H = 8,
    ftdiDeviceXSeries = 9,
};

constexpr std::uint16_t FtdiVendorId = 0x0403;
// DevIType of the Bluetooth row: it never matches a USB chip.
constexpr int BluetoothDevIType = 1000;

struct TDeviceLabelCONSTArray {
    std::uint16_t VID;
    std::uint16_t PID;
    int DevIType;
    const char *Description; // a trailing "\!" makes the text before it a prefix
    const char *CaptionName;
    const char *ShortCaptionName;
    bool DisabledDTRChanged;
    bool HasMoreSettings;
    int TypeID;
    int SubTypeID;
};

constexpr int KnownModemCount = 11;
extern const TDeviceLabelCONSTArray IsmertModemekConstLista[KnownModemCount];

// The chip type an FTDI chip reports through its USB device release number (bcdDevice), mapped
// onto the chip types that the known-modem rows name (the 232AM counts as unknown). Chips of
// other makers are ftdiDeviceUnknown.
ftdiDeviceChipType ChipTypeFromUsb(std::uint16_t vendorId, std::uint16_t bcdDevice);

// Whether a description or service name matches a row's pattern (exact, or a prefix when the
// pattern ends with "\!"; both case-sensitive).
bool DescriptionMatches(const QString &pattern, const QString &text);

// The row index of the first known modem matching the chip, or -1.
int FindKnownModem(std::uint16_t vid, std::uint16_t pid, const QString &description, int chipType);

QString StripCaptionPlaceholders(const QString &templ);
QString BuildShortCaption(const QString &templ, const QString &portName, const QString &extra);
QString BuildBTCaption(const QString &templ, const QString &portName, const QString &btName);

} // namespace orvex
