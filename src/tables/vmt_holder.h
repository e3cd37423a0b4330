// SPDX-License-Identifier: GPL-3.0-or-later
// The level-to-volume table (VMT) of a level transmitter: TVMTItem is one point (a level in
// a length unit and the volume it stands for), TVMTHolder the ordered points with their
// change notifications, update brackets and value element inside other XML documents.
// The device objects fill and read it; the windows edit it through its links.
#pragma once

#include "base/event_links.h"

#include <QChar>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QDomElement;
class QXmlStreamWriter;

namespace orvex {

class TVMTHolder;
class TVMTItem;

// What changed on a point.
enum TVMTItemChangedList {
    vmcAll,
    vmcInputValue,
    vmcInputDim,
    vmcOutputValue,
    vmcOutputDim,
    vmcStatus,
    vmcSelectedState,
    vmcValidState,
    vmcMyNoIndex,
};

using TVMTItemChangedEvent = std::function<void(TVMTItem *Sender, TVMTItemChangedList WhichChanged)>;

class TVMTItem {
public:
    // A free point (a scratch point) without a table, or one made by its table.
    explicit TVMTItem(TVMTHolder *holder = nullptr);
    TVMTItem(const TVMTItem &) = delete;
    TVMTItem &operator=(const TVMTItem &) = delete;

    // Copies values, units, status, flags, number and time stamps (not the table, the
    // events or the update depth), inside one update of this point.
    void Assign(const TVMTItem &source);

    TVMTHolder *VMTHolder() const { return FVMTHolder; }
    // Position in the table, -1 without one. Setting it moves the point there.
    int Index() const;
    void SetIndex(int index);
    // "VMT_Item_%0.2d" with the index; "VMT_Item_xx" without a table.
    QString DisplayName() const;

    int NoIndex() const { return FNoIndex; }
    void SetNoIndex(int v);
    float InputValue() const { return FInputValue; }
    void SetInputValue(float v);
    QString InputDimStr() const { return FInputDimStr; }
    void SetInputDimStr(const QString &v);
    quint8 InputDimCode() const { return FInputDimCode; }
    void SetInputDimCode(quint8 v);
    // Text and code together; acts when either differs.
    void SetInputDim(const QString &text, quint8 code);
    float OutputValue() const { return FOutputValue; }
    void SetOutputValue(float v);
    QString OutputDimStr() const { return FOutputDimStr; }
    void SetOutputDimStr(const QString &v);
    quint8 OutputDimCode() const { return FOutputDimCode; }
    void SetOutputDimCode(quint8 v);
    void SetOutputDim(const QString &text, quint8 code);
    QString Status() const { return FStatus; }
    void SetStatus(const QString &v);
    // The point holds values; a point without values is "empty".
    bool ValueOkValid() const { return FValueOkValid; }
    void SetValueOkValid(bool v);
    bool Selected() const { return FSelected; }
    void SetSelected(bool v);
    QDateTime LastChangedTime() const { return FLastChangedTimeStamp; }
    QDateTime LastValueChangedTime() const { return FLastValueChangedTimeStamp; }
    // Unit texts follow the unit codes: a text alone is refused, a code brings its text.
    bool AutoUnitByUnitCode() const { return FAutoUnitByUnitCodeOn; }
    void SetAutoUnitByUnitCode(bool on) { FAutoUnitByUnitCodeOn = on; }

    // Values 0, empty unit texts, codes 0, empty status, no values (one vmcAll).
    void ClearValue();

    // Inside a bracket only a selection change reaches the table; the outermost EndUpdate
    // of a changed point reports vmcAll once.
    void BeginUpdate();
    void EndUpdate();
    bool UpdateInProgress() const { return FUpdateCount > 0; }

    TVMTItemChangedEvent OnChanged;

private:
    friend class TVMTHolder;

    void Changed(TVMTItemChangedList c);

