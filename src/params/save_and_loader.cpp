// SPDX-License-Identifier: GPL-3.0-or-later
#include "params/save_and_loader.h"

#include "base/bounded_file.h"
#include "base/format.h"
#include "base/safe_file.h"

#include <QBuffer>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamWriter>

#include <charconv>
#include <cmath>

#ifndef ORVEX_VERSION
// A build that does not define ORVEX_VERSION reports 0.0.0, which ProgramVersionNumber pads to
// four fields.
#define ORVEX_VERSION "0.0.0"
#endif

namespace orvex {

namespace {

// Written as ModuleVersion into every header; ReadXmlHeader also compares a file's Version text
// with it.
const QString kModuleVersion = QStringLiteral("2.0.0.0");

// present, when given, tells an absent element from an empty one; both return an empty text.
QString childText(const QDomElement &parent, const char *name, bool *present = nullptr)
{
    const QDomElement e = parent.firstChildElement(QLatin1String(name));
    if (present)
        *present = !e.isNull();
    return e.isNull() ? QString() : e.text();
}

void writeTextElement(QXmlStreamWriter &w, const char *name, const QString &text)
{
    w.writeTextElement(QLatin1String(name), text);
}

// The positions of the year, month and day fields in a date pattern, as an order.
QList<QChar> dateFieldOrder(const QString &pattern)
{
    // A letter missing from the pattern is placed past its end, after the others in y, m, d order,
    // so the result always has three entries; "dd.MM.yyyy" gives d, m, y.
    QList<std::pair<qsizetype, QChar>> found;
    const QString lower = pattern.toLower();
    for (QChar c : {QLatin1Char('y'), QLatin1Char('m'), QLatin1Char('d')}) {
        const qsizetype at = lower.indexOf(c);
        found.append({at < 0 ? lower.size() + found.size() : at, c});
    }
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QChar> order;
    for (const auto &f : found)
        order.append(f.second);
    return order;
}

QStringList numberFields(const QString &text)
{
    // Any run of point, comma, semicolon, slash, backslash, colon, dash or space splits the
    // fields: "13.12.2026" and "13/12 2026" both give 13, 12, 2026.
    static const QRegularExpression sep(QStringLiteral("[.,;\\\\/:\\- ]+"));
    return text.trimmed().split(sep, Qt::SkipEmptyParts);
}

} // namespace

// ---------------------------------------------------------------- TLoadedFileInfo

void TLoadedFileInfo::Clear()
{
    FTitle.clear();
    FVersionNum.clear();
    FModuleVersionNum.clear();
    FCreateDateTime = QDateTime();
    FValidOk = false;
}

void TLoadedFileInfo::Changed()
{
    // Every setter marks the info valid and tells OnChanged; Clear does neither.
    FValidOk = true;
    if (OnChanged)
        OnChanged(this);
}

void TLoadedFileInfo::SetTitle(const QString &v)
{
    FTitle = v;
    Changed();
}

void TLoadedFileInfo::SetVersionNum(const QString &v)
{
    FVersionNum = v;
    Changed();
}

void TLoadedFileInfo::SetModuleVersionNum(const QString &v)
{
    FModuleVersionNum = v;
    Changed();
}

void TLoadedFileInfo::SetCreateDateTime(const QDateTime &v)
{
    FCreateDateTime = v;
    Changed();
}

// ---------------------------------------------------------------- settings

TDeviceFajlSaveLoadSettings::TDeviceFajlSaveLoadSettings() = default;
TDeviceFajlSaveLoadSettings::~TDeviceFajlSaveLoadSettings() = default;

void TDeviceFajlSaveLoadSettings::Assign(const TDeviceFajlSaveLoadSettings &source)
{
    if (&source == this)
        return;
    // Title, the default file types, the default extension and the checksum switch are copied; the
    // version number settings are not.
    FTitle = source.FTitle;
    FDefaultSaveFileType = source.FDefaultSaveFileType;
    FDefaultLoadFileType = source.FDefaultLoadFileType;
    FDefaultFileExt = source.FDefaultFileExt;
    FCRCCheckSumOn = source.FCRCCheckSumOn;
}

QString TDeviceFajlSaveLoadSettings::VersionNumber() const
{
    // With automatic numbering the stored number is ignored, and SetVersionNumber then has no
    // effect.
    return FVersionNumberAuto ? ProgramVersionNumber() : FVersionNumber;
}

void TDeviceFajlSaveLoadSettings::SetVersionNumber(const QString &v)
{
    if (!FVersionNumberAuto)
        FVersionNumber = v;
}

bool TDeviceFajlSaveLoadSettings::SetDefaultSaveFileType(int type)
{
    // A type outside 0 to FileTypeCount() - 1 is refused and the setting kept.
    if (type < 0 || type >= FileTypeCount())
        return false;
    FDefaultSaveFileType = TDefaultSaveFajlTypes(type);
    return true;
}

bool TDeviceFajlSaveLoadSettings::SetDefaultLoadFileType(int type)
{
    if (type < 0 || type >= FileTypeCount())
        return false;
    FDefaultLoadFileType = TDefaultLoadFajlTypes(type);
    return true;
}

QString TDeviceFajlSaveLoadSettings::ProgramVersionNumber()
{
    QStringList parts = QString::fromLatin1(ORVEX_VERSION).split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    return parts.mid(0, 4).join(QLatin1Char('.'));
}

// ---------------------------------------------------------------- TSaveAndLoader

TSaveAndLoader::TSaveAndLoader(TDeviceFajlSaveLoadSettings *settings)
    : FSettings(settings), FDeviceInfo(&FOwnDeviceInfo), FLocalSettings(&FOwnLocalSettings)
{
    // FDeviceInfo and FLocalSettings start at the loader's own members, and the setters fall back
    // to them on null, so neither pointer is ever null.
    ClearLoadedDeviceInfo();
}

TSaveAndLoader::~TSaveAndLoader() = default;

void TSaveAndLoader::SetDeviceInfo(TDeviceIdentData *info)
{
    FDeviceInfo = info ? info : &FOwnDeviceInfo;
}

void TSaveAndLoader::SetLocalSettings(TMyLocalSettingsInfo *settings)
{
    FLocalSettings = settings ? settings : &FOwnLocalSettings;
}

void TSaveAndLoader::SetLoadCode(int code)
{
    // The code is stored even when it is 0; only a nonzero code reaches OnLoadError.
    FLoadCode = code;
    if (code != 0 && OnLoadError)
        OnLoadError(this, code);
}

void TSaveAndLoader::SetSaveCode(int code)
{
    FSaveCode = code;
    if (code != 0 && OnSaveError)
        OnSaveError(this, code);
}

void TSaveAndLoader::DoSaveProgress(int total, int pos)
{
    if (OnSaveProgress)
        OnSaveProgress(this, total, pos);
}

void TSaveAndLoader::DoLoadProgress(int total, int pos)
{
    if (OnLoadProgress)
        OnLoadProgress(this, total, pos);
}

void TSaveAndLoader::DoSaveCompleted(int num, int code)
{
    if (OnSaveCompleted)
        OnSaveCompleted(this, num, code);
}

void TSaveAndLoader::DoLoadCompleted(int num, int code)
{
    if (OnLoadCompleted)
        OnLoadCompleted(this, num, code);
}

QString TSaveAndLoader::FileExtension(const QString &fileName)
{
    // Only the last path component is searched, so a dot in a folder name does not count:
    // "a.tar.gz" gives ".gz", "dir.v2/file" gives "".
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

TLoadedFajlTypes TSaveAndLoader::FileTypeFromName(const QString &fileName) const
{
    const QString ext = FileExtension(fileName).toUpper();
    if (ext.isEmpty())
        return lft_Unknown;
    // The default extension is compared first, so if it is ".xml" such files count as the
    // program's own format.
    if (ext == FSettings->DefaultFileExt().toUpper())
        return lft_SysDefFile;
    if (ext == QLatin1String(".XML"))
        return lft_XMLFile;
    if (ext == QLatin1String(".CSV"))
        return lft_CSVFile;
    if (ext == QLatin1String(".TXT"))
        return lft_TEXTFile;
    return lft_Unknown;
}

bool TSaveAndLoader::ReadFileHead(const QString &fileName, QString &head, qint64 maxBytes)
{
    QByteArray bytes;
    if (!ReadFileStart(fileName, bytes, maxBytes).Ok())
        return false;
    // The bytes are decoded as UTF-8 whatever the file holds.
    head = QString::fromUtf8(bytes);
    return true;
}

namespace {

int LoadCodeOf(const TFileReadResult &r)
{
    switch (r.Error) {
    case TFileReadError::None: return slc_Ok;
    case TFileReadError::NotFound: return slc_FileNotExist;
    case TFileReadError::NotRegular: return slc_NotARegularFile;
    case TFileReadError::TooLarge: return slc_FileTooLarge;
    case TFileReadError::TooDeep: return slc_TooComplex;
    // ReadFailed, and any value not listed, ends as slc_ReadError.
    case TFileReadError::ReadFailed: break;
    }
    return slc_ReadError;
}

} // namespace

int TSaveAndLoader::CheckFileToRead(const QString &fileName)
{
    QFile f;
    // Only opens the file through OpenBoundedFile to learn whether it may be read; the QFile is
    // closed as it goes out of scope.
    return LoadCodeOf(OpenBoundedFile(fileName, f));
}

int TSaveAndLoader::ReadBoundedBytes(const QString &fileName, QByteArray &bytes)
{
    return LoadCodeOf(ReadBoundedFile(fileName, bytes));
}

QString TSaveAndLoader::ReadRefusalText(int code)
{
    // Text only for the three refusals that come from limits; any other code gives an empty text.
    switch (code) {
    case slc_NotARegularFile: return QStringLiteral("not a regular file (a folder, a pipe or a device), which is not read");
    case slc_FileTooLarge:
        // The megabyte figure is MaxSettingsFileBytes divided by 1048576 in integer arithmetic, so
        // a fraction is dropped.
        return QStringLiteral("the file is too large for a file of this kind (more than %1 MB or %2 lines)")
            .arg(TFileLimits::MaxSettingsFileBytes / (1024 * 1024))
            .arg(TFileLimits::MaxTextLines);
    case slc_TooComplex:
        return QStringLiteral("the XML document is nested deeper than %1 levels or holds more than %2 elements, "
                              "which no file of this kind does")
            .arg(TFileLimits::MaxXmlDepth)
            .arg(TFileLimits::MaxXmlElements);
    default: break;
    }
    return {};
}

int TSaveAndLoader::ReadBoundedXml(const QString &fileName, QByteArray &bytes)
{
    // Size and line limits come first; only bytes that pass them are checked for XML depth and
    // element count.
    if (const int code = ReadBoundedBytes(fileName, bytes); code != slc_Ok)
        return code;
    const int code = LoadCodeOf(CheckXmlLimits(bytes, fileName));
    // The bytes are cleared when the document breaks a limit, so a caller that ignores the code
    // has nothing to parse.
    if (code != slc_Ok)
        bytes.clear();
    return code;
}

TSavedFajlTypes TSaveAndLoader::SaveFormatFor(const QString &fileName) const
{
    // A fixed default save type wins; only dsft_AutoByExt looks at the extension, and an unknown
    // or program extension saves in the program's format.
    switch (FSettings->DefaultSaveFileType()) {
    case dsft_SysDefFile:
        return sft_SysDefFile;
    case dsft_XMLFile:
        return sft_XMLFile;
    case dsft_CSVFile:
        return sft_CSVFile;
    case dsft_TEXTFile:
        return sft_TEXTFile;
    case dsft_AutoByExt:
        break;
    }
    switch (FileTypeFromName(fileName)) {
    case lft_XMLFile:
        return sft_XMLFile;
    case lft_CSVFile:
        return sft_CSVFile;
    case lft_TEXTFile:
        return sft_TEXTFile;
    case lft_SysDefFile:
    case lft_Unknown:
        break;
    }
    return sft_SysDefFile;
}

int TSaveAndLoader::SaveToFile(const QString &File_Name, bool IfFileExitOwerride)
{
    // Cleared first, so LastSaveErrorText describes this save only.
    FLastSaveError.clear();
    if (File_Name.isEmpty()) {
        SetSaveCode(slc_EmptyFileName);
        return 0;
    }
    if (!HasSaveSource()) {
        SetSaveCode(slc_NoSource);
        return 0;
    }
    // An existing file is refused unless override is set, before anything is counted or written.
    if (QFileInfo::exists(File_Name) && !IfFileExitOwerride) {
        SetSaveCode(slc_FileExists);
        return 0;
    }
    FSettings->SetSavedFileType(sft_NotDefined);
    const TSavedFajlTypes format = SaveFormatFor(File_Name);

    // Counted before anything is written: a save that selects nothing leaves an existing
    // file as it was.
    const int selected = CountItemsToSave();
    if (selected <= 0) {
        // An empty source and a selection of nothing get different codes; both report completion
        // with 0.
        const int code = SaveSourceIsEmpty() ? slc_EmptyList : slc_NothingSelected;
        SetSaveCode(code);
        DoSaveCompleted(0, code);
        return 0;
    }

    QString target = File_Name;
    // A name without an extension gets DefaultFileExt appended, unless that file exists and
    // override is off; then the bare name is kept.
    if (FileExtension(File_Name).isEmpty()) {
        const QString withExt = File_Name + FSettings->DefaultFileExt();
        if (!QFileInfo::exists(withExt) || IfFileExitOwerride)
            target = withExt;
    }

    // The whole file is made in memory first: the disk is then asked once, and only a
    // file that reached it to the last byte replaces the old one.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const int written = WriteFile(format, buffer, selected);
    // A negative count from WriteFile means the format writer failed; SaveWholeFile is then not
    // called, so the old file stays.
    if (written < 0 || !SaveWholeFile(target, bytes, &FLastSaveError)) {
        if (written < 0)
            FLastSaveError = QStringLiteral("the file could not be made");
        SetSaveCode(slc_WriteFailed);
        DoSaveCompleted(0, slc_WriteFailed);
        return 0;
    }
    // 10 selected and 9 written gives slc_FewerWritten, yet the file is saved and 9 is returned.
    const int code = written == selected ? slc_Ok : (written < selected ? slc_FewerWritten : slc_MoreWritten);
    SetSaveCode(code);
    DoSaveCompleted(written, code);
    return written;
}

QString SaveCause(const TSaveAndLoader &loader)
{
    const QString why = loader.LastSaveErrorText();
    // The reason goes on its own line after CR LF, ready to append to a message; no reason adds
    // nothing.
    return why.isEmpty() ? QString() : QStringLiteral("\r\n") + why;
}

// ---------------------------------------------------------------- numbers in text files

QString TSaveAndLoader::SingleToFixedText(float value, QChar decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    char buf[128];
    // The shortest fixed text that reads back as this very single.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buf, res.ec == std::errc() ? res.ptr - buf : 0);
    qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        text += QLatin1Char('.');
        dot = text.size() - 1;
    }
    // At least two decimals: 5 gives "5.00", 0.1f gives "0.10", 1.125f stays "1.125".
    while (text.size() - dot - 1 < 2)
        text += QLatin1Char('0');
    // The point from to_chars is replaced last, so any decimal separator can be used.
    text[dot] = decimalSeparator;
    return text;
}

bool TSaveAndLoader::FixedTextToSingle(const QString &text, QChar decimalSeparator, float &value)
{
    double d = 0;
    // Tries the given separator, then the point when the given one is something else, so "1.5"
    // also reads with ',' as the separator.
    if (!DocumentTextToDouble(text, decimalSeparator, d, true)
        && (decimalSeparator == QLatin1Char('.') || !DocumentTextToDouble(text, QLatin1Char('.'), d, true)))
        return false;
    return DoubleToSingle(d, value);
}

bool TSaveAndLoader::TextFieldToSingle(const QString &text, QChar decimalSeparator, QChar listSeparator, float &value)
{
    double d = 0;
    // The separators the field can hold as a decimal separator, the given one first. The
    // program's files have no thousands separators, so a text with one point or one comma
    // reads only one way; a text with both is no number.
    for (const QChar dec : {decimalSeparator, QChar(u'.'), QChar(u',')}) {
        // A separator equal to the list separator is skipped: with ',' as both list and decimal
        // separator only '.' is tried.
        if (dec.isNull() || dec == listSeparator)
            continue;
        if (DocumentTextToDouble(text, dec, d, true))
            return DoubleToSingle(d, value);
    }
    return false;
}

// ---------------------------------------------------------------- XML header

void TSaveAndLoader::WriteXmlHeader(QXmlStreamWriter &w, bool withDeviceDatas, int recordNumber,
                                    const quint32 *crc) const
{
    const FormatSettings fs = FLocalSettings->ToFormatSettings();
    w.writeStartElement(QStringLiteral("Header"));
    writeTextElement(w, "Title", FSettings->Title());
    if (FSettings->VersionNumberIncludeOn())
        writeTextElement(w, "Version", FSettings->VersionNumber());
    writeTextElement(w, "ModuleVersion", kModuleVersion);
    FLocalSettings->WriteXml(w);
    const QDateTime now = QDateTime::currentDateTime();
    w.writeStartElement(QStringLiteral("Creation"));
    // Date and time go into separate attributes, each with its own pattern, and ReadXmlHeader
    // parses them back with the patterns it reads from the file.
    w.writeAttribute(QStringLiteral("Date"), FormatDateTime(FLocalSettings->DateFormat(), now, fs));
    w.writeAttribute(QStringLiteral("Time"), FormatDateTime(FLocalSettings->TimeFormat(), now, fs));
    w.writeEndElement();
    if (withDeviceDatas) {
        const TDeviceIdentData &d = *FDeviceInfo;
        w.writeStartElement(QStringLiteral("DeviceDatas"));
        w.writeStartElement(QStringLiteral("FactoryInfo"));
        w.writeAttribute(QStringLiteral("FactoryID"), QString::number(d.FactoryID()));
        w.writeAttribute(QStringLiteral("FactoryName"), d.FactoryName());
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("TypeInfo"));
        w.writeAttribute(QStringLiteral("TypeID"), QString::number(d.TypeID()));
        w.writeAttribute(QStringLiteral("TypeName"), d.TypeName());
        w.writeEndElement();
        writeTextElement(w, "SerialNumber", d.SerialNumber());
        writeTextElement(w, "Tag", d.Tag());
        writeTextElement(w, "Descriptor", d.Descriptor());
        writeTextElement(w, "Messages", d.Messages());
        // An invalid device date is written as TDeviceIdentData::ZeroDate, so the Date element
        // always holds a formatted date.
        const QDateTime date = d.Date().isValid() ? d.Date() : TDeviceIdentData::ZeroDate();
        writeTextElement(w, "Date", FormatDateTime(FLocalSettings->DateFormat(), date, fs));
        w.writeEndElement();
    }
    writeTextElement(w, "Record_Number", QString::number(recordNumber));
    // Without a checksum the element is still written, empty.
    writeTextElement(w, "CRC_Checksum", crc ? TCRC_Generator::LongwordToHex(*crc) : QString());
    w.writeEndElement();
}

