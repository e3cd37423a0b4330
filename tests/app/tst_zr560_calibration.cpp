// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560 service window's "Calibration" page against the simulator's ZR560 on a
// pseudo-terminal: a target moved by the simulator, each point measured until the reading
// settles (with the stabilizing window up and the service window's contents disabled),
// the calculation written with the calibration date and read back, and the identity values
// never written. Also the measurement precondition with its offer, a reading that does not
// settle, a settled reading too far from the target, and the default values.
#include "prg_rig.h"

#include "app/zr560/prg_window_zr560.h"
#include "app/zr560/cal_meas_values_form.h"
#include "app/zr560/dist_cal_page.h"
#include "app/zr560/stabilizing_wait_form.h"
#include "app/zr560/zr560_service_form.h"
#include "base/format.h"
#include "calibration/zr560_dist_cal.h"
#include "devices/hart_qor_zr560.h"
#include "network/hart_network.h"
#include "params/param_items.h"
#include "sim/sim_zr560.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

using namespace orvex;
namespace dc = orvex::ZR560DistCal;

namespace {

struct CalPage {
    Zr560Window z;
    TZR560ServiceSettingsModifyForm *s = nullptr;
    TZR560DistCalPage *page = nullptr;

    explicit CalPage(const QStringList &options) : z(options) {}
    bool Open()
    {
        if (!z.Open())
            return false;
        z.w->Button(QStringLiteral("ModifyServiceSettings"))->click();
        s = z.w->ServiceWindow();
        if (!s || !s->isVisible())
            return false;
        s->Pages()->setCurrentIndex(s->Pages()->indexOf(s->CalibrationPage()));
        page = s->CalibrationPage();
        if (!page || !page->isVisible())
            return false;
        // The device in millimetres (the offset of measure is held in its length unit).
        s->LengthUnitCombo()->setCurrentIndex(s->LengthUnitCombo()->findData(49));
        s->VolumeUnitCombo()->setCurrentIndex(s->VolumeUnitCombo()->findData(43));
        s->ChangeUnitsClicked();
        return z.rig.Settled() && z.P(80) == 49.0f;
    }
    // Puts the device's current output into distance mode through the page's offer.
    bool Prepare()
    {
        page->TargetField(tdCalPoint_Min)->setValue(1000);
        z.rig.boxes.queue = {TMessageDlg::Yes};
        page->Button(QStringLiteral("GetMin"))->click();
        return z.rig.Settled() && z.rig.boxes.saw(QString::fromLatin1(dc::kTextSettingsModified));
    }
    // Measures the point with the simulator's target at targetMm; false when it never ended.
    bool Measure(TDistCalSelectedPoint point, double targetMm, int timeoutMs = 30000)
    {
        z.loop.zr560->SetTarget(targetMm);
        page->Button(point == tdCalPoint_Min ? QStringLiteral("GetMin")
                     : point == tdCalPoint_Max ? QStringLiteral("GetMax")
                                               : QStringLiteral("GetMid"))
            ->click();
        if (!page->Measuring())
            return false;
        QElapsedTimer t;
        t.start();
        while (page->Measuring() && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        return !page->Measuring() && z.rig.Settled();
    }
};

} // namespace

class TestZr560Calibration : public QObject {
    Q_OBJECT
private slots:
    void pageTextsAndUnits()
    {
        CalPage c({});
        QVERIFY(c.Open());
        TZR560DistCalPage *p = c.page;
        QCOMPARE(c.s->Pages()->tabText(c.s->Pages()->indexOf(p)), QStringLiteral("Calibration"));
        QVERIFY(p->UnitRadio(tdCalUnit_mm)->isChecked());
        QVERIFY(p->PointsRadio(false)->isChecked());
        QVERIFY(!p->MeasField(tdCalPoint_Middle)->isEnabled());
        QVERIFY(!p->Button(QStringLiteral("GetMid"))->isEnabled());
        QCOMPARE(p->Button(QStringLiteral("StartCalculate"))->text(),
                 QStringLiteral("Start calculate  Mechanics speed & offset value"));
        QCOMPARE(p->Button(QStringLiteral("GetMax"))->toolTip(),
                 QStringLiteral("Get & Set measured distance value from device (Value at maximum)"));
        for (QCheckBox *b : {p->AutoSendCalc(), p->AutoSendDefault(), p->ChangeUnits(), p->ChangeDate()})
            QVERIFY(b->isChecked());
        // The bound fields show the device's values.
        QCOMPARE(float(p->ParamField(48)->value()), c.z.P(48));
        QCOMPARE(float(p->ParamField(47)->value()), c.z.P(47));

        // Three points enable the middle; two clear it again.
        p->PointsRadio(true)->click();
        QVERIFY(p->MeasField(tdCalPoint_Middle)->isEnabled());
        p->MeasField(tdCalPoint_Middle)->setValue(300);
        p->PointsRadio(false)->click();
        QCOMPARE(p->MeasField(tdCalPoint_Middle)->value(), 0.0);

        // inch converts the six fields; choosing the selected unit again converts nothing.
        p->TargetField(tdCalPoint_Max)->setValue(2540);
        p->UnitRadio(tdCalUnitInch)->click();
        QCOMPARE(p->TargetField(tdCalPoint_Max)->value(), 100.0);
        QCOMPARE(p->TargetField(tdCalPoint_Max)->decimals(), 3);
        QCOMPARE(int(p->UsedDistCalUnitCode()), 47);
        QCOMPARE(int(p->UsedVolCalUnitCode()), 40);
        p->UnitRadio(tdCalUnitInch)->click();
        QCOMPARE(p->TargetField(tdCalPoint_Max)->value(), 100.0);
        p->UnitRadio(tdCalUnit_mm)->click();
        QCOMPARE(p->TargetField(tdCalPoint_Max)->value(), 2540.0);
        QCOMPARE(int(p->UsedVolCalUnitCode()), 43);

        // A target out of order is refused before anything is sent.
        p->TargetField(tdCalPoint_Min)->setValue(3000);
        p->TargetField(tdCalPoint_Max)->setValue(2000);
        c.z.loop.Clear();
        c.z.rig.boxes.queue = {TMessageDlg::Yes};
        QVERIFY(c.Prepare()); // the precondition comes first
        c.z.rig.boxes.texts.clear();
        p->TargetField(tdCalPoint_Min)->setValue(3000);
        p->Button(QStringLiteral("GetMax"))->click();
        QCOMPARE(c.z.rig.boxes.texts, QStringList{QString::fromLatin1(dc::kTextFieldIncorrect)});
        QVERIFY(!p->Measuring());
    }

