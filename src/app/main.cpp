// SPDX-License-Identifier: GPL-3.0-or-later
// Orvex: configure and watch HART field instruments.
#include "app/orvex_main.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return orvex::RunOrvex(app);
}
