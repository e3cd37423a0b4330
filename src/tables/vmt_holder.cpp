// SPDX-License-Identifier: GPL-3.0-or-later
#include "tables/vmt_holder.h"

#include "base/format.h"
#include "devicedata/units.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace orvex {

namespace {

// Values count as different by their bit pattern, so a not-a-number stays put.
bool SameFloat(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The unit text a code brings while unit texts follow codes.
QString UnitTextOfCode(quint8 code)
{
    // Linear search of the unit table where the first matching code wins; an unknown code gives an
    // empty text.
    const THARTUnitCodeTableOneItemType *table = HARTUnitCodeTable();
    for (int i = 0; i < kHARTUnitCodeTableSize; ++i) {
        if (table[i].UnitCode == code)
            return QString::fromLatin1(table[i].UnitStr);
    }
    return QString();
}

} // namespace

// --- point ---------------------------------------------------------------------------------

TVMTItem::TVMTItem(TVMTHolder *holder) : FVMTHolder(holder) {}

// All setters run inside one update of this point, so its table hears one vmcAll at most, not one
// notice per field.
void TVMTItem::Assign(const TVMTItem &source)
{
    if (&source == this)
        return;
    BeginUpdate();
    SetNoIndex(source.FNoIndex);
    // Copied as they stand, whatever the unit following of this point.
    const bool follow = FAutoUnitByUnitCodeOn;
    // Following is switched off so that SetInputDim and SetOutputDim keep the source's texts
    // instead of deriving them from the codes.
    FAutoUnitByUnitCodeOn = false;
    SetInputValue(source.FInputValue);
    SetInputDim(source.FInputDimStr, source.FInputDimCode);
    SetOutputValue(source.FOutputValue);
    SetOutputDim(source.FOutputDimStr, source.FOutputDimCode);
    FAutoUnitByUnitCodeOn = follow;
    SetStatus(source.FStatus);
    SetValueOkValid(source.FValueOkValid);
    SetSelected(source.FSelected);
    EndUpdate();
    // The stamps are copied after EndUpdate because each setter's Changed stamps the current time;
    // copying them earlier would overwrite them again.
    FLastChangedTimeStamp = source.FLastChangedTimeStamp;
    FLastValueChangedTimeStamp = source.FLastValueChangedTimeStamp;
}

int TVMTItem::Index() const { return FVMTHolder ? FVMTHolder->IndexOf(this) : -1; }

void TVMTItem::SetIndex(int index)
{
    const int from = Index();
    // With no table, from is -1, so the short-circuit returns before FVMTHolder is used. An index
    // outside the table or equal to the current one is ignored.
    if (from < 0 || index < 0 || index >= FVMTHolder->TableSize() || index == from)
        return;
    FVMTHolder->ItemMoved(from, index);
}

QString TVMTItem::DisplayName() const
{
    const int i = Index();
    return i < 0 ? QStringLiteral("VMT_Item_xx") : Fmt("VMT_Item_%0.2d", i);
}

void TVMTItem::SetNoIndex(int v)
{
    if (v == FNoIndex)
        return;
    FNoIndex = v;
    Changed(vmcMyNoIndex);
}

// Comparing bit patterns means a stored NaN set again is no change, while 0.0 and -0.0 count as
// different. Any real change also marks the point as holding values, with no separate
// vmcValidState notice.
void TVMTItem::SetInputValue(float v)
{
    if (SameFloat(v, FInputValue))
        return;
    FInputValue = v;
    FValueOkValid = true;
    Changed(vmcInputValue);
}

void TVMTItem::SetInputDimStr(const QString &v)
{
    // While texts follow codes, a text alone is dropped silently and nothing is reported.
    if (FAutoUnitByUnitCodeOn || v == FInputDimStr)
        return;
    FInputDimStr = v;
    Changed(vmcInputDim);
}

void TVMTItem::SetInputDimCode(quint8 v)
{
    if (v == FInputDimCode)
        return;
    FInputDimCode = v;
    // The derived text rides on the same vmcInputDim notice as the code.
    if (FAutoUnitByUnitCodeOn)
        FInputDimStr = UnitTextOfCode(v);
    Changed(vmcInputDim);
}

void TVMTItem::SetInputDim(const QString &text, quint8 code)
{
    // While following, the given text is ignored and the code's own text is compared and stored
    // instead.
    const QString t = FAutoUnitByUnitCodeOn ? UnitTextOfCode(code) : text;
    if (t == FInputDimStr && code == FInputDimCode)
        return;
    FInputDimStr = t;
    FInputDimCode = code;
    Changed(vmcInputDim);
}

void TVMTItem::SetOutputValue(float v)
{
    if (SameFloat(v, FOutputValue))
        return;
    FOutputValue = v;
    FValueOkValid = true;
    Changed(vmcOutputValue);
}

void TVMTItem::SetOutputDimStr(const QString &v)
{
    if (FAutoUnitByUnitCodeOn || v == FOutputDimStr)
        return;
    FOutputDimStr = v;
    Changed(vmcOutputDim);
}

void TVMTItem::SetOutputDimCode(quint8 v)
{
    if (v == FOutputDimCode)
        return;
    FOutputDimCode = v;
    if (FAutoUnitByUnitCodeOn)
        FOutputDimStr = UnitTextOfCode(v);
    Changed(vmcOutputDim);
}

void TVMTItem::SetOutputDim(const QString &text, quint8 code)
{
    const QString t = FAutoUnitByUnitCodeOn ? UnitTextOfCode(code) : text;
    if (t == FOutputDimStr && code == FOutputDimCode)
        return;
    FOutputDimStr = t;
    FOutputDimCode = code;
    Changed(vmcOutputDim);
}

void TVMTItem::SetStatus(const QString &v)
{
    if (v == FStatus)
        return;
    FStatus = v;
    Changed(vmcStatus);
}

void TVMTItem::SetValueOkValid(bool v)
{
    if (v == FValueOkValid)
        return;
    FValueOkValid = v;
    Changed(vmcValidState);
}

void TVMTItem::SetSelected(bool v)
{
    if (v == FSelected)
        return;
    FSelected = v;
    Changed(vmcSelectedState);
}

// The values are set first, and setting them marks the point as valued. Calling
// SetValueOkValid(false) last is what finally leaves it empty. Following is off so that the empty
// texts stick instead of becoming the text of code 0.
void TVMTItem::ClearValue()
{
    BeginUpdate();
    SetInputValue(0);
    SetOutputValue(0);
    const bool follow = FAutoUnitByUnitCodeOn;
    FAutoUnitByUnitCodeOn = false;
    SetInputDim(QString(), 0);
    SetOutputDim(QString(), 0);
    FAutoUnitByUnitCodeOn = follow;
    SetStatus(QString());
    SetValueOkValid(false);
    EndUpdate();
}

void TVMTItem::BeginUpdate()
{
    // Only the outermost bracket resets the pending flag; nested calls only count.
    if (FUpdateCount++ == 0)
        FChanged = false;
}

void TVMTItem::EndUpdate()
{
    // An unmatched EndUpdate is ignored, so the count never goes below zero.
    if (FUpdateCount == 0)
        return;
    // Only the closing of the outermost bracket reports, once and as vmcAll, first to the table
    // and then to the point's own handler.
    if (--FUpdateCount == 0 && FChanged) {
        FChanged = false;
        if (FVMTHolder)
            FVMTHolder->ItemChanged(this, vmcAll);
        if (OnChanged)
            OnChanged(this, vmcAll);
    }
}

void TVMTItem::Changed(TVMTItemChangedList c)
{
    FChanged = true;
    const QDateTime now = QDateTime::currentDateTime();
    FLastChangedTimeStamp = now;
    // Relies on enum order: input value, input unit, output value and output unit move the value
    // stamp. Status, selection, validity and number move only the general stamp.
    if (c >= vmcInputValue && c <= vmcOutputDim)
        FLastValueChangedTimeStamp = now;
    if (FUpdateCount > 0) {
        // A selection change passes through at once even inside a bracket, so the table's
        // OnItemSelected links fire for each point. Other kinds wait for EndUpdate's vmcAll.
        if (c == vmcSelectedState && FVMTHolder)
            FVMTHolder->ItemChanged(this, c);
        return;
    }
    FChanged = false;
    if (FVMTHolder)
        FVMTHolder->ItemChanged(this, c);
    if (OnChanged)
        OnChanged(this, c);
}

// --- table ---------------------------------------------------------------------------------

TVMTHolder::TVMTHolder() = default;

TVMTHolder::~TVMTHolder()
{
    // Points outlive nothing: they must not report to a table that is going.
    for (auto &item : FItems)
        item->FVMTHolder = nullptr;
}

TVMTItem *TVMTHolder::Items(int index) const
{
    // Out-of-range indices, including -1 from IndexOf, give null rather than a fault.
    return index >= 0 && index < TableSize() ? FItems[size_t(index)].get() : nullptr;
}

int TVMTHolder::IndexOf(const TVMTItem *item) const
{
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].get() == item)
            return int(i);
    }
    return -1;
}

