// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/format.h"

#include <QDateTime>
#include <algorithm>
#include <QLocale>

#include <cfloat>
#include <cmath>
#include <vector>

namespace orvex {

// Each kind becomes a signed 64-bit value. Non-finite doubles give 0. Finite doubles are clamped
// to ±9.2e18, which lies inside the int64 range, and then truncated toward zero, so 2.9 gives 2
// and -2.9 gives -2. Text is parsed with toLongLong, which gives 0 for text it cannot read.
int64_t FormatArg::toInt() const
{
    switch (m_kind) {
    case Kind::Int: return m_int;
    case Kind::UInt: return static_cast<int64_t>(m_uint);
    case Kind::Double:
        if (!std::isfinite(m_double))
            return 0;
        return static_cast<int64_t>(std::trunc(std::clamp(m_double, -9.2e18, 9.2e18)));
    case Kind::Text: return m_text.toLongLong();
    }
    return 0;
}

// An UInt keeps its full 64-bit value. Every other kind goes through toInt, so a negative value
// wraps: -1 gives 18446744073709551615.
uint64_t FormatArg::toUInt() const
{
    return m_kind == Kind::UInt ? m_uint : static_cast<uint64_t>(toInt());
}

double FormatArg::toDouble() const
{
    switch (m_kind) {
    case Kind::Int: return static_cast<double>(m_int);
    case Kind::UInt: return static_cast<double>(m_uint);
    case Kind::Double: return m_double;
    case Kind::Text: return m_text.toDouble();
    }
    return 0.0;
}

QString FormatArg::toText() const
{
    switch (m_kind) {
    case Kind::Int: return QString::number(m_int);
    case Kind::UInt: return QString::number(m_uint);
    // 15 significant digits, so a float 0.1 stored as a double prints as "0.100000001490116".
    case Kind::Double: return QString::number(m_double, 'g', 15);
    case Kind::Text: return m_text;
    }
    return {};
}

namespace {

// Left-pads with zeros up to minDigits, so ("7", 3) gives "007". A minDigits at or below the
// length, including the -1 Format uses for "no precision", leaves the digits unchanged.
QString zeroPadded(QString digits, int minDigits)
{
    if (minDigits > digits.size())
        digits.prepend(QString(minDigits - digits.size(), QLatin1Char('0')));
    return digits;
}

bool hasNonZeroDigit(const QString &s)
{
    // Tells a real negative number from a negative zero left by rounding, such as "-0.00".
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c >= QLatin1Char('1') && c <= QLatin1Char('9'); });
}

