// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter list document and the two lists built into the program: their contents,
// the round trip of the document, faulty documents and locales, and the translation of
// item texts.
#include "params/builtin_param_lists.h"
#include "params/param_holder.h"
#include "params/param_text.h"

#include <QBuffer>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

using namespace orvex;

namespace {

// German uses a comma as decimal separator and US English a point; these are the two cases the
// locale-dependent reading and writing are tested with.
QLocale comma() { return QLocale(QLocale::German, QLocale::Germany); }
QLocale point() { return QLocale(QLocale::English, QLocale::UnitedStates); }

// A fixed creation time makes saved documents comparable byte for byte, including the Creation
// element checked in roundTrip.
const QDateTime kCreation(QDate(2024, 3, 7), QTime(9, 5, 3));

// Loads the ZR560 list through its constant name; a failure shows the loader's error text.
void loadZR560(TParameterItems &items)
{
    QString error;
    QVERIFY2(LoadBuiltInParameterList(items, QString::fromLatin1(kZR560ParameterListName), &error), qPrintable(error));
}

// Builds the smallest document the loader accepts around hand-written Item elements: root, Version
// and Parameters_Data.
QByteArray wrap(const QByteArray &items)
{
    return "<?xml version=\"1.0\"?><Orvex_Parameter_Settings_Data_Block><Version>2.0.0.0</Version>"
           "<Parameters_Data>"
        + items + "</Parameters_Data></Orvex_Parameter_Settings_Data_Block>";
}

// Counts over every row, unused items included.
int countIf(const TParameterItems &items, const std::function<bool(const TParameterItem &)> &pred)
{
    int n = 0;
    for (int i = 0; i < items.Count(); ++i)
        n += pred(*items.Items(i)) ? 1 : 0;
    return n;
}

} // namespace

