// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli convert: converts a value between two unit codes with the program's converter.
#include "cli.h"

#include "devicedata/units.h"
#include "devicedata/value_converter.h"

#include <QJsonObject>
#include <QLocale>

#include <cmath>

using namespace orvex;

namespace {

int runConvert(cli::CliContext &ctx);

// The verb record is passed to every usageError call below, and reg registers it at the end of the
// file.
const cli::CliVerb verb{"convert", "convert a value between engineering units",
                        "orvex-cli convert VALUE FROM TO [--decimals N] [--json]\n"
                        "  FROM and TO are unit codes (0 to 255) or unit texts as \"orvex-cli units\" lists them;\n"
                        "  a text that several codes share (\"mmH2O\", \"t\") must be given as its code.\n"
                        "  --decimals N (0 to 14) rounds half away from zero.",
                        runConvert};

// A unit code from a number or from its text (exact first, then ignoring case).
bool resolveUnit(const THARTUnitCodeTableComp &table, const QString &arg, quint16 &code, QString &error)
{
    // toUInt in base 10 accepts only digits, so unit texts and negative numbers such as "-1" fall
    // through to the text search below.
    bool isNumber = false;
    const uint n = arg.toUInt(&isNumber, 10);
    if (isNumber) {
        // A number above 255 is refused before it is narrowed into the quint16; "300" gives this
        // error and is never truncated to another code.
        if (n > 255) {
            error = QStringLiteral("unit code %1 is out of range (0 to 255)").arg(arg);
            return false;
        }
        code = quint16(n);
        return true;
    }
    // An empty argument gets its own message rather than "unknown unit".
    if (arg.isEmpty()) {
        error = QStringLiteral("empty unit");
        return false;
    }
    // The search makes at most two passes, case-sensitive and then case-insensitive. The second
    // pass runs only when the first matched nothing, so an exact spelling always wins over a match
    // that ignores case.
    QList<quint16> candidates;
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        const THARTUnitCodeTableOneItemType *entries = HARTUnitCodeTable();
        // Every table entry is compared and entries without text are skipped. A text that several
        // entries share adds several candidates, which later gives the ambiguity error.
        for (int i = 0; i < kHARTUnitCodeTableSize; ++i) {
            const QString text = QString::fromLatin1(entries[i].UnitStr);
            if (!text.isEmpty() && text.compare(arg, cs) == 0)
                candidates.append(entries[i].UnitCode);
        }
        // Codes 252 and 253 are also matched through the table's own text lookup, in the same pass
        // and with the same case rule as the entries.
        for (quint16 special : {quint16(252), quint16(253)}) {
            if (table.GetUnitStrByUnitCode(special).compare(arg, cs) == 0)
                candidates.append(special);
        }
        if (!candidates.isEmpty())
            break;
    }
    if (candidates.isEmpty()) {
        error = QStringLiteral("unknown unit \"%1\" (orvex-cli units lists them)").arg(arg);
        return false;
    }
    // Two or more matching codes are refused, and the message lists them so the user can give one
    // as a number.
    if (candidates.size() > 1) {
        QStringList codes;
        for (quint16 c : candidates)
            codes << QString::number(c);
        error = QStringLiteral("unit \"%1\" is ambiguous (codes %2); give the code").arg(arg, codes.join(QStringLiteral(", ")));
        return false;
    }
    code = candidates.first();
    return true;
}

// Falls back to "(code N)" when the table has no text for the code, so a message never shows a
// blank unit.
QString unitLabel(const THARTUnitCodeTableComp &table, quint16 code)
{
    const QString text = table.GetUnitStrByUnitCode(code);
    return text.isEmpty() ? QStringLiteral("(code %1)").arg(code) : text;
}

QJsonObject unitJson(const THARTUnitCodeTableComp &table, quint16 code)
{
    // The class name loses its "hvucType_" prefix, so hvucType_X is shown as X.
    return {{QStringLiteral("code"), code},
            {QStringLiteral("text"), table.GetUnitStrByUnitCode(code)},
            {QStringLiteral("class"),
             UnitClassTypeName(table.GetUnitClassTypeByUnitCode(code)).remove(QStringLiteral("hvucType_"))}};
}

