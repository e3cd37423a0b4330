// SPDX-License-Identifier: GPL-3.0-or-later
#include "trend/trend_archive.h"

#include "base/format.h"
#include "base/safe_file.h"
#include "trend/archive_settings.h"
#include "trend/trend_data.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvex {

namespace {

// Every record ends with CR LF, the same line end the header gets.
const QByteArray kCrLf = QByteArrayLiteral("\r\n");
// The header's first column starts with this text; OpenArchiveFile also looks for it to spot a
// file with a header while headers are off.
const QString kTimeStamp = QStringLiteral("Time stamp");

// What the first line of a file can be compared with: no line end.
QString withoutLineEnd(QString s)
{
    // Strips any mix of trailing CR and LF, so a header written with CR LF compares equal to the
    // built header however its line was cut.
    while (s.endsWith(QLatin1Char('\n')) || s.endsWith(QLatin1Char('\r')))
        s.chop(1);
    return s;
}

} // namespace

const char *const TTrendArchive::SaveSuccessText = "Trend saved successfully.";
const char *const TTrendArchive::LowFreeSpaceText =
    "The available free disk space is running out, please free up some space on the disk!";

// The free-space figure comes from the system until a provider is set.
TTrendArchive::TTrendArchive(const TTrendData *data, TArchiveSettings *settings)
    : FData(data), FSettings(settings), FFreeSpace(&TTrendArchive::SystemFreeSpace)
{
}

TTrendArchive::~TTrendArchive()
{
    // An unfinished save ends first: a pending replacement file is cancelled, appended lines are
    // flushed; only then does the file close.
    AbortSaveTrend();
    CloseArchiveFile();
}

void TTrendArchive::SetFreeSpaceProvider(TFreeSpaceFn fn)
{
    // An empty function brings back the system query, so FFreeSpace is never left empty.
    FFreeSpace = fn ? std::move(fn) : TFreeSpaceFn(&TTrendArchive::SystemFreeSpace);
}

qint64 TTrendArchive::SystemFreeSpace(const QString &folder)
{
    const QStorageInfo info(folder);
    // -1 means the figure is unknown; SpaceFor then refuses nothing and FreeSpaceLow reports no
    // shortage.
    return info.isValid() && info.isReady() ? info.bytesAvailable() : -1;
}

// --- lines ---------------------------------------------------------------------------------------

QString TTrendArchive::BuildArchiveHeader()
{
    const TCSV_FileSettings &cs = FSettings->CSVFileSettings();
    const TDataFieldsMapping &map = FSettings->DataFieldsMap();
    QString h = TimeStampTitle(*FSettings);
    const bool units = FSettings->UnitsInHeader();
    for (int i = 0; i < map.Count(); ++i) {
        const TMappingDataFieldsItem *item = map.Item(i);
        // Inactive columns are left out here and in every record, so the header and the lines keep
        // the same column count.
        if (!item->FieldActive())
            continue;
        QString title = item->FieldValue();
        // A header "Supply" with unit "V" becomes "Supply [V]"; an empty unit adds nothing.
        if (units && !item->FieldMUnit().isEmpty())
            title += QStringLiteral(" [") + item->FieldMUnit() + QLatin1Char(']');
        // A unit text holding the separator or a quote (the optional unit is the user's)
        // is quoted, so the columns stay in place.
        h += cs.ListItemSeparator();
        h += CsvField(title, cs.ListItemSeparator());
    }
    h += QLatin1String("\r\n");
    // The UTF-8 byte length, not the character count, feeds the space checks through
    // HeaderBytesForChecks; every build refreshes it, which is why StartRecording and
    // RecordNewPoint build the header before checking space.
    FAktHeaderLength = h.toUtf8().size();
    return h;
}

QString TTrendArchive::FourDigitYears(const QString &datePattern)
{
    QString out;
    // Every run of y or Y, whatever its length, becomes yyyy: "dd.MM.yy" gives "dd.MM.yyyy" and
    // "YYYY-MM-dd" gives "yyyy-MM-dd"; other characters are copied unchanged.
    for (qsizetype i = 0; i < datePattern.size();) {
        if (datePattern.at(i).toLower() != QLatin1Char('y')) {
            out += datePattern.at(i++);
            continue;
        }
        qsizetype n = 0;
        while (i + n < datePattern.size() && datePattern.at(i + n).toLower() == QLatin1Char('y'))
            ++n;
        out += QStringLiteral("yyyy");
        i += n;
    }
    return out;
}

