// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/crc_generator.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace orvex;

namespace {

// The reference: one table step per byte, exactly as the definition reads.
quint32 ReferenceCRC(const QByteArray &bytes)
{
    // Feeds one byte at a time through the single-byte ReCountCRC, starting from kCRCStart, and
    // complements the running value at the end. For empty input the loop never runs and the result
    // is ~kCRCStart, so the "empty" row in checkValues_data, which expects 0, holds only when
    // kCRCStart is all ones.
    TCRC_Generator gen;
    quint32 crc = TCRC_Generator::kCRCStart;
    for (char c : bytes)
        crc = gen.ReCountCRC(quint8(c), crc);
    return ~crc;
}

// Gives the UTF-16LE bytes of the text, low byte first, so "1" becomes 31 00. Iterating over QChar
// yields code units, so a character outside the BMP comes out as the two units of its surrogate
// pair.
QByteArray Utf16Le(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// A fixed seed makes every data row reproduce the same bytes on each run. bounded(256) yields 0 to
// 255, which covers every byte value.
QByteArray RandomBytes(int size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char &c : data)
        c = char(rng.bounded(256));
    return data;
}

// A device that gives some bytes and then fails.
class FailingDevice : public QIODevice {
public:
    // Serves m_good bytes of 'x' and then reports a read error. size() claims twice that many, so
    // a reader that trusts the size expects more data and runs into the failure.
    explicit FailingDevice(qint64 goodBytes) : m_good(goodBytes) {}

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Once the read position reaches m_good, every further read returns -1.
        if (pos() >= m_good)
            return -1;
        // The read is clipped at the boundary: with 70000 good bytes, position 69000 and maxSize
        // 4096, it returns 1000.
        const qint64 n = qMin(maxSize, m_good - pos());
        memset(data, 'x', size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }
    qint64 size() const override { return m_good * 2; }

private:
    qint64 m_good;
};

// Reports itself as sequential and never yields data. streamErrors expects StreamCRC32 to refuse
// such a device.
class SequentialDevice : public QIODevice {
public:
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return 0; }
    qint64 writeData(const char *, qint64) override { return -1; }
};

} // namespace

// QTest runs each slot once for every row that the matching _data slot adds, and fetches the row's
// columns with QFETCH.
class TestCrc : public QObject {
    Q_OBJECT
private slots:
    void checkValues_data();
    void checkValues();
    void blockEqualsBytewise_data();
    void blockEqualsBytewise();
    void fastPathEqualsPortable();
    void runningValueAcrossCalls();
    void utf16_data();
    void utf16();
    void stream();
    void streamErrors();
    void files();
    void hexForms_data();
    void hexForms();
    void hexToLongword_data();
    void hexToLongword();
    void treeCrc_data();
    void treeCrc();
    void treeCrcUnchangedByLayout_data();
    void treeCrcUnchangedByLayout();
    void treeCrcChangesWithValues();
    void treeFollowsTheWritersOrder_data();
    void treeFollowsTheWritersOrder();
    void treeNamespacedAttributes();
    void treeBelowElement();
    void treeBadInput_data();
    void treeBadInput();
    void treeDeepNesting();
};

void TestCrc::checkValues_data()
{
    // Known CRC-32 results. "123456789" gives the standard check value, and empty input gives 0.
    // "1 then 0" is the bytes 31 00, which is the UTF-16LE form of "1" and the value the CLI test
    // expects for a tree holding "1".
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("crc");
    QTest::newRow("empty") << QByteArray() << quint32(0);
    QTest::newRow("check value") << QByteArray("123456789") << quint32(0xCBF43926);
    QTest::newRow("a") << QByteArray("a") << quint32(0xE8B7BE43);
    QTest::newRow("fox") << QByteArray("The quick brown fox jumps over the lazy dog") << quint32(0x414FA339);
    QTest::newRow("1 then 0") << QByteArray("1\0", 2) << quint32(0x8784154D);
}

