// SPDX-License-Identifier: GPL-3.0-or-later
// Every saver of the engine against a disk that refuses bytes half-way: a file-size limit
// (EFBIG) and a full small file system (ENOSPC). The old file must stay byte for byte, no
// temporary file may be left beside it, and the failure must be reported with its cause.
#include "zr560_rig.h"

#include "devices/echo_curve.h"
#include "devices/echo_curve_svg.h"
#include "devices/zr560_param_files.h"
#include "params/param_holder.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "params/param_save_loader.h"
#include "support/disk_limits.h"
#include "tables/vmt_holder.h"
#include "tables/vmt_save_and_loader.h"
#include "transport/com_log.h"
#include "trend/archive_settings.h"
#include "trend/trend_archive.h"
#include "trend/trend_data.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

using namespace orvex;
using testsupport::FileSizeLimit;
using testsupport::SmallDisk;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The old file and whole lines after it: a recording keeps the lines the disk took before
// it refused one, never a part of a line.
bool oldAndWholeLines(const QByteArray &now, const QByteArray &old)
{
    if (!now.startsWith(old))
        return false;
    const QList<QByteArray> lines = now.mid(old.size()).split('\n');
    if (!lines.last().isEmpty())
        return false;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (!lines.at(i).endsWith('\r') || lines.at(i).count(';') != 2)
            return false;
    return true;
}

// What a saver said: whether it reports success, and the reason it gave (empty for savers
// that tell only yes or no).
struct Outcome {
    bool ok = false;
    QString why;
    bool tellsWhy = true;
};

// One kind of file: how its old version comes about (written by the saver itself where the
// next save builds on it, as the trend archive does) and the save that the disk refuses.
struct SaveCase {
    virtual ~SaveCase() = default;
    virtual bool prepare(const QString &path) { return writeFile(path, "old contents\r\n"); }
    virtual Outcome save(const QString &path) = 0;
    // Whether each line is a save of its own (recording), so the lines before the refused
    // one stay.
    virtual bool savesLineByLine() const { return false; }
};

// A list of twenty numbers and texts, every item saved.
struct ParamCase : SaveCase {
    TParameterHolder holder;
    TParameterSaveAndLoader loader;
    TMyLocalSettingsInfo local;
    ParamCase()
    {
        for (int n = 1; n <= 20; ++n) {
            TParameterItem *it = holder.Parameters().AddUsed();
            it->SetParameterNumberID(n);
            it->SetValueType(n % 5 == 0 ? t_pvalue_string : t_pvalue_single);
            if (n % 5 == 0)
                it->SetValueInStr(QStringLiteral("text number %1").arg(n));
            else
                it->SetValue(float(n) * 1.25f);
        }
        local.SetLocalSettingsMode(LSMode_Manual);
        local.SetNumberSeparators(QLatin1Char(','), QLatin1Char(';'));
        loader.SetSaveLoadParameterHolder(&holder);
        loader.SetLocalSettings(&local);
        loader.SaveAndLoadSettings().SetSavedModeSettings(SL_All_param);
    }
    Outcome save(const QString &path) override
    {
        const int n = loader.SaveToFile(path, true);
        const int code = loader.LastErrorCodeATSave();
        if (n > 0 && code == 0)
            return {true, {}};
        return {false, code == slc_WriteFailed ? loader.LastSaveErrorText() : QStringLiteral("code %1").arg(code)};
    }
};

struct Zr560SettingsCase : SaveCase {
    zrt::Zr560 z;
    TZR560ParameterFiles files{z.dev};
    QStringList messages;
    Zr560SettingsCase()
    {
        z.dev.VMT_Table().AddNewItem(100, 10);
        z.dev.VMT_Table().AddNewItem(200, 30);
        z.P().SetPValue(21, 2);
        files.OnMessage = [this](TFileMessageKind, const QString &t) {
            messages << t;
            return false;
        };
    }
    Outcome save(const QString &path) override
    {
        const int n = files.SaveToFile(path);
        if (n > 0 && files.Loader().LastErrorCodeATSave() == 0)
            return {true, {}};
        // The user is told, and the table's items are hidden again.
        if (messages.isEmpty() || !messages.last().startsWith(QLatin1String("Error while save parameters!")))
            return {false, QStringLiteral("no error message")};
        for (int p = 200; p <= 239; ++p)
            if (z.P().GetItemByPID(p)->Used())
                return {false, QStringLiteral("P%1 left used").arg(p)};
        return {false, files.Loader().LastSaveErrorText()};
    }
};

