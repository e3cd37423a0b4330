// SPDX-License-Identifier: GPL-3.0-or-later
// THARTNetwork: one HART loop as the master sees it. It owns the loop's transport and the
// device slots found on it, runs one process at a time over the transport (detection, a
// command or batch for one device, the identification batch over all devices, cyclic
// polling: each a TNetworkProcess), keeps the system status and tells windows about all of
// it through events and registered observer links.
#pragma once

#include "base/event_links.h"
#include "hart/hart_types.h"
#include "network/network_types.h"
#include "network/polling_list.h"
#include "network/process_records.h"
#include "network/recording_process_settings.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace orvex {

class EngineClock;
class EngineTimer;
class THartLink;
enum TComFailureKind : int;
class TDetectionProcess;
class TMultiBatchProcess;
class TNetworkProcess;
class TPollingProcess;
class TRecordingProcess;
class TSingleBatchProcess;
class TDeviceSlotFactory;
class THART_Generic;
struct TBatchListItem;
class TNetworkDeviceSlot;
class TNodeNetworkSettingsHolder;

class THARTNetwork {
public:
    // Outcome of adding a detected device.
    enum TAddDetectedResult { adr_Added, adr_AlreadyInList, adr_NotSupported };

    // Event types (Sender first; a reference argument is a window's answer, preset to the
    // value that applies when no handler is set).
    using TSystemStateChangedEvent = THARTNetworkEventLinks::TSystemStateChangedEvent;
    using TNEndOfDetectEvent = std::function<void(THARTNetwork *Sender, uint8_t Count)>;
    using TDeviceSearchingEndCancelEvent = std::function<void(THARTNetwork *Sender, uint8_t count)>;
    using TDeviceSearchingProgressEvent =
        std::function<void(THARTNetwork *Sender, uint8_t position, uint8_t all_number, TFoundTypes FoundedDevice)>;
    using TDeviceSearchingStartEvent =
        std::function<void(THARTNetwork *Sender, uint8_t position, bool SpecialDetectModeOn)>;
    using TDeviceSearchingCancelEvent = std::function<void(THARTNetwork *Sender, uint8_t count, bool &EnabledCancel)>;
    using TErrorOfDetectEvent =
        std::function<void(THARTNetwork *Sender, uint8_t Count, const QString &ErrorMsg, bool process_end)>;
    using TNDeviceChangedEvent =
        std::function<void(THARTNetwork *Sender, THART_Generic *Device, TSystemStatus SystemState)>;
    using TNDeviceChangedEventPrgWF = std::function<void(THARTNetwork *Sender, int32_t ChangedDeviceIndex,
                                                         TSystemStatus SystemState, TRetryErrorMode &RetryReSendMode)>;
    using TOneDeviceCMDStartEvent =
        std::function<void(THARTNetwork *Sender, int32_t DevIndex, int32_t StepTotal, TSystemStatus SystemState)>;
    // Request (true) or answer (false).
    using TOneDeviceCMDProgressEvent =
        std::function<void(THARTNetwork *Sender, bool Request, int32_t DevIndex, int32_t StepTotal,
                           int32_t StepPosition, int32_t CmdNum, const QString &HARTErrorStr)>;
    using TOneDeviceCMDCancelEvent = std::function<void(THARTNetwork *Sender, int32_t DevIndex, int32_t StepTotal,
                                                        int32_t StepPosition, bool &EnabledCancel)>;
    // RefusedItems: steps skipped because the device refused them (0 for a clean run).
    using TOneDeviceCMDEndEvent =
        std::function<void(THARTNetwork *Sender, bool ProgressEnd_EndError, int32_t RefusedItems)>;
    using TOneDeviceCMDEndCancelEvent =
        std::function<void(THARTNetwork *Sender, int32_t DevIndex, int32_t StepTotal, int32_t StepPosition)>;
    using TOneDeviceCMDErrorEvent = std::function<void(THARTNetwork *Sender, const QString &ErrorMsg,
                                                       int32_t ErrorDevIndex, TRetryErrorMode &RetryReSendMode)>;
    using TDevicesBatchCMDStartEvent = std::function<void(THARTNetwork *Sender, int32_t DevIndex, int32_t Total)>;
    using TDevicesBatchCMDProgressEvent =
        std::function<void(THARTNetwork *Sender, bool Request, int32_t DevIndex, int32_t Total, int32_t StepIndex,
                           int32_t Position, int32_t CmdNum, const QString &HARTErrorStr)>;
    using TDevicesBatchCMDCancelEvent = std::function<void(THARTNetwork *Sender, bool &EnabledCancel)>;
    using TDevicesBatchCMDEndEvent = std::function<void(THARTNetwork *Sender, bool EndError)>;
    using TDevicesBatchCMDEndCancelEvent =
        std::function<void(THARTNetwork *Sender, int32_t DevIndex, int32_t StepIndex, int32_t Total)>;
    using TDevicesBatchCMDErrorEvent = std::function<void(THARTNetwork *Sender, const QString &ErrorMsg,
                                                          int32_t DevIndex, TRetryErrorMode &RetryReSendMode)>;
    using TDeviceRepeatTimerProgressEvent =
        std::function<void(THARTNetwork *Sender, int32_t RemainingTimer, int32_t TimerStateIndex)>;
    using TPollingPausedEvent = std::function<void(THARTNetwork *Sender, int32_t DevIndex, int32_t CmdIndex)>;
    using TDeviceWinEvent = std::function<void(THARTNetwork *Sender, int32_t NodeID, int32_t DevID)>;
    // A device answered command 0 during detection: its address, the identity it gave and
    // what became of it (also for devices that are not supported and so not listed).
    using TDeviceDetectedEvent = std::function<void(THARTNetwork *Sender, uint8_t Address,
                                                    const THART_Generic &Detected, TAddDetectedResult Result)>;

