// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_form.h"
#include "app/meas_window.h"

#include "app/add_network_form.h"
#include "app/device_windows.h"
#include "devices/device_slots.h"
#include "app/log_form.h"
#include "app/markers_form.h"
#include "app/message_dlg.h"
#include "app/param_viewer_form.h"
#include "app/zr560/recording_viewer_form.h"
#include "app/node_form.h"
#include "app/program_settings_form.h"
#include "app/project_tree.h"
#include "app/trend_window.h"
#include "base/format.h"
#include "network/hart_network.h"
#include "network/network_assembly.h"
#include "ports/qlm610_com_port.h"
#include "network/network_settings.h"
#include "ports/device_notifier.h"
#include "ports/port_list_thread.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"
#include "devices/hart_qor_zr560.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QToolBar>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QSettings>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>

#ifndef ORVEX_VERSION
// Used only when the build defines no version. versionString pads it to four parts, so the caption
// then reads V0.0.0.0.
#define ORVEX_VERSION "0.0.0"
#endif

namespace orvex {

namespace {

// Added to a node's ID to form the data stored on that node's item in the node log menu. Node 0's
// item holds 1011 and node 2's holds 1013.
constexpr int kNodeLogMenuTagBase = 1011;

QString versionString()
{
    // An empty version splits into one empty part, which gives "V.0.0.0".
    QStringList parts = QString::fromLatin1(ORVEX_VERSION).split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    return QStringLiteral("V") + parts.mid(0, 4).join(QLatin1Char('.'));
}

// The language choice is kept apart from the settings file, per user.
QSettings languageSettings() { return QSettings(QStringLiteral("Quormat"), QStringLiteral("OrvexV2Vorlind")); }

// Encodes a dock's place as the index ReadDock reads back: 0 for floating, 1 for left, 2 for
// right, 3 for bottom, and -1 for any other area. Floating is tested first, so a floating dock
// always maps to 0 whatever area the window reports for it.
int dockIndexOf(QMainWindow *main, QDockWidget *dock)
{
    if (dock->isFloating())
        return 0;
    switch (main->dockWidgetArea(dock)) {
    case Qt::LeftDockWidgetArea: return 1;
    case Qt::RightDockWidgetArea: return 2;
    case Qt::BottomDockWidgetArea: return 3;
    default: return -1;
    }
}

} // namespace

// Builds the window in a fixed order. First the caption and first size, then the command-line
// values, then the tabbed MDI area and the preferences dialog, then the two docks. Settings come
// next, and then port watching, menus and action states. ReadSettings must run after the docks and
// FMdi exist, because it moves the docks and switches the MDI view mode. UpdateActions must run
// after CreateMenus, because it finds the actions by caption.
TOrvex2_MainForm::TOrvex2_MainForm(const TAppOptions &options, const QString &settingsFile, QWidget *parent)
    : QMainWindow(parent), FOptions(options), FSaveLoadSettingsFileNameWithPath(settingsFile),
      FDefaultNetworkSettings(std::make_unique<TNodeNetworkSettingsHolder>()),
      FWindowHost(std::make_unique<TAppDeviceWindowHost>(this))
{
    setObjectName(QStringLiteral("Orvex2_MainForm"));
    // 1. Version and caption.
    FVerzioStr = versionString();
    // The About box shows the executable's last-modified date in the user's locale short format,
    // not a date fixed at build time.
    FVerzioDatum = QLocale().toString(QFileInfo(QCoreApplication::applicationFilePath()).lastModified().date(),
                                      QLocale::ShortFormat);
    setWindowTitle(ApplicationTitle() + QStringLiteral(" - ") + FVerzioStr);
    // First placed to leave room for the measurement windows beside it on a small screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // MainWindowFirstPlace gets the wanted 1100 by 700 size and the screen's free area. The
        // window is moved only when the result differs from the plain default, that is, when it
        // has a non-zero top-left or a changed size. Otherwise the window system places it.
        const QRect place = MainWindowFirstPlace(QSize(1100, 700), screen->availableGeometry());
        resize(place.size());
        if (!place.topLeft().isNull() || place.size() != QSize(1100, 700))
            move(place.topLeft());
    } else {
        // With no primary screen there is nothing to fit against, so only the default size is set.
        resize(1100, 700);
    }

    // 2. Command line.
    FDevIDPossibleZeroModeOn = options.DevIdZero;
    // Ports named on the command line join the port list before the first refresh, so they appear
    // in the first add-network dialog.
    FCommunicationPortsList.SetExtraPorts(options.Ports);

    FMdi = new QMdiArea;
    FMdi->setViewMode(QMdiArea::TabbedView);
    // Tabs cannot be closed from the bar. A node window leaves only through DeleteNetwork, which
    // also frees its port and its log dock.
    FMdi->setTabsClosable(false);
    FMdi->setTabsMovable(true);
    FMdi->setDocumentMode(true);
    // Creation order is also the order UpdateTabBar uses to pair each sub window with a tab index.
    FMdi->setActivationOrder(QMdiArea::CreationOrder);
    setCentralWidget(FMdi);
    // The preferences dialog is made once and reused. Each accept passes its values to
    // ApplyProgramSettings.
    FProgramSettingsForm = new TProgramSettingsForm(this);
    connect(FProgramSettingsForm, &QDialog::accepted, this,
            [this] { ApplyProgramSettings(FProgramSettingsForm->Settings()); });
    // The menu commands act on the active node window, so their enabled states are recomputed
    // whenever another sub window becomes active.
    connect(FMdi, &QMdiArea::subWindowActivated, this, [this] { UpdateActions(); });

    // 5. System log and project tree.
    FMainLog = new TLogForm(this, -1, false);
    // The caption text of the program's own log. Its ID of -1 leaves the node number out of the
    // caption.
    FMainLog->SetCaptionText(QStringLiteral("System Log window"));
    FMainLog->resize(800, 150);
    // This is the first place only. ReadDock may later float the dock or move it to another area
    // from the stored settings.
    addDockWidget(Qt::BottomDockWidgetArea, FMainLog);
    // Closing the log only hides it. The View menu's check mark is brought back in line through
    // UpdateActions.
    FMainLog->OnLogFormClose = [this](TLogForm *) { UpdateActions(); };
    FProjectForm = new TNodeokListForm(this);
    addDockWidget(Qt::LeftDockWidgetArea, FProjectForm);
    // The project tree's callbacks pass node IDs, not pointers. Each callback looks the node up
    // again, so a node deleted in the meantime is simply skipped.
    FProjectForm->OnNodeCheck = [this](int node, bool shown) {
        if (TOneNetworksNodeItem *item = FindNode(node); item && item->FNodeForm)
            shown ? item->FNodeForm->FormMutat() : item->FNodeForm->FormElrejt();
    };
    // Mirrors a device's check in the tree onto the matching row of the node window.
    FProjectForm->OnDeviceCheck = [this](int node, int dev, bool on) {
        if (TOneNetworksNodeItem *item = FindNode(node); item && item->FNodeForm)
            item->FNodeForm->SetRowChecked(dev, on);
    };
    // A double-click on a node shows its window with FormMutat, whatever the node's current state.
    FProjectForm->OnNodeDoubleClick = [this](int node) {
        if (TOneNetworksNodeItem *item = FindNode(node); item && item->FNodeForm)
            item->FNodeForm->FormMutat();
    };
    // A double-click on a device toggles that device's programming window, by its row number.
    FProjectForm->OnDeviceDoubleClick = [this](int node, int dev) {
        if (TOneNetworksNodeItem *item = FindNode(node); item && item->FNodeForm)
            item->FNodeForm->ProgWindowOnOFF(dev);
    };
    // Deletion from the tree asks no question here; it goes straight to DeleteNetwork.
    FProjectForm->OnDeleteNode = [this](int node) { DeleteNetwork(node); };
    FProjectForm->OnDeleteAll = [this] { DeleteAllNetworks(); };