bool TVMTHolder::TableIsFull() const
{
    // -1 never fills, and 0 is full even with no points.
    if (FTableMaxSize < 0)
        return false;
    return FTableMaxSize == 0 || TableSize() >= FTableMaxSize;
}

TVMTItem *TVMTHolder::NewItemAtEnd()
{
    if (TableIsFull())
        return nullptr;
    auto item = std::make_unique<TVMTItem>(this);
    // These fields are written directly, so no point notice fires. A new point takes the table's
    // following flag and the number one past the count, so a third point gets NoIndex 3.
    item->FAutoUnitByUnitCodeOn = FAutoUnitByUnitCodeOn;
    item->FNoIndex = TableSize() + 1;
    FItems.push_back(std::move(item));
    FChanged = true;
    return FItems.back().get();
}

TVMTItem *TVMTHolder::Add()
{
    TVMTItem *item = NewItemAtEnd();
    if (item)
        DoItemAdd(TableSize() - 1, item);
    return item;
}

TVMTItem *TVMTHolder::Insert(int item_index)
{
    TVMTItem *item = NewItemAtEnd();
    if (!item)
        return nullptr;
    int at = TableSize() - 1;
    // The point is made at the end and rotated into place. For example, with three points,
    // Insert(1) makes four, and the rotation moves the last one to position 1. An index outside
    // 0..at-1 leaves it last, and the event gives the final position.
    if (item_index >= 0 && item_index < at) {
        std::rotate(FItems.begin() + item_index, FItems.end() - 1, FItems.end());
        at = item_index;
    }
    DoItemInsert(at, item);
    return item;
}

