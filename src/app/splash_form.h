// SPDX-License-Identifier: GPL-3.0-or-later
// TSplashForm: the start-up screen. It shows the version, builds the port list on a
// thread of its own while it writes the progress, stays a moment and fades out.
#pragma once

#include "ports/port_list.h"

#include <QElapsedTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QThread;

namespace orvex {

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    TSplashForm(const QString &version, const QString &date, QWidget *parent = nullptr);
    // Waits for the port listing, which may still run when the program ends early.
    ~TSplashForm() override;

    // Waits startDelayMs, lists the ports on a worker thread, shows "Complete." and closes
    // after at least minShownMs; done gets the ports found.
    void Run(const QList<TAppExtraPort> &extras, std::function<void(const QList<TAppPortItem> &)> done,
             int startDelayMs = 700, int minShownMs = 1500);
    QString Text() const;

private:
    void Progress(const QString &text, bool step);
    void Finish();

    QLabel *FText;
    QProgressBar *FSteps;
    QElapsedTimer FShown;
    int FMinShownMs = 1500;
    QList<TAppPortItem> FFound;
    std::function<void(const QList<TAppPortItem> &)> FDone;
    QThread *FWorker = nullptr;
};

} // namespace orvex
