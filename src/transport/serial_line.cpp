// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/serial_line.h"

namespace orvex {

// Defaulted out of line, so the class's virtual table is emitted in this file.
SerialLine::~SerialLine() = default;

// A fault is fatal only when its message equals one of the three constants exactly; any other
// text, even one that contains them, is informational.
bool IsFatalPortFault(const QString &portMessage)
{
    return portMessage == QLatin1String(kPortPurgeFailed) || portMessage == QLatin1String(kPortWriteFailed)
        || portMessage == QLatin1String(kPortReadFailed);
}

void SerialLine::detachEvents()
{
    OnRxChar = nullptr;
    OnBeforeOpen = nullptr;
    OnAfterOpen = nullptr;
    OnBeforeClose = nullptr;
    OnAfterClose = nullptr;
    OnError = nullptr;
    OnNotice = nullptr;
    OnRequestRefused = nullptr;
}

} // namespace orvex
