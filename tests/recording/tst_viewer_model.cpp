// SPDX-License-Identifier: GPL-3.0-or-later
// The record file viewer's model: file recognition by content, a record file opened with
// its echo curves read back one at a time, the configuration in force at a sample, the
// more-info texts, markers files, and the player on a hand-driven timer.
#include "record_rig.h"

#include "recording/record_file_writer.h"
#include "recording/record_viewer_model.h"

#include <QTemporaryDir>
#include <QTest>

using namespace orvex;
using namespace recrig;

namespace {

// Builds record and markers files with the real writers, then checks what TRecordViewerModel and
// TRecordPlayer make of them. record() writes samples whose device state equals their index, so
// any curve or configuration read back can be matched to the sample that wrote it. Recognition is
// judged on file content. Several tests hand-edit the bytes, resealing some, to show which damage
// refuses the whole file and which costs only one sample's curve. The player runs on FakeTimer, so
// each timeout happens only when a test calls Fire, and every interval the player arms is
// recorded.
const QDateTime kStart(QDate(2026, 5, 4), QTime(22, 15, 0));

// count samples one minute apart, configuration blocks where configAt says; sample i has
// the device state i.
bool record(const QString &path, int count, const QList<int> &configAt, bool echo = true)
{
    // A fresh FakeDevice per file, so sample i has the same state i in every file.
    FakeDevice dev;
    TRecordFileWriter w;
    w.SetSyncEachWrite(false);
    // Open's true replaces any existing file. echoCurveOfAChangedFileIsRefused relies on it to
    // record over a file a model still has open.
    if (!w.Open(path, true) || !w.WriteHeader(TestHeader(kStart, echo)))
        return false;
    for (int i = 0; i < count; ++i) {
        dev.SetSample(i);
        const QDateTime when = kStart.addSecs(60 * i);
        // Moving paramsChanged to one second before this sample makes the sample carry a
        // configuration block; samples not in configAt carry none, as configurationInForce checks.
        if (configAt.contains(i))
            dev.paramsChanged = when.addSecs(-1);
        if (!w.AddSample(when, dev.Source(), echo))
            return false;
    }
    // Finish's result is returned, so false tells the test the file is not complete.
    return w.Finish();
}

// Stands in for the player's timer. Start records every interval in armed, and Fire calls
// OnTimeout only while the timer is active, just as a stopped timer would not fire.
class FakeTimer : public TViewerPlayerTimer {
public:
    void Start(int intervalMs) override
    {
        active = true;
        armed << intervalMs;
    }
    void Stop() override { active = false; }
    bool Active() const override { return active; }
    void Fire()
    {
        if (active && OnTimeout)
            OnTimeout();
    }
    bool active = false;
    QList<int> armed;
};

struct PlayerRig {
    explicit PlayerRig(int count)
    {
        auto t = std::make_unique<FakeTimer>();
        // The raw pointer is taken before ownership moves to the player. It stays valid as long as
        // player lives, which is the rig's lifetime.
        timer = t.get();
        player = std::make_unique<TRecordPlayer>(std::move(t));
        player->SetCount(count);
        // Every selection and every end message is recorded in order.
        player->OnSelect = [this](int i) { shown << i; };
        player->OnEnded = [this](const QString &m) { ended << m; };
    }
    FakeTimer *timer;
    std::unique_ptr<TRecordPlayer> player;
    QList<int> shown;
    QStringList ended;
};

} // namespace

class TestViewerModel : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void recognition_data();
    void recognition();
    void recordFileWithEchoCurvesOnDemand();
    void echoCurveOfAChangedFileIsRefused();
    void damagedEchoCurveOfOneSample();
    void fileWithoutEchoCurves();
    void refusedFileLeavesNothingLoaded();
    void loadProgressAndCancel();
    void configurationInForce();
    void moreInfoTexts();
    void markersFile();
    void speedTable();
    void playStarts_data();
    void playStarts();
    void playsToTheEndWithAndWithoutRepeat_data();
    void playsToTheEndWithAndWithoutRepeat();
    void speedChangeWhilePlaying();
    void steps();
};