void TestCrc::checkValues()
{
    QFETCH(QByteArray, data);
    QFETCH(quint32, crc);
    // The three entry points must agree. CRC32 is one-shot and already complemented. ReCountCRC
    // returns the running value, so it is complemented here.
    QCOMPARE(TCRC_Generator::CRC32(data), crc);
    QCOMPARE(ReferenceCRC(data), crc);
    TCRC_Generator gen;
    QCOMPARE(~gen.ReCountCRC(data, TCRC_Generator::kCRCStart), crc);
}

void TestCrc::blockEqualsBytewise_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("offset");
    // Around the block sizes of the slicing and folding paths, at odd alignments.
    for (int size : {1, 7, 15, 16, 17, 63, 64, 65, 127, 128, 129, 143, 191, 255, 256, 257, 1000, 4099})
        for (int offset : {0, 1, 3})
            QTest::addRow("%d@%d", size, offset) << size << offset;
}

void TestCrc::blockEqualsBytewise()
{
    QFETCH(int, size);
    QFETCH(int, offset);
    // The seed depends on size and offset, so each row gets different bytes; size 17 at offset 3
    // uses seed 17*31+3 = 530. The first offset bytes are skipped, so the CRC starts at a
    // misaligned pointer.
    const QByteArray all = RandomBytes(size + offset, quint32(size * 31 + offset));
    const QByteArray data = all.mid(offset);
    const quint32 expected = ReferenceCRC(data);
    QCOMPARE(TCRC_Generator::CRC32(all.constData() + offset, size), expected);
    // UpdatePortable takes the running value first and returns it uncomplemented, as ReCountCRC
    // does.
    QCOMPARE(~TCRC_Generator::UpdatePortable(TCRC_Generator::kCRCStart, all.constData() + offset, size),
             expected);
}

void TestCrc::fastPathEqualsPortable()
{
    // 3 MiB plus 13 bytes, so whole blocks of any power-of-two size leave a tail.
    const QByteArray data = RandomBytes(3 * 1024 * 1024 + 13, 77);
    QRandomGenerator rng(5);
    for (int i = 0; i < 200; ++i) {
        // off is at most 63 and len at most size-65, so each slice stays inside the buffer.
        const int off = int(rng.bounded(64));
        const int len = int(rng.bounded(data.size() - 64));
        // A random start value checks that the fast path and the portable path agree for any
        // running value, not only for kCRCStart.
        const quint32 start = rng.generate();
        TCRC_Generator gen;
        QCOMPARE(gen.ReCountCRC(data.constData() + off, len, start),
                 TCRC_Generator::UpdatePortable(start, data.constData() + off, len));
    }
    QCOMPARE(TCRC_Generator::CRC32(data), ~TCRC_Generator::UpdatePortable(0xFFFFFFFF, data.constData(), data.size()));
}

void TestCrc::runningValueAcrossCalls()
{
    const QByteArray data = RandomBytes(5000, 9);
    TCRC_Generator gen;
    quint32 crc = TCRC_Generator::kCRCStart;
    for (int pos = 0; pos < data.size();) {
        // Chunk lengths vary with the position and are clipped to what remains. Position 0 takes 1
        // byte, position 1 takes 2 and position 3 takes 4. Passing the running value between calls
        // must give the same result as one pass.
        const int n = qMin<int>(int(data.size()) - pos, 1 + pos % 301);
        crc = gen.ReCountCRC(data.constData() + pos, n, crc);
        pos += n;
    }
    QCOMPARE(~crc, ReferenceCRC(data));
}

void TestCrc::utf16_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("digit") << QStringLiteral("1");
    QTest::newRow("ascii") << QStringLiteral("123456789");
    QTest::newRow("latin") << QString::fromUtf8("Árvíztűrő tükörfúrógép");
    // A four-byte UTF-8 sequence, which becomes two QChars, a surrogate pair.
    QTest::newRow("surrogates") << QString::fromUtf8("x\xF0\x9F\x98\x80y");
    // Every code unit here has two nonzero bytes, so swapping the byte order would change the
    // result.
    QTest::newRow("long") << QString(1000, QChar(0x1234));
}

