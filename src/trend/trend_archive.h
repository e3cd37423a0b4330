// SPDX-License-Identifier: GPL-3.0-or-later
// TTrendArchive: the CSV archive of one trend. It opens the archive file (checking that an
// existing file carries the header this archive would write), writes one line per new point
// while recording is on, writes the whole trend on "Save Trend", and keeps the counters and
// statistics the trend window shows. The trend window and `orvex-cli poll --csv` both write
// through it, so their files read the same way.
//
// A line is "time stamp; value; value ..." with the archive's own separators; a value the
// device did not report as valid is written as an empty field. Lines end in CR LF and are
// UTF-8 without a byte order mark.
#pragma once

#include "base/format.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

class QFile;

namespace orvex {

class TArchiveSettings;
class TSafeFile;
class TTrendData;

class TTrendArchive {
public:
    // Codes of OpenArchiveFile (0: the file is open and fits).
    enum TOpenCode {
        aoc_OK = 0,
        aoc_CouldNotOpen = -1,
        aoc_CreateFailed = -2,
        aoc_WriteFailed = -3,
        aoc_Unsuitable = -4,
        aoc_Unreadable = -5,
    };

    // Outcome of a recording or saving step.
    enum TResult {
        ar_OK,                // done
        ar_Nothing,           // nothing to do: busy, no new point, everything already written
        ar_Running,           // "Save Trend" has more lines to write
        ar_NoPath,            // no archive file chosen
        ar_NoSpaceToStart,    // recording refused for lack of disk space
        ar_NoSpaceToContinue, // recording stopped for lack of disk space
        ar_NoSpaceToSave,     // "Save Trend" refused for lack of disk space
        ar_OpenError,         // OpenArchiveFile failed; LastOpenCode() tells how
        ar_WriteError,        // a line could not be written; the file is closed
    };

    // Bytes free in a folder, -1 when unknown. Tests put in their own figure.
    using TFreeSpaceFn = std::function<qint64(const QString &folder)>;

    // The data and settings stay the caller's and must outlive the archive.
    TTrendArchive(const TTrendData *data, TArchiveSettings *settings);
    ~TTrendArchive();
    TTrendArchive(const TTrendArchive &) = delete;
    TTrendArchive &operator=(const TTrendArchive &) = delete;

    void SetFreeSpaceProvider(TFreeSpaceFn fn);
    static qint64 SystemFreeSpace(const QString &folder);

    // The header line, CR LF included; its length in bytes becomes the stored header length.
    QString BuildArchiveHeader();
    // The header's first field: "Time stamp [yyyy.mm.dd hh:mm:ss]" (the archive's date format
    // with a four-digit year) or "Time stamp [ISO 8601]".
    static QString TimeStampTitle(const TArchiveSettings &settings);
    // A date pattern whose year is written with four digits: "dd.mm.yy" gives "dd.mm.yyyy",
    // so no spreadsheet takes 05.12.26 for the 12th of May.
    static QString FourDigitYears(const QString &datePattern);
    // The line of one point, CR LF included, UTF-8.
    QByteArray BuildArchiveRecord(qsizetype index) const;

    // Opens (or checks the open) archive file; one of TOpenCode.
    int OpenArchiveFile();
    void CloseArchiveFile();
    // Appends the line of one point at the current file position: 0, or 1 without a file,
    // 2 for an index beyond the points, 3 when the write fails (the part of the line the
    // disk took is cut off again).
    int WriteArchiveRecord(qsizetype index);

    // Continuous recording.
    TResult StartRecording();
    void StopRecording() { FRecordingOn = false; }
    // Writes the newest point while recording; called once per new point.
    TResult RecordNewPoint();

    // "Save Trend" in steps, so a window stays responsive: BeginSaveTrend checks and
    // prepares (ar_Running when there is something to write), SaveTrendStep writes up to
    // maxLines lines (ar_Running until the last, then ar_OK). When the file already holds
    // every point written so far in order, the missing ones are appended; otherwise this
    // window's part of the file is written anew from the first point into a new file that
    // replaces the old one at the end, so nothing of the old lines is left behind.
    TResult BeginSaveTrend();
    TResult SaveTrendStep(qsizetype maxLines);
    // Drops a save in progress (a replacement file is thrown away, appended lines stay).
    // A save the disk refuses is undone instead: the file is left as it was found.
    void AbortSaveTrend();
    // BeginSaveTrend and every step.
    TResult SaveWholeTrend();
    qsizetype SaveTrendTotal() const { return FSaveEnd - FSaveFirst; }
    qsizetype SaveTrendDone() const { return FSaveNext - FSaveFirst; }

