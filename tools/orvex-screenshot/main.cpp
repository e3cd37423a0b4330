// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-screenshot: starts Orvex as usual, adds a network on the first simulated loop,
// detects, polls for a few seconds, saves a picture of the screen and exits. Makes the
// README's pictures (scripts/screenshot.sh runs it under Xvfb against hartsim).
//   orvex-screenshot --output FILE.png [--until-no-answer] [Orvex's own options]
//   orvex-screenshot --zr560-pages DIR [Orvex's own options]
//   orvex-screenshot --recording DIR [Orvex's own options]
//   orvex-screenshot --viewer DIR [Orvex's own options]
// --status-window opens the polled device's status window too.
// --until-no-answer waits, after the polling time, until the device is shown as not answering.
// --zr560-pages saves the ZR560 programming window's pages and the echo curve window instead.
// --recording saves the markers diagram while polling and the recording dialog while recording.
// --viewer records a few minutes (a minute a second) and saves the record file viewer on them.
// Exit codes: 0 saved, 2 wrong use, 3 the run failed.
#include "app/main_form.h"
#include "app/orvex_main.h"
#include "screenshot_run.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString output;
    QString pagesDir;
    QString recordingDir;
    QString viewerDir;
    bool untilNoAnswer = false;
    bool statusWindow = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--output") && i + 1 < args.size())
            output = args[i + 1];
        if (args[i] == QLatin1String("--zr560-pages") && i + 1 < args.size())
            pagesDir = args[i + 1];
        if (args[i] == QLatin1String("--recording") && i + 1 < args.size())
            recordingDir = args[i + 1];
        if (args[i] == QLatin1String("--viewer") && i + 1 < args.size())
            viewerDir = args[i + 1];
        untilNoAnswer = untilNoAnswer || args[i] == QLatin1String("--until-no-answer");
        statusWindow = statusWindow || args[i] == QLatin1String("--status-window");
    }
    if (output.isEmpty() && pagesDir.isEmpty() && recordingDir.isEmpty() && viewerDir.isEmpty()) {
        QTextStream(stderr) << "Usage: orvex-screenshot --output FILE.png [--until-no-answer] [--status-window] [--sim-port PATH] "
                               "[LOG_FORM_ON] ...\n"
                               "       orvex-screenshot --zr560-pages DIR [--sim-port PATH] ...\n"
                               "       orvex-screenshot --recording DIR [--sim-port PATH] ...\n"
                               "       orvex-screenshot --viewer DIR [--sim-port PATH] ...\n";
        return 2;
    }
    orvex::TOrvexStart start;
    start.AfterShow = [output, untilNoAnswer, statusWindow, pagesDir, recordingDir, viewerDir](orvex::TOrvex2_MainForm &main) {
        auto *run = new orvex::TScreenshotRun(&main, output, recordingDir.isEmpty() ? 4000 : 16000);
        run->SetRecordingDir(recordingDir);
        run->SetViewerDir(viewerDir);
        run->SetUntilNoAnswer(untilNoAnswer);
        run->SetStatusWindow(statusWindow);
        run->SetProgrammingPagesDir(pagesDir);
        run->Start();
    };
    return orvex::RunOrvex(app, start);
}