struct TableCase : SaveCase {
    TVMTHolder table;
    TVMTSaveAndLoader loader;
    TableCase()
    {
        for (int i = 1; i <= 20; ++i)
            table.AddNewItem(float(i) * 100.5f, float(i) * i * 3.25f);
        table.SetInputAndOutputDimUnit(QStringLiteral("mm"), QStringLiteral("l"));
        loader.SetSavingVMTHolder(&table);
    }
    Outcome save(const QString &path) override
    {
        const int n = loader.SaveToFile(path, true);
        if (n > 0 && loader.LastErrorCodeATSave() == 0)
            return {true, {}};
        return {false, loader.LastSaveErrorText()};
    }
};

struct ParameterListCase : SaveCase {
    zrt::Zr560 z;
    Outcome save(const QString &path) override
    {
        QString why;
        const int n = z.list.SaveToFile(path, true, TParamListTextForm::Invariant(), QDateTime(), &why);
        return {n > 0, why};
    }
};

struct EchoSvgCase : SaveCase {
    TOscilloscopeDataHolderForCorvanePC holder;
    Outcome save(const QString &path) override
    {
        QString why;
        return {SaveEchoCurveSvg(holder, path, &why), why};
    }
};

struct ComLogCase : SaveCase {
    ComLogModel log{1, true};
    ComLogCase()
    {
        for (int i = 0; i < 40; ++i)
            log.Add_Log(QStringLiteral("STX"), QStringLiteral("line %1 of the exchange").arg(i));
    }
    Outcome save(const QString &path) override { return {log.SaveComLogToFile(path), {}, false}; }
};

// A trend whose archive already holds a first "Save Trend" (or recording); the save under
// test adds three hundred more points, more than a page of the disk.
struct TrendCase : SaveCase {
    enum Mode { Append, Rewrite, Record };
    Mode mode;
    TTrendData data{2};
    TArchiveSettings settings;
    TTrendArchive archive{&data, &settings};
    qint64 t = QDateTime(QDate(2024, 1, 5), QTime(13, 4, 5)).toMSecsSinceEpoch();

    bool savesLineByLine() const override { return mode == Record; }
    explicit TrendCase(Mode m) : mode(m)
    {
        settings.DataFieldsMap().Add(QStringLiteral("PV"), true, QStringLiteral("m"));
        settings.DataFieldsMap().Add(QStringLiteral("Current"), true, QStringLiteral("mA"));
        settings.CSVFileSettings().InitDefaultLocalSettings();
        // The free-space figure would refuse a full disk before a write: these cases are
        // about the write itself.
        archive.SetFreeSpaceProvider([](const QString &) { return qint64(-1); });
    }
    void add(int n)
    {
        for (int i = 0; i < n; ++i) {
            data.Append(t, {float(data.Count()) * 0.5f, 12.0f});
            t += 1000;
        }
    }
    bool prepare(const QString &path) override
    {
        settings.CSVFileSettings().SetFilePath(path);
        add(3);
        if (archive.SaveWholeTrend() != TTrendArchive::ar_OK)
            return false;
        if (mode == Rewrite) {
            // A point recorded after a cleared diagram: the next save writes the file anew.
            if (!archive.ClearDiagram() || archive.StartRecording() != TTrendArchive::ar_OK)
                return false;
            add(1);
            if (archive.RecordNewPoint() != TTrendArchive::ar_OK)
                return false;
            archive.StopRecording();
        }
        if (mode == Record && archive.StartRecording() != TTrendArchive::ar_OK)
            return false;
        return true;
    }
    Outcome save(const QString &) override
    {
        if (mode == Record) {
            for (int i = 0; i < 300; ++i) {
                add(1);
                const TTrendArchive::TResult r = archive.RecordNewPoint();
                if (r != TTrendArchive::ar_OK)
                    return {false, archive.ResultText(r, false)};
            }
            return {true, {}};
        }
        add(300);
        const TTrendArchive::TResult r = archive.SaveWholeTrend();
        return {r == TTrendArchive::ar_OK, archive.ResultText(r, false)};
    }
};

std::unique_ptr<SaveCase> makeCase(const QString &kind)
{
    if (kind == QLatin1String("par") || kind == QLatin1String("xml") || kind == QLatin1String("csv")
        || kind == QLatin1String("txt"))
        return std::make_unique<ParamCase>();
    if (kind == QLatin1String("zr560 settings"))
        return std::make_unique<Zr560SettingsCase>();
    if (kind.startsWith(QLatin1String("table")))
        return std::make_unique<TableCase>();
    if (kind == QLatin1String("parameter list"))
        return std::make_unique<ParameterListCase>();
    if (kind == QLatin1String("echo svg"))
        return std::make_unique<EchoSvgCase>();
    if (kind == QLatin1String("communication log"))
        return std::make_unique<ComLogCase>();
    if (kind == QLatin1String("trend save"))
        return std::make_unique<TrendCase>(TrendCase::Append);
    if (kind == QLatin1String("trend save anew"))
        return std::make_unique<TrendCase>(TrendCase::Rewrite);
    if (kind == QLatin1String("trend recording"))
        return std::make_unique<TrendCase>(TrendCase::Record);
    return nullptr;
}

