// SPDX-License-Identifier: GPL-3.0-or-later
// The record file viewer as a user meets it: opened from the Tools menu, a recording loaded
// into its list, the companion windows following the selected sample (configuration in
// force for the table and the settings), the player from the top showing sample 0 first,
// files it refuses, markers files, its settings, and closing while it plays.
#include "app_rig.h"
#include "record_rig.h"

#include "app/main_form.h"
#include "app/node_form.h"
#include "app/node_recording.h"
#include "app/recording_settings_form.h"
#include "app/zr560/recording_viewer_form.h"
#include "app/zr560/vmt_list_frame_zr560.h"
#include "devicedata/additional_status.h"
#include "devices/hart_qor_zr560.h"
#include "params/builtin_param_lists.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "recording/record_file_reader.h"
#include "recording/record_file_writer.h"
#include "recording/recording_sampler.h"
#include "support/hartsim_process.h"

#include <QAction>
#include <QAreaSeries>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QElapsedTimer>
#include <QtTest>

using namespace orvex;
using namespace recrig;

namespace {

// The recording's start time: sample i is stamped 60*i seconds after it, so the expected list
// dates, window titles and marker shade bounds are all computed from this one value.
const QDateTime kStart(QDate(2026, 5, 4), QTime(22, 15, 0));

// Sample i has level 1.25 + i/100 m; the table gets one more point with each configuration
// block, so each block's table tells which block it is.
bool record(const QString &path, int count, const QList<int> &configAt, bool echo = true)
{
    // One device serves the whole recording, so its table keeps every point added so far. It
    // starts with three points, so with configAt {1, 4} the block at sample 1 holds four points
    // and the block at sample 4 holds five, which is what configurationInForceForTableAndSettings
    // counts.
    FakeDevice dev;
    TRecordFileWriter w;
    // Writes are not synced one by one. The file is only known to be complete once Finish returns
    // true, which is what record returns.
    w.SetSyncEachWrite(false);
    // echo goes both into the header and into each sample. Passing false gives a file with no echo
    // curves, which fileWithoutEchoCurves relies on.
    if (!w.Open(path, true) || !w.WriteHeader(TestHeader(kStart, echo)))
        return false;
    for (int i = 0; i < count; ++i) {
        dev.SetSample(i);
        const QDateTime when = kStart.addSecs(60 * i);
        // At a configuration sample the table gains a point (level i, output 100*i) and its change
        // time is set one second before the sample. The viewer then shows the new configuration
        // from this sample on. For record(first, 3, {0}) loadProgressAndCancel counts one
        // configuration block and three data blocks.
        if (configAt.contains(i)) {
            dev.table.AddNewItem(float(i), float(100 * i));
            dev.tableChanged = when.addSecs(-1);
        }
        // Any failed write makes record return false at once, so the caller's QVERIFY fails
        // instead of testing a short file.
        if (!w.AddSample(when, dev.Source(), echo))
            return false;
    }
    return w.Finish();
}

// Stands in for the viewer's timers so a test moves playback with Fire instead of waiting. armed
// keeps every interval Start was given, in order: 1000 ms at the default speed, 10 ms at speed 20,
// 40 ms at speed 18.
class FakeTimer : public TViewerPlayerTimer {
public:
    void Start(int ms) override
    {
        active = true;
        armed << ms;
    }
    void Stop() override { active = false; }
    bool Active() const override { return active; }
    // Fire does nothing unless the timer is active. After the form calls Stop, for example at the
    // end of the list, further Fire calls are no-ops, just as with a stopped real timer.
    void Fire()
    {
        if (active && OnTimeout)
            OnTimeout();
    }
    bool active = false;
    QList<int> armed;
};

// The form takes ownership of both fake timers through unique_ptr. The raw pointers kept here stay
// valid only while form lives: timer drives playback, startup drives the loading window shown at
// construction.
struct Viewer {
    explicit Viewer(const QString &ini = QString())
    {
        auto t = std::make_unique<FakeTimer>();
        timer = t.get();
        auto s = std::make_unique<FakeTimer>();
        startup = s.get();
        form = std::make_unique<TZR560RecordingViewerForm>(nullptr, ini, std::move(t), std::move(s));
        // Shown at once so that the isVisible checks on the form and its companion windows mean
        // something.
        form->show();
    }
    FakeTimer *timer;
    FakeTimer *startup;
    std::unique_ptr<TZR560RecordingViewerForm> form;
};

// The node's recording reads the time from here. recordingMadeAgainstHartsim moves now forward by
// 60 s to fake a minute between samples.
class TestClock : public IRecordingClock {
public:
    explicit TestClock(const QDateTime &start) : now(start) {}
    QDateTime Now() const override { return now; }
    QDateTime now;
};

// Looks only one level deep: the direct actions of each top-level menu. An action inside a submenu
// is not found.
bool inMenuBar(const QMainWindow &w, const QAction *action)
{
    for (QAction *top : w.menuBar()->actions())
        if (QMenu *m = top->menu(); m && m->actions().contains(action))
            return true;
    return false;
}

} // namespace

