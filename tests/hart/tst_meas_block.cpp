// SPDX-License-Identifier: GPL-3.0-or-later
// The measurement block: what subscribers hear and in which order, and its values element.
#include "hart/meas_block.h"

#include <QBuffer>
#include <QDomDocument>
#include <QDomElement>
#include <QTest>
#include <QXmlStreamWriter>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

using namespace orvex;

using BlockStep = std::function<void(THART_GenericMeasBlock &)>;
// Registering the callable type with the metatype system lets the data functions put a BlockStep
// into a QTest column and QFETCH take it back out.
Q_DECLARE_METATYPE(BlockStep)

namespace {

// Records every notification of a block as "<who>:<event>", links and the block's own.
class EventLog {
public:
    // Each link is named L1, L2, … in order of registration, and the block's own handlers are
    // logged as "own". Every handler checks that the sender is this block. Later events are
    // compared against this exact order.
    explicit EventLog(THART_GenericMeasBlock &block, int links = 1) : m_block(block)
    {
        // The vector is sized once, before any address is taken. RegisterLink keeps a pointer to
        // each element, and growing the vector afterwards would move the links out from under the
        // block.
        m_links.resize(size_t(links));
        for (int i = 0; i < links; ++i) {
            const QString who = QStringLiteral("L%1").arg(i + 1);
            auto &l = m_links[size_t(i)];
            l.OnBeginUpdate = [this, who](THART_GenericMeasBlock *s) { add(s, who, "begin"); };
            l.OnEndUpdate = [this, who](THART_GenericMeasBlock *s) { add(s, who, "end"); };
            l.OnChanged = [this, who](THART_GenericMeasBlock *s) { add(s, who, "changed"); };
            block.RegisterLink(&l);
        }
        // This replaces any handlers the block already had, so a test sees only the events logged
        // here.
        block.OnBeginUpdate = [this](THART_GenericMeasBlock *s) { add(s, "own", "begin"); };
        block.OnEndUpdate = [this](THART_GenericMeasBlock *s) { add(s, "own", "end"); };
        block.OnChanged = [this](THART_GenericMeasBlock *s) { add(s, "own", "changed"); };
    }
    // Unregistering in the destructor keeps the block from notifying links that no longer exist
    // when the block outlives the log.
    ~EventLog()
    {
        for (auto &l : m_links)
            m_block.UnRegisterLink(&l);
    }

    QStringList events;
    // Counts how often one event reached each subscriber. It divides the matching entries by the
    // number of links plus the block itself. For example, with 2 links, six ":begin" entries give
    // 6 / 3 = 2 brackets.
    int count(const char *event) const
    {
        return int(events.filter(QLatin1String(":") + QLatin1String(event)).size())
               / (int(m_links.size()) + 1);
    }
    TMeasBlockEventsLink &link(int i) { return m_links[size_t(i)]; }

private:
    // On a sender mismatch, QCOMPARE records the failure and returns from add, so that event is
    // not appended.
    void add(THART_GenericMeasBlock *sender, const QString &who, const char *event)
    {
        QCOMPARE(sender, &m_block);
        events << who + QLatin1Char(':') + QLatin1String(event);
    }
    THART_GenericMeasBlock &m_block;
    std::vector<TMeasBlockEventsLink> m_links;
};

// How the command handlers fill the block: one bracket, valid first.
void Command3(THART_GenericMeasBlock &b, float current, float pv, int vars)
{
    // The scope's lifetime forms the bracket. orderOfOneAnswer shows the begin notifications when
    // it is created, and the end and changed notifications only when it goes out of scope at the
    // end of this function.
    THART_GenericMeasBlock::TUpdateScope scope(b);
    // Validity is set before the values because SetValidState raises no event of its own (see
    // changeOutsideUpdateNotifiesAtOnce).
    b.SetValidState(true);
    b.SetCurrent(current);
    b.SetPV(pv);
    b.SetPVUnitANDUnitCode(QStringLiteral("m"), 45);
    if (vars >= 2) {
        b.SetSV(2.5f);
        b.SetSVUnitANDUnitCode(QStringLiteral("°C"), 32);
    } else {
        // Variables beyond the count given are cleared to zero with an empty unit and code 0.
        // Otherwise values from an earlier, longer answer would remain.
        b.SetSV(0);
        b.SetSVUnitANDUnitCode(QString(), 0);
    }
    if (vars >= 3) {
        b.SetTV(3.5f);
        b.SetTVUnitANDUnitCode(QStringLiteral("m3"), 43);
    } else {
        b.SetTV(0);
        b.SetTVUnitANDUnitCode(QString(), 0);
    }
    if (vars >= 4) {
        b.SetQV(4.5f);
        b.SetQVUnitANDUnitCode(QStringLiteral("%"), 57);
    } else {
        b.SetQV(0);
        b.SetQVUnitANDUnitCode(QString(), 0);
    }
}

// The block written into a "MeasureValues" element by the file writer, read back as a tree.
QByteArray WriteBlock(const THART_GenericMeasBlock &b, QChar sep = QLatin1Char('.'), bool *ok = nullptr)
{
    // The element is written into a byte array. Auto-formatting puts each child on its own line,
    // and writeElement's substring checks rely on each child appearing whole on one line.
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    // The result of AppendMeasureValuesElement is passed out through ok, because the bytes alone
    // do not show whether the block wrote anything.
    const bool written = b.AppendMeasureValuesElement(w, sep);
    w.writeEndDocument();
    if (ok)
        *ok = written;
    return out;
}

// Returns a null element when either the block's write or the DOM parse fails, so callers only
// need to test isNull.
QDomElement Written(const THART_GenericMeasBlock &b, QDomDocument &doc, QChar sep = QLatin1Char('.'))
{
    bool ok = false;
    const QByteArray text = WriteBlock(b, sep, &ok);
    if (!ok || !doc.setContent(text))
        return {};
    return doc.documentElement();
}

void FillAll(THART_GenericMeasBlock &b)
{
    // Fills all four variables. The current of 12.25 and the percent of 51.5625 are exact in
    // binary, so their written text is short and predictable.
    Command3(b, 12.25f, 1.1f, 4);
    // Class codes are non-zero for PV and QV only, so SV and TV keep the default 0 and show how a
    // zero class is handled.
    b.SetPVClass(71);
    b.SetQVClass(255);
    b.SetPercent(51.5625f);
}

// Count a subclass's unit code writes: the combined setters must reach them.
class CountingBlock : public THART_GenericMeasBlock {
public:
    // codeWrites counts calls to only the two overridden unit-code setters, for PV and QV. SV and
    // TV code writes are not counted.
    int codeWrites = 0;
    int pvWrites = 0;
    void SetPVUnitCode(uint8_t code) override
    {
        // Counts the call, then forwards to the base, so the stored code is the same as for a
        // plain block.
        ++codeWrites;
        THART_GenericMeasBlock::SetPVUnitCode(code);
    }
    void SetQVUnitCode(uint8_t code) override
    {
        ++codeWrites;
        THART_GenericMeasBlock::SetQVUnitCode(code);
    }
    // pvWrites shows how often loading reached the virtual PV setter.
    void SetPV(float v) override
    {
        ++pvWrites;
        THART_GenericMeasBlock::SetPV(v);
    }
};

} // namespace

