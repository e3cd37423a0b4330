// SPDX-License-Identifier: GPL-3.0-or-later
// How long quitting takes: the main window with networks on simulated loops (each a ZR560
// on its own pseudo-terminal) is closed, and the close and the window's destruction are
// timed. Three cases: networks just added (port closed), detected (port open, idle), and
// polling.   bench_quit_time [NETWORKS] [ROUNDS]     (default 10 networks, 3 rounds)
// With --program the whole program runs as usual (RunOrvex) with polling networks, and the
// time from closing the main window to the end of the event loop is printed; --port PATH
// (repeatable) puts networks on loops of other programs, such as hartsim; --logs shows
// every network's log.
#include "app/main_form.h"
#include "app/orvex_main.h"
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
#include <QTimer>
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

void fillSettings(TNodeNetworkSettingsHolder &s, const QString &port, int endAddress = 0)
{
    s.BeginUpdate();
    s.SetSelectedComPort(port);
    s.SetCycleTime(300);
    s.SetGapTime(40);
    s.SetSpecialDetectOn(true);
    s.SetSDStartAddress(0);
    s.SetSDEndAddress(uint8_t(endAddress));
    s.SetMaxRetryCount(0);
    s.SetFrameEndDetection(true);
    s.EndUpdate();
}

enum Case { JustAdded, Detected, Polling, Detecting };

double runOnce(const QString &ini, int networks, Case c)
{
    std::vector<std::unique_ptr<Loop>> loops;
    auto main = std::make_unique<TOrvex2_MainForm>(TAppOptions{}, ini);
    main->SetPortRefreshInterval(0);
    main->show();
    for (int i = 0; i < networks; ++i) {
        loops.push_back(std::make_unique<Loop>());
        TNodeNetworkSettingsHolder s;
        fillSettings(s, loops.back()->host.SlavePath(), c == Detecting ? 15 : 0);
        main->CreateNetwork(s);
    }
    if (c == Detecting) {
        // A scan over silent addresses is on its way.
        for (const auto &n : main->NodeLists())
            n->FNodeForm->NodeDetectStart();
        waitFor([] { return false; }, 700);
    } else if (c != JustAdded) {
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

// The program as it runs: networks added after the window shows, detected and polling,
// then the window closed as "Exit" closes it.
int runProgram(QApplication &app, int networks, const QStringList &outsidePorts, bool logsShown)
{
    std::vector<std::unique_ptr<Loop>> loops;
    QStringList ports = outsidePorts;
    for (int i = int(ports.size()); i < networks; ++i) {
        loops.push_back(std::make_unique<Loop>());
        ports.append(loops.back()->host.SlavePath());
    }
    QElapsedTimer closing;
    TOrvexStart start;
    start.AfterShow = [&](TOrvex2_MainForm &main) {
        for (const QString &port : ports) {
            TNodeNetworkSettingsHolder s;
            fillSettings(s, port);
            if (TOneNetworksNodeItem *node = main.CreateNetwork(s); node && logsShown)
                node->FNodeForm->SetLogWindowOnOffState(true);
        }
        for (const auto &n : main.NodeLists())
            n->FNodeForm->NodeDetectStart();
        waitFor([&] {
            for (const auto &n : main.NodeLists())
                if (n->FNodeForm->DeviceNum() == 0 || n->FNodeForm->Network()->GetSystemStatus() != sys_stat_IDLE)
                    return false;
            return true;
        }, 30000);
        for (const auto &n : main.NodeLists()) {
            n->FNodeForm->SetRowChecked(0, true);
            n->FNodeForm->PollingON();
        }
        QTimer::singleShot(1000, &main, [&] {
            QTextStream(stdout) << "closing" << Qt::endl;
            closing.start();
            main.close();
        });
    };
    const int code = RunOrvex(app, start);
    QTextStream(stdout) << "program quit with " << ports.size() << " polling networks: "
                        << QString::number(double(closing.nsecsElapsed()) / 1e6, 'f', 1) << " ms\n";
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    QStringList args = app.arguments().mid(1);
    const bool program = args.removeAll(QStringLiteral("--program")) > 0;
    // --logs: every network's log shown, as with "Node Log Window(s) > Show All".
    const bool logsShown = args.removeAll(QStringLiteral("--logs")) > 0;
    // --port PATH (repeatable): loops of other programs (hartsim) instead of in-process ones.
    QStringList outsidePorts;
    for (int i = args.indexOf(QStringLiteral("--port")); i >= 0 && i + 1 < args.size();
         i = args.indexOf(QStringLiteral("--port"))) {
        outsidePorts.append(args[i + 1]);
        args.remove(i, 2);
    }
    const int networks = args.size() > 0 ? args[0].toInt() : 10;
    const int rounds = args.size() > 1 ? args[1].toInt() : 3;
    if (program) {
        qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
        return runProgram(app, networks, outsidePorts, logsShown);
    }
    QTextStream out(stdout);
    const char *names[] = {"just added", "detected", "polling", "detecting"};
    for (Case c : {JustAdded, Detected, Polling, Detecting}) {
        out << "quit with " << networks << " networks, " << names[c] << ":";
        for (int r = 0; r < rounds; ++r)
            out << " " << QString::number(runOnce(dir.path() + QStringLiteral("/q.ini"), networks, c), 'f', 1) << " ms";
        out << "\n";
        out.flush();
    }
    return 0;
}