// The load tells its steps in order and counts configuration plus data blocks up to the
// header's total; stopped half-way it keeps nothing, and a model loaded before is untouched
// until a load into a second model succeeds and the two trade places.
void TestViewerModel::loadProgressAndCancel()
{
    const QString file = path(QStringLiteral("progress.dat"));
    QVERIFY(record(file, 6, {0, 3}));
    QStringList texts;
    QList<QPair<int, int>> counts;
    TRecordViewerModel shown;
    // The callback records each new step text once and every done/total pair; returning true lets
    // the load go on.
    QVERIFY(shown.OpenRecordFile(file, [&](const QString &text, int done, int total) {
                      if (texts.isEmpty() || texts.last() != text)
                          texts << text;
                      counts << qMakePair(done, total);
                      return true;
                  }).Ok());
    QCOMPARE(texts, (QStringList{QStringLiteral("Loading recording file data..."), QStringLiteral("Load header..."),
                                 QStringLiteral("Load header...\r\nChecking file CRC checksum"),
                                 QStringLiteral("Header load ok!\r\nLoad and process recording file data...")}));
    QCOMPARE(counts.last(), qMakePair(8, 8)); // 2 configuration + 6 data blocks
    // done never goes back between reports.
    for (qsizetype i = 1; i < counts.size(); ++i)
        QVERIFY(counts[i].first >= counts[i - 1].first);

    // Stopped after the third block.
    const QString other = path(QStringLiteral("progress-other.dat"));
    QVERIFY(record(other, 4, {0}));
    TRecordViewerModel next;
    // The callback returns false once done reaches 3, so the load stops there.
    const TRecordLoadStatus st = next.OpenRecordFile(other, [](const QString &, int done, int) { return done < 3; });
    QCOMPARE(st.Result, TRecordLoadResult::rlr_Cancelled);
    // The cancelled model is empty, while the other model still shows its six samples.
    QVERIFY(!next.Loaded());
    QCOMPARE(next.Count(), 0);
    QCOMPARE(shown.Count(), 6);
    // Stopped before the header.
    QCOMPARE(next.OpenRecordFile(other, [](const QString &, int, int) { return false; }).Result,
             TRecordLoadResult::rlr_Cancelled);
    // Refused at the first report, the load leaves even the header unread, so the version stays
    // empty.
    QVERIFY(next.Header().Version.isEmpty());

    QVERIFY(next.OpenRecordFile(other).Ok());
    // Swap trades whole contents: shown takes the 4-sample file, and next takes the earlier 6.
    shown.Swap(next);
    QCOMPARE(shown.Count(), 4);
    QCOMPARE(shown.FileName(), other);
    QCOMPARE(next.Count(), 6);
    // In the 4-sample file only sample 0 carries a configuration, so sample 3 uses it.
    QVERIFY(shown.ConfigSampleFor(3) == 0);
}

void TestViewerModel::recognition_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("type");

    // The declaration that the rows combine with different roots and placements.
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    // r.dat and m.dat get their content from the real writers in recognition, and missing.dat is
    // never written.
    QTest::newRow("record file") << "r.dat" << QByteArray() << int(ft_RecordFile);
    QTest::newRow("markers file named .dat") << "m.dat" << QByteArray() << int(ft_MarkersFile);
    // The root name is compared with its case, so an all-lowercase name or an extra suffix is not
    // a record file.
    QTest::newRow("root name differs in case") << "c.dat" << decl + "<orvex_record_data_file/>\n" << int(ft_UnknowFile);
    QTest::newRow("other root") << "o.dat" << decl + "<Orvex_Record_Data_File2/>\n" << int(ft_UnknowFile);
    QTest::newRow("parameter file named .dat")
        << "p.dat" << decl + "<Orvex_Parameters_File><Header/></Orvex_Parameters_File>\n" << int(ft_UnknowFile);
    QTest::newRow("parameter file") << "p.par" << decl + "<Orvex_Parameters_File/>\n" << int(ft_UnknowFile);
    // The declaration must appear within the first 1024 bytes and on the first line. A 3000-byte
    // comment after it still lets the root be found (k.dat).
    QTest::newRow("declaration beyond 1024 bytes")
        << "w.dat" << QByteArray(1100, ' ') + decl + "<Orvex_Record_Data_file/>\n" << int(ft_UnknowFile);
    QTest::newRow("declaration not on the first line") << "l.dat" << "\n" + decl + "<Orvex_Record_Data_file/>\n"
                                                      << int(ft_UnknowFile);
    QTest::newRow("comment before the root")
        << "k.dat" << decl + "<!--" + QByteArray(3000, 'x') + "-->\n<Orvex_Markers_Data_File/>" << int(ft_MarkersFile);
    QTest::newRow("text file") << "t.dat" << QByteArray("level;volume\n1;2\n") << int(ft_UnknowFile);
    QTest::newRow("empty file") << "e.dat" << QByteArray() << int(ft_UnknowFile);
    // XML broken before any root is an error, unlike well-formed foreign content or an empty file,
    // which are unknown.
    QTest::newRow("broken XML before the root") << "b.dat" << decl + "<<Orvex_Record_Data_file>" << int(ft_Error);
    // A document that declares an external entity is reported as unknown even though it has a
    // record root name.
    QTest::newRow("outside entity declared")
        << "x.dat"
        << decl + "<!DOCTYPE Orvex_Record_Data_file [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\n"
                  "<Orvex_Record_Data_file>&e;</Orvex_Record_Data_file>\n"
        << int(ft_UnknowFile);
    // A file that cannot be opened is an error, not unknown.
    QTest::newRow("missing file") << "missing.dat" << QByteArray() << int(ft_Error);
}

