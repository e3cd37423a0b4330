// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/zr560/dist_cal_page.h"

#include "app/message_dlg.h"
#include "app/zr560/prg_window_zr560.h"
#include "app/zr560/cal_meas_values_form.h"
#include "app/zr560/stabilizing_wait_form.h"
#include "base/format.h"
#include "devices/hart_qor_zr560.h"
#include "devices/zr560_rules.h"
#include "network/hart_network.h"
#include "params/param_holder.h"
#include "params/param_items.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvex {

namespace dc = ZR560DistCal;

namespace {

// Turns a UTF-8 C string into a QString. It is used for the Get button hints, whose "&&" escapes
// are collapsed to a single "&" where it is called.
QString Amp(const char *text) { return QString::fromUtf8(text); }

} // namespace

// The page is built in stacked sections: calibration settings bound to the parameter list, unit
// and point count, the measured and target point columns, calculation and defaults, and the free
// test polling buttons. The measured values window is created as a window of the service window,
// and polling events of the owner's network are hooked. FNetLink is made in the initializer
// because the handlers assigned near the end are stored in it.
TZR560DistCalPage::TZR560DistCalPage(QWidget *serviceWindow, THARTQorZR560PrgWForm *owner)
    : QWidget(nullptr), FServiceWindow(serviceWindow), FOwner(owner),
      FNetLink(std::make_unique<THARTNetworkEventLinks>())
{
    setObjectName(QStringLiteral("CalibrationPage"));
    auto *v = new QVBoxLayout(this);

    // The calibration settings bound to the parameter list.
    auto *settings = new QGroupBox(QStringLiteral("Calibration settings"));
    auto *sg = new QGridLayout(settings);
    // This row counter is shared by reference with the bound lambda. Each call takes one grid row
    // and advances it, so the Refresh/Apply row lands below the last bound field.
    int row = 0;
    FEOffset = new QLabel(QStringLiteral("-"));
    FEOffset->setObjectName(QStringLiteral("P44"));
    sg->addWidget(new QLabel(QStringLiteral("Electronic offset:")), row, 0);
    sg->addWidget(FEOffset, row++, 1);
    // Adds a caption, a spin box bound to the parameter and a unit label named "P<number>Unit".
    // RefreshBoundFields looks labels up by that name to relabel the offset's unit.
    auto bound = [&](int number, const QString &caption, const QString &unit) {
        sg->addWidget(new QLabel(caption), row, 0);
        sg->addWidget(BoundSpin(number), row, 1);
        auto *u = new QLabel(unit);
        u->setObjectName(QStringLiteral("P%1Unit").arg(number));
        sg->addWidget(u, row++, 2);
    };
    bound(zp_ElecOffsetValue, QStringLiteral("Electronic offset ref.:"), QStringLiteral("mV"));
    bound(zp_ElecCalSpeed, QStringLiteral("Electronic speed calibration:"), QStringLiteral("uSec/mm"));
    bound(zp_MechCalSpeed, QStringLiteral("Mechanics speed calibration:"), QStringLiteral("uSec/mm"));
    // The unit is left empty here; RefreshBoundFields fills it from the device's name for the
    // service length unit.
    bound(zp_OffsetOfMeasure, QStringLiteral("Offset of measure:"), QString());
    auto *srow = new QHBoxLayout;
    auto *refresh = new QPushButton(QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("CalRefresh"));
    connect(refresh, &QPushButton::clicked, this, [this] { CalRefresh(); });
    auto *apply = new QPushButton(QStringLiteral("Apply"));
    apply->setObjectName(QStringLiteral("CalApply"));
    connect(apply, &QPushButton::clicked, this, [this] { CalApply(); });
    srow->addWidget(refresh);
    srow->addWidget(apply);
    srow->addStretch(1);
    sg->addLayout(srow, row++, 0, 1, 3);
    v->addWidget(settings);

    // Unit and number of points.
    auto *top = new QHBoxLayout;
    auto *unitBox = new QGroupBox(QStringLiteral("Selected Length Unit"));
    auto *ub = new QHBoxLayout(unitBox);
    FMM = new QRadioButton(QStringLiteral("mm"));
    FMM->setObjectName(QStringLiteral("UnitMM"));
    FInch = new QRadioButton(QStringLiteral("inch"));
    FInch->setObjectName(QStringLiteral("UnitInch"));
    // These are the starting choices. SetThreePoints(false) and SetPointFieldsUnit at the end of
    // the constructor bring the fields in line with them.
    FMM->setChecked(true);
    ub->addWidget(FMM);
    ub->addWidget(FInch);
    // The clicked signal fires only on user clicks, not on setChecked. So the setChecked call
    // inside SelectLengthUnit does not re-enter it, and the same holds for SetThreePoints.
    connect(FMM, &QRadioButton::clicked, this, [this] { SelectLengthUnit(tdCalUnit_mm); });
    connect(FInch, &QRadioButton::clicked, this, [this] { SelectLengthUnit(tdCalUnitInch); });
    auto *pointsBox = new QGroupBox(QStringLiteral("Number of calibration points"));
    pointsBox->setToolTip(QStringLiteral("3 = Using the middle point"));
    auto *pb = new QHBoxLayout(pointsBox);
    FTwo = new QRadioButton(QStringLiteral("2"));
    FTwo->setObjectName(QStringLiteral("TwoPoints"));
    FThree = new QRadioButton(QStringLiteral("3"));
    FThree->setObjectName(QStringLiteral("ThreePoints"));
    FTwo->setChecked(true);
    pb->addWidget(FTwo);
    pb->addWidget(FThree);
    connect(FTwo, &QRadioButton::clicked, this, [this] { SetThreePoints(false); });
    connect(FThree, &QRadioButton::clicked, this, [this] { SetThreePoints(true); });
    top->addWidget(unitBox);
    top->addWidget(pointsBox);
    v->addLayout(top);

    // The points.
    const QString hints[] = {QStringLiteral("Distance value at minimum point"),
                             QStringLiteral("Distance value in the middle range"),
                             QStringLiteral("Distance value at maximum point")};
    const QString captions[] = {QStringLiteral("Value at minimum:"), QStringLiteral("Value at middle:"),
                                QStringLiteral("Value at maximum:")};
    // Builds one column of three rows (min, middle, max) and writes the created spin boxes into
    // spins. With gets it also adds Get buttons that start a point measurement. Every row's unit
    // label goes into FPointUnits, so a unit change relabels both columns. The middle row's
    // widgets go into FMiddleWidgets, so the point count can enable or disable them together.
    auto pointGroup = [&](const QString &title, const QString &prefix, QDoubleSpinBox **spins, bool gets) {
        auto *g = new QGroupBox(title);
        auto *gl = new QGridLayout(g);
        const char *names[] = {"Min", "Mid", "Max"};
        const char *getCaptions[] = {"Get min.", "Get mid.", "Get max."};
        const char *getHints[] = {"Get && Set measured distance value from device (Value at minimum)",
                                  "Get && Set measured distance value from device (Value at middle)",
                                  "Get && Set measured distance value from device (Value at maximum)"};
        for (int i = 0; i < 3; ++i) {
            auto *caption = new QLabel(captions[i]);
            // The object name is the prefix plus the row name, e.g. "MeasMin" or "TargetMax".
            spins[i] = PointSpin(prefix + QLatin1String(names[i]));
            spins[i]->setToolTip(hints[i]);
            caption->setToolTip(hints[i]);
            auto *unit = new QLabel(QStringLiteral("mm"));
            FPointUnits.append(unit);
            gl->addWidget(caption, i, 0);
            gl->addWidget(spins[i], i, 1);
            gl->addWidget(unit, i, 2);
            if (gets) {
                auto *get = new QPushButton(QString::fromLatin1(getCaptions[i]));
                get->setObjectName(QStringLiteral("Get%1").arg(QLatin1String(names[i])));
                // Tooltips show text as is, so the "&&" in the hint texts is collapsed. For
                // example, "Get && Set measured..." is shown as "Get & Set measured...".
                get->setToolTip(Amp(getHints[i]).replace(QStringLiteral("&&"), QStringLiteral("&")));
                get->setAutoDefault(false);
                // Row 0 maps to the minimum, row 1 to the middle and row 2 to the maximum. The
                // point is captured by value, so each button measures its own point.
                const TDistCalSelectedPoint point = i == 0 ? tdCalPoint_Min : i == 1 ? tdCalPoint_Middle : tdCalPoint_Max;
                connect(get, &QPushButton::clicked, this, [this, point] { GetPoint(point); });
                gl->addWidget(get, i, 3);
                if (i == 1)
                    FMiddleWidgets.append(get);
            }
            if (i == 1)
                FMiddleWidgets << caption << spins[i] << unit;
        }
        return g;
    };
    // pointGroup fills these arrays: meas for the device column and target for the real distance
    // column. They are then copied into the named members below.
    QDoubleSpinBox *meas[3], *target[3];
    auto *points = new QHBoxLayout;
    points->addWidget(pointGroup(QStringLiteral("Distance measured by the Device"), QStringLiteral("Meas"), meas, true));
    points->addWidget(pointGroup(QStringLiteral("Real distance (Target value)"), QStringLiteral("Target"), target, false));
    v->addLayout(points);
    FMeasMin = meas[0], FMeasMid = meas[1], FMeasMax = meas[2];
    FTargetMin = target[0], FTargetMid = target[1], FTargetMax = target[2];

    // Calculation and defaults.
    auto *calc = new QGridLayout;
    auto *start = new QPushButton(QStringLiteral("Start calculate  Mechanics speed & offset value"));
    start->setObjectName(QStringLiteral("StartCalculate"));
    connect(start, &QPushButton::clicked, this, [this] { StartCalculate(); });
    FAutoSendCalc = new QCheckBox(QStringLiteral("Auto send calculated values to device"));
    FAutoSendCalc->setObjectName(QStringLiteral("AutoSendCalculated"));
    FAutoSendCalc->setChecked(true);
    auto *defaults = new QPushButton(QStringLiteral("Set default value"));
    defaults->setObjectName(QStringLiteral("SetDefaultValue"));
    defaults->setToolTip(QStringLiteral("Set the calibration parameters to the default value (electronic and mechanics "
                                        "speed, offse of measure)"));
    connect(defaults, &QPushButton::clicked, this, [this] { SetDefaultValue(); });
    FAutoSendDefault = new QCheckBox(QStringLiteral("Auto send defult value to dev."));
    FAutoSendDefault->setObjectName(QStringLiteral("AutoSendDefault"));
    FAutoSendDefault->setToolTip(QStringLiteral("Set the calibration parameters to the default value and send "
                                                "immediately to the device (electronic and mechanics speed, offse of "
                                                "measure)"));
    FAutoSendDefault->setChecked(true);
    FChangeUnits = new QCheckBox(QStringLiteral("Change Device units to selected"));
    FChangeUnits->setObjectName(QStringLiteral("ChangeDeviceUnits"));
    FChangeUnits->setToolTip(QStringLiteral("Change Device length unit and volume unit to the selected unit (Selected "
                                            "Length unit is:  mm -> mm and m3;  or inch -> inch and gal)"));
    FChangeUnits->setChecked(true);
    FChangeDate = new QCheckBox(QStringLiteral("Change Device date to actual"));
    FChangeDate->setObjectName(QStringLiteral("ChangeDeviceDate"));
    FChangeDate->setToolTip(QStringLiteral("Change Device date to actual calibration date"));
    FChangeDate->setChecked(true);
    calc->addWidget(start, 0, 0);
    calc->addWidget(FAutoSendCalc, 0, 1);
    calc->addWidget(defaults, 1, 0);
    calc->addWidget(FAutoSendDefault, 1, 1);
    calc->addWidget(FChangeUnits, 2, 0);
    calc->addWidget(FChangeDate, 2, 1);
    v->addLayout(calc);

    // The free test measurement.
    auto *test = new QHBoxLayout;
    FPollingOnButton = new QPushButton(QStringLiteral("Polling On"));
    FPollingOnButton->setObjectName(QStringLiteral("PollingOn"));
    FPollingOnButton->setCheckable(true);
    connect(FPollingOnButton, &QPushButton::clicked, this, [this] { PollingOn(); });
    FPollingOffButton = new QPushButton(QStringLiteral("Polling Off"));
    FPollingOffButton->setObjectName(QStringLiteral("PollingOff"));
    FPollingOffButton->setCheckable(true);
    FPollingOffButton->setChecked(true);
    connect(FPollingOffButton, &QPushButton::clicked, this, [this] { PollingOff(); });
    auto *show = new QPushButton(QStringLiteral("Show measure values"));
    show->setObjectName(QStringLiteral("ShowMeasureValues"));
    connect(show, &QPushButton::clicked, this, [this] { ShowMeasureValues(); });
    test->addWidget(FPollingOnButton);
    test->addWidget(FPollingOffButton);
    test->addWidget(show);
    test->addStretch(1);
    v->addLayout(test);
    v->addStretch(1);
    // No button is a default button, so Enter in a field does not press one. The point fields
    // handle Enter themselves in eventFilter.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);

    // Puts the middle row into its disabled, zeroed state and gives the point fields the current
    // unit's decimals and label.
    SetThreePoints(false);
    SetPointFieldsUnit();

    // Windows of the service window: usable while its contents are disabled during a
    // point measurement.
    FMeasValuesForm = new TZR560CalMeasValuesFormForZR560SSModifyFrom(serviceWindow);

    // Polling start and end are queued through a zero-delay timer. The handlers then run from the
    // event loop after the network's callback has returned. Time limit progress is handled
    // directly inside the callback.
    FNetLink->FOnPollingStart = [this](THARTNetwork *, int32_t) {
        QTimer::singleShot(0, this, [this] { PollingStartHandler(); });
    };
    FNetLink->FOnPollingEnd = [this](THARTNetwork *) { QTimer::singleShot(0, this, [this] { PollingEndHandler(); }); };
    FNetLink->FOnPollingMaxTimerProgress = [this](THARTNetwork *, int32_t remaining, bool elapsed) {
        TimeLimitProgress(remaining, elapsed);
    };
    // The network that was registered with is kept. The destructor unregisters from that same one
    // even if the owner later reports another network.
    if ((FLinkedNetwork = Network()))
        FLinkedNetwork->RegisterLink(FNetLink.get());
    // Loads the bound fields from the parameter list before the page is shown.
    RefreshBoundFields();
}