    // 3. Settings.
    ReadSettings();
    // The command-line option turns the system log on for this run only. FMainLogVisibleSetting
    // has already taken the stored value, so Preferences keeps showing and writing the user's own
    // choice.
    if (options.LogFormOn)
        FVisibleOnMainLogForm = true;
    // Applied after ReadSettings, so both the stored value and the command-line override are
    // known.
    FMainLog->SetLogOn(FVisibleOnMainLogForm);
    FProjectForm->setVisible(FVisibleOnProjectForm);

    // 4. The port list.
    FCommunicationPortsList.OnDevicesPortRemoved = [this](TAppPortList *, const QString &name) { PortRemoved(name); };
    // Arrival and replacement are routed by port name. PortArrived and PortReplaced find the
    // network through FindNodeByPort.
    FCommunicationPortsList.OnDevicesPortArrived = [this](TAppPortList *, const QString &name) { PortArrived(name); };
    FCommunicationPortsList.OnPortReplaced = [this](TAppPortList *, const QString &name) { PortReplaced(name); };
    // An open add-network dialog refreshes its port list only when its auto-update box is checked,
    // so a list the user is reading does not change under them otherwise.
    FCommunicationPortsList.OnChanged = [this](TAppPortList *) {
        if (FAddNetworkDialog && FAddNetworkDialog->AutoUpdateBox()->isChecked())
            FAddNetworkDialog->RefreshPortList();
    };
    FPortTimer = new QTimer(this);
    // The list is polled every 2000 ms. SetPortRefreshInterval can change or stop this later.
    FPortTimer->setInterval(2000);
    connect(FPortTimer, &QTimer::timeout, this, [this] { RefreshPortsNow(); });
    FPortTimer->start();
    // The builder thread gets the port list's address. This is why the destructor ends the thread
    // before the list is destroyed with the window.
    FPortBuilder = new TCPLThread(&FCommunicationPortsList, this);
    FDeviceNotifier = new TUdevDeviceNotifier(this);
    // The hot-plug watcher is given both the device notifier and the builder, so it must be
    // deleted before either of them.
    FHotPlug = new TPortHotPlug(FDeviceNotifier, FPortBuilder, this);
    // When the device notifier cannot start, the timer alone keeps the list current. The log gives
    // the notifier's error text and the interval in seconds, which is 2000 / 1000 = 2 here.
    if (!FDeviceNotifier->Start())
        SysLog(QStringLiteral("Ports: %1; the port list is looked at every %2 s.")
                   .arg(FDeviceNotifier->ErrorText())
                   .arg(FPortTimer->interval() / 1000));

    // Uses the value ReadSettings just loaded. ApplyProgramSettings registers the factory again
    // whenever the user changes it.
    RegisterDeviceSlotFactory(FMakerGenericDetection);
    // Static file names, set before any trend or marker window can be opened, so those windows
    // read and write the same settings file.
    TGenTrendWindow::SetSettingsFileName(FSaveLoadSettingsFileNameWithPath);
    TGenMarkersForm::SetSettingsFileName(FSaveLoadSettingsFileNameWithPath);
    CreateMenus();
    // The first call enables only what makes sense with no networks; for example, "Next window"
    // stays off.
    UpdateActions();
}

// Tears down in dependency order. Callbacks into this window are cut first. Then the port
// machinery stops, watcher before notifier before builder. Networks go last, which also removes
// their docks and menu items.
TOrvex2_MainForm::~TOrvex2_MainForm()
{
    // The docks go with the window; they must not call back into it on the way.
    FProjectForm->disconnect(this);
    // disconnect only cuts Qt connections. The std::function callback must be cleared separately,
    // or the log could call UpdateActions on a window being destroyed.
    FMainLog->disconnect(this);
    FMainLog->OnLogFormClose = nullptr;
    // Stopped first, so that no refresh runs while the port machinery is being deleted.
    FPortTimer->stop();
    // The list's thread ends before the list goes.
    delete FHotPlug;
    delete FDeviceNotifier;
    // The builder goes last of the three, after the watcher that was holding it.
    delete FPortBuilder;
    // After a normal close, closeEvent has already emptied the list, so this finds nothing left to
    // delete.
    DeleteAllNetworks();
}

// A value of 0 or below stops both the timer and the hot-plug automatic check. A positive value
// turns the check on and restarts the timer: 5000 refreshes the list every 5 s.
void TOrvex2_MainForm::SetPortRefreshInterval(int ms)
{
    FHotPlug->SetAutoCheckDeviceArriveOrRemove(ms > 0);
    if (ms <= 0) {
        FPortTimer->stop();
        return;
    }
    FPortTimer->start(ms);
}

// A manual refresh. The list's own callbacks then report any arrived, removed or replaced ports.
void TOrvex2_MainForm::RefreshPortsNow() { FCommunicationPortsList.Refresh(); }

// --- menus ---------------------------------------------------------------------------------------

