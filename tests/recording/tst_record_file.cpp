// SPDX-License-Identifier: GPL-3.0-or-later
// The record data file: the writer's bytes against a one-pass writer and an independent
// checksum, re-indented files, every reader refusal as a table of bad files, unfinished
// files, files without configuration blocks, continuing a file and the hour the clocks go back.
#include "record_rig.h"

#include "base/crc_generator.h"
#include "recording/record_file_reader.h"
#include "recording/record_file_writer.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

using namespace orvex;
using namespace recrig;

namespace {

// Built without a time zone, so it is local time. Every sample time and header time in these tests
// is derived from it, so the expected documents can be rebuilt from the same value.
const QDateTime kStart(QDate(2026, 5, 4), QTime(22, 15, 0));

// Records `count` samples, sample i at kStart + i minutes, a configuration block where
// configAt says; the device state of sample i is i.
struct Recording {
    // One entry per sample the writer accepted, in order: the device state, the sample time and
    // whether a configuration block was due. OnePassDocument later rebuilds the expected bytes
    // from this list.
    QList<SampleRecord> samples;
    // Stays false if Open, WriteHeader or any AddSample fails, so callers must check it before
    // trusting the file.
    bool finished = false;
};

// Writes a fresh file through the real writer and returns what it wrote, stopping at the first
// failure. For example, count 3 with configAt {0, 2} gives samples at 22:15, 22:16 and 22:17, with
// blocks on the first and the third. With finish false, the file is left open-ended for the
// unfinished-file tests.
Recording record(const QString &path, int count, const QList<int> &configAt, bool echo = true, bool finish = true)
{
    Recording rec;
    FakeDevice dev;
    TRecordFileWriter w;
    w.SetSyncEachWrite(false);
    // Open with true replaces any existing file, so tests can reuse a file name.
    if (!w.Open(path, true) || !w.WriteHeader(TestHeader(kStart, echo)))
        return rec;
    for (int i = 0; i < count; ++i) {
        dev.SetSample(i);
        const QDateTime when = kStart.addSecs(60 * i);
        // Reports a settings change one second before this sample, which makes the writer attach a
        // configuration block to it. The expected record below marks the same sample, so a byte
        // comparison catches any disagreement.
        if (configAt.contains(i))
            dev.paramsChanged = when.addSecs(-1);
        if (!w.AddSample(when, dev.Source(), echo))
            return rec;
        // The expected flag comes from configAt, not from the writer, so the one-pass comparison
        // checks both of them.
        rec.samples.append({i, when, configAt.contains(i)});
    }
    // Without Finish, success means only that every write went through. Close then leaves the
    // checksum element empty, which the reader treats as unfinished.
    rec.finished = finish ? w.Finish() : true;
    if (!finish)
        w.Close();
    return rec;
}

// Fills header and items from the file and returns the reader's status. On refusal the tests
// expect items to be empty.
TRecordLoadStatus load(const QString &path, TRecordHeader &header, TRecordingRecordItems &items)
{
    return TRecordFileReader::Load(path, header, items);
}

} // namespace

// Each test writes its own files in one temporary directory that lives as long as the object.
// Names such as "a.dat" are rewritten by each data row.
class TestRecordFile : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function, so a directory that could not be created fails each test at
    // once instead of producing misleading file errors.
    void init() { QVERIFY(m_dir.isValid()); }
    void finalFileIsTheOnePassDocument_data();
    void finalFileIsTheOnePassDocument();
    void checksumFollowsTheRule();
    void reindentedFileStaysValid();
    void readerRefusals_data();
    void readerRefusals();
    void versionsComparedAsNumbers_data();
    void versionsComparedAsNumbers();
    void unfinishedFileKeepsItsSamples();
    void cutAnywhereInTheLastBlock();
    void fileWithoutConfigurationBlocks();
    void configurationFillFailureIsReported();
    void continuingAFile();
    void continuingACutFile();
    void headerOutgrowsItsRoom();
    void wrongFileIsRefusedForContinuing();
    void clocksGoBack();
    void configBlocksJoinedInOrder();
    void decimalCommaNeverGlobal();
    void monthNamesInTheDateFormat_data();
    void monthNamesInTheDateFormat();

private:
    // Joins a bare name onto the temporary directory. Reusing a name overwrites the earlier file.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// Rows cover an empty recording, a single sample, several blocks, no echo curves and 120 samples,