// Any measurement is stopped and the values window is detached from the device before the network
// link is unregistered. Both extra windows belong to the service window rather than to this page,
// so they are deleted here explicitly.
TZR560DistCalPage::~TZR560DistCalPage()
{
    ReleaseDevice();
    if (FLinkedNetwork)
        FLinkedNetwork->UnRegisterLink(FNetLink.get());
    delete FStabilizingForm;
    delete FMeasValuesForm;
}

// The device, network and parameter list are fetched from the owner on every call, so each may be
// null. The callers check before using them.
THART_QorZR560 *TZR560DistCalPage::Device() const { return FOwner->ZR560(); }
THARTNetwork *TZR560DistCalPage::Network() const { return FOwner->Network(); }
TParameterItems *TZR560DistCalPage::Params() const { return FOwner->Params(); }

// A point field accepts 0 to 1e6 with one decimal until SetPointFieldsUnit sets the decimals of
// the chosen unit. The event filter gives it Enter navigation.
QDoubleSpinBox *TZR560DistCalPage::PointSpin(const QString &name)
{
    auto *s = new QDoubleSpinBox;
    s->setObjectName(name);
    s->setRange(0, 1.0e6);
    s->setDecimals(1);
    s->installEventFilter(this);
    return s;
}

// Registers a spin box for a parameter number in FBound. Its wide limits and four decimals stay
// only until RefreshBoundFields applies the item's own range and decimals.
QDoubleSpinBox *TZR560DistCalPage::BoundSpin(int number)
{
    auto *s = new QDoubleSpinBox;
    s->setObjectName(QStringLiteral("P%1").arg(number));
    s->setRange(-1.0e9, 1.0e9);
    s->setDecimals(4);
    FBound.append({number, s});
    // A value the user (or the page) puts in goes to the parameter list at once.
    connect(s, &QDoubleSpinBox::valueChanged, this, [this, number](double value) {
        // FRefreshing is set while RefreshBoundFields loads values. Values loaded from the list,
        // or clamped by a range change, are then not written straight back.
        if (FRefreshing)
            return;
        TParameterItems *p = Params();
        TParameterItem *item = p ? p->GetItemByPID(number) : nullptr;
        // Only parameters that exist in the list and are used are written. Otherwise the edit
        // stays in the field alone.
        if (item && item->Used())
            p->SetPValue(number, float(value));
    });
    return s;
}

