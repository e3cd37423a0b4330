// SPDX-License-Identifier: GPL-3.0-or-later
#include "params/param_value_element.h"

#include "params/param_items.h"
#include "params/param_text.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QXmlStreamWriter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace orvex {

namespace {

// Element and attribute names shared by the writers and the reader, so both sides spell them the
// same way.
const QString kItem = QStringLiteral("Item");
const QString kRecordNumber = QStringLiteral("Record_Number");
const QString aID = QStringLiteral("ID");
const QString aType = QStringLiteral("Type");
const QString aValue = QStringLiteral("Value");

// The one test both writers use, so GetParameterValuesInXmlNode and WriteParameterValues pick the
// same items and Record_Number matches the children written.
bool isWritten(const TParameterItem &item, quint8 level)
{
    return item.Used() && item.IsVisibleMe(level) && item.ParamGroup() != pt_Hidden;
}

QString valueText(const TParameterItem &item, QChar sep)
{
    switch (item.ValueType()) {
    case t_pvalue_single: return ParamFloatToText(double(item.Value()), sep);
    case t_pvalue_integer: {
        qint64 whole = 0;
        // An integer item whose value GetIntegerValue cannot give as a whole number is written in
        // the float form, with the decimal separator.
        return item.GetIntegerValue(whole) ? QString::number(whole) : ParamFloatToText(double(item.Value()), sep);
    }
    case t_pvalue_string4:
    // Text values go through XmlSafeText, so characters an XML document cannot carry are dropped
    // before they reach the attribute.
    case t_pvalue_string: return XmlSafeText(item.ValueInStr());
    }
    return QString();
}

// What an item looked like before the element touched it, beyond its confirmed value.
struct Touched {
    TParameterItem *Item;
    TParamValueState State;
};

} // namespace

QString TParamValuesLoadStatus::Text() const
{
    // The failing item's number is padded to two digits: ParameterID 7 gives " (P07)", -1 gives
    // nothing.
    const QString who = ParameterID >= 0 ? QStringLiteral(" (P%1)").arg(ParameterID, 2, 10, QLatin1Char('0')) : QString();
    switch (Result) {
    case TParamValuesLoadResult::pvl_Ok: return QStringLiteral("%1 parameter values taken").arg(Taken);
    case TParamValuesLoadResult::pvl_NoElement: return QStringLiteral("No parameter value element");
    case TParamValuesLoadResult::pvl_NoRecordNumber:
        return QStringLiteral("The parameter values have no usable \"%1\"").arg(kRecordNumber);
    case TParamValuesLoadResult::pvl_BadItem:
        return QStringLiteral("A parameter value item has no usable \"%1\"%2").arg(Attribute, who);
    case TParamValuesLoadResult::pvl_ValueRefused: return QStringLiteral("A parameter refused its value%1").arg(who);
    case TParamValuesLoadResult::pvl_CountMismatch:
        return QStringLiteral("Only %1 parameter values could be taken, fewer than the element lists").arg(Taken);
    }
    return QString();
}

bool GetParameterValuesInXmlNode(const TParameterItems &items, QDomElement &aXmlRootItem, quint8 aSecurityLevel,
                                 QChar decimalSeparator)
{
    if (aXmlRootItem.isNull())
        return false;
    QDomDocument doc = aXmlRootItem.ownerDocument();
    if (doc.isNull())
        return false;
    int written = 0;
    for (int i = 0; i < items.Count(); ++i) {
        const TParameterItem &item = *items.Items(i);
        if (!isWritten(item, aSecurityLevel))
            continue;
        QDomElement el = doc.createElement(kItem);
        el.setAttribute(aID, item.ParameterNumberID());
        el.setAttribute(aType, int(item.ValueType()));
        el.setAttribute(aValue, valueText(item, decimalSeparator));
        aXmlRootItem.appendChild(el);
        ++written;
    }
    // Set after the loop, so it equals the number of Item children appended by this call.
    aXmlRootItem.setAttribute(kRecordNumber, written);
    return true;
}

int WriteParameterValues(const TParameterItems &items, QXmlStreamWriter &writer, quint8 aSecurityLevel,
                         QChar decimalSeparator)
{
    int count = 0;
    // Counted in a first pass because QXmlStreamWriter takes attributes only before an element's
    // first child; the second pass writes the same items.
    for (int i = 0; i < items.Count(); ++i)
        count += isWritten(*items.Items(i), aSecurityLevel) ? 1 : 0;
    writer.writeAttribute(kRecordNumber, QString::number(count));
    for (int i = 0; i < items.Count(); ++i) {
        const TParameterItem &item = *items.Items(i);
        if (!isWritten(item, aSecurityLevel))
            continue;
        writer.writeStartElement(kItem);
        writer.writeAttribute(aID, QString::number(item.ParameterNumberID()));
        writer.writeAttribute(aType, QString::number(int(item.ValueType())));
        writer.writeAttribute(aValue, valueText(item, decimalSeparator));
        writer.writeEndElement();
    }
    return count;
}

