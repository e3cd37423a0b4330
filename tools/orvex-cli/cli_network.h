// SPDX-License-Identifier: GPL-3.0-or-later
// What the network verbs (detect, poll, tags) share: a network engine on the real serial
// port (its options are read by cli_options.h), and Ctrl-C turned into the engine's own cancel.
#pragma once

#include "cli.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace cli {
struct LineOptions;
} // namespace cli

namespace orvex {
class THARTNetwork;
class THART_Generic;
} // namespace orvex

namespace clinet {

// A network engine on the port, with Ctrl-C (SIGINT) delivered through a self-pipe to
// onInterrupt on the event loop; nothing runs inside the signal handler.
class CliNetwork {
public:
    explicit CliNetwork(const cli::LineOptions &options);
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
