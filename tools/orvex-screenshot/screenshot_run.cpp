// SPDX-License-Identifier: GPL-3.0-or-later
#include "screenshot_run.h"

#include "app/device_windows.h"
#include "app/zr560/echo_curve_window.h"
#include "app/main_form.h"
#include "app/markers_form.h"
#include "app/node_form.h"
#include "app/node_recording.h"
#include "app/recording_settings_form.h"
#include "app/zr560/prg_window_zr560.h"
#include "app/zr560/recording_viewer_form.h"
#include "recording/recording_sampler.h"
#include "network/hart_network.h"
#include "network/network_settings.h"

#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>

namespace orvex {

// Parented to the main form, so the run is destroyed with it. The timer is parented to the run.
// pollingMs is how long stage 3 (or 21) polls before the picture; main passes 16000 for the
// recording run and 4000 otherwise.
TScreenshotRun::TScreenshotRun(TOrvex2_MainForm *main, const QString &fileName, int pollingMs)
    : QObject(main), FMain(main), FFileName(fileName), FPollingMs(pollingMs), FTimer(new QTimer(this))
{
    // Every wait in the stage machine is counted in ticks of this interval: 3 ticks are 600 ms,
    // and the 90000 ms limit in Step is 450 ticks.
    FTimer->setInterval(200);
    // Each timeout runs one pass of the stage machine. Control returns to the event loop between
    // passes, so windows get drawn and the network is served.
    connect(FTimer, &QTimer::timeout, this, [this] { Step(); });
}

// The first Step runs one interval after this call, not at once.
void TScreenshotRun::Start() { FTimer->start(); }

// Stopping the timer first keeps any further Step from running. Exit code 3 is the "run failed"
// code that main's usage lists.
void TScreenshotRun::Fail(const QString &why)
{
    FTimer->stop();
    QTextStream(stderr) << "orvex-screenshot: " << why << "\n";
    FExitCode = 3;
    QApplication::exit(3);
}

// Stages 0 to 3 make the plain screenshot, 10 and up the programming pages, 20 and up the
// recording pictures, and 30 and up the viewer picture. Every pass but the first few returns after
// one action, so the next tick sees its effect.
void TScreenshotRun::Step()
{
    ++FTicks;
    // FTicks is reset at most stage changes, so the 90 s limit runs from the last reset, not from
    // Start. For example, all of stage 31's wait for 24 samples must fit in 90 s.
    if (FTicks * FTimer->interval() > 90000) {
        Fail(QStringLiteral("gave up waiting (stage %1)").arg(FStage));
        return;
    }
    // Only the first network's node list is used. The node and its form are looked up again on
    // every pass rather than kept.
    TOneNetworksNodeItem *node = FMain->NodeLists().empty() ? nullptr : FMain->NodeLists().front().get();
    TNodeListForm *form = node ? node->FNodeForm.data() : nullptr;
    switch (FStage) {
    case 0: { // a network on the simulated loop
        // The port list is refreshed before it is searched, so the loop can be found on the first
        // pass.
        FMain->RefreshPortsNow();
        QString port;
        // The first simulated port that is present and not already used by a network is taken.
        for (const TAppPortItem &p : FMain->Ports().Items())
            if (p.Simulated && p.Present && !p.Used) {
                port = p.ComportNev;
                break;
            }
        if (port.isEmpty()) {
            Fail(QStringLiteral("no simulated loop listed (start with --sim-port PATH)"));
            return;
        }
        // The new network gets the default settings, with only the port changed.
        TNodeNetworkSettingsHolder settings;
        settings.Assign(FMain->DefaultNetworkSettings());
        settings.SetSelectedComPort(port);
        if (!FMain->CreateNetwork(settings)) {
            Fail(QStringLiteral("the network could not be created"));
            return;
        }
        // Detection starts on the next tick, once the network and its node form exist.
        FStage = 1;
        return;
    }
    case 1: // detection
        if (!form || !form->NodeDetectStart()) {
            Fail(QStringLiteral("detection did not start"));
            return;
        }
        FStage = 2;
        return;
    case 2: // wait for detection and the tag reading after it
        // Detection is over only when the network is idle and the scanning form is gone, which
        // also covers the tag reading after it.
        if (form->Network()->GetSystemStatus() != sys_stat_IDLE || form->ScanningForm())
            return;
        if (form->DeviceNum() == 0) {
            Fail(QStringLiteral("no device found"));
            return;
        }
        // The checks run in this order: pages, then viewer, then recording. If several folders are
        // given, only the first of these runs.
        if (!FPagesDir.isEmpty()) {
            FStage = 10;
            FTicks = 0;
            return;
        }
        if (!FViewerDir.isEmpty()) {
            FStage = 30;
            FTicks = 0;
            return;
        }
        if (!FRecordingDir.isEmpty()) {
            FStage = 20;
            FTicks = 0;
            return;
        }
        // Only row 0 is checked, so only the first detected device is polled.
        form->DeviceList()->setCurrentItem(nullptr);
        form->SetRowChecked(0, true);
        if (!form->PollingON()) {
            Fail(QStringLiteral("polling did not start"));
            return;
        }
        if (FStatusWindow) {
            // Row 0 is made current so the action opens that device's status window.
            form->DeviceList()->setCurrentItem(form->DeviceList()->topLevelItem(0));
            form->Action(QStringLiteral("Show Device Status Window"))->trigger();
        }
        // The polling time counts from here. With 4000 ms, the picture comes on the 20th tick.
        FTicks = 0;
        FStage = 3;
        return;
    case 3:
        if (FTicks * FTimer->interval() < FPollingMs)
            return;
        // Once the row shows no answer, a further 1500 ms runs (8 ticks, since 7 ticks are 1400
        // ms). Because FUntilNoAnswer is then false, the next pass that reaches the time calls
        // Save.
        if (FUntilNoAnswer) {
            if (!form->RowNoAnswer(0))
                return;
            // A pass more, so that the window shows the values as not valid.
            FTicks = 0;
            FPollingMs = 1500;
            FUntilNoAnswer = false;
            return;
        }
        Save();
        return;
    default:
        // The stage ranges are told apart by thresholds, checked from the highest down. The step
        // functions report failures through Fail themselves, so their results are not used here.
        if (FStage >= 30) {
            ViewerStep();
            return;
        }
        if (FStage >= 20) {
            RecordingStep();
            return;
        }
        if (FStage >= 10 && !PagesStep())
            return;
        return;
    }
}

namespace {
// These captions are looked up with PageIndex, so they must match the programming window's page
// captions. Their order is the order in which the pages are shown and saved.
const char *const kPages[] = {"Special", "Identification", "Application", "Measurement configuration", "Outputs",
                              "Measurement optimalization", "Linearization curve"};
// For example, "Measurement configuration" becomes "measurement-configuration", and the file is
// "zr560-measurement-configuration.png".
QString slug(const QString &caption) { return caption.toLower().replace(QLatin1Char(' '), QLatin1Char('-')); }
} // namespace

// Grabs the window's frame rectangle from the whole screen (window id 0), so the frame and
// anything lying over it are in the picture. On failure it calls Fail and returns false. On
// success it prints the path on standard output.
bool TScreenshotRun::GrabWindow(QWidget *window, const QString &fileName)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect r = window->frameGeometry();
    const QPixmap shot = screen ? screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()) : QPixmap();
    if (shot.isNull() || !shot.save(fileName)) {
        Fail(QStringLiteral("the picture could not be saved to %1").arg(fileName));
        return false;
    }
    QTextStream(stdout) << fileName << "\n";
    return true;
}

