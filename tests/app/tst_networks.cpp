// SPDX-License-Identifier: GPL-3.0-or-later
// Networks in the main window: adding through the dialog, the limit of ten, deleting one and
// all with their questions, node numbers, and a port in use never offered twice, also after
// it went away and came back. Also the arrangement of the node windows and "Preferences".
#include "app_rig.h"

#include "app/add_network_form.h"
#include "app/log_form.h"
#include "app/main_form.h"
#include "app/node_form.h"
#include "app/program_settings_form.h"
#include "app/project_tree.h"
#include "devices/device_slots.h"
#include "network/device_slot.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTreeWidget>
#include <QFile>
#include <QMdiArea>
#include <QToolBar>
#include <QPointer>
#include <QtTest>

using namespace orvex;

namespace {

// Plain files named ttyFAKE0, ttyFAKE1 and so on, in a temporary directory, stand as ports. The
// directory and its files go away with the object.
struct Ports {
    QTemporaryDir dir;
    QString path(int i) const { return dir.path() + QStringLiteral("/ttyFAKE%1").arg(i); }
    // Opening for writing creates an empty file at the path, or empties one that exists. The file
    // closes when the QFile goes out of scope.
    void make(int i) const
    {
        QFile f(path(i));
        f.open(QIODevice::WriteOnly);
    }
    // Creates count port files and lists each one in the options. Only index 0 gets true as its
    // second field, and that is the port the Add Network dialog offers first, with its "Simulated
    // loop" caption. For example, options(3) lists ttyFAKE0 with true, and ttyFAKE1 and ttyFAKE2
    // with false.
    TAppOptions options(int count) const
    {
        TAppOptions o;
        for (int i = 0; i < count; ++i) {
            make(i);
            o.Ports.append({path(i), i == 0});
        }
        return o;
    }
};

// A main window on private folders with fake ports, the port list read once and not
// refreshed behind the test's back.
struct Window {
    PrivateFolders folders;
    BoxAnswers boxes;
    Ports ports;
    // The form is declared after the folders and the ports, so it is destroyed before the settings
    // folder and the port files it uses.
    std::unique_ptr<TOrvex2_MainForm> form;
    explicit Window(int portCount) { StartAgain(portCount); }
    QString Ini() const { return folders.config() + QStringLiteral("/t.ini"); }
    // Closes the window (writing its settings) and starts a new one on the same settings file.
    TOrvex2_MainForm &StartAgain(int portCount)
    {
        // Closing first lets the old form write its settings to the ini file that the new form
        // will read.
        if (form)
            form->close();
        // The old form is destroyed before the new one is built. This way two forms never exist on
        // the same settings file at the same time.
        form.reset();
        form = std::make_unique<TOrvex2_MainForm>(ports.options(portCount), Ini());
        form->SetPortRefreshInterval(0);
        // One explicit refresh reads the port files just created. With automatic refresh turned
        // off, this is the only time the list is read.
        form->RefreshPortsNow();
        return *form;
    }
};

// A free node window lies within the MDI area and none of its toolbars hides a button.
void verifyFits(TOrvex2_MainForm &main, QMdiSubWindow *sub)
{
    // A sub-window's geometry is relative to its parent, the MDI area's viewport, so it can be
    // compared with the viewport's own rect. On failure the message gives the window's position
    // and size.
    QVERIFY2(main.MdiArea()->viewport()->rect().contains(sub->geometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(sub->x()).arg(sub->y()).arg(sub->width()).arg(sub->height())));
    const QList<QToolBar *> bars = sub->widget()->findChildren<QToolBar *>();
    // A window without toolbars would pass the width loop trivially, so at least one toolbar is
    // required.
    QVERIFY(!bars.isEmpty());
    // A toolbar narrower than its size hint moves buttons into its extension menu. Its width must
    // therefore reach the hint.
    for (QToolBar *bar : bars)
        QVERIFY2(bar->width() >= bar->sizeHint().width(),
                 qPrintable(QStringLiteral("%1: %2 < %3").arg(bar->objectName()).arg(bar->width()).arg(bar->sizeHint().width())));
}

// Collects the message text of every line in the main window's system log, so a test can look up
// one entry with contains.
QStringList systemLog(TOrvex2_MainForm &main)
{
    QStringList list;
    for (const TLogLine &l : main.SystemLog()->Model()->Lines())
        list.append(l.Message);
    return list;
}

} // namespace

