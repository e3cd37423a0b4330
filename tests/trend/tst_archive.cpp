// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV archive of a trend: header and lines, the rules an existing file must meet,
// recording, "Save Trend", free-space refusals and values that were not valid.
#include "trend/archive_settings.h"
#include "trend/trend_archive.h"
#include "trend/trend_data.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace orvex;

namespace {

// The python3 on the path, or the system's when only that one has pandas (Debian's
// python3-pandas goes with the system's interpreter); empty when there is none.
QString pythonPreferringPandas()
{
    QStringList candidates;
    for (const QString &p : {QStandardPaths::findExecutable(QStringLiteral("python3")), QStringLiteral("/usr/bin/python3")})
        if (!p.isEmpty() && QFileInfo(p).isExecutable() && !candidates.contains(p))
            candidates << p;
    for (const QString &p : candidates) {
        QProcess py;
        py.start(p, {QStringLiteral("-c"), QStringLiteral("import pandas")});
        if (py.waitForFinished(60000) && py.exitStatus() == QProcess::NormalExit && py.exitCode() == 0)
            return p;
    }
    return candidates.value(0);
}

// A generic window's columns (PV and Current shown) with the built-in local settings.
struct Rig {
    // The temporary folder is removed with the Rig, so each test gets its own trend.csv and leaves
    // nothing behind.
    QTemporaryDir dir;
    TTrendData data{5};
    TArchiveSettings settings;
    TTrendArchive archive{&data, &settings};
    // The free-space provider returns this figure whatever path it is asked about. At -1 nothing
    // is refused, as freeSpace shows for an unknown figure. Tests set it to make the archive
    // refuse to start, continue or save.
    qint64 free = -1;
    // The time of the next point. It is a local wall-clock time, 2024-01-05 13:04:05, and add
    // moves it on one second per point, so the third point reads 13:04:07.
    qint64 t = QDateTime(QDate(2024, 1, 5), QTime(13, 4, 5)).toMSecsSinceEpoch();

    Rig()
    {
        // PV and Current are active with units m and mA. SV, TV and QV are inactive, so the
        // default header has the time stamp and two columns, exactly kHeader.
        TDataFieldsMapping &m = settings.DataFieldsMap();
        m.Add(QStringLiteral("PV"), true, QStringLiteral("m"));
        m.Add(QStringLiteral("Current"), true, QStringLiteral("mA"));
        m.Add(QStringLiteral("SV"), false, QStringLiteral("ft"));
        m.Add(QStringLiteral("TV"), false);
        m.Add(QStringLiteral("QV"), false);
        // The default local settings give a decimal comma, ";" as the list separator, yyyy.mm.dd
        // dates and h:mm:ss times. The expected header and lines throughout this file show this.
        settings.CSVFileSettings().InitDefaultLocalSettings();
        settings.CSVFileSettings().SetFilePath(path());
        // The lambda captures this and reads free on every call, so changing r.free takes effect
        // at the archive's next free-space check.
        archive.SetFreeSpaceProvider([this](const QString &) { return free; });
    }
    QString path() const { return dir.filePath(QStringLiteral("trend.csv")); }
    // The five values follow the order of the mapped columns; the last three belong to inactive
    // columns and never reach a line. invalid is a bit mask over those columns: 1 blanks PV, and
    // 0x1f blanks all five (see lines_data).
    void add(float pv, float current = 4.0f, uint64_t invalid = 0)
    {
        data.Append(t, {pv, current, 1.5f, 2.5f, 3.5f}, invalid);
        t += 1000;
    }
    // Each PV equals the point count before it is appended. After addMany(3) on an empty trend the
    // PVs are 0, 1 and 2, and pvColumn reads them back as "0,000", "1,000" and "2,000".
    void addMany(int n)
    {
        for (int i = 0; i < n; ++i)
            add(float(data.Count()));
    }
    QByteArray file() const
    {
        QFile f(path());
        // A file that cannot be opened gives the "<missing>" marker rather than an empty array, so
        // a comparison against an empty file still fails.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void write(const QByteArray &bytes) const
    {
        QFile f(path());
        // QVERIFY in a void helper only returns from the helper; the calling test goes on.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The header as UTF-8 bytes, so its size can be added to byte estimates when computing
    // free-space needs.
    QByteArray header() { return archive.BuildArchiveHeader().toUtf8(); }
    // The PV column of every data line after the header, as written.
    QStringList pvColumn() const
    {
        // Splitting on '\n' leaves "\r" at the end of each line, which trimmed drops, and one
        // empty piece after the final line end, which is skipped. Lines starting with "Time stamp"
        // are headers. Field 1 is taken after ';', so this helper only suits archives using ';' as
        // the list separator.
        QStringList out;
        const QList<QByteArray> lines = file().split('\n');
        for (const QByteArray &l : lines) {
            if (l.isEmpty() || l.startsWith("Time stamp"))
                continue;
            out.append(QString::fromUtf8(l).trimmed().section(QLatin1Char(';'), 1, 1));
        }
        return out;
    }
};

// The header written by the Rig's default settings, ending in CRLF like every archive line. Its
// length is 53 bytes.
const QByteArray kHeader = "Time stamp [yyyy.mm.dd h:mm:ss];PV [m];Current [mA]\r\n";

} // namespace

// Each slot with a _data twin runs once per row that the twin adds, with QFETCH reading that row's
// columns.
class TestArchive : public QObject {
    Q_OBJECT
private slots:
    void header_data()
    {
        QTest::addColumn<bool>("units");
        QTest::addColumn<bool>("currentOn");
        QTest::addColumn<bool>("svOn");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("dateFormat");
        QTest::addColumn<QString>("dateSep");
        QTest::addColumn<QString>("expected");
        QTest::newRow("PV and Current") << true << true << false << ";" << "yyyy.mm.dd" << "."
                                        << "Time stamp [yyyy.mm.dd h:mm:ss];PV [m];Current [mA]\r\n";
        QTest::newRow("units off") << false << true << false << ";" << "yyyy.mm.dd" << "."
                                   << "Time stamp [yyyy.mm.dd h:mm:ss];PV;Current\r\n";
        QTest::newRow("inactive column skipped") << true << false << true << ";" << "yyyy.mm.dd" << "."
                                                 << "Time stamp [yyyy.mm.dd h:mm:ss];PV [m];SV [ft]\r\n";
        QTest::newRow("comma list") << true << true << false << "," << "yyyy.mm.dd" << "."
                                    << "Time stamp [yyyy.mm.dd h:mm:ss],PV [m],Current [mA]\r\n";
        // A slash in the date format stands for the date separator, so "dd/mm/yyyy" with "."
        // appears as "dd.mm.yyyy" in the header.
        QTest::newRow("slashes print the date separator")
            << true << true << false << ";" << "dd/mm/yyyy" << "."
            << "Time stamp [dd.mm.yyyy h:mm:ss];PV [m];Current [mA]\r\n";
        // A two-digit year in the format is widened to four digits in the header, matching the
        // "2024" that lines_data expects for the same format.
        QTest::newRow("two-digit year widened") << true << true << false << ";" << "dd.mm.yy" << "."
                                                << "Time stamp [dd.mm.yyyy h:mm:ss];PV [m];Current [mA]\r\n";
    }
    void header()
    {
        QFETCH(bool, units);
        QFETCH(bool, currentOn);
        QFETCH(bool, svOn);
        QFETCH(QString, list);
        QFETCH(QString, dateFormat);
        QFETCH(QString, dateSep);
        QFETCH(QString, expected);
        Rig r;
        r.settings.SetAttachUnitToDataFieldOn(units);
        r.settings.DataFieldsMap().Item(1)->SetFieldActive(currentOn);
        r.settings.DataFieldsMap().Item(2)->SetFieldActive(svOn);
        TCSV_FileSettings &cs = r.settings.CSVFileSettings();
        // The first argument is the decimal mark and the second the list separator. A "," list is
        // paired with a "." decimal, and any other list with ",", so the two never coincide. The
        // setter's bool result is checked.
        QVERIFY(cs.SetNumberSeparators(list == QLatin1String(",") ? QLatin1Char('.') : QLatin1Char(','), list.at(0)));
        QVERIFY(cs.SetDateFormat(dateFormat));
        QVERIFY(cs.SetDateSeparator(dateSep.at(0)));
        QCOMPARE(r.archive.BuildArchiveHeader(), expected);
        // HeaderLength counts UTF-8 bytes, not characters, which is why the expected text is
        // encoded before taking its size.
        QCOMPARE(r.archive.HeaderLength(), expected.toUtf8().size());
        // A new archive starts with exactly that line.
        QCOMPARE(r.archive.OpenArchiveFile(), 0);
        QCOMPARE(QString::fromUtf8(r.file()), expected);
        QCOMPARE(r.archive.DataStartPosition(), expected.toUtf8().size());
    }

