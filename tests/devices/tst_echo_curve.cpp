// SPDX-License-Identifier: GPL-3.0-or-later
// The echo curve holder: header values and their events, the point distance in every
// length unit, blocks, filling from command 184 answers, the "OscilloData" element written
// byte for byte and read back with every bad value refused, the drawn geometry and the
// SVG picture with the level echo where it belongs.
#include "devices/echo_curve.h"
#include "devices/echo_curve_geometry.h"
#include "devices/echo_curve_svg.h"

#include <QBuffer>
#include <QDomDocument>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>

#include <cmath>
#include <cstring>

using namespace orvex;

// Qt Test cases check the echo curve holder and the geometry and SVG picture built from it. Each
// slot makes its own holders, so no state passes between cases. The helpers in the anonymous
// namespace do the shared work: fillCurve builds a known curve, and elementText writes its
// OscilloData element through a QXmlStreamWriter. parse, edited and without then turn that text
// into DOM trees that are loaded back, or damaged one value at a time first. Slots with a _data
// partner run once per row and read it with QFETCH; the metatype declaration here is what lets
// TOscXmlLoadResult be a column type.
Q_DECLARE_METATYPE(TOscXmlLoadResult)

namespace {

using Holder = TOscilloscopeDataHolderForCorvanePC;

// Gives a point array whose entry i is first + i cut to a byte, so pointsFrom(40) holds 40 to 59
// for twenty points, and a start near 255 wraps round to 0. Different starts let a case tell which
// block was stored where.
TBlock_CORVANEPC::TPoints pointsFrom(int first)
{
    TBlock_CORVANEPC::TPoints p{};
    for (int i = 0; i < TBlock_CORVANEPC::PointCount; ++i)
        p[size_t(i)] = uint8_t(first + i);
    return p;
}

// Builds the four bytes of a float, most significant first, by copying its bit pattern into an
// integer and shifting it right by 24, 16, 8 and 0; 1.0f becomes 3F 80 00 00. The header answers
// in fillFromAnswers and shortAnswersRefused are assembled from these.
QByteArray be(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    QByteArray b;
    for (int s = 24; s >= 0; s -= 8)
        b.append(char(bits >> s));
    return b;
}

// Writes the holder's element as a whole document.
QByteArray elementText(const Holder &h, QChar sep = QLatin1Char('.'))
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    // Auto-formatting indents the output, and the byte-for-byte comparisons in later cases rely on
    // every call writing with this same setting.
    w.setAutoFormatting(true);
    w.writeStartDocument();
    // When the holder refuses to write, an empty array is returned and the partly written buffer
    // is dropped; xmlRoundTrip checks for this with isEmpty.
    if (!h.WriteOscilloDataElement(w, sep))
        return {};
    w.writeEndDocument();
    return out;
}

// Returns a null element when the text is not well-formed XML. The caller passes the document in
// because the returned element belongs to it.
QDomElement parse(const QByteArray &text, QDomDocument &doc)
{
    if (!doc.setContent(text))
        return {};
    return doc.documentElement();
}

// A filled holder in millimetres: 5 mm between points, the reference at point 0, a level
// echo of byte 150 at levelPoint (distance levelPoint * 5 mm).
void fillCurve(Holder &h, int blocks, int levelPoint, uint8_t unitCode = 49, const QString &unit = QStringLiteral("mm"))
{
    // Unit code and text are set first so the distances converted further down use them. A step of
    // 5 with both calibration speeds at 1 gives 5 mm between points.
    h.SetLengthUnitCode(unitCode);
    h.SetLengthUnit(unit);
    h.SetStepInBetweenPoints(5.0f);
    h.SetElecCalSpeed(1.0f);
    h.SetMechCalSpeed(1.0f);
    h.SetForcedGainValue(2);
    h.SetThresholdValue(400.0f);
    // 1.4648438 is 150 × 0.009765625 as a float, the amplitude the level byte 150 stands for at
    // 0.009765625 V per count.
    h.SetLevelAmplitude(1.4648438f);
    h.SetNumberOfBlocks(uint8_t(blocks));
    for (int b = 0; b < blocks; ++b) {
        TBlock_CORVANEPC::TPoints p{};
        for (int i = 0; i < 20; ++i) {
            const int n = b * 20 + i;
            // Point 0 is the reference byte 200, levelPoint is the level byte 150, and every other
            // point is 10, 11 or 12 by n modulo 3. With levelPoint 30 the first block starts 200,
            // 11, 12, 10.
            p[size_t(i)] = n == 0 ? 200 : n == levelPoint ? 150 : uint8_t(10 + n % 3);
        }
        // Block numbers start at 1, so loop index b is stored as block b + 1.
        h.AddOneBlockData(uint8_t(b + 1), p);
    }
    TPulsesInfo pulses;
    pulses.DelayOfRefPulse = 12;
    pulses.RefPozInWindow = 27; // no offset from the reference position
    // 1.953125 is the reference byte 200 at 0.009765625 V per count.
    pulses.RefAmplitude = 1.953125f;
    pulses.LevelWinNum = 2;
    pulses.LevelPozInWin = 40;
    pulses.LevelAmplitude = 1.4648438f;
    TOtherParamInfo other;
    other.ThresholdAmplitude_P9 = 400.0f;
    // The threshold distance is the level echo's distance, levelPoint × 5 mm, converted to the
    // chosen unit. For example, levelPoint 150 in metres gives 0.75, the distance geometryPeak
    // expects in its label.
    other.ThresholdDistance_P10 = h.ConvertDistanceInMMTo(float(levelPoint) * 5.0f);
    other.AmplitudeOfLevelPulse_P23 = 1.4648438f;
    other.GainOfLevelPulse_P22 = 2;
    other.OffsetOfMeasure_P45 = 0;
    other.PeriodOfMeasure_P46 = 200;
    // The probe ends ten points before the last point: two blocks give (40 − 10) × 5 = 150 mm.
    other.ProbeLength_P7 = h.ConvertDistanceInMMTo(float(blocks * 20 - 10) * 5.0f);
    other.TankHeight_P5 = h.ConvertDistanceInMMTo(6000.0f);
    // FinishTransfer makes the holder valid and stores both records as given, as fillFromAnswers
    // checks.
    h.FinishTransfer(pulses, other);
}

// Replaces one element's text or attribute in a written element.
QByteArray edited(const QByteArray &text, const QString &element, const QString &attribute, const QString &value)
{
    QDomDocument doc;
    doc.setContent(text);
    // The element is looked for first among the root's children and then among those of
    // BlockDatas. Only the first BlockItem can be reached that way.
    QDomElement el = doc.documentElement().firstChildElement(element);
    if (el.isNull())
        el = doc.documentElement().firstChildElement(QStringLiteral("BlockDatas")).firstChildElement(element);
    // An empty attribute name means the element's text is replaced. Every child node is removed
    // first, so the new text node is its only content.
    if (attribute.isEmpty()) {
        while (el.hasChildNodes())
            el.removeChild(el.firstChild());
        el.appendChild(doc.createTextNode(value));
    } else {
        el.setAttribute(attribute, value);
    }
    // The edited tree is serialised with QDomDocument's own formatting, so the result differs in
    // layout from elementText's output; only how it loads matters.
    return doc.toByteArray();
}

QByteArray without(const QByteArray &text, const QString &element)
{
    QDomDocument doc;
    doc.setContent(text);
    // Only the first root child with that name is removed; badDocuments passes the name with its
    // leading '-' already stripped.
    doc.documentElement().removeChild(doc.documentElement().firstChildElement(element));
    return doc.toByteArray();
}

} // namespace

