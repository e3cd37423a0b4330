// SPDX-License-Identifier: GPL-3.0-or-later
// TMyLocalSettingsInfo: the date format, time format and four one-character separators a
// file is written with, either taken from the user's system or set by hand. The program's
// XML files carry them as the element "LocalSettings"; CSV writers pass them to the
// formatter instead of switching anything process-wide.
#pragma once

#include "base/format.h"

#include <QChar>
#include <QString>

class QDomElement;
class QLocale;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace orvex {

enum TLocalSettingsMode { LSMode_Auto, LSMode_Manual };

// Outcome of reading the element back.
enum class TLocalSettingsReadResult {
    lsr_Ok,
    lsr_NoElement,        // no element, or one of another name
    lsr_MissingAttribute, // one of the six attributes is missing
    lsr_BadValue,         // a value that fails its check
    lsr_SeparatorClash,   // the decimal and the list separator are the same character
};

struct TLocalSettingsReadStatus {
    TLocalSettingsReadResult Result = TLocalSettingsReadResult::lsr_Ok;
    QString Attribute; // the attribute that failed
    bool Ok() const { return Result == TLocalSettingsReadResult::lsr_Ok; }
    QString Text() const;
};

class TMyLocalSettingsInfo {
public:
    static constexpr const char *XmlElementName = "LocalSettings";

    // Follows the user's system (LSMode_Auto) with the system's values.
    TMyLocalSettingsInfo();
    virtual ~TMyLocalSettingsInfo();
    TMyLocalSettingsInfo(const TMyLocalSettingsInfo &) = default;
    TMyLocalSettingsInfo &operator=(const TMyLocalSettingsInfo &) = default;

    TLocalSettingsMode LocalSettingsMode() const { return FLocalSettingsMode; }
    // Switching to LSMode_Auto takes the system's values again; LSMode_Manual keeps the
    // values in force.
    void SetLocalSettingsMode(TLocalSettingsMode mode);

    QString DateFormat() const { return FDateFormat; }
    QString TimeFormat() const { return FTimeFormat; }
    QChar DecimalSeparator() const { return FDecimalSeparator; }
    QChar ListItemSeparator() const { return FListItemSeparator; }
    QChar DateSeparator() const { return FDateSeparator; }
    QChar TimeSeparator() const { return FTimeSeparator; }

    // A setter applies the value only in manual mode and only when it passes its check;
    // true when the value stands afterwards. The decimal and the list separator never
    // become the same character (a CSV line could not be split again).
    bool SetDateFormat(const QString &v);
    bool SetTimeFormat(const QString &v);
    bool SetDecimalSeparator(QChar v);
    bool SetListItemSeparator(QChar v);
    bool SetDateSeparator(QChar v);
    bool SetTimeSeparator(QChar v);
    // Both separators at once, so they can be swapped; refused (false) when either fails
    // its check or both are the same.
    bool SetNumberSeparators(QChar decimal, QChar list);

    // Built-in values: "yyyy.mm.dd", "h:mm:ss", ',', ';', '.', ':'.
    void InitDefaultLocalSettings();
    // The system's short date format, long time format and separators; any value that does
    // not pass its check keeps the built-in one.
    void LoadSystemSettings();
    void LoadFromLocale(const QLocale &locale);

    // Checks (letters compared upper-case).
    static bool IsValidDateFormat(const QString &v);
    static bool IsValidTimeFormat(const QString &v);
    static bool IsValidDecimalSeparator(QChar v);
    static bool IsValidListSeparator(QChar v);
    static bool IsValidDateSeparator(QChar v);
    static bool IsValidTimeSeparator(QChar v);
    // The message the settings dialogs show for a decimal separator equal to the list one.
    static QString SeparatorClashText();

    // Separators for the formatter: the decimal, date and time separators of this record.
    FormatSettings ToFormatSettings() const;
    // The date and time patterns with their "/" and ":" turned into this record's date and
    // time separators: what a time stamp written with ToFormatSettings() looks like.
    QString EffectiveDateFormat() const;
    QString EffectiveTimeFormat() const;

    // The element "LocalSettings" with the attributes "DecimalSeparator",
    // "ListItemSeparator", "DateFormat", "DateSeparator", "TimeFormat", "TimeSeparator" in
    // that order.
    void WriteXml(QXmlStreamWriter &writer) const;
    // Reads the element the reader stands on (its start) and leaves the reader after its
    // end. All six values are applied together, in manual mode, or none is.
    TLocalSettingsReadStatus ReadXml(QXmlStreamReader &reader);
    TLocalSettingsReadStatus LoadFromXmlElement(const QDomElement &element);

    bool operator==(const TMyLocalSettingsInfo &o) const;
    bool operator!=(const TMyLocalSettingsInfo &o) const { return !(*this == o); }

protected:
    TLocalSettingsMode FLocalSettingsMode = LSMode_Auto;
    QString FDateFormat;
    QString FTimeFormat;
    QChar FDecimalSeparator;
    QChar FListItemSeparator;
    QChar FDateSeparator;
    QChar FTimeSeparator;

private:
    template <typename Lookup>
    TLocalSettingsReadStatus ApplyAttributes(Lookup attribute);
};

// The program's patterns from a Qt date or time format ("M/d/yy" -> "m/d/yy",
// "HH:mm:ss AP" -> "hh:mm:ss AMPM"); parts the program's patterns cannot express are left out.
QString DatePatternFromQt(const QString &qtFormat);
QString TimePatternFromQt(const QString &qtFormat);

} // namespace orvex
