// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/safe_file.h"

#include <QFileDevice>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace orvex {

namespace {

QString deviceError(const QIODevice &device, const QString &fallback)
{
    const QString text = device.errorString();
    // Qt says "Unknown error" when it kept no reason; the caller's words tell more.
    return text.isEmpty() || text == QLatin1String("Unknown error") ? fallback : text;
}

} // namespace

bool WriteAllTo(QIODevice &device, const QByteArray &data, QString *error)
{
    qint64 done = 0;
    while (done < data.size()) {
        // A short write means the disk took only part: the next attempt fails with the
        // reason (a size limit, a full disk) instead of leaving it unknown.
        const qint64 n = device.write(data.constData() + done, data.size() - done);
        if (n <= 0) {
            if (error)
                *error = deviceError(device, QStringLiteral("the file took no more bytes"));
            return false;
        }
        done += n;
    }
    return true;
}

bool FlushAndSync(QIODevice &device, QString *error)
{
    auto *file = qobject_cast<QFileDevice *>(&device);
    if (!file)
        return true;
    if (!file->flush() || file->error() != QFileDevice::NoError) {
        if (error)
            *error = deviceError(*file, QStringLiteral("the file could not be flushed"));
        return false;
    }
#ifdef Q_OS_UNIX
    // Some file systems report a full disk only when the data goes to it.
    const int fd = file->handle();
    if (fd >= 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        if (error)
            *error = qt_error_string(errno);
        return false;
    }
#endif
    return true;
}

TSafeFile::TSafeFile(const QString &fileName) : FFileName(fileName), FFile(std::make_unique<QSaveFile>(fileName)) {}

TSafeFile::~TSafeFile() { Cancel(); }

bool TSafeFile::Fail(const QString &why)
{
    if (FError.isEmpty())
        FError = why.isEmpty() ? QStringLiteral("the file could not be written") : why;
    return false;
}

bool TSafeFile::Open()
{
    FError.clear();
    FSize = 0;
    // Unbuffered: a buffered write reports success for bytes that reach the disk only at
    // the commit, whose failure to flush QSaveFile would not see.
    FOpen = FFile->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (!FOpen) {
        // The system's words ("No such file or directory") do not say which part is wrong.
        const QFileInfo target(FFileName);
        if (target.isDir())
            return Fail(QStringLiteral("this is a folder; give the name of a file in it"));
        if (!target.absoluteDir().exists())
            return Fail(QStringLiteral("the folder %1 does not exist")
                            .arg(QDir::toNativeSeparators(target.absolutePath())));
        return Fail(deviceError(*FFile, QStringLiteral("the file could not be created")));
    }
    return true;
}

bool TSafeFile::Write(const QByteArray &data)
{
    if (!FOpen || Failed())
        return Fail(QStringLiteral("the file is not open"));
    QString why;
    if (!WriteAllTo(*FFile, data, &why))
        return Fail(why);
    FSize += data.size();
    return true;
}

bool TSafeFile::Commit()
{
    if (!FOpen || Failed()) {
        Cancel();
        return Fail(QStringLiteral("the file is not open"));
    }
    QString why;
    if (!FlushAndSync(*FFile, &why)) {
        Cancel();
        return Fail(why);
    }
    FOpen = false;
    if (!FFile->commit())
        return Fail(deviceError(*FFile, QStringLiteral("the new file could not take the old one's place")));
    return true;
}

void TSafeFile::Cancel()
{
    if (FOpen) {
        FFile->cancelWriting();
        // QSaveFile removes its temporary file only when it is closed.
        FFile->commit();
        FOpen = false;
    }
}

bool SaveWholeFile(const QString &fileName, const QByteArray &data, QString *error)
{
    TSafeFile file(fileName);
    if (file.Open() && file.Write(data) && file.Commit())
        return true;
    if (error)
        *error = file.ErrorString();
    return false;
}

} // namespace orvex