    void headerOffWritesNone()
    {
        Rig r;
        r.settings.SetIncludeDataFieldHeaderOn(false);
        // With the header switched off, UnitsInHeader reports false even though the Rig leaves
        // units on.
        QVERIFY(!r.settings.UnitsInHeader());
        QCOMPARE(r.archive.OpenArchiveFile(), 0);
        QCOMPARE(r.file(), QByteArray());
    }

    void lines_data()
    {
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("dateFormat");
        QTest::addColumn<QString>("timeFormat");
        QTest::addColumn<QString>("timeSep");
        QTest::addColumn<float>("pv");
        QTest::addColumn<qulonglong>("invalid");
        QTest::addColumn<QString>("expected");
        QTest::newRow("comma decimal") << "," << ";" << "yyyy.mm.dd" << "h:mm:ss" << ":" << 12.5f << 0ULL
                                       << "2024.01.05 13:04:05;12,500;4,000";
        QTest::newRow("point decimal") << "." << ";" << "yyyy.mm.dd" << "hh:mm:ss" << ":" << -0.25f << 0ULL
                                       << "2024.01.05 13:04:05;-0.250;4.000";
        QTest::newRow("own date and time separators") << "," << ";" << "dd/mm/yyyy" << "hh:mm:ss" << "."
                                                      << 1.0f << 0ULL << "05.01.2024 13.04.05;1,000;4,000";
        QTest::newRow("PV not valid") << "," << ";" << "yyyy.mm.dd" << "h:mm:ss" << ":" << 7.0f << 1ULL
                                      << "2024.01.05 13:04:05;;4,000";
        // 0x1f sets the bits of all five columns. Each value is left empty, leaving the time stamp
        // and two "," list separators.
        QTest::newRow("nothing valid") << "." << "," << "yyyy.mm.dd" << "h:mm:ss" << ":" << 7.0f << 0x1fULL
                                       << "2024.01.05 13:04:05,,";
        // "AMPM" turns 13:04:05 into 1:04:05 PM, and "h" prints the hour without a leading zero.
        QTest::newRow("12-hour") << "," << ";" << "yyyy.mm.dd" << "h:mm:ss AMPM" << ":" << 1.0f << 0ULL
                                 << "2024.01.05 1:04:05 PM;1,000;4,000";
        QTest::newRow("two-digit year") << "," << ";" << "dd.mm.yy" << "hh:mm:ss" << ":" << 1.0f << 0ULL
                                        << "05.01.2024 13:04:05;1,000;4,000";
        // The slashes print the default "." date separator, "m" and "d" drop leading zeros, and
        // the year is widened: month 1, day 5 become "1.5.2024".
        QTest::newRow("US short date") << "." << "," << "m/d/yy" << "h:mm:ss AMPM" << ":" << 1.0f << 0ULL
                                       << "1.5.2024 1:04:05 PM,1.000,4.000";
    }
    void lines()
    {
        QFETCH(QString, decimal);
        QFETCH(QString, list);
        QFETCH(QString, dateFormat);
        QFETCH(QString, timeFormat);
        QFETCH(QString, timeSep);
        QFETCH(float, pv);
        QFETCH(qulonglong, invalid);
        QFETCH(QString, expected);
        Rig r;
        TCSV_FileSettings &cs = r.settings.CSVFileSettings();
        QVERIFY(cs.SetNumberSeparators(decimal.at(0), list.at(0)));
        QVERIFY(cs.SetDateFormat(dateFormat));
        QVERIFY(cs.SetTimeFormat(timeFormat));
        QVERIFY(cs.SetTimeSeparator(timeSep.at(0)));
        r.add(pv, 4.0f, invalid);
        // Record 0 is the point just added and ends in CRLF. Index 1 is past the last point and
        // gives an empty record.
        QCOMPARE(QString::fromUtf8(r.archive.BuildArchiveRecord(0)), expected + QStringLiteral("\r\n"));
        QVERIFY(r.archive.BuildArchiveRecord(1).isEmpty());
        // The header tells the same separators the lines use.
        const QString header = r.archive.BuildArchiveHeader();
        // The header shows the effective date format with a four-digit year, a space, then the
        // effective time format. This is the same pair the line was formatted with.
        QVERIFY(header.contains(TTrendArchive::FourDigitYears(cs.EffectiveDateFormat()) + QLatin1Char(' ')
                                + cs.EffectiveTimeFormat()));
    }

