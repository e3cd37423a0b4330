// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/node_form.h"
#include "app/node_prg_relay.h"
#include "app/node_recording.h"

#include "app/add_network_form.h"
#include "app/device_windows.h"
#include "hart/field_rules.h"
#include "devices/device_slots.h"
#include "app/log_form.h"
#include "app/meas_window.h"
#include "app/message_dlg.h"
#include "app/prg_window.h"
#include "app/status_panels.h"
#include "app/status_window.h"
#include "base/format.h"
#include "devicedata/device_names.h"
#include "devicedata/identity.h"
#include "hart/hart_codec.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "ports/port_list.h"
#include "ports/qlm610_com_port.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"
#include "transport/hartip_line.h"
#include "transport/hartip_link.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <utility>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvex {

namespace {

// Error text that every failed port open shows in a box: from the programming window, Connect,
// Detect, Polling and an in-place write. The "\r\n" splits it into two lines.
const char *const kCouldNotOpen = "Could not open port!\r\nCheck the settings and the port!";

// Turns a detection result into the words the scanning window shows after the short address.
// f_searching, and any value outside the enum, give an empty string, so that line then ends in ",
// ".
QString foundText(int found)
{
    switch (TFoundTypes(found)) {
    case f_found: return QStringLiteral("Device found");
    case f_notfound: return QStringLiteral("Device Not found");
    case f_notfound_searching_next: return QStringLiteral("not found, go to next");
    case f_found_searching_next: return QStringLiteral("found, go to next");
    case f_found_but_not_supported: return QStringLiteral("Device found, not supported");
    case f_searching: break;
    }
    return {};
}

// Gives hh:mm:ss with each part at least two digits wide, and a negative count shows as zero.
// Example: 3725 s gives 3725/3600 = 1, 3725/60%60 = 2 and 3725%60 = 5, so "01:02:05". Hours do not
// wrap, because the field width is only a minimum: 360000 s gives "100:00:00".
QString secondsText(int seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Shows the whole text of a device list cell that its column cuts.
class TCutCellTipDelegate : public QStyledItemDelegate {
public:
    // The form pointer is only used to ask for a cell's tip text. The delegate's Qt parent is the
    // list it is installed on.
    TCutCellTipDelegate(TNodeListForm *form, QObject *parent) : QStyledItemDelegate(parent), FForm(form) {}

    // Only tooltip events on a real cell are taken over. Other help events, and places outside any
    // item, go to the base class.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        // CellToolTip returns the text only when the column is too narrow to show it, and an empty
        // string otherwise.
        const QString tip = FForm->CellToolTip(index.row(), index.column());
        if (tip.isEmpty()) {
            // Any tip still shown from another cell is hidden. Returning false lets the view treat
            // the event as unhandled.
            QToolTip::hideText();
            return false;
        }
        // Passing the cell's rect keeps the tip up while the cursor stays in that cell, and hides
        // it once the cursor leaves.
        QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
        return true;
    }

private:
    TNodeListForm *FForm;
};

// Upper limit for automatic column fitting, so one long message or descriptor cannot widen its
// column past 320 px. Text cut off by this limit is shown through the tooltip delegate.
constexpr int kMaxFittedColumnWidth = 320;

} // namespace

// --- scanning window -----------------------------------------------------------------------------

TScanningForm::TScanningForm(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    // A tool window with a label, a progress bar and a Stop button. The node window connects the
    // button through StopButton() and feeds the bar through SetRange and SetProgress.
    auto *layout = new QVBoxLayout(this);
    FText = new QLabel;
    FBar = new QProgressBar;
    FStop = new QPushButton(QStringLiteral("Stop detect"));
    layout->addWidget(FText);
    layout->addWidget(FBar);
    layout->addWidget(FStop, 0, Qt::AlignRight);
    resize(420, 110);
}

// The maximum is at least 1. With a range of 0..0 a QProgressBar shows a busy indicator instead of
// a fill, so an empty address range still gets a normal bar.
void TScanningForm::SetRange(int max) { FBar->setRange(0, qMax(1, max)); }

void TScanningForm::SetProgress(int position, const QString &text)
{
    // QProgressBar ignores a value above its maximum, so clamping here makes a last address beyond
    // the range show a full bar instead of leaving the bar stuck.
    FBar->setValue(qMin(position, FBar->maximum()));
    FText->setText(text);
}

QString TScanningForm::Text() const { return FText->text(); }

int TScanningForm::Position() const { return FBar->value(); }

// --- waiting window ------------------------------------------------------------------------------

TWaitingForm::TWaitingForm(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    // The same layout as the scanning window, but with a Cancel button. The node window creates it
    // once and then reuses it for every single-device batch.
    auto *layout = new QVBoxLayout(this);
    FText = new QLabel;
    FBar = new QProgressBar;
    FCancel = new QPushButton(QStringLiteral("Cancel"));
    layout->addWidget(FText);
    layout->addWidget(FBar);
    layout->addWidget(FCancel, 0, Qt::AlignRight);
    resize(360, 110);
}

// Start is called again for each batch on the same form, so the bar is reset to 0 and the range is
// set anew. A total of 0 or less still gives a range of 0..1.
void TWaitingForm::Start(int nodeId, const QString &message, int total)
{
    setWindowTitle(Fmt("Node [%0.2d]", nodeId));
    FText->setText(message);
    FBar->setRange(0, qMax(1, total));
    FBar->setValue(0);
}

// Both ends are clamped, because an out-of-range value would be ignored by the bar. Example: with
// total 4, a position of 5 shows 4.
void TWaitingForm::SetProgress(int position) { FBar->setValue(qBound(0, position, FBar->maximum())); }

QString TWaitingForm::Message() const { return FText->text(); }

// --- node window ---------------------------------------------------------------------------------

QString TNodeListForm::NodeTitle(int nodeId, const QString &comName)
{
    // Caption built from the node number and the port caption. SetFormTitleComName sets it on the
    // window and on its MDI frame.
    return Fmt("Node %0.2d[%s] - Device list...", nodeId, PortCaption(comName));
}

// The window takes ownership of the network. The settings are copied into its own holder by
// Assign, so edits in the settings dialog do not touch the caller's copy. FRecording and FPrgRelay
// are created before HookNetwork, because hooking calls into both of them.
TNodeListForm::TNodeListForm(QWidget *parent, int nodeId, const QString &comName,
                             std::unique_ptr<THARTNetwork> network, TLogForm *nodeLog, TLogForm *systemLog,
                             const TNodeNetworkSettingsHolder &settings)
    : QMainWindow(parent), FMyID(nodeId), FComNev(comName), FHartNetworks(std::move(network)), FLogForm(nodeLog),
      FSystemLog(systemLog), FMyNodeNetworkSettings(std::make_unique<TNodeNetworkSettingsHolder>())
{
    // The node number in the object name keeps the windows of different nodes apart, for example
    // "NodeListForm3".
    setObjectName(QStringLiteral("NodeListForm%1").arg(nodeId));
    FMyNodeNetworkSettings->Assign(settings);
    resize(800, 200);

    // The header labels are listed in the order of the col* column indices that the rest of the
    // window uses to read and set cells.
    FList = new QTreeWidget;
    FList->setColumnCount(ColumnCount);
    FList->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Address"), QStringLiteral("Factory"),
                            QStringLiteral("Device type ID"), QStringLiteral("Device ID"), QStringLiteral("Tag"),
                            QStringLiteral("Descriptor"), QStringLiteral("Date"), QStringLiteral("Message"),
                            QStringLiteral("Status"), QStringLiteral("Time Stamp"), QStringLiteral("TX count"),
                            QStringLiteral("RX count")});
    FList->setRootIsDecorated(false);
    FList->setUniformRowHeights(true);
    FList->setAllColumnsShowFocus(true);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->header()->setSectionResizeMode(QHeaderView::Interactive);
    FList->setColumnWidth(colNo, 50);
    // The delegate gets the list as its Qt parent, so it is freed together with the list.
    FList->setItemDelegate(new TCutCellTipDelegate(this, FList));
    setCentralWidget(FList);

    // The editor is a child of the viewport, so BeginEdit can place it with viewport coordinates
    // (visualItemRect and sectionViewportPosition). The event filter catches Escape, Enter and
    // focus loss for it.
    FEditor = new QLineEdit(FList->viewport());
    FEditor->setObjectName(QStringLiteral("InPlaceEditor"));
    FEditor->hide();
    FEditor->installEventFilter(this);

    FStatusMsg = new TStatusTextPanel;
    FStatusState = new TStateLamp;
    statusBar()->addWidget(FStatusMsg, 1);
    FPollingTimer = new QLabel;
    FPollingTimer->setObjectName(QStringLiteral("PollingTimer"));
    statusBar()->addPermanentWidget(FPollingTimer);
    statusBar()->addPermanentWidget(FStatusState);
    // Raw pointer with this window as Qt parent. The destructor still deletes it first, while the
    // network exists.
    FRecording = new TNodeRecording(this);
    FPrgRelay = std::make_unique<TNodePrgRelay>(*this);

    CreateActions();
    // A tick in the No. column opens or closes the device's measurement window. FFillingList is
    // set whenever the code changes check states itself, and this guard keeps those changes from
    // calling MeasWindowOnOFF again.
    connect(FList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        if (FFillingList || column != colNo)
            return;
        const int row = FList->indexOfTopLevelItem(item);
        MeasWindowOnOFF(row, item->checkState(colNo) == Qt::Checked);
    });
    // Every single click tries to start an in-place edit. BeginEdit returns false for columns that
    // cannot be edited and for rows or states that do not allow it.
    connect(FList, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int column) {
        BeginEdit(FList->indexOfTopLevelItem(item), column);
    });
    connect(FList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    // A double click is first a click, so the edit that click began is dropped before the
    // programming window is asked for.
    connect(FList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item, int) {
        AbandonEdit();
        ProgWindowOnOFF(FList->indexOfTopLevelItem(item));
    });

    // The lamp gets the engine's present state here, because a state text arrives through the link
    // only when the state changes.
    HookNetwork();
    SetFormTitleComName(comName);
    TransportStateText(FHartNetworks->ComEngine()->ComStateText());
    UpdateActions();
}

// The order matters: the recording goes first, then the callbacks are unhooked so the network can
// no longer call into a window being destroyed. Running processes are then ended and the port
// closed, and only after that is the network freed.
TNodeListForm::~TNodeListForm()
{
    // A recording still running is finished (its file closed) while the network is here.
    delete std::exchange(FRecording, nullptr);
    UnhookNetwork();
    if (FHartNetworks) {
        FHartNetworks->TerminatedInProgressProcess();
        FHartNetworks->ComEngine()->Close();
    }
    // Device windows go with their slots, before the list they talk to.
    FHartNetworks.reset();
    // Either form may already be gone or never made; both pointers are null then, and delete on
    // null does nothing. DetectFinished and the modem error path set FScanning to null when they
    // hand it to deleteLater.
    delete FScanning;
    delete FWaiting;
}

