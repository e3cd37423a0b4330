// SPDX-License-Identifier: GPL-3.0-or-later
// Panels that change several times a second while a loop is polled: a line of text and the
// transport state lamp of a node window's status bar, the polling lamp of a measurement
// window. Both keep one size whatever they
// show, so a new text never lays the window out again, and both repaint only when what they
// show changed (a hidden window paints nothing at all).
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

namespace orvex {

// One line of text, cut with "..." where it does not fit.
class TStatusTextPanel : public QWidget {
    Q_OBJECT
public:
    explicit TStatusTextPanel(QWidget *parent = nullptr);
    QString Text() const { return FText; }
    void SetText(const QString &text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString FText;
};

// The transport state in bold on a coloured ground, wide enough for the longest state. Like
// the round lamp below it follows every change (a polled loop changes it several times per
// command) but is drawn at most a few times a second, showing the latest state.
class TStateLamp : public QWidget {
    Q_OBJECT
public:
    explicit TStateLamp(QWidget *parent = nullptr);
    QString Text() const { return FText; }
    // An invalid colour draws the window's own ground.
    void SetState(const QString &text, const QColor &background, const QColor &foreground);
    QColor Background() const { return FBackground; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString FText;
    QColor FBackground;
    QColor FForeground;
    QString FDrawnText;
    QColor FDrawnBackground;
    QTimer *FRedraw;
};

// A round lamp in a grey ring; an invalid colour leaves it unlit. It follows every change
// but is drawn at most a few times a second (a polled device changes it several times per
// command), showing the latest colour.
class TRoundLamp : public QWidget {
    Q_OBJECT
public:
    explicit TRoundLamp(int diameter, QWidget *parent = nullptr);
    QColor Color() const { return FColor; }
    void SetColor(const QColor &color);
    // The colour last drawn.
    QColor DrawnColor() const { return FDrawn; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor FColor;
    QColor FDrawn;
    QTimer *FRedraw;
};

// Sets a status bar label whose text changes every second or so. While it shows a text the
// label keeps its width (a shorter text does not shrink it), so a new text is drawn in place
// and never lays the window out again; only a wider text, and the text going, change its size.
void SetSteadyText(QLabel *label, const QString &text);

} // namespace orvex