void TestCrc::utf16()
{
    QFETCH(QString, text);
    TCRC_Generator gen;
    // The QString overload must equal the CRC over the text's UTF-16LE bytes. The loop below
    // checks that the per-QChar overload gives the same value when the running value is carried
    // along.
    const quint32 expected = ReferenceCRC(Utf16Le(text));
    QCOMPARE(~gen.ReCountCRC(text, TCRC_Generator::kCRCStart), expected);
    quint32 crc = TCRC_Generator::kCRCStart;
    for (QChar c : text)
        crc = gen.ReCountCRC(c, crc);
    QCOMPARE(~crc, expected);
    // One code unit is its low byte, then its high byte.
    const char16_t unit = text.at(0).unicode();
    QCOMPARE(gen.ReCountCRC(unit, 0x12345678u),
             gen.ReCountCRC(quint8(unit >> 8), gen.ReCountCRC(quint8(unit & 0xFF), 0x12345678u)));
    // An empty string leaves the running value untouched and applies no complement.
    QCOMPARE(gen.ReCountCRC(QString(), 0xDEADBEEFu), 0xDEADBEEFu);
}

void TestCrc::stream()
{
    const QByteArray data = RandomBytes(200000, 3);
    QBuffer buffer;
    buffer.setData(data);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // The position is moved before the call. The expected value is still the CRC of all the data,
    // so StreamCRC32 covers the device from its start, and it must put the position back
    // afterwards.
    buffer.seek(1234);
    TCRC_Generator gen;
    const TCRCResult r = gen.StreamCRC32(&buffer);
    QVERIFY(r.Ok);
    QCOMPARE(r.CRC, ReferenceCRC(data));
    QCOMPARE(buffer.pos(), qint64(1234)); // position restored
    // GetStreamCRC32 returns just the CRC field of the same computation.
    QCOMPARE(gen.GetStreamCRC32(&buffer), r.CRC);

    QBuffer empty;
    QVERIFY(empty.open(QIODevice::ReadOnly));
    const TCRCResult e = gen.StreamCRC32(&empty);
    QVERIFY(e.Ok);
    // An empty device succeeds with 0, the same value as an empty byte array.
    QCOMPARE(e.CRC, quint32(0));
}

void TestCrc::streamErrors()
{
    TCRC_Generator gen;
    QVERIFY(!gen.StreamCRC32(nullptr).Ok);
    // The Get variants report failure as 0 and give no error text.
    QCOMPARE(gen.GetStreamCRC32(nullptr), quint32(0));

    QBuffer closed;
    // The buffer was never opened, so reading must fail and explain why.
    const TCRCResult c = gen.StreamCRC32(&closed);
    QVERIFY(!c.Ok);
    QVERIFY(!c.ErrorText.isEmpty());

    FailingDevice failing(70000);
    QVERIFY(failing.open(QIODevice::ReadOnly));
    const TCRCResult f = gen.StreamCRC32(&failing);
    QVERIFY(!f.Ok);
    QVERIFY(f.ErrorText.contains(QStringLiteral("read error")));
    // A read error discards the partial value: CRC is 0, not the CRC of the 70000 bytes already
    // read.
    QCOMPARE(f.CRC, quint32(0));

    SequentialDevice seq;
    QVERIFY(seq.open(QIODevice::ReadOnly));
    QVERIFY(!gen.StreamCRC32(&seq).Ok);
}

void TestCrc::files()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("check.bin"));
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("123456789");
    }
    TCRC_Generator gen;
    const TCRCResult r = gen.FileCRC32(name);
    QVERIFY(r.Ok);
    QCOMPARE(r.CRC, quint32(0xCBF43926));
    QCOMPARE(gen.GetFileCRC32(name), quint32(0xCBF43926));
    // The prefix is put in front of the eight hex digits as given.
    QCOMPARE(gen.GetFileCRC32InHex(name, QStringLiteral("$")), QStringLiteral("$CBF43926"));

    const QString missing = dir.filePath(QStringLiteral("missing.bin"));
    const TCRCResult m = gen.FileCRC32(missing);
    QVERIFY(!m.Ok);
    QVERIFY(!m.ErrorText.isEmpty());
    // A missing file, a directory and an empty name all fail, and the Get variant turns each
    // failure into 0.
    QCOMPARE(gen.GetFileCRC32(missing), quint32(0));
    // A folder is there but cannot be read as a file.
    QVERIFY(!gen.FileCRC32(dir.path()).Ok);
    QVERIFY(!gen.FileCRC32(QString()).Ok);
}

