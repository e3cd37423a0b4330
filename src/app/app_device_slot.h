// SPDX-License-Identifier: GPL-3.0-or-later
// The program's device slots: a detected device with its measurement and status windows.
// TAppDeviceSlotFactory decides which detected devices the program supports (the ZR560,
// manufacturer 151 or 69 with device type 236) and builds their slots; the network calls
// it during detection. Until the maker's ZR560 protocol object exists, TAppZR560Device
// gives a ZR560 its status holder and its measurement batch (48, 2, 3).
#pragma once

#include "hart/hart_generic.h"
#include "network/device_slot.h"

#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>

class QWidget;

namespace orvex {

class TAdditionalTransmitterStatusAndErrorZR560;
class TDeviceStatusFormBase;
class TGenericMeasWForm;
class TGenTrendWindow;
class TTrendWindowHost;

class TAppZR560Device : public THART_Generic {
public:
    explicit TAppZR560Device(QObject *AOwner = nullptr);
    QString GetClassName() const override;
    void PrepareMeasBatch() override;
    void AddBatchTo_GetDeviceStatusBatch() override;

protected:
    std::unique_ptr<TBaseStatusAndErrorHolder> AllocAdditionalTransmitterStatusHolder(int aHARTRev) override;
};

class TAppDeviceSlot : public TNetworkDeviceSlot {
public:
    TAppDeviceSlot(THARTNetwork *owner, uint8_t devIndex, int32_t nodeId, std::unique_ptr<THART_Generic> device,
                   bool zr560, QWidget *windowParent);
    ~TAppDeviceSlot() override;

    bool IsZR560() const { return FZR560; }

    void ShowMeasWindow() override;
    void HideMeasWindow() override;
    void RefreshMeasWindowFields() override;
    TGenericMeasWForm *MeasWindow() const { return FMeasWindow; }
    void SetMeasWindowGeometry(const QRect &r) { FMeasGeometry = r; }
    void RefreshPollingState(int state);
    void RefreshMeasWindowCaption();

    // The trend window (TTrendWindowHost keeps it).
    void ShowTrendWindow() override;
    void CloseTrendWindow(bool freeWindow) override;
    void PollingPassDone(bool allAnswered) override;
    TGenTrendWindow *TrendWindow() const;

    // Every device shows a status window: the ZR560 its groups, others their HART 5 or
    // HART 7 sections.
    bool IsDeviceHasStatusWindow() const { return true; }
    void ShowDevStatusWin();
    void CloseDevStatusWin();
    TDeviceStatusFormBase *StatusWindow() const { return FStatusWindow; }
    void SetStatusRefreshEnabled(bool on);
    // Re-binds the windows when the device object replaced its status holder.
    void RebindStatus();

    std::function<void(TAppDeviceSlot *sender)> OnMeasWindowClosedByUser;
    std::function<void(TAppDeviceSlot *sender)> OnStatusRefreshRequest;

private:
    TAdditionalTransmitterStatusAndErrorZR560 *ZR560Status() const;

    bool FZR560;
    QPointer<QWidget> FWindowParent;
    QRect FMeasGeometry;
    TGenericMeasWForm *FMeasWindow = nullptr;
    TDeviceStatusFormBase *FStatusWindow = nullptr;
    bool FStatusWindowIsHart7 = false;
    std::unique_ptr<TTrendWindowHost> FTrendHost;
};

class TAppDeviceSlotFactory : public TDeviceSlotFactory {
public:
    std::unique_ptr<TNetworkDeviceSlot> CreateDeviceSlot(THARTNetwork *network, const TDevice &identity,
                                                         uint8_t devIndex, int32_t nodeId) override;
    // Where new device windows are parented (the main window).
    static void SetWindowParent(QWidget *parent);
};

} // namespace orvex