    // Takes the transport; runs its timers on the given clock (Qt's when none is given).
    THARTNetwork(QObject *AOwner, int32_t myNID, std::unique_ptr<THartLink> link,
                 EngineClock *clock = nullptr);
    ~THARTNetwork();
    THARTNetwork(const THARTNetwork &) = delete;
    THARTNetwork &operator=(const THARTNetwork &) = delete;

    // --- model --------------------------------------------------------------------------
    // The link the network talks through (a serial engine or a HART-IP session).
    THartLink *ComEngine() const { return FComEngine.get(); }
    // Puts another link in the old one's place (a serial port changed for a HART-IP address
    // or back): the old one is closed; its listeners and log go over to the new one.
    void ReplaceLink(std::unique_ptr<THartLink> link);
    QObject *Owner() const { return FOwner; }
    int32_t MyID() const { return FMyID; }
    int GetDeviceCount() const { return int(FDevices.size()); }
    int DeviceCount() const { return GetDeviceCount(); }
    THART_Generic *GetDevice(int index) const;
    TNetworkDeviceSlot *GetDevice_(int index) const;
    // The device at the index was listed by a HART-IP gateway (see TNetworkDeviceSlot).
    bool DeviceBehindGateway(int index) const;
    void Devices_FreeAll();
    // Removes one device (its slot and windows) while the network is idle; the devices
    // behind it move up one place and the polling list follows. False when busy or out of range.
    bool DeleteDevice(int devIndex);
    bool DeviceIDPossibleZeroModeEnabled() const { return FDevIDPossibleZeroModeOn; }
    void SetDeviceIDPossibleZeroModeEnabled(bool on);
    void SetDevIDPossibleZeroModeATDevIndex(int devIndex, bool on);
    bool GetDevIDPossibleZeroModeATDevIndex(int devIndex) const;
    // True when a device other than the one at AktAdr has the short address.
    bool DevicePollingAddressIsUsed(uint8_t KeresendoSAddress, int AktAdr) const;

    // The slot factory used by detection; the registered default when none is set.
    void SetDeviceSlotFactory(TDeviceSlotFactory *factory) { FSlotFactory = factory; }