void TOrvex2_MainForm::CreateMenus()
{
    // Each action's object name is its caption. Action() and UpdateActions() find actions by that
    // caption, so renaming a caption here must be matched in those string lookups.
    auto add = [this](QMenu *menu, const char *caption, auto fn) {
        auto *a = menu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(caption));
        connect(a, &QAction::triggered, this, fn);
        // FActions holds every menu action made this way. It is the only list Action() searches.
        FActions.append(a);
        return a;
    };
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    // Ctrl+N is the only shortcut among the File commands that change networks.
    add(file, "Add Network", [this] { AddNetworkCommand(); })->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    add(file, "Del Network", [this] { DelNetworkCommand(); });
    add(file, "Del All Network", [this] { DelAllNetworkCommand(); });
    file->addSeparator();
    // close() goes through closeEvent, which saves the settings and deletes every network before
    // the window accepts.
    add(file, "Exit", [this] { close(); })->setShortcut(QKeySequence::Quit);

    QMenu *network = menuBar()->addMenu(QStringLiteral("&Network"));
    // Starts detection on every network at once. DetectStartAllNode ignores the result each node
    // returns.
    add(network, "Detect start all node", [this] { DetectStartAllNode(); });
    add(network, "Further modem settings...", [this] { ShowModemMoreSettings(); });
    network->addSeparator();
    // Connect and Disconnect act on whatever ActiveNodeForm finds and do nothing when there is
    // none. The action states are refreshed afterwards either way.
    add(network, "Connect", [this] {
        if (TNodeListForm *f = ActiveNodeForm())
            f->TryConnectToCommunicationPort();
        UpdateActions();
    });
    add(network, "Disconnect", [this] {
        if (TNodeListForm *f = ActiveNodeForm())
            f->DisconnectFromCommunicationPort();
        UpdateActions();
    });
    network->addSeparator();
    // The device selected in the active node window (the node window refuses while busy).
    QAction *settings = add(network, "Device Settings", [this] {
        if (TNodeListForm *f = ActiveNodeForm()) {
            const QList<QTreeWidgetItem *> sel = f->DeviceList()->selectedItems();
            // With nothing selected, a network with exactly one device uses row 0. Any other count
            // gives -1 and a request to select. For example, three devices and no selection shows
            // the message.
            const int row = sel.isEmpty() ? (f->DeviceNum() == 1 ? 0 : -1)
                                          : f->DeviceList()->indexOfTopLevelItem(sel.first());
            if (row < 0)
                TMessageDlg::Show(this, TMessageDlg::Information, QStringLiteral("Please select a device first!"));
            else
                f->ProgWindowOnOFF(row);
        }
    });
    // Only the tooltip differs from the menu text. The toolbar button shows the same action.
    settings->setToolTip(QStringLiteral("Remote Programming"));
    // The toolbar reuses the menu actions, found by caption, so one click handler and one enabled
    // state serve both.
    QToolBar *bar = addToolBar(QStringLiteral("Main"));
    bar->setObjectName(QStringLiteral("MainToolBar"));
    bar->addAction(Action(QStringLiteral("Add Network")));
    bar->addAction(Action(QStringLiteral("Detect start all node")));
    bar->addAction(settings);

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    // Checking shows the dock and raises it, in case it is tabbed behind another dock. Unchecking
    // hides it.
    QAction *project = add(view, "Project", [this](bool on) {
        FProjectForm->setVisible(on);
        if (on)
            FProjectForm->raise();
    });
    project->setCheckable(true);
    // Keeps the check mark right when the dock is closed by its own title bar button. isHidden is
    // used rather than the signal's flag, so a dock merely covered by another tab still counts as
    // shown.
    connect(FProjectForm, &QDockWidget::visibilityChanged, this, [this, project] {
        project->setChecked(!FProjectForm->isHidden());
    });
    // Turning the log on lists the lines kept while it was closed. UpdateActions then syncs the
    // check mark.
    QAction *sysLog = add(view, "System Log window", [this](bool on) {
        FMainLog->SetLogOn(on);
        UpdateActions();
    });
    sysLog->setCheckable(true);
    // CreateNetwork appends one checkable item per network to this submenu, below the separator.
    FNodeLogMenu = view->addMenu(QStringLiteral("Node Log Window(s)"));
    // Show All and Hide All set each node's log window directly. UpdateActions then syncs every
    // node's menu check.
    add(FNodeLogMenu, "Show All", [this] {
        for (auto &n : FNodeLists)
            if (n->FNodeForm)
                n->FNodeForm->SetLogWindowOnOffState(true);
        UpdateActions();
    });
    add(FNodeLogMenu, "Hide All", [this] {
        for (auto &n : FNodeLists)
            if (n->FNodeForm)
                n->FNodeForm->SetLogWindowOnOffState(false);
        UpdateActions();
    });
    // Flips the active node's log window only. Without an active node window, only the states are
    // refreshed.
    add(FNodeLogMenu, "On/Off selected Node Log window", [this] {
        if (TNodeListForm *f = ActiveNodeForm())
            f->SetLogWindowOnOffState(!f->IsLogWindowOn());
        UpdateActions();
    });
    FNodeLogMenu->addSeparator();

    QMenu *tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("ToolsMenu"));
    // The doubled ampersand shows as a single "&" in the menu text. The action's object name keeps
    // "&&", so a lookup by caption must use it too.
    add(tools, "Show Parameter file Editor && Viewer", [this] { ShowParameterFileEditor(); });
    add(tools, "Show Record File Viewer", [this] { ShowRecordFileViewer(); });

    QMenu *setup = menuBar()->addMenu(QStringLiteral("&Setup"));
    FillLanguageMenu(setup->addMenu(QStringLiteral("Language")));
    setup->addSeparator();
    add(setup, "Preferences", [this] { ShowPreferences(); });

    QMenu *window = menuBar()->addMenu(QStringLiteral("&Window"));
    // The check state is driven by FNodeWindowsTabbed through UpdateActions, not only by the
    // user's click.
    QAction *tabbed = add(window, "Tabbed Network windows", [this](bool on) { SetNodeWindowsTabbed(on); });
    tabbed->setCheckable(true);
    // Cascade and Tile act on free windows. UpdateActions disables both while the windows are
    // tabbed.
    add(window, "Cascade", [this] { FMdi->cascadeSubWindows(); });
    add(window, "Tile", [this] { FMdi->tileSubWindows(); });
    window->addSeparator();
    add(window, "Show All Network", [this] { ShowAllNetwork(true); });
    add(window, "Hide All Network", [this] { ShowAllNetwork(false); });
    window->addSeparator();
    // Ctrl+Tab and Ctrl+Shift+Tab walk the sub windows in the area's activation order, which is
    // creation order.
    add(window, "Next window", [this] { FMdi->activateNextSubWindow(); })
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Tab")));
    add(window, "Previous window", [this] { FMdi->activatePreviousSubWindow(); })
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Tab")));

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    // Shows the title, the padded version and the executable's date, then the licence line.
    add(help, "About...", [this] {
        TMessageDlg::Show(this, TMessageDlg::Information,
                          ApplicationTitle() + QStringLiteral("\nOrvex ") + FVerzioStr + QStringLiteral("\n")
                              + FVerzioDatum
                              + QStringLiteral("\n\nHART configuration and monitoring.\nGNU General Public License, "
                                               "version 3 or later."));
    });
}

// Offers English plus one entry for each orvex_*.qm file in share/orvex/translations, found
// relative to the executable's folder. mid(6, size - 9) strips "orvex_" (6 characters) and ".qm"
// (3 characters), so orvex_de.qm gives "de".
void TOrvex2_MainForm::FillLanguageMenu(QMenu *menu)
{
    // The languages the program carries; English is built in.
    QStringList languages{QStringLiteral("English")};
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/orvex/translations"));
    for (const QString &f : dir.entryList({QStringLiteral("orvex_*.qm")}, QDir::Files))
        languages.append(f.mid(6, f.size() - 9));
    // The stored choice comes from the separate per-user store, not the settings file. With no
    // stored choice it is English.
    const QString chosen = languageSettings().value(QStringLiteral("Language"), QStringLiteral("English")).toString();
    // The group makes the language items exclusive, so checking one unchecks the others.
    auto *group = new QActionGroup(menu);
    for (const QString &lang : languages) {
        QAction *a = menu->addAction(lang);
        a->setCheckable(true);
        a->setChecked(lang == chosen);
        group->addAction(a);
        // The handler only records the chosen name. Nothing in this method loads a translation.
        connect(a, &QAction::triggered, this, [lang] {
            QSettings s = languageSettings();
            s.setValue(QStringLiteral("Language"), lang);
        });
    }
}

// A linear search by object name that returns nullptr when nothing matches. Every caller checks
// the result before using it.
QAction *TOrvex2_MainForm::Action(const QString &caption) const
{
    for (QAction *a : FActions)
        if (a->objectName() == caption)
            return a;
    return nullptr;
}

// Recomputes every action's enabled and checked state from the node count, the tab mode and the
// docks. It is called after any change to these. Actions whose caption does not match are skipped
// silently.
void TOrvex2_MainForm::UpdateActions()
{
    auto set = [this](const char *caption, bool on) {
        if (QAction *a = Action(QString::fromLatin1(caption)))
            a->setEnabled(on);
    };
    // MaxNodes bounds "Add Network". AddNetworkCommand checks the limit again, because a network
    // may be added while a dialog is open.
    const bool any = FNodeNums > 0;
    set("Add Network", FNodeNums < MaxNodes);
    set("Del Network", any);
    set("Del All Network", any);
    set("Detect start all node", any);
    // They act on the active node, which may change state on its own: they stay enabled and
    // the node decides.
    set("Connect", any);
    set("Disconnect", any);
    set("Device Settings", any);
    set("Further modem settings...", any);
    // Free windows only: tabs are always all there, one above the other.
    set("Show All Network", any && !FNodeWindowsTabbed);
    set("Hide All Network", any && !FNodeWindowsTabbed);
    set("Cascade", any && !FNodeWindowsTabbed);
    set("Tile", any && !FNodeWindowsTabbed);
    set("Next window", FNodeNums > 1);
    set("Previous window", FNodeNums > 1);
    // The blocker keeps this programmatic check change from emitting the action's signals. Only
    // the user's own clicks should act on it.
    if (QAction *a = Action(QStringLiteral("Tabbed Network windows"))) {
        const QSignalBlocker b(a);
        a->setChecked(FNodeWindowsTabbed);
    }
    if (QAction *a = Action(QStringLiteral("System Log window"))) {
        const QSignalBlocker b(a);
        a->setChecked(FMainLog->IsLogOn());
    }
    if (QAction *a = Action(QStringLiteral("Project"))) {
        const QSignalBlocker b(a);
        a->setChecked(!FProjectForm->isHidden());
    }
    // Each node's log menu item mirrors whether that node's log window is on. Nodes whose form or
    // item is gone are skipped.
    for (auto &n : FNodeLists)
        if (n->FNodeLogFormMenuItem && n->FNodeForm) {
            const QSignalBlocker b(n->FNodeLogFormMenuItem.data());
            n->FNodeLogFormMenuItem->setChecked(n->FNodeForm->IsLogWindowOn());
        }
    // Tab visibility depends on which node windows are hidden, so it is refreshed with the
    // actions.
    UpdateTabBar();
}