// m_dir is one temporary folder shared by all slots. Each slot writes its files under its own
// name, so they do not collide.
class TestRecordingViewer : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void openedFromTheToolsMenu();
    void recordFileFillsTheList();
    void companionsFollowTheSelectedSample();
    void configurationInForceForTableAndSettings();
    void closingACompanionUnticksItsBox();
    void playingFromTheTopShowsSampleZeroFirst();
    void fileWithoutEchoCurves();
    void refusedFiles_data();
    void refusedFiles();
    void markersFile();
    void settingsKept();
    void closingWhilePlayingAsks();
    void openDialogStartsAtTheFilesFolder();
    void startupWindow();
    void loadProgressAndCancel();
    void viewOption();
    void recordingMadeAgainstHartsim();
};

void TestRecordingViewer::openedFromTheToolsMenu()
{
    PrivateFolders folders;
    BoxAnswers boxes;
    const QString file = path(QStringLiteral("menu.dat"));
    QVERIFY(record(file, 3, {0}));
    TOrvex2_MainForm main(TAppOptions{}, folders.config() + QStringLiteral("/t.ini"));
    QAction *action = main.Action(QStringLiteral("Show Record File Viewer"));
    QVERIFY(action);
    QVERIFY(inMenuBar(main, action));
    // The viewer is not created until its action is triggered the first time.
    QVERIFY(!main.RecordFileViewer());
    action->trigger();
    TZR560RecordingViewerForm *viewer = main.RecordFileViewer();
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Record File Viewer - V2.0.4"));
    QCOMPARE(viewer->PageIndex(), 0);
    // Created once; a file given opens in it.
    main.ShowRecordFileViewer(file);
    QCOMPARE(main.RecordFileViewer(), viewer);
    QCOMPARE(viewer->Model().Count(), 3);
    QCOMPARE(viewer->PageIndex(), 1);
}

void TestRecordingViewer::recordFileFillsTheList()
{
    BoxAnswers boxes;
    const QString file = path(QStringLiteral("list.dat"));
    // Six samples with configuration blocks before samples 0 and 3. Column 2 of the list reads
    // true for sample 3, which has such a block, and false for sample 4.
    QVERIFY(record(file, 6, {0, 3}));
    Viewer v;
    // More info stays disabled until a file is loaded, since there is no header to show yet.
    QVERIFY(!v.form->MoreInfoButton()->isEnabled());
    QVERIFY(v.form->OpenFile(file));
    QCOMPARE(v.form->PageIndex(), 1);
    QCOMPARE(v.form->FieldText(QStringLiteral("File type:")), QStringLiteral("Record data file"));
    QVERIFY(v.form->FieldText(QStringLiteral("File path:")).endsWith(QStringLiteral("list.dat")));
    QVERIFY(v.form->MoreInfoButton()->isEnabled());
    QAbstractItemModel *m = v.form->List()->model();
    QCOMPARE(m->rowCount(), 6);
    QCOMPARE(m->index(3, 0).data().toString(), QStringLiteral("3"));
    QCOMPARE(m->index(3, 2).data().toString(), QStringLiteral("true"));
    QCOMPARE(m->index(4, 2).data().toString(), QStringLiteral("false"));
    // Column 1 holds the sample's date in the locale's long format, so the expected text is built
    // with the same QLocale.
    QVERIFY(m->index(1, 1).data().toString().contains(QLocale().toString(kStart.date(), QLocale::LongFormat)));
    QCOMPARE(v.form->SelectedSample(), 0);
    QVERIFY(v.form->CompanionBox(TZR560RecordingViewerForm::cwOscilloscope)->isEnabled());
    QVERIFY(boxes.texts.isEmpty());

    // "More info..." shows the recording's header.
    v.form->MoreInfoButton()->click();
    QVERIFY(v.form->MoreInfoForm() && v.form->MoreInfoForm()->isVisible());
    QCOMPARE(v.form->MoreInfoForm()->Mode(), UMode_RecordFile);
    QCOMPARE(v.form->MoreInfoForm()->Value(QStringLiteral("Recording info"), QStringLiteral("Data blocks:")),
             QStringLiteral("6"));
    QCOMPARE(v.form->MoreInfoForm()->Value(QStringLiteral("Device identity"), QStringLiteral("Tag:")),
             QStringLiteral("TANK-7"));
}

