// SPDX-License-Identifier: GPL-3.0-or-later
#include "hart/field_rules.h"

#include "devicedata/identity.h"
#include "hart/hart_codec.h"
#include "hart/hart_generic.h"

namespace orvex::field_rules {

// Revision 6 and above allow 63. Every lower value, including 0 or a negative one, gives 15.
int MaxPollingAddress(int hartRevision) { return hartRevision >= 6 ? 63 : 15; }

int MaxPollingAddress(const THART_Generic &device)
{
    const TDeviceIdentData &id = device.DeviceIdentData();
    // The smaller of the two limits wins: a revision 7 device whose identity allows only 15 gets
    // 15.
    return qMin(int(id.MaxPossibleDevShortAddress()), MaxPollingAddress(id.DeviceHARTRev()));
}

TFieldCheck CheckPollingAddress(const QString &text, int maxAddress, int *value)
{
    if (text.isEmpty())
        return TFieldCheck::NotANumber;
    int v = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return TFieldCheck::NotANumber;
        // Only ASCII digits pass, so a sign or a space gives NotANumber. The cap of 1000 keeps a
        // long digit string from overflowing. A capped value is still above either revision limit,
        // so it ends as OutOfRange. "0063" reads as 63.
        v = qMin(v * 10 + (c.unicode() - '0'), 1000); // leading zeros allowed, no overflow
    }
    if (v > maxAddress)
        return TFieldCheck::OutOfRange;
    if (value)
        *value = v;
    return TFieldCheck::Ok;
}

TFieldCheck CheckPackedText(const QString &text, int maxLength)
{
    if (!IsPackedASCIIStr(text))
        return TFieldCheck::BadCharacters;
    if (text.size() > maxLength)
        return TFieldCheck::TooLong;
    return TFieldCheck::Ok;
}

TFieldCheck CheckTag(const QString &text) { return CheckPackedText(text, TagLength); }
TFieldCheck CheckDescriptor(const QString &text) { return CheckPackedText(text, DescriptorLength); }
TFieldCheck CheckMessage(const QString &text) { return CheckPackedText(text, MessageLength); }

TFieldCheck CheckLongTag(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() == 0 || c.unicode() > 0xFF)
            return TFieldCheck::BadCharacters;
    if (text.size() > LongTagLength)
        return TFieldCheck::TooLong;
    return TFieldCheck::Ok;
}

} // namespace orvex::field_rules
