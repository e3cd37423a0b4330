// SPDX-License-Identifier: GPL-3.0-or-later
#include "params/param_list_document.h"

#include "base/format.h"
#include "params/param_items.h"
#include "params/param_text.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QIODevice>
#include <QXmlStreamWriter>

#include <climits>
#include <cmath>

namespace orvex {

namespace {

// Element names of the document. The writer and the reader share these constants, so renaming one
// changes both what is written and what loading recognizes.
const QString kRoot = QString::fromLatin1(kParamListRootName);
const QString kVersion = QStringLiteral("Version");
const QString kCreation = QStringLiteral("Creation");
const QString kRecordNumber = QStringLiteral("Record_Number");
const QString kParametersData = QStringLiteral("Parameters_Data");
const QString kItem = QStringLiteral("Item");

// Attribute names of an "Item" element. writeItem emits them in the order of the calls it makes,
// not in the order they are declared here.
const QString aID = QStringLiteral("ID");
const QString aUsed = QStringLiteral("Used");
const QString aName = QStringLiteral("Name");
const QString aDescription = QStringLiteral("Description");
const QString aDigitSegmentedType = QStringLiteral("DigitSegmentedType");
const QString aGroup = QStringLiteral("Group");
const QString aType = QStringLiteral("Type");
const QString aDefaultValue = QStringLiteral("DefaultValue");
const QString aMaxValue = QStringLiteral("MaxValue");
const QString aMaxValueCheck = QStringLiteral("MaxValueCheck");
const QString aMinValue = QStringLiteral("MinValue");
const QString aMinValueCheck = QStringLiteral("MinValueCheck");
const QString aValue = QStringLiteral("Value");
const QString aMaxStrLength = QStringLiteral("MaxStrLength");
const QString aDecimal = QStringLiteral("Decimal");
const QString aUnit = QStringLiteral("Unit");
const QString aUnitCode = QStringLiteral("UnitCode");
const QString aUnitVisible = QStringLiteral("UnitVisible");
const QString aSLCode = QStringLiteral("SLCode");
const QString aExceptTimeStampON = QStringLiteral("ExceptTimeStampON");

// --- writing

QString integerValueText(const TParameterItem &item, QChar sep)
{
    // GetIntegerValue fills whole only when it reports success. On success the plain digits are
    // written (a value of 42 gives "42"). Otherwise the value falls back to the float text with
    // the separator, so an integer item always gets some Value attribute.
    qint64 whole = 0;
    return item.GetIntegerValue(whole) ? QString::number(whole) : ParamFloatToText(double(item.Value()), sep);
}

// Each attribute is written in one fixed order, which is what makes the same list yield the same
// bytes. Inserting or reordering a call changes every saved document, though the reader looks
// attributes up by name and does not care about their order.
void writeItem(QXmlStreamWriter &w, const TParameterItem &item, QChar sep)
{
    // Only the free-text type keeps its default as text and gets a MaxStrLength attribute. The
    // four-character text type still writes its default as a float.
    const bool freeText = item.ValueType() == t_pvalue_string;
    w.writeStartElement(kItem);
    w.writeAttribute(aID, QString::number(item.ParameterNumberID()));
    w.writeAttribute(aUsed, ParamBoolToText(item.Used()));
    w.writeAttribute(aName, XmlSafeText(item.Name()));
    w.writeAttribute(aDescription, XmlSafeText(item.Description()));
    w.writeAttribute(aDigitSegmentedType, QString::number(int(item.DigitSegmentedType())));
    w.writeAttribute(aGroup, QString::number(int(item.ParamGroup())));
    w.writeAttribute(aType, QString::number(int(item.ValueType())));
    // XmlSafeText is applied to every free text written here: name, description, unit, the text
    // default and the text values.
    w.writeAttribute(aDefaultValue, freeText ? XmlSafeText(item.DefaultValueInStr())
                                             : ParamFloatToText(double(item.DefaultValue()), sep));
    w.writeAttribute(aMaxValue, ParamFloatToText(double(item.MaxValue()), sep));
    w.writeAttribute(aMaxValueCheck, ParamBoolToText(item.MaxValueCheck()));
    w.writeAttribute(aMinValue, ParamFloatToText(double(item.MinValue()), sep));
    w.writeAttribute(aMinValueCheck, ParamBoolToText(item.MinValueCheck()));
    // The switch has no default branch, so an item whose type is none of these four gets no Value
    // attribute at all.
    switch (item.ValueType()) {
    case t_pvalue_single: w.writeAttribute(aValue, ParamFloatToText(double(item.Value()), sep)); break;
    case t_pvalue_integer: w.writeAttribute(aValue, integerValueText(item, sep)); break;
    case t_pvalue_string4:
    case t_pvalue_string: w.writeAttribute(aValue, XmlSafeText(item.ValueInStr())); break;
    }
    if (freeText)
        w.writeAttribute(aMaxStrLength, QString::number(item.ValueInStrMaxLength()));
    w.writeAttribute(aDecimal, QString::number(item.ValueDecimalNum()));
    w.writeAttribute(aUnit, XmlSafeText(item.ValueUnitDim()));
    w.writeAttribute(aUnitCode, QString::number(item.ValueUnitDimCode()));
    w.writeAttribute(aUnitVisible, ParamBoolToText(item.ValueUnitDimVisible()));
    w.writeAttribute(aSLCode, QString::number(item.SecurityLevel()));
    // This attribute is written only when it is on. The reader turns an absent attribute into
    // false, so leaving it out round-trips as off.
    if (item.LastChangedExcludedOn())
        w.writeAttribute(aExceptTimeStampON, ParamBoolToText(true));
    w.writeEndElement();
}

// --- reading

// Reads one "Item" element's attributes into an item, in the document's order.
class ItemReader {
public:
    // Holds references to the element, the item and the load status. The reader must not outlive
    // any of them, and each skipped attribute is counted straight into the caller's status.
    ItemReader(const QDomElement &el, TParameterItem &item, TParamListLoadStatus &st, QChar sep)
        : m_el(el), m_item(item), m_st(st), m_sep(sep)
    {
    }

