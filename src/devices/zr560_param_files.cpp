// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/zr560_param_files.h"

#include "base/format.h"
#include "devicedata/device_names.h"
#include "devicedata/identity.h"
#include "devices/hart_qor_zr560.h"
#include "devices/zr560_rules.h"
#include "params/param_holder.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "tables/vmt_holder.h"

#include <QFileInfo>

#include <cmath>

namespace orvex {

namespace {

// The first %s gets the selected device's type name, the second the loaded one's.
const char *const kMismatchKnown =
    "Error when checking the device type!\r\nDoes not equal to the selected type (%s) and the loaded (%s)!";
// Gets the loaded type's name and its numeric type ID.
const char *const kMismatchUnknown = "Error when checking the device type!\r\nUnknown type! (%s, TypID=%d)";
const char *const kMatchingFailed = "Attention!\r\nErrors found during the verification of the loaded settings!\r\n"
                                    "Please check the settings file, and try again!";
const char *const kLoadFailed = "Loading parameter data from file failed!";

// How the text after '=' is read: a float, an int, or the raw text.
enum class KrfKind { Number, Integer, Text };

struct KrfKey {
    const char *key;
    KrfKind kind;
    // Parameter number in the copied list that receives the value.
    int param;
    // Kept when the key is missing from the file; only EpsilonR falls back to 1.
    float fallback;
};

// Keys are read in this order, but only numbers that also appear in ImportApplyOrder are copied to
// the device's list.
const KrfKey kKrfKeys[] = {
    {"TankHeight", KrfKind::Number, 5, 0},
    {"DeadZone", KrfKind::Number, 6, 0},
    {"TimeConstant", KrfKind::Integer, 18, 0},
    {"ProbeLength", KrfKind::Number, 7, 0},
    {"LengthUnit", KrfKind::Integer, 1, 0},
    {"VolumeUnit", KrfKind::Integer, 2, 0},
    {"New unit name", KrfKind::Text, 3, 0},
    {"Conversion factor", KrfKind::Number, 4, 0},
    {"Current1Item", KrfKind::Integer, 11, 0},
    {"Curent1Range", KrfKind::Integer, 12, 0},
    {"ScaleI1Min", KrfKind::Number, 16, 0},
    {"ScaleI1Max", KrfKind::Number, 17, 0},
    {"Error mode delay", KrfKind::Integer, 13, 0},
    {"Checksum", KrfKind::Text, 74, 0},
    {"DetectionDelay", KrfKind::Number, 8, 0},
    {"Address", KrfKind::Integer, 19, 0},
    {"PointsNumber", KrfKind::Integer, 21, 0},
    {"ProbeType", KrfKind::Integer, 40, 0},
    {"Offset", KrfKind::Number, 45, 0},
    {"Application Type", KrfKind::Integer, 43, 0},
    {"EpsilonR", KrfKind::Number, 49, 1},
    {"Period of Measure", KrfKind::Integer, 46, 0},
    {"Electronic Offset", KrfKind::Integer, 44, 0},
    {"Electronic Offset Ref.", KrfKind::Number, 50, 0},
    {"ElectroncsGK", KrfKind::Number, 47, 0},
    {"MechanicsGK", KrfKind::Number, 48, 0},
    {"Ref Freq. Calib.", KrfKind::Integer, 42, 0},
    {"Serial Number", KrfKind::Integer, 72, 0},
    {"FrenchCommandNumber", KrfKind::Text, 75, 0},
    {"GermanCommandNumber", KrfKind::Text, 76, 0},
    {"Nomenclature Number", KrfKind::Text, 73, 0},
};

// How a key's number came out of the file: missing (the default applies), read, or a value
// that is no number of its kind, which fails the whole import.
enum class KrfRead { Missing, Read, Bad };

// A missing key leaves value untouched, so the caller's fallback stays; the number must use '.' as
// its decimal separator, and a double that DoubleToSingle refuses counts as Bad too.
KrfRead krfNumber(const QStringList &lines, const QString &key, float &value, int &line)
{
    QString text;
    if (!KrfValue(lines, key, text, &line))
        return KrfRead::Missing;
    double d = 0;
    return DocumentTextToDouble(text, QLatin1Char('.'), d) && DoubleToSingle(d, value) ? KrfRead::Read : KrfRead::Bad;
}

// Whole-number text only: "12" reads, but "12.0" or an empty value is Bad; line gets the 1-based
// line where the key was found.
KrfRead krfInteger(const QStringList &lines, const QString &key, int &value, int &line)
{
    QString text;
    if (!KrfValue(lines, key, text, &line))
        return KrfRead::Missing;
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        return KrfRead::Bad;
    value = v;
    return KrfRead::Read;
}

QString typeName(const TDeviceIdentData &d)
{
    // An empty type name in the identity falls back to the label lookup by type and factory ID.
    return d.TypeName().isEmpty() ? GetLabelDeviceTypeNameByID(d.TypeID(), d.FactoryID()) : d.TypeName();
}

bool isTableParam(int n)
{
    // Both ends are inclusive; the numbers come in pairs, input then output.
    return n >= TZR560ParameterFiles::kFirstTableParam && n <= TZR560ParameterFiles::kLastTableParam;
}

} // namespace

// Finds the first line whose trimmed text starts with key and, after blanks, continues with '='.
// Example: for key "Electronic Offset" the line "Electronic Offset Ref. = 3" is skipped, because
// "Ref. = 3" does not start with '='. The value keeps its own blanks after '='.
bool KrfValue(const QStringList &lines, const QString &key, QString &value, int *lineNumber)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString t = lines.at(i).trimmed();
        if (!t.startsWith(key))
            continue;
        const QString rest = t.mid(key.size()).trimmed();
        if (!rest.startsWith(QLatin1Char('=')))
            continue;
        value = rest.mid(1);
        if (lineNumber)
            *lineNumber = int(i) + 1;
        return true;
    }
    return false;
}