void TestCrc::hexForms_data()
{
    // LongwordToHex always gives eight uppercase digits, padded with zeros. With invert set it
    // complements first, so 0xABCD becomes FFFF5432.
    QTest::addColumn<quint32>("value");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<QString>("text");
    QTest::newRow("abcd") << quint32(0xABCD) << false << QStringLiteral("0000ABCD");
    QTest::newRow("abcd inverted") << quint32(0xABCD) << true << QStringLiteral("FFFF5432");
    QTest::newRow("zero") << quint32(0) << false << QStringLiteral("00000000");
    QTest::newRow("max") << quint32(0xFFFFFFFF) << false << QStringLiteral("FFFFFFFF");
    QTest::newRow("check") << quint32(0xCBF43926) << false << QStringLiteral("CBF43926");
}

void TestCrc::hexForms()
{
    QFETCH(quint32, value);
    QFETCH(bool, invert);
    QFETCH(QString, text);
    QCOMPARE(TCRC_Generator::LongwordToHex(value, invert), text);
    // Parsing the text gives back whatever was printed, which is the complemented value in the
    // inverted rows.
    QCOMPARE(TCRC_Generator::HexToLongword(text), invert ? ~value : value);
}

void TestCrc::hexToLongword_data()
{
    // Accepted text has an optional single leading '$', hex digits in either case and one to eight
    // digits. Anything else fails and yields 0.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("value");
    QTest::newRow("plain") << QStringLiteral("0000ABCD") << true << quint32(0xABCD);
    QTest::newRow("dollar") << QStringLiteral("$0000ABCD") << true << quint32(0xABCD);
    QTest::newRow("lower case") << QStringLiteral("cbf43926") << true << quint32(0xCBF43926);
    QTest::newRow("short") << QStringLiteral("1F") << true << quint32(0x1F);
    QTest::newRow("not hex") << QStringLiteral("XYZ") << false << quint32(0);
    QTest::newRow("empty") << QString() << false << quint32(0);
    QTest::newRow("dollar only") << QStringLiteral("$") << false << quint32(0);
    QTest::newRow("too long") << QStringLiteral("123456789") << false << quint32(0);
    QTest::newRow("inner space") << QStringLiteral("12 34") << false << quint32(0);
    QTest::newRow("two dollars") << QStringLiteral("$$12") << false << quint32(0);
}

void TestCrc::hexToLongword()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(quint32, value);
    // out starts at 1, so the failing rows prove that HexToLongword writes 0 on failure rather
    // than leaving out alone.
    quint32 out = 1;
    QCOMPARE(TCRC_Generator::HexToLongword(text, out), ok);
    QCOMPARE(out, value);
    QCOMPARE(TCRC_Generator::HexToLongword(text), value);
}

