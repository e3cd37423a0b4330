// SPDX-License-Identifier: GPL-3.0-or-later
// One parameter item: initial state, number texts, limits, value texts under two
// locales, four-character packing, digit access, access bits, confirmation and the
// order of its notifications.
#include "params/param_item.h"
#include "params/param_items.h"

#include <QLocale>
#include <QTest>

#include <cmath>

using namespace orvex;

namespace {

// Drives TParameterItem through QtTest cases. Each *_data function builds named rows, and its
// paired test fetches one row into a fresh item, applies setters and compares getters or recorded
// notifications. Number texts are checked under the comma-decimal default locale that init
// installs, while valueTexts swaps the locale per row. The Recorder helper hooks a registered link
// and the item's own handlers and logs each call as text, so tests can compare exact call
// sequences. Tests that need a list index or list-level events take their items from
// TParameterItems::AddUsed.
QLocale comma() { return QLocale(QLocale::German, QLocale::Germany); }
// Point-decimal locale whose group separator is a comma, so grouped and decimal texts read
// differently from comma(): 4321.5 with three decimals gives "4,321.500" here and "4.321,500"
// under comma().
QLocale point() { return QLocale(QLocale::English, QLocale::UnitedStates); }

// Records every call an item makes to a link and to its own events, in order.
struct Recorder {
    // One entry per call, formatted as "<tag>.<event> ...". The numbers come from
    // QString::arg(float), so 10.5 shows as "10.5" and 10 as "10", which is what the expected
    // lists in limits_data and updateBracket rely on.
    QStringList calls;
    // Registered with the item by address, and the lambdas capture this, so a Recorder must stay
    // in place and outlive any call on the item that can still notify.
    TParamEventsLink link;
    // The tag prefixes every link entry, so several recorders on one item can be told apart in the
    // order checks.
    explicit Recorder(TParameterItem &item, const QString &tag = QStringLiteral("link"))
    {
        link.OnChanged = [this, tag](TParameterItem *, int) { calls << tag + QStringLiteral(".changed"); };
        link.OnValueChange = [this, tag](TParameterItem *, float n, float o) {
            calls << QStringLiteral("%1.value %2<-%3").arg(tag).arg(n).arg(o);
        };
        link.OnValueTooBig = [this, tag](TParameterItem *, float max, float v) {
            calls << QStringLiteral("%1.big %2 %3").arg(tag).arg(max).arg(v);
        };
        link.OnValueTooSmall = [this, tag](TParameterItem *, float min, float v) {
            calls << QStringLiteral("%1.small %2 %3").arg(tag).arg(min).arg(v);
        };
        // Registration happens last, after all four link handlers are set, so the first call the
        // item makes already finds them in place.
        item.RegisterLink(&link);
    }
    // Replaces the item's own four handlers, dropping any set before, and logs them under the
    // fixed tag "item". Link and item entries share one list, so the relative order of link and
    // item notes is visible.
    void own(TParameterItem &item)
    {
        item.OnItemChanged = [this](TParameterItem *, int) { calls << QStringLiteral("item.changed"); };
        item.OnItemValueChange = [this](TParameterItem *, float n, float o) {
            calls << QStringLiteral("item.value %1<-%2").arg(n).arg(o);
        };
        item.OnItemValueTooBig = [this](TParameterItem *, float max, float v) {
            calls << QStringLiteral("item.big %1 %2").arg(max).arg(v);
        };
        item.OnItemValueTooSmall = [this](TParameterItem *, float min, float v) {
            calls << QStringLiteral("item.small %1 %2").arg(min).arg(v);
        };
    }
};

} // namespace

// Each private slot is a QtTest case. A slot named X_data supplies the rows for the slot X, which
// QtTest runs once per row.
class TestParamItem : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init before every run of a test, including each data row, so a locale chosen
    // inside valueTexts never leaks into the next case.
    void init() { QLocale::setDefault(comma()); }
    // Restores the C locale once all tests are done, so nothing run after this class sees the
    // German default.
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

    void newItem();
    void numStr_data();
    void numStr();
    void numberId();
    void limits_data();
    void limits();
    void sameValueAgain();
    void valueTexts_data();
    void valueTexts();
    void decimalsRebuildTexts();
    void defaultTextByType();
    void packing_data();
    void packing();
    void string4Assignments();
    void freeText();
    void getDigit_data();
    void getDigit();
    void setDigit_data();
    void setDigit();
    void setDigitByCode_data();
    void setDigitByCode();
    void integerValue_data();
    void integerValue();
    void security_data();
    void security();
    void securityMirrors();
    void segmentation();
    void notificationOrder();
    void updateBracket();
    void confirmationCycle();
    void freeTextRollback();
    void resetDefault();
};

