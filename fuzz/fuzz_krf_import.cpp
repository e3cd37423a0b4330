// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a configuration file of the maker's older program, imported into a
// ZR560 with its list and table. The device-id question is answered by the first byte's
// lowest bit. An import that fails must leave every value of the list and the whole
// table as they were.
#include "devices/hart_qor_zr560.h"
#include "devices/zr560_param_files.h"
#include "params/builtin_param_lists.h"
#include "params/param_holder.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "tables/vmt_holder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

using namespace orvex;

namespace {

QStringList state(const THART_QorZR560 &dev)
{
    QStringList s;
    const TParameterItems &p = dev.ParameterData()->Parameters();
    for (int i = 0; i < p.Count(); ++i)
        s << QStringLiteral("%1 %2 %3").arg(p.Items(i)->ParameterNumberID()).arg(FloatBits(p.Items(i)->Value())).arg(p.Items(i)->ValueInStr());
    const TVMTHolder &t = dev.VMT_Table();
    for (int i = 0; i < t.TableSize(); ++i)
        s << QStringLiteral("pt %1 %2 %3").arg(FloatBits(t.Items(i)->InputValue())).arg(FloatBits(t.Items(i)->OutputValue())).arg(t.Items(i)->ValueOkValid());
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TParameterItems *zr560 = [] {
        auto *items = new TParameterItems;
        if (!LoadBuiltInParameterList(*items, QString::fromLatin1(kZR560ParameterListName)))
            std::abort();
        return items;
    }();
    static const QString path = [] {
        const QString d = QDir::tempPath() + QStringLiteral("/orvex-fuzz-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(d);
        return d + QStringLiteral("/in.krf");
    }();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    TParameterHolder list;
    list.Parameters().Assign(*zr560);
    THART_QorZR560 dev;
    dev.SetParameterData(&list);
    dev.VMT_Table().AddNewItem(1, 2);
    dev.VMT_Table().AddNewItem(3, 4);
    const QStringList before = state(dev);
    TZR560ParameterFiles files(dev);
    const bool yes = size > 0 && (data[0] & 1) != 0;
    files.OnMessage = [yes](TFileMessageKind, const QString &) { return yes; };
    if (!files.ImportConfigurationFile(path) && state(dev) != before)
        std::abort();
    return 0;
}
