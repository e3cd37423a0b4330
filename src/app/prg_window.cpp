// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/prg_window.h"

#include "app/message_dlg.h"
#include "base/format.h"
#include "devicedata/identity.h"
#include "hart/field_rules.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "transport/com_engine.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace orvex {

namespace {

// Shown by ReadyForCommand when the port is closed and opening it fails.
const char *const kCouldNotOpenPort = "Could not open port!\r\nCheck the settings and the port!";
// Added below a batch error's text; the Retry, Cancel and Ignore buttons are mapped to retry modes
// in BatchErrorEvent.
const char *const kRetryQuestion = "Retry, Cancel, or jump to the next item (Ignore)?";
// Replaces a batch error's text when the device answered without a communication error but with
// one of the two response codes below.
const char *const kPasswordProtected =
    "The device is password protected!\r\nThe entered password is wrong, enter the correct password and try again!";
// Response codes a write-protected device or a wrong password gives.
constexpr uint8_t kResponseWriteProtected = 7;
constexpr uint8_t kResponseAccessRestricted = 16;

// A value that is not finite, such as NaN or an infinity, is shown as "-"; 1.5 is shown as
// "1.500".
QString floatText(float v, int decimals = 3)
{
    return std::isfinite(v) ? QString::number(double(v), 'f', decimals) : QStringLiteral("-");
}

// A number typed by the user (a comma is taken as the decimal separator too).
bool typedFloat(const QString &text, float &out)
{
    bool ok = false;
    // Spaces are trimmed and commas become dots, so " 4,5 " gives 4.5. Magnitudes above 3.0e38 are
    // refused so that the cast to float, whose largest finite value is about 3.4e38, stays finite.
    const double v = QString(text).trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::abs(v) > 3.0e38)
        return false;
    out = float(v);
    return true;
}

// The static_cast relies on the group having been made by newGroup, which installs a QFormLayout;
// any other group would break it.
QFormLayout *formOf(QGroupBox *box) { return static_cast<QFormLayout *>(box->layout()); }

QGroupBox *newGroup(const QString &caption)
{
    auto *g = new QGroupBox(caption);
    // The layout's constructor installs it on the group, and formOf later reads it back from
    // there.
    new QFormLayout(g);
    return g;
}

// Puts the widgets side by side with no margins; the trailing stretch keeps them packed to the
// left.
QWidget *row(std::initializer_list<QWidget *> widgets)
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    for (QWidget *x : widgets)
        h->addWidget(x);
    h->addStretch(1);
    return w;
}

// The label's object name is the caption it stands beside, so the label can be looked up by that
// caption.
QLabel *valueLabel(const QString &name)
{
    auto *l = new QLabel(QStringLiteral("-"));
    l->setObjectName(name);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setMinimumWidth(120);
    return l;
}

// The edit's minimum date, which is shown as the "no date" text, maps to the device's zero date;
// any other date is taken at midnight.
QDateTime fromDateEdit(const QDateEdit *edit)
{
    if (edit->date() == edit->minimumDate())
        return TDeviceIdentData::ZeroDate();
    return QDateTime(edit->date(), QTime(0, 0));
}

} // namespace

// --- progress panel -------------------------------------------------------------------------------

TPrgProgressPanel::TPrgProgressPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProgressPanel"));
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(4, 2, 4, 2);
    FText = new QLabel;
    FBar = new QProgressBar;
    FBar->setMinimumWidth(200);
    FCancel = new QPushButton(QStringLiteral("Cancel"));
    FCancel->setObjectName(QStringLiteral("ProgressCancel"));
    h->addWidget(FText, 1);
    h->addWidget(FBar);
    h->addWidget(FCancel);
}

void TPrgProgressPanel::Start(const QString &text, int total)
{
    FText->setText(text);
    // A total below 1 is raised to 1, so the bar always has a range of at least 0 to 1 and never
    // the 0 to 0 range that QProgressBar shows as a busy indicator.
    FBar->setRange(0, std::max(1, total));
    FBar->setValue(0);
}

// The position is clamped into the bar's range, so a negative position or one past the total only
// pins the bar at an end.
void TPrgProgressPanel::SetPosition(int position) { FBar->setValue(std::clamp(position, 0, FBar->maximum())); }
void TPrgProgressPanel::SetText(const QString &text) { FText->setText(text); }
QString TPrgProgressPanel::Text() const { return FText->text(); }
int TPrgProgressPanel::Position() const { return FBar->value(); }
int TPrgProgressPanel::Total() const { return FBar->maximum(); }

// --- window ---------------------------------------------------------------------------------------

THARTGenericPrgWForm::THARTGenericPrgWForm(QWidget *parent, THARTNetwork *network, TParameterHolder *parameters)
    : QDialog(parent), FNetwork(network), FParameterHolder(parameters)
{
    setObjectName(QStringLiteral("HARTGenericPrgWForm"));
    SetCaption(QStringLiteral("HART Generic Device"));
    // The window blocks input to the application's other windows while it is open.
    setWindowModality(Qt::ApplicationModal);
    setSizeGripEnabled(true);
    resize(900, 620);

    FPageTree = new QTreeWidget;
    FPageTree->setObjectName(QStringLiteral("PageTree"));
    FPageTree->setHeaderHidden(true);
    FPageTree->setMinimumWidth(210);
    // Choosing a page in the tree shows it through PageSelected. ShowPage blocks the tree's
    // signals when it selects the item, so the two never call each other in a loop.
    connect(FPageTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *item, QTreeWidgetItem *) { PageSelected(item); });
    FPages = new QStackedWidget;
    FCaptionPanel = new QLabel;
    FCaptionPanel->setObjectName(QStringLiteral("CaptionPanel"));
    FCaptionPanel->setStyleSheet(QStringLiteral("font-weight: bold; padding: 4px; background: #dfe6f0;"));

    auto *right = new QWidget;
    auto *rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->addWidget(FCaptionPanel);
    rv->addWidget(FPages, 1);
    auto *split = new QSplitter;
    split->addWidget(FPageTree);
    split->addWidget(right);
    split->setStretchFactor(1, 1);

    FBottomBar = new QWidget;
    auto *bottom = new QHBoxLayout(FBottomBar);
    bottom->setContentsMargins(0, 0, 0, 0);
    FReadAll = NewButton(QStringLiteral("Read All"), QStringLiteral("ReadAll"),
                         QStringLiteral("Reads all settings from the device"));
    connect(FReadAll, &QPushButton::clicked, this, [this] { ReadAllSettings(); });
    FSend = NewButton(QStringLiteral("Send"), QStringLiteral("Send"),
                      QStringLiteral("Writes the changed settings into the device"));
    // Send stays disabled until DevSettingsChanged marks a change.
    FSend->setEnabled(false);
    connect(FSend, &QPushButton::clicked, this, [this] { SendClicked(); });
    FClose = NewButton(QStringLiteral("Close"), QStringLiteral("Close"));
    // Close goes through reject, so the questions about a running batch or unsent changes are
    // asked first.
    connect(FClose, &QPushButton::clicked, this, [this] { reject(); });
    bottom->addWidget(FReadAll);
    bottom->addStretch(1);
    bottom->addWidget(FSend);
    bottom->addWidget(FClose);

    FBody = new QWidget;
    auto *bv = new QVBoxLayout(FBody);
    bv->setContentsMargins(0, 0, 0, 0);
    bv->addWidget(split, 1);
    bv->addWidget(FBottomBar);

    FProgress = new TPrgProgressPanel(this);
    FProgress->hide();
    // The abort question is asked without blocking. The batch is cancelled only if the answer is
    // Yes and a command is still in progress at that moment, since the batch may have ended while
    // the question was open.
    connect(FProgress->CancelButton(), &QPushButton::clicked, this, [this] {
        TMessageDlg::Ask(this, TMessageDlg::Confirmation, QStringLiteral("Are you sure abort the current process?"),
                         TMessageDlg::Yes | TMessageDlg::No, [this](int answer) {
                             if (answer == TMessageDlg::Yes && FNetwork && FNetwork->OneDeviceCmdInProgress())
                                 FNetwork->CancelSingleBatch();
                         });
    });

    // The progress panel sits outside FBody, so its Cancel button stays usable while
    // SetAblakTiltva disables the body during a batch.
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(6, 6, 6, 2);
    v->addWidget(FBody, 1);
    v->addWidget(FProgress);
    // BuildStatusBar adds its bar through layout(), so it must run after the window's layout was
    // created above; it also ends up below the progress panel.
    BuildStatusBar();
    BuildGenericPages();
}

// Detaching unregisters this window's links from the network and its engine before the window and
// the links are destroyed.
THARTGenericPrgWForm::~THARTGenericPrgWForm() { DetachFromNetwork(); }

THART_Generic *THARTGenericPrgWForm::Device() const
{
    // Returns null while there is no network; the index comes from ShowDeviceProgWindow.
    return FNetwork ? FNetwork->GetDevice(FDeviceSAddressIndex) : nullptr;
}

QPushButton *THARTGenericPrgWForm::NewButton(const QString &caption, const QString &name, const QString &hint)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    // In a dialog, push buttons are auto-default unless told otherwise, so pressing Enter in an
    // edit would click one; this turns that off for every button made here.
    b->setAutoDefault(false);
    return b;
}

QLineEdit *THARTGenericPrgWForm::NewEdit(const QString &name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMinimumWidth(160);
    return e;
}

void THARTGenericPrgWForm::AddBottomButton(QPushButton *button)
{
    auto *h = static_cast<QHBoxLayout *>(FBottomBar->layout());
    // Index 1 is right after Read All and before the stretch, so each added button lands on the
    // left side, and a later one goes in front of those added before it: after adding B and then C
    // the order is Read All, C, B.
    h->insertWidget(1, button);
}