    // An attribute changes the item only when it is present and converts, except Group, which is
    // always set. Any other attribute that is absent or broken leaves whatever value the item
    // already had.
    void Read()
    {
        bool b = false;
        qint64 i = 0;
        float f = 0;
        QString t;
        if (readBool(aUsed, b))
            m_item.SetUsed(b);
        if (text(aName, t))
            m_item.SetName(t);
        if (text(aDescription, t))
            m_item.SetDescription(t);
        qint64 segmented = -1;
        // The inclusive range is 0 to kParamDigitSegmentedTypeCount - 1. A missing or out-of-range
        // value leaves the -1 sentinel, and then no segmentation is applied.
        readInt(aDigitSegmentedType, 0, kParamDigitSegmentedTypeCount - 1, segmented);
        readGroup();
        // A Type outside 0 to kParamValueTypeCount - 1 is skipped with a warning. The item then
        // keeps its earlier type, and every later step that depends on the type uses that earlier
        // type.
        if (readInt(aType, 0, kParamValueTypeCount - 1, i))
            m_item.SetValueType(TParamValueType(i));
        // The segmentation kind depends on the type, so it is applied once the type is known.
        if (segmented >= 0)
            m_item.SetDigitSegmentedType(TParamDigitSegmentedType(segmented));
        // This is evaluated after SetValueType, so it reflects the document's Type when that was
        // valid.
        const bool freeText = m_item.ValueType() == t_pvalue_string;
        if (freeText) {
            // This uses hasAttribute and not text(), because text() reports an empty attribute as
            // absent.
            if (m_el.hasAttribute(aDefaultValue)) // an empty default text is a default too
                m_item.SetDefaultValueInStr(m_el.attribute(aDefaultValue));
        } else if (readFloat(aDefaultValue, f)) {
            m_item.SetDefaultValue(f);
        }
        if (readFloat(aMaxValue, f))
            m_item.SetMaxValue(f);
        if (readBool(aMaxValueCheck, b))
            m_item.SetMaxValueCheck(b);
        if (readFloat(aMinValue, f))
            m_item.SetMinValue(f);
        if (readBool(aMinValueCheck, b))
            m_item.SetMinValueCheck(b);
        // readValue picks its parsing by ValueType, so it must run after the type has been settled
        // above.
        readValue();
        // Decimal is accepted from 0 to 255, which fits the quint8 it is stored in. A value of
        // "300" is skipped with the warning "is out of range (0 to 255)".
        if (readInt(aDecimal, 0, 255, i))
            m_item.SetValueDecimalNum(quint8(i));
        // MaxStrLength is read for every type, although writeItem emits it only for free text.
        if (readInt(aMaxStrLength, 0, 0xFFFF, i))
            m_item.SetValueInStrMaxLength(quint16(i));
        if (text(aUnit, t))
            m_item.SetValueUnitDim(t);
        if (readInt(aUnitCode, 0, 255, i))
            m_item.SetValueUnitDimCode(quint8(i));
        if (readBool(aUnitVisible, b))
            m_item.SetValueUnitDimVisible(b);
        // SLCode is limited to 0 to 255 even though the setter takes a quint16.
        if (readInt(aSLCode, 0, 255, i))
            m_item.SetSecurityLevel(quint16(i));
        // This runs after both Group and SLCode are read. An Info item whose level is still 0,
        // whether the attribute was absent or not, is raised to kInfoItemSecurityLevel.
        if (m_item.ParamGroup() == pt_Info && m_item.SecurityLevel() == 0)
            m_item.SetSecurityLevel(kInfoItemSecurityLevel);
        // Absent, empty or invalid all give false. Only an invalid text is also counted as
        // skipped.
        m_item.SetLastChangedExcludedOn(readBool(aExceptTimeStampON, b) && b);
    }

private:
    // An empty attribute and a missing one are treated alike. Neither is ever counted as skipped.
    bool text(const QString &name, QString &out) const
    {
        out = m_el.attribute(name);
        return !out.isEmpty();
    }

