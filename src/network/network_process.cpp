// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/network_process.h"

#include "hart/hart_generic.h"
#include "hart/response_codes.h"
#include "network/device_slot.h"
#include "transport/com_log.h"

namespace orvex {

TNetworkProcess::~TNetworkProcess() = default;

// An index that names no slot falls back to the generic policy, so callers always get a reference
// and never test for null.
const IDeviceSlotPolicy &TNetworkProcess::PolicyOf(int devIndex) const
{
    const TNetworkDeviceSlot *slot = FNetwork.GetDevice_(devIndex);
    return slot ? slot->NetworkPolicy() : IDeviceSlotPolicy::Generic();
}

bool TNetworkProcess::BuildStepRequest(const THART_Generic *dev, TBatchListItem step) const
{
    // The step is a copy: a builder may change the batch list it came from.
    if (step.QueryFnc && step.QueryFnc())
        return true;
    // A step without a builder and a builder that refuses both end here, logged with the device's
    // label.
    AddLog("ERR", THARTNetwork::RequestNotBuiltText + QStringLiteral(" Device: ") + DeviceLabel(dev));
    return false;
}

void TNetworkProcess::SendFrameOf(const THART_Generic &dev) const
{
    // The frame is taken once, so the log's secret marking, the single-try choice and the send all
    // use the same bytes.
    const QByteArray frame = dev.GetOutgoingFrame();
    if (ComLogModel *log = Engine().LogForm())
        log->SetSecretExchange(frame, dev.OutgoingSecretBytes());
    Engine().SetSingleTry(!dev.OutgoingFrameMayBeRepeated());
    Engine().Send(reinterpret_cast<const uint8_t *>(frame.constData()), uint16_t(frame.size()));
}

void TNetworkProcess::Finished() { FNetwork.ProcessFinished(this); }

QString WithErrorPrefix(const QString &text)
{
    static const QString prefix = QStringLiteral("Error: ");
    // Text that already starts with the prefix is returned as it is: "No port" becomes "Error: No
    // port", and wrapping that again changes nothing.
    return text.startsWith(prefix) ? text : prefix + text;
}

bool IsBusyOrCrcLikeError(const THART_Generic &dev)
{
    switch (dev.GetLastFrameError()) {
    case hferr_CRC:
    case hferr_LEN: return true;
    // A frame without a frame error counts only when its response codes say busy; every other
    // frame error is not asked for again.
    case hferr_NONE: return IsBusy(dev.LastResponseCodes());
    default: return false;
    }
}

} // namespace orvex
