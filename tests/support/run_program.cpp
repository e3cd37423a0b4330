// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/run_program.h"

#include <QJsonDocument>
#include <QProcess>

namespace testsupport {

// Runs a program with QProcess, optionally with a setup function in the child or bytes on standard
// input, and collects the exit code and both outputs once it ends normally. A failure to start, a
// crash or a timeout leaves the result at its defaults, exitCode -1 with empty outputs.
QJsonObject ProgramResult::json() const { return QJsonDocument::fromJson(out).object(); }

ProgramResult runProgram(const QString &program, const QStringList &args, int timeoutMs)
{
    // An empty function, so no child modifier is set.
    return runProgram(program, args, timeoutMs, {});
}

ProgramResult runProgram(const QString &program, const QStringList &args, int timeoutMs,
                         const std::function<void()> &childSetup)
{
    QProcess p;
    if (childSetup)
        p.setChildProcessModifier(childSetup);
    p.start(program, args);
    ProgramResult r;
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

ProgramResult runProgramWithInput(const QString &program, const QStringList &args, const QByteArray &input,
                                  int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    ProgramResult r;
    if (!p.waitForStarted(timeoutMs))
        return r;
    // The write channel closes after the input, so the program sees end of input once the bytes
    // are through.
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace testsupport