void TestViewerModel::recognition()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, type);
    const QString file = path(name);
    // Only r.dat and m.dat are built by writers. The other rows write their bytes as given, and
    // missing.dat stays absent.
    if (name == QLatin1String("r.dat")) {
        QVERIFY(record(file, 2, {0}));
    } else if (name == QLatin1String("m.dat")) {
        TMarkersFileContent c;
        c.Version = QStringLiteral("2.0.0.4");
        c.LocalSettings = TestLocalSettings();
        c.Creation = kStart;
        c.Points.append({kStart, QByteArray(7, '\0')});
        QString error;
        QVERIFY2(SaveMarkersFile(file, c, &error), qPrintable(error));
    } else if (name != QLatin1String("missing.dat")) {
        QVERIFY(WriteAll(file, bytes));
    }
    QCOMPARE(int(RecogniseRecordingFile(file)), type);
}

void TestViewerModel::recordFileWithEchoCurvesOnDemand()
{
    const QString file = path(QStringLiteral("echo.dat"));
    QVERIFY(record(file, 6, {0, 3}));
    TRecordViewerModel model;
    // The load reads each sample's data but keeps no curve; curves are read later, one index at a
    // time.
    const TRecordLoadStatus st = model.OpenRecordFile(file);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QCOMPARE(model.FileType(), ft_RecordFile);
    QCOMPARE(model.MoreInfoMode(), UMode_RecordFile);
    QCOMPARE(model.Count(), 6);
    QVERIFY(model.HasEchoCurves());
    // The samples hold no curve of their own.
    QCOMPARE(model.Sample(4)->Data().OscilloDatas().BlocksNumber(), 0);

    // Each sample's curve is the one its device state wrote, in any order of asking.
    FakeDevice dev;
    // Asking 5 twice and out of order shows that the result depends only on the index asked, not
    // on the previous request.
    for (int i : {5, 0, 3, 1, 5}) {
        TOscilloscopeDataHolderForCorvanePC curve;
        QString why;
        QVERIFY2(model.LoadEchoCurve(i, curve, &why), qPrintable(why));
        // After SetSample(i), dev.echo is the curve record() wrote for sample i.
        dev.SetSample(i);
        QCOMPARE(curve.BlocksNumber(), dev.echo.BlocksNumber());
        for (int b = 0; b < curve.BlocksNumber(); ++b)
            QCOMPARE(curve.Block(b)->Points(), dev.echo.Block(b)->Points());
    }
    TOscilloscopeDataHolderForCorvanePC none;
    // Indices outside 0..Count()-1 fail.
    QVERIFY(!model.LoadEchoCurve(6, none));
    QVERIFY(!model.LoadEchoCurve(-1, none));
}

