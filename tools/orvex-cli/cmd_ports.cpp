// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli ports: the serial ports as the program lists them (captions, the maker's modems,
// ports held by other programs), and with --watch the ports that come and go.
#include "cli.h"

#include "ports/device_notifier.h"
#include "ports/port_list.h"
#include "ports/port_list_thread.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

using namespace orvex;

namespace {

// Lists the serial ports once and, with --watch, keeps running to report ports as they come and
// go. The options fill a TPortScanRoots and a list of extra paths, which configure a TAppPortList;
// that list is refreshed once and printed either as text lines or as one JSON object. To watch,
// the list's arrival and removal callbacks print events, TPortHotPlug connects udev notifications
// to a TCPLThread built on the same list, and a QTimer can also start that builder at an interval.
// When udev does not start, the interval is one second. The verb then stays in the Qt event loop
// until that loop is quit.
int runPorts(cli::CliContext &ctx);

const cli::CliVerb verb{
    "ports", "list the serial ports and the maker's modems",
    "orvex-cli ports [PATH...] [--watch] [--interval MS] [--json]\n"
    "  One line per port: its caption, then port= (the name a network stores: the stable\n"
    "  /dev/serial/by-id name where there is one), modem= (the maker's modem it is),\n"
    "  sibling= (a QLM610's other side) and \"used by another program\" when another\n"
    "  program's lock file holds it. PATH adds a port by its path (a simulator's link).\n"
    "  --watch: go on and print \"arrived PORT\" and \"removed PORT\" as ports come and go,\n"
    "  until interrupted. udev tells of the changes; --interval MS also looks every MS\n"
    "  milliseconds (where udev does not run, every 1000 ms).\n"
    "  --sysfs DIR, --dev DIR, --bluetooth DIR, --lock-dir DIR: read another tree than\n"
    "  /sys, /dev, /var/lib/bluetooth and the lock folders (with --bluetooth the paired\n"
    "  devices' names come from that folder alone, not from BlueZ on the system bus).",
    runPorts};

// Four lowercase hex digits with leading zeros: 0x403 becomes "0403".
QString hex4(std::uint16_t v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')); }

// Empty for a port that is not one of the maker's modems; when both flags are set, USB wins.
QString modemKind(const TAppPortItem &i)
{
    if (i.UsbQorModem)
        return QStringLiteral("usb");
    if (i.BTQorModem)
        return QStringLiteral("bluetooth");
    return {};
}

// Every field is written even when it is empty; the usb object appears only when USB data is
// present, and bluetooth_name only for Bluetooth modems.
QJsonObject portJson(const TAppPortItem &i)
{
    QJsonObject o{{QStringLiteral("port"), i.ComportNev},
                  {QStringLiteral("name"), i.KernelName},
                  {QStringLiteral("location"), i.SystemLocation},
                  {QStringLiteral("by_id"), i.ByIdName},
                  {QStringLiteral("caption"), i.Caption},
                  {QStringLiteral("short_caption"), i.ShortCaption},
                  {QStringLiteral("alias"), i.AliasName},
                  {QStringLiteral("modem"), modemKind(i)},
                  {QStringLiteral("modem_name"), i.DescriptionAndCaptionName},
                  {QStringLiteral("type_id"), i.TypeID},
                  {QStringLiteral("sub_type_id"), i.SubTypeID},
                  {QStringLiteral("dtr_disabled"), i.DisabledModemDTRChanged},
                  {QStringLiteral("more_modem_settings"), i.HasMoreModemSettings},
                  {QStringLiteral("built_in"), i.RealComport},
                  {QStringLiteral("bluetooth"), i.BluetoothModem},
                  {QStringLiteral("used_by_other"), i.OutUsed},
                  {QStringLiteral("sibling"), i.SiblingComportNev},
                  {QStringLiteral("extra"), i.Extra}};
    if (i.Usb.Present)
        o.insert(QStringLiteral("usb"), QJsonObject{{QStringLiteral("vid"), hex4(i.Usb.VID)},
                                                     {QStringLiteral("pid"), hex4(i.Usb.PID)},
                                                     {QStringLiteral("bcd_device"), hex4(i.Usb.BcdDevice)},
                                                     {QStringLiteral("chip_type"), i.Usb.ChipType},
                                                     {QStringLiteral("description"), i.Usb.Description},
                                                     {QStringLiteral("serial"), i.Usb.SerialNumber}});
    if (i.BluetoothModem)
        o.insert(QStringLiteral("bluetooth_name"), i.BTName);
    return o;
}

// Optional parts are left out when they are empty, so a plain port prints just its caption and
// port=.
QString portLine(const TAppPortItem &i)
{
    QString line = i.Caption + QStringLiteral("  port=") + i.ComportNev;
    if (!i.DescriptionAndCaptionName.isEmpty())
        line += QStringLiteral("  modem=\"%1\"").arg(i.DescriptionAndCaptionName);
    if (!i.SiblingComportNev.isEmpty())
        line += QStringLiteral("  sibling=") + i.SiblingComportNev;
    if (i.OutUsed)
        line += QStringLiteral("  used by another program");
    return line;
}

int runPorts(cli::CliContext &ctx)
{
    TPortScanRoots roots;
    QList<TAppExtraPort> extras;
    bool watch = false;
    int interval = 0;
    QStringList lockDirs;
    for (int k = 0; k < ctx.args.size(); ++k) {
        const QString &a = ctx.args.at(k);
        // Takes the next argument as the option's value and moves k past it; it returns false when
        // the option is the last argument.
        auto value = [&](QString &into) {
            if (k + 1 >= ctx.args.size())
                return false;
            into = ctx.args.at(++k);
            return true;
        };
        QString v;
        if (a == QLatin1String("--watch")) {
            watch = true;
        } else if (a == QLatin1String("--interval")) {
            bool ok = false;
            // The comma expression assigns interval and then tests ok; values from 10 ms up to one
            // hour are accepted.
            if (!value(v) || (interval = v.toInt(&ok), !ok) || interval < 10 || interval > 3600000)
                return cli::usageError(ctx, verb, QStringLiteral("--interval needs milliseconds from 10 to 3600000"));
        } else if (a == QLatin1String("--sysfs") || a == QLatin1String("--dev") || a == QLatin1String("--bluetooth")
                   || a == QLatin1String("--lock-dir")) {
            if (!value(v))
                return cli::usageError(ctx, verb, QStringLiteral("%1 needs a folder").arg(a));
            if (a == QLatin1String("--sysfs"))
                roots.SysRoot = v;
            else if (a == QLatin1String("--dev"))
                roots.DevRoot = v;
            else if (a == QLatin1String("--bluetooth")) {
                // A folder of BlueZ's files given: the names come from it alone.
                roots.BluetoothRoot = v;
                roots.Bluetooth = nullptr;
            }
            else
                lockDirs << v;
        } else if (a.startsWith(QLatin1String("--"))) {
            // Any other word starting with "--" is refused; a bare word is added as an extra port
            // path.
            return cli::usageError(ctx, verb, QStringLiteral("unknown option \"%1\"").arg(a));
        } else {
            extras.append({a, false});
        }
    }
    // The lock folders replace the defaults only when at least one was given.
    if (!lockDirs.isEmpty())
        roots.LockDirs = lockDirs;

    TAppPortList list;
    list.SetRoots(roots);
    list.SetExtraPorts(extras);
    list.Refresh();
    // An extra path that is not in the refreshed list only gives a warning; the listing still goes
    // on.
    for (const TAppExtraPort &e : extras)
        if (!list.FoundItemByComportNev(e.Path)) {
            ctx.err << "orvex-cli ports: \"" << e.Path << "\" is not there or already listed\n";
            ctx.err.flush();
        }
    if (ctx.json) {
        QJsonArray ports;
        for (const TAppPortItem &i : list.Items())
            ports.append(portJson(i));
        cli::printJson(ctx, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("ports"), ports}});
    } else {
        for (const TAppPortItem &i : list.Items())
            ctx.out << portLine(i) << "\n";
        if (list.Items().isEmpty())
            ctx.out << "no serial ports\n";
    }
    ctx.out.flush();
    // Without --watch the verb ends after the single listing.
    if (!watch)
        return cli::ExitOk;

