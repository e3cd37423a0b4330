// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli calibrate: the ZR560 distance calibration for a calibration bench. "measure"
// follows the distance a ZR560 reports for a target until it settles (as the calibration
// page does); "compute" works out the new mechanics speed and offset of measure from the
// points and, with --apply, writes them and reads them back.
#include "cli.h"
#include "cli_options.h"
#include "zr560_session.h"

#include "calibration/cal_table.h"
#include "calibration/zr560_cal_meas.h"
#include "calibration/zr560_dist_cal.h"
#include "devicedata/additional_status.h"
#include "devices/hart_qor_zr560.h"
#include "devices/zr560_meas_block.h"
#include "devices/zr560_rules.h"
#include "params/param_items.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>

using namespace orvex;
namespace dc = orvex::ZR560DistCal;

namespace {

// Declared ahead so that verb below can point at it before its body appears.
int runCalibrate(cli::CliContext &ctx);

// The verb's name, its one-line summary, the usage text handed to usageError on any wrong input,
// and the function that runs it. reg registers it at the end of the file.
const cli::CliVerb verb{
    "calibrate", "ZR560 distance calibration: measure a target, compute and write",
    "orvex-cli calibrate measure --port PATH [--address N | --long-address HEX] --target MM [--time S] [--prepare] [--json]\n"
    "  or:  orvex-cli calibrate compute --point T:S --point T:S [--point T:S]\n"
    "                 (--port PATH [--address N | --long-address HEX] [--apply [--no-date] [--units mm|inch]]\n"
    "                  | --speed P48 --offset MM) [--json]\n"
    "  measure: polls the device's distance until the reading has settled around a target\n"
    "  placed MM from the flange (ten readings within the target's tolerance of their mean,\n"
    "  five times in a row, not more than 500 mm from the target) or until S seconds (default\n"
    "  45) have passed; prints the mean in millimetres (whole when the device reports\n"
    "  millimetres) and whether it settled. The device's current output must be in distance\n"
    "  mode: --prepare writes distance mode and a damping of 5 s when it is not.\n"
    "  compute: each --point is the real distance T and the distance S the device measured, in\n"
    "  millimetres, from the nearest to the farthest. With --port the present mechanics speed\n"
    "  (P48), offset of measure (P45) and its unit (P80) are read from the device; --apply\n"
    "  then writes the new values with the electronic calibration values and a damping of\n"
    "  1 s, and the device's date becomes today (not with --no-date); --units also switches the\n"
    "  device to millimetres and cubic metres, or inches and gallons. The values are read\n"
    "  back. The serial number and the other identity values are never written. Without --port, --speed and --offset give P48 and P45 (in mm).",
    runCalibrate};

// True only when the device's additional transmitter status holder is the ZR560 kind and its level
// status has LevelLost set. A null holder, or a holder of another kind, counts as not lost.
bool levelLost(const THART_QorZR560 &dev)
{
    // dynamic_cast gives null rather than throwing when the holder is of another type.
    const auto *h = dynamic_cast<const TAdditionalTransmitterStatusAndErrorZR560 *>(
        dev.AdditionalTransmitterStatusAndError());
    return h && h->LevelStatus().LevelLost;
}

// P11 and P18, then the measurement settings written when asked.
int ensureMeasureSettings(cli::CliContext &ctx, cli::Zr560Session &zs, bool prepare)
{
    // The checked marks are cleared first. Otherwise marks left from earlier work would add
    // parameters to the read batch that PrepareParamReadBatch builds from them.
    TParameterItems &p = zs.P();
    p.ClearAll_DownloadUploadCheckedState();
    p.SetPDwlUplCheckedState(zp_OutputMode, true);
    p.SetPDwlUplCheckedState(zp_Damping, true);
    zs.Dev().PrepareParamReadBatch();
    // Any result but Ok is printed by FailBatch, which also gives the exit code the verb returns.
    if (const cli::SessionResult r = zs.RunBatch(sys_stat_ReadCalData); r != cli::SessionResult::Ok)
        return zs.FailBatch(ctx, "calibrate", r);
    // When the values just read already meet the measuring precondition, nothing is written.
    if (dc::MeasurePreconditionOk(p))
        return cli::ExitOk;
    // Without --prepare a device in the wrong mode ends the verb with ExitUsage. The message names
    // the damping that --prepare would write.
    if (!prepare)
        return cli::failVerb(ctx, "calibrate", cli::ExitUsage,
                             QStringLiteral("the device's current output is not in distance mode (P11 = 1); "
                                            "--prepare writes distance mode and a damping of %1 s")
                                 .arg(dc::kMeasureDamping));
    THART_QorZR560 &dev = zs.Dev();
    // The write batch starts from an empty batch list, with the service password set to its
    // default. MarkMeasureSettings chooses which values are sent. A batch that cannot be built
    // ends with its build error text.
    dev.ClearBatchList();
    dev.SetServicePasswordToDefault();
    dc::MarkMeasureSettings(p);
    if (!dev.AddBatchTo_ParamWriteBatch(false))
        return cli::failVerb(ctx, "calibrate", cli::ExitUsage, dev.LastBuildErrorStr());
    if (const cli::SessionResult r = zs.RunBatch(sys_stat_SendCalData); r != cli::SessionResult::Ok)
        return zs.FailBatch(ctx, "calibrate", r);
    // After a successful write, the checked values are taken as the device's own and their marks
    // are cleared. The note goes to stderr so the report on stdout is unchanged.
    p.AllValuesChangedOKAndClearCheckedStateWhenDownloadUploadStateChecked();
    ctx.err << "orvex-cli calibrate: " << dc::kTextSettingsModified << "\n";
    return cli::ExitOk;
}

// The shared session options are taken out first, then --target, --time and --prepare. --json is
// only removed here so that it is not reported as an unknown argument.
int runMeasure(cli::CliContext &ctx, QStringList args)
{
    cli::SessionOptions o;
    if (const QString e = cli::takeSessionOptions(args, o); !e.isEmpty())
        return cli::usageError(ctx, verb, e);
    QString targetText, timeText;
    bool hasTarget = false, hasTime = false;
    if (!cli::takeOption(args, "--target", &targetText, &hasTarget) ||
        !cli::takeOption(args, "--time", &timeText, &hasTime))
        return cli::usageError(ctx, verb, QStringLiteral("--target and --time need a value"));
    const bool prepare = args.removeAll(QStringLiteral("--prepare")) > 0;
    args.removeAll(QStringLiteral("--json"));
    // Whatever is left is an error that names its first argument.
    if (!args.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("unknown argument \"%1\"").arg(args.first()));
    float target = 0;
    // The target must parse and lie in (0, 30000] mm: 0 and 30001 are refused, and 30000 is
    // accepted.
    if (!hasTarget || !cli::parseFloat(targetText, &target) || target <= 0 || target > 30000)
        return cli::usageError(ctx, verb, QStringLiteral("--target wants a distance above 0 up to 30000 (mm)"));
    // Without --time the limit is kSettleSeconds. Given values are bounded to 1 to 3600.
    long long seconds = dc::kSettleSeconds;
    if (hasTime && !cli::parseInt(timeText, 1, 3600, &seconds))
        return cli::usageError(ctx, verb, QStringLiteral("--time wants 1 to 3600 (seconds)"));

    // Any code but ExitOk from Open or from the mode check ends the verb with that code.
    cli::Zr560Session zs(o);
    if (const int code = zs.Open(ctx, "calibrate"); code != cli::ExitOk)
        return code;
    if (const int code = ensureMeasureSettings(ctx, zs, prepare); code != cli::ExitOk)
        return code;

    // The tracker works in millimetres for both target and offset. With
    // BeallasOkDoEventAtAttention set, it calls OnBeallasOkAttentionLimitUp when its count reaches
    // BeallasOkAttentionNum. The lambda flips settledEvent, which ends the loop below; it holds a
    // reference, and that is valid because t lives no longer than this function.
    TZR560CalMeasTracker t;
    t.Init();
    t.UsedTargetUnitCode = dc::kMM;
    t.SetUsedOffsetUnitCode(dc::kMM);
    t.Target = target;
    t.TargetTartomany = float(dc::Tolerance(target));
    t.ValueTargetMegengedettElterese = float(dc::kAllowedDeviationMM);
    t.BeallasOkAttentionNum = dc::kSettledUpdates;
    t.BeallasOkDoEventAtAttention = true;
    bool settledEvent = false;
    t.OnBeallasOkAttentionLimitUp = [&settledEvent] { settledEvent = true; };

    THART_QorZR560 &dev = zs.Dev();
    QElapsedTimer clock;
    clock.start();
    int readings = 0;
    cli::ProgressLine line(ctx);
    // Each pass runs one measurement batch and feeds its reading to the tracker. The loop ends on
    // the settled event, at the time limit, or when no measurement block came back. The clock is
    // checked only between batches, so a batch still running at the limit finishes first. For
    // example, 45 s gives a limit of 45000 ms, and seconds is a long long, so 3600 * 1000 fits.
    while (!settledEvent && clock.elapsed() < seconds * 1000) {
        dev.PrepareMeasBatch();
        if (const cli::SessionResult r = zs.RunBatch(sys_stat_ReadingDeviceData); r != cli::SessionResult::Ok) {
            // The progress line is cleared before the failure is printed, so the error line does
            // not mix with it.
            line.clear();
            return zs.FailBatch(ctx, "calibrate", r);
        }
        const THART_QorZR560MeasBlock *m = dev.MeasBlock();
        if (!m)
            break;
        // The tracker gets the secondary value, its unit code, and whether the level is lost in
        // this answer. readings counts these updates.
        t.Update(m->SV(), m->SVUnitCode(), levelLost(dev));
        ++readings;
        line.show(QStringLiteral("distance %1").arg(t.DistanceText(QStringLiteral("%0.3f"))));
    }
    line.clear();
    // The outcome is judged with the level-lost flag of the last answer taken. The unit text comes
    // from the unit code the tracker saw while measuring.
    const bool lost = levelLost(dev);
    const TCalPointOutcome outcome = CalPointOutcome(t, lost);
    const QString unitText = dev.GetDim(t.AktUnitCodeAtMeas());
    cli::Report rep;
    rep.addFloat(QStringLiteral("target_mm"), target);
    rep.addFloat(QStringLiteral("tolerance_mm"), t.TargetTartomany);
    rep.add(QStringLiteral("readings"), readings);
    rep.add(QStringLiteral("settled"), outcome == cpo_Taken);
    rep.addFloat(QStringLiteral("mean"), float(t.MeasuredDist()));
    rep.addFloat(QStringLiteral("last"), t.LastDistance());
    rep.add(QStringLiteral("unit"), unitText);
    rep.add(QStringLiteral("level_lost"), lost);
    // A message is added only when the point was not taken, for example when the time ran out
    // before settling.
    if (outcome != cpo_Taken)
        rep.add(QStringLiteral("message"), CalPointOutcomeText(outcome, t, unitText));
    // An unsettled reading still ends with ExitOk through printReport; only the settled field
    // tells the two cases apart.
    return cli::printReport(ctx, rep, zs.Session());
}

// Splits "T:S" at the colon into exactly two non-negative numbers. "1000:1003.5" gives 1000 and
// 1003.5, while "1000", "1:2:3" and "-1:5" give false and leave target and measured untouched.
// Both values are parsed as floats and only then widened to double.
bool parsePoint(const QString &text, double &target, double &measured)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    float t = 0, s = 0;
    if (parts.size() != 2 || !cli::parseFloat(parts[0], &t) || !cli::parseFloat(parts[1], &s) || t < 0 || s < 0)
        return false;
    target = t, measured = s;
    return true;
}