// Stages 10 and up: the programming window's pages and the echo curve.
bool TScreenshotRun::PagesStep()
{
    // Returns true while the run goes on, and false once it has ended, failed, or there is no
    // network yet.
    TOneNetworksNodeItem *node = FMain->NodeLists().empty() ? nullptr : FMain->NodeLists().front().get();
    TNodeListForm *form = node ? node->FNodeForm.data() : nullptr;
    THARTNetwork *net = form ? form->Network() : nullptr;
    if (!net)
        return false;
    // Idle means no network activity and no single-device command in progress; the settings
    // reading and echo curve reading have to be over before a page is taken.
    const bool idle = net->GetSystemStatus() == sys_stat_IDLE && !net->OneDeviceCmdInProgress();
    TAppDeviceWindows *windows = AppDeviceWindows(net, 0);
    auto *prg = windows ? qobject_cast<THARTQorZR560PrgWForm *>(windows->ProgWindow()) : nullptr;
    switch (FStage) {
    case 10: // open the window and read the device's settings
        if (!idle)
            return true;
        // Fails when the window does not open or is not the ZR560 programming window.
        if (!form->ProgWindowOnOFF(0) || !AppDeviceWindows(net, 0)
            || !qobject_cast<THARTQorZR560PrgWForm *>(AppDeviceWindows(net, 0)->ProgWindow())) {
            Fail(QStringLiteral("the ZR560 programming window did not open"));
            return false;
        }
        // The read is started here. Stage 11 waits for the network to be idle before the first
        // page.
        AppDeviceWindows(net, 0)->ProgWindow()->ReadAllSettings();
        FStage = 11;
        FTicks = 0;
        return true;
    case 11: // one page after the other
        if (!prg) {
            Fail(QStringLiteral("the programming window went away"));
            return false;
        }
        // At least 3 ticks (600 ms) after a page change or a stage start, so the page has been
        // drawn.
        if (!idle || FTicks < 3)
            return true;
        if (FPage < int(std::size(kPages))) {
            const QString caption = QString::fromLatin1(kPages[FPage]);
            // Switching pages resets FTicks. The same page is grabbed on a later pass, once it is
            // current and 3 ticks have passed.
            if (prg->CurrentPage() != prg->PageIndex(caption)) {
                prg->ShowPage(prg->PageIndex(caption));
                FTicks = 0; // drawn by the next ticks
                return true;
            }
            if (!GrabWindow(prg, QDir(FPagesDir).filePath(QStringLiteral("zr560-") + slug(caption) + QStringLiteral(".png"))))
                return false;
            // The next page is handled on the next tick.
            ++FPage;
            return true;
        }
        // After all seven pages, the echo curve window is opened, and stage 12 waits for it.
        prg->OpenOscilloscope();
        FStage = 12;
        FTicks = 0;
        return true;
    case 12: // the echo curve, read and drawn
        if (!prg || !prg->Oscilloscope()) {
            Fail(QStringLiteral("the echo curve window did not open"));
            return false;
        }
        // At least 5 ticks (1 s) and an idle network, so the curve has been read and drawn.
        if (!idle || FTicks < 5)
            return true;
        if (!GrabWindow(prg->Oscilloscope(), QDir(FPagesDir).filePath(QStringLiteral("echo-curve.png"))))
            return false;
        // The timer stops before the windows close, so no pass runs on closed windows.
        FTimer->stop();
        prg->Oscilloscope()->close();
        prg->ForceClose();
        FMain->close();
        QApplication::exit(0);
        return false;
    default:
        return false;
    }
}

