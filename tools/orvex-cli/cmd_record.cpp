// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli record check / export: a record data file's header, blocks and checksum, and its
// samples as CSV for a spreadsheet or pandas.
#include "cli.h"

#include "base/crc_generator.h"
#include "base/safe_file.h"
#include "devicedata/status_texts.h"
#include "recording/record_file_reader.h"
#include "recording/recording_holders.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

using namespace orvex;

namespace {

int runRecord(cli::CliContext &ctx);

const cli::CliVerb verb{
    "record", "check a record data file or export its samples as CSV",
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
    const int code = l.status.Result == TRecordLoadResult::rlr_FileError ? cli::ExitFailure : cli::ExitDeviceError;
    QString text = l.status.Text();
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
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
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

int runCheck(cli::CliContext &ctx, const QString &file)
{
    Loaded l;
    if (const int rc = loadFile(ctx, file, l); rc != cli::ExitOk)
        return rc;
    const TRecordHeader &h = l.header;
    int configs = 0;
    for (int i = 0; i < l.items.Count(); ++i)
        configs += l.items.Items(i)->ConfigDataIsPresent() ? 1 : 0;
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
    if (l.items.Count() > 0)
        ctx.out << "first sample: " << isoMoment(l.items.Items(0)->RecordingDateTime()) << "\n"
                << "last sample: " << isoMoment(l.items.Items(l.items.Count() - 1)->RecordingDateTime()) << "\n";
    ctx.out.flush();
    for (const QString &w : l.status.Warnings)
        ctx.err << "orvex-cli record: warning: " << w << "\n";
    ctx.err.flush();
    return cli::ExitOk;
}

QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString number(float v)
{
    return QString::number(double(v), 'g', 7);
}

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
    const QList<TStatusGroupDescription> &groups = Zr560StatusGroups();
    QStringList head{QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("PV"), QStringLiteral("PV unit"),
                     QStringLiteral("SV"), QStringLiteral("SV unit"), QStringLiteral("TV"), QStringLiteral("TV unit"),
                     QStringLiteral("QV"), QStringLiteral("QV unit"), QStringLiteral("Current (mA)"),
                     QStringLiteral("Percent (%)"), QStringLiteral("Settings")};
    for (const TStatusGroupDescription &g : groups)
        head << g.Caption;
    QList<QByteArray> rows{head.join(QLatin1Char(',')).toUtf8() + "\n"};
    QList<QByteArray> echoRows;
    if (!echoCsv.isEmpty())
        echoRows << QByteArray("Date,Time,Blocks,Points...\n");
    for (int i = 0; i < l.items.Count(); ++i) {
        const TRecordingRecordItem &item = *l.items.Items(i);
        const THART_QorZR560MeasBlock &m = item.Data().MeasValues();
        const QDateTime t = item.RecordingDateTime();
        QStringList row{t.toString(QStringLiteral("yyyy-MM-dd")), t.toString(QStringLiteral("HH:mm:ss")),
                        number(m.PV()), csvField(m.PVUnit()), number(m.SV()), csvField(m.SVUnit()),
                        number(m.TV()), csvField(m.TVUnit()), number(m.QV()), csvField(m.QVUnit()),
                        number(m.Current()), number(m.Percent()),
                        item.ConfigDataIsPresent() ? QStringLiteral("yes") : QStringLiteral("no")};
        for (const TStatusGroupDescription &g : groups)
            row << csvField(SetBitTexts(g, item.Data().MarkersValues().ByteOrZero(g.ByteIndex)).join(QLatin1String("; ")));
        rows << row.join(QLatin1Char(',')).toUtf8() + "\n";
        if (!echoCsv.isEmpty()) {
            const TOscilloscopeDataHolderForCorvanePC &echo = item.Data().OscilloDatas();
            QStringList e{row.at(0), row.at(1), QString::number(echo.BlocksNumber())};
            for (uint8_t p : echo.AllPoints())
                e << QString::number(p);
            echoRows << e.join(QLatin1Char(',')).toUtf8() + "\n";
        }
    }
    if (!writeCsv(ctx, csv, rows) || (!echoCsv.isEmpty() && !writeCsv(ctx, echoCsv, echoRows)))
        return cli::ExitFailure;
    if (ctx.json) {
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

int runRecord(cli::CliContext &ctx)
{
    const QStringList &a = ctx.args;
    if (a.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("no subcommand given (check, export)"));
    const QString sub = a.first();
    QStringList files;
    QString csv, echoCsv;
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
    if (files.size() != 1)
        return cli::usageError(ctx, verb, QStringLiteral("give exactly one record file"));
    if (sub == QLatin1String("check")) {
        if (!csv.isEmpty() || !echoCsv.isEmpty())
            return cli::usageError(ctx, verb, QStringLiteral("check writes no CSV"));
        return runCheck(ctx, files.first());
    }
    if (csv.isEmpty())
        return cli::usageError(ctx, verb, QStringLiteral("export needs --csv OUT"));
    return runExport(ctx, files.first(), csv, echoCsv);
}

const cli::CliVerbRegistrar reg(verb);

} // namespace
