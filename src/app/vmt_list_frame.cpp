// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/vmt_list_frame.h"

#include "app/message_dlg.h"
#include "base/format.h"
#include "params/param_text.h"
#include "tables/vmt_save_and_loader.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QScatterSeries>
#include <QSplitter>

#include <utility>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvex {

namespace {

// Each filter is a run of description|pattern pairs. In the save list, index 0 is the .lin entry
// and index 1 the .csv entry, which is what VMTSaveFileName relies on.
const QString kFileFilterLoad =
    QStringLiteral("VMT table file|*.lin|*.csv file|*.csv|All Supported file|*.lin;*.csv|Any file|*.*");
const QString kFileFilterSave = QStringLiteral("VMT table file|*.lin|*.csv file|*.csv");

QString PointText(const char *fmt, float v) { return Format(QString::fromLatin1(fmt), {v}, UserNumberSeparators()); }

} // namespace

QString VMTSaveFileName(const QString &name, int filter)
{
    // A table file or table text name the user typed keeps its extension, whatever filter
    // the dialog still shows (the overwrite question then names the file that is written).
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("lin") || suffix == QLatin1String("csv"))
        return name;
    // Examples: "tank" with filter 1 gives "tank.csv"; "tank.txt" with filter 0 gives
    // "tank.txt.lin"; "Tank.CSV" is kept as typed whatever the filter.
    return name + (filter == 1 ? QStringLiteral(".csv") : QStringLiteral(".lin"));
}

