// SPDX-License-Identifier: GPL-3.0-or-later
// ZR560 settings files: the table carried through a parameter file, the point-count check,
// the maker's two manufacturer codes, and the import of the older program's configuration
// files (device id question, key lookup, defaults, limits, all or nothing).
#include "zr560_rig.h"

#include "devicedata/identity.h"
#include "devices/zr560_param_files.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "tables/vmt_holder.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvex;
using zrt::Zr560;

namespace {

// Writes the bytes into a file of that name inside the temporary directory and returns its path.
// The path comes back even when the file cannot be opened, so nothing is written and a later load
// finds no file.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

// Returns the whole file, or an empty array when the file cannot be opened. Tests use this to read
// a saved file back as text.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the device's table with the given (input, output) pairs, then stores the point count in
// parameter 21. The settings files check that count against the table pairs, so the two must
// agree. For example, three pairs give P21 = 3.
void setTable(Zr560 &z, const QList<std::pair<float, float>> &points)
{
    TVMTHolder &t = z.dev.VMT_Table();
    t.DelAllItems();
    for (const auto &p : points)
        t.AddNewItem(p.first, p.second);
    z.P().SetPValue(21, float(points.size()));
}

// Records every message text the file object shows and replies with `answer`. A test can then
// check what was shown and also choose the reply to a question, yes or no.
struct Messages {
    QStringList texts;
    bool answer = false;
    void attach(TZR560ParameterFiles &f)
    {
        // The lambda captures `this`, so the Messages object must still exist whenever the file
        // object raises a message.
        f.OnMessage = [this](TFileMessageKind, const QString &t) {
            texts << t;
            return answer;
        };
    }
};

// A configuration file of the older program for the rig's device (id 0x123456).
QByteArray krf(const QByteArray &body, const QByteArray &id = "1193046",
               const QByteArray &signature = "; Sondrel configuration file - Corvane settings, keep unchanged")
{
    return signature + "\r\n;\r\n; Generated\r\n;\r\n; Serial Number : " + id + "\r\n" + body;
}

const QByteArray kKrfBody = "Electronic Offset=117\r\n"
                            "Electronic Offset Ref.=16.5\r\n"
                            "Offset=271.25\r\n"
                            "TankHeight=5000.5\r\n"
                            "DeadZone=350\r\n"
                            "TimeConstant=7\r\n"
                            "ProbeLength=4800\r\n"
                            "New unit name=gal\r\n"
                            "Conversion factor=3.785\r\n"
                            "ScaleI1Max=4500.75\r\n"
                            "Period of Measure=210\r\n"
                            "ElectroncsGK=1.5189\r\n"
                            "FrenchCommandNumber=FR-123\r\n"
                            "PointsNumber=3\r\n"
                            "Level1=100\r\nVolume1=10\r\n"
                            "Level2=2000.5\r\nVolume2=250.25\r\n"
                            "Level3=4000\r\nVolume3=600\r\n";

} // namespace

class TestZr560ParamFiles : public QObject {
    Q_OBJECT
private slots:
    void saveCarriesTable();
    void tableRoundTrip_data();
    void tableRoundTrip();
    void pointCountMismatchFails();
    void failedLoadKeepsUnsentEdits_data();
    void failedLoadKeepsUnsentEdits();
    void setWithoutPointCountKeepsTable();
    void makerCodes_data();
    void makerCodes();
    void krfImport();
    void krfDeviceId_data();
    void krfDeviceId();
    void krfKeysAtLineStart();
    void krfNoPoints();
    void krfAllOrNothing_data();
    void krfAllOrNothing();
    void krfDefaultsAndLimits();
    void krfBadNumbers_data();
    void krfBadNumbers();
    void serviceLoadDispatch();
    void tableAcrossSeparators_data();
    void tableAcrossSeparators();
    void tablePointAsTextRefused_data();
    void tablePointAsTextRefused();
};