QString TTrendArchive::TimeStampTitle(const TArchiveSettings &settings)
{
    // ISO mode names no pattern: its lines always use yyyy-MM-ddTHH:mm:ss with an offset.
    if (settings.IsoTimeStamps())
        return kTimeStamp + QStringLiteral(" [ISO 8601]");
    // The patterns as the lines print them: the archive's own date and time separators.
    const TCSV_FileSettings &cs = settings.CSVFileSettings();
    // With effective patterns "dd.MM.yy" and "HH:mm:ss" this gives "Time stamp [dd.MM.yyyy
    // HH:mm:ss]".
    return kTimeStamp
           + Format(QStringLiteral(" [%s %s]"), {FourDigitYears(cs.EffectiveDateFormat()), cs.EffectiveTimeFormat()});
}

QByteArray TTrendArchive::BuildArchiveRecord(qsizetype index) const
{
    // An index outside the data gives an empty line, which appends nothing.
    if (index < 0 || index >= FData->Count())
        return {};
    const TCSV_FileSettings &cs = FSettings->CSVFileSettings();
    const FormatSettings fs = cs.ToFormatSettings();
    const qint64 ms = FData->Time(index);
    // The result is the shifted wall clock tagged as UTC, except when the zone has no transition
    // data, where it is a local-time QDateTime.
    const QDateTime at = LocalWallClock(ms);
    QString line;
    if (FSettings->IsoTimeStamps()) {
        // The wall clock and its offset from UTC: the moment without any doubt.
        const int offset = int((at.timeSpec() == Qt::UTC ? at.toMSecsSinceEpoch() - ms : at.offsetFromUtc() * 1000LL) / 60000);
        const int a = std::abs(offset);
        // An offset of -330 minutes prints "-05:30": a = 330, 330 / 60 = 5 hours, 330 % 60 = 30
        // minutes.
        line = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               + QStringLiteral("%1:%2").arg(a / 60, 2, 10, QLatin1Char('0')).arg(a % 60, 2, 10, QLatin1Char('0'));
    } else {
        // The date pattern is widened to four-digit years, as in the header, and date and time are
        // joined by one space.
        line = FormatDateTime(FourDigitYears(cs.DateFormat()), at, fs) + QLatin1Char(' ')
               + FormatDateTime(cs.TimeFormat(), at, fs);
    }
    const TDataFieldsMapping &map = FSettings->DataFieldsMap();
    // Three decimals, formatted with the archive's format settings: 12.3456 is written as 12.346.
    const QString fmt = QStringLiteral("%0.3f");
    for (int i = 0; i < map.Count(); ++i) {
        if (!map.Item(i)->FieldActive())
            continue;
        // The separator goes before every active column even when its value stays empty, so a
        // missing reading keeps its column; the column's position i picks the series, and a column
        // past the last series stays empty.
        line += cs.ListItemSeparator();
        // A value the device did not vouch for stays empty rather than look like a reading.
        if (i < FData->SeriesCount() && FData->IsValid(i, index))
            line += Format(fmt, {double(FData->Value(i, index))}, fs);
    }
    // UTF-8 with CR LF, the header's encoding and line end.
    return line.toUtf8() + kCrLf;
}

