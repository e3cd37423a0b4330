// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli params: the parameter lists built into the program, shown as a table or JSON
// for one user level, or written out as a parameter list document.
#include "cli.h"
#include "cli_options.h"

#include "params/builtin_param_lists.h"
#include "params/param_holder.h"
#include "params/param_text.h"

#include <QJsonArray>
#include <QJsonObject>

#include <charconv>

using namespace orvex;

namespace {

int runParams(cli::CliContext &ctx);

const cli::CliVerb verb{"params", "show or export a built-in parameter list",
                        "orvex-cli params show [--device zr560|generic] [--level N] [--json]\n"
                        "orvex-cli params export FILE [--device zr560|generic] [--json]\n"
                        "  show: every parameter of the device's list with its type, group, value, limits,\n"
                        "  unit, and whether a user of level N (0 to 255, default 17: the normal user of the\n"
                        "  parameter windows) sees and may edit it.\n"
                        "  export: writes the list as a parameter list document (numbers with a decimal\n"
                        "  point), replacing FILE.\n"
                        "  --device: zr560 (default) or generic (the maker's other transmitters).",
                        runParams};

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
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QByteArray(buf, int(r.ptr - buf)).toDouble();
}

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

QString limitsText(const TParameterItem &p)
{
    if (!p.MinValueCheck() && !p.MaxValueCheck())
        return QStringLiteral("-");
    return (p.MinValueCheck() ? shortNumber(p.MinValue()) : QString()) + QStringLiteral("..")
        + (p.MaxValueCheck() ? shortNumber(p.MaxValue()) : QString());
}

QString groupText(const TParameterItem &p)
{
    const QString name = ParamGroupName(p.ParamGroup());
    return name.isEmpty() ? QStringLiteral("-") : name;
}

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
    if (p.ValueType() == t_pvalue_string)
        o.insert(QStringLiteral("max_length"), int(p.ValueInStrMaxLength()));
    return o;
}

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
    ctx.out << items.Count() << " parameters, " << items.GetUsedParamNum() << " used; at level " << level << ": "
            << visible << " of the used ones visible, " << editable << " editable\n";
    return cli::ExitOk;
}

int runParams(cli::CliContext &ctx)
{
    QStringList positional;
    QString device = QStringLiteral("zr560");
    int level = kNormalUserLevel;
    bool levelGiven = false;
    const QStringList &args = ctx.args;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        QString name, value;
        if (a.startsWith(QLatin1String("--"))) {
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
        if (name == QLatin1String("--device")) {
            device = value.toLower();
            if (device != QLatin1String("zr560") && device != QLatin1String("generic"))
                return fail(ctx, cli::ExitUsage,
                            QStringLiteral("unknown device \"%1\" (zr560 or generic)").arg(value));
        } else {
            if (!cli::toInt(value, 0, 255, &level))
                return fail(ctx, cli::ExitUsage, QStringLiteral("--level must be 0 to 255, not \"%1\"").arg(value));
            levelGiven = true;
        }
    }
    if (positional.isEmpty())
        return fail(ctx, cli::ExitUsage, QStringLiteral("needs show or export"));
    const QString what = positional.takeFirst();
    if (what != QLatin1String("show") && what != QLatin1String("export"))
        return fail(ctx, cli::ExitUsage, QStringLiteral("unknown action \"%1\" (show or export)").arg(what));
    if (what == QLatin1String("show") && !positional.isEmpty())
        return fail(ctx, cli::ExitUsage, QStringLiteral("show takes no file"));
    if (what == QLatin1String("export")) {
        if (positional.size() != 1)
            return fail(ctx, cli::ExitUsage, QStringLiteral("export needs one FILE"));
        if (levelGiven)
            return fail(ctx, cli::ExitUsage, QStringLiteral("--level belongs to show"));
    }

    const QString listName = QString::fromLatin1(device == QLatin1String("zr560") ? kZR560ParameterListName
                                                                                  : kGenericParameterListName);
    TParameterHolder holder;
    QString error;
    if (!LoadBuiltInParameterList(holder.Parameters(), listName, &error))
        return fail(ctx, cli::ExitFailure, QStringLiteral("%1: %2").arg(listName, error));

    if (what == QLatin1String("show"))
        return show(ctx, device, holder.Parameters(), quint8(level));

    const QString file = positional.first();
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

const cli::CliVerbRegistrar reg(verb);

} // namespace
