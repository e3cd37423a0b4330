// SPDX-License-Identifier: GPL-3.0-or-later
#include "params/builtin_param_lists.h"

#include "base/format.h"
#include "params/param_items.h"
#include "params/param_list_document.h"

#include <QDir>
#include <QFile>

#include <mutex>

// The resource registration lives outside any namespace (its symbols are global).
static void initParameterListResources()
{
    Q_INIT_RESOURCE(parameter_lists);
}

namespace orvex {

namespace {

// Qt resource paths start with ':'. Every lookup lists this directory, so a built-in list is any
// file stored directly in it.
const QString kResourceDir = QStringLiteral(":/orvex/parameter_lists");

void ensureResources()
{
    // A static library's resources are only linked and registered when referenced.
    static std::once_flag once;
    // call_once runs the registration a single time, even when several threads ask for lists at
    // once.
    std::call_once(once, initParameterListResources);
}

QString resourcePath(const QString &listName)
{
    ensureResources();
    // Entries are compared without regard to case and in name order, so any spelling of a name
    // finds the first matching file. The path uses the file's own spelling.
    const QStringList names = QDir(kResourceDir).entryList(QDir::Files, QDir::Name);
    for (const QString &n : names) {
        if (n.compare(listName, Qt::CaseInsensitive) == 0)
            return kResourceDir + QLatin1Char('/') + n;
    }
    // An empty path tells the caller the name is unknown.
    return QString();
}

} // namespace

QStringList BuiltInParameterListNames()
{
    ensureResources();
    // Only files are listed, sorted by name and spelled as stored.
    return QDir(kResourceDir).entryList(QDir::Files, QDir::Name);
}

QByteArray BuiltInParameterListDocument(const QString &listName, bool *found)
{
    // An empty name skips the directory listing. The empty path then makes ok false before any
    // open is tried.
    const QString path = listName.isEmpty() ? QString() : resourcePath(listName);
    QFile file(path);
    const bool ok = !path.isEmpty() && file.open(QIODevice::ReadOnly);
    if (found)
        *found = ok;
    // A found list whose file is empty still gives an empty document, with found set true.
    return ok ? file.readAll() : QByteArray();
}

bool LoadBuiltInParameterList(TParameterItems &items, const QString &listName, QString *errorText,
                              TParamListLoadStatus *status)
{
    bool found = false;
    const QByteArray doc = BuiltInParameterListDocument(listName, &found);
    // Only a missing resource gets kParametersResourceNotFound. In that case loading never starts,
    // so the items stay untouched.
    if (!found) {
        if (errorText)
            *errorText = QString::fromLatin1(kParametersResourceNotFound);
        return false;
    }
    // The invariant form reads numbers with a point as the separator, whatever the locale.
    const TParamListLoadStatus st = LoadParameterListDocument(items, doc, TParamListTextForm::Invariant());
    // status is filled on failure too, so the caller can see the result code as well as the text.
    if (status)
        *status = st;
    if (!st.Ok() && errorText)
        *errorText = st.Text();
    return st.Ok();
}

QString ParamTranslationKeyPrefix(const QString &listName, int number)
{
    // "%0.2d" pads to at least two digits: list "X" with number 5 gives "X.P05_", and 123 gives
    // "X.P123_".
    return Format(QStringLiteral("%s.P%0.2d_"), {listName, number});
}

int TranslateParameterList(TParameterItems &items, const QString &listName, const TParamTranslator &translate)
{
    // Without a translator nothing is touched and 0 is returned.
    if (!translate)
        return 0;
    int changed = 0;
    for (int i = 0; i < items.Count(); ++i) {
        TParameterItem &item = *items.Items(i);
        // Items without a number (-1) have no key, so they are skipped.
        if (item.ParameterNumberID() < 0)
            continue;
        const QString prefix = ParamTranslationKeyPrefix(listName, item.ParameterNumberID());
        const QString name = translate(prefix + QStringLiteral("Name"));
        const QString description = translate(prefix + QStringLiteral("Description"));
        // An empty text means no translation. An item with neither text keeps its own texts and is
        // not counted.
        if (name.isEmpty() && description.isEmpty())
            continue;
        // The update pair folds the name and description changes into one pChangedAll notice, sent
        // when EndUpdate closes the outermost update.
        item.BeginUpdate();
        if (!name.isEmpty())
            item.SetName(name);
        if (!description.isEmpty())
            item.SetDescription(description);
        item.EndUpdate();
        ++changed;
    }
    return changed;
}

} // namespace orvex
