// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-screenshot: starts Orvex as usual, adds a network on the first simulated loop,
// detects, polls for a few seconds, saves a picture of the screen and exits. Makes the
// README's picture (scripts/screenshot.sh runs it under Xvfb against hartsim).
//   orvex-screenshot --output FILE.png [Orvex's own options]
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
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--output") && i + 1 < args.size())
            output = args[i + 1];
    }
    if (output.isEmpty()) {
        QTextStream(stderr) << "Usage: orvex-screenshot --output FILE.png [--sim-port PATH] [LOG_FORM_ON] ...\n";
        return 2;
    }
    orvex::TOrvexStart start;
    start.AfterShow = [output](orvex::TOrvex2_MainForm &main) {
        auto *run = new orvex::TScreenshotRun(&main, output);
        run->Start();
    };
    return orvex::RunOrvex(app, start);
}
