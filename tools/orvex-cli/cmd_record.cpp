// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli record check / export: a record data file's header, blocks and checksum, and its
// samples as CSV for a spreadsheet or pandas.
#include "cli.h"
#include "cli_network.h"
#include "cli_session.h"
#include "zr560_session.h"

#include "base/crc_generator.h"
#include "base/safe_file.h"
#include "devicedata/status_texts.h"
#include "devices/hart_qor_zr560.h"
#include "network/hart_network.h"
#include "recording/record_file_reader.h"
#include "recording/recording_holders.h"
#include "recording/recording_sampler.h"
#include "recording/zr560_sample_source.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

using namespace orvex;

namespace {

// Implements the record verb in three forms chosen by runRecord: a live recording of a ZR560 into
// a file, a check that prints a file's header and counts, and an export of its samples as CSV.
// Check and export both load the file through TRecordFileReader into a Loaded and pass its
// warnings on. Live recording couples a TRecordingSampler, which writes the file, with the
// network's recording cycle, which exchanges with the device; each side's callbacks call into the
// other, and a stop callback quits the event loop. runRecord is declared ahead so that the verb
// below can name it.
int runRecord(cli::CliContext &ctx);

// One description, used both for registration and by every usageError call in this file.
const cli::CliVerb verb{
    "record", "record a ZR560 into a record data file, check such a file or export its samples as CSV",
    "orvex-cli record FILE --port PATH [--address N | --long-address HEX] [--slice MIN] [--period HH:MM | --until DATE]\n"
    "                 [--start DATE] [--echo] [--comment TEXT] [--overwrite]\n"
    "  Records the ZR560 at polling address N into FILE: a sample every MIN minutes (1 to 30,\n"
    "  default 1) of the measured values, the status bits and, with --echo, the echo curve; the\n"
    "  settings and the table whenever they change. The recording runs for the period (default\n"
    "  01:00) or until DATE (yyyy-mm-dd hh:mm), from now or from --start DATE. An existing FILE\n"
    "  is continued (--overwrite starts it anew). A progress line tells the samples taken, the\n"
    "  time to the next one and the file size. Ctrl-C or SIGTERM ends the recording cleanly: the\n"
    "  file is finished with its checksum. A file cut off by a crash keeps every finished sample.\n"
    "orvex-cli record check FILE [--json]\n"
    "  The header (version, device, start, end, time slice, echo curves, comments), the\n"
    "  number of samples and configuration blocks, and the checksum. A recording that never\n"
    "  finished (no checksum, or cut off by a crash) is read up to its last complete sample\n"
    "  with a warning.\n"
    "orvex-cli record export FILE --csv OUT [--echo-csv OUT2]\n"
    "  One row per sample: date (yyyy-mm-dd), time, the measured values with their units,\n"
    "  current, percent, whether the sample carries settings, and the set status bits by name\n"
    "  (one column per status group). With --echo-csv, the echo curves as a second file: one\n"
    "  row per sample with the point amplitudes. Comma-separated, decimal point.\n"
    "Exit codes: 0 the file was read, 1 the file is refused (its text says why), 2 wrong\n"
    "input, 3 the file cannot be read or an output cannot be written.",
    runRecord};

// Result of loading one file: the header, the sample items, and the load status with its checksum
// facts and warnings.
struct Loaded {
    TRecordHeader header;
    TRecordingRecordItems items;
    TRecordLoadStatus status;
};

int loadFile(cli::CliContext &ctx, const QString &file, Loaded &l)
{
    l.status = TRecordFileReader::Load(file, l.header, l.items);
    if (l.status.Ok())
        return cli::ExitOk;
    // A file that cannot be read maps to ExitFailure and every other refusal to ExitDeviceError.
    // The status text has its CRLF pairs turned into spaces so it prints on one line:
    // "bad\r\nblock" becomes "bad block".
    const int code = l.status.Result == TRecordLoadResult::rlr_FileError ? cli::ExitFailure : cli::ExitDeviceError;
    QString text = l.status.Text();
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    // In JSON mode the failure goes out as a JSON object naming the file; otherwise it is one line
    // on stderr.
    if (ctx.json) {
        cli::printFailureJson(ctx, code, text, {{QStringLiteral("file"), file}});
    } else {
        ctx.err << "orvex-cli record: \"" << file << "\": " << text << "\n";
        ctx.err.flush();
    }
    return code;
}

QString isoMoment(const QDateTime &t)
{
    // An invalid date-time prints as "-", in text and in JSON alike.
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

int runCheck(cli::CliContext &ctx, const QString &file)
{
    Loaded l;
    if (const int rc = loadFile(ctx, file, l); rc != cli::ExitOk)
        return rc;
    const TRecordHeader &h = l.header;
    int configs = 0;
    // Counts the samples that carry settings, to set beside the header's own count so that a
    // mismatch is visible.
    for (int i = 0; i < l.items.Count(); ++i)
        configs += l.items.Items(i)->ConfigDataIsPresent() ? 1 : 0;
    // There are three cases: a checked checksum shows its hex followed by ok; otherwise an
    // unfinished recording shows none; otherwise the file is taken to predate checksums.
    const QString checksum = l.status.ChecksumChecked
                                 ? QStringLiteral("%1 ok").arg(TCRC_Generator::LongwordToHex(l.status.StoredChecksum))
                                 : l.status.Unfinished ? QStringLiteral("none (the recording was not finished)")
                                                       : QStringLiteral("not checked (version before 2.0.0.4)");
    if (ctx.json) {
        QJsonObject o{{QStringLiteral("ok"), true},
                      {QStringLiteral("file"), file},
                      {QStringLiteral("version"), h.Version},
                      {QStringLiteral("factory_id"), h.Device.FactoryID},
                      {QStringLiteral("factory_name"), h.Device.FactoryName},
                      {QStringLiteral("type_id"), h.Device.TypeID},
                      {QStringLiteral("type_name"), h.Device.TypeName},
                      {QStringLiteral("serial_number"), h.Device.SerialNumber},
                      {QStringLiteral("tag"), h.Device.Tag},
                      {QStringLiteral("short_address"), h.Device.ShortAddress},
                      {QStringLiteral("start"), isoMoment(h.Info.StartDateTime())},
                      {QStringLiteral("end"), isoMoment(h.Info.EndDateTime())},
                      {QStringLiteral("time_slice_minutes"), h.Info.TimeSlice()},
                      {QStringLiteral("echo_curves"), h.Info.Options() == 1},
                      {QStringLiteral("comments"), h.Info.Comments()},
                      {QStringLiteral("samples"), l.items.Count()},
                      {QStringLiteral("configuration_blocks"), configs},
                      {QStringLiteral("header_data_blocks"), h.Info.DataBlocksNumber()},
                      {QStringLiteral("header_configuration_blocks"), h.Info.ConfigBlocksNumber()},
                      {QStringLiteral("finished"), !l.status.Unfinished},
                      {QStringLiteral("checksum_checked"), l.status.ChecksumChecked},
                      {QStringLiteral("checksum"), h.Checksum},
                      {QStringLiteral("warnings"), QJsonArray::fromStringList(l.status.Warnings)}};
        cli::printJson(ctx, o);
        return cli::ExitOk;
    }
    ctx.out << "file: " << file << "\n"
            << "version: " << h.Version << "\n"
            << "device: " << h.Device.FactoryName << " " << h.Device.TypeName << ", serial number "
            << h.Device.SerialNumber << ", tag \"" << h.Device.Tag << "\", address " << h.Device.ShortAddress << "\n"
            << "start: " << isoMoment(h.Info.StartDateTime()) << "\n"
            << "end: " << isoMoment(h.Info.EndDateTime()) << "\n"
            << "time slice: " << h.Info.TimeSlice() << " min\n"
            << "echo curves: " << (h.Info.Options() == 1 ? "yes" : "no") << "\n"
            << "comments: " << h.Info.Comments() << "\n"
            << "samples: " << l.items.Count() << " (header: " << h.Info.DataBlocksNumber() << ")\n"
            << "configuration blocks: " << configs << " (header: " << h.Info.ConfigBlocksNumber() << ")\n"
            << "checksum: " << checksum << "\n";
    // First and last sample times are printed only when there is at least one sample, since
    // Items(Count() - 1) needs one.
    if (l.items.Count() > 0)
        ctx.out << "first sample: " << isoMoment(l.items.Items(0)->RecordingDateTime()) << "\n"
                << "last sample: " << isoMoment(l.items.Items(l.items.Count() - 1)->RecordingDateTime()) << "\n";
    ctx.out.flush();
    // Warnings go to stderr only after stdout is flushed, so they do not land in the middle of the
    // report; in JSON mode they sit in the warnings array instead.
    for (const QString &w : l.status.Warnings)
        ctx.err << "orvex-cli record: warning: " << w << "\n";
    ctx.err.flush();
    return cli::ExitOk;
}

QString csvField(const QString &text)
{
    // A field is quoted only when it holds a comma, a double quote or a newline, with the quotes
    // inside doubled; 5"a,b becomes "5""a,b", while m3 is returned as it is.
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Seven significant digits under the 'g' rules: 1234.5678f gives 1234.568, and 0.5f gives 0.5.
QString number(float v)
{
    return QString::number(double(v), 'g', 7);
}

// Writes all rows through a TSafeFile and commits only when opening and every write succeeded. The
// first failure stops further writes, prints the file's error text and returns false, which makes
// runExport exit with ExitFailure.
bool writeCsv(cli::CliContext &ctx, const QString &out, const QList<QByteArray> &rows)
{
    TSafeFile file(out);
    bool ok = file.Open();
    for (const QByteArray &row : rows) {
        if (!ok)
            break;
        ok = file.Write(row);
    }
    if (!ok || !file.Commit()) {
        ctx.err << "orvex-cli record: cannot write \"" << out << "\": " << file.ErrorString() << "\n";
        ctx.err.flush();
        return false;
    }
    return true;
}

int runExport(cli::CliContext &ctx, const QString &file, const QString &csv, const QString &echoCsv)
{
    Loaded l;
    if (const int rc = loadFile(ctx, file, l); rc != cli::ExitOk)
        return rc;
    // Every export uses the ZR560 status groups, adding one column per group caption after the
    // thirteen fixed columns.
    const QList<TStatusGroupDescription> &groups = Zr560StatusGroups();
    QStringList head{QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("PV"), QStringLiteral("PV unit"),
                     QStringLiteral("SV"), QStringLiteral("SV unit"), QStringLiteral("TV"), QStringLiteral("TV unit"),
                     QStringLiteral("QV"), QStringLiteral("QV unit"), QStringLiteral("Current (mA)"),
                     QStringLiteral("Percent (%)"), QStringLiteral("Settings")};
    for (const TStatusGroupDescription &g : groups)
        head << g.Caption;
    QList<QByteArray> rows{head.join(QLatin1Char(',')).toUtf8() + "\n"};
    QList<QByteArray> echoRows;
    // The echo file is built only when --echo-csv was given; its header stands for a varying
    // number of point columns.
    if (!echoCsv.isEmpty())
        echoRows << QByteArray("Date,Time,Blocks,Points...\n");
    for (int i = 0; i < l.items.Count(); ++i) {
        const TRecordingRecordItem &item = *l.items.Items(i);
        const THART_QorZR560MeasBlock &m = item.Data().MeasValues();
        const QDateTime t = item.RecordingDateTime();
        // Date and time fill two columns; values go through number(), and units through csvField
        // in case they hold a comma or quote.
        QStringList row{t.toString(QStringLiteral("yyyy-MM-dd")), t.toString(QStringLiteral("HH:mm:ss")),
                        number(m.PV()), csvField(m.PVUnit()), number(m.SV()), csvField(m.SVUnit()),
                        number(m.TV()), csvField(m.TVUnit()), number(m.QV()), csvField(m.QVUnit()),
                        number(m.Current()), number(m.Percent()),
                        item.ConfigDataIsPresent() ? QStringLiteral("yes") : QStringLiteral("no")};
        // Each status group cell lists the names of the bits set in that group's byte, taken
        // through ByteOrZero at the group's index and joined with "; ".
        for (const TStatusGroupDescription &g : groups)
            row << csvField(SetBitTexts(g, item.Data().MarkersValues().ByteOrZero(g.ByteIndex)).join(QLatin1String("; ")));
        rows << row.join(QLatin1Char(',')).toUtf8() + "\n";
        if (!echoCsv.isEmpty()) {
            const TOscilloscopeDataHolderForCorvanePC &echo = item.Data().OscilloDatas();
            // The echo row reuses the main row's date and time cells, then gives the block count
            // and every point amplitude, so echo rows can differ in length.
            QStringList e{row.at(0), row.at(1), QString::number(echo.BlocksNumber())};
            for (uint8_t p : echo.AllPoints())
                e << QString::number(p);
            echoRows << e.join(QLatin1Char(',')).toUtf8() + "\n";
        }
    }
    // Files are written only after all rows are built, and the echo file is attempted only when
    // the main CSV was written.
    if (!writeCsv(ctx, csv, rows) || (!echoCsv.isEmpty() && !writeCsv(ctx, echoCsv, echoRows)))
        return cli::ExitFailure;
    if (ctx.json) {
        // rows counts samples; the header line is not included.
        QJsonObject o{{QStringLiteral("ok"), true}, {QStringLiteral("file"), file}, {QStringLiteral("csv"), csv},
                      {QStringLiteral("rows"), l.items.Count()},
                      {QStringLiteral("warnings"), QJsonArray::fromStringList(l.status.Warnings)}};
        if (!echoCsv.isEmpty())
            o.insert(QStringLiteral("echo_csv"), echoCsv);
        cli::printJson(ctx, o);
    } else {
        ctx.out << l.items.Count() << " samples written to " << csv << "\n";
        ctx.out.flush();
        for (const QString &w : l.status.Warnings)
            ctx.err << "orvex-cli record: warning: " << w << "\n";
        ctx.err.flush();
    }
    return cli::ExitOk;
}


// --- recording ---------------------------------------------------------------------------------

QDateTime parseMoment(const QString &text)
{
    // Tries four layouts in turn, with a space or a T between date and time and with or without
    // seconds; the first that parses wins, and an invalid QDateTime comes back when none does.
    for (const char *f : {"yyyy-MM-dd HH:mm", "yyyy-MM-ddTHH:mm", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss"}) {
        const QDateTime t = QDateTime::fromString(text, QString::fromLatin1(f));
        if (t.isValid())
            return t;
    }
    return {};
}

QString sizeText(qint64 bytes)
{
    // The units are powers of 1024: 1536 bytes give 1.5 kB, and 3145728 give 3.0 MB.
    if (bytes >= 1024 * 1024)
        return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
    return QStringLiteral("%1 kB").arg(double(bytes) / 1024.0, 0, 'f', 1);
}

// Takes the file name first, then the session options, then the recording options, parsed by hand
// into TRecordingSettings. The ZR560 is then opened and read in full, the sampler and network
// callbacks are wired, and an event loop runs until one of them quits it.
int runLive(cli::CliContext &ctx, QStringList args)
{
    const QString file = args.takeFirst();
    cli::SessionOptions o;
    if (const QString e = cli::takeSessionOptions(args, o); !e.isEmpty())
        return cli::usageError(ctx, verb, e);
    // --json is removed so that the loop below does not take it for an unknown argument.
    args.removeAll(QStringLiteral("--json"));
    TRecordingSettings rs;
    // Echo curves stay off unless --echo is given.
    rs.EchoCurve = false;
    bool overwrite = false, periodGiven = false, untilGiven = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        const QString v = hasValue ? args.at(i + 1) : QString();
        if (a == QLatin1String("--echo")) {
            rs.EchoCurve = true;
            continue;
        }
        if (a == QLatin1String("--overwrite")) {
            overwrite = true;
            continue;
        }
        // Every other option takes the next argument as its value, which ++i then skips; an option
        // standing last without a value is refused here.
        if (!hasValue)
            return cli::usageError(ctx, verb, QStringLiteral("%1 needs a value").arg(a));
        ++i;
        if (a == QLatin1String("--slice")) {
            bool ok = false;
            rs.TimeSlice = v.toInt(&ok);
            // --slice accepts whole minutes 1 to 30, so "0" and "45" are refused.
            if (!ok || rs.TimeSlice < 1 || rs.TimeSlice > 30)
                return cli::usageError(ctx, verb, QStringLiteral("--slice wants 1 to 30 minutes"));
        } else if (a == QLatin1String("--period")) {
            const QStringList hm = v.split(QLatin1Char(':'));
            bool okH = false, okM = false;
            const int h = hm.size() == 2 ? hm[0].toInt(&okH) : -1;
            const int m = hm.size() == 2 ? hm[1].toInt(&okM) : -1;
            // --period needs exactly two colon-separated numbers, with minutes 0 to 59 and not
            // both zero. "1:30" sets 1 h 30 min, while "0:00" is refused, and so is "90", which
            // splits into one part and leaves h at -1.
            if (!okH || !okM || h < 0 || m < 0 || m > 59 || (h == 0 && m == 0))
                return cli::usageError(ctx, verb, QStringLiteral("--period wants HH:MM (00:01 or more)"));
            rs.PeriodHours = h;
            rs.PeriodMinutes = m;
            periodGiven = true;
        } else if (a == QLatin1String("--until") || a == QLatin1String("--start")) {
            // --until and --start share the parsing: --until switches to ending at a date, and
            // --start to starting at one.
            const QDateTime t = parseMoment(v);
            if (!t.isValid())
                return cli::usageError(ctx, verb, QStringLiteral("%1 wants a date and time: yyyy-mm-dd hh:mm").arg(a));
            if (a == QLatin1String("--until")) {
                rs.EndMode = TRecordingSettings::EndAtDate;
                rs.EndDate = t;
                untilGiven = true;
            } else {
                rs.StartMode = TRecordingSettings::StartAtDate;
                rs.StartDate = t;
            }
        } else if (a == QLatin1String("--comment")) {
            rs.Comments = v;
        } else {
            return cli::usageError(ctx, verb, QStringLiteral("unknown argument \"%1\"").arg(a));
        }
    }
    // Period and end date exclude each other; --start combines with either.
    if (periodGiven && untilGiven)
        return cli::usageError(ctx, verb, QStringLiteral("give --period or --until, not both"));

    cli::Zr560Session zs(o);
    if (const int code = zs.Open(ctx, "record"); code != cli::ExitOk)
        return code;
    // The settings and the table first: the first sample carries them.
    if (const int code = zs.ReadAll(ctx, "record"); code != cli::ExitOk)
        return code;
    THART_QorZR560 &dev = zs.Dev();
    cli::DeviceSession &session = zs.Session();
    clinet::CliNetwork &cn = session.Cli();
    THARTNetwork &net = session.Network();
    const int index = session.DeviceIndex();
    // 1 with --echo and 0 without, passed to every start of the network recording.
    const uint32_t options = rs.EchoCurve ? 1u : 0u;

    TRecordingSampler sampler;
    // The sampler pulls each sample from the device object through Zr560SampleSource and takes the
    // file's device data from RecordDeviceData.
    sampler.SetSampleSource([&dev] { return Zr560SampleSource(dev); });
    sampler.SetDevice(RecordDeviceData(dev));
    sampler.SetFilePath(file, overwrite);
    QString error;
    bool stopAsked = false;
    // The sampler asks, the network's recording cycle does.
    sampler.OnStartRecording = [&](TRecordModeType) { return net.StartRecordingNow(rec_mode_Normal, options, index); };
    sampler.OnStartRecordingWaitWhileStartTimerElapsed = [&](TRecordModeType) {
        return net.StartRecordingAndWaitStartTrigger(rec_mode_Normal, options, index);
    };
    sampler.OnStartTimerElapsed = [&](TRecordModeType) { return net.StartRecordingStartTrigger(index); };
    // With a cycle running, stopping only asks the network to stop, and its OnRecordingStop quits
    // the loop later. With no cycle the loop is quit here, with ExitFailure when an error text was
    // stored.
    sampler.OnStopRecording = [&] {
        if (net.RecordingIsProgress())
            net.StopRecording(index, false);
        else
            cn.Quit(error.isEmpty() ? cli::ExitOk : cli::ExitFailure);
    };
    // A sampler error is kept, and a running cycle is stopped with the error flag so that
    // OnRecordingStop takes the error path.
    sampler.OnRecordingError = [&](const QString &text) {
        error = text;
        if (net.RecordingIsProgress())
            net.StopRecording(index, true);
    };
    // The sampler starts writing only once the network has completed its first recording cycle.
    net.OnRecordingFirstCycleEnd = [&](THARTNetwork *) { sampler.ReallyStartRecording(); };
    // Network errors are only stored here; the stop that follows reports them.
    net.OnRecordingError = [&](THARTNetwork *, const QString &text) { error = text; };
    // On an error stop the stored text wins over the network's last error, and the sampler is told
    // of it only while it is still recording; a normal stop finishes the sampler instead. Either
    // way the loop quits, with failure when any error text was kept.
    net.OnRecordingStop = [&](THARTNetwork *, bool byError) {
        if (byError) {
            if (error.isEmpty())
                error = net.RecordingLastError();
            if (sampler.RecordingProgress())
                sampler.StopByError(error);
        } else if (sampler.RecordingProgress()) {
            sampler.ReallyStopRecording();
        }
        cn.Quit(error.isEmpty() ? cli::ExitOk : cli::ExitFailure);
    };
    cn.onInterrupt = [&] {
        // Ctrl-C, SIGTERM, SIGHUP: the file is finished, the cycle ends after its exchange.
        stopAsked = true;
        if (sampler.RecordingProgress())
            sampler.StopRecording();
        if (net.RecordingIsProgress())
            net.StopRecording(index, false);
        else
            cn.Quit(cli::ExitOk);
    };

    // If the sampler cannot start and no cycle runs, the verb fails at once; with a cycle already
    // running, that cycle is stopped by error and the loop below ends when the stop arrives.
    if (!sampler.Start(rs)) {
        if (!net.RecordingIsProgress())
            return cli::failVerb(ctx, "record", cli::ExitFailure, sampler.LastError());
        net.StopRecording(index, true);
    }
    cli::ProgressLine line(ctx);
    QTimer progress;
    // Once a second the progress line shows the samples taken, the time to the next one as minutes
    // and two-digit seconds, and the file size; 125 seconds left show as 2:05.
    QObject::connect(&progress, &QTimer::timeout, [&] {
        const int left = sampler.RemainingSeconds();
        line.show(QStringLiteral("%1 sample(s) taken, next in %2:%3, %4")
                      .arg(sampler.SamplesTaken())
                      .arg(left / 60)
                      .arg(left % 60, 2, 10, QLatin1Char('0'))
                      .arg(sizeText(sampler.FileSize())));
    });
    progress.start(1000);
    int rc = cn.Exec();
    progress.stop();
    line.clear();
    // Whatever ended it, the file is finished (a no-op when the sampler already did).
    if (sampler.RecordingProgress())
        sampler.StopRecording();
    // Sampler warnings go to stderr whatever the outcome.
    for (const QString &w : sampler.TakeWarnings())
        ctx.err << "orvex-cli record: " << w << "\n";
    // Any error, whether from the callbacks or from the sampler, makes the verb fail and names the
    // samples kept and the file; the callbacks' text is preferred.
    if (!error.isEmpty() || !sampler.LastError().isEmpty()) {
        const QString why = error.isEmpty() ? sampler.LastError() : error;
        return cli::failVerb(ctx, "record", cli::ExitFailure,
                             QStringLiteral("the recording stopped: %1 (%2 sample(s) are in %3)")
                                 .arg(QString(why).replace(QLatin1String("\r\n"), QLatin1String(" ")))
                                 .arg(sampler.SamplesTaken())
                                 .arg(file));
    }
    // When the loop returns a code other than ExitOk without any error text, that code is passed
    // on as it stands.
    if (rc != cli::ExitOk)
        return rc;
    if (ctx.json) {
        cli::printJson(ctx, QJsonObject{{QStringLiteral("ok"), true},
                                        {QStringLiteral("file"), file},
                                        {QStringLiteral("samples"), sampler.SamplesTaken()},
                                        {QStringLiteral("configuration_blocks"), sampler.ConfigBlocksNumber()},
                                        {QStringLiteral("stopped_by_user"), stopAsked},
                                        {QStringLiteral("bytes"), double(sampler.FileSize())}});
    } else {
        ctx.out << sampler.SamplesTaken() << " sample(s) recorded in " << file << " (" << sizeText(sampler.FileSize())
                << (stopAsked ? ", stopped by request" : "") << ")\n";
    }
    return cli::ExitOk;
}

// A first argument other than check or export is taken as the record file of a live recording, and
// all of the arguments go to runLive. An option in first place is refused, so a file name is never
// taken from it.
int runRecord(cli::CliContext &ctx)
{
    const QStringList &a = ctx.args;
    if (a.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("no file or subcommand given (FILE, check, export)"));
    if (a.first() != QLatin1String("check") && a.first() != QLatin1String("export")) {
        if (a.first().startsWith(QLatin1String("--")))
            return cli::usageError(ctx, verb, QStringLiteral("the record file comes first"));
        return runLive(ctx, a);
    }
    const QString sub = a.first();
    QStringList files;
    QString csv, echoCsv;
    // For check and export, --csv and --echo-csv take the next argument, other -- options are
    // refused, and everything else collects as a file name.
    for (int i = 1; i < a.size(); ++i) {
        if (a.at(i) == QLatin1String("--csv") || a.at(i) == QLatin1String("--echo-csv")) {
            if (i + 1 >= a.size())
                return cli::usageError(ctx, verb, QStringLiteral("%1 needs a file name").arg(a.at(i)));
            (a.at(i) == QLatin1String("--csv") ? csv : echoCsv) = a.at(i + 1);
            ++i;
        } else if (a.at(i).startsWith(QLatin1String("--"))) {
            return cli::usageError(ctx, verb, QStringLiteral("unknown option \"%1\"").arg(a.at(i)));
        } else {
            files << a.at(i);
        }
    }
    if (sub != QLatin1String("check") && sub != QLatin1String("export"))
        return cli::usageError(ctx, verb, QStringLiteral("unknown subcommand \"%1\" (check, export)").arg(sub));
    // Exactly one file is allowed, so "check A B" is refused.
    if (files.size() != 1)
        return cli::usageError(ctx, verb, QStringLiteral("give exactly one record file"));
    // check refuses the CSV options, while export needs --csv and takes --echo-csv as an option.
    if (sub == QLatin1String("check")) {
        if (!csv.isEmpty() || !echoCsv.isEmpty())
            return cli::usageError(ctx, verb, QStringLiteral("check writes no CSV"));
        return runCheck(ctx, files.first());
    }
    if (csv.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("export needs --csv OUT"));
    return runExport(ctx, files.first(), csv, echoCsv);
}

// Registers the verb when the program's static objects are built.
const cli::CliVerbRegistrar reg(verb);

} // namespace
