// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/zr560/recording_viewer_form.h"

#include "app/message_dlg.h"
#include "app/param_list_view.h"
#include "app/zr560/vmt_list_frame_zr560.h"
#include "base/format.h"
#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "devices/hart_qor_zr560.h"
#include "devices/zr560_meas_block.h"
#include "params/param_holder.h"
#include "tables/vmt_holder.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <utility>

namespace orvex {

namespace {

// Group in the settings ini file under which LoadSettings and SaveSettings keep the viewer's
// options.
constexpr const char *kGroup = "RecordFileViewer";
// Shown by OpenFile when the type check matches neither a markers file nor a record file.
constexpr const char *kUnknownFormat = "The file format is unknown!\r\nPlease select a different file!";
// Only what the viewer opens: record data files and markers files, both ".dat".
constexpr const char *kOpenFilter = "Record data files|*.dat|Any file|*.*";

// Indexed by TCompanion: the check boxes and the context menu both use position i as
// TCompanion(i), so this order must follow the enum.
const char *const kBoxCaptions[TZR560RecordingViewerForm::cwCount] = {
    "Meas Values", "Markers", "Oscilloscope", "Parameters (settings)", "VM Table", "Status"};

// Long date and short time in the system locale; used for the sample list, the companion window
// titles and the settings window's recording time.
QString sampleTimeText(const QDateTime &when)
{
    const QLocale locale;
    return locale.toString(when.date(), QLocale::LongFormat) + QLatin1Char(' ')
           + locale.toString(when.time(), QLocale::ShortFormat);
}

// The recorded block into the device's own block, in one update bracket.
void copyMeasValues(const THART_GenericMeasBlock &from, THART_GenericMeasBlock &to)
{
    // The whole copy runs inside one update scope on the target block.
    THART_GenericMeasBlock::TUpdateScope scope(to);
    to.SetPVUnitANDUnitCode(from.PVUnit(), from.PVUnitCode());
    to.SetSVUnitANDUnitCode(from.SVUnit(), from.SVUnitCode());
    to.SetTVUnitANDUnitCode(from.TVUnit(), from.TVUnitCode());
    to.SetQVUnitANDUnitCode(from.QVUnit(), from.QPVUnitCode());
    to.SetPVClass(from.PVClass());
    to.SetSVClass(from.SVClass());
    to.SetTVClass(from.TVClass());
    to.SetQVClass(from.QVClass());
    to.SetPV(from.PV());
    to.SetSV(from.SV());
    to.SetTV(from.TV());
    to.SetQV(from.QV());
    to.SetCurrent(from.Current());
    to.SetPercent(from.Percent());
    to.SetValidState(from.Valid());
}

} // namespace

// The sample list: built from the model when asked, so a large file shows at once.
class TRecordSampleListModel : public QAbstractTableModel {
public:
    // Holds only a reference to the viewer's model, so the model must outlive this object and
    // every change to it must be followed by Reset.
    explicit TRecordSampleListModel(const TRecordViewerModel &model, QObject *parent)
        : QAbstractTableModel(parent), FModel(model)
    {
    }
    // Tells attached views that all rows changed, after the viewer's model was closed, swapped or
    // refilled; there is no data of its own to clear.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    // A flat table: a valid parent has no children, and rows come straight from the model's sample
    // count.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : FModel.Count(); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 3; }
    // Rows are read from the model only when the view asks, so no row objects exist; a null sample
    // or any role but display gives an empty value. Column 2 shows whether the sample carries
    // configuration data, as "true" or "false".
    QVariant data(const QModelIndex &index, int role) const override
    {
        const TRecordingRecordItem *item = FModel.Sample(index.row());
        if (!item || role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 0: return QString::number(item->IndexID());
        case 1: return sampleTimeText(item->RecordingDateTime());
        default: return item->ConfigDataIsPresent() ? QStringLiteral("true") : QStringLiteral("false");
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // Three headings, one per column of data; other sections and vertical headers get none.
        static const char *const kHeads[3] = {"No.", "Date and time", "Configuration"};
        return section >= 0 && section < 3 ? QString::fromLatin1(kHeads[section]) : QVariant();
    }

private:
    const TRecordViewerModel &FModel;
};

// --- the companion windows ---------------------------------------------------------------

TRecordingVQorZR560MeasWForm::TRecordingVQorZR560MeasWForm(QWidget *parent, THART_QorZR560 *device)
    : THARTQorZR560MeasWForm(parent, device, device->AdditionalTransmitterStatusAndError(), TMyDeviceConnectID{},
                             QRect())
{
    // A top-level window of its own even though the viewer is its parent.
    setWindowFlag(Qt::Window);
    SetDeviceInfoBoxOn(true);
}

// The caller has already copied the sample's values into the device's blocks; this stamps the
// time, redraws the values and appends the sample time to the caption RefreshMeasWindowCaption
// leaves.
void TRecordingVQorZR560MeasWForm::ShowSample(const QDateTime &when)
{
    SetValuesTime(when);
    UpdateMeasValueInWindow();
    RefreshMeasWindowCaption();
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + sampleTimeText(when));
}

TRecordingVQorZR560DeviceStatusANDErrorForm::TRecordingVQorZR560DeviceStatusANDErrorForm(QWidget *parent)
    : TQorZR560DeviceStatusANDErrorForm(parent)
{
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("Record Viewer - Device status..."));
    // Read only: the statuses shown are those recorded, not a live device.
    SetReadOnly(true);
}

TRecordingVOscilloscopeForm::TRecordingVOscilloscopeForm(QWidget *parent,
                                                         const TOscilloscopeDataHolderForCorvanePC *holder)
    : TOscilloscopeForm(parent, holder)
{
    setWindowTitle(QStringLiteral("Record Viewer - Oscilloscope diagram"));
    // Not modal, so it can stay open beside the viewer while samples change.
    setModal(false);
    SetReadOnly(true);
}

