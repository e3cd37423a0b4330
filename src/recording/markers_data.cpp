// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/markers_data.h"

#include "base/bounded_file.h"
#include "base/crc_generator.h"
#include "base/safe_file.h"
#include "devicedata/additional_status.h"
#include "devicedata/identity.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace orvex {

const QList<TMarkersLine> &Zr560MarkersLines()
{
    // Each entry is a display name, a byte index and a bit index into the status bytes. The list
    // is built once and shared by every caller; two entries share the name "Delay out of limits"
    // but point at different bytes.
    static const QList<TMarkersLine> lines{
        {QStringLiteral("Tank Full"), 6, 0},
        {QStringLiteral("Tank Empty"), 6, 1},
        {QStringLiteral("Level Lost"), 6, 2},
        {QStringLiteral("First Start"), 5, 0},
        {QStringLiteral("Delay out of limits"), 4, 0},
        {QStringLiteral("Reference Lost"), 4, 1},
        {QStringLiteral("Delay out of limits"), 3, 0},
        {QStringLiteral("Reference Not Found"), 3, 1},
        {QStringLiteral("Flange Not Found"), 3, 2},
        {QStringLiteral("Positive Voltage Error"), 1, 0},
        {QStringLiteral("Negative Voltage Error"), 1, 1},
        {QStringLiteral("VCO1 Voltage Error"), 1, 2},
        {QStringLiteral("VCO2 Voltage Error"), 1, 3},
        {QStringLiteral("EEPROM Error"), 0, 0},
        {QStringLiteral("RAM Error"), 0, 1},
        {QStringLiteral("ROM Error"), 0, 2},
        {QStringLiteral("Digitising Error"), 0, 3},
        {QStringLiteral("Gain Error"), 0, 4},
        {QStringLiteral("Offset Error"), 0, 5},
        {QStringLiteral("Checksum Error Bank Customer 0"), 2, 0},
        {QStringLiteral("Checksum Error Bank Factory 0"), 2, 1},
        {QStringLiteral("Checksum Error Bank Customer 1"), 2, 2},
        {QStringLiteral("Checksum Error Bank Factory 1"), 2, 3},
    };
    return lines;
}

// ---------------------------------------------------------------- the points

TMarkersDiagramData::TMarkersDiagramData(QList<TMarkersLine> lines) : FLines(std::move(lines)) {}

void TMarkersDiagramData::SetMaxPoints(int max)
{
    // The limit is at least 1 (for example, max 0 becomes 1), and the oldest points are dropped
    // from the front until the list fits.
    FMaxElemSzam = std::max(1, max);
    while (int(FPoints.size()) > FMaxElemSzam)
        FPoints.pop_front();
}

QByteArray TMarkersDiagramData::Masked(const QByteArray &bytes) const
{
    // Only bits named by some line survive, and every other bit comes out cleared. The output
    // keeps the input's size. Example: if the only lines for byte 6 use bits 0, 1 and 2, an input
    // byte 6 of 0xFF is stored as 0x07. A line whose ByteID lies beyond the input is skipped.
    QByteArray out(bytes.size(), '\0');
    for (const TMarkersLine &l : FLines)
        if (l.ByteID < bytes.size() && (quint8(bytes.at(l.ByteID)) >> l.BitID) & 1)
            out[l.ByteID] = char(quint8(out.at(l.ByteID)) | (1u << l.BitID));
    return out;
}