    // A caller that names one device by its polling address, tag or long tag instead of
    // detecting it (the command-line tool) identifies it through the single-device process:
    // AddDeviceToIdentify appends a plain device object that knows only the polling
    // address (-1 while the network is busy, or for an address above 63); the caller sends
    // command 0, 11 or 21 from it with SendOneCmd; AdoptIdentifiedDevice then puts in its
    // place the device detection would have made for the identity it answered: the given
    // slot (made by the maker's factory) or the factory's, whose device object takes the
    // identity and unique address. The plain device stays when no slot is made for it.
    int AddDeviceToIdentify(uint8_t pollingAddress);
    TAddDetectedResult AdoptIdentifiedDevice(int index, std::unique_ptr<TNetworkDeviceSlot> slot = nullptr);

    // Transport timing (wait, gap, the pause after each transaction), frame-end detection
    // and the fast scan from a network's settings.
    void ApplySettings(const TNodeNetworkSettingsHolder &settings);
    // Starts the detection the settings ask for (range mode or a normal scan).
    bool StartDetectBySettings(const TNodeNetworkSettingsHolder &settings);

    TSystemStatus GetSystemStatus() const { return FSystemStatus; }
    // Stores the status and tells every observer, then OnSystemStatusChanged. The processes
    // set it themselves; a caller sets it only for a state they do not know (a paused poll
    // shown as sys_stat_NetworkPollingIsPaused).
    void SetSystemStatus(TSystemStatus status);
    void RegisterLink(THARTNetworkEventLinks *link) { FEventLinks.RegisterLink(link); }
    void UnRegisterLink(THARTNetworkEventLinks *link) { FEventLinks.UnRegisterLink(link); }

    void CancelInProgressProcess();
    void TerminatedInProgressProcess();

    // --- cancel watchdog ------------------------------------------------------------------
    uint32_t TimeOutTimerValue() const { return FTimeOutTimer_TimeOutValue; }
    void SetTimeOutTimerValue(uint32_t ms) { FTimeOutTimer_TimeOutValue = ms; }
    bool TimeOutTimerProgress() const { return FTimeOutTimer_Progress; }

    // --- detection ------------------------------------------------------------------------
    bool OnlyFirstDetect() const { return FOnlyFirstDetect; }
    void SetOnlyFirstDetect(bool on) { FOnlyFirstDetect = on; }
    // Normal scan from address 0 to aMaxAddress (at most 63). False when another process
    // runs.
    bool Detect(uint8_t aMaxAddress);
    // Range scan. Ignored when the end is below the start or the start is 64 or more; an
    // end above 63 becomes 63.
    bool SpecialDetect(uint8_t MaxRetryNum, bool OnlyFirstDetectOn, uint8_t EndAddress, uint8_t StartAddress);
    void DetectCancel();
    bool DetectingIsProgress() const;
    // The address probed last (by the running detection or the one before).
    uint8_t DetectIndex() const { return FDetectIndex; }
    TFoundTypes DetectStateProgress() const { return FDetectStateProgress; }
    uint32_t MaxReSendRetryNum() const { return FMaxReSendRetryNum; }
    void SetMaxReSendRetryNum(uint32_t n) { FMaxReSendRetryNum = n; }
    // Fast scan: detection gives up on an address noAnswerMs after the request's last byte
    // (instead of the wait time from the write) and a normal scan tries each address once.
    void SetFastScan(bool on, uint32_t noAnswerMs);
    bool FastScanOn() const { return FFastScanOn; }
    uint32_t FastScanNoAnswerTime() const { return FFastScanNoAnswerTime; }