void TestCrc::treeCrc_data()
{
    // fed is the text the tree CRC covers, in order. The root's own attributes and text are
    // excluded. Below the root, each element gives its attribute values in file order, and then
    // its text only if it has no child elements. Entities and CDATA are decoded, CDATA pieces are
    // joined with the text around them, comments and processing instructions are skipped, and text
    // made only of whitespace counts as nothing.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("fed"); // what the tree CRC covers, in order
    QTest::newRow("one attribute") << QByteArray("<root><a v=\"1\"/></root>") << QStringLiteral("1");
    QTest::newRow("root parts ignored") << QByteArray("<root r=\"9\">root text<a v=\"1\"/></root>")
                                        << QStringLiteral("1");
    QTest::newRow("attributes then text")
        << QByteArray("<r><a x=\"1\" y=\"2\"><b>t</b><c z=\"3\"/></a><d>hello</d></r>") << QStringLiteral("12t3hello");
    QTest::newRow("attribute order of the file") << QByteArray("<r><a y=\"2\" x=\"1\" w=\"3\"/></r>")
                                                 << QStringLiteral("213");
    QTest::newRow("names play no part") << QByteArray("<r><a b=\"2\" B=\"1\" a=\"3\" _=\"4\"/></r>")
                                        << QStringLiteral("2134");
    QTest::newRow("namespace declarations are attributes")
        << QByteArray("<r><a xmlns:p=\"u\" p:x=\"1\" y=\"2\"/></r>") << QStringLiteral("u12");
    QTest::newRow("text element with attribute") << QByteArray("<r><a k=\"K\">V</a></r>") << QStringLiteral("KV");
    QTest::newRow("mixed content text ignored") << QByteArray("<r><a>before<b>in</b>after</a></r>")
                                                << QStringLiteral("in");
    QTest::newRow("cdata and entities") << QByteArray("<r><a><![CDATA[x<y]]></a><b>&amp;&lt;</b></r>")
                                        << QStringLiteral("x<y&<");
    QTest::newRow("comment ignored") << QByteArray("<r><!-- c --><a>1</a><?pi x?></r>") << QStringLiteral("1");
    QTest::newRow("whitespace-only leaf") << QByteArray("<r><a>   </a><b/></r>") << QString();
    QTest::newRow("whitespace-only cdata") << QByteArray("<r><a><![CDATA[  ]]></a></r>") << QString();
    QTest::newRow("whitespace kept inside text") << QByteArray("<r><a> x&#10; y </a></r>")
                                                 << QStringLiteral(" x\n y ");
    QTest::newRow("whitespace beside a comment") << QByteArray("<r><a>  <!--c-->x<!--c--> </a></r>")
                                                 << QStringLiteral("  x ");
    QTest::newRow("whitespace beside cdata") << QByteArray("<r><a> <![CDATA[ y ]]>\n</a></r>")
                                             << QStringLiteral("  y \n");
    QTest::newRow("non-ascii") << QByteArray("<r><a v=\"\xC5\x91\"/></r>") << QString::fromUtf8("\xC5\x91");
    QTest::newRow("empty root") << QByteArray("<r/>") << QString();
}

void TestCrc::treeCrc()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, fed);
    // Nothing fed means 0 rather than a complemented start value. ReferenceCRC of empty input is
    // also 0, so the two agree.
    const quint32 expected = fed.isEmpty() ? 0u : ReferenceCRC(Utf16Le(fed));
    TCRC_Generator gen;
    const TCRCResult text = gen.XmlTextCRC32(xml);
    QVERIFY2(text.Ok, qPrintable(text.ErrorText));
    QCOMPARE(text.CRC, expected);
    QCOMPARE(gen.GetXmlCRC32(xml), expected);
    // The same bytes are also read through the QIODevice overload, via a QBuffer over xml.
    QBuffer buffer(&xml);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(gen.XmlTextCRC32(&buffer).CRC, expected);
}

void TestCrc::treeCrcUnchangedByLayout_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    // Pairs that must give the same tree CRC: an XML declaration, indentation, and element or
    // attribute names all leave it unchanged.
    QTest::newRow("indentation")
        << QByteArray("<r><g><i v=\"1\"/><i v=\"2\">x</i></g></r>")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n    <g>\n\t<i v=\"1\" />\n"
                      "        <i v=\"2\">x</i>\n    </g>\n</r>\n");
    QTest::newRow("renamed elements") << QByteArray("<r><g><i v=\"1\"/></g></r>")
                                      << QByteArray("<root><group><item v=\"1\"/></group></root>");
    QTest::newRow("renamed attributes") << QByteArray("<r><i a=\"1\" b=\"2\"/></r>")
                                        << QByteArray("<r><i x=\"1\" y=\"2\"/></r>");
    // FF FE is the UTF-16LE byte order mark. The CRC follows the decoded text, not the file's
    // bytes, so this file matches the UTF-8 one.
    QTest::newRow("utf-16 file") << QByteArray("<r><i v=\"1\">t</i></r>")
                                 << QByteArray("\xFF\xFE") + Utf16Le(QStringLiteral("<r><i v=\"1\">t</i></r>"));
}

