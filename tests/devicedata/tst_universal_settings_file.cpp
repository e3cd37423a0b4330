// SPDX-License-Identifier: GPL-3.0-or-later
// The universal settings file of a device without a parameter list: what is written comes
// back; a file from outside is checked line by line against the device's limits.
#include "devicedata/identity.h"
#include "devicedata/universal_settings_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvex;

// Each test goes through Save and Load on a temporary file, or through Parse on bytes built in
// memory.
class TestUniversalSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void savedAndLoadedBack()
    {
        QTemporaryDir dir;
        // 0x26 and 0x11 are the decimal 38 and 17 written into the header used by refused.
        TDeviceIdentData id;
        id.SetFactoryID(0x26);
        id.SetTypeID(0x11);
        id.SetDevID(0x00A1B2);
        TUniversalSettings s;
        s.Tag = QStringLiteral("PT-7");
        s.Descriptor = QStringLiteral("INLET = PUMP 2");
        s.Message = QString();
        s.Date = QDate(2025, 2, 28);
        // 16777215 is 2^24 - 1, the largest final assembly number the parser accepts.
        s.FinalAssemblyNumber = 16777215u;
        const QString file = dir.filePath(QStringLiteral("a.hds"));
        QString error;
        // On failure the message from the error argument is printed.
        QVERIFY2(TUniversalSettingsFile::Save(file, id, s, &error), qPrintable(error));
        TUniversalSettings back;
        TUniversalSettingsSource source;
        QVERIFY2(TUniversalSettingsFile::Load(file, back, source, &error), qPrintable(error));
        QCOMPARE(source.FactoryID, 0x26);
        QCOMPARE(source.TypeID, 0x11);
        QCOMPARE(source.DevID, qint64(0x00A1B2));
        QCOMPARE(back.Tag, s.Tag);
        QCOMPARE(back.Descriptor, s.Descriptor); // a "=" in a value stays
        QCOMPARE(back.Message, std::optional<QString>(QString())); // empty, but there
        QCOMPARE(back.Date, s.Date);
        QCOMPARE(back.FinalAssemblyNumber, s.FinalAssemblyNumber);
        QVERIFY(!back.LongTag); // not written, not loaded
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("tag too long") << QByteArray("Tag=ABCDEFGHI\n") << "Line 5: the text is longer than 8 characters";
        // 33 characters is one more than the 32 allowed for Message.
        QTest::newRow("message too long") << QByteArray("Message=" + QByteArray(33, 'M') + "\n")
                                          << "Line 5: the text is longer than 32 characters";
        QTest::newRow("control character") << QByteArray("Descriptor=A\tB\n")
                                           << "Line 5: the text holds a character a HART device cannot store";
        // 16777216 is one past the 24-bit limit.
        QTest::newRow("final assembly beyond 24 bits")
            << QByteArray("FinalAssemblyNumber=16777216\n")
            << "Line 5: the final assembly number is not between 0 and 16777215";
        QTest::newRow("negative final assembly") << QByteArray("FinalAssemblyNumber=-1\n")
                                                 << "Line 5: the final assembly number is not between 0 and 16777215";
        QTest::newRow("impossible date") << QByteArray("Date=2025-02-30\n")
                                         << "Line 5: the date is not a valid yyyy-mm-dd date";
        // A real calendar date, yet still outside the years the file accepts.
        QTest::newRow("date beyond HART's years") << QByteArray("Date=2156-01-01\n")
                                                  << "Line 5: the date is not a valid yyyy-mm-dd date";
        QTest::newRow("unknown key") << QByteArray("PollingAddress=3\n") << "Line 5: unknown setting \"PollingAddress\"";
        QTest::newRow("no key") << QByteArray("just text\n") << "Line 5: a line without \"Key=Value\"";
    }
    void refused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // The header uses CRLF while the body ends in LF, so mixed line endings must parse. The
        // DeviceID is hexadecimal, unlike the decimal maker and type.
        const QByteArray text = "; Orvex HART device settings\r\nManufacturer=38\r\nDeviceType=17\r\nDeviceID=00A1B2\r\n" + body;
        TUniversalSettings s;
        TUniversalSettingsSource source;
        QString got;
        // Only the first problem is reported, with its 1-based line number.
        QVERIFY(!TUniversalSettingsFile::Parse(text, s, source, &got));
        QCOMPARE(got, error);
    }

    void notASettingsFile_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Each row lacks the header or a valid identity; the only requirement is a failure with
        // some message.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("another file") << QByteArray("<?xml version=\"1.0\"?>\n<Orvex/>\n");
        QTest::newRow("no identity") << QByteArray("; Orvex HART device settings\nTag=A\n");
        // The DeviceID must be hexadecimal, so "XYZ" is rejected even though the rest of the
        // header is complete.
        QTest::newRow("device id not hexadecimal")
            << QByteArray("; Orvex HART device settings\nManufacturer=1\nDeviceType=2\nDeviceID=XYZ\n");
    }
    void notASettingsFile()
    {
        QFETCH(QByteArray, text);
        TUniversalSettings s;
        TUniversalSettingsSource source;
        QString error;
        QVERIFY(!TUniversalSettingsFile::Parse(text, s, source, &error));
        QVERIFY(!error.isEmpty());
    }

    void hugeOrSpecialFilesRefused()
    {
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big.hds"));
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A 1 MiB file is refused; the error check shows it is not silently treated as empty.
        QVERIFY(f.write(QByteArray(1024 * 1024, 'x')) > 0);
        f.close();
        TUniversalSettings s;
        TUniversalSettingsSource source;
        QString error;
        QVERIFY(!TUniversalSettingsFile::Load(big, s, source, &error));
        QVERIFY(!error.isEmpty());
        // Opening a directory path must also fail with a message.
        QVERIFY(!TUniversalSettingsFile::Load(dir.path(), s, source, &error)); // a directory
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUniversalSettingsFile)
#include "tst_universal_settings_file.moc"