class TestParamList : public QObject {
    Q_OBJECT
private slots:
    // init runs before each test function and each data row, so a locale set by one test does not
    // carry over; cleanupTestCase returns to the C locale at the end.
    void init() { QLocale::setDefault(point()); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

    void builtInNames();
    void zr560Counts();
    void zr560Lookups();
    void zr560InfoItemsStayVisible();
    void builtInIgnoresLocale_data();
    void builtInIgnoresLocale();
    void genericList();
    void unknownList();
    void roundTrip_data();
    void roundTrip();
    void attributeOrder();
    void userDocumentsUseTheLocale();
    void badDocuments_data();
    void badDocuments();
    void badItems();
    void repeatedNumber();
    void groupsAndTypes();
    void fileSave();
    void translation();
};

// Names are listed in upper case, yet lookup ignores case: the lower-case ZR560 name is found and
// sets the found flag.
void TestParamList::builtInNames()
{
    QCOMPARE(BuiltInParameterListNames(),
             (QStringList{"DEVQORGENERIC_PARAMETERLIST", "DEVQORZR560_PARAMETERLIST"}));
    bool found = false;
    QVERIFY(!BuiltInParameterListDocument(QStringLiteral("devqorzr560_parameterlist"), &found).isEmpty());
    QVERIFY(found);
    QVERIFY(!BuiltInParameterListDocument(QString::fromLatin1(kGenericParameterListName), &found).isEmpty());
    QVERIFY(found);
}

// The 104 items split into 63 used and 41 unused, and the four groups counted here add up to all
// 104. Of the used items, 60 are visible and 25 editable at kNormalUserLevel.
void TestParamList::zr560Counts()
{
    TParameterItems items;
    loadZR560(items);
    QCOMPARE(items.Count(), 104);
    QCOMPARE(items.GetUsedParamNum(), 63);
    QCOMPARE(items.GetNotReadOnlyItemNum(), 39);
    auto group = [&](TParamItemBesorolasType g) {
        return countIf(items, [g](const TParameterItem &i) { return i.ParamGroup() == g; });
    };
    QCOMPARE(group(pt_Normal), 41);
    QCOMPARE(group(pt_Info), 19);
    QCOMPARE(group(pt_Service), 3);
    QCOMPARE(group(pt_Hidden), 41);
    QCOMPARE(countIf(items, [](const TParameterItem &i) { return !i.Used(); }), 41);
    QCOMPARE(countIf(items, [](const TParameterItem &i) { return i.Used() && i.IsVisibleMe(kNormalUserLevel); }), 60);
    QCOMPARE(countIf(items, [](const TParameterItem &i) { return i.Used() && i.IsEditableMe(kNormalUserLevel); }), 25);
    QCOMPARE(countIf(items, [](const TParameterItem &i) { return i.LastChangedExcludedOn(); }), 63);
    QCOMPARE(countIf(items, [](const TParameterItem &i) { return i.ValueType() == t_pvalue_integer; }), 11);
    QCOMPARE(countIf(items, [](const TParameterItem &i) { return i.ValueType() == t_pvalue_string; }), 5);
    QCOMPARE(countIf(items, [](const TParameterItem &i) { return i.ValueType() == t_pvalue_string4; }), 1);
    QCOMPARE(items.GetParamChangedNum(), 0); // loaded values are confirmed
    QVERIFY(items.Items(0)->ParameterNumberID() == 0 && items.Items(103)->ParameterNumberID() == 239);
}

// Loading does not apply default values: P05 has default 6000 but value 0. NumStr pads the number
// to two digits, and an integer value is shown with four, as 2 becomes "0002".
void TestParamList::zr560Lookups()
{
    TParameterItems items;
    loadZR560(items);
    const TParameterItem *p = items.GetItemByPID(5);
    QVERIFY(p);
    QCOMPARE(p->Name(), QStringLiteral("Tank height (1.1.1)"));
    QCOMPARE(p->DefaultValue(), 6000.0f);
    QCOMPARE(p->Value(), 0.0f);
    QCOMPARE(p->NumStr(), QStringLiteral("P05"));

    p = items.GetItemByPID(1);
    QCOMPARE(p->ValueType(), t_pvalue_integer);
    QCOMPARE(p->Value(), 2.0f);
    QCOMPARE(p->ValueInStr(), QStringLiteral("0002"));
    QVERIFY(!p->ValueUnitDimVisible());

    // A string4 item keeps its four-character text packed into the float bits, so DefaultValue has
    // the same bits as PackString4Bits of that text.
    p = items.GetItemByPID(3);
    QCOMPARE(p->ValueType(), t_pvalue_string4);
    QCOMPARE(p->ValueInStr(), QStringLiteral("unit"));
    QCOMPARE(p->DefaultValueInStr(), QStringLiteral("unit"));
    QCOMPARE(FloatBits(p->DefaultValue()), PackString4Bits(QStringLiteral("unit")));
    QCOMPARE(p->ValueInStrMaxLength(), quint16(4));

    // A minimum that is not checked does not constrain the value, here 1.
    p = items.GetItemByPID(4);
    QCOMPARE(p->MinValue(), 1.0f);
    QVERIFY(!p->MinValueCheck());
    QCOMPARE(p->Value(), 1.0f);

    p = items.GetItemByPID(18);
    QCOMPARE(p->ValueUnitDim(), QStringLiteral("sec"));
    QCOMPARE(p->ValueUnitDimCode(), quint8(51));

    p = items.GetItemByPID(21);
    QVERIFY(p->MaxValueCheck() && p->MinValueCheck());
    QCOMPARE(p->MaxValue(), 20.0f);
    QCOMPARE(p->Value(), 0.0f); // refused: 0 is inside, 21 is not
    // SetPValue returns the item's row even when its limits refuse the value, so the return tells
    // that the number was found, not that the value was taken.
    QCOMPARE(items.SetPValue(21, 21), items.GetItemIndexByPID(21));
    QCOMPARE(p->Value(), 0.0f);

    // P47 is the value the locale tests use: default 1.5189 with four decimals and level 111.
    p = items.GetItemByPID(47);
    QCOMPARE(p->DefaultValue(), 1.5189f);
    QCOMPARE(p->ValueDecimalNum(), quint8(4));
    QCOMPARE(p->SecurityLevel(), quint16(111));

    p = items.GetItemByPID(72);
    QCOMPARE(p->ValueType(), t_pvalue_integer);
    QVERIFY(p->ReadOnlyParameter());

    // For the string item the default text and the value text are separate, "DG" and "0", with at
    // most 2 characters.
    p = items.GetItemByPID(73);
    QCOMPARE(p->ValueType(), t_pvalue_string);
    QCOMPARE(p->DefaultValueInStr(), QStringLiteral("DG"));
    QCOMPARE(p->ValueInStr(), QStringLiteral("0"));
    QCOMPARE(p->ValueInStrMaxLength(), quint16(2));

    p = items.GetItemByPID(75);
    QCOMPARE(p->DefaultValueInStr(), QString()); // an empty default text stays empty
    QCOMPARE(p->ValueInStrMaxLength(), quint16(11));

    // An unused hidden item is still loaded and can be found by its number.
    p = items.GetItemByPID(78);
    QVERIFY(p);
    QCOMPARE(p->ParamGroup(), pt_Hidden);
    QVERIFY(!p->Used());
    QVERIFY(p->LastChangedExcludedOn());

    p = items.GetItemByPID(99);
    QCOMPARE(p->Description(),
             QStringLiteral("Specialisan belso hasznalatra hasznalt parameter, csak a vmt valtozas tarolasara"));
    QCOMPARE(p->SecurityLevel(), quint16(136));

    QCOMPARE(items.GetItemByPID(200)->Name(), QStringLiteral("VMT_ITEM01_INPUT"));
    QCOMPARE(items.GetItemByPID(201)->Name(), QStringLiteral("VMT_ITEM01_OUTPUT"));
    QCOMPARE(items.GetItemByPID(239)->Name(), QStringLiteral("VMT_ITEM20_OUTPUT"));
    // These numbers are gaps in the list, so lookups of them fail.
    for (int n : {25, 39, 57, 59, 79, 82, 98, 100, 199, 240})
        QVERIFY2(!items.GetItemIsExist(n), qPrintable(QString::number(n)));
}

// Information items whose document gives level 0 get kInfoItemSecurityLevel. That makes them
// read-only, yet still visible though not editable for a normal user.
void TestParamList::zr560InfoItemsStayVisible()
{
    TParameterItems items;
    loadZR560(items);
    for (int n : {51, 56, 60, 71}) {
        const TParameterItem *p = items.GetItemByPID(n);
        QCOMPARE(p->ParamGroup(), pt_Info);
        QCOMPARE(p->SecurityLevel(), quint16(kInfoItemSecurityLevel)); // 0 in the document
        QVERIFY(p->ReadOnlyParameter());
        QVERIFY(p->IsVisibleMe(kNormalUserLevel));
        QVERIFY(!p->IsEditableMe(kNormalUserLevel));
    }
    // A nonzero level from the document is kept, so P44 keeps 111 and stays writable.
    const TParameterItem *eoffset = items.GetItemByPID(44); // an information item with its own code
    QCOMPARE(eoffset->SecurityLevel(), quint16(111));
    QVERIFY(!eoffset->ReadOnlyParameter());
}

// The default text is the same number formatted for the current locale, with a point or a comma.
void TestParamList::builtInIgnoresLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("defaultText");
    QTest::newRow("point") << point() << "1.5189";
    QTest::newRow("comma") << comma() << "1,5189";
}

