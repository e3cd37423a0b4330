// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/project_tree.h"

#include "app/message_dlg.h"
#include "app/node_form.h"
#include "base/format.h"

#include <QAction>
#include <QTreeWidget>

namespace orvex {

namespace {
// Node items and device items both carry the node ID under kNodeRole; only device items also carry
// their index under kDevRole.
constexpr int kNodeRole = Qt::UserRole;
constexpr int kDevRole = Qt::UserRole + 1;
// Serials start at 1, so NodeSerial can use 0 for a node that is not listed.
constexpr int kSerialRole = Qt::UserRole + 2; // tells networks apart when node numbers are reused
// File-scope counter shared by every instance, raised once per AddNode and never reused.
int nextSerial = 1;
} // namespace

TNodeokListForm::TNodeokListForm(QWidget *parent) : QDockWidget(QStringLiteral("Project"), parent)
{
    setObjectName(QStringLiteral("ProjectForm"));
    FTree = new QTreeWidget;
    FTree->setHeaderHidden(true);
    FTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FRoot = new QTreeWidgetItem(FTree, {QStringLiteral("HOST PC")});
    FRoot->setExpanded(true);
    setWidget(FTree);

    // With ActionsContextMenu, the three actions added below become the tree's right-click menu.
    FTree->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *del = new QAction(QStringLiteral("Delete Node"), this);
    // Acts only on the first entry of SelectedNodes, the first selected item's node; a selected
    // device item stands for its node.
    connect(del, &QAction::triggered, this, [this] {
        const QList<int> sel = SelectedNodes();
        if (!sel.isEmpty())
            DeleteNodeCommand(sel.first());
    });
    auto *delSel = new QAction(QStringLiteral("Delete Selected Node"), this);
    connect(delSel, &QAction::triggered, this, [this] { DeleteSelectedCommand(); });
    auto *delAll = new QAction(QStringLiteral("Delete All Node"), this);
    connect(delAll, &QAction::triggered, this, [this] { DeleteAllCommand(); });
    FTree->addActions({del, delSel, delAll});

    // itemChanged fires for text changes as well as checks, so FUpdating screens out the tree's
    // own updates. Direct children of FRoot are nodes, and any deeper item is treated as a device.
    connect(FTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
        if (FUpdating || item == FRoot)
            return;
        const bool on = item->checkState(0) == Qt::Checked;
        const int node = item->data(0, kNodeRole).toInt();
        if (item->parent() == FRoot) {
            if (OnNodeCheck)
                OnNodeCheck(node, on);
        } else if (OnDeviceCheck) {
            OnDeviceCheck(node, item->data(0, kDevRole).toInt(), on);
        }
    });
    // A node is a child of FRoot, and a device is a grandchild; a double-click on the root does
    // nothing.
    connect(FTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item, int) {
        if (item->parent() == FRoot && OnNodeDoubleClick)
            OnNodeDoubleClick(item->data(0, kNodeRole).toInt());
        else if (item->parent() && item->parent()->parent() == FRoot && OnDeviceDoubleClick)
            OnDeviceDoubleClick(item->data(0, kNodeRole).toInt(), item->data(0, kDevRole).toInt());
    });
}

// Linear search of the root's children, returning the first one whose node ID matches.
QTreeWidgetItem *TNodeokListForm::NodeItem(int nodeId) const
{
    for (int i = 0; i < FRoot->childCount(); ++i)
        if (FRoot->child(i)->data(0, kNodeRole).toInt() == nodeId)
            return FRoot->child(i);
    return nullptr;
}

void TNodeokListForm::AddNode(int nodeId, const QString &comName)
{
    // FUpdating stops the initial check state below from reaching OnNodeCheck.
    FUpdating = true;
    auto *item = new QTreeWidgetItem(FRoot, {TNodeListForm::NodeTitle(nodeId, comName)});
    item->setData(0, kNodeRole, nodeId);
    // Each new entry gets a fresh serial, even when the node number was used before, e.g. node 3
    // added, removed and added again gets serials 1 and 2.
    item->setData(0, kSerialRole, nextSerial++);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
    item->setExpanded(true);
    FRoot->setExpanded(true);
    FUpdating = false;
}

// Deleting the item takes its device children with it; an unlisted node gives nullptr, and
// deleting that does nothing.
void TNodeokListForm::RemoveNode(int nodeId) { delete NodeItem(nodeId); }

void TNodeokListForm::SetNodeCaption(int nodeId, const QString &comName)
{
    if (QTreeWidgetItem *item = NodeItem(nodeId)) {
        FUpdating = true;
        item->setText(0, TNodeListForm::NodeTitle(nodeId, comName));
        FUpdating = false;
    }
}

void TNodeokListForm::SetNodeChecked(int nodeId, bool on)
{
    if (QTreeWidgetItem *item = NodeItem(nodeId)) {
        FUpdating = true;
        item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
        FUpdating = false;
    }
}

bool TNodeokListForm::NodeChecked(int nodeId) const
{
    const QTreeWidgetItem *item = NodeItem(nodeId);
    return item && item->checkState(0) == Qt::Checked;
}

