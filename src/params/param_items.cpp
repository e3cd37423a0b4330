// SPDX-License-Identifier: GPL-3.0-or-later
#include "params/param_items.h"

#include <algorithm>

namespace orvex {

TParameterItems::TParameterItems(TParameterHolder *owner) : FOwner(owner) {}

// The handler each item holds captures this list, so it is cleared first; any change an item
// reports while the vector frees it then reaches nothing.
TParameterItems::~TParameterItems()
{
    for (auto &item : FItems)
        item->FOnSpecChange = nullptr;
}

// One update bracket around Clear and the copies means the nested brackets inside Clear end at
// depth 1 and fire nothing, and a single changed event follows at the end. Add and delete events
// still fire for each item. Item changes made by item->Assign still move the change time, but
// ItemSpecChange does not forward them while the list is updating.
void TParameterItems::Assign(const TParameterItems &source)
{
    if (&source == this)
        return;
    BeginUpdate();
    Clear();
    for (const auto &s : source.FItems) {
        TParameterItem *item = Add();
        item->Assign(*s);
    }
    FValid = source.FValid;
    FTimeStampMode = source.FTimeStampMode;
    EndUpdate();
}

TParameterItem *TParameterItems::Items(int index) const
{
    // Any index outside 0..Count()-1, including -1 from a failed number lookup, yields nullptr.
    return index >= 0 && index < Count() ? FItems[size_t(index)].get() : nullptr;
}

int TParameterItems::IndexOf(const TParameterItem *item) const
{
    // Reads the position Renumber stored instead of searching. An item that is null, free or owned
    // by another list gives -1.
    if (!item || item->FCollection != this)
        return -1;
    return item->FIndex;
}

void TParameterItems::Renumber(int from)
{
    // A negative start is treated as 0. Only positions from the start onward are rewritten, so the
    // caller must pass the lowest position that moved.
    for (size_t i = size_t(std::max(from, 0)); i < FItems.size(); ++i)
        FItems[i]->FIndex = int(i);
}

// --- structure

void TParameterItems::Connect(TParameterItem *item)
{
    // The lambda captures this, so Delete and the destructor clear the handler before either side
    // goes away.
    item->FOnSpecChange = [this](TParameterItem *sender, int index, TParamChangedState state, bool inUpdate) {
        ItemSpecChange(sender, index, state, inUpdate);
    };
}

void TParameterItems::FireAdd(int index, TParameterItem *item)
{
    // Links hear an addition before the list's own OnItemAdd event.
    FParameterHolderEventLinks.ForEach([&](TParameterHolderEventLinks &l) {
        if (l.OnAddItem)
            l.OnAddItem(this, index, item);
    });
    if (OnItemAdd)
        OnItemAdd(this, index, item);
}

TParameterItem *TParameterItems::AddItem(bool used)
{
    // The new item's position and its user row id both start as the new last index: the third item
    // gets 2 for both.
    FItems.push_back(std::make_unique<TParameterItem>(this));
    TParameterItem *item = FItems.back().get();
    const int index = Count() - 1;
    item->FIndex = index;
    item->SetIndexID_SetByUser(index);
    if (used)
        item->SetUsed(true); // not connected yet: nobody hears it
    Connect(item);
    FireAdd(index, item);
    return item;
}

TParameterItem *TParameterItems::Add() { return AddItem(false); }

TParameterItem *TParameterItems::AddUsed() { return AddItem(true); }

// The item is first appended through Add, so add events report the last index. It is then moved,
// and the insert events report its final position. The clamp runs after the append: with three
// items, Insert(10) gives to = 3 and the item stays last, while Insert(-5) gives 0. The user row
// id keeps the append index.
TParameterItem *TParameterItems::Insert(int Index)
{
    TParameterItem *item = Add();
    const int to = std::clamp(Index, 0, Count() - 1);
    auto owned = std::move(FItems.back());
    FItems.pop_back();
    FItems.insert(FItems.begin() + to, std::move(owned));
    Renumber(to);
    FParameterHolderEventLinks.ForEach([&](TParameterHolderEventLinks &l) {
        if (l.OnInsertItem)
            l.OnInsertItem(this, to, item);
    });
    if (OnItemInsert)
        OnItemInsert(this, to, item);
    return item;
}

// The item's handler is dropped before erase frees it, so the freed item cannot report back. Later
// items shift down one place and are renumbered from Index. Delete listeners receive only the old
// index.
void TParameterItems::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    FItems[size_t(Index)]->FOnSpecChange = nullptr;
    FItems.erase(FItems.begin() + Index);
    Renumber(Index);
    FParameterHolderEventLinks.ForEach([&](TParameterHolderEventLinks &l) {
        if (l.OnDelItem)
            l.OnDelItem(this, Index);
    });
    if (OnItemDel)
        OnItemDel(this, Index);
}