// Checks a default-constructed item. Its number is -1 but its display name is the placeholder
// "Pxx", and its value text already follows the comma locale with three decimals, e.g. "0,000".
void TestParamItem::newItem()
{
    TParameterItem item;
    QCOMPARE(item.ParameterNumberID(), -1);
    QCOMPARE(item.DisplayName(), QStringLiteral("Pxx"));
    QCOMPARE(item.Value(), 0.0f);
    QCOMPARE(item.ValueInStr(), QStringLiteral("0,000"));
    QCOMPARE(item.DefaultValueInStr(), QStringLiteral("0,000"));
    QCOMPARE(item.ValueDecimalNum(), quint8(3));
    QVERIFY(item.ValueUnitDimVisible());
    QCOMPARE(item.ParamGroup(), pt_Normal);
    QCOMPARE(item.StatusIndex(), -1);
    QCOMPARE(item.ValueType(), t_pvalue_single);
    QVERIFY(!item.Used());
    // A fresh single item reports all four digit positions free, unlike the integer cases in
    // segmentation.
    QCOMPARE(item.DigitSegmentedTypeUsedFree(), (TParamDigitSegmentedSet{DigitA, DigitB, DigitC, DigitD}));
}

// An accepted text is stored upper-cased but not re-padded ("p7" gives "P7", "P05" stays "P05"). A
// refused text leaves the earlier number 12 and "P12" untouched. The empty text is accepted and
// clears the number to -1.
void TestParamItem::numStr_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("numStr");
    QTest::addColumn<int>("number");
    QTest::newRow("lower case") << "p7" << true << "P7" << 7;
    QTest::newRow("padded") << "P05" << true << "P05" << 5;
    QTest::newRow("empty") << "" << true << "" << -1;
    QTest::newRow("other letter") << "Q7" << false << "P12" << 12;
    QTest::newRow("negative") << "P-1" << false << "P12" << 12;
    QTest::newRow("not a number") << "Px" << false << "P12" << 12;
    QTest::newRow("letter only") << "P" << false << "P12" << 12;
    // Eleven digits exceed a 32-bit int, so parsing must fail instead of wrapping.
    QTest::newRow("beyond 32 bits") << "P99999999999" << false << "P12" << 12;
}

void TestParamItem::numStr()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, numStr);
    QFETCH(int, number);
    TParameterItem item;
    // Set before the counter is installed, so only the SetNumStr call below is counted. The test
    // expects it never to notify, accepted or not.
    item.SetParameterNumberID(12);
    int notes = 0;
    item.OnItemChanged = [&](TParameterItem *, int) { ++notes; };
    QCOMPARE(item.SetNumStr(text), accepted);
    QCOMPARE(item.NumStr(), numStr);
    QCOMPARE(item.ParameterNumberID(), number);
    QCOMPARE(notes, 0);
}

// Unlike SetNumStr, setting the number builds the text itself and pads it to at least two digits:
// 5 gives "P05" and 123 gives "P123".
void TestParamItem::numberId()
{
    TParameterItem item;
    int notes = 0;
    item.OnItemChanged = [&](TParameterItem *, int) { ++notes; };
    item.SetParameterNumberID(5);
    QCOMPARE(item.NumStr(), QStringLiteral("P05"));
    QCOMPARE(item.DisplayName(), QStringLiteral("P05"));
    item.SetParameterNumberID(5);
    // The repeated 5 brings no second note, so only real changes notify.
    QCOMPARE(notes, 1);
    item.SetParameterNumberID(123);
    QCOMPARE(item.NumStr(), QStringLiteral("P123"));
    // Any negative number falls back to -1 with an empty text. Together with 5 and 123 that makes
    // three notes.
    item.SetParameterNumberID(-7);
    QCOMPARE(item.ParameterNumberID(), -1);
    QCOMPARE(item.NumStr(), QString());
    QCOMPARE(notes, 3);
}

// Limits are checked only when their check flag is on, and both ends are inclusive. A refusal
// fires the link note before the item's own note for each side broken.
void TestParamItem::limits_data()
{
    QTest::addColumn<float>("min");
    QTest::addColumn<bool>("minCheck");
    QTest::addColumn<float>("max");
    QTest::addColumn<bool>("maxCheck");
    QTest::addColumn<float>("x");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("events");
    const QStringList none;
    QTest::newRow("upper bound inclusive") << 0.f << true << 10.f << true << 10.f << true << none;
    QTest::newRow("lower bound inclusive") << 0.f << true << 10.f << true << 0.f << true << none;
    QTest::newRow("too big") << 0.f << true << 10.f << true << 10.5f << false
                             << QStringList{"link.big 10 10.5", "item.big 10 10.5"};
    QTest::newRow("too small") << 0.f << true << 10.f << true << -0.1f << false
                               << QStringList{"link.small 0 -0.1", "item.small 0 -0.1"};
    // With min 5 above max 1, the value 3 breaks both. The upper-limit notes come before the
    // lower-limit notes.
    QTest::newRow("inverted limits fire both") << 5.f << true << 1.f << true << 3.f << false
                                               << QStringList{"link.big 1 3", "item.big 1 3", "link.small 5 3",
                                                              "item.small 5 3"};
    QTest::newRow("only upper on") << 0.f << false << 10.f << true << -50.f << true << none;
    QTest::newRow("only upper on, above") << 0.f << false << 10.f << true << 11.f << false
                                          << QStringList{"link.big 10 11", "item.big 10 11"};
    QTest::newRow("only lower on") << 0.f << true << 10.f << false << 500.f << true << none;
    QTest::newRow("only lower on, below") << 0.f << true << 10.f << false << -1.f << false
                                          << QStringList{"link.small 0 -1", "item.small 0 -1"};
    QTest::newRow("none on") << 0.f << false << 10.f << false << 1e30f << true << none;
    // NaN is refused with no notes even though both checks are off, since no comparison can place
    // it.
    QTest::newRow("not a number refused") << 0.f << false << 0.f << false << std::nanf("") << false << none;
}