// The built-in list is read the same way under any locale: even with the comma locale, 1.5189 is
// parsed rather than lost, and DefaultValueInStr only formats it with the locale's separator.
void TestParamList::builtInIgnoresLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, defaultText);
    QLocale::setDefault(locale);
    TParameterItems items;
    loadZR560(items);
    TParameterItem *p47 = items.GetItemByPID(47);
    QCOMPARE(p47->DefaultValue(), 1.5189f);
    QCOMPARE(p47->DefaultValueInStr(), defaultText);
    items.ResetValueToDefault();
    QCOMPARE(p47->Value(), 1.5189f); // a reset would otherwise write 0 to the device
    QCOMPARE(p47->ValueInStr(), defaultText);
}

// Every generic item has its row as its number, no name, a single value with 3 decimals, a visible
// unit and no limits. Group and level depend only on the number: 50 to 59 are calibration at 0x4F,
// 60 to 79 and 96 to 98 are information at 0x8F, and all others are normal at 0.
void TestParamList::genericList()
{
    TParameterItems items;
    QString error;
    QVERIFY2(LoadBuiltInParameterList(items, QStringLiteral("devqorgeneric_parameterlist"), &error), qPrintable(error));
    QCOMPARE(items.Count(), 100);
    QCOMPARE(items.GetUsedParamNum(), 100);
    for (int n = 0; n < 100; ++n) {
        const TParameterItem *p = items.Items(n);
        QCOMPARE(p->ParameterNumberID(), n);
        QCOMPARE(p->Name(), QString());
        QCOMPARE(p->ValueType(), t_pvalue_single);
        QCOMPARE(p->ValueDecimalNum(), quint8(3));
        QVERIFY(p->ValueUnitDimVisible());
        QVERIFY(!p->MaxValueCheck() && !p->MinValueCheck());
        TParamItemBesorolasType group = pt_Normal;
        int level = 0;
        if (n >= 50 && n <= 59) {
            group = pt_Calibrate;
            level = 0x4F;
        } else if ((n >= 60 && n <= 79) || (n >= 96 && n <= 98)) {
            group = pt_Info;
            level = 0x8F;
        }
        QCOMPARE(p->ParamGroup(), group);
        QCOMPARE(int(p->SecurityLevel()), level);
    }
}

