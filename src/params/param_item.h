// SPDX-License-Identifier: GPL-3.0-or-later
// TParameterItem: one numbered device parameter as the program knows it: its value
// (every numeric value, and a four-character text, held in a float), its description,
// limits, access bits, change and confirmation state, selection flags and the outcome of
// the last transfer, with change notifications to its list, its links and its own events.
#pragma once

#include "base/event_links.h"
#include "params/param_types.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>

namespace orvex {

class TParameterItem;
class TParameterItems;

using TParamItemChangeEvent = std::function<void(TParameterItem *sender, int itemIndex)>;
using TParamItemValueChangeEvent = std::function<void(TParameterItem *sender, float newValue, float oldValue)>;
using TParamItemValueTooBigEvent =
    std::function<void(TParameterItem *sender, float PossibleMaxValue, float SetMaxValue)>;
using TParamItemValueTooSmallEvent =
    std::function<void(TParameterItem *sender, float PossibleMinValue, float SetMinValue)>;
// The list's handler: every change of an item, with whether the item is inside its own
// update bracket.
using TParamItemSpecChangeEvent =
    std::function<void(TParameterItem *sender, int itemIndex, TParamChangedState state, bool inUpdate)>;

// A bound control's subscription to one item. The control owns the record and
// unregisters it before freeing it.
class TParamEventsLink {
public:
    TParamItemChangeEvent OnChanged;
    TParamItemValueChangeEvent OnValueChange;
    TParamItemValueTooBigEvent OnValueTooBig;
    TParamItemValueTooSmallEvent OnValueTooSmall;
};

// What a value assignment may change on an item, so that a transaction can put it back.
struct TParamValueState {
    TParamValueType Type = t_pvalue_single;
    float Value = 0;
    QString Text;
    QString DefaultText;
    quint16 MaxLength = 0;
};

// The confirmation marks of an item (what the device was last known to hold, whether the
// value waits to be sent), so that an action that confirms everything can be undone.
struct TParamConfirmedState {
    float LastValue = 0;
    float BeforeLastValue = 0;
    QString LastText;
    bool ValueChanged = false;
    bool Checked = false;
};

class TParameterItem {
public:
    // A free item, or one created by its list (which then connects its change report).
    explicit TParameterItem(TParameterItems *collection = nullptr);
    ~TParameterItem();
    TParameterItem(const TParameterItem &) = delete;
    TParameterItem &operator=(const TParameterItem &) = delete;

    // Copies the description and the state, not the links, events, update depth or row.
    void Assign(const TParameterItem &source);

    // Back to the initial state, except the number, Used, the status text, the row
    // number and the value change time. Notifies nothing.
    void Init();

    TParameterItems *Collection() const { return FCollection; }
    // Position in the owning list, -1 for a free item.
    int Index() const;
    // "P05", or "Pxx" for an unnumbered item.
    QString DisplayName() const;

    // The item's own observers, called after every registered link.
    TParamItemChangeEvent OnItemChanged;
    TParamItemValueChangeEvent OnItemValueChange;
    TParamItemValueTooBigEvent OnItemValueTooBig;
    TParamItemValueTooSmallEvent OnItemValueTooSmall;

    // --- number and description
    int ParameterNumberID() const { return FPNum; }
    // A negative number makes the item unnumbered (-1, empty NumStr).
    void SetParameterNumberID(int n);
    QString NumStr() const { return FPNumStr; }
    // Accepts "" (unnumbered) or "P"/"p" and a decimal number; anything else is ignored.
    bool SetNumStr(const QString &text);
    bool Used() const { return FPUsed; }
    void SetUsed(bool used);
    QString Name() const { return FPName; }
    void SetName(const QString &name);
    QString Description() const { return FPDescript; }
    void SetDescription(const QString &text);

    // --- value
    TParamValueType ValueType() const { return FPValueType; }
    void SetValueType(TParamValueType type);
    float Value() const { return FPValue; }
    // Numeric assignment: refused (false) for a free-text item, for not-a-number and
    // outside the enforced limits, which raise the too-big / too-small events.
    bool SetValue(float x);
    QString ValueInStr() const { return FPValueStr; }
    // Text assignment: a free text, or the packed characters of a four-character text.
    // False (ignored) for numeric items and for an empty four-character text.
    bool SetValueInStr(const QString &text);
    // Stores a packed four-character bit pattern as it stands; the item becomes a
    // four-character text.
    void SetPackedValue(float pattern);
    // Whether a numeric assignment of the value would pass the limits (no events).
    bool ThisValueIsPossibleAssignIn(float new_value) const;
    // The value truncated toward zero as a whole number: the form the device protocols
    // send for whole settings (serial numbers, codes). False when the value is not finite
    // or beyond 64 bits.
    bool GetIntegerValue(qint64 &value) const;

