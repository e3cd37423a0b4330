// SPDX-License-Identifier: GPL-3.0-or-later
// Trend windows: a time chart of one device's measured values, filled by polling at the end
// of every pass over the device, with the CSV archive (continuous recording and "Save
// Trend"), the last values, the device identity and the archive statistics.
// TGenTrendWindow holds what both kinds share; THARTGenTrendWindow draws PV, Current, SV,
// TV and QV of any HART device, THARTQorGenTrendWindow PV, Current, LEV and LEV% of the
// maker's generic devices. The points live in a TTrendData; the chart shows a decimated
// view of the visible range (TTrendDecimator), replaced in bulk on every redraw.
#pragma once

#include "app/meas_window.h"
#include "app/trend_dialogs.h"

#include <QColor>
#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QChart;
class QChartView;
class QDateTimeAxis;
class QGraphicsLineItem;
class QGroupBox;
class QLabel;
class QLineSeries;
class QMenu;
class QProgressBar;
class QScrollBar;
class QTimer;
class QValueAxis;

namespace orvex {

class TArchiveSettings;
class THART_Generic;
class TTrendArchive;
class TTrendData;

enum TTrendWinCloseSettings { twcs_WinCloseHide, twcs_WinCloseMinimize, twcs_WinCloseFree, twcs_None };
enum TTrendDiagramChangedStatesType { tsC_ChangedAxisNum, tsC_ChangedSeriesNum };

class TGenTrendWindow : public QMainWindow {
    Q_OBJECT
public:
    using TTrendWinEvent = std::function<void(TGenTrendWindow *Sender)>;
    using TTrendWinCloseQweryEvent = std::function<void(TGenTrendWindow *Sender, TTrendWinCloseSettings &aCloseSettings)>;

    ~TGenTrendWindow() override;

    // --- what the device slot uses -----------------------------------------------------------
    void Show();
    // One update: when AddMeasuredValues added a point it is counted and, while recording,
    // archived.
    void UpdateMeasValues();
    // The polling lamp from a polling progress report, then one update.
    void UpdateMeasValues(int pstate);
    void UpdatePollingState(int pstate);
    bool IsTrendEmpty() const;
    // Closes for good; while recording or saving the user is asked first.
    void CloseANDFree();
    void FreeAndNotQuestion();
    // Freeing was decided; the window goes at the next turn of the event loop.
    bool Closing() const { return FCloseFolyamatban; }
    // Acts on a close setting as closing the window does.
    void CloseWith(TTrendWinCloseSettings setting);
    QString GetMyConnectedIDInStr() const;
    TMyDeviceConnectID MyConnectID() const { return FMyConnetID; }
    // The device goes away before the window: nothing is read from it any more.
    void DetachDevice() { FDevice = nullptr; }

    TTrendWinCloseSettings CloseSettings() const { return FTrenWinMyCloseSettings; }
    void SetCloseSettings(TTrendWinCloseSettings s) { FTrenWinMyCloseSettings = s; }
    void SetCloseAtMinimize(bool on) { FTrendWinMyCloseATMinimize = on; }

    TTrendWinEvent OnTrendWinShow;
    TTrendWinEvent OnTrendWinClose;
    TTrendWinEvent OnTrendWinClosed;
    TTrendWinEvent OnTrendWinHide;
    TTrendWinEvent OnTrendWinAfterShow;
    TTrendWinCloseQweryEvent OnTrendWinCloseQwery;
    // The device's network: its system status, and starting polling for the windows.
    std::function<int32_t()> OnGetNetworkStatus;
    std::function<bool()> OnStartPolling;

    // Where the chart settings are kept (section "TrendDiagram"); none: not kept.
    static void SetSettingsFileName(const QString &path);

    // --- state, for the dialogs and tests ----------------------------------------------------
    const TTrendData &Data() const { return *FData; }
    TTrendArchive &Archive() { return *FArchive; }
    TArchiveSettings &ArchiveSettings() { return *FArchiveSettings; }
    QAction *Action(const QString &caption) const;
    int SeriesCount() const { return int(FSeries.size()); }
    QLineSeries *ChartSeries(int i) const;
    QValueAxis *SeriesAxis(int i) const;
    QString SeriesTitle(int i) const;
    bool SeriesShown(int i) const;
    void SetSeriesShown(int i, bool on);
    QChart *Chart() const { return FChart; }
    QChartView *ChartView() const { return FChartView; }
    QDateTimeAxis *TimeAxis() const { return FAxisX; }
    QScrollBar *ScrollBar() const { return FScroll; }
    // Text of a value or statistics field by its caption ("PV", "Trend Size" ...).
    QString FieldText(const QString &caption) const;
    QLabel *Field(const QString &caption) const;
    QColor PollingLampColor() const { return FLampColor; }
    bool RecordingOn() const;
    bool SavingInProgress() const;
    qint64 MeasuredRecordNum() const { return FMeasuredRecordNum; }
    const TTrendDiagramSettings &DiagramSettings() const { return FDiagramSettings; }
    void SetDiagramSettings(const TTrendDiagramSettings &s);
    bool AutoScrollHorizOn() const { return FAutoScrollHorizOn; }
    void SetAutoScrollHorizOn(bool on);
    bool CursorOn() const { return FCursorOn; }