void TestRecordingViewer::companionsFollowTheSelectedSample()
{
    BoxAnswers boxes;
    const QString file = path(QStringLiteral("follow.dat"));
    QVERIFY(record(file, 6, {0, 3}));
    Viewer v;
    QVERIFY(v.form->OpenFile(file));
    // Ticking a companion's box opens its window. All four are opened before any sample is
    // selected, so they must follow every later selection.
    for (auto which : {TZR560RecordingViewerForm::cwMeas, TZR560RecordingViewerForm::cwStatus,
                       TZR560RecordingViewerForm::cwOscilloscope, TZR560RecordingViewerForm::cwMarkers})
        v.form->CompanionBox(which)->setChecked(true);
    QVERIFY(v.form->MeasForm() && v.form->MeasForm()->isVisible());
    QVERIFY(v.form->StatusForm() && v.form->StatusForm()->isVisible());
    QVERIFY(v.form->OscilloscopeForm() && v.form->OscilloscopeForm()->isVisible());
    QVERIFY(v.form->MarkersForm() && v.form->MarkersForm()->isVisible());
    // Nothing reaches a device from here.
    QVERIFY(!v.form->StatusForm()->RefreshButton()->isVisible());
    QVERIFY(v.form->OscilloscopeForm()->ReadOnly());
    QVERIFY(!v.form->OscilloscopeForm()->RefreshButton()->isVisible());
    QVERIFY(!v.form->OscilloscopeForm()->ThresholdSaveButton()->isVisible());
    // The markers diagram holds one point per sample: six here.
    QCOMPARE(v.form->MarkersForm()->Data().Count(), 6);

    FakeDevice dev;
    // The samples are selected out of order, so the companions must follow the selection rather
    // than just step along. dev is set to the same sample only to rebuild the expected echo curve.
    for (int i : {4, 1, 5}) {
        v.form->SelectSample(i);
        dev.SetSample(i);
        // For sample 4 the primary value must contain "1.29", i.e. 1.25 + 0.04 printed with two
        // decimals.
        QVERIFY2(v.form->MeasForm()->FieldText(QStringLiteral("Primary value:")).contains(QString::number(1.25 + 0.01 * i, 'f', 2)),
                 qPrintable(v.form->MeasForm()->FieldText(QStringLiteral("Primary value:"))));
        QVERIFY(v.form->MeasForm()->windowTitle().contains(QLocale().toString(kStart.addSecs(60 * i).time(), QLocale::ShortFormat)));
        // Status bit 0 of byte 0 is set in the odd samples.
        TStatusGroupPanel *byte0 = nullptr;
        for (TStatusGroupPanel *g : v.form->StatusForm()->Groups())
            if (g->Group().ByteIndex == 0)
                byte0 = g;
        QVERIFY(byte0);
        // Sample 1 and sample 5 have the bit ticked; sample 4 does not.
        QCOMPARE(byte0->ItemTicked(0), bool(i & 1));
        // The sample's own echo curve, read back from the file.
        const TOscilloscopeDataHolderForCorvanePC &curve = v.form->ShownEchoCurve();
        QCOMPARE(curve.BlocksNumber(), dev.echo.BlocksNumber());
        QCOMPARE(curve.Block(1)->Points(), dev.echo.Block(1)->Points());
        QCOMPARE(v.form->OscilloscopeForm()->CurveSeries()->count() > 0, true);
        // The markers diagram shades one second either side of the sample.
        const QAreaSeries *shade = v.form->MarkersForm()->SelectSeries();
        QVERIFY(shade);
        QCOMPARE(shade->upperSeries()->count(), 2);
        // For sample 4 the shade runs from kStart + 239 s to kStart + 241 s, in epoch
        // milliseconds.
        QCOMPARE(qint64(shade->upperSeries()->at(0).x()), kStart.addSecs(60 * i - 1).toMSecsSinceEpoch());
        QCOMPARE(qint64(shade->upperSeries()->at(1).x()), kStart.addSecs(60 * i + 1).toMSecsSinceEpoch());
    }
}

void TestRecordingViewer::configurationInForceForTableAndSettings()
{
    BoxAnswers boxes;
    const QString file = path(QStringLiteral("config.dat"));
    // No echo curves here. Configuration blocks come before samples 1 and 4, so the configuration
    // in force changes exactly there.
    QVERIFY(record(file, 7, {1, 4}, false));
    Viewer v;
    QVERIFY(v.form->OpenFile(file));
    v.form->CompanionBox(TZR560RecordingViewerForm::cwVMT)->setChecked(true);
    v.form->CompanionBox(TZR560RecordingViewerForm::cwParameters)->setChecked(true);
    TRecordingVVMTForm *table = v.form->VMTForm();
    TRecordingVQorZR560PrgWForm *settings = v.form->SettingsForm();
    QVERIFY(table && table->isVisible());
    QVERIFY(settings && settings->isVisible());
    // Sample 0 has no configuration before it: nothing shown yet.
    QCOMPARE(v.form->ShownConfigSample(), -1);

    // The recorded table has three points; sample 1's block adds a fourth, sample 4's a fifth.
    const QList<QPair<int, int>> steps{{1, 1}, {2, 1}, {3, 1}, {4, 4}, {6, 4}, {2, 1}};
    // Each pair is (selected sample, sample whose configuration is in force). Samples 1 to 3 use
    // the block at 1, and samples 4 to 6 use the block at 4. Going back from 6 to 2 must bring
    // back the block at 1, so the lookup works in both directions.
    for (const auto &[sample, config] : steps) {
        v.form->SelectSample(sample);
        QCOMPARE(v.form->ShownConfigSample(), config);
        QCOMPARE(table->Frame()->VMTHolder()->ValuedItemCount(), config == 1 ? 4 : 5);
        QCOMPARE(table->Frame()->CellText(3, TVMTList_Frame::colOutput).isEmpty(), false);
        QVERIFY(settings->List()->topLevelItemCount() > 0);
        QVERIFY(settings->IdentityText().contains(QStringLiteral("TANK-7")));
    }
    // The table cannot be changed or sent from here.
    QVERIFY(table->Frame()->ReadOnly());
    // Adding and sending are disabled, while saving the shown table to a file stays enabled.
    QVERIFY(!table->Frame()->Action(QString::fromLatin1(TVMTList_Frame::kAddNewItem))->isEnabled());
    QVERIFY(!table->Frame()->Action(QString::fromLatin1(TVMTList_Frame::kSendItems))->isEnabled());
    QVERIFY(!table->Frame()->SendButton()->isVisible());
    QVERIFY(table->Frame()->Action(QString::fromLatin1(TVMTList_Frame::kSaveToFile))->isEnabled());
}