void TSaveAndLoader::ClearLoadedDeviceInfo()
{
    FLoadedDeviceInfo.SetFactoryNameAutoComplementByFactoryID(false);
    FLoadedDeviceInfo.SetDeviceTypeNameAutoComplementByDeviceTypeID(false);
    FLoadedDeviceInfo.ClearInit();
    // No DeviceDatas read yet; ReadXmlHeader sets this again when the element is present.
    FLoadedDeviceInfoPresent = false;
}

TXmlHeaderResult TSaveAndLoader::ReadXmlHeader(const QDomElement &root, bool requireDeviceDatas, TXmlFileHeader &out)
{
    // The output and the loaded file info are reset first, so a header rejected part way leaves
    // defaults, not the previous file's values.
    out = TXmlFileHeader();
    FLoadedFileInfo.Clear();
    const QDomElement header = root.firstChildElement(QStringLiteral("Header"));
    if (header.isNull())
        return xhr_HeaderInvalid;

    const QString title = childText(header, "Title");
    QString version;
    if (FSettings->VersionNumberIncludeOn()) {
        bool present = false;
        version = childText(header, "Version", &present);
        // With version numbers on, a Version element that is present but empty rejects the header;
        // an absent one passes.
        if (present && version.isEmpty())
            return xhr_HeaderInvalid;
    }
    // When Version equals kModuleVersion, a missing ModuleVersion or local settings element is
    // accepted and the loader's own settings are used.
    const bool oldVersion = version == kModuleVersion;
    const QString moduleVersion = childText(header, "ModuleVersion");
    if (moduleVersion.isEmpty() && !oldVersion)
        return xhr_HeaderInvalid;

    const QDomElement ls = header.firstChildElement(QLatin1String(TMyLocalSettingsInfo::XmlElementName));
    const QString dec = ls.attribute(QStringLiteral("DecimalSeparator"));
    const QString list = ls.attribute(QStringLiteral("ListItemSeparator"));
    if (ls.isNull() || dec.isEmpty() || list.isEmpty()) {
        if (!oldVersion)
            return xhr_HeaderInvalid;
        out.DecimalSeparator = FLocalSettings->DecimalSeparator();
        out.ListItemSeparator = FLocalSettings->ListItemSeparator();
        out.DateFormat = FLocalSettings->DateFormat();
        out.TimeFormat = FLocalSettings->TimeFormat();
    } else {
        // Only the first character of each separator attribute is kept; DateFormat and TimeFormat
        // fall back to the loader's settings when absent.
        out.DecimalSeparator = dec.at(0);
        out.ListItemSeparator = list.at(0);
        out.DateFormat = ls.attribute(QStringLiteral("DateFormat"), FLocalSettings->DateFormat());
        out.TimeFormat = ls.attribute(QStringLiteral("TimeFormat"), FLocalSettings->TimeFormat());
    }

    FLoadedFileInfo.SetTitle(title);
    FLoadedFileInfo.SetVersionNum(version);
    FLoadedFileInfo.SetModuleVersionNum(moduleVersion);
    const QDomElement creation = header.firstChildElement(QStringLiteral("Creation"));
    QDateTime created;
    // A creation stamp that does not parse is ignored, not treated as an error.
    if (!creation.isNull()
        && ParseFileDateTime(creation.attribute(QStringLiteral("Date")), creation.attribute(QStringLiteral("Time")),
                             out.DateFormat, out.TimeFormat, created))
        FLoadedFileInfo.SetCreateDateTime(created);

    ClearLoadedDeviceInfo();
    const QDomElement dd = header.firstChildElement(QStringLiteral("DeviceDatas"));
    out.HasDeviceDatas = !dd.isNull();
    if (out.HasDeviceDatas) {
        FLoadedDeviceInfoPresent = true;
        TDeviceIdentData &li = FLoadedDeviceInfo;
        bool ok = false;
        // Both codes before either name: a name is looked up with the other code (our
        // name on a ZR560 that reports manufacturer 69 must not turn the code into 151).
        const QDomElement fi = dd.firstChildElement(QStringLiteral("FactoryInfo"));
        const QDomElement ti = dd.firstChildElement(QStringLiteral("TypeInfo"));
        if (!fi.isNull()) {
            const uint id = fi.attribute(QStringLiteral("FactoryID")).toUInt(&ok);
            // A code that is not a number or is above 0xFFFF leaves the value
            // ClearLoadedDeviceInfo set.
            if (ok && id <= 0xFFFF)
                li.SetFactoryID(quint16(id));
        }
        if (!ti.isNull()) {
            const uint id = ti.attribute(QStringLiteral("TypeID")).toUInt(&ok);
            if (ok && id <= 0xFFFF)
                li.SetTypeID(quint16(id));
        }
        if (!fi.isNull() && fi.hasAttribute(QStringLiteral("FactoryName")))
            li.SetFactoryName(fi.attribute(QStringLiteral("FactoryName")));
        if (!ti.isNull() && ti.hasAttribute(QStringLiteral("TypeName")))
            li.SetTypeName(ti.attribute(QStringLiteral("TypeName")));
        bool present = false;
        QString text = childText(dd, "SerialNumber", &present);
        if (present) {
            // A serial number that is the device id keeps the record's id form.
            const uint devId = text.toUInt(&ok);
            // "12345" becomes the device id; "AB-17" or a number above 0xFFFFFF is kept as text,
            // and the serial number is marked as not being the id.
            if (ok && devId <= 0xFFFFFF)
                li.SetDevID(devId);
            else {
                li.SetDevSerialNumberEQDevID(false);
                li.SetSerialNumber(text);
            }
        }
        text = childText(dd, "Tag", &present);
        if (present)
            li.SetTag(text);
        text = childText(dd, "Descriptor", &present);
        if (present)
            li.SetDescriptor(text);
        text = childText(dd, "Messages", &present);
        if (present)
            li.SetMessages(text);
        QDateTime date;
        // Read with the file's date format; a date that does not parse is skipped.
        if (ParseFileDate(childText(dd, "Date"), out.DateFormat, date))
            li.SetDate(date);
    } else if (requireDeviceDatas) {
        return xhr_NoDeviceDatas;
    }

    bool ok = false;
    bool present = false;
    const int records = childText(header, "Record_Number", &present).trimmed().toInt(&ok);
    // -1 when the element is absent or not an integer, so CountsCode can tell a missing count from
    // a count of 0.
    out.RecordNumber = present && ok ? records : -1;
    const QString crcText = childText(header, "CRC_Checksum", &present);
    if (present) {
        quint32 crc = 0;
        // CRCChecksumGiven is false for an empty or malformed text, and the checksum then stays 0.
        out.CRCChecksumGiven = TCRC_Generator::HexToLongword(crcText.trimmed(), crc);
        out.CRCChecksum = out.CRCChecksumGiven ? qint64(crc) : 0;
    }

    // Reached only when the header parsed, with or without DeviceDatas; without it the handler
    // sees the cleared info.
    if (OnLoadedDeviceInfo)
        OnLoadedDeviceInfo(this, &FLoadedDeviceInfo);
    // A plain XML file carries no identity, as a table (CSV) file carries none: there is
    // nothing to compare, and refusing it would refuse the program's own files.
    if (!FLoadedDeviceInfoPresent)
        return xhr_Ok;
    return CheckLoadedDeviceInfo() ? xhr_Ok : xhr_DeviceMismatch;
}

