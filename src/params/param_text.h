// SPDX-License-Identifier: GPL-3.0-or-later
// Text forms of parameter values: the user's number format for the texts an item shows,
// and the number, integer and boolean forms of the parameter list documents, whose
// decimal separator is passed in (the user's for the user's documents, a point for the
// lists built into the program).
#pragma once

#include "base/format.h"

#include <QChar>
#include <QString>
#include <QtGlobal>

namespace orvex {

// Separators of the user's locale (QLocale()): decimal, thousands, date and time.
FormatSettings UserNumberFormat();
// Only the decimal and thousands separators of the user's locale (the others default).
FormatSettings UserNumberSeparators();
// The decimal separator of the user's locale.
QChar UserDecimalSeparator();

// The separator of the built-in lists: a point, whatever the user's locale.
constexpr char16_t kInvariantDecimalSeparator = u'.';

// A float widened to double in general format with up to 15 significant digits, as the
// program's documents hold numbers: "6000", "0.100000001490116", "1E20", "1.5E-7".
// Not-a-number and the infinities give "NAN", "INF" and "-INF".
QString ParamFloatToText(double value, QChar decimalSeparator);
// A number text as a float: only the given decimal separator is accepted (no thousands
// separators); not-a-number, the infinities and finite values beyond the range of a
// float do not convert.
bool ParamTextToSingle(const QString &text, QChar decimalSeparator, float &out);
// A plain decimal integer (spaces around it allowed).
bool ParamTextToInt(const QString &text, qint64 &out);
// "true" or "false" in any letter case.
bool ParamTextToBool(const QString &text, bool &out);
QString ParamBoolToText(bool value);

// The text without the characters an XML document cannot carry (controls other than
// tab, line feed and carriage return, unpaired surrogates, U+FFFE and U+FFFF).
QString XmlSafeText(const QString &text);

} // namespace orvex
