// SPDX-License-Identifier: GPL-3.0-or-later
// TSaveAndLoader: what every file saver and loader of the program shares (the parameter
// files, the level-to-volume table files): the device identity written into files and read
// back, the number and date formats, the loaded file's header, the result codes with their
// events, the save sequence (checks, count first, written through a temporary file renamed
// over the target) and the common header of the program's own XML files.
// TDeviceFajlSaveLoadSettings: the settings every such loader carries.
#pragma once

#include "base/crc_generator.h"
#include "base/local_settings.h"
#include "devicedata/identity.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QDomElement;
class QIODevice;
class QXmlStreamWriter;

namespace orvex {

enum TDefaultSaveFajlTypes { dsft_AutoByExt, dsft_SysDefFile, dsft_XMLFile, dsft_CSVFile, dsft_TEXTFile };
enum TDefaultLoadFajlTypes { dlft_AutoByExt, dlft_SysDefFile, dlft_XMLFile, dlft_CSVFile, dlft_TEXTFile };
enum TSavedFajlTypes { sft_NotDefined, sft_SysDefFile, sft_XMLFile, sft_CSVFile, sft_TEXTFile };
enum TLoadedFajlTypes { lft_Unknown, lft_SysDefFile, lft_XMLFile, lft_CSVFile, lft_TEXTFile };

// Load and save result codes (0 is success). Decisions are taken on these, never on texts.
enum TSaveLoadCode : int {
    slc_Ok = 0,
    slc_FileNotExist = -1,         // load: no file; a table or text file without lines
    slc_ReadError = -2,            // load: XML does not parse; a text file cannot be read
    slc_BadHeaderLine = -3,        // load: table header line wrong; text header missing
    slc_NoValidItemAnnounced = -4, // load: no valid item though the file announces some
    slc_NoValidItemNoneAnnounced = -5,
    slc_MoreThanAnnounced = -6,
    slc_FewerThanAnnounced = -7, // or not every valid item could be added
    slc_NoAnnouncedCount = -8,
    slc_NothingAdded = -9,
    slc_NoDataElement = -12,
    slc_NoRootElement = -13,
    slc_NoValidItemNoCount = -14,
    slc_HeaderInvalid = -200,
    slc_UnknownFileType = -201,
    slc_EmptyFileName = -202, // load and save
    slc_NotARegularFile = -203, // load: a folder, a pipe, a device: never opened for reading
    slc_FileTooLarge = -204,    // load: more bytes (or lines) than any such file has
    slc_TooComplex = -205,      // load: XML nested too deep or with too many elements
    slc_NoSource = -500,
    slc_EmptyList = -502,
    slc_NothingSelected = -503,
    slc_FewerWritten = -504,
    slc_MoreWritten = -505,
    slc_FileExists = -506,
    slc_WriteFailed = -507, // the file could not be written; the old one is kept
    slc_CRCMismatch = -1000,
    slc_DeviceMismatch = -2000,
    slc_ApplyCheckFailed = -3000,
};

// The header of the last loaded file. Any change of the first four values marks it valid
// and raises OnChanged.
class TLoadedFileInfo {
public:
    std::function<void(TLoadedFileInfo *sender)> OnChanged;

    void Clear();
    QString Title() const { return FTitle; }
    void SetTitle(const QString &v);
    QString VersionNum() const { return FVersionNum; }
    void SetVersionNum(const QString &v);
    QString ModuleVersionNum() const { return FModuleVersionNum; }
    void SetModuleVersionNum(const QString &v);
    QDateTime CreateDateTime() const { return FCreateDateTime; }
    void SetCreateDateTime(const QDateTime &v);
    bool ValidOk() const { return FValidOk; }

private:
    void Changed();
    QString FTitle;
    QString FVersionNum;
    QString FModuleVersionNum;
    QDateTime FCreateDateTime;
    bool FValidOk = false;
};

class TDeviceFajlSaveLoadSettings {
public:
    TDeviceFajlSaveLoadSettings();
    virtual ~TDeviceFajlSaveLoadSettings();
    TDeviceFajlSaveLoadSettings(const TDeviceFajlSaveLoadSettings &) = delete;
    TDeviceFajlSaveLoadSettings &operator=(const TDeviceFajlSaveLoadSettings &) = delete;

    // Copies Title, both default file types, DefaultFileExt and CRCCheckSumOn (not the
    // version properties). Derived settings copy their own additions too.
    virtual void Assign(const TDeviceFajlSaveLoadSettings &source);

