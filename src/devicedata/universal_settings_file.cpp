// SPDX-License-Identifier: GPL-3.0-or-later
#include "devicedata/universal_settings_file.h"

#include "base/bounded_file.h"
#include "base/safe_file.h"
#include "devicedata/identity.h"

#include <QStringList>

namespace orvex {

namespace {

// The files are a few hundred bytes.
constexpr qint64 kMaxBytes = 64 * 1024;
// One format for both writing and reading, so a saved date always parses back to the same day.
const char *const kDateFormat = "yyyy-MM-dd";

// Appends one "Key=Value" line ending in CR LF. Parse splits on LF and chops the trailing CR, so
// the line reads back with the value unchanged.
void line(QByteArray &out, const char *key, const QString &value)
{
    out += key;
    out += '=';
    out += value.toUtf8();
    out += "\r\n";
}

// Always returns false, so callers can write "return fail(...)". A lineNo of 0 marks a fault in
// the whole file and drops the "Line n:" prefix. Line numbers are 1-based file lines.
bool fail(QString *error, int lineNo, const QString &why)
{
    if (error)
        *error = lineNo > 0 ? QStringLiteral("Line %1: %2").arg(lineNo).arg(why) : why;
    return false;
}

} // namespace

QByteArray TUniversalSettingsFile::Text(const TDeviceIdentData &id, const TUniversalSettings &s)
{
    // Parse refuses any text whose first line, trimmed, is not this marker.
    QByteArray out = QByteArray(kFirstLine) + "\r\n";
    line(out, "Manufacturer", QString::number(id.FactoryID()));
    line(out, "DeviceType", QString::number(id.TypeID()));
    // Six zero-padded upper-case hex digits, for example 0xAB12 gives "00AB12". Parse reads this
    // key back in base 16.
    line(out, "DeviceID", QStringLiteral("%1").arg(id.DevID(), 6, 16, QLatin1Char('0')).toUpper());
    // Only the settings that hold a value are written. An absent one gets no line, and Parse then
    // leaves it empty.
    if (s.Tag)
        line(out, "Tag", *s.Tag);
    if (s.Descriptor)
        line(out, "Descriptor", *s.Descriptor);
    if (s.Date)
        line(out, "Date", s.Date->toString(QString::fromLatin1(kDateFormat)));
    if (s.Message)
        line(out, "Message", *s.Message);
    if (s.FinalAssemblyNumber)
        line(out, "FinalAssemblyNumber", QString::number(*s.FinalAssemblyNumber));
    if (s.LongTag)
        line(out, "LongTag", *s.LongTag);
    return out;
}

bool TUniversalSettingsFile::Save(const QString &fileName, const TDeviceIdentData &id, const TUniversalSettings &s,
                                  QString *error)
{
    return SaveWholeFile(fileName, Text(id, s), error);
}

bool TUniversalSettingsFile::Parse(const QByteArray &text, TUniversalSettings &s, TUniversalSettingsSource &source,
                                   QString *error)
{
    // Both outputs are reset, so nothing from an earlier call survives. After a failure they still
    // hold what was read before the faulty line.
    s = {};
    source = {};
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    // Splitting an empty text still yields one empty line, so an empty file fails here on the
    // marker check.
    if (lines.isEmpty() || lines.first().trimmed() != QLatin1String(kFirstLine))
        return fail(error, 0, QStringLiteral("This is not a HART device settings file."));
    // Checks one text setting against a device limit. The length is counted in QString characters,
    // and every character must be printable ASCII from 0x20 to 0x7E. The value is not trimmed, so
    // spaces around it are kept and count toward the limit.
    auto textValue = [&](std::optional<QString> &into, const QString &value, int max, int no) {
        if (value.size() > max)
            return fail(error, no, QStringLiteral("the text is longer than %1 characters").arg(max));
        for (QChar c : value)
            if (c.unicode() < 0x20 || c.unicode() > 0x7E)
                return fail(error, no, QStringLiteral("the text holds a character a HART device cannot store"));
        into = value;
        return true;
    };
    // Starts after the marker line. The index i is 0-based, so i + 1 is the file line that error
    // messages report.
    for (int i = 1; i < lines.size(); ++i) {
        QString l = lines.at(i);
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        // Blank lines and lines starting with ';' are comments and are skipped.
        if (l.trimmed().isEmpty() || l.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype eq = l.indexOf(QLatin1Char('='));
        // eq is -1 when the line has no '=' and 0 when the key is empty; both are refused.
        if (eq <= 0)
            return fail(error, i + 1, QStringLiteral("a line without \"Key=Value\""));
        const QString key = l.left(eq).trimmed();
        const QString value = l.mid(eq + 1);
        bool ok = true;
        // Both ids accept 0 to 65535. If a key appears twice, the later line wins.
        if (key == QLatin1String("Manufacturer") || key == QLatin1String("DeviceType")) {
            const int v = value.trimmed().toInt(&ok);
            if (!ok || v < 0 || v > 0xFFFF)
                return fail(error, i + 1, QStringLiteral("%1 is not a number").arg(key));
            (key == QLatin1String("Manufacturer") ? source.FactoryID : source.TypeID) = v;
        } else if (key == QLatin1String("DeviceID")) {
            const qint64 v = value.trimmed().toLongLong(&ok, 16);
            if (!ok || v < 0 || v > 0xFFFFFF)
                return fail(error, i + 1, QStringLiteral("the device ID is not six hexadecimal digits"));
            source.DevID = v;
        } else if (key == QLatin1String("Tag")) {
            if (!textValue(s.Tag, value, 8, i + 1))
                return false;
        } else if (key == QLatin1String("Descriptor")) {
            if (!textValue(s.Descriptor, value, 16, i + 1))
                return false;
        } else if (key == QLatin1String("Message")) {
            if (!textValue(s.Message, value, 32, i + 1))
                return false;
        } else if (key == QLatin1String("LongTag")) {
            if (!textValue(s.LongTag, value, 32, i + 1))
                return false;
        } else if (key == QLatin1String("Date")) {
            // Only yyyy-MM-dd is accepted. Surrounding spaces are trimmed first, unlike the text
            // settings.
            const QDate d = QDate::fromString(value.trimmed(), QString::fromLatin1(kDateFormat));
            // HART dates run from 1900 to 2155.
            if (!d.isValid() || d.year() < 1900 || d.year() > 2155)
                return fail(error, i + 1, QStringLiteral("the date is not a valid yyyy-mm-dd date"));
            s.Date = d;
        } else if (key == QLatin1String("FinalAssemblyNumber")) {
            const qint64 v = value.trimmed().toLongLong(&ok);
            if (!ok || v < 0 || v > 0xFFFFFF)
                return fail(error, i + 1, QStringLiteral("the final assembly number is not between 0 and 16777215"));
            s.FinalAssemblyNumber = uint32_t(v);
        } else {
            return fail(error, i + 1, QStringLiteral("unknown setting \"%1\"").arg(key));
        }
    }
    // The identity is required. The -1 defaults of TUniversalSettingsSource show which of the
    // three keys never appeared.
    if (source.FactoryID < 0 || source.TypeID < 0 || source.DevID < 0)
        return fail(error, 0, QStringLiteral("The file does not name the device it was saved from."));
    return true;
}

bool TUniversalSettingsFile::Load(const QString &fileName, TUniversalSettings &s, TUniversalSettingsSource &source,
                                  QString *error)
{
    QByteArray bytes;
    // Reads at most kMaxBytes. On failure the reader's message becomes the error, and Parse is not
    // reached.
    const TFileReadResult read = ReadBoundedFile(fileName, bytes, kMaxBytes);
    if (!read.Ok()) {
        if (error)
            *error = read.Message;
        return false;
    }
    return Parse(bytes, s, source, error);
}

} // namespace orvex
