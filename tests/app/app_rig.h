// SPDX-License-Identifier: GPL-3.0-or-later
// What the window tests share: a simulated loop on a real pseudo-terminal in this process
// (a ZR560 at 0 and another maker's device at 3, answering at once), a private settings
// and runtime folder, and an answerer that records every message box and answers it.
#pragma once

#include "app/message_dlg.h"
#include "sim/pty_host.h"
#include "sim/sim_bus.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <functional>
#include <memory>

namespace orvex {
class TNodeNetworkSettingsHolder;
class TNodeListForm;
} // namespace orvex

// The values and status a simulated device reports.
struct SimState {
    float pv = 1.25f;
    float current = 8.0f;
    float percent = 25.0f;
    float sv = 2.5f, tv = 3.5f, qv = 4.5f;
    std::array<uint8_t, 9> status{}; // command 48 bytes
    QByteArray tag, descriptor, message;
};

class SimLoop {
public:
    SimLoop();
    ~SimLoop();
    QString Path() const { return host.SlavePath(); }
    hartsim::SimDevice &Zr560() { return *bus.DeviceAt(0); }
    // Requests heard with the command number.
    int Requests(int command) const;
    void ClearRequests() { heard.clear(); }
    void HangUp() { host.HangUp(); }

    hartsim::SimBus bus;
    hartsim::PtyHost host{bus};
    std::shared_ptr<SimState> zr560 = std::make_shared<SimState>();
    std::shared_ptr<SimState> other = std::make_shared<SimState>();
    QList<int> heard;
};

// Gives a simulated device the commands the windows use (1, 2, 3, 6, 12, 13, 15, 17, 18, 48).
void AddWindowCommands(hartsim::SimDevice &device, std::shared_ptr<SimState> state);

// Records and answers message boxes.
struct BoxAnswers {
    BoxAnswers();
    ~BoxAnswers();
    QStringList texts;
    QList<int> queue;        // answers to give in order
    int fallback = orvex::TMessageDlg::Yes;
    QString lastText() const { return texts.isEmpty() ? QString() : texts.last(); }
    bool saw(const QString &text) const { return texts.contains(text); }
};

// A private XDG configuration and runtime folder for the process.
struct PrivateFolders {
    PrivateFolders();
    QTemporaryDir dir;
    QString config() const { return dir.path() + QStringLiteral("/config"); }
    QString runtime() const { return dir.path() + QStringLiteral("/runtime"); }
};

// Quick network settings for tests: short answer timing, detection over 0..endAddress.
void FastSettings(orvex::TNodeNetworkSettingsHolder &s, const QString &port, int endAddress = 4);

// Runs every event already queued (answers the window deferred, end events) and waits until
// the node's network is idle with no exchange on the line, then runs the queue once more.
// True when that state was reached: anything the window was going to send has been sent
// and answered by then.
bool Settled(orvex::TNodeListForm *form, int timeoutMs = 5000);