// Saving writes P21 and two item IDs per table point: three points take IDs 200 to 205. It leaves
// out the read-only and service items and marks no table slot in the device's own list.
void TestZr560ParamFiles::saveCarriesTable()
{
    QTemporaryDir dir;
    Zr560 z;
    setTable(z, {{100, 10}, {2000.5f, 250.25f}, {4000, 600}});
    TZR560ParameterFiles files(z.dev);
    Messages m;
    m.attach(files);
    const QString path = dir.filePath(QStringLiteral("zr.par"));
    // SaveToFile returns the number of items saved, so a value above zero means the file holds
    // something.
    QVERIFY(files.SaveToFile(path) > 0);
    QCOMPARE(m.texts.size(), 1);
    QVERIFY(m.texts.first().startsWith(QLatin1String("The parameters saved successfully done! (Saved num: ")));
    const QString text = QString::fromUtf8(readAll(path));
    QList<int> ids;
    for (const QRegularExpressionMatch &mm : QRegularExpression(QStringLiteral("<Item ID=\"(\\d+)\"")).globalMatch(text))
        ids << mm.captured(1).toInt();
    QVERIFY(ids.contains(21));
    // IDs 200 to 239 give room for 20 points at two IDs each. With three points the check holds
    // exactly for n up to 205.
    for (int n = 200; n <= 239; ++n)
        QCOMPARE(ids.contains(n), n <= 205);
    QVERIFY(!ids.contains(72)); // read-only
    QVERIFY(!ids.contains(80)); // service group
    // The point count is saved as type 1 with the plain value 3.
    QVERIFY(text.contains(QLatin1String("<Item ID=\"21\" Type=\"1\" Value=\"3\"/>")));
    // Saving must not leave table slots used, checked or counted for download/upload in the
    // device's list.
    for (int n = 200; n <= 239; ++n) {
        QVERIFY(!z.P().GetItemByPID(n)->Used());
        QVERIFY(!z.P().GetItemByPID(n)->Checked());
    }
    QCOMPARE(z.P().GetDownloadUploadCheckedNum(), 0);
}

void TestZr560ParamFiles::tableRoundTrip_data()
{
    QTest::addColumn<QString>("decimal");
    QTest::newRow("comma") << ",";
    QTest::newRow("point") << ".";
}