QDateTime TTrendArchive::LocalWallClock(qint64 ms) const
{
    // Asking the system for the local time of every line costs more than the rest of the
    // line: the offset is kept until the zone's next transition.
    if (ms < FTzFrom || ms >= FTzUntil) {
        // The cache is refilled only when ms falls outside [FTzFrom, FTzUntil); this const method
        // writes those fields, so they must be mutable.
        const QTimeZone zone = QTimeZone::systemTimeZone();
        const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        // Without transition data each call asks the system and the cache keeps its old span.
        if (!zone.isValid() || !zone.hasTransitions())
            return QDateTime::fromMSecsSinceEpoch(ms);
        FTzOffsetMs = qint64(zone.offsetFromUtc(utc)) * 1000;
        const QTimeZone::OffsetData next = zone.nextTransition(utc);
        // Searching from ms + 1 ms makes a transition exactly at ms count as the start of the
        // current span.
        const QTimeZone::OffsetData prev = zone.previousTransition(utc.addMSecs(1));
        // With no earlier transition the span starts at ms itself; with no later one it runs to
        // the largest qint64.
        FTzFrom = prev.atUtc.isValid() ? prev.atUtc.toMSecsSinceEpoch() : ms;
        FTzUntil = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        if (FTzFrom > ms)
            FTzFrom = ms;
    }
    // The moment shifted by the offset and tagged UTC prints the wall clock with no further zone
    // conversion: 12:00 UTC with +3 600 000 ms prints 13:00.
    return QDateTime::fromMSecsSinceEpoch(ms + FTzOffsetMs, Qt::UTC);
}

// --- the file ------------------------------------------------------------------------------------

bool TTrendArchive::IsOpen() const { return FSaveFileStream && FSaveFileStream->isOpen(); }

// Clearing the path and header makes the next OpenArchiveFile open anew; the counters and the
// start position are kept.
void TTrendArchive::CloseArchiveFile()
{
    if (FSaveFileStream) {
        FSaveFileStream->close();
        FSaveFileStream.reset();
    }
    FAktFilePath.clear();
    FAktHeaderStr.clear();
}

void TTrendArchive::ResetCounters()
{
    FSavedRecordNum = 0;
    // -1 means nothing saved yet, so the next record to save is index 0.
    FLastSavedRecordINum = -1;
    FLastSavedTrendRecordINum = -1;
    // A fresh session counts as written in order from the start, which lets a later save append.
    FInOrderFromStart = true;
}

