// SPDX-License-Identifier: GPL-3.0-or-later
// Built-in manufacturer and device type name tables, with their lookups, and the
// identity label ("97.EC.00ABCD") by which a device is named in captions and logs.
//
// Two sets exist. The standard set follows the HART manufacturer code table and keys
// entries by 8-bit codes. The labeling set differs only in the names the user sees for
// our own products (the OEM brand), keys entries by 16-bit codes and is the set used for
// live devices. Everywhere, manufacturer 69 with device type 236 is our ZR560 sold under
// another manufacturer's code and is looked up as manufacturer 151.
#pragma once

#include <QString>
#include <cstdint>
#include <span>

namespace orvex {

struct TFactoryNameAndID {
    uint16_t FactoryID;
    const char *FactoryName;
};

struct TDeviceTypeNameAndID {
    uint16_t DeviceTypeID;
    const char *DeviceTypeName;
};

// Our own manufacturer code, the code some ZR560 units report instead, and the ZR560 type.
inline constexpr uint16_t kOwnFactoryID = 151;
inline constexpr uint16_t kAliasFactoryID = 69;
inline constexpr uint16_t kZR560TypeID = 236;

// The tables themselves, in table order (manufacturers in ascending code order).
std::span<const TFactoryNameAndID> StandardFactoryTable();
std::span<const TDeviceTypeNameAndID> StandardDeviceTypeTable();
std::span<const TFactoryNameAndID> LabelFactoryTable();
std::span<const TDeviceTypeNameAndID> LabelDeviceTypeTable();

// Standard set. A manufacturer code missing from the table gives the code in decimal
// with at least two digits, or an empty text when the device type is 0.
QString GetFactoryNameByID(uint8_t factoryID, uint8_t deviceTypeID);
// 0 when no entry carries the name (compared case-insensitively).
uint8_t GetFactoryIDByName(const QString &factoryName, uint8_t deviceTypeID);
// Empty unless the manufacturer is ours and the type is in the table.
QString GetDeviceTypeNameByID(uint8_t deviceTypeID, uint8_t factoryID);
bool IsKnownDeviceType(uint8_t deviceTypeID, uint8_t factoryID);
// 0 when not found or not our manufacturer.
uint8_t GetDeviceTypeIDByName(const QString &deviceTypeName, uint8_t factoryID);

// Labeling set: the same rules with the names shown for live devices.
QString GetLabelFactoryNameByID(uint16_t factoryID, uint16_t deviceTypeID);
QString GetLabelDeviceTypeNameByID(uint16_t deviceTypeID, uint16_t factoryID);
bool IsKnownLabelDeviceType(uint16_t deviceTypeID, uint16_t factoryID);

// "%0.2x.%0.2x.%0.6x": manufacturer, device type and device id in upper-case hex.
// An expanded (HART 7) device type code prints with at least 4 digits.
QString GetDeviceIdentLabel(uint16_t factoryID, uint16_t deviceTypeID, uint32_t devID,
                            bool expandedTypeCode = false);

} // namespace orvex
