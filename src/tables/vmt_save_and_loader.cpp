// SPDX-License-Identifier: GPL-3.0-or-later
#include "tables/vmt_save_and_loader.h"

#include "params/param_text.h"
#include "tables/vmt_holder.h"
#include "tables/vmt_text_files.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamWriter>

#include <bit>
#include <climits>
#include <utility>
#include <vector>

namespace orvex {

namespace {

// Root names a file may carry. The writer always uses kRoot, while ReadXml also accepts
// kOrvexRoot.
const QString kRoot = QStringLiteral("VMT_Settings_File");
const QString kOrvexRoot = QStringLiteral("Orvex_VMT_Settings_File");
const QString kData = QStringLiteral("VMT_Data");
const QString kItem = QStringLiteral("Item");
const QString kID = QStringLiteral("ID");
const QString kInputValue = QStringLiteral("InputValue");
const QString kInputUnit = QStringLiteral("InputUnit");
const QString kInputUnitCode = QStringLiteral("InputUnitCode");
const QString kOutputValue = QStringLiteral("OutputValue");
const QString kOutputUnit = QStringLiteral("OutputUnit");
const QString kOutputUnitCode = QStringLiteral("OutputUnitCode");

// The raw IEEE bit pattern of the float, which the checksum folds in. Values that compare equal
// but differ in bits, such as 0 and -0, therefore fold differently.
quint32 Bits(float f) { return std::bit_cast<quint32>(f); }

// One "Item" as parsed. A unit stays empty when its attribute is missing, because
// QDomElement::attribute then returns an empty string.
struct FilePoint {
    float Input = 0;
    float Output = 0;
    QString InputUnit;
    QString OutputUnit;
};

// One child of "VMT_Data": an "Item" with a whole "ID" and two numbers; units optional.
bool ReadFilePoint(const QDomElement &e, QChar decimalSeparator, FilePoint &p)
{
    // An item that lacks any of the three required attributes is skipped, while the file as a
    // whole still loads.
    if (e.tagName() != kItem || !e.hasAttribute(kID) || !e.hasAttribute(kInputValue) || !e.hasAttribute(kOutputValue))
        return false;
    qint64 id = 0;
    // The ID is only checked to be a whole number within int range and is then dropped, because
    // points are added in file order. For example, "3000000000" passes ParamTextToInt but exceeds
    // INT_MAX, so the item is rejected.
    if (!ParamTextToInt(e.attribute(kID), id) || id < INT_MIN || id > INT_MAX)
        return false;
    if (!ParamTextToSingle(e.attribute(kInputValue), decimalSeparator, p.Input)
        || !ParamTextToSingle(e.attribute(kOutputValue), decimalSeparator, p.Output))
        return false;
    p.InputUnit = e.attribute(kInputUnit);
    p.OutputUnit = e.attribute(kOutputUnit);
    return true;
}

// Maps the detected kind to the loaded-file type that LoadFromFile records in the settings.
// vfk_Unknown leaves the switch and yields lft_Unknown.
TLoadedFajlTypes LoadedTypeOf(TVMTFileKind kind)
{
    switch (kind) {
    case vfk_TableFile: return lft_SysDefFile;
    case vfk_PlainXml: return lft_XMLFile;
    case vfk_Csv: return lft_CSVFile;
    case vfk_OldText: return lft_TEXTFile;
    case vfk_Unknown: break;
    }
    return lft_Unknown;
}

} // namespace

// --- settings ------------------------------------------------------------------------------

TVMTSaveLoadSettingsClass::TVMTSaveLoadSettingsClass()
{
    SetTitle(QStringLiteral("VMT (Linarisation table)"));
    SetDefaultFileExt(QStringLiteral(".lin"));
}

// The base copies the shared settings. The save mode is copied only when the source is also a
// table-file setting; otherwise this object keeps its own mode.
void TVMTSaveLoadSettingsClass::Assign(const TDeviceFajlSaveLoadSettings &source)
{
    TDeviceFajlSaveLoadSettings::Assign(source);
    if (const auto *vmt = dynamic_cast<const TVMTSaveLoadSettingsClass *>(&source))
        FSaveModeSettings = vmt->FSaveModeSettings;
}

// --- loader --------------------------------------------------------------------------------

TVMTSaveAndLoader::TVMTSaveAndLoader() : TSaveAndLoader(&FSettings) {}

TVMTSaveAndLoader::~TVMTSaveAndLoader() = default;

// The order of the tests matters. The root name wins, so an XML file whose text also contains
// "Source" and "Output" is still XML. For example, a head of "Source [mm];Output [l]" without the
// root gives vfk_Csv, and the old-text mark is tried last.
TVMTFileKind TVMTSaveAndLoader::FileKindOfContent(const QString &head)
{
    if (head.contains(kRoot))
        return head.contains(QLatin1String("DeviceDatas")) ? vfk_TableFile : vfk_PlainXml;
    if (head.contains(QLatin1String("Source")) && head.contains(QLatin1String("Output")))
        return vfk_Csv;
    if (head.contains(QLatin1String(kVMTOldTextMark)))
        return vfk_OldText;
    return vfk_Unknown;
}

bool TVMTSaveAndLoader::DetectFileKind(const QString &fileName, TVMTFileKind &kind) const
{
    kind = vfk_Unknown;
    // A ".xml" or ".csv" name decides the kind without opening the file. ".lin", text and unknown
    // names fall through to sniffing the content, so false comes back only when that read fails.
    switch (FileTypeFromName(fileName)) {
    case lft_XMLFile:
        kind = vfk_PlainXml;
        return true;
    case lft_CSVFile:
        kind = vfk_Csv;
        return true;
    case lft_SysDefFile:
    case lft_TEXTFile: // no text format of this name: its content decides
    case lft_Unknown:
        break;
    }
    QString head;
    if (!ReadFileHead(fileName, head))
        return false;
    kind = FileKindOfContent(head);
    return true;
}

int TVMTSaveAndLoader::LoadFromFile(const QString &File_Name)
{
    // Per-file state is reset before any early return. After a failed load, LastAnnouncedCount
    // therefore reads -1, never the previous file's count.
    SetLoadCode(slc_Ok);
    FLastAnnouncedCount = -1;
    FLastHadChecksum = false;
    if (File_Name.isEmpty()) {
        SetLoadCode(slc_EmptyFileName);
        return 0;
    }
    if (const int code = CheckFileToRead(File_Name); code != slc_Ok) {
        SetLoadCode(code);
        return 0;
    }
    // A target table is required before anything is read.
    if (!FSavingVMTHolder) {
        SetLoadCode(slc_NoSource);
        return 0;
    }
    TVMTFileKind kind = vfk_Unknown;
    if (!DetectFileKind(File_Name, kind)) {
        SetLoadCode(slc_ReadError);
        return 0;
    }
    if (kind == vfk_Unknown) {
        SetLoadCode(slc_UnknownFileType);
        return 0;
    }
    // The file type is recorded here, even if the reader that follows fails.
    FSettings.SetLoadedFileType(LoadedTypeOf(kind));

    // The file is read into a table of the same shape; the table itself changes only when
    // points came from the file.
    TVMTHolder &target = *FSavingVMTHolder;
    // The scratch table takes the target's size limit, unit flag and units, so AddNewItem limits
    // and default units match the target. The text readers then overwrite the units with those
    // from the file.
    TVMTHolder loaded;
    loaded.SetTableMaxSize(target.TableMaxSize());
    loaded.SetAutoUnitDimByUnitCode(target.AutoUnitDimByUnitCode());
    loaded.SetInputAndOutputDimUnit(target.InputDimStr(), target.InputDimCode(), target.OutputDimStr(),
                                    target.OutputDimCode());
    bool completed = true;
    int added = 0;
    switch (kind) {
    case vfk_TableFile:
    case vfk_PlainXml:
        added = ReadXml(File_Name, kind == vfk_TableFile, loaded, completed);
        break;
    case vfk_Csv:
    case vfk_OldText:
        added = ReadText(File_Name, kind == vfk_OldText, loaded, completed);
        break;
    case vfk_Unknown:
        break;
    }
    // The target is replaced only when points were added, and it keeps its own valid state. With
    // zero added, the target stays untouched whatever load code was set.
    if (added > 0) {
        loaded.SetValidState(target.Valid());
        target.Assign(loaded);
    }
    // Readers clear `completed` when they refuse the file, and DoLoadCompleted is then not fired.
    // A missing root or a missing data element leaves it set, so DoLoadCompleted fires with 0.
    if (completed)
        DoLoadCompleted(added, LastErrorCodeATLoad());
    return added;
}

int TVMTSaveAndLoader::ReadXml(const QString &fileName, bool tableFile, TVMTHolder &into, bool &completed)
{
    QByteArray bytes;
    QDomDocument doc;
    // A failed bounded read and an unparsable document both end the load as not completed.
    int code = ReadBoundedXml(fileName, bytes);
    if (code == slc_Ok && !doc.setContent(bytes))
        code = slc_ReadError;
    if (code != slc_Ok) {
        SetLoadCode(code);
        completed = false;
        return 0;
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != kRoot && root.tagName() != kOrvexRoot) {
        SetLoadCode(slc_NoRootElement);
        return 0;
    }
    TXmlFileHeader header;
    // Header errors stop the load before any data is looked at.
    switch (ReadXmlHeader(root, tableFile, header)) {
    case xhr_Ok:
        break;
    case xhr_HeaderInvalid:
    case xhr_NoDeviceDatas:
        SetLoadCode(slc_HeaderInvalid);
        completed = false;
        return 0;
    case xhr_DeviceMismatch:
        SetLoadCode(slc_DeviceMismatch);
        completed = false;
        return 0;
    }
    // The announced count is stored before the data is checked. The checksum flag is true only for
    // non-blank text in Header/CRC_Checksum, because a missing element yields empty text.
    FLastAnnouncedCount = header.RecordNumber;
    FLastHadChecksum = !root.firstChildElement(QStringLiteral("Header"))
                            .firstChildElement(QStringLiteral("CRC_Checksum"))
                            .text()
                            .trimmed()
                            .isEmpty();
    const QDomElement data = root.firstChildElement(kData);
    // A missing data element sets its code but leaves `completed` true.
    if (data.isNull()) {
        SetLoadCode(slc_NoDataElement);
        return 0;
    }
    return ReadXmlData(data, header, into);
}

int TVMTSaveAndLoader::ReadXmlData(const QDomElement &data, const TXmlFileHeader &header, TVMTHolder &into)
{
    const int expected = header.RecordNumber;
    // Whether the checksum is checked follows the loader's setting, not whether the file carried a
    // checksum.
    const bool crcOn = FSettings.CRCCheckSumOn();
    quint32 crc = TCRC_Generator::kCRCStart;
    int valid = 0, added = 0, done = 0;
    FilePoint last;
    DoLoadProgress(expected, 0);
    into.BeginUpdate();
    // Every child element is visited. Non-Item children and unparsable items still advance the
    // progress count, so `done` can exceed `expected`.
    for (QDomElement e = data.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        FilePoint p;
        if (ReadFilePoint(e, header.DecimalSeparator, p)) {
            ++valid;
            last = p;
            // Every point ends with the units of the last valid one; setting them on each
            // point alone keeps a long file from costing the square of its length.
            if (TVMTItem *item = into.AddNewItem(p.Input, p.Output)) {
                item->SetInputDimStr(p.InputUnit);
                item->SetOutputDimStr(p.OutputUnit);
                ++added;
                if (crcOn)
                    crc = FoldCRC(crc, Bits(p.Input), Bits(p.Output));
            }
        }
        DoLoadProgress(expected, ++done);
    }
    // When no point is valid, the table keeps the units it was given from the target.
    if (valid > 0)
        into.SetInputAndOutputDimUnit(last.InputUnit, last.OutputUnit);
    into.EndUpdate();

    // The counts code is set first and may be overridden. A checksum mismatch replaces it, and
    // "nothing added" replaces both.
    SetLoadCode(CountsCode(valid, added, expected));
    if (valid == 0)
        return 0;
    // ~crc is a quint32 widened to qint64, so it is never negative. A header must therefore hold
    // the unsigned value: a sum of all ones matches 4294967295, not -1.
    if (crcOn && header.CRCChecksum != qint64(~crc))
        SetLoadCode(slc_CRCMismatch);
    if (added == 0)
        SetLoadCode(slc_NothingAdded);
    return added;
}

int TVMTSaveAndLoader::ReadText(const QString &fileName, bool oldFormat, TVMTHolder &into, bool &completed)
{
    QStringList lines;
    const int read = ReadTextLines(fileName, lines);
    if (read != slc_Ok) {
        SetLoadCode(read);
        completed = read == slc_FileNotExist; // a file without lines; refusals end here
        return 0;
    }
    // The text formats carry no separator of their own, unlike the XML header, so the local
    // settings supply it.
    const QChar dec = LocalSettings()->DecimalSeparator();
    const TVMTTextContent content = oldFormat ? ParseVMTOldText(lines, dec)
                                              : ParseVMTCsv(lines, dec, LocalSettings()->ListItemSeparator());
    // Parser codes pass straight through as load codes. In ParseVMTCsv, for example, an empty file
    // gives -1 and a header without "Source" and "Output" gives -3.
    if (content.Code != 0) {
        SetLoadCode(content.Code);
        completed = false;
        return 0;
    }
    // Neither format names its device or carries a header to show.
    LoadedFileInfo().Clear();
    ClearLoadedDeviceInfo();
    // lineCount includes the header line.
    return AddTextPoints(content, int(lines.size()), oldFormat, into);
}

// `done` starts at 1 because the header line counts as already read. With 11 lines and 10 points,
// the last report is therefore 11 of 11.
int TVMTSaveAndLoader::AddTextPoints(const TVMTTextContent &content, int lineCount, bool oldFormat, TVMTHolder &into)
{
    into.SetInputAndOutputDimUnit(content.InputUnit, content.OutputUnit);
    int valid = 0, added = 0, done = 1;
    DoLoadProgress(lineCount, 0);
    into.BeginUpdate();
    for (const TVMTTextLine &l : content.Lines) {
        if (l.Valid) {
            ++valid;
            if (TVMTItem *item = into.AddNewItem(l.Input, l.Output)) {
                ++added;
                // The older files kept empty points as a pair of zeros.
                if (oldFormat && l.Input == 0 && l.Output == 0)
                    item->SetValueOkValid(false);
            }
        }
        DoLoadProgress(lineCount, ++done);
    }
    into.EndUpdate();
    // With no valid lines nothing is added, so the target table stays unchanged.
    if (valid == 0) {
        SetLoadCode(slc_NoValidItemNoCount);
        return 0;
    }
    // FewerThanAnnounced means the table refused some valid lines, for example 10 valid but only 8
    // added.
    SetLoadCode(valid == added ? slc_Ok : slc_FewerThanAnnounced);
    if (added == 0)
        SetLoadCode(slc_NothingAdded);
    return added;
}

// --- saving --------------------------------------------------------------------------------

bool TVMTSaveAndLoader::HasSaveSource() const { return FSavingVMTHolder != nullptr; }

bool TVMTSaveAndLoader::SaveSourceIsEmpty() const { return !FSavingVMTHolder || FSavingVMTHolder->TableIsEmpty(); }

// Requires a table to be set. An index with no item is never selected. Under svmt_Valid, points
// with ValueOkValid false are dropped, including zero pairs marked that way on an old-format load.
bool TVMTSaveAndLoader::Selected(int index) const
{
    const TVMTItem *item = FSavingVMTHolder->Items(index);
    return item && (FSettings.SaveModeSettings() == svmt_All || item->ValueOkValid());
}

// This uses the same test as the writers, so the count passed to the header equals the number of
// items written.
int TVMTSaveAndLoader::CountItemsToSave() const
{
    if (!FSavingVMTHolder)
        return 0;
    int n = 0;
    for (int i = 0; i < FSavingVMTHolder->TableSize(); ++i)
        n += Selected(i) ? 1 : 0;
    return n;
}

// This class has no text writer, so a base choice of the text format is saved as the table file.
TSavedFajlTypes TVMTSaveAndLoader::SaveFormatFor(const QString &fileName) const
{
    const TSavedFajlTypes t = TSaveAndLoader::SaveFormatFor(fileName);
    return t == sft_TEXTFile ? sft_SysDefFile : t;
}

// Returns the number of points written, or -1. The saved type is recorded for both XML formats and
// CSV, whatever the write returned.
int TVMTSaveAndLoader::WriteFile(TSavedFajlTypes format, QIODevice &out, int selectedCount)
{
    switch (format) {
    case sft_SysDefFile:
    case sft_XMLFile: {
        const int written = WriteXml(out, format == sft_SysDefFile, selectedCount);
        FSettings.SetSavedFileType(format);
        return written;
    }
    case sft_CSVFile: {
        const int written = WriteCsv(out);
        FSettings.SetSavedFileType(format);
        return written;
    }
    case sft_TEXTFile:
    case sft_NotDefined:
        break;
    }
    return -1;
}

int TVMTSaveAndLoader::WriteXml(QIODevice &out, bool withDeviceDatas, int selectedCount)
{
    const TVMTHolder &t = *FSavingVMTHolder;
    const QChar dec = LocalSettings()->DecimalSeparator();
    // Over the values as they read back: a negative zero is written as "0".
    const auto asRead = [](float v) { return Bits(v == 0 ? 0.0f : v); };
    // The checksum needs a full first pass so the header can carry it before the items are
    // written. Both passes select with Selected and must stay in step. The complement matches the
    // reader's ~crc comparison.
    quint32 crc = TCRC_Generator::kCRCStart;
    for (int i = 0; i < t.TableSize(); ++i) {
        if (Selected(i))
            crc = FoldCRC(crc, asRead(t.Items(i)->InputValue()), asRead(t.Items(i)->OutputValue()));
    }
    crc = ~crc;

    QByteArray body;
    QXmlStreamWriter w(&body);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartElement(kRoot);
    // The checksum goes into the header only when the setting is on.
    WriteXmlHeader(w, withDeviceDatas, selectedCount, FSettings.CRCCheckSumOn() ? &crc : nullptr);
    w.writeStartElement(kData);
    int written = 0;
    DoSaveProgress(t.TableSize(), 0);
    for (int i = 0; i < t.TableSize(); ++i) {
        if (Selected(i)) {
            const TVMTItem &p = *t.Items(i);
            w.writeStartElement(kItem);
            // The unit codes written below are not read back by ReadFilePoint, and the ID is only
            // range-checked on load.
            w.writeAttribute(kID, QString::number(p.NoIndex()));
            w.writeAttribute(kInputValue, ParamFloatToText(double(p.InputValue()), dec));
            w.writeAttribute(kInputUnit, XmlSafeText(p.InputDimStr()));
            w.writeAttribute(kInputUnitCode, QString::number(p.InputDimCode()));
            w.writeAttribute(kOutputValue, ParamFloatToText(double(p.OutputValue()), dec));
            w.writeAttribute(kOutputUnit, XmlSafeText(p.OutputDimStr()));
            w.writeAttribute(kOutputUnitCode, QString::number(p.OutputDimCode()));
            w.writeEndElement();
            ++written;
        }
        // Progress follows the table index, not the written count.
        DoSaveProgress(t.TableSize(), i + 1);
    }
    // The first call closes the data element and the second closes the root.
    w.writeEndElement();
    w.writeEndElement();
    if (w.hasError())
        return -1;
    // The writer starts its first element on a line of its own.
    while (body.startsWith('\n'))
        body.remove(0, 1);
    // The declaration is prepended by hand, and the output is made to end with a newline.
    QByteArray doc("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    doc += body;
    if (!doc.endsWith('\n'))
        doc += '\n';
    // A short write counts as a failure.
    return out.write(doc) == doc.size() ? written : -1;
}

int TVMTSaveAndLoader::WriteCsv(QIODevice &out)
{
    const TVMTHolder &t = *FSavingVMTHolder;
    // Points are collected first so that VMTCsvText can build the whole text. Its header takes the
    // table's units, not each item's units.
    std::vector<std::pair<float, float>> points;
    DoSaveProgress(t.TableSize(), 0);
    for (int i = 0; i < t.TableSize(); ++i) {
        if (Selected(i))
            points.emplace_back(t.Items(i)->InputValue(), t.Items(i)->OutputValue());
        DoSaveProgress(t.TableSize(), i + 1);
    }
    const QByteArray text = VMTCsvText(t.InputDimStr(), t.OutputDimStr(), points, LocalSettings()->DecimalSeparator(),
                                       LocalSettings()->ListItemSeparator());
    return out.write(text) == text.size() ? int(points.size()) : -1;
}

} // namespace orvex
