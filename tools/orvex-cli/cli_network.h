// SPDX-License-Identifier: GPL-3.0-or-later
// What the network verbs (detect, poll, tags) share: the options of the line, a network
// engine on the real serial port, and Ctrl-C turned into the engine's own cancel.
#pragma once

#include "cli.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace orvex {
class THARTNetwork;
class THART_Generic;
} // namespace orvex

namespace clinet {

struct LineOptions {
    QString port;
    int waitTimeout = 800; // the network settings' defaults
    int gapTime = 800;
    bool frameEnd = true;
};

// Reads one option of the line at args[i] (and its value). Returns true when it was a line
// option; *error is set when its value is wrong.
bool parseLineOption(const QStringList &args, int &i, LineOptions &o, QString *error);
// The same help text for every network verb.
extern const char lineOptionsHelp[];

bool toInt(const QString &text, int min, int max, int *value);

// A network engine on the port, with Ctrl-C (SIGINT) delivered through a self-pipe to
// onInterrupt on the event loop; nothing runs inside the signal handler.
class CliNetwork {
public:
    explicit CliNetwork(const LineOptions &options);
    ~CliNetwork();

    // Opens the port; false with the reason.
    bool Open(QString *error);
    orvex::THARTNetwork &Net() { return *m_net; }
    // Runs the event loop until Quit (at once when Quit came first).
    int Exec();
    void Quit(int code);
    // Called on the event loop for each Ctrl-C; by default it cancels whatever the network runs.
    std::function<void()> onInterrupt;
    bool Interrupted() const { return m_interrupted; }

private:
    struct SignalPipe;
    std::unique_ptr<orvex::THARTNetwork> m_net;
    std::unique_ptr<SignalPipe> m_signals;
    bool m_interrupted = false;
    int m_code = 0;
    std::function<void(int)> m_quit;
    bool m_quitPending = false;
};

// Runs a normal scan (0 to last, all devices) and waits for its end. False when it could
// not run to its end; *error tells why.
bool detectAll(CliNetwork &cn, uint8_t last, QString *error);

// "97.EC.00A1B2"
QString identLabel(const orvex::THART_Generic &dev);

} // namespace clinet