    // ISO 8601 time stamps: the header says so and each line carries the moment with its
    // offset from UTC, which reads back to the point's time.
    void isoTimeStamps()
    {
        // In ISO mode the header drops the format text and says "ISO 8601".
        Rig r;
        r.settings.SetIsoTimeStamps(true);
        QCOMPARE(r.archive.BuildArchiveHeader(), QStringLiteral("Time stamp [ISO 8601];PV [m];Current [mA]\r\n"));
        r.add(12.5f);
        const QString line = QString::fromUtf8(r.archive.BuildArchiveRecord(0));
        // The offset is matched loosely because it depends on the machine's time zone; the local
        // wall time stays 13:04:05 whatever the zone.
        QVERIFY2(QRegularExpression(QStringLiteral("^2024-01-05T13:04:05[+-]\\d\\d:\\d\\d;12,500;4,000\r\n$"))
                     .match(line)
                     .hasMatch(),
                 qPrintable(line));
        // Parsing the first field with the offset it carries must give back the exact millisecond
        // of point 0.
        const QDateTime at = QDateTime::fromString(line.section(QLatin1Char(';'), 0, 0), Qt::ISODate);
        QCOMPARE(at.toMSecsSinceEpoch(), r.data.Time(0));
    }

    // A column title holding the list separator or a quote (a user's unit text) is quoted,
    // so every column stays in its place.
    void headerTextsQuoted()
    {
        Rig r;
        // The unit b;"l holds both a list separator and a quote. The field is wrapped in quotes
        // and the inner quote doubled, CSV fashion, so "PV [b;""l]" stays one column.
        r.settings.DataFieldsMap().Item(0)->SetFieldMUnit(QStringLiteral("b;\"l"));
        QCOMPARE(r.archive.BuildArchiveHeader(),
                 QStringLiteral("Time stamp [yyyy.mm.dd h:mm:ss];\"PV [b;\"\"l]\";Current [mA]\r\n"));
    }

