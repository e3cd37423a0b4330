// SPDX-License-Identifier: GPL-3.0-or-later
// The table as a value element inside another document (record data files).
#include "tables/vmt_holder.h"

#include "params/param_text.h"

#include <QDomElement>
#include <QXmlStreamWriter>

#include <climits>

namespace orvex {

namespace {

// Writes the table's points as attributes and children of an XML element and reads them back.
// GetValuesInXmlNode puts the record count and both units with their codes on the element the
// writer has open, then adds one Item child per valid point. LoadValuesFromXmlNode checks those
// attributes and rebuilds the table from the Item children. It restores the previous table when a
// child is faulty or the count does not match. Both methods report start, progress and completion
// through the optional callbacks.
const QString kRecordNumber = QStringLiteral("Record_Number");
const QString kInputUnit = QStringLiteral("InputUnit");
const QString kInputUnitCode = QStringLiteral("InputUnitCode");
const QString kOutputUnit = QStringLiteral("OutputUnit");
const QString kOutputUnitCode = QStringLiteral("OutputUnitCode");
const QString kItem = QStringLiteral("Item");
const QString kID = QStringLiteral("ID");
const QString kInputValue = QStringLiteral("InputValue");
const QString kOutputValue = QStringLiteral("OutputValue");

// An optional unit code: 0 when absent, false when present but not a code.
bool ReadUnitCode(const QDomElement &e, const QString &name, quint8 &code)
{
    // An absent attribute yields code 0 and success, while a text such as "300" or "-1" fails the
    // range check and makes the whole load refuse the element.
    code = 0;
    if (!e.hasAttribute(name))
        return true;
    qint64 v = 0;
    if (!ParamTextToInt(e.attribute(name), v) || v < 0 || v > 255)
        return false;
    code = quint8(v);
    return true;
}

struct ReadPoint {
    int ID = 0;
    float Input = 0;
    float Output = 0;
};

// A non-Item element, a missing attribute or an ID outside int's range returns false, which the
// loader treats as a faulty element to abort on rather than skip.
bool ReadItem(const QDomElement &e, QChar sep, ReadPoint &p)
{
    if (e.tagName() != kItem || !e.hasAttribute(kID) || !e.hasAttribute(kInputValue) || !e.hasAttribute(kOutputValue))
        return false;
    qint64 id = 0;
    if (!ParamTextToInt(e.attribute(kID), id) || id < INT32_MIN || id > INT32_MAX)
        return false;
    p.ID = int(id);
    return ParamTextToSingle(e.attribute(kInputValue), sep, p.Input)
           && ParamTextToSingle(e.attribute(kOutputValue), sep, p.Output);
}

} // namespace

bool TVMTHolder::GetValuesInXmlNode(QXmlStreamWriter &writer, QChar decimalSeparator)
{
    // Only points with ValueOkValid count, so an empty table writes no attributes and returns
    // false.
    const int count = ValuedItemCount();
    if (count == 0)
        return false;
    if (OnSaveStart)
        OnSaveStart(this);
    // The count is taken before the loop, and the loader requires exactly this many Items.
    writer.writeAttribute(kRecordNumber, QString::number(count));
    writer.writeAttribute(kInputUnit, XmlSafeText(InputDimStr()));
    writer.writeAttribute(kInputUnitCode, QString::number(InputDimCode()));
    writer.writeAttribute(kOutputUnit, XmlSafeText(OutputDimStr()));
    writer.writeAttribute(kOutputUnitCode, QString::number(OutputDimCode()));
    int written = 0;
    for (const auto &item : FItems) {
        if (!item->ValueOkValid())
            continue;
        writer.writeStartElement(kItem);
        writer.writeAttribute(kID, QString::number(item->NoIndex()));
        writer.writeAttribute(kInputValue, ParamFloatToText(double(item->InputValue()), decimalSeparator));
        writer.writeAttribute(kOutputValue, ParamFloatToText(double(item->OutputValue()), decimalSeparator));
        writer.writeEndElement();
        ++written;
        if (OnSaveProgress)
            OnSaveProgress(this, count, written);
    }
    // A writer error turns the result into failure, and the completion callback then receives 0.
    if (writer.hasError())
        written = 0;
    if (OnSaveComplete)
        OnSaveComplete(this, written);
    return written > 0;
}

bool TVMTHolder::LoadValuesFromXmlNode(const QDomElement &aXmlRootItem, QChar decimalSeparator)
{
    if (aXmlRootItem.isNull() || !aXmlRootItem.hasAttribute(kRecordNumber))
        return false;
    qint64 recordNumber = 0;
    quint8 inCode = 0, outCode = 0;
    if (!ParamTextToInt(aXmlRootItem.attribute(kRecordNumber), recordNumber) || recordNumber < 0
        || !ReadUnitCode(aXmlRootItem, kInputUnitCode, inCode) || !ReadUnitCode(aXmlRootItem, kOutputUnitCode, outCode))
        return false;
    const QString inUnit = aXmlRootItem.attribute(kInputUnit);
    const QString outUnit = aXmlRootItem.attribute(kOutputUnit);

    if (OnLoadStart)
        OnLoadStart(this);
    // The table as it was, to put back when the element turns out faulty.
    TVMTHolder before;
    before.Assign(*this);
    // Following units by unit code is switched off while the element's units are applied, so the
    // stored text and code stay as written; the previous setting comes back afterwards.
    const bool follow = FAutoUnitByUnitCodeOn;
    BeginUpdate();
    SetAutoUnitDimByUnitCode(false);
    DelAllItems();
    SetInputAndOutputDimUnit(inUnit, inCode, outUnit, outCode);
    bool ok = true;
    int added = 0;
    // Every child element must be an Item, and the first one that fails ends the loop.
    for (QDomElement e = aXmlRootItem.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        ReadPoint p;
        if (!ReadItem(e, decimalSeparator, p)) {
            ok = false;
            break;
        }
        // A null from NewItemAtEnd leaves the point uncounted, so added falls short of
        // recordNumber and the load fails.
        if (TVMTItem *item = NewItemAtEnd()) {
            item->BeginUpdate();
            item->SetNoIndex(p.ID);
            item->SetInputValue(p.Input);
            item->SetInputDim(inUnit, inCode);
            item->SetOutputValue(p.Output);
            item->SetOutputDim(outUnit, outCode);
            item->SetValueOkValid(true);
            item->EndUpdate();
            ++added;
        }
        if (OnLoadProgress)
            OnLoadProgress(this, int(recordNumber), added);
    }
    // For example, Record_Number="3" with two good Items gives added 2, so the earlier table is
    // restored and completion reports 0.
    ok = ok && added == recordNumber;
    if (!ok) {
        Assign(before);
        added = 0;
    }
    SetAutoUnitDimByUnitCode(follow);
    EndUpdate();
    if (OnLoadComplete)
        OnLoadComplete(this, added);
    return ok;
}

} // namespace orvex