QString specialFloat(double v)
{
    // Only called for non-finite values, so anything that is not NaN is an infinity and its sign
    // picks the text.
    if (std::isnan(v))
        return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString withSeparators(QString s, const FormatSettings &fs)
{
    // QString::number always writes '.' as its decimal point, so swapping every point puts in the
    // settings' separator.
    s.replace(QLatin1Char('.'), fs.decimalSeparator);
    return s;
}

QString fixed(double v, int prec, const FormatSettings &fs)
{
    if (!std::isfinite(v))
        return specialFloat(v);
    // Rounds to prec decimals, so -0.004 with prec 2 becomes "-0.00" here before the sign is
    // dropped.
    QString s = QString::number(v, 'f', prec);
    if (s.startsWith(QLatin1Char('-')) && !hasNonZeroDigit(s))
        s.remove(0, 1); // "-0.00" prints as "0.00"
    return withSeparators(s, fs);
}

QString grouped(double v, int prec, const FormatSettings &fs)
{
    if (!std::isfinite(v))
        return specialFloat(v);
    // The magnitude is formatted and the sign is put back at the end, so the separators are
    // counted on digits only.
    QString s = QString::number(std::fabs(v), 'f', prec);
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    QString intPart = dot < 0 ? s : s.left(dot);
    const QString frac = dot < 0 ? QString() : s.mid(dot + 1);
    // Working from the right keeps the smaller insert positions valid. For "1234567" it inserts at
    // 4 and then at 1, giving "1,234,567". An integer part of three digits or fewer starts at i <=
    // 0 and gets no separator.
    for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
        intPart.insert(i, fs.thousandSeparator);
    QString out = intPart;
    if (!frac.isEmpty())
        out += fs.decimalSeparator + frac;
    // The sign returns only if a non-zero digit survived rounding. For example, -1234567.891 with
    // prec 2 becomes "-1,234,567.89", while -0.001 gives "0.00".
    if (v < 0 && hasNonZeroDigit(out))
        out.prepend(QLatin1Char('-'));
    return out;
}

// "1.23450000000000E+003": precision counts significant digits, the exponent has at
// least three digits.
QString scientific(double v, int prec, const FormatSettings &fs)
{
    if (!std::isfinite(v))
        return specialFloat(v);
    prec = std::clamp(prec, 1, 18);
    // The 'e' format takes the number of digits after the point, so prec-1 gives prec significant
    // digits. toUpper turns the exponent letter into 'E' so the search below finds it.
    QString s = QString::number(v, 'e', prec - 1).toUpper();
    const qsizetype e = s.indexOf(QLatin1Char('E'));
    if (e >= 0) {
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        QChar sign = QLatin1Char('+');
        // The exponent's sign is split off so the zero padding goes between the sign and the
        // digits: "E-07" becomes "E-007".
        if (exp.startsWith(QLatin1Char('-')) || exp.startsWith(QLatin1Char('+'))) {
            sign = exp.at(0);
            exp.remove(0, 1);
        }
        s = mant + QLatin1Char('E') + sign + zeroPadded(exp, 3);
    }
    return withSeparators(s, fs);
}

QString general(double v, int prec, const FormatSettings &fs)
{
    if (!std::isfinite(v))
        return specialFloat(v);
    prec = std::clamp(prec, 1, 18);
    // Here prec counts significant digits. The upper-casing makes an exponent read "E".
    return withSeparators(QString::number(v, 'g', prec).toUpper(), fs);
}

QString hexOf(const FormatArg &a)
{
    uint64_t u;
    // Unsigned arguments print as they are; text and doubles go through toInt first.
    if (a.kind() == FormatArg::Kind::UInt) {
        u = a.toUInt();
    } else {
        const int64_t i = a.toInt();
        // A negative value prints as its two's complement in 32 bits when it fits there.
        u = (i < 0 && i >= INT32_MIN) ? static_cast<uint32_t>(i) : static_cast<uint64_t>(i);
    }
    // Hex letters are upper case, and a signed -1 gives "FFFFFFFF". A value below INT32_MIN keeps
    // its 64-bit two's complement and so prints 16 digits.
    return QString::number(u, 16).toUpper();
}

} // namespace

