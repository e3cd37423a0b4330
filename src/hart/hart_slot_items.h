// SPDX-License-Identifier: GPL-3.0-or-later
// The device-variable slots of a device object, filled by the answers of commands 9 and 33,
// with the extended device status that command 9 reports beside them.
#pragma once

#include "base/update_bracket.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace orvex {

// One requested slot and what the device answered for it.
struct THART_DevSlotItem {
    bool Enabled = false;
    uint8_t VariableCode = 0;
    uint8_t VariableClass = 0;
    QString VariableUnitStr;
    uint8_t VariableUnitCode = 0;
    float VariableValue = 0.0f;
    uint8_t VariableStatus = 0;
    uint32_t TimeStamp = 0;
    bool operator==(const THART_DevSlotItem &) const = default;
};

class THART_DevSlotItemsHolder {
public:
    static constexpr int MaxSlots = 8;

    THART_DevSlotItemsHolder();
    virtual ~THART_DevSlotItemsHolder();
    THART_DevSlotItemsHolder(const THART_DevSlotItemsHolder &) = delete;
    THART_DevSlotItemsHolder &operator=(const THART_DevSlotItemsHolder &) = delete;

    // Raised once per outermost update (or per change outside an update).
    std::function<void(THART_DevSlotItemsHolder *Sender)> OnChanged;

    void BeginUpdate() { FBracket.BeginUpdate(); }
    void EndUpdate() { FBracket.EndUpdate(); }

    int Count() const { return int(FItems.size()); }
    // Resizes to n slots (0 to MaxSlots); new slots are empty and disabled.
    void SetCount(int n);
    // Slot i, or an empty slot when i is out of range.
    const THART_DevSlotItem &Item(int i) const;
    // Stores slot i; false when i is out of range.
    bool SetItem(int i, const THART_DevSlotItem &item);
    // Marks every slot disabled.
    void DisableAll();

    uint8_t ExtendedDeviceStatus() const { return FExtendedDeviceStatus; }
    void SetExtendedDeviceStatus(uint8_t v);

    // Empties the holder without notifying.
    void Clear();

private:
    std::vector<THART_DevSlotItem> FItems;
    uint8_t FExtendedDeviceStatus = 0;
    TUpdateBracket FBracket;
};

} // namespace orvex