// whose IDs run 0 to 119 and so grow from one to three digits.
void TestRecordFile::finalFileIsTheOnePassDocument_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("configAt");
    QTest::addColumn<bool>("echo");
    QTest::newRow("no sample") << 0 << QList<int>{} << true;
    QTest::newRow("one sample with settings") << 1 << QList<int>{0} << true;
    QTest::newRow("settings changed twice") << 12 << QList<int>{0, 4, 9} << true;
    QTest::newRow("without echo curves") << 5 << QList<int>{0} << false;
    QTest::newRow("counts gain digits") << 120 << QList<int>{0, 99} << false;
}

// The writer's file must equal, byte for byte, the document a single pass would write for the same
// header and samples. The checksum is computed independently from the written bytes, so a writer
// checksum that disagrees shows up as a byte difference. The file is then loaded back.
void TestRecordFile::finalFileIsTheOnePassDocument()
{
    QFETCH(int, count);
    QFETCH(QList<int>, configAt);
    QFETCH(bool, echo);
    const QString file = path(QStringLiteral("a.dat"));
    const Recording rec = record(file, count, configAt, echo);
    QVERIFY(rec.finished);
    const QByteArray bytes = ReadAll(file);
    TRecordHeader header = TestHeader(kStart, echo);
    header.Checksum = TCRC_Generator::LongwordToHex(IndependentChecksum(bytes));
    const QByteArray onePass = OnePassDocument(header, rec.samples, echo);
    // Before the comparison fails, this finds the first differing offset and prints 80 bytes
    // either side from both documents. For example, a difference at 1000 prints bytes 920 to 1079,
    // and below offset 80 the window starts at 0.
    if (bytes != onePass) {
        qsizetype i = 0;
        while (i < bytes.size() && i < onePass.size() && bytes[i] == onePass[i])
            ++i;
        qWarning() << "first difference at" << i << bytes.mid(std::max<qsizetype>(0, i - 80), 160) << "\n----\n"
                   << onePass.mid(std::max<qsizetype>(0, i - 80), 160);
    }
    QCOMPARE(bytes, onePass);

    TRecordHeader read;
    TRecordingRecordItems items;
    const TRecordLoadStatus st = load(file, read, items);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    // A finished file must have its checksum verified, not just parsed.
    QVERIFY(st.ChecksumChecked);
    QVERIFY(!st.Unfinished);
    QVERIFY(st.Warnings.isEmpty());
    QCOMPARE(items.Count(), count);
    for (int i = 0; i < count; ++i) {
        QCOMPARE(items.Items(i)->RecordingDateTime(), kStart.addSecs(60 * i));
        QCOMPARE(items.Items(i)->Data().ID(), i);
        QCOMPARE(items.Items(i)->ConfigDataIsPresent(), configAt.contains(i));
        // Echo curves read back valid exactly when they were recorded.
        QCOMPARE(items.Items(i)->Data().OscilloDatas().Valid(), echo);
    }
    QCOMPARE(read.Info.DataBlocksNumber(), count);
    QCOMPARE(read.Info.ConfigBlocksNumber(), int(configAt.size()));
    // The header's message text holds XML special characters, so reading it back unchanged shows
    // that escaping round-trips.
    QCOMPARE(read.Device.Messages, QStringLiteral("<&> \"quoted\""));
}

// Reads the stored value straight from the bytes. 14 is the length of "<CRC_Checksum>", so the
// next 8 characters are the stored checksum. It must match the independent computation and consist
// of eight upper-case hex digits.
void TestRecordFile::checksumFollowsTheRule()
{
    const QString file = path(QStringLiteral("c.dat"));
    QVERIFY(record(file, 6, {0, 3}).finished);
    const QByteArray bytes = ReadAll(file);
    const qsizetype at = bytes.indexOf("<CRC_Checksum>");
    QVERIFY(at > 0);
    const QString stored = QString::fromLatin1(bytes.mid(at + 14, 8));
    QCOMPARE(stored, TCRC_Generator::LongwordToHex(IndependentChecksum(bytes)));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(stored).hasMatch());
}

