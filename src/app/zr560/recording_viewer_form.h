// SPDX-License-Identifier: GPL-3.0-or-later
// TZR560RecordingViewerForm: opens a ZR560 record data file or a markers file and steps or
// plays through its samples. Each sample is shown in up to six companion windows, the live
// device windows in their read-only mode: measured values, status, echo curve, markers
// diagram, level-to-volume table and device settings. The file work and the player are the
// headless TRecordViewerModel and TRecordPlayer.
#pragma once

#include "app/markers_form.h"
#include "app/meas_window.h"
#include "app/status_window.h"
#include "app/zr560/echo_curve_window.h"
#include "recording/record_viewer_model.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <memory>

class QAbstractItemModel;
class QAction;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTreeView;
class QTreeWidget;
class QVBoxLayout;

namespace orvex {

class TDeviceIdentData;
class THART_QorZR560;
class TParameterHolder;
class TVMTList_Frame_ZR560;
class TRecordSampleListModel;

// Measured values of the selected sample.
class TRecordingVQorZR560MeasWForm : public THARTQorZR560MeasWForm {
    Q_OBJECT
public:
    TRecordingVQorZR560MeasWForm(QWidget *parent, THART_QorZR560 *device);
    // The device's block holds the sample's values now.
    void ShowSample(const QDateTime &when);
};

class TRecordingVQorZR560DeviceStatusANDErrorForm : public TQorZR560DeviceStatusANDErrorForm {
    Q_OBJECT
public:
    explicit TRecordingVQorZR560DeviceStatusANDErrorForm(QWidget *parent);
};

class TRecordingVOscilloscopeForm : public TOscilloscopeForm {
    Q_OBJECT
public:
    TRecordingVOscilloscopeForm(QWidget *parent, const TOscilloscopeDataHolderForCorvanePC *holder);
    // The curve could not be read back: the reason in the caption, the old curve cleared.
    void ShowProblem(const QString &why);
};

class TRecordingVQorZR560MarkersForm : public TQorZR560MarkersForm {
    Q_OBJECT
public:
    explicit TRecordingVQorZR560MarkersForm(QWidget *parent);
    // The status bits of all samples: one point per sample, none dropped.
    void SetAllPoints(const QList<TMarkersPoint> &points);
    // Shades one second either side of the moment.
    void SelectMoment(const QDateTime &when);
};

// The table of the configuration in force: the ZR560 table frame, read-only.
class TRecordingVVMTForm : public QWidget {
    Q_OBJECT
public:
    explicit TRecordingVVMTForm(QWidget *parent);
    TVMTList_Frame_ZR560 *Frame() const { return FFrame; }
    void ShowTable(TVMTHolder *table, TDeviceIdentData *identity);

private:
    TVMTList_Frame_ZR560 *FFrame;
};

// The device settings of the configuration in force: identity and the parameter list as the
// parameter windows show it, read-only.
class TRecordingVQorZR560PrgWForm : public QWidget {
    Q_OBJECT
public:
    explicit TRecordingVQorZR560PrgWForm(QWidget *parent);
    void ShowSettings(const THART_QorZR560 &device, const TParameterHolder &parameters, const QDateTime &configTime);
    QTreeWidget *List() const { return FList; }
    QString IdentityText() const;

private:
    QLabel *FIdentity;
    QTreeWidget *FList;
};

class TRecordingMoreInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TRecordingMoreInfoForm(QWidget *parent);
    void Fill(const QList<TMoreInfoGroup> &groups, TUzemModType mode);
    TUzemModType Mode() const { return FMode; }
    // The value shown beside a caption in a group ("" when there is none).
    QString Value(const QString &group, const QString &caption) const;

private:
    QVBoxLayout *FLayout;
    QWidget *FBody = nullptr;
    QList<TMoreInfoGroup> FGroups;
    TUzemModType FMode = UMode_NotDefined;
};

// The small window of the viewer's start and of its loads: what is being done, a bar over
// the blocks read, and Cancel while a record file's blocks load. Key presses are ignored and
// the user cannot close it (Cancel stops a load).
class TLoadingProgressForm : public QDialog {
    Q_OBJECT
public:
    explicit TLoadingProgressForm(QWidget *parent);
    void SetText(const QString &text);
    QString Text() const;
    // total 0: no bar.
    void SetProgress(int done, int total);
    void SetCancelable(bool on);
    bool CancelRequested() const { return FCancel; }
    void ResetCancel() { FCancel = false; }
    QPushButton *CancelButton() const { return FCancelButton; }
    QProgressBar *Bar() const { return FBar; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *FText;
    QProgressBar *FBar;
    QPushButton *FCancelButton;
    bool FCancel = false;
};

class TZR560RecordingViewerForm : public QWidget {
    Q_OBJECT
public:
    enum TCompanion { cwMeas, cwMarkers, cwOscilloscope, cwParameters, cwVMT, cwStatus, cwCount };

    // settingsFile: the program's INI file (section "RecordFileViewer"); empty keeps nothing.
    // timer: the player's timer; startupTimer: the one that keeps the start-up window up for
    // kStartupShownMs (tests give their own).
    TZR560RecordingViewerForm(QWidget *parent, const QString &settingsFile,
                              std::unique_ptr<TViewerPlayerTimer> timer = {},
                              std::unique_ptr<TViewerPlayerTimer> startupTimer = {});
    static constexpr int kStartupShownMs = 1000;
    ~TZR560RecordingViewerForm() override;

