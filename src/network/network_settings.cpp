// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/network_settings.h"

#include <QSettings>

#include <algorithm>

namespace orvex {

TNodeNetworkSettingsHolder::TNodeNetworkSettingsHolder()
{
    // The lambda passes the bracket's notification on to OnChange and does nothing when no handler
    // is set; it captures this, so a copied holder would notify for the original, which is one
    // consequence of copying being deleted.
    FBracket.SetNotify([this] {
        if (OnChange)
            OnChange(this);
    });
}

template <typename T>
void TNodeNetworkSettingsHolder::Store(T &field, const T &value)
{
    // An equal value returns at once, so setting a field to what it holds never marks a change;
    // QString compares by content.
    if (field == value)
        return;
    field = value;
    Changed();
}

void TNodeNetworkSettingsHolder::Changed() { FBracket.Changed(); }

void TNodeNetworkSettingsHolder::Init()
{
    // The setters run inside one bracket, so their change notification comes at the EndUpdate
    // below instead of after each setter; a holder already at these values marks nothing, since
    // Store skips equal values.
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
    SetNoOtherMaster(false);
    SetFastScanOn(false);
    // 350 lies inside 257 .. 5000, so the setter's clamp keeps it unchanged.
    SetFastScanNoAnswerTime(DefaultFastScanNoAnswerTime);
    EndUpdate();
}

void TNodeNetworkSettingsHolder::BeginUpdate()
{
    // This is checked before entering, because entering changes what InUpdate reports afterwards.
    const bool outermost = !FBracket.InUpdate();
    FBracket.BeginUpdate();
    if (outermost && OnBeginUpdate)
        OnBeginUpdate(this);
}

void TNodeNetworkSettingsHolder::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate returns without touching the bracket or raising
    // OnEndUpdate.
    if (!FBracket.InUpdate())
        return;
    // The depth is read before leaving: at depth 1 this call closes the outermost level; at depth
    // 2 OnEndUpdate waits for the next EndUpdate.
    const bool outermost = FBracket.Depth() == 1;
    FBracket.EndUpdate();
    if (outermost && OnEndUpdate)
        OnEndUpdate(this);
}

void TNodeNetworkSettingsHolder::AssignTo(TNodeNetworkSettingsHolder &dest) const
{
    // Self-assignment returns before opening a bracket on itself.
    if (&dest == this)
        return;
    // The fields are written directly, bypassing Store, so nothing is compared per field; the
    // bracket and the On handlers are not copied, so the target keeps its own listeners.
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
    dest.FNoOtherMaster = FNoOtherMaster;
    dest.FFastScanOn = FFastScanOn;
    dest.FFastScanNoAnswerTime = FFastScanNoAnswerTime;
    // The target is marked changed even when every copied value equals its old one, and the mark
    // is set before EndUpdate, so the outermost EndUpdate raises OnChange.
    dest.Changed();
    dest.EndUpdate();
}

void TNodeNetworkSettingsHolder::SetEndAddressToMaxPossible() { SetSDEndAddress(FMaxPossibleSAddress); }

