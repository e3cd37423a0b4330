// SPDX-License-Identifier: GPL-3.0-or-later
#include "trend/archive_settings.h"

namespace orvex {

// The header text starts equal to the field name, the unit empty and the column active (the member
// defaults) until a setter changes them.
TMappingDataFieldsItem::TMappingDataFieldsItem(TDataFieldsMapping *owner, const QString &name, int index)
    : FOwner(owner), FFieldName(name), FFieldValue(name), FIndex(index)
{
}

void TMappingDataFieldsItem::SetFieldValue(const QString &v)
{
    // Equal values return early, so observers hear only of real changes; setting the same text
    // twice sends one notice.
    if (v == FFieldValue)
        return;
    FFieldValue = v;
    Changed();
}

void TMappingDataFieldsItem::SetFieldMUnit(const QString &v)
{
    if (v == FFieldMUnit)
        return;
    FFieldMUnit = v;
    Changed();
}

void TMappingDataFieldsItem::SetFieldActive(bool v)
{
    if (v == FFieldActive)
        return;
    FFieldActive = v;
    Changed();
}

void TMappingDataFieldsItem::Changed()
{
    // An item without an owner changes without telling anyone.
    if (FOwner)
        FOwner->ItemChanged(this);
}

TMappingDataFieldsItem *TDataFieldsMapping::Add(const QString &fieldName, bool active, const QString &unit)
{
    // Index is Count() + 1 at the moment of adding: the first column gets 1, the third 3, and
    // after Clear the numbering starts at 1 again.
    auto item = std::make_unique<TMappingDataFieldsItem>(this, fieldName, Count() + 1);
    // Set directly: building the item tells nobody; the list change below does.
    item->FFieldActive = active;
    item->FFieldMUnit = unit;
    TMappingDataFieldsItem *raw = item.get();
    FItems.push_back(std::move(item));
    ListChanged();
    return raw;
}

void TDataFieldsMapping::Clear()
{
    // Clearing an empty list sends no list notice.
    if (FItems.empty())
        return;
    FItems.clear();
    ListChanged();
}

TMappingDataFieldsItem *TDataFieldsMapping::Item(int i) const
{
    // Out-of-range indices, including the -1 of IndexOfFieldName, give nullptr, which is how
    // FindByFieldName reports an absent name.
    return i >= 0 && i < Count() ? FItems[size_t(i)].get() : nullptr;
}

TMappingDataFieldsItem *TDataFieldsMapping::FindByFieldName(const QString &name) const
{
    return Item(IndexOfFieldName(name));
}

int TDataFieldsMapping::IndexOfFieldName(const QString &name) const
{
    // A linear scan; with duplicate names the first one wins.
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)]->FieldName() == name)
            return i;
    return -1;
}

int TDataFieldsMapping::ActiveCount() const
{
    int n = 0;
    for (const auto &item : FItems)
        n += item->FieldActive() ? 1 : 0;
    return n;
}

void TDataFieldsMapping::AssignValues(const TDataFieldsMapping &other)
{
    // Columns are matched by field name, not position; names missing here are skipped and nothing
    // is added or removed. Each differing value fires its own item notice, so one column can
    // notify up to three times.
    for (int i = 0; i < other.Count(); ++i) {
        const TMappingDataFieldsItem *src = other.Item(i);
        if (TMappingDataFieldsItem *dst = FindByFieldName(src->FieldName())) {
            dst->SetFieldValue(src->FieldValue());
            dst->SetFieldMUnit(src->FieldMUnit());
            dst->SetFieldActive(src->FieldActive());
        }
    }
}

void TDataFieldsMapping::ItemChanged(TMappingDataFieldsItem *item)
{
    // Each registered link may set either handler; an empty one is skipped.
    FLinks.ForEach([&](TDataFieldsMappingEventsLink &l) {
        if (l.OnItemChanged)
            l.OnItemChanged(this, item);
    });
}

void TDataFieldsMapping::ListChanged()
{
    FLinks.ForEach([&](TDataFieldsMappingEventsLink &l) {
        if (l.OnListChanged)
            l.OnListChanged(this);
    });
}

TCSV_FileSettings::TCSV_FileSettings() { SetLocalSettingsMode(LSMode_Manual); }

QString TArchiveSettings::FilePath() const
{
    // Only CSV mode has a path; the other modes give an empty string, which the archive treats as
    // no path (ar_NoPath).
    return FSaveFileMode == sfMode_CSV ? FCSVFileSettings.FilePath() : QString();
}

} // namespace orvex