int TTrendArchive::OpenArchiveFile()
{
    // Every failure closes the file and stores its code, which ResultText shows for ar_OpenError.
    auto fail = [this](int code) {
        CloseArchiveFile();
        FLastOpenCode = code;
        return code;
    };
    FLastError.clear();
    const QString path = FSettings->FilePath();
    const bool headerOn = FSettings->IncludeDataFieldHeaderOn();
    // The header is built even for an open file, so a change of columns, units or patterns can be
    // spotted.
    const QString built = headerOn ? BuildArchiveHeader() : QString();
    // A changed path closes the old file; the code below then opens the new one.
    if (IsOpen() && FAktFilePath != path)
        CloseArchiveFile();

    if (IsOpen()) {
        // With headers on, any difference from the built header counts as a change; with them off,
        // a file that has a header does.
        const bool changed = headerOn ? built != FAktHeaderStr : !FAktHeaderStr.isEmpty();
        if (!changed)
            return FLastOpenCode = aoc_OK;
        // Only a file that holds nothing but its header may get another one.
        if (FSaveFileStream->size() != FAktHeaderStr.toUtf8().size())
            return fail(aoc_Unsuitable);
        // The old bytes are kept to write back if the new header fails.
        const QByteArray old = FAktHeaderStr.toUtf8();
        const QByteArray bytes = built.toUtf8();
        // Cut first: a shorter header must not leave the end of the longer one behind.
        if (!FSaveFileStream->resize(0) || !FSaveFileStream->seek(0)
            || (headerOn && !WriteAllTo(*FSaveFileStream, bytes, &FLastError)) || !SyncFile()) {
            // The old header goes back: the file is left as it was found.
            if (FSaveFileStream->resize(0) && FSaveFileStream->seek(0) && WriteAllTo(*FSaveFileStream, old))
                FlushAndSync(*FSaveFileStream);
            return fail(aoc_WriteFailed);
        }
        // The data now starts right after the new header, and the counters restart since the file
        // holds no record.
        FAktHeaderStr = built;
        FSaveFileStreamOpenStartPoz = FSaveFileStream->pos();
        ResetCounters();
        RefreshStatistics();
        return FLastOpenCode = aoc_OK;
    }

    FAktHeaderStr.clear();
    // An empty path (no CSV mode, or none chosen) opens nothing.
    if (path.isEmpty())
        return fail(aoc_CouldNotOpen);
    // Unbuffered: a line is on the disk, or known not to be, when its write returns.
    auto file = std::make_unique<QFile>(path);
    // Whether the file existed decides the failure code and whether a failed header write deletes
    // it; NewOnly makes creation fail rather than open a file that appeared after this check.
    const bool created = !file->exists();
    if (!created) {
        // An existing file is opened for reading too: its first line and last byte are checked
        // below.
        if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            FLastError = file->errorString();
            return fail(aoc_CouldNotOpen);
        }
    } else if (!file->open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        FLastError = file->errorString();
        return fail(aoc_CreateFailed);
    }
    FSaveFileStream = std::move(file);
    FAktFilePath = path;
    ResetCounters();

    // An empty file, new or found, gets the header when headers are on, and is then ready.
    if (FSaveFileStream->size() == 0) {
        if (headerOn) {
            const QByteArray bytes = built.toUtf8();
            if (!WriteAllTo(*FSaveFileStream, bytes, &FLastError) || !SyncFile()) {
                // A file this call made goes again; an empty one found here stays empty.
                FSaveFileStream->resize(0);
                if (created)
                    FSaveFileStream->remove();
                return fail(aoc_WriteFailed);
            }
            FAktHeaderStr = built;
        }
        // For a fresh file the start position is just past the header, or 0 without one.
        FSaveFileStreamOpenStartPoz = FSaveFileStream->pos();
        RefreshStatistics();
        return FLastOpenCode = aoc_OK;
    }

    // Enough bytes for the longest header this archive could expect.
    const qint64 limit = std::max<qint64>(1024, built.toUtf8().size() + 2);
    // peek reads without moving the file position.
    const QByteArray head = FSaveFileStream->peek(limit);
    // A non-empty file that gives back nothing could not be read.
    if (head.isEmpty())
        return fail(aoc_Unreadable);
    const qsizetype nl = head.indexOf('\n');
    // The first line runs up to the first LF; with no LF among the bytes read, all of them count
    // as the first line.
    const QString first = withoutLineEnd(QString::fromUtf8(nl < 0 ? head : head.left(nl + 1)));
    if (headerOn) {
        // The file's first line must equal the header this archive would write, so a file with
        // other columns, units or patterns is refused.
        if (first != withoutLineEnd(built))
            return fail(aoc_Unsuitable);
        FAktHeaderStr = built;
    } else {
        // A file that starts with a header line cannot take lines without one.
        const QChar sep = FSettings->CSVFileSettings().ListItemSeparator();
        const qsizetype at = first.indexOf(sep);
        // The text before the first separator is checked: with ';' a first line "Time stamp [ISO
        // 8601];Flow" is refused, while a data line starting with a date, or a line without any
        // separator, is taken.
        if (at >= 0 && first.left(at).contains(kTimeStamp))
            return fail(aoc_Unsuitable);
    }
    const qint64 size = FSaveFileStream->size();
    // The size is above zero here, so size - 1 is a valid offset for reading the last byte.
    if (!FSaveFileStream->seek(size - 1))
        return fail(aoc_Unreadable);
    // A row cut short (a power loss, a killed run) keeps what it has, and the next rows
    // start on a line of their own instead of running on from it.
    const bool torn = FSaveFileStream->read(1) != "\n";
    // Writing goes on at the end; a torn last row is closed with CR LF first.
    if (!FSaveFileStream->seek(size) || (torn && !AppendLine(kCrLf)))
        return fail(aoc_Unreadable);
    // Bytes before this position belong to the header and earlier sessions, which a rewriting save
    // copies unchanged.
    FSaveFileStreamOpenStartPoz = FSaveFileStream->pos();
    RefreshStatistics();
    return FLastOpenCode = aoc_OK;
}

bool TTrendArchive::SyncFile()
{
    // False when no file is open.
    return FSaveFileStream && FlushAndSync(*FSaveFileStream, &FLastError);
}

bool TTrendArchive::AppendLine(const QByteArray &lines)
{
    // A failed write is cut back to this position.
    const qint64 at = FSaveFileStream->pos();
    if (WriteAllTo(*FSaveFileStream, lines, &FLastError))
        return true;
    // The file ends with whole lines, never with the part of one the disk took.
    CutBackTo(at);
    return false;
}