// An empty reason gives the plain title; otherwise the reason goes in parentheses, e.g. "(no
// curve)" becomes "Record Viewer - Oscilloscope diagram (no curve)".
void TRecordingVOscilloscopeForm::ShowProblem(const QString &why)
{
    setWindowTitle(why.isEmpty() ? QStringLiteral("Record Viewer - Oscilloscope diagram")
                                 : QStringLiteral("Record Viewer - Oscilloscope diagram (") + why + QLatin1Char(')'));
}

TRecordingVQorZR560MarkersForm::TRecordingVQorZR560MarkersForm(QWidget *parent)
    : TQorZR560MarkersForm(parent, -1, -1, nullptr)
{
    setWindowFlag(Qt::Window);
    SetAutoRefresh(false);
    SetFixedCaption(QStringLiteral("Record Viewer - Markers diagram"));
}

// Clears the diagram, then raises the limit set through SetMaxElemSzam to the point count when
// that is larger than the default, before adding the points.
void TRecordingVQorZR560MarkersForm::SetAllPoints(const QList<TMarkersPoint> &points)
{
    ClearDiagram();
    SetMaxElemSzam(std::max<int>(TMarkersDiagramData::DefaultMaxPoints, int(points.size())));
    AddPoints(points);
}

// Selects a two-second interval, one second either side of the sample's moment.
void TRecordingVQorZR560MarkersForm::SelectMoment(const QDateTime &when)
{
    SetSelectInterval(when.addSecs(-1), when.addSecs(1));
}

// The table frame is read only, with device actions and SetLinearizalas_Enabled turned off, since
// nothing goes back to a device.
TRecordingVVMTForm::TRecordingVVMTForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Record Viewer - Volume Mass Table (VMT)"));
    auto *l = new QVBoxLayout(this);
    FFrame = new TVMTList_Frame_ZR560(this);
    FFrame->SetReadOnly(true);
    FFrame->SetDeviceActionsEnabled(false);
    FFrame->SetLinearizalas_Enabled(false);
    l->addWidget(FFrame);
    resize(640, 420);
}

// The frame gets pointers to the viewer's device identity and table, which ShowConfig refills;
// read only is set again after the holder is handed over.
void TRecordingVVMTForm::ShowTable(TVMTHolder *table, TDeviceIdentData *identity)
{
    FFrame->SetDeviceInfo(identity);
    FFrame->SetVMTHolder(table);
    FFrame->SetReadOnly(true);
}

// An identity label above a parameter list view in which nothing can be edited.
TRecordingVQorZR560PrgWForm::TRecordingVQorZR560PrgWForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Record Viewer - Device Settings..."));
    auto *l = new QVBoxLayout(this);
    FIdentity = new QLabel;
    FIdentity->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->addWidget(FIdentity);
    FList = NewParamListView();
    FList->setParent(this);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    l->addWidget(FList, 1);
    resize(620, 560);
}

// Two lines of identity (factory, type, tag, serial number, then the time of the configuration
// sample), then the list filled from the given parameters.
void TRecordingVQorZR560PrgWForm::ShowSettings(const THART_QorZR560 &device, const TParameterHolder &parameters,
                                               const QDateTime &configTime)
{
    const TDeviceIdentData &id = device.DeviceIdentData();
    FIdentity->setText(QStringLiteral("%1 %2 - Tag: %3 - Serial number: %4\nSettings recorded: %5")
                           .arg(id.FactoryName(), id.TypeName(), device.Tag(), id.SerialNumber(),
                                sampleTimeText(configTime)));
    FillParamListView(FList, &parameters.Parameters());
    // Nothing here goes back to a device or a file: the tick boxes are not offered.
    for (int i = 0; i < FList->topLevelItemCount(); ++i)
        FList->topLevelItem(i)->setFlags(FList->topLevelItem(i)->flags() & ~Qt::ItemIsUserCheckable);
}

// The label text as set by ShowSettings.
QString TRecordingVQorZR560PrgWForm::IdentityText() const
{
    return FIdentity->text();
}

TRecordingMoreInfoForm::TRecordingMoreInfoForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("More info..."));
    FLayout = new QVBoxLayout(this);
}

// Stores the groups and mode for Value, and replaces any previous body so a second Fill does not
// stack a second copy; each group becomes a box with one caption and value row per line. Values
// are plain text, so text read from a file is never taken for markup.
void TRecordingMoreInfoForm::Fill(const QList<TMoreInfoGroup> &groups, TUzemModType mode)
{
    FGroups = groups;
    FMode = mode;
    delete FBody;
    FBody = new QWidget;
    auto *v = new QVBoxLayout(FBody);
    v->setContentsMargins(0, 0, 0, 0);
    for (const TMoreInfoGroup &g : groups) {
        auto *box = new QGroupBox(g.Title);
        auto *f = new QFormLayout(box);
        for (const auto &line : g.Lines) {
            auto *value = new QLabel(line.second);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            value->setTextFormat(Qt::PlainText);
            f->addRow(line.first, value);
        }
        v->addWidget(box);
    }
    FLayout->addWidget(FBody);
}

// The first line whose group title and caption both match; duplicates after it are never reached,
// and no match gives an empty string.
QString TRecordingMoreInfoForm::Value(const QString &group, const QString &caption) const
{
    for (const TMoreInfoGroup &g : FGroups)
        if (g.Title == group)
            for (const auto &line : g.Lines)
                if (line.first == caption)
                    return line.second;
    return QString();
}

// --- the viewer ----------------------------------------------------------------------------

// --- the progress window ------------------------------------------------------------------