void TNodeListForm::CreateActions()
{
    // Every action's caption is also its object name. Action() and UpdateActions look actions up
    // by that exact string, so renaming a caption means changing every string that looks it up.
    QToolBar *bar = addToolBar(QStringLiteral("Node"));
    bar->setObjectName(QStringLiteral("NodeToolBar"));
    // onBar false keeps an action off the toolbar. Every action still lands in FActions and, at
    // the end, in the list's right-click menu.
    auto add = [&](const char *caption, auto fn, bool onBar = true) {
        auto *a = new QAction(QString::fromLatin1(caption), this);
        a->setObjectName(QString::fromLatin1(caption));
        connect(a, &QAction::triggered, this, fn);
        FActions.append(a);
        if (onBar)
            bar->addAction(a);
        return a;
    };
    add("Detect", [this] { NodeDetectStart(); });
    add("Stop detect", [this] { NodeDetectStop(); });
    // The Polling action is checkable. PollingON either starts polling or, when polling is already
    // running, stops it. UpdateActions then sets the check to match the network's real state.
    QAction *polling = add("Polling", [this](bool) { PollingON(); });
    polling->setCheckable(true);
    add("Connect", [this] { TryConnectToCommunicationPort(); });
    add("Disconnect", [this] { DisconnectFromCommunicationPort(); });
    add("Node Settings", [this] { NodeSettingsShow(); });
    bar->addSeparator();
    // Ticking a row fires itemChanged, and the list handler opens the measurement window.
    // SetRowChecked refuses rows with a zero device ID.
    add("Measuring window On", [this] {
        const int row = SelectedRow();
        if (row >= 0)
            SetRowChecked(row, true);
    });
    add("All measuring window On", [this] {
        for (int i = 0; i < FDeviceNum; ++i)
            SetRowChecked(i, true);
    });
    // A second row, so that the window's default width shows every button.
    addToolBarBreak();
    bar = addToolBar(QStringLiteral("Windows"));
    bar->setObjectName(QStringLiteral("NodeWindowsToolBar"));
    add("Close all measure window", [this] {
        for (int i = 0; i < FDeviceNum; ++i)
            SetRowChecked(i, false);
    });
    add("Select invert", [this] {
        for (int i = 0; i < FDeviceNum; ++i)
            SetRowChecked(i, !RowChecked(i));
    });
    // Trend windows of the selected devices (or of all): shown, or hidden keeping their points.
    auto trends = [this](bool all, bool show) {
        for (int i = 0; i < FDeviceNum; ++i) {
            if ((!all && !FList->topLevelItem(i)->isSelected()) || RowState(i) == rsZeroId)
                continue;
            if (show)
                FHartNetworks->ShowDeviceTrendAblak(i);
            else
                FHartNetworks->CloseDeviceTrendAblak(i, false);
        }
        UpdateActions();
    };
    add("Trend Window On", [trends] { trends(false, true); });
    add("Trend Window Close", [trends] { trends(false, false); }, false);
    add("All Trend Window On", [trends] { trends(true, true); }, false);
    add("Close All Trend Window", [trends] { trends(true, false); }, false);
    add("Show Device Status Window", [this] { ShowStatusWindow(SelectedRow()); });
    // "Device Settings" opens the programming window of the selected row; ProgWindowOnOFF returns
    // false for -1 or an out-of-range row.
    QAction *settings = add("Device Settings", [this] { ProgWindowOnOFF(SelectedRow()); });
    settings->setToolTip(QStringLiteral("Remote Programming"));
    add("Markers", [this] { FRecording->ShowMarkers(SelectedRow()); });
    add("Recording", [this] { FRecording->ShowRecordingDialog(SelectedRow()); });
    add("Load Settings from file...", [this] { LoadSettingsFromFile(SelectedRow()); }, false);
    add("Save Settings to file...", [this] { SaveSettingsToFile(SelectedRow()); }, false);
    add("Delete device", [this] { DeleteSelectedDevice(); }, false);
    bar->addSeparator();
    // Only when a device is found for the selected row are its TX/RX counters zeroed, and the row
    // is redrawn so the two count columns show it.
    add("Clear Device counters", [this] {
        const int row = SelectedRow();
        if (THART_Generic *dev = FHartNetworks->GetDevice(row)) {
            dev->ClearTxRxCounter();
            RefreshRow(row);
        }
    }, false);
    add("Clear all device counters", [this] {
        for (int i = 0; i < FDeviceNum; ++i)
            if (THART_Generic *dev = FHartNetworks->GetDevice(i)) {
                dev->ClearTxRxCounter();
                RefreshRow(i);
            }
    }, false);
    // The bool from triggered is ignored: the new state is the opposite of the log's real state.
    // UpdateActions then sets the check again, so the action cannot drift from the log.
    QAction *log = add("Log Window On/Off", [this](bool) {
        SetLogWindowOnOffState(!IsLogWindowOn());
        if (OnLogWindowToggled)
            OnLogWindowToggled(this);
    });
    log->setCheckable(true);
    add("Hide Node", [this] { FormElrejt(); });
    // With ActionsContextMenu the list's right-click menu shows every action added below,
    // including those kept off the toolbars.
    FList->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (QAction *a : FActions)
        FList->addAction(a);
}

// Linear search by object name, that is, by the caption given to add(). An unknown caption gives
// nullptr.
QAction *TNodeListForm::Action(const QString &caption) const
{
    for (QAction *a : FActions)
        if (a->objectName() == caption)
            return a;
    return nullptr;
}

void TNodeListForm::HookNetwork()
{
    // Every callback set here has a matching reset in UnhookNetwork. A new callback added here
    // must also be cleared there, or the network could call a destroyed window.
    THARTNetwork &n = *FHartNetworks;
    FPrgRelay->Hook(n);
    FRecording->HookNetwork();
    THartLink *e = n.ComEngine();
    // The engine writes its frames to the node log's model; with no node log it gets null.
    e->SetLogForm(FLogForm ? FLogForm->Model() : nullptr);
    // The transport's own events belong to the network; the window follows it through a link.
    FComLink = std::make_unique<TComEngineEventLinks>();
    // The message is tagged skPortError while the port is closed. A later successful connect then
    // removes only that text through ClearStatusMessage, and other status texts are left alone.
    FComLink->FOnMessage = [this](THartLink *engine, const QString &text) {
        // What the transport says while its port is closed is about the port not working.
        SetStatusMessage(text, engine->Connected() ? skPlain : skPortError);
        SysLog(text);
    };
    // The lamp follows every state. Only cst_FAILED may lead to the modem error state, through the
    // deferred check in CheckPortFailure.
    FComLink->FOnComStateChanged = [this](THartLink *, TComState state) {
        TransportStateText(ComStateTextOf(state));
        if (state == cst_FAILED)
            CheckPortFailure();
    };
    // A connect that succeeded takes away the text a failed port left behind.
    FComLink->FOnConnectingEnd = [this](THartLink *, bool connected) {
        if (connected)
            ClearStatusMessage(skPortError);
        UpdateActions();
    };
    FComLink->FOnDisconnected = [this](THartLink *) { UpdateActions(); };
    e->RegisterLink(FComLink.get());

    // Device status windows may ask for a refresh only while the network is idle. The action
    // states change with the status too.
    n.OnSystemStatusChanged = [this](THARTNetwork *, int32_t status) {
        for (int i = 0; i < FDeviceNum; ++i)
            if (TAppDeviceWindows *slot = Windows(i))
                slot->SetStatusRefreshEnabled(status == sys_stat_IDLE);
        UpdateActions();
    };
    n.OnDeviceSearchingStart = [this](THARTNetwork *, uint8_t, bool special) { SearchingStart(special); };
    n.OnDeviceSearchingProgress = [this](THARTNetwork *, uint8_t position, uint8_t all, TFoundTypes found) {
        SearchingProgress(position, all, found);
    };
    // These counts feed the summary line in DetectFinished. SearchingStart resets them for each
    // detection.
    n.OnDeviceDetected = [this](THARTNetwork *, uint8_t, const THART_Generic &, THARTNetwork::TAddDetectedResult result) {
        ++FDetectCounts.answered;
        if (result == THARTNetwork::adr_Added)
            ++FDetectCounts.listed;
        else if (result == THARTNetwork::adr_NotSupported)
            ++FDetectCounts.notSupported;
    };
    // The engine tidies up after these events; the window acts once it has.
    n.OnEndOfDetect = [this](THARTNetwork *, uint8_t count) {
        // The last argument of DetectFinished tells how detection ended: 0 normal end, 1 cancelled
        // by the user, 2 ended by an error.
        QTimer::singleShot(0, this, [this, count] { DetectFinished(count, 0, {}); });
    };
    n.OnDetectCancelByUser = [this](THARTNetwork *, uint8_t count) {
        QTimer::singleShot(0, this, [this, count] { DetectFinished(count, 1, {}); });
    };
    // An error that does not end the process lets detection go on, so nothing is done for it here.
    n.OnErrorByDeviceDetect = [this](THARTNetwork *, uint8_t count, const QString &msg, bool processEnd) {
        if (processEnd)
            QTimer::singleShot(0, this, [this, count, msg] { DetectFinished(count, 2, msg); });
    };
    // A frame error refreshes the row as well. DeviceChanged also clears the row's no-answer mark
    // and sets its time stamp.
    n.OnDeviceChanged = [this](THARTNetwork *, THART_Generic *dev, TSystemStatus) { DeviceChanged(dev); };
    n.OnDeviceFrameError = [this](THARTNetwork *, THART_Generic *dev, TSystemStatus) { DeviceChanged(dev); };
    n.OnPollingDeviceProgress = [this](THARTNetwork *, int32_t dev, int32_t cmd, int32_t state) {
        PollingProgress(dev, cmd, state);
    };
    // Deferred for the same reason as the detection ends: the engine finishes its own work before
    // the window reacts.
    n.OnPollingDeviceEnd = [this](THARTNetwork *) { QTimer::singleShot(0, this, [this] { PollingEnded(); }); };
    // Windows(dev) is null for an index with no device, and the measurement window may not exist.
    // Either way nothing happens.
    n.OnPollingDeviceError = [this](THARTNetwork *, const QString &msg, int32_t dev) {
        if (TAppDeviceWindows *slot = Windows(dev); slot && slot->MeasWindow())
            slot->MeasWindow()->SetDeviceErrorModeAndRefresh(true, msg);
    };
    n.OnPollingDeviceNoMoreError = [this](THARTNetwork *, int32_t dev) {
        if (TAppDeviceWindows *slot = Windows(dev); slot && slot->MeasWindow())
            slot->MeasWindow()->SetDeviceErrorModeAndRefresh(false, QString());
    };
    // Each second the system limit reports first, then the user's limit when it is on: the
    // panel shows the last, the limit that ends polling first.
    n.OnPollingMaxTimerProgress = [this](THARTNetwork *, int32_t remaining, bool stopped) {
        // Both timers write into the same panel, and an empty text clears it. Example: 125 seconds
        // remaining shows "00:02:05".
        SetSteadyText(FPollingTimer, stopped ? QString()
                                             : Fmt("Polling User Max Timer Active! - Remaining time: %s",
                                                   secondsText(remaining)));
    };
    n.OnPollingGlobalMaxTimerProgress = [this](THARTNetwork *, int32_t remaining, bool stopped) {
        SetSteadyText(FPollingTimer, stopped ? QString()
                                             : Fmt("Polling Max Timer Active! - Remaining time: %s", secondsText(remaining)));
    };
    n.OnDevicesBatchCMDStart = [this](THARTNetwork *, int32_t, int32_t) { UpdateActions(); };
    // Deferred so that the network has left the batch state before the action states are worked
    // out again.
    n.OnDevicesBatchCMDEnd = [this](THARTNetwork *, bool) {
        QTimer::singleShot(0, this, [this] {
            FitColumns(); // the tags, descriptors and messages just read
            UpdateActions();
        });
    };
    n.OnOneDeviceCMDStart = [this](THARTNetwork *, int32_t dev, int32_t total, TSystemStatus status) {
        // The programming window's relay gets the first claim on each single-device batch. When it
        // takes the batch, the waiting window is not used.
        if (FPrgRelay->BatchStart(dev, total, status)) {
            UpdateActions();
            return;
        }
        // Only the statuses BatchMessage names get a waiting window. Any other single-device
        // batch, such as an in-place write, runs without one.
        const QString message = BatchMessage(status);
        if (message.isEmpty())
            return;
        // The waiting window is made once and kept. Its Cancel asks first; after the answer the
        // batch is checked again, because it may have ended while the box was open.
        if (!FWaiting) {
            FWaiting = new TWaitingForm(this);
            connect(FWaiting->CancelButton(), &QPushButton::clicked, this, [this] {
                TMessageDlg::Ask(this, TMessageDlg::Confirmation, QStringLiteral("Are you sure the process terminated?"),
                                 TMessageDlg::Yes | TMessageDlg::No, [this](int answer) {
                                     if (answer == TMessageDlg::Yes && FHartNetworks->OneDeviceCmdInProgress())
                                         FHartNetworks->CancelSingleBatch();
                                 });
            });
        }
        FWaiting->Start(FMyID, message, total);
        FWaiting->show();
        FWaiting->raise();
    };
    // Only answers move the bar, not requests. position counts from zero, so +1 shows finished
    // commands: with total 4, the answer at position 3 fills the bar.
    n.OnOneDeviceCMDProgress = [this](THARTNetwork *, bool request, int32_t dev, int32_t total, int32_t position,
                                      int32_t cmd, const QString &error) {
        if (FPrgRelay->BatchProgress(request, dev, total, position, cmd, error))
            return;
        if (FWaiting && !request)
            FWaiting->SetProgress(position + 1);
    };
    // Deferred, and the waiting window is hidden only if no new single-device batch has started in
    // the meantime. A batch that follows at once keeps its window open.
    auto endBatch = [this] {
        QTimer::singleShot(0, this, [this] {
            if (FWaiting && !FHartNetworks->OneDeviceCmdInProgress())
                FWaiting->hide();
            UpdateActions();
        });
    };
    // Every end is passed on to EditWriteEnded. It returns at once when no in-place write is
    // pending. A write counts as confirmed only with no error and no refused commands.
    n.OnOneDeviceCMDEnd = [this, endBatch](THARTNetwork *, bool error, int32_t refused) {
        FPrgRelay->BatchEnd(error, refused);
        EditWriteEnded(!error && refused == 0);
        endBatch();
    };
    // A cancelled batch never confirms a pending in-place write, so the previous value goes back
    // into the list.
    n.OnOndeDeviceCMDEndCancel = [this, endBatch](THARTNetwork *, int32_t dev, int32_t total, int32_t position) {
        FPrgRelay->BatchEndCancel(dev, total, position);
        EditWriteEnded(false);
        endBatch();
    };
    n.OnOneDeviceCMDError = [this](THARTNetwork *, const QString &text, int32_t dev, TRetryErrorMode &mode) {
        // A command that got no answer marks its row before anything else, so the Status column
        // and the lamp show it whoever handles the error.
        if (FHartNetworks->SingleLastCMDNoAnswerError())
            SetRowNoAnswer(dev, true);
        if (FPrgRelay->BatchError(text, dev, mode))
            return;
        // With "end at once" the batch is over whatever the answer; otherwise it waits for one.
        BatchError(text, dev, mode != rt_errMode_immediately_end_process);
    };
}