void TestParamItem::limits()
{
    QFETCH(float, min);
    QFETCH(bool, minCheck);
    QFETCH(float, max);
    QFETCH(bool, maxCheck);
    QFETCH(float, x);
    QFETCH(bool, accepted);
    QFETCH(QStringList, events);
    TParameterItem item;
    // Gives a known prior value, 2, so a refused assignment can be told apart from an accepted
    // one.
    item.SetValue(2);
    item.SetMinValue(min);
    item.SetMinValueCheck(minCheck);
    item.SetMaxValue(max);
    item.SetMaxValueCheck(maxCheck);
    // The probe runs before the recorder is attached, so only notes from SetValue below are
    // compared.
    QCOMPARE(item.ThisValueIsPossibleAssignIn(x), accepted);
    Recorder rec(item);
    rec.own(item);
    QCOMPARE(item.SetValue(x), accepted);
    QStringList limitEvents;
    // Keeps only limit notes, because an accepted value also produces changed and value notes.
    for (const QString &c : rec.calls) {
        if (c.contains(QLatin1String(".big")) || c.contains(QLatin1String(".small")))
            limitEvents << c;
    }
    QCOMPARE(limitEvents, events);
    QCOMPARE(item.Value(), accepted ? x : 2.0f);
    // OldValue is 2 in both outcomes, so even a refused assignment leaves OldValue at the value
    // the item held before the call.
    QCOMPARE(item.OldValue(), 2.0f);
}

// Once ValueChangeOK clears the changed flag, reassigning the confirmed value still counts as an
// edit. It raises ValueChanged and fires one value note, but ValueChangedAtLastAssign stays false
// because the number did not differ. Only a differing value (5) sets that flag.
void TestParamItem::sameValueAgain()
{
    TParameterItem item;
    item.SetValue(4);
    item.ValueChangeOK();
    QVERIFY(!item.ValueChanged());
    int notes = 0;
    item.OnItemValueChange = [&](TParameterItem *, float, float) { ++notes; };
    QVERIFY(item.SetValue(4)); // unchanged item: the same value counts as an edit
    QVERIFY(item.ValueChanged());
    QVERIFY(!item.ValueChangedAtLastAssign());
    QCOMPARE(notes, 1);
    QVERIFY(item.SetValue(4)); // already changed: nothing more
    QCOMPARE(notes, 1);
    QVERIFY(item.SetValue(5));
    QVERIFY(item.ValueChangedAtLastAssign());
    QCOMPARE(notes, 2);
}

// Integers are truncated toward zero and zero-padded to at least four digits without grouping,
// whatever the decimals. Singles are grouped by the locale and shown with the set decimals. Both
// half cases round away from zero: 2.5 gives "3" and -1234.25 gives "-1,234.3".
void TestParamItem::valueTexts_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("integer padded") << comma() << int(t_pvalue_integer) << 3 << 5.0f << "0005";
    QTest::newRow("integer truncated") << point() << int(t_pvalue_integer) << 3 << -5.9f << "-0005";
    QTest::newRow("integer wide") << point() << int(t_pvalue_integer) << 0 << 123456.0f << "123456";
    QTest::newRow("point locale grouped") << point() << int(t_pvalue_single) << 3 << 4321.5f << "4,321.500";
    QTest::newRow("comma locale grouped") << comma() << int(t_pvalue_single) << 3 << 4321.5f << "4.321,500";
    QTest::newRow("four decimals") << comma() << int(t_pvalue_single) << 4 << 1.5189f << "1,5189";
    QTest::newRow("no decimals") << point() << int(t_pvalue_single) << 0 << 2.5f << "3";
    QTest::newRow("rounded to four decimals first") << point() << int(t_pvalue_single) << 4 << 0.00005f << "0.0000";
    QTest::newRow("negative") << point() << int(t_pvalue_single) << 1 << -1234.25f << "-1,234.3";
}

void TestParamItem::valueTexts()
{
    QFETCH(QLocale, locale);
    QFETCH(int, type);
    QFETCH(int, decimals);
    QFETCH(float, value);
    QFETCH(QString, text);
    // Changes the process-wide default, which the item reads when it builds its texts. init
    // restores it for the next run.
    QLocale::setDefault(locale);
    TParameterItem item;
    // The type and decimals are set before the value, so the text is built from the final format.
    item.SetValueType(TParamValueType(type));
    item.SetValueDecimalNum(quint8(decimals));
    QVERIFY(item.SetValue(value));
    QCOMPARE(item.ValueInStr(), text);
}

void TestParamItem::decimalsRebuildTexts()
{
    TParameterItem item;
    item.SetDefaultValue(1.5189f);
    item.SetValue(2.25f);
    QCOMPARE(item.DefaultValueInStr(), QStringLiteral("1,519"));
    item.SetValueDecimalNum(9); // at most four
    QCOMPARE(item.ValueDecimalNum(), quint8(4));
    QCOMPARE(item.DefaultValueInStr(), QStringLiteral("1,5189"));
    QCOMPARE(item.ValueInStr(), QStringLiteral("2,2500"));
}

