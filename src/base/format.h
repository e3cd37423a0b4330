// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one text formatter. Format strings are written in the code as the
// program has always written them ("%0.2x.%0.2x.%0.6x", "%0.3f", "hh:nn:ss"), so this
// follows those rules exactly: "%x" is upper-case hex, "%f" has two decimals, and the
// precision of an integer conversion is its minimum digit count.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

class QDateTime;

namespace orvex {

// Separators a formatted text uses. Files pass their own; nothing global is switched.
struct FormatSettings {
    QChar decimalSeparator = QLatin1Char('.');
    QChar thousandSeparator = QLatin1Char(',');
    QChar dateSeparator = QLatin1Char('/');
    QChar timeSeparator = QLatin1Char(':');
};

// One argument of Format: an integer, a floating-point value or a text.
class FormatArg {
public:
    enum class Kind { Int, UInt, Double, Text };

    template <typename T>
        requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool>)
    FormatArg(T v) : m_kind(Kind::Int), m_int(v) {}
    template <typename T>
        requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
    FormatArg(T v) : m_kind(Kind::UInt), m_uint(v) {}
    template <typename T>
        requires std::is_enum_v<T>
    FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    FormatArg(bool v) : m_kind(Kind::Int), m_int(v ? 1 : 0) {}
    FormatArg(double v) : m_kind(Kind::Double), m_double(v) {}
    FormatArg(float v) : m_kind(Kind::Double), m_double(v) {}
    FormatArg(const QString &v) : m_kind(Kind::Text), m_text(v) {}
    FormatArg(const char *v) : m_kind(Kind::Text), m_text(QString::fromUtf8(v)) {}
    FormatArg(QChar v) : m_kind(Kind::Text), m_text(v) {}

    Kind kind() const { return m_kind; }
    int64_t toInt() const;
    uint64_t toUInt() const;
    double toDouble() const;
    QString toText() const;

private:
    Kind m_kind;
    int64_t m_int = 0;
    uint64_t m_uint = 0;
    double m_double = 0.0;
    QString m_text;
};

// Formats like the program's Format: %[-][width][.prec]{d,u,x,f,e,g,n,s} and %%.
// A conversion that does not fit its argument (or a missing argument) prints "?"
// in its place instead of failing.
QString Format(const QString &fmt, std::initializer_list<FormatArg> args,
               const FormatSettings &settings = {});

template <typename... A>
QString Fmt(const char *fmt, const A &...args)
{
    return Format(QString::fromLatin1(fmt), {FormatArg(args)...});
}

// Date-time patterns with the tokens yyyy yy m mm mmm mmmm d dd ddd dddd h hh n nn s ss
// z zzz am/pm, '/' and ':' for the settings' separators, and quoted literals. "m" right
// after an hour token (separators between do not count) means minutes.
// The month (1 to 12) of an English month name as FormatDateTime writes it for "mmm" or
// "mmmm" (letter case ignored); 0 for any other text.
int MonthOfName(const QString &name);
QString FormatDateTime(const QString &pattern, const QDateTime &dt,
                       const FormatSettings &settings = {});

// A number as the program's documents hold it: general format with up to 15 significant
// digits and the given decimal separator ("6000", "0.100000001490116", "1E20", "1.5E-7").
// Not-a-number and the infinities give "NAN", "INF" and "-INF".
QString FloatToDocumentText(double value, QChar decimalSeparator);

// A document's number text as a double: only the given decimal separator is accepted (a
// point is refused when the separator is another character), no group separators, spaces
// around it allowed. With allowInfinite, "inf" texts give the infinities; NaN never converts.
bool DocumentTextToDouble(const QString &text, QChar decimalSeparator, double &out, bool allowInfinite = false);
// A double as a single: values up to half a unit in the last place above the largest single
// (the 15-digit text of FLT_MAX lies there) become the largest single; beyond, false.
// Infinities stay infinite; NaN gives false.
bool DoubleToSingle(double value, float &out);

// A text field of a separated file as spreadsheets read it: put in double quotes (inner
// quotes doubled) only when it holds the separator, a quote or a line break, so that every
// other file stays byte for byte what the program has always written.
QString CsvField(const QString &text, QChar separator);
// The reverse for one field: a field in double quotes whose inner quotes are all doubled
// gives its content; any other field is taken as it stands.
QString CsvFieldText(const QString &field);
// A line split at the separator, a quoted field kept whole (a separator inside the quotes
// does not end it); the fields come unquoted.
QStringList CsvSplit(const QString &line, QChar separator);

} // namespace orvex