class TstMeasBlock : public QObject {
    Q_OBJECT

private slots:
    void freshBlock();
    void orderOfOneAnswer();
    void identicalAnswerRaisesNoChange();
    void shortCommand3ClearsOtherVariables();
    void changeOutsideUpdateNotifiesAtOnce();
    void nestedUpdateReportsOnce();
    void equalValuesChangeNothing_data();
    void equalValuesChangeNothing();
    void endUpdateWithoutBegin();
    void links();
    void linkUnregistersItselfWhileNotified();
    void resetValues();
    void combinedSettersReachVirtualCodeSetters();

    void writeElement();
    void writeDecimalSeparatorAndFormats_data();
    void writeDecimalSeparatorAndFormats();
    void writeWithoutElement();
    void roundTrip_data();
    void roundTrip();
    void loadCompleteSetsValidAfterNotifications();
    void loadFailures_data();
    void loadFailures();
    void loadMalformedDocuments_data();
    void loadMalformedDocuments();
};

void TstMeasBlock::freshBlock()
{
    // A default-constructed block is invalid and outside any bracket, with zero values, empty
    // texts and a null timestamp.
    THART_GenericMeasBlock b;
    QVERIFY(!b.Valid());
    QVERIFY(!b.IsUpdatingProgress());
    QCOMPARE(b.PV(), 0.0f);
    QCOMPARE(b.PVUnit(), QString());
    QCOMPARE(b.QPVUnitCode(), uint8_t(0));
    QVERIFY(b.LastUpdateTime().isNull());
    QCOMPARE(b.ModeStateInStr(), QString());
    QCOMPARE(b.ShortStatusStateInStr(), QString());
}

void TstMeasBlock::orderOfOneAnswer()
{
    // With two links, each phase is delivered to every link in registration order and then to the
    // block's own handler, before the next phase starts.
    THART_GenericMeasBlock b;
    EventLog log(b, 2);
    Command3(b, 4.0f, 1.0f, 4);
    const QStringList expected{"L1:begin", "L2:begin", "own:begin",
                               "L1:end",   "L2:end",   "own:end",
                               "L1:changed", "L2:changed", "own:changed"};
    QCOMPARE(log.events, expected);
    QVERIFY(b.Valid());
    QVERIFY(!b.IsUpdatingProgress());
    // Closing the bracket stamps the update time.
    QVERIFY(b.LastUpdateTime().isValid());
}

void TstMeasBlock::identicalAnswerRaisesNoChange()
{
    THART_GenericMeasBlock b;
    // The first answer fills the block before logging starts, so the second, identical answer is
    // measured alone.
    Command3(b, 4.0f, 1.0f, 4);
    EventLog log(b);
    Command3(b, 4.0f, 1.0f, 4);
    // The bracket is still reported, but no changed event follows, because every value matched
    // what was already stored.
    QCOMPARE(log.events, (QStringList{"L1:begin", "own:begin", "L1:end", "own:end"}));
}

