// SPDX-License-Identifier: GPL-3.0-or-later
// The compact value element of record data files: what is written, and reading it back
// as one transaction that either takes every item or leaves the list as it was.
#include "params/builtin_param_lists.h"
#include "params/param_holder.h"

#include <QDomDocument>
#include <QDomElement>
#include <QLocale>
#include <QTest>
#include <QXmlStreamWriter>

using namespace orvex;

namespace {

// Everything of an item that reading the element may touch.
struct Snapshot {
    int number;
    TParamValueType type;
    // The value is stored as the quint32 that FloatBits returns, so two snapshots match only when
    // that integer matches, not by float comparison.
    quint32 value;
    QString text;
    quint16 maxLength;
    bool changed;
    // The defaulted comparison checks all six fields member by member; comparing two
    // QList<Snapshot> with QCOMPARE relies on it.
    bool operator==(const Snapshot &) const = default;
};

// Walks the items in index order, so comparing two snapshots also checks that the item count and
// order are unchanged.
QList<Snapshot> snapshot(const TParameterItems &items)
{
    QList<Snapshot> s;
    for (int i = 0; i < items.Count(); ++i) {
        const TParameterItem &p = *items.Items(i);
        s.append({p.ParameterNumberID(), p.ValueType(), FloatBits(p.Value()), p.ValueInStr(), p.ValueInStrMaxLength(),
                  p.ValueChanged()});
    }
    return s;
}

// Returns a null element when the bytes are not well-formed XML. The caller owns the document,
// because the returned element is only usable while that document lives.
QDomElement parse(QDomDocument &doc, const QByteArray &xml)
{
    if (!doc.setContent(xml))
        return QDomElement();
    return doc.documentElement();
}

void loadZR560(TParameterHolder &holder)
{
    // QVERIFY in a void helper only returns from the helper on failure, so the calling test keeps
    // running on a partly loaded list.
    QVERIFY(LoadBuiltInParameterList(holder.Parameters(), QString::fromLatin1(kZR560ParameterListName)));
    TParameterItems &p = holder.Parameters();
    p.SetPValue(5, 12000.5f);
    p.SetPValue(72, 16777215);
    p.SetPStrValue(3, QStringLiteral("ft"));
    p.SetPStrValue(75, QStringLiteral("FR-2024-001"));
    // 0.1f has no exact float form, which is why the written test expects "0.100000001490116": the
    // stored value printed to 15 significant digits.
    p.SetPValue(51, 0.1f);
    // Called after all five edits, so it applies to each of them before any test reads or writes
    // the list.
    p.ValuesChangedOK();
}

} // namespace

class TestParamValues : public QObject {
    Q_OBJECT
private slots:
    // The German default locale uses a comma as the decimal separator. Under it, the written
    // element still shows "12000.5", so writing and reading use a point unless a separator is
    // passed explicitly.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // Restores the C locale so the setting does not outlast this test class.
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

    void written();
    void streamWriterForm();
    void readBack();
    void rollback_data();
    void rollback();
    void createsMissingItems();
    void commaSeparator();
};

void TestParamValues::written()
{
    TParameterHolder holder;
    loadZR560(holder);
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("ParameterValues"));
    doc.appendChild(root);
    QVERIFY(holder.GetParameterValuesInXmlNode(root, kNormalUserLevel));
    // Used, visible to the normal user and not hidden: the three service items stay out,
    // and so do the unused table points and P78.
    QCOMPARE(root.attribute(QStringLiteral("Record_Number")), QStringLiteral("60"));
    // The number of Item children must equal the announced Record_Number.
    QCOMPARE(root.elementsByTagName(QStringLiteral("Item")).count(), 60);
    QHash<int, QDomElement> byId;
    // Indexes the children by ID; a repeated ID would keep only the last element.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        byId.insert(e.attribute(QStringLiteral("ID")).toInt(), e);
    QVERIFY(!byId.contains(80) && !byId.contains(99) && !byId.contains(78) && !byId.contains(200));
    // Type codes as seen here: P5 gets 0, P3 gets 2. In readBack, code 2 reads back as
    // t_pvalue_string4, and in createsMissingItems code 3 creates a t_pvalue_string item.
    QCOMPARE(byId[5].attribute(QStringLiteral("Type")), QStringLiteral("0"));
    QCOMPARE(byId[5].attribute(QStringLiteral("Value")), QStringLiteral("12000.5"));
    QCOMPARE(byId[72].attribute(QStringLiteral("Value")), QStringLiteral("16777215"));
    QCOMPARE(byId[3].attribute(QStringLiteral("Type")), QStringLiteral("2"));
    QCOMPARE(byId[3].attribute(QStringLiteral("Value")), QStringLiteral("ft")); // no zero characters in XML
    QCOMPARE(byId[75].attribute(QStringLiteral("Value")), QStringLiteral("FR-2024-001"));
    QCOMPARE(byId[51].attribute(QStringLiteral("Value")), QStringLiteral("0.100000001490116"));

    // A service user sees the service items too.
    QDomElement service = doc.createElement(QStringLiteral("Service"));
    doc.appendChild(service);
    // Level 0x08 adds the three service items: 60 plus 3 gives 63.
    QVERIFY(holder.GetParameterValuesInXmlNode(service, 0x08));
    QCOMPARE(service.attribute(QStringLiteral("Record_Number")), QStringLiteral("63"));

    QDomElement none;
    // A null element cannot take children or attributes, so the call reports failure.
    QVERIFY(!holder.GetParameterValuesInXmlNode(none, kNormalUserLevel));
}