    // The visible time range (ms since the epoch) and whether it was zoomed by the user.
    qint64 ViewMin() const { return FViewMin; }
    qint64 ViewMax() const { return FViewMax; }
    bool Zoomed() const { return FZoomed; }
    void ZoomIn();
    void ZoomOut();
    void ResetZoom();
    // Shows [t0, t1] (a zoom, as dragging a rectangle does).
    void ZoomTo(qint64 t0, qint64 t1);
    // Redraws now instead of at the next turn of the event loop.
    void RedrawNow();
    int RedrawCount() const { return FRedrawCount; }
    // Pixel columns of the last redraw.
    int LastColumns() const { return FLastColumns; }

    // Actions as the menus and buttons run them.
    void StartRecording();
    void StopRecording();
    void SaveTrend();
    void ClearDiagram();
    void ShowArchiveSettings();
    void ShowArchiveListSettings();
    void ShowDiagramSettings();
    TArchiveSettingsForm *ArchiveSettingsForm() const { return FArchiveSettingsForm; }
    TArchiveListSettingsForm *ArchiveListSettingsForm() const { return FArchiveListSettings; }
    TTrendSaveProgressForm *SaveProgressForm() const { return FSaveProgress; }

    // Adds one point (one value per series; bit i of invalidMask: value i not valid) as a
    // polling pass does; for tools that fill a trend and for tests.
    void AddTrendPoint(const QDateTime &at, const std::vector<float> &values, uint64_t invalidMask = 0);

    // "PV [m]" from "PV" or "PV [ft]"; an empty unit leaves the plain title.
    static QString TitleWithUnit(const QString &title, const QString &unit);

protected:
    TGenTrendWindow(QWidget *parent, THART_Generic *device, int32_t MyDevID, int32_t MyNodeID);

    // Series description for AddSeries.
    struct TSeriesSpec {
        QString Title;
        QColor Color;
        bool RightSide = false;
        bool ExtraAxis = false;     // an axis of its own beside the main ones
        int ExtraOffset = 0;        // pixels outside the plot (kept for the layout)
        double Increment = 0.001;   // finest label step
        bool FixedRange = false;    // 0..100 and never automatic
        bool Shown = false;
        QString Unit;               // initial unit (archive column and axis title)
    };
    // Adds a series with its axis, menu entry and archive column; returns its index.
    int AddSeries(const TSeriesSpec &spec);
    // A value field in the "Measured Values" panel.
    QLabel *AddValueField(const QString &caption);
    void AddValueWidget(QWidget *w);
    void SetFieldText(const QString &caption, const QString &text);
    // Appends a point now (local time, milliseconds cut) and returns its time.
    QDateTime AppendPoint(const std::vector<float> &values, uint64_t invalidMask);
    // Puts a unit into a series' axis title and archive column.
    void SetSeriesUnit(int series, const QString &unit);
    THART_Generic *Device() const { return FDevice; }
    // The last polling progress report of the device.
    int LastPollingState() const { return FLastPollingState; }

    virtual void DoAfterShow();
    // Adds one point per series and refreshes the value texts; true when a point was added.
    virtual bool AddMeasuredValues() = 0;
    virtual void RefreshUnits() {}

    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TSeriesEntry {
        TSeriesSpec Spec;
        QLineSeries *Series = nullptr;
        QValueAxis *Axis = nullptr;
        QAction *MenuAction = nullptr;
        QString Unit;
    };

    void CreateActions();
    void CreatePanels();
    void UpdateActions();
    void RefreshTitle();
    void RefreshDeviceInfo();
    void RefreshStatistics();
    void ScheduleRedraw();
    void Redraw();
    void ApplyAxisRange(TSeriesEntry &e, double lo, double hi, bool any);
    void LayoutExtraAxes();
    void TimeAxisRangeChanged(const QDateTime &min, const QDateTime &max);
    void UpdateScrollBar();
    void ScrollBarMoved(int value);
    void StepVerticalAxes(double fraction);
    void StartRecordingNow();
    void RunSaveTrend();
    void SaveTrendTick();
    void FinishSaveTrend(int result);
    void ShowArchiveResult(int result, bool starting);
    void SetPanelVisible(QWidget *panel, bool on);
    void UpdateCursor(const QPointF &viewPos);
    QAction *AddAction(QMenu *menu, const char *caption, std::function<void()> fn, bool checkable = false);