bool TSaveAndLoader::CheckLoadedDeviceInfo()
{
    // With matching off every file passes, with an identity or without one.
    if (!FMonitoringDeviceInfoIsMatchOn)
        return true;
    // Only the factory and type IDs are compared; serial number, tag and names are not.
    bool match = FLoadedDeviceInfoPresent && FDeviceInfo->FactoryID() == FLoadedDeviceInfo.FactoryID()
                 && FDeviceInfo->TypeID() == FLoadedDeviceInfo.TypeID();
    if (OnLoadingDeviceInfoMatching)
        OnLoadingDeviceInfoMatching(this, FDeviceInfo, &FLoadedDeviceInfo, match);
    if (match)
        return true;
    // goOn starts true, so without an OnLoadedDeviceInfoMismatch handler a mismatch still loads.
    bool goOn = true;
    if (OnLoadedDeviceInfoMismatch)
        OnLoadedDeviceInfoMismatch(this, FDeviceInfo, &FLoadedDeviceInfo, goOn);
    return goOn;
}

// ---------------------------------------------------------------- helpers for readers

int TSaveAndLoader::ReadTextLines(const QString &fileName, QStringList &lines)
{
    lines.clear();
    QByteArray bytes;
    if (const int code = ReadBoundedBytes(fileName, bytes); code != slc_Ok)
        return code;
    // Line feeds are counted in the raw bytes, so an over-long file is refused before it is
    // decoded.
    if (bytes.count('\n') >= TFileLimits::MaxTextLines)
        return slc_FileTooLarge;
    QString text;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // Saved as UTF-16 by a spreadsheet or an editor: read as such, not as bytes with a
        // NUL between every two letters.
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                             QStringDecoder::Flag::Stateless);
        // The two byte order bytes are sliced off before decoding; a decoding error rejects the
        // whole file.
        text = utf16.decode(QByteArrayView(bytes).sliced(2));
        if (utf16.hasError())
            return slc_ReadError;
    } else {
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        // Bytes that are not valid UTF-8 are read as Latin-1, which accepts any byte.
        if (utf8.hasError())
            text = QString::fromLatin1(bytes);
    }
    // An empty file, or one holding only a byte order mark, is reported as not existing.
    if (text.isEmpty())
        return slc_FileNotExist;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Line ends are unified first and one final line end is dropped: "a\r\nb\r\n" gives "a" and
    // "b", with no empty last line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    lines = text.split(QLatin1Char('\n'));
    return slc_Ok;
}