// Both deltas go in as plain JSON numbers. The mechanics speed and both offsets go through
// addFloat, so they print as their shortest single-precision text.
void addResult(cli::Report &rep, const TDistCalCalcResult &r, const QString &unit)
{
    rep.add(QStringLiteral("delta_t_mm"), r.DeltaT);
    rep.add(QStringLiteral("delta_s_mm"), r.DeltaS);
    rep.addFloat(QStringLiteral("mech_speed"), r.MechSpeed);
    rep.addFloat(QStringLiteral("offset_mm"), r.OffsetMM);
    rep.addFloat(QStringLiteral("offset"), float(r.OffsetInUnit));
    rep.add(QStringLiteral("offset_unit"), unit);
}

// Session options are taken only when --port, --address or --long-address appears. Otherwise
// o.port stays empty and compute works without a device. Then --timeout, --gap or --retries given
// alone fall through to the point loop as unknown arguments.
int runCompute(cli::CliContext &ctx, QStringList args)
{
    cli::SessionOptions o;
    if (args.contains(QStringLiteral("--port")) || args.contains(QStringLiteral("--address"))
        || args.contains(QStringLiteral("--long-address"))) {
        if (const QString e = cli::takeSessionOptions(args, o); !e.isEmpty())
            return cli::usageError(ctx, verb, e);
    }
    TZR560DistCalFields f;
    QList<std::pair<double, double>> pts;
    QString speedText, offsetText;
    bool hasSpeed = false, hasOffset = false;
    if (!cli::takeOption(args, "--speed", &speedText, &hasSpeed) ||
        !cli::takeOption(args, "--offset", &offsetText, &hasOffset))
        return cli::usageError(ctx, verb, QStringLiteral("--speed and --offset need a value"));
    const bool apply = args.removeAll(QStringLiteral("--apply")) > 0;
    const bool keepDate = args.removeAll(QStringLiteral("--no-date")) > 0;
    QString unitsText;
    bool hasUnits = false;
    if (!cli::takeOption(args, "--units", &unitsText, &hasUnits))
        return cli::usageError(ctx, verb, QStringLiteral("--units needs mm or inch"));
    if (hasUnits && unitsText != QLatin1String("mm") && unitsText != QLatin1String("inch"))
        return cli::usageError(ctx, verb, QStringLiteral("--units wants mm or inch"));
    // When --units is absent, units is millimetres; it is only used when hasUnits is set.
    const TDistCalUnit units = unitsText == QLatin1String("inch") ? tdCalUnitInch : tdCalUnit_mm;
    args.removeAll(QStringLiteral("--json"));
    // Every remaining argument must be --point followed by its value. The points keep their order
    // on the command line, because nothing sorts them. The first becomes the minimum, the last the
    // maximum, and with three points the second is the middle one.
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a != QLatin1String("--point"))
            return cli::usageError(ctx, verb, QStringLiteral("unknown argument \"%1\"").arg(a));
        double t = 0, s = 0;
        if (args.isEmpty() || !parsePoint(args.takeFirst(), t, s))
            return cli::usageError(ctx, verb, QStringLiteral("--point wants T:S, two distances in mm"));
        pts.append({t, s});
    }
    if (pts.size() < 2 || pts.size() > 3)
        return cli::usageError(ctx, verb, QStringLiteral("two or three --point options are needed"));
    f.TargetMin = pts.first().first, f.MeasMin = pts.first().second;
    f.TargetMax = pts.last().first, f.MeasMax = pts.last().second;
    if (pts.size() == 3) {
        f.ThreePoints = true;
        f.TargetMid = pts.at(1).first, f.MeasMid = pts.at(1).second;
    }
    // A device is used only when a port was given. The checks then refuse the contradictory
    // combinations: --apply without a port, --units or --no-date without --apply, and --speed or
    // --offset together with a port or only one of them without it.
    const bool onDevice = !o.port.isEmpty();
    if (apply && !onDevice)
        return cli::usageError(ctx, verb, QStringLiteral("--apply needs --port"));
    if ((hasUnits || keepDate) && !apply)
        return cli::usageError(ctx, verb, QStringLiteral("--units and --no-date go with --apply"));
    if (onDevice && (hasSpeed || hasOffset))
        return cli::usageError(ctx, verb, QStringLiteral("--speed and --offset are read from the device with --port"));
    if (!onDevice && (!hasSpeed || !hasOffset))
        return cli::usageError(ctx, verb, QStringLiteral("without --port, --speed and --offset are needed"));

    // Both paths compute from the same point table that BuildPointList fills from the fields.
    TCalTableHolder_V3 list;
    dc::BuildPointList(f, list);
    if (!onDevice) {
        TZR560DistCalInputs in;
        // Offline, both inputs count as given and the offset is taken in millimetres. That is why
        // the report's unit is "mm". The report is printed directly, since there is no device
        // status to add.
        in.HasMechSpeed = in.HasOffset = true;
        if (!cli::parseFloat(speedText, &in.MechSpeed) || !cli::parseFloat(offsetText, &in.Offset))
            return cli::usageError(ctx, verb, QStringLiteral("--speed and --offset want numbers"));
        const TDistCalCalcResult r = dc::Calculate(list, in);
        // All failure texts are joined into one line, and the verb ends with ExitUsage.
        if (!r.Ok())
            return cli::failVerb(ctx, "calibrate", cli::ExitUsage, dc::FailureTexts(r).join(QLatin1Char(' ')));
        cli::Report rep;
        addResult(rep, r, QStringLiteral("mm"));
        rep.print(ctx);
        return cli::ExitOk;
    }

    cli::Zr560Session zs(o);
    if (const int code = zs.Open(ctx, "calibrate"); code != cli::ExitOk)
        return code;
    THART_QorZR560 &dev = zs.Dev();
    TParameterItems &p = zs.P();
    // The present calibration values, and the unit of the offset.
    dc::MarkCalibrationRead(p);
    p.SetPDwlUplCheckedState(zp_ServiceLengthUnit, true);
    dev.PrepareParamReadBatch();
    if (const cli::SessionResult r = zs.RunBatch(sys_stat_ReadCalData); r != cli::SessionResult::Ok)
        return zs.FailBatch(ctx, "calibrate", r);
    p.AllValuesChangedOKAndClearCheckedStateWhenDownloadUploadStateChecked();
    const TZR560DistCalInputs in = dc::InputsFrom(p);
    const TDistCalCalcResult r = dc::Calculate(list, in);
    if (!r.Ok())
        return cli::failVerb(ctx, "calibrate", cli::ExitUsage, dc::FailureTexts(r).join(QLatin1Char(' ')));
    cli::Report rep;
    rep.addFloat(QStringLiteral("old_mech_speed"), in.MechSpeed);
    rep.addFloat(QStringLiteral("old_offset"), in.Offset);
    addResult(rep, r, dev.GetDim(uint8_t(in.OffsetUnit)));
    if (!apply)
        return cli::printReport(ctx, rep, zs.Session());

    // A write-protected device is refused before anything is built or sent.
    if (dev.DeviceIsWriteProtected())
        return cli::failVerb(ctx, "calibrate", cli::ExitDeviceError, QString::fromLatin1(dc::kTextReadOnly));
    // StoreResult puts the new values into the parameter table. MarkCalibrationWrite then marks
    // what the parameter write batch sends. Date, values and unit change all go out in the single
    // batch run below.
    dc::StoreResult(p, r);
    dev.ClearBatchList();
    dev.SetServicePasswordToDefault();
    dc::MarkCalibrationWrite(p);
    // The calibration date (command 18), then the values, then the unit change.
    if (!keepDate) {
        // The device gets the current local date and time; the report shows only its date, in ISO
        // form.
        dev.SetDate(QDateTime::currentDateTime());
        dev.AddBatchTo_WrTagDescDateBatch();
    }
    if (!dev.AddBatchTo_ParamWriteBatch(false))
        return cli::failVerb(ctx, "calibrate", cli::ExitUsage, dev.LastBuildErrorStr());
    if (hasUnits)
        dev.AddBatchTo_ChangeVolAndDistUnitBatch(dc::LengthCode(units), dc::VolumeCode(units), true);
    if (const cli::SessionResult w = zs.RunBatch(sys_stat_SendCalData); w != cli::SessionResult::Ok)
        return zs.FailBatch(ctx, "calibrate", w);
    // Done only when the device says so: read the values back.
    dc::MarkCalibrationRead(p);
    dev.PrepareParamReadBatch();
    if (const cli::SessionResult b = zs.RunBatch(sys_stat_ReadCalData); b != cli::SessionResult::Ok)
        return zs.FailBatch(ctx, "calibrate", b);
    p.AllValuesChangedOKAndClearCheckedStateWhenDownloadUploadStateChecked();
    float speed = 0, offset = 0;
    p.GetPValue(zp_MechCalSpeed, speed);
    p.GetPValue(zp_OffsetOfMeasure, offset);
    rep.addFloat(QStringLiteral("read_back_mech_speed"), speed);
    rep.addFloat(QStringLiteral("read_back_offset"), offset);
    // The speed must come back bit-equal. The offset may differ by 1e-3 of the computed value,
    // with a floor of 1e-3: for example, 250 allows 0.25 and 0.2 allows 0.001.
    const bool taken = speed == r.MechSpeed && qAbs(double(offset) - r.OffsetInUnit) <= 1e-3 * qMax(1.0, qAbs(r.OffsetInUnit));
    rep.add(QStringLiteral("written"), taken);
    if (!keepDate)
        rep.add(QStringLiteral("date"), dev.Date().date().toString(Qt::ISODate));
    if (hasUnits)
        rep.add(QStringLiteral("length_unit"), dev.GetDim(dev.UnitsCode_Hossz()));
    // A mismatch ends with ExitDeviceError, and the report goes along as JSON, so --json output
    // still carries the values read back.
    if (!taken)
        return cli::failVerb(ctx, "calibrate", cli::ExitDeviceError,
                             QStringLiteral("the device reads back mechanics speed %1 and offset %2, not the values "
                                            "written")
                                 .arg(cli::floatText(speed), cli::floatText(offset)),
                             rep.toJson());
    return cli::printReport(ctx, rep, zs.Session());
}

// The first argument chooses the subcommand, and the rest goes to it. An empty argument list, or
// any other word, is a usage error.
int runCalibrate(cli::CliContext &ctx)
{
    QStringList args = ctx.args;
    const QString sub = args.isEmpty() ? QString() : args.takeFirst();
    if (sub == QLatin1String("measure"))
        return runMeasure(ctx, args);
    if (sub == QLatin1String("compute"))
        return runCompute(ctx, args);
    return cli::usageError(ctx, verb, QStringLiteral("calibrate measure or calibrate compute"));
}

// Defined at namespace scope, so it is built during static initialization with verb handed to it.
const cli::CliVerbRegistrar reg(verb);

} // namespace