TLoadingProgressForm::TLoadingProgressForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Loading progress..."));
    auto *layout = new QVBoxLayout(this);
    auto *wait = new QLabel(QStringLiteral("Please wait!"));
    QFont bold = wait->font();
    bold.setBold(true);
    wait->setFont(bold);
    layout->addWidget(wait);
    FText = new QLabel;
    FText->setMinimumWidth(320);
    layout->addWidget(FText);
    FBar = new QProgressBar;
    FBar->setTextVisible(true);
    layout->addWidget(FBar);
    FCancelButton = new QPushButton(QStringLiteral("Cancel"));
    // Never the default button, never focused: keys do nothing here.
    FCancelButton->setAutoDefault(false);
    FCancelButton->setFocusPolicy(Qt::NoFocus);
    // Cancel only sets the flag and disables itself, so it can be pressed once per load; the
    // loader learns of it through LoadStep polling CancelRequested.
    connect(FCancelButton, &QPushButton::clicked, this, [this] {
        FCancel = true;
        FCancelButton->setEnabled(false);
    });
    layout->addWidget(FCancelButton, 0, Qt::AlignRight);
    // Starts with no bar and no Cancel button; BeginLoadProgress and LoadRecord turn them on.
    SetProgress(0, 0);
    SetCancelable(false);
}

void TLoadingProgressForm::SetText(const QString &text)
{
    FText->setText(text);
}

QString TLoadingProgressForm::Text() const
{
    return FText->text();
}

// A total of zero or less hides the bar; the range is at least 0 to 1 and done is clamped into it,
// so done 7 of total 5 shows 5 of 5, and done 3 of total 0 sets 1 of 1 on a hidden bar.
void TLoadingProgressForm::SetProgress(int done, int total)
{
    FBar->setVisible(total > 0);
    FBar->setRange(0, std::max(total, 1));
    FBar->setValue(std::clamp(done, 0, std::max(total, 1)));
}

// Shown when on, but enabled only while no cancel was asked for, so a load that is made cancelable
// again after Cancel does not offer it twice.
void TLoadingProgressForm::SetCancelable(bool on)
{
    FCancelButton->setVisible(on);
    FCancelButton->setEnabled(on && !FCancel);
}

// Every key is swallowed, so Escape does not reach the dialog's default handling and cannot close
// it.
void TLoadingProgressForm::keyPressEvent(QKeyEvent *event)
{
    event->accept();
}

// Closing by the user is refused; only the viewer's code hides this window.
void TLoadingProgressForm::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

// Progress window first, so it is up while the rest is built; the start-up timer (given, or a
// default Qt timer) hides it later through StartupShown. Identity auto-completion is turned off
// before SetIdentityFromFile writes both IDs and names from the file.
TZR560RecordingViewerForm::TZR560RecordingViewerForm(QWidget *parent, const QString &settingsFile,
                                                     std::unique_ptr<TViewerPlayerTimer> timer,
                                                     std::unique_ptr<TViewerPlayerTimer> startupTimer)
    : QWidget(parent, Qt::Window),
      FSettingsFile(settingsFile),
      FPlayer(std::move(timer)),
      FDevice(std::make_unique<THART_QorZR560>()),
      FParams(std::make_unique<TParameterHolder>()),
      FEcho(std::make_unique<TOscilloscopeDataHolderForCorvanePC>()),
      FStartupTimer(startupTimer ? std::move(startupTimer) : std::make_unique<TViewerQtTimer>())
{
    setWindowTitle(QStringLiteral("Record File Viewer - ") + Fmt("V%d.%d.%d", 2, 0, 4));
    // The start-up window stays up a moment, also when building the viewer is quick.
    FProgress = new TLoadingProgressForm(this);
    FProgress->SetText(QStringLiteral("Create and load components..."));
    FProgress->show();
    FStartupTimer->OnTimeout = [this] { StartupShown(); };
    FStartupTimer->Start(kStartupShownMs);
    FDevice->DeviceIdentData().SetFactoryNameAutoComplementByFactoryID(false);
    FDevice->DeviceIdentData().SetDeviceTypeNameAutoComplementByDeviceTypeID(false);
    // The device reads its parameters from the viewer's own holder, which ShowConfig refills from
    // the recording.
    FDevice->SetParameterData(FParams.get());
    BuildUi();
    FProgress->SetText(QStringLiteral("Create components successful. Load settings..."));
    LoadSettings();
    // Player callbacks are wired after LoadSettings, so the speed and repeat it applies do not go
    // through them.
    FPlayer.OnSelect = [this](int index) { SelectSample(index); };
    FPlayer.OnEnded = [this](const QString &text) { TMessageDlg::Show(this, TMessageDlg::Information, text); };
    FPlayer.OnStateChanged = [this](TPlayModeState state) { PlayStateChanged(state); };
    // The markers window lives as long as the viewer; it is only emptied for a new file.
    FMarkersForm = new TRecordingVQorZR560MarkersForm(this);
    // Filtered so that closing the markers window unticks its box.
    FMarkersForm->installEventFilter(this);
    resize(520, 640);
}

// The timeout callback is cleared before the timer is stopped, so a late timeout cannot call
// StartupShown on a form being destroyed; then playback stops, settings are saved and every
// companion, markers included, is deleted.
TZR560RecordingViewerForm::~TZR560RecordingViewerForm()
{
    FStartupTimer->OnTimeout = nullptr;
    FStartupTimer->Stop();
    FPlayer.Stop();
    SaveSettings();
    CloseCompanions(false);
}