    // --- single-device commands and batches -----------------------------------------------
    // Sends the frame the caller has just built in the device's outgoing buffer.
    bool SendOneCmd(int index);
    // Runs the device's batch list.
    bool StartSingleBatchCommandList(int index, TSystemStatus sys_status);
    bool StartSingleBatchCommandListAutoTimerRepeatMode(int index, uint32_t AutoRepeatTimeInSec,
                                                        TSystemStatus sys_status);
    void StopAutoTimerRepeatMode();
    void CancelSingleBatch();
    // A window that asks the user about a batch error calls this inside OnOneDeviceCMDError:
    // the batch then waits, sending nothing, until AnswerOneDeviceCMDError gives the answer
    // with the returned ticket (or the batch is cancelled). The preset answer is ignored.
    uint64_t DeferOneDeviceCMDErrorAnswer();
    bool AwaitingOneDeviceCMDErrorAnswer() const;
    // False when that question is no longer open (answered, cancelled, another batch).
    bool AnswerOneDeviceCMDError(uint64_t ticket, TRetryErrorMode answer);
    bool OneDeviceCmdInProgress() const;
    // Results of the last single-device command or batch.
    bool SingleLastCMDNoAnswerError() const { return FSingleLastCMDNoAnswerError; }
    int32_t SingleBatchRefusedItems() const { return FSingleRefusedItems; }
    TSingleEndCause SingleEndCause() const { return FSingleEndCause; }
    // Transport retries of single-device commands and batches (3).
    uint8_t SingleBatchRetryNum() const { return FSingleBatchRetryNum; }
    void SetSingleBatchRetryNum(uint8_t n) { FSingleBatchRetryNum = n; }
    bool AutoRepeatTimerIsProgress() const;
    int32_t AutoRepeatTimerStateIndex() const;
    int32_t AktRepeatTimerTimeValue() const;
    // Tick of the auto-repeat count-down (1000 ms).
    uint32_t AutoRepeatTickMs() const { return FAutoRepeatTickMs; }
    void SetAutoRepeatTickMs(uint32_t ms) { FAutoRepeatTickMs = ms; }

    // --- identification batch over all devices ------------------------------------------
    bool GetTagsMessage();
    void CancelMultiBatchProgress();
    // First device after last_dev_index (from 0 when negative) that may be addressed by its
    // long address; -1 when none.
    int GetNextMultiBatchDevIndex(int last_dev_index) const;
    bool BatchInProgress() const;

    // --- polling ----------------------------------------------------------------------------
    bool DevicesPollingOn_ATMeasWindowMode();
    bool DevicePollingOn_ATNoWindowModeEnabled();
    bool DevicePollingOn_ONECycle();
    // Ends polling after the current exchange (at once while paused).
    void DevicesPollingStop();
    void DevicesPollingStopImmediately();
    // Pauses after the current answer / resumes from the paused position.
    void DevicesPollingPause();
    bool DevicesPollingResume();
    bool AddItemToPollingList(uint8_t dev_index_id);
    bool DelItemFromPollingList(uint8_t dev_index_id);
    bool ClearAllItemFromPollingList();
    // Index of the device's item in the polling list, -1 when it is not listed.
    int FoundPollingListItemByDevIndexID(uint8_t dev_index_id) const;
    const std::vector<TPollingListItem> &PollingList() const { return FPollingList; }
    void SetDevicePollingUserMaxTimerMode(bool max_timer_mode_active, uint32_t max_timer_value);
    bool PollingNoWindowModeEnabled() const { return FPollingIsNoWindowModeEN; }
    // Lets a caller fill the polling list itself before starting in no-window mode;
    // refused while polling.
    bool SetPollingNoWindowModeEnabled(bool on);
    bool PollingStateIsProgress() const;
    bool PollingStateIsPaused() const;
    int32_t LastPollingDeviceIndex() const;
    // The last polling progress state; -1 while polling is off.
    int32_t PollingProgressState() const;
    bool PollingGlobalMaxTimerExpired() const { return FPollingGlobalMaxTimerMarLejartEgyszer; }
    uint32_t PollingGlobalMaxTimerValue() const { return FPollingGlobalMaxTimerValue; }
    // The system limit (seconds, 10800) and its seconds left; for tests and special tools.
    void SetPollingGlobalMaxTimerValue(uint32_t seconds);
    int32_t AktPollingGlobalMaxTimerValue() const { return FAktPollingGlobalMaxTimerValue; }
    int32_t AktPollingUserMaxTimerValue() const { return FAktPollingUserMaxTimerValue; }
    // Tick of the polling time limits (1000 ms).
    uint32_t PollingMaxTimerTickMs() const { return FPollingMaxTimerTickMs; }
    void SetPollingMaxTimerTickMs(uint32_t ms) { FPollingMaxTimerTickMs = ms; }
    void SetPollingTimerImmediatelyStop(bool on) { FPollingTimerImmediatelyStop = on; }
    int32_t PollingErrorNumThreshold() const { return FPollingErrorNumThreshold; }
    void SetPollingErrorNumThreshold(int32_t n) { FPollingErrorNumThreshold = n; }
    // Waits between commands, devices and cycles (ms); used only with time management on.
    void SetPollingTimeManagement(bool on, uint32_t nextCmdMs, uint32_t nextDeviceMs, uint32_t nextCycleMs);

