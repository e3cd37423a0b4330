// SPDX-License-Identifier: GPL-3.0-or-later
// TParameterItems: the ordered parameter list of one device. It owns its items, reaches
// them by parameter number, runs the bulk operations on selection and confirmation
// flags, keeps the time of the latest counted change and tells its links and events
// about added, inserted, deleted and changed items.
#pragma once

#include "base/event_links.h"
#include "params/param_item.h"

#include <QDateTime>
#include <functional>
#include <memory>
#include <vector>

namespace orvex {

class TParameterHolder;
class TParameterItems;

using TParamItemsChangedEvent =
    std::function<void(TParameterItems *sender, int ItemIndexID, TParameterItem *ParamItem)>;
using TParamItemDelEvent = std::function<void(TParameterItems *sender, int ItemIndexID)>;
using TParamItemsNotifyEvent = std::function<void(TParameterItems *sender)>;

// A listener's subscription to a list; the listener owns the record.
class TParameterHolderEventLinks {
public:
    TParamItemsChangedEvent OnItemChanged;
    TParamItemsChangedEvent OnAddItem;
    TParamItemsChangedEvent OnInsertItem;
    TParamItemDelEvent OnDelItem;
    TParamItemsNotifyEvent OnChanged;
};

// Which item changes move the list's change time, and from which item time: the
// item's LastChanged, or (the PValue modes) its ValueChangedTime.
enum TTimeStampMode {
    tsm_All,
    tsm_ExceptReadOnly,
    tsm_ExceptManual,
    tsm_AllPValue,
    tsm_ExceptReadOnlyPValue,
    tsm_ExceptManualPValue,
};

class TParameterItems {
public:
    explicit TParameterItems(TParameterHolder *owner = nullptr);
    ~TParameterItems();
    TParameterItems(const TParameterItems &) = delete;
    TParameterItems &operator=(const TParameterItems &) = delete;

    // Replaces the items with copies of the source's (inside one update).
    void Assign(const TParameterItems &source);

    TParameterHolder *Owner() const { return FOwner; }
    int Count() const { return int(FItems.size()); }
    // The item at a position; none out of range.
    TParameterItem *Items(int index) const;
    int IndexOf(const TParameterItem *item) const;

    // --- structure
    // Appends an item connected to this list; its row number is its index.
    TParameterItem *Add();
    // The same with Used set before the item is connected.
    TParameterItem *AddUsed();
    // Adds an item and moves it to index (clamped to the list); fires add, then insert.
    TParameterItem *Insert(int Index);
    // Removes and frees the item; an index out of range is ignored.
    void Delete(int Index);
    // Deletes every item, last first, inside one update.
    void Clear();

    // Nested update; returning to depth 0 fires changed.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return FUpdateCount > 0; }

    void RegisterLink(TParameterHolderEventLinks *aParameterEventLink) { FParameterHolderEventLinks.RegisterLink(aParameterEventLink); }
    void UnRegisterLink(TParameterHolderEventLinks *aParameterEventLink) { FParameterHolderEventLinks.UnRegisterLink(aParameterEventLink); }
    int LinkCount() const { return FParameterHolderEventLinks.Count(); }

    // The list's own events, raised after every link.
    TParamItemsChangedEvent OnItemChanged;
    TParamItemsChangedEvent OnItemAdd;
    TParamItemsChangedEvent OnItemInsert;
    TParamItemDelEvent OnItemDel;
    TParamItemsNotifyEvent OnChanged;

    QDateTime LastChangedTimeStamp() const { return FChangedTimeStamp; }
    TTimeStampMode LastChangedTimeStampMode() const { return FTimeStampMode; }
    void SetLastChangedTimeStampMode(TTimeStampMode mode) { FTimeStampMode = mode; }
    bool Valid() const { return FValid; }
    void SetValidState(bool aValid) { FValid = aValid; }

    // --- access by parameter number (never finds an unnumbered item)
    int GetItemIndexByPID(int n) const;
    bool GetItemIsExist(int n) const { return GetItemIndexByPID(n) >= 0; }
    TParameterItem *GetItemByPID(int n) const;
    bool GetPValue(int n, float &value) const;
    // Numeric / text assignment; the item's index, -1 when absent.
    int SetPValue(int n, float new_value);
    int SetPStrValue(int n, const QString &new_value);
    int SetPStatus(int n, const QString &new_status);
    int SetPCheckedState(int n, bool param_checked);
    bool GetPCheckedState(int n) const;
    int SetPDwlUplCheckedState(int n, bool param_DwlUplChecked);
    bool GetPDwlUplCheckedState(int n) const;
    bool SetPChangedOK(int n);
    bool SetPChangedOKAndClearCheckedState(int n);
    bool SetPValueATDigit(int n, quint16 melyik_digit, float new_value);
    bool GetPValueATDigit(int n, quint16 melyik_digit, qint32 &param_value) const;
    // The digit group, -1 on failure. Code 1111 gives only the last four digits without
    // sign; whole settings are read with GetPIntegerValue.
    qint32 GetPValueATDigitInteger(int n, quint16 melyik_digit) const;
    float GetPValueATDigitSingle(int n) const;
    QString GetPValueATString(int n) const;
    // The value truncated toward zero, whole (a 24-bit serial number stays intact).
    bool GetPIntegerValue(int n, qint64 &value) const;

    // --- whole list
    void ResetValueToDefault();
    void ResetValueToLastOkValue();
    void ValuesChangedOK();
    void AllCheckedStateClear();
    void AllValuesChangedOKAndClearCheckedState();
    void AllValuesChangedOKAndClearCheckedStateWhenDownloadUploadStateChecked();
    void ClearAll_DownloadUploadCheckedState();
    void ClearAllStatusStr();
    void ClearAllStatusIndex();
    void ClearAllStatusStrAndIndex();
    void ClearAllStatusStrWhenChecked();
    void ClearAllStatusIndexWhenChecked();
    void ClearAllStatusStrAndIndexWhenChecked();
    void CheckedAll();
    void UnCheckedAll();
    void CheckedAllNOTReadOnly();
    void CheckedAllByGroups(TParamItemBesorolasTypes aGroupsTypes);
    void CheckedAllNotReadOnlyByGroups(TParamItemBesorolasTypes aGroupsTypes);
    void CheckAllDwlUplByGroups(TParamItemBesorolasTypes aGroupsTypes);
    void CheckAllDwnlUplNotReadOnlyByGroups(TParamItemBesorolasTypes aGroupsTypes);
    int GetUsedParamNum() const;
    int GetNotReadOnlyItemNum() const;
    // -1 when the list is empty.
    int GetParamCheckedNum() const;
    int GetParamChangedNum() const;
    int GetDownloadUploadCheckedNum() const;

private:
    TParameterItem *AddItem(bool used);
    void Connect(TParameterItem *item);
    // Every item from this position on learns its position again.
    void Renumber(int from);
    void ItemSpecChange(TParameterItem *item, int index, TParamChangedState state, bool inUpdate);
    void FireAdd(int index, TParameterItem *item);
    template <typename Fn>
    void ForUsed(Fn &&fn);
    template <typename Pred>
    int CountUsed(Pred &&pred) const;

    TParameterHolder *FOwner = nullptr;
    std::vector<std::unique_ptr<TParameterItem>> FItems;
    TEventLinkList<TParameterHolderEventLinks> FParameterHolderEventLinks;
    int FUpdateCount = 0;
    QDateTime FChangedTimeStamp;
    bool FValid = false;
    TTimeStampMode FTimeStampMode = tsm_All;
};

} // namespace orvex
