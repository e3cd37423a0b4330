// SPDX-License-Identifier: GPL-3.0-or-later
// Orvex: configure and watch HART field instruments.
#include "app/app_options.h"
#include "app/orvex_main.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Before QApplication: --help and --version answer without a display.
    if (orvex::TAppOptions::PrintHelpOrVersion(argc, argv))
        return 0;
    QApplication app(argc, argv);
    return orvex::RunOrvex(app);
}
