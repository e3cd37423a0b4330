// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/trend_window.h"

#include "app/message_dlg.h"
#include "base/format.h"
#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "hart/meas_block.h"
#include "network/network_types.h"
#include "trend/archive_settings.h"
#include "trend/trend_archive.h"
#include "trend/trend_data.h"
#include "trend/trend_decimate.h"

#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDateTimeAxis>
#include <QFormLayout>
#include <QGraphicsLineItem>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace orvex {

namespace {

// Function-local static so that every trend window reads the same path. It stays empty until
// SetSettingsFileName is called, and while it is empty the chart settings are neither read nor
// written.
QString &settingsFileName()
{
    static QString path;
    return path;
}

// Both questions use \r\n as the line break inside the message box text.
const char kRecordingQuestion[] = "The recording is in progress now!\r\nAre you sure Exit and Cancel the current recording?";
const char kStartPollingQuestion[] =
    "The \"Polling\" mode is not active! Start now?\r\nIf you want to start later, just click on the \"No\" button!";

// Lines a "Save Trend" step writes before the event loop runs again.
constexpr qsizetype kSaveLinesPerStep = 2000;
// The narrowest time range the chart shows (ms).
constexpr qint64 kMinSpanMs = 10'000;

// Counts the decimals needed to show one increment, stopping at six. Example: 0.01 gives step
// 0.01, then 0.1, then 1.0, so the format is "%.2f". An increment of 1 or more gives "%.0f". An
// increment of 0 never grows, so the loop stops at six decimals.
QString labelFormat(double increment)
{
    int decimals = 0;
    for (double step = increment; step < 0.999 && decimals < 6; step *= 10)
        ++decimals;
    return QStringLiteral("%.%1f").arg(decimals);
}

// Gives the series menu actions their keys. Indexes 0 to 8 get Shift+1 to Shift+9, index 9 wraps
// to Shift+0, and indexes 10 to 35 get Shift+A to Shift+Z. From index 36 on, the action has no
// shortcut.
QKeySequence seriesShortcut(int index)
{
    if (index < 10)
        return QKeySequence(Qt::SHIFT | Qt::Key((Qt::Key_0 + (index + 1) % 10)));
    if (index < 36)
        return QKeySequence(Qt::SHIFT | Qt::Key(Qt::Key_A + (index - 10)));
    return {};
}

} // namespace

// --- creation ------------------------------------------------------------------------------------

TGenTrendWindow::TGenTrendWindow(QWidget *parent, THART_Generic *device, int32_t MyDevID, int32_t MyNodeID)
    : QMainWindow(parent, Qt::Window), FMyConnetID{MyNodeID, MyDevID}, FDevice(device),
      FData(std::make_unique<TTrendData>()), FArchiveSettings(std::make_unique<TArchiveSettings>()),
      FArchive(std::make_unique<TTrendArchive>(FData.get(), FArchiveSettings.get()))
{
    // Qt must not delete the window on close: closeEvent and FreeAndNotQuestion decide that, and
    // the latter frees it with deleteLater.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("TrendWindow_%1_%2").arg(MyNodeID).arg(MyDevID));
    // The chart settings are read only when a settings file has been named; otherwise the defaults
    // of TTrendDiagramSettings stay.
    if (!settingsFileName().isEmpty()) {
        QSettings ini(settingsFileName(), QSettings::IniFormat);
        FDiagramSettings = TTrendDiagramSettings::Read(ini);
    }

    // A single-shot timer with interval 0 merges many ScheduleRedraw calls in one event loop pass
    // into one Redraw.
    FRedrawTimer = new QTimer(this);
    FRedrawTimer->setSingleShot(true);
    FRedrawTimer->setInterval(0);
    connect(FRedrawTimer, &QTimer::timeout, this, [this] { Redraw(); });
    // This timer repeats with interval 0, so SaveTrendTick runs on every event loop pass until it
    // stops the timer itself.
    FSaveTimer = new QTimer(this);
    FSaveTimer->setInterval(0);
    connect(FSaveTimer, &QTimer::timeout, this, [this] { SaveTrendTick(); });

    // Every axis change made while the window is built counts as set by the program, so
    // TimeAxisRangeChanged does not turn on zoom mode.
    const QScopedValueRollback<bool> guard(FAxisChanging, true);
    FChart = new QChart;
    FChart->legend()->setAlignment(Qt::AlignBottom);
    FAxisX = new QDateTimeAxis;
    FAxisX->setFormat(QStringLiteral("hh:mm:ss"));
    FAxisX->setTickCount(6);
    FChart->addAxis(FAxisX, Qt::AlignBottom);
    // rangeChanged fires both for the program's changes and for the user's rubber band.
    // FAxisChanging tells them apart in TimeAxisRangeChanged.
    connect(FAxisX, &QDateTimeAxis::rangeChanged, this, &TGenTrendWindow::TimeAxisRangeChanged);
    // The number of pixel columns follows the plot's width.
    connect(FChart, &QChart::plotAreaChanged, this, [this] { ScheduleRedraw(); });
    FChartView = new QChartView(FChart);
    // Dragging a rectangle zooms the chart. The new time range reaches TimeAxisRangeChanged, which
    // keeps it as the zoomed view.
    FChartView->setRubberBand(QChartView::RectangleRubberBand);
    FChartView->viewport()->setMouseTracking(true);
    // With mouse tracking on, eventFilter gets moves without a pressed button, which drive the
    // cursor readout.
    FChartView->viewport()->installEventFilter(this);
    FScroll = new QScrollBar(Qt::Horizontal);
    FScroll->setEnabled(false);
    connect(FScroll, &QScrollBar::valueChanged, this, &TGenTrendWindow::ScrollBarMoved);

    // The panels must exist before CreateActions, which reads their visibility and adds buttons
    // into their layouts.
    CreatePanels();
    CreateActions();

    // PV becomes series 0 and Current series 1. ApplyAxisRange and the RefreshUnits of the derived
    // windows rely on these indexes.
    TSeriesSpec pv;
    pv.Title = QStringLiteral("PV");
    pv.Color = QColor(Qt::red);
    pv.Shown = true;
    AddSeries(pv);
    TSeriesSpec current;
    current.Title = QStringLiteral("Current");
    current.Color = QColor(0, 128, 0);
    current.RightSide = true;
    current.Increment = 0.01;
    current.Shown = true;
    current.Unit = QStringLiteral("mA");
    AddSeries(current);
    // "Last update" is filled by AddMeasuredValues in the derived windows.
    AddValueField(QStringLiteral("Last update"));

    resize(1000, 600);
    RefreshTitle();
    RefreshDeviceInfo();
    RefreshStatistics();
    UpdateActions();
}

// Deleting null QPointers is harmless, so each dialog is deleted only if it is still open.
TGenTrendWindow::~TGenTrendWindow()
{
    // The dialogs read the archive settings: they go before them (Qt would free them, as
    // children, only after the members).
    delete FArchiveListSettings.data();
    delete FArchiveSettingsForm.data();
    delete FDiagramSettingsForm.data();
    // The save timer stops before the save is aborted, so no step can run on an aborted save.
    FSaveTimer->stop();
    FArchive->AbortSaveTrend();
    FArchive->CloseArchiveFile();
    // The owner hears about the window only after the archive file has been closed.
    if (OnTrendWinClosed)
        OnTrendWinClosed(this);
}

// Writes through the reference that settingsFileName returns, so later windows and dialogs use the
// new path.
void TGenTrendWindow::SetSettingsFileName(const QString &path) { settingsFileName() = path; }

// Every action keeps its caption as objectName, which is the key Action() looks it up by. FActions
// holds them in creation order.
QAction *TGenTrendWindow::AddAction(QMenu *menu, const char *caption, std::function<void()> fn, bool checkable)
{
    auto *a = new QAction(QString::fromLatin1(caption), this);
    a->setObjectName(QString::fromLatin1(caption));
    a->setCheckable(checkable);
    connect(a, &QAction::triggered, this, [fn = std::move(fn)] { fn(); });
    menu->addAction(a);
    FActions.append(a);
    return a;
}

