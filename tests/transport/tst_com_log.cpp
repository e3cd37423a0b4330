// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/com_log.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvex;

namespace {

// Spaces are not accepted here, so each frame below is written as one unbroken hex run.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

// The cast gives the dump functions the raw pointer and length they take; an empty array passes
// size 0, which the empty rows expect to print only the prefix.
QString tx(const QByteArray &b)
{
    return ComLogModel::TXDumpLog(reinterpret_cast<const uint8_t *>(b.constData()), int(b.size()));
}

QString rx(const QByteArray &b)
{
    return ComLogModel::RXDumpLog(reinterpret_cast<const uint8_t *>(b.constData()), int(b.size()));
}

// An unreadable or missing file yields an empty array, so a later QCOMPARE fails cleanly instead
// of the test aborting.
QByteArray readAll(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The clock is pinned so timestamps are predictable; the files show only 13:04:05, so milliseconds
// are dropped when lines are written out.
void fixedClock(ComLogModel &log)
{
    log.Now = [] { return QDateTime(QDate(2024, 1, 2), QTime(13, 4, 5, 678)); };
}

} // namespace

class TestComLog : public QObject {
    Q_OBJECT
private slots:
    void dumps_data();
    void dumps();
    void classByName_data();
    void classByName();
    void colours();
    void lineLimit();
    void hiddenLogKeepsNothing();
    void errorList();
    void caption();
    void saveToFile();
    void saveEmptyFails();
    void autoAppend_data();
    void autoAppend();
};

// Each row gives the direction, the raw bytes and the exact expected text, trailing space
// included; every non-empty dump brackets its final byte.
void TestComLog::dumps_data()
{
    QTest::addColumn<bool>("received");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("dump");
    QTest::newRow("request") << false << hex("FFFFFFFFFF82A6970000010100B3")
                             << "OutFrame: FF FF FF FF FF 82 A6 97 00 00 01 01 00 [B3] ";
    // Both the single and double angle marks appear only when the frame is long enough to reach
    // them.
    QTest::newRow("answer") << true << hex("FFFFFFFFFF86A697000001010700002D3F80000022")
                            << "InputFrame: FF FF FF FF FF 86 A6 97 00 00 01 01 >07< 00 00 2D 3F 80 00 >>00<< [22] ";
    QTest::newRow("no delimiter, no marks") << true << hex("FF0686A6970000010107000022")
                                            << "InputFrame: FF 06 86 A6 97 00 00 01 01 07 00 00 [22] ";
    // With only six bytes the marked positions lie past the end, so no marks are printed and only
    // the last byte is bracketed.
    QTest::newRow("count mark beyond the bytes") << true << hex("FFFF86A69700")
                                                 << "InputFrame: FF FF 86 A6 97 [00] ";
    QTest::newRow("last data mark beyond the bytes") << true << hex("FFFF86A6970000010109AA")
                                                     << "InputFrame: FF FF 86 A6 97 00 00 01 01 >09< [AA] ";
    // A mark that lands on the final byte goes inside the brackets, giving [>>00<<].
    QTest::newRow("marks on the last byte") << true << hex("FFFF86A697000001010100")
                                            << "InputFrame: FF FF 86 A6 97 00 00 01 01 >01< [>>00<<] ";
    // When both marks fall on the same byte they stack, giving three angle brackets on each side.
    QTest::newRow("zero count marks one byte twice") << true << hex("FFFF86A6970000010100AA")
                                                     << "InputFrame: FF FF 86 A6 97 00 00 01 01 >>>00<<< [AA] ";
    QTest::newRow("one byte") << false << hex("5A") << "OutFrame: [5A] ";
    QTest::newRow("empty tx") << false << QByteArray() << "OutFrame: ";
    QTest::newRow("empty rx") << true << QByteArray() << "InputFrame: ";
}

void TestComLog::dumps()
{
    QFETCH(bool, received);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, dump);
    // The direction picks both the prefix (OutFrame or InputFrame) and whether marks are applied.
    QCOMPARE(received ? rx(bytes) : tx(bytes), dump);
}

// Class lookup ignores case ("Err", "retry"), and unknown or empty names fall back to
// LogClass_None.
void TestComLog::classByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("STX") << "STX" << int(LogClass_STX);
    // FERR must map to its own class even though its text contains ERR.
    QTest::newRow("FERR before ERR") << "FERR" << int(LogClass_FERR);
    QTest::newRow("Err any case") << "Err" << int(LogClass_ERR);
    QTest::newRow("ACK") << "ACK" << int(LogClass_ACK);
    QTest::newRow("retry") << "retry" << int(LogClass_Retry);
    QTest::newRow("FAILURE") << "FAILURE" << int(LogClass_Failure);
    QTest::newRow("WARNING") << "WARNING" << int(LogClass_Warning);
    QTest::newRow("SYS") << "SYS" << int(LogClass_None);
    QTest::newRow("empty") << "" << int(LogClass_None);
}

