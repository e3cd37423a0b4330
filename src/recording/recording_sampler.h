// SPDX-License-Identifier: GPL-3.0-or-later
// TRecordingSampler: the engine of a recording. It checks the start and end rules, holds the
// record data file, waits for the start date, paces the samples every time slice and
// finishes the file with its checksum. It never talks to the device: the host (the network's
// recording cycle, a window, the command line) keeps the device model fresh and tells the
// sampler when a cycle has completed (ReallyStartRecording), when the network stopped
// (ReallyStopRecording) or failed (StopByError); each sample copies the model's current
// state through the sample source.
//
// Time comes from an injected clock and the one-second steps from Tick(), which an internal
// timer calls unless the tick interval is 0: a test runs hours of recording in milliseconds.
#pragma once

#include "recording/record_file_format.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTimer;

namespace orvex {

class TRecordFileWriter;

enum TRecordModeType { rMode_Normal = 0, rMode_SilentBackGround = 1 };

enum TRecordProgressState {
    rsStop = 0,
    rsWaitForStartTimeDate = 1,
    rsWaitForFirstStartTrigger = 2,
    rsWaitForTimerExpiredTimeSlice = 3,
    rsStopWhenTimerExpired = 4,
    rsSampledStart = 5,
    rsSampledEnd = 6,
};

// Where the sampler takes the time from.
class IRecordingClock {
public:
    virtual ~IRecordingClock() = default;
    virtual QDateTime Now() const = 0;
};

class TSystemRecordingClock : public IRecordingClock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

// One recording's settings, as the dialog or the command line gives them.
struct TRecordingSettings {
    static constexpr unsigned StartNow = 0, StartAtDate = 1;
    static constexpr unsigned EndPeriod = 0, EndAtDate = 1;

    TRecordModeType Mode = rMode_Normal;
    unsigned StartMode = StartNow;
    unsigned EndMode = EndPeriod;
    QDateTime StartDate; // start mode "Date" (seconds are cut)
    QDateTime EndDate;   // end mode "Date" (seconds are cut)
    int PeriodHours = 1;
    int PeriodMinutes = 0;
    int TimeSlice = 1;   // minutes, 1 to 30
    QString Comments;    // at most 50 characters are kept
    bool EchoCurve = true;
    bool DeviceHasOptions = true; // the ZR560 has the echo-curve option
};

class TRecordingSampler : public QObject {
    Q_OBJECT
public:
    explicit TRecordingSampler(std::shared_ptr<IRecordingClock> clock = nullptr, QObject *parent = nullptr);
    ~TRecordingSampler() override;

    // --- what a sample is made of
    void SetSampleSource(std::function<TRecordSampleSource()> source) { FSource = std::move(source); }
    void SetDevice(const TRecordDeviceData &device) { FDevice = device; }
    // The date, time and number formats of new files (default: the user's system).
    void SetLocalSettings(const TMyLocalSettingsInfo &ls) { FLocalSettings = ls; }
    // Interval of the internal one-second timer; 0 leaves Tick() to the caller.
    void SetTickInterval(int ms);
    // Sync the file after every write (default on).
    void SetSyncEachWrite(bool on) { FSync = on; }

    // --- the file
    // Ignored while recording, and the current path without overwrite. A new path starts a
    // new file (overwrite: replace an existing one); the current path with overwrite starts
    // that file anew; restarting without a new path continues the file of the last recording.
    void SetFilePath(const QString &path, bool overwrite = false);
    QString FilePath() const { return FFilePath; }

    // --- a recording
    // Checks the rules, opens the file and writes the header; false with LastError() when
    // the recording does not start (nothing is left open then).
    bool Start(const TRecordingSettings &settings);
    // The host's first-cycle trigger: the device model is fresh.
    void ReallyStartRecording();
    // The host stopped the recording (no OnStopRecording back).
    void ReallyStopRecording();
    // The user stops.
    void StopRecording();
    // The host's recording ended with an error: the file is finished, the error kept.
    void StopByError(const QString &error);
    // One second passed.
    void Tick();

    bool RecordingProgress() const { return FRecordingProgress; }
    TRecordProgressState State() const { return FRecordProgressState; }
    QDateTime StartTime() const { return FStartTime; }
    QDateTime EndTime() const { return FEndTime; }
    int RemainingSeconds() const { return FCounter; }
    int SamplesTaken() const { return FSamples; }
    int DataBlocksNumber() const;
    int ConfigBlocksNumber() const;
    qint64 FileSize() const;
    // The last reason a start failed or a recording ended by error; empty otherwise.
    QString LastError() const { return FLastError; }
    // Warnings of the file writer not yet taken.
    QStringList TakeWarnings();
    // The version text record files are written with.
    static QString RecordFileVersion();

    // --- the host's answers and the progress (a missing handler counts as consent)
    std::function<bool(TRecordModeType mode, unsigned startMode)> OnStartRecordingIsEnabled;
    std::function<bool(TRecordModeType mode)> OnStartRecording;
    std::function<bool(TRecordModeType mode)> OnStartRecordingWaitWhileStartTimerElapsed;
    std::function<bool(TRecordModeType mode)> OnStartTimerElapsed;
    std::function<void()> OnStopRecording;
    std::function<void(unsigned remainingSeconds)> OnSampleTimerProgress;
    std::function<void(const QDateTime &start, const QDateTime &end, TRecordProgressState state)> OnRecordingProgress;
    std::function<void()> OnStartError;
    // A recording that ends by an error (a file that cannot be written, the host's error).
    std::function<void(const QString &error)> OnRecordingError;

private:
    bool StartFail(const QString &error);
    void FailedStart();
    void SetRecordProgressState(TRecordProgressState s);
    void TakeFirstSample();
    bool TakeSample();
    void Finish(TRecordProgressState finalState, bool writeEnd);
    QDateTime CutNow() const;
    void ArmTimer(bool on);

    std::shared_ptr<IRecordingClock> FClock;
    std::function<TRecordSampleSource()> FSource;
    TRecordDeviceData FDevice;
    TMyLocalSettingsInfo FLocalSettings;
    std::unique_ptr<TRecordFileWriter> FWriter;
    QTimer *FTimer = nullptr;
    int FTickInterval = 1000;
    bool FSync = true;

    TRecordingSettings FSettings;
    QString FFilePath;
    bool FFileOwerWrite = false;
    QDateTime FStartTime, FEndTime;
    bool FRecordingStopOut = false;
    bool FRecordingProgress = false;
    bool FFirstStartTriggerOk = false;
    TRecordProgressState FRecordProgressState = rsStop;
    int FCounter = 0;
    int FSamples = 0;
    QString FLastError;
    QStringList FWarnings;
};

} // namespace orvex
