// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/local_settings.h"

#include <QDomElement>
#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace orvex {

namespace {

// Attribute names in a fixed order. WriteXml and ApplyAttributes both index this table by
// position, so each slot stays tied to the same field.
const char *const kAttributes[] = {"DecimalSeparator", "ListItemSeparator", "DateFormat",
                                   "DateSeparator",    "TimeFormat",        "TimeSeparator"};

// Defaults used by InitDefaultLocalSettings, and as fallbacks when a pattern yields no separator.
const QChar kDefDecimal = QLatin1Char(',');
const QChar kDefList = QLatin1Char(';');
const QChar kDefDateSep = QLatin1Char('.');
const QChar kDefTimeSep = QLatin1Char(':');

// Each character is upper-cased before lookup, so upper-case lists also accept lower-case letters.
// An empty text passes, so callers check for emptiness themselves.
bool onlyFrom(const QString &v, const char *allowed)
{
    const QString set = QString::fromLatin1(allowed);
    for (QChar c : v)
        if (!set.contains(c.toUpper()))
            return false;
    return true;
}

// The null QChar, which ApplyAttributes uses for a value that is not exactly one character, is
// always refused.
bool oneOf(QChar c, const char *allowed) { return !c.isNull() && QString::fromLatin1(allowed).contains(c); }

// The first character of a pattern that separates its fields (not a letter, not a blank).
QChar firstSeparator(const QString &pattern, QChar fallback)
{
    // "dd.mm.yyyy" gives '.', and "h:mm:ss AMPM" gives ':'.
    for (QChar c : pattern)
        if (!c.isLetter() && c != QLatin1Char(' '))
            return c;
    return fallback;
}

QString tidy(QString s)
{
    // Collapses the double spaces left where tokens were dropped and trims the ends.
    while (s.contains(QLatin1String("  ")))
        s.replace(QLatin1String("  "), QLatin1String(" "));
    return s.trimmed();
}

// Walks a Qt format: quoted literals are dropped, every run of one letter goes to token().
template <typename TokenFn>
QString convertQt(const QString &qt, TokenFn token)
{
    QString out;
    for (qsizetype i = 0; i < qt.size();) {
        const QChar c = qt.at(i);
        if (c == QLatin1Char('\'')) {
            const qsizetype end = qt.indexOf(QLatin1Char('\''), i + 1);
            // An unclosed quote drops the rest of the format.
            i = end < 0 ? qt.size() : end + 1;
            continue;
        }
        if (!c.isLetter()) {
            out += c;
            ++i;
            continue;
        }
        qsizetype k = i;
        while (k < qt.size() && qt.at(k) == c)
            ++k;
        // The run length lets token pick the short or long form. A letter that token maps to
        // nothing vanishes, but the characters around it stay.
        out += token(c, int(k - i));
        i = k;
    }
    return tidy(out);
}

} // namespace

QString TLocalSettingsReadStatus::Text() const
{
    // Attribute names the attribute involved in the missing, bad-value and clash results.
    switch (Result) {
    case TLocalSettingsReadResult::lsr_Ok: return QStringLiteral("OK");
    case TLocalSettingsReadResult::lsr_NoElement: return QStringLiteral("No \"LocalSettings\" element");
    case TLocalSettingsReadResult::lsr_MissingAttribute:
        return QStringLiteral("Missing attribute \"%1\" in \"LocalSettings\"").arg(Attribute);
    case TLocalSettingsReadResult::lsr_BadValue:
        return QStringLiteral("Unusable value in \"LocalSettings\" attribute \"%1\"").arg(Attribute);
    case TLocalSettingsReadResult::lsr_SeparatorClash:
        return QStringLiteral("The decimal and the list separator are the same in \"LocalSettings\"");
    }
    return {};
}

QString DatePatternFromQt(const QString &qtFormat)
{
    // Qt "dd.MM.yyyy" becomes "dd.mm.yyyy". Runs of d and M are capped at 4, because five d's mean
    // the whole date in FormatDateTime. Letters other than d, M and y are dropped.
    return convertQt(qtFormat, [](QChar c, int n) -> QString {
        switch (c.unicode()) {
        case 'd': return QString(std::min(n, 4), QLatin1Char('d'));
        case 'M': return QString(std::min(n, 4), QLatin1Char('m'));
        case 'y': return n <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        default: return {};
        }
    });
}