    // "Open" without the dialog: recognises and loads the file; true when it is open. A
    // load cancelled by the user keeps the file shown before. Asked while a load runs, the
    // file is opened after it.
    bool OpenFile(const QString &fileName);
    bool Loading() const { return FLoading; }
    // The start-up and load progress window.
    TLoadingProgressForm *ProgressForm() const { return FProgress; }
    void OpenDialog();
    // Where the open dialog starts: the open file, else the folder of the last file opened
    // (kept in the settings file); empty when neither is there any more.
    QString OpenDialogStart() const;
    // Closes the companion windows of the file and forgets it.
    void CloseFile();

    const TRecordViewerModel &Model() const { return FModel; }
    TRecordPlayer &Player() { return FPlayer; }
    int SelectedSample() const;
    void SelectSample(int index);

    // The pages: 0 empty, 1 record, 2 markers.
    int PageIndex() const;
    QCheckBox *CompanionBox(TCompanion which) const { return FBoxes[which]; }
    QWidget *Companion(TCompanion which) const;
    TRecordingVQorZR560MeasWForm *MeasForm() const { return FMeasForm; }
    TRecordingVQorZR560DeviceStatusANDErrorForm *StatusForm() const { return FStatusForm; }
    TRecordingVOscilloscopeForm *OscilloscopeForm() const { return FOscForm; }
    TRecordingVQorZR560MarkersForm *MarkersForm() const { return FMarkersForm; }
    TRecordingVVMTForm *VMTForm() const { return FVMTForm; }
    TRecordingVQorZR560PrgWForm *SettingsForm() const { return FPrgForm; }
    TRecordingMoreInfoForm *MoreInfoForm() const { return FMoreInfo; }
    const TOscilloscopeDataHolderForCorvanePC &ShownEchoCurve() const { return *FEcho; }
    // The position of the sample whose configuration the table and settings windows show.
    int ShownConfigSample() const { return FShownConfig; }
    QAction *Action(const QString &caption) const;
    QTreeView *List() const { return FList; }
    QSpinBox *SpeedBox() const { return FSpeed; }
    QPushButton *OpenButton() const { return FOpen; }
    QPushButton *MoreInfoButton() const { return FMoreInfoButton; }
    QCheckBox *InfoShowAutoBox() const { return FInfoAuto; }
    QString FieldText(const QString &caption) const;
    // The list's context menu, as it is built when asked for.
    QMenu *BuildContextMenu();

    void ShowMoreInfo();
    void ShowMarkersDiagram();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildUi();
    QWidget *BuildRecordPage();
    void LoadSettings();
    void SaveSettings() const;
    void ShowFileInfo();
    void SetCompanion(TCompanion which, bool on);
    QWidget *EnsureCompanion(TCompanion which);
    void CloseCompanions(bool keepMarkers);
    void SampleSelected(int index);
    void ShowSampleIn(TCompanion which, int index);
    void ShowConfig(int configSample);
    void PlayStateChanged(TPlayModeState state);
    void UpdatePlayActions();
    void FillMarkersFromRecord();
    bool LoadRecord(const QString &fileName);
    bool LoadMarkers(const QString &fileName);
    bool LoadStep(const QString &text, int done = 0, int total = 0);
    void BeginLoadProgress();
    void EndLoadProgress();
    void StartupShown();
    void SetIdentityFromFile();

    QString FSettingsFile;
    bool FDisabledLVPlaybackOn = true;
    QString FLastFolder;
    TRecordViewerModel FModel;
    TRecordPlayer FPlayer;
    std::unique_ptr<THART_QorZR560> FDevice;
    std::unique_ptr<TParameterHolder> FParams;
    std::unique_ptr<TOscilloscopeDataHolderForCorvanePC> FEcho;
    int FShownConfig = -1;
    TLoadingProgressForm *FProgress = nullptr;
    std::unique_ptr<TViewerPlayerTimer> FStartupTimer;
    bool FStartupHeld = true;
    bool FLoading = false;
    QString FPendingOpen;
    QElapsedTimer FPumped;

    QPushButton *FOpen;
    QLabel *FPath;
    QLabel *FType;
    QLabel *FCreate;
    QPushButton *FMoreInfoButton;
    QCheckBox *FInfoAuto;
    QStackedWidget *FPages;
    QTreeView *FList;
    TRecordSampleListModel *FListModel;
    QCheckBox *FBoxes[cwCount] = {};
    QSpinBox *FSpeed;
    QPushButton *FShowMarkers;
    QList<QAction *> FActions;

    QPointer<TRecordingVQorZR560MeasWForm> FMeasForm;
    QPointer<TRecordingVQorZR560DeviceStatusANDErrorForm> FStatusForm;
    QPointer<TRecordingVOscilloscopeForm> FOscForm;
    QPointer<TRecordingVQorZR560MarkersForm> FMarkersForm;
    QPointer<TRecordingVVMTForm> FVMTForm;
    QPointer<TRecordingVQorZR560PrgWForm> FPrgForm;
    QPointer<TRecordingMoreInfoForm> FMoreInfo;
};

} // namespace orvex
