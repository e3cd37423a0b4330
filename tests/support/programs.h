// SPDX-License-Identifier: GPL-3.0-or-later
// Where the programs of this build are, for the tests that run them.
#pragma once

#include <QString>

namespace testsupport {

// The hartsim program (the simulated HART loop on a pseudo-terminal).
QString hartsimProgram();
// The orvex-cli program.
QString orvexCliProgram();

} // namespace testsupport
