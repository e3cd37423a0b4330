// SPDX-License-Identifier: GPL-3.0-or-later
// The vocabulary of parameter items: value types, groups, digit segmentation, change
// states, access bits and status indexes, the small sets built from them, and the
// four-character packing of text values into a float's bit pattern.
#pragma once

#include <QString>
#include <QtGlobal>
#include <initializer_list>

namespace orvex {

enum TParamValueType { t_pvalue_single, t_pvalue_integer, t_pvalue_string4, t_pvalue_string };
constexpr int kParamValueTypeCount = 4;

// The parameter group.
enum TParamItemBesorolasType {
    pt_NotDefined,
    pt_Normal,
    pt_Info,
    pt_Calibrate,
    pt_Service,
    pt_Test,
    pt_Szimulacios,
    pt_UserCalibrate,
    pt_Hidden,
};
constexpr int kParamGroupCount = 9;

enum TParamDigitSegmentedItems { DigitA, DigitB, DigitC, DigitD };

enum TParamDigitSegmentedType {
    pdst_single_not_segmented,
    pdst_integer_not_segmented,
    pdst_string4_not_segmented,
    pdst_digit_A,
    pdst_digit_B,
    pdst_digit_C,
    pdst_digit_D,
    pdst_digit4,
    pdst_digit2Lower,
    pdst_digit2LowerUSegmented,
    pdst_digit2Lower2Upper,
    pdst_digit2Center,
    pdst_digit2Upper,
    pdst_digit2UpperUSegmented,
    pdst_digit3Lower,
    pdst_digit3LowerUSegmented,
    pdst_digit3Upper,
    pdst_digit3UpperUSegmented,
};
constexpr int kParamDigitSegmentedTypeCount = 18;

// What a change notification of an item reports.
enum TParamChangedState {
    pChangedAll,
    pChangeAny,
    pChangedValue,
    pChangedName,
    pChangedDescriptor,
    pChangedDefaultValue,
    pChangedMaxValue,
    pChangedMinValue,
    pChangedStatusStr,
    pChangedStatusStateIndex,
    pChangedCheckedState,
};

// Members of the access set; each stands for one bit of the security level byte.
enum TParamAttrTypusok {
    ptAttrAllUser_ReadOnlyParam,          // bit 7
    ptAttrServiceUser_VisibleParamANDEdit, // bit 3
    ptAttrCalUser_EditParam,              // bit 6
    ptAttrSuperUser_EditParam,            // bit 5
    ptAttrNormalUser_EditParam,           // bit 4
    ptAttrCalUser_VisibleParam,           // bit 2
    ptAttrSuperUser_VisibleParam,         // bit 1
    ptAttrNormalUser_VisibleParam,        // bit 0
};

// Values of an item's status index (-1 means none).
enum TParamStatusIndexek {
    pstOk,
    pstNotFound,
    pstTooLow,
    pstTooHigh,
    pstValueError,
    pstTypeNotMatch,
    pstClassNotMatch,
    pstReadOnly,
    pstValidated,
    pstSavedOk,
};

// Bits of the security level byte (and of a user level).
enum : quint8 {
    kSecNormalUserVisible = 0x01,
    kSecSuperUserVisible = 0x02,
    kSecCalUserVisible = 0x04,
    kSecServiceUser = 0x08,
    kSecNormalUserEdit = 0x10,
    kSecSuperUserEdit = 0x20,
    kSecCalUserEdit = 0x40,
    kSecReadOnly = 0x80,
};

// The user level of the program's parameter windows: a normal user who sees and edits.
constexpr quint8 kNormalUserLevel = 0x11;

// The security level an information item gets when its list leaves it at 0: read-only
// and visible to every user level. (Read-only alone, 0x80, would hide the measured and
// identification values that the windows and record files show.)
constexpr quint8 kInfoItemSecurityLevel = 0x8F;

// A set of enumeration members, bit n for the member of ordinal n.
template <typename E>
class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> members)
    {
        for (E m : members)
            m_bits |= bit(m);
    }
    static constexpr TEnumSet FromBits(quint32 bits)
    {
        TEnumSet s;
        s.m_bits = bits;
        return s;
    }
    constexpr bool Contains(E m) const { return (m_bits & bit(m)) != 0; }
    constexpr void Include(E m) { m_bits |= bit(m); }
    constexpr void Exclude(E m) { m_bits &= ~bit(m); }
    constexpr bool IsEmpty() const { return m_bits == 0; }
    constexpr quint32 Bits() const { return m_bits; }
    constexpr bool operator==(const TEnumSet &) const = default;

private:
    static constexpr quint32 bit(E m) { return static_cast<int>(m) >= 0 && static_cast<int>(m) < 32 ? 1u << static_cast<int>(m) : 0u; }
    quint32 m_bits = 0;
};

using TParamDigitSegmentedSet = TEnumSet<TParamDigitSegmentedItems>;
using TParamItemBesorolasTypes = TEnumSet<TParamItemBesorolasType>;
using TParamSortedGroupTypeSet = TParamItemBesorolasTypes;
using TParamAttributeType = TEnumSet<TParamAttrTypusok>;

// The digit set that belongs to a segmentation kind (bit 0 = DigitA).
TParamDigitSegmentedSet DigitSetOfSegmentedType(TParamDigitSegmentedType type);

// The security byte as the access set and back.
TParamAttributeType SecurityLevelToAttributes(quint8 level);
quint8 AttributesToSecurityLevel(TParamAttributeType attributes);

// Access for a user level (a byte with the same bit meanings as the security level).
bool SecurityLevelIsVisible(quint8 securityLevel, quint8 userLevel);
bool SecurityLevelIsEditable(quint8 securityLevel, quint8 userLevel);

// Group names as lists write them: "" for pt_NotDefined, "Normal", "Information",
// "Calibration", "Service", "Test", "Simulation", "User_Calibration", "Hidden".
QString ParamGroupName(TParamItemBesorolasType group);
// The group of a name (letter case ignored); pt_NotDefined for an unknown name.
TParamItemBesorolasType ParamGroupByName(const QString &name);
// "single", "integer", "string4", "string".
QString ParamValueTypeName(TParamValueType type);

// Four-character packing: the first four characters c0..c3 (missing ones count as 0)
// form c0 | c1 << 8 | c2 << 16 | c3 << 24. A character beyond Latin-1 has no byte and
// packs as '?'.
quint32 PackString4Bits(const QString &text);
float PackString4(const QString &text);
// Unpacking: 0.0 gives the empty text; any other value gives four characters, one per
// byte from the lowest to the highest (a zero byte gives a character with code 0).
QString UnpackString4(float value);
float FloatFromBits(quint32 bits);
quint32 FloatBits(float value);

} // namespace orvex
