// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560's unit systems: the forward and inverse tables, the units a command 54 answer
// puts into the list, length conversion with the optional unit, and the refusal of a
// mixed metric/imperial selection and of an optional unit factor of 0.
#include "zr560_rig.h"

#include <QTest>

using namespace orvex;
using zrt::hex;
using zrt::Zr560;

namespace {

// Reads list parameter n as a float through the holder returned by P(). v starts at 0, so a read
// that leaves it untouched gives 0. Tests cast the result to int to compare codes, systems and
// indexes.
float pv(Zr560 &z, int n)
{
    float v = 0;
    z.P().GetPValue(n, v);
    return v;
}

// Writes through the item's own SetValue, so its checks apply. QVERIFY returns only from this
// helper, so a failure is recorded but the calling test carries on.
void set(Zr560 &z, int n, float v) { QVERIFY(z.P().GetItemByPID(n)->SetValue(v)); }

// The command 54 answer of one variable with the unit code given.
QByteArray varInfo(uint8_t var, uint8_t unit)
{
    // Builds 21 data bytes. First comes the variable code, then three bytes that
    // variableInfoAnswer reads back as serial number 7, then the unit code. A fixed 16-byte tail
    // follows, which must come out as upper limit 6000 and minimum span 10.
    // variableInfoShortAnswer cuts this to 20 bytes.
    QByteArray d;
    d.append(char(var));
    d.append(hex("00 00 07"));
    d.append(char(unit));
    d.append(hex("45 BB 80 00 00 00 00 00 3F 80 00 00 41 20 00 00"));
    return d;
}

} // namespace

class TestZr560Units : public QObject {
    Q_OBJECT

private slots:
    void lengthTable_data()
    {
        QTest::addColumn<int>("system");
        QTest::addColumn<int>("index");
        // A code of -1 marks a pair that LengthUnitCodeFromParams must refuse; the test then stops
        // before the reverse lookup.
        QTest::addColumn<int>("code"); // -1: not in the table
        // System 0 is metric with three entries, system 1 imperial with two, and system 2 the
        // optional unit.
        QTest::newRow("m") << 0 << 0 << 45;
        QTest::newRow("cm") << 0 << 1 << 48;
        QTest::newRow("mm") << 0 << 2 << 49;
        QTest::newRow("inch") << 1 << 0 << 47;
        QTest::newRow("ft") << 1 << 1 << 44;
        // Imperial has no third entry, so the millimetre index 2 under the imperial system is a
        // mixed selection with no code.
        QTest::newRow("imperial index 2 (mixed)") << 1 << 2 << -1;
        QTest::newRow("optional") << 2 << 0 << 240;
        // The optional system ignores the index: 0 and 7 both give 240.
        QTest::newRow("optional, any index") << 2 << 7 << 240;
        QTest::newRow("metric index 3") << 0 << 3 << -1;
        QTest::newRow("system 3") << 3 << 0 << -1;
        QTest::newRow("negative index") << 0 << -1 << -1;
    }
    void lengthTable()
    {
        QFETCH(int, system);
        QFETCH(int, index);
        QFETCH(int, code);
        uint8_t got = 0;
        QCOMPARE(THART_QorZR560::LengthUnitCodeFromParams(system, index, got), code >= 0);
        if (code < 0)
            return;
        QCOMPARE(int(got), code);
        int s = -1, i = -1;
        QVERIFY(THART_QorZR560::LengthUnitCodeToParams(got, s, i));
        QCOMPARE(s, system);
        // Code 240 maps back to system 2 only. Index 0 and index 7 both led to it, so the index
        // cannot be recovered and is not compared.
        if (system != 2)
            QCOMPARE(i, index);
    }

