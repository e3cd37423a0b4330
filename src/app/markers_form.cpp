// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/markers_form.h"

#include "app/message_dlg.h"
#include "base/format.h"
#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "recording/recording_sampler.h"
#include "recording/zr560_sample_source.h"

#include <QAction>
#include <QAreaSeries>
#include <QApplication>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDateTimeAxis>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPen>
#include <QProgressBar>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace orvex {

namespace {

// Each line takes a band of this height; its stair runs from the band's foot (0) to one above.
constexpr double kBand = 1.5;
// The span shown around a single point.
constexpr qint64 kMinSpanMs = 10 * 1000;

// The path lives in a function-local static, shared by every markers window and set through
// SetSettingsFileName. While it is empty, settings are neither read nor written.
QString &settingsFileName()
{
    static QString path;
    return path;
}

// Smallest point limit accepted, both when reading the ini and in the settings dialog.
constexpr int kMinPoints = 10;

} // namespace

// --- settings ------------------------------------------------------------------------------

TMarkersDiagramSettings TMarkersDiagramSettings::Read(QSettings &ini)
{
    // Starts from the defaults, so a missing key keeps its default value.
    TMarkersDiagramSettings s;
    ini.beginGroup(QStringLiteral("MarkersDiagram"));
    // Stored values are clamped. A MaxElemSzam of 3 in the file becomes 10, and one above
    // markersfile::kMaxItems becomes that limit.
    s.MaxElemSzam = std::clamp(ini.value(QStringLiteral("MaxElemSzam"), s.MaxElemSzam).toInt(), kMinPoints,
                               markersfile::kMaxItems);
    s.AutoScroll = ini.value(QStringLiteral("AutoScroll"), s.AutoScroll).toBool();
    s.Grid = ini.value(QStringLiteral("Grid"), s.Grid).toBool();
    s.LineWidth = std::clamp(ini.value(QStringLiteral("LineWidth"), s.LineWidth).toInt(), 1, 10);
    ini.endGroup();
    return s;
}

// Writes the same four keys under the group Read uses, without clamping; Read clamps them on the
// way back in.
void TMarkersDiagramSettings::Write(QSettings &ini) const
{
    ini.beginGroup(QStringLiteral("MarkersDiagram"));
    ini.setValue(QStringLiteral("MaxElemSzam"), MaxElemSzam);
    ini.setValue(QStringLiteral("AutoScroll"), AutoScroll);
    ini.setValue(QStringLiteral("Grid"), Grid);
    ini.setValue(QStringLiteral("LineWidth"), LineWidth);
    ini.endGroup();
}

// The spin box ranges match Read's clamps, so nothing the dialog returns would be altered on the
// next read.
TMarkersDiagramSettingsForm::TMarkersDiagramSettingsForm(QWidget *parent, const TMarkersDiagramSettings &current)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Diagram settings"));
    auto *form = new QFormLayout(this);
    FMaxPoints = new QSpinBox;
    FMaxPoints->setRange(kMinPoints, markersfile::kMaxItems);
    FMaxPoints->setValue(current.MaxElemSzam);
    FAutoScroll = new QCheckBox;
    FAutoScroll->setChecked(current.AutoScroll);
    FGrid = new QCheckBox;
    FGrid->setChecked(current.Grid);
    FLineWidth = new QSpinBox;
    FLineWidth->setRange(1, 10);
    FLineWidth->setValue(current.LineWidth);
    form->addRow(QStringLiteral("Most points:"), FMaxPoints);
    form->addRow(QStringLiteral("Auto scroll:"), FAutoScroll);
    form->addRow(QStringLiteral("Grid:"), FGrid);
    form->addRow(QStringLiteral("Line width:"), FLineWidth);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

