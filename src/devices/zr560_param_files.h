// SPDX-License-Identifier: GPL-3.0-or-later
// TZR560ParameterFiles: the ZR560's settings files. A parameter file carries the device's
// level-to-volume table as hidden parameters (P200 to P239, a pair per point, with P21 the
// point count); loading accepts files of either of the maker's manufacturer codes, checks
// the set with the ZR560's own matching and rebuilds the table. The configuration files
// (".krf") of the maker's older program are imported too, all or nothing. Windows show
// the messages and progress this raises; the engine never asks a user itself.
#pragma once

#include "params/param_save_loader.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace orvex {

class THART_QorZR560;
class TParameterHolder;
class TParameterItems;
class TVMTHolder;

enum class TFileMessageKind { Information, Warning, Error, YesCancel };

// A user level that may edit every parameter that is not read-only: the service windows'.
constexpr quint8 kServiceUserLevel = 0x7F;

class TZR560ParameterFiles {
public:
    static constexpr int kFirstTableParam = 200;
    static constexpr int kLastTableParam = 239;
    static constexpr int kPointCountParam = 21;
    // The first line of an older configuration file begins with this.
    static constexpr const char *kKrfSignature = "; Sondrel configuration file - ";
    static constexpr const char *kKrfSerialNumber = "; Serial Number : ";

    explicit TZR560ParameterFiles(THART_QorZR560 &device);
    ~TZR560ParameterFiles();
    TZR560ParameterFiles(const TZR560ParameterFiles &) = delete;
    TZR560ParameterFiles &operator=(const TZR560ParameterFiles &) = delete;

    // A message for the user; the answer counts for YesCancel only (true: Yes). Without a
    // handler every question is answered Cancel.
    std::function<bool(TFileMessageKind kind, const QString &text)> OnMessage;
    // Progress windows: a title opens one, an empty title closes it; texts and steps move it.
    std::function<void(const QString &title)> OnProgressWindow;
    std::function<void(const QString &text)> OnProgressText;
    std::function<void(int total, int position)> OnProgress;
    // Asked between the steps of a load before anything is applied: true stops the load,
    // the device's list as it was.
    std::function<bool()> IsCancelled;
    // The last load was stopped so.
    bool LoadCancelled() const { return FLoadCancelled; }

    // The user level the matching judges editability with.
    quint8 UserSecurityLevel() const { return FUserSecurityLevel; }
    void SetUserSecurityLevel(quint8 level) { FUserSecurityLevel = level; }
    // The loader (its settings, codes and events) the files go through.
    TParameterSaveAndLoader &Loader() { return *FLoader; }

    // Writes the device's settings and table to a parameter file, replacing an existing
    // one: the number of items written, 0 on failure (the loader's save code tells why).
    int SaveToFile(const QString &fileName);
    // Loads a parameter file into the device's list (quick mode): true when a set was
    // loaded without error; the table is then rebuilt from the list.
    bool LoadFromFile(bool aDownloadModeOn, const QString &fileName);
    // The ZR560's matching of the loaded items and its apply check, on the loader's lists.
    bool CheckLoadedParameters();
    bool CheckParametersBeforeApply();
    // Reads a file and runs the matching without applying: the loaded items wait in the
    // loader's temporary list with their statuses. The number of items read.
    int ReadAndMatch(const QString &fileName, bool *matchingOk = nullptr);
    // Applies what ReadAndMatch left (apply check first) and rebuilds the table: the number
    // of items applied, 0 when the check failed.
    int ApplyMatched();
    // The table from P21 and P200 to P239: true when it holds points afterwards.
    bool RebuildTableFromList();
    // Whether the last applied set carried the point count (P21), and whether the table
    // rebuilt from it holds points. A later write then sends the table when it was rebuilt
    // and clears the device's table when the set carried a count of 0; a set without the
    // count leaves the table alone.
    bool TableCarried() const { return FTableCarried; }
    bool TableRebuilt() const { return FTableRebuilt; }

    // What the device holds already, judged by ReadAndMatch on the values last read from it
    // (the last confirmed values and the table): an item the device holds needs no write,
    // which spares its EEPROM. A set that changes a unit writes its numbers all the same,
    // as they are in the new unit; the table is held when every point and the count are.
    bool DeviceHolds(const TParameterItem &loaded) const;
    bool WriteNeeded(int number) const;
    bool UnitsChange() const { return FUnitsChange; }
    bool TableHeld() const { return FTableHeld; }
    // A table item's value in the device's table (P200 the first point's level, P201 its
    // volume, ...); false when the table has no such point.
    bool DeviceTableValue(int number, float &value) const;
    bool DownloadModeOn() const { return FDownloadModeOn; }

    // The service window's "Load from file...": ".krf" (any case) imports a configuration
    // file, anything else loads a parameter file with downloading off. Success clears the
    // download selections of the device's list.
    bool LoadSettingsFile(const QString &fileName);
    // Imports a configuration file of the older program into the device's list and table:
    // all of it or, on any failure, nothing. A key whose value is no number of its kind
    // fails the import (a missing key takes its default).
    bool ImportConfigurationFile(const QString &fileName);
    // Why the last import failed on a value: the line and the key, also raised as an
    // error message; empty when it did not fail so.
    QString LastImportError() const { return FLastImportError; }

    // The maker's two manufacturer codes are one maker: a file of a ZR560 (type 236) fits a
    // device of either code.
    static bool IdentityMatches(const TDeviceIdentData &device, const TDeviceIdentData &loaded);
    // The apply order of an import (30 entries; P46 twice).
    static QList<int> ImportApplyOrder();

private:
    void Message(TFileMessageKind kind, const QString &text);
    bool Ask(const QString &text);
    void Progress(int total, int position);
    void ProgressText(const QString &text);
    void ProgressWindow(const QString &title);
    TParameterItems *Params() const;
    void ConnectLoader();
    // The import's steps after the file was read.
    bool ImportLines(const QStringList &lines);
    bool BadKrfNumber(const QString &key, int line, const QStringList &lines);
    void RebuildTableIfCarried();
    void NoteWhatDeviceHolds();

    THART_QorZR560 &FDevice;
    std::unique_ptr<TParameterSaveAndLoader> FLoader;
    quint8 FUserSecurityLevel = kServiceUserLevel;
    bool FTableRebuilt = false;
    bool FTableCarried = false;
    bool FDownloadModeOn = false;
    bool FMatchingFailed = false;
    bool FLoadCancelled = false;
    QList<int> FHeld;
    QList<int> FNumeric;
    bool FUnitsChange = false;
    bool FTableHeld = false;
    QString FLastImportError;
};

// The older program's key/value lines: the value of the first line, in file order, that
// begins with the key followed by "=" (blanks allowed around the key), and that line's
// number (from 1). False when no line holds the key.
bool KrfValue(const QStringList &lines, const QString &key, QString &value, int *lineNumber = nullptr);

} // namespace orvex
