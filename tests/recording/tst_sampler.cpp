// SPDX-License-Identifier: GPL-3.0-or-later
// The sampler with a fake clock and ticks by hand: start rules and their texts, the first
// sample after the host's first completed cycle in both modes, the start date with an early
// or late trigger, the time slice and the period, stops by user, host, period and error,
// continuing a file, and hours of samples.
#include "record_rig.h"

#include "recording/record_file_reader.h"
#include "support/disk_limits.h"

#include <QTemporaryDir>
#include <QTest>

using namespace orvex;
using namespace recrig;

namespace {

// Drives TRecordingSampler through a shared FakeClock, moving time one second per Tick so every
// schedule can be checked against exact timestamps. Each test builds a fresh Rig, which wires the
// sampler's callbacks into counters and lists. It then calls Start, the host's
// ReallyStartRecording or ReallyStopRecording and a stop path in the order a host would, and
// finally reads the written file back through TRecordFileReader. The clock starts at 22:15:30.250,
// so the tests can show that header and sample times drop the milliseconds. All tests share one
// temporary directory and each uses its own file name.
const QDateTime kNow(QDate(2026, 5, 4), QTime(22, 15, 30, 250));

// Owns the sampler with its fake clock and device. The sampler holds the same clock pointer, so
// clock->Advance moves what the sampler sees as now. Every callback captures this, so a Rig must
// stay where it was built and must not be copied or moved.
struct Rig {
    Rig() : clock(std::make_shared<FakeClock>(kNow)), sampler(clock)
    {
        sampler.SetTickInterval(0);
        sampler.SetSyncEachWrite(false);
        sampler.SetLocalSettings(TestLocalSettings());
        // Each call of the lambda asks dev again, so a change made to dev between ticks reaches
        // the next sample taken.
        sampler.SetSampleSource([this] { return dev.Source(); });
        // Every progress state is appended in order, so a test can compare the whole sequence or
        // only its last entry.
        sampler.OnRecordingProgress = [this](const QDateTime &, const QDateTime &, TRecordProgressState s) { states << s; };
        // These only count calls. Tests compare the counts to tell a user, period or failed-write
        // stop, which calls OnStopRecording, from StopByError or a host stop, which do not.
        sampler.OnStopRecording = [this] { ++stops; };
        sampler.OnStartError = [this] { ++startErrors; };
        sampler.OnRecordingError = [this](const QString &e) { errors << e; };
        // Device parameters count as changed 100 seconds before the clock's start, which is before
        // any start in these tests.
        dev.paramsChanged = kNow.addSecs(-100);
    }
    // n seconds, one tick each.
    void Run(int seconds)
    {
        // After Run(n) the clock stands n seconds later, still at .250. For example, Run(2) from
        // 22:59:58.250 reaches 23:00:00.250.
        for (int i = 0; i < seconds; ++i) {
            clock->Advance(1);
            sampler.Tick();
        }
    }
    // Returns the number of data items in the file, or -1 when the load fails. header is
    // overwritten even on failure, and status, when given, receives the full load result.
    int FileSamples(const QString &path, TRecordLoadStatus *status = nullptr)
    {
        TRecordHeader h;
        TRecordingRecordItems items;
        const TRecordLoadStatus st = TRecordFileReader::Load(path, h, items);
        if (status)
            *status = st;
        header = h;
        return st.Ok() ? items.Count() : -1;
    }
    std::shared_ptr<FakeClock> clock;
    FakeDevice dev;
    TRecordingSampler sampler;
    QList<TRecordProgressState> states;
    QStringList errors;
    TRecordHeader header;
    int stops = 0;
    int startErrors = 0;
};

// Sets only the start mode and the period. The defaults give StartNow with a one-hour period;
// tests change any other field on the returned copy.
TRecordingSettings settings(unsigned startMode = TRecordingSettings::StartNow, int hours = 1, int minutes = 0)
{
    TRecordingSettings s;
    s.StartMode = startMode;
    s.PeriodHours = hours;
    s.PeriodMinutes = minutes;
    return s;
}

} // namespace

class TestSampler : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and only checks that the shared temporary directory exists; files
    // written by earlier tests stay in it.
    void init() { QVERIFY(m_dir.isValid()); }
    void startRefusals_data();
    void startRefusals();
    void hostRefusesTheStart();
    void firstSampleAfterTheFirstCycle_data();
    void firstSampleAfterTheFirstCycle();
    void sliceAndPeriod();
    void startDateWithEarlyOrLateTrigger_data();
    void startDateWithEarlyOrLateTrigger();
    void stopsByUserAndHost();
    void stopByError();
    void failedSaveStopsWithAReason();
    void headerSaveFailureReleasesTheFile();
    void restartContinuesTheFile();
    void hoursInMilliseconds();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// Each row breaks one start rule. The period row gives an empty period of 0 h 0 min, and the