TVMTList_Frame::TVMTList_Frame(QWidget *parent) : QWidget(parent)
{
    // The list and chart view are created without a parent; the splitter below takes them.
    FList = new QTableWidget(0, colCount);
    FList->setHorizontalHeaderLabels({QStringLiteral("No."), QStringLiteral("Input"), QStringLiteral("Unit"),
                                      QStringLiteral("Output"), QStringLiteral("Unit"), QStringLiteral("Status")});
    FList->verticalHeader()->hide();
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cells are never edited in place; every change of a point goes through the pair dialog.
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->horizontalHeader()->setStretchLastSection(true);
    // Narrow enough that the chart beside keeps room for its labels on a small screen.
    for (const auto &[column, width] : {std::pair{colNo, 44}, {colInput, 90}, {colInputUnit, 56}, {colOutput, 90},
                                        {colOutputUnit, 56}})
        FList->setColumnWidth(column, width);
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses on the list are routed through eventFilter to ListKey.
    FList->installEventFilter(this);
    // A double-click anywhere edits the selected row; EditSelectedItem does nothing unless exactly
    // one row is selected.
    connect(FList, &QTableWidget::cellDoubleClicked, this, [this](int, int) { EditSelectedItem(); });
    // Edit is enabled only for a single selected row, so every selection change re-evaluates the
    // actions.
    connect(FList, &QTableWidget::itemSelectionChanged, this, [this] { UpdateActions(); });

    FChart = new QChart;
    FChart->legend()->hide();
    FPlotLine = new QLineSeries;
    FPlotPoints = new QScatterSeries;
    FPlotPoints->setMarkerSize(7);
    FChart->addSeries(FPlotLine);
    FChart->addSeries(FPlotPoints);
    FLevelAxis = new QValueAxis;
    FVolumeAxis = new QValueAxis;
    FChart->addAxis(FLevelAxis, Qt::AlignBottom);
    FChart->addAxis(FVolumeAxis, Qt::AlignLeft);
    // The line and the markers share the same data, and both are attached to both axes so the
    // ranges set in RefreshPlot apply to both.
    for (QXYSeries *s : {static_cast<QXYSeries *>(FPlotLine), static_cast<QXYSeries *>(FPlotPoints)}) {
        s->attachAxis(FLevelAxis);
        s->attachAxis(FVolumeAxis);
    }
    FChartView = new QChartView(FChart);
    FChartView->setMinimumWidth(320);

    FMenu = new QMenu(this);
    AddAction(kEditItem, [this] { EditSelectedItem(); }, QKeySequence(Qt::Key_Return));
    AddAction(kAddNewItem, [this] { AddNewItem(); }, QKeySequence(Qt::CTRL | Qt::Key_Insert));
    AddAction(kInsertNewItem, [this] { InsertNewItem(); });
    FMenu->addSeparator();
    AddAction(kDeleteContents, [this] { DeleteSelectedContents(); }, QKeySequence(Qt::Key_Delete));
    AddAction(kDeleteItems, [this] { DeleteSelectedItems(); }, QKeySequence(Qt::CTRL | Qt::Key_Delete));
    FMenu->addSeparator();
    AddAction(kSelectAll, [this] { SelectAllRows(); });
    AddAction(kDeselectAll, [this] { DeselectAllRows(); });
    AddAction(kSelectInvert, [this] { SelectInvertRows(); });
    FMenu->addSeparator();
    AddAction(kDeleteAllContents, [this] { DeleteAllContents(); });
    AddAction(kDeleteEmptyItems, [this] { DeleteEmptyItems(); });
    AddAction(kRenumbering, [this] { ReNumbering(); });
    AddAction(kCheckTable, [this] { CheckTable(); });
    FMenu->addSeparator();
    AddAction(kGetItems, [this] { GetItems(); });
    AddAction(kSendItems, [this] { SendItems(); });
    AddAction(kDeleteAllInDevice, [this] { DeleteAllInDevice(); });
    FMenu->addSeparator();
    AddAction(kLoadFromFile, [this] { LoadFromFileDialog(); });
    AddAction(kSaveToFile, [this] { SaveToFileDialog(); });
    connect(FList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { FMenu->popup(FList->viewport()->mapToGlobal(pos)); });

    FButtons = new QHBoxLayout;
    // Three actions also get a button, labelled with the action text without "...". A click
    // triggers the action, and changed keeps the button enabled in step with it. Action finds the
    // action by the same Latin-1 text AddAction gave it.
    for (const char *text : {kCheckTable, kLoadFromFile, kSaveToFile}) {
        auto *button = new QPushButton(QString::fromLatin1(text).remove(QStringLiteral("...")));
        QAction *action = Action(QString::fromLatin1(text));
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
        FButtons->addWidget(button);
    }
    FButtons->addStretch();

    // The list gets three parts of the width and the chart two.
    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(FList);
    splitter->addWidget(FChartView);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(FButtons);
    layout->addWidget(splitter);

    // A whole-table change rebuilds everything, while a single item change redraws only its row
    // and the plot. Add and insert put a new row at the index and then refresh all rows, since the
    // rows after it shift; delete does the same in reverse.
    FLink.OnChanged = [this](TVMTHolder *) { Refresh(); };
    FLink.OnItemChanged = [this](TVMTHolder *, int index, TVMTItem *) {
        RefreshRow(index);
        RefreshPlot();
    };
    FLink.OnItemAdd = [this](TVMTHolder *, int index, TVMTItem *) {
        FList->insertRow(index);
        Refresh();
    };
    FLink.OnItemInsert = FLink.OnItemAdd;
    FLink.OnItemDel = [this](TVMTHolder *, int index) {
        FList->removeRow(index);
        Refresh();
    };
    Refresh();
}

// The link is unregistered so the holder no longer calls back into this frame. A pair dialog still
// open is deleted; data() is null when it has already closed.
TVMTList_Frame::~TVMTList_Frame()
{
    if (FTable)
        FTable->UnRegisterLink(&FLink);
    delete FPairDialog.data();
}

// Every action is kept in FActions so Action and UpdateActions can find it by its text.
QAction *TVMTList_Frame::AddAction(const char *text, std::function<void()> run, const QKeySequence &keys)
{
    auto *action = FMenu->addAction(QString::fromLatin1(text));
    // The keys are shown in the menu; the list itself reacts to them (ListKey).
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WidgetShortcut);
    connect(action, &QAction::triggered, this, std::move(run));
    FActions.append(action);
    return action;
}