TMarkersDiagramSettings TMarkersDiagramSettingsForm::Values() const
{
    TMarkersDiagramSettings s;
    s.MaxElemSzam = FMaxPoints->value();
    s.AutoScroll = FAutoScroll->isChecked();
    s.Grid = FGrid->isChecked();
    s.LineWidth = FLineWidth->value();
    return s;
}

// --- saving progress -----------------------------------------------------------------------

TMarkersSaveProgressForm::TMarkersSaveProgressForm(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Saving..."));
    auto *layout = new QVBoxLayout(this);
    FText = new QLabel;
    FBar = new QProgressBar;
    FBar->setRange(0, 100);
    layout->addWidget(FText);
    layout->addWidget(FBar);
    setMinimumWidth(300);
}

void TMarkersSaveProgressForm::SetProgress(int done, int total)
{
    // done counts points already written and is shown one-based, capped at total. For done=4 and
    // total=10 this shows "Point 5 of 10" and 40%; done=10 shows "Point 10 of 10".
    FText->setText(QStringLiteral("Point %1 of %2").arg(std::min(done + 1, total)).arg(total));
    // The product is taken in qint64 so done*100 cannot overflow an int; a total of zero shows 0%.
    FBar->setValue(total > 0 ? int(qint64(done) * 100 / total) : 0);
}

QString TMarkersSaveProgressForm::Text() const { return FText->text(); }
int TMarkersSaveProgressForm::Percent() const { return FBar->value(); }

// --- the window ----------------------------------------------------------------------------

TGenMarkersForm::TGenMarkersForm(QWidget *parent, int myDevID, int myNodeID, const THART_Generic *device,
                                 QList<TMarkersLine> lines)
    : QWidget(parent, Qt::Window), FMyDevID(myDevID), FMyNodeID(myNodeID), FDeviceInfo(device),
      FData(std::move(lines))
{
    setObjectName(QStringLiteral("MarkersForm"));
    resize(900, 620);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *bar = new QToolBar;
    layout->addWidget(bar);
    // Each action's object name is its caption, which is how Action() and the context menu find it
    // later; every action is kept in FActions.
    auto add = [&](const char *caption, auto fn, bool onBar = true) {
        auto *a = new QAction(QString::fromLatin1(caption), this);
        a->setObjectName(QString::fromLatin1(caption));
        connect(a, &QAction::triggered, this, fn);
        FActions.append(a);
        if (onBar)
            bar->addAction(a);
        return a;
    };
    // ZoomBy divides the shown span by the factor, so 1.05 narrows the view and 0.95 widens it.
    add("Zoom +", [this] { ZoomBy(1.05); });
    add("Zoom -", [this] { ZoomBy(0.95); });
    add("Reset Zoom", [this] { ResetZoom(); });
    add("Diagram settings", [this] { ShowSettings(); });
    add("Clear Diagram", [this] { ClearDiagram(); });
    add("Save to file...", [this] { SaveToFileDialog(); });
    // Being checkable, the action's triggered signal passes the new checked state into
    // SetAutoScroll.
    QAction *scroll = add("Auto scroll", [this](bool on) { SetAutoScroll(on); });
    scroll->setCheckable(true);

    FChart = new QChart;
    FChart->legend()->hide();
    FAxisX = new QDateTimeAxis;
    FAxisX->setTitleText(QStringLiteral("Elapsed Time"));
    FAxisX->setFormat(QStringLiteral("HH:mm:ss"));
    FChart->addAxis(FAxisX, Qt::AlignBottom);
    FAxisY = new QCategoryAxis;
    FAxisY->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    FChart->addAxis(FAxisY, Qt::AlignLeft);
    FView = new QChartView(FChart);
    FView->setRubberBand(QChartView::RectangleRubberBand);
    FView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The context menu reuses the toolbar's own actions by caption, so enabled states stay in
    // step.
    connect(FView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu menu(this);
        menu.addAction(Action(QStringLiteral("Clear Diagram")));
        QMenu *zoom = menu.addMenu(QStringLiteral("Zoom"));
        for (const char *c : {"Zoom +", "Zoom -", "Reset Zoom"})
            zoom->addAction(Action(QString::fromLatin1(c)));
        menu.addAction(Action(QStringLiteral("Diagram settings")));
        menu.exec(FView->mapToGlobal(pos));
    });
    layout->addWidget(FView, 1);
    // The scroll bar runs 0..100 as a percentage of the room the view can move in. It stays
    // disabled until the view is zoomed by hand.
    FScroll = new QScrollBar(Qt::Horizontal);
    FScroll->setRange(0, 100);
    FScroll->setEnabled(false);
    connect(FScroll, &QScrollBar::valueChanged, this, &TGenMarkersForm::ScrollBarMoved);
    layout->addWidget(FScroll);
    // The series must exist before ApplyLook sets their pens.
    BuildLines();
    if (!settingsFileName().isEmpty()) {
        QSettings ini(settingsFileName(), QSettings::IniFormat);
        FDiagramSettings = TMarkersDiagramSettings::Read(ini);
    }
    // The point limit is applied to the data before anything is drawn.
    FData.SetMaxPoints(FDiagramSettings.MaxElemSzam);
    FAutoScrollHorizOn = FDiagramSettings.AutoScroll;
    scroll->setChecked(FAutoScrollHorizOn);
    ApplyLook();
    ApplyTimeRange();
    // A rectangle drawn with the mouse zooms the time axis: the view follows it from then on.
    connect(FAxisX, &QDateTimeAxis::rangeChanged, this, [this](const QDateTime &min, const QDateTime &max) {
        // Ranges set by the code itself raise FUpdatingScroll, so only a range the user drew
        // switches to manual view.
        if (FUpdatingScroll)
            return;
        FAxisAuto = false;
        FViewMin = min.toMSecsSinceEpoch();
        FViewMax = max.toMSecsSinceEpoch();
        UpdateScrollBar();
    });
    UpdateActions();
    RefreshCaption();
}