// QTest runs the private slots in declaration order, and each _data slot fills the row table its
// partner reads before that partner runs.
class TestEchoCurve : public QObject {
    Q_OBJECT
private slots:
    void initialState();
    void setterEvents_data();
    void setterEvents();
    void pointDistanceFromCalSpeeds();
    void unitConversion_data();
    void unitConversion();
    void unitChangeConvertsPointDistance();
    void blocksKeepAscendingNumbers();
    void refreshingBrackets();
    void fillFromAnswers();
    void shortAnswersRefused();
    void pulseBytes();
    void xmlRoundTrip_data();
    void xmlRoundTrip();
    void xmlIdenticalBytes();
    void xmlAttributeOrder();
    void domFormMatchesStream();
    void badDocuments_data();
    void badDocuments();
    void missingBlockListKeepsBlocks();
    void geometryPoints();
    void geometryAxis_data();
    void geometryAxis();
    void geometryThreshold();
    void geometryPeak();
    void geometryHugeDistancesStayBounded();
    void svgLevelEchoAtItsDistance_data();
    void svgLevelEchoAtItsDistance();
    void svgIdenticalAndSaved();
    void svgProbeLengthLabelClearOfTheCurve_data();
    void svgProbeLengthLabelClearOfTheCurve();
};

void TestEchoCurve::initialState()
{
    Holder h;
    // These defaults are the base the other cases change: points 1 mm apart and a 2000 mm
    // threshold step until a unit or calibration speed is set, no blocks, and -1 as the last
    // refreshed index.
    QVERIFY(!h.Valid());
    QVERIFY(!h.IsRefreshingProgress());
    QCOMPARE(h.AskedGainValue(), uint8_t(3));
    QCOMPARE(h.ForcedGainValue(), uint8_t(0));
    QCOMPARE(h.DistanceBetween2PointInMM(), 1.0f);
    QCOMPARE(h.DistanceBetween2Point(), 1.0f);
    QCOMPARE(h.DistanceThresholdLepcso(), 2000.0);
    QCOMPARE(h.LengthUnitFactor(), 1.0f);
    QCOMPARE(h.BlocksNumber(), 0);
    QCOMPARE(h.LastRefreshedBlockIndex(), -1);
    QVERIFY(h.Block(0) == nullptr);
    QCOMPARE(h.PulseInfo(), TPulsesInfo{});
    QCOMPARE(h.OtherParamInfo(), TOtherParamInfo{});
}

void TestEchoCurve::setterEvents_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("expected");
    // which picks the setter in the switch below, and expected is the one event that setter must
    // raise. The last three rows show that unit code, unit text and unit factor all raise the same
    // length-unit event.
    QTest::newRow("asked gain") << 0 << int(t_data_changed_asked_gain_value);
    QTest::newRow("forced gain") << 1 << int(t_data_changed_forced_gain_value);
    QTest::newRow("step") << 2 << int(t_data_changed_step2point_value);
    QTest::newRow("threshold") << 3 << int(t_data_changed_threshold_value);
    QTest::newRow("level amplitude") << 4 << int(t_data_changed_level_amplitude);
    QTest::newRow("number of blocks") << 5 << int(t_data_changed_number_of_block);
    QTest::newRow("unit code") << 6 << int(t_data_changed_length_unit);
    QTest::newRow("unit text") << 7 << int(t_data_changed_length_unit);
    QTest::newRow("unit factor") << 8 << int(t_data_changed_length_unit);
}

void TestEchoCurve::setterEvents()
{
    QFETCH(int, which);
    QFETCH(int, expected);
    Holder h;
    QList<int> events;
    // The callback must receive the holder itself as sender. Every event type is recorded in
    // order, so any extra or repeated event shows up in the final comparison.
    h.OnDataChanged = [&](Holder *sender, TChangedDataType t) {
        QCOMPARE(sender, &h);
        events.append(int(t));
    };
    // Each setter is called twice with 2. The first call must change the value and raise one
    // event; the repeat must raise nothing.
    auto set = [&](int v) {
        switch (which) {
        case 0: h.SetAskedGainValue(uint8_t(v)); break;
        case 1: h.SetForcedGainValue(uint8_t(v)); break;
        case 2: h.SetStepInBetweenPoints(float(v)); break;
        case 3: h.SetThresholdValue(float(v)); break;
        case 4: h.SetLevelAmplitude(float(v)); break;
        case 5: h.SetNumberOfBlocks(uint8_t(v)); break;
        case 6: h.SetLengthUnitCode(uint8_t(v)); break;
        case 7: h.SetLengthUnit(QString::number(v)); break;
        case 8: h.SetLengthUnitFactor(float(v)); break;
        }
    };
    set(2);
    set(2); // the same value again: no event
    QCOMPARE(events, QList<int>{expected});
}

void TestEchoCurve::pointDistanceFromCalSpeeds()
{
    Holder h;
    // Code 45 is metres, so DistanceBetween2Point below is the millimetre distance divided by
    // 1000.
    h.SetLengthUnitCode(45);
    QList<int> events;
    h.OnDataChanged = [&](Holder *, TChangedDataType t) { events.append(int(t)); };
    // Until the calibration speeds are set, the step is stored but the distance keeps its 1 mm
    // default.
    h.SetStepInBetweenPoints(3.0f); // no calibration speed yet: the distance stays
    QCOMPARE(h.DistanceBetween2PointInMM(), 1.0f);
    h.SetElecCalSpeed(2.0f);
    h.SetMechCalSpeed(0.5f);
    // Electric 2 and mechanical 0.5 give a calibration speed of 1, so the step 3 becomes 3 mm,
    // which is 0.003 m.
    QCOMPARE(h.CalSpeed(), 1.0f);
    QCOMPARE(h.DistanceBetween2PointInMM(), 3.0f);
    QCOMPARE(h.DistanceBetween2Point(), 0.003f);
    // Setting both speeds raises the distance-changed event exactly once, not once per setter.
    QCOMPARE(events.count(int(t_data_changed_2point_distance)), 1);
    // A calibration speed of 0 or below changes nothing.
    h.SetCalSpeed(0.0f);
    h.SetStepInBetweenPoints(7.0f);
    // After SetCalSpeed(0), the new step 7 is ignored and the earlier 3 mm stays.
    QCOMPARE(h.DistanceBetween2PointInMM(), 3.0f);
}

void TestEchoCurve::unitConversion_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<float>("factor");
    QTest::addColumn<float>("expected");
    QTest::addColumn<double>("lepcso");
    // Columns are unit code, unit factor, what 1000 mm becomes, and the 2000 mm threshold step in
    // that unit. Feet divide by 304.8 and inches by 25.4, so 2000 mm gives 6.5617 ft.
    QTest::newRow("ft") << 44 << 1.0f << float(1000.0f / 304.8f) << 6.561679790026247;
    QTest::newRow("m") << 45 << 1.0f << 1.0f << 2.0;
    QTest::newRow("inch") << 47 << 1.0f << float(1000.0f / 25.4f) << 78.74015748031496;
    QTest::newRow("cm") << 48 << 1.0f << 100.0f << 200.0;
    QTest::newRow("mm") << 49 << 1.0f << 1000.0f << 2000.0;
    // Code 240 divides millimetres by the factor: 1000 / 250 = 4 and 2000 / 250 = 8. A factor of 0
    // or below, or an unknown code such as 0, falls back to millimetres.
    QTest::newRow("optional") << 240 << 250.0f << 4.0f << 8.0;
    QTest::newRow("optional factor 0 as mm") << 240 << 0.0f << 1000.0f << 2000.0;
    QTest::newRow("optional factor negative as mm") << 240 << -2.0f << 1000.0f << 2000.0;
    QTest::newRow("unknown as mm") << 0 << 1.0f << 1000.0f << 2000.0;
}

