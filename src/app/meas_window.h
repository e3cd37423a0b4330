// SPDX-License-Identifier: GPL-3.0-or-later
// Measurement windows: the last measured values of one device while polling runs. The
// generic window serves any HART device, the ZR560 window adds the level status line.
// They read the device's measurement block and identity; the device slot owns them.
#pragma once

#include <QDateTime>
#include <QWidget>
#include <cstdint>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QTimer;

namespace orvex {

class THART_Generic;
class TRoundLamp;
class TAdditionalTransmitterStatusAndErrorZR560;

// Keeps a device window on its screen and off the main window's menu bar.
void KeepWindowInView(QWidget *window, const QWidget *mainWindow);
// The measurement windows stand in a column this wide (with their frames): beside the
// main window when the screen has room for it, else over the main window's right edge.
constexpr int kMeasWindowColumn = 380;
// Where the measurement window of a device opens (height 0: its own).
QRect MeasWindowPlace(const QRect &mainFrame, const QRect &screenArea, int devIndex);
// The main window's first size on a screen: narrowed, when the screen is small, so that
// the measurement window column fits beside it.
QRect MainWindowFirstPlace(const QSize &wanted, const QRect &screenArea);

struct TMyDeviceConnectID {
    int32_t MyNodeID = -1;
    int32_t MyDevID = -1;
};

class TGenericMeasWForm : public QWidget {
    Q_OBJECT
public:
    TGenericMeasWForm(QWidget *parent, THART_Generic *device, TMyDeviceConnectID id, const QRect &geometry);
    ~TGenericMeasWForm() override;

    TMyDeviceConnectID MyConnectID() const { return FMyConnectID; }
    THART_Generic *Device() const { return FDevice; }

    void RefreshMeasWindowCaption();
    virtual void UpdateMeasValueInWindow();
    // New values came in: shown now, or at the end of the running repaint interval (a few
    // times a second at most), or when the window is shown again.
    void ScheduleMeasValueUpdate();
    // Sets the lamp from a polling progress state. A device that did not answer (states 5,
    // 6 and 8) keeps the lamp red while it is asked again, until it answers (state 3).
    void RefreshPollingState(int state);
    // Polling ended or the window closed: the lamp goes off and forgets the missing answer.
    void ResetPollingState();
    // The lamp colour now shown; invalid when the lamp is off.
    QColor PollingLampColor() const { return FLampColor; }
    // The values shown are the device's last valid ones; false greys them ("Not valid").
    bool ValuesShownValid() const { return FValuesShownValid; }

    void SetDeviceInfoBoxOn(bool on);
    bool DeviceInfoBoxOn() const { return FDeviceInfoOn; }
    void SetDeviceErrorBoxOn(bool on);
    bool DeviceErrorBoxOn() const { return FDeviceErrOn; }
    void SetDevieStatusBoxOn(bool on);
    bool DevieStatusBoxOn() const { return FDeviceStatusOn; }
    void SetDevieStatusANDErrorBoxOn(bool on);
    bool DevieStatusANDErrorBoxOn() const { return FDeviceErrANDStatus; }
    void SetRelayBoxOn(bool on);
    bool RelayBoxOn() const { return FRelayOn; }
    // Stores the error display; redraws only when the flag or the text changes.
    void SetDeviceErrorModeAndRefresh(bool error_on, const QString &error_msg);
    bool DeviceErrorModeOn() const { return FDeviceErrorModeOn; }
    QString DeviceErrorMsg() const { return FDeviceErrorMsg; }
    int ErrorRedraws() const { return FErrorRedraws; }

    // Recorded values: "Last update:" shows this moment instead of the time they came in
    // (null: the time they came in).
    void SetValuesTime(const QDateTime &when) { FValuesTime = when; }

    // Field texts (for tests and the screenshot).
    QString FieldText(const QString &caption) const;
    QLineEdit *Field(const QString &caption) const;

    // The user closed the window (it is only hidden).
    std::function<void(TGenericMeasWForm *sender)> OnMeasWindowClose;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QLineEdit *AddField(QGroupBox *box, const QString &caption);
    void UpdateBoxes();
    void RedrawError();
    void RepaintTimerExpired();

    TMyDeviceConnectID FMyConnectID;
    THART_Generic *FDevice;
    bool FDeviceInfoOn = false;
    bool FDeviceErrOn = false;
    bool FDeviceStatusOn = false;
    bool FDeviceErrANDStatus = false;
    bool FRelayOn = false;
    bool FDeviceErrorModeOn = false;
    QString FDeviceErrorMsg;
    int FErrorRedraws = 0;
    QColor FLampColor;
    bool FLampHeldRed = false;
    bool FValuesShownValid = true;
    QRect FPlace;
    QTimer *FRepaintTimer;
    bool FValuesPending = false;
    QDateTime FValuesTime;

    QGroupBox *FDeviceBox;
    QGroupBox *FMeasBox;
    QGroupBox *FRelayBox;
    QGroupBox *FErrorBox;
    QGroupBox *FStatusBox;
    QLabel *FRelayText;
    QLabel *FErrorText;
    QLabel *FStatusText;
    TRoundLamp *FLamp;
    QMenu *FMenu;
    QAction *FActInfo;
    QAction *FActRelay;
};

// The generic window with the measurement group laid out for graphics-free display.
class TGenericMeasWFormGenGraphic : public TGenericMeasWForm {
    Q_OBJECT
public:
    TGenericMeasWFormGenGraphic(QWidget *parent, THART_Generic *device, TMyDeviceConnectID id,
                                const QRect &geometry);
    void UpdateMeasValueInWindow() override;

protected:
    virtual QString CurrentText() const;
    // Greys the value fields when the block's values are not valid, with a hint saying so.
    void MarkValuesValid(bool valid);

    QLineEdit *FPV;
    QLineEdit *FCurrent;
    QLineEdit *FSV;
    QLineEdit *FTV;
    QLineEdit *FQV;
};

class THARTGenericMeasWForm : public TGenericMeasWFormGenGraphic {
    Q_OBJECT
public:
    using TGenericMeasWFormGenGraphic::TGenericMeasWFormGenGraphic;
};

class THARTQorZR560MeasWForm : public TGenericMeasWFormGenGraphic {
    Q_OBJECT
public:
    THARTQorZR560MeasWForm(QWidget *parent, THART_Generic *device, TAdditionalTransmitterStatusAndErrorZR560 *status,
                           TMyDeviceConnectID id, const QRect &geometry);
    void UpdateMeasValueInWindow() override;
    // "Level Lost, Tank Full" from the level status bits.
    static QString LevelStatusText(bool tankFull, bool tankEmpty, bool levelLost);
    QString StatusLineText() const;
    bool PrimaryValueHighlighted() const { return FPVHighlighted; }
    void SetStatusHolder(TAdditionalTransmitterStatusAndErrorZR560 *status) { FStatus = status; }

protected:
    QString CurrentText() const override;

private:
    TAdditionalTransmitterStatusAndErrorZR560 *FStatus;
    QLineEdit *FStatusLine;
    bool FPVHighlighted = false;
};

} // namespace orvex