TZR560ParameterFiles::TZR560ParameterFiles(THART_QorZR560 &device)
    : FDevice(device), FLoader(std::make_unique<TParameterSaveAndLoader>())
{
    // The title and the ".par" default extension are set before any save or load uses the loader.
    FLoader->SaveAndLoadSettings().SetTitle(QStringLiteral("parameter list"));
    FLoader->SaveAndLoadSettings().SetDefaultFileExt(QStringLiteral(".par"));
    ConnectLoader();
}

TZR560ParameterFiles::~TZR560ParameterFiles() = default;

QList<int> TZR560ParameterFiles::ImportApplyOrder()
{
    // The order the import writes values in; the items listed before the lengths are applied
    // first.
    return {80, 81, 1, 2, 3, 4, 5, 7, 6, 8, 18, 11, 12, 13, 16, 17, 19, 40, 43, 49, 46, 75, 76, 73, 45, 46, 50, 42, 47, 48};
}

TParameterItems *TZR560ParameterFiles::Params() const
{
    // Null when the device has no parameter data yet; every caller checks this.
    return FDevice.ParameterData() ? &FDevice.ParameterData()->Parameters() : nullptr;
}

void TZR560ParameterFiles::Message(TFileMessageKind kind, const QString &text)
{
    if (OnMessage)
        OnMessage(kind, text);
}

bool TZR560ParameterFiles::Ask(const QString &text)
{
    // With no handler the answer is "no", so a question such as the DevID mismatch aborts the
    // import.
    return OnMessage && OnMessage(TFileMessageKind::YesCancel, text);
}

void TZR560ParameterFiles::Progress(int total, int position)
{
    if (OnProgress)
        OnProgress(total, position);
}

void TZR560ParameterFiles::ProgressText(const QString &text)
{
    if (OnProgressText)
        OnProgressText(text);
}

void TZR560ParameterFiles::ProgressWindow(const QString &title)
{
    if (OnProgressWindow)
        OnProgressWindow(title);
}

bool TZR560ParameterFiles::IdentityMatches(const TDeviceIdentData &device, const TDeviceIdentData &loaded)
{
    // The device may carry either factory ID; the loaded file must carry the ZR560 type.
    return (device.FactoryID() == kOwnFactoryID || device.FactoryID() == kAliasFactoryID)
           && loaded.TypeID() == kZR560TypeID;
}

