// SPDX-License-Identifier: GPL-3.0-or-later
// The markers diagram: one stair line per status bit, stacked, over time. TGenMarkersForm
// draws a TMarkersDiagramData and saves it as a markers file; TQorZR560MarkersForm holds the
// ZR560's 23 lines and adds a point at every end of an update of the device's status holder.
#pragma once

#include "recording/markers_data.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QChart;
class QChartView;
class QDateTimeAxis;
class QAreaSeries;
class QCategoryAxis;
class QLabel;
class QLineSeries;
class QProgressBar;
class QScrollBar;
class QSettings;
class QSpinBox;
class QValueAxis;

namespace orvex {

class TAdditionalTransStatusErrorEventLink;
class TBaseStatusAndErrorHolder;
class THART_Generic;

// The chart settings, kept in the section "MarkersDiagram" of the program settings file.
struct TMarkersDiagramSettings {
    int MaxElemSzam = 1000; // most points kept
    bool AutoScroll = false; // keep the newest point in the middle
    bool Grid = true;
    int LineWidth = 1;

    static TMarkersDiagramSettings Read(QSettings &ini);
    void Write(QSettings &ini) const;
    bool operator==(const TMarkersDiagramSettings &) const = default;
};

class TMarkersDiagramSettingsForm : public QDialog {
    Q_OBJECT
public:
    TMarkersDiagramSettingsForm(QWidget *parent, const TMarkersDiagramSettings &current);
    TMarkersDiagramSettings Values() const;
    QSpinBox *MaxPointsBox() const { return FMaxPoints; }
    QCheckBox *AutoScrollBox() const { return FAutoScroll; }
    QCheckBox *GridBox() const { return FGrid; }
    QSpinBox *LineWidthBox() const { return FLineWidth; }

private:
    QSpinBox *FMaxPoints;
    QCheckBox *FAutoScroll;
    QCheckBox *FGrid;
    QSpinBox *FLineWidth;
};

// Shown while "Save to file..." writes: the position of the point being written.
class TMarkersSaveProgressForm : public QWidget {
    Q_OBJECT
public:
    explicit TMarkersSaveProgressForm(QWidget *parent);
    void SetProgress(int done, int total);
    QString Text() const;
    int Percent() const;

private:
    QLabel *FText;
    QProgressBar *FBar;
};

class TGenMarkersForm : public QWidget {
    Q_OBJECT
public:
    // myDevID / myNodeID: the device index and node number (-1 when not given); device: the
    // owning device, whose identity goes into saved files and the caption (may be none).
    TGenMarkersForm(QWidget *parent, int myDevID, int myNodeID, const THART_Generic *device,
                    QList<TMarkersLine> lines = {});
    ~TGenMarkersForm() override;

    void Show();
    void ClearDiagram();
    void SetMaxElemSzam(int max);
    // The program settings file holding the "MarkersDiagram" section (none: nothing is kept).
    static void SetSettingsFileName(const QString &path);
    const TMarkersDiagramSettings &DiagramSettings() const { return FDiagramSettings; }
    // Applies the chart settings and keeps them in the settings file.
    void SetDiagramSettings(const TMarkersDiagramSettings &s);
    // "Diagram settings": the chart settings dialog (one at a time).
    void ShowSettings();
    TMarkersDiagramSettingsForm *DiagramSettingsForm() const { return FDiagramSettingsForm; }
    // Called with each point position while a save runs (tests look at the progress window).
    std::function<void(TMarkersSaveProgressForm *progress)> OnSaveProgress;
    const TMarkersDiagramData &Data() const { return FData; }
    // Adds one point and redraws.
    void AddPoint(const QDateTime &when, const QByteArray &bytes);
    // Adds many points and redraws once.
    void AddPoints(const QList<TMarkersPoint> &points);
    // Shades the interval (a selected sample's moment and its neighbourhood); a null
    // interval removes the shade.
    void SetSelectInterval(const QDateTime &from, const QDateTime &to);
    QAreaSeries *SelectSeries() const { return FSelectSeries; }

    // Writes the points to a file (no questions); false with the reason.
    bool SaveToFile(const QString &path, QString *error);
    // "Save to file...": the save dialog, the ".dat" extension, the overwrite question.
    void SaveToFileDialog();

    QAction *Action(const QString &caption) const;
    bool AutoScroll() const { return FAutoScrollHorizOn; }
    void SetAutoScroll(bool on);
    // The visible time window.
    QDateTime VisibleMin() const;
    QDateTime VisibleMax() const;
    bool Zoomed() const { return !FAxisAuto; }
    QScrollBar *ScrollBar() const { return FScroll; }
    QLineSeries *Series(int line) const { return FSeries.value(line); }
    // The line titles on the value axis, from the bottom up.
    QStringList AxisLabels() const;
    // The caption rule, also run on every show.
    void RefreshCaption();
    // A caption that replaces the rule (empty: the rule again).
    void SetFixedCaption(const QString &caption)
    {
        FFixedCaption = caption;
        RefreshCaption();
    }

    std::function<void(TGenMarkersForm *sender)> OnWinShow;
    std::function<void(TGenMarkersForm *sender)> OnWinClose;

protected:
    void AddPointFromHolder(const QDateTime &when, const TBaseStatusAndErrorHolder &holder);
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildLines();
    void Redraw();
    void RedrawIfShown();
    void ApplyTimeRange();
    void ZoomBy(double factor);
    void ResetZoom();
    void ScrollByStep(int direction);
    void ScrollBarMoved(int value);
    void UpdateScrollBar();
    void UpdateActions();
    void ApplyLook();
    void SaveAfterChoice(const QString &path);
    qint64 SpanMs() const;

    int FMyDevID;
    int FMyNodeID;
    const THART_Generic *FDeviceInfo;
    TMarkersDiagramData FData;
    bool FAutoScrollHorizOn = false;
    bool FAxisAuto = true;
    qint64 FViewMin = 0, FViewMax = 0; // ms since the epoch, while zoomed
    bool FUpdatingScroll = false;
    bool FDirty = false;
    TMarkersDiagramSettings FDiagramSettings;
    QPointer<TMarkersDiagramSettingsForm> FDiagramSettingsForm;

    QChart *FChart;
    QChartView *FView;
    QDateTimeAxis *FAxisX;
    QCategoryAxis *FAxisY;
    QScrollBar *FScroll;
    QList<QLineSeries *> FSeries;
    QList<QAction *> FActions;
    QAreaSeries *FSelectSeries = nullptr;
    QString FFixedCaption;
};

class TQorZR560MarkersForm : public TGenMarkersForm {
    Q_OBJECT
public:
    TQorZR560MarkersForm(QWidget *parent, int myDevID, int myNodeID, const THART_Generic *device);
    ~TQorZR560MarkersForm() override;

    // Attaches to a status holder (none detaches); a point is added at every end of its update.
    void SetStatusANDErrorFields(TBaseStatusAndErrorHolder *holder);
    void SetAutoRefresh(bool on) { FAutoRefresh = on; }
    // Where the time of a point comes from (tests).
    std::function<QDateTime()> Clock;

private:
    TBaseStatusAndErrorHolder *FHolder = nullptr;
    std::unique_ptr<TAdditionalTransStatusErrorEventLink> FLink;
    bool FAutoRefresh = true;
};

} // namespace orvex