void TestParamValues::streamWriterForm()
{
    TParameterHolder holder;
    loadZR560(holder);
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.writeStartElement(QStringLiteral("ParameterValues"));
    // Returns the number of Item elements written, the same 60 as the DOM form.
    QCOMPARE(WriteParameterValues(holder.Parameters(), w, kNormalUserLevel), 60);
    w.writeEndElement();
    // Record_Number comes before the first child. QXmlStreamWriter only accepts attributes before
    // any child content, so the count must be written onto the element opened just before the
    // call.
    QVERIFY(bytes.startsWith("<ParameterValues Record_Number=\"60\"><Item ID=\"0\" Type=\"1\" Value=\"0\"/>"));
    QVERIFY(bytes.contains("<Item ID=\"3\" Type=\"2\" Value=\"ft\"/>"));

    TParameterHolder other;
    QVERIFY(LoadBuiltInParameterList(other.Parameters(), QString::fromLatin1(kZR560ParameterListName)));
    QDomDocument doc;
    // The false argument means IDs missing from the list are not created. Here every ID exists, so
    // all 60 are taken.
    const TParamValuesLoadStatus st = LoadParameterValues(other.Parameters(), parse(doc, bytes), false);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QCOMPARE(st.Taken, 60);
    QCOMPARE(other.Parameters().GetPValueATDigitSingle(5), 12000.5f);
}

void TestParamValues::readBack()
{
    TParameterHolder source;
    loadZR560(source);
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("ParameterValues"));
    doc.appendChild(root);
    QVERIFY(source.GetParameterValuesInXmlNode(root, kNormalUserLevel));

    TParameterHolder target;
    QVERIFY(LoadBuiltInParameterList(target.Parameters(), QString::fromLatin1(kZR560ParameterListName)));
    TParameterItems &t = target.Parameters();
    t.SetPValue(6, 77); // a pending edit is confirmed by the load
    int changedCalls = 0, itemCalls = 0;
    t.OnChanged = [&](TParameterItems *) { ++changedCalls; };
    // These counters check how often each callback fires during the load.
    t.OnItemChanged = [&](TParameterItems *, int, TParameterItem *) { ++itemCalls; };
    QVERIFY(target.LoadParameterValuesFromXmlNode(root, false));
    // The whole load raises OnChanged once and no per-item OnItemChanged.
    QCOMPARE(changedCalls, 1);
    QCOMPARE(itemCalls, 0);
    QCOMPARE(t.GetPValueATDigitSingle(5), 12000.5f);
    qint64 serial = 0;
    QVERIFY(t.GetPIntegerValue(72, serial));
    QCOMPARE(serial, qint64(16777215));
    // Only the first two characters are compared, since the t_pvalue_string4 item's text may be
    // longer than the two written.
    QCOMPARE(t.GetPValueATString(3).left(2), QStringLiteral("ft"));
    QCOMPARE(t.GetItemByPID(3)->ValueType(), t_pvalue_string4);
    QCOMPARE(t.GetPValueATString(75), QStringLiteral("FR-2024-001"));
    // Nothing is left pending after a successful load, including the edit made to P6 above.
    QCOMPARE(t.GetParamChangedNum(), 0);
    // LastOkValue also takes the loaded value, not only the current one.
    QCOMPARE(t.GetItemByPID(5)->LastOkValue(), 12000.5f);
    QCOMPARE(t.GetPValueATDigitSingle(6), 0.0f); // the element's value replaced the edit
}

