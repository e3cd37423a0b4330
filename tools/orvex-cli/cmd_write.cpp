// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli write: one setting of a device, written with the universal or common-practice
// command that carries it, and the value the device confirmed. Input is checked in full
// before the port is opened.
#include "cli.h"
#include "cli_options.h"
#include "cli_session.h"

#include "devicedata/identity.h"
#include "hart/field_rules.h"
#include "hart/hart_codec.h"
#include "hart/hart_generic.h"

#include <QDate>
#include <QJsonArray>
#include <vector>

using namespace orvex;

namespace {

using cli::Report;
using cli::SessionResult;

// Values parsed from the command line, filled by the chosen item's parse function and read by its
// run function. Only the fields that item uses are set. For example, range puts the upper value in
// f1 and the lower in f2, and varunits puts the variable code in n1 and the unit in n2.
struct WriteArgs {
    QString text;
    QDate date;
    float f1 = 0.0f, f2 = 0.0f;
    long long n1 = 0, n2 = 0;
    int unit = -1;        // --unit, -1 when not given
    int loopCurrent = -1; // --loop-current on/off, -1 when not given
    std::vector<int> codes;
};

// Everything a run function needs, held by reference. It is built in runWrite after the device is
// identified, and it lives only for that one call.
struct WriteContext {
    cli::DeviceSession &s;
    THART_Generic &dev;
    Report &r;
    const WriteArgs &a;
};

// One row of kItems. valueCount is the exact number of positional values runWrite lets through, so
// parse can index values up to valueCount-1 without checking. parse returns an empty string on
// success or the error text, and run does the device traffic.
struct WriteItem {
    const char *what;
    const char *args; // the values it takes, for the usage text
    const char *help;
    int valueCount;
    QString (*parse)(const QStringList &values, WriteArgs &a);
    SessionResult (*run)(WriteContext &c);
};

// --- input checks ---------------------------------------------------------------------

QString packedText(const QString &v, int max, const char *what, WriteArgs &a)
{
    // Length is checked before the character set, so a text that is both too long and has bad
    // characters reports only the length.
    switch (field_rules::CheckPackedText(v, max)) {
    case field_rules::TFieldCheck::Ok: break;
    case field_rules::TFieldCheck::TooLong:
        return QStringLiteral("the %1 \"%2\" is longer than %3 characters").arg(QLatin1String(what), v).arg(max);
    default:
        return QStringLiteral("the %1 \"%2\" holds characters outside the packed-ASCII set (A-Z, 0-9, space and "
                              "!\"#$%&'()*+,-./:;<=>?@[\\]^_)")
            .arg(QLatin1String(what), v);
    }
    // What is stored, and later sent, is the uppercased text; a lowercase tag typed on the command
    // line goes out as its capitals.
    a.text = v.toUpper();
    return {};
}

QString parseTag(const QStringList &v, WriteArgs &a) { return packedText(v.at(0), field_rules::TagLength, "tag", a); }
QString parseDescriptor(const QStringList &v, WriteArgs &a) { return packedText(v.at(0), field_rules::DescriptorLength, "descriptor", a); }
QString parseMessage(const QStringList &v, WriteArgs &a) { return packedText(v.at(0), field_rules::MessageLength, "message", a); }

// The long tag is taken as typed, with no uppercasing; cli::longTagError decides what it accepts.
QString parseLongTag(const QStringList &v, WriteArgs &a)
{
    const QString e = cli::longTagError(v.at(0));
    if (e.isEmpty())
        a.text = v.at(0);
    return e;
}

QString parseDate(const QStringList &v, WriteArgs &a)
{
    // The length check alongside validity forces exactly YYYY-MM-DD, so a shorter form such as a
    // one-digit month, which the ISO parse might accept, is refused.
    a.date = QDate::fromString(v.at(0), Qt::ISODate);
    if (!a.date.isValid() || v.at(0).size() != 10)
        return QStringLiteral("\"%1\" is not a date (YYYY-MM-DD)").arg(v.at(0));
    // A HART date holds the year as an offset from 1900 in one byte, so 1900 + 255 = 2155 is the
    // last year it can carry.
    if (a.date.year() < 1900 || a.date.year() > 2155)
        return QStringLiteral("a HART date lies between 1900 and 2155");
    return {};
}

// The bounds are inclusive and are echoed in the error, so every caller's message shows its own
// range.
QString parseNumber(const QString &v, long long min, long long max, const char *what, long long &out)
{
    if (!cli::parseInt(v, min, max, &out))
        return QStringLiteral("%1 wants a whole number from %2 to %3, not \"%4\"").arg(QLatin1String(what)).arg(min).arg(max).arg(v);
    return {};
}

// The wider 0-63 range is checked here with no device; writeAddress narrows it once the device's
// HART revision is known.
QString parseAddress(const QStringList &v, WriteArgs &a) { return parseNumber(v.at(0), 0, 63, "the polling address", a.n1); }
QString parseFinal(const QStringList &v, WriteArgs &a) { return parseNumber(v.at(0), 0, 0xFFFFFF, "the final assembly number", a.n1); }
QString parseSerial(const QStringList &v, WriteArgs &a) { return parseNumber(v.at(0), 0, 0xFFFFFF, "the sensor serial number", a.n1); }
QString parsePreambles(const QStringList &v, WriteArgs &a) { return parseNumber(v.at(0), 5, 20, "the preamble count", a.n1); }
QString parseUnits(const QStringList &v, WriteArgs &a) { return parseNumber(v.at(0), 0, 255, "the unit code", a.n1); }
QString parseEeprom(const QStringList &v, WriteArgs &a) { return parseNumber(v.at(0), 0, 255, "the control code", a.n1); }
QString parseNone(const QStringList &, WriteArgs &) { return {}; }

QString parseVarUnits(const QStringList &v, WriteArgs &a)
{
    // The unit code is parsed only when the variable code passed, so the first bad value is the
    // one reported.
    QString e = parseNumber(v.at(0), 0, 255, "the device variable code", a.n1);
    return e.isEmpty() ? parseNumber(v.at(1), 0, 255, "the unit code", a.n2) : e;
}

QString parseFloatArg(const QString &v, const char *what, float &out)
{
    if (!cli::parseFloat(v, &out))
        return QStringLiteral("%1 wants a number, not \"%2\"").arg(QLatin1String(what), v);
    return {};
}

QString parseDamping(const QStringList &v, WriteArgs &a)
{
    const QString e = parseFloatArg(v.at(0), "the damping", a.f1);
    if (!e.isEmpty())
        return e;
    // Zero damping is allowed; only values below zero are refused.
    return a.f1 < 0.0f ? QStringLiteral("the damping cannot be negative") : QString();
}

QString parseRange(const QStringList &v, WriteArgs &a)
{
    QString e = parseFloatArg(v.at(0), "the upper range value", a.f1);
    if (e.isEmpty())
        e = parseFloatArg(v.at(1), "the lower range value", a.f2);
    // Equal values are refused because they give a span of zero; the order of upper and lower is
    // not checked here.
    if (e.isEmpty() && a.f1 == a.f2)
        e = QStringLiteral("the upper and lower range values are equal");
    return e;
}

QString parseCurrent(const QString &v, float &out)
{
    const QString e = parseFloatArg(v, "the current (mA)", out);
    if (!e.isEmpty())
        return e;
    // This range check is shared by fixed and the DAC trims; fixed narrows it further.
    return out < 0.0f || out > 25.0f ? QStringLiteral("a loop current lies between 0 and 25 mA") : QString();
}

QString parseFixed(const QStringList &v, WriteArgs &a)
{
    // "off" in any letter case becomes 0 mA, the same as typing 0.
    if (v.at(0).compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) {
        a.f1 = 0.0f;
        return {};
    }
    const QString e = parseCurrent(v.at(0), a.f1);
    if (!e.isEmpty())
        return e;
    // Zero passes as the request to leave fixed current mode. Values above 0 and below 3.5 are
    // refused, so 2.0 fails while 0 and 3.5 pass.
    return a.f1 > 0.0f && a.f1 < 3.5f ? QStringLiteral("a fixed current lies between 3.5 and 25 mA (or \"off\")")
                                      : QString();
}

QString parseDac(const QStringList &v, WriteArgs &a) { return parseCurrent(v.at(0), a.f1); }

QString parseAssignments(const QStringList &v, WriteArgs &a)
{
    // A trailing comma, as in "1,", leaves an empty part, and parseInt then refuses it.
    const QStringList parts = v.at(0).split(QLatin1Char(','));
    if (parts.size() > 4)
        return QStringLiteral("at most four device variables (PV,SV,TV,QV)");
    // Codes are appended in order PV, SV, TV, QV. a.codes starts empty, so the first code may be
    // 0.
    for (const QString &p : parts) {
        long long n = 0;
        if (!cli::parseInt(p, 0, 255, &n))
            return QStringLiteral("device variable codes are 0 to 255, not \"%1\"").arg(p);
        // A later code of 0 reads as "leave unassigned" on the way out.
        if (n == 0 && !a.codes.empty())
            return QStringLiteral("device variable 0 can be given only as the PV");
        a.codes.push_back(int(n));
    }
    return {};
}

// --- the writes -------------------------------------------------------------------------

void addTagDescDate(WriteContext &c)
{
    // Fills the report from the device object after the write, not from the parsed arguments.
    c.r.add(QStringLiteral("tag"), c.dev.Tag());
    c.r.add(QStringLiteral("descriptor"), c.dev.Descriptor());
    c.r.add(QStringLiteral("date"), c.dev.Date().date().toString(Qt::ISODate));
}

// Tag, descriptor and date go out together: the two that stay are read first.
SessionResult writeTagDescDate(WriteContext &c, int which)
{
    // The read fills all three fields in the device object, so the write below sends the two that
    // were not given back unchanged. If the read fails, nothing is written.
    SessionResult res = c.s.Run([&] { return c.dev.RdTagDescDate(); });
    if (res != SessionResult::Ok)
        return res;
    // which picks the field: 0 tag, 1 descriptor, anything else the date, set at midnight.
    if (which == 0)
        c.dev.SetTag(c.a.text);
    else if (which == 1)
        c.dev.SetDescriptor(c.a.text);
    else
        c.dev.SetDate(QDateTime(c.a.date, QTime(0, 0)));
    res = c.s.Run([&] { return c.dev.WrTagDescDate(); });
    if (res == SessionResult::Ok)
        addTagDescDate(c);
    return res;
}

SessionResult writeTag(WriteContext &c) { return writeTagDescDate(c, 0); }
SessionResult writeDescriptor(WriteContext &c) { return writeTagDescDate(c, 1); }
SessionResult writeDate(WriteContext &c) { return writeTagDescDate(c, 2); }

SessionResult writeMessage(WriteContext &c)
{
    // The message has no read-before-write, because its command carries only this field.
    c.dev.SetMessage(c.a.text);
    const SessionResult res = c.s.Run([&] { return c.dev.WrMessage(); });
    if (res == SessionResult::Ok)
        c.r.add(QStringLiteral("message"), c.dev.Message());
    return res;
}

SessionResult writeLongTag(WriteContext &c)
{
    // The long tag is set in the identity data, which WriteLongTag sends.
    c.dev.DeviceIdentData().SetLongTag(c.a.text);
    const SessionResult res = c.s.Run([&] { return c.dev.WriteLongTag(); });
    if (res == SessionResult::Ok)
        c.r.add(QStringLiteral("long_tag"), c.dev.DeviceIdentData().LongTag());
    return res;
}

SessionResult writeAddress(WriteContext &c)
{
    // The upper bound comes from the device. The usage text gives 15 for HART 5, so an address of
    // 20 is refused there with no command sent.
    const int max = field_rules::MaxPollingAddress(c.dev);
    if (c.a.n1 > max) {
        // The reason goes into the report under "refused", where runWrite picks it up for the
        // error message.
        c.r.add(QStringLiteral("refused"),
                QStringLiteral("this device (HART %1) takes polling addresses 0 to %2")
                    .arg(int(c.dev.DeviceIdentData().DeviceHARTRev()))
                    .arg(max));
        return SessionResult::Refused;
    }
    c.dev.DeviceIdentData().SetShortAddress(uint8_t(c.a.n1));
    // Without --loop-current the mode follows the address: address 0 gives 1 and any other address
    // gives 0, so writing address 3 sends mode 0.
    c.dev.SetLoopCurrentMode(uint8_t(c.a.loopCurrent >= 0 ? c.a.loopCurrent : (c.a.n1 == 0 ? 1 : 0)));
    const SessionResult res = c.s.Run([&] { return c.dev.WrPollAddr(); });
    if (res == SessionResult::Ok) {
        c.r.add(QStringLiteral("polling_address"), int(c.dev.DeviceIdentData().ShortAddress()));
        c.r.add(QStringLiteral("loop_current_mode"), int(c.dev.LoopCurrentMode()));
    }
    return res;
}

SessionResult writeFinal(WriteContext &c)
{
    c.dev.SetFinalAssemblyNumber(uint32_t(c.a.n1));
    const SessionResult res = c.s.Run([&] { return c.dev.WrFinallAssNum(); });
    if (res == SessionResult::Ok)
        c.r.add(QStringLiteral("final_assembly_number"), int(c.dev.FinalAssemblyNumber()));
    return res;
}

SessionResult writeDamping(WriteContext &c)
{
    c.dev.SetDamping(c.a.f1);
    const SessionResult res = c.s.Run([&] { return c.dev.WrDampingvalue(); });
    if (res == SessionResult::Ok)
        c.r.addFloat(QStringLiteral("damping_s"), c.dev.Damping());
    return res;
}

SessionResult writeRange(WriteContext &c)
{
    int unit = c.a.unit;
    // A unit of -1 means --unit was not given. The present range unit is then read first, so the
    // range values are written in the unit the device already uses.
    if (unit < 0) {
        // Keep the range unit the device has.
        const SessionResult res = c.s.Run([&] { return c.dev.RdPVOutputInfo(); });
        if (res != SessionResult::Ok)
            return res;
        unit = c.dev.OutputInfo().PVrangeUnitCode;
    }
    // The brace list is the unit code, then upper (f1), then lower (f2).
    c.dev.SetPVRangeValue({uint8_t(unit), c.a.f1, c.a.f2});
    const SessionResult res = c.s.Run([&] { return c.dev.WrPVRangeValue(); });
    if (res == SessionResult::Ok) {
        // The reported values come from the device object after the write.
        const THART_RdWrPVRangeValue &v = c.dev.PVRangeValue();
        c.r.addFloat(QStringLiteral("upper_range"), v.Upper);
        c.r.addFloat(QStringLiteral("lower_range"), v.Lower);
        c.r.add(QStringLiteral("range_unit_code"), int(v.RangeUnitCode));
        c.r.add(QStringLiteral("range_unit"), c.dev.GetDim(v.RangeUnitCode));
    }
    return res;
}

SessionResult writeUnits(WriteContext &c)
{
    // The unit code is passed straight to the command, and the report echoes the requested code
    // rather than one read back.
    const SessionResult res = c.s.Run([&] { return c.dev.WrPrimaryVariableUnits(uint8_t(c.a.n1)); });
    if (res == SessionResult::Ok) {
        c.r.add(QStringLiteral("pv_unit_code"), int(c.a.n1));
        c.r.add(QStringLiteral("pv_unit"), c.dev.GetDim(uint8_t(c.a.n1)));
    }
    return res;
}

SessionResult writeFixed(WriteContext &c)
{
    // f1 is 0 for "off", which leaves fixed current mode; any other value enters it at that
    // current.
    const SessionResult res = c.s.Run([&] { return c.dev.EnterExitFixCurrentMode(c.a.f1); });
    if (res == SessionResult::Ok) {
        // The mode flag and current are read from the device object after the command, so they
        // reflect its state then.
        c.r.add(QStringLiteral("fixed_current_mode"), !c.dev.FixedCurrentModeOff());
        c.r.addFloat(QStringLiteral("fixed_current_mA"), c.dev.GetFixedCurrentValue());
    }
    return res;
}

SessionResult writePreambles(WriteContext &c)
{
    // Only the requested count is reported, not a value read back.
    const SessionResult res = c.s.Run([&] { return c.dev.WrNumberOfResponsePreambles(uint8_t(c.a.n1)); });
    if (res == SessionResult::Ok)
        c.r.add(QStringLiteral("response_preambles"), int(c.a.n1));
    return res;
}

SessionResult writeSerial(WriteContext &c)
{
    // The serial number, 0 to 0xFFFFFF, is cast to 32 bits and echoed as requested.
    const SessionResult res = c.s.Run([&] { return c.dev.WrPVSensorSerialNumber(uint32_t(c.a.n1)); });
    if (res == SessionResult::Ok)
        c.r.add(QStringLiteral("sensor_serial_number"), int(c.a.n1));
    return res;
}

SessionResult writeAssignments(WriteContext &c)
{
    const std::vector<int> &v = c.a.codes;
    // Positions past the codes given are padded with 0. "2,5" sends a count of 2 with codes 2, 5,
    // 0, 0.
    auto at = [&](size_t i) { return i < v.size() ? v[i] : 0; };
    c.dev.SetDynamicVarAssign(int(v.size()), at(0), at(1), at(2), at(3));
    const SessionResult res = c.s.Run([&] { return c.dev.WrDynamicVarAssign(); });
    if (res == SessionResult::Ok)
        cli::addAssignments(c.r, c.dev);
    return res;
}

SessionResult writeVarUnits(WriteContext &c)
{
    const SessionResult res =
        c.s.Run([&] { return c.dev.WrTransmitterVarUnits(uint8_t(c.a.n1), uint8_t(c.a.n2)); });
    if (res == SessionResult::Ok) {
        c.r.add(QStringLiteral("variable"), int(c.a.n1));
        c.r.add(QStringLiteral("unit_code"), int(c.a.n2));
        c.r.add(QStringLiteral("unit"), c.dev.GetDim(uint8_t(c.a.n2)));
    }
    return res;
}

// Shared path for commands with no value to read back. It runs build through the session and
// records only a fixed "done" text.
SessionResult action(WriteContext &c, const std::function<bool()> &build, const char *done)
{
    const SessionResult res = c.s.Run(build);
    if (res == SessionResult::Ok)
        c.r.add(QStringLiteral("done"), QString::fromLatin1(done));
    return res;
}

SessionResult writeUpperHere(WriteContext &c)
{
    return action(c, [&] { return c.dev.SetupUpperRangeValue(); }, "upper range value set to the present PV");
}
SessionResult writeLowerHere(WriteContext &c)
{
    return action(c, [&] { return c.dev.SetupLowerRangeValue(); }, "lower range value set to the present PV");
}
SessionResult writePvZero(WriteContext &c)
{
    return action(c, [&] { return c.dev.SetPrimaryVariableZero(); }, "primary variable zeroed");
}
SessionResult writeMasterReset(WriteContext &c)
{
    return action(c, [&] { return c.dev.PerformMasterReset(); }, "master reset performed");
}
SessionResult writeResetFlag(WriteContext &c)
{
    // The counter is taken from the device object as it stands after identification, before the
    // reset command is sent.
    const uint16_t counter = c.dev.DevConfigurationChangedCounter();
    const SessionResult res = action(c, [&] { return c.dev.ResetConfigChangedFlag(counter); },
                                     "configuration changed flag reset");
    // The counter is reported only for HART 7 devices, read from the device object after the
    // reset.
    if (res == SessionResult::Ok && c.dev.IsHART7Device())
        c.r.add(QStringLiteral("config_change_counter"), int(c.dev.DevConfigurationChangedCounter()));
    return res;
}
SessionResult writeEeprom(WriteContext &c)
{
    // The code, 0 to 255, is sent as given; the usage text names 0 and 1.
    return action(c, [&] { return c.dev.EEPROM_Control(uint8_t(c.a.n1)); }, "EEPROM control code sent");
}
SessionResult writeDacZero(WriteContext &c)
{
    // f1 is the current measured on the loop, checked to 0-25 mA by parseDac.
    return action(c, [&] { return c.dev.TrimDACZero(c.a.f1); }, "DAC zero trimmed");
}
SessionResult writeDacGain(WriteContext &c)
{
    return action(c, [&] { return c.dev.TrimDACGain(c.a.f1); }, "DAC gain trimmed");
}

// Rows are searched by what in runWrite and listed in this order by usageText. Each valueCount
// must match the values its parse function reads.
const WriteItem kItems[] = {
    {"tag", "TAG", "tag, up to 8 packed-ASCII characters (commands 13, 18)", 1, parseTag, writeTag},
    {"descriptor", "TEXT", "descriptor, up to 16 packed-ASCII characters (commands 13, 18)", 1, parseDescriptor,
     writeDescriptor},
    {"date", "YYYY-MM-DD", "date (commands 13, 18)", 1, parseDate, writeDate},
    {"message", "TEXT", "message, up to 32 packed-ASCII characters (command 17)", 1, parseMessage, writeMessage},
    {"longtag", "TEXT", "long tag, up to 32 ISO Latin-1 characters (command 22)", 1, parseLongTag, writeLongTag},
    {"address", "N", "polling address 0-63 (0-15 on HART 5); --loop-current on|off (command 6)", 1, parseAddress,
     writeAddress},
    {"final", "N", "final assembly number, 0-16777215 (command 19)", 1, parseFinal, writeFinal},
    {"damping", "SECONDS", "PV damping (command 34)", 1, parseDamping, writeDamping},
    {"range", "UPPER LOWER", "PV range values; --unit CODE, else the present range unit (command 35)", 2, parseRange,
     writeRange},
    {"units", "CODE", "PV unit code (command 44)", 1, parseUnits, writeUnits},
    {"fixed", "MA|off", "fixed loop current 3.5-25 mA, or off (command 40)", 1, parseFixed, writeFixed},
    {"preambles", "N", "response preambles 5-20 (command 59)", 1, parsePreambles, writePreambles},
    {"serial", "N", "PV sensor serial number (command 49)", 1, parseSerial, writeSerial},
    {"assignments", "PV[,SV,TV,QV]", "device variables of the dynamic variables (command 51)", 1, parseAssignments,
     writeAssignments},
    {"varunits", "VAR UNIT", "unit code of a device variable (command 53)", 2, parseVarUnits, writeVarUnits},
    {"upper-here", "", "upper range value := present PV (command 36)", 0, parseNone, writeUpperHere},
    {"lower-here", "", "lower range value := present PV (command 37)", 0, parseNone, writeLowerHere},
    {"pv-zero", "", "zero the primary variable (command 43)", 0, parseNone, writePvZero},
    {"master-reset", "", "perform a master reset (command 42)", 0, parseNone, writeMasterReset},
    {"reset-changed-flag", "", "reset the configuration changed flag (command 38)", 0, parseNone, writeResetFlag},
    {"eeprom", "CODE", "EEPROM control: 0 burn, 1 restore (command 39)", 1, parseEeprom, writeEeprom},
    {"dac-zero", "MA", "trim the DAC zero to the measured current (command 45)", 1, parseDac, writeDacZero},
    {"dac-gain", "MA", "trim the DAC gain to the measured current (command 46)", 1, parseDac, writeDacGain},
};

// Builds the help text from kItems, so a row added to the table appears in the help without other
// changes.
QString usageText()
{
    QString t = QStringLiteral("orvex-cli write WHAT VALUE... --port PATH [--address N | --long-address HEX] [--timeout MS] [--gap MS] "
                               "[--retries N] [--json]\n  Writes to the device at polling address N (0-63, default "
                               "0) and shows what the device confirmed. WHAT is one of:\n");
    // The name and its value placeholders are padded to 30 characters to line up the help column.
    for (const WriteItem &i : kItems)
        t += QStringLiteral("    %1 %2\n")
                 .arg((QString::fromLatin1(i.what) + QLatin1Char(' ') + QString::fromLatin1(i.args)).leftJustified(30),
                      QString::fromLatin1(i.help));
    t += QStringLiteral("  The transfer function has no universal or common-practice write command.\n"
                        "  Exit codes: 0 written, 1 the device answered with an error, 2 wrong input, 3 no answer or "
                        "a port failure.");
    return t;
}

int runWrite(cli::CliContext &ctx)
{
    // The options below are taken out of a copy of the arguments, so only WHAT and its values
    // remain for the positional checks.
    QStringList args = ctx.args;
    WriteArgs a;
    QString unitText, loopText;
    bool unitGiven = false, loopGiven = false;
    // --unit and --loop-current are only collected here; whether they fit WHAT is checked after
    // the item is known.
    if (!cli::takeOption(args, "--unit", &unitText, &unitGiven))
        return cli::inputError(ctx, "write", QStringLiteral("--unit needs a unit code"));
    if (!cli::takeOption(args, "--loop-current", &loopText, &loopGiven))
        return cli::inputError(ctx, "write", QStringLiteral("--loop-current needs on or off"));
    cli::SessionOptions o;
    const QString bad = cli::takeSessionOptions(args, o);
    if (!bad.isEmpty())
        return cli::inputError(ctx, "write", bad);
    if (args.isEmpty())
        return cli::inputError(ctx, "write", QStringLiteral("what to write is missing"));
    // WHAT is lowercased, so "Tag" and "TAG" both match "tag".
    const QString what = args.takeFirst().toLower();
    // The transfer function gets its own message rather than the generic "cannot write".
    if (what == QLatin1String("transfer") || what == QLatin1String("transfer-function"))
        return cli::inputError(ctx, "write",
                               QStringLiteral("no universal or common-practice command writes the transfer function"));
    const WriteItem *item = nullptr;
    // The names in kItems are all different, so at most one row matches.
    for (const WriteItem &i : kItems)
        if (what == QLatin1String(i.what))
            item = &i;
    if (!item)
        return cli::inputError(ctx, "write", QStringLiteral("cannot write \"%1\"").arg(what));
    // Too few and too many values are both refused, which leaves exactly valueCount values for
    // parse.
    if (args.size() < item->valueCount)
        return cli::inputError(ctx, "write", QStringLiteral("write %1 needs %2").arg(what, QLatin1String(item->args)));
    if (args.size() > item->valueCount)
        return cli::inputError(ctx, "write", QStringLiteral("unexpected argument \"%1\"").arg(args.at(item->valueCount)));
    QString e = item->parse(args, a);
    // The option checks run only when parse passed, so the first error found is the only one
    // reported.
    if (e.isEmpty() && unitGiven) {
        long long u = 0;
        if (what != QLatin1String("range"))
            e = QStringLiteral("--unit belongs to write range");
        else if (!cli::parseInt(unitText, 0, 255, &u))
            e = QStringLiteral("--unit wants a unit code from 0 to 255, not \"%1\"").arg(unitText);
        // The code is stored only when parsing has succeeded; any error stops runWrite before the
        // value is used.
        a.unit = int(u);
    }
    if (e.isEmpty() && loopGiven) {
        if (what != QLatin1String("address"))
            e = QStringLiteral("--loop-current belongs to write address");
        else if (loopText == QLatin1String("on"))
            a.loopCurrent = 1;
        else if (loopText == QLatin1String("off"))
            a.loopCurrent = 0;
        else
            e = QStringLiteral("--loop-current wants on or off");
    }
    if (!e.isEmpty())
        return cli::inputError(ctx, "write", e);

    // The port is opened only now, after every input check has passed.
    cli::DeviceSession s(o);
    if (const int rc = cli::openAndIdentify(ctx, "write", s); rc != cli::ExitOk)
        return rc;
    Report r;
    // The report starts with the item name, so every success output begins with "what".
    r.add(QStringLiteral("what"), what);
    WriteContext c{s, s.Device(), r, a};
    const SessionResult res = item->run(c);
    // A refusal before any command was sent, so far from writeAddress only, exits with the usage
    // code. The message is the item's own reason, or the session message when there is none.
    if (res == SessionResult::Refused) {
        const QString why = r.toJson().value(QStringLiteral("refused")).toString();
        return cli::failVerb(ctx, "write", cli::ExitUsage, why.isEmpty() ? s.Message() : why);
    }
    if (res != SessionResult::Ok) {
        // A refusal by response code left the device as it was. Any other failure (a spoilt
        // or lost answer, one to another command) may have come after the device took the
        // value: say so rather than let "failed" read as "nothing changed".
        const THART_ResponsesCode_ErrorStatus &rc = s.FailedResponseCodes();
        // "Refused" here means the device answered with no communication error and a nonzero
        // response code.
        const bool refused = res == SessionResult::DeviceError && rc.Com_Error == 0 && rc.ResponsesCMD != 0;
        QString message = s.Message();
        if (!refused && res != SessionResult::PortFailed)
            message += QStringLiteral("; the device may have taken the value before its answer was lost: read it "
                                      "back (orvex-cli read) before writing again");
        // The exit code follows the session result: 1 for a device error and 3 for no answer or a
        // port failure, as the usage text lists.
        return cli::failVerb(ctx, "write", cli::DeviceSession::ExitCodeOf(res), message);
    }
    return cli::printReport(ctx, r, s);
}

// Built at static initialisation, before reg in this file. The registrar holds constData(), so
// kUsage must stay alive for the whole run.
const QByteArray kUsage = usageText().toUtf8();
const cli::CliVerbRegistrar reg({"write", "write a setting of a device (tag, address, range, damping, ...)",
                                 kUsage.constData(), runWrite});

} // namespace