void TestRecordingViewer::closingACompanionUnticksItsBox()
{
    BoxAnswers boxes;
    const QString file = path(QStringLiteral("close.dat"));
    QVERIFY(record(file, 3, {0}));
    Viewer v;
    QVERIFY(v.form->OpenFile(file));
    // The loop runs over every companion. Closing a window, by any means, must untick its box, or
    // the box and the window would disagree.
    for (int i = 0; i < TZR560RecordingViewerForm::cwCount; ++i) {
        const auto which = TZR560RecordingViewerForm::TCompanion(i);
        v.form->CompanionBox(which)->setChecked(true);
        QWidget *w = v.form->Companion(which);
        QVERIFY2(w && w->isVisible(), qPrintable(v.form->CompanionBox(which)->text()));
        w->close();
        QVERIFY(!w->isVisible());
        QVERIFY2(!v.form->CompanionBox(which)->isChecked(), qPrintable(v.form->CompanionBox(which)->text()));
    }
    // The context menu's "Show Forms" ticks the same boxes.
    std::unique_ptr<QMenu> menu(v.form->BuildContextMenu());
    QMenu *forms = nullptr;
    for (QAction *a : menu->actions())
        if (a->menu() && a->text() == QStringLiteral("Show Forms"))
            forms = a->menu();
    QVERIFY(forms);
    // The Show Forms submenu holds six entries. The test asserts that the sixth one (index 5) is
    // tied to the status window's box.
    QCOMPARE(forms->actions().size(), 6);
    forms->actions().at(5)->trigger();
    QVERIFY(v.form->CompanionBox(TZR560RecordingViewerForm::cwStatus)->isChecked());
    QVERIFY(v.form->StatusForm()->isVisible());
}

void TestRecordingViewer::playingFromTheTopShowsSampleZeroFirst()
{
    BoxAnswers boxes;
    const QString file = path(QStringLiteral("play.dat"));
    QVERIFY(record(file, 4, {0}));
    Viewer v;
    QVERIFY(v.form->OpenFile(file));
    // Sample 3 is selected first, to show that Play forward starts from the top and not from the
    // selection.
    v.form->SelectSample(3);
    QAction *forward = v.form->Action(QStringLiteral("Play forward"));
    QAction *stop = v.form->Action(QStringLiteral("Stop"));
    QVERIFY(!stop->isEnabled());
    forward->trigger();
    QCOMPARE(v.form->SelectedSample(), 0);
    QVERIFY(stop->isEnabled());
    QVERIFY(!forward->isEnabled());
    QVERIFY(!v.form->Action(QStringLiteral("Step forward"))->isEnabled());
    // While playing, the list, the Open button and stepping are disabled, so the selection can
    // only change through the timer.
    QVERIFY(!v.form->List()->isEnabled());
    QVERIFY(!v.form->OpenButton()->isEnabled());
    QCOMPARE(v.timer->armed, QList<int>{1000});
    v.timer->Fire();
    QCOMPARE(v.form->SelectedSample(), 1);
    // Speed 20 while playing: the timer is armed again at 10 ms.
    v.form->SpeedBox()->setValue(20);
    QCOMPARE(v.timer->armed.last(), 10);
    // Two more fires move from sample 1 to sample 3. The next fire at the last sample ends
    // playback with a message and re-enables the controls, and the selection stays on 3.
    v.timer->Fire();
    v.timer->Fire();
    QCOMPARE(v.form->SelectedSample(), 3);
    v.timer->Fire();
    QCOMPARE(boxes.lastText(), QStringLiteral("Reached the end of the list!\r\nPlayback of the record data is ended."));
    QVERIFY(forward->isEnabled());
    QVERIFY(v.form->List()->isEnabled());
    QVERIFY(v.form->OpenButton()->isEnabled());
    QCOMPARE(v.form->SelectedSample(), 3);

    // Stepping forward on the last sample changes nothing and says nothing.
    const int shown = boxes.texts.size();
    v.form->Action(QStringLiteral("Step forward"))->trigger();
    QCOMPARE(v.form->SelectedSample(), 3);
    QCOMPARE(boxes.texts.size(), shown);
    v.form->Action(QStringLiteral("Step backward"))->trigger();
    QCOMPARE(v.form->SelectedSample(), 2);
}

void TestRecordingViewer::fileWithoutEchoCurves()
{
    BoxAnswers boxes;
    const QString withEcho = path(QStringLiteral("e.dat")), without = path(QStringLiteral("ne.dat"));
    QVERIFY(record(withEcho, 2, {0}, true));
    QVERIFY(record(without, 2, {0}, false));
    Viewer v;
    QVERIFY(v.form->OpenFile(withEcho));
    QCheckBox *osc = v.form->CompanionBox(TZR560RecordingViewerForm::cwOscilloscope);
    osc->setChecked(true);
    QVERIFY(v.form->OscilloscopeForm());
    // Opening a file without curves closes the previous file's companions and disables and unticks
    // the oscilloscope box, since there is nothing for it to show.
    QVERIFY(v.form->OpenFile(without));
    QVERIFY(!osc->isEnabled());
    QVERIFY(!osc->isChecked());
    // The previous file's companion windows are gone.
    QVERIFY(!v.form->OscilloscopeForm());
}

