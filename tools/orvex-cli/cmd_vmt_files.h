// SPDX-License-Identifier: GPL-3.0-or-later
// The file subcommands of orvex-cli vmt: the device's table saved to a file, a file loaded
// into the device's table (and written with --write), and a file checked without a device.
#pragma once

#include "cli.h"

namespace cli {

class Zr560Session;

bool isVmtFileSubcommand(const QString &sub);
// Runs the subcommand that starts ctx.args.
int runVmtFileSubcommand(CliContext &ctx);

// From the table subcommands: the device's table read (units first), and printed.
int readVmtTable(CliContext &ctx, Zr560Session &zs);
void printVmtTable(CliContext &ctx, Zr560Session &zs);

} // namespace cli