void TestViewerModel::echoCurveOfAChangedFileIsRefused()
{
    const QString file = path(QStringLiteral("changed.dat"));
    QVERIFY(record(file, 3, {0}));
    TRecordViewerModel model;
    QVERIFY(model.OpenRecordFile(file).Ok());
    // Another recording over the same name: a curve read from it would be another sample's.
    QVERIFY(record(file, 5, {0}));
    TOscilloscopeDataHolderForCorvanePC curve;
    QString why;
    // The load for index 1 fails with a non-empty reason, even though that index exists in both
    // recordings.
    QVERIFY(!model.LoadEchoCurve(1, curve, &why));
    QVERIFY(!why.isEmpty());
}

void TestViewerModel::damagedEchoCurveOfOneSample()
{
    const QString file = path(QStringLiteral("damaged.dat"));
    QVERIFY(record(file, 3, {0}));
    // Sample 1's curve loses its blocks; the checksum is made to fit again.
    QByteArray bytes = ReadAll(file);
    // Finds the curve element of the data item with ID 1 and replaces it, tags included, with one
    // that holds no blocks.
    const qsizetype item = bytes.indexOf("<DataBlocksItem ID=\"1\"");
    const qsizetype from = bytes.indexOf("<OscilloData", item);
    const qsizetype to = bytes.indexOf("</OscilloData>", from) + qsizetype(strlen("</OscilloData>"));
    // All three positions must be found in this order, or the replacement would land on the wrong
    // bytes.
    QVERIFY(item > 0 && from > item && to > from);
    bytes.replace(from, to - from, "<OscilloData>broken</OscilloData>");
    // Resealed, the file passes its checksum, so the load reaches the curves and does not stop at
    // a checksum error.
    QVERIFY(WriteAll(file, Reseal(bytes)));

    // The recording opens; only that sample's curve is missing, and it says so.
    TRecordViewerModel model;
    const TRecordLoadStatus st = model.OpenRecordFile(file);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    TOscilloscopeDataHolderForCorvanePC curve;
    QString why;
    QVERIFY(!model.LoadEchoCurve(1, curve, &why));
    QCOMPARE(why, QStringLiteral("The echo curve of this sample cannot be read."));
    // Sample 2's untouched curve still loads.
    QVERIFY(model.LoadEchoCurve(2, curve, &why));

    // A data block without any curve in a file that has curves is refused as a whole.
    bytes.replace("<OscilloData>broken</OscilloData>", "");
    QVERIFY(WriteAll(file, Reseal(bytes)));
    // A missing curve element fails the whole load, while a present but unreadable one fails only
    // that sample's curve.
    QCOMPARE(model.OpenRecordFile(file).Text(),
             QStringLiteral("Recording data load error!\r\nNot found oscilloscope data!"));
}

void TestViewerModel::fileWithoutEchoCurves()
{
    const QString file = path(QStringLiteral("plain.dat"));
    // With echo false no curves are written, so HasEchoCurves is false and even sample 0 has no
    // curve to load.
    QVERIFY(record(file, 3, {0}, false));
    TRecordViewerModel model;
    QVERIFY(model.OpenRecordFile(file).Ok());
    QVERIFY(!model.HasEchoCurves());
    TOscilloscopeDataHolderForCorvanePC curve;
    QVERIFY(!model.LoadEchoCurve(0, curve));
}

void TestViewerModel::refusedFileLeavesNothingLoaded()
{
    const QString good = path(QStringLiteral("good.dat"));
    QVERIFY(record(good, 3, {0}));
    const QString bad = path(QStringLiteral("bad.dat"));
    QByteArray bytes = ReadAll(good);
    // The tag changes without a reseal, so the stored checksum no longer fits and the load fails
    // on it.
    bytes.replace("<Tag>TANK-7</Tag>", "<Tag>TANK-8</Tag>");
    QVERIFY(WriteAll(bad, bytes));

    TRecordViewerModel model;
    QVERIFY(model.OpenRecordFile(good).Ok());
    // A failed open clears a model that was loaded before. Keeping the old view needs a second
    // model and Swap, as loadProgressAndCancel does.
    const TRecordLoadStatus st = model.OpenRecordFile(bad);
    QCOMPARE(st.Result, TRecordLoadResult::rlr_ChecksumError);
    QCOMPARE(st.Text(), QStringLiteral("Recording data load error!\r\nFiles CRC checksum error!"));
    QVERIFY(!model.Loaded());
    QCOMPARE(model.Count(), 0);
    QCOMPARE(model.FileType(), ft_NotDefined);
    QVERIFY(model.MoreInfo().isEmpty());
}

