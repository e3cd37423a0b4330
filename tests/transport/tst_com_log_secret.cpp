// SPDX-License-Identifier: GPL-3.0-or-later
// Secret bytes of an exchange (a password, a service code) never reach the log: not the
// request dump as sent or sent again, not the answer dump, not the error list or the files.
#include "transport/com_log.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvex;

namespace {

QByteArray hex(const char *text)
{
    QByteArray t(text);
    t.replace(' ', "");
    return QByteArray::fromHex(t);
}

const uint8_t *bytes(const QByteArray &b) { return reinterpret_cast<const uint8_t *>(b.constData()); }
QString tx(const QByteArray &b) { return ComLogModel::TXDumpLog(bytes(b), int(b.size())); }
QString rx(const QByteArray &b) { return ComLogModel::RXDumpLog(bytes(b), int(b.size())); }

QByteArray readAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Command 161 with the service code 0x16C2 in data bytes 0 and 1 (frame bytes 13 and 14).
const QByteArray kRequest = hex("FF FF FF FF FF 82 97 EC 12 34 56 A1 05 16 C2 03 FF FF FA");
// Command 159's answer carries the service code in its data bytes 0 and 1.
const QByteArray kAnswer159 = hex("FF FF FF FF FF 86 97 EC 12 34 56 9F 05 00 00 16 C2 01 C2");
const QByteArray kAnswer160 = hex("FF FF FF FF FF 86 97 EC 12 34 56 A0 05 00 00 16 C2 01 FD");

THART_SecretBytes requestSecret()
{
    THART_SecretBytes s;
    s.Cmd = 161;
    s.Request = {{13, 2}};
    return s;
}

} // namespace

class TestComLogSecret : public QObject {
    Q_OBJECT

private slots:
    void maskedDump()
    {
        QCOMPARE(ComLogModel::TXDumpLogMasked(bytes(kRequest), int(kRequest.size()), {{13, 2}}),
                 QStringLiteral("OutFrame: FF FF FF FF FF 82 97 EC 12 34 56 A1 05 ** ** 03 FF FF [FA] "));
        QCOMPARE(ComLogModel::TXDumpLogMasked(bytes(kRequest), int(kRequest.size()), {}), tx(kRequest));
    }

    void requestMaskedEverywhere()
    {
        QTemporaryDir dir;
        ComLogModel log(1, true);
        const QString appended = dir.filePath(QStringLiteral("auto.txt"));
        QVERIFY(log.OpenAutoAppendFile(appended, true));
        log.SetSecretExchange(kRequest, requestSecret());
        log.Add_Log(QStringLiteral("STX"), tx(kRequest));
        log.Add_Log(QStringLiteral("RETRY"), QStringLiteral("Resend Last frame (Retry num: 1):"));
        log.Add_Log(QStringLiteral("ERR"), QStringLiteral("Sent: ") + tx(kRequest));
        const QString masked = QStringLiteral("OutFrame: FF FF FF FF FF 82 97 EC 12 34 56 A1 05 ** ** 03 FF FF [FA] ");
        QCOMPARE(log.Lines()[0].Message, masked);
        QCOMPARE(log.Lines()[2].Message, QStringLiteral("Sent: ") + masked);
        QCOMPARE(log.ErrorLines().back().Message, QStringLiteral("Sent: ") + masked);
        const QString saved = dir.filePath(QStringLiteral("saved.txt"));
        QVERIFY(log.SaveComLogToFile(saved));
        log.CloseAutoAppendFile();
        for (const QString &file : {saved, appended}) {
            const QByteArray text = readAll(file);
            QVERIFY(text.contains("** ** 03"));
            QVERIFY2(!text.contains("16 C2"), qPrintable(file));
        }
        // A later request without secrets is shown as it is.
        log.SetSecretExchange(kRequest, THART_SecretBytes());
        log.Add_Log(QStringLiteral("STX"), tx(kRequest));
        QCOMPARE(log.Lines().back().Message, tx(kRequest));
    }

    // The answer to the secret command is masked by its data bytes; other answers are not.
    void answerMasked()
    {
        ComLogModel log(1, true);
        THART_SecretBytes s;
        s.Cmd = 159;
        s.Request = {{13, 2}};
        s.AnswerData = {{0, 2}};
        log.SetSecretExchange(hex("FF FF FF FF FF 82 97 EC 12 34 56 9F 02 12 34 32"), s);
        log.Add_Log(QStringLiteral("ACK"), rx(kAnswer159));
        log.Add_Log(QStringLiteral("WARNING"), QStringLiteral("Undefined Receive activity! Received ") + rx(kAnswer159));
        log.Add_Log(QStringLiteral("ACK"), rx(kAnswer160));
        QString want = rx(kAnswer159);
        want.replace(QStringLiteral(" 16 C2 "), QStringLiteral(" ** ** "));
        QVERIFY(want != rx(kAnswer159));
        QCOMPARE(log.Lines()[0].Message, want);
        QCOMPARE(log.Lines()[1].Message, QStringLiteral("Undefined Receive activity! Received ") + want);
        QCOMPARE(log.Lines()[2].Message, rx(kAnswer160));
    }

    // A cut answer (its count claims more than arrived) masks what arrived and reads nothing more.
    void truncatedAnswer()
    {
        ComLogModel log(1, true);
        THART_SecretBytes s;
        s.Cmd = 159;
        s.AnswerData = {{0, 9}};
        log.SetSecretExchange(QByteArray(), s);
        const QByteArray cut = kAnswer159.left(16);
        log.Add_Log(QStringLiteral("ACK"), rx(cut));
        QVERIFY(log.Lines()[0].Message.endsWith(QStringLiteral("00 00 [**] ")));
        log.Add_Log(QStringLiteral("ACK"), QStringLiteral("InputFrame: "));
        QCOMPARE(log.Lines()[1].Message, QStringLiteral("InputFrame: "));
    }
};

QTEST_GUILESS_MAIN(TestComLogSecret)
#include "tst_com_log_secret.moc"