// Copies each bound parameter into its field, using the item's decimals and its minimum and
// maximum where those checks are on. It then shows the electronic offset as text and relabels the
// offset unit. Items missing from the list leave their field unchanged.
void TZR560DistCalPage::RefreshBoundFields()
{
    TParameterItems *p = Params();
    if (!p)
        return;
    FRefreshing = true;
    for (const TBound &b : FBound) {
        TParameterItem *item = p->GetItemByPID(b.number);
        if (!item)
            continue;
        const int decimals = item->ValueDecimalNum();
        b.spin->setDecimals(decimals);
        b.spin->setMinimum(item->MinValueCheck() ? double(item->MinValue()) : -1.0e9);
        b.spin->setMaximum(item->MaxValueCheck() ? double(item->MaxValue()) : 1.0e9);
        float v = 0;
        p->GetPValue(b.number, v);
        // With zero decimals the value is truncated toward zero before the spin box can round it.
        // For example, 12.7 shows 12 and -3.9 shows -3.
        b.spin->setValue(decimals == 0 ? std::trunc(double(v)) : double(v));
    }
    float eoffset = 0;
    // Shows "-" when the list gives no electronic offset value; otherwise it shows the value with
    // three decimals.
    FEOffset->setText(p->GetPValue(zp_EOffset, eoffset) ? Fmt("%0.3f", double(eoffset)) : QStringLiteral("-"));
    // Falls back to the mm code when the service length unit cannot be read.
    qint64 unit = dc::kMM;
    p->GetPIntegerValue(zp_ServiceLengthUnit, unit);
    // This is the label made by the bound lambda for the offset of measure. Its text is the
    // device's unit name for the code, and it is empty without a device.
    if (QLabel *u = findChild<QLabel *>(QStringLiteral("P%1Unit").arg(int(zp_OffsetOfMeasure))))
        u->setText(Device() ? Device()->GetDim(uint8_t(unit)) : QString());
    FRefreshing = false;
}