    // --- device windows ---------------------------------------------------------------------
    int MeasWindowNumbers() const;
    int TrendWindowNumbers() const;
    int VisibleTrendWindowNumbers() const;
    bool DevicePrgWin() const;
    bool ShowDeviceMeroAblak(int tdev_index);
    void HideDeviceMeroAblak(int tdev_index);
    void HideAllDeviceMeroAblak();
    bool ShowDeviceProgAblak(int tdev_index);
    void CloseDeviceProgAblak(int tdev_index);
    bool ShowDeviceCalAblak(int tdev_index);
    void CloseDeviceCalAblak(int tdev_index);
    bool DeviceCalibrateIsEnabled(int tdev_index) const;
    bool ShowDeviceTrendAblak(int tdev_index);
    void CloseDeviceTrendAblak(int tdev_index, bool Win_Free_AT_Close);
    void CloseAllDeviceTrendAblak();

    // --- parameter batches of the maker's devices --------------------------------------------
    void GetParamsCancel() { FGetParamsCancel = true; }
    void SendParamsCancel() { FSendParamsCancel = true; }
    bool GetParamsCancelRequested() const { return FGetParamsCancel; }
    bool SendParamsCancelRequested() const { return FSendParamsCancel; }
    void ClearParamsCancel() { FGetParamsCancel = FSendParamsCancel = false; }

    // --- recording cycle (the background process) ----------------------------------------
    // Starts the recording cycle of a device at once / prepared to wait for the start
    // trigger. Mode 0 (normal) holds the network for the whole recording; mode 1 (silent)
    // gives way to every other process and comes back after RecordingSuspendReTime seconds
    // of idleness. Options go to the device's batch builder (1: with the echo curve). True
    // without any action when a recording is started already; false when the device has no
    // recording batch, or (normal mode) another process runs.
    bool StartRecordingNow(uint32_t aRecordingMode, uint32_t aRecordingOptions, int32_t aDevIndexID);
    bool StartRecordingAndWaitStartTrigger(uint32_t aRecordingMode, uint32_t aRecordingOptions, int32_t aDevIndexID);
    // The start time has come. A recording not waiting for it ends (false).
    bool StartRecordingStartTrigger(int32_t vaDevIndexID);
    // vaDevIndexID -1: whatever device is recorded. Without aStopImmediately a normal cycle
    // finishes the exchange on the line first (the cancel watchdog bounds the wait).
    void StopRecording(int32_t vaDevIndexID, bool aStopImmediately);
    // A window that talks to the device itself: SuspendRecording(false) before it opens (the
    // silent cycle gives way and stays away), ResumeRecording after it closes. Another
    // process's start suspends with the idle checker on (true).
    void SuspendRecording(bool aStartIdleChecker);
    void ResumeRecording();
    bool RecordingIsProgress() const;
    TRecordingState RecordingState() const;
    TRecordingStatusIn RecordingStatus() const;
    int32_t RecordingMode() const;
    int32_t RecordingDevIndex() const;
    bool RecordingSuspended() const;
    bool RecordingFirstCycleEnd() const;
    // Seconds left on the idle checker of a suspended silent recording; -1 while it is off.
    int32_t RecordingIdleSecondsLeft() const;
    // The error that stopped the last recording (empty after a clean stop); set before
    // OnRecordingStop(true) is raised.
    QString RecordingLastError() const { return FRecordingLastError; }
    // Retries, re-sends, suspension and traffic counting of the recordings started from now.
    const TRecordingCycleSettings &RecordingDefaults() const { return FRecordingDefaults; }
    void SetRecordingDefaults(const TRecordingCycleSettings &defaults) { FRecordingDefaults = defaults; }

    // A foreground process runs (one that is active but waiting between runs does not count).
    bool AnyForegroundRunning() const { return AnyProcessRunning(); }