// A file group on top, then three pages: 0 the prompt to open a file, 1 the record page, 2 the
// markers page; CloseFile, LoadRecord and LoadMarkers switch by these indexes.
void TZR560RecordingViewerForm::BuildUi()
{
    auto *layout = new QVBoxLayout(this);
    auto *file = new QGroupBox(QStringLiteral("File"));
    auto *grid = new QGridLayout(file);
    FOpen = new QPushButton(QStringLiteral("Open"));
    FOpen->setToolTip(QStringLiteral("Open file"));
    connect(FOpen, &QPushButton::clicked, this, [this] { OpenDialog(); });
    grid->addWidget(FOpen, 0, 0, 3, 1, Qt::AlignTop);
    // The value label is named after its caption, so FieldText can find it by that caption.
    auto addField = [&](int row, const char *caption) {
        grid->addWidget(new QLabel(QString::fromLatin1(caption)), row, 1);
        auto *value = new QLabel(QStringLiteral("-"));
        value->setObjectName(QString::fromLatin1(caption));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(value, row, 2);
        return value;
    };
    FPath = addField(0, "File path:");
    FPath->setWordWrap(true);
    FType = addField(1, "File type:");
    FCreate = addField(2, "File create date:");
    grid->setColumnStretch(2, 1);
    FMoreInfoButton = new QPushButton(QStringLiteral("More info..."));
    FMoreInfoButton->setEnabled(false);
    connect(FMoreInfoButton, &QPushButton::clicked, this, [this] { ShowMoreInfo(); });
    FInfoAuto = new QCheckBox(QStringLiteral("Info show automatic"));
    FInfoAuto->setToolTip(QStringLiteral("Automatically show the more information if the file open is successful"));
    auto *infoRow = new QHBoxLayout;
    infoRow->addWidget(FMoreInfoButton);
    infoRow->addWidget(FInfoAuto);
    infoRow->addStretch(1);
    grid->addLayout(infoRow, 3, 0, 1, 3);
    layout->addWidget(file);

    FPages = new QStackedWidget;
    auto *empty = new QLabel(QStringLiteral("Please click the \"Open\" button to load the file!"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    FPages->addWidget(empty);
    FPages->addWidget(BuildRecordPage());
    auto *markersPage = new QWidget;
    auto *mv = new QVBoxLayout(markersPage);
    FShowMarkers = new QPushButton(QStringLiteral("Show Markers diagram"));
    FShowMarkers->setEnabled(false);
    connect(FShowMarkers, &QPushButton::clicked, this, [this] { ShowMarkersDiagram(); });
    mv->addWidget(FShowMarkers);
    mv->addStretch(1);
    FPages->addWidget(markersPage);
    layout->addWidget(FPages, 1);
}

QWidget *TZR560RecordingViewerForm::BuildRecordPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    auto *data = new QGroupBox(QStringLiteral("Data"));
    auto *dv = new QVBoxLayout(data);
    FList = new QTreeView;
    FList->setRootIsDecorated(false);
    FList->setUniformRowHeights(true);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FListModel = new TRecordSampleListModel(FModel, this);
    FList->setModel(FListModel);
    FList->header()->setStretchLastSection(true);
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    // A new menu each time, so its form items show the boxes' current states; it is deleted after
    // exec returns.
    connect(FList, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu *menu = BuildContextMenu();
        menu->exec(FList->viewport()->mapToGlobal(pos));
        menu->deleteLater();
    });
    // Both a click in the list and SelectSample from the player end in SampleSelected through the
    // current row change.
    connect(FList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { SampleSelected(current.isValid() ? current.row() : -1); });
    dv->addWidget(FList);
    v->addWidget(data, 1);

    auto *boxes = new QGridLayout;
    // Boxes in rows of three; box i switches companion TCompanion(i) on and off.
    for (int i = 0; i < cwCount; ++i) {
        auto *box = new QCheckBox(QString::fromLatin1(kBoxCaptions[i]));
        FBoxes[i] = box;
        connect(box, &QCheckBox::toggled, this, [this, i](bool on) { SetCompanion(TCompanion(i), on); });
        boxes->addWidget(box, i / 3, i % 3);
    }
    v->addLayout(boxes);

    auto *player = new QHBoxLayout;
    // Each action is named after its caption, so Action finds it by that caption; onBar adds a
    // tool button for it.
    auto addAction = [&](const char *caption, const char *hint, auto run, bool onBar = true) {
        auto *a = new QAction(QString::fromLatin1(caption), this);
        a->setObjectName(QString::fromLatin1(caption));
        if (hint)
            a->setToolTip(QString::fromLatin1(hint));
        connect(a, &QAction::triggered, this, run);
        FActions.append(a);
        if (onBar) {
            auto *b = new QToolButton;
            b->setDefaultAction(a);
            player->addWidget(b);
        }
        return a;
    };
    addAction("Play backward", nullptr, [this] { FPlayer.PlayBackward(); });
    addAction("Step backward", nullptr, [this] { FPlayer.StepBackward(); });
    addAction("Stop", "Play stop", [this] { FPlayer.Stop(); });
    addAction("Step forward", nullptr, [this] { FPlayer.StepForward(); });
    addAction("Play forward", nullptr, [this] { FPlayer.PlayForward(); });
    // The repeat action passes its checked state to the player when triggered.
    QAction *repeat = addAction("Repeat on", nullptr, [this](bool on) { FPlayer.SetRepeat(on); });
    repeat->setCheckable(true);
    player->addSpacing(8);
    player->addWidget(new QLabel(QStringLiteral("Playback speed:")));
    FSpeed = new QSpinBox;
    // The spin box range is the player's own speed range.
    FSpeed->setRange(TRecordPlayer::kMinSpeed, TRecordPlayer::kMaxSpeed);
    FSpeed->setValue(FPlayer.Speed());
    FSpeed->setToolTip(QStringLiteral("Playback speed, The higher the number is the faster the playback speed."));
    connect(FSpeed, &QSpinBox::valueChanged, this, [this](int speed) { FPlayer.SetSpeed(speed); });
    player->addWidget(FSpeed);
    player->addStretch(1);
    v->addLayout(player);
    // Sets the starting enabled states, before any file is open.
    UpdatePlayActions();
    return page;
}

// Play and stop entries reuse the same actions as the bar, so they share its enabled states; each
// form entry mirrors a box, and toggling it sets the box, which then shows or hides the companion.
QMenu *TZR560RecordingViewerForm::BuildContextMenu()
{
    auto *menu = new QMenu(this);
    for (const char *c : {"Play forward", "Play backward", "Stop"})
        menu->addAction(Action(QString::fromLatin1(c)));
    QMenu *forms = menu->addMenu(QStringLiteral("Show Forms"));
    for (int i = 0; i < cwCount; ++i) {
        QAction *a = forms->addAction(QString::fromLatin1(kBoxCaptions[i]));
        a->setCheckable(true);
        a->setChecked(FBoxes[i]->isChecked());
        a->setEnabled(FBoxes[i]->isEnabled());
        connect(a, &QAction::toggled, FBoxes[i], &QCheckBox::setChecked);
    }
    menu->addAction(Action(QStringLiteral("Repeat on")));
    return menu;
}