QDoubleSpinBox *TZR560DistCalPage::MeasField(TDistCalSelectedPoint point) const
{
    // Every value other than min or middle maps to the maximum, including tdCalPoint_NoneNotDef.
    // TakeResult checks for NoneNotDef before calling this.
    return point == tdCalPoint_Min ? FMeasMin : point == tdCalPoint_Middle ? FMeasMid : FMeasMax;
}

QDoubleSpinBox *TZR560DistCalPage::TargetField(TDistCalSelectedPoint point) const
{
    return point == tdCalPoint_Min ? FTargetMin : point == tdCalPoint_Middle ? FTargetMid : FTargetMax;
}

// A linear search of FBound; it returns null for a number not registered by BoundSpin.
QDoubleSpinBox *TZR560DistCalPage::ParamField(int number) const
{
    for (const TBound &b : FBound)
        if (b.number == number)
            return b.spin;
    return nullptr;
}

QPushButton *TZR560DistCalPage::Button(const QString &objectName) const
{
    return findChild<QPushButton *>(objectName);
}

// Takes a snapshot of the six point fields in the unit shown, plus the point count and unit, as
// input for the ZR560DistCal rules. In two-point mode the middle values are 0, because
// SetThreePoints zeroes them.
TZR560DistCalFields TZR560DistCalPage::Fields() const
{
    TZR560DistCalFields f;
    f.MeasMin = FMeasMin->value();
    f.MeasMid = FMeasMid->value();
    f.MeasMax = FMeasMax->value();
    f.TargetMin = FTargetMin->value();
    f.TargetMid = FTargetMid->value();
    f.TargetMax = FTargetMax->value();
    f.ThreePoints = FThree->isChecked();
    f.Unit = FUsedDistCalUnit;
    return f;
}

// Rebuilds FPoints from the current fields. GetPoint, PollingOn and StartCalculate call it before
// reading points, so edits made since the last build are included.
void TZR560DistCalPage::BuildPointList() { dc::BuildPointList(Fields(), FPoints); }

// --- page controls ----------------------------------------------------------------------

void TZR560DistCalPage::SetPointFieldsUnit()
{
    // Decimals and unit labels follow FUsedDistCalUnit, so this must run after that member
    // changes.
    for (QDoubleSpinBox *s : {FMeasMin, FMeasMid, FMeasMax, FTargetMin, FTargetMid, FTargetMax})
        s->setDecimals(dc::Decimals(FUsedDistCalUnit));
    for (QLabel *l : FPointUnits)
        l->setText(dc::UnitText(FUsedDistCalUnit));
}

// Converts the six point values between unit codes only when the unit actually changes. The radio
// button and the device unit codes are set on every call.
void TZR560DistCalPage::SelectLengthUnit(TDistCalUnit unit)
{
    if (unit != FUsedDistCalUnit) {
        // All values are converted and stored before the decimals change. Changing decimals first
        // would round the old values and lose precision in the conversion.
        const uint8_t from = dc::LengthCode(FUsedDistCalUnit), to = dc::LengthCode(unit);
        // The full precision is kept while the decimals change, then the field rounds.
        QList<double> values;
        for (QDoubleSpinBox *s : {FMeasMin, FMeasMid, FMeasMax, FTargetMin, FTargetMid, FTargetMax})
            values.append(dc::ConvertLength(s->value(), from, to));
        FUsedDistCalUnit = unit;
        SetPointFieldsUnit();
        int i = 0;
        for (QDoubleSpinBox *s : {FMeasMin, FMeasMid, FMeasMax, FTargetMin, FTargetMid, FTargetMax})
            s->setValue(values.at(i++));
    }
    // Runs even when the unit is unchanged. This keeps the radio button and the length and volume
    // codes in step with unit; CalApply later sends those codes when the device units are changed.
    FUsedDistCalUnit = unit;
    UnitRadio(unit)->setChecked(true);
    FUsedDistCalUnitCode = dc::LengthCode(unit);
    FUsedVolCalUnitCode = dc::VolumeCode(unit);
    SetPointFieldsUnit();
}

// The middle row's caption, fields, unit label and Get button are enabled only in three-point
// mode. Turning it off zeroes both middle values, so Fields reports 0 for them.
void TZR560DistCalPage::SetThreePoints(bool on)
{
    PointsRadio(on)->setChecked(true);
    for (QWidget *w : FMiddleWidgets)
        w->setEnabled(on);
    if (!on) {
        FMeasMid->setValue(0);
        FTargetMid->setValue(0);
    }
}

