// SPDX-License-Identifier: GPL-3.0-or-later
#include "devicedata/device_names.h"

#include "base/format.h"

#include <array>
#include <type_traits>

namespace orvex {

namespace {

// Manufacturer identification codes 1 to 166 of the HART code table, ascending, one
// entry per code, names exactly as the table spells them (a few names occur under two
// codes; the lower code wins a lookup by name). Only our own entry is filled in so far;
// the other codes fall back to their decimal text until their rows are added here.
constexpr TFactoryNameAndID kStandardFactories[] = {
    {151, "QUORMAT"},
};

// Our device types, in this order of codes: 1-12, 18-21, 30, 31, 236.
constexpr TDeviceTypeNameAndID kStandardDeviceTypes[] = {
    {1, "ZR110"},   {2, "ZR120"},   {3, "ZR130"},   {4, "ZR140"},   {5, "ZR150"},
    {6, "ZR160"},   {7, "ZR170"},   {8, "ZR180"},   {9, "ZR190"},   {10, "ZR210"},
    {11, "ZR220"},  {12, "ZR230"},  {18, "ZT310"},  {19, "ZT320"},  {20, "ZT330"},
    {21, "ZT340"},  {30, "ZP410"},  {31, "ZP420"},  {236, "ZR560"},
};

// The labeling set is the standard set entry for entry, with these names replaced.
constexpr TFactoryNameAndID kLabelFactoryNames[] = {
    {kOwnFactoryID, "VORLIND-KESTEL"},
};
constexpr TDeviceTypeNameAndID kLabelDeviceTypeNames[] = {
    {kZR560TypeID, "KX"},
};

// Builds a set at compile time: each base entry is copied, then every replacement with the same
// code overwrites its name, so the result has exactly as many entries, in the same order, as the
// base. For example, {236, "ZR560"} becomes {236, "KX"}. If two replacements share a code, the
// later one wins.
template <typename Entry, size_t N, size_t M>
constexpr std::array<Entry, N> Relabel(const Entry (&base)[N], const Entry (&names)[M])
{
    std::array<Entry, N> out{};
    for (size_t i = 0; i < N; ++i) {
        out[i] = base[i];
        for (const Entry &n : names) {
            // The two entry types name their code and text fields differently, so the branch is
            // chosen at compile time.
            if constexpr (std::is_same_v<Entry, TFactoryNameAndID>) {
                if (n.FactoryID == base[i].FactoryID)
                    out[i].FactoryName = n.FactoryName;
            } else {
                if (n.DeviceTypeID == base[i].DeviceTypeID)
                    out[i].DeviceTypeName = n.DeviceTypeName;
            }
        }
    }
    return out;
}

constexpr auto kLabelFactories = Relabel(kStandardFactories, kLabelFactoryNames);
constexpr auto kLabelDeviceTypes = Relabel(kStandardDeviceTypes, kLabelDeviceTypeNames);

// Manufacturer 69 with the ZR560's type is our own device.
uint16_t EffectiveFactory(uint16_t factoryID, uint16_t deviceTypeID)
{
    // (69, 236) maps to 151, while (69, 1) stays 69. Every lookup below goes through this mapping.
    return (deviceTypeID == kZR560TypeID && factoryID == kAliasFactoryID) ? kOwnFactoryID
                                                                         : factoryID;
}

// The standard set passes its 8-bit codes through these 16-bit parameters, so both sets share this
// search.
QString FactoryName(std::span<const TFactoryNameAndID> table, uint16_t factoryID,
                    uint16_t deviceTypeID)
{
    const uint16_t id = EffectiveFactory(factoryID, deviceTypeID);
    for (const TFactoryNameAndID &e : table) {
        if (e.FactoryID == id)
            return QString::fromLatin1(e.FactoryName);
    }
    // On a miss, the result depends on deviceTypeID: with type 0 it is empty, otherwise it is the
    // decimal code (42 gives "42").
    if (deviceTypeID != 0)
        return Fmt("%0.2d", id);
    return {};
}

const TDeviceTypeNameAndID *FindDeviceType(std::span<const TDeviceTypeNameAndID> table,
                                           uint16_t deviceTypeID, uint16_t factoryID)
{
    // Only our own manufacturer has device types in the tables, so any other code fails before the
    // table is searched.
    if (EffectiveFactory(factoryID, deviceTypeID) != kOwnFactoryID)
        return nullptr;
    for (const TDeviceTypeNameAndID &e : table) {
        if (e.DeviceTypeID == deviceTypeID)
            return &e;
    }
    return nullptr;
}

QString DeviceTypeName(std::span<const TDeviceTypeNameAndID> table, uint16_t deviceTypeID,
                       uint16_t factoryID)
{
    const TDeviceTypeNameAndID *e = FindDeviceType(table, deviceTypeID, factoryID);
    return e ? QString::fromLatin1(e->DeviceTypeName) : QString();
}

bool SameName(const char *tableName, const QString &upperName)
{
    // The callers upper-case the query once, so only the table name is converted here.
    return QString::fromLatin1(tableName).toUpper() == upperName;
}

} // namespace

std::span<const TFactoryNameAndID> StandardFactoryTable() { return kStandardFactories; }
std::span<const TDeviceTypeNameAndID> StandardDeviceTypeTable() { return kStandardDeviceTypes; }
std::span<const TFactoryNameAndID> LabelFactoryTable() { return kLabelFactories; }
std::span<const TDeviceTypeNameAndID> LabelDeviceTypeTable() { return kLabelDeviceTypes; }

QString GetFactoryNameByID(uint8_t factoryID, uint8_t deviceTypeID)
{
    return FactoryName(kStandardFactories, factoryID, deviceTypeID);
}

uint8_t GetFactoryIDByName(const QString &factoryName, uint8_t deviceTypeID)
{
    // Upper-casing first makes the comparison case-insensitive; an empty name returns 0 without
    // any search.
    const QString upper = factoryName.toUpper();
    if (upper.isEmpty())
        return 0;
    // For the ZR560 type, a name matching the entry for code 69 reports 151. The search stops at
    // the first entry for code 69, whether or not its name matches, and then falls through to the
    // general search.
    if (deviceTypeID == kZR560TypeID) {
        for (const TFactoryNameAndID &e : kStandardFactories) {
            if (e.FactoryID == kAliasFactoryID) {
                if (SameName(e.FactoryName, upper))
                    return kOwnFactoryID;
                break;
            }
        }
    }
    // Entries are in ascending code order, so a name that occurs under two codes returns the lower
    // one.
    for (const TFactoryNameAndID &e : kStandardFactories) {
        if (SameName(e.FactoryName, upper))
            return static_cast<uint8_t>(e.FactoryID);
    }
    return 0;
}

QString GetDeviceTypeNameByID(uint8_t deviceTypeID, uint8_t factoryID)
{
    return DeviceTypeName(kStandardDeviceTypes, deviceTypeID, factoryID);
}

bool IsKnownDeviceType(uint8_t deviceTypeID, uint8_t factoryID)
{
    return FindDeviceType(kStandardDeviceTypes, deviceTypeID, factoryID) != nullptr;
}

uint8_t GetDeviceTypeIDByName(const QString &deviceTypeName, uint8_t factoryID)
{
    const QString upper = deviceTypeName.toUpper();
    // Code 69 is treated as ours only for the name "ZR560"; any other name with code 69 returns 0.
    if (factoryID == kAliasFactoryID && upper == QLatin1String("ZR560"))
        factoryID = kOwnFactoryID;
    if (factoryID != kOwnFactoryID || upper.isEmpty())
        return 0;
    for (const TDeviceTypeNameAndID &e : kStandardDeviceTypes) {
        if (SameName(e.DeviceTypeName, upper))
            return static_cast<uint8_t>(e.DeviceTypeID);
    }
    return 0;
}

QString GetLabelFactoryNameByID(uint16_t factoryID, uint16_t deviceTypeID)
{
    // The labeling set keeps the standard codes, so only the name returned for our own entries
    // differs from GetFactoryNameByID.
    return FactoryName(kLabelFactories, factoryID, deviceTypeID);
}

QString GetLabelDeviceTypeNameByID(uint16_t deviceTypeID, uint16_t factoryID)
{
    return DeviceTypeName(kLabelDeviceTypes, deviceTypeID, factoryID);
}

bool IsKnownLabelDeviceType(uint16_t deviceTypeID, uint16_t factoryID)
{
    return FindDeviceType(kLabelDeviceTypes, deviceTypeID, factoryID) != nullptr;
}

QString GetDeviceIdentLabel(uint16_t factoryID, uint16_t deviceTypeID, uint32_t devID,
                            bool expandedTypeCode)
{
    // Example: 151, 236 and device id 0xABCD give "97.EC.00ABCD"; with the expanded type code they
    // give "97.00EC.00ABCD".
    return expandedTypeCode ? Fmt("%0.2x.%0.4x.%0.6x", factoryID, deviceTypeID, devID)
                            : Fmt("%0.2x.%0.2x.%0.6x", factoryID, deviceTypeID, devID);
}

} // namespace orvex