// The table and one plain parameter make a round trip under each decimal separator. The values
// 1/3, 9.87654e-3 and 1e6 need full float precision. FloatBits compares them bit for bit, so a
// rounding in the text format fails the test.
void TestZr560ParamFiles::tableRoundTrip()
{
    QFETCH(QString, decimal);
    TMyLocalSettingsInfo ls;
    ls.SetLocalSettingsMode(LSMode_Manual);
    // The list separator is ';' when the decimal is ',' and ',' otherwise, so the two never clash.
    ls.SetNumberSeparators(decimal.at(0), decimal == QLatin1String(",") ? QLatin1Char(';') : QLatin1Char(','));
    QTemporaryDir dir;
    Zr560 a;
    const QList<std::pair<float, float>> points = {{0.1f, 1.0f / 3.0f}, {1234.5678f, 9.87654e-3f}, {6000, 1e6f}};
    setTable(a, points);
    a.P().SetPValue(5, 5123.456f);
    TZR560ParameterFiles fa(a.dev);
    // `ls` is declared before both file objects, so its address stays valid while they use it.
    fa.Loader().SetLocalSettings(&ls);
    const QString path = dir.filePath(QStringLiteral("zr.par"));
    QVERIFY(fa.SaveToFile(path) > 0);

    Zr560 b;
    QCOMPARE(b.dev.VMT_Table().TableSize(), 0);
    TZR560ParameterFiles fb(b.dev);
    fb.Loader().SetLocalSettings(&ls);
    Messages m;
    m.attach(fb);
    QVERIFY(fb.LoadFromFile(false, path));
    // A successful load shows no message at all.
    QCOMPARE(m.texts, QStringList{});
    QVERIFY(fb.TableRebuilt());
    const TVMTHolder &t = b.dev.VMT_Table();
    QCOMPARE(t.TableSize(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(FloatBits(t.Items(i)->InputValue()), FloatBits(points.at(i).first));
        QCOMPARE(FloatBits(t.Items(i)->OutputValue()), FloatBits(points.at(i).second));
        // Rebuilt points take the receiving device's length and volume units, not units read from
        // the file.
        QCOMPARE(t.Items(i)->InputDimStr(), b.dev.GetLengthUnit());
        QCOMPARE(t.Items(i)->OutputDimStr(), b.dev.GetVolumeUnit());
        QVERIFY(t.Items(i)->ValueOkValid());
    }
    float v = 0;
    QVERIFY(b.P().GetPValue(5, v));
    QCOMPARE(FloatBits(v), FloatBits(5123.456f));
    // A loaded value is also marked as checked in the device's list.
    QVERIFY(b.P().GetItemByPID(5)->Checked());
}

void TestZr560ParamFiles::pointCountMismatchFails()
{
    QTemporaryDir dir;
    Zr560 a;
    setTable(a, {{1, 2}, {3, 4}, {5, 6}});
    TZR560ParameterFiles fa(a.dev);
    const QString path = dir.filePath(QStringLiteral("zr.par"));
    QVERIFY(fa.SaveToFile(path) > 0);
    QByteArray doc = readAll(path);
    // Raising the saved count from 3 to 4 makes it disagree with the three saved pairs, which the
    // check after reading must refuse.
    doc.replace("<Item ID=\"21\" Type=\"1\" Value=\"3\"/>", "<Item ID=\"21\" Type=\"1\" Value=\"4\"/>");
    writeFile(dir, QStringLiteral("zr.par"), doc);

    Zr560 b;
    const QString before = b.State();
    TZR560ParameterFiles fb(b.dev);
    Messages m;
    m.attach(fb);
    QVERIFY(!fb.LoadFromFile(false, path));
    QCOMPARE(m.texts, QStringList{QStringLiteral("Attention!\r\nErrors found during the verification of the loaded "
                                                 "settings!\r\nPlease check the settings file, and try again!")});
    // State() snapshots the whole device, so the comparison proves the failed load changed
    // nothing.
    QCOMPARE(b.State(), before);
    // The loader's temporary holder keeps the items it read, each with its check status, after the
    // load is refused.
    QVERIFY(fb.Loader().TemporaryParameterHolder()->Parameters().Count() > 0); // waiting, with statuses
}

void TestZr560ParamFiles::failedLoadKeepsUnsentEdits_data()
{
    // "count" is a marker, not file content: it makes the test build a real file whose point count
    // disagrees with its table.
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("unknown format") << QByteArray("just some text\r\n");
    QTest::newRow("point count does not match") << QByteArray("count");
}

// An edit waiting to be sent stays an edit when a settings file fails to load: its mark and
// the device's value behind it are put back.
void TestZr560ParamFiles::failedLoadKeepsUnsentEdits()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    // This file is never written in the "no file" row, so the load finds nothing there.
    QString path = dir.filePath(QStringLiteral("missing.par"));
    if (content == "count") {
        Zr560 a;
        setTable(a, {{1, 2}, {3, 4}});
        TZR560ParameterFiles fa(a.dev);
        path = dir.filePath(QStringLiteral("zr.par"));
        QVERIFY(fa.SaveToFile(path) > 0);
        QByteArray doc = readAll(path);
        // Two points were saved, so P21 reads 2; changing it to 5 breaks the count check.
        doc.replace("<Item ID=\"21\" Type=\"1\" Value=\"2\"/>", "<Item ID=\"21\" Type=\"1\" Value=\"5\"/>");
        writeFile(dir, QStringLiteral("zr.par"), doc);
    } else if (!content.isEmpty()) {
        path = writeFile(dir, QStringLiteral("zr.par"), content);
    }

    Zr560 b;
    TParameterItem *item = b.P().GetItemByPID(5);
    QVERIFY(item);
    const float device = item->Value();
    // ValueChangeOK makes the current value the last confirmed one, which LastOkValue checks
    // below. The +1 and the tick after it then form an edit waiting to be sent.
    item->ValueChangeOK();
    QVERIFY(item->SetValue(device + 1.0f));
    item->SetChecked(true);
    QVERIFY(item->ValueChanged());
    TZR560ParameterFiles fb(b.dev);
    Messages m;
    m.attach(fb);
    QVERIFY(!fb.LoadFromFile(false, path));
    QVERIFY(item->ValueChanged());
    QVERIFY(item->Checked());
    // After the failed load, the confirmed value is still the device's value and the edited value
    // is still the edit.
    QCOMPARE(item->LastOkValue(), device);
    QCOMPARE(item->Value(), device + 1.0f);
}