// In tabbed mode, hides the tab of each hidden node window and shows the bar only when there is a
// choice. If the current window is hidden, it moves activation to the first visible node window.
void TOrvex2_MainForm::UpdateTabBar()
{
    // The document tabs show only when there is a choice; a hidden node window keeps no tab.
    if (!FNodeWindowsTabbed)
        return;
    // The MDI area's own tab bar, found as a child. It does not exist until tabbed view has been
    // set.
    auto *bar = FMdi->findChild<QTabBar *>();
    if (!bar)
        return;
    // The area keeps its windows in tab order (moving a tab moves the window in the list).
    const QList<QMdiSubWindow *> subs = FMdi->subWindowList(QMdiArea::CreationOrder);
    int shown = 0;
    // Tab i is paired with sub window i, bounded by both counts, so a mismatch never indexes past
    // either list.
    for (int i = 0; i < subs.size() && i < bar->count(); ++i) {
        const auto *form = qobject_cast<TNodeListForm *>(subs[i]->widget());
        // A sub window that is not a node window counts as visible.
        const bool visible = !(form && form->FormHidden());
        bar->setTabVisible(i, visible);
        shown += visible ? 1 : 0;
    }
    // For example, three windows with two of them hidden still show the bar with one tab. A single
    // window shows no bar.
    bar->setVisible(FMdi->subWindowList().size() >= 2 && shown > 0);
    QMdiSubWindow *current = FMdi->currentSubWindow();
    const auto *currentForm = current ? qobject_cast<TNodeListForm *>(current->widget()) : nullptr;
    // If no node window is visible, the hidden current window stays current.
    if (currentForm && currentForm->FormHidden()) {
        for (QMdiSubWindow *sub : subs) {
            const auto *form = qobject_cast<TNodeListForm *>(sub->widget());
            if (form && !form->FormHidden()) {
                FMdi->setActiveSubWindow(sub);
                break;
            }
        }
    }
}

// Every system message goes to the program's own log with the class "SYS".
void TOrvex2_MainForm::SysLog(const QString &text) { FMainLog->Add_Log(QStringLiteral("SYS"), text); }

// --- settings ------------------------------------------------------------------------------------

void TOrvex2_MainForm::ReadSettings()
{
    // Reads the INI file's MainForm keys, the program settings, the default network settings, the
    // two docks' places, the service code, the modem PIN and extra ports. A missing key keeps the
    // default in place.
    QSettings ini(FSaveLoadSettingsFileNameWithPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("MainForm"));
    FVisibleOnMainLogForm = ini.value(QStringLiteral("Main_Log_Visible"), false).toBool();
    // A copy is taken before the command line can override FVisibleOnMainLogForm, so Preferences
    // shows the stored choice.
    FMainLogVisibleSetting = FVisibleOnMainLogForm;
    FVisibleOnNodeLogForm = ini.value(QStringLiteral("Node_Log_Visible"), false).toBool();
    bool ok = false;
    const int docked = ini.value(QStringLiteral("Node_Log_Default_Docked_State_Index"), 3).toInt(&ok);
    // A value outside 0 to 3, or one that is not a number, gives 3, the bottom. For example, "5"
    // or "x" both give 3.
    FNodeLogFormDefaultDocked = ok && docked >= 0 && docked <= 3 ? docked : 3;
    // Without the key, FVisibleOnProjectForm keeps the value it already had.
    if (ini.contains(QStringLiteral("Project_Form_Visible")))
        FVisibleOnProjectForm = ini.value(QStringLiteral("Project_Form_Visible"), true).toBool();
    FOnlyBeStartOnce = ini.value(QStringLiteral("Only_be_start_once"), true).toBool();
    // Tabbed is the default for a file without the key.
    const bool tabbed = ini.value(QStringLiteral("Node_Windows_Tabbed"), true).toBool();
    ini.endGroup();
    // Read after endGroup, so TProgramSettings sees the file from its root.
    FMakerGenericDetection = TProgramSettings::Read(ini).MakerGenericDetection;
    // Applied now, before any network exists, so new node windows open in the chosen mode.
    SetNodeWindowsTabbed(tabbed);

    // The defaults are loaded only when their group exists. Otherwise the freshly made holder
    // stands.
    if (ini.childGroups().contains(QStringLiteral("DefaultNetworkSettings"))) {
        ini.beginGroup(QStringLiteral("DefaultNetworkSettings"));
        FDefaultNetworkSettings->ReadFrom(ini);
        ini.endGroup();
    }
    // Both docks were already added by the constructor. A section that is absent leaves them where
    // they were put.
    ReadDock(ini, QStringLiteral("MainLogForm"), FMainLog, Qt::BottomDockWidgetArea);
    ReadDock(ini, QStringLiteral("ProjectForm"), FProjectForm, Qt::LeftDockWidgetArea);

    // The ZR560's service code (the factory's 5826 unless this installation was given
    // another): every ZR560 device object and every reset takes it from here.
    // Without the key the code stays as it is; a key that does not hold a code gives the
    // factory's.
    if (ini.contains(QStringLiteral("ZR560/Service_Code"))) {
        bool codeOk = false;
        const uint code = ini.value(QStringLiteral("ZR560/Service_Code")).toUInt(&codeOk);
        // A value above 0xFFFF, or one that is not a number, takes the device class's factory
        // code. For example, 70000 gives kFactoryServiceCode.
        THART_QorZR560::SetDefaultServiceCode(codeOk && code <= 0xFFFF ? uint16_t(code)
                                                                       : THART_QorZR560::kFactoryServiceCode);
    }

    // The pairing PIN QLM610 modems leave the factory with (never shown in a hint or a log).
    if (ini.contains(QStringLiteral("QLM610/Default_PIN"))) {
        bool pinOk = false;
        const uint pin = ini.value(QStringLiteral("QLM610/Default_PIN")).toUInt(&pinOk);
        // A value above 9999, or one that is not a number, takes the built-in value. For example,
        // 12345 or "abc" both do.
        FQLM610DefaultPIN = pinOk && pin <= 9999 ? uint16_t(pin) : uint16_t(7395);
    }

    // Extra ports kept in the settings ("Ports"/"Extra": paths; "Ports"/"Simulated": paths).
    for (const QString &p : ini.value(QStringLiteral("Ports/Extra")).toStringList())
        FCommunicationPortsList.AddExtraPort({p, false});
    // Simulated paths are added with the flag set. Plain extra paths get the flag cleared.
    for (const QString &p : ini.value(QStringLiteral("Ports/Simulated")).toStringList())
        FCommunicationPortsList.AddExtraPort({p, true});
}

// Restores a dock from its group in the file. Index 0 floats it at its stored position and size; 1
// to 3 dock it left, right or bottom with its stored width or height. Any other value docks it in
// the fallback area.
void TOrvex2_MainForm::ReadDock(QSettings &ini, const QString &section, QDockWidget *dock, Qt::DockWidgetArea fallback)
{
    // With no group for this dock, its current place stands.
    if (!ini.childGroups().contains(section))
        return;
    ini.beginGroup(section);
    int index = -1;
    // An absent key keeps -1, which leads to the fallback area. A key present but not numeric
    // gives 1, the left area.
    if (ini.contains(QStringLiteral("Docked_State_Index"))) {
        bool ok = false;
        index = ini.value(QStringLiteral("Docked_State_Index")).toInt(&ok);
        if (!ok)
            index = 1;
    }
    // Reads an integer key, or gives the caller's default when the key is missing or not a number.
    auto num = [&](const char *key, int def) {
        bool ok = false;
        const int v = ini.value(QString::fromLatin1(key)).toInt(&ok);
        return ok ? v : def;
    };
    switch (index) {
    case 0: {
        dock->setFloating(true);
        // Float_Left and Float_Top win. Left and Top are used when they are missing, and then the
        // dock's current position.
        const int top = num("Top", dock->y());
        const int left = num("Left", dock->x());
        dock->move(num("Float_Left", left), num("Float_Top", top));
        dock->resize(num("Original_Width", dock->width()), num("Original_Height", dock->height()));
        break;
    }
    case 1:
    case 2:
    case 3: {
        const Qt::DockWidgetArea area = index == 1 ? Qt::LeftDockWidgetArea
                                        : index == 2 ? Qt::RightDockWidgetArea
                                                     : Qt::BottomDockWidgetArea;
        addDockWidget(area, dock);
        // A bottom dock's stored Height sets its size. A side dock's stored Width does.
        if (area == Qt::BottomDockWidgetArea)
            resizeDocks({dock}, {num("Height", dock->height())}, Qt::Vertical);
        else
            resizeDocks({dock}, {num("Width", dock->width())}, Qt::Horizontal);
        break;
    }
    // This includes -1 for a missing key and any out-of-range value, such as 7.
    default:
        addDockWidget(fallback, dock);
        break;
    }
    // An auto-hidden panel was always kept visible.
    if (ini.value(QStringLiteral("Auto_Hide"), false).toBool())
        dock->setVisible(true);
    // Closes the group opened above, so the caller's next keys land at the root again.
    ini.endGroup();
}

