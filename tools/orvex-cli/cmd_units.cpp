// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli units: the engineering unit table, in the order the unit pickers show it.
#include "cli.h"

#include "devicedata/units.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace orvex;

namespace {

// Returns the unit class's type name with every "hvucType_" occurrence removed, so both the JSON
// "class" field and the text column show the shorter name.
QString className(int cls)
{
    return UnitClassTypeName(cls).remove(QStringLiteral("hvucType_"));
}

// Declared ahead so that verb can name runUnits, and runUnits can pass verb back to usageError.
int runUnits(cli::CliContext &ctx);

const cli::CliVerb verb{"units", "list the engineering unit codes", "orvex-cli units [--json]", runUnits};

int runUnits(cli::CliContext &ctx)
{
    // Any argument left in ctx.args is refused, so "--json" must already have been taken out into
    // ctx.json before this runs.
    if (!ctx.args.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("takes no arguments"));

    THARTUnitCodeTableComp table;
    const THARTUnitCodeTableOneItemType *entries = HARTUnitCodeTable();
    // These four codes are not listed from the entries array; their text comes from looking each
    // code up through table.GetUnitStrByUnitCode.
    const int specials[] = {250, 251, 252, 253};

    if (ctx.json) {
        QJsonArray units;
        // One JSON object per entry, in the table's own order, for indices 0 to
        // kHARTUnitCodeTableSize - 1.
        for (int i = 0; i < kHARTUnitCodeTableSize; ++i) {
            units.append(QJsonObject{{QStringLiteral("code"), entries[i].UnitCode},
                                     {QStringLiteral("text"), QString::fromLatin1(entries[i].UnitStr)},
                                     {QStringLiteral("class"), className(entries[i].UnitClassType)}});
        }
        QJsonArray special;
        for (int code : specials)
            special.append(QJsonObject{{QStringLiteral("code"), code},
                                       {QStringLiteral("text"), table.GetUnitStrByUnitCode(quint16(code))}});
        cli::printJson(ctx, {{QStringLiteral("units"), units}, {QStringLiteral("special"), special}});
        return cli::ExitOk;
    }

    // Text columns: the code is right-justified to 4 characters and the unit text is
    // left-justified to 10. A longer unit text is not cut, so it pushes its class column to the
    // right.
    ctx.out << "code  unit        class\n";
    for (int i = 0; i < kHARTUnitCodeTableSize; ++i) {
        ctx.out << QString::number(entries[i].UnitCode).rightJustified(4) << "  "
                << QString::fromLatin1(entries[i].UnitStr).leftJustified(10) << "  "
                << className(entries[i].UnitClassType) << "\n";
    }
    ctx.out << "special codes:\n";
    for (int code : specials)
        ctx.out << QString::number(code).rightJustified(4) << "  " << table.GetUnitStrByUnitCode(quint16(code)) << "\n";
    return cli::ExitOk;
}

// Constructed during static initialization; verb is handed to the registrar only here.
const cli::CliVerbRegistrar reg(verb);

} // namespace