// Looks a child up by its object name and returns the first match; the mirror edits use different
// names ("Id..."), so they never shadow the originals.
QLineEdit *THARTGenericPrgWForm::Edit(const QString &name) const { return findChild<QLineEdit *>(name); }
QPushButton *THARTGenericPrgWForm::Button(const QString &name) const { return findChild<QPushButton *>(name); }

// --- pages ----------------------------------------------------------------------------------------

int THARTGenericPrgWForm::AddPage(const QString &caption, const QString &hint, QWidget *page)
{
    // The stack index, the caption list, the hint list and the tree item list are kept in step, so
    // one index addresses all four.
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    const int index = FPages->addWidget(scroll);
    FPageCaptions.append(caption);
    FPageHints.append(hint);
    QTreeWidgetItem *item = nullptr;
    // A "ProfileMode" page gets no tree item; a null is appended in its place so the indexes of
    // the pages after it stay aligned.
    if (caption != QLatin1String("ProfileMode")) {
        // The first page's item becomes the root and every later page nests under it. If the first
        // page has no item, the later pages are placed at the top level.
        QTreeWidgetItem *root = FPageItems.isEmpty() ? nullptr : FPageItems.first();
        item = root ? new QTreeWidgetItem(root) : new QTreeWidgetItem(FPageTree);
        item->setText(0, caption);
        item->setData(0, Qt::UserRole, index);
        if (!hint.isEmpty())
            item->setToolTip(0, hint);
        if (root)
            root->setExpanded(true);
    }
    FPageItems.append(item);
    // The first page added is shown at once, which also fills the caption panel.
    if (index == 0)
        ShowPage(0);
    return index;
}

void THARTGenericPrgWForm::SetPageCaption(int index, const QString &caption)
{
    // An index out of range is ignored. If the renamed page is the current one, the caption panel
    // is rebuilt as well.
    if (index < 0 || index >= FPageCaptions.size())
        return;
    FPageCaptions[index] = caption;
    if (QTreeWidgetItem *item = FPageItems.value(index))
        item->setText(0, caption);
    if (index == CurrentPage())
        ShowPage(index);
}

void THARTGenericPrgWForm::ShowPage(int index)
{
    if (index < 0 || index >= FPages->count())
        return;
    FPages->setCurrentIndex(index);
    const QString hint = FPageHints.value(index);
    // The caption panel reads "caption - hint", or just the caption when the page has no hint.
    FCaptionPanel->setText(hint.isEmpty() ? FPageCaptions.value(index)
                                          : FPageCaptions.value(index) + QStringLiteral(" - ") + hint);
    if (QTreeWidgetItem *item = FPageItems.value(index)) {
        // The blocker stops setCurrentItem from firing currentItemChanged, which would call
        // PageSelected and this method again.
        const QSignalBlocker block(FPageTree);
        FPageTree->setCurrentItem(item);
    }
}

void THARTGenericPrgWForm::PageSelected(QTreeWidgetItem *item)
{
    if (item)
        ShowPage(item->data(0, Qt::UserRole).toInt());
}

QWidget *THARTGenericPrgWForm::PageWidget(int index) const
{
    // widget gives null for an index out of range, and the cast then gives null too.
    auto *scroll = qobject_cast<QScrollArea *>(FPages->widget(index));
    return scroll ? scroll->widget() : nullptr;
}

// The first page with that caption; -1 when no page has it.
int THARTGenericPrgWForm::PageIndex(const QString &caption) const { return int(FPageCaptions.indexOf(caption)); }
int THARTGenericPrgWForm::CurrentPage() const { return FPages->currentIndex(); }
QString THARTGenericPrgWForm::CaptionPanelText() const { return FCaptionPanel->text(); }
QStringList THARTGenericPrgWForm::PageCaptions() const { return FPageCaptions; }

// The order of these calls fixes the generic pages at indexes 0 to 4, and the first of them
// becomes the tree's root.
void THARTGenericPrgWForm::BuildGenericPages()
{
    AddPage(QStringLiteral("Device (HART Generic)"), QString(), BuildDevicePage());
    AddPage(QStringLiteral("Device Identification"), QString(), BuildIdentificationPage());
    AddPage(QStringLiteral("Sensor Info"), QString(), BuildSensorPage());
    AddPage(QStringLiteral("Output and PV"), QString(), BuildOutputPage());
    AddPage(QStringLiteral("Calibration"), QString(), BuildCalibrationPage());
}

QWidget *THARTGenericPrgWForm::BuildDevicePage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    FIdentitySummary = new QLabel;
    FIdentitySummary->setObjectName(QStringLiteral("IdentitySummary"));
    FIdentitySummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FIdentitySummary->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    v->addWidget(FIdentitySummary);
    v->addStretch(1);
    return page;
}

// An edit marks its group changed on every text change, except while FDevSettingsChangedDisabled
// is set.
void THARTGenericPrgWForm::TrackEdits(QLineEdit *edit, TChangeGroup group)
{
    connect(edit, &QLineEdit::textChanged, this, [this, group] {
        if (!FDevSettingsChangedDisabled)
            DevSettingsChanged(group);
    });
}

void THARTGenericPrgWForm::TrackEdits(QDateEdit *edit, TChangeGroup group)
{
    connect(edit, &QDateEdit::dateChanged, this, [this, group] {
        if (!FDevSettingsChangedDisabled)
            DevSettingsChanged(group);
    });
}

QWidget *THARTGenericPrgWForm::BuildIdentificationPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    QGroupBox *ids = newGroup(QStringLiteral("Device identification"));
    QFormLayout *f = formOf(ids);

    // The device ID edit has no change group, so typing in it never enables Send; it is written
    // only by its own button.
    FDeviceId = NewEdit(QStringLiteral("DeviceId"));
    // Six hexadecimal digits, as the device list, captions and logs show the device ID; a
    // number typed here is read the same way.
    FDeviceId->setToolTip(QStringLiteral("The device ID in hexadecimal"));
    QPushButton *devIdWrite = NewButton(QStringLiteral("Write as final assembly number"), QStringLiteral("DeviceIdWrite"),
                                        QStringLiteral("Writes this number into the device's final assembly number "
                                                       "(command 19, shown below in decimal); the device ID itself "
                                                       "cannot be changed"));
    connect(devIdWrite, &QPushButton::clicked, this, [this] { WriteDeviceId(); });
    f->addRow(QStringLiteral("Device ID:"), row({FDeviceId, devIdWrite}));

    FFinalAssembly = NewEdit(QStringLiteral("FinalAssembly"));
    TrackEdits(FFinalAssembly, cg_FinalAssemblyNumber);
    QPushButton *fanRead = NewButton(QStringLiteral("Read"), QStringLiteral("FinalAssemblyRead"));
    connect(fanRead, &QPushButton::clicked, this, [this] {
        // ReadyForCommand also checks that a device exists, so Device() is never null in the call
        // that follows.
        if (ReadyForCommand())
            SendBuiltCommand(Device()->RdFinallAssNum());
    });
    QPushButton *fanWrite = NewButton(QStringLiteral("Write"), QStringLiteral("FinalAssemblyWrite"));
    connect(fanWrite, &QPushButton::clicked, this, [this] { WriteFinalAssembly(); });
    f->addRow(QStringLiteral("Final assembly number:"), row({FFinalAssembly, fanRead, fanWrite}));
    v->addWidget(ids);

    QGroupBox *tags = newGroup(QStringLiteral("Addressing, tag and message"));
    f = formOf(tags);
    FIdent.address = NewEdit(QStringLiteral("PollingAddress"));
    TrackEdits(FIdent.address, cg_PollingAddress);
    QPushButton *addrWrite = NewButton(QStringLiteral("Write"), QStringLiteral("PollingAddressWrite"));
    connect(addrWrite, &QPushButton::clicked, this, [this] { WriteAddress(); });
    f->addRow(QStringLiteral("Polling Address:"), row({FIdent.address, addrWrite}));

    FIdent.tag = NewEdit(QStringLiteral("Tag"));
    FIdent.tag->setMaxLength(field_rules::TagLength);
    TrackEdits(FIdent.tag, cg_Tag);
    f->addRow(QStringLiteral("Tag:"), row({FIdent.tag}));
    FIdent.descriptor = NewEdit(QStringLiteral("Descriptor"));
    FIdent.descriptor->setMaxLength(field_rules::DescriptorLength);
    FIdent.descriptor->setMinimumWidth(220);
    TrackEdits(FIdent.descriptor, cg_Descriptor);
    f->addRow(QStringLiteral("Descriptor:"), row({FIdent.descriptor}));
    FIdent.date = new QDateEdit;
    FIdent.date->setObjectName(QStringLiteral("Date"));
    FIdent.date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The range starts at the zero date, and the special value text is shown exactly at that
    // minimum, so the minimum reads "no date".
    FIdent.date->setDateRange(TDeviceIdentData::ZeroDate().date(), QDate(2155, 12, 31));
    FIdent.date->setSpecialValueText(QStringLiteral("no date"));
    FIdent.date->setCalendarPopup(true);
    TrackEdits(FIdent.date, cg_Date);
    QPushButton *tagRead = NewButton(QStringLiteral("Read"), QStringLiteral("TagRead"));
    connect(tagRead, &QPushButton::clicked, this, [this] {
        if (ReadyForCommand())
            SendBuiltCommand(Device()->RdTagDescDate());
    });
    QPushButton *tagWrite = NewButton(QStringLiteral("Write"), QStringLiteral("TagWrite"));
    connect(tagWrite, &QPushButton::clicked, this, [this] { WriteTagDescDate(); });
    f->addRow(QStringLiteral("Date:"), row({FIdent.date, tagRead, tagWrite}));

    FIdent.message = NewEdit(QStringLiteral("Message"));
    FIdent.message->setMaxLength(field_rules::MessageLength);
    FIdent.message->setMinimumWidth(300);
    TrackEdits(FIdent.message, cg_Message);
    QPushButton *msgRead = NewButton(QStringLiteral("Read"), QStringLiteral("MessageRead"));
    connect(msgRead, &QPushButton::clicked, this, [this] {
        if (ReadyForCommand())
            SendBuiltCommand(Device()->RdMessage());
    });
    QPushButton *msgWrite = NewButton(QStringLiteral("Write"), QStringLiteral("MessageWrite"));
    connect(msgWrite, &QPushButton::clicked, this, [this] { WriteMessage(); });
    f->addRow(QStringLiteral("Message:"), row({FIdent.message, msgRead, msgWrite}));

    FIdent.longTag = NewEdit(QStringLiteral("LongTag"));
    FIdent.longTag->setMaxLength(field_rules::LongTagLength);
    FIdent.longTag->setMinimumWidth(300);
    // The long tag shares the tag's change group, so an upload that sends a changed tag also sends
    // the long tag.
    TrackEdits(FIdent.longTag, cg_Tag);
    FLongTagRead = NewButton(QStringLiteral("Read"), QStringLiteral("LongTagRead"));
    connect(FLongTagRead, &QPushButton::clicked, this, [this] {
        if (ReadyForCommand())
            SendBuiltCommand(Device()->ReadLongTag());
    });
    FLongTagWrite = NewButton(QStringLiteral("Write"), QStringLiteral("LongTagWrite"));
    connect(FLongTagWrite, &QPushButton::clicked, this, [this] { WriteLongTag(); });
    f->addRow(QStringLiteral("Long Tag:"), row({FIdent.longTag, FLongTagRead, FLongTagWrite}));
    v->addWidget(tags);
    v->addStretch(1);
    return page;
}