// Linear search by object name; a caption with no action gives null.
QAction *TZR560RecordingViewerForm::Action(const QString &caption) const
{
    for (QAction *a : FActions)
        if (a->objectName() == caption)
            return a;
    return nullptr;
}

// Finds the value label addField named after the caption; an unknown caption gives an empty
// string.
QString TZR560RecordingViewerForm::FieldText(const QString &caption) const
{
    const auto *l = findChild<QLabel *>(caption);
    return l ? l->text() : QString();
}

int TZR560RecordingViewerForm::PageIndex() const
{
    return FPages->currentIndex();
}

// With no settings file the built-in defaults stay. A stored speed reaches the spin box only when
// the player accepts it.
void TZR560RecordingViewerForm::LoadSettings()
{
    if (FSettingsFile.isEmpty())
        return;
    QSettings ini(FSettingsFile, QSettings::IniFormat);
    ini.beginGroup(QString::fromLatin1(kGroup));
    FInfoAuto->setChecked(ini.value(QStringLiteral("MoreInfoShowAuto"), false).toBool());
    const int speed = ini.value(QStringLiteral("PlayBackSpeed"), TRecordPlayer::kDefaultSpeed).toInt();
    if (FPlayer.SetSpeed(speed))
        FSpeed->setValue(speed);
    const bool repeat = ini.value(QStringLiteral("PlayBackRepeatOn"), false).toBool();
    // Setting the action's check state does not trigger it, so the player is given the repeat
    // state directly.
    Action(QStringLiteral("Repeat on"))->setChecked(repeat);
    FPlayer.SetRepeat(repeat);
    // Decides in UpdatePlayActions whether the sample list is disabled during playback; it is read
    // here and not written by SaveSettings.
    FDisabledLVPlaybackOn = ini.value(QStringLiteral("DisabledLVPlaybackOn"), true).toBool();
    FLastFolder = ini.value(QStringLiteral("LastFolder")).toString();
}

// An empty last folder is not written, so the stored one stays.
void TZR560RecordingViewerForm::SaveSettings() const
{
    if (FSettingsFile.isEmpty())
        return;
    QSettings ini(FSettingsFile, QSettings::IniFormat);
    ini.beginGroup(QString::fromLatin1(kGroup));
    ini.setValue(QStringLiteral("MoreInfoShowAuto"), FInfoAuto->isChecked());
    ini.setValue(QStringLiteral("PlayBackSpeed"), FPlayer.Speed());
    ini.setValue(QStringLiteral("PlayBackRepeatOn"), FPlayer.Repeat());
    if (!FLastFolder.isEmpty())
        ini.setValue(QStringLiteral("LastFolder"), FLastFolder);
}

// --- opening -------------------------------------------------------------------------------

void TZR560RecordingViewerForm::OpenDialog()
{
    // No file is opened while playback runs.
    if (FPlayer.Playing())
        return;
    const QString name =
        TMessageDlg::OpenFileName(this, QStringLiteral("Open"), QString::fromLatin1(kOpenFilter), OpenDialogStart());
    if (!name.isEmpty())
        OpenFile(name);
}

QString TZR560RecordingViewerForm::OpenDialogStart() const
{
    // The open file itself (its folder, with it chosen), else the folder of the last file
    // opened, as long as it is still there.
    if (FModel.Loaded() && QFileInfo::exists(FModel.FileName()))
        return FModel.FileName();
    if (!FLastFolder.isEmpty() && QFileInfo(FLastFolder).isDir())
        return FLastFolder;
    return QString();
}

// Stops playback first, deletes the companions except the markers window (only emptied), closes
// the model and then resets the list so the view never reads closed data. FShownConfig -1 makes
// the next ShowConfig reload, and page 0 asks for a file again.
void TZR560RecordingViewerForm::CloseFile()
{
    FPlayer.Stop();
    CloseCompanions(true);
    if (FMarkersForm)
        FMarkersForm->ClearDiagram();
    FModel.Close();
    FListModel->Reset();
    FPlayer.SetCount(0);
    FShownConfig = -1;
    FEcho->ClearAllBlocksData();
    FPages->setCurrentIndex(0);
    FShowMarkers->setEnabled(false);
    if (FMoreInfo)
        FMoreInfo->hide();
    ShowFileInfo();
}

// A load pumps events through LoadStep, so a second open can arrive during it; only the latest
// such file is kept and opened after this one. Returns false for a deferred, refused, failed or
// cancelled open.
bool TZR560RecordingViewerForm::OpenFile(const QString &fileName)
{
    if (FLoading) {
        // Handed over while a load runs (the load lets events through): after it.
        FPendingOpen = fileName;
        return false;
    }
    if (FPlayer.Playing())
        return false;
    FLoading = true;
    BeginLoadProgress();
    LoadStep(QStringLiteral("Check file type..."));
    const TFileTypes type = RecogniseRecordingFile(fileName);
    LoadStep(QStringLiteral("File type is: ") + FileTypeName(type));
    bool ok = false;
    if (type == ft_MarkersFile) {
        ok = LoadMarkers(fileName);
    } else if (type == ft_RecordFile) {
        ok = LoadRecord(fileName);
    } else {
        // The application-modal progress is taken down before the warning, so it does not sit over
        // the message.
        EndLoadProgress();
        TMessageDlg::Show(this, TMessageDlg::Warning, QString::fromLatin1(kUnknownFormat));
    }
    EndLoadProgress();
    FLoading = false;
    if (ok) {
        // The folder is remembered only after a successful load.
        FLastFolder = QFileInfo(fileName).absolutePath();
        ShowFileInfo();
        if (FInfoAuto->isChecked())
            ShowMoreInfo();
    }
    if (!FPendingOpen.isEmpty()) {
        // Queued so it runs after this call returns and FLoading is already false.
        QMetaObject::invokeMethod(
            this, [this, next = std::exchange(FPendingOpen, QString())] { OpenFile(next); }, Qt::QueuedConnection);
    }
    return ok;
}

