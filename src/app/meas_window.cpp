// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/meas_window.h"
#include "app/status_panels.h"

#include "base/format.h"
#include "devicedata/additional_status.h"
#include "devicedata/identity.h"
#include "hart/hart_generic.h"
#include "hart/meas_block.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QShowEvent>
#include <QTimer>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>

#include <algorithm>
#include <QVBoxLayout>

namespace orvex {

namespace {

// Sets the field's Base colour; an invalid colour means the application palette's own Base colour
// for this widget. Fill is switched on so that the colour shows.
void paintField(QLineEdit *field, const QColor &color)
{
    const QColor base = color.isValid() ? color : QApplication::palette(field).color(QPalette::Base);
    // If the field is already filled with this colour, it is left alone, so the palette is not set
    // again and the field is not repainted on every update.
    if (field->autoFillBackground() && field->palette().color(QPalette::Base) == base)
        return;
    QPalette p = field->palette();
    p.setColor(QPalette::Base, base);
    field->setPalette(p);
    field->setAutoFillBackground(true);
}

// A line edit repaints on every setText, the same text or not.
void setTextIfChanged(QLineEdit *field, const QString &text)
{
    // A null field is skipped, such as a caption that Field does not find. Unchanged text is not
    // set again.
    if (field && field->text() != text)
        field->setText(text);
}

// Same rule for labels: a null label is skipped, and unchanged text is not set again.
void setTextIfChanged(QLabel *label, const QString &text)
{
    if (label && label->text() != text)
        label->setText(text);
}

// Values shown at most this often while a device is polled (a loop answers about twice a
// second; ten windows repainting every answer would be most of what polling costs); what
// comes in between is shown together at the end of the interval.
constexpr int MeasRepaintIntervalMs = 500;

} // namespace

// Moves the window's frame back onto the available area of its screen, then below the main
// window's menu bar if it overlaps it. Right and bottom are clamped before left and top, so a
// window bigger than the screen keeps its top-left corner visible.
void KeepWindowInView(QWidget *window, const QWidget *mainWindow)
{
    QRect frame = window->frameGeometry();
    // A window not yet on a screen is measured against the primary screen. Example: the available
    // area runs 0..1919 and a 300-wide frame sits at left 1800; its right edge 2099 is past 1919,
    // so it moves to left 1620.
    if (const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        if (frame.right() > avail.right())
            frame.moveRight(avail.right());
        if (frame.bottom() > avail.bottom())
            frame.moveBottom(avail.bottom());
        if (frame.left() < avail.left())
            frame.moveLeft(avail.left());
        if (frame.top() < avail.top())
            frame.moveTop(avail.top());
    }
    // The menu bar stays reachable whatever else a window covers.
    if (const auto *main = qobject_cast<const QMainWindow *>(mainWindow); main && main->menuWidget()) {
        const QWidget *menu = main->menuWidget();
        const QRect menuRect(menu->mapToGlobal(QPoint(0, 0)), menu->size());
        // This runs after the screen clamp, so the menu bar wins: an overlapping frame goes to the
        // row just below the bar.
        if (frame.intersects(menuRect))
            frame.moveTop(menuRect.bottom() + 1);
    }
    window->move(frame.topLeft());
}

// Example: the main frame has top 50 and right 1000, the screen's right edge is 1919, and devIndex
// is 2. Then top is 50+190+72=312. The room of 919 is at least 380, so the window goes to x 1008,
// width 340. Without that room, or with an invalid screen area, x is 1000-380=620, over the main
// window's edge. Each further device opens 36 pixels lower.
QRect MeasWindowPlace(const QRect &mainFrame, const QRect &screenArea, int devIndex)
{
    const int top = mainFrame.top() + 190 + 36 * devIndex;
    if (screenArea.isValid() && screenArea.right() - mainFrame.right() >= kMeasWindowColumn)
        return QRect(mainFrame.right() + 8, top, kMeasWindowColumn - 40, 0);
    return QRect(mainFrame.right() - kMeasWindowColumn, top, kMeasWindowColumn - 40, 0);
}

// Example: the screen is 1366x768 and the wanted size is 1200x800. Since 1366 is less than
// 1200+380, the width becomes max(640, 1366-380-8)=978 and the height min(800, 728)=728, placed at
// the screen's top-left. On a large or invalid screen the wanted size is kept at the origin.
QRect MainWindowFirstPlace(const QSize &wanted, const QRect &screenArea)
{
    if (!screenArea.isValid() || screenArea.width() >= wanted.width() + kMeasWindowColumn)
        return QRect(QPoint(), wanted);
    // Window frames take some room of their own.
    const int width = std::max(640, screenArea.width() - kMeasWindowColumn - 8);
    const int height = std::min(wanted.height(), screenArea.height() - 40);
    return QRect(screenArea.topLeft(), QSize(width, height));
}

TGenericMeasWForm::TGenericMeasWForm(QWidget *parent, THART_Generic *device, TMyDeviceConnectID id,
                                     const QRect &geometry)
    : QWidget(parent, Qt::Tool), FMyConnectID(id), FDevice(device)
{
    // Closing only hides the window (see closeEvent), so it is not deleted and keeps its state for
    // the next show.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("MeasWindow_%1_%2").arg(id.MyNodeID).arg(id.MyDevID));
    // Single-shot timer behind the repaint throttle; see ScheduleMeasValueUpdate.
    FRepaintTimer = new QTimer(this);
    FRepaintTimer->setSingleShot(true);
    connect(FRepaintTimer, &QTimer::timeout, this, [this] { RepaintTimerExpired(); });
    auto *layout = new QVBoxLayout(this);
    FDeviceBox = new QGroupBox(QStringLiteral("Device:"));
    FDeviceBox->setLayout(new QFormLayout);
    // Each caption also becomes the field's object name, which is how Field and FieldText find it.
    for (const char *caption : {"Device ID:", "Factory ID:", "Device Type:", "Tag:", "Descriptor:", "Last update:"})
        AddField(FDeviceBox, QString::fromLatin1(caption));
    layout->addWidget(FDeviceBox);
    FMeasBox = new QGroupBox(QStringLiteral("Measurements:"));
    FMeasBox->setLayout(new QFormLayout);
    layout->addWidget(FMeasBox);

    auto *bottom = new QHBoxLayout;
    FRelayBox = new QGroupBox(QStringLiteral("Relay"));
    auto *relayLayout = new QHBoxLayout(FRelayBox);
    FRelayText = new QLabel;
    relayLayout->addWidget(FRelayText);
    bottom->addWidget(FRelayBox, 1);
    bottom->addStretch();
    FLamp = new TRoundLamp(16);
    FLamp->setObjectName(QStringLiteral("PollingLamp"));
    FLamp->setToolTip(QStringLiteral("Polling status"));
    bottom->addWidget(FLamp);
    layout->addLayout(bottom);

    FErrorBox = new QGroupBox(QStringLiteral("Error:"));
    FErrorText = new QLabel;
    FErrorText->setWordWrap(true);
    (new QVBoxLayout(FErrorBox))->addWidget(FErrorText);
    layout->addWidget(FErrorBox);
    FStatusBox = new QGroupBox(QStringLiteral("Status:"));
    FStatusText = new QLabel;
    FStatusText->setWordWrap(true);
    (new QVBoxLayout(FStatusBox))->addWidget(FStatusText);
    layout->addWidget(FStatusBox);
    layout->addStretch();

    FMenu = new QMenu(this);
    FActInfo = FMenu->addAction(QStringLiteral("Show Device info window"), this,
                                [this](bool on) { SetDeviceInfoBoxOn(on); });
    FActInfo->setCheckable(true);
    FActRelay = FMenu->addAction(QStringLiteral("Relay"), this, [this](bool on) { SetRelayBoxOn(on); });
    FActRelay->setCheckable(true);

    // Starts with the lamp off. UpdateBoxes then hides every group box, since all the box flags
    // start false.
    RefreshPollingState(0);
    UpdateBoxes();
    // The place is applied on the first show and then cleared.
    FPlace = geometry;
}

// Throttles repaints. The first update paints at once and starts the 500 ms timer. Updates that
// arrive while the timer runs only mark values pending, and the timer's expiry paints them once.
// So a steady stream repaints at most twice a second. A hidden window defers painting to
// showEvent.
void TGenericMeasWForm::ScheduleMeasValueUpdate()
{
    if (!isVisible()) {
        FValuesPending = true; // shown when the window is
        return;
    }
    if (FRepaintTimer->isActive()) {
        FValuesPending = true;
        return;
    }
    FValuesPending = false;
    UpdateMeasValueInWindow();
    FRepaintTimer->start(MeasRepaintIntervalMs);
}

// When nothing came in during the interval, the timer is not restarted, so the next update paints
// immediately. A hidden window keeps its pending flag for showEvent.
void TGenericMeasWForm::RepaintTimerExpired()
{
    if (FValuesPending && isVisible()) {
        FValuesPending = false;
        UpdateMeasValueInWindow();
        FRepaintTimer->start(MeasRepaintIntervalMs);
    }
}

void TGenericMeasWForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (FValuesPending) {
        FValuesPending = false;
        UpdateMeasValueInWindow();
    }
    // The node window chooses the place; the window keeps its own height.
    if (!FPlace.isNull()) {
        adjustSize();
        move(FPlace.topLeft());
        resize(qMax(FPlace.width(), sizeHint().width()), sizeHint().height());
        KeepWindowInView(this, parentWidget());
        FPlace = QRect();
    }
}