    // The counter always grows, but warnings stop at kMaxParamListWarnings. The sentence uses the
    // item's display name as it stands at that moment, and the name is read early in Read().
    void skipped(const QString &name, const QString &why)
    {
        ++m_st.AttributesSkipped;
        if (m_st.Warnings.size() < kMaxParamListWarnings)
            m_st.Warnings << QStringLiteral("%1: attribute \"%2\" %3").arg(m_item.DisplayName(), name, why);
    }

    bool readBool(const QString &name, bool &out)
    {
        QString t;
        if (!text(name, t))
            return false;
        if (ParamTextToBool(t, out))
            return true;
        skipped(name, QStringLiteral("is not true or false"));
        return false;
    }

    // The bounds are inclusive. A text that is not a whole number and one that is out of range
    // give different warnings, and in both cases out stays untouched.
    bool readInt(const QString &name, qint64 min, qint64 max, qint64 &out)
    {
        QString t;
        if (!text(name, t))
            return false;
        qint64 v = 0;
        if (!ParamTextToInt(t, v)) {
            skipped(name, QStringLiteral("is not a whole number"));
            return false;
        }
        if (v < min || v > max) {
            skipped(name, QStringLiteral("is out of range (%1 to %2)").arg(min).arg(max));
            return false;
        }
        out = v;
        return true;
    }

    // Only the separator chosen for the document is accepted. A list read with the wrong
    // TParamListTextForm therefore skips its numbers with a warning instead of misreading them.
    bool readFloat(const QString &name, float &out)
    {
        QString t;
        if (!text(name, t))
            return false;
        if (ParamTextToSingle(t, m_sep, out))
            return true;
        skipped(name, QStringLiteral("is not a number with the decimal separator \"%1\"").arg(m_sep));
        return false;
    }

    // Group may be a number or a group name. A missing Group silently becomes pt_NotDefined. A
    // number outside 0 to kParamGroupCount - 1, or an unknown name, also becomes pt_NotDefined,
    // but with a warning.
    void readGroup()
    {
        QString t;
        if (!text(aGroup, t)) {
            m_item.SetParamGroup(pt_NotDefined);
            return;
        }
        qint64 v = 0;
        if (ParamTextToInt(t, v)) {
            if (v >= 0 && v < kParamGroupCount) {
                m_item.SetParamGroup(TParamItemBesorolasType(v));
                return;
            }
            skipped(aGroup, QStringLiteral("is no group"));
            m_item.SetParamGroup(pt_NotDefined);
            return;
        }
        const TParamItemBesorolasType group = ParamGroupByName(t);
        if (group == pt_NotDefined)
            skipped(aGroup, QStringLiteral("names no group"));
        m_item.SetParamGroup(group);
    }

