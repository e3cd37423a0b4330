// SPDX-License-Identifier: GPL-3.0-or-later
// TTrendWindowHost: the trend window of one device slot. It creates the window on first use,
// ties its close, show and polling hooks to the slot's network, feeds it at the end of each
// polling pass, and frees it (without asking) when the slot goes. A slot keeps one host and
// forwards its trend window calls to it.
#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace orvex {

class TGenTrendWindow;
class THART_Generic;
class TNetworkDeviceSlot;

class TTrendWindowHost {
public:
    using TCreateWindow =
        std::function<TGenTrendWindow *(QWidget *parent, THART_Generic *device, int32_t devId, int32_t nodeId)>;

    // Without a creator the window is a THARTGenTrendWindow.
    TTrendWindowHost(TNetworkDeviceSlot &slot, QWidget *windowParent, TCreateWindow create = {});
    ~TTrendWindowHost();
    TTrendWindowHost(const TTrendWindowHost &) = delete;
    TTrendWindowHost &operator=(const TTrendWindowHost &) = delete;

    TGenTrendWindow *Window() const;
    // Creates the window when needed and shows it.
    void Show();
    // Hides the window, or with freeWindow frees it. A window that records or saves asks
    // first and is only hidden meanwhile: false then (it reports its end itself).
    bool Close(bool freeWindow);
    // The device's polling pass ended (every command answered or not).
    void PollingPassDone(bool allAnswered);
    void PollingState(int state);

    // The question asked when the user closes a window with points in it.
    static QString CloseQuestion(const QString &windowId);

private:
    void Hook(TGenTrendWindow *w);
    void Unhook(TGenTrendWindow *w);

    TNetworkDeviceSlot &FSlot;
    QPointer<QWidget> FParent;
    TCreateWindow FCreate;
    QPointer<TGenTrendWindow> FWindow;
};

} // namespace orvex
