// SPDX-License-Identifier: GPL-3.0-or-later
// TSimpleCmdItems: a small ordered list of command steps (query, control and end
// functions) that the QLM610 modem port runs; each item remembers whether it ran and its
// error code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvex {

enum TSimpleCmdItemType { SCmdIt_QueryFnc, SCmdIt_ControlFnc, SCmdIt_EndFnc };

using TQFunctionType = std::function<bool()>;
using TControlFunctionType = std::function<int32_t()>;
using TEndFunctionType = std::function<int32_t()>;

class TSimpleCmdItem {
public:
    TSimpleCmdItemType FItemType = SCmdIt_QueryFnc;
    uint16_t FCmdNum = 0;
    TQFunctionType FQueryFnc;
    TControlFunctionType FControlFnc;
    TEndFunctionType FEndFnc;
    int32_t FQueryPValue = -1;
    bool FExecuted = false;
    int32_t FErrorCode = -1;

    // Each marks the item executed. Without a function: false, -1000, -2000.
    bool ExecuteQueryFnc();
    int32_t ExecuteControlFnc();
    int32_t ExecuteEndFnc();
    int32_t QueryPValue();
};

class TSimpleCmdItems {
public:
    TSimpleCmdItem *AddNewCmdItem(uint16_t aCmdNum, int32_t aQueryPValue, TQFunctionType aQueryFnc);
    TSimpleCmdItem *InsertNewCmdItem(int aIndex, uint16_t aCmdNum, int32_t aQueryPValue, TQFunctionType aQueryFnc);
    TSimpleCmdItem *AddNewControlItem(uint16_t aCmdNum, TControlFunctionType aControlFnc);
    TSimpleCmdItem *InsertNewControlItem(int aIndex, uint16_t aCmdNum, TControlFunctionType aControlFnc);
    TSimpleCmdItem *AddNewEndItem(uint16_t aCmdNum, int32_t aQueryPValue, TQFunctionType aQueryFnc,
                                  TControlFunctionType aControlFnc, TEndFunctionType aEndFnc);
    TSimpleCmdItem *FirstItem() const;
    TSimpleCmdItem *LastItem() const;
    TSimpleCmdItem *Item(int index) const;
    int Count() const { return int(FItems.size()); }
    void Clear() { FItems.clear(); }
    // False for an empty list; otherwise every command item has error code 0 (control and
    // end items are not looked at).
    bool IsAllItemExecuteSuccessed() const;

private:
    TSimpleCmdItem *Insert(int aIndex, std::unique_ptr<TSimpleCmdItem> item);

    std::vector<std::unique_ptr<TSimpleCmdItem>> FItems;
};

} // namespace orvex
