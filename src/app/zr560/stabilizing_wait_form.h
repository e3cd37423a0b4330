// SPDX-License-Identifier: GPL-3.0-or-later
// TStabilizingWaitForm ("Stabilizing..."): shown while one calibration point is measured,
// with the seconds left and an "Abort" button. It swallows every key press, so that only
// "Abort" can interrupt the measurement.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace orvex {

enum TFormPozType { fp_Top, fp_TopTop, fp_Bottom, fp_BottomBottom, fp_Left, fp_LeftLeft, fp_Right, fp_RightRight, fp_Center };

class TStabilizingWaitForm : public QDialog {
    Q_OBJECT
public:
    explicit TStabilizingWaitForm(QWidget *parent);

    // Seconds as "m:ss" (45 shows as 0:45, 600 as 10:00).
    void UpdateTimerValue(int seconds);
    static QString TimerText(int seconds);
    void SetAbortGombVisible(bool on);
    bool AbortGombVisible() const;
    // Places the window relative to the owner's screen rectangle.
    void FormRepozToOwnerFormPoz(const QWidget *ownerForm, TFormPozType poz);
    // The window's place for a window of this size beside the owner's rectangle.
    static QPoint PlaceFor(const QRect &owner, const QSize &size, TFormPozType poz);

    QLabel *TimeLabel() const { return FTime; }
    QPushButton *AbortButton() const { return FAbort; }
    std::function<void()> FOnAbortGomb;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *FTime;
    QPushButton *FAbort;
};

} // namespace orvex