int TSaveAndLoader::CountsCode(int valid, int added, int expected)
{
    // With no valid item the code tells a missing count (-1), an announced count of 0 or less, and
    // a positive announced count apart.
    if (valid <= 0) {
        if (expected == -1)
            return slc_NoValidItemNoCount;
        return expected < 1 ? slc_NoValidItemNoneAnnounced : slc_NoValidItemAnnounced;
    }
    // Success needs all three equal: 5 valid, 5 added, 5 announced.
    if (valid == expected && expected == added)
        return slc_Ok;
    // A missing count is told apart before the comparison (-1 is below any count read).
    if (expected == -1)
        return slc_NoAnnouncedCount;
    // 7 valid with 5 announced gives slc_MoreThanAnnounced; 4 valid with 5 announced gives
    // slc_FewerThanAnnounced.
    if (expected < valid)
        return slc_MoreThanAnnounced;
    return slc_FewerThanAnnounced;
}

quint32 TSaveAndLoader::FoldCRC(quint32 crc, quint32 first, quint32 second) const
{
    // Both words go in lowest byte first, so the bytes fed on are the same on any host.
    const uchar bytes[8] = {uchar(first), uchar(first >> 8), uchar(first >> 16), uchar(first >> 24),
                            uchar(second), uchar(second >> 8), uchar(second >> 16), uchar(second >> 24)};
    return FCRC.ReCountCRC(bytes, 8, crc);
}