// An unknown or empty name fails without touching the list: the item added first is still the only
// one.
void TestParamList::unknownList()
{
    TParameterItems items;
    TParameterItem *kept = items.AddUsed();
    QString error;
    QVERIFY(!LoadBuiltInParameterList(items, QStringLiteral("DevQorUnknown_ParameterList"), &error));
    QCOMPARE(error, QStringLiteral("Parameters data Resource not found!"));
    QVERIFY(!LoadBuiltInParameterList(items, QString(), &error));
    QCOMPARE(items.Count(), 1);
    QCOMPARE(items.Items(0), kept);
}

// The invariant row uses the comma locale to show that the invariant form ignores it; the user
// rows write and read with the locale's separator.
void TestParamList::roundTrip_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("userForm");
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("ZR560, invariant") << QString::fromLatin1(kZR560ParameterListName) << false << comma();
    QTest::newRow("ZR560, comma locale") << QString::fromLatin1(kZR560ParameterListName) << true << comma();
    QTest::newRow("ZR560, point locale") << QString::fromLatin1(kZR560ParameterListName) << true << point();
    QTest::newRow("generic, comma locale") << QString::fromLatin1(kGenericParameterListName) << true << comma();
}

// Saves, loads and saves again under one form and locale. The second save must match the first
// byte for byte, and every value must survive bit for bit.
void TestParamList::roundTrip()
{
    QFETCH(QString, list);
    QFETCH(bool, userForm);
    QFETCH(QLocale, locale);
    QLocale::setDefault(locale);
    TParameterHolder first;
    QVERIFY(LoadBuiltInParameterList(first.Parameters(), list));
    // Some values and texts that the lists do not hold themselves.
    if (TParameterItem *p = first.Parameters().GetItemByPID(73)) {
        // The extra values test escaping of quotes and markup characters, a tab in a short text,
        // the largest 24-bit number, a small negative float, and control characters and a lone
        // surrogate in names.
        p->SetValueInStr(QStringLiteral("G\"<&>"));
        first.Parameters().GetItemByPID(5)->SetValue(0.1f);
        first.Parameters().GetItemByPID(72)->SetValue(16777215);
        first.Parameters().GetItemByPID(3)->SetValueInStr(QStringLiteral("f\tt"));
        first.Parameters().GetItemByPID(6)->SetValue(-1.5e-7f);
        first.Parameters().GetItemByPID(7)->SetName(QStringLiteral("two\nlines\tand tab\r\x01\x0b"));
        first.Parameters().GetItemByPID(8)->SetName(QString::fromUtf16(u"\xD800 lone surrogate \U0001F600"));
    }
    const TParamListTextForm form = userForm ? TParamListTextForm::User() : TParamListTextForm::Invariant();

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // SaveToStream returns the number of items written, here all of them.
    QCOMPARE(first.SaveToStream(&out, form, kCreation), first.Parameters().Count());
    const QByteArray bytes = out.data();
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Orvex_Parameter_Settings_Data_Block>\n"));
    // Creation and Record_Number are written from the given time and the item count.
    QVERIFY(bytes.contains("  <Creation Date=\"2024.03.07\" Time=\"9:05:03\"/>\n"));
    QVERIFY(bytes.contains(QByteArray("  <Record_Number>") + QByteArray::number(first.Parameters().Count())
                           + "</Record_Number>\n"));

    TParameterHolder second;
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    // Loading must skip no attribute and bring back every item.
    const TParamListLoadStatus st = second.LoadFromStream(&in, form);
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QCOMPARE(st.AttributesSkipped, 0);
    QCOMPARE(st.ItemsLoaded, first.Parameters().Count());

    QBuffer again;
    again.open(QIODevice::WriteOnly);
    second.SaveToStream(&again, form, kCreation);
    // Saving what was loaded gives the same bytes, so one round trip already reaches a fixed
    // point.
    QCOMPARE(again.data(), bytes);

    for (int i = 0; i < first.Parameters().Count(); ++i) {
        const TParameterItem &a = *first.Parameters().Items(i);
        const TParameterItem &b = *second.Parameters().Items(i);
        // Values are compared by their bits, so even -1.5e-7 must come back exactly.
        QCOMPARE(FloatBits(b.Value()), FloatBits(a.Value()));
        QCOMPARE(b.ValueInStr(), a.ValueInStr());
        QCOMPARE(b.Name(), XmlSafeText(a.Name())); // characters XML cannot carry are dropped
        QCOMPARE(b.SecurityLevel(), a.SecurityLevel());
        QCOMPARE(b.DigitSegmentedType(), a.DigitSegmentedType());
    }
}