// Needs CreatePanels to have run first: the View entries read the panels' visibility and the
// buttons go into their layouts.
void TGenTrendWindow::CreateActions()
{
    QMenu *archive = menuBar()->addMenu(QStringLiteral("Archive"));
    AddAction(archive, "Start", [this] { StartRecording(); });
    AddAction(archive, "Stop", [this] { StopRecording(); });
    AddAction(archive, "Save Trend", [this] { SaveTrend(); });
    AddAction(archive, "Clear Diagram", [this] { ClearDiagram(); });
    archive->addSeparator();
    AddAction(archive, "Settings", [this] { ShowArchiveSettings(); });
    AddAction(archive, "Archive Save List", [this] { ShowArchiveListSettings(); });

    QMenu *diagram = menuBar()->addMenu(QStringLiteral("Diagram"));
    AddAction(diagram, "Zoom +", [this] { ZoomIn(); });
    AddAction(diagram, "Zoom -", [this] { ZoomOut(); });
    AddAction(diagram, "Reset Zoom", [this] { ResetZoom(); });
    // The check mark itself carries the state. SetAutoScrollHorizOn reads it after each trigger.
    AddAction(diagram, "Auto Scroll", [this] { SetAutoScrollHorizOn(Action(QStringLiteral("Auto Scroll"))->isChecked()); },
              true);
    // Turning the cursor off hides the cross lines, which UpdateCursor creates only on first use,
    // and empties the readout.
    AddAction(diagram, "Cursor", [this] {
        FCursorOn = Action(QStringLiteral("Cursor"))->isChecked();
        if (!FCursorOn) {
            if (FCrossV)
                FCrossV->hide();
            if (FCrossH)
                FCrossH->hide();
            FCursorText->clear();
        }
    }, true);
    diagram->addSeparator();
    AddAction(diagram, "Diagram settings", [this] { ShowDiagramSettings(); });

    // AddSeries puts each series action before the separator, so the series come first in creation
    // order, then Show All and Hide All.
    FSeriesMenu = menuBar()->addMenu(QStringLiteral("Series"));
    FSeriesMenu->addSeparator();
    AddAction(FSeriesMenu, "Show All", [this] {
        for (int i = 0; i < SeriesCount(); ++i)
            SetSeriesShown(i, true);
    });
    AddAction(FSeriesMenu, "Hide All", [this] {
        for (int i = 0; i < SeriesCount(); ++i)
            SetSeriesShown(i, false);
    });

    QMenu *view = menuBar()->addMenu(QStringLiteral("View"));
    // Panel toggles are created with an empty function. Disconnecting triggered right away keeps
    // that empty function from ever being called, and toggled drives SetPanelVisible instead.
    auto panel = [&](const char *caption, QWidget *w) {
        QAction *a = AddAction(view, caption, {}, true);
        // The check is set before toggled is connected, so building the menu changes no panel.
        // FCursorBox is hidden by CreatePanels and so starts unchecked.
        a->setChecked(w->isVisibleTo(this) || !w->isHidden());
        disconnect(a, &QAction::triggered, this, nullptr);
        connect(a, &QAction::toggled, this, [this, w](bool on) { SetPanelVisible(w, on); });
    };
    panel("Show Left Panel", FLeftPanel);
    panel("Show Right Panel", FRightPanel);
    panel("Show Bottom Panel", FBottomPanel);
    panel("Show Buttons Panel", FButtonsPanel);
    panel("Show Measured Values", FValuesBox);
    panel("Show Device Info", FDeviceInfoBox);
    panel("Show Cursor Menu", FCursorBox);
    panel("Show Archive Settings", FArchiveSettingsBox);
    panel("Show Archive Info", FArchiveInfoBox);
    view->addSeparator();
    // Flips one shared state and sets every panel check to it. Only checks that actually change
    // emit toggled, so only those panels call SetPanelVisible.
    AddAction(view, "All Panels On/Off", [this] {
        FAllPanelVisibleState = !FAllPanelVisibleState;
        for (const char *caption : {"Show Left Panel", "Show Right Panel", "Show Bottom Panel", "Show Buttons Panel",
                                    "Show Measured Values", "Show Device Info", "Show Cursor Menu",
                                    "Show Archive Settings", "Show Archive Info"})
            Action(QString::fromLatin1(caption))->setChecked(FAllPanelVisibleState);
    });

    // The buttons panel carries the archive and zoom actions.
    auto *row = qobject_cast<QHBoxLayout *>(FButtonsPanel->layout());
    for (const char *caption : {"Start", "Stop", "Save Trend", "Clear Diagram", "Zoom +", "Zoom -", "Reset Zoom"}) {
        auto *b = new QToolButton;
        b->setDefaultAction(Action(QString::fromLatin1(caption)));
        // The buttons layout starts with a stretch and the polling lamp. Inserting at count minus
        // two puts each new button after the earlier ones, ahead of those two items.
        row->insertWidget(row->count() - 2, b);
    }
    auto *settingsRow = qobject_cast<QVBoxLayout *>(FArchiveSettingsBox->layout());
    for (const char *caption : {"Settings", "Archive Save List"}) {
        auto *b = new QToolButton;
        b->setDefaultAction(Action(QString::fromLatin1(caption)));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        settingsRow->addWidget(b);
    }
}

