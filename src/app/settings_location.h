// SPDX-License-Identifier: GPL-3.0-or-later
// Where the settings file lives: in the user's configuration folder, named after the MAC
// address of the machine's first physical network adapter (adapters taken in the order of
// their interface names, so the name stays when adapters come and go), "orvex2.ini"
// without one. A file of an older version under "orvex2.ini" is taken over.
#pragma once

#include <QString>

namespace orvex {

struct TSettingsLocation {
    QString Folder;    // the folder the file is in
    QString FileName;  // "001122AABBCC.ini" or "orvex2.ini"
    QString Path;      // both joined
    QString Mac;       // "00-11-22-AA-BB-CC", empty without an adapter
    bool Writable = true;
    bool TakenOver = false; // an "orvex2.ini" was renamed to the MAC-based name
};

class TSettingsFileLocator {
public:
    static constexpr const char *LegacyFileName = "orvex2.ini";

    // The MAC address of the first physical adapter under sysClassNet ("/sys/class/net"):
    // an interface with a device link, not loopback, with a non-zero address. Six
    // upper-case hexadecimal bytes joined by "-"; empty when there is none.
    static QString FirstPhysicalAdapterMac(const QString &sysClassNet = QStringLiteral("/sys/class/net"));

    // Locates (and creates) the folder and picks the file name. configFolder empty: the
    // user's configuration folder for the program. When that cannot be written, the user's
    // own data folder is tried next.
    static TSettingsLocation Locate(const QString &configFolder = {},
                                    const QString &sysClassNet = QStringLiteral("/sys/class/net"));
};

} // namespace orvex
