// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start: options, the one-copy rule, the settings file, the splash and the
// main window. Shared by the program and by tools that drive the same start-up.
#pragma once

#include <functional>

class QApplication;

namespace orvex {

class TOrvex2_MainForm;

struct TOrvexStart {
    // Called once the main window is shown; the splash is skipped when set.
    std::function<void(TOrvex2_MainForm &main)> AfterShow;
};

// Runs the program to its end and returns the exit code.
int RunOrvex(QApplication &app, const TOrvexStart &start = {});

} // namespace orvex