// Null when the relay is missing or has no programming window open.
THARTGenericPrgWForm *TNodeListForm::OpenProgWindow() const { return FPrgRelay ? FPrgRelay->OpenWindow() : nullptr; }

bool TNodeListForm::SaveSettingsToFile(int devIndex)
{
    // FRefreshSettingsBeforeSave is handed to the relay, which decides with it whether the
    // settings are read again before the file is written.
    return FPrgRelay->SaveSettingsToFile(devIndex, FRefreshSettingsBeforeSave);
}

bool TNodeListForm::LoadSettingsFromFile(int devIndex) { return FPrgRelay->LoadSettingsFromFile(devIndex); }

// Closing is always allowed. Opening needs a valid row whose device ID is usable, a port not in
// the error state, and a network that is idle or only recording in silent mode.
bool TNodeListForm::ProgWindowOnOFF(int devIndex, bool on)
{
    if (!on) {
        FHartNetworks->CloseDeviceProgAblak(devIndex);
        UpdateActions();
        return true;
    }
    if (devIndex < 0 || devIndex >= FDeviceNum || RowState(devIndex) == rsZeroId || FErrorModem)
        return false;
    const bool silentRecording = FHartNetworks->GetSystemStatus() == sys_stat_RecordingSilentMode;
    if ((FHartNetworks->GetSystemStatus() != sys_stat_IDLE && !silentRecording) || FHartNetworks->PollingStateIsProgress()
        || FHartNetworks->DetectingIsProgress() || FHartNetworks->OneDeviceCmdInProgress()
        || FHartNetworks->BatchInProgress() || FHartNetworks->AutoRepeatTimerIsProgress()) {
        TMessageDlg::Show(this, TMessageDlg::Warning,
                          QStringLiteral("The device settings can not be opened while the network is busy!\r\n"
                                         "Stop the polling, or wait for the running process to end, and try again!"));
        return false;
    }
    // A programming window already open for this node blocks a second one, and false is returned
    // without a message.
    if (OpenProgWindow())
        return false;
    if (!EnsurePortOpen()) {
        TMessageDlg::Show(this, TMessageDlg::Error, QString::fromLatin1(kCouldNotOpen));
        return false;
    }
    // A background recording stays away while the window talks to the device.
    const bool suspended = FHartNetworks->RecordingIsProgress();
    if (suspended)
        FHartNetworks->SuspendRecording(false);
    // When the recording was suspended, it resumes once the programming window is destroyed. If no
    // window came up, it resumes at once.
    const bool shown = FHartNetworks->ShowDeviceProgAblak(devIndex);
    if (suspended) {
        THARTGenericPrgWForm *prg = shown ? OpenProgWindow() : nullptr;
        if (prg)
            connect(prg, &QObject::destroyed, this, [this] {
                // The window may be destroyed when the destructor frees the network.
                // unique_ptr::reset clears the pointer before deleting, so this check sees null
                // then.
                if (FHartNetworks)
                    FHartNetworks->ResumeRecording();
                UpdateActions();
            });
        else
            FHartNetworks->ResumeRecording();
    }
    UpdateActions();
    return shown;
}

// The device's write-protect text is swapped for a plainer one, except when the engine reports a
// locked manual menu.
void TNodeListForm::BatchError(const QString &text, int devIndex, bool ask)
{
    QString shown = text;
    if (const THART_Generic *dev = FHartNetworks->GetDevice(devIndex);
        dev && text != THARTNetwork::ManualMenuLockedText && dev->HARTErrorStr() == QLatin1String("INWRITE PROTECT!"))
        shown = QStringLiteral("The device is write protected!\r\nRemove the write protection and try again!");
    // Without a question the engine ends the batch itself, and the user is only told.
    if (!ask) {
        TMessageDlg::Show(this, TMessageDlg::Error, shown);
        return;
    }
    // The engine holds the batch until AnswerOneDeviceCMDError gets this ticket. A ticket of 0
    // means it will not wait, so no question is asked.
    const uint64_t ticket = FHartNetworks->DeferOneDeviceCMDErrorAnswer();
    if (ticket == 0)
        return;
    // A Cancel, or a box closed otherwise (which Ask reports as Cancel), ends the batch with an
    // error.
    TMessageDlg::Ask(this, TMessageDlg::Error,
                     shown + QStringLiteral("\r\n\r\nRetry, process Cancel, or jump to the next item (Ignore)?"),
                     TMessageDlg::Retry | TMessageDlg::Cancel | TMessageDlg::Ignore, [this, ticket](int answer) {
                         // Retry starts the re-sends afresh; a stale answer is refused by the engine.
                         const TRetryErrorMode mode = answer == TMessageDlg::Retry    ? rt_errMode_RetryClearRetryNumber
                                                      : answer == TMessageDlg::Ignore ? rt_errMode_Next
                                                                                      : rt_errMode_EndError;
                         if (FHartNetworks)
                             FHartNetworks->AnswerOneDeviceCMDError(ticket, mode);
                     });
}

// std::exchange clears the pending row, so a write's previous value is put back at most once.
// Example: tag "PUMP1" edited to "PUMP2" and refused by the device: the device object and the list
// show "PUMP1" again, and a warning goes to the node log.
void TNodeListForm::EditWriteEnded(bool confirmed)
{
    const int row = std::exchange(FPendingEditWrite.row, -1);
    if (row < 0 || confirmed)
        return;
    // The device may be gone by now, for example after a rebuild of the list. The pending record
    // is still cleared.
    THART_Generic *dev = FHartNetworks->GetDevice(row);
    if (!dev)
        return;
    const QString &before = FPendingEditWrite.before;
    const char *field = "";
    switch (FPendingEditWrite.column) {
    case colAddress:
        // The address was kept as text in WriteEdit. It is parsed back and cut to uint8_t, as in
        // WriteEdit.
        dev->DeviceIdentData().SetShortAddress(uint8_t(before.toInt()));
        field = "address";
        break;
    case colTag:
        dev->SetTag(before);
        field = "tag";
        break;
    case colDescriptor:
        dev->SetDescriptor(before);
        field = "descriptor";
        break;
    case colMessage:
        dev->SetMessage(before);
        field = "message";
        break;
    default: break;
    }
    // The row is redrawn from the device object, so it shows the value just put back.
    RefreshRow(row);
    NodeLog(QStringLiteral("WARNING"),
            Fmt("The new %s was not confirmed by device [%s]; the list shows the previous value.", field,
                dev->DeviceIdentData().IdentLabel()));
}

