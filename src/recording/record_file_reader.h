// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a record data file into the record model: header, checksum, samples and the
// configuration blocks joined to their samples. The file is read as a stream, one block at a
// time, with bounds on its size, its sample count and its nesting.
//
// Beyond the strict rules of older readers: the checksum is checked for every version from
// 2.0.0.4 on, compared as numbers; a file whose recording never finished (no checksum, or
// cut off after its last complete sample) is read with a warning instead of refused; a file
// without configuration blocks is read; a configuration block is joined to the first sample
// of its date and time after the one the previous block went with.
#pragma once

#include "base/bounded_file.h"

#include "recording/record_file_format.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace orvex {

class TRecordingRecordItems;

enum class TRecordLoadResult {
    rlr_Ok,
    rlr_FileError,      // the file cannot be read at all (missing, too large, unreadable)
    rlr_UnknownFormat,  // not an XML file with the record root
    rlr_ParseError,     // the XML breaks before the blocks
    rlr_HeaderError,
    rlr_ChecksumError,
    rlr_BlockError,
    rlr_Cancelled,      // the progress hook asked to stop
};

struct TRecordLoadStatus {
    TRecordLoadResult Result = TRecordLoadResult::rlr_Ok;
    QString Detail;           // the specific text after "Recording data load error!", if any
    QStringList Warnings;     // the file was read, but these are worth telling
    bool Unfinished = false;  // the recording never finished: no checksum, or cut off
    bool ChecksumChecked = false;
    quint32 StoredChecksum = 0;
    quint32 ComputedChecksum = 0;
    bool Ok() const { return Result == TRecordLoadResult::rlr_Ok; }
    // The message as the viewer shows it.
    QString Text() const;
};

// What a load keeps beyond the header and the samples' small parts.
struct TRecordLoadOptions {
    // False: echo curves are only looked for, not read (a viewer reads the one it shows
    // from the file, and tells when that one cannot be read).
    bool KeepEchoCurves = true;
    // Told as the load goes on: the step's text ("Loading recording file data...", "Load
    // header...", ..., "Header load ok!\r\nLoad and process recording file data..."), and
    // for the blocks the configuration plus data blocks read so far of those the header
    // names (0 of 0 before). Returning false stops the load: rlr_Cancelled, nothing kept.
    std::function<bool(const QString &text, int done, int total)> Progress;
};

class TRecordFileReader {
public:
    static constexpr qint64 kMaxFileSize = TFileLimits::MaxRecordFileBytes;
    static constexpr int kMaxSamples = 2000000;
    static constexpr int kMaxDepth = 32;

    // Loads the file; on any failure items are left empty.
    static TRecordLoadStatus Load(const QString &fileName, TRecordHeader &header, TRecordingRecordItems &items,
                                  const TRecordLoadOptions &options = {});
};

} // namespace orvex