// past-date row asks to start one minute before the clock.
void TestSampler::startRefusals_data()
{
    QTest::addColumn<bool>("withPath");
    QTest::addColumn<unsigned>("startMode");
    QTest::addColumn<int>("startOffset");
    QTest::addColumn<int>("periodMinutes");
    QTest::addColumn<QString>("text");
    QTest::newRow("no path") << false << TRecordingSettings::StartNow << 0 << 60
                             << "No file name specified!\r\nPlease enter the file name!";
    QTest::newRow("period 00:00") << true << TRecordingSettings::StartNow << 0 << 0
                                  << "The end time is less than the start time or the two values are equal!\r\nTo start the recording is not possible!";
    QTest::newRow("start already past") << true << TRecordingSettings::StartAtDate << -60 << 60
                                        << "The start time has already elapsed!\r\nTo start the recording is not possible!";
}

void TestSampler::startRefusals()
{
    QFETCH(bool, withPath);
    QFETCH(unsigned, startMode);
    QFETCH(int, startOffset);
    QFETCH(int, periodMinutes);
    QFETCH(QString, text);
    Rig rig;
    const QString file = path(QStringLiteral("refused.dat"));
    if (withPath)
        rig.sampler.SetFilePath(file);
    // hours is 0 here, so periodMinutes alone is the period: 60 is one hour and 0 is none.
    TRecordingSettings s = settings(startMode, 0, periodMinutes);
    // startOffset matters only for StartAtDate; the StartNow rows leave it at 0.
    s.StartDate = kNow.addSecs(startOffset);
    // A refused start creates no file, reports no progress state and leaves the sampler not
    // recording.
    QVERIFY(!rig.sampler.Start(s));
    QCOMPARE(rig.sampler.LastError(), text);
    QVERIFY(!rig.sampler.RecordingProgress());
    QVERIFY(!QFile::exists(file));
    QVERIFY(rig.states.isEmpty());
}

void TestSampler::hostRefusesTheStart()
{
    Rig rig;
    const QString file = path(QStringLiteral("host.dat"));
    rig.sampler.SetFilePath(file);
    // The host is asked when the start happens. Returning false makes Start fail after it has
    // already reported the first waiting state.
    rig.sampler.OnStartRecording = [](TRecordModeType) { return false; };
    QVERIFY(!rig.sampler.Start(settings()));
    QCOMPARE(rig.sampler.LastError(), QStringLiteral("Failed to start recording!"));
    // The start-error and stop callbacks each fire once, and the states show the waiting state
    // followed by rsStop.
    QCOMPARE(rig.startErrors, 1);
    QCOMPARE(rig.stops, 1);
    QCOMPARE(rig.states, (QList<TRecordProgressState>{rsWaitForFirstStartTrigger, rsStop}));
    // The new file is released and gone, so the next start is not blocked.
    QVERIFY(!QFile::exists(file));
    // With no host callback there is no veto, and the same path starts.
    rig.sampler.OnStartRecording = nullptr;
    QVERIFY(rig.sampler.Start(settings()));
    rig.sampler.StopRecording();
    // Stopped before any host cycle, the file holds a header and zero samples.
    QCOMPARE(rig.FileSamples(file), 0);
}

void TestSampler::firstSampleAfterTheFirstCycle_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("normal") << int(rMode_Normal);
    QTest::newRow("silent") << int(rMode_SilentBackGround);
}