QString Format(const QString &fmt, std::initializer_list<FormatArg> args, const FormatSettings &fs)
{
    // `next` is the argument cursor shared by every conversion. Each known conversion takes one
    // argument, each '*' takes one, and "index:" moves it.
    const std::vector<FormatArg> argv(args);
    QString out;
    out.reserve(fmt.size() + 16);
    size_t next = 0;
    const qsizetype n = fmt.size();

    // Reads either a '*' or a run of digits. A '*' takes the integer value of the next argument,
    // or 0 when none is left. A digit run is capped at 1000, so "99999" gives 1000. With neither,
    // value becomes 0, so "%.f" gets prec 0, not -1.
    auto readNumber = [&](qsizetype &i, int &value) -> bool {
        if (i < n && fmt.at(i) == QLatin1Char('*')) {
            value = next < argv.size() ? static_cast<int>(argv[next++].toInt()) : 0;
            ++i;
            return true;
        }
        bool any = false;
        value = 0;
        while (i < n && fmt.at(i).isDigit()) {
            value = std::min(value * 10 + fmt.at(i).digitValue(), 1000);
            ++i;
            any = true;
        }
        return any;
    };

    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = fmt.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        // "%%" prints one percent sign and takes no argument.
        if (i + 1 < n && fmt.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        // %[index:][-][width][.prec]type
        {
            // A digit run followed by ':' sets the cursor, so "%1:s" prints argv[1] and later
            // conversions continue from argv[2]. Digits without a ':' are left for the width read,
            // because j does not move.
            qsizetype k = j;
            int idx = 0;
            while (k < n && fmt.at(k).isDigit())
                idx = std::min(idx * 10 + fmt.at(k++).digitValue(), 1000);
            if (k > j && k < n && fmt.at(k) == QLatin1Char(':')) {
                next = static_cast<size_t>(std::max(idx, 0));
                j = k + 1;
            }
        }
        bool left = false;
        if (j < n && fmt.at(j) == QLatin1Char('-')) {
            left = true;
            ++j;
        }
        int width = 0;
        readNumber(j, width);
        int prec = -1;
        if (j < n && fmt.at(j) == QLatin1Char('.')) {
            ++j;
            readNumber(j, prec);
        }
        // A conversion cut off by the end of fmt is copied as written: a trailing "%5" stays "%5"
        // and formatting stops.
        if (j >= n) { // unfinished conversion: keep the text as it stands
            out += fmt.mid(i);
            break;
        }
        // The type letter ignores case, so "%X" and "%x" both give upper-case hex.
        const QChar type = fmt.at(j).toLower();
        const FormatArg empty{QString()};
        // Past the last argument an empty text argument is used, so numeric conversions print 0
        // and %s prints nothing.
        const FormatArg &a = next < argv.size() ? argv[next] : empty;
        QString field;
        bool known = true;
        switch (type.unicode()) {
        case 'd': {
            const int64_t v = a.toInt();
            // Negating through uint64 gives INT64_MIN its magnitude without signed overflow. The
            // precision pads only the digits and the sign stays in front: -5 with prec 3 gives
            // "-005".
            const QString digits = zeroPadded(QString::number(v < 0 ? -static_cast<uint64_t>(v) : static_cast<uint64_t>(v)), prec);
            field = v < 0 ? QLatin1Char('-') + digits : digits;
            break;
        }
        case 'u': field = zeroPadded(QString::number(a.toUInt()), prec); break;
        case 'x': field = zeroPadded(hexOf(a), prec); break;
        // Without a precision, %f and %n use 2 decimals and %e and %g use 15 significant digits.
        case 'f': field = fixed(a.toDouble(), prec < 0 ? 2 : prec, fs); break;
        case 'n': field = grouped(a.toDouble(), prec < 0 ? 2 : prec, fs); break;
        case 'e': field = scientific(a.toDouble(), prec < 0 ? 15 : prec, fs); break;
        case 'g': field = general(a.toDouble(), prec < 0 ? 15 : prec, fs); break;
        case 's':
            field = a.toText();
            // For %s the precision is a maximum length: "%.3s" of "abcdef" gives "abc".
            if (prec >= 0 && field.size() > prec)
                field.truncate(prec);
            break;
        default: known = false; break;
        }
        // An unknown type letter copies the whole spec, such as "%5q", unchanged and takes no
        // argument, though a '*' inside it has already moved the cursor.
        if (!known) {
            out += fmt.mid(i, j - i + 1);
            i = j;
            continue;
        }
        ++next;
        // Width pads with spaces and never truncates. It right-aligns unless '-' was given: 42
        // gives "   42" for "%5d" and "42   " for "%-5d". A negative '*' width adds no padding.
        if (field.size() < width) {
            const QString pad(width - field.size(), QLatin1Char(' '));
            field = left ? field + pad : pad + field;
        }
        out += field;
        i = j;
    }
    return out;
}

namespace {

// English names indexed by month-1. The day tables are indexed by QDate::dayOfWeek()-1, where
// Monday is 1 and Sunday is 7.
const char *const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char *const kShortDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const kLongDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Two digits with a leading zero, so 7 gives "07". Larger values are not cut.
QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

bool hasAmPm(const QString &p)
{
    const QString l = p.toLower();
    // One marker anywhere switches the whole pattern to a 12-hour clock, even one inside a quoted
    // literal.
    return l.contains(QLatin1String("am/pm")) || l.contains(QLatin1String("a/p")) || l.contains(QLatin1String("ampm"));
}

} // namespace

int MonthOfName(const QString &name)
{
    // Gives 1-based months: "sep" and "SEPTEMBER" both give 9. Partial or other-language names
    // give 0.
    for (int m = 0; m < 12; ++m)
        if (name.compare(QLatin1String(kShortMonths[m]), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String(kLongMonths[m]), Qt::CaseInsensitive) == 0)
            return m + 1;
    return 0;
}