// Deleting from the end means Renumber finds nothing after the erased slot. The bracket turns the
// whole clear into one changed event, although each item still fires a delete event.
void TParameterItems::Clear()
{
    BeginUpdate();
    while (Count() > 0)
        Delete(Count() - 1);
    EndUpdate();
}

void TParameterItems::BeginUpdate() { ++FUpdateCount; }

// An EndUpdate without a matching BeginUpdate is ignored. After two BeginUpdate calls, the first
// EndUpdate only drops the depth to 1 and fires nothing.
void TParameterItems::EndUpdate()
{
    if (FUpdateCount == 0 || --FUpdateCount > 0)
        return;
    FParameterHolderEventLinks.ForEach([&](TParameterHolderEventLinks &l) {
        if (l.OnChanged)
            l.OnChanged(this);
    });
    if (OnChanged)
        OnChanged(this);
}

// The change time is taken even while the list or the item is updating; only the forwarding is
// suppressed. The PValue test relies on the enum order, in which every mode from tsm_AllPValue on
// reads ValueChangedTime. For example, tsm_ExceptManualPValue with an excluded item leaves the
// time unchanged but still forwards the change.
void TParameterItems::ItemSpecChange(TParameterItem *item, int index, TParamChangedState, bool inUpdate)
{
    bool counted = true;
    switch (FTimeStampMode) {
    case tsm_All:
    case tsm_AllPValue: break;
    case tsm_ExceptReadOnly:
    case tsm_ExceptReadOnlyPValue: counted = !item->ReadOnlyParameter(); break;
    case tsm_ExceptManual:
    case tsm_ExceptManualPValue: counted = !item->LastChangedExcludedOn(); break;
    }
    if (counted)
        FChangedTimeStamp = FTimeStampMode >= tsm_AllPValue ? item->ValueChangedTime() : item->LastChanged();
    if (FUpdateCount > 0 || inUpdate)
        return;
    FParameterHolderEventLinks.ForEach([&](TParameterHolderEventLinks &l) {
        if (l.OnItemChanged)
            l.OnItemChanged(this, index, item);
    });
    if (OnItemChanged)
        OnItemChanged(this, index, item);
}

// --- access by number

int TParameterItems::GetItemIndexByPID(int n) const
{
    // Negative numbers are refused, so unnumbered items, which hold -1, are never matched. When
    // numbers repeat, the first item in list order wins.
    if (n < 0)
        return -1;
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]->ParameterNumberID() == n)
            return int(i);
    }
    return -1;
}

TParameterItem *TParameterItems::GetItemByPID(int n) const { return Items(GetItemIndexByPID(n)); }

bool TParameterItems::GetPValue(int n, float &value) const
{
    const TParameterItem *item = GetItemByPID(n);
    if (!item)
        return false;
    value = item->Value();
    return true;
}

// The index is returned whether or not the item accepted the value, so a found item whose limits
// refused the value still gives its index.
int TParameterItems::SetPValue(int n, float new_value)
{
    const int index = GetItemIndexByPID(n);
    if (index >= 0)
        FItems[size_t(index)]->SetValue(new_value);
    return index;
}

int TParameterItems::SetPStrValue(int n, const QString &new_value)
{
    const int index = GetItemIndexByPID(n);
    if (index >= 0)
        FItems[size_t(index)]->SetValueInStr(new_value);
    return index;
}

int TParameterItems::SetPStatus(int n, const QString &new_status)
{
    const int index = GetItemIndexByPID(n);
    if (index >= 0)
        FItems[size_t(index)]->SetStatus(new_status);
    return index;
}

int TParameterItems::SetPCheckedState(int n, bool param_checked)
{
    const int index = GetItemIndexByPID(n);
    if (index >= 0)
        FItems[size_t(index)]->SetChecked(param_checked);
    return index;
}

