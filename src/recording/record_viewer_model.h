// SPDX-License-Identifier: GPL-3.0-or-later
// The record file viewer without its windows: what kind of file a path holds (by content),
// an open record data file or markers file with its samples, the echo curve of one sample
// read from the file when it is shown (curves are never all held), the configuration in
// force at a sample, the player that steps through the samples, and the more-info texts.
#pragma once

#include "recording/markers_data.h"
#include "recording/record_file_format.h"
#include "recording/record_file_reader.h"
#include "recording/recording_holders.h"

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace orvex {

enum TFileTypes {
    ft_NotDefined,
    ft_Error,
    ft_UnknowFile,
    ft_VMTFile,
    ft_ParameterFile,
    ft_EchoMapFile,
    ft_MarkersFile,
    ft_RecordFile,
};

enum TPlayModeState {
    PMS_NotDefined,
    PMS_PlayStop,
    PMS_PlayForward,
    PMS_PlayBackward,
    PMS_PlayStepOneRecordForward,
    PMS_PlayStepOneRecordBackward,
};

enum TUzemModType { UMode_NotDefined, UMode_VMTFile, UMode_RecordFile, UMode_MarkersFile, UMode_ParametersFile };

// The name "File type:" shows ("-" for the types without one).
QString FileTypeName(TFileTypes type);

// What the file is, by its content alone: a missing or unreadable file is ft_Error; a file
// whose first line (of its first 1024 bytes) is no XML declaration, or whose root element is
// neither the markers nor the record root, is ft_UnknowFile. Only the start of the file is
// read; a document type declaration (which could name outside entities) makes it unknown.
TFileTypes RecogniseRecordingFile(const QString &path);

// The texts of the more-info window: group title, then caption and value pairs.
struct TMoreInfoGroup {
    QString Title;
    QList<QPair<QString, QString>> Lines;
};

// An open record data file or markers file.
class TRecordViewerModel {
public:
    TRecordViewerModel();
    ~TRecordViewerModel();

    // Reads a record data file; on failure nothing stays loaded and the status says why.
    // progress: the reader's progress hook (it can stop the load).
    TRecordLoadStatus OpenRecordFile(const QString &path,
                                     const std::function<bool(const QString &, int, int)> &progress = {});
    // Trades files with other (a load into a second model replaces this one's only once
    // it succeeded).
    void Swap(TRecordViewerModel &other) noexcept;
    // Reads a markers file; on failure nothing stays loaded. The text is empty on success.
    bool OpenMarkersFile(const QString &path, QString *errorText);
    void Close();

    TFileTypes FileType() const { return FFileType; }
    TUzemModType MoreInfoMode() const;
    QString FileName() const { return FFileName; }
    bool Loaded() const { return FFileType == ft_RecordFile || FFileType == ft_MarkersFile; }

    const TRecordHeader &Header() const { return FHeader; }
    const TMarkersFileContent &Markers() const { return FMarkers; }
    // Samples of a record data file (a markers file has none).
    int Count() const { return FItems.Count(); }
    const TRecordingRecordItem *Sample(int index) const { return FItems.Items(index); }
    bool HasEchoCurves() const { return FFileType == ft_RecordFile && FHeader.Info.Options() == 1; }
    QString VersionText() const;
    QDateTime CreationTime() const;

    // Reads sample index's echo curve from the file into holder. False, with the reason,
    // when the file has no curves, changed since it was opened, or the curve does not load.
    bool LoadEchoCurve(int index, TOscilloscopeDataHolderForCorvanePC &holder, QString *why = nullptr) const;
    // The position of the sample whose configuration block is in force at index: the
    // nearest one at or before it; -1 when none is.
    int ConfigSampleFor(int index) const;
    // The more-info window's groups for the open file.
    QList<TMoreInfoGroup> MoreInfo() const;

private:
    bool IndexEchoCurves(QString *why);

    TFileTypes FFileType = ft_NotDefined;
    QString FFileName;
    TRecordHeader FHeader;
    TRecordingRecordItems FItems;
    TMarkersFileContent FMarkers;
    std::vector<qint64> FEchoOffsets; // where each sample's "DataBlocksItem" starts
    std::vector<int> FConfigAt;       // per sample: the sample whose configuration is in force
    qint64 FFileSize = 0;
    QDateTime FFileModified;
};

// What the player arms: tests give a timer whose ticks they drive by hand.
class TViewerPlayerTimer {
public:
    virtual ~TViewerPlayerTimer() = default;
    virtual void Start(int intervalMs) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
    std::function<void()> OnTimeout;
};

// A QTimer behind the player timer.
class TViewerQtTimer : public TViewerPlayerTimer {
public:
    TViewerQtTimer();
    ~TViewerQtTimer() override;
    void Start(int intervalMs) override;
    void Stop() override;
    bool Active() const override;

private:
    std::unique_ptr<QTimer> FTimer;
};

// Steps and plays through count samples. The selection is the window's; the player asks
// for a sample to be shown through OnSelect and reports the end of the list through OnEnded.
class TRecordPlayer {
public:
    static constexpr int kMinSpeed = 1;
    static constexpr int kMaxSpeed = 20;
    static constexpr int kDefaultSpeed = 7;
    static constexpr const char *kEndForward = "Reached the end of the list!\r\nPlayback of the record data is ended.";
    static constexpr const char *kEndBackward = "We top the list!\r\nPlayback of the record data is ended.";

    explicit TRecordPlayer(std::unique_ptr<TViewerPlayerTimer> timer = {});
    ~TRecordPlayer();

    // The timer interval of a speed (1: 10 s ... 20: 10 ms); 0 outside 1 to 20.
    static int IntervalForSpeed(int speed);

    void SetCount(int count);
    int Count() const { return FCount; }
    // The sample the user selected (-1: none).
    void SetSelected(int index);
    int Selected() const { return FSelected; }
    int PlayIndex() const { return FPlayIndex; }
    TPlayModeState State() const { return FState; }
    bool Playing() const { return FState == PMS_PlayForward || FState == PMS_PlayBackward; }

    // Start playing from the selected sample, or from the first (last) one when none or the
    // last (first) one is selected; that starting sample is shown at once. False when
    // nothing can be played.
    bool PlayForward();
    bool PlayBackward();
    void Stop();
    // One sample on from the selected one; nothing at either end or while playing.
    bool StepForward();
    bool StepBackward();

    // Speeds outside 1 to 20 are ignored; a new speed while playing rearms the timer.
    bool SetSpeed(int speed);
    int Speed() const { return FSpeed; }
    int Interval() const { return IntervalForSpeed(FSpeed); }
    void SetRepeat(bool on) { FRepeat = on; }
    bool Repeat() const { return FRepeat; }

    // One timer tick: the next sample in the play direction, or the end of the list.
    void Tick();
    TViewerPlayerTimer &Timer() { return *FTimer; }

    std::function<void(int index)> OnSelect;
    std::function<void(const QString &message)> OnEnded;
    std::function<void(TPlayModeState state)> OnStateChanged;

private:
    bool Start(TPlayModeState state);
    void SetState(TPlayModeState state);
    void Select(int index);

    std::unique_ptr<TViewerPlayerTimer> FTimer;
    int FCount = 0;
    int FSelected = -1;
    int FPlayIndex = 0;
    int FSpeed = kDefaultSpeed;
    bool FRepeat = false;
    TPlayModeState FState = PMS_PlayStop;
};

} // namespace orvex
