// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/record_file_format.h"

#include "base/format.h"
#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "devices/echo_curve.h"
#include "hart/meas_block.h"
#include "params/param_value_element.h"
#include "params/save_and_loader.h"
#include "tables/vmt_holder.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <QXmlStreamWriter>

namespace orvex {

// ---------------------------------------------------------------- TRecordingFileInfo

void TRecordingFileInfo::InitValues()
{
    FStartRecordingDateTime = QDateTime();
    FEndRecordingDateTime = QDateTime();
    FRecordingTimeSlice = 1;
    FRecordingOptions = 0;
    FRecordingComments.clear();
    FRecordingConfigBlockNum = 0;
    FRecordingDataBlockNum = 0;
    FValidOk = false;
}

// Copies every field, FValidOk included, straight into the members rather than through Store, so
// OnChanged does not fire and this object's own OnChanged handler is kept rather than replaced by
// the source's.
void TRecordingFileInfo::Assign(const TRecordingFileInfo &s)
{
    FStartRecordingDateTime = s.FStartRecordingDateTime;
    FEndRecordingDateTime = s.FEndRecordingDateTime;
    FRecordingTimeSlice = s.FRecordingTimeSlice;
    FRecordingOptions = s.FRecordingOptions;
    FRecordingComments = s.FRecordingComments;
    FRecordingConfigBlockNum = s.FRecordingConfigBlockNum;
    FRecordingDataBlockNum = s.FRecordingDataBlockNum;
    FValidOk = s.FValidOk;
}

template <typename T>
void TRecordingFileInfo::Store(T &field, const T &value)
{
    // A value equal to the stored one changes nothing. For example, SetTimeSlice(1) on a fresh
    // record leaves ValidOk false and calls no handler, because InitValues already set the time
    // slice to 1.
    if (field == value)
        return;
    field = value;
    // The record is marked valid before the handler runs, so a handler reading ValidOk() already
    // sees true.
    FValidOk = true;
    if (OnChanged)
        OnChanged(this);
}

void TRecordingFileInfo::SetStartDateTime(const QDateTime &v) { Store(FStartRecordingDateTime, v); }
void TRecordingFileInfo::SetEndDateTime(const QDateTime &v) { Store(FEndRecordingDateTime, v); }
void TRecordingFileInfo::SetTimeSlice(quint16 v) { Store(FRecordingTimeSlice, v); }
void TRecordingFileInfo::SetOptions(int v) { Store(FRecordingOptions, v); }
void TRecordingFileInfo::SetComments(const QString &v) { Store(FRecordingComments, v); }
void TRecordingFileInfo::SetConfigBlocksNumber(int v) { Store(FRecordingConfigBlockNum, v); }
void TRecordingFileInfo::SetDataBlocksNumber(int v) { Store(FRecordingDataBlockNum, v); }

// ---------------------------------------------------------------- dates, times, versions

QString RecordDateText(const QDateTime &when, const TMyLocalSettingsInfo &ls)
{
    // The date text takes both its format and its separators from the file's local settings, so
    // the reader must parse it with the same settings.
    return FormatDateTime(ls.DateFormat(), when, ls.ToFormatSettings());
}

QString RecordTimeText(const QDateTime &when, const TMyLocalSettingsInfo &ls)
{
    return FormatDateTime(ls.TimeFormat(), when, ls.ToFormatSettings());
}

bool ParseRecordDateTime(const QString &date, const QString &time, const TMyLocalSettingsInfo &ls, QDateTime &out)
{
    // The same rule as every other file of the program that carries a date and a time.
    if (date.size() > 64 || time.size() > 32)
        return false;
    // The date and time halves are parsed with the file's own date and time formats, not the
    // program's current ones.
    return TSaveAndLoader::ParseFileDateTime(date, time, ls.DateFormat(), ls.TimeFormat(), out);
}

QString RecordMomentText(const QDateTime &when, const TMyLocalSettingsInfo &ls)
{
    // Every blank is removed, including any the formats put inside a part. For example, a time of
    // "10:05 PM" becomes "10:05PM" after the "@".
    QString text = RecordDateText(when, ls) + QLatin1Char('@') + RecordTimeText(when, ls);
    text.remove(QLatin1Char(' '));
    return text;
}

bool ParseRecordMomentText(const QString &text, const TMyLocalSettingsInfo &ls, QDateTime &out)
{
    // The split happens at the first '@'. A text without one is rejected before any parsing.
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at < 0)
        return false;
    QString time = text.mid(at + 1);
    // Blanks were taken out on writing; a 12-hour mark is read with or without one.
    return ParseRecordDateTime(text.left(at), time, ls, out);
}