bool TParameterItems::GetPCheckedState(int n) const
{
    const TParameterItem *item = GetItemByPID(n);
    return item && item->Checked();
}

int TParameterItems::SetPDwlUplCheckedState(int n, bool param_DwlUplChecked)
{
    const int index = GetItemIndexByPID(n);
    if (index >= 0)
        FItems[size_t(index)]->SetCheckedForDownloadUpload(param_DwlUplChecked);
    return index;
}

bool TParameterItems::GetPDwlUplCheckedState(int n) const
{
    const TParameterItem *item = GetItemByPID(n);
    return item && item->CheckedForDownloadUpload();
}

bool TParameterItems::SetPChangedOK(int n)
{
    TParameterItem *item = GetItemByPID(n);
    if (!item)
        return false;
    item->ValueChangeOK();
    return true;
}

bool TParameterItems::SetPChangedOKAndClearCheckedState(int n)
{
    TParameterItem *item = GetItemByPID(n);
    if (!item)
        return false;
    item->ValueChangeOKAndClearCheckedState();
    return true;
}

// A negative value is accepted only with code 0, the whole value; every digit code needs a
// non-negative value.
bool TParameterItems::SetPValueATDigit(int n, quint16 melyik_digit, float new_value)
{
    if (FItems.empty() || (new_value < 0 && melyik_digit != 0))
        return false;
    TParameterItem *item = GetItemByPID(n);
    return item && item->SetValueATDigit(new_value, melyik_digit);
}

bool TParameterItems::GetPValueATDigit(int n, quint16 melyik_digit, qint32 &param_value) const
{
    // The output is set to -1 before the lookup, so a missing number leaves -1 in param_value.
    param_value = -1;
    const TParameterItem *item = GetItemByPID(n);
    return item && item->GetValueATDigit(melyik_digit, param_value);
}

qint32 TParameterItems::GetPValueATDigitInteger(int n, quint16 melyik_digit) const
{
    qint32 value = -1;
    return GetPValueATDigit(n, melyik_digit, value) ? value : -1;
}

// A missing number yields 0.0, the same result as an item whose value is zero.
float TParameterItems::GetPValueATDigitSingle(int n) const
{
    const TParameterItem *item = GetItemByPID(n);
    return item ? item->Value() : 0.0f;
}

QString TParameterItems::GetPValueATString(int n) const
{
    const TParameterItem *item = GetItemByPID(n);
    return item ? item->ValueInStr() : QString();
}

// Unlike the digit readers, this keeps the whole truncated value, so large numbers survive.
bool TParameterItems::GetPIntegerValue(int n, qint64 &value) const
{
    const TParameterItem *item = GetItemByPID(n);
    return item && item->GetIntegerValue(value);
}

// --- whole list

template <typename Fn>
void TParameterItems::ForUsed(Fn &&fn)
{
    // Runs fn only on items marked Used. The reset and confirmation loops below do not go through
    // it and touch every item.
    for (auto &item : FItems) {
        if (item->Used())
            fn(*item);
    }
}

template <typename Pred>
int TParameterItems::CountUsed(Pred &&pred) const
{
    // An item counts only when it is Used and the predicate holds.
    return int(std::count_if(FItems.begin(), FItems.end(),
                             [&](const auto &item) { return item->Used() && pred(*item); }));
}

// Every item is reset, used or not.
void TParameterItems::ResetValueToDefault()
{
    for (auto &item : FItems)
        item->ResetValueDefault();
}

void TParameterItems::ResetValueToLastOkValue()
{
    for (auto &item : FItems)
        item->ResetValueToLastOkValue();
}

void TParameterItems::ValuesChangedOK()
{
    for (auto &item : FItems)
        item->ValueChangeOK();
}

void TParameterItems::AllCheckedStateClear()
{
    for (auto &item : FItems)
        item->SetChecked(false);
}

void TParameterItems::AllValuesChangedOKAndClearCheckedState()
{
    for (auto &item : FItems)
        item->ValueChangeOKAndClearCheckedState();
}

// Only items marked for download/upload are confirmed and unchecked; the rest keep their state.
void TParameterItems::AllValuesChangedOKAndClearCheckedStateWhenDownloadUploadStateChecked()
{
    for (auto &item : FItems) {
        if (item->CheckedForDownloadUpload())
            item->ValueChangeOKAndClearCheckedState();
    }
}