class TestNetworks : public QObject {
    Q_OBJECT
private slots:
    void addThroughTheDialog()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        Ports ports;
        TAppOptions options = ports.options(2);
        // Turning LogFormOn on in the options switches the system log on from the start, which the
        // next check shows.
        options.LogFormOn = true;
        TOrvex2_MainForm main(options, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        main.RefreshPortsNow();
        QVERIFY(main.SystemLog()->IsLogOn()); // "LOG_FORM_ON"
        QVERIFY(!main.Action(QStringLiteral("Del Network"))->isEnabled());
        QVERIFY(!main.Action(QStringLiteral("Connect"))->isEnabled());
        main.Action(QStringLiteral("Add Network"))->trigger();
        TAddNetworkForm *dlg = main.AddNetworkDialog();
        QVERIFY(dlg);
        // The simulated loop is offered first, with its caption.
        QCOMPARE(dlg->SelectedPort(), ports.path(0));
        QCOMPARE(dlg->PortBox()->currentText(), QStringLiteral("Simulated loop (%1)").arg(ports.path(0)));
        // The dialog values set here must appear unchanged in the new node's settings and its
        // network after accept.
        dlg->CycleTimeBox()->setValue(300);
        dlg->GapTimeBox()->setValue(120);
        dlg->FrameEndBox()->setChecked(false);
        QVERIFY(!dlg->NoOtherMasterBox()->isChecked()); // a second master is assumed
        QVERIFY(!dlg->FastScanBox()->isChecked());
        dlg->NoOtherMasterBox()->setChecked(true);
        dlg->FastScanBox()->setChecked(true);
        dlg->accept();
        QCOMPARE(main.NodeNums(), 1);
        TOneNetworksNodeItem *node = main.NodeLists().front().get();
        QCOMPARE(node->FNodeID, 0);
        QCOMPARE(node->FCaptionStr, ports.path(0));
        QCOMPARE(node->FNodeForm->windowTitle(), QStringLiteral("Node 00[%1] - Device list...").arg(ports.path(0)));
        QCOMPARE(node->FNodeForm->Settings().CycleTime(), 300u);
        QCOMPARE(node->FNodeForm->Settings().GapTime(), 120u);
        QVERIFY(!node->FNodeForm->Settings().FrameEndDetection());
        QVERIFY(node->FNodeForm->Settings().NoOtherMaster());
        QVERIFY(node->FNodeForm->Settings().FastScanOn());
        QCOMPARE(dynamic_cast<TComEngine &>(*node->FNodeForm->Network()->ComEngine()).LinkGrantTime(), 19u); // two characters
        QVERIFY(node->FNodeForm->Network()->FastScanOn());
        QCOMPARE(node->FNodeLogFormDockPanel->windowTitle(), QStringLiteral("Log Window - Node [00]"));
        QCOMPARE(main.ProjectForm()->NodeCount(), 1);
        // The expected log line holds accented letters, so it is built with fromUtf8.
        QVERIFY(systemLog(main).contains(
            QString::fromUtf8("Hálózat (Network) hozzáadva: Node [00], com port: %1").arg(ports.path(0))));
        QVERIFY(main.Ports().IsUsed(ports.path(0)));
        QVERIFY(main.Action(QStringLiteral("Connect"))->isEnabled());
        QVERIFY(main.Action(QStringLiteral("Disconnect"))->isEnabled());

        // The next dialog does not offer the port in use.
        main.Action(QStringLiteral("Add Network"))->trigger();
        dlg = main.AddNetworkDialog();
        // Once port 0 is in use the dialog leaves it out, so the first offered port, path 1, is
        // preselected.
        QVERIFY(!dlg->OfferedPorts().contains(ports.path(0)));
        QCOMPARE(dlg->SelectedPort(), ports.path(1));
        dlg->reject();
        QCOMPARE(main.NodeNums(), 1);
    }

    // With one network the tab bar stays hidden, and with two both tabs show and the newer network
    // is current. Hiding the second network hides its tab, makes the first current and unticks its
    // tree item. Ticking the item brings the tab back.
    void hiddenNodeLeavesNoTab()
    {
        Window w(2);
        TOrvex2_MainForm &main = *w.form;
        main.show();
        // findChild finds the tab bar the MDI area uses in tabbed view, which is where a fresh
        // settings file starts.
        auto *bar = main.MdiArea()->findChild<QTabBar *>();
        TNodeNetworkSettingsHolder s;
        FastSettings(s, w.ports.path(0));
        TOneNetworksNodeItem *first = main.CreateNetwork(s);
        QVERIFY(bar && !bar->isVisible()); // one network: no tabs
        FastSettings(s, w.ports.path(1));
        TOneNetworksNodeItem *second = main.CreateNetwork(s);
        QVERIFY(bar->isVisible());
        QVERIFY(bar->isTabVisible(0) && bar->isTabVisible(1));
        QCOMPARE(main.MdiArea()->currentSubWindow(), second->FNodeSubWindow.data());

        second->FNodeForm->Action(QStringLiteral("Hide Node"))->trigger();
        QVERIFY(!bar->isTabVisible(1));
        QVERIFY(bar->isTabVisible(0));
        QCOMPARE(main.MdiArea()->currentSubWindow(), first->FNodeSubWindow.data());
        QCOMPARE(main.ProjectForm()->NodeItem(1)->checkState(0), Qt::Unchecked);
        // Ticking it in the project tree brings the tab back.
        main.ProjectForm()->NodeItem(1)->setCheckState(0, Qt::Checked);
        QVERIFY(bar->isTabVisible(1));
        QVERIFY(!second->FNodeForm->FormHidden());
    }

