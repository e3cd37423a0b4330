// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/network_settings.h"

#include <algorithm>

namespace orvex {

TNodeNetworkSettingsHolder::TNodeNetworkSettingsHolder()
{
    FBracket.SetNotify([this] {
        if (OnChange)
            OnChange(this);
    });
}

template <typename T>
void TNodeNetworkSettingsHolder::Store(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    Changed();
}

void TNodeNetworkSettingsHolder::Changed() { FBracket.Changed(); }

void TNodeNetworkSettingsHolder::Init()
{
    BeginUpdate();
    SetSelectedComPort(QString());
    SetCycleTime(800);
    SetGapTime(800);
    SetSpecialDetectOn(false);
    SetSDStartAddress(0);
    SetSDEndAddress(15);
    SetMaxRetryCount(1);
    SetOnlyFirstDetect(false);
    SetMaxPossibleSAddress(MaxPollingAddress);
    SetFullAddressRangeOn(false);
    SetMoreModeOn(false);
    SetAutoRefreshComportList(true);
    SetShowOnlyCompatible(false);
    SetShowOnlyQorCompatible(false);
    SetUsedAndVisibleShortCaption(false);
    SetFrameEndDetection(true);
    EndUpdate();
}

void TNodeNetworkSettingsHolder::BeginUpdate()
{
    const bool outermost = !FBracket.InUpdate();
    FBracket.BeginUpdate();
    if (outermost && OnBeginUpdate)
        OnBeginUpdate(this);
}

void TNodeNetworkSettingsHolder::EndUpdate()
{
    if (!FBracket.InUpdate())
        return;
    const bool outermost = FBracket.Depth() == 1;
    FBracket.EndUpdate();
    if (outermost && OnEndUpdate)
        OnEndUpdate(this);
}

void TNodeNetworkSettingsHolder::AssignTo(TNodeNetworkSettingsHolder &dest) const
{
    if (&dest == this)
        return;
    dest.BeginUpdate();
    dest.FSelectedComPort = FSelectedComPort;
    dest.FCycleTime = FCycleTime;
    dest.FGapTime = FGapTime;
    dest.FSpecialDetectOn = FSpecialDetectOn;
    dest.FSDStartAddress = FSDStartAddress;
    dest.FSDEndAddress = FSDEndAddress;
    dest.FMaxRetryCount = FMaxRetryCount;
    dest.FOnlyFirstDetect = FOnlyFirstDetect;
    dest.FMaxPossibleSAddress = FMaxPossibleSAddress;
    dest.FFullAddressRangeOn = FFullAddressRangeOn;
    dest.FMoreModeOn = FMoreModeOn;
    dest.FAutoRefreshComportList = FAutoRefreshComportList;
    dest.FShowOnlyCompatible = FShowOnlyCompatible;
    dest.FShowOnlyQorCompatible = FShowOnlyQorCompatible;
    dest.FUsedAndVisibleShortCaption = FUsedAndVisibleShortCaption;
    dest.FFrameEndDetection = FFrameEndDetection;
    dest.Changed();
    dest.EndUpdate();
}

void TNodeNetworkSettingsHolder::SetEndAddressToMaxPossible() { SetSDEndAddress(FMaxPossibleSAddress); }

uint8_t TNodeNetworkSettingsHolder::GetAktMaxSAddressBy() const
{
    if (FFullAddressRangeOn && !FSpecialDetectOn)
        return FMaxPossibleSAddress;
    return std::max<uint8_t>(15, FSDEndAddress);
}

void TNodeNetworkSettingsHolder::SetSelectedComPort(const QString &v) { Store(FSelectedComPort, v); }
void TNodeNetworkSettingsHolder::SetCycleTime(uint32_t v) { Store(FCycleTime, v); }
void TNodeNetworkSettingsHolder::SetGapTime(uint32_t v) { Store(FGapTime, v); }
void TNodeNetworkSettingsHolder::SetSpecialDetectOn(bool v) { Store(FSpecialDetectOn, v); }
void TNodeNetworkSettingsHolder::SetSDStartAddress(uint8_t v) { Store(FSDStartAddress, v); }
void TNodeNetworkSettingsHolder::SetSDEndAddress(uint8_t v) { Store(FSDEndAddress, v); }
void TNodeNetworkSettingsHolder::SetMaxRetryCount(uint8_t v) { Store(FMaxRetryCount, v); }
void TNodeNetworkSettingsHolder::SetOnlyFirstDetect(bool v) { Store(FOnlyFirstDetect, v); }
void TNodeNetworkSettingsHolder::SetMaxPossibleSAddress(uint8_t v) { Store(FMaxPossibleSAddress, v); }
void TNodeNetworkSettingsHolder::SetFullAddressRangeOn(bool v) { Store(FFullAddressRangeOn, v); }
void TNodeNetworkSettingsHolder::SetMoreModeOn(bool v) { Store(FMoreModeOn, v); }
void TNodeNetworkSettingsHolder::SetAutoRefreshComportList(bool v) { Store(FAutoRefreshComportList, v); }
void TNodeNetworkSettingsHolder::SetShowOnlyCompatible(bool v) { Store(FShowOnlyCompatible, v); }
void TNodeNetworkSettingsHolder::SetShowOnlyQorCompatible(bool v) { Store(FShowOnlyQorCompatible, v); }
void TNodeNetworkSettingsHolder::SetUsedAndVisibleShortCaption(bool v) { Store(FUsedAndVisibleShortCaption, v); }
void TNodeNetworkSettingsHolder::SetFrameEndDetection(bool v) { Store(FFrameEndDetection, v); }

} // namespace orvex