void TestZr560ParamFiles::setWithoutPointCountKeepsTable()
{
    QTemporaryDir dir;
    // A table-format file with a header and one row: P18, type 0, value 9. Its ';' field separator
    // matches the separators set on the loader below.
    const QString path = writeFile(dir, QStringLiteral("few.csv"),
                                   "Parameter Identification Number;Parameter Type;Parameter Value\r\nP18;0;9\r\n");
    Zr560 z;
    setTable(z, {{1, 2}, {3, 4}});
    // P200 holds a value, but without P21 in the file no table may be built from it.
    z.P().SetPValue(200, 77); // a stale pair must not become a point
    TZR560ParameterFiles f(z.dev);
    // These settings are changed on the loader's own settings object rather than on a separate
    // one.
    f.Loader().LocalSettings()->SetLocalSettingsMode(LSMode_Manual);
    f.Loader().LocalSettings()->SetNumberSeparators(QLatin1Char(','), QLatin1Char(';'));
    QVERIFY(f.LoadFromFile(false, path));
    // The file has no P21, so it neither carries nor rebuilds the table. Only P18 changes and the
    // two existing points stay.
    QVERIFY(!f.TableCarried());
    QVERIFY(!f.TableRebuilt());
    float v = 0;
    QVERIFY(z.P().GetPValue(18, v));
    QCOMPARE(v, 9.0f);
    QCOMPARE(z.dev.VMT_Table().TableSize(), 2);
    QCOMPARE(z.dev.VMT_Table().Items(0)->InputValue(), 1.0f);
}

void TestZr560ParamFiles::makerCodes_data()
{
    QTest::addColumn<int>("fileFactory");
    QTest::addColumn<int>("fileType");
    QTest::addColumn<int>("deviceFactory");
    QTest::addColumn<bool>("loads");
    // Files with type 236 load between factory codes 69 and 151 in both directions. A file of type
    // 200 is refused even when its factory code matches.
    QTest::newRow("69 into 151") << 69 << 236 << 151 << true;
    QTest::newRow("151 into 69") << 151 << 236 << 69 << true;
    QTest::newRow("other type") << 151 << 200 << 151 << false;
}

void TestZr560ParamFiles::makerCodes()
{
    QFETCH(int, fileFactory);
    QFETCH(int, fileType);
    QFETCH(int, deviceFactory);
    QFETCH(bool, loads);
    QTemporaryDir dir;
    Zr560 a;
    // The identity is set on the saving device, so these codes end up in the file.
    a.dev.DeviceIdentData().SetFactoryID(quint16(fileFactory));
    a.dev.DeviceIdentData().SetTypeID(quint16(fileType));
    a.P().SetPValue(6, 444);
    TZR560ParameterFiles fa(a.dev);
    const QString path = dir.filePath(QStringLiteral("zr.par"));
    QVERIFY(fa.SaveToFile(path) > 0);

    Zr560 b;
    b.dev.DeviceIdentData().SetFactoryID(quint16(deviceFactory));
    TZR560ParameterFiles fb(b.dev);
    Messages m;
    m.attach(fb);
    QCOMPARE(fb.LoadFromFile(false, path), loads);
    float v = 0;
    QVERIFY(b.P().GetPValue(6, v));
    // When the file is refused, P6 keeps the receiving device's value of 0.
    QCOMPARE(v, loads ? 444.0f : 0.0f);
    if (!loads) {
        QCOMPARE(m.texts.size(), 1);
        QVERIFY(m.texts.first().startsWith(QLatin1String("Error when checking the device type!\r\n")));
        // A refused device type is also recorded as slc_DeviceMismatch in the loader's last error
        // code.
        QCOMPARE(fb.Loader().LastErrorCodeATLoad(), int(slc_DeviceMismatch));
    }
}