// The guarded pointer is null once the dialog has freed itself on close, and deleting null does
// nothing.
TGenMarkersForm::~TGenMarkersForm() { delete FDiagramSettingsForm.data(); }

void TGenMarkersForm::SetSettingsFileName(const QString &path) { settingsFileName() = path; }

// Linear search by object name; an unknown caption gives null.
QAction *TGenMarkersForm::Action(const QString &caption) const
{
    for (QAction *a : FActions)
        if (a->objectName() == caption)
            return a;
    return nullptr;
}

void TGenMarkersForm::BuildLines()
{
    const QList<TMarkersLine> &lines = FData.Lines();
    const int n = int(lines.size());
    for (int i = 0; i < n; ++i) {
        auto *s = new QLineSeries;
        s->setName(lines.at(i).Title);
        // Two lines share a title: the series is known by its bit.
        s->setProperty("tag", lines.at(i).Key());
        FChart->addSeries(s);
        s->setColor(Qt::black); // after adding: the chart's theme colours it otherwise
        s->attachAxis(FAxisX);
        s->attachAxis(FAxisY);
        FSeries.append(s);
    }
    // Line 0 on top, each in its own band. The axis takes its categories from the bottom up;
    // category labels must differ, so a repeated title gets a trailing blank.
    for (int i = n - 1; i >= 0; --i) {
        const double foot = (n - 1 - i) * kBand;
        QString label = lines.at(i).Title;
        // A second "Alarm" becomes "Alarm ", a third "Alarm  ".
        while (FAxisY->categoriesLabels().contains(label))
            label += QLatin1Char(' ');
        // With labels placed on the value, each title sits half a unit above its band's foot.
        FAxisY->append(label, foot + 0.5);
    }
    // For three lines the axis runs from -0.25 to 4.25, a quarter unit of margin below the lowest
    // band. With no lines it runs from -0.25 to 1.
    FAxisY->setRange(-0.25, n > 0 ? n * kBand - 0.25 : 1.0);
    FAxisY->setLabelsColor(Qt::black);
}