QString TimePatternFromQt(const QString &qtFormat)
{
    // "HH:mm:ss" becomes "hh:mm:ss", and "h:mm:ss AP" becomes "h:mm:ss AMPM". The 'm' stays 'm'
    // because FormatDateTime reads an 'm' after an hour as minutes.
    QString out = convertQt(qtFormat, [](QChar c, int n) -> QString {
        switch (c.unicode()) {
        case 'h':
        case 'H': return n == 1 ? QStringLiteral("h") : QStringLiteral("hh");
        case 'm': return n == 1 ? QStringLiteral("m") : QStringLiteral("mm");
        case 's': return n == 1 ? QStringLiteral("s") : QStringLiteral("ss");
        case 'a':
        case 'A': return QStringLiteral("AMPM");
        case 'p':
        case 'P': return {}; // the "P" of "AP"
        default: return {};  // milliseconds, time zone
        }
    });
    // The separator that stood before a left-out part goes with it.
    while (!out.isEmpty() && QStringLiteral(".:,").contains(out.back()))
        out.chop(1);
    return tidy(out);
}

// The fields start from the system locale's conventions.
TMyLocalSettingsInfo::TMyLocalSettingsInfo() { LoadSystemSettings(); }

TMyLocalSettingsInfo::~TMyLocalSettingsInfo() = default;

void TMyLocalSettingsInfo::SetLocalSettingsMode(TLocalSettingsMode mode)
{
    // Setting the same mode does nothing, so Auto while already in Auto does not reload. Switching
    // to Auto replaces manual values with the system's, and switching to Manual keeps the current
    // values.
    if (mode == FLocalSettingsMode)
        return;
    FLocalSettingsMode = mode;
    if (mode == LSMode_Auto)
        LoadSystemSettings();
}

bool TMyLocalSettingsInfo::SetDateFormat(const QString &v)
{
    // Setting the current value always succeeds, even in Auto mode. A change needs Manual mode and
    // a valid value.
    if (v == FDateFormat)
        return true;
    if (FLocalSettingsMode != LSMode_Manual || !IsValidDateFormat(v))
        return false;
    FDateFormat = v;
    return true;
}

bool TMyLocalSettingsInfo::SetTimeFormat(const QString &v)
{
    if (v == FTimeFormat)
        return true;
    if (FLocalSettingsMode != LSMode_Manual || !IsValidTimeFormat(v))
        return false;
    FTimeFormat = v;
    return true;
}

bool TMyLocalSettingsInfo::SetDecimalSeparator(QChar v)
{
    return SetNumberSeparators(v, FListItemSeparator);
}

bool TMyLocalSettingsInfo::SetListItemSeparator(QChar v)
{
    return SetNumberSeparators(FDecimalSeparator, v);
}

// Setting both at once lets a swap from ',' and ';' to ';' and ',' pass the clash check. The
// single setters would refuse either step on its own, because each step makes the two equal.
bool TMyLocalSettingsInfo::SetNumberSeparators(QChar decimal, QChar list)
{
    if (decimal == FDecimalSeparator && list == FListItemSeparator)
        return true;
    if (FLocalSettingsMode != LSMode_Manual || !IsValidDecimalSeparator(decimal) || !IsValidListSeparator(list)
        || decimal == list)
        return false;
    FDecimalSeparator = decimal;
    FListItemSeparator = list;
    return true;
}

bool TMyLocalSettingsInfo::SetDateSeparator(QChar v)
{
    if (v == FDateSeparator)
        return true;
    if (FLocalSettingsMode != LSMode_Manual || !IsValidDateSeparator(v))
        return false;
    FDateSeparator = v;
    return true;
}

bool TMyLocalSettingsInfo::SetTimeSeparator(QChar v)
{
    if (v == FTimeSeparator)
        return true;
    if (FLocalSettingsMode != LSMode_Manual || !IsValidTimeSeparator(v))
        return false;
    FTimeSeparator = v;
    return true;
}

void TMyLocalSettingsInfo::InitDefaultLocalSettings()
{
    FDateFormat = QStringLiteral("yyyy.mm.dd");
    FTimeFormat = QStringLiteral("h:mm:ss");
    FDecimalSeparator = kDefDecimal;
    FListItemSeparator = kDefList;
    FDateSeparator = kDefDateSep;
    FTimeSeparator = kDefTimeSep;
}

