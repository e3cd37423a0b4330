// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/splash_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace orvex {

TSplashForm::TSplashForm(const QString &version, const QString &date, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SplashForm"));
    setStyleSheet(QStringLiteral("QWidget#SplashForm { background: #1d3557; } QLabel { color: white; }"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Orvex"));
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 3);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("HART configuration and monitoring")));
    layout->addWidget(new QLabel(version + QStringLiteral("   ") + date));
    layout->addStretch();
    FText = new QLabel;
    layout->addWidget(FText);
    FSteps = new QProgressBar;
    // The bar's range only sets the cycle length that Progress wraps around.
    FSteps->setRange(0, 24);
    FSteps->setTextVisible(false);
    layout->addWidget(FSteps);
    resize(460, 260);
}

TSplashForm::~TSplashForm()
{
    if (FList)
        FList->UnRegisterEventLink(&FLink);
}

QString TSplashForm::Text() const { return FText->text(); }

int TSplashForm::Step() const { return FSteps->value(); }

void TSplashForm::Progress(const QString &text, bool step)
{
    FText->setText(text);
    // With the maximum at 24, a value of 24 wraps to 1 and any lower value grows by one; prst_Wait
    // messages change only the text.
    FMessages.append(text);
    // The list's steps are many and not known beforehand: the bar goes round.
    if (step)
        FSteps->setValue(FSteps->value() >= FSteps->maximum() ? 1 : FSteps->value() + 1);
}

void TSplashForm::Run(TAppPortList *list, TCPLThread *builder, std::function<void()> done, int startDelayMs,
                      int minShownMs)
{
    FDone = std::move(done);
    FMinShownMs = minShownMs;
    FList = list;
    FShown.start();
    Progress(QStringLiteral("Starting..."), true);
    // FFinished keeps list signals that arrive after Finish from touching the text or the bar.
    FLink.OnUpdateProgressCommList = [this](TAppPortList *, const QString &message, TCommUpdateProgressStates state) {
        if (!FFinished)
            Progress(message, state != prst_Wait);
    };
    FLink.OnEndUpdateCommList = [this](TAppPortList *) {
        if (!FFinished)
            Finish();
    };
    // Cleared when the list is destroyed, so neither Finish nor the destructor unregisters from a
    // list that is gone.
    FLink.OnBeforeDestroy = [this](TAppPortList *) { FList = nullptr; };
    // The link is registered before the builder starts, and the start waits startDelayMs in the
    // event loop, so no progress message is missed.
    FList->RegisterEventLink(&FLink);
    QTimer::singleShot(startDelayMs, this, [builder] { builder->Start(); });
}

void TSplashForm::Finish()
{
    FFinished = true;
    if (FList)
        FList->UnRegisterEventLink(&FLink);
    FList = nullptr;
    Progress(QStringLiteral("Complete."), false);
    FSteps->setValue(FSteps->maximum());
    // The splash stays up for at least minShownMs: with a minimum of 1500 ms after 400 ms shown,
    // it waits 1100 ms more; past the minimum, it goes at once.
    const int left = qMax(0, FMinShownMs - int(FShown.elapsed()));
    QTimer::singleShot(left, this, [this] {
        // Fade out, then hand over.
        auto *fade = new QTimer(this);
        fade->setInterval(15);
        connect(fade, &QTimer::timeout, this, [this, fade, alpha = 255]() mutable {
            // Opacity falls by 25 of 255 on each 15 ms tick and reaches zero on the eleventh tick,
            // about 165 ms.
            alpha -= 25;
            setWindowOpacity(qMax(0, alpha) / 255.0);
            if (alpha > 0)
                return;
            fade->stop();
            hide();
            if (FDone)
                FDone();
            // done runs while the form still exists but is hidden; deletion follows from the event
            // loop.
            deleteLater();
        });
        fade->start();
    });
}

} // namespace orvex