void TTrendArchive::CutBackTo(qint64 size)
{
    // Only shrinks: a file already at or below size is left alone, and the position moves only
    // when the cut succeeded.
    if (FSaveFileStream && FSaveFileStream->size() > size && FSaveFileStream->resize(size))
        FSaveFileStream->seek(size);
}

int TTrendArchive::WriteArchiveRecord(qsizetype index)
{
    // Codes: 1 no open file, 2 index outside the data, 3 write failed, 0 written; the line is not
    // synced here.
    if (!IsOpen())
        return 1;
    if (index < 0 || index >= FData->Count())
        return 2;
    return AppendLine(BuildArchiveRecord(index)) ? 0 : 3;
}

// --- space ---------------------------------------------------------------------------------------

qint64 TTrendArchive::RecordEstimateBytes() const { return 10 * qint64(FSettings->DataFieldsMap().ActiveCount()) + 20; }

// The header counts only while headers are written; its length is the one measured by the last
// BuildArchiveHeader.
qint64 TTrendArchive::HeaderBytesForChecks() const
{
    return FSettings->IncludeDataFieldHeaderOn() ? FAktHeaderLength : 0;
}

// With a known figure the bytes must fit: 150 needed and 149 free is refused.
bool TTrendArchive::SpaceFor(qint64 bytes) const
{
    // An unknown figure refuses nothing: opening and writing tell the truth.
    return FAktualFreeSpaceSize < 0 || FAktualFreeSpaceSize >= bytes;
}

bool TTrendArchive::FreeSpaceLow() const
{
    // Low means less than ten estimated records plus the header: 4 active columns give 10 × (10 ×
    // 4 + 20) = 600 bytes, plus a 120-byte header, so under 720 bytes is low; unknown (-1) is
    // never low.
    return FAktualFreeSpaceSize >= 0 && FAktualFreeSpaceSize < 10 * RecordEstimateBytes() + HeaderBytesForChecks();
}

void TTrendArchive::RefreshStatistics()
{
    const QString path = FSettings->FilePath();
    // An open file reports its own size; otherwise the size on disk, or -1 when there is no path
    // or no regular file there.
    if (IsOpen()) {
        FAktualFileSize = FSaveFileStream->size();
    } else {
        const QFileInfo fi(path);
        FAktualFileSize = !path.isEmpty() && fi.isFile() ? fi.size() : -1;
    }
    const QString folder =
        path.isEmpty() ? QCoreApplication::applicationDirPath() : QFileInfo(path).absolutePath();
    FAktualFreeSpaceSize = FFreeSpace ? FFreeSpace(folder) : -1;
}

// --- recording -----------------------------------------------------------------------------------

TTrendArchive::TResult TTrendArchive::StartRecording()
{
    // Does nothing while recording already runs or a save is in progress.
    if (FRecordingOn || FSaving)
        return ar_Nothing;
    if (FSettings->FilePath().isEmpty())
        return ar_NoPath;
    // Built only to measure its length for the space check below.
    if (FSettings->IncludeDataFieldHeaderOn())
        BuildArchiveHeader();
    RefreshStatistics();
    // Room for one record and the header is required: 3 active columns and a 100-byte header need
    // 10 × 3 + 20 + 100 = 150 bytes.
    if (!SpaceFor(RecordEstimateBytes() + HeaderBytesForChecks())) {
        // Closing here drops any file left open from before.
        CloseArchiveFile();
        return ar_NoSpaceToStart;
    }
    if (OpenArchiveFile() != aoc_OK)
        return ar_OpenError;
    FRecordingOn = true;
    return ar_OK;
}