namespace {
// The table's units as they stand before a new point joins it (once the point is in,
// the table reads its units from its first point).
struct TableUnits {
    QString inText, outText;
    quint8 inCode, outCode;
    explicit TableUnits(const TVMTHolder &t)
        : inText(t.InputDimStr()), outText(t.OutputDimStr()), inCode(t.InputDimCode()), outCode(t.OutputDimCode())
    {
    }
};

void FillNew(TVMTItem &item, const TableUnits &u, float in, float out, const QString &status)
{
    item.BeginUpdate();
    item.SetInputValue(in);
    item.SetInputDim(u.inText, u.inCode);
    item.SetOutputValue(out);
    item.SetOutputDim(u.outText, u.outCode);
    item.SetStatus(status);
    item.SetValueOkValid(true);
    item.EndUpdate();
}
} // namespace

TVMTItem *TVMTHolder::AddNewItem(float InputValue, float OutputValue, const QString &Status)
{
    // Together with FillNew, the listeners see the add (outside brackets) and then one vmcAll that
    // carries the values, the units, the status and the valued flag.
    const TableUnits units(*this);
    TVMTItem *item = Add();
    if (item)
        FillNew(*item, units, InputValue, OutputValue, Status);
    return item;
}

TVMTItem *TVMTHolder::InsertNewItem(int aIndex, float InputValue, float OutputValue, const QString &Status)
{
    const TableUnits units(*this);
    TVMTItem *item = Insert(aIndex);
    if (item)
        FillNew(*item, units, InputValue, OutputValue, Status);
    return item;
}

