// SPDX-License-Identifier: GPL-3.0-or-later
// TRecordFileWriter: writes one record data file sample by sample. A sample costs the same
// at the ten-thousandth sample as at the first: the new data block and the closing tags are
// written in place of the old closing tags, and the header (with its block counts) is
// rewritten in place in a slot with spare blanks behind it. Only a new configuration block
// (the device's settings changed) and the finish rewrite the whole file, through a file
// beside it that is renamed over it.
//
// After every sample the file on disk is a whole document without a checksum. A write cut
// by a crash can leave only the last data block half written; the reader then keeps every
// sample before it and says the file was not finished. The finish computes the checksum and
// leaves the file without the spare blanks, as a one-pass writer would have written it.
#pragma once

#include "recording/record_file_format.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

class QFile;

namespace orvex {

class TRecordFileWriter {
public:
    // The text shown when an existing file is not a record data file.
    static QString WrongFormatText();

    TRecordFileWriter();
    // Releases the file as it stands (no checksum); Finish first to complete it.
    ~TRecordFileWriter();
    TRecordFileWriter(const TRecordFileWriter &) = delete;
    TRecordFileWriter &operator=(const TRecordFileWriter &) = delete;

    // Syncs the file to the disk after each step (on by default), so a power cut keeps every
    // sample whose write had returned.
    void SetSyncEachWrite(bool on) { FSync = on; }

    // Opens the file for a recording. A missing file, or overwrite, starts a new one (an old
    // file is replaced only when the header is written). Otherwise the file must be a record
    // data file: its blocks are kept and numbering goes on after them; an unfinished file
    // keeps every complete sample. False with ErrorString() otherwise.
    bool Open(const QString &path, bool overwrite);
    bool IsOpen() const { return FOpen; }
    QString FilePath() const { return FPath; }
    // True when Open kept the blocks of an existing file.
    bool Continued() const { return FContinued; }
    // The date and time formats the file is written with: those of a continued file, else
    // the ones given to WriteHeader.
    const TMyLocalSettingsInfo &LocalSettings() const { return FHeader.LocalSettings; }

    // Writes (or rewrites) the header; its block numbers are the writer's own counts. The
    // local settings of a continued file stay those of the file.
    bool WriteHeader(const TRecordHeader &header);
    // Changes the header's end time (a stop by the user).
    bool SetEndDateTime(const QDateTime &end);

    // One sample at the given moment (milliseconds are cut). A configuration block goes with
    // it when the parameters' or the table's change time is later than the last one
    // recorded. False with ErrorString() when the file could not be written: the file holds
    // every sample before this one.
    bool AddSample(const QDateTime &when, const TRecordSampleSource &src, bool withEchoCurve);

    // Writes the checksum, rewrites the file in its final form and closes it.
    bool Finish();
    // Closes the file as it stands. With discardNew, a file this writer created and that
    // has no sample yet is removed again (a start that failed).
    void Close(bool discardNew = false);

    QString ErrorString() const { return FError; }
    // Things worth telling that did not stop the recording (a configuration block that could
    // not be filled or was put off to the next sample); taken and cleared.
    QStringList TakeWarnings();

    int ConfigBlocksNumber() const { return FConfigBlocks; }
    int DataBlocksNumber() const { return FDataBlocks; }
    QDateTime LastConfigBlocksSaveDateTime() const { return FLastConfigSave; }
    qint64 FileSize() const { return FFileSize; }
    // Bytes written to the file by the last AddSample (a rewrite counts in full).
    qint64 LastSampleBytesWritten() const { return FLastSampleBytes; }
    // The checksum Finish wrote.
    quint32 Checksum() const { return FChecksum; }

private:
    bool Fail(const QString &why);
    bool LoadExisting();
    bool WriteAt(qint64 pos, const QByteArray &bytes);
    bool Sync();
    bool RewriteHeader(bool final);
    // The file anew: [0, from) of the old one, then `with`, then [to, end) of the old one,
    // written beside it and renamed over it.
    bool Splice(qint64 from, qint64 to, const QByteArray &with);
    bool ReopenLive();
    QByteArray HeaderBytes() const;
    QString SampleKey(const QDateTime &when) const;

    QString FPath;
    std::unique_ptr<QFile> FFile;
    bool FOpen = false;
    bool FContinued = false;
    bool FCreated = false;
    bool FHeaderWritten = false;
    bool FSync = true;
    QString FError;
    QStringList FWarnings;
    TRecordHeader FHeader;
    bool FKeepFileSettings = false;

    // Bytes of a continued file's blocks, until the header is written.
    QByteArray FOldConfigItems;
    QByteArray FOldDataItems;
    QSet<QString> FSampleKeys;

    // Layout of the file on disk.
    qint64 FHeaderPos = 0;       // where "\n  <Header>" starts
    qint64 FHeaderSlot = 0;      // header bytes plus spare blanks
    qint64 FSectionsPos = -1;    // where the configuration blocks start; -1 before any sample
    qint64 FConfigItemsEnd = -1; // where the configuration blocks' closing tag starts; -1 when empty
    qint64 FDataPos = -1;        // where "\n  <DataBlocks>" starts
    qint64 FDataItemsEnd = -1;   // where "\n  </DataBlocks>" starts
    qint64 FFileSize = 0;

    int FConfigBlocks = 0;
    int FDataBlocks = 0;
    QDateTime FLastConfigSave;
    qint64 FLastSampleBytes = 0;
    qint64 FBytesWritten = 0;
    quint32 FChecksum = 0;
};

} // namespace orvex
