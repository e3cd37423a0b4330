// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/programs.h"

namespace testsupport {

// Both paths are fixed at build time by the HARTSIM_PROGRAM and ORVEX_CLI_PROGRAM macros.
QString hartsimProgram() { return QStringLiteral(HARTSIM_PROGRAM); }

QString orvexCliProgram() { return QStringLiteral(ORVEX_CLI_PROGRAM); }

} // namespace testsupport
