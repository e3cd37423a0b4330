// SPDX-License-Identifier: GPL-3.0-or-later
#include "ports/port_progress.h"

namespace orvex {

// Each state maps to one fixed text, with two exceptions. prst_IDLE shows nothing. prst_Wait hands
// back lastMessage unchanged, so a step that is still waiting keeps the previous text on screen.
// For example, GetProgressMessage(prst_Wait, "Start update") returns "Start update", and with the
// default argument it returns an empty string.
QString GetProgressMessage(TCommUpdateProgressStates state, const QString &lastMessage)
{
    switch (state) {
    case prst_IDLE: return {};
    // Only this case reads lastMessage; every other case ignores it.
    case prst_Wait: return lastMessage;
    case prst_END: return QStringLiteral("End Search/Update Communication port list.");
    case prst_StartSearchPort: return QStringLiteral("Start Search Communication ports...");
    case prst_SearchPortNext: return QStringLiteral("Ok, Search Next port item...");
    case prst_OKFoundPort: return QStringLiteral("Ok, Found port...");
    case prst_OKFoundPortAndAdd: return QStringLiteral("Ok, Found port and add to list...");
    case prst_OkPortIsHere: return QStringLiteral("Ok, port is Here...");
    case prst_TestPortUsedOther: return QStringLiteral("Ok, test port used other program...");
    case prst_PortUsedOther: return QStringLiteral("Yes, port used other programs");
    case prst_PortOKFree: return QStringLiteral("No, port is free...");
    // Both "disappeared" states, the plain port one and the USB modem one below, give the same
    // text, so the message alone does not say which search lost the port.
    case prst_PortDisappeared: return QStringLiteral("Port disappeared");
    case prst_StartUpdateItem: return QStringLiteral("Start update");
    case prst_EndUpdateItem: return QStringLiteral("End update");
    // The USB modem states have texts of their own, even where they read almost like the plain
    // port states above.
    case prst_USBMODEMSearch: return QStringLiteral("Start Search USB Modems...");
    case prst_USBMODEMUpdateSearch: return QStringLiteral("Start Update USB Modems list...");
    case prst_USBMODEMFound: return QStringLiteral("Ok, Found USB Modems");
    case prst_USBMODEMNotFound: return QStringLiteral("Not Found USB Modem");
    case prst_USBMODEMStartUpdateItem: return QStringLiteral("Start update item");
    case prst_USBMODEMEndUpdateItem: return QStringLiteral("End update item");
    case prst_TestUSBModemIsQuormatModem: return QStringLiteral("Test, modem is compatible Modem...");
    case prst_QuormatModemFound: return QStringLiteral("Yes, this USB modem is compatible Modem");
    case prst_QuormatModemNotFound: return QStringLiteral("No, this USB modem is not compatible Modem");
    case prst_USBMODEMFoundAndAddNewItem: return QStringLiteral("New added...");
    case prst_USBMODEMTestPortUsedOther: return QStringLiteral("Test port used other...");
    case prst_USBMODEMPortUsedOther: return QStringLiteral("Port used other.");
    case prst_USBMODEMPortOKFree: return QStringLiteral("Port OK, free");
    case prst_USBMODEMPortDisappeared: return QStringLiteral("Port disappeared");
    case prst_SearchUSBAndBTPair: return QStringLiteral("Start search USB-BT modem pair...");
    case prst_SearchEndUSBAndBTPair: return QStringLiteral("End search");
    case prst_TestUSBAndBTPairIsOk: return QStringLiteral("Test USB-BT pair...");
    case prst_USBAndBTPairOkFound: return QStringLiteral("USB-BT pair ok");
    case prst_USBAndBTPairNotOkNotFound: return QStringLiteral("USB-BT pair not found");
    }
    // The enumeration is int-based, so a number cast into it that is not one of its members
    // matches no case and ends here with an empty string, the same result as prst_IDLE.
    return {};
}

} // namespace orvex