// Clears the same callbacks HookNetwork sets, plus a few this file never sets itself. The
// callbacks RebuildList put on each device's window slot are cleared too, so no device window
// calls back into this form after it.
void TNodeListForm::UnhookNetwork()
{
    if (!FHartNetworks)
        return;
    THARTNetwork &n = *FHartNetworks;
    THartLink *e = n.ComEngine();
    // The link is unregistered before it is freed, so the engine holds no pointer to a deleted
    // link.
    if (FComLink)
        e->UnRegisterLink(FComLink.get());
    FComLink.reset();
    e->SetLogForm(nullptr);
    n.OnSystemStatusChanged = nullptr;
    n.OnDeviceSearchingStart = nullptr;
    n.OnDeviceSearchingProgress = nullptr;
    n.OnDeviceDetected = nullptr;
    n.OnEndOfDetect = nullptr;
    n.OnDetectCancelByUser = nullptr;
    n.OnErrorByDeviceDetect = nullptr;
    n.OnDeviceChanged = nullptr;
    n.OnDeviceFrameError = nullptr;
    n.OnPollingDeviceProgress = nullptr;
    n.OnPollingDeviceEnd = nullptr;
    n.OnPollingDeviceError = nullptr;
    n.OnPollingDeviceNoMoreError = nullptr;
    n.OnPollingMaxTimerProgress = nullptr;
    n.OnPollingGlobalMaxTimerProgress = nullptr;
    n.OnDevicesBatchCMDStart = nullptr;
    if (FRecording)
        FRecording->UnhookNetwork();
    n.OnDevicesBatchCMDEnd = nullptr;
    n.OnOneDeviceCMDEnd = nullptr;
    n.OnOneDeviceCMDStart = nullptr;
    n.OnOneDeviceCMDProgress = nullptr;
    n.OnOndeDeviceCMDEndCancel = nullptr;
    n.OnOneDeviceCMDError = nullptr;
    n.OnDeviceChangedPrgCalWF = nullptr;
    n.OnOneDeviceCMDCancel = nullptr;
    n.OnRepeatTimerProgress = nullptr;
    // GetDeviceCount is used rather than FDeviceNum, so slots beyond the shown rows are cleared as
    // well.
    for (int i = 0; i < n.GetDeviceCount(); ++i)
        if (auto *slot = AppDeviceWindows(&n, i)) {
            slot->OnMeasWindowClosedByUser = nullptr;
            slot->OnStatusRefreshRequest = nullptr;
        }
}

// The system log may be absent; the text is then dropped.
void TNodeListForm::SysLog(const QString &text)
{
    if (FSystemLog)
        FSystemLog->Add_Log(QStringLiteral("SYS"), text);
}

void TNodeListForm::NodeLog(const QString &cls, const QString &text)
{
    if (FLogForm)
        FLogForm->Add_Log(cls, text);
}

// Inside an MDI area the sub-window frame shows its own title, so it is set as well.
void TNodeListForm::SetFormTitleComName(const QString &comName)
{
    FComNev = comName;
    const QString title = NodeTitle(FMyID, comName);
    setWindowTitle(title);
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->setWindowTitle(title);
}

// The engine reports states as text, so states are told apart by comparing with ComStateTextOf.
// Example: a WAIT while polling a device that missed its last answer turns the lamp red, not
// yellow.
void TNodeListForm::TransportStateText(const QString &text)
{
    const bool waiting = text == ComStateTextOf(cst_WAIT) || text == ComStateTextOf(cst_TX);
    // Asking a polled device that did not answer last time is drawn as the alarm it is.
    const bool waitingOnSilentDevice = waiting && FHartNetworks->PollingStateIsProgress()
        && RowNoAnswer(FHartNetworks->LastPollingDeviceIndex());
    FStatusStateAlarm = text == ComStateTextOf(cst_FAILED) || text == ComStateTextOf(cst_TIMEDOUT)
        || waitingOnSilentDevice;
    // Colors: red on white for alarms, yellow on black while waiting, green on white for
    // receiving, and the style's default colors for any other state.
    if (FStatusStateAlarm)
        FStatusState->SetState(text, QColor(Qt::red), QColor(Qt::white));
    else if (waiting)
        FStatusState->SetState(text, QColor(Qt::yellow), QColor(Qt::black));
    else if (text == ComStateTextOf(cst_RX))
        FStatusState->SetState(text, QColor(0x00, 0x80, 0x00), QColor(Qt::white));
    else
        FStatusState->SetState(text, QColor(), QColor());
}

// FStatusKind records who wrote the current text, so ClearStatusMessage can remove only its own
// kind.
void TNodeListForm::SetStatusMessage(const QString &text, TStatusKind kind)
{
    FStatusMsg->SetText(text);
    FStatusKind = kind;
}

// Example: PollingEnded clears a skProgress text, but a skPortError text written meanwhile stays.
void TNodeListForm::ClearStatusMessage(TStatusKind kind)
{
    if (FStatusKind == kind)
        SetStatusMessage(QString(), skPlain);
}

// Does nothing for rows out of range or a mark already in place, so repeated no-answer reports do
// not redraw the row each time.
void TNodeListForm::SetRowNoAnswer(int row, bool on)
{
    if (row < 0 || row >= FRowNoAnswer.size() || FRowNoAnswer[row] == on)
        return;
    FRowNoAnswer[row] = on;
    RefreshRow(row);
    // "No answer!" is longer than the "OK!" the column was fitted to.
    if (!CellToolTip(row, colStatus).isEmpty()) {
        FList->resizeColumnToContents(colStatus);
        FList->setColumnWidth(colStatus, qMin(FList->columnWidth(colStatus), kMaxFittedColumnWidth));
    }
}

// Text for the waiting window of a single-device batch. An empty text means that batch shows no
// window.
QString TNodeListForm::BatchMessage(int systemStatus)
{
    switch (TSystemStatus(systemStatus)) {
    case sys_stat_GetDevSTATUS: return QStringLiteral("The device status query...");
    case sys_stat_GETParams:
    case sys_stat_ReadSettings: return QStringLiteral("Device parameters, settings reading...");
    case sys_stat_SendParams: return QStringLiteral("Downloading the device settings...");
    default: return {};
    }
}

QString TNodeListForm::StatusMessage() const { return FStatusMsg->Text(); }

QString TNodeListForm::StatusStateText() const { return FStatusState->Text(); }

// Already in the error state: nothing more to do.
void TNodeListForm::CheckPortFailure()
{
    if (FErrorModem)
        return;
    // Out of the engine's call first (it marks the port dead after telling the new state);
    // the error state stops processes and closes the port.
    QTimer::singleShot(0, this, [this] {
        // Only a port the engine has marked as terminated by an error leads to the modem error
        // state. A FAILED that clears up before this runs is left alone.
        if (FHartNetworks->ComEngine()->TerminatedErrorOn() && !FErrorModem)
            SetEnableDisableFormAtModemError(true);
    });
}

// --- actions -------------------------------------------------------------------------------------

void TNodeListForm::UpdateActions()
{
    // Works out every action's enabled state from the network and the window state. It is called
    // after nearly every change, so a new condition belongs here, not at the place that changes
    // it.
    const TSystemStatus status = FHartNetworks->GetSystemStatus();
    // A background recording gives way to everything but detection.
    const bool recording = FRecording && FRecording->Running();
    // A silent recording counts as idle unless a foreground process runs or the recording itself
    // holds the network.
    const bool idle = status == sys_stat_IDLE
                   || (status == sys_stat_RecordingSilentMode && !FHartNetworks->AnyForegroundRunning()
                       && !(FRecording && FRecording->HoldsNetwork()));
    const bool detecting = FHartNetworks->DetectingIsProgress();
    const bool polling = FHartNetworks->PollingStateIsProgress();
    const bool connected = FHartNetworks->ComEngine()->Connected();
    const int row = SelectedRow();
    const bool rowOk = row >= 0 && RowState(row) != rsZeroId;
    const bool windows = FHartNetworks->MeasWindowNumbers() > 0 || FHartNetworks->VisibleTrendWindowNumbers() > 0;
    // A caption not found is ignored, so a mistyped caption fails without a message.
    auto set = [this](const char *caption, bool on) {
        if (QAction *a = Action(QString::fromLatin1(caption)))
            a->setEnabled(on);
    };
    set("Detect", idle && !FErrorModem && !recording);
    set("Stop detect", detecting);
    set("Polling", !FErrorModem && (polling || (idle && windows)));
    // The check follows the real polling state. The blocker keeps the action's signals quiet while
    // it is set.
    if (QAction *a = Action(QStringLiteral("Polling"))) {
        const QSignalBlocker block(a);
        a->setChecked(polling);
    }
    // Switching the loop drops the device list, so no process may be using it.
    set("Node Settings", FErrorModem || (!polling && !detecting && !recording && !FHartNetworks->OneDeviceCmdInProgress()
                                         && !FHartNetworks->BatchInProgress()));
    set("Connect", !connected && !detecting);
    // After the port vanished the window still offers both, so the user can close or retry.
    set("Disconnect", (connected || FErrorModem) && !detecting);
    set("Measuring window On", rowOk && !FErrorModem && !detecting);
    set("All measuring window On", FDeviceNum > 0 && !FErrorModem && !detecting);
    set("Close all measure window", FDeviceNum > 0 && !detecting);
    set("Select invert", FDeviceNum > 0 && !FErrorModem && !detecting);
    set("Show Device Status Window", rowOk && !FErrorModem && !detecting);
    set("Device Settings", rowOk && idle && !FErrorModem && !detecting && !polling && !FHartNetworks->BatchInProgress()
                               && !FHartNetworks->AutoRepeatTimerIsProgress());
    // Loading and saving also need the relay to accept settings files for the selected row's
    // device.
    for (const char *caption : {"Load Settings from file...", "Save Settings to file..."})
        set(caption, rowOk && idle && !FErrorModem && !detecting && !polling && !FHartNetworks->BatchInProgress()
                         && !FHartNetworks->AutoRepeatTimerIsProgress() && FPrgRelay->SettingsFilesFit(row));
    for (const char *caption : {"Trend Window On", "Trend Window Close", "All Trend Window On", "Close All Trend Window"})
        set(caption, FDeviceNum > 0 && !FErrorModem && !detecting);
    set("Delete device", row >= 0 && idle && !polling && !detecting && !FHartNetworks->AutoRepeatTimerIsProgress());
    // Only a device with a status diagram and a recorder offers them.
    const TAppDeviceWindows *rowWindows = rowOk ? Windows(row) : nullptr;
    set("Markers", rowWindows && rowWindows->MarkersWindow() && !detecting);
    set("Recording", !FErrorModem && !detecting && (recording || (rowWindows && rowWindows->HasRecording())));
    set("Clear Device counters", row >= 0);
    set("Clear all device counters", FDeviceNum > 0);
    // The Log action's check follows the log's real state. It is usable only when the node has a
    // log window.
    if (QAction *a = Action(QStringLiteral("Log Window On/Off"))) {
        const QSignalBlocker block(a);
        a->setChecked(IsLogWindowOn());
        a->setEnabled(IsLogWindowEnabled());
    }
    // The list is disabled during detection or a port error, so no ticks, edits or double clicks
    // reach it then.
    FList->setEnabled(!detecting && !FErrorModem);
}

