// SPDX-License-Identifier: GPL-3.0-or-later
#include "tables/vmt_text_files.h"

#include "base/format.h"
#include "params/save_and_loader.h"

#include <QRegularExpression>

#include <cmath>

namespace orvex {

namespace {

const QString kSource = QStringLiteral("Source");
const QString kOutput = QStringLiteral("Output");
const QString kSourceOpen = QStringLiteral("Source [");
const QString kOutputOpen = QStringLiteral("Output [");

// A finite number with the separator or a point (an infinity in a table is no point).
bool TextToSingle(const QString &text, QChar decimalSeparator, float &out)
{
    return TSaveAndLoader::FixedTextToSingle(text, decimalSeparator, out) && std::isfinite(out);
}

// The text between open (searched from `from`) and the next "]"; empty when either is missing.
QString Bracketed(const QString &line, const QString &open, qsizetype from, qsizetype *end = nullptr)
{
    const qsizetype start = line.indexOf(open, from);
    if (start < 0)
        return {};
    const qsizetype close = line.indexOf(QLatin1Char(']'), start + open.size());
    if (close < 0)
        return {};
    if (end)
        *end = close;
    return line.mid(start + open.size(), close - start - open.size());
}

// A header whose unit holds a separator or a quote has that field quoted: the units and
// the separator from the quoted fields; false for any other header.
bool QuotedCsvHeader(const QString &header, const QChar (&candidates)[2], TVMTTextContent &c)
{
    if (!header.contains(QLatin1Char('"')))
        return false;
    for (QChar sep : candidates) {
        const QStringList f = CsvSplit(header, sep);
        if (f.size() == 2 && f[0].startsWith(kSourceOpen) && f[0].endsWith(QLatin1Char(']'))
            && f[1].startsWith(kOutputOpen) && f[1].endsWith(QLatin1Char(']'))) {
            c.ListSeparator = sep;
            c.InputUnit = f[0].mid(kSourceOpen.size(), f[0].size() - kSourceOpen.size() - 1);
            c.OutputUnit = f[1].mid(kOutputOpen.size(), f[1].size() - kOutputOpen.size() - 1);
            return true;
        }
    }
    return false;
}

} // namespace

int TVMTTextContent::ValidCount() const
{
    int n = 0;
    for (const TVMTTextLine &l : Lines)
        n += l.Valid ? 1 : 0;
    return n;
}

QByteArray VMTCsvText(const QString &inputUnit, const QString &outputUnit,
                      const std::vector<std::pair<float, float>> &points, QChar decimalSeparator,
                      QChar listSeparator)
{
    // The table text has always been separated by ";" whatever the list separator, so
    // that it reads the same everywhere; only a decimal ";" takes the list separator.
    const QChar sep = decimalSeparator == QLatin1Char(';') ? listSeparator : QLatin1Char(';');
    const QString eol = QStringLiteral("\r\n");
    QString text = CsvField(kSourceOpen + inputUnit + QLatin1Char(']'), sep) + sep
                   + CsvField(kOutputOpen + outputUnit + QLatin1Char(']'), sep) + eol;
    for (const auto &[in, out] : points)
        text += TSaveAndLoader::SingleToFixedText(in, decimalSeparator) + sep + TSaveAndLoader::SingleToFixedText(out, decimalSeparator) + eol;
    return text.toUtf8();
}

TVMTTextContent ParseVMTCsv(const QStringList &lines, QChar decimalSeparator, QChar listSeparator)
{
    TVMTTextContent c;
    if (lines.isEmpty()) {
        c.Code = -1;
        return c;
    }
    const QString &header = lines.first();
    if (!header.contains(kSource) || !header.contains(kOutput)) {
        c.Code = -3;
        return c;
    }
    // The separator is the one that follows the input unit's "]": the settings' list
    // separator, or the ";" the program has always written.
    const QChar candidates[] = {listSeparator, QLatin1Char(';')};
    c.ListSeparator = listSeparator;
    if (!QuotedCsvHeader(header, candidates, c)) {
        qsizetype unitEnd = -1;
        if (header.startsWith(kSourceOpen)) {
            for (QChar sep : candidates) {
                const qsizetype close = header.indexOf(QString(QLatin1Char(']')) + sep, kSourceOpen.size());
                if (close >= 0 && (unitEnd < 0 || close < unitEnd)) {
                    unitEnd = close;
                    c.ListSeparator = sep;
                }
            }
        }
        if (unitEnd >= 0) {
            c.InputUnit = header.mid(kSourceOpen.size(), unitEnd - kSourceOpen.size());
            c.OutputUnit = Bracketed(header, kOutputOpen, unitEnd);
        } else if (!header.contains(listSeparator) && header.contains(QLatin1Char(';'))) {
            c.ListSeparator = QLatin1Char(';');
        }
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(c.ListSeparator);
        TVMTTextLine l;
        l.Valid = fields.size() >= 2 && TextToSingle(fields[0], decimalSeparator, l.Input)
                  && TextToSingle(fields[1], decimalSeparator, l.Output);
        c.Lines.push_back(l);
    }
    return c;
}

namespace {

TVMTTextLine OldTextLine(const QString &line, QChar decimalSeparator)
{
    QString t = line.trimmed();
    // Lines may close with one character after the second number (";" in the older files).
    if (!t.isEmpty()) {
        const QChar last = t.back();
        if (!last.isDigit() && last != QLatin1Char('.') && last != decimalSeparator) {
            t.chop(1);
            t = t.trimmed();
        }
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList fields = t.split(blanks, Qt::SkipEmptyParts);
    TVMTTextLine l;
    l.Valid = fields.size() == 2 && TextToSingle(fields[0], decimalSeparator, l.Input)
              && TextToSingle(fields[1], decimalSeparator, l.Output);
    return l;
}

} // namespace

TVMTTextContent ParseVMTOldText(const QStringList &lines, QChar decimalSeparator)
{
    TVMTTextContent c;
    if (lines.isEmpty()) {
        c.Code = -1;
        return c;
    }
    if (lines.first().trimmed().isEmpty()) {
        c.Code = -3;
        return c;
    }
    for (qsizetype i = 1; i < lines.size(); ++i)
        c.Lines.push_back(OldTextLine(lines[i], decimalSeparator));
    return c;
}

} // namespace orvex
