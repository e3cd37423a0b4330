// SPDX-License-Identifier: GPL-3.0-or-later
// TParameterSaveAndLoader: saves a device's parameter set to a file (".par" with the
// device's identity, plain ".xml", ".csv", ".txt") and loads one back. Loading never
// writes straight into the device's list: the file goes into a temporary list, every item
// is matched against the device's own definition of its number, and only items that pass
// are applied. TParamSaveLoadSettingsClass: its settings (which items are saved, how).
#pragma once

#include "params/param_types.h"
#include "params/save_and_loader.h"

#include <QStringList>
#include <memory>

namespace orvex {

class TParameterHolder;
class TParameterItem;
class TParameterItems;

enum TParamSLSSet {
    SL_All_param,
    SL_All_NotReadOnly_param,
    SL_Checked_param,
    SL_Changed_param,
    SL_DownloadUploadSelected_param,
    SL_SortedParamByGroupType_param,
};

enum TFieldType { ftParameterNames, ftParameterDescriptor, ftParameterUnit, ftParameterUnitCode };
using TFieldTypes = TEnumSet<TFieldType>;

enum TApplyParameters { mApplyParameter, mCancelParameter, mEmptyParameter };

class TParamSaveLoadSettingsClass : public TDeviceFajlSaveLoadSettings {
public:
    // Title "ORVEX - parameter list", DefaultFileExt ".par".
    TParamSaveLoadSettingsClass();

    // Also copies the save mode and the group set (not the extra fields).
    void Assign(const TDeviceFajlSaveLoadSettings &source) override;

    TParamSLSSet SavedModeSettings() const { return FSavedModeSettings; }
    void SetSavedModeSettings(TParamSLSSet mode) { FSavedModeSettings = mode; }
    TParamSortedGroupTypeSet SortedParamByGroupSettings() const { return FSortedParamByGroupSettings; }
    void SetSortedParamByGroupSettings(TParamSortedGroupTypeSet groups) { FSortedParamByGroupSettings = groups; }
    TFieldTypes SaveExtraFields() const { return FSaveExtraFields; }
    void SetSaveExtraFields(TFieldTypes fields) { FSaveExtraFields = fields; }

    // Whether the save mode selects the item (only used items are ever saved).
    bool Selects(const TParameterItem &item) const;

private:
    TParamSLSSet FSavedModeSettings = SL_Checked_param;
    TParamSortedGroupTypeSet FSortedParamByGroupSettings = {pt_Normal};
    TFieldTypes FSaveExtraFields;
};

class TParameterSaveAndLoader : public TSaveAndLoader {
public:
    using TCountEvent = std::function<void(TParameterSaveAndLoader *Sender, int ElemekMaxSzama)>;
    using TCountProgressEvent =
        std::function<void(TParameterSaveAndLoader *Sender, int ElemekMaxSzama, int AktPosIndex)>;
    using TEndEvent = std::function<void(TParameterSaveAndLoader *Sender, bool SuccessedOK)>;
    using TMatchingErrorEvent =
        std::function<void(TParameterSaveAndLoader *Sender, TParameterHolder *SaveLoadParameterHolder,
                           TParameterHolder *FoundParametersHolder, TApplyParameters &ApplyParameters)>;
    using TCustomMatchingEvent =
        std::function<void(TParameterSaveAndLoader *Sender, TParameterHolder *AktDeviceParameterHolder,
                           TParameterHolder *LoadedParametersHolder, bool &ParametersOK)>;

    TParameterSaveAndLoader();
    ~TParameterSaveAndLoader() override;

    TCountEvent OnStartCheckParametersMatching;
    TCountProgressEvent OnProgressParametersMatching;
    TEndEvent OnEndCheckParametersMatching;
    TMatchingErrorEvent OnParameterMatchingError;
    TCustomMatchingEvent OnCustomParameterMatchingAfterLoad;
    TCustomMatchingEvent OnCustomParameterMatchingBeforeApply;
    TCountEvent OnStartParamCheckingATApply;
    TCountProgressEvent OnProgressParamCheckingATApply;
    TEndEvent OnEndParamCheckingATApply;

    // The device's list: saved from, and receives applied values. Not owned: whoever
    // frees it sets none here first.
    TParameterHolder *SaveLoadParameterHolder() const { return FSaveLoadParameterHolder; }
    void SetSaveLoadParameterHolder(TParameterHolder *holder) { FSaveLoadParameterHolder = holder; }
    // The list loaded items go to; none restores the own one.
    TParameterHolder *TemporaryParameterHolder() const { return FTemporaryParameterHolder; }
    void SetTemporaryParameterHolder(TParameterHolder *holder);
    bool ReportOnParameterMatching() const { return FReportOnParameterMatching; }
    void SetReportOnParameterMatching(bool on) { FReportOnParameterMatching = on; }
    TParamSaveLoadSettingsClass &SaveAndLoadSettings() { return FSettings; }
    const TParamSaveLoadSettingsClass &SaveAndLoadSettings() const { return FSettings; }
    // Copies the given settings into the own object.
    void SetSaveAndLoadSettings(const TParamSaveLoadSettingsClass &settings) { FSettings.Assign(settings); }