void TZR560ParameterFiles::ConnectLoader()
{
    TParameterSaveAndLoader &l = *FLoader;
    l.OnLoadingDeviceInfoMatching = [](TSaveAndLoader *, TDeviceIdentData *device, TDeviceIdentData *loaded,
                                       bool &match) {
        // Only turns a failed match into a match, never the other way round.
        if (!match && IdentityMatches(*device, *loaded))
            match = true;
    };
    l.OnLoadedDeviceInfoMismatch = [this](TSaveAndLoader *, TDeviceIdentData *device, TDeviceIdentData *loaded,
                                          bool &goOn) {
        // A mismatch always stops the load; the warning text depends on whether the loaded type is
        // a known label type.
        goOn = false;
        if (IsKnownLabelDeviceType(loaded->TypeID(), loaded->FactoryID()))
            Message(TFileMessageKind::Warning, Fmt(kMismatchKnown, typeName(*device), typeName(*loaded)));
        else
            Message(TFileMessageKind::Warning, Fmt(kMismatchUnknown, typeName(*loaded), int(loaded->TypeID())));
    };
    l.OnCustomParameterMatchingAfterLoad = [this](TParameterSaveAndLoader *, TParameterHolder *, TParameterHolder *,
                                                  bool &ok) { ok = CheckLoadedParameters(); };
    l.OnCustomParameterMatchingBeforeApply = [this](TParameterSaveAndLoader *, TParameterHolder *, TParameterHolder *,
                                                    bool &ok) { ok = CheckParametersBeforeApply(); };
    // The user sees each item's status and decides.
    l.OnParameterMatchingError = [](TParameterSaveAndLoader *, TParameterHolder *, TParameterHolder *,
                                    TApplyParameters &answer) { answer = mCancelParameter; };
}

// ---------------------------------------------------------------- saving

int TZR560ParameterFiles::SaveToFile(const QString &fileName)
{
    // Without a parameter list nothing is written and 0 is returned.
    TParameterItems *p = Params();
    if (!p) {
        Message(TFileMessageKind::Error, Fmt("Error while save parameters! (Saved num: %0.2d)", 0));
        return 0;
    }
    p->BeginUpdate();
    // All table items are first marked unused, so pairs left from a longer earlier table are not
    // saved.
    for (int n = kFirstTableParam; n <= kLastTableParam; ++n)
        if (TParameterItem *it = p->GetItemByPID(n))
            it->SetUsed(false);
    float points = 0;
    // Pairs are filled only when the point count is above zero; for each table row i, items
    // kFirstTableParam+2i and +2i+1 take input and output, and the copy stops at the first missing
    // pair.
    if (p->GetPValue(kPointCountParam, points) && points > 0) {
        const TVMTHolder &table = FDevice.VMT_Table();
        int k = 0;
        for (int i = 0; i < table.TableSize(); ++i) {
            TParameterItem *in = p->GetItemByPID(kFirstTableParam + 2 * k);
            TParameterItem *out = p->GetItemByPID(kFirstTableParam + 2 * k + 1);
            if (!in || !out)
                break;
            in->SetValue(table.Items(i)->InputValue());
            out->SetValue(table.Items(i)->OutputValue());
            in->SetUsed(true);
            out->SetUsed(true);
            ++k;
        }
    }
    p->CheckAllDwnlUplNotReadOnlyByGroups({pt_Normal, pt_Info, pt_Hidden});
    p->EndUpdate();

    TParameterSaveAndLoader &l = *FLoader;
    l.SetSaveLoadParameterHolder(FDevice.ParameterData());
    l.SetDeviceInfo(&FDevice.DeviceIdentData());
    // The save writes the download/upload-selected items; the mode is set back to checked items
    // right after, so later loads keep their mode.
    l.SaveAndLoadSettings().SetSavedModeSettings(SL_DownloadUploadSelected_param);
    const int written = l.SaveToFile(fileName, true);
    l.SaveAndLoadSettings().SetSavedModeSettings(SL_Checked_param);
    if (l.LastErrorCodeATSave() != 0)
        Message(TFileMessageKind::Error, Fmt("Error while save parameters! (Saved num: %0.2d)", written) + SaveCause(l));
    else
        Message(TFileMessageKind::Information, Fmt("The parameters saved successfully done! (Saved num: %0.2d)", written));

    // The marks set for the save are cleared again, so they do not leak into the next send.
    p->BeginUpdate();
    p->ClearAll_DownloadUploadCheckedState();
    for (int n = kFirstTableParam; n <= kLastTableParam; ++n)
        if (TParameterItem *it = p->GetItemByPID(n)) {
            it->SetChecked(false);
            it->SetUsed(false);
        }
    p->EndUpdate();
    return written;
}

// ---------------------------------------------------------------- matching