void TestZr560ParamFiles::krfImport()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("old.krf"), krf(kKrfBody));
    Zr560 z;
    TZR560ParameterFiles f(z.dev);
    QStringList progress;
    // The progress window is opened with a title and closed with an empty text. The expected list
    // checks that order together with each text in between.
    f.OnProgressWindow = [&](const QString &t) { progress << QStringLiteral("window ") + t; };
    f.OnProgressText = [&](const QString &t) { progress << t; };
    QVERIFY(f.ImportConfigurationFile(path));
    QCOMPARE(progress, (QStringList{QStringLiteral("window Fájl betöltése..."), QStringLiteral("Fájl megnyitása, olvasása..."),
                                    QStringLiteral("Fájl olvasása folyamatban..."), QStringLiteral("Paraméterek betöltése..."),
                                    QStringLiteral("Paraméterek betöltése kész."), QStringLiteral("VMT betöltése..."),
                                    QStringLiteral("VMT betöltése kész."), QStringLiteral("window ")}));
    const struct {
        int n;
        float v;
    } expect[] = {{5, 5000.5f}, {6, 350}, {18, 7}, {7, 4800}, {4, 3.785f}, {17, 4500.75f}, {46, 210},
                  {47, 1.5189f}, {45, 271.25f}, {50, 16.5f}, {49, 1}};
    for (const auto &e : expect) {
        float v = 0;
        QVERIFY(z.P().GetPValue(e.n, v));
        QVERIFY2(FloatBits(v) == FloatBits(e.v), qPrintable(QString::number(e.n)));
    }
    // Only the first three characters are compared, so any text after the unit name does not
    // matter.
    QCOMPARE(z.P().GetItemByPID(3)->ValueInStr().left(3), QStringLiteral("gal"));
    QCOMPARE(z.P().GetItemByPID(75)->ValueInStr(), QStringLiteral("FR-123"));
    float eoffset = 0, points = 0;
    QVERIFY(z.P().GetPValue(44, eoffset));
    // Electronic Offset and PointsNumber are read, but neither lands in P44 or P21. The points go
    // straight into the table.
    QCOMPARE(eoffset, 0.0f); // read, never applied
    QVERIFY(z.P().GetPValue(21, points));
    QCOMPARE(points, 0.0f); // read, never applied
    const TVMTHolder &t = z.dev.VMT_Table();
    QCOMPARE(t.TableSize(), 3);
    QCOMPARE(t.Items(1)->InputValue(), 2000.5f);
    QCOMPARE(t.Items(1)->OutputValue(), 250.25f);
    QCOMPARE(t.Items(2)->OutputValue(), 600.0f);
}

void TestZr560ParamFiles::krfDeviceId_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("imported");
    // Only a file id that differs from the device's raises the question, and the reply decides the
    // import. A negative id still counts as an id. A non-numeric id fails without any question.
    QTest::newRow("same id") << QByteArray("1193046") << false << false << true;
    QTest::newRow("other id, cancel") << QByteArray("42") << false << true << false;
    QTest::newRow("other id, yes") << QByteArray("42") << true << true << true;
    QTest::newRow("negative id, yes") << QByteArray("-5") << true << true << true;
    QTest::newRow("no id") << QByteArray("none") << true << false << false;
}

void TestZr560ParamFiles::krfDeviceId()
{
    QFETCH(QByteArray, id);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, imported);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("old.krf"), krf(kKrfBody, id));
    Zr560 z;
    const QString before = z.State();
    TZR560ParameterFiles f(z.dev);
    Messages m;
    m.answer = answer;
    m.attach(f);
    QCOMPARE(f.ImportConfigurationFile(path), imported);
    QCOMPARE(!m.texts.isEmpty(), asked);
    if (asked)
        QCOMPARE(m.texts.first(), QStringLiteral("The device you specified (DevID=1193046) and the DevID (%1) in the loaded "
                                                 "file do not match!\r\nAre you sure you want to load the data into your "
                                                 "current device?")
                                      .arg(QString::fromLatin1(id)));
    // When the import does not happen, the device is exactly as before; otherwise the file's three
    // points are in the table.
    if (!imported)
        QCOMPARE(z.State(), before);
    else
        QCOMPARE(z.dev.VMT_Table().TableSize(), 3);
}

void TestZr560ParamFiles::krfKeysAtLineStart()
{
    QStringList lines = {QStringLiteral("Electronic Offset=117"), QStringLiteral("Electronic Offset Ref.=16.5"),
                         QStringLiteral("Offset = 271.25"), QStringLiteral("Level10=5"), QStringLiteral("Level1=4")};
    QString v;
    QVERIFY(KrfValue(lines, QStringLiteral("Offset"), v));
    // The value is compared trimmed, since the spaces after '=' may stay in it.
    QCOMPARE(v.trimmed(), QStringLiteral("271.25"));
    QVERIFY(KrfValue(lines, QStringLiteral("Electronic Offset"), v));
    QCOMPARE(v, QStringLiteral("117"));
    QVERIFY(KrfValue(lines, QStringLiteral("Electronic Offset Ref."), v));
    QCOMPARE(v, QStringLiteral("16.5"));
    QVERIFY(KrfValue(lines, QStringLiteral("Level1"), v));
    QCOMPARE(v, QStringLiteral("4"));
    QVERIFY(!KrfValue(lines, QStringLiteral("Serial Number"), v));
    lines << QStringLiteral("; Serial Number : 5");
    // A line starting with ';' and holding a ':' instead of '=' is never a key.
    QVERIFY(!KrfValue(lines, QStringLiteral("Serial Number"), v));
}