bool TVMTHolder::UpdateItem(int aIndex, float InputValue, const QString &InputDimStr, quint8 InputDimCode,
                            float OutputValue, const QString &OutputDimStr, quint8 OutputDimCode,
                            const QString &Status)
{
    TVMTItem *item = Items(aIndex);
    // An index outside the table changes nothing and returns false.
    if (!item)
        return false;
    item->BeginUpdate();
    item->SetInputValue(InputValue);
    item->SetInputDim(InputDimStr, InputDimCode);
    item->SetOutputValue(OutputValue);
    item->SetOutputDim(OutputDimStr, OutputDimCode);
    item->SetStatus(Status);
    item->SetValueOkValid(true);
    item->EndUpdate();
    return true;
}

bool TVMTHolder::UpdateItem(int aIndex, float InputValue, const QString &InputDimStr, float OutputValue,
                            const QString &OutputDimStr, const QString &Status)
{
    // Takes the table's stored codes, not the first point's codes that InputDimCode() would
    // return, so the two can differ once a point's units change inside a bracket.
    return UpdateItem(aIndex, InputValue, InputDimStr, FInputDimCode, OutputValue, OutputDimStr, FOutputDimCode,
                      Status);
}

void TVMTHolder::DelItem(int item_index)
{
    if (!Items(item_index))
        return;
    FItems[size_t(item_index)]->FVMTHolder = nullptr;
    FItems.erase(FItems.begin() + item_index);
    FChanged = true;
    // The event gives the position the point held before removal.
    DoItemDel(item_index);
}

void TVMTHolder::DelAllItems()
{
    for (auto &item : FItems)
        item->FVMTHolder = nullptr;
    // Clearing gives one general change notice and no per-point OnItemDel.
    FItems.clear();
    DoChanged();
}

template <typename Pred>
void TVMTHolder::DeleteWhere(Pred &&pred)
{
    BeginUpdate();
    // Walking from the back keeps the indices of points not yet visited valid. Inside the bracket
    // each DoItemDel is dropped, and only EndUpdate's single change notice goes out.
    for (int i = TableSize() - 1; i >= 0; --i) {
        if (pred(*FItems[size_t(i)]))
            DelItem(i);
    }
    EndUpdate();
}

void TVMTHolder::DelAllSelectedItems()
{
    DeleteWhere([](const TVMTItem &it) { return it.Selected(); });
}

void TVMTHolder::DelEmptyItems()
{
    DeleteWhere([](const TVMTItem &it) { return !it.ValueOkValid(); });
}

template <typename Fn>
void TVMTHolder::ForEachInUpdate(Fn &&fn)
{
    // One table bracket holds every point's reports: ItemChanged then only marks FChanged, and
    // EndUpdate sends one OnChanged.
    BeginUpdate();
    for (auto &item : FItems)
        fn(*item);
    EndUpdate();
}

void TVMTHolder::ClearAllSelectedItemsValue()
{
    ForEachInUpdate([](TVMTItem &it) {
        if (it.Selected())
            it.ClearValue();
    });
}

void TVMTHolder::ClearAllItemsValue()
{
    ForEachInUpdate([](TVMTItem &it) { it.ClearValue(); });
}

void TVMTHolder::ItemMoved(int from, int to)
{
    // For example, on [A,B,C,D], moving 1 to 3 gives A,C,D,B, and moving 3 to 1 gives A,D,B,C. The
    // points between shift by one.
    if (from < to)
        std::rotate(FItems.begin() + from, FItems.begin() + from + 1, FItems.begin() + to + 1);
    else
        std::rotate(FItems.begin() + to, FItems.begin() + from, FItems.begin() + from + 1);
    // Listeners get only a general change, with no per-point event naming the move.
    DoChanged();
}