    void volumeTable()
    {
        // Row s lists the volume codes of system s by index, padded with -1: five metric and six
        // imperial. The optional row is the five metric codes followed by the first five imperial
        // ones, which leaves out 41.
        const int rows[3][10] = {{43, 41, 19, 61, 62, -1, -1, -1, -1, -1},
                                 {112, 40, 46, 130, 65, 41, -1, -1, -1, -1},
                                 {43, 41, 19, 61, 62, 112, 40, 46, 130, 65}};
        for (int s = 0; s < 3; ++s) {
            // i runs to 10, one past the table width, so index 10 must be refused in every system.
            for (int i = 0; i < 11; ++i) {
                const int want = i < 10 ? rows[s][i] : -1;
                uint8_t code = 0;
                QCOMPARE(THART_QorZR560::VolumeUnitCodeFromParams(s, i, code), want >= 0);
                if (want >= 0)
                    QCOMPARE(int(code), want);
                // Back again, in the system of the row (system 2 names a code of 0 or 1).
                int bs = -1, bi = -1;
                // The second argument of VolumeUnitCodeToParams is the system to look in. Litres
                // (41) sits at metric index 1 and at imperial index 5, so passing s picks the
                // entry of this row.
                if (want >= 0 && s < 2) {
                    QVERIFY(THART_QorZR560::VolumeUnitCodeToParams(code, s, bs, bi));
                    QCOMPARE(bs, s);
                    QCOMPARE(bi, i);
                }
            }
        }
        uint8_t code = 0;
        QVERIFY(!THART_QorZR560::VolumeUnitCodeFromParams(3, 0, code));
        int s = 0, i = 0;
        QVERIFY(!THART_QorZR560::VolumeUnitCodeToParams(7, 0, s, i));
        QVERIFY(!THART_QorZR560::LengthUnitCodeToParams(7, s, i));
        // 41 (litres) is imperial index 5 only in the imperial system.
        QVERIFY(THART_QorZR560::VolumeUnitCodeToParams(41, 2, s, i));
        // Asked with system 2, code 41 comes back as metric system 0, index 1.
        QCOMPARE(s, 0);
        QCOMPARE(i, 1);
    }

    // A command 54 answer: the unit into the list as system and index.
    void variableInfoAnswer_data()
    {
        QTest::addColumn<int>("var");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("p0Before");
        QTest::addColumn<int>("p0");
        QTest::addColumn<int>("p1");
        QTest::addColumn<int>("p2");
        // p0Before presets the system. p0, p1 and p2 are the system, length index and volume index
        // expected after the answer. Both indexes start at 2, so an index the answer leaves alone
        // reads 2.
        QTest::newRow("level in inch") << 1 << 47 << 0 << 1 << 0 << 2;
        QTest::newRow("distance in optional unit") << 2 << 240 << 0 << 2 << 0 << 2;
        // An unknown length code resets the selection to metric, index 0, whatever the system was.
        QTest::newRow("level in an unknown code") << 1 << 2 << 1 << 0 << 0 << 2;
        QTest::newRow("volume litres, metric") << 3 << 41 << 0 << 0 << 2 << 1;
        // For litres the system before the answer chooses between metric index 1 and imperial
        // index 5; under the optional system it becomes index 1 of that row.
        QTest::newRow("volume litres, imperial") << 3 << 41 << 1 << 1 << 2 << 5;
        QTest::newRow("volume litres, optional system") << 3 << 41 << 2 << 2 << 2 << 1;
        QTest::newRow("volume gallons, optional system") << 4 << 40 << 2 << 2 << 2 << 6;
        QTest::newRow("volume cum, optional system") << 4 << 43 << 2 << 2 << 2 << 0;
        // An unknown volume code keeps the system but sets the volume index to 0.
        QTest::newRow("volume unknown code") << 3 << 7 << 1 << 1 << 2 << 0;
    }
    void variableInfoAnswer()
    {
        QFETCH(int, var);
        QFETCH(int, unit);
        QFETCH(int, p0Before);
        Zr560 z;
        set(z, 0, float(p0Before));
        set(z, 1, 2);
        set(z, 2, 2);
        // The read request is built first; it records the variable as LastRDWRIndex, and the
        // answer is then processed against that request.
        QVERIFY(z.dev.RdTransmitterVarInfo(uint8_t(var)));
        QCOMPARE(z.dev.LastRDWRIndex(), uint8_t(var));
        QCOMPARE(z.dev.Process(z.Answer(54, varInfo(uint8_t(var), uint8_t(unit)))), cerr_OK);
        QTEST(int(pv(z, 0)), "p0");
        QTEST(int(pv(z, 1)), "p1");
        QTEST(int(pv(z, 2)), "p2");
        // Variables 1 and 2 take length units and 3 and 4 volume units. The code goes into
        // parameter 80 or 81, and into UnitsCode_Hossz or UnitsCode_Terfogat, accordingly.
        const bool length = var <= 2;
        QCOMPARE(int(pv(z, length ? 80 : 81)), unit);
        QCOMPARE(int(length ? z.dev.UnitsCode_Hossz() : z.dev.UnitsCode_Terfogat()), unit);
        const THART_RdTransmitterVarInfoRec r = z.dev.TransmitterVariablesInfo(var);
        QCOMPARE(int(r.TransVarCode), var);
        QCOMPARE(r.TransSerNum, uint32_t(7));
        QCOMPARE(int(r.TransVarLimitUnits), unit);
        QCOMPARE(r.TransVarUpperLimit, 6000.0f);
        QCOMPARE(r.TransVarMinSpanVal, 10.0f);
        // The generic record is not touched, and the other variables neither.
        QCOMPARE(z.dev.GetTransmitterVarInfo().TransVarUpperLimit, 0.0f);
        // var % 4 + 1 is the next variable, with 4 wrapping to 1.
        QCOMPARE(z.dev.TransmitterVariablesInfo(var % 4 + 1).TransVarCode, uint8_t(0));
    }

