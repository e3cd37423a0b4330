// SPDX-License-Identifier: GPL-3.0-or-later
// A device session for the verbs that talk to one field device: the network engine on the
// serial port (as detect, poll and tags have it), the device at the polling address
// identified through it and made the network's device as detection makes it, and every
// command and batch run by the network's single-device process, so retries, busy answers,
// the maker's rules and the remote-mode cancel are the windows' own. Ctrl-C cancels
// through the network. Also what the verbs print alike: the report of named values and
// the error lines.
#pragma once

#include "cli.h"
#include "cli_outcome.h"

#include "hart/hart_types.h"
#include "network/network_types.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

namespace orvex {
class THART_Generic;
class THARTNetwork;
class TNetworkDeviceSlot;
class TDeviceSlotFactory;
class TBaseStatusAndErrorHolder;
struct TStatusGroupDescription;
struct TComEngineEventLinks;
} // namespace orvex

namespace clinet {
class CliNetwork;
} // namespace clinet

namespace cli {

struct SessionOptions {
    QString port;
    int address = 0;       // polling address (0 to 63)
    // The device is reached by its unique address instead (one behind a HART-IP gateway).
    bool byLongAddress = false;
    std::array<uint8_t, 5> longAddress{};
    int waitTimeout = 1000; // ms to the first answer byte
    int gapTime = 500;      // ms of silence that ends an answer
    // The transport's repeats of a frame that got no answer or another device's (0 to 9);
    // the network asks again after a spoilt answer by its own rules.
    int retries = 2;
    bool frameEnd = true;   // an answer ends with its complete frame, not only with the gap
};

// Reads the options every device verb shares (--port, --address or --long-address,
// --timeout, --gap, --retries) out of args, leaving the rest. An error text, or empty.
QString takeSessionOptions(QStringList &args, SessionOptions &o, bool addressAllowed = true);

// How one command ended (see cli_outcome.h).
using SessionResult = Outcome;

class DeviceSession {
public:
    explicit DeviceSession(const SessionOptions &options);
    ~DeviceSession();
    DeviceSession(const DeviceSession &) = delete;
    DeviceSession &operator=(const DeviceSession &) = delete;

    // After an interrupt: the verb may run more (a read-back of what reached the device).
    void ResumeAfterInterrupt();

    // The slot the device takes once identified when fits says its identity is the slot's
    // kind (a verb of one maker's device hands in that maker's slot, so what it set on the
    // slot's device object before stays). Otherwise the device gets the slot the factory
    // makes, as detection gives it.
    void PrepareSlot(std::unique_ptr<orvex::TNetworkDeviceSlot> slot, std::function<bool(const orvex::TDevice &)> fits);

    // Opens the port; false with Message() telling why.
    bool Open();
    void Close();
    // Command 0 to the polling address (or, with a long address given, in a long frame to
    // that address), which gives the device's identity; the device then becomes the
    // network's.
    SessionResult Identify();
    // Command 11 with the tag, sent to the polling address.
    SessionResult IdentifyByTag(const QString &tag);
    // Command 21 with the long tag, sent to the polling address.
    SessionResult IdentifyByLongTag(const QString &longTag);
    // Builds the request with build() and sends it with the network's SendOneCmd: the
    // network repeats and judges as for a window. Message() tells any failure in a sentence.
    SessionResult Run(const std::function<bool()> &build);
    // Runs the device's batch list with StartSingleBatchCommandList under the status;
    // progress(done) after each handled answer.
    SessionResult RunBatch(orvex::TSystemStatus status, const std::function<void(int done)> &progress = {});

    // The network's device once identified (before: the one that is to be identified).
    orvex::THART_Generic &Device() { return *m_dev; }
    orvex::THARTNetwork &Network();
    // The network engine with its event loop and signal handling, and the device's index
    // in the network once identified (-1 before): for verbs that run a process of their own.
    clinet::CliNetwork &Cli() { return *m_cn; }
    int DeviceIndex() const { return m_index; }
    const SessionOptions &Options() const { return m_options; }
    // Where the device is asked: "polling address 3" or "long address E0 F1 00 01 11".
    QString Where() const;
    // Why the last command failed, in words; empty after success.
    QString Message() const { return m_message; }
    // The answer that ended the last command or batch with an error: its response codes and
    // command number (a remote-mode cancel sent at the end is answered later).
    const orvex::THART_ResponsesCode_ErrorStatus &FailedResponseCodes() const { return m_failure.codes; }
    int FailedCommand() const { return m_failure.command; }
    // The field device status of the last answer that was taken.
    uint8_t LastDeviceStatus() const { return m_lastStatus; }

