// SPDX-License-Identifier: GPL-3.0-or-later
// The markers diagram's points and its file: lines keyed by byte and bit, the point limit,
// a saved file read back identical, and every damaged file refused with its reason.
#include "record_rig.h"

#include "base/crc_generator.h"
#include "devicedata/additional_status.h"
#include "recording/markers_data.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace orvex;

namespace {

// Points are spaced from this time, and Creation lies one hour after it.
const QDateTime kT0(QDate(2026, 3, 9), QTime(8, 30, 0));

// The layout test expects these settings to print dates as 09.03.2026 and times as 09.30.00.
TMyLocalSettingsInfo slashSettings()
{
    TMyLocalSettingsInfo ls;
    ls.SetLocalSettingsMode(LSMode_Manual);
    ls.SetDateFormat(QStringLiteral("dd/mm/yyyy"));
    ls.SetTimeFormat(QStringLiteral("hh:mm:ss"));
    ls.SetTimeSeparator(QLatin1Char('.'));
    return ls;
}

// Point i sets byte 6 to 0x04 when i mod 3 is 1 and byte 3 to i mod 2, 7 s apart: i = 1 gives
// 00000001000004 and i = 0 all zeros; the points pass through TMarkersDiagramData, so they carry
// whatever it keeps of each byte.
TMarkersFileContent sampleContent(int points, bool withDevice)
{
    TMarkersFileContent c;
    c.Version = QStringLiteral("2.1.0.7");
    c.LocalSettings = slashSettings();
    c.Creation = kT0.addSecs(3600);
    c.HasDevice = withDevice;
    if (withDevice) {
        c.Device.FactoryID = 151;
        c.Device.FactoryName = QStringLiteral("Maker");
        c.Device.TypeID = 236;
        c.Device.TypeName = QStringLiteral("ZR560");
        c.Device.SerialNumber = QStringLiteral("1193046");
        c.Device.Tag = QStringLiteral("LT-101");
        c.Device.Descriptor = QStringLiteral("LEVEL TANK 1");
        c.Device.Messages = QStringLiteral("SIMULATED TRANSMITTER");
        c.Device.Date = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    }
    TMarkersDiagramData d(Zr560MarkersLines());
    for (int i = 0; i < points; ++i) {
        QByteArray b(7, '\0');
        b[6] = char(i % 3 == 1 ? 0x04 : 0);
        b[3] = char(i % 2);
        d.AddPoint(kT0.addSecs(i * 7), b);
    }
    for (int i = 0; i < d.Count(); ++i)
        c.Points.append(d.Point(i));
    return c;
}

} // namespace

class TestMarkersFile : public QObject {
    Q_OBJECT
private slots:
    // Key is byte times 8 plus bit, as the checks below show, so 23 distinct keys mean no two
    // lines share a bit.
    void zr560LinesAreKeyedByByteAndBit()
    {
        const QList<TMarkersLine> &lines = Zr560MarkersLines();
        QCOMPARE(lines.size(), 23);
        QSet<int> keys;
        for (const TMarkersLine &l : lines) {
            QVERIFY(l.ByteID >= 0 && l.ByteID < 7 && l.BitID >= 0 && l.BitID < 8);
            keys.insert(l.Key());
        }
        QCOMPARE(keys.size(), 23);
        // The two lines of the same title stand for different bits.
        QCOMPARE(lines.at(4).Title, lines.at(6).Title);
        QCOMPARE(lines.at(4).Key(), 4 * 8 + 0);
        QCOMPARE(lines.at(6).Key(), 3 * 8 + 0);
        // Level Lost is byte 6 bit 2, key 50: the 0x04 in byte 6 that the other tests use sets
        // this line.
        QCOMPARE(lines.at(2).Title, QStringLiteral("Level Lost"));
        QCOMPARE(lines.at(2).Key(), 6 * 8 + 2);
    }

