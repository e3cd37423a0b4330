// SPDX-License-Identifier: GPL-3.0-or-later
// Device status windows: the decoded additional status of one device as ticked items in
// collapsible groups. The ZR560 window shows the maker's seven groups with severity
// colours on collapsed headers; the HART 7 and HART 5 windows show their standard
// sections. Each registers a link with the device's status holder and refills on change.
#pragma once

#include "devicedata/status_texts.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace orvex {

class TBaseStatusAndErrorHolder;
class TAdditionalTransStatusErrorEventLink;

// One collapsible group: a header button and the bit items below it.
class TStatusGroupPanel : public QWidget {
    Q_OBJECT
public:
    TStatusGroupPanel(const TStatusGroupDescription &group, bool coloured, QWidget *parent = nullptr);

    const TStatusGroupDescription &Group() const { return FGroup; }
    // Shows the byte: received or not, and its value.
    void SetValue(bool received, quint8 value);
    void ClearValue();
    void SetCollapsed(bool collapsed);
    bool Collapsed() const { return FCollapsed; }
    // The colour the header has now; invalid for the normal face.
    QColor HeaderColour() const { return FHeaderColour; }
    bool ItemTicked(int bit) const;
    QString ValueText() const;
    QToolButton *Header() const { return FHeader; }

    std::function<void(TStatusGroupPanel *sender)> OnCollapsedChanged;

private:
    void RepaintHeader();

    TStatusGroupDescription FGroup;
    bool FColoured;
    bool FCollapsed = false;
    bool FReceived = false;
    quint8 FValue = 0;
    QColor FHeaderColour;
    QToolButton *FHeader;
    QWidget *FBody;
    QLabel *FValueLabel;
    QList<QCheckBox *> FItems;
};

class TDeviceStatusFormBase : public QWidget {
    Q_OBJECT
public:
    TDeviceStatusFormBase(QWidget *parent, const QString &caption, const QList<TStatusGroupDescription> &groups,
                          bool coloured);
    ~TDeviceStatusFormBase() override;

    // The holder shown (none: every value reads "-").
    void SetStatusHolder(TBaseStatusAndErrorHolder *holder);
    TBaseStatusAndErrorHolder *StatusHolder() const { return FHolder; }
    void RefreshAll();

    const QList<TStatusGroupPanel *> &Groups() const { return FPanels; }
    TStatusGroupPanel *GroupByCaption(const QString &caption) const;
    QCheckBox *CollapseAllBox() const { return FCollapseAll; }
    QPushButton *RefreshButton() const { return FRefresh; }
    void SetRefreshEnabled(bool on);
    // Recorded status: there is no device to ask again ("Refresh" is hidden).
    void SetReadOnly(bool on);

    // "Refresh": ask the device for its status again.
    std::function<void(TDeviceStatusFormBase *sender)> OnRefreshRequest;
    // The user closed the window (it is only hidden).
    std::function<void(TDeviceStatusFormBase *sender)> OnStatusWindowClose;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void CollapseAllToggled(bool on);
    void GroupCollapsedChanged();
    void DetachHolder();

    TBaseStatusAndErrorHolder *FHolder = nullptr;
    std::unique_ptr<TAdditionalTransStatusErrorEventLink> FLink;
    QList<TStatusGroupPanel *> FPanels;
    QCheckBox *FCollapseAll;
    QPushButton *FRefresh;
    bool FSettingAll = false;
};

// The ZR560's seven groups in the window's order.
class TQorZR560DeviceStatusANDErrorForm : public TDeviceStatusFormBase {
    Q_OBJECT
public:
    explicit TQorZR560DeviceStatusANDErrorForm(QWidget *parent);
    static QList<TStatusGroupDescription> WindowGroups();
};

// HART 7 device status sections, without severity colours.
class TH7GenAStatusForm : public TDeviceStatusFormBase {
    Q_OBJECT
public:
    explicit TH7GenAStatusForm(QWidget *parent);
};

// HART 5 transmitter status: operating modes, analog outputs saturated and fixed, and the
// transmitter-specific bytes.
class TH5GenAStatusForm : public TDeviceStatusFormBase {
    Q_OBJECT
public:
    explicit TH5GenAStatusForm(QWidget *parent);
    static QList<TStatusGroupDescription> WindowGroups();
};

} // namespace orvex
