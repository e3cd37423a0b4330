// SPDX-License-Identifier: GPL-3.0-or-later
// The compact value element that record data files carry inside their own documents:
// one "Item" (ID, Type, Value) per used, visible, not hidden parameter, and a
// "Record_Number" attribute on the given element. Reading it back is one transaction:
// either every item is taken or the list is left as it was.
#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>

class QDomElement;
class QXmlStreamWriter;

namespace orvex {

class TParameterItems;

// Fills the given element: its "Record_Number" attribute and one child "Item" per item
// written. False for a null element or one that belongs to no document.
bool GetParameterValuesInXmlNode(const TParameterItems &items, QDomElement &aXmlRootItem, quint8 aSecurityLevel,
                                 QChar decimalSeparator = QLatin1Char('.'));
// The same for a document being written: the attribute on the element just started,
// then its "Item" children. Returns the number of items written.
int WriteParameterValues(const TParameterItems &items, QXmlStreamWriter &writer, quint8 aSecurityLevel,
                         QChar decimalSeparator = QLatin1Char('.'));

// Why reading the element failed.
enum class TParamValuesLoadResult {
    pvl_Ok,
    pvl_NoElement,       // the element given is null
    pvl_NoRecordNumber,  // "Record_Number" is missing or not a count
    pvl_BadItem,         // an "Item" without a usable ID, Type or Value
    pvl_ValueRefused,    // an item refused its value (limits, type)
    pvl_CountMismatch,   // the items taken do not add up to "Record_Number"
};

struct TParamValuesLoadStatus {
    TParamValuesLoadResult Result = TParamValuesLoadResult::pvl_Ok;
    int Taken = 0;         // items assigned before the end
    int ParameterID = -1;  // the item that failed, when one did
    QString Attribute;     // the attribute that failed, when one did
    bool Ok() const { return Result == TParamValuesLoadResult::pvl_Ok; }
    QString Text() const;
};

// Reads the element as one transaction inside an update of the list: every item is
// confirmed first, then each "Item" is assigned to the item of its number (created
// when absent and aCreateNotExistItem is set). When all of "Record_Number" were taken,
// everything is confirmed; otherwise types, values and texts go back to what they were
// and items created here are removed again.
TParamValuesLoadStatus LoadParameterValues(TParameterItems &items, const QDomElement &aXmlRootItem,
                                           bool aCreateNotExistItem, QChar decimalSeparator = QLatin1Char('.'));
inline bool LoadParameterValuesFromXmlNode(TParameterItems &items, const QDomElement &aXmlRootItem,
                                           bool aCreateNotExistItem, QChar decimalSeparator = QLatin1Char('.'))
{
    return LoadParameterValues(items, aXmlRootItem, aCreateNotExistItem, decimalSeparator).Ok();
}

} // namespace orvex
