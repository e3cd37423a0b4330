// SPDX-License-Identifier: GPL-3.0-or-later
// TNodeNetworkSettingsHolder: the persistent settings of one network (port, answer timing,
// detection range and the settings dialog's display options). Setters store only a changed
// value; the change notification is deferred to the outermost EndUpdate of a bracket.
#pragma once

#include "base/update_bracket.h"

#include <QString>
#include <cstdint>
#include <functional>

class QSettings;

namespace orvex {

class TNodeNetworkSettingsHolder {
public:
    using TNotifyEvent = std::function<void(TNodeNetworkSettingsHolder *Sender)>;

    // Highest polling address of a HART loop.
    static constexpr uint8_t MaxPollingAddress = 63;
    // A fast scan gives up on an address this long after the request's last byte: the time a
    // slave has to start its answer (28 characters, 256.7 ms at 1200 baud) and a margin for
    // the modem.
    static constexpr uint32_t DefaultFastScanNoAnswerTime = 350;
    static constexpr uint32_t MinFastScanNoAnswerTime = 257;
    static constexpr uint32_t MaxFastScanNoAnswerTime = 5000;

    TNodeNetworkSettingsHolder();
    TNodeNetworkSettingsHolder(const TNodeNetworkSettingsHolder &) = delete;
    TNodeNetworkSettingsHolder &operator=(const TNodeNetworkSettingsHolder &) = delete;

    // All defaults, inside one update.
    void Init();

    // The outermost BeginUpdate clears the changed mark and raises OnBeginUpdate; the
    // outermost EndUpdate raises OnChange when anything changed, then OnEndUpdate.
    void BeginUpdate();
    void EndUpdate();
    bool InUpdate() const { return FBracket.InUpdate(); }

    // Copies every field, then raises the target's change notification.
    void AssignTo(TNodeNetworkSettingsHolder &dest) const;
    void Assign(const TNodeNetworkSettingsHolder &source) { source.AssignTo(*this); }

    // FSDEndAddress := FMaxPossibleSAddress.
    void SetEndAddressToMaxPossible();
    // The last address of a normal scan: the whole loop when the full range is on (and the
    // range mode is off), otherwise the larger of 15 and the range's end address.
    uint8_t GetAktMaxSAddressBy() const;

    QString SelectedComPort() const { return FSelectedComPort; }
    void SetSelectedComPort(const QString &v);
    uint32_t CycleTime() const { return FCycleTime; } // the transport's WaitTimeout, ms
    void SetCycleTime(uint32_t v);
    uint32_t GapTime() const { return FGapTime; } // the transport's GapTime, ms
    void SetGapTime(uint32_t v);
    bool SpecialDetectOn() const { return FSpecialDetectOn; }
    void SetSpecialDetectOn(bool v);
    uint8_t SDStartAddress() const { return FSDStartAddress; }
    void SetSDStartAddress(uint8_t v);
    uint8_t SDEndAddress() const { return FSDEndAddress; }
    void SetSDEndAddress(uint8_t v);
    uint8_t MaxRetryCount() const { return FMaxRetryCount; }
    void SetMaxRetryCount(uint8_t v);
    bool OnlyFirstDetect() const { return FOnlyFirstDetect; }
    void SetOnlyFirstDetect(bool v);
    uint8_t MaxPossibleSAddress() const { return FMaxPossibleSAddress; }
    void SetMaxPossibleSAddress(uint8_t v);
    bool FullAddressRangeOn() const { return FFullAddressRangeOn; }
    void SetFullAddressRangeOn(bool v);
    bool MoreModeOn() const { return FMoreModeOn; }
    void SetMoreModeOn(bool v);
    bool AutoRefreshComportList() const { return FAutoRefreshComportList; }
    void SetAutoRefreshComportList(bool v);
    bool ShowOnlyCompatible() const { return FShowOnlyCompatible; }
    void SetShowOnlyCompatible(bool v);
    bool ShowOnlyQorCompatible() const { return FShowOnlyQorCompatible; }
    void SetShowOnlyQorCompatible(bool v);
    bool UsedAndVisibleShortCaption() const { return FUsedAndVisibleShortCaption; }
    void SetUsedAndVisibleShortCaption(bool v);
    // An answer ends as soon as it holds one complete frame instead of after the gap time.
    bool FrameEndDetection() const { return FFrameEndDetection; }
    void SetFrameEndDetection(bool v);
    // The user says no other master (a handheld) shares the loop: the pause after each
    // transaction may be shorter than the link-grant time.
    bool NoOtherMaster() const { return FNoOtherMaster; }
    void SetNoOtherMaster(bool v);
    // Detection waits only the no-answer time after each request and tries each address
    // once (a range scan keeps its retries).
    bool FastScanOn() const { return FFastScanOn; }
    void SetFastScanOn(bool v);
    uint32_t FastScanNoAnswerTime() const { return FFastScanNoAnswerTime; }
    void SetFastScanNoAnswerTime(uint32_t ms); // clamped to 257 .. 5000

    // The settings file's keys ("COM_port", "CycleTime", "TimeOutTime", "SpecialDetectMode",
    // "SearchStartAddress", "SearchEndAddress", "MaxRetryCount", "OnlyFirstDetectOn",
    // "ScanFullAddressRangeOn", "FrameEndDetection", "NoOtherMasterOnLoop", "FastScan",
    // "FastScanNoAnswerTime", "AutoRefreshComportList") in the
    // settings' current group. Reading takes missing or unreadable values from the defaults
    // and clamps addresses and retries, inside one update.
    void ReadFrom(QSettings &ini);
    void WriteTo(QSettings &ini) const;

    TNotifyEvent OnChange;
    TNotifyEvent OnBeginUpdate;
    TNotifyEvent OnEndUpdate;

private:
    template <typename T>
    void Store(T &field, const T &value);
    void Changed();

    TUpdateBracket FBracket;
    QString FSelectedComPort;
    uint32_t FCycleTime = 800;
    uint32_t FGapTime = 800;
    bool FSpecialDetectOn = false;
    uint8_t FSDStartAddress = 0;
    uint8_t FSDEndAddress = 15;
    uint8_t FMaxRetryCount = 1;
    bool FOnlyFirstDetect = false;
    uint8_t FMaxPossibleSAddress = MaxPollingAddress;
    bool FFullAddressRangeOn = false;
    bool FMoreModeOn = false;
    bool FAutoRefreshComportList = true;
    bool FShowOnlyCompatible = false;
    bool FShowOnlyQorCompatible = false;
    bool FUsedAndVisibleShortCaption = false;
    bool FFrameEndDetection = true;
    bool FNoOtherMaster = false;
    bool FFastScanOn = false;
    uint32_t FFastScanNoAnswerTime = DefaultFastScanNoAnswerTime;
};

} // namespace orvex