void TestSampler::firstSampleAfterTheFirstCycle()
{
    QFETCH(int, mode);
    Rig rig;
    const QString file = path(QStringLiteral("first.dat"));
    // The second argument confirms replacing an existing file, as restartContinuesTheFile shows.
    rig.sampler.SetFilePath(file, true);
    TRecordingSettings s = settings();
    s.Mode = TRecordModeType(mode);
    QVERIFY(rig.sampler.Start(s));
    QCOMPARE(rig.sampler.State(), rsWaitForFirstStartTrigger);
    // Until the host's first cycle completed, time passes without a sample.
    rig.Run(300);
    // Even 300 seconds, five slices of waiting, take nothing before the trigger.
    QCOMPARE(rig.sampler.SamplesTaken(), 0);
    // The first completed cycle takes the first sample at once and arms the slice, leaving 60
    // seconds.
    rig.sampler.ReallyStartRecording();
    QCOMPARE(rig.sampler.SamplesTaken(), 1);
    QCOMPARE(rig.sampler.State(), rsWaitForTimerExpiredTimeSlice);
    QCOMPARE(rig.sampler.RemainingSeconds(), 60);
    // A later cycle end does not take another.
    rig.sampler.ReallyStartRecording();
    QCOMPARE(rig.sampler.SamplesTaken(), 1);
    // The single sample is bracketed by rsSampledStart and rsSampledEnd, and then the sampler
    // waits for the next slice.
    QCOMPARE(rig.states, (QList<TRecordProgressState>{rsWaitForFirstStartTrigger, rsSampledStart, rsSampledEnd,
                                                       rsWaitForTimerExpiredTimeSlice}));
    rig.sampler.StopRecording();
    QCOMPARE(rig.FileSamples(file), 1);
}

void TestSampler::sliceAndPeriod()
{
    Rig rig;
    const QString file = path(QStringLiteral("period.dat"));
    rig.sampler.SetFilePath(file);
    QList<unsigned> progress;
    // Collects the seconds left until the next sample each time the sampler reports them.
    rig.sampler.OnSampleTimerProgress = [&progress](unsigned left) { progress << left; };
    // The period is 0 h 3 min, 180 s, with the default 60 s slice.
    QVERIFY(rig.sampler.Start(settings(TRecordingSettings::StartNow, 0, 3)));
    // The header's end is planned from the start with the milliseconds cut: 22:15:30 + 180 s =
    // 22:18:30.
    const QDateTime headerEnd = kNow.addMSecs(-250).addSecs(180);
    rig.Run(20); // the first cycle takes 20 seconds
    rig.sampler.ReallyStartRecording();
    // The trigger comes at 22:15:50.250, cut to 22:15:50, so EndTime is 22:18:50.
    const QDateTime first = rig.clock->now.addMSecs(-250);
    // The period counts from the first sample; samples every 60 seconds, the one due at
    // the end written before the stop.
    QCOMPARE(rig.sampler.EndTime(), first.addSecs(180));
    // Samples 2 and 3 fall 60 and 120 s after the first, and at 179 s the period is still running.
    rig.Run(179);
    QCOMPARE(rig.sampler.SamplesTaken(), 3);
    QVERIFY(rig.sampler.RecordingProgress());
    // At 180 s the fourth sample, due exactly at the end, is written and then the period stops the
    // recording.
    rig.Run(1);
    QCOMPARE(rig.sampler.SamplesTaken(), 4);
    QVERIFY(!rig.sampler.RecordingProgress());
    QCOMPARE(rig.states.last(), rsStopWhenTimerExpired);
    QCOMPARE(rig.stops, 1);
    // The list starts 60, 59, 58 and holds 181 values, one more than the 180 ticks of the period.
    QCOMPARE(progress.mid(0, 3), (QList<unsigned>{60, 59, 58}));
    QCOMPARE(int(progress.size()), 1 + 180);
    // Ten more minutes after the stop take no sample.
    rig.Run(600);
    QCOMPARE(rig.sampler.SamplesTaken(), 4);

    TRecordLoadStatus st;
    QCOMPARE(rig.FileSamples(file, &st), 4);
    // ChecksumChecked shows that the period stop left a finished file with its checksum.
    QVERIFY(st.ChecksumChecked);
    // A recording ended by its period keeps the end the start computed.
    QCOMPARE(rig.header.Info.EndDateTime(), headerEnd);
    // The start in the header is the Start moment with its milliseconds cut, not the first sample.
    QCOMPARE(rig.header.Info.StartDateTime(), kNow.addMSecs(-250));
}

void TestSampler::startDateWithEarlyOrLateTrigger_data()
{
    QTest::addColumn<bool>("early");
    QTest::newRow("trigger before the start") << true;
    QTest::newRow("trigger after the start") << false;
}

