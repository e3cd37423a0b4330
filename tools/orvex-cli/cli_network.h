// SPDX-License-Identifier: GPL-3.0-or-later
// What the verbs on a serial port share (detect, poll, tags, and the device verbs through
// their session): a network engine on the real port (its options are read by
// cli_options.h), and Ctrl-C turned into the engine's own cancel.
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

class ListeningLine;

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
    // Lets a verb go on after an interrupt to tell what the interrupted work left behind (a
    // read-back); a further signal interrupts that too.
    void ClearInterrupted() { m_interrupted = false; }
    // The port failed (the line hung up) since it was opened.
    bool PortFailed() const;
    // The line under the engine, with the bytes of the last answer.
    ListeningLine &Line() { return *m_line; }

private:
    struct SignalPipe;
    ListeningLine *m_line = nullptr; // owned by the network's transport
    std::unique_ptr<orvex::THARTNetwork> m_net;
    std::unique_ptr<SignalPipe> m_signals;
    bool m_interrupted = false;
    int m_code = 0;
    std::function<void(int)> m_quit;
    bool m_quitPending = false;
};

// Runs a normal scan (0 to last, all devices) and waits for its end. False when it could
// not run to its end; *error tells why. *answered counts the devices that answered command 0
// (listed or not), *answeredAt lists their polling addresses.
bool detectAll(CliNetwork &cn, uint8_t last, QString *error, int *answered = nullptr,
               QList<int> *answeredAt = nullptr);

// Why the bytes that came to command 0 at a polling address were not taken, in a sentence;
// empty when nothing came.
QString whyNotTaken(const QByteArray &bytes, uint8_t address);

// What went wrong with the last exchange with dev, in a sentence: the port, no answer, or
// the fault of the answer that came (from the device object's codes, not its texts).
QString lastExchangeProblem(CliNetwork &cn, const orvex::THART_Generic &dev);

// "97.EC.00A1B2"
QString identLabel(const orvex::THART_Generic &dev);
// "address 3 (97.EC.00A1B2)"
QString deviceName(const orvex::THART_Generic &dev);

} // namespace clinet
