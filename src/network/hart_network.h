// SPDX-License-Identifier: GPL-3.0-or-later
// THARTNetwork: one HART loop as the master sees it. It owns the loop's transport and the
// device slots found on it, runs one process at a time over the transport (detection, a
// command or batch for one device, the identification batch over all devices, cyclic
// polling), keeps the system status and tells windows about all of it through events and
// registered observer links.
#pragma once

#include "base/event_links.h"
#include "hart/hart_types.h"
#include "network/network_types.h"
#include "network/polling_list.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace orvex {

class EngineClock;
class EngineTimer;
class IQorDeviceNetworkSupport;
class TComEngine;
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
    THARTNetwork(QObject *AOwner, int32_t myNID, std::unique_ptr<TComEngine> comEngine,
                 EngineClock *clock = nullptr);
    ~THARTNetwork();
    THARTNetwork(const THARTNetwork &) = delete;
    THARTNetwork &operator=(const THARTNetwork &) = delete;

    // --- model --------------------------------------------------------------------------
    TComEngine *ComEngine() const { return FComEngine.get(); }
    QObject *Owner() const { return FOwner; }
    int32_t MyID() const { return FMyID; }
    int GetDeviceCount() const { return int(FDevices.size()); }
    int DeviceCount() const { return GetDeviceCount(); }
    THART_Generic *GetDevice(int index) const;
    TNetworkDeviceSlot *GetDevice_(int index) const;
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

    // Transport timing and frame-end detection from a network's settings.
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
    bool DetectingIsProgress() const { return FDetectInProgress; }
    uint8_t DetectIndex() const { return detectindex; }
    TFoundTypes DetectStateProgress() const { return FDetectStateProgress; }
    uint32_t MaxReSendRetryNum() const { return FMaxReSendRetryNum; }
    void SetMaxReSendRetryNum(uint32_t n) { FMaxReSendRetryNum = n; }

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
    bool AwaitingOneDeviceCMDErrorAnswer() const { return FSingleAwaitedAnswerTicket != 0; }
    // False when that question is no longer open (answered, cancelled, another batch).
    bool AnswerOneDeviceCMDError(uint64_t ticket, TRetryErrorMode answer);
    bool OneDeviceCmdInProgress() const { return FOneDeviceCmdInProgress; }
    bool SingleLastCMDNoAnswerError() const { return FSingleLastCMDNoAnswerError; }
    int32_t SingleBatchRefusedItems() const { return FSingleRefusedItems; }
    bool AutoRepeatTimerIsProgress() const { return FAutoRepeatTimerModeAktiv; }
    int32_t AutoRepeatTimerStateIndex() const { return FAutoRepeatTimerStateIndex; }
    int32_t AktRepeatTimerTimeValue() const { return FAktRepeatTimerTimeValue; }
    // Tick of the auto-repeat count-down (1000 ms).
    uint32_t AutoRepeatTickMs() const { return FAutoRepeatTickMs; }
    void SetAutoRepeatTickMs(uint32_t ms) { FAutoRepeatTickMs = ms; }

    // --- identification batch over all devices ------------------------------------------
    bool GetTagsMessage();
    void CancelMultiBatchProgress();
    // First device after last_dev_index (from 0 when negative) that may be addressed by its
    // long address; -1 when none.
    int GetNextMultiBatchDevIndex(int last_dev_index) const;
    bool BatchInProgress() const { return FBatchInProgress; }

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
    bool PollingStateIsProgress() const { return FPollingInProgress; }
    bool PollingStateIsPaused() const { return FPollingIsPaused; }
    int32_t LastPollingDeviceIndex() const { return FPollingDeviceIndex; }
    // The last polling progress state; -1 while polling is off.
    int32_t PollingProgressState() const { return FPollingInProgress ? int32_t(FLastPollingState) : -1; }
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

    bool RecordingIsProgress() const { return false; }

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

    // Texts of the system.
    static const QString NoAnswerText;          // "No answer!"
    static const QString ManualMenuLockedText;  // "Remote mode locked by manual menu!..."
    static const QString RequestNotBuiltText;   // "Error: the request could not be built!"