bool TZR560ParameterFiles::CheckLoadedParameters()
{
    TParameterItems *dev = Params();
    TParameterItems &tmp = FLoader->TemporaryParameterHolder()->Parameters();
    bool ok = true;
    int tableParams = 0;
    int points = 0;
    ProgressWindow(QStringLiteral("Checking parameters..."));
    const int count = tmp.Count();
    for (int i = 0; i < count; ++i) {
        TParameterItem &l = *tmp.Items(i);
        // Each loaded item starts unchecked and is checked only when it passes.
        l.SetChecked(false);
        const TParameterItem *d = dev ? dev->GetItemByPID(l.ParameterNumberID()) : nullptr;
        if (d) {
            // The loaded item takes the device item's definition before its type and limits are
            // compared.
            TParameterSaveAndLoader::TakeOverDefinition(l, *d);
            // The table's items are hidden from the user, not from the check: a point whose
            // value is a text (a number the file's separators did not read) is refused.
            const bool hidden = d->ParamGroup() == pt_Hidden;
            if (hidden && isTableParam(l.ParameterNumberID()))
                ++tableParams;
            // An item this user's level cannot edit is marked read-only and left unchecked without
            // failing the check; an item the device itself holds as read-only does fail it.
            if (!hidden && !d->IsEditableMe(FUserSecurityLevel)) {
                l.SetStatusIndex(pstReadOnly);
            } else if (!hidden && d->ReadOnlyParameter()) {
                l.SetStatusIndex(pstReadOnly);
                ok = false;
            } else {
                const bool sameType = l.ValueType() == d->ValueType();
                // A differing type passes only if it converts to the device's type; it then gets
                // the status pstTypeNotMatch even though it is checked.
                const bool converted = sameType || TParameterSaveAndLoader::ConvertToDeviceType(l, *d, QString());
                const bool passes = converted
                                    && (d->ValueType() == t_pvalue_string || d->ThisValueIsPossibleAssignIn(l.Value()));
                if (passes) {
                    l.SetStatusIndex(sameType ? pstOk : pstTypeNotMatch);
                    l.SetChecked(true);
                } else {
                    l.SetStatusIndex(!converted ? pstTypeNotMatch : TParameterSaveAndLoader::LimitFailStatus(*d, l.Value()));
                    ok = false;
                }
            }
            if (l.ParameterNumberID() == kPointCountParam)
                points = int(std::trunc(l.Value()));
        }
        Progress(count, i + 1);
        // Cancel marks the load both cancelled and failed, so LoadFromFile restores the marks and
        // LoadSettingsFile shows no failure warning.
        if (IsCancelled && IsCancelled()) {
            FLoadCancelled = true;
            FMatchingFailed = true;
            ProgressWindow(QString());
            return false;
        }
    }
    // The point count must match the hidden table items: 3 points need 6 items; with 5 items, 5/2
    // gives 2, which is not 3, so the check fails.
    if (ok && points != tableParams / 2)
        ok = false;
    FMatchingFailed = !ok;
    if (!ok) {
        ProgressWindow(QString());
        Message(TFileMessageKind::Warning, QString::fromLatin1(kMatchingFailed));
    }
    return ok;
}

bool TZR560ParameterFiles::CheckParametersBeforeApply()
{
    TParameterItems *dev = Params();
    TParameterItems &tmp = FLoader->TemporaryParameterHolder()->Parameters();
    bool ok = true;
    int tableParams = 0;
    int points = 0;
    // Unlike the check after load, this runs over the items still checked and reports no progress
    // or cancel.
    for (int i = 0; i < tmp.Count(); ++i) {
        TParameterItem &l = *tmp.Items(i);
        const TParameterItem *d = dev ? dev->GetItemByPID(l.ParameterNumberID()) : nullptr;
        if (l.Checked()) {
            if (d && d->ParamGroup() == pt_Hidden && isTableParam(l.ParameterNumberID()))
                ++tableParams;
            if (!d) {
                l.SetStatusIndex(pstNotFound);
                ok = false;
            } else if (d->ParamGroup() != pt_Hidden && d->ReadOnlyParameter()) {
                l.SetStatusIndex(pstReadOnly);
                ok = false;
            } else if ((l.ValueType() == t_pvalue_string4 || l.ValueType() == t_pvalue_string)
                       && d->ValueType() != t_pvalue_string4 && d->ValueType() != t_pvalue_string) {
                l.SetStatusIndex(pstTypeNotMatch);
                ok = false;
            } else if (d->ThisValueIsPossibleAssignIn(l.Value()) || d->ValueType() == t_pvalue_string) {
                l.SetStatusIndex(pstOk);
            } else {
                l.SetStatusIndex(TParameterSaveAndLoader::LimitFailStatus(*d, l.Value()));
                ok = false;
            }
        }
        // The point count is taken even from an unchecked item.
        if (l.ParameterNumberID() == kPointCountParam)
            points = int(std::trunc(l.Value()));
    }
    if (ok && points != tableParams / 2)
        ok = false;
    return ok;
}