    TVMTHolder *FVMTHolder = nullptr;
    int FUpdateCount = 0;
    bool FChanged = false;
    int FNoIndex = -1;
    float FInputValue = 0;
    QString FInputDimStr;
    quint8 FInputDimCode = 0;
    float FOutputValue = 0;
    QString FOutputDimStr;
    quint8 FOutputDimCode = 0;
    QString FStatus;
    bool FValueOkValid = false;
    bool FSelected = false;
    QDateTime FLastChangedTimeStamp;
    QDateTime FLastValueChangedTimeStamp;
    bool FAutoUnitByUnitCodeOn = false;
};

using TVMTHolderNotifyEvent = std::function<void(TVMTHolder *Sender)>;
using TVMTHolderItemEvent = std::function<void(TVMTHolder *Sender, int ChangedItemIndexID, TVMTItem *Item)>;
using TVMTHolderItemDelEvent = std::function<void(TVMTHolder *Sender, int ItemIndexID)>;
using TVMTHolderProgressEvent = std::function<void(TVMTHolder *Sender, int TotalSize, int ProgressPoz)>;
using TVMTHolderCompleteEvent = std::function<void(TVMTHolder *Sender, int LoadedSavedNum)>;

// A listener's subscription to a table; the listener owns it.
class TVMTHolderEventsLink {
public:
    TVMTHolderNotifyEvent OnEnabledStateChanged;
    TVMTHolderNotifyEvent OnChanged;
    TVMTHolderItemEvent OnItemChanged;
    TVMTHolderItemEvent OnItemAdd;
    TVMTHolderItemEvent OnItemInsert;
    TVMTHolderItemDelEvent OnItemDel;
    TVMTHolderNotifyEvent OnBeginUpdate;
    TVMTHolderNotifyEvent OnEndUpdate;
    std::function<void(TVMTHolder *Sender, TVMTItem *SelectedItem)> OnItemSelected;
};

class TVMTHolder {
public:
    TVMTHolder();
    ~TVMTHolder();
    TVMTHolder(const TVMTHolder &) = delete;
    TVMTHolder &operator=(const TVMTHolder &) = delete;

    // --- points
    int TableSize() const { return int(FItems.size()); }
    // Adds or frees points at the end (inside one update). False when refused: a negative
    // size, or a maximum of 0, or a size above the maximum.
    bool SetTableSize(int n);
    // -1 unlimited, 0 nothing may be added, n > 0 at most n points (a larger table is cut).
    int TableMaxSize() const { return FTableMaxSize; }
    void SetTableMaxSize(int n);
    bool TableIsFull() const;
    bool TableIsEmpty() const { return FItems.empty(); }
    // The point at a position; none outside the table.
    TVMTItem *Items(int index) const;
    int IndexOf(const TVMTItem *item) const;

    // A new empty point at the end; none when the table is full.
    TVMTItem *Add();
    // The same, moved to item_index when that lies inside the table.
    TVMTItem *Insert(int item_index);
    TVMTItem *AddNewItem(float InputValue, float OutputValue, const QString &Status = QString());
    TVMTItem *InsertNewItem(int aIndex, float InputValue, float OutputValue, const QString &Status = QString());
    bool AddNewItemIsSuccess(float InputValue, float OutputValue, const QString &Status = QString())
    {
        return AddNewItem(InputValue, OutputValue, Status) != nullptr;
    }
    bool InsertNewItemIsSuccess(int aIndex, float InputValue, float OutputValue, const QString &Status = QString())
    {
        return InsertNewItem(aIndex, InputValue, OutputValue, Status) != nullptr;
    }
    bool UpdateItem(int aIndex, float InputValue, const QString &InputDimStr, quint8 InputDimCode, float OutputValue,
                    const QString &OutputDimStr, quint8 OutputDimCode, const QString &Status);
    // The same with the table's unit codes.
    bool UpdateItem(int aIndex, float InputValue, const QString &InputDimStr, float OutputValue,
                    const QString &OutputDimStr, const QString &Status);
    void DelItem(int item_index);
    void DelAllItems();
    void DelAllSelectedItems();
    void DelEmptyItems();
    void ClearAllSelectedItemsValue();
    void ClearAllItemsValue();
    // Moves by the number of steps, stopping at the first or last position. False when
    // the point did not move.
    bool MoveItemUp(int WhichItem, int StepUp = 1);
    bool MoveItemDown(int WhichItem, int StepDown = 1);
    bool MoveItemUpByNoIndex(int ItemNoIndex, int StepUp = 1);
    bool MoveItemDownByNoIndex(int ItemNoIndex, int StepDown = 1);
    // The first point with that number; none when there is no such point.
    TVMTItem *FoundItem(int ItemNoIndex) const;
    // NoIndex := 1, 2, 3, ... in table order.
    void ReNumbering();
    void SelectAll();
    void DeSelectAll();
    void SelectInvert();
    int ValuedItemCount() const;
    TVMTItem *GetItemWhereMaxInputValue() const;
    TVMTItem *GetItemWhereMaxOutputValue() const;
    TVMTItem *GetFirstItem() const { return Items(0); }
    TVMTItem *GetLastItem() const { return Items(TableSize() - 1); }