// Writes what ReadDock reads. A floating dock stores its size and float position. A docked one
// stores its width and height and drops the float keys, so an old float position is not reused.
// With writeIndex false, the stored index key is left as it was.
void TOrvex2_MainForm::WriteDock(QSettings &ini, const QString &section, QDockWidget *dock, bool writeIndex)
{
    ini.beginGroup(section);
    const int index = dockIndexOf(this, dock);
    if (writeIndex)
        ini.setValue(QStringLiteral("Docked_State_Index"), index);
    // Always written as false. ReadDock's forced show then never applies to files written here.
    ini.setValue(QStringLiteral("Auto_Hide"), false);
    ini.setValue(QStringLiteral("Top"), dock->y());
    ini.setValue(QStringLiteral("Left"), dock->x());
    if (index == 0) {
        ini.setValue(QStringLiteral("Original_Width"), dock->width());
        ini.setValue(QStringLiteral("Original_Height"), dock->height());
        ini.setValue(QStringLiteral("Float_Top"), dock->y());
        ini.setValue(QStringLiteral("Float_Left"), dock->x());
    } else {
        ini.setValue(QStringLiteral("Width"), dock->width());
        ini.setValue(QStringLiteral("Height"), dock->height());
        ini.remove(QStringLiteral("Float_Top"));
        ini.remove(QStringLiteral("Float_Left"));
    }
    ini.endGroup();
}

// Saves the MainForm keys, both docks, the service code and, if changed, the default network
// settings. The file is limited to its owner both before and after writing.
void TOrvex2_MainForm::WriteSettings()
{
    // The file holds the service code: only its owner may read it. A new file is made
    // user-only before QSettings writes it (which keeps the mode of the file it replaces).
    const QString path = FSaveLoadSettingsFileNameWithPath;
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!path.isEmpty()) {
        QFile file(path);
        // NewOnly creates the file only when it is absent, so an existing file is never truncated
        // here.
        if (!file.exists() && file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            file.close();
        QFile::setPermissions(path, ownerOnly);
    }
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("MainForm"));
    ini.setValue(QStringLiteral("Program_Version"), FVerzioStr.mid(1));
    ini.setValue(QStringLiteral("Node_Log_Visible"), FVisibleOnNodeLogForm);
    ini.setValue(QStringLiteral("Node_Log_Default_Docked_State_Index"), FNodeLogFormDefaultDocked);
    ini.setValue(QStringLiteral("Node_Windows_Tabbed"), FNodeWindowsTabbed);
    // Without a project form, the key is removed rather than written with a guessed value.
    if (FProjectForm)
        ini.setValue(QStringLiteral("Project_Form_Visible"), !FProjectForm->isHidden());
    else
        ini.remove(QStringLiteral("Project_Form_Visible"));
    ini.endGroup();
    WriteDock(ini, QStringLiteral("ProjectForm"), FProjectForm, true);
    // The main log's place is written without its index.
    WriteDock(ini, QStringLiteral("MainLogForm"), FMainLog, false);
    ini.setValue(QStringLiteral("ZR560/Service_Code"), uint(THART_QorZR560::DefaultServiceCode()));
    // The defaults are written only when the dialog saved or cleared them during this run, so a
    // file edited by hand is not overwritten needlessly.
    if (FDefaultsChanged) {
        ini.beginGroup(QStringLiteral("DefaultNetworkSettings"));
        FDefaultNetworkSettings->WriteTo(ini);
        ini.endGroup();
    }
    ini.sync();
    // Set again after sync, in case writing replaced the file.
    if (!path.isEmpty())
        QFile::setPermissions(path, ownerOnly);
    FSettingsWritten = true;
}

// Settings are written while the networks and docks still exist, because WriteDock reads the
// docks' geometry.
void TOrvex2_MainForm::closeEvent(QCloseEvent *event)
{
    WriteSettings();
    DeleteAllNetworks();
    event->accept();
}

// Only the first show logs the start and fades in. A show after a minimize does nothing more.
void TOrvex2_MainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (FShownOnce)
        return;
    FShownOnce = true;
    SysLog(QStringLiteral("Program started."));
    // Fade in.
    setWindowOpacity(0.0);
    auto *fade = new QTimer(this);
    fade->setInterval(10);
    connect(fade, &QTimer::timeout, this, [this, fade, alpha = 0]() mutable {
        alpha = qMin(255, alpha + 5);
        setWindowOpacity(alpha / 255.0);
        // At full opacity the timer deletes itself on a later event loop turn.
        if (alpha >= 255)
            fade->deleteLater();
    });
    fade->start();
}

// --- networks ------------------------------------------------------------------------------------

TOneNetworksNodeItem *TOrvex2_MainForm::FindNode(int nodeId) const
{
    // Linear search by ID. It returns null once DeleteNetwork has taken the item out of the list.
    for (const auto &n : FNodeLists)
        if (n->FNodeID == nodeId)
            return n.get();
    return nullptr;
}

// Matches on the caption, which holds the port name. The first network on that port wins.
TOneNetworksNodeItem *TOrvex2_MainForm::FindNodeByPort(const QString &port) const
{
    for (const auto &n : FNodeLists)
        if (n->FCaptionStr == port)
            return n.get();
    return nullptr;
}

// Prefers the active sub window, then the current one (for example, while another window has
// focus), and then the lone network when there is exactly one. It returns null when the window
// found is not a node window.
TNodeListForm *TOrvex2_MainForm::ActiveNodeForm() const
{
    if (QMdiSubWindow *sub = FMdi->activeSubWindow())
        return qobject_cast<TNodeListForm *>(sub->widget());
    if (QMdiSubWindow *sub = FMdi->currentSubWindow())
        return qobject_cast<TNodeListForm *>(sub->widget());
    return FNodeLists.size() == 1 && FNodeLists.front()->FNodeForm ? FNodeLists.front()->FNodeForm.data() : nullptr;
}

// Makes a settings dialog wired to the shared defaults and records it as the one open dialog. The
// caller opens it. Node -1 means a new network; a node ID with its own port means that network's
// settings.
TAddNetworkForm *TOrvex2_MainForm::CreateSettingsDialog(const TNodeNetworkSettingsHolder &settings,
                                                        const QString &port, int node, const QString &ownPort)
{
    auto *dlg = new TAddNetworkForm(this, &FCommunicationPortsList, settings, port, node, ownPort);
    // Save as default and clear default both mark the defaults as changed, so WriteSettings stores
    // them on exit.
    dlg->OnSaveAsDefault = [this](TAddNetworkForm *, const TNodeNetworkSettingsHolder &s) {
        FDefaultNetworkSettings->Assign(s);
        FDefaultsChanged = true;
    };
    dlg->OnClearDefault = [this](TAddNetworkForm *) {
        FDefaultNetworkSettings->Init();
        FDefaultsChanged = true;
    };
    dlg->OnMoreModemSettings = [this](TAddNetworkForm *from) { ShowModemMoreSettings(from); };
    FAddNetworkDialog = dlg;
    // One settings dialog at a time; a finished one no longer counts.
    connect(dlg, &QDialog::finished, this, [this, dlg] {
        if (FAddNetworkDialog == dlg)
            FAddNetworkDialog = nullptr;
    });
    return dlg;
}

TAddNetworkForm *TOrvex2_MainForm::AddNetworkDialog() const { return FAddNetworkDialog.data(); }

