// SPDX-License-Identifier: GPL-3.0-or-later
// A recording killed with SIGKILL at random moments: what is left on disk always loads, with
// every sample whose write had returned, and says it was not finished.
#include "record_rig.h"

#include "recording/record_file_reader.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

using namespace orvex;

class TestCrash : public QObject {
    Q_OBJECT
private slots:
    void killedAtRandomMoments();
};

void TestCrash::killedAtRandomMoments()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QRandomGenerator random(20261213);
    int unfinished = 0;
    int fewest = INT_MAX, most = 0;
    for (int round = 0; round < 60; ++round) {
        const QString file = dir.filePath(QStringLiteral("night%1.dat").arg(round));
        QProcess child;
        child.start(QStringLiteral(RECORD_WRITER_CHILD), {file, QStringLiteral("100000")});
        QVERIFY(child.waitForStarted());
        // Wait until the header is on disk, then let it write for a random while.
        QByteArray out;
        while (!out.contains("header\n") && child.state() == QProcess::Running) {
            child.waitForReadyRead(5000);
            out += child.readAllStandardOutput();
        }
        QVERIFY2(out.contains("header\n"), out.constData());
        QTest::qWait(int(random.bounded(120)));
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        out += child.readAllStandardOutput();
        int reported = 0;
        const QRegularExpression done(QStringLiteral("done (\\d+)\\n"));
        for (const QRegularExpressionMatch &m : done.globalMatch(QString::fromLatin1(out)))
            reported = m.captured(1).toInt();

        TRecordHeader header;
        TRecordingRecordItems items;
        const TRecordLoadStatus st = TRecordFileReader::Load(file, header, items);
        QVERIFY2(st.Ok(), qPrintable(QStringLiteral("round %1 after %2 samples: %3").arg(round).arg(reported).arg(st.Text())));
        // Every sample reported as written is there; at most the one being written as well.
        QVERIFY2(items.Count() >= reported && items.Count() <= reported + 1,
                 qPrintable(QStringLiteral("round %1: %2 reported, %3 read").arg(round).arg(reported).arg(items.Count())));
        QVERIFY(st.Unfinished);
        for (int i = 0; i < items.Count(); ++i)
            QCOMPARE(items.Items(i)->Data().ID(), i);
        if (items.Count() > 0)
            QVERIFY(items.Items(0)->ConfigDataIsPresent());
        unfinished += st.Unfinished ? 1 : 0;
        fewest = std::min(fewest, reported);
        most = std::max(most, reported);
        QFile::remove(file);
    }
    QCOMPARE(unfinished, 60);
    qInfo("killed after %d to %d samples", fewest, most);
}

QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"
