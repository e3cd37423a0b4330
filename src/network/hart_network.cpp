// SPDX-License-Identifier: GPL-3.0-or-later
// THARTNetwork: the model, the system status, the active process and the routing of the
// transport's events to it, the cancel watchdog and the response log. The processes live
// in their own files; so do the public starts of detection, batches and polling and the
// device windows.
#include "network/hart_network.h"

#include "base/format.h"
#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "network/device_slot.h"
#include "hart/response_codes.h"
#include "network/detect_process.h"
#include "network/multi_batch_process.h"
#include "network/network_process.h"
#include "network/network_settings.h"
#include "network/polling_process.h"
#include "network/recording_process.h"
#include "network/single_batch_process.h"
#include "transport/hart_link.h"
#include "transport/hartip_link.h"
#include "transport/com_log.h"
#include "transport/engine_clock.h"

namespace orvex {

const QString THARTNetwork::NoAnswerText = QStringLiteral("No answer!");
const QString THARTNetwork::ManualMenuLockedText =
    QStringLiteral("Remote mode locked by manual menu!\r\nPlease exit from the device's manual menu\r\nand try again!");
const QString THARTNetwork::RequestNotBuiltText = QStringLiteral("Error: the request could not be built!");

QString SystemStatusName(TSystemStatus status)
{
    // Indexed by the numeric value of the status, so the entries must follow the enum's order; a
    // status added without a name here falls through to the numeric form below.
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
    // The table has 24 names (indices 0 to 23); a value of 24 or a negative value comes back as
    // its number, so 24 gives "24".
    if (i < 0 || i >= int(sizeof names / sizeof names[0]))
        return QString::number(i);
    return QString::fromLatin1(names[i]);
}

// FAlive is a shared pointer holding this network; posted callbacks keep only a weak copy of it
// and check it before touching the network.
THARTNetwork::THARTNetwork(QObject *AOwner, int32_t myNID, std::unique_ptr<THartLink> link,
                           EngineClock *clock)
    : FClock(clock ? clock : &EngineClock::Qt()), FComEngine(std::move(link)), FMyID(myNID), FOwner(AOwner),
      FAlive(std::make_shared<THARTNetwork *>(this))
{
    // Without a link given, a default one is built on the same clock, so FComEngine is never null
    // after construction.
    if (!FComEngine)
        FComEngine = MakeLinkForLine(nullptr, FClock);
    FTimeOutTimer_CancelTime = FClock->CreateTimer("cancel watchdog");
    // The timer only calls WatchdogExpired, which does nothing unless StartWatchdog armed it.
    FTimeOutTimer_CancelTime->OnTimeout = [this] { WatchdogExpired(); };
    FAktPollingGlobalMaxTimerValue = int32_t(FPollingGlobalMaxTimerValue);
    HookTransport();
}

// Clearing FAlive first turns any collect already posted into a no-op; the hooks are taken off
// before any member goes, so no transport event reaches a half-destroyed network; the link itself
// is released last.
THARTNetwork::~THARTNetwork()
{
    *FAlive = nullptr;
    UnhookTransport();
    FTimeOutTimer_CancelTime.reset();
    FBackground.reset();
    FProcess.reset();
    FEndedProcesses.clear();
    FPollingList.clear();
    FDevices.clear();
    FComEngine.reset();
}

// --- model ------------------------------------------------------------------------------

THART_Generic *THARTNetwork::GetDevice(int index) const
{
    // Null both for an index out of range and for a slot that holds no device object.
    TNetworkDeviceSlot *slot = GetDevice_(index);
    return slot ? slot->GetDevice() : nullptr;
}

TNetworkDeviceSlot *THARTNetwork::GetDevice_(int index) const
{
    // Negative or too large indices give null instead of touching the vector.
    if (index < 0 || index >= int(FDevices.size()))
        return nullptr;
    return FDevices[size_t(index)].get();
}

void THARTNetwork::Devices_FreeAll()
{
    // The cycle's steps call into the device objects.
    StopRecording(-1, true);
    // The polling list refers to devices by index, so it is emptied together with the devices it
    // points at.
    FPollingList.clear();
    FDevices.clear();
}

bool THARTNetwork::DeleteDevice(int devIndex)
{
    // Any active process keeps the devices in place, also an auto-repeat between its runs.
    if (devIndex < 0 || devIndex >= int(FDevices.size()) || FSystemStatus != sys_stat_IDLE || FProcess || FBackground)
        return false;
    // Entries for the removed device go, and entries above it move down by one: deleting index 2
    // of five devices turns an item for 4 into one for 3.
    std::erase_if(FPollingList, [devIndex](const TPollingListItem &item) { return item.fDev_index == devIndex; });
    for (TPollingListItem &item : FPollingList)
        if (item.fDev_index > devIndex)
            --item.fDev_index;
    FDevices.erase(FDevices.begin() + devIndex);
    // The slots and their device objects from the removed position on are numbered again to match
    // their place in the vector: after deleting index 1 of four, old 2 becomes 1 and old 3 becomes
    // 2.
    for (size_t i = size_t(devIndex); i < FDevices.size(); ++i) {
        FDevices[i]->SetDevIndex(uint8_t(i));
        if (THART_Generic *dev = FDevices[i]->GetDevice())
            dev->SetIndex(uint8_t(i));
    }
    return true;
}

void THARTNetwork::SetDeviceIDPossibleZeroModeEnabled(bool on)
{
    // Keeps the network-wide setting and pushes it to every device object there is; slots with no
    // device object are passed over.
    FDevIDPossibleZeroModeOn = on;
    for (const auto &slot : FDevices)
        if (slot->GetDevice())
            slot->GetDevice()->SetDevIDIsPossibleZeroModeOn(on);
}

// Changes one device only; an invalid index does nothing.
void THARTNetwork::SetDevIDPossibleZeroModeATDevIndex(int devIndex, bool on)
{
    if (THART_Generic *dev = GetDevice(devIndex))
        dev->SetDevIDIsPossibleZeroModeOn(on);
}

bool THARTNetwork::GetDevIDPossibleZeroModeATDevIndex(int devIndex) const
{
    const THART_Generic *dev = GetDevice(devIndex);
    // An invalid index reads as off.
    return dev && dev->DevIDIsPossibleZeroModeOn();
}

// The device at index AktAdr is left out, so a device's own address never counts as taken: with
// device 0 at address 3 and device 1 at address 5, asking for 5 while at index 1 gives false,
// while at index 0 it gives true.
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
    THartLinkTiming timing;
    // The settings' cycle time becomes the link's wait timeout for an answer.
    timing.waitTimeout = settings.CycleTime();
    timing.gapTime = settings.GapTime();
    timing.frameEndDetection = settings.FrameEndDetection();
    timing.noOtherMaster = settings.NoOtherMaster();
    FComEngine->ApplyTiming(timing);
    SetFastScan(settings.FastScanOn(), settings.FastScanNoAnswerTime());
    // An empty port name keeps whatever port the link already has.
    if (!settings.SelectedComPort().isEmpty())
        FComEngine->SetPort(settings.SelectedComPort());
}

