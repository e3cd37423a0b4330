// SPDX-License-Identifier: GPL-3.0-or-later
#include "params/param_item.h"

#include "base/format.h"
#include "params/param_items.h"
#include "params/param_text.h"

#include <cmath>

namespace orvex {

namespace {

// NaN never equals itself, so a plain == would see NaN followed by NaN as a change. Note that +0
// and -0 count as the same.
bool SameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Largest magnitude that truncates into 64 bits.
constexpr double kInt64Limit = 9.2e18;

bool TruncToInt(float v, qint64 &out)
{
    // 9.2e18 stays below 2^63 (about 9.22e18), so every accepted value truncates into qint64.
    // Infinities and NaN are refused as well.
    if (!std::isfinite(v) || std::fabs(double(v)) >= kInt64Limit)
        return false;
    // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2.
    out = static_cast<qint64>(std::trunc(double(v)));
    return true;
}

// Rounded to four decimals, ties to even, then shown with the given decimals and the
// user's separators.
QString GroupedNumber(float v, int decimals)
{
    // Rounding is done in double on the scaled value, using the default to-nearest mode. A scaled
    // 12344.5 becomes 12344 and 12345.5 becomes 12346.
    const double rounded = std::nearbyint(double(v) * 10000.0) / 10000.0;
    // The decimals come first for the '*' width; SetValueDecimalNum keeps them at 4 or fewer.
    return Format(QStringLiteral("%.*n"), {decimals, rounded}, UserNumberSeparators());
}

} // namespace

TParameterItem::TParameterItem(TParameterItems *collection) : FCollection(collection)
{
    // Init leaves the number, number text, used flag, status text, value timestamp and index as
    // they start.
    Init();
}

TParameterItem::~TParameterItem() = default;

void TParameterItem::Init()
{
    FUpdateCount = 0;
    FUpdateModeOn = false;
    FPName.clear();
    FPDescript.clear();
    FPDefValue = 0;
    FPOldval = 0;
    FPValue = 0;
    FPLastValue = 0;
    FPBeforeLastValue = 0;
    FPValueUnitDim.clear();
    FPValueUnitDimCode = 0;
    FPValueUnitDimVisible = true;
    FPValueDecimalNum = 3;
    FPValueStrMaxLength = 0;
    FPValueChange = false;
    FPValueChangedAtLastAssignment = false;
    FPAttribute = 0;
    FPSecurityLevel = 0;
    FPSecurityAttr = {};
    FPReadOnly = false;
    FPMaxValue = 0;
    FPMaxValueCheck = false;
    FPMinValue = 0;
    FPMinValueCheck = false;
    FPChecked = false;
    FPCheckedForDwnUpL = false;
    FPStatusIndex = -1;
    FLastChangedTimeStamp = QDateTime();
    FExcludedOnLastChangedTimeStamp = false;
    // The type and decimal count are set before NumberText, so the zero texts come out as a
    // single-type number with three decimals.
    FPValueType = t_pvalue_single;
    FParamBesorolas = pt_Normal;
    FPDigitSegmentedTyp = pdst_single_not_segmented;
    FPDigitSegmentedUsedState = {DigitA, DigitB, DigitC, DigitD};
    QString zero;
    NumberText(0, zero);
    FPDefValueStr = zero;
    FPValueStr = zero;
    FPLastValueStr = zero;
}

// Values, texts, limits, access and status are copied. The collection, index, update count and all
// handlers and links stay this item's own. No notification is sent.
void TParameterItem::Assign(const TParameterItem &s)
{
    FPNumStr = s.FPNumStr;
    FPNum = s.FPNum;
    FPUsed = s.FPUsed;
    FPName = s.FPName;
    FPDescript = s.FPDescript;
    FPDefValue = s.FPDefValue;
    FPDefValueStr = s.FPDefValueStr;
    FPOldval = s.FPOldval;
    FPValue = s.FPValue;
    FPLastValue = s.FPLastValue;
    FPBeforeLastValue = s.FPBeforeLastValue;
    FPValueStr = s.FPValueStr;
    FPLastValueStr = s.FPLastValueStr;
    FPValueUnitDim = s.FPValueUnitDim;
    FPValueUnitDimCode = s.FPValueUnitDimCode;
    FPValueUnitDimVisible = s.FPValueUnitDimVisible;
    FPValueDecimalNum = s.FPValueDecimalNum;
    FPValueStrMaxLength = s.FPValueStrMaxLength;
    FPValueChange = s.FPValueChange;
    FPValueChangedAtLastAssignment = s.FPValueChangedAtLastAssignment;
    FPAttribute = s.FPAttribute;
    FPSecurityLevel = s.FPSecurityLevel;
    FPSecurityAttr = s.FPSecurityAttr;
    FPReadOnly = s.FPReadOnly;
    FPMaxValue = s.FPMaxValue;
    FPMaxValueCheck = s.FPMaxValueCheck;
    FPMinValue = s.FPMinValue;
    FPMinValueCheck = s.FPMinValueCheck;
    FPChecked = s.FPChecked;
    FPCheckedForDwnUpL = s.FPCheckedForDwnUpL;
    FPStatusStr = s.FPStatusStr;
    FPStatusIndex = s.FPStatusIndex;
    FPChangedTimeStamp = s.FPChangedTimeStamp;
    FLastChangedTimeStamp = s.FLastChangedTimeStamp;
    FExcludedOnLastChangedTimeStamp = s.FExcludedOnLastChangedTimeStamp;
    FPValueType = s.FPValueType;
    FParamBesorolas = s.FParamBesorolas;
    FPDigitSegmentedTyp = s.FPDigitSegmentedTyp;
    FPDigitSegmentedUsedState = s.FPDigitSegmentedUsedState;
}

// Without a collection the index is -1, whatever FIndex holds.
int TParameterItem::Index() const { return FCollection ? FIndex : -1; }

QString TParameterItem::DisplayName() const { return FPNumStr.isEmpty() ? QStringLiteral("Pxx") : FPNumStr; }

// --- number and description

void TParameterItem::SetParameterNumberID(int n)
{
    // Every negative number collapses to -1, so -5 and -1 both mean "no number" and compare equal.
    if (n < 0)
        n = -1;
    if (n == FPNum)
        return;
    FPNum = n;
    // 5 becomes "P05" and 123 becomes "P123".
    FPNumStr = n < 0 ? QString() : Format(QStringLiteral("P%0.2d"), {n});
    DoChange(pChangeAny);
}

bool TParameterItem::SetNumStr(const QString &text)
{
    // Unlike SetParameterNumberID, this setter sends no change notification in any case.
    if (text.isEmpty()) {
        FPNumStr.clear();
        FPNum = -1;
        return true;
    }
    // A 'P' or 'p' followed by at least one digit is required. "P" alone or "Px" is refused and
    // leaves the item as it was.
    if (text.size() < 2 || (text.at(0) != QLatin1Char('P') && text.at(0) != QLatin1Char('p')))
        return false;
    const QString digits = text.mid(1);
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    const int n = digits.toInt(&ok, 10);
    // The text holds digits only, so toInt fails only when the number overflows int.
    if (!ok)
        return false;
    // The text is kept as typed apart from case: "p007" stays "P007" with number 7, whereas
    // SetParameterNumberID(7) would give "P07".
    FPNumStr = text.toUpper();
    FPNum = n;
    return true;
}

void TParameterItem::SetUsed(bool used)
{
    if (used == FPUsed)
        return;
    FPUsed = used;
    DoChange(pChangeAny);
}

void TParameterItem::SetName(const QString &name)
{
    if (name == FPName)
        return;
    FPName = name;
    DoChange(pChangedName);
}

void TParameterItem::SetDescription(const QString &text)
{
    if (text == FPDescript)
        return;
    FPDescript = text;
    DoChange(pChangedDescriptor);
}

// --- value texts

bool TParameterItem::NumberText(float value, QString &text) const
{
    switch (FPValueType) {
    case t_pvalue_integer: {
        qint64 i = 0;
        if (!TruncToInt(value, i))
            return false;
        // 7 gives "0007"; 12345 keeps all five digits.
        text = Format(QStringLiteral("%0.4d"), {i});
        return true;
    }
    // A packed value always has a text: its four characters.
    case t_pvalue_string4: text = UnpackString4(value); return true;
    case t_pvalue_single:
    case t_pvalue_string:
        // NaN and infinities have no text. The false result makes callers keep the old text.
        if (!std::isfinite(value))
            return false;
        text = GroupedNumber(value, FPValueDecimalNum);
        return true;
    }
    // Reached only for a type value outside the enumerators.
    return false;
}

void TParameterItem::RebuildValueText()
{
    // For the string type FPValueStr is the value itself, never derived from the float.
    if (FPValueType == t_pvalue_string)
        return;
    QString text;
    if (NumberText(FPValue, text)) // a value without a text keeps the text it had
        FPValueStr = text;
}

void TParameterItem::RebuildDefaultText()
{
    if (FPValueType == t_pvalue_string) // there the text is the default itself
        return;
    QString text;
    if (NumberText(FPDefValue, text))
        FPDefValueStr = text;
}

// --- value

void TParameterItem::SetValueType(TParamValueType type)
{
    if (type == FPValueType)
        return;
    FPValueType = type;
    // Switching to string4 sets the length cap to 4. Leaving string4 does not restore the earlier
    // cap.
    if (type == t_pvalue_string4)
        FPValueStrMaxLength = 4;
    // Switching to string keeps the current texts, which then serve as the value and default
    // themselves.
    if (type != t_pvalue_string) {
        // The texts follow the new type (a packed text shows its characters, a number
        // its digits).
        RebuildValueText();
        RebuildDefaultText();
    }
}

void TParameterItem::LimitCheck(float x, bool &tooBig, bool &tooSmall) const
{
    // Not-a-number lies outside every range.
    tooBig = std::isnan(x) || (FPMaxValueCheck && x > FPMaxValue);
    // The comparisons are strict, so a value equal to a limit passes. Each limit applies only when
    // its check flag is set.
    tooSmall = !std::isnan(x) && FPMinValueCheck && x < FPMinValue;
}

bool TParameterItem::LimitTest(float x)
{
    bool tooBig = false, tooSmall = false;
    LimitCheck(x, tooBig, tooSmall);
    if (std::isnan(x))
        return false; // refused without events: there is no limit it broke
    // For each broken limit, the links hear first, then the item's own handler. If max is below
    // min, both events can fire.
    if (tooBig) {
        FParamEventsLinks.ForEach([&](TParamEventsLink &l) {
            if (l.OnValueTooBig)
                l.OnValueTooBig(this, FPMaxValue, x);
        });
        if (OnItemValueTooBig)
            OnItemValueTooBig(this, FPMaxValue, x);
    }
    if (tooSmall) {
        FParamEventsLinks.ForEach([&](TParamEventsLink &l) {
            if (l.OnValueTooSmall)
                l.OnValueTooSmall(this, FPMinValue, x);
        });
        if (OnItemValueTooSmall)
            OnItemValueTooSmall(this, FPMinValue, x);
    }
    return !tooBig && !tooSmall;
}

bool TParameterItem::ThisValueIsPossibleAssignIn(float new_value) const
{
    // A string-type item never takes a number. Unlike LimitTest, this check fires no events.
    if (FPValueType == t_pvalue_string)
        return false;
    bool tooBig = false, tooSmall = false;
    LimitCheck(new_value, tooBig, tooSmall);
    return !tooBig && !tooSmall;
}

bool TParameterItem::SetValue(float x)
{
    if (FPValueType == t_pvalue_string)
        return false;
    // FPOldval is overwritten even when the value is refused, so after a refusal the old value
    // equals the current one.
    FPOldval = FPValue;
    FPValueChangedAtLastAssignment = false;
    const bool accepted = LimitTest(x);
    if (accepted) {
        FPValue = x;
        // A numeric assignment turns a packed string4 item into a single number.
        if (FPValueType == t_pvalue_string4)
            FPValueType = t_pvalue_single;
    }
    // The text is rebuilt on refusal too, so it is reset to the text of the value kept.
    RebuildValueText();
    if (!accepted)
        return false;
    // NaN never reaches this point, because LimitTest refuses it.
    if (!SameValue(x, FPOldval)) {
        FPValueChangedAtLastAssignment = true;
        DoChange(pChangedValue);
    } else if (!FPValueChange) {
        DoChange(pChangedValue); // the same value again still counts as an edit
    }
    return true;
}

bool TParameterItem::SetValueInStr(const QString &text)
{
    switch (FPValueType) {
    case t_pvalue_string: {
        QString v = text;
        // With a cap of 3, "abcd" is stored as "abc". A cap of 0 means no limit. True is returned
        // even when nothing changed.
        if (FPValueStrMaxLength > 0 && v.size() > FPValueStrMaxLength)
            v.truncate(FPValueStrMaxLength);
        if (v != FPValueStr) {
            FPValueStr = v;
            DoChange(pChangedValue);
        }
        return true;
    }
    case t_pvalue_string4: {
        // An empty text is refused for string4 and leaves the value as it was.
        if (text.isEmpty())
            return false;
        FPOldval = FPValue;
        FPValue = PackString4(text);
        FPValueStr = UnpackString4(FPValue);
        FPValueStrMaxLength = 4;
        // Raw bits are compared, so NaN patterns count as the same or different exactly by their
        // bits. pChangedValue is sent whether or not they differ.
        FPValueChangedAtLastAssignment = FloatBits(FPValue) != FloatBits(FPOldval);
        DoChange(pChangedValue);
        return true;
    }
    case t_pvalue_single:
    // Numeric types do not parse text, so they return false.
    case t_pvalue_integer: break;
    }
    return false;
}

void TParameterItem::SetPackedValue(float pattern)
{
    FPOldval = FPValue;
    FPValue = pattern;
    FPValueStr = UnpackString4(pattern);
    // A packed value skips the limits entirely.
    const bool differs = FloatBits(pattern) != FloatBits(FPOldval);
    FPValueChangedAtLastAssignment = differs;
    // Turning into string4 always notifies and rebuilds the default text as characters. An item
    // already string4 notifies only when the bits differ.
    if (FPValueType != t_pvalue_string4) {
        FPValueType = t_pvalue_string4;
        FPValueStrMaxLength = 4;
        RebuildDefaultText();
        DoChange(pChangedValue);
    } else if (differs) {
        DoChange(pChangedValue);
    }
}

bool TParameterItem::GetIntegerValue(qint64 &value) const { return TruncToInt(FPValue, value); }

void TParameterItem::SetDefaultValue(float x)
{
    // A bitwise comparison: two identical NaNs count as the same, while 0 and -0 differ.
    if (FloatBits(x) == FloatBits(FPDefValue))
        return;
    FPDefValue = x;
    RebuildDefaultText();
    DoChange(pChangedDefaultValue);
}

void TParameterItem::SetDefaultValueInStr(const QString &text)
{
    // Only the string type stores a default text; the other types derive it from FPDefValue.
    if (FPValueType != t_pvalue_string || text == FPDefValueStr)
        return;
    FPDefValueStr = text;
    DoChange(pChangedDefaultValue);
}

// --- unit and display

void TParameterItem::SetValueUnitDim(const QString &unit)
{
    // While the unit is hidden, new units and codes are ignored, not stored for later.
    if (FPValueUnitDimVisible)
        FPValueUnitDim = unit;
}

void TParameterItem::SetValueUnitDimCode(quint8 code)
{
    if (FPValueUnitDimVisible)
        FPValueUnitDimCode = code;
}

void TParameterItem::SetValueDecimalNum(quint8 n)
{
    // 6 becomes 4, matching the four-decimal rounding in GroupedNumber.
    n = std::min<quint8>(n, 4);
    if (n == FPValueDecimalNum)
        return;
    FPValueDecimalNum = n;
    // Only single-type texts depend on the decimal count: integers use none, and the other types
    // keep their texts.
    if (FPValueType == t_pvalue_single) {
        RebuildValueText();
        RebuildDefaultText();
    }
}

void TParameterItem::SetValueInStrMaxLength(quint16 n)
{
    if (n == FPValueStrMaxLength)
        return;
    FPValueStrMaxLength = n;
    // Lowering the cap truncates a string value and notifies. Raising it restores nothing, and the
    // default text is never cut.
    if (FPValueType == t_pvalue_string && n > 0 && FPValueStr.size() > n) {
        FPValueStr.truncate(n);
        DoChange(pChangedValue);
    }
}

// --- limits

void TParameterItem::SetMaxValue(float x)
{
    // Changing a limit does not re-check the current value.
    if (SameValue(x, FPMaxValue))
        return;
    FPMaxValue = x;
    DoChange(pChangedMaxValue);
}

void TParameterItem::SetMinValue(float x)
{
    if (SameValue(x, FPMinValue))
        return;
    FPMinValue = x;
    DoChange(pChangedMinValue);
}

// --- access

void TParameterItem::SetSecurityLevel(quint16 level)
{
    // Only the low byte is kept: 0x1A5 becomes 0xA5. The attributes and the read-only flag are
    // then derived from it.
    FPSecurityLevel = level & 0xFF;
    FPSecurityAttr = SecurityLevelToAttributes(quint8(FPSecurityLevel));
    FPReadOnly = (FPSecurityLevel & kSecReadOnly) != 0;
}

void TParameterItem::SetSecurityLevelAttribute(TParamAttributeType attributes)
{
    // The attributes are passed through the level and back, so the stored set always matches the
    // level.
    FPSecurityLevel = AttributesToSecurityLevel(attributes);
    FPSecurityAttr = SecurityLevelToAttributes(quint8(FPSecurityLevel));
    FPReadOnly = (FPSecurityLevel & kSecReadOnly) != 0;
}

void TParameterItem::SetReadOnlyParameter(bool readOnly)
{
    // Only the read-only bit changes; the other level bits stay as they were.
    SetSecurityLevel(readOnly ? (FPSecurityLevel | kSecReadOnly) : (FPSecurityLevel & ~quint16(kSecReadOnly)));
}

bool TParameterItem::IsVisibleMe(quint8 user_security_level) const
{
    return SecurityLevelIsVisible(quint8(FPSecurityLevel), user_security_level);
}

bool TParameterItem::IsEditableMe(quint8 user_security_level) const
{
    return SecurityLevelIsEditable(quint8(FPSecurityLevel), user_security_level);
}

void TParameterItem::SetDigitSegmentedType(TParamDigitSegmentedType type)
{
    // Single-type items are never segmented: the request is ignored, the type is forced back, and
    // the used-digit set is kept.
    if (FPValueType == t_pvalue_single) {
        FPDigitSegmentedTyp = pdst_single_not_segmented;
        return;
    }
    if (type == FPDigitSegmentedTyp)
        return;
    FPDigitSegmentedTyp = type;
    FPDigitSegmentedUsedState = DigitSetOfSegmentedType(type);
}

// --- selection and status

void TParameterItem::SetChecked(bool checked)
{
    if (checked == FPChecked)
        return;
    FPChecked = checked;
    DoChange(pChangedCheckedState);
}

void TParameterItem::SetStatus(const QString &text)
{
    if (text == FPStatusStr)
        return;
    FPStatusStr = text;
    DoChange(pChangedStatusStr);
}

void TParameterItem::SetStatusIndex(int index)
{
    if (index == FPStatusIndex)
        return;
    FPStatusIndex = index;
    DoChange(pChangedStatusStateIndex);
}

// --- digit access

bool TParameterItem::GetValueATDigit(quint16 melyik_digit, qint32 &param_value) const
{
    // -1 on every failure path.
    param_value = -1;
    int high = 0, low = 0; // digit numbers, 1 = units
    // Each code lists the digits it reads, counted from the units: 110 reads digits 3 and 2, while
    // 0 and 1111 read all four.
    switch (melyik_digit) {
    case 1: case 2: case 3: case 4: high = low = melyik_digit; break;
    case 11: high = 2; low = 1; break;
    case 110: high = 3; low = 2; break;
    case 111: high = 3; low = 1; break;
    case 1100: high = 4; low = 3; break;
    case 1110: high = 4; low = 2; break;
    case 0: case 1111: high = 4; low = 1; break;
    default: return false;
    }
    qint64 value = 0;
    if (!GetIntegerValue(value))
        return false;
    // At least four digits, so digits 1-4 are always digits (a sign stands before them).
    const QString text = Format(QStringLiteral("%0.4d"), {value});
    // Value 1234 with code 110 gives mid(1, 2) = "23", that is 23. Value 56789 with code 1111
    // gives "6789", so digits above the fourth are dropped.
    param_value = text.mid(text.size() - high, high - low + 1).toInt();
    return true;
}

bool TParameterItem::WriteDigits(qint64 current, quint8 new_value, quint8 digit_num, bool write_double,
                                 qint64 &result) const
{
    // Five digits; digit d sits at index 5 - d.
    QString text = Format(QStringLiteral("%0.5d"), {current});
    auto put = [&](int digit, int v) { text[5 - digit] = QChar(char16_t(u'0' + v)); };
    // A single digit without write_double replaces one digit. Values of 10-99, or any value with
    // write_double, set tens at digit_num and units at digit_num - 1. For example, current 1234,
    // new value 56 at digit 4 gives 5634, and 7 as a double at digit 2 gives tens 0 and units 7.
    if (new_value <= 9 && !write_double) {
        put(digit_num, new_value);
    } else if (new_value <= 99) {
        if (digit_num == 1) // no lower digit to take the units
            return false;
        put(digit_num, new_value / 10);
        put(digit_num - 1, new_value % 10);
    } else {
        return false;
    }
    // Index 0 is never written, so a current value of 6xxxx can yield a result above 0xFFFF; the
    // caller refuses that result.
    result = text.toLongLong();
    return true;
}

bool TParameterItem::SetValueATDigit(quint8 new_value, quint8 digit_num, bool write_double_dgitnum)
{
    // !(FPValue >= 0) also refuses NaN.
    if (!(FPValue >= 0) || digit_num < 1 || digit_num > 4)
        return false;
    qint64 current = 0;
    // Digit settings live in a 16-bit word: a value or result beyond it is refused
    // rather than wrapped.
    if (!GetIntegerValue(current) || current > 0xFFFF)
        return false;
    qint64 result = 0;
    if (!WriteDigits(current, new_value, digit_num, write_double_dgitnum, result) || result > 0xFFFF)
        return false;
    // Going through SetValue applies the limits and notifications.
    return SetValue(float(result));
}

bool TParameterItem::SetValueATDigit(float new_value, quint16 digit_code)
{
    // A negative value is allowed only with code 0, the plain value.
    if (new_value < 0 && digit_code != 0)
        return false;
    if (digit_code == 0)
        return SetValue(new_value);
    // 9999 stores the float's bits as packed text, with no limit check, and always succeeds.
    if (digit_code == 9999) {
        SetPackedValue(new_value);
        return true;
    }
    if (!std::isfinite(new_value))
        return false;
    // Fractions are dropped: 12.7 becomes 12.
    const float whole = std::trunc(new_value);
    if (digit_code == 1111)
        return SetValue(whole);
    // Values above 99 do not fit into one or two digits.
    if (whole > 99)
        return false;
    const quint8 v = quint8(whole);
    switch (digit_code) {
    // Code 11 writes digits 2-1 and 1100 writes digits 4-3. Other read codes such as 110 cannot be
    // written here.
    case 1: case 2: case 3: case 4: return SetValueATDigit(v, quint8(digit_code), false);
    case 11: return SetValueATDigit(v, 2, true);
    case 1100: return SetValueATDigit(v, 4, true);
    default: return false;
    }
}

// --- confirmation cycle

void TParameterItem::ResetValueDefault()
{
    // The status text is cleared directly, without a notification.
    FPStatusStr.clear();
    switch (FPValueType) {
    case t_pvalue_string: SetValueInStr(FPDefValueStr); break;
    case t_pvalue_string4: SetPackedValue(FPDefValue); break;
    case t_pvalue_single:
    case t_pvalue_integer: SetValue(FPDefValue); break;
    }
}

void TParameterItem::ResetValueToLastOkValue()
{
    FPStatusStr.clear();
    switch (FPValueType) {
    case t_pvalue_string: SetValueInStr(FPLastValueStr); break;
    case t_pvalue_string4: SetPackedValue(FPLastValue); break;
    case t_pvalue_single:
    case t_pvalue_integer: SetValue(FPLastValue); break;
    }
    // The setter marked an edit, so clearing FPValueChange afterwards leaves the restored value
    // unmarked, though notices were still sent.
    FPValueChange = false;
}

void TParameterItem::ValueChangeOK()
{
    FPValueChange = false;
    // The confirmed history shifts: confirm 5, edit to 7 and confirm again, and last is 7 with
    // before-last 5.
    FPBeforeLastValue = FPLastValue;
    FPLastValue = FPValue;
    FPLastValueStr = FPValueStr;
    // pChangeAny does not set FPValueChange, so the confirmed state stays unmarked.
    DoChange(pChangeAny);
}

void TParameterItem::ValueChangeOKAndClearCheckedState()
{
    ValueChangeOK();
    SetChecked(false);
}

TParamConfirmedState TParameterItem::ConfirmedState() const
{
    return {FPLastValue, FPBeforeLastValue, FPLastValueStr, FPValueChange, FPChecked};
}

void TParameterItem::RestoreConfirmedState(const TParamConfirmedState &state)
{
    FPLastValue = state.LastValue;
    FPBeforeLastValue = state.BeforeLastValue;
    FPLastValueStr = state.LastText;
    FPValueChange = state.ValueChanged;
    // SetChecked notifies only on a change; the pChangeAny that follows is always sent.
    SetChecked(state.Checked);
    DoChange(pChangeAny);
}

TParamValueState TParameterItem::ValueState() const
{
    return {FPValueType, FPValue, FPValueStr, FPDefValueStr, FPValueStrMaxLength};
}

void TParameterItem::RestoreValueState(const TParamValueState &state)
{
    // The difference is measured before anything is overwritten. The type is restored without
    // rebuilding texts.
    const bool differs = FloatBits(FPValue) != FloatBits(state.Value) || FPValueStr != state.Text;
    FPOldval = FPValue;
    FPValueType = state.Type;
    FPValue = state.Value;
    FPValueStr = state.Text;
    FPDefValueStr = state.DefaultText;
    FPValueStrMaxLength = state.MaxLength;
    if (differs)
        DoChange(pChangedValue);
    FPValueChange = false;
}

// --- notifications

void TParameterItem::BeginUpdate()
{
    // Updates nest: only the matching number of EndUpdate calls leaves update mode.
    ++FUpdateCount;
    FUpdateModeOn = true;
}

void TParameterItem::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored.
    if (FUpdateCount == 0)
        return;
    if (--FUpdateCount > 0)
        return;
    FUpdateModeOn = false;
    // One pChangedAll follows the outermost EndUpdate, whether or not anything changed inside.
    DoChange(pChangedAll);
}

