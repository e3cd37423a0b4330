// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_outcome.h"
#include "cli.h"

#include "hart/hart_frame.h"
#include "hart/hart_generic.h"

#include <QStringList>

using namespace orvex;

namespace cli {

// Each outcome maps to one exit code; Refused counts as a usage error because the request could
// not be built from the input.
int ExitCodeOfOutcome(Outcome o)
{
    switch (o) {
    case Outcome::Ok: return ExitOk;
    case Outcome::DeviceError: return ExitDeviceError;
    case Outcome::Refused: return ExitUsage;
    case Outcome::Unhandled: // a verb that reads a value must store it
    case Outcome::Interrupted: // what was asked for was not done to its end
    case Outcome::Garbled:
    case Outcome::NoAnswer:
    case Outcome::PortFailed: return ExitFailure;
    }
    // Reached only by a value outside the listed enumerators.
    return ExitFailure;
}

namespace {

// One entry of the fixed code-to-text tables below, which knownText searches linearly.
struct CodeText {
    uint8_t code;
    const char *text;
};

// Response codes whose meaning is the same for every command. The others mean what the
// command's own table says.
const CodeText kCodes[] = {
    {0, "Success"},
    {1, "Undefined"},
    {2, "Invalid selection"},
    {3, "Passed parameter too large"},
    {4, "Passed parameter too small"},
    {5, "Too few data bytes received"},
    {6, "Device-specific command error"},
    {7, "In write-protect mode"},
    {16, "Access restricted"},
    {17, "Invalid device variable index"},
    {18, "Invalid units code"},
    {19, "Device variable index not allowed"},
    {29, "Invalid span"},
    {32, "Busy"},
    {33, "Delayed response initiated"},
    {34, "Delayed response running"},
    {35, "Delayed response dead"},
    {36, "Delayed response conflict"},
    {64, "Command not implemented"},
};

// The warnings among the response codes of one meaning per command.
const CodeText kWarnings[] = {
    {8, "Set to nearest possible value, or update failure"},
    {14, "Span too small, or a range value was pushed out of limits"},
};

// Indexed by 6 - bit, so bit 6 of a status byte with bit 7 set names the first entry and bit 0 the
// last.
const char *const kCommBits[7] = {"parity error", "overrun error", "framing error", "check byte error",
                                  "reserved bit 2", "receive buffer overflow", "reserved bit 0"};

// Searches the general codes, then the warnings; nullptr means the code's meaning is
// command-specific.
const char *knownText(uint8_t code)
{
    for (const CodeText &c : kCodes)
        if (c.code == code)
            return c.text;
    for (const CodeText &c : kWarnings)
        if (c.code == code)
            return c.text;
    return nullptr;
}

} // namespace

bool IsWarningCode(uint8_t code)
{
    // The ranges are inclusive: 24 to 27 and 96 to 111 count as warnings, along with 8, 14, 30 and
    // 31.
    return code == 8 || code == 14 || (code >= 24 && code <= 27) || code == 30 || code == 31
        || (code >= 96 && code <= 111);
}

QString ResponseCodeText(uint8_t code)
{
    // Bit 7 marks a communication error, and the low seven bits then name the faults. For example,
    // 0x90 has bit 4 set and gives "Communication error (framing error)".
    if (code & 0x80) {
        QStringList bits;
        for (int bit = 6; bit >= 0; --bit)
            if (code & (1 << bit))
                bits << QString::fromLatin1(kCommBits[6 - bit]);
        return bits.isEmpty() ? QStringLiteral("Communication error")
                              : QStringLiteral("Communication error (%1)").arg(bits.join(QStringLiteral(", ")));
    }
    if (const char *t = knownText(code))
        return QString::fromLatin1(t);
    // A code found in neither table is classed only by IsWarningCode: 24 gives "Command-specific
    // warning" and 40 gives "Command-specific error".
    return IsWarningCode(code) ? QStringLiteral("Command-specific warning") : QStringLiteral("Command-specific error");
}

QString ResponseCodeSentence(uint8_t code)
{
    // For example, 0x90 reads "the device heard the request garbled: communication error (framing
    // error) (first status byte 0x90)".
    if (code & 0x80)
        return QStringLiteral("the device heard the request garbled: %1 (first status byte 0x%2)")
            .arg(ResponseCodeText(code).toLower(), QString::number(code, 16).toUpper());
    if (!knownText(code))
        return QStringLiteral("the device answered with response code %1, a %2 whose meaning depends on the command")
            .arg(code)
            .arg(IsWarningCode(code) ? QStringLiteral("warning") : QStringLiteral("refusal"));
    return QStringLiteral("the device answered with %1 \"%2\" (response code %3)")
        .arg(IsWarningCode(code) ? QStringLiteral("the warning") : QStringLiteral("the error"), ResponseCodeText(code))
        .arg(code);
}

QString GarbledReason(const THART_Generic &dev, const QByteArray &bytes)
{
    const auto *raw = reinterpret_cast<const uint8_t *>(bytes.constData());
    // The delimiter's position lets the address bytes after it be read. A negative value means
    // none was found, and each case then falls back to a text without numbers.
    const int at = HARTFindDelimiter(raw, int(bytes.size()));
    switch (dev.GetLastFrameError()) {
    case hferr_CRC: return QStringLiteral("its check byte is wrong");
    case hferr_LEN: return QStringLiteral("it is cut short (its byte count claims more than came)");
    case hferr_SADDR:
        // The byte after the delimiter carries the polling address in its low six bits.
        if (at >= 0 && at + 1 < bytes.size())
            return QStringLiteral("it came from polling address %1").arg(raw[at + 1] & 0x3F);
        return QStringLiteral("it came from another polling address");
    case hferr_LADDR: {
        // Needs the delimiter and five bytes after it. The first byte is masked to six bits, as
        // parseLongAddress masks it, so the printed address is one the user can give back.
        if (at >= 0 && at + 6 <= bytes.size()) {
            QByteArray a = bytes.mid(at + 1, 5);
            a[0] = char(a.at(0) & 0x3F);
            return QStringLiteral("it came from another device (long address %1)")
                .arg(QString::fromLatin1(a.toHex(' ').toUpper()));
        }
        return QStringLiteral("it came from another device");
    }
    case hferr_NOFRAME: return QStringLiteral("only preambles came");
    case hferr_SYNCH:
        if (at >= 0)
            return QStringLiteral("the bytes hold no answer frame (delimiter 0x%1)")
                .arg(QString::number(raw[at], 16).toUpper().rightJustified(2, QLatin1Char('0')));
        return QStringLiteral("the bytes hold no answer frame (no preambles and delimiter)");
    default: return QStringLiteral("it is not a readable answer");
    }
}

Verdict JudgeAnswer(const THART_Generic &dev, TComError r, const QByteArray &bytes)
{
    // A success result is taken without looking at the frame.
    if (r == cerr_OK)
        return {Outcome::Ok, {}};
    const THART_FRAMERROR fe = dev.GetLastFrameError();
    // The frame counts as readable when it had no fault, only answered another command, or was cut
    // short while its check byte still held. Anything else is garbled, and GarbledReason supplies
    // the reason.
    const bool readable = fe == hferr_NONE || fe == hferr_CMD || (fe == hferr_LEN && !dev.LastFrameCRCError());
    if (!readable)
        return {Outcome::Garbled, QStringLiteral("no readable answer: %1").arg(GarbledReason(dev, bytes))};
    const uint8_t first = dev.InboundFrame()[0];
    // The response code is judged before a command mismatch, so a nonzero first status byte,
    // warnings included, always yields its own sentence.
    if (first != 0)
        return {Outcome::DeviceError, ResponseCodeSentence(first)};
    if (fe == hferr_CMD)
        return {Outcome::DeviceError,
                QStringLiteral("the device answered command %1 instead of %2").arg(dev.CmdReceived()).arg(dev.CmdTransmitted())};
    if (dev.ByteCountReceived() < 2)
        return {Outcome::DeviceError, QStringLiteral("the answer carries no response code and device status")};
    // A well-formed answer that the device object did not handle becomes Unhandled, which
    // ExitCodeOfOutcome still maps to failure.
    if (r == cerr_UNKOWNCMD)
        return {Outcome::Unhandled,
                QStringLiteral("the answer to command %1 came, but nothing here reads it").arg(dev.CmdReceived())};
    if (r == cerr_SLAVEERROR)
        return {Outcome::DeviceError, QStringLiteral("the answer to command %1 is too short (%2 data bytes)")
                                          .arg(dev.CmdReceived())
                                          .arg(dev.InboundDataCount())};
    // Any other failing result of a readable answer with a zero response code lands here.
    return {Outcome::DeviceError, QStringLiteral("the answer was refused")};
}

QString PortFailedText(const QString &port)
{
    return QStringLiteral("the line on %1 was hung up (the port closed or its device is gone)").arg(port);
}

} // namespace cli
