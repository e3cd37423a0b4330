// SPDX-License-Identifier: GPL-3.0-or-later
// Trend windows: opened from the node window and filled by polling against the simulated
// loop, recording into the archive, hiding and freeing; and, on a window of its own, the
// chart's decimated drawing, zoom and scroll, "Clear Diagram", values that were not valid,
// the maker's window and the archive dialogs.
#include "app_rig.h"

#include "app/app_options.h"
#include "app/device_windows.h"
#include "devices/device_slots.h"
#include "app/main_form.h"
#include "app/node_form.h"
#include "app/trend_dialogs.h"
#include "app/trend_window.h"
#include "app/trend_window_host.h"
#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "hart/meas_block.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "trend/archive_settings.h"
#include "trend/trend_archive.h"
#include "trend/trend_data.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QChart>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QValueAxis>
#include <QtTest>

using namespace orvex;

namespace {

// Builds a main form with one network running over the simulated loop and keeps its node window.
// Members are built in the order written and destroyed in reverse, so `main` goes before `sim`,
// `boxes` and `folders` while they still exist.
struct Loop {
    PrivateFolders folders;
    // Tests queue answers in `boxes.queue` for the message boxes to come and read the shown texts
    // back through `saw`, `texts` and `lastText`.
    BoxAnswers boxes;
    SimLoop sim;
    std::unique_ptr<TOrvex2_MainForm> main;
    // Not owned here: it is taken from the network that the constructor creates, so it lives only
    // as long as `main`.
    TNodeListForm *form = nullptr;

    Loop()
    {
        // The configuration file sits in the private config folder, so each run starts without
        // settings left by another run.
        main = std::make_unique<TOrvex2_MainForm>(TAppOptions{}, folders.config() + QStringLiteral("/t.ini"));
        // Interval 0 is used here as in the port test below, where port refreshes are made by hand
        // with `RefreshPortsNow`.
        main->SetPortRefreshInterval(0);
        TNodeNetworkSettingsHolder s;
        FastSettings(s, sim.Path(), 3);
        form = main->CreateNetwork(s)->FNodeForm;
    }
    // True only once detection has started and, within 10 s, the scan form has closed, at least
    // one device is known, the network is idle and `sim.Requests(13)` is above zero.
    bool detect()
    {
        return form->NodeDetectStart()
            && QTest::qWaitFor([this] { return !form->ScanningForm() && form->DeviceNum() > 0
                                               && form->Network()->GetSystemStatus() == sys_stat_IDLE
                                               && sim.Requests(13) > 0; },
                               10000);
    }
    // Selects the first device and opens its trend window from the node window.
    TGenTrendWindow *openTrend()
    {
        // The node window's actions work on the current row, so the first device is made current
        // before the action fires.
        form->DeviceList()->setCurrentItem(form->DeviceList()->topLevelItem(0));
        form->Action(QStringLiteral("Trend Window On"))->trigger();
        // `Windows(0)` may be null; the caller then gets a null window and its `QVERIFY` fails.
        return form->Windows(0) ? form->Windows(0)->TrendWindow() : nullptr;
    }
    THARTNetwork *net() const { return form->Network(); }
};

// The built-in local settings in manual mode, for exact file contents.
void fixedLocalSettings(TArchiveSettings &s, const QString &path)
{
    // With these defaults the written files use ";" between fields and "," as decimal mark, as the
    // later checks of ";12,500;8,000" expect. The result does not depend on the locale of the
    // machine.
    TCSV_FileSettings &cs = s.CSVFileSettings();
    cs.SetLocalSettingsMode(LSMode_Manual);
    cs.InitDefaultLocalSettings();
    cs.SetFilePath(path);
}

// Reads the whole file as UTF-8 and splits it at CRLF. The empty piece after the last line break
// is dropped, so "a\r\nb\r\n" gives ["a", "b"]. A file that cannot be opened gives the single line
// "<missing>", so a comparison fails with a readable value instead of crashing.
QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A window on a device object of its own, outside any network.
struct Standalone {
    BoxAnswers boxes;
    // Declared before `window`, which keeps a pointer to it; reverse destruction frees the window
    // first.
    THART_Generic device;
    std::unique_ptr<THARTGenTrendWindow> window;
    // A fixed start time in milliseconds since the epoch, so view bounds and point positions can
    // be compared exactly.
    qint64 t0 = QDateTime(QDate(2024, 3, 1), QTime(8, 0, 0)).toMSecsSinceEpoch();