void TstMeasBlock::shortCommand3ClearsOtherVariables()
{
    THART_GenericMeasBlock b;
    Command3(b, 4.0f, 1.0f, 4);
    EventLog log(b);
    // A one-variable answer clears SV, TV and QV. All those changes are reported together as one
    // changed event inside one bracket.
    Command3(b, 4.0f, 1.0f, 1);
    QCOMPARE(log.count("changed"), 1);
    QCOMPARE(log.count("begin"), 1);
    QCOMPARE(b.SV(), 0.0f);
    QCOMPARE(b.TV(), 0.0f);
    QCOMPARE(b.QV(), 0.0f);
    QCOMPARE(b.SVUnit(), QString());
    QCOMPARE(b.TVUnit(), QString());
    QCOMPARE(b.QVUnit(), QString());
    QCOMPARE(b.SVUnitCode(), uint8_t(0));
    QCOMPARE(b.TVUnitCode(), uint8_t(0));
    QCOMPARE(b.QPVUnitCode(), uint8_t(0));
    QCOMPARE(b.PVUnit(), QStringLiteral("m"));
}

void TstMeasBlock::changeOutsideUpdateNotifiesAtOnce()
{
    THART_GenericMeasBlock b;
    EventLog log(b, 2);
    // Outside a bracket, a change is reported immediately, with no begin or end around it.
    b.SetPercent(42.0f);
    QCOMPARE(log.events, (QStringList{"L1:changed", "L2:changed", "own:changed"}));
    // Validity is stored silently.
    b.SetValidState(true);
    // Still three entries: setting validity did not notify anyone.
    QCOMPARE(log.events.size(), 3);
}

void TstMeasBlock::nestedUpdateReportsOnce()
{
    THART_GenericMeasBlock b;
    EventLog log(b);
    // Only the outermost BeginUpdate is reported. The inner pair changes the nesting depth and
    // nothing else.
    b.BeginUpdate();
    b.SetPV(1);
    b.BeginUpdate();
    b.SetSV(2);
    b.EndUpdate();
    // After the inner EndUpdate, no end has been reported and the block is still updating, because
    // the outer bracket is open.
    QCOMPARE(log.events, (QStringList{"L1:begin", "own:begin"}));
    QVERIFY(b.IsUpdatingProgress());
    // This change happens after the inner bracket closed, and it still joins the outer bracket's
    // single changed event.
    b.SetTV(3);
    b.EndUpdate();
    QCOMPARE(log.events, (QStringList{"L1:begin", "own:begin", "L1:end", "own:end",
                                      "L1:changed", "own:changed"}));
    // A later bracket without changes reports none: the changed mark was cleared.
    log.events.clear();
    b.BeginUpdate();
    b.EndUpdate();
    QCOMPARE(log.events, (QStringList{"L1:begin", "own:begin", "L1:end", "own:end"}));
}

void TstMeasBlock::equalValuesChangeNothing_data()
{
    QTest::addColumn<BlockStep>("write");
    // Each write differs from a fresh block's defaults, so the first call must raise a change and
    // the second must not.
    QTest::newRow("PV") << BlockStep([](auto &b) { b.SetPV(1.5f); });
    QTest::newRow("SV") << BlockStep([](auto &b) { b.SetSV(-2.0f); });
    QTest::newRow("TV") << BlockStep([](auto &b) { b.SetTV(1e-30f); });
    QTest::newRow("QV") << BlockStep([](auto &b) { b.SetQV(3.0f); });
    QTest::newRow("current") << BlockStep([](auto &b) { b.SetCurrent(20.0f); });
    QTest::newRow("percent") << BlockStep([](auto &b) { b.SetPercent(100.0f); });
    QTest::newRow("PV unit and code")
        << BlockStep([](auto &b) { b.SetPVUnitANDUnitCode(QStringLiteral("mm"), 49); });
    QTest::newRow("SV unit and code")
        << BlockStep([](auto &b) { b.SetSVUnitANDUnitCode(QStringLiteral("ft"), 44); });
    QTest::newRow("TV unit and code")
        << BlockStep([](auto &b) { b.SetTVUnitANDUnitCode(QStringLiteral("l"), 41); });
    QTest::newRow("QV unit and code")
        << BlockStep([](auto &b) { b.SetQVUnitANDUnitCode(QStringLiteral("gal"), 40); });
    // The four class setters are run together. Per the test, repeating any of them with the same
    // number changes nothing.
    QTest::newRow("classes") << BlockStep([](auto &b) {
        b.SetPVClass(69);
        b.SetSVClass(70);
        b.SetTVClass(71);
        b.SetQVClass(72);
    });
    // The second NaN counts as equal to the stored NaN. A plain float == comparison would report a
    // change every time, because NaN never equals itself.
    QTest::newRow("NaN stored twice")
        << BlockStep([](auto &b) { b.SetPV(std::numeric_limits<float>::quiet_NaN()); });
}