void TestRecordingViewer::refusedFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    const QString unknown = QStringLiteral("The file format is unknown!\r\nPlease select a different file!");
    QTest::newRow("parameter file") << "p.par"
                                    << QByteArray("<?xml version=\"1.0\"?>\n<Orvex_Parameters_File/>\n") << unknown;
    QTest::newRow("text named .dat") << "t.dat" << QByteArray("1;2;3\n") << unknown;
    // "missing" has no bytes, so its file is never written and the open fails on a path that does
    // not exist.
    QTest::newRow("missing") << "none.dat" << QByteArray() << unknown;
    // The bytes are empty here as well. refusedFiles builds this file from a good recording with
    // one tag changed, so its content no longer matches its checksum.
    QTest::newRow("bad checksum") << "crc.dat" << QByteArray()
                                  << QStringLiteral("Recording data load error!\r\nFiles CRC checksum error!");
}

void TestRecordingViewer::refusedFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    BoxAnswers boxes;
    const QString good = path(QStringLiteral("good.dat"));
    QVERIFY(record(good, 3, {0}));
    const QString file = path(name);
    // Changing a byte of the header keeps the file recognisable as a recording but breaks the
    // checksum check made during the load.
    if (name == QLatin1String("crc.dat")) {
        QByteArray b = ReadAll(good);
        b.replace("<Tag>TANK-7</Tag>", "<Tag>TANK-9</Tag>");
        QVERIFY(WriteAll(file, b));
    } else if (!bytes.isEmpty()) {
        QVERIFY(WriteAll(file, bytes));
    }
    Viewer v;
    // A good file is loaded first so the test can see what a refused open leaves behind.
    QVERIFY(v.form->OpenFile(good));
    QVERIFY(!v.form->OpenFile(file));
    QCOMPARE(boxes.lastText(), message);
    // The checksum case gets past the type check, so the old file has already been closed: page 0,
    // an empty list and "-" as the file type. The other cases are refused earlier.
    if (name == QLatin1String("crc.dat")) {
        // A load that fails leaves no file loaded.
        QCOMPARE(v.form->PageIndex(), 0);
        QCOMPARE(v.form->List()->model()->rowCount(), 0);
        QCOMPARE(v.form->FieldText(QStringLiteral("File type:")), QStringLiteral("-"));
    } else {
        // An unknown file is refused before anything is closed.
        QCOMPARE(v.form->Model().Count(), 3);
    }
}

void TestRecordingViewer::markersFile()
{
    BoxAnswers boxes;
    const QString file = path(QStringLiteral("markers.dat"));
    TMarkersFileContent c;
    c.Version = QStringLiteral("2.0.0.4");
    c.LocalSettings = TestLocalSettings();
    c.Creation = kStart;
    // There are 1500 points one second apart, with a one-byte value alternating between 0 and 1.
    for (int i = 0; i < 1500; ++i)
        c.Points.append({kStart.addSecs(i), QByteArray(1, char(i & 1))});
    QString error;
    QVERIFY2(SaveMarkersFile(file, c, &error), qPrintable(error));
    Viewer v;
    QVERIFY(v.form->OpenFile(file));
    QCOMPARE(v.form->PageIndex(), 2);
    QCOMPARE(v.form->FieldText(QStringLiteral("File type:")), QStringLiteral("Markers file"));
    QVERIFY(v.form->MarkersForm()->isVisible());
    // Every point of the file, beyond the diagram's usual 1000.
    QCOMPARE(v.form->MarkersForm()->Data().Count(), 1500);
    // After the diagram is closed, ShowMarkersDiagram must bring it back for the markers file
    // still loaded.
    v.form->MarkersForm()->close();
    v.form->ShowMarkersDiagram();
    QVERIFY(v.form->MarkersForm()->isVisible());
}

void TestRecordingViewer::settingsKept()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("orvex.ini"));
    {
        Viewer v(ini);
        // A fresh ini gives the default speed 7 and repeat off.
        QCOMPARE(v.form->SpeedBox()->value(), 7);
        QVERIFY(!v.form->Action(QStringLiteral("Repeat on"))->isChecked());
        v.form->SpeedBox()->setValue(18);
        v.form->Action(QStringLiteral("Repeat on"))->trigger();
        v.form->InfoShowAutoBox()->setChecked(true);
    }
    QSettings s(ini, QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("RecordFileViewer/PlayBackSpeed")).toInt(), 18);
    QCOMPARE(s.value(QStringLiteral("RecordFileViewer/PlayBackRepeatOn")).toBool(), true);
    QCOMPARE(s.value(QStringLiteral("RecordFileViewer/MoreInfoShowAuto")).toBool(), true);
    // With this key false the list stays enabled during playback, as checked at the end of the
    // slot.
    s.setValue(QStringLiteral("RecordFileViewer/DisabledLVPlaybackOn"), false);
    s.sync();
    BoxAnswers boxes;
    const QString file = path(QStringLiteral("settings.dat"));
    QVERIFY(record(file, 3, {0}));
    Viewer v(ini);
    QCOMPARE(v.form->SpeedBox()->value(), 18);
    QVERIFY(v.form->Player().Repeat());
    QVERIFY(v.form->OpenFile(file));
    // "Info show automatic": the more-info window comes with the file.
    QVERIFY(v.form->MoreInfoForm() && v.form->MoreInfoForm()->isVisible());
    v.form->Action(QStringLiteral("Play forward"))->trigger();
    // A speed of 18 read back from the ini gives a 40 ms timer interval.
    QCOMPARE(v.timer->armed.last(), 40);
    QVERIFY(v.form->List()->isEnabled());
}