// Each value type builds its default text differently. An integer default of 49.7 is truncated and
// padded to "0049", and a four-character default shows its unpacked characters.
void TestParamItem::defaultTextByType()
{
    TParameterItem integer;
    integer.SetValueType(t_pvalue_integer);
    integer.SetDefaultValue(49.7f);
    QCOMPARE(integer.DefaultValueInStr(), QStringLiteral("0049"));

    TParameterItem packed;
    packed.SetValueType(t_pvalue_string4);
    packed.SetDefaultValue(PackString4(QStringLiteral("unit")));
    QCOMPARE(packed.DefaultValueInStr(), QStringLiteral("unit"));

    TParameterItem text;
    text.SetValueType(t_pvalue_string);
    text.SetDefaultValueInStr(QStringLiteral("DG"));
    text.SetDefaultValue(5); // a numeric default never replaces the default text
    QCOMPARE(text.DefaultValueInStr(), QStringLiteral("DG"));

    TParameterItem single;
    single.SetDefaultValueInStr(QStringLiteral("x")); // only free texts take a default text
    QCOMPARE(single.DefaultValueInStr(), QStringLiteral("0,000"));
}

// The characters fill the 32-bit pattern starting from the lowest byte: "AB" packs to 0x00004241,
// and the unused high bytes stay zero. Unpacking always gives four characters, so short texts come
// back with trailing NUL characters. Anything past four characters is dropped.
void TestParamItem::packing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<QString>("unpacked");
    QTest::newRow("two characters") << "AB" << 0x00004241u << QString::fromUtf16(u"AB\0\0", 4);
    QTest::newRow("four") << "unit" << 0x74696E75u << "unit";
    QTest::newRow("longer is cut") << "units" << 0x74696E75u << "unit";
    // A character outside Latin-1 is packed as '?', as the unpacked text shows.
    QTest::newRow("beyond Latin-1") << QString::fromUtf16(u"\u20ACab") << 0x0062613Fu << QString::fromUtf16(u"?ab\0", 4);
    QTest::newRow("empty") << "" << 0u << "";
}

void TestParamItem::packing()
{
    QFETCH(QString, text);
    QFETCH(quint32, bits);
    QFETCH(QString, unpacked);
    // All three paths must agree. Packing to bits, packing to a float and reading its bits back,
    // and unpacking must each keep the exact pattern, so the float is never changed through
    // arithmetic.
    QCOMPARE(PackString4Bits(text), bits);
    QCOMPARE(FloatBits(PackString4(text)), bits);
    QCOMPARE(UnpackString4(PackString4(text)), unpacked);
}

void TestParamItem::string4Assignments()
{
    TParameterItem item;
    item.SetValueType(t_pvalue_string4);
    // Four-character items limit their text to four characters.
    QCOMPARE(item.ValueInStrMaxLength(), quint16(4));
    QCOMPARE(item.ValueInStr(), QString()); // packed 0.0 is the empty text
    int notes = 0;
    item.OnItemValueChange = [&](TParameterItem *, float, float) { ++notes; };
    QVERIFY(item.SetValueInStr(QStringLiteral("mm")));
    // The stored float carries the raw packed pattern for "mm", so its bits are compared instead
    // of its numeric value.
    QCOMPARE(FloatBits(item.Value()), 0x00006D6Du);
    QCOMPARE(item.ValueInStr(), QString::fromUtf16(u"mm\0\0", 4));
    // Unlike SetValue after confirmation, every non-empty text assignment here fires a value note,
    // even an identical one.
    QVERIFY(item.SetValueInStr(QStringLiteral("mm"))); // notifies even when nothing changed
    QCOMPARE(notes, 2);
    QVERIFY(!item.SetValueInStr(QString())); // an empty text is ignored
    QCOMPARE(notes, 2);
    QCOMPARE(item.ValueType(), t_pvalue_string4);

    // A number makes it a single item.
    QVERIFY(item.SetValue(3));
    // Assigning a number switches the type to single, and the text then follows the numeric
    // format.
    QCOMPARE(item.ValueType(), t_pvalue_single);
    QCOMPARE(item.ValueInStr(), QStringLiteral("3,000"));

    // The packed assignment turns it back, and notifies once per real change.
    notes = 0;
    // SetPackedValue switches the type back to four characters. Of the three calls below, the
    // repeat of "ft" brings no note.
    item.SetPackedValue(PackString4(QStringLiteral("ft")));
    QCOMPARE(item.ValueType(), t_pvalue_string4);
    item.SetPackedValue(PackString4(QStringLiteral("ft")));
    QCOMPARE(notes, 1);
    item.SetPackedValue(PackString4(QStringLiteral("in")));
    QCOMPARE(notes, 2);

    // Numeric items ignore texts.
    TParameterItem numeric;
    // A single item refuses texts and keeps its value.
    QVERIFY(!numeric.SetValueInStr(QStringLiteral("12")));
    QCOMPARE(numeric.Value(), 0.0f);
}