void TstMeasBlock::equalValuesChangeNothing()
{
    QFETCH(BlockStep, write);
    THART_GenericMeasBlock b;
    int changes = 0;
    // Only the block's own changed handler is counted. No links are registered here.
    b.OnChanged = [&](THART_GenericMeasBlock *) { ++changes; };
    write(b);
    // At least one change is required, not exactly one, because the unit-and-code and class rows
    // write several fields outside a bracket.
    QVERIFY(changes >= 1);
    changes = 0;
    write(b);
    QCOMPARE(changes, 0);
}

// An EndUpdate without its BeginUpdate still reports an end of update and stamps the time.
void TstMeasBlock::endUpdateWithoutBegin()
{
    THART_GenericMeasBlock b;
    EventLog log(b);
    // An unmatched EndUpdate does not leave the nesting depth negative. The following Begin/End
    // pair still switches IsUpdatingProgress on and off.
    b.EndUpdate();
    QCOMPARE(log.events, (QStringList{"L1:end", "own:end"}));
    QVERIFY(b.LastUpdateTime().isValid());
    QVERIFY(!b.IsUpdatingProgress());
    b.BeginUpdate();
    QVERIFY(b.IsUpdatingProgress());
    b.EndUpdate();
    QVERIFY(!b.IsUpdatingProgress());
}

void TstMeasBlock::links()
{
    THART_GenericMeasBlock b;
    TMeasBlockEventsLink a, c, stranger;
    int aCount = 0, cCount = 0;
    a.OnChanged = [&](THART_GenericMeasBlock *) { ++aCount; };
    c.OnChanged = [&](THART_GenericMeasBlock *) { ++cCount; };
    b.RegisterLink(&a);
    // Registering the same link twice keeps one entry: LinkCount stays 2 for a and c, and a is
    // notified once per change.
    b.RegisterLink(&a);
    b.RegisterLink(&c);
    QCOMPARE(b.LinkCount(), 2);
    // Unregistering a link that was never registered is ignored and leaves the count unchanged.
    b.UnRegisterLink(&stranger);
    QCOMPARE(b.LinkCount(), 2);
    b.SetPV(1);
    QCOMPARE(aCount, 1);
    QCOMPARE(cCount, 1);
    // Once removed, a is no longer notified. Only c counts the change to 2.
    b.UnRegisterLink(&a);
    b.SetPV(2);
    QCOMPARE(aCount, 1);
    QCOMPARE(cCount, 2);
    // A link with no handlers is simply skipped.
    TMeasBlockEventsLink empty;
    b.RegisterLink(&empty);
    // A full answer with a handler-less link registered still reaches c exactly once.
    Command3(b, 1, 1, 1);
    QCOMPARE(cCount, 3);
    b.UnRegisterLink(&empty);
    b.UnRegisterLink(&c);
    QCOMPARE(b.LinkCount(), 0);
}

void TstMeasBlock::linkUnregistersItselfWhileNotified()
{
    THART_GenericMeasBlock b;
    TMeasBlockEventsLink first, second;
    int secondCalls = 0;
    // The first link removes itself from inside its own notification. The second link, registered
    // after it, must still be called exactly once in the same round.
    first.OnChanged = [&](THART_GenericMeasBlock *s) { s->UnRegisterLink(&first); };
    second.OnChanged = [&](THART_GenericMeasBlock *) { ++secondCalls; };
    b.RegisterLink(&first);
    b.RegisterLink(&second);
    b.SetCurrent(4);
    QCOMPARE(secondCalls, 1);
    // Only the second link remains after the self-removal.
    QCOMPARE(b.LinkCount(), 1);
    b.UnRegisterLink(&second);
}

void TstMeasBlock::resetValues()
{
    THART_GenericMeasBlock b;
    FillAll(b);
    // The stamp is kept so the test can check that ResetValues leaves the last update time
    // untouched.
    const QDateTime stamp = b.LastUpdateTime();
    QVERIFY(b.Valid());
    EventLog log(b);
    // Reset clears values, units, codes, classes and validity without any notification. Registered
    // links and the last update time survive it.
    b.ResetValues();
    QVERIFY(log.events.isEmpty());
    QVERIFY(!b.Valid());
    QCOMPARE(b.PV(), 0.0f);
    QCOMPARE(b.QV(), 0.0f);
    QCOMPARE(b.Current(), 0.0f);
    QCOMPARE(b.Percent(), 0.0f);
    QCOMPARE(b.PVUnit(), QString());
    QCOMPARE(b.QPVUnitCode(), uint8_t(0));
    QCOMPARE(b.PVClass(), uint8_t(0));
    QCOMPARE(b.QVClass(), uint8_t(0));
    QCOMPARE(b.LastUpdateTime(), stamp);
    QCOMPARE(b.LinkCount(), 1);
    // Reset inside an open bracket closes it without a word.
    b.BeginUpdate();
    // Reset inside an open bracket ends the bracket without reporting an end.
    b.ResetValues();
    QVERIFY(!b.IsUpdatingProgress());
}