    QString Title() const { return FTitle; }
    void SetTitle(const QString &v) { FTitle = v; }
    // The program's own version while VersionNumberAuto is on.
    QString VersionNumber() const;
    // Ignored while VersionNumberAuto is on.
    void SetVersionNumber(const QString &v);
    bool VersionNumberAuto() const { return FVersionNumberAuto; }
    void SetVersionNumberAuto(bool on) { FVersionNumberAuto = on; }
    bool VersionNumberIncludeOn() const { return FVersionNumberIncludeOn; }
    void SetVersionNumberIncludeOn(bool on) { FVersionNumberIncludeOn = on; }
    bool CRCCheckSumOn() const { return FCRCCheckSumOn; }
    void SetCRCCheckSumOn(bool on) { FCRCCheckSumOn = on; }

    TDefaultSaveFajlTypes DefaultSaveFileType() const { return FDefaultSaveFileType; }
    // Refused (false) for a value this kind of file does not offer.
    bool SetDefaultSaveFileType(int type);
    TDefaultLoadFajlTypes DefaultLoadFileType() const { return FDefaultLoadFileType; }
    bool SetDefaultLoadFileType(int type);
    QString DefaultFileExt() const { return FDefaultFileExt; }
    void SetDefaultFileExt(const QString &v) { FDefaultFileExt = v; }
    TSavedFajlTypes SavedFileType() const { return FSavedFileType; }
    void SetSavedFileType(TSavedFajlTypes t) { FSavedFileType = t; }
    TLoadedFajlTypes LoadedFileType() const { return FLoadedFileType; }
    void SetLoadedFileType(TLoadedFajlTypes t) { FLoadedFileType = t; }

    // The program's version: the four parts major.minor.release.build.
    static QString ProgramVersionNumber();

protected:
    // How many members of the file type enumerations this kind of file offers (all five
    // here; the table files have no text format and offer four).
    virtual int FileTypeCount() const { return 5; }

private:
    QString FTitle;
    QString FVersionNumber;
    bool FVersionNumberAuto = true;
    bool FVersionNumberIncludeOn = true;
    bool FCRCCheckSumOn = false;
    TDefaultSaveFajlTypes FDefaultSaveFileType = dsft_AutoByExt;
    TDefaultLoadFajlTypes FDefaultLoadFileType = dlft_AutoByExt;
    QString FDefaultFileExt = QStringLiteral(".xml");
    TSavedFajlTypes FSavedFileType = sft_NotDefined;
    TLoadedFajlTypes FLoadedFileType = lft_Unknown;
};

// What the common XML header of a loaded file says beyond LoadedFileInfo and
// LoadedDeviceInfo.
struct TXmlFileHeader {
    QChar DecimalSeparator;  // numbers of the items are read with it
    QChar ListItemSeparator;
    QString DateFormat;
    QString TimeFormat;
    int RecordNumber = -1;   // -1: missing or not a number
    qint64 CRCChecksum = -1; // -1: missing; a text that is not hexadecimal gives 0
    bool CRCChecksumGiven = false; // the element holds a hexadecimal number
    bool HasDeviceDatas = false;
};

enum TXmlHeaderResult {
    xhr_Ok,
    xhr_HeaderInvalid,  // -200, the load ends without OnLoadCompleted
    xhr_NoDeviceDatas,  // -200 for a file that must identify its device
    xhr_DeviceMismatch, // -2000, loading was not continued
};

class TSaveAndLoader {
public:
    using TProgressEvent = std::function<void(TSaveAndLoader *Sender, int TotalSize, int ProgressPoz)>;
    using TCompletedEvent = std::function<void(TSaveAndLoader *Sender, int LoadedSavedNum, int ErrorCode)>;
    using TErrorEvent = std::function<void(TSaveAndLoader *Sender, int ErrorCode)>;
    using TDeviceInfoEvent = std::function<void(TSaveAndLoader *Sender, TDeviceIdentData *LoadedDeviceInfo)>;
    using TDeviceMatchingEvent = std::function<void(TSaveAndLoader *Sender, TDeviceIdentData *DeviceInfo,
                                                    TDeviceIdentData *LoadedDeviceInfo, bool &DevicesIsMatch)>;
    using TDeviceMismatchEvent = std::function<void(TSaveAndLoader *Sender, TDeviceIdentData *SelectedDeviceInfo,
                                                    TDeviceIdentData *LoadedDeviceInfo, bool &LoadingContinue)>;

    // The settings object belongs to the derived loader and outlives this base.
    explicit TSaveAndLoader(TDeviceFajlSaveLoadSettings *settings);
    virtual ~TSaveAndLoader();
    TSaveAndLoader(const TSaveAndLoader &) = delete;
    TSaveAndLoader &operator=(const TSaveAndLoader &) = delete;