// Builds the left panel (values, device info, cursor), the right panel (archive), and the bottom
// bar with scrollbar and buttons. A horizontal splitter holds them around the chart.
void TGenTrendWindow::CreatePanels()
{
    // Each label is recorded under its caption in FFields, which is the key SetFieldText and Field
    // look it up by.
    auto field = [this](QFormLayout *form, const QString &caption) {
        auto *label = new QLabel;
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(caption + QLatin1Char(':'), label);
        FFields.emplace_back(caption, label);
        return label;
    };

    FLeftPanel = new QWidget;
    auto *left = new QVBoxLayout(FLeftPanel);
    FValuesBox = new QGroupBox(QStringLiteral("Measured Values"));
    FValuesBox->setLayout(new QFormLayout);
    FDeviceInfoBox = new QGroupBox(QStringLiteral("Device Info"));
    auto *info = new QFormLayout(FDeviceInfoBox);
    for (const char *caption : {"Device ID", "Manufacturer", "Device Type", "Tag", "Descriptor"})
        field(info, QString::fromLatin1(caption));
    FCursorBox = new QGroupBox(QStringLiteral("Cursor"));
    FCursorText = new QLabel;
    FCursorText->setWordWrap(true);
    (new QVBoxLayout(FCursorBox))->addWidget(FCursorText);
    // The cursor box starts hidden and is shown only through its View entry.
    FCursorBox->hide();
    left->addWidget(FValuesBox);
    left->addWidget(FDeviceInfoBox);
    left->addWidget(FCursorBox);
    left->addStretch();

    FRightPanel = new QWidget;
    auto *right = new QVBoxLayout(FRightPanel);
    FArchiveSettingsBox = new QGroupBox(QStringLiteral("Archive Settings"));
    auto *settings = new QVBoxLayout(FArchiveSettingsBox);
    FArchivePath = new QLabel;
    FArchivePath->setWordWrap(true);
    FArchivePath->setObjectName(QStringLiteral("ArchivePath"));
    settings->addWidget(FArchivePath);
    FArchiveInfoBox = new QGroupBox(QStringLiteral("Archive Info"));
    auto *stats = new QFormLayout(FArchiveInfoBox);
    for (const char *caption : {"Trend Size", "Saved records", "File Size", "Disk free"})
        field(stats, QString::fromLatin1(caption));
    right->addWidget(FArchiveSettingsBox);
    right->addWidget(FArchiveInfoBox);
    right->addStretch();

    FButtonsPanel = new QWidget;
    auto *buttons = new QHBoxLayout(FButtonsPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    FLamp = new QLabel;
    FLamp->setObjectName(QStringLiteral("PollingLamp"));
    FLamp->setFixedSize(16, 16);
    FLamp->setToolTip(QStringLiteral("Polling status"));
    buttons->addWidget(FLamp);

    FBottomPanel = new QWidget;
    auto *bottom = new QVBoxLayout(FBottomPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(FScroll);
    bottom->addWidget(FButtonsPanel);

    auto *center = new QWidget;
    auto *centerLayout = new QVBoxLayout(center);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    centerLayout->addWidget(FChartView, 1);
    centerLayout->addWidget(FBottomPanel);

    auto *split = new QSplitter(Qt::Horizontal);
    split->addWidget(FLeftPanel);
    split->addWidget(center);
    split->addWidget(FRightPanel);
    // Only the chart column grows when the window is resized. The side panels keep their splitter
    // sizes.
    split->setStretchFactor(1, 1);
    split->setSizes({180, 640, 180});
    setCentralWidget(split);
}

// Creates the line series and its own value axis, attaches both axes and adds a checkable menu
// entry. It also registers an archive column with the same title, and returns the new index.
int TGenTrendWindow::AddSeries(const TSeriesSpec &spec)
{
    // Attaching axes sets their ranges; that is no zoom.
    const QScopedValueRollback<bool> guard(FAxisChanging, true);
    // The index is the count before the push_back below. The toggled lambda captures it, so series
    // must never be removed or reordered.
    const int index = SeriesCount();
    TSeriesEntry e;
    e.Spec = spec;
    e.Unit = spec.Unit;
    e.Series = new QLineSeries;
    e.Series->setName(spec.Title);
    QPen pen(spec.Color);
    pen.setWidth(FDiagramSettings.LineWidth);
    e.Series->setPen(pen);
    FChart->addSeries(e.Series);
    e.Axis = new QValueAxis;
    e.Axis->setTitleText(TitleWithUnit(spec.Title, spec.Unit));
    e.Axis->setLabelFormat(labelFormat(spec.Increment));
    // Extra axes never draw grid lines, so only the main axes mark the plot.
    e.Axis->setGridLineVisible(FDiagramSettings.Grid && !spec.ExtraAxis);
    if (spec.ExtraAxis) {
        QFont font = e.Axis->titleFont();
        font.setBold(true);
        e.Axis->setTitleFont(font);
        e.Axis->setTitleBrush(QBrush(Qt::blue));
        // Both counters go up once for each extra-axis series added.
        ++FExtraSeriesNum;
        ++FExtraAxisNum;
    }
    // A fixed-range axis keeps 0 to 100: ApplyAxisRange and StepVerticalAxes both skip it.
    if (spec.FixedRange)
        e.Axis->setRange(0, 100);
    FChart->addAxis(e.Axis, spec.RightSide ? Qt::AlignRight : Qt::AlignLeft);
    e.Series->attachAxis(FAxisX);
    e.Series->attachAxis(e.Axis);
    e.Series->setVisible(spec.Shown);
    e.Axis->setVisible(spec.Shown);

    e.MenuAction = new QAction(spec.Title, this);
    e.MenuAction->setObjectName(QStringLiteral("Series_") + spec.Title);
    e.MenuAction->setCheckable(true);
    e.MenuAction->setChecked(spec.Shown);
    // Uses the index computed above, so the shortcuts follow the order in which series are added.
    e.MenuAction->setShortcut(seriesShortcut(index));
    // Keeps the menu check and the series visibility in step; SetSeriesShown blocks this signal
    // when it sets the check itself.
    connect(e.MenuAction, &QAction::toggled, this, [this, index](bool on) { SetSeriesShown(index, on); });
    // actions().value(index) is the item now at that position. For the first series this is the
    // separator; for later ones it is the separator that follows the earlier series actions. If
    // the index is past the end, value() gives null and the action is appended.
    FSeriesMenu->insertAction(FSeriesMenu->actions().value(index), e.MenuAction);

    // The archive column list gets the series title as its field name. SetSeriesUnit and the list
    // dialog's shown callback find it by that title.
    FArchiveSettings->DataFieldsMap().Add(spec.Title, spec.Shown, spec.Unit);
    FSeries.push_back(e);
    // Built before the first point: the store takes one more column.
    if (FData->IsEmpty())
        FData->SetSeriesCount(SeriesCount());
    // Margins are recomputed because an extra axis may have been added or shown.
    LayoutExtraAxes();
    return index;
}

// Adds a selectable caption/label row to the Measured Values box and records it like the fields of
// CreatePanels.
QLabel *TGenTrendWindow::AddValueField(const QString &caption)
{
    auto *label = new QLabel;
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    static_cast<QFormLayout *>(FValuesBox->layout())->addRow(caption + QLatin1Char(':'), label);
    FFields.emplace_back(caption, label);
    return label;
}

// The row has no caption, so this widget is not recorded in FFields and cannot be reached through
// Field().
void TGenTrendWindow::AddValueWidget(QWidget *w)
{
    static_cast<QFormLayout *>(FValuesBox->layout())->addRow(QString(), w);
}

// A linear search where the first matching caption wins. An unknown caption gives null, which
// makes SetFieldText do nothing and FieldText return an empty string.
QLabel *TGenTrendWindow::Field(const QString &caption) const
{
    for (const auto &[name, label] : FFields)
        if (name == caption)
            return label;
    return nullptr;
}

QString TGenTrendWindow::FieldText(const QString &caption) const
{
    const QLabel *label = Field(caption);
    return label ? label->text() : QString();
}

void TGenTrendWindow::SetFieldText(const QString &caption, const QString &text)
{
    if (QLabel *label = Field(caption))
        label->setText(text);
}

// Searches the plain actions by caption first, then the series entries by "Series_" plus the
// title. A series whose title matches a plain action caption is therefore hidden behind that
// action.
QAction *TGenTrendWindow::Action(const QString &caption) const
{
    for (QAction *a : FActions)
        if (a->objectName() == caption)
            return a;
    for (const TSeriesEntry &e : FSeries)
        if (e.MenuAction->objectName() == QStringLiteral("Series_") + caption)
            return e.MenuAction;
    return nullptr;
}

// --- texts ---------------------------------------------------------------------------------------

QString TGenTrendWindow::TitleWithUnit(const QString &title, const QString &unit)
{
    // Replaces or adds the bracketed unit after a title. Examples: ("PV","bar") gives "PV [bar]";
    // ("PV [bar]","bar") returns the title unchanged; ("PV [bar]","mA") gives "PV [mA]"; ("PV
    // [bar]","") gives "PV".
    const qsizetype open = title.indexOf(QLatin1Char('['));
    if (open < 0)
        return unit.isEmpty() ? title : title + QStringLiteral(" [") + unit + QLatin1Char(']');
    QString base = title.left(open);
    if (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    const qsizetype close = title.indexOf(QLatin1Char(']'), open);
    // If there is no closing bracket, everything after '[' is taken as the current unit.
    const QString current = title.mid(open + 1, close < 0 ? -1 : close - open - 1);
    if (current == unit)
        return title;
    return unit.isEmpty() ? base : base + QStringLiteral(" [") + unit + QLatin1Char(']');
}

// Without a device, the ids print as zeros and the tag is empty.
QString TGenTrendWindow::GetMyConnectedIDInStr() const
{
    uint16_t factory = 0, type = 0;
    uint32_t id = 0;
    QString tag;
    if (FDevice) {
        const TDeviceIdentData &d = FDevice->DeviceIdentData();
        factory = d.FactoryID();
        type = d.TypeID();
        id = d.DevID();
        tag = d.Tag();
    }
    return Fmt("Node [%0.2d] Device: ([%0.2x.%0.2x.%0.6x] - %s)", FMyConnetID.MyNodeID, factory, type, id, tag);
}

void TGenTrendWindow::RefreshTitle()
{
    setWindowTitle(QStringLiteral("Measured Values Trend Diagram - ") + GetMyConnectedIDInStr());
}

// Without a device, the device info labels keep their previous text.
void TGenTrendWindow::RefreshDeviceInfo()
{
    if (!FDevice)
        return;
    const TDeviceIdentData &d = FDevice->DeviceIdentData();
    SetFieldText(QStringLiteral("Device ID"), Fmt("%0.6x", d.DevID()));
    SetFieldText(QStringLiteral("Manufacturer"), Fmt("%0.2x", d.FactoryID()));
    SetFieldText(QStringLiteral("Device Type"), Fmt("%0.2x", d.TypeID()));
    SetFieldText(QStringLiteral("Tag"), d.Tag());
    SetFieldText(QStringLiteral("Descriptor"), d.Descriptor());
}

// Asks the archive to update its figures first, so the labels below show current file size, free
// space and saved count.
void TGenTrendWindow::RefreshStatistics()
{
    FArchive->RefreshStatistics();
    const qsizetype points = FData->Count();
    // A count of zero shows "-" rather than the number.
    SetFieldText(QStringLiteral("Trend Size"), points > 0 ? Fmt("%0.2d", qint64(points)) : QStringLiteral("-"));
    const qint64 saved = FArchive->SavedRecordNum();
    SetFieldText(QStringLiteral("Saved records"), saved > 0 ? Fmt("%0.2d", saved) : QStringLiteral("-"));
    SetFieldText(QStringLiteral("File Size"), TTrendArchive::FormatByteSize(FArchive->FileSize()));
    SetFieldText(QStringLiteral("Disk free"), TTrendArchive::FormatByteSize(FArchive->FreeSpace()));
    const QString path = FArchiveSettings->FilePath();
    FArchivePath->setText(path.isEmpty() ? QStringLiteral("(no archive file)") : path);
    QLabel *free = Field(QStringLiteral("Disk free"));
    const bool low = FArchive->FreeSpaceLow();
    free->setStyleSheet(low ? QStringLiteral("background: yellow;") : QString());
    free->setToolTip(low ? QString::fromLatin1(TTrendArchive::LowFreeSpaceText) : QString());
    // The flag keeps the warning box from coming back on every refresh while space stays low. The
    // yellow mark and tooltip are updated on every call.
    if (low && !FFreeSpaceWarned) {
        FFreeSpaceWarned = true;
        TMessageDlg::Show(this, TMessageDlg::Warning, QString::fromLatin1(TTrendArchive::LowFreeSpaceText));
    }
}

// Archive changes are blocked while recording or saving, and zoom or save need at least one point.
// Example: while recording, only Stop and, with points, the zoom actions are enabled.
void TGenTrendWindow::UpdateActions()
{
    const bool rec = FArchive->RecordingOn();
    const bool sav = FArchive->SavingInProgress();
    const bool points = !FData->IsEmpty();
    auto set = [this](const char *caption, bool on) {
        if (QAction *a = Action(QString::fromLatin1(caption)))
            a->setEnabled(on);
    };
    set("Start", !rec && !sav);
    set("Stop", rec);
    set("Save Trend", points && !rec && !sav);
    set("Clear Diagram", !rec && !sav);
    set("Settings", !rec && !sav);
    set("Archive Save List", !rec && !sav);
    set("Zoom +", points);
    set("Zoom -", points);
    set("Reset Zoom", points);
}

// Maps the polling state to the lamp colour. Any state not listed clears the lamp style.
void TGenTrendWindow::UpdatePollingState(int pstate)
{
    switch (pstate) {
    case pps_Waiting: FLampColor = QColor(Qt::yellow); break;
    case pps_Receiving: FLampColor = QColor(0, 128, 0); break;
    case pps_Answered: FLampColor = QColor(0, 255, 0); break;
    case pps_NoAnswer:
    case pps_AnsweredError: FLampColor = QColor(Qt::red); break;
    default: FLampColor = QColor(); break;
    }
    FLamp->setStyleSheet(FLampColor.isValid()
                             ? QStringLiteral("background: %1; border-radius: 8px;").arg(FLampColor.name())
                             : QString());
}

// --- points --------------------------------------------------------------------------------------

QDateTime TGenTrendWindow::AppendPoint(const std::vector<float> &values, uint64_t invalidMask)
{
    // Drops the milliseconds, so every point lies on a whole second. The same rounded time is
    // returned for the "Last update" label.
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    FData->Append(now.toMSecsSinceEpoch(), values.data(), int(values.size()), invalidMask);
    return now;
}

void TGenTrendWindow::AddTrendPoint(const QDateTime &at, const std::vector<float> &values, uint64_t invalidMask)
{
    // Unlike AppendPoint, the caller's time is kept as given, and the window counts, redraws and
    // updates its actions here.
    FData->Append(at.toMSecsSinceEpoch(), values.data(), int(values.size()), invalidMask);
    FMeasuredRecordNum = FData->Count();
    ScheduleRedraw();
    UpdateActions();
}

bool TGenTrendWindow::IsTrendEmpty() const { return FData->IsEmpty(); }

bool TGenTrendWindow::RecordingOn() const { return FArchive->RecordingOn(); }

bool TGenTrendWindow::SavingInProgress() const { return FArchive->SavingInProgress(); }

// The state is stored before the virtual AddMeasuredValues runs, because that method reads it
// through LastPollingState.
void TGenTrendWindow::UpdateMeasValues(int pstate)
{
    UpdatePollingState(pstate);
    // Stored after the lamp is updated; AddMeasuredValues, called next, reads this value.
    FLastPollingState = pstate;
    UpdateMeasValues();
}

// Does nothing more when the derived window added no point. Otherwise it moves the view, redraws,
// records to the archive and refreshes labels and actions.
void TGenTrendWindow::UpdateMeasValues()
{
    if (!AddMeasuredValues())
        return;
    FMeasuredRecordNum = FData->Count();
    // Auto scroll moves only a zoomed view, keeping its width, so that DateTimeStep seconds are
    // left after the newest point. Example: a 60 s span, a last point at T and a step of 10 give a
    // view from T-50 s to T+10 s. An unzoomed view fits all data in Redraw anyway.
    if (FAutoScrollHorizOn && FZoomed) {
        const qint64 span = FViewMax - FViewMin;
        FViewMax = FData->LastTime() + qint64(FDiagramSettings.DateTimeStep) * 1000;
        FViewMin = FViewMax - span;
    }
    ScheduleRedraw();
    RefreshTitle();
    RefreshDeviceInfo();
    // While a Save Trend is running, new points are not recorded; the archive gets them only from
    // this path.
    if (FArchive->RecordingOn() && !FArchive->SavingInProgress()) {
        const TTrendArchive::TResult r = FArchive->RecordNewPoint();
        // ar_Nothing means no line was due, so it is not reported like the other non-OK results.
        if (r != TTrendArchive::ar_OK && r != TTrendArchive::ar_Nothing)
            ShowArchiveResult(r, false);
    }
    RefreshStatistics();
    UpdateActions();
}

// --- series and axes -----------------------------------------------------------------------------

QLineSeries *TGenTrendWindow::ChartSeries(int i) const
{
    // Any index out of range gives null, an empty title, or (in SeriesShown) false.
    return i >= 0 && i < SeriesCount() ? FSeries[size_t(i)].Series : nullptr;
}

QValueAxis *TGenTrendWindow::SeriesAxis(int i) const
{
    return i >= 0 && i < SeriesCount() ? FSeries[size_t(i)].Axis : nullptr;
}

QString TGenTrendWindow::SeriesTitle(int i) const
{
    return i >= 0 && i < SeriesCount() ? FSeries[size_t(i)].Spec.Title : QString();
}

bool TGenTrendWindow::SeriesShown(int i) const { return ChartSeries(i) && ChartSeries(i)->isVisible(); }

// Sets the menu check and the visibility of both the series and its axis, then redraws at once so
// that a newly shown series gets its points.
void TGenTrendWindow::SetSeriesShown(int i, bool on)
{
    if (i < 0 || i >= SeriesCount())
        return;
    TSeriesEntry &e = FSeries[size_t(i)];
    {
        // The blocker stops toggled from calling this method again while the check is set.
        const QSignalBlocker block(e.MenuAction);
        e.MenuAction->setChecked(on);
    }
    // Nothing more to do when the visibility already matches; only the check may have needed
    // syncing.
    if (e.Series->isVisible() == on)
        return;
    {
        // Hiding or showing an axis can change the time axis range, and that must not count as a
        // user zoom.
        const QScopedValueRollback<bool> guard(FAxisChanging, true);
        e.Series->setVisible(on);
        e.Axis->setVisible(on);
    }
    // Redraw runs right away, not through the timer, so a shown series is filled before the next
    // paint.
    LayoutExtraAxes();
    Redraw();
}

// Counts the visible extra axes on each side to pick the chart margins.
void TGenTrendWindow::LayoutExtraAxes()
{
    // Qt Charts places the axes of the shown series side by side by itself; what is left
    // is to keep the chart's margins small when no extra axis is shown.
    int left = 0, right = 0;
    for (const TSeriesEntry &e : FSeries)
        if (e.Spec.ExtraAxis && e.Series->isVisible())
            ++(e.Spec.RightSide ? right : left);
    // A margin of 4 is used on a side that has a visible extra axis, and 10 on a side that has
    // none.
    FChart->setMargins(QMargins(left > 0 ? 4 : 10, 10, right > 0 ? 4 : 10, 10));
}

// Keeps the axis title and the archive column unit in step with the device's unit. Out-of-range
// indexes are ignored.
void TGenTrendWindow::SetSeriesUnit(int series, const QString &unit)
{
    if (series < 0 || series >= SeriesCount())
        return;
    TSeriesEntry &e = FSeries[size_t(series)];
    e.Unit = unit;
    const QString title = TitleWithUnit(e.Axis->titleText(), unit);
    if (title != e.Axis->titleText())
        e.Axis->setTitleText(title);
    // The archive column is found by the series title, as registered in AddSeries; if it is
    // missing, only the axis changes.
    if (TMappingDataFieldsItem *column = FArchiveSettings->DataFieldsMap().FindByFieldName(e.Spec.Title))
        column->SetFieldMUnit(unit);
}

// Applies line width and grid to every series and to the time axis, then redraws. It writes
// nothing to the settings file.
void TGenTrendWindow::SetDiagramSettings(const TTrendDiagramSettings &s)
{
    FDiagramSettings = s;
    for (TSeriesEntry &e : FSeries) {
        QPen pen = e.Series->pen();
        pen.setWidth(s.LineWidth);
        e.Series->setPen(pen);
        e.Axis->setGridLineVisible(s.Grid && !e.Spec.ExtraAxis);
    }
    FAxisX->setGridLineVisible(s.Grid);
    Redraw();
}

// Sets the flag and the menu check without emitting signals, so it can be called from code as well
// as from the menu.
void TGenTrendWindow::SetAutoScrollHorizOn(bool on)
{
    FAutoScrollHorizOn = on;
    if (QAction *a = Action(QStringLiteral("Auto Scroll"))) {
        const QSignalBlocker block(a);
        a->setChecked(on);
    }
}

// --- drawing -------------------------------------------------------------------------------------

void TGenTrendWindow::ScheduleRedraw()
{
    // Starts the zero-interval timer only when it is idle, so repeated calls in one pass give one
    // Redraw.
    if (!FRedrawTimer->isActive())
        FRedrawTimer->start();
}

// Cancels a pending scheduled redraw, since this one supersedes it.
void TGenTrendWindow::RedrawNow()
{
    FRedrawTimer->stop();
    Redraw();
}

// Picks the visible time range, thins every shown series down to about one point per pixel column,
// fits the value axes unless zoomed, then sets the time axis and the scrollbar.
void TGenTrendWindow::Redraw()
{
    ++FRedrawCount;
    // New series data may move the time axis by itself: only the user's changes count.
    const QScopedValueRollback<bool> guard(FAxisChanging, true);
    // With no data, the series are cleared and the last 60 s up to now are shown as an empty
    // frame.
    if (FData->IsEmpty()) {
        for (TSeriesEntry &e : FSeries)
            e.Series->clear();
        const QDateTime now = QDateTime::currentDateTime();
        FViewMax = now.toMSecsSinceEpoch();
        FViewMin = FViewMax - 60'000;
    } else if (!FZoomed) {
        // An unzoomed view covers all data, but never less than kMinSpanMs. Example: points
        // spanning 4 s give a 10 s view starting at the first point.
        FViewMin = FData->FirstTime();
        FViewMax = std::max(FData->LastTime(), FViewMin + kMinSpanMs);
    }
    if (!FData->IsEmpty()) {
        // The pixel width of the plot sets how many columns the decimator builds, with at least
        // 100.
        const int columns = std::max(100, int(FChart->plotArea().width()));
        FLastColumns = columns;
        TTrendDecimator dec;
        dec.Prepare(*FData, FViewMin, FViewMax, columns);
        QList<QPointF> pts;
        for (int i = 0; i < SeriesCount(); ++i) {
            TSeriesEntry &e = FSeries[size_t(i)];
            // Hidden series are emptied so they hold no stale points; they are filled again when
            // shown.
            if (!e.Series->isVisible()) {
                if (e.Series->count() > 0)
                    e.Series->clear();
                continue;
            }
            double lo = 0, hi = 0;
            const bool any = dec.Series(i, pts, &lo, &hi);
            e.Series->replace(pts);
            // A zoomed view keeps the value ranges the user has, including those changed by
            // StepVerticalAxes.
            if (!FZoomed)
                ApplyAxisRange(e, lo, hi, any);
        }
    }
    // Spans over one day (86 400 000 ms) add the date to the time labels.
    FAxisX->setFormat(FViewMax - FViewMin > 86'400'000 ? QStringLiteral("dd.MM. hh:mm") : QStringLiteral("hh:mm:ss"));
    // Set under the guard taken above, so TimeAxisRangeChanged ignores this change.
    FAxisX->setRange(QDateTime::fromMSecsSinceEpoch(FViewMin), QDateTime::fromMSecsSinceEpoch(FViewMax));
    UpdateScrollBar();
}

// Fits one value axis to the data range lo..hi, either padding it or widening it to a minimum
// span.
void TGenTrendWindow::ApplyAxisRange(TSeriesEntry &e, double lo, double hi, bool any)
{
    if (e.Spec.FixedRange)
        return;
    // The first series is PV. When PVAxisAuto is off, its axis takes the configured limits even if
    // no point is valid.
    if (&e == &FSeries.front() && !FDiagramSettings.PVAxisAuto) {
        e.Axis->setRange(FDiagramSettings.PVAxisMin, FDiagramSettings.PVAxisMax);
        return;
    }
    // With no valid point in the view, the axis keeps its previous range.
    if (!any)
        return;
    // A flat or nearly flat series is centred in ten increments. Example: Current has increment
    // 0.01, so a steady 4.0 mA gives 3.95..4.05.
    const double minSpan = 10 * e.Spec.Increment;
    if (hi - lo < minSpan) {
        const double mid = (hi + lo) / 2;
        lo = mid - minSpan / 2;
        hi = mid + minSpan / 2;
    } else {
        // A wider range gets 5% padding on each side. Example: 4..20 gives 3.2..20.8.
        const double pad = (hi - lo) * 0.05;
        lo -= pad;
        hi += pad;
    }
    e.Axis->setRange(lo, hi);
}

// Reacts only to ranges the user set with the mouse. Changes made by the program are filtered out
// through FAxisChanging.
void TGenTrendWindow::TimeAxisRangeChanged(const QDateTime &min, const QDateTime &max)
{
    if (FAxisChanging)
        return;
    // The user zoomed or scrolled with the mouse: that range stays until "Reset Zoom".
    FZoomed = true;
    FViewMin = min.toMSecsSinceEpoch();
    // The kept span is at least one second, even for a very narrow rubber band.
    FViewMax = std::max(max.toMSecsSinceEpoch(), FViewMin + 1000);
    ScheduleRedraw();
}

// The scrollbar works in seconds. Its range covers the data and the view together, minus the
// view's width. It is disabled when unzoomed, empty or when nothing is left to scroll.
void TGenTrendWindow::UpdateScrollBar()
{
    // Set during the update so that valueChanged, fired by the calls below, is ignored in
    // ScrollBarMoved.
    FDiagramScrollBarChanging = true;
    const qint64 span = FViewMax - FViewMin;
    if (!FZoomed || FData->IsEmpty()) {
        FScroll->setRange(0, 0);
        FScroll->setEnabled(false);
    } else {
        // Example: data from 0 to 600 s and a view of 100..160 s give lo 0 and hi 540 s. The range
        // is then 0..540, the page step 60, the single step 6 and the value 100.
        const qint64 lo = std::min(FData->FirstTime(), FViewMin);
        const qint64 hi = std::max(FData->LastTime(), FViewMax) - span;
        // The seconds are capped at INT32_MAX to fit QScrollBar's int values.
        FScroll->setRange(0, int(std::min<qint64>((hi - lo) / 1000, INT32_MAX)));
        FScroll->setPageStep(int(std::clamp<qint64>(span / 1000, 1, INT32_MAX)));
        FScroll->setSingleStep(std::max(1, FScroll->pageStep() / 10));
        FScroll->setValue(int((FViewMin - lo) / 1000));
        FScroll->setEnabled(hi > lo);
        // The millisecond origin is kept as a dynamic property, so ScrollBarMoved can turn the
        // value back into a time.
        FScroll->setProperty("base", lo);
    }
    FDiagramScrollBarChanging = false;
}

// Moves a zoomed view to the scrollbar position and keeps its width; the program's own scrollbar
// updates are ignored.
void TGenTrendWindow::ScrollBarMoved(int value)
{
    if (FDiagramScrollBarChanging || !FZoomed)
        return;
    const qint64 span = FViewMax - FViewMin;
    // value is in seconds from the stored origin. Example: origin 0 and value 100 give a start at
    // 100 000 ms.
    FViewMin = FScroll->property("base").toLongLong() + qint64(value) * 1000;
    FViewMax = FViewMin + span;
    RedrawNow();
}

// Grows each visible axis that has no fixed range by fraction of its span on both ends. Example:
// -0.05 turns 0..100 into 5..95, and 0.05 turns it into -5..105.
void TGenTrendWindow::StepVerticalAxes(double fraction)
{
    for (TSeriesEntry &e : FSeries) {
        if (!e.Series->isVisible() || e.Spec.FixedRange)
            continue;
        const double span = e.Axis->max() - e.Axis->min();
        e.Axis->setRange(e.Axis->min() - fraction * span, e.Axis->max() + fraction * span);
    }
}

// Narrows the view around its middle by 1.05 and the value axes by 5% per side. The half-width
// never drops below 500 ms, so the view stays at least 1 s wide.
void TGenTrendWindow::ZoomIn()
{
    if (FData->IsEmpty())
        return;
    FDiagramNagyitasManual = true;
    FDiagramNagyit = true;
    const qint64 mid = FViewMin + (FViewMax - FViewMin) / 2;
    // Example: a 60 s view gives a half of 30 000 / 1.05 = 28 571 ms, so the new view is about
    // 57.1 s wide.
    const qint64 half = std::max<qint64>(500, qint64(double(FViewMax - FViewMin) / 2 / 1.05));
    FZoomed = true;
    FViewMin = mid - half;
    FViewMax = mid + half;
    StepVerticalAxes(-0.05);
    RedrawNow();
    FDiagramNagyitasManual = false;
}

// Widens the view around its middle by 1/0.95 and the value axes by 5% per side. Example: 60 s
// becomes about 63.2 s.
void TGenTrendWindow::ZoomOut()
{
    // Nothing happens when the view starts at or before the epoch.
    if (FData->IsEmpty() || FViewMin <= 0)
        return;
    FDiagramNagyitasManual = true;
    FDiagramNagyit = false;
    const qint64 mid = FViewMin + (FViewMax - FViewMin) / 2;
    // Unlike ZoomIn, there is no upper limit on the new width.
    const qint64 half = qint64(double(FViewMax - FViewMin) / 2 / 0.95);
    FZoomed = true;
    FViewMin = mid - half;
    FViewMax = mid + half;
    StepVerticalAxes(0.05);
    RedrawNow();
    FDiagramNagyitasManual = false;
}

// Clearing the flag lets Redraw fit the whole data set and the value axes again.
void TGenTrendWindow::ResetZoom()
{
    FZoomed = false;
    RedrawNow();
}

// An empty or inverted range is ignored; any other range becomes the zoomed view.
void TGenTrendWindow::ZoomTo(qint64 t0, qint64 t1)
{
    if (t1 <= t0)
        return;
    FZoomed = true;
    FViewMin = t0;
    FViewMax = t1;
    RedrawNow();
}

// --- cursor --------------------------------------------------------------------------------------

bool TGenTrendWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Only mouse moves over the chart viewport count, and only while the cursor is on. The event
    // is always passed on.
    if (watched == FChartView->viewport() && event->type() == QEvent::MouseMove && FCursorOn)
        UpdateCursor(static_cast<QMouseEvent *>(event)->position());
    return QMainWindow::eventFilter(watched, event);
}

// Draws a yellow cross at the mouse position and lists the values of every shown series at the
// point nearest in time.
void TGenTrendWindow::UpdateCursor(const QPointF &viewPos)
{
    const QPointF scenePos = FChartView->mapToScene(viewPos.toPoint());
    const QRectF plot = FChart->plotArea();
    const QPointF chartPos = FChart->mapFromScene(scenePos);
    // Positions outside the plot area, and an empty chart, leave the cross and text as they were.
    if (!plot.contains(chartPos) || FData->IsEmpty() || FSeries.empty())
        return;
    // The cross lines are made on first use as children of the chart, so the chart owns and frees
    // them.
    if (!FCrossV) {
        const QPen pen(QColor(Qt::yellow), 1, Qt::SolidLine);
        FCrossV = new QGraphicsLineItem(FChart);
        FCrossH = new QGraphicsLineItem(FChart);
        FCrossV->setPen(pen);
        FCrossH->setPen(pen);
        FCrossV->setZValue(100);
        FCrossH->setZValue(100);
    }
    FCrossV->setLine(chartPos.x(), plot.top(), chartPos.x(), plot.bottom());
    FCrossH->setLine(plot.left(), chartPos.y(), plot.right(), chartPos.y());
    FCrossV->show();
    FCrossH->show();
    // The point nearest in time to the cursor.
    const qint64 t = qint64(FChart->mapToValue(chartPos, FSeries.front().Series).x());
    const std::vector<qint64> &times = FData->Times();
    // lower_bound needs Times() in ascending order, and gives the first point at or after t.
    auto it = std::lower_bound(times.begin(), times.end(), t);
    // Past the last point, the last point is used. Otherwise the earlier neighbour wins only when
    // it is strictly closer. Example: points at 10 s and 20 s, with t = 14 s, give 10 s; t = 15 s
    // gives 20 s.
    if (it == times.end())
        --it;
    else if (it != times.begin() && t - *(it - 1) < *it - t)
        --it;
    const qsizetype i = it - times.begin();
    QString text = FormatDateTime(QStringLiteral("hh:nn:ss"), QDateTime::fromMSecsSinceEpoch(*it));
    // A shown series whose value at that point is not valid prints "-".
    for (int s = 0; s < SeriesCount(); ++s)
        if (SeriesShown(s))
            text += QLatin1Char('\n') + FSeries[size_t(s)].Spec.Title + QStringLiteral(": ")
                  + (FData->IsValid(s, i) ? Fmt("%0.3f", FData->Value(s, i)) : QStringLiteral("-"));
    FCursorText->setText(text);
}

// --- archive -------------------------------------------------------------------------------------

void TGenTrendWindow::ShowArchiveResult(int result, bool starting)
{
    // An empty text from the archive means no message box is shown for this result.
    const QString text = FArchive->ResultText(TTrendArchive::TResult(result), starting);
    if (!text.isEmpty())
        TMessageDlg::Show(this, TMessageDlg::Error, text);
}

// Starts recording, asking for archive settings first when no file has been set.
void TGenTrendWindow::StartRecording()
{
    if (FArchive->RecordingOn() || FArchive->SavingInProgress())
        return;
    // The handler is connected after ShowArchiveSettings connected its own, so Apply runs first
    // and the path it checks is the new one.
    if (FArchiveSettings->FilePath().isEmpty()) {
        ShowArchiveSettings();
        // The form may be null when ShowArchiveSettings returned early, and then nothing follows.
        if (FArchiveSettingsForm)
            connect(FArchiveSettingsForm, &QDialog::accepted, this, [this] {
                if (!FArchiveSettings->FilePath().isEmpty())
                    StartRecordingNow();
            });
        return;
    }
    StartRecordingNow();
}

// Units are refreshed first, so the archive gets the device's current units when recording starts.
void TGenTrendWindow::StartRecordingNow()
{
    RefreshUnits();
    const TTrendArchive::TResult r = FArchive->StartRecording();
    RefreshStatistics();
    UpdateActions();
    if (r != TTrendArchive::ar_OK) {
        ShowArchiveResult(r, true);
        return;
    }
    // After a successful start, the user is asked whether to start polling if the network is idle,
    // since no points arrive otherwise.
    if (OnGetNetworkStatus && OnGetNetworkStatus() == sys_stat_IDLE) {
        // The answer may come after the window is gone; the QPointer turns the callback into a
        // no-op then.
        QPointer<TGenTrendWindow> self(this);
        TMessageDlg::Ask(this, TMessageDlg::Confirmation, QString::fromLatin1(kStartPollingQuestion),
                         TMessageDlg::Yes | TMessageDlg::No, [self](int answer) {
                             if (self && answer == TMessageDlg::Yes && self->OnStartPolling)
                                 self->OnStartPolling();
                         });
    }
}

// Stops recording and refreshes only the actions; the statistics update on the next refresh.
void TGenTrendWindow::StopRecording()
{
    FArchive->StopRecording();
    UpdateActions();
}

// Saves the whole trend to the archive file, asking for settings first when no file is set, in the
// same way as StartRecording.
void TGenTrendWindow::SaveTrend()
{
    if (FArchive->RecordingOn() || FArchive->SavingInProgress() || FData->IsEmpty())
        return;
    if (FArchiveSettings->FilePath().isEmpty()) {
        ShowArchiveSettings();
        if (FArchiveSettingsForm)
            connect(FArchiveSettingsForm, &QDialog::accepted, this, [this] {
                if (!FArchiveSettings->FilePath().isEmpty())
                    RunSaveTrend();
            });
        return;
    }
    RunSaveTrend();
}

void TGenTrendWindow::RunSaveTrend()
{
    // Checked again because this can run later, after the settings dialog is accepted, when the
    // state may have changed.
    if (FArchive->RecordingOn() || FArchive->SavingInProgress() || FData->IsEmpty())
        return;
    RefreshUnits();
    // ar_Running means lines are left to write in steps. Any other result ends the save at once
    // through FinishSaveTrend.
    const TTrendArchive::TResult r = FArchive->BeginSaveTrend();
    if (r != TTrendArchive::ar_Running) {
        FinishSaveTrend(r);
        return;
    }
    // The progress window is created once and then reused; as a child, it is freed with the
    // window.
    if (!FSaveProgress)
        FSaveProgress = new TTrendSaveProgressForm(this);
    FSaveProgress->SetProgress(0, FArchive->SaveTrendTotal());
    FSaveProgress->show();
    UpdateActions();
    // Written in steps from the event loop: the window and polling go on meanwhile.
    FSaveTimer->start();
}

// Each timer tick writes at most kSaveLinesPerStep lines and updates the progress. When the save
// is done or fails, the timer stops and the save finishes.
void TGenTrendWindow::SaveTrendTick()
{
    const TTrendArchive::TResult r = FArchive->SaveTrendStep(kSaveLinesPerStep);
    if (FSaveProgress)
        FSaveProgress->SetProgress(FArchive->SaveTrendDone(), FArchive->SaveTrendTotal());
    // While the save is running, only the file size label is updated; the full statistics wait for
    // FinishSaveTrend.
    if (r == TTrendArchive::ar_Running) {
        SetFieldText(QStringLiteral("File Size"), TTrendArchive::FormatByteSize(FArchive->FileSize()));
        return;
    }
    FSaveTimer->stop();
    FinishSaveTrend(r);
}

// Hides the progress, refreshes labels and actions, and reports the result.
void TGenTrendWindow::FinishSaveTrend(int result)
{
    if (FSaveProgress)
        FSaveProgress->hide();
    RefreshStatistics();
    UpdateActions();
    // A success message only when lines were actually written; all other outcomes go through
    // ResultText.
    if (result == TTrendArchive::ar_OK && FArchive->SaveTrendLinesWritten() > 0)
        TMessageDlg::Show(this, TMessageDlg::Information, QString::fromLatin1(TTrendArchive::SaveSuccessText));
    else
        ShowArchiveResult(result, false);
}

// Empties both the chart store and the archive's view of it, unless recording or saving is under
// way.
void TGenTrendWindow::ClearDiagram()
{
    if (FArchive->RecordingOn() || FArchive->SavingInProgress())
        return;
    FData->Clear();
    FArchive->ClearDiagram();
    // -1 is stored here, while the other paths store the point count.
    FMeasuredRecordNum = -1;
    FZoomed = false;
    RedrawNow();
    RefreshStatistics();
    UpdateActions();
}

// Opens the archive settings dialog, or raises the one already open; it is blocked while recording
// or saving.
void TGenTrendWindow::ShowArchiveSettings()
{
    if (FArchive->RecordingOn() || FArchive->SavingInProgress())
        return;
    // FArchiveSettingsForm clears itself when the dialog is deleted on close, so a dialog is
    // reopened only after the last one is gone.
    if (FArchiveSettingsForm) {
        FArchiveSettingsForm->raise();
        return;
    }
    auto *dlg = new TArchiveSettingsForm(this, *FArchiveSettings);
    // The dialog is freed on close, which also clears the guarded pointer for the next call.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    FArchiveSettingsForm = dlg;
    // Connected before any handler StartRecording or SaveTrend adds, so the settings are applied
    // before those handlers read them.
    connect(dlg, &QDialog::accepted, this, [this, dlg] {
        const QString before = FArchiveSettings->FilePath();
        dlg->Apply(*FArchiveSettings);
        // Another file: the one in use is closed and the counting starts again.
        if (FArchiveSettings->FilePath() != before
            || (FArchive->IsOpen() && FArchive->OpenFilePath() != FArchiveSettings->FilePath()))
            FArchive->ResetArchive();
        RefreshStatistics();
        UpdateActions();
    });
    // open() shows the dialog window-modal and returns at once; the result arrives through
    // accepted.
    dlg->open();
}

// Opens the column list dialog, which edits the archive column map directly. It is blocked while
// recording or saving.
void TGenTrendWindow::ShowArchiveListSettings()
{
    if (FArchive->RecordingOn() || FArchive->SavingInProgress())
        return;
    if (FArchiveListSettings) {
        FArchiveListSettings->raise();
        return;
    }
    // The callback maps a column name to the visibility of the series with that title; an unknown
    // name gives false.
    auto *dlg = new TArchiveListSettingsForm(this, FArchiveSettings->DataFieldsMap(), [this](const QString &name) {
        for (int i = 0; i < SeriesCount(); ++i)
            if (FSeries[size_t(i)].Spec.Title == name)
                return SeriesShown(i);
        return false;
    });
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    FArchiveListSettings = dlg;
    dlg->open();
}

// Opens the chart settings dialog; on OK, the values are applied and, when a settings file is
// named, written to it.
void TGenTrendWindow::ShowDiagramSettings()
{
    if (FDiagramSettingsForm) {
        FDiagramSettingsForm->raise();
        return;
    }
    auto *dlg = new TTrendDiagramSettingsForm(this, FDiagramSettings);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    FDiagramSettingsForm = dlg;
    // Applied first, so the file gets the settings now in effect.
    connect(dlg, &QDialog::accepted, this, [this, dlg] {
        SetDiagramSettings(dlg->Values());
        if (!settingsFileName().isEmpty()) {
            QSettings ini(settingsFileName(), QSettings::IniFormat);
            FDiagramSettings.Write(ini);
        }
    });
    dlg->open();
}

// Besides showing or hiding the panel, a redraw is scheduled for the bottom and buttons panels.
void TGenTrendWindow::SetPanelVisible(QWidget *panel, bool on)
{
    panel->setVisible(on);
    if (panel == FBottomPanel || panel == FButtonsPanel)
        ScheduleRedraw();
}

// --- showing and closing -------------------------------------------------------------------------

void TGenTrendWindow::Show()
{
    // A minimized window is restored before being brought to the front and activated.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TGenTrendWindow::showEvent(QShowEvent *event)
{
    // Labels are refreshed and the owner is told on each show; DoAfterShow is queued to run after
    // this event is handled.
    QMainWindow::showEvent(event);
    RefreshTitle();
    RefreshDeviceInfo();
    RefreshStatistics();
    ScheduleRedraw();
    if (OnTrendWinShow)
        OnTrendWinShow(this);
    // The zero-delay timer runs OnTrendWinAfterShow after the show event has finished.
    QTimer::singleShot(0, this, [this] { DoAfterShow(); });
}

// Only hides the program requested are reported; spontaneous hides from the window system are not.
void TGenTrendWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    if (!event->spontaneous() && OnTrendWinHide)
        OnTrendWinHide(this);
}

void TGenTrendWindow::DoAfterShow()
{
    if (OnTrendWinAfterShow)
        OnTrendWinAfterShow(this);
}

// Closing never goes through Qt. The window hides, minimizes or frees itself according to its
// close setting.
void TGenTrendWindow::closeEvent(QCloseEvent *event)
{
    // The window decides itself what closing means; Qt only hears the outcome.
    event->ignore();
    // A teardown is already running, so the close request is dropped.
    if (FCloseFolyamatban)
        return;
    // A minimized window with this flag set is freed without asking the owner.
    if (isMinimized() && FTrendWinMyCloseATMinimize) {
        CloseANDFree();
        return;
    }
    // A local copy of the default setting goes to the owner's callback, and the result is acted
    // on.
    TTrendWinCloseSettings setting = FTrenWinMyCloseSettings;
    if (OnTrendWinCloseQwery)
        OnTrendWinCloseQwery(this, setting);
    CloseWith(setting);
}

// Hide and minimize keep the window alive and notify the owner; free may ask first; twcs_None does
// nothing.
void TGenTrendWindow::CloseWith(TTrendWinCloseSettings setting)
{
    switch (setting) {
    case twcs_WinCloseHide:
        hide();
        if (OnTrendWinClose)
            OnTrendWinClose(this);
        break;
    case twcs_WinCloseMinimize:
        showMinimized();
        if (OnTrendWinClose)
            OnTrendWinClose(this);
        break;
    case twcs_WinCloseFree: CloseANDFree(); break;
    case twcs_None: break;
    }
}

// Frees at once when no recording or save is running; otherwise it asks first, showing at most one
// question at a time.
void TGenTrendWindow::CloseANDFree()
{
    if (!FArchive->RecordingOn() && !FArchive->SavingInProgress()) {
        FreeAndNotQuestion();
        return;
    }
    // A question is already on screen, so repeated close requests do not stack boxes.
    if (FCloseQuestionOpen)
        return;
    FCloseQuestionOpen = true;
    // The QPointer guards the callback against the window having been deleted meanwhile.
    QPointer<TGenTrendWindow> self(this);
    TMessageDlg::Ask(this, TMessageDlg::Confirmation, QString::fromLatin1(kRecordingQuestion),
                     TMessageDlg::Yes | TMessageDlg::No, [self](int answer) {
                         if (!self)
                             return;
                         self->FCloseQuestionOpen = false;
                         if (answer == TMessageDlg::Yes)
                             self->FreeAndNotQuestion();
                     });
}

// Runs only once: it stops the save steps, aborts the save, stops recording, hides, and queues
// deletion for the event loop; the destructor then closes the archive file.
void TGenTrendWindow::FreeAndNotQuestion()
{
    // The flag also makes closeEvent ignore later close requests.
    if (FCloseFolyamatban)
        return;
    FCloseFolyamatban = true;
    // The timer stops before the abort so that no SaveTrendTick runs on the aborted save.
    FSaveTimer->stop();
    FArchive->AbortSaveTrend();
    FArchive->StopRecording();
    hide();
    deleteLater();
}

// --- the generic window --------------------------------------------------------------------------

THARTGenTrendWindow::THARTGenTrendWindow(QWidget *parent, THART_Generic *device, int32_t MyDevID, int32_t MyNodeID)
    : TGenTrendWindow(parent, device, MyDevID, MyNodeID)
{
    // Adds an extra-axis series with an increment of 0.001, which gives three label decimals.
    auto extra = [this](const char *title, QColor color, bool right, int offset) {
        TSeriesSpec s;
        s.Title = QString::fromLatin1(title);
        s.Color = color;
        s.RightSide = right;
        s.ExtraAxis = true;
        s.ExtraOffset = offset;
        s.Increment = 0.001;
        AddSeries(s);
    };
    // SV, TV and QV become series 2, 3 and 4 after PV and Current; RefreshUnits and the five-value
    // point depend on this order.
    extra("SV", QColor(Qt::blue), false, 55);
    extra("TV", QColor(0, 0, 128), false, 110);
    extra("QV", QColor(Qt::black), true, 50);
    // These value rows follow "Last update", which the base constructor added.
    for (const char *caption : {"PV", "Current", "SV", "TV", "QV"})
        AddValueField(QString::fromLatin1(caption));
    // Sets the axis units from the device's measured block right away, if there is one.
    RefreshUnits();
}

// Appends one point of five values from the device's measured block and updates the value labels.
// It returns false, so that UpdateMeasValues stops, when polling gave no usable answer or no block
// exists.
bool THARTGenTrendWindow::AddMeasuredValues()
{
    // Only the two answered states give a point; other states add nothing.
    const int state = LastPollingState();
    if (state != pps_AllAnswered && state != pps_NotAllAnswered)
        return false;
    const THART_GenericMeasBlock *m = Device() ? Device()->MeasBlock() : nullptr;
    if (!m)
        return false;
    // A pass that did not bring every answer leaves values that are not valid.
    const bool valid = state == pps_AllAnswered && m->Valid();
    // The values go in series order. The mask 0x1F covers all five values at once, so a partial or
    // non-valid pass leaves no value of that point valid.
    const QDateTime at = AppendPoint({m->PV(), m->Current(), m->SV(), m->TV(), m->QV()}, valid ? 0 : 0x1F);
    RefreshUnits();
    SetFieldText(QStringLiteral("Last update"), FormatDateTime(QStringLiteral("hh:nn:ss"), at));
    SetFieldText(QStringLiteral("PV"), Fmt("%0.3f %s", m->PV(), m->PVUnit()));
    SetFieldText(QStringLiteral("Current"), Fmt("%f mA", m->Current()));
    SetFieldText(QStringLiteral("SV"), Fmt("%0.3f %s", m->SV(), m->SVUnit()));
    SetFieldText(QStringLiteral("TV"), Fmt("%0.3f %s", m->TV(), m->TVUnit()));
    SetFieldText(QStringLiteral("QV"), Fmt("%0.3f %s", m->QV(), m->QVUnit()));
    return true;
}

// Sets the units of series 0 to 4 from the block; without a block, the units stay as they are.
void THARTGenTrendWindow::RefreshUnits()
{
    const THART_GenericMeasBlock *m = Device() ? Device()->MeasBlock() : nullptr;
    if (!m)
        return;
    // The indexes follow the order the series were added: PV, Current, then SV, TV and QV.
    SetSeriesUnit(0, m->PVUnit());
    SetSeriesUnit(1, QStringLiteral("mA"));
    SetSeriesUnit(2, m->SVUnit());
    SetSeriesUnit(3, m->TVUnit());
    SetSeriesUnit(4, m->QVUnit());
}

// --- the maker's generic window ------------------------------------------------------------------

THARTQorGenTrendWindow::THARTQorGenTrendWindow(QWidget *parent, THART_Generic *device, int32_t MyDevID,
                                               int32_t MyNodeID, TReadValues readValues)
    : TGenTrendWindow(parent, device, MyDevID, MyNodeID), FReadValues(std::move(readValues))
{
    // LEV and LEV% become series 2 and 3 after PV and Current, both on left-side extra axes.
    TSeriesSpec lev;
    lev.Title = QStringLiteral("LEV");
    lev.Color = QColor(Qt::blue);
    lev.ExtraAxis = true;
    lev.ExtraOffset = 55;
    lev.Increment = 0.0001;
    AddSeries(lev);
    TSeriesSpec percent;
    percent.Title = QStringLiteral("LEV%");
    percent.Color = QColor(0, 0, 128);
    percent.ExtraAxis = true;
    percent.ExtraOffset = 110;
    percent.Increment = 0.1;
    // LEV% stays at 0 to 100 on its axis, whatever the data.
    percent.FixedRange = true;
    percent.Unit = QStringLiteral("%");
    AddSeries(percent);
    // These value rows follow "Last update", which the base constructor added.
    for (const char *caption : {"Current", "PV", "LEV", "LEV%"})
        AddValueField(QString::fromLatin1(caption));
    // The level bar is added as an uncaptioned row under the values, so it is not reached through
    // Field().
    FLevelBar = new QProgressBar;
    FLevelBar->setRange(0, 100);
    FLevelBar->setValue(0);
    FLevelBar->setObjectName(QStringLiteral("LevelBar"));
    AddValueWidget(FLevelBar);
    RefreshUnits();
}

// Reports the bar's value, which AddMeasuredValues sets from LEV%.
int THARTQorGenTrendWindow::LevelBarPosition() const { return FLevelBar->value(); }

// Gets the values through the read callback and appends one four-value point. It returns false
// when polling gave no answer, no callback is set, or the callback reports failure.
bool THARTQorGenTrendWindow::AddMeasuredValues()
{
    const int state = LastPollingState();
    if (state != pps_AllAnswered && state != pps_NotAllAnswered)
        return false;
    TQorTrendValues v;
    // A missing callback or a failed read adds no point.
    if (!FReadValues || !FReadValues(v))
        return false;
    // 0xF covers all four values when not every answer came. A non-valid PV also sets bits 0 and
    // 2, which by the order of AppendPoint are PV and LEV.
    uint64_t invalid = state == pps_AllAnswered ? 0 : 0xF;
    if (!v.PVValid)
        invalid |= 0b0101; // PV and the level taken from it
    // The values go in series order: PV, Current, LEV, LEV%.
    const QDateTime at = AppendPoint({v.PV, v.Current, v.LEV, v.LEVPercent}, invalid);
    // Stored before RefreshUnits, which takes its units from FLast.
    FLast = v;
    RefreshUnits();
    SetFieldText(QStringLiteral("Last update"), FormatDateTime(QStringLiteral("hh:nn:ss"), at));
    SetFieldText(QStringLiteral("Current"), Fmt("%f mA", v.Current));
    if (v.PVValid) {
        QString pv = Fmt("%0.3f %s", v.PV, v.PVUnit);
        if (!v.ShortMode.isEmpty())
            pv += QStringLiteral(" (") + v.ShortMode + QLatin1Char(')');
        SetFieldText(QStringLiteral("PV"), pv);
        SetFieldText(QStringLiteral("LEV"), Fmt("%0.4f %s", v.LEV, v.LEVUnit));
    } else {
        SetFieldText(QStringLiteral("PV"), QStringLiteral("Not valid"));
        SetFieldText(QStringLiteral("LEV"), QStringLiteral("-"));
    }
    SetFieldText(QStringLiteral("LEV%"), Fmt("%f%%", v.LEVPercent));
    // Clamped to 0..100 and rounded. Example: 57.6 gives 58, -3 gives 0, and 140 gives 100.
    FLevelBar->setValue(int(std::lround(std::clamp(double(v.LEVPercent), 0.0, 100.0))));
    return true;
}

// Units come from the last read values; Current and LEV% have fixed units.
void THARTQorGenTrendWindow::RefreshUnits()
{
    SetSeriesUnit(0, FLast.PVUnit);
    SetSeriesUnit(1, QStringLiteral("mA"));
    SetSeriesUnit(2, FLast.LEVUnit);
    SetSeriesUnit(3, QStringLiteral("%"));
}

} // namespace orvex