    // --- state ------------------------------------------------------------------------------
    int FUpdateCount = 0;
    TTrendWinCloseSettings FTrenWinMyCloseSettings = twcs_WinCloseMinimize;
    bool FTrendWinMyCloseATMinimize = false;
    bool FDiagramNagyitasManual = false;
    bool FDiagramNagyit = false;
    TMyDeviceConnectID FMyConnetID;
    bool FDiagramScrollBarChanging = false;
    QPointer<TArchiveSettingsForm> FArchiveSettingsForm;
    QPointer<TTrendDiagramSettingsForm> FDiagramSettingsForm;
    QPointer<TArchiveListSettingsForm> FArchiveListSettings;
    bool FCloseFolyamatban = false;
    bool FAutoScrollHorizOn = false;
    bool FAutoScrollVertOn = false;
    qint64 FMeasuredRecordNum = -1;
    bool FUsedGraphiconModeOn = true;
    bool FCursorOn = false;
    bool FAllPanelVisibleState = false;
    int FExtraSeriesNum = 0;
    int FExtraAxisNum = 0;
    int FLastPollingState = 0;
    bool FFreeSpaceWarned = false;
    bool FCloseQuestionOpen = false;

    THART_Generic *FDevice;
    std::unique_ptr<TTrendData> FData;
    std::unique_ptr<TArchiveSettings> FArchiveSettings;
    std::unique_ptr<TTrendArchive> FArchive;
    TTrendDiagramSettings FDiagramSettings;
    std::vector<TSeriesEntry> FSeries;
    QColor FLampColor;

    // View.
    qint64 FViewMin = 0;
    qint64 FViewMax = 0;
    bool FZoomed = false;
    bool FAxisChanging = false;
    int FRedrawCount = 0;
    int FLastColumns = 0;
    QTimer *FRedrawTimer;
    QTimer *FSaveTimer;

    // Widgets.
    QChart *FChart;
    QChartView *FChartView;
    QDateTimeAxis *FAxisX;
    QScrollBar *FScroll;
    QWidget *FLeftPanel;
    QWidget *FRightPanel;
    QWidget *FBottomPanel;
    QWidget *FButtonsPanel;
    QGroupBox *FValuesBox;
    QGroupBox *FDeviceInfoBox;
    QGroupBox *FCursorBox;
    QGroupBox *FArchiveSettingsBox;
    QGroupBox *FArchiveInfoBox;
    QLabel *FLamp;
    QLabel *FCursorText;
    QLabel *FArchivePath;
    QGraphicsLineItem *FCrossV = nullptr;
    QGraphicsLineItem *FCrossH = nullptr;
    QMenu *FSeriesMenu;
    QList<QAction *> FActions;
    std::vector<std::pair<QString, QLabel *>> FFields;
    QPointer<TTrendSaveProgressForm> FSaveProgress;
};

// Any HART device: PV, Current, SV, TV and QV from the generic measurement block.
class THARTGenTrendWindow : public TGenTrendWindow {
    Q_OBJECT
public:
    THARTGenTrendWindow(QWidget *parent, THART_Generic *device, int32_t MyDevID, int32_t MyNodeID);

protected:
    bool AddMeasuredValues() override;
    void RefreshUnits() override;
};

// What the maker's generic devices report beyond the generic block.
struct TQorTrendValues {
    float PV = 0;
    QString PVUnit;
    bool PVValid = true;
    float Current = 0;
    float LEV = 0;
    QString LEVUnit;
    float LEVPercent = 0;
    QString ShortMode; // the block's short calculation mode text
};

// The maker's generic devices: PV, Current, LEV and LEV%. The values come from the
// device's own measurement block through ReadValues.
class THARTQorGenTrendWindow : public TGenTrendWindow {
    Q_OBJECT
public:
    using TReadValues = std::function<bool(TQorTrendValues &values)>;
    THARTQorGenTrendWindow(QWidget *parent, THART_Generic *device, int32_t MyDevID, int32_t MyNodeID,
                           TReadValues readValues);
    int LevelBarPosition() const;

protected:
    bool AddMeasuredValues() override;
    void RefreshUnits() override;

private:
    TReadValues FReadValues;
    TQorTrendValues FLast;
    QProgressBar *FLevelBar;
};

} // namespace orvex