TGenericMeasWForm::~TGenericMeasWForm() = default;

QLineEdit *TGenericMeasWForm::AddField(QGroupBox *box, const QString &caption)
{
    auto *field = new QLineEdit;
    field->setReadOnly(true);
    field->setObjectName(caption);
    field->setMinimumWidth(160);
    // The cast holds because every group box given here was built with a QFormLayout. Captions
    // must be unique within a window for Field to find the right one.
    static_cast<QFormLayout *>(box->layout())->addRow(caption, field);
    return field;
}

QLineEdit *TGenericMeasWForm::Field(const QString &caption) const
{
    return findChild<QLineEdit *>(caption);
}

QString TGenericMeasWForm::FieldText(const QString &caption) const
{
    const QLineEdit *f = Field(caption);
    return f ? f->text() : QString();
}

void TGenericMeasWForm::RefreshMeasWindowCaption()
{
    // Assumes FDevice is set. The identity fields are filled only while the device box is on;
    // SetDeviceInfoBoxOn calls this again when it is turned on.
    const TDeviceIdentData &ident = FDevice->DeviceIdentData();
    setWindowTitle(Fmt("Node [%0.2d] - [%0.2x.%0.2x.%0.6x] %s", FMyConnectID.MyNodeID, ident.FactoryID(),
                       ident.TypeID(), ident.DevID(), FDevice->Tag()));
    if (FDeviceInfoOn) {
        setTextIfChanged(Field(QStringLiteral("Device ID:")), Fmt("%0.6x", ident.DevID()));
        setTextIfChanged(Field(QStringLiteral("Factory ID:")), Fmt("%0.4x", ident.FactoryID()));
        setTextIfChanged(Field(QStringLiteral("Device Type:")), Fmt("%0.4x", ident.TypeID()));
        setTextIfChanged(Field(QStringLiteral("Tag:")), FDevice->Tag());
        setTextIfChanged(Field(QStringLiteral("Descriptor:")), FDevice->Descriptor());
    }
}