// Enter or Return without Shift, Ctrl or Alt in a point field moves focus down the column. From
// the measured maximum it jumps to the target minimum, and in two-point mode it skips the middle
// row. With two points the order is MeasMin, MeasMax, TargetMin, TargetMax. From the target
// maximum there is no next field, so the key is just consumed.
bool TZR560DistCalPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            !(k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            const bool three = FThree->isChecked();
            QDoubleSpinBox *next = nullptr;
            if (watched == FMeasMin)
                next = three ? FMeasMid : FMeasMax;
            else if (watched == FMeasMid)
                next = FMeasMax;
            else if (watched == FMeasMax)
                next = FTargetMin;
            else if (watched == FTargetMin)
                next = three ? FTargetMid : FTargetMax;
            else if (watched == FTargetMid)
                next = FTargetMax;
            if (watched == FMeasMin || watched == FMeasMid || watched == FMeasMax || watched == FTargetMin ||
                watched == FTargetMid || watched == FTargetMax) {
                if (next)
                    next->setFocus();
                // The key is consumed for every point field, so the spin box never handles Enter
                // itself. Other watched objects and other keys go to the base filter.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- batches ------------------------------------------------------------------------------

bool TZR560DistCalPage::RunCalBatch(TSystemStatus status)
{
    // The owner runs the batch and calls BatchEnded with its status and result. If it does not
    // start, BatchEnded will not come, so the checked marks and flags set by the caller are
    // cleared here.
    const bool started = FOwner->RunBatch(status, [this, status](bool ok) { BatchEnded(status, ok); });
    if (!started) {
        if (TParameterItems *p = Params())
            p->ClearAll_DownloadUploadCheckedState();
        FAllSettingsRW = FChangeDevSettingsToCalMeresProgress = FChangeDeviceUnitsProgress = false;
    }
    return started;
}

// A successful read accepts the values marked for transfer. A successful send accepts every value
// when FAllSettingsRW is set (the measure settings write), otherwise only the marked ones. A
// successful send also clears the calculated-but-not-sent flag. In every case the marks and flags
// are cleared and the fields are reloaded.
void TZR560DistCalPage::BatchEnded(TSystemStatus status, bool ok)
{
    TParameterItems *p = Params();
    // This is read before the flags are cleared below, because the settings-modified message at
    // the end depends on it.
    const bool settingsChange = FChangeDevSettingsToCalMeresProgress;
    if (ok && p) {
        if (status == sys_stat_ReadCalData) {
            p->AllValuesChangedOKAndClearCheckedStateWhenDownloadUploadStateChecked();
        } else if (status == sys_stat_SendCalData) {
            if (FAllSettingsRW)
                p->AllValuesChangedOKAndClearCheckedState();
            else
                p->AllValuesChangedOKAndClearCheckedStateWhenDownloadUploadStateChecked();
            FCalCalcValuesCalculatedButNotDownloaded = false;
        }
    }
    if (p)
        p->ClearAll_DownloadUploadCheckedState();
    FAllSettingsRW = FChangeDevSettingsToCalMeresProgress = FChangeDeviceUnitsProgress = false;
    RefreshBoundFields();
    if (ok && status == sys_stat_SendCalData && settingsChange)
        TMessageDlg::Show(this, TMessageDlg::Information, QString::fromLatin1(dc::kTextSettingsModified));
}

// Marks the calibration parameters for reading, builds a parameter read batch on an empty batch
// list and runs it. The values reach the fields in BatchEnded.
void TZR560DistCalPage::CalRefresh()
{
    TParameterItems *p = Params();
    THART_QorZR560 *zr = Device();
    if (!p || !zr)
        return;
    dc::MarkCalibrationRead(*p);
    zr->ClearBatchList();
    zr->PrepareParamReadBatch();
    RunCalBatch(sys_stat_ReadCalData);
}

// Sends the calibration values. The batch holds, in order: an optional date write, the parameter
// write of the marked values and an optional change of the device's length and volume units.
void TZR560DistCalPage::CalApply()
{
    TParameterItems *p = Params();
    THART_QorZR560 *zr = Device();
    if (!p || !zr)
        return;
    // The list is cleared first, so nothing from an earlier batch goes along. A write-protected
    // device stops here, before anything is marked.
    zr->ClearBatchList();
    if (zr->DeviceIsWriteProtected()) {
        TMessageDlg::Show(this, TMessageDlg::Warning, QString::fromLatin1(dc::kTextReadOnly));
        return;
    }
    // The calibration values and the damping; the identity values (P72 to P77) are never
    // written with them.
    dc::MarkCalibrationWrite(*p);
    if (FChangeDate->isChecked()) {
        zr->SetDate(QDateTime::currentDateTime());
        zr->AddBatchTo_WrTagDescDateBatch();
    }
    zr->SetServicePasswordToDefault();
    // If building the write fails, the marks are cleared so a later read or write does not carry
    // them, and the device's build error text is shown.
    if (!zr->AddBatchTo_ParamWriteBatch(false)) {
        p->ClearAll_DownloadUploadCheckedState();
        TMessageDlg::Show(this, TMessageDlg::Error, zr->LastBuildErrorStr());
        return;
    }
    // Kept for the duration of the batch; BatchEnded or a failed start resets it.
    FChangeDeviceUnitsProgress = FChangeUnits->isChecked();
    if (FChangeDeviceUnitsProgress)
        zr->AddBatchTo_ChangeVolAndDistUnitBatch(FUsedDistCalUnitCode, FUsedVolCalUnitCode, true);
    FCalCalcValuesCalculatedButNotDownloaded = false;
    RunCalBatch(sys_stat_SendCalData);
}

// Used when the device settings fail the measurement precondition; the question text includes the
// damping value kMeasureDamping. On Yes, the batch writes the values marked by MarkMeasureSettings
// and then reads the status. FAllSettingsRW makes BatchEnded accept all values, and the progress
// flag brings up the settings-modified message.
void TZR560DistCalPage::AskMeasureSettings()
{
    const QString text = Fmt(dc::kTextSettingsUnsuitable, double(dc::kMeasureDamping));
    if (TMessageDlg::AskNow(this, TMessageDlg::Warning, text, TMessageDlg::Yes | TMessageDlg::Cancel) != TMessageDlg::Yes)
        return;
    TParameterItems *p = Params();
    THART_QorZR560 *zr = Device();
    if (!p || !zr)
        return;
    if (zr->DeviceIsWriteProtected()) {
        TMessageDlg::Show(this, TMessageDlg::Warning, QString::fromLatin1(dc::kTextReadOnly));
        return;
    }
    zr->ClearBatchList();
    zr->SetServicePasswordToDefault();
    dc::MarkMeasureSettings(*p);
    if (!zr->AddBatchTo_ParamWriteBatch(false)) {
        p->ClearAll_DownloadUploadCheckedState();
        TMessageDlg::Show(this, TMessageDlg::Error, zr->LastBuildErrorStr());
        return;
    }
    // The status is read after the writes: its answer (command 15) would replace the damping
    // the write sends with the device's present one.
    zr->AddBatchTo_GetDeviceStatusBatch();
    FAllSettingsRW = true;
    FChangeDevSettingsToCalMeresProgress = true;
    RunCalBatch(sys_stat_SendCalData);
}

// --- calculation and defaults -----------------------------------------------------------

void TZR560DistCalPage::StartCalculate()
{
    TParameterItems *p = Params();
    if (!p)
        return;
    // A repeated calculation asks first only after an earlier run, and only when auto send is off.
    // With auto send on it calculates straight away.
    if (FCalCalcLefutott && !FAutoSendCalc->isChecked() &&
        TMessageDlg::AskNow(this, TMessageDlg::Confirmation, QString::fromLatin1(dc::kTextRecalculate),
                            TMessageDlg::Yes | TMessageDlg::Cancel) != TMessageDlg::Yes)
        return;
    BuildPointList();
    // On failure the parameter list is left untouched and nothing is sent.
    const TDistCalCalcResult r = dc::Calculate(FPoints, dc::InputsFrom(*p));
    if (!r.Ok()) {
        const QStringList texts = dc::FailureTexts(r);
        // A single failure text is shown as a warning. Otherwise the first text is shown as an
        // error and the second as a warning.
        if (texts.size() == 1) {
            TMessageDlg::Show(this, TMessageDlg::Warning, texts.first());
        } else {
            TMessageDlg::Show(this, TMessageDlg::Error, texts.value(0));
            TMessageDlg::Show(this, TMessageDlg::Warning, texts.value(1));
        }
        // Focus goes to the first field of the column whose values do not increase.
        if (r.Status == dcc_MeasuredDecreasing)
            FMeasMin->setFocus();
        else if (r.Status == dcc_TargetDecreasing)
            FTargetMin->setFocus();
        return;
    }
    FCalCalcLefutott = true;
    FCalCalcValuesCalculatedButNotDownloaded = true;
    // The results are written to the list and the fields reloaded; FRefreshing stops them being
    // written back. Then the callback is notified and, with auto send, CalApply sends them to the
    // device.
    dc::StoreResult(*p, r);
    RefreshBoundFields();
    if (OnCalibrationValuesStored)
        OnCalibrationValuesStored();
    if (FAutoSendCalc->isChecked())
        CalApply();
}

// After confirmation, the default calibration values are stored and shown, then sent if the auto
// send default box is checked. FCalCalcLefutott is reset, so the next calculation does not ask to
// recalculate.
void TZR560DistCalPage::SetDefaultValue()
{
    TParameterItems *p = Params();
    if (!p)
        return;
    if (TMessageDlg::AskNow(this, TMessageDlg::Confirmation, QString::fromLatin1(dc::kTextSetDefault),
                            TMessageDlg::Yes | TMessageDlg::Cancel) != TMessageDlg::Yes)
        return;
    FCalCalcLefutott = false;
    dc::StoreDefaults(*p);
    RefreshBoundFields();
    if (OnCalibrationValuesStored)
        OnCalibrationValuesStored();
    if (FAutoSendDefault->isChecked())
        CalApply();
}

// --- point measurement --------------------------------------------------------------------

void TZR560DistCalPage::StopMeasurement()
{
    // Stops polling only when this page started it. The end event then arrives later through
    // PollingEndHandler, which does the cleanup.
    THARTNetwork *n = Network();
    if (n && n->PollingStateIsProgress() && FPollingOwned)
        n->DevicesPollingStopImmediately();
    FMeasValuesForm->hide();
    FDistTestMeresOn = false;
}

// Refuses to start when any polling already runs. It sets no-window mode, a polling list holding
// only this device, and a time limit of FBeallasiIdo for a point measurement or none for a free
// test. If polling does not start, both modes are reset so the network is left as it was.
// FPollingOwned marks the run as this page's, and the start, end and stop paths check it.
bool TZR560DistCalPage::StartPolling(bool timeLimit)
{
    THARTNetwork *n = Network();
    THART_QorZR560 *zr = Device();
    if (!n || !zr)
        return false;
    if (n->PollingStateIsProgress())
        return false;
    // Polling of this device alone, in no-window mode.
    n->SetPollingNoWindowModeEnabled(true);
    n->ClearAllItemFromPollingList();
    n->AddItemToPollingList(uint8_t(zr->Index()));
    n->SetDevicePollingUserMaxTimerMode(timeLimit, timeLimit ? uint32_t(FBeallasiIdo) : 0);
    FPollingOwned = n->DevicePollingOn_ATNoWindowModeEnabled();
    if (!FPollingOwned) {
        n->SetDevicePollingUserMaxTimerMode(false, 0);
        n->SetPollingNoWindowModeEnabled(false);
    }
    return FPollingOwned;
}

// Order of steps: stop any measurement, check the device settings (offering to change them), check
// the target value, build the points, prepare the values window and start polling with the time
// limit. Settling calls SettledEvent, and the end of polling calls TakeResult.
void TZR560DistCalPage::GetPoint(TDistCalSelectedPoint point)
{
    StopMeasurement();
    FDistTestMeresProgress = false;
    TParameterItems *p = Params();
    THART_QorZR560 *zr = Device();
    if (!p || !zr || !Network())
        return;
    if (!dc::MeasurePreconditionOk(*p)) {
        AskMeasureSettings();
        return;
    }
    if (!dc::TargetOk(Fields(), point)) {
        TMessageDlg::Show(this, TMessageDlg::Warning, QString::fromLatin1(dc::kTextFieldIncorrect));
        QDoubleSpinBox *f = TargetField(point);
        f->setFocus();
        f->selectAll();
        return;
    }
    BuildPointList();
    if (FPoints.Count() == 0)
        return;
    FMeasValuesForm->SetDisplayMode(tDispMode_CalMeasureMode);
    FDistCalSelectedPoint = point;
    // The middle uses index min(1, Count-1). With three points that is index 1; with one point it
    // falls back to index 0.
    const TCalTableItem_V3 &item = point == tdCalPoint_Min      ? FPoints.First()
                                   : point == tdCalPoint_Middle ? FPoints.Item(std::min(1, FPoints.Count() - 1))
                                                                : FPoints.Last();
    TZR560CalMeasValuesFormForZR560SSModifyFrom *m = FMeasValuesForm;
    m->SetDeviceHART(zr, Network());
    m->Init(false);
    m->SetFloatSzamFormatum(QStringLiteral("%0.3f"));
    m->ClearScreenValues();
    // The window works in mm: the target and offset unit codes are mm and the tolerance is
    // kAllowedDeviationMM. TakeResult converts the measured mm value back to the chosen unit.
    m->SetUsedTargetUnitCode(dc::kMM);
    m->SetUsedOffsetUnitCode(dc::kMM);
    m->SetTarget(float(item.TargetValue));
    m->SetTargetTartomany(float(item.ExtraValue));
    m->SetValueTargetMegengedettElterese(float(dc::kAllowedDeviationMM));
    m->SetOffsetValue(0);
    m->SetOffsetUsedOn(false);
    // With auto stop on, the window fires its callback once the value has settled. The callback is
    // queued through a zero-delay timer to SettledEvent.
    m->SetBeallasOkDoEventAtAttention(FAutoStopCalMeresWhenBeallasOk);
    m->OnBeallasOkAttentionLimitUp = [this] { QTimer::singleShot(0, this, [this] { SettledEvent(); }); };

    // FDistCalOn is true only around StartPolling and the direct PollingStartHandler call, which
    // opens the wait window. The later queued start event finds FDistCalProgress already set and
    // does nothing more.
    FBeallasFigyelesAktiv = true;
    FDistCalOn = true;
    if (StartPolling(true)) {
        PollingStartHandler();
        FDistCalOn = false;
    } else {
        FBeallasFigyelesAktiv = false;
        FDistCalOn = false;
    }
    // FDistCalProgress is set only by PollingStartHandler once polling has started, so the values
    // window appears only then.
    if (FDistCalProgress)
        m->show();
}

// Ignores polling runs this page did not start. For a point measurement not yet in progress, it
// disables the service window's contents and creates the wait window once, reusing it until
// PollingEndHandler deletes it. The countdown starts from FBeallasiIdo, and the window is placed
// at the top of the service window.
void TZR560DistCalPage::PollingStartHandler()
{
    if (!FPollingOwned)
        return;
    if (FBeallasFigyelesAktiv && FDistCalOn && !FDistCalProgress) {
        SetServiceWindowEnabled(false);
        if (!FStabilizingForm) {
            FStabilizingForm = new TStabilizingWaitForm(FServiceWindow);
            FStabilizingForm->FOnAbortGomb = [this] { AbortClicked(); };
        }
        FStabilizingForm->SetAbortGombVisible(true);
        FStabilizingForm->UpdateTimerValue(FBeallasiIdo);
        FStabilizingForm->show();
        FStabilizingForm->FormRepozToOwnerFormPoz(FServiceWindow, fp_TopTop);
        FDistCalProgress = true;
    }
    if (FDistTestMeresOn && !FDistTestMeresProgress)
        FDistTestMeresProgress = true;
}

void TZR560DistCalPage::SetServiceWindowEnabled(bool on)
{
    // The contents only: the wait window and the measured values window are windows of it.
    if (!FServiceWindow)
        return;
    // Only direct children are touched. Those that are windows, such as the wait window and the
    // values window, stay enabled, so Abort and the values remain usable.
    for (QWidget *w : FServiceWindow->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isWindow())
            w->setEnabled(on);
}

// Acts only during a point measurement. When the time limit has elapsed, or there is no wait
// window, the service window is enabled again and activated. Otherwise the countdown shows the
// remaining time.
void TZR560DistCalPage::TimeLimitProgress(int remaining, bool elapsed)
{
    if (!FBeallasFigyelesAktiv)
        return;
    if (elapsed || !FStabilizingForm) {
        SetServiceWindowEnabled(true);
        if (FServiceWindow && FServiceWindow->isVisible())
            FServiceWindow->activateWindow();
    } else {
        FStabilizingForm->UpdateTimerValue(remaining);
    }
}

// Ignored unless a point measurement is in progress. Stopping polling leads to PollingEndHandler,
// which takes the result.
void TZR560DistCalPage::SettledEvent()
{
    if (!FDistCalProgress)
        return;
    FDistCalOn = false;
    StopMeasurement();
}

// After confirmation, the selected point and the progress flags are cleared before stopping, so
// PollingEndHandler takes no result. The progress check comes after the answer, so it uses the
// state at that moment.
void TZR560DistCalPage::AbortClicked()
{
    if (TMessageDlg::AskNow(FStabilizingForm, TMessageDlg::Confirmation, QString::fromLatin1(dc::kTextAbort),
                            TMessageDlg::Yes | TMessageDlg::Cancel) != TMessageDlg::Yes)
        return;
    if (!FDistCalProgress)
        return;
    FDistCalSelectedPoint = tdCalPoint_NoneNotDef;
    FBeallasFigyelesAktiv = false;
    FDistCalProgress = false;
    StopMeasurement();
}

// Ignores runs this page did not start. It resets the network's time limit and no-window mode,
// enables the service window again and deletes the wait window. A result is taken only when a
// point measurement was in progress and no free test ran; after that every flag and both polling
// buttons are reset.
void TZR560DistCalPage::PollingEndHandler()
{
    if (!FPollingOwned)
        return;
    if (THARTNetwork *n = Network()) {
        // The end of an earlier run heard after the next one started: that one ends later.
        if (n->PollingStateIsProgress())
            return;
        n->SetDevicePollingUserMaxTimerMode(false, 0);
        n->SetPollingNoWindowModeEnabled(false);
    }
    SetServiceWindowEnabled(true);
    if (FStabilizingForm) {
        FStabilizingForm->hide();
        FStabilizingForm->deleteLater();
        FStabilizingForm = nullptr;
    }
    FPollingOwned = false;
    const bool wasTest = FDistTestMeresProgress;
    if (FBeallasFigyelesAktiv && FDistCalProgress) {
        FBeallasFigyelesAktiv = false;
        FDistCalProgress = false;
        if (!wasTest)
            TakeResult();
    } else {
        FBeallasFigyelesAktiv = false;
    }
    if (!FDistCalProgress)
        FDistCalOn = false;
    FDistTestMeresOn = FDistTestMeresProgress = false;
    FPollingOnButton->setChecked(false);
    FPollingOffButton->setChecked(true);
}

// If the value really settled, the distance measured in mm is converted to the chosen unit and
// written to the selected point's measured field, and the selection is cleared. Otherwise the
// outcome is shown: too far as an error, any other as a warning. The selection is kept, so
// PollingOn can still show that point's target.
void TZR560DistCalPage::TakeResult()
{
    TZR560CalMeasValuesFormForZR560SSModifyFrom *m = FMeasValuesForm;
    m->hide();
    if (m->IsBeallasReallyOk()) {
        if (FDistCalSelectedPoint != tdCalPoint_NoneNotDef)
            MeasField(FDistCalSelectedPoint)->setValue(dc::ConvertLength(m->MeasuredDist(), dc::kMM, FUsedDistCalUnitCode));
        FDistCalSelectedPoint = tdCalPoint_NoneNotDef;
        return;
    }
    const TCalPointOutcome outcome = CalPointOutcome(m->Tracker(), m->LevelLost());
    const QString text = CalPointOutcomeText(outcome, m->Tracker(), m->AktUnitCodeStr());
    TMessageDlg::Show(this, outcome == cpo_TooFar ? TMessageDlg::Error : TMessageDlg::Warning, text);
}

// --- free test measurement ----------------------------------------------------------------

void TZR560DistCalPage::PollingOn()
{
    // Starts a free test: the values window runs in normal mode with no auto stop. If a point is
    // selected, that point's target is shown.
    THART_QorZR560 *zr = Device();
    THARTNetwork *n = Network();
    if (!zr || !n) {
        FPollingOnButton->setChecked(false);
        return;
    }
    TZR560CalMeasValuesFormForZR560SSModifyFrom *m = FMeasValuesForm;
    m->SetDeviceHART(zr, n);
    m->Init(false);
    m->SetFloatSzamFormatum(QStringLiteral("%0.3f"));
    m->SetBeallasOkDoEventAtAttention(false);
    m->SetDisplayMode(tDispMode_NormalMeasureMode);
    m->ClearScreenValues();
    if (FDistCalSelectedPoint != tdCalPoint_NoneNotDef) {
        BuildPointList();
        if (FPoints.Count() > 0) {
            const TCalTableItem_V3 &item = FDistCalSelectedPoint == tdCalPoint_Min ? FPoints.First()
                                           : FDistCalSelectedPoint == tdCalPoint_Middle
                                               ? FPoints.Item(std::min(1, FPoints.Count() - 1))
                                               : FPoints.Last();
            m->SetTarget(float(item.TargetValue));
            m->SetTargetTartomany(float(item.ExtraValue));
        }
    }
    // When polling already runs, started keeps whether a free test is in progress, and the buttons
    // show that state. A new run without a time limit is started only when no polling runs.
    bool started = FDistTestMeresProgress;
    if (!n->PollingStateIsProgress()) {
        FDistTestMeresOn = true;
        started = StartPolling(false);
        if (started)
            PollingStartHandler();
        else
            FDistTestMeresOn = false;
    }
    if (started)
        m->show();
    FPollingOnButton->setChecked(started);
    FPollingOffButton->setChecked(!started);
}

// Stops the measurement and resets both buttons at once. PollingEndHandler sets them again when
// the owned polling ends.
void TZR560DistCalPage::PollingOff()
{
    StopMeasurement();
    FPollingOnButton->setChecked(false);
    FPollingOffButton->setChecked(true);
}

// Shows and raises the values window in whatever state it is, with or without polling.
void TZR560DistCalPage::ShowMeasureValues()
{
    FMeasValuesForm->show();
    FMeasValuesForm->raise();
}

// Acts only when a free test is on or in progress; stopping it also stops the owned polling.
void TZR560DistCalPage::PageLeft()
{
    if (FDistTestMeresProgress || FDistTestMeresOn)
        PollingOff();
}

// Stops a running measurement when Measuring reports one, then detaches the values window from the
// device and network.
void TZR560DistCalPage::ReleaseDevice()
{
    if (Measuring())
        StopMeasurement();
    FMeasValuesForm->SetDeviceHART(nullptr, nullptr);
}

} // namespace orvex