    void pointFromHolderTakesOnlyTheLinesBits()
    {
        TAdditionalTransmitterStatusAndErrorZR560 holder;
        const quint8 bytes[7] = {0xFF, 0x0F, 0x0F, 0x07, 0x03, 0x01, 0x87};
        holder.SetReceivedBytes(bytes, 7);
        TMarkersDiagramData d(Zr560MarkersLines());
        d.AddPoint(kT0, holder);
        QCOMPARE(d.OneRecordSizeInByte(), 7);
        // Byte 0 keeps bits 0-5, byte 6 loses bit 7: no line stands for those.
        QCOMPARE(d.Point(0).Values, QByteArray::fromHex("3F0F0F07030107"));
        for (int line = 0; line < 23; ++line)
            QCOMPARE(d.Value(0, line), 1);

        const quint8 levelLost[7] = {0, 0, 0, 0, 0, 0, 0x04};
        holder.SetReceivedBytes(levelLost, 7);
        d.AddPoint(kT0.addSecs(1), holder);
        for (int line = 0; line < 23; ++line)
            QCOMPARE(d.Value(1, line), line == 2 ? 1 : 0);
    }

    void thePointAfterTheLimitDropsTheOldest()
    {
        TMarkersDiagramData d(Zr560MarkersLines());
        QCOMPARE(d.MaxPoints(), 1000);
        for (int i = 0; i < 1001; ++i) {
            QByteArray b(7, '\0');
            b[6] = char(i == 0 ? 0x01 : i == 1 ? 0x02 : 0);
            d.AddPoint(kT0.addSecs(i), b);
        }
        QCOMPARE(d.Count(), 1000);
        QCOMPARE(d.Point(0).Time, kT0.addSecs(1));
        QCOMPARE(d.Value(0, 0), 0);
        QCOMPARE(d.Value(0, 1), 1);
        QCOMPARE(d.Point(999).Time, kT0.addSecs(1000));
        // Lowering the limit keeps the newest points: of times 1 to 1000, the last 10 start at
        // 991.
        d.SetMaxPoints(10);
        QCOMPARE(d.Count(), 10);
        QCOMPARE(d.Point(0).Time, kT0.addSecs(991));
    }

    void savedFileReadsBackIdentical_data()
    {
        QTest::addColumn<bool>("withDevice");
        QTest::newRow("with the device") << true;
        QTest::newRow("without a device") << false;
    }
    // Save, load and compare the fields, then serialise both contents: equal bytes show that
    // nothing read differs from what was saved.
    void savedFileReadsBackIdentical()
    {
        QFETCH(bool, withDevice);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("m.dat"));
        const TMarkersFileContent c = sampleContent(25, withDevice);
        QString error;
        QVERIFY2(SaveMarkersFile(path, c, &error), qPrintable(error));