bool TVMTHolder::MoveItemUp(int WhichItem, int StepUp)
{
    if (!Items(WhichItem) || StepUp <= 0)
        return false;
    // Clamped at the first position: WhichItem 2 with StepUp 5 goes to 0, and a point already at 0
    // returns false.
    const int to = std::max(0, WhichItem - StepUp);
    if (to == WhichItem)
        return false;
    ItemMoved(WhichItem, to);
    return true;
}

bool TVMTHolder::MoveItemDown(int WhichItem, int StepDown)
{
    if (!Items(WhichItem) || StepDown <= 0)
        return false;
    const int to = std::min(TableSize() - 1, WhichItem + StepDown);
    if (to == WhichItem)
        return false;
    ItemMoved(WhichItem, to);
    return true;
}

bool TVMTHolder::MoveItemUpByNoIndex(int ItemNoIndex, int StepUp)
{
    // An unknown number gives null, then IndexOf gives -1, then Items(-1) gives null, so false is
    // returned and nothing moves.
    return MoveItemUp(IndexOf(FoundItem(ItemNoIndex)), StepUp);
}

bool TVMTHolder::MoveItemDownByNoIndex(int ItemNoIndex, int StepDown)
{
    return MoveItemDown(IndexOf(FoundItem(ItemNoIndex)), StepDown);
}

TVMTItem *TVMTHolder::FoundItem(int ItemNoIndex) const
{
    for (const auto &item : FItems) {
        if (item->NoIndex() == ItemNoIndex)
            return item.get();
    }
    return nullptr;
}

void TVMTHolder::ReNumbering()
{
    int n = 0;
    // Numbers start at 1. Each point that changes reports vmcMyNoIndex, and these are gathered
    // into one table notice.
    ForEachInUpdate([&n](TVMTItem &it) { it.SetNoIndex(++n); });
}

void TVMTHolder::SelectAll()
{
    ForEachInUpdate([](TVMTItem &it) { it.SetSelected(true); });
}

void TVMTHolder::DeSelectAll()
{
    ForEachInUpdate([](TVMTItem &it) { it.SetSelected(false); });
}

void TVMTHolder::SelectInvert()
{
    ForEachInUpdate([](TVMTItem &it) { it.SetSelected(!it.Selected()); });
}

int TVMTHolder::ValuedItemCount() const
{
    return int(std::count_if(FItems.begin(), FItems.end(), [](const auto &it) { return it->ValueOkValid(); }));
}

TVMTItem *TVMTHolder::GetItemWhereMaxInputValue() const
{
    TVMTItem *best = nullptr;
    for (const auto &item : FItems) {
        // The strict comparison keeps the first of equal maxima; an empty table gives null. A NaN
        // first point stays chosen, since every comparison with it is false.
        if (!best || item->InputValue() > best->InputValue())
            best = item.get();
    }
    return best;
}

TVMTItem *TVMTHolder::GetItemWhereMaxOutputValue() const
{
    TVMTItem *best = nullptr;
    for (const auto &item : FItems) {
        if (!best || item->OutputValue() > best->OutputValue())
            best = item.get();
    }
    return best;
}

bool TVMTHolder::SetTableSize(int n)
{
    if (n < 0)
        return false;
    if (n == TableSize())
        return true;
    // Reached only when the size differs, so a maximum of 0 still accepts a request for the
    // current size.
    if (FTableMaxSize >= 0 && (FTableMaxSize == 0 || n > FTableMaxSize))
        return false;
    BeginUpdate();
    // Inside the bracket, each OnItemAdd and OnItemDel is dropped; listeners see one OnChanged.
    while (TableSize() < n)
        Add();
    while (TableSize() > n)
        DelItem(TableSize() - 1);
    EndUpdate();
    return true;
}