void TestComLog::classByName()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    // The same lookup is checked directly and through Add_Log, so the stored line must agree with
    // LogClassTypeByName.
    QCOMPARE(int(LogClassTypeByName(name)), type);
    ComLogModel log(-1, true);
    log.Add_Log(name, QStringLiteral("m"));
    QCOMPARE(int(log.Lines().back().ClassType), type);
    QCOMPARE(log.Lines().back().ClassName, name); // the class text is kept as given
}

// Colours are looked up from the stored class type, not from the class text.
void TestComLog::colours()
{
    ComLogModel log(-1, true);
    log.Add_Log(QStringLiteral("Err"), QStringLiteral("a"));
    log.Add_Log(QStringLiteral("SYS"), QStringLiteral("b"));
    // The third argument overrides the type derived from the name, so this SYS line takes the
    // warning colours.
    log.Add_Log(QStringLiteral("SYS"), QStringLiteral("c"), LogClass_Warning);
    const TLogClassColor &err = LogClassColors(log.Lines()[0].ClassType);
    QCOMPARE(err.background, TLogClassColor::Rgb);
    QCOMPARE(err.backgroundRgb, 0xFF0000u);
    const TLogClassColor &sys = LogClassColors(log.Lines()[1].ClassType);
    QCOMPARE(sys.background, TLogClassColor::SystemWindow);
    QCOMPARE(sys.textRgb, 0x000000u);
    const TLogClassColor &warn = LogClassColors(log.Lines()[2].ClassType);
    QCOMPARE(warn.backgroundRgb, 0xFFFF00u);
    QCOMPARE(LogClassColors(LogClass_ACK).textRgb, 0x008000u);
    QCOMPARE(LogClassColors(LogClass_Failure).background, TLogClassColor::SystemButtonFace);
    QCOMPARE(LogClassColors(LogClass_Failure).textRgb, 0x800000u);
}

void TestComLog::lineLimit()
{
    ComLogModel log(2, true);
    for (int i = 0; i < 1005; ++i)
        log.Add_Log(QStringLiteral("SYS"), QString::number(i));
    QCOMPARE(int(log.Lines().size()), 1001);
    QCOMPARE(log.Lines().front().Message, QStringLiteral("4"));
    QCOMPARE(log.Lines().back().Message, QStringLiteral("1004"));
    // LogIsFull reports that lines have been dropped; Clear_Log resets it along with the lines.
    QVERIFY(log.LogIsFull());
    log.Clear_Log();
    QVERIFY(!log.LogIsFull());
    QVERIFY(log.Lines().empty());

    // Exactly 1001 lines fit without dropping any, so the log is not yet full.
    ComLogModel exact(2, true);
    for (int i = 0; i < 1001; ++i)
        exact.Add_Log(QStringLiteral("SYS"), QString::number(i));
    QCOMPARE(int(exact.Lines().size()), 1001);
    QVERIFY(!exact.LogIsFull());
}

// Opening the append file writes the header at once; once the log is hidden, a line reaches
// neither list nor the file.
void TestComLog::hiddenLogKeepsNothing()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("log.txt");
    ComLogModel log(-1, true);
    fixedClock(log);
    QVERIFY(log.OpenAutoAppendFile(name, false));
    log.SetVisible(false);
    log.Add_Log(QStringLiteral("ERR"), QStringLiteral("lost"));
    QVERIFY(log.Lines().empty());
    QVERIFY(log.ErrorLines().empty());
    log.CloseAutoAppendFile();
    QCOMPARE(readAll(name), QByteArray("System Time\tClass\tMessage\r\n"));
}

// ERR, FERR and WARNING lines also go to the error list, while STX and RETRY lines do not, which
// leaves 3 of the 5.
void TestComLog::errorList()
{
    ComLogModel log(-1, true);
    log.Add_Log(QStringLiteral("STX"), QStringLiteral("a"));
    log.Add_Log(QStringLiteral("ERR"), QStringLiteral("b"));
    log.Add_Log(QStringLiteral("FERR"), QStringLiteral("c"));
    log.Add_Log(QStringLiteral("WARNING"), QStringLiteral("d"));
    log.Add_Log(QStringLiteral("RETRY"), QStringLiteral("e"));
    QCOMPARE(int(log.ErrorLines().size()), 3);
    QCOMPARE(log.ErrorLines()[0].Message, QStringLiteral("b"));
    QCOMPARE(log.ErrorLines()[2].ClassType, LogClass_Warning);
    // Clearing the error list leaves the main list of 5 lines as it was.
    log.ClearErrorLog();
    QVERIFY(log.ErrorLines().empty());
    QCOMPARE(int(log.Lines().size()), 5);
    // The error list has its own cap of 1001 entries, kept separately from the main list.
    for (int i = 0; i < 1100; ++i)
        log.Add_Log(QStringLiteral("ERR"), QString::number(i));
    QCOMPARE(int(log.ErrorLines().size()), 1001);
}

