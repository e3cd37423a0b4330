// SPDX-License-Identifier: GPL-3.0-or-later
// The windows on a 1366x768 screen: the main window with a node, a device's measurement
// window and its status window open from the node window cover nothing of each other and
// stay on the screen; the ZR560 programming window and each of its pages fit.
#include "app_rig.h"

#include "app/device_windows.h"
#include "app/main_form.h"
#include "app/node_form.h"
#include "app/meas_window.h"
#include "app/prg_window.h"
#include "app/status_window.h"
#include "app/vmt_list_frame.h"
#include "app/zr560/prg_window_zr560.h"
#include "app/zr560/vmt_list_frame_zr560.h"
#include "network/hart_network.h"
#include "network/network_settings.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QFile>
#include <QHeaderView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace orvex;

class TestSmallScreen : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs private slots in declaration order, so this check runs first: a failure here
    // means the offscreen screen set up in main was not applied, and every later containment check
    // would be measured against a different screen.
    void screenIsSmall()
    {
        // Available geometry, not full geometry, is the area windows may occupy, so every later
        // containment check is made against it.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(screen.size(), QSize(1366, 768));
    }

    void mainWithMeasurementAndStatusWindows()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        SimLoop sim;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        main.show();
        // The frame geometry is read only after the window is exposed, so it shows where the
        // window was actually placed and not a size it had before showing.
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // frameGeometry includes the window frame, so the whole window, decorations and all, must
        // lie inside the screen.
        QVERIFY2(screen.contains(main.frameGeometry()), "the main window is off the screen");
        TNodeNetworkSettingsHolder s;
        FastSettings(s, sim.Path(), 1);
        TNodeListForm *form = main.CreateNetwork(s)->FNodeForm;
        QVERIFY(form->NodeDetectStart());
        // The scan is over when its window is gone, exactly one device is listed and the network
        // is idle; the 10 second timeout leaves room for the detection to finish.
        QTRY_VERIFY_WITH_TIMEOUT(!form->ScanningForm() && form->DeviceNum() == 1
                                     && form->Network()->GetSystemStatus() == sys_stat_IDLE,
                                 10000);
        form->SetRowChecked(0, true);
        form->DeviceList()->setCurrentItem(form->DeviceList()->topLevelItem(0));
        form->Action(QStringLiteral("Show Device Status Window"))->trigger();
        // Waiting for the network to be idle again lets the device's windows finish opening before
        // their geometry is compared.
        QTRY_VERIFY_WITH_TIMEOUT(form->Network()->GetSystemStatus() == sys_stat_IDLE, 10000);
        // Index 0 matches the row checked and made current above.
        QWidget *meas = form->Windows(0)->MeasWindow();
        QWidget *status = form->Windows(0)->StatusWindow();
        QVERIFY(meas && meas->isVisible() && status && status->isVisible());
        QVERIFY2(screen.contains(meas->frameGeometry()), "the measurement window is off the screen");
        QVERIFY2(screen.contains(status->frameGeometry()), "the status window is off the screen");
        // QRect::intersects is true only when the rectangles share an area, so windows placed side
        // by side pass.
        QVERIFY(!meas->frameGeometry().intersects(status->frameGeometry()));
        // The device list, its Status column among them, stays uncovered.
        QVERIFY2(!meas->frameGeometry().intersects(main.frameGeometry()), "the measurement window covers the main window");
        QVERIFY2(!status->frameGeometry().intersects(main.frameGeometry()), "the status window covers the main window");
        // The status window shows some of its groups, not a sliver.
        QVERIFY(status->height() >= 200);
        QVERIFY(Settled(form));
    }

    void programmingWindowPages()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        SimLoop sim;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        TOrvex2_MainForm main({}, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        main.show();
        TNodeNetworkSettingsHolder s;
        FastSettings(s, sim.Path(), 1);
        TNodeListForm *form = main.CreateNetwork(s)->FNodeForm;
        QVERIFY(form->NodeDetectStart());
        QTRY_VERIFY_WITH_TIMEOUT(!form->ScanningForm() && form->DeviceNum() == 1
                                     && form->Network()->GetSystemStatus() == sys_stat_IDLE,
                                 10000);
        form->DeviceList()->setCurrentItem(form->DeviceList()->topLevelItem(0));
        form->Action(QStringLiteral("Device Settings"))->trigger();
        // The cast gives null if the window is not the ZR560 one, and the QVERIFY below then
        // fails.
        auto *prg = qobject_cast<THARTQorZR560PrgWForm *>(form->OpenProgWindow());
        QVERIFY(prg && prg->isVisible());
        QVERIFY2(screen.contains(prg->frameGeometry()), "the programming window is off the screen");
        // Each page is shown and events are processed so the layout takes its new size; then the
        // window must still be on the screen and its minimum size must fit, with the page caption
        // as the failure message.
        for (const QString &caption : prg->PageCaptions()) {
            prg->ShowPage(prg->PageIndex(caption));
            QApplication::processEvents();
            QVERIFY2(screen.contains(prg->frameGeometry()), qPrintable(caption));
            // A minimum size hint within the screen means the layout can shrink to fit, not merely
            // that it happens to fit now.
            QVERIFY2(prg->minimumSizeHint().width() <= screen.width()
                         && prg->minimumSizeHint().height() <= screen.height(),
                     qPrintable(caption));
        }
        // The table page: the chart beside the table keeps room for its axis labels.
        prg->ShowPage(prg->PageIndex(QStringLiteral("Linearization curve")));
        QApplication::processEvents();
        auto *chart = prg->VMTFrame()->findChild<QChartView *>();
        QVERIFY(chart && chart->isVisible());
        // The chart's width is printed on failure; below 300 pixels its axis labels are taken as
        // lacking room.
        QVERIFY2(chart->width() >= 300, qPrintable(QString::number(chart->width())));
        prg->ForceClose();
        QVERIFY(Settled(form));
    }
};

// A main of its own, not QTEST_MAIN, because the platform must be chosen before the QApplication
// is built.
int main(int argc, char **argv)
{
    // A 1366x768 screen of the offscreen platform.
    QTemporaryDir dir;
    // The file lives in dir, which lasts until main returns, so it outlives the whole test run.
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile f(config);
    // If the screen file cannot be written, the program ends with 1 before any test runs.
    if (!f.open(QIODevice::WriteOnly)
        || f.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1366, "height": 768,
                       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
               < 0)
        return 1;
    f.close();
    // QT_QPA_PLATFORM is read when QApplication is constructed, so it is set just before;
    // configfile gives the offscreen platform the single 1366x768 screen at 96 dpi.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    QApplication app(argc, argv);
    TestSmallScreen test;
    // argc and argv go to qExec too, so the usual Qt Test options such as picking single test
    // functions still work.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_small_screen.moc"