void TestEchoCurve::unitConversion()
{
    QFETCH(int, code);
    QFETCH(float, factor);
    QFETCH(float, expected);
    QFETCH(double, lepcso);
    Holder h;
    // The factor is set before the code, and every row expects the code's conversion to use that
    // factor.
    h.SetLengthUnitFactor(factor);
    h.SetLengthUnitCode(uint8_t(code));
    QCOMPARE(h.ConvertDistanceInMMTo(1000.0f), expected);
    QCOMPARE(h.DistanceThresholdLepcso(), lepcso);
}

void TestEchoCurve::unitChangeConvertsPointDistance()
{
    Holder h;
    h.SetLengthUnitCode(49);
    h.SetStepInBetweenPoints(3.0f);
    h.SetElecCalSpeed(1.0f);
    h.SetMechCalSpeed(1.0f);
    QCOMPARE(h.DistanceBetween2Point(), 3.0f);
    // Switching to centimetres turns the stored 3 mm into 0.3 cm and the threshold step into 200.
    // The millimetre value itself is untouched.
    h.SetLengthUnitCode(48);
    QCOMPARE(h.DistanceBetween2Point(), 0.3f);
    QCOMPARE(h.DistanceThresholdLepcso(), 200.0);
    QCOMPARE(h.DistanceBetween2PointInMM(), 3.0f);
}

