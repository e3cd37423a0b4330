// SPDX-License-Identifier: GPL-3.0-or-later
// The "Calibration" page of the ZR560 service settings window: the electronic and mechanics
// calibration values bound to the device's parameter list, two or three calibration points
// (the distance the device measured and the real distance of the target), the point
// measurement behind "Get min.", "Get mid." and "Get max." (the device is polled until its
// reading settles), the calculation of the new mechanics speed and offset of measure, the
// default values, and writing them with the unit change and the calibration date. The
// arithmetic is ZR560DistCal's; the page only drives it and the device's batches.
#pragma once

#include "calibration/cal_table.h"
#include "calibration/zr560_dist_cal.h"
#include "app/zr560/stabilizing_wait_form.h"
#include "network/network_types.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace orvex {

class THART_QorZR560;
class THARTNetwork;
class THARTQorZR560PrgWForm;
class TParameterItems;
class TZR560CalMeasValuesFormForZR560SSModifyFrom;
struct THARTNetworkEventLinks;

class TZR560DistCalPage : public QWidget {
    Q_OBJECT
public:
    // serviceWindow: the window disabled while a point is measured.
    TZR560DistCalPage(QWidget *serviceWindow, THARTQorZR560PrgWForm *owner);
    ~TZR560DistCalPage() override;

    // Fields from the parameter list (after a read, a write, a calculation).
    void RefreshBoundFields();
    // Stops polling and forgets the device (the window closes).
    void ReleaseDevice();
    // The window's other page was chosen: a test measurement stops.
    void PageLeft();
    // The window's general "Refresh" ran.
    void GeneralRefresh() { FCalCalcValuesCalculatedButNotDownloaded = false; }
    // The window's general "Write" carried the computed values to the device.
    void CalculatedValuesWritten() { FCalCalcValuesCalculatedButNotDownloaded = false; }
    // The page stored values in the device's list (a calculation, the default values): the
    // window's own fields of those parameters show them from now on.
    std::function<void()> OnCalibrationValuesStored;

    // --- actions (each is a button of the page) ---------------------------------------------
    void SelectLengthUnit(TDistCalUnit unit);
    void SetThreePoints(bool on);
    void GetPoint(TDistCalSelectedPoint point);
    void StartCalculate();
    void SetDefaultValue();
    void CalApply();
    void CalRefresh();
    void PollingOn();
    void PollingOff();
    void ShowMeasureValues();

    // --- state ------------------------------------------------------------------------------
    TDistCalUnit UsedDistCalUnit() const { return FUsedDistCalUnit; }
    uint8_t UsedDistCalUnitCode() const { return FUsedDistCalUnitCode; }
    uint8_t UsedVolCalUnitCode() const { return FUsedVolCalUnitCode; }
    TDistCalSelectedPoint DistCalSelectedPoint() const { return FDistCalSelectedPoint; }
    bool CalCalcLefutott() const { return FCalCalcLefutott; }
    bool CalCalcValuesCalculatedButNotDownloaded() const { return FCalCalcValuesCalculatedButNotDownloaded; }
    bool Measuring() const { return FDistCalProgress || FDistTestMeresProgress; }
    int BeallasiIdo() const { return FBeallasiIdo; }
    void SetBeallasiIdo(int seconds) { FBeallasiIdo = seconds; }
    TZR560DistCalFields Fields() const;
    const TCalTableHolder_V3 &PointList() const { return FPoints; }

    // --- widgets ----------------------------------------------------------------------------
    QDoubleSpinBox *MeasField(TDistCalSelectedPoint point) const;
    QDoubleSpinBox *TargetField(TDistCalSelectedPoint point) const;
    QDoubleSpinBox *ParamField(int number) const;
    QLabel *EOffsetLabel() const { return FEOffset; }
    QPushButton *Button(const QString &objectName) const;
    QCheckBox *AutoSendCalc() const { return FAutoSendCalc; }
    QCheckBox *AutoSendDefault() const { return FAutoSendDefault; }
    QCheckBox *ChangeUnits() const { return FChangeUnits; }
    QCheckBox *ChangeDate() const { return FChangeDate; }
    QRadioButton *UnitRadio(TDistCalUnit unit) const { return unit == tdCalUnitInch ? FInch : FMM; }
    QRadioButton *PointsRadio(bool three) const { return three ? FThree : FTwo; }
    TZR560CalMeasValuesFormForZR560SSModifyFrom *MeasValuesForm() const { return FMeasValuesForm; }
    TStabilizingWaitForm *StabilizingForm() const { return FStabilizingForm; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TBound {
        int number;
        QDoubleSpinBox *spin;
    };
    THART_QorZR560 *Device() const;
    THARTNetwork *Network() const;
    TParameterItems *Params() const;
    void BuildPointList();
    void PollingStartHandler();
    void PollingEndHandler();
    void TimeLimitProgress(int remaining, bool elapsed);
    void SetServiceWindowEnabled(bool on);
    void SettledEvent();
    void AbortClicked();
    void TakeResult();
    void StopMeasurement();
    bool StartPolling(bool timeLimit);
    void AskMeasureSettings();
    void BatchEnded(TSystemStatus status, bool ok);
    bool RunCalBatch(TSystemStatus status);
    void SetPointFieldsUnit();
    QDoubleSpinBox *PointSpin(const QString &name);
    QDoubleSpinBox *BoundSpin(int number);

    QPointer<QWidget> FServiceWindow;
    THARTQorZR560PrgWForm *FOwner;
    TCalTableHolder_V3 FPoints;
    QList<TBound> FBound;
    bool FRefreshing = false;
    std::unique_ptr<THARTNetworkEventLinks> FNetLink;
    THARTNetwork *FLinkedNetwork = nullptr;

    TDistCalUnit FUsedDistCalUnit = tdCalUnit_mm;
    uint8_t FUsedDistCalUnitCode = 49, FUsedVolCalUnitCode = 43;
    TDistCalSelectedPoint FDistCalSelectedPoint = tdCalPoint_NoneNotDef;
    int FBeallasiIdo = ZR560DistCal::kSettleSeconds;
    bool FAutoStopCalMeresWhenBeallasOk = true;
    bool FCalCalcLefutott = false;
    bool FCalCalcValuesCalculatedButNotDownloaded = false;
    bool FDistCalOn = false, FDistCalProgress = false;
    bool FBeallasFigyelesAktiv = false;
    bool FDistTestMeresOn = false, FDistTestMeresProgress = false;
    bool FChangeDevSettingsToCalMeresProgress = false;
    bool FChangeDeviceUnitsProgress = false;
    bool FAllSettingsRW = false;
    bool FPollingOwned = false;

    TZR560CalMeasValuesFormForZR560SSModifyFrom *FMeasValuesForm = nullptr;
    QPointer<TStabilizingWaitForm> FStabilizingForm;

    QRadioButton *FMM, *FInch, *FTwo, *FThree;
    QDoubleSpinBox *FMeasMin, *FMeasMid, *FMeasMax, *FTargetMin, *FTargetMid, *FTargetMax;
    QList<QLabel *> FPointUnits;
    QList<QWidget *> FMiddleWidgets;
    QLabel *FEOffset;
    QCheckBox *FAutoSendCalc, *FAutoSendDefault, *FChangeUnits, *FChangeDate;
    QPushButton *FPollingOnButton, *FPollingOffButton;
};

} // namespace orvex
