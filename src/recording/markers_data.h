// SPDX-License-Identifier: GPL-3.0-or-later
// The markers diagram's data without its window: the lines (one status bit each, keyed by
// byte and bit, never by title: two ZR560 lines share a title), the points with their time
// and status bytes, at most a given number of them, and the markers file that keeps them.
#pragma once

#include "base/local_settings.h"
#include "recording/record_file_format.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <deque>
#include <functional>

namespace orvex {

class TBaseStatusAndErrorHolder;

// One line of the diagram: a status bit.
struct TMarkersLine {
    QString Title;
    int ByteID = 0;
    int BitID = 0;
    // The series tag: ByteID * 8 + BitID.
    int Key() const { return ByteID * 8 + BitID; }
};

// The ZR560's 23 lines in the order they are stacked.
const QList<TMarkersLine> &Zr560MarkersLines();

// One point: its time and the status bytes with only the bits of the lines set.
struct TMarkersPoint {
    QDateTime Time;
    QByteArray Values;
    bool operator==(const TMarkersPoint &o) const { return Time == o.Time && Values == o.Values; }
};

// The points of one diagram, oldest first.
class TMarkersDiagramData {
public:
    static constexpr int DefaultMaxPoints = 1000;

    explicit TMarkersDiagramData(QList<TMarkersLine> lines = {});

    const QList<TMarkersLine> &Lines() const { return FLines; }
    int MaxPoints() const { return FMaxElemSzam; }
    // At least 1; the oldest points beyond the new limit are dropped.
    void SetMaxPoints(int max);
    int Count() const { return int(FPoints.size()); }
    const TMarkersPoint &Point(int index) const { return FPoints.at(size_t(index)); }
    // The bytes per point of the newest point (0 without points).
    int OneRecordSizeInByte() const { return FOneRecordSizeInByte; }

    // A point from the holder's received bytes at that time: every line's bit taken from
    // its byte (a byte the holder did not receive counts as 0). When the limit is reached
    // the oldest point is dropped first.
    void AddPoint(const QDateTime &when, const TBaseStatusAndErrorHolder &holder);
    // A point from raw bytes (a file's): bits of no line are cleared.
    void AddPoint(const QDateTime &when, const QByteArray &bytes);
    void Clear();
    // Line i's value (0 or 1) at point p.
    int Value(int p, int line) const;

private:
    QByteArray Masked(const QByteArray &bytes) const;

    QList<TMarkersLine> FLines;
    std::deque<TMarkersPoint> FPoints;
    int FMaxElemSzam = DefaultMaxPoints;
    int FOneRecordSizeInByte = 0;
};

// --- the markers file ----------------------------------------------------------------------

namespace markersfile {
inline constexpr const char *kRoot = "Orvex_Markers_Data_File";
inline constexpr const char *kTitle = "Markers Diagram Data file";
// A diagram holds 1000 points by default; a larger diagram's file may hold more, but never
// more than this (an "Item" is about 100 bytes).
inline constexpr int kMaxItems = 100000;
inline constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;
} // namespace markersfile

struct TMarkersFileContent {
    QString Version;                    // the program's four-part version
    TMyLocalSettingsInfo LocalSettings; // dates and times of the whole file
    QDateTime Creation;
    bool HasDevice = false; // "DeviceDatas" is written only for a diagram with a device
    TRecordDeviceData Device;
    QList<TMarkersPoint> Points;
};

// Told the position of each point as it is written, and the number of points.
using TMarkersSaveProgress = std::function<void(qsizetype done, qsizetype total)>;
// The document's bytes; the checksum is computed over the points' raw bytes.
QByteArray MarkersFileBytes(const TMarkersFileContent &content, const TMarkersSaveProgress &progress = {});
// Writes the file through a temporary file; false with the reason, the old file untouched.
bool SaveMarkersFile(const QString &path, const TMarkersFileContent &content, QString *error,
                     const TMarkersSaveProgress &progress = {});

enum class TMarkersLoadResult {
    ml_Ok,
    ml_FileError,       // cannot be opened or read, too large
    ml_NotMarkersFile,  // not XML, or another kind of document
    ml_BadHeader,       // a header part missing or unreadable
    ml_DamagedPoint,    // an "Item" that cannot be read, or out of its place
    ml_CountMismatch,   // "Record_Number" differs from the items found
    ml_ChecksumMismatch // the points' bytes differ from what the checksum covers
};

struct TMarkersLoadStatus {
    TMarkersLoadResult Result = TMarkersLoadResult::ml_Ok;
    QString Detail;
    bool Ok() const { return Result == TMarkersLoadResult::ml_Ok; }
    // The message for the user.
    QString Text() const;
};

TMarkersLoadStatus ParseMarkersFile(const QByteArray &bytes, TMarkersFileContent &out);
TMarkersLoadStatus LoadMarkersFile(const QString &path, TMarkersFileContent &out);

} // namespace orvex