void TVMTHolder::SetTableMaxSize(int n)
{
    FTableMaxSize = n;
    // Only a positive maximum below the current size trims the table. For example, a maximum of 0
    // on five points keeps all five but blocks further adds.
    if (n > 0 && n < TableSize())
        SetTableSize(n);
}

QString TVMTHolder::InputDimStr() const { return FItems.empty() ? FInputDimStr : FItems.front()->InputDimStr(); }
quint8 TVMTHolder::InputDimCode() const { return FItems.empty() ? FInputDimCode : FItems.front()->InputDimCode(); }
QString TVMTHolder::OutputDimStr() const { return FItems.empty() ? FOutputDimStr : FItems.front()->OutputDimStr(); }
quint8 TVMTHolder::OutputDimCode() const
{
    return FItems.empty() ? FOutputDimCode : FItems.front()->OutputDimCode();
}

void TVMTHolder::SetInputDimStr(const QString &v)
{
    // The stored text always takes the value, but points that follow codes refuse it, so the
    // stored text and the points' texts can then differ.
    FInputDimStr = v;
    ForEachInUpdate([&v](TVMTItem &it) { it.SetInputDimStr(v); });
}

void TVMTHolder::SetInputDimCode(quint8 v)
{
    FInputDimCode = v;
    ForEachInUpdate([v](TVMTItem &it) { it.SetInputDimCode(v); });
}

void TVMTHolder::SetOutputDimStr(const QString &v)
{
    FOutputDimStr = v;
    ForEachInUpdate([&v](TVMTItem &it) { it.SetOutputDimStr(v); });
}

void TVMTHolder::SetOutputDimCode(quint8 v)
{
    FOutputDimCode = v;
    ForEachInUpdate([v](TVMTItem &it) { it.SetOutputDimCode(v); });
}

void TVMTHolder::SetInputAndOutputDimUnit(const QString &InputDimStr, quint8 InputDimCode, const QString &OutputDimStr,
                                          quint8 OutputDimCode)
{
    // Each point derives its texts by its own flag inside SetInputDim, which may differ from the
    // table's flag.
    FInputDimStr = FAutoUnitByUnitCodeOn ? UnitTextOfCode(InputDimCode) : InputDimStr;
    FInputDimCode = InputDimCode;
    FOutputDimStr = FAutoUnitByUnitCodeOn ? UnitTextOfCode(OutputDimCode) : OutputDimStr;
    FOutputDimCode = OutputDimCode;
    ForEachInUpdate([&](TVMTItem &it) {
        it.BeginUpdate();
        it.SetInputDim(InputDimStr, InputDimCode);
        it.SetOutputDim(OutputDimStr, OutputDimCode);
        it.EndUpdate();
    });
}

void TVMTHolder::SetInputAndOutputDimUnit(const QString &InputDimStr, const QString &OutputDimStr)
{
    // Refused entirely while the table follows codes; neither the stored texts nor the points
    // change.
    if (FAutoUnitByUnitCodeOn)
        return;
    FInputDimStr = InputDimStr;
    FOutputDimStr = OutputDimStr;
    ForEachInUpdate([&](TVMTItem &it) {
        it.BeginUpdate();
        it.SetInputDimStr(InputDimStr);
        it.SetOutputDimStr(OutputDimStr);
        it.EndUpdate();
    });
}

void TVMTHolder::SetInputAndOutputDimUnitCodes(quint8 InputDimCode, quint8 OutputDimCode)
{
    FInputDimCode = InputDimCode;
    FOutputDimCode = OutputDimCode;
    if (FAutoUnitByUnitCodeOn) {
        FInputDimStr = UnitTextOfCode(InputDimCode);
        FOutputDimStr = UnitTextOfCode(OutputDimCode);
    }
    ForEachInUpdate([&](TVMTItem &it) {
        it.BeginUpdate();
        it.SetInputDimCode(InputDimCode);
        it.SetOutputDimCode(OutputDimCode);
        it.EndUpdate();
    });
}