    // --- units (reading one while points exist takes it from the first point)
    QString InputDimStr() const;
    quint8 InputDimCode() const;
    QString OutputDimStr() const;
    quint8 OutputDimCode() const;
    void SetInputDimStr(const QString &v);
    void SetInputDimCode(quint8 v);
    void SetOutputDimStr(const QString &v);
    void SetOutputDimCode(quint8 v);
    void SetInputAndOutputDimUnit(const QString &InputDimStr, quint8 InputDimCode, const QString &OutputDimStr,
                                  quint8 OutputDimCode);
    void SetInputAndOutputDimUnit(const QString &InputDimStr, const QString &OutputDimStr);
    void SetInputAndOutputDimUnitCodes(quint8 InputDimCode, quint8 OutputDimCode);
    bool AutoUnitDimByUnitCode() const { return FAutoUnitByUnitCodeOn; }
    void SetAutoUnitDimByUnitCode(bool on);
    bool AutoRemoveEmptyItemsBeforeCheckTable() const { return FAutoRemoveEmptyItemsBeforeCheck; }
    void SetAutoRemoveEmptyItemsBeforeCheckTable(bool on) { FAutoRemoveEmptyItemsBeforeCheck = on; }

    // --- state
    bool Valid() const { return FValid; }
    void SetValidState(bool aValid) { FValid = aValid; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool on);
    QDateTime LastChanged() const { return FChangedTimeStamp; }
    QDateTime LastValuesChanged() const { return FValuesChangedTimeStamp; }

    // Inside one update: maximum size, size, every point in order, units, time stamps,
    // Valid and unit following.
    void Assign(const TVMTHolder &Source);

    void BeginUpdate();
    void EndUpdate();
    bool UpdateInProgress() const { return FUpdateCount > 0; }

    void RegisterLink(TVMTHolderEventsLink *link) { FEventLinks.RegisterLink(link); }
    void UnRegisterLink(TVMTHolderEventsLink *link) { FEventLinks.UnRegisterLink(link); }
    int LinkCount() const { return FEventLinks.Count(); }

    // --- value element inside another document
    // Writes the attributes "Record_Number", "InputUnit", "InputUnitCode", "OutputUnit",
    // "OutputUnitCode" on the element the writer has just started, then one "Item" ("ID",
    // "InputValue", "OutputValue") per point with values. Nothing is written and false is
    // returned when no point has values; false also when the writer fails.
    bool GetValuesInXmlNode(QXmlStreamWriter &writer, QChar decimalSeparator = QLatin1Char('.'));
    // Reads the element back as one transaction: on any fault (a missing or unreadable
    // attribute, a child that is not a valid point, fewer points taken than
    // "Record_Number") the table is left exactly as it was and false is returned.
    bool LoadValuesFromXmlNode(const QDomElement &aXmlRootItem, QChar decimalSeparator = QLatin1Char('.'));

    // --- the table's own events (after every link)
    TVMTHolderItemEvent OnItemChanged;
    TVMTHolderItemEvent OnItemAdd;
    TVMTHolderItemEvent OnItemInsert;
    TVMTHolderItemDelEvent OnItemDel;
    TVMTHolderNotifyEvent OnChanged;
    TVMTHolderNotifyEvent OnBeginUpdate;
    TVMTHolderNotifyEvent OnEndUpdate;
    TVMTHolderNotifyEvent OnLoadStart;
    TVMTHolderProgressEvent OnLoadProgress;
    TVMTHolderCompleteEvent OnLoadComplete;
    TVMTHolderNotifyEvent OnSaveStart;
    TVMTHolderProgressEvent OnSaveProgress;
    TVMTHolderCompleteEvent OnSaveComplete;

private:
    friend class TVMTItem;

    TVMTItem *NewItemAtEnd();
    void ItemChanged(TVMTItem *item, TVMTItemChangedList c);
    void ItemMoved(int from, int to);
    void DoChanged();
    void DoItemAdd(int index, TVMTItem *item);
    void DoItemInsert(int index, TVMTItem *item);
    void DoItemDel(int index);
    template <typename Pred>
    void DeleteWhere(Pred &&pred);
    template <typename Fn>
    void ForEachInUpdate(Fn &&fn);

    int FUpdateCount = 0;
    bool FChanged = false;
    std::vector<std::unique_ptr<TVMTItem>> FItems;
    TEventLinkList<TVMTHolderEventsLink> FEventLinks;
    int FTableMaxSize = -1;
    QString FInputDimStr;
    quint8 FInputDimCode = 0;
    QString FOutputDimStr;
    quint8 FOutputDimCode = 0;
    QDateTime FChangedTimeStamp;
    QDateTime FValuesChangedTimeStamp;
    bool FValid = false;
    bool FEnabled = true;
    bool FAutoUnitByUnitCodeOn = false;
    bool FAutoRemoveEmptyItemsBeforeCheck = true;
};

// The table check run before a table goes to the device. The write sends every point, so
// every point is judged in table order: each later one must hold values and be greater
// than the one before in input (else ErrorCode 1) and output (else 2); the first must hold
// values, and when it is the only one, both non-zero (else -1). ErrorHely is the 1-based
// table position of the point at fault. No table: -255; no point with values: 255. Empty
// points that are not meant to be sent are removed before the check (DelEmptyItems).
bool CheckVMTTable(const TVMTHolder *table, int &ErrorCode, int &ErrorHely);

} // namespace orvex
