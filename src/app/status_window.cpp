// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/status_window.h"

#include "base/format.h"
#include "devicedata/additional_status.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvex {

// --- one group -----------------------------------------------------------------------------------

TStatusGroupPanel::TStatusGroupPanel(const TStatusGroupDescription &group, bool coloured, QWidget *parent)
    : QWidget(parent), FGroup(group), FColoured(coloured)
{
    // Zero margins and 1 px spacing keep the groups packed tightly in the scroll list.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    FHeader = new QToolButton;
    FHeader->setObjectName(group.Caption);
    FHeader->setText(group.Caption);
    FHeader->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FHeader->setArrowType(Qt::DownArrow);
    FHeader->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FHeader->setAutoFillBackground(true);
    layout->addWidget(FHeader);
    FBody = new QWidget;
    auto *body = new QVBoxLayout(FBody);
    // The 18 px left indent sets the value label and ticks in from the header; 4 px below
    // separates the group from the next header.
    body->setContentsMargins(18, 0, 0, 4);
    body->setSpacing(0);
    // "-" is shown until a byte is received.
    FValueLabel = new QLabel(QStringLiteral("-"));
    body->addWidget(FValueLabel);
    // At most eight items, one per bit of the status byte; extra texts in the description are
    // ignored. Item i stands for bit i.
    for (int i = 0; i < group.BitTexts.size() && i < 8; ++i) {
        auto *item = new QCheckBox(group.BitTexts.at(i));
        // The ticks show the device's state; the user cannot change them.
        item->setAttribute(Qt::WA_TransparentForMouseEvents);
        item->setFocusPolicy(Qt::NoFocus);
        body->addWidget(item);
        FItems.append(item);
    }
    layout->addWidget(FBody);
    connect(FHeader, &QToolButton::clicked, this, [this] { SetCollapsed(!FCollapsed); });
    RepaintHeader();
}

// The value label and every item are disabled while no byte is received. Example: value 0x05 ticks
// items 0 and 2 and leaves the rest clear.
void TStatusGroupPanel::SetValue(bool received, quint8 value)
{
    FReceived = received;
    // A value that was not received is stored as 0, so RepaintHeader never colours a header from
    // an old byte.
    FValue = received ? value : 0;
    FValueLabel->setText(received ? Fmt("%0.2x", value) : QStringLiteral("-"));
    FValueLabel->setEnabled(received);
    for (int i = 0; i < FItems.size(); ++i) {
        FItems[i]->setChecked(received && ((value >> i) & 1));
        FItems[i]->setEnabled(received);
    }
    RepaintHeader();
}

void TStatusGroupPanel::ClearValue() { SetValue(false, 0); }

void TStatusGroupPanel::SetCollapsed(bool collapsed)
{
    // Returns early when the state is unchanged, so OnCollapsedChanged fires only on a real
    // change.
    if (collapsed == FCollapsed)
        return;
    FCollapsed = collapsed;
    FBody->setVisible(!collapsed);
    FHeader->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
    RepaintHeader();
    // The callback runs after the body and arrow are updated, so a listener reading Collapsed()
    // sees the new state.
    if (OnCollapsedChanged)
        OnCollapsedChanged(this);
}

// Out-of-range bits, including negative ones, read as not ticked.
bool TStatusGroupPanel::ItemTicked(int bit) const { return bit >= 0 && bit < FItems.size() && FItems[bit]->isChecked(); }

QString TStatusGroupPanel::ValueText() const { return FValueLabel->text(); }

void TStatusGroupPanel::RepaintHeader()
{
    // A header is coloured only in a coloured window, only when the group is collapsed and a byte
    // was received, and only when CollapsedGroupColour reports a colour for that value. In every
    // other case it keeps the plain bold face.
    TStatusColour colour = 0;
    FHeaderColour = QColor();
    if (FColoured && FCollapsed && FReceived && CollapsedGroupColour(FGroup, FValue, colour))
        FHeaderColour = QColor::fromRgba(colour);
    // The whole style sheet is replaced each time, so a previous colour never lingers; name()
    // gives the colour as #rrggbb.
    FHeader->setStyleSheet(FHeaderColour.isValid()
                               ? QStringLiteral("QToolButton { background: %1; font-weight: bold; }").arg(FHeaderColour.name())
                               : QStringLiteral("QToolButton { font-weight: bold; }"));
}

// --- the window ----------------------------------------------------------------------------------