// Opens the add-network dialog on the first unused modem, preferring the default port. On accept
// it creates the network after checking again.
void TOrvex2_MainForm::AddNetworkCommand()
{
    if (FNodeNums >= MaxNodes) {
        TMessageDlg::Show(this, TMessageDlg::Error,
                          Fmt("The maximum number of nodes: %d, you can not create more!", MaxNodes));
        return;
    }
    // A dialog already open, whether for adding or for a node's settings, blocks a second one.
    if (FAddNetworkDialog)
        return; // one dialog at a time
    const TAppPortItem *first = FCommunicationPortsList.GetFirstUnUsedModemItem(FDefaultNetworkSettings->SelectedComPort());
    TAddNetworkForm *dlg =
        CreateSettingsDialog(*FDefaultNetworkSettings, first ? first->ComportNev : QString(), -1, QString());
    // The dialog deletes itself after it closes, and its finished handler is the last use of it.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QDialog::finished, this, [this, dlg](int result) {
        // A cancel, or an accept with no port chosen, adds nothing.
        if (result != QDialog::Accepted || dlg->SelectedPort().isEmpty())
            return;
        // The port may have been taken while the dialog was open.
        if (FNodeNums >= MaxNodes) {
            TMessageDlg::Show(this, TMessageDlg::Error,
                              Fmt("The maximum number of nodes: %d, you can not create more!", MaxNodes));
            return;
        }
        if (FCommunicationPortsList.IsUsed(dlg->SelectedPort())) {
            TMessageDlg::Show(this, TMessageDlg::Error,
                              Fmt("The port %s is used by another network meanwhile; the network was not added.",
                                  dlg->SelectedPort()));
            return;
        }
        // The dialog's settings carry the chosen port, which CreateNetwork reads back as
        // SelectedComPort.
        CreateNetwork(dlg->Settings());
    });
    dlg->open();
}

// Index 0 docks the log at the bottom and then floats it, so it belongs to this window before it
// floats. Indexes 1 to 3 pick left, right or bottom.
void TOrvex2_MainForm::PlaceLogDock(TLogForm *log, int dockedIndex)
{
    if (dockedIndex == 0) {
        addDockWidget(Qt::BottomDockWidgetArea, log);
        log->setFloating(true);
        return;
    }
    const Qt::DockWidgetArea area = dockedIndex == 1   ? Qt::LeftDockWidgetArea
                                    : dockedIndex == 2 ? Qt::RightDockWidgetArea
                                                       : Qt::BottomDockWidgetArea;
    // Network logs docked side by side would add up their widths: they share one place as
    // tabs instead.
    for (auto it = FNodeLists.rbegin(); it != FNodeLists.rend(); ++it) {
        TLogForm *other = (*it)->FNodeLogFormDockPanel;
        if (other && other != log && !other->isFloating() && dockWidgetArea(other) == area) {
            tabifyDockWidget(other, log);
            return;
        }
    }
    addDockWidget(area, log);
}

// Adds a network on the given port with the default settings and starts detection. Polling of
// every found device begins once the network settles. It returns false when the network cannot be
// added or detection does not start.
bool TOrvex2_MainForm::WatchPort(const QString &port)
{
    TNodeNetworkSettingsHolder settings;
    // A copy, so setting the port leaves the stored defaults untouched.
    settings.Assign(*FDefaultNetworkSettings);
    settings.SetSelectedComPort(port);
    TOneNetworksNodeItem *item = CreateNetwork(settings);
    if (!item || !item->FNodeForm) {
        SysLog(QStringLiteral("--poll %1: no network could be added (at most %2 networks).").arg(port).arg(MaxNodes));
        return false;
    }
    // A guarded pointer, so the timer notices if the node window is deleted before polling starts.
    QPointer<TNodeListForm> form = item->FNodeForm;
    if (!form->NodeDetectStart())
        return false;
    // Polling can start once the detection and the reading of tags and messages after it
    // have ended.
    auto *wait = new QTimer(this);
    connect(wait, &QTimer::timeout, this, [form, wait] {
        // Checked every 200 ms. Nothing happens while the node window is scanning or the network
        // is not idle.
        if (form && (form->ScanningForm() || form->Network()->GetSystemStatus() != sys_stat_IDLE))
            return;
        wait->deleteLater();
        // With the window gone or no devices found, the timer ends without polling.
        if (!form || form->DeviceNum() == 0)
            return;
        // Every device row is checked first, so polling covers all of them.
        for (int i = 0; i < form->DeviceNum(); ++i)
            form->SetRowChecked(i, true);
        form->PollingON();
    });
    wait->start(200);
    return true;
}

// Creates one network on the settings' port: its log dock, the network object, the node window in
// the MDI area, its port claim, a tree entry and a menu item. It returns null at the node limit or
// with no port.
TOneNetworksNodeItem *TOrvex2_MainForm::CreateNetwork(const TNodeNetworkSettingsHolder &settings)
{
    const QString port = settings.SelectedComPort();
    if (FNodeNums >= MaxNodes || port.isEmpty())
        return nullptr;
    auto item = std::make_unique<TOneNetworksNodeItem>();
    // IDs come from a counter that only grows while any network exists. Add nodes 0, 1 and 2 and
    // delete 1, and the next one is 3. Once the last network goes, DeleteNetwork resets the
    // counter to 0.
    item->FNodeID = FNodeIDNums;
    item->FCaptionStr = port;
    item->FNodeEnabled = true;
    // The item's position in FNodeLists. DeleteNetwork renumbers it after each removal.
    item->FIndex = int(FNodeLists.size());

    auto *log = new TLogForm(this, item->FNodeID, false);
    PlaceLogDock(log, FNodeLogFormDefaultDocked);
    // Node logs follow the preference for new networks. Existing logs keep their state.
    log->SetLogOn(FVisibleOnNodeLogForm);
    item->FNodeLogFormDockPanel = log;

    // Every serial port is a QLM610 port: the modem settings dialog can talk to the modem
    // through the network's own line.
    auto network = AssembleHARTNetwork(this, item->FNodeID, settings,
                                       MakeModemLineForPort(port, FCommunicationPortsList.GetSubTypeIDByComportName(port)));
    // The DTR setting is taken from the port list's entry for this port, if it has one.
    if (const TAppPortItem *p = FCommunicationPortsList.FoundItemByComportNev(port))
        network->ComEngine()->SetDTRChangeDisabled(p->DisabledModemDTRChanged);
    network->SetDeviceIDPossibleZeroModeEnabled(FDevIDPossibleZeroModeOn);
    network->SetOnlyFirstDetect(false);

    // Created without a parent. The sub window added next becomes its parent.
    auto *form = new TNodeListForm(nullptr, item->FNodeID, port, std::move(network), log, FMainLog, settings);
    form->SetPortList(&FCommunicationPortsList);
    form->SetAutomatikDeviceTagAndMessageOn(true);
    form->SetAutomatikDeviceStatusLekeresOn(true);
    QMdiSubWindow *sub = FMdi->addSubWindow(form);
    sub->setWindowTitle(form->windowTitle());
    // Closing the sub window does not delete it. DeleteNetwork removes and deletes it together
    // with the rest of the network.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    // In tabbed mode the window is maximized like its siblings. Otherwise it gets the default
    // size, kept inside the area.
    if (FNodeWindowsTabbed) {
        sub->showMaximized();
    } else {
        sub->show();
        FitSubWindow(sub, true);
    }
    item->FNodeForm = form;
    item->FNodeSubWindow = sub;

    // Marks the port as used by this node, so the add-network dialog and its acceptance check skip
    // it.
    FCommunicationPortsList.SetComportNameUsedState(port, true, item->FNodeID);
    FProjectForm->AddNode(item->FNodeID, port);
    SysLog(Format(QString::fromUtf8("Hálózat (Network) hozzáadva: Node [%0.2d], com port: %s"), {item->FNodeID, port}));
    // Counts networks. The limit checks and UpdateActions read this count.
    ++FNodeNums;
    ++FNodeIDNums;

    QAction *menuItem = FNodeLogMenu->addAction(Fmt("Node [%0.2d] - %s", item->FNodeID, port));
    menuItem->setCheckable(true);
    menuItem->setData(item->FNodeID + kNodeLogMenuTagBase);
    const int id = item->FNodeID;
    // Looks the node up by ID when clicked, so an item whose node is gone does nothing.
    connect(menuItem, &QAction::triggered, this, [this, id](bool on) {
        if (TOneNetworksNodeItem *n = FindNode(id); n && n->FNodeForm)
            n->FNodeForm->SetLogWindowOnOffState(on);
    });
    item->FNodeLogFormMenuItem = menuItem;
    log->OnLogFormClose = [this](TLogForm *) { UpdateActions(); };

    // The item is moved into the list before HookNode, so FindNode can find this ID when a
    // callback first runs.
    TOneNetworksNodeItem *raw = item.get();
    FNodeLists.push_back(std::move(item));
    HookNode(raw);
    FMdi->setActiveSubWindow(sub);
    UpdateActions();
    return raw;
}

