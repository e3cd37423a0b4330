// SPDX-License-Identifier: GPL-3.0-or-later
#include "status_texts.h"

#include <QStringList>

namespace orvex {

namespace {

TStatusGroupDescription Group(int byteIndex, const char *caption, QStringList bits)
{
    // HasColour stays false, so CollapsedGroupColour reports no colour for a group built only by
    // this function.
    TStatusGroupDescription g;
    g.ByteIndex = byteIndex;
    g.Caption = QString::fromLatin1(caption);
    g.BitTexts = std::move(bits);
    return g;
}

// Takes the group by value and returns the copy with its severity colour set.
TStatusGroupDescription Coloured(TStatusGroupDescription g, TStatusColour colour)
{
    g.HasColour = true;
    g.Colour = colour;
    return g;
}

// Converts each literal as Latin-1, keeping the given order, so the first text describes bit 0.
QStringList L(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *t : texts)
        list.append(QString::fromLatin1(t));
    return list;
}

} // namespace

const QList<TStatusGroupDescription> &Zr560StatusGroups()
{
    // This is a function-local static, built on the first call and returned as the same list
    // afterwards.
    static const QList<TStatusGroupDescription> groups = {
        Coloured(Group(0, "Hardware error",
                       L({"EEPROM Error", "RAM Error", "ROM Error", "Digitising Error", "Gain Error",
                          "Offset Error"})),
                 kStatusColourRed),
        Coloured(Group(1, "Voltage error",
                       L({"Positive Voltage Error", "Negative Voltage Error", "VCO1 Voltage Error",
                          "VCO2 Voltage Error"})),
                 kStatusColourRed),
        Coloured(Group(2, "Param error",
                       L({"Checksum Error Bank Customer 0", "Checksum Error Bank Factory 0",
                          "Checksum Error Bank Customer 1", "Checksum Error Bank Factory 1"})),
                 kStatusColourRed),
        Coloured(Group(3, "Search Pulses error",
                       L({"Delay out of limits", "Reference Not Found", "Flange Not Found"})),
                 kStatusColourRed),
        Coloured(Group(4, "Measure error", L({"Delay out of limits", "Reference Lost"})), kStatusColourRed),
        Coloured(Group(5, "Warnings", L({"First Start"})), kStatusColourYellow),
        Coloured(Group(6, "Level status", L({"Tank Full", "Tank Empty", "Level Lost"})), kStatusColourGreen),
    };
    return groups;
}

