// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli params: the parameter lists built into the program, shown as a table or JSON
// for one user level, or written out as a parameter list document; and a check of a saved
// parameter file (its format, checksum and items) without a device.
#include "cli.h"
#include "cli_options.h"

#include "params/builtin_param_lists.h"
#include "params/param_holder.h"
#include "params/param_save_loader.h"
#include "params/param_text.h"

#include <QJsonArray>
#include <QJsonObject>

#include <charconv>

using namespace orvex;

namespace {

// Declared ahead of its definition because the verb below names it as its handler before the
// function body appears.
int runParams(cli::CliContext &ctx);

// The usage text does two jobs: it is the full help, and fail prints only its first two lines (the
// show and export synopses) as the short reminder after a usage error.
const cli::CliVerb verb{"params", "show or export a built-in parameter list",
                        "orvex-cli params show [--device zr560|generic] [--level N] [--json]\n"
                        "orvex-cli params export FILE [--device zr560|generic] [--json]\n"
                        "orvex-cli params check FILE [--decimal C] [--list C] [--json]\n"
                        "  show: every parameter of the device's list with its type, group, value, limits,\n"
                        "  unit, and whether a user of level N (0 to 255, default 17: the normal user of the\n"
                        "  parameter windows) sees and may edit it.\n"
                        "  export: writes the list as a parameter list document (numbers with a decimal\n"
                        "  point), replacing FILE.\n"
                        "  check: reads a saved parameter file (.par, .xml, .csv, .txt, or by its contents)\n"
                        "  without a device and tells its format, header, checksum and items; exit code 3\n"
                        "  when the file cannot be read or is faulty (a count or checksum that differs).\n"
                        "  --decimal, --list: the separators of a .csv or .txt file (default: the user's).\n"
                        "  --device: zr560 (default) or generic (the maker's other transmitters).",
                        runParams};

// Standard output is flushed first so the message lands after anything already printed. The usage
// reminder is added only for ExitUsage. In JSON mode a failure object is also printed, carrying
// the same message and code. The code is returned so callers can write "return fail(...)".
int fail(cli::CliContext &ctx, int exitCode, const QString &message)
{
    ctx.out.flush();
    ctx.err << "orvex-cli params: " << message << "\n";
    if (exitCode == cli::ExitUsage)
        ctx.err << "usage: " << QString::fromUtf8(verb.usage).section(QLatin1Char('\n'), 0, 1) << "\n";
    ctx.err.flush();
    if (ctx.json)
        cli::printJson(ctx, {{QStringLiteral("ok"), false},
                             {QStringLiteral("error"), message},
                             {QStringLiteral("exit_code"), exitCode}});
    return exitCode;
}

// The shortest text that reads back as the same float ("1.5189", not 1.51890003681183).
double jsonNumber(float v)
{
    // std::to_chars with no format or precision writes the shortest digits that read back as the
    // same float. 32 bytes is more than any float needs.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    // Parsing that text as a double keeps the short digits. For example 1.5189f gives "1.5189" and
    // then 1.5189, where widening the float directly would give 1.51890003681183.
    return QByteArray(buf, int(r.ptr - buf)).toDouble();
}

// Gives the same shortest text as a QString, for the table's limits, for integer values that do
// not convert, and for the check listing.
QString shortNumber(float v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// The value as the table shows it: numbers with the item's decimals and a point, so the
// output is the same in every locale.
QString valueText(const TParameterItem &p)
{
    // A single is printed with a fixed count of decimals, so 2.5 with two decimals shows as
    // "2.50". An integer is printed whole when GetIntegerValue succeeds and falls back to the
    // shortest float text when it does not. Both string types fall through to the escaped text
    // below.
    switch (p.ValueType()) {
    case t_pvalue_single: return QString::number(double(p.Value()), 'f', p.ValueDecimalNum());
    case t_pvalue_integer: {
        qint64 whole = 0;
        return p.GetIntegerValue(whole) ? QString::number(whole) : shortNumber(p.Value());
    }
    case t_pvalue_string4:
    case t_pvalue_string: break;
    }
    return XmlSafeText(p.ValueInStr());
}

// Only the limits that are switched on are printed. For example "0..100" has both, "0.." only a
// minimum and "..100" only a maximum. A dash means neither limit is checked.
QString limitsText(const TParameterItem &p)
{
    if (!p.MinValueCheck() && !p.MaxValueCheck())
        return QStringLiteral("-");
    return (p.MinValueCheck() ? shortNumber(p.MinValue()) : QString()) + QStringLiteral("..")
        + (p.MaxValueCheck() ? shortNumber(p.MaxValue()) : QString());
}

// An empty group name becomes a dash, so the table column is never blank.
QString groupText(const TParameterItem &p)
{
    const QString name = ParamGroupName(p.ParamGroup());
    return name.isEmpty() ? QStringLiteral("-") : name;
}

// For the two string types the value is written as escaped text and for any other type as a
// shortest number. The default is decided the other way round: a number for single and integer,
// text otherwise. min and max are always included, with their check flags telling whether they
// apply. visible and editable are judged for the given level.
QJsonObject itemJson(const TParameterItem &p, quint8 level)
{
    const bool text = p.ValueType() == t_pvalue_string || p.ValueType() == t_pvalue_string4;
    QJsonObject o{
        {QStringLiteral("number"), p.ParameterNumberID()},
        {QStringLiteral("id"), p.DisplayName()},
        {QStringLiteral("name"), p.Name()},
        {QStringLiteral("description"), p.Description()},
        {QStringLiteral("type"), ParamValueTypeName(p.ValueType())},
        {QStringLiteral("group"), ParamGroupName(p.ParamGroup())},
        {QStringLiteral("used"), p.Used()},
        {QStringLiteral("value"), text ? QJsonValue(XmlSafeText(p.ValueInStr())) : QJsonValue(jsonNumber(p.Value()))},
        {QStringLiteral("default"),
         p.ValueType() == t_pvalue_single || p.ValueType() == t_pvalue_integer ? QJsonValue(jsonNumber(p.DefaultValue()))
                                                                                : QJsonValue(XmlSafeText(p.DefaultValueInStr()))},
        {QStringLiteral("decimals"), int(p.ValueDecimalNum())},
        {QStringLiteral("unit"), p.ValueUnitDim()},
        {QStringLiteral("unit_code"), int(p.ValueUnitDimCode())},
        {QStringLiteral("min"), jsonNumber(p.MinValue())},
        {QStringLiteral("min_check"), p.MinValueCheck()},
        {QStringLiteral("max"), jsonNumber(p.MaxValue())},
        {QStringLiteral("max_check"), p.MaxValueCheck()},
        {QStringLiteral("security"), int(p.SecurityLevel())},
        {QStringLiteral("read_only"), p.ReadOnlyParameter()},
        {QStringLiteral("visible"), p.IsVisibleMe(level)},
        {QStringLiteral("editable"), p.IsEditableMe(level)},
        {QStringLiteral("except_time_stamp"), p.LastChangedExcludedOn()},
    };
    // The length limit is added only for t_pvalue_string, not for t_pvalue_string4.
    if (p.ValueType() == t_pvalue_string)
        o.insert(QStringLiteral("max_length"), int(p.ValueInStrMaxLength()));
    return o;
}

// The visible and editable totals count only items that are used. Both the JSON list and the table
// still show every item, unused ones included, with per-item visibility judged for the level.
int show(cli::CliContext &ctx, const QString &device, const TParameterItems &items, quint8 level)
{
    int visible = 0, editable = 0;
    for (int i = 0; i < items.Count(); ++i) {
        const TParameterItem &p = *items.Items(i);
        visible += p.Used() && p.IsVisibleMe(level) ? 1 : 0;
        editable += p.Used() && p.IsEditableMe(level) ? 1 : 0;
    }
    if (ctx.json) {
        QJsonArray list;
        for (int i = 0; i < items.Count(); ++i)
            list.append(itemJson(*items.Items(i), level));
        // count is every item in the list, and used comes from GetUsedParamNum, so count minus
        // used is the number of unused entries.
        cli::printJson(ctx, {{QStringLiteral("ok"), true},
                             {QStringLiteral("device"), device},
                             {QStringLiteral("level"), int(level)},
                             {QStringLiteral("count"), items.Count()},
                             {QStringLiteral("used"), items.GetUsedParamNum()},
                             {QStringLiteral("visible"), visible},
                             {QStringLiteral("editable"), editable},
                             {QStringLiteral("parameters"), list}});
        return cli::ExitOk;
    }
    auto yes = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };
    // The column widths in this header match the leftJustified widths in the loop below. Changing
    // one means changing the other. leftJustified pads but does not cut, so a longer name pushes
    // the later columns right.
    ctx.out << "No.   Name                                 Type     Group        Value          Limits      "
               "Unit  Used Vis  Edit\n";
    for (int i = 0; i < items.Count(); ++i) {
        const TParameterItem &p = *items.Items(i);
        ctx.out << p.DisplayName().leftJustified(5) << " " << p.Name().leftJustified(36) << " "
                << ParamValueTypeName(p.ValueType()).leftJustified(8) << " " << groupText(p).leftJustified(12) << " "
                << valueText(p).leftJustified(14) << " " << limitsText(p).leftJustified(11) << " "
                << p.ValueUnitDim().leftJustified(5) << " " << yes(p.Used()).leftJustified(4) << " "
                << yes(p.IsVisibleMe(level)).leftJustified(4) << " " << yes(p.IsEditableMe(level)) << "\n";
    }
    // The summary repeats the same totals the JSON form reports.
    ctx.out << items.Count() << " parameters, " << items.GetUsedParamNum() << " used; at level " << level << ": "
            << visible << " of the used ones visible, " << editable << " editable\n";
    return cli::ExitOk;
}

// lft_Unknown, and any value outside the switch, ends up as "unknown".
QString formatName(TLoadedFajlTypes t)
{
    switch (t) {
    case lft_SysDefFile: return QStringLiteral("parameter file");
    case lft_XMLFile: return QStringLiteral("plain XML");
    case lft_CSVFile: return QStringLiteral("table");
    case lft_TEXTFile: return QStringLiteral("text");
    case lft_Unknown: break;
    }
    return QStringLiteral("unknown");
}

// The three refusal codes take their wording from TSaveAndLoader::ReadRefusalText. Any code not
// listed is shown as "code N", for example "code 42".
QString codeText(int code)
{
    switch (code) {
    case slc_FileNotExist: return QStringLiteral("no such file, or no lines");
    case slc_ReadError: return QStringLiteral("the file does not read (XML that does not parse)");
    case slc_BadHeaderLine: return QStringLiteral("the header line is wrong or missing");
    case slc_NoValidItemAnnounced: return QStringLiteral("no valid item, though the file announces some");
    case slc_NoValidItemNoneAnnounced: return QStringLiteral("no valid item, none announced");
    case slc_MoreThanAnnounced: return QStringLiteral("more valid items than announced");
    case slc_FewerThanAnnounced: return QStringLiteral("fewer valid items than announced");
    case slc_NoAnnouncedCount: return QStringLiteral("the file announces no count");
    case slc_NothingAdded: return QStringLiteral("no item could be taken");
    case slc_NoDataElement: return QStringLiteral("\"Parameters_Data\" is missing");
    case slc_NoRootElement: return QStringLiteral("not a parameter file (root element)");
    case slc_NoValidItemNoCount: return QStringLiteral("no valid item");
    case slc_HeaderInvalid: return QStringLiteral("the header is missing or invalid");
    case slc_UnknownFileType: return QStringLiteral("the file format is unknown");
    case slc_CRCMismatch: return QStringLiteral("the checksum differs");
    case slc_NotARegularFile:
    case slc_FileTooLarge:
    case slc_TooComplex: return TSaveAndLoader::ReadRefusalText(code);
    default: break;
    }
    return QStringLiteral("code %1").arg(code);
}

// takeOption removes --decimal and --list from args, so anything else that still starts with "--"
// is an unknown option. Exactly one name must then remain, the file to check.
int check(cli::CliContext &ctx, QStringList args)
{
    QString decimal, list;
    bool decimalGiven = false, listGiven = false;
    if (!cli::takeOption(args, "--decimal", &decimal, &decimalGiven) || !cli::takeOption(args, "--list", &list, &listGiven))
        return fail(ctx, cli::ExitUsage, QStringLiteral("--decimal and --list need a value"));
    for (const QString &a : args)
        if (a.startsWith(QLatin1String("--")))
            return fail(ctx, cli::ExitUsage, QStringLiteral("unknown option \"%1\"").arg(a));
    if (args.size() != 1)
        return fail(ctx, cli::ExitUsage, QStringLiteral("check needs one FILE"));
    // The defaults come from the local settings in manual mode. A given separator must be exactly
    // one character, and SetNumberSeparators must accept the pair. For example "--decimal , --list
    // ," is refused as a usage error.
    TMyLocalSettingsInfo local;
    local.SetLocalSettingsMode(LSMode_Manual);
    const QChar dec = decimalGiven && decimal.size() == 1 ? decimal.at(0) : local.DecimalSeparator();
    const QChar sep = listGiven && list.size() == 1 ? list.at(0) : local.ListItemSeparator();
    if ((decimalGiven && decimal.size() != 1) || (listGiven && list.size() != 1) || !local.SetNumberSeparators(dec, sep))
        return fail(ctx, cli::ExitUsage, QStringLiteral("--decimal and --list must be two different separators"));

    const QString file = args.first();
    // The loader runs without a device: matching the file against device info is switched off, and
    // checksum checking is switched on. ReadFileToTemporary fills a temporary holder and returns a
    // count; any value of zero or below is treated as a failed read.
    TParameterSaveAndLoader loader;
    loader.SetLocalSettings(&local);
    loader.SetMonitoringDeviceInfoIsMatchOn(false);
    loader.SaveAndLoadSettings().SetCRCCheckSumOn(true);
    const int read = loader.ReadFileToTemporary(file);
    // A copy of the codes is taken so the checksum code can be removed below without touching the
    // loader.
    QList<int> codes = loader.LastLoadCodes();
    // Only the two XML kinds can carry a checksum. Every other case reports "none", including an
    // XML file that has no checksum, and drops any CRC mismatch code.
    const bool xml = loader.LastReadFileType() == lft_SysDefFile || loader.LastReadFileType() == lft_XMLFile;
    QString checksum = QStringLiteral("none");
    if (xml && loader.LastFileHadChecksum())
        checksum = codes.contains(slc_CRCMismatch) ? QStringLiteral("differs") : QStringLiteral("ok");
    else
        codes.removeAll(slc_CRCMismatch); // a file without a checksum is not faulty for it
    const TParameterItems &items = loader.TemporaryParameterHolder()->Parameters();
    const bool textFile = loader.LastReadFileType() == lft_CSVFile || loader.LastReadFileType() == lft_TEXTFile;
    // The separator hint is offered only for .csv or .txt files where nothing was read, and only
    // when the file existed and could be read. In that case wrong separators are a likely cause.
    const QString hint = textFile && read <= 0 && !codes.contains(slc_FileNotExist) && !codes.contains(slc_ReadError)
                             ? cli::separatorHint(local.DecimalSeparator(), local.ListItemSeparator())
                             : QString();
    const bool hasIdentity = loader.LoadedDeviceInfoPresent();
    const TDeviceIdentData &id = loader.LoadedDeviceInfo();

    // In JSON each item carries only its number, type and value. ok and the returned exit code use
    // the same test: something was read and no code remains.
    if (ctx.json) {
        QJsonArray list;
        for (int i = 0; i < items.Count(); ++i) {
            const TParameterItem &p = *items.Items(i);
            const bool text = p.ValueType() == t_pvalue_string || p.ValueType() == t_pvalue_string4;
            list.append(QJsonObject{{QStringLiteral("number"), p.ParameterNumberID()},
                                    {QStringLiteral("type"), ParamValueTypeName(p.ValueType())},
                                    {QStringLiteral("value"), text ? QJsonValue(XmlSafeText(TParameterSaveAndLoader::String4Text(p)))
                                                                   : QJsonValue(jsonNumber(p.Value()))}});
        }
        QJsonArray codeList;
        QJsonArray problems;
        for (int c : codes) {
            codeList.append(c);
            problems.append(codeText(c));
        }
        QJsonObject o{{QStringLiteral("ok"), read > 0 && codes.isEmpty()},
                      {QStringLiteral("file"), file},
                      {QStringLiteral("format"), formatName(loader.LastReadFileType())},
                      {QStringLiteral("checksum"), checksum},
                      {QStringLiteral("announced"), loader.LastAnnouncedCount()},
                      {QStringLiteral("count"), items.Count()},
                      {QStringLiteral("codes"), codeList},
                      {QStringLiteral("problems"), problems},
                      {QStringLiteral("items"), list}};
        // Title, version, module version and creation time exist only for the XML kinds. An
        // invalid creation time is left out rather than printed empty.
        if (xml) {
            o.insert(QStringLiteral("title"), loader.LoadedFileInfo().Title());
            o.insert(QStringLiteral("version"), loader.LoadedFileInfo().VersionNum());
            o.insert(QStringLiteral("module_version"), loader.LoadedFileInfo().ModuleVersionNum());
            if (loader.LoadedFileInfo().CreateDateTime().isValid())
                o.insert(QStringLiteral("created"), loader.LoadedFileInfo().CreateDateTime().toString(Qt::ISODate));
        }
        if (hasIdentity)
            o.insert(QStringLiteral("device"), QJsonObject{{QStringLiteral("factory_id"), int(id.FactoryID())},
                                                           {QStringLiteral("type_id"), int(id.TypeID())},
                                                           {QStringLiteral("type_name"), id.TypeName()},
                                                           {QStringLiteral("tag"), id.Tag()},
                                                           {QStringLiteral("descriptor"), id.Descriptor()}});
        if (!hint.isEmpty())
            o.insert(QStringLiteral("hint"), hint);
        // exit_code is written only on failure and always matches the value returned just below.
        if (read <= 0 || !codes.isEmpty())
            o.insert(QStringLiteral("exit_code"), int(cli::ExitFailure));
        cli::printJson(ctx, o);
        return read > 0 && codes.isEmpty() ? cli::ExitOk : cli::ExitFailure;
    }
    // The text form prints fewer fields than JSON: there is no module version, and no device tag
    // or descriptor.
    ctx.out << "file: " << file << "\n";
    ctx.out << "format: " << formatName(loader.LastReadFileType()) << "\n";
    if (xml) {
        ctx.out << "title: " << loader.LoadedFileInfo().Title() << "\n";
        ctx.out << "version: " << loader.LoadedFileInfo().VersionNum() << "\n";
        if (loader.LoadedFileInfo().CreateDateTime().isValid())
            ctx.out << "created: " << loader.LoadedFileInfo().CreateDateTime().toString(Qt::ISODate) << "\n";
    }
    if (hasIdentity)
        ctx.out << "device: manufacturer " << id.FactoryID() << ", type " << id.TypeID() << " (" << id.TypeName()
                << ")\n";
    ctx.out << "checksum: " << checksum << "\n";
    // A negative announced count means the file announces none and is shown as a dash.
    ctx.out << "announced: " << (loader.LastAnnouncedCount() < 0 ? QStringLiteral("-") : QString::number(loader.LastAnnouncedCount()))
            << "\n";
    ctx.out << "items: " << items.Count() << "\n";
    if (items.Count() > 0) {
        ctx.out << "No.   Type     Value\n";
        for (int i = 0; i < items.Count(); ++i) {
            const TParameterItem &p = *items.Items(i);
            const bool text = p.ValueType() == t_pvalue_string || p.ValueType() == t_pvalue_string4;
            ctx.out << p.DisplayName().leftJustified(5) << " " << ParamValueTypeName(p.ValueType()).leftJustified(8) << " "
                    << (text ? XmlSafeText(TParameterSaveAndLoader::String4Text(p)) : shortNumber(p.Value())) << "\n";
        }
    }
    // Standard output is flushed before the problems go to standard error, so each problem appears
    // after the listing it refers to.
    ctx.out.flush();
    for (int c : codes)
        ctx.err << "orvex-cli params: " << codeText(c) << " (" << c << ")\n";
    if (!hint.isEmpty())
        ctx.err << "orvex-cli params: " << hint << "\n";
    ctx.err.flush();
    return read > 0 && codes.isEmpty() ? cli::ExitOk : cli::ExitFailure;
}

// "check" is recognised only as the first argument, and everything after it is left for check to
// parse. For show and export, options may appear anywhere, either as "--name=value" or as "--name
// value". All other words are collected as positional arguments.
int runParams(cli::CliContext &ctx)
{
    if (!ctx.args.isEmpty() && ctx.args.first() == QLatin1String("check"))
        return check(ctx, ctx.args.mid(1));
    QStringList positional;
    QString device = QStringLiteral("zr560");
    int level = kNormalUserLevel;
    bool levelGiven = false;
    const QStringList &args = ctx.args;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        QString name, value;
        if (a.startsWith(QLatin1String("--"))) {
            // With no '=' the whole argument is the option name, and the value is taken from the
            // next argument. If no argument follows, it is a usage error.
            const qsizetype eq = a.indexOf(QLatin1Char('='));
            name = eq < 0 ? a : a.left(eq);
            if (name != QLatin1String("--device") && name != QLatin1String("--level"))
                return fail(ctx, cli::ExitUsage, QStringLiteral("unknown option \"%1\"").arg(a));
            if (eq >= 0) {
                value = a.mid(eq + 1);
            } else if (i + 1 < args.size()) {
                value = args.at(++i);
            } else {
                return fail(ctx, cli::ExitUsage, QStringLiteral("%1 needs a value").arg(name));
            }
        } else {
            positional << a;
            continue;
        }
        // The device name is lowercased, so "ZR560" is accepted. The error message quotes what the
        // user typed.
        if (name == QLatin1String("--device")) {
            device = value.toLower();
            if (device != QLatin1String("zr560") && device != QLatin1String("generic"))
                return fail(ctx, cli::ExitUsage,
                            QStringLiteral("unknown device \"%1\" (zr560 or generic)").arg(value));
        } else {
            // toInt limits the level to 0 to 255, so the later cast to quint8 keeps the value
            // unchanged.
            if (!cli::toInt(value, 0, 255, &level))
                return fail(ctx, cli::ExitUsage, QStringLiteral("--level must be 0 to 255, not \"%1\"").arg(value));
            levelGiven = true;
        }
    }
    if (positional.isEmpty())
        return fail(ctx, cli::ExitUsage, QStringLiteral("needs show, export or check"));
    // The first positional word is the action and any others are files. show takes none, while
    // export takes exactly one and refuses --level.
    const QString what = positional.takeFirst();
    if (what != QLatin1String("show") && what != QLatin1String("export"))
        return fail(ctx, cli::ExitUsage, QStringLiteral("unknown action \"%1\" (show, export or check)").arg(what));
    if (what == QLatin1String("show") && !positional.isEmpty())
        return fail(ctx, cli::ExitUsage, QStringLiteral("show takes no file"));
    if (what == QLatin1String("export")) {
        if (positional.size() != 1)
            return fail(ctx, cli::ExitUsage, QStringLiteral("export needs one FILE"));
        if (levelGiven)
            return fail(ctx, cli::ExitUsage, QStringLiteral("--level belongs to show"));
    }