void TestCrc::treeCrcUnchangedByLayout()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    TCRC_Generator gen;
    const TCRCResult ra = gen.XmlTextCRC32(a);
    const TCRCResult rb = gen.XmlTextCRC32(b);
    QVERIFY2(ra.Ok && rb.Ok, qPrintable(ra.ErrorText + rb.ErrorText));
    QCOMPARE(rb.CRC, ra.CRC);
}

void TestCrc::treeCrcChangesWithValues()
{
    TCRC_Generator gen;
    const quint32 base = gen.XmlTextCRC32(QByteArray("<r><i v=\"1\">t</i></r>")).CRC;
    QVERIFY(base != gen.XmlTextCRC32(QByteArray("<r><i v=\"2\">t</i></r>")).CRC);
    QVERIFY(base != gen.XmlTextCRC32(QByteArray("<r><i v=\"1\">u</i></r>")).CRC);
    // The same input must always give the same value, so the two inequalities above come from the
    // changed values.
    QCOMPARE(gen.XmlTextCRC32(QByteArray("<r><i v=\"1\">t</i></r>")).CRC, base);
}

namespace {

// A small parameter file: groups of items, each with several attributes, and notes.
struct FixtureAttr {
    // name always points at a string literal here; it is used for sorting and as the attribute
    // name.
    const char *name;
    QString value;
};

struct FixtureItem {
    QString tag;
    std::vector<FixtureAttr> attributes;
    // Used only when children is empty, by both WriteXml and Cover, which matches the reader's
    // rule that non-leaf text is ignored.
    QString text; // for an element without children
    std::vector<FixtureItem> children;
};

// A root with one attribute and three Group children. Each group holds six Param items with eight
// attributes and one Note with text. The '&' in the note text is escaped by the writer and decoded
// by the reader before it is fed.
FixtureItem ParameterFixture()
{
    FixtureItem root{QStringLiteral("Parameters"), {{"Version", QStringLiteral("2")}}, {}, {}};
    for (int g = 0; g < 3; ++g) {
        FixtureItem group{QStringLiteral("Group"),
                          {{"Name", QStringLiteral("Group %1").arg(g)}, {"Id", QString::number(g)}},
                          {},
                          {}};
        for (int i = 0; i < 6; ++i) {
            group.children.push_back(FixtureItem{QStringLiteral("Param"),
                                                 {{"Value", QString::number(i * 7 + g)},
                                                  {"Name", QStringLiteral("P%1.%2").arg(g).arg(i)},
                                                  {"Access", i % 2 ? QStringLiteral("RW") : QStringLiteral("R")},
                                                  {"Min", QStringLiteral("-%1").arg(i)},
                                                  {"Max", QString::number(100 + i)},
                                                  {"Unit", QStringLiteral("u%1").arg(i % 3)},
                                                  {"Id", QString::number(i)},
                                                  {"Crc", QStringLiteral("%1").arg(i * 1000 + g, 8, 10, QLatin1Char('0'))}},
                                                 {},
                                                 {}});
        }
        group.children.push_back(
            FixtureItem{QStringLiteral("Note"), {{"Lang", QStringLiteral("en")}}, QStringLiteral("Level & volume %1").arg(g), {}});
        root.children.push_back(group);
    }
    return root;
}

// What the tree CRC covers below the given item when its attributes are written in the
// given order.
enum class AttrOrder { Listed, Reversed, ByName };

std::vector<FixtureAttr> Ordered(const FixtureItem &item, AttrOrder order)
{
    // Works on a copy, so the fixture keeps its listed order. ByName compares with qstrcmp, which
    // is byte order, so uppercase names sort before lowercase.
    std::vector<FixtureAttr> list = item.attributes;
    if (order == AttrOrder::Reversed)
        std::reverse(list.begin(), list.end());
    else if (order == AttrOrder::ByName)
        std::sort(list.begin(), list.end(),
                  [](const FixtureAttr &a, const FixtureAttr &b) { return qstrcmp(a.name, b.name) < 0; });
    return list;
}

// Builds the text the tree CRC should cover below item. item's own attributes are skipped, just as
// the reader skips the root's. Each child then adds its attribute values in the chosen order,
// followed by its text if it is a leaf, or else by the cover of its own children.
QString Cover(const FixtureItem &item, AttrOrder order)
{
    QString out;
    for (const FixtureItem &child : item.children) {
        for (const FixtureAttr &a : Ordered(child, order))
            out += a.value;
        if (child.children.empty())
            out += child.text;
        else
            out += Cover(child, order);
    }
    return out;
}

// A writer that lists the attributes in the given order (and feeds its own CRC the same way
// while it writes, as the program's writers do).
void WriteXml(QXmlStreamWriter &w, const FixtureItem &item, AttrOrder order, const TCRC_Generator &gen, quint32 &crc,
              bool isRoot)
{
    // Feeds the shared running crc in the same order as it writes, so the value matches what the
    // reader computes from the finished file. isRoot keeps the root's attributes and text out of
    // it.
    w.writeStartElement(item.tag);
    for (const FixtureAttr &a : Ordered(item, order)) {
        w.writeAttribute(QString::fromLatin1(a.name), a.value);
        if (!isRoot)
            crc = gen.ReCountCRC(a.value, crc);
    }
    // Text is written only for childless items, since text beside child elements would not be
    // counted.
    if (item.children.empty() && !item.text.isEmpty()) {
        w.writeCharacters(item.text);
        if (!isRoot)
            crc = gen.ReCountCRC(item.text, crc);
    }
    for (const FixtureItem &child : item.children)
        WriteXml(w, child, order, gen, crc, false);
    w.writeEndElement();
}

QByteArray WriteXml(const FixtureItem &root, AttrOrder order, quint32 *writersCrc = nullptr)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    // Auto-formatting adds indentation, which the tree CRC must ignore.
    w.setAutoFormatting(true);
    w.writeStartDocument();
    TCRC_Generator gen;
    quint32 crc = TCRC_Generator::kCRCStart;
    WriteXml(w, root, order, gen, crc, true);
    w.writeEndDocument();
    // Complemented here, as the reader's result is, so the two compare directly.
    if (writersCrc)
        *writersCrc = ~crc;
    return out;
}

} // namespace

