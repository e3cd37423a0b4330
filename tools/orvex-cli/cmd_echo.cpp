// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli echo read: one echo curve of a ZR560, block by block, with its level echo,
// threshold and pulse information; the points as CSV and the picture as SVG on request.
#include "cli.h"
#include "cli_options.h"
#include "zr560_session.h"

#include "base/safe_file.h"
#include "devices/echo_curve.h"
#include "devices/echo_curve_geometry.h"
#include "devices/echo_curve_svg.h"
#include "devices/hart_qor_zr560.h"

#include <QJsonObject>

using namespace orvex;

namespace {

int runEcho(cli::CliContext &ctx);

const cli::CliVerb verb{
    "echo", "read a ZR560's echo curve",
    "orvex-cli echo read --port PATH [--address N | --long-address HEX] [--gain 0-3] [--csv FILE] [--svg FILE] [--json]\n"
    "  Reads one echo curve block by block (a progress line on a terminal) with the device's\n"
    "  pulse information, and prints the number of points, the gain, the threshold and the\n"
    "  level echo's distance in the device's length unit. --gain asks for a gain (0 to 3);\n"
    "  without it the device uses its own. --csv writes the points (distance, volts), --svg\n"
    "  the picture; each file is replaced whole or not at all.",
    runEcho};

// Writes a header line and then one line per curve point, in the curve's own order. The whole text
// is built in memory first and handed to SaveWholeFile in one call.
bool writeCsv(const TEchoCurveGeometry &g, const QString &file, QString *error)
{
    // The first column is named after the geometry's length unit, with mm when the unit is empty:
    // a unit of "in" gives the header distance_in,volts.
    QByteArray text = QStringLiteral("distance_%1,volts\n").arg(g.Unit.isEmpty() ? QStringLiteral("mm") : g.Unit).toUtf8();
    // Each coordinate is printed with up to 9 significant digits in the shorter of plain or
    // exponent form, so 0.0125 stays 0.0125 and 1234567891 becomes 1.23456789e+09.
    for (const TEchoCurvePoint &p : g.Curve)
        text += QByteArray::number(p.X, 'g', 9) + ',' + QByteArray::number(p.Y, 'g', 9) + '\n';
    return SaveWholeFile(file, text, error);
}

int runEcho(cli::CliContext &ctx)
{
    // The verb takes exactly one subcommand, read, as its first argument; anything else, or
    // nothing, is a usage error before any option is looked at.
    QStringList args = ctx.args;
    if (args.isEmpty() || args.first() != QLatin1String("read"))
        return cli::usageError(ctx, verb, QStringLiteral("echo read is the one subcommand"));
    args.removeFirst();
    // Session options are taken out of the list first, so the loop below sees only this verb's own
    // options.
    cli::SessionOptions o;
    if (const QString e = cli::takeSessionOptions(args, o); !e.isEmpty())
        return cli::usageError(ctx, verb, e);
    QString csv, svg;
    // 4 lies outside the 0 to 3 that --gain accepts; it is what is handed to the device when
    // --gain is not given.
    int gain = 4;
    // Every --json is removed, wherever it stands, so the loop below never rejects it as unknown.
    args.removeAll(QStringLiteral("--json"));
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        // An option that needs a value but stands last is refused here, so the takeFirst and first
        // calls below always find an element.
        if ((a == QLatin1String("--csv") || a == QLatin1String("--svg") || a == QLatin1String("--gain")) &&
            args.isEmpty())
            return cli::usageError(ctx, verb, QStringLiteral("%1 needs a value").arg(a));
        if (a == QLatin1String("--csv")) {
            csv = args.takeFirst();
        } else if (a == QLatin1String("--svg")) {
            svg = args.takeFirst();
        } else if (a == QLatin1String("--gain")) {
            long long n = 0;
            // The value is removed only once it parses within 0 to 3; --gain 7 or --gain x ends
            // with a usage error.
            if (!cli::parseInt(args.first(), 0, 3, &n))
                return cli::usageError(ctx, verb, QStringLiteral("--gain wants 0 to 3"));
            args.removeFirst();
            gain = int(n);
        } else {
            return cli::usageError(ctx, verb, QStringLiteral("unknown argument \"%1\"").arg(a));
        }
    }