    // --- events -----------------------------------------------------------------------------
    // A handler may start the next process from inside an end event, but must never destroy
    // the network there: the engine goes on using its members after the event returns. A
    // window that closes its network in answer to an event does so from a queued call.
    TSystemStateChangedEvent OnSystemStatusChanged;
    TNEndOfDetectEvent OnEndOfDetect;
    TDeviceSearchingEndCancelEvent OnDetectCancelByUser;
    TDeviceSearchingProgressEvent OnDeviceSearchingProgress;
    TDeviceSearchingStartEvent OnDeviceSearchingStart;
    TDeviceSearchingCancelEvent OnDetectCancelByUserEnabled;
    TErrorOfDetectEvent OnErrorByDeviceDetect;
    TNDeviceChangedEvent OnDeviceChanged;
    TNDeviceChangedEvent OnDeviceFrameError;
    TNDeviceChangedEventPrgWF OnDeviceChangedPrgCalWF;
    TNDeviceChangedEventPrgWF OnDeviceErrorPrgCalWF;
    TOneDeviceCMDStartEvent OnOneDeviceCMDStart;
    TOneDeviceCMDProgressEvent OnOneDeviceCMDProgress;
    TOneDeviceCMDCancelEvent OnOneDeviceCMDCancel;
    TOneDeviceCMDEndEvent OnOneDeviceCMDEnd;
    TOneDeviceCMDEndCancelEvent OnOndeDeviceCMDEndCancel;
    TOneDeviceCMDErrorEvent OnOneDeviceCMDError;
    TDevicesBatchCMDStartEvent OnDevicesBatchCMDStart;
    TDevicesBatchCMDProgressEvent OnDevicesBatchCMDProgress;
    TDevicesBatchCMDCancelEvent OnDevicesBatchCMDCancel;
    TDevicesBatchCMDEndEvent OnDevicesBatchCMDEnd;
    TDevicesBatchCMDEndCancelEvent OnDevicesBatchCMDEndCancel;
    TDevicesBatchCMDErrorEvent OnDevicesBatchCMDError;
    TDeviceRepeatTimerProgressEvent OnRepeatTimerProgress;
    THARTNetworkEventLinks::TDeviceStartPollingEvent OnPollingDevicesStart;
    THARTNetworkEventLinks::TDevicePollingProgressEvent OnPollingDeviceProgress;
    THARTNetworkEventLinks::TDevicePollingEndEvent OnPollingDeviceEnd;
    THARTNetworkEventLinks::TDevicePollingErrorEvent OnPollingDeviceError;
    THARTNetworkEventLinks::TDevicePollingNoMoreErrorEvent OnPollingDeviceNoMoreError;
    THARTNetworkEventLinks::TDevicePollingProgressMaxTimerEvent OnPollingMaxTimerProgress;
    THARTNetworkEventLinks::TDevicePollingProgressMaxTimerEvent OnPollingGlobalMaxTimerProgress;
    TPollingPausedEvent OnPollingPaused;
    TPollingPausedEvent OnPollingResumed;
    TDeviceDetectedEvent OnDeviceDetected;
    TDeviceWinEvent OnDeviceProgWinShow;
    TDeviceWinEvent OnDeviceProgWinClose;
    TDeviceWinEvent OnDeviceCalWinShow;
    TDeviceWinEvent OnDeviceCalWinClose;
    // The recording cycle (listeners beside the owner register a link).
    THARTNetworkEventLinks::TRecordingStartEvent OnRecordingStart;
    THARTNetworkEventLinks::TRecordingStartEvent OnRecordingStartButWaitStartTriggerSignal;
    THARTNetworkEventLinks::TRecordingProgressEvent OnRecordingProgress;
    THARTNetworkEventLinks::TRecordingStopEvent OnRecordingStop;
    THARTNetworkEventLinks::TRecordingFirstCycleEndEvent OnRecordingFirstCycleEnd;
    THARTNetworkEventLinks::TRecordingErrorEvent OnRecordingError;
    THARTNetworkEventLinks::TRecordingIDLECheckerTimerProgressEvent OnRecordingIDLECheckerProgress;