// A second set of edits for another page, tied to the originals in both directions. Each handler
// sets the other side only when the texts differ, which ends the ping-pong after one step. A
// mirror has no change tracking of its own: editing it changes the original, and the original's
// handler marks the group.
THARTGenericPrgWForm::TIdentEdits THARTGenericPrgWForm::AddMirrorIdentEdits(QWidget *page)
{
    TIdentEdits m;
    QGroupBox *group = newGroup(QStringLiteral("Addressing, tag and message"));
    QFormLayout *f = formOf(group);
    // The page's own box layout is used when it has one; otherwise a new vertical layout is
    // created for it.
    if (auto *box = qobject_cast<QBoxLayout *>(page->layout()))
        box->addWidget(group);
    else
        (new QVBoxLayout(page))->addWidget(group);
    auto mirrorEdit = [this](QLineEdit *original, const QString &name) {
        QLineEdit *e = NewEdit(name);
        e->setMaxLength(original->maxLength());
        e->setMinimumWidth(original->minimumWidth());
        connect(e, &QLineEdit::textChanged, original, [original](const QString &t) {
            if (original->text() != t)
                original->setText(t);
        });
        connect(original, &QLineEdit::textChanged, e, [e](const QString &t) {
            if (e->text() != t)
                e->setText(t);
        });
        return e;
    };
    m.address = mirrorEdit(FIdent.address, QStringLiteral("IdPollingAddress"));
    QPushButton *addrWrite = NewButton(QStringLiteral("Write"), QStringLiteral("IdPollingAddressWrite"));
    connect(addrWrite, &QPushButton::clicked, this, [this] { WriteAddress(); });
    f->addRow(QStringLiteral("Polling Address:"), row({m.address, addrWrite}));
    m.tag = mirrorEdit(FIdent.tag, QStringLiteral("IdTag"));
    f->addRow(QStringLiteral("Tag:"), row({m.tag}));
    m.descriptor = mirrorEdit(FIdent.descriptor, QStringLiteral("IdDescriptor"));
    f->addRow(QStringLiteral("Descriptor:"), row({m.descriptor}));
    m.date = new QDateEdit;
    m.date->setObjectName(QStringLiteral("IdDate"));
    m.date->setDisplayFormat(FIdent.date->displayFormat());
    m.date->setDateRange(FIdent.date->minimumDate(), FIdent.date->maximumDate());
    m.date->setSpecialValueText(FIdent.date->specialValueText());
    m.date->setCalendarPopup(true);
    connect(m.date, &QDateEdit::dateChanged, FIdent.date, [d = FIdent.date](QDate v) {
        if (d->date() != v)
            d->setDate(v);
    });
    connect(FIdent.date, &QDateEdit::dateChanged, m.date, [d = m.date](QDate v) {
        if (d->date() != v)
            d->setDate(v);
    });
    QPushButton *tagWrite = NewButton(QStringLiteral("Write"), QStringLiteral("IdTagWrite"));
    connect(tagWrite, &QPushButton::clicked, this, [this] { WriteTagDescDate(); });
    f->addRow(QStringLiteral("Date:"), row({m.date, tagWrite}));
    m.message = mirrorEdit(FIdent.message, QStringLiteral("IdMessage"));
    QPushButton *msgWrite = NewButton(QStringLiteral("Write"), QStringLiteral("IdMessageWrite"));
    connect(msgWrite, &QPushButton::clicked, this, [this] { WriteMessage(); });
    f->addRow(QStringLiteral("Message:"), row({m.message, msgWrite}));
    m.longTag = mirrorEdit(FIdent.longTag, QStringLiteral("IdLongTag"));
    QPushButton *ltWrite = NewButton(QStringLiteral("Write"), QStringLiteral("IdLongTagWrite"));
    connect(ltWrite, &QPushButton::clicked, this, [this] { WriteLongTag(); });
    f->addRow(QStringLiteral("Long Tag:"), row({m.longTag, ltWrite}));
    // Kept so UpdateTagAndDateFields can enable or disable every mirror's long tag together with
    // the original.
    FMirrors.append(m);
    return m;
}

QWidget *THARTGenericPrgWForm::BuildSensorPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    QGroupBox *box = newGroup(QStringLiteral("Sensor information"));
    QFormLayout *f = formOf(box);
    // The labels are kept in this order, and UpdateSensorInfoFields fills them by position 0 to 4.
    for (const char *caption : {"Sensor Serial Number:", "Sensor Limits / Min. Span Units:", "Upper sensor limit:",
                                "Lower sensor limit:", "Minimum Span:"}) {
        QLabel *l = valueLabel(QString::fromLatin1(caption));
        FSensorLabels.append(l);
        f->addRow(QString::fromLatin1(caption), l);
    }
    QPushButton *read = NewButton(QStringLiteral("Read"), QStringLiteral("SensorRead"));
    connect(read, &QPushButton::clicked, this, [this] {
        if (ReadyForCommand())
            SendBuiltCommand(Device()->RdPVSensorInfo());
    });
    f->addRow(read);
    v->addWidget(box);
    v->addStretch(1);
    return page;
}

QWidget *THARTGenericPrgWForm::BuildOutputPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    QGroupBox *range = newGroup(QStringLiteral("Range"));
    QFormLayout *f = formOf(range);
    FUpperRange = NewEdit(QStringLiteral("UpperRange"));
    FLowerRange = NewEdit(QStringLiteral("LowerRange"));
    FRangeUnit = new QLabel;
    FRangeUnit->setObjectName(QStringLiteral("RangeUnit"));
    f->addRow(QStringLiteral("Upper range value:"), row({FUpperRange, FRangeUnit}));
    FLowerRangeUnit = new QLabel;
    FLowerRangeUnit->setObjectName(QStringLiteral("LowerRangeUnit"));
    f->addRow(QStringLiteral("Lower range value:"), row({FLowerRange, FLowerRangeUnit}));
    QPushButton *write = NewButton(QStringLiteral("Write"), QStringLiteral("RangeWrite"));
    connect(write, &QPushButton::clicked, this, [this] { WriteRange(); });
    QPushButton *span = NewButton(QStringLiteral("Set span"), QStringLiteral("SetSpan"),
                                  QStringLiteral("The present value becomes the upper range value"));
    connect(span, &QPushButton::clicked, this, [this] {
        // Set span and Set zero take no field; they need only a ready network and WriteGate's
        // consent.
        if (ReadyForCommand() && WriteGate())
            SendBuiltCommand(Device()->SetupUpperRangeValue());
    });
    QPushButton *zero = NewButton(QStringLiteral("Set zero"), QStringLiteral("SetZero"),
                                  QStringLiteral("The present value becomes the lower range value"));
    connect(zero, &QPushButton::clicked, this, [this] {
        if (ReadyForCommand() && WriteGate())
            SendBuiltCommand(Device()->SetupLowerRangeValue());
    });
    f->addRow(row({write, span, zero}));
    v->addWidget(range);

    QGroupBox *info = newGroup(QStringLiteral("Output info"));
    f = formOf(info);
    // Kept in this order; UpdateOutputAndPVFields fills them by position 0 to 4.
    for (const char *caption :
         {"Alarm select code:", "Transfer function code:", "PV range Unit:", "Write protect code:", "Private label code:"}) {
        QLabel *l = valueLabel(QString::fromLatin1(caption));
        FOutputLabels.append(l);
        f->addRow(QString::fromLatin1(caption), l);
    }
    QPushButton *read = NewButton(QStringLiteral("Read"), QStringLiteral("OutputInfoRead"));
    connect(read, &QPushButton::clicked, this, [this] {
        if (ReadyForCommand())
            SendBuiltCommand(Device()->RdPVOutputInfo());
    });
    f->addRow(read);
    v->addWidget(info);

    QGroupBox *damping = newGroup(QStringLiteral("Damping"));
    f = formOf(damping);
    FDamping = NewEdit(QStringLiteral("DampingTime"));
    QPushButton *dWrite = NewButton(QStringLiteral("Write"), QStringLiteral("DampingWrite"));
    connect(dWrite, &QPushButton::clicked, this, [this] { WriteDamping(); });
    f->addRow(QStringLiteral("Damping time:"), row({FDamping, new QLabel(QStringLiteral("sec")), dWrite}));
    v->addWidget(damping);
    v->addStretch(1);
    return page;
}