void TestEchoCurve::blocksKeepAscendingNumbers()
{
    Holder h;
    QList<int> positions;
    // Records the index at which each block was stored or replaced, not its block number.
    h.OnBlockDataChanged = [&](Holder *, uint8_t position) { positions.append(position); };
    h.AddOneBlockData(1, pointsFrom(0));
    h.AddOneBlockData(3, pointsFrom(40));
    // Block 2 arrives after block 3, so it is inserted at index 1 and block 3 moves to index 2.
    // The reported positions so far are 0, 1, 1, and the last refreshed index is that of block 2.
    h.AddOneBlockData(2, pointsFrom(20)); // late: goes between
    QCOMPARE(h.LastRefreshedBlockIndex(), 1);
    // A repeated block number replaces the stored block in place at index 2 instead of adding a
    // fourth block.
    h.AddOneBlockData(3, pointsFrom(100)); // again: replaces
    QCOMPARE(positions, (QList<int>{0, 1, 1, 2}));
    QCOMPARE(h.BlocksNumber(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(int(h.Block(i)->BlockIndexNum()), i + 1);
    QCOMPARE(h.Block(2)->Points(), pointsFrom(100));
    QCOMPARE(h.Block(1)->BlockSize(), 20);
    // Indices past the end and negative indices both return null.
    QVERIFY(h.Block(3) == nullptr);
    QVERIFY(h.Block(-1) == nullptr);
    // AllPoints joins the three blocks of 20 points into 60.
    QCOMPARE(int(h.AllPoints().size()), 60);

    // Only two bytes are given, so points 2 to 19 of block 4 read as 0.
    h.AddOneBlockData(4, QByteArray::fromHex("0102")); // a short array: the rest count as 0
    QCOMPARE(h.Block(3)->Point(0), uint8_t(1));
    QCOMPARE(h.Block(3)->Point(1), uint8_t(2));
    QCOMPARE(h.Block(3)->Point(19), uint8_t(0));

    h.SetValidState(true);
    // Clearing the blocks also drops the valid state set just before and resets the last refreshed
    // index to -1.
    h.ClearAllBlocksData();
    QCOMPARE(h.BlocksNumber(), 0);
    QCOMPARE(h.LastRefreshedBlockIndex(), -1);
    QVERIFY(!h.Valid());
}

void TestEchoCurve::refreshingBrackets()
{
    Holder h;
    int starts = 0, ends = 0;
    h.OnStartRefreshingData = [&](Holder *) { ++starts; };
    h.OnEndRefreshingData = [&](Holder *) { ++ends; };
    // Refreshing is a flag, not a counter. An end while idle raises nothing, and a second start or
    // a second end raises nothing either, so exactly one start and one end event are counted.
    h.EndRefreshing(); // not refreshing: nothing
    h.StartRefreshing();
    h.StartRefreshing();
    QVERIFY(h.IsRefreshingProgress());
    h.EndRefreshing();
    h.EndRefreshing();
    QCOMPARE(starts, 1);
    QCOMPARE(ends, 1);
    QVERIFY(!h.IsRefreshingProgress());
}

void TestEchoCurve::fillFromAnswers()
{
    Holder h;
    // A stale block 9 and a valid state are set first to show that BeginTransfer discards both.
    h.AddOneBlockData(9, pointsFrom(0));
    h.SetValidState(true);
    // BeginTransfer(2) also records 2 as the asked gain.
    h.BeginTransfer(2);
    QCOMPARE(h.BlocksNumber(), 0);
    QVERIFY(!h.Valid());
    QCOMPARE(h.AskedGainValue(), uint8_t(2));

    // The 15-byte header is a leading 0, the forced gain 2, three big-endian floats for step 30,
    // threshold 400 and level amplitude 1.25, and the block count 2. The unit code, text and
    // factor come as separate arguments.
    const QByteArray header = QByteArray(1, 0) + QByteArray(1, 2) + be(30.0f) + be(400.0f) + be(1.25f) + QByteArray(1, 2);
    QVERIFY(h.TakeHeaderAnswer(header, 45, QStringLiteral("m"), 1.0f));
    QCOMPARE(h.LengthUnitCode(), uint8_t(45));
    QCOMPARE(h.LengthUnit(), QStringLiteral("m"));
    QCOMPARE(h.ForcedGainValue(), uint8_t(2));
    QCOMPARE(h.StepInBetweenPoints(), 30.0f);
    QCOMPARE(h.ThresholdValue(), 400.0f);
    QCOMPARE(h.LevelAmplitude(), 1.25f);
    QCOMPARE(h.NumberOfBlocks(), uint8_t(2));

    int starts = 0;
    h.OnStartRefreshingData = [&](Holder *) { ++starts; };
    for (int b = 1; b <= 2; ++b) {
        // Each block answer is two leading bytes, 1 and the block number, followed by 20 points b
        // × 20 + i. Block 2 therefore ends with 59.
        QByteArray answer = QByteArray(1, 1) + QByteArray(1, char(b));
        for (int i = 0; i < 20; ++i)
            answer.append(char(b * 20 + i));
        QVERIFY(h.TakeBlockAnswer(uint8_t(b), answer));
    }
    // The first block answer starts refreshing; the second raises no further start event.
    QCOMPARE(starts, 1);
    QVERIFY(h.IsRefreshingProgress());
    h.SetElecCalSpeed(1.5f);
    h.SetMechCalSpeed(1.0f);
    // The step 30 divided by the calibration speed 1.5 gives 20 mm, which is 0.02 in metres.
    QCOMPARE(h.DistanceBetween2PointInMM(), 20.0f);
    QCOMPARE(h.DistanceBetween2Point(), 0.02f);

    TPulsesInfo pulses;
    pulses.LevelPozInWin = 7;
    TOtherParamInfo other;
    other.ProbeLength_P7 = 6.0f;
    // FinishTransfer makes the holder valid, ends refreshing and stores the two records unchanged.
    h.FinishTransfer(pulses, other);
    QVERIFY(h.Valid());
    QVERIFY(!h.IsRefreshingProgress());
    QCOMPARE(h.PulseInfo(), pulses);
    QCOMPARE(h.OtherParamInfo(), other);
    QCOMPARE(h.BlocksNumber(), 2);
    QCOMPARE(h.Block(1)->Point(19), uint8_t(59));
}

void TestEchoCurve::shortAnswersRefused()
{
    Holder h;
    h.SetThresholdValue(5.0f);
    // A 14-byte header is one byte short of the 15 that fillFromAnswers uses, so it is refused and
    // the threshold and unit code keep their earlier values.
    QVERIFY(!h.TakeHeaderAnswer(QByteArray(14, 1), 45, QStringLiteral("m"), 1.0f));
    QCOMPARE(h.ThresholdValue(), 5.0f);
    QCOMPARE(h.LengthUnitCode(), uint8_t(0));
    // A 14-byte block answer is refused as well, and the refusal neither adds a block nor starts
    // refreshing.
    QVERIFY(!h.TakeBlockAnswer(1, QByteArray(14, 1)));
    QCOMPARE(h.BlocksNumber(), 0);
    QVERIFY(!h.IsRefreshingProgress());
    // Fifteen bytes are enough; the missing points count as 0.
    QVERIFY(h.TakeBlockAnswer(1, QByteArray(15, 7)));
    // Fifteen bytes hold the two leading bytes and 13 points, so points 0 to 12 are 7 and point 13
    // onwards is 0.
    QCOMPARE(h.Block(0)->Point(12), uint8_t(7));
    QCOMPARE(h.Block(0)->Point(13), uint8_t(0));
    // A header float that is not finite reads as 0.
    const float inf = INFINITY;
    // The infinite step is stored as 0, yet the header as a whole is still accepted along with its
    // finite threshold and amplitude.
    QVERIFY(h.TakeHeaderAnswer(QByteArray(2, 0) + be(inf) + be(1.0f) + be(1.0f) + QByteArray(1, 0), 49,
                               QStringLiteral("mm"), 1.0f));
    QCOMPARE(h.StepInBetweenPoints(), 0.0f);
}

void TestEchoCurve::pulseBytes()
{
    // The bytes map in order to delay 12, reference position 0x23 = 35, and reference amplitude
    // 0x64 = 100 counts = 0.9765625 V. Then come the reference count 1, flange window 2, flange
    // position 5, flange amplitude 0x32 = 50 counts, level window 3, level position 0xFF and level
    // count 4.
    const TPulsesInfo p = TPulsesInfo::FromPulseBytes(QByteArray::fromHex("0C2364010205320203ff0004"));
    QCOMPARE(p.DelayOfRefPulse, uint8_t(12));
    QCOMPARE(p.RefPozInWindow, uint8_t(35));
    QCOMPARE(p.RefAmplitude, 0.9765625f);
    QCOMPARE(p.NumOfRefATLStart, uint8_t(1));
    QCOMPARE(p.FlangeWinNumber, uint8_t(2));
    QCOMPARE(p.FlangePozInWin, uint8_t(5));
    QCOMPARE(p.FlangeAmplitude, float(50 * 0.009765625));
    QCOMPARE(p.LevelWinNum, uint8_t(3));
    QCOMPARE(p.LevelPozInWin, uint8_t(255));
    // Level position 255 means no level echo exists.
    QVERIFY(!p.LevelEchoExists());
    QCOMPARE(p.NumOfLevATLStart, uint8_t(4));
    // Two bytes fill only the first fields; every later field stays 0.
    const TPulsesInfo shortOne = TPulsesInfo::FromPulseBytes(QByteArray::fromHex("0C23"));
    QCOMPARE(shortOne.RefPozInWindow, uint8_t(35));
    QCOMPARE(shortOne.LevelAmplitude, 0.0f);
}

void TestEchoCurve::xmlRoundTrip_data()
{
    QTest::addColumn<QChar>("sep");
    QTest::addColumn<int>("unitCode");
    // sep is the decimal separator used both for writing and for reading. The rows cover a comma,
    // metres and the factor-based code 240.
    QTest::newRow("point, mm") << QChar(QLatin1Char('.')) << 49;
    QTest::newRow("comma, m") << QChar(QLatin1Char(',')) << 45;
    QTest::newRow("point, optional unit") << QChar(QLatin1Char('.')) << 240;
}

void TestEchoCurve::xmlRoundTrip()
{
    QFETCH(QChar, sep);
    QFETCH(int, unitCode);
    Holder h;
    // The factor 2.5 is set before filling so that code 240 converts with it. Every row must carry
    // the factor through the file unchanged.
    h.SetLengthUnitFactor(2.5f);
    fillCurve(h, 2, 30, uint8_t(unitCode), QStringLiteral("unit"));
    // PulseInfo and OtherParamInfo return references, so these lines change fields that fillCurve
    // leaves at their defaults. The fractional period also exercises the separator.
    h.PulseInfo().NumOfLevATLStart = 9;
    h.PulseInfo().FlangeAmplitude = 0.1f;
    h.OtherParamInfo().PeriodOfMeasure_P46 = 123.456f;
    const QByteArray text = elementText(h, sep);
    QVERIFY(!text.isEmpty());

    QDomDocument doc;
    const QDomElement root = parse(text, doc);
    QCOMPARE(root.tagName(), QStringLiteral("OscilloData"));
    QCOMPARE(root.firstChildElement(QStringLiteral("BlockNumber")).text(), QStringLiteral("2"));
    const QDomElement item = root.firstChildElement(QStringLiteral("BlockDatas")).firstChildElement();
    QCOMPARE(item.attribute(QStringLiteral("ID")), QStringLiteral("1"));
    const QString values = item.attribute(QStringLiteral("Values"));
    // Twenty point bytes become 40 upper-case hex digits, written two per byte in block order.
    QCOMPARE(values.size(), 40);
    QCOMPARE(values, values.toUpper());
    QVERIFY(values.startsWith(QStringLiteral("C80B0C0A")));

    Holder back;
    int ends = 0;
    back.OnEndRefreshingData = [&](Holder *) { ++ends; };
    // Loading with the same separator succeeds, makes the copy valid and raises one end-refreshing
    // event.
    QVERIFY(back.LoadOscDataFromXmlNode(root, sep));
    QVERIFY(back.Valid());
    QCOMPARE(ends, 1);
    QCOMPARE(back.Blocks(), h.Blocks());
    QCOMPARE(back.PulseInfo(), h.PulseInfo());
    QCOMPARE(back.OtherParamInfo(), h.OtherParamInfo());
    QCOMPARE(back.LengthUnit(), h.LengthUnit());
    QCOMPARE(back.LengthUnitCode(), h.LengthUnitCode());
    QCOMPARE(back.LengthUnitFactor(), h.LengthUnitFactor());
    QCOMPARE(back.ForcedGainValue(), h.ForcedGainValue());
    QCOMPARE(back.ThresholdValue(), h.ThresholdValue());
    QCOMPARE(back.LevelAmplitude(), h.LevelAmplitude());
    QCOMPARE(back.DistanceThresholdLepcso(), h.DistanceThresholdLepcso());
    QCOMPARE(back.DistanceBetween2Point(), h.DistanceBetween2Point());
    // What was read writes the same bytes again.
    QCOMPARE(elementText(back, sep), text);
}

void TestEchoCurve::xmlIdenticalBytes()
{
    Holder a, b;
    // Two holders filled the same way, and a second write of the first holder, must all give the
    // same bytes.
    fillCurve(a, 3, 45);
    fillCurve(b, 3, 45);
    const QByteArray first = elementText(a);
    QCOMPARE(elementText(b), first);
    QCOMPARE(elementText(a), first);
}

void TestEchoCurve::xmlAttributeOrder()
{
    Holder h;
    fillCurve(h, 1, 10);
    const QString text = QString::fromUtf8(elementText(h));
    // Each list names attributes or child tags in the order they must appear. Each name is
    // searched for from just after the previous match, so a name that is out of order or missing
    // fails with that name.
    const QStringList pulseOrder = {"DelayOFRefP", "RefPozInWin", "RefAmpl", "NumOfRefLS", "FlWinNum", "FlPozInWin",
                                    "FlAmpl",      "NumOfFlLS",   "LevWinNum", "LevPozInWin", "LevAmpl", "NumOfLevLS"};
    const QStringList otherOrder = {"ProbeLength", "TankHeight", "ThresAmpl", "ThresDist", "AmplOfLevelP",
                                    "GainOfLevelP", "OffsetOfMeas", "PeriodOfMeas"};
    const QStringList childOrder = {"<LengthData", "<CurrentGain", "<ThresholdValue", "<LevelAmplitude",
                                    "<ThresholdStep", "<Distance2Point", "<PulseInfos", "<OtherData",
                                    "<BlockNumber", "<BlockDatas"};
    for (const QStringList &order : {pulseOrder, otherOrder, childOrder, QStringList{"Unit=", "UnitCode=", "UnitFactor="},
                                     QStringList{"ID=", "Values="}}) {
        qsizetype at = -1;
        for (const QString &name : order) {
            const qsizetype next = text.indexOf(name, at + 1);
            QVERIFY2(next > at, qPrintable(name));
            at = next;
        }
    }
    // The threshold step is written as 2000 in millimetres. CurrentGain holds the forced gain 2
    // from fillCurve, not the default asked gain 3.
    QVERIFY(text.contains(QStringLiteral("<ThresholdStep>2000</ThresholdStep>")));
    QVERIFY(text.contains(QStringLiteral("<CurrentGain>2</CurrentGain>")));
}

void TestEchoCurve::domFormMatchesStream()
{
    Holder h;
    fillCurve(h, 2, 25);
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("OscilloData"));
    doc.appendChild(root);
    // The DOM form fills a given element with ten children, as many as the child order in
    // xmlAttributeOrder lists. Reading that element back writes the same bytes as the stream form.
    QVERIFY(h.GetOscDataInXmlNode(root));
    QCOMPARE(root.childNodes().count(), 10);
    Holder back;
    QVERIFY(back.LoadOscDataFromXmlNode(root));
    QCOMPARE(elementText(back), elementText(h));

    QDomElement none;
    // A null element is refused for both writing and reading, and LoadFromXml reports the case as
    // oxl_NoElement.
    QVERIFY(!h.GetOscDataInXmlNode(none));
    QVERIFY(!back.LoadOscDataFromXmlNode(none));
    QCOMPARE(back.LoadFromXml(none).Result, TOscXmlLoadResult::oxl_NoElement);
    QVERIFY(!back.Valid());
}

void TestEchoCurve::badDocuments_data()
{
    // Columns are the element to change (a leading '-' removes it instead), the attribute to set
    // (empty means the element's text), the new value, the expected result, and whether the block
    // held before the load is gone afterwards.
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("value");
    QTest::addColumn<TOscXmlLoadResult>("result");
    QTest::addColumn<bool>("blocksCleared");
    using R = TOscXmlLoadResult;
    // Values must be exactly 40 hex digits, so 38 or 42 characters, or a non-hex G, are block
    // errors, and block errors clear the blocks held before the load.
    QTest::newRow("38 characters") << "BlockItem" << "Values" << QString(38, QLatin1Char('A')) << R::oxl_BadBlock << true;
    QTest::newRow("42 characters") << "BlockItem" << "Values" << QString(42, QLatin1Char('A')) << R::oxl_BadBlock << true;
    QTest::newRow("not hex") << "BlockItem" << "Values" << QString(39, QLatin1Char('A')) + QLatin1Char('G')
                             << R::oxl_BadBlock << true;
    // IDs must be numbers that fit a byte; 256 is one too large.
    QTest::newRow("ID 256") << "BlockItem" << "ID" << "256" << R::oxl_BadBlock << true;
    QTest::newRow("ID not a number") << "BlockItem" << "ID" << "one" << R::oxl_BadBlock << true;
    // This row's element, attribute and value are not used, because badDocuments renumbers the
    // second item itself.
    QTest::newRow("repeated ID") << "BlockItem" << "ID" << "2" << R::oxl_BadBlock << true;
    // BlockNumber 3 with two items is a count mismatch that clears the blocks, while -1 and 257
    // fail as bad values and leave the held block in place.
    QTest::newRow("block number 3 of 2") << "BlockNumber" << "" << "3" << R::oxl_CountMismatch << true;
    QTest::newRow("block number negative") << "BlockNumber" << "" << "-1" << R::oxl_BadValue << false;
    QTest::newRow("block number 257") << "BlockNumber" << "" << "257" << R::oxl_BadValue << false;
    QTest::newRow("gain 256") << "CurrentGain" << "" << "256" << R::oxl_BadValue << false;
    QTest::newRow("gain text") << "CurrentGain" << "" << "x" << R::oxl_BadValue << false;
    // NaN, infinity and values beyond the float range, such as 1E300, are refused. With the
    // default point separator, 1,5 is not a number.
    QTest::newRow("threshold NaN") << "ThresholdValue" << "" << "NAN" << R::oxl_BadValue << false;
    QTest::newRow("threshold infinite") << "ThresholdValue" << "" << "INF" << R::oxl_BadValue << false;
    QTest::newRow("threshold beyond a single") << "ThresholdValue" << "" << "1E300" << R::oxl_BadValue << false;
    QTest::newRow("amplitude with comma") << "LevelAmplitude" << "" << "1,5" << R::oxl_BadValue << false;
    // The threshold step must be above 0, and Distance2Point must not be empty.
    QTest::newRow("threshold step 0") << "ThresholdStep" << "" << "0" << R::oxl_BadValue << false;
    QTest::newRow("threshold step negative") << "ThresholdStep" << "" << "-2000" << R::oxl_BadValue << false;
    QTest::newRow("distance empty") << "Distance2Point" << "" << "" << R::oxl_BadValue << false;
    QTest::newRow("unit code 300") << "LengthData" << "UnitCode" << "300" << R::oxl_BadValue << false;
    QTest::newRow("unit factor text") << "LengthData" << "UnitFactor" << "abc" << R::oxl_BadValue << false;
    QTest::newRow("pulse position 999") << "PulseInfos" << "LevPozInWin" << "999" << R::oxl_BadValue << false;
    QTest::newRow("pulse amplitude text") << "PulseInfos" << "RefAmpl" << "big" << R::oxl_BadValue << false;
    QTest::newRow("other gain -1") << "OtherData" << "GainOfLevelP" << "-1" << R::oxl_BadValue << false;
    QTest::newRow("probe length NaN") << "OtherData" << "ProbeLength" << "NAN" << R::oxl_BadValue << false;
    // Each of these four children is required; its absence is reported as a missing child and
    // leaves the held block.
    QTest::newRow("no LengthData") << "-LengthData" << "" << "" << R::oxl_MissingChild << false;
    QTest::newRow("no PulseInfos") << "-PulseInfos" << "" << "" << R::oxl_MissingChild << false;
    QTest::newRow("no OtherData") << "-OtherData" << "" << "" << R::oxl_MissingChild << false;
    QTest::newRow("no BlockNumber") << "-BlockNumber" << "" << "" << R::oxl_MissingChild << false;
}

void TestEchoCurve::badDocuments()
{
    QFETCH(QString, element);
    QFETCH(QString, attribute);
    QFETCH(QString, value);
    QFETCH(TOscXmlLoadResult, result);
    QFETCH(bool, blocksCleared);
    Holder h;
    fillCurve(h, 2, 25);
    QByteArray text = elementText(h);
    if (element.startsWith(QLatin1Char('-')))
        text = without(text, element.mid(1));
    else if (QTest::currentDataTag() == QByteArray("repeated ID")) {
        // The second item takes the number of the first.
        QDomDocument doc;
        // The second BlockItem is given ID 1, the same number as the first.
        doc.setContent(text);
        doc.documentElement()
            .firstChildElement(QStringLiteral("BlockDatas"))
            .lastChildElement()
            .setAttribute(QStringLiteral("ID"), QStringLiteral("1"));
        text = doc.toByteArray();
    } else
        text = edited(text, element, attribute, value);

    Holder back;
    // Block 7 stands for data held before the load, so BlocksNumber afterwards shows whether the
    // failure cleared it.
    back.AddOneBlockData(7, pointsFrom(1)); // blocks held before the load
    QDomDocument doc;
    const QDomElement root = parse(text, doc);
    QVERIFY(!root.isNull());
    const TOscXmlLoadStatus status = back.LoadFromXml(root);
    QCOMPARE(status.Result, result);
    // Every failure carries a non-empty text and leaves the holder invalid and not refreshing.
    QVERIFY(!status.Text().isEmpty());
    QVERIFY(!back.Valid());
    QVERIFY(!back.IsRefreshingProgress());
    QCOMPARE(back.BlocksNumber(), blocksCleared ? 0 : 1);
}

void TestEchoCurve::missingBlockListKeepsBlocks()
{
    Holder h;
    fillCurve(h, 2, 25);
    QDomDocument doc;
    // Without BlockDatas the load fails as a missing child but keeps the held block. Values read
    // before that point are not rolled back either.
    const QDomElement root = parse(without(elementText(h), QStringLiteral("BlockDatas")), doc);
    Holder back;
    back.AddOneBlockData(7, pointsFrom(1));
    QCOMPARE(back.LoadFromXml(root).Result, TOscXmlLoadResult::oxl_MissingChild);
    QCOMPARE(back.BlocksNumber(), 1);
    QVERIFY(!back.Valid());
    // Values read before the failure stay.
    QCOMPARE(back.ThresholdValue(), 400.0f);
}

void TestEchoCurve::geometryPoints()
{
    Holder h;
    h.SetLengthUnitCode(49);
    h.SetStepInBetweenPoints(5.0f);
    h.SetElecCalSpeed(1.0f);
    h.SetMechCalSpeed(1.0f);
    // Block 1 has 100 at point 0 and zeros after it; block 2 holds 0 to 19.
    TBlock_CORVANEPC::TPoints p{};
    p[0] = 100;
    h.AddOneBlockData(1, p);
    h.AddOneBlockData(2, pointsFrom(0));
    // Reference position 35 puts the zero two points in, where fillCurve's 27 gives no offset. The
    // first point therefore sits at −2 × 5 = −10 mm.
    h.PulseInfo().RefPozInWindow = 35;
    const TEchoCurveGeometry g = EchoCurveGeometry(h);
    QCOMPARE(g.ZeroOffsetPoints, 2);
    QCOMPARE(int(g.Curve.size()), 40);
    QCOMPARE(g.Curve[0].X, -10.0);
    // Y is the byte in volts at 0.009765625 per count, so 100 gives 0.9765625 and 19 gives
    // 0.185546875.
    QCOMPARE(g.Curve[0].Y, 0.9765625);
    QCOMPARE(g.Curve[39].X, -10.0 + 39 * 5.0);
    QCOMPARE(g.Curve[39].Y, 19 * 0.009765625);

    // The offset of measure is in millimetres whatever the unit: 100 mm over 5 mm points.
    h.OtherParamInfo().OffsetOfMeasure_P45 = 100.0f;
    h.SetLengthUnitCode(45);
    const TEchoCurveGeometry m = EchoCurveGeometry(h);
    // 100 mm of measure offset at 5 mm per point adds 20 points to the reference's 2. In metres
    // the first X is then −22 × 0.005.
    QCOMPARE(m.ZeroOffsetPoints, 22);
    QCOMPARE(m.Curve[0].X, -22 * double(0.005f));

    // No point distance: no offset.
    Holder zero;
    zero.SetElecCalSpeed(1.0f);
    // No step was set, so the calibrated distance is 0, and the offset comes out as neither points
    // nor a shifted first X.
    zero.SetMechCalSpeed(1.0f); // step 0: points 0 mm apart
    QCOMPARE(zero.DistanceBetween2Point(), 0.0f);
    QCOMPARE(EchoCurveGeometry(zero).ZeroOffsetPoints, 0);
    QCOMPARE(EchoCurveGeometry(zero).FirstX, 0.0);
}

void TestEchoCurve::geometryAxis_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("increment");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("label");
    // Millimetres label in whole units, centimetres to one decimal and the other units to three.
    // So 1.23456 shows as 1.235, 1.2 or 1.
    QTest::newRow("ft") << 44 << "ft" << 0.001 << "0.###" << "1.235 ft";
    QTest::newRow("m") << 45 << "m" << 0.001 << "0.###" << "1.235 m";
    QTest::newRow("inch") << 47 << "inch" << 0.001 << "0.###" << "1.235 inch";
    QTest::newRow("cm") << 48 << "cm" << 0.1 << "0.#" << "1.2 cm";
    QTest::newRow("mm") << 49 << "mm" << 1.0 << "0" << "1 mm";
    QTest::newRow("optional") << 240 << "unit" << 0.001 << "0.###" << "1.235 unit";
}