void TestCrc::treeFollowsTheWritersOrder_data()
{
    QTest::addColumn<int>("order");
    QTest::newRow("as listed") << int(AttrOrder::Listed);
    QTest::newRow("reversed") << int(AttrOrder::Reversed);
    QTest::newRow("by name") << int(AttrOrder::ByName);
}

// A file checks against the value its writer computed, whatever order the writer lists the
// attributes in: the reader feeds them in the file's order.
void TestCrc::treeFollowsTheWritersOrder()
{
    QFETCH(int, order);
    const FixtureItem fixture = ParameterFixture();
    const AttrOrder o = AttrOrder(order);
    quint32 writers = 0;
    const QByteArray file = WriteXml(fixture, o, &writers);
    TCRC_Generator gen;
    const TCRCResult r = gen.XmlTextCRC32(file);
    QVERIFY2(r.Ok, qPrintable(r.ErrorText));
    QCOMPARE(r.CRC, writers);
    QCOMPARE(r.CRC, ReferenceCRC(Utf16Le(Cover(fixture, o))));
    QCOMPARE(gen.GetXmlCRC32InHex(file, QStringLiteral("#")), QStringLiteral("#") + TCRC_Generator::LongwordToHex(writers));
    // The same values listed in another order make another file, with another value.
    const AttrOrder other = o == AttrOrder::Reversed ? AttrOrder::Listed : AttrOrder::Reversed;
    QVERIFY(gen.XmlTextCRC32(WriteXml(fixture, other)).CRC != writers);
}

// Namespaced attributes are fed like any other, in the file's order, with the namespace
// declarations among them when namespaces are not processed.
void TestCrc::treeNamespacedAttributes()
{
    const QByteArray xml("<r><e xmlns:p=\"u1\" xmlns:q=\"u2\" q:a=\"2\" b=\"0\" p:z=\"1\"/></r>");
    TCRC_Generator gen;
    QCOMPARE(gen.XmlTextCRC32(xml).CRC, ReferenceCRC(Utf16Le(QStringLiteral("u1u2201"))));
    QXmlStreamReader reader(xml);
    // With namespace processing on, the declarations are not reported as attributes, so only 2, 0
    // and 1 are fed.
    reader.setNamespaceProcessing(true);
    QVERIFY(reader.readNextStartElement());
    const TCRCResult r = gen.XmlElementCRC32(reader);
    QVERIFY(r.Ok);
    QCOMPARE(r.CRC, ReferenceCRC(Utf16Le(QStringLiteral("201"))));
}