    TProgressEvent OnSaveProgress;
    TCompletedEvent OnSaveCompleted;
    TErrorEvent OnSaveError;
    TProgressEvent OnLoadProgress;
    TCompletedEvent OnLoadCompleted;
    TErrorEvent OnLoadError;
    TDeviceInfoEvent OnLoadedDeviceInfo;
    TDeviceMatchingEvent OnLoadingDeviceInfoMatching;
    TDeviceMismatchEvent OnLoadedDeviceInfoMismatch;

    // The identity written into files and compared with a loaded one; not owned. None
    // restores an own empty record.
    TDeviceIdentData *DeviceInfo() const { return FDeviceInfo; }
    void SetDeviceInfo(TDeviceIdentData *info);
    // Separators and date/time formats of written files; not owned. None restores an own
    // record that follows the user's system.
    TMyLocalSettingsInfo *LocalSettings() const { return FLocalSettings; }
    void SetLocalSettings(TMyLocalSettingsInfo *settings);
    // The identity read from the last loaded file, and whether that file carried one.
    TDeviceIdentData &LoadedDeviceInfo() { return FLoadedDeviceInfo; }
    const TDeviceIdentData &LoadedDeviceInfo() const { return FLoadedDeviceInfo; }
    bool LoadedDeviceInfoPresent() const { return FLoadedDeviceInfoPresent; }
    TLoadedFileInfo &LoadedFileInfo() { return FLoadedFileInfo; }
    const TLoadedFileInfo &LoadedFileInfo() const { return FLoadedFileInfo; }
    bool MonitoringDeviceInfoIsMatchOn() const { return FMonitoringDeviceInfoIsMatchOn; }
    void SetMonitoringDeviceInfoIsMatchOn(bool on) { FMonitoringDeviceInfoIsMatchOn = on; }
    TDeviceFajlSaveLoadSettings &BaseSettings() const { return *FSettings; }

    int LastErrorCodeATLoad() const { return FLoadCode; }
    int LastErrorCodeATSave() const { return FSaveCode; }
    // Why the last save could not write its file (with slc_WriteFailed): the system's
    // reason, such as "No space left on device"; empty otherwise.
    QString LastSaveErrorText() const { return FLastSaveError; }

    // Saves the source to the file: number of items written, 0 on failure (see the save
    // code). Checks first (-202 empty name, -500 no source, -506 the file exists and may
    // not be replaced), counts the selected items (-502, -503: no file is touched), then
    // writes through a temporary file beside the target that replaces it only when
    // complete: every byte written and synced, else slc_WriteFailed with the reason in
    // LastSaveErrorText. A name without extension gets DefaultFileExt (unless a file of
    // that name exists and may not be replaced, when the name stays as given).
    int SaveToFile(const QString &File_Name, bool IfFileExitOwerride);
    // Loads the file: the number of items taken over; the load code tells what happened.
    virtual int LoadFromFile(const QString &File_Name) = 0;

    // The extension of a file name with its dot ("" when none), as the file types see it.
    static QString FileExtension(const QString &fileName);
    // File type from the name: DefaultFileExt (first), ".XML", ".CSV", ".TXT" (letter case
    // ignored); lft_Unknown for no or another extension.
    TLoadedFajlTypes FileTypeFromName(const QString &fileName) const;
    // The first bytes of a file decoded as UTF-8 (the whole file when shorter); false when
    // it cannot be read.
    static bool ReadFileHead(const QString &fileName, QString &head, qint64 maxBytes = 1024);
    // Whether fileName may be read at all: slc_Ok for a regular file within the size limit
    // of settings files, else slc_FileNotExist, slc_NotARegularFile, slc_FileTooLarge or
    // slc_ReadError. Nothing blocks on a special file.
    static int CheckFileToRead(const QString &fileName);
    // The whole file under the same rule (slc_Ok or the refusal).
    static int ReadBoundedBytes(const QString &fileName, QByteArray &bytes);
    // The same for an XML document, which is also refused (slc_TooComplex) when it is nested
    // deeper or holds more elements than any file of the program.
    static int ReadBoundedXml(const QString &fileName, QByteArray &bytes);
    // The text of those refusals (slc_NotARegularFile, slc_FileTooLarge, slc_TooComplex);
    // empty for any other code.
    static QString ReadRefusalText(int code);

