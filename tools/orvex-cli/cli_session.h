// SPDX-License-Identifier: GPL-3.0-or-later
// A device session for the verbs that talk to one field device: the serial port, the
// transport engine over it, and a generic device object whose builders lay out each
// request and whose handlers store each answer. One command at a time, waited for.
// Also what the verbs print alike: the report of named values and the error lines.
#pragma once

#include "cli.h"
#include "cli_outcome.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace orvex {
class TComEngine;
class THART_Generic;
class ComLogModel;
class TBaseStatusAndErrorHolder;
struct TStatusGroupDescription;
} // namespace orvex

namespace cli {

struct SessionOptions {
    QString port;
    int address = 0;       // polling address (0 to 63)
    int waitTimeout = 1000; // ms to the first answer byte
    int gapTime = 500;      // ms of silence that ends an answer
    int retries = 2;        // repeats after a missing or garbled answer (0 to 9)
    bool frameEnd = true;   // an answer ends with its complete frame, not only with the gap
};

// Reads the options every device verb shares (--port, --address, --timeout, --gap,
// --retries) out of args, leaving the rest. An error text, or empty.
QString takeSessionOptions(QStringList &args, SessionOptions &o, bool addressAllowed = true);

// How one command ended (see cli_outcome.h).
using SessionResult = Outcome;

class DeviceSession {
public:
    explicit DeviceSession(const SessionOptions &options);
    // The same with a device object of a maker's class (it lays out and reads that
    // device's own commands).
    DeviceSession(const SessionOptions &options, std::unique_ptr<orvex::THART_Generic> device);
    ~DeviceSession();
    DeviceSession(const DeviceSession &) = delete;
    DeviceSession &operator=(const DeviceSession &) = delete;

    // Opens the port; false with Message() telling why.
    bool Open();
    void Close();
    // Command 0 to the polling address, which gives the device's unique address.
    SessionResult Identify();
    // Command 11 with the tag, sent to the polling address.
    SessionResult IdentifyByTag(const QString &tag);
    // Command 21 with the long tag, sent to the polling address.
    SessionResult IdentifyByLongTag(const QString &longTag);
    // Builds with build() and runs the exchange: sends, waits for the answer (the engine
    // repeats a missing one), hands it to the device object; a garbled answer is sent again
    // up to the retry count. Message() tells any failure in a sentence.
    SessionResult Run(const std::function<bool()> &build);
    // One exchange as it stands: sends the request and waits for the engine's answer (the
    // engine repeats a missing one). False with Message() telling why; portFailed when the
    // port itself failed (the line hung up).
    bool Exchange(const QByteArray &request, QByteArray &answer, bool &portFailed);

    orvex::THART_Generic &Device() { return *m_dev; }
    orvex::ComLogModel &Log() { return *m_log; }
    const SessionOptions &Options() const { return m_options; }
    // Why the last command failed, in words; empty after success.
    QString Message() const { return m_message; }
    QByteArray LastRequest() const { return m_request; }
    QByteArray LastAnswer() const { return m_answer; }

    // The exit code for a result.
    static int ExitCodeOf(SessionResult r);

private:
    int deadlineMs() const;

    SessionOptions m_options;
    std::unique_ptr<orvex::ComLogModel> m_log;
    std::unique_ptr<orvex::TComEngine> m_engine;
    std::unique_ptr<orvex::THART_Generic> m_dev;
    QString m_message;
    QByteArray m_request;
    QByteArray m_answer;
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
// Ends a device verb that succeeded: the device status of the last answer joins the report,
// which is printed. Returns ExitOk.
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