// ---------------------------------------------------------------- loading

bool TZR560ParameterFiles::RebuildTableFromList()
{
    TParameterItems *p = Params();
    TVMTHolder &table = FDevice.VMT_Table();
    float count = 0;
    FTableRebuilt = false;
    // No list, no count, or a count of zero or less empties the table.
    if (!p || !p->GetPValue(kPointCountParam, count) || !(count > 0)) {
        table.SetTableSize(0);
        return false;
    }
    // Truncated and capped: a count of 4.7 gives 4 rows, and a count above kVMTTableMaxSize gives
    // kVMTTableMaxSize.
    const int n = int(std::min(std::trunc(double(count)), double(THART_QorZR560::kVMTTableMaxSize)));
    const QString inUnit = FDevice.GetLengthUnit();
    const QString outUnit = FDevice.GetVolumeUnit();
    table.BeginUpdate();
    table.SetTableSize(n);
    table.SetInputAndOutputDimUnit(inUnit, outUnit);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        const TParameterItem *in = p->GetItemByPID(kFirstTableParam + 2 * k);
        const TParameterItem *out = p->GetItemByPID(kFirstTableParam + 2 * k + 1);
        // k advances only when a pair is found, so after a missing pair the later rows are not
        // filled either.
        if (!in || !out)
            continue;
        table.UpdateItem(i, in->Value(), inUnit, out->Value(), outUnit, QString());
        ++k;
    }
    table.EndUpdate();
    FTableRebuilt = table.TableSize() > 0;
    return FTableRebuilt;
}

void TZR560ParameterFiles::RebuildTableIfCarried()
{
    // A set without the point count says nothing about the table: the table stays, rather
    // than being rebuilt from pairs the set did not bring.
    const TParameterItem *count = Params() ? Params()->GetItemByPID(kPointCountParam) : nullptr;
    // Only a point count item whose status is pstValidated counts as carried by the set.
    FTableCarried = count && count->StatusIndex() == pstValidated;
    FTableRebuilt = false;
    if (FTableCarried)
        RebuildTableFromList();
}

bool TZR560ParameterFiles::LoadFromFile(bool aDownloadModeOn, const QString &fileName)
{
    FDownloadModeOn = aDownloadModeOn;
    FMatchingFailed = false;
    FLoadCancelled = false;
    FTableCarried = FTableRebuilt = false;
    TParameterItems *p = Params();
    if (!p)
        return false;
    // The load confirms every value first; a load that fails or is cancelled puts the
    // marks back, so edits not yet sent stay marked and are still sent.
    QList<TParamConfirmedState> before;
    // One state per item, in list order; the restore below relies on the list keeping its size and
    // order.
    before.reserve(p->Count());
    for (int i = 0; i < p->Count(); ++i)
        before.append(p->Items(i)->ConfirmedState());
    // Every value is confirmed and the checked marks cleared before the loader applies the file.
    p->AllValuesChangedOKAndClearCheckedState();
    TParameterSaveAndLoader &l = *FLoader;
    l.SetSaveLoadParameterHolder(FDevice.ParameterData());
    l.SetDeviceInfo(&FDevice.DeviceIdentData());
    const int result = l.LoadFromFile(fileName);
    const int code = l.LastErrorCodeATLoad();
    if (code == slc_UnknownFileType)
        Message(TFileMessageKind::Error, QStringLiteral("The file format is unknown!\r\nCould not load data!"));
    else if (code == slc_HeaderInvalid)
        Message(TFileMessageKind::Error, Fmt("File load error (%d)!", code));
    ProgressWindow(QString());
    // Any of a non-positive result, an error code, or a failed match undoes the confirmation, but
    // only if the list still has as many items as before.
    if (result <= 0 || code != 0 || FMatchingFailed) {
        if (p->Count() == before.size()) {
            p->BeginUpdate();
            for (int i = 0; i < p->Count(); ++i)
                p->Items(i)->RestoreConfirmedState(before.at(i));
            p->EndUpdate();
        }
        return false;
    }
    // The table is rebuilt only after a good load, and only if the file carried the point count.
    RebuildTableIfCarried();
    return true;
}