QWidget *THARTGenericPrgWForm::BuildCalibrationPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    QGroupBox *dac = newGroup(QStringLiteral("Trim DAC"));
    QFormLayout *f = formOf(dac);
    FFixCurrent = NewEdit(QStringLiteral("FixCurrent"));
    QPushButton *fix = NewButton(QStringLiteral("Write"), QStringLiteral("FixCurrentWrite"),
                                 QStringLiteral("Fixes the loop current at this value"));
    connect(fix, &QPushButton::clicked, this, [this] { WriteFixCurrent(false); });
    QPushButton *clear = NewButton(QStringLiteral("Clear"), QStringLiteral("FixCurrentClear"),
                                   QStringLiteral("Leaves the fixed current mode"));
    // Clear skips the field check and sends the command with a value of 0.
    connect(clear, &QPushButton::clicked, this, [this] { WriteFixCurrent(true); });
    f->addRow(QStringLiteral("Fix output current:"), row({FFixCurrent, new QLabel(QStringLiteral("mA")), fix, clear}));
    FTrimZero = NewEdit(QStringLiteral("TrimZero"));
    QPushButton *zero = NewButton(QStringLiteral("Write"), QStringLiteral("TrimZeroWrite"),
                                  QStringLiteral("The current measured on the loop at 4 mA"));
    connect(zero, &QPushButton::clicked, this, [this] { WriteTrim(true); });
    f->addRow(QStringLiteral("Zero:"), row({FTrimZero, new QLabel(QStringLiteral("mA")), zero}));
    FTrimSpan = NewEdit(QStringLiteral("TrimSpan"));
    QPushButton *span = NewButton(QStringLiteral("Write"), QStringLiteral("TrimSpanWrite"),
                                  QStringLiteral("The current measured on the loop at 20 mA"));
    connect(span, &QPushButton::clicked, this, [this] { WriteTrim(false); });
    f->addRow(QStringLiteral("Span:"), row({FTrimSpan, new QLabel(QStringLiteral("mA")), span}));
    v->addWidget(dac);
    v->addStretch(1);
    return page;
}

// --- status bar -----------------------------------------------------------------------------------

void THARTGenericPrgWForm::BuildStatusBar()
{
    auto *bar = new QWidget;
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(0, 0, 0, 0);
    // The panels are named StatusPanel0 onward. Panels 0 and 2 stretch; the others keep their own
    // width.
    for (size_t i = 0; i < FStatusPanels.size(); ++i) {
        auto *l = new QLabel;
        l->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        l->setFrameShape(QFrame::StyledPanel);
        l->setAutoFillBackground(true);
        FStatusPanels[i] = l;
        h->addWidget(l, i == 0 || i == 2 ? 1 : 0);
    }
    // Panel 1 shows the transport state and panel 4 the user level mark; both are centred and
    // given a minimum width.
    FStatusPanels[1]->setMinimumWidth(70);
    FStatusPanels[1]->setAlignment(Qt::AlignCenter);
    FStatusPanels[4]->setMinimumWidth(40);
    FStatusPanels[4]->setAlignment(Qt::AlignCenter);
    layout()->addWidget(bar);
    // Paints panel 4 for the level the window already holds.
    SetUserSecurityLevel(FUserSecurityLevel);
}

void THARTGenericPrgWForm::SetStatusMessage(const QString &text) { FStatusPanels[0]->setText(text); }

QString THARTGenericPrgWForm::StatusPanelText(int panel) const
{
    // An out-of-range panel gives an empty text.
    return panel >= 0 && panel < int(FStatusPanels.size()) ? FStatusPanels[size_t(panel)]->text() : QString();
}

QString THARTGenericPrgWForm::UserLevelMark(int level)
{
    // Level 17 or below gives no mark, 18 to 118 gives "SuU", 119 to 126 gives "ClU", and anything
    // higher gives "SeU": for example, 100 gives "SuU" and 200 gives "SeU".
    if (level < 18)
        return {};
    if (level <= 118)
        return QStringLiteral("SuU");
    if (level <= 126)
        return QStringLiteral("ClU");
    return QStringLiteral("SeU");
}

void THARTGenericPrgWForm::SetUserSecurityLevel(int level)
{
    FUserSecurityLevel = level;
    QLabel *p = FStatusPanels[4];
    p->setText(UserLevelMark(level));
    // The highlight uses the same threshold as the mark, so a panel with a mark is always
    // highlighted and an empty one never is.
    p->setStyleSheet(level > 17 ? QStringLiteral("background: yellow; font-weight: bold;") : QString());
}

void THARTGenericPrgWForm::TransportState(const QString &text)
{
    QLabel *p = FStatusPanels[1];
    p->setText(text);
    const QString style = QStringLiteral("font-weight: bold; background: %1;");
    // The colour is chosen by comparing the shown text with each state's text: waiting and sending
    // show yellow, receiving green, failed red, and any other text has no style.
    if (text == ComStateTextOf(cst_WAIT) || text == ComStateTextOf(cst_TX))
        p->setStyleSheet(style.arg(QStringLiteral("yellow")));
    else if (text == ComStateTextOf(cst_RX))
        p->setStyleSheet(style.arg(QStringLiteral("#008000; color: white")));
    else if (text == ComStateTextOf(cst_FAILED))
        p->setStyleSheet(style.arg(QStringLiteral("red; color: white")));
    else
        p->setStyleSheet(QString());
}

void THARTGenericPrgWForm::SetDeviceStatusPanelStr(const QString &text)
{
    // The text is kept in a field so UpdateDeviceStatusPanel can put it back later.
    FDeviceStatusPanelStr = text;
    UpdateDeviceStatusPanel();
}

void THARTGenericPrgWForm::UpdateDeviceStatusPanel() { FStatusPanels[2]->setText(FDeviceStatusPanelStr); }

void THARTGenericPrgWForm::UpdateDeviceStatusPanelFromHART_ErrANDStat()
{
    const THART_Generic *dev = Device();
    if (!dev)
        return;
    const THART_ResponsesCode_ErrorStatus &rc = dev->LastResponseCodes();
    // Shows the device's error text and the status byte of its last response in hexadecimal.
    SetDeviceStatusPanelStr(Fmt("Device: %s  Status: %0.2x", dev->HARTErrorStr(), int(rc.Status)));
}

void THARTGenericPrgWForm::SetAblakTiltva(bool disabled)
{
    FAblakTiltva = disabled;
    // Disables everything in FBody while leaving the progress panel and the status bar, which sit
    // outside it, usable.
    FBody->setEnabled(!disabled);
}

// --- attaching ------------------------------------------------------------------------------------

void THARTGenericPrgWForm::AttachToNetwork()
{
    // Does nothing while already attached, while in off-line mode, or without a network, so
    // calling it twice registers no second link.
    if (FHARTNetworkConnected || FOffLineModeAktiv || !FNetwork)
        return;
    THartLink *engine = FNetwork->ComEngine();
    // The links are owned here and registered with both the engine and the network, which call
    // back through them.
    FComLink = std::make_unique<TComEngineEventLinks>();
    FComLink->FOnMessage = [this](THartLink *, const QString &text) { FStatusPanels[0]->setText(text); };
    FComLink->FOnComStateChanged = [this](THartLink *, TComState state) { TransportState(ComStateTextOf(state)); };
    engine->RegisterLink(FComLink.get());
    FNetLink = std::make_unique<THARTNetworkEventLinks>();
    // Any change of the network's system state refreshes the Send button, since BatchRunning
    // depends on that state.
    FNetLink->FOnSystemStateChanged = [this](THARTNetwork *, int32_t) { EnableSendButton(); };
    FNetwork->RegisterLink(FNetLink.get());
    FHARTNetworkConnected = true;
    // Shows the port as opened if it already is, and paints the current transport state right away
    // instead of waiting for the next state change.
    if (engine->Connected())
        FStatusPanels[0]->setText(engine->Port() + QStringLiteral(" Opened."));
    TransportState(engine->ComStateText());
}

void THARTGenericPrgWForm::DetachFromNetwork()
{
    if (!FHARTNetworkConnected || !FNetwork)
        return;
    // The links are unregistered before they are freed, so neither the engine nor the network is
    // left holding a pointer to a deleted link.
    FNetwork->StopAutoTimerRepeatMode();
    FNetwork->ComEngine()->UnRegisterLink(FComLink.get());
    FNetwork->UnRegisterLink(FNetLink.get());
    FComLink.reset();
    FNetLink.reset();
    FHARTNetworkConnected = false;
}

// --- showing and filling --------------------------------------------------------------------------

void THARTGenericPrgWForm::ShowDeviceProgWindow(int devIndex)
{
    // The fields are filled before the change flags are cleared, so any marks left over from the
    // filling are wiped, and the window is attached before it is shown.
    FDeviceSAddressIndex = devIndex;
    UpdateDeviceAllFields();
    ClearChangeFlags();
    AttachToNetwork();
    show();
    raise();
    activateWindow();
    if (FAutoDownloadDeviceSettingsATFormShow)
        QTimer::singleShot(0, this, [this] { ReadAllSettings(); });
}