void TestEchoCurve::geometryAxis()
{
    QFETCH(int, code);
    QFETCH(QString, unit);
    QFETCH(double, increment);
    QFETCH(QString, format);
    QFETCH(QString, label);
    Holder h;
    h.SetLengthUnitCode(uint8_t(code));
    h.SetLengthUnit(unit);
    const TEchoCurveGeometry g = EchoCurveGeometry(h);
    // The title puts the unit text in brackets. With false, DistanceText leaves the unit off, and
    // 2.0 shows as 2 in every format.
    QCOMPARE(g.DistanceTitle, QStringLiteral("Distance [%1]").arg(unit));
    QCOMPARE(g.LabelIncrement, increment);
    QCOMPARE(g.LabelFormat, format);
    QCOMPARE(g.DistanceText(1.23456), label);
    QCOMPARE(g.DistanceText(2.0, false), QStringLiteral("2"));
    // The probe length label breaks its two words with a carriage return.
    QCOMPARE(g.ProbeLengthLabel, QStringLiteral("Probe\rLength"));
}

void TestEchoCurve::geometryThreshold()
{
    // 10,000 mm of curve in millimetres, a threshold of 500 mV.
    Holder h;
    // 100 blocks of 20 points at 5 mm span 10,000 mm, with the level echo at point 1500, which is
    // 7,500 mm.
    fillCurve(h, 100, 1500);
    h.OtherParamInfo().ThresholdAmplitude_P9 = 500.0f;
    h.PulseInfo().LevelPozInWin = TPulsesInfo::NoLevelPosition; // no level echo: no shift
    TEchoCurveGeometry g = EchoCurveGeometry(h);
    QVERIFY(!g.LevelEchoExists);
    QVERIFY(!g.Threshold.empty());
    QCOMPARE(g.Threshold.front().X, 0.0);
    QCOMPARE(g.Threshold.front().Y, 0.5);
    QVERIFY(g.Threshold.back().X < g.Curve.back().X);
    // Falling by 50 mV every 2,000 mm (the point after x reaches 2,000 mm).
    auto at = [&](double x) {
        for (const TEchoCurvePoint &p : g.Threshold)
            if (p.X >= x)
                return p.Y;
        return -1.0;
    };
    QCOMPARE(at(1999), 0.5);
    QCOMPARE(at(2001), 0.45);
    QCOMPARE(at(4001), 0.40);
    QCOMPARE(at(9001), 0.30);

    // With a level echo the line passes through the threshold at the threshold distance
    // (7,500 mm), so everything before it lies higher.
    h.PulseInfo().LevelPozInWin = 40;
    g = EchoCurveGeometry(h);
    QVERIFY(g.LevelEchoExists);
    const auto hit = std::find_if(g.Threshold.begin(), g.Threshold.end(),
                                  [](const TEchoCurvePoint &p) { return p.X == 7500.0; });
    QVERIFY(hit != g.Threshold.end());
    QCOMPARE(hit->Y, 0.5);
    // The 0.5 band now covers 7,500 mm, so the line starts three 50 mV steps higher at 0.65 and is
    // 0.45 past 8,000 mm.
    QCOMPARE(g.Threshold.front().Y, 0.65);
    QCOMPARE(at(9001), 0.45);
    // Ascending distances all along.
    for (size_t i = 1; i < g.Threshold.size(); ++i)
        QVERIFY(g.Threshold[i].X >= g.Threshold[i - 1].X);

    // A high threshold far along is cut at 0, never below.
    h.OtherParamInfo().ThresholdAmplitude_P9 = 50.0f;
    // The threshold distance is in the holder's unit, millimetres here. The 50 mV threshold drops
    // to 0 one step later and stays there.
    h.OtherParamInfo().ThresholdDistance_P10 = 1000.0f;
    g = EchoCurveGeometry(h);
    QCOMPARE(at(1000), 0.05);
    QCOMPARE(at(9001), 0.0);
    for (const TEchoCurvePoint &p : g.Threshold)
        QVERIFY(p.Y >= 0.0);
}