void TNodeokListForm::SetDevices(int nodeId, const QStringList &names)
{
    QTreeWidgetItem *node = NodeItem(nodeId);
    if (!node)
        return;
    FUpdating = true;
    // takeChildren detaches the old device items and qDeleteAll frees them before the new list is
    // built.
    qDeleteAll(node->takeChildren());
    for (int i = 0; i < names.size(); ++i) {
        auto *dev = new QTreeWidgetItem(node, {names[i]});
        dev->setData(0, kNodeRole, nodeId);
        // The device index is the position in names, which is the index callbacks and
        // SetDeviceChecked use.
        dev->setData(0, kDevRole, i);
        dev->setFlags(dev->flags() | Qt::ItemIsUserCheckable);
        // New device entries start unchecked, and FUpdating keeps that from reaching
        // OnDeviceCheck.
        dev->setCheckState(0, Qt::Unchecked);
    }
    node->setExpanded(true);
    FUpdating = false;
}

void TNodeokListForm::SetDeviceName(int nodeId, int devIndex, const QString &name)
{
    QTreeWidgetItem *node = NodeItem(nodeId);
    // An unknown node, an index outside 0..childCount-1 or an unchanged name leaves the tree
    // alone.
    if (!node || devIndex < 0 || devIndex >= node->childCount() || node->child(devIndex)->text(0) == name)
        return;
    FUpdating = true;
    node->child(devIndex)->setText(0, name);
    FUpdating = false;
}

void TNodeokListForm::SetDeviceChecked(int nodeId, int devIndex, bool on)
{
    QTreeWidgetItem *node = NodeItem(nodeId);
    if (!node || devIndex < 0 || devIndex >= node->childCount())
        return;
    FUpdating = true;
    node->child(devIndex)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    FUpdating = false;
}

bool TNodeokListForm::DeviceChecked(int nodeId, int devIndex) const
{
    const QTreeWidgetItem *node = NodeItem(nodeId);
    // False for an unknown node or an out-of-range index, rather than touching a missing child.
    return node && devIndex >= 0 && devIndex < node->childCount()
        && node->child(devIndex)->checkState(0) == Qt::Checked;
}

int TNodeokListForm::NodeCount() const { return FRoot->childCount(); }

QStringList TNodeokListForm::DeviceNames(int nodeId) const
{
    QStringList names;
    if (const QTreeWidgetItem *node = NodeItem(nodeId))
        for (int i = 0; i < node->childCount(); ++i)
            names.append(node->child(i)->text(0));
    return names;
}

QList<int> TNodeokListForm::SelectedNodes() const
{
    QList<int> nodes;
    // Device items carry their node's ID, so selecting a device counts as selecting its node.
    // Duplicates are dropped in order of first appearance, so node 2 plus two of its devices gives
    // [2].
    for (QTreeWidgetItem *item : FTree->selectedItems()) {
        if (item == FRoot)
            continue;
        const int node = item->data(0, kNodeRole).toInt();
        if (!nodes.contains(node))
            nodes.append(node);
    }
    return nodes;
}

int TNodeokListForm::NodeSerial(int nodeId) const
{
    const QTreeWidgetItem *item = NodeItem(nodeId);
    return item ? item->data(0, kSerialRole).toInt() : 0;
}

void TNodeokListForm::DeleteNodeCommand(int nodeId)
{
    // The serial is taken before the question, since the answer comes asynchronously.
    const int serial = NodeSerial(nodeId);
    TMessageDlg::Ask(this, TMessageDlg::Confirmation, Fmt("Are you sure you want to delete %0.2d Node?", nodeId),
                     TMessageDlg::Yes | TMessageDlg::No, [this, nodeId, serial](int answer) {
                         // Only the network asked about, not a later one with the same number.
                         if (answer == TMessageDlg::Yes && OnDeleteNode && serial && NodeSerial(nodeId) == serial)
                             OnDeleteNode(nodeId);
                     });
}

void TNodeokListForm::DeleteAllCommand()
{
    TMessageDlg::Ask(this, TMessageDlg::Confirmation, QStringLiteral("Are you sure you want to delete all the Node?"),
                     TMessageDlg::Yes | TMessageDlg::No, [this](int answer) {
                         // Deleting everything has no serial check; it runs on Yes if OnDeleteAll
                         // is set.
                         if (answer == TMessageDlg::Yes && OnDeleteAll)
                             OnDeleteAll();
                     });
}

void TNodeokListForm::DeleteSelectedCommand()
{
    const QList<int> nodes = SelectedNodes();
    if (nodes.isEmpty())
        return;
    // Each selected node is paired with its serial at ask time, so on Yes only entries that are
    // still the same networks are deleted.
    QList<QPair<int, int>> asked;
    for (int node : nodes)
        asked.append({node, NodeSerial(node)});
    TMessageDlg::Ask(this, TMessageDlg::Confirmation,
                     QStringLiteral("Are you sure you want to delete all selected Node?"),
                     TMessageDlg::Yes | TMessageDlg::No, [this, asked](int answer) {
                         if (answer != TMessageDlg::Yes || !OnDeleteNode)
                             return;
                         for (const auto &[node, serial] : asked)
                             if (NodeSerial(node) == serial)
                                 OnDeleteNode(node);
                     });
}

} // namespace orvex