// Connects the node window's callbacks to the main window. Each captures the node ID and looks the
// node up again when called.
void TOrvex2_MainForm::HookNode(TOneNetworksNodeItem *item)
{
    TNodeListForm *form = item->FNodeForm;
    const int id = item->FNodeID;
    // Frees the old port and claims the new one under this node, then renames the node everywhere
    // it is shown: tree, sub window title and menu item.
    form->OnNodeSettingsChanged = [this, id](TNodeListForm *, const QString &oldPort, const QString &newPort) {
        TOneNetworksNodeItem *n = FindNode(id);
        if (!n)
            return;
        FCommunicationPortsList.SetComportNameUsedState(oldPort, false);
        FCommunicationPortsList.SetComportNameUsedState(newPort, true, id);
        n->FCaptionStr = newPort;
        FProjectForm->SetNodeCaption(id, newPort);
        if (n->FNodeSubWindow)
            n->FNodeSubWindow->setWindowTitle(TNodeListForm::NodeTitle(id, newPort));
        if (n->FNodeLogFormMenuItem)
            n->FNodeLogFormMenuItem->setText(Fmt("Node [%0.2d] - %s", id, newPort));
        SysLog(Fmt("Node: Node [%0.2d], com port changed: %s to %s", id, oldPort, newPort));
    };
    // After detection, the tree's device list is replaced with one name per found row.
    form->OnDetectEnd = [this, id](TNodeListForm *f, int count) {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names.append(DeviceTreeName(f, i));
        FProjectForm->SetDevices(id, names);
        UpdateActions();
    };
    form->OnDeviceRowChanged = [this, id](TNodeListForm *f, int row) {
        FProjectForm->SetDeviceName(id, row, DeviceTreeName(f, row));
    };
    form->OnMeasWindowCheckChanged = [this, id](TNodeListForm *, int dev, bool on) {
        FProjectForm->SetDeviceChecked(id, dev, on);
    };
    // A hidden node window unchecks its tree entry and loses its tab.
    form->OnHiddenChanged = [this, id](TNodeListForm *, bool hidden) {
        FProjectForm->SetNodeChecked(id, !hidden);
        UpdateTabBar();
    };
    form->OnLogWindowToggled = [this](TNodeListForm *) { UpdateActions(); };
    // Returns null while another settings dialog is open, so only one dialog exists at a time.
    form->OnCreateSettingsDialog = [this, id](TNodeListForm *f) -> TAddNetworkForm * {
        if (FAddNetworkDialog)
            return nullptr;
        return CreateSettingsDialog(f->Settings(), f->ComNev(), id, f->ComNev());
    };
}

// Removes one network and everything that belongs to it. It returns false for an unknown ID.
bool TOrvex2_MainForm::DeleteNetwork(int nodeId)
{
    auto it = std::find_if(FNodeLists.begin(), FNodeLists.end(),
                           [nodeId](const auto &n) { return n->FNodeID == nodeId; });
    if (it == FNodeLists.end())
        return false;
    // Taken out of the list first, so callbacks fired during teardown no longer find the node
    // through FindNode.
    std::unique_ptr<TOneNetworksNodeItem> item = std::move(*it);
    FNodeLists.erase(it);
    // Checked before freeing the port, so the log message can name the port only when the list
    // still knows it.
    const bool hadPort = FCommunicationPortsList.FoundItemByComportNev(item->FCaptionStr) != nullptr;
    FCommunicationPortsList.SetComportNameUsedState(item->FCaptionStr, false);
    // The node window stops its network, which still writes to the log: it goes first.
    if (item->FNodeSubWindow) {
        // The sub window is removed from the area, then deleted.
        FMdi->removeSubWindow(item->FNodeSubWindow);
        delete item->FNodeSubWindow.data();
    }
    // If deleting the sub window already took the form with it, the pointer here reads null and
    // nothing more is deleted.
    delete item->FNodeForm.data();
    if (item->FNodeLogFormDockPanel) {
        // The log dock is removed from the window before it is deleted, so the dock layout no
        // longer refers to it.
        removeDockWidget(item->FNodeLogFormDockPanel);
        delete item->FNodeLogFormDockPanel.data();
    }
    FProjectForm->RemoveNode(nodeId);
    // When the last network goes, both the count and the ID counter restart at 0.
    if (--FNodeNums <= 0) {
        FNodeNums = 0;
        FNodeIDNums = 0;
    }
    SysLog(hadPort ? Fmt("Network delete: Node [%0.2d], com port is free again (%s).", nodeId, item->FCaptionStr)
                   : Fmt("Network delete: Node [%0.2d], com port is free again.", nodeId));
    // The node's item in the node log menu is deleted with it.
    delete item->FNodeLogFormMenuItem.data();
    // Renumbers the remaining items so each FIndex equals its position again.
    for (size_t i = 0; i < FNodeLists.size(); ++i)
        FNodeLists[i]->FIndex = int(i);
    UpdateActions();
    return true;
}

// Deletes from the back until the list is empty. Then the ID counter is reset, which DeleteNetwork
// also does when the count reaches 0.
void TOrvex2_MainForm::DeleteAllNetworks()
{
    while (!FNodeLists.empty())
        DeleteNetwork(FNodeLists.back()->FNodeID);
    FNodeIDNums = 0;
}

// Builds the tree label from the row's cells. Row 2 might give "2: <factory> <device ID> - TAG";
// an empty tag leaves off the " - TAG" part.
QString TOrvex2_MainForm::DeviceTreeName(const TNodeListForm *form, int row)
{
    QString name = form->CellText(row, TNodeListForm::colAddress) + QStringLiteral(": ")
        + form->CellText(row, TNodeListForm::colFactory) + QStringLiteral(" ")
        + form->CellText(row, TNodeListForm::colDeviceID);
    const QString tag = form->CellText(row, TNodeListForm::colTag);
    if (!tag.isEmpty())
        name += QStringLiteral(" - ") + tag;
    return name;
}

// Clears the minimized state while keeping the other state flags, then shows, raises and activates
// the window.
void TOrvex2_MainForm::BringToFront()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// Asks about the active node window only. With none active, nothing happens.
void TOrvex2_MainForm::DelNetworkCommand()
{
    TNodeListForm *form = ActiveNodeForm();
    if (!form)
        return;
    // The answer applies to this network only, even when node numbers were reused meanwhile.
    QPointer<TNodeListForm> asked(form);
    // The number is shown as two digits, for example "Are you sure you want to delete 03 Node?".
    TMessageDlg::Ask(this, TMessageDlg::Confirmation, Fmt("Are you sure you want to delete %0.2d Node?", form->MyID()),
                     TMessageDlg::Yes | TMessageDlg::No, [this, asked](int answer) {
                         // Runs only if the answer is Yes and the asked window still exists. The
                         // node is then deleted by that window's own ID at that moment.
                         if (answer == TMessageDlg::Yes && asked)
                             DeleteNetwork(asked->MyID());
                     });
}

void TOrvex2_MainForm::DelAllNetworkCommand()
{
    // With no networks, no question is asked.
    if (FNodeLists.empty())
        return;
    TMessageDlg::Ask(this, TMessageDlg::Confirmation, QStringLiteral("Are you sure you want to delete all the Node?"),
                     TMessageDlg::Yes | TMessageDlg::No, [this](int answer) {
                         if (answer == TMessageDlg::Yes)
                             DeleteAllNetworks();
                     });
}