void THARTNetwork::SetFastScan(bool on, uint32_t noAnswerMs)
{
    // Only stored here; nothing is passed to the link.
    FFastScanOn = on;
    FFastScanNoAnswerTime = noAnswerMs;
}

bool THARTNetwork::StartDetectBySettings(const TNodeNetworkSettingsHolder &settings)
{
    // The range detection takes its end address before its start address, the reverse of the
    // settings' getters.
    if (settings.SpecialDetectOn())
        return SpecialDetect(settings.MaxRetryCount(), settings.OnlyFirstDetect(), settings.SDEndAddress(),
                             settings.SDStartAddress());
    return Detect(settings.GetAktMaxSAddressBy());
}

// --- the active process -----------------------------------------------------------------

bool THARTNetwork::AnyProcessRunning() const { return FProcess && FProcess->IsRunning(); }

TSingleBatchProcess *THARTNetwork::ActiveSingle() const { return Active<TSingleBatchProcess>(); }

TPollingProcess *THARTNetwork::ActivePolling() const { return Active<TPollingProcess>(); }

// Refused while a process runs or a normal recording holds the network; a process still in
// FProcess that has stopped running is abandoned and handed over for disposal first.
bool THARTNetwork::RunProcess(std::unique_ptr<TNetworkProcess> process)
{
    // A normal recording holds the network to its end; a silent one gives way.
    if (!process || AnyProcessRunning() || RecordingHoldsNetwork())
        return false;
    RecordingSuspendBackground();
    if (FProcess) {
        FProcess->Abandon();
        ProcessFinished(FProcess.get());
    }
    FProcess = std::move(process);
    TNetworkProcess *started = FProcess.get();
    // On a failed start the process is disposed; if it already ended itself, FProcess no longer
    // points to it and ProcessFinished does nothing.
    if (started->Start())
        return true;
    // It may have ended itself already (and told so).
    ProcessFinished(started);
    return false;
}

