// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/zr560/stabilizing_wait_form.h"

#include "base/format.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvex {

// Builds the wait window from top to bottom: a bold "Please Wait!" caption, a progress caption,
// the time label starting at 0:30, and the Abort button, which calls FOnAbortGomb when one is set.
TStabilizingWaitForm::TStabilizingWaitForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("StabilizingWaitForm"));
    setWindowTitle(QStringLiteral("Stabilizing..."));
    // CustomizeWindowHint with only WindowTitleHint leaves the title bar without close, minimise
    // or maximise buttons on platforms that honour these hints.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *v = new QVBoxLayout(this);
    auto *wait = new QLabel(QStringLiteral("Please Wait!"));
    QFont f = wait->font();
    f.setBold(true);
    wait->setFont(f);
    wait->setAlignment(Qt::AlignCenter);
    v->addWidget(wait);
    auto *progress = new QLabel(QStringLiteral("Stabilizing progress..."));
    progress->setAlignment(Qt::AlignCenter);
    v->addWidget(progress);
    FTime = new QLabel(QStringLiteral("0:30"));
    FTime->setObjectName(QStringLiteral("StabilizingTime"));
    FTime->setAlignment(Qt::AlignCenter);
    v->addWidget(FTime);
    FAbort = new QPushButton(QStringLiteral("Abort"));
    FAbort->setObjectName(QStringLiteral("StabilizingAbort"));
    // Keeps Abort from becoming the dialog's default button when it takes focus.
    FAbort->setAutoDefault(false);
    connect(FAbort, &QPushButton::clicked, this, [this] {
        if (FOnAbortGomb)
            FOnAbortGomb();
    });
    v->addWidget(FAbort, 0, Qt::AlignCenter);
}

QString TStabilizingWaitForm::TimerText(int seconds)
{
    // A negative count is shown as zero.
    if (seconds < 0)
        seconds = 0;
    // The count is split into minutes and seconds, so 75 gives 1 and 15.
    return Fmt("%d:%0.2d", seconds / 60, seconds % 60);
}

void TStabilizingWaitForm::UpdateTimerValue(int seconds) { FTime->setText(TimerText(seconds)); }

void TStabilizingWaitForm::SetAbortGombVisible(bool on) { FAbort->setVisible(on); }

// Uses isHidden rather than isVisible, so the answer reflects the button's own flag even while the
// dialog itself is not shown.
bool TStabilizingWaitForm::AbortGombVisible() const { return !FAbort->isHidden(); }

// Single names such as fp_Top put the window just outside that edge of o, doubled ones such as
// fp_TopTop put it just inside, and the other axis is centred. For example, with o at (100,100)
// sized 200x100 and s 50x20, cx is 175, so fp_Top gives (175,80) and fp_Bottom gives (175,200).
QPoint TStabilizingWaitForm::PlaceFor(const QRect &o, const QSize &s, TFormPozType poz)
{
    const int cx = o.left() + (o.width() - s.width()) / 2;
    const int cy = o.top() + (o.height() - s.height()) / 2;
    switch (poz) {
    case fp_Top: return {cx, o.top() - s.height()};
    case fp_TopTop: return {cx, o.top()};
    // right() and bottom() are the last pixel inside the rectangle, hence the +1.
    case fp_Bottom: return {cx, o.bottom() + 1};
    case fp_BottomBottom: return {cx, o.bottom() + 1 - s.height()};
    case fp_Left: return {o.left() - s.width(), cy};
    case fp_LeftLeft: return {o.left(), cy};
    case fp_Right: return {o.right() + 1, cy};
    case fp_RightRight: return {o.right() + 1 - s.width(), cy};
    case fp_Center: return {cx, cy};
    }
    // Reached only for a poz value outside the cases above, which is then centred.
    return {cx, cy};
}

void TStabilizingWaitForm::FormRepozToOwnerFormPoz(const QWidget *ownerForm, TFormPozType poz)
{
    if (!ownerForm)
        return;
    // The owner's rectangle is taken in global coordinates, because move() places this top-level
    // dialog in screen coordinates.
    const QRect owner(ownerForm->mapToGlobal(QPoint(0, 0)), ownerForm->size());
    move(PlaceFor(owner, frameGeometry().size(), poz));
}

// Every key is swallowed, so Escape cannot close the dialog.
void TStabilizingWaitForm::keyPressEvent(QKeyEvent *event) { event->accept(); }

void TStabilizingWaitForm::closeEvent(QCloseEvent *event)
{
    // Closing is "Abort": the measurement decides when the window goes.
    event->ignore();
    if (FOnAbortGomb)
        FOnAbortGomb();
}

} // namespace orvex