void THARTGenericPrgWForm::UpdateAddressingFields()
{
    const THART_Generic *dev = Device();
    if (!dev)
        return;
    // The fills run inside a TFillGuard; the TrackEdits handlers mark a change only while
    // FDevSettingsChangedDisabled is false.
    TFillGuard guard(this);
    const TDeviceIdentData &id = dev->DeviceIdentData();
    FIdent.address->setText(QString::number(id.ShortAddress()));
    // Six uppercase hexadecimal digits padded with zeros, so an ID of 0x1A2B is shown as "001A2B".
    FDeviceId->setText(QStringLiteral("%1").arg(id.DevID(), 6, 16, QLatin1Char('0')).toUpper());
    FFinalAssembly->setText(QString::number(id.FinalAssemblyNumber()));
    // The summary label is created by BuildDevicePage, so it is tested for null before use.
    if (FIdentitySummary) {
        FIdentitySummary->setText(
            Fmt("Manufacturer: %s (%d)\nDevice type: %s (%d)\nDevice ID: %0.6x\nHART revision: %d\n"
                "Device revision: %d\nSoftware revision: %d\nHardware revision: %d\nPolling address: %d\nTag: %s",
                id.FactoryName(), int(id.FactoryID()), id.TypeName(), int(id.TypeID()), id.DevID(),
                int(id.DeviceHARTRev()), int(dev->DevRevisionLevel()), int(dev->DevSWRevisionLevel()),
                int(dev->DevHWRevLevelOfElectronics()), int(id.ShortAddress()), id.Tag()));
    }
}

void THARTGenericPrgWForm::UpdateTagAndDateFields()
{
    const THART_Generic *dev = Device();
    if (!dev)
        return;
    TFillGuard guard(this);
    FIdent.tag->setText(dev->Tag());
    FIdent.descriptor->setText(dev->Descriptor());
    const QDateTime d = dev->Date();
    // An invalid date, or one not after the edit's minimum, is shown as the minimum, which reads
    // "no date".
    FIdent.date->setDate(d.isValid() && d.date() > FIdent.date->minimumDate() ? d.date() : FIdent.date->minimumDate());
    FIdent.longTag->setText(dev->DeviceIdentData().LongTag());
    // Long tag editing, the mirrors' long tag edits included, is enabled only for a HART 7 device.
    const bool hart7 = dev->IsHART7Device();
    FIdent.longTag->setEnabled(hart7);
    FLongTagRead->setEnabled(hart7);
    FLongTagWrite->setEnabled(hart7);
    for (const TIdentEdits &m : FMirrors)
        m.longTag->setEnabled(hart7);
}

void THARTGenericPrgWForm::UpdateMessageFields()
{
    const THART_Generic *dev = Device();
    if (!dev)
        return;
    TFillGuard guard(this);
    FIdent.message->setText(dev->Message());
}

void THARTGenericPrgWForm::UpdateSensorInfoFields()
{
    const THART_Generic *dev = Device();
    if (!dev)
        return;
    const THART_RdPVSensorInfo &s = dev->SensorInfo();
    // These are plain labels without change tracking, so this method needs no fill guard.
    FSensorLabels[0]->setText(QString::number(s.SerNum));
    FSensorLabels[1]->setText(s.UnitLimitSpan);
    // Each limit with its unit.
    auto withUnit = [&s](float value) {
        // A limit of 1.5 with the unit "bar" is shown as "1.500 bar"; with no unit, just "1.500".
        return s.UnitLimitSpan.isEmpty() ? floatText(value) : floatText(value) + QLatin1Char(' ') + s.UnitLimitSpan;
    };
    FSensorLabels[2]->setText(withUnit(s.UpperSensorLimit));
    FSensorLabels[3]->setText(withUnit(s.LowerSensorLimit));
    FSensorLabels[4]->setText(withUnit(s.Minimumspan));
}

void THARTGenericPrgWForm::UpdateOutputAndPVFields()
{
    const THART_Generic *dev = Device();
    if (!dev)
        return;
    TFillGuard guard(this);
    const THART_RdPVOutputInfo &o = dev->OutputInfo();
    FOutputLabels[0]->setText(QString::number(o.AlarmSelectCode));
    FOutputLabels[1]->setText(QString::number(o.TransferFuntionCode));
    FOutputLabels[2]->setText(o.PVrangeUnit);
    FOutputLabels[3]->setText(QString::number(o.WriteProtectCode));
    FOutputLabels[4]->setText(QString::number(o.PrivateLabelCode));
    FUpperRange->setText(floatText(o.UpperRangeValue));
    FLowerRange->setText(floatText(o.LowerRangeValue));
    FRangeUnit->setText(o.PVrangeUnit);
    // Both range rows show the same range unit.
    FLowerRangeUnit->setText(o.PVrangeUnit);
    FDamping->setText(floatText(dev->Damping()));
}

void THARTGenericPrgWForm::UpdateCalibrationFields()
{
    const THART_Generic *dev = Device();
    if (!dev)
        return;
    // With fixed current mode off the field is left empty.
    FFixCurrent->setText(dev->FixedCurrentModeOff() ? QString() : floatText(dev->FixedCurrentModeValue()));
}

void THARTGenericPrgWForm::UpdateDeviceAllFields()
{
    UpdateAddressingFields();
    UpdateTagAndDateFields();
    UpdateMessageFields();
    UpdateSensorInfoFields();
    UpdateOutputAndPVFields();
    UpdateCalibrationFields();
    // The title is reapplied so it carries the identity label of the device now selected.
    SetCaption(FCaption);
}

void THARTGenericPrgWForm::SetCaption(const QString &caption)
{
    FCaption = caption;
    const THART_Generic *dev = Device();
    setWindowTitle(dev ? caption + QStringLiteral(" - ") + dev->DeviceIdentData().IdentLabel() : caption);
}

// --- change tracking ------------------------------------------------------------------------------

bool THARTGenericPrgWForm::IsChangeWhicheverDevSettings() const
{
    for (bool b : FChangedDevSettingsArray)
        if (b)
            return true;
    return false;
}

void THARTGenericPrgWForm::DevSettingsChanged(TChangeGroup group)
{
    // Does nothing while marking is disabled or when the group is out of range.
    if (FDevSettingsChangedDisabled || group < 0 || group >= cg_Count)
        return;
    if (!FChangedDevSettingsArray[size_t(group)])
        FChangedDevSettingsArray[size_t(group)] = true;
    FIsChangeWhicheverDevSettings = true;
    EnableSendButton();
}

void THARTGenericPrgWForm::EnableSendButton()
{
    // The change flag is recomputed from the array here, so it stays correct after groups are
    // cleared one by one.
    FIsChangeWhicheverDevSettings = IsChangeWhicheverDevSettings();
    // Send is enabled only when some group has changed and no batch or single command is running.
    FSend->setEnabled(FIsChangeWhicheverDevSettings && !BatchRunning());
}

void THARTGenericPrgWForm::ClearChangeFlags()
{
    FChangedDevSettingsArray.fill(false);
    FIsChangeWhicheverDevSettings = false;
    EnableSendButton();
}

bool THARTGenericPrgWForm::BatchRunning() const
{
    // Counts as running when a single command is in progress or the network's system status is
    // anything but idle.
    return FNetwork && (FNetwork->OneDeviceCmdInProgress() || FNetwork->GetSystemStatus() != sys_stat_IDLE);
}

// --- commands -------------------------------------------------------------------------------------

void THARTGenericPrgWForm::Refuse(const QString &text) { TMessageDlg::Show(this, TMessageDlg::Error, text); }

// Checks in order: a network and a device, not off-line, and nothing already running. A closed
// port is opened, and only a port that still fails to open gets a message; the other refusals are
// silent.
bool THARTGenericPrgWForm::ReadyForCommand()
{
    if (!FNetwork || !Device())
        return false;
    if (FOffLineModeAktiv)
        return false;
    if (FNetwork->GetSystemStatus() != sys_stat_IDLE || FNetwork->OneDeviceCmdInProgress())
        return false;
    THartLink *e = FNetwork->ComEngine();
    if (!e->Connected())
        e->Open();
    if (!e->Connected()) {
        Refuse(QString::fromLatin1(kCouldNotOpenPort));
        return false;
    }
    return true;
}

bool THARTGenericPrgWForm::SendBuiltCommand(bool built)
{
    // A request that could not be built and a send the network refused get the same refusal text.
    if (!built || !FNetwork->SendOneCmd(FDeviceSAddressIndex)) {
        Refuse(THARTNetwork::RequestNotBuiltText);
        return false;
    }
    EnableSendButton();
    return true;
}

// An empty batch list returns false without a message. A batch that fails to start has its list
// cleared, so the items cannot linger into the next batch.
bool THARTGenericPrgWForm::StartBatch(TSystemStatus status)
{
    THART_Generic *dev = Device();
    if (!dev || dev->BatchList().empty())
        return false;
    if (!FNetwork->StartSingleBatchCommandList(FDeviceSAddressIndex, status)) {
        dev->ClearBatchList();
        Refuse(THARTNetwork::RequestNotBuiltText);
        return false;
    }
    EnableSendButton();
    return true;
}

bool THARTGenericPrgWForm::TakeAddressField(uint8_t &address)
{
    // The highest address allowed depends on the device. A text that is not a number gets its own
    // message; any other failure is reported as outside 0 to that maximum.
    const int max = field_rules::MaxPollingAddress(*Device());
    int value = 0;
    switch (field_rules::CheckPollingAddress(FIdent.address->text().trimmed(), max, &value)) {
    case field_rules::TFieldCheck::Ok: break;
    case field_rules::TFieldCheck::NotANumber:
        Refuse(QStringLiteral("Error! The \"address\" Only can be numbers!"));
        return false;
    default: Refuse(Fmt("Error! The address used to be between 0 and %d!", max)); return false;
    }
    address = uint8_t(value);
    return true;
}