void THARTNetwork::ProcessFinished(TNetworkProcess *process)
{
    // Only the current process can be finished, so a second call for the same process, or one for
    // a process already replaced, is ignored.
    if (!process || FProcess.get() != process)
        return;
    DisposeLater(std::move(FProcess));
}

// An ended process may still be on the call stack (it ends from inside its own event): it
// is freed from the event loop, never at once.
void THARTNetwork::DisposeLater(std::unique_ptr<TNetworkProcess> process)
{
    FEndedProcesses.push_back(std::move(process));
    // At most one collect is posted at a time; processes that end before it runs join the same
    // list and go together.
    if (FEndedCollectPosted)
        return;
    FEndedCollectPosted = true;
    FClock->Post([alive = std::weak_ptr<THARTNetwork *>(FAlive)] {
        const auto network = alive.lock();
        // The network was destroyed after posting (the shared pointer is gone or was cleared), so
        // there is nothing to collect.
        if (!network || !*network)
            return;
        (*network)->FEndedCollectPosted = false;
        (*network)->FEndedProcesses.clear();
    });
}

bool THARTNetwork::DetectingIsProgress() const
{
    // Each of these queries gives false, or its neutral value, when no process of that kind is
    // active or it has stopped running.
    const auto *p = Active<TDetectionProcess>();
    return p && p->IsRunning();
}

bool THARTNetwork::OneDeviceCmdInProgress() const
{
    const TSingleBatchProcess *p = ActiveSingle();
    return p && p->IsRunning();
}

bool THARTNetwork::AwaitingOneDeviceCMDErrorAnswer() const
{
    const TSingleBatchProcess *p = ActiveSingle();
    return p && p->AwaitingErrorAnswer();
}

bool THARTNetwork::AutoRepeatTimerIsProgress() const
{
    const TSingleBatchProcess *p = ActiveSingle();
    return p && p->AutoRepeatActive();
}

int32_t THARTNetwork::AutoRepeatTimerStateIndex() const
{
    const TSingleBatchProcess *p = ActiveSingle();
    return p ? p->AutoRepeatStateIndex() : 0;
}

int32_t THARTNetwork::AktRepeatTimerTimeValue() const
{
    const TSingleBatchProcess *p = ActiveSingle();
    return p ? p->AktRepeatTimeValue() : 0;
}

bool THARTNetwork::BatchInProgress() const
{
    const auto *p = Active<TMultiBatchProcess>();
    return p && p->IsRunning();
}

bool THARTNetwork::PollingStateIsProgress() const
{
    const TPollingProcess *p = ActivePolling();
    return p && p->IsRunning();
}

bool THARTNetwork::PollingStateIsPaused() const
{
    const TPollingProcess *p = ActivePolling();
    return p && p->IsRunning() && p->IsPaused();
}