    // "Clear Diagram": the counters start again and this window's data begins at the end of
    // the file. Refused (false) while recording or saving.
    bool ClearDiagram();
    // The archive path changed: the open file is closed and the counters start again.
    void ResetArchive();

    // File size and free space of the archive's folder (the program's folder without a path).
    void RefreshStatistics();

    bool RecordingOn() const { return FRecordingOn; }
    bool SavingInProgress() const { return FSaving; }
    bool IsOpen() const;
    QString OpenFilePath() const { return FAktFilePath; }
    qint64 SavedRecordNum() const { return FSavedRecordNum; }
    qint64 FileSize() const { return FAktualFileSize; }
    qint64 FreeSpace() const { return FAktualFreeSpaceSize; }
    qint64 DataStartPosition() const { return FSaveFileStreamOpenStartPoz; }
    qsizetype LastSavedRecordIndex() const { return FLastSavedRecordINum; }
    qsizetype LastSavedTrendRecordIndex() const { return FLastSavedTrendRecordINum; }
    QString HeaderInFile() const { return FAktHeaderStr; }
    qsizetype HeaderLength() const { return FAktHeaderLength; }
    int LastOpenCode() const { return FLastOpenCode; }
    // The system's reason for the last failed open or write ("No space left on device"),
    // empty when it gave none.
    QString LastErrorText() const { return FLastError; }
    qint64 SaveTrendLinesWritten() const { return FSaveLines; }

    // Bytes one line is reckoned to take: 10 per active column + 20.
    qint64 RecordEstimateBytes() const;
    // Free space known and below ten lines plus the header.
    bool FreeSpaceLow() const;

    // Texts for the user.
    static QString OpenErrorText(int code);
    // The message for a result of StartRecording, RecordNewPoint, BeginSaveTrend or a step
    // (with the system's reason on a line of its own when there is one); empty for results
    // that need none.
    QString ResultText(TResult r, bool starting) const;
    static const char *const SaveSuccessText;     // "Trend saved successfully."
    static const char *const LowFreeSpaceText;    // "The available free disk space is running out, ..."

    // "1.50 KiB": divided by 1024 while at least 1 is left, up to PiB; "%.0n" when the
    // fraction is at most 0.1, else "%.2n"; nothing for -1.
    static QString FormatByteSize(qint64 n, const FormatSettings &fs = {});

private:
    // The local date and time of a point, as a date-time whose fields show them.
    QDateTime LocalWallClock(qint64 ms) const;
    qint64 HeaderBytesForChecks() const;
    bool SpaceFor(qint64 bytes) const;
    void ResetCounters();
    bool SyncFile();
    // Appends whole lines at the current position; when the disk refuses a byte, what it
    // took of them is cut off again.
    bool AppendLine(const QByteArray &lines);
    void CutBackTo(qint64 size);
    TResult FinishSave();
    void EndSave();
    void FailSave();

    const TTrendData *FData;
    TArchiveSettings *FSettings;
    TFreeSpaceFn FFreeSpace;

    bool FRecordingOn = false;
    bool FSaving = false;
    qint64 FSavedRecordNum = 0; // lines written since the file was opened or cleared
    qint64 FAktualFileSize = -1;
    qint64 FAktualFreeSpaceSize = -1;
    QString FAktFilePath;
    qsizetype FLastSavedRecordINum = -1;
    qsizetype FLastSavedTrendRecordINum = -1;
    // The lines after the data start are exactly the points 0 .. FLastSavedRecordINum.
    bool FInOrderFromStart = true;
    std::unique_ptr<QFile> FSaveFileStream;
    qint64 FSaveFileStreamOpenStartPoz = 0;
    QString FAktHeaderStr;
    qsizetype FAktHeaderLength = 0;
    int FLastOpenCode = aoc_OK;
    QString FLastError;

    // "Save Trend" in progress.
    std::unique_ptr<TSafeFile> FSaveTarget; // set when the file is written anew
    qint64 FSaveStartSize = 0;              // the file's size when an appending save began
    qsizetype FSaveFirst = 0;
    qsizetype FSaveNext = 0;
    qsizetype FSaveEnd = 0;
    qint64 FSaveLines = 0;

    // The local zone's offset and the span it holds for (ms since the epoch).
    mutable qint64 FTzOffsetMs = 0;
    mutable qint64 FTzFrom = 0;
    mutable qint64 FTzUntil = 0;
};

} // namespace orvex