void TMyLocalSettingsInfo::LoadSystemSettings() { LoadFromLocale(QLocale::system()); }

void TMyLocalSettingsInfo::LoadFromLocale(const QLocale &locale)
{
    // Starts from the defaults and replaces each part only when the locale's converted value
    // passes validation. The mode is left unchanged.
    InitDefaultLocalSettings();
    const QString date = DatePatternFromQt(locale.dateFormat(QLocale::ShortFormat));
    if (IsValidDateFormat(date)) {
        FDateFormat = date;
        // The date separator comes from the converted pattern, so "dd.MM.yyyy" gives '.'.
        const QChar sep = firstSeparator(date, kDefDateSep);
        if (IsValidDateSeparator(sep))
            FDateSeparator = sep;
    }
    const QString time = TimePatternFromQt(locale.timeFormat(QLocale::LongFormat));
    if (IsValidTimeFormat(time)) {
        FTimeFormat = time;
        const QChar sep = firstSeparator(time, kDefTimeSep);
        if (IsValidTimeSeparator(sep))
            FTimeSeparator = sep;
    }
    const QString point = locale.decimalPoint();
    // A decimal point longer than one character is ignored, and the defaults stay.
    if (point.size() == 1 && IsValidDecimalSeparator(point.at(0))) {
        FDecimalSeparator = point.at(0);
        // The system has no list separator of its own here: the one spreadsheets of the
        // same convention expect.
        FListItemSeparator = FDecimalSeparator == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(',');
    }
}

bool TMyLocalSettingsInfo::IsValidDateFormat(const QString &v)
{
    // Only Y, M and D letters in any case, plus separators and spaces, are allowed. "dd/mm/yyyy"
    // passes, while "dd-mm-yyyy" fails on '-'. A blank text fails.
    return !v.trimmed().isEmpty() && onlyFrom(v, "YMD.,;\\/: ");
}

bool TMyLocalSettingsInfo::IsValidTimeFormat(const QString &v)
{
    QString rest = v;
    // "AMPM" is removed in any case before the letter check, so "h:mm AMPM" passes while "h:mm
    // am/pm" and "hh:nn" fail.
    rest.remove(QLatin1String("AMPM"), Qt::CaseInsensitive);
    return !v.trimmed().isEmpty() && onlyFrom(rest, "HMS.:,;\\/ ");
}

// Unlike date and time separators, the decimal separator cannot be a space.
bool TMyLocalSettingsInfo::IsValidDecimalSeparator(QChar v) { return oneOf(v, ",.;"); }

bool TMyLocalSettingsInfo::IsValidListSeparator(QChar v) { return oneOf(v, ",.;\\/:"); }

bool TMyLocalSettingsInfo::IsValidDateSeparator(QChar v) { return oneOf(v, ".,;\\/: "); }

bool TMyLocalSettingsInfo::IsValidTimeSeparator(QChar v) { return oneOf(v, ".:,;\\/ "); }

QString TMyLocalSettingsInfo::SeparatorClashText()
{
    return QStringLiteral("The decimal separator and the list separator can not be the same character!\r\n"
                          "Please choose another list separator!");
}

FormatSettings TMyLocalSettingsInfo::ToFormatSettings() const
{
    FormatSettings fs;
    fs.decimalSeparator = FDecimalSeparator;
    // The thousand separator is ',' only when the decimal separator is '.', and '.' otherwise,
    // including for ';'. The list separator is not carried over.
    fs.thousandSeparator = FDecimalSeparator == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    fs.dateSeparator = FDateSeparator;
    fs.timeSeparator = FTimeSeparator;
    return fs;
}

QString TMyLocalSettingsInfo::EffectiveDateFormat() const
{
    QString s = FDateFormat;
    // Only '/' is replaced: "dd/mm/yyyy" with '.' gives "dd.mm.yyyy", and other separators stay as
    // written.
    return s.replace(QLatin1Char('/'), FDateSeparator);
}

QString TMyLocalSettingsInfo::EffectiveTimeFormat() const
{
    QString s = FTimeFormat;
    // Only ':' is replaced by the time separator.
    return s.replace(QLatin1Char(':'), FTimeSeparator);
}