// Rebuilds every series from all stored points, then resets the time axis and the action states.
void TGenMarkersForm::Redraw()
{
    // New data moves the axes by itself: that is no zoom of the user's.
    FUpdatingScroll = true;
    const int n = int(FData.Lines().size());
    for (int line = 0; line < n; ++line) {
        // Uses the same band foot as BuildLines, so each series lands beside its label.
        const double foot = (n - 1 - line) * kBand;
        QList<QPointF> pts;
        pts.reserve(FData.Count() * 2);
        for (int p = 0; p < FData.Count(); ++p) {
            const double x = double(FData.Point(p).Time.toMSecsSinceEpoch());
            const double y = foot + FData.Value(p, line);
            // A stair: the value holds until the next point.
            if (!pts.isEmpty() && pts.last().y() != y)
                pts.append(QPointF(x, pts.last().y()));
            pts.append(QPointF(x, y));
        }
        FSeries.at(line)->replace(pts);
    }
    // The flag is lowered before ApplyTimeRange, which raises it again around its own axis change.
    FUpdatingScroll = false;
    ApplyTimeRange();
    UpdateActions();
}

// Milliseconds from first to last point; 0 for no points or a single one.
qint64 TGenMarkersForm::SpanMs() const
{
    if (FData.Count() == 0)
        return 0;
    return FData.Point(0).Time.msecsTo(FData.Point(FData.Count() - 1).Time);
}

// Picks the time window from one of three sources: the last 10 s up to now when there are no
// points, all points in auto mode, or the stored view in manual mode. Auto scroll may then
// recentre that window.
void TGenMarkersForm::ApplyTimeRange()
{
    qint64 min = 0, max = 0;
    if (FData.Count() == 0) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        min = now - kMinSpanMs;
        max = now;
    } else if (FAxisAuto) {
        min = FData.Point(0).Time.toMSecsSinceEpoch();
        max = FData.Point(FData.Count() - 1).Time.toMSecsSinceEpoch();
        if (max - min < kMinSpanMs)
            max = min + kMinSpanMs;
    } else {
        min = FViewMin;
        max = FViewMax;
    }
    if (FAutoScrollHorizOn && FData.Count() > 0) {
        // Keep the width, the newest point in the middle.
        const qint64 width = max - min;
        const qint64 newest = FData.Point(FData.Count() - 1).Time.toMSecsSinceEpoch();
        min = newest - width / 2;
        max = min + width;
        if (!FAxisAuto) {
            FViewMin = min;
            FViewMax = max;
        }
    }
    FUpdatingScroll = true;
    FAxisX->setRange(QDateTime::fromMSecsSinceEpoch(min), QDateTime::fromMSecsSinceEpoch(max));
    FUpdatingScroll = false;
    UpdateScrollBar();
}

QStringList TGenMarkersForm::AxisLabels() const { return FAxisY->categoriesLabels(); }

QDateTime TGenMarkersForm::VisibleMin() const { return FAxisX->min(); }
QDateTime TGenMarkersForm::VisibleMax() const { return FAxisX->max(); }

// A 10000 ms view zoomed by 1.05 gets a half-width of about 4761 ms, so it shows about 9522 ms
// around the same middle. The half-width floor of 500 keeps the view at least 1 s wide.
void TGenMarkersForm::ZoomBy(double factor)
{
    if (FData.Count() == 0)
        return;
    // Zoom about the middle of what is shown.
    const qint64 min = FAxisX->min().toMSecsSinceEpoch();
    const qint64 max = FAxisX->max().toMSecsSinceEpoch();
    const qint64 mid = min + (max - min) / 2;
    const qint64 half = std::max<qint64>(500, qint64(double(max - min) / factor / 2.0));
    FAxisAuto = false;
    FViewMin = mid - half;
    FViewMax = mid + half;
    ApplyTimeRange();
}

