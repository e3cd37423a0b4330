// SPDX-License-Identifier: GPL-3.0-or-later
// TVMTList_Frame: the level-to-volume table of a device as a list (one row a point) with a
// plot of the points (level against volume) beside it. Its menu and keys add, insert, edit,
// empty and delete points, check the table and load and save it as a file; the device
// actions go to its owner through OnVMTGetButton, OnVMTSendButton and OnVMTDelAllButton.
// It follows the table through a link and never owns it.
#pragma once

#include "app/vmt_pair_dialog.h"
#include "tables/vmt_holder.h"

#include <QKeySequence>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAction;
class QChart;
class QChartView;
class QHBoxLayout;
class QLineSeries;
class QMenu;
class QScatterSeries;
class QTableWidget;
class QValueAxis;

namespace orvex {

class TDeviceIdentData;

// The file a table is saved to: a typed ".lin" or ".csv" stays; any other name gets the
// extension of the chosen filter (1: ".csv", any other: ".lin").
QString VMTSaveFileName(const QString &name, int filter);

class TVMTList_Frame : public QWidget {
    Q_OBJECT
public:
    enum Column { colNo, colInput, colInputUnit, colOutput, colOutputUnit, colStatus, colCount };

    // The menu entries' texts.
    static constexpr const char *kEditItem = "Edit item";
    static constexpr const char *kAddNewItem = "Add new item";
    static constexpr const char *kInsertNewItem = "Insert new item";
    static constexpr const char *kDeleteContents = "Delete the item(s) contents";
    static constexpr const char *kDeleteItems = "Delete item(s)";
    static constexpr const char *kSelectAll = "Select all";
    static constexpr const char *kDeselectAll = "Deselect all";
    static constexpr const char *kSelectInvert = "Select invert";
    static constexpr const char *kDeleteAllContents = "Delete the contents of the all items";
    static constexpr const char *kDeleteEmptyItems = "Delete \"Empty\" items";
    static constexpr const char *kRenumbering = "Renumbering";
    static constexpr const char *kCheckTable = "Check the table";
    static constexpr const char *kGetItems = "Get VMT items from the device...";
    static constexpr const char *kSendItems = "Send VMT items to the device...";
    static constexpr const char *kDeleteAllInDevice = "Deletes All VMT items from the device...";
    static constexpr const char *kLoadFromFile = "Load VMT list items from file...";
    static constexpr const char *kSaveToFile = "Save VMT list items to file...";

    explicit TVMTList_Frame(QWidget *parent = nullptr);
    ~TVMTList_Frame() override;

    // The table shown (not owned; it must outlive the frame or be unset first).
    TVMTHolder *VMTHolder() const { return FTable; }
    void SetVMTHolder(TVMTHolder *table);
    // The device identity files are written with and loaded against (not owned; none: an
    // empty identity).
    void SetDeviceInfo(TDeviceIdentData *info) { FDeviceInfo = info; }
    TDeviceIdentData *DeviceInfo() const { return FDeviceInfo; }

    // The table check over the points that hold values (see CheckVMTTable of the table).
    bool CheckVMTTable(int &ErrorCode, int &ErrorHely) const;
    // The same, telling the user what is wrong and selecting the point at fault; true when
    // the table passes.
    bool CheckVMTTableWithMessage();

    // The device and file actions follow the owner's enabling.
    void SetDeviceActionsEnabled(bool on);
    void SetFileActionsEnabled(bool on);
    // A recorded table: it is looked at, checked and saved to a file, never edited, loaded
    // or exchanged with a device.
    void SetReadOnly(bool on);
    bool ReadOnly() const { return FReadOnly; }

    // --- the actions, as the menu runs them
    void EditSelectedItem();
    void AddNewItem();
    void InsertNewItem();
    void DeleteSelectedContents();
    void DeleteSelectedItems();
    void SelectAllRows();
    void DeselectAllRows();
    void SelectInvertRows();
    void DeleteAllContents();
    void DeleteEmptyItems();
    void ReNumbering();
    // The check with its message, and "The table is correct!" when it passes.
    void CheckTable();
    // Hand the device actions to the owner's events.
    virtual void GetItems();
    virtual void SendItems();
    virtual void DeleteAllInDevice();
    // The open dialog, then LoadFile.
    void LoadFromFileDialog();
    // The save dialog (the chosen filter sets the extension), the overwrite question, then
    // the save.
    void SaveToFileDialog();
    // Loads a file into the table; a file of another device asks first (the answer may
    // come later). False when nothing was loaded now.
    bool LoadFile(const QString &fileName);

    // --- what tests and owners look at
    QTableWidget *List() const { return FList; }
    QString CellText(int row, int column) const;
    QList<int> SelectedRows() const;
    void SelectRows(const QList<int> &rows);
    QAction *Action(const QString &text) const;
    QMenu *PopupMenu() const { return FMenu; }
    QChartView *ChartView() const { return FChartView; }
    QLineSeries *PlotSeries() const { return FPlotLine; }
    QValueAxis *LevelAxis() const { return FLevelAxis; }
    QValueAxis *VolumeAxis() const { return FVolumeAxis; }
    // The edit dialog while it is open.
    TVMTPairDialog *PairDialog() const { return FPairDialog; }

    std::function<void(TVMTList_Frame *Sender)> OnVMTGetButton;
    std::function<void(TVMTList_Frame *Sender)> OnVMTSendButton;
    std::function<void(TVMTList_Frame *Sender)> OnVMTDelAllButton;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Turns the actions on and off by the table and the owner's enabling.
    virtual void UpdateActions();
    // The row of a point; its check box is the first column's when check boxes are shown.
    void SetRowCheckBoxesShown(bool on);
    bool RowCheckBoxesShown() const { return FCheckBoxes; }
    bool RowChecked(int row) const;
    void SetRowChecked(int row, bool on);
    int CheckedRowCount() const;
    // A key the list did not use; true when it was taken.
    virtual bool ListKey(int key, Qt::KeyboardModifiers modifiers);
    QHBoxLayout *ButtonBar() const { return FButtons; }
    QAction *AddAction(const char *text, std::function<void()> run, const QKeySequence &keys = {});
    bool DeviceActionsEnabled() const { return FDeviceActionsEnabled; }
    // Marks each point Selected exactly when its row is selected (one table update).
    void SelectionToTable();

private:
    void Refresh();
    void RefreshRow(int row);
    void RefreshPlot();
    void OpenPairDialog(const QString &name, const TVMTPairDialog::TValues &values,
                        std::function<void(const TVMTPairDialog::TValues &)> done);
    TVMTPairDialog::TValues TableUnits() const;
    void SaveFile(const QString &fileName);

    TVMTHolder *FTable = nullptr;
    TDeviceIdentData *FDeviceInfo = nullptr;
    TVMTHolderEventsLink FLink;
    QTableWidget *FList;
    QChart *FChart;
    QChartView *FChartView;
    QLineSeries *FPlotLine;
    QScatterSeries *FPlotPoints;
    QValueAxis *FLevelAxis;
    QValueAxis *FVolumeAxis;
    QMenu *FMenu;
    QHBoxLayout *FButtons;
    QList<QAction *> FActions;
    QPointer<TVMTPairDialog> FPairDialog;
    bool FCheckBoxes = false;
    bool FDeviceActionsEnabled = true;
    bool FReadOnly = false;
    bool FFileActionsEnabled = true;
};

} // namespace orvex
