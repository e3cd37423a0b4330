// SPDX-License-Identifier: GPL-3.0-or-later
// orvex-cli settings save / load: a ZR560's settings and table saved to a parameter file,
// and a parameter file matched against the device and written to it.
#pragma once

#include "cli.h"

namespace cli {

class Zr560Session;

// args: what is left of the line after the session options (FILE and the own options).
int settingsSave(CliContext &ctx, Zr560Session &zs, QStringList args);
int settingsLoad(CliContext &ctx, Zr560Session &zs, QStringList args, bool dryRun);

} // namespace cli