    // Looks the port up in the list as it stands when the event arrives; a port that is absent or
    // not present prints as its bare path.
    auto tell = [&ctx, &list](const char *what, const QString &port) {
        const TAppPortItem *i = list.FoundItemByComportNev(port);
        if (ctx.json) {
            QJsonObject o{{QStringLiteral("event"), QString::fromLatin1(what)}, {QStringLiteral("port"), port}};
            if (i && i->Present)
                o.insert(QStringLiteral("item"), portJson(*i));
            cli::printJson(ctx, o);
        } else {
            ctx.out << what << " " << (i && i->Present ? portLine(*i) : port) << "\n";
        }
        ctx.out.flush();
    };
    list.OnDevicesPortArrived = [&](TAppPortList *, const QString &p) { tell("arrived", p); };
    list.OnDevicesPortRemoved = [&](TAppPortList *, const QString &p) { tell("removed", p); };
    // Start on this builder is what both the hot-plug helper and the timer below trigger.
    TCPLThread builder(&list);
    TUdevDeviceNotifier udev;
    TPortHotPlug hotPlug(&udev, &builder);
    // Without udev the timer becomes the only way changes are noticed; an --interval given on the
    // command line is kept.
    if (!udev.Start()) {
        ctx.err << "orvex-cli ports: " << udev.ErrorText() << "; looking every second instead\n";
        ctx.err.flush();
        if (interval == 0)
            interval = 1000;
    }
    QTimer look;
    if (interval > 0) {
        QObject::connect(&look, &QTimer::timeout, [&builder] { builder.Start(); });
        look.start(interval);
    }
    // A non-zero result from the event loop becomes ExitFailure.
    return QCoreApplication::exec() == 0 ? cli::ExitOk : cli::ExitFailure;
}

const cli::CliVerbRegistrar reg(verb);

} // namespace
