// SPDX-License-Identifier: GPL-3.0-or-later
// What the programming window tests share: the simulator's whole ZR560 (transmitter and
// maker commands, with its own device options) on a real pseudo-terminal, its clock in the
// test's hand, and every request it heard with its data; a main window with the network
// detected; and the device's programming window opened through the node window.
#pragma once

#include "app_rig.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <memory>

namespace hartsim {
class SimTransmitter;
class SimZr560;
} // namespace hartsim

namespace orvex {
class THARTGenericPrgWForm;
class TOrvex2_MainForm;
class TNodeListForm;
} // namespace orvex

struct HeardRequest {
    int command = 0;
    QByteArray data;
};

class PrgLoop {
public:
    // modelOptions: the ZR560's options ("password=tank1", "probe=9000", ...).
    explicit PrgLoop(const QStringList &modelOptions = {}, int hartRevision = 5);
    ~PrgLoop();
    QString Path() const { return host.SlavePath(); }
    // A second ZR560 at the address (for address conflicts).
    void AddSecondZr560(uint8_t address);

    QList<int> Commands() const;
    int Requests(int command) const;
    // The data of the last request with the command (empty when none).
    QByteArray LastData(int command) const;
    void Clear() { heard.clear(); }

    hartsim::SimBus bus;
    hartsim::PtyHost host{bus};
    std::shared_ptr<hartsim::SimTransmitter> transmitter;
    std::shared_ptr<hartsim::SimZr560> zr560;
    qint64 clockMs = 100000;
    QList<HeardRequest> heard;
};

// A main window with a network on the loop, the devices detected and the tags read.
struct PrgWindowRig {
    explicit PrgWindowRig(PrgLoop &loop, int endAddress = 0);
    ~PrgWindowRig();
    bool Detect();
    // Opens the programming window of the device in the row through the node window.
    orvex::THARTGenericPrgWForm *Open(int row = 0);
    orvex::THARTGenericPrgWForm *Window(int row = 0) const;
    // Everything sent and answered, the network idle.
    bool Settled(int timeoutMs = 10000);

    PrivateFolders folders;
    BoxAnswers boxes;
    PrgLoop &loop;
    std::unique_ptr<orvex::TOrvex2_MainForm> main;
    orvex::TNodeListForm *form = nullptr;
    int endAddress;
};
