// SPDX-License-Identifier: GPL-3.0-or-later
// What the ZR560 verbs (settings, echo, vmt, status, unlock) share: a device session whose
// device becomes the network's in the ZR560's slot (its device object with the built-in
// parameter list, the table and the echo-curve holder, as detection makes it), and the
// device object's prepared batches run by the network's single-device process.
#pragma once

#include "cli_session.h"

#include <functional>
#include <memory>

namespace orvex {
class THART_QorZR560;
class TDev_HartQorZR560;
class TDev_HartQorGeneric;
class TParameterItems;
class TParameterItem;
class TOscilloscopeDataHolderForCorvanePC;
} // namespace orvex

namespace cli {

class Zr560Session {
public:
    explicit Zr560Session(const SessionOptions &options);
    ~Zr560Session();

    DeviceSession &Session() { return *m_session; }
    orvex::THART_QorZR560 &Dev() { return *m_dev; }
    orvex::TParameterItems &P();
    const orvex::TOscilloscopeDataHolderForCorvanePC &Echo() const;

    // Opens the port, reads command 0 and makes sure the device is a ZR560. ExitOk, or the
    // failure printed (as verb) and its exit code.
    int Open(CliContext &ctx, const char *verb);
    // The same, where the verb also serves the maker's other transmitters: such a device
    // (in its own slot, as detection gives it) is taken too; QorGenericSlot() tells which.
    int OpenZR560OrQorGeneric(CliContext &ctx, const char *verb);
    // The identified device's slot when it is one of the maker's other transmitters.
    orvex::TDev_HartQorGeneric *QorGenericSlot();

    // Runs the device object's batch list through the network under the status (a batch
    // that names none runs as a write: never sent again after a spoilt answer).
    // progress(done) after each handled answer. Ok, or how it failed with Message()
    // telling why in words.
    SessionResult RunBatch(const std::function<void(int done)> &progress = {});
    SessionResult RunBatch(orvex::TSystemStatus status, const std::function<void(int done)> &progress = {});
    QString Message() const { return m_message; }
    // The failure of a batch printed as verb's error; its exit code.
    int FailBatch(CliContext &ctx, const char *verb, SessionResult r);
    // What FailBatch would say about the last batch, without saying it.
    QString FailureText(SessionResult r) const;

    // The read-all batch (every setting and the table); ExitOk or the failure printed.
    int ReadAll(CliContext &ctx, const char *verb);

private:
    std::unique_ptr<DeviceSession> m_session;
    orvex::TDev_HartQorZR560 *m_slot = nullptr; // the session's, then the network's
    orvex::THART_QorZR560 *m_dev = nullptr;     // the slot's
    orvex::TOscilloscopeDataHolderForCorvanePC *m_echo = nullptr; // owned by the device
    QString m_message;
    bool m_lastBatchReads = false; // the last batch only read: a write protection cannot refuse it
};

// The --service-code option (0 to 65535), taken out of args into code; an error text, or
// empty (code untouched without the option).
QString takeServiceCode(QStringList &args, int &code);

// A parameter number as the user writes it: "P05", "p5" or "5". -1 when it is none.
int parseParameterNumber(const QString &text);

// A line of progress on standard error when it is a terminal ("text 3/25" rewritten in
// place, cleared at the end); nothing otherwise.
class ProgressLine {
public:
    explicit ProgressLine(CliContext &ctx);
    ~ProgressLine();
    void show(const QString &text);
    void clear();

private:
    CliContext &m_ctx;
    bool m_tty = false;
    bool m_shown = false;
};

} // namespace cli
