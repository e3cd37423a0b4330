// SPDX-License-Identifier: GPL-3.0-or-later
// The rules for the fields a user writes: polling address by revision, packed-ASCII texts
// and the long tag.
#include "devicedata/identity.h"
#include "hart/field_rules.h"
#include "hart/hart_generic.h"

#include <QtTest>

using namespace orvex;
using field_rules::TFieldCheck;

// Registers TFieldCheck so test columns can hold it and QFETCH can read it.
Q_DECLARE_METATYPE(TFieldCheck)

class TestFieldRules : public QObject {
    Q_OBJECT
private slots:
    void pollingAddress_data()
    {
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TFieldCheck>("expected");
        QTest::addColumn<int>("value");
        // The rows give the limit by revision: 15 for HART 5, and 63 for HART 6 and 7.
        QTest::newRow("hart5 0") << 5 << "0" << TFieldCheck::Ok << 0;
        QTest::newRow("hart5 15") << 5 << "15" << TFieldCheck::Ok << 15;
        QTest::newRow("hart5 16 refused") << 5 << "16" << TFieldCheck::OutOfRange << -1;
        QTest::newRow("hart5 63 refused") << 5 << "63" << TFieldCheck::OutOfRange << -1;
        QTest::newRow("hart6 63") << 6 << "63" << TFieldCheck::Ok << 63;
        QTest::newRow("hart7 63") << 7 << "63" << TFieldCheck::Ok << 63;
        QTest::newRow("hart7 64 refused") << 7 << "64" << TFieldCheck::OutOfRange << -1;
        QTest::newRow("leading zeros") << 7 << "0007" << TFieldCheck::Ok << 7;
        // 4294967297 is 2^32 + 1, which a 32-bit parse would wrap to 1; it must be out of range
        // instead.
        QTest::newRow("huge does not wrap") << 7 << "4294967297" << TFieldCheck::OutOfRange << -1;
        QTest::newRow("empty") << 7 << "" << TFieldCheck::NotANumber << -1;
        // Only ASCII decimal digits count as a number: signs, a hex prefix, an inner space and
        // other scripts' digits are all refused.
        QTest::newRow("sign") << 7 << "-1" << TFieldCheck::NotANumber << -1;
        QTest::newRow("plus") << 7 << "+1" << TFieldCheck::NotANumber << -1;
        QTest::newRow("hex") << 7 << "0x1" << TFieldCheck::NotANumber << -1;
        QTest::newRow("inner space") << 7 << "1 2" << TFieldCheck::NotANumber << -1;
        QTest::newRow("arabic-indic digit") << 7 << QString(QChar(0x0661)) << TFieldCheck::NotANumber << -1;
    }
    void pollingAddress()
    {
        QFETCH(int, revision);
        QFETCH(QString, text);
        QFETCH(TFieldCheck, expected);
        QFETCH(int, value);
        // got starts at -1 and keeps it on every refused row; an accepted row stores the parsed
        // value.
        int got = -1;
        // Here the limit comes from the revision number alone.
        QCOMPARE(field_rules::CheckPollingAddress(text, field_rules::MaxPollingAddress(revision), &got), expected);
        QCOMPARE(got, value);
    }

    // A device's limit follows the revision its command 0 answer gave.
    void deviceLimitFollowsRevision()
    {
        THART_Generic dev;
        // The limit follows the revision held in DeviceIdentData: 63 at 7 and 15 at 5.
        dev.DeviceIdentData().SetDeviceHARTRev(7);
        QCOMPARE(field_rules::MaxPollingAddress(dev), 63);
        dev.DeviceIdentData().SetDeviceHARTRev(5);
        QCOMPARE(field_rules::MaxPollingAddress(dev), 15);
    }

    void texts_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TFieldCheck>("expected");
        // The rows show the limits: 8 characters for a tag, 16 for a descriptor and 32 for a
        // message.
        QTest::newRow("tag 8") << field_rules::TagLength << "ABCDEFGH" << TFieldCheck::Ok;
        QTest::newRow("tag 9") << field_rules::TagLength << "ABCDEFGHI" << TFieldCheck::TooLong;
        // Lower-case input is accepted for packed texts.
        QTest::newRow("lower case is sent upper") << field_rules::TagLength << "lt-7" << TFieldCheck::Ok;
        QTest::newRow("descriptor 16") << field_rules::DescriptorLength << QString(16, 'X') << TFieldCheck::Ok;
        QTest::newRow("descriptor 17") << field_rules::DescriptorLength << QString(17, 'X') << TFieldCheck::TooLong;
        QTest::newRow("message 32") << field_rules::MessageLength << QString(32, '9') << TFieldCheck::Ok;
        QTest::newRow("message 33") << field_rules::MessageLength << QString(33, '9') << TFieldCheck::TooLong;
        // An empty text passes the check.
        QTest::newRow("empty") << field_rules::TagLength << "" << TFieldCheck::Ok;
        // The backquote, sharp s and tilde rows are each refused as bad characters.
        QTest::newRow("backquote") << field_rules::TagLength << "A`B" << TFieldCheck::BadCharacters;
        QTest::newRow("sharp s") << field_rules::TagLength << QString::fromUtf8("STRA\xC3\x9F") << TFieldCheck::BadCharacters;
        QTest::newRow("tilde") << field_rules::TagLength << "A~" << TFieldCheck::BadCharacters;
        // Ten characters that include braces: the character check runs before the length check.
        QTest::newRow("bad and long: characters first") << field_rules::TagLength << "abcdefgh{}" << TFieldCheck::BadCharacters;
    }
    void texts()
    {
        QFETCH(int, length);
        QFETCH(QString, text);
        QFETCH(TFieldCheck, expected);
        QCOMPARE(field_rules::CheckPackedText(text, length), expected);
    }

    void longTag_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TFieldCheck>("expected");
        // The long tag takes up to 32 Latin-1 characters, including ones above ASCII.
        QTest::newRow("latin-1 32") << QString(32, QChar(0xE9)) << TFieldCheck::Ok;
        QTest::newRow("33") << QString(33, 'a') << TFieldCheck::TooLong;
        QTest::newRow("lower case kept") << "tank farm 3" << TFieldCheck::Ok;
        // A character outside Latin-1, and NUL, are both refused.
        QTest::newRow("euro sign") << QString(QChar(0x20AC)) << TFieldCheck::BadCharacters;
        QTest::newRow("nul") << QString(QChar(0)) << TFieldCheck::BadCharacters;
    }
    void longTag()
    {
        QFETCH(QString, text);
        QFETCH(TFieldCheck, expected);
        QCOMPARE(field_rules::CheckLongTag(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestFieldRules)
#include "tst_field_rules.moc"
