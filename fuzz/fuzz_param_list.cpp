// SPDX-License-Identifier: GPL-3.0-or-later
// Reads arbitrary bytes as a parameter list document (with a point and with a comma as
// the decimal separator) and as the value element of a record file (onto the ZR560's
// list). A list that loads must write the same bytes after another load; a value element
// that fails must leave the list exactly as it was, and one that loads must read back
// its own output.
#include "params/builtin_param_lists.h"
#include "params/param_items.h"
#include "params/param_list_document.h"
#include "params/param_value_element.h"

#include <QByteArray>
#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QList>

#include <cstdint>
#include <cstdlib>

using namespace orvex;

namespace {

const QDateTime kCreation(QDate(2024, 1, 2), QTime(3, 4, 5));

struct State {
    int number;
    int type;
    quint32 value;
    QString text;
    QString defaultText;
    quint16 maxLength;
    bool used;
    bool operator==(const State &) const = default;
};

QList<State> snapshot(const TParameterItems &items)
{
    QList<State> s;
    for (int i = 0; i < items.Count(); ++i) {
        const TParameterItem &p = *items.Items(i);
        s.append({p.ParameterNumberID(), int(p.ValueType()), FloatBits(p.Value()), p.ValueInStr(),
                  p.DefaultValueInStr(), p.ValueInStrMaxLength(), p.Used()});
    }
    return s;
}

void listDocument(const QByteArray &bytes, QChar separator)
{
    TParamListTextForm form;
    form.DecimalSeparator = separator;
    TParameterItems items;
    if (!LoadParameterListDocument(items, bytes, form).Ok())
        return;
    const QByteArray first = ParameterListDocument(items, form, kCreation);
    TParameterItems again;
    const TParamListLoadStatus st = LoadParameterListDocument(again, first, form);
    if (!st.Ok() || st.ItemsSkipped != 0 || st.AttributesSkipped != 0 || again.Count() != items.Count())
        std::abort();
    if (ParameterListDocument(again, form, kCreation) != first)
        std::abort();
}

void valueElement(const QDomElement &root, const TParameterItems &zr560, bool create)
{
    TParameterItems items;
    items.Assign(zr560);
    const QList<State> before = snapshot(items);
    const TParamValuesLoadStatus st = LoadParameterValues(items, root, create);
    if (!st.Ok()) {
        if (snapshot(items) != before)
            std::abort();
        return;
    }
    QDomDocument out;
    QDomElement values = out.createElement(QStringLiteral("ParameterValues"));
    out.appendChild(values);
    if (!GetParameterValuesInXmlNode(items, values, 0xFF))
        std::abort();
    const QList<State> loaded = snapshot(items);
    if (!LoadParameterValues(items, values, false).Ok() || snapshot(items) != loaded)
        std::abort();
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
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    listDocument(bytes, QLatin1Char('.'));
    listDocument(bytes, QLatin1Char(','));

    QDomDocument doc;
    if (!doc.setContent(bytes))
        return 0;
    valueElement(doc.documentElement(), *zr560, false);
    valueElement(doc.documentElement(), *zr560, true);
    return 0;
}
