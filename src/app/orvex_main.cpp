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
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <functional>
#include <memory>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace orvex {

namespace {

// This is the write end of the stop pipe. It is global so the signal handler can reach it, and it
// is -1 while no TStopSignals is alive or after pipe2 failed.
int gStopPipeWrite = -1;

// Runs in signal context, so it does nothing but write(2), which is async-signal-safe. The byte's
// value is never read. The result is ignored because a full non-blocking pipe already holds a
// pending wakeup.
void OnStopSignal(int)
{
    const char c = 1;
    if (gStopPipeWrite >= 0)
        [[maybe_unused]] const ssize_t n = ::write(gStopPipeWrite, &c, 1);
}

// SIGTERM (a logout, a service manager), SIGHUP (the terminal closed) and SIGINT end the
// program as its own Quit does: the main window closes, the settings are saved, every
// network ends its exchange and closes its port. The handler only writes to a pipe; the
// event loop does the rest.
class TStopSignals {
public:
    // If pipe2 fails, nothing is installed and the three signals keep their previous handling.
    // O_NONBLOCK keeps both the handler's write and the drain loop below from blocking.
    explicit TStopSignals(std::function<void()> onStop) : FOnStop(std::move(onStop))
    {
        if (::pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        gStopPipeWrite = FPipe[1];
        FNotifier = std::make_unique<QSocketNotifier>(FPipe[0], QSocketNotifier::Read);
        // The loop drains every pending byte so the notifier does not fire again for signals
        // already seen. std::exchange makes FOnStop run at most once, however many signals arrive.
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] {
            char c;
            while (::read(FPipe[0], &c, 1) > 0) {
            }
            if (FOnStop && !std::exchange(FStopping, true))
                FOnStop();
        });
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        // The previous actions are saved, and only the ones installed successfully are restored in
        // the destructor.
        for (int i = 0; i < 3; ++i)
            FInstalled[i] = ::sigaction(kSignals[i], &sa, &FPrevious[i]) == 0;
    }
    // The handlers are restored and gStopPipeWrite is reset before the pipe is closed, so a late
    // signal cannot write to a closed or reused descriptor.
    ~TStopSignals()
    {
        for (int i = 0; i < 3; ++i)
            if (FInstalled[i])
                ::sigaction(kSignals[i], &FPrevious[i], nullptr);
        gStopPipeWrite = -1;
        FNotifier.reset();
        for (int fd : FPipe)
            if (fd >= 0)
                ::close(fd);
    }
    TStopSignals(const TStopSignals &) = delete;
    TStopSignals &operator=(const TStopSignals &) = delete;

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    std::function<void()> FOnStop;
    int FPipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> FNotifier;
    struct sigaction FPrevious[3] {};
    bool FInstalled[3] = {};
    bool FStopping = false;
};

} // namespace

// Returns 0 for help or when an earlier copy took the request, 2 for bad options, 1 when the
// running copy gave no answer, and otherwise the event loop's result.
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
    // The one-copy setting is read straight from the settings file before the main window exists.
    // It defaults to true when the key is absent.
    const bool onlyOnce = QSettings(location.Path, QSettings::IniFormat)
                              .value(QStringLiteral("MainForm/Only_be_start_once"), true)
                              .toBool();
    TSingleInstance single;
    // When another copy is running, a file to view is handed over first; failing that, its window
    // is raised.
    if (onlyOnce && !single.TryBecomeFirst()) {
        if (!options.ViewFile.isEmpty() && single.OpenInRunningCopy(options.ViewFile)) {
            QTextStream(stdout) << "orvex: Orvex is already running; the file was handed to it to view.\n";
            return 0;
        }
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
    // These run when a later copy asks this one to come forward or to open a file.
    single.OnRaiseRequest = [&main] { main.BringToFront(); };
    single.OnOpenRequest = [&main](const QString &path) {
        main.BringToFront();
        main.ShowRecordFileViewer(path);
    };
    // A file-size limit makes a save fail with its own message instead of killing us.
    std::signal(SIGXFSZ, SIG_IGN);
    // Closing the window and quitting lets app.exec() return normally, so the usual shutdown path
    // runs. stopSignals is declared after main, so it is destroyed first.
    TStopSignals stopSignals([&main] {
        main.SystemLog()->Add_Log(QStringLiteral("SYS"), QStringLiteral("Asked to stop by a signal: closing."));
        main.close();
        QCoreApplication::quit();
    });

    auto show = [&] {
        main.show();
        for (const QString &port : options.PollPorts)
            main.WatchPort(port);
        if (!options.ViewFile.isEmpty())
            main.ShowRecordFileViewer(options.ViewFile);
        if (start.AfterShow)
            start.AfterShow(main);
    };
    // When AfterShow is set, the splash is skipped and the ports are refreshed synchronously
    // instead of by the splash.
    if (options.NoSplash || start.AfterShow) {
        main.RefreshPortsNow();
        show();
    } else {
        auto *splash = new TSplashForm(main.VerzioStr(), main.VerzioDatum());
        splash->show();
        // The splash scans the ports through the port builder and calls show() when it has
        // finished.
        splash->Run(&main.Ports(), main.PortBuilder(), [&] { show(); });
    }
    return app.exec();
}

} // namespace orvex
