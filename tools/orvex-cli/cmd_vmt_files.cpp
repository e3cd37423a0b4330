// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli vmt save / load / check: the ZR560's level-to-volume table and its files.
#include "cmd_vmt_files.h"

#include "cli_options.h"
#include "cli_session.h"
#include "zr560_session.h"

#include "base/local_settings.h"
#include "devicedata/identity.h"
#include "devices/hart_qor_zr560.h"
#include "tables/vmt_holder.h"
#include "tables/vmt_save_and_loader.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace orvex;

namespace cli {

namespace {

// Names the verb in failVerb messages and is looked up through findVerb for usage errors.
const char *const kVerb = "vmt";

// Turns the loader's slc_ codes into messages. Three refusal codes use
// TSaveAndLoader::ReadRefusalText instead, and any code not listed is shown as "code N".
QString codeText(int code)
{
    switch (code) {
    case slc_FileNotExist: return QStringLiteral("no such file, or no lines");
    case slc_ReadError: return QStringLiteral("the file does not read (XML that does not parse, or too large)");
    case slc_BadHeaderLine: return QStringLiteral("the header line is wrong or missing");
    case slc_NoValidItemAnnounced: return QStringLiteral("no valid point, though the file announces some");
    case slc_NoValidItemNoneAnnounced: return QStringLiteral("no valid point, none announced");
    case slc_MoreThanAnnounced: return QStringLiteral("more valid points than announced");
    case slc_FewerThanAnnounced:
        return QStringLiteral("fewer valid points than announced, or not every point could be taken (the table holds "
                              "at most %1)")
            .arg(THART_QorZR560::kVMTTableMaxSize);
    case slc_NoAnnouncedCount: return QStringLiteral("the file announces no count");
    case slc_NothingAdded: return QStringLiteral("no point could be taken");
    case slc_NoDataElement: return QStringLiteral("\"VMT_Data\" is missing");
    case slc_NoRootElement: return QStringLiteral("not a table file (root element)");
    case slc_NoValidItemNoCount: return QStringLiteral("no valid point");
    case slc_HeaderInvalid: return QStringLiteral("the header is missing or invalid");
    case slc_UnknownFileType: return QStringLiteral("the file format is unknown");
    case slc_NotARegularFile:
    case slc_FileTooLarge:
    case slc_TooComplex: return TSaveAndLoader::ReadRefusalText(code);
    case slc_EmptyFileName: return QStringLiteral("no file name");
    case slc_EmptyList: return QStringLiteral("the table is empty");
    case slc_NothingSelected: return QStringLiteral("no point of the table holds values");
    case slc_FewerWritten: return QStringLiteral("fewer points written than selected");
    case slc_MoreWritten: return QStringLiteral("more points written than selected");
    case slc_FileExists: return QStringLiteral("the file exists");
    case slc_WriteFailed: return QStringLiteral("the file could not be written");
    case slc_CRCMismatch: return QStringLiteral("the checksum differs");
    case slc_DeviceMismatch: return QStringLiteral("the file was saved for another device");
    default: break;
    }
    return QStringLiteral("code %1").arg(code);
}

// Names the format that the loader detected; lft_Unknown and any other value give "unknown".
QString formatName(TLoadedFajlTypes t)
{
    switch (t) {
    case lft_SysDefFile: return QStringLiteral("table file");
    case lft_XMLFile: return QStringLiteral("plain XML");
    case lft_CSVFile: return QStringLiteral("table text");
    case lft_TEXTFile: return QStringLiteral("older text");
    case lft_Unknown: break;
    }
    return QStringLiteral("unknown");
}

// Names the format that was written. sft_TEXTFile and sft_NotDefined both give "unknown".
QString savedFormatName(TSavedFajlTypes t)
{
    switch (t) {
    case sft_SysDefFile: return QStringLiteral("table file");
    case sft_XMLFile: return QStringLiteral("plain XML");
    case sft_CSVFile: return QStringLiteral("table text");
    case sft_TEXTFile:
    case sft_NotDefined: break;
    }
    return QStringLiteral("unknown");
}

// Same mapping as the vmt verb's checkText: 1 and 2 name a point whose level or volume does not
// rise, -1 a single point with a zero, 255 no valued point.
QString checkText(int code, int at)
{
    switch (code) {
    case 1: return QStringLiteral("point %1: its level is not above the level of the point before").arg(at);
    case 2: return QStringLiteral("point %1: its volume is not above the volume of the point before").arg(at);
    case -1: return QStringLiteral("point %1: a single point needs a level and a volume other than 0").arg(at);
    case 255: return QStringLiteral("the table has no point with values");
    default: break;
    }
    return QStringLiteral("the table check failed (code %1)").arg(code);
}

// The table check of the points that load --write would send (the file's points without
// values are left out there); the place at fault is the point's place in the file.
bool checkAsWritten(const TVMTHolder &t, int &code, int &at)
{
    // sent holds only the valued points that AddNewItem accepts, and places keeps each one's
    // 1-based place in the file. With points 1 and 3 valued and point 2 not, places is [1, 3], so
    // a fault at sent point 2 is reported as point 3.
    TVMTHolder sent;
    QList<int> places;
    for (int i = 0; i < t.TableSize(); ++i) {
        const TVMTItem &p = *t.Items(i);
        if (p.ValueOkValid() && sent.AddNewItem(p.InputValue(), p.OutputValue()))
            places << i + 1;
    }
    const bool ok = CheckVMTTable(&sent, code, at);
    // A place outside the list, such as 0, is passed through unchanged.
    if (at >= 1 && at <= places.size())
        at = places[at - 1];
    return ok;
}

// The separators of the text formats: --decimal and --list, else the system's.
QString takeSeparators(QStringList &args, TMyLocalSettingsInfo &local)
{
    // takeOption returns false when --decimal or --list is given without a value.
    QString decimal, list;
    bool decimalGiven = false, listGiven = false;
    if (!takeOption(args, "--decimal", &decimal, &decimalGiven) || !takeOption(args, "--list", &list, &listGiven))
        return QStringLiteral("--decimal and --list need a value");
    // Manual mode is set before the current separators are read as defaults and before
    // SetNumberSeparators applies the chosen pair.
    local.SetLocalSettingsMode(LSMode_Manual);
    // A given value of any length other than 1 falls back to the default here, but the test below
    // still refuses it. "--decimal ,," is refused in this way.
    const QChar dec = decimalGiven && decimal.size() == 1 ? decimal.at(0) : local.DecimalSeparator();
    const QChar sep = listGiven && list.size() == 1 ? list.at(0) : local.ListItemSeparator();
    // A false return from SetNumberSeparators is reported with the same text as a separator of the
    // wrong length.
    if ((decimalGiven && decimal.size() != 1) || (listGiven && list.size() != 1) || !local.SetNumberSeparators(dec, sep))
        return QStringLiteral("--decimal and --list must be two different separators");
    return {};
}

// The single FILE left in args, or an error text.
QString takeFile(QStringList &args, QString &file)
{
    // Every "--" argument still left is unknown. This is tested before the count, so "--foo FILE"
    // reports the option rather than the count.
    for (const QString &a : args)
        if (a.startsWith(QLatin1String("--")))
            return QStringLiteral("unknown option \"%1\"").arg(a);
    // Refuses both no FILE and more than one.
    if (args.size() != 1)
        return QStringLiteral("needs one FILE");
    file = args.first();
    return {};
}

// Loads the file with the checksum checked; the codes it raised, without a checksum code
// for a file that carries none.
struct Loaded {
    // What LoadFromFile returned, used by the callers as "nothing loaded" when 0 or below.
    int points = 0;
    // Each distinct code from OnLoadError, in the order first raised.
    QList<int> codes;
    // Stays "none" for a file without a checksum; otherwise "ok" or "differs".
    QString checksum = QStringLiteral("none");
};

Loaded load(TVMTSaveAndLoader &l, const QString &file)
{
    Loaded r;
    // The checksum check is always on, so a file that carries a checksum is verified. For a file
    // without one, the mismatch code is dropped below.
    l.SaveAndLoadSettings().SetCRCCheckSumOn(true);
    // The callback refers to the local r. It is reset to nullptr after the load so l, which
    // outlives this call, keeps no callback pointing at r.
    l.OnLoadError = [&r](TSaveAndLoader *, int code) {
        if (!r.codes.contains(code))
            r.codes.append(code);
    };
    r.points = l.LoadFromFile(file);
    l.OnLoadError = nullptr;
    if (l.LastFileHadChecksum())
        r.checksum = r.codes.contains(slc_CRCMismatch) ? QStringLiteral("differs") : QStringLiteral("ok");
    else
        r.codes.removeAll(slc_CRCMismatch);
    // A failed load that raised no code still gets a reason: the loader's last load error code.
    if (r.points == 0 && r.codes.isEmpty())
        r.codes.append(l.LastErrorCodeATLoad());
    return r;
}

// For a text file that did not read: the separators, and the options that name others.
QString textHint(TVMTSaveAndLoader &l, const TMyLocalSettingsInfo &local)
{
    // Only text formats get a hint, since the separators matter only there. The hint is wrapped as
    // " (…)" so it can be added to a message.
    const TLoadedFajlTypes t = l.SaveAndLoadSettings().LoadedFileType();
    if (t != lft_CSVFile && t != lft_TEXTFile)
        return {};
    return QStringLiteral(" (%1)").arg(separatorHint(local.DecimalSeparator(), local.ListItemSeparator()));
}

// Keeps the order of codes; texts chooses between the numbers and their messages.
QJsonArray codeArray(const QList<int> &codes, bool texts)
{
    QJsonArray a;
    for (int c : codes)
        a.append(texts ? QJsonValue(codeText(c)) : QJsonValue(c));
    return a;
}

void printProblems(CliContext &ctx, const QList<int> &codes)
{
    // One stderr line per code, as "text (code)"; the flush keeps these lines ahead of later
    // output.
    for (int c : codes)
        ctx.err << "orvex-cli vmt: " << codeText(c) << " (" << c << ")\n";
    ctx.err.flush();
}

// --- save --------------------------------------------------------------------------------------

int save(CliContext &ctx, QStringList args)
{
    SessionOptions o;
    // Port and address options are taken first, so they are never read as FILE.
    if (const QString e = takeSessionOptions(args, o); !e.isEmpty())
        return usageError(ctx, *findVerb(QString::fromLatin1(kVerb)), e);
    args.removeAll(QStringLiteral("--json"));
    const bool checksum = args.removeAll(QStringLiteral("--checksum")) > 0;
    TMyLocalSettingsInfo local;
    QString file;
    // e is reused: takeFile runs only when takeSeparators gave no error, and either error is
    // reported with a "save: " prefix.
    if (QString e = takeSeparators(args, local); !e.isEmpty() || !(e = takeFile(args, file)).isEmpty())
        return usageError(ctx, *findVerb(QString::fromLatin1(kVerb)), QStringLiteral("save: ") + e);

    Zr560Session zs(o);
    // The device is opened only after the arguments have passed.
    if (const int code = zs.Open(ctx, kVerb); code != ExitOk)
        return code;
    THART_QorZR560 &dev = zs.Dev();
    // The file names the device as a parameter file does: tag, descriptor, date, message.
    dev.ClearBatchList();
    dev.AddBatchTo_RdTagDescDateBatch();
    dev.AddBatchTo_RdMessageBatch();
    // Runs the tag, descriptor, date and message batches, which have no status code and no
    // progress line.
    if (const SessionResult r = zs.RunBatch(); r != SessionResult::Ok)
        return zs.FailBatch(ctx, kVerb, r);
    // Reads the units and the table into dev; the save below writes what this read returned.
    if (const int code = readVmtTable(ctx, zs); code != ExitOk)
        return code;
    TVMTSaveAndLoader s;
    // The device's table and identity are what the file records; local supplies the text
    // separators.
    s.SetSavingVMTHolder(&dev.VMT_Table());
    s.SetDeviceInfo(&dev.DeviceIdentData());
    s.SetLocalSettings(&local);
    s.SaveAndLoadSettings().SetCRCCheckSumOn(checksum);
    const int written = s.SaveToFile(file, true);
    // Failure is judged by LastErrorCodeATSave, not by the count written. The extra reason text is
    // added only when the loader gives one.
    if (s.LastErrorCodeATSave() != 0) {
        const QString why = s.LastSaveErrorText();
        return failVerb(ctx, kVerb, ExitFailure,
                        QStringLiteral("%1%2; nothing was saved to %3, an existing file is kept")
                            .arg(codeText(s.LastErrorCodeATSave()), why.isEmpty() ? QString() : QStringLiteral(": ") + why,
                                 file));
    }
    // For a name without an extension, the reported name adds the default extension, matching what
    // the usage text says save does.
    const QString saved = TSaveAndLoader::FileExtension(file).isEmpty()
                              ? file + s.SaveAndLoadSettings().DefaultFileExt()
                              : file;
    const QString format = savedFormatName(s.SaveAndLoadSettings().SavedFileType());
    if (ctx.json)
        printJson(ctx, {{QStringLiteral("ok"), true},
                        {QStringLiteral("file"), saved},
                        {QStringLiteral("format"), format},
                        {QStringLiteral("points"), written}});
    else
        ctx.out << "saved " << written << " points to " << saved << " (" << format << ")\n";
    return ExitOk;
}

// --- load --------------------------------------------------------------------------------------

int loadInto(CliContext &ctx, QStringList args)
{
    // Same option order as save: session options, then the flags, then the separators and the one
    // FILE.
    SessionOptions o;
    if (const QString e = takeSessionOptions(args, o); !e.isEmpty())
        return usageError(ctx, *findVerb(QString::fromLatin1(kVerb)), e);
    args.removeAll(QStringLiteral("--json"));
    const bool write = args.removeAll(QStringLiteral("--write")) > 0;
    const bool anyDevice = args.removeAll(QStringLiteral("--any-device")) > 0;
    TMyLocalSettingsInfo local;
    QString file;
    if (QString e = takeSeparators(args, local); !e.isEmpty() || !(e = takeFile(args, file)).isEmpty())
        return usageError(ctx, *findVerb(QString::fromLatin1(kVerb)), QStringLiteral("load: ") + e);

    Zr560Session zs(o);
    if (const int code = zs.Open(ctx, kVerb); code != ExitOk)
        return code;
    THART_QorZR560 &dev = zs.Dev();
    // The device's units, to tell a file of other units.
    dev.ClearBatchList();
    // Only the units are read; the device's table is replaced by the file, not read.
    dev.AddBatchTo_UnitsReadBatch();
    if (const SessionResult r = zs.RunBatch(); r != SessionResult::Ok)
        return zs.FailBatch(ctx, kVerb, r);

    TVMTSaveAndLoader l;
    TVMTHolder &t = dev.VMT_Table();
    // The file loads straight into the device's own table, so a later write sends exactly what was
    // loaded.
    l.SetSavingVMTHolder(&t);
    l.SetDeviceInfo(&dev.DeviceIdentData());
    l.SetLocalSettings(&local);
    QString otherDevice;
    // Records the file's manufacturer and type for the message. The load goes on only with
    // --any-device, or when the file names no device.
    l.OnLoadedDeviceInfoMismatch = [&](TSaveAndLoader *, TDeviceIdentData *, TDeviceIdentData *loaded, bool &goOn) {
        otherDevice = QStringLiteral("manufacturer %1, device type %2").arg(loaded->FactoryID()).arg(loaded->TypeID());
        // Plain XML names no device: nothing to tell it from this one.
        goOn = anyDevice || !l.LoadedDeviceInfoPresent();
    };
    const Loaded r = load(l, file);
    if (r.points <= 0) {
        // A refused device match, with no other problem, is a usage error that points to
        // --any-device; any other failure reports only the first code.
        if (r.codes == QList<int>{slc_DeviceMismatch})
            return failVerb(ctx, kVerb, ExitUsage,
                            QStringLiteral("%1 was saved for another device (%2); --any-device loads it anyway")
                                .arg(file, otherDevice));
        return failVerb(ctx, kVerb, ExitFailure,
                        QStringLiteral("%1: %2; the table was not changed%3")
                            .arg(file, codeText(r.codes.value(0)), textHint(l, local)));
    }
    // Problems of a file that did load are printed as warnings; they still block --write and
    // decide the exit code below.
    printProblems(ctx, r.codes);
    const QString lu = dev.GetLengthUnit(), vu = dev.GetVolumeUnit();
    // A file that names no unit is not compared. A different unit only gives a warning, and
    // nothing is converted.
    if ((!t.InputDimStr().isEmpty() && t.InputDimStr() != lu) || (!t.OutputDimStr().isEmpty() && t.OutputDimStr() != vu)) {
        ctx.err << "orvex-cli vmt: the file's units (" << t.InputDimStr() << ", " << t.OutputDimStr()
                << ") are not the device's (" << lu << ", " << vu << ")\n";
        ctx.err.flush();
    }
    // The older files' zero pairs are points without values: they are no points to send.
    t.DelEmptyItems();
    int code = 0, at = 0;
    // The check runs on the table after the empty pairs are removed, which is the table a write
    // would send. Its result is used with and without --write.
    const bool checked = CheckVMTTable(&t, code, at);
    if (write) {
        // Any problem raised while loading blocks the write, even when the check passes.
        if (!r.codes.isEmpty())
            return failVerb(ctx, kVerb, ExitFailure, QStringLiteral("%1 is faulty. Nothing was written.").arg(file));
        if (!checked)
            return failVerb(ctx, kVerb, ExitUsage, checkText(code, at) + QStringLiteral(". Nothing was written."));
        dev.ClearBatchList();
        dev.AddBatchTo_VMTWriteBatch();
        ProgressLine line(ctx);
        // A write failure returns FailBatch's code at once, without a read-back.
        const SessionResult w = zs.RunBatch([&](int done) { line.show(QStringLiteral("writing the table: %1").arg(done)); });
        line.clear();
        if (w != SessionResult::Ok)
            return zs.FailBatch(ctx, kVerb, w);
        if (const int rc = readVmtTable(ctx, zs); rc != ExitOk)
            return rc;
    }
    // The table is shown before the verdict, so its points are visible even when the exit code is
    // not ExitOk.
    printVmtTable(ctx, zs);
    // A failed check takes precedence over a faulty file.
    if (!checked)
        return failVerb(ctx, kVerb, ExitUsage, checkText(code, at));
    // Shown, but a faulty file is no success: a script must not take its points for good.
    if (!write && !r.codes.isEmpty())
        return failVerb(ctx, kVerb, ExitFailure,
                        QStringLiteral("%1 is faulty (%2); --write would refuse it").arg(file, codeText(r.codes.first())));
    return ExitOk;
}

// --- check -------------------------------------------------------------------------------------

int check(CliContext &ctx, QStringList args)
{
    // check takes no session options; "--port" is refused by takeFile as an unknown option.
    args.removeAll(QStringLiteral("--json"));
    TMyLocalSettingsInfo local;
    QString file;
    if (QString e = takeSeparators(args, local); !e.isEmpty() || !(e = takeFile(args, file)).isEmpty())
        return usageError(ctx, *findVerb(QString::fromLatin1(kVerb)), QStringLiteral("check: ") + e);
    TVMTHolder t;
    // Capped at the device's size, so the file loads as the device's table would take it; extra
    // points are reported through the loader's codes.
    t.SetTableMaxSize(THART_QorZR560::kVMTTableMaxSize);
    TVMTSaveAndLoader l;
    l.SetSavingVMTHolder(&t);
    l.SetLocalSettings(&local);
    // There is no device to compare against, so the device match is not checked.
    l.SetMonitoringDeviceInfoIsMatchOn(false);
    const Loaded r = load(l, file);
    int code = 0, at = 0;
    // Checked only when points loaded. checkAsWritten leaves out unvalued points as load does
    // before a write, and still reports places in the file.
    const bool checked = r.points > 0 && checkAsWritten(t, code, at);
    // ok needs loaded points, no load problem and a passing check.
    const bool ok = r.points > 0 && r.codes.isEmpty() && checked;
    const TLoadedFajlTypes type = l.SaveAndLoadSettings().LoadedFileType();
    // Title, version and creation time are shown only for the two XML-based formats.
    const bool xml = type == lft_SysDefFile || type == lft_XMLFile;
    const TLoadedFileInfo &info = l.LoadedFileInfo();
    const TDeviceIdentData &id = l.LoadedDeviceInfo();
    // "-" when nothing loaded, "ok" when the check passes, otherwise the check's message.
    const QString check = r.points <= 0 ? QStringLiteral("-") : checked ? QStringLiteral("ok") : checkText(code, at);
    // A separator hint is given only when the load failed, and only for text formats.
    const QString hint = r.points <= 0 ? textHint(l, local) : QString();

    if (ctx.json) {
        QJsonArray points;
        for (int i = 0; i < t.TableSize(); ++i) {
            const TVMTItem &p = *t.Items(i);
            // An unvalued point appears with "valued" false and without level or volume.
            QJsonObject o{{QStringLiteral("point"), i + 1}, {QStringLiteral("valued"), p.ValueOkValid()}};
            if (p.ValueOkValid()) {
                o.insert(QStringLiteral("level"), floatText(p.InputValue()).toDouble());
                o.insert(QStringLiteral("volume"), floatText(p.OutputValue()).toDouble());
            }
            points.append(o);
        }
        QJsonObject o{{QStringLiteral("ok"), ok},
                      {QStringLiteral("file"), file},
                      {QStringLiteral("format"), formatName(type)},
                      {QStringLiteral("checksum"), r.checksum},
                      {QStringLiteral("announced"), l.LastAnnouncedCount()},
                      {QStringLiteral("count"), t.TableSize()},
                      {QStringLiteral("level_unit"), t.InputDimStr()},
                      {QStringLiteral("volume_unit"), t.OutputDimStr()},
                      {QStringLiteral("points"), points},
                      {QStringLiteral("codes"), codeArray(r.codes, false)},
                      {QStringLiteral("problems"), codeArray(r.codes, true)},
                      {QStringLiteral("check"), check}};
        if (xml) {
            o.insert(QStringLiteral("title"), info.Title());
            o.insert(QStringLiteral("version"), info.VersionNum());
            if (info.CreateDateTime().isValid())
                o.insert(QStringLiteral("created"), info.CreateDateTime().toString(Qt::ISODate));
        }
        if (l.LoadedDeviceInfoPresent())
            o.insert(QStringLiteral("device"), QJsonObject{{QStringLiteral("factory_id"), int(id.FactoryID())},
                                                           {QStringLiteral("type_id"), int(id.TypeID())},
                                                           {QStringLiteral("type_name"), id.TypeName()},
                                                           {QStringLiteral("tag"), id.Tag()}});
        if (!hint.isEmpty())
            o.insert(QStringLiteral("hint"), hint.mid(2, hint.size() - 3));
        // "exit_code" appears only on failure, next to the matching return value.
        if (!ok)
            o.insert(QStringLiteral("exit_code"), int(ExitFailure));
        printJson(ctx, o);
        return ok ? ExitOk : ExitFailure;
    }
    ctx.out << "file: " << file << "\n";
    ctx.out << "format: " << formatName(type) << "\n";
    if (xml) {
        ctx.out << "title: " << info.Title() << "\n";
        ctx.out << "version: " << info.VersionNum() << "\n";
        if (info.CreateDateTime().isValid())
            ctx.out << "created: " << info.CreateDateTime().toString(Qt::ISODate) << "\n";
    }
    if (l.LoadedDeviceInfoPresent())
        ctx.out << "device: manufacturer " << id.FactoryID() << ", type " << id.TypeID() << " (" << id.TypeName()
                << ")\n";
    ctx.out << "checksum: " << r.checksum << "\n";
    // A negative announced count prints "-"; the JSON field keeps the number as it is.
    ctx.out << "announced: "
            << (l.LastAnnouncedCount() < 0 ? QStringLiteral("-") : QString::number(l.LastAnnouncedCount())) << "\n";
    ctx.out << "points: " << t.TableSize() << "\n";
    if (t.TableSize() > 0) {
        ctx.out << "point  level [" << t.InputDimStr() << "]  volume [" << t.OutputDimStr() << "]\n";
        for (int i = 0; i < t.TableSize(); ++i) {
            const TVMTItem &p = *t.Items(i);
            ctx.out << QString::number(i + 1).rightJustified(5) << "  "
                    << (p.ValueOkValid() ? floatText(p.InputValue()) : QStringLiteral("-")).rightJustified(12) << "  "
                    << (p.ValueOkValid() ? floatText(p.OutputValue()) : QStringLiteral("-")).rightJustified(12) << "\n";
        }
    }
    ctx.out << "check: " << check << "\n";
    // stdout is flushed before the problems go to stderr, so the report comes first when both
    // share a terminal.
    ctx.out.flush();
    printProblems(ctx, r.codes);
    if (!hint.isEmpty())
        ctx.err << "orvex-cli vmt: " << hint.mid(2, hint.size() - 3) << "\n";
    return ok ? ExitOk : ExitFailure;
}

} // namespace

bool isVmtFileSubcommand(const QString &sub)
{
    return sub == QLatin1String("save") || sub == QLatin1String("load") || sub == QLatin1String("check");
}

// Called only after isVmtFileSubcommand accepted args.first(), so the list is not empty; anything
// other than save or load is check.
int runVmtFileSubcommand(CliContext &ctx)
{
    QStringList args = ctx.args;
    const QString sub = args.takeFirst();
    if (sub == QLatin1String("save"))
        return save(ctx, args);
    if (sub == QLatin1String("load"))
        return loadInto(ctx, args);
    return check(ctx, args);
}

} // namespace cli