void TGenericMeasWForm::UpdateMeasValueInWindow()
{
    const THART_GenericMeasBlock *block = FDevice->MeasBlock();
    // "Last update:" keeps the time of the last valid values.
    if (block && block->Valid())
        setTextIfChanged(Field(QStringLiteral("Last update:")),
                         FormatDateTime(QStringLiteral("hh:nn:ss"),
                                        FValuesTime.isValid() ? FValuesTime : QDateTime::currentDateTime()));
    // The relay text is cleared when the device has no measurement block. "Last update:" is not
    // cleared and keeps its last text.
    setTextIfChanged(FRelayText, block ? block->ShortModeStateInStr() : QString());
    if (FDeviceStatusOn)
        setTextIfChanged(FStatusText, FDevice->HARTErrorStr());
}

// Example: the state sequence 1, 5, 1, 0, 3 gives yellow, red, red (still held), red, bright
// green. The hold is cleared only by state 3 or ResetPollingState.
void TGenericMeasWForm::RefreshPollingState(int state)
{
    switch (state) {
    case 1:
        FLampColor = FLampHeldRed ? QColor(Qt::red) : QColor(Qt::yellow);
        break;
    case 2:
        FLampColor = QColor(0, 128, 0);
        break;
    case 3:
        FLampHeldRed = false;
        FLampColor = QColor(0, 255, 0);
        break;
    case 5:
    case 6:
    case 8:
        FLampHeldRed = true;
        FLampColor = QColor(Qt::red);
        break;
    case 0:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
        // Between the device's passes the lamp tells how its last one went.
        FLampColor = FLampHeldRed ? QColor(Qt::red) : QColor();
        break;
    // Unlisted states turn the lamp off but leave the hold as it was.
    default:
        FLampColor = QColor();
        break;
    }
    FLamp->SetColor(FLampColor);
}