    void nodeLogMenu()
    {
        Window w(2);
        TOrvex2_MainForm &main = *w.form;
        QList<TOneNetworksNodeItem *> nodes;
        for (int i = 0; i < 2; ++i) {
            TNodeNetworkSettingsHolder s;
            FastSettings(s, w.ports.path(i));
            nodes.append(main.CreateNetwork(s));
        }
        // Gives the log states in the order the networks were created, so a whole row of states
        // can be compared at once.
        auto logsOn = [&] {
            QList<bool> on;
            for (TOneNetworksNodeItem *n : nodes)
                on.append(n->FNodeForm->IsLogWindowOn());
            return on;
        };
        QCOMPARE(logsOn(), (QList<bool>{false, false})); // "Node_Log_Visible" defaults to false
        main.Action(QStringLiteral("Show All"))->trigger();
        QCOMPARE(logsOn(), (QList<bool>{true, true}));
        main.Action(QStringLiteral("Hide All"))->trigger();
        QCOMPARE(logsOn(), (QList<bool>{false, false}));
        // The "selected" action works on the active sub-window, so node 0 is made active first.
        // Only node 0's log then turns on.
        main.MdiArea()->setActiveSubWindow(nodes[0]->FNodeSubWindow);
        main.Action(QStringLiteral("On/Off selected Node Log window"))->trigger();
        QCOMPARE(logsOn(), (QList<bool>{true, false}));
        QVERIFY(nodes[0]->FNodeLogFormMenuItem->isChecked());
        QVERIFY(!nodes[1]->FNodeLogFormMenuItem->isChecked());
        // Each node's own menu item toggles that node's log and no other.
        nodes[1]->FNodeLogFormMenuItem->trigger();
        QCOMPARE(logsOn(), (QList<bool>{true, true}));
    }

    // The dialog still shows port 0 after another network has taken it. Accept must check again,
    // refuse with a box naming the port, and leave one network.
    void portTakenWhileTheDialogWasOpen()
    {
        Window w(2);
        TOrvex2_MainForm &main = *w.form;
        main.Action(QStringLiteral("Add Network"))->trigger();
        TAddNetworkForm *dlg = main.AddNetworkDialog();
        QCOMPARE(dlg->SelectedPort(), w.ports.path(0));
        // With auto update off, the dialog keeps port 0 selected after the port is taken, so
        // accept meets a stale choice.
        dlg->AutoUpdateBox()->setChecked(false); // the list would otherwise drop the port at once
        TNodeNetworkSettingsHolder s;
        FastSettings(s, w.ports.path(0));
        QVERIFY(main.CreateNetwork(s)); // e.g. a script took it meanwhile
        QCOMPARE(dlg->SelectedPort(), w.ports.path(0));
        dlg->accept();
        QCOMPARE(main.NodeNums(), 1);
        QCOMPARE(w.boxes.lastText(),
                 QStringLiteral("The port %1 is used by another network meanwhile; the network was not added.")
                     .arg(w.ports.path(0)));
    }

    void limitOfTen()
    {
        // Eleven port files give an eleventh network a free port. Only the limit of ten can then
        // stop it.
        Window w(11);
        TOrvex2_MainForm &main = *w.form;
        for (int i = 0; i < 10; ++i) {
            TNodeNetworkSettingsHolder s;
            FastSettings(s, w.ports.path(i));
            QVERIFY(main.CreateNetwork(s));
        }
        QCOMPARE(main.NodeNums(), 10);
        QVERIFY(!main.Action(QStringLiteral("Add Network"))->isEnabled());
        // The command is called directly despite the disabled action. It must show the limit box
        // and open no dialog.
        main.AddNetworkCommand();
        QCOMPARE(w.boxes.lastText(), QStringLiteral("The maximum number of nodes: 10, you can not create more!"));
        QVERIFY(!main.AddNetworkDialog());
        TNodeNetworkSettingsHolder s;
        FastSettings(s, w.ports.path(10));
        // CreateNetwork refuses too, returning null, so the limit does not depend on the dialog.
        QVERIFY(!main.CreateNetwork(s));
        QCOMPARE(main.NodeNums(), 10);
    }

