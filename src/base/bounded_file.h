// SPDX-License-Identifier: GPL-3.0-or-later
// Reading files that come from outside (parameter, table and list files a user picks):
// every reader goes through here, so a huge file, a deeply nested XML document or a
// special file (a FIFO, a device, a directory) is refused with a reason instead of eating
// the memory, the time, or blocking in open().
#pragma once

#include <QByteArray>
#include <QString>

class QFile;

namespace orvex {

// The limits, named once. A parameter or table file is a few kilobytes: the byte limit
// leaves a thousand times that, and the line, element and depth limits keep the work of
// reading such a file (and the memory of its parsed form) small.
struct TFileLimits {
    static constexpr qint64 MaxSettingsFileBytes = 4 * 1024 * 1024;
    // A record data file grows by a sample at a time over days or weeks: read as a stream,
    // never whole, up to this size.
    static constexpr qint64 MaxRecordFileBytes = qint64(2) * 1024 * 1024 * 1024;
    static constexpr int MaxTextLines = 100000;
    static constexpr int MaxXmlDepth = 32;
    static constexpr qint64 MaxXmlElements = 200000;
};

enum class TFileReadError {
    None,
    NotFound,   // no such file
    NotRegular, // a directory, a FIFO, a device, a socket
    TooLarge,   // more bytes than the limit
    TooDeep,    // XML nested deeper, or with more elements, than the limits
    ReadFailed, // the system refused to open or read it
};

struct TFileReadResult {
    TFileReadError Error = TFileReadError::None;
    QString Message; // for the user, naming the file; empty when Error is None
    bool Ok() const { return Error == TFileReadError::None; }
};

// Opens path for reading when it is a regular file of at most maxBytes. The file is opened
// without blocking first and checked on the opened descriptor, so a FIFO put in its place
// between a check and the open cannot stall the program.
TFileReadResult OpenBoundedFile(const QString &path, QFile &file,
                                qint64 maxBytes = TFileLimits::MaxSettingsFileBytes);
// The whole file, under the same rule.
TFileReadResult ReadBoundedFile(const QString &path, QByteArray &bytes,
                                qint64 maxBytes = TFileLimits::MaxSettingsFileBytes);
// Up to maxBytes from the start of the file (to recognise its kind), under the same rule
// except the size: a longer file is not refused here.
TFileReadResult ReadFileStart(const QString &path, QByteArray &bytes, qint64 maxBytes);
// A linear scan of an XML document that refuses one nested deeper or holding more
// elements than the limits, before a DOM parser spends its time on it. A document that is
// not well-formed passes: the parser after it says what is wrong.
TFileReadResult CheckXmlLimits(const QByteArray &xml, const QString &path);

} // namespace orvex