private:
    // Which process owns the transport's events.
    enum THandlerSet { hs_Single, hs_Detect, hs_MultiBatch, hs_Polling };
    // Why polling ended (for its log line).
    enum TPollingEndReason { per_User, per_UserMaxTimer, per_SystemMaxTimer, per_OneCycle, per_Error };

    // core (hart_network.cpp)
    void InstallHandlers(THandlerSet set);
    void RestoreDefaultHandlers() { InstallHandlers(hs_Single); }
    void TransportReceived(const uint8_t *buffer, int count);
    void TransportError(const QString &text);
    void TransportSendError(const QString &text);
    void TransportStateChanged(int state); // a TComState
    void TransportTerminated();
    bool TransportIsDead() const;
    void StartWatchdog();
    void StopWatchdog();
    void WatchdogExpired();
    void AddLog(const char *classStr, const QString &text);
    void AddWarning(const char *classStr, const QString &text);
    void LogResponse(THART_Generic *dev, TComError a);
    bool IsBusyOrCrcLikeError(const THART_Generic *dev) const;
    static QString DeviceLabel(const THART_Generic *dev);
    IQorDeviceNetworkSupport *QorSupport(THART_Generic *dev) const;
    bool AnyProcessRunning() const;
    template <typename Member, typename... Args>
    void CallLinks(Member member, Args... args);
    // Recording hooks: the recording cycle takes these over.
    void RecordingStop() {}
    void RecordingSuspendBackground() {}
    void RecordingResumeIfSuspended() {}
    bool RecordingCountsTraffic() const { return false; }

    // detection (hart_network_detect.cpp)
    bool StartDetection();
    void DetectSendCurrent();
    void DetectProgress(TFoundTypes state);
    void DetectReceived(const uint8_t *buffer, int count);
    void DetectNoAnswer(const QString &text);
    void DetectFatal(const QString &text);
    void DetectNextAddress();
    void DetectEnd(bool cancelled);
    void DetectCleanUp();
    TAddDetectedResult AddDetectedDevice();

    // single-device batches (hart_network_batch.cpp)
    bool SendDeviceFrame(int devIndex);
    bool BuildStepRequest(const THART_Generic *dev, TBatchListItem step);
    bool RunSingleBatch(int index, TSystemStatus sys_status);
    // Walks control steps from the current step; false when the batch must end (endError
    // tells how), true when a query step is reached.
    bool SettleOnQueryStep(bool raiseAnswerProgress);
    void SingleQueryAndSend();
    void SingleReceived(const uint8_t *buffer, int count);
    void SingleNoAnswer(const QString &text);
    void SingleTransportError(const QString &text);
    void SingleSendError(const QString &text);
    void SingleActOnMode(TRetryErrorMode mode, THART_Generic *dev);
    void SingleErrorReport(const QString &text, TRetryErrorMode mode);
    void SingleApplyErrorAnswer(TRetryErrorMode answer);
    void SingleCancelQuestion();
    void SingleReSend();
    void SingleAdvance();
    void SingleEnd(bool error);
    void SingleEndCancel();
    void SingleFinishEnd(bool error);
    void SingleFinishEndCancel(bool wasRunning);
    void SingleFinishPendingEnd();
    bool SingleEndHeldBack();
    // True when the remote-mode cancel frame went out.
    bool SendRemoteModeCancelIfNeeded(bool error);
    void AutoRepeatArmNext();
    void AutoRepeatTick();
    void AutoRepeatProgress();
    bool IsReadStatus(TSystemStatus s) const;
    bool IsParamStatus(TSystemStatus s) const;

    // multi-device batch (hart_network_batch.cpp)
    void MultiQueryAndSend();
    void MultiReceived(const uint8_t *buffer, int count);
    void MultiNoAnswer(const QString &text);
    void MultiTransportError(const QString &text);
    void MultiSendError(const QString &text);
    void MultiRequestNotBuilt();
    void MultiBatchError(const QString &text, TRetryErrorMode mode);
    void MultiNextStep(bool nextDevice);
    void MultiEnd(bool error);
    void MultiEndCancel();
    int EligibleDeviceCount() const;

    // polling (hart_network_polling.cpp)
    bool PollingRefusedByExpiredLimit();
    bool StartPolling();
    void RebuildPollingListFromWindows();
    bool PreparePollingItem(TPollingListItem &item);
    TPollingListItem *CurrentPollingItem();
    THART_Generic *CurrentPollingDevice() const;
    void PollingSendCurrent();
    void PollingProgress(int32_t devIndex, int32_t cmdIndex, int32_t state);
    void PollingProgressCurrent(int32_t state);
    void PollingReceived(const uint8_t *buffer, int count);
    void PollingNoAnswer(const QString &text);
    void PollingTransportError(const QString &text);
    void PollingSendError(const QString &text);
    void PollingCountError(TPollingListItem &item, const QString &msg);
    void PollingRaiseError(const QString &msg, int32_t devIndex);
    void PollingContinue(bool skipRestOfDevice);
    void PollingNextCommand();
    void PollingFinishDevicePass();
    void PollingNextItem();
    void PollingPauseNow(int32_t resumeCmdIndex);
    void PollingEnd(TPollingEndReason reason);
    void PollingStopRequest(TPollingEndReason reason, bool immediately);
    void PollingStartLimitTimer();
    void PollingStopLimitTimer();
    void PollingLimitTick();
    void PollingMaxTimerProgress(bool user, bool elapsed);
    void PollingWaitThen(EngineTimer *timer, uint32_t ms, int32_t state, std::function<void()> then);
    static TPollingItemType MergeItemType(TPollingItemType a, TPollingItemType b);
    void PollingListAdd(uint8_t devIndex, TPollingItemType type);
    void PollingListRemove(uint8_t devIndex, TPollingItemType type);
    void PollingCheckStillNeeded();

    // --- fields (detection, Part of the node) ---------------------------------------------
    std::unique_ptr<THART_Generic> HART_DeviceForDetection;
    TEventLinkList<THARTNetworkEventLinks> FEventLinks;
    bool FDevIDPossibleZeroModeOn = false;
    EngineClock *FClock;
    std::unique_ptr<EngineTimer> FTimeOutTimer_CancelTime;
    bool FTimeOutTimer_Progress = false;
    uint32_t FTimeOutTimer_TimeOutValue = 5000;
    std::unique_ptr<TComEngine> FComEngine;
    std::vector<std::unique_ptr<TNetworkDeviceSlot>> FDevices;
    int32_t FMyID;
    bool FOnlyFirstDetect = true;
    bool FSpecialDetectMetodOn = false;
    uint8_t FSpecialDetectKezdoCim = 0;
    uint8_t FSpecialDetectVegCim = 63;
    uint8_t FSpecialDetectMaxRetryNum = 1;
    bool FSpecialDetectOnlyFirstDetectOn = false;
    TFoundTypes FDetectStateProgress = f_searching;
    uint32_t FMaxReSendRetryNum = 5;
    bool FDetectStopRequest = false;
    bool FDetectInProgress = false;
    TSystemStatus FSystemStatus = sys_stat_IDLE;
    QObject *FOwner;
    uint8_t detectindex = 0;
    uint8_t FMaxDetectIndex = 63;
    TDeviceSlotFactory *FSlotFactory = nullptr;
    THandlerSet FHandlers = hs_Single;
    bool FGetParamsCancel = false;
    bool FSendParamsCancel = false;

    // --- single-device and multi-device batches ---------------------------------------------
    bool FBatchStopRequest = false;
    bool FBatchInProgress = false;
    bool FOneDeviceCmdInProgress = false;
    bool FOneDeviceCmdCancelRequest = false;
    bool FOneDivceCmdCancelProgress = false;
    int32_t FAktCmdBatchCommandNum = 0;
    int32_t FAktCmdBatchIndexNum = 0;
    int32_t batchcmdindex = 0; // wider than a byte: a long batch must never wrap
    uint8_t FLastCmdDeviceIndex = 0;
    bool FSingleLastCMDNoAnswerError = false;
    TSystemStatus FSingleBatchStatus = sys_stat_IDLE;
    int32_t FSingleRefusedItems = 0;
    // Error answers given later: the ticket being asked inside OnOneDeviceCMDError, and the
    // ticket the parked batch waits for (0: none).
    uint64_t FSingleAnswerTickets = 0;
    uint64_t FSingleDeferRequestTicket = 0;
    bool FSingleInErrorEvent = false;
    bool FSingleEarlyAnswerGiven = false; // answered before the event returned
    TRetryErrorMode FSingleEarlyAnswer = rt_errMode_EndError;
    uint64_t FSingleAwaitedAnswerTicket = 0;
    // The end held back while the remote-mode cancel sent at it is on the line.
    enum TSinglePendingEnd { spe_None, spe_End, spe_EndError, spe_Cancel };
    TSinglePendingEnd FSinglePendingEnd = spe_None;
    int32_t FMultiPosition = 0;
    int32_t FMultiTotal = 0;

    std::unique_ptr<EngineTimer> FAutoRepeatTimer;
    uint32_t FAutoRepeatTickMs = 1000;
    bool FAutoRepeatTimerModeAktiv = false;
    int32_t FAutoRepeatTimerStateIndex = 0;
    int32_t FAutoRepeatTimerTimeValue = 10;
    int32_t FAktRepeatTimerTimeValue = 10;
    int32_t FAutoRepeatTimerDevIndex = 0;
    TSystemStatus FAutoRepeatTimerDevSysStat = sys_stat_IDLE;

    // --- polling ------------------------------------------------------------------------
    std::vector<TPollingListItem> FPollingList;
    int32_t FLastPollingIndex = 0;
    int32_t FPollingErrorNumThreshold = 3;
    int32_t FPollingErrorDevThreshold = 1;
    int32_t FPollingErrorByFrameNumTh = 2;
    bool FPollingInProgress = false;
    bool FPollingCancelRequest = false;
    bool FPollingPauseRequest = false;
    bool FPollingIsPaused = false;
    bool FPollingIsNoWindowModeEN = false;
    bool FPollingStartOneCycleMode = false;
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
    std::unique_ptr<EngineTimer> FPollingTimerWaitNCMDTime;
    std::unique_ptr<EngineTimer> FPollingTimerWaitNDevTime;
    std::unique_ptr<EngineTimer> FPollingTimerWaitNCycleTime;
    std::unique_ptr<EngineTimer> FPollingMaxTimeTimer;
    uint32_t FPollingMaxTimerTickMs = 1000;
    int32_t FPaused_DevIndex = -1;
    int32_t FPaused_PollingIndex = -1;
    int32_t FPaused_PollingCmdIndex = -1;
    uint8_t FPollingDeviceIndex = 0;
    uint8_t FPollingCmdIndex = 0;
    uint32_t FLastPollingState = 0;
    // Why the next end of polling happens (set by the limits).
    TPollingEndReason FPollingStopReason = per_User;
    // The current item was removed while its exchange ran: move on after it.
    bool FPollingSkipCurrentItem = false;
    bool FPollingLimitTimerOn = false;
    // Paused right after a device's pass was told: resuming goes on with the next device.
    bool FPausedPassDone = false;
    // Polling answer handlers running: a stop asked for from their events waits for them.
    int FPollingHandlerDepth = 0;
};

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