void TestViewerModel::configurationInForce()
{
    const QString file = path(QStringLiteral("cfg.dat"));
    QVERIFY(record(file, 7, {1, 4}, false));
    TRecordViewerModel model;
    QVERIFY(model.OpenRecordFile(file).Ok());
    // Configurations sit at samples 1 and 4. Sample 0 comes before any of them, so it gets -1;
    // samples 2 and 3 use 1, and 5 and 6 use 4.
    const QList<int> expected{-1, 1, 1, 1, 4, 4, 4};
    for (int i = 0; i < model.Count(); ++i)
        QCOMPARE(model.ConfigSampleFor(i), expected.at(i));
    // An index past the last sample also gives -1.
    QCOMPARE(model.ConfigSampleFor(7), -1);
    // Only the sample that carries a configuration block reports it present.
    QVERIFY(model.Sample(4)->ConfigDataIsPresent());
    QVERIFY(!model.Sample(5)->ConfigDataIsPresent());
}

void TestViewerModel::moreInfoTexts()
{
    const QString file = path(QStringLiteral("info.dat"));
    QVERIFY(record(file, 4, {0, 2}));
    TRecordViewerModel model;
    QVERIFY(model.OpenRecordFile(file).Ok());
    const QList<TMoreInfoGroup> groups = model.MoreInfo();
    QStringList titles;
    for (const TMoreInfoGroup &g : groups)
        titles << g.Title;
    QCOMPARE(titles, QStringList({"File info", "Device identity", "Recording info"}));
    auto value = [&groups](int g, const QString &caption) {
        for (const auto &line : groups.at(g).Lines)
            if (line.first == caption)
                return line.second;
        return QStringLiteral("<none>");
    };
    QCOMPARE(value(0, "File type:"), QStringLiteral("Record data file"));
    QCOMPARE(value(0, "Version:"), model.Header().Version);
    QCOMPARE(value(1, "Tag:"), QStringLiteral("TANK-7"));
    // The markup characters in the message come back as plain text after the file round trip.
    QCOMPARE(value(1, "Message:"), QStringLiteral("<&> \"quoted\""));
    QCOMPARE(value(1, "Short address:"), QStringLiteral("3"));
    QCOMPARE(value(2, "Time slice:"), QStringLiteral("01 minute"));
    // Counts come from the file: 4 data blocks and the 2 configurations written at samples 0 and
    // 2.
    QCOMPARE(value(2, "Data blocks:"), QStringLiteral("4"));
    QCOMPARE(value(2, "Configuration blocks:"), QStringLiteral("2"));
    QCOMPARE(value(2, "Comments:"), QStringLiteral("tank 7, probe replaced"));
}

void TestViewerModel::markersFile()
{
    const QString file = path(QStringLiteral("markers.dat"));
    TMarkersFileContent c;
    c.Version = QStringLiteral("2.0.0.4");
    c.LocalSettings = TestLocalSettings(QLatin1Char(','));
    c.Creation = kStart;
    for (int i = 0; i < 5; ++i)
        c.Points.append({kStart.addSecs(i), QByteArray(1, char(i & 1))});
    QString error;
    QVERIFY2(SaveMarkersFile(file, c, &error), qPrintable(error));

    TRecordViewerModel model;
    QVERIFY2(model.OpenMarkersFile(file, &error), qPrintable(error));
    QCOMPARE(model.FileType(), ft_MarkersFile);
    QCOMPARE(model.MoreInfoMode(), UMode_MarkersFile);
    QCOMPARE(model.Markers().Points.size(), 5);
    QCOMPARE(model.Markers().Points.at(3).Time, kStart.addSecs(3));
    // A markers file fills Markers but leaves the sample list empty.
    QCOMPARE(model.Count(), 0);
    const QList<TMoreInfoGroup> groups = model.MoreInfo();
    QCOMPARE(groups.last().Title, QStringLiteral("Markers info"));
    // The first line of the last group counts the points.
    QCOMPARE(groups.last().Lines.at(0), qMakePair(QStringLiteral("Record number:"), QStringLiteral("5")));

    // A damaged one leaves nothing loaded and says why.
    QByteArray bytes = ReadAll(file);
    // Renaming both tags of the data element keeps the XML well formed, but the markers reader
    // refuses it.
    bytes.replace("<Markers_Data", "<Markers_Dat");
    bytes.replace("</Markers_Data>", "</Markers_Dat>");
    QVERIFY(WriteAll(file, bytes));
    QVERIFY(!model.OpenMarkersFile(file, &error));
    QVERIFY(!error.isEmpty());
    // A refused markers file leaves the model empty, as a refused record file does.
    QVERIFY(!model.Loaded());
}