void TMarkersDiagramData::AddPoint(const QDateTime &when, const TBaseStatusAndErrorHolder &holder)
{
    // The holder's used bytes are copied one by one through ByteOrZero, then stored through the
    // byte-array overload.
    QByteArray bytes(holder.UsedByteNum(), '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(holder.ByteOrZero(i));
    AddPoint(when, bytes);
}

void TMarkersDiagramData::AddPoint(const QDateTime &when, const QByteArray &bytes)
{
    // The oldest point is removed before the push, so the count never goes above FMaxElemSzam.
    if (int(FPoints.size()) >= FMaxElemSzam)
        FPoints.pop_front();
    FPoints.push_back({when, Masked(bytes)});
    // The record size follows the unmasked input of the most recent point, not of earlier ones.
    FOneRecordSizeInByte = int(bytes.size());
}

void TMarkersDiagramData::Clear()
{
    FPoints.clear();
    FOneRecordSizeInByte = 0;
}

int TMarkersDiagramData::Value(int p, int line) const
{
    // A point or line index out of range reads as 0 rather than failing.
    if (p < 0 || p >= Count() || line < 0 || line >= FLines.size())
        return 0;
    const TMarkersLine &l = FLines.at(line);
    const QByteArray &v = FPoints.at(size_t(p)).Values;
    // A point shorter than the line's ByteID also reads that bit as 0.
    return l.ByteID < v.size() ? (quint8(v.at(l.ByteID)) >> l.BitID) & 1 : 0;
}

// ---------------------------------------------------------------- writing the file

namespace {

void textElement(QXmlStreamWriter &w, const char *name, const QString &text)
{
    w.writeTextElement(QString::fromLatin1(name), text);
}

quint32 pointsChecksum(const QList<TMarkersPoint> &points)
{
    // The CRC is chained over each point's Values in list order, starting from kCRCStart, and the
    // result is inverted. Times are not included, so only the values and their order affect the
    // checksum.
    const TCRC_Generator crc;
    quint32 c = TCRC_Generator::kCRCStart;
    for (const TMarkersPoint &p : points)
        c = crc.ReCountCRC(p.Values, c);
    return ~c;
}

} // namespace

QByteArray MarkersFileBytes(const TMarkersFileContent &content, const TMarkersSaveProgress &progress)
{
    // Dates and times follow the file's own settings, passed to the formatter: nothing
    // process-wide is switched while the file is built.
    const TMyLocalSettingsInfo &ls = content.LocalSettings;
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    // Header elements are written in an order the reader relies on: LocalSettings comes before
    // Creation and DeviceDatas, whose dates are parsed with its formats.
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeStartElement(QString::fromLatin1(markersfile::kRoot));
    w.writeStartElement(QStringLiteral("Header"));
    textElement(w, "Title", QString::fromLatin1(markersfile::kTitle));
    textElement(w, "Version", content.Version);
    ls.WriteXml(w);
    w.writeStartElement(QStringLiteral("Creation"));
    w.writeAttribute(QStringLiteral("Date"), RecordDateText(content.Creation, ls));
    w.writeAttribute(QStringLiteral("Time"), RecordTimeText(content.Creation, ls));
    w.writeEndElement();
    if (content.HasDevice)
        WriteRecordDeviceDatas(w, content.Device, ls, false);
    // Record_Number and CRC_Checksum are computed from the same Points list, which
    // ParseMarkersFile checks against the items it reads back.
    textElement(w, "Record_Number", QString::number(content.Points.size()));
    textElement(w, "CRC_Checksum", TCRC_Generator::LongwordToHex(pointsChecksum(content.Points)));
    w.writeEndElement(); // Header
    w.writeStartElement(QStringLiteral("Markers_Data"));
    for (qsizetype i = 0; i < content.Points.size(); ++i) {
        const TMarkersPoint &p = content.Points.at(i);
        // progress receives (index, total) before each item and a final (total, total) after the
        // loop; with no points, only the final (0, 0) call is made.
        if (progress)
            progress(i, content.Points.size());
        w.writeStartElement(QStringLiteral("Item"));
        // The ID is the point's position, and readItems refuses any item whose ID differs from
        // where it stands.
        w.writeAttribute(QStringLiteral("ID"), QString::number(i));
        w.writeAttribute(QStringLiteral("Date"), RecordDateText(p.Time, ls));
        w.writeAttribute(QStringLiteral("Time"), RecordTimeText(p.Time, ls));
        // Values are written as uppercase hex, two digits per byte; for example, bytes 0x01 0xA0
        // become "01A0".
        w.writeAttribute(QStringLiteral("Values"), QString::fromLatin1(p.Values.toHex().toUpper()));
        w.writeEndElement();
    }
    w.writeEndElement(); // Markers_Data
    if (progress)
        progress(content.Points.size(), content.Points.size());
    w.writeEndElement(); // root
    w.writeEndDocument();
    return bytes;
}

bool SaveMarkersFile(const QString &path, const TMarkersFileContent &content, QString *error,
                     const TMarkersSaveProgress &progress)
{
    return SaveWholeFile(path, MarkersFileBytes(content, progress), error);
}

// ---------------------------------------------------------------- reading the file

QString TMarkersLoadStatus::Text() const
{
    QString text;
    switch (Result) {
    // A successful result yields an empty text even when Detail is set; otherwise Detail follows
    // the fixed sentence on a new line.
    case TMarkersLoadResult::ml_Ok: return {};
    case TMarkersLoadResult::ml_FileError: text = QStringLiteral("The markers file cannot be read."); break;
    case TMarkersLoadResult::ml_NotMarkersFile: text = QStringLiteral("The file is not a markers data file."); break;
    case TMarkersLoadResult::ml_BadHeader: text = QStringLiteral("The markers file's header is damaged."); break;
    case TMarkersLoadResult::ml_DamagedPoint: text = QStringLiteral("The markers file holds a damaged point."); break;
    case TMarkersLoadResult::ml_CountMismatch:
        text = QStringLiteral("The markers file's number of points does not match its header.");
        break;
    case TMarkersLoadResult::ml_ChecksumMismatch:
        text = QStringLiteral("The markers file's checksum does not match its points: the file was changed or damaged.");
        break;
    }
    return Detail.isEmpty() ? text : text + QStringLiteral("\r\n") + Detail;
}

namespace {

TMarkersLoadStatus fail(TMarkersLoadResult r, const QString &detail = {}) { return {r, detail}; }

bool readUInt(const QString &text, quint32 max, quint32 &out)
{
    bool ok = false;
    // Surrounding whitespace is ignored; text that is not a number, or a value above max, is
    // refused. For example, "70000" with max 0xFFFF fails.
    const qulonglong v = text.trimmed().toULongLong(&ok);
    if (!ok || v > max)
        return false;
    out = quint32(v);
    return true;
}

// "DeviceDatas" from the reader standing on its start; false when a part is unreadable.
bool readDevice(QXmlStreamReader &r, const TMyLocalSettingsInfo &ls, TRecordDeviceData &d)
{
    // FactoryInfo and TypeInfo must both be present; the other children are optional, and unknown
    // children are skipped.
    bool factory = false, type = false;
    while (r.readNextStartElement()) {
        const QStringView n = r.name();
        const QXmlStreamAttributes a = r.attributes();
        quint32 id = 0;
        if (n == QLatin1String("FactoryInfo")) {
            if (!readUInt(a.value(QLatin1String("FactoryID")).toString(), 0xFFFF, id))
                return false;
            d.FactoryID = quint16(id);
            d.FactoryName = a.value(QLatin1String("FactoryName")).toString();
            factory = true;
            // Only attributes were read, so the reader is moved past the element's end;
            // readElementText does that itself in the other branches.
            r.skipCurrentElement();
        } else if (n == QLatin1String("TypeInfo")) {
            if (!readUInt(a.value(QLatin1String("TypeID")).toString(), 0xFFFF, id))
                return false;
            d.TypeID = quint16(id);
            d.TypeName = a.value(QLatin1String("TypeName")).toString();
            type = true;
            r.skipCurrentElement();
        } else if (n == QLatin1String("SerialNumber")) {
            d.SerialNumber = r.readElementText();
        } else if (n == QLatin1String("Tag")) {
            d.Tag = r.readElementText();
        } else if (n == QLatin1String("Descriptor")) {
            d.Descriptor = r.readElementText();
        } else if (n == QLatin1String("Messages")) {
            d.Messages = r.readElementText();
        } else if (n == QLatin1String("Date")) {
            QDateTime date;
            const QString text = r.readElementText();
            // The date is parsed with a time of 0:00:00, and it must format back to exactly the
            // same text under the file's settings.
            if (!ParseRecordDateTime(text, QStringLiteral("0:00:00"), ls, date) || RecordDateText(date, ls) != text)
                return false;
            d.Date = date;
        } else {
            r.skipCurrentElement();
        }
    }
    return factory && type && !r.hasError();
}

// A date and time read back must be written the same way with the file's formats: a format
// under which the text reads as some other moment (an odd or ambiguous one) is refused rather
// than giving points that are saved again as something else.
bool readMomentExactly(const QString &date, const QString &time, const TMyLocalSettingsInfo &ls, QDateTime &out)
{
    return ParseRecordDateTime(date, time, ls, out) && RecordDateText(out, ls) == date
        && RecordTimeText(out, ls) == time;
}

TMarkersLoadStatus readHeader(QXmlStreamReader &r, TMarkersFileContent &out, quint32 &count, quint32 &crc)
{
    // A repeated header element overwrites the earlier value, and each repeated Title is checked
    // again.
    bool title = false, version = false, settings = false, creation = false, number = false, checksum = false;
    while (r.readNextStartElement()) {
        const QStringView n = r.name();
        if (n == QLatin1String("Title")) {
            if (r.readElementText() != QLatin1String(markersfile::kTitle))
                return fail(TMarkersLoadResult::ml_NotMarkersFile);
            title = true;
        } else if (n == QLatin1String("Version")) {
            out.Version = r.readElementText();
            version = true;
        } else if (n == QLatin1String(TMyLocalSettingsInfo::XmlElementName)) {
            const TLocalSettingsReadStatus s = out.LocalSettings.ReadXml(r);
            if (!s.Ok())
                return fail(TMarkersLoadResult::ml_BadHeader, s.Text());
            settings = true;
        } else if (n == QLatin1String("Creation")) {
            // Creation and DeviceDatas are refused before LocalSettings, since their dates need
            // its formats.
            if (!settings)
                return fail(TMarkersLoadResult::ml_BadHeader, QStringLiteral("\"Creation\" comes before \"LocalSettings\""));
            const QXmlStreamAttributes a = r.attributes();
            if (!readMomentExactly(a.value(QLatin1String("Date")).toString(), a.value(QLatin1String("Time")).toString(),
                                   out.LocalSettings, out.Creation))
                return fail(TMarkersLoadResult::ml_BadHeader, QStringLiteral("the creation time cannot be read"));
            creation = true;
            r.skipCurrentElement();
        } else if (n == QLatin1String("DeviceDatas")) {
            if (!settings || !readDevice(r, out.LocalSettings, out.Device))
                return fail(TMarkersLoadResult::ml_BadHeader, QStringLiteral("the device's data cannot be read"));
            out.HasDevice = true;
        } else if (n == QLatin1String("Record_Number")) {
            if (!readUInt(r.readElementText(), quint32(markersfile::kMaxItems), count))
                return fail(TMarkersLoadResult::ml_BadHeader, QStringLiteral("\"Record_Number\" is not a number of points"));
            number = true;
        } else if (n == QLatin1String("CRC_Checksum")) {
            const QString hex = r.readElementText().trimmed();
            bool ok = false;
            // Anything other than exactly eight characters leaves ok false and fails; a value of
            // eight hex digits fits quint32.
            crc = hex.size() == 8 ? hex.toUInt(&ok, 16) : 0;
            if (!ok)
                return fail(TMarkersLoadResult::ml_BadHeader, QStringLiteral("\"CRC_Checksum\" is not eight hexadecimal digits"));
            checksum = true;
        } else {
            r.skipCurrentElement();
        }
    }
    // A malformed XML stream is reported as "not a markers file", carrying the reader's message.
    if (r.hasError())
        return fail(TMarkersLoadResult::ml_NotMarkersFile, r.errorString());
    if (!title)
        return fail(TMarkersLoadResult::ml_NotMarkersFile);
    // DeviceDatas is optional; among the others, the first missing one in this fixed order is the
    // one reported.
    for (const auto &[present, name] : {std::pair{version, "Version"}, {settings, "LocalSettings"},
                                        {creation, "Creation"}, {number, "Record_Number"}, {checksum, "CRC_Checksum"}})
        if (!present)
            return fail(TMarkersLoadResult::ml_BadHeader, QStringLiteral("\"%1\" is missing").arg(QLatin1String(name)));
    return {};
}

TMarkersLoadStatus readItems(QXmlStreamReader &r, TMarkersFileContent &out)
{
    while (r.readNextStartElement()) {
        // Non-Item children of Markers_Data are skipped and do not count as positions.
        if (r.name() != QLatin1String("Item")) {
            r.skipCurrentElement();
            continue;
        }
        const qsizetype position = out.Points.size();
        // The cap is checked before an item is read, so a file with more than kMaxItems items
        // fails at the first extra one.
        if (position >= markersfile::kMaxItems)
            return fail(TMarkersLoadResult::ml_DamagedPoint, QStringLiteral("more than %1 points").arg(markersfile::kMaxItems));
        auto damaged = [position](const QString &why) {
            return fail(TMarkersLoadResult::ml_DamagedPoint, QStringLiteral("Point %1: %2").arg(position).arg(why));
        };
        const QXmlStreamAttributes a = r.attributes();
        quint32 id = 0;
        // "ID" is the point's position: a point missing in between would shift every later one.
        if (!readUInt(a.value(QLatin1String("ID")).toString(), quint32(markersfile::kMaxItems), id) || id != position)
            return damaged(QStringLiteral("its ID is not %1").arg(position));
        TMarkersPoint p;
        if (!readMomentExactly(a.value(QLatin1String("Date")).toString(), a.value(QLatin1String("Time")).toString(),
                               out.LocalSettings, p.Time))
            return damaged(QStringLiteral("its date or time cannot be read"));
        const QString hex = a.value(QLatin1String("Values")).toString();
        // Only ASCII hexadecimal digits are accepted.
        const bool hexOnly = std::all_of(hex.begin(), hex.end(), [](QChar c) { return isxdigit(c.unicode()) && c.unicode() < 128; });
        // Values must be an even number of hex digits, encoding 1 to StatusByteCount bytes; for
        // example, "0A1" is refused for its odd length, and an empty string is refused as well.
        if (hex.isEmpty() || hex.size() % 2 != 0 || !hexOnly
            || hex.size() > 2 * TBaseStatusAndErrorHolder::StatusByteCount)
            return damaged(QStringLiteral("its values are not 1 to %1 hexadecimal bytes").arg(TBaseStatusAndErrorHolder::StatusByteCount));
        // Loaded values are stored as read, not passed through Masked, so the checksum is taken
        // over exactly what the file holds.
        p.Values = QByteArray::fromHex(hex.toLatin1());
        out.Points.append(p);
        r.skipCurrentElement();
    }
    if (r.hasError())
        return fail(TMarkersLoadResult::ml_NotMarkersFile, r.errorString());
    return {};
}

} // namespace

TMarkersLoadStatus ParseMarkersFile(const QByteArray &bytes, TMarkersFileContent &out)
{
    // out starts empty; on failure it keeps whatever was read up to that point.
    out = TMarkersFileContent{};
    // Size limits are checked before any XML parsing starts.
    if (const TFileReadResult limits = CheckXmlLimits(bytes, QString()); !limits.Ok())
        return fail(TMarkersLoadResult::ml_FileError, limits.Message);
    QXmlStreamReader r(bytes);
    if (!r.readNextStartElement() || r.name() != QLatin1String(markersfile::kRoot))
        return fail(TMarkersLoadResult::ml_NotMarkersFile);
    quint32 count = 0, crc = 0;
    bool header = false, data = false;
    while (r.readNextStartElement()) {
        // Only the first Header is read, and Markers_Data is taken only after it. A Markers_Data
        // before the Header is skipped and later reported as missing.
        if (r.name() == QLatin1String("Header") && !header) {
            if (TMarkersLoadStatus s = readHeader(r, out, count, crc); !s.Ok())
                return s;
            header = true;
        } else if (r.name() == QLatin1String("Markers_Data") && header && !data) {
            if (TMarkersLoadStatus s = readItems(r, out); !s.Ok())
                return s;
            data = true;
        } else {
            r.skipCurrentElement();
        }
    }
    if (r.hasError())
        return fail(TMarkersLoadResult::ml_NotMarkersFile, r.errorString());
    if (!header)
        return fail(TMarkersLoadResult::ml_NotMarkersFile);
    if (!data)
        return fail(TMarkersLoadResult::ml_DamagedPoint, QStringLiteral("\"Markers_Data\" is missing"));
    // The count is compared only after all items have been read, so a shorter or longer list fails
    // here.
    if (quint32(out.Points.size()) != count)
        return fail(TMarkersLoadResult::ml_CountMismatch,
                    QStringLiteral("The header names %1 points, the file holds %2.").arg(count).arg(out.Points.size()));
    // The checksum is compared last, once the count already matches.
    if (pointsChecksum(out.Points) != crc)
        return fail(TMarkersLoadResult::ml_ChecksumMismatch);
    return {};
}

TMarkersLoadStatus LoadMarkersFile(const QString &path, TMarkersFileContent &out)
{
    QByteArray bytes;
    // The file is read with a size bound of kMaxFileBytes before it is parsed.
    if (const TFileReadResult r = ReadBoundedFile(path, bytes, markersfile::kMaxFileBytes); !r.Ok())
        return fail(TMarkersLoadResult::ml_FileError, r.Message);
    return ParseMarkersFile(bytes, out);
}

} // namespace orvex