// Rewrites the whole file with tab indentation, dropping whitespace-only text so only the new
// layout remains. The reader must still accept it with the checksum passing, so the check cannot
// depend on indentation.
void TestRecordFile::reindentedFileStaysValid()
{
    const QString file = path(QStringLiteral("r.dat"));
    QVERIFY(record(file, 4, {0, 2}).finished);
    // Every token copied with another indentation: attribute order and texts stay.
    QByteArray out;
    {
        QXmlStreamReader r(ReadAll(file));
        QXmlStreamWriter w(&out);
        w.setAutoFormatting(true);
        w.setAutoFormattingIndent(-1); // tabs
        while (!r.atEnd()) {
            r.readNext();
            if (r.isCharacters() && r.isWhitespace())
                continue;
            w.writeCurrentToken(r);
        }
        QVERIFY(!r.hasError());
    }
    // Guards against a rewrite that changed nothing, which would make the rest of the test prove
    // nothing.
    QVERIFY(out != ReadAll(file));
    const QString again = path(QStringLiteral("r2.dat"));
    QVERIFY(WriteAll(again, out));
    TRecordHeader h;
    TRecordingRecordItems items;
    TRecordLoadStatus st = load(again, h, items);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QCOMPARE(items.Count(), 4);

    // One changed value makes it invalid.
    QByteArray changed = out;
    // Edits the tag text without resealing, so the stored checksum no longer fits.
    changed.replace("TANK-7", "TANK-8");
    QVERIFY(WriteAll(again, changed));
    st = load(again, h, items);
    QCOMPARE(st.Result, TRecordLoadResult::rlr_ChecksumError);
    QCOMPARE(st.Text(), QStringLiteral("Recording data load error!\r\nFiles CRC checksum error!"));
    // A refused file leaves no items behind, even though the earlier load filled four into the
    // same list.
    QCOMPARE(items.Count(), 0);
}

// Each row edits a freshly written three-sample file, replacing `from` with `to`. With reseal set,
// the checksum is recomputed after the edit, so the refusal comes from the edit itself. Without
// it, only format, parse or checksum errors can be expected. For example, "changed value" without
// reseal gives a checksum error, while "oscilloscope 2" resealed gives a header error.
void TestRecordFile::readerRefusals_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("reseal");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    const QString unknown = QStringLiteral("The file format is unknown!\r\nPlease select a different file!");
    const QString head = QStringLiteral("Recording data load error!");
    const QString header = head + QStringLiteral("\r\nHeader load error!");
    // Stores the result as int because the column is declared int, and converts the Latin-1
    // literals to QString.
    auto row = [](const char *name, const char *from, const char *to, bool reseal, TRecordLoadResult r, const QString &text) {
        QTest::newRow(name) << QString::fromLatin1(from) << QString::fromLatin1(to) << reseal << int(r) << text;
    };
    row("no declaration", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", "", false, TRecordLoadResult::rlr_UnknownFormat, unknown);
    row("another root", "Orvex_Record_Data_file>", "Orvex_Markers_Data_File>", false, TRecordLoadResult::rlr_UnknownFormat, unknown);
    row("broken header", "<Version>", "<Version", false, TRecordLoadResult::rlr_ParseError, head + QStringLiteral("\r\nLoad error!"));
    // Renaming only the opening tag leaves a mismatched closing tag, so this row fails in parsing.
    // "version missing" removes the whole line and fails in the header instead.
    row("no version", "<Version>", "<Versio>", true, TRecordLoadResult::rlr_ParseError, head + QStringLiteral("\r\nLoad error!"));
    row("version missing", "    <Version>2.0.0.4</Version>\n", "", true, TRecordLoadResult::rlr_HeaderError, header);
    row("oscilloscope 2", "<OscilloscopeOn>1<", "<OscilloscopeOn>2<", true, TRecordLoadResult::rlr_HeaderError, header);
    row("start without @", "<Start>2026.05.04@22:15:00<", "<Start>2026.05.04 22:15:00<", true, TRecordLoadResult::rlr_HeaderError, header);
    row("time slice not a number", "<TimeSlice>1<", "<TimeSlice>one<", true, TRecordLoadResult::rlr_HeaderError, header);
    row("no checksum element", "<CRC_Checksum>", "<CRC_Sum>", false, TRecordLoadResult::rlr_ParseError, head + QStringLiteral("\r\nLoad error!"));
    row("bad factory id", "FactoryID=\"97\"", "FactoryID=\"x\"", true, TRecordLoadResult::rlr_HeaderError, header);
    row("bad local settings", "DateFormat=\"yyyy.mm.dd\"", "DateFormat=\"\"", true, TRecordLoadResult::rlr_HeaderError, header);
    row("changed value", "<Tag>TANK-7<", "<Tag>TANK-9<", false, TRecordLoadResult::rlr_ChecksumError, head + QStringLiteral("\r\nFiles CRC checksum error!"));
    row("broken in the middle", "<MeasureValues>", "<MeasureValuesX>", true, TRecordLoadResult::rlr_ParseError, head + QStringLiteral("\r\nLoad error!"));
    row("measured values renamed", "MeasureValues", "MeasuredValues", true, TRecordLoadResult::rlr_BlockError, head + QStringLiteral("\r\nNot found meas values!"));
    row("echo curve renamed", "OscilloData", "OsciloData", true, TRecordLoadResult::rlr_BlockError, head + QStringLiteral("\r\nNot found oscilloscope data!"));
    row("parameters renamed", "Parameters", "Params", true, TRecordLoadResult::rlr_BlockError, head + QStringLiteral("\r\nNot found parameters/settings data!"));
    // Month 13 cannot be a date, so the data block is refused with only the general heading as
    // text.
    row("data block date", "<DataBlocksItem ID=\"1\" Date=\"2026.05.04\"", "<DataBlocksItem ID=\"1\" Date=\"2026.13.04\"", true, TRecordLoadResult::rlr_BlockError, head);
    // The samples are at 22:15, 22:16 and 22:17. The second block names 23:17, which matches no
    // sample, so it has no sample to join.
    row("config without its sample", "<ConfigBlocksItem ID=\"1\" Date=\"2026.05.04\" Time=\"22:17:00\"",
        "<ConfigBlocksItem ID=\"1\" Date=\"2026.05.04\" Time=\"23:17:00\"", true, TRecordLoadResult::rlr_BlockError, head);
}

