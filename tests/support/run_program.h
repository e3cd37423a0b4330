// SPDX-License-Identifier: GPL-3.0-or-later
// A program run to its end: its exit code and everything it wrote.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace testsupport {

struct ProgramResult {
    int exitCode = -1; // -1 when the program did not start, crashed or did not end in time
    QByteArray out;
    QByteArray err;
    // Standard output read as one JSON object (empty when it is none).
    QJsonObject json() const;
};

// Runs program with args and waits up to timeoutMs for its end.
ProgramResult runProgram(const QString &program, const QStringList &args, int timeoutMs = 30000);
// The same with childSetup run in the child before the program starts (limits, signals).
ProgramResult runProgram(const QString &program, const QStringList &args, int timeoutMs,
                         const std::function<void()> &childSetup);
// The same with input on the program's standard input (closed after it).
ProgramResult runProgramWithInput(const QString &program, const QStringList &args, const QByteArray &input,
                                  int timeoutMs = 30000);

} // namespace testsupport
