// SPDX-License-Identifier: GPL-3.0-or-later
// What a trend archive is written with: its columns (TDataFieldsMapping, one per series,
// with the header text, unit and whether it is written), the CSV file's path and local
// settings (TCSV_FileSettings), and the header switches (TArchiveSettings).
#pragma once

#include "base/event_links.h"
#include "base/local_settings.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace orvex {

class TDataFieldsMapping;

// One archive column.
class TMappingDataFieldsItem {
public:
    TMappingDataFieldsItem(TDataFieldsMapping *owner, const QString &name, int index);

    QString FieldName() const { return FFieldName; }   // the series title; lookups use it
    QString FieldValue() const { return FFieldValue; } // the column header text
    QString FieldMUnit() const { return FFieldMUnit; }
    bool FieldActive() const { return FFieldActive; }
    int Index() const { return FIndex; } // 1-based position when added

    // Setters notify the owner's observers when the value really changes.
    void SetFieldValue(const QString &v);
    void SetFieldMUnit(const QString &v);
    void SetFieldActive(bool v);

private:
    friend class TDataFieldsMapping;
    void Changed();

    TDataFieldsMapping *FOwner;
    QString FFieldName;
    QString FFieldValue;
    QString FFieldMUnit;
    bool FFieldActive = true;
    int FIndex;
};

// A listener's subscription to the column list (the column check lists).
struct TDataFieldsMappingEventsLink {
    std::function<void(TDataFieldsMapping *sender, TMappingDataFieldsItem *item)> OnItemChanged;
    std::function<void(TDataFieldsMapping *sender)> OnListChanged;
};

class TDataFieldsMapping {
public:
    TDataFieldsMapping() = default;
    TDataFieldsMapping(const TDataFieldsMapping &) = delete;
    TDataFieldsMapping &operator=(const TDataFieldsMapping &) = delete;

    // Adds a column named after a series (header text = the name).
    TMappingDataFieldsItem *Add(const QString &fieldName, bool active, const QString &unit = {});
    void Clear();
    int Count() const { return int(FItems.size()); }
    TMappingDataFieldsItem *Item(int i) const;
    // Exact match of the field name; none when absent.
    TMappingDataFieldsItem *FindByFieldName(const QString &name) const;
    int IndexOfFieldName(const QString &name) const;
    int ActiveCount() const;
    // Copies the header texts, units and active flags of the columns with the same names.
    void AssignValues(const TDataFieldsMapping &other);

    void RegisterLink(TDataFieldsMappingEventsLink *link) { FLinks.RegisterLink(link); }
    void UnRegisterLink(TDataFieldsMappingEventsLink *link) { FLinks.UnRegisterLink(link); }

private:
    friend class TMappingDataFieldsItem;
    void ItemChanged(TMappingDataFieldsItem *item);
    void ListChanged();

    std::vector<std::unique_ptr<TMappingDataFieldsItem>> FItems;
    TEventLinkList<TDataFieldsMappingEventsLink> FLinks;
};

// The CSV file: its path and its own local settings (manual mode, starting from the
// system's values).
class TCSV_FileSettings : public TMyLocalSettingsInfo {
public:
    TCSV_FileSettings();
    QString FilePath() const { return FFilePath; }
    void SetFilePath(const QString &path) { FFilePath = path; }

private:
    QString FFilePath;
};

enum TArchiveSettingsSaveFileModes { sfMode_none_def, sfMode_CSV, sfMode_EDF };

class TArchiveSettings {
public:
    TArchiveSettings() = default;
    TArchiveSettings(const TArchiveSettings &) = delete;
    TArchiveSettings &operator=(const TArchiveSettings &) = delete;

    TArchiveSettingsSaveFileModes SaveFileMode() const { return FSaveFileMode; }
    void SetSaveFileMode(TArchiveSettingsSaveFileModes m) { FSaveFileMode = m; }
    TDataFieldsMapping &DataFieldsMap() { return FDataFieldsMap; }
    const TDataFieldsMapping &DataFieldsMap() const { return FDataFieldsMap; }
    TCSV_FileSettings &CSVFileSettings() { return FCSVFileSettings; }
    const TCSV_FileSettings &CSVFileSettings() const { return FCSVFileSettings; }
    bool IncludeDataFieldHeaderOn() const { return FIncludeDataFieldHeaderOn; }
    void SetIncludeDataFieldHeaderOn(bool on) { FIncludeDataFieldHeaderOn = on; }
    bool AttachUnitToDataFieldOn() const { return FAttachUnitToDataFieldOn; }
    void SetAttachUnitToDataFieldOn(bool on) { FAttachUnitToDataFieldOn = on; }
    // Time stamps in ISO 8601 (2026-12-05T14:03:07+01:00) instead of the date and time
    // formats: one form every program reads alike, whatever the locale.
    bool IsoTimeStamps() const { return FIsoTimeStamps; }
    void SetIsoTimeStamps(bool on) { FIsoTimeStamps = on; }
    // Units go into the header only while the header itself is written.
    bool UnitsInHeader() const { return FIncludeDataFieldHeaderOn && FAttachUnitToDataFieldOn; }

    // The CSV settings' path in CSV mode; empty otherwise (the second mode has no writer).
    QString FilePath() const;

private:
    TArchiveSettingsSaveFileModes FSaveFileMode = sfMode_CSV;
    TDataFieldsMapping FDataFieldsMap;
    TCSV_FileSettings FCSVFileSettings;
    bool FIncludeDataFieldHeaderOn = true;
    bool FAttachUnitToDataFieldOn = true;
    bool FIsoTimeStamps = false;
};

} // namespace orvex
