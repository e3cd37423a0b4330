// SPDX-License-Identifier: GPL-3.0-or-later
// Disks that refuse bytes, for the tests of savers: a file-size limit (the kernel answers a
// write beyond it with EFBIG) and a small file system that is full (ENOSPC).
#pragma once

#include <QString>

#include <functional>

namespace testsupport {

// Lowers this process's file-size limit (RLIMIT_FSIZE) while the object lives; SIGXFSZ is
// ignored meanwhile, so a write beyond the limit fails instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
    unsigned long long m_oldSoft = 0;
    void (*m_oldHandler)(int) = nullptr;
};

// What a child program runs before it starts: the same limit, with SIGXFSZ at its default
// (the program must cope with the signal itself).
std::function<void()> fileSizeLimitInChild(long long bytes);

// A small tmpfs mounted on a fresh folder while the object lives. Mounting needs the right
// to (root); without it path is empty and why tells the reason, for QSKIP.
class SmallDisk {
public:
    explicit SmallDisk(long long bytes = 256 * 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    QString path; // the mount point, empty when nothing is mounted
    QString why;  // why not

    QString filePath(const QString &name) const { return path + QLatin1Char('/') + name; }
    // Fills what is left with one file, so that the next byte written anywhere on the disk
    // is refused; true when the disk then is full.
    bool fill();
};

} // namespace testsupport