// Under the user form with the comma locale, DefaultValue is written with a comma and 15
// significant digits: 1,51890003681183, the float 1.5189 widened. Attributes follow one fixed
// order.
void TestParamList::attributeOrder()
{
    QLocale::setDefault(comma());
    TParameterItems items;
    loadZR560(items);
    const QByteArray doc = ParameterListDocument(items, TParamListTextForm::User(), kCreation);
    QVERIFY(doc.contains(
        "    <Item ID=\"47\" Used=\"true\" Name=\"Elec cal speed\" Description=\"\" DigitSegmentedType=\"0\" "
        "Group=\"1\" Type=\"0\" DefaultValue=\"1,51890003681183\" MaxValue=\"0\" MaxValueCheck=\"false\" "
        "MinValue=\"0\" MinValueCheck=\"false\" Value=\"0\" Decimal=\"4\" Unit=\"\" UnitCode=\"0\" "
        "UnitVisible=\"true\" SLCode=\"111\"/>\n"));
    // MaxStrLength appears only for the string item, between Value and Decimal. ExceptTimeStampON
    // is absent from P47 and P73 but written for P99.
    QVERIFY(doc.contains(
        "    <Item ID=\"73\" Used=\"true\" Name=\"NomenclatureNumber\" Description=\"\" DigitSegmentedType=\"0\" "
        "Group=\"1\" Type=\"3\" DefaultValue=\"DG\" MaxValue=\"0\" MaxValueCheck=\"false\" MinValue=\"0\" "
        "MinValueCheck=\"false\" Value=\"0\" MaxStrLength=\"2\" Decimal=\"3\" Unit=\"\" UnitCode=\"0\" "
        "UnitVisible=\"true\" SLCode=\"143\"/>\n"));
    QVERIFY(doc.contains(
        "    <Item ID=\"99\" Used=\"true\" Name=\"VMT item changed jelzo\" Description=\"Specialisan belso hasznalatra "
        "hasznalt parameter, csak a vmt valtozas tarolasara\" DigitSegmentedType=\"0\" Group=\"4\" Type=\"0\" "
        "DefaultValue=\"0\" MaxValue=\"0\" MaxValueCheck=\"false\" MinValue=\"0\" MinValueCheck=\"false\" "
        "Value=\"0\" Decimal=\"0\" Unit=\"\" UnitCode=\"0\" UnitVisible=\"false\" SLCode=\"136\" "
        "ExceptTimeStampON=\"true\"/>\n"));
    QVERIFY(doc.endsWith("  </Parameters_Data>\n</Orvex_Parameter_Settings_Data_Block>\n"));
    // Nothing to save: nothing written.
    TParameterHolder empty;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // An empty holder writes nothing and returns 0, as does a null stream.
    QCOMPARE(empty.SaveToStream(&buffer), 0);
    QCOMPARE(empty.SaveToStream(nullptr), 0);
    QVERIFY(buffer.data().isEmpty());
}

// The user form reads numbers with the current locale's decimal separator.
void TestParamList::userDocumentsUseTheLocale()
{
    const QByteArray doc = wrap("<Item ID=\"1\" Used=\"true\" Type=\"0\" DefaultValue=\"1,5189\" Value=\"2,5\"/>");
    QLocale::setDefault(comma());
    TParameterItems items;
    TParamListLoadStatus st = LoadParameterListDocument(items, doc, TParamListTextForm::User());
    QVERIFY(st.Ok());
    QCOMPARE(items.GetItemByPID(1)->DefaultValue(), 1.5189f);
    QCOMPARE(items.GetItemByPID(1)->Value(), 2.5f);

    // The same document read with a point: the numbers do not convert and are skipped.
    QLocale::setDefault(point());
    // With the point locale both numbers are skipped while the item itself still loads.
    // DefaultValue is 0 rather than the 1.5189 of the first load, and the warning names the item
    // and the separator expected.
    st = LoadParameterListDocument(items, doc, TParamListTextForm::User());
    QVERIFY(st.Ok());
    QCOMPARE(st.AttributesSkipped, 2);
    QCOMPARE(items.GetItemByPID(1)->DefaultValue(), 0.0f);
    QCOMPARE(st.Warnings.value(0),
             QStringLiteral("P01: attribute \"DefaultValue\" is not a number with the decimal separator \".\""));
}

