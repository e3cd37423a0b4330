// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/zr560/vmt_list_frame_zr560.h"

#include "app/message_dlg.h"
#include "devices/hart_qor_zr560.h"
#include "network/device_slot.h"
#include "network/hart_network.h"
#include "tables/vmt_holder.h"
#include "transport/com_engine.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTableWidget>

namespace orvex {

// The order matters: UpdateActions at the end runs only after the checked-only menu entries exist.
// Calls made earlier, such as from the base constructor, leave the actions alone.
TVMTList_Frame_ZR560::TVMTList_Frame_ZR560(QWidget *parent) : TVMTList_Frame(parent)
{
    FLinearization = new QComboBox;
    FLinearization->addItems({QStringLiteral("Linearization off"), QStringLiteral("Linearization on")});
    // A user's choice raises OnChangeLinItemIndex first, then OnChangeParamValue with parameter
    // 20, digit 0 and the new index as value. While SetLinearizalas_ItemIndex holds
    // FProgramSetsIndex true, only the first is raised.
    connect(FLinearization, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (OnChangeLinItemIndex)
            OnChangeLinItemIndex(this, index);
        if (!FProgramSetsIndex && OnChangeParamValue)
            OnChangeParamValue(this, kLinearizationParameter, 0, index);
    });
    FSend = new QPushButton(QStringLiteral("Send"));
    FGet = new QPushButton(QStringLiteral("Get"));
    FDeleteAll = new QPushButton(QStringLiteral("Delete all"));
    connect(FSend, &QPushButton::clicked, this, [this] { SendButtonClicked(); });
    connect(FGet, &QPushButton::clicked, this, [this] { GetButtonClicked(); });
    connect(FDeleteAll, &QPushButton::clicked, this, [this] { DeleteAllInDevice(); });
    // The device's controls get a row of their own above the file buttons, so the frame
    // stays narrow enough for a page beside its plot.
    auto *deviceRow = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{FLinearization, FSend, FGet, FDeleteAll})
        deviceRow->addWidget(w);
    deviceRow->addStretch();
    // With a QVBoxLayout the row goes in at index 0, above everything else. Otherwise the four
    // widgets go at the front of the button bar, at positions 0 to 3, in the order listed.
    if (auto *box = qobject_cast<QVBoxLayout *>(layout()))
        box->insertLayout(0, deviceRow);
    else
        for (int at = 0; QWidget *w : std::initializer_list<QWidget *>{FLinearization, FSend, FGet, FDeleteAll})
            ButtonBar()->insertWidget(at++, w);

    PopupMenu()->addSeparator();
    AddAction(kSendChecked, [this] { SendOnlyChecked(); });
    AddAction(kGetChecked, [this] { GetOnlyChecked(); });
    // A check box ticked or cleared changes what the checked-only entries can do.
    connect(List(), &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // Only a change in column colNo refreshes the actions; edits to other cells do not.
        if (item->column() == colNo)
            UpdateActions();
    });

    // The link is registered with a network only in SetDeviceSlot. From then on, each system-state
    // change of that network re-evaluates which actions are enabled.
    FNetworkLink.FOnSystemStateChanged = [this](THARTNetwork *, int32_t) { UpdateActions(); };
    UpdateActions();
}

// Unregisters the link so the network keeps no callback into a destroyed frame.
TVMTList_Frame_ZR560::~TVMTList_Frame_ZR560()
{
    if (FLinkedNetwork)
        FLinkedNetwork->UnRegisterLink(&FNetworkLink);
}

// The old link is unregistered before FSlot changes, so the link is registered with at most one
// network. A null slot, or a slot without a ZR560 device, clears the table and the identity shown.
void TVMTList_Frame_ZR560::SetDeviceSlot(TNetworkDeviceSlot *slot)
{
    if (FLinkedNetwork)
        FLinkedNetwork->UnRegisterLink(&FNetworkLink);
    FLinkedNetwork = nullptr;
    FSlot = slot;
    THART_QorZR560 *dev = Device();
    if (FSlot && FSlot->Owner()) {
        FLinkedNetwork = FSlot->Owner();
        FLinkedNetwork->RegisterLink(&FNetworkLink);
    }
    SetVMTHolder(dev ? &dev->VMT_Table() : nullptr);
    SetDeviceInfo(dev ? &dev->DeviceIdentData() : nullptr);
    UpdateActions();
}

THART_QorZR560 *TVMTList_Frame_ZR560::Device() const
{
    // dynamic_cast yields null for a device of another type, so such a slot counts as having no
    // device.
    return FSlot ? dynamic_cast<THART_QorZR560 *>(FSlot->GetDevice()) : nullptr;
}

THARTNetwork *TVMTList_Frame_ZR560::Network() const { return FSlot ? FSlot->Owner() : nullptr; }