bool TSaveAndLoader::ParseFileDate(const QString &date, const QString &dateFormat, QDateTime &out)
{
    // A date format with "mmm" or "mmmm" writes the month's name ("13 Dec 2026"), one with
    // "ddd" or "dddd" the weekday's: the month is read back as its number, other words are
    // passed over.
    QString numeric;
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = word.globalMatch(date); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Each word becomes its month number between spaces, or a single space, and the text
        // between words is kept; "13 Dec 2026" becomes "13  12  2026" when MonthOfName gives 12.
        numeric += date.mid(from, m.capturedStart() - from);
        const int month = MonthOfName(m.captured());
        numeric += month > 0 ? QLatin1Char(' ') + QString::number(month) + QLatin1Char(' ') : QStringLiteral(" ");
        from = m.capturedEnd();
    }
    numeric += date.mid(from);
    const QStringList fields = numberFields(numeric);
    // Exactly three numeric fields are needed; a weekday name leaves only a space, so "Mon 13 Dec
    // 2026" also gives three.
    if (fields.size() != 3)
        return false;
    const QList<QChar> order = dateFieldOrder(dateFormat);
    int y = -1, m = -1, d = -1;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int v = fields.at(i).toInt(&ok);
        if (!ok || v < 0)
            return false;
        if (order.at(i) == QLatin1Char('y'))
            y = fields.at(i).size() <= 2 ? (v < 50 ? 2000 + v : 1900 + v) : v;
        else if (order.at(i) == QLatin1Char('m'))
            m = v;
        else
            d = v;
    }
    const QDate qd(y, m, d);
    // QDate rejects impossible dates such as 31 February.
    if (!qd.isValid())
        return false;
    out = QDateTime(qd, QTime(0, 0));
    return true;
}