// Back to auto mode; zoomReset also undoes any rubber-band zoom on the chart.
void TGenMarkersForm::ResetZoom()
{
    FAxisAuto = true;
    FChart->zoomReset();
    ApplyTimeRange();
}

void TGenMarkersForm::ScrollByStep(int direction)
{
    if (FData.Count() == 0)
        return;
    // One step is 1% of the data span and at least 1 ms; a 60000 ms span moves 600 ms per key
    // press.
    const qint64 step = std::max<qint64>(1, SpanMs() / 100) * direction;
    FAxisAuto = false;
    FViewMin = FAxisX->min().toMSecsSinceEpoch() + step;
    FViewMax = FAxisX->max().toMSecsSinceEpoch() + step;
    ApplyTimeRange();
}

// Shows where the view starts, as a percentage of the room left when the view width is taken from
// the data span. With a 100000 ms span, a 20000 ms view and a view start 40000 ms after the first
// point, this gives 40000*100/80000 = 50. A view wider than the span shows 0.
void TGenMarkersForm::UpdateScrollBar()
{
    FScroll->setEnabled(!FAxisAuto && FData.Count() > 1);
    if (FAxisAuto || FData.Count() < 2)
        return;
    const qint64 first = FData.Point(0).Time.toMSecsSinceEpoch();
    const qint64 room = SpanMs() - (FViewMax - FViewMin);
    const int pos = room > 0 ? int(std::clamp<qint64>((FViewMin - first) * 100 / room, 0, 100)) : 0;
    // Raised so the valueChanged from setValue is ignored by ScrollBarMoved.
    FUpdatingScroll = true;
    FScroll->setValue(pos);
    FUpdatingScroll = false;
}

// Inverse of UpdateScrollBar. With 80000 ms of room, value 50 puts the view start 40000 ms after
// the first point and keeps the width.
void TGenMarkersForm::ScrollBarMoved(int value)
{
    if (FUpdatingScroll || FAxisAuto || FData.Count() < 2)
        return;
    // The window keeps its width and moves within the span of the points.
    const qint64 width = FViewMax - FViewMin;
    const qint64 room = std::max<qint64>(0, SpanMs() - width);
    FViewMin = FData.Point(0).Time.toMSecsSinceEpoch() + room * value / 100;
    FViewMax = FViewMin + width;
    FUpdatingScroll = true;
    // The axis is set directly, which skips ApplyTimeRange's auto-scroll recentring while the bar
    // is dragged.
    FAxisX->setRange(QDateTime::fromMSecsSinceEpoch(FViewMin), QDateTime::fromMSecsSinceEpoch(FViewMax));
    FUpdatingScroll = false;
}

void TGenMarkersForm::SetAutoScroll(bool on)
{
    // A change goes through SetDiagramSettings, which sets the flag and the check, redraws and
    // saves. Only a value equal to the stored setting reaches the code below.
    if (on != FDiagramSettings.AutoScroll) {
        TMarkersDiagramSettings s = FDiagramSettings;
        s.AutoScroll = on;
        SetDiagramSettings(s); // kept like every other chart setting
        return;
    }
    FAutoScrollHorizOn = on;
    if (QAction *a = Action(QStringLiteral("Auto scroll")))
        a->setChecked(on);
    ApplyTimeRange();
}

void TGenMarkersForm::UpdateActions()
{
    // Saving and clearing are offered only while there are points.
    const bool points = FData.Count() > 0;
    Action(QStringLiteral("Save to file..."))->setEnabled(points);
    Action(QStringLiteral("Clear Diagram"))->setEnabled(points);
}

void TGenMarkersForm::AddPoint(const QDateTime &when, const QByteArray &bytes)
{
    FData.AddPoint(when, bytes);
    RedrawIfShown();
}