// Applies one row of the refusal table and checks the result code, the exact user text and that
// nothing was loaded.
void TestRecordFile::readerRefusals()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, reseal);
    QFETCH(int, result);
    QFETCH(QString, text);
    const QString file = path(QStringLiteral("bad.dat"));
    QVERIFY(record(file, 3, {0, 2}).finished);
    QByteArray bytes = ReadAll(file);
    // Ensures the fragment exists, so a row cannot pass by editing nothing.
    QVERIFY2(bytes.contains(from.toUtf8()), qPrintable(from));
    // A renamed element is renamed in both its tags.
    if (from == QLatin1String("MeasureValues") || from == QLatin1String("OscilloData") || from == QLatin1String("Parameters"))
        bytes.replace(from.toUtf8(), to.toUtf8());
    else
        bytes.replace(bytes.indexOf(from.toUtf8()), from.toUtf8().size(), to.toUtf8());
    if (reseal)
        bytes = Reseal(bytes);
    QVERIFY(WriteAll(file, bytes));
    TRecordHeader h;
    TRecordingRecordItems items;
    const TRecordLoadStatus st = load(file, h, items);
    QCOMPARE(int(st.Result), result);
    QCOMPARE(st.Text(), text);
    QCOMPARE(items.Count(), 0);
}

void TestRecordFile::versionsComparedAsNumbers_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("checked");
    QTest::newRow("2.0.0.4") << "2.0.0.4" << true;
    QTest::newRow("10.0.0.0") << "10.0.0.0" << true;
    QTest::newRow("2.0.0.10") << "2.0.0.10" << true;
    QTest::newRow("2.0.1") << "2.0.1" << true;
    QTest::newRow("2.0.0.3") << "2.0.0.3" << false;
    QTest::newRow("1.9.9.9") << "1.9.9.9" << false;
}

// Puts the given version into a file and changes a value without resealing. Versions that count as
// checked must report the checksum error. Older versions load as Ok with ChecksumChecked false.
void TestRecordFile::versionsComparedAsNumbers()
{
    QFETCH(QString, version);
    QFETCH(bool, checked);
    QCOMPARE(VersionHasCheckedChecksum(version), checked);
    const QString file = path(QStringLiteral("v.dat"));
    QVERIFY(record(file, 2, {0}).finished);
    QByteArray bytes = ReadAll(file);
    // The file must hold the writer's own version exactly, or the replacement below would silently
    // edit nothing.
    const QByteArray own = "<Version>" + TRecordingSampler::RecordFileVersion().toUtf8() + "</Version>";
    QVERIFY(bytes.contains(own));
    // A changed value breaks the stored checksum: only a checked file notices.
    bytes.replace(own, "<Version>" + version.toUtf8() + "</Version>");
    bytes.replace("<Tag>TANK-7<", "<Tag>TANK-8<");
    QVERIFY(WriteAll(file, bytes));
    TRecordHeader h;
    TRecordingRecordItems items;
    const TRecordLoadStatus st = load(file, h, items);
    QCOMPARE(st.Result, checked ? TRecordLoadResult::rlr_ChecksumError : TRecordLoadResult::rlr_Ok);
    QCOMPARE(st.ChecksumChecked, checked);
}

// A file closed without Finish keeps every sample and its configuration blocks. It loads as Ok,
// marked unfinished, with exactly one warning and no checksum check.
void TestRecordFile::unfinishedFileKeepsItsSamples()
{
    const QString file = path(QStringLiteral("u.dat"));
    QVERIFY(record(file, 5, {0, 3}, true, false).finished);
    const QByteArray bytes = ReadAll(file);
    QVERIFY(bytes.contains("<CRC_Checksum></CRC_Checksum>"));
    TRecordHeader h;
    TRecordingRecordItems items;
    const TRecordLoadStatus st = load(file, h, items);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QVERIFY(st.Unfinished);
    QVERIFY(!st.ChecksumChecked);
    QCOMPARE(st.Warnings.size(), 1);
    QVERIFY(st.Warnings.first().contains(QLatin1String("not finished")));
    QCOMPARE(items.Count(), 5);
    QVERIFY(items.Items(3)->ConfigDataIsPresent());
    // The header's data block count reads 5 even though Finish never ran.
    QCOMPARE(h.Info.DataBlocksNumber(), 5);
}

