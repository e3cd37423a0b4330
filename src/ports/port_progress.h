// SPDX-License-Identifier: GPL-3.0-or-later
// The steps of building the port list, as its progress events name them.
#pragma once

#include <QString>

namespace orvex {

enum TCommUpdateProgressStates : int {
    prst_IDLE,
    prst_Wait,
    prst_END,
    prst_StartSearchPort,
    prst_SearchPortNext,
    prst_OKFoundPort,
    prst_OKFoundPortAndAdd,
    prst_OkPortIsHere,
    prst_TestPortUsedOther,
    prst_PortUsedOther,
    prst_PortOKFree,
    prst_PortDisappeared,
    prst_StartUpdateItem,
    prst_EndUpdateItem,
    prst_USBMODEMSearch,
    prst_USBMODEMUpdateSearch,
    prst_USBMODEMFound,
    prst_USBMODEMNotFound,
    prst_USBMODEMStartUpdateItem,
    prst_USBMODEMEndUpdateItem,
    prst_TestUSBModemIsQuormatModem,
    prst_QuormatModemFound,
    prst_QuormatModemNotFound,
    prst_USBMODEMFoundAndAddNewItem,
    prst_USBMODEMTestPortUsedOther,
    prst_USBMODEMPortUsedOther,
    prst_USBMODEMPortOKFree,
    prst_USBMODEMPortDisappeared,
    prst_SearchUSBAndBTPair,
    prst_SearchEndUSBAndBTPair,
    prst_TestUSBAndBTPairIsOk,
    prst_USBAndBTPairOkFound,
    prst_USBAndBTPairNotOkNotFound,
};

// The message of a state; prst_Wait repeats lastMessage.
QString GetProgressMessage(TCommUpdateProgressStates state, const QString &lastMessage = {});

} // namespace orvex
