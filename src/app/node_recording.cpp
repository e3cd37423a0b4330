// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/node_recording.h"

#include "app/device_windows.h"
#include "app/message_dlg.h"
#include "app/node_form.h"
#include "app/recording_settings_form.h"
#include "base/format.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"

#include <QEvent>
#include <QLabel>
#include <QStatusBar>

namespace orvex {

// The two labels are added as permanent widgets of the form's status bar, which becomes their Qt
// parent. The event filter installed on each lets a double click on either label open the
// recording dialog.
TNodeRecording::TNodeRecording(TNodeListForm *form) : QObject(form), FForm(form)
{
    FCyclePanel = new QLabel;
    FCyclePanel->setObjectName(QStringLiteral("RecordingCyclePanel"));
    FStatePanel = new QLabel;
    FStatePanel->setObjectName(QStringLiteral("RecordingStatePanel"));
    for (QLabel *l : {FCyclePanel, FStatePanel}) {
        l->setToolTip(QStringLiteral("Recording"));
        l->installEventFilter(this);
        form->statusBar()->addPermanentWidget(l);
    }
    // Leaves room in the state panel for its longer texts, such as the remaining-time lines that
    // ShowState writes.
    FStatePanel->setMinimumWidth(200);
}

// FDialog is a QPointer, so once the dialog has been destroyed elsewhere data() gives null and
// this delete does nothing.
TNodeRecording::~TNodeRecording()
{
    // The dialog goes with the node: a recording still running is finished first.
    delete FDialog.data();
}

bool TNodeRecording::eventFilter(QObject *watched, QEvent *event)
{
    // While a dialog exists, the double click reopens it for its own device FDevIndex rather than
    // for the device now selected. Returning true stops the double click from reaching the label.
    if ((watched == FCyclePanel || watched == FStatePanel) && event->type() == QEvent::MouseButtonDblClick) {
        ShowRecordingDialog(FDialog ? FDevIndex : FForm->SelectedDevice());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// Hours are not wrapped at 24 and the field width of 2 is only a minimum. For example, 3725 gives
// 3725/3600 = 1, 3725/60 % 60 = 2 and 3725 % 60 = 5, so "01:02:05". 90061 gives "25:01:01".
QString TNodeRecording::SecondsText(unsigned seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The command states carry the command index in brackets, so rec_stat_CmdAnswer with index 3 gives
// "Cmd answer [3]". Any state not listed gives an empty string, which clears the cycle panel when
// it is set.
QString TNodeRecording::CycleStateText(int state, int cmdIndex)
{
    switch (state) {
    case rec_stat_CmdQwery: return Fmt("Cmd query [%d]", cmdIndex);
    case rec_stat_CmdAnswer: return Fmt("Cmd answer [%d]", cmdIndex);
    case rec_stat_CmdNoAnswer: return Fmt("Cmd no answer [%d]", cmdIndex);
    case rec_stat_CmdAnswerButError: return Fmt("Cmd answer but error [%d]", cmdIndex);
    case rec_stat_CmdError: return Fmt("Cmd error [%d]", cmdIndex);
    case rec_stat_NormalModeWaitStartTrigger: return QStringLiteral("Wait for the start date (Normal)");
    case rec_stat_SilentModeWaitStartTrigger: return QStringLiteral("Wait for the start date (Silent)");
    case rec_stat_Suspended: return QStringLiteral("Suspended");
    // Both start states and the idle state show the same text, because all three mean the cycle is
    // recording.
    case rec_stat_StartNormalMode:
    case rec_stat_StartSilentBackgroundMode:
    case rec_stat_IDLE: return QStringLiteral("Recording On");
    default: return QString();
    }
}

// Each callback captures this, so it stays bound to this object until UnhookNetwork clears it.
// Network() is dereferenced without a check, so a network must exist when this is called.
void TNodeRecording::HookNetwork()
{
    THARTNetwork &n = *FForm->Network();
    n.OnRecordingStart = [this](THARTNetwork *, int32_t) {
        FCyclePanel->setText(QStringLiteral("Recording On"));
        FForm->UpdateActionsNow();
    };
    // Any mode other than rec_mode_Normal gets the silent waiting text. The command index is 0
    // because the waiting texts show none.
    n.OnRecordingStartButWaitStartTriggerSignal = [this](THARTNetwork *, int32_t mode) {
        FCyclePanel->setText(CycleStateText(mode == rec_mode_Normal ? rec_stat_NormalModeWaitStartTrigger
                                                                    : rec_stat_SilentModeWaitStartTrigger,
                                            0));
        FForm->UpdateActionsNow();
    };
    n.OnRecordingProgress = [this](THARTNetwork *, int32_t, int32_t cmd, TRecordingState state, int32_t) {
        FCyclePanel->setText(CycleStateText(state, cmd));
    };
    // The end of the first cycle lets the dialog switch to its real recording. With no dialog the
    // event is ignored.
    n.OnRecordingFirstCycleEnd = [this](THARTNetwork *) {
        if (FDialog)
            FDialog->ReallyStartRecording();
    };
    // The error is only stored here; the stop event that follows reports it and then clears it.
    n.OnRecordingError = [this](THARTNetwork *, const QString &error) { FErrorShown = error; };
    // The stored error takes precedence over the network's last error. If the dialog still counts
    // its recording as running, the dialog handles the stop or error itself; otherwise an error is
    // reported here in a message box. A stop without error only ends the dialog's recording.
    n.OnRecordingStop = [this](THARTNetwork *net, bool byError) {
        FCyclePanel->clear();
        if (byError) {
            const QString error = FErrorShown.isEmpty() ? net->RecordingLastError() : FErrorShown;
            if (FDialog && FDialog->RecordingProgress())
                FDialog->StopByError(error);
            else
                RecordingError(error);
        } else if (FDialog && FDialog->RecordingProgress()) {
            FDialog->ReallyStopRecording();
        }
        // Clearing the stored error keeps a later stop from reporting the same error again.
        FErrorShown.clear();
        FForm->UpdateActionsNow();
    };
}

// Unlike HookNetwork, this tolerates a missing network. It clears the same six callbacks that
// HookNetwork set.
void TNodeRecording::UnhookNetwork()
{
    THARTNetwork *n = FForm->Network();
    if (!n)
        return;
    n->OnRecordingStart = nullptr;
    n->OnRecordingStartButWaitStartTriggerSignal = nullptr;
    n->OnRecordingProgress = nullptr;
    n->OnRecordingFirstCycleEnd = nullptr;
    n->OnRecordingError = nullptr;
    n->OnRecordingStop = nullptr;
}

// A recording in progress on either side is enough. The network is asked only when the form has
// one.
bool TNodeRecording::Running() const
{
    return (FDialog && FDialog->RecordingProgress()) || (FForm->Network() && FForm->Network()->RecordingIsProgress());
}

TRecordingSettingsForm *TNodeRecording::Dialog() const { return FDialog.data(); }

// Only normal mode counts. The network's own mode is checked first, then the dialog's chosen mode,
// so a silent background recording never holds the network.
bool TNodeRecording::HoldsNetwork() const
{
    if (const THARTNetwork *n = FForm->Network(); n && n->RecordingIsProgress() && n->RecordingMode() == rec_mode_Normal)
        return true;
    return FDialog && FDialog->RecordingProgress() && FDialog->RecordModeType() == rMode_Normal;
}

// Does nothing when the device has no windows or no markers window.
void TNodeRecording::ShowMarkers(int devIndex)
{
    TAppDeviceWindows *w = FForm->Windows(devIndex);
    if (!w || !w->MarkersWindow())
        return; // the action is offered only for a device with a diagram
    w->ShowMarkersWindow();
}

// A dialog that exists and is still wanted is shown again whatever devIndex is passed. A new
// dialog is built for devIndex only when there is none.
void TNodeRecording::ShowRecordingDialog(int devIndex)
{
    // A dialog that lived on after its recording ended is not shown again.
    if (FDialog && !FDialog->RecordingProgress() && !FDialog->isVisible()) {
        // Deleting through the QPointer nulls FDialog, so the block below builds a fresh dialog.
        delete FDialog.data();
    }
    if (!FDialog) {
        THART_Generic *dev = FForm->Network()->GetDevice(devIndex);
        TAppDeviceWindows *w = FForm->Windows(devIndex);
        if (!dev || !w || !w->HasRecording())
            return; // the action is offered only for a device that can be recorded
        // FDevIndex is remembered so that a double click on the status bar reopens this dialog for
        // its own device.
        FDevIndex = devIndex;
        FDialog = w->Kind().recordingDialog(FForm, dev, devIndex, FClock);
        // The dialog is wired before OnDialogCreated runs, so a test callback sees a fully hooked
        // dialog.
        HookDialog(FDialog);
        if (OnDialogCreated)
            OnDialogCreated(FDialog);
    }
    // show() does not block, so this returns at once. The end of the dialog is handled later
    // through its finished signal in DialogFinished.
    FDialog->setModal(true);
    FDialog->show();
    FDialog->raise();
    FDialog->activateWindow();
}

// The network-side callbacks capture the network pointer held at hook time, not this. They keep
// using the network the form had when the dialog was built.
void TNodeRecording::HookDialog(TRecordingSettingsForm *d)
{
    THARTNetwork *n = FForm->Network();
    d->OnStartRecordingIsEnabled = [n](TRecordingSettingsForm *, TRecordModeType, unsigned) {
        // Only a network with nothing else to do starts a recording.
        return n->GetSystemStatus() == sys_stat_IDLE && !n->AnyForegroundRunning() && !n->RecordingIsProgress();
    };
    // rMode_Normal maps to rec_mode_Normal and every other dialog mode maps to silent background.
    // The options index and device ID are read from the dialog when the call happens.
    d->OnStartRecording = [n](TRecordingSettingsForm *s, TRecordModeType mode) {
        return n->StartRecordingNow(mode == rMode_Normal ? rec_mode_Normal : rec_mode_SilentBackground,
                                    uint32_t(s->OptionsIndex()), s->DeviceIndexID());
    };
    // Starts the cycle but holds it until the trigger; OnStartTimerElapsed below sends that
    // trigger once the dialog's start timer runs out.
    d->OnStartRecordingWaitWhileStartTimerElapsed = [n](TRecordingSettingsForm *s, TRecordModeType mode) {
        return n->StartRecordingAndWaitStartTrigger(mode == rMode_Normal ? rec_mode_Normal : rec_mode_SilentBackground,
                                                    uint32_t(s->OptionsIndex()), s->DeviceIndexID());
    };
    d->OnStartTimerElapsed = [n](TRecordingSettingsForm *s, TRecordModeType) {
        return n->StartRecordingStartTrigger(s->DeviceIndexID());
    };
    d->OnStopRecording = [this](TRecordingSettingsForm *) { StopNetwork(); };
    d->OnStartError = [this](TRecordingSettingsForm *) { StopNetwork(); };
    d->OnSampleTimerProgress = [this](TRecordingSettingsForm *, unsigned left) {
        FStatePanel->setText(Fmt("Remaining time of the next sampling: %s", SecondsText(left)));
    };
    d->OnRecordingProgress = [this](TRecordingSettingsForm *, const QDateTime &start, const QDateTime &end,
                                    TRecordProgressState state) { ShowState(start, end, state); };
    // The network is stopped before the message box, so the box does not wait on a recording that
    // is still running.
    d->OnRecordingError = [this](TRecordingSettingsForm *, const QString &error) {
        StopNetwork();
        RecordingError(error);
    };
    // The finished signal comes on every close of the dialog, whether accepted or rejected.
    connect(d, &QDialog::finished, this, [this] { DialogFinished(); });
}

// Stops the network only when it reports a recording in progress. The form's actions are refreshed
// in every case.
void TNodeRecording::StopNetwork()
{
    if (THARTNetwork *n = FForm->Network(); n && n->RecordingIsProgress())
        n->StopRecording(-1, true);
    FForm->UpdateActionsNow();
}

// deleteLater, not delete, because this runs inside the dialog's own finished signal. The QPointer
// nulls itself once the object is gone.
void TNodeRecording::DialogFinished()
{
    // A dialog whose recording goes on in the background lives on, hidden; any other goes.
    if (FDialog && !FDialog->RecordingProgress())
        FDialog->deleteLater();
    FForm->UpdateActionsNow();
}

void TNodeRecording::ShowState(const QDateTime &start, const QDateTime &end, TRecordProgressState state)
{
    const QString format = QStringLiteral("yyyy.MM.dd HH:mm:ss");
    QString text;
    switch (state) {
    case rsWaitForStartTimeDate: {
        // FClock lets tests drive the time; without one, system time is used.
        const QDateTime now = FClock ? FClock->Now() : QDateTime::currentDateTime();
        // Clamped to 0 once the start has passed. For example, 90061 seconds left gives
        // 90061/86400 = 1 day and SecondsText(3661) = "01:01:01".
        const qint64 left = std::max<qint64>(0, now.secsTo(start));
        text = QStringLiteral("Wait for the start date.") + QStringLiteral("  ") + Fmt("Start: %s", start.toString(format))
             + QStringLiteral("  ") + Fmt("Remaining time of the start: %0.2d %s", int(left / 86400), SecondsText(unsigned(left % 86400)));
        break;
    }
    case rsWaitForFirstStartTrigger: text = QStringLiteral("Wait for the start signal."); break;
    // With a dialog, the remaining time comes from the dialog's sampler rather than from the start
    // argument; only the end time is taken from the arguments.
    case rsWaitForTimerExpiredTimeSlice:
        if (FDialog)
            text = Fmt("Remaining time of the next sampling: %s", SecondsText(unsigned(FDialog->Sampler().RemainingSeconds())))
                 + QStringLiteral("  ") + Fmt("End: %s", end.toString(format));
        else
            text = QStringLiteral("Wait for the next sample time.");
        break;
    case rsStopWhenTimerExpired: text = QStringLiteral("Recording Stop (Period has expired)"); break;
    case rsSampledStart: text = QStringLiteral("Sampling device is in progress..."); break;
    case rsSampledEnd: text = QStringLiteral("Sampling end, save data to file..."); break;
    // The text is left empty, so the stop clears the state panel.
    case rsStop: break;
    }
    FStatePanel->setText(text);
    // The two stop states are where a recording ends, so the form's actions are refreshed there.
    if (state == rsStop || state == rsStopWhenTimerExpired)
        FForm->UpdateActionsNow();
}

void TNodeRecording::RecordingError(const QString &error)
{
    TMessageDlg::Show(FForm, TMessageDlg::Error,
                      Fmt("Error when recording!\r\nError code: %s\r\nThe recording process is stopped!", error));
}

} // namespace orvex