// `last` is the offset of the newline before the fourth data block, ID 3. Each cut, from that
// newline up to one byte short of the end, must load as unfinished. The first three samples always
// load, and the fourth loads only if its closing tag survived the cut.
void TestRecordFile::cutAnywhereInTheLastBlock()
{
    const QString file = path(QStringLiteral("cut.dat"));
    QVERIFY(record(file, 4, {0}, true, false).finished);
    const QByteArray bytes = ReadAll(file);
    const qsizetype last = bytes.lastIndexOf("\n    <DataBlocksItem ID=\"3\"");
    QVERIFY(last > 0);
    const qsizetype end = bytes.size();
    // A write cut by a crash keeps some first part of what it wrote.
    for (qsizetype cut : {last, last + 1, last + 30, last + 500, (last + end) / 2, end - 40, end - 1}) {
        QVERIFY(WriteAll(file, bytes.left(cut)));
        TRecordHeader h;
        TRecordingRecordItems items;
        const TRecordLoadStatus st = load(file, h, items);
        QVERIFY2(st.Ok(), qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(st.Text())));
        QVERIFY(st.Unfinished);
        // The fourth block counts as complete only when a closing data-block tag lies after its
        // start.
        const bool lastComplete = bytes.left(cut).lastIndexOf("</DataBlocksItem>") > last;
        QCOMPARE(items.Count(), lastComplete ? 4 : 3);
    }
    // The new block written over the old closing tags, cut part-way: the rest of the old
    // closing tags stays behind the cut.
    const QByteArray before = bytes.left(last) + "\n  </DataBlocks>\n</Orvex_Record_Data_file>\n";
    const QByteArray written = bytes.mid(last);
    for (qsizetype k : {1, 5, 17, 30, 44}) {
        QByteArray torn = bytes.left(last) + written.left(k);
        if (k < before.size() - last)
            torn += before.mid(last + k);
        QVERIFY(WriteAll(file, torn));
        TRecordHeader h;
        TRecordingRecordItems items;
        const TRecordLoadStatus st = load(file, h, items);
        QVERIFY2(st.Ok(), qPrintable(QStringLiteral("torn after %1: %2").arg(k).arg(st.Text())));
        QCOMPARE(items.Count(), 3);
    }
}

// With no configuration at all, the writer writes an empty element. A file from another writer
// that lacks the element entirely is accepted too, once resealed.
void TestRecordFile::fileWithoutConfigurationBlocks()
{
    const QString file = path(QStringLiteral("n.dat"));
    QVERIFY(record(file, 3, {}).finished);
    QByteArray bytes = ReadAll(file);
    QVERIFY(bytes.contains("<ConfigurationBlocks/>"));
    TRecordHeader h;
    TRecordingRecordItems items;
    TRecordLoadStatus st = load(file, h, items);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QCOMPARE(items.Count(), 3);
    QVERIFY(!items.Items(0)->ConfigDataIsPresent());

    // A file of another writer without the element at all.
    bytes.replace("\n  <ConfigurationBlocks/>", "");
    QVERIFY(WriteAll(file, Reseal(bytes)));
    st = load(file, h, items);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QCOMPARE(items.Count(), 3);
}

// A sample whose settings changed but whose parameter list is missing is still written, without a
// block and with one warning. The next sample retries the block.
void TestRecordFile::configurationFillFailureIsReported()
{
    const QString file = path(QStringLiteral("f.dat"));
    FakeDevice dev;
    TRecordFileWriter w;
    w.SetSyncEachWrite(false);
    QVERIFY(w.Open(file, true));
    QVERIFY(w.WriteHeader(TestHeader(kStart)));
    TRecordSampleSource src = dev.Source();
    src.ParametersChanged = kStart;
    src.Parameters = nullptr; // the parameter list is not there
    QVERIFY(w.AddSample(kStart, src, true));
    QCOMPARE(w.ConfigBlocksNumber(), 0);
    const QStringList warnings = w.TakeWarnings();
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.first().startsWith(QLatin1String("No configuration block was written")));
    // The next sample tries again.
    src.Parameters = &dev.params.Parameters();
    QVERIFY(w.AddSample(kStart.addSecs(60), src, true));
    QCOMPARE(w.ConfigBlocksNumber(), 1);
    // The block is dated kStart, the ParametersChanged value, not the second sample's time one
    // minute later.
    QCOMPARE(w.LastConfigBlocksSaveDateTime(), kStart);
    // A data block that cannot be filled stops the recording with a reason.
    src.MeasValues = nullptr;
    // A missing measured-value set fails AddSample with a reason. Finish still succeeds and keeps
    // the two earlier samples, the second carrying the block.
    QVERIFY(!w.AddSample(kStart.addSecs(120), src, true));
    QVERIFY(w.ErrorString().contains(QLatin1String("measured values")));
    QVERIFY(w.Finish());
    TRecordHeader h;
    TRecordingRecordItems items;
    QVERIFY(load(file, h, items).Ok());
    QCOMPARE(items.Count(), 2);
    QVERIFY(items.Items(1)->ConfigDataIsPresent());
}