    // The exit code for a result.
    static int ExitCodeOf(SessionResult r);

private:
    // What the answer that ends a command with an error said, kept before anything else
    // is sent.
    struct Failure {
        bool taken = false;
        bool noAnswer = false;
        Verdict verdict;
        QString garbled;
        orvex::THART_ResponsesCode_ErrorStatus codes{};
        int command = -1;
        QString networkText;
    };
    enum class End { Running, Done, Error, Cancelled };

    SessionResult IdentifyWith(const std::function<bool(orvex::THART_Generic &)> &build);
    bool StopAsked();
    void Begin(const std::function<void(int)> &progress);
    SessionResult Wait();
    SessionResult Judge();
    void TakeFailure(const QString &networkText);
    void RestartGuard();
    int deadlineMs() const;

    SessionOptions m_options;
    std::unique_ptr<orvex::TDeviceSlotFactory> m_factory; // outlives the network that uses it
    std::unique_ptr<clinet::CliNetwork> m_cn;
    std::unique_ptr<orvex::TComEngineEventLinks> m_engineLink;
    std::unique_ptr<orvex::TNetworkDeviceSlot> m_slot; // until the device takes it
    std::function<bool(const orvex::TDevice &)> m_slotFits;
    std::unique_ptr<orvex::THART_Generic> m_placeholder; // Device() before anything is identified
    orvex::THART_Generic *m_dev = nullptr;
    int m_index = -1;
    QString m_message;
    Failure m_failure;
    End m_end = End::Running;
    int32_t m_refused = 0;
    int m_done = 0;
    bool m_stalled = false;
    uint8_t m_lastStatus = 0;
    std::function<void(int)> m_progress;
    struct Guard;
    std::unique_ptr<Guard> m_guard;
};

// What a device verb prints: named values in order. Text mode prints "name: value" lines,
// JSON mode one object with the same names.
class Report {
public:
    void add(const QString &name, const QJsonValue &value) { m_fields.append({name, value}); }
    // A single-precision value as its shortest text (2.5, 0.1), not its double expansion.
    void addFloat(const QString &name, float value);
    void print(CliContext &ctx) const;
    QJsonObject toJson() const;

private:
    QList<QPair<QString, QJsonValue>> m_fields;
};

// A float as the shortest text that reads back as the same single.
QString floatText(float value);
// A JSON number as readable text: a whole number as its exact digits (1000000, not 1e+06),
// any other as floatText.
QString numberText(const QJsonValue &value);
// The identity a command 0 answer gave, in the report.
void addIdentity(Report &r, const orvex::THART_Generic &dev);
// The device variables of the dynamic variables that a command 50 or 51 answer gave.
void addAssignments(Report &r, const orvex::THART_Generic &dev);
// "Caption: bit, bit" for each group of the holder whose bytes have a named bit set.
QStringList statusGroupTexts(const orvex::TBaseStatusAndErrorHolder &holder,
                             const QList<orvex::TStatusGroupDescription> &groups);
// Names of the set bits of a field device status byte ("Configuration changed", ...).
QStringList fieldDeviceStatusTexts(uint8_t status);
// Opens the session's port and reads command 0 at its polling address, as every verb that
// then talks to the device in long frames starts. ExitOk, or the failure printed (failVerb)
// and its exit code.
int openAndIdentify(CliContext &ctx, const char *verb, DeviceSession &s);
// Ends a device verb that succeeded: the device status of the last answer taken joins the
// report, which is printed. Returns ExitOk.
int printReport(CliContext &ctx, Report &r, DeviceSession &s);

// "orvex-cli VERB: message" on stderr (a line of a verb that goes on, or one whose JSON
// object is printed elsewhere); returns exitCode.
int verbError(CliContext &ctx, const char *verb, int exitCode, const QString &message);
// Wrong input: "orvex-cli VERB: message", the verb's first usage line and where the full
// help is; returns ExitUsage.
int inputError(CliContext &ctx, const char *verb, const QString &message);
// Prints the failure of a verb (and, with --json, extra with "ok": false, "error" and
// "exit_code") and returns its exit code.
int failVerb(CliContext &ctx, const char *verb, int exitCode, const QString &message, const QJsonObject &extra = {});

} // namespace cli