    void spreadsheetsReadTheArchive_data()
    {
        QTest::addColumn<bool>("iso");
        QTest::newRow("German short date") << false;
        QTest::newRow("ISO 8601") << true;
    }
    // An archive written with German settings (two-digit short year, decimal comma, ";")
    // reads in Python's csv module column for column, and in pandas with the documented
    // options the time stamp is the point's time, not a day and month swapped.
    void spreadsheetsReadTheArchive()
    {
        QFETCH(bool, iso);
        // With no python3 at all, the whole test is skipped rather than failed.
        const QString python = pythonPreferringPandas();
        if (python.isEmpty())
            QSKIP("python3 is not installed");
        Rig r;
        r.settings.SetIsoTimeStamps(iso);
        TCSV_FileSettings &cs = r.settings.CSVFileSettings();
        // These are the German settings: decimal comma, ";" list, two-digit short year and 24-hour
        // time. The awkward unit checks quoting as a reader sees it.
        QVERIFY(cs.SetNumberSeparators(QLatin1Char(','), QLatin1Char(';')));
        QVERIFY(cs.SetDateFormat(QStringLiteral("dd.mm.yy")));
        QVERIFY(cs.SetTimeFormat(QStringLiteral("hh:mm:ss")));
        r.settings.DataFieldsMap().Item(0)->SetFieldMUnit(QStringLiteral("b;\"l"));
        r.add(12.5f);
        r.add(-0.25f);
        // SaveWholeTrend creates the file and writes the header and both points, giving the three
        // rows checked below.
        QCOMPARE(r.archive.SaveWholeTrend(), TTrendArchive::ar_OK);
        // The script reads every row with Python's csv module. If pandas imports, it also parses
        // the time column: ISO stamps with utc=True, German ones with an explicit
        // day.month.four-digit-year format. Then it prints one JSON object.
        const QString script = QStringLiteral(
            "import csv, json, sys\n"
            "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), delimiter=';'))\n"
            "out = {'rows': rows}\n"
            "try:\n"
            "    import pandas as pd\n"
            "except ImportError:\n"
            "    pd = None\n"
            "if pd is not None:\n"
            "    if sys.argv[2] == 'iso':\n"
            "        f = pd.read_csv(sys.argv[1], sep=';', decimal=',')\n"
            "        t = pd.to_datetime(f.iloc[:, 0], utc=True)\n"
            "    else:\n"
            "        f = pd.read_csv(sys.argv[1], sep=';', decimal=',')\n"
            "        t = pd.to_datetime(f.iloc[:, 0], format='%d.%m.%Y %H:%M:%S')\n"
            "    out['pandas'] = [[str(t[i].tz_localize(None) if t[i].tzinfo is None else t[i]), float(f.iloc[i, 1])]"
            " for i in range(len(f))]\n"
            "    out['columns'] = list(f.columns)\n"
            "print(json.dumps(out))\n");
        QProcess py;
        // After "-c script", sys.argv[1] is the archive path and sys.argv[2] selects the ISO or
        // local parse.
        py.start(python, {QStringLiteral("-c"), script, r.path(), iso ? QStringLiteral("iso") : QStringLiteral("local")});
        QVERIFY(py.waitForFinished(60000));
        QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
        const QJsonObject o = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
        const QJsonArray rows = o.value(QStringLiteral("rows")).toArray();
        // Three rows of three fields each show that the quoted header field did not split at its
        // inner ";".
        QCOMPARE(rows.size(), 3);
        for (const QJsonValue &row : rows)
            QCOMPARE(row.toArray().size(), 3);
        QCOMPARE(rows.at(0).toArray().at(1).toString(), QStringLiteral("PV [b;\"l]"));
        QCOMPARE(rows.at(1).toArray().at(1).toString(), QStringLiteral("12,500"));
        // Even with the "dd.mm.yy" setting the line carries "2024", so the script's %Y format
        // reads it unambiguously.
        if (!iso)
            QCOMPARE(rows.at(1).toArray().at(0).toString(), QStringLiteral("05.01.2024 13:04:05"));
        // Without pandas the test ends as a skip, reporting that the csv-module half passed.
        if (!o.contains(QStringLiteral("pandas")))
            QSKIP("pandas is not installed: the csv module's reading passed");
        const QJsonArray p = o.value(QStringLiteral("pandas")).toArray();
        QCOMPARE(p.size(), 2);
        QCOMPARE(p.at(1).toArray().at(1).toDouble(), -0.25);
        const QString first = p.at(0).toArray().at(0).toString();
        if (iso) {
            // Compared in UTC: the moment itself.
            const QString utc = QDateTime::fromMSecsSinceEpoch(r.data.Time(0), Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // pandas converts to UTC, and str of an aware timestamp ends in "+00:00". The point's
            // time in UTC is built the same way here.
            QCOMPARE(first, utc + QStringLiteral("+00:00"));
        } else {
            // A naive 2024-01-05 13:04:05 shows day 5 and month 1 were not swapped.
            QCOMPARE(first, QStringLiteral("2024-01-05 13:04:05"));
        }
    }

    // Code 0 means the file was accepted; -4 means its format is unsuitable. The rows pair each
    // header setting with a file that does or does not fit it. A torn final line is accepted,
    // while a header that disagrees, or a header's presence or absence that disagrees with the
    // setting, is refused.
    void existingFiles_data()
    {
        QTest::addColumn<bool>("headerOn");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("code");
        QTest::newRow("header on, empty file") << true << QByteArray() << 0;
        QTest::newRow("header on, same header") << true << kHeader + "2024.01.05 13:04:05;1,000;4,000\r\n" << 0;
        QTest::newRow("header on, other header")
            << true << QByteArray("Time stamp [yyyy.mm.dd h:mm:ss];PV [ft];Current [mA]\r\n") << -4;
        // A header that exactly matches but lacks its CRLF is accepted, and the missing line end
        // is added.
        QTest::newRow("header on, header without line end") << true << kHeader.left(kHeader.size() - 2) << 0;
        QTest::newRow("header on, last row torn") << true << kHeader + "2024.01.05 13:04:05;1,0" << 0;
        QTest::newRow("header off, last row torn") << false << QByteArray("2024.01.05 13:04:05;1,000;4,0") << 0;
        QTest::newRow("header on, data lines only") << true << QByteArray("2024.01.05 13:04:05;1,000;4,000\r\n") << -4;
        QTest::newRow("header off, header file") << false << kHeader << -4;
        // With the header switched off, a file starting with a time stamp title is refused even
        // though its column count differs from the current one.
        QTest::newRow("header off, one-column header file")
            << false << QByteArray("Time stamp [yyyy.mm.dd h:mm:ss];PV [m]\r\n") << -4;
        QTest::newRow("header off, data lines") << false << QByteArray("2024.01.05 13:04:05;1,000;4,000\r\n") << 0;
        // A single "Time stamp" text with no list separator counts as data when the header is off,
        // so it is accepted.
        QTest::newRow("header off, text without separator") << false << QByteArray("Time stamp\r\n") << 0;
    }
    void existingFiles()
    {
        QFETCH(bool, headerOn);
        QFETCH(QByteArray, content);
        QFETCH(int, code);
        Rig r;
        r.settings.SetIncludeDataFieldHeaderOn(headerOn);
        r.write(content);
        QCOMPARE(r.archive.OpenArchiveFile(), code);
        // The archive stays open only when the code is 0; every refusal leaves it closed.
        QCOMPARE(r.archive.IsOpen(), code == 0);
        if (code != 0) {
            QCOMPARE(r.file(), content); // a refused file is left as it was
            QCOMPARE(TTrendArchive::OpenErrorText(code),
                     QStringLiteral("Selected archive file has unsuitable format! Please select another file for archiving!"));
            return;
        }
        // A file that does not end with a line end gets one, so new rows start on their own.
        const bool torn = !content.isEmpty() && !content.endsWith('\n');
        // The expected content follows three cases. An empty file with the header on gets kHeader,
        // and a file not ending in '\n' gets CRLF appended. Otherwise the content is unchanged,
        // which also covers an empty file with the header off.
        const QByteArray expected = content.isEmpty() && headerOn ? kHeader : torn ? content + "\r\n" : content;
        QCOMPARE(r.file(), expected);
        // Data starts at the end of the existing content, so nothing already in the file is
        // overwritten.
        QCOMPARE(r.archive.DataStartPosition(), qint64(expected.size()));
        // New lines go after what was there.
        r.add(2.0f);
        // WriteArchiveRecord returns 0 on success; the new line must follow the old content
        // directly.
        QCOMPARE(r.archive.WriteArchiveRecord(0), 0);
        r.archive.CloseArchiveFile();
        QVERIFY(r.file().startsWith(expected));
        QVERIFY(r.file().endsWith("2,000;4,000\r\n"));
    }

    void filesThatCannotBeUsed()
    {
        Rig r;
        // A folder path gives -1.
        r.settings.CSVFileSettings().SetFilePath(r.dir.path()); // a folder
        QCOMPARE(r.archive.OpenArchiveFile(), -1);
        r.settings.CSVFileSettings().SetFilePath(r.dir.filePath(QStringLiteral("no/such/folder.csv")));
        // A file in a folder that does not exist cannot be created, giving -2. LastOpenCode keeps
        // that code after the call.
        QCOMPARE(r.archive.OpenArchiveFile(), -2);
        QCOMPARE(r.archive.LastOpenCode(), -2);
        QVERIFY(TTrendArchive::OpenErrorText(-2).startsWith(QStringLiteral("Error! Failed to create file!")));
        // On Linux, /dev/full opens but every write fails for lack of space. The header cannot be
        // written, which gives -3 and leaves the archive closed.
        if (QFile::exists(QStringLiteral("/dev/full"))) {
            r.settings.CSVFileSettings().SetFilePath(QStringLiteral("/dev/full"));
            QCOMPARE(r.archive.OpenArchiveFile(), -3);
            QVERIFY(!r.archive.IsOpen());
        }
    }

    void headerWishOfAnOpenFile()
    {
        Rig r;
        QCOMPARE(r.archive.OpenArchiveFile(), 0);
        // The unit changes while the file holds only its header: the header follows, and a
        // shorter one leaves nothing of the longer behind.
        r.settings.DataFieldsMap().Item(0)->SetFieldMUnit(QStringLiteral("mm"));
        QCOMPARE(r.archive.OpenArchiveFile(), 0);
        // An empty unit drops the brackets entirely ("PV"). The shorter header also truncates the
        // file, so no bytes of "PV [mm]" remain.
        r.settings.DataFieldsMap().Item(0)->SetFieldMUnit(QString());
        QCOMPARE(r.archive.OpenArchiveFile(), 0);
        QCOMPARE(r.file(), QByteArray("Time stamp [yyyy.mm.dd h:mm:ss];PV;Current [mA]\r\n"));
        QCOMPARE(r.archive.DataStartPosition(), qint64(r.file().size()));
        // Header off: the file is cut to nothing.
        r.settings.SetIncludeDataFieldHeaderOn(false);
        QCOMPARE(r.archive.OpenArchiveFile(), 0);
        QCOMPARE(r.file(), QByteArray());
        // With data in it the header can no longer change.
        r.settings.SetIncludeDataFieldHeaderOn(true);
        QCOMPARE(r.archive.OpenArchiveFile(), 0);
        r.add(1.0f);
        QCOMPARE(r.archive.WriteArchiveRecord(0), 0);
        r.settings.DataFieldsMap().Item(0)->SetFieldMUnit(QStringLiteral("ft"));
        // Once a data line follows the header, a changed unit no longer matches and the file is
        // refused with -4 and closed.
        QCOMPARE(r.archive.OpenArchiveFile(), -4);
        QVERIFY(!r.archive.IsOpen());
    }

    void recordingWritesEachNewPointOnce()
    {
        Rig r;
        r.add(1.0f);
        // StartRecording opens the archive and writes the header. Calling it again while recording
        // returns ar_Nothing.
        QCOMPARE(r.archive.StartRecording(), TTrendArchive::ar_OK);
        QVERIFY(r.archive.RecordingOn());
        QCOMPARE(r.archive.StartRecording(), TTrendArchive::ar_Nothing);
        // Only points added after the start are recorded; point 0 at 13:04:05 is not written.
        QCOMPARE(r.file(), kHeader); // the point before the start is not written
        r.add(2.0f);
        QCOMPARE(r.archive.RecordNewPoint(), TTrendArchive::ar_OK);
        // On disk at once, before anything is closed.
        QCOMPARE(r.file(), kHeader + "2024.01.05 13:04:06;2,000;4,000\r\n");
        QCOMPARE(r.archive.RecordNewPoint(), TTrendArchive::ar_Nothing); // no new point
        r.add(3.0f);
        QCOMPARE(r.archive.RecordNewPoint(), TTrendArchive::ar_OK);
        // Two lines have been recorded, the second being data index 2, the point with PV 3.
        QCOMPARE(r.archive.SavedRecordNum(), 2);
        QCOMPARE(r.archive.LastSavedRecordIndex(), 2);
        // FileSize reports the archive's byte size, which matches what is on disk.
        QCOMPARE(r.archive.FileSize(), qint64(r.file().size()));
        // Stop keeps the file open; points while stopped are not written.
        r.archive.StopRecording();
        r.add(4.0f);
        QCOMPARE(r.archive.RecordNewPoint(), TTrendArchive::ar_Nothing);
        QVERIFY(r.archive.IsOpen());
        QCOMPARE(r.pvColumn(), (QStringList{"2,000", "3,000"}));
    }

    void recordingWithoutPath()
    {
        Rig r;
        r.settings.CSVFileSettings().SetFilePath(QString());
        // An empty CSV path refuses to start with ar_NoPath.
        QCOMPARE(r.archive.StartRecording(), TTrendArchive::ar_NoPath);
        r.settings.SetSaveFileMode(sfMode_EDF); // no writer, no path
        r.settings.CSVFileSettings().SetFilePath(r.path());
        // In EDF mode the settings report no path at all, even though the CSV settings still hold
        // one.
        QCOMPARE(r.settings.FilePath(), QString());
        QCOMPARE(r.archive.StartRecording(), TTrendArchive::ar_NoPath);
    }

    void freeSpace_data()
    {
        // The margin is added to the exact need, so the two rows sit on each side of the boundary;
        // a margin of 0 is enough.
        QTest::addColumn<qint64>("margin"); // bytes beyond what one line and the header need
        QTest::addColumn<bool>("starts");
        QTest::newRow("one byte short") << qint64(-1) << false;
        QTest::newRow("just enough") << qint64(0) << true;
    }
    void freeSpace()
    {
        QFETCH(qint64, margin);
        QFETCH(bool, starts);
        Rig r;
        r.add(1.0f);
        const qint64 need = r.archive.RecordEstimateBytes() + r.header().size();
        // The estimate for the two active columns is 10 * 2 + 20 = 40 bytes. With the 53-byte
        // kHeader the need is 93: a margin of -1 gives 92 bytes and refuses the start, while 93
        // starts.
        QCOMPARE(r.archive.RecordEstimateBytes(), 10 * 2 + 20);
        r.free = need + margin;
        const TTrendArchive::TResult res = r.archive.StartRecording();
        QCOMPARE(res == TTrendArchive::ar_OK, starts);
        QCOMPARE(r.archive.RecordingOn(), starts);
        if (!starts) {
            QCOMPARE(res, TTrendArchive::ar_NoSpaceToStart);
            QVERIFY(!r.archive.IsOpen());
            QCOMPARE(r.archive.ResultText(res, true),
                     QStringLiteral("Error! There is not enough free disk space to save the record!\r\nStarting the "
                                    "recording mode is not possible!"));
            // A refused start leaves no file behind.
            QVERIFY(!QFile::exists(r.path()));
            return;
        }
        // The space runs out while recording: recording stops and the file is closed.
        r.add(2.0f);
        QCOMPARE(r.archive.RecordNewPoint(), TTrendArchive::ar_OK);
        // At 92 bytes, one below what let recording start, the next point is refused. Recording
        // stops, the file is closed and the low-space flag stays set.
        r.free = need - 1;
        r.add(3.0f);
        QCOMPARE(r.archive.RecordNewPoint(), TTrendArchive::ar_NoSpaceToContinue);
        QVERIFY(!r.archive.RecordingOn());
        QVERIFY(!r.archive.IsOpen());
        QVERIFY(r.archive.ResultText(TTrendArchive::ar_NoSpaceToContinue, false)
                    .startsWith(QStringLiteral("Error! There is not enough free disk space to continue the recording!")));
        QVERIFY(r.archive.FreeSpaceLow());
        // "Save Trend" is refused the same way, and an unknown figure refuses nothing.
        QCOMPARE(r.archive.SaveWholeTrend(), TTrendArchive::ar_NoSpaceToSave);
        QVERIFY(!r.archive.SavingInProgress());
        // An unknown figure (-1) clears the flag once RefreshStatistics queries again, and the
        // save then goes ahead.
        r.free = -1;
        r.archive.RefreshStatistics();
        QVERIFY(!r.archive.FreeSpaceLow());
        QCOMPARE(r.archive.SaveWholeTrend(), TTrendArchive::ar_OK);
    }

    void saveTrendTwice()
    {
        Rig r;
        r.addMany(10);
        QCOMPARE(r.archive.SaveWholeTrend(), TTrendArchive::ar_OK);
        // SaveTrendLinesWritten counts only the lines of the latest save: 10 here, then 5 for the
        // points added afterwards.
        QCOMPARE(r.archive.SaveTrendLinesWritten(), 10);
        r.addMany(5);
        QCOMPARE(r.archive.SaveWholeTrend(), TTrendArchive::ar_OK);
        QCOMPARE(r.archive.SaveTrendLinesWritten(), 5);
        QStringList expected;
        for (int i = 0; i < 15; ++i)
            expected << QStringLiteral("%1,000").arg(i);
        QCOMPARE(r.pvColumn(), expected);
        QVERIFY(r.file().startsWith(kHeader));
        QCOMPARE(r.archive.SavedRecordNum(), 15);
        // The header was written once, and the last point saved is data index 14.
        QCOMPARE(r.archive.LastSavedTrendRecordIndex(), 14);
        // Nothing new: nothing written, no success to report.
        QCOMPARE(r.archive.SaveWholeTrend(), TTrendArchive::ar_Nothing);
    }

    void saveAfterRecordingStartedLateWritesEverythingInOrder()
    {
        Rig r;
        // An older session's lines in the same file stay as they are.
        const QByteArray older = kHeader + "2023.12.31 23:59:59;9,000;9,000\r\n2023.12.31 23:59:59;8,000;8,000\r\n"
                                           "2023.12.31 23:59:59;7,000;7,000\r\n";
        r.write(older);
        // Points 0-2 come before recording starts and are not written. Points 3-5 are recorded,
        // and 6 and 7 come after the stop.
        r.addMany(3);
        QCOMPARE(r.archive.StartRecording(), TTrendArchive::ar_OK);
        for (int i = 0; i < 3; ++i) {
            r.addMany(1);
            QCOMPARE(r.archive.RecordNewPoint(), TTrendArchive::ar_OK);
        }
        r.archive.StopRecording();
        r.addMany(2);
        // Points 3..5 are in the file, 0..2 are not: the window's part is written anew.
        QCOMPARE(r.archive.SaveWholeTrend(), TTrendArchive::ar_OK);
        // The gap before point 3 means appending would break the order. Everything after the older
        // lines is rewritten with all 8 points, 0 through 7.
        QCOMPARE(r.archive.SaveTrendLinesWritten(), 8);
        QCOMPARE(r.archive.SavedRecordNum(), 8);
        QVERIFY(r.file().startsWith(older));
        QCOMPARE(r.pvColumn(), (QStringList{"9,000", "8,000", "7,000", "0,000", "1,000", "2,000", "3,000", "4,000",
                                            "5,000", "6,000", "7,000"}));
        // The file is open again and recording goes on after the last line.
        QVERIFY(r.archive.IsOpen());
        // The rewritten file is reopened, and recording appends point 8 as the 12th line.
        QCOMPARE(r.archive.StartRecording(), TTrendArchive::ar_OK);
        r.addMany(1);
        QCOMPARE(r.archive.RecordNewPoint(), TTrendArchive::ar_OK);
        QCOMPARE(r.pvColumn().last(), QStringLiteral("8,000"));
        QCOMPARE(r.pvColumn().size(), 12);
    }

    void saveAfterSaveAndRecordingAppendsOnly()
    {
        Rig r;
        r.addMany(4);
        QCOMPARE(r.archive.SaveWholeTrend(), TTrendArchive::ar_OK);
        QCOMPARE(r.archive.StartRecording(), TTrendArchive::ar_OK);
        r.addMany(1);
        QCOMPARE(r.archive.RecordNewPoint(), TTrendArchive::ar_OK);
        r.archive.StopRecording();
        r.addMany(2);
        QCOMPARE(r.archive.SaveWholeTrend(), TTrendArchive::ar_OK);
        // The file already holds 0-4 in order, so the save appends only points 5 and 6.
        QCOMPARE(r.archive.SaveTrendLinesWritten(), 2);
        QCOMPARE(r.pvColumn(), (QStringList{"0,000", "1,000", "2,000", "3,000", "4,000", "5,000", "6,000"}));
    }

    void saveInStepsAndAbort()
    {
        Rig r;
        r.addMany(10);
        // BeginSaveTrend only prepares; SaveTrendStep writes lines in batches while ar_Running is
        // returned.
        QCOMPARE(r.archive.BeginSaveTrend(), TTrendArchive::ar_Running);
        QVERIFY(r.archive.SavingInProgress());
        // While saving, StartRecording returns ar_Nothing and ClearDiagram returns false.
        QCOMPARE(r.archive.StartRecording(), TTrendArchive::ar_Nothing); // not while saving
        QVERIFY(!r.archive.ClearDiagram());
        // A step of 4 writes points 0-3, leaving 4 of the 10 done.
        QCOMPARE(r.archive.SaveTrendStep(4), TTrendArchive::ar_Running);
        QCOMPARE(r.archive.SaveTrendDone(), 4);
        QCOMPARE(r.archive.SaveTrendTotal(), 10);
        r.archive.AbortSaveTrend();
        QVERIFY(!r.archive.SavingInProgress());
        // The appended lines stay counted; the next save goes on after them.
        QCOMPARE(r.archive.SavedRecordNum(), 4);
        // After the abort, the 4 written lines count as saved, so the next save writes only points
        // 4-9.
        QCOMPARE(r.archive.SaveWholeTrend(), TTrendArchive::ar_OK);
        QCOMPARE(r.pvColumn().size(), 10);
        QCOMPARE(r.pvColumn().last(), QStringLiteral("9,000"));
    }

    void abortedRewriteLeavesTheOldFile()
    {
        Rig r;
        // Points 0 and 1 come before recording and point 2 is recorded. The save must therefore
        // rewrite the file rather than append.
        r.addMany(2);
        QCOMPARE(r.archive.StartRecording(), TTrendArchive::ar_OK);
        r.addMany(1);
        QCOMPARE(r.archive.RecordNewPoint(), TTrendArchive::ar_OK);
        r.archive.StopRecording();
        const QByteArray before = r.file();
        QCOMPARE(r.archive.BeginSaveTrend(), TTrendArchive::ar_Running);
        QCOMPARE(r.archive.SaveTrendStep(1), TTrendArchive::ar_Running);
        r.archive.AbortSaveTrend();
        // Aborting mid-rewrite leaves the archive byte for byte as before, and no second file is
        // left in the folder.
        QCOMPARE(r.file(), before);
        QCOMPARE(QDir(r.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("trend.csv")});
    }

    void clearDiagramStartsAfterTheOldLines()
    {
        Rig r;
        r.addMany(3);
        QCOMPARE(r.archive.SaveWholeTrend(), TTrendArchive::ar_OK);
        const QByteArray before = r.file();
        r.data.Clear();
        // ClearDiagram resets the saved count to 0 and moves the data start to the end of the old
        // lines. Later saves write after them.
        QVERIFY(r.archive.ClearDiagram());
        QCOMPARE(r.archive.SavedRecordNum(), 0);
        QCOMPARE(r.archive.DataStartPosition(), qint64(before.size()));
        r.add(42.0f);
        r.add(43.0f);
        QCOMPARE(r.archive.StartRecording(), TTrendArchive::ar_OK);
        // 44 is recorded while 42 and 43 are not. The save then rewrites the part after the old
        // lines as 42, 43, 44 in order.
        r.add(44.0f);
        QCOMPARE(r.archive.RecordNewPoint(), TTrendArchive::ar_OK);
        r.archive.StopRecording();
        // 44 went in first: the save writes the cleared trend anew after the old lines.
        QCOMPARE(r.archive.SaveWholeTrend(), TTrendArchive::ar_OK);
        QVERIFY(r.file().startsWith(before));
        QCOMPARE(r.pvColumn(), (QStringList{"0,000", "1,000", "2,000", "42,000", "43,000", "44,000"}));
    }

    void writeFailureStopsRecording()
    {
        // The test needs a device whose writes always fail, so it is skipped where none exists.
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full");
        Rig r;
        // With the header off, opening writes nothing, so the start succeeds. The first record is
        // then the first failing write.
        r.settings.SetIncludeDataFieldHeaderOn(false);
        r.settings.CSVFileSettings().SetFilePath(QStringLiteral("/dev/full"));
        QCOMPARE(r.archive.StartRecording(), TTrendArchive::ar_OK);
        r.add(1.0f);
        const TTrendArchive::TResult res = r.archive.RecordNewPoint();
        // A failed write stops recording and closes the archive.
        QCOMPARE(res, TTrendArchive::ar_WriteError);
        QVERIFY(!r.archive.RecordingOn());
        QVERIFY(!r.archive.IsOpen());
        QVERIFY(r.archive.ResultText(res, false).startsWith(QStringLiteral("Error while saving the data!")));
    }

    void pathChangeResets()
    {
        Rig r;
        r.addMany(2);
        QCOMPARE(r.archive.SaveWholeTrend(), TTrendArchive::ar_OK);
        r.settings.CSVFileSettings().SetFilePath(r.dir.filePath(QStringLiteral("other.csv")));
        // ResetArchive closes the old file and zeroes the saved count. The next save opens the new
        // path and writes both points again.
        r.archive.ResetArchive();
        QVERIFY(!r.archive.IsOpen());
        QCOMPARE(r.archive.SavedRecordNum(), 0);
        QCOMPARE(r.archive.SaveWholeTrend(), TTrendArchive::ar_OK);
        QCOMPARE(r.archive.OpenFilePath(), r.dir.filePath(QStringLiteral("other.csv")));
        QCOMPARE(r.archive.SaveTrendLinesWritten(), 2);
    }

    void localTimesAcrossDaylightSaving_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("Budapest") << QByteArray("Europe/Budapest");
        QTest::newRow("Sydney") << QByteArray("Australia/Sydney");
        // Lord Howe's daylight-saving shift is half an hour, not a full hour.
        QTest::newRow("Lord Howe (half-hour shift)") << QByteArray("Australia/Lord_Howe");
    }
    void localTimesAcrossDaylightSaving()
    {
        QFETCH(QByteArray, zone);
        const QByteArray before = qgetenv("TZ");
        // TZ is changed before the Rig exists and restored at the end, so local time for this test
        // follows the row's zone.
        qputenv("TZ", zone);
        Rig r;
        QVERIFY(r.settings.CSVFileSettings().SetTimeFormat(QStringLiteral("hh:mm:ss")));
        // Every 7 minutes through a year, then some steps back in time: the lines show the
        // wall clock the system gives for each point.
        const qint64 start = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        // Half a year later the offset differs, which shows the zone really has daylight saving in
        // force, in either hemisphere.
        const qint64 july = start + 182LL * 86'400'000;
        QVERIFY(QDateTime::fromMSecsSinceEpoch(start).offsetFromUtc()
                != QDateTime::fromMSecsSinceEpoch(july).offsetFromUtc()); // the zone is in force
        // 2024 is a leap year. Stepping 7 minutes through 366 days gives ceil(527040 / 7) = 75292
        // points, covering both clock changes.
        for (qint64 t = start; t < start + 366LL * 86'400'000; t += 7 * 60'000)
            r.data.Append(t, {1.0f});
        const qsizetype n = r.data.Count();
        // The indices jump back and forth and repeat, so each line's time must depend only on its
        // own point, not on the one formatted before.
        for (qsizetype i : {n - 1, qsizetype(0), n / 2, n / 4, n - 1, qsizetype(1)}) {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(r.data.Time(i));
            // The expected text comes from the system's own local conversion of each millisecond;
            // "nn" stands for minutes in this format.
            const QString expected = FormatDateTime(QStringLiteral("yyyy.mm.dd hh:nn:ss"), local);
            QCOMPARE(QString::fromUtf8(r.archive.BuildArchiveRecord(i)).section(QLatin1Char(';'), 0, 0), expected);
        }
        // Checking every point catches the hours around a clock change. The failing line is
        // printed with the expected text.
        for (qsizetype i = 0; i < n; ++i) {
            const QString expected =
                FormatDateTime(QStringLiteral("yyyy.mm.dd hh:nn:ss"), QDateTime::fromMSecsSinceEpoch(r.data.Time(i)));
            const QString line = QString::fromUtf8(r.archive.BuildArchiveRecord(i));
            if (!line.startsWith(expected))
                QFAIL(qPrintable(line + QStringLiteral(" instead of ") + expected));
        }
        if (before.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", before);
    }

    void byteSizes_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        // -1 gives an empty text rather than a size.
        QTest::newRow("unknown") << qint64(-1) << "";
        QTest::newRow("zero") << qint64(0) << "0 Bytes";
        // Plain bytes get a thousands separator, and 1024 exactly drops the fraction.
        QTest::newRow("bytes") << qint64(1023) << "1,023 Bytes";
        QTest::newRow("one KiB") << qint64(1024) << "1 KiB";
        QTest::newRow("KiB with fraction") << qint64(1536) << "1.50 KiB";
        // 1074 bytes is 1.05 KiB, yet it is shown as "1 KiB"; 1536 keeps two decimals as "1.50
        // KiB".
        QTest::newRow("small fraction") << qint64(1024 + 50) << "1 KiB";
        QTest::newRow("GiB") << qint64(5) * 1024 * 1024 * 1024 << "5 GiB";
        // 3 * 1024^6 bytes stays in PiB as 3,072 because PiB is the largest unit.
        QTest::newRow("PiB at most") << qint64(3) * 1024 * 1024 * 1024 * 1024 * 1024 * 1024 << "3,072 PiB";
    }
    void byteSizes()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(TTrendArchive::FormatByteSize(n), text);
    }