uint8_t TNodeNetworkSettingsHolder::GetAktMaxSAddressBy() const
{
    // Range mode overrides the full range: with full range on and range mode off the result is the
    // possible maximum (63 by default).
    if (FFullAddressRangeOn && !FSpecialDetectOn)
        return FMaxPossibleSAddress;
    // Otherwise the result never falls below 15: an end address of 10 gives 15, and 40 gives 40.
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
void TNodeNetworkSettingsHolder::SetNoOtherMaster(bool v) { Store(FNoOtherMaster, v); }
void TNodeNetworkSettingsHolder::SetFastScanOn(bool v) { Store(FFastScanOn, v); }
void TNodeNetworkSettingsHolder::SetFastScanNoAnswerTime(uint32_t ms)
{
    // 100 becomes 257 and 9000 becomes 5000; Store compares the clamped value, so setting 100
    // twice marks one change.
    Store(FFastScanNoAnswerTime, std::clamp(ms, MinFastScanNoAnswerTime, MaxFastScanNoAnswerTime));
}

void TNodeNetworkSettingsHolder::ReadFrom(QSettings &ini)
{
    // A missing key yields def; a stored value that does not convert to an unsigned number clears
    // good, and def is used instead.
    auto u = [&](const char *key, uint def) {
        bool good = false;
        const uint v = ini.value(QString::fromLatin1(key), def).toUInt(&good);
        return good ? v : def;
    };
    // There is no validity check here: whatever the stored value converts to is taken.
    auto b = [&](const char *key, bool def) { return ini.value(QString::fromLatin1(key), def).toBool(); };
    // A freshly constructed holder carries the member initializers, which match Init's values; it
    // is a separate object with its own bracket, so nothing is raised on this holder.
    const TNodeNetworkSettingsHolder defaults;
    // Only the keyed fields are set; the possible maximum address, more mode and the three display
    // options keep their current values, and WriteTo does not write them either.
    BeginUpdate();
    // A missing port key gives an empty string; there is no default lookup for it.
    SetSelectedComPort(ini.value(QStringLiteral("COM_port")).toString());
    SetCycleTime(u("CycleTime", defaults.CycleTime()));
    // The gap time is stored under "TimeOutTime"; WriteTo uses the same key, so the two must
    // change together.
    SetGapTime(u("TimeOutTime", defaults.GapTime()));
    SetSpecialDetectOn(b("SpecialDetectMode", defaults.SpecialDetectOn()));
    // The clamp to 63 comes before the narrowing cast: a stored 300 becomes 63, where the cast
    // alone would give 44.
    SetSDStartAddress(uint8_t(qMin(u("SearchStartAddress", defaults.SDStartAddress()), uint(MaxPollingAddress))));
    SetSDEndAddress(uint8_t(qMin(u("SearchEndAddress", defaults.SDEndAddress()), uint(MaxPollingAddress))));
    // Retries are capped at 9 for the same reason: the cap comes before the cast to uint8_t.
    SetMaxRetryCount(uint8_t(qMin(u("MaxRetryCount", defaults.MaxRetryCount()), 9u)));
    SetOnlyFirstDetect(b("OnlyFirstDetectOn", defaults.OnlyFirstDetect()));
    SetFullAddressRangeOn(b("ScanFullAddressRangeOn", defaults.FullAddressRangeOn()));
    SetFrameEndDetection(b("FrameEndDetection", defaults.FrameEndDetection()));
    SetNoOtherMaster(b("NoOtherMasterOnLoop", defaults.NoOtherMaster()));
    SetFastScanOn(b("FastScan", defaults.FastScanOn()));
    // The read value also passes through the setter's clamp to 257 .. 5000.
    SetFastScanNoAnswerTime(u("FastScanNoAnswerTime", defaults.FastScanNoAnswerTime()));
    SetAutoRefreshComportList(b("AutoRefreshComportList", defaults.AutoRefreshComportList()));
    EndUpdate();
}

void TNodeNetworkSettingsHolder::WriteTo(QSettings &ini) const
{
    // Values are written as held, outside any bracket; ReadFrom applies its clamps again when it
    // reads them back.
    ini.setValue(QStringLiteral("COM_port"), SelectedComPort());
    ini.setValue(QStringLiteral("CycleTime"), CycleTime());
    ini.setValue(QStringLiteral("TimeOutTime"), GapTime());
    ini.setValue(QStringLiteral("SpecialDetectMode"), SpecialDetectOn());
    ini.setValue(QStringLiteral("SearchStartAddress"), SDStartAddress());
    ini.setValue(QStringLiteral("SearchEndAddress"), SDEndAddress());
    ini.setValue(QStringLiteral("MaxRetryCount"), MaxRetryCount());
    ini.setValue(QStringLiteral("OnlyFirstDetectOn"), OnlyFirstDetect());
    ini.setValue(QStringLiteral("ScanFullAddressRangeOn"), FullAddressRangeOn());
    ini.setValue(QStringLiteral("FrameEndDetection"), FrameEndDetection());
    ini.setValue(QStringLiteral("NoOtherMasterOnLoop"), NoOtherMaster());
    ini.setValue(QStringLiteral("FastScan"), FastScanOn());
    ini.setValue(QStringLiteral("FastScanNoAnswerTime"), FastScanNoAnswerTime());
    ini.setValue(QStringLiteral("AutoRefreshComportList"), AutoRefreshComportList());
}

} // namespace orvex