void TestViewerModel::speedTable()
{
    // Speeds 1 to 20 map to intervals in milliseconds, falling from 10000 to 10; 0 and 21 are
    // outside the range and give 0.
    QCOMPARE(TRecordPlayer::IntervalForSpeed(1), 10000);
    QCOMPARE(TRecordPlayer::IntervalForSpeed(6), 1500);
    QCOMPARE(TRecordPlayer::IntervalForSpeed(7), 1000);
    QCOMPARE(TRecordPlayer::IntervalForSpeed(16), 100);
    QCOMPARE(TRecordPlayer::IntervalForSpeed(19), 20);
    QCOMPARE(TRecordPlayer::IntervalForSpeed(20), 10);
    QCOMPARE(TRecordPlayer::IntervalForSpeed(0), 0);
    QCOMPARE(TRecordPlayer::IntervalForSpeed(21), 0);
    // A new player starts at speed 7, 1000 ms. An out-of-range speed is refused and leaves the
    // speed unchanged.
    PlayerRig rig(3);
    QCOMPARE(rig.player->Speed(), 7);
    QVERIFY(!rig.player->SetSpeed(0));
    QVERIFY(!rig.player->SetSpeed(21));
    QCOMPARE(rig.player->Speed(), 7);
}

void TestViewerModel::playStarts_data()
{
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<int>>("shown"); // at the start and after two ticks

    // Forward play begins at the first sample when none or the last is selected, and shows it at
    // once. From any other selection nothing is shown at the start, and each tick moves on from
    // the selection. Backward play mirrors this from the last sample.
    QTest::newRow("forward, none selected") << true << -1 << QList<int>{0, 1, 2};
    QTest::newRow("forward, last selected") << true << 4 << QList<int>{0, 1, 2};
    QTest::newRow("forward, first selected") << true << 0 << QList<int>{1, 2};
    QTest::newRow("forward, middle selected") << true << 2 << QList<int>{3, 4};
    QTest::newRow("backward, none selected") << false << -1 << QList<int>{4, 3, 2};
    QTest::newRow("backward, first selected") << false << 0 << QList<int>{4, 3, 2};
    QTest::newRow("backward, last selected") << false << 4 << QList<int>{3, 2};
    QTest::newRow("backward, middle selected") << false << 2 << QList<int>{1, 0};
}

void TestViewerModel::playStarts()
{
    QFETCH(bool, forward);
    QFETCH(int, selected);
    QFETCH(QList<int>, shown);
    PlayerRig rig(5);
    rig.player->SetSelected(selected);
    QVERIFY(forward ? rig.player->PlayForward() : rig.player->PlayBackward());
    QCOMPARE(rig.player->State(), forward ? PMS_PlayForward : PMS_PlayBackward);
    QVERIFY(rig.timer->active);
    // Speed 7's 1000 ms is armed once at the start, and ticks do not arm it again.
    QCOMPARE(rig.timer->armed, QList<int>{1000});
    rig.timer->Fire();
    rig.timer->Fire();
    QCOMPARE(rig.shown, shown);
    // The selection follows the last sample shown.
    QCOMPARE(rig.player->Selected(), shown.last());

    // Nothing to play: nothing starts.
    PlayerRig empty(0);
    // With no samples, a play request fails, the state stays stopped and the timer is never
    // started.
    QVERIFY(!empty.player->PlayForward());
    QCOMPARE(empty.player->State(), PMS_PlayStop);
    QVERIFY(!empty.timer->active);
}

