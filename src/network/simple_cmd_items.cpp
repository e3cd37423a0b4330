// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/simple_cmd_items.h"

#include <algorithm>

namespace orvex {

bool TSimpleCmdItem::ExecuteQueryFnc()
{
    FExecuted = true;
    // Each Execute call marks the item executed even when no function is set. Without a function
    // the result is false here, -1000 for the control call and -2000 for the end call.
    return FQueryFnc ? FQueryFnc() : false;
}

int32_t TSimpleCmdItem::ExecuteControlFnc()
{
    FExecuted = true;
    return FControlFnc ? FControlFnc() : -1000;
}

int32_t TSimpleCmdItem::ExecuteEndFnc()
{
    FExecuted = true;
    return FEndFnc ? FEndFnc() : -2000;
}

int32_t TSimpleCmdItem::QueryPValue()
{
    // Reading the value also marks the item executed.
    FExecuted = true;
    return FQueryPValue;
}

TSimpleCmdItem *TSimpleCmdItems::Insert(int aIndex, std::unique_ptr<TSimpleCmdItem> item)
{
    // The index is clamped. For example, in a list of 4 items, -3 inserts at the front and 10
    // appends at the end.
    const int at = std::clamp(aIndex, 0, Count());
    // The list owns the item. The returned pointer stays valid only while the item stays in the
    // list.
    TSimpleCmdItem *raw = item.get();
    FItems.insert(FItems.begin() + at, std::move(item));
    return raw;
}

TSimpleCmdItem *TSimpleCmdItems::AddNewCmdItem(uint16_t aCmdNum, int32_t aQueryPValue, TQFunctionType aQueryFnc)
{
    return InsertNewCmdItem(Count(), aCmdNum, aQueryPValue, std::move(aQueryFnc));
}

TSimpleCmdItem *TSimpleCmdItems::InsertNewCmdItem(int aIndex, uint16_t aCmdNum, int32_t aQueryPValue,
                                                  TQFunctionType aQueryFnc)
{
    auto item = std::make_unique<TSimpleCmdItem>();
    item->FItemType = SCmdIt_QueryFnc;
    item->FCmdNum = aCmdNum;
    item->FQueryPValue = aQueryPValue;
    item->FQueryFnc = std::move(aQueryFnc);
    return Insert(aIndex, std::move(item));
}

TSimpleCmdItem *TSimpleCmdItems::AddNewControlItem(uint16_t aCmdNum, TControlFunctionType aControlFnc)
{
    return InsertNewControlItem(Count(), aCmdNum, std::move(aControlFnc));
}

TSimpleCmdItem *TSimpleCmdItems::InsertNewControlItem(int aIndex, uint16_t aCmdNum, TControlFunctionType aControlFnc)
{
    auto item = std::make_unique<TSimpleCmdItem>();
    item->FItemType = SCmdIt_ControlFnc;
    item->FCmdNum = aCmdNum;
    item->FControlFnc = std::move(aControlFnc);
    return Insert(aIndex, std::move(item));
}

TSimpleCmdItem *TSimpleCmdItems::AddNewEndItem(uint16_t aCmdNum, int32_t aQueryPValue, TQFunctionType aQueryFnc,
                                               TControlFunctionType aControlFnc, TEndFunctionType aEndFnc)
{
    auto item = std::make_unique<TSimpleCmdItem>();
    item->FItemType = SCmdIt_EndFnc;
    item->FCmdNum = aCmdNum;
    item->FQueryPValue = aQueryPValue;
    item->FQueryFnc = std::move(aQueryFnc);
    item->FControlFnc = std::move(aControlFnc);
    item->FEndFnc = std::move(aEndFnc);
    // An end item is always appended and carries all three functions.
    return Insert(Count(), std::move(item));
}

TSimpleCmdItem *TSimpleCmdItems::FirstItem() const { return FItems.empty() ? nullptr : FItems.front().get(); }
TSimpleCmdItem *TSimpleCmdItems::LastItem() const { return FItems.empty() ? nullptr : FItems.back().get(); }

TSimpleCmdItem *TSimpleCmdItems::Item(int index) const
{
    // An index out of range gives null.
    return index >= 0 && index < Count() ? FItems[size_t(index)].get() : nullptr;
}

bool TSimpleCmdItems::IsAllItemExecuteSuccessed() const
{
    // An empty list does not count as success. Only query items' error codes decide the result;
    // control and end items always pass.
    if (FItems.empty())
        return false;
    return std::all_of(FItems.begin(), FItems.end(), [](const std::unique_ptr<TSimpleCmdItem> &i) {
        return i->FItemType != SCmdIt_QueryFnc || i->FErrorCode == 0;
    });
}

} // namespace orvex