const QList<TStatusGroupDescription> &Hart7StatusSections()
{
    // The lambda builds the fixed sections and the generated device-specific ones once, into a
    // single static list.
    static const QList<TStatusGroupDescription> sections = [] {
        QList<TStatusGroupDescription> s = {
            Group(6, "Extended Status:",
                  L({"Maintenance Required", "Device Variable Alert", "Critical Power Failure", "Failure",
                     "Out of Specification", "Function Check", "-", "-"})),
            Group(7, "Operating Mode:", {}),
            Group(8, "Standardized Status 0:",
                  L({"Device Variable Simulation Active", "Non-Volatile Memory Defect",
                     "Volatile Memory Defect", "Watchdog Reset Executed",
                     "Power Supply Conditions Out of Range", "Enviromental Conditions Out of Range",
                     "Electronic Defect", "Device Configuration Locked"})),
            Group(9, "Standardized Status 1:",
                  L({"Status Simulation Active", "Discrete Variable Simulation Active",
                     "Event Notification Overflow", "Battery or Power Supply needs Maintenance", "-", "-",
                     "-", "-"})),
            Group(10, "Analog Channel Saturated:",
                  L({"Secondary Analog Channel Saturated", "Tertiary Analog Channel Saturated",
                     "Quatemary Analog Channel Saturated", "Quinary Analog Channel Saturated", "-", "-", "-",
                     "-"})),
            Group(11, "Standardized Status 2:",
                  L({"Sub-Device List Changed", "Duplicate Master Detected", "Sub-Device Mismatch",
                     "Sub-Device with Duplicate IDs Found", "Stale Data Notice", "-", "-", "-"})),
            Group(12, "Standardized Status 3:",
                  L({"Capacity Denied", "-", "Bandwidth allocation pending", "Block Transfer Pending",
                     "Radio Failure", "-", "-", "-"})),
            Group(13, "Analog Channel Fixed:",
                  L({"Secondary Analog Channel Fixed", "Tertiary Analog Channel Fixed",
                     "Quatemary Analog Channel Fixed", "Quinary Analog Channel Fixed", "-", "-", "-", "-"})),
        };
        // The numbering follows this array's order, not the byte index. Byte 0 becomes "Status
        // 0:", byte 14 "Status 6:" and byte 24 "Status 16:". These sections have empty bit lists.
        const int specific[] = {0, 1, 2, 3, 4, 5, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
        int n = 0;
        for (int byteIndex : specific) {
            TStatusGroupDescription g;
            g.ByteIndex = byteIndex;
            g.Caption = QStringLiteral("Status %1:").arg(n++);
            s.append(g);
        }
        return s;
    }();
    return sections;
}

QStringList SetBitTexts(const TStatusGroupDescription &group, quint8 value)
{
    QStringList texts;
    // The bound of 8 keeps the shift within one byte. For example, the "Warnings" group lists one
    // text, so value 0x03 yields only "First Start".
    for (int i = 0; i < group.BitTexts.size() && i < 8; ++i) {
        if ((value >> i) & 1)
            texts.append(group.BitTexts.at(i));
    }
    return texts;
}

bool GroupHasSetBit(const TStatusGroupDescription &group, quint8 value)
{
    // The mask covers just the listed bits. With 3 texts, mask = 0b111, so value 0x08 gives false.
    // An empty list gives mask 0 and always false, and 8 texts give 0xFF.
    const int n = int(qMin<qsizetype>(group.BitTexts.size(), 8));
    const unsigned mask = (1u << n) - 1u;
    return (value & mask) != 0;
}

bool CollapsedGroupColour(const TStatusGroupDescription &group, quint8 value, TStatusColour &colour)
{
    // The group needs both a severity colour and a set listed bit. Otherwise colour is left
    // untouched and false is returned.
    if (!group.HasColour || !GroupHasSetBit(group, value))
        return false;
    colour = group.Colour;
    return true;
}

const QStringList &MakerErrorTexts()
{
    // There are 16 texts, index i being bit i of the low half-word. DecodeMakerErrorStatusWord
    // indexes them with .at(i) for i up to 15.
    static const QStringList texts = L({"No Input signal", "EEPROM COM. Error", "EEPROM CRC Error",
                                        "VMT Input Error", "VMT Output Error", "VMT Size Error",
                                        "VMT Over Range", "AC COM.  Error", "Signal in F.D.B",
                                        "Signal in N.D.B", "Sub0", "Temp Sensor Error", "Math Overload",
                                        "Relay Error", "Integrity Error", "Sensor Cal. Error"});
    return texts;
}

const QStringList &MakerStatusTexts()
{
    static const QStringList texts = L({"Calc. Mode 0", "Calc. Mode 1", "Calc. Mode 2", "Manual Prog.",
                                        "Remote Prog.", "Simulation", "PSW Present", "Relay", "User Locked",
                                        "Factory Locked", "SAP Present/Display present", "HART Burst",
                                        "Logger Open", "Calibration Mode", "Meas Valid", "Com Mode 3"});
    return texts;
}

const TDevErrorStatusColorArrayTypes &MakerErrorColours()
{
    static const TDevErrorStatusColorArrayTypes colours = [] {
        // The array is zeroed by {} and then each of the 16 slots is set by the loop.
        TDevErrorStatusColorArrayTypes c{};
        for (size_t i = 0; i < c.size(); ++i)
            c[i] = i < 8 ? kStatusColourRed : kStatusColourYellow;
        return c;
    }();
    return colours;
}

const TDevErrorStatusColorArrayTypes &MakerStatusColours()
{
    static const TDevErrorStatusColorArrayTypes colours = [] {
        TDevErrorStatusColorArrayTypes c{};
        // Every slot gets the same colour, so the bit position does not change a status entry's
        // colour.
        c.fill(kStatusColourLime);
        return c;
    }();
    return colours;
}

QString MakerErrorsCaption() { return QStringLiteral("Errors"); }
QString MakerStatusCaption() { return QStringLiteral("Status"); }

QList<TMakerWordEntry> DecodeMakerErrorStatusWord(quint32 word)
{
    QList<TMakerWordEntry> entries;
    // Half 0 is the low 16 bits (errors) and half 1 the high 16 bits (status), so errors come
    // first, each half in ascending bit order. For example, 0x00010003 gives "No Input signal" and
    // "EEPROM COM. Error" in red, then "Calc. Mode 0" in lime.
    for (int half = 0; half < 2; ++half) {
        const bool isError = half == 0;
        const quint32 bits = isError ? (word & 0xFFFFu) : (word >> 16);
        for (int i = 0; i < 16; ++i) {
            if (!((bits >> i) & 1u))
                continue;
            TMakerWordEntry e;
            e.IsError = isError;
            e.Bit = i;
            e.Text = (isError ? MakerErrorTexts() : MakerStatusTexts()).at(i);
            e.Colour = (isError ? MakerErrorColours() : MakerStatusColours())[size_t(i)];
            entries.append(e);
        }
    }
    return entries;
}

bool MakerErrorsGroupColour(quint32 word, TStatusColour &colour)
{
    // Any of the 16 error bits gives red, including bits 8 to 15, whose own entries are yellow.
    // For example, word 0x0100 gives a red group.
    if ((word & 0xFFFFu) == 0)
        return false;
    colour = kStatusColourRed;
    return true;
}

bool MakerStatusGroupColour(quint32 word, TStatusColour &colour)
{
    // Shifting right by 16 leaves just the status half, so any set status bit gives lime.
    if ((word >> 16) == 0)
        return false;
    colour = kStatusColourLime;
    return true;
}

} // namespace orvex