    // A single-precision value as the text formats write it: fixed notation with at least
    // two decimals and as many more as reading it back bit for bit needs ("12,50",
    // "1,5189", "0,10" with a comma separator).
    static QString SingleToFixedText(float value, QChar decimalSeparator);
    // A text-format number: the given decimal separator, or a point; false when the text
    // is not a number (or beyond the single range).
    static bool FixedTextToSingle(const QString &text, QChar decimalSeparator, float &value);
    // A number field of a text file (".csv", ".txt"): read with the given decimal separator,
    // else with a point or a comma, never with the list separator the fields are split at
    // (null: none). False when the text is not a number (or beyond the single range).
    static bool TextFieldToSingle(const QString &text, QChar decimalSeparator, QChar listSeparator, float &value);

    // Reads a text file as lines (UTF-8, or Latin-1 when it is not valid UTF-8; a byte
    // order mark is skipped): slc_Ok, slc_ReadError or slc_FileNotExist (no lines), or one of
    // the bounded-read refusals (slc_NotARegularFile, slc_FileTooLarge).
    static int ReadTextLines(const QString &fileName, QStringList &lines);
    // A date and a time text in a file's formats (month names read as their numbers, weekday
    // names passed over); false when either does not read. Every file with dates uses it.
    static bool ParseFileDateTime(const QString &date, const QString &time, const QString &dateFormat,
                                  const QString &timeFormat, QDateTime &out);
    static bool ParseFileDate(const QString &date, const QString &dateFormat, QDateTime &out);

protected:
    // --- save hooks (the sequence itself is SaveToFile)
    virtual bool HasSaveSource() const = 0;
    virtual bool SaveSourceIsEmpty() const = 0;
    virtual int CountItemsToSave() const = 0;
    // The format used for a file: DefaultSaveFileType, or by the name when automatic
    // (unknown and no extension mean the system definition file).
    virtual TSavedFajlTypes SaveFormatFor(const QString &fileName) const;
    // Writes the selected items in the format; returns the number written, or -1 when the
    // format cannot be written.
    virtual int WriteFile(TSavedFajlTypes format, QIODevice &out, int selectedCount) = 0;

    // --- codes and events
    // Sets the code; a non-zero one is reported through OnLoadError / OnSaveError.
    void SetLoadCode(int code);
    void SetSaveCode(int code);
    void DoSaveProgress(int total, int pos);
    void DoLoadProgress(int total, int pos);
    void DoSaveCompleted(int num, int code);
    void DoLoadCompleted(int num, int code);

    // --- common XML header
    // "Header" with Title, Version (when included), ModuleVersion, LocalSettings, Creation,
    // DeviceDatas (withDeviceDatas), Record_Number and CRC_Checksum (empty when crc is
    // not given).
    void WriteXmlHeader(QXmlStreamWriter &w, bool withDeviceDatas, int recordNumber, const quint32 *crc) const;
    // Reads the root's "Header": clears and fills LoadedFileInfo and LoadedDeviceInfo,
    // raises OnLoadedDeviceInfo and runs the identity check. Sets no code.
    TXmlHeaderResult ReadXmlHeader(const QDomElement &root, bool requireDeviceDatas, TXmlFileHeader &out);
    // The identity check of a loaded file: the built-in answer, OnLoadingDeviceInfoMatching,
    // then OnLoadedDeviceInfoMismatch on no match. True when loading goes on.
    bool CheckLoadedDeviceInfo();
    // Clears LoadedDeviceInfo (names not filled in from the codes) and its present mark.
    void ClearLoadedDeviceInfo();
    void SetLoadedDeviceInfoPresent(bool present) { FLoadedDeviceInfoPresent = present; }

    // The code the counts of a read give: 0 for valid = expected = added, else -4, -5,
    // -14 (nothing valid), -6, -7, -8.
    static int CountsCode(int valid, int added, int expected);
    // Folds two 32-bit values into a running checksum, each little-endian.
    quint32 FoldCRC(quint32 crc, quint32 first, quint32 second) const;
    const TCRC_Generator &CRCGenerator() const { return FCRC; }

private:
    TDeviceFajlSaveLoadSettings *FSettings;
    TDeviceIdentData FOwnDeviceInfo;
    TDeviceIdentData *FDeviceInfo;
    TMyLocalSettingsInfo FOwnLocalSettings;
    TMyLocalSettingsInfo *FLocalSettings;
    TDeviceIdentData FLoadedDeviceInfo;
    bool FLoadedDeviceInfoPresent = false;
    TLoadedFileInfo FLoadedFileInfo;
    bool FMonitoringDeviceInfoIsMatchOn = true;
    int FLoadCode = 0;
    int FSaveCode = 0;
    QString FLastSaveError;
    TCRC_Generator FCRC;
};

// The reason of a failed save on a line of its own ("\r\n" and the text), for a message that
// ends with it; empty when the save gave none.
QString SaveCause(const TSaveAndLoader &loader);

} // namespace orvex