void TGenMarkersForm::AddPoints(const QList<TMarkersPoint> &points)
{
    for (const TMarkersPoint &p : points)
        FData.AddPoint(p.Time, p.Values);
    RedrawIfShown();
}

// The selection is a translucent area spanning the whole Y axis between from and to, created on
// first use. An invalid time on either end clears it.
void TGenMarkersForm::SetSelectInterval(const QDateTime &from, const QDateTime &to)
{
    if (!FSelectSeries) {
        auto *upper = new QLineSeries(this);
        auto *lower = new QLineSeries(this);
        FSelectSeries = new QAreaSeries(upper, lower);
        FSelectSeries->setName(QStringLiteral("Select"));
        FChart->addSeries(FSelectSeries);
        FSelectSeries->attachAxis(FAxisX);
        FSelectSeries->attachAxis(FAxisY);
        FSelectSeries->setColor(QColor(0, 120, 215, 60));
        FSelectSeries->setBorderColor(QColor(0, 120, 215, 120));
    }
    if (!from.isValid() || !to.isValid()) {
        FSelectSeries->upperSeries()->clear();
        FSelectSeries->lowerSeries()->clear();
        return;
    }
    const double x0 = double(from.toMSecsSinceEpoch()), x1 = double(to.toMSecsSinceEpoch());
    // The height is read at call time, so it matches the Y range set in BuildLines.
    const double top = FAxisY->max(), bottom = FAxisY->min();
    FSelectSeries->upperSeries()->replace({QPointF(x0, top), QPointF(x1, top)});
    FSelectSeries->lowerSeries()->replace({QPointF(x0, bottom), QPointF(x1, bottom)});
}

void TGenMarkersForm::AddPointFromHolder(const QDateTime &when, const TBaseStatusAndErrorHolder &holder)
{
    FData.AddPoint(when, holder);
    RedrawIfShown();
}

void TGenMarkersForm::RedrawIfShown()
{
    // A hidden diagram keeps gathering points and draws them when it is shown.
    if (isVisible()) {
        Redraw();
        return;
    }
    // The flag is consumed by showEvent, which draws once on the next show.
    FDirty = true;
    UpdateActions();
}

void TGenMarkersForm::ClearDiagram()
{
    FData.Clear();
    // Clearing also drops any manual zoom.
    FAxisAuto = true;
    Redraw();
}

void TGenMarkersForm::SetMaxElemSzam(int max)
{
    FData.SetMaxPoints(max);
    // Keeps the limit the data actually took, which may differ from the argument; it is not
    // written to the settings file here.
    FDiagramSettings.MaxElemSzam = FData.MaxPoints();
    Redraw();
}

void TGenMarkersForm::ShowSettings()
{
    // One at a time; a dialog already answered may still be waiting to be freed.
    if (FDiagramSettingsForm && FDiagramSettingsForm->isVisible()) {
        FDiagramSettingsForm->raise();
        return;
    }
    // The dialog frees itself on close, and FDiagramSettingsForm then reads as null.
    auto *dlg = new TMarkersDiagramSettingsForm(this, FDiagramSettings);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    FDiagramSettingsForm = dlg;
    // Only OK applies the values; Cancel leaves the settings as they are.
    connect(dlg, &QDialog::accepted, this, [this, dlg] { SetDiagramSettings(dlg->Values()); });
    dlg->open();
}

void TGenMarkersForm::SetDiagramSettings(const TMarkersDiagramSettings &s)
{
    // The limit is compared before FDiagramSettings is replaced, and set on the data only when it
    // differs.
    const bool pointsChanged = s.MaxElemSzam != FData.MaxPoints();
    FDiagramSettings = s;
    if (pointsChanged)
        FData.SetMaxPoints(s.MaxElemSzam);
    FAutoScrollHorizOn = s.AutoScroll;
    if (QAction *a = Action(QStringLiteral("Auto scroll")))
        a->setChecked(s.AutoScroll);
    ApplyLook();
    Redraw();
    // Every applied change is saved at once when a settings file is set.
    if (!settingsFileName().isEmpty()) {
        QSettings ini(settingsFileName(), QSettings::IniFormat);
        FDiagramSettings.Write(ini);
    }
}