int runConvert(cli::CliContext &ctx)
{
    QStringList positional;
    int decimals = -1;
    bool haveDecimals = false;
    // Any argument that is neither --decimals nor another "--" option is positional. A negative
    // value such as "-5" does not start with "--", so it stays a VALUE.
    for (int i = 0; i < ctx.args.size(); ++i) {
        const QString &a = ctx.args.at(i);
        QString decimalsText;
        if (a == QLatin1String("--decimals")) {
            // "--decimals" as the last argument has no value to take.
            if (i + 1 >= ctx.args.size())
                return cli::usageError(ctx, verb, QStringLiteral("--decimals needs a number"));
            decimalsText = ctx.args.at(++i);
        } else if (a.startsWith(QLatin1String("--decimals="))) {
            decimalsText = a.mid(int(qstrlen("--decimals=")));
        } else if (a.startsWith(QLatin1String("--"))) {
            return cli::usageError(ctx, verb, QStringLiteral("unknown option \"%1\"").arg(a));
        } else {
            positional << a;
            // Positional arguments skip the decimals check below, which runs only when one of the
            // two --decimals forms set decimalsText.
            continue;
        }
        bool ok = false;
        decimals = decimalsText.toInt(&ok);
        // Text that is not a number, or a value outside 0 to 14, is refused; "--decimals=15" fails
        // here.
        if (!ok || decimals < 0 || decimals > 14)
            return cli::usageError(ctx, verb, QStringLiteral("--decimals must be 0 to 14, not \"%1\"").arg(decimalsText));
        haveDecimals = true;
    }
    // Exactly VALUE, FROM and TO are required, so with options removed the count must be 3.
    if (positional.size() != 3)
        return cli::usageError(ctx, verb, QStringLiteral("needs VALUE FROM TO"));

    bool ok = false;
    // The C locale fixes '.' as the decimal point whatever the system locale, so "1,5" is refused.
    // isfinite also refuses values such as "inf" and "nan".
    const double value = QLocale::c().toDouble(positional.at(0), &ok);
    if (!ok || !std::isfinite(value))
        return cli::usageError(ctx, verb, QStringLiteral("\"%1\" is not a number").arg(positional.at(0)));

    THARTValueConverter converter;
    const auto *table = static_cast<const THARTUnitCodeTableComp *>(converter.UnitCodeTable());
    quint16 from = 0, to = 0;
    QString error;
    // The two calls are joined with ||, so error holds the message of the first unit that fails
    // and the second unit is not resolved.
    if (!resolveUnit(*table, positional.at(1), from, error) || !resolveUnit(*table, positional.at(2), to, error))
        return cli::usageError(ctx, verb, error);

    double result = value;
    // -1 asks the converter not to round. On failure, result is not used.
    if (!converter.ConvertValueByUnitCode(value, from, to, result, haveDecimals ? decimals : -1)) {
        // The failure reason is picked by comparing unit classes. Different classes mean different
        // quantities; the same class means the converter simply has no path between the two codes.
        const int fromClass = table->GetUnitClassTypeByUnitCode(from);
        const int toClass = table->GetUnitClassTypeByUnitCode(to);
        const QString why = fromClass != toClass ? QStringLiteral("the units measure different quantities")
                                                 : QStringLiteral("there is no conversion between these codes");
        return cli::usageError(ctx, verb,
                               QStringLiteral("cannot convert %1 (code %2) to %3 (code %4): %5")
                                   .arg(unitLabel(*table, from))
                                   .arg(from)
                                   .arg(unitLabel(*table, to))
                                   .arg(to)
                                   .arg(why));
    }
    // With --decimals the text comes from the converter's string overload, which does the
    // rounding. Otherwise it is printed with 15 significant digits, so 1/3 shows as
    // 0.333333333333333.
    const QString text = haveDecimals ? converter.ConvertValueByUnitCode(value, from, to, decimals)
                                      : QString::number(result, 'g', 15);
    if (ctx.json) {
        // The JSON carries both the unrounded number in "result" and the printed text.
        cli::printJson(ctx, {{QStringLiteral("value"), value},
                             {QStringLiteral("from"), unitJson(*table, from)},
                             {QStringLiteral("to"), unitJson(*table, to)},
                             {QStringLiteral("result"), result},
                             {QStringLiteral("text"), text}});
    } else {
        ctx.out << text << " " << unitLabel(*table, to) << "\n";
    }
    return cli::ExitOk;
}

// Registers the verb when the program starts, during static initialisation.
const cli::CliVerbRegistrar reg(verb);

} // namespace