// The open file is closed before the markers file is read, so a failed markers open leaves nothing
// loaded.
bool TZR560RecordingViewerForm::LoadMarkers(const QString &fileName)
{
    LoadStep(QStringLiteral("Loading Markers file data..."));
    CloseFile();
    QString error;
    if (!FModel.OpenMarkersFile(fileName, &error)) {
        EndLoadProgress();
        TMessageDlg::Show(this, TMessageDlg::Error, error);
        ShowFileInfo();
        return false;
    }
    // The markers window is filled and page 2 (markers) is shown.
    FMarkersForm->SetAllPoints(FModel.Markers().Points);
    FPages->setCurrentIndex(2);
    FShowMarkers->setEnabled(true);
    LoadStep(QStringLiteral("Load complete."));
    EndLoadProgress();
    ShowMarkersDiagram();
    return true;
}

// A cancelled read returns before CloseFile, so the old file stays open; any other failure closes
// it and then reports, with unknown format as a warning and other failures as errors.
bool TZR560RecordingViewerForm::LoadRecord(const QString &fileName)
{
    // Read beside the open file: it stays until the new one is in, and stays for good
    // when the user cancels.
    TRecordViewerModel next;
    FProgress->SetCancelable(true);
    const TRecordLoadStatus st = next.OpenRecordFile(
        fileName, [this](const QString &text, int done, int total) { return LoadStep(text, done, total); });
    FProgress->SetCancelable(false);
    if (st.Result == TRecordLoadResult::rlr_Cancelled)
        return false;
    CloseFile();
    if (!st.Ok()) {
        EndLoadProgress();
        TMessageDlg::Show(this, st.Result == TRecordLoadResult::rlr_UnknownFormat ? TMessageDlg::Warning
                                                                                   : TMessageDlg::Error,
                          st.Text());
        ShowFileInfo();
        return false;
    }
    // The new data goes into the viewer's model by swap, then the list is told to rebuild.
    FModel.Swap(next);
    SetIdentityFromFile();
    FListModel->Reset();
    FList->resizeColumnToContents(0);
    FList->resizeColumnToContents(1);
    FPlayer.SetCount(FModel.Count());
    LoadStep(QStringLiteral("Loading Markers data..."));
    FillMarkersFromRecord();
    FPages->setCurrentIndex(1);
    // The oscilloscope box is usable only when the file has echo curves; unticking it here hides
    // an open oscilloscope window through the box's toggle.
    const bool osc = FModel.HasEchoCurves();
    FBoxes[cwOscilloscope]->setEnabled(osc);
    if (!osc)
        FBoxes[cwOscilloscope]->setChecked(false);
    LoadStep(QStringLiteral("Load complete."));
    EndLoadProgress();
    // Selecting the first sample fills any companions that are open.
    if (FModel.Count() > 0)
        SelectSample(0);
    if (!st.Warnings.isEmpty())
        TMessageDlg::Show(this, TMessageDlg::Warning, st.Warnings.join(QStringLiteral("\r\n")));
    return true;
}

// Returns false once Cancel was pressed, which tells the record loader to stop. Events are pumped
// on each new text and otherwise at most every 50 ms, so calls that repeat the same text within 50
// ms only update the label and bar.
bool TZR560RecordingViewerForm::LoadStep(const QString &text, int done, int total)
{
    const bool newStep = text != FProgress->Text();
    FProgress->SetText(text);
    FProgress->SetProgress(done, total);
    // The window is kept alive through a long load: painted and Cancel heard at each new
    // step and a few times a second between.
    if (newStep || !FPumped.isValid() || FPumped.elapsed() >= 50) {
        QCoreApplication::processEvents();
        FPumped.restart();
    }
    return !FProgress->CancelRequested();
}

// Hidden before the modality is changed and shown again after, since a change of modality on a
// visible window has no effect in Qt.
void TZR560RecordingViewerForm::BeginLoadProgress()
{
    FProgress->ResetCancel();
    FProgress->SetCancelable(false);
    FProgress->SetProgress(0, 0);
    // Nothing else takes input while a load lets events through.
    FProgress->hide();
    FProgress->setWindowModality(Qt::ApplicationModal);
    FProgress->show();
    // Invalidated so the first LoadStep of this load always pumps events.
    FPumped.invalidate();
}

// Acts only while the progress is visible and modal, so the second call on a failed path does
// nothing; while the start-up time has not passed, the window comes back non-modal to finish it.
void TZR560RecordingViewerForm::EndLoadProgress()
{
    if (!FProgress->isVisible() || !FProgress->isModal())
        return;
    FProgress->hide();
    FProgress->setWindowModality(Qt::NonModal);
    FProgress->SetProgress(0, 0);
    if (FStartupHeld)
        FProgress->show();
}

// Ends the start-up hold; during a load the window stays up until EndLoadProgress, which then no
// longer shows it again.
void TZR560RecordingViewerForm::StartupShown()
{
    FStartupTimer->Stop();
    FStartupHeld = false;
    if (!FLoading)
        FProgress->hide();
}

// Placeholders "-" stand for no file and no valid creation time; More info is enabled for any type
// ranked above the unknown one.
void TZR560RecordingViewerForm::ShowFileInfo()
{
    const bool loaded = FModel.Loaded();
    FPath->setText(loaded ? QDir::toNativeSeparators(FModel.FileName()) : QStringLiteral("-"));
    FType->setText(FileTypeName(FModel.FileType()));
    const QDateTime created = FModel.CreationTime();
    FCreate->setText(created.isValid() ? sampleTimeText(created) : QStringLiteral("-"));
    FMoreInfoButton->setEnabled(FModel.FileType() > ft_UnknowFile);
}