// A document must parse, have the expected root, and hold Parameters_Data directly under that
// root; a Parameters_Data nested deeper is not found.
void TestParamList::badDocuments_data()
{
    QTest::addColumn<QByteArray>("doc");
    QTest::addColumn<int>("result");
    QTest::newRow("not XML") << QByteArray("<Orvex_Parameter_Settings_Data_Block><Parameters_Data>")
                             << int(TParamListLoadResult::plr_ParseError);
    QTest::newRow("empty") << QByteArray() << int(TParamListLoadResult::plr_ParseError);
    QTest::newRow("other root") << QByteArray("<Other><Parameters_Data/></Other>") << int(TParamListLoadResult::plr_NoRoot);
    QTest::newRow("no data") << QByteArray("<Orvex_Parameter_Settings_Data_Block><Version>2.0.0.0</Version>"
                                           "</Orvex_Parameter_Settings_Data_Block>")
                             << int(TParamListLoadResult::plr_NoParametersData);
    QTest::newRow("data deeper") << QByteArray("<Orvex_Parameter_Settings_Data_Block><X><Parameters_Data/></X>"
                                               "</Orvex_Parameter_Settings_Data_Block>")
                                 << int(TParamListLoadResult::plr_NoParametersData);
}

void TestParamList::badDocuments()
{
    QFETCH(QByteArray, doc);
    QFETCH(int, result);
    TParameterItems items;
    loadZR560(items);
    const TParameterItem *p5 = items.GetItemByPID(5);
    // In every row a failed load leaves the list as it was, with the same item objects, and gives
    // a nonempty text.
    const TParamListLoadStatus st = LoadParameterListDocument(items, doc, TParamListTextForm::Invariant());
    QCOMPARE(int(st.Result), result);
    QVERIFY(!st.Text().isEmpty());
    QCOMPARE(items.Count(), 104); // left as it was
    QCOMPARE(items.GetItemByPID(5), p5);

    TParameterHolder holder;
    // A null stream and a file that cannot be opened both give plr_NoStream.
    QCOMPARE(int(holder.LoadFromStream(nullptr).Result), int(TParamListLoadResult::plr_NoStream));
    QCOMPARE(int(holder.LoadFromFile(QStringLiteral("/nonexistent/list.xml")).Result),
             int(TParamListLoadResult::plr_NoStream));
}

// Item ID "abc" is the only element counted as skipped; the Other element is not counted, and the
// Item without an ID loads with number -1 at its place in the document. Item 2 has eight unusable
// attributes: Used, Type, MaxValue, Value, Decimal, UnitCode, SLCode and ExceptTimeStampON. Each
// is skipped and leaves its default, while MaxValueCheck is accepted.
void TestParamList::badItems()
{
    const QByteArray doc = wrap(
        "<Item ID=\"1\" Used=\"true\" Name=\"first\" Type=\"0\" Value=\"7\"/>"
        "<Item ID=\"abc\" Used=\"true\" Name=\"bad id\" Type=\"0\" Value=\"8\"/>"
        "<Item ID=\"2\" Used=\"yes\" Name=\"bad attributes\" Type=\"9\" MaxValue=\"x\" MaxValueCheck=\"true\" "
        "Value=\"1e999\" Decimal=\"-1\" UnitCode=\"300\" SLCode=\"256\" ExceptTimeStampON=\"maybe\"/>"
        "<Other ID=\"3\"/>"
        "<Item Used=\"true\" Name=\"no id\"/>"
        "<Item ID=\"4\" Used=\"TRUE\" Type=\"0\" MaxValue=\"5\" MaxValueCheck=\"True\" Value=\"6\"/>");
    TParameterItems items;
    const TParamListLoadStatus st = LoadParameterListDocument(items, doc, TParamListTextForm::Invariant());
    QVERIFY(st.Ok());
    QCOMPARE(st.ItemsLoaded, 4);
    QCOMPARE(st.ItemsSkipped, 1);
    QCOMPARE(st.AttributesSkipped, 8);
    QCOMPARE(items.Count(), 4);
    QCOMPARE(items.GetItemByPID(1)->Value(), 7.0f);
    QVERIFY(items.GetItemByPID(1)->Used());

    const TParameterItem *two = items.GetItemByPID(2);
    QVERIFY(!two->Used());
    QCOMPARE(two->Name(), QStringLiteral("bad attributes"));
    QCOMPARE(two->ValueType(), t_pvalue_single);
    QCOMPARE(two->MaxValue(), 0.0f);
    QVERIFY(two->MaxValueCheck());
    QCOMPARE(two->Value(), 0.0f);
    QCOMPARE(two->ValueDecimalNum(), quint8(3));
    QCOMPARE(two->SecurityLevel(), quint16(0));
    QVERIFY(!two->LastChangedExcludedOn());

    const TParameterItem *unnumbered = items.Items(2);
    QCOMPARE(unnumbered->ParameterNumberID(), -1);
    QCOMPARE(unnumbered->Name(), QStringLiteral("no id"));

    // Truth values are read without regard to case, and MaxValue 5, read before Value, makes the
    // limit refuse 6.
    const TParameterItem *four = items.GetItemByPID(4);
    QVERIFY(four->Used());
    QCOMPARE(four->Value(), 0.0f); // the limits just read refuse 6
    QCOMPARE(st.Warnings.first(), QStringLiteral("Item with ID \"abc\" skipped: not a parameter number"));
}