    // Only two list names are possible here, because the device was already limited to zr560 or
    // generic.
    const QString listName = QString::fromLatin1(device == QLatin1String("zr560") ? kZR560ParameterListName
                                                                                  : kGenericParameterListName);
    TParameterHolder holder;
    QString error;
    // A list that fails to load exits with ExitFailure rather than a usage error, naming the list
    // and the loader's reason.
    if (!LoadBuiltInParameterList(holder.Parameters(), listName, &error))
        return fail(ctx, cli::ExitFailure, QStringLiteral("%1: %2").arg(listName, error));

    if (what == QLatin1String("show"))
        return show(ctx, device, holder.Parameters(), quint8(level));

    const QString file = positional.first();
    // The file is written in the invariant text form, so numbers always have a decimal point
    // whatever the locale. An empty QDateTime is passed as the time. The return value is the
    // number of parameters written, and zero counts as a failure.
    const int written = holder.SaveToFile(file, true, TParamListTextForm::Invariant(), QDateTime(), &error);
    if (written == 0)
        return fail(ctx, cli::ExitFailure, QStringLiteral("cannot write \"%1\": %2").arg(file, error));
    if (ctx.json)
        cli::printJson(ctx, {{QStringLiteral("ok"), true},
                             {QStringLiteral("device"), device},
                             {QStringLiteral("file"), file},
                             {QStringLiteral("parameters"), written}});
    else
        ctx.out << written << " parameters written to " << file << "\n";
    return cli::ExitOk;
}

// This namespace-scope object registers the verb during static initialisation, so the command is
// known before any argument is read.
const cli::CliVerbRegistrar reg(verb);

} // namespace