    void variableInfoShortAnswer()
    {
        Zr560 z;
        QVERIFY(z.dev.RdTransmitterVarInfo(1));
        const QString before = z.State();
        // left(20) drops the last of the 21 data bytes. The answer is refused as cerr_SLAVEERROR,
        // and the whole State dump must match, so nothing was stored partly.
        QCOMPARE(z.dev.Process(z.Answer(54, varInfo(1, 47).left(20))), cerr_SLAVEERROR);
        QCOMPARE(z.State(), before);
    }

    void conversions_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<float>("factor"); // P4
        QTest::addColumn<float>("mm");
        QTest::addColumn<float>("value");
        QTest::addColumn<bool>("ok");
        // Each row holds a unit code, the P4 factor, a millimetre value and the same length in
        // that unit, and both directions are checked. For the optional unit the factor is
        // millimetres per unit: 10 mm / 2.5 = 4 units, and 4 × 2.5 = 10 mm.
        QTest::newRow("ft") << 44 << 1.0f << 304.8f << 1.0f << true;
        QTest::newRow("m") << 45 << 1.0f << 1500.0f << 1.5f << true;
        QTest::newRow("inch") << 47 << 1.0f << 254.0f << 10.0f << true;
        QTest::newRow("cm") << 48 << 1.0f << 15.0f << 1.5f << true;
        QTest::newRow("mm") << 49 << 1.0f << 15.0f << 15.0f << true;
        // A code outside the length table converts one to one, as millimetres.
        QTest::newRow("another code") << 3 << 1.0f << 15.0f << 15.0f << true;
        QTest::newRow("optional, 2.5 mm per unit") << 240 << 2.5f << 10.0f << 4.0f << true;
        // A factor of 0 or below makes both conversions fail.
        QTest::newRow("optional, factor 0") << 240 << 0.0f << 10.0f << 0.0f << false;
        QTest::newRow("optional, negative factor") << 240 << -2.0f << 10.0f << 0.0f << false;
    }
    void conversions()
    {
        QFETCH(int, unit);
        QFETCH(float, factor);
        QFETCH(float, mm);
        QFETCH(float, value);
        QFETCH(bool, ok);
        Zr560 z;
        z.P().SetPValue(4, factor);
        QCOMPARE(pv(z, 4), factor);
        z.dev.SetUnitsCode_Hossz(uint8_t(unit));
        float got = -1, back = -1;
        QCOMPARE(z.dev.MMToLengthUnit(mm, got), ok);
        QCOMPARE(z.dev.LengthUnitToMM(value, back), ok);
        if (!ok)
            return;
        QCOMPARE(got, value);
        QCOMPARE(back, mm);
    }

    // P4 = 0 with the optional unit: nothing is divided by it, nothing sent with it.
    void optionalUnitFactorZero()
    {
        Zr560 z;
        z.P().SetPValue(4, 0.0f);
        z.dev.SetUnitsCode_Hossz(240);
        // P10 is preset to 7 so the test can see whether the pair read overwrites it.
        z.P().SetPValue(10, 7.0f);
        QVERIFY(z.dev.RdParamPairs(3));
        // P9 takes the first float, read as 100. P10 keeps 7: the value that would need the factor
        // of 0 is not stored.
        QCOMPARE(z.dev.Process(z.Answer(134, hex("03 42 C8 00 00 44 7A 00 00"))), cerr_OK);
        QCOMPARE(pv(z, 9), 100.0f);
        QCOMPARE(pv(z, 10), 7.0f);
        // RdParam builds a frame only to snapshot it, so the refused writes below can be shown to
        // leave GetOutgoingFrame as it was.
        QVERIFY(z.dev.RdParam());
        const QByteArray before = z.dev.GetOutgoingFrame();
        QVERIFY(!z.dev.WrParamPairs(3));
        QCOMPARE(z.dev.LastBuildErrorStr(), THART_QorZR560::OptionalUnitFactorText());
        QVERIFY(!z.dev.WrParamPairs(1));
        QCOMPARE(z.dev.GetOutgoingFrame(), before);
        // After the command 151 answer, P24 must still read 3, so the distance input is not stored
        // through a factor of 0.
        z.P().SetPValue(24, 3.0f);
        QVERIFY(z.dev.InputDistance());
        QCOMPARE(z.dev.Process(z.Answer(151, hex("44 7A 00 00"))), cerr_OK);
        QCOMPARE(pv(z, 24), 3.0f);
    }

    // Imperial with the millimetre index: no pressure unit code, a clear refusal.
    void mixedSelectionRefused()
    {
        Zr560 z;
        set(z, 0, 1);
        set(z, 1, 2);
        uint8_t code = 0;
        // Imperial with length index 2 has no code, and the refusal also sets LastBuildErrorStr.
        QVERIFY(!z.dev.SelectedLengthUnitCode(code));
        QCOMPARE(z.dev.LastBuildErrorStr(), THART_QorZR560::MixedLengthUnitText());
        const uint8_t before = z.dev.UnitsCode_Hossz();
        QVERIFY(!z.dev.SetLengthUnitCodeFromParams());
        QCOMPARE(z.dev.UnitsCode_Hossz(), before);
        // Even a code set by hand goes out only when it is a ZR560 length unit.
        z.dev.SetUnitsCode_Hossz(2);
        QVERIFY(z.dev.RdParam());
        const QByteArray frame = z.dev.GetOutgoingFrame();
        QVERIFY(!z.dev.WrTransmitterVarUnits_Level());
        QVERIFY(!z.dev.WrTransmitterVarUnits_Distance());
        QCOMPARE(z.dev.LastBuildErrorStr(), THART_QorZR560::MixedLengthUnitText());
        QCOMPARE(z.dev.GetOutgoingFrame(), frame);
        // 45 is a length code (m in lengthTable), so as a volume unit it is refused with the
        // volume text.
        z.dev.SetUnitsCode_Terfogat(45);
        QVERIFY(!z.dev.WrTransmitterVarUnits_Volume());
        QCOMPARE(z.dev.LastBuildErrorStr(), THART_QorZR560::MixedVolumeUnitText());
        // A proper selection.
        set(z, 1, 1);
        // Imperial index 1 gives ft, code 44, and a successful write leaves LastBuildErrorStr
        // empty.
        QVERIFY(z.dev.SetLengthUnitCodeFromParams());
        QCOMPARE(z.dev.UnitsCode_Hossz(), uint8_t(44));
        QVERIFY(z.dev.WrTransmitterVarUnits_Distance());
        QVERIFY(z.dev.LastBuildErrorStr().isEmpty());
        set(z, 2, 9);
        // Volume index 9 is past the six imperial entries; index 5 gives litres, 41.
        QVERIFY(!z.dev.SetVolumeUnitCodeFromParams());
        set(z, 2, 5);
        QVERIFY(z.dev.SetVolumeUnitCodeFromParams());
        QCOMPARE(z.dev.UnitsCode_Terfogat(), uint8_t(41));
    }

    void unitTexts()
    {
        Zr560 z;
        set(z, 0, 0);
        set(z, 1, 0);
        set(z, 2, 1);
        QCOMPARE(z.dev.GetLengthUnit(), z.dev.GetDim(45));
        QCOMPARE(z.dev.GetVolumeUnit(), z.dev.GetDim(41));
        set(z, 0, 2);
        // P3 holds the optional unit's text; it serves both GetLengthUnit under system 2 and
        // GetDim(240).
        z.P().SetPStrValue(3, QStringLiteral("bbl"));
        QCOMPARE(z.dev.GetLengthUnit(), QStringLiteral("bbl"));
        QCOMPARE(z.dev.GetDim(240), QStringLiteral("bbl"));
        // A mixed selection shows the unit in use.
        set(z, 0, 1);
        set(z, 1, 2);
        // Imperial with index 2 shows the text of code 49, the millimetre code in lengthTable.
        QCOMPARE(z.dev.GetLengthUnit(), z.dev.GetDim(49));
        // With no parameter list, GetDim(240) gives the same text as a plain THART_Generic.
        z.dev.SetParameterData(nullptr);
        QCOMPARE(z.dev.GetDim(240), THART_Generic().GetDim(240));
    }
};

QTEST_GUILESS_MAIN(TestZr560Units)
#include "tst_zr560_units.moc"