// Stages 20 and up: the markers diagram while polling, then the recording dialog.
bool TScreenshotRun::RecordingStep()
{
    TOneNetworksNodeItem *node = FMain->NodeLists().empty() ? nullptr : FMain->NodeLists().front().get();
    TNodeListForm *form = node ? node->FNodeForm.data() : nullptr;
    THARTNetwork *net = form ? form->Network() : nullptr;
    // Row 0's device windows are needed in every stage here; if they are missing, the run fails.
    TAppDeviceWindows *windows = net ? AppDeviceWindows(net, 0) : nullptr;
    if (!net || !windows) {
        Fail(QStringLiteral("the device's windows went away"));
        return false;
    }
    // The recording goes to a fixed file in the temporary folder. It is removed before the
    // recording and again at the end.
    const QString file = QDir::temp().filePath(QStringLiteral("tank1-recording.dat"));
    switch (FStage) {
    case 20: // the markers diagram beside the measurement window, polling
        // Row 0 is made current so the Markers action opens that device's diagram.
        form->DeviceList()->setCurrentItem(form->DeviceList()->topLevelItem(0));
        form->Action(QStringLiteral("Markers"))->trigger();
        if (!windows->MarkersWindow()) {
            Fail(QStringLiteral("the markers diagram did not open"));
            return false;
        }
        windows->MarkersWindow()->resize(900, 700);
        form->SetRowChecked(0, true);
        if (!form->PollingON()) {
            Fail(QStringLiteral("polling did not start"));
            return false;
        }
        FStage = 21;
        FTicks = 0;
        return true;
    case 21: // the simulator's script raises and clears status bits meanwhile
        // Here FPollingMs is 16000 (main passes it with --recording), which is 80 ticks.
        if (FTicks * FTimer->interval() < FPollingMs)
            return true;
        windows->MarkersWindow()->raise();
        if (!GrabWindow(windows->MarkersWindow(), QDir(FRecordingDir).filePath(QStringLiteral("markers-diagram.png"))))
            return false;
        // After polling is switched off, stage 22 waits until the network shows neither polling
        // nor any other activity before it opens the recording dialog.
        form->PollingOFF();
        FStage = 22;
        FTicks = 0;
        return true;
    case 22: { // a recording from the node window, the dialog open
        if (net->PollingStateIsProgress() || net->GetSystemStatus() != sys_stat_IDLE)
            return true;
        // Removes any file left by an earlier run before the recording is set up.
        QFile::remove(file);
        form->Action(QStringLiteral("Recording"))->trigger();
        TRecordingSettingsForm *dlg = form->Recording()->Dialog();
        if (!dlg) {
            Fail(QStringLiteral("the recording dialog did not open"));
            return false;
        }
        // The dialog is filled in and started through its own widgets, as a user would do it.
        dlg->SetFilePath(file);
        dlg->CommentsEdit()->setText(QStringLiteral("Tank 1 after the pump change"));
        dlg->Button(QStringLiteral("Start Recording"))->click();
        if (!dlg->RecordingProgress()) {
            Fail(QStringLiteral("the recording did not start"));
            return false;
        }
        FStage = 23;
        FTicks = 0;
        return true;
    }
    case 23: { // the first sample taken, a few seconds counted down
        TRecordingSettingsForm *dlg = form->Recording()->Dialog();
        // Waits for at least one sample and at least 15 ticks (3 s) since the recording started.
        if (!dlg || dlg->Sampler().SamplesTaken() < 1 || FTicks < 15)
            return true;
        // The result is not checked. If the grab fails, Fail has already set FExitCode to 3, and
        // the exit below passes that code on.
        GrabWindow(dlg, QDir(FRecordingDir).filePath(QStringLiteral("recording-dialog.png")));
        FTimer->stop();
        dlg->StopRecording();
        QFile::remove(file);
        FMain->close();
        QApplication::exit(FExitCode);
        return false;
    }
    default:
        return false;
    }
}