// Opens the port only when it is closed, then reports whether it is open now. Actions are updated
// because Connect and Disconnect depend on that.
bool TNodeListForm::EnsurePortOpen()
{
    THartLink *e = FHartNetworks->ComEngine();
    if (!e->Connected())
        e->Open();
    UpdateActions();
    return e->Connected();
}

bool TNodeListForm::TryConnectToCommunicationPort()
{
    // A successful open also ends the modem error state. Leaving it restores what ran before the
    // port was lost.
    const bool ok = EnsurePortOpen();
    if (ok && FErrorModem)
        SetEnableDisableFormAtModemError(false);
    if (!ok)
        TMessageDlg::Show(this, TMessageDlg::Error, QString::fromLatin1(kCouldNotOpen));
    return ok;
}

bool TNodeListForm::DisconnectFromCommunicationPort()
{
    // Closing the port is refused while polling runs. Polling must be stopped first.
    if (FHartNetworks->PollingStateIsProgress()) {
        TMessageDlg::Show(this, TMessageDlg::Warning,
                          QStringLiteral("You can not disconnect because the polling is progressing now!"));
        return false;
    }
    FHartNetworks->ComEngine()->Close();
    UpdateActions();
    return true;
}

// --- detection -----------------------------------------------------------------------------------

bool TNodeListForm::NodeDetectStart()
{
    // Only a strictly idle network starts detection; a silent recording blocks it too.
    if (FErrorModem || FHartNetworks->GetSystemStatus() != sys_stat_IDLE)
        return false;
    if (!EnsurePortOpen()) {
        TMessageDlg::Show(this, TMessageDlg::Error, QString::fromLatin1(kCouldNotOpen));
        return false;
    }
    // Detection clears the list in SearchingStart, so an open editor would point at a row that is
    // gone.
    AbandonEdit();
    const bool started = FHartNetworks->StartDetectBySettings(*FMyNodeNetworkSettings);
    UpdateActions();
    return started;
}

// Asks before cancelling. Detection may have ended while the box was open, so it is checked again
// in the answer.
void TNodeListForm::NodeDetectStop()
{
    if (!FHartNetworks->DetectingIsProgress())
        return;
    TMessageDlg::Ask(this, TMessageDlg::Confirmation, QStringLiteral("Are you sure the process terminated?"),
                     TMessageDlg::Yes | TMessageDlg::No, [this](int answer) {
                         if (answer == TMessageDlg::Yes && FHartNetworks->DetectingIsProgress())
                             FHartNetworks->DetectCancel();
                     });
}

// Every per-row store is emptied with the list. FFillingList keeps clearing the list from reaching
// the itemChanged handler.
void TNodeListForm::SearchingStart(bool special)
{
    NodeLog(QStringLiteral("SYS"), special ? QStringLiteral("Detection process started... (Advanced detection mode...)")
                                           : QStringLiteral("Detection process started..."));
    FFillingList = true;
    FList->clear();
    FFillingList = false;
    FDeviceNum = 0;
    FTimeStamps.clear();
    FRowNoAnswer.clear();
    FDetectCounts = {};
    // The scanning window is made again for each detection, because DetectFinished and the modem
    // error path delete it.
    if (!FScanning) {
        FScanning = new TScanningForm(this);
        connect(FScanning->StopButton(), &QPushButton::clicked, this, [this] { NodeDetectStop(); });
    }
    FScanning->setWindowTitle(QStringLiteral("Scanning network...") + QStringLiteral(" (")
                              + Fmt("Node %0.2d[%s]", FMyID, FComNev) + QStringLiteral(")"));
    const TNodeNetworkSettingsHolder &s = *FMyNodeNetworkSettings;
    // The bar runs to the advanced detection's end address when that mode is on, otherwise to the
    // highest short address the settings allow.
    FScanning->SetRange(s.SpecialDetectOn() ? s.SDEndAddress() : s.GetAktMaxSAddressBy());
    FScanning->SetProgress(0, QString());
    // Centred over the node window in global coordinates, since the scanning window is a separate
    // top-level tool window.
    const QPoint centre = mapToGlobal(rect().center());
    FScanning->move(centre - QPoint(FScanning->width() / 2, FScanning->height() / 2));
    FScanning->show();
    FScanning->raise();
    UpdateActions();
}

void TNodeListForm::SearchingProgress(int position, int all, int found)
{
    (void)all;
    // Example: address 5 with f_notfound_searching_next gives "Detecting...  Short address: 5, not
    // found, go to next".
    const QString text = QStringLiteral("Detecting...  Short address: ") + QString::number(position)
        + QStringLiteral(", ") + foundText(found);
    if (FScanning)
        FScanning->SetProgress(position, text);
}

void TNodeListForm::DetectFinished(int count, int how, const QString &error)
{
    // deleteLater, not delete: this can run in a deferred call, and the Stop button's click may
    // still be on the stack.
    if (FScanning) {
        FScanning->hide();
        FScanning->deleteLater();
        FScanning = nullptr;
    }
    const char *ended = "Detection complete";
    switch (how) {
    case 0:
        NodeLog(QStringLiteral("SYS"), Fmt("Detection process is complete, the number of devices found: %d", count));
        break;
    case 1:
        NodeLog(QStringLiteral("SYS"), Fmt("Detection aborted by the User, the number of devices found: %d", count));
        ended = "Detection aborted by the User";
        break;
    default: {
        const QString text = Fmt("Detection process is aborted! Error while searching: %s", error);
        NodeLog(QStringLiteral("ERR"), text);
        TMessageDlg::Show(this, TMessageDlg::Error, text);
        ended = "Detection aborted by an error";
        break;
    }
    }
    // The devices that answered but are not listed are named in the node log.
    SetStatusMessage(Fmt("%s: %d device(s) answered, %d listed, %d not supported", QString::fromLatin1(ended),
                         FDetectCounts.answered, FDetectCounts.listed, FDetectCounts.notSupported),
                     skPlain);
    // The list is built from the network's devices only after detection, not row by row while it
    // runs.
    RebuildList();
    UpdateActions();
    if (OnDetectEnd)
        OnDetectEnd(this, FDeviceNum);
    // Tags, descriptors and messages are read automatically only when devices were found and that
    // option is on.
    if (FDeviceNum > 0 && FAutomatikDeviceTagAndMessageOn)
        ReadTagsAndMessages();
}

// Runs only on an idle network with a working port. The batch end later fits the columns to the
// texts read.
void TNodeListForm::ReadTagsAndMessages()
{
    if (FHartNetworks->GetSystemStatus() != sys_stat_IDLE || FErrorModem)
        return;
    FHartNetworks->GetTagsMessage();
    UpdateActions();
}

// The label is taken before DeleteDevice, while the device is still in the network's list.
void TNodeListForm::DeleteSelectedDevice()
{
    const int row = SelectedRow();
    THART_Generic *dev = FHartNetworks->GetDevice(row);
    if (!dev)
        return;
    const QString label = dev->DeviceIdentData().IdentLabel();
    if (!FHartNetworks->DeleteDevice(row))
        return;
    NodeLog(QStringLiteral("SYS"), Fmt("Device [%s] removed from the list.", label));
    // Rows after the deleted one move up, so the list is built again; false keeps the "Add Device"
    // lines out of the system log.
    RebuildList(false);
    UpdateActions();
    if (OnDetectEnd)
        OnDetectEnd(this, FDeviceNum);
}

// Builds every row again from the network's devices. Time stamps start at now, no-answer marks are
// cleared, and each device's window slot gets its close and status refresh callbacks. FFillingList
// stays set throughout, so setting check states does not open windows.
void TNodeListForm::RebuildList(bool logAdded)
{
    FFillingList = true;
    FList->clear();
    FDeviceNum = FHartNetworks->GetDeviceCount();
    FTimeStamps = QVector<QDateTime>(FDeviceNum, QDateTime::currentDateTime());
    FRowNoAnswer = QVector<bool>(FDeviceNum, false);
    for (int i = 0; i < FDeviceNum; ++i) {
        auto *item = new QTreeWidgetItem;
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(colNo, Qt::Unchecked);
        FList->addTopLevelItem(item);
        THART_Generic *dev = FHartNetworks->GetDevice(i);
        if (auto *slot = Windows(i)) {
            slot->OnMeasWindowClosedByUser = [this](TAppDeviceWindows *s) {
                const int row = s->DevIndex();
                SetRowChecked(row, false);
            };
            slot->OnStatusRefreshRequest = [this](TAppDeviceWindows *s) { StatusRefreshRequest(s); };
        }
        // A measurement window still open after a delete keeps its tick, so the list matches what
        // is on screen.
        if (FHartNetworks->GetDevice_(i)->MeasWindowIsOpen())
            item->setCheckState(colNo, Qt::Checked); // a window that stays open after a delete
        RefreshRow(i);
        const TDeviceIdentData &id = dev->DeviceIdentData();
        if (logAdded)
            SysLog(QStringLiteral("Add Device to list and create device object: ")
                   + Fmt("saddr: %d; type: %d; DeviceId: %d", id.ShortAddress(), id.TypeID(), id.DevID()));
        // OnDeviceAdded gets the device type's name, or the ident label when no name is known for
        // that type and factory.
        if (OnDeviceAdded)
            OnDeviceAdded(this, i, CellText(i, colStatus), FDeviceNum,
                          GetLabelDeviceTypeNameByID(id.TypeID(), id.FactoryID()).isEmpty()
                              ? id.IdentLabel()
                              : GetLabelDeviceTypeNameByID(id.TypeID(), id.FactoryID()));
    }
    FFillingList = false;
    FitColumns();
}

// Each column is fitted to its contents and then capped at kMaxFittedColumnWidth. Cells cut by the
// cap show their text as a tooltip.
void TNodeListForm::FitColumns()
{
    for (int c = 0; c < ColumnCount; ++c) {
        FList->resizeColumnToContents(c);
        if (FList->columnWidth(c) > kMaxFittedColumnWidth)
            FList->setColumnWidth(c, kMaxFittedColumnWidth);
    }
}