void TestZr560ParamFiles::krfNoPoints()
{
    QTemporaryDir dir;
    QByteArray body = kKrfBody;
    // With zero points the parameters are still imported, while the device's two existing points
    // stay untouched.
    body.replace("PointsNumber=3", "PointsNumber=0");
    const QString path = writeFile(dir, QStringLiteral("old.krf"), krf(body));
    Zr560 z;
    setTable(z, {{1, 2}, {3, 4}});
    TZR560ParameterFiles f(z.dev);
    QVERIFY(f.ImportConfigurationFile(path));
    float v = 0;
    QVERIFY(z.P().GetPValue(5, v));
    QCOMPARE(v, 5000.5f);
    QCOMPARE(z.dev.VMT_Table().TableSize(), 2);
    QCOMPARE(z.dev.VMT_Table().Items(1)->OutputValue(), 4.0f);
}

void TestZr560ParamFiles::krfAllOrNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    // Each row must fail the whole import: a wrong signature, a file of two lines, five header
    // lines with no serial line, or 25 points when the table holds at most 20.
    QTest::newRow("signature") << krf(kKrfBody, "1193046", "; Other configuration file - x");
    QTest::newRow("short") << QByteArray("; Sondrel configuration file - x\r\n;\r\n");
    QTest::newRow("no serial line") << QByteArray("; Sondrel configuration file - x\r\n;\r\n;\r\n;\r\n;\r\nTankHeight=1\r\n");
    QByteArray tooMany = kKrfBody;
    tooMany.replace("PointsNumber=3", "PointsNumber=25");
    QTest::newRow("more points than the table holds") << krf(tooMany);
}

void TestZr560ParamFiles::krfAllOrNothing()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("old.krf"), file);
    Zr560 z;
    setTable(z, {{1, 2}});
    const QString before = z.State();
    TZR560ParameterFiles f(z.dev);
    QVERIFY(!f.ImportConfigurationFile(path));
    // A failing file leaves the device state exactly as it was, including the one-point table.
    QCOMPARE(z.State(), before);
}

void TestZr560ParamFiles::krfDefaultsAndLimits()
{
    QTemporaryDir dir;
    // The file has only two keys. Every key not in the file is set to its default, which replaces
    // values the device already held, such as P5 = 777.
    const QString path = writeFile(dir, QStringLiteral("old.krf"), krf("DeadZone=12\r\nAddress=99\r\n"));
    Zr560 z;
    z.P().SetPValue(5, 777);
    z.P().SetPValue(49, 3);
    // P6 gets a maximum of 10 with checking on, so the file's 12 is above the limit.
    z.P().GetItemByPID(6)->SetMaxValue(10);
    z.P().GetItemByPID(6)->SetMaxValueCheck(true);
    z.P().SetPValue(6, 5);
    TZR560ParameterFiles f(z.dev);
    QVERIFY(f.ImportConfigurationFile(path));
    float v = 0;
    QVERIFY(z.P().GetPValue(5, v));
    QCOMPARE(v, 0.0f); // missing: the default
    QVERIFY(z.P().GetPValue(18, v));
    QCOMPARE(v, 0.0f); // missing: the default
    QVERIFY(z.P().GetPValue(49, v));
    QCOMPARE(v, 1.0f); // missing EpsilonR: 1
    QVERIFY(z.P().GetPValue(6, v));
    QCOMPARE(v, 5.0f); // beyond the limit: the device's value stays
    QVERIFY(z.P().GetPValue(19, v));
    // The Address key lands in P19.
    QCOMPARE(v, 99.0f);
}