void TestSampler::startDateWithEarlyOrLateTrigger()
{
    QFETCH(bool, early);
    Rig rig;
    const QString file = path(QStringLiteral("date.dat"));
    rig.sampler.SetFilePath(file, true);
    int elapsed = 0;
    rig.sampler.OnStartTimerElapsed = [&elapsed](TRecordModeType) {
        ++elapsed;
        return true;
    };
    TRecordingSettings s = settings(TRecordingSettings::StartAtDate);
    s.StartDate = QDateTime(kNow.date(), QTime(23, 0, 45)); // seconds are cut: 23:00:00
    QVERIFY(rig.sampler.Start(s));
    QCOMPARE(rig.sampler.State(), rsWaitForStartTimeDate);
    // The start moment is kept without seconds, 23:00:00.
    QCOMPARE(rig.sampler.StartTime(), QDateTime(kNow.date(), QTime(23, 0)));
    // An early trigger comes while the sampler is still waiting for the date. It is kept and used
    // as soon as the date comes.
    if (early)
        rig.sampler.ReallyStartRecording();
    // 22:15:30.250 + 2668 s = 22:59:58.250, which is still before the start.
    rig.Run(2668); // 23:00:00 minus 2 seconds
    QCOMPARE(rig.sampler.State(), rsWaitForStartTimeDate);
    QCOMPARE(elapsed, 0);
    rig.Run(2); // 23:00:00.250
    // OnStartTimerElapsed fires once when the date is reached. With an early trigger the first
    // sample is taken then; otherwise the sampler moves on to wait for the host's cycle.
    QCOMPARE(elapsed, 1);
    QCOMPARE(rig.sampler.SamplesTaken(), early ? 1 : 0);
    if (!early) {
        QCOMPARE(rig.sampler.State(), rsWaitForFirstStartTrigger);
        // Thirty seconds without a trigger take nothing, and the late trigger then takes the first
        // sample.
        rig.Run(30);
        QCOMPARE(rig.sampler.SamplesTaken(), 0);
        rig.sampler.ReallyStartRecording();
        QCOMPARE(rig.sampler.SamplesTaken(), 1);
    }
    rig.sampler.StopRecording();
    QCOMPARE(rig.FileSamples(file), 1);
}

void TestSampler::stopsByUserAndHost()
{
    Rig rig;
    const QString file = path(QStringLiteral("stop.dat"));
    rig.sampler.SetFilePath(file);
    QVERIFY(rig.sampler.Start(settings()));
    rig.sampler.ReallyStartRecording();
    // Samples fall at 0, 60 and 120 s after the trigger, so there are 3 by 125 s.
    rig.Run(125);
    rig.sampler.StopRecording();
    QCOMPARE(rig.stops, 1);
    QCOMPARE(rig.states.last(), rsStop);
    // now is the start plus 125 s, so the header's end is 22:17:35.
    QCOMPARE(rig.FileSamples(file), 3);
    // A stop by the user writes the stop moment as the end.
    QCOMPARE(rig.header.Info.EndDateTime(), rig.clock->now.addMSecs(-250));

    // The host's stop is not told back to the host.
    const QString second = path(QStringLiteral("host-stop.dat"));
    // Same sampler with a new file; the user stop left it ready to start again.
    rig.sampler.SetFilePath(second);
    QVERIFY(rig.sampler.Start(settings()));
    rig.sampler.ReallyStartRecording();
    // The single sample taken at the trigger is kept.
    rig.sampler.ReallyStopRecording();
    QCOMPARE(rig.stops, 1);
    QVERIFY(!rig.sampler.RecordingProgress());
    QCOMPARE(rig.FileSamples(second), 1);
}

void TestSampler::stopByError()
{
    Rig rig;
    const QString file = path(QStringLiteral("error.dat"));
    rig.sampler.SetFilePath(file);
    QVERIFY(rig.sampler.Start(settings()));
    rig.sampler.ReallyStartRecording();
    rig.Run(60);
    // The error text goes to OnRecordingError and becomes LastError, but OnStopRecording is not
    // called. The two samples already written stay in a finished file with its checksum.
    rig.sampler.StopByError(QStringLiteral("No Port for send!"));
    QCOMPARE(rig.errors, QStringList{QStringLiteral("No Port for send!")});
    QCOMPARE(rig.sampler.LastError(), QStringLiteral("No Port for send!"));
    QCOMPARE(rig.stops, 0);
    TRecordLoadStatus st;
    QCOMPARE(rig.FileSamples(file, &st), 2);
    QVERIFY(st.ChecksumChecked);
}

