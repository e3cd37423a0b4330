// SPDX-License-Identifier: GPL-3.0-or-later
// TScreenshotRun: drives the program for orvex-screenshot. It adds a network on the first simulated
// loop, detects, opens the first device's measurement window, polls for a few seconds,
// saves a picture of the screen and closes the program. Used to make the README picture.
#pragma once

#include <QObject>
#include <QString>

class QTimer;

namespace orvex {

class TOrvex2_MainForm;

class TScreenshotRun : public QObject {
    Q_OBJECT
public:
    TScreenshotRun(TOrvex2_MainForm *main, const QString &fileName, int pollingMs = 4000);
    void Start();
    int ExitCode() const { return FExitCode; }
    // Takes the picture only once the polled device is shown as not answering (the loop is
    // expected to fall silent, as hartsim does with "--fault silent,N+AFTER").
    void SetUntilNoAnswer(bool on) { FUntilNoAnswer = on; }

private:
    void Step();
    void Fail(const QString &why);
    void Save();

    TOrvex2_MainForm *FMain;
    QString FFileName;
    int FPollingMs;
    int FStage = 0;
    int FTicks = 0;
    int FExitCode = 0;
    bool FUntilNoAnswer = false;
    QTimer *FTimer;
};

} // namespace orvex
