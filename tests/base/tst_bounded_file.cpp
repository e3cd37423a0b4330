// SPDX-License-Identifier: GPL-3.0-or-later
// The one rule for reading outside files: special files refused without blocking, sizes
// and XML nesting bounded, the refusal naming the file.
#include "base/bounded_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace orvex;

namespace {

// Checks the one rule for reading outside files, each data row building one kind of path in a
// temporary directory: a small file, a missing path, a folder, a FIFO, a device, a file one byte
// over the size limit, and a symbolic link to the small file. For each row, ReadBoundedFile must
// give the expected error, an empty buffer and a message that starts with the path, and
// OpenBoundedFile must give the same error and leave the file open only on success. A file too
// large for the full read can still have its start read. Generated XML at and just past the depth
// and element limits checks CheckXmlLimits, which leaves well-formedness to the parser.
QByteArray nested(int depth)
{
    QByteArray xml = "<?xml version=\"1.0\"?>";
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    return xml;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // The written count is compared with the size so that a short write also fails; if the open
    // fails, nothing is written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Needed so the error enum can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(orvex::TFileReadError)

class TestBoundedFile : public QObject {
    Q_OBJECT
private slots:
    void kinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<orvex::TFileReadError>("error");
        QTest::addColumn<QString>("says");
        QTest::newRow("small file") << "small" << TFileReadError::None << "";
        QTest::newRow("missing") << "missing" << TFileReadError::NotFound << "no such file";
        QTest::newRow("folder") << "folder" << TFileReadError::NotRegular << "folder";
        // A FIFO with no writer: a plain open() would wait for one for ever.
        QTest::newRow("fifo") << "fifo" << TFileReadError::NotRegular << "not a regular file";
        QTest::newRow("device") << "device" << TFileReadError::NotRegular << "not a regular file";
        QTest::newRow("one byte over") << "large" << TFileReadError::TooLarge << "too large";
        QTest::newRow("link to a small file") << "link" << TFileReadError::None << "";
    }
    void kinds()
    {
        QFETCH(QString, kind);
        QFETCH(orvex::TFileReadError, error);
        QFETCH(QString, says);
        QTemporaryDir dir;
        // The "missing" row never creates this path, so the read must report NotFound.
        QString path = dir.filePath(QStringLiteral("f.csv"));
        if (kind == QLatin1String("small") || kind == QLatin1String("link")) {
            QVERIFY(writeFile(path, "a;b\r\n"));
            if (kind == QLatin1String("link")) {
                const QString link = dir.filePath(QStringLiteral("l.csv"));
                QVERIFY(QFile::link(path, link));
                path = link;
            }
        } else if (kind == QLatin1String("folder")) {
            path = dir.path();
        } else if (kind == QLatin1String("fifo")) {
            // No writer ever opens this FIFO, so the check must refuse it before any blocking
            // open.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("device")) {
            // A character device whose reads never reach an end, so no size check on its contents
            // could stop them.
            path = QStringLiteral("/dev/zero");
        } else if (kind == QLatin1String("large")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // resize extends the file without writing its bytes; one byte past the limit is the
            // smallest file that must be refused.
            QVERIFY(f.resize(TFileLimits::MaxSettingsFileBytes + 1));
        }
        QByteArray bytes;
        const TFileReadResult r = ReadBoundedFile(path, bytes);
        QCOMPARE(r.Error, error);
        if (error == TFileReadError::None) {
            QCOMPARE(bytes, QByteArray("a;b\r\n"));
            QVERIFY(r.Message.isEmpty());
        } else {
            QVERIFY(bytes.isEmpty());
            QVERIFY2(r.Message.contains(says), qPrintable(r.Message));
            QVERIFY2(r.Message.startsWith(path), qPrintable(r.Message));
        }
        // The open alone follows the same rule and leaves a refused file closed.
        QFile f;
        QCOMPARE(OpenBoundedFile(path, f).Error, error);
        QCOMPARE(f.isOpen(), error == TFileReadError::None);
    }

    // Recognising a file's kind reads its start, whatever its size.
    void startOfALargeFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.xml"));
        QVERIFY(writeFile(path, QByteArray(TFileLimits::MaxSettingsFileBytes + 10, 'x')));
        QByteArray bytes;
        QVERIFY(ReadFileStart(path, bytes, 1024).Ok());
        QCOMPARE(bytes.size(), 1024);
        // The buffer still holds the 1024 bytes from the call above, so this also shows that a
        // refusal empties it.
        QCOMPARE(ReadBoundedFile(path, bytes).Error, TFileReadError::TooLarge);
        QVERIFY(bytes.isEmpty());
    }

    void xmlLimits_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("ok");
        QTest::newRow("as deep as allowed") << nested(TFileLimits::MaxXmlDepth) << true;
        QTest::newRow("one level deeper") << nested(TFileLimits::MaxXmlDepth + 1) << false;
        QTest::newRow("a hundred thousand levels") << nested(100000) << false;
        // The root plus MaxXmlElements children is one element more than the limit; with a limit
        // of 3, "<r><i/><i/><i/></r>" holds 4 elements.
        QByteArray wide = "<r>";
        for (qint64 i = 0; i < TFileLimits::MaxXmlElements; ++i)
            wide += "<i/>";
        wide += "</r>";
        QTest::newRow("one element too many") << wide << false;
        // The tags are mismatched, but only depth and element counts are checked, so this passes.
        QTest::newRow("not well-formed: left to the parser") << QByteArray("<a><b></a>") << true;
    }
    void xmlLimits()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, ok);
        const TFileReadResult r = CheckXmlLimits(xml, QStringLiteral("/x/t.xml"));
        QCOMPARE(r.Ok(), ok);
        if (!ok) {
            // Too many elements is reported with the same TooDeep error as too much nesting.
            QCOMPARE(r.Error, TFileReadError::TooDeep);
            QVERIFY(r.Message.startsWith(QStringLiteral("/x/t.xml: the XML document")));
        }
    }
};

QTEST_GUILESS_MAIN(TestBoundedFile)
#include "tst_bounded_file.moc"