void TestEchoCurve::geometryPeak()
{
    Holder h;
    // Metres with the level echo at point 150 put the peak at 0.75 m.
    fillCurve(h, 10, 150, 45, QStringLiteral("m"));
    TEchoCurveGeometry g = EchoCurveGeometry(h);
    QVERIFY(g.HasPeak);
    QCOMPARE(g.Peak.X, double(h.OtherParamInfo().ThresholdDistance_P10));
    QCOMPARE(g.Peak.Y, double(1.4648438f)); // the level pulse amplitude, gains equal
    // The peak label stacks amplitude with gain, the distance, and the words Selected peak on
    // lines split by carriage returns. The threshold prints in mV and amplitudes print with three
    // decimals.
    QCOMPARE(g.PeakLabel, QStringLiteral("1.465 V G2\r0.75 m\rSelected peak"));
    QCOMPARE(g.ThresholdText, QStringLiteral("400 mV"));
    QCOMPARE(g.LevelAmplitudeText, QStringLiteral("1.465 V"));
    QCOMPARE(g.CurrentGainText, QStringLiteral("2"));

    // Another gain than the level pulse's: the curve's own level amplitude.
    h.SetForcedGainValue(3);
    h.SetLevelAmplitude(2.0f);
    g = EchoCurveGeometry(h);
    QCOMPARE(g.Peak.Y, 2.0);
    // No amplitude, no marker; no level echo, no marker; no blocks, no marker.
    h.SetLevelAmplitude(0.0f);
    QVERIFY(!EchoCurveGeometry(h).HasPeak);
    h.SetLevelAmplitude(2.0f);
    h.PulseInfo().LevelPozInWin = TPulsesInfo::NoLevelPosition;
    QVERIFY(!EchoCurveGeometry(h).HasPeak);
    h.PulseInfo().LevelPozInWin = 3;
    // Level position 3 restores an echo, so here only the missing blocks can remove the marker.
    h.ClearAllBlocksData();
    QVERIFY(!EchoCurveGeometry(h).HasPeak);
}