TDeviceStatusFormBase::TDeviceStatusFormBase(QWidget *parent, const QString &caption,
                                             const QList<TStatusGroupDescription> &groups, bool coloured)
    : QWidget(parent, Qt::Tool)
{
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    FCollapseAll = new QCheckBox(QStringLiteral("Collapse all"));
    FRefresh = new QPushButton(QStringLiteral("Refresh"));
    top->addWidget(FCollapseAll);
    top->addStretch();
    top->addWidget(FRefresh);
    layout->addLayout(top);
    auto *scroll = new QScrollArea;
    // A resizable scroll area stretches the inner widget to the viewport's width, so the headers
    // span the window.
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget;
    auto *list = new QVBoxLayout(inner);
    for (const TStatusGroupDescription &g : groups) {
        auto *panel = new TStatusGroupPanel(g, coloured);
        // Every panel reports collapse changes to the window, which keeps the "Collapse all" box
        // in step.
        panel->OnCollapsedChanged = [this](TStatusGroupPanel *) { GroupCollapsedChanged(); };
        list->addWidget(panel);
        FPanels.append(panel);
    }
    // The trailing stretch keeps the groups at the top when they are shorter than the view.
    list->addStretch();
    scroll->setWidget(inner);
    layout->addWidget(scroll, 1);
    connect(FCollapseAll, &QCheckBox::toggled, this, [this](bool on) { CollapseAllToggled(on); });
    connect(FRefresh, &QPushButton::clicked, this, [this] {
        if (OnRefreshRequest)
            OnRefreshRequest(this);
    });
    resize(320, 480);
    // With no holder yet, this shows "-" in every group.
    RefreshAll();
}

// The link is unregistered from the holder before FLink is destroyed with the window.
TDeviceStatusFormBase::~TDeviceStatusFormBase() { DetachHolder(); }

void TDeviceStatusFormBase::DetachHolder()
{
    // Unregisters only when both a holder and a link exist; the pointer is cleared in every case.
    if (FHolder && FLink)
        FHolder->UnRegisterLink(FLink.get());
    FHolder = nullptr;
}

void TDeviceStatusFormBase::SetStatusHolder(TBaseStatusAndErrorHolder *holder)
{
    // Setting the same holder again is a no-op and does not register the link twice.
    if (holder == FHolder)
        return;
    DetachHolder();
    FHolder = holder;
    if (FHolder) {
        // One link is created on first use and reused for every later holder; each of its events
        // refills the whole window.
        if (!FLink) {
            FLink = std::make_unique<TAdditionalTransStatusErrorEventLink>();
            FLink->OnChanged = [this](TBaseStatusAndErrorHolder *) { RefreshAll(); };
            FLink->OnEndUpdate = [this](TBaseStatusAndErrorHolder *) { RefreshAll(); };
            FLink->OnDestroying = [this](TBaseStatusAndErrorHolder *h) {
                // Only the holder being shown clears FHolder. It is not unregistered, because that
                // holder is going away.
                if (h == FHolder) {
                    FHolder = nullptr;
                    RefreshAll();
                }
            };
        }
        FHolder->RegisterLink(FLink.get());
    }
    // Refills even when the holder is null, turning every value back to "-".
    RefreshAll();
}

void TDeviceStatusFormBase::RefreshAll()
{
    for (TStatusGroupPanel *panel : FPanels) {
        quint8 value = 0;
        const int index = panel->Group().ByteIndex;
        // A group shows a value only when there is a holder, that holder reports the byte as used,
        // and GetByte succeeds. Otherwise the group is cleared.
        if (FHolder && FHolder->GetUsedOnEnabledValue(index) && FHolder->GetByte(index, value))
            panel->SetValue(true, value);
        else
            panel->ClearValue();
    }
}

TStatusGroupPanel *TDeviceStatusFormBase::GroupByCaption(const QString &caption) const
{
    // Returns the first panel whose caption matches, or nullptr when none does.
    for (TStatusGroupPanel *p : FPanels)
        if (p->Group().Caption == caption)
            return p;
    return nullptr;
}

void TDeviceStatusFormBase::SetRefreshEnabled(bool on) { FRefresh->setEnabled(on); }

void TDeviceStatusFormBase::SetReadOnly(bool on) { FRefresh->setVisible(!on); }

void TDeviceStatusFormBase::CollapseAllToggled(bool on)
{
    // FSettingAll stops GroupCollapsedChanged from reacting to each panel during the bulk change.
    FSettingAll = true;
    for (TStatusGroupPanel *p : FPanels)
        p->SetCollapsed(on);
    FSettingAll = false;
}