QAction *TVMTList_Frame::Action(const QString &text) const
{
    // Linear search by text; the first match wins and nullptr comes back when no action has that
    // text.
    for (QAction *a : FActions)
        if (a->text() == text)
            return a;
    return nullptr;
}

void TVMTList_Frame::SetVMTHolder(TVMTHolder *table)
{
    // Setting the same table again does nothing, so the link is never registered twice.
    if (table == FTable)
        return;
    if (FTable)
        FTable->UnRegisterLink(&FLink);
    FTable = table;
    if (FTable)
        FTable->RegisterLink(&FLink);
    // All rows are dropped before the refresh, so cells, check states included, are built fresh
    // for the new table.
    FList->setRowCount(0);
    Refresh();
}

// --- showing --------------------------------------------------------------------------------

void TVMTList_Frame::Refresh()
{
    const int n = FTable ? FTable->TableSize() : 0;
    FList->setRowCount(n);
    for (int row = 0; row < n; ++row)
        RefreshRow(row);
    RefreshPlot();
    UpdateActions();
}

// Rows the list does not have yet, and indexes the table has no item for, are skipped. An item
// without a valid value shows six empty cells, but its row stays.
void TVMTList_Frame::RefreshRow(int row)
{
    const TVMTItem *p = FTable ? FTable->Items(row) : nullptr;
    if (!p || row >= FList->rowCount())
        return;
    const bool v = p->ValueOkValid();
    // Fmt takes printf-style formats: "%0.2d" gives at least two digits, so 5 shows as "05".
    const QString texts[colCount] = {v ? Fmt("%0.2d", p->NoIndex()) : QString(),
                                     v ? PointText("%0.3f", p->InputValue()) : QString(),
                                     v ? p->InputDimStr() : QString(),
                                     v ? PointText("%0.3f", p->OutputValue()) : QString(),
                                     v ? p->OutputDimStr() : QString(),
                                     v ? p->Status() : QString()};
    for (int c = 0; c < colCount; ++c) {
        QTableWidgetItem *cell = FList->item(row, c);
        // New cells are only selectable and enabled, never editable.
        if (!cell) {
            cell = new QTableWidgetItem;
            cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            FList->setItem(row, c, cell);
        }
        cell->setText(texts[c]);
        // Only the No. column carries a check box. When boxes are shown, a cell keeps its state
        // and a new one starts unchecked; when hidden, the state data is removed so no box is
        // drawn.
        if (c == colNo) {
            if (FCheckBoxes) {
                cell->setFlags(cell->flags() | Qt::ItemIsUserCheckable);
                if (!cell->data(Qt::CheckStateRole).isValid())
                    cell->setCheckState(Qt::Unchecked);
            } else {
                cell->setFlags(cell->flags() & ~Qt::ItemIsUserCheckable);
                cell->setData(Qt::CheckStateRole, QVariant());
            }
        }
    }
}

