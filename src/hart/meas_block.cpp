// SPDX-License-Identifier: GPL-3.0-or-later
#include "hart/meas_block.h"

#include "base/format.h"

#include <QDomDocument>
#include <QXmlStreamWriter>
#include <QDomElement>
#include <QLocale>

#include <cfloat>
#include <cmath>

namespace orvex {

namespace {

// Attribute names shared by the writer and the loader, so a saved block reads back.
const QString kValue = QStringLiteral("Value");
const QString kUnit = QStringLiteral("Unit");
const QString kUnitCode = QStringLiteral("UnitCode");
const QString kClassCode = QStringLiteral("ClassCode");

// a == b also equates +0 and -0, so a sign change of zero is no change and raises nothing.
bool SameSingle(float a, float b)
{
    // A NaN never reaches the block from the wire; if one is stored anyway, storing it
    // again is no change.
    return a == b || (std::isnan(a) && std::isnan(b));
}


// A value text as a single. Only the file's decimal separator is accepted; NaN and
// finite values beyond the range of a single do not convert.
bool TextToSingle(const QString &text, QChar decimalSeparator, float &out)
{
    double d = 0;
    return DocumentTextToDouble(text, decimalSeparator, d, true) && DoubleToSingle(d, out);
}

bool TextToByte(const QString &text, uint8_t &out)
{
    bool ok = false;
    // Any decimal integer parses; only its low 8 bits are kept, so "300" gives 44 and "-1" gives
    // 255.
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return false;
    out = static_cast<uint8_t>(v & 0xFF); // the low 8 bits are the code
    return true;
}

// One element's attributes after parsing; ClassCode stays 0 when its attribute is absent.
struct TReadItem {
    float Value = 0;
    QString Unit;
    uint8_t UnitCode = 0;
    uint8_t ClassCode = 0;
};

// Checks in a fixed order and reports the first failure: missing element, then a missing Value,
// Unit or UnitCode attribute in that order, then a Value, UnitCode or ClassCode that does not
// parse. item may be partly written on failure, so callers store nothing from it then.
TMeasXmlLoadStatus ReadItem(const QDomElement &parent, const QString &name,
                            QChar decimalSeparator, TReadItem &item)
{
    TMeasXmlLoadStatus st;
    st.Element = name;
    const QDomElement el = parent.firstChildElement(name);
    if (el.isNull()) {
        st.Result = TMeasXmlLoadResult::mxl_MissingElement;
        return st;
    }
    for (const QString &attr : {kValue, kUnit, kUnitCode}) {
        if (!el.hasAttribute(attr)) {
            st.Result = TMeasXmlLoadResult::mxl_MissingAttribute;
            st.Attribute = attr;
            return st;
        }
    }
    // Set once so each early return below reports a bad number and only has to name the attribute.
    st.Result = TMeasXmlLoadResult::mxl_BadNumber;
    if (!TextToSingle(el.attribute(kValue), decimalSeparator, item.Value)) {
        st.Attribute = kValue;
        return st;
    }
    item.Unit = el.attribute(kUnit);
    if (!TextToByte(el.attribute(kUnitCode), item.UnitCode)) {
        st.Attribute = kUnitCode;
        return st;
    }
    // ClassCode is optional, matching the writer, which omits it when zero.
    if (el.hasAttribute(kClassCode) && !TextToByte(el.attribute(kClassCode), item.ClassCode)) {
        st.Attribute = kClassCode;
        return st;
    }
    st.Result = TMeasXmlLoadResult::mxl_Ok;
    // Element is cleared on success so an Ok status names nothing.
    st.Element.clear();
    return st;
}

} // namespace

QString TMeasXmlLoadStatus::Text() const
{
    switch (Result) {
    case TMeasXmlLoadResult::mxl_Ok:
        return QStringLiteral("Ok");
    case TMeasXmlLoadResult::mxl_NoElement:
        return QStringLiteral("No measured values element");
    case TMeasXmlLoadResult::mxl_MissingElement:
        return QStringLiteral("Missing element \"%1\"").arg(Element);
    case TMeasXmlLoadResult::mxl_MissingAttribute:
        return QStringLiteral("Missing attribute \"%1\" in \"%2\"").arg(Attribute, Element);
    case TMeasXmlLoadResult::mxl_BadNumber:
        return QStringLiteral("Not a number in \"%1\" attribute \"%2\"").arg(Element, Attribute);
    }
    return {};
}

THART_GenericMeasBlock::THART_GenericMeasBlock()
{
    // Qualified, so this class's ResetValues sets the starting values.
    THART_GenericMeasBlock::ResetValues();
}

THART_GenericMeasBlock::~THART_GenericMeasBlock() = default;

// member picks one handler of TMeasBlockEventsLink; each link that has it set is called with this
// block as sender.
template <typename Member>
void THART_GenericMeasBlock::CallLinks(Member member)
{
    FEventLinks.ForEach([this, member](TMeasBlockEventsLink &link) {
        if (link.*member)
            (link.*member)(this);
    });
}

// Linked handlers run before the block's own OnBeginUpdate; DoEndUpdate and DoChanged keep the
// same order.
void THART_GenericMeasBlock::DoBeginUpdate()
{
    CallLinks(&TMeasBlockEventsLink::OnBeginUpdate);
    if (OnBeginUpdate)
        OnBeginUpdate(this);
}

void THART_GenericMeasBlock::DoEndUpdate()
{
    CallLinks(&TMeasBlockEventsLink::OnEndUpdate);
    if (OnEndUpdate)
        OnEndUpdate(this);
}

// Every store marks the block changed; inside an update the notification is held back so EndUpdate
// can send it once.
void THART_GenericMeasBlock::DoChanged()
{
    FChanged = true;
    if (FUpdateCount != 0)
        return;
    CallLinks(&TMeasBlockEventsLink::OnChanged);
    if (OnChanged)
        OnChanged(this);
}

void THART_GenericMeasBlock::BeginUpdate()
{
    // Only the outermost BeginUpdate clears the changed flag and raises the begin events; nested
    // calls only count.
    if (FUpdateCount == 0) {
        FChanged = false;
        DoBeginUpdate();
    }
    ++FUpdateCount;
}

void THART_GenericMeasBlock::EndUpdate()
{
    if (FUpdateCount > 0)
        --FUpdateCount;
    // Only the call that brings the count to zero finishes: it stamps FLastUpdateTime, raises the
    // end events, then one change notification if any store happened inside, e.g. four setters in
    // one update give one OnChanged.
    if (FUpdateCount != 0)
        return;
    FLastUpdateTime = QDateTime::currentDateTime();
    DoEndUpdate();
    if (FChanged)
        DoChanged();
    // DoChanged sets FChanged again, so it is cleared after the notification.
    FChanged = false;
}

void THART_GenericMeasBlock::ResetValues()
{
    // Writes the fields directly instead of through the Store helpers, so no change events are
    // raised; the block is left invalid.
    FValid = false;
    FChanged = false;
    FUpdateCount = 0;
    FPV = FSV = FTV = FQV = 0;
    FCurrent = 0;
    FPercent = 0;
    FPVUnit.clear();
    FSVUnit.clear();
    FTVUnit.clear();
    FQVUnit.clear();
    FPVUnitCode = FSVUnitCode = FTVUnitCode = FQVUnitCode = 0;
    FPVClass = FSVClass = FTVClass = FQVClass = 0;
}

// All setters end here: a store that leaves the value unchanged raises nothing.
void THART_GenericMeasBlock::StoreValue(float &field, float new_value)
{
    if (SameSingle(field, new_value))
        return;
    field = new_value;
    DoChanged();
}

void THART_GenericMeasBlock::StoreText(QString &field, const QString &new_value)
{
    if (field == new_value)
        return;
    field = new_value;
    DoChanged();
}

void THART_GenericMeasBlock::StoreByte(uint8_t &field, uint8_t new_value)
{
    if (field == new_value)
        return;
    field = new_value;
    DoChanged();
}

void THART_GenericMeasBlock::SetPV(float new_value) { StoreValue(FPV, new_value); }
void THART_GenericMeasBlock::SetSV(float new_value) { StoreValue(FSV, new_value); }
void THART_GenericMeasBlock::SetTV(float new_value) { StoreValue(FTV, new_value); }
void THART_GenericMeasBlock::SetQV(float new_value) { StoreValue(FQV, new_value); }
void THART_GenericMeasBlock::SetCurrent(float new_value) { StoreValue(FCurrent, new_value); }
void THART_GenericMeasBlock::SetPercent(float new_value) { StoreValue(FPercent, new_value); }

void THART_GenericMeasBlock::SetPVUnit(const QString &new_unit) { StoreText(FPVUnit, new_unit); }
void THART_GenericMeasBlock::SetSVUnit(const QString &new_unit) { StoreText(FSVUnit, new_unit); }
void THART_GenericMeasBlock::SetTVUnit(const QString &new_unit) { StoreText(FTVUnit, new_unit); }
void THART_GenericMeasBlock::SetQVUnit(const QString &new_unit) { StoreText(FQVUnit, new_unit); }

void THART_GenericMeasBlock::SetPVUnitCode(uint8_t code) { StoreByte(FPVUnitCode, code); }
void THART_GenericMeasBlock::SetSVUnitCode(uint8_t code) { StoreByte(FSVUnitCode, code); }
void THART_GenericMeasBlock::SetTVUnitCode(uint8_t code) { StoreByte(FTVUnitCode, code); }
void THART_GenericMeasBlock::SetQVUnitCode(uint8_t code) { StoreByte(FQVUnitCode, code); }

void THART_GenericMeasBlock::SetPVUnitANDUnitCode(const QString &new_unit, uint8_t new_unit_code)
{
    // Two separate stores: outside an update, changing both unit and code gives two OnChanged
    // calls; wrap in BeginUpdate/EndUpdate for one.
    SetPVUnit(new_unit);
    SetPVUnitCode(new_unit_code);
}

void THART_GenericMeasBlock::SetSVUnitANDUnitCode(const QString &new_unit, uint8_t new_unit_code)
{
    SetSVUnit(new_unit);
    SetSVUnitCode(new_unit_code);
}

void THART_GenericMeasBlock::SetTVUnitANDUnitCode(const QString &new_unit, uint8_t new_unit_code)
{
    SetTVUnit(new_unit);
    SetTVUnitCode(new_unit_code);
}

void THART_GenericMeasBlock::SetQVUnitANDUnitCode(const QString &new_unit, uint8_t new_unit_code)
{
    SetQVUnit(new_unit);
    SetQVUnitCode(new_unit_code);
}

void THART_GenericMeasBlock::SetPVClass(uint8_t aClass) { StoreByte(FPVClass, aClass); }
void THART_GenericMeasBlock::SetSVClass(uint8_t aClass) { StoreByte(FSVClass, aClass); }
void THART_GenericMeasBlock::SetTVClass(uint8_t aClass) { StoreByte(FTVClass, aClass); }
void THART_GenericMeasBlock::SetQVClass(uint8_t aClass) { StoreByte(FQVClass, aClass); }

// The generic block has no mode or status text; these give empty strings.
QString THART_GenericMeasBlock::GetModeStateInStr() const { return {}; }
QString THART_GenericMeasBlock::GetShortModeStateInStr() const { return {}; }
QString THART_GenericMeasBlock::GetStatusStateInStr() const { return {}; }
QString THART_GenericMeasBlock::GetShortStatusStateInStr() const { return {}; }

bool THART_GenericMeasBlock::GetMeasValuesInXmlNode(QXmlStreamWriter &writer, QChar decimalSeparator) const
{
    // Nothing is written once the writer has failed.
    if (writer.hasError())
        return false;
    struct Row {
        const char *name;
        float value;
        QString unit;
        uint8_t unitCode;
        uint8_t classCode;
    };
    // Six elements are written into whatever element is open, in this order; Current and Percent
    // carry fixed units "mA" and "%" with codes 39 and 57 and no class.
    const Row rows[] = {
        {"PV", FPV, FPVUnit, FPVUnitCode, FPVClass},
        {"SV", FSV, FSVUnit, FSVUnitCode, FSVClass},
        {"TV", FTV, FTVUnit, FTVUnitCode, FTVClass},
        {"QV", FQV, FQVUnit, FQVUnitCode, FQVClass},
        {"Current", FCurrent, QStringLiteral("mA"), 39, 0},
        {"Percent", FPercent, QStringLiteral("%"), 57, 0},
    };
    for (const Row &r : rows) {
        writer.writeStartElement(QString::fromLatin1(r.name));
        // The value text uses the caller's decimal separator; pass the same one to the loader to
        // read it back.
        writer.writeAttribute(kValue, FloatToDocumentText(double(r.value), decimalSeparator));
        writer.writeAttribute(kUnit, r.unit);
        writer.writeAttribute(kUnitCode, QString::number(r.unitCode));
        // A zero class is omitted; the loader reads a missing ClassCode as 0, so the value
        // round-trips.
        if (r.classCode != 0)
            writer.writeAttribute(kClassCode, QString::number(r.classCode));
        writer.writeEndElement();
    }
    // false when any write failed.
    return !writer.hasError();
}

bool THART_GenericMeasBlock::AppendMeasureValuesElement(QXmlStreamWriter &writer, QChar decimalSeparator) const
{
    if (writer.hasError())
        return false;
    writer.writeStartElement(QString::fromLatin1(MeasureValuesElementName));
    const bool ok = GetMeasValuesInXmlNode(writer, decimalSeparator);
    // The end element is written even after a failure so the start and end stay paired.
    writer.writeEndElement();
    return ok && !writer.hasError();
}

bool THART_GenericMeasBlock::LoadMeasValuesFromXmlNode(const QDomElement &aXmlRootItem,
                                                       QChar decimalSeparator)
{
    // Keeps only whether loading succeeded; LoadFromXml gives the failing element and attribute.
    return LoadFromXml(aXmlRootItem, decimalSeparator).Ok();
}

TMeasXmlLoadStatus THART_GenericMeasBlock::LoadFromXml(const QDomElement &aXmlRootItem,
                                                       QChar decimalSeparator)
{
    // Cleared first and set only after all six items load, so any failure, even a null element,
    // leaves the block invalid.
    FValid = false;
    TMeasXmlLoadStatus status;
    if (aXmlRootItem.isNull()) {
        status.Result = TMeasXmlLoadResult::mxl_NoElement;
        return status;
    }
    {
        // The stores below run while this scope lives; it ends before FValid is set.
        TUpdateScope scope(*this);
        using UnitSetter = void (THART_GenericMeasBlock::*)(const QString &);
        using ValueSetter = void (THART_GenericMeasBlock::*)(float);
        using ByteSetter = void (THART_GenericMeasBlock::*)(uint8_t);
        struct Target {
            const char *name;
            ValueSetter value;
            UnitSetter unit;       // null: the attributes are read but not stored
            ByteSetter unitCode;
            ByteSetter classCode;
        };
        using B = THART_GenericMeasBlock;
        // Read in this order; rows with null setters still need Unit and UnitCode attributes with
        // a parseable code.
        static const Target targets[] = {
            {"PV", &B::SetPV, &B::SetPVUnit, &B::SetPVUnitCode, &B::SetPVClass},
            {"SV", &B::SetSV, &B::SetSVUnit, &B::SetSVUnitCode, &B::SetSVClass},
            {"TV", &B::SetTV, &B::SetTVUnit, &B::SetTVUnitCode, &B::SetTVClass},
            {"QV", &B::SetQV, &B::SetQVUnit, &B::SetQVUnitCode, &B::SetQVClass},
            {"Current", &B::SetCurrent, nullptr, nullptr, nullptr},
            {"Percent", &B::SetPercent, nullptr, nullptr, nullptr},
        };
        for (const Target &t : targets) {
            TReadItem item;
            status = ReadItem(aXmlRootItem, QString::fromLatin1(t.name), decimalSeparator, item);
            // Stops at the first bad item: earlier items are already stored and later ones are
            // untouched; e.g. a bad TV Value leaves PV and SV loaded, TV and QV unchanged, and a
            // status naming "TV" and "Value".
            if (!status.Ok())
                break;
            (this->*t.value)(item.Value);
            if (t.unit) {
                (this->*t.unit)(item.Unit);
                (this->*t.unitCode)(item.UnitCode);
                (this->*t.classCode)(item.ClassCode);
            }
        }
    }
    if (status.Ok())
        FValid = true;
    return status;
}

} // namespace orvex
