// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/bounded_file.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex {

namespace {

// Every message starts with the path in the platform's separators, followed by the reason, e.g.
// "C:\data\a.xml: no such file" on Windows.
TFileReadResult Fail(TFileReadError e, const QString &path, const QString &why)
{
    return {e, QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why)};
}

// Whole units, rounded down: 5,000,000 bytes gives "4 MB", 1,500 gives "1 kB", and anything under
// 1024 gives "0 kB".
QString SizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024)
        return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
    return QStringLiteral("%1 kB").arg(bytes / 1024);
}

// POSIX calls instead of QFile::open, so the type and size checks run on the very descriptor that
// is then read; every failure path closes the descriptor, and on success it belongs to file. With
// refuseLarger false the size is not checked.
TFileReadResult Open(const QString &path, QFile &file, qint64 maxBytes, bool refuseLarger)
{
    if (path.isEmpty())
        return Fail(TFileReadError::NotFound, path, QStringLiteral("no file name"));
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        // ENOTDIR means a component of the path is not a folder; it is reported like a missing
        // file.
        if (e == ENOENT || e == ENOTDIR)
            return Fail(TFileReadError::NotFound, path, QStringLiteral("no such file"));
        // A folder may be refused here with EISDIR or opened and caught by the S_ISDIR check
        // below; both give the same message.
        if (e == EISDIR)
            return Fail(TFileReadError::NotRegular, path, QStringLiteral("this is a folder, not a file"));
        return Fail(TFileReadError::ReadFailed, path, QString::fromLocal8Bit(std::strerror(e)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return Fail(TFileReadError::ReadFailed, path, QString::fromLocal8Bit(std::strerror(e)));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Fail(TFileReadError::NotRegular, path, QStringLiteral("this is a folder, not a file"));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(TFileReadError::NotRegular, path,
                    QStringLiteral("not a regular file (a pipe, a device or a socket), which is not read"));
    }
    // Checked before any byte is read; with refuseLarger false a larger file is accepted and only
    // its start is read later.
    if (refuseLarger && st.st_size > maxBytes) {
        ::close(fd);
        return Fail(TFileReadError::TooLarge, path,
                    QStringLiteral("the file is too large (%1; files of this kind are read up to %2)")
                        .arg(SizeText(st.st_size), SizeText(maxBytes)));
    }
    // Reads of a regular file never block; the flag only mattered for the open.
    const int flags = ::fcntl(fd, F_GETFL);
    // A failing F_GETFL leaves the flag set, which for a regular file changes nothing.
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // With AutoCloseHandle the descriptor passes to file, which closes it when closed or
    // destroyed; only a failed open leaves it to be closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Fail(TFileReadError::ReadFailed, path, file.errorString());
    }
    return {};
}

TFileReadResult ReadUpTo(const QString &path, QByteArray &bytes, qint64 maxBytes, bool refuseLarger)
{
    // Cleared first, so every failure returns with bytes empty.
    bytes.clear();
    QFile file;
    if (TFileReadResult r = Open(path, file, maxBytes, refuseLarger); !r.Ok())
        return r;
    // Never more than the limit, even when the file grows while it is read.
    bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError)
        return Fail(TFileReadError::ReadFailed, path, file.errorString());
    // Having read exactly maxBytes does not yet prove the file larger: one more byte is tried, so
    // a file of exactly maxBytes passes and one that grew past the limit after the size check is
    // refused and its bytes dropped.
    if (refuseLarger && !file.atEnd() && !file.read(1).isEmpty()) {
        bytes.clear();
        return Fail(TFileReadError::TooLarge, path,
                    QStringLiteral("the file is too large (files of this kind are read up to %1)").arg(SizeText(maxBytes)));
    }
    return {};
}

} // namespace

TFileReadResult OpenBoundedFile(const QString &path, QFile &file, qint64 maxBytes)
{
    return Open(path, file, maxBytes, true);
}

TFileReadResult ReadBoundedFile(const QString &path, QByteArray &bytes, qint64 maxBytes)
{
    return ReadUpTo(path, bytes, maxBytes, true);
}

TFileReadResult ReadFileStart(const QString &path, QByteArray &bytes, qint64 maxBytes)
{
    return ReadUpTo(path, bytes, maxBytes, false);
}

TFileReadResult CheckXmlLimits(const QByteArray &xml, const QString &path)
{
    // Only start and end tags count: depth is the number of elements open at the moment, so
    // <a><b/></a> reaches depth 2 with two elements. Both limits report TooDeep; a parse error
    // ends the loop through atEnd() and still returns success.
    QXmlStreamReader reader(xml);
    int depth = 0;
    qint64 elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > TFileLimits::MaxXmlDepth)
                return Fail(TFileReadError::TooDeep, path,
                            QStringLiteral("the XML document is nested deeper than %1 levels, which no file of this "
                                           "program is")
                                .arg(TFileLimits::MaxXmlDepth));
            if (++elements > TFileLimits::MaxXmlElements)
                return Fail(TFileReadError::TooDeep, path,
                            QStringLiteral("the XML document holds more than %1 elements, which no file of this "
                                           "program does")
                                .arg(TFileLimits::MaxXmlElements));
            break;
        case QXmlStreamReader::EndElement: --depth; break;
        default: break;
        }
    }
    return {};
}

} // namespace orvex
