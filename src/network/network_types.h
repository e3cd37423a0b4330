// SPDX-License-Identifier: GPL-3.0-or-later
// Shared types of the network engine: what a network is doing, detection progress, the
// answers windows give to device answers and errors, the polling list's item kinds, and the
// observer record windows register with a network.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace orvex {

class THARTNetwork;

// What a network is doing. Every window reads it before it starts a process.
enum TSystemStatus : int32_t {
    sys_stat_IDLE,
    sys_stat_IDLE_BUT_AutoRepeatTimerActive,
    sys_stat_DETECTING,
    sys_stat_GETDevINFO,
    sys_stat_GetDevSTATUS,
    sys_stat_BatchReading,
    sys_stat_NetworkPolling,
    sys_stat_NetworkPollingIsPaused,
    sys_stat_DevicePrograming,
    sys_stat_DeviceCalibrating,
    sys_stat_GETParams,
    sys_stat_SendParams,
    sys_stat_GETVMT,
    sys_stat_SendVMT,
    sys_stat_OneCMD,
    sys_stat_SendSettings,
    sys_stat_ReadSettings,
    sys_stat_ReadCalData,
    sys_stat_SendCalData,
    sys_stat_ReadingDeviceData,
    sys_stat_EnterAnyRemoteMode,
    sys_stat_ExitAnyRemoteMode,
    sys_stat_RecordingNormalMode,
    sys_stat_RecordingSilentMode,
};

// The enumeration member's name ("sys_stat_IDLE" ...), for logs and the command line.
QString SystemStatusName(TSystemStatus status);

// Progress of one probed address during detection.
enum TFoundTypes {
    f_searching,
    f_found,
    f_notfound,
    f_notfound_searching_next,
    f_found_searching_next,
    f_found_but_not_supported,
};

// The answer a window gives the network after a device answer or error.
enum TRetryErrorMode {
    rt_errMode_OK,
    rt_errMode_immediately_end_process,
    rt_errMode_Retry,
    rt_errMode_Next,
    rt_errMode_End,
    rt_errMode_EndError,
    rt_errModeEndErrorAndShowErr,
    rt_errMode_EndErrorQuery,
    rt_errMode_RetryIfNotUptoLimitQwery,
    rt_errMode_RetryClearRetryNumber,
};

// How the last single-device command or batch ended; read once its end event is raised
// (or once a batch start is refused).
enum TSingleEndCause {
    sec_Done,             // it ran to its end
    sec_Abandoned,        // a control step ended it (result 0, or one without a meaning)
    sec_Error,            // an error the window heard: a refused or spoilt answer, no answer, the port
    sec_RemoteModeLocked, // the device's manual menu holds its remote mode (a busy answer, for some makers)
    sec_NotBuilt,         // a step's request could not be built
    sec_Cancelled,        // cancelled by the user or the cancel watchdog
};

enum TPollingItemType { pit_No_Visual_Item, pit_MeasWinItem, pit_TrendWinItem, pit_MeasTrendWinItem };

enum TPollingCMDStates { pcmd_NotDef, pcmd_Qwery, pcmd_Answered, pcmd_NoAnswered, pcmd_AnsweredButError };

// Polling progress states (PrState of the polling progress event).
enum TPollingProgressState : int32_t {
    pps_PassDone = 0,         // the device's pass is finished, or polling ended
    pps_Waiting = 1,          // request sent, waiting for the answer
    pps_Receiving = 2,        // answer arriving
    pps_Answered = 3,         // answered and handled
    pps_NoAnswer = 5,         // no answer
    pps_AnsweredError = 6,    // answered with an error
    pps_Paused = 7,           // paused
    pps_TransportError = 8,   // transport or send error
    pps_WaitNextCmd = 9,      // waiting before the next command (ms left as command index)
    pps_WaitNextDevice = 10,  // waiting before the next device
    pps_WaitNextCycle = 11,   // waiting before the next cycle
    pps_AllAnswered = 12,     // every command of the device answered in this pass
    pps_NotAllAnswered = 13,  // not every command answered; the measured values are marked not valid
};