// The points with values in table order, drawn as one line with markers; the data is
// replaced as a whole.
void TVMTList_Frame::RefreshPlot()
{
    QList<QPointF> points;
    if (FTable) {
        for (int i = 0; i < FTable->TableSize(); ++i) {
            const TVMTItem *p = FTable->Items(i);
            // Items without a valid value, or with an infinite or NaN coordinate, are left out of
            // the curve.
            if (p->ValueOkValid() && std::isfinite(p->InputValue()) && std::isfinite(p->OutputValue()))
                points.append(QPointF(double(p->InputValue()), double(p->OutputValue())));
        }
    }
    FPlotLine->replace(points);
    FPlotPoints->replace(points);
    // The axes start at 0 or lower and end at the largest value, or one above the start. Inputs
    // 2..10 give 0..10; all inputs at -3 give -3..-2; no points give 0..1.
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    if (!points.isEmpty()) {
        const auto [xmin, xmax] = std::minmax_element(points.begin(), points.end(),
                                                      [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
        const auto [ymin, ymax] = std::minmax_element(points.begin(), points.end(),
                                                      [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
        x0 = std::min(0.0, xmin->x());
        x1 = xmax->x() > x0 ? xmax->x() : x0 + 1;
        y0 = std::min(0.0, ymin->y());
        y1 = ymax->y() > y0 ? ymax->y() : y0 + 1;
    }
    FLevelAxis->setRange(x0, x1);
    FVolumeAxis->setRange(y0, y1);
    // Axis titles take the table units, and the brackets stay empty without a table.
    const TVMTPairDialog::TValues u = TableUnits();
    FLevelAxis->setTitleText(QStringLiteral("Level [%1]").arg(u.InputUnit));
    FVolumeAxis->setTitleText(QStringLiteral("Volume [%1]").arg(u.OutputUnit));
}

QString TVMTList_Frame::CellText(int row, int column) const
{
    const QTableWidgetItem *cell = FList->item(row, column);
    return cell ? cell->text() : QString();
}

QList<int> TVMTList_Frame::SelectedRows() const
{
    // Rows are sorted ascending, so first() is the topmost selected row.
    QList<int> rows;
    for (const QModelIndex &i : FList->selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TVMTList_Frame::SelectRows(const QList<int> &rows)
{
    FList->clearSelection();
    for (int row : rows) {
        // Rows outside the list are skipped without notice.
        if (row < 0 || row >= FList->rowCount())
            continue;
        FList->selectionModel()->select(FList->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void TVMTList_Frame::SetRowCheckBoxesShown(bool on)
{
    // Showing or hiding the boxes rebuilds every row.
    if (on == FCheckBoxes)
        return;
    FCheckBoxes = on;
    Refresh();
}

bool TVMTList_Frame::RowChecked(int row) const
{
    const QTableWidgetItem *cell = FList->item(row, colNo);
    // Check state is reported only while boxes are shown.
    return FCheckBoxes && cell && cell->checkState() == Qt::Checked;
}

void TVMTList_Frame::SetRowChecked(int row, bool on)
{
    if (QTableWidgetItem *cell = FList->item(row, colNo); cell && FCheckBoxes)
        cell->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

int TVMTList_Frame::CheckedRowCount() const
{
    int n = 0;
    for (int row = 0; row < FList->rowCount(); ++row)
        n += RowChecked(row) ? 1 : 0;
    return n;
}

void TVMTList_Frame::SetDeviceActionsEnabled(bool on)
{
    FDeviceActionsEnabled = on;
    UpdateActions();
}

void TVMTList_Frame::SetFileActionsEnabled(bool on)
{
    FFileActionsEnabled = on;
    UpdateActions();
}

// Edit needs a non-empty table and exactly one selected row. Add and insert need room, the device
// actions FDeviceActionsEnabled, and load/save FFileActionsEnabled. Read-only then turns off
// everything except the three selection actions, check and save.
void TVMTList_Frame::UpdateActions()
{
    const bool table = FTable != nullptr;
    const bool rows = table && !FTable->TableIsEmpty();
    const bool room = table && !FTable->TableIsFull();
    const auto set = [this](const char *text, bool on) {
        if (QAction *a = Action(QString::fromLatin1(text)))
            a->setEnabled(on);
    };
    set(kEditItem, rows && SelectedRows().size() == 1);
    set(kAddNewItem, room);
    set(kInsertNewItem, room);
    for (const char *t : {kDeleteContents, kDeleteItems, kSelectAll, kDeselectAll, kSelectInvert, kDeleteAllContents,
                          kDeleteEmptyItems, kRenumbering, kCheckTable})
        set(t, rows);
    for (const char *t : {kGetItems, kSendItems, kDeleteAllInDevice})
        set(t, table && FDeviceActionsEnabled);
    for (const char *t : {kLoadFromFile, kSaveToFile})
        set(t, table && FFileActionsEnabled);
    if (FReadOnly)
        for (const char *t : {kEditItem, kAddNewItem, kInsertNewItem, kDeleteContents, kDeleteItems, kDeleteAllContents,
                              kDeleteEmptyItems, kRenumbering, kGetItems, kSendItems, kDeleteAllInDevice, kLoadFromFile})
            set(t, false);
}

// Turning read-only on also clears FDeviceActionsEnabled, and turning it off does not restore it;
// SetDeviceActionsEnabled must enable device actions again.
void TVMTList_Frame::SetReadOnly(bool on)
{
    FReadOnly = on;
    FDeviceActionsEnabled = FDeviceActionsEnabled && !on;
    UpdateActions();
}

// --- keys -----------------------------------------------------------------------------------

bool TVMTList_Frame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FList && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // A key ListKey recognised is consumed here and never reaches the list.
        if (ListKey(key->key(), key->modifiers()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TVMTList_Frame::ListKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Only Ctrl, Shift and Alt count, so keypad Enter, which carries Qt::KeypadModifier, acts like
    // Return.
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const char *text = nullptr;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier)
        text = kEditItem;
    else if (key == Qt::Key_Insert && mods == Qt::ControlModifier)
        text = kAddNewItem;
    else if (key == Qt::Key_Delete && mods == Qt::NoModifier)
        text = kDeleteContents;
    else if (key == Qt::Key_Delete && mods == Qt::ControlModifier)
        text = kDeleteItems;
    if (!text)
        return false;
    if (QAction *a = Action(QString::fromLatin1(text)); a && a->isEnabled())
        a->trigger();
    // A recognised key is consumed even when its action is disabled. Ctrl+Delete with nothing
    // selected, for instance, does nothing.
    return true;
}

// --- editing --------------------------------------------------------------------------------

TVMTPairDialog::TValues TVMTList_Frame::TableUnits() const
{
    // Without a table all units and codes keep their defaults.
    TVMTPairDialog::TValues v;
    if (FTable) {
        v.InputUnit = FTable->InputDimStr();
        v.InputUnitCode = FTable->InputDimCode();
        v.OutputUnit = FTable->OutputDimStr();
        v.OutputUnitCode = FTable->OutputDimCode();
    }
    return v;
}

// Only one pair dialog exists at a time: opening one deletes the previous one, whose done never
// runs. The dialog is non-modal, and done runs only on accept. FPairDialog is cleared on finish
// only if no newer dialog has replaced it.
void TVMTList_Frame::OpenPairDialog(const QString &name, const TVMTPairDialog::TValues &values,
                                    std::function<void(const TVMTPairDialog::TValues &)> done)
{
    delete FPairDialog.data();
    auto *dlg = new TVMTPairDialog(this, name, values, TableUnits());
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    FPairDialog = dlg;
    connect(dlg, &QDialog::accepted, this, [dlg, done = std::move(done)] { done(dlg->Values()); });
    connect(dlg, &QDialog::finished, this, [this, dlg] {
        if (FPairDialog == dlg)
            FPairDialog = nullptr;
    });
    dlg->open();
}

void TVMTList_Frame::EditSelectedItem()
{
    const QList<int> rows = SelectedRows();
    // Needs exactly one selected row that has an item, and no read-only mode.
    if (FReadOnly || !FTable || rows.size() != 1 || !FTable->Items(rows.first()))
        return;
    const int row = rows.first();
    const TVMTItem *p = FTable->Items(row);
    TVMTPairDialog::TValues v;
    v.Input = p->InputValue();
    v.InputUnit = p->InputDimStr();
    v.InputUnitCode = p->InputDimCode();
    v.Output = p->OutputValue();
    v.OutputUnit = p->OutputDimStr();
    v.OutputUnitCode = p->OutputDimCode();
    // A point without a valid value has no trustworthy units, so the table units are offered
    // instead.
    if (!p->ValueOkValid()) {
        const TVMTPairDialog::TValues u = TableUnits();
        v.InputUnit = u.InputUnit, v.InputUnitCode = u.InputUnitCode;
        v.OutputUnit = u.OutputUnit, v.OutputUnitCode = u.OutputUnitCode;
    }
    // The point is found again by itself: the table may have moved it meanwhile.
    const TVMTItem *target = p;
    // The title is 1-based: row 0 shows as "No. 01". When the item is no longer found (-1), the
    // answer is dropped.
    OpenPairDialog(Fmt("No. %0.2d", row + 1), v, [this, target](const TVMTPairDialog::TValues &r) {
        const int index = FTable ? FTable->IndexOf(target) : -1;
        if (index >= 0)
            FTable->UpdateItem(index, r.Input, r.InputUnit, r.InputUnitCode, r.Output, r.OutputUnit, r.OutputUnitCode,
                               QString());
    });
}

void TVMTList_Frame::AddNewItem()
{
    if (!FTable)
        return;
    // Fullness is checked before the dialog and again on accept, since the table can fill while
    // the dialog is open.
    if (FTable->TableIsFull()) {
        TMessageDlg::Show(this, TMessageDlg::Warning,
                          QStringLiteral("You can not add more items, reached the maximum number of items!"));
        return;
    }
    OpenPairDialog(Fmt("No. %0.2d", FTable->TableSize() + 1), TableUnits(), [this](const TVMTPairDialog::TValues &r) {
        if (!FTable)
            return;
        if (FTable->TableIsFull()) {
            TMessageDlg::Show(this, TMessageDlg::Warning,
                              QStringLiteral("You can not add more items, reached the maximum number of items!"));
            return;
        }
        // AddNewItem takes only the two values; UpdateItem then sets the units from the dialog.
        if (TVMTItem *item = FTable->AddNewItem(r.Input, r.Output))
            FTable->UpdateItem(FTable->IndexOf(item), r.Input, r.InputUnit, r.InputUnitCode, r.Output, r.OutputUnit,
                               r.OutputUnitCode, QString());
    });
}

void TVMTList_Frame::InsertNewItem()
{
    if (!FTable)
        return;
    if (FTable->TableIsFull()) {
        TMessageDlg::Show(this, TMessageDlg::Warning,
                          QStringLiteral("You can not add more items, reached the maximum number of items!"));
        return;
    }
    const QList<int> rows = SelectedRows();
    const TVMTItem *before = rows.isEmpty() ? nullptr : FTable->Items(rows.first());
    // The new point goes before the topmost selected row, or at the end when nothing is selected.
    const int at = before ? rows.first() : FTable->TableSize();
    OpenPairDialog(Fmt("No. %0.2d", at + 1), TableUnits(), [this, before](const TVMTPairDialog::TValues &r) {
        if (!FTable)
            return;
        if (FTable->TableIsFull()) {
            TMessageDlg::Show(this, TMessageDlg::Warning,
                              QStringLiteral("You can not add more items, reached the maximum number of items!"));
            return;
        }
        // If the item it should precede is gone by the time of the answer, IndexOf gives -1 and
        // the point is appended instead.
        const int index = before ? FTable->IndexOf(before) : -1;
        TVMTItem *item = index >= 0 ? FTable->InsertNewItem(index, r.Input, r.Output)
                                    : FTable->AddNewItem(r.Input, r.Output);
        if (item)
            FTable->UpdateItem(FTable->IndexOf(item), r.Input, r.InputUnit, r.InputUnitCode, r.Output, r.OutputUnit,
                               r.OutputUnitCode, QString());
    });
}

// Copies the list selection onto every item's selected flag, true or false, inside one
// BeginUpdate/EndUpdate pair; the table's bulk actions then work on those flags.
void TVMTList_Frame::SelectionToTable()
{
    if (!FTable)
        return;
    const QList<int> rows = SelectedRows();
    FTable->BeginUpdate();
    for (int i = 0; i < FTable->TableSize(); ++i)
        FTable->Items(i)->SetSelected(rows.contains(i));
    FTable->EndUpdate();
}

void TVMTList_Frame::DeleteSelectedContents()
{
    if (!FTable || SelectedRows().isEmpty())
        return;
    SelectionToTable();
    // Only the values of the selected points are cleared; the rows stay.
    FTable->ClearAllSelectedItemsValue();
}

void TVMTList_Frame::DeleteSelectedItems()
{
    if (!FTable || SelectedRows().isEmpty())
        return;
    SelectionToTable();
    FTable->DelAllSelectedItems();
    // The selection is cleared so it does not slide onto the rows that moved up.
    FList->clearSelection();
}

void TVMTList_Frame::SelectAllRows() { FList->selectAll(); }

void TVMTList_Frame::DeselectAllRows() { FList->clearSelection(); }

void TVMTList_Frame::SelectInvertRows()
{
    QList<int> rows;
    const QList<int> selected = SelectedRows();
    for (int row = 0; row < FList->rowCount(); ++row)
        if (!selected.contains(row))
            rows.append(row);
    // SelectRows clears the old selection first, so only the unselected rows end up selected.
    SelectRows(rows);
}

void TVMTList_Frame::DeleteAllContents()
{
    if (FTable)
        FTable->ClearAllItemsValue();
}

void TVMTList_Frame::DeleteEmptyItems()
{
    if (FTable)
        FTable->DelEmptyItems();
}

void TVMTList_Frame::ReNumbering()
{
    if (FTable)
        FTable->ReNumbering();
}

// --- check ----------------------------------------------------------------------------------

bool TVMTList_Frame::CheckVMTTable(int &ErrorCode, int &ErrorHely) const
{
    return orvex::CheckVMTTable(FTable, ErrorCode, ErrorHely);
}

void TVMTList_Frame::CheckTable()
{
    if (CheckVMTTableWithMessage())
        TMessageDlg::Show(this, TMessageDlg::Information, QStringLiteral("The table is correct!"));
}

bool TVMTList_Frame::CheckVMTTableWithMessage()
{
    // at is 1-based, and -1 stays when the check names no position.
    int code = 0, at = -1;
    if (CheckVMTTable(code, at))
        return true;
    QString text;
    switch (code) {
    case -1: {
        // Code -1: if the item at that position has both values 0, the table is reported as all
        // zeros; otherwise its first element is reported as zero.
        const TVMTItem *p = FTable->Items(at - 1);
        text = p && p->InputValue() == 0 && p->OutputValue() == 0
                   ? QStringLiteral("The table contains values of only 0.0 items! \r\n Please check the values")
                   : QStringLiteral("The first table element is zero (0)!\r\nPlease check your values!");
        break;
    }
    case 1:
    case 2:
        // The message shows the position and the code, e.g. "[3/1]".
        text = Fmt("The table values are not strictly monotone increasing! [%d/%d] \r\nPlease check your values!", at,
                   code);
        break;
    case 255:
        text = QStringLiteral("The table holds no values!\r\nPlease fill in the table!");
        break;
    default:
        text = QStringLiteral("There is no table to check!");
        break;
    }
    // The named point is selected for the user: at 3 selects list row 2, shown as "No. 03".
    if (at > 0)
        SelectRows({at - 1});
    TMessageDlg::Show(this, TMessageDlg::Warning, text);
    return false;
}

// --- device ---------------------------------------------------------------------------------

void TVMTList_Frame::GetItems()
{
    // The three device actions only forward to their callbacks and do nothing while a callback is
    // unset.
    if (OnVMTGetButton)
        OnVMTGetButton(this);
}

void TVMTList_Frame::SendItems()
{
    if (OnVMTSendButton)
        OnVMTSendButton(this);
}

void TVMTList_Frame::DeleteAllInDevice()
{
    if (OnVMTDelAllButton)
        OnVMTDelAllButton(this);
}

// --- files ----------------------------------------------------------------------------------

void TVMTList_Frame::LoadFromFileDialog()
{
    if (!FTable)
        return;
    const QString name = TMessageDlg::OpenFileName(this, QStringLiteral("Load VMT list from file..."), kFileFilterLoad);
    // An empty name from the dialog means it was cancelled.
    if (!name.isEmpty())
        LoadFile(name);
}

bool TVMTList_Frame::LoadFile(const QString &fileName)
{
    const QString failed = QStringLiteral("The file failed to load!\r\nCheck the file!");
    if (!FTable) {
        TMessageDlg::Show(this, TMessageDlg::Error, failed);
        return false;
    }
    // The file is read once to see whose it is; another device's file is read again only
    // after the user said so (the question does not wait inside the load).
    TVMTSaveAndLoader loader;
    loader.SetSavingVMTHolder(FTable);
    loader.SetDeviceInfo(FDeviceInfo);
    bool otherDevice = false;
    // A file from another device is not loaded now: the mismatch is recorded and loading stops.
    loader.OnLoadedDeviceInfoMismatch = [&otherDevice](TSaveAndLoader *, TDeviceIdentData *, TDeviceIdentData *,
                                                       bool &goOn) {
        otherDevice = true;
        goOn = false;
    };
    const int loaded = loader.LoadFromFile(fileName);
    const int code = loader.LastErrorCodeATLoad();
    // The question is asked without waiting, so false comes back at once. On Yes the file is read
    // again with the device check off; self guards against the frame being gone by then.
    if (otherDevice && code == slc_DeviceMismatch) {
        QPointer<TVMTList_Frame> self(this);
        TMessageDlg::Ask(this, TMessageDlg::Confirmation,
                         QStringLiteral("The device type does not match the current one!\r\nAre you sure you want to "
                                        "continue loading the data from the file?"),
                         TMessageDlg::Yes | TMessageDlg::No, [self, fileName](int answer) {
                             if (!self || answer != TMessageDlg::Yes || !self->FTable)
                                 return;
                             TVMTSaveAndLoader again;
                             again.SetSavingVMTHolder(self->FTable);
                             again.SetDeviceInfo(self->FDeviceInfo);
                             again.SetMonitoringDeviceInfoIsMatchOn(false);
                             if (again.LoadFromFile(fileName) <= 0)
                                 TMessageDlg::Show(self, TMessageDlg::Error,
                                                   QStringLiteral("The file failed to load!\r\nCheck the file!"));
                         });
        return false;
    }
    // No error is shown when nothing loaded but the loader reported code 0. Only a count above
    // zero counts as success.
    if (loaded <= 0 && code != 0 && code != slc_DeviceMismatch)
        TMessageDlg::Show(this, TMessageDlg::Error, failed);
    return loaded > 0;
}

void TVMTList_Frame::SaveToFileDialog()
{
    if (!FTable)
        return;
    int filter = 0;
    QString name =
        TMessageDlg::SaveFileName(this, QStringLiteral("Save VMT list to file..."), QString(), kFileFilterSave, &filter);
    if (name.isEmpty())
        return;
    // The extension is settled before the exists check, so the question is about the file that
    // will actually be written.
    name = VMTSaveFileName(name, filter);
    if (!QFileInfo::exists(name)) {
        SaveFile(name);
        return;
    }
    QPointer<TVMTList_Frame> self(this);
    TMessageDlg::Ask(this, TMessageDlg::Confirmation, QStringLiteral("The file already exists!\r\nOverwrite?"),
                     TMessageDlg::Yes | TMessageDlg::Cancel, [self, name](int answer) {
                         if (!self)
                             return;
                         // Cancel reopens the save dialog instead of dropping the save.
                         if (answer == TMessageDlg::Yes)
                             self->SaveFile(name);
                         else
                             self->SaveToFileDialog();
                     });
}

void TVMTList_Frame::SaveFile(const QString &fileName)
{
    TVMTSaveAndLoader saver;
    saver.SetSavingVMTHolder(FTable);
    saver.SetDeviceInfo(FDeviceInfo);
    // The message includes the loader's error code and how many points were written, then the
    // cause from SaveCause.
    const int written = saver.SaveToFile(fileName, true);
    // A save that worked says nothing; one that did not says why.
    if (saver.LastErrorCodeATSave() != 0)
        TMessageDlg::Show(this, TMessageDlg::Error,
                          Fmt("Error while save the VMT list! (Code: %d, saved num: %0.2d)", saver.LastErrorCodeATSave(),
                              written)
                              + SaveCause(saver));
}

} // namespace orvex