TTrendArchive::TResult TTrendArchive::RecordNewPoint()
{
    if (!FRecordingOn || FSaving)
        return ar_Nothing;
    // Header length and free space are measured again for every point, since the columns or the
    // disk may have changed.
    if (FSettings->IncludeDataFieldHeaderOn())
        BuildArchiveHeader();
    RefreshStatistics();
    if (!SpaceFor(RecordEstimateBytes() + HeaderBytesForChecks())) {
        FRecordingOn = false;
        CloseArchiveFile();
        return ar_NoSpaceToContinue;
    }
    // Reopening returns at once when path and header are unchanged; a changed header on a file
    // with records fails as unsuitable and stops recording.
    if (OpenArchiveFile() != aoc_OK) {
        FRecordingOn = false;
        return ar_OpenError;
    }
    const qsizetype index = FData->Count() - 1;
    // Only a point newer than the last one saved is written; the same last point twice is written
    // once.
    if (index <= FLastSavedRecordINum)
        return ar_Nothing;
    const qint64 before = FSaveFileStream->size();
    // A record counts only once synced; on failure its bytes are cut away and recording stops.
    if (WriteArchiveRecord(index) != 0 || !SyncFile()) {
        CutBackTo(before);
        FRecordingOn = false;
        CloseArchiveFile();
        return ar_WriteError;
    }
    // A skipped point clears the in-order flag, so a later save rewrites instead of appending:
    // last saved 4 and now 6 clears it.
    FInOrderFromStart = FInOrderFromStart && index == FLastSavedRecordINum + 1;
    ++FSavedRecordNum;
    FLastSavedRecordINum = index;
    RefreshStatistics();
    return ar_OK;
}

// --- Save Trend ----------------------------------------------------------------------------------

TTrendArchive::TResult TTrendArchive::BeginSaveTrend()
{
    // Refused while recording, while another save runs, or with no data.
    if (FRecordingOn || FSaving || !FData || FData->IsEmpty())
        return ar_Nothing;
    if (FSettings->FilePath().isEmpty())
        return ar_NoPath;
    FSaveLines = 0;
    if (OpenArchiveFile() != aoc_OK)
        return ar_OpenError;
    const qsizetype points = FData->Count();
    // An in-order file gets only the missing points appended; otherwise every point is written
    // anew.
    const bool append = FInOrderFromStart;
    // With 100 points and 59 last saved, appending writes 60..99; rewriting writes 0..99.
    const qsizetype first = append ? FLastSavedRecordINum + 1 : 0;
    if (first >= points)
        return ar_Nothing;
    // A new file needs room for all of it while the old one still stands.
    qint64 need = RecordEstimateBytes() * (points - first) + HeaderBytesForChecks();
    // A rewrite also copies the earlier part, FSaveFileStreamOpenStartPoz bytes, so those count as
    // well.
    if (!append)
        need += FSaveFileStreamOpenStartPoz;
    if (!SpaceFor(need))
        return ar_NoSpaceToSave;

    if (append) {
        // The size at the start is what a failed append is cut back to.
        FSaveStartSize = FSaveFileStream->size();
        if (!FSaveFileStream->seek(FSaveStartSize)) {
            FLastError = FSaveFileStream->errorString();
            CloseArchiveFile();
            return ar_WriteError;
        }
    } else {
        // This window's lines are out of order or incomplete: write them anew after what
        // stood before them (the header and older sessions' lines), in a file that replaces
        // the old one only when it is complete.
        auto target = std::make_unique<TSafeFile>(FAktFilePath);
        // The earlier part is copied from offset 0 in chunks of at most 64 KiB.
        bool ok = target->Open() && FSaveFileStream->seek(0);
        for (qint64 left = FSaveFileStreamOpenStartPoz; ok && left > 0;) {
            const QByteArray chunk = FSaveFileStream->read(std::min<qint64>(left, 1 << 16));
            // An empty read before every byte is copied ends the loop as a failure.
            ok = !chunk.isEmpty() && target->Write(chunk);
            left -= chunk.size();
        }
        if (!ok) {
            // The error text comes from whichever side failed.
            FLastError = target->Failed() ? target->ErrorString() : FSaveFileStream->errorString();
            target->Cancel();
            CloseArchiveFile();
            return ar_WriteError;
        }
        // The old file stays open and unchanged until FinishSave commits the target.
        FSaveTarget = std::move(target);
    }
    FSaving = true;
    // [FSaveFirst, FSaveEnd) is fixed now; points added later are not part of this save.
    FSaveFirst = FSaveNext = first;
    FSaveEnd = points;
    return ar_Running;
}

