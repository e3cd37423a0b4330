// SPDX-License-Identifier: GPL-3.0-or-later
// TVMTSaveAndLoader: the level-to-volume table's files. It writes the table file (".lin",
// XML that names the device), plain XML (".xml") and the table text (".csv"), and reads
// those and the older text format. A load is read into a table of its own and takes the
// place of the table's points only when points came from the file, so a file that fails
// half-way never leaves the table emptied.
#pragma once

#include "params/save_and_loader.h"

class QDomElement;

namespace orvex {

class TVMTHolder;
struct TVMTTextContent;

// Which points are saved: all of them, or those holding values.
enum TSaved_VMT_ITEM_TYPE { svmt_All, svmt_Valid };

// What a table file turned out to be, by its name and its first bytes.
enum TVMTFileKind {
    vfk_Unknown,
    vfk_TableFile, // XML naming its device (".lin")
    vfk_PlainXml,  // the same without the device
    vfk_Csv,       // the table text
    vfk_OldText,   // the older text format (read only)
};

class TVMTSaveLoadSettingsClass : public TDeviceFajlSaveLoadSettings {
public:
    // Title "VMT (Linarisation table)", DefaultFileExt ".lin", points with values.
    TVMTSaveLoadSettingsClass();
    // Also copies SaveModeSettings when the source is a table file setting.
    void Assign(const TDeviceFajlSaveLoadSettings &source) override;

    TSaved_VMT_ITEM_TYPE SaveModeSettings() const { return FSaveModeSettings; }
    void SetSaveModeSettings(TSaved_VMT_ITEM_TYPE mode) { FSaveModeSettings = mode; }

protected:
    // Table file, plain XML and table text: no text format to save.
    int FileTypeCount() const override { return 4; }

private:
    TSaved_VMT_ITEM_TYPE FSaveModeSettings = svmt_Valid;
};

class TVMTSaveAndLoader : public TSaveAndLoader {
public:

    TVMTSaveAndLoader();
    ~TVMTSaveAndLoader() override;

    // The table that is saved or filled; not owned.
    TVMTHolder *SavingVMTHolder() const { return FSavingVMTHolder; }
    void SetSavingVMTHolder(TVMTHolder *holder) { FSavingVMTHolder = holder; }
    TVMTSaveLoadSettingsClass &SaveAndLoadSettings() { return FSettings; }
    const TVMTSaveLoadSettingsClass &SaveAndLoadSettings() const { return FSettings; }
    // Copies the given settings into the loader's own.
    void SetSaveAndLoadSettings(const TVMTSaveLoadSettingsClass &settings) { FSettings.Assign(settings); }

    // Loads the file into the table: the number of points it now holds from the file, 0
    // when nothing was taken (the table is then as it was). The load code tells the rest:
    // -202 empty name, -1 no file, -500 no table, -201 unknown content, -2 unreadable, and
    // the codes of each format's reader.
    int LoadFromFile(const QString &File_Name) override;

    // What the last XML file read said of itself: its announced point count (-1 when it
    // gave none, or for the text formats) and whether it carried a checksum.
    int LastAnnouncedCount() const { return FLastAnnouncedCount; }
    bool LastFileHadChecksum() const { return FLastHadChecksum; }

    // The kind of a file: by its extension, and by its first 1024 bytes for a ".lin" file
    // or an unknown one. False when the file cannot be read.
    bool DetectFileKind(const QString &fileName, TVMTFileKind &kind) const;
    // The kind the first bytes of a file tell (vfk_Unknown when none).
    static TVMTFileKind FileKindOfContent(const QString &head);

protected:
    bool HasSaveSource() const override;
    bool SaveSourceIsEmpty() const override;
    int CountItemsToSave() const override;
    // By the settings, else by the name: ".xml" plain XML, ".csv" the table text, anything
    // else the table file.
    TSavedFajlTypes SaveFormatFor(const QString &fileName) const override;
    int WriteFile(TSavedFajlTypes format, QIODevice &out, int selectedCount) override;

private:
    bool Selected(int index) const;
    int WriteXml(QIODevice &out, bool withDeviceDatas, int selectedCount);
    int WriteCsv(QIODevice &out);

    // Readers: each fills `into` (a fresh table) and returns the points added.
    int ReadXml(const QString &fileName, bool tableFile, TVMTHolder &into, bool &completed);
    int ReadXmlData(const QDomElement &data, const TXmlFileHeader &header, TVMTHolder &into);
    int ReadText(const QString &fileName, bool oldFormat, TVMTHolder &into, bool &completed);
    int AddTextPoints(const TVMTTextContent &content, int lineCount, bool oldFormat, TVMTHolder &into);

    TVMTSaveLoadSettingsClass FSettings;
    TVMTHolder *FSavingVMTHolder = nullptr;
    int FLastAnnouncedCount = -1;
    bool FLastHadChecksum = false;
};

} // namespace orvex