void TParameterItems::ClearAll_DownloadUploadCheckedState()
{
    for (auto &item : FItems)
        item->SetCheckedForDownloadUpload(false);
}

void TParameterItems::ClearAllStatusStr()
{
    ForUsed([](TParameterItem &i) { i.SetStatus(QString()); });
}

void TParameterItems::ClearAllStatusIndex()
{
    ForUsed([](TParameterItem &i) { i.SetStatusIndex(-1); });
}

// Each item is bracketed so that its two changes end in one pChangedAll report from EndUpdate.
// While the bracket is open, the item reports inUpdate and the list does not forward each change.
void TParameterItems::ClearAllStatusStrAndIndex()
{
    ForUsed([](TParameterItem &i) {
        i.BeginUpdate();
        i.SetStatus(QString());
        i.SetStatusIndex(-1);
        i.EndUpdate();
    });
}

void TParameterItems::ClearAllStatusStrWhenChecked()
{
    ForUsed([](TParameterItem &i) {
        if (i.Checked())
            i.SetStatus(QString());
    });
}

void TParameterItems::ClearAllStatusIndexWhenChecked()
{
    ForUsed([](TParameterItem &i) {
        if (i.Checked())
            i.SetStatusIndex(-1);
    });
}

// Unchecked items are skipped before the bracket opens, so they send no report at all.
void TParameterItems::ClearAllStatusStrAndIndexWhenChecked()
{
    ForUsed([](TParameterItem &i) {
        if (!i.Checked())
            return;
        i.BeginUpdate();
        i.SetStatus(QString());
        i.SetStatusIndex(-1);
        i.EndUpdate();
    });
}

void TParameterItems::CheckedAll()
{
    ForUsed([](TParameterItem &i) { i.SetChecked(true); });
}

void TParameterItems::UnCheckedAll()
{
    ForUsed([](TParameterItem &i) { i.SetChecked(false); });
}

// Read-only items are actively unchecked, not left as they were.
void TParameterItems::CheckedAllNOTReadOnly()
{
    ForUsed([](TParameterItem &i) { i.SetChecked(!i.ReadOnlyParameter()); });
}

// Used items outside the given groups become unchecked; unused items keep their flag.
void TParameterItems::CheckedAllByGroups(TParamItemBesorolasTypes aGroupsTypes)
{
    ForUsed([&](TParameterItem &i) { i.SetChecked(aGroupsTypes.Contains(i.ParamGroup())); });
}

void TParameterItems::CheckedAllNotReadOnlyByGroups(TParamItemBesorolasTypes aGroupsTypes)
{
    ForUsed([&](TParameterItem &i) { i.SetChecked(!i.ReadOnlyParameter() && aGroupsTypes.Contains(i.ParamGroup())); });
}

// Sets only the download/upload flag; the Checked flag is untouched.
void TParameterItems::CheckAllDwlUplByGroups(TParamItemBesorolasTypes aGroupsTypes)
{
    ForUsed([&](TParameterItem &i) { i.SetCheckedForDownloadUpload(aGroupsTypes.Contains(i.ParamGroup())); });
}

void TParameterItems::CheckAllDwnlUplNotReadOnlyByGroups(TParamItemBesorolasTypes aGroupsTypes)
{
    ForUsed([&](TParameterItem &i) {
        i.SetCheckedForDownloadUpload(!i.ReadOnlyParameter() && aGroupsTypes.Contains(i.ParamGroup()));
    });
}

int TParameterItems::GetUsedParamNum() const
{
    return CountUsed([](const TParameterItem &) { return true; });
}

int TParameterItems::GetNotReadOnlyItemNum() const
{
    return CountUsed([](const TParameterItem &i) { return !i.ReadOnlyParameter(); });
}

int TParameterItems::GetParamCheckedNum() const
{
    // An empty list gives -1, while a list with no matching used item gives 0.
    return FItems.empty() ? -1 : CountUsed([](const TParameterItem &i) { return i.Checked(); });
}

int TParameterItems::GetParamChangedNum() const
{
    return FItems.empty() ? -1 : CountUsed([](const TParameterItem &i) { return i.ValueChanged(); });
}

int TParameterItems::GetDownloadUploadCheckedNum() const
{
    return FItems.empty() ? -1 : CountUsed([](const TParameterItem &i) { return i.CheckedForDownloadUpload(); });
}

} // namespace orvex