    // Texts of the system.
    static const QString NoAnswerText;          // "No answer!"
    static const QString ManualMenuLockedText;  // "Remote mode locked by manual menu!..."
    static const QString RequestNotBuiltText;   // "Error: the request could not be built!"

    // --- services of the network to its processes --------------------------------------------
    // A process reads its options from what it was given at its start and leaves what the
    // network keeps of its work in the record it was handed; beyond that it uses only these.
    EngineClock &Clock() const { return *FClock; }
    // The process is over: it stops being the active one, and is freed once the event being
    // handled is over (its code may still be on the stack).
    void ProcessFinished(TNetworkProcess *process);
    bool TransportIsDead() const;
    void StartWatchdog();
    void StopWatchdog();
    void AddLog(const char *classStr, const QString &text);
    void AddWarning(const char *classStr, const QString &text);
    void LogResponse(THART_Generic *dev, TComError a);
    static QString DeviceLabel(const THART_Generic *dev);
    // Calls every registered link's handler of that member (a failing window is skipped).
    template <typename Member, typename... Args>
    void CallLinks(Member member, Args... args);
    // The recording hooks: detection and the identification batch stop a recording, every
    // other foreground start suspends a silent one.
    void RecordingStop() { StopRecording(-1, false); }
    void RecordingSuspendBackground() { SuspendRecording(true); }
    bool RecordingCountsTraffic() const;
    // Detection lists a device that answered (hart_network_detect.cpp).
    TAddDetectedResult AddDetectedDevice(const THART_Generic &found);
    // Polling's list and its upkeep (hart_network_polling.cpp).
    std::vector<TPollingListItem> &PollingListItems() { return FPollingList; }
    void RebuildPollingListFromWindows();
    bool PreparePollingItem(TPollingListItem &item);

private:
    // --- the active process (hart_network.cpp) -----------------------------------------------
    // Makes the process the active one and starts it. False (the process dropped) when
    // another process runs or the process does not start. A process that is active but not
    // running (an auto-repeat between runs) gives way.
    bool RunProcess(std::unique_ptr<TNetworkProcess> process);
    bool AnyProcessRunning() const;
    // The active process when it is of that class.
    template <typename P>
    P *Active() const;
    TSingleBatchProcess *ActiveSingle() const;
    TPollingProcess *ActivePolling() const;

    // core (hart_network.cpp)
    void HookTransport();
    void UnhookTransport();
    // The background process while its cycle runs, otherwise the foreground one.
    TNetworkProcess *TransportOwner() const;
    void TransportReceived(const uint8_t *buffer, int count);
    void TransportError(const QString &text, TComFailureKind kind);
    void TransportSendError(const QString &text, TComFailureKind kind);
    void TransportStateChanged(int state); // a TComState
    void TransportTerminated();
    void WatchdogExpired();
    // The background process (hart_network_recording.cpp).
    bool RecordingHoldsNetwork() const;
    TSingleBatchRecord SingleRecord()
    {
        return {FSingleLastCMDNoAnswerError, FSingleRefusedItems, FSingleEndCause, FSingleAnswerTickets};
    }
    bool StartRecording(uint32_t mode, uint32_t options, int32_t devIndex, bool waitTrigger);
    void RecordingEnded(TRecordingProcess *process);

    // detection (hart_network_detect.cpp)
    bool StartDetection(uint8_t startAddress, uint8_t endAddress, uint8_t maxRetryNum, bool specialMode,
                        bool onlyFirstInRange);
    bool FFastScanOn = false;
    uint32_t FFastScanNoAnswerTime = 350;
    // The same into the given slot (the factory's when none is given), at the list
    // position at: the end when negative, or the place an adopted device has just left
    // (the devices behind it keep their indices).
    TAddDetectedResult AddDetectedDeviceAt(const THART_Generic &found, std::unique_ptr<TNetworkDeviceSlot> slot, int at);

    // polling list upkeep (hart_network_polling.cpp)
    bool PollingRefusedByExpiredLimit();
    bool StartPolling(bool oneCycle);
    static TPollingItemType MergeItemType(TPollingItemType a, TPollingItemType b);
    void PollingListAdd(uint8_t devIndex, TPollingItemType type);
    void PollingListRemove(uint8_t devIndex, TPollingItemType type);
    void PollingCheckStillNeeded();