int TZR560ParameterFiles::ReadAndMatch(const QString &fileName, bool *matchingOk)
{
    TParameterSaveAndLoader &l = *FLoader;
    l.SetSaveLoadParameterHolder(FDevice.ParameterData());
    l.SetDeviceInfo(&FDevice.DeviceIdentData());
    FMatchingFailed = false;
    // Reads into the temporary holder only; nothing reaches the device list until ApplyMatched.
    const int n = l.ReadFileToTemporary(fileName);
    bool ok = false;
    if (n > 0)
        ok = CheckLoadedParameters();
    // Runs even when nothing was read, so FHeld and FTableHeld always describe the last file read.
    NoteWhatDeviceHolds();
    ProgressWindow(QString());
    if (matchingOk)
        *matchingOk = ok;
    return n;
}

bool TZR560ParameterFiles::DeviceTableValue(int number, float &value) const
{
    if (!isTableParam(number))
        return false;
    // Even offsets are inputs, odd ones outputs: kFirstTableParam+5 is the output of row 2.
    const int k = (number - kFirstTableParam) / 2;
    const TVMTHolder &table = FDevice.VMT_Table();
    // A row past the table's end, or one not valid, counts as not held.
    if (k >= table.TableSize() || !table.Items(k)->ValueOkValid())
        return false;
    value = (number - kFirstTableParam) % 2 == 0 ? table.Items(k)->InputValue() : table.Items(k)->OutputValue();
    return true;
}

bool TZR560ParameterFiles::DeviceHolds(const TParameterItem &l) const
{
    const int n = l.ParameterNumberID();
    if (isTableParam(n)) {
        float v = 0;
        return DeviceTableValue(n, v) && FloatBits(v) == FloatBits(l.Value());
    }
    const TParameterItem *d = Params() ? Params()->GetItemByPID(n) : nullptr;
    if (!d)
        return false;
    switch (d->ValueType()) {
    case t_pvalue_string:
        // The device pads a text with blanks; the padding is no difference.
        return l.ValueInStr().trimmed() == d->LastOkValueInStr().trimmed();
    case t_pvalue_string4:
        // A four-character text is equal when either its number or its text matches.
        return FloatBits(l.Value()) == FloatBits(d->LastOkValue()) || l.ValueInStr() == d->LastOkValueInStr();
    // Integers compare truncated: 7.9 held by the device and 7.2 in the file are equal.
    case t_pvalue_integer: return std::trunc(l.Value()) == std::trunc(d->LastOkValue());
    case t_pvalue_single: break;
    }
    return l.Value() == d->LastOkValue();
}

void TZR560ParameterFiles::NoteWhatDeviceHolds()
{
    FHeld.clear();
    FNumeric.clear();
    FUnitsChange = false;
    const TParameterItems &tmp = FLoader->TemporaryParameterHolder()->Parameters();
    // Starts true and stays true only while every table item and the point count are held.
    bool tableHeld = true;
    int tableItems = 0;
    for (int i = 0; i < tmp.Count(); ++i) {
        const TParameterItem &l = *tmp.Items(i);
        const int n = l.ParameterNumberID();
        const bool held = DeviceHolds(l);
        if (held)
            FHeld << n;
        if (l.ValueType() == t_pvalue_single || l.ValueType() == t_pvalue_integer)
            FNumeric << n;
        if (isTableParam(n) || n == kPointCountParam) {
            tableHeld = tableHeld && held;
            tableItems += isTableParam(n) ? 1 : 0;
        }
        const bool unitItem = n == zp_EngineeringSystem || n == zp_LengthUnit || n == zp_VolumeUnit
                              || n == zp_OptionalUnitFactor || n == zp_ServiceLengthUnit || n == zp_ServiceVolumeUnit;
        // Only a checked unit item that differs from the device counts as a unit change.
        if (unitItem && l.Checked() && !held)
            FUnitsChange = true;
    }
    // Points the device has beyond the file's make the tables differ too.
    FTableHeld = tableHeld && !FUnitsChange && tableItems / 2 == FDevice.VMT_Table().TableSize();
}

bool TZR560ParameterFiles::WriteNeeded(int number) const
{
    // Table items and the point count are written all together or not at all.
    if (isTableParam(number) || number == kPointCountParam)
        return !FTableHeld;
    if (!FHeld.contains(number))
        return true;
    // A number held in the old unit means another length in the new one.
    return FUnitsChange && FNumeric.contains(number);
}