// Progress of the recording cycle, as each recording event reports it.
enum TRecordingState : int32_t {
    rec_stat_NotDefined,
    rec_stat_IDLE,
    rec_stat_CmdQwery,
    rec_stat_CmdAnswer,
    rec_stat_CmdNoAnswer,
    rec_stat_CmdAnswerButError,
    rec_stat_CmdError,
    rec_stat_NormalModeWaitStartTrigger,
    rec_stat_SilentModeWaitStartTrigger,
    rec_stat_Suspended,
    rec_stat_StartNormalMode,
    rec_stat_StartSilentBackgroundMode,
};

// Where a recording stands.
enum TRecordingStatusIn : int32_t {
    rstatus_NotDefined,
    rstatus_IDLE,
    rstatus_NormalNow,
    rstatus_NormalWaitStartTime,
    rstatus_NormalStartAtTime,
    rstatus_SilentNow,
    rstatus_SilentWaitStartTime,
    rstatus_SilentStartAtTime,
    rstatus_Suspended,
};

// Recording modes: the network is the recording's for its whole length, or the cycle gives
// way to every other process and comes back when the network has been idle for a while.
enum TRecordingMode : uint32_t { rec_mode_Normal = 0, rec_mode_SilentBackground = 1 };

// Observer record a window registers with a network (RegisterLink). The listener owns it
// and unregisters it before freeing it.
struct THARTNetworkEventLinks {
    using TSystemStateChangedEvent = std::function<void(THARTNetwork *Sender, int32_t SystemStatus)>;
    using TDeviceStartPollingEvent = std::function<void(THARTNetwork *Sender, int32_t StartPollingDeviceNum)>;
    using TDevicePollingEndEvent = std::function<void(THARTNetwork *Sender)>;
    using TDevicePollingProgressEvent = std::function<void(THARTNetwork *Sender, int32_t Progress_DevIndex,
                                                           int32_t Progress_DevCmdIndex, int32_t PrState)>;
    using TDevicePollingErrorEvent =
        std::function<void(THARTNetwork *Sender, const QString &ErrorMsg, int32_t dev_id)>;
    using TDevicePollingNoMoreErrorEvent = std::function<void(THARTNetwork *Sender, int32_t dev_id)>;
    using TDevicePollingProgressMaxTimerEvent =
        std::function<void(THARTNetwork *Sender, int32_t RemainingTimerValueInSec, bool Elapsed)>;

    // The recording cycle (the record sampler listens to these).
    using TRecordingStartEvent = std::function<void(THARTNetwork *Sender, int32_t RecordingMode)>;
    using TRecordingProgressEvent =
        std::function<void(THARTNetwork *Sender, int32_t DevIndex, int32_t DevCmdIndex,
                           TRecordingState RecordingProgressState, int32_t RecordingMode)>;
    using TRecordingStopEvent = std::function<void(THARTNetwork *Sender, bool StopByError)>;
    using TRecordingFirstCycleEndEvent = std::function<void(THARTNetwork *Sender)>;
    using TRecordingErrorEvent = std::function<void(THARTNetwork *Sender, const QString &Error_msg)>;
    // -1 when the idle checker is off.
    using TRecordingIDLECheckerTimerProgressEvent = std::function<void(THARTNetwork *Sender, int32_t RemainingTimeInSec)>;

    TSystemStateChangedEvent FOnSystemStateChanged;
    TDeviceStartPollingEvent FOnPollingStart;
    TDevicePollingEndEvent FOnPollingEnd;
    TDevicePollingProgressEvent FOnPollingProgress;
    TDevicePollingErrorEvent FOnPollingError;
    TDevicePollingNoMoreErrorEvent FOnNoMorePollingError;
    TDevicePollingProgressMaxTimerEvent FOnPollingMaxTimerProgress;
    TRecordingStartEvent FOnRecordingStart;
    TRecordingStartEvent FOnRecordingStartButWaitStartTriggerSignal;
    TRecordingProgressEvent FOnRecordingProgress;
    TRecordingStopEvent FOnRecordingStop;
    TRecordingFirstCycleEndEvent FOnRecordingFirstCycleEnd;
    TRecordingErrorEvent FOnRecordingError;
    TRecordingIDLECheckerTimerProgressEvent FOnRecordingIDLECheckerProgress;
};

} // namespace orvex