// The node number is printed with two digits inside brackets; -1 gives the bare caption, and a log
// built without the second argument starts hidden.
void TestComLog::caption()
{
    QCOMPARE(ComLogModel(3).Caption(), QStringLiteral("Log Window - Node [03]"));
    QCOMPARE(ComLogModel(12).AddFormTitle(), QStringLiteral(" - Node [12]"));
    QCOMPARE(ComLogModel(-1).Caption(), QStringLiteral("Log Window"));
    QVERIFY(!ComLogModel(-1).Visible());
}

// Saved files are UTF-8 with tab-separated columns, CRLF line ends and a header line; the accented
// message checks the encoding.
void TestComLog::saveToFile()
{
    QTemporaryDir dir;
    ComLogModel log(-1, true);
    fixedClock(log);
    log.Add_Log(QStringLiteral("SYS"), QStringLiteral("Port Closed."));
    log.Add_Log(QStringLiteral("ERR"), QStringLiteral("A kommunikációs port megszünt!"));
    const QString name = dir.filePath("saved.txt");
    QVERIFY(log.SaveComLogToFile(name));
    QCOMPARE(readAll(name), QStringLiteral("System Time\tClass\tMessage\r\n13:04:05\tSYS\tPort Closed.\r\n"
                                           "13:04:05\tERR\tA kommunikációs port megszünt!\r\n")
                                .toUtf8());
    // A path inside a missing directory cannot be opened, so the save returns false.
    QVERIFY(!log.SaveComLogToFile(dir.filePath("no/such/dir/x.txt")));
}

// Saving an empty log returns false before any file is created.
void TestComLog::saveEmptyFails()
{
    QTemporaryDir dir;
    ComLogModel log(-1, true);
    QVERIFY(!log.SaveComLogToFile(dir.filePath("empty.txt")));
    QVERIFY(!QFile::exists(dir.filePath("empty.txt")));
}

// Lines listed before the file is opened go into a new (or overwritten) file below the
// header; a file that already has the header is continued; any other file is left alone
// unless it may be overwritten. Closing the file ends the appending.
void TestComLog::autoAppend_data()
{
    // A null array means no file is created; an empty but non-null array would still create one.
    QTest::addColumn<QByteArray>("existing"); // null: no file yet
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QByteArray>("file");
    const QByteArray header("System Time\tClass\tMessage\r\n");
    const QByteArray both("13:04:05\tSYS\tbefore\r\n13:04:05\tACK\tafter\r\n");
    QTest::newRow("new file") << QByteArray() << false << true << header + both;
    QTest::newRow("file with the header is continued")
        << header + "old\r\n" << false << true << header + "old\r\n13:04:05\tACK\tafter\r\n";
    QTest::newRow("foreign file is refused") << QByteArray("some other text\r\n") << false << false
                                             << QByteArray("some other text\r\n");
    // With overwrite allowed, the foreign file is replaced by the header, then the earlier line,
    // then the later line.
    QTest::newRow("foreign file overwritten") << QByteArray("some other text\r\n") << true << true << header + both;
}

void TestComLog::autoAppend()
{
    QFETCH(QByteArray, existing);
    QFETCH(bool, overwrite);
    QFETCH(bool, opened);
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString name = dir.filePath("auto.txt");
    // isNull, not isEmpty, separates "no file" from a file that already exists.
    if (!existing.isNull()) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(existing);
    }
    ComLogModel log(-1, true);
    fixedClock(log);
    // The name is set before any line, so the "before" line is held in the list and copied into
    // the file only when it is opened.
    log.SetAutoAppendFileName(name);
    log.Add_Log(QStringLiteral("SYS"), QStringLiteral("before"));
    QCOMPARE(log.OpenAutoAppendFile(name, overwrite), opened);
    QCOMPARE(log.AutoAppendToFileModeOn(), opened);
    // The overwrite flag is kept as requested, even when the open is refused.
    QCOMPARE(log.AutoAppendFileOverWriteOn(), overwrite);
    // A refused file is forgotten.
    QCOMPARE(log.AutoAppendFileName(), opened ? name : QString());
    // This line is written straight to the file only if the open succeeded.
    log.Add_Log(QStringLiteral("ACK"), QStringLiteral("after"));
    QCOMPARE(readAll(name), file);
    log.CloseAutoAppendFile();
    QVERIFY(!log.AutoAppendToFileModeOn());
    // After closing, new lines stay in the list only and the file does not change.
    log.Add_Log(QStringLiteral("STX"), QStringLiteral("not in the file"));
    QCOMPARE(readAll(name), file);
}

QTEST_GUILESS_MAIN(TestComLog)
#include "tst_com_log.moc"
