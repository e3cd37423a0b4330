// SPDX-License-Identifier: GPL-3.0-or-later
// Display texts and severity colours of the decoded status: the ZR560 groups, the HART 7
// sections and the maker's generic 32-bit error and status word. Colours are plain
// 0xAARRGGBB values (the layout of QRgb), so this needs no GUI library.
#pragma once

#include <QList>
#include <QStringList>
#include <QString>
#include <QtGlobal>
#include <array>

namespace orvex {

using TStatusColour = quint32;

constexpr TStatusColour kStatusColourRed = 0xFFFF0000u;
constexpr TStatusColour kStatusColourYellow = 0xFFFFFF00u;
constexpr TStatusColour kStatusColourGreen = 0xFF008000u;
constexpr TStatusColour kStatusColourLime = 0xFF00FF00u;

// One group (ZR560) or section (HART 7) of a status window: the byte it shows, its
// caption, its bit list and the colour of a collapsed group with a bit set.
struct TStatusGroupDescription {
    int ByteIndex = 0;
    QString Caption;
    // Entries of the bit list, bit 0 first; at most 8. An empty list shows the value only.
    QStringList BitTexts;
    bool HasColour = false;
    TStatusColour Colour = 0;
};

// The ZR560's seven groups, bytes 0 to 6. Bits beyond each list have no meaning.
const QList<TStatusGroupDescription> &Zr560StatusGroups();

// The HART 7 window's sections in display order: bytes 6 to 13, then "Status 0:" to
// "Status 16:" for the device-specific bytes 0 to 5 and 14 to 24. No colours.
const QList<TStatusGroupDescription> &Hart7StatusSections();

// The texts of the set bits of value that the group lists (positions shown as "-" too).
QStringList SetBitTexts(const TStatusGroupDescription &group, quint8 value);

// True when value has a bit set that the group's list names.
bool GroupHasSetBit(const TStatusGroupDescription &group, quint8 value);

// Colour of a collapsed group: its severity colour when a listed bit is set, otherwise
// none (the normal face). An expanded group always has the normal face.
bool CollapsedGroupColour(const TStatusGroupDescription &group, quint8 value, TStatusColour &colour);

// ---- Maker generic transmitters: 32-bit error (low 16 bits) and status (high 16 bits) ----

using TDevErrorStatusColorArrayTypes = std::array<TStatusColour, 16>;

const QStringList &MakerErrorTexts();  // bit i of the low word
const QStringList &MakerStatusTexts(); // bit i of the high word
const TDevErrorStatusColorArrayTypes &MakerErrorColours();  // 0-7 red, 8-15 yellow
const TDevErrorStatusColorArrayTypes &MakerStatusColours(); // all lime
QString MakerErrorsCaption();  // "Errors"
QString MakerStatusCaption();  // "Status"

struct TMakerWordEntry {
    bool IsError = false; // low word
    int Bit = 0;          // 0 to 15 within its half
    QString Text;
    TStatusColour Colour = 0;
};

// Every set bit of the word, errors first, each with its text and colour.
QList<TMakerWordEntry> DecodeMakerErrorStatusWord(quint32 word);
// Collapsed-group colours: red for "Errors" when any error bit is set, lime for
// "Status" when any status bit is set; false when the half has no bit set.
bool MakerErrorsGroupColour(quint32 word, TStatusColour &colour);
bool MakerStatusGroupColour(quint32 word, TStatusColour &colour);

} // namespace orvex