void TMyLocalSettingsInfo::WriteXml(QXmlStreamWriter &w) const
{
    // One element with the six attributes in table order. The mode is not written, but reading the
    // element back switches to Manual.
    w.writeStartElement(QLatin1String(XmlElementName));
    w.writeAttribute(QLatin1String(kAttributes[0]), QString(FDecimalSeparator));
    w.writeAttribute(QLatin1String(kAttributes[1]), QString(FListItemSeparator));
    w.writeAttribute(QLatin1String(kAttributes[2]), FDateFormat);
    w.writeAttribute(QLatin1String(kAttributes[3]), QString(FDateSeparator));
    w.writeAttribute(QLatin1String(kAttributes[4]), FTimeFormat);
    w.writeAttribute(QLatin1String(kAttributes[5]), QString(FTimeSeparator));
    w.writeEndElement();
}

template <typename Lookup>
TLocalSettingsReadStatus TMyLocalSettingsInfo::ApplyAttributes(Lookup attribute)
{
    using R = TLocalSettingsReadResult;
    // All or nothing. All six values are looked up first and the first missing one stops. Then
    // they are validated in order and the first bad one is reported. Only when everything passes
    // are all fields assigned and the mode set to Manual; on any error nothing changes.
    QString v[6];
    for (int i = 0; i < 6; ++i) {
        const QString name = QLatin1String(kAttributes[i]);
        if (!attribute(name, v[i]))
            return {R::lsr_MissingAttribute, name};
    }
    auto bad = [](int i) { return TLocalSettingsReadStatus{R::lsr_BadValue, QLatin1String(kAttributes[i])}; };
    // A separator value must be exactly one character. "" or ",," give the null QChar, which every
    // separator check refuses.
    auto single = [&](int i) { return v[i].size() == 1 ? v[i].at(0) : QChar(); };
    if (!IsValidDecimalSeparator(single(0)))
        return bad(0);
    if (!IsValidListSeparator(single(1)))
        return bad(1);
    if (!IsValidDateFormat(v[2]))
        return bad(2);
    if (!IsValidDateSeparator(single(3)))
        return bad(3);
    if (!IsValidTimeFormat(v[4]))
        return bad(4);
    if (!IsValidTimeSeparator(single(5)))
        return bad(5);
    // A clash is reported against the list separator attribute.
    if (single(0) == single(1))
        return {R::lsr_SeparatorClash, QLatin1String(kAttributes[1])};
    FLocalSettingsMode = LSMode_Manual;
    FDecimalSeparator = single(0);
    FListItemSeparator = single(1);
    FDateFormat = v[2];
    FDateSeparator = single(3);
    FTimeFormat = v[4];
    FTimeSeparator = single(5);
    return {};
}

TLocalSettingsReadStatus TMyLocalSettingsInfo::ReadXml(QXmlStreamReader &reader)
{
    // The reader must sit on the element's start tag. Otherwise it is not moved.
    if (!reader.isStartElement() || reader.name() != QLatin1String(XmlElementName))
        return {TLocalSettingsReadResult::lsr_NoElement, {}};
    const QXmlStreamAttributes attrs = reader.attributes();
    const TLocalSettingsReadStatus status = ApplyAttributes([&](const QString &name, QString &value) {
        if (!attrs.hasAttribute(name))
            return false;
        value = attrs.value(name).toString();
        return true;
    });
    // The reader moves past the element's end whether or not its attributes were accepted, so the
    // caller continues after it.
    reader.skipCurrentElement();
    return status;
}

TLocalSettingsReadStatus TMyLocalSettingsInfo::LoadFromXmlElement(const QDomElement &element)
{
    // Same checks as ReadXml, on a DOM element instead of a stream.
    if (element.isNull() || element.tagName() != QLatin1String(XmlElementName))
        return {TLocalSettingsReadResult::lsr_NoElement, {}};
    return ApplyAttributes([&](const QString &name, QString &value) {
        if (!element.hasAttribute(name))
            return false;
        value = element.attribute(name);
        return true;
    });
}

bool TMyLocalSettingsInfo::operator==(const TMyLocalSettingsInfo &o) const
{
    // Compares the mode as well as all six settings.
    return FLocalSettingsMode == o.FLocalSettingsMode && FDateFormat == o.FDateFormat && FTimeFormat == o.FTimeFormat
        && FDecimalSeparator == o.FDecimalSeparator && FListItemSeparator == o.FListItemSeparator
        && FDateSeparator == o.FDateSeparator && FTimeSeparator == o.FTimeSeparator;
}

} // namespace orvex
