// SPDX-License-Identifier: GPL-3.0-or-later
#include "hart/hart_slot_items.h"

#include <algorithm>

namespace orvex {

// Routes the bracket's notifications to OnChanged with this holder as sender; the mutators below
// report changes only through FBracket.Changed().
THART_DevSlotItemsHolder::THART_DevSlotItemsHolder()
{
    FBracket.SetNotify([this] {
        if (OnChanged)
            OnChanged(this);
    });
}

THART_DevSlotItemsHolder::~THART_DevSlotItemsHolder() = default;

void THART_DevSlotItemsHolder::SetCount(int n)
{
    // Out-of-range counts are clamped, not rejected: SetCount(12) gives 8 slots and SetCount(-1)
    // empties the holder; an unchanged count raises nothing.
    n = std::clamp(n, 0, MaxSlots);
    if (n == Count())
        return;
    FItems.resize(size_t(n));
    FBracket.Changed();
}

const THART_DevSlotItem &THART_DevSlotItemsHolder::Item(int i) const
{
    // A static default slot keeps the returned reference valid for any bad index.
    static const THART_DevSlotItem empty;
    return (i >= 0 && i < Count()) ? FItems[size_t(i)] : empty;
}

bool THART_DevSlotItemsHolder::SetItem(int i, const THART_DevSlotItem &item)
{
    if (i < 0 || i >= Count())
        return false;
    // Storing an item equal to the stored one raises nothing.
    if (!(FItems[size_t(i)] == item)) {
        FItems[size_t(i)] = item;
        FBracket.Changed();
    }
    return true;
}

void THART_DevSlotItemsHolder::DisableAll()
{
    bool changed = false;
    for (THART_DevSlotItem &it : FItems) {
        // The flag is taken before clearing, so this notifies only when at least one slot was
        // enabled before.
        changed = changed || it.Enabled;
        it.Enabled = false;
    }
    if (changed)
        FBracket.Changed();
}

void THART_DevSlotItemsHolder::SetExtendedDeviceStatus(uint8_t v)
{
    if (v == FExtendedDeviceStatus)
        return;
    FExtendedDeviceStatus = v;
    FBracket.Changed();
}

void THART_DevSlotItemsHolder::Clear()
{
    FItems.clear();
    FExtendedDeviceStatus = 0;
}

} // namespace orvex