TTrendArchive::TResult TTrendArchive::SaveTrendStep(qsizetype maxLines)
{
    if (!FSaving)
        return ar_Nothing;
    // The step's lines go to the disk in one write (the file has no buffer of its own).
    QByteArray lines;
    const qsizetype from = FSaveNext;
    // At least one line per step even for maxLines of 0 or less; FSaveNext 8000, FSaveEnd 10000
    // and maxLines 4096 write 8000..9999 and finish.
    const qsizetype to = std::min(FSaveEnd, FSaveNext + std::max<qsizetype>(maxLines, 1));
    for (qsizetype i = from; i < to; ++i)
        lines += BuildArchiveRecord(i);
    // Lines go to the replacement file when rewriting, or are appended to the open file.
    const bool written = FSaveTarget ? FSaveTarget->Write(lines) : AppendLine(lines);
    if (!written) {
        if (FSaveTarget)
            FLastError = FSaveTarget->ErrorString();
        FailSave();
        return ar_WriteError;
    }
    FSaveLines += to - from;
    // When appending, the counters move with each step since the lines are already in the file; a
    // rewrite sets them only after its commit.
    if (!FSaveTarget) {
        FSavedRecordNum += to - from;
        FLastSavedRecordINum = to - 1;
    }
    FSaveNext = to;
    if (FSaveNext < FSaveEnd) {
        // Between steps only the size is updated; free space is measured again at the end.
        FAktualFileSize = FSaveTarget ? FSaveTarget->Size() : FSaveFileStream->size();
        return ar_Running;
    }
    return FinishSave();
}

TTrendArchive::TResult TTrendArchive::FinishSave()
{
    if (FSaveTarget) {
        // Path, header and start position are saved because CloseArchiveFile below clears them.
        std::unique_ptr<TSafeFile> target = std::move(FSaveTarget);
        const QString path = FAktFilePath;
        const QString header = FAktHeaderStr;
        const qint64 start = FSaveFileStreamOpenStartPoz;
        if (!target->Commit()) {
            FLastError = target->ErrorString();
            EndSave();
            CloseArchiveFile();
            return ar_WriteError;
        }
        // The file on disk is the new one now: go on writing into that.
        CloseArchiveFile();
        // Reopened without NewOnly and positioned at its end; failing here leaves the committed
        // file on disk but none open.
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !file->seek(file->size())) {
            EndSave();
            FLastOpenCode = aoc_CouldNotOpen;
            return ar_OpenError;
        }
        FSaveFileStream = std::move(file);
        FAktFilePath = path;
        FAktHeaderStr = header;
        FSaveFileStreamOpenStartPoz = start;
        // The rewrite wrote points FSaveFirst..FSaveEnd - 1, which here is 0..points - 1.
        FSavedRecordNum = FSaveEnd - FSaveFirst;
        FLastSavedRecordINum = FSaveEnd - 1;
    } else if (!SyncFile()) {
        FailSave();
        return ar_WriteError;
    }
    // The file now holds every point in order, so the next save can append.
    FInOrderFromStart = true;
    // The last point any save covered.
    FLastSavedTrendRecordINum = FSaveEnd - 1;
    EndSave();
    RefreshStatistics();
    return ar_OK;
}

void TTrendArchive::EndSave()
{
    FSaving = false;
    FSaveTarget.reset();
}

void TTrendArchive::AbortSaveTrend()
{
    if (!FSaving)
        return;
    // Aborting keeps what was appended so far, flushed to disk, but throws a replacement file
    // away.
    if (FSaveTarget)
        FSaveTarget->Cancel();
    else if (FSaveFileStream)
        FlushAndSync(*FSaveFileStream);
    EndSave();
}

void TTrendArchive::FailSave()
{
    // A save the disk refused leaves the file as it found it: the lines this save appended
    // go again, a replacement file is thrown away.
    if (FSaving && !FSaveTarget)
        CutBackTo(FSaveStartSize);
    // The cut comes first: aborting clears FSaving, which the cut's test needs.
    AbortSaveTrend();
    CloseArchiveFile();
}

TTrendArchive::TResult TTrendArchive::SaveWholeTrend()
{
    TResult r = BeginSaveTrend();
    // Steps of 4096 lines run until the save finishes or fails.
    while (r == ar_Running)
        r = SaveTrendStep(4096);
    return r;
}

