// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/hartsim_process.h"

#include "support/programs.h"

namespace testsupport {

// Starts the hartsim program, waits up to five seconds for its start, then reads its first printed
// line as the port path; the destructor asks it to end and kills it if it has not within five
// seconds.
HartsimProcess::HartsimProcess(const QStringList &args)
{
    process.start(hartsimProgram(), args);
    if (!process.waitForStarted(5000))
        return;
    // Waits until a whole line is there or the program has ended; after an end, readLine gives
    // what is left, possibly empty.
    while (!process.canReadLine() && process.state() == QProcess::Running)
        process.waitForReadyRead(5000);
    port = QString::fromLocal8Bit(process.readLine()).trimmed();
}

HartsimProcess::~HartsimProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
}

FastHartsim::FastHartsim(const QStringList &args) : HartsimProcess(QStringList{QStringLiteral("--fast")} + args) {}

} // namespace testsupport