// A repeated number reuses the first item at row 0 and resets it before reading again. The
// description goes, Type 1 makes the item an integer, and 3.9 is stored as 3.
void TestParamList::repeatedNumber()
{
    const QByteArray doc = wrap("<Item ID=\"7\" Used=\"true\" Name=\"first\" Description=\"d\" Type=\"0\" Value=\"1\"/>"
                                "<Item ID=\"8\" Used=\"true\" Type=\"0\" Value=\"2\"/>"
                                "<Item ID=\"7\" Used=\"true\" Name=\"second\" Type=\"1\" Value=\"3.9\"/>");
    TParameterItems items;
    QVERIFY(LoadParameterListDocument(items, doc, TParamListTextForm::Invariant()).Ok());
    QCOMPARE(items.Count(), 2);
    const TParameterItem *seven = items.Items(0);
    QCOMPARE(seven->ParameterNumberID(), 7);
    QCOMPARE(seven->Name(), QStringLiteral("second"));
    QCOMPARE(seven->Description(), QString()); // reset before the second reading
    QCOMPARE(seven->ValueType(), t_pvalue_integer);
    QCOMPARE(seven->Value(), 3.0f);
}

// Groups are read by name or number; an unknown name or a missing group gives pt_NotDefined. An
// information item without SLCode gets kInfoItemSecurityLevel, item 6 with level 0 is read-only,
// and item 5 keeps 111.
void TestParamList::groupsAndTypes()
{
    const QByteArray doc = wrap("<Item ID=\"0\" Group=\"Information\"/>"
                                "<Item ID=\"1\" Group=\"user_calibration\"/>"
                                "<Item ID=\"2\" Group=\"Nonsense\"/>"
                                "<Item ID=\"3\"/>"
                                "<Item ID=\"4\" Group=\"8\"/>"
                                "<Item ID=\"5\" Group=\"2\" SLCode=\"111\"/>"
                                "<Item ID=\"6\" Group=\"2\" SLCode=\"0\"/>"
                                "<Item ID=\"7\" Type=\"1\" DigitSegmentedType=\"11\"/>"
                                "<Item ID=\"8\" Type=\"2\" Value=\"mm\" DefaultValue=\"0\"/>"
                                "<Item ID=\"9\" Type=\"3\" Value=\"long text\" MaxStrLength=\"4\" UnitVisible=\"false\" "
                                "Unit=\"m\" UnitCode=\"45\"/>");
    TParameterItems items;
    QVERIFY(LoadParameterListDocument(items, doc, TParamListTextForm::Invariant()).Ok());
    QCOMPARE(items.GetItemByPID(0)->ParamGroup(), pt_Info);
    QCOMPARE(items.GetItemByPID(0)->SecurityLevel(), quint16(kInfoItemSecurityLevel));
    QCOMPARE(items.GetItemByPID(1)->ParamGroup(), pt_UserCalibrate);
    QCOMPARE(items.GetItemByPID(2)->ParamGroup(), pt_NotDefined);
    QCOMPARE(items.GetItemByPID(3)->ParamGroup(), pt_NotDefined);
    QCOMPARE(items.GetItemByPID(4)->ParamGroup(), pt_Hidden);
    QCOMPARE(items.GetItemByPID(5)->SecurityLevel(), quint16(111));
    QVERIFY(items.GetItemByPID(6)->ReadOnlyParameter());
    QCOMPARE(items.GetItemByPID(7)->DigitSegmentedType(), pdst_digit2Center);
    // Type 2 is the short text type, and "mm" is the start of its text.
    QCOMPARE(items.GetItemByPID(8)->ValueType(), t_pvalue_string4);
    QCOMPARE(items.GetItemByPID(8)->ValueInStr().left(2), QStringLiteral("mm"));
    const TParameterItem *nine = items.GetItemByPID(9);
    // For item 9, UnitVisible false leaves Unit and UnitCode unset, and MaxStrLength shortens the
    // value even though it comes after Value in the element.
    QCOMPARE(nine->ValueInStr(), QStringLiteral("long")); // cut by the length read after it
    QCOMPARE(nine->ValueUnitDim(), QString());
    QCOMPARE(nine->ValueUnitDimCode(), quint8(0));
    nine = nullptr;
    // ParamGroupName gives a display name, which is empty for pt_NotDefined.
    QCOMPARE(ParamGroupName(pt_Szimulacios), QStringLiteral("Simulation"));
    QCOMPARE(ParamGroupName(pt_NotDefined), QString());
}

