// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace orvex {

namespace {

// "aa:bb:cc:dd:ee:ff" to "AA-BB-CC-DD-EE-FF"; empty when it is not a usable address.
QString normaliseMac(const QString &text)
{
    // Leading and trailing whitespace, such as the newline at the end of an address file, is
    // trimmed first, and anything other than exactly six colon-separated fields is rejected.
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 6)
        return {};
    QStringList out;
    bool allZero = true;
    for (const QString &p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok, 16);
        // Each field must be exactly two hex digits, so "a:bb:cc:dd:ee:ff" fails; the accepted
        // fields keep their own digits, only upper-cased.
        if (!ok || p.size() != 2 || v > 0xFF)
            return {};
        allZero = allZero && v == 0;
        out.append(p.toUpper());
    }
    // An address of all zero bytes counts as unusable and gives an empty result, like a malformed
    // one.
    return allZero ? QString() : out.join(QLatin1Char('-'));
}

bool folderWritable(const QString &folder)
{
    // mkpath also succeeds for an existing folder, so the real test is creating a temporary file;
    // Qt fills in the XXXXXX part, and the file is removed when probe goes out of scope.
    if (!QDir().mkpath(folder))
        return false;
    QTemporaryFile probe(folder + QStringLiteral("/chk.XXXXXX.tmp"));
    return probe.open();
}

} // namespace

QString TSettingsFileLocator::FirstPhysicalAdapterMac(const QString &sysClassNet)
{
    QDir dir(sysClassNet);
    // Sorting by name makes the same adapter win on each run, whatever order the directory lists
    // them in.
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : names) {
        if (name == QLatin1String("lo"))
            continue;
        // Virtual interfaces (bridges, tunnels, containers) have no device behind them.
        if (!QFileInfo::exists(dir.filePath(name + QStringLiteral("/device"))))
            continue;
        QFile f(dir.filePath(name + QStringLiteral("/address")));
        // An address file that cannot be opened just moves on to the next interface.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString mac = normaliseMac(QString::fromLatin1(f.read(64)));
        if (!mac.isEmpty())
            return mac;
    }
    return {};
}

TSettingsLocation TSettingsFileLocator::Locate(const QString &configFolder, const QString &sysClassNet)
{
    TSettingsLocation loc;
    loc.Mac = FirstPhysicalAdapterMac(sysClassNet);
    // The MAC loses its dashes for the file name: "00-11-22-AA-BB-CC" gives "001122AABBCC.ini".
    loc.FileName = loc.Mac.isEmpty() ? QString::fromLatin1(LegacyFileName)
                                     : QString(loc.Mac).remove(QLatin1Char('-')) + QStringLiteral(".ini");

    QString folder = configFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // When neither folder can be written, the first folder is kept and only Writable is cleared,
    // so the caller can tell.
    if (!folderWritable(folder)) {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (!data.isEmpty() && data != folder && folderWritable(data)) {
            folder = data;
        } else {
            loc.Writable = false;
        }
    }
    loc.Folder = QDir::cleanPath(folder);
    loc.Path = loc.Folder + QLatin1Char('/') + loc.FileName;

    const QString legacy = loc.Folder + QLatin1Char('/') + QLatin1String(LegacyFileName);
    // The legacy file is taken over only for a MAC-based name and only when no file of that name
    // exists yet, so nothing is overwritten; a failed rename leaves TakenOver false and the legacy
    // file where it was.
    if (!loc.Mac.isEmpty() && QFileInfo::exists(legacy) && !QFileInfo::exists(loc.Path))
        loc.TakenOver = QFile::rename(legacy, loc.Path);
    return loc;
}

} // namespace orvex
