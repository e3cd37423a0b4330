// SPDX-License-Identifier: GPL-3.0-or-later
// THARTNetwork: the model, the system status, the transport's event routing, the cancel
// watchdog and the response log. Detection, batches and polling live in their own files.
#include "network/hart_network.h"

#include "base/format.h"
#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "network/device_slot.h"
#include "network/network_settings.h"
#include "network/qor_device_support.h"
#include "transport/com_engine.h"
#include "transport/com_log.h"
#include "transport/engine_clock.h"

namespace orvex {

const QString THARTNetwork::NoAnswerText = QStringLiteral("No answer!");
const QString THARTNetwork::ManualMenuLockedText =
    QStringLiteral("Remote mode locked by manual menu!\r\nPlease exit from the device's manual menu\r\nand try again!");
const QString THARTNetwork::RequestNotBuiltText = QStringLiteral("Error: the request could not be built!");

QString SystemStatusName(TSystemStatus status)
{
    static const char *const names[] = {
        "sys_stat_IDLE",
        "sys_stat_IDLE_BUT_AutoRepeatTimerActive",
        "sys_stat_DETECTING",
        "sys_stat_GETDevINFO",
        "sys_stat_GetDevSTATUS",
        "sys_stat_BatchReading",
        "sys_stat_NetworkPolling",
        "sys_stat_NetworkPollingIsPaused",
        "sys_stat_DevicePrograming",
        "sys_stat_DeviceCalibrating",
        "sys_stat_GETParams",
        "sys_stat_SendParams",
        "sys_stat_GETVMT",
        "sys_stat_SendVMT",
        "sys_stat_OneCMD",
        "sys_stat_SendSettings",
        "sys_stat_ReadSettings",
        "sys_stat_ReadCalData",
        "sys_stat_SendCalData",
        "sys_stat_ReadingDeviceData",
        "sys_stat_EnterAnyRemoteMode",
        "sys_stat_ExitAnyRemoteMode",
        "sys_stat_RecordingNormalMode",
        "sys_stat_RecordingSilentMode",
    };
    const int i = int(status);
    if (i < 0 || i >= int(sizeof names / sizeof names[0]))
        return QString::number(i);
    return QString::fromLatin1(names[i]);
}

THARTNetwork::THARTNetwork(QObject *AOwner, int32_t myNID, std::unique_ptr<TComEngine> comEngine,
                           EngineClock *clock)
    : FClock(clock ? clock : &EngineClock::Qt()), FComEngine(std::move(comEngine)), FMyID(myNID), FOwner(AOwner)
{
    if (!FComEngine)
        FComEngine = std::make_unique<TComEngine>(nullptr, FClock);
    FTimeOutTimer_CancelTime = FClock->CreateTimer("cancel watchdog");
    FTimeOutTimer_CancelTime->OnTimeout = [this] { WatchdogExpired(); };
    FAutoRepeatTimer = FClock->CreateTimer("auto-repeat");
    FAutoRepeatTimer->OnTimeout = [this] { AutoRepeatTick(); };
    FPollingMaxTimeTimer = FClock->CreateTimer("polling max time");
    FPollingMaxTimeTimer->OnTimeout = [this] { PollingLimitTick(); };
    FAktPollingGlobalMaxTimerValue = int32_t(FPollingGlobalMaxTimerValue);
    RestoreDefaultHandlers();
}

THARTNetwork::~THARTNetwork()
{
    FComEngine->OnReceived = nullptr;
    FComEngine->OnError = nullptr;
    FComEngine->OnErrorByDataSend = nullptr;
    FComEngine->OnComStateChanged = nullptr;
    FComEngine->OnComEngineTerminatedError = nullptr;
    FTimeOutTimer_CancelTime.reset();
    FAutoRepeatTimer.reset();
    FPollingMaxTimeTimer.reset();
    FPollingTimerWaitNCMDTime.reset();
    FPollingTimerWaitNDevTime.reset();
    FPollingTimerWaitNCycleTime.reset();
    FPollingList.clear();
    HART_DeviceForDetection.reset();
    FDevices.clear();
    FComEngine.reset();
}

// --- model ------------------------------------------------------------------------------

THART_Generic *THARTNetwork::GetDevice(int index) const
{
    TNetworkDeviceSlot *slot = GetDevice_(index);
    return slot ? slot->GetDevice() : nullptr;
}

TNetworkDeviceSlot *THARTNetwork::GetDevice_(int index) const
{
    if (index < 0 || index >= int(FDevices.size()))
        return nullptr;
    return FDevices[size_t(index)].get();
}

void THARTNetwork::Devices_FreeAll()
{
    FPollingList.clear();
    FDevices.clear();
}

bool THARTNetwork::DeleteDevice(int devIndex)
{
    if (devIndex < 0 || devIndex >= int(FDevices.size()) || FSystemStatus != sys_stat_IDLE || FPollingInProgress
        || FDetectInProgress || FOneDeviceCmdInProgress || FBatchInProgress || FAutoRepeatTimerModeAktiv)
        return false;
    std::erase_if(FPollingList, [devIndex](const TPollingListItem &item) { return item.fDev_index == devIndex; });
    for (TPollingListItem &item : FPollingList)
        if (item.fDev_index > devIndex)
            --item.fDev_index;
    FDevices.erase(FDevices.begin() + devIndex);
    for (size_t i = size_t(devIndex); i < FDevices.size(); ++i) {
        FDevices[i]->SetDevIndex(uint8_t(i));
        if (THART_Generic *dev = FDevices[i]->GetDevice())
            dev->SetIndex(uint8_t(i));
    }
    return true;
}

void THARTNetwork::SetDeviceIDPossibleZeroModeEnabled(bool on)
{
    FDevIDPossibleZeroModeOn = on;
    for (const auto &slot : FDevices)
        if (slot->GetDevice())
            slot->GetDevice()->SetDevIDIsPossibleZeroModeOn(on);
}

void THARTNetwork::SetDevIDPossibleZeroModeATDevIndex(int devIndex, bool on)
{
    if (THART_Generic *dev = GetDevice(devIndex))
        dev->SetDevIDIsPossibleZeroModeOn(on);
}

bool THARTNetwork::GetDevIDPossibleZeroModeATDevIndex(int devIndex) const
{
    const THART_Generic *dev = GetDevice(devIndex);
    return dev && dev->DevIDIsPossibleZeroModeOn();
}

bool THARTNetwork::DevicePollingAddressIsUsed(uint8_t KeresendoSAddress, int AktAdr) const
{
    for (int i = 0; i < GetDeviceCount(); ++i) {
        if (i == AktAdr)
            continue;
        const THART_Generic *dev = GetDevice(i);
        if (dev && dev->DeviceIdentData().ShortAddress() == KeresendoSAddress)
            return true;
    }
    return false;
}

void THARTNetwork::ApplySettings(const TNodeNetworkSettingsHolder &settings)
{
    FComEngine->SetWaitTimeout(settings.CycleTime());
    FComEngine->SetGapTime(settings.GapTime());
    FComEngine->SetFrameEndDetection(settings.FrameEndDetection());
    if (!settings.SelectedComPort().isEmpty())
        FComEngine->SetPort(settings.SelectedComPort());
}

bool THARTNetwork::StartDetectBySettings(const TNodeNetworkSettingsHolder &settings)
{
    if (settings.SpecialDetectOn())
        return SpecialDetect(settings.MaxRetryCount(), settings.OnlyFirstDetect(), settings.SDEndAddress(),
                             settings.SDStartAddress());
    return Detect(settings.GetAktMaxSAddressBy());
}

bool THARTNetwork::AnyProcessRunning() const
{
    return FDetectInProgress || FOneDeviceCmdInProgress || FBatchInProgress || FPollingInProgress;
}

// --- status and observers ---------------------------------------------------------------

void THARTNetwork::SetSystemStatus(TSystemStatus status)
{
    FSystemStatus = status;
    CallLinks(&THARTNetworkEventLinks::FOnSystemStateChanged, int32_t(status));
    if (OnSystemStatusChanged)
        OnSystemStatusChanged(this, int32_t(status));
    if (status == sys_stat_IDLE)
        RecordingResumeIfSuspended();
}

// --- transport events -------------------------------------------------------------------

void THARTNetwork::InstallHandlers(THandlerSet set)
{
    FHandlers = set;
    TComEngine &e = *FComEngine;
    e.OnReceived = [this](TComEngine *, TComRxBuffer &buffer, uint16_t &count) {
        TransportReceived(buffer.data(), count);
    };
    e.OnError = [this](TComEngine *, const QString &text) { TransportError(text); };
    e.OnErrorByDataSend = [this](TComEngine *, const QString &text) { TransportSendError(text); };
    e.OnComStateChanged = [this](TComEngine *, TComState state) { TransportStateChanged(int(state)); };
    e.OnComEngineTerminatedError = [this](TComEngine *, const QString &, int32_t) { TransportTerminated(); };
}

void THARTNetwork::TransportReceived(const uint8_t *buffer, int count)
{
    switch (FHandlers) {
    case hs_Detect: DetectReceived(buffer, count); break;
    case hs_MultiBatch: MultiReceived(buffer, count); break;
    case hs_Polling: PollingReceived(buffer, count); break;
    case hs_Single: SingleReceived(buffer, count); break;
    }
}

void THARTNetwork::TransportError(const QString &text)
{
    const bool noAnswer = text == NoAnswerText;
    switch (FHandlers) {
    case hs_Detect:
        if (noAnswer)
            DetectNoAnswer(text);
        else
            DetectFatal(text);
        break;
    case hs_MultiBatch:
        if (noAnswer)
            MultiNoAnswer(text);
        else
            MultiTransportError(text);
        break;
    case hs_Polling:
        if (noAnswer)
            PollingNoAnswer(text);
        else
            PollingTransportError(text);
        break;
    case hs_Single:
        if (noAnswer)
            SingleNoAnswer(text);
        else
            SingleTransportError(text);
        break;
    }
}

void THARTNetwork::TransportSendError(const QString &text)
{
    switch (FHandlers) {
    case hs_Detect: DetectFatal(text); break;
    case hs_MultiBatch: MultiSendError(text); break;
    case hs_Polling: PollingSendError(text); break;
    case hs_Single: SingleSendError(text); break;
    }
}

void THARTNetwork::TransportStateChanged(int state)
{
    if (FHandlers != hs_Polling || !FPollingInProgress)
        return;
    switch (TComState(state)) {
    case cst_WAIT: PollingProgressCurrent(pps_Waiting); break;
    case cst_RX: PollingProgressCurrent(pps_Receiving); break;
    case cst_TIMEDOUT: PollingProgressCurrent(pps_NoAnswer); break;
    default: break;
    }
}

// The port died. A process waiting for an answer has already heard it through the error
// event; one that waits for nothing (a paused poll, an auto-repeat count-down) ends here.
void THARTNetwork::TransportTerminated()
{
    const QString text = TComEngine::TerminatedErrorText;
    if (FAutoRepeatTimerModeAktiv && !FOneDeviceCmdInProgress)
        StopAutoTimerRepeatMode();
    if (FDetectInProgress)
        DetectFatal(text);
    else if (FBatchInProgress)
        MultiTransportError(text);
    else if (FPollingInProgress)
        PollingSendError(text);
    else if (FOneDeviceCmdInProgress)
        SingleSendError(text);
}

bool THARTNetwork::TransportIsDead() const { return FComEngine->TerminatedErrorOn() || !FComEngine->Connected(); }

// --- cancel watchdog --------------------------------------------------------------------

void THARTNetwork::StartWatchdog()
{
    if (FTimeOutTimer_Progress)
        return;
    FTimeOutTimer_Progress = true;
    FTimeOutTimer_CancelTime->Start(int(FTimeOutTimer_TimeOutValue));
}

void THARTNetwork::StopWatchdog()
{
    FTimeOutTimer_Progress = false;
    FTimeOutTimer_CancelTime->Stop();
}

void THARTNetwork::WatchdogExpired()
{
    if (!FTimeOutTimer_Progress)
        return;
    StopWatchdog();
    AddLog("SYS", QStringLiteral("ERROR: HALT PROGRESS @ TIME OUT!"));
    // Whatever exchange is open belongs to the process being forced to its end.
    FComEngine->LastFrameDiscard();
    if (FSinglePendingEnd != spe_None) {
        // A batch that was only waiting for its remote-mode cancel to be answered.
        SingleFinishPendingEnd();
        return;
    }
    switch (FSystemStatus) {
    case sys_stat_IDLE_BUT_AutoRepeatTimerActive: StopAutoTimerRepeatMode(); break;
    case sys_stat_DETECTING: DetectEnd(true); break;
    case sys_stat_NetworkPolling:
    case sys_stat_NetworkPollingIsPaused: PollingEnd(per_User); break;
    case sys_stat_RecordingNormalMode:
    case sys_stat_RecordingSilentMode: RecordingStop(); break;
    default:
        if (FSystemStatus == sys_stat_GETDevINFO && FBatchInProgress)
            MultiEnd(true);
        else if (FPollingInProgress)
            PollingEnd(per_User);
        else
            SingleEndCancel();
        break;
    }
}

void THARTNetwork::CancelInProgressProcess()
{
    switch (FSystemStatus) {
    case sys_stat_DETECTING: DetectCancel(); break;
    case sys_stat_GETDevINFO: CancelMultiBatchProgress(); break;
    case sys_stat_NetworkPolling:
    case sys_stat_NetworkPollingIsPaused: DevicesPollingStop(); break;
    case sys_stat_GETParams: GetParamsCancel(); break;
    case sys_stat_SendParams: SendParamsCancel(); break;
    case sys_stat_OneCMD: CancelSingleBatch(); break;
    case sys_stat_RecordingNormalMode:
    case sys_stat_RecordingSilentMode: RecordingStop(); break;
    case sys_stat_IDLE_BUT_AutoRepeatTimerActive: StopAutoTimerRepeatMode(); break;
    default:
        // A batch started with its own status still ends on request.
        if (FOneDeviceCmdInProgress)
            CancelSingleBatch();
        break;
    }
}

void THARTNetwork::TerminatedInProgressProcess()
{
    if (FPollingInProgress)
        DevicesPollingStopImmediately();
}

// --- log --------------------------------------------------------------------------------

void THARTNetwork::AddLog(const char *classStr, const QString &text)
{
    if (ComLogModel *log = FComEngine->LogForm())
        log->Add_Log(QString::fromLatin1(classStr), text, LogClass_AutoByClassName);
}

void THARTNetwork::AddWarning(const char *classStr, const QString &text)
{
    if (ComLogModel *log = FComEngine->LogForm())
        log->Add_Log(QString::fromLatin1(classStr), text, LogClass_Warning);
}

QString THARTNetwork::DeviceLabel(const THART_Generic *dev)
{
    const TDeviceIdentData &id = dev->DeviceIdentData();
    return Fmt("%0.2x.%0.2x.%0.6x", id.FactoryID(), id.TypeID(), id.DevID());
}

void THARTNetwork::LogResponse(THART_Generic *dev, TComError a)
{
    const QString d = DeviceLabel(dev);
    const QString hart = dev->LastFrameErrorStr();
    const QString device = dev->HARTErrorStr();
    const THART_ResponsesCode_ErrorStatus &rc = dev->LastResponseCodes();
    const QString head = QStringLiteral("Processing ... Device: ") + d + QStringLiteral(", HART: ") + hart;
    ComLogModel *log = FComEngine->LogForm();
    if (log && a != cerr_OK)
        log->Count(dev->GetLastFrameError() == hferr_CRC ? TComCounter::ChecksumErrors : TComCounter::FrameErrors);
    if (a == cerr_OK) {
        const QString text = head + Fmt(", Device: %s -> Cmd: %d", device, dev->CmdReceived());
        if (dev->GetLastFrameError() != hferr_NONE)
            AddWarning("SYS", text);
        else
            AddLog("SYS", text);
    } else if (a == cerr_SLAVEERROR) {
        AddLog("FERR", head + Fmt(", SLAVE ENGINE ERROR,  Device: %s -> Cmd: %d; Response Err.Codes: %d, %d, %d",
                                  device, dev->CmdReceived(), rc.ResponsesCMD, rc.Com_Error, rc.Status));
    } else if (hart == QLatin1String("CRC")) {
        AddLog("FERR", head + Fmt(", Device: %s -> Cmd: ?? %d ??", device, dev->CmdReceived()));
    } else {
        const QString text = head + Fmt(", Device: %s -> Cmd: %d; Response Err.Codes: %d, %d, %d", device,
                                        dev->CmdReceived(), rc.ResponsesCMD, rc.Com_Error, rc.Status);
        if (hart == QLatin1String("OK") && rc.ResponsesCMD == 32)
            AddWarning("FERR", text);
        else
            AddLog("FERR", text);
    }
}

// A bad check byte, a wrong length, or a busy device: worth asking again.
bool THARTNetwork::IsBusyOrCrcLikeError(const THART_Generic *dev) const
{
    const QString text = dev->LastFrameErrorStr();
    return text == QLatin1String("CRC") || text == QLatin1String("LENGTH")
        || (text == QLatin1String("OK") && dev->LastResponseCodes().ResponsesCMD == 32);
}

IQorDeviceNetworkSupport *THARTNetwork::QorSupport(THART_Generic *dev) const
{
    return dynamic_cast<IQorDeviceNetworkSupport *>(dev);
}

} // namespace orvex