// Nodes whose form is gone are skipped. The result of each start is not used here.
void TOrvex2_MainForm::DetectStartAllNode()
{
    for (auto &n : FNodeLists)
        if (n->FNodeForm)
            n->FNodeForm->NodeDetectStart();
}

// --- window arrangement and preferences -----------------------------------------------------------

void TOrvex2_MainForm::SetNodeWindowsTabbed(bool on)
{
    // Stored first, so UpdateActions at the end sees the new mode.
    FNodeWindowsTabbed = on;
    if (on) {
        // Only visible windows are maximized, so hidden node windows stay hidden.
        FMdi->setViewMode(QMdiArea::TabbedView);
        for (QMdiSubWindow *sub : FMdi->subWindowList())
            if (!sub->isHidden())
                sub->showMaximized();
    } else {
        // Runs only when leaving tabbed view. A second call in free-window mode neither resizes
        // nor cascades again.
        if (FMdi->viewMode() != QMdiArea::SubWindowView) {
            FMdi->setViewMode(QMdiArea::SubWindowView);
            for (QMdiSubWindow *sub : FMdi->subWindowList())
                if (!sub->isHidden()) {
                    // Each window gets its default size, then the cascade places them all. A
                    // second fit keeps every window inside the area after the move.
                    sub->showNormal();
                    FitSubWindow(sub, true);
                }
            FMdi->cascadeSubWindows();
            for (QMdiSubWindow *sub : FMdi->subWindowList())
                FitSubWindow(sub, false);
        }
    }
    UpdateActions();
}

// Sizes a sub window, optionally from its default, and keeps it inside the MDI viewport without
// shrinking it below its minimum. The default is at least 800 by 260, or the window's size hint if
// that is larger.
void TOrvex2_MainForm::FitSubWindow(QMdiSubWindow *sub, bool defaultSize)
{
    // The node window's own default is 800 by 200; its toolbars may ask for more width.
    QSize size = defaultSize ? sub->sizeHint().expandedTo(QSize(800, 260)) : sub->size();
    const QSize area = FMdi->viewport()->size();
    // Below 200 by 150 the area is taken as not laid out yet. The size is set without clamping.
    if (area.width() < 200 || area.height() < 150) {
        sub->resize(size); // the main window is not laid out yet: the default size stands
        return;
    }
    // For example, in a 1000 by 600 area, 1100 by 260 becomes 1000 by 260. The minimum size hint,
    // itself capped at the area, then sets a floor.
    size = size.boundedTo(area).expandedTo(sub->minimumSizeHint().boundedTo(area));
    QPoint at = sub->pos();
    // The position is clamped so the window fits. A window 1000 wide at x 500, in an area 1000
    // wide, moves to x 0.
    at.setX(qBound(0, at.x(), area.width() - size.width()));
    at.setY(qBound(0, at.y(), area.height() - size.height()));
    sub->setGeometry(QRect(at, size));
}

// Shows or hides each node window with FormMutat or FormElrejt, then refreshes the actions and
// tabs.
void TOrvex2_MainForm::ShowAllNetwork(bool show)
{
    for (auto &n : FNodeLists)
        if (n->FNodeForm)
            show ? n->FNodeForm->FormMutat() : n->FNodeForm->FormElrejt();
    UpdateActions();
}

// MainLogVisible comes from the stored choice, not from the command-line override of this run.
TProgramSettings TOrvex2_MainForm::CurrentProgramSettings() const
{
    TProgramSettings s;
    s.OnlyBeStartOnce = FOnlyBeStartOnce;
    s.MainLogVisible = FMainLogVisibleSetting;
    s.NodeLogVisible = FVisibleOnNodeLogForm;
    s.NodeLogDefaultDocked = FNodeLogFormDefaultDocked;
    s.NodeWindowsTabbed = FNodeWindowsTabbed;
    s.MakerGenericDetection = FMakerGenericDetection;
    return s;
}

// exec blocks until the editor closes, and the editor is destroyed on return.
void TOrvex2_MainForm::ShowParameterFileEditor()
{
    // Modal, and gone when closed: it holds no device and nothing outlives it.
    TDeviceParameterEditorViewerForm editor(this);
    editor.exec();
}

TZR560RecordingViewerForm *TOrvex2_MainForm::RecordFileViewer() const { return FRecordViewer; }

// The viewer is created once with the settings file and reused afterwards. An empty name only
// brings the viewer forward.
void TOrvex2_MainForm::ShowRecordFileViewer(const QString &fileName)
{
    if (!FRecordViewer)
        FRecordViewer = new TZR560RecordingViewerForm(this, FSaveLoadSettingsFileNameWithPath);
    FRecordViewer->showNormal();
    FRecordViewer->raise();
    FRecordViewer->activateWindow();
    if (!fileName.isEmpty())
        FRecordViewer->OpenFile(fileName);
}

// open() shows the dialog without blocking. The accepted connection made in the constructor
// applies the result.
void TOrvex2_MainForm::ShowPreferences()
{
    FProgramSettingsForm->SetSettings(CurrentProgramSettings());
    FProgramSettingsForm->open();
}

// Applies the new values at once where they can apply, then writes them to the settings file. The
// user is told if the write fails.
void TOrvex2_MainForm::ApplyProgramSettings(const TProgramSettings &s)
{
    FOnlyBeStartOnce = s.OnlyBeStartOnce;
    FMainLogVisibleSetting = s.MainLogVisible; // at the next start
    FVisibleOnNodeLogForm = s.NodeLogVisible; // for networks added from now on
    // Clamped to 0 to 3, the range PlaceLogDock and ReadSettings use. For example, 9 becomes 3.
    FNodeLogFormDefaultDocked = qBound(0, s.NodeLogDefaultDocked, 3);
    // The view is switched only on a real change, so accepting unchanged settings does not
    // re-cascade free windows.
    if (s.NodeWindowsTabbed != FNodeWindowsTabbed)
        SetNodeWindowsTabbed(s.NodeWindowsTabbed);
    // Every network's next detection follows it (the devices listed now stay).
    FMakerGenericDetection = s.MakerGenericDetection;
    RegisterDeviceSlotFactory(FMakerGenericDetection);
    // Stored at once: the user asked for them, and some count only at the next start.
    QSettings ini(FSaveLoadSettingsFileNameWithPath, QSettings::IniFormat);
    s.Write(ini);
    ini.sync();
    // ini.status() reports whether sync could write the file. A failure is shown with the file's
    // path.
    if (ini.status() != QSettings::NoError)
        TMessageDlg::Show(this, TMessageDlg::Error,
                          Fmt("The settings could not be saved to %s!", FSaveLoadSettingsFileNameWithPath));
}

// --- ports ---------------------------------------------------------------------------------------

void TOrvex2_MainForm::PortRemoved(const QString &name)
{
    // A removed port disables its network and switches its node window into the modem-error state.
    if (TOneNetworksNodeItem *n = FindNodeByPort(name)) {
        n->FNodeEnabled = false;
        if (n->FNodeForm)
            n->FNodeForm->SetEnableDisableFormAtModemError(true);
    }
}

// The network's port name is back, but another device answers to it (another modem on
// the same tty name, another program's terminal on a reused path): the network stays off.
void TOrvex2_MainForm::PortReplaced(const QString &name)
{
    // Only logs. The network keeps the disabled state it received when the port was removed.
    if (TOneNetworksNodeItem *n = FindNodeByPort(name))
        SysLog(Fmt("Node [%0.2d]: the port %s is back as another device; the network stays disconnected.",
                   n->FNodeID, name));
}

void TOrvex2_MainForm::PortArrived(const QString &name)
{
    // The port is back as the same device. The network is enabled again and its window leaves the
    // modem-error state.
    if (TOneNetworksNodeItem *n = FindNodeByPort(name)) {
        n->FNodeEnabled = true;
        if (n->FNodeForm)
            n->FNodeForm->SetEnableDisableFormAtModemError(false);
    }
}

} // namespace orvex
