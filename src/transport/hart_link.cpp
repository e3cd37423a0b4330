// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/hart_link.h"

namespace orvex {

const QString THartLink::TerminatedErrorText = QStringLiteral("A kommunikációs port megszünt!");

// A value outside the enum falls through the switch and yields an empty string.
QString ComStateTextOf(TComState state)
{
    switch (state) {
    case cst_IDLE: return QStringLiteral("IDLE");
    case cst_TX: return QStringLiteral("TX");
    case cst_WAIT: return QStringLiteral("WAIT");
    case cst_RX: return QStringLiteral("RX");
    case cst_READY: return QStringLiteral("READY");
    case cst_TIMEDOUT: return QStringLiteral("TIMEDOUT");
    case cst_FAILED: return QStringLiteral("FAILED");
    }
    return {};
}

THartLink::~THartLink() = default;

void THartLink::AdoptListenersOf(THartLink &old)
{
    // Each listener record of the replaced link is registered here too; nothing here unregisters
    // them from the old link.
    old.FEventLinks.ForEach([this](TComEngineEventLinks &link) { RegisterLink(&link); });
    // A log already set on this link is kept; only a missing one is taken from the old link.
    if (!FLogForm)
        FLogForm = old.FLogForm;
}

void THartLink::DetachOwnerEvents()
{
    // Clears every owner event so that no callback reaches the owner from now on; registered
    // listener records are left in place.
    OnReceived = nullptr;
    OnError = nullptr;
    OnErrorByDataSend = nullptr;
    OnMessage = nullptr;
    OnStateChanged = nullptr;
    OnComStateChanged = nullptr;
    OnComEngineTerminatedError = nullptr;
    OnStartConnecting = nullptr;
    OnConnectingEnd = nullptr;
    OnDisconnected = nullptr;
}

} // namespace orvex