void TestViewerModel::playsToTheEndWithAndWithoutRepeat_data()
{
    QTest::addColumn<bool>("forward");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<QStringList>("ended");

    // Three samples and six ticks. Forward shows 0 at the start and 1 and 2 on two ticks; the
    // third tick ends play with the end message, and the last three find the timer stopped. With
    // repeat, play wraps from 2 back to 0, and all six ticks show a sample, seven in all, with no
    // message.
    QTest::newRow("forward") << true << false << QList<int>{0, 1, 2} << QStringList{TRecordPlayer::kEndForward};
    QTest::newRow("backward") << false << false << QList<int>{2, 1, 0} << QStringList{TRecordPlayer::kEndBackward};
    QTest::newRow("forward, repeat") << true << true << QList<int>{0, 1, 2, 0, 1, 2, 0} << QStringList();
    QTest::newRow("backward, repeat") << false << true << QList<int>{2, 1, 0, 2, 1, 0, 2} << QStringList();
}

void TestViewerModel::playsToTheEndWithAndWithoutRepeat()
{
    QFETCH(bool, forward);
    QFETCH(bool, repeat);
    QFETCH(QList<int>, shown);
    QFETCH(QStringList, ended);
    PlayerRig rig(3);
    rig.player->SetRepeat(repeat);
    QVERIFY(forward ? rig.player->PlayForward() : rig.player->PlayBackward());
    for (int i = 0; i < 6; ++i)
        rig.timer->Fire();
    QCOMPARE(rig.shown, shown);
    QCOMPARE(rig.ended, ended);
    // Without repeat the player ends stopped with its timer inactive; with repeat it is still
    // playing in the same direction.
    QCOMPARE(rig.player->State(), repeat ? (forward ? PMS_PlayForward : PMS_PlayBackward) : PMS_PlayStop);
    QCOMPARE(rig.timer->active, repeat);
}

void TestViewerModel::speedChangeWhilePlaying()
{
    PlayerRig rig(10);
    QVERIFY(rig.player->SetSpeed(20)); // stopped: nothing armed
    QVERIFY(rig.timer->armed.isEmpty());
    QVERIFY(rig.player->PlayForward());
    rig.timer->Fire();
    // A valid speed while playing arms the timer again at once with its interval. A refused speed
    // arms nothing, so armed holds exactly 10 and then 10000.
    QVERIFY(rig.player->SetSpeed(1));
    QVERIFY(!rig.player->SetSpeed(25));
    rig.timer->Fire();
    QCOMPARE(rig.timer->armed, QList<int>({10, 10000}));
    QCOMPARE(rig.shown, QList<int>({0, 1, 2}));
    // Playing forward again while playing forward changes nothing.
    QVERIFY(rig.player->PlayForward());
    QCOMPARE(rig.shown, QList<int>({0, 1, 2}));
    // Stop ends play and deactivates the timer, so a later Fire shows nothing.
    rig.player->Stop();
    QCOMPARE(rig.player->State(), PMS_PlayStop);
    QVERIFY(!rig.timer->active);
    rig.timer->Fire();
    QCOMPARE(rig.shown.size(), 3);
}

void TestViewerModel::steps()
{
    PlayerRig rig(3);
    QVERIFY(rig.player->StepForward()); // none selected: the first
    QVERIFY(rig.player->StepForward());
    QVERIFY(rig.player->StepForward());
    QVERIFY(!rig.player->StepForward()); // the last: nothing happens, no message
    QCOMPARE(rig.shown, QList<int>({0, 1, 2}));
    QVERIFY(rig.ended.isEmpty());
    // Backward from sample 2 shows 1. At the first sample a step back fails and shows nothing.
    QVERIFY(rig.player->StepBackward());
    rig.player->SetSelected(0);
    QVERIFY(!rig.player->StepBackward());
    QCOMPARE(rig.shown, QList<int>({0, 1, 2, 1}));
    // Not while playing.
    QVERIFY(rig.player->PlayForward());
    // Steps are refused while playing. Forward play from selection 0 shows nothing at its start,
    // so shown is unchanged.
    QVERIFY(!rig.player->StepForward());
    QVERIFY(!rig.player->StepBackward());
    QCOMPARE(rig.shown, QList<int>({0, 1, 2, 1}));
}

QTEST_GUILESS_MAIN(TestViewerModel)
#include "tst_viewer_model.moc"
