// SPDX-License-Identifier: GPL-3.0-or-later
// TNodeokListForm: the project tree "HOST PC": every network with its devices. It mirrors
// the node windows' visibility and the devices' measurement windows, and deletes networks
// through the main window after asking.
#pragma once

#include <QDockWidget>
#include <QList>
#include <functional>

class QTreeWidget;
class QTreeWidgetItem;

namespace orvex {

class TNodeokListForm : public QDockWidget {
    Q_OBJECT
public:
    explicit TNodeokListForm(QWidget *parent);

    void AddNode(int nodeId, const QString &comName);
    void RemoveNode(int nodeId);
    void SetNodeCaption(int nodeId, const QString &comName);
    void SetNodeChecked(int nodeId, bool on);
    bool NodeChecked(int nodeId) const;
    // Replaces the devices listed under a node.
    void SetDevices(int nodeId, const QStringList &names);
    // Renames one device entry (its address or tag changed).
    void SetDeviceName(int nodeId, int devIndex, const QString &name);
    void SetDeviceChecked(int nodeId, int devIndex, bool on);
    bool DeviceChecked(int nodeId, int devIndex) const;
    int NodeCount() const;
    QStringList DeviceNames(int nodeId) const;
    QTreeWidget *Tree() const { return FTree; }
    QTreeWidgetItem *NodeItem(int nodeId) const;
    // A number that tells this network's entry apart from later ones with the same node
    // number; 0 when the node is not listed.
    int NodeSerial(int nodeId) const;

    // Delete commands (they ask first).
    void DeleteNodeCommand(int nodeId);
    void DeleteAllCommand();
    void DeleteSelectedCommand();

    std::function<void(int nodeId, bool shown)> OnNodeCheck;
    std::function<void(int nodeId, int devIndex, bool on)> OnDeviceCheck;
    std::function<void(int nodeId)> OnNodeDoubleClick;
    // A device entry was double-clicked: its programming window.
    std::function<void(int nodeId, int devIndex)> OnDeviceDoubleClick;
    std::function<void(int nodeId)> OnDeleteNode;
    std::function<void()> OnDeleteAll;

private:
    QList<int> SelectedNodes() const;

    QTreeWidget *FTree;
    QTreeWidgetItem *FRoot;
    bool FUpdating = false;
};

} // namespace orvex