    cli::Zr560Session zs(o);
    // Open reports its own failure, and its exit code is returned unchanged.
    if (const int code = zs.Open(ctx, "echo"); code != cli::ExitOk)
        return code;
    THART_QorZR560 &dev = zs.Dev();
    // The length unit and the calibration speeds first: the curve is drawn in that unit, and
    // the speeds give the distance between its points.
    dev.ClearBatchList();
    dev.AddBatchTo_EchoCurveScaleReadBatch();
    dev.SetAskedGain_OscilloscopeFncCORVANEPCField(uint8_t(gain));
    dev.AddBatchTo_OscDataReadBatch();
    cli::ProgressLine line(ctx);
    // The callback's int argument is ignored; each call reads the block counters from the echo
    // holder.
    const cli::SessionResult r = zs.RunBatch(sys_stat_ReadingDeviceData, [&](int) {
        const int blocks = zs.Echo().NumberOfBlocks();
        const int at = zs.Echo().LastRefreshedBlockIndex();
        // Nothing is shown until the block count is known, and the index is clamped to 0..blocks,
        // so an index of -1 with 12 blocks shows block 0/12.
        if (blocks > 0)
            line.show(QStringLiteral("echo curve: block %1/%2").arg(std::min(std::max(at, 0), blocks)).arg(blocks));
    });
    // The progress line is cleared before any result or error is printed.
    line.clear();
    if (r != cli::SessionResult::Ok)
        return zs.FailBatch(ctx, "echo", r);

    const TOscilloscopeDataHolderForCorvanePC &h = zs.Echo();
    // The CSV and the report take their points, unit, peak and probe length from this one
    // geometry, while the SVG is drawn from the holder itself.
    const TEchoCurveGeometry g = EchoCurveGeometry(h);
    QString error;
    // The CSV is written before the SVG; if it fails, no SVG is written and the verb ends with a
    // failure instead of the report.
    if (!csv.isEmpty() && !writeCsv(g, csv, &error))
        return cli::failVerb(ctx, "echo", cli::ExitFailure,
                             QStringLiteral("cannot write %1: %2; an existing file is kept").arg(csv, error));
    if (!svg.isEmpty() && !SaveEchoCurveSvg(h, svg, &error))
        return cli::failVerb(ctx, "echo", cli::ExitFailure,
                             QStringLiteral("cannot write %1: %2; an existing file is kept").arg(svg, error));

    cli::Report rep;
    rep.add(QStringLiteral("blocks"), int(h.NumberOfBlocks()));
    rep.add(QStringLiteral("points"), int(g.Curve.size()));
    rep.add(QStringLiteral("unit"), g.Unit);
    rep.add(QStringLiteral("gain"), int(h.ForcedGainValue()));
    rep.addFloat(QStringLiteral("threshold_mV"), h.ThresholdValue());
    rep.addFloat(QStringLiteral("point_distance"), float(g.PointDistance));
    // level_echo is always reported, but its distance and volts only when a peak was found.
    rep.add(QStringLiteral("level_echo"), g.HasPeak);
    if (g.HasPeak) {
        rep.addFloat(QStringLiteral("level_echo_distance"), float(g.Peak.X));
        rep.addFloat(QStringLiteral("level_echo_volts"), float(g.Peak.Y));
    }
    rep.addFloat(QStringLiteral("probe_length"), float(g.ProbeLength));
    if (!csv.isEmpty())
        rep.add(QStringLiteral("csv"), csv);
    if (!svg.isEmpty())
        rep.add(QStringLiteral("svg"), svg);
    return cli::printReport(ctx, rep, zs.Session());
}

const cli::CliVerbRegistrar reg(verb);

} // namespace