    void columnList()
    {
        TDataFieldsMapping m;
        int itemChanges = 0, listChanges = 0;
        TDataFieldsMappingEventsLink link;
        link.OnItemChanged = [&](TDataFieldsMapping *, TMappingDataFieldsItem *) { ++itemChanges; };
        link.OnListChanged = [&](TDataFieldsMapping *) { ++listChanges; };
        // After RegisterLink, each Add fires OnListChanged once and no item event. Index is
        // 1-based, so Item(1) is the second column with Index 2.
        m.RegisterLink(&link);
        TMappingDataFieldsItem *pv = m.Add(QStringLiteral("PV"), true);
        m.Add(QStringLiteral("Current"), false, QStringLiteral("mA"));
        QCOMPARE(listChanges, 2);
        QCOMPARE(itemChanges, 0);
        QCOMPARE(pv->Index(), 1);
        QCOMPARE(m.Item(1)->Index(), 2);
        QCOMPARE(pv->FieldValue(), QStringLiteral("PV"));
        // Setting a value the item already has fires nothing; changing the field value fires one
        // item event.
        pv->SetFieldActive(true); // no change
        pv->SetFieldValue(QStringLiteral("Level"));
        QCOMPARE(itemChanges, 1);
        QCOMPARE(m.FindByFieldName(QStringLiteral("PV")), pv);
        QCOMPARE(m.FindByFieldName(QStringLiteral("pv")), nullptr);
        // The lookup is by field name and case-sensitive; "Level" is the field value, not a name.
        QCOMPARE(m.FindByFieldName(QStringLiteral("Level")), nullptr); // names, not header texts
        QCOMPARE(m.ActiveCount(), 1);
        m.UnRegisterLink(&link);
        m.Clear();
        // After UnRegisterLink, Clear no longer reaches the counters.
        QCOMPARE(listChanges, 2);
    }
};

// QTEST_MAIN supplies main. The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(TestArchive)
#include "tst_archive.moc"