bool TSaveAndLoader::ParseFileDateTime(const QString &date, const QString &time, const QString &dateFormat,
                                       const QString &timeFormat, QDateTime &out)
{
    // The time is read in the fixed order hour, minute, second, millisecond, not by the time
    // pattern.
    Q_UNUSED(timeFormat);
    QDateTime day;
    if (!ParseFileDate(date, dateFormat, day))
        return false;
    QString t = time.trimmed().toUpper();
    int shift = -1; // -1: 24-hour clock
    // The marks are compared after upper-casing, so "pm" and "p" count too; no mark means a
    // 24-hour clock.
    for (const auto &[mark, add] : {std::pair{"AM", 0}, std::pair{"PM", 12}, std::pair{"A", 0}, std::pair{"P", 12}}) {
        if (t.endsWith(QLatin1String(mark))) {
            t.chop(qsizetype(qstrlen(mark)));
            shift = add;
            break;
        }
    }
    const QStringList fields = numberFields(t);
    // Two to four fields: hour and minute, then optional seconds and milliseconds.
    if (fields.size() < 2 || fields.size() > 4)
        return false;
    int v[4] = {0, 0, 0, 0};
    for (int i = 0; i < fields.size(); ++i) {
        bool ok = false;
        v[i] = fields.at(i).toInt(&ok);
        if (!ok)
            return false;
    }
    if (shift >= 0) {
        if (v[0] < 1 || v[0] > 12)
            return false;
        // 12 AM becomes 0 and 1 PM becomes 13; 12 PM stays 12, since 12 % 12 + 12 = 12.
        v[0] = v[0] % 12 + shift;
    }
    // QTime rejects out-of-range fields such as minute 60 or hour 24.
    const QTime qt(v[0], v[1], v[2], v[3]);
    if (!qt.isValid())
        return false;
    out = QDateTime(day.date(), qt);
    return true;
}

} // namespace orvex