    // --- fields -----------------------------------------------------------------------------
    TEventLinkList<THARTNetworkEventLinks> FEventLinks;
    bool FDevIDPossibleZeroModeOn = false;
    EngineClock *FClock;
    std::unique_ptr<EngineTimer> FTimeOutTimer_CancelTime;
    bool FTimeOutTimer_Progress = false;
    uint32_t FTimeOutTimer_TimeOutValue = 5000;
    std::unique_ptr<THartLink> FComEngine;
    std::vector<std::unique_ptr<TNetworkDeviceSlot>> FDevices;
    int32_t FMyID;
    bool FOnlyFirstDetect = true;
    TFoundTypes FDetectStateProgress = f_searching;
    uint8_t FDetectIndex = 0;
    uint32_t FMaxReSendRetryNum = 5;
    TSystemStatus FSystemStatus = sys_stat_IDLE;
    QObject *FOwner;
    TDeviceSlotFactory *FSlotFactory = nullptr;
    bool FGetParamsCancel = false;
    bool FSendParamsCancel = false;

    // Frees an ended process from the event loop (it may still be on the call stack).
    void DisposeLater(std::unique_ptr<TNetworkProcess> process);

    // The process that owns the transport's events, and those that ended while their code
    // was running (freed by a posted call).
    std::unique_ptr<TNetworkProcess> FProcess;
    std::vector<std::unique_ptr<TNetworkProcess>> FEndedProcesses;
    bool FEndedCollectPosted = false;
    // Tells a posted call whether the network still exists.
    std::shared_ptr<THARTNetwork *> FAlive;
    // The background process: at most one recording cycle.
    std::unique_ptr<TRecordingProcess> FBackground;
    TRecordingCycleSettings FRecordingDefaults;
    TRecordingState FRecordingState = rec_stat_NotDefined;
    TRecordingStatusIn FRecordingStatus = rstatus_NotDefined;
    QString FRecordingLastError;

    // --- single-device batches ----------------------------------------------------------------
    uint8_t FSingleBatchRetryNum = 3;
    bool FSingleLastCMDNoAnswerError = false;
    int32_t FSingleRefusedItems = 0;
    TSingleEndCause FSingleEndCause = sec_Done;
    // The last ticket handed out for an error answer given later; never reused.
    uint64_t FSingleAnswerTickets = 0;
    uint32_t FAutoRepeatTickMs = 1000;

    // --- polling (the settings and the list, which outlive a poll) ------------------------------
    std::vector<TPollingListItem> FPollingList;
    int32_t FPollingErrorNumThreshold = 3;
    int32_t FPollingErrorDevThreshold = 1;
    int32_t FPollingErrorByFrameNumTh = 2;
    bool FPollingIsNoWindowModeEN = false;
    bool FPollingIsTimeManagmentOn = false;
    bool FPollingUserMaxTimerModeEnabled = false;
    uint32_t FPollingUserMaxTimerValue = 0;
    bool FPollingGlobalMaxTimerModeEnabled = true;
    uint32_t FPollingGlobalMaxTimerValue = 10800;
    int32_t FAktPollingUserMaxTimerValue = 0;
    int32_t FAktPollingGlobalMaxTimerValue = 10800;
    bool FPollingTimerImmediatelyStop = false;
    bool FPollingGlobalMaxTimerMarLejartEgyszer = false;
    uint32_t FPollingWaitNextCMDTime = 0;
    uint32_t FPollingWaitNextDeviceTime = 0;
    uint32_t FPollingWaitNextCycleTime = 0;
    uint32_t FPollingMaxTimerTickMs = 1000;
};

template <typename P>
P *THARTNetwork::Active() const
{
    return dynamic_cast<P *>(FProcess.get());
}

template <typename Member, typename... Args>
inline void THARTNetwork::CallLinks(Member member, Args... args)
{
    FEventLinks.ForEach([&](THARTNetworkEventLinks &link) {
        auto &handler = link.*member;
        if (!handler)
            return;
        // A window that fails must not stop the engine or the other windows.
        try {
            handler(this, args...);
        } catch (...) {
        }
    });
}

} // namespace orvex