int CompareVersionTexts(const QString &a, const QString &b)
{
    // Only the whole text is trimmed; each dotted part is then read on its own as a 64-bit number.
    const QStringList pa = a.trimmed().split(QLatin1Char('.'));
    const QStringList pb = b.trimmed().split(QLatin1Char('.'));
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        bool oka = true, okb = true;
        const qlonglong va = i < pa.size() ? pa.at(i).toLongLong(&oka) : 0;
        const qlonglong vb = i < pb.size() ? pb.at(i).toLongLong(&okb) : 0;
        // The number-ness of a part is compared before its value. A numeric part beats a
        // non-numeric one, and two non-numeric parts compare equal and the loop moves on.
        if (oka != okb)
            return oka ? 1 : -1;
        if (va != vb)
            return va < vb ? -1 : 1;
    }
    return 0;
}

bool VersionHasCheckedChecksum(const QString &version)
{
    return CompareVersionTexts(version, QString::fromLatin1(recfile::kFirstCheckedVersion)) >= 0;
}

// ---------------------------------------------------------------- writing

namespace {

void textElement(QXmlStreamWriter &w, const char *name, const QString &text)
{
    w.writeTextElement(QString::fromLatin1(name), text);
}

void dateTimeAttributes(QXmlStreamWriter &w, const QDateTime &when, const TMyLocalSettingsInfo &ls)
{
    // These are attributes of the element just opened, so callers must call this right after
    // writeStartElement and before any child or text is written.
    w.writeAttribute(QStringLiteral("Date"), RecordDateText(when, ls));
    w.writeAttribute(QStringLiteral("Time"), RecordTimeText(when, ls));
}

void setWhy(QString *why, const QString &text)
{
    // Every writer accepts a null reason pointer, and this is where that case is skipped.
    if (why)
        *why = text;
}

} // namespace

void WriteRecordDeviceDatas(QXmlStreamWriter &w, const TRecordDeviceData &d, const TMyLocalSettingsInfo &ls,
                            bool withShortAddress)
{
    w.writeStartElement(QStringLiteral("DeviceDatas"));
    w.writeStartElement(QStringLiteral("FactoryInfo"));
    w.writeAttribute(QStringLiteral("FactoryID"), QString::number(d.FactoryID));
    w.writeAttribute(QStringLiteral("FactoryName"), d.FactoryName);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("TypeInfo"));
    w.writeAttribute(QStringLiteral("TypeID"), QString::number(d.TypeID));
    w.writeAttribute(QStringLiteral("TypeName"), d.TypeName);
    w.writeEndElement();
    textElement(w, "SerialNumber", d.SerialNumber);
    textElement(w, "Tag", d.Tag);
    textElement(w, "Descriptor", d.Descriptor);
    textElement(w, "Messages", d.Messages);
    // An invalid device date is written as TDeviceIdentData::ZeroDate, so "Date" always holds a
    // date in the file's format.
    textElement(w, "Date", RecordDateText(d.Date.isValid() ? d.Date : TDeviceIdentData::ZeroDate(), ls));
    // The record file passes true here; the markers file passes false and so has no
    // "ShortAddress".
    if (withShortAddress)
        textElement(w, "ShortAddress", QString::number(d.ShortAddress));
    w.writeEndElement();
}

void WriteRecordHeaderElement(QXmlStreamWriter &w, const TRecordHeader &h)
{
    const TMyLocalSettingsInfo &ls = h.LocalSettings;
    w.writeStartElement(QString::fromLatin1(recfile::kHeader));
    textElement(w, "Version", h.Version);
    // The local settings are written before any date, time or number that depends on them, so a
    // reader can learn the formats first.
    ls.WriteXml(w);
    w.writeStartElement(QStringLiteral("CreationInfo"));
    dateTimeAttributes(w, h.Creation, ls);
    w.writeEndElement();

    WriteRecordDeviceDatas(w, h.Device, ls, true);

    const TRecordingFileInfo &i = h.Info;
    w.writeStartElement(QStringLiteral("RecordingInfo"));
    textElement(w, "Start", RecordMomentText(i.StartDateTime(), ls));
    textElement(w, "End", RecordMomentText(i.EndDateTime(), ls));
    textElement(w, "TimeSlice", QString::number(i.TimeSlice()));
    w.writeStartElement(QStringLiteral("Options"));
    // "Options" is always written; it stays empty unless HasOptions is set, and then only bit 0 of
    // the options is stored.
    if (h.HasOptions)
        textElement(w, "OscilloscopeOn", (i.Options() & 1) ? QStringLiteral("1") : QStringLiteral("0"));
    w.writeEndElement();
    // Only the written text is cut to recfile::kMaxComments characters; the stored comments keep
    // their full length.
    textElement(w, "Comments", i.Comments().left(recfile::kMaxComments));
    textElement(w, "ConfigurationBlocksNumber", QString::number(i.ConfigBlocksNumber()));
    textElement(w, "DataBlocksNumber", QString::number(i.DataBlocksNumber()));
    w.writeEndElement();
    // The checksum comes last in the header, after every value that precedes it.
    textElement(w, recfile::kCRCChecksum, h.Checksum);
    w.writeEndElement();
}

