// SPDX-License-Identifier: GPL-3.0-or-later
// TZR560CalMeasValuesForm ("Measured values..."): follows the distance a ZR560 reports while
// it is polled, shows it with the mean of the settling statistics, whether it grows, drops
// or has settled, and how far it lies from the calibration target. The settling itself is
// decided by TZR560CalMeasTracker. TZR560CalMeasValuesFormForZR560SSModifyFrom is the
// service window's variant: it also shows the device's measured values.
#pragma once

#include "calibration/zr560_cal_meas.h"

#include <QDialog>
#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QProgressBar;

namespace orvex {

class THART_QorZR560;
class THARTNetwork;
class TMeasBlockEventsLink;
struct THARTNetworkEventLinks;

class TZR560CalMeasValuesForm : public QDialog {
    Q_OBJECT
public:
    explicit TZR560CalMeasValuesForm(QWidget *parent);
    ~TZR560CalMeasValuesForm() override;

    // A new device replaces the old one; its network comes along.
    void SetDeviceHART(THART_QorZR560 *device, THARTNetwork *network);
    THART_QorZR560 *DeviceHART() const { return FDeviceHart; }
    virtual void Init(bool aColorNotChanged);
    virtual void ClearScreenValues();

    TZR560CalMeasTracker &Tracker() { return FTracker; }
    const TZR560CalMeasTracker &Tracker() const { return FTracker; }
    void SetTarget(float v) { FTracker.Target = v; }
    void SetTargetTartomany(float v) { FTracker.TargetTartomany = v; }
    void SetValueTargetMegengedettElterese(float v) { FTracker.ValueTargetMegengedettElterese = v; }
    void SetUsedTargetUnitCode(uint8_t code);
    void SetUsedOffsetUnitCode(uint8_t code) { FTracker.SetUsedOffsetUnitCode(code); }
    void SetOffsetValue(float v);
    void SetOffsetUsedOn(bool on);
    void SetBeallasOkDoEventAtAttention(bool on);
    void SetFloatSzamFormatum(const QString &f) { FFloatSzamFormatum = f; }
    QString FloatSzamFormatum() const { return FFloatSzamFormatum; }
    std::function<void()> OnBeallasOkAttentionLimitUp;

    bool LevelLost() const;
    bool IsBeallasReallyOk() const { return FTracker.IsBeallasReallyOk(); }
    bool BeallasOk() const { return FTracker.BeallasOk(); }
    double MeasuredDist() const { return FTracker.MeasuredDist(); }
    QString AktUnitCodeStr() const;

    QLabel *DistanceLabel() const { return FDistance; }
    QLabel *RealDistanceLabel() const { return FRealDistance; }
    QLabel *Lamp() const { return FLamp; }

protected:
    // After every refresh of the device's measured values.
    virtual void MeasUpdated();
    virtual void PollingProgress(int devIndex, int state);
    virtual void PollingError(const QString &) {}
    virtual void NoMorePollingError() {}
    void SetDistanceColour(const QString &colour);

    THART_QorZR560 *FDeviceHart = nullptr;
    THARTNetwork *FHartNetwork = nullptr;
    QString FFloatSzamFormatum = QStringLiteral("%0.0f");
    QLabel *FCaption;
    QLabel *FDistance;
    QLabel *FDistanceUnit;
    QLabel *FUp;
    QLabel *FDown;
    QLabel *FSquare;
    QLabel *FLamp;
    QLabel *FRealDistance;
    QLabel *FRealDistanceUnit;
    QLabel *FOffsetActive;
    QLabel *FAutoStart;

private:
    void Detach();
    void UpdateOffsetText();
    TZR560CalMeasTracker FTracker;
    std::unique_ptr<TMeasBlockEventsLink> FMeasBlockLink;
    std::unique_ptr<THARTNetworkEventLinks> FHARTNetworkLink;
};

enum TDisplayModeType { tDispMode_NormalMeasureMode, tDispMode_CalMeasureMode };

class TZR560CalMeasValuesFormForZR560SSModifyFrom : public TZR560CalMeasValuesForm {
    Q_OBJECT
public:
    explicit TZR560CalMeasValuesFormForZR560SSModifyFrom(QWidget *parent);
    void SetDisplayMode(TDisplayModeType mode);
    TDisplayModeType DisplayMode() const { return FDisplayMode; }
    void Init(bool aColorNotChanged) override;
    void ClearScreenValues() override;

    QGroupBox *ValuesGroup() const { return FGroup; }
    QLabel *DeviceStatusLabel() const { return FDevStatus; }
    QLabel *PrimaryLabel() const { return FPV; }
    QLabel *SecondaryLabel() const { return FSV; }

protected:
    void MeasUpdated() override;
    void PollingProgress(int devIndex, int state) override;
    void PollingError(const QString &text) override;
    void NoMorePollingError() override;

private:
    TDisplayModeType FDisplayMode = tDispMode_NormalMeasureMode;
    QGroupBox *FGroup;
    QLabel *FPV, *FCurrent, *FSV, *FTV, *FQV, *F4mA, *F20mA, *FUpdated, *FLevelStatus, *FDevStatus;
    QProgressBar *FPVBar, *FCurrentBar;
};

} // namespace orvex