    float DefaultValue() const { return FPDefValue; }
    void SetDefaultValue(float x);
    QString DefaultValueInStr() const { return FPDefValueStr; }
    // Only for free-text items: the default text itself.
    void SetDefaultValueInStr(const QString &text);

    float OldValue() const { return FPOldval; }
    float LastOkValue() const { return FPLastValue; }
    float BeforeLastOkValue() const { return FPBeforeLastValue; }
    QString LastOkValueInStr() const { return FPLastValueStr; }

    // --- unit and display
    QString ValueUnitDim() const { return FPValueUnitDimVisible ? FPValueUnitDim : QString(); }
    void SetValueUnitDim(const QString &unit);
    quint8 ValueUnitDimCode() const { return FPValueUnitDimVisible ? FPValueUnitDimCode : 0; }
    void SetValueUnitDimCode(quint8 code);
    bool ValueUnitDimVisible() const { return FPValueUnitDimVisible; }
    void SetValueUnitDimVisible(bool visible) { FPValueUnitDimVisible = visible; }
    quint8 ValueDecimalNum() const { return FPValueDecimalNum; }
    // At most 4; a change rebuilds the texts of a single item.
    void SetValueDecimalNum(quint8 n);
    quint16 ValueInStrMaxLength() const { return FPValueStrMaxLength; }
    void SetValueInStrMaxLength(quint16 n);

    // --- limits
    float MaxValue() const { return FPMaxValue; }
    void SetMaxValue(float x);
    bool MaxValueCheck() const { return FPMaxValueCheck; }
    void SetMaxValueCheck(bool on) { FPMaxValueCheck = on; }
    float MinValue() const { return FPMinValue; }
    void SetMinValue(float x);
    bool MinValueCheck() const { return FPMinValueCheck; }
    void SetMinValueCheck(bool on) { FPMinValueCheck = on; }

    // --- access
    quint8 Attrib() const { return FPAttribute; }
    void SetAttrib(quint8 attrib) { FPAttribute = attrib; }
    quint16 SecurityLevel() const { return FPSecurityLevel; }
    // Only the low 8 bits are kept; the access set and the read-only flag follow.
    void SetSecurityLevel(quint16 level);
    TParamAttributeType SecurityLevelAttribute() const { return FPSecurityAttr; }
    void SetSecurityLevelAttribute(TParamAttributeType attributes);
    bool ReadOnlyParameter() const { return FPReadOnly; }
    void SetReadOnlyParameter(bool readOnly);
    bool IsVisibleMe(quint8 user_security_level) const;
    bool IsEditableMe(quint8 user_security_level) const;

    // --- group and digit segmentation
    TParamItemBesorolasType ParamGroup() const { return FParamBesorolas; }
    void SetParamGroup(TParamItemBesorolasType group) { FParamBesorolas = group; }
    TParamDigitSegmentedType DigitSegmentedType() const { return FPDigitSegmentedTyp; }
    void SetDigitSegmentedType(TParamDigitSegmentedType type);
    TParamDigitSegmentedSet DigitSegmentedTypeUsedFree() const { return FPDigitSegmentedUsedState; }

    // --- change and confirmation state
    bool ValueChanged() const { return FPValueChange; }
    void SetValueChanged(bool changed) { FPValueChange = changed; }
    bool ValueChangedAtLastAssign() const { return FPValueChangedAtLastAssignment; }
    QDateTime ValueChangedTime() const { return FPChangedTimeStamp; }
    QDateTime LastChanged() const { return FLastChangedTimeStamp; }
    bool LastChangedExcludedOn() const { return FExcludedOnLastChangedTimeStamp; }
    void SetLastChangedExcludedOn(bool excluded) { FExcludedOnLastChangedTimeStamp = excluded; }

    // --- selection and status
    bool Checked() const { return FPChecked; }
    void SetChecked(bool checked);
    bool CheckedForDownloadUpload() const { return FPCheckedForDwnUpL; }
    void SetCheckedForDownloadUpload(bool checked) { FPCheckedForDwnUpL = checked; }
    QString Status() const { return FPStatusStr; }
    void SetStatus(const QString &text);
    int StatusIndex() const { return FPStatusIndex; }
    void SetStatusIndex(int index);
    int IndexID_SetByUser() const { return FUserIndexID; }
    void SetIndexID_SetByUser(int id) { FUserIndexID = id; }