void TVMTHolder::SetAutoUnitDimByUnitCode(bool on)
{
    FAutoUnitByUnitCodeOn = on;
    // Only the flags change: existing texts stay as they are until a code is next set.
    for (auto &item : FItems)
        item->SetAutoUnitByUnitCode(on);
}

void TVMTHolder::SetEnabled(bool on)
{
    // Only a real change notifies, and only the links; the table has no handler of its own for
    // this.
    if (on == FEnabled)
        return;
    FEnabled = on;
    FEventLinks.ForEach([this](TVMTHolderEventsLink &l) {
        if (l.OnEnabledStateChanged)
            l.OnEnabledStateChanged(this);
    });
}

void TVMTHolder::Assign(const TVMTHolder &Source)
{
    if (&Source == this)
        return;
    BeginUpdate();
    FTableMaxSize = Source.FTableMaxSize;
    FAutoUnitByUnitCodeOn = Source.FAutoUnitByUnitCodeOn;
    // Every point is replaced, so no point of the old table lingers under a new value.
    for (auto &item : FItems)
        item->FVMTHolder = nullptr;
    FItems.clear();
    // Each new point is in FItems before its Assign, so its vmcAll report inside the bracket finds
    // a table and an index.
    for (const auto &src : Source.FItems) {
        auto item = std::make_unique<TVMTItem>(this);
        item->FAutoUnitByUnitCodeOn = src->FAutoUnitByUnitCodeOn;
        FItems.push_back(std::move(item));
        FItems.back()->Assign(*src);
    }
    // Units and stamps are copied after the points because each point's report to ItemChanged
    // during the loop overwrites the table's stamps.
    FInputDimStr = Source.FInputDimStr;
    FInputDimCode = Source.FInputDimCode;
    FOutputDimStr = Source.FOutputDimStr;
    FOutputDimCode = Source.FOutputDimCode;
    FChangedTimeStamp = Source.FChangedTimeStamp;
    FValuesChangedTimeStamp = Source.FValuesChangedTimeStamp;
    FValid = Source.FValid;
    // Forces EndUpdate to send one OnChanged even when the copy changed nothing.
    FChanged = true;
    EndUpdate();
}

void TVMTHolder::BeginUpdate()
{
    // Only the outermost bracket clears FChanged and tells listeners that an update begins.
    if (FUpdateCount++ > 0)
        return;
    FChanged = false;
    FEventLinks.ForEach([this](TVMTHolderEventsLink &l) {
        if (l.OnBeginUpdate)
            l.OnBeginUpdate(this);
    });
    if (OnBeginUpdate)
        OnBeginUpdate(this);
}

void TVMTHolder::EndUpdate()
{
    if (FUpdateCount == 0 || --FUpdateCount > 0)
        return;
    // The change notice goes out before the OnEndUpdate handlers, while the count is already zero,
    // so DoChanged is not deferred.
    if (FChanged)
        DoChanged();
    FChanged = false;
    FEventLinks.ForEach([this](TVMTHolderEventsLink &l) {
        if (l.OnEndUpdate)
            l.OnEndUpdate(this);
    });
    if (OnEndUpdate)
        OnEndUpdate(this);
}

void TVMTHolder::ItemChanged(TVMTItem *item, TVMTItemChangedList c)
{
    // The table's stamps take the stamps of the point that reported last.
    FChangedTimeStamp = item->LastChangedTime();
    FValuesChangedTimeStamp = item->LastValueChangedTime();
    const bool updating = UpdateInProgress();
    if (!updating) {
        // Outside updates, editing a point's unit copies it into the stored unit, even from a
        // point that is not the first, whose unit the getters return.
        if (c == vmcAll || c == vmcInputDim) {
            FInputDimStr = item->InputDimStr();
            FInputDimCode = item->InputDimCode();
        }
        if (c == vmcAll || c == vmcOutputDim) {
            FOutputDimStr = item->OutputDimStr();
            FOutputDimCode = item->OutputDimCode();
        }
    }
    if (c == vmcSelectedState) {
        FEventLinks.ForEach([this, item](TVMTHolderEventsLink &l) {
            if (l.OnItemSelected)
                l.OnItemSelected(this, item);
        });
    }
    FChanged = true;
    // Inside a bracket, per-point events are not sent; only FChanged records them for EndUpdate.
    if (updating)
        return;
    const int index = IndexOf(item);
    FEventLinks.ForEach([this, index, item](TVMTHolderEventsLink &l) {
        if (l.OnItemChanged)
            l.OnItemChanged(this, index, item);
    });
    if (OnItemChanged)
        OnItemChanged(this, index, item);
}

