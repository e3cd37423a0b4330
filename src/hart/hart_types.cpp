// SPDX-License-Identifier: GPL-3.0-or-later
#include "hart/hart_types.h"

#include <QStringList>
#include <iterator>

namespace orvex {

namespace {

const char *const HARTFrameErrorStrs[] = {
    "OK", "NOFRAME", "CRC", "SYNCH", "SADDR", "LADDR", "CMD", "LENGTH", "DEVICE ERROR",
};
// GetFrameErrorStr indexes this table by the enum value, so it needs one text per THART_FRAMERROR
// member in enum order; this check breaks the build when the two drift apart.
static_assert(std::size(HARTFrameErrorStrs) == hferr_SLAVEERROR + 1);

const THART_error ResponseCodeMsgs[] = {
    {0, "OK!"},
    {2, "INVALID SELECTION!"},
    {3, "PARAMETER TOO LARGE!"},
    {4, "PARAMETER TOO SMALL!"},
    {5, "TOO FEW DATA!"},
    {6, "DEVICE SPEC COMERR!"},
    {7, "INWRITE PROTECT!"},
    {16, "ACCESS RESTRICTED!"},
    {32, "DEVICE BUSY!"},
    {64, "COMMAND NOT IMPLEMENTED!"},
};

// Communication error bits 6 down to 0 of a first status byte with bit 7 set.
const char *const CommErrorBitStrs[] = {
    "PARITY ERROR!", "OVERRUN ERROR!", "FRAMING ERROR!", "CHK ERROR!",
    "? ERROR!",      "RX BUFFER OV. ERROR!", "UNDEFINED ERROR!",
};

} // namespace

QString GetFrameErrorStr(THART_FRAMERROR e)
{
    const int i = int(e);
    // A value outside the table, such as a cast integer, gives an empty string.
    if (i < 0 || i >= int(std::size(HARTFrameErrorStrs)))
        return {};
    return QString::fromLatin1(HARTFrameErrorStrs[i]);
}

const THART_error *HARTResponseCodeMsgs(int *count)
{
    if (count)
        *count = int(std::size(ResponseCodeMsgs));
    return ResponseCodeMsgs;
}

QString GetErrorMessage(uint8_t tharterror)
{
    if (tharterror & 0x80)
        return QStringLiteral("Communication error!");
    // With bit 7 clear, the low seven bits are the response code: 0x40 gives 64, "COMMAND NOT
    // IMPLEMENTED!", and 9, absent from the table, gives "Response Err.Code: 9".
    const uint8_t code = tharterror & 0x7F;
    for (const THART_error &row : ResponseCodeMsgs) {
        if (row.code == code)
            return QString::fromLatin1(row.msg);
    }
    return QStringLiteral("Response Err.Code: ") + QString::number(code);
}

QString GetCommErrorBitsStr(uint8_t tharterror)
{
    if (!(tharterror & 0x80))
        return {};
    QStringList parts;
    // bit falls while k rises, so text 0 pairs with bit 6; e.g. 0xA0 (bits 7 and 5) gives "OVERRUN
    // ERROR!".
    for (int bit = 6, k = 0; bit >= 0; --bit, ++k) {
        if (tharterror & (1u << bit))
            parts << QString::fromLatin1(CommErrorBitStrs[k]);
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace orvex