// --- linearisation selector -------------------------------------------------------------------

int TVMTList_Frame_ZR560::Linearizalas_ItemIndex() const { return FLinearization->currentIndex(); }

// An index outside the list is ignored: with two entries, 2 or -1 returns at once. The rollback
// sets FProgramSetsIndex only for this call and restores the earlier value on exit.
void TVMTList_Frame_ZR560::SetLinearizalas_ItemIndex(int index)
{
    if (index < 0 || index >= FLinearization->count())
        return;
    const QScopedValueRollback<bool> guard(FProgramSetsIndex, true);
    FLinearization->setCurrentIndex(index);
}

bool TVMTList_Frame_ZR560::Linearizalas_Enabled() const { return FLinearization->isEnabled(); }

void TVMTList_Frame_ZR560::SetLinearizalas_Enabled(bool on) { FLinearization->setEnabled(on); }

// --- checked mode -----------------------------------------------------------------------------

void TVMTList_Frame_ZR560::SetCheckedMode(bool on)
{
    SetRowCheckBoxesShown(on);
    UpdateActions();
}

bool TVMTList_Frame_ZR560::ListKey(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    // Only Ctrl, Shift and Alt are compared, so Meta is ignored, while Ctrl+Shift+Alt+F10 does not
    // toggle. Any other key goes to the base frame.
    if (key == Qt::Key_F10 && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        SetCheckedMode(!CheckedModeOn());
        return true;
    }
    return TVMTList_Frame::ListKey(key, modifiers);
}

void TVMTList_Frame_ZR560::UpdateActions()
{
    TVMTList_Frame::UpdateActions();
    // Refreshes that come while the constructor builds the frame wait for its last entries.
    if (!Action(QString::fromLatin1(kSendChecked)))
        return;
    const THARTNetwork *net = Network();
    // Without a network the frame counts as idle. The device actions need a table,
    // DeviceActionsEnabled, an idle network and a writable frame, all four together.
    const bool idle = !net || net->GetSystemStatus() == sys_stat_IDLE;
    const bool device = VMTHolder() && DeviceActionsEnabled() && idle && !ReadOnly();
    for (QPushButton *b : {FSend, FGet, FDeleteAll})
        if (b)
            b->setVisible(!ReadOnly());
    for (const char *t : {kGetItems, kSendItems, kDeleteAllInDevice})
        Action(QString::fromLatin1(t))->setEnabled(device);
    // The checked-only entries are visible only in checked mode. They are enabled only when at
    // least one row is also checked.
    const bool checked = device && CheckedModeOn() && CheckedRowCount() > 0;
    for (const char *t : {kSendChecked, kGetChecked}) {
        QAction *a = Action(QString::fromLatin1(t));
        a->setVisible(CheckedModeOn());
        a->setEnabled(checked);
    }
    FSend->setEnabled(device);
    FGet->setEnabled(device);
    FDeleteAll->setEnabled(device);
}

// --- device actions ---------------------------------------------------------------------------

void TVMTList_Frame_ZR560::SendButtonClicked()
{
    // In checked mode with no row checked, "Send" still sends the whole table.
    if (CheckedModeOn() && CheckedRowCount() > 0)
        SendOnlyChecked();
    else
        SendItems();
}

void TVMTList_Frame_ZR560::GetButtonClicked()
{
    if (CheckedModeOn() && CheckedRowCount() > 0)
        GetOnlyChecked();
    else
        GetItems();
}

// Requires a table; each caller checks VMTHolder first. BeginUpdate/EndUpdate bracket the loop.
void TVMTList_Frame_ZR560::ClearStatusTexts()
{
    TVMTHolder *t = VMTHolder();
    t->BeginUpdate();
    for (int i = 0; i < t->TableSize(); ++i)
        t->Items(i)->SetStatus(QString());
    t->EndUpdate();
}

// Copies each row's check box into its item's Selected flag, for every row of the table.
void TVMTList_Frame_ZR560::CheckedToTable()
{
    TVMTHolder *t = VMTHolder();
    t->BeginUpdate();
    for (int i = 0; i < t->TableSize(); ++i)
        t->Items(i)->SetSelected(RowChecked(i));
    t->EndUpdate();
}

void TVMTList_Frame_ZR560::SendOnlyChecked()
{
    if (!VMTHolder())
        return;
    // Status texts are cleared even when nothing is sent, that is, for an empty table or no
    // checked rows.
    ClearStatusTexts();
    if (VMTHolder()->TableIsEmpty() || CheckedRowCount() == 0)
        return;
    CheckedToTable();
    if (OnSendOnlyChecked)
        OnSendOnlyChecked(this);
    else
        SendTableToDevice(true);
}