// Copies the recorded device header into the viewer's device, which the companion windows read
// their identity from.
void TZR560RecordingViewerForm::SetIdentityFromFile()
{
    const TRecordDeviceData &d = FModel.Header().Device;
    TDeviceIdentData &id = FDevice->DeviceIdentData();
    id.SetFactoryID(d.FactoryID);
    id.SetFactoryName(d.FactoryName);
    id.SetTypeID(d.TypeID);
    id.SetTypeName(d.TypeName);
    id.SetSerialNumber(d.SerialNumber);
    id.SetShortAddress(d.ShortAddress);
    FDevice->SetTag(d.Tag);
    FDevice->SetDescriptor(d.Descriptor);
    FDevice->SetMessage(d.Messages);
    FDevice->SetDate(d.Date);
}

// One markers point per sample, its time and its status bytes, UsedByteNum long with ByteOrZero
// for each position.
void TZR560RecordingViewerForm::FillMarkersFromRecord()
{
    QList<TMarkersPoint> points;
    points.reserve(FModel.Count());
    for (int i = 0; i < FModel.Count(); ++i) {
        const TRecordingRecordItem *s = FModel.Sample(i);
        const TBaseStatusAndErrorHolder &st = s->Data().MarkersValues();
        QByteArray bytes(st.UsedByteNum(), '\0');
        for (int b = 0; b < bytes.size(); ++b)
            bytes[b] = char(st.ByteOrZero(b));
        points.append({s->RecordingDateTime(), bytes});
    }
    FMarkersForm->SetAllPoints(points);
}

// The dialog is made on first use and refilled from the model each time it is shown.
void TZR560RecordingViewerForm::ShowMoreInfo()
{
    if (!FModel.Loaded())
        return;
    if (!FMoreInfo)
        FMoreInfo = new TRecordingMoreInfoForm(this);
    FMoreInfo->Fill(FModel.MoreInfo(), FModel.MoreInfoMode());
    FMoreInfo->show();
    FMoreInfo->raise();
}

void TZR560RecordingViewerForm::ShowMarkersDiagram()
{
    if (!FMarkersForm)
        return;
    FMarkersForm->Show();
    FMarkersForm->raise();
}

// --- selecting and showing -------------------------------------------------------------