void TestRecordingViewer::closingWhilePlayingAsks()
{
    BoxAnswers boxes;
    const QString file = path(QStringLiteral("closing.dat"));
    QVERIFY(record(file, 3, {0}));
    Viewer v;
    QVERIFY(v.form->OpenFile(file));
    v.form->CompanionBox(TZR560RecordingViewerForm::cwMeas)->setChecked(true);
    v.form->Action(QStringLiteral("Play forward"))->trigger();
    // Cancel on the question must keep both the window and the playback.
    boxes.queue = {TMessageDlg::Cancel};
    v.form->close();
    QCOMPARE(boxes.lastText(), QStringLiteral("Are you sure that you close the window?\r\nPlay the recording is in progress!"));
    QVERIFY(v.form->isVisible());
    QVERIFY(v.form->Player().Playing());
    boxes.queue = {TMessageDlg::Yes};
    v.form->close();
    // After Yes the window closes, the playback stops and the companion window closes with it.
    // QTRY is used because the close may finish after close() returns.
    QTRY_VERIFY(!v.form->isVisible());
    QVERIFY(!v.form->Player().Playing());
    QVERIFY(!v.form->MeasForm()->isVisible());
}

void TestRecordingViewer::openDialogStartsAtTheFilesFolder()
{
    BoxAnswers boxes;
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("orvex.ini"));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("night")));
    const QString file = dir.filePath(QStringLiteral("night/one.dat"));
    QVERIFY(record(file, 2, {0}));
    {
        Viewer v(ini);
        // A fresh ini has no starting place for the open dialog.
        QVERIFY(v.form->OpenDialogStart().isEmpty());
        // The dialog names the file: it is opened, and the next dialog starts at it.
        TMessageDlg::SetFileAnswerer([&](const QString &) { return file; });
        v.form->OpenButton()->click();
        TMessageDlg::SetFileAnswerer({});
        QCOMPARE(v.form->Model().FileName(), file);
        QCOMPARE(v.form->OpenDialogStart(), file);
        // A refused file leaves the open one where it was.
        const QString junk = dir.filePath(QStringLiteral("junk.par"));
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("not a recording\n") > 0);
        f.close();
        // The refused file must not move the dialog's starting place away from the last file that
        // did open.
        QVERIFY(!v.form->OpenFile(junk));
        QCOMPARE(v.form->OpenDialogStart(), file);
    }
    // When the viewer is destroyed, the folder of the last opened file is stored, not the file
    // itself.
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("RecordFileViewer/LastFolder")).toString(),
             dir.filePath(QStringLiteral("night")));
    // The next viewer starts in the last file's folder; a folder gone since is not offered.
    {
        Viewer v(ini);
        QCOMPARE(v.form->OpenDialogStart(), dir.filePath(QStringLiteral("night")));
    }
    QVERIFY(QDir(dir.filePath(QStringLiteral("night"))).removeRecursively());
    Viewer gone(ini);
    // Once that folder has been removed, the stored value is not offered at all.
    QVERIFY(gone.form->OpenDialogStart().isEmpty());
}

void TestRecordingViewer::startupWindow()
{
    Viewer v;
    TLoadingProgressForm *p = v.form->ProgressForm();
    QVERIFY(p->isVisible());
    QCOMPARE(p->windowTitle(), QStringLiteral("Loading progress..."));
    QCOMPARE(p->Text(), QStringLiteral("Create components successful. Load settings..."));
    QVERIFY(!p->findChildren<QLabel *>().isEmpty());
    bool wait = false;
    for (QLabel *l : p->findChildren<QLabel *>())
        wait |= l->text() == QStringLiteral("Please wait!");
    QVERIFY(wait);
    // The loading window is shown at construction, and the startup timer is armed for 1000 ms.
    QCOMPARE(v.startup->armed, QList<int>{1000});
    // Keys and a close from the window system do nothing to it.
    QTest::keyClick(p, Qt::Key_Escape);
    QTest::keyClick(p, Qt::Key_Return);
    // Escape, Return and a window-system close must all leave it shown. Only the startup timer's
    // timeout hides it.
    p->close();
    QVERIFY(p->isVisible());
    QCOMPARE(v.form->PageIndex(), 0);
    v.startup->Fire();
    QVERIFY(!p->isVisible());
    // The timeout also stops the startup timer, so it does not fire a second time.
    QVERIFY(!v.startup->active);
}

