// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/local_settings.h"

#include <QDomDocument>
#include <QLocale>
#include <QTest>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

using namespace orvex;

namespace {

// Manual mode is set before the defaults are loaded. The result is the built-in values, not the
// system locale's, and the setters can change them. autoModeTakesNoValues shows that Auto mode
// leaves the values unchanged.
TMyLocalSettingsInfo manualDefaults()
{
    TMyLocalSettingsInfo s;
    s.SetLocalSettingsMode(LSMode_Manual);
    s.InitDefaultLocalSettings();
    return s;
}

// Only the element is written, with no document declaration, which is why the exact-text
// comparison in xmlAttributesInOrder can begin at "<LocalSettings".
QString xmlOf(const TMyLocalSettingsInfo &s)
{
    QString out;
    QXmlStreamWriter w(&out);
    s.WriteXml(w);
    return out;
}

} // namespace

class TestLocalSettings : public QObject {
    Q_OBJECT
private slots:
    // These are fixed values, so the test gives the same result on any machine whatever its
    // locale.
    void builtInDefaults()
    {
        const TMyLocalSettingsInfo s = manualDefaults();
        QCOMPARE(s.DateFormat(), QStringLiteral("yyyy.mm.dd"));
        QCOMPARE(s.TimeFormat(), QStringLiteral("h:mm:ss"));
        QCOMPARE(s.DecimalSeparator(), QLatin1Char(','));
        QCOMPARE(s.ListItemSeparator(), QLatin1Char(';'));
        QCOMPARE(s.DateSeparator(), QLatin1Char('.'));
        QCOMPARE(s.TimeSeparator(), QLatin1Char(':'));
    }

    // Date formats accept only lower-case date tokens, separators and blanks. Time formats accept
    // h, mm, ss and the AMPM marker in either case. An empty format, an hour in a date, an unknown
    // letter or a lone AM are refused.
    void formatChecks_data()
    {
        QTest::addColumn<bool>("date");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("date dotted") << true << "yyyy.mm.dd" << true;
        QTest::newRow("date slashes and blank") << true << "d/m/yy ddd" << true;
        QTest::newRow("date lower and upper") << true << "YYYY-MM-DD" << false;
        QTest::newRow("date with hour") << true << "yyyy.mm.dd h" << false;
        QTest::newRow("date empty") << true << "" << false;
        QTest::newRow("time plain") << false << "h:mm:ss" << true;
        QTest::newRow("time AMPM") << false << "h:mm:ssAMPM" << true;
        QTest::newRow("time ampm any case") << false << "hh:mm ampm" << true;
        QTest::newRow("time x") << false << "h:mm:ss x" << false;
        QTest::newRow("time lone AM") << false << "h:mm AM" << false;
        // Stored time formats write minutes as "mm". The "n" token that FormatDateTime accepts is
        // refused here.
        QTest::newRow("time minutes token n") << false << "h:nn" << false;
    }
    void formatChecks()
    {
        QFETCH(bool, date);
        QFETCH(QString, value);
        QFETCH(bool, valid);
        QCOMPARE(date ? TMyLocalSettingsInfo::IsValidDateFormat(value) : TMyLocalSettingsInfo::IsValidTimeFormat(value),
                 valid);
        // A setter applies exactly what passes.
        TMyLocalSettingsInfo s = manualDefaults();
        // The static check and the setter are compared so that the two can never disagree.
        const bool applied = date ? s.SetDateFormat(value) : s.SetTimeFormat(value);
        QCOMPARE(applied, valid);
        // Each refused value differs from the defaults, so a refusal shows up here as well. A
        // valid row equal to the default, such as "yyyy.mm.dd", relies on the applied check above.
        QCOMPARE(date ? s.DateFormat() == value : s.TimeFormat() == value, valid);
    }

