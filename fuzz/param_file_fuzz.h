// SPDX-License-Identifier: GPL-3.0-or-later
// What the parameter file targets share: the bytes go into a file of the format's
// extension and are loaded onto a copy of the ZR560's list. A load that applies nothing
// must leave every value of the list as it was; one that applies must write a file of the
// same format that loads back to the same values.
#pragma once

#include "params/builtin_param_lists.h"
#include "params/param_holder.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "params/param_save_loader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>

#include <cstdlib>

namespace paramfuzz {

using namespace orvex;

struct Value {
    int number;
    int type;
    quint32 bits;
    QString text;
    bool operator==(const Value &) const = default;
};

inline QList<Value> values(const TParameterItems &items)
{
    QList<Value> v;
    for (int i = 0; i < items.Count(); ++i) {
        const TParameterItem &p = *items.Items(i);
        v.append({p.ParameterNumberID(), int(p.ValueType()), FloatBits(p.Value()), p.ValueInStr()});
    }
    return v;
}

// Only values that a file of any format carries whole take part in the round trip: no
// four-character text (its empty bytes end it in a file) and no control characters.
// An empty text is not carried by a table file (its value field must not be empty).
inline bool comparable(const Value &v)
{
    if (v.type == t_pvalue_string4 || (v.type == t_pvalue_string && v.text.isEmpty()))
        return false;
    for (QChar c : v.text)
        if (c.unicode() < 0x20)
            return false;
    return true;
}

inline const TParameterItems &zr560()
{
    static TParameterItems *items = [] {
        auto *list = new TParameterItems;
        if (!LoadBuiltInParameterList(*list, QString::fromLatin1(kZR560ParameterListName)))
            std::abort();
        return list;
    }();
    return *items;
}

inline QString scratch(const QString &name)
{
    static const QString dir = [] {
        const QString d = QDir::tempPath() + QStringLiteral("/orvex-fuzz-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(d);
        return d;
    }();
    return dir + QLatin1Char('/') + name;
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(bytes);
}

inline void loadAndCheck(const QByteArray &bytes, const QString &ext, QChar decimal, QChar list)
{
    TMyLocalSettingsInfo ls;
    ls.SetLocalSettingsMode(LSMode_Manual);
    if (!ls.SetNumberSeparators(decimal, list))
        std::abort();
    const QString in = scratch(QStringLiteral("in") + ext);
    writeBytes(in, bytes);

    TParameterHolder device;
    device.Parameters().Assign(zr560());
    const QList<Value> before = values(device.Parameters());
    TParameterSaveAndLoader loader;
    loader.SetLocalSettings(&ls);
    loader.SetSaveLoadParameterHolder(&device);
    loader.SaveAndLoadSettings().SetCRCCheckSumOn(true);
    const int applied = loader.LoadFromFile(in);
    const QList<Value> after = values(device.Parameters());
    if (applied <= 0) {
        if (after != before)
            std::abort();
        return;
    }
    // The table's hidden pairs take values but are never saved.
    bool anySaved = false, anyCarried = false;
    for (int i = 0; i < device.Parameters().Count(); ++i) {
        const TParameterItem &p = *device.Parameters().Items(i);
        anySaved = anySaved || (p.Used() && p.Checked());
        anyCarried = anyCarried || (p.Used() && p.Checked() && comparable(after.at(i)));
    }
    if (!anySaved)
        return;
    const QString out = scratch(QStringLiteral("out") + ext);
    QFile::remove(out);
    if (loader.SaveToFile(out, true) <= 0 || loader.LastErrorCodeATSave() != 0)
        std::abort();

    TParameterHolder again;
    again.Parameters().Assign(zr560());
    TParameterSaveAndLoader reload;
    reload.SetLocalSettings(&ls);
    reload.SetSaveLoadParameterHolder(&again);
    reload.SaveAndLoadSettings().SetCRCCheckSumOn(true);
    if ((reload.LoadFromFile(out) <= 0 || reload.LastErrorCodeATLoad() != 0) && anyCarried)
        std::abort();
    const QList<Value> back = values(again.Parameters());
    for (int i = 0; i < after.size(); ++i) {
        const TParameterItem &p = *device.Parameters().Items(i);
        if (p.Used() && p.Checked() && comparable(after.at(i)) && back.at(i) != after.at(i))
            std::abort();
    }
}

} // namespace paramfuzz