// A load tells its steps; cancelled while its blocks load, the file shown before stays with
// its list and selection, and the one cancelled is not half taken.
void TestRecordingViewer::loadProgressAndCancel()
{
    BoxAnswers boxes;
    const QString first = path(QStringLiteral("progress-first.dat"));
    const QString big = path(QStringLiteral("progress-big.dat"));
    QVERIFY(record(first, 3, {0}));
    QVERIFY(record(big, 40, {0, 20}));
    Viewer v;
    // The startup window is dismissed first, so what the watcher sees afterwards comes only from
    // the file load.
    v.startup->Fire();
    TLoadingProgressForm *p = v.form->ProgressForm();

    // Every step seen while the load lets events through.
    QStringList steps;
    bool cancelSeen = false;
    int barMax = 0;
    // The watchers re-post themselves; whatever is still posted when the test ends goes with
    // this context, not into the next test's event loop.
    QObject context;
    // Each run records the progress text when it differs from the last one, notes whether Cancel
    // was visible and the largest bar maximum, then posts itself again. It stops once loading
    // ends.
    std::function<void()> watch = [&] {
        if (!v.form->Loading())
            return;
        if (steps.isEmpty() || steps.last() != p->Text())
            steps << p->Text();
        cancelSeen |= p->CancelButton()->isVisible();
        barMax = std::max(barMax, p->Bar()->maximum());
        QTimer::singleShot(0, &context, watch);
    };
    QTimer::singleShot(0, &context, watch);
    QVERIFY(v.form->OpenFile(first));
    QVERIFY(!p->isVisible());
    QVERIFY(steps.contains(QStringLiteral("Check file type...")));
    QVERIFY(steps.contains(QStringLiteral("File type is: Record data file")));
    QVERIFY(steps.contains(QStringLiteral("Header load ok!\r\nLoad and process recording file data...")));
    QVERIFY(steps.contains(QStringLiteral("Load complete.")));
    QVERIFY(cancelSeen);
    QCOMPARE(barMax, 4); // one configuration and three data blocks
    // Sample 2 is selected so the test can prove that the cancelled load leaves the selection
    // alone.
    v.form->SelectSample(2);

    // Cancel once the blocks start.
    std::function<void()> cancel = [&] {
        if (!v.form->Loading())
            return;
        if (p->Text().startsWith(QLatin1String("Header load ok!")) && p->CancelButton()->isVisible())
            p->CancelButton()->click();
        else
            QTimer::singleShot(0, &context, cancel);
    };
    QTimer::singleShot(0, &context, cancel);
    // A cancelled load returns false and shows no message box. The first file's name, list,
    // selection, page and path all stay.
    QVERIFY(!v.form->OpenFile(big));
    QVERIFY(!v.form->Loading());
    QVERIFY(!p->isVisible());
    QVERIFY(boxes.texts.isEmpty());
    QCOMPARE(v.form->Model().FileName(), first);
    QCOMPARE(v.form->List()->model()->rowCount(), 3);
    QCOMPARE(v.form->SelectedSample(), 2);
    QCOMPARE(v.form->PageIndex(), 1);
    QCOMPARE(v.form->FieldText(QStringLiteral("File path:")), QDir::toNativeSeparators(first));
    // The next load is not cancelled by the last one's Cancel.
    QVERIFY(v.form->OpenFile(big));
    QCOMPARE(v.form->List()->model()->rowCount(), 40);
}

void TestRecordingViewer::viewOption()
{
    QCOMPARE(TAppOptions::Parse({"--view", "/tmp/night.dat", "--no-splash"}).ViewFile, QStringLiteral("/tmp/night.dat"));
    // --view followed by another option gives an empty file name without an error, and the next
    // option is still read.
    const TAppOptions noFile = TAppOptions::Parse({"--view", "--no-splash"});
    QVERIFY(noFile.ViewFile.isEmpty());
    QVERIFY(noFile.NoSplash);
    QVERIFY(noFile.Errors.isEmpty());
    QVERIFY(TAppOptions::HelpText().contains(QLatin1String("--view FILE")));
}

