// SPDX-License-Identifier: GPL-3.0-or-later
#include "screenshot_run.h"

#include "app/main_form.h"
#include "app/node_form.h"
#include "network/hart_network.h"
#include "network/network_settings.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>

namespace orvex {

TScreenshotRun::TScreenshotRun(TOrvex2_MainForm *main, const QString &fileName, int pollingMs)
    : QObject(main), FMain(main), FFileName(fileName), FPollingMs(pollingMs), FTimer(new QTimer(this))
{
    FTimer->setInterval(200);
    connect(FTimer, &QTimer::timeout, this, [this] { Step(); });
}

void TScreenshotRun::Start() { FTimer->start(); }

void TScreenshotRun::Fail(const QString &why)
{
    FTimer->stop();
    QTextStream(stderr) << "orvex-screenshot: " << why << "\n";
    FExitCode = 3;
    QApplication::exit(3);
}

void TScreenshotRun::Step()
{
    ++FTicks;
    if (FTicks * FTimer->interval() > 90000) {
        Fail(QStringLiteral("gave up waiting (stage %1)").arg(FStage));
        return;
    }
    TOneNetworksNodeItem *node = FMain->NodeLists().empty() ? nullptr : FMain->NodeLists().front().get();
    TNodeListForm *form = node ? node->FNodeForm.data() : nullptr;
    switch (FStage) {
    case 0: { // a network on the simulated loop
        FMain->RefreshPortsNow();
        QString port;
        for (const TAppPortItem &p : FMain->Ports().Items())
            if (p.Simulated && p.Present && !p.Used) {
                port = p.ComportNev;
                break;
            }
        if (port.isEmpty()) {
            Fail(QStringLiteral("no simulated loop listed (start with --sim-port PATH)"));
            return;
        }
        TNodeNetworkSettingsHolder settings;
        settings.Assign(FMain->DefaultNetworkSettings());
        settings.SetSelectedComPort(port);
        if (!FMain->CreateNetwork(settings)) {
            Fail(QStringLiteral("the network could not be created"));
            return;
        }
        FStage = 1;
        return;
    }
    case 1: // detection
        if (!form || !form->NodeDetectStart()) {
            Fail(QStringLiteral("detection did not start"));
            return;
        }
        FStage = 2;
        return;
    case 2: // wait for detection and the tag reading after it
        if (form->Network()->GetSystemStatus() != sys_stat_IDLE || form->ScanningForm())
            return;
        if (form->DeviceNum() == 0) {
            Fail(QStringLiteral("no device found"));
            return;
        }
        form->DeviceList()->setCurrentItem(nullptr);
        form->SetRowChecked(0, true);
        if (!form->PollingON()) {
            Fail(QStringLiteral("polling did not start"));
            return;
        }
        FTicks = 0;
        FStage = 3;
        return;
    case 3:
        if (FTicks * FTimer->interval() < FPollingMs)
            return;
        if (FUntilNoAnswer) {
            if (!form->RowNoAnswer(0))
                return;
            // A pass more, so that the window shows the values as not valid.
            FTicks = 0;
            FPollingMs = 1500;
            FUntilNoAnswer = false;
            return;
        }
        Save();
        return;
    default:
        return;
    }
}

void TScreenshotRun::Save()
{
    FTimer->stop();
    FStage = 4;
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
    if (shot.isNull() || !shot.save(FFileName)) {
        Fail(QStringLiteral("the picture could not be saved to %1").arg(FFileName));
        return;
    }
    QTextStream(stdout) << FFileName << "\n";
    FMain->close();
    QApplication::exit(0);
}

} // namespace orvex
