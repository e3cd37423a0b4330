// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/param_list_view.h"

#include "app/message_dlg.h"
#include "params/param_item.h"
#include "params/param_items.h"
#include "params/param_save_loader.h"

#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QTreeWidget>

#include <cmath>

namespace orvex {

// Caption of the open dialog that both the file viewer and the parameters frame show when a
// parameter file is loaded.
const char *const kParamLoadTitle = "Load parameters from file...";
const char *const kParamSaveTitle = "Save parameters to file...";
// Filters are "name|pattern" pairs joined by "|"; this one adds an entry that matches all three
// supported extensions at once, ahead of the "Any file" entry.
const char *const kParamEditorOpenFilter = "Parameters list file|*.par|Parameters text list file|*.txt|*.csv file|*.csv|"
                                           "All supported file|*.par;*.txt;*.csv|Any file|*.*";
const char *const kParamFrameOpenFilter =
    "Parameters list file|*.par|Parameters text list file|*.txt|*.csv file|*.csv|Any file|*.*";
// The three entries are, in this order, the filter indexes 0, 1 and 2 that AskParamSaveFileName
// maps to ".par", ".txt" and ".csv", so their order must follow the exts table there.
const char *const kParamSaveFilter = "Parameters list file|*.par|Parameters text list file|*.txt|*.csv file|*.csv";
const char *const kFileExistsOverwrite = "The file already exists!\r\nOverwrite?";

namespace {

// Formats the value by its type. A single value uses the item's own number of decimals. An integer
// is truncated toward zero, so 12.7 gives "12" and -3.9 gives "-3". A four-character value goes
// through the loader's text. A string, or any type not listed, falls through to ValueInStr.
QString valueText(const TParameterItem &p)
{
    switch (p.ValueType()) {
    case t_pvalue_single:
        return QString::number(double(p.Value()), 'f', p.ValueDecimalNum());
    case t_pvalue_integer:
        return QString::number(qint64(std::trunc(double(p.Value()))));
    case t_pvalue_string4:
        return TParameterSaveAndLoader::String4Text(p);
    case t_pvalue_string:
        break;
    }
    return p.ValueInStr();
}

} // namespace

QString ParamStatusText(int statusIndex)
{
    // The status index picks one of the ten texts, so the valid indexes are 0 to 9; any index
    // outside that range, a negative one included, gives an empty text.
    static const char *const texts[] = {"Ok",           "Not found",      "Too low",   "Too high",  "Value error",
                                        "Type not match", "Class not match", "Read only", "Validated", "Saved"};
    return statusIndex >= 0 && statusIndex < int(std::size(texts)) ? QString::fromLatin1(texts[statusIndex]) : QString();
}

QTreeWidget *NewParamListView()
{
    auto *view = new QTreeWidget;
    view->setColumnCount(plcCount);
    view->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Unit"),
                           QStringLiteral("Status")});
    // Rows are flat, with no root decoration, and have a uniform height, which lets the view skip
    // measuring each row of a long list; several rows can be selected at once.
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->header()->setStretchLastSection(true);
    return view;
}

QString ParamCaption(const TParameterItem &item)
{
    // A few stored names, compared after trimming, are shown under another name. Any other name is
    // shown trimmed and otherwise unchanged. The item's stored name is never altered.
    static const QHash<QString, QString> shown{
        {QStringLiteral("Flange window numbe"), QStringLiteral("Flange window number")},
        {QStringLiteral("Service Lenght Unit"), QStringLiteral("Service length unit")},
        {QStringLiteral("VMT item changed jelzo"), QStringLiteral("Table changed (internal mark)")},
    };
    const QString name = item.Name().trimmed();
    return shown.value(name, name);
}

int FillParamListView(QTreeWidget *view, const TParameterItems *items)
{
    // The view is emptied even when no list is given, so a null list leaves an empty view and
    // returns 0.
    view->clear();
    if (!items)
        return 0;
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < items->Count(); ++i) {
        const TParameterItem &p = *items->Items(i);
        // Unused items get no row, so row numbers and list indexes can differ: with items 0 and 2
        // used and item 1 unused, rows 0 and 1 hold indexes 0 and 2.
        if (!p.Used())
            continue;
        auto *row = new QTreeWidgetItem;
        row->setText(plcNumber, p.DisplayName());
        row->setText(plcName, ParamCaption(p));
        row->setText(plcValue, valueText(p));
        row->setText(plcUnit, p.ValueUnitDim());
        row->setText(plcStatus, ParamStatusText(p.StatusIndex()));
        // The list index kept in the row is how TakeParamListChecks finds the item again; the row
        // number alone would point at the wrong item once any item is skipped.
        row->setData(plcNumber, Qt::UserRole, i);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(plcNumber, p.Checked() ? Qt::Checked : Qt::Unchecked);
        rows << row;
    }
    // All rows are added in one call after the loop instead of one at a time.
    view->addTopLevelItems(rows);
    return int(rows.size());
}

void TakeParamListChecks(const QTreeWidget *view, TParameterItems *items)
{
    if (!items)
        return;
    for (int r = 0; r < view->topLevelItemCount(); ++r) {
        const QTreeWidgetItem *row = view->topLevelItem(r);
        // Each row's stored index leads back to its item, and an index for which Items gives no
        // item is skipped. An unticked row clears the item's Checked flag, so the view's ticks
        // replace the flags rather than only adding to them.
        if (TParameterItem *p = items->Items(row->data(plcNumber, Qt::UserRole).toInt()))
            p->SetChecked(row->checkState(plcNumber) == Qt::Checked);
    }
}

QString AskParamSaveFileName(QWidget *parent)
{
    static const char *const exts[] = {".par", ".txt", ".csv"};
    QString start;
    // The dialog comes back after each refused overwrite (a bound keeps a test's answerer
    // that always names the same file from asking forever).
    for (int round = 0; round < 100; ++round) {
        int filter = 0;
        QString name = TMessageDlg::SaveFileName(parent, QString::fromLatin1(kParamSaveTitle), start,
                                                 QString::fromLatin1(kParamSaveFilter), &filter);
        if (name.isEmpty())
            return {};
        // A filter index outside 0 to 2 falls back to ".par".
        const QString ext = QString::fromLatin1(exts[filter >= 0 && filter < 3 ? filter : 0]);
        // A name without the chosen extension gets it in place of its last suffix: with the ".par"
        // filter, "a.b.txt" becomes "a.b.par", because completeBaseName keeps everything up to the
        // last dot.
        if (TSaveAndLoader::FileExtension(name).compare(ext, Qt::CaseInsensitive) != 0)
            name = QFileInfo(name).path() + QLatin1Char('/') + QFileInfo(name).completeBaseName() + ext;
        // A name that does not exist yet is returned at once; an existing one is returned only
        // after Yes to the overwrite question.
        if (!QFileInfo::exists(name)
            || TMessageDlg::AskNow(parent, TMessageDlg::Confirmation, QString::fromLatin1(kFileExistsOverwrite),
                                   TMessageDlg::Yes | TMessageDlg::Cancel)
                   == TMessageDlg::Yes)
            return name;
        // After a refused overwrite the dialog opens again, starting from the name that was just
        // refused.
        start = name;
    }
    return {};
}

} // namespace orvex
