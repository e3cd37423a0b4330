// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_options.h"

#include "hart/field_rules.h"

#include <cmath>

namespace cli {

namespace {

// Reads hex after a case-insensitive 0x prefix and decimal otherwise, and stores into *value only
// when the text parses and lies within min..max. "0x3F" gives 63, while "-0x10" falls to the
// decimal parse and fails.
bool wholeNumber(const QString &t, long long min, long long max, long long *value)
{
    bool ok = false;
    const long long v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                               : t.toLongLong(&ok, 10);
    if (!ok || v < min || v > max)
        return false;
    *value = v;
    return true;
}

} // namespace

bool parseInt(const QString &text, long long min, long long max, long long *value)
{
    // Only this entry trims; toInt passes its text as it stands.
    return wholeNumber(text.trimmed(), min, max, value);
}

bool parseLongAddress(const QString &text, std::array<uint8_t, 5> *address)
{
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        hex = hex.mid(2);
    hex.remove(QLatin1Char(' '));
    // Once the prefix and every space are gone, exactly ten digits must remain: five two-digit
    // pairs.
    if (hex.size() != 10)
        return false;
    std::array<uint8_t, 5> a{};
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        const uint v = hex.mid(2 * i, 2).toUInt(&ok, 16);
        // A sign in a pair's first place is refused, so every pair is two hex digits.
        if (!ok || hex.at(2 * i) == QLatin1Char('+') || hex.at(2 * i) == QLatin1Char('-'))
            return false;
        a[size_t(i)] = uint8_t(v);
    }
    // The first byte goes out with six bits: a HART 5 address printed with the whole
    // manufacturer id (97 EC ...) names the same device as 17 EC ...
    a[0] &= 0x3F;
    *address = a;
    return true;
}

QString longAddressText(const std::array<uint8_t, 5> &address)
{
    QStringList bytes;
    // Each byte becomes two upper-case hex digits with a leading zero, so {0x20, 0xF1, 0, 1, 0x11}
    // gives "20 F1 00 01 11".
    for (uint8_t b : address)
        bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return bytes.join(QLatin1Char(' '));
}

bool toInt(const QString &text, int min, int max, int *value)
{
    long long v = 0;
    if (!wholeNumber(text, min, max, &v))
        return false;
    *value = int(v);
    return true;
}

bool parseFloat(const QString &text, float *value)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    // The 3.0e38 bound stays below the largest float, so the narrowing cast cannot turn a large
    // double into infinity.
    if (!ok || !std::isfinite(d) || std::fabs(d) > 3.0e38)
        return false;
    *value = float(d);
    return true;
}

QString longTagError(const QString &text)
{
    switch (orvex::field_rules::CheckLongTag(text)) {
    case orvex::field_rules::TFieldCheck::Ok: return {};
    case orvex::field_rules::TFieldCheck::TooLong:
        return QStringLiteral("the long tag \"%1\" is longer than %2 characters").arg(text).arg(orvex::field_rules::LongTagLength);
    // Every check result other than Ok and TooLong is reported as a character outside ISO Latin-1.
    default: return QStringLiteral("the long tag \"%1\" holds a character outside ISO Latin-1").arg(text);
    }
}

bool takeOption(QStringList &args, const char *name, QString *value, bool *given)
{
    *given = false;
    const int i = int(args.indexOf(QString::fromLatin1(name)));
    if (i < 0)
        return true;
    // A name as the last argument leaves args untouched and reports false.
    if (i + 1 >= args.size())
        return false;
    *value = args.at(i + 1);
    *given = true;
    args.remove(i, 2);
    return true;
}

bool parseLineOption(const QStringList &args, int &i, LineOptions &o, QString *error)
{
    const QString &a = args.at(i);
    // Moves i onto the value it takes, so the caller's loop resumes after it; at the end of args
    // it leaves i and fails.
    auto value = [&](QString *out) {
        if (i + 1 >= args.size())
            return false;
        *out = args.at(++i);
        return true;
    };
    QString v;
    if (a == QLatin1String("--port")) {
        if (!value(&o.port) || o.port.isEmpty())
            *error = QStringLiteral("--port needs a path");
    } else if (a == QLatin1String("--timeout")) {
        if (!value(&v) || !toInt(v, 1, 60000, &o.waitTimeout))
            *error = QStringLiteral("--timeout wants 1 to 60000 ms");
    } else if (a == QLatin1String("--gap")) {
        if (!value(&v) || !toInt(v, 1, 60000, &o.gapTime))
            *error = QStringLiteral("--gap wants 1 to 60000 ms");
    } else if (a == QLatin1String("--no-frame-end")) {
        o.frameEnd = false;
    } else {
        // Not a line option: i and *error stay unchanged, and the argument is left to the caller.
        return false;
    }
    // Also true when *error was set above, so the caller tells a bad value from the error text.
    return true;
}

QString parseLineArgs(const QStringList &args, LineOptions &line, const std::function<QString(int &i)> &own)
{
    for (int i = 0; i < args.size(); ++i) {
        QString error;
        // A line option that reads fine leaves error empty, so only own's text or a bad line value
        // stops the loop.
        if (!parseLineOption(args, i, line, &error))
            error = own(i);
        if (!error.isEmpty())
            return error;
    }
    if (line.port.isEmpty())
        return QStringLiteral("--port is required");
    return {};
}

QString separatorHint(QChar decimal, QChar list)
{
    // Suggests the other common pair: read with "." and ",", it proposes --decimal , --list ; and
    // read with ",", it proposes --decimal . --list ,.
    const bool comma = decimal == QLatin1Char(',');
    return QStringLiteral("it was read with the decimal separator \"%1\" and the list separator \"%2\"; a file saved "
                          "under other separators loads with --decimal and --list (e.g. --decimal %3 --list %4)")
        .arg(decimal, list, comma ? QStringLiteral(".") : QStringLiteral(","),
             comma ? QStringLiteral(",") : QStringLiteral(";"));
}

} // namespace cli
