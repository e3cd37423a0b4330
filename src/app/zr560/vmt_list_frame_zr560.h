// SPDX-License-Identifier: GPL-3.0-or-later
// TVMTList_Frame_ZR560: the table frame of the ZR560's windows. Beside the list it has the
// linearisation selector, the device's "Send", "Get" and "Delete all", and a checked mode
// (Ctrl+Shift+F10 in the list) whose row check boxes send or read just the checked points.
// Given a device slot, it shows that device's table and, where its owner handles none of
// its device events, runs the ZR560's table batches on the slot's network itself.
#pragma once

#include "app/vmt_list_frame.h"
#include "network/network_types.h"

class QComboBox;
class QPushButton;

namespace orvex {

class THARTNetwork;
class THART_QorZR560;
class TNetworkDeviceSlot;

class TVMTList_Frame_ZR560 : public TVMTList_Frame {
    Q_OBJECT
public:
    static constexpr const char *kSendChecked = "Send Only Checked VMT items to device...";
    static constexpr const char *kGetChecked = "Get Only Checked VMT items from device...";
    // Parameter 20 ("VMT on_off") carries the selector's choice.
    static constexpr int kLinearizationParameter = 20;

    explicit TVMTList_Frame_ZR560(QWidget *parent = nullptr);
    ~TVMTList_Frame_ZR560() override;

    // The device whose table is shown and transferred; its table and identity come with it.
    // The slot and its network must outlive the frame or be unset first (none unsets).
    void SetDeviceSlot(TNetworkDeviceSlot *slot);
    TNetworkDeviceSlot *DeviceSlot() const { return FSlot; }
    THART_QorZR560 *Device() const;
    THARTNetwork *Network() const;

    // 0 "Linearization off", 1 "Linearization on". Setting it here raises only
    // OnChangeLinItemIndex; the user's choice raises OnChangeParamValue after it.
    int Linearizalas_ItemIndex() const;
    void SetLinearizalas_ItemIndex(int index);
    bool Linearizalas_Enabled() const;
    void SetLinearizalas_Enabled(bool on);
    QComboBox *LinearizationBox() const { return FLinearization; }

    // Row check boxes and the checked-only menu entries.
    bool CheckedModeOn() const { return RowCheckBoxesShown(); }
    void SetCheckedMode(bool on);
    using TVMTList_Frame::RowChecked;
    using TVMTList_Frame::SetRowChecked;

    QPushButton *SendButton() const { return FSend; }
    QPushButton *GetButton() const { return FGet; }
    QPushButton *DeleteAllButton() const { return FDeleteAll; }

    // "Send" and "Get": the checked points alone while the checked mode shows a checked row.
    void SendButtonClicked();
    void GetButtonClicked();
    // The checked-only menu entries.
    void SendOnlyChecked();
    void GetOnlyChecked();

    // Without owner handlers the actions run these. A send first drops the points without
    // values (when the table asks for it) and checks the table; the device delete asks the
    // user first. False when nothing was started (no device, a failed check, a busy network).
    bool SendTableToDevice(bool onlyChecked);
    bool GetTableFromDevice(bool onlyChecked);
    bool DeleteTableInDevice();

    void GetItems() override;
    void SendItems() override;
    void DeleteAllInDevice() override;

    std::function<void(TVMTList_Frame_ZR560 *Sender, int ItemIndex)> OnChangeLinItemIndex;
    std::function<void(TVMTList_Frame_ZR560 *Sender, int ParamNumber, int Digit, int Value)> OnChangeParamValue;
    std::function<void(TVMTList_Frame_ZR560 *Sender)> OnSendOnlyChecked;
    std::function<void(TVMTList_Frame_ZR560 *Sender)> OnGetOnlyChecked;

protected:
    void UpdateActions() override;
    bool ListKey(int key, Qt::KeyboardModifiers modifiers) override;

private:
    bool StartBatch(TSystemStatus status);
    void BusyMessage();
    void ClearStatusTexts();
    void CheckedToTable();

    TNetworkDeviceSlot *FSlot = nullptr;
    THARTNetworkEventLinks FNetworkLink;
    THARTNetwork *FLinkedNetwork = nullptr;
    QComboBox *FLinearization;
    QPushButton *FSend;
    QPushButton *FGet;
    QPushButton *FDeleteAll;
    bool FProgramSetsIndex = false;
};

} // namespace orvex