        TMarkersFileContent back;
        const TMarkersLoadStatus s = LoadMarkersFile(path, back);
        QVERIFY2(s.Ok(), qPrintable(s.Text()));
        QCOMPARE(back.Version, c.Version);
        QCOMPARE(back.Creation, c.Creation);
        QVERIFY(back.LocalSettings == c.LocalSettings);
        QCOMPARE(back.HasDevice, withDevice);
        if (withDevice) {
            QCOMPARE(back.Device.FactoryID, c.Device.FactoryID);
            QCOMPARE(back.Device.TypeName, c.Device.TypeName);
            QCOMPARE(back.Device.Tag, c.Device.Tag);
            QCOMPARE(back.Device.Date, c.Device.Date);
        }
        QCOMPARE(back.Points, c.Points);
        // Saving what was read gives the same bytes.
        QCOMPARE(MarkersFileBytes(back), MarkersFileBytes(c));
    }

    // Each part is searched from where the previous one began, so the list also fixes their order;
    // Item 1's values and time come from sampleContent's i = 1, 7 s after kT0.
    void fileLayout()
    {
        const TMarkersFileContent c = sampleContent(3, true);
        const QByteArray xml = MarkersFileBytes(c);
        QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        // Header parts in order, then the points.
        qsizetype at = 0;
        for (const char *part : {"<Orvex_Markers_Data_File>", "<Header>", "<Title>Markers Diagram Data file</Title>",
                                 "<Version>2.1.0.7</Version>", "<LocalSettings ", "<Creation Date=\"09.03.2026\" Time=\"09.30.00\"",
                                 "<DeviceDatas>", "<FactoryInfo FactoryID=\"151\" FactoryName=\"Maker\"", "<Record_Number>3<",
                                 "<CRC_Checksum>", "<Markers_Data>",
                                 "<Item ID=\"0\" Date=\"09.03.2026\" Time=\"08.30.00\" Values=\"00000000000000\"",
                                 "<Item ID=\"1\" Date=\"09.03.2026\" Time=\"08.30.07\" Values=\"00000001000004\""}) {
            const qsizetype next = xml.indexOf(part, at);
            QVERIFY2(next >= 0, (QByteArray(part) + "\n" + xml).constData());
            at = next;
        }
        // The checksum covers the raw point bytes in order.
        QByteArray raw;
        for (const TMarkersPoint &p : c.Points)
            raw += p.Values;
        QVERIFY(xml.contains("<CRC_Checksum>" + TCRC_Generator::LongwordToHex(TCRC_Generator::CRC32(raw)).toLatin1() + "<"));
        // Without a device the whole DeviceDatas element is left out.
        QVERIFY(!MarkersFileBytes(sampleContent(3, false)).contains("DeviceDatas"));
    }

    // Each row replaces every occurrence of from by to in a four-point file: changed digits that
    // stay well-formed fail only the checksum, broken items give a damaged point, broken header
    // parts a bad header, and a wrong root, title or cut-off end a not-markers file.
    void damagedFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<int>("result");
        const int crc = int(TMarkersLoadResult::ml_ChecksumMismatch);
        const int point = int(TMarkersLoadResult::ml_DamagedPoint);
        const int header = int(TMarkersLoadResult::ml_BadHeader);
        const int notMarkers = int(TMarkersLoadResult::ml_NotMarkersFile);
        // Of the four points only point 1 has these values; point 3 is 00000001000000.
        QTest::newRow("one value byte changed") << QByteArray("Values=\"00000001000004\"")
                                               << QByteArray("Values=\"00000001000005\"") << crc;
        QTest::newRow("a point left out") << QByteArray("<Item ID=\"1\"") << QByteArray("<Skipped ID=\"1\"") << point;
        QTest::newRow("ID out of place") << QByteArray("<Item ID=\"2\"") << QByteArray("<Item ID=\"7\"") << point;
        // One digit less leaves 13 hex digits, which is not a whole number of bytes.
        QTest::newRow("odd values") << QByteArray("Values=\"00000001000004\"") << QByteArray("Values=\"0000000100004\"")
                                   << point;
        QTest::newRow("values not hex") << QByteArray("Values=\"00000001000004\"")
                                       << QByteArray("Values=\"000000010000G4\"") << point;
        QTest::newRow("no values") << QByteArray("Values=\"00000001000004\"") << QByteArray("Other=\"1\"") << point;
        QTest::newRow("bad time") << QByteArray("Time=\"08.30.07\"") << QByteArray("Time=\"08.3x.07\"") << point;
        // The header now claims five records while four items follow.
        QTest::newRow("number differs") << QByteArray("<Record_Number>4<") << QByteArray("<Record_Number>5<")
                                        << int(TMarkersLoadResult::ml_CountMismatch);
        QTest::newRow("checksum not hex") << QByteArray("<CRC_Checksum>") << QByteArray("<CRC_Checksum>Z") << header;
        // Both the opening and closing tags are renamed, so the element disappears.
        QTest::newRow("no checksum") << QByteArray("CRC_Checksum>") << QByteArray("CRC_Sum>") << header;
        QTest::newRow("bad creation") << QByteArray("<Creation Date=\"09") << QByteArray("<Creation Date=\"99") << header;
        QTest::newRow("other title") << QByteArray("Markers Diagram Data file") << QByteArray("Something else")
                                    << notMarkers;
        QTest::newRow("other root") << QByteArray("Orvex_Markers_Data_File>") << QByteArray("Orvex_Record_Data_file>")
                                   << notMarkers;
        // Removing the closing tag leaves the XML unbalanced.
        QTest::newRow("cut off") << QByteArray("</Markers_Data>") << QByteArray("") << notMarkers;
    }
    // Parsing from memory needs no file, and every refusal must come with a message.
    void damagedFilesAreRefused()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(int, result);
        QByteArray xml = MarkersFileBytes(sampleContent(4, true));
        QVERIFY2(xml.contains(from), from.constData());
        xml.replace(from, to);
        TMarkersFileContent back;
        const TMarkersLoadStatus s = ParseMarkersFile(xml, back);
        QCOMPARE(int(s.Result), result);
        QVERIFY(!s.Text().isEmpty());
    }

    // The item at index 2 now carries ID 3, and the message must name index 2, the item out of
    // place.
    void damagedPointIsNamed()
    {
        QByteArray xml = MarkersFileBytes(sampleContent(4, true));
        xml.replace("<Item ID=\"2\"", "<Item ID=\"3\"");
        TMarkersFileContent back;
        const TMarkersLoadStatus s = ParseMarkersFile(xml, back);
        QVERIFY2(s.Text().contains(QStringLiteral("Point 2")), qPrintable(s.Text()));
    }

    // A file written by hand in the default formats (the fuzzer's seed) reads.
    void handWrittenFileReads()
    {
        TMarkersFileContent back;
        const TMarkersLoadStatus s =
            LoadMarkersFile(QStringLiteral(ORVEX_SOURCE_DIR "/fuzz/corpus/fuzz_markers_file/seed_two_points.dat"), back);
        QVERIFY2(s.Ok(), qPrintable(s.Text()));
        // The seed file's second point lies 7 s after its first, and its first carries byte 6 =
        // 0x04.
        QCOMPARE(back.Points.size(), 2);
        QCOMPARE(back.Points.at(1).Time, QDateTime(QDate(2026, 3, 9), QTime(8, 30, 7)));
        QCOMPARE(back.Points.at(0).Values, QByteArray::fromHex("00000000000004"));
        QCOMPARE(back.Device.TypeID, quint16(236));
    }

    // Under an odd date format the seed's dates read as some other moment, which would be
    // written back as other text: such a file is refused, and what reads saves identically.
    void datesThatDoNotWriteBackAreRefused()
    {
        QFile seed(QStringLiteral(ORVEX_SOURCE_DIR "/fuzz/corpus/fuzz_markers_file/seed_two_points.dat"));
        QVERIFY(seed.open(QIODevice::ReadOnly));
        QByteArray xml = seed.readAll();
        QVERIFY(xml.contains("DateFormat=\"yyyy.mm.dd\""));
        // Inserting M into the year part of the format makes the seed's dates read as other
        // moments, and the parse must fail rather than accept them.
        xml.replace("DateFormat=\"yyyy.mm.dd\"", "DateFormat=\"yyyMy.mm.dd\"");
        TMarkersFileContent back;
        const TMarkersLoadStatus s = ParseMarkersFile(xml, back);
        QVERIFY(!s.Ok());
        QVERIFY(!s.Text().isEmpty());
        // The same file in its own format reads and writes back to the same points.
        seed.seek(0);
        TMarkersFileContent first, again;
        QVERIFY(ParseMarkersFile(seed.readAll(), first).Ok());
        // Parsing what was written from the first parse must give the same points.
        QVERIFY(ParseMarkersFile(MarkersFileBytes(first), again).Ok());
        QVERIFY(again.Points == first.Points);
    }

    void missingFileIsAFileError()
    {
        TMarkersFileContent back;
        // A missing file gives ml_FileError, not one of the parse results.
        QCOMPARE(LoadMarkersFile(QStringLiteral("/nonexistent/m.dat"), back).Result, TMarkersLoadResult::ml_FileError);
    }
};

QTEST_GUILESS_MAIN(TestMarkersFile)
#include "tst_markers_file.moc"