void TestEchoCurve::geometryHugeDistancesStayBounded()
{
    // Values a file may carry: an enormous point distance must not make endless lines.
    Holder h;
    fillCurve(h, 5, 50);
    QDomDocument doc;
    // 3E38 is close to the float maximum, and loading must still accept it.
    const QDomElement root = parse(edited(elementText(h), QStringLiteral("Distance2Point"), {}, QStringLiteral("3E38")), doc);
    Holder back;
    QVERIFY(back.LoadOscDataFromXmlNode(root));
    const TEchoCurveGeometry g = EchoCurveGeometry(back);
    // Five blocks still give 100 curve points, and the threshold line stays within
    // kMaxThresholdPoints plus 2.
    QCOMPARE(int(g.Curve.size()), 100);
    QVERIFY(int(g.Threshold.size()) <= kMaxThresholdPoints + 2);
    // The SVG for such a holder must still parse as XML.
    const QByteArray svg = EchoCurveSvg(back);
    QDomDocument svgDoc;
    QVERIFY(svgDoc.setContent(svg));
}

void TestEchoCurve::svgLevelEchoAtItsDistance_data()
{
    QTest::addColumn<int>("unitCode");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("levelPoint");
    // Each row puts the level echo at a different point and unit, so the check does not hold only
    // for millimetre numbers.
    QTest::newRow("mm") << 49 << "mm" << 150;
    QTest::newRow("m") << 45 << "m" << 333;
    QTest::newRow("ft") << 44 << "ft" << 77;
}