// Open with false continues a finished file: it counts the existing blocks, takes a new header and
// appends. The result must equal the one-pass document of all five samples, so nothing of the
// first Finish remains.
void TestRecordFile::continuingAFile()
{
    const QString file = path(QStringLiteral("k.dat"));
    const Recording first = record(file, 3, {0});
    QVERIFY(first.finished);
    FakeDevice dev;
    TRecordFileWriter w;
    w.SetSyncEachWrite(false);
    QVERIFY(w.Open(file, false));
    QVERIFY(w.Continued());
    QCOMPARE(w.DataBlocksNumber(), 3);
    const QDateTime later = kStart.addSecs(3600);
    QVERIFY(w.WriteHeader(TestHeader(later)));
    dev.paramsChanged = later;
    for (int i = 0; i < 2; ++i) {
        dev.SetSample(10 + i);
        QVERIFY(w.AddSample(later.addSecs(60 * i), dev.Source(), true));
    }
    QVERIFY(w.Finish());
    TRecordHeader h;
    TRecordingRecordItems items;
    const TRecordLoadStatus st = load(file, h, items);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QVERIFY(st.ChecksumChecked);
    QCOMPARE(items.Count(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(items.Items(i)->Data().ID(), i);
    QVERIFY(items.Items(0)->ConfigDataIsPresent());
    QVERIFY(items.Items(3)->ConfigDataIsPresent());
    // Block numbering continues after the first recording's block 0.
    QCOMPARE(items.Items(3)->ConfigData()->ID(), 1);
    QCOMPARE(h.Info.StartDateTime(), later);
    QCOMPARE(h.Info.DataBlocksNumber(), 5);

    // The continued file is the one-pass document of all its samples.
    QList<SampleRecord> all = first.samples;
    all.append({10, later, true});
    all.append({11, later.addSecs(60), false});
    TRecordHeader expect = TestHeader(later);
    expect.Checksum = TCRC_Generator::LongwordToHex(IndependentChecksum(ReadAll(file)));
    QCOMPARE(ReadAll(file), OnePassDocument(expect, all, true));
}

// Removing the last 300 bytes loses the third block. Continuing counts two blocks with one
// warning, and the new sample becomes the third, with ID 2.
void TestRecordFile::continuingACutFile()
{
    const QString file = path(QStringLiteral("kc.dat"));
    QVERIFY(record(file, 3, {0}, true, false).finished);
    const QByteArray bytes = ReadAll(file);
    QVERIFY(WriteAll(file, bytes.left(bytes.size() - 300))); // the last block cut
    TRecordFileWriter w;
    w.SetSyncEachWrite(false);
    QVERIFY(w.Open(file, false));
    QCOMPARE(w.DataBlocksNumber(), 2);
    QCOMPARE(w.TakeWarnings().size(), 1);
    QVERIFY(w.WriteHeader(TestHeader(kStart.addSecs(600))));
    FakeDevice dev;
    QVERIFY(w.AddSample(kStart.addSecs(600), dev.Source(), true));
    QVERIFY(w.Finish());
    TRecordHeader h;
    TRecordingRecordItems items;
    const TRecordLoadStatus st = load(file, h, items);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QVERIFY(st.ChecksumChecked);
    QCOMPARE(items.Count(), 3);
    QCOMPARE(items.Items(2)->Data().ID(), 2);
}

// After a header of 600 extra characters, the finished file must equal the one-pass document of
// the final header, so no trace of the shorter header is left.
void TestRecordFile::headerOutgrowsItsRoom()
{
    // A header rewritten with much more text than its spare room: the file is rewritten
    // once and goes on as before.
    const QString file = path(QStringLiteral("grow.dat"));
    FakeDevice dev;
    TRecordFileWriter w;
    w.SetSyncEachWrite(false);
    QVERIFY(w.Open(file, true));
    TRecordHeader header = TestHeader(kStart);
    QVERIFY(w.WriteHeader(header));
    QList<SampleRecord> samples;
    dev.paramsChanged = kStart;
    for (int i = 0; i < 4; ++i) {
        if (i == 2) {
            header.Device.Descriptor = QString(600, QLatin1Char('d'));
            QVERIFY(w.WriteHeader(header));
        }
        dev.SetSample(i);
        QVERIFY(w.AddSample(kStart.addSecs(60 * i), dev.Source(), true));
        // Only sample 0 carries a block, since the settings change is set once before the loop.
        samples.append({i, kStart.addSecs(60 * i), i == 0});
    }
    QVERIFY(w.Finish());
    header.Checksum = TCRC_Generator::LongwordToHex(IndependentChecksum(ReadAll(file)));
    QCOMPARE(ReadAll(file), OnePassDocument(header, samples, true));
}

// A different root element and non-XML text get different messages. The same writer can still
// replace the file after both refusals.
void TestRecordFile::wrongFileIsRefusedForContinuing()
{
    const QString file = path(QStringLiteral("w.dat"));
    QVERIFY(WriteAll(file, "<?xml version=\"1.0\"?>\n<Orvex_Markers_Data_File/>\n"));
    TRecordFileWriter w;
    QVERIFY(!w.Open(file, false));
    QCOMPARE(w.ErrorString(), QStringLiteral("The specified file format is not correct, select another file!"));
    QVERIFY(WriteAll(file, "not xml at all"));
    QVERIFY(!w.Open(file, false));
    QCOMPARE(w.ErrorString(), TRecordFileWriter::WrongFormatText());
    // Replacing it is allowed.
    QVERIFY(w.Open(file, true));
    QVERIFY(w.WriteHeader(TestHeader(kStart)));
    QVERIFY(w.Finish());
}

// Around the transition, t0 built from UTC midnight is 02:00 summer time. The five samples 1800 s
// apart read 02:00 and 02:30 in summer time, then 02:00, 02:30 and 03:00 in winter time. The block
// due with the second 02:30 would share its text with the first 02:30, so the writer moves it to
// 03:00 and warns once.
void TestRecordFile::clocksGoBack()
{
    // Berlin, 25 October 2026: 03:00 summer time becomes 02:00 winter time, so the
    // texts 02:00:00 to 02:59:59 name two moments each.
    const QTimeZone berlin("Europe/Berlin");
    QVERIFY(berlin.isValid());
    const QDateTime t0 = QDateTime(QDate(2026, 10, 25), QTime(0, 0), Qt::UTC).toTimeZone(berlin); // 02:00 CEST
    const QString file = path(QStringLiteral("dst.dat"));
    FakeDevice dev;
    TRecordFileWriter w;
    w.SetSyncEachWrite(false);
    QVERIFY(w.Open(file, true));
    TRecordHeader header = TestHeader(t0, false);
    QVERIFY(w.WriteHeader(header));
    // Samples every 30 minutes for 2 hours: 02:00, 02:30 (summer), 02:00, 02:30 (winter), 03:00.
    QStringList times;
    for (int i = 0; i < 5; ++i) {
        const QDateTime when = t0.addSecs(1800 * i);
        // Formats each time with the header's local settings, the same texts the file stores.
        times << RecordTimeText(when, header.LocalSettings);
        dev.SetSample(i);
        // Settings change before the first sample and before the second 02:30.
        if (i == 0 || i == 3)
            dev.paramsChanged = when.addSecs(-10);
        QVERIFY(w.AddSample(when, dev.Source(), false));
    }
    QCOMPARE(times, (QStringList{"02:00:00", "02:30:00", "02:00:00", "02:30:00", "03:00:00"}));
    // The block due with the second 02:30 goes with 03:00 instead, whose texts are its own.
    const QStringList warnings = w.TakeWarnings();
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.first().contains(QLatin1String("02:30:00")));
    QVERIFY(w.Finish());
    TRecordHeader h;
    TRecordingRecordItems items;
    const TRecordLoadStatus st = load(file, h, items);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QCOMPARE(items.Count(), 5);
    QList<bool> withConfig;
    for (int i = 0; i < 5; ++i)
        withConfig << items.Items(i)->ConfigDataIsPresent();
    // Blocks end up on the first and last samples only, and the moved block keeps ID 1.
    QCOMPARE(withConfig, (QList<bool>{true, false, false, false, true}));
    QCOMPARE(items.Items(4)->ConfigData()->ID(), 1);
}

// Builds the file from OnePassDocument and reseals it so its checksum matches. Samples 1 and 3
// both read 02:30:00, and each carries a block. The reader must give the first block, ID 0, to the
// first of them and the second, ID 1, to the second, in file order.
void TestRecordFile::configBlocksJoinedInOrder()
{
    // Another writer put blocks on both samples named 02:30:00: each goes with its own.
    const QString file = path(QStringLiteral("j.dat"));
    FakeDevice dev;
    QList<SampleRecord> samples;
    const QDateTime a(QDate(2026, 10, 25), QTime(2, 0));
    // Two samples with the same texts (the file keeps only the texts).
    samples << SampleRecord{0, a, false} << SampleRecord{1, a.addSecs(1800), true} << SampleRecord{2, a, false}
            << SampleRecord{3, a.addSecs(1800), true};
    TRecordHeader header = TestHeader(a, false);
    QByteArray doc = OnePassDocument(header, samples, false);
    QVERIFY(WriteAll(file, Reseal(doc)));
    TRecordHeader h;
    TRecordingRecordItems items;
    const TRecordLoadStatus st = load(file, h, items);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QCOMPARE(items.Count(), 4);
    QVERIFY(!items.Items(0)->ConfigDataIsPresent());
    QVERIFY(items.Items(1)->ConfigDataIsPresent());
    QVERIFY(!items.Items(2)->ConfigDataIsPresent());
    QVERIFY(items.Items(3)->ConfigDataIsPresent());
    QCOMPARE(items.Items(1)->ConfigData()->ID(), 0);
    QCOMPARE(items.Items(3)->ConfigData()->ID(), 1);
}

// The comma local settings must shape only the written text, such as the "1,5" in the file. The
// process-wide QLocale must be unchanged after writing and after loading, and the value must read
// back equal.
void TestRecordFile::decimalCommaNeverGlobal()
{
    const QLocale before;
    const QString file = path(QStringLiteral("comma.dat"));
    FakeDevice dev;
    TRecordFileWriter w;
    w.SetSyncEachWrite(false);
    QVERIFY(w.Open(file, true));
    TRecordHeader header = TestHeader(kStart);
    header.LocalSettings = TestLocalSettings(QLatin1Char(','));
    QVERIFY(w.WriteHeader(header));
    dev.SetSample(25);
    QVERIFY(w.AddSample(kStart, dev.Source(), true));
    QCOMPARE(QLocale().decimalPoint(), before.decimalPoint());
    QVERIFY(w.Finish());
    const QByteArray bytes = ReadAll(file);
    QVERIFY(bytes.contains("Value=\"1,5\""));
    TRecordHeader h;
    TRecordingRecordItems items;
    const TRecordLoadStatus st = load(file, h, items);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QCOMPARE(items.Items(0)->Data().MeasValues().PV(), dev.meas.PV());
    QCOMPARE(QLocale().decimalPoint(), before.decimalPoint());
}

// The machine's own date format may name the month ("d mmm yyyy", as this program's default
// settings on an English system have it): the reader takes the dates it wrote back.
void TestRecordFile::monthNamesInTheDateFormat_data()
{
    // In these format strings "mm" is the month, as in the header's "yyyy.mm.dd". "mmm", "mmmm"
    // and "dddd" stand for month or weekday names, and the last row uses numbers only.
    QTest::addColumn<QString>("format");
    QTest::newRow("short month name") << "d mmm yyyy";
    QTest::newRow("long month name") << "dd mmmm yyyy";
    QTest::newRow("weekday and month names") << "dddd, d mmmm yyyy";
    QTest::newRow("numbers") << "dd/mm/yyyy";
}

// The settings must accept the format, and the reader must parse back the dates the writer
// produced with it. The creation date is compared by day only.
void TestRecordFile::monthNamesInTheDateFormat()
{
    QFETCH(QString, format);
    const QString file = path(QStringLiteral("months.dat"));
    FakeDevice dev;
    TRecordFileWriter w;
    w.SetSyncEachWrite(false);
    QVERIFY(w.Open(file, true));
    TRecordHeader header = TestHeader(kStart);
    QVERIFY(header.LocalSettings.SetDateFormat(format));
    QVERIFY(w.WriteHeader(header));
    dev.SetSample(25);
    QVERIFY(w.AddSample(kStart, dev.Source(), true));
    QVERIFY(w.Finish());
    TRecordHeader h;
    TRecordingRecordItems items;
    const TRecordLoadStatus st = load(file, h, items);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QCOMPARE(items.Count(), 1);
    QCOMPARE(items.Items(0)->Data().MeasValues().PV(), dev.meas.PV());
    QCOMPARE(h.Creation.date(), header.Creation.date());
}

QTEST_GUILESS_MAIN(TestRecordFile)
#include "tst_record_file.moc"