QString fileName(const QString &kind)
{
    if (kind == QLatin1String("table lin"))
        return QStringLiteral("tank.lin");
    if (kind == QLatin1String("table xml"))
        return QStringLiteral("tank.xml");
    if (kind == QLatin1String("table csv"))
        return QStringLiteral("tank.csv");
    if (kind.startsWith(QLatin1String("trend")))
        return QStringLiteral("trend.csv");
    if (kind == QLatin1String("parameter list"))
        return QStringLiteral("list.xml");
    if (kind == QLatin1String("echo svg"))
        return QStringLiteral("curve.svg");
    if (kind == QLatin1String("communication log"))
        return QStringLiteral("com.log");
    if (kind == QLatin1String("zr560 settings"))
        return QStringLiteral("zr560.par");
    return QStringLiteral("set.") + kind;
}

const char *const kKinds[] = {"par",        "xml",        "csv",       "txt",
                              "zr560 settings", "table lin", "table xml", "table csv",
                              "parameter list", "echo svg", "communication log", "trend save",
                              "trend save anew", "trend recording"};

} // namespace

class TestSaveFailures : public QObject {
    Q_OBJECT
private slots:
    void sizeLimit_data();
    void sizeLimit();
    void fullDisk_data();
    void fullDisk();
    void savesWhenTheDiskTakesIt_data();
    void savesWhenTheDiskTakesIt();
};

void TestSaveFailures::sizeLimit_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *k : kKinds)
        QTest::newRow(k) << QString::fromLatin1(k);
}

void TestSaveFailures::sizeLimit()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName(kind));
    std::unique_ptr<SaveCase> c = makeCase(kind);
    QVERIFY(c->prepare(path));
    const QByteArray old = readAll(path);
    Outcome o;
    {
        // A little more than the old file: the new one is cut off half-way.
        FileSizeLimit limit(old.size() + 40);
        QVERIFY(limit.ok());
        o = c->save(path);
    }
    QVERIFY2(!o.ok, qPrintable(kind));
    if (c->savesLineByLine())
        QVERIFY(oldAndWholeLines(readAll(path), old));
    else
        QCOMPARE(readAll(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{fileName(kind)});
    if (o.tellsWhy)
        QVERIFY2(o.why.contains(reason(EFBIG)), qPrintable(o.why));
}

void TestSaveFailures::fullDisk_data() { sizeLimit_data(); }

void TestSaveFailures::fullDisk()
{
    QFETCH(QString, kind);
    SmallDisk disk;
    if (disk.path.isEmpty())
        QSKIP(qPrintable(disk.why));
    const QString path = disk.filePath(fileName(kind));
    std::unique_ptr<SaveCase> c = makeCase(kind);
    QVERIFY(c->prepare(path));
    const QByteArray old = readAll(path);
    QVERIFY(disk.fill());
    const Outcome o = c->save(path);
    QVERIFY2(!o.ok, qPrintable(kind));
    if (c->savesLineByLine())
        QVERIFY(oldAndWholeLines(readAll(path), old));
    else
        QCOMPARE(readAll(path), old);
    QStringList left = QDir(disk.path).entryList(QDir::Files);
    left.sort();
    QStringList expected{fileName(kind), QStringLiteral("filler")};
    expected.sort();
    QCOMPARE(left, expected);
    if (o.tellsWhy)
        QVERIFY2(o.why.contains(reason(ENOSPC)), qPrintable(o.why));
}

// The same savers on a disk with room: the checks above fail for the disk, not the saver.
void TestSaveFailures::savesWhenTheDiskTakesIt_data() { sizeLimit_data(); }

void TestSaveFailures::savesWhenTheDiskTakesIt()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName(kind));
    std::unique_ptr<SaveCase> c = makeCase(kind);
    QVERIFY(c->prepare(path));
    const QByteArray old = readAll(path);
    const Outcome o = c->save(path);
    QVERIFY2(o.ok, qPrintable(o.why));
    QVERIFY(readAll(path) != old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{fileName(kind)});
}

QTEST_GUILESS_MAIN(TestSaveFailures)
#include "tst_save_failures.moc"