void TestCrc::treeBelowElement()
{
    const QByteArray xml("<r><skip v=\"9\"/><part p=\"x\"><a v=\"1\"><c v=\"2\"><d>3</d></c></a>"
                         "<b>4</b></part><after v=\"8\"/></r>");
    TCRC_Generator gen;
    auto below = [&](const QString &name) {
        QXmlStreamReader reader(xml);
        // readNextStartElement returns false at end elements too. The atEnd() test keeps the scan
        // going past them until the document ends, and a default TCRCResult is returned if the
        // name never appears.
        while (reader.readNextStartElement() || !reader.atEnd()) {
            if (reader.isStartElement() && reader.name() == name)
                return gen.XmlElementCRC32(reader);
        }
        return TCRCResult();
    };
    // The element's own attribute "x" takes no part, nor do its siblings.
    const TCRCResult part = below(QStringLiteral("part"));
    QVERIFY(part.Ok);
    QCOMPARE(part.CRC, ReferenceCRC(Utf16Le(QStringLiteral("1234"))));
    // The whole-document CRC covers everything below the root, including "part"'s own "x" and the
    // siblings' values.
    QCOMPARE(gen.GetXmlCRC32(xml), ReferenceCRC(Utf16Le(QStringLiteral("9x12348"))));
    // A leaf element: nothing below it.
    const TCRCResult after = below(QStringLiteral("after"));
    QVERIFY(after.Ok);
    QCOMPARE(after.CRC, quint32(0));
    // Not at an element's start.
    QXmlStreamReader reader(xml);
    // A fresh reader is not yet positioned on a start element, so XmlElementCRC32 must fail.
    QVERIFY(!gen.XmlElementCRC32(reader).Ok);
}

void TestCrc::treeBadInput_data()
{
    QTest::addColumn<QByteArray>("xml");
    // Each row breaks the XML in a different way. "junk after root" has a second top-level
    // element.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not xml") << QByteArray("hello");
    QTest::newRow("unclosed") << QByteArray("<r><a v=\"1\">");
    QTest::newRow("mismatched") << QByteArray("<r><a></b></r>");
    QTest::newRow("bad entity") << QByteArray("<r><a>&nope;</a></r>");
    QTest::newRow("junk after root") << QByteArray("<r/><x>");
}

void TestCrc::treeBadInput()
{
    QFETCH(QByteArray, xml);
    TCRC_Generator gen;
    const TCRCResult r = gen.XmlTextCRC32(xml);
    QVERIFY(!r.Ok);
    QVERIFY(!r.ErrorText.isEmpty());
    // A parse error discards any partial value and yields 0.
    QCOMPARE(r.CRC, quint32(0));
    QCOMPARE(gen.GetXmlCRC32(xml), quint32(0));
    // The cast selects the QIODevice overload, which must reject a null device.
    QVERIFY(!gen.XmlTextCRC32(static_cast<QIODevice *>(nullptr)).Ok);
}

void TestCrc::treeDeepNesting()
{
    // Deep input is walked without recursion.
    const int depth = 20000;
    QByteArray xml;
    for (int i = 0; i < depth; ++i)
        xml += "<e>";
    xml += "<v>z</v>";
    for (int i = 0; i < depth; ++i)
        xml += "</e>";
    TCRC_Generator gen;
    const TCRCResult r = gen.XmlTextCRC32(xml);
    QVERIFY2(r.Ok, qPrintable(r.ErrorText));
    // Only the innermost leaf has text, so the value is the CRC of "z" alone.
    QCOMPARE(r.CRC, ReferenceCRC(Utf16Le(QStringLiteral("z"))));
}

// Builds main() around a QCoreApplication. The .moc include is needed because the Q_OBJECT class
// is defined in this .cpp.
QTEST_GUILESS_MAIN(TestCrc)
#include "tst_crc.moc"