    void measurePreconditionOffer()
    {
        CalPage c({QStringLiteral("target=1000")});
        QVERIFY(c.Open());
        c.z.loop.Clear();
        // Cancel: nothing is sent, nothing measured.
        c.z.rig.boxes.queue = {TMessageDlg::Cancel};
        c.page->TargetField(tdCalPoint_Min)->setValue(1000);
        c.page->Button(QStringLiteral("GetMin"))->click();
        QVERIFY(c.z.rig.Settled());
        QCOMPARE(c.z.rig.boxes.texts, QStringList{Fmt(dc::kTextSettingsUnsuitable, 5.0)});
        QVERIFY(c.z.loop.heard.isEmpty());
        QVERIFY(!c.page->Measuring());
        // Yes writes distance mode and 5 s damping; the click ends there.
        c.z.rig.boxes.texts.clear();
        QVERIFY(c.Prepare());
        QCOMPARE(c.z.loop.LastData(34), QByteArray::fromHex("40a00000")); // 5.0
        QCOMPARE(c.z.P(11), 1.0f);
        QCOMPARE(c.z.P(18), 5.0f);
        QVERIFY(!c.page->Measuring());
        QCOMPARE(c.page->MeasField(tdCalPoint_Min)->value(), 0.0);
        QCOMPARE(c.z.loop.Requests(161), 0);
    }