int32_t THARTNetwork::LastPollingDeviceIndex() const
{
    const TPollingProcess *p = ActivePolling();
    // Gives 0 when no polling runs, the same value as device 0, so callers must check
    // PollingStateIsProgress to tell the two apart.
    return p && p->IsRunning() ? p->DeviceIndex() : 0;
}

int32_t THARTNetwork::PollingProgressState() const
{
    const TPollingProcess *p = ActivePolling();
    // -1 stands for "no polling running".
    return p && p->IsRunning() ? p->ProgressState() : -1;
}

// --- status and observers ---------------------------------------------------------------

void THARTNetwork::SetSystemStatus(TSystemStatus status)
{
    // The status is stored before anyone is told, so observers that read it see the new value.
    FSystemStatus = status;
    CallLinks(&THARTNetworkEventLinks::FOnSystemStateChanged, int32_t(status));
    if (OnSystemStatusChanged)
        OnSystemStatusChanged(this, int32_t(status));
    // The background process hears only the change to idle; other changes are not passed to it.
    if (status == sys_stat_IDLE && FBackground)
        FBackground->NetworkBecameIdle();
}

// --- transport events -------------------------------------------------------------------

// The transport's events go to the active process; with none, nothing waits for them.
void THARTNetwork::HookTransport()
{
    THartLink &e = *FComEngine;
    // The count comes by reference from the link but is only read here.
    e.OnReceived = [this](THartLink *, TComRxBuffer &buffer, uint16_t &count) {
        TransportReceived(buffer.data(), count);
    };
    e.OnError = [this](THartLink *, const QString &text, TComFailureKind kind) { TransportError(text, kind); };
    e.OnErrorByDataSend = [this](THartLink *, const QString &text, TComFailureKind kind) {
        TransportSendError(text, kind);
    };
    e.OnComStateChanged = [this](THartLink *, TComState state) { TransportStateChanged(int(state)); };
    e.OnComEngineTerminatedError = [this](THartLink *, const QString &, int32_t) { TransportTerminated(); };
}

void THARTNetwork::UnhookTransport()
{
    FComEngine->OnReceived = nullptr;
    FComEngine->OnError = nullptr;
    FComEngine->OnErrorByDataSend = nullptr;
    FComEngine->OnComStateChanged = nullptr;
    FComEngine->OnComEngineTerminatedError = nullptr;
}

void THARTNetwork::ReplaceLink(std::unique_ptr<THartLink> link)
{
    if (!link)
        return;
    // The old link is closed and unhooked before its listeners move to the new one, so it can no
    // longer raise events on this network.
    FComEngine->Close();
    UnhookTransport();
    link->AdoptListenersOf(*FComEngine);
    FComEngine = std::move(link);
    HookTransport();
}

TNetworkProcess *THARTNetwork::TransportOwner() const
{
    // A background process that claims the transport gets its events ahead of the foreground
    // process; with neither, the result is null and events are dropped.
    if (FBackground && FBackground->OwnsTransport())
        return FBackground.get();
    return FProcess.get();
}

void THARTNetwork::TransportReceived(const uint8_t *buffer, int count)
{
    if (TNetworkProcess *p = TransportOwner())
        p->AnswerReceived(buffer, count);
}

void THARTNetwork::TransportError(const QString &text, TComFailureKind kind)
{
    TNetworkProcess *p = TransportOwner();
    if (!p)
        return;
    // A no-answer failure goes to NoAnswer; every other failure kind goes to TransportError.
    if (kind == cfk_NoAnswer)
        p->NoAnswer(text);
    else
        p->TransportError(text, kind);
}

void THARTNetwork::TransportSendError(const QString &text, TComFailureKind kind)
{
    if (TNetworkProcess *p = TransportOwner())
        p->SendError(text, kind);
}

void THARTNetwork::TransportStateChanged(int state)
{
    if (TNetworkProcess *p = TransportOwner())
        p->TransportStateChanged(TComState(state));
}

// The port died. A process waiting for an answer has already heard it through the error
// event; one that waits for nothing (a paused poll, an auto-repeat count-down) ends here.
void THARTNetwork::TransportTerminated()
{
    // Both the foreground and the background process are told, not only the one that owns the
    // transport.
    if (FProcess)
        FProcess->PortLost(THartLink::TerminatedErrorText);
    if (FBackground)
        FBackground->PortLost(THartLink::TerminatedErrorText);
}

