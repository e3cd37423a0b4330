// SPDX-License-Identifier: GPL-3.0-or-later
// What the identity fields a user may write can hold: the polling address for the
// device's HART revision, and the packed-ASCII tag, descriptor and message and the Latin-1
// long tag with their lengths. The node window and the command-line tool both check
// entries here, so they refuse the same things.
#pragma once

#include <QString>

namespace orvex {

class THART_Generic;

namespace field_rules {

constexpr int TagLength = 8;
constexpr int DescriptorLength = 16;
constexpr int MessageLength = 32;
constexpr int LongTagLength = 32;

enum class TFieldCheck {
    Ok,
    NotANumber,    // the address is not a plain decimal number
    OutOfRange,    // the address is beyond what the revision can hold
    BadCharacters, // outside the packed-ASCII set (or, for a long tag, outside Latin-1)
    TooLong,
};

// Highest polling address a device of the revision answers at: 15 up to HART 5, 63 from 6.
int MaxPollingAddress(int hartRevision);
// The same for a device as it is known now: its revision's limit, lowered further when its
// identity holds a lower one.
int MaxPollingAddress(const THART_Generic &device);

// Decimal digits only, 0..maxAddress; the value is stored when it is Ok.
TFieldCheck CheckPollingAddress(const QString &text, int maxAddress, int *value = nullptr);
// Judged one character at a time, upper-cased as the encoder sends it (a character
// whose capital is two letters, such as "ß", is refused).
TFieldCheck CheckPackedText(const QString &text, int maxLength);
TFieldCheck CheckTag(const QString &text);
TFieldCheck CheckDescriptor(const QString &text);
TFieldCheck CheckMessage(const QString &text);
TFieldCheck CheckLongTag(const QString &text);

} // namespace field_rules
} // namespace orvex