    // Each kind has its own allowed set. A blank is a valid date separator but not a list
    // separator, and '-' is refused as a date separator.
    void separatorChecks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QChar>("c");
        QTest::addColumn<bool>("valid");
        QTest::newRow("decimal point") << "decimal" << QChar('.') << true;
        QTest::newRow("decimal colon") << "decimal" << QChar(':') << false;
        QTest::newRow("list slash") << "list" << QChar('/') << true;
        QTest::newRow("list blank") << "list" << QChar(' ') << false;
        QTest::newRow("date blank") << "date" << QChar(' ') << true;
        QTest::newRow("date dash") << "date" << QChar('-') << false;
        QTest::newRow("time backslash") << "time" << QChar('\\') << true;
        QTest::newRow("time letter") << "time" << QChar('h') << false;
    }
    void separatorChecks()
    {
        QFETCH(QString, kind);
        QFETCH(QChar, c);
        QFETCH(bool, valid);
        TMyLocalSettingsInfo s = manualDefaults();
        // Fixing the pair to ',' and ';' means none of the rows' characters equals the other
        // number separator. Each outcome then depends only on the allowed set for its kind.
        s.SetNumberSeparators(QLatin1Char(','), QLatin1Char(';'));
        bool applied = false;
        if (kind == QLatin1String("decimal")) {
            applied = s.SetDecimalSeparator(c);
        } else if (kind == QLatin1String("list")) {
            applied = s.SetListItemSeparator(c);
        } else if (kind == QLatin1String("date")) {
            applied = s.SetDateSeparator(c);
        } else {
            applied = s.SetTimeSeparator(c);
        }
        QCOMPARE(applied, valid);
    }

    // Any change that would make the decimal and list separators equal is refused and keeps the
    // old value. This holds both for a single setter and for SetNumberSeparators with two equal
    // characters.
    void decimalAndListSeparatorNeverClash()
    {
        TMyLocalSettingsInfo s = manualDefaults(); // ',' and ';'
        QVERIFY(!s.SetListItemSeparator(QLatin1Char(',')));
        QCOMPARE(s.ListItemSeparator(), QLatin1Char(';'));
        QVERIFY(!s.SetNumberSeparators(QLatin1Char('.'), QLatin1Char('.')));
        // Swapping to the other convention works in one step.
        QVERIFY(s.SetNumberSeparators(QLatin1Char('.'), QLatin1Char(',')));
        QCOMPARE(s.DecimalSeparator(), QLatin1Char('.'));
        QCOMPARE(s.ListItemSeparator(), QLatin1Char(','));
        QVERIFY(!s.SetDecimalSeparator(QLatin1Char(',')));
        // Callers can show this text when a clash refuses a value.
        QVERIFY(!TMyLocalSettingsInfo::SeparatorClashText().isEmpty());
    }

    // A fresh object starts in Auto mode and takes its values from the system. The disjunction
    // keeps the test valid on a system whose date format already is "dd.mm.yyyy". Returning to
    // Auto drops the manual value.
    void autoModeTakesNoValues()
    {
        TMyLocalSettingsInfo s;
        QCOMPARE(s.LocalSettingsMode(), LSMode_Auto);
        const QString before = s.DateFormat();
        QVERIFY(!s.SetDateFormat(QStringLiteral("dd.mm.yyyy")) || before == QStringLiteral("dd.mm.yyyy"));
        QCOMPARE(s.DateFormat(), before);
        s.SetLocalSettingsMode(LSMode_Manual);
        QVERIFY(s.SetDateFormat(QStringLiteral("dd.mm.yyyy")));
        // Back to automatic: the system's values again.
        s.SetLocalSettingsMode(LSMode_Auto);
        QCOMPARE(s.DateFormat(), before);
    }

    // Expected conversions of real Qt locales. In every row the list separator is ';' when the
    // decimal separator is ',', and ',' when it is '.'. The Hungarian row keeps its blanks and
    // trailing dot.
    void fromLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QChar>("decimal");
        QTest::addColumn<QChar>("list");
        QTest::addColumn<QChar>("dateSep");
        QTest::newRow("German") << "de_DE" << "dd.mm.yy" << "hh:mm:ss" << QChar(',') << QChar(';') << QChar('.');
        QTest::newRow("US") << "en_US" << "m/d/yy" << "h:mm:ss AMPM" << QChar('.') << QChar(',') << QChar('/');
        QTest::newRow("Hungarian") << "hu_HU" << "yyyy. mm. dd." << "h:mm:ss" << QChar(',') << QChar(';') << QChar('.');
    }
    void fromLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QChar, decimal);
        QFETCH(QChar, list);
        QFETCH(QChar, dateSep);
        TMyLocalSettingsInfo s;
        s.LoadFromLocale(QLocale(locale));
        QCOMPARE(s.DateFormat(), date);
        QCOMPARE(s.TimeFormat(), time);
        QCOMPARE(s.DecimalSeparator(), decimal);
        QCOMPARE(s.ListItemSeparator(), list);
        QCOMPARE(s.DateSeparator(), dateSep);
        // All three locales give ':' as the time separator, so it is not a column.
        QCOMPARE(s.TimeSeparator(), QLatin1Char(':'));
    }

    // Qt's month token M becomes mm, H becomes h and AP becomes AMPM. Quoted literal text is
    // dropped together with one adjoining blank. The zone "t" and the ".zzz" milliseconds are
    // dropped together with the blank or dot before them.
    void qtPatterns_data()
    {
        QTest::addColumn<bool>("date");
        QTest::addColumn<QString>("qt");
        QTest::addColumn<QString>("ours");
        QTest::newRow("US date") << true << "M/d/yy" << "m/d/yy";
        QTest::newRow("ISO-like") << true << "yyyy.MM.dd" << "yyyy.mm.dd";
        QTest::newRow("quoted literal") << true << "d 'de' MMMM" << "d mmmm";
        QTest::newRow("24 h with zone") << false << "HH:mm:ss t" << "hh:mm:ss";
        QTest::newRow("12 h") << false << "h:mm:ss AP" << "h:mm:ss AMPM";
        QTest::newRow("milliseconds") << false << "HH:mm:ss.zzz" << "hh:mm:ss";
    }
    void qtPatterns()
    {
        QFETCH(bool, date);
        QFETCH(QString, qt);
        QFETCH(QString, ours);
        QCOMPARE(date ? DatePatternFromQt(qt) : TimePatternFromQt(qt), ours);
    }

    // The stored formats keep their own separators, but the Effective patterns replace them with
    // the configured ones. "yyyy/mm/dd" with '.' gives "yyyy.mm.dd", and "hh:mm:ss" with '.' gives
    // "hh.mm.ss". ToFormatSettings carries the same separators into the FormatSettings that Format
    // uses.
    void effectivePatternsUseTheSeparators()
    {
        TMyLocalSettingsInfo s = manualDefaults();
        QVERIFY(s.SetDateFormat(QStringLiteral("yyyy/mm/dd")));
        QVERIFY(s.SetTimeFormat(QStringLiteral("hh:mm:ss")));
        QVERIFY(s.SetDateSeparator(QLatin1Char('-')) == false); // not an allowed date separator
        QVERIFY(s.SetDateSeparator(QLatin1Char('.')));
        QVERIFY(s.SetTimeSeparator(QLatin1Char('.')));
        QCOMPARE(s.EffectiveDateFormat(), QStringLiteral("yyyy.mm.dd"));
        QCOMPARE(s.EffectiveTimeFormat(), QStringLiteral("hh.mm.ss"));
        const FormatSettings fs = s.ToFormatSettings();
        QCOMPARE(fs.decimalSeparator, QLatin1Char(','));
        QCOMPARE(fs.dateSeparator, QLatin1Char('.'));
        QCOMPARE(fs.timeSeparator, QLatin1Char('.'));
    }

    void xmlAttributesInOrder()
    {
        const TMyLocalSettingsInfo s = manualDefaults();
        // Attribute order and the self-closing form are part of the expected output, since the
        // whole text is compared.
        QCOMPARE(xmlOf(s), QStringLiteral("<LocalSettings DecimalSeparator=\",\" ListItemSeparator=\";\" "
                                          "DateFormat=\"yyyy.mm.dd\" DateSeparator=\".\" TimeFormat=\"h:mm:ss\" "
                                          "TimeSeparator=\":\"/>"));
    }

    // Non-default values are used, so equality shows they were read rather than kept from
    // defaults. The stream path must first be moved onto the start element with
    // readNextStartElement. The DOM path takes the document element.
    void xmlRoundTrip()
    {
        TMyLocalSettingsInfo s = manualDefaults();
        QVERIFY(s.SetNumberSeparators(QLatin1Char('.'), QLatin1Char(',')));
        QVERIFY(s.SetTimeFormat(QStringLiteral("hh:mm:ss AMPM")));
        QVERIFY(s.SetDateSeparator(QLatin1Char(' ')));
        const QString xml = xmlOf(s);

        TMyLocalSettingsInfo fromStream;
        QXmlStreamReader r(xml);
        // ReadXml expects the reader to be positioned on the LocalSettings start element, not
        // before it.
        r.readNextStartElement();
        QVERIFY(fromStream.ReadXml(r).Ok());
        QVERIFY(fromStream == s);

        QDomDocument doc;
        QVERIFY(bool(doc.setContent(xml)));
        TMyLocalSettingsInfo fromDom;
        QVERIFY(fromDom.LoadFromXmlElement(doc.documentElement()).Ok());
        QVERIFY(fromDom == s);
    }

    // Each failing row edits one attribute of the good set. It expects the result code and the
    // name of the attribute blamed.
    void xmlReadRefusals_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("attribute");
        const QString ok = QStringLiteral("DecimalSeparator=\".\" ListItemSeparator=\";\" DateFormat=\"dd.mm.yyyy\" "
                                          "DateSeparator=\".\" TimeFormat=\"hh:mm\" TimeSeparator=\":\"");
        auto el = [](const QString &attrs) { return QStringLiteral("<LocalSettings %1/>").arg(attrs); };
        QTest::newRow("good") << el(ok) << int(TLocalSettingsReadResult::lsr_Ok) << "";
        QTest::newRow("other element") << QStringLiteral("<Settings/>") << int(TLocalSettingsReadResult::lsr_NoElement)
                                       << "";
        QTest::newRow("missing time separator")
            << el(QString(ok).remove(QStringLiteral(" TimeSeparator=\":\"")))
            << int(TLocalSettingsReadResult::lsr_MissingAttribute) << "TimeSeparator";
        // The trailing " List" picks the DecimalSeparator value, because DateSeparator has the
        // same ".".
        QTest::newRow("two-character separator") << el(QString(ok).replace(QStringLiteral("\".\" List"), QStringLiteral("\"..\" List")))
                                                 << int(TLocalSettingsReadResult::lsr_BadValue) << "DecimalSeparator";
        QTest::newRow("empty separator") << el(QString(ok).replace(QStringLiteral("TimeSeparator=\":\""), QStringLiteral("TimeSeparator=\"\"")))
                                         << int(TLocalSettingsReadResult::lsr_BadValue) << "TimeSeparator";
        QTest::newRow("bad date format") << el(QString(ok).replace(QStringLiteral("dd.mm.yyyy"), QStringLiteral("dd.mm.yyyy hh")))
                                         << int(TLocalSettingsReadResult::lsr_BadValue) << "DateFormat";
        // Changing ListItemSeparator to '.' makes it equal to the decimal '.', and the clash is
        // reported against ListItemSeparator.
        QTest::newRow("clash") << el(QString(ok).replace(QStringLiteral("ListItemSeparator=\";\""), QStringLiteral("ListItemSeparator=\".\"")))
                               << int(TLocalSettingsReadResult::lsr_SeparatorClash) << "ListItemSeparator";
    }
    // A refused read must leave the whole object as it was and give a non-empty message. A good
    // read applies the new values, which differ from the manual defaults.
    void xmlReadRefusals()
    {
        QFETCH(QString, xml);
        QFETCH(int, result);
        QFETCH(QString, attribute);
        TMyLocalSettingsInfo s = manualDefaults();
        const TMyLocalSettingsInfo before = s;
        QXmlStreamReader r(xml);
        r.readNextStartElement();
        const TLocalSettingsReadStatus status = s.ReadXml(r);
        QCOMPARE(int(status.Result), result);
        QCOMPARE(status.Attribute, attribute);
        if (status.Ok()) {
            QCOMPARE(s.DateFormat(), QStringLiteral("dd.mm.yyyy"));
            QCOMPARE(s.DecimalSeparator(), QLatin1Char('.'));
        } else {
            QVERIFY(s == before); // nothing applied
            QVERIFY(!status.Text().isEmpty());
        }
    }
};

QTEST_MAIN(TestLocalSettings)
#include "tst_local_settings.moc"
