// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/status_panels.h"

#include "transport/com_engine.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace orvex {

namespace {

constexpr int Margin = 4;
constexpr int LampRedrawIntervalMs = 250;

int LineHeight(const QWidget *w) { return w->fontMetrics().height() + 2; }

QFont BoldOf(const QFont &font)
{
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

} // namespace

// The panels paint every pixel they own: a new state repaints the panel alone, never the
// window frame and status bar beneath it.
TStatusTextPanel::TStatusTextPanel(QWidget *parent) : QWidget(parent)
{
    // Ignored horizontal policy lets the status bar give the panel any width, even less than the
    // hint; paintEvent elides the text to whatever width it gets. The fixed vertical policy keeps
    // the panel one line high.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The panel paints every pixel of its rect in paintEvent, so Qt need not clear the background
    // before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TStatusTextPanel::SetText(const QString &text)
{
    // An unchanged text schedules no repaint, so a caller may set the same text on every poll at
    // no cost.
    if (text == FText)
        return;
    FText = text;
    update();
}

// The hint is room for about 40 average characters and one line of the current font plus 2 px.
QSize TStatusTextPanel::sizeHint() const { return {fontMetrics().averageCharWidth() * 40, LineHeight(this)}; }

QSize TStatusTextPanel::minimumSizeHint() const { return {0, LineHeight(this)}; }

void TStatusTextPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (FText.isEmpty())
        return;
    // Leaves Margin / 2, that is 2 px, free at each end, and elides to that inner width.
    const QRect r = rect().adjusted(Margin / 2, 0, -Margin / 2, 0);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(FText, Qt::ElideRight, r.width()));
}

TStateLamp::TStateLamp(QWidget *parent) : QWidget(parent), FRedraw(new QTimer(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The lamp is fixed to the width of the widest state text once, here, so it does not resize
    // when its text changes.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The single-shot timer throttles drawing. Each paint starts it for 250 ms, and when it fires
    // the lamp repaints only if the text or ground differs from what was last drawn. Changes at 0,
    // 60 and 120 ms give one paint at 0 ms and one at about 250 ms showing the 120 ms state.
    FRedraw->setSingleShot(true);
    connect(FRedraw, &QTimer::timeout, this, [this] {
        if (FText != FDrawnText || FBackground != FDrawnBackground)
            update();
    });
}

void TStateLamp::SetState(const QString &text, const QColor &background, const QColor &foreground)
{
    if (text == FText && background == FBackground && foreground == FForeground)
        return;
    FText = text;
    FBackground = background;
    FForeground = foreground;
    // While the timer runs, the change is only stored; the timeout picks it up.
    if (!FRedraw->isActive())
        update();
}

QSize TStateLamp::sizeHint() const
{
    const QFontMetrics bold(BoldOf(font()));
    int widest = 0;
    // Each of the seven states is measured in the bold face it is drawn in, and the width is at
    // least 80 px. Example: a widest text of 70 px gives 70 + 2 * 4 = 78, so the width is 80.
    for (TComState s : {cst_IDLE, cst_TX, cst_WAIT, cst_RX, cst_READY, cst_TIMEDOUT, cst_FAILED})
        widest = std::max(widest, bold.horizontalAdvance(ComStateTextOf(s)));
    return {std::max(80, widest + 2 * Margin), bold.height() + 2};
}

void TStateLamp::paintEvent(QPaintEvent *)
{
    // Records what this paint shows, so the timeout can tell whether a newer state is still
    // waiting.
    FDrawnText = FText;
    FDrawnBackground = FBackground;
    FRedraw->start(LampRedrawIntervalMs);
    QPainter p(this);
    p.fillRect(rect(), FBackground.isValid() ? QBrush(FBackground) : palette().window());
    // Bold is used only on a coloured ground; an invalid ground draws the plain window face.
    if (FBackground.isValid())
        p.setFont(BoldOf(font()));
    p.setPen(FForeground.isValid() ? FForeground : palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, FText);
}

TRoundLamp::TRoundLamp(int diameter, QWidget *parent) : QWidget(parent), FRedraw(new QTimer(this))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_OpaquePaintEvent);
    FRedraw->setSingleShot(true);
    connect(FRedraw, &QTimer::timeout, this, [this] {
        if (FColor != FDrawn)
            update();
    });
}

void TRoundLamp::SetColor(const QColor &color)
{
    if (color == FColor)
        return;
    FColor = color;
    if (!FRedraw->isActive())
        update();
}

void TRoundLamp::paintEvent(QPaintEvent *)
{
    // Same throttle as the state lamp, comparing only the colour.
    FDrawn = FColor;
    FRedraw->start(LampRedrawIntervalMs);
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(Qt::gray));
    p.setBrush(FColor.isValid() ? QBrush(FColor) : QBrush(Qt::NoBrush));
    // The half-pixel inset keeps the antialiased 1 px grey ring inside the widget's rect.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void SetSteadyText(QLabel *label, const QString &text)
{
    if (!label || label->text() == text)
        return;
    // A label counts as held only when its minimum and maximum sizes are equal and it shows text.
    // An empty label is never held, so the first text always sizes it.
    const bool fixed = label->minimumSize() == label->maximumSize() && !label->text().isEmpty();
    if (!text.isEmpty() && fixed) {
        // A label of fixed size tells its layout nothing when its text changes.
        const QMargins m = label->contentsMargins();
        const int need = label->fontMetrics().horizontalAdvance(text) + 2 * label->margin()
            + 2 * label->frameWidth() + m.left() + m.right();
        // A text that fits the held width is drawn in place. Example: a label held at 120 px gets
        // a text needing 90 px, so it keeps 120 px and no relayout happens; a text needing 150 px
        // falls through and re-fixes the label at its new hint.
        if (need <= label->minimumWidth()) {
            label->setText(text);
            return;
        }
    }
    // The constraints are released before setting the text so that sizeHint reflects the new text
    // alone. An empty text leaves the label unconstrained so it can shrink.
    label->setMinimumSize(0, 0);
    label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    label->setText(text);
    if (!text.isEmpty())
        label->setFixedSize(label->sizeHint());
}

} // namespace orvex
