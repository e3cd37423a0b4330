// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter list document (root "Orvex_Parameter_Settings_Data_Block"): the format of
// the lists built into the program, which a holder can also save and load. Items are
// written with their attributes in one fixed order, so the same list gives the same
// bytes on every run.
#pragma once

#include "base/bounded_file.h"

#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringList>

class QIODevice;

namespace orvex {

class TParameterItems;

// The separators a document's numbers and creation time use.
struct TParamListTextForm {
    QChar DecimalSeparator = QLatin1Char('.');
    QChar TimeSeparator = QLatin1Char(':');

    // The user's locale: the user's own documents.
    static TParamListTextForm User();
    // A point and a colon, whatever the locale: the lists built into the program.
    static TParamListTextForm Invariant() { return {}; }
};

enum class TParamListLoadResult {
    plr_Ok,
    plr_NoStream,           // no stream, or it cannot be read
    plr_TooLarge,           // more bytes than a settings file may have
    plr_TooComplex,         // nested deeper, or more elements, than any list has
    plr_ParseError,         // not well-formed XML
    plr_NoRoot,             // the top-level element is not the list's root
    plr_NoParametersData,   // the root has no "Parameters_Data"
};

struct TParamListLoadStatus {
    TParamListLoadResult Result = TParamListLoadResult::plr_Ok;
    int ItemsLoaded = 0;       // "Item" elements that became items
    int ItemsSkipped = 0;      // "Item" elements left out (an ID that is not a number)
    int AttributesSkipped = 0; // attributes whose text did not convert
    QString ErrorText;         // the parser's message for plr_ParseError
    qint64 Line = 0, Column = 0;
    QStringList Warnings;      // the first skipped items and attributes, one sentence each

    bool Ok() const { return Result == TParamListLoadResult::plr_Ok; }
    // One sentence for logs and messages.
    QString Text() const;
};

constexpr int kMaxParamListWarnings = 50;

constexpr const char *kParamListRootName = "Orvex_Parameter_Settings_Data_Block";
constexpr const char *kParamListVersion = "2.0.0.0";

// The whole document: declaration, root, "Version", "Creation" (the given time, or now
// when it is null), "Record_Number", "Parameters_Data" with one "Item" per item.
QByteArray ParameterListDocument(const TParameterItems &items, const TParamListTextForm &form,
                                 const QDateTime &creation = QDateTime());

// Reads a document into the list. When the document cannot be parsed or lacks the root
// or "Parameters_Data", the list stays as it was; otherwise it is emptied and filled
// (inside one update of the list).
TParamListLoadStatus LoadParameterListDocument(TParameterItems &items, const QByteArray &document,
                                               const TParamListTextForm &form);
TParamListLoadStatus LoadParameterListDocument(TParameterItems &items, QIODevice *stream,
                                               const TParamListTextForm &form);

} // namespace orvex