bool THARTGenericPrgWForm::TakeTagFields()
{
    const struct {
        QLineEdit *edit;
        int max;
        const char *name;
    } fields[] = {{FIdent.tag, field_rules::TagLength, "Tag"},
                  {FIdent.descriptor, field_rules::DescriptorLength, "Descriptor"}};
    for (const auto &f : fields) {
        // Each field is checked uppercased, the same form in which it is later written; the first
        // failing field stops the check with its message.
        switch (field_rules::CheckPackedText(f.edit->text().toUpper(), f.max)) {
        case field_rules::TFieldCheck::Ok: break;
        case field_rules::TFieldCheck::TooLong: Refuse(Fmt("Too long, max length is: %d", f.max)); return false;
        default: Refuse(QStringLiteral("Error! Incorrect syntax for %1 fields!").arg(QLatin1String(f.name))); return false;
        }
    }
    return true;
}

bool THARTGenericPrgWForm::TakeMessageField()
{
    switch (field_rules::CheckMessage(FIdent.message->text().toUpper())) {
    case field_rules::TFieldCheck::Ok: return true;
    case field_rules::TFieldCheck::TooLong: Refuse(Fmt("Too long, max length is: %d", field_rules::MessageLength)); return false;
    default: Refuse(QStringLiteral("Error! Incorrect syntax for Message fields!")); return false;
    }
}

bool THARTGenericPrgWForm::TakeLongTagField()
{
    switch (field_rules::CheckLongTag(FIdent.longTag->text())) {
    case field_rules::TFieldCheck::Ok: return true;
    case field_rules::TFieldCheck::TooLong: Refuse(Fmt("Too long, max length is: %d", field_rules::LongTagLength)); return false;
    default: Refuse(QStringLiteral("Error! Incorrect syntax for Long Tag fields!")); return false;
    }
}

