// SPDX-License-Identifier: GPL-3.0-or-later
// TSplashForm: the start-up screen. It shows the version, starts the port list's first
// build on the list's thread, writes each of the list's progress messages, writes
// "Complete." at the list's end event, stays a moment and fades out.
#pragma once

#include "ports/port_list.h"
#include "ports/port_list_thread.h"

#include <QElapsedTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;

namespace orvex {

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    TSplashForm(const QString &version, const QString &date, QWidget *parent = nullptr);
    ~TSplashForm() override;

    // Waits startDelayMs, starts the list's build on builder, shows every progress message
    // of the list (a wait message holds the step indicator, every other one advances it),
    // and at the list's end event shows "Complete." and closes after at least minShownMs;
    // then done is called. The list and the builder outlive the splash screen.
    void Run(TAppPortList *list, TCPLThread *builder, std::function<void()> done, int startDelayMs = 700,
             int minShownMs = 1500);
    QString Text() const;
    // The messages written so far, in order.
    const QStringList &Messages() const { return FMessages; }
    int Step() const;

private:
    void Progress(const QString &text, bool step);
    void Finish();

    QLabel *FText;
    QProgressBar *FSteps;
    QElapsedTimer FShown;
    int FMinShownMs = 1500;
    std::function<void()> FDone;
    TAppPortList *FList = nullptr;
    TCommPortListEventLink FLink;
    QStringList FMessages;
    bool FFinished = false;
};

} // namespace orvex