void TGenericMeasWForm::ResetPollingState()
{
    // The hold is cleared first, so that state 0 turns the lamp off instead of red.
    FLampHeldRed = false;
    RefreshPollingState(0);
}

// Keeps the group visibility and the menu check marks in step with the flags. adjustSize then
// shrinks the window after boxes are hidden.
void TGenericMeasWForm::UpdateBoxes()
{
    FDeviceBox->setVisible(FDeviceInfoOn);
    FRelayBox->setVisible(FRelayOn);
    FErrorBox->setVisible(FDeviceErrOn);
    FStatusBox->setVisible(FDeviceStatusOn);
    FActInfo->setChecked(FDeviceInfoOn);
    FActRelay->setChecked(FRelayOn);
    adjustSize();
}

void TGenericMeasWForm::SetDeviceInfoBoxOn(bool on)
{
    FDeviceInfoOn = on;
    UpdateBoxes();
    RefreshMeasWindowCaption();
}

void TGenericMeasWForm::SetDeviceErrorBoxOn(bool on)
{
    FDeviceErrOn = on;
    // FDeviceErrANDStatus always equals both boxes being on, whichever setter ran last.
    FDeviceErrANDStatus = FDeviceErrOn && FDeviceStatusOn;
    UpdateBoxes();
}

void TGenericMeasWForm::SetDevieStatusBoxOn(bool on)
{
    FDeviceStatusOn = on;
    FDeviceErrANDStatus = FDeviceErrOn && FDeviceStatusOn;
    UpdateBoxes();
}

void TGenericMeasWForm::SetDevieStatusANDErrorBoxOn(bool on)
{
    FDeviceErrOn = on;
    FDeviceStatusOn = on;
    FDeviceErrANDStatus = on;
    UpdateBoxes();
}

void TGenericMeasWForm::SetRelayBoxOn(bool on)
{
    FRelayOn = on;
    UpdateBoxes();
}

void TGenericMeasWForm::SetDeviceErrorModeAndRefresh(bool error_on, const QString &error_msg)
{
    // Identical calls return early, so FErrorRedraws counts only real redraws.
    if (error_on == FDeviceErrorModeOn && error_msg == FDeviceErrorMsg)
        return;
    FDeviceErrorModeOn = error_on;
    FDeviceErrorMsg = error_msg;
    RedrawError();
}

void TGenericMeasWForm::RedrawError()
{
    ++FErrorRedraws;
    FErrorText->setText(FDeviceErrorModeOn ? FDeviceErrorMsg : QString());
    FErrorText->setStyleSheet(FDeviceErrorModeOn ? QStringLiteral("color: red;") : QString());
}

void TGenericMeasWForm::closeEvent(QCloseEvent *event)
{
    // The close is refused and the window hidden, so the owner keeps its pointer; the owner is
    // told through OnMeasWindowClose.
    event->ignore();
    hide();
    if (OnMeasWindowClose)
        OnMeasWindowClose(this);
}

void TGenericMeasWForm::contextMenuEvent(QContextMenuEvent *event) { FMenu->popup(event->globalPos()); }

// --- graphics-free measurement layout ------------------------------------------------------------

TGenericMeasWFormGenGraphic::TGenericMeasWFormGenGraphic(QWidget *parent, THART_Generic *device,
                                                         TMyDeviceConnectID id, const QRect &geometry)
    : TGenericMeasWForm(parent, device, id, geometry)
{
    FPV = AddField(FMeasBox, QStringLiteral("Primary value:"));
    QFont big = FPV->font();
    // The primary value is shown 1.6 times larger and bold. The field order set here is the order
    // on screen.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    FPV->setFont(big);
    FCurrent = AddField(FMeasBox, QStringLiteral("Current:"));
    FSV = AddField(FMeasBox, QStringLiteral("Secondary value:"));
    FTV = AddField(FMeasBox, QStringLiteral("TV:"));
    FQV = AddField(FMeasBox, QStringLiteral("QV:"));
    RefreshMeasWindowCaption();
}

// Dereferences the block without a check. It is called only from UpdateMeasValueInWindow, after
// that function has checked the block.
QString TGenericMeasWFormGenGraphic::CurrentText() const
{
    const THART_GenericMeasBlock *b = FDevice->MeasBlock();
    return Fmt("%f mA, %f %%", b->Current(), b->Percent());
}

