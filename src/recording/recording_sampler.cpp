// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/recording_sampler.h"

#include "params/save_and_loader.h"
#include "recording/record_file_writer.h"

#include <QTimer>

namespace orvex {

namespace {

// Keeps the hour, minute and second and drops the milliseconds: 10:15:42.873 becomes 10:15:42.
QDateTime cutMilliseconds(QDateTime t)
{
    t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return t;
}

// Also drops the seconds: 10:15:42 becomes 10:15:00, so a date-mode start or end falls on a whole
// minute.
QDateTime cutSeconds(QDateTime t)
{
    t.setTime(QTime(t.time().hour(), t.time().minute()));
    return t;
}

} // namespace

// A null clock falls back to the system clock. The timer is a child of this object, so Qt deletes
// it, and it stays idle until ArmTimer starts it.
TRecordingSampler::TRecordingSampler(std::shared_ptr<IRecordingClock> clock, QObject *parent)
    : QObject(parent), FClock(clock ? std::move(clock) : std::make_shared<TSystemRecordingClock>())
{
    FTimer = new QTimer(this);
    FTimer->setInterval(FTickInterval);
    connect(FTimer, &QTimer::timeout, this, &TRecordingSampler::Tick);
}

TRecordingSampler::~TRecordingSampler()
{
    // A running recording is stopped as by the user, its file finished.
    FRecordingStopOut = true;
    // FRecordingStopOut is set first so that Finish does not call OnStopRecording back into the
    // host during destruction.
    if (FRecordingProgress)
        Finish(rsStop, true);
}

QString TRecordingSampler::RecordFileVersion()
{
    // Readers check the checksum of files from 2.0.0.4 on; our files always carry one.
    const QString program = TDeviceFajlSaveLoadSettings::ProgramVersionNumber();
    return VersionHasCheckedChecksum(program) ? program : QString::fromLatin1(recfile::kFirstCheckedVersion);
}

// With 0 or less the timer is stopped, and ArmTimer will not start it again, so only the caller's
// Tick() drives the recording.
void TRecordingSampler::SetTickInterval(int ms)
{
    FTickInterval = ms;
    if (ms > 0)
        FTimer->setInterval(ms);
    else
        FTimer->stop();
}

void TRecordingSampler::ArmTimer(bool on)
{
    if (on && FTickInterval > 0)
        FTimer->start();
    else
        FTimer->stop();
}

void TRecordingSampler::SetFilePath(const QString &path, bool overwrite)
{
    if (FRecordingProgress)
        return;
    // The current file chosen again and its replacement confirmed: it starts anew.
    if (path == FFilePath) {
        if (overwrite)
            FFileOwerWrite = true;
        return;
    }
    FFilePath = path;
    FFileOwerWrite = overwrite;
}

QDateTime TRecordingSampler::CutNow() const
{
    return cutMilliseconds(FClock->Now());
}

int TRecordingSampler::DataBlocksNumber() const
{
    return FWriter ? FWriter->DataBlocksNumber() : 0;
}

int TRecordingSampler::ConfigBlocksNumber() const
{
    return FWriter ? FWriter->ConfigBlocksNumber() : 0;
}

qint64 TRecordingSampler::FileSize() const
{
    return FWriter ? FWriter->FileSize() : 0;
}

// The writer's pending warnings are moved in first, so one call returns both sets. The swap leaves
// FWarnings empty.
QStringList TRecordingSampler::TakeWarnings()
{
    if (FWriter)
        FWarnings << FWriter->TakeWarnings();
    QStringList w;
    w.swap(FWarnings);
    return w;
}

// Repeats of the same state are reported too. Tick relies on this to send OnRecordingProgress once
// per second while waiting.
void TRecordingSampler::SetRecordProgressState(TRecordProgressState s)
{
    FRecordProgressState = s;
    if (OnRecordingProgress)
        OnRecordingProgress(FStartTime, FEndTime, s);
}

bool TRecordingSampler::StartFail(const QString &error)
{
    FLastError = error;
    return false;
}

// The checks run in order, and the first one that fails sets LastError. No file is opened until
// all of them pass.
bool TRecordingSampler::Start(const TRecordingSettings &settings)
{
    if (FRecordingProgress)
        return StartFail(QStringLiteral("A recording is already running."));
    FLastError.clear();
    if (FFilePath.isEmpty())
        return StartFail(QStringLiteral("No file name specified!\r\nPlease enter the file name!"));
    if (settings.TimeSlice < 1 || settings.TimeSlice > 30)
        return StartFail(QStringLiteral("The time slice must be 1 to 30 minutes."));
    const QDateTime now = FClock->Now();
    QDateTime start, end;
    if (settings.StartMode == TRecordingSettings::StartNow) {
        start = cutMilliseconds(now);
    } else {
        if (!settings.StartDate.isValid())
            return StartFail(QStringLiteral("The start of recording date is not correct!"));
        start = cutSeconds(settings.StartDate);
    }
    if (settings.EndMode == TRecordingSettings::EndAtDate) {
        if (!settings.EndDate.isValid())
            return StartFail(QStringLiteral("The end of recording date is not correct!"));
        end = cutSeconds(settings.EndDate);
    } else {
        // The qint64 casts keep large periods from overflowing int; for example, 1 h 30 min gives
        // start + 5400 s.
        end = start.addSecs(qint64(settings.PeriodHours) * 3600 + qint64(settings.PeriodMinutes) * 60);
    }
    if (!(start < end))
        return StartFail(QStringLiteral("The end time is less than the start time or the two values are equal!\r\n"
                                        "To start the recording is not possible!"));
    // Only date mode is checked, against the start with its seconds cut: a 10:15 start fails at
    // 10:15:20.
    if (settings.StartMode == TRecordingSettings::StartAtDate && now > start)
        return StartFail(QStringLiteral("The start time has already elapsed!\r\nTo start the recording is not possible!"));
    // The host can refuse before the file is touched.
    if (OnStartRecordingIsEnabled && !OnStartRecordingIsEnabled(settings.Mode, settings.StartMode))
        return StartFail(QStringLiteral("The network is busy; the recording cannot start now."));

    auto writer = std::make_unique<TRecordFileWriter>();
    writer->SetSyncEachWrite(FSync);
    if (!writer->Open(FFilePath, FFileOwerWrite))
        return StartFail(writer->ErrorString());
    TRecordHeader header;
    header.Version = RecordFileVersion();
    header.LocalSettings = FLocalSettings;
    header.Creation = now;
    header.Device = FDevice;
    header.HasOptions = settings.DeviceHasOptions;
    header.Info.SetStartDateTime(start);
    header.Info.SetEndDateTime(end);
    header.Info.SetTimeSlice(quint16(settings.TimeSlice));
    // Options is 1 only when the device has the option and echo curves were asked for; the viewer
    // shows curves only for Options 1.
    header.Info.SetOptions(settings.DeviceHasOptions && settings.EchoCurve ? 1 : 0);
    header.Info.SetComments(settings.Comments.left(recfile::kMaxComments));
    if (!writer->WriteHeader(header)) {
        // The file is released, so a later start with the same path is not blocked.
        const QString why = writer->ErrorString();
        writer->Close(true);
        return StartFail(why);
    }
    FWarnings << writer->TakeWarnings();
    // Recording state is committed only after the header is written, so a failed start leaves no
    // writer behind.
    FWriter = std::move(writer);
    FSettings = settings;
    FStartTime = start;
    FEndTime = end;
    FSamples = 0;
    FCounter = 0;
    FRecordingStopOut = false;
    FFirstStartTriggerOk = false;
    FRecordingProgress = true;

    // Start-now mode does not arm the timer; the first sample waits for ReallyStartRecording. Date
    // mode polls every second until the start time.
    if (settings.StartMode == TRecordingSettings::StartNow) {
        SetRecordProgressState(rsWaitForFirstStartTrigger);
        if (OnStartRecording && !OnStartRecording(settings.Mode)) {
            FailedStart();
            return false;
        }
        // Both modes take the first sample after the host's first completed cycle: before
        // it, the device model may still hold values from before the recording.
    } else {
        SetRecordProgressState(rsWaitForStartTimeDate);
        if (OnStartRecordingWaitWhileStartTimerElapsed && !OnStartRecordingWaitWhileStartTimerElapsed(settings.Mode)) {
            FailedStart();
            return false;
        }
        ArmTimer(true);
    }
    return true;
}

// Clears the overwrite flag, so a retry with the same path does not replace the file.
// OnStopRecording is sent only when the host did not stop the recording itself, and OnStartError
// is sent last.
void TRecordingSampler::FailedStart()
{
    ArmTimer(false);
    FFirstStartTriggerOk = false;
    FRecordingProgress = false;
    if (FWriter) {
        FWriter->Close(true);
        FWriter.reset();
    }
    FFileOwerWrite = false;
    FLastError = QStringLiteral("Failed to start recording!");
    SetRecordProgressState(rsStop);
    if (!FRecordingStopOut && OnStopRecording)
        OnStopRecording();
    if (OnStartError)
        OnStartError();
}

void TRecordingSampler::ReallyStartRecording()
{
    // A trigger that arrives in any other state, such as while waiting for the start date, is only
    // remembered; Tick takes the first sample once the start time is reached.
    if (FRecordProgressState != rsWaitForFirstStartTrigger) {
        FFirstStartTriggerOk = true;
        return;
    }
    TakeFirstSample();
}

// In period mode the end is measured from the first sample, so a wait for the host does not
// shorten the period: a first sample at 10:00:07 with 1 h gives 11:00:07. A 5-minute slice sets
// the counter to 300 ticks.
void TRecordingSampler::TakeFirstSample()
{
    FFirstStartTriggerOk = false;
    ArmTimer(false);
    const QDateTime first = CutNow();
    if (!TakeSample())
        return;
    if (FSettings.EndMode == TRecordingSettings::EndPeriod)
        FEndTime = first.addSecs(qint64(FSettings.PeriodHours) * 3600 + qint64(FSettings.PeriodMinutes) * 60);
    FCounter = FSettings.TimeSlice * 60;
    ArmTimer(true);
    SetRecordProgressState(rsWaitForTimerExpiredTimeSlice);
    if (OnSampleTimerProgress)
        OnSampleTimerProgress(unsigned(FCounter));
}

// A failed write finishes the recording before OnRecordingError, so callers must return at once.
// The two progress states bracket the write.
bool TRecordingSampler::TakeSample()
{
    SetRecordProgressState(rsSampledStart);
    // Without a source, a default-built sample is written.
    const TRecordSampleSource src = FSource ? FSource() : TRecordSampleSource();
    if (!FWriter->AddSample(CutNow(), src, FSettings.DeviceHasOptions && FSettings.EchoCurve)) {
        const QString why = FWriter->ErrorString();
        FLastError = why;
        Finish(rsStop, true);
        if (OnRecordingError)
            OnRecordingError(why);
        return false;
    }
    ++FSamples;
    SetRecordProgressState(rsSampledEnd);
    return true;
}

void TRecordingSampler::Tick()
{
    if (!FRecordingProgress)
        return;
    if (FRecordProgressState == rsWaitForStartTimeDate) {
        // Before the start time the state is re-sent, which gives the window a once-per-second
        // update.
        if (FClock->Now() < FStartTime) {
            SetRecordProgressState(rsWaitForStartTimeDate);
            return;
        }
        ArmTimer(false);
        SetRecordProgressState(rsWaitForFirstStartTrigger);
        if (OnStartTimerElapsed && !OnStartTimerElapsed(FSettings.Mode)) {
            FailedStart();
            return;
        }
        // If the host's trigger came early, the first sample is taken now; otherwise
        // ReallyStartRecording takes it later.
        if (FFirstStartTriggerOk)
            TakeFirstSample();
        return;
    }
    if (FRecordProgressState != rsWaitForTimerExpiredTimeSlice)
        return;
    // One step per tick: with a 1-minute slice the counter goes 60 to 0, so a sample is taken
    // every 60 ticks.
    if (FCounter > 0) {
        --FCounter;
        if (OnSampleTimerProgress)
            OnSampleTimerProgress(unsigned(FCounter));
        SetRecordProgressState(rsWaitForTimerExpiredTimeSlice);
    }
    if (FCounter == 0) {
        // A failed sample has already finished the recording.
        if (!TakeSample())
            return;
        FCounter = FSettings.TimeSlice * 60;
        SetRecordProgressState(rsWaitForTimerExpiredTimeSlice);
    }
    // The end is checked after sampling, so a sample due at the end time is still taken. writeEnd
    // false keeps the planned end time in the file.
    if (FClock->Now() >= FEndTime)
        Finish(rsStopWhenTimerExpired, false);
}

// The host stopped the recording itself, so OnStopRecording is not sent back.
void TRecordingSampler::ReallyStopRecording()
{
    if (!FRecordingProgress)
        return;
    FRecordingStopOut = true;
    Finish(rsStop, true);
}

// A user stop leaves FRecordingStopOut false, so Finish sends OnStopRecording to the host.
void TRecordingSampler::StopRecording()
{
    if (FRecordingProgress)
        Finish(rsStop, true);
}

void TRecordingSampler::StopByError(const QString &error)
{
    if (!FRecordingProgress)
        return;
    FRecordingStopOut = true;
    FLastError = error;
    Finish(rsStop, true);
    if (OnRecordingError)
        OnRecordingError(error);
}

// The guard makes repeated calls do nothing, for example the destructor after a stop. Only the
// first error is kept in LastError.
void TRecordingSampler::Finish(TRecordProgressState finalState, bool writeEnd)
{
    if (!FRecordingProgress)
        return;
    ArmTimer(false);
    FFirstStartTriggerOk = false;
    FRecordingProgress = false;
    if (FWriter) {
        if (writeEnd) {
            // With writeEnd, the file's end becomes the actual stop time, cut to whole seconds.
            FEndTime = CutNow();
            if (!FWriter->SetEndDateTime(FEndTime) && FLastError.isEmpty())
                FLastError = FWriter->ErrorString();
        }
        if (!FWriter->Finish() && FLastError.isEmpty())
            FLastError = FWriter->ErrorString();
        FWarnings << FWriter->TakeWarnings();
        FWriter->Close();
    }
    // Cleared so that a later Start without a new path continues this file rather than replacing
    // it.
    FFileOwerWrite = false;
    SetRecordProgressState(finalState);
    if (!FRecordingStopOut && OnStopRecording)
        OnStopRecording();
}

} // namespace orvex
