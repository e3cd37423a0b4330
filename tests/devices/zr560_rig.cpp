// SPDX-License-Identifier: GPL-3.0-or-later
#include "zr560_rig.h"

#include "devicedata/identity.h"
#include "params/builtin_param_lists.h"
#include "tables/vmt_holder.h"

#include <QTest>

using namespace orvex;

namespace zrt {

// Spaces are removed first, so "45 BB" and "45BB" give the same bytes.
QByteArray hex(const char *text)
{
    QByteArray t(text);
    t.replace(' ', "");
    return QByteArray::fromHex(t);
}

// Uppercase and space-separated, the same form hex() takes, so a dumped value can be pasted back
// into a test.
QString toHex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

namespace {

// Takes the frame by value and appends the XOR of all its bytes. Request and Answer prepend the
// five 0xFF preambles afterwards, so the preambles stay outside the check.
QByteArray withCheck(QByteArray frame)
{
    char x = 0;
    for (char c : frame)
        x ^= c;
    frame.append(x);
    return frame;
}

// Nine significant digits print any float so that it reads back to the same value, so State shows
// a change in the last bit.
QString number(float v) { return QString::number(double(v), 'g', 9); }

} // namespace

// A load failure stops the whole run through qFatal, since no ZR560 test can work without the
// list.
Zr560::Zr560()
{
    QString error;
    if (!LoadBuiltInParameterList(list.Parameters(), QString::fromLatin1(kZR560ParameterListName), &error))
        qFatal("The built-in ZR560 list does not load: %s", qPrintable(error));
    // dev works on list. list is declared before dev, so it is constructed first and destroyed
    // last.
    dev.SetParameterData(&list);
    TDevice d;
    d.DevFactID = 151;
    d.DevTypeID = 236;
    d.DevID = 0x123456;
    d.DevHARTType = 5;
    // This identity matches the address bytes 97 EC 12 34 56 used in Request and Answer: 151 is
    // 0x97 and 236 is 0xEC.
    dev.SetDeviceIDData(d);
}

QByteArray Zr560::Request(uint8_t cmd, const QByteArray &data) const
{
    QByteArray f = hex("82 97 EC 12 34 56");
    f.append(char(cmd));
    f.append(char(data.size()));
    f.append(data);
    return QByteArray(5, char(0xFF)) + withCheck(f);
}

QByteArray Zr560::Answer(uint8_t cmd, const QByteArray &data, uint8_t code, uint8_t status) const
{
    QByteArray f = hex("86 97 EC 12 34 56");
    f.append(char(cmd));
    // The count covers the data plus the response code and status bytes, so 21 data bytes give 23.
    f.append(char(data.size() + 2));
    f.append(char(code));
    f.append(char(status));
    f.append(data);
    return QByteArray(5, char(0xFF)) + withCheck(f);
}

// Writes one line per parameter (its raw float bits, text and unit code). Then come the VMT table,
// the passwords, the last transaction and index, the unit codes, the status histories, the window
// bytes and the four variable records. Two calls can then be compared as whole strings.
QString Zr560::State()
{
    QStringList s;
    TParameterItems &p = P();
    for (int i = 0; i < p.Count(); ++i) {
        const TParameterItem &it = *p.Items(i);
        s << QStringLiteral("P%1=%2|%3|%4").arg(it.ParameterNumberID()).arg(FloatBits(it.Value()), 8, 16).arg(it.ValueInStr()).arg(it.ValueUnitDimCode());
    }
    const TVMTHolder &t = dev.VMT_Table();
    s << QStringLiteral("vmt %1 valid %2 enabled %3").arg(t.TableSize()).arg(t.Valid()).arg(dev.VMTTableEnabled());
    for (int i = 0; i < t.TableSize(); ++i)
        s << QStringLiteral("pt %1 %2 %3").arg(number(t.Items(i)->InputValue()), number(t.Items(i)->OutputValue())).arg(t.Items(i)->ValueOkValid());
    s << QStringLiteral("pwd %1 code %2 ok %3").arg(dev.GetPassword()).arg(dev.GetServicePassword()).arg(dev.ServicePasswordIsCorrect());
    s << QStringLiteral("trans %1 index %2 devid %3").arg(dev.LastTransNum()).arg(dev.LastRDWRIndex()).arg(dev.DeviceIdentData().DevID());
    s << QStringLiteral("units %1 %2").arg(dev.UnitsCode_Hossz()).arg(dev.UnitsCode_Terfogat());
    s << toHex(QByteArray(reinterpret_cast<const char *>(dev.StatusHistory().Data.data()), 24));
    s << toHex(QByteArray(reinterpret_cast<const char *>(dev.MeasureStatusHistory().Data.data()), 24));
    s << toHex(QByteArray(reinterpret_cast<const char *>(dev.Osc1WindowData().WItems.data()), 1000));
    s << QStringLiteral("windows %1 last %2").arg(dev.Osc1WindowData().WindowNum).arg(dev.LastDigWindowIndex());
    for (int v = 1; v <= 4; ++v) {
        const THART_RdTransmitterVarInfoRec r = dev.TransmitterVariablesInfo(v);
        s << QStringLiteral("var %1: %2 %3 %4 %5").arg(v).arg(r.TransVarCode).arg(r.TransSerNum).arg(r.TransVarLimitUnits).arg(number(r.TransVarUpperLimit));
    }
    return s.join(QLatin1Char('\n'));
}

void FakeEchoCurve::SetAskedGainValue(uint8_t g)
{
    // asked is kept so that AskedGainValue returns the value last set.
    asked = g;
    calls << QStringLiteral("asked %1").arg(g);
}
void FakeEchoCurve::SetLengthUnitCode(uint8_t c) { calls << QStringLiteral("unit code %1").arg(c); }
void FakeEchoCurve::SetLengthUnit(const QString &t) { calls << QStringLiteral("unit %1").arg(t); }
void FakeEchoCurve::SetLengthUnitFactor(float f) { calls << QStringLiteral("factor %1").arg(number(f)); }
void FakeEchoCurve::SetForcedGainValue(uint8_t g) { calls << QStringLiteral("gain %1").arg(g); }
void FakeEchoCurve::SetStepInBetweenPoints(float s) { calls << QStringLiteral("step %1").arg(number(s)); }
void FakeEchoCurve::SetThresholdValue(float v) { calls << QStringLiteral("threshold %1").arg(number(v)); }
void FakeEchoCurve::SetLevelAmplitude(float v) { calls << QStringLiteral("level %1").arg(number(v)); }
void FakeEchoCurve::SetNumberOfBlocks(uint8_t n)
{
    // blocks is kept so that NumberOfBlocks returns it.
    blocks = n;
    calls << QStringLiteral("blocks %1").arg(n);
}
void FakeEchoCurve::AddOneBlockData(uint8_t blockIndex, const uint8_t (&points)[BlockSize])
{
    calls << QStringLiteral("block %1: %2")
                 .arg(blockIndex)
                 .arg(toHex(QByteArray(reinterpret_cast<const char *>(points), BlockSize)));
}
void FakeEchoCurve::SetElecCalSpeed(float v) { calls << QStringLiteral("elec %1").arg(number(v)); }
void FakeEchoCurve::SetMechCalSpeed(float v) { calls << QStringLiteral("mech %1").arg(number(v)); }

} // namespace zrt