    // Deleting node 01 leaves nodes 00 and 02. The next network gets 03, so a freed number is not
    // used again while networks exist. After everything is deleted, numbering starts from 00
    // again. Each deletion frees its port and removes the node from the project tree.
    void deleteOneAndAll()
    {
        Window w(3);
        TOrvex2_MainForm &main = *w.form;
        for (int i = 0; i < 3; ++i) {
            TNodeNetworkSettingsHolder s;
            FastSettings(s, w.ports.path(i));
            QVERIFY(main.CreateNetwork(s));
        }
        main.SystemLog()->SetLogOn(true);
        // "Del Network" asks about the active node; No keeps it.
        main.MdiArea()->setActiveSubWindow(main.FindNode(1)->FNodeSubWindow);
        // Each question takes the next answer from the queue. No comes first here, so node 01 must
        // survive the first Del Network.
        w.boxes.queue = {TMessageDlg::No};
        main.Action(QStringLiteral("Del Network"))->trigger();
        QCOMPARE(w.boxes.lastText(), QStringLiteral("Are you sure you want to delete 01 Node?"));
        QCOMPARE(main.NodeNums(), 3);
        w.boxes.queue = {TMessageDlg::Yes};
        main.Action(QStringLiteral("Del Network"))->trigger();
        QCOMPARE(main.NodeNums(), 2);
        QVERIFY(!main.FindNode(1));
        // The deleted network's port is free again, and the system log names it.
        QVERIFY(!main.Ports().IsUsed(w.ports.path(1)));
        QVERIFY(systemLog(main).contains(
            QStringLiteral("Network delete: Node [01], com port is free again (%1).").arg(w.ports.path(1))));
        QCOMPARE(main.ProjectForm()->NodeCount(), 2);
        // Numbers go on while networks exist.
        TNodeNetworkSettingsHolder s;
        FastSettings(s, w.ports.path(1));
        // With nodes 00 and 02 still present, the next number is 3, not the freed 1.
        QCOMPARE(main.CreateNetwork(s)->FNodeID, 3);

        w.boxes.queue = {TMessageDlg::Yes};
        main.Action(QStringLiteral("Del All Network"))->trigger();
        QCOMPARE(w.boxes.lastText(), QStringLiteral("Are you sure you want to delete all the Node?"));
        QCOMPARE(main.NodeNums(), 0);
        QCOMPARE(main.ProjectForm()->NodeCount(), 0);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!main.Ports().IsUsed(w.ports.path(i)));
        QVERIFY(!main.Action(QStringLiteral("Del Network"))->isEnabled());
        // Deleting the last network starts the numbers again.
        QCOMPARE(main.CreateNetwork(s)->FNodeID, 0);
    }

    // With nothing queued, deleting node 00 from the tree asks the question and ends with one
    // network left. A queued No for Delete All then keeps that network.
    void projectTreeDeletes()
    {
        Window w(2);
        TOrvex2_MainForm &main = *w.form;
        for (int i = 0; i < 2; ++i) {
            TNodeNetworkSettingsHolder s;
            FastSettings(s, w.ports.path(i));
            main.CreateNetwork(s);
        }
        main.ProjectForm()->DeleteNodeCommand(0);
        QCOMPARE(w.boxes.lastText(), QStringLiteral("Are you sure you want to delete 00 Node?"));
        QCOMPARE(main.NodeNums(), 1);
        w.boxes.queue = {TMessageDlg::No};
        main.ProjectForm()->DeleteAllCommand();
        QCOMPARE(main.NodeNums(), 1);
        // Unticking a node hides its window, ticking shows it again.
        TOneNetworksNodeItem *node = main.FindNode(1);
        // Unticking a node's tree item hides its node form, and ticking it shows the form again.
        main.ProjectForm()->NodeItem(1)->setCheckState(0, Qt::Unchecked);
        QVERIFY(node->FNodeForm->FormHidden());
        main.ProjectForm()->NodeItem(1)->setCheckState(0, Qt::Checked);
        QVERIFY(!node->FNodeForm->FormHidden());
    }

    // A port that went away while a network held it is still not offered when it returns.
    void usedPortStaysUsedAcrossRemoval()
    {
        Window w(2);
        TOrvex2_MainForm &main = *w.form;
        TNodeNetworkSettingsHolder s;
        FastSettings(s, w.ports.path(0));
        QVERIFY(main.CreateNetwork(s));
        // Removing the file and refreshing makes the port absent, but a network still holds it as
        // used. Creating the file again makes it present without freeing it.
        QFile::remove(w.ports.path(0));
        main.RefreshPortsNow();
        QVERIFY(!main.Ports().IsPresent(w.ports.path(0)));
        QVERIFY(main.Ports().IsUsed(w.ports.path(0)));
        w.ports.make(0);
        main.RefreshPortsNow();
        QVERIFY(main.Ports().IsPresent(w.ports.path(0)));
        QVERIFY(main.Ports().IsUsed(w.ports.path(0)));
        main.Action(QStringLiteral("Add Network"))->trigger();
        QVERIFY(!main.AddNetworkDialog()->OfferedPorts().contains(w.ports.path(0)));
        main.AddNetworkDialog()->reject();
        // Once the network is deleted the port is offered again.
        QVERIFY(main.DeleteNetwork(0));
        main.Action(QStringLiteral("Add Network"))->trigger();
        QVERIFY(main.AddNetworkDialog()->OfferedPorts().contains(w.ports.path(0)));
        main.AddNetworkDialog()->reject();
    }

    // Node Settings reuses the Add Network dialog, titled for the node, and offers the node's own
    // port along with the free ones. Moving to port 1 moves the "used" mark, the caption, the
    // form's port name, the gap time and the tree text. The system log records both paths.
    void nodeSettingsChangePort()
    {
        Window w(2);
        TOrvex2_MainForm &main = *w.form;
        main.SystemLog()->SetLogOn(true);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, w.ports.path(0));
        TOneNetworksNodeItem *node = main.CreateNetwork(s);
        node->FNodeForm->Action(QStringLiteral("Node Settings"))->trigger();
        TAddNetworkForm *dlg = main.AddNetworkDialog();
        QVERIFY(dlg);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Node Settings - Node [00]"));
        // Its own port is offered with the free ones.
        QVERIFY(dlg->OfferedPorts().contains(w.ports.path(0)));
        QCOMPARE(dlg->SelectedPort(), w.ports.path(0));
        dlg->SelectPort(w.ports.path(1));
        dlg->GapTimeBox()->setValue(55);
        dlg->accept();
        QCOMPARE(node->FCaptionStr, w.ports.path(1));
        QCOMPARE(node->FNodeForm->ComNev(), w.ports.path(1));
        QCOMPARE(node->FNodeForm->Settings().GapTime(), 55u);
        QVERIFY(main.Ports().IsUsed(w.ports.path(1)));
        QVERIFY(!main.Ports().IsUsed(w.ports.path(0)));
        QVERIFY(systemLog(main).contains(
            QStringLiteral("Node: Node [00], com port changed: %1 to %2").arg(w.ports.path(0), w.ports.path(1))));
        QCOMPARE(main.ProjectForm()->NodeItem(0)->text(0), TNodeListForm::NodeTitle(0, w.ports.path(1)));
    }

    // Save Default keeps the dialog's values as the defaults even though the dialog is then
    // rejected. Closing the form writes them to the ini under DefaultNetworkSettings. A new form
    // on the same file reads them back, and its dialog starts with them. Clear Default then brings
    // the cycle time back to 800.
    void defaultsSavedAndCleared()
    {
        Window w(1);
        {
            TOrvex2_MainForm &main = *w.form;
            main.Action(QStringLiteral("Add Network"))->trigger();
            TAddNetworkForm *dlg = main.AddNetworkDialog();
            dlg->CycleTimeBox()->setValue(444);
            dlg->SpecialDetectBox()->setChecked(true);
            dlg->EndAddressBox()->setValue(7);
            dlg->FrameEndBox()->setChecked(false);
            dlg->SaveDefaultButton()->click();
            dlg->reject();
            QCOMPARE(main.DefaultNetworkSettings().CycleTime(), 444u);
            // The ini is read with QSettings only after close, because closing is what writes the
            // settings.
            main.close();
        }
        QSettings s(w.Ini(), QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("DefaultNetworkSettings/CycleTime")).toInt(), 444);
        QCOMPARE(s.value(QStringLiteral("DefaultNetworkSettings/SearchEndAddress")).toInt(), 7);
        QCOMPARE(s.value(QStringLiteral("DefaultNetworkSettings/SpecialDetectMode")).toBool(), true);
        {
            // StartAgain rebuilds the form on the same ini file, so this checks what was stored,
            // not what is in memory.
            TOrvex2_MainForm &main = w.StartAgain(1);
            QCOMPARE(main.DefaultNetworkSettings().CycleTime(), 444u);
            QCOMPARE(main.DefaultNetworkSettings().SDEndAddress(), 7);
            QVERIFY(!main.DefaultNetworkSettings().FrameEndDetection());
            main.Action(QStringLiteral("Add Network"))->trigger();
            QCOMPARE(main.AddNetworkDialog()->CycleTimeBox()->value(), 444);
            main.AddNetworkDialog()->ClearDefaultButton()->click();
            main.AddNetworkDialog()->reject();
            QCOMPARE(main.DefaultNetworkSettings().CycleTime(), 800u);
        }
    }

    // In tabbed view, arranging windows is disabled. Turning tabs off gives three free,
    // unmaximized windows that fit the area with every toolbar button showing. Tile leaves no two
    // windows overlapping. Hiding all unticks every tree item, and showing all brings them back. A
    // network added while the windows are free opens as a free window too. Switching back to tabs
    // checks the action and disables the free-window commands again.
    void tabsOrFreeWindows()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        Ports ports;
        TOrvex2_MainForm main(ports.options(3), folders.config() + QStringLiteral("/t.ini"));
        // The window is sized before it is shown, so every fit check runs against a 1366 by 768
        // area.
        main.resize(1366, 768); // a laptop screen
        main.show();
        main.SetPortRefreshInterval(0);
        main.RefreshPortsNow();
        for (int i = 0; i < 3; ++i) {
            TNodeNetworkSettingsHolder s;
            FastSettings(s, ports.path(i));
            QVERIFY(main.CreateNetwork(s));
        }
        // These four actions arrange free windows only, so they must be disabled in tabbed view
        // and enabled otherwise.
        const QStringList freeOnly{QStringLiteral("Show All Network"), QStringLiteral("Hide All Network"),
                                   QStringLiteral("Cascade"), QStringLiteral("Tile")};
        // Tabs: one window above the other, nothing to arrange.
        QCOMPARE(main.MdiArea()->viewMode(), QMdiArea::TabbedView);
        for (const QString &a : freeOnly)
            QVERIFY2(!main.Action(a)->isEnabled(), qPrintable(a));
        QVERIFY(main.Action(QStringLiteral("Next window"))->isEnabled());

        main.Action(QStringLiteral("Tabbed Network windows"))->trigger();
        QVERIFY(!main.NodeWindowsTabbed());
        QCOMPARE(main.MdiArea()->viewMode(), QMdiArea::SubWindowView);
        for (const QString &a : freeOnly)
            QVERIFY2(main.Action(a)->isEnabled(), qPrintable(a));
        const QList<QMdiSubWindow *> subs = main.MdiArea()->subWindowList();
        QCOMPARE(subs.size(), 3);
        for (QMdiSubWindow *sub : subs)
            QVERIFY(!sub->isMaximized());
        // Free windows stand within the area, every toolbar button showing.
        QCoreApplication::processEvents();
        for (QMdiSubWindow *sub : subs)
            verifyFits(main, sub);

        main.Action(QStringLiteral("Tile"))->trigger();
        // Every pair of the three sub-windows is checked once, which is three pairs.
        for (int i = 0; i < subs.size(); ++i)
            for (int j = i + 1; j < subs.size(); ++j)
                QVERIFY(!subs[i]->geometry().intersects(subs[j]->geometry()));

        main.Action(QStringLiteral("Hide All Network"))->trigger();
        for (QMdiSubWindow *sub : subs)
            QVERIFY(sub->isHidden());
        for (int node = 0; node < 3; ++node)
            QCOMPARE(main.ProjectForm()->NodeItem(node)->checkState(0), Qt::Unchecked);
        main.Action(QStringLiteral("Show All Network"))->trigger();
        for (QMdiSubWindow *sub : subs)
            QVERIFY(!sub->isHidden());
        QCOMPARE(main.ProjectForm()->NodeItem(1)->checkState(0), Qt::Checked);

        // A network added now comes as a free window too.
        main.DeleteNetwork(2);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, ports.path(2));
        TOneNetworksNodeItem *added = main.CreateNetwork(s);
        QVERIFY(added && !added->FNodeSubWindow->isMaximized());
        QCoreApplication::processEvents();
        verifyFits(main, added->FNodeSubWindow);

        // Setting the mode from code must also update the checkable menu action.
        main.SetNodeWindowsTabbed(true);
        QCOMPARE(main.MdiArea()->viewMode(), QMdiArea::TabbedView);
        QVERIFY(main.Action(QStringLiteral("Tabbed Network windows"))->isChecked());
        for (const QString &a : freeOnly)
            QVERIFY2(!main.Action(a)->isEnabled(), qPrintable(a));
    }

    // Cancel changes nothing, either in the form or in the ini. Accept applies every choice at
    // once, writes each one under MainForm, and shapes the next network's log. A restart on the
    // same ini begins with the stored choices, including the device slot factory's generic-maker
    // detection.
    void preferences()
    {
        Window w(2);
        const QString ini = w.Ini();
        {
            TOrvex2_MainForm &main = *w.form;
            main.Action(QStringLiteral("Preferences"))->trigger();
            TProgramSettingsForm *dlg = main.ProgramSettingsForm();
            QVERIFY(dlg->isVisible());
            // With a fresh settings file, the dialog shows a default-constructed TProgramSettings.
            QVERIFY(dlg->Settings() == TProgramSettings()); // the defaults of a fresh start
            // Cancel keeps everything.
            dlg->TabbedBox()->setChecked(false);
            dlg->reject();
            QVERIFY(main.NodeWindowsTabbed());
            // The key is absent after Cancel: rejecting writes nothing.
            QVERIFY(!QSettings(ini, QSettings::IniFormat).contains(QStringLiteral("MainForm/Node_Windows_Tabbed")));

            // The first dialog pointer is used again after the second opening, and its box shows
            // the current state. So the form refills one dialog object each time it opens.
            main.Action(QStringLiteral("Preferences"))->trigger();
            QVERIFY(dlg->TabbedBox()->isChecked()); // shows the current state again
            dlg->OnlyOnceBox()->setChecked(false);
            dlg->MainLogBox()->setChecked(true);
            dlg->NodeLogBox()->setChecked(true);
            // Index 2 is what puts the next network's log in the right dock area, as checked
            // below.
            dlg->DockBox()->setCurrentIndex(2);
            dlg->TabbedBox()->setChecked(false);
            QVERIFY(!dlg->MakerGenericBox()->isChecked());
            dlg->MakerGenericBox()->setChecked(true);
            dlg->accept();
            QVERIFY(!main.NodeWindowsTabbed());
            QVERIFY(main.MakerGenericDetection());
            QCOMPARE(main.NodeLogFormDefaultDocked(), 2);
            QVERIFY(main.VisibleOnNodeLogForm());
            {
                QSettings s(ini, QSettings::IniFormat);
                QCOMPARE(s.value(QStringLiteral("MainForm/Only_be_start_once")).toBool(), false);
                QCOMPARE(s.value(QStringLiteral("MainForm/Main_Log_Visible")).toBool(), true);
                QCOMPARE(s.value(QStringLiteral("MainForm/Node_Log_Visible")).toBool(), true);
                QCOMPARE(s.value(QStringLiteral("MainForm/Node_Log_Default_Docked_State_Index")).toInt(), 2);
                QCOMPARE(s.value(QStringLiteral("MainForm/Node_Windows_Tabbed")).toBool(), false);
                QCOMPARE(s.value(QStringLiteral("MainForm/Detect_Maker_Generic_Transmitters")).toBool(), true);
            }
            // The next network follows the new choices: its log shows, docked right.
            TNodeNetworkSettingsHolder s;
            FastSettings(s, w.ports.path(0));
            TOneNetworksNodeItem *item = main.CreateNetwork(s);
            QVERIFY(item);
            QCOMPARE(main.dockWidgetArea(item->FNodeLogFormDockPanel), Qt::RightDockWidgetArea);
            QVERIFY(item->FNodeLogFormDockPanel->IsLogOn());
        }
        // The next start begins with them.
        TOrvex2_MainForm &again = w.StartAgain(2);
        QVERIFY(!again.NodeWindowsTabbed());
        QCOMPARE(again.MdiArea()->viewMode(), QMdiArea::SubWindowView);
        QVERIFY(again.SystemLog()->IsLogOn());
        again.ShowPreferences();
        const TProgramSettings shown = again.ProgramSettingsForm()->Settings();
        QCOMPARE(shown.OnlyBeStartOnce, false);
        QCOMPARE(shown.MainLogVisible, true);
        QCOMPARE(shown.NodeLogDefaultDocked, 2);
        QCOMPARE(shown.NodeWindowsTabbed, false);
        QCOMPARE(shown.MakerGenericDetection, true);
        QVERIFY(again.ProgramSettingsForm()->MakerGenericBox()->isChecked());
        again.ProgramSettingsForm()->reject();
        // The networks' detection follows the stored choice from the start.
        auto *slotFactory = dynamic_cast<TOrvexDeviceSlotFactory *>(DefaultDeviceSlotFactory());
        QVERIFY(slotFactory && slotFactory->MakerGeneric());
    }

    void tenNetworksWithTheirLogsFitTheScreen()
    {
        // One port file is made for each allowed network, so all MaxNodes networks can be created.
        Window w(TOrvex2_MainForm::MaxNodes);
        TOrvex2_MainForm &main = *w.form;
        main.SystemLog()->SetLogOn(true);
        QList<TLogForm *> logs;
        for (int i = 0; i < TOrvex2_MainForm::MaxNodes; ++i) {
            TNodeNetworkSettingsHolder s;
            FastSettings(s, w.ports.path(i));
            TOneNetworksNodeItem *node = main.CreateNetwork(s);
            QVERIFY(node);
            node->FNodeForm->SetLogWindowOnOffState(true);
            logs.append(node->FNodeLogFormDockPanel);
        }
        main.resize(1366, 768);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // A laptop screen holds the window with every log shown.
        const QSize least = main.minimumSizeHint().expandedTo(main.minimumSize());
        QVERIFY2(least.width() <= 1366, qPrintable(QString::number(least.width())));
        QVERIFY2(least.height() <= 768, qPrintable(QString::number(least.height())));
        // The network logs share one place as tabs, each one still there to pick.
        QCOMPARE(main.tabifiedDockWidgets(logs.first()).size(), TOrvex2_MainForm::MaxNodes - 1);
        for (TLogForm *log : logs) {
            QVERIFY(log->IsLogOn());
            QCOMPARE(main.dockWidgetArea(log), Qt::BottomDockWidgetArea);
        }
    }

    // Start above end is refused only while special detection is on. Equal start and end, a single
    // address, is accepted. With the mode off, the same range is ignored.
    void specialDetectionRange_data()
    {
        QTest::addColumn<bool>("special");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("refused");
        QTest::newRow("start above end") << true << 9 << 4 << true;
        QTest::newRow("one address") << true << 4 << 4 << false;
        QTest::newRow("a range") << true << 0 << 15 << false;
        QTest::newRow("range not used") << false << 9 << 4 << false;
    }
    void specialDetectionRange()
    {
        QFETCH(bool, special);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, refused);
        Window w(1);
        TOrvex2_MainForm &main = *w.form;
        main.Action(QStringLiteral("Add Network"))->trigger();
        // A QPointer turns null if the dialog is deleted, so the visibility check after a refused
        // accept never touches a freed object.
        QPointer<TAddNetworkForm> dlg = main.AddNetworkDialog();
        QVERIFY(dlg);
        dlg->SpecialDetectBox()->setChecked(special);
        dlg->StartAddressBox()->setValue(start);
        dlg->EndAddressBox()->setValue(end);
        dlg->accept();
        if (refused) {
            QCOMPARE(w.boxes.lastText(),
                     QStringLiteral("Error! The start address (9) is above the end address (4)!\r\nSet a start address "
                                    "that is not above the end address, or switch the special detect mode off."));
            // The dialog stays open after the refusal, so the user can correct the range. No
            // network is added.
            QVERIFY(dlg && dlg->isVisible());
            QCOMPARE(main.NodeNums(), 0);
            dlg->reject();
        } else {
            QVERIFY(w.boxes.texts.isEmpty());
            QCOMPARE(main.NodeNums(), 1);
        }
    }

    // A device found on the simulated loop is checked and listed in the project tree. Moving the
    // node to another port through Node Settings must then drop that device from the form, the
    // network and the tree. Polling must also be disabled, since nothing is left to poll.
    void nodeSettingsOnAnotherLoopClearsTheDevices()
    {
        Window w(2);
        TOrvex2_MainForm &main = *w.form;
        SimLoop sim;
        TNodeNetworkSettingsHolder s;
        FastSettings(s, sim.Path(), 1);
        TOneNetworksNodeItem *node = main.CreateNetwork(s);
        TNodeListForm *form = node->FNodeForm;
        QVERIFY(form->NodeDetectStart());
        QTRY_VERIFY_WITH_TIMEOUT(!form->ScanningForm() && form->DeviceNum() == 1, 10000);
        QVERIFY(Settled(form));
        form->SetRowChecked(0, true);
        QCOMPARE(main.ProjectForm()->DeviceNames(0).size(), 1);
        form->Action(QStringLiteral("Node Settings"))->trigger();
        TAddNetworkForm *dlg = main.AddNetworkDialog();
        QVERIFY(dlg);
        dlg->SelectPort(w.ports.path(1));
        dlg->accept();
        // The port change is checked first, so the device checks below are about the new loop.
        QCOMPARE(form->ComNev(), w.ports.path(1));
        // The devices were those of the other loop.
        QCOMPARE(form->DeviceNum(), 0);
        QCOMPARE(form->Network()->GetDeviceCount(), 0);
        QCOMPARE(main.ProjectForm()->DeviceNames(0).size(), 0);
        QVERIFY(!form->Action(QStringLiteral("Polling"))->isEnabled());
    }
};

QTEST_MAIN(TestNetworks)
#include "tst_networks.moc"