void TGenMarkersForm::ApplyLook()
{
    FAxisX->setGridLineVisible(FDiagramSettings.Grid);
    FAxisY->setGridLineVisible(FDiagramSettings.Grid);
    for (QLineSeries *series : FSeries) {
        // setPen replaces the whole pen, so the colour is set again with the width.
        QPen pen = series->pen();
        pen.setWidth(FDiagramSettings.LineWidth);
        pen.setColor(Qt::black);
        series->setPen(pen);
    }
}

// A fixed caption wins. Otherwise the device's identity and tag are used when a device is known,
// the node and device numbers when both are non-negative, and the bare title otherwise.
void TGenMarkersForm::RefreshCaption()
{
    if (!FFixedCaption.isEmpty()) {
        setWindowTitle(FFixedCaption);
        return;
    }
    QString caption = QStringLiteral("Markers Diagram");
    if (FDeviceInfo) {
        const TDeviceIdentData &id = FDeviceInfo->DeviceIdentData();
        caption += Fmt(" ( Node [%0.2d] Device: [%0.2x.%0.2x.%0.6x] - %s )", FMyNodeID, id.FactoryID(), id.TypeID(),
                       id.DevID(), FDeviceInfo->Tag());
    } else if (FMyNodeID >= 0 && FMyDevID >= 0) {
        caption += Fmt(" ( Node [%0.2d] [%d] )", FMyNodeID, FMyDevID);
    }
    setWindowTitle(caption);
}