void TDeviceStatusFormBase::GroupCollapsedChanged()
{
    if (FSettingAll)
        return;
    // The box is unticked once any group is open. It is not ticked again when the user collapses
    // the groups one by one.
    bool all = true;
    for (TStatusGroupPanel *p : FPanels)
        all = all && p->Collapsed();
    if (!all && FCollapseAll->isChecked()) {
        // The signal is blocked so that unticking does not fire toggled, which would expand every
        // group.
        const QSignalBlocker block(FCollapseAll);
        FCollapseAll->setChecked(false);
    }
}

void TDeviceStatusFormBase::closeEvent(QCloseEvent *event)
{
    // The close is refused and the window is hidden, so it keeps its holder and collapse states
    // for the next time it is shown.
    event->ignore();
    hide();
    if (OnStatusWindowClose)
        OnStatusWindowClose(this);
}

// --- the kinds -----------------------------------------------------------------------------------

QList<TStatusGroupDescription> TQorZR560DeviceStatusANDErrorForm::WindowGroups()
{
    // The window shows the measuring errors first, the level status last.
    const QList<TStatusGroupDescription> &byByte = Zr560StatusGroups();
    QList<TStatusGroupDescription> groups;
    // Groups are picked by byte index in this order. Groups with other indices are left out, and
    // groups sharing an index keep their order from byByte.
    for (int byteIndex : {4, 2, 0, 1, 3, 5, 6})
        for (const TStatusGroupDescription &g : byByte)
            if (g.ByteIndex == byteIndex)
                groups.append(g);
    return groups;
}

TQorZR560DeviceStatusANDErrorForm::TQorZR560DeviceStatusANDErrorForm(QWidget *parent)
    : TDeviceStatusFormBase(parent, QStringLiteral("Device Status"), WindowGroups(), true)
{
}

TH7GenAStatusForm::TH7GenAStatusForm(QWidget *parent)
    : TDeviceStatusFormBase(parent, QStringLiteral("Device Status"), Hart7StatusSections(), false)
{
}

QList<TStatusGroupDescription> TH5GenAStatusForm::WindowGroups()
{
    QList<TStatusGroupDescription> groups;
    auto add = [&](int byteIndex, const QString &caption, const QStringList &bits = {}) {
        TStatusGroupDescription g;
        g.ByteIndex = byteIndex;
        g.Caption = caption;
        g.BitTexts = bits;
        groups.append(g);
    };
    int n = 0;
    // n runs across both loops. Bytes 0..5 become "Transmitter Status 0:" to "5:" and bytes 14..24
    // continue with 6 to 16.
    for (int i = 0; i <= 5; ++i)
        add(i, QStringLiteral("Transmitter Status %1:").arg(n++));
    add(6, QStringLiteral("Operating Mode 1:"));
    add(7, QStringLiteral("Operating Mode 2:"));
    // Bit i of the bytes 8..10 (11..13) is analog output 8 * k + i + 1.
    for (int k = 0; k < 3; ++k) {
        QStringList sat, fixed;
        for (int i = 0; i < 8; ++i) {
            // Example: k = 1 and i = 0 gives output 9, so byte 9 covers outputs 9..16 saturated
            // and byte 12 covers the same outputs fixed.
            sat.append(QStringLiteral("Analog Output %1 Saturated").arg(8 * k + i + 1));
            fixed.append(QStringLiteral("Analog Output %1 Fixed").arg(8 * k + i + 1));
        }
        add(8 + k, QStringLiteral("Analog Output Saturated %1:").arg(k), sat);
        add(11 + k, QStringLiteral("Analog Output Fixed %1:").arg(k), fixed);
    }
    for (int i = 14; i <= 24; ++i)
        add(i, QStringLiteral("Transmitter Status %1:").arg(n++));
    // The loop appends the bytes in the order 8, 11, 9, 12, 10, 13; sorting by ByteIndex puts the
    // groups in byte order 0..24.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const TStatusGroupDescription &a, const TStatusGroupDescription &b) { return a.ByteIndex < b.ByteIndex; });
    return groups;
}

TH5GenAStatusForm::TH5GenAStatusForm(QWidget *parent)
    : TDeviceStatusFormBase(parent, QStringLiteral("Device Status"), WindowGroups(), false)
{
}

} // namespace orvex