void TestZr560ParamFiles::krfBadNumbers_data()
{
    QTest::addColumn<QByteArray>("replace");
    QTest::addColumn<QByteArray>("with");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("key");
    // kKrfBody starts on line 6 of the file.
    QTest::newRow("number") << QByteArray("TankHeight=5000.5") << QByteArray("TankHeight=abc") << 9 << "TankHeight";
    QTest::newRow("comma decimal") << QByteArray("DeadZone=350") << QByteArray("DeadZone=350,5") << 10 << "DeadZone";
    QTest::newRow("integer with decimals") << QByteArray("TimeConstant=7") << QByteArray("TimeConstant=2.5") << 11
                                           << "TimeConstant";
    QTest::newRow("empty") << QByteArray("Period of Measure=210") << QByteArray("Period of Measure=") << 16
                           << "Period of Measure";
    QTest::newRow("table level") << QByteArray("Level2=2000.5") << QByteArray("Level2=2000,5") << 22 << "Level2";
    QTest::newRow("table volume") << QByteArray("Volume3=600") << QByteArray("Volume3=six hundred") << 25 << "Volume3";
}

// A value that does not convert fails the whole import, naming the key and its line.
void TestZr560ParamFiles::krfBadNumbers()
{
    QFETCH(QByteArray, replace);
    QFETCH(QByteArray, with);
    QFETCH(int, line);
    QFETCH(QString, key);
    QByteArray body = kKrfBody;
    QVERIFY(body.contains(replace));
    body.replace(replace, with);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("old.krf"), krf(body));
    Zr560 z;
    setTable(z, {{1, 2}});
    const QString before = z.State();
    TZR560ParameterFiles f(z.dev);
    Messages m;
    m.attach(f);
    QVERIFY(!f.ImportConfigurationFile(path));
    QCOMPARE(z.State(), before);
    // The value in the message is everything after the first '='. For the "empty" row that is an
    // empty string.
    const QString value = QString::fromLatin1(with.mid(with.indexOf('=') + 1));
    const QString expected = QStringLiteral("Line %1: the value of \"%2\" is not a number: \"%3\"").arg(line).arg(key, value);
    QCOMPARE(f.LastImportError(), expected);
    QCOMPARE(m.texts, QStringList{expected});
    // The service window's way adds its own failure message after it.
    QVERIFY(!f.LoadSettingsFile(path));
    QCOMPARE(m.texts.last(), QStringLiteral("Loading parameter data from file failed!"));
    QCOMPARE(z.State(), before);
}

void TestZr560ParamFiles::serviceLoadDispatch()
{
    QTemporaryDir dir;
    const QString krfPath = writeFile(dir, QStringLiteral("OLD.KRF"), krf(kKrfBody));
    Zr560 z;
    // P5 is marked for download/upload before the import, and the import leaves no item marked.
    z.P().GetItemByPID(5)->SetCheckedForDownloadUpload(true);
    TZR560ParameterFiles f(z.dev);
    Messages m;
    m.attach(f);
    // The upper-case extension .KRF still selects the import.
    QVERIFY(f.LoadSettingsFile(krfPath));
    QCOMPARE(z.P().GetDownloadUploadCheckedNum(), 0);
    QCOMPARE(z.dev.VMT_Table().TableSize(), 3);
    const QString bad = writeFile(dir, QStringLiteral("bad.par"), "not a parameter file");
    // A .par file with unreadable content fails and shows the general loading failure message
    // last.
    QVERIFY(!f.LoadSettingsFile(bad));
    QCOMPARE(m.texts.last(), QStringLiteral("Loading parameter data from file failed!"));
}

void TestZr560ParamFiles::tableAcrossSeparators_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("saveDecimal");
    QTest::addColumn<QString>("loadDecimal");
    // Each of the three file formats is tried in both directions, six rows in all.
    for (const char *ext : {"par", "csv", "txt"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 comma to point").arg(QLatin1String(ext))))
            << QString::fromLatin1(ext) << "," << ".";
        QTest::newRow(qPrintable(QStringLiteral("%1 point to comma").arg(QLatin1String(ext))))
            << QString::fromLatin1(ext) << "." << ",";
    }
}