    // --- digit access: digit 1 is the units digit, 4 the thousands
    // Writes one digit (new_value 0-9), or two digits downward from digit_num (new_value
    // 10-99, or 0-9 with write_double_dgitnum, which writes a 0 first). Refused for a
    // negative value, a digit outside 1-4, two digits at digit 1, and a value or result
    // beyond 65535.
    bool SetValueATDigit(quint8 new_value, quint8 digit_num, bool write_double_dgitnum);
    // By code: 0 the whole value, 1-4 one digit, 11 digits 2-1, 1100 digits 4-3, 1111 the
    // truncated value, 9999 a packed four-character pattern.
    bool SetValueATDigit(float new_value, quint16 digit_code);
    // By code: 1-4 one digit, 11, 110, 111, 1100, 1110 digit groups, 0 and 1111 the last
    // four digits (no sign). -1 and false for any other code.
    bool GetValueATDigit(quint16 melyik_digit, qint32 &param_value) const;

    // --- confirmation cycle
    void ResetValueDefault();
    // Back to the last confirmed value (and text); ValueChanged becomes false.
    void ResetValueToLastOkValue();
    void SetLastOkValue(float new_value) { FPLastValue = new_value; }
    void ValueChangeOK();
    void ValueChangeOKAndClearCheckedState();
    TParamConfirmedState ConfirmedState() const;
    void RestoreConfirmedState(const TParamConfirmedState &state);
    TParamValueState ValueState() const;
    // Puts type, value, texts and maximal length back exactly, limits notwithstanding;
    // notifies pChangedValue when the value or its text differed, then ValueChanged is false.
    void RestoreValueState(const TParamValueState &state);

    // --- notifications
    void BeginUpdate();
    // The outermost EndUpdate notifies pChangedAll.
    void EndUpdate();
    bool IsUpdating() const { return FUpdateModeOn; }
    void RegisterLink(TParamEventsLink *AParamEventLink) { FParamEventsLinks.RegisterLink(AParamEventLink); }
    void UnRegisterLink(TParamEventsLink *AParamEventLink) { FParamEventsLinks.UnRegisterLink(AParamEventLink); }
    int LinkCount() const { return FParamEventsLinks.Count(); }
    // The owner's report of every change; the list sets it when the item is added.
    void SetOnSpecChange(TParamItemSpecChangeEvent handler) { FOnSpecChange = std::move(handler); }
    const TParamItemSpecChangeEvent &OnSpecChange() const { return FOnSpecChange; }

private:
    friend class TParameterItems;

    void DoChange(TParamChangedState state);
    void LimitCheck(float x, bool &tooBig, bool &tooSmall) const;
    // The check with the too-big / too-small events; true when x may be assigned.
    bool LimitTest(float x);
    void RebuildValueText();
    void RebuildDefaultText();
    // The text of a number for this item's type; false when it has none.
    bool NumberText(float value, QString &text) const;
    bool WriteDigits(qint64 current, quint8 new_value, quint8 digit_num, bool write_double, qint64 &result) const;

    int FUpdateCount = 0;
    bool FUpdateModeOn = false;
    TEventLinkList<TParamEventsLink> FParamEventsLinks;
    TParamItemSpecChangeEvent FOnSpecChange;
    TParameterItems *FCollection = nullptr;
    int FIndex = -1; // kept by the owning list

    QString FPNumStr;
    int FPNum = -1;
    bool FPUsed = false;
    QString FPName;
    QString FPDescript;
    float FPDefValue = 0;
    QString FPDefValueStr;
    float FPOldval = 0;
    float FPValue = 0;
    float FPLastValue = 0;
    float FPBeforeLastValue = 0;
    QString FPValueStr;
    QString FPLastValueStr; // the confirmed text, so a free text can be rolled back too
    QString FPValueUnitDim;
    quint8 FPValueUnitDimCode = 0;
    bool FPValueUnitDimVisible = true;
    quint8 FPValueDecimalNum = 3;
    quint16 FPValueStrMaxLength = 0;
    bool FPValueChange = false;
    bool FPValueChangedAtLastAssignment = false;
    quint8 FPAttribute = 0;
    quint16 FPSecurityLevel = 0;
    TParamAttributeType FPSecurityAttr;
    bool FPReadOnly = false;
    float FPMaxValue = 0;
    bool FPMaxValueCheck = false;
    float FPMinValue = 0;
    bool FPMinValueCheck = false;
    bool FPChecked = false;
    bool FPCheckedForDwnUpL = false;
    QString FPStatusStr;
    int FPStatusIndex = -1;
    QDateTime FPChangedTimeStamp;
    QDateTime FLastChangedTimeStamp;
    bool FExcludedOnLastChangedTimeStamp = false;
    TParamValueType FPValueType = t_pvalue_single;
    TParamItemBesorolasType FParamBesorolas = pt_Normal;
    TParamDigitSegmentedType FPDigitSegmentedTyp = pdst_single_not_segmented;
    TParamDigitSegmentedSet FPDigitSegmentedUsedState = {DigitA, DigitB, DigitC, DigitD};
    int FUserIndexID = -1;
};

} // namespace orvex
