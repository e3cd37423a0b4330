// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli vmt: a ZR560's level-to-volume table read from the device, or written to it
// after the table check.
#include "cli.h"
#include "cli_options.h"
#include "cmd_vmt_files.h"
#include "zr560_session.h"

#include "devices/hart_qor_zr560.h"
#include "tables/vmt_holder.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

using namespace orvex;

namespace {

// Declared ahead so verb can name runVmt, and runVmt can pass verb to usageError.
int runVmt(cli::CliContext &ctx);

const cli::CliVerb verb{
    "vmt", "read or write a ZR560's level-to-volume table",
    "orvex-cli vmt read --port PATH [--address N | --long-address HEX] [--json]\n"
    "orvex-cli vmt write LEVEL:VOLUME ... --port PATH [--address N | --long-address HEX] [--json]\n"
    "orvex-cli vmt write --clear --port PATH [--address N | --long-address HEX]\n"
    "orvex-cli vmt save FILE --port PATH [--address N | --long-address HEX] [--checksum] [--decimal C] [--list C] [--json]\n"
    "orvex-cli vmt load FILE [--write] [--any-device] --port PATH [--address N | --long-address HEX] [--decimal C] [--list C] [--json]\n"
    "orvex-cli vmt check FILE [--decimal C] [--list C] [--json]\n"
    "  read: the table's points (level in the device's length unit, volume in its volume unit).\n"
    "  write: replaces the device's table with the points given in order (at most 20; each\n"
    "  later point higher in level and in volume), then reads it back. --clear empties it.\n"
    "  Nothing is sent when the table check fails (exit 2).\n"
    "  save: reads the table and saves it: FILE.lin (or no extension) a table file naming the\n"
    "  device, .xml plain XML, .csv the table text; --checksum adds the file's checksum.\n"
    "  load: reads FILE (.lin, .xml, .csv, or the older text format) into the device's table\n"
    "  and shows it; --write then writes it to the device after the table check and reads it\n"
    "  back. A file saved for another device type is refused unless --any-device is given;\n"
    "  a file that is faulty (a count or checksum that differs, more than 20 points) is not\n"
    "  written (exit 3).\n"
    "  check: reads FILE without a device and tells its format, header, checksum, points and\n"
    "  the table check; exit 3 when it cannot be read, is faulty or fails the check.\n"
    "  --decimal and --list: the decimal and list separators of the text formats (and of a\n"
    "  saved XML file); the system's by default.",
    runVmt};

// Turns the code and place from CheckVMTTable into text: 1 and 2 name the point whose level or
// volume does not rise, -1 a single point with a zero, 255 a table without valued points. Any
// other code is shown as a number. The file subcommands keep their own copy of this mapping.
QString checkText(int code, int at)
{
    switch (code) {
    case 1: return QStringLiteral("point %1: its level is not above the level of the point before").arg(at);
    case 2: return QStringLiteral("point %1: its volume is not above the volume of the point before").arg(at);
    case -1: return QStringLiteral("point %1: a single point needs a level and a volume other than 0").arg(at);
    case 255: return QStringLiteral("the table has no point with values");
    default: return QStringLiteral("the table check failed (code %1)").arg(code);
    }
}

// The points in the order given, each one a point with values (0:0 too): the table that is
// checked is the table that is sent.
void fillTable(TVMTHolder &t, const QList<QPair<float, float>> &points)
{
    // The size is set first so Items(i) exists for every index from 0 to points.size() - 1.
    t.SetTableSize(int(points.size()));
    for (int i = 0; i < points.size(); ++i) {
        TVMTItem &p = *t.Items(i);
        p.SetInputValue(points[i].first);
        p.SetOutputValue(points[i].second);
        p.SetValueOkValid(true);
    }
}

// Reads the units from the device object, so the units must have been read before, as readTable
// does. Every value goes through floatText, and JSON turns that text back into a double, so both
// outputs show the same digits.
void printTable(cli::CliContext &ctx, cli::Zr560Session &zs)
{
    const TVMTHolder &t = zs.Dev().VMT_Table();
    const QString lu = zs.Dev().GetLengthUnit(), vu = zs.Dev().GetVolumeUnit();
    if (ctx.json) {
        QJsonArray points;
        for (int i = 0; i < t.TableSize(); ++i)
            points.append(QJsonObject{{QStringLiteral("point"), i + 1},
                                      {QStringLiteral("level"), cli::floatText(t.Items(i)->InputValue()).toDouble()},
                                      {QStringLiteral("volume"), cli::floatText(t.Items(i)->OutputValue()).toDouble()}});
        cli::printJson(ctx, {{QStringLiteral("ok"), true},
                             {QStringLiteral("size"), t.TableSize()},
                             {QStringLiteral("level_unit"), lu},
                             {QStringLiteral("volume_unit"), vu},
                             {QStringLiteral("points"), points}});
        return;
    }
    ctx.out << "size: " << t.TableSize() << "\n";
    // An empty table prints only "size: 0", without a column header.
    if (t.TableSize() > 0)
        ctx.out << "point  level [" << lu << "]  volume [" << vu << "]\n";
    for (int i = 0; i < t.TableSize(); ++i)
        ctx.out << QString::number(i + 1).rightJustified(5) << "  " << cli::floatText(t.Items(i)->InputValue()).rightJustified(12)
                << "  " << cli::floatText(t.Items(i)->OutputValue()).rightJustified(12) << "\n";
}

// Gives ExitOk, or the exit code from FailBatch after that method has reported the error. On
// success the device object holds the units and the table that printTable shows.
int readTable(cli::CliContext &ctx, cli::Zr560Session &zs)
{
    THART_QorZR560 &dev = zs.Dev();
    // The units first, so the points are shown with them.
    dev.ClearBatchList();
    // The batch list was cleared just before, so only these two batches run, in this order.
    dev.AddBatchTo_UnitsReadBatch();
    dev.AddBatchTo_VMTReadBatch();
    cli::ProgressLine line(ctx);
    const cli::SessionResult r =
        zs.RunBatch(sys_stat_GETVMT, [&](int done) { line.show(QStringLiteral("reading the table: %1").arg(done)); });
    // The progress line is cleared before the result is looked at, so any failure message starts
    // on a line of its own.
    line.clear();
    if (r != cli::SessionResult::Ok)
        return zs.FailBatch(ctx, "vmt", r);
    return cli::ExitOk;
}

int runVmt(cli::CliContext &ctx)
{
    // A copy, because takeFirst and the removeAll calls below change the list.
    QStringList args = ctx.args;
    if (args.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("read or write?"));
    // save, load and check parse their own options from ctx.args, so they are sent on before any
    // option is taken here.
    if (cli::isVmtFileSubcommand(args.first()))
        return cli::runVmtFileSubcommand(ctx);
    const QString sub = args.takeFirst();
    cli::SessionOptions o;
    // Port and address options are taken out of args; the error text of a faulty option becomes a
    // usage error.
    if (const QString e = cli::takeSessionOptions(args, o); !e.isEmpty())
        return cli::usageError(ctx, verb, e);
    // The flag is already held in ctx.json. It is dropped here so it is not read as a LEVEL:VOLUME
    // point.
    args.removeAll(QStringLiteral("--json"));
    // Every "--clear" is removed; giving it twice counts the same as giving it once.
    const bool clear = args.removeAll(QStringLiteral("--clear")) > 0;
    if (sub != QLatin1String("read") && sub != QLatin1String("write"))
        return cli::usageError(ctx, verb,
                               QStringLiteral("unknown subcommand \"%1\" (read, write, save, load or check)").arg(sub));
    // read accepts only session options; a point or --clear is refused.
    if (sub == QLatin1String("read") && (!args.isEmpty() || clear))
        return cli::usageError(ctx, verb, QStringLiteral("read takes no values"));

    QList<QPair<float, float>> points;
    // Each remaining argument must split at ':' into exactly two numbers. "2.5:1200" gives 2.5 and
    // 1200. "2.5" or "1:2:3" leave the ok flags false and are refused.
    for (const QString &a : args) {
        const QStringList parts = a.split(QLatin1Char(':'));
        bool ok1 = false, ok2 = false;
        const double in = parts.size() == 2 ? parts[0].toDouble(&ok1) : 0;
        const double out = parts.size() == 2 ? parts[1].toDouble(&ok2) : 0;
        // The 3.4e38 bound keeps each value within float range, so float(in) below stays finite.
        // "1e39:5" is refused here, and so are "inf" and "nan".
        if (!ok1 || !ok2 || !std::isfinite(in) || !std::isfinite(out) || std::fabs(in) > 3.4e38 || std::fabs(out) > 3.4e38)
            return cli::usageError(ctx, verb, QStringLiteral("\"%1\" is not LEVEL:VOLUME (2.5:1200)").arg(a));
        points.append({float(in), float(out)});
    }
    if (sub == QLatin1String("write")) {
        // Exactly one of the two is needed: "--clear 1:2" and a bare "write" are both usage
        // errors.
        if (clear == !points.isEmpty())
            return cli::usageError(ctx, verb, QStringLiteral("write takes LEVEL:VOLUME points or --clear"));
        // The size limit is tested before the table check, so a table that is too long is reported
        // by its count, not by a point.
        if (points.size() > THART_QorZR560::kVMTTableMaxSize)
            return cli::failVerb(ctx, "vmt", cli::ExitUsage,
                                 QStringLiteral("the table holds at most %1 points, %2 were given")
                                     .arg(THART_QorZR560::kVMTTableMaxSize)
                                     .arg(points.size()));
        // The check runs on a table of its own before anything is opened or sent.
        TVMTHolder check;
        // Filled by the same function that later fills the device's table, so the table checked is
        // the table sent.
        fillTable(check, points);
        int code = 0, at = 0;
        // --clear skips the check: the check table is then empty, and an empty table would fail
        // with code 255.
        if (!clear && !CheckVMTTable(&check, code, at))
            return cli::failVerb(ctx, "vmt", cli::ExitUsage, checkText(code, at) + QStringLiteral(". Nothing was written."));
    }

    // The port is opened only after every argument and table check has passed, so bad input never
    // touches the device.
    cli::Zr560Session zs(o);
    if (const int code = zs.Open(ctx, "vmt"); code != cli::ExitOk)
        return code;
    if (sub == QLatin1String("write")) {
        THART_QorZR560 &dev = zs.Dev();
        // Cleared so that only the clear or write batch runs.
        dev.ClearBatchList();
        if (clear) {
            dev.AddBatchTo_VMTClearBatch();
        } else {
            // The device's own table is overwritten with the points that passed the check above.
            fillTable(dev.VMT_Table(), points);
            dev.AddBatchTo_VMTWriteBatch();
        }
        cli::ProgressLine line(ctx);
        const cli::SessionResult r =
            zs.RunBatch(sys_stat_SendVMT, [&](int done) { line.show(QStringLiteral("writing the table: %1").arg(done)); });
        line.clear();
        // FailBatch reports first and sets the exit code. Whatever the read-back shows, that
        // failure code is what is returned.
        if (r != cli::SessionResult::Ok) {
            const int code = zs.FailBatch(ctx, "vmt", r);
            // When the port failed, no read-back is tried.
            if (r == cli::SessionResult::PortFailed)
                return code;
            // Stopped part-way: some points may be in the device. Read it back and show
            // what it holds now.
            if (r == cli::SessionResult::Interrupted)
                zs.Session().ResumeAfterInterrupt();
            // After an interrupt the session is resumed first, so this read can run.
            const int back = readTable(ctx, zs);
            if (back == cli::ExitOk) {
                ctx.err << "The table write stopped part-way; the device now holds " << dev.VMT_Table().TableSize()
                        << " point(s), shown below.\n";
                ctx.err.flush();
                if (!ctx.json) // the failure is the one JSON document
                    printTable(ctx, zs);
            } else {
                ctx.err << "The table could not be read back: what reached the device is not known (orvex-cli vmt "
                           "read).\n";
            }
            return code;
        }
    }
    // Used both for read and as the read-back after a successful write.
    if (const int code = readTable(ctx, zs); code != cli::ExitOk) {
        if (sub == QLatin1String("write"))
            ctx.err << "The table was written (the device took every point); only reading it back failed.\n";
        return code;
    }
    printTable(ctx, zs);
    return cli::ExitOk;
}

const cli::CliVerbRegistrar reg(verb);

} // namespace

namespace cli {

// Exported wrapper so the save and load subcommands read the table the same way, units included.
int readVmtTable(CliContext &ctx, Zr560Session &zs) { return readTable(ctx, zs); }

// Exported wrapper so load shows the table in the same format as read.
void printVmtTable(CliContext &ctx, Zr560Session &zs) { printTable(ctx, zs); }

} // namespace cli
