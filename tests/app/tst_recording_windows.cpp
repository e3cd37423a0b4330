// SPDX-License-Identifier: GPL-3.0-or-later
// The recording dialog and the markers diagram: the dialog's start checks in their order,
// its close questions, a background recording started from the node window against the
// hartsim program with an injected clock (closed, counted down, reopened, stopped, the file
// read back), the node window's actions while a recording runs, and the markers diagram fed
// by status bits that a hartsim script raises and clears, saved and read back.
#include "app_rig.h"

#include "app/device_windows.h"
#include "app/main_form.h"
#include "app/markers_form.h"
#include "app/node_form.h"
#include "app/node_recording.h"
#include "app/prg_window.h"
#include "app/recording_settings_form.h"
#include "devicedata/identity.h"
#include "devices/hart_qor_zr560.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "recording/record_file_reader.h"
#include "recording/recording_holders.h"
#include "support/hartsim_process.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLineSeries>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvex;

namespace {

// A clock for the dialog that moves only when a test assigns `now`. The dialog and the test share
// it through a shared_ptr, so start checks, countdowns and sample times come out the same on every
// run. Tests step it forward between explicit Tick() calls.
class TestClock : public IRecordingClock {
public:
    explicit TestClock(const QDateTime &start) : now(start) {}
    QDateTime Now() const override { return now; }
    // Public on purpose: a test moves time by assignment, and Now() returns exactly this value.
    QDateTime now;
};

// The fixed "now" of the dialog tests is half a minute past the hour. A start at the whole minute
// is therefore 30 s in the past, which the start-elapsed rows rely on.
const QDateTime kNow(QDate(2026, 6, 1), QTime(10, 0, 30));

// The program's main window with one network on a hartsim port.
struct WindowOnHartsim {
    // Gives the config directory that the main form's t.ini path is built from, so the window
    // reads and writes its own settings file.
    PrivateFolders folders;
    // Records each message box text and hands out queued answers. Tests read w.boxes.texts
    // afterwards and fill w.boxes.queue before an action that may ask something.
    BoxAnswers boxes;
    std::unique_ptr<TOrvex2_MainForm> main;
    // A non-owning pointer to the node window of the single network. It stays null when
    // CreateNetwork returns no node, which is why every test checks w.form first.
    TNodeListForm *form = nullptr;

    // Builds the main window on one port and creates one network on it. The port list is refreshed
    // by hand before CreateNetwork, so the port is already listed when the network is built.
    explicit WindowOnHartsim(const QString &port)
    {
        TAppOptions options;
        options.Ports.append({port, true});
        main = std::make_unique<TOrvex2_MainForm>(options, folders.config() + QStringLiteral("/t.ini"));
        main->SetPortRefreshInterval(0);
        main->RefreshPortsNow();
        TNodeNetworkSettingsHolder s;
        FastSettings(s, port, 1);
        s.SetCycleTime(2000);
        TOneNetworksNodeItem *node = main->CreateNetwork(s);
        // No node item means no form. Detect() and Enabled() dereference `form`, so callers must
        // check it first.
        form = node ? node->FNodeForm : nullptr;
    }
    // Returns false at once when detection refuses to start. Otherwise it waits up to 60 s for
    // four things: the scan window gone, at least one device, the network idle, and the first
    // row's tag filled in. The tag check ensures the row's identification was read, not just the
    // row added.
    bool Detect()
    {
        return form->NodeDetectStart()
            && QTest::qWaitFor([this] { return !form->ScanningForm() && form->DeviceNum() > 0
                                               && form->Network()->GetSystemStatus() == sys_stat_IDLE
                                               && !form->CellText(0, TNodeListForm::colTag).isEmpty(); },
                               60000);
    }
    // Looks up a node-window action by the caption text the tests use and reports whether it is
    // enabled.
    bool Enabled(const char *caption) const { return form->Action(QString::fromLatin1(caption))->isEnabled(); }
};

} // namespace

