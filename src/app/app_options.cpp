// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/app_options.h"

#include <QTextStream>

namespace orvex {

// Walks the words once, left to right. A switch that takes a value swallows the next word whatever
// it is, so "--port --poll" lists "--poll" as a port path rather than reading it as a switch.
TAppOptions TAppOptions::Parse(const QStringList &arguments)
{
    TAppOptions o;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Returns the word after the switch and moves i past it. At the end of the list it records
        // an error and returns an empty string, which every caller drops, so a trailing "--port"
        // adds no port.
        auto value = [&](const char *name) -> QString {
            if (i + 1 >= arguments.size()) {
                o.Errors.append(QStringLiteral("%1 needs a value").arg(QLatin1String(name)));
                return {};
            }
            return arguments[++i];
        };
        if (a == QLatin1String("DEVID=0")) {
            o.DevIdZero = true;
        } else if (a == QLatin1String("LOG_FORM_ON")) {
            o.LogFormOn = true;
        } else if (a == QLatin1String("--port")) {
            const QString p = value("--port");
            // An empty path, whether missing or given as "", never becomes a port.
            if (!p.isEmpty())
                o.Ports.append({p, false});
        } else if (a == QLatin1String("--sim-port")) {
            const QString p = value("--sim-port");
            if (!p.isEmpty())
                o.Ports.append({p, true});
        } else if (a == QLatin1String("--poll")) {
            const QString p = value("--poll");
            if (!p.isEmpty())
                o.PollPorts.append(p);
        } else if (a == QLatin1String("--view")) {
            // A desktop entry's "--view %f" comes without the file when the program is
            // started from the menu: nothing to view then.
            if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--")))
                o.ViewFile = arguments[++i];
        } else if (a == QLatin1String("--no-splash")) {
            o.NoSplash = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.Help = true;
        } else if (a == QLatin1String("--version")) {
            o.Version = true;
        }
        // Other words (and Qt's own switches) are ignored, as the program always did.
    }
    // Errors are only collected here; the caller decides what to do with them.
    return o;
}

QString TAppOptions::HelpText()
{
    return QStringLiteral(
        "Usage: orvex [DEVID=0] [LOG_FORM_ON] [OPTION]...\n"
        "  or:  orvex --help | --version\n"
        "Configure and watch HART field instruments.\n"
        "\n"
        "  DEVID=0            accept devices whose device identifier is zero during detection\n"
        "  LOG_FORM_ON        show the system log window at start\n"
        "\n"
        "Options:\n"
        "  --port PATH        list PATH as a serial port\n"
        "  --sim-port PATH    list PATH as a simulated loop (a hartsim pseudo-terminal)\n"
        "  --poll PATH        add a network on PATH at the default network settings, detect\n"
        "                     its devices and poll them with their measurement windows open\n"
        "                     (may be given up to 10 times)\n"
        "  --view FILE        open FILE (a record data file or a markers file) in the record\n"
        "                     file viewer at start\n"
        "  --no-splash        start without the splash screen\n"
        "  -h, --help         print this help and exit\n"
        "  --version          print the version and exit\n");
}

QString TAppOptions::VersionText() { return QStringLiteral("orvex " ORVEX_VERSION "\n"); }

bool TAppOptions::PrintHelpOrVersion(int argc, char **argv)
{
    QStringList arguments;
    // Starts at argv[1] to skip the program name, as Parse expects. The words are decoded with the
    // locale's 8-bit encoding, which needs no QApplication.
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Reuses Parse so that help and version are recognised exactly as in the full parse. Any other
    // word, an erroneous one included, is ignored here.
    const TAppOptions o = Parse(arguments);
    if (!o.Help && !o.Version)
        return false;
    // With both --help and --version given, only the help text is printed.
    QTextStream(stdout) << (o.Help ? HelpText() : VersionText());
    return true;
}

} // namespace orvex