// Free-text items refuse numbers, both as assignments and in the dry check. Texts are cut to the
// maximum length before being compared, so a longer text with the same first 11 characters changes
// nothing. Lowering the maximum cuts the held text at once and counts as a change.
void TestParamItem::freeText()
{
    TParameterItem item;
    item.SetValueType(t_pvalue_string);
    item.SetValueInStrMaxLength(11);
    int notes = 0;
    item.OnItemValueChange = [&](TParameterItem *, float, float) { ++notes; };
    QVERIFY(!item.SetValue(5)); // numbers are refused
    QVERIFY(item.SetValueInStr(QStringLiteral("ABCDEFGHIJKLMNOP")));
    QCOMPARE(item.ValueInStr(), QStringLiteral("ABCDEFGHIJK"));
    QVERIFY(item.SetValueInStr(QStringLiteral("ABCDEFGHIJKxyz"))); // cut to the same text: no change
    QCOMPARE(notes, 1);
    item.SetValueInStrMaxLength(2);
    QCOMPARE(item.ValueInStr(), QStringLiteral("AB"));
    QCOMPARE(notes, 2);
    QVERIFY(!item.ThisValueIsPossibleAssignIn(1));
}

// Digits are numbered from the right starting at 1. A code with a single nonzero figure, 1 to 4,
// names one digit. Codes made of ones mark a run of adjacent digits: on 4321, 11 reads digits 2-1
// as 21, 110 reads 32 and 1110 reads 432. Code 0 returns the whole truncated value.
void TestParamItem::getDigit_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("result");
    QTest::newRow("digit 3") << 4321.f << 3 << true << 3;
    QTest::newRow("digit 1") << 4321.f << 1 << true << 1;
    QTest::newRow("digit 4") << 4321.f << 4 << true << 4;
    QTest::newRow("digits 2-1") << 4321.f << 11 << true << 21;
    QTest::newRow("digits 3-2") << 4321.f << 110 << true << 32;
    QTest::newRow("digits 3-1") << 4321.f << 111 << true << 321;
    QTest::newRow("digits 4-3") << 4321.f << 1100 << true << 43;
    QTest::newRow("digits 4-2") << 4321.f << 1110 << true << 432;
    QTest::newRow("code 0") << 4321.f << 0 << true << 4321;
    // 1111 keeps the last four digits, so 12345 gives 2345 and -5 gives 5.
    QTest::newRow("code 1111 keeps four digits") << 12345.f << 1111 << true << 2345;
    QTest::newRow("code 1111 drops the sign") << -5.f << 1111 << true << 5;
    // 7.9 is truncated to 7, and the missing digit 2 reads as 0.
    QTest::newRow("short value padded") << 7.9f << 2 << true << 0;
    // Codes outside the table fail and set the result to -1, overwriting the 99 placed there
    // first.
    QTest::newRow("unknown code") << 4321.f << 5 << false << -1;
    QTest::newRow("unknown code 12") << 4321.f << 12 << false << -1;
    QTest::newRow("not a whole number") << std::numeric_limits<float>::infinity() << 1 << false << -1;
}

void TestParamItem::getDigit()
{
    QFETCH(float, value);
    QFETCH(int, code);
    QFETCH(bool, ok);
    QFETCH(int, result);
    TParameterItem item;
    item.SetValue(value);
    // Starts with 99 so the test can see that a call overwrites the result in every case,
    // including failures.
    qint32 got = 99;
    QCOMPARE(item.GetValueATDigit(quint16(code), got), ok);
    QCOMPARE(got, result);
}

// The new value goes into one digit, or into two digits ending at the given digit. With
// doubleDigit a single figure is written as two digits with a leading zero: 7 at digit 2 turns
// 4321 into 4307. Positions outside 1 to 4, values of three digits, two digits at digit 1,
// negative values and results above 65535 are refused and leave the value as it was.
void TestParamItem::setDigit_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("newValue");
    QTest::addColumn<int>("digit");
    QTest::addColumn<bool>("doubleDigit");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<float>("result");
    QTest::newRow("one digit") << 4321.f << 7 << 3 << false << true << 4721.f;
    QTest::newRow("zero then digit") << 4321.f << 7 << 2 << true << true << 4307.f;
    QTest::newRow("two digits") << 4321.f << 56 << 4 << false << true << 5621.f;
    QTest::newRow("units digit") << 4321.f << 9 << 1 << false << true << 4329.f;
    QTest::newRow("digit 5 refused") << 100.f << 1 << 5 << false << false << 100.f;
    QTest::newRow("digit 0 refused") << 100.f << 1 << 0 << false << false << 100.f;
    QTest::newRow("three digits refused") << 4321.f << 100 << 4 << false << false << 4321.f;
    QTest::newRow("two digits at digit 1 refused") << 4321.f << 56 << 1 << false << false << 4321.f;
    QTest::newRow("double at digit 1 refused") << 4321.f << 5 << 1 << true << false << 4321.f;
    QTest::newRow("negative value refused") << -4.f << 1 << 1 << false << false << -4.f;
    // The fraction is dropped before the digit is written: 12.75 becomes 12, and digit 3 set to 3
    // gives 312.
    QTest::newRow("fraction dropped") << 12.75f << 3 << 3 << false << true << 312.f;
    QTest::newRow("largest word") << 65535.f << 5 << 4 << false << true << 65535.f;
    // Digit 4 of 65535 is the second 5 from the left. Writing 9 there would give 69535, which
    // exceeds 65535, so the call is refused.
    QTest::newRow("result beyond a word refused") << 65535.f << 9 << 4 << false << false << 65535.f;
    QTest::newRow("value beyond a word refused") << 70000.f << 1 << 1 << false << false << 70000.f;
}

