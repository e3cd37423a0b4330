// SPDX-License-Identifier: GPL-3.0-or-later
#include "params/param_save_loader.h"

#include "base/format.h"
#include "devicedata/device_names.h"
#include "params/param_holder.h"
#include "params/param_item.h"
#include "params/param_items.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QXmlStreamWriter>

#include <cmath>

namespace orvex {

namespace {

// Loading accepts either root name, but saving writes only kRoot.
const QString kRoot = QStringLiteral("Parameter_Settings_File");
const QString kRootAlt = QStringLiteral("Orvex_Parameter_Settings_File");
const QString kData = QStringLiteral("Parameters_Data");
// The three titles of a table file's header line, joined by its list separator.
const QString kCsvHeader1 = QStringLiteral("Parameter Identification Number");
const QString kCsvHeader2 = QStringLiteral("Parameter Type");
const QString kCsvHeader3 = QStringLiteral("Parameter Value");
// Covers both the four-character and the free-text type.
bool isText(TParamValueType t) { return t == t_pvalue_string4 || t == t_pvalue_string; }

// Table and text files use CRLF line ends on every platform.
QString crlf(const QString &line) { return line + QStringLiteral("\r\n"); }

// The text is encoded as UTF-8. The result is true only when the device takes every byte.
bool writeAll(QIODevice &out, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return out.write(bytes) == bytes.size();
}

// Surrounding spaces are ignored: " 12 " gives 12. An empty text fails, and value is overwritten
// even when the conversion fails.
bool toInt(const QString &text, int &value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

// A loaded text into an item of a text type: a four-character text packed as the device
// keeps it (an empty one too, which a text assignment refuses).
void setLoadedText(TParameterItem &item, const QString &text)
{
    if (item.ValueType() == t_pvalue_string4)
        item.SetPackedValue(PackString4(text));
    else
        item.SetValueInStr(text);
}

// The list separator a table file's header line was written with: the character between
// its first two titles. A null character when the line is no such header.
QChar csvHeaderSeparator(const QString &line)
{
    // For a header of "Parameter Identification Number;Parameter Type;Parameter Value" this
    // returns ';'. A letter or digit is never accepted as separator, and the rest of the line must
    // match both titles exactly.
    const QString t = line.trimmed();
    if (!t.startsWith(kCsvHeader1) || t.size() <= kCsvHeader1.size())
        return {};
    const QChar sep = t.at(kCsvHeader1.size());
    if (sep.isLetterOrNumber() || t != kCsvHeader1 + sep + kCsvHeader2 + sep + kCsvHeader3)
        return {};
    return sep;
}

} // namespace

// ---------------------------------------------------------------- settings

TParamSaveLoadSettingsClass::TParamSaveLoadSettingsClass()
{
    // Title and default extension for the file dialogs of parameter lists.
    SetTitle(QStringLiteral("ORVEX - parameter list"));
    SetDefaultFileExt(QStringLiteral(".par"));
}

// The save mode and the group set are copied only when the source is itself a parameter settings
// object. Any other source copies just the base fields.
void TParamSaveLoadSettingsClass::Assign(const TDeviceFajlSaveLoadSettings &source)
{
    TDeviceFajlSaveLoadSettings::Assign(source);
    if (const auto *p = dynamic_cast<const TParamSaveLoadSettingsClass *>(&source)) {
        FSavedModeSettings = p->FSavedModeSettings;
        FSortedParamByGroupSettings = p->FSortedParamByGroupSettings;
    }
}

// An item that is not Used is never selected. Otherwise the save mode decides, and an unknown mode
// selects nothing.
bool TParamSaveLoadSettingsClass::Selects(const TParameterItem &item) const
{
    if (!item.Used())
        return false;
    switch (FSavedModeSettings) {
    case SL_All_param:
        return true;
    case SL_All_NotReadOnly_param:
        return !item.ReadOnlyParameter();
    case SL_Checked_param:
        return item.Checked();
    case SL_Changed_param:
        return item.ValueChanged();
    case SL_DownloadUploadSelected_param:
        return item.CheckedForDownloadUpload();
    case SL_SortedParamByGroupType_param:
        return FSortedParamByGroupSettings.Contains(item.ParamGroup());
    }
    return false;
}

// ---------------------------------------------------------------- loader

TParameterSaveAndLoader::TParameterSaveAndLoader()
    : TSaveAndLoader(&FSettings), FOwnTemporary(std::make_unique<TParameterHolder>()),
      FTemporaryParameterHolder(FOwnTemporary.get())
{
}

// FOwnTemporary owns the default temporary holder, so it is released here.
TParameterSaveAndLoader::~TParameterSaveAndLoader() = default;

// Passing null restores the owned holder, so FTemporaryParameterHolder is never null and
// TemporaryItems can dereference it.
void TParameterSaveAndLoader::SetTemporaryParameterHolder(TParameterHolder *holder)
{
    FTemporaryParameterHolder = holder ? holder : FOwnTemporary.get();
}

// This is null when no holder is attached. The writers dereference it unchecked, so they need
// HasSaveSource to be true.
TParameterItems *TParameterSaveAndLoader::DeviceItems() const
{
    return FSaveLoadParameterHolder ? &FSaveLoadParameterHolder->Parameters() : nullptr;
}

TParameterItems &TParameterSaveAndLoader::TemporaryItems() const { return FTemporaryParameterHolder->Parameters(); }

// Nonzero codes are kept in FLastLoadCodes as the history of one read. A code of 0 still becomes
// the current code but is not kept.
void TParameterSaveAndLoader::RecordLoadCode(int code)
{
    if (code != 0)
        FLastLoadCodes.append(code);
    SetLoadCode(code);
}

// ---------------------------------------------------------------- saving

bool TParameterSaveAndLoader::HasSaveSource() const { return FSaveLoadParameterHolder != nullptr; }

bool TParameterSaveAndLoader::SaveSourceIsEmpty() const { return !DeviceItems() || DeviceItems()->Count() == 0; }

// It applies the same Selects filter as the writers, so it predicts how many items a save will
// write.
int TParameterSaveAndLoader::CountItemsToSave() const
{
    const TParameterItems *items = DeviceItems();
    int n = 0;
    for (int i = 0; items && i < items->Count(); ++i)
        if (FSettings.Selects(*items->Items(i)))
            ++n;
    return n;
}

// Single values use the fixed form for table and text files and the document form for XML.
// Integers are cut toward zero (3.9 gives "3") and fall back to float text only when not finite.
// Free text and any unlisted type end up with ValueInStr.
QString TParameterSaveAndLoader::ValueText(const TParameterItem &item, QChar decimalSeparator, bool fixed) const
{
    switch (item.ValueType()) {
    case t_pvalue_single:
        return fixed ? SingleToFixedText(item.Value(), decimalSeparator)
                     : FloatToDocumentText(double(item.Value()), decimalSeparator);
    case t_pvalue_integer: {
        const double t = std::trunc(double(item.Value()));
        return std::isfinite(t) ? QString::number(qint64(t)) : FloatToDocumentText(t, decimalSeparator);
    }
    case t_pvalue_string4:
        return String4Text(item);
    case t_pvalue_string:
        break;
    }
    return item.ValueInStr();
}

QString TParameterSaveAndLoader::String4Text(const TParameterItem &item)
{
    // The packed characters up to the first empty byte: a file never holds control codes.
    QString text = item.ValueInStr();
    // "AB" followed by two empty bytes gives "AB".
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

// A file type that is not defined is saved as the system definition XML form. A type outside the
// switch gives -1.
int TParameterSaveAndLoader::WriteFile(TSavedFajlTypes format, QIODevice &out, int selectedCount)
{
    switch (format) {
    case sft_SysDefFile:
    case sft_NotDefined:
        return WriteXml(out, true, selectedCount);
    case sft_XMLFile:
        return WriteXml(out, false, selectedCount);
    case sft_CSVFile:
        return WriteCsv(out, selectedCount);
    case sft_TEXTFile:
        return WriteTxt(out, selectedCount);
    }
    return -1;
}

// DeviceItems must be non-null. The checksum covers the selected items with an ID other than -1,
// in list order, folding each ID with the bit pattern of its Value, and is then inverted. ReadXml
// folds the same way, so the filter and the order here must stay in step with it.
int TParameterSaveAndLoader::WriteXml(QIODevice &out, bool sysDef, int selectedCount)
{
    const TParameterItems &items = *DeviceItems();
    const QChar dec = LocalSettings()->DecimalSeparator();
    quint32 crc = TCRC_Generator::kCRCStart;
    if (FSettings.CRCCheckSumOn()) {
        for (int i = 0; i < items.Count(); ++i) {
            const TParameterItem &it = *items.Items(i);
            if (FSettings.Selects(it) && it.ParameterNumberID() != -1)
                crc = FoldCRC(crc, quint32(qint32(it.ParameterNumberID())), FloatBits(it.Value()));
        }
        crc = ~crc;
    }

    QByteArray body;
    QXmlStreamWriter w(&body);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartElement(kRoot);
    // The checksum is passed to the header only when it is switched on. A null pointer leaves it
    // out.
    WriteXmlHeader(w, sysDef, selectedCount, FSettings.CRCCheckSumOn() ? &crc : nullptr);
    w.writeStartElement(kData);
    // Name, Description, Unit and UnitCode are written only when the settings ask for them. ID,
    // Type and Value are always present.
    const TFieldTypes extra = FSettings.SaveExtraFields();
    int written = 0;
    // Progress starts at 0 and is reported once for every list item, selected or not.
    DoSaveProgress(items.Count(), 0);
    for (int i = 0; i < items.Count(); ++i) {
        const TParameterItem &it = *items.Items(i);
        if (FSettings.Selects(it)) {
            w.writeStartElement(QStringLiteral("Item"));
            w.writeAttribute(QStringLiteral("ID"), QString::number(it.ParameterNumberID()));
            if (extra.Contains(ftParameterNames))
                w.writeAttribute(QStringLiteral("Name"), it.Name());
            if (extra.Contains(ftParameterDescriptor))
                w.writeAttribute(QStringLiteral("Description"), it.Description());
            w.writeAttribute(QStringLiteral("Type"), QString::number(int(it.ValueType())));
            w.writeAttribute(QStringLiteral("Value"), ValueText(it, dec, false));
            if (extra.Contains(ftParameterUnit))
                w.writeAttribute(QStringLiteral("Unit"), it.ValueUnitDim());
            if (extra.Contains(ftParameterUnitCode))
                w.writeAttribute(QStringLiteral("UnitCode"), QString::number(it.ValueUnitDimCode()));
            w.writeEndElement();
            ++written;
        }
        DoSaveProgress(items.Count(), i);
    }
    w.writeEndElement();
    w.writeEndElement();
    // This strips the blank line the writer puts before the root. The declaration is then added by
    // hand, just as for the list document.
    while (body.startsWith('\n'))
        body.remove(0, 1);
    QByteArray doc("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    doc += body;
    if (!doc.endsWith('\n'))
        doc += '\n';
    // On a writer error or a short write the result is -1, and the saved file type is left
    // unchanged.
    if (w.hasError() || out.write(doc) != doc.size())
        return -1;
    // The saved file type is recorded only after the bytes went out in full.
    FSettings.SetSavedFileType(sysDef ? sft_SysDefFile : sft_XMLFile);
    return written;
}

// The header uses the list separator from the local settings. csvHeaderSeparator recovers it from
// that header when reading, so a file stays readable under other settings.
int TParameterSaveAndLoader::WriteCsv(QIODevice &out, int selectedCount)
{
    Q_UNUSED(selectedCount);
    const TParameterItems &items = *DeviceItems();
    const QChar sep = LocalSettings()->ListItemSeparator();
    const QChar dec = LocalSettings()->DecimalSeparator();
    QString text = crlf(kCsvHeader1 + sep + kCsvHeader2 + sep + kCsvHeader3);
    int written = 0;
    DoSaveProgress(items.Count(), 0);
    for (int i = 0; i < items.Count(); ++i) {
        const TParameterItem &it = *items.Items(i);
        if (FSettings.Selects(it)) {
            // A text holding the separator or a quote is quoted, so a spreadsheet keeps it in
            // its column; the reader takes the value to the end of the line either way.
            const QString value = ValueText(it, dec, true);
            // Each line holds the ID after a 'P', then the numeric type, then the value. Numbers
            // are never quoted because the reader takes the rest of the line as the value.
            text += crlf(Fmt("P%0.2d", it.ParameterNumberID()) + sep + QString::number(int(it.ValueType())) + sep
                         + (isText(it.ValueType()) ? CsvField(value, sep) : value));
            ++written;
        }
        DoSaveProgress(items.Count(), i);
    }
    // The whole text is built first and written at once. A short write turns the count into -1.
    return writeAll(out, text) ? written : -1;
}

// The header is five lines: the bracketed TypeID, TAG, DESCRIPTOR, MESSAGE and RECORD_NUMBER.
// ReadTxt expects the items from the sixth line on. DeviceInfo must be non-null.
int TParameterSaveAndLoader::WriteTxt(QIODevice &out, int selectedCount)
{
    const TParameterItems &items = *DeviceItems();
    const QChar dec = LocalSettings()->DecimalSeparator();
    const TDeviceIdentData &d = *DeviceInfo();
    QString text = crlf(QStringLiteral("[") + Fmt("TypeID=%d", int(d.TypeID())) + QStringLiteral("]"));
    text += crlf(QStringLiteral("TAG=") + d.Tag());
    text += crlf(QStringLiteral("DESCRIPTOR=") + d.Descriptor());
    text += crlf(QStringLiteral("MESSAGE=") + d.Messages());
    // RECORD_NUMBER is the caller's selectedCount, not the number of lines written below. The
    // reader takes it as the announced count.
    text += crlf(QStringLiteral("RECORD_NUMBER=") + QString::number(selectedCount));
    int written = 0;
    DoSaveProgress(items.Count(), 0);
    for (int i = 0; i < items.Count(); ++i) {
        const TParameterItem &it = *items.Items(i);
        if (FSettings.Selects(it)) {
            // Each item line is "P<number>_VALUE=<value>". ReadTxt takes the number between the
            // first 'P' and "_VALUE", and the value after the following '='.
            text += crlf(Fmt("P%0.2d_VALUE=", it.ParameterNumberID()) + ValueText(it, dec, true));
            ++written;
        }
        DoSaveProgress(items.Count(), i);
    }
    return writeAll(out, text) ? written : -1;
}

// ---------------------------------------------------------------- loading

TLoadedFajlTypes TParameterSaveAndLoader::DetectFileType(const QString &fileName) const
{
    // The file name decides first. Only an unknown name makes the head of the file be inspected.
    const TLoadedFajlTypes byName = FileTypeFromName(fileName);
    if (byName != lft_Unknown)
        return byName;
    QString head;
    if (!ReadFileHead(fileName, head))
        return lft_Unknown;
    // Both XML forms share the root. A "DeviceDatas" element in the head marks the system
    // definition form.
    if (head.contains(kRoot))
        return head.contains(QLatin1String("DeviceDatas")) ? lft_SysDefFile : lft_XMLFile;
    if (head.contains(kCsvHeader1))
        return lft_CSVFile;
    // A text file needs brackets and a "TAG=" key somewhere in its head.
    if (head.contains(QLatin1Char('[')) && head.contains(QLatin1Char(']')) && head.contains(QLatin1String("TAG=")))
        return lft_TEXTFile;
    return lft_Unknown;
}

// The per-read state is reset first, so codes, checksum flag, announced count and raw texts always
// describe the latest read. The result is the number of items added to the temporary list, or -1.
int TParameterSaveAndLoader::ReadFile(const QString &fileName)
{
    FLastLoadCodes.clear();
    FLastFileHadChecksum = false;
    FLastAnnounced = -1;
    FLastReadType = lft_Unknown;
    FRawTexts.clear();
    SetLoadCode(slc_Ok);
    if (fileName.isEmpty()) {
        RecordLoadCode(slc_EmptyFileName);
        return -1;
    }
    if (const int code = CheckFileToRead(fileName); code != slc_Ok) {
        RecordLoadCode(code);
        return -1;
    }
    FLastReadType = DetectFileType(fileName);
    switch (FLastReadType) {
    case lft_SysDefFile:
        return ReadXml(fileName, true);
    case lft_XMLFile:
        return ReadXml(fileName, false);
    case lft_CSVFile:
        return ReadCsv(fileName);
    case lft_TEXTFile:
        return ReadTxt(fileName);
    case lft_Unknown:
        break;
    }
    RecordLoadCode(slc_UnknownFileType);
    return -1;
}

// Any read failure gives 0 here without a further completion call. Otherwise the read items are
// matched and applied, and the count applied is reported.
int TParameterSaveAndLoader::LoadFromFile(const QString &File_Name)
{
    const int added = ReadFile(File_Name);
    if (added <= 0)
        return 0;
    const int result = MatchAndApply();
    DoLoadCompleted(result, LastErrorCodeATLoad());
    return result;
}

// The items stay in the temporary list for the caller to inspect. Completion is reported with 0
// applied.
int TParameterSaveAndLoader::ReadFileToTemporary(const QString &File_Name)
{
    const int added = ReadFile(File_Name);
    if (added <= 0)
        return 0;
    DoLoadCompleted(0, LastErrorCodeATLoad());
    return added;
}

// Too few valid items fail the read. A checksum mismatch is only recorded, and the items are still
// returned. ReadTxt passes checkCrc false, so its -1 file checksum is never compared.
int TParameterSaveAndLoader::FinishRead(int valid, int added, int expected, bool checkCrc, quint32 crc,
                                        qint64 fileCrc)
{
    const int code = CountsCode(valid, added, expected);
    if (valid <= 0) {
        RecordLoadCode(code);
        DoLoadCompleted(0, code);
        return -1;
    }
    if (code != 0)
        RecordLoadCode(code);
    if (checkCrc && qint64(crc) != fileCrc)
        RecordLoadCode(slc_CRCMismatch);
    if (added <= 0) {
        RecordLoadCode(slc_NothingAdded);
        DoLoadCompleted(0, slc_NothingAdded);
        return -1;
    }
    return added;
}

int TParameterSaveAndLoader::ReadXml(const QString &fileName, bool sysDef)
{
    QByteArray bytes;
    QDomDocument dom;
    int code = ReadBoundedXml(fileName, bytes);
    // A parse failure is reported only as slc_ReadError. No line or column reaches the codes.
    if (code == slc_Ok && !dom.setContent(bytes))
        code = slc_ReadError;
    if (code != slc_Ok) {
        RecordLoadCode(code);
        DoLoadCompleted(0, code);
        return -1;
    }
    const QDomElement root = dom.documentElement();
    // Either root name is accepted.
    if (root.isNull() || (root.tagName() != kRoot && root.tagName() != kRootAlt)) {
        RecordLoadCode(slc_NoRootElement);
        return -1;
    }
    TXmlFileHeader header;
    switch (ReadXmlHeader(root, sysDef, header)) {
    case xhr_Ok:
        break;
    case xhr_HeaderInvalid:
        RecordLoadCode(slc_HeaderInvalid);
        return -1;
    case xhr_NoDeviceDatas:
        RecordLoadCode(slc_HeaderInvalid);
        DoLoadCompleted(0, slc_HeaderInvalid);
        return -1;
    case xhr_DeviceMismatch:
        RecordLoadCode(slc_DeviceMismatch);
        DoLoadCompleted(0, slc_DeviceMismatch);
        return -1;
    }
    const QDomElement data = root.firstChildElement(kData);
    if (data.isNull()) {
        RecordLoadCode(slc_NoDataElement);
        return -1;
    }
    // Whether the checksum is checked follows the current settings. Whether the file carried one
    // is recorded separately in FLastFileHadChecksum.
    const bool checkCrc = FSettings.CRCCheckSumOn();
    FLastFileHadChecksum = header.CRCChecksumGiven;
    FLastAnnounced = header.RecordNumber;
    TParameterItems &tmp = TemporaryItems();
    tmp.Clear();
    const int expected = header.RecordNumber;
    DoLoadProgress(expected, 0);
    // Numbers are read with the decimal separator named in the file's header, not the local one.
    const QChar dec = header.DecimalSeparator;
    quint32 crc = TCRC_Generator::kCRCStart;
    int valid = 0, added = 0, done = 0, number = 0;
    tmp.BeginUpdate();
    for (QDomElement e = data.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        ++done;
        // Elements other than "Item" count toward progress but never become items.
        bool ok = e.tagName() == QLatin1String("Item");
        if (ok && e.hasAttribute(QStringLiteral("ID")))
            ok = toInt(e.attribute(QStringLiteral("ID")), number);
        int group = 0, slCode = 0;
        if (ok) {
            const QString g = e.attribute(QStringLiteral("Group"));
            // Group may be a number or a group name. Anything unusable falls back to group 0.
            if (!toInt(g, group))
                group = int(ParamGroupByName(g));
            if (group < 0 || group >= kParamGroupCount)
                group = 0;
            if (!toInt(e.attribute(QStringLiteral("SLCode")), slCode))
                slCode = 0;
            // Same rule as the list document: an Info item with no security level gets a fixed
            // level.
            if (group == pt_Info && slCode == 0)
                slCode = 0x80;
            // Type and Value must both be present, or the element is dropped.
            ok = e.hasAttribute(QStringLiteral("Type")) && e.hasAttribute(QStringLiteral("Value"));
        }
        int type = 0;
        float value = 0;
        const QString valueText = e.attribute(QStringLiteral("Value"));
        if (ok) {
            // An unreadable or out-of-range type is taken as single.
            if (!toInt(e.attribute(QStringLiteral("Type")), type) || type < 0 || type >= kParamValueTypeCount)
                type = t_pvalue_single;
            if (!isText(TParamValueType(type))) {
                double d = 0;
                // The number must parse with the file's separator and fit in a float. An integer
                // value is then cut toward zero, so "12.9" gives 12.
                ok = DocumentTextToDouble(valueText, dec, d, true) && DoubleToSingle(d, value);
                if (type == t_pvalue_integer)
                    value = std::trunc(value);
            }
        }
        if (ok) {
            ++valid;
            TParameterItem *it = tmp.AddUsed();
            it->SetParameterNumberID(number);
            it->SetParamGroup(TParamItemBesorolasType(group));
            it->SetValueType(TParamValueType(type));
            if (isText(TParamValueType(type)))
                setLoadedText(*it, valueText);
            else
                it->SetValue(value);
            // Only the low byte of SLCode is kept.
            it->SetSecurityLevel(quint16(slCode & 0xFF));
            it->ValueChangeOK();
            // FRawTexts grows only together with the temporary list, so index i of the one belongs
            // to item i of the other. Matching relies on that.
            FRawTexts.append(valueText);
            ++added;
            // This folds the stored value the same way WriteXml does, ID and float bits, so a file
            // saved and read again with identical settings yields the same checksum.
            if (checkCrc && number != -1)
                crc = FoldCRC(crc, quint32(qint32(number)), FloatBits(it->Value()));
        }
        DoLoadProgress(expected, done);
    }
    tmp.EndUpdate();
    // The inverted running value is compared with the header's checksum, mirroring the inversion
    // at save time.
    return FinishRead(valid, added, expected, checkCrc, ~crc, header.CRCChecksum);
}

int TParameterSaveAndLoader::ReadCsv(const QString &fileName)
{
    QStringList lines;
    const int code = ReadTextLines(fileName, lines);
    if (code != slc_Ok) {
        RecordLoadCode(code);
        DoLoadCompleted(0, code);
        return -1;
    }
    // The header names the list separator the file was written with; the numbers are read
    // with the decimal separator of the settings, or the other one the file can hold.
    const QChar sep = csvHeaderSeparator(lines.first());
    // The decimal separator comes from the local settings. TextFieldToSingle also gets the list
    // separator, so it can tell which other decimal separator the file may hold.
    const QChar dec = LocalSettings()->DecimalSeparator();
    if (sep.isNull()) {
        RecordLoadCode(slc_BadHeaderLine);
        DoLoadCompleted(0, slc_BadHeaderLine);
        return -1;
    }
    TParameterItems &tmp = TemporaryItems();
    tmp.Clear();
    // Progress runs over all lines, the header included.
    const int total = int(lines.size());
    DoLoadProgress(total, 0);
    int valid = 0, added = 0;
    tmp.BeginUpdate();
    for (int i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // Number and type end at a separator; the value runs to the end of the line, so a
        // text holding the separator stays whole.
        const qsizetype s1 = line.indexOf(sep);
        // Only the first two separators split the line. For "P12;0;a;b" with ';', f1 is "P12", f2
        // is "0" and f3 is the field text of "a;b".
        const qsizetype s2 = s1 < 0 ? -1 : line.indexOf(sep, s1 + 1);
        const QString f1 = s1 < 0 ? line : line.left(s1);
        const QString f2 = s1 < 0 ? QString() : line.mid(s1 + 1, s2 < 0 ? -1 : s2 - s1 - 1);
        const QString f3 = s2 < 0 ? QString() : CsvFieldText(line.mid(s2 + 1));
        // The number is whatever follows the first 'P' in the first field.
        const qsizetype p = f1.indexOf(QLatin1Char('P'));
        int number = 0, type = 0;
        // A missing or unusable type falls back to single, as in the XML reader.
        if (!toInt(f2, type) || type < 0 || type >= kParamValueTypeCount)
            type = t_pvalue_single;
        // An empty text is a text too; an empty number is no line.
        const bool ok = p >= 0 && toInt(f1.mid(p + 1), number)
                        && (!f3.isEmpty() || (s2 >= 0 && isText(TParamValueType(type))));
        // Counting and adding happen together for every accepted line.
        if (ok) {
            float value = 0;
            const bool isNumber = TextFieldToSingle(f3, dec, sep, value);
            ++valid;
            TParameterItem *it = tmp.AddUsed();
            it->SetParameterNumberID(number);
            // Table files carry no group, so every item starts undefined.
            it->SetParamGroup(pt_NotDefined);
            it->SetValueType(TParamValueType(type));
            if (isText(TParamValueType(type)))
                setLoadedText(*it, f3);
            else if (isNumber)
                it->SetValue(type == t_pvalue_integer ? std::trunc(value) : value);
            else {
                // A number that does not read: the text is kept as it stands (never packed
                // into a number) and matching refuses it for a numeric parameter.
                it->SetValueType(t_pvalue_string);
                // The item turns into free text, so a number that does not read stays visible in
                // its original form.
                it->SetValueInStr(f3);
            }
            it->ValueChangeOK();
            // The raw field is kept for ConvertToDeviceType, at the same index as the item.
            FRawTexts.append(f3);
            ++added;
        }
        DoLoadProgress(total, i);
    }
    tmp.EndUpdate();
    // No usable line fails the read, since a table file announces no count.
    if (valid <= 0) {
        RecordLoadCode(slc_NoValidItemNoCount);
        DoLoadCompleted(0, slc_NoValidItemNoCount);
        return -1;
    }
    if (valid != added)
        RecordLoadCode(slc_FewerThanAnnounced);
    if (added <= 0) {
        RecordLoadCode(slc_NothingAdded);
        DoLoadCompleted(0, slc_NothingAdded);
        return -1;
    }
    return added;
}

int TParameterSaveAndLoader::ReadTxt(const QString &fileName)
{
    QStringList lines;
    const int code = ReadTextLines(fileName, lines);
    if (code != slc_Ok) {
        RecordLoadCode(code);
        DoLoadCompleted(0, code);
        return -1;
    }
    const QString first = lines.first();
    // The first line's bracketed text becomes the type name. A first line without brackets is
    // allowed only when some key is found below it.
    const qsizetype open = first.indexOf(QLatin1Char('['));
    const qsizetype close = open < 0 ? -1 : first.indexOf(QLatin1Char(']'), open + 1);
    const bool brackets = open >= 0 && close > open;
    const QString headerText = brackets ? first.mid(open + 1, close - open - 1) : QString();
    static const char *const keys[] = {"TAG=", "DESCRIPTOR=", "MESSAGE=", "RECORD_NUMBER="};
    QString values[4];
    bool found[4] = {false, false, false, false};
    for (int l = 1; l < 5 && l < lines.size(); ++l) {
        const QString line = lines.at(l).trimmed();
        // The key the line begins with; else the first key it holds anywhere.
        int k = -1;
        for (int j = 0; j < 4 && k < 0; ++j)
            if (line.startsWith(QLatin1String(keys[j])))
                k = j;
        for (int j = 0; j < 4 && k < 0; ++j)
            if (line.contains(QLatin1String(keys[j])))
                k = j;
        if (k < 0)
            continue;
        // The value is everything after the key's first occurrence in the trimmed line.
        const qsizetype at = line.indexOf(QLatin1String(keys[k]));
        values[k] = line.mid(at + qsizetype(qstrlen(keys[k])));
        found[k] = true;
    }
    // A file of fewer than five lines has no room for items after the header and is refused.
    if (lines.size() < 5 || (!brackets && !found[0] && !found[1] && !found[2] && !found[3])) {
        RecordLoadCode(slc_BadHeaderLine);
        DoLoadCompleted(0, slc_BadHeaderLine);
        return -1;
    }
    // A missing or unreadable RECORD_NUMBER leaves -1, which is passed on as the announced count.
    int expected = -1;
    if (!found[3] || !toInt(values[3], expected))
        expected = -1;
    FLastAnnounced = expected;

    // The loaded device info is rebuilt from scratch with the program's own factory. A TypeID is
    // taken only from "TypeID=n" with n from 0 to 0xFFFF.
    ClearLoadedDeviceInfo();
    TDeviceIdentData &li = LoadedDeviceInfo();
    li.SetFactoryID(kOwnFactoryID);
    li.SetFactoryName(GetFactoryNameByID(uint8_t(kOwnFactoryID), 0));
    int typeId = 0;
    if (headerText.startsWith(QLatin1String("TypeID=")) && toInt(headerText.mid(7), typeId) && typeId >= 0
        && typeId <= 0xFFFF)
        li.SetTypeID(quint16(typeId));
    li.SetTypeName(headerText);
    li.SetDescriptor(values[1]);
    li.SetMessages(values[2]);
    SetLoadedDeviceInfoPresent(true);
    // The handler sees the loaded info before it is checked against the device.
    if (OnLoadedDeviceInfo)
        OnLoadedDeviceInfo(this, &li);
    if (!CheckLoadedDeviceInfo()) {
        RecordLoadCode(slc_DeviceMismatch);
        DoLoadCompleted(0, slc_DeviceMismatch);
        return -1;
    }

    const QChar dec = LocalSettings()->DecimalSeparator();
    TParameterItems &tmp = TemporaryItems();
    tmp.Clear();
    DoLoadProgress(expected, 0);
    int valid = 0, added = 0, number = 0;
    tmp.BeginUpdate();
    // Items start after the five header lines. Progress is reported relative to that start.
    for (int i = 5; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // A line without "_VALUE" followed by '=' is not an item.
        const qsizetype v = line.indexOf(QLatin1String("_VALUE"));
        const qsizetype p = line.indexOf(QLatin1Char('P'));
        bool ok = true;
        if (p >= 0 && v > p)
            ok = toInt(line.mid(p + 1, v - p - 1), number);
        const qsizetype eq = v < 0 ? -1 : line.indexOf(QLatin1Char('='), v);
        ok = ok && eq >= 0;
        if (ok) {
            const QString text = line.mid(eq + 1);
            float value = 0;
            ++valid;
            TParameterItem *it = tmp.AddUsed();
            it->SetParameterNumberID(number);
            // The file does not name its decimal separator: a number of either kind is read
            // where it is one (the text runs to the line's end, no list separator in it).
            if (TextFieldToSingle(text, dec, QChar(), value)) {
                it->SetValueType(t_pvalue_single);
                it->SetValue(value);
            } else {
                // A text that is not a number and shorter than five characters becomes a
                // four-character text: "ABCD" does, "ABCDE" becomes free text.
                it->SetValueType(text.size() < 5 ? t_pvalue_string4 : t_pvalue_string);
                setLoadedText(*it, text);
            }
            it->ValueChangeOK();
            FRawTexts.append(text);
            ++added;
        }
        DoLoadProgress(expected, i - 4);
    }
    tmp.EndUpdate();
    // Text files have no checksum.
    return FinishRead(valid, added, expected, false, 0, -1);
}

// ---------------------------------------------------------------- matching and applying

TParamStatusIndexek TParameterSaveAndLoader::LimitFailStatus(const TParameterItem &d, float value)
{
    if (d.MaxValueCheck() && value > d.MaxValue())
        return pstTooHigh;
    if (d.MinValueCheck() && value < d.MinValue())
        return pstTooLow;
    return pstValueError;
}

// The device item's definition is copied onto the loaded one inside a single update. The loaded
// value itself is left alone, and the last good value is set to the device's default.
void TParameterSaveAndLoader::TakeOverDefinition(TParameterItem &l, const TParameterItem &d)
{
    l.BeginUpdate();
    l.SetName(d.Name());
    l.SetDescription(d.Description());
    l.SetDefaultValue(d.DefaultValue());
    // A default text is copied only when the loaded item is free text.
    if (l.ValueType() == t_pvalue_string)
        l.SetDefaultValueInStr(d.DefaultValueInStr());
    l.SetLastOkValue(d.DefaultValue());
    l.SetValueUnitDimVisible(true);
    l.SetValueUnitDim(d.ValueUnitDim());
    l.SetValueUnitDimCode(d.ValueUnitDimCode());
    l.SetValueUnitDimVisible(d.ValueUnitDimVisible());
    l.SetValueDecimalNum(d.ValueDecimalNum());
    l.SetMaxValue(d.MaxValue());
    l.SetMaxValueCheck(d.MaxValueCheck());
    l.SetMinValue(d.MinValue());
    l.SetMinValueCheck(d.MinValueCheck());
    l.SetParamGroup(d.ParamGroup());
    l.SetSecurityLevel(d.SecurityLevel());
    l.EndUpdate();
}

// Same types need nothing. Number to number is cut for integers. Text to number is refused. Number
// or text to text uses the file's raw text when there is one, so a single read from "12.50"
// becomes the text "12.50" and not a reformatted float.
bool TParameterSaveAndLoader::ConvertToDeviceType(TParameterItem &l, const TParameterItem &d, const QString &rawText)
{
    const TParamValueType from = l.ValueType();
    const TParamValueType to = d.ValueType();
    if (from == to)
        return true;
    if (!isText(from) && !isText(to)) {
        const float v = to == t_pvalue_integer ? std::trunc(l.Value()) : l.Value();
        l.SetValueType(to);
        // The limit flags are restored from the device item right after the assignment.
        l.SetMaxValueCheck(false); // limits are judged against the device's item
        l.SetMinValueCheck(false);
        const bool ok = l.SetValue(v);
        l.SetMaxValueCheck(d.MaxValueCheck());
        l.SetMinValueCheck(d.MinValueCheck());
        return ok;
    }
    if (isText(from) && !isText(to))
        return false; // a text is never taken for a number
    const QString text = from == t_pvalue_string4 ? String4Text(l) : isText(from) ? l.ValueInStr() : (rawText.isEmpty() ? l.ValueInStr() : rawText.trimmed());
    // A four-character target refuses longer texts instead of cutting them.
    if (to == t_pvalue_string4 && text.size() > 4)
        return false;
    l.SetValueType(to);
    if (to == t_pvalue_string4) {
        l.SetPackedValue(PackString4(text));
        return true;
    }
    return l.SetValueInStr(text);
}

// Every temporary item is compared with the device item of the same number. It gets the device's
// definition and a status, and it is Checked only when it may be applied. A type that had to be
// converted is flagged pstTypeNotMatch even when accepted. Any failure, or an empty list on either
// side, makes the result false.
bool TParameterSaveAndLoader::CheckParametersMatching()
{
    TParameterItems *dev = DeviceItems();
    TParameterItems &tmp = TemporaryItems();
    if (!dev || dev->Count() == 0 || tmp.Count() == 0)
        return false;
    const int count = tmp.Count();
    if (OnStartCheckParametersMatching)
        OnStartCheckParametersMatching(this, count);
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        TParameterItem &l = *tmp.Items(i);
        // Checked is cleared first, so it ends up true only for items that passed this round.
        l.SetChecked(false);
        const TParameterItem *d = dev->GetItemByPID(l.ParameterNumberID());
        if (!d) {
            l.SetStatusIndex(pstNotFound);
            ok = false;
        } else {
            TakeOverDefinition(l, *d);
            // A hidden item (a table the set carries) is not the user's to edit, but its
            // value is checked like any other: a text never becomes its number.
            if (d->ParamGroup() != pt_Hidden && d->ReadOnlyParameter()) {
                l.SetStatusIndex(pstReadOnly);
                ok = false;
            } else {
                const bool sameType = l.ValueType() == d->ValueType();
                // The raw text is looked up by the same index as the item, relying on FRawTexts
                // being parallel to the temporary list.
                const bool converted = sameType || ConvertToDeviceType(l, *d, i < FRawTexts.size() ? FRawTexts.at(i) : QString());
                // Free-text targets skip the limit test.
                const bool passes = converted
                                    && (d->ValueType() == t_pvalue_string || d->ThisValueIsPossibleAssignIn(l.Value()));
                if (passes) {
                    l.SetStatusIndex(sameType ? pstOk : pstTypeNotMatch);
                    l.SetChecked(true);
                } else {
                    l.SetStatusIndex(!converted ? pstTypeNotMatch : LimitFailStatus(*d, l.Value()));
                    ok = false;
                }
            }
        }
        if (OnProgressParametersMatching)
            OnProgressParametersMatching(this, count, i);
    }
    if (OnEndCheckParametersMatching)
        OnEndCheckParametersMatching(this, ok);
    return ok;
}

// This re-checks only the items matching left Checked. At least one must be Checked, or nothing is
// applied.
bool TParameterSaveAndLoader::CheckParametersAtApply()
{
    TParameterItems *dev = DeviceItems();
    TParameterItems &tmp = TemporaryItems();
    if (!dev || dev->Count() == 0 || tmp.Count() == 0 || tmp.GetParamCheckedNum() <= 0)
        return false;
    const int count = tmp.Count();
    if (OnStartParamCheckingATApply)
        OnStartParamCheckingATApply(this, count);
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        TParameterItem &l = *tmp.Items(i);
        if (l.Checked()) {
            const TParameterItem *d = dev->GetItemByPID(l.ParameterNumberID());
            if (!d) {
                l.SetStatusIndex(pstNotFound);
                ok = false;
            } else if (d->ParamGroup() != pt_Hidden && d->ReadOnlyParameter()) {
                l.SetStatusIndex(pstReadOnly);
                ok = false;
            } else if (isText(l.ValueType()) && !isText(d->ValueType())) {
                l.SetStatusIndex(pstTypeNotMatch);
                ok = false;
            } else if (d->ThisValueIsPossibleAssignIn(l.Value()) || d->ValueType() == t_pvalue_string) {
                l.SetStatusIndex(pstOk);
            } else {
                l.SetStatusIndex(LimitFailStatus(*d, l.Value()));
                ok = false;
            }
        }
        if (OnProgressParamCheckingATApply)
            OnProgressParamCheckingATApply(this, count, i);
    }
    if (OnEndParamCheckingATApply)
        OnEndParamCheckingATApply(this, ok);
    return ok;
}

// Every device item's mark and status are reset first, so afterwards Checked marks exactly the
// items this call applied. The temporary list and raw texts are cleared at the end, so a second
// call applies nothing.
int TParameterSaveAndLoader::ApplyCheckedParameters()
{
    TParameterItems *dev = DeviceItems();
    TParameterItems &tmp = TemporaryItems();
    if (!dev)
        return 0;
    int count = 0;
    dev->BeginUpdate();
    for (int i = 0; i < dev->Count(); ++i) {
        TParameterItem &d = *dev->Items(i);
        d.SetChecked(false);
        d.SetStatus(QString());
        d.SetStatusIndex(-1);
    }
    for (int i = 0; i < tmp.Count(); ++i) {
        TParameterItem &l = *tmp.Items(i);
        if (!l.Checked())
            continue;
        TParameterItem *d = dev->GetItemByPID(l.ParameterNumberID());
        if (!d)
            continue;
        // A four-character device item takes packed text when the loaded item is text, and the
        // loaded number otherwise.
        if (d->ValueType() == t_pvalue_string4)
            d->SetPackedValue(isText(l.ValueType()) ? PackString4(l.ValueInStr()) : l.Value());
        else
            d->SetValue(l.Value());
        // The text form is copied for every type, after the value.
        d->SetValueInStr(l.ValueInStr());
        d->SetStatusIndex(pstValidated);
        d->SetChecked(true);
        d->SetStatus(QString());
        l.SetStatusIndex(pstValidated);
        ++count;
    }
    dev->EndUpdate();
    tmp.Clear();
    FRawTexts.clear();
    RecordLoadCode(slc_Ok);
    return count;
}

int TParameterSaveAndLoader::ApplyParameter()
{
    bool ok = true;
    // A custom handler replaces the built-in check entirely and decides through ok.
    if (OnCustomParameterMatchingBeforeApply)
        OnCustomParameterMatchingBeforeApply(this, FSaveLoadParameterHolder, FTemporaryParameterHolder, ok);
    else
        ok = CheckParametersAtApply();
    if (!ok) {
        RecordLoadCode(slc_ApplyCheckFailed);
        return 0;
    }
    return ApplyCheckedParameters();
}

int TParameterSaveAndLoader::MatchAndApply()
{
    bool ok = true;
    // A custom handler may replace the built-in matching. Either way ok decides whether the normal
    // apply runs.
    if (OnCustomParameterMatchingAfterLoad)
        OnCustomParameterMatchingAfterLoad(this, FSaveLoadParameterHolder, FTemporaryParameterHolder, ok);
    else
        ok = CheckParametersMatching();
    if (ok)
        return ApplyParameter();
    // When matching fails, the default is to apply the items that did pass. The handler is asked
    // only when reporting is switched on.
    TApplyParameters answer = mApplyParameter;
    if (FReportOnParameterMatching && OnParameterMatchingError)
        OnParameterMatchingError(this, FSaveLoadParameterHolder, FTemporaryParameterHolder, answer);
    switch (answer) {
    case mApplyParameter:
        // This applies directly, without the check at apply time, so only the items matching left
        // Checked go in.
        return ApplyCheckedParameters();
    case mCancelParameter:
        RecordLoadCode(slc_Ok);
        return 0;
    case mEmptyParameter:
        EmptyParameter();
        return 0;
    }
    return 0;
}

// The loaded items and their raw texts are discarded and the load code is reset.
void TParameterSaveAndLoader::EmptyParameter()
{
    TemporaryItems().Clear();
    FRawTexts.clear();
    SetLoadCode(slc_Ok);
}

// This finds the first Checked item whose status is set and is neither pstOk nor pstValidated. -1
// means there is none.
int TParameterSaveAndLoader::GetFirstWrongCheckedItemIndex() const
{
    const TParameterItems &tmp = TemporaryItems();
    for (int i = 0; i < tmp.Count(); ++i) {
        const TParameterItem &l = *tmp.Items(i);
        const int s = l.StatusIndex();
        if (l.Checked() && s != -1 && s != pstOk && s != pstValidated)
            return i;
    }
    return -1;
}

TParameterItem *TParameterSaveAndLoader::GetFirstWrongCheckedItem() const
{
    const int i = GetFirstWrongCheckedItemIndex();
    return i < 0 ? nullptr : TemporaryItems().Items(i);
}

} // namespace orvex