void TestSampler::failedSaveStopsWithAReason()
{
    Rig rig;
    const QString file = path(QStringLiteral("full.dat"));
    rig.sampler.SetFilePath(file);
    QVERIFY(rig.sampler.Start(settings()));
    rig.sampler.ReallyStartRecording();
    rig.Run(60);
    QCOMPARE(rig.sampler.SamplesTaken(), 2);
    {
        // The limit lets the file grow by only 100 bytes, too few for the sample due at 120 s, so
        // that write fails. The limit ends with the block.
        testsupport::FileSizeLimit limit(QFileInfo(file).size() + 100);
        QVERIFY(limit.ok());
        rig.Run(60);
    }
    // A failed write stops the recording and reports one error, the system's reason after a fixed
    // prefix. Unlike StopByError, it also calls OnStopRecording.
    QVERIFY(!rig.sampler.RecordingProgress());
    QCOMPARE(rig.errors.size(), 1);
    QVERIFY2(rig.errors.first().startsWith(QLatin1String("The record file could not be written: ")), qPrintable(rig.errors.first()));
    QCOMPARE(rig.stops, 1);
    // What was written stays readable; the file is released.
    TRecordLoadStatus st;
    QCOMPARE(rig.FileSamples(file, &st), 2);
    // The load marks the file as unfinished yet still returns its two samples.
    QVERIFY(st.Unfinished);
    // A new start on another path succeeds, so the failed file no longer blocks the sampler.
    rig.sampler.SetFilePath(path(QStringLiteral("next.dat")));
    QVERIFY(rig.sampler.Start(settings()));
    rig.sampler.StopRecording();
}

void TestSampler::headerSaveFailureReleasesTheFile()
{
    Rig rig;
    const QString file = path(QStringLiteral("nohead.dat"));
    rig.sampler.SetFilePath(file, true);
    {
        // 200 bytes is too small for the header, so Start itself fails with the write reason
        // before any progress state is reported.
        testsupport::FileSizeLimit limit(200);
        QVERIFY(limit.ok());
        QVERIFY(!rig.sampler.Start(settings()));
    }
    QVERIFY2(rig.sampler.LastError().startsWith(QLatin1String("The record file could not be written: ")),
             qPrintable(rig.sampler.LastError()));
    QVERIFY(!rig.sampler.RecordingProgress());
    QVERIFY(rig.states.isEmpty());
    // Nothing stays open: the same path starts now.
    QVERIFY(rig.sampler.Start(settings()));
    rig.sampler.ReallyStartRecording();
    rig.sampler.StopRecording();
    QCOMPARE(rig.FileSamples(file), 1);
}

void TestSampler::restartContinuesTheFile()
{
    Rig rig;
    const QString file = path(QStringLiteral("again.dat"));
    rig.sampler.SetFilePath(file, true);
    QVERIFY(rig.sampler.Start(settings()));
    rig.sampler.ReallyStartRecording();
    // The first session writes samples at 0 and 60 s, 2 in all.
    rig.Run(60);
    rig.sampler.StopRecording();
    rig.Run(3600);
    // Started again without a new path: the file goes on.
    rig.sampler.SetFilePath(file);
    QVERIFY(rig.sampler.Start(settings()));
    rig.sampler.ReallyStartRecording();
    rig.Run(60);
    rig.sampler.StopRecording();
    TRecordLoadStatus st;
    QCOMPARE(rig.FileSamples(file, &st), 4);
    QVERIFY(st.ChecksumChecked);
    QCOMPARE(rig.header.Info.DataBlocksNumber(), 4);

    // The same file chosen again with its replacement confirmed: it starts anew.
    rig.sampler.SetFilePath(file, true);
    QVERIFY(rig.sampler.Start(settings()));
    rig.sampler.ReallyStartRecording();
    rig.sampler.StopRecording();
    // One sample after the fresh start, and both counts go back to 1.
    QCOMPARE(rig.FileSamples(file, &st), 1);
    QCOMPARE(rig.header.Info.DataBlocksNumber(), 1);
}

void TestSampler::hoursInMilliseconds()
{
    Rig rig;
    const QString file = path(QStringLiteral("long.dat"));
    rig.sampler.SetFilePath(file);
    // A 10 h period with TimeSlice 5 puts samples 300 s apart. That gives 36000 / 300 + 1 = 121:
    // one at the trigger and one more every 300 s, the last due exactly at the end.
    TRecordingSettings s = settings(TRecordingSettings::StartNow, 10, 0);
    s.TimeSlice = 5;
    QVERIFY(rig.sampler.Start(s));
    rig.sampler.ReallyStartRecording();
    rig.Run(10 * 3600);
    QVERIFY(!rig.sampler.RecordingProgress());
    QCOMPARE(rig.sampler.SamplesTaken(), 121);
    QCOMPARE(rig.FileSamples(file), 121);
}

QTEST_GUILESS_MAIN(TestSampler)
#include "tst_sampler.moc"