// Dead either after a termination error or whenever the link is not connected.
bool THARTNetwork::TransportIsDead() const { return FComEngine->TerminatedErrorOn() || !FComEngine->Connected(); }

// --- cancel watchdog --------------------------------------------------------------------

void THARTNetwork::StartWatchdog()
{
    // A second start while armed does not restart the timer, so the timeout still counts from the
    // first start.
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
    // A firing that arrives after StopWatchdog is ignored.
    if (!FTimeOutTimer_Progress)
        return;
    StopWatchdog();
    AddLog("SYS", QStringLiteral("ERROR: HALT PROGRESS @ TIME OUT!"));
    // Whatever exchange is open belongs to the process being forced to its end.
    FComEngine->LastFrameDiscard();
    // A background process that was asked to stop is forced to end, and the foreground process is
    // left untouched.
    if (FBackground && FBackground->StopRequested()) {
        FBackground->ForceEnd();
        return;
    }
    if (FProcess)
        FProcess->WatchdogExpired();
    else if (FSystemStatus != sys_stat_IDLE)
        SetSystemStatus(sys_stat_IDLE);
}

// The parameter batches of the maker's devices and the recording have cancels of their
// own; everything else is the active process's.
void THARTNetwork::CancelInProgressProcess()
{
    switch (FSystemStatus) {
    case sys_stat_GETParams: GetParamsCancel(); break;
    case sys_stat_SendParams: SendParamsCancel(); break;
    case sys_stat_RecordingNormalMode:
    case sys_stat_RecordingSilentMode: RecordingStop(); break;
    default:
        if (FProcess)
            FProcess->Cancel();
        break;
    }
}

void THARTNetwork::TerminatedInProgressProcess()
{
    // Only polling has an immediate stop; with any other process active this does nothing.
    if (TPollingProcess *polling = ActivePolling())
        polling->StopImmediately();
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
    // The device is named by its factory, type and device ID, printed in hex and joined by dots.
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
    // Failed exchanges are counted: a CRC failure as a checksum error, every other failure as a
    // frame error; good answers are not counted.
    if (log && a != cerr_OK)
        log->Count(dev->GetLastFrameError() == hferr_CRC ? TComCounter::ChecksumErrors : TComCounter::FrameErrors);
    if (a == cerr_OK) {
        const QString text = head + Fmt(", Device: %s -> Cmd: %d", device, dev->CmdReceived());
        // A good answer that still carries a frame error is logged as a warning.
        if (dev->GetLastFrameError() != hferr_NONE)
            AddWarning("SYS", text);
        else
            AddLog("SYS", text);
    } else if (a == cerr_SLAVEERROR) {
        // A slave error is logged with the command and all three response codes.
        AddLog("FERR", head + Fmt(", SLAVE ENGINE ERROR,  Device: %s -> Cmd: %d; Response Err.Codes: %d, %d, %d",
                                  device, dev->CmdReceived(), rc.ResponsesCMD, rc.Com_Error, rc.Status));
    } else if (dev->GetLastFrameError() == hferr_CRC) {
        // After a CRC failure the received command number cannot be relied on, hence the question
        // marks around it.
        AddLog("FERR", head + Fmt(", Device: %s -> Cmd: ?? %d ??", device, dev->CmdReceived()));
    } else {
        const QString text = head + Fmt(", Device: %s -> Cmd: %d; Response Err.Codes: %d, %d, %d", device,
                                        dev->CmdReceived(), rc.ResponsesCMD, rc.Com_Error, rc.Status);
        // A busy answer with no frame error is only a warning; any other failure goes to the error
        // log.
        if (dev->GetLastFrameError() == hferr_NONE && IsBusy(rc))
            AddWarning("FERR", text);
        else
            AddLog("FERR", text);
    }
}

} // namespace orvex