bool WriteConfigBlockItem(QXmlStreamWriter &w, int id, const QDateTime &when, const TRecordSampleSource &src,
                          const TMyLocalSettingsInfo &ls, QString *why)
{
    // Both pointers are checked before anything is written, so a missing part leaves the writer's
    // output unchanged.
    if (!src.Parameters || !src.Table) {
        setWhy(why, QStringLiteral("the device has no parameter list or no table"));
        return false;
    }
    const QChar sep = ls.DecimalSeparator();
    w.writeStartElement(QString::fromLatin1(recfile::kConfigBlocksItem));
    w.writeAttribute(QStringLiteral("ID"), QString::number(id));
    dateTimeAttributes(w, when, ls);
    w.writeStartElement(QStringLiteral("Parameters"));
    // WriteParameterValues returns how many values it wrote. A count of zero or less fails after
    // "Parameters" is closed, with the item element still open.
    const int written = WriteParameterValues(*src.Parameters, w, recfile::kConfigUserLevel, sep);
    w.writeEndElement();
    if (written <= 0) {
        setWhy(why, QStringLiteral("the parameter values could not be written (none readable)"));
        return false;
    }
    w.writeStartElement(QStringLiteral("VolumeMassTable"));
    // An empty table writes an empty element: there is nothing to record, which is no fault.
    if (!src.Table->GetValuesInXmlNode(w, sep) && src.Table->ValuedItemCount() > 0) {
        setWhy(why, QStringLiteral("the level-to-volume table could not be written"));
        return false;
    }
    w.writeEndElement();
    w.writeEndElement();
    // This catches failures reported by the writer itself, such as its device refusing bytes,
    // which the steps above do not check.
    if (w.hasError()) {
        setWhy(why, QStringLiteral("the configuration block could not be written"));
        return false;
    }
    return true;
}

bool WriteDataBlockItem(QXmlStreamWriter &w, int id, const QDateTime &when, const TRecordSampleSource &src,
                        bool withEchoCurve, const TMyLocalSettingsInfo &ls, QString *why)
{
    // The required sources are checked before the item is opened. The echo curve is required only
    // when withEchoCurve is set, and Status is never required.
    if (!src.MeasValues) {
        setWhy(why, QStringLiteral("the device has no measured values"));
        return false;
    }
    if (withEchoCurve && !src.EchoCurve) {
        setWhy(why, QStringLiteral("the device has no echo curve"));
        return false;
    }
    const QChar sep = ls.DecimalSeparator();
    w.writeStartElement(QString::fromLatin1(recfile::kDataBlocksItem));
    w.writeAttribute(QStringLiteral("ID"), QString::number(id));
    dateTimeAttributes(w, when, ls);
    if (!src.MeasValues->AppendMeasureValuesElement(w, sep)) {
        setWhy(why, QStringLiteral("the measured values could not be written"));
        return false;
    }
    // The children's order is fixed: measured values, then the echo curve when requested, then the
    // status data.
    if (withEchoCurve && !src.EchoCurve->WriteOscilloDataElement(w, sep)) {
        setWhy(why, QStringLiteral("the echo curve could not be written"));
        return false;
    }
    w.writeStartElement(QStringLiteral("AdditionalStatusData"));
    // No status bytes read yet leaves the element empty; readers take it without a check.
    if (src.Status)
        src.Status->GetAStatusAndErrorValuesInXmlNode(w);
    w.writeEndElement();
    w.writeEndElement();
    // This check runs after both end elements, so an error anywhere in the item is reported as a
    // single failure.
    if (w.hasError()) {
        setWhy(why, QStringLiteral("the data block could not be written"));
        return false;
    }
    return true;
}

} // namespace orvex