    Standalone()
    {
        // This identity and tag give the ID string "[97.EC.00A1B2] - SILO3" checked in
        // `seriesMenuAndTitles`.
        device.DeviceIdentData().SetFactoryID(0x97);
        device.DeviceIdentData().SetTypeID(0xEC);
        device.DeviceIdentData().SetDevID(0x00A1B2);
        device.SetTag(QStringLiteral("SILO3"));
        window = std::make_unique<THARTGenTrendWindow>(nullptr, &device, 1, 3);
        // Reports 2^40 bytes free for any path, so saving does not depend on the real free space
        // of the disk.
        window->Archive().SetFreeSpaceProvider([](const QString &) { return qint64(1) << 40; });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // n points one second apart: PV a sine, Current a ramp.
    void fill(int n)
    {
        // Point i lies at t0 + i s. PV is sin(i·0.01). Current climbs from 4 mA by 0.01 per point
        // and wraps every 1600 points: i = 1650 gives 4 + 50/100 = 4.5. The last three values are
        // 0.
        for (int i = 0; i < n; ++i)
            window->AddTrendPoint(QDateTime::fromMSecsSinceEpoch(t0 + qint64(i) * 1000),
                                  {float(std::sin(i * 0.01)), float(4 + (i % 1600) / 100.0), 0, 0, 0});
        // Forces the chart to draw now, so series counts can be read without waiting for a timer.
        window->RedrawNow();
    }
    QLineSeries *series(int i) const { return window->ChartSeries(i); }
};

} // namespace

class TestTrendWindow : public QObject {
    Q_OBJECT
private slots:
    void pollingFillsTheSeries()
    {
        Loop p;
        // The simulator values are set before detection, so the first polled pass already carries
        // them.
        p.sim.zr560->tag = "SILO3";
        p.sim.zr560->pv = 1.25f;
        p.sim.zr560->current = 8.0f;
        p.sim.zr560->sv = 2.5f;
        QVERIFY(p.detect());
        // Right after detection no trend window is open, so polling is not offered yet.
        QVERIFY(!p.form->Action(QStringLiteral("Polling"))->isEnabled());
        TGenTrendWindow *w = p.openTrend();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY(dynamic_cast<THARTGenTrendWindow *>(w));
        // The title joins the node, the device identity and the tag set on the simulator.
        QCOMPARE(w->windowTitle(),
                 QStringLiteral("Measured Values Trend Diagram - Node [00] Device: ([97.EC.00A1B2] - SILO3)"));
        QCOMPARE(w->FieldText(QStringLiteral("Device ID")), QStringLiteral("00A1B2"));
        QCOMPARE(w->FieldText(QStringLiteral("Manufacturer")), QStringLiteral("97"));
        QCOMPARE(p.net()->VisibleTrendWindowNumbers(), 1);
        // A visible trend window is enough to poll.
        QVERIFY(p.form->Action(QStringLiteral("Polling"))->isEnabled());
        QVERIFY(p.form->PollingON());
        // `QTRY` keeps spinning the event loop for up to 10 s, because points arrive only as
        // polling passes finish.
        QTRY_VERIFY_WITH_TIMEOUT(w->Data().Count() >= 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(w->ChartSeries(0)->count() >= 3, 5000);
        // The values 1.25, 8.0 and 2.5 are exact in binary float, so an exact compare against
        // double is sound after the float-to-double step.
        for (const QPointF &pt : w->ChartSeries(0)->points())
            QCOMPARE(pt.y(), 1.25);
        for (const QPointF &pt : w->ChartSeries(1)->points())
            QCOMPARE(pt.y(), 8.0);
        // Hidden series are not drawn; shown again they are.
        QCOMPARE(w->ChartSeries(2)->count(), 0);
        QVERIFY(!w->SeriesAxis(2)->isVisible());
        // `count() >= 3` is checked at once after the toggle, so showing a series draws the points
        // already held without waiting for a new pass.
        w->Action(QStringLiteral("SV"))->trigger();
        QVERIFY(w->SeriesShown(2));
        QVERIFY(w->ChartSeries(2)->count() >= 3);
        QCOMPARE(w->ChartSeries(2)->at(0).y(), 2.5);
        // Times are whole seconds and never go back.
        const std::vector<qint64> &times = w->Data().Times();
        // Every stored time must be a multiple of 1000 ms and not earlier than the one before.
        for (size_t i = 0; i < times.size(); ++i) {
            QCOMPARE(times[i] % 1000, 0);
            if (i > 0)
                QVERIFY(times[i] >= times[i - 1]);
        }
        // PV and SV are shown with three decimals and the device unit, Current with two decimals
        // in mA.
        QCOMPARE(w->FieldText(QStringLiteral("PV")), QStringLiteral("1.250 m"));
        QCOMPARE(w->FieldText(QStringLiteral("Current")), QStringLiteral("8.00 mA"));
        QCOMPARE(w->FieldText(QStringLiteral("SV")), QStringLiteral("2.500 m"));
        QCOMPARE(w->SeriesAxis(0)->titleText(), QStringLiteral("PV [m]"));
        QCOMPARE(w->SeriesAxis(1)->titleText(), QStringLiteral("Current [mA]"));
        // The unit read from the device also lands in the archive's field map, item 0 being PV.
        QCOMPARE(w->ArchiveSettings().DataFieldsMap().Item(0)->FieldMUnit(), QStringLiteral("m"));
        QVERIFY(w->FieldText(QStringLiteral("Trend Size")) != QStringLiteral("-"));
        // The lamp colour becomes valid only while polling runs. A directly fed window keeps
        // `QColor()`, as the standalone test below shows.
        QTRY_VERIFY_WITH_TIMEOUT(w->PollingLampColor().isValid(), 5000);
        // New values follow.
        p.sim.zr560->pv = 2.0f;
        QTRY_COMPARE_WITH_TIMEOUT(w->FieldText(QStringLiteral("PV")), QStringLiteral("2.000 m"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(w->ChartSeries(0)->points().last().y(), 2.0, 5000);

        p.form->PollingOFF();
        // Waits until polling has really stopped before taking the count, so a pass still in
        // flight cannot add a point after it.
        QTRY_VERIFY_WITH_TIMEOUT(!p.net()->PollingStateIsProgress(), 5000);
        const qsizetype count = w->Data().Count();
        QTest::qWait(200);
        QCOMPARE(w->Data().Count(), count); // no pass, no point
    }

    void recordingStartsPollingAndWritesEveryPass()
    {
        Loop p;
        QTemporaryDir dir;
        p.sim.zr560->pv = 12.5f;
        QVERIFY(p.detect());
        TGenTrendWindow *w = p.openTrend();
        QVERIFY(w);
        const QString path = dir.filePath(QStringLiteral("archive.csv"));
        // The archive goes to a temporary file with fixed separators, so the lines can be compared
        // literally.
        fixedLocalSettings(w->ArchiveSettings(), path);
        // Start with the network idle: the window offers to start polling.
        p.boxes.queue = {TMessageDlg::Yes};
        w->Action(QStringLiteral("Start"))->trigger();
        QVERIFY(w->RecordingOn());
        QVERIFY(p.boxes.saw(QStringLiteral("The \"Polling\" mode is not active! Start now?\r\nIf you want to start "
                                           "later, just click on the \"No\" button!")));
        QVERIFY(p.net()->PollingStateIsProgress());
        // While recording runs, Start, Save Trend, Clear Diagram and Settings are all disabled.
        QVERIFY(!w->Action(QStringLiteral("Start"))->isEnabled());
        QVERIFY(!w->Action(QStringLiteral("Save Trend"))->isEnabled());
        QVERIFY(!w->Action(QStringLiteral("Clear Diagram"))->isEnabled());
        QVERIFY(!w->Action(QStringLiteral("Settings"))->isEnabled());
        // Each finished pass writes a record, so three records take at least three passes.
        QTRY_VERIFY_WITH_TIMEOUT(w->Archive().SavedRecordNum() >= 3, 10000);
        w->Action(QStringLiteral("Stop"))->trigger();
        QVERIFY(!w->RecordingOn());
        p.form->PollingOFF();
        QTRY_VERIFY_WITH_TIMEOUT(!p.net()->PollingStateIsProgress(), 5000);

        const QStringList lines = fileLines(path);
        // Only PV and Current are columns, the fields active by default, matching the two rows
        // first checked in `columnList`.
        QCOMPARE(lines.first(), QStringLiteral("Time stamp [yyyy.mm.dd h:mm:ss];PV [m];Current [mA]"));
        // One line per saved record after the header.
        QCOMPARE(lines.size() - 1, int(w->Archive().SavedRecordNum()));
        // The current is not set in this test; the simulator's value arrives as 8,000.
        for (int i = 1; i < lines.size(); ++i)
            QVERIFY2(lines[i].endsWith(QStringLiteral(";12,500;8,000")), qPrintable(lines[i]));
        // Clearing keeps the file; "Save Trend" afterwards writes the points since.
        w->Action(QStringLiteral("Clear Diagram"))->trigger();
        // The record counter shows "-" again once the trend is empty.
        QVERIFY(w->IsTrendEmpty());
        QCOMPARE(w->FieldText(QStringLiteral("Saved records")), QStringLiteral("-"));
        QCOMPARE(fileLines(path), lines);
    }

    void closingAsksHidesAndFrees()
    {
        Loop p;
        QVERIFY(p.detect());
        TGenTrendWindow *w = p.openTrend();
        QVERIFY(w);
        // `QPointer` turns null when the window is destroyed, so it tells a hidden window from a
        // freed one.
        QPointer<TGenTrendWindow> guard(w);
        // An empty trend is only hidden, without a question.
        w->close();
        QVERIFY(guard);
        QVERIFY(!w->isVisible());
        // No message box appeared for the empty trend.
        QCOMPARE(p.boxes.texts.size(), 0);
        QCOMPARE(p.net()->VisibleTrendWindowNumbers(), 0);
        // Hidden but still held by the network: visible count 0, total count 1.
        QCOMPARE(p.net()->TrendWindowNumbers(), 1);
        // Shown again it is the same window.
        QCOMPARE(p.openTrend(), w);
        QVERIFY(w->isVisible());
        // One value per series: five series for a generic device.
        w->AddTrendPoint(QDateTime::currentDateTime(), {1, 2, 3, 4, 5});
        // With points: "No" hides.
        p.boxes.queue = {TMessageDlg::No};
        w->close();
        // The close question is built by `CloseQuestion` from the device ID string.
        QCOMPARE(p.boxes.lastText(), TTrendWindowHost::CloseQuestion(w->GetMyConnectedIDInStr()));
        QVERIFY(guard);
        QVERIFY(!w->isVisible());
        QCOMPARE(p.net()->VisibleTrendWindowNumbers(), 0);
        // While recording, "Yes" still asks about the recording; "No" there keeps it.
        QTemporaryDir dir;
        fixedLocalSettings(w->ArchiveSettings(), dir.filePath(QStringLiteral("a.csv")));
        QCOMPARE(p.openTrend(), w);
        p.boxes.queue = {TMessageDlg::No}; // do not start polling
        // `StartRecording` asks about polling; the queued No keeps polling off.
        w->StartRecording();
        QVERIFY(w->RecordingOn());
        // Yes to the close question, then No to the question about cancelling the recording.
        p.boxes.queue = {TMessageDlg::Yes, TMessageDlg::No};
        w->close();
        QCOMPARE(p.boxes.lastText(), QStringLiteral("The recording is in progress now!\r\nAre you sure Exit and "
                                                    "Cancel the current recording?"));
        // Runs any pending `deleteLater`, so a surviving `guard` proves the window was really
        // kept.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard);
        QVERIFY(w->RecordingOn());
        // "Yes" to both: the window goes, the network forgets it.
        p.boxes.queue = {TMessageDlg::Yes, TMessageDlg::Yes};
        w->close();
        // The window is freed later from the event loop, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);
        // The node window's slot no longer points at it, and the network counts no trend window.
        QCOMPARE(p.form->Windows(0)->TrendWindow(), nullptr);
        QCOMPARE(p.net()->TrendWindowNumbers(), 0);
        // And a new one can be opened.
        TGenTrendWindow *again = p.openTrend();
        QVERIFY(again);
        // The new window starts without the old points.
        QVERIFY(again->IsTrendEmpty());
    }

    void nodeWindowHidesAndDeletingTheDeviceFreesTheWindow()
    {
        Loop p;
        QVERIFY(p.detect());
        QPointer<TGenTrendWindow> w = p.openTrend();
        QVERIFY(w);
        // Closing all only hides, so the `QPointer` stays set.
        p.form->Action(QStringLiteral("Close All Trend Window"))->trigger();
        QVERIFY(w);
        QVERIFY(!w->isVisible());
        QCOMPARE(p.net()->VisibleTrendWindowNumbers(), 0);
        p.form->Action(QStringLiteral("All Trend Window On"))->trigger();
        QVERIFY(w->isVisible());
        // Every detected device gets a visible trend window.
        QCOMPARE(p.net()->VisibleTrendWindowNumbers(), p.form->DeviceNum());
        p.form->Action(QStringLiteral("Close All Trend Window"))->trigger();
        // The device goes: its window with it, without a question.
        p.form->DeviceList()->setCurrentItem(p.form->DeviceList()->topLevelItem(0));
        p.form->Action(QStringLiteral("Delete device"))->trigger();
        // The pointer is already null right after `trigger()`, so the window is destroyed during
        // the action itself, not deferred. No question is asked.
        QVERIFY(!w);
        QCOMPARE(p.boxes.texts.size(), 0);
    }

    // The port goes away while the trend is archived and polling runs: nothing asks behind a
    // hidden window, and when the port returns the device is ticked again, polling runs
    // and the trend window shows and archives on.
    void portLostWhileArchivingResumesWhenItReturns()
    {
        PrivateFolders folders;
        BoxAnswers boxes;
        SimLoop sim;
        QTemporaryDir dir;
        // The port is a symbolic link to the simulator's path. Removing the link makes the port
        // vanish while the simulator keeps running, and linking it again brings it back.
        const QString port = dir.filePath(QStringLiteral("loop"));
        QVERIFY(QFile::link(sim.Path(), port));
        TAppOptions options;
        options.Ports.append({port, false});
        TOrvex2_MainForm main(options, folders.config() + QStringLiteral("/t.ini"));
        main.SetPortRefreshInterval(0);
        // The port list is refreshed before the network is created, so the linked port is known to
        // it.
        main.RefreshPortsNow();
        TNodeNetworkSettingsHolder s;
        FastSettings(s, port, 1);
        TNodeListForm *form = main.CreateNetwork(s)->FNodeForm;
        QVERIFY(form->NodeDetectStart());
        QTRY_VERIFY_WITH_TIMEOUT(!form->ScanningForm() && form->DeviceNum() == 1
                                     && form->Network()->GetSystemStatus() == sys_stat_IDLE,
                                 10000);
        form->DeviceList()->setCurrentItem(form->DeviceList()->topLevelItem(0));
        form->Action(QStringLiteral("Trend Window On"))->trigger();
        TGenTrendWindow *w = form->Windows(0)->TrendWindow();
        QVERIFY(w);
        fixedLocalSettings(w->ArchiveSettings(), dir.filePath(QStringLiteral("archive.csv")));
        // The row is ticked here; after the port returns, `RowChecked(0)` must be true again
        // without a new tick.
        form->SetRowChecked(0, true);
        QVERIFY(form->PollingON());
        w->StartRecording();
        QVERIFY(w->RecordingOn());
        QTRY_VERIFY_WITH_TIMEOUT(w->Archive().SavedRecordNum() >= 2, 10000);

        QVERIFY(QFile::remove(port));
        // The port refresh is what lets the network notice the missing link.
        main.RefreshPortsNow();
        QTRY_VERIFY_WITH_TIMEOUT(form->ModemError(), 5000);
        QVERIFY(Settled(form));
        QVERIFY(!form->Network()->PollingStateIsProgress());
        // Neither the recording nor polling raises a question of its own while the window is
        // hidden.
        QCOMPARE(boxes.texts.size(), 1); // the port's message alone
        QVERIFY(boxes.lastText().startsWith(QStringLiteral("The communication port disappeared")));
        QCOMPARE(form->Windows(0)->TrendWindow(), w); // hidden, kept with its archive
        QVERIFY(!w->isVisible());
        QVERIFY(w->RecordingOn());
        // Taken before the port returns, so new records can be told from old ones.
        const qint64 savedBefore = w->Archive().SavedRecordNum();

        QVERIFY(QFile::link(sim.Path(), port));
        main.RefreshPortsNow();
        // Polling comes back by itself once the modem error clears.
        QTRY_VERIFY_WITH_TIMEOUT(!form->ModemError() && form->Network()->PollingStateIsProgress(), 5000);
        QVERIFY(form->RowChecked(0));
        QVERIFY(form->Slot(0)->MeasWindowIsOpen());
        QVERIFY(w->isVisible());
        QVERIFY(form->Action(QStringLiteral("Polling"))->isChecked());
        // Two more records prove the archive goes on with the same recording.
        QTRY_VERIFY_WITH_TIMEOUT(w->Archive().SavedRecordNum() >= savedBefore + 2, 10000);
        QCOMPARE(boxes.texts.size(), 1);
        w->StopRecording();
        form->PollingOFF();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Network()->PollingStateIsProgress(), 5000);
    }

    void decimatedDrawingAndZoom()
    {
        Standalone s;
        // 100,000 points one second apart span 99,999,000 ms.
        s.fill(100'000);
        // `LastColumns` is the number of columns of the last drawing; the point budget below is
        // set from it.
        const int columns = s.window->LastColumns();
        QVERIFY(columns >= 100);
        QVERIFY(!s.window->Zoomed());
        QCOMPARE(s.window->ViewMin(), s.t0);
        QCOMPARE(s.window->ViewMax(), s.t0 + 99'999'000);
        // Far fewer points drawn than held.
        QVERIFY(s.series(0)->count() <= 2 * columns + 2);
        QVERIFY(s.series(0)->count() > columns / 2);
        // The extremes are drawn and the axis holds them.
        double lo = 1e9, hi = -1e9;
        for (const QPointF &pt : s.series(0)->points()) {
            lo = std::min(lo, pt.y());
            hi = std::max(hi, pt.y());
        }
        // The lowest drawn PV equals the lowest held PV, so decimation keeps extremes rather than
        // sampling them away.
        QCOMPARE(lo, double(*std::min_element(s.window->Data().Values(0).begin(), s.window->Data().Values(0).end())));
        QVERIFY(s.window->SeriesAxis(0)->min() <= lo && s.window->SeriesAxis(0)->max() >= hi);
        QCOMPARE(s.window->TimeAxis()->min().toMSecsSinceEpoch(), s.t0);
        // Unzoomed, there is nothing to scroll.
        QVERIFY(!s.window->ScrollBar()->isEnabled());

        // "Zoom +": 105 % around the middle, vertical axes narrowed by 5 % at both ends.
        const qint64 span = s.window->ViewMax() - s.window->ViewMin();
        const double pvMin = s.window->SeriesAxis(0)->min(), pvMax = s.window->SeriesAxis(0)->max();
        s.window->Action(QStringLiteral("Zoom +"))->trigger();
        QVERIFY(s.window->Zoomed());
        QVERIFY(qAbs(double(s.window->ViewMax() - s.window->ViewMin()) - span / 1.05) < 2000);
        QVERIFY(qFuzzyCompare(s.window->SeriesAxis(0)->min(), pvMin + 0.05 * (pvMax - pvMin)));
        QVERIFY(qFuzzyCompare(s.window->SeriesAxis(0)->max(), pvMax - 0.05 * (pvMax - pvMin)));
        QVERIFY(s.window->ScrollBar()->isEnabled());
        // "Zoom -" widens again.
        const qint64 zoomedSpan = s.window->ViewMax() - s.window->ViewMin();
        s.window->Action(QStringLiteral("Zoom -"))->trigger();
        QVERIFY(s.window->ViewMax() - s.window->ViewMin() > zoomedSpan);

        // A narrow zoom draws the points themselves, plus one neighbour on each side.
        s.window->ZoomTo(s.t0 + 50'000'000, s.t0 + 50'059'000);
        QCOMPARE(s.series(0)->count(), 60 + 2);
        QCOMPARE(s.series(0)->at(1).x(), double(s.t0 + 50'000'000));
        QCOMPARE(s.window->TimeAxis()->min().toMSecsSinceEpoch(), s.t0 + 50'000'000);
        // Scrolling keeps the span.
        QScrollBar *bar = s.window->ScrollBar();
        // Thirty bar steps move the view by 30,000 ms here, one second per step at this zoom.
        bar->setValue(bar->value() + 30);
        QCOMPARE(s.window->ViewMin(), s.t0 + 50'030'000);
        QCOMPARE(s.window->ViewMax() - s.window->ViewMin(), 59'000);
        QCOMPARE(s.series(0)->at(1).x(), double(s.t0 + 50'030'000));
        // Dragging a rectangle sets the axis range: the window follows at the next turn.
        s.window->TimeAxis()->setRange(QDateTime::fromMSecsSinceEpoch(s.t0 + 1'000'000),
                                       QDateTime::fromMSecsSinceEpoch(s.t0 + 1'009'000));
        QTRY_COMPARE(s.window->ViewMin(), s.t0 + 1'000'000);
        QTRY_COMPARE(s.series(0)->count(), 10 + 2);

        // Reset returns to the full data range and disables scrolling again.
        s.window->Action(QStringLiteral("Reset Zoom"))->trigger();
        QVERIFY(!s.window->Zoomed());
        QCOMPARE(s.window->ViewMax(), s.t0 + 99'999'000);
        QVERIFY(!s.window->ScrollBar()->isEnabled());
    }

    void autoScrollFollowsTheNewestPoint()
    {
        Standalone s;
        s.fill(100);
        // A 20 s view: if it were kept after the update, the span stays 20,000 ms.
        s.window->ZoomTo(s.t0, s.t0 + 20'000);
        s.window->SetAutoScrollHorizOn(true);
        s.device.MeasBlock()->SetPV(5.0f);
        // A finished pass adds a point read from the device's block, and auto-scroll moves the
        // view to it.
        s.window->UpdateMeasValues(pps_AllAnswered);
        const qint64 newest = s.window->Data().LastTime();
        // The right edge lies `DateTimeStep` seconds past the newest point. With a step of 5 the
        // view would run from newest − 15,000 to newest + 5,000 ms.
        QCOMPARE(s.window->ViewMax(), newest + s.window->DiagramSettings().DateTimeStep * 1000);
        QCOMPARE(s.window->ViewMax() - s.window->ViewMin(), 20'000);
    }

    void clearDiagram()
    {
        Standalone s;
        s.fill(50);
        QCOMPARE(s.window->FieldText(QStringLiteral("Trend Size")), QStringLiteral("-")); // points added directly
        // Clearing must also drop the zoom, so a zoom is set up first.
        s.window->ZoomTo(s.t0, s.t0 + 10'000);
        QVERIFY(s.series(0)->count() > 0);
        s.window->Action(QStringLiteral("Clear Diagram"))->trigger();
        QVERIFY(s.window->IsTrendEmpty());
        QCOMPARE(s.series(0)->count(), 0);
        QCOMPARE(s.series(1)->count(), 0);
        QVERIFY(!s.window->Zoomed());
        QCOMPARE(s.window->FieldText(QStringLiteral("Trend Size")), QStringLiteral("-"));
        // With no points, saving and zooming are disabled.
        QVERIFY(!s.window->Action(QStringLiteral("Save Trend"))->isEnabled());
        QVERIFY(!s.window->Action(QStringLiteral("Zoom +"))->isEnabled());
        // Not while recording.
        QTemporaryDir dir;
        fixedLocalSettings(s.window->ArchiveSettings(), dir.filePath(QStringLiteral("c.csv")));
        // After the clear, these five points are the only ones held.
        s.fill(5);
        s.window->StartRecording();
        QVERIFY(s.window->RecordingOn());
        QVERIFY(!s.window->Action(QStringLiteral("Clear Diagram"))->isEnabled());
        // Called directly, `ClearDiagram` bypasses the disabled action, yet the five points stay,
        // so the method itself refuses while recording.
        s.window->ClearDiagram();
        QCOMPARE(s.window->Data().Count(), 5);
    }

    void onlyFinishedPassesAddPointsAndInvalidOnesStayEmpty()
    {
        Standalone s;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v.csv"));
        fixedLocalSettings(s.window->ArchiveSettings(), path);
        THART_GenericMeasBlock *m = s.device.MeasBlock();
        m->SetPVUnitANDUnitCode(QStringLiteral("m"), 45);
        m->SetValidState(true);
        m->SetPV(3.0f);
        m->SetCurrent(12.0f);
        // None of these pass states adds a point. Only the finished-pass states `pps_AllAnswered`
        // and `pps_NotAllAnswered` do.
        for (int state : {pps_Waiting, pps_Receiving, pps_Answered, pps_NoAnswer, pps_PassDone})
            s.window->UpdateMeasValues(state);
        QVERIFY(s.window->IsTrendEmpty());
        s.window->UpdateMeasValues(pps_AllAnswered);
        QCOMPARE(s.window->Data().Count(), 1);
        // Fed directly and not by a network, the lamp stays at the invalid default colour.
        QCOMPARE(s.window->PollingLampColor(), QColor());
        // A pass without every answer: the block is not valid, the point is kept but marked.
        m->SetValidState(false);
        s.window->UpdateMeasValues(pps_NotAllAnswered);
        QCOMPARE(s.window->Data().Count(), 2);
        // `IsValid` takes the series first and the point second: PV of point 0 is valid, PV of
        // point 1 is not.
        QVERIFY(s.window->Data().IsValid(0, 0));
        QVERIFY(!s.window->Data().IsValid(0, 1));
        // Saving is confirmed through a message box, so the check waits for its text.
        s.window->SaveTrend();
        QTRY_VERIFY_WITH_TIMEOUT(s.boxes.saw(QStringLiteral("Trend saved successfully.")), 5000);
        const QStringList lines = fileLines(path);
        // Header plus the two points.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[1].endsWith(QStringLiteral(";3,000;12,000")), qPrintable(lines[1]));
        // The invalid point is kept as empty fields for both PV and Current.
        QVERIFY2(lines[2].endsWith(QStringLiteral(";;")), qPrintable(lines[2]));
        QCOMPARE(s.window->FieldText(QStringLiteral("Saved records")), QStringLiteral("02"));
        // Saving again with nothing new says nothing.
        const int boxes = s.boxes.texts.size();
        s.window->SaveTrend();
        QTest::qWait(50);
        QCOMPARE(s.boxes.texts.size(), boxes);
    }

    void saveTrendOfManyPointsRunsInSteps()
    {
        Standalone s;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.csv"));
        fixedLocalSettings(s.window->ArchiveSettings(), path);
        // 10,000 points are enough for the save to run in steps behind a progress form.
        s.fill(10'000);
        s.window->Action(QStringLiteral("Save Trend"))->trigger();
        QVERIFY(s.window->SavingInProgress());
        QVERIFY(s.window->SaveProgressForm());
        QCOMPARE(s.window->SaveProgressForm()->windowTitle(), QStringLiteral("Archiving progress..."));
        // While saving, Start and Settings stay disabled.
        QVERIFY(!s.window->Action(QStringLiteral("Start"))->isEnabled());
        QVERIFY(!s.window->Action(QStringLiteral("Settings"))->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!s.window->SavingInProgress(), 20000);
        QCOMPARE(s.boxes.lastText(), QStringLiteral("Trend saved successfully."));
        // Header plus one line per point: 10,001.
        QCOMPARE(fileLines(path).size(), 10'001);
    }

    void savingWithoutAFileAsksForOne()
    {
        Standalone s;
        QTemporaryDir dir;
        s.fill(3);
        // Replaces the file chooser, so the browse button returns a path in the temporary folder
        // without a dialog.
        TMessageDlg::SetFileAnswerer([&](const QString &) { return dir.filePath(QStringLiteral("chosen.csv")); });
        s.window->SaveTrend();
        // With no file path set, `SaveTrend` opens the archive settings instead of writing.
        TArchiveSettingsForm *dlg = s.window->ArchiveSettingsForm();
        QVERIFY(dlg);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Archive settings"));
        QVERIFY(dlg->PathEdit()->text().isEmpty());
        // The first push button found is taken to be the "..." browse button.
        dlg->findChild<QPushButton *>()->click(); // "..."
        QCOMPARE(dlg->PathEdit()->text(), dir.filePath(QStringLiteral("chosen.csv")));
        dlg->accept();
        QTRY_VERIFY_WITH_TIMEOUT(s.boxes.saw(QStringLiteral("Trend saved successfully.")), 5000);
        // Restores the normal chooser so later tests are not affected.
        TMessageDlg::SetFileAnswerer({});
        // Header plus the three points.
        QCOMPARE(fileLines(dir.filePath(QStringLiteral("chosen.csv"))).size(), 4);
        // The window's `ArchivePath` label shows the chosen file.
        QVERIFY(s.window->findChild<QLabel *>(QStringLiteral("ArchivePath"))->text().endsWith(QStringLiteral("chosen.csv")));
    }

    void archiveSettingsRefuseTheSameSeparatorTwice()
    {
        Standalone s;
        s.window->ShowArchiveSettings();
        TArchiveSettingsForm *dlg = s.window->ArchiveSettingsForm();
        QVERIFY(dlg);
        dlg->ModeBox()->setCurrentIndex(1); // own settings
        QVERIFY(dlg->DecimalBox()->isEnabled());
        // The same "," for decimal mark and list separator is a clash the dialog must refuse.
        dlg->DecimalBox()->setCurrentIndex(dlg->DecimalBox()->findData(QStringLiteral(",")));
        dlg->ListBox()->setCurrentIndex(dlg->ListBox()->findData(QStringLiteral(",")));
        dlg->accept();
        QCOMPARE(s.boxes.lastText(), TMyLocalSettingsInfo::SeparatorClashText());
        // The stored settings are left as they were, so the two separators still differ.
        QVERIFY(dlg->isVisible()); // still open for a correction
        QVERIFY(s.window->ArchiveSettings().CSVFileSettings().ListItemSeparator()
                != s.window->ArchiveSettings().CSVFileSettings().DecimalSeparator());
        // A bad time format is refused too; a good set is taken.
        dlg->ListBox()->setCurrentIndex(dlg->ListBox()->findData(QStringLiteral(";")));
        // The trailing " x" makes the time format invalid.
        dlg->TimeFormatEdit()->setText(QStringLiteral("hh:mm:ss x"));
        dlg->accept();
        QVERIFY(s.boxes.lastText().startsWith(QStringLiteral("Error! Incorrect time format!")));
        dlg->TimeFormatEdit()->setText(QStringLiteral("hh:mm:ss"));
        dlg->HeaderBox()->setChecked(false);
        dlg->accept();
        // The dialog closes only after a valid accept, and is gone after the event loop turns.
        QTRY_VERIFY(!s.window->ArchiveSettingsForm());
        const TCSV_FileSettings &cs = s.window->ArchiveSettings().CSVFileSettings();
        QCOMPARE(cs.LocalSettingsMode(), LSMode_Manual);
        QCOMPARE(cs.DecimalSeparator(), QLatin1Char(','));
        QCOMPARE(cs.ListItemSeparator(), QLatin1Char(';'));
        QCOMPARE(cs.TimeFormat(), QStringLiteral("hh:mm:ss"));
        QVERIFY(!s.window->ArchiveSettings().IncludeDataFieldHeaderOn());
        // ISO time stamps are off unless chosen.
        QVERIFY(!s.window->ArchiveSettings().IsoTimeStamps());
    }

    // The ISO 8601 choice of the dialog reaches the archive, and a saved trend carries it.
    void archiveSettingsIsoTime()
    {
        Standalone s;
        QTemporaryDir dir;
        s.fill(2);
        s.window->ShowArchiveSettings();
        TArchiveSettingsForm *dlg = s.window->ArchiveSettingsForm();
        QVERIFY(dlg);
        // The box starts unchecked, matching the default seen above.
        QVERIFY(!dlg->IsoTimeBox()->isChecked());
        dlg->PathEdit()->setText(dir.filePath(QStringLiteral("iso.csv")));
        dlg->IsoTimeBox()->setChecked(true);
        dlg->accept();
        QTRY_VERIFY(!s.window->ArchiveSettingsForm());
        QVERIFY(s.window->ArchiveSettings().IsoTimeStamps());
        s.window->SaveTrend();
        QTRY_VERIFY_WITH_TIMEOUT(s.boxes.saw(QStringLiteral("Trend saved successfully.")), 5000);
        const QStringList lines = fileLines(dir.filePath(QStringLiteral("iso.csv")));
        QCOMPARE(lines.size(), 3);
        // With ISO chosen, the time column header names ISO 8601.
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("Time stamp [ISO 8601]")), qPrintable(lines.at(0)));
        // 25 characters hold date, "T", time to seconds and a ±hh:mm offset: 10 + 1 + 8 + 6.
        QVERIFY2(QDateTime::fromString(lines.at(1).left(25), Qt::ISODate).isValid(), qPrintable(lines.at(1)));
    }

    void columnList()
    {
        Standalone s;
        s.window->ShowArchiveListSettings();
        TArchiveListSettingsForm *dlg = s.window->ArchiveListSettingsForm();
        QVERIFY(dlg);
        // One row per series: five for a generic device.
        QCOMPARE(dlg->List()->count(), 5);
        // By default PV and Current are checked, the rest not.
        QVERIFY(dlg->IsChecked(0) && dlg->IsChecked(1) && !dlg->IsChecked(2));
        dlg->SelectInvert();
        QVERIFY(!dlg->IsChecked(0) && dlg->IsChecked(4));
        dlg->SelectAll();
        QVERIFY(dlg->IsChecked(3));
        s.window->SetSeriesShown(3, true);
        // Checks exactly the shown series: PV and Current by default, plus TV shown just above.
        dlg->SelectVisibleSeries();
        QVERIFY(dlg->IsChecked(0) && dlg->IsChecked(1) && !dlg->IsChecked(2) && dlg->IsChecked(3) && !dlg->IsChecked(4));
        // A unit arriving while the list is open shows in its row.
        s.window->ArchiveSettings().DataFieldsMap().Item(0)->SetFieldMUnit(QStringLiteral("ft"));
        QCOMPARE(dlg->List()->item(0)->text(), QStringLiteral("PV [ft]"));
        dlg->accept();
        const TDataFieldsMapping &map = s.window->ArchiveSettings().DataFieldsMap();
        // Accepting writes the checks back as active fields: PV, Current and TV make three.
        QVERIFY(map.Item(3)->FieldActive());
        QVERIFY(!map.Item(4)->FieldActive());
        QCOMPARE(map.ActiveCount(), 3);
    }

    void seriesMenuAndTitles()
    {
        Standalone s;
        QStringList titles;
        for (int i = 0; i < s.window->SeriesCount(); ++i)
            titles << s.window->SeriesTitle(i);
        QCOMPARE(titles, (QStringList{"PV", "Current", "SV", "TV", "QV"}));
        // Shift+1 to Shift+5 follow the series order; the first and last are checked.
        QCOMPARE(s.window->Action(QStringLiteral("PV"))->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_1));
        QCOMPARE(s.window->Action(QStringLiteral("QV"))->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_5));
        // Axis 4 sits on the right side, and axis 2 has a bold title.
        QCOMPARE(s.window->SeriesAxis(4)->alignment(), Qt::AlignRight);
        QVERIFY(s.window->SeriesAxis(2)->titleFont().bold());
        s.window->Action(QStringLiteral("Show All"))->trigger();
        for (int i = 0; i < 5; ++i)
            QVERIFY(s.window->SeriesShown(i) && s.window->SeriesAxis(i)->isVisible());
        s.window->Action(QStringLiteral("Hide All"))->trigger();
        for (int i = 0; i < 5; ++i)
            QVERIFY(!s.window->SeriesShown(i) && !s.window->Action(s.window->SeriesTitle(i))->isChecked());
        QCOMPARE(s.window->GetMyConnectedIDInStr(), QStringLiteral("Node [03] Device: ([97.EC.00A1B2] - SILO3)"));
    }

    // Covers adding, replacing, keeping and removing a bracketed unit. A title written without a
    // blank before the bracket is rewritten with one.
    void titleWithUnit_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first unit") << "PV" << "m" << "PV [m]";
        QTest::newRow("new unit") << "PV [m]" << "ft" << "PV [ft]";
        QTest::newRow("same unit") << "PV [m]" << "m" << "PV [m]";
        QTest::newRow("no blank before bracket") << "PV[m]" << "mm" << "PV [mm]";
        QTest::newRow("unit gone") << "PV [m]" << "" << "PV";
        QTest::newRow("no unit yet") << "SV" << "" << "SV";
    }
    void titleWithUnit()
    {
        QFETCH(QString, title);
        QFETCH(QString, unit);
        QFETCH(QString, expected);
        // Static, so it needs no window.
        QCOMPARE(TGenTrendWindow::TitleWithUnit(title, unit), expected);
    }

    void makersWindow()
    {
        BoxAnswers boxes;
        THART_Generic device;
        // Captured by reference below: changing `values` later changes what the next update reads.
        TQorTrendValues values;
        values.PV = 1.5f;
        values.PVUnit = QStringLiteral("m");
        values.Current = 13.2f;
        values.LEV = 0.75f;
        values.LEVUnit = QStringLiteral("m");
        values.LEVPercent = 55.0f;
        values.ShortMode = QStringLiteral("Lev");
        // The callback fills the values on each update and returns true.
        THARTQorGenTrendWindow w(nullptr, &device, 0, 1, [&](TQorTrendValues &v) {
            v = values;
            return true;
        });
        QStringList titles;
        for (int i = 0; i < w.SeriesCount(); ++i)
            titles << w.SeriesTitle(i);
        QCOMPARE(titles, (QStringList{"PV", "Current", "LEV", "LEV%"}));
        // The LEV% axis is fixed to 0 to 100.
        QCOMPARE(w.SeriesAxis(3)->min(), 0.0);
        QCOMPARE(w.SeriesAxis(3)->max(), 100.0);
        w.UpdateMeasValues(pps_AllAnswered);
        // PV gets three decimals, its unit and the short mode in parentheses. LEV gets four
        // decimals, LEV% two.
        QCOMPARE(w.FieldText(QStringLiteral("PV")), QStringLiteral("1.500 m (Lev)"));
        QCOMPARE(w.FieldText(QStringLiteral("LEV")), QStringLiteral("0.7500 m"));
        QCOMPARE(w.FieldText(QStringLiteral("LEV%")), QStringLiteral("55.00%"));
        QCOMPARE(w.FieldText(QStringLiteral("Current")), QStringLiteral("13.20 mA"));
        // The level bar follows LEV%: 55.
        QCOMPARE(w.LevelBarPosition(), 55);
        QCOMPARE(w.SeriesAxis(2)->titleText(), QStringLiteral("LEV [m]"));
        QVERIFY(w.Data().IsValid(0, 0) && w.Data().IsValid(2, 0));
        // The invalid PV also makes LEV invalid: LEV shows "-" and both have an invalid second
        // point, while Current and LEV% stay valid.
        values.PVValid = false;
        w.UpdateMeasValues(pps_AllAnswered);
        QCOMPARE(w.Data().Count(), 2);
        QCOMPARE(w.FieldText(QStringLiteral("PV")), QStringLiteral("Not valid"));
        QCOMPARE(w.FieldText(QStringLiteral("LEV")), QStringLiteral("-"));
        QVERIFY(!w.Data().IsValid(0, 1));
        QVERIFY(!w.Data().IsValid(2, 1));
        QVERIFY(w.Data().IsValid(1, 1));
        QVERIFY(w.Data().IsValid(3, 1));
    }
};

// Creates the application and runs each private slot. The moc include is needed because the
// `Q_OBJECT` class is declared in this .cpp.
QTEST_MAIN(TestTrendWindow)
#include "tst_trend_window.moc"