// A settings file saved under one decimal separator and loaded under the other brings the
// table back as it was, never the numbers its digits' characters would pack to.
void TestZr560ParamFiles::tableAcrossSeparators()
{
    QFETCH(QString, ext);
    QFETCH(QString, saveDecimal);
    QFETCH(QString, loadDecimal);
    // Builds manual settings whose list separator always differs from the chosen decimal
    // separator.
    const auto settings = [](const QString &dec) {
        TMyLocalSettingsInfo ls;
        ls.SetLocalSettingsMode(LSMode_Manual);
        ls.SetNumberSeparators(dec.at(0), dec == QLatin1String(",") ? QLatin1Char(';') : QLatin1Char(','));
        return ls;
    };
    // Two separate settings objects, one for saving and one for loading, so each side keeps its
    // own separator.
    TMyLocalSettingsInfo saveLs = settings(saveDecimal);
    TMyLocalSettingsInfo loadLs = settings(loadDecimal);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zr.") + ext);
    Zr560 a;
    const QList<std::pair<float, float>> points = {{1.0f, 10.5f}, {2000.25f, 250.75f}, {4000.5f, 1e6f}};
    setTable(a, points);
    a.P().SetPValue(6, 350.5f);
    TZR560ParameterFiles fa(a.dev);
    fa.Loader().SetLocalSettings(&saveLs);
    QVERIFY(fa.SaveToFile(path) > 0);

    Zr560 b;
    TZR560ParameterFiles fb(b.dev);
    fb.Loader().SetLocalSettings(&loadLs);
    Messages m;
    m.attach(fb);
    QVERIFY(fb.LoadFromFile(false, path));
    QCOMPARE(m.texts, QStringList{});
    const TVMTHolder &t = b.dev.VMT_Table();
    QCOMPARE(t.TableSize(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(FloatBits(t.Items(i)->InputValue()), FloatBits(points.at(i).first));
        QCOMPARE(FloatBits(t.Items(i)->OutputValue()), FloatBits(points.at(i).second));
    }
    float v = 0;
    QVERIFY(b.P().GetPValue(6, v));
    QCOMPARE(v, 350.5f);
}

void TestZr560ParamFiles::tablePointAsTextRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    // Each row has P21 = 1 and the pair P200/P201, where P201 is refused. In the text format it is
    // "1.2.3", in the first table file it is declared type 2, and in the second its value "7,5x"
    // does not read as a number.
    QTest::newRow("text file") << "zr.txt"
                               << QByteArray("[TypeID=236]\r\nTAG=\r\nDESCRIPTOR=\r\nMESSAGE=\r\nRECORD_NUMBER=3\r\n"
                                             "P21_VALUE=1\r\nP200_VALUE=1,00\r\nP201_VALUE=1.2.3\r\n");
    QTest::newRow("table file, a text type")
        << "zr.csv"
        << QByteArray("Parameter Identification Number;Parameter Type;Parameter Value\r\nP21;1;1\r\nP200;0;1,00\r\n"
                      "P201;2;7,5\r\n");
    QTest::newRow("table file, a number that does not read")
        << "zr.csv"
        << QByteArray("Parameter Identification Number;Parameter Type;Parameter Value\r\nP21;1;1\r\nP200;0;1,00\r\n"
                      "P201;0;7,5x\r\n");
}

// A table point whose value is a text fails the check: neither the list nor the table moves.
void TestZr560ParamFiles::tablePointAsTextRefused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = writeFile(dir, name, content);
    Zr560 z;
    setTable(z, {{5, 50}, {6, 60}});
    const QString before = z.State();
    TZR560ParameterFiles f(z.dev);
    Messages m;
    m.attach(f);
    QVERIFY(!f.LoadFromFile(false, path));
    QCOMPARE(z.State(), before);
    QCOMPARE(z.dev.VMT_Table().TableSize(), 2);
    // The temporary holder keeps the list it read after the refusal, so P201's status can be
    // inspected.
    const TParameterItem *p201 = f.Loader().TemporaryParameterHolder()->Parameters().GetItemByPID(201);
    QVERIFY(p201);
    // P201 is marked as a type mismatch and left unticked.
    QCOMPARE(p201->StatusIndex(), int(pstTypeNotMatch));
    QVERIFY(!p201->Checked());
    // Ticked by hand, the apply check refuses it too.
    f.Loader().TemporaryParameterHolder()->Parameters().GetItemByPID(201)->SetChecked(true);
    // ApplyMatched returns how many items it applied. The refused point stops all of them, so it
    // returns 0.
    QCOMPARE(f.ApplyMatched(), 0);
    QCOMPARE(z.State(), before);
}

QTEST_GUILESS_MAIN(TestZr560ParamFiles)
#include "tst_zr560_param_files.moc"
