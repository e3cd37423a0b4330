// SPDX-License-Identifier: GPL-3.0-or-later
// Files that replace the old one only when complete: sizes around a file-size limit (a
// write the disk takes only in part, a flush that would fail only at the commit), writes in
// pieces, a cancelled file, and appending to an open file with its reason on failure.
#include "base/safe_file.h"
#include "support/disk_limits.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace orvex;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

const QByteArray kOld = "the old file, which must survive a failed save\n";

} // namespace

class TestSafeFile : public QObject {
    Q_OBJECT
private slots:
    void aroundTheLimit_data()
    {
        QTest::addColumn<int>("size");   // bytes of the new file
        QTest::addColumn<int>("pieces"); // written in so many writes
        QTest::addColumn<bool>("saved");
        const int limit = 1000;
        QTest::newRow("well below") << 500 << 1 << true;
        QTest::newRow("exactly the limit") << limit << 1 << true;
        QTest::newRow("one byte over") << limit + 1 << 1 << false;
        // Below Qt's write buffer: a buffered file would only fail at the commit, unseen.
        QTest::newRow("small file over") << 3000 << 1 << false;
        QTest::newRow("in pieces over") << 3000 << 7 << false;
        QTest::newRow("large file over") << 100000 << 1 << false;
    }
    void aroundTheLimit()
    {
        QFETCH(int, size);
        QFETCH(int, pieces);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.txt"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kOld);
        }
        const QByteArray data(size, 'n');
        bool ok = false;
        QString why;
        {
            testsupport::FileSizeLimit limit(1000);
            QVERIFY(limit.ok());
            TSafeFile file(path);
            ok = file.Open();
            const int step = size / pieces + 1;
            for (int at = 0; ok && at < size; at += step)
                ok = file.Write(data.mid(at, step));
            ok = ok && file.Commit();
            why = file.ErrorString();
            QCOMPARE(file.Failed(), !ok);
        }
        QCOMPARE(ok, saved);
        QCOMPARE(readAll(path), saved ? data : kOld);
        if (!saved)
            QCOMPARE(why, QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.txt")});
    }

    void cancelledOrUnwritable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.txt"));
        QVERIFY(SaveWholeFile(path, kOld));
        {
            TSafeFile file(path);
            QVERIFY(file.Open());
            QVERIFY(file.Write("new"));
            file.Cancel();
            QVERIFY(!file.Commit());
        }
        {
            // Dropped without a commit.
            TSafeFile file(path);
            QVERIFY(file.Open());
            QVERIFY(file.Write("new"));
        }
        QCOMPARE(readAll(path), kOld);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.txt")});
        QString why;
        QVERIFY(!SaveWholeFile(dir.filePath(QStringLiteral("no/such/folder/a.txt")), kOld, &why));
        QVERIFY(!why.isEmpty());
    }

    void appendToAnOpenFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QVERIFY(WriteAllTo(f, kOld));
        QString why;
        {
            testsupport::FileSizeLimit limit(kOld.size() + 10);
            QVERIFY(!WriteAllTo(f, QByteArray(100, 'x'), &why));
        }
        QCOMPARE(why, QString::fromLocal8Bit(std::strerror(EFBIG)));
        // The disk took a part: what it took is the caller's to cut off, and the file keeps
        // telling that it failed.
        QCOMPARE(f.size(), kOld.size() + 10);
        QVERIFY(!FlushAndSync(f));
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safe_file.moc"
