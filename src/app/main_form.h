// SPDX-License-Identifier: GPL-3.0-or-later
// TOrvex2_MainForm: the main window. It owns the port list, the default network settings
// and the list of networks; every network pairs a node window (which owns the network
// engine and its transport) with a node log window. The system log and the project tree
// are docked beside the tabbed node windows.
#pragma once

#include "app/app_options.h"
#include "ports/port_list.h"

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <vector>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSettings;
class QTimer;

namespace orvex {
class TCPLThread;
class TPortHotPlug;
class TUdevDeviceNotifier;
} // namespace orvex

namespace orvex {

class TAddNetworkForm;
class TAppDeviceWindowHost;
class TLogForm;
class TNodeListForm;
class TNodeNetworkSettingsHolder;
class TNodeokListForm;
class TProgramSettingsForm;
class TZR560RecordingViewerForm;
class TQLM610AdditionalModemSettingsForm;
struct TProgramSettings;

// One network as the main window sees it.
struct TOneNetworksNodeItem {
    int FNodeID = 0;
    QString FCaptionStr; // the port name
    QString FStatusStr;
    bool FNodeEnabled = true;
    int FIndex = 0;
    QPointer<TNodeListForm> FNodeForm;
    QPointer<QMdiSubWindow> FNodeSubWindow;
    QPointer<TLogForm> FNodeLogFormDockPanel;
    QPointer<QAction> FNodeLogFormMenuItem;
};

class TOrvex2_MainForm : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int MaxNodes = 10;
    static QString ApplicationTitle() { return QStringLiteral("V-L Q-Lens"); }

    // settingsFile: the INI file (see TSettingsFileLocator).
    TOrvex2_MainForm(const TAppOptions &options, const QString &settingsFile, QWidget *parent = nullptr);
    ~TOrvex2_MainForm() override;

    QString VerzioStr() const { return FVerzioStr; }
    QString VerzioDatum() const { return FVerzioDatum; }
    QString SettingsFileName() const { return FSaveLoadSettingsFileNameWithPath; }
    TAppPortList &Ports() { return FCommunicationPortsList; }
    // The list's thread: the splash screen starts the first build on it.
    TCPLThread *PortBuilder() { return FPortBuilder; }
    TNodeNetworkSettingsHolder &DefaultNetworkSettings() { return *FDefaultNetworkSettings; }
    TLogForm *SystemLog() const { return FMainLog; }
    TNodeokListForm *ProjectForm() const { return FProjectForm; }
    QMdiArea *MdiArea() const { return FMdi; }
    bool DevIDPossibleZeroModeOn() const { return FDevIDPossibleZeroModeOn; }
    bool VisibleOnNodeLogForm() const { return FVisibleOnNodeLogForm; }
    int NodeLogFormDefaultDocked() const { return FNodeLogFormDefaultDocked; }

    // Networks.
    int NodeNums() const { return FNodeNums; }
    int NodeIDNums() const { return FNodeIDNums; }
    const std::vector<std::unique_ptr<TOneNetworksNodeItem>> &NodeLists() const { return FNodeLists; }
    TOneNetworksNodeItem *FindNode(int nodeId) const;
    TOneNetworksNodeItem *FindNodeByPort(const QString &port) const;
    TNodeListForm *ActiveNodeForm() const;
    // "Add Network": the dialog; OK creates the network.
    void AddNetworkCommand();
    TAddNetworkForm *AddNetworkDialog() const;
    // Creates a network with the settings (the dialog's OK, scripts and tests).
    TOneNetworksNodeItem *CreateNetwork(const TNodeNetworkSettingsHolder &settings);
    // A network on the port at the default settings whose devices are detected and then
    // polled with their measurement windows open (--poll). False when no network can be added.
    bool WatchPort(const QString &port);
    // "Further modem settings...": the QLM610 dialog on the active network's port, or (from
    // the Add Network dialog) on the port chosen there.
    void ShowModemMoreSettings(TAddNetworkForm *from = nullptr);
    TQLM610AdditionalModemSettingsForm *ModemMoreSettings() const { return FModemMoreSettings; }
    void DelNetworkCommand();
    void DelAllNetworkCommand();
    bool DeleteNetwork(int nodeId);
    void DeleteAllNetworks();
    void DetectStartAllNode();
    // Brings the window to the front as it is (a maximised window stays maximised); a
    // minimised one comes back. A second copy of the program asks for this.
    void BringToFront();
    // The project tree's text of a network's device row.
    static QString DeviceTreeName(const TNodeListForm *form, int row);