void TVMTHolder::DoChanged()
{
    // FChanged is set even when the notice is deferred, so the closing EndUpdate sends it.
    FChanged = true;
    if (UpdateInProgress())
        return;
    FEventLinks.ForEach([this](TVMTHolderEventsLink &l) {
        if (l.OnChanged)
            l.OnChanged(this);
    });
    if (OnChanged)
        OnChanged(this);
}

void TVMTHolder::DoItemAdd(int index, TVMTItem *item)
{
    // Inside a bracket the event is dropped, not queued; listeners learn of it only through the
    // final OnChanged.
    if (UpdateInProgress())
        return;
    FEventLinks.ForEach([this, index, item](TVMTHolderEventsLink &l) {
        if (l.OnItemAdd)
            l.OnItemAdd(this, index, item);
    });
    if (OnItemAdd)
        OnItemAdd(this, index, item);
}

void TVMTHolder::DoItemInsert(int index, TVMTItem *item)
{
    if (UpdateInProgress())
        return;
    FEventLinks.ForEach([this, index, item](TVMTHolderEventsLink &l) {
        if (l.OnItemInsert)
            l.OnItemInsert(this, index, item);
    });
    if (OnItemInsert)
        OnItemInsert(this, index, item);
}

void TVMTHolder::DoItemDel(int index)
{
    if (UpdateInProgress())
        return;
    FEventLinks.ForEach([this, index](TVMTHolderEventsLink &l) {
        if (l.OnItemDel)
            l.OnItemDel(this, index);
    });
    if (OnItemDel)
        OnItemDel(this, index);
}

// --- check ---------------------------------------------------------------------------------

bool CheckVMTTable(const TVMTHolder *table, int &ErrorCode, int &ErrorHely)
{
    // On success the outputs are 0 and -1.
    ErrorCode = 0;
    ErrorHely = -1;
    if (!table) {
        ErrorCode = -255;
        return false;
    }
    if (table->ValuedItemCount() == 0) {
        ErrorCode = 255;
        return false;
    }
    // Every point goes to the device, an empty one as whatever it happens to hold, so the
    // check judges every point in table order. An empty point has no level above the one
    // before it; an empty first point holds no level and volume of its own.
    auto fail = [&](int code, int index) {
        ErrorCode = code;
        ErrorHely = index + 1;
        return false;
    };
    // Safe to take point 0 here: a count of valued points above zero means at least one point
    // exists.
    const TVMTItem &first = *table->Items(0);
    // Only a single point must be non-zero. With more points, a zero first point passes, so
    // {(0,0),(1,5)} is accepted.
    if (!first.ValueOkValid() || (table->TableSize() == 1 && (first.InputValue() == 0 || first.OutputValue() == 0)))
        return fail(-1, 0);
    for (int i = 1; i < table->TableSize(); ++i) {
        const TVMTItem &a = *table->Items(i - 1);
        const TVMTItem &b = *table->Items(i);
        // The negated comparison also fails on NaN, and equal neighbours fail too. For example,
        // inputs 2 then 2 at position i=1 give ErrorCode 1 with ErrorHely 2.
        if (!b.ValueOkValid() || !(b.InputValue() > a.InputValue()))
            return fail(1, i);
        if (!(b.OutputValue() > a.OutputValue()))
            return fail(2, i);
    }
    return true;
}

} // namespace orvex