void TGenMarkersForm::Show()
{
    RefreshCaption();
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TGenMarkersForm::showEvent(QShowEvent *event)
{
    // exchange reads and clears the flag in one step, so points gathered while hidden are drawn
    // once.
    if (std::exchange(FDirty, false))
        Redraw();
    RefreshCaption();
    QWidget::showEvent(event);
    if (OnWinShow)
        OnWinShow(this);
}

void TGenMarkersForm::closeEvent(QCloseEvent *event)
{
    // The callback runs before the base class handles the close.
    if (OnWinClose)
        OnWinClose(this);
    QWidget::closeEvent(event);
}

void TGenMarkersForm::keyPressEvent(QKeyEvent *event)
{
    // Arrows scroll by 1% of the data span; plus and minus zoom like the toolbar buttons.
    switch (event->key()) {
    case Qt::Key_Left: ScrollByStep(-1); return;
    case Qt::Key_Right: ScrollByStep(1); return;
    case Qt::Key_Plus: ZoomBy(1.05); return;
    case Qt::Key_Minus: ZoomBy(0.95); return;
    default: QWidget::keyPressEvent(event);
    }
}

// Writes a snapshot of all points, with the device record when one is known, and returns the
// writer's result; error text comes from the writer.
bool TGenMarkersForm::SaveToFile(const QString &path, QString *error)
{
    TMarkersFileContent c;
    c.Version = TRecordingSampler::RecordFileVersion();
    // The user's formats as they are now, passed to the writer: nothing process-wide changes.
    c.LocalSettings.LoadSystemSettings();
    c.Creation = QDateTime::currentDateTime();
    // Drops the milliseconds from the creation time.
    c.Creation.setTime(QTime(c.Creation.time().hour(), c.Creation.time().minute(), c.Creation.time().second()));
    if (FDeviceInfo) {
        c.HasDevice = true;
        c.Device = RecordDeviceData(*FDeviceInfo);
    }
    for (int i = 0; i < FData.Count(); ++i)
        c.Points.append(FData.Point(i));
    // The window waits while the file is written; the progress window tells the point.
    auto *progress = new TMarkersSaveProgressForm(this);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->SetProgress(0, int(c.Points.size()));
    progress->show();
    const QPointer<TMarkersSaveProgressForm> guard(progress);
    // The guard is null if the progress window was closed while saving, and updates are then
    // skipped. Every 100th point lets repaints run, with user input kept out.
    const bool ok = SaveMarkersFile(path, c, error, [this, guard](qsizetype done, qsizetype total) {
        if (!guard)
            return;
        guard->SetProgress(int(done), int(total));
        if (OnSaveProgress)
            OnSaveProgress(guard);
        if (done % 100 == 0)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    // Closes the progress window if it is still there; a null guard makes this a no-op.
    delete guard.data();
    return ok;
}

void TGenMarkersForm::SaveToFileDialog()
{
    if (FData.Count() == 0)
        return;
    QString path = TMessageDlg::SaveFileName(this, QStringLiteral("Save to file..."), QString(),
                                             QStringLiteral("Markers data files|*.dat|All files|*.*"), nullptr);
    if (path.isEmpty())
        return;
    const QFileInfo fi(path);
    // The extension is forced: "log.txt" becomes "log.dat" and "a.b.c" becomes "a.b.dat".
    path = fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".dat"));
    if (QFileInfo::exists(path)) {
        TMessageDlg::Ask(this, TMessageDlg::Warning, QStringLiteral("The file already exists!\r\nOverwrite?"),
                         TMessageDlg::Yes | TMessageDlg::Cancel, [this, path](int answer) {
                             // Cancel reopens the save dialog so another name can be chosen.
                             if (answer == TMessageDlg::Yes)
                                 SaveAfterChoice(path);
                             else
                                 SaveToFileDialog();
                         });
        return;
    }
    SaveAfterChoice(path);
}

void TGenMarkersForm::SaveAfterChoice(const QString &path)
{
    // The window is disabled while the file is written, so nothing can change the points mid-save.
    setEnabled(false);
    QString error;
    const bool ok = SaveToFile(path, &error);
    setEnabled(true);
    if (!ok)
        TMessageDlg::Show(this, TMessageDlg::Error, QStringLiteral("The markers file could not be saved!\r\n%1").arg(error));
}

// --- the ZR560 ----------------------------------------------------------------------------

TQorZR560MarkersForm::TQorZR560MarkersForm(QWidget *parent, int myDevID, int myNodeID, const THART_Generic *device)
    : TGenMarkersForm(parent, myDevID, myNodeID, device, Zr560MarkersLines())
{
}

// Unregisters from the holder so no event reaches a destroyed window.
TQorZR560MarkersForm::~TQorZR560MarkersForm() { SetStatusANDErrorFields(nullptr); }

void TQorZR560MarkersForm::SetStatusANDErrorFields(TBaseStatusAndErrorHolder *holder)
{
    // Setting the same holder again does nothing, and the old holder is unregistered before
    // switching. The link is created once and reused for each later holder.
    if (holder == FHolder)
        return;
    if (FHolder && FLink)
        FHolder->UnRegisterLink(FLink.get());
    FHolder = holder;
    if (!FHolder)
        return;
    if (!FLink) {
        FLink = std::make_unique<TAdditionalTransStatusErrorEventLink>();
        FLink->OnEndUpdate = [this](TBaseStatusAndErrorHolder *sender) {
            // Each finished holder update adds one point, stamped by Clock or the current time
            // truncated to whole seconds, but only while FAutoRefresh is on.
            if (!FAutoRefresh || !sender)
                return;
            QDateTime now = Clock ? Clock() : QDateTime::currentDateTime();
            now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
            AddPointFromHolder(now, *sender);
        };
        // A holder that is being destroyed clears FHolder, so no later unregister reaches it.
        FLink->OnDestroying = [this](TBaseStatusAndErrorHolder *) { FHolder = nullptr; };
    }
    FHolder->RegisterLink(FLink.get());
}

} // namespace orvex