void TGenericMeasWFormGenGraphic::UpdateMeasValueInWindow()
{
    // The base class first fills "Last update:", the relay and the status; then the values; then
    // the grey state.
    TGenericMeasWForm::UpdateMeasValueInWindow();
    const THART_GenericMeasBlock *b = FDevice->MeasBlock();
    if (!b)
        return;
    setTextIfChanged(FPV, Fmt("%0.3f %s", b->PV(), b->PVUnit()));
    setTextIfChanged(FCurrent, CurrentText());
    setTextIfChanged(FSV, Fmt("%0.3f %s", b->SV(), b->SVUnit()));
    setTextIfChanged(FTV, Fmt("%0.3f %s", b->TV(), b->TVUnit()));
    setTextIfChanged(FQV, Fmt("%0.3f %s", b->QV(), b->QVUnit()));
    MarkValuesValid(b->Valid());
}

void TGenericMeasWFormGenGraphic::MarkValuesValid(bool valid)
{
    // Skips the palette and tooltip work when the state has not changed. FValuesShownValid starts
    // true, so the first valid block costs nothing.
    if (valid == FValuesShownValid)
        return; // the fields show it already
    FValuesShownValid = valid;
    for (QLineEdit *field : {FPV, FCurrent, FSV, FTV, FQV}) {
        QPalette p = field->palette();
        // Invalid values take the application's disabled text colour, with a "Not valid" tooltip.
        p.setColor(QPalette::Text, valid ? QApplication::palette(field).color(QPalette::Text)
                                         : QApplication::palette(field).color(QPalette::Disabled, QPalette::Text));
        field->setPalette(p);
        field->setToolTip(valid ? QString() : QStringLiteral("Not valid"));
    }
}

// --- ZR560 ---------------------------------------------------------------------------------------

THARTQorZR560MeasWForm::THARTQorZR560MeasWForm(QWidget *parent, THART_Generic *device,
                                               TAdditionalTransmitterStatusAndErrorZR560 *status,
                                               TMyDeviceConnectID id, const QRect &geometry)
    : TGenericMeasWFormGenGraphic(parent, device, id, geometry), FStatus(status)
{
    FStatusLine = new QLineEdit;
    FStatusLine->setReadOnly(true);
    FStatusLine->setObjectName(QStringLiteral("LevelStatus"));
    // A row with no label, so the status line spans the whole form width. Its object name lets
    // Field("LevelStatus") find it.
    static_cast<QFormLayout *>(FMeasBox->layout())->addRow(FStatusLine);
}

QString THARTQorZR560MeasWForm::CurrentText() const
{
    return Fmt("%f mA", FDevice->MeasBlock()->Current());
}

// Example: (true, false, true) gives "Level Lost, Tank Full". "Level Lost" always comes first,
// whatever the argument order, and no bits set gives an empty string.
QString THARTQorZR560MeasWForm::LevelStatusText(bool tankFull, bool tankEmpty, bool levelLost)
{
    QStringList parts;
    if (levelLost)
        parts.append(QStringLiteral("Level Lost"));
    if (tankFull)
        parts.append(QStringLiteral("Tank Full"));
    if (tankEmpty)
        parts.append(QStringLiteral("Tank Empty"));
    return parts.join(QStringLiteral(", "));
}

QString THARTQorZR560MeasWForm::StatusLineText() const { return FStatusLine->text(); }

void THARTQorZR560MeasWForm::UpdateMeasValueInWindow()
{
    TGenericMeasWFormGenGraphic::UpdateMeasValueInWindow();
    TTransAddST_LevelStatus level;
    // Without a status holder, the text comes from a default-constructed level status.
    if (FStatus)
        level = FStatus->LevelStatus();
    const QString text = LevelStatusText(level.TankFull, level.TankEmpty, level.LevelLost);
    setTextIfChanged(FStatusLine, text);
    // This replaces the tooltip MarkValuesValid left on the primary value: the level text when the
    // values are valid, "Not valid" otherwise.
    const QString tip = FValuesShownValid ? text : QStringLiteral("Not valid");
    if (FPV->toolTip() != tip)
        FPV->setToolTip(tip);
    FPVHighlighted = level.LevelLost;
    // Yellow background while the level is lost; an invalid colour restores the normal Base
    // colour.
    paintField(FPV, level.LevelLost ? QColor(Qt::yellow) : QColor());
}

} // namespace orvex