int TZR560RecordingViewerForm::SelectedSample() const
{
    const QModelIndex i = FList->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// An index outside the sample range is ignored; a valid one becomes the list's current row, which
// calls SampleSelected.
void TZR560RecordingViewerForm::SelectSample(int index)
{
    if (index < 0 || index >= FModel.Count())
        return;
    const QModelIndex i = FListModel->index(index, 0);
    FList->setCurrentIndex(i);
    FList->scrollTo(i);
}

// The player learns every selection, even -1; only a real sample is shown in the companions.
void TZR560RecordingViewerForm::SampleSelected(int index)
{
    FPlayer.SetSelected(index);
    if (index < 0)
        return;
    for (int w = 0; w < cwCount; ++w)
        ShowSampleIn(TCompanion(w), index);
}

// Fills one companion with the sample; a companion that has not been made is left alone.
void TZR560RecordingViewerForm::ShowSampleIn(TCompanion which, int index)
{
    const TRecordingRecordItem *s = FModel.Sample(index);
    if (!s)
        return;
    switch (which) {
    case cwMeas:
        if (FMeasForm) {
            // The values and statuses go into the device's blocks first, since the window reads
            // them from there.
            copyMeasValues(s->Data().MeasValues(), *FDevice->MeasBlock());
            FDevice->AdditionalTransmitterStatusAndError()->Assign(s->Data().MarkersValues());
            FMeasForm->ShowSample(s->RecordingDateTime());
        }
        break;
    case cwStatus:
        if (FStatusForm) {
            FDevice->AdditionalTransmitterStatusAndError()->Assign(s->Data().MarkersValues());
            FStatusForm->RefreshAll();
        }
        break;
    case cwMarkers:
        if (FMarkersForm)
            FMarkersForm->SelectMoment(s->RecordingDateTime());
        break;
    case cwOscilloscope:
        if (FOscForm && FModel.HasEchoCurves()) {
            QString why;
            // A curve that fails to load clears the data so no older curve stays drawn, and its
            // reason goes in the title; a success leaves the reason empty and restores the plain
            // title.
            if (!FModel.LoadEchoCurve(index, *FEcho, &why))
                FEcho->ClearAllBlocksData();
            FOscForm->ShowProblem(why);
            FOscForm->Redraw();
        }
        break;
    case cwParameters:
    case cwVMT:
        // Parameters and table both come from the configuration sample that ConfigSampleFor gives
        // for this index.
        if (FVMTForm || FPrgForm)
            ShowConfig(FModel.ConfigSampleFor(index));
        break;
    case cwCount:
        break;
    }
}

// Samples without configuration data are skipped. SampleSelected reaches this for both the
// parameters and the table; FShownConfig makes the second call, and any later selection mapping to
// the same configuration sample, reuse what is loaded instead of reloading the table and
// parameters.
void TZR560RecordingViewerForm::ShowConfig(int configSample)
{
    const TRecordingRecordItem *s = FModel.Sample(configSample);
    if (!s || !s->ConfigDataIsPresent())
        return;
    if (configSample != FShownConfig) {
        FShownConfig = configSample;
        FDevice->VMT_Table().Assign(s->ConfigData()->VMTItems());
        FParams->SetParameters(s->ConfigData()->Parameters().Parameters());
    }
    if (FVMTForm)
        FVMTForm->ShowTable(&FDevice->VMT_Table(), &FDevice->DeviceIdentData());
    if (FPrgForm)
        FPrgForm->ShowSettings(*FDevice, *FParams, s->RecordingDateTime());
}

// --- companion windows ------------------------------------------------------------------

QWidget *TZR560RecordingViewerForm::Companion(TCompanion which) const
{
    switch (which) {
    case cwMeas: return FMeasForm;
    case cwMarkers: return FMarkersForm;
    case cwOscilloscope: return FOscForm;
    case cwParameters: return FPrgForm;
    case cwVMT: return FVMTForm;
    case cwStatus: return FStatusForm;
    default: return nullptr;
    }
}

// Returns the existing window or makes it once, with the viewer watching it for closing.
QWidget *TZR560RecordingViewerForm::EnsureCompanion(TCompanion which)
{
    if (QWidget *w = Companion(which))
        return w;
    QWidget *w = nullptr;
    switch (which) {
    case cwMeas: w = FMeasForm = new TRecordingVQorZR560MeasWForm(this, FDevice.get()); break;
    case cwMarkers: w = FMarkersForm = new TRecordingVQorZR560MarkersForm(this); break;
    case cwOscilloscope: w = FOscForm = new TRecordingVOscilloscopeForm(this, FEcho.get()); break;
    case cwParameters: w = FPrgForm = new TRecordingVQorZR560PrgWForm(this); break;
    case cwVMT: w = FVMTForm = new TRecordingVVMTForm(this); break;
    case cwStatus: {
        auto *f = new TRecordingVQorZR560DeviceStatusANDErrorForm(this);
        // The status window reads the device's status holder, which ShowSampleIn fills from each
        // sample.
        f->SetStatusHolder(FDevice->AdditionalTransmitterStatusAndError());
        w = FStatusForm = f;
        break;
    }
    case cwCount: break;
    }
    if (w)
        w->installEventFilter(this);
    return w;
}

// Unticking only hides a companion; ticking makes it if needed, shows it (the markers window
// through its own Show) and fills it at once with the selected sample, if any.
void TZR560RecordingViewerForm::SetCompanion(TCompanion which, bool on)
{
    if (!on) {
        if (QWidget *w = Companion(which))
            w->hide();
        return;
    }
    QWidget *w = EnsureCompanion(which);
    if (!w)
        return;
    if (which == cwMarkers)
        FMarkersForm->Show();
    else
        w->show();
    w->raise();
    const int index = SelectedSample();
    if (index >= 0)
        ShowSampleIn(which, index);
}

bool TZR560RecordingViewerForm::eventFilter(QObject *watched, QEvent *event)
{
    // Closing a companion window unticks its box.
    if (event->type() == QEvent::Close)
        for (int i = 0; i < cwCount; ++i)
            if (Companion(TCompanion(i)) == watched && FBoxes[i]->isChecked()) {
                // Signals blocked so unticking does not call SetCompanion for a window already
                // closing; the event still goes on to the window.
                const QSignalBlocker block(FBoxes[i]);
                FBoxes[i]->setChecked(false);
            }
    return QWidget::eventFilter(watched, event);
}

// Deletes each companion, except that with keepMarkers the markers window is only hidden; boxes
// are then unticked without signals, so no companion is recreated or shown.
void TZR560RecordingViewerForm::CloseCompanions(bool keepMarkers)
{
    for (int i = 0; i < cwCount; ++i) {
        QWidget *w = Companion(TCompanion(i));
        if (!w)
            continue;
        if (i == cwMarkers && keepMarkers) {
            w->hide();
            continue;
        }
        w->removeEventFilter(this);
        delete w;
    }
    for (QCheckBox *b : FBoxes) {
        const QSignalBlocker block(b);
        b->setChecked(false);
    }
}

// --- playing ---------------------------------------------------------------------------

void TZR560RecordingViewerForm::PlayStateChanged(TPlayModeState)
{
    UpdatePlayActions();
}

void TZR560RecordingViewerForm::UpdatePlayActions()
{
    const bool playing = FPlayer.Playing();
    for (const char *c : {"Play forward", "Play backward", "Step forward", "Step backward"})
        if (QAction *a = Action(QString::fromLatin1(c)))
            a->setEnabled(!playing);
    if (QAction *a = Action(QStringLiteral("Stop")))
        a->setEnabled(playing);
    // The list is disabled during playback only when the DisabledLVPlaybackOn option is on.
    FList->setEnabled(!(playing && FDisabledLVPlaybackOn));
    FOpen->setEnabled(!playing);
}

// Closing is refused while a load runs; during playback it asks first. Companions are hidden
// rather than deleted, their boxes unticked without signals, and settings saved before the close
// goes ahead.
void TZR560RecordingViewerForm::closeEvent(QCloseEvent *event)
{
    if (FLoading) {
        event->ignore();
        return;
    }
    if (FPlayer.Playing()) {
        event->ignore();
        TMessageDlg::Ask(this, TMessageDlg::Warning,
                         QStringLiteral("Are you sure that you close the window?\r\nPlay the recording is in progress!"),
                         TMessageDlg::Yes | TMessageDlg::Cancel, [this](int answer) {
                             if (answer != TMessageDlg::Yes)
                                 return;
                             FPlayer.Stop();
                             // Not from inside this close event: a nested close is refused.
                             QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
                         });
        return;
    }
    for (int i = 0; i < cwCount; ++i)
        if (QWidget *w = Companion(TCompanion(i)))
            w->hide();
    for (QCheckBox *b : FBoxes) {
        const QSignalBlocker block(b);
        b->setChecked(false);
    }
    if (FMoreInfo)
        FMoreInfo->hide();
    SaveSettings();
    QWidget::closeEvent(event);
}

// Minimising the viewer minimises the companions whose boxes are ticked, and restoring it restores
// them; other state changes pass by.
void TZR560RecordingViewerForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const bool minimised = isMinimized();
        const bool was = static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized;
        if (minimised != was)
            for (int i = 0; i < cwCount; ++i)
                if (QWidget *w = Companion(TCompanion(i)); w && FBoxes[i]->isChecked())
                    minimised ? w->showMinimized() : w->showNormal();
    }
    QWidget::changeEvent(event);
}

} // namespace orvex
