// SPDX-License-Identifier: GPL-3.0-or-later
// Files that replace the old one only when the new one is complete. TSafeFile writes through
// a temporary file beside the target (QSaveFile) without a write buffer, so every write is
// known to have reached the file to its last byte; it is synced before the rename. A full
// disk or a file-size limit therefore never renames a cut file over a good one, and the
// failure carries the system's reason ("File too large", "No space left on device").
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class QIODevice;
class QSaveFile;

namespace orvex {

class TSafeFile {
public:
    explicit TSafeFile(const QString &fileName);
    // Throws the temporary file away unless Commit succeeded.
    ~TSafeFile();
    TSafeFile(const TSafeFile &) = delete;
    TSafeFile &operator=(const TSafeFile &) = delete;

    bool Open();
    // Appends all of data; false (and every later call false) when the file refused a byte.
    bool Write(const QByteArray &data);
    // Syncs the new file and renames it over the target, only when every write succeeded.
    bool Commit();
    // Drops the new file; the target stays as it was.
    void Cancel();

    bool Failed() const { return !FError.isEmpty(); }
    // Why the file could not be written: the first failure's reason.
    QString ErrorString() const { return FError; }
    QString FileName() const { return FFileName; }
    // Bytes written so far.
    qint64 Size() const { return FSize; }

private:
    bool Fail(const QString &why);

    QString FFileName;
    std::unique_ptr<QSaveFile> FFile;
    QString FError;
    qint64 FSize = 0;
    bool FOpen = false;
};

// The whole of data as the new content of fileName (through a TSafeFile); false with the
// reason in *error, the old file untouched.
bool SaveWholeFile(const QString &fileName, const QByteArray &data, QString *error = nullptr);

// Writes all of data to an open device, trying again after a short write so that a refusal
// is told with its reason. False with the device's error text in *error.
bool WriteAllTo(QIODevice &device, const QByteArray &data, QString *error = nullptr);

// Flushes a file opened by the caller and syncs it to the disk; false with the reason.
bool FlushAndSync(QIODevice &device, QString *error = nullptr);

} // namespace orvex