void TestEchoCurve::svgLevelEchoAtItsDistance()
{
    QFETCH(int, unitCode);
    QFETCH(QString, unit);
    QFETCH(int, levelPoint);
    Holder h;
    fillCurve(h, 20, levelPoint, uint8_t(unitCode), unit);
    const QByteArray svg = EchoCurveSvg(h);
    const TEchoCurveGeometry g = EchoCurveGeometry(h);
    const TEchoSvgLayout layout = EchoSvgLayout(g);
    // The expected distance is computed exactly as fillCurve computed the threshold distance.
    const double levelDistance = double(h.ConvertDistanceInMMTo(float(levelPoint) * 5.0f));

    QXmlStreamReader r(svg);
    double markX = -1, curvePeakX = -1, referenceX = -1;
    bool distanceTitle = false;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = r.attributes();
        const QString cls = a.value(QStringLiteral("class")).toString();
        if (r.name() == QLatin1String("g") && (cls == QLatin1String("level-echo") || cls == QLatin1String("reference-pulse"))) {
            // The group's attributes were taken before this step, and x1 comes from its first
            // child. A group without data-distance leaves -1, so the comparisons below fail.
            r.readNextStartElement(); // its line
            (cls == QLatin1String("level-echo") ? markX : referenceX) = a.value(QStringLiteral("data-distance")).isEmpty()
                ? -1
                : r.attributes().value(QStringLiteral("x1")).toDouble();
        } else if (r.name() == QLatin1String("polyline") && cls == QLatin1String("curve")) {
            // The highest point after the reference pulse is the level echo.
            double best = 1e9;
            int n = 0;
            for (const QString &pt : a.value(QStringLiteral("points")).toString().split(QLatin1Char(' '))) {
                const double y = pt.section(QLatin1Char(','), 1, 1).toDouble();
                // n++ > 5 skips the first six points, which include the reference pulse at point
                // 0. Among the rest, the smallest SVG y, the highest point drawn, is the level
                // byte 150.
                if (n++ > 5 && y < best) {
                    best = y;
                    curvePeakX = pt.section(QLatin1Char(','), 0, 0).toDouble();
                }
            }
        } else if (r.name() == QLatin1String("text") && cls == QLatin1String("distance-title")) {
            distanceTitle = r.readElementText() == QStringLiteral("Distance [%1]").arg(unit);
        }
    }
    QVERIFY2(!r.hasError(), qPrintable(r.errorString()));
    QVERIFY(distanceTitle);
    // The marker and the curve's top must both lie at the layout's MapX of the level distance, and
    // the reference at MapX of 0, compared to two decimals.
    QCOMPARE(QString::number(markX, 'f', 2), QString::number(layout.MapX(levelDistance), 'f', 2));
    QCOMPARE(QString::number(curvePeakX, 'f', 2), QString::number(layout.MapX(levelDistance), 'f', 2));
    QCOMPARE(QString::number(referenceX, 'f', 2), QString::number(layout.MapX(0.0), 'f', 2));
    QVERIFY(svg.contains("Selected peak"));
    // data-distance holds the level distance as DistanceText writes it without the unit.
    QVERIFY(svg.contains("data-distance=\"" + g.DistanceText(levelDistance, false).toUtf8() + "\""));
}

void TestEchoCurve::svgProbeLengthLabelClearOfTheCurve_data()
{
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("levelPoint");
    // The rows cover a probe end near the right edge, a level echo at point 190 where a ten-block
    // probe ends ((200 − 10) × 5 mm), and a three-block curve.
    QTest::newRow("probe end near the plot's right edge") << 10 << 60;
    QTest::newRow("level echo at the probe's end") << 10 << 190;
    QTest::newRow("short curve") << 3 << 20;
}

// The "Probe Length" label stands inside the plot and clear of the curve and the threshold:
// no point of either lies in its box.
void TestEchoCurve::svgProbeLengthLabelClearOfTheCurve()
{
    QFETCH(int, blocks);
    QFETCH(int, levelPoint);
    Holder h;
    fillCurve(h, blocks, levelPoint);
    const QByteArray svg = EchoCurveSvg(h);
    const TEchoSvgLayout l = EchoSvgLayout(EchoCurveGeometry(h));
    QDomDocument doc;
    QVERIFY(doc.setContent(svg));
    QList<QPointF> points;
    QDomElement label;
    QList<QDomElement> all;
    // walk gathers every element depth first, so polylines and the label are found at any nesting
    // depth.
    std::function<void(const QDomElement &)> walk = [&](const QDomElement &e) {
        all << e;
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            walk(c);
    };
    walk(doc.documentElement());
    for (const QDomElement &e : all) {
        const QString cls = e.attribute(QStringLiteral("class"));
        // All polylines, curve and threshold alike, feed the set of points that must stay out of
        // the label.
        if (e.tagName() == QLatin1String("polyline"))
            for (const QString &pt : e.attribute(QStringLiteral("points")).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                points << QPointF(pt.section(QLatin1Char(','), 0, 0).toDouble(), pt.section(QLatin1Char(','), 1, 1).toDouble());
        if (e.tagName() == QLatin1String("g") && cls == QLatin1String("probe-length"))
            label = e.elementsByTagName(QStringLiteral("text")).at(0).toElement();
    }
    QVERIFY(!label.isNull());
    QVERIFY(points.size() > 20);
    const QDomNodeList spans = label.elementsByTagName(QStringLiteral("tspan"));
    const int lines = std::max(1, int(spans.size()));
    qsizetype longest = 0;
    for (int i = 0; i < spans.size(); ++i)
        longest = std::max(longest, spans.at(i).toElement().text().size());
    // The box is an estimate: 7.5 units per character of the longest line, 14.4 between lines, 14
    // high for a line, and starting 11 above the baseline y. With text-anchor start it extends to
    // the right of x, otherwise to the left.
    const double width = double(longest) * 7.5;
    const double x = label.attribute(QStringLiteral("x")).toDouble(), y = label.attribute(QStringLiteral("y")).toDouble();
    const bool start = label.attribute(QStringLiteral("text-anchor")) == QLatin1String("start");
    const QRectF box(start ? x : x - width, y - 11, width, (lines - 1) * 14.4 + 14);
    // The box must lie inside the plot area, with 0.01 of slack on the right for rounding.
    QVERIFY2(box.left() >= l.Left && box.right() <= l.Left + l.PlotWidth + 0.01, qPrintable(QString::number(box.right())));
    QVERIFY(box.top() >= l.Top && box.bottom() <= l.Top + l.PlotHeight);
    for (const QPointF &p : points)
        QVERIFY2(!box.contains(p), qPrintable(QStringLiteral("curve point %1,%2 in the label at %3,%4")
                                                  .arg(p.x()).arg(p.y()).arg(box.left()).arg(box.top())));
}

void TestEchoCurve::svgIdenticalAndSaved()
{
    Holder h;
    fillCurve(h, 4, 30);
    TEchoSvgOptions options;
    // The title carries <, >, & and a control character, and the picture must still be well-formed
    // XML.
    options.Title = QStringLiteral("LT-101 <tank> & \x01 co");
    const QByteArray svg = EchoCurveSvg(h, options);
    // Two builds with the same options must give the same bytes, and the saved file must equal
    // them too.
    QCOMPARE(EchoCurveSvg(h, options), svg);
    QDomDocument doc;
    QVERIFY(doc.setContent(svg));
    QCOMPARE(doc.documentElement().tagName(), QStringLiteral("svg"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("curve.svg"));
    QString error;
    QVERIFY(SaveEchoCurveSvg(h, path, &error, options));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), svg);
    // A path in a missing folder fails the save and fills the error text.
    QVERIFY(!SaveEchoCurveSvg(h, dir.filePath(QStringLiteral("no/such/folder/curve.svg")), &error));
    QVERIFY(!error.isEmpty());

    // An empty holder still gives a picture.
    Holder empty;
    // Even a holder with no blocks gives a well-formed SVG.
    QVERIFY(doc.setContent(EchoCurveSvg(empty)));
}

// No GUI application is created. The moc output is included because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_GUILESS_MAIN(TestEchoCurve)
#include "tst_echo_curve.moc"
