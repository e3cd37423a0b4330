// SPDX-License-Identifier: GPL-3.0-or-later
// The level-to-volume table's text files without the table object: the table text
// (".csv": a header with the two units, then one input/output pair a line) written and
// read with the file's separators, and the older text format (a header line, then two
// numbers with a decimal point a line), which the program only reads. The table files'
// loader turns what these give into points.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace orvex {

// What the older text format's first bytes hold.
inline constexpr char kVMTOldTextMark[] = ";Orvex Linarisation table";

// One line after the header.
struct TVMTTextLine {
    bool Valid = false; // the line held two numbers
    float Input = 0;
    float Output = 0;
};

// A text file read as a table. Code is 0 or why the file is no table at all: -1 no line,
// -3 a header that is not the format's.
struct TVMTTextContent {
    int Code = 0;
    QString InputUnit;
    QString OutputUnit;
    // The separator the file's lines use (table text only).
    QChar ListSeparator;
    std::vector<TVMTTextLine> Lines;
    int ValidCount() const;
};

// The table text: "Source [in]<sep>Output [out]", then "input<sep>output" per point, every
// line ending in CR LF, in UTF-8 without a byte-order mark. Numbers are fixed with at least
// two decimals and as many more as reading them back bit for bit needs ("12,50", "0,10").
QByteArray VMTCsvText(const QString &inputUnit, const QString &outputUnit,
                      const std::vector<std::pair<float, float>> &points, QChar decimalSeparator,
                      QChar listSeparator);

// Reads the table text. The header names the separator the file was written with: the
// given list separator, or ";" (the program's older files always used it). Each further
// line is valid when its first two fields, split at that separator, are numbers with the
// given decimal separator (or a point).
TVMTTextContent ParseVMTCsv(const QStringList &lines, QChar decimalSeparator, QChar listSeparator);

// Reads the older text format: a first line that is not empty, then per line two numbers
// with a decimal point, separated by blanks (the given decimal separator is taken too, and
// one closing character after the second number is passed over). Lines of either
// format come as the loader's text reading gives them.
TVMTTextContent ParseVMTOldText(const QStringList &lines, QChar decimalSeparator);

} // namespace orvex