void TstMeasBlock::combinedSettersReachVirtualCodeSetters()
{
    CountingBlock b;
    // Each combined unit-and-code setter must go through the virtual code setter. Two calls give
    // two counted writes, and the code is stored as given.
    b.SetPVUnitANDUnitCode(QStringLiteral("m"), 45);
    b.SetQVUnitANDUnitCode(QStringLiteral("m"), 45);
    QCOMPARE(b.codeWrites, 2);
    QCOMPARE(b.PVUnitCode(), uint8_t(45));

    // Loading goes through the same virtual setters.
    THART_GenericMeasBlock src;
    FillAll(src);
    QDomDocument doc;
    // The source is written out and read back as a tree, giving a complete element to load into
    // the counting block.
    QDomElement root = Written(src, doc);
    QVERIFY(!root.isNull());
    // The counter is reset so that only the writes made by loading are counted.
    b.codeWrites = 0;
    QVERIFY(b.LoadMeasValuesFromXmlNode(root));
    // Loading sets the PV and QV codes through the overrides, once each, and PV through SetPV
    // once.
    QCOMPARE(b.codeWrites, 2);
    QCOMPARE(b.pvWrites, 1);
}

void TstMeasBlock::writeElement()
{
    THART_GenericMeasBlock b;
    FillAll(b);
    // PV's class is reset to 0 so that both a zero class (PV, SV) and a non-zero class (QV) appear
    // in the output.
    b.SetPVClass(0);
    QDomDocument doc;
    QDomElement root = Written(b, doc);
    QVERIFY(!root.isNull());
    QCOMPARE(root.tagName(), QStringLiteral("MeasureValues"));

    QStringList names;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        names << e.tagName();
    // The children appear in this fixed order, and Current and Percent are written even though no
    // test code set their units.
    QCOMPARE(names, (QStringList{"PV", "SV", "TV", "QV", "Current", "Percent"}));

    const QDomElement pv = root.firstChildElement("PV");
    // The float 1.1 is widened to double and written with 15 significant digits, which gives
    // 1.10000002384186 rather than 1.1.
    QCOMPARE(pv.attribute("Value"), QStringLiteral("1.10000002384186"));
    QCOMPARE(pv.attribute("Unit"), QStringLiteral("m"));
    QCOMPARE(pv.attribute("UnitCode"), QStringLiteral("45"));
    // A class code of 0 means no ClassCode attribute is written.
    QVERIFY(!pv.hasAttribute("ClassCode"));
    const QDomElement sv = root.firstChildElement("SV");
    QCOMPARE(sv.attribute("Unit"), QStringLiteral("°C"));
    QVERIFY(!sv.hasAttribute("ClassCode"));
    const QDomElement qv = root.firstChildElement("QV");
    QCOMPARE(qv.attribute("ClassCode"), QStringLiteral("255"));
    QCOMPARE(qv.attribute("Value"), QStringLiteral("4.5"));

    const QDomElement cur = root.firstChildElement("Current");
    QCOMPARE(cur.attribute("Value"), QStringLiteral("12.25"));
    // The Current and Percent units and unit codes come from the block itself; FillAll never set
    // them.
    QCOMPARE(cur.attribute("Unit"), QStringLiteral("mA"));
    QCOMPARE(cur.attribute("UnitCode"), QStringLiteral("39"));
    QVERIFY(!cur.hasAttribute("ClassCode"));
    const QDomElement pct = root.firstChildElement("Percent");
    QCOMPARE(pct.attribute("Value"), QStringLiteral("51.5625"));
    QCOMPARE(pct.attribute("Unit"), QStringLiteral("%"));
    QCOMPARE(pct.attribute("UnitCode"), QStringLiteral("57"));

    // The same bytes every time, attributes in the file's order, whatever the process's
    // hash seed: QXmlStreamWriter writes them as given.
    const QByteArray text = WriteBlock(b);
    QCOMPARE(WriteBlock(b), text);
    QVERIFY2(text.contains("<PV Value=\"1.10000002384186\" Unit=\"m\" UnitCode=\"45\"/>"), text.constData());
    QVERIFY2(text.contains("<QV Value=\"4.5\" Unit=\"%\" UnitCode=\"57\" ClassCode=\"255\"/>"), text.constData());
    QVERIFY2(text.contains("<Current Value=\"12.25\" Unit=\"mA\" UnitCode=\"39\"/>"), text.constData());

    // Inside a record file's item.
    QByteArray out;
    QXmlStreamWriter w(&out);
    // The element can also be appended inside an element that is already open, as a record file's
    // item does, and then loaded from that parent's child.
    w.writeStartElement("DataBlocksItem");
    QVERIFY(b.AppendMeasureValuesElement(w));
    w.writeEndElement();
    QDomDocument doc2;
    QVERIFY(bool(doc2.setContent(out)));
    const QDomElement mv = doc2.documentElement().firstChildElement("MeasureValues");
    QVERIFY(!mv.isNull());
    THART_GenericMeasBlock back;
    QVERIFY(back.LoadMeasValuesFromXmlNode(mv));
    QCOMPARE(back.PV(), b.PV());
}