// Estimates the width the text needs: its pixel width plus the focus-frame margin and 1 px on each
// side, plus the check box and its spacing in the No. column. Example: 300 px of text with a
// margin of 2 needs 306 px, so in a 320 px column there is no tip.
QString TNodeListForm::CellToolTip(int row, int column) const
{
    const QTreeWidgetItem *item = FList->topLevelItem(row);
    if (!item || column < 0 || column >= ColumnCount)
        return {};
    const QString text = item->text(column);
    if (text.isEmpty())
        return {};
    const QStyle *style = FList->style();
    int needed = FList->fontMetrics().horizontalAdvance(text)
        + 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FList) + 1);
    if (column == colNo)
        needed += style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, FList)
            + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, FList);
    return needed > FList->columnWidth(column) ? text : QString();
}

// Null when the row's device object is not a TDev_HartGeneric.
TDev_HartGeneric *TNodeListForm::Slot(int row) const
{
    return dynamic_cast<TDev_HartGeneric *>(FHartNetworks->GetDevice_(row));
}

TAppDeviceWindows *TNodeListForm::Windows(int row) const { return AppDeviceWindows(FHartNetworks.get(), row); }

// 0 for a row with no device. A device with a zero device ID is rsZeroIdAccepted when its zero
// mode is on, otherwise rsZeroId. rsZeroId rows are greyed and cannot be ticked, edited or opened
// in a programming window.
int TNodeListForm::RowState(int row) const
{
    const THART_Generic *dev = FHartNetworks->GetDevice(row);
    if (!dev)
        return 0;
    if (dev->DeviceIdentData().DevID() != 0)
        return rsValid;
    return dev->DevIDIsPossibleZeroModeOn() ? rsZeroIdAccepted : rsZeroId;
}

QString TNodeListForm::CellText(int row, int column) const
{
    const QTreeWidgetItem *item = FList->topLevelItem(row);
    return item ? item->text(column) : QString();
}

bool TNodeListForm::RowChecked(int row) const
{
    const QTreeWidgetItem *item = FList->topLevelItem(row);
    return item && item->checkState(colNo) == Qt::Checked;
}

// Refuses to tick an rsZeroId row, and does nothing when the tick is already as asked.
void TNodeListForm::SetRowChecked(int row, bool on)
{
    QTreeWidgetItem *item = FList->topLevelItem(row);
    if (!item || RowChecked(row) == on)
        return;
    if (on && RowState(row) == rsZeroId)
        return;
    item->setCheckState(colNo, on ? Qt::Checked : Qt::Unchecked); // raises itemChanged
}

// May be called inside RebuildList, where FFillingList is already set, so its old value is saved
// and put back at the end instead of cleared.
void TNodeListForm::RefreshRow(int row)
{
    QTreeWidgetItem *item = FList->topLevelItem(row);
    THART_Generic *dev = FHartNetworks->GetDevice(row);
    if (!item || !dev)
        return;
    const bool filling = FFillingList;
    FFillingList = true;
    const QString addressBefore = item->text(colAddress);
    const QString tagBefore = item->text(colTag);
    const TDeviceIdentData &id = dev->DeviceIdentData();
    // A polled row changes with every answer (counts, time stamp). Each changed cell would
    // make the view measure the row again (every column's text laid out) and repaint it; the
    // cells are set quietly instead and the row is repainted once, which a window nobody sees
    // skips.
    const QSignalBlocker quiet(FList->model());
    // Row numbers are shown from 1.
    item->setText(colNo, QString::number(row + 1));
    if (FHartNetworks->DeviceBehindGateway(row)) {
        // No polling address of its own: the long address it is reached by.
        const auto &la = dev->Laddress().LAByte;
        // Example: long-address bytes 0x1f, 0x00 would show as "1F00".
        const QByteArray bytes(reinterpret_cast<const char *>(la.data()), int(la.size()));
        item->setText(colAddress, QString::fromLatin1(bytes.toHex().toUpper()));
        item->setToolTip(colAddress, QStringLiteral("Behind the HART-IP gateway: reached by its long address"));
    } else {
        item->setText(colAddress, QString::number(id.ShortAddress()));
    }
    item->setText(colFactory, GetLabelFactoryNameByID(id.FactoryID(), id.TypeID()));
    // The device type ID is shown with at least two digits, the device ID as six hex digits.
    item->setText(colTypeID, Fmt("%0.2d", id.TypeID()));
    item->setText(colDeviceID, Fmt("%0.6x", id.DevID()));
    item->setText(colTag, id.Tag());
    item->setText(colDescriptor, id.Descriptor());
    item->setText(colDate, id.Date().isValid() ? QLocale().toString(id.Date().date(), QLocale::ShortFormat) : QString());
    item->setText(colMessage, id.Messages());
    // A row marked as not answering shows NoAnswerText in place of the device's HART error text. A
    // zero device ID replaces the text or, when accepted, adds a warning to it.
    QString status = RowNoAnswer(row) ? THARTNetwork::NoAnswerText : dev->HARTErrorStr();
    const int state = RowState(row);
    if (state == rsZeroId)
        status = QStringLiteral("WARNING: Invalid DeviceID!");
    else if (state == rsZeroIdAccepted)
        status = status + QStringLiteral(" BUT WARNING: Invalid DeviceID!");
    item->setText(colStatus, status);
    // A row past the time stamp store gets no time stamp, which keeps the index in range.
    if (row < FTimeStamps.size())
        item->setText(colTimeStamp, FormatDateTime(QStringLiteral("yyyy-mm-dd, hh:nn.ss"), FTimeStamps[row]));
    item->setText(colTxCount, QString::number(dev->TxCount()));
    item->setText(colRxCount, QString::number(dev->RxCount()));
    // An invalid QColor sets an empty brush, so a row that became valid loses its grey.
    const QColor grey = state == rsZeroId ? QColor(Qt::gray) : QColor();
    for (int c = 0; c < ColumnCount; ++c)
        item->setForeground(c, grey.isValid() ? QBrush(grey) : QBrush());
    // Model signals are blocked above, so the view gets no change notice; the row is redrawn here
    // instead.
    RepaintRow(row);
    FFillingList = filling;
    // Only a change of address or tag is reported, and not while the list is being filled.
    if (!filling && OnDeviceRowChanged
        && (item->text(colAddress) != addressBefore || item->text(colTag) != tagBefore))
        OnDeviceRowChanged(this, row);
}

// Redraws of changed rows happen at most once per 500 ms. The first change paints at once and
// starts the timer; later rows wait in FRowsToRepaint until it fires. Example: rows 2, 3, 2 within
// 500 ms: 2 paints at once, then 3 and 2 together at the timeout.
void TNodeListForm::RepaintRow(int row)
{
    if (!FList->isVisible())
        return; // drawn whole when shown
    const auto paint = [this](int r) {
        if (QTreeWidgetItem *item = FList->topLevelItem(r))
            FList->viewport()->update(FList->visualItemRect(item));
    };
    if (!FRowRepaint) {
        FRowRepaint = new QTimer(this);
        FRowRepaint->setSingleShot(true);
        FRowRepaint->setInterval(500);
        // The timer is started again only after something was painted, so it stops by itself once
        // no rows change.
        connect(FRowRepaint, &QTimer::timeout, this, [this, paint] {
            if (FRowsToRepaint.isEmpty())
                return;
            for (int r : std::as_const(FRowsToRepaint))
                paint(r);
            FRowsToRepaint.clear();
            FRowRepaint->start();
        });
    }
    if (!FRowRepaint->isActive()) {
        paint(row);
        FRowRepaint->start();
    } else if (!FRowsToRepaint.contains(row)) {
        FRowsToRepaint.append(row);
    }
}

// A device whose index no longer points at itself, for example after rows moved, is ignored rather
// than written into another row.
void TNodeListForm::DeviceChanged(THART_Generic *dev)
{
    if (!dev)
        return;
    const int row = dev->Index();
    if (row < 0 || row >= FDeviceNum || FHartNetworks->GetDevice(row) != dev)
        return;
    if (row < FTimeStamps.size())
        FTimeStamps[row] = QDateTime::currentDateTime();
    if (row < FRowNoAnswer.size())
        FRowNoAnswer[row] = false; // it answered
    RefreshRow(row);
    if (TAppDeviceWindows *slot = Windows(row)) {
        slot->RefreshMeasWindowCaption();
        slot->RebindStatus();
    }
}

// -1 when nothing is selected. The list allows a single selection only.
int TNodeListForm::SelectedRow() const
{
    const QList<QTreeWidgetItem *> sel = FList->selectedItems();
    return sel.isEmpty() ? -1 : FList->indexOfTopLevelItem(sel.first());
}

// --- measurement windows and polling -------------------------------------------------------------

void TNodeListForm::MeasWindowOnOFF(int devIndex, bool on)
{
    // Called both from the list's tick handler and from code, so it sets the tick itself under
    // FFillingList. A refused opening takes the tick back.
    TAppDeviceWindows *slot = Windows(devIndex);
    if (!slot)
        return;
    if (on) {
        if (RowState(devIndex) == rsZeroId || FErrorModem) {
            // Not for this device now: the tick goes back.
            FFillingList = true;
            if (QTreeWidgetItem *item = FList->topLevelItem(devIndex))
                item->setCheckState(colNo, Qt::Unchecked);
            FFillingList = false;
            return;
        }
        // Windows stand in a column at the right of the main window.
        if (QWidget *top = window()) {
            // The window's place depends on the row and on the main window's frame, inside the
            // available area of its screen or of the primary screen. An empty rect is passed when
            // neither exists.
            const QScreen *screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
            slot->SetMeasWindowGeometry(MeasWindowPlace(top->frameGeometry(),
                                                        screen ? screen->availableGeometry() : QRect(), devIndex));
        }
        FHartNetworks->ShowDeviceMeroAblak(devIndex);
    } else {
        FHartNetworks->HideDeviceMeroAblak(devIndex);
    }
    if (RowChecked(devIndex) != on) {
        FFillingList = true;
        FList->topLevelItem(devIndex)->setCheckState(colNo, on ? Qt::Checked : Qt::Unchecked);
        FFillingList = false;
    }
    // Listeners hear of every change, whether it came from a tick or from code.
    if (OnMeasWindowCheckChanged)
        OnMeasWindowCheckChanged(this, devIndex, on);
    UpdateActions();
}