bool TTrendArchive::ClearDiagram()
{
    if (FRecordingOn || FSaving)
        return false;
    // Counters restart and the start position moves to the file's end, so a later rewriting save
    // keeps every line now in the file.
    ResetCounters();
    if (IsOpen())
        FSaveFileStreamOpenStartPoz = FSaveFileStream->size();
    return true;
}

void TTrendArchive::ResetArchive()
{
    // Unlike ClearDiagram, this also stops recording, closes the file and sets the start position
    // to 0.
    AbortSaveTrend();
    FRecordingOn = false;
    CloseArchiveFile();
    ResetCounters();
    FSaveFileStreamOpenStartPoz = 0;
    RefreshStatistics();
}

// --- texts ---------------------------------------------------------------------------------------

QString TTrendArchive::OpenErrorText(int code)
{
    switch (code) {
    case aoc_CouldNotOpen: return QStringLiteral("Error! Could not open the file! Check the file or choose another file!");
    case aoc_CreateFailed:
        return QStringLiteral("Error! Failed to create file!\r\nCheck the drive, the available space and your "
                              "authority! And try again!");
    case aoc_WriteFailed: return QStringLiteral("Error! Unable to write to disk, check the disk drive!");
    case aoc_Unsuitable:
        return QStringLiteral("Selected archive file has unsuitable format! Please select another file for archiving!");
    case aoc_Unreadable: return QStringLiteral("Error! The selected file can not be read! Please select another file.");
    // Unknown codes, aoc_OK among them, give no text.
    default: return {};
    }
}

QString TTrendArchive::ResultText(TResult r, bool starting) const
{
    switch (r) {
    case ar_NoSpaceToStart:
        return QStringLiteral("Error! There is not enough free disk space to save the record!\r\nStarting the "
                              "recording mode is not possible!");
    case ar_NoSpaceToContinue:
        return QStringLiteral("Error! There is not enough free disk space to continue the recording!\r\nThe archiving "
                              "process is stopped!\r\nPlease free up some space on the disk!");
    case ar_NoSpaceToSave: return QStringLiteral("There is not enough free space on your hard drive to save the Trend!");
    case ar_OpenError: {
        QString text = OpenErrorText(FLastOpenCode);
        // An unsuitable file fails on its format, so the system's text is left out.
        if (!FLastError.isEmpty() && FLastOpenCode != aoc_Unsuitable)
            text += QStringLiteral("\r\n(") + FLastError + QLatin1Char(')');
        return starting ? QStringLiteral("Starting the recording mode is not possible!\r\n") + text : text;
    }
    case ar_WriteError:
        return QStringLiteral("Error while saving the data! Make sure the drive is not write-protected and the "
                              "available free disk space!\r\nThe archiving process was stopped!")
               + (FLastError.isEmpty() ? QString() : QStringLiteral("\r\n(") + FLastError + QLatin1Char(')'));
    case ar_OK:
    case ar_Nothing:
    case ar_Running:
    // These results carry no message.
    case ar_NoPath: break;
    }
    return {};
}

QString TTrendArchive::FormatByteSize(qint64 n, const FormatSettings &fs)
{
    // Negative sizes, such as the unknown -1, give an empty text.
    if (n < 0)
        return {};
    static const char *const units[] = {" Bytes", " KiB", " MiB", " GiB", " TiB", " PiB"};
    double v = double(n);
    int unit = 0;
    // Divides by 1024 while the value is at least 1024, up to PiB: 1536 gives 1.5 KiB, 1024 gives
    // 1 KiB.
    while (unit < 5 && v / 1024.0 >= 1.0) {
        v /= 1024.0;
        ++unit;
    }
    const double fraction = v - std::floor(v);
    // A fraction of 0.1 or less prints no decimals: 1.05 KiB shows as "1 KiB", 1.5 as "1.50 KiB".
    const QString fmt = fraction <= 0.1 ? QStringLiteral("%.0n") : QStringLiteral("%.2n");
    return Format(fmt, {v}, fs) + QLatin1String(units[unit]);
}

} // namespace orvex
