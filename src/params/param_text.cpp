// SPDX-License-Identifier: GPL-3.0-or-later
#include "params/param_text.h"

#include "base/format.h"

#include <QLocale>

#include <cfloat>
#include <cmath>

namespace orvex {

namespace {

// Locale separators come as strings; only the first character is kept, and an empty string gives
// the fallback.
QChar firstChar(const QString &s, QChar fallback) { return s.isEmpty() ? fallback : s.at(0); }

// The first character between two letters of a time or date pattern that is not a letter
// or a quote: ':' in "HH:mm:ss", '.' in "dd.MM.yyyy".
QChar patternSeparator(const QString &pattern, QChar fallback)
{
    // Set at the first letter and never cleared, so a mark before any letter is passed over; for
    // "h:mm AP" the ':' is returned.
    bool afterLetter = false;
    for (QChar c : pattern) {
        if (c.isLetter()) {
            afterLetter = true;
        } else if (afterLetter && c != QLatin1Char('\'') && !c.isSpace()) {
            return c;
        }
    }
    // A pattern of letters only, or an empty one, gives the fallback.
    return fallback;
}

} // namespace

FormatSettings UserNumberFormat()
{
    const QLocale locale;
    FormatSettings fs;
    fs.decimalSeparator = firstChar(locale.decimalPoint(), QLatin1Char('.'));
    fs.thousandSeparator = firstChar(locale.groupSeparator(), QLatin1Char(','));
    fs.dateSeparator = patternSeparator(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
    fs.timeSeparator = patternSeparator(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
    return fs;
}

FormatSettings UserNumberSeparators()
{
    const QLocale locale;
    FormatSettings fs;
    fs.decimalSeparator = firstChar(locale.decimalPoint(), QLatin1Char('.'));
    fs.thousandSeparator = firstChar(locale.groupSeparator(), QLatin1Char(','));
    return fs;
}

QChar UserDecimalSeparator() { return firstChar(QLocale().decimalPoint(), QLatin1Char('.')); }

QString ParamFloatToText(double v, QChar decimalSeparator) { return FloatToDocumentText(v, decimalSeparator); }

bool ParamTextToSingle(const QString &input, QChar decimalSeparator, float &out)
{
    double d = 0;
    // Both steps must succeed; the && skips the narrowing to float when the text does not parse.
    return DocumentTextToDouble(input, decimalSeparator, d) && DoubleToSingle(d, out);
}

bool ParamTextToInt(const QString &text, qint64 &out)
{
    bool ok = false;
    // Base 10 only, so "0x10", "12.0" and "1 000" all fail; out is written only on success.
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return false;
    out = v;
    return true;
}

bool ParamTextToBool(const QString &text, bool &out)
{
    // Surrounding spaces are dropped, so " TRUE " reads as true; on any other text out keeps its
    // value.
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        out = true;
        return true;
    }
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        out = false;
        return true;
    }
    return false;
}

QString ParamBoolToText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString XmlSafeText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // A surrogate pair is copied whole and its low half skipped with ++i; a high surrogate
        // with no low one after it is dropped.
        if (c.isHighSurrogate()) {
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out += c;
                out += text.at(++i);
            }
            continue;
        }
        if (c.isLowSurrogate())
            continue;
        // Tab, line feed and carriage return are the only controls kept: "A\x01B" becomes "AB".
        if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D)
            continue;
        if (u == 0xFFFE || u == 0xFFFF)
            continue;
        out += c;
    }
    return out;
}

} // namespace orvex