int TZR560ParameterFiles::ApplyMatched()
{
    TParameterItems *p = Params();
    if (!p)
        return 0;
    // The matched items are applied by the loader; the table is rebuilt only if at least one was
    // applied.
    const int n = FLoader->ApplyParameter();
    if (n > 0)
        RebuildTableIfCarried();
    return n;
}

bool TZR560ParameterFiles::LoadSettingsFile(const QString &fileName)
{
    FLoadCancelled = false;
    // The extension decides, in any letter case: ".krf" goes to the import; anything else is a
    // parameter file loaded without download mode.
    const bool ok = TSaveAndLoader::FileExtension(fileName).compare(QLatin1String(".krf"), Qt::CaseInsensitive) == 0
                        ? ImportConfigurationFile(fileName)
                        : LoadFromFile(false, fileName);
    if (!ok) {
        // A cancelled load fails silently.
        if (!FLoadCancelled)
            Message(TFileMessageKind::Warning, QString::fromLatin1(kLoadFailed));
        return false;
    }
    if (TParameterItems *p = Params())
        p->ClearAll_DownloadUploadCheckedState();
    return true;
}

// ---------------------------------------------------------------- configuration import

bool TZR560ParameterFiles::ImportConfigurationFile(const QString &fileName)
{
    FLastImportError.clear();
    FLoadCancelled = false;
    // An empty name or a missing list fails without any progress window.
    if (fileName.isEmpty() || !Params())
        return false;
    ProgressWindow(QStringLiteral("Fájl betöltése..."));
    bool ok = false;
    if (!QFileInfo(fileName).isFile()) {
        ProgressText(QStringLiteral("Fájl betöltése sikertelen..."));
    } else {
        ProgressText(QStringLiteral("Fájl megnyitása, olvasása..."));
        QStringList lines;
        if (TSaveAndLoader::ReadTextLines(fileName, lines) == slc_Ok) {
            ProgressText(QStringLiteral("Fájl olvasása folyamatban..."));
            // A cancel before parsing fails the import without a warning.
            if (IsCancelled && IsCancelled())
                FLoadCancelled = true;
            else
                ok = ImportLines(lines);
        }
    }
    ProgressWindow(QString());
    return ok;
}

bool TZR560ParameterFiles::BadKrfNumber(const QString &key, int line, const QStringList &lines)
{
    QString value;
    // The value is looked up again only for the error text; the return is always false, so callers
    // return it directly.
    KrfValue(lines, key, value);
    FLastImportError = QStringLiteral("Line %1: the value of \"%2\" is not a number: \"%3\"")
                           .arg(line)
                           .arg(key, value.trimmed());
    Message(TFileMessageKind::Error, FLastImportError);
    return false;
}

