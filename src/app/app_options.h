// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line: "DEVID=0" and "LOG_FORM_ON" (compared whole and
// case-sensitively), extra ports, and switches for scripts and tests.
#pragma once

#include "ports/port_list.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orvex {

struct TAppOptions {
    bool DevIdZero = false;        // "DEVID=0"
    bool LogFormOn = false;        // "LOG_FORM_ON"
    QList<TAppExtraPort> Ports;    // --port PATH, --sim-port PATH
    QStringList PollPorts;         // --poll PATH
    bool NoSplash = false;         // --no-splash
    QString ViewFile;              // --view FILE: the record file viewer on FILE at start
    bool Help = false;             // --help
    bool Version = false;          // --version
    QStringList Errors;

    static TAppOptions Parse(const QStringList &arguments); // without the program name
    static QString HelpText();
    static QString VersionText(); // "orvex VERSION"
    // With --help or --version among the program's arguments, prints that text and returns
    // true. Reads argv itself, before any QApplication exists, so it needs no display.
    static bool PrintHelpOrVersion(int argc, char **argv);
};

} // namespace orvex
