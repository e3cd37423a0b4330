// SPDX-License-Identifier: GPL-3.0-or-later
// Orvex: configure and watch HART field instruments.
#include "app/app_options.h"
#include "app/log_form.h"
#include "app/main_form.h"
#include "app/screenshot_run.h"
#include "app/settings_location.h"
#include "app/single_instance.h"
#include "app/splash_form.h"

#include <QApplication>
#include <QSettings>
#include <QTextStream>

using namespace orvex;

int main(int argc, char **argv)
{
    // Before QApplication: --help and --version answer without a display.
    if (orvex::TAppOptions::PrintHelpOrVersion(argc, argv))
        return 0;
    QApplication app(argc, argv);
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
        single.RaiseRunningCopy();
        return 0;
    }

    TOrvex2_MainForm main(options, location.Path);
    if (!location.Writable)
        main.SystemLog()->Add_Log(QStringLiteral("WARNING"),
                                  QStringLiteral("The settings cannot be saved: %1 is not writable.").arg(location.Folder));
    if (location.TakenOver)
        main.SystemLog()->Add_Log(QStringLiteral("SYS"),
                                  QStringLiteral("Settings of an older version taken over: %1").arg(location.Path));
    single.OnRaiseRequest = [&main] {
        main.showNormal();
        main.raise();
        main.activateWindow();
    };

    TScreenshotRun *shot = nullptr;
    auto start = [&] {
        main.show();
        if (!options.Screenshot.isEmpty()) {
            shot = new TScreenshotRun(&main, options.Screenshot);
            shot->Start();
        }
    };
    if (options.NoSplash || !options.Screenshot.isEmpty()) {
        main.RefreshPortsNow();
        start();
    } else {
        auto *splash = new TSplashForm(main.VerzioStr(), main.VerzioDatum());
        splash->show();
        splash->Run(main.Ports().ExtraPorts(), [&](const QList<TAppPortItem> &found) {
            main.Ports().Apply(found);
            start();
        });
    }
    return app.exec();
}
