// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli settings: a ZR560's whole parameter list read from the device, and selected
// settings written to it through the same plausibility checks as the programming window;
// the settings saved to a parameter file and loaded from one (settings_files.cpp).
#include "cli.h"
#include "cli_options.h"
#include "settings_files.h"
#include "zr560_session.h"

#include "devices/hart_qor_zr560.h"
#include "devices/zr560_rules.h"
#include "devices/zr560_upload_plan.h"
#include "network/network_types.h"
#include "params/param_item.h"
#include "params/param_items.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

using namespace orvex;

namespace {

int runSettings(cli::CliContext &ctx);

const cli::CliVerb verb{
    "settings", "read or write a ZR560's settings; settings files of the maker's transmitters",
    "orvex-cli settings read --port PATH [--address N | --long-address HEX] [--json|--csv] [--service-code N]\n"
    "orvex-cli settings write P=VALUE ... --port PATH [--address N | --long-address HEX] [--dry-run] [--json] [--service-code N]\n"
    "orvex-cli settings save FILE --port PATH [--address N | --long-address HEX] [--format par|xml|csv|txt] [--checksum] [--decimal C]\n"
    "                     [--list C] [--json]\n"
    "orvex-cli settings load FILE --port PATH [--address N | --long-address HEX] [--apply [--items LIST] [--dry-run]] [--level N]\n"
    "                     [--decimal C] [--list C] [--json] [--service-code N] [--any-device] [--password-stdin]\n"
    "  read: reads every setting, the table and the identification numbers (the device's\n"
    "  read-all batch) and prints each parameter the device uses: number, name, value, unit.\n"
    "  write: reads the settings, takes the new values (P5=8.5, p18=10, 73=DG; a text\n"
    "  parameter takes its text), checks them as the programming window does (limits, read-only\n"
    "  items, tank height, probe length, dead zone, detection delay, 4 mA and 20 mA values) and\n"
    "  writes only those parameters; nothing is sent when a check fails (exit 2). Lengths are\n"
    "  in the unit the device has after the write: P80 (length unit code) and P81 (volume unit\n"
    "  code), or P0 with P1 and P2, change the units first. The settings are read back and the\n"
    "  written ones printed. --dry-run checks and prints what would be written, sending nothing.\n"
    "  save: reads every setting and the table and saves them to a parameter file: the format\n"
    "  of --format, else of FILE's extension (.par: with the device's identity, .xml, .csv,\n"
    "  .txt); a FILE without extension gets one. An existing file is replaced only by a\n"
    "  complete new one. --checksum writes the checksum of the program's own files (.par, .xml).\n"
    "  load: reads the settings and FILE (a parameter file in any of the four formats), matches\n"
    "  every item of the file against the device's own definition and prints the match table:\n"
    "  number, file value, device value, status and whether it applies (exit 2 when an item\n"
    "  does not match). --apply writes the applicable items, and the table when the file\n"
    "  carries its point count, through the checks of write; --dry-run tells what it would\n"
    "  write. A file that does not match in every item is applied only with --items, which\n"
    "  names the matching items to take (P5,P7,P200-P205). --level: the user level items must\n"
    "  be editable at (default 17).\n"
    "  A FILE ending in .krf (a configuration file of the older configuration program) is\n"
    "  imported whole or not at all: the table shows each imported setting, the file's value,\n"
    "  the device's and whether it is written; --apply writes the changed ones and the file's\n"
    "  table. A file made for another device (its serial number line) is refused unless\n"
    "  --any-device is given.\n"
    "  save and load also serve the maker's other transmitters (manufacturer 151, another\n"
    "  type): save reads P00 to P99 and saves those the device answered (read-only ones left\n"
    "  out); load matches the file against them, and --apply writes the applicable values the\n"
    "  device does not hold inside the remote session (its password from standard input with\n"
    "  --password-stdin) and checks each answer. --level and .krf files are the ZR560's.\n"
    "  --decimal, --list: the separators of .csv and .txt files (default: the user's).\n"
    "  --service-code: the device's service code for the service items (default 5826).\n"
    "  Exit codes: 0 done, 1 the device refused (write protected, a value), 2 wrong input or a\n"
    "  check failed, 3 no answer or a port failure.",
    runSettings};

// Both string value types count as text, so they are printed and assigned as text rather than as
// numbers.
bool isText(const TParameterItem &item)
{
    return item.ValueType() == t_pvalue_string || item.ValueType() == t_pvalue_string4;
}

// The value as the tool prints it: a text item's text, an integer item's whole number, a
// single as its shortest exact text.
// A text as it may be printed: control characters a device sent become "?".
QString printable(QString text)
{
    // Only control characters below 0x20 and DEL are replaced; characters above 0x7F pass
    // unchanged. Example: "A\tB" prints as "A?B".
    for (QChar &c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    return text;
}

// Integer items are truncated toward zero before printing, so 12.9 prints "12" and -3.7 prints
// "-3". Singles go through cli::floatText.
QString valueText(const TParameterItem &item)
{
    if (isText(item))
        return printable(item.ValueInStr());
    if (item.ValueType() == t_pvalue_integer)
        return QString::number(qint64(std::trunc(double(item.Value()))));
    return cli::floatText(item.Value());
}

// Mirrors valueText so the JSON and text outputs agree. A single is turned into its printed text
// and then parsed back, so the JSON number equals the text shown, not the float's widened binary
// value.
QJsonValue valueJson(const TParameterItem &item)
{
    if (isText(item))
        return printable(item.ValueInStr());
    if (item.ValueType() == t_pvalue_integer)
        return double(qint64(std::trunc(double(item.Value()))));
    return cli::floatText(item.Value()).toDouble();
}

// A field is quoted only when it holds a comma, a double quote or a newline, and inner quotes are
// doubled. Example: a"b,c becomes "a""b,c".
QString csvField(QString s)
{
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\n')))
        s = QLatin1Char('"') + s.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return s;
}

// The number is padded to at least two digits: 5 gives "P05" and 123 gives "P123".
QString pName(int n) { return QStringLiteral("P%1").arg(n, 2, 10, QLatin1Char('0')); }

// One parameter object, shared by the read list, the dry-run report and the read-back after a
// write.
QJsonObject itemJson(const TParameterItem &item)
{
    return {{QStringLiteral("number"), item.ParameterNumberID()},
            {QStringLiteral("id"), pName(item.ParameterNumberID())},
            {QStringLiteral("name"), item.Name()},
            {QStringLiteral("value"), valueJson(item)},
            {QStringLiteral("unit"), item.ValueUnitDim()},
            {QStringLiteral("read_only"), item.ReadOnlyParameter()}};
}

// Lists only items that exist and are Used, in the list's own order. JSON takes precedence over
// CSV; runSettings refuses the two together for read.
void printList(cli::CliContext &ctx, TParameterItems &p, bool csv)
{
    if (ctx.json) {
        QJsonArray items;
        for (int i = 0; i < p.Count(); ++i)
            if (const TParameterItem *item = p.Items(i); item && item->Used())
                items.append(itemJson(*item));
        cli::printJson(ctx, {{QStringLiteral("ok"), true}, {QStringLiteral("parameters"), items}});
        return;
    }
    if (csv) {
        ctx.out << "number,name,value,unit\n";
        for (int i = 0; i < p.Count(); ++i)
            if (const TParameterItem *item = p.Items(i); item && item->Used())
                ctx.out << pName(item->ParameterNumberID()) << ',' << csvField(item->Name()) << ','
                        << csvField(valueText(*item)) << ',' << csvField(item->ValueUnitDim()) << "\n";
        return;
    }
    for (int i = 0; i < p.Count(); ++i) {
        const TParameterItem *item = p.Items(i);
        if (!item || !item->Used())
            continue;
        // The number column is 5 wide and the name column 38. leftJustified does not cut longer
        // names, so such a row runs past the columns.
        ctx.out << pName(item->ParameterNumberID()).leftJustified(5) << item->Name().leftJustified(38) << ' '
                << valueText(*item);
        if (!item->ValueUnitDim().isEmpty())
            ctx.out << ' ' << item->ValueUnitDim();
        ctx.out << "\n";
    }
}

// Open and then ReadAll. The first non-ok exit code is returned as is, and the list is printed
// only when both succeed.
int settingsRead(cli::CliContext &ctx, cli::Zr560Session &zs, bool csv)
{
    if (const int code = zs.Open(ctx, "settings"); code != cli::ExitOk)
        return code;
    if (const int code = zs.ReadAll(ctx, "settings"); code != cli::ExitOk)
        return code;
    printList(ctx, zs.P(), csv);
    return cli::ExitOk;
}

// One P=VALUE from the command line. The number stays -1 until parsed, and text is everything
// after the first '='.
struct Assignment {
    int number = -1;
    QString text;
};

// Takes one value into the list; an error text or empty.
QString assign(TParameterItems &p, const Assignment &a)
{
    // Checks run in order: existence, unit code, read-only, then text or number rules. The item is
    // changed only after every check for its kind has passed, so a refused value leaves the list
    // as read.
    TParameterItem *item = p.GetItemByPID(a.number);
    if (!item || !item->Used())
        return QStringLiteral("%1: the ZR560 has no such parameter").arg(pName(a.number));
    // The unit codes P80 and P81 are how a unit is named: the write turns them into the
    // system and index items (P0 with P1 or P2) a user may edit.
    const bool lengthCode = a.number == zp_ServiceLengthUnit;
    const bool unitCode = lengthCode || a.number == zp_ServiceVolumeUnit;
    // P80/P81 must parse as 0 to 255 and be a known length or volume code. They then skip the
    // read-only test below and still pass the number checks, whole-number and limits included.
    if (unitCode) {
        long long code = -1;
        const bool known = cli::parseInt(a.text, 0, 255, &code)
                           && (lengthCode ? ZR560Units::IsLengthCode(uint8_t(code))
                                          : ZR560Units::IsVolumeCode(uint8_t(code)));
        if (!known)
            return QStringLiteral("%1: \"%2\" is not a %3 unit code of the ZR560 (see orvex-cli units)")
                .arg(pName(a.number), a.text, lengthCode ? QStringLiteral("length") : QStringLiteral("volume"));
    }
    // Other items must be writable, editable at user level 17 and outside the hidden group.
    if (!unitCode && (item->ReadOnlyParameter() || !item->IsEditableMe(17) || item->ParamGroup() == pt_Hidden))
        return QStringLiteral("%1 (%2) is read-only.").arg(pName(a.number), item->Name());
    if (isText(*item)) {
        // A maximum of 0 or less means no length limit. Every character must be printable ASCII,
        // 0x20 to 0x7E.
        const int max = item->ValueInStrMaxLength();
        if (max > 0 && a.text.size() > max)
            return QStringLiteral("%1 (%2) takes at most %3 characters").arg(pName(a.number), item->Name()).arg(max);
        for (QChar c : a.text)
            if (c.unicode() < 0x20 || c.unicode() > 0x7E)
                return QStringLiteral("%1 (%2) takes printable ASCII characters only").arg(pName(a.number), item->Name());
        // An empty text for a packed four-character item is stored as packed value 0 rather than
        // as an empty string.
        if (item->ValueType() == t_pvalue_string4 && a.text.isEmpty())
            item->SetPackedValue(0.0f);
        else
            item->SetValueInStr(a.text);
        return {};
    }
    bool ok = false;
    const double d = a.text.trimmed().toDouble(&ok);
    // Non-finite values and magnitudes above 3.4e38 are refused, so float(d) stays finite.
    // Example: "1e39" is not a number here.
    if (!ok || !std::isfinite(d) || std::fabs(d) > 3.4e38)
        return QStringLiteral("%1 (%2): \"%3\" is not a number").arg(pName(a.number), item->Name(), a.text);
    // Integer items, and parameters ZR560WholeNumberParam names, take "10" or "10.0" but refuse
    // "10.5".
    if ((item->ValueType() == t_pvalue_integer || ZR560WholeNumberParam(a.number)) && d != std::trunc(d))
        return QStringLiteral("%1 (%2) takes a whole number").arg(pName(a.number), item->Name());
    const float v = float(d);
    // Limits are compared after conversion to float, and each limit only when its check flag is
    // set.
    if (item->MaxValueCheck() && v > item->MaxValue())
        return QStringLiteral("%1 (%2): %3 is above the maximum %4")
            .arg(pName(a.number), item->Name(), a.text, cli::floatText(item->MaxValue()));
    if (item->MinValueCheck() && v < item->MinValue())
        return QStringLiteral("%1 (%2): %3 is below the minimum %4")
            .arg(pName(a.number), item->Name(), a.text, cli::floatText(item->MinValue()));
    if (a.number == zp_OptionalUnitFactor && !(v > 0))
        return QStringLiteral("%1 (%2) must be above 0").arg(pName(a.number), item->Name());
    item->SetValue(v);
    return {};
}

int settingsWrite(cli::CliContext &ctx, cli::Zr560Session &zs, const QStringList &pairs, bool dryRun)
{
    QList<Assignment> wanted;
    for (const QString &pair : pairs) {
        // The split is at the first '=', and eq > 0 requires a name before it. "P73=A=B" gives P73
        // with text "A=B"; "=5" is refused.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        Assignment a;
        a.number = eq > 0 ? cli::parseParameterNumber(pair.left(eq)) : -1;
        if (a.number < 0)
            return cli::usageError(ctx, verb, QStringLiteral("\"%1\" is not P=VALUE (P5=8.5, p18=10)").arg(pair));
        a.text = pair.mid(eq + 1);
        // Duplicates are refused while parsing, before any port is opened.
        for (const Assignment &b : wanted)
            if (b.number == a.number)
                return cli::usageError(ctx, verb, QStringLiteral("%1 is given twice").arg(pName(a.number)));
        wanted.append(a);
    }
    if (wanted.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("write needs at least one P=VALUE"));

    // Every argument has been checked before the port is opened, so a usage error never touches
    // the device.
    if (const int code = zs.Open(ctx, "settings"); code != cli::ExitOk)
        return code;
    if (const int code = zs.ReadAll(ctx, "settings"); code != cli::ExitOk)
        return code;

    TParameterItems &p = zs.P();
    QStringList refusals;
    // Checked states are cleared first so that only the given parameters are marked as user
    // changes. All assignments run, so every refusal is reported at once rather than only the
    // first.
    p.AllCheckedStateClear();
    for (const Assignment &a : wanted)
        if (const QString why = assign(p, a); !why.isEmpty())
            refusals << why;
    // The given settings are the user's changes: the device's upload plan decides what goes
    // out (units, the values that go along converted, the setting check) as the window's does.
    for (const Assignment &a : wanted)
        p.SetPCheckedState(a.number, true);
    // The batch list is emptied so it holds only the commands the plan builds.
    zs.Dev().ClearBatchList();
    TZR560UploadPlan plan(zs.Dev(), false);
    uint16_t check = 0;
    if (refusals.isEmpty()) {
        // Build runs only when Start is ready. Any other decision becomes a refusal, with CRLF
        // flattened to spaces so it stays on one line, and its check code is kept for the JSON.
        TZR560UploadPlan::TDecision d = plan.Start();
        if (d.Step == TZR560UploadPlan::up_Ready)
            d = plan.Build();
        if (d.Step != TZR560UploadPlan::up_Ready) {
            refusals << QString(d.Text).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            check = plan.CheckCode();
        }
    }
    // Each refusal gets a closing '.' unless it already ends in '.' or '!', so " Nothing was
    // written." follows a full sentence.
    for (QString &r : refusals)
        if (!r.endsWith(QLatin1Char('!')) && !r.endsWith(QLatin1Char('.')))
            r += QLatin1Char('.');
    // The batch, the transfer marks and the values are all reset to the last accepted state, so
    // the list again matches what was read. All but the last refusal go out as separate errors;
    // the last carries the exit code and the JSON extra.
    if (!refusals.isEmpty()) {
        zs.Dev().ClearBatchList();
        p.ClearAll_DownloadUploadCheckedState();
        p.ResetValueToLastOkValue();
        p.AllCheckedStateClear();
        for (int i = 0; i + 1 < refusals.size(); ++i)
            cli::verbError(ctx, "settings", cli::ExitUsage, refusals.at(i));
        QJsonObject extra;
        extra.insert(QStringLiteral("refused"), QJsonArray::fromStringList(refusals));
        if (check)
            extra.insert(QStringLiteral("check_code"), int(check));
        return cli::failVerb(ctx, "settings", cli::ExitUsage, refusals.last() + QStringLiteral(" Nothing was written."),
                             extra);
    }
    // The command count is taken from the built batch before anything is sent, and is reported in
    // both dry-run and real output.
    const int steps = int(zs.Dev().BatchList().size());
    // A dry run shows the values as assigned in the list, not yet in the device, and exits 0
    // without sending.
    if (dryRun) {
        QJsonArray items;
        for (const Assignment &a : wanted)
            items.append(itemJson(*p.GetItemByPID(a.number)));
        if (ctx.json) {
            cli::printJson(ctx, {{QStringLiteral("ok"), true},
                                 {QStringLiteral("dry_run"), true},
                                 {QStringLiteral("commands"), steps},
                                 {QStringLiteral("parameters"), items}});
        } else {
            ctx.out << "would write " << steps << " command(s):\n";
            for (const Assignment &a : wanted) {
                const TParameterItem *item = p.GetItemByPID(a.number);
                // assign has already found each given number as a used item, so the lookup finds
                // it.
                ctx.out << pName(a.number) << ' ' << item->Name() << " = " << valueText(*item) << "\n";
            }
        }
        return cli::ExitOk;
    }
    // What the write is to leave in the device, to tell afterwards what reached it.
    struct Sent {
        int number;
        float value;
        QString text;
        bool isText;
    };
    QList<Sent> sent;
    for (int i = 0; i < p.Count(); ++i)
        if (const TParameterItem *item = p.Items(i); item && item->CheckedForDownloadUpload())
            sent.append({item->ParameterNumberID(), item->Value(), item->ValueInStr(), isText(*item)});
    // The progress line shows the count of finished commands and is cleared before any error text
    // is printed.
    cli::ProgressLine line(ctx);
    const cli::SessionResult r =
        zs.RunBatch([&](int done) { line.show(QStringLiteral("writing: %1 command(s)").arg(done)); });
    line.clear();
    if (r != cli::SessionResult::Ok) {
        // FailBatch reports the failure and gives the exit code. The read-back below only adds
        // detail to stderr; it never changes the code.
        const int code = zs.FailBatch(ctx, "settings", r);
        // The write stopped part-way: read the device back and say which settings it holds.
        if (r == cli::SessionResult::Interrupted) {
            // Stopped between two commands: some settings may be in the device already.
            zs.Session().ResumeAfterInterrupt();
            ctx.err << "Reading the device back to tell which settings reached it (interrupt again to skip).\n";
            ctx.err.flush();
        }
        // Only these four results get a read-back; any other failure returns its code at once.
        if (r == cli::SessionResult::DeviceError || r == cli::SessionResult::NoAnswer
            || r == cli::SessionResult::Garbled || r == cli::SessionResult::Interrupted) {
            zs.Dev().PrepareAllSettingRDBatch();
            if (zs.RunBatch(sys_stat_ReadSettings) == cli::SessionResult::Ok) {
                for (const Sent &w : sent) {
                    const TParameterItem *item = p.GetItemByPID(w.number);
                    if (!item)
                        continue;
                    // Texts are compared trimmed. Numbers match within 1e-5 times the larger of 1
                    // and |sent|: 8.5 allows 1e-5, 200000 allows 2.
                    const bool same = w.isText ? item->ValueInStr().trimmed() == w.text.trimmed()
                                               : std::fabs(double(item->Value()) - double(w.value))
                                                     <= 1e-5 * std::max(1.0, std::fabs(double(w.value)));
                    ctx.err << pName(w.number) << ' ' << item->Name() << ": "
                            << (same ? "reached the device" : "did not reach the device") << " (the device holds "
                            << valueText(*item) << (item->ValueUnitDim().isEmpty() ? QString() : QLatin1Char(' ') + item->ValueUnitDim())
                            << ")\n";
                }
            } else {
                ctx.err << "The settings could not be read back: which of them reached the device is not known "
                           "(orvex-cli settings read).\n";
            }
        }
        return code;
    }
    // After success the sent values become the list's accepted values and all marks are cleared,
    // so a later reset does not undo them.
    p.AllValuesChangedOKAndClearCheckedStateWhenDownloadUploadStateChecked();
    p.ClearAll_DownloadUploadCheckedState();
    p.AllCheckedStateClear();
    // Read back what the device now holds.
    if (const int code = zs.ReadAll(ctx, "settings"); code != cli::ExitOk)
        return code;
    QJsonArray items;
    // Given numbers come first, in the order given. When P80 or P81 was given, P0, P1 and P2
    // follow unless already listed. Example: "P81=…" shows P81, P00, P01, P02.
    QList<int> shown;
    for (const Assignment &a : wanted)
        shown << a.number;
    // A unit code written as P80/P81 shows as P0, P1, P2 too.
    for (int n : {zp_EngineeringSystem, zp_LengthUnit, zp_VolumeUnit})
        if ((shown.contains(zp_ServiceLengthUnit) || shown.contains(zp_ServiceVolumeUnit)) && !shown.contains(n))
            shown << n;
    if (ctx.json) {
        for (int n : shown)
            items.append(itemJson(*p.GetItemByPID(n)));
        cli::printJson(ctx, {{QStringLiteral("ok"), true},
                             {QStringLiteral("commands"), steps},
                             {QStringLiteral("parameters"), items}});
        return cli::ExitOk;
    }
    ctx.out << "written (" << steps << " command(s)), read back:\n";
    for (int n : shown) {
        const TParameterItem *item = p.GetItemByPID(n);
        ctx.out << pName(n).leftJustified(5) << item->Name().leftJustified(38) << ' ' << valueText(*item);
        if (!item->ValueUnitDim().isEmpty())
            ctx.out << ' ' << item->ValueUnitDim();
        ctx.out << "\n";
    }
    return cli::ExitOk;
}

// The subcommand is taken first, then session options, service code and flags are removed from
// args. What remains is left for the subcommand.
int runSettings(cli::CliContext &ctx)
{
    QStringList args = ctx.args;
    if (args.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("read, write, save or load?"));
    const QString sub = args.takeFirst();
    cli::SessionOptions o;
    if (const QString e = cli::takeSessionOptions(args, o); !e.isEmpty())
        return cli::usageError(ctx, verb, e);
    // The device's default service code applies unless --service-code replaces it; the value is
    // cast to uint16_t.
    int serviceCode = THART_QorZR560::DefaultServiceCode();
    if (const QString e = cli::takeServiceCode(args, serviceCode); !e.isEmpty())
        return cli::usageError(ctx, verb, e);
    const bool csv = args.removeAll(QStringLiteral("--csv")) > 0;
    const bool dryRun = args.removeAll(QStringLiteral("--dry-run")) > 0;
    // --json is dropped from args; the output mode comes from ctx.json.
    args.removeAll(QStringLiteral("--json"));
    // save and load branch off before the unknown-option check, so their own options stay in args
    // for settingsSave and settingsLoad to parse.
    if (sub == QLatin1String("save") || sub == QLatin1String("load")) {
        if (csv)
            return cli::usageError(ctx, verb, QStringLiteral("--csv belongs to read"));
        cli::Zr560Session files(o);
        files.Dev().SetServicePassword(uint16_t(serviceCode));
        if (sub == QLatin1String("save")) {
            if (dryRun)
                return cli::usageError(ctx, verb, QStringLiteral("--dry-run belongs to write and load"));
            return cli::settingsSave(ctx, files, args);
        }
        return cli::settingsLoad(ctx, files, args, dryRun);
    }
    // For read and write, any remaining "--" argument is unknown. Non-option arguments are P=VALUE
    // pairs for write and are refused by read.
    for (const QString &a : args)
        if (a.startsWith(QLatin1String("--")))
            return cli::usageError(ctx, verb, QStringLiteral("unknown option %1").arg(a));
    if (csv && ctx.json)
        return cli::usageError(ctx, verb, QStringLiteral("--csv and --json exclude each other"));

    cli::Zr560Session zs(o);
    zs.Dev().SetServicePassword(uint16_t(serviceCode));
    if (sub == QLatin1String("read")) {
        if (!args.isEmpty() || dryRun)
            return cli::usageError(ctx, verb, QStringLiteral("read takes no values"));
        return settingsRead(ctx, zs, csv);
    }
    if (sub == QLatin1String("write")) {
        if (csv)
            return cli::usageError(ctx, verb, QStringLiteral("--csv belongs to read"));
        return settingsWrite(ctx, zs, args, dryRun);
    }
    return cli::usageError(ctx, verb, QStringLiteral("unknown subcommand \"%1\" (read, write, save or load)").arg(sub));
}

// Registers the verb during static initialisation.
const cli::CliVerbRegistrar reg(verb);

} // namespace