void TestParamValues::rollback_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("create");
    // The five good items include type changes: P6 becomes text and P75 becomes a number. The
    // snapshot comparison therefore also proves that the types are restored after a failure.
    const QByteArray good = "<Item ID=\"5\" Type=\"0\" Value=\"123.5\"/>"
                            "<Item ID=\"73\" Type=\"3\" Value=\"XY\"/>"
                            "<Item ID=\"3\" Type=\"2\" Value=\"in\"/>"
                            "<Item ID=\"6\" Type=\"3\" Value=\"a text now\"/>"
                            "<Item ID=\"75\" Type=\"0\" Value=\"4\"/>";
    // Five items against six announced gives a count mismatch. The next row shows that four
    // announced fails the same way.
    QTest::newRow("more announced") << ("<V Record_Number=\"6\">" + good + "</V>")
                                    << int(TParamValuesLoadResult::pvl_CountMismatch) << true;
    QTest::newRow("fewer announced") << ("<V Record_Number=\"4\">" + good + "</V>")
                                     << int(TParamValuesLoadResult::pvl_CountMismatch) << true;
    QTest::newRow("no count") << ("<V>" + good + "</V>") << int(TParamValuesLoadResult::pvl_NoRecordNumber) << true;
    // A negative count is treated like a missing one.
    QTest::newRow("negative count") << ("<V Record_Number=\"-1\">" + good + "</V>")
                                    << int(TParamValuesLoadResult::pvl_NoRecordNumber) << true;
    // With creation off, ID 150 is not taken. That leaves 5 taken against 6 announced, so the
    // result is a count mismatch, not a bad item.
    QTest::newRow("unknown item") << ("<V Record_Number=\"6\">" + good + "<Item ID=\"150\" Type=\"0\" Value=\"1\"/></V>")
                                  << int(TParamValuesLoadResult::pvl_CountMismatch) << false;
    // ID 200 is skipped even with creation on, so again only 5 of 6 are taken.
    QTest::newRow("unused item") << ("<V Record_Number=\"6\">" + good + "<Item ID=\"200\" Type=\"0\" Value=\"1\"/></V>")
                                 << int(TParamValuesLoadResult::pvl_CountMismatch) << true;
    // "1,5" does not parse with the default point separator, so the whole element fails as a bad
    // item.
    QTest::newRow("bad number") << ("<V Record_Number=\"6\">" + good + "<Item ID=\"7\" Type=\"0\" Value=\"1,5\"/></V>")
                                << int(TParamValuesLoadResult::pvl_BadItem) << true;
    QTest::newRow("no value") << ("<V Record_Number=\"6\">" + good + "<Item ID=\"7\" Type=\"0\"/></V>")
                              << int(TParamValuesLoadResult::pvl_BadItem) << true;
    // Type 4 is outside the accepted codes.
    QTest::newRow("bad type") << ("<V Record_Number=\"6\">" + good + "<Item ID=\"7\" Type=\"4\" Value=\"1\"/></V>")
                              << int(TParamValuesLoadResult::pvl_BadItem) << true;
    QTest::newRow("bad id") << ("<V Record_Number=\"6\">" + good + "<Item ID=\"P7\" Type=\"0\" Value=\"1\"/></V>")
                            << int(TParamValuesLoadResult::pvl_BadItem) << true;
    // P21's maximum is lowered to 20 in rollback, so 25 is refused after the five good items were
    // already applied.
    QTest::newRow("beyond the limits") << ("<V Record_Number=\"6\">" + good + "<Item ID=\"21\" Type=\"1\" Value=\"25\"/></V>")
                                       << int(TParamValuesLoadResult::pvl_ValueRefused) << true;
}