void TestParamItem::setDigit()
{
    QFETCH(float, value);
    QFETCH(int, newValue);
    QFETCH(int, digit);
    QFETCH(bool, doubleDigit);
    QFETCH(bool, ok);
    QFETCH(float, result);
    TParameterItem item;
    item.SetValue(value);
    QCOMPARE(item.SetValueATDigit(quint8(newValue), quint8(digit), doubleDigit), ok);
    QCOMPARE(item.Value(), result);
}

// The item starts at 4321. Code 0 stores the new value whole, fraction and sign included. Other
// codes truncate the value and write its digits: 7.8 at code 2 gives 4371, and 9 at code 1100
// writes "09" into digits 4-3, giving 0921, that is 921. Code 110 can be read by GetValueATDigit
// but is refused here.
void TestParamItem::setDigitByCode_data()
{
    QTest::addColumn<float>("newValue");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<float>("result");
    QTest::newRow("whole value") << -2.5f << 0 << true << -2.5f;
    QTest::newRow("digit 2") << 7.8f << 2 << true << 4371.f;
    QTest::newRow("digits 2-1") << 7.f << 11 << true << 4307.f;
    QTest::newRow("digits 2-1 two") << 56.f << 11 << true << 4356.f;
    QTest::newRow("digits 4-3") << 9.f << 1100 << true << 921.f;
    QTest::newRow("truncated whole") << 16777215.9f << 1111 << true << 16777215.f;
    QTest::newRow("negative refused") << -1.f << 1111 << false << 4321.f;
    // A value larger than one byte is refused for a digit code, per the row name.
    QTest::newRow("byte overflow refused") << 261.f << 1 << false << 4321.f;
    QTest::newRow("unknown code") << 1.f << 110 << false << 4321.f;
}

void TestParamItem::setDigitByCode()
{
    QFETCH(float, newValue);
    QFETCH(int, code);
    QFETCH(bool, ok);
    QFETCH(float, result);
    TParameterItem item;
    item.SetValue(4321);
    QCOMPARE(item.SetValueATDigit(newValue, quint16(code)), ok);
    QCOMPARE(item.Value(), result);
}

// GetIntegerValue truncates toward zero and fails for values outside the 64-bit range or infinite
// values. The whole value is kept even where the digit codes see only four digits.
void TestParamItem::integerValue_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("whole");
    QTest::newRow("24-bit serial number") << 12345678.f << true << qint64(12345678);
    QTest::newRow("negative truncated toward zero") << -7.9f << true << qint64(-7);
    QTest::newRow("fraction") << 0.99f << true << qint64(0);
    // On failure the test only checks that got is still 0, the value it was given before the call.
    QTest::newRow("beyond 64 bits") << 1e30f << false << qint64(0);
    QTest::newRow("infinite") << -std::numeric_limits<float>::infinity() << false << qint64(0);
}

void TestParamItem::integerValue()
{
    QFETCH(float, value);
    QFETCH(bool, ok);
    QFETCH(qint64, whole);
    TParameterItem item;
    item.SetValueType(t_pvalue_integer);
    QVERIFY(item.SetValue(value));
    qint64 got = 0;
    QCOMPARE(item.GetIntegerValue(got), ok);
    QCOMPARE(got, whole);
    if (ok && whole > 9999) {
        // Digit code 1111 keeps only the last four digits; the whole value is intact above.
        qint32 digits = 0;
        QVERIFY(item.GetValueATDigit(1111, digits));
        // For 12345678 this reads 5678.
        QCOMPARE(qint64(digits), whole % 10000);
    }
}

// Each row pairs a security level with a user code and the visibility and editability the item
// must report. Level 0 leaves the item visible and editable for every user, even user 0.
void TestParamItem::security_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("user");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("editable");
    QTest::newRow("0x8F, normal user") << 0x8F << 17 << true << false;
    QTest::newRow("0x4F, normal user") << 0x4F << 17 << true << false;
    QTest::newRow("0x4F, calibration user") << 0x4F << 0x44 << true << true;
    QTest::newRow("0x08, normal user") << 0x08 << 17 << false << false;
    QTest::newRow("0x08, service user") << 0x08 << 0x08 << true << true;
    QTest::newRow("0x88, service user") << 0x88 << 0x08 << true << false;
    QTest::newRow("0, normal user") << 0 << 17 << true << true;
    QTest::newRow("0, no rights") << 0 << 0 << true << true;
    QTest::newRow("0x6F, normal user") << 0x6F << 17 << true << false;
    QTest::newRow("0x6F, super user") << 0x6F << 0x22 << true << true;
    QTest::newRow("0x80, normal user") << 0x80 << 17 << false << false;
    QTest::newRow("0x11, normal user") << 0x11 << 17 << true << true;
    QTest::newRow("0x12, normal user") << 0x12 << 17 << false << true;
}

void TestParamItem::security()
{
    QFETCH(int, level);
    QFETCH(int, user);
    QFETCH(bool, visible);
    QFETCH(bool, editable);
    TParameterItem item;
    // The level is a 16-bit argument, but securityMirrors shows that only its low byte is kept.
    item.SetSecurityLevel(quint16(level));
    QCOMPARE(item.IsVisibleMe(quint8(user)), visible);
    QCOMPARE(item.IsEditableMe(quint8(user)), editable);
}

