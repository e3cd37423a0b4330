// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings_files.h"

#include "cli_options.h"
#include "cli_session.h"
#include "zr560_session.h"

#include "devices/hart_qor_generic.h"
#include "devices/hart_qor_zr560.h"
#include "devices/qor_generic_param_files.h"
#include "devices/qor_generic_slot.h"
#include "devices/zr560_param_files.h"
#include "params/param_holder.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "params/param_text.h"
#include "tables/vmt_holder.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <charconv>
#include <iostream>
#include <string>
#include <cmath>
#include <functional>

using namespace orvex;

namespace cli {

namespace {

// The verb name that every error and failure of this file is reported under.
constexpr const char *kVerb = "settings";

QString shortNumber(float v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// The two string value types are the ones shown as text; every other type is shown and compared as
// a number.
bool isText(const TParameterItem &item)
{
    return item.ValueType() == t_pvalue_string || item.ValueType() == t_pvalue_string4;
}

// Integer parameters are truncated toward zero before printing: 12.9 gives "12" and −3.7 gives
// "-3"; other numbers use the shortest float text.
QString valueText(const TParameterItem &item)
{
    if (isText(item))
        return XmlSafeText(TParameterSaveAndLoader::String4Text(item));
    if (item.ValueType() == t_pvalue_integer)
        return QString::number(qint64(std::trunc(double(item.Value()))));
    return shortNumber(item.Value());
}

QJsonValue valueJson(const TParameterItem &item)
{
    if (isText(item))
        return XmlSafeText(TParameterSaveAndLoader::String4Text(item));
    return valueText(item).toDouble();
}

// The number is zero-padded to two digits: 5 gives "P05", while 200 stays "P200".
QString pName(int n) { return QStringLiteral("P%1").arg(n, 2, 10, QLatin1Char('0')); }

// Maps a parameter status to its label; a status not listed here shows as "-".
QString statusText(int status)
{
    switch (status) {
    case pstOk: return QStringLiteral("ok");
    case pstNotFound: return QStringLiteral("not found");
    case pstTooLow: return QStringLiteral("too low");
    case pstTooHigh: return QStringLiteral("too high");
    case pstValueError: return QStringLiteral("value error");
    case pstTypeNotMatch: return QStringLiteral("type mismatch");
    case pstClassNotMatch: return QStringLiteral("class mismatch");
    case pstReadOnly: return QStringLiteral("read-only");
    case pstValidated: return QStringLiteral("validated");
    case pstSavedOk: return QStringLiteral("saved");
    default: break;
    }
    return QStringLiteral("-");
}

// The three refusal codes take the loader's own text; codes −1 to −14 read as "no valid
// parameter"; anything else shows its number, as in "load code 7".
QString loadCodeText(int code)
{
    switch (code) {
    case slc_FileNotExist: return QStringLiteral("no such file, or a file without lines");
    case slc_ReadError: return QStringLiteral("the file does not read");
    case slc_BadHeaderLine: return QStringLiteral("the header line is wrong or missing");
    case slc_UnknownFileType: return QStringLiteral("the file format is unknown");
    case slc_HeaderInvalid: return QStringLiteral("the header is missing or invalid");
    case slc_NoRootElement: return QStringLiteral("not a parameter file");
    case slc_NoDataElement: return QStringLiteral("the file holds no parameter data");
    case slc_DeviceMismatch: return QStringLiteral("the file belongs to another type of device");
    case slc_CRCMismatch: return QStringLiteral("the checksum differs");
    case slc_NotARegularFile:
    case slc_FileTooLarge:
    case slc_TooComplex: return TSaveAndLoader::ReadRefusalText(code);
    default: break;
    }
    return code < 0 && code > -15 ? QStringLiteral("the file holds no valid parameter") : QStringLiteral("load code %1").arg(code);
}

// --decimal and --list taken out of args into the file settings; an error text or empty.
QString takeSeparators(QStringList &args, TMyLocalSettingsInfo &ls)
{
    QString decimal, list;
    bool decimalGiven = false, listGiven = false;
    // Both options are taken out of args even when they are not given, so their values are never
    // mistaken later for the FILE.
    if (!takeOption(args, "--decimal", &decimal, &decimalGiven) || !takeOption(args, "--list", &list, &listGiven))
        return QStringLiteral("--decimal and --list need a value");
    // Manual mode is set in every case, so the settings' current separators stand in for any
    // option not given.
    ls.SetLocalSettingsMode(LSMode_Manual);
    if ((decimalGiven && decimal.size() != 1) || (listGiven && list.size() != 1))
        return QStringLiteral("--decimal and --list take one character each");
    const QChar d = decimalGiven ? decimal.at(0) : ls.DecimalSeparator();
    const QChar l = listGiven ? list.at(0) : ls.ListItemSeparator();
    // The decimal and list separators must differ; for example, "--decimal ," is refused if ',' is
    // also the list separator.
    if (!ls.SetNumberSeparators(d, l))
        return QStringLiteral("--decimal and --list must be two different separators");
    return {};
}

// --items: "P5,P7,21,P200-P205" into parameter numbers; an error text or empty.
QString parseItems(const QString &text, QList<int> &numbers)
{
    // An optional "P" or "p" prefix is dropped, and the rest must be an integer from 0 to 65535.
    const auto number = [](QString t, int &n) {
        t = t.trimmed();
        if (t.startsWith(QLatin1Char('P'), Qt::CaseInsensitive))
            t.remove(0, 1);
        return toInt(t, 0, 65535, &n);
    };
    // Empty parts are skipped, so "P5,,P7," reads as P5 and P7.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // A part holds one number or one range: "P5" gives a single end used as both first and
        // last, and "1-2-3" is refused.
        const QStringList ends = part.split(QLatin1Char('-'));
        int first = 0, last = 0;
        // A range may span at most 256 numbers and may not run backwards: P200-P455 passes,
        // P200-P456 and P9-P5 are refused.
        if (ends.size() > 2 || !number(ends.first(), first) || !number(ends.last(), last) || last < first
            || last - first > 255)
            return QStringLiteral("--items takes parameter numbers such as P5,P7,P200-P205, not \"%1\"").arg(part);
        // Duplicates are dropped and the order of first mention is kept: "P7,5-7" gives 7, 5, 6.
        for (int n = first; n <= last; ++n)
            if (!numbers.contains(n))
                numbers.append(n);
    }
    if (numbers.isEmpty())
        return QStringLiteral("--items needs at least one parameter number");
    return {};
}

QString onlyFile(const QStringList &args, QString &file)
{
    // The known options were taken out before this call, so any argument still starting with "--"
    // is unknown.
    for (const QString &a : args)
        if (a.startsWith(QLatin1String("--")))
            return QStringLiteral("unknown option %1").arg(a);
    if (args.size() != 1)
        return QStringLiteral("needs one FILE");
    file = args.first();
    return {};
}

} // namespace

// What a load leaves in the device's list for download goes out: the setting check, the
// write, the read-back. Nothing is sent on a refusal or a dry run (undo puts the list and
// the table back then).
struct SetToWrite {
    // Numbers of the parameters marked for download, also used to select the read-back rows.
    QList<int> written;
    // The count ApplyMatched reported for a parameter file; the number written for a .krf import.
    int applied = 0;
    // Items that apply but that the device holds already, so they are not sent.
    int held = 0;
    // The rebuilt table goes out, inside the parameter write when there is one, or alone
    // otherwise.
    bool tableGoes = false;
    // A table clear is appended after the other commands.
    bool tableClears = false;
    // The batch is built and counted, but nothing is sent.
    bool dryRun = false;
};

// Checks the whole set, builds the batch, runs it and reads everything back; undo is called on
// every path that sends nothing.
static int writeSet(CliContext &ctx, Zr560Session &zs, QJsonObject &report, const SetToWrite &set,
             const std::function<void()> &undo)
{
    TParameterItems &p = zs.P();
    const QList<int> &written = set.written;
    const int applied = set.applied;
    const int held = set.held;
    const bool tableGoes = set.tableGoes;
    const bool tableClears = set.tableClears;
    const bool dryRun = set.dryRun;
    // Text output is flushed before the error, so the match table already printed comes before the
    // refusal on the terminal.
    auto refuse = [&](const QString &why) {
        undo();
        if (!ctx.json)
            ctx.out.flush();
        report.insert(QStringLiteral("refused"), why);
        return failVerb(ctx, kVerb, ExitUsage, why + QStringLiteral(" Nothing was written."), report);
    };
    // The setting check after the marks: it takes each length in the unit the file leaves.
    QString checkText;
    uint16_t check = 0;
    // The check runs on the list as it stands after the marks, before any batch is built; its line
    // breaks become spaces so the refusal stays on one line.
    if (zs.Dev().CheckParameterValuesIsWrong(check, checkText))
        return refuse(checkText.replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    // The batch list is emptied first, so only this write's commands are counted and run.
    zs.Dev().ClearBatchList();
    if (!written.isEmpty()) {
        // With parameters to write, the table rides inside the parameter batch; a build failure
        // empties the list again before refusing.
        if (!zs.Dev().AddBatchTo_ParamWriteBatch(tableGoes)) {
            const QString why = zs.Dev().LastBuildErrorStr();
            zs.Dev().ClearBatchList();
            return refuse(why.isEmpty() ? QStringLiteral("The write cannot be built.") : why);
        }
    } else if (tableGoes) {
        zs.Dev().AddBatchTo_VMTWriteBatch();
    }
    if (tableClears)
        zs.Dev().AddBatchTo_VMTClearBatch();
    const int steps = int(zs.Dev().BatchList().size());
    report.insert(QStringLiteral("applied"), applied);
    report.insert(QStringLiteral("held"), held);
    report.insert(QStringLiteral("commands"), steps);
    // Zero commands is success: the device holds everything already. Undo still runs, so the list
    // is reset to what was last read.
    if (dryRun || steps == 0) {
        report.insert(QStringLiteral("ok"), true);
        if (dryRun)
            report.insert(QStringLiteral("dry_run"), true);
        undo();
        if (ctx.json)
            printJson(ctx, report);
        else if (dryRun)
            ctx.out << "would apply " << applied << " item(s) and write " << steps << " command(s)"
                    << (held ? QStringLiteral(" (%1 held by the device already)").arg(held) : QString()) << "\n";
        else
            ctx.out << "the device holds every item of the file already: nothing written\n";
        return ExitOk;
    }
    ProgressLine line(ctx);
    const SessionResult r = zs.RunBatch([&](int done) { line.show(QStringLiteral("writing: %1 command(s)").arg(done)); });
    line.clear();
    if (r != SessionResult::Ok)
        return zs.FailBatch(ctx, kVerb, r);
    // After a successful batch the written values are taken as the device's and the marks are
    // cleared, before everything is read again.
    p.AllValuesChangedOKAndClearCheckedStateWhenDownloadUploadStateChecked();
    p.ClearAll_DownloadUploadCheckedState();
    // The full read afterwards means the read-back shows what the device now holds, not what was
    // sent.
    if (const int code = zs.ReadAll(ctx, kVerb); code != ExitOk)
        return code;
    QJsonArray back;
    // Numbers that have no item in the list are skipped in the read-back.
    for (int n : written)
        if (const TParameterItem *d = p.GetItemByPID(n))
            back.append(QJsonObject{{QStringLiteral("number"), n}, {QStringLiteral("value"), valueJson(*d)}});
    report.insert(QStringLiteral("read_back"), back);
    report.insert(QStringLiteral("table_points"), zs.Dev().VMT_Table().TableSize());
    if (ctx.json) {
        report.insert(QStringLiteral("ok"), true);
        printJson(ctx, report);
    } else {
        ctx.out << "applied " << applied << " item(s), " << held << " held by the device already, written (" << steps
                << " command(s)), read back:\n";
        for (int n : written)
            if (const TParameterItem *d = p.GetItemByPID(n))
                ctx.out << pName(n).leftJustified(5) << ' ' << d->Name().leftJustified(38) << ' ' << valueText(*d) << "\n";
        ctx.out << "table: " << zs.Dev().VMT_Table().TableSize() << " point(s)\n";
    }
    return ExitOk;
}

// The value the device holds (as last read), as valueText gives the list's.
static QString deviceText(const TParameterItem &item)
{
    // The last-read text is cut at its first NUL so it has the same form as valueText gives the
    // list's value; importKrf compares the two as strings.
    if (isText(item)) {
        QString text = item.LastOkValueInStr();
        if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
            text.truncate(nul);
        return XmlSafeText(text);
    }
    if (item.ValueType() == t_pvalue_integer)
        return QString::number(qint64(std::trunc(double(item.LastOkValue()))));
    return shortNumber(item.LastOkValue());
}

// Tables are equal only when sizes match and every point's input and output values compare exactly
// equal as stored.
static bool sameTable(const TVMTHolder &a, const TVMTHolder &b)
{
    if (a.TableSize() != b.TableSize())
        return false;
    for (int i = 0; i < a.TableSize(); ++i)
        if (a.Items(i)->InputValue() != b.Items(i)->InputValue() || a.Items(i)->OutputValue() != b.Items(i)->OutputValue())
            return false;
    return true;
}

// A configuration file of the older program (".krf"): imported into the device's list and
// table whole or not at all, then shown as what would change; --apply writes the changes.
static int importKrf(CliContext &ctx, Zr560Session &zs, const QString &file, bool apply, bool dryRun, bool anyDevice)
{
    TParameterItems &p = zs.P();
    TZR560ParameterFiles files(zs.Dev());
    QStringList messages;
    bool asked = false;
    // Every message is collected for the refusal text; a yes/cancel question is answered with
    // --any-device, and asked records that one was posed.
    files.OnMessage = [&](TFileMessageKind kind, const QString &text) {
        messages << QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        if (kind != TFileMessageKind::YesCancel)
            return false;
        asked = true;
        return anyDevice;
    };
    // A missing path or a directory fails before anything is imported, so the list and table are
    // not touched.
    if (!QFileInfo(file).isFile())
        return failVerb(ctx, kVerb, ExitFailure, QStringLiteral("%1: no such file").arg(file),
                        {{QStringLiteral("file"), file}});
    // The import overwrites the device's table, so a copy is kept for undo and for the comparison
    // after the import.
    TVMTHolder tableBefore;
    tableBefore.Assign(zs.Dev().VMT_Table());
    if (!files.ImportConfigurationFile(file)) {
        QString why = messages.isEmpty() ? QStringLiteral("not a configuration file of the older program, or it does "
                                                          "not read (signature, serial number line)")
                                         : messages.join(QStringLiteral(" "));
        if (asked && !anyDevice)
            why += QStringLiteral(" (--any-device imports it all the same)");
        // A declined question (another device type without --any-device) is wrong input, exit 2;
        // anything else that fails the import is exit 3.
        return failVerb(ctx, kVerb, asked ? ExitUsage : ExitFailure,
                        QStringLiteral("%1: %2 Nothing was loaded.").arg(file, why), {{QStringLiteral("file"), file}});
    }
    // Puts the list back to the values last read, drops the marks and restores the table copy;
    // every path that sends nothing ends here.
    auto undo = [&] {
        p.ResetValueToLastOkValue();
        p.ClearAll_DownloadUploadCheckedState();
        zs.Dev().VMT_Table().Assign(tableBefore);
    };
    // Each imported setting: what the file gives, what the device holds, whether it goes out.
    p.ClearAll_DownloadUploadCheckedState();
    QList<int> numbers;
    // The import order may name a number twice; each number is shown and marked once.
    for (int n : TZR560ParameterFiles::ImportApplyOrder())
        if (!numbers.contains(n))
            numbers << n;
    QList<int> written;
    QJsonArray rows;
    if (!ctx.json)
        ctx.out << "No.   Setting                                File value       Device value     Write\n";
    for (int n : numbers) {
        TParameterItem *d = p.GetItemByPID(n);
        if (!d)
            continue;
        const QString now = valueText(*d);
        const QString held = deviceText(*d);
        // File and device values are compared as printed text, so 4.0 and 4 both print as "4" and
        // count as held.
        const bool changes = now != held;
        if (changes) {
            d->SetCheckedForDownloadUpload(true);
            written << n;
        }
        if (ctx.json)
            rows.append(QJsonObject{{QStringLiteral("number"), n},
                                    {QStringLiteral("name"), d->Name()},
                                    {QStringLiteral("file_value"), valueJson(*d)},
                                    {QStringLiteral("device_value"), held},
                                    {QStringLiteral("write"), changes}});
        else
            ctx.out << pName(n).leftJustified(5) << ' ' << d->Name().left(38).leftJustified(38) << ' '
                    << now.leftJustified(16) << ' ' << held.leftJustified(16) << ' ' << (changes ? "yes" : "no") << "\n";
    }
    const TVMTHolder &table = zs.Dev().VMT_Table();
    // The table goes only when it differs from the device's and has points; an empty imported
    // table never replaces the device's.
    const bool tableGoes = !sameTable(table, tableBefore) && table.TableSize() > 0;
    if (!ctx.json)
        ctx.out << "table: " << table.TableSize() << " point(s) in the file, " << tableBefore.TableSize()
                << " in the device" << (tableGoes ? "; the file's table is written" : "; the table stays") << "\n";
    QJsonObject report{{QStringLiteral("file"), file},
                       {QStringLiteral("items"), rows},
                       {QStringLiteral("table_points"), table.TableSize()},
                       {QStringLiteral("table_changes"), tableGoes}};
    // Without --apply only the comparison is shown; the list and table go back to what was read,
    // and the exit code is 0 whatever differs.
    if (!apply) {
        undo();
        if (ctx.json) {
            report.insert(QStringLiteral("ok"), true);
            printJson(ctx, report);
        }
        return ExitOk;
    }
    // Only a table that will be written is checked; a refusal here puts the list back and sends
    // nothing.
    if (tableGoes) {
        int tableCode = 0, at = -1;
        if (!CheckVMTTable(&zs.Dev().VMT_Table(), tableCode, at)) {
            undo();
            const QString why =
                QStringLiteral("The table of the file fails the table check (code %1, point %2).").arg(tableCode).arg(at);
            report.insert(QStringLiteral("refused"), why);
            return failVerb(ctx, kVerb, ExitUsage, why + QStringLiteral(" Nothing was written."), report);
        }
    }
    // held is the import order's count minus what is written, so it also counts numbers the
    // device's list lacks; the table is never cleared on this path.
    return writeSet(ctx, zs, report, {written, int(written.size()), int(numbers.size() - written.size()), tableGoes,
                                      false, dryRun},
                    undo);
}

// --- the maker's other transmitters -------------------------------------------------------

// What load takes for the maker's other transmitters.
struct QorLoadOptions {
    // Set by --apply.
    bool apply = false;
    // With apply, reports what would be sent without sending it.
    bool dryRun = false;
    // Read the write password from the first line of standard input.
    bool passwordStdin = false;
    // Kept apart from items, because items is only filled when --items was given.
    bool itemsGiven = false;
    // Parameter numbers to take over from the file when --items was given.
    QList<int> items;
};

// Reads P00 to P99 through the network (a parameter the device refuses is passed over and
// stays unanswered): ExitOk, or the failure printed.
static int qorReadParams(CliContext &ctx, Zr560Session &zs, THART_QorGeneric &dev)
{
    // Values are invalidated first, so a parameter the device refuses stays invalid instead of
    // keeping an older value.
    dev.InvalidateParams();
    dev.ClearParamTableChecked();
    // Every parameter from 0 to kParamCount − 1 is marked for the read batch.
    for (int n = 0; n < THART_QorGeneric::kParamCount; ++n)
        dev.SetParamChecked(n, true);
    dev.PrepareParamReadBatch();
    ProgressLine line(ctx);
    const SessionResult r =
        zs.Session().RunBatch(sys_stat_GETParams, [&](int done) { line.show(QStringLiteral("reading: %1/100").arg(done)); });
    line.clear();
    // The marks are cleared whether or not the batch succeeded, so the next batch starts unmarked.
    dev.ClearParamTableChecked();
    if (r != SessionResult::Ok)
        return failVerb(ctx, kVerb, DeviceSession::ExitCodeOf(r), zs.Session().Message());
    return ExitOk;
}

static QString qorDeviceText(const THART_QorGenericParamItem &p)
{
    // A parameter the device did not answer shows as "-".
    return p.Valid ? shortNumber(p.Value) : QStringLiteral("-");
}

static int qorSettingsSave(CliContext &ctx, Zr560Session &zs, TDev_HartQorGeneric &slot, const QString &file,
                           TMyLocalSettingsInfo &ls, int saveType, bool checksum)
{
    THART_QorGeneric &dev = *slot.QorDevice();
    // The values are read fresh from the device before every save, so the file holds what the
    // device holds now.
    if (const int code = qorReadParams(ctx, zs, dev); code != ExitOk)
        return code;
    TQorGenericParameterFiles files(dev, slot.DeviceParameterHolder());
    // The separators point at the caller's settings only for the save and are detached before any
    // return.
    files.Loader().SetLocalSettings(&ls);
    // A save type of −1 keeps the loader's default type.
    if (saveType >= 0)
        files.Loader().SaveAndLoadSettings().SetDefaultSaveFileType(saveType);
    files.Loader().SaveAndLoadSettings().SetCRCCheckSumOn(checksum);
    const int written = files.SaveToFile(file);
    const int code = files.Loader().LastErrorCodeATSave();
    files.Loader().SetLocalSettings(nullptr);
    // A count of zero or less, or any save code, is a failure; "nothing selected" here means that
    // no parameter was answered.
    if (written <= 0 || code != 0) {
        QString why = files.Loader().LastSaveErrorText();
        if (code == slc_NothingSelected)
            why = QStringLiteral("the device answered no parameter");
        return failVerb(ctx, kVerb, ExitFailure,
                        QStringLiteral("cannot save to \"%1\": %2; an existing file is kept")
                            .arg(file, why.isEmpty() ? QStringLiteral("save code %1").arg(code) : why),
                        {{QStringLiteral("save_code"), code}});
    }
    if (ctx.json)
        printJson(ctx, {{QStringLiteral("ok"), true},
                        {QStringLiteral("file"), file},
                        {QStringLiteral("parameters"), written},
                        {QStringLiteral("checksum"), checksum}});
    else
        ctx.out << written << " parameters saved to " << file << "\n";
    return ExitOk;
}

static int qorSettingsLoad(CliContext &ctx, Zr560Session &zs, TDev_HartQorGeneric &slot, const QString &file,
                           TMyLocalSettingsInfo &ls, const QorLoadOptions &o)
{
    THART_QorGeneric &dev = *slot.QorDevice();
    uint16_t password = 0;
    if (o.passwordStdin) {
        std::string line;
        // The password is one line from standard input; an empty line leaves it at 0.
        std::getline(std::cin, line);
        const QString text = QString::fromStdString(line).trimmed();
        int v = 0;
        // Up to four decimal digits, 0 to 9999: "12345" is refused by its length, and "12a" by
        // toInt.
        if (!text.isEmpty() && (text.size() > 4 || !toInt(text, 0, 9999, &v)))
            return inputError(ctx, kVerb, QStringLiteral("the password is up to four decimal digits"));
        password = uint16_t(v);
    }
    if (const int code = qorReadParams(ctx, zs, dev); code != ExitOk)
        return code;
    TQorGenericParameterFiles files(dev, slot.DeviceParameterHolder());
    files.Loader().SetLocalSettings(&ls);
    // The identity check of a file made for another type asks; the tool goes on and says so.
    QString otherType;
    // A file made for another device type is loaded anyway (go = true); the identity is kept and
    // reported afterwards as a note.
    files.Loader().OnLoadedDeviceInfoMismatch = [&](TSaveAndLoader *, TDeviceIdentData *, TDeviceIdentData *loaded,
                                                    bool &go) {
        otherType = QStringLiteral("the file was made for manufacturer %1, device type %2")
                        .arg(loaded->FactoryID())
                        .arg(loaded->TypeID());
        go = true;
    };
    bool matched = false;
    const int read = files.ReadAndMatch(file, &matched);
    const QList<int> codes = files.Loader().LastLoadCodes();
    // On a failed read the last load code explains why; for CSV or text files a separator hint is
    // added unless the file is missing or unreadable.
    if (read <= 0) {
        files.Loader().SetLocalSettings(nullptr);
        const int code = codes.isEmpty() ? 0 : codes.last();
        QString why = code ? loadCodeText(code) : QStringLiteral("the file holds no parameter");
        const TLoadedFajlTypes type = files.Loader().LastReadFileType();
        if ((type == lft_CSVFile || type == lft_TEXTFile) && code != slc_FileNotExist && code != slc_ReadError)
            why += QStringLiteral(" (%1)").arg(separatorHint(ls.DecimalSeparator(), ls.ListItemSeparator()));
        return failVerb(ctx, kVerb, ExitFailure, QStringLiteral("%1: %2").arg(file, why),
                        {{QStringLiteral("load_code"), code}});
    }
    if (!otherType.isEmpty())
        verbError(ctx, kVerb, ExitOk, QStringLiteral("%1: %2").arg(file, otherType));

    TParameterItems &tmp = files.Loader().TemporaryParameterHolder()->Parameters();
    QJsonArray rows;
    if (!ctx.json)
        ctx.out << "No.   File value       Device value     Status          Apply\n";
    for (int i = 0; i < tmp.Count(); ++i) {
        const TParameterItem &l = *tmp.Items(i);
        const int n = l.ParameterNumberID();
        // Numbers outside 0 to kParamCount − 1 get a default device item and the status "not
        // found".
        const bool known = n >= 0 && n < THART_QorGeneric::kParamCount;
        const THART_QorGenericParamItem d = known ? dev.GetParam(n) : THART_QorGenericParamItem{};
        // Held means ticked for apply and exactly equal, as floats, to the value the device
        // answered.
        const bool held = l.Checked() && d.Valid && d.Value == l.Value();
        const QString status = statusText(known ? l.StatusIndex() : int(pstNotFound));
        if (ctx.json)
            rows.append(QJsonObject{{QStringLiteral("number"), n},
                                    {QStringLiteral("file_value"), valueJson(l)},
                                    {QStringLiteral("device_value"), d.Valid ? QJsonValue(double(d.Value)) : QJsonValue()},
                                    {QStringLiteral("status"), status},
                                    {QStringLiteral("apply"), l.Checked()},
                                    {QStringLiteral("write"), l.Checked() && !held}});
        else
            ctx.out << pName(n).leftJustified(5) << ' ' << valueText(l).leftJustified(16) << ' '
                    << qorDeviceText(d).leftJustified(16) << ' ' << status.leftJustified(15) << ' '
                    << (held ? "held" : l.Checked() ? "yes" : "no") << "\n";
    }
    QJsonObject report{{QStringLiteral("file"), file}, {QStringLiteral("matched"), matched}, {QStringLiteral("items"), rows}};
    auto refuse = [&](const QString &why) {
        files.Loader().SetLocalSettings(nullptr);
        if (!ctx.json)
            ctx.out.flush();
        report.insert(QStringLiteral("refused"), why);
        return failVerb(ctx, kVerb, ExitUsage, why + QStringLiteral(" Nothing was written."), report);
    };
    // Without --apply the exit code is 0 for a full match and 2 otherwise; in JSON, ok is false
    // and exit_code is 2 on a mismatch.
    if (!o.apply) {
        files.Loader().SetLocalSettings(nullptr);
        if (ctx.json) {
            report.insert(QStringLiteral("ok"), matched);
            if (!matched)
                report.insert(QStringLiteral("exit_code"), int(ExitUsage));
            printJson(ctx, report);
        } else if (!matched) {
            ctx.out.flush();
            verbError(ctx, kVerb, ExitUsage, QStringLiteral("the file does not match the device in every item"));
        }
        return matched ? ExitOk : ExitUsage;
    }
    // A partial match is never applied as a whole; --items must name what to take over.
    if (!matched && !o.itemsGiven)
        return refuse(QStringLiteral("The file does not match the device in every item; name the items to apply with "
                                     "--items (e.g. --items P5,P7)."));
    if (o.itemsGiven) {
        QStringList notMatched;
        // Each named item must be in the file and ticked for apply; one that fails makes the
        // refusal name it with its status.
        for (int n : o.items) {
            const TParameterItem *l = tmp.GetItemByPID(n);
            if (!l || !l->Checked())
                notMatched << QStringLiteral("%1 (%2)").arg(pName(n), l ? statusText(l->StatusIndex())
                                                                         : QStringLiteral("not in the file"));
        }
        if (!notMatched.isEmpty())
            return refuse(QStringLiteral("--items names items that do not apply: %1.").arg(notMatched.join(QStringLiteral(", "))));
        // Deleting from the end keeps the indices still to visit valid.
        for (int i = tmp.Count() - 1; i >= 0; --i)
            if (!o.items.contains(tmp.Items(i)->ParameterNumberID()))
                tmp.Delete(i);
    }
    const int applied = files.ApplyMatched();
    files.Loader().SetLocalSettings(nullptr);
    if (applied <= 0)
        return refuse(QStringLiteral("The file's items fail the apply check."));
    // Only what the device does not hold goes out; each write answer echoes what it took.
    const QList<int> written = files.ListToDevice();
    QList<float> wanted;
    for (int n : written)
        wanted << dev.GetParam(n).Value;
    report.insert(QStringLiteral("applied"), applied);
    report.insert(QStringLiteral("held"), applied - int(written.size()));
    if (o.dryRun || written.isEmpty()) {
        dev.ClearParamTableChecked();
        report.insert(QStringLiteral("ok"), true);
        if (o.dryRun)
            report.insert(QStringLiteral("dry_run"), true);
        // The count shown is the written parameters plus 2 when anything is written: three
        // parameters give 5.
        report.insert(QStringLiteral("commands"), written.isEmpty() ? 0 : int(written.size()) + 2);
        if (ctx.json)
            printJson(ctx, report);
        else if (o.dryRun)
            ctx.out << "would apply " << applied << " item(s) and write " << written.size() << " parameter(s)\n";
        else
            ctx.out << "the device holds every item of the file already: nothing written\n";
        return ExitOk;
    }
    // The password is set just before the write batch is prepared; 0 when --password-stdin was not
    // given.
    dev.SetPassword(password);
    dev.PrepareParamWriteBatch();
    ProgressLine line(ctx);
    const SessionResult r = zs.Session().RunBatch(
        sys_stat_SendParams, [&](int done) { line.show(QStringLiteral("writing: %1 command(s)").arg(done)); });
    line.clear();
    dev.ClearParamTableChecked();
    QJsonArray back;
    QStringList missed;
    // Each written parameter must read back valid and exactly equal to the wanted value; any other
    // counts as not taken.
    for (int i = 0; i < written.size(); ++i) {
        const THART_QorGenericParamItem d = dev.GetParam(written[i]);
        const bool took = d.Valid && d.Value == wanted[i];
        back.append(QJsonObject{{QStringLiteral("number"), written[i]},
                                {QStringLiteral("value"), d.Valid ? QJsonValue(double(d.Value)) : QJsonValue()},
                                {QStringLiteral("written"), took}});
        if (!took)
            missed << pName(written[i]);
    }
    report.insert(QStringLiteral("read_back"), back);
    // Done only as the device answered: each write answer echoes the value it took.
    if (r != SessionResult::Ok || !missed.isEmpty()) {
        // A session failure leads the text, followed by the list of parameters not taken.
        QString why = r != SessionResult::Ok ? zs.Session().Message() + QStringLiteral("; ") : QString();
        why += missed.isEmpty() ? QStringLiteral("the device took every parameter written")
                                : QStringLiteral("the device did not take %1").arg(missed.join(QStringLiteral(", ")));
        if (dev.DeviceIsLocked())
            why += QStringLiteral(" (the device refused the password)");
        // A session failure keeps its own exit code; otherwise a parameter that was not taken is a
        // device error, exit 1.
        return failVerb(ctx, kVerb, r != SessionResult::Ok ? DeviceSession::ExitCodeOf(r) : int(ExitDeviceError), why,
                        report);
    }
    if (ctx.json) {
        report.insert(QStringLiteral("ok"), true);
        printJson(ctx, report);
    } else {
        // The held count is what applied but was not in the list to write.
        ctx.out << "applied " << applied << " item(s), " << applied - written.size() << " held by the device already, written:\n";
        for (int n : written) {
            const THART_QorGenericParamItem d = dev.GetParam(n);
            ctx.out << pName(n).leftJustified(5) << ' ' << shortNumber(d.Value) << (d.Dim.isEmpty() ? QString() : QLatin1Char(' ') + d.Dim)
                    << "\n";
        }
    }
    return ExitOk;
}

int settingsSave(CliContext &ctx, Zr560Session &zs, QStringList args)
{
    TMyLocalSettingsInfo ls;
    // The separator options are taken first, so their values are not seen as the FILE.
    if (const QString e = takeSeparators(args, ls); !e.isEmpty())
        return inputError(ctx, kVerb, e);
    QString format;
    bool formatGiven = false;
    if (!takeOption(args, "--format", &format, &formatGiven))
        return inputError(ctx, kVerb, QStringLiteral("--format needs a value"));
    // The list's order matches the save types counted from dsft_SysDefFile: par is +0, xml +1, csv
    // +2, txt +3.
    static const QStringList kFormats = {QStringLiteral("par"), QStringLiteral("xml"), QStringLiteral("csv"),
                                         QStringLiteral("txt")};
    // Lower-cased before the check, so "XML" is accepted; the error shows the lower-cased value.
    format = format.toLower();
    if (formatGiven && !kFormats.contains(format))
        return inputError(ctx, kVerb, QStringLiteral("--format is par, xml, csv or txt, not \"%1\"").arg(format));
    const bool checksum = args.removeAll(QStringLiteral("--checksum")) > 0;
    QString file;
    if (const QString e = onlyFile(args, file); !e.isEmpty())
        return inputError(ctx, kVerb, e);
    // The extension is added only when the name has none: "out" with --format csv becomes
    // "out.csv", while "out.par" keeps its name and the format sets the type.
    if (formatGiven && TSaveAndLoader::FileExtension(file).isEmpty())
        file += QLatin1Char('.') + format;
    // Only the XML formats carry a checksum; the name decides when --format does not.
    const QString ext = TSaveAndLoader::FileExtension(file).toLower();
    // Without --format, ".csv" and ".txt" choose those formats and any other name counts as par,
    // ".xml" included.
    const QString effective = formatGiven ? format : ext == QLatin1String(".csv") ? QStringLiteral("csv")
                                                   : ext == QLatin1String(".txt") ? QStringLiteral("txt")
                                                                                  : QStringLiteral("par");
    // A checksum with csv or txt output is refused before the device is opened.
    if (checksum && (effective == QLatin1String("csv") || effective == QLatin1String("txt")))
        return inputError(ctx, kVerb,
                          QStringLiteral("--checksum needs the par or xml format: a %1 file carries no checksum").arg(effective));

    if (const int code = zs.OpenZR560OrQorGeneric(ctx, kVerb); code != ExitOk)
        return code;
    // A transmitter of the other kind is saved through its own path; the rest below is for a
    // ZR560.
    if (TDev_HartQorGeneric *qor = zs.QorGenericSlot())
        return qorSettingsSave(ctx, zs, *qor, file, ls,
                               formatGiven ? int(dsft_SysDefFile) + int(kFormats.indexOf(format)) : -1, checksum);
    // The ZR560's list is read whole first, so the file holds the device's current values.
    if (const int code = zs.ReadAll(ctx, kVerb); code != ExitOk)
        return code;

    TZR560ParameterFiles files(zs.Dev());
    files.Loader().SetLocalSettings(&ls);
    if (formatGiven)
        files.Loader().SaveAndLoadSettings().SetDefaultSaveFileType(int(dsft_SysDefFile) + int(kFormats.indexOf(format)));
    // The checksum the program's own files carry (the same as the table files').
    files.Loader().SaveAndLoadSettings().SetCRCCheckSumOn(checksum);
    const int written = files.SaveToFile(file);
    const int code = files.Loader().LastErrorCodeATSave();
    if (written <= 0 || code != 0) {
        const QString why = files.Loader().LastSaveErrorText();
        return failVerb(ctx, kVerb, ExitFailure,
                        QStringLiteral("cannot save to \"%1\": %2; an existing file is kept")
                            .arg(file, why.isEmpty() ? QStringLiteral("save code %1").arg(code) : why),
                        {{QStringLiteral("save_code"), code}});
    }
    float points = 0;
    // The point count is read from its parameter and stays 0 when the parameter is not read.
    zs.P().GetPValue(TZR560ParameterFiles::kPointCountParam, points);
    // Points shown are 0 when the count parameter is 0 or less, and otherwise the table size
    // capped at 20: a table of 25 points shows 20.
    const int tablePoints = points > 0 ? std::min(zs.Dev().VMT_Table().TableSize(), 20) : 0;
    if (ctx.json) {
        printJson(ctx, {{QStringLiteral("ok"), true},
                        {QStringLiteral("file"), file},
                        {QStringLiteral("parameters"), written},
                        {QStringLiteral("table_points"), tablePoints},
                        {QStringLiteral("checksum"), checksum}});
    } else {
        ctx.out << written << " parameters (with " << tablePoints << " table points) saved to " << file << "\n";
    }
    return ExitOk;
}

int settingsLoad(CliContext &ctx, Zr560Session &zs, QStringList args, bool dryRun)
{
    TMyLocalSettingsInfo ls;
    if (const QString e = takeSeparators(args, ls); !e.isEmpty())
        return inputError(ctx, kVerb, e);
    QString levelText;
    bool levelGiven = false;
    if (!takeOption(args, "--level", &levelText, &levelGiven))
        return inputError(ctx, kVerb, QStringLiteral("--level needs a value"));
    // Without --level the normal user level applies.
    int level = kNormalUserLevel;
    if (levelGiven && !toInt(levelText, 0, 255, &level))
        return inputError(ctx, kVerb, QStringLiteral("--level must be 0 to 255, not \"%1\"").arg(levelText));
    const bool apply = args.removeAll(QStringLiteral("--apply")) > 0;
    // --dry-run only goes with --apply, and so do --items and --password-stdin below.
    if (dryRun && !apply)
        return inputError(ctx, kVerb, QStringLiteral("--dry-run belongs to --apply"));
    QString itemsText;
    bool itemsGiven = false;
    if (!takeOption(args, "--items", &itemsText, &itemsGiven))
        return inputError(ctx, kVerb, QStringLiteral("--items needs a value"));
    QList<int> items;
    if (itemsGiven && !apply)
        return inputError(ctx, kVerb, QStringLiteral("--items belongs to --apply"));
    if (itemsGiven)
        if (const QString e = parseItems(itemsText, items); !e.isEmpty())
            return inputError(ctx, kVerb, e);
    const bool anyDevice = args.removeAll(QStringLiteral("--any-device")) > 0;
    const bool passwordStdin = args.removeAll(QStringLiteral("--password-stdin")) > 0;
    QString file;
    if (const QString e = onlyFile(args, file); !e.isEmpty())
        return inputError(ctx, kVerb, e);
    // The .krf extension is matched without regard to case, and it selects the import path for a
    // ZR560.
    const bool krf = TSaveAndLoader::FileExtension(file).compare(QLatin1String(".krf"), Qt::CaseInsensitive) == 0;
    if (krf && itemsGiven)
        return inputError(ctx, kVerb, QStringLiteral("--items belongs to parameter files; a .krf file is imported whole"));
    if (!krf && anyDevice)
        return inputError(ctx, kVerb, QStringLiteral("--any-device belongs to .krf files"));
    if (passwordStdin && !apply)
        return inputError(ctx, kVerb, QStringLiteral("--password-stdin belongs to --apply"));

    if (const int code = zs.OpenZR560OrQorGeneric(ctx, kVerb); code != ExitOk)
        return code;
    // The maker's other transmitters take parameter files only; a .krf file is refused for them.
    if (TDev_HartQorGeneric *qor = zs.QorGenericSlot()) {
        if (krf)
            return failVerb(ctx, kVerb, ExitUsage,
                            QStringLiteral("%1: a configuration file of the older program belongs to a ZR560").arg(file));
        QorLoadOptions qo;
        qo.apply = apply;
        qo.dryRun = dryRun;
        qo.passwordStdin = passwordStdin;
        if (itemsGiven)
            qo.items = items;
        qo.itemsGiven = itemsGiven;
        return qorSettingsLoad(ctx, zs, *qor, file, ls, qo);
    }
    // A ZR560 does not take a password from standard input.
    if (passwordStdin)
        return failVerb(ctx, kVerb, ExitUsage,
                        QStringLiteral("--password-stdin belongs to the maker's other transmitters; a ZR560 takes "
                                       "--service-code"));
    // The device's list is read before the import or the match, so every comparison is against the
    // values the device holds.
    if (const int code = zs.ReadAll(ctx, kVerb); code != ExitOk)
        return code;
    if (krf)
        return importKrf(ctx, zs, file, apply, dryRun, anyDevice);

    TParameterItems &p = zs.P();
    TZR560ParameterFiles files(zs.Dev());
    // The security level goes to the file matcher, which uses it when it sets each item's status.
    files.SetUserSecurityLevel(quint8(level));
    files.Loader().SetLocalSettings(&ls);
    QStringList messages;
    // Every message is collected, and every question the loader asks is answered no.
    files.OnMessage = [&messages](TFileMessageKind, const QString &text) {
        messages << QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        return false;
    };
    bool matched = false;
    const int read = files.ReadAndMatch(file, &matched);
    const QList<int> codes = files.Loader().LastLoadCodes();
    if (read <= 0) {
        const int code = codes.isEmpty() ? 0 : codes.last();
        QString why = code ? loadCodeText(code) : QStringLiteral("the file holds no parameter");
        // A file for another device exits with 2, and its message takes the place of the generic
        // text.
        if (code == slc_DeviceMismatch && !messages.isEmpty())
            why = messages.first();
        const TLoadedFajlTypes type = files.Loader().LastReadFileType();
        if ((type == lft_CSVFile || type == lft_TEXTFile) && code != slc_FileNotExist && code != slc_ReadError)
            why += QStringLiteral(" (%1)").arg(separatorHint(ls.DecimalSeparator(), ls.ListItemSeparator()));
        return failVerb(ctx, kVerb, code == slc_DeviceMismatch ? ExitUsage : ExitFailure,
                        QStringLiteral("%1: %2").arg(file, why), {{QStringLiteral("load_code"), code}});
    }

    // The match table: what the file says, what the device holds, the outcome. An item
    // that applies but that the device holds already is not written ("held").
    TParameterItems &tmp = files.Loader().TemporaryParameterHolder()->Parameters();
    QJsonArray rows;
    bool anyHeld = false;
    if (!ctx.json)
        ctx.out << "No.   File value       Device value     Status          Apply\n";
    for (int i = 0; i < tmp.Count(); ++i) {
        const TParameterItem &l = *tmp.Items(i);
        const int n = l.ParameterNumberID();
        const TParameterItem *d = p.GetItemByPID(n);
        // The ZR560 leaves an item the device lacks without a status; the table names it.
        const QString status = d ? statusText(l.StatusIndex()) : statusText(pstNotFound);
        // The table's items are the device's table points, not list items it reads.
        float point = 0;
        // Numbers in the table range take their device value from the device's table rather than
        // from the list.
        const bool tableItem = n >= TZR560ParameterFiles::kFirstTableParam && n <= TZR560ParameterFiles::kLastTableParam;
        const bool hasPoint = tableItem && files.DeviceTableValue(n, point);
        const QJsonValue deviceJson = tableItem ? (hasPoint ? QJsonValue(shortNumber(point).toDouble()) : QJsonValue())
                                      : d       ? valueJson(*d)
                                                : QJsonValue();
        const QString deviceText = tableItem ? (hasPoint ? shortNumber(point) : QStringLiteral("-"))
                                   : d       ? valueText(*d)
                                             : QStringLiteral("-");
        // An item counts as held when it is ticked but WriteNeeded says the device has the value
        // already.
        const bool held = l.Checked() && !files.WriteNeeded(n);
        anyHeld = anyHeld || held;
        if (ctx.json) {
            rows.append(QJsonObject{{QStringLiteral("number"), n},
                                    {QStringLiteral("file_value"), valueJson(l)},
                                    {QStringLiteral("device_value"), deviceJson},
                                    {QStringLiteral("status"), status},
                                    {QStringLiteral("apply"), l.Checked()},
                                    {QStringLiteral("device_holds"), files.DeviceHolds(l)},
                                    {QStringLiteral("write"), l.Checked() && !held}});
        } else {
            ctx.out << pName(n).leftJustified(5) << ' ' << valueText(l).leftJustified(16) << ' '
                    << deviceText.leftJustified(16) << ' ' << status.leftJustified(15) << ' '
                    << (held ? "held" : l.Checked() ? "yes" : "no") << "\n";
        }
    }
    if (!ctx.json && anyHeld)
        ctx.out << "held: the device holds the file's value already; --apply does not write it\n";
    QJsonObject report{{QStringLiteral("file"), file},
                       {QStringLiteral("matched"), matched},
                       {QStringLiteral("items"), rows}};
    // The loader's codes go into the report as an array, and in text mode each is also printed as
    // a note with exit code 0.
    if (!codes.isEmpty()) {
        QJsonArray c;
        for (int code : codes)
            c.append(code);
        report.insert(QStringLiteral("file_codes"), c);
        if (!ctx.json)
            for (int code : codes)
                verbError(ctx, kVerb, ExitOk, QStringLiteral("%1: %2 (%3)").arg(file, loadCodeText(code)).arg(code));
    }
    // Without --apply the exit code is 0 only for a full match; nothing in the device's list or
    // table has been changed yet.
    if (!apply) {
        if (ctx.json) {
            report.insert(QStringLiteral("ok"), matched);
            if (!matched)
                report.insert(QStringLiteral("exit_code"), int(ExitUsage));
            printJson(ctx, report);
        } else if (!matched) {
            ctx.out.flush();
            verbError(ctx, kVerb, ExitUsage, QStringLiteral("the file does not match the device in every item"));
        }
        return matched ? ExitOk : ExitUsage;
    }

    // Apply into the device's list, check the whole set as a write does, then send it.
    TVMTHolder tableBefore;
    // The table is copied before ApplyMatched, which may rebuild it, so undo can restore it.
    tableBefore.Assign(zs.Dev().VMT_Table());
    auto undo = [&] {
        p.ResetValueToLastOkValue();
        p.ClearAll_DownloadUploadCheckedState();
        zs.Dev().VMT_Table().Assign(tableBefore);
    };
    auto refuse = [&](const QString &why) {
        undo();
        if (!ctx.json)
            ctx.out.flush();
        report.insert(QStringLiteral("refused"), why);
        return failVerb(ctx, kVerb, ExitUsage, why + QStringLiteral(" Nothing was written."), report);
    };
    // A failed match is shown, never applied wholesale: the user names what to take over,
    // and what the file holds beyond that stays out of the set.
    if (!matched && !itemsGiven)
        return refuse(QStringLiteral("The file does not match the device in every item; name the items to apply with "
                                     "--items (e.g. --items P5,P7)."));
    if (itemsGiven) {
        QStringList notMatched;
        for (int n : items) {
            const TParameterItem *l = tmp.GetItemByPID(n);
            if (l && l->Checked())
                continue;
            // The reason names the first cause found: not in the file, then missing from the
            // device, then the file's own status.
            const QString why = !l                    ? QStringLiteral("not in the file")
                                : !p.GetItemByPID(n) ? statusText(pstNotFound)
                                                      : statusText(l->StatusIndex());
            notMatched << QStringLiteral("%1 (%2)").arg(pName(n), why);
        }
        if (!notMatched.isEmpty())
            return refuse(QStringLiteral("--items names items that do not apply: %1.").arg(notMatched.join(QStringLiteral(", "))));
        // Items not named are deleted from the end backwards, so they stay out of what
        // ApplyMatched takes.
        for (int i = tmp.Count() - 1; i >= 0; --i)
            if (!items.contains(tmp.Items(i)->ParameterNumberID()))
                tmp.Delete(i);
    }
    const int applied = files.ApplyMatched();
    if (applied <= 0)
        return refuse(QStringLiteral("The file's items fail the apply check (none ticked, a limit, a read-only item, or a "
                                     "point count that differs from the table's points)."));
    // A rebuilt table must pass the table check before anything is marked or sent.
    if (files.TableRebuilt()) {
        int tableCode = 0, at = -1;
        if (!CheckVMTTable(&zs.Dev().VMT_Table(), tableCode, at))
            return refuse(QStringLiteral("The table of the file fails the table check (code %1, point %2).").arg(tableCode).arg(at));
    }
    // All marks are cleared, then only the items that need a write are marked again.
    p.ClearAll_DownloadUploadCheckedState();
    // Only what differs from what the device holds goes out.
    QList<int> written;
    int held = 0;
    for (int i = 0; i < p.Count(); ++i) {
        TParameterItem &d = *p.Items(i);
        // Only used items that the apply left validated are considered; the validated ones the
        // device holds already count as held.
        if (!d.Used() || d.StatusIndex() != pstValidated)
            continue;
        if (!files.WriteNeeded(d.ParameterNumberID())) {
            ++held;
            continue;
        }
        d.SetCheckedForDownloadUpload(true);
        written << d.ParameterNumberID();
    }
    // The rebuilt table goes unless the device holds it already; a table the file carries but that
    // was not rebuilt becomes a clear, unless the device holds it.
    const bool tableGoes = files.TableRebuilt() && !files.TableHeld();
    const bool tableClears = files.TableCarried() && !files.TableRebuilt() && !files.TableHeld();
    return writeSet(ctx, zs, report, {written, applied, held, tableGoes, tableClears, dryRun}, undo);
}

} // namespace cli