// The same action toggles: with polling running this stops it. uncheck puts the action's tick
// back, under a blocker, whenever polling does not start.
bool TNodeListForm::PollingON()
{
    QAction *action = Action(QStringLiteral("Polling"));
    auto uncheck = [action] {
        const QSignalBlocker block(action);
        action->setChecked(false);
    };
    if (FHartNetworks->PollingStateIsProgress()) {
        PollingOFF();
        return false;
    }
    // A background recording gives way to polling; a normal one holds the network.
    const bool silentRecording = FHartNetworks->GetSystemStatus() == sys_stat_RecordingSilentMode
                              && !FHartNetworks->AnyForegroundRunning() && !FRecording->HoldsNetwork();
    if (FErrorModem || (FHartNetworks->GetSystemStatus() != sys_stat_IDLE && !silentRecording)) {
        uncheck();
        return false;
    }
    if (!EnsurePortOpen()) {
        uncheck();
        TMessageDlg::Show(this, TMessageDlg::Error, QString::fromLatin1(kCouldNotOpen));
        return false;
    }
    // The measurement windows of ticked rows are opened before polling starts.
    for (int i = 0; i < FDeviceNum; ++i)
        if (RowChecked(i))
            FHartNetworks->ShowDeviceMeroAblak(i);
    const bool started = FHartNetworks->DevicesPollingOn_ATMeasWindowMode();
    if (!started)
        uncheck();
    UpdateActions();
    return started;
}

void TNodeListForm::PollingOFF()
{
    if (FHartNetworks->PollingStateIsProgress())
        FHartNetworks->DevicesPollingStop();
    UpdateActions();
}

// In the three waiting states cmdIndex carries a time in milliseconds. Example: pps_WaitNextCycle
// with 1000 reads "... wait next cycle time (1000 ms)". Other states show cmdIndex as a number.
void TNodeListForm::PollingProgress(int devIndex, int cmdIndex, int state)
{
    if (state == pps_NoAnswer)
        SetRowNoAnswer(devIndex, true);
    if (TAppDeviceWindows *slot = Windows(devIndex)) {
        slot->RefreshPollingState(state);
        // A pass that left commands unanswered marked the values not valid: the window shows it.
        if (state == pps_NotAllAnswered)
            slot->RefreshMeasWindowFields();
    }
    const THART_Generic *dev = FHartNetworks->GetDevice(devIndex);
    const QString label = dev ? dev->DeviceIdentData().IdentLabel() : QString::number(devIndex);
    switch (state) {
    case pps_WaitNextCmd:
        FProgressText = Fmt("Polling progress...  %s, wait next cmd (%s)", label, QString::number(cmdIndex) + QStringLiteral(" ms"));
        break;
    case pps_WaitNextDevice:
        FProgressText = Fmt("Polling progress...  %s, wait next device (%s)", label, QString::number(cmdIndex) + QStringLiteral(" ms"));
        break;
    case pps_WaitNextCycle:
        FProgressText = Fmt("Polling progress...  %s, wait next cycle time (%s)", label, QString::number(cmdIndex) + QStringLiteral(" ms"));
        break;
    default:
        FProgressText = Fmt("Polling progress...  %s, %d", label, cmdIndex);
        break;
    }
    if (RowNoAnswer(devIndex))
        FProgressText += QStringLiteral(" - ") + THARTNetwork::NoAnswerText;
    SetStatusMessage(FProgressText, skProgress);
}

// Every device window's polling state is reset. The lamp gets the engine's present state, since a
// WAIT seen during polling may have drawn it as an alarm.
void TNodeListForm::PollingEnded()
{
    for (int i = 0; i < FDeviceNum; ++i)
        if (TAppDeviceWindows *slot = Windows(i))
            slot->ResetPollingState();
    // The progress of a poll that has ended says nothing any more.
    FProgressText.clear();
    ClearStatusMessage(skProgress);
    TransportStateText(FHartNetworks->ComEngine()->ComStateText());
    UpdateActions();
}

// --- status windows ------------------------------------------------------------------------------

void TNodeListForm::ShowStatusWindow(int row)
{
    // The window opens only for a usable device ID and a working port. A status query follows at
    // once when automatic status reading is on.
    TAppDeviceWindows *slot = Windows(row);
    if (!slot || RowState(row) == rsZeroId || FErrorModem)
        return;
    slot->ShowDevStatusWin();
    if (FAutomatikDeviceStatusLekeresOn)
        StatusRefreshRequest(slot);
}

void TNodeListForm::StatusRefreshRequest(TAppDeviceWindows *slot)
{
    // A status query needs an idle network and an open port.
    if (!slot || FErrorModem || FHartNetworks->GetSystemStatus() != sys_stat_IDLE)
        return;
    if (!EnsurePortOpen())
        return;
    THART_Generic *dev = slot->GetDevice();
    // The device prepares its status command list first; an empty list starts nothing.
    dev->PrepareGetDeviceStatusBatch();
    if (dev->BatchList().empty())
        return;
    // The batch start comes back through OnOneDeviceCMDStart, which shows the waiting window with
    // "The device status query...".
    FHartNetworks->StartSingleBatchCommandList(slot->DevIndex(), sys_stat_GetDevSTATUS);
    UpdateActions();
}

// --- modem error state ---------------------------------------------------------------------------

void TNodeListForm::SetEnableDisableFormAtModemError(bool error)
{
    // Does nothing when the state is unchanged, so repeated failure reports do not stop processes
    // or show the box again.
    if (error == FErrorModem)
        return;
    FErrorModem = error;
    if (error) {
        if (FScanning) {
            FScanning->hide();
            FScanning->deleteLater();
            FScanning = nullptr;
        }
        if (FWaiting)
            FWaiting->hide();
        AbandonEdit();
        // Remembered before the stop below ends it all.
        FResumeAfterPortLoss = {};
        // The polling state, ticked rows and visible trend windows are stored for
        // ResumeAfterPortReturn.
        FResumeAfterPortLoss.polling = FHartNetworks->PollingStateIsProgress();
        for (int i = 0; i < FDeviceNum; ++i) {
            if (RowChecked(i))
                FResumeAfterPortLoss.ticked.append(i);
            if (const TDev_HartGeneric *slot = Slot(i); slot && slot->TrendWindowIsVisible())
                FResumeAfterPortLoss.trends.append(i);
        }
        // Every running process is ended and cancelled before the windows close.
        FHartNetworks->TerminatedInProgressProcess();
        FHartNetworks->CancelInProgressProcess();
        // A row may have a window open without a tick, so both are checked.
        for (int i = 0; i < FDeviceNum; ++i)
            if (RowChecked(i) || (Slot(i) && Slot(i)->MeasWindowIsOpen()))
                MeasWindowOnOFF(i, false);
        // The trend windows are hidden, not freed: a trend being archived goes on when the
        // port returns, and nothing asks about it behind a hidden window.
        for (int i = 0; i < FDeviceNum; ++i)
            FHartNetworks->CloseDeviceTrendAblak(i, false);
        // The port is closed after everything that used it has stopped.
        FHartNetworks->ComEngine()->Close();
        NodeLog(QStringLiteral("ERR"), QStringLiteral("The communication port disappeared or no longer exists!"));
        TMessageDlg::Show(this, TMessageDlg::Error,
                          QStringLiteral("The communication port disappeared or no longer exists!\r\nCheck the Modem "
                                         "and / or the communication port!"));
    } else {
        // The port is back: what was said about its failure no longer holds.
        ClearStatusMessage(skPortError);
        TransportStateText(FHartNetworks->ComEngine()->ComStateText());
        ResumeAfterPortReturn();
    }
    UpdateActions();
}

void TNodeListForm::ResumeAfterPortReturn()
{
    // std::exchange empties the stored state, so a second return of the port resumes nothing.
    const auto resume = std::exchange(FResumeAfterPortLoss, {});
    if (resume.ticked.isEmpty() && resume.trends.isEmpty() && !resume.polling)
        return;
    // Nothing is resumed without an open port. The stored state is already gone, so nothing
    // resumes later either.
    if (!EnsurePortOpen()) {
        SysLog(Fmt("Node [%0.2d]: the port %s is back but could not be opened; polling stays off.", FMyID, FComNev));
        return;
    }
    // Rows beyond the list are skipped, because the list may have become shorter in the meantime.
    for (int row : resume.ticked)
        if (row < FDeviceNum)
            MeasWindowOnOFF(row, true);
    for (int row : resume.trends)
        if (row < FDeviceNum)
            FHartNetworks->ShowDeviceTrendAblak(row);
    if (resume.polling && !FHartNetworks->PollingStateIsProgress()) {
        // The check is set first; PollingON takes it back if polling does not start.
        if (QAction *a = Action(QStringLiteral("Polling"))) {
            const QSignalBlocker block(a);
            a->setChecked(true);
        }
        PollingON();
    }
    NodeLog(QStringLiteral("SYS"), QStringLiteral("The communication port is back: the measurement resumed."));
}

// --- settings ------------------------------------------------------------------------------------

void TNodeListForm::NodeSettingsShow()
{
    // The same rule as the action's enabled state, so a direct call cannot get past it. Without a
    // dialog factory nothing happens.
    if (!Action(QStringLiteral("Node Settings"))->isEnabled() || !OnCreateSettingsDialog)
        return;
    TAddNetworkForm *dlg = OnCreateSettingsDialog(this);
    if (!dlg)
        return;
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the dialog without waiting. The settings are applied only when it is accepted,
    // and the dialog then deletes itself.
    connect(dlg, &QDialog::finished, this, [this, dlg](int result) {
        if (result != QDialog::Accepted)
            return;
        const QString oldPort = FComNev;
        FMyNodeNetworkSettings->Assign(dlg->Settings());
        QString newPort = dlg->SelectedPort();
        // An empty port choice keeps the present port.
        if (newPort.isEmpty())
            newPort = oldPort;
        FMyNodeNetworkSettings->SetSelectedComPort(newPort);
        THartLink *e = FHartNetworks->ComEngine();
        FHartNetworks->ApplySettings(*FMyNodeNetworkSettings);
        // A new port drops the device list, closes the port and, when the kind of link changes,
        // builds a new link and applies the settings to it. The new port is set, and the port is
        // opened again if it was open.
        if (newPort != oldPort) {
            const bool wasOpen = e->Connected();
            // The devices listed belong to the old loop.
            ClearDeviceList();
            e->Close();
            // A HART-IP address needs a network line, a serial port its own.
            if (IsHartIpPortName(newPort) != e->CarriesFrames()) {
                // A serial port is a QLM610 port, as for a network made by the main window.
                FHartNetworks->ReplaceLink(
                    IsHartIpPortName(newPort)
                        ? MakeLinkForPort(newPort)
                        : MakeLinkForLine(MakeModemLineForPort(newPort, FPorts ? FPorts->GetSubTypeIDByComportName(newPort) : -1)));
                e = FHartNetworks->ComEngine();
                FHartNetworks->ApplySettings(*FMyNodeNetworkSettings);
            }
            e->SetPort(newPort);
            SetFormTitleComName(newPort);
            if (wasOpen) {
                e->Open();
                if (!e->Connected())
                    TMessageDlg::Show(this, TMessageDlg::Error, QStringLiteral("Error! Unable to open com port!"));
            }
            if (OnNodeSettingsChanged)
                OnNodeSettingsChanged(this, oldPort, newPort);
        }
        UpdateActions();
    });
    dlg->open();
}