QString FormatDateTime(const QString &pattern, const QDateTime &dt, const FormatSettings &fs)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    const bool twelve = hasAmPm(pattern);
    QString out;
    QChar lastToken;
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    // Consumes the run of one letter starting at i, ignoring case, and advances i itself, so the
    // cases that call it must not step i again.
    auto count = [&](QChar ch) {
        qsizetype k = i;
        while (k < n && pattern.at(k).toLower() == ch)
            ++k;
        const int c = static_cast<int>(k - i);
        i = k;
        return c;
    };
    while (i < n) {
        const QChar raw = pattern.at(i);
        QChar tok = raw.toLower();
        if (tok.isLetter()) {
            // lastToken changes only on letters, so in "hh:mm" the ':' does not stop "mm" from
            // meaning minutes. In "hh dd mm", the 'd' in between makes "mm" a month. Any other
            // letter, even one printed literally, also resets it.
            if (tok == QLatin1Char('m') && lastToken == QLatin1Char('h'))
                tok = QLatin1Char('n');
            lastToken = tok;
        }
        switch (tok.unicode()) {
        case 'y': {
            const int c = count(QLatin1Char('y'));
            // One or two y's give a two-digit year. Three or more give at least four digits, so
            // year 5 prints "0005".
            out += c <= 2 ? two(d.year() % 100) : QString::number(d.year()).rightJustified(4, QLatin1Char('0'));
            break;
        }
        case 'm':
        case 'n': {
            // The run is counted by the pattern's own letter, not tok, so an 'm' remapped to 'n'
            // still counts a run of m's.
            const int c = count(raw.toLower());
            if (tok == QLatin1Char('n')) {
                // Minutes are unpadded for one letter and two digits for two or more.
                out += c == 1 ? QString::number(t.minute()) : two(t.minute());
            } else if (c == 1) {
                out += QString::number(d.month());
            } else if (c == 2) {
                out += two(d.month());
            } else if (d.isValid()) {
                out += QLatin1String(c == 3 ? kShortMonths[d.month() - 1] : kLongMonths[d.month() - 1]);
            }
            break;
        }
        case 'd': {
            const int c = count(QLatin1Char('d'));
            // Five or more d's print the whole date as two-digit day, separator, two-digit month,
            // separator, full year.
            if (c == 1)
                out += QString::number(d.day());
            else if (c == 2)
                out += two(d.day());
            else if (d.isValid() && c == 3)
                out += QLatin1String(kShortDays[d.dayOfWeek() - 1]);
            else if (d.isValid() && c == 4)
                out += QLatin1String(kLongDays[d.dayOfWeek() - 1]);
            else if (c >= 5)
                out += two(d.day()) + fs.dateSeparator + two(d.month()) + fs.dateSeparator + QString::number(d.year());
            break;
        }
        case 'h': {
            const int c = count(QLatin1Char('h'));
            int h = t.hour();
            if (twelve) {
                // Maps hours 0 and 12 to 12 and 13 to 1.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += c == 1 ? QString::number(h) : two(h);
            break;
        }
        case 's': {
            const int c = count(QLatin1Char('s'));
            out += c == 1 ? QString::number(t.second()) : two(t.second());
            break;
        }
        case 'z': {
            const int c = count(QLatin1Char('z'));
            // A single z gives unpadded milliseconds. Two or more give three digits: 5 gives
            // "005".
            out += c == 1 ? QString::number(t.msec()) : QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
            break;
        }
        case 'a': {
            const QString rest = pattern.mid(i);
            const QString low = rest.toLower();
            const bool pm = t.hour() >= 12;
            // "am/pm" copies the case of the half it replaces, so "AM/pm" gives "AM" in the
            // morning and "pm" after noon. "a/p" prints the pattern's own letter at position 0 or
            // 2. "ampm" is always upper case. A lone 'a' prints as it stands.
            if (low.startsWith(QLatin1String("am/pm"))) {
                const QString src = rest.left(5);
                QString txt = pm ? QStringLiteral("pm") : QStringLiteral("am");
                if (src.at(pm ? 3 : 0).isUpper())
                    txt = txt.toUpper();
                out += txt;
                i += 5;
            } else if (low.startsWith(QLatin1String("a/p"))) {
                const QChar ch = rest.at(pm ? 2 : 0);
                out += ch;
                i += 3;
            } else if (low.startsWith(QLatin1String("ampm"))) {
                out += pm ? QStringLiteral("PM") : QStringLiteral("AM");
                i += 4;
            } else {
                out += raw;
                ++i;
            }
            break;
        }
        // '/' and ':' always print the settings' separators, never themselves.
        case '/': out += fs.dateSeparator; ++i; break;
        case ':': out += fs.timeSeparator; ++i; break;
        case '\'':
        case '"': {
            // The text up to the next quote of the same kind is copied without its quotes. A quote
            // with no partner copies the rest of the pattern.
            const qsizetype end = pattern.indexOf(raw, i + 1);
            if (end < 0) {
                out += pattern.mid(i + 1);
                i = n;
            } else {
                out += pattern.mid(i + 1, end - i - 1);
                i = end + 1;
            }
            break;
        }
        default:
            // Any other character, including letters with no token, is copied one at a time.
            out += raw;
            ++i;
            break;
        }
    }
    return out;
}

