// SPDX-License-Identifier: GPL-3.0-or-later
#include "params/param_types.h"

#include <array>
#include <bit>

namespace orvex {

namespace {

constexpr std::array<quint8, kParamDigitSegmentedTypeCount> kDigitSets = {
    0x00, 0x00, 0x00, 0x01, 0x02, 0x04, 0x08, 0x0F, 0x0C, 0x03, 0x00, 0x09, 0x03, 0x0C, 0x08, 0x07, 0x01, 0x0E,
};

// Bit of the security byte for each member of the access set, by ordinal.
constexpr std::array<quint8, 8> kAttrBits = {
    kSecReadOnly,         // ptAttrAllUser_ReadOnlyParam
    kSecServiceUser,      // ptAttrServiceUser_VisibleParamANDEdit
    kSecCalUserEdit,      // ptAttrCalUser_EditParam
    kSecSuperUserEdit,    // ptAttrSuperUser_EditParam
    kSecNormalUserEdit,   // ptAttrNormalUser_EditParam
    kSecCalUserVisible,   // ptAttrCalUser_VisibleParam
    kSecSuperUserVisible, // ptAttrSuperUser_VisibleParam
    kSecNormalUserVisible, // ptAttrNormalUser_VisibleParam
};

const char *const kGroupNames[kParamGroupCount] = {
    "", "Normal", "Information", "Calibration", "Service", "Test", "Simulation", "User_Calibration", "Hidden",
};

} // namespace

TParamDigitSegmentedSet DigitSetOfSegmentedType(TParamDigitSegmentedType type)
{
    const int i = static_cast<int>(type);
    // An ordinal outside the table gives the empty set instead of an index past its end.
    if (i < 0 || i >= kParamDigitSegmentedTypeCount)
        return {};
    return TParamDigitSegmentedSet::FromBits(kDigitSets[size_t(i)]);
}

TParamAttributeType SecurityLevelToAttributes(quint8 level)
{
    TParamAttributeType set;
    // Bit i of the access set takes bit kAttrBits[i] of the byte: 0x8F gives ReadOnly, ServiceUser
    // and the three Visible members.
    for (size_t i = 0; i < kAttrBits.size(); ++i) {
        if (level & kAttrBits[i])
            set.Include(static_cast<TParamAttrTypusok>(i));
    }
    return set;
}

quint8 AttributesToSecurityLevel(TParamAttributeType attributes)
{
    quint8 level = 0;
    // The inverse walk; since each of the eight bits of the byte has a member, a byte comes back
    // unchanged from the round trip.
    for (size_t i = 0; i < kAttrBits.size(); ++i) {
        if (attributes.Contains(static_cast<TParamAttrTypusok>(i)))
            level |= kAttrBits[i];
    }
    return level;
}

bool SecurityLevelIsVisible(quint8 securityLevel, quint8 userLevel)
{
    // 0 means no restriction; otherwise 0x0F keeps the four seeing bits. Level 0x8F with user 0x11
    // shares bit 0, so it is visible.
    return securityLevel == 0 || (securityLevel & userLevel & 0x0F) != 0;
}

bool SecurityLevelIsEditable(quint8 securityLevel, quint8 userLevel)
{
    // The 0x80 bit blocks editing for every user, and 0x78 keeps the service bit and the three
    // edit bits. Security 0x11 with user 0x11 is editable through 0x10; 0x8F with user 0x11 is
    // not.
    return securityLevel == 0 || ((securityLevel & kSecReadOnly) == 0 && (securityLevel & userLevel & 0x78) != 0);
}

QString ParamGroupName(TParamItemBesorolasType group)
{
    const int i = static_cast<int>(group);
    return i >= 0 && i < kParamGroupCount ? QString::fromLatin1(kGroupNames[i]) : QString();
}

TParamItemBesorolasType ParamGroupByName(const QString &name)
{
    // Index 0, the empty name, is skipped, so an empty text matches nothing and falls to
    // pt_NotDefined.
    for (int i = 1; i < kParamGroupCount; ++i) {
        if (name.compare(QLatin1String(kGroupNames[i]), Qt::CaseInsensitive) == 0)
            return static_cast<TParamItemBesorolasType>(i);
    }
    return pt_NotDefined;
}

QString ParamValueTypeName(TParamValueType type)
{
    switch (type) {
    case t_pvalue_single: return QStringLiteral("single");
    case t_pvalue_integer: return QStringLiteral("integer");
    case t_pvalue_string4: return QStringLiteral("string4");
    case t_pvalue_string: return QStringLiteral("string");
    }
    // A value outside the four enumerators gives an empty text.
    return QString();
}

quint32 PackString4Bits(const QString &text)
{
    quint32 bits = 0;
    for (int i = 0; i < 4 && i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // "AB" packs as 0x41 | 0x42 << 8 = 0x4241; characters past the fourth are ignored.
        const quint32 b = c <= 0xFF ? c : quint32('?');
        bits |= b << (8 * i);
    }
    return bits;
}

// The bits are reinterpreted, not converted, so a packed text can read as any float value.
float FloatFromBits(quint32 bits) { return std::bit_cast<float>(bits); }

quint32 FloatBits(float value) { return std::bit_cast<quint32>(value); }

float PackString4(const QString &text) { return FloatFromBits(PackString4Bits(text)); }

QString UnpackString4(float value)
{
    // Negative zero compares equal to 0.0f, so the pattern with only bit 31 set also unpacks to
    // the empty text.
    if (value == 0.0f)
        return QString();
    const quint32 bits = FloatBits(value);
    QString text(4, QChar());
    for (int i = 0; i < 4; ++i)
        text[i] = QChar(char16_t((bits >> (8 * i)) & 0xFF));
    return text;
}

} // namespace orvex