// Closes every measurement, status and trend window and frees the devices, so the list starts
// empty on the new loop.
void TNodeListForm::ClearDeviceList()
{
    // "Node Settings" is offered only while no process uses the devices.
    if (FHartNetworks->GetDeviceCount() == 0 || FHartNetworks->PollingStateIsProgress()
        || FHartNetworks->DetectingIsProgress() || FHartNetworks->OneDeviceCmdInProgress()
        || FHartNetworks->BatchInProgress())
        return;
    AbandonEdit();
    // The state stored for a port return belongs to the old devices, so it is dropped.
    FResumeAfterPortLoss = {};
    for (int i = 0; i < FDeviceNum; ++i) {
        if (RowChecked(i) || (Slot(i) && Slot(i)->MeasWindowIsOpen()))
            MeasWindowOnOFF(i, false);
        if (TAppDeviceWindows *slot = Windows(i))
            slot->CloseDevStatusWin();
    }
    FHartNetworks->CloseAllDeviceTrendAblak();
    FHartNetworks->Devices_FreeAll();
    NodeLog(QStringLiteral("SYS"), QStringLiteral("Device list cleared: the node uses another port."));
    RebuildList(false);
    if (OnDetectEnd)
        OnDetectEnd(this, FDeviceNum);
}

// --- log and visibility --------------------------------------------------------------------------

bool TNodeListForm::IsLogWindowEnabled() const { return FLogForm != nullptr; }

// Off when the node has no log window.
bool TNodeListForm::IsLogWindowOn() const { return FLogForm && FLogForm->IsLogOn(); }

void TNodeListForm::SetLogWindowOnOffState(bool on)
{
    if (FLogForm)
        FLogForm->SetLogOn(on);
    UpdateActions();
}

// Inside an MDI area the sub-window frame is shown and made active; otherwise the form itself is
// shown.
void TNodeListForm::FormMutat()
{
    FMyHide = false;
    QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    frame->show();
    show();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()); sub && sub->mdiArea())
        sub->mdiArea()->setActiveSubWindow(sub);
    if (OnHiddenChanged)
        OnHiddenChanged(this, false);
}

// Hides the MDI frame when there is one, so no empty frame stays visible.
void TNodeListForm::FormElrejt()
{
    FMyHide = true;
    QWidget *frame = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    frame->hide();
    if (OnHiddenChanged)
        OnHiddenChanged(this, true);
}

void TNodeListForm::closeEvent(QCloseEvent *event)
{
    // Closing the node's window hides it; the network goes only with "Del Network".
    event->ignore();
    FormElrejt();
    if (OnNodeFormClose)
        OnNodeFormClose(this);
}

// --- in-place editing ----------------------------------------------------------------------------

bool TNodeListForm::BeginEdit(int row, int column)
{
    // Only the address, tag, descriptor and message columns can be edited, and only on an idle
    // network with no edit question open.
    if (column != colAddress && column != colTag && column != colDescriptor && column != colMessage)
        return false;
    if (row < 0 || row >= FDeviceNum || RowState(row) == rsZeroId || FErrorModem)
        return false;
    if (column == colAddress && FHartNetworks->DeviceBehindGateway(row))
        return false; // a device behind a gateway keeps the polling address the gateway gave it
    if (FHartNetworks->GetSystemStatus() != sys_stat_IDLE || FEditQuestionOpen)
        return false;
    AbandonEdit();
    QTreeWidgetItem *item = FList->topLevelItem(row);
    FAktEditedDeviceIndex = row;
    FAktEditedItemIndex = row;
    FAktEditedSubItemIndex = column;
    FAktEditedOtherDevIndex = -1;
    FOldEditSubItemValue = item->text(column);
    FEditor->setText(FOldEditSubItemValue);
    // The editor covers the cell from the column's left edge and is at least 80 px wide, so a
    // narrow column still leaves room to type.
    const int x = FList->header()->sectionViewportPosition(column);
    QRect r = FList->visualItemRect(item);
    r.setLeft(x);
    r.setWidth(qMax(FList->columnWidth(column), 80));
    FEditor->setGeometry(r);
    FEditor->show();
    FEditor->setFocus();
    FEditor->selectAll();
    return true;
}

// Resets every edit index to -1, which AbandonEdit and CommitEdit read as "no edit".
void TNodeListForm::FinishEditUi()
{
    FAktEditedDeviceIndex = -1;
    FAktEditedItemIndex = -1;
    FAktEditedSubItemIndex = -1;
    FAktEditedOtherDevIndex = -1;
    FOldEditSubItemValue.clear();
    FEditor->hide();
}

// Nothing is written. The list still shows the value from before the edit.
void TNodeListForm::AbandonEdit()
{
    if (FAktEditedDeviceIndex < 0)
        return;
    FinishEditUi();
}

// A refused value opens a box and sets FEditQuestionOpen, so focus loss and Enter do not commit
// while it is open. When it closes, focus goes back to the editor if it is still shown.
bool TNodeListForm::ValidateEdit(int row, int column, const QString &text, QString &stored)
{
    auto refuse = [this](const QString &msg) {
        FEditQuestionOpen = true;
        TMessageDlg::Ask(this, TMessageDlg::Error, msg, TMessageDlg::Ok, [this](int) {
            FEditQuestionOpen = false;
            if (!FEditor->isHidden())
                FEditor->setFocus();
        });
        return false;
    };
    if (column == colAddress) {
        // The address must be a number from 0 to the highest polling address this device allows;
        // the trimmed number is stored.
        const int max = field_rules::MaxPollingAddress(*FHartNetworks->GetDevice(row));
        int value = 0;
        switch (field_rules::CheckPollingAddress(text.trimmed(), max, &value)) {
        case field_rules::TFieldCheck::Ok: break;
        case field_rules::TFieldCheck::NotANumber:
            return refuse(QStringLiteral("Error! The \"address\" Only can be numbers!"));
        default: return refuse(Fmt("Error! The address used to be between 0 and %d!", max));
        }
        stored = QString::number(value);
        return true;
    }
    const int maxLen = column == colTag          ? field_rules::TagLength
                       : column == colDescriptor ? field_rules::DescriptorLength
                                                 : field_rules::MessageLength;
    const char *field = column == colTag ? "Tag" : column == colDescriptor ? "Descriptor" : "Message";
    // Text fields are made upper case first, then checked against their maximum length and the
    // packed text rules.
    const QString upper = text.toUpper();
    switch (field_rules::CheckPackedText(upper, maxLen)) {
    case field_rules::TFieldCheck::Ok: break;
    case field_rules::TFieldCheck::TooLong: return refuse(Fmt("Too long, max length is: %d", maxLen));
    default: return refuse(QStringLiteral("Error! Incorrect syntax for %1 fields!").arg(QLatin1String(field)));
    }
    stored = upper;
    return true;
}

// An unchanged text just closes the editor. A text that fails validation keeps the editor open.
void TNodeListForm::CommitEdit()
{
    if (FAktEditedDeviceIndex < 0 || FEditQuestionOpen)
        return;
    const int row = FAktEditedDeviceIndex;
    const int column = FAktEditedSubItemIndex;
    const QString text = FEditor->text();
    if (text == FOldEditSubItemValue) {
        FinishEditUi();
        return;
    }
    QString value;
    if (!ValidateEdit(row, column, text, value))
        return; // keep editing
    // An address another listed device already uses asks first: Yes writes it anyway, No keeps
    // editing, and Cancel or a closed box drops the edit.
    if (column == colAddress) {
        const int address = value.toInt();
        for (int i = 0; i < FDeviceNum; ++i) {
            if (i == row)
                continue;
            const THART_Generic *other = FHartNetworks->GetDevice(i);
            if (other && other->DeviceIdentData().ShortAddress() == address) {
                FAktEditedOtherDevIndex = i;
                FEditQuestionOpen = true;
                TMessageDlg::Ask(
                    this, TMessageDlg::Warning,
                    Fmt("Error! Address conflict! The specified address (%d) is already in use!\r\nTo keep this a new "
                        "address or change?",
                        address),
                    TMessageDlg::Yes | TMessageDlg::No | TMessageDlg::Cancel, [this, row, column, value](int answer) {
                        FEditQuestionOpen = false;
                        if (answer == TMessageDlg::Yes) {
                            FinishEditUi();
                            WriteEdit(row, column, value);
                        } else if (answer == TMessageDlg::No) {
                            if (!FEditor->isHidden())
                                FEditor->setFocus();
                        } else {
                            FinishEditUi();
                        }
                    });
                return;
            }
        }
    }
    FinishEditUi();
    WriteEdit(row, column, value);
}

// The previous value and the column are stored before the device object changes, so EditWriteEnded
// can restore them. A command that cannot be built or sent restores at once.
void TNodeListForm::WriteEdit(int row, int column, const QString &value)
{
    THART_Generic *dev = FHartNetworks->GetDevice(row);
    if (!dev || FHartNetworks->GetSystemStatus() != sys_stat_IDLE)
        return;
    if (!EnsurePortOpen()) {
        TMessageDlg::Show(this, TMessageDlg::Error, QString::fromLatin1(kCouldNotOpen));
        return;
    }
    bool built = false;
    FPendingEditWrite.column = column;
    FPendingEditWrite.before = column == colAddress      ? QString::number(dev->DeviceIdentData().ShortAddress())
                               : column == colTag        ? dev->Tag()
                               : column == colDescriptor ? dev->Descriptor()
                                                         : dev->Message();
    switch (column) {
    case colAddress:
        dev->DeviceIdentData().SetShortAddress(uint8_t(value.toInt()));
        built = dev->WrPollAddr();
        break;
    case colTag:
        dev->SetTag(value);
        built = dev->WrTagDescDate();
        break;
    case colDescriptor:
        dev->SetDescriptor(value);
        built = dev->WrTagDescDate();
        break;
    case colMessage:
        dev->SetMessage(value);
        built = dev->WrMessage();
        break;
    default:
        break;
    }
    // The row is set only now, after the previous value is stored. A batch end is ignored before
    // this point.
    FPendingEditWrite.row = row;
    RefreshRow(row);
    if (!built || !FHartNetworks->SendOneCmd(row))
        EditWriteEnded(false);
    UpdateActions();
}

bool TNodeListForm::eventFilter(QObject *watched, QEvent *event)
{
    // Escape and Enter are consumed, so the line edit and the list do not also act on them.
    if (watched == FEditor) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Escape) {
                AbandonEdit();
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                CommitEdit();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && !FEditor->isHidden() && !FEditQuestionOpen) {
            // Deferred: a commit runs only if, once the event loop has run, the editor is still
            // shown, has not got the focus back, and no question has opened. A click that dropped
            // the edit therefore commits nothing.
            QTimer::singleShot(0, this, [this] {
                if (!FEditor->isHidden() && !FEditor->hasFocus() && !FEditQuestionOpen)
                    CommitEdit();
            });
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace orvex