    // Number of items applied to the device's list (0 also when the items wait in the
    // temporary list after a failed matching); see LastErrorCodeATLoad.
    int LoadFromFile(const QString &File_Name) override;
    // Reads the file into the temporary list with every code and event of a load, but
    // matches and applies nothing: the number of items in the temporary list.
    int ReadFileToTemporary(const QString &File_Name);
    // The apply check, then applying: number applied; 0 with code -3000 when the check
    // fails (no list changed).
    int ApplyParameter();
    void EmptyParameter();
    int GetFirstWrongCheckedItemIndex() const;
    TParameterItem *GetFirstWrongCheckedItem() const;

    // What the last read found out about the file.
    TLoadedFajlTypes LastReadFileType() const { return FLastReadType; }
    // Every non-zero code the last load reported, in order (the file's own faults such
    // as -1000 stay listed after the final code was set).
    const QList<int> &LastLoadCodes() const { return FLastLoadCodes; }
    // Whether the last XML file read gave a checksum, and the count the file announced (-1:
    // none).
    bool LastFileHadChecksum() const { return FLastFileHadChecksum; }
    int LastAnnouncedCount() const { return FLastAnnounced; }

    // The file type of a file: from its name, else from its first bytes; lft_Unknown
    // when neither tells.
    TLoadedFajlTypes DetectFileType(const QString &fileName) const;

    // The built-in matching of the temporary list against the device's list (statuses and
    // ticks of the loaded items); true when every item passed.
    bool CheckParametersMatching();
    // The built-in apply check; true when every ticked item may be applied.
    bool CheckParametersAtApply();
    // Applies the ticked loaded items without a check: the number applied.
    int ApplyCheckedParameters();

    // The status of a loaded value against the device's definition when the value fails
    // its limits: pstTooHigh, pstTooLow or pstValueError.
    static TParamStatusIndexek LimitFailStatus(const TParameterItem &deviceItem, float value);
    // Gives a loaded item the definition of the device's item of its number.
    static void TakeOverDefinition(TParameterItem &loaded, const TParameterItem &device);
    // Turns a loaded item into the device item's type. A text never becomes a number; a
    // number becomes a text through rawText when given, else its own text. False when the
    // value cannot be carried over.
    // A four-character text as files hold it (without the empty bytes of a short one).
    static QString String4Text(const TParameterItem &item);
    static bool ConvertToDeviceType(TParameterItem &loaded, const TParameterItem &device, const QString &rawText);

protected:
    bool HasSaveSource() const override;
    bool SaveSourceIsEmpty() const override;
    int CountItemsToSave() const override;
    int WriteFile(TSavedFajlTypes format, QIODevice &out, int selectedCount) override;

    // Matching and applying after a read added items; the load result.
    int MatchAndApply();

private:
    int ReadFile(const QString &fileName);
    int ReadXml(const QString &fileName, bool sysDef);
    int ReadCsv(const QString &fileName);
    int ReadTxt(const QString &fileName);
    // Counts, the checksum and the end of a read (codes -4 ... -9, -1000).
    int FinishRead(int valid, int added, int expected, bool checkCrc, quint32 crc, qint64 fileCrc);
    void RecordLoadCode(int code);
    QString ValueText(const TParameterItem &item, QChar decimalSeparator, bool fixed) const;
    int WriteXml(QIODevice &out, bool sysDef, int selectedCount);
    int WriteCsv(QIODevice &out, int selectedCount);
    int WriteTxt(QIODevice &out, int selectedCount);
    TParameterItems *DeviceItems() const;
    TParameterItems &TemporaryItems() const;

    TParamSaveLoadSettingsClass FSettings;
    TParameterHolder *FSaveLoadParameterHolder = nullptr;
    std::unique_ptr<TParameterHolder> FOwnTemporary;
    TParameterHolder *FTemporaryParameterHolder;
    bool FReportOnParameterMatching = true;
    // The value texts of the text formats as the file gave them, by temporary index, for
    // carrying a number over to a text parameter during matching.
    QStringList FRawTexts;
    TLoadedFajlTypes FLastReadType = lft_Unknown;
    QList<int> FLastLoadCodes;
    bool FLastFileHadChecksum = false;
    int FLastAnnounced = -1;
};

} // namespace orvex
