// SPDX-License-Identifier: GPL-3.0-or-later
// What the programming window tests share: the simulator's whole ZR560 (transmitter and
// maker commands, with its own device options) on a real pseudo-terminal, its clock in the
// test's hand, and every request it heard with its data; a main window with the network
// detected; and the device's programming window opened through the node window.
#pragma once

#include "app_rig.h"

#include <QByteArray>
#include <QPointF>
#include <QList>
#include <QStringList>
#include <memory>

class QComboBox;
class QDoubleSpinBox;

namespace hartsim {
class SimTransmitter;
class SimZr560;
} // namespace hartsim

namespace orvex {
class THARTGenericPrgWForm;
class THARTQorZR560PrgWForm;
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

// Commands of reading all settings of the simulated ZR560 (its table empty).
extern const QList<int> kZr560ReadAll;
extern const QString kConfirmUpload;

// Answers the password dialogs with the entries given, in order.
struct PasswordAnswers {
    QStringList entries;
    QStringList captions;
    PasswordAnswers();
    ~PasswordAnswers();
};

// The ZR560 window open on the simulated ZR560, its settings read.
struct Zr560Window {
    PrgLoop loop;
    PrgWindowRig rig;
    orvex::THARTQorZR560PrgWForm *w = nullptr;

    explicit Zr560Window(const QStringList &options = {});
    bool Open(bool read = true);
    QDoubleSpinBox *Spin(int number) const;
    QComboBox *Combo(int number) const;
    // As the user picks the item.
    void Choose(int number, int index) const;
    float P(int number) const;
    // "Send" with the answers to its questions.
    bool Send(const QList<int> &answers = {orvex::TMessageDlg::Yes});
    // A table of points (input, output) as the user leaves it.
    void EditTable(const QList<QPointF> &points) const;
    QStringList LogLines() const;
};