void TstMeasBlock::writeDecimalSeparatorAndFormats_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("text");
    // Each row writes one TV value with the given separator and expects this exact text.
    QTest::newRow("widened single") << 1.1f << "." << "1.10000002384186";
    QTest::newRow("comma") << 1.1f << "," << "1,10000002384186";
    // A whole number is written without a fraction or separator.
    QTest::newRow("integer") << 20.0f << "," << "20";
    QTest::newRow("negative") << -0.5f << "." << "-0.5";
    QTest::newRow("zero") << 0.0f << "," << "0";
    // Negative zero is written as plain 0, without a sign.
    QTest::newRow("negative zero") << -0.0f << "." << "0";
    // Large and small magnitudes use scientific notation with an upper-case E and the chosen
    // separator in the mantissa.
    QTest::newRow("large") << 1e20f << "." << "1.00000002004088E20";
    QTest::newRow("small") << 1.5e-7f << "," << "1,50000005305628E-7";
    // 2^-13 is still written in fixed notation, while 2^-14 in the next row, which is below 1E-4,
    // switches to scientific. Both are exact in binary, so their digits end cleanly.
    QTest::newRow("fixed down to 1E-4") << 0.0001220703125f << "." << "0.0001220703125";
    QTest::newRow("scientific below 1E-4") << 0.00006103515625f << "." << "6.103515625E-5";
    // Infinity is written as INF.
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << "." << "INF";
}

void TstMeasBlock::writeDecimalSeparatorAndFormats()
{
    QFETCH(float, value);
    QFETCH(QString, separator);
    QFETCH(QString, text);
    THART_GenericMeasBlock b;
    b.SetTV(value);
    QDomDocument doc;
    // Only the separator string's first character is used.
    QDomElement root = Written(b, doc, separator.at(0));
    QVERIFY(!root.isNull());
    QCOMPARE(root.firstChildElement("TV").attribute("Value"), text);
}

void TstMeasBlock::writeWithoutElement()
{
    // A writer that cannot write (its device is not open) gives false.
    THART_GenericMeasBlock b;
    // The buffer is never opened, so the writer cannot write. Both the element-body writer and the
    // full element writer must report false.
    QBuffer closed;
    QXmlStreamWriter w(&closed);
    w.writeStartElement(QStringLiteral("X"));
    QVERIFY(!b.GetMeasValuesInXmlNode(w));
    QVERIFY(!b.AppendMeasureValuesElement(w));
}

void TstMeasBlock::roundTrip_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("separator");
    // Each value must survive writing and reading bit for bit. Fifteen significant digits are more
    // than a float needs to be recovered exactly, including FLT_MAX, the smallest normal and
    // denormal values, and minus infinity.
    QTest::newRow("1.1") << 1.1f << ".";
    QTest::newRow("1.1 comma") << 1.1f << ",";
    QTest::newRow("max") << FLT_MAX << ".";
    QTest::newRow("-max comma") << -FLT_MAX << ",";
    QTest::newRow("smallest normal") << FLT_MIN << ".";
    QTest::newRow("denormal") << std::numeric_limits<float>::denorm_min() << ".";
    QTest::newRow("odd fraction") << 123456.789f << ",";
    QTest::newRow("-infinity") << -std::numeric_limits<float>::infinity() << ".";
}

void TstMeasBlock::roundTrip()
{
    QFETCH(float, value);
    QFETCH(QString, separator);
    const QChar sep = separator.at(0);
    THART_GenericMeasBlock src;
    FillAll(src);
    src.SetPV(value);
    // A non-zero SV class makes the writer emit ClassCode for SV, so it is read back as 3 rather
    // than defaulting to 0.
    src.SetSVClass(3);

    // Through text, as a file would carry it.
    QDomDocument reread;
    QVERIFY(!Written(src, reread, sep).isNull());
    THART_GenericMeasBlock dst;
    // LoadFromXml returns a status instead of a bool. Its Text is printed if the load fails.
    const TMeasXmlLoadStatus st = dst.LoadFromXml(reread.documentElement(), sep);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QVERIFY(dst.Valid());
    QCOMPARE(dst.PV(), value);
    QCOMPARE(dst.PVUnit(), src.PVUnit());
    QCOMPARE(dst.PVUnitCode(), src.PVUnitCode());
    QCOMPARE(dst.PVClass(), src.PVClass());
    QCOMPARE(dst.SV(), src.SV());
    QCOMPARE(dst.SVUnit(), src.SVUnit());
    QCOMPARE(dst.SVClass(), uint8_t(3));
    QCOMPARE(dst.TV(), src.TV());
    QCOMPARE(dst.TVUnitCode(), src.TVUnitCode());
    QCOMPARE(dst.QV(), src.QV());
    QCOMPARE(dst.QVUnit(), src.QVUnit());
    QCOMPARE(dst.QPVUnitCode(), src.QPVUnitCode());
    QCOMPARE(dst.QVClass(), src.QVClass());
    QCOMPARE(dst.Current(), src.Current());
    QCOMPARE(dst.Percent(), src.Percent());
}