void TestParamValues::rollback()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, result);
    QFETCH(bool, create);
    TParameterHolder holder;
    loadZR560(holder);
    TParameterItems &items = holder.Parameters();
    // Gives the "beyond the limits" row a bound to exceed. It is set before the snapshot, so the
    // changed limit is part of the state to restore.
    items.GetItemByPID(21)->SetMaxValue(20);
    const QList<Snapshot> before = snapshot(items);
    QDomDocument doc;
    const QDomElement root = parse(doc, xml);
    QVERIFY(!root.isNull());
    const TParamValuesLoadStatus st = LoadParameterValues(items, root, create);
    QCOMPARE(int(st.Result), result);
    // Every failure result carries a non-empty message.
    QVERIFY(!st.Text().isEmpty());
    QCOMPARE(snapshot(items), before); // types, values, texts and lengths as they were
    // The holder's wrapper reports the same failure as false and also leaves the list untouched.
    QVERIFY(!holder.LoadParameterValuesFromXmlNode(root, false));
    QCOMPARE(snapshot(items), before);
}

void TestParamValues::createsMissingItems()
{
    const QByteArray xml = "<V Record_Number=\"3\"><Item ID=\"5\" Type=\"0\" Value=\"2.5\"/>"
                           "<Item ID=\"150\" Type=\"3\" Value=\"new\"/>"
                           "<Item ID=\"151\" Type=\"1\" Value=\"-7\"/></V>";
    QDomDocument doc;
    const QDomElement root = parse(doc, xml);
    TParameterHolder without;
    loadZR560(without);
    // Without creation, IDs 150 and 151 are not taken, so 1 of 3 fails the count and the list
    // keeps its 104 items.
    QVERIFY(!without.LoadParameterValuesFromXmlNode(root, false));
    QCOMPARE(without.Parameters().Count(), 104);

    TParameterHolder with;
    loadZR560(with);
    QVERIFY(with.LoadParameterValuesFromXmlNode(root, true));
    TParameterItems &t = with.Parameters();
    // The two created items raise 104 to 106.
    QCOMPARE(t.Count(), 106);
    QCOMPARE(t.GetItemByPID(150)->ValueType(), t_pvalue_string);
    QCOMPARE(t.GetPValueATString(150), QStringLiteral("new"));
    QCOMPARE(t.GetPValueATDigitSingle(151), -7.0f);
    // A created item is marked as used.
    QVERIFY(t.GetItemByPID(151)->Used());

    // Created items go again when the element fails afterwards.
    const QByteArray failing = "<V Record_Number=\"3\"><Item ID=\"160\" Type=\"0\" Value=\"1\"/>"
                               "<Item ID=\"161\" Type=\"0\" Value=\"x\"/></V>";
    QDomDocument doc2;
    // ID 160 would be created, then "x" for 161 fails. The created item is removed with the rest,
    // so the count stays 106.
    QVERIFY(!with.LoadParameterValuesFromXmlNode(parse(doc2, failing), true));
    QCOMPARE(t.Count(), 106);
    QVERIFY(!t.GetItemIsExist(160));

    TParameterHolder empty;
    // A null element gives pvl_NoElement before the list is looked at, even on an empty holder.
    QCOMPARE(int(LoadParameterValues(empty.Parameters(), QDomElement(), true).Result),
             int(TParamValuesLoadResult::pvl_NoElement));
}

void TestParamValues::commaSeparator()
{
    TParameterHolder holder;
    loadZR560(holder);
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("V"));
    doc.appendChild(root);
    // The separator argument changes only the decimal mark, so 12000.5 is written as "12000,5".
    QVERIFY(holder.GetParameterValuesInXmlNode(root, kNormalUserLevel, QLatin1Char(',')));
    QDomElement first = root.firstChildElement();
    while (first.attribute(QStringLiteral("ID")) != QLatin1String("5"))
        first = first.nextSiblingElement();
    QCOMPARE(first.attribute(QStringLiteral("Value")), QStringLiteral("12000,5"));

    TParameterHolder target;
    QVERIFY(LoadBuiltInParameterList(target.Parameters(), QString::fromLatin1(kZR560ParameterListName)));
    QVERIFY(!target.LoadParameterValuesFromXmlNode(root, false)); // read with a point: refused
    // Reading with the same comma separator accepts the element and restores 12000.5.
    QVERIFY(target.LoadParameterValuesFromXmlNode(root, false, QLatin1Char(',')));
    QCOMPARE(target.Parameters().GetPValueATDigitSingle(5), 12000.5f);
}

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestParamValues)
#include "tst_param_values.moc"
