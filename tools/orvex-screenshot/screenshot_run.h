// SPDX-License-Identifier: GPL-3.0-or-later
// TScreenshotRun: drives the program for orvex-screenshot. It adds a network on the first simulated
// loop, detects, opens the first device's measurement window, polls for a few seconds,
// saves a picture of the screen and closes the program. Used to make the README picture.
#pragma once

#include <QObject>
#include <QString>

class QTimer;
class QWidget;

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
    // Instead of polling: opens the first device's programming window, reads its settings,
    // saves a picture of each of the ZR560's pages and of its echo curve window into the
    // folder ("zr560-special.png", ..., "echo-curve.png").
    void SetProgrammingPagesDir(const QString &dir) { FPagesDir = dir; }
    // Instead of polling: polls with the first device's markers diagram open and saves it
    // ("markers-diagram.png"), then starts a recording and saves the recording dialog while
    // it runs ("recording-dialog.png") into the folder.
    void SetRecordingDir(const QString &dir) { FRecordingDir = dir; }
    // Instead of polling: records the first device for a while on a clock that runs a minute
    // a second, opens the recording in the record file viewer with its companion windows
    // and saves the screen ("record-viewer.png") into the folder.
    void SetViewerDir(const QString &dir) { FViewerDir = dir; }
    // With the polled device's status window open beside its measurement window (both
    // opened from the node window, as a user opens them).
    void SetStatusWindow(bool on) { FStatusWindow = on; }

private:
    void Step();
    bool PagesStep();
    bool RecordingStep();
    bool ViewerStep();
    void Fail(const QString &why);
    void Save();
    bool GrabWindow(QWidget *window, const QString &fileName);

    TOrvex2_MainForm *FMain;
    QString FFileName;
    int FPollingMs;
    int FStage = 0;
    int FTicks = 0;
    int FExitCode = 0;
    bool FUntilNoAnswer = false;
    bool FStatusWindow = false;
    QString FPagesDir;
    QString FRecordingDir;
    QString FViewerDir;
    int FPage = 0;
    QTimer *FTimer;
};

} // namespace orvex