QString FloatToDocumentText(double v, QChar decimalSeparator)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Also catches -0.0, which compares equal to 0, so both give "0".
    if (v == 0)
        return QStringLiteral("0");
    QString s = QString::number(v, 'g', 15);
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e >= 0)
        s = s.left(e) + QLatin1Char('E') + QString::number(s.mid(e + 1).toInt());
    if (decimalSeparator != QLatin1Char('.'))
        s.replace(QLatin1Char('.'), decimalSeparator);
    return s;
}

bool DocumentTextToDouble(const QString &input, QChar decimalSeparator, double &out, bool allowInfinite)
{
    QString text = input.trimmed();
    if (text.isEmpty())
        return false;
    // With another separator, any point refuses the text: "1.5" fails when the separator is ','.
    // The separator is then turned into a point for the C-locale parse.
    if (decimalSeparator != QLatin1Char('.')) {
        if (text.contains(QLatin1Char('.')))
            return false;
        text.replace(decimalSeparator, QLatin1Char('.'));
    }
    QLocale c = QLocale::c();
    // Rejects group separators, so "1,000" fails under the C locale.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double d = c.toDouble(text, &ok);
    // out is written only on success and keeps its old value on any failure.
    if (!ok || std::isnan(d) || (!allowInfinite && !std::isfinite(d)))
        return false;
    out = d;
    return true;
}

bool DoubleToSingle(double d, float &out)
{
    if (std::isnan(d))
        return false;
    // The spacing of singles at FLT_MAX is 2^104. Values above FLT_MAX by less than half of that,
    // 2^103, clamp to ±FLT_MAX, and values farther out return false. Infinities are not finite, so
    // they skip this and stay infinite through the cast.
    if (std::isfinite(d) && std::fabs(d) > double(FLT_MAX)) {
        if (std::fabs(d) >= double(FLT_MAX) + std::ldexp(1.0, 103))
            return false;
        out = d > 0 ? FLT_MAX : -FLT_MAX;
        return true;
    }
    out = static_cast<float>(d);
    return true;
}

QString CsvField(const QString &text, QChar separator)
{
    // Only fields holding the separator, a quote or a line break are quoted. With ';', "a;b"
    // becomes "\"a;b\"", and say "hi" becomes "say ""hi""" inside quotes.
    const bool quote = text.contains(separator) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\r'))
                       || text.contains(QLatin1Char('\n'));
    if (!quote)
        return text;
    QString t = text;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

QString CsvFieldText(const QString &field)
{
    // A text without quotes at both ends, or shorter than two characters, is returned as it
    // stands. "\"\"" gives an empty text.
    if (field.size() < 2 || !field.startsWith(QLatin1Char('"')) || !field.endsWith(QLatin1Char('"')))
        return field;
    const QString inner = field.mid(1, field.size() - 2);
    QString out;
    out.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner.at(i) != QLatin1Char('"')) {
            out += inner.at(i);
            continue;
        }
        // A lone quote inside: not a quoted field after all.
        if (i + 1 >= inner.size() || inner.at(i + 1) != QLatin1Char('"'))
            return field;
        out += QLatin1Char('"');
        ++i;
    }
    return out;
}

QStringList CsvSplit(const QString &line, QChar separator)
{
    QStringList fields;
    qsizetype start = 0;
    while (true) {
        qsizetype end = -1;
        // mid stays in range when start equals the length, as after a trailing separator, which
        // then yields a last empty field. An empty line gives one empty field.
        if (line.mid(start, 1) == QLatin1String("\"")) {
            // The closing quote is one not doubled; the field ends at the separator after it.
            qsizetype i = start + 1;
            while (i < line.size()) {
                if (line.at(i) == QLatin1Char('"')) {
                    if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            // Without a closing quote, i reaches the end and the rest of the line becomes the
            // field. Text between the closing quote and the separator stays in the field, and
            // CsvFieldText then returns that field unchanged.
            end = line.indexOf(separator, std::min(i + 1, line.size()));
        } else {
            end = line.indexOf(separator, start);
        }
        // A length of -1 makes mid take the rest of the line.
        fields << CsvFieldText(line.mid(start, end < 0 ? -1 : end - start));
        if (end < 0)
            break;
        start = end + 1;
    }
    return fields;
}

} // namespace orvex
