// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/detect_process.h"

#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "hart/hart_types.h"
#include "network/device_slot.h"
#include "transport/hart_link.h"

#include <algorithm>

namespace orvex {

namespace {
// The total every progress report carries.
constexpr uint8_t ProgressTotal = 63;
} // namespace

// Only the network, the record and the scan settings are kept here; nothing is sent and no state
// changes until Start.
TDetectionProcess::TDetectionProcess(THARTNetwork &network, const TDetectionRecord &record, const TScan &scan)
    : TNetworkProcess(network), FRecord(record), FScan(scan)
{
}

TDetectionProcess::~TDetectionProcess() = default;

// Start always returns true; a request that cannot be built ends detection through Fatal instead.
bool TDetectionProcess::Start()
{
    THARTNetwork &net = Net();
    // Auto-repeat, recording, the polling list and every device are stopped or cleared first, so
    // the scan fills an empty device list without another process using the link.
    net.StopAutoTimerRepeatMode();
    RecordingStop();
    FDetectStopRequest = false;
    net.PollingListItems().clear();
    net.Devices_FreeAll();

    // These scan settings hold only while detection runs; CleanUp sets the no-answer time back to
    // 0 at the end.
    Engine().SetMaxRetryCount(FScan.MaxRetryNum);
    Engine().SetNoAnswerTime(FScan.NoAnswerTime);

    // One generic device object is reused for every short address; each request is built into it
    // afresh, and its loss in CleanUp makes AnswerReceived ignore late answers.
    HART_DeviceForDetection = std::make_unique<THART_Generic>(net.Owner());
    detectindex = FScan.StartAddress;
    FDetectInProgress = true;
    net.SetSystemStatus(sys_stat_DETECTING);

    if (net.OnDeviceSearchingStart)
        net.OnDeviceSearchingStart(&net, detectindex, FScan.SpecialMode);
    SendCurrent();
    return true;
}

void TDetectionProcess::SendCurrent()
{
    THART_Generic *dev = HART_DeviceForDetection.get();
    // The record follows the address being asked, so a reader of the record sees the current
    // address during the exchange.
    FRecord.DetectIndex = detectindex;
    if (!dev->RdUniqueID(detectindex)) {
        // Nothing new in the outgoing buffer: never send what it held before.
        Fatal(THARTNetwork::RequestNotBuiltText);
        return;
    }
    // The searching state is reported before the send; NextAddress relies on it to tell an address
    // still in progress when a cancel is refused.
    Progress(f_searching);
    SendFrameOf(*dev);
}

void TDetectionProcess::Progress(TFoundTypes state)
{
    // Once a stop is requested no progress is reported and the record's state stays as it was,
    // until NextAddress clears the request or detection ends.
    if (FDetectStopRequest)
        return;
    THARTNetwork &net = Net();
    FRecord.DetectStateProgress = state;
    if (net.OnDeviceSearchingProgress)
        net.OnDeviceSearchingProgress(&net, detectindex, ProgressTotal, state);
}

void TDetectionProcess::AnswerReceived(const uint8_t *buffer, int count)
{
    if (!FDetectInProgress || !HART_DeviceForDetection)
        return;
    // Any phase other than the address scan belongs to the gateway's list, whose answers are
    // decoded differently.
    if (FPhase != dp_Scan) {
        GatewayAnswer(buffer, count);
        return;
    }
    THARTNetwork &net = Net();
    THART_Generic *dev = HART_DeviceForDetection.get();
    const TComError a = dev->Process(buffer, count);
    LogResponse(dev, a);
    if (a == cerr_OK) {
        const QString label = DeviceLabel(dev);
        const THARTNetwork::TAddDetectedResult result = net.AddDetectedDevice(*dev);
        if (net.OnDeviceDetected)
            net.OnDeviceDetected(&net, detectindex, *dev, result);
        // Added reports found; a device already listed and an unsupported one both report
        // found-but-not-supported, and only the log text tells them apart.
        switch (result) {
        case THARTNetwork::adr_Added:
            Progress(f_found);
            AddLog("SYS", QStringLiteral("Found device (") + label + QStringLiteral(")..."));
            break;
        case THARTNetwork::adr_AlreadyInList:
            Progress(f_found_but_not_supported);
            AddWarning("SYS", QStringLiteral("Found device (") + label
                                  + QStringLiteral(")..., but this is already in the list!"));
            break;
        case THARTNetwork::adr_NotSupported:
            Progress(f_found_but_not_supported);
            AddLog("SYS", QStringLiteral("Found device (") + label + QStringLiteral(")..., but not supported!"));
            break;
        }
        // Commands 74 and 84 are HART 7's: an older device at address 0 is no I/O system.
        if (detectindex == 0 && Engine().CarriesFrames() && dev->DeviceIdentData().DeviceHARTRev() >= 7
            && !FDetectStopRequest) {
            AskIoSystem(*dev);
            return;
        }
        NextAddress();
        return;
    }
    // Every answer that is not OK counts as not found for the progress display before the error is
    // handled.
    Progress(f_notfound);
    if (a == cerr_FRAMEERROR) {
        if (IsBusyOrCrcLikeError(*dev))
            AddLog("FERR", QStringLiteral("HART: ") + dev->LastFrameErrorStr());
        else
            AddLog("FERR", QStringLiteral("FRAMEERROR!"));
        // A frame error resends the same frame while the engine's resend count is not above the
        // network's maximum; after that the address is given up as failed and the scan moves on.
        if (Engine().GetReSendLastFrameNum() <= net.MaxReSendRetryNum()) {
            Engine().ReSendLastFrame();
            return;
        }
        if (net.OnErrorByDeviceDetect)
            net.OnErrorByDeviceDetect(&net, uint8_t(net.GetDeviceCount()), QStringLiteral("Frame error"), false);
        NextAddress();
        return;
    }
    AddLog("ERR", QStringLiteral("Error by device detect..."));
    if (net.OnErrorByDeviceDetect)
        net.OnErrorByDeviceDetect(&net, uint8_t(net.GetDeviceCount()), QStringLiteral("Unknow error"), false);
    NextAddress();
}

void TDetectionProcess::NoAnswer(const QString &text)
{
    if (!FDetectInProgress)
        return;
    // In the scan phase a missing answer is an ordinary empty address, not an error that stops
    // detection.
    if (FPhase != dp_Scan) {
        GatewayNoAnswer(text);
        return;
    }
    THARTNetwork &net = Net();
    if (net.OnErrorByDeviceDetect)
        net.OnErrorByDeviceDetect(&net, uint8_t(net.GetDeviceCount()), QStringLiteral("No answer"), false);
    Progress(f_notfound);
    NextAddress();
}

void TDetectionProcess::TransportError(const QString &text, TComFailureKind kind)
{
    // A gateway that refuses one of its list's requests has not failed the scan.
    if (FDetectInProgress && FPhase != dp_Scan && kind == cfk_Refused) {
        GatewayNoAnswer(text);
        return;
    }
    Fatal(text);
}

// The failure kind is ignored: every send error ends detection.
void TDetectionProcess::SendError(const QString &text, TComFailureKind) { Fatal(text); }

// A send failure or a transport error other than a missing answer ends detection at once.
// The network is idle again before the event, as after every end.
void TDetectionProcess::Fatal(const QString &text)
{
    if (!FDetectInProgress)
        return;
    THARTNetwork &net = Net();
    Engine().LastFrameDiscard();
    CleanUp();
    net.SetSystemStatus(sys_stat_IDLE);
    StopWatchdog();
    if (net.OnErrorByDeviceDetect)
        net.OnErrorByDeviceDetect(&net, uint8_t(net.GetDeviceCount()), text, true);
}

void TDetectionProcess::NextAddress()
{
    THARTNetwork &net = Net();
    if (FDetectStopRequest) {
        StopWatchdog();
        // The confirmation handler may clear this flag; if it stays true the scan ends as
        // cancelled.
        bool enabledCancel = FDetectStopRequest;
        if (net.OnDetectCancelByUserEnabled)
            net.OnDetectCancelByUserEnabled(&net, uint8_t(net.GetDeviceCount()), enabledCancel);
        FDetectStopRequest = enabledCancel;
        if (FDetectStopRequest) {
            End(true);
            return;
        }
        // Not confirmed: the scan goes on where it was.
        const TFoundTypes last = FRecord.DetectStateProgress;
        // The request for the last address has been handled, so a searching state left over from
        // it is shown as not found.
        Progress(last == f_searching ? f_notfound : last);
    }
    // The check uses the address just answered: with start 0 and end 15, the scan stops after
    // address 15, having asked 16 addresses.
    if ((net.OnlyFirstDetect() && net.GetDeviceCount() > 0) || detectindex >= FScan.EndAddress) {
        End(false);
        return;
    }
    ++detectindex;
    // In special mode the scan's own first-in-range rule ends the scan as soon as the network
    // holds a device, before the next request goes out.
    if (FScan.SpecialMode
        && (detectindex > FScan.EndAddress || (FScan.OnlyFirstInRange && net.GetDeviceCount() > 0))) {
        End(false);
        return;
    }
    SendCurrent();
}

// The detection object goes with the process; what remains is settled here, before the end
// event.
void TDetectionProcess::CleanUp()
{
    Engine().SetNoAnswerTime(0); // the other processes wait as the settings say
    HART_DeviceForDetection.reset();
    FSubDevice.reset();
    // The phase is set back to the address scan, so the next Start begins at the scan's start
    // address and not inside a gateway's list.
    FPhase = dp_Scan;
    FDetectInProgress = false;
    FDetectStopRequest = false;
    Finished();
}

// Everything is settled before the end event, so a window may start the next process
// (the identification batch) from inside it.
void TDetectionProcess::End(bool cancelled)
{
    // After a Fatal or an earlier End nothing is left in progress, so the end events are raised at
    // most once.
    if (!FDetectInProgress)
        return;
    THARTNetwork &net = Net();
    CleanUp();
    net.SetSystemStatus(sys_stat_IDLE);
    StopWatchdog();
    // The count is taken after CleanUp and given to whichever end event matches how the scan
    // stopped.
    const uint8_t count = uint8_t(net.GetDeviceCount());
    if (cancelled) {
        if (net.OnDetectCancelByUser)
            net.OnDetectCancelByUser(&net, count);
    } else if (net.OnEndOfDetect) {
        net.OnEndOfDetect(&net, count);
    }
}

// --- the gateway's list -----------------------------------------------------------------

void TDetectionProcess::AskIoSystem(const THART_Generic &gateway)
{
    // The gateway's address byte is kept for every request of its list; the phase is set before
    // the send so that the answer is routed to GatewayAnswer.
    FGateway = gateway.Laddress().LAByte;
    FPhase = dp_IoCapabilities;
    SendRaw(IoLongRequest(FGateway, CmdIoCapabilities, {}));
}

void TDetectionProcess::SendRaw(const QByteArray &frame)
{
    // Raw frames go out directly through the engine, not through a device object's buffer.
    Engine().SetSingleTry(false);
    Engine().Send(reinterpret_cast<const uint8_t *>(frame.constData()), uint16_t(frame.size()));
}

void TDetectionProcess::GatewayAnswer(const uint8_t *buffer, int count)
{
    // The identity answer of a device behind the gateway is a full device answer that FSubDevice
    // parses; the other two replies are decoded into command, response code and data.
    if (FPhase == dp_SubIdentity) {
        SubIdentityAnswered(buffer, count);
        return;
    }
    uint8_t command = 0, rc = 0;
    QByteArray data;
    const bool readable = IoSlaveAnswer(QByteArray(reinterpret_cast<const char *>(buffer), count), &command, &rc, &data);
    if (FPhase == dp_IoCapabilities)
        IoCapabilitiesAnswered(command, rc, data, readable);
    else
        SubDeviceAnswered(command, rc, data, readable);
}

void TDetectionProcess::IoCapabilitiesAnswered(uint8_t command, uint8_t rc, const QByteArray &data, bool readable)
{
    IoCapabilities io;
    // Response code 8 is a warning ("update failure"); the list is still good.
    if (!readable || command != CmdIoCapabilities || (rc != 0 && rc != 8) || !ParseIoCapabilities(data, &io)) {
        AddLog("SYS", QStringLiteral("The device at address 0 lists no devices behind it."));
        BackToScan();
        return;
    }
    // The gateway counts itself: devices 4 logs 3 devices behind it, and the list asks indices 1
    // to 3, capped at IoMaxSubDevices; devices 1 or fewer gives 0 and detection ends.
    AddLog("SYS", QStringLiteral("The device at address 0 is a gateway with %1 device(s) behind it.")
                      .arg(std::max(io.devices - 1, 0)));
    FSubLast = std::min(io.devices - 1, IoMaxSubDevices);
    FSubIndex = 1;
    if (FSubLast < 1) {
        End(false);
        return;
    }
    AskSubDevice();
}

void TDetectionProcess::AskSubDevice()
{
    // A pending stop ends the list at once as cancelled, without the confirmation that NextAddress
    // asks for.
    if (FDetectStopRequest) {
        End(true);
        return;
    }
    FPhase = dp_SubDevice;
    SendRaw(IoLongRequest(FGateway, CmdSubDeviceSummary, SubDeviceRequestData(FSubIndex)));
}

void TDetectionProcess::SubDeviceAnswered(uint8_t command, uint8_t rc, const QByteArray &data, bool readable)
{
    // A gateway that lists fewer devices than it counted answers invalid selection; this ends
    // detection normally.
    if (readable && command == CmdSubDeviceSummary && rc == IoInvalidSelection) {
        End(false); // fewer devices than counted: the list ends here
        return;
    }
    SubDeviceSummary sub;
    if (!readable || command != CmdSubDeviceSummary || (rc != 0 && rc != 8) || !ParseSubDevice(data, &sub)) {
        AddWarning("SYS", QStringLiteral("Device %1 behind the gateway: no readable identity summary.").arg(FSubIndex));
        NextSubDevice();
        return;
    }
    // The device is asked for its own identity by its long address.
    TDevice ident;
    ident.Enabled = true;
    // Only the low 24 bits of the summary's device id go into the identity, and below HART 7 only
    // the low byte of the expanded type is used.
    ident.DevID = sub.deviceId & 0xFFFFFF;
    ident.DevHARTType = sub.hartRevision;
    ident.DevFactID = sub.manufacturer;
    ident.DevTypeID = sub.hartRevision >= 7 ? sub.expandedType : uint16_t(sub.expandedType & 0xFF);
    FSubDevice = std::make_unique<THART_Generic>(Net().Owner());
    FSubDevice->SetDeviceIDData(ident);
    // Without a valid long address no request was built, so the device is skipped and nothing is
    // sent.
    if (!FSubDevice->ReadUniqueIDWithLongAddress()) {
        AddWarning("SYS", QStringLiteral("Device %1 behind the gateway: its long address is not valid.").arg(FSubIndex));
        NextSubDevice();
        return;
    }
    FPhase = dp_SubIdentity;
    SendFrameOf(*FSubDevice);
}

void TDetectionProcess::SubIdentityAnswered(const uint8_t *buffer, int count)
{
    THARTNetwork &net = Net();
    THART_Generic *dev = FSubDevice.get();
    const TComError a = dev->Process(buffer, count);
    LogResponse(dev, a);
    if (a != cerr_OK) {
        AddWarning("SYS", QStringLiteral("Device %1 behind the gateway did not identify itself.").arg(FSubIndex));
        NextSubDevice();
        return;
    }
    const QString label = DeviceLabel(dev);
    const THARTNetwork::TAddDetectedResult result = net.AddDetectedDevice(*dev);
    // Only a device that was just added is marked; it is taken to be the last slot in the device
    // list.
    if (result == THARTNetwork::adr_Added)
        if (TNetworkDeviceSlot *slot = net.GetDevice_(net.GetDeviceCount() - 1))
            slot->SetBehindGateway(true);
    if (net.OnDeviceDetected)
        net.OnDeviceDetected(&net, detectindex, *dev, result);
    // Unlike the address scan, only an added device updates the progress display here.
    switch (result) {
    case THARTNetwork::adr_Added:
        Progress(f_found);
        AddLog("SYS", QStringLiteral("Found device behind the gateway (") + label + QStringLiteral(")..."));
        break;
    case THARTNetwork::adr_AlreadyInList:
        AddWarning("SYS", QStringLiteral("Found device behind the gateway (") + label
                              + QStringLiteral(")..., but this is already in the list!"));
        break;
    case THARTNetwork::adr_NotSupported:
        AddLog("SYS", QStringLiteral("Found device behind the gateway (") + label
                          + QStringLiteral(")..., but not supported!"));
        break;
    }
    NextSubDevice();
}

void TDetectionProcess::GatewayNoAnswer(const QString &text)
{
    switch (FPhase) {
    case dp_IoCapabilities:
        // A gateway that does not answer command 74 is a device like any other.
        AddLog("SYS", QStringLiteral("The device at address 0 lists no devices behind it."));
        BackToScan();
        return;
    case dp_SubDevice:
    case dp_SubIdentity:
        AddWarning("SYS", QStringLiteral("Device %1 behind the gateway: %2").arg(FSubIndex).arg(text));
        NextSubDevice();
        return;
    // Scan-phase errors never arrive here, since NoAnswer and TransportError handle that phase
    // themselves.
    case dp_Scan: break;
    }
}

void TDetectionProcess::NextSubDevice()
{
    FSubDevice.reset();
    // The list ends when its last index is passed, or in only-first mode as soon as any device is
    // in the list.
    if (++FSubIndex > FSubLast || (Net().OnlyFirstDetect() && Net().GetDeviceCount() > 0)) {
        End(false);
        return;
    }
    AskSubDevice();
}

void TDetectionProcess::BackToScan()
{
    FPhase = dp_Scan;
    // NextAddress carries on from address 0, so a gateway without a list counts as one scanned
    // address, and any pending stop is handled there.
    NextAddress();
}

void TDetectionProcess::Cancel()
{
    if (!FDetectInProgress)
        return;
    // Cancel only sets a request: the current exchange finishes, and NextAddress or AskSubDevice
    // act on it; End stops the watchdog started here.
    FDetectStopRequest = true;
    StartWatchdog();
}

} // namespace orvex