void TstMeasBlock::loadCompleteSetsValidAfterNotifications()
{
    THART_GenericMeasBlock src;
    FillAll(src);
    QDomDocument doc;
    QDomElement root = Written(src, doc);
    QVERIFY(!root.isNull());

    THART_GenericMeasBlock dst;
    // The destination starts out valid to show that loading clears validity first.
    dst.SetValidState(true);
    QStringList seen;
    TMeasBlockEventsLink link;
    link.OnBeginUpdate = [&](THART_GenericMeasBlock *s) { seen << QStringLiteral("begin %1").arg(s->Valid()); };
    link.OnEndUpdate = [&](THART_GenericMeasBlock *s) { seen << QStringLiteral("end %1").arg(s->Valid()); };
    link.OnChanged = [&](THART_GenericMeasBlock *s) { seen << QStringLiteral("changed %1").arg(s->Valid()); };
    dst.RegisterLink(&link);
    QVERIFY(dst.LoadMeasValuesFromXmlNode(root));
    // Validity is false during every notification of the load and becomes true only after the last
    // one. Subscribers never see a half-loaded block as valid.
    QCOMPARE(seen, (QStringList{"begin 0", "end 0", "changed 0"}));
    QVERIFY(dst.Valid());
    // Loading the same values again: no change.
    seen.clear();
    // Loading identical values again gives a bracket with no changed event, as the setters do.
    QVERIFY(dst.LoadMeasValuesFromXmlNode(root));
    QCOMPARE(seen, (QStringList{"begin 0", "end 0"}));
    dst.UnRegisterLink(&link);
}

// Each row breaks one thing in a complete element written by FillAll.
void TstMeasBlock::loadFailures_data()
{
    QTest::addColumn<QString>("failing");     // element whose read fails
    QTest::addColumn<QString>("attribute");   // attribute that fails, empty for the element
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("badText");     // replacement text; "<remove>" removes it
    QTest::addColumn<QString>("separator");

    // A row names the element, the attribute (empty means the whole element), the expected result,
    // and the replacement text. The text "<remove>" removes the attribute instead of changing it.
    auto row = [](const char *name, const char *el, const char *attr, TMeasXmlLoadResult r,
                  const char *text, const char *sep = ".") {
        QTest::newRow(name) << QString::fromLatin1(el) << QString::fromLatin1(attr)
                            << int(r) << QString::fromUtf8(text) << QString::fromLatin1(sep);
    };
    using R = TMeasXmlLoadResult;
    row("TV missing", "TV", "", R::mxl_MissingElement, "<remove>");
    row("PV missing", "PV", "", R::mxl_MissingElement, "<remove>");
    row("Percent missing", "Percent", "", R::mxl_MissingElement, "<remove>");
    row("SV without Value", "SV", "Value", R::mxl_MissingAttribute, "<remove>");
    row("QV without Unit", "QV", "Unit", R::mxl_MissingAttribute, "<remove>");
    row("Current without UnitCode", "Current", "UnitCode", R::mxl_MissingAttribute, "<remove>");
    row("Value not a number", "TV", "Value", R::mxl_BadNumber, "12abc");
    // An empty Value is rejected as a bad number.
    row("Value empty", "TV", "Value", R::mxl_BadNumber, "");
    row("Value NaN", "SV", "Value", R::mxl_BadNumber, "NAN");
    // 1E39 exceeds the float range and is rejected, although underflow to zero is accepted in
    // loadMalformedDocuments.
    row("Value beyond a single", "SV", "Value", R::mxl_BadNumber, "1E39");
    row("Value with grouping", "PV", "Value", R::mxl_BadNumber, "1,234.5");
    // The element is written with a comma separator, and its Value is replaced with a dot form.
    // Reading with the comma therefore fails.
    row("Value with the other separator", "PV", "Value", R::mxl_BadNumber, "1.5", ",");
    row("UnitCode not a number", "QV", "UnitCode", R::mxl_BadNumber, "x");
    // A code that does not fit an integer fails as a number, unlike an in-range code above 255,
    // which is accepted.
    row("UnitCode too big for an integer", "QV", "UnitCode", R::mxl_BadNumber, "99999999999");
    row("ClassCode not a number", "PV", "ClassCode", R::mxl_BadNumber, "3.5");
}