void TParameterItem::DoChange(TParamChangedState state)
{
    // Timestamps are set even in update mode. The value timestamp and FPValueChange are set only
    // for pChangedValue.
    const QDateTime now = QDateTime::currentDateTime();
    FLastChangedTimeStamp = now;
    if (state == pChangedValue) {
        FPValueChange = true;
        FPChangedTimeStamp = now;
    }
    const int index = Index();
    // FOnSpecChange hears every change, update mode included, together with the flag.
    if (FOnSpecChange)
        FOnSpecChange(this, index, state, FUpdateModeOn);
    // In update mode the links and item handlers hear nothing until EndUpdate sends pChangedAll.
    if (FUpdateModeOn)
        return;
    // pChangedAll counts as a value notice, so closing an update reports the current value against
    // the current FPOldval.
    const bool valueNote = state == pChangedAll || state == pChangedValue;
    FParamEventsLinks.ForEach([&](TParamEventsLink &l) {
        if (l.OnChanged)
            l.OnChanged(this, index);
        if (valueNote && l.OnValueChange)
            l.OnValueChange(this, FPValue, FPOldval);
    });
    if (OnItemChanged)
        OnItemChanged(this, index);
    if (valueNote && OnItemValueChange)
        OnItemValueChange(this, FPValue, FPOldval);
}

} // namespace orvex