bool THARTGenericPrgWForm::TakeFinalAssemblyField(const QLineEdit *edit, uint32_t &value, bool deviceIdRule)
{
    bool ok = false;
    QString text = edit->text().trimmed();
    // The device ID accepts an optional "0x" prefix and is read in base 16, so "0x00FF10" gives
    // 65296.
    if (deviceIdRule && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    // The device ID field is hexadecimal, the final assembly number decimal.
    const qlonglong v = text.toLongLong(&ok, deviceIdRule ? 16 : 10);
    if (deviceIdRule) {
        // A device ID must lie in 1 to 0xFFFFFF, so 0 is refused. The final assembly number may be
        // 0; both have 16777215 (0xFFFFFF) as their top.
        if (!ok || v <= 0 || v > 0xFFFFFF) {
            Refuse(QStringLiteral("Invalid Device ID!"));
            return false;
        }
    } else if (!ok || v < 0 || v > 0xFFFFFF) {
        Refuse(QStringLiteral("Error! The final assembly number used to be between 0 and 16777215!"));
        return false;
    }
    value = uint32_t(v);
    return true;
}

void THARTGenericPrgWForm::AddressConflictTest(uint8_t address, std::function<void(bool go)> go)
{
    // An address no other device uses continues at once. Otherwise the user is asked, and only Yes
    // continues; No and Cancel both pass false.
    if (!FNetwork->DevicePollingAddressIsUsed(address, FDeviceSAddressIndex)) {
        go(true);
        return;
    }
    // The address is shown as a plain number (a "% d" conversion has no meaning here).
    TMessageDlg::Ask(this, TMessageDlg::Warning,
                     Fmt("Error!\r\n\"Short HART Address\" Address conflict! The address (%d) is already in use! "
                         "\r\nKeep this a new address or change?",
                         int(address)),
                     TMessageDlg::Yes | TMessageDlg::No | TMessageDlg::Cancel,
                     [go = std::move(go)](int answer) { go(answer == TMessageDlg::Yes); });
}

void THARTGenericPrgWForm::SingleWrite(const std::function<bool()> &prepare)
{
    // The prepare step runs only once the network is ready and WriteGate agrees; its result is not
    // used here.
    if (!ReadyForCommand() || !WriteGate())
        return;
    prepare();
}

void THARTGenericPrgWForm::WriteDeviceId()
{
    // The device ID cannot be written itself, so the number typed in is sent as the final assembly
    // number instead.
    uint32_t value = 0;
    // Checked before anything else: a wrong number never reaches the device.
    if (!TakeFinalAssemblyField(FDeviceId, value, true))
        return;
    SingleWrite([this, value] {
        Device()->SetFinalAssemblyNumber(value);
        return SendBuiltCommand(Device()->WrFinallAssNum());
    });
}

void THARTGenericPrgWForm::WriteFinalAssembly()
{
    uint32_t value = 0;
    if (!TakeFinalAssemblyField(FFinalAssembly, value, false))
        return;
    SingleWrite([this, value] {
        Device()->SetFinalAssemblyNumber(value);
        return SendBuiltCommand(Device()->WrFinallAssNum());
    });
}

void THARTGenericPrgWForm::WriteAddress()
{
    uint8_t address = 0;
    if (!TakeAddressField(address) || !ReadyForCommand() || !WriteGate())
        return;
    AddressConflictTest(address, [this, address](bool go) {
        // The network is checked again inside the callback, because its state may have changed
        // while the conflict question was open.
        if (!go || !ReadyForCommand())
            return;
        Device()->DeviceIdentData().SetShortAddress(address);
        SendBuiltCommand(Device()->WrPollAddr());
    });
}

void THARTGenericPrgWForm::WriteTagDescDate()
{
    if (!TakeTagFields())
        return;
    SingleWrite([this] {
        THART_Generic *dev = Device();
        dev->SetTag(FIdent.tag->text().toUpper());
        dev->SetDescriptor(FIdent.descriptor->text().toUpper());
        dev->SetDate(fromDateEdit(FIdent.date));
        return SendBuiltCommand(dev->WrTagDescDate());
    });
}

void THARTGenericPrgWForm::WriteMessage()
{
    if (!TakeMessageField())
        return;
    SingleWrite([this] {
        Device()->SetMessage(FIdent.message->text().toUpper());
        return SendBuiltCommand(Device()->WrMessage());
    });
}

void THARTGenericPrgWForm::WriteLongTag()
{
    // A device that is not HART 7 returns here without any message.
    if (!Device() || !Device()->IsHART7Device() || !TakeLongTagField())
        return;
    SingleWrite([this] {
        Device()->DeviceIdentData().SetLongTag(FIdent.longTag->text());
        return SendBuiltCommand(Device()->WriteLongTag());
    });
}

void THARTGenericPrgWForm::WriteRange()
{
    float upper = 0, lower = 0;
    if (!typedFloat(FUpperRange->text(), upper) || !typedFloat(FLowerRange->text(), lower)) {
        Refuse(QStringLiteral("Error! The range values must be numbers!"));
        return;
    }
    SingleWrite([this, upper, lower] {
        THART_Generic *dev = Device();
        // The range goes in the device's range unit: unknown before command 15 was answered,
        // so it is read first then.
        auto write = [dev, upper, lower] {
            THART_RdWrPVRangeValue r;
            r.RangeUnitCode = dev->OutputInfo().PVrangeUnitCode;
            r.Upper = upper;
            r.Lower = lower;
            dev->SetPVRangeValue(r);
            return dev->WrPVRangeValue();
        };
        // A unit code of 0 is taken as not yet known. In that case a two-item batch reads the
        // output info first, and the write item, built only when its turn comes, picks up the unit
        // code that read just stored.
        if (dev->OutputInfo().PVrangeUnitCode != 0)
            return SendBuiltCommand(write());
        dev->ClearBatchList();
        dev->AddBatchItem([dev] { return dev->RdPVOutputInfo(); });
        dev->AddBatchItem(write);
        return StartBatch(sys_stat_SendSettings);
    });
}

void THARTGenericPrgWForm::WriteDamping()
{
    float value = 0;
    // Damping may be 0, while the fixed current and the trim values must be above 0.
    if (!typedFloat(FDamping->text(), value) || value < 0) {
        Refuse(QStringLiteral("Error! The damping time must be a number not below 0!"));
        return;
    }
    SingleWrite([this, value] {
        Device()->SetDamping(value);
        return SendBuiltCommand(Device()->WrDampingvalue());
    });
}

void THARTGenericPrgWForm::WriteFixCurrent(bool clear)
{
    float value = 0;
    if (!clear && (!typedFloat(FFixCurrent->text(), value) || value <= 0)) {
        Refuse(QStringLiteral("Error! The fixed current must be a number above 0 mA!"));
        return;
    }
    SingleWrite([this, value] { return SendBuiltCommand(Device()->EnterExitFixCurrentMode(value)); });
}

void THARTGenericPrgWForm::WriteTrim(bool zero)
{
    float value = 0;
    if (!typedFloat((zero ? FTrimZero : FTrimSpan)->text(), value) || value <= 0) {
        Refuse(QStringLiteral("Error! The measured current must be a number above 0 mA!"));
        return;
    }
    SingleWrite([this, zero, value] {
        return SendBuiltCommand(zero ? Device()->TrimDACZero(value) : Device()->TrimDACGain(value));
    });
}

// --- reading all ----------------------------------------------------------------------------------

void THARTGenericPrgWForm::PrepareReadAllBatch()
{
    // The batch list is cleared first so that only these reads run. The long tag read is added
    // only for a HART 7 device.
    THART_Generic *dev = Device();
    dev->ClearBatchList();
    dev->AddBatchTo_RdTagDescDateBatch();
    dev->AddBatchItem([dev] { return dev->RdMessage(); });
    dev->AddBatchItem([dev] { return dev->RdFinallAssNum(); });
    dev->AddBatchItem([dev] { return dev->RdPVSensorInfo(); });
    dev->AddBatchItem([dev] { return dev->RdPVOutputInfo(); });
    if (dev->IsHART7Device())
        dev->AddBatchItem([dev] { return dev->ReadLongTag(); });
}

void THARTGenericPrgWForm::ReadAllSettings()
{
    if (!ReadyForCommand())
        return;
    PrepareReadAllBatch();
    // The flag records whether the batch really started; BatchEndEvent and BatchEndCancelEvent
    // check it to know the read has finished.
    FReadAllRunning = StartBatch(sys_stat_ReadSettings);
}

// --- upload ---------------------------------------------------------------------------------------

void THARTGenericPrgWForm::SendClicked()
{
    // A Send click with nothing changed only disables the button.
    if (!IsChangeWhicheverDevSettings()) {
        FSend->setEnabled(false);
        return;
    }
    if (BatchRunning())
        return;
    QString question = QStringLiteral("Are you sure upload new settings (parameters) into the device?\r\nSettings will "
                                      "be overwritten!");
    // Any upload details are listed under the question, one per line.
    if (const QStringList details = UploadDetails(); !details.isEmpty())
        question += QStringLiteral("\r\n\r\n") + details.join(QStringLiteral("\r\n"));
    TMessageDlg::Ask(this, TMessageDlg::Confirmation, question, TMessageDlg::Yes | TMessageDlg::No, [this](int answer) {
                         if (answer == TMessageDlg::Yes)
                             BeginUpload();
                     });
}

void THARTGenericPrgWForm::BeginUpload()
{
    // Every way out that sends nothing clears FCloseAfterUpload, so a close that was waiting for
    // this upload does not happen later.
    if (!ReadyForCommand()) {
        FCloseAfterUpload = false;
        return;
    }
    // Every changed field must be sendable before anything goes.
    uint8_t address = 0;
    uint32_t fan = 0;
    // All changed groups are checked before anything is queued; a valid tag with a message that is
    // too long sends nothing at all.
    if ((GroupChanged(cg_PollingAddress) && !TakeAddressField(address))
        || (GroupChanged(cg_FinalAssemblyNumber) && !TakeFinalAssemblyField(FFinalAssembly, fan, false))
        || ((GroupChanged(cg_Tag) || GroupChanged(cg_Descriptor) || GroupChanged(cg_Date)) && !TakeTagFields())
        || (GroupChanged(cg_Tag) && Device()->IsHART7Device() && !TakeLongTagField())
        || (GroupChanged(cg_Message) && !TakeMessageField())) {
        FCloseAfterUpload = false;
        return;
    }
    // The batch list is emptied so that only the groups added below are sent.
    Device()->ClearBatchList();
    auto afterAddress = [this](bool go) {
        if (!go) {
            FCloseAfterUpload = false;
            return; // a conflict the user did not accept ends the whole upload
        }
        // The snapshot is taken before AddGroupsToBatch writes the fields into the device object,
        // so RestoreUnconfirmed can put back what the device last reported.
        SnapshotForUpload();
        AddGroupsToBatch();
        ContinueUpload([this](bool goOn) {
            THART_Generic *dev = Device();
            // Nothing starts if ContinueUpload declines, the device is gone, nothing was queued,
            // or the network is not ready; the device object is then restored and any close
            // waiting for the upload is dropped.
            if (!goOn || !dev || dev->BatchList().empty() || !ReadyForCommand()) {
                // A batch the maker's part started instead (unlocking) keeps its list.
                if (dev && !BatchRunning())
                    dev->ClearBatchList();
                RestoreUnconfirmed();
                FCloseAfterUpload = false;
                return;
            }
            // If the batch fails to start, the device object is restored right away, because no
            // end event will come to do it.
            FUploadRunning = StartBatch(sys_stat_SendSettings);
            if (!FUploadRunning) {
                RestoreUnconfirmed();
                FCloseAfterUpload = false;
            }
        });
    };
    // The conflict question is asked only when the address itself has changed.
    if (GroupChanged(cg_PollingAddress))
        AddressConflictTest(address, afterAddress);
    else
        afterAddress(true);
}

void THARTGenericPrgWForm::SnapshotForUpload()
{
    const THART_Generic *dev = Device();
    const TDeviceIdentData &id = dev->DeviceIdentData();
    FBeforeUpload.address = id.ShortAddress();
    FBeforeUpload.finalAssembly = id.FinalAssemblyNumber();
    FBeforeUpload.tag = dev->Tag();
    FBeforeUpload.descriptor = dev->Descriptor();
    FBeforeUpload.date = dev->Date();
    FBeforeUpload.message = dev->Message();
    FBeforeUpload.longTag = id.LongTag();
}

void THARTGenericPrgWForm::AddGroupsToBatch()
{
    THART_Generic *dev = Device();
    if (GroupChanged(cg_PollingAddress)) {
        uint8_t address = 0;
        // The field was already checked in BeginUpload, so the result is not tested again here.
        TakeAddressField(address);
        dev->DeviceIdentData().SetShortAddress(address);
        dev->AddBatchItem([dev] { return dev->WrPollAddr(); });
    }
    if (GroupChanged(cg_FinalAssemblyNumber)) {
        // The text was already checked as a decimal number from 0 to 16777215, so the conversion
        // cannot go wrong here.
        dev->SetFinalAssemblyNumber(uint32_t(FFinalAssembly->text().trimmed().toLongLong()));
        dev->AddBatchTo_WrFinnalAssNBatch();
    }
    if (GroupChanged(cg_Tag) || GroupChanged(cg_Descriptor) || GroupChanged(cg_Date)) {
        dev->SetTag(FIdent.tag->text().toUpper());
        dev->SetDescriptor(FIdent.descriptor->text().toUpper());
        dev->SetDate(fromDateEdit(FIdent.date));
        dev->AddBatchTo_WrTagDescDateBatch();
        // The long tag goes with the tag, and the batch helper's name says it adds the write only
        // when needed.
        if (GroupChanged(cg_Tag)) {
            dev->DeviceIdentData().SetLongTag(FIdent.longTag->text());
            dev->AddBatchTo_IfNeedWrLongTagBatch();
        }
    }
    if (GroupChanged(cg_Message)) {
        dev->SetMessage(FIdent.message->text().toUpper());
        dev->AddBatchTo_WrMessageBatch();
    }
}

// A group the device did not confirm keeps its change mark and its entry in the field; the
// device object goes back to what the device last said.
void THARTGenericPrgWForm::RestoreUnconfirmed()
{
    THART_Generic *dev = Device();
    if (!dev)
        return;
    // Only groups still marked are put back. A good answer clears its group first, so when the tag
    // is confirmed but the message is refused, only the message returns to its old value.
    TDeviceIdentData &id = dev->DeviceIdentData();
    if (GroupChanged(cg_PollingAddress))
        id.SetShortAddress(FBeforeUpload.address);
    if (GroupChanged(cg_FinalAssemblyNumber))
        id.SetFinalAssemblyNumber(FBeforeUpload.finalAssembly);
    if (GroupChanged(cg_Tag) || GroupChanged(cg_Descriptor) || GroupChanged(cg_Date)) {
        dev->SetTag(FBeforeUpload.tag);
        dev->SetDescriptor(FBeforeUpload.descriptor);
        dev->SetDate(FBeforeUpload.date);
        id.SetLongTag(FBeforeUpload.longTag);
    }
    if (GroupChanged(cg_Message))
        dev->SetMessage(FBeforeUpload.message);
}

// --- answers --------------------------------------------------------------------------------------

void THARTGenericPrgWForm::ClearGroupAfterAnswer(uint8_t cmd)
{
    // Each listed command number clears the groups whose fields its answer covers. Any other
    // number returns before the Send button is refreshed.
    auto clear = [this](TChangeGroup g) { FChangedDevSettingsArray[size_t(g)] = false; };
    switch (cmd) {
    case 6: clear(cg_PollingAddress); break;
    case 16:
    case 19: clear(cg_FinalAssemblyNumber); break;
    case 12:
    case 17: clear(cg_Message); break;
    case 13:
    case 18:
        clear(cg_Tag);
        clear(cg_Descriptor);
        clear(cg_Date);
        break;
    case 20:
    case 22: clear(cg_Tag); break;
    default: return;
    }
    EnableSendButton();
}

void THARTGenericPrgWForm::UpdateFieldsOfAnswer(uint8_t cmd)
{
    if (!Device())
        return;
    // The device status panel is updated for every answer, including those that fill no field.
    UpdateDeviceStatusPanelFromHART_ErrANDStat();
    switch (cmd) {
    case 0:
    case 6:
    case 11:
    case 16:
    case 19: UpdateAddressingFields(); break;
    case 12:
    case 17: UpdateMessageFields(); break;
    case 13:
    case 18:
    case 20:
    case 22: UpdateTagAndDateFields(); break;
    case 14: UpdateSensorInfoFields(); break;
    case 15:
    case 34:
    case 35:
    case 36:
    case 37: UpdateOutputAndPVFields(); break;
    case 40: UpdateCalibrationFields(); break;
    default: break;
    }
}

// The fields follow the answers already; a good answer also confirms its group.
void THARTGenericPrgWForm::DeviceChangedEvent(int devIndex, TSystemStatus, TRetryErrorMode &)
{
    THART_Generic *dev = Device();
    if (devIndex != FDeviceSAddressIndex || !dev)
        return;
    const uint8_t cmd = uint8_t(dev->CmdReceived());
    const THART_ResponsesCode_ErrorStatus &rc = dev->LastResponseCodes();
    // An answer counts as good only with no communication error, no communication error byte and a
    // response code of 0.
    const bool ok = dev->GetComError() == cerr_OK && rc.Com_Error == 0 && rc.ResponsesCMD == 0;
    if (ok)
        ClearGroupAfterAnswer(cmd);
    // The hook runs for good and bad answers alike, after any confirmed group has been cleared.
    AnswerReceived(cmd, ok);
}

QString THARTGenericPrgWForm::BatchText(TSystemStatus status) const
{
    switch (status) {
    // A status without a text here gets no progress panel when its batch starts.
    case sys_stat_GetDevSTATUS: return QStringLiteral("The device status query...");
    case sys_stat_GETParams:
    case sys_stat_ReadSettings: return QStringLiteral("Device parameters, settings reading...");
    case sys_stat_SendParams:
    case sys_stat_SendSettings: return QStringLiteral("Uploading the device settings...");
    default: return {};
    }
}

void THARTGenericPrgWForm::BatchStartEvent(int devIndex, int total, TSystemStatus status)
{
    // Batches of other devices on the network are ignored.
    if (devIndex != FDeviceSAddressIndex)
        return;
    FBatchStatus = status;
    const QString text = BatchText(status);
    if (!text.isEmpty()) {
        FProgress->Start(text, total);
        FProgress->show();
    }
    // The window's body and Send stay disabled until BatchEndEvent or BatchEndCancelEvent.
    SetAblakTiltva(true);
    FSend->setEnabled(false);
}

void THARTGenericPrgWForm::BatchProgressEvent(bool request, int devIndex, int, int position, int cmd, const QString &)
{
    if (devIndex != FDeviceSAddressIndex)
        return;
    // A request shows the command number being sent; an answer moves the bar to position + 1, so
    // the answer at position 0 shows 1 of the total.
    if (request)
        FStatusPanels[3]->setText(Fmt("Cmd: %d", cmd));
    else
        FProgress->SetPosition(position + 1);
}

void THARTGenericPrgWForm::BatchCancelEvent(int, int, int, bool &) {}

void THARTGenericPrgWForm::BatchEndEvent(bool error, int)
{
    FProgress->hide();
    FStatusPanels[3]->clear();
    SetAblakTiltva(false);
    FBatchStatus = sys_stat_IDLE;
    // exchange reads the flag and resets it in one step, so the finished read is handled only
    // once. FAfterGenericRead is a one-time callback that is told whether the read succeeded.
    if (std::exchange(FReadAllRunning, false)) {
        if (error)
            TMessageDlg::Show(this, TMessageDlg::Error,
                              QStringLiteral("The device's current settings, and download parameters failed!\r\nCheck "
                                             "the device and try again!"));
        ReadAllFinished(error);
        if (auto after = std::exchange(FAfterGenericRead, nullptr))
            after(!error);
    }
    // The device object is restored before UploadFinished, so any group the device did not confirm
    // goes back to its old value.
    if (std::exchange(FUploadRunning, false)) {
        RestoreUnconfirmed();
        UploadFinished(error);
        // The window closes only if a close was waiting for this upload, the batch had no error
        // and every group was confirmed. The zero-delay timer runs reject after this handler
        // returns, and FCloseConfirmed lets it close without asking again.
        if (FCloseAfterUpload && !error && !IsChangeWhicheverDevSettings()) {
            FCloseAfterUpload = false;
            FCloseConfirmed = true;
            QTimer::singleShot(0, this, [this] { reject(); });
        }
        FCloseAfterUpload = false;
    }
    EnableSendButton();
}

void THARTGenericPrgWForm::BatchEndCancelEvent(int, int, int)
{
    FProgress->hide();
    FStatusPanels[3]->clear();
    SetAblakTiltva(false);
    FBatchStatus = sys_stat_IDLE;
    // A cancelled read always reports failure, both to ReadAllFinished and to any waiting
    // callback.
    if (std::exchange(FReadAllRunning, false)) {
        TMessageDlg::Show(this, TMessageDlg::Information, QStringLiteral("The download was canceled!"));
        ReadAllFinished(true);
        if (auto after = std::exchange(FAfterGenericRead, nullptr))
            after(false);
    }
    if (std::exchange(FUploadRunning, false)) {
        RestoreUnconfirmed();
        UploadFinished(true);
    }
    // Cleared whether or not an upload was running, so a close waiting for the upload never
    // happens after a cancel.
    FCloseAfterUpload = false;
    EnableSendButton();
}

void THARTGenericPrgWForm::BatchErrorEvent(const QString &text, int devIndex, TRetryErrorMode &mode)
{
    if (!FNetwork)
        return;
    // The text is rewritten only for a device with answers and not for the menu-locked text.
    // Response codes 7 and 16 become the password message; any other refusal inside a whole frame
    // names the refused command and the device's error text.
    const THART_Generic *dev = FNetwork ? FNetwork->GetDevice(devIndex) : nullptr;
    QString shown = text;
    if (dev && text != THARTNetwork::ManualMenuLockedText) {
        const THART_ResponsesCode_ErrorStatus &rc = dev->LastResponseCodes();
        if (rc.Com_Error == 0
            && (rc.ResponsesCMD == kResponseWriteProtected || rc.ResponsesCMD == kResponseAccessRestricted))
            shown = QString::fromLatin1(kPasswordProtected);
        // A frame that arrived whole with the device's refusal in it: the refusal is the news,
        // not the frame check ("HART: OK").
        else if (rc.Com_Error == 0 && rc.ResponsesCMD != 0 && dev->GetLastFrameError() == hferr_NONE)
            shown = Fmt("The device refused command %d:\r\n%s", int(dev->CmdReceived()), dev->HARTErrorStr());
    }
    shown = QStringLiteral("Error: ") + shown;
    // In this mode the error is only shown, and the network receives no answer from here.
    if (mode == rt_errMode_immediately_end_process) {
        TMessageDlg::Show(this, TMessageDlg::Error, shown);
        return;
    }
    // The network's answer is put off until the user replies; a returned value of 0 means there is
    // nothing to answer, and no question is asked.
    const uint64_t ticket = FNetwork->DeferOneDeviceCMDErrorAnswer();
    if (ticket == 0)
        return;
    TMessageDlg::Ask(this, TMessageDlg::Error, shown + QStringLiteral("\r\n\r\n") + QString::fromLatin1(kRetryQuestion),
                     TMessageDlg::Retry | TMessageDlg::Cancel | TMessageDlg::Ignore, [this, ticket](int answer) {
                         // Retry retries with the retry count reset, Ignore moves to the next
                         // item, and Cancel, or a closed box, ends the batch with an error.
                         const TRetryErrorMode m = answer == TMessageDlg::Retry    ? rt_errMode_RetryClearRetryNumber
                                                   : answer == TMessageDlg::Ignore ? rt_errMode_Next
                                                                                   : rt_errMode_EndError;
                         if (FNetwork)
                             FNetwork->AnswerOneDeviceCMDError(ticket, m);
                     });
}

void THARTGenericPrgWForm::RepeatTimerEvent(int remaining, int stateIndex)
{
    // States 1 and 4 show reading, state 0 clears the panel, and any other state shows the
    // remaining count.
    if (stateIndex == 1 || stateIndex == 4)
        FStatusPanels[3]->setText(QStringLiteral("Auto update in progress... Reading data"));
    else if (stateIndex != 0)
        FStatusPanels[3]->setText(Fmt("Auto update in progress... ( %s )", QString::number(remaining)));
    else
        FStatusPanels[3]->clear();
}

// --- closing --------------------------------------------------------------------------------------

void THARTGenericPrgWForm::AskCloseWithChanges()
{
    // Yes starts an upload and closes once it has been confirmed; No discards the changes and
    // closes; Cancel keeps the window open.
    TMessageDlg::Ask(this, TMessageDlg::Confirmation,
                     QStringLiteral("The settings changed!\r\nDownload the new settings (parameters) into the device?"),
                     TMessageDlg::Yes | TMessageDlg::No | TMessageDlg::Cancel, [this](int answer) {
                         if (answer == TMessageDlg::Yes) {
                             FCloseAfterUpload = true;
                             BeginUpload();
                         } else if (answer == TMessageDlg::No) {
                             DiscardChanges();
                             FCloseConfirmed = true;
                             reject();
                         }
                     });
}

void THARTGenericPrgWForm::reject()
{
    // Without a confirmed close, a running batch or unsent changes stop the close and ask first;
    // the window closes later only through a path that sets FCloseConfirmed.
    if (!FCloseConfirmed) {
        if (BatchRunning()) {
            // Nothing closes under a running batch; the user may stop it first.
            TMessageDlg::Ask(this, TMessageDlg::Confirmation, QStringLiteral("Are you sure abort the current process?"),
                             TMessageDlg::Yes | TMessageDlg::No, [this](int answer) {
                                 if (answer == TMessageDlg::Yes && FNetwork && FNetwork->OneDeviceCmdInProgress())
                                     FNetwork->CancelSingleBatch();
                             });
            return;
        }
        if (IsChangeWhicheverDevSettings()) {
            AskCloseWithChanges();
            return;
        }
    }
    // The window detaches from the network before it closes, so no callbacks reach it afterwards.
    FCloseConfirmed = true;
    DetachFromNetwork();
    QDialog::reject();
}

void THARTGenericPrgWForm::ForceClose()
{
    // A command in progress is cancelled, and the confirmed flag makes reject close without any
    // questions.
    if (FNetwork && FNetwork->OneDeviceCmdInProgress())
        FNetwork->CancelSingleBatch();
    FCloseConfirmed = true;
    reject();
}

void THARTGenericPrgWForm::ReleaseDevice()
{
    // Afterwards Device() gives null and ReadyForCommand refuses every command.
    DetachFromNetwork();
    FNetwork = nullptr;
    FParameterHolder = nullptr;
}

void THARTGenericPrgWForm::closeEvent(QCloseEvent *event)
{
    // QDialog turns a close into reject(), which asks first.
    QDialog::closeEvent(event);
}

} // namespace orvex