// The level byte and the attribute set mirror each other. Setting either one rebuilds the other,
// and read-only toggles exactly 0x80: 0x49 becomes 0xC9 and back.
void TestParamItem::securityMirrors()
{
    TParameterItem item;
    item.SetSecurityLevel(0x80);
    QVERIFY(item.ReadOnlyParameter());
    QCOMPARE(item.SecurityLevelAttribute(), TParamAttributeType{ptAttrAllUser_ReadOnlyParam});

    item.SetSecurityLevel(0x1F0); // only the low byte counts
    QCOMPARE(item.SecurityLevel(), quint16(0xF0));

    item.SetSecurityLevelAttribute({ptAttrNormalUser_VisibleParam, ptAttrServiceUser_VisibleParamANDEdit,
                                    ptAttrCalUser_EditParam});
    QCOMPARE(item.SecurityLevel(), quint16(0x49));
    QVERIFY(!item.ReadOnlyParameter());

    item.SetReadOnlyParameter(true);
    QCOMPARE(item.SecurityLevel(), quint16(0xC9));
    QVERIFY(item.SecurityLevelAttribute().Contains(ptAttrAllUser_ReadOnlyParam));
    item.SetReadOnlyParameter(false);
    QCOMPARE(item.SecurityLevel(), quint16(0x49));
    QVERIFY(!item.SecurityLevelAttribute().Contains(ptAttrAllUser_ReadOnlyParam));

    // All 256 bytes must survive the conversion to attributes and back, so no level is lost or
    // merged.
    for (int b = 0; b < 256; ++b)
        QCOMPARE(int(AttributesToSecurityLevel(SecurityLevelToAttributes(quint8(b)))), b);
}

// Only integer items keep a segmented display type. A single item falls back to not segmented.
// Each segmented type frees its own set of digits, which the test compares as a set and as raw
// bits.
void TestParamItem::segmentation()
{
    TParameterItem single;
    single.SetDigitSegmentedType(pdst_digit2Center);
    QCOMPARE(single.DigitSegmentedType(), pdst_single_not_segmented);

    TParameterItem integer;
    integer.SetValueType(t_pvalue_integer);
    integer.SetDigitSegmentedType(pdst_digit2Center);
    QCOMPARE(integer.DigitSegmentedType(), pdst_digit2Center);
    QCOMPARE(integer.DigitSegmentedTypeUsedFree(), (TParamDigitSegmentedSet{DigitA, DigitD}));
    integer.SetDigitSegmentedType(pdst_digit3UpperUSegmented);
    QCOMPARE(integer.DigitSegmentedTypeUsedFree().Bits(), 0x0Eu);
}

// The target is the second item added, so every change note carries index 1. For one change the
// list hears first, then each link in registration order with its changed note before its value
// note, then the item's own handlers.
void TestParamItem::notificationOrder()
{
    TParameterItems list;
    list.AddUsed();
    TParameterItem &target = *list.AddUsed();
    QStringList calls;
    list.OnItemChanged = [&](TParameterItems *, int index, TParameterItem *) {
        calls << QStringLiteral("list.changed %1").arg(index);
    };
    TParamEventsLink a, b;
    a.OnChanged = [&](TParameterItem *, int index) { calls << QStringLiteral("a.changed %1").arg(index); };
    a.OnValueChange = [&](TParameterItem *, float n, float o) { calls << QStringLiteral("a.value %1<-%2").arg(n).arg(o); };
    b.OnChanged = [&](TParameterItem *, int index) { calls << QStringLiteral("b.changed %1").arg(index); };
    target.RegisterLink(&a);
    target.RegisterLink(&b);
    // A second registration of the same link is ignored, so a still gets one note per change.
    target.RegisterLink(&a); // once only
    target.OnItemChanged = [&](TParameterItem *, int index) { calls << QStringLiteral("item.changed %1").arg(index); };
    target.OnItemValueChange = [&](TParameterItem *, float n, float o) {
        calls << QStringLiteral("item.value %1<-%2").arg(n).arg(o);
    };
    target.SetValue(7);
    QCOMPARE(calls, (QStringList{"list.changed 1", "a.changed 1", "a.value 7<-0", "b.changed 1", "item.changed 1",
                                 "item.value 7<-0"}));
    calls.clear();
    // Changes other than the value fire only changed notes.
    target.SetName(QStringLiteral("x")); // no value note for other changes
    QCOMPARE(calls, (QStringList{"list.changed 1", "a.changed 1", "b.changed 1", "item.changed 1"}));
    calls.clear();
    // After removal only b and the item's own handlers are left among the per-item listeners.
    target.UnRegisterLink(&a);
    target.SetChecked(true);
    QCOMPARE(calls, (QStringList{"list.changed 1", "b.changed 1", "item.changed 1"}));
}

