// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/splash_form.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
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
    FSteps->setRange(0, 4);
    FSteps->setTextVisible(false);
    layout->addWidget(FSteps);
    resize(460, 260);
}

TSplashForm::~TSplashForm()
{
    if (FWorker) {
        FWorker->wait();
        delete FWorker;
    }
}

QString TSplashForm::Text() const { return FText->text(); }

void TSplashForm::Progress(const QString &text, bool step)
{
    FText->setText(text);
    if (step)
        FSteps->setValue(qMin(FSteps->maximum(), FSteps->value() + 1));
}

void TSplashForm::Run(const QList<TAppExtraPort> &extras, std::function<void(const QList<TAppPortItem> &)> done,
                      int startDelayMs, int minShownMs)
{
    FDone = std::move(done);
    FMinShownMs = minShownMs;
    FShown.start();
    Progress(QStringLiteral("Starting..."), true);
    QTimer::singleShot(startDelayMs, this, [this, extras] {
        Progress(QStringLiteral("Listing the serial ports..."), true);
        QPointer<TSplashForm> self(this);
        FWorker = QThread::create([self, extras] {
            const QList<TAppPortItem> found = TAppPortList::Scan(extras);
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, found] {
                if (!self)
                    return;
                self->FFound = found;
                self->Progress(QStringLiteral("Serial ports found: %1").arg(found.size()), true);
                self->Finish();
            }, Qt::QueuedConnection);
        });
        FWorker->start();
    });
}

void TSplashForm::Finish()
{
    Progress(QStringLiteral("Complete."), true);
    const int left = qMax(0, FMinShownMs - int(FShown.elapsed()));
    QTimer::singleShot(left, this, [this] {
        // Fade out, then hand over.
        auto *fade = new QTimer(this);
        fade->setInterval(15);
        connect(fade, &QTimer::timeout, this, [this, fade, alpha = 255]() mutable {
            alpha -= 25;
            setWindowOpacity(qMax(0, alpha) / 255.0);
            if (alpha > 0)
                return;
            fade->stop();
            hide();
            if (FDone)
                FDone(FFound);
            deleteLater();
        });
        fade->start();
    });
}

} // namespace orvex
