// SPDX-License-Identifier: GPL-3.0-or-later
// The recording dialog: the settings of one device's recording (file, start, end, time
// slice, options, comments) and its controls while it runs. The pacing, the checks and the
// file are the TRecordingSampler's; the dialog shows them and asks the host (the node
// window) through its events. TRecordingSettingsFormQorZR560 adds "Add Oscilloscope".
#pragma once

#include "recording/recording_sampler.h"

#include <QColor>
#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace orvex {

class THART_Generic;

class TRecordingSettingsForm : public QDialog {
    Q_OBJECT
public:
    // The dialog's own result beside Accepted and Rejected: closed, the recording goes on.
    static constexpr int ResultNo = 2;

    TRecordingSettingsForm(QWidget *parent, THART_Generic *recordingDevice, int deviceIndex,
                           std::shared_ptr<IRecordingClock> clock = nullptr);
    ~TRecordingSettingsForm() override;

    // --- settings
    TRecordModeType RecordModeType() const { return FRecordModeType; }
    void SetRecordModeType(TRecordModeType mode);
    bool RecordingProgress() const { return FSampler->RecordingProgress(); }
    virtual int OptionsIndex() const { return 0; }
    int DeviceIndexID() const { return FRecordingDevice ? FDeviceIndex : -1; }
    unsigned StartMode() const { return FStartMode; }
    unsigned EndMode() const { return FEndMode; }
    void SetStartMode(unsigned mode);
    void SetEndMode(unsigned mode);
    QDateTime StartTime() const { return FSampler->StartTime(); }
    QDateTime EndTime() const { return FSampler->EndTime(); }
    int TimeSlice() const;
    QString Comments() const;
    QString FilePath() const { return FSampler->FilePath(); }
    // Ignored while recording; a new path starts a new file (replacing an existing one when
    // overwrite is given). The same path again with overwrite starts that file anew.
    void SetFilePath(const QString &path, bool overwrite = false);
    TRecordProgressState RecordProgressState() const { return FSampler->State(); }
    // The start and end fields ("Year:", "Month:", "Day:", clock hour and minute).
    void SetStartFields(const QDateTime &t);
    void SetEndFields(const QDateTime &t);
    void SetPeriod(int hours, int minutes);

    // --- operations
    // "Start Recording" / "Stop Recording".
    void StartRecording();
    void StopRecording();
    // The host's first-cycle trigger and the host's stop.
    void ReallyStartRecording();
    void ReallyStopRecording();
    // The host's recording ended with an error.
    void StopByError(const QString &error);
    // "Browse...": the save dialog, the ".dat" extension, the overwrite question.
    void Browse();
    // The title-bar button: in silent mode with a running recording, closes with OK.
    void RunInBackground();

    // Widgets by caption, for the host and for tests.
    QPushButton *Button(const QString &caption) const;
    QCheckBox *BackgroundCheck() const { return FBackground; }
    QToolButton *BackgroundButton() const { return FBackgroundButton; }
    QLabel *RecordingLamp() const { return FRecLamp; }
    QLabel *SampleLamp() const { return FSampleLamp; }
    QSpinBox *Spin(const QString &name) const;
    QLineEdit *CommentsEdit() const { return FComments; }
    QListWidget *OptionList() const { return FOptions; }
    TRecordingSampler &Sampler() { return *FSampler; }
    void RefreshCaption();

    // --- events (a missing handler counts as consent)
    std::function<bool(TRecordingSettingsForm *sender, TRecordModeType mode, unsigned startMode)> OnStartRecordingIsEnabled;
    std::function<bool(TRecordingSettingsForm *sender, TRecordModeType mode)> OnStartRecording;
    std::function<bool(TRecordingSettingsForm *sender, TRecordModeType mode)> OnStartRecordingWaitWhileStartTimerElapsed;
    std::function<bool(TRecordingSettingsForm *sender, TRecordModeType mode)> OnStartTimerElapsed;
    std::function<void(TRecordingSettingsForm *sender)> OnStopRecording;
    std::function<void(TRecordingSettingsForm *sender, unsigned remainingSeconds)> OnSampleTimerProgress;
    std::function<void(TRecordingSettingsForm *sender, const QDateTime &start, const QDateTime &end,
                       TRecordProgressState state)>
        OnRecordingProgress;
    std::function<void(TRecordingSettingsForm *sender)> OnStartError;
    std::function<void(TRecordingSettingsForm *sender, const QString &error)> OnRecordingError;

public slots:
    void done(int result) override;

protected:
    virtual void InitRecordingOptions() {}
    // Adds the option items of the device kind.
    void AddOption(const QString &caption);
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void BuildWindow();
    void HookSampler();
    TRecordingSettings SettingsFromFields() const;
    void SetControlsRunning(bool running);
    void ProgressChanged(TRecordProgressState state);
    void UpdateDayRange(bool start);
    void FillClock(bool start);
    void ShowCalendar(bool start);
    void UpdateModeControls();
    void Blink();
    void SetLamp(QLabel *lamp, const QColor &colour, const QString &hint, bool blinking);
    void BrowseChosen(const QString &path);
    QDateTime FieldsTime(bool start) const;

    THART_Generic *FRecordingDevice;
    int FDeviceIndex;
    std::shared_ptr<IRecordingClock> FClock;
    std::unique_ptr<TRecordingSampler> FSampler;
    TRecordModeType FRecordModeType = rMode_Normal;
    unsigned FStartMode = TRecordingSettings::StartNow;
    unsigned FEndMode = TRecordingSettings::EndPeriod;
    bool FHostRefused = false;
    bool FClosingAsked = false;
    bool FRecLampBlinking = false;
    bool FRecLampOn = false;
    QColor FRecLampColour;

    QLineEdit *FPath;
    QListWidget *FOptions;
    QRadioButton *FStartNow, *FStartDate, *FEndPeriod, *FEndDate;
    QSpinBox *FStartYear, *FStartMonth, *FStartDay, *FStartHour, *FStartMinute;
    QSpinBox *FEndYear, *FEndMonth, *FEndDay, *FEndHour, *FEndMinute;
    QSpinBox *FPeriodHours, *FPeriodMinutes, *FSlice;
    QToolButton *FStartCalendar, *FStartClock, *FEndCalendar, *FEndClock;
    QLineEdit *FComments;
    QCheckBox *FBackground;
    QToolButton *FBackgroundButton;
    QLabel *FRecLamp, *FSampleLamp;
    QTimer *FBlink;
    QList<QPushButton *> FButtons;
};

class TRecordingSettingsFormQorZR560 : public TRecordingSettingsForm {
    Q_OBJECT
public:
    TRecordingSettingsFormQorZR560(QWidget *parent, THART_Generic *recordingDevice, int deviceIndex,
                                   std::shared_ptr<IRecordingClock> clock = nullptr);
    int OptionsIndex() const override;

protected:
    void InitRecordingOptions() override;
};

} // namespace orvex