// BeginUpdate nests, and only the EndUpdate that closes the outermost bracket releases notes.
// Inside the bracket the links, the item's own handlers and the list stay silent, while the
// spec-change hook runs on every change. At the close, one changed note and one value note are
// fired, carrying the last assignment's pair 3<-2 instead of a total from 0.
void TestParamItem::updateBracket()
{
    TParameterItems list;
    TParameterItem *item = list.AddUsed();
    int listCalls = 0;
    list.OnItemChanged = [&](TParameterItems *, int, TParameterItem *) { ++listCalls; };
    int specCalls = 0;
    // Keeps the handler already installed, here the one from the list, so the wrapper can count
    // calls and still forward each one. Without forwarding, the list would hear nothing at all.
    auto spec = item->OnSpecChange();
    item->SetOnSpecChange([&](TParameterItem *s, int i, TParamChangedState st, bool inUpdate) {
        ++specCalls;
        spec(s, i, st, inUpdate);
    });
    Recorder rec(*item);
    rec.own(*item);
    item->BeginUpdate();
    item->BeginUpdate();
    item->SetValue(1);
    item->SetValue(2);
    // This closes only the inner bracket, so SetValue(3) below is still inside the update.
    item->EndUpdate();
    item->SetValue(3);
    QVERIFY(rec.calls.isEmpty());
    QCOMPARE(listCalls, 0);
    QCOMPARE(specCalls, 3); // the list hears every change, marked as inside the update
    item->EndUpdate();
    QCOMPARE(rec.calls, (QStringList{"link.changed", "link.value 3<-2", "item.changed", "item.value 3<-2"}));
    QCOMPARE(listCalls, 1);
    QCOMPARE(specCalls, 4);
    // An EndUpdate with no open bracket neither fires notes nor calls the hook.
    item->EndUpdate(); // unmatched: ignored
    QCOMPARE(specCalls, 4);
}

// ValueChangeOK shifts the confirmed values, so after confirming 10 and then 20, LastOkValue is 20
// and BeforeLastOkValue is 10. Rolling back restores the last confirmed value and clears both the
// changed flag and the status.
void TestParamItem::confirmationCycle()
{
    TParameterItem item;
    item.SetValue(10);
    item.ValueChangeOK();
    item.SetValue(20);
    item.ValueChangeOK();
    QCOMPARE(item.LastOkValue(), 20.0f);
    QCOMPARE(item.BeforeLastOkValue(), 10.0f);
    item.SetValue(30);
    item.SetStatus(QStringLiteral("edited"));
    QVERIFY(item.ValueChanged());
    item.ResetValueToLastOkValue();
    QCOMPARE(item.Value(), 20.0f);
    QVERIFY(!item.ValueChanged());
    QCOMPARE(item.Status(), QString());

    item.SetChecked(true);
    item.SetValue(40);
    // Confirms the value and clears the checked flag in one call.
    item.ValueChangeOKAndClearCheckedState();
    QVERIFY(!item.Checked());
    QCOMPARE(item.LastOkValue(), 40.0f);

    TParameterItem packed;
    packed.SetValueType(t_pvalue_string4);
    packed.SetValueInStr(QStringLiteral("cm"));
    packed.ValueChangeOK();
    packed.SetValueInStr(QStringLiteral("in"));
    packed.ResetValueToLastOkValue();
    // The rollback restores the packed pattern, so the unpacked text starts with "cm" again. Only
    // the first two characters are compared because of the trailing NULs.
    QCOMPARE(packed.ValueInStr().left(2), QStringLiteral("cm"));
}

// Rollback works on the text too: a confirmed free text comes back after an edit, and the changed
// flag is cleared.
void TestParamItem::freeTextRollback()
{
    TParameterItem item;
    item.SetValueType(t_pvalue_string);
    item.SetValueInStr(QStringLiteral("GD-01"));
    item.ValueChangeOK();
    item.SetValueInStr(QStringLiteral("edited"));
    item.ResetValueToLastOkValue();
    QCOMPARE(item.ValueInStr(), QStringLiteral("GD-01"));
    QVERIFY(!item.ValueChanged());
}

// ResetValueDefault loads the default and clears the status. Which default it takes depends on the
// type: free-text items take the default text, four-character items take the packed default, and
// single items take the number.
void TestParamItem::resetDefault()
{
    TParameterItem single;
    single.SetDefaultValue(6000);
    single.SetStatus(QStringLiteral("old"));
    single.ResetValueDefault();
    QCOMPARE(single.Value(), 6000.0f);
    QCOMPARE(single.Status(), QString());

    TParameterItem text;
    text.SetValueType(t_pvalue_string);
    text.SetDefaultValueInStr(QStringLiteral("DG"));
    text.ResetValueDefault();
    QCOMPARE(text.ValueInStr(), QStringLiteral("DG"));

    TParameterItem packed;
    packed.SetDefaultValue(PackString4(QStringLiteral("unit")));
    // Loading a packed default into a single item keeps it numeric, because no packed assignment
    // is made.
    packed.ResetValueDefault(); // a single item stays numeric
    QCOMPARE(packed.ValueType(), t_pvalue_single);
    packed.SetValueType(t_pvalue_string4);
    packed.ResetValueDefault();
    // Once the item is four-character, the same stored default shows as its text.
    QCOMPARE(packed.ValueInStr(), QStringLiteral("unit"));
}

// Builds main without a GUI application object, which is enough because the tests only use QLocale
// and plain data.
QTEST_GUILESS_MAIN(TestParamItem)
#include "tst_param_item.moc"