namespace {
// A clock that runs a minute for every second, so that a recording of one sample a minute
// gathers a sample a second.
class TFastClock : public IRecordingClock {
public:
    // Now() adds sixty times the real elapsed time to the start time. For example, after 2 s it
    // reports the start plus 120000 ms, two minutes later.
    TFastClock() : FStart(QDateTime::currentDateTime()) { FElapsed.start(); }
    QDateTime Now() const override { return FStart.addMSecs(FElapsed.elapsed() * 60); }

private:
    QDateTime FStart;
    QElapsedTimer FElapsed;
};
} // namespace

// Stages 30 and up: a recording of a few minutes, then the record file viewer on it.
bool TScreenshotRun::ViewerStep()
{
    TOneNetworksNodeItem *node = FMain->NodeLists().empty() ? nullptr : FMain->NodeLists().front().get();
    TNodeListForm *form = node ? node->FNodeForm.data() : nullptr;
    THARTNetwork *net = form ? form->Network() : nullptr;
    if (!net) {
        Fail(QStringLiteral("the network went away"));
        return false;
    }
    // A separate temporary file from the recording run, removed before recording and after the
    // picture.
    const QString file = QDir::temp().filePath(QStringLiteral("tank1-night.dat"));
    switch (FStage) {
    case 30: { // a recording at a minute a second
        form->DeviceList()->setCurrentItem(form->DeviceList()->topLevelItem(0));
        // The clock is set before the Recording action creates the dialog, and the hook set below
        // then changes that dialog's sampler.
        form->Recording()->SetClock(std::make_shared<TFastClock>());
        // The sampler counts a time slice in ticks: 60 ticks of 1/60 s make a fast minute.
        form->Recording()->OnDialogCreated = [](TRecordingSettingsForm *d) { d->Sampler().SetTickInterval(16); };
        QFile::remove(file);
        form->Action(QStringLiteral("Recording"))->trigger();
        TRecordingSettingsForm *dlg = form->Recording()->Dialog();
        if (!dlg) {
            Fail(QStringLiteral("the recording dialog did not open"));
            return false;
        }
        dlg->SetFilePath(file);
        dlg->CommentsEdit()->setText(QStringLiteral("Tank 1, level falling"));
        dlg->Button(QStringLiteral("Start Recording"))->click();
        if (!dlg->RecordingProgress()) {
            Fail(QStringLiteral("the recording did not start"));
            return false;
        }
        FStage = 31;
        FTicks = 0;
        return true;
    }
    case 31: { // the simulator's script moves the level and raises a status bit meanwhile
        TRecordingSettingsForm *dlg = form->Recording()->Dialog();
        // At a sample per fast minute, 24 samples take about 24 s, which fits within the 90 s
        // limit.
        if (!dlg || dlg->Sampler().SamplesTaken() < 24)
            return true;
        dlg->StopRecording();
        dlg->close();
        FStage = 32;
        FTicks = 0;
        return true;
    }
    case 32: { // the viewer with its windows on a sample after the bit rose
        // The viewer opens the file only after the network no longer reports a recording in
        // progress.
        if (net->RecordingIsProgress())
            return true;
        FMain->ShowRecordFileViewer(file);
        TZR560RecordingViewerForm *viewer = FMain->RecordFileViewer();
        if (!viewer || viewer->Model().Count() == 0) {
            Fail(QStringLiteral("the recording did not open in the viewer"));
            return false;
        }
        viewer->setGeometry(0, 0, 520, 720);
        // All four companion windows are switched on before the sample is chosen, so each one
        // shows it.
        for (auto which : {TZR560RecordingViewerForm::cwMeas, TZR560RecordingViewerForm::cwStatus,
                           TZR560RecordingViewerForm::cwOscilloscope, TZR560RecordingViewerForm::cwMarkers})
            viewer->CompanionBox(which)->setChecked(true);
        // Three quarters into the record: with 24 samples, index 18.
        viewer->SelectSample(viewer->Model().Count() * 3 / 4);
        // The viewer takes x 0 to 520, and the companions fill two columns starting at x 530 and x
        // 900.
        viewer->MeasForm()->setGeometry(530, 0, 360, 360);
        viewer->StatusForm()->setGeometry(530, 400, 360, 620);
        viewer->OscilloscopeForm()->setGeometry(900, 0, 780, 470);
        viewer->MarkersForm()->setGeometry(900, 510, 780, 510);
        viewer->raise();
        FStage = 33;
        FTicks = 0;
        return true;
    }
    case 33: {
        if (FTicks < 8)
            return true;
        FTimer->stop();
        QScreen *screen = QGuiApplication::primaryScreen();
        // The whole screen is grabbed, not one window, because the viewer and its companions are
        // spread across it.
        const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
        const QString out = QDir(FViewerDir).filePath(QStringLiteral("record-viewer.png"));
        if (shot.isNull() || !shot.save(out)) {
            Fail(QStringLiteral("the picture could not be saved to %1").arg(out));
            return false;
        }
        QTextStream(stdout) << out << "\n";
        QFile::remove(file);
        FMain->close();
        QApplication::exit(FExitCode);
        return false;
    }
    default:
        return false;
    }
}

// The timer stops and the stage leaves 3 before the grab, so no further pass runs while the
// picture is taken and saved.
void TScreenshotRun::Save()
{
    FTimer->stop();
    FStage = 4;
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
    if (shot.isNull() || !shot.save(FFileName)) {
        Fail(QStringLiteral("the picture could not be saved to %1").arg(FFileName));
        return;
    }
    QTextStream(stdout) << FFileName << "\n";
    // The main form closes before the event loop is told to end with code 0.
    FMain->close();
    QApplication::exit(0);
}

} // namespace orvex