// Here no checked row returns before anything is cleared. The selected items are marked not valid,
// so values that fail to arrive do not look current.
void TVMTList_Frame_ZR560::GetOnlyChecked()
{
    if (!VMTHolder() || CheckedRowCount() == 0)
        return;
    ClearStatusTexts();
    UpdateActions();
    CheckedToTable();
    TVMTHolder *t = VMTHolder();
    t->BeginUpdate();
    for (int i = 0; i < t->TableSize(); ++i)
        if (t->Items(i)->Selected())
            t->Items(i)->SetValueOkValid(false);
    t->EndUpdate();
    if (OnGetOnlyChecked)
        OnGetOnlyChecked(this);
    else
        GetTableFromDevice(true);
}

// When the owner has set OnVMTGetButton, the base frame handles the button; otherwise the frame
// reads the whole table itself.
void TVMTList_Frame_ZR560::GetItems()
{
    if (OnVMTGetButton)
        TVMTList_Frame::GetItems();
    else
        GetTableFromDevice(false);
}

void TVMTList_Frame_ZR560::SendItems()
{
    if (OnVMTSendButton)
        TVMTList_Frame::SendItems();
    else
        SendTableToDevice(false);
}

// An owner handler takes precedence over the built-in delete. The QPointer drops the answer if the
// frame is destroyed while the question is open, and only "Yes" deletes.
void TVMTList_Frame_ZR560::DeleteAllInDevice()
{
    if (OnVMTDelAllButton) {
        TVMTList_Frame::DeleteAllInDevice();
        return;
    }
    if (!Device())
        return;
    QPointer<TVMTList_Frame_ZR560> self(this);
    TMessageDlg::Ask(this, TMessageDlg::Confirmation,
                     QStringLiteral("Attention! This action deletes the entire table in this device's!\r\n Are you "
                                    "sure you want to delete the entire table?"),
                     TMessageDlg::Yes | TMessageDlg::Cancel, [self](int answer) {
                         if (self && answer == TMessageDlg::Yes)
                             self->DeleteTableInDevice();
                     });
}

bool TVMTList_Frame_ZR560::SendTableToDevice(bool onlyChecked)
{
    THART_QorZR560 *dev = Device();
    if (!dev)
        return false;
    TVMTHolder &t = dev->VMT_Table();
    // A checked-only send skips both the removal of empty points and the table check. A full send
    // returns false with no batch when the check fails.
    if (onlyChecked) {
        dev->PrepareVMTWriteOnlySelectedBatch();
    } else {
        // A point without values would reach the device as a pair of zeros.
        if (t.AutoRemoveEmptyItemsBeforeCheckTable())
            t.DelEmptyItems();
        if (!CheckVMTTableWithMessage())
            return false;
        dev->PrepareVMTWriteBatch();
    }
    return StartBatch(sys_stat_SendVMT);
}

bool TVMTList_Frame_ZR560::GetTableFromDevice(bool onlyChecked)
{
    THART_QorZR560 *dev = Device();
    if (!dev)
        return false;
    if (onlyChecked)
        dev->PrepareVMTReadOnlySelectedBatch();
    else
        dev->PrepareVMTReadBatch();
    return StartBatch(sys_stat_GETVMT);
}

bool TVMTList_Frame_ZR560::DeleteTableInDevice()
{
    THART_QorZR560 *dev = Device();
    THARTNetwork *net = Network();
    if (!dev || !net)
        return false;
    // The clear empties the table as it is built: only when the network can run it.
    if (net->GetSystemStatus() != sys_stat_IDLE) {
        BusyMessage();
        return false;
    }
    // Clearing the list first makes the clear command the only batch started.
    dev->ClearBatchList();
    dev->AddBatchTo_VMTClearBatch();
    return StartBatch(sys_stat_SendVMT);
}

bool TVMTList_Frame_ZR560::StartBatch(TSystemStatus status)
{
    THARTNetwork *net = Network();
    THART_QorZR560 *dev = Device();
    if (!net || !dev)
        return false;
    // An engine that is not connected is opened before the start. An empty batch list, or a start
    // the network refuses, ends in the busy message and false.
    if (THartLink *e = net->ComEngine(); e && !e->Connected())
        e->Open();
    if (dev->BatchList().empty() || !net->StartSingleBatchCommandList(FSlot->DevIndex(), status)) {
        BusyMessage();
        return false;
    }
    // The refresh runs after a successful start, so the buttons follow the network's new state.
    UpdateActions();
    return true;
}

void TVMTList_Frame_ZR560::BusyMessage()
{
    TMessageDlg::Show(this, TMessageDlg::Warning,
                      QStringLiteral("The table can not be transferred now!\r\nThe network is busy or the port is "
                                     "not open."));
}

} // namespace orvex
