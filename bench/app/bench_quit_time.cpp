// SPDX-License-Identifier: GPL-3.0-or-later
// How long quitting takes: the main window with networks on simulated loops (each a ZR560
// on its own pseudo-terminal) is closed, and the close and the window's destruction are
// timed. Three cases: networks just added (port closed), detected (port open, idle), and
// polling.   bench_quit_time [NETWORKS] [ROUNDS]     (default 10 networks, 3 rounds)
#include "app/main_form.h"
#include "app/node_form.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "sim/pty_host.h"
#include "sim/sim_bus.h"
#include "sim/sim_device.h"
#include "sim/sim_transmitter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <memory>
#include <vector>

using namespace orvex;

namespace {

struct Loop {
    hartsim::SimBus bus;
    hartsim::PtyHost host{bus};
    std::shared_ptr<hartsim::SimTransmitter> zr560;
    Loop()
    {
        bus.SetTurnaroundMs(0);
        host.SetPaced(false);
        zr560 = hartsim::SimTransmitter::Attach(bus.AddDevice(hartsim::SimDevice::Zr560(0)));
        QString error;
        host.Open(&error);
    }
};

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

enum Case { JustAdded, Detected, Polling };

double runOnce(const QString &ini, int networks, Case c)
{
    std::vector<std::unique_ptr<Loop>> loops;
    auto main = std::make_unique<TOrvex2_MainForm>(TAppOptions{}, ini);
    main->SetPortRefreshInterval(0);
    main->show();
    for (int i = 0; i < networks; ++i) {
        loops.push_back(std::make_unique<Loop>());
        TNodeNetworkSettingsHolder s;
        s.BeginUpdate();
        s.SetSelectedComPort(loops.back()->host.SlavePath());
        s.SetCycleTime(300);
        s.SetGapTime(40);
        s.SetSpecialDetectOn(true);
        s.SetSDStartAddress(0);
        s.SetSDEndAddress(0);
        s.SetMaxRetryCount(0);
        s.SetFrameEndDetection(true);
        s.EndUpdate();
        main->CreateNetwork(s);
    }
    if (c != JustAdded) {
        for (const auto &n : main->NodeLists())
            n->FNodeForm->NodeDetectStart();
        waitFor([&] {
            for (const auto &n : main->NodeLists())
                if (n->FNodeForm->DeviceNum() == 0 || n->FNodeForm->Network()->GetSystemStatus() != sys_stat_IDLE)
                    return false;
            return true;
        }, 30000);
    }
    if (c == Polling) {
        for (const auto &n : main->NodeLists()) {
            n->FNodeForm->SetRowChecked(0, true);
            n->FNodeForm->PollingON();
        }
        waitFor([] { return false; }, 1000);
    }
    QElapsedTimer t;
    t.start();
    main->close();
    main.reset();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    const int networks = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3;
    QTextStream out(stdout);
    const char *names[] = {"just added", "detected", "polling"};
    for (Case c : {JustAdded, Detected, Polling}) {
        out << "quit with " << networks << " networks, " << names[c] << ":";
        for (int r = 0; r < rounds; ++r)
            out << " " << QString::number(runOnce(dir.path() + QStringLiteral("/q.ini"), networks, c), 'f', 1) << " ms";
        out << "\n";
        out.flush();
    }
    return 0;
}
