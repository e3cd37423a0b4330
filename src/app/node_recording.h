// SPDX-License-Identifier: GPL-3.0-or-later
// TNodeRecording: the node window's part in a recording. It keeps the recording dialog of
// the network (alive after OK while a background recording runs), joins the dialog's
// requests to the network's recording cycle and the cycle's events back to the dialog,
// shows both on the recording status bar, and opens the markers diagram of a device.
#pragma once

#include "recording/recording_sampler.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QLabel;

namespace orvex {

class TNodeListForm;
class THARTNetwork;
class TRecordingSettingsForm;

class TNodeRecording : public QObject {
    Q_OBJECT
public:
    explicit TNodeRecording(TNodeListForm *form);
    ~TNodeRecording() override;

    // Takes the network's recording events (the node window owns them).
    void HookNetwork();
    void UnhookNetwork();

    // "Recording": the dialog of the running recording, or a new one for the selected device.
    void ShowRecordingDialog(int devIndex);
    // "Markers": the device's markers diagram.
    void ShowMarkers(int devIndex);

    // A recording runs or waits for its start (in the dialog or in the network).
    bool Running() const;
    // A running recording holds the network (normal mode).
    bool HoldsNetwork() const;
    TRecordingSettingsForm *Dialog() const;
    QLabel *CyclePanel() const { return FCyclePanel; }
    QLabel *StatePanel() const { return FStatePanel; }

    // New dialogs take their time from this clock (tests); none: the system's.
    void SetClock(std::shared_ptr<IRecordingClock> clock) { FClock = std::move(clock); }
    // Called with every new dialog before it shows (tests shorten its timers here).
    std::function<void(TRecordingSettingsForm *dialog)> OnDialogCreated;

    // Texts of the recording status bar.
    static QString CycleStateText(int state, int cmdIndex);
    static QString SecondsText(unsigned seconds);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void HookDialog(TRecordingSettingsForm *dialog);
    void DialogFinished();
    void ShowState(const QDateTime &start, const QDateTime &end, TRecordProgressState state);
    void RecordingError(const QString &error);
    void StopNetwork();

    TNodeListForm *FForm;
    QPointer<TRecordingSettingsForm> FDialog;
    int FDevIndex = -1;
    std::shared_ptr<IRecordingClock> FClock;
    QLabel *FCyclePanel;
    QLabel *FStatePanel;
    QString FErrorShown;
};

} // namespace orvex
