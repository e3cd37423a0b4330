// SPDX-License-Identifier: GPL-3.0-or-later
// hartsim --script: timed changes of a running device, so a master meets real transitions.
// A script is a list of steps separated by ";" or new lines, each "TIME [@ADDRESS] VERB
// ARGS...": TIME counts from the simulator's start (500ms, 10s, 2m, 1h), ADDRESS picks the
// device by its polling address (default: the first device). Example:
//   "10s level-lost on; 20s level-lost off; 30s level 3.2"
// Verbs come from one table; a new verb is one more entry with its argument parser.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace hartsim {

class SimDevice;
class SimTransmitter;

// What a step acts on.
struct SimScriptTarget {
    SimDevice *device = nullptr;
    SimTransmitter *transmitter = nullptr;
};

using SimScriptAction = std::function<void(SimScriptTarget &target)>;

struct SimScriptVerb {
    QString name;
    QString arguments; // for the help text: "on|off", "METRES"
    QString help;
    // Checks the arguments and builds the action; false with the reason otherwise.
    std::function<bool(const QStringList &args, SimScriptAction *action, QString *error)> parse;
};

// The verb table, in help order.
const QList<SimScriptVerb> &SimScriptVerbs();
// Adds a verb (a device kind with changes of its own); a verb of the same name is replaced.
void AddSimScriptVerb(const SimScriptVerb &verb);

struct SimScriptStep {
    qint64 atMs = 0;
    int address = -1; // -1: the first device
    QString text;     // the step as written, for the log
    SimScriptAction apply;
};

// Parses a whole script; steps come back ordered by time (steps of the same time keep their
// order). False with the reason and the step's number on any error; nothing is run then.
bool ParseSimScript(const QString &text, QList<SimScriptStep> *steps, QString *error);
QString SimScriptHelp();

// Runs the steps: Start() arms a timer for each, RunUntil() applies every step due by then
// (tests call it with their own times).
class SimScriptRunner : public QObject {
public:
    using Resolver = std::function<SimScriptTarget(int address)>;
    SimScriptRunner(QList<SimScriptStep> steps, Resolver resolve, QObject *parent = nullptr);

    void Start();
    void RunUntil(qint64 ms);
    int Pending() const { return int(m_steps.size() - m_next); }

    // Each applied step, or a step whose device does not exist.
    std::function<void(const SimScriptStep &step, bool applied)> OnStep;

private:
    QList<SimScriptStep> m_steps;
    Resolver m_resolve;
    qsizetype m_next = 0;
};

} // namespace hartsim