    // Window arrangement: node windows as tabs (the default) or as free windows that can be
    // cascaded, tiled, shown and hidden all at once.
    bool NodeWindowsTabbed() const { return FNodeWindowsTabbed; }
    void SetNodeWindowsTabbed(bool on);
    void ShowAllNetwork(bool show);
    // "Preferences": the dialog; OK applies and stores the choices.
    void ShowPreferences();
    // Tools > "Show Parameter file Editor && Viewer": the parameter file editor, modal.
    void ShowParameterFileEditor();
    // "Show Record File Viewer": created on first use; with a file name, opens that file.
    void ShowRecordFileViewer(const QString &fileName = QString());
    TZR560RecordingViewerForm *RecordFileViewer() const;
    TProgramSettingsForm *ProgramSettingsForm() const { return FProgramSettingsForm; }
    TProgramSettings CurrentProgramSettings() const;
    void ApplyProgramSettings(const TProgramSettings &s);
    bool MakerGenericDetection() const { return FMakerGenericDetection; }

    QAction *Action(const QString &caption) const;
    QMenu *NodeLogMenu() const { return FNodeLogMenu; }

    // Writes the settings kept at exit (also done when the window closes).
    void WriteSettings();
    // The port list follows the machine; tests shorten or stop it.
    void SetPortRefreshInterval(int ms);
    void RefreshPortsNow();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void CreateMenus();
    void ReadSettings();
    void ReadDock(QSettings &ini, const QString &section, QDockWidget *dock, Qt::DockWidgetArea fallback);
    void WriteDock(QSettings &ini, const QString &section, QDockWidget *dock, bool writeIndex);
    void UpdateActions();
    void SysLog(const QString &text);
    void PlaceLogDock(TLogForm *log, int dockedIndex);
    TAddNetworkForm *CreateSettingsDialog(const TNodeNetworkSettingsHolder &settings, const QString &port,
                                          int node, const QString &ownPort);
    void HookNode(TOneNetworksNodeItem *item);
    void PortRemoved(const QString &name);
    void PortArrived(const QString &name);
    void PortReplaced(const QString &name);
    void UpdateTabBar();
    // A free node window at its default size (every toolbar button shown), within the MDI area.
    void FitSubWindow(QMdiSubWindow *sub, bool defaultSize);
    void FillLanguageMenu(QMenu *menu);

    TAppOptions FOptions;
    TQLM610AdditionalModemSettingsForm *FModemMoreSettings = nullptr;
    uint16_t FQLM610DefaultPIN = 7395; // "QLM610/Default_PIN" of the settings file
    QString FVerzioStr;
    QString FVerzioDatum;
    QString FSaveLoadSettingsFileNameWithPath;
    std::unique_ptr<TNodeNetworkSettingsHolder> FDefaultNetworkSettings;
    bool FDefaultsChanged = false;
    std::vector<std::unique_ptr<TOneNetworksNodeItem>> FNodeLists;
    int FNodeNums = 0;
    int FNodeIDNums = 0;
    bool FDevIDPossibleZeroModeOn = false;
    bool FVisibleOnMainLogForm = false;
    bool FVisibleOnNodeLogForm = false;
    int FNodeLogFormDefaultDocked = 3;
    bool FVisibleOnProjectForm = true;
    bool FOnlyBeStartOnce = true;
    bool FMainLogVisibleSetting = false; // as stored; "LOG_FORM_ON" overrides it for one run
    bool FNodeWindowsTabbed = true;
    bool FMakerGenericDetection = false; // detection lists the maker's other transmitters too
    TAppPortList FCommunicationPortsList;
    std::unique_ptr<TAppDeviceWindowHost> FWindowHost;
    bool FSettingsWritten = false;
    bool FShownOnce = false;

    QMdiArea *FMdi;
    TLogForm *FMainLog;
    TNodeokListForm *FProjectForm;
    QPointer<TAddNetworkForm> FAddNetworkDialog;
    QPointer<TZR560RecordingViewerForm> FRecordViewer;
    TProgramSettingsForm *FProgramSettingsForm;
    QMenu *FNodeLogMenu = nullptr;
    QList<QAction *> FActions;
    QTimer *FPortTimer;
    // udev's notices of ports coming and going start a build on the port list's thread.
    TCPLThread *FPortBuilder = nullptr;
    TUdevDeviceNotifier *FDeviceNotifier = nullptr;
    TPortHotPlug *FHotPlug = nullptr;
};

} // namespace orvex