// A night in minutes: a ZR560 on hartsim whose level falls from 5 m to 3 m and whose
// level-lost bit rises half-way, recorded one sample a (fake) minute from the node window,
// then looked at in the viewer opened from the main window.
void TestRecordingViewer::recordingMadeAgainstHartsim()
{
    testsupport::FastHartsim sim({"--device", "zr560@0", "--script", "0s level 5; 8s level 3; 8s level-lost on"});
    QVERIFY2(!sim.port.isEmpty(), "hartsim did not start");
    PrivateFolders folders;
    BoxAnswers boxes;
    TAppOptions options;
    options.Ports.append({sim.port, true});
    TOrvex2_MainForm main(options, folders.config() + QStringLiteral("/t.ini"));
    main.SetPortRefreshInterval(0);
    main.RefreshPortsNow();
    TNodeNetworkSettingsHolder settings;
    FastSettings(settings, sim.port, 1);
    TOneNetworksNodeItem *node = main.CreateNetwork(settings);
    QVERIFY(node && node->FNodeForm);
    TNodeListForm *form = node->FNodeForm;
    QVERIFY(form->NodeDetectStart());
    // Detection must be finished and the network idle before a device can be selected for
    // recording.
    QTRY_VERIFY_WITH_TIMEOUT(!form->ScanningForm() && form->DeviceNum() > 0
                                 && form->Network()->GetSystemStatus() == sys_stat_IDLE,
                             60000);
    form->DeviceList()->setCurrentItem(form->DeviceList()->topLevelItem(0));

    // The fake clock starts at the real current time and is moved forward by hand.
    auto clock = std::make_shared<TestClock>(QDateTime::currentDateTime());
    form->Recording()->SetClock(clock);
    // The hook runs when the recording dialog is created. The test then calls Tick itself instead
    // of waiting on a timer, and writes are not synced one by one.
    form->Recording()->OnDialogCreated = [](TRecordingSettingsForm *d) {
        d->Sampler().SetTickInterval(0);
        d->Sampler().SetSyncEachWrite(false);
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("night.dat"));
    form->Action(QStringLiteral("Recording"))->trigger();
    QPointer<TRecordingSettingsForm> dlg = form->Recording()->Dialog();
    QVERIFY(dlg);
    dlg->SetFilePath(file);
    // BackgroundCheck is ticked before Start Recording is clicked.
    dlg->BackgroundCheck()->setChecked(true);
    dlg->Button(QStringLiteral("Start Recording"))->click();
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    // Waits for the first sample before the fake minutes begin, so the loop below starts from a
    // recording already running.
    QTRY_COMPARE_WITH_TIMEOUT(dlg->Sampler().SamplesTaken(), 1, 60000);
    // A sample every (fake) minute, about one a second, until the level has fallen and the
    // bit has been recorded for a while.
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < 16000) {
        QTest::qWait(1000);
        clock->now = clock->now.addSecs(60);
        for (int s = 0; s < 60; ++s)
            dlg->Sampler().Tick();
    }
    // Triggering the action again brings back the dialog, which is where recording is stopped.
    form->Action(QStringLiteral("Recording"))->trigger();
    dlg->Button(QStringLiteral("Stop Recording"))->click();
    // The file is read only after the network reports that recording is over.
    QTRY_VERIFY_WITH_TIMEOUT(!form->Network()->RecordingIsProgress(), 30000);
    dlg->close();

    main.ShowRecordFileViewer(file);
    TZR560RecordingViewerForm *viewer = main.RecordFileViewer();
    QVERIFY(viewer);
    // If the file did not load as a record file, the message boxes shown are printed to tell why.
    QVERIFY2(viewer->Model().FileType() == ft_RecordFile, qPrintable(boxes.texts.join('\n')));
    const int count = viewer->Model().Count();
    QVERIFY2(count >= 8, qPrintable(QString::number(count)));
    QVERIFY(viewer->Model().HasEchoCurves());
    for (auto which : {TZR560RecordingViewerForm::cwMeas, TZR560RecordingViewerForm::cwStatus,
                       TZR560RecordingViewerForm::cwOscilloscope})
        viewer->CompanionBox(which)->setChecked(true);

    // Stepping from the top: the level of each sample, its echo curve and the bit where it
    // was set, and never again cleared.
    const TMarkersLine lost = Zr560MarkersLines().at(2);
    auto bitSet = [&](int i) {
        return bool(viewer->Model().Sample(i)->Data().MarkersValues().ByteOrZero(lost.ByteID) & (1 << lost.BitID));
    };
    QVERIFY(!bitSet(0));
    QVERIFY(bitSet(count - 1));
    // The curves as a reader that keeps them all sees them.
    TRecordHeader header;
    TRecordingRecordItems full;
    // A full read of the file gives the reference curve for every sample, to compare against the
    // one the viewer shows.
    QVERIFY(TRecordFileReader::Load(file, header, full).Ok());
    QCOMPARE(full.Count(), count);
    int withCurve = 0;
    viewer->SelectSample(0);
    int firstSet = -1;
    // The loop steps forward with the action rather than SelectSample, so stepping itself is
    // tested. Once the bit is first seen set, every later sample must have it set too.
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            viewer->Action(QStringLiteral("Step forward"))->trigger();
        QCOMPARE(viewer->SelectedSample(), i);
        const float pv = viewer->Model().Sample(i)->Data().MeasValues().PV();
        QVERIFY2(viewer->MeasForm()->FieldText(QStringLiteral("Primary value:")).contains(QString::number(pv, 'f', 2)),
                 qPrintable(viewer->MeasForm()->FieldText(QStringLiteral("Primary value:"))));
        const TOscilloscopeDataHolderForCorvanePC &recorded = full.Items(i)->Data().OscilloDatas();
        const TOscilloscopeDataHolderForCorvanePC &shown = viewer->ShownEchoCurve();
        QCOMPARE(shown.BlocksNumber(), recorded.BlocksNumber());
        for (int b = 0; b < shown.BlocksNumber(); ++b)
            QCOMPARE(shown.Block(b)->Points(), recorded.Block(b)->Points());
        withCurve += shown.BlocksNumber() > 0 ? 1 : 0;
        if (bitSet(i) && firstSet < 0)
            firstSet = i;
        if (firstSet >= 0)
            QVERIFY(bitSet(i));
    }
    // firstSet above 0 means the bit was clear at the start and rose during the recording.
    QVERIFY(firstSet > 0);
    QVERIFY2(withCurve > count / 2, qPrintable(QStringLiteral("%1 of %2").arg(withCurve).arg(count)));
    // The first sample's level is within 0.05 m of 5 m, and the last sample's within 0.05 m of 3
    // m.
    QVERIFY(qAbs(viewer->Model().Sample(0)->Data().MeasValues().PV() - 5.0f) < 0.05f);
    QVERIFY(qAbs(viewer->Model().Sample(count - 1)->Data().MeasValues().PV() - 3.0f) < 0.05f);

    // Playing forward from the top shows sample 0 first.
    viewer->Action(QStringLiteral("Play forward"))->trigger();
    QCOMPARE(viewer->SelectedSample(), 0);
    viewer->Action(QStringLiteral("Stop"))->trigger();
}

QTEST_MAIN(TestRecordingViewer)
#include "tst_recording_viewer.moc"
