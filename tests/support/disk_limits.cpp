// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/disk_limits.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace testsupport {

// Two ways to make writes fail for saver tests. FileSizeLimit lowers this process's soft
// RLIMIT_FSIZE and ignores SIGXFSZ until its destructor puts both back, and fileSizeLimitInChild
// returns a function that sets the same soft limit in a child with SIGXFSZ at its default.
// SmallDisk makes a temporary folder and mounts a small tmpfs on it; fill writes it up until one
// more byte is refused, and the destructor unmounts and removes the folder.
FileSizeLimit::FileSizeLimit(long long bytes)
{
    rlimit rl{};
    // When the limit cannot be read, nothing is changed and ok stays false.
    if (::getrlimit(RLIMIT_FSIZE, &rl) != 0)
        return;
    m_oldSoft = rl.rlim_cur;
    // SIGXFSZ is ignored before the limit goes down, so no write in between can end the process;
    // the old handler is kept for the destructor.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit moves; the hard limit stays, so the destructor can raise the soft limit
    // back.
    rl.rlim_cur = rlim_t(bytes);
    m_ok = ::setrlimit(RLIMIT_FSIZE, &rl) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit rl{};
    if (::getrlimit(RLIMIT_FSIZE, &rl) == 0) {
        rl.rlim_cur = rlim_t(m_oldSoft);
        ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    // SIG_ERR means std::signal failed in the constructor, so there is no handler to put back.
    if (m_oldHandler != SIG_ERR)
        std::signal(SIGXFSZ, m_oldHandler);
}

std::function<void()> fileSizeLimitInChild(long long bytes)
{
    // bytes is captured by value because the lambda runs later, in the child after fork.
    return [bytes] {
        // Only async-signal-safe calls between fork and exec.
        rlimit rl{};
        if (::getrlimit(RLIMIT_FSIZE, &rl) == 0) {
            rl.rlim_cur = rlim_t(bytes);
            ::setrlimit(RLIMIT_FSIZE, &rl);
        }
        ::signal(SIGXFSZ, SIG_DFL);
    };
}

SmallDisk::SmallDisk(long long bytes)
{
    QByteArray dir = QDir::tempPath().toLocal8Bit() + "/orvex-small-disk-XXXXXX";
    // mkdtemp replaces XXXXXX in place in dir's buffer, so dir holds the real folder name
    // afterwards.
    if (!::mkdtemp(dir.data())) {
        why = QStringLiteral("no folder for the mount: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // With the default 256 * 1024 the options read size=262144,mode=0700.
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", dir.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        why = QStringLiteral("a tmpfs cannot be mounted here (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::rmdir(dir.constData());
        return;
    }
    path = QString::fromLocal8Bit(dir);
}

SmallDisk::~SmallDisk()
{
    if (path.isEmpty())
        return;
    const QByteArray dir = path.toLocal8Bit();
    // Detached: a file a failed test left open must not keep the mount.
    ::umount2(dir.constData(), MNT_DETACH);
    ::rmdir(dir.constData());
}

bool SmallDisk::fill()
{
    if (path.isEmpty())
        return false;
    QFile f(filePath(QStringLiteral("filler")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    // Whole blocks first, then single bytes for what a block no longer fits.
    while (f.write(block) == block.size()) {
    }
    while (f.write("x", 1) == 1) {
    }
    f.close();
    QFile probe(filePath(QStringLiteral("probe")));
    // One byte into a second file: refusal shows the disk is full for any file, not just for the
    // filler.
    const bool full = !probe.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || probe.write("x", 1) != 1;
    probe.close();
    probe.remove();
    return full;
}

} // namespace testsupport
