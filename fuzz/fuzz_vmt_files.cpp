// SPDX-License-Identifier: GPL-3.0-or-later
// Reads arbitrary bytes as a level-to-volume table file under every name the loader tells
// apart (".lin", ".xml", ".csv", another), with a comma and with a point as the decimal
// separator, into a ZR560-sized table that held points before. A load that takes nothing
// must leave the table exactly as it was; one that takes points must fit the table and,
// saved in each format and loaded again, give the same points bit for bit. The two text
// parsers also get the bytes' lines directly.
#include "devicedata/identity.h"
#include "params/param_text.h"
#include "tables/vmt_holder.h"
#include "tables/vmt_save_and_loader.h"
#include "tables/vmt_text_files.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <bit>
#include <cstdint>
#include <cstdlib>

using namespace orvex;

namespace {

// The table as text; units as a document carries them (or not at all: the table text's
// header cannot carry a unit that holds "]" and a separator).
QString snapshot(const TVMTHolder &t, bool units = true)
{
    QString s = units ? XmlSafeText(t.InputDimStr()) + QLatin1Char('/') + XmlSafeText(t.OutputDimStr()) : QString();
    for (int i = 0; i < t.TableSize(); ++i) {
        const TVMTItem &p = *t.Items(i);
        s += QStringLiteral("|%1 %2 %3 %4 %5 %6")
                 .arg(std::bit_cast<quint32>(p.InputValue() == 0 ? 0.0f : p.InputValue()))
                 .arg(std::bit_cast<quint32>(p.OutputValue() == 0 ? 0.0f : p.OutputValue()))
                 .arg(units ? XmlSafeText(p.InputDimStr()) : QString(), units ? XmlSafeText(p.OutputDimStr()) : QString())
                 .arg(p.ValueOkValid())
                 .arg(p.NoIndex());
    }
    return s;
}

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

struct Loader {
    TMyLocalSettingsInfo local;
    TDeviceIdentData device;
    TVMTSaveAndLoader l;
    Loader(QChar dec, QChar list)
    {
        local.SetLocalSettingsMode(LSMode_Manual);
        if (!local.SetNumberSeparators(dec, list))
            std::abort();
        device.SetFactoryID(151);
        device.SetTypeID(236);
        l.SetLocalSettings(&local);
        l.SetDeviceInfo(&device);
        l.SaveAndLoadSettings().SetSaveModeSettings(svmt_All);
        // Whatever the file says about its device, loading goes on.
        l.OnLoadedDeviceInfoMismatch = [](TSaveAndLoader *, TDeviceIdentData *, TDeviceIdentData *, bool &goOn) {
            goOn = true;
        };
    }
};

void prepare(TVMTHolder &t)
{
    t.SetTableMaxSize(20);
    t.SetInputAndOutputDimUnit(QStringLiteral("mm"), 49, QStringLiteral("m3"), 43);
    t.AddNewItem(1, 10);
    t.AddNewItem(2, 20);
}

// Every format the program writes gives the loaded points back.
void saveAndReload(const QString &dir, const TVMTHolder &loaded, QChar dec, QChar list)
{
    // An empty point keeps no values in the text formats, and the older files' zero pairs
    // are empty points: compare what each format can carry.
    for (const char *ext : {"lin", "xml", "csv"}) {
        Loader s(dec, list);
        TVMTHolder copy;
        copy.Assign(loaded);
        copy.DelEmptyItems();
        if (copy.TableIsEmpty())
            return;
        copy.ReNumbering();
        s.l.SetSavingVMTHolder(&copy);
        const QString name = dir + QStringLiteral("/again.") + QLatin1String(ext);
        if (s.l.SaveToFile(name, true) != copy.TableSize())
            std::abort();
        Loader r(dec, list);
        TVMTHolder back;
        back.SetTableMaxSize(20);
        r.l.SetSavingVMTHolder(&back);
        if (r.l.LoadFromFile(name) != copy.TableSize() || r.l.LastErrorCodeATLoad() != 0)
            std::abort();
        const bool units = QLatin1String(ext) != QLatin1String("csv");
        if (snapshot(back, units) != snapshot(copy, units))
            std::abort();
    }
}

void loadAs(const QString &dir, const QString &name, const QByteArray &bytes, QChar dec, QChar list)
{
    const QString file = dir + QLatin1Char('/') + name;
    writeFile(file, bytes);
    TVMTHolder t;
    prepare(t);
    const QString before = snapshot(t);
    Loader l(dec, list);
    l.l.SetSavingVMTHolder(&t);
    const int n = l.l.LoadFromFile(file);
    if (n < 0 || n > 20)
        std::abort();
    if (n == 0) {
        if (snapshot(t) != before)
            std::abort();
        return;
    }
    if (t.TableSize() != n)
        std::abort();
    saveAndReload(dir, t, dec, list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir *dir = new QTemporaryDir;
    if (!dir->isValid())
        std::abort();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const auto &[dec, list] : {std::pair{QLatin1Char(','), QLatin1Char(';')},
                                    std::pair{QLatin1Char('.'), QLatin1Char(',')}}) {
        for (const char *name : {"f.lin", "f.xml", "f.csv", "f.dat"})
            loadAs(dir->path(), QString::fromLatin1(name), bytes, dec, list);
        const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        const TVMTTextContent csv = ParseVMTCsv(lines, dec, list);
        const TVMTTextContent old = ParseVMTOldText(lines, dec);
        if (csv.ValidCount() > int(lines.size()) || old.ValidCount() > int(lines.size()))
            std::abort();
    }
    return 0;
}