// Qt Test slots. Each dialog test builds its own dialog on a fake clock. The node-window tests
// start a fresh simulator process and a fresh main window per slot.
class TestRecordingWindows : public QObject {
    Q_OBJECT
private slots:
    // Each start error of the dialog, in the order the checks run: a row with several faults
    // shows only the first.
    void startErrorsInOrder_data()
    {
        // One row per start error. Dates that are invalid mean "leave the field at its default".
        QTest::addColumn<bool>("withPath");
        QTest::addColumn<bool>("startAtDate");
        QTest::addColumn<QDateTime>("startFields");
        QTest::addColumn<bool>("endAtDate");
        QTest::addColumn<QDateTime>("endFields");
        QTest::addColumn<int>("periodMinutes");
        QTest::addColumn<QString>("error");
        // The box texts carry a "\r\n" line break, and the comparisons below need the exact
        // strings.
        const QString noPath = QStringLiteral("No file name specified!\r\nPlease enter the file name!");
        const QString endBefore = QStringLiteral(
            "The end time is less than the start time or the two values are equal!\r\nTo start the recording is not possible!");
        const QString elapsed = QStringLiteral("The start time has already elapsed!\r\nTo start the recording is not possible!");
        // `past` is the whole minute, 30 s before kNow. `later` is one hour after kNow, so an end
        // at `later` is valid.
        const QDateTime past = QDateTime(kNow.date(), QTime(10, 0)); // 30 s before now
        const QDateTime later = kNow.addSecs(3600);
        // Every other field is also faulty here (the start is elapsed, and the end equals the
        // start). Only the path message appears, so the path check runs first.
        QTest::newRow("no path before anything") << false << true << past << true << past << 0 << noPath;
        // StartNow with a period of 00:00 makes the end equal the start, which gives the
        // end-before-start message.
        QTest::newRow("period 00:00") << true << false << QDateTime() << false << QDateTime() << 0 << endBefore;
        // StartNow puts the start at kNow, and the end at `past` is 30 s earlier.
        QTest::newRow("end date before start") << true << false << QDateTime() << true << past << 60 << endBefore;
        // The start is elapsed and the end equals it. The end/start message wins, so that
        // comparison runs before the elapsed check.
        QTest::newRow("end equal start before elapsed") << true << true << past << true << past << 60 << endBefore;
        // A valid end an hour ahead leaves only the elapsed start to report.
        QTest::newRow("start elapsed") << true << true << past << true << later << 60 << elapsed;
    }
    // For each row: exactly one box with the expected text, the host's enable hook never asked, no
    // recording running, and no file created. Together these show every check runs before the host
    // is consulted or the file is opened.
    void startErrorsInOrder()
    {
        QFETCH(bool, withPath);
        QFETCH(bool, startAtDate);
        QFETCH(QDateTime, startFields);
        QFETCH(bool, endAtDate);
        QFETCH(QDateTime, endFields);
        QFETCH(int, periodMinutes);
        QFETCH(QString, error);
        BoxAnswers boxes;
        QTemporaryDir dir;
        THART_QorZR560 dev;
        TRecordingSettingsFormQorZR560 dlg(nullptr, &dev, 0, std::make_shared<TestClock>(kNow));
        dlg.show();
        bool asked = false;
        // The assignment records that the hook ran and also returns true, which would let the
        // start go on.
        dlg.OnStartRecordingIsEnabled = [&](TRecordingSettingsForm *, TRecordModeType, unsigned) { return asked = true; };
        if (withPath)
            dlg.SetFilePath(dir.filePath(QStringLiteral("r.dat")));
        dlg.SetStartMode(startAtDate ? TRecordingSettings::StartAtDate : TRecordingSettings::StartNow);
        dlg.SetEndMode(endAtDate ? TRecordingSettings::EndAtDate : TRecordingSettings::EndPeriod);
        if (startFields.isValid())
            dlg.SetStartFields(startFields);
        if (endFields.isValid())
            dlg.SetEndFields(endFields);
        // Splits the minutes into the hour and minute fields: 60 becomes 1 h 0 min, and 0 becomes
        // 00:00.
        dlg.SetPeriod(periodMinutes / 60, periodMinutes % 60);
        dlg.Button(QStringLiteral("Start Recording"))->click();
        // Comparing the whole list also proves that no second message followed the first.
        QCOMPARE(boxes.texts, QStringList{error});
        QVERIFY(!asked);
        QVERIFY(!dlg.RecordingProgress());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("r.dat"))));
    }

    // Covers the two ways the host can refuse a start. When the enable hook returns false, the
    // dialog aborts silently. When OnStartRecording returns false, the start fails loudly and the
    // dialog returns to its idle state.
    void hostRefusals()
    {
        BoxAnswers boxes;
        QTemporaryDir dir;
        THART_QorZR560 dev;
        TRecordingSettingsFormQorZR560 dlg(nullptr, &dev, 0, std::make_shared<TestClock>(kNow));
        dlg.show();
        dlg.SetFilePath(dir.filePath(QStringLiteral("r.dat")));
        // A busy network: nothing is said, nothing is written.
        dlg.OnStartRecordingIsEnabled = [](TRecordingSettingsForm *, TRecordModeType, unsigned) { return false; };
        dlg.Button(QStringLiteral("Start Recording"))->click();
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("r.dat"))));
        // The network refuses the cycle: a failed start, told once, the host told to stop.
        dlg.OnStartRecordingIsEnabled = nullptr;
        int stops = 0, startErrors = 0;
        dlg.OnStartRecording = [](TRecordingSettingsForm *, TRecordModeType) { return false; };
        dlg.OnStopRecording = [&](TRecordingSettingsForm *) { ++stops; };
        dlg.OnStartError = [&](TRecordingSettingsForm *) { ++startErrors; };
        dlg.Button(QStringLiteral("Start Recording"))->click();
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Failed to start recording!")});
        // A failed start calls OnStopRecording exactly once and OnStartError exactly once, after
        // the single box.
        QCOMPARE(stops, 1);
        QCOMPARE(startErrors, 1);
        QVERIFY(!dlg.RecordingProgress());
        // isVisibleTo checks the button relative to the dialog, so the result does not depend on
        // whether the window manager has mapped the window.
        QVERIFY(dlg.Button(QStringLiteral("Start Recording"))->isVisibleTo(&dlg));
        QVERIFY(dlg.Button(QStringLiteral("Cancel"))->isEnabled());
    }

    // Checks the caption and default field values of a fresh dialog, then two dependencies between
    // fields.
    void dialogFieldsAndCaption()
    {
        THART_QorZR560 dev;
        // The caption shows the identifiers as lowercase hex, joined by dots in the order
        // factory.type.device: 0x97, 0xEC and 0xABCDEF become 97.ec.abcdef.
        dev.DeviceIdentData().SetDevID(0xABCDEF);
        dev.DeviceIdentData().SetFactoryID(0x97);
        dev.DeviceIdentData().SetTypeID(0xEC);
        TRecordingSettingsFormQorZR560 dlg(nullptr, &dev, 0, std::make_shared<TestClock>(kNow));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Recording... [Device: 97.ec.abcdef]"));
        QCOMPARE(dlg.OptionList()->count(), 1);
        QCOMPARE(dlg.OptionList()->item(0)->text(), QStringLiteral("Add Oscilloscope"));
        QCOMPARE(dlg.OptionsIndex(), 1);
        QCOMPARE(dlg.TimeSlice(), 1);
        // The time slice defaults to 1 and the spin box allows at most 30. The period starts at 1
        // hour, comments are limited to 50 characters, and the minute field is zero-padded to two
        // digits.
        QCOMPARE(dlg.Spin(QStringLiteral("TimeSlice"))->maximum(), 30);
        QCOMPARE(dlg.Spin(QStringLiteral("PeriodHours"))->value(), 1);
        QCOMPARE(dlg.CommentsEdit()->maxLength(), 50);
        QCOMPARE(dlg.Spin(QStringLiteral("StartMinute"))->text(), QStringLiteral("00"));
        // The day's maximum follows the month: 29 in a leap February.
        dlg.SetStartMode(TRecordingSettings::StartAtDate);
        // A leap-year February gives a day maximum of 29. Changing only the year to a non-leap one
        // drops it to 28, so the maximum is recomputed when the year changes, not only the month.
        dlg.SetStartFields(QDateTime(QDate(2028, 2, 10), QTime(1, 5)));
        QCOMPARE(dlg.Spin(QStringLiteral("StartDay"))->maximum(), 29);
        dlg.Spin(QStringLiteral("StartYear"))->setValue(2027);
        QCOMPARE(dlg.Spin(QStringLiteral("StartDay"))->maximum(), 28);
        // The background button follows the check box.
        QVERIFY(!dlg.BackgroundButton()->isEnabled());
        dlg.BackgroundCheck()->setChecked(true);
        QCOMPARE(dlg.RecordModeType(), rMode_SilentBackGround);
        QVERIFY(dlg.BackgroundButton()->isEnabled());
    }

    // The browse dialog's answers come from a queue. A ".txt" name is turned into ".dat" with no
    // question, because no such .dat file exists yet.
    void browseForcesDatAndAsksBeforeReplacing()
    {
        BoxAnswers boxes;
        QTemporaryDir dir;
        THART_QorZR560 dev;
        TRecordingSettingsFormQorZR560 dlg(nullptr, &dev, 0, std::make_shared<TestClock>(kNow));
        QStringList answers{dir.filePath(QStringLiteral("first.txt"))};
        // Pops one queued answer per call. An empty queue returns an empty string, which Browse
        // treats as a cancelled file dialog.
        TMessageDlg::SetFileAnswerer([&](const QString &) { return answers.isEmpty() ? QString() : answers.takeFirst(); });
        dlg.Browse();
        QCOMPARE(dlg.FilePath(), dir.filePath(QStringLiteral("first.dat")));
        QVERIFY(boxes.texts.isEmpty());
        // An existing file: Cancel chooses again (here: the dialog is cancelled), Yes takes it.
        QFile f(dir.filePath(QStringLiteral("old.dat")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The extension is replaced before the existence check: "old.xml" becomes "old.dat", which
        // exists and so triggers the overwrite question.
        answers = {dir.filePath(QStringLiteral("old.xml"))};
        boxes.queue = {TMessageDlg::Cancel};
        dlg.Browse();
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("The file already exists!\r\nOverwrite?")});
        // Cancel asked Browse to choose again, and the now-empty queue cancelled that second file
        // dialog, so the earlier path stays.
        QCOMPARE(dlg.FilePath(), dir.filePath(QStringLiteral("first.dat")));
        answers = {dir.filePath(QStringLiteral("old.dat"))};
        boxes.queue = {TMessageDlg::Yes};
        dlg.Browse();
        QCOMPARE(dlg.FilePath(), dir.filePath(QStringLiteral("old.dat")));
        // Clears the global answerer, whose lambda captures this test's local list, so later tests
        // don't call into a dead object.
        TMessageDlg::SetFileAnswerer({});
    }

    // Covers the close questions in both modes. Normal mode asks "really abort", where Cancel
    // keeps recording and Yes stops. Silent mode asks "abort now", where No leaves recording
    // running.
    void closeQuestionsWhileRecording()
    {
        BoxAnswers boxes;
        QTemporaryDir dir;
        THART_QorZR560 dev;
        TRecordingSettingsFormQorZR560 dlg(nullptr, &dev, 0, std::make_shared<TestClock>(kNow));
        dlg.Sampler().SetTickInterval(0);
        dlg.Sampler().SetSyncEachWrite(false);
        dlg.SetFilePath(dir.filePath(QStringLiteral("r.dat")));
        dlg.show();
        // With no host hooks set and the default StartNow mode, the dialog starts recording by
        // itself. The title gains a suffix, and Cancel is disabled while recording runs.
        dlg.Button(QStringLiteral("Start Recording"))->click();
        QVERIFY(dlg.RecordingProgress());
        QVERIFY(dlg.windowTitle().endsWith(QLatin1String(" (Recording is in progress)")));
        QVERIFY(!dlg.Button(QStringLiteral("Cancel"))->isEnabled());
        // Normal mode: Cancel keeps it open and recording, Yes stops and closes.
        boxes.queue = {TMessageDlg::Cancel};
        dlg.close();
        QCOMPARE(boxes.lastText(), QStringLiteral("The recording is in progress! Really abort the process?"));
        QVERIFY(dlg.isVisible());
        QVERIFY(dlg.RecordingProgress());
        // Yes stops the recording and closes the dialog. The file then loads, so stopping finishes
        // the file correctly.
        boxes.queue = {TMessageDlg::Yes};
        dlg.close();
        QVERIFY(!dlg.isVisible());
        QVERIFY(!dlg.RecordingProgress());
        QVERIFY(!dlg.windowTitle().contains(QLatin1String("(Recording")));
        TRecordHeader header;
        TRecordingRecordItems items;
        QVERIFY(TRecordFileReader::Load(dir.filePath(QStringLiteral("r.dat")), header, items).Ok());

        // Silent mode: the start closes the dialog with OK, and No leaves the recording running.
        dlg.SetFilePath(dir.filePath(QStringLiteral("s.dat")));
        dlg.BackgroundCheck()->setChecked(true);
        dlg.show();
        dlg.Button(QStringLiteral("Start Recording"))->click();
        QVERIFY(dlg.RecordingProgress());
        // A silent start hides the dialog with an Accepted result, while recording goes on.
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        dlg.show();
        // The silent-mode question has different wording. No sets the dialog's result to ResultNo
        // and keeps recording.
        boxes.queue = {TMessageDlg::No};
        dlg.close();
        QCOMPARE(boxes.lastText(), QStringLiteral("The recording is in progress!\r\nAbort the recording now?"));
        QCOMPARE(dlg.result(), TRecordingSettingsForm::ResultNo);
        QVERIFY(dlg.RecordingProgress());
        dlg.show();
        // The background button hides the dialog again without asking anything, and recording
        // continues.
        dlg.BackgroundButton()->click();
        QVERIFY(!dlg.isVisible());
        QVERIFY(dlg.RecordingProgress());
        dlg.show();
        boxes.queue = {TMessageDlg::Yes};
        dlg.Button(QStringLiteral("Stop Recording"))->click();
        QVERIFY(!dlg.RecordingProgress());
    }

    // A background recording from the node window against hartsim: the dialog closes and
    // lives on, polling goes on beside it, the status bar counts down, the dialog opens
    // again and stops it; the file reads back with its samples.
    void backgroundRecordingFromTheNodeWindow()
    {
        // Starts the simulator with one device at address 0. An empty port means the process did
        // not start.
        testsupport::FastHartsim sim({"--device", "zr560@0"});
        QVERIFY2(!sim.port.isEmpty(), "hartsim did not start");
        WindowOnHartsim w(sim.port);
        QVERIFY(w.form);
        QVERIFY(w.Detect());
        TNodeListForm *form = w.form;
        // Selects the first device row so the per-device actions (Recording, Markers) become
        // enabled.
        form->DeviceList()->setCurrentItem(form->DeviceList()->topLevelItem(0));
        QVERIFY(w.Enabled("Recording"));
        QVERIFY(w.Enabled("Markers"));

        // The clock starts at the wall time and is injected before the dialog exists. The holder's
        // dialog is therefore created with this clock.
        auto clock = std::make_shared<TestClock>(QDateTime::currentDateTime());
        form->Recording()->SetClock(clock);
        // Runs on each dialog the recording holder creates, before the test touches it. This is
        // the only way to set up the sampler of a dialog the test does not construct itself.
        form->Recording()->OnDialogCreated = [](TRecordingSettingsForm *d) {
            d->Sampler().SetTickInterval(0);
            d->Sampler().SetSyncEachWrite(false);
        };
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("rec.dat"));
        form->Action(QStringLiteral("Recording"))->trigger();
        QPointer<TRecordingSettingsForm> dlg = form->Recording()->Dialog();
        QVERIFY(dlg && dlg->isVisible());
        dlg->SetFilePath(file);
        dlg->BackgroundCheck()->setChecked(true);
        dlg->Button(QStringLiteral("Start Recording"))->click();
        // Joining the texts puts any unexpected message into the failure output.
        QVERIFY2(w.boxes.texts.isEmpty(), qPrintable(w.boxes.texts.join('\n')));
        QVERIFY(!dlg->isVisible());
        QVERIFY(dlg->RecordingProgress());
        // The dialog's state and the network's recording flag must agree once the start went
        // through.
        QVERIFY(form->Network()->RecordingIsProgress());
        // The first sample follows the network's first complete cycle.
        QTRY_COMPARE_WITH_TIMEOUT(dlg->Sampler().SamplesTaken(), 1, 60000);
        // The QPointer is still set: a silent-mode start hides the dialog but does not delete it.
        QVERIFY(dlg); // lives on after OK

        // Detection is out while a recording runs; polling and the settings window are not.
        QVERIFY(!w.Enabled("Detect"));
        QVERIFY(!w.Enabled("Node Settings"));
        QVERIFY(w.Enabled("Recording"));
        // Checking the row opens a measurement window, and only then is Polling offered.
        form->SetRowChecked(0, true); // a measurement window: polling is offered
        QTRY_VERIFY_WITH_TIMEOUT(w.Enabled("Polling"), 10000);
        QVERIFY(w.Enabled("Device Settings"));
        QVERIFY(form->PollingON());
        // Once polling runs, the network marks the recording as suspended.
        QTRY_VERIFY_WITH_TIMEOUT(form->Network()->RecordingSuspended(), 10000);

        // The status bar counts down to the next sample.
        clock->now = clock->now.addSecs(1);
        dlg->Sampler().Tick();
        QCOMPARE(form->Recording()->StatePanel()->text().left(47),
                 QStringLiteral("Remaining time of the next sampling: 00:00:59  "));
        // Another 59 one-second ticks reach 60 s after the first sample, which takes the second
        // sample.
        for (int i = 0; i < 59; ++i) {
            clock->now = clock->now.addSecs(1);
            dlg->Sampler().Tick();
        }
        QCOMPARE(dlg->Sampler().SamplesTaken(), 2);

        // Stopping polling keeps detection out while the recording runs.
        form->Action(QStringLiteral("Polling"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Network()->PollingStateIsProgress(), 30000);
        QVERIFY(!w.Enabled("Detect"));

        // Opened again: the same dialog, recording; stopped from it.
        form->Action(QStringLiteral("Recording"))->trigger();
        // Reopening returns the very dialog that was hidden, still recording, with its Stop button
        // showing.
        QCOMPARE(form->Recording()->Dialog(), dlg.data());
        QVERIFY(dlg->isVisible());
        QVERIFY(dlg->Button(QStringLiteral("Stop Recording"))->isVisibleTo(dlg));
        dlg->Button(QStringLiteral("Stop Recording"))->click();
        QVERIFY(!dlg->RecordingProgress());
        QTRY_VERIFY_WITH_TIMEOUT(!form->Network()->RecordingIsProgress(), 30000);
        dlg->close();
        // Closing a dialog that is not recording frees it, so the QPointer goes null.
        QTRY_VERIFY(!dlg); // freed once closed without a recording
        // Detection is offered again once the network's recording has ended.
        QTRY_VERIFY_WITH_TIMEOUT(w.Enabled("Detect"), 30000);

        TRecordHeader header;
        TRecordingRecordItems items;
        const TRecordLoadStatus st = TRecordFileReader::Load(file, header, items);
        QVERIFY2(st.Ok(), qPrintable(st.Text()));
        // The file holds the two samples taken above. Its checksum was verified, and the header
        // keeps the dialog's default options index of 1.
        QCOMPARE(items.Count(), 2);
        QVERIFY(st.ChecksumChecked);
        QCOMPARE(header.Info.Options(), 1);
    }

    // Unlike a background recording, a normal recording keeps the dialog open. It also disables
    // Polling and Device Settings as well as Detect and Node Settings.
    void normalRecordingHoldsTheNodeWindow()
    {
        testsupport::FastHartsim sim({"--device", "zr560@0"});
        QVERIFY2(!sim.port.isEmpty(), "hartsim did not start");
        WindowOnHartsim w(sim.port);
        QVERIFY(w.form);
        QVERIFY(w.Detect());
        TNodeListForm *form = w.form;
        form->DeviceList()->setCurrentItem(form->DeviceList()->topLevelItem(0));
        form->SetRowChecked(0, true);
        QTRY_VERIFY_WITH_TIMEOUT(w.Enabled("Polling"), 10000);
        // Only per-write sync is changed. The tick interval keeps its default here.
        form->Recording()->OnDialogCreated = [](TRecordingSettingsForm *d) { d->Sampler().SetSyncEachWrite(false); };
        QTemporaryDir dir;
        form->Action(QStringLiteral("Recording"))->trigger();
        TRecordingSettingsForm *dlg = form->Recording()->Dialog();
        QVERIFY(dlg);
        dlg->SetFilePath(dir.filePath(QStringLiteral("n.dat")));
        dlg->Button(QStringLiteral("Start Recording"))->click();
        QVERIFY(dlg->RecordingProgress());
        QVERIFY(dlg->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(form->Network()->RecordingIsProgress(), 10000);
        // The caption is passed as the failure message, so a failing row names its action.
        for (const char *caption : {"Detect", "Polling", "Device Settings", "Node Settings"})
            QVERIFY2(!w.Enabled(caption), caption);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->Sampler().SamplesTaken(), 1, 60000);
        // Closing a recording dialog asks the abort question, and Yes stops the recording.
        w.boxes.queue = {TMessageDlg::Yes};
        dlg->close();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Network()->RecordingIsProgress(), 30000);
        // All three actions come back once the network has finished the recording.
        QTRY_VERIFY_WITH_TIMEOUT(w.Enabled("Detect") && w.Enabled("Polling") && w.Enabled("Device Settings"), 30000);
    }

    // The loop goes away under a background recording: the error box, the file finished.
    void recordingErrorStopsAndTells()
    {
        // Held in a unique_ptr so the simulator can be ended in the middle of the test with
        // reset().
        auto sim = std::make_unique<testsupport::FastHartsim>(QStringList{"--device", "zr560@0"});
        QVERIFY2(!sim->port.isEmpty(), "hartsim did not start");
        WindowOnHartsim w(sim->port);
        QVERIFY(w.form);
        QVERIFY(w.Detect());
        TNodeListForm *form = w.form;
        form->DeviceList()->setCurrentItem(form->DeviceList()->topLevelItem(0));
        form->Recording()->OnDialogCreated = [](TRecordingSettingsForm *d) { d->Sampler().SetSyncEachWrite(false); };
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("e.dat"));
        form->Action(QStringLiteral("Recording"))->trigger();
        QPointer<TRecordingSettingsForm> dlg = form->Recording()->Dialog();
        QVERIFY(dlg);
        dlg->SetFilePath(file);
        dlg->BackgroundCheck()->setChecked(true);
        dlg->Button(QStringLiteral("Start Recording"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(dlg->Sampler().SamplesTaken(), 1, 60000);
        sim.reset(); // the simulator ends: its pseudo-terminal hangs up
        // The network's recording ends on its own after the device is lost.
        QTRY_VERIFY_WITH_TIMEOUT(!form->Network()->RecordingIsProgress(), 30000);
        // Either a freed dialog or a dialog no longer recording is accepted.
        QTRY_VERIFY_WITH_TIMEOUT(!dlg || !dlg->RecordingProgress(), 10000);
        // The error code varies, so only the fixed prefix and suffix are checked. Exactly one such
        // box must appear.
        QStringList errors = w.boxes.texts.filter(QStringLiteral("Error when recording!\r\nError code: "));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().endsWith(QStringLiteral("\r\nThe recording process is stopped!")), qPrintable(errors.first()));
        TRecordHeader header;
        TRecordingRecordItems items;
        const TRecordLoadStatus st = TRecordFileReader::Load(file, header, items);
        QVERIFY2(st.Ok(), qPrintable(st.Text()));
        QVERIFY(st.ChecksumChecked);
        // The file is still closed correctly: it loads, its checksum checks, and it holds the
        // single sample taken before the loss.
        QCOMPARE(items.Count(), 1);
    }

    // The markers diagram of a ZR560 whose level-lost bit a hartsim script raises and clears.
    void markersFollowTheSimulatorsStatus()
    {
        // The script sets the level at 0 s, raises the level-lost status at 4 s and clears it at 9
        // s.
        testsupport::FastHartsim sim(
            {"--device", "zr560@0", "--script", "0s level 5; 4s level-lost on; 9s level-lost off"});
        QVERIFY2(!sim.port.isEmpty(), "hartsim did not start");
        WindowOnHartsim w(sim.port);
        QVERIFY(w.form);
        QVERIFY(w.Detect());
        TNodeListForm *form = w.form;
        form->DeviceList()->setCurrentItem(form->DeviceList()->topLevelItem(0));
        form->Action(QStringLiteral("Markers"))->trigger();
        // The markers window belongs to the device's window set at index 0, the first device.
        TGenMarkersForm *markers = form->Windows(0)->MarkersWindow();
        QVERIFY(markers && markers->isVisible());
        // The title carries the node part first and the device's tag last.
        QVERIFY(markers->windowTitle().startsWith(QStringLiteral("Markers Diagram ( Node [")));
        QVERIFY(markers->windowTitle().endsWith(QStringLiteral("] - LT-101 )")));
        // Checking the row starts polling, and polling is what feeds points to the diagram.
        form->SetRowChecked(0, true);
        QVERIFY(form->PollingON());
        const TMarkersDiagramData &data = markers->Data();
        auto levelLost = [&](int p) { return data.Value(p, 2); };
        // Raised, then cleared: a point with the bit set followed by one without.
        QTRY_VERIFY_WITH_TIMEOUT(data.Count() > 0 && levelLost(data.Count() - 1) == 1, 30000);
        const int raisedAt = data.Count() - 1;
        QTRY_VERIFY_WITH_TIMEOUT(levelLost(data.Count() - 1) == 0 && data.Count() - 1 > raisedAt, 30000);
        // Polling is stopped so the data no longer changes during the checks and the save.
        form->Action(QStringLiteral("Polling"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Network()->PollingStateIsProgress(), 30000);
        // The stair of that line shows both levels; no other line rose.
        QVERIFY(markers->Series(2)->count() > 2);
        // All 23 lines are checked, and every line other than level-lost stayed 0 at every point.
        for (int p = 0; p < data.Count(); ++p)
            for (int line = 0; line < 23; ++line)
                if (line != 2)
                    QCOMPARE(data.Value(p, line), 0);

        // Saved through the dialog (forced ".dat") and read back identical.
        QTemporaryDir dir;
        // The answer has no extension. The save forces ".dat", so the file is read back as
        // markers.dat.
        TMessageDlg::SetFileAnswerer([&](const QString &) { return dir.filePath(QStringLiteral("markers")); });
        QVERIFY(markers->Action(QStringLiteral("Save to file..."))->isEnabled());
        markers->Action(QStringLiteral("Save to file..."))->trigger();
        TMessageDlg::SetFileAnswerer({});
        TMarkersFileContent back;
        const TMarkersLoadStatus s = LoadMarkersFile(dir.filePath(QStringLiteral("markers.dat")), back);
        QVERIFY2(s.Ok(), qPrintable(s.Text()));
        QVERIFY(back.HasDevice);
        QCOMPARE(back.Device.Tag, QStringLiteral("LT-101"));
        // Point count, values and timestamps must all survive the round trip, point by point.
        QCOMPARE(back.Points.size(), data.Count());
        for (int p = 0; p < data.Count(); ++p) {
            QCOMPARE(back.Points.at(p).Values, data.Point(p).Values);
            QCOMPARE(back.Points.at(p).Time, data.Point(p).Time);
        }
        // Clearing empties the data, and with no points the save action is disabled.
        markers->Action(QStringLiteral("Clear Diagram"))->trigger();
        QCOMPARE(data.Count(), 0);
        QVERIFY(!markers->Action(QStringLiteral("Save to file..."))->isEnabled());
    }

    void markersWindowKeepsTheNewestInTheMiddle()
    {
        TQorZR560MarkersForm m(nullptr, 2, 1, nullptr);
        // The title is built from the constructor's numbers, the first one zero-padded to two
        // digits.
        QCOMPARE(m.windowTitle(), QStringLiteral("Markers Diagram ( Node [01] [2] )"));
        // Every line is named on the axis, line 0 on top; the repeated title stays apart.
        const QStringList labels = m.AxisLabels();
        // One label per line, 23 in all. The title that repeats keeps both labels instead of
        // merging them.
        QCOMPARE(labels.size(), 23);
        QCOMPARE(labels.last(), QStringLiteral("Tank Full"));
        QCOMPARE(labels.first(), QStringLiteral("Checksum Error Bank Factory 1"));
        QCOMPARE(labels.filter(QStringLiteral("Delay out of limits")).size(), 2);
        QCOMPARE(m.Series(0)->color(), QColor(Qt::black));
        // An empty diagram offers nothing to save.
        QVERIFY(!m.Action(QStringLiteral("Save to file..."))->isEnabled());
        const QDateTime t0(QDate(2026, 1, 1), QTime(12, 0));
        // Gathered while hidden, drawn when shown.
        for (int i = 0; i < 120; ++i)
            m.AddPoint(t0.addSecs(i), QByteArray(7, char(i >= 60 ? 0x04 : 0)));
        QVERIFY(m.Action(QStringLiteral("Save to file..."))->isEnabled());
        // Points added while hidden are stored but not drawn, so the series stay empty until
        // show().
        QCOMPARE(m.Series(0)->count(), 0);
        m.show();
        // 120 points plus one extra point for the vertical edge of the single step gives 121.
        QCOMPARE(m.Series(2)->count(), 121); // a stair: one step up at the 61st point
        // Unzoomed, the axis spans exactly the first to the last point and the scroll bar is
        // disabled.
        QVERIFY(!m.ScrollBar()->isEnabled()); // the time axis follows the points
        QCOMPARE(m.VisibleMin(), t0);
        QCOMPARE(m.VisibleMax(), t0.addSecs(119));
        m.Action(QStringLiteral("Zoom +"))->trigger();
        QVERIFY(m.Zoomed());
        QVERIFY(m.ScrollBar()->isEnabled());
        const qint64 width = m.VisibleMin().msecsTo(m.VisibleMax());
        // Zooming narrows the view below the 119 s the points span and enables scrolling.
        QVERIFY(width < 119000);
        // The keys scroll by a hundredth of the points' span.
        const QDateTime before = m.VisibleMin();
        QTest::keyClick(&m, Qt::Key_Right);
        // A hundredth of the 119 s span is 119000 ms / 100 = 1190 ms, the shift for one Right key
        // press.
        QCOMPARE(before.msecsTo(m.VisibleMin()), 1190);
        // With auto scroll on, a new point is placed in the middle of the view: the width is
        // unchanged and the newest point sits width/2 from the left edge.
        m.SetAutoScroll(true);
        m.AddPoint(t0.addSecs(120), QByteArray(7, '\0'));
        QCOMPARE(m.VisibleMin().msecsTo(m.VisibleMax()), width);
        QCOMPARE(m.VisibleMin().msecsTo(t0.addSecs(120)), width / 2);
        // Resetting the zoom returns to the full span and disables the scroll bar again.
        m.Action(QStringLiteral("Reset Zoom"))->trigger();
        QVERIFY(!m.Zoomed());
        QVERIFY(!m.ScrollBar()->isEnabled());
    }
    // The calendar button puts the chosen date into the date fields and the current time into
    // the clock fields; Cancel leaves them. The clock button takes only the current time.
    void calendarAndClockButtons()
    {
        THART_QorZR560 dev;
        auto clock = std::make_shared<TestClock>(kNow);
        TRecordingSettingsFormQorZR560 dlg(nullptr, &dev, 0, clock);
        dlg.show();
        dlg.SetEndMode(TRecordingSettings::EndAtDate);
        // The clock is moved so its hour and minute differ from kNow, which makes the time taken
        // by the button easy to tell apart.
        clock->now = QDateTime(kNow.date(), QTime(14, 37, 10));
        // The calendar is modal. The answer is scheduled with a zero-time single shot so it runs
        // inside the calendar's own event loop after the click opens it. QVERIFY inside the lambda
        // only returns from the lambda.
        auto answerCalendar = [](const QDate &date, bool ok) {
            QTimer::singleShot(0, [date, ok] {
                QDialog *cal = nullptr;
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->isVisible() && w->windowTitle() == QLatin1String("Calendar"))
                        cal = qobject_cast<QDialog *>(w);
                QVERIFY(cal);
                QCalendarWidget *widget = cal->findChild<QCalendarWidget *>();
                QVERIFY(widget);
                widget->setSelectedDate(date);
                if (ok)
                    cal->accept();
                else
                    cal->reject();
            });
        };
        auto *endCalendar = dlg.findChild<QToolButton *>(QStringLiteral("EndCalendar"));
        QVERIFY(endCalendar);
        QCOMPARE(endCalendar->toolTip(), QStringLiteral("Calendar"));
        // The answer must be queued before the click, because the click blocks until the calendar
        // closes.
        answerCalendar(QDate(2027, 2, 14), true);
        endCalendar->click();
        // Accepting puts the chosen date into the end fields and the clock's 14:37 into the hour
        // and minute fields. The seconds have no field.
        QCOMPARE(dlg.Spin(QStringLiteral("EndYear"))->value(), 2027);
        QCOMPARE(dlg.Spin(QStringLiteral("EndMonth"))->value(), 2);
        QCOMPARE(dlg.Spin(QStringLiteral("EndDay"))->value(), 14);
        QCOMPARE(dlg.Spin(QStringLiteral("EndHour"))->value(), 14);
        QCOMPARE(dlg.Spin(QStringLiteral("EndMinute"))->value(), 37);
        // The start fields are left alone.
        QCOMPARE(dlg.Spin(QStringLiteral("StartYear"))->value(), kNow.date().year());
        QCOMPARE(dlg.Spin(QStringLiteral("StartHour"))->value(), kNow.time().hour());
        // The clock moves on, but a rejected calendar leaves the fields at the earlier accepted
        // values.
        clock->now = QDateTime(kNow.date(), QTime(16, 5, 0));
        answerCalendar(QDate(2030, 7, 1), false);
        endCalendar->click();
        QCOMPARE(dlg.Spin(QStringLiteral("EndYear"))->value(), 2027);
        QCOMPARE(dlg.Spin(QStringLiteral("EndHour"))->value(), 14);
        // The start's buttons are out while it starts "Now".
        auto *startClock = dlg.findChild<QToolButton *>(QStringLiteral("StartClock"));
        // With the start set to Now, the start's clock button is disabled. After switching to a
        // date start it takes only the current time, 16:05, and leaves the day alone.
        QVERIFY(!startClock->isEnabled());
        dlg.SetStartMode(TRecordingSettings::StartAtDate);
        startClock->click();
        QCOMPARE(dlg.Spin(QStringLiteral("StartHour"))->value(), 16);
        QCOMPARE(dlg.Spin(QStringLiteral("StartMinute"))->value(), 5);
        QCOMPARE(dlg.Spin(QStringLiteral("StartDay"))->value(), kNow.date().day());
    }

    // Minimising the dialog minimises its parent window instead, and the dialog itself does not
    // end up minimised.
    void minimisingTheDialogMinimisesTheProgram()
    {
        QWidget program;
        program.show();
        THART_QorZR560 dev;
        TRecordingSettingsFormQorZR560 dlg(&program, &dev, 0, std::make_shared<TestClock>(kNow));
        dlg.show();
        dlg.setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(program.isMinimized());
        QVERIFY(!(dlg.windowState() & Qt::WindowMinimized));
    }

    // Yellow and blinking while waiting for the start date, red and blinking while waiting for
    // the first sample, red and steady once sampling runs, then flashing once per tick; the
    // sample lamp lights for a sample.
    void lampsFollowTheRecording()
    {
        BoxAnswers boxes;
        QTemporaryDir dir;
        THART_QorZR560 dev;
        auto clock = std::make_shared<TestClock>(kNow);
        TRecordingSettingsFormQorZR560 dlg(nullptr, &dev, 0, clock);
        dlg.Sampler().SetTickInterval(0);
        dlg.Sampler().SetSyncEachWrite(false);
        dlg.show();
        dlg.SetFilePath(dir.filePath(QStringLiteral("l.dat")));
        dlg.SetStartMode(TRecordingSettings::StartAtDate);
        // The start is 90 s after kNow (10:02 against 10:00:30), so the elapsed check passes and
        // the dialog waits.
        dlg.SetStartFields(QDateTime(kNow.date(), QTime(10, 2)));
        bool hostStarts = false;
        // Records that the date start reached the host and lets it proceed by returning true.
        dlg.OnStartTimerElapsed = [&](TRecordingSettingsForm *, TRecordModeType) { return hostStarts = true; };
        // Returns the seven characters after "background:" (11 characters long), the "#rrggbb"
        // form that QColor::name() gives. It returns empty when the style sheet has no background.
        auto colourOf = [](QLabel *lamp) {
            const QString css = lamp->styleSheet();
            const qsizetype at = css.indexOf(QLatin1String("background:"));
            return at < 0 ? QString() : css.mid(at + 11, 7);
        };
        const QString yellow = QColor(Qt::yellow).name(), red = QColor(Qt::red).name();
        const QString off = QColor(Qt::darkGray).name();
        QVERIFY(dlg.RecordingLamp()->isHidden());
        dlg.Button(QStringLiteral("Start Recording"))->click();
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
        QCOMPARE(dlg.RecordProgressState(), rsWaitForStartTimeDate);
        QVERIFY(dlg.RecordingLamp()->isVisible());
        QCOMPARE(dlg.RecordingLamp()->toolTip(), QStringLiteral("Wait for the start date"));
        QCOMPARE(colourOf(dlg.RecordingLamp()), yellow);
        // Seeing the lamp go to off and back to yellow, each within QTRY's timeout, proves it
        // blinks while waiting.
        QTRY_COMPARE(colourOf(dlg.RecordingLamp()), off);
        QTRY_COMPARE(colourOf(dlg.RecordingLamp()), yellow);

        // One second past the start time, a tick calls the host hook and the dialog moves on to
        // wait for the first trigger, blinking red.
        clock->now = QDateTime(kNow.date(), QTime(10, 2, 1));
        dlg.Sampler().Tick();
        QVERIFY(hostStarts);
        QCOMPARE(dlg.RecordProgressState(), rsWaitForFirstStartTrigger);
        QCOMPARE(dlg.RecordingLamp()->toolTip(), QStringLiteral("Recording"));
        QTRY_COMPARE(colourOf(dlg.RecordingLamp()), red);
        QTRY_COMPARE(colourOf(dlg.RecordingLamp()), off);

        // Called directly because no network is attached. It takes the first sample at once.
        dlg.ReallyStartRecording(); // the host's first complete cycle
        QCOMPARE(dlg.Sampler().SamplesTaken(), 1);
        QCOMPARE(colourOf(dlg.SampleLamp()), off); // lit during the sample only
        const QString steady = colourOf(dlg.RecordingLamp());
        // 1.2 s without any tick leaves the lamp unchanged, so it no longer blinks on its own
        // timer.
        QTest::qWait(1200); // no blinking now: the lamp changes only with the sample timer
        QCOMPARE(colourOf(dlg.RecordingLamp()), steady);
        QStringList seen;
        // Four one-second ticks alternate the lamp between red and off, two of each, with
        // neighbouring ticks differing.
        for (int i = 0; i < 4; ++i) {
            clock->now = clock->now.addSecs(1);
            dlg.Sampler().Tick();
            seen << colourOf(dlg.RecordingLamp());
        }
        QCOMPARE(seen.count(red), 2);
        QCOMPARE(seen.count(off), 2);
        QVERIFY(seen.at(0) != seen.at(1));
        boxes.queue = {TMessageDlg::Yes};
        dlg.Button(QStringLiteral("Stop Recording"))->click();
        // Stopping hides both lamps.
        QVERIFY(!dlg.RecordingProgress());
        QVERIFY(dlg.RecordingLamp()->isHidden());
        QVERIFY(dlg.SampleLamp()->isHidden());
    }

    // A "Date" start through the node window: the status bar counts down to the start, the
    // start comes with the injected clock, and the first sample follows the network's cycle.
    void dateStartFromTheNodeWindow()
    {
        testsupport::FastHartsim sim({"--device", "zr560@0"});
        QVERIFY2(!sim.port.isEmpty(), "hartsim did not start");
        WindowOnHartsim w(sim.port);
        QVERIFY(w.form);
        QVERIFY(w.Detect());
        TNodeListForm *form = w.form;
        form->DeviceList()->setCurrentItem(form->DeviceList()->topLevelItem(0));
        const QDateTime now = QDateTime::currentDateTime();
        // The clock sits at second 30 of the current minute, so adding 90 s lands on second 0 of
        // the minute after next (for example :30 plus 90 s gives second 0 two minutes on).
        auto clock = std::make_shared<TestClock>(QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), 30)));
        form->Recording()->SetClock(clock);
        form->Recording()->OnDialogCreated = [](TRecordingSettingsForm *d) {
            d->Sampler().SetTickInterval(0);
            d->Sampler().SetSyncEachWrite(false);
        };
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("date.dat"));
        form->Action(QStringLiteral("Recording"))->trigger();
        QPointer<TRecordingSettingsForm> dlg = form->Recording()->Dialog();
        QVERIFY(dlg);
        dlg->SetFilePath(file);
        dlg->BackgroundCheck()->setChecked(true);
        dlg->SetStartMode(TRecordingSettings::StartAtDate);
        const QDateTime start = clock->now.addSecs(90); // the next minute but one, seconds 0
        dlg->SetStartFields(start);
        dlg->Button(QStringLiteral("Start Recording"))->click();
        QVERIFY2(w.boxes.texts.isEmpty(), qPrintable(w.boxes.texts.join('\n')));
        QVERIFY(dlg && !dlg->isVisible());
        QCOMPARE(dlg->RecordProgressState(), rsWaitForStartTimeDate);
        // One second later, 90 - 1 = 89 s remain, shown as 00:01:29 after a separate leading "00"
        // field.
        clock->now = clock->now.addSecs(1);
        dlg->Sampler().Tick();
        const QString waiting = form->Recording()->StatePanel()->text();
        QVERIFY2(waiting.startsWith(QStringLiteral("Wait for the start date.")), qPrintable(waiting));
        QVERIFY2(waiting.contains(QStringLiteral("Remaining time of the start: 00 00:01:29")), qPrintable(waiting));
        // No sample is taken while waiting for the start date.
        QCOMPARE(dlg->Sampler().SamplesTaken(), 0);
        // Detection waits for the recording as well.
        QVERIFY(!w.Enabled("Detect"));

        // Second 1 of the start minute is past the start, so the next tick starts the recording.
        // The sample then follows the network's cycle.
        clock->now = QDateTime(start.date(), QTime(start.time().hour(), start.time().minute(), 1));
        dlg->Sampler().Tick();
        QTRY_COMPARE_WITH_TIMEOUT(dlg->Sampler().SamplesTaken(), 1, 60000);
        QVERIFY(form->Network()->RecordingIsProgress());
        // One second after that sample, the countdown to the next sample shows 59 s.
        clock->now = clock->now.addSecs(1);
        dlg->Sampler().Tick();
        QVERIFY(form->Recording()->StatePanel()->text().startsWith(
            QStringLiteral("Remaining time of the next sampling: 00:00:59")));

        // The hidden dialog is shown again so its Stop button can be clicked, with Yes queued for
        // the question.
        form->Action(QStringLiteral("Recording"))->trigger();
        w.boxes.queue = {TMessageDlg::Yes};
        dlg->Button(QStringLiteral("Stop Recording"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Network()->RecordingIsProgress(), 30000);
        TRecordHeader header;
        TRecordingRecordItems items;
        const TRecordLoadStatus st = TRecordFileReader::Load(file, header, items);
        QVERIFY2(st.Ok(), qPrintable(st.Text()));
        // The clock never advanced a full slice after the first sample, so the file holds exactly
        // one.
        QCOMPARE(items.Count(), 1);
    }

    // The programming window talks to the device itself: a background recording gives way
    // while it is open and samples again once it is closed.
    void programmingWindowSuspendsABackgroundRecording()
    {
        testsupport::FastHartsim sim({"--device", "zr560@0"});
        QVERIFY2(!sim.port.isEmpty(), "hartsim did not start");
        WindowOnHartsim w(sim.port);
        QVERIFY(w.form);
        QVERIFY(w.Detect());
        TNodeListForm *form = w.form;
        form->DeviceList()->setCurrentItem(form->DeviceList()->topLevelItem(0));
        auto clock = std::make_shared<TestClock>(QDateTime::currentDateTime());
        form->Recording()->SetClock(clock);
        form->Recording()->OnDialogCreated = [](TRecordingSettingsForm *d) {
            d->Sampler().SetTickInterval(0);
            d->Sampler().SetSyncEachWrite(false);
        };
        QTemporaryDir dir;
        form->Action(QStringLiteral("Recording"))->trigger();
        QPointer<TRecordingSettingsForm> dlg = form->Recording()->Dialog();
        QVERIFY(dlg);
        dlg->SetFilePath(dir.filePath(QStringLiteral("p.dat")));
        dlg->BackgroundCheck()->setChecked(true);
        dlg->Button(QStringLiteral("Start Recording"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(dlg->Sampler().SamplesTaken(), 1, 60000);

        QVERIFY(w.Enabled("Device Settings"));
        // Device Settings opens the programming window. The network suspends the recording but
        // keeps it in progress, and the cycle panel shows "Suspended".
        form->Action(QStringLiteral("Device Settings"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(form->Windows(0)->ProgWindow() && form->Windows(0)->ProgWindow()->isVisible(), 30000);
        QPointer<THARTGenericPrgWForm> prg = form->Windows(0)->ProgWindow();
        QVERIFY(form->Network()->RecordingSuspended());
        QVERIFY(form->Network()->RecordingIsProgress());
        QTRY_COMPARE_WITH_TIMEOUT(form->Recording()->CyclePanel()->text(), QStringLiteral("Suspended"), 10000);
        // Let the window finish reading the device, then close it.
        QTRY_VERIFY_WITH_TIMEOUT(form->Network()->GetSystemStatus() == sys_stat_IDLE
                                     && !form->Network()->OneDeviceCmdInProgress()
                                     && !form->Network()->BatchInProgress(),
                                 60000);
        // Two Yes answers are queued for whatever the window asks while closing.
        w.boxes.queue = {TMessageDlg::Yes, TMessageDlg::Yes};
        prg->close();
        // The window is freed on close, and once it is gone the suspension is lifted while the
        // dialog keeps recording.
        QTRY_VERIFY_WITH_TIMEOUT(!prg, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Network()->RecordingSuspended(), 10000);
        QVERIFY(dlg->RecordingProgress());
        // Sampling goes on: the next sample after the time slice.
        for (int i = 0; i < 60; ++i) {
            clock->now = clock->now.addSecs(1);
            dlg->Sampler().Tick();
        }
        QTRY_COMPARE_WITH_TIMEOUT(dlg->Sampler().SamplesTaken(), 2, 30000);
        form->Action(QStringLiteral("Recording"))->trigger();
        w.boxes.queue = {TMessageDlg::Yes};
        dlg->Button(QStringLiteral("Stop Recording"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Network()->RecordingIsProgress(), 30000);
    }

    // The chart settings come from the "MarkersDiagram" section of the settings file, change
    // through "Diagram settings" and are there for the next window.
    void markersDiagramSettingsAreKept()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("orvex.ini"));
        // Points the markers windows at a temporary ini file. The path is cleared again at the end
        // so other tests use their own settings.
        TGenMarkersForm::SetSettingsFileName(ini);
        {
            TQorZR560MarkersForm m(nullptr, 0, 1, nullptr);
            // Defaults when the file is empty: 1000 points and no auto scroll.
            QCOMPARE(m.Data().MaxPoints(), 1000);
            QVERIFY(!m.AutoScroll());
            m.show();
            m.Action(QStringLiteral("Diagram settings"))->trigger();
            TMarkersDiagramSettingsForm *s = m.DiagramSettingsForm();
            QVERIFY(s && s->isVisible());
            QCOMPARE(s->MaxPointsBox()->value(), 1000);
            // Asked twice: the same dialog.
            m.Action(QStringLiteral("Diagram settings"))->trigger();
            // Triggering the action again reuses the open settings dialog instead of creating
            // another.
            QCOMPARE(m.DiagramSettingsForm(), s);
            s->MaxPointsBox()->setValue(20);
            s->AutoScrollBox()->setChecked(true);
            s->GridBox()->setChecked(false);
            s->LineWidthBox()->setValue(3);
            s->accept();
            // Accepting applies every changed setting to the open window: point limit, auto scroll
            // with its action checked, and pen width.
            QCOMPARE(m.Data().MaxPoints(), 20);
            QVERIFY(m.AutoScroll());
            QVERIFY(m.Action(QStringLiteral("Auto scroll"))->isChecked());
            QCOMPARE(m.Series(5)->pen().width(), 3);
            const QDateTime t0(QDate(2026, 1, 1), QTime(12, 0));
            for (int i = 0; i < 25; ++i)
                m.AddPoint(t0.addSecs(i), QByteArray(7, '\0'));
            // With a limit of 20, the 25 points keep only the newest 20. The first five are
            // dropped, so the oldest is at t0+5 s.
            QCOMPARE(m.Data().Count(), 20);
            QCOMPARE(m.Data().Point(0).Time, t0.addSecs(5));
            // A cancelled dialog changes nothing.
            m.Action(QStringLiteral("Diagram settings"))->trigger();
            QVERIFY(m.DiagramSettingsForm() && m.DiagramSettingsForm()->isVisible());
            m.DiagramSettingsForm()->MaxPointsBox()->setValue(500);
            m.DiagramSettingsForm()->reject();
            // Rejecting the dialog leaves the applied limit of 20 in place.
            QCOMPARE(m.Data().MaxPoints(), 20);
            // The auto scroll button is a setting as well.
            m.Action(QStringLiteral("Auto scroll"))->trigger();
            // Toggling auto scroll through the action also updates the stored setting, which the
            // file check below shows.
            QVERIFY(!m.AutoScroll());
        }
        {
            QSettings file(ini, QSettings::IniFormat);
            // The keys as written under the MarkersDiagram section after the window was destroyed.
            QCOMPARE(file.value(QStringLiteral("MarkersDiagram/MaxElemSzam")).toInt(), 20);
            QCOMPARE(file.value(QStringLiteral("MarkersDiagram/AutoScroll")).toBool(), false);
            QCOMPARE(file.value(QStringLiteral("MarkersDiagram/Grid")).toBool(), false);
            QCOMPARE(file.value(QStringLiteral("MarkersDiagram/LineWidth")).toInt(), 3);
        }
        {
            TQorZR560MarkersForm again(nullptr, 0, 1, nullptr);
            // A new window reads the stored values, including auto scroll turned off by the
            // action.
            QCOMPARE(again.Data().MaxPoints(), 20);
            QCOMPARE(again.DiagramSettings().LineWidth, 3);
            QVERIFY(!again.DiagramSettings().Grid);
            QVERIFY(!again.AutoScroll());
        }
        // Values out of range in the file are brought into it.
        {
            QSettings file(ini, QSettings::IniFormat);
            file.setValue(QStringLiteral("MarkersDiagram/MaxElemSzam"), -5);
            file.setValue(QStringLiteral("MarkersDiagram/LineWidth"), 999);
        }
        {
            TQorZR560MarkersForm bad(nullptr, 0, 1, nullptr);
            // A negative point limit is raised to at least 10, and a line width of 999 is clamped
            // to 10.
            QVERIFY(bad.Data().MaxPoints() >= 10);
            QCOMPARE(bad.DiagramSettings().LineWidth, 10);
        }
        TGenMarkersForm::SetSettingsFileName(QString());
    }

    // "Save to file..." shows the point being written while the window waits, and the file
    // holds every point.
    void markersSaveShowsItsProgress()
    {
        QTemporaryDir dir;
        TQorZR560MarkersForm m(nullptr, 0, 1, nullptr);
        const QDateTime t0(QDate(2026, 1, 1), QTime(12, 0));
        for (int i = 0; i < 250; ++i)
            m.AddPoint(t0.addSecs(i), QByteArray(7, char(i % 2 ? 0x01 : 0)));
        m.show();
        QStringList texts;
        bool windowWaited = true;
        QPointer<TMarkersSaveProgressForm> seen;
        // Called for each progress update. Each call must find the markers window disabled and the
        // progress form visible.
        m.OnSaveProgress = [&](TMarkersSaveProgressForm *p) {
            seen = p;
            texts << p->Text();
            windowWaited = windowWaited && !m.isEnabled() && p->isVisible();
        };
        TMessageDlg::SetFileAnswerer([&](const QString &) { return dir.filePath(QStringLiteral("p.dat")); });
        m.Action(QStringLiteral("Save to file..."))->trigger();
        TMessageDlg::SetFileAnswerer({});
        QVERIFY(windowWaited);
        // There are 251 updates for 250 points. Entry 100 names point 101 and the last names point
        // 250, so one text repeats after point 101.
        QCOMPARE(texts.size(), 251);
        QCOMPARE(texts.first(), QStringLiteral("Point 1 of 250"));
        QCOMPARE(texts.at(100), QStringLiteral("Point 101 of 250"));
        QCOMPARE(texts.last(), QStringLiteral("Point 250 of 250"));
        // The progress form is freed after the save, and the markers window is enabled again.
        QVERIFY(!seen); // closed and freed
        QVERIFY(m.isEnabled());
        TMarkersFileContent back;
        QVERIFY(LoadMarkersFile(dir.filePath(QStringLiteral("p.dat")), back).Ok());
        QCOMPARE(back.Points.size(), 250);
    }
};

// Creates the QApplication that the widgets need and runs every slot.
QTEST_MAIN(TestRecordingWindows)
#include "tst_recording_windows.moc"