void TstMeasBlock::loadFailures()
{
    QFETCH(QString, failing);
    QFETCH(QString, attribute);
    QFETCH(int, result);
    QFETCH(QString, badText);
    QFETCH(QString, separator);
    const QChar sep = separator.at(0);

    THART_GenericMeasBlock src;
    FillAll(src);
    // PV and SV are changed so the source differs from the destination in PV, SV, QV class,
    // Current and Percent, and stored values can be told from untouched ones.
    src.SetPV(7.0f);
    src.SetSV(8.0f);
    QDomDocument doc;
    QDomElement root = Written(src, doc, sep);
    QVERIFY(!root.isNull());
    QDomElement target = root.firstChildElement(failing);
    // An empty attribute removes the whole element. Otherwise the attribute is removed or replaced
    // with the row's text.
    if (attribute.isEmpty())
        root.removeChild(target);
    else if (badText == QLatin1String("<remove>"))
        target.removeAttribute(attribute);
    else
        target.setAttribute(attribute, badText);

    // The destination holds other values before the load.
    THART_GenericMeasBlock dst;
    Command3(dst, 1.0f, 1.0f, 4);
    dst.SetPercent(9.0f);
    int ends = 0;
    dst.OnEndUpdate = [&](THART_GenericMeasBlock *) { ++ends; };
    const TMeasXmlLoadStatus st = dst.LoadFromXml(root, sep);
    QCOMPARE(int(st.Result), result);
    QCOMPARE(st.Element, failing);
    QCOMPARE(st.Attribute, attribute);
    QVERIFY(!st.Text().isEmpty());
    QVERIFY(!dst.Valid());
    // Even a failed load ends its bracket with exactly one end notification and leaves the block
    // invalid and no longer updating.
    QCOMPARE(ends, 1);
    QVERIFY(!dst.IsUpdatingProgress());

    // Children before the failing one were stored, the failing one and the rest were not.
    const QStringList order{"PV", "SV", "TV", "QV", "Current", "Percent"};
    // Children are loaded in document order and loading stops at the first failure. For example,
    // failing at QV gives failAt 3: PV is 7 and SV is 8 from the source, while QV's class stays 0
    // and Current stays 1.
    const int failAt = int(order.indexOf(failing));
    QCOMPARE(dst.PV(), failAt > 0 ? 7.0f : 1.0f);
    QCOMPARE(dst.SV(), failAt > 1 ? 8.0f : 2.5f);
    QCOMPARE(dst.TV(), 3.5f); // same in source and destination
    QCOMPARE(dst.Current(), failAt > 4 ? 12.25f : 1.0f);
    // Percent is always 9, because Percent is last and every row fails at or before it.
    QCOMPARE(dst.Percent(), 9.0f);
    QCOMPARE(dst.QVClass(), failAt > 3 ? uint8_t(255) : uint8_t(0));

    // The bool form gives the same answer.
    THART_GenericMeasBlock other;
    // The bool form reports the same failure and also leaves a fresh block invalid.
    QVERIFY(!other.LoadMeasValuesFromXmlNode(root, sep));
    QVERIFY(!other.Valid());
}

void TstMeasBlock::loadMalformedDocuments_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("ok");
    QTest::newRow("not XML") << QByteArray("<MeasureValues><PV Value=") << false;
    // An empty byte array gives a document without a root element. That and the other false rows
    // must fail and leave the block invalid.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("no children") << QByteArray("<MeasureValues/>") << false;
    QTest::newRow("text children") << QByteArray("<MeasureValues>PV SV</MeasureValues>") << false;
    // The root's tag name is not checked. Unit codes keep only their low byte: 300 becomes 44, -1
    // becomes 255, and ClassCode 256 becomes 0. A padded " 2 " parses as 2, 1E-50 underflows to 0,
    // and unit texts are taken as they are.
    QTest::newRow("minimal complete")
        << QByteArray("<M><PV Value=\"1\" Unit=\"\" UnitCode=\"300\"/>"
                      "<SV Value=\" 2 \" Unit=\"x\" UnitCode=\"-1\" ClassCode=\"256\"/>"
                      "<TV Value=\"1E-50\" Unit=\"\" UnitCode=\"0\"/>"
                      "<QV Value=\"-3.5E2\" Unit=\"\" UnitCode=\"0\"/>"
                      "<Current Value=\"4\" Unit=\"\" UnitCode=\"0\"/>"
                      "<Percent Value=\"0\" Unit=\"whatever\" UnitCode=\"7\"/></M>")
        << true;
    // Children are looked up only directly under the given element, so a PV one level deeper
    // counts as missing.
    QTest::newRow("nested too deep is not found")
        << QByteArray("<M><X><PV Value=\"1\" Unit=\"\" UnitCode=\"1\"/></X></M>") << false;
}

void TstMeasBlock::loadMalformedDocuments()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, ok);
    QDomDocument doc;
    // The parse result is ignored on purpose: a parse failure leaves an empty document whose null
    // root tests the no-element case.
    doc.setContent(xml); // a parse failure leaves an empty document
    THART_GenericMeasBlock b;
    QCOMPARE(b.LoadMeasValuesFromXmlNode(doc.documentElement()), ok);
    QCOMPARE(b.Valid(), ok);
    if (ok) {
        QCOMPARE(b.PVUnitCode(), uint8_t(300 & 0xFF));
        QCOMPARE(b.SV(), 2.0f);
        QCOMPARE(b.SVUnitCode(), uint8_t(0xFF));
        QCOMPARE(b.SVClass(), uint8_t(0));
        QCOMPARE(b.TV(), 0.0f);
        QCOMPARE(b.QV(), -350.0f);
        QCOMPARE(b.Current(), 4.0f);
    }
    // A null root makes LoadFromXml report mxl_NoElement rather than a missing child.
    if (doc.documentElement().isNull())
        QCOMPARE(int(b.LoadFromXml(doc.documentElement()).Result),
                 int(TMeasXmlLoadResult::mxl_NoElement));
}

// The generated main uses QCoreApplication only. The moc include is needed because the Q_OBJECT
// test class is declared in this source file.
QTEST_GUILESS_MAIN(TstMeasBlock)
#include "tst_meas_block.moc"