    // An integer value is parsed as a float and cut toward zero ("12.7" gives 12). An empty
    // four-character text counts as absent, while an empty free text is kept.
    void readValue()
    {
        float f = 0;
        switch (m_item.ValueType()) {
        case t_pvalue_single:
            if (readFloat(aValue, f))
                m_item.SetValue(f);
            break;
        case t_pvalue_integer:
            if (readFloat(aValue, f))
                m_item.SetValue(std::trunc(f));
            break;
        case t_pvalue_string4: {
            QString t;
            if (text(aValue, t))
                m_item.SetValueInStr(t);
            break;
        }
        case t_pvalue_string:
            if (m_el.hasAttribute(aValue))
                m_item.SetValueInStr(m_el.attribute(aValue));
            break;
        }
    }

    // These are references and a copy of the separator. Nothing is owned.
    const QDomElement &m_el;
    TParameterItem &m_item;
    TParamListLoadStatus &m_st;
    QChar m_sep;
};

} // namespace

// Both separators come from the user's number format. Other settings of that format are not
// carried.
TParamListTextForm TParamListTextForm::User()
{
    const FormatSettings fs = UserNumberFormat();
    return {fs.decimalSeparator, fs.timeSeparator};
}

// This returns one sentence per result. The trailing empty string covers a Result value outside
// the enum.
QString TParamListLoadStatus::Text() const
{
    switch (Result) {
    case TParamListLoadResult::plr_Ok:
        return QStringLiteral("%1 items loaded, %2 items and %3 attributes skipped")
            .arg(ItemsLoaded)
            .arg(ItemsSkipped)
            .arg(AttributesSkipped);
    case TParamListLoadResult::plr_NoStream:
        return ErrorText.isEmpty() ? QStringLiteral("The parameter list cannot be read")
                                   : QStringLiteral("The parameter list cannot be read (%1)").arg(ErrorText);
    case TParamListLoadResult::plr_TooLarge: return QStringLiteral("The parameter list is too large");
    case TParamListLoadResult::plr_TooComplex:
        return QStringLiteral("The parameter list is nested too deeply or holds too many elements");
    case TParamListLoadResult::plr_ParseError:
        return QStringLiteral("The parameter list is not well-formed XML (line %1, column %2: %3)")
            .arg(Line)
            .arg(Column)
            .arg(ErrorText);
    case TParamListLoadResult::plr_NoRoot:
        return QStringLiteral("The document is no parameter list (its root is not \"%1\")").arg(kRoot);
    case TParamListLoadResult::plr_NoParametersData:
        return QStringLiteral("The parameter list has no \"%1\" element").arg(kParametersData);
    }
    return QString();
}

QByteArray ParameterListDocument(const TParameterItems &items, const TParamListTextForm &form,
                                 const QDateTime &creation)
{
    // An invalid (null) creation time means now, so only a caller that passes a fixed time gets
    // repeatable bytes.
    const QDateTime when = creation.isValid() ? creation : QDateTime::currentDateTime();
    // Only the time separator is taken from the form. Every other formatting setting keeps its
    // default.
    FormatSettings fs;
    fs.timeSeparator = form.TimeSeparator;

    QByteArray body;
    QXmlStreamWriter w(&body);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartElement(kRoot);
    w.writeTextElement(kVersion, QString::fromLatin1(kParamListVersion));
    w.writeStartElement(kCreation);
    w.writeAttribute(QStringLiteral("Date"), FormatDateTime(QStringLiteral("yyyy.mm.dd"), when, fs));
    w.writeAttribute(QStringLiteral("Time"), FormatDateTime(QStringLiteral("h:mm:ss"), when, fs));
    w.writeEndElement();
    // Record_Number is the full item count, because the loop below writes every item without
    // filtering.
    w.writeTextElement(kRecordNumber, QString::number(items.Count()));
    w.writeStartElement(kParametersData);
    for (int i = 0; i < items.Count(); ++i)
        writeItem(w, *items.Items(i), form.DecimalSeparator);
    w.writeEndElement();
    w.writeEndElement();

    // The writer starts its first element on a new line of its own.
    while (body.startsWith('\n'))
        body.remove(0, 1);
    // The declaration is prepended by hand with double quotes and a newline, instead of coming
    // from the writer.
    QByteArray doc("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    doc += body;
    // This ensures the document always ends with exactly one newline after the root.
    if (!doc.endsWith('\n'))
        doc += '\n';
    return doc;
}

// The checks run in this order: size, XML limits, parse, root, Parameters_Data. The list is
// touched only after all of them pass, so every early return leaves it as it was.
TParamListLoadStatus LoadParameterListDocument(TParameterItems &items, const QByteArray &document,
                                               const TParamListTextForm &form)
{
    TParamListLoadStatus st;
    if (document.size() > TFileLimits::MaxSettingsFileBytes) {
        st.Result = TParamListLoadResult::plr_TooLarge;
        return st;
    }
    // The element and depth limits are checked on the raw bytes before QDomDocument ever parses
    // them.
    if (const TFileReadResult limits = CheckXmlLimits(document, QString()); !limits.Ok()) {
        st.Result = TParamListLoadResult::plr_TooComplex;
        return st;
    }
    QDomDocument dom;
    QString error;
    int line = 0, column = 0;
    if (!dom.setContent(document, &error, &line, &column)) {
        st.Result = TParamListLoadResult::plr_ParseError;
        st.ErrorText = error;
        st.Line = line;
        st.Column = column;
        return st;
    }
    const QDomElement root = dom.documentElement();
    if (root.isNull() || root.tagName() != kRoot) {
        st.Result = TParamListLoadResult::plr_NoRoot;
        return st;
    }
    const QDomElement data = root.firstChildElement(kParametersData);
    if (data.isNull()) {
        st.Result = TParamListLoadResult::plr_NoParametersData;
        return st;
    }

    // Clearing and filling happen inside one update of the list.
    items.BeginUpdate();
    items.Clear();
    // The map covers this load only. Items without an ID are never put in it.
    QHash<int, TParameterItem *> byNumber; // a number the document repeats reuses its item
    // Only "Item" children are visited. Other elements are ignored without being counted anywhere.
    for (QDomElement el = data.firstChildElement(kItem); !el.isNull(); el = el.nextSiblingElement(kItem)) {
        // -1 stands for "no number". An item with a missing or empty ID, or with an explicit "-1",
        // is added on its own and never merged.
        int number = -1;
        const QString idText = el.attribute(aID);
        if (!idText.isEmpty()) {
            qint64 id = 0;
            // IDs from -1 to INT_MAX are accepted. An ID of "abc" or "-5" drops the whole element
            // and counts it in ItemsSkipped.
            if (!ParamTextToInt(idText, id) || id < -1 || id > INT_MAX) {
                ++st.ItemsSkipped;
                if (st.Warnings.size() < kMaxParamListWarnings)
                    st.Warnings << QStringLiteral("Item with ID \"%1\" skipped: not a parameter number").arg(idText);
                continue;
            }
            number = int(id);
        }
        // When an ID repeats, the earlier item is reinitialised and read again from the later
        // element, so it keeps its first place in the list.
        TParameterItem *item = number >= 0 ? byNumber.value(number) : nullptr;
        if (item) {
            item->Init();
        } else {
            item = items.AddUsed();
            item->SetParameterNumberID(number);
            if (number >= 0)
                byNumber.insert(number, item);
        }
        item->BeginUpdate();
        // Used is cleared before reading, so an element without a Used attribute loads as unused.
        item->SetUsed(false);
        ItemReader(el, *item, st, form.DecimalSeparator).Read();
        item->EndUpdate();
        item->ValueChangeOK();
        // Every element read is counted, including the ones merged by a repeated ID, so this can
        // exceed the list's final Count().
        ++st.ItemsLoaded;
    }
    items.EndUpdate();
    return st;
}

// A null or unreadable stream gives plr_NoStream.
TParamListLoadStatus LoadParameterListDocument(TParameterItems &items, QIODevice *stream,
                                               const TParamListTextForm &form)
{
    TParamListLoadStatus st;
    if (!stream || !stream->isReadable()) {
        st.Result = TParamListLoadResult::plr_NoStream;
        return st;
    }
    // Reading one byte more than the limit is what lets a stream of exactly the limit pass while a
    // larger one is reported as plr_TooLarge.
    const QByteArray bytes = stream->read(TFileLimits::MaxSettingsFileBytes + 1);
    if (bytes.size() > TFileLimits::MaxSettingsFileBytes) {
        st.Result = TParamListLoadResult::plr_TooLarge;
        return st;
    }
    return LoadParameterListDocument(items, bytes, form);
}

} // namespace orvex