    void twoPointCalibrationWritesSpeedAndOffset()
    {
        // The device's true speed differs from its P48 by 0.1 %.
        CalPage c({QStringLiteral("truespeed=1.001")});
        QVERIFY(c.Open());
        QVERIFY(c.Prepare());
        TZR560DistCalPage *p = c.page;
        p->TargetField(tdCalPoint_Min)->setValue(1000);
        p->TargetField(tdCalPoint_Max)->setValue(5000);
        c.z.rig.boxes.texts.clear();

        // While measuring: the stabilizing window with the time left, the page disabled.
        c.z.loop.zr560->SetTarget(1000);
        p->Button(QStringLiteral("GetMin"))->click();
        QVERIFY(p->Measuring());
        QVERIFY(p->StabilizingForm() && p->StabilizingForm()->isVisible());
        QCOMPARE(p->StabilizingForm()->windowTitle(), QStringLiteral("Stabilizing..."));
        QCOMPARE(p->StabilizingForm()->TimeLabel()->text(), QStringLiteral("0:45"));
        QVERIFY(!c.s->Pages()->isEnabled());
        QVERIFY(p->MeasValuesForm()->isVisible());
        QCOMPARE(p->MeasValuesForm()->DisplayMode(), tDispMode_CalMeasureMode);
        QTRY_VERIFY_WITH_TIMEOUT(!p->Measuring(), 30000);
        QVERIFY(c.z.rig.Settled());
        QVERIFY2(c.z.rig.boxes.texts.isEmpty(), qPrintable(c.z.rig.boxes.texts.join(QLatin1Char('|'))));
        QVERIFY(c.s->Pages()->isEnabled());
        QVERIFY(!p->StabilizingForm());
        QVERIFY(!p->MeasValuesForm()->isVisible());
        // (1000 + 263) x 1.001 - 263
        QVERIFY2(qAbs(p->MeasField(tdCalPoint_Min)->value() - 1001.263) < 0.5,
                 qPrintable(QString::number(p->MeasField(tdCalPoint_Min)->value())));
        QCOMPARE(p->DistCalSelectedPoint(), tdCalPoint_NoneNotDef);

        QVERIFY(c.Measure(tdCalPoint_Max, 5000));
        QVERIFY2(c.z.rig.boxes.texts.isEmpty(), qPrintable(c.z.rig.boxes.texts.join(QLatin1Char('|'))));
        QVERIFY(qAbs(p->MeasField(tdCalPoint_Max)->value() - 5005.263) < 0.5);

        // Calculated and sent at once (with the date and the unit change).
        c.z.loop.Clear();
        const QDate today = QDate::currentDate();
        p->Button(QStringLiteral("StartCalculate"))->click();
        QVERIFY(c.z.rig.Settled());
        QVERIFY2(c.z.rig.boxes.texts.isEmpty(), qPrintable(c.z.rig.boxes.texts.join(QLatin1Char('|'))));
        QVERIFY(p->CalCalcLefutott());
        QVERIFY(!p->CalCalcValuesCalculatedButNotDownloaded());
        QCOMPARE(c.z.loop.Requests(18), 1);
        QCOMPARE(c.z.w->Device()->Date().date(), today);
        // The identity values (serial number, commission numbers, ...) are not written.
        QCOMPARE(c.z.loop.Requests(161), 0);
        // ΔS / ΔT = 4004 / 4000; offset (263 + 1001) / 1.001 - 1000.
        const float speed = float(4004.0 / 4000.0);
        QCOMPARE(c.z.loop.zr560->MechCalSpeed(), speed);
        QVERIFY2(qAbs(c.z.loop.zr560->OffsetOfMeasureMm() - 262.737f) < 0.01f,
                 qPrintable(QString::number(c.z.loop.zr560->OffsetOfMeasureMm())));
        QCOMPARE(float(p->ParamField(48)->value()), speed);

        // Read back: the list holds what the device holds.
        c.z.w->Params()->SetPValue(48, 1.0f);
        p->Button(QStringLiteral("CalRefresh"))->click();
        QVERIFY(c.z.rig.Settled());
        QCOMPARE(c.z.P(48), speed);
        QCOMPARE(c.z.P(45), c.z.loop.zr560->OffsetOfMeasureMm());

        // The calibrated device now reports the target.
        c.z.loop.zr560->SetTarget(3000);
        QVERIFY(qAbs(c.z.loop.zr560->ReportedTargetMm() - 3000.0) < 1.0);
    }

    void failedMeasurements_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<double>("target");
        QTest::addColumn<QString>("message");
        QTest::newRow("not stable") << "noise=300" << 1000.0 << QString::fromLatin1(dc::kTextNotStable);
        QTest::newRow("too far") << "" << 2000.0 << Fmt(dc::kTextTooFar, 500.0, QStringLiteral("mm"));
    }
    void failedMeasurements()
    {
        QFETCH(QString, options);
        QFETCH(double, target);
        QFETCH(QString, message);
        CalPage c(options.isEmpty() ? QStringList{} : QStringList{options});
        QVERIFY(c.Open());
        QVERIFY(c.Prepare());
        c.page->SetBeallasiIdo(3);
        c.page->TargetField(tdCalPoint_Min)->setValue(1000);
        c.z.rig.boxes.texts.clear();
        QVERIFY(c.Measure(tdCalPoint_Min, target));
        QCOMPARE(c.z.rig.boxes.texts, QStringList{message});
        QCOMPARE(c.page->MeasField(tdCalPoint_Min)->value(), 0.0);
        QCOMPARE(c.page->DistCalSelectedPoint(), tdCalPoint_Min);
        QVERIFY(c.s->Pages()->isEnabled());
    }

