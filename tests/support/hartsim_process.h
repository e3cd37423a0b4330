// SPDX-License-Identifier: GPL-3.0-or-later
// The hartsim program running beside a test: started with the given arguments, its
// pseudo-terminal's path read from the first line it prints, ended when the object goes.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

struct HartsimProcess {
    QProcess process;
    QString port; // empty when the program did not start or ended before printing it

    explicit HartsimProcess(const QStringList &args);
    ~HartsimProcess();
    HartsimProcess(const HartsimProcess &) = delete;
    HartsimProcess &operator=(const HartsimProcess &) = delete;
};

// The same with --fast in front: answers at once instead of paced at 1200 baud.
struct FastHartsim : HartsimProcess {
    explicit FastHartsim(const QStringList &args);
};

} // namespace testsupport
