// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli read: one value group of a device, read with the universal or common-practice
// command that carries it. The device is found at its polling address with command 0 and
// then asked in long frames.
#include "cli.h"
#include "cli_options.h"
#include "cli_session.h"

#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "devicedata/status_texts.h"
#include "devices/hart_qor_zr560.h"
#include "hart/hart_generic.h"
#include "hart/hart_slot_items.h"
#include "hart/meas_block.h"

#include <QJsonArray>
#include <vector>

using namespace orvex;

namespace {

using cli::Report;
using cli::SessionResult;

// Implements the read verb: it parses the --var codes and the session options, finds the named
// value group in a fixed table, opens and identifies the device, runs that group's reader and
// prints the report or a failure. Every reader follows the same path: it sends one command through
// the session's Run, returns at once on anything but Ok, and only then copies fields from the
// device object into the Report. ReadContext bundles the session, its device, the report and the
// codes so every reader has one signature. A reader may instead return Refused after putting a
// "refused" text into the report, which runRead reads back for its failure message.
struct ReadContext {
    cli::DeviceSession &s;
    THART_Generic &dev;
    Report &r;
    // Empty when --var was not given, and each reader picks its own default: varinfo falls back to
    // 0, or to 1 on a ZR560, while devvars and transvars then ask for the single variable 0.
    std::vector<uint8_t> vars; // --var codes
};

// One row of the read table: the WHAT word runRead matches, the help line shown in the usage text,
// and the reader to call.
struct ReadItem {
    const char *what;
    const char *help;
    SessionResult (*run)(ReadContext &c);
};

// Shared reader for command 13, which returns tag, descriptor and date together; which picks what
// goes into the report: 0 tag, 1 descriptor, 2 date, 3 all three. For example, which 1 adds only
// "descriptor", though the device was asked for all three.
SessionResult tagDescDate(ReadContext &c, int which)
{
    const SessionResult res = c.s.Run([&] { return c.dev.RdTagDescDate(); });
    if (res != SessionResult::Ok)
        return res;
    if (which == 0 || which == 3)
        c.r.add(QStringLiteral("tag"), c.dev.Tag());
    if (which == 1 || which == 3)
        c.r.add(QStringLiteral("descriptor"), c.dev.Descriptor());
    // The date is written as an ISO date alone, yyyy-MM-dd, so any time part of the stored value
    // is dropped.
    if (which == 2 || which == 3)
        c.r.add(QStringLiteral("date"), c.dev.Date().date().toString(Qt::ISODate));
    return res;
}

// The four command 13 items differ only in the which value they pass; each of them still sends the
// full command.
SessionResult readTag(ReadContext &c) { return tagDescDate(c, 0); }
SessionResult readDescriptor(ReadContext &c) { return tagDescDate(c, 1); }
SessionResult readDate(ReadContext &c) { return tagDescDate(c, 2); }
SessionResult readTagDescDate(ReadContext &c) { return tagDescDate(c, 3); }

SessionResult readMessage(ReadContext &c)
{
    const SessionResult res = c.s.Run([&] { return c.dev.RdMessage(); });
    if (res == SessionResult::Ok)
        c.r.add(QStringLiteral("message"), c.dev.Message());
    return res;
}

SessionResult readLongTag(ReadContext &c)
{
    // The long tag is taken from the identity data rather than from a field of its own on the
    // device object.
    const SessionResult res = c.s.Run([&] { return c.dev.ReadLongTag(); });
    if (res == SessionResult::Ok)
        c.r.add(QStringLiteral("long_tag"), c.dev.DeviceIdentData().LongTag());
    return res;
}

SessionResult readFinal(ReadContext &c)
{
    const SessionResult res = c.s.Run([&] { return c.dev.RdFinallAssNum(); });
    if (res == SessionResult::Ok)
        c.r.add(QStringLiteral("final_assembly_number"), int(c.dev.FinalAssemblyNumber()));
    return res;
}

SessionResult readPv(ReadContext &c)
{
    const SessionResult res = c.s.Run([&] { return c.dev.RdPrimaryVariable(); });
    if (res != SessionResult::Ok)
        return res;
    // The measurement block is read only after Run returned Ok, so a failed command adds no pv
    // keys.
    const THART_GenericMeasBlock &m = *c.dev.MeasBlock();
    c.r.addFloat(QStringLiteral("pv"), m.PV());
    c.r.add(QStringLiteral("pv_unit"), m.PVUnit());
    c.r.add(QStringLiteral("pv_unit_code"), int(m.PVUnitCode()));
    return res;
}

SessionResult readCurrent(ReadContext &c)
{
    const SessionResult res = c.s.Run([&] { return c.dev.RdCurrentPercentOfRange(); });
    if (res != SessionResult::Ok)
        return res;
    c.r.addFloat(QStringLiteral("current_mA"), c.dev.MeasBlock()->Current());
    c.r.addFloat(QStringLiteral("percent_of_range"), c.dev.MeasBlock()->Percent());
    return res;
}

SessionResult readVars(ReadContext &c)
{
    const SessionResult res = c.s.Run([&] { return c.dev.RdCurrAndFourDVar(); });
    if (res != SessionResult::Ok)
        return res;
    const THART_GenericMeasBlock &m = *c.dev.MeasBlock();
    // The loop current is added once, ahead of the four variables.
    c.r.addFloat(QStringLiteral("current_mA"), m.Current());
    // Table of the four dynamic variables, so one loop emits name, name_unit and name_unit_code
    // for each; the second row, for example, gives sv, sv_unit and sv_unit_code. The QV row takes
    // its code from QPVUnitCode.
    const struct {
        const char *name;
        float value;
        QString unit;
        uint8_t code;
    } vars[] = {{"pv", m.PV(), m.PVUnit(), m.PVUnitCode()},
                {"sv", m.SV(), m.SVUnit(), m.SVUnitCode()},
                {"tv", m.TV(), m.TVUnit(), m.TVUnitCode()},
                {"qv", m.QV(), m.QVUnit(), m.QPVUnitCode()}};
    for (const auto &v : vars) {
        const QString n = QString::fromLatin1(v.name);
        c.r.addFloat(n, v.value);
        c.r.add(n + QStringLiteral("_unit"), v.unit);
        c.r.add(n + QStringLiteral("_unit_code"), int(v.code));
    }
    return res;
}

SessionResult readOutput(ReadContext &c)
{
    const SessionResult res = c.s.Run([&] { return c.dev.RdPVOutputInfo(); });
    if (res != SessionResult::Ok)
        return res;
    const THART_RdPVOutputInfo &o = c.dev.OutputInfo();
    c.r.addFloat(QStringLiteral("upper_range"), o.UpperRangeValue);
    c.r.addFloat(QStringLiteral("lower_range"), o.LowerRangeValue);
    c.r.add(QStringLiteral("range_unit"), o.PVrangeUnit);
    c.r.add(QStringLiteral("range_unit_code"), int(o.PVrangeUnitCode));
    c.r.addFloat(QStringLiteral("damping_s"), o.Damping);
    c.r.add(QStringLiteral("transfer_function"), int(o.TransferFuntionCode));
    c.r.add(QStringLiteral("alarm_selection"), int(o.AlarmSelectCode));
    c.r.add(QStringLiteral("write_protect"), int(o.WriteProtectCode));
    c.r.add(QStringLiteral("private_label"), int(o.PrivateLabelCode));
    // The analog channel flags are added only for a HART 7 device; for any other revision the key
    // is left out.
    if (c.dev.IsHART7Device())
        c.r.add(QStringLiteral("analog_channel_flags"), int(o.PVAnalogChannelFlags));
    return res;
}

SessionResult readSensor(ReadContext &c)
{
    const SessionResult res = c.s.Run([&] { return c.dev.RdPVSensorInfo(); });
    if (res != SessionResult::Ok)
        return res;
    const THART_RdPVSensorInfo &i = c.dev.SensorInfo();
    c.r.add(QStringLiteral("sensor_serial_number"), int(i.SerNum));
    c.r.add(QStringLiteral("limit_unit"), i.UnitLimitSpan);
    c.r.addFloat(QStringLiteral("upper_sensor_limit"), i.UpperSensorLimit);
    c.r.addFloat(QStringLiteral("lower_sensor_limit"), i.LowerSensorLimit);
    c.r.addFloat(QStringLiteral("minimum_span"), i.Minimumspan);
    return res;
}

// True when the identity shows either of the two factory IDs together with type ID 236; readStatus
// uses it to pick the ZR560 status group texts.
bool isZr560(const THART_Generic &dev)
{
    const TDeviceIdentData &id = dev.DeviceIdentData();
    return (id.FactoryID() == 151 || id.FactoryID() == 69) && id.TypeID() == 236;
}

// Adds status_groups as a JSON array of the texts that cli::statusGroupTexts gives for the
// additional status bytes in h under the given group descriptions.
void addGroups(Report &r, const TBaseStatusAndErrorHolder &h, const QList<TStatusGroupDescription> &groups)
{
    r.add(QStringLiteral("status_groups"), QJsonArray::fromStringList(cli::statusGroupTexts(h, groups)));
}

SessionResult readStatus(ReadContext &c)
{
    const SessionResult res = c.s.Run([&] { return c.dev.RdAllAdditionalTransmitteStatus(); });
    if (res != SessionResult::Ok)
        return res;
    // The field device status byte comes from the response codes of the command 48 answer and is
    // reported twice: as a number and as a list of bit texts.
    const uint8_t fds = c.dev.LastResponseCodes().Status;
    c.r.add(QStringLiteral("field_device_status"), int(fds));
    c.r.add(QStringLiteral("field_device_status_bits"), QJsonArray::fromStringList(cli::fieldDeviceStatusTexts(fds)));
    const TBaseStatusAndErrorHolder &h = *c.dev.AdditionalTransmitterStatusAndError();
    // The additional status bytes go out as one hex text, next to the count of bytes the holder
    // marks as used.
    c.r.add(QStringLiteral("status_bytes"), h.ValuesToHex());
    c.r.add(QStringLiteral("status_byte_count"), int(h.UsedByteNum()));
    // The ZR560 groups take precedence, then the HART 7 sections; a device that is neither gets no
    // status_groups key at all.
    if (isZr560(c.dev))
        addGroups(c.r, h, Zr560StatusGroups());
    else if (c.dev.IsHART7Device())
        addGroups(c.r, h, Hart7StatusSections());
    return res;
}

SessionResult readAssignments(ReadContext &c)
{
    const SessionResult res = c.s.Run([&] { return c.dev.RdDynamicVarAssign(); });
    if (res == SessionResult::Ok)
        cli::addAssignments(c.r, c.dev);
    return res;
}

SessionResult readClassification(ReadContext &c)
{
    const SessionResult res = c.s.Run([&] { return c.dev.ReadDynamicVariableClassifications(); });
    if (res != SessionResult::Ok)
        return res;
    const THART_RdDynamicVariableClassifications &k = c.dev.DynamicVariablesClassification();
    c.r.add(QStringLiteral("pv_class"), int(k.PV_VarClass));
    c.r.add(QStringLiteral("sv_class"), int(k.SV_VarClass));
    c.r.add(QStringLiteral("tv_class"), int(k.TV_VarClass));
    c.r.add(QStringLiteral("qv_class"), int(k.QV_VarClass));
    return res;
}

SessionResult readVarInfo(ReadContext &c)
{
    // The ZR560's device object keeps the record of each of its variables 1 to 4 (level,
    // distance, volume, ullage volume) apart, and no other; its level is the default.
    const auto *zr = dynamic_cast<const THART_QorZR560 *>(&c.dev);
    // With no --var the code is 1 (level) on a ZR560 and 0 otherwise; with several codes only the
    // first is used, so --var 3,5 reads variable 3.
    const uint8_t code = c.vars.empty() ? (zr ? 1 : 0) : c.vars.front();
    // A ZR560 code outside 1 to 4 is refused before anything is sent: the text goes under
    // "refused" in the report, and runRead turns it into a usage failure.
    if (zr && (code < 1 || code > 4)) {
        c.r.add(QStringLiteral("refused"),
                QStringLiteral("the ZR560 tells the information of its variables 1 to 4 (level, distance, volume, "
                               "ullage volume), not of %1")
                    .arg(code));
        return SessionResult::Refused;
    }
    const SessionResult res = c.s.Run([&] { return c.dev.RdTransmitterVarInfo(code); });
    if (res != SessionResult::Ok)
        return res;
    // On a ZR560 the record is taken per code from its own store; any other device has a single
    // record, read after the command for that code.
    const THART_RdTransmitterVarInfoRec i = zr ? zr->TransmitterVariablesInfo(code) : c.dev.GetTransmitterVarInfo();
    c.r.add(QStringLiteral("variable"), int(i.TransVarCode));
    c.r.add(QStringLiteral("sensor_serial_number"), int(i.TransSerNum));
    c.r.add(QStringLiteral("limit_unit_code"), int(i.TransVarLimitUnits));
    // The limit unit code is also turned into its text through the device's GetDim.
    c.r.add(QStringLiteral("limit_unit"), c.dev.GetDim(i.TransVarLimitUnits));
    c.r.addFloat(QStringLiteral("upper_limit"), i.TransVarUpperLimit);
    c.r.addFloat(QStringLiteral("lower_limit"), i.TransVarLowerLimit);
    c.r.addFloat(QStringLiteral("damping_s"), i.TransVarDampingVal);
    c.r.addFloat(QStringLiteral("minimum_span"), i.TransVarMinSpanVal);
    // Classification, family, acquisition period and properties are reported only for HART 7
    // devices.
    if (c.dev.IsHART7Device()) {
        c.r.add(QStringLiteral("classification"), int(i.DeviceVariableClassificationCode));
        c.r.add(QStringLiteral("family"), int(i.DeviceVariableFamilyCode));
        c.r.add(QStringLiteral("acquisition_period"), qint64(i.DeviceVariableAcquisitionPeriod));
        c.r.add(QStringLiteral("properties"), int(i.DeviceVariableProperties));
    }
    return res;
}

// Turns the slot items after command 9 or 33 into the "slots" array; withStatus adds the extended
// status, the time stamp of item 0, and each slot's class and status, which only the command 9
// path asks for.
void addSlots(ReadContext &c, bool withStatus)
{
    const THART_DevSlotItemsHolder &h = *c.dev.SlotItemsHolder();
    if (withStatus) {
        c.r.add(QStringLiteral("extended_status"), int(h.ExtendedDeviceStatus()));
        c.r.add(QStringLiteral("time_stamp"), qint64(h.Item(0).TimeStamp));
    }
    QJsonArray out;
    for (int i = 0; i < h.Count(); ++i) {
        const THART_DevSlotItem &it = h.Item(i);
        // Disabled slots are skipped, so the array can hold fewer entries than Count.
        if (!it.Enabled)
            continue;
        // The value passes through its cli::floatText form, so the JSON number is the one parsed
        // from that text rather than the float taken directly.
        QJsonObject o{{QStringLiteral("variable"), int(it.VariableCode)},
                      {QStringLiteral("value"), cli::floatText(it.VariableValue).toDouble()},
                      {QStringLiteral("unit"), it.VariableUnitStr},
                      {QStringLiteral("unit_code"), int(it.VariableUnitCode)}};
        if (withStatus) {
            o.insert(QStringLiteral("class"), int(it.VariableClass));
            o.insert(QStringLiteral("status"), int(it.VariableStatus));
        }
        out.append(o);
    }
    c.r.add(QStringLiteral("slots"), out);
}

SessionResult readDevVars(ReadContext &c)
{
    std::array<uint8_t, 8> codes{};
    // Number of slots asked for: the --var count, or 1 when none was given, capped at 8 (runRead
    // already refuses more). For example, --var 2,7 gives n 2 and codes {2,7,0,0,0,0,0,0}; no
    // --var gives n 1 with code 0.
    const int n = int(std::min<size_t>(c.vars.empty() ? 1 : c.vars.size(), 8));
    for (int i = 0; i < n && i < int(c.vars.size()); ++i)
        codes[size_t(i)] = c.vars[size_t(i)];
    const SessionResult res = c.s.Run([&] { return c.dev.ReadDeviceVariablesWithStatus(uint8_t(n), codes); });
    if (res == SessionResult::Ok)
        addSlots(c, true);
    return res;
}

SessionResult readTransVars(ReadContext &c)
{
    std::array<uint8_t, 4> codes{};
    // Same scheme as readDevVars with command 33's limit of 4; --var 1,2,3, for example, sends n 3
    // and codes {1,2,3,0}.
    const int n = int(std::min<size_t>(c.vars.empty() ? 1 : c.vars.size(), 4));
    for (int i = 0; i < n && i < int(c.vars.size()); ++i)
        codes[size_t(i)] = c.vars[size_t(i)];
    const SessionResult res = c.s.Run([&] { return c.dev.RDTransVars(uint8_t(n), codes); });
    if (res == SessionResult::Ok)
        addSlots(c, false);
    return res;
}

// Drives both runRead's lookup and the usage text; ranges and output are two names for the same
// reader. Each what must be lowercase, since runRead lowercases the user's word before comparing.
const ReadItem kItems[] = {
    {"tag", "tag (command 13)", readTag},
    {"descriptor", "descriptor (command 13)", readDescriptor},
    {"date", "date (command 13)", readDate},
    {"tagdescdate", "tag, descriptor and date (command 13)", readTagDescDate},
    {"message", "message (command 12)", readMessage},
    {"longtag", "long tag (command 20)", readLongTag},
    {"final", "final assembly number (command 16)", readFinal},
    {"pv", "primary variable (command 1)", readPv},
    {"current", "loop current and percent of range (command 2)", readCurrent},
    {"vars", "loop current and the four dynamic variables (command 3)", readVars},
    {"ranges", "range values, damping, transfer function (command 15)", readOutput},
    {"output", "output information (command 15, as ranges)", readOutput},
    {"sensor", "sensor serial number and limits (command 14)", readSensor},
    {"status", "field device status and additional status (command 48)", readStatus},
    {"assignments", "dynamic variable assignments (command 50)", readAssignments},
    {"classification", "dynamic variable classifications (command 8)", readClassification},
    {"varinfo", "device variable information of --var CODE (command 54; a ZR560 has 1 to 4)", readVarInfo},
    {"devvars", "device variables --var A,B,... with status (command 9, up to 8)", readDevVars},
    {"transvars", "device variables --var A,B,... (command 33, up to 4)", readTransVars},
};

QString usageText()
{
    QString t = QStringLiteral(
        "orvex-cli read WHAT --port PATH [--address N | --long-address HEX] [--var CODES] [--timeout MS] [--gap MS] "
        "[--retries N] [--json]\n  Reads WHAT from the device at polling address N (0-63, default 0), or at the long "
        "address HEX\n  (a device behind a HART-IP gateway). WHAT is one of:\n");
    for (const ReadItem &i : kItems)
        t += QStringLiteral("    %1 %2\n").arg(QString::fromLatin1(i.what).leftJustified(15), QString::fromLatin1(i.help));
    t += QStringLiteral("  Exit codes: 0 read, 1 the device answered with an error, 2 wrong input, 3 no answer or a "
                        "port failure.");
    return t;
}

// --var is taken out first and the session options next, so what remains must be exactly the one
// WHAT word. Every input check runs before the device is opened, so wrong input never reaches the
// port.
int runRead(cli::CliContext &ctx)
{
    QStringList args = ctx.args;
    std::vector<uint8_t> vars;
    QString varText;
    bool varGiven = false;
    if (!cli::takeOption(args, "--var", &varText, &varGiven))
        return cli::inputError(ctx, "read", QStringLiteral("--var needs device variable codes"));
    // The codes are comma-separated, each parsed as 0 to 255, so "3,7" gives {3, 7}; the first bad
    // part stops with an input error that names it.
    const QStringList varCodes = varGiven ? varText.split(QLatin1Char(',')) : QStringList();
    for (const QString &part : varCodes) {
        long long v = 0;
        if (!cli::parseInt(part, 0, 255, &v))
            return cli::inputError(ctx, "read",
                                   QStringLiteral("--var wants device variable codes 0 to 255, not \"%1\"").arg(part));
        vars.push_back(uint8_t(v));
    }
    cli::SessionOptions o;
    const QString bad = cli::takeSessionOptions(args, o);
    if (!bad.isEmpty())
        return cli::inputError(ctx, "read", bad);
    if (args.isEmpty())
        return cli::inputError(ctx, "read", QStringLiteral("what to read is missing"));
    if (args.size() > 1)
        return cli::inputError(ctx, "read", QStringLiteral("unexpected argument \"%1\"").arg(args.at(1)));
    // Matching is case-insensitive: the word is lowercased, and the report's what key carries the
    // lowercased form.
    const QString what = args.first().toLower();
    const ReadItem *item = nullptr;
    for (const ReadItem &i : kItems)
        if (what == QLatin1String(i.what))
            item = &i;
    if (!item)
        return cli::inputError(ctx, "read", QStringLiteral("cannot read \"%1\"").arg(args.first()));
    // The per-command limits are checked here; without them readDevVars would send only the first
    // 8 codes and readTransVars only the first 4.
    if (what == QLatin1String("devvars") && vars.size() > 8)
        return cli::inputError(ctx, "read", QStringLiteral("command 9 reads at most 8 device variables"));
    if (what == QLatin1String("transvars") && vars.size() > 4)
        return cli::inputError(ctx, "read", QStringLiteral("command 33 reads at most 4 device variables"));

    cli::DeviceSession s(o);
    // openAndIdentify opens the port and reaches the device; any code other than ExitOk is
    // returned as it stands.
    if (const int rc = cli::openAndIdentify(ctx, "read", s); rc != cli::ExitOk)
        return rc;
    Report r;
    r.add(QStringLiteral("what"), what);
    // The report already holds the what key before the reader adds its own keys.
    ReadContext c{s, s.Device(), r, vars};
    const SessionResult res = item->run(c);
    // A Refused result exits with the usage code; its text is the reader's "refused" entry, or the
    // session's message when the reader left none.
    if (res == SessionResult::Refused) {
        const QString why = r.toJson().value(QStringLiteral("refused")).toString();
        return cli::failVerb(ctx, "read", cli::ExitUsage, why.isEmpty() ? s.Message() : why);
    }
    // Any other failure maps to an exit code through DeviceSession::ExitCodeOf and carries the
    // session's message.
    if (res != SessionResult::Ok)
        return cli::failVerb(ctx, "read", cli::DeviceSession::ExitCodeOf(res), s.Message());
    return cli::printReport(ctx, r, s);
}

// Kept at namespace scope and defined before reg, so the byte array is built first and the pointer
// handed to the registrar stays valid for the life of the program.
const QByteArray kUsage = usageText().toUtf8();
const cli::CliVerbRegistrar reg({"read", "read a value group of a device (tag, pv, ranges, status, ...)",
                                 kUsage.constData(), runRead});

} // namespace