    void abortStopsWithoutResult()
    {
        CalPage c({QStringLiteral("noise=300")});
        QVERIFY(c.Open());
        QVERIFY(c.Prepare());
        c.page->TargetField(tdCalPoint_Min)->setValue(1000);
        c.z.rig.boxes.texts.clear();
        c.z.loop.zr560->SetTarget(1000);
        c.page->Button(QStringLiteral("GetMin"))->click();
        QVERIFY(c.page->Measuring());
        c.z.rig.boxes.queue = {TMessageDlg::Yes};
        c.page->StabilizingForm()->AbortButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!c.page->Measuring(), 5000);
        QVERIFY(c.z.rig.Settled());
        QCOMPARE(c.z.rig.boxes.texts, QStringList{QString::fromLatin1(dc::kTextAbort)});
        QCOMPARE(c.page->DistCalSelectedPoint(), tdCalPoint_NoneNotDef);
        QCOMPARE(c.page->MeasField(tdCalPoint_Min)->value(), 0.0);
        QVERIFY(c.s->Pages()->isEnabled());
    }

    void pollingOnShowsTheMeasuredValues()
    {
        CalPage c({QStringLiteral("target=2000")});
        QVERIFY(c.Open());
        TZR560DistCalPage *p = c.page;
        p->Button(QStringLiteral("PollingOn"))->click();
        QVERIFY(p->Measuring());
        QVERIFY(p->Button(QStringLiteral("PollingOn"))->isChecked());
        QVERIFY(!p->Button(QStringLiteral("PollingOff"))->isChecked());
        TZR560CalMeasValuesFormForZR560SSModifyFrom *m = p->MeasValuesForm();
        QVERIFY(m->isVisible());
        QCOMPARE(m->windowTitle(), QStringLiteral("Measured values..."));
        QCOMPARE(m->DisplayMode(), tDispMode_NormalMeasureMode);
        QVERIFY(m->ValuesGroup()->isVisible());
        QVERIFY(!p->StabilizingForm()); // no time limit, no wait window
        QTRY_COMPARE_WITH_TIMEOUT(m->SecondaryLabel()->text(), QStringLiteral("2000.000 mm"), 10000);
        QCOMPARE(m->RealDistanceLabel()->text(), QStringLiteral("2000.000"));
        // Leaving the page stops it.
        c.s->Pages()->setCurrentIndex(0);
        QTRY_VERIFY_WITH_TIMEOUT(!p->Measuring(), 5000);
        QVERIFY(c.z.rig.Settled());
        QVERIFY(!m->isVisible());
        QVERIFY(!p->Button(QStringLiteral("PollingOn"))->isChecked());
        QVERIFY(!c.z.w->Network()->PollingNoWindowModeEnabled());
        QVERIFY(!c.z.w->Network()->PollingStateIsProgress());
        QCOMPARE(c.z.rig.boxes.texts, QStringList{});
    }

    void pointMeasuredWhileTestPollingRuns()
    {
        CalPage c({QStringLiteral("target=1000")});
        QVERIFY(c.Open());
        QVERIFY(c.Prepare());
        TZR560DistCalPage *p = c.page;
        p->Button(QStringLiteral("PollingOn"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(p->MeasValuesForm()->SecondaryLabel()->text(), QStringLiteral("1000.000 mm"), 10000);
        // "Get min." stops the test measurement and measures the point.
        c.z.rig.boxes.texts.clear();
        p->Button(QStringLiteral("GetMin"))->click();
        QVERIFY(p->Measuring());
        QTRY_VERIFY_WITH_TIMEOUT(!p->Measuring(), 30000);
        QVERIFY(c.z.rig.Settled());
        QCOMPARE(c.z.rig.boxes.texts, QStringList{});
        QCOMPARE(p->MeasField(tdCalPoint_Min)->value(), 1000.0);
        QVERIFY(c.s->Pages()->isEnabled());
        QVERIFY(!c.z.w->Network()->PollingNoWindowModeEnabled());
    }

    void serviceWriteCarriesTheCalculation();
    void threePointCalibrationWithTheMiddlePoint();
    void showMeasureValuesOnlyShowsTheWindow();

    void defaultValuesSent()
    {
        CalPage c({});
        QVERIFY(c.Open());
        c.z.w->Params()->SetPValue(48, 1.2f);
        c.z.w->Params()->SetPValue(47, 1.6f);
        c.page->RefreshBoundFields();
        c.z.loop.Clear();
        c.z.rig.boxes.queue = {TMessageDlg::Yes};
        c.page->Button(QStringLiteral("SetDefaultValue"))->click();
        QVERIFY(c.z.rig.Settled());
        QCOMPARE(c.z.rig.boxes.texts, QStringList{QString::fromLatin1(dc::kTextSetDefault)});
        QCOMPARE(c.z.P(48), 1.0f);
        QCOMPARE(c.z.P(47), 1.5189f);
        QCOMPARE(c.z.loop.zr560->MechCalSpeed(), 1.0f);
        QCOMPARE(c.z.loop.Requests(161), 0);
        QVERIFY(!c.page->CalCalcLefutott());
    }
};

// The computed values not sent by the page (no auto send) go with the window's general
// "Write": with the damping the page writes, the calibration date and the unit change,
// and never the identity values. Before, the window's own fields of them were stale and
// the general "Write" sent the old values back.
void TestZr560Calibration::serviceWriteCarriesTheCalculation()
{
    CalPage c({QStringLiteral("truespeed=1.001")});
    QVERIFY(c.Open());
    // The device's volumes in litres: the page's unit change puts them back to m3.
    c.s->VolumeUnitCombo()->setCurrentIndex(c.s->VolumeUnitCombo()->findData(41));
    c.s->ChangeUnitsClicked();
    QVERIFY(c.z.rig.Settled());
    QCOMPARE(c.z.P(81), 41.0f);
    QVERIFY(c.Prepare());
    TZR560DistCalPage *p = c.page;
    p->AutoSendCalc()->setChecked(false);
    QVERIFY(p->ChangeDate()->isChecked() && p->ChangeUnits()->isChecked());
    p->TargetField(tdCalPoint_Min)->setValue(1000);
    p->TargetField(tdCalPoint_Max)->setValue(5000);
    c.z.rig.boxes.texts.clear();
    QVERIFY(c.Measure(tdCalPoint_Min, 1000));
    QVERIFY(c.Measure(tdCalPoint_Max, 5000));
    c.z.loop.Clear();
    p->Button(QStringLiteral("StartCalculate"))->click();
    QVERIFY(c.z.rig.Settled());
    QVERIFY2(c.z.rig.boxes.texts.isEmpty(), qPrintable(c.z.rig.boxes.texts.join(QLatin1Char('|'))));
    QVERIFY(p->CalCalcValuesCalculatedButNotDownloaded());
    QCOMPARE(c.z.loop.Requests(18), 0);
    QCOMPARE(c.z.loop.zr560->MechCalSpeed(), 1.0f);
    const float speed = float(4004.0 / 4000.0);
    // The window's own field shows the computed value.
    QCOMPARE(c.s->Field(48)->text(), QString::number(double(speed), 'g', 7));

    c.s->Pages()->setCurrentIndex(0);
    QVERIFY(c.s->WriteClicked());
    QVERIFY(c.z.rig.Settled());
    QVERIFY2(c.z.rig.boxes.texts.isEmpty(), qPrintable(c.z.rig.boxes.texts.join(QLatin1Char('|'))));
    QVERIFY(!p->CalCalcValuesCalculatedButNotDownloaded());
    QCOMPARE(c.z.loop.zr560->MechCalSpeed(), speed);
    QVERIFY2(qAbs(c.z.loop.zr560->OffsetOfMeasureMm() - 262.737f) < 0.01f,
             qPrintable(QString::number(c.z.loop.zr560->OffsetOfMeasureMm())));
    QCOMPARE(c.z.loop.Requests(18), 1);
    QCOMPARE(c.z.w->Device()->Date().date(), QDate::currentDate());
    QCOMPARE(c.z.loop.Requests(161), 0);
    QCOMPARE(c.z.P(18), float(dc::kWriteDamping));
    QCOMPARE(c.z.P(81), 43.0f);
    QCOMPARE(c.z.P(48), speed);

    // Nothing computed is left: a second "Write" with nothing changed sends nothing.
    c.z.loop.Clear();
    QVERIFY(!c.s->WriteClicked());
    QVERIFY(c.z.rig.Settled());
    QCOMPARE(c.z.loop.Requests(18), 0);
}

// A three-point calibration: "Get mid." and the middle fields only with three points,
// the middle point measured and taken into the calculation.
void TestZr560Calibration::threePointCalibrationWithTheMiddlePoint()
{
    CalPage c({QStringLiteral("truespeed=1.001")});
    QVERIFY(c.Open());
    QVERIFY(c.Prepare());
    TZR560DistCalPage *p = c.page;
    QVERIFY(!p->Button(QStringLiteral("GetMid"))->isEnabled());
    QVERIFY(!p->MeasField(tdCalPoint_Middle)->isEnabled());
    p->PointsRadio(true)->click();
    QVERIFY(p->Button(QStringLiteral("GetMid"))->isEnabled());
    QVERIFY(p->TargetField(tdCalPoint_Middle)->isEnabled());
    p->TargetField(tdCalPoint_Min)->setValue(1000);
    p->TargetField(tdCalPoint_Middle)->setValue(3000);
    p->TargetField(tdCalPoint_Max)->setValue(5000);
    c.z.rig.boxes.texts.clear();
    QVERIFY(c.Measure(tdCalPoint_Min, 1000));
    QVERIFY(c.Measure(tdCalPoint_Middle, 3000));
    QVERIFY(c.Measure(tdCalPoint_Max, 5000));
    QVERIFY2(c.z.rig.boxes.texts.isEmpty(), qPrintable(c.z.rig.boxes.texts.join(QLatin1Char('|'))));
    // (3000 + 263) x 1.001 - 263
    QVERIFY2(qAbs(p->MeasField(tdCalPoint_Middle)->value() - 3003.263) < 0.5,
             qPrintable(QString::number(p->MeasField(tdCalPoint_Middle)->value())));
    QCOMPARE(p->PointList().Count(), 3);

    p->Button(QStringLiteral("StartCalculate"))->click();
    QVERIFY(c.z.rig.Settled());
    QVERIFY2(c.z.rig.boxes.texts.isEmpty(), qPrintable(c.z.rig.boxes.texts.join(QLatin1Char('|'))));
    QVERIFY(p->CalCalcLefutott());
    // The calibrated device reports each target, the middle one too.
    for (double target : {1000.0, 3000.0, 5000.0}) {
        c.z.loop.zr560->SetTarget(target);
        QVERIFY2(qAbs(c.z.loop.zr560->ReportedTargetMm() - target) < 1.0,
                 qPrintable(QString::number(c.z.loop.zr560->ReportedTargetMm())));
    }

    // A middle target outside the two others is refused before anything is measured.
    p->TargetField(tdCalPoint_Middle)->setValue(6000);
    c.z.rig.boxes.texts.clear();
    p->Button(QStringLiteral("GetMid"))->click();
    QVERIFY(!p->Measuring());
    QCOMPARE(c.z.rig.boxes.texts, QStringList{QStringLiteral("The value of the entered field is incorrect!")});

    // Back to two points: the middle values are cleared and out of the list.
    p->PointsRadio(false)->click();
    QCOMPARE(p->MeasField(tdCalPoint_Middle)->value(), 0.0);
    QCOMPARE(p->TargetField(tdCalPoint_Middle)->value(), 0.0);
    QVERIFY(!p->Button(QStringLiteral("GetMid"))->isEnabled());
}

// "Show measure values" only shows the measured values window: nothing is polled.
void TestZr560Calibration::showMeasureValuesOnlyShowsTheWindow()
{
    CalPage c({QStringLiteral("target=2000")});
    QVERIFY(c.Open());
    TZR560DistCalPage *p = c.page;
    QVERIFY(!p->MeasValuesForm()->isVisible());
    c.z.loop.Clear();
    p->Button(QStringLiteral("ShowMeasureValues"))->click();
    QVERIFY(p->MeasValuesForm()->isVisible());
    QTest::qWait(300);
    QVERIFY(c.z.rig.Settled());
    QVERIFY(!p->Measuring());
    QVERIFY(!c.z.w->Network()->PollingStateIsProgress());
    QCOMPARE(c.z.loop.Requests(48) + c.z.loop.Requests(2) + c.z.loop.Requests(3), 0);
    QCOMPARE(c.z.rig.boxes.texts, QStringList{});
}

QTEST_MAIN(TestZr560Calibration)
#include "tst_zr560_calibration.moc"
