// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/recording_holders.h"

namespace orvex {

// Every sample gets its own empty data block at once, but a configuration block only when
// withConfig is set, so ConfigDataIsPresent() tells whether the file had one for this sample.
TRecordingRecordItem::TRecordingRecordItem(int indexID, const QDateTime &when, bool withConfig)
    : FRecordingDateTime(when), FIndexID(indexID), FData(std::make_unique<TRecordingOneDataItem>())
{
    if (withConfig)
        AddConfigData();
}

// A second call returns the block that already exists instead of replacing it, so values a reader
// has already filled in are kept.
TRecordingOneConfigDataItem *TRecordingRecordItem::AddConfigData()
{
    if (!FConfigData)
        FConfigData = std::make_unique<TRecordingOneConfigDataItem>();
    return FConfigData.get();
}

// New items go to the end, which keeps the list in file order; the returned item lives until it is
// deleted or the list is cleared.
TRecordingRecordItem *TRecordingRecordItems::AddNewItem(int aIndexID, bool aCreateConfigData, const QDateTime &aDateTime)
{
    FItems.push_back(std::make_unique<TRecordingRecordItem>(aIndexID, aDateTime, aCreateConfigData));
    return FItems.back().get();
}

bool TRecordingRecordItems::DelItem(int aItemIndex)
{
    if (aItemIndex < 0 || aItemIndex >= Count())
        return false;
    FItems.erase(FItems.begin() + aItemIndex);
    return true;
}

// Linear scan in file order: when two samples share a moment, the earlier one is returned.
TRecordingRecordItem *TRecordingRecordItems::FindRecordItem(const QDateTime &aDateTime) const
{
    for (const auto &item : FItems)
        if (item->RecordingDateTime() == aDateTime)
            return item.get();
    return nullptr;
}

TRecordingRecordItem *TRecordingRecordItems::Items(int index) const
{
    return index >= 0 && index < Count() ? FItems[size_t(index)].get() : nullptr;
}

} // namespace orvex