bool TZR560ParameterFiles::ImportLines(const QStringList &lines)
{
    // The file needs at least five lines; the first must start with the signature and the fifth
    // must carry the serial number marker.
    if (lines.size() < 5 || !lines.at(0).trimmed().startsWith(QLatin1String(kKrfSignature)))
        return false;
    const QString serialLine = lines.at(4);
    const qsizetype at = serialLine.indexOf(QLatin1String(kKrfSerialNumber));
    if (at < 0)
        return false;
    bool idOk = false;
    // The text after the marker must be a whole number; anything else fails without a question.
    const qint64 fileId = serialLine.mid(at + qsizetype(qstrlen(kKrfSerialNumber))).trimmed().toLongLong(&idOk);
    if (!idOk)
        return false;
    const qint64 devId = FDevice.DeviceIdentData().DevID();
    // A negative ID, or one that differs from the device's DevID, asks the user; only a yes goes
    // on.
    if (fileId < 0 || fileId != devId) {
        const QString q = Fmt("The device you specified (DevID=%d) and the DevID (%d) in the loaded file do not match!\r\n"
                              "Are you sure you want to load the data into your current device?",
                              devId, fileId);
        if (!Ask(q))
            return false;
    }

    ProgressText(QStringLiteral("Paraméterek betöltése..."));
    TParameterItems &dev = *Params();
    TParameterHolder temp;
    TParameterItems &tmp = temp.Parameters();
    // The values are read into a copy of the device's list, so the device is untouched while
    // reading.
    tmp.Assign(dev);
    int pointsNumber = 0;
    int line = 0;
    for (const KrfKey &k : kKrfKeys) {
        const QString key = QString::fromLatin1(k.key);
        TParameterItem *it = tmp.GetItemByPID(k.param);
        switch (k.kind) {
        case KrfKind::Number: {
            float v = k.fallback;
            // A missing key keeps the fallback; a malformed one stops the import with the key's
            // line number.
            if (krfNumber(lines, key, v, line) == KrfRead::Bad)
                return BadKrfNumber(key, line, lines);
            if (it)
                it->SetValue(v);
            break;
        }
        case KrfKind::Integer: {
            int v = int(k.fallback);
            if (krfInteger(lines, key, v, line) == KrfRead::Bad)
                return BadKrfNumber(key, line, lines);
            if (it)
                it->SetValue(float(v));
            // The point count read here decides how many LevelN/VolumeN pairs are read below.
            if (k.param == kPointCountParam)
                pointsNumber = v;
            break;
        }
        case KrfKind::Text: {
            QString v;
            // A missing text key gives an empty text.
            if (!KrfValue(lines, key, v))
                v.clear();
            if (it)
                it->SetValueInStr(v);
            break;
        }
        }
    }
    ProgressText(QStringLiteral("Paraméterek betöltése kész."));

    // Everything is checked before the device's list or table changes: the import takes
    // effect whole or not at all.
    const QList<int> order = ImportApplyOrder();
    for (int n : order)
        if (!tmp.GetItemByPID(n) || !dev.GetItemByPID(n))
            return false;
    TVMTHolder &table = FDevice.VMT_Table();
    TVMTHolder newTable;
    if (pointsNumber > 0) {
        Progress(pointsNumber, 0);
        ProgressText(QStringLiteral("VMT betöltése..."));
        // Points are numbered from 1: Level1/Volume1 up to LevelN/VolumeN; a missing point reads
        // as 0.
        for (int n = 1; n <= pointsNumber; ++n) {
            float in = 0, out = 0;
            const QString level = QStringLiteral("Level") + QString::number(n);
            const QString volume = QStringLiteral("Volume") + QString::number(n);
            if (krfNumber(lines, level, in, line) == KrfRead::Bad)
                return BadKrfNumber(level, line, lines);
            if (krfNumber(lines, volume, out, line) == KrfRead::Bad)
                return BadKrfNumber(volume, line, lines);
            newTable.AddNewItem(in, out);
            Progress(pointsNumber, n);
        }
        ProgressText(QStringLiteral("VMT betöltése kész."));
        // A negative maximum sets no limit; a table over the maximum fails before anything
        // changes.
        if (table.TableMaxSize() >= 0 && newTable.TableSize() > table.TableMaxSize())
            return false;
    }

    QList<TParamValueState> before;
    // One saved state per number in the apply order, in that order, for the rollback below.
    for (int n : order)
        before.append(dev.GetItemByPID(n)->ValueState());
    TVMTHolder oldTable;
    oldTable.Assign(table);

    dev.BeginUpdate();
    for (int n : order) {
        const TParameterItem &t = *tmp.GetItemByPID(n);
        TParameterItem &d = *dev.GetItemByPID(n);
        switch (d.ValueType()) {
        case t_pvalue_single:
            d.SetValue(t.Value());
            break;
        case t_pvalue_integer:
            // Integer items take the truncated value: 3.9 is written as 3.
            d.SetValue(std::trunc(t.Value()));
            break;
        case t_pvalue_string4:
        case t_pvalue_string:
            d.SetValueInStr(t.ValueInStr());
            break;
        }
    }
    dev.EndUpdate();
    // With no points in the file the device's table is left as it was.
    if (pointsNumber <= 0)
        return true;

    table.BeginUpdate();
    table.DelAllItems();
    for (int i = 0; i < newTable.TableSize(); ++i)
        table.AddNewItem(newTable.Items(i)->InputValue(), newTable.Items(i)->OutputValue());
    table.EndUpdate();
    // The import succeeds only when the table took every new point.
    if (table.TableSize() == newTable.TableSize())
        return true;

    // The table did not take every point: the list goes back as it was, and the table.
    dev.BeginUpdate();
    // Restored in reverse order, so a number listed twice ends with its oldest state.
    for (qsizetype i = order.size(); i-- > 0;)
        dev.GetItemByPID(order.at(i))->RestoreValueState(before.at(i));
    dev.EndUpdate();
    // The table goes back to the copy taken before any change.
    table.Assign(oldTable);
    return false;
}

} // namespace orvex