// SaveToFile returns the number of items written. It returns 0 with a reason in the error text for
// an empty name, for an existing file when overwriting is off, and for a missing directory.
void TestParamList::fileSave()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("list.xml"));
    TParameterHolder holder;
    loadZR560(holder.Parameters());
    QString error;
    QCOMPARE(holder.SaveToFile(QString(), true, TParamListTextForm::Invariant(), kCreation, &error), 0);
    QCOMPARE(holder.SaveToFile(name, false, TParamListTextForm::Invariant(), kCreation, &error), 104);
    QCOMPARE(holder.SaveToFile(name, false, TParamListTextForm::Invariant(), kCreation, &error), 0);
    QCOMPARE(error, QStringLiteral("the file exists"));
    QCOMPARE(holder.SaveToFile(name, true, TParamListTextForm::Invariant(), kCreation, &error), 104);
    QVERIFY(holder.SaveToFile(dir.filePath(QStringLiteral("missing/list.xml")), true,
                              TParamListTextForm::Invariant(), kCreation, &error) == 0);
    QVERIFY(!error.isEmpty());

    TParameterHolder back;
    // The file read back with the invariant form has all 104 items and the exact default of P47.
    const TParamListLoadStatus st = back.LoadFromFile(name, TParamListTextForm::Invariant());
    QVERIFY2(st.Ok(), qPrintable(st.Text()));
    QCOMPARE(back.Parameters().Count(), 104);
    QCOMPARE(back.Parameters().GetItemByPID(47)->DefaultValue(), 1.5189f);
}

// The key prefix is the list name, ".P", the number with at least two digits, and "_"; Name or
// Description is appended to it.
void TestParamList::translation()
{
    QCOMPARE(ParamTranslationKeyPrefix(QString::fromLatin1(kZR560ParameterListName), 5),
             QStringLiteral("DevQorZR560_ParameterList.P05_"));
    QCOMPARE(ParamTranslationKeyPrefix(QStringLiteral("L"), 200), QStringLiteral("L.P200_"));

    TParameterItems items;
    loadZR560(items);
    const QHash<QString, QString> texts{
        {QStringLiteral("DevQorZR560_ParameterList.P05_Name"), QStringLiteral("Tankhöhe")},
        {QStringLiteral("DevQorZR560_ParameterList.P05_Description"), QStringLiteral("Höhe des Tanks")},
        {QStringLiteral("DevQorZR560_ParameterList.P06_Description"), QStringLiteral("Totzone")},
    };
    QStringList asked;
    int notes = 0;
    items.OnItemChanged = [&](TParameterItems *, int, TParameterItem *) { ++notes; };
    // Each of the 104 items is asked for both texts, unused ones too. An empty answer keeps the
    // current text, so P06 keeps its English name. The return counts the items changed, 2 here.
    const int changed = TranslateParameterList(items, QString::fromLatin1(kZR560ParameterListName),
                                               [&](const QString &key) {
                                                   asked << key;
                                                   return texts.value(key);
                                               });
    QCOMPARE(changed, 2);
    QCOMPARE(notes, 2); // one per item, at the end of its update
    QCOMPARE(asked.size(), 2 * 104);
    QCOMPARE(items.GetItemByPID(5)->Name(), QStringLiteral("Tankhöhe"));
    QCOMPARE(items.GetItemByPID(5)->Description(), QStringLiteral("Höhe des Tanks"));
    QCOMPARE(items.GetItemByPID(6)->Name(), QStringLiteral("Dead zone (1.1.2)"));
    QCOMPARE(items.GetItemByPID(6)->Description(), QStringLiteral("Totzone"));
    // Without a lookup function nothing is translated and 0 is returned.
    QCOMPARE(TranslateParameterList(items, QString::fromLatin1(kZR560ParameterListName), nullptr), 0);
}

// Runs the private slots without a GUI application; the moc include is needed for the Q_OBJECT
// class declared in this file.
QTEST_GUILESS_MAIN(TestParamList)
#include "tst_param_list.moc"
