// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/orvex_main.h"

#include "app/app_options.h"
#include "app/log_form.h"
#include "app/main_form.h"
#include "app/settings_location.h"
#include "app/single_instance.h"
#include "app/splash_form.h"

#include <QApplication>
#include <QSettings>
#include <QTextStream>

namespace orvex {

int RunOrvex(QApplication &app, const TOrvexStart &start)
{
    QCoreApplication::setApplicationName(QStringLiteral("orvex"));

    const TAppOptions options = TAppOptions::Parse(app.arguments().mid(1));
    if (options.Help) {
        QTextStream(stdout) << TAppOptions::HelpText();
        return 0;
    }
    if (!options.Errors.isEmpty()) {
        QTextStream(stderr) << "orvex: " << options.Errors.join(QStringLiteral("; ")) << "\n"
                            << TAppOptions::HelpText();
        return 2;
    }

    const TSettingsLocation location = TSettingsFileLocator::Locate();
    const bool onlyOnce = QSettings(location.Path, QSettings::IniFormat)
                              .value(QStringLiteral("MainForm/Only_be_start_once"), true)
                              .toBool();
    TSingleInstance single;
    if (onlyOnce && !single.TryBecomeFirst()) {
        if (single.RaiseRunningCopy()) {
            QTextStream(stdout) << "orvex: Orvex is already running; its window was brought to the front.\n";
            return 0;
        }
        QTextStream(stderr) << "orvex: Orvex is already running but did not answer; set Only_be_start_once=false "
                               "in section MainForm of "
                            << location.Path << " to run several copies.\n";
        return 1;
    }

    TOrvex2_MainForm main(options, location.Path);
    if (!location.Writable)
        main.SystemLog()->Add_Log(QStringLiteral("WARNING"),
                                  QStringLiteral("The settings cannot be saved: %1 is not writable.").arg(location.Folder));
    if (location.TakenOver)
        main.SystemLog()->Add_Log(QStringLiteral("SYS"),
                                  QStringLiteral("Settings of an older version taken over: %1").arg(location.Path));
    single.OnRaiseRequest = [&main] { main.BringToFront(); };

    auto show = [&] {
        main.show();
        for (const QString &port : options.PollPorts)
            main.WatchPort(port);
        if (start.AfterShow)
            start.AfterShow(main);
    };
    if (options.NoSplash || start.AfterShow) {
        main.RefreshPortsNow();
        show();
    } else {
        auto *splash = new TSplashForm(main.VerzioStr(), main.VerzioDatum());
        splash->show();
        splash->Run(main.Ports().ExtraPorts(), [&](const QList<TAppPortItem> &found) {
            main.Ports().Apply(found);
            show();
        });
    }
    return app.exec();
}

} // namespace orvex