TParamValuesLoadStatus LoadParameterValues(TParameterItems &items, const QDomElement &aXmlRootItem,
                                           bool aCreateNotExistItem, QChar decimalSeparator)
{
    TParamValuesLoadStatus st;
    if (aXmlRootItem.isNull()) {
        st.Result = TParamValuesLoadResult::pvl_NoElement;
        return st;
    }
    items.BeginUpdate();
    items.ValuesChangedOK();
    const int originalCount = items.Count();
    std::vector<Touched> touched;
    // Filled from the last item to the first, so for a number held twice the later insert, which
    // is the earlier item, wins; negative numbers are left out.
    QHash<int, TParameterItem *> byNumber; // the first item of each number, as GetItemByPID finds it
    for (int i = items.Count() - 1; i >= 0; --i) {
        TParameterItem *item = items.Items(i);
        if (item->ParameterNumberID() >= 0)
            byNumber.insert(item->ParameterNumberID(), item);
    }

    // Each failure returns early from the lambda, so Taken, ParameterID and Attribute still
    // describe the point of failure when the status is returned.
    auto run = [&]() -> TParamValuesLoadResult {
        qint64 expected = 0;
        if (!ParamTextToInt(aXmlRootItem.attribute(kRecordNumber), expected) || expected < 0)
            return TParamValuesLoadResult::pvl_NoRecordNumber;
        for (QDomElement el = aXmlRootItem.firstChildElement(kItem); !el.isNull(); el = el.nextSiblingElement(kItem)) {
            qint64 id = 0, type = 0;
            // Reset for each element so that a bad ID reports no number; it is set once the ID has
            // parsed.
            st.ParameterID = -1;
            if (!ParamTextToInt(el.attribute(aID), id) || id < 0 || id > INT_MAX) {
                st.Attribute = aID;
                return TParamValuesLoadResult::pvl_BadItem;
            }
            st.ParameterID = int(id);
            // Type must be one of the four value types, 0 to 3.
            if (!ParamTextToInt(el.attribute(aType), type) || type < 0 || type >= kParamValueTypeCount) {
                st.Attribute = aType;
                return TParamValuesLoadResult::pvl_BadItem;
            }
            if (!el.hasAttribute(aValue)) {
                st.Attribute = aValue;
                return TParamValuesLoadResult::pvl_BadItem;
            }
            const QString text = el.attribute(aValue);
            float number = 0;
            const bool numeric = type == t_pvalue_single || type == t_pvalue_integer;
            // Numeric values are parsed before the item is looked up, so a malformed value fails
            // the load even for an item that would be skipped.
            if (numeric && !ParamTextToSingle(text, decimalSeparator, number)) {
                st.Attribute = aValue;
                return TParamValuesLoadResult::pvl_BadItem;
            }
            TParameterItem *item = byNumber.value(int(id));
            // A created item enters byNumber, so a later element with the same ID reaches it
            // instead of creating another.
            if (!item && aCreateNotExistItem) {
                item = items.AddUsed();
                item->SetParameterNumberID(int(id));
                byNumber.insert(int(id), item);
            }
            // An element whose item is missing or unused is passed over without counting; if
            // Record_Number includes it, the load ends in pvl_CountMismatch: 3 announced, 1
            // skipped, 2 taken.
            if (!item || !item->Used())
                continue;
            // Only items that existed before the load are recorded, once each with their first
            // state; created items are removed instead of restored.
            if (item->Index() < originalCount) {
                const bool seen = std::any_of(touched.begin(), touched.end(),
                                              [&](const Touched &t) { return t.Item == item; });
                if (!seen)
                    touched.push_back({item, item->ValueState()});
            }
            item->SetValueType(TParamValueType(type));
            bool taken = true;
            switch (TParamValueType(type)) {
            case t_pvalue_single: taken = item->SetValue(number); break;
            // The integer type takes the value truncated toward zero: "7.9" gives 7, "-2.5" gives
            // -2.
            case t_pvalue_integer: taken = item->SetValue(std::trunc(number)); break;
            case t_pvalue_string4:
                // An empty text is the packed 0 (which unpacks to an empty text).
                if (text.isEmpty())
                    item->SetPackedValue(0.0f);
                else
                    taken = item->SetValueInStr(text);
                break;
            case t_pvalue_string: taken = item->SetValueInStr(text); break;
            }
            if (!taken)
                return TParamValuesLoadResult::pvl_ValueRefused;
            ++st.Taken;
        }
        st.ParameterID = -1;
        // Taken must equal Record_Number exactly; more fails as well as fewer.
        return st.Taken == expected ? TParamValuesLoadResult::pvl_Ok : TParamValuesLoadResult::pvl_CountMismatch;
    };

    st.Result = run();
    if (st.Result == TParamValuesLoadResult::pvl_Ok) {
        items.ValuesChangedOK();
    } else {
        // Items created by the load sit at the end of the list, so deleting from the end down to
        // originalCount removes just them.
        while (items.Count() > originalCount)
            items.Delete(items.Count() - 1);
        for (const Touched &t : touched)
            t.Item->RestoreValueState(t.State);
    }
    // Reached on every path after BeginUpdate, on success and after a rollback.
    items.EndUpdate();
    return st;
}

} // namespace orvex
